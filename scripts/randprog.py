#!/usr/bin/env python3
"""A campaign of random programs: kolva-randprog checks seeds in parallel
(each program built for one PIC16 and one PIC18 device, taken in turn from
PIC16F877A, PIC16F873A, PIC16F628A and PIC18F452, PIC18F4520 as the seeds
count up, or for the devices of --devices; with operands the optimiser sees
and with volatile operands; run in gpsim and compared with the evaluator of
the dialect's rules and across the runs), keeps every failing program and
reduces the first ones of each kind of failure.

  scripts/randprog.py [--count N | --time SECONDS] [--seed FIRST] [--jobs J]
                      [--out DIR] [--build DIR] [--without LIST]
                      [--devices P16F877A,P18F452,...] [--reduce-per-cause K]
                      [--family programs|constants]

--family constants checks the programs of constants kept in program memory
instead (kolva-randprog --constants): each built with its constants in
program memory and with RAM twins, for one PIC16 and one PIC18 device (the
variants P16F877A/rom, P16F877A/ram, ...); a failing seed also keeps its unit
as seed-N-cunit.zeul.

The kinds --without takes are kolva-randprog's (registers, interrupt, reals,
pointers, absolute, records, calls, devices, builtins, locals, strings,
delays, chains, varparams, realedges, mixedsigns, bits, longtables,
varstrings, forms, asmnames, constants). A result of constants that differs
from its twin of variables is a failure of its own cause ("twin"), and a
build beside two units named alike in other letter case that does not stop
as it must another ("units-alike"); one that stops is counted among the
refusals as expected. A failing seed with a unit keeps it as
seed-N-kunit.zeul.

Results go to DIR (default randprog-out/): results.tsv (one line per seed),
summary.txt (counts, failures and refusals per cause with their seeds), and for each
failing seed seed-N.zeul (the program as generated, for the failing
variant's device) and, for the first K seeds of each cause, seed-N-reduced.zeul.
The exit status is 1 when a seed failed.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import threading
import time

BATCH = 5


def find_tool(build):
    candidates = [build] if build else ["build-rel", "build", "build-test"]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for b in candidates:
        path = os.path.join(b if os.path.isabs(b) else os.path.join(root, b), "tests", "kolva-randprog")
        if os.access(path, os.X_OK):
            return path
    sys.exit("kolva-randprog not found: build it (cmake --build build-rel --target kolva-randprog kolva-build)")


def parse(output):
    """Seed results of a --check run: {seed: (outcome, note, [finding lines])}."""
    results, current = {}, None
    for line in output.splitlines():
        m = re.match(r"seed (\d+): (\S+) ?(.*)$", line)
        if m:
            current = int(m.group(1))
            results[current] = (m.group(2), m.group(3), [])
        elif line.startswith("  ") and current is not None:
            results[current][2].append(line.strip())
    return results


# The probes of the kind "constants", by the letter their results' names
# carry (vqrd4, vqtd5).
CONSTANT_PROBES = {"d": "a declared constant", "n": "a negation", "q": "a dividend 0 over a variable 0",
                   "e": "a condition at 32 bits", "f": "a for loop's bound"}


def cause_of(finding):
    """The kind of a failure: the kind, the device family, seen/volatile and,
    for a build error, its message without the name it ends with; for a
    result of constants, the probe it belongs to."""
    m = re.match(r"(\S+) (\S+?)(?: (\S+))?: (.*)$", finding)
    if not m:
        return finding
    kind, variant, cell, detail = m.groups()
    if kind == "build-error":
        detail = re.sub(r": [^ ]+$", "", detail)
        return "%s %s: %s" % (kind, variant.split("/")[0], detail)
    probe = re.match(r"vq[rt]([dnqef])\d+$", cell or "")
    if probe:
        return "%s %s: constants, %s" % (kind, variant, CONSTANT_PROBES[probe.group(1)])
    return "%s %s" % (kind, variant)


def refusal_cause(outcome, note):
    """The kind of a refusal (too-big, invalid): the device and the message
    without what it names, and whether it names a routine's temporary
    strings and results (string chains, function results)."""
    m = re.match(r"(P1\w+)/\w+: (?:E-\d+ )?(?:Linker error: )?(.*)$", note)
    if not m:
        return "%s: %s" % (outcome, re.sub(r"\d+", "N", note))
    device, detail = m.groups()
    what = " (the temporary strings and results of a routine)" if "temporary strings and results" in detail else ""
    detail = re.split(r": | \(|  ", detail, maxsplit=1)[0]
    detail = re.sub(r"^(Not enough ROM) .*$", r"\1", detail)
    detail = re.sub(r" of [\w?$]+$", " of a routine", detail)
    detail = re.sub(r" for [\w?$]+$", " for a variable", detail)
    return "%s %s: %s%s" % (outcome, device, detail, what)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, help="seeds to check")
    ap.add_argument("--time", type=float, help="seconds to run (whole batches)")
    ap.add_argument("--seed", type=int, default=1, help="first seed")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--out", default="randprog-out")
    ap.add_argument("--build", help="build tree holding tests/kolva-randprog")
    ap.add_argument("--without", help="kinds of code to leave out, e.g. registers,interrupt,strings,delays,constants")
    ap.add_argument("--devices", help="check every seed on these devices, e.g. P16F873A,P18F4520")
    ap.add_argument("--reduce-per-cause", type=int, default=2)
    ap.add_argument("--family", choices=["programs", "constants"], default="programs")
    args = ap.parse_args()
    if args.count is None and args.time is None:
        args.count = 100
    tool = find_tool(args.build)
    os.makedirs(args.out, exist_ok=True)
    constants = args.family == "constants"
    extra = ["--without", args.without] if args.without and not constants else []
    if constants:
        extra.append("--constants")
    if args.devices:
        extra += ["--devices", args.devices]
    start = time.time()
    lock = threading.Lock()
    results = {}
    causes = {}
    refusals = {}
    reductions = []
    reduced_per_cause = {}
    table = open(os.path.join(args.out, "results.tsv"), "w")

    def out_of_time():
        return args.time is not None and time.time() - start > args.time

    def run_batch(first, count):
        if out_of_time():
            return {}
        p = subprocess.run([tool, "--check", "--seed", str(first), "--count", str(count)] + extra,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        got = parse(p.stdout)
        for s in range(first, first + count):
            if s not in got:
                got[s] = ("crash", "kolva-randprog: " + p.stdout.strip().splitlines()[-1] if p.stdout.strip() else "", [])
        return got

    def keep(seed, outcome, note, findings):
        with lock:
            results[seed] = outcome
            # A call the language refuses, refused as it must be, by cause.
            m = re.search(r"refused as expected: (.*)$", note)
            if m:
                cause = re.sub(r"\d+", "N", m.group(1))
                refusals.setdefault("refused as expected: " + cause, []).append(seed)
            table.write("%d\t%s\t%s\n" % (seed, outcome, " | ".join(findings) if findings else note))
            table.flush()
            # A device the program is too big for, whether or not another
            # device ran it ("too big for P16F628A/s: ..." in the note).
            for part in note.split("; "):
                if part.startswith("too big for "):
                    refusals.setdefault(refusal_cause("too-big", part[len("too big for "):]), []).append(seed)
            if outcome == "invalid":
                refusals.setdefault(refusal_cause(outcome, note), []).append(seed)
            if outcome not in ("fail", "crash"):
                return
            seen = set()
            for f in findings or [note]:
                c = cause_of(f)
                if c in seen:
                    continue
                seen.add(c)
                causes.setdefault(c, []).append(seed)
            first = cause_of(findings[0]) if findings else "crash"
            if reduced_per_cause.get(first, 0) < args.reduce_per_cause:
                reduced_per_cause[first] = reduced_per_cause.get(first, 0) + 1
                reductions.append(seed)
            else:
                reductions.append(-seed)  # kept, not reduced

    def reduce(seed):
        if seed > 0:
            subprocess.run([tool, "--reduce", "--seed", str(seed), "--out", args.out] + extra,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return
        # Kept as generated, for the first failing variant's device.
        seed = -seed
        with open(os.path.join(args.out, "results.tsv")) as f:
            line = next((l for l in f if l.startswith("%d\t" % seed)), "")
        m = re.search(r"(P1\w+)/(seen|volatile|rom|ram)", line)
        device, variant = (m.group(1), m.group(2)) if m else ("P16F877A", "seen")
        cmd = [tool, "--seed", str(seed), "--device", device] + ([] if constants else ["--expect"]) + extra
        if variant in ("volatile", "ram"):
            cmd.append("--volatile" if variant == "volatile" else "--ram")
        kept = os.path.join(args.out, "seed-%d.zeul" % seed)
        with open(kept, "w") as f:
            f.write("{ %s }\n" % line.strip().replace("}", ")"))
            f.flush()
            subprocess.run(cmd, stdout=f, stderr=subprocess.DEVNULL)
        # The program's unit, printed in a comment after it, beside it.
        with open(kept) as f:
            m = re.search(r"\{ The unit (\w+)\.zeul:\n(.*?)\}\n", f.read(), re.S)
        if m:
            with open(os.path.join(args.out, "seed-%d-%s.zeul" % (seed, m.group(1))), "w") as f:
                f.write(m.group(2))

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = []
        next_seed = args.seed
        last = args.seed + args.count if args.count is not None else None
        while (last is None or next_seed < last) and not out_of_time():
            while len([f for f in futures if not f.done()]) < 2 * args.jobs and (last is None or next_seed < last):
                n = BATCH if last is None else min(BATCH, last - next_seed)
                futures.append(pool.submit(run_batch, next_seed, n))
                next_seed += n
            done = [f for f in futures if f.done()]
            for f in done:
                for seed, (outcome, note, findings) in sorted(f.result().items()):
                    keep(seed, outcome, note, findings)
                futures.remove(f)
            time.sleep(0.2)
        for f in futures:
            for seed, (outcome, note, findings) in sorted(f.result().items()):
                keep(seed, outcome, note, findings)
        list(pool.map(reduce, reductions))
    table.close()

    counts = {}
    for outcome in results.values():
        counts[outcome] = counts.get(outcome, 0) + 1
    lines = ["programs: %d (%s) in %.0f s" % (len(results), ", ".join("%s %d" % kv for kv in sorted(counts.items())),
                                               time.time() - start)]
    lines.append("failures per cause (a program may show several):")
    for cause, seeds in sorted(causes.items(), key=lambda kv: -len(kv[1])):
        lines.append("  %4d  %s" % (len(seeds), cause))
        lines.append("        seeds: %s" % " ".join(str(s) for s in sorted(seeds)))
    if refusals:
        lines.append("refusals per cause (programs too big for the device, outside the rules, or refused as expected):")
        for cause, seeds in sorted(refusals.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            lines.append("  %4d  %s" % (len(seeds), cause))
            lines.append("        seeds: %s" % " ".join(str(s) for s in sorted(seeds)[:20]) +
                         (" ..." if len(seeds) > 20 else ""))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "summary.txt"), "w") as f:
        f.write(text)
    sys.stdout.write(text)
    return 1 if causes else 0


if __name__ == "__main__":
    sys.exit(main())
