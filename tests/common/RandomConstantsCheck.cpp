// The check and the reduction of the random programs of program-memory
// constants (see RandomConstants.h).
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "RandomConstants.h"

namespace fs = std::filesystem;

namespace randomprog::pmconst {

namespace {

// Numbers the build folders. Each twin of each device takes the next value, giving names such as
// k0-P16F877A-rom and k1-P16F877A-ram, so builds that share a directory never collide. It is
// atomic so that checks on several threads still draw different numbers.
std::atomic<int> CheckCounter{0};

// Formats a value for a finding. Text {65, 7, 0} becomes 'A#7', with unprintable bytes in decimal
// after # and the terminator left out; other bytes become a list such as 1 0 255.
std::string Shown(const std::vector<uint8_t> &bytes, bool text) {
  std::string s;
  if (text) {
    s = "'";
    for (uint8_t b : bytes) {
      if (b == 0) break;
      s += b >= 32 && b < 127 ? std::string(1, char(b)) : "#" + std::to_string(b);
    }
    return s + "'";
  }
  for (uint8_t b : bytes) s += (s.empty() ? "" : " ") + std::to_string(b);
  return s;
}

// What a run left in a result: a string up to its terminator (and the
// terminator), else as many bytes as expected; empty when a byte is missing.
std::vector<uint8_t> ReadResult(const TE2eRun &run, int address, const TExpected &e) {
  std::vector<uint8_t> bytes;
  // The extra byte is for the terminator. A string that lacks one stops the loop here instead of
  // running on through RAM.
  const size_t most = e.Text ? size_t(TextCapacity) + 1 : e.Bytes.size();
  // A negative address reads nothing and gives the empty result.
  for (size_t k = 0; k < most && address >= 0; ++k) {
    auto it = run.Ram.find(address + int(k));
    if (it == run.Ram.end()) return {};
    bytes.push_back(uint8_t(it->second));
    if (e.Text && it->second == 0) break;
  }
  return bytes;
}

}  // namespace

// Builds and runs both twins of the program on each device, compares every result with its
// expected bytes, then the twins with each other. A failed build or run becomes a finding and the
// check goes on.
TCheckResult Check(const TProgram &program, const std::vector<const TDevice *> &devices, const TTempDir &dir) {
  TCheckResult r;
  // Computed once, since the expected values depend on the program alone and not on device or
  // twin.
  const std::vector<TExpected> expected = Expectations(program);
  // A device the program is too big for (in either twin) is left out; the
  // others still run it (the program is too big only when no device could
  // take it).
  int tooBig = 0;
  for (const TDevice *device : devices) {
    // Indexed by the ram flag: 0 holds the rom twin's results, 1 the ram twin's, both in the order
    // of expected.
    std::vector<std::vector<uint8_t>> seen[2];
    bool deviceTooBig = false;
    for (bool ram : {false, true}) {
      const std::string variant = std::string(device->Name) + (ram ? "/ram" : "/rom");
      const std::string folder = "k" + std::to_string(CheckCounter++) + "-" + device->Name + (ram ? "-ram" : "-rom");
      std::vector<std::pair<std::string, std::string>> files = {{folder + "/main.zeul", Print(program, ram)}};
      if (program.HasUnit()) files.push_back({folder + "/cunit.zeul", PrintUnit(program, ram)});
      const TE2eBuild b = BuildFiles(dir, device->Name, 8, files, folder + "/main.zeul");
      std::error_code ec;
      if (b.Status != 0) {
        // The error_code overload does not throw, so a folder that cannot be deleted does not end
        // the check.
        fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
        if (RefusedForSize(b.Output)) {
          deviceTooBig = true;
          r.Note = (r.Note.empty() ? "" : r.Note + "; ") + "too big for " + variant + ": " + FirstError(b.Output);
          // Leaves the twin loop: if the rom twin is too big, the ram twin is not built. Findings
          // already made for this device stay.
          break;
        }
        r.Findings.push_back({"build-error", variant, "", FirstError(b.Output)});
        // This twin's list in seen stays empty, so the size test below skips the comparison of the
        // twins.
        continue;
      }
      const TE2eRun run = RunHex(device->Name, b.HexFile, 2000000);
      // A run counts only if vdone holds 165 at the end; otherwise its results could be half
      // written and are not compared.
      if (!run.Ok || ReadVariable(run, b.DbgFile, "vdone", 1) != 165) {
        r.Findings.push_back(
            {"no-finish", variant, "", run.Ok ? "the program did not reach its end" : "gpsim did not run the program"});
        fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
        continue;
      }
      for (const TExpected &e : expected) {
        const std::vector<uint8_t> got = ReadResult(run, VariableAddress(b.DbgFile, e.Result), e);
        seen[ram].push_back(got);
        ++r.Cells;
        ++r.Ruled;
        // Compares length and content, so a result with a missing byte, read as empty, differs
        // from any non-empty expectation.
        if (got != e.Bytes)
          r.Findings.push_back(
              {"wrong", variant, e.Result, "expected " + Shown(e.Bytes, e.Text) + ", got " + Shown(got, e.Text)});
      }
      fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
    }
    tooBig += deviceTooBig;
    // The twins agree, also where both are wrong.
    if (!deviceTooBig && seen[0].size() == expected.size() && seen[1].size() == expected.size())
      for (size_t i = 0; i < expected.size(); ++i)
        if (seen[0][i] != seen[1][i]) {
          const std::string rom = std::string(device->Name) + "/rom", ram = std::string(device->Name) + "/ram";
          r.Findings.push_back({"disagree", rom + "," + ram, expected[i].Result,
                                rom + " " + Shown(seen[0][i], expected[i].Text) + ", " + ram + " " +
                                    Shown(seen[1][i], expected[i].Text)});
        }
  }
  // A finding outweighs size. With two devices, one too big and one clean, the outcome is Pass and
  // Note names the one left out; an empty device list also gives Pass.
  r.Outcome = !r.Findings.empty()                      ? TOutcome::Fail
              : tooBig == int(devices.size()) && tooBig > 0 ? TOutcome::TooBig
                                                            : TOutcome::Pass;
  return r;
}

// ---------------------------------------------------------------- reduction

namespace {

// The results, constants and functions a program still uses.
void DropUnused(TProgram &p) {
  std::vector<TResult> results;
  for (const TResult &r : p.Results)
    if (std::any_of(p.Body.begin(), p.Body.end(), [&](const TStmt &s) { return s.Dest == r.Name; }))
      results.push_back(r);
  p.Results = results;
  // The joined parts are kept as long as some statement still has a Call part.
  bool called = false;
  for (const TStmt &s : p.Body)
    for (const TPart &part : s.Parts) called = called || part.Kind == TPartKind::Call;
  if (!called) p.Joined.clear();
}

// The constants nothing reads any more, and the row types of none.
bool DropUnusedConstants(TProgram &p) {
  // Names are gathered from parts of every kind, so a constant stays whenever any part bears its
  // name.
  std::vector<std::string> used;
  for (const TStmt &s : p.Body)
    for (const TPart &part : s.Parts) used.push_back(part.Name);
  for (const TPart &part : p.Joined) used.push_back(part.Name);
  const size_t before = p.Constants.size();
  p.Constants.erase(std::remove_if(p.Constants.begin(), p.Constants.end(),
                                   [&](const TConstDecl &c) {
                                     return std::find(used.begin(), used.end(), c.Name) == used.end();
                                   }),
                    p.Constants.end());
  // A row type is still needed by a constant of rows or by a result of that type; without either
  // its size becomes 0.
  bool bytes = false, words = false;
  for (const TConstDecl &c : p.Constants)
    if (c.Kind == TConstKind::Rows) (c.Words ? words : bytes) = true;
  for (const TResult &r : p.Results) {
    bytes = bytes || r.Kind == TResultKind::RowB;
    words = words || r.Kind == TResultKind::RowW;
  }
  if (!bytes) p.RowB = 0;
  if (!words) p.RowW = 0;
  // True only when a constant went, which is what tells Reduce that a trial is worth building.
  return p.Constants.size() != before;
}

}  // namespace

// Shrinks a failing program greedily: each step edits a copy, checks it, and keeps it only if the
// same finding shows up again.
TProgram Reduce(const TProgram &program, const TFinding &finding, const TTempDir &dir,
                const std::function<void(const TProgram &, int)> &progress) {
  // Works for both forms: P18F452/ram and P18F452/rom,P18F452/ram each give P18F452.
  const std::string name = finding.Variant.substr(0, finding.Variant.find('/'));
  const TDevice *device = FindDevice(name);
  if (!device) return program;
  const std::string signature = finding.Signature();
  int checks = 0;
  // Matching the signature keeps the reduction from drifting to a different failure. Only the
  // finding's own device is built, which keeps a trial to at most two builds.
  auto stillFails = [&](const TProgram &p) {
    ++checks;
    const TCheckResult r = Check(p, {device}, dir);
    for (const TFinding &f : r.Findings)
      if (f.Signature() == signature) return true;
    return false;
  };
  TProgram best = program;
  // Repeats until a full pass changes nothing, because a later step can make an earlier one
  // possible. It ends, as every accepted trial removes something or clears an InRoutine flag.
  for (bool changed = true; changed;) {
    changed = false;
    // Whole statements, then single parts of chains.
    for (size_t i = 0; i < best.Body.size() && best.Body.size() > 1; ++i) {
      TProgram trial = best;
      trial.Body.erase(trial.Body.begin() + long(i));
      DropUnused(trial);
      if (!stillFails(trial)) continue;
      best = trial;
      changed = true;
      // The next statement has moved into this index, so it is tried again. At 0 the unsigned
      // value wraps and the loop's increment brings it back to 0.
      --i;
      if (progress) progress(best, checks);
    }
    auto tryParts = [&](auto partsOf) {
      // The one index past the body stands for the joined parts.
      for (size_t s = 0; s < best.Body.size() + 1; ++s) {
        for (size_t k = 0;; ++k) {
          TProgram trial = best;
          std::vector<TPart> *parts = partsOf(trial, s);
          // Also ends the loop over k, which has no condition of its own; a chain keeps at least
          // one part.
          if (!parts || k >= parts->size() || parts->size() < 2) break;
          parts->erase(parts->begin() + long(k));
          DropUnused(trial);
          if (!stillFails(trial)) continue;
          best = trial;
          changed = true;
          --k;
          if (progress) progress(best, checks);
        }
      }
    };
    tryParts([](TProgram &p, size_t s) -> std::vector<TPart> * {
      if (s < p.Body.size()) {
        TStmt &st = p.Body[s];
        return st.Kind == TStmtKind::Join || st.Kind == TStmtKind::Pass || st.Kind == TStmtKind::Local ? &st.Parts
                                                                                                      : nullptr;
      }
      return p.Joined.empty() ? nullptr : &p.Joined;
    });
    {
      TProgram trial = best;
      // Tests for a dropped constant first, so that no build is spent on an unchanged program.
      if (DropUnusedConstants(trial) && stillFails(trial)) {
        best = trial;
        changed = true;
        if (progress) progress(best, checks);
      }
    }
    // A statement moved out of the routine into the main line.
    for (size_t i = 0; i < best.Body.size(); ++i) {
      // Local statements stay in the routine.
      if (!best.Body[i].InRoutine || best.Body[i].Kind == TStmtKind::Local) continue;
      TProgram trial = best;
      trial.Body[i].InRoutine = false;
      if (!stillFails(trial)) continue;
      best = trial;
      changed = true;
      if (progress) progress(best, checks);
    }
  }
  return best;
}

}  // namespace randomprog::pmconst
