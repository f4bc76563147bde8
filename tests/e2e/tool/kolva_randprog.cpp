// kolva-randprog: the random programs of the differential test.
// Every form takes --without LIST: kinds of code to leave out (registers,
// interrupt, reals, pointers, absolute, records, calls, devices, builtins,
// locals, strings, delays, chains, varparams, realedges, mixedsigns, bits,
// longtables, varstrings, forms, asmnames, constants), to look past a known
// fault that is not mended yet. A program with the unit kunit (kind
// constants) prints it in a comment after the program, and a kept one
// writes it beside as seed-N-kunit.zeul (build it as kunit.zeul).
//   kolva-randprog --seed N [--device D] [--volatile] [--expect]
//       prints the program of seed N for device D (P16F877A, P18F452,
//       P16F873A, P16F628A or P18F4520),
//       with volatile inputs or not; --expect adds the values every compared
//       cell must hold, as comments ("ruled": the evaluator decides it;
//       "open": compared across the runs only).
//   kolva-randprog --check --seed N [--count K] [--variant V]... [--devices D,...]
//       builds and runs seeds N .. N+K-1 for the seed's two devices (one
//       PIC16 and one PIC18 taken in turn from the list), seen and volatile,
//       or for the variants named (P16F877A/seen, P18F452/volatile, ...), or
//       for both variants of every device of --devices; one line per seed:
//       "seed N: pass", "seed N:
//       too-big <why>", "seed N: invalid <why>" or "seed N: fail" followed
//       by one line per finding ("  wrong P16F877A/seen vo3: expected ...").
//   kolva-randprog --reduce --seed N --out DIR [--finding TEXT]
//       checks seed N, reduces its first finding (or the first whose kind,
//       variant and cell hold TEXT: "wrong P18F452/seen") and writes DIR/seed-N.zeul
//       (the program as generated) and DIR/seed-N-reduced.zeul (the smallest
//       program that still fails the same way), both for the failing
//       variant's device with a header naming the finding.
//   kolva-randprog --run FILE.zeul --show NAME[+OFFSET][:BYTES],... [--device D] [--unit UNIT.zeul]
//       builds a program of one's own (a reduced one, changed by hand) for
//       D (both devices without --device), with UNIT beside it under the
//       name its first line gives, runs it in gpsim and prints each
//       named global as an unsigned and a signed number ("NAME:sN": the
//       string its N bytes hold).
//   kolva-randprog --constants ... [--ram]
//       the same forms for the programs of program-memory constants
//       (RandomConstants.h): --seed N prints the program (with --ram its RAM
//       twins) and, in comments, its unit and the values its results must
//       hold; --check builds both twins of each seed for its two devices
//       (or those of --devices); --reduce writes seed-N.zeul,
//       seed-N-reduced.zeul and, for a program with a unit, the unit of
//       each beside it as seed-N-cunit.zeul and seed-N-reduced-cunit.zeul
//       (build it as cunit.zeul). Variants are named
//       P16F877A/rom and P16F877A/ram.
// Exit status: 0 every seed passed (or printed), 1 a seed failed, 2 bad
// arguments.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "RandomConstants.h"
#include "RandomProgramCheck.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"

using namespace randomprog;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kolva-randprog --seed N [--device D] [--volatile] [--expect]\n"
               "       kolva-randprog --check --seed N [--count K] [--variant V]... [--devices D,...]\n"
               "       kolva-randprog --reduce --seed N --out DIR [--finding TEXT]\n"
               "       kolva-randprog --run FILE.zeul --show NAME[+OFFSET][:BYTES],... [--device D] [--unit UNIT.zeul]\n"
               "       kolva-randprog --constants [--ram] with --seed, --check or --reduce as above\n");
  return 2;
}

std::string ValueText(const TValue &v) {
  char text[64];
  if (v.IsReal())
    std::snprintf(text, sizeof text, "%.9Lg", v.Real);
  else
    std::snprintf(text, sizeof text, "%lld", (long long)v.Int);
  return text;
}

// The unit of a program, in a comment (empty without one).
std::string UnitComment(const TProgram &p) {
  if (p.UnitConstants.empty()) return {};
  return std::string("{ The unit ") + UnitName + ".zeul:\n" + PrintUnit(p) + "}\n";
}

std::string Expectations(const TProgram &p) {
  std::string text = UnitComment(p);
  const TEvaluation e = Evaluate(p);
  if (!e.Valid) return text + "{ not a valid program: " + e.Problem + " }\n";
  text += "{ The values every run must leave:\n";
  std::map<std::string, std::string> twins(p.Twins.begin(), p.Twins.end());
  for (const TCell &c : e.Cells) {
    auto twin = twins.find(c.Path);
    text += "  " + c.Path + " = " + ValueText(c.Value) + (c.Value.Ruled ? "  (ruled)" : "  (open)") +
            (c.Isr ? "  (interrupt)" : "") + (twin != twins.end() ? "  (twin " + twin->second + ")" : "") + "\n";
  }
  return text + "}\n";
}

// A header comment for a kept program.
std::string Header(uint64_t seed, const TFinding &f, const std::string &what) {
  return "{ Random program, seed " + std::to_string(seed) + " (" + what + ").\n  " + f.Kind + " in " + f.Variant +
         (f.Cell.empty() ? "" : ", " + f.Cell) + ": " + f.Detail + "\n}\n";
}

int RunFile(const std::string &file, const std::string &unitFile, const std::vector<const TDevice *> &devices,
            const std::string &show) {
  const std::string source = ReadFileBytes(file), unit = unitFile.empty() ? "" : ReadFileBytes(unitFile);
  if (source.empty() || (!unitFile.empty() && unit.empty())) {
    std::fprintf(stderr, "kolva-randprog: cannot read %s\n", (source.empty() ? file : unitFile).c_str());
    return 2;
  }
  // The unit is built under the name its first line gives ("unit kunit;").
  std::smatch name;
  const std::string head = unit.substr(0, unit.find(';') == std::string::npos ? 0 : unit.find(';') + 1);
  if (!unit.empty() && !std::regex_search(head, name, std::regex(R"(^\s*unit\s+(\w+)\s*;)", std::regex::icase))) {
    std::fprintf(stderr, "kolva-randprog: %s does not start with \"unit NAME;\"\n", unitFile.c_str());
    return 2;
  }
  TTempDir dir;
  int status = 0;
  for (const TDevice *d : devices) {
    TE2eRun run;
    TE2eBuild b;
    // A folder of each device's own: the unit's object is the device's.
    const std::string folder = std::string("run-") + d->Name + "/";
    std::vector<std::pair<std::string, std::string>> files = {{folder + "main.zeul", source}};
    if (!unit.empty()) files.push_back({folder + name[1].str() + ".zeul", unit});
    b = BuildFiles(dir, d->Name, 8, files, folder + "main.zeul");
    if (b.Status == 0) run = RunHex(d->Name, b.HexFile, 4000000);
    if (b.Status != 0 || !run.Ok) {
      std::printf("%s: the build or the run failed:\n%s", d->Name, b.Output.c_str());
      status = 1;
      continue;
    }
    std::stringstream names(show);
    std::string item;
    while (std::getline(names, item, ',')) {
      const size_t colon = item.find(':');
      const std::string name = item.substr(0, colon);
      // "NAME:sN" shows N bytes as the string they hold, up to its zero.
      const bool text = colon != std::string::npos && colon + 1 < item.size() && item[colon + 1] == 's';
      const int size = colon == std::string::npos ? 1 : std::atoi(item.c_str() + colon + (text ? 2 : 1));
      // "NAME+OFFSET" reads the bytes at that offset into the variable.
      const size_t plus = name.find('+');
      const int address = VariableAddress(b.DbgFile, name.substr(0, plus));
      const int offset = plus == std::string::npos ? 0 : std::atoi(name.c_str() + plus + 1);
      if (text) {
        std::string shown;
        for (int k = 0; k < size && address >= 0; ++k) {
          auto it = run.Ram.find(address + offset + k);
          if (it == run.Ram.end() || it->second == 0) break;
          shown += it->second >= 32 && it->second < 127 ? std::string(1, char(it->second))
                                                         : "#" + std::to_string(it->second);
        }
        std::printf("%s %s = '%s'\n", d->Name, name.c_str(), address < 0 ? "?" : shown.c_str());
        continue;
      }
      long long value = address < 0 ? -1 : 0;
      for (int k = size - 1; k >= 0 && value >= 0; --k) {
        auto it = run.Ram.find(address + offset + k);
        value = it == run.Ram.end() ? -1 : value << 8 | it->second;
      }
      const long long sign = size < 8 ? 1LL << (size * 8 - 1) : 0;
      const long long signedValue = value >= 0 && sign && (value & sign) ? value - (sign << 1) : value;
      std::printf("%s %s = %lld (signed %lld)\n", d->Name, name.c_str(), value, signedValue);
    }
  }
  return status;
}

bool WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

void PrintFindings(uint64_t seed, const TCheckResult &r) {
  std::printf("seed %llu: %s%s%s\n", (unsigned long long)seed, OutcomeName(r.Outcome), r.Note.empty() ? "" : " ",
              r.Note.c_str());
  for (const TFinding &f : r.Findings)
    std::printf("  %s %s%s%s: %s\n", f.Kind.c_str(), f.Variant.c_str(), f.Cell.empty() ? "" : " ", f.Cell.c_str(),
                f.Detail.c_str());
  std::fflush(stdout);
}

// Checks the seeds from `seed` on, one line per seed and one per finding;
// 1 when a seed failed.
int CheckSeeds(uint64_t seed, long count, const std::function<TCheckResult(uint64_t, const TTempDir &)> &check) {
  TTempDir dir;
  int status = 0;
  for (long k = 0; k < count; ++k) {
    const uint64_t s = seed + uint64_t(k);
    const TCheckResult r = check(s, dir);
    PrintFindings(s, r);
    if (r.Outcome == TOutcome::Fail) status = 1;
  }
  return status;
}

// The finding to reduce: the first, or the first one that `text` names.
const TFinding &ChosenFinding(const TCheckResult &r, const std::string &text) {
  for (const TFinding &g : r.Findings)
    if (!text.empty() && (g.Kind + " " + g.Variant + " " + g.Cell).find(text) != std::string::npos) return g;
  return r.Findings.front();
}

// ---------------------------------------------------------------- program-memory constants

// A program of constants as a file: the program, then in comments its unit
// and the values its results must hold.
std::string ConstantsText(const pmconst::TProgram &p, bool ram, const std::string &header) {
  std::string text = header + pmconst::Print(p, ram);
  if (p.HasUnit()) text += "{ The unit cunit.zeul:\n" + pmconst::PrintUnit(p, ram) + "}\n";
  text += "{ The values every run must leave:\n";
  for (const pmconst::TExpected &e : pmconst::Expectations(p)) {
    text += "  " + e.Result + " =";
    if (e.Text) {
      text += " '";
      for (uint8_t b : e.Bytes)
        if (b) text += char(b);
      text += "'";
    } else {
      for (uint8_t b : e.Bytes) text += " " + std::to_string(b);
    }
    text += "\n";
  }
  return text + "}\n";
}

int ConstantsMain(bool check, bool reduce, bool ram, uint64_t seed, long count, const std::vector<TVariant> &variants,
                  const std::string &out, const std::string &findingText) {
  auto devicesOf = [&](uint64_t s) {
    std::vector<const TDevice *> devices;
    for (const TVariant &v : variants)
      if (std::find(devices.begin(), devices.end(), v.Device) == devices.end()) devices.push_back(v.Device);
    return devices.empty() ? SeedDevices(s) : devices;
  };
  if (!check && !reduce) {
    std::fputs(ConstantsText(pmconst::Generate(seed), ram, "").c_str(), stdout);
    return 0;
  }
  if (check)
    return CheckSeeds(seed, count, [&](uint64_t s, const TTempDir &dir) {
      return pmconst::Check(pmconst::Generate(s), devicesOf(s), dir);
    });
  TTempDir dir;
  const pmconst::TProgram p = pmconst::Generate(seed);
  const TCheckResult r = pmconst::Check(p, devicesOf(seed), dir);
  if (r.Outcome != TOutcome::Fail) {
    std::printf("seed %llu: %s\n", (unsigned long long)seed, OutcomeName(r.Outcome));
    return 0;
  }
  const TFinding f = ChosenFinding(r, findingText);
  const bool twinRam = f.Variant.find("/ram") != std::string::npos && f.Variant.find("/rom") == std::string::npos;
  const std::string base = out + "/seed-" + std::to_string(seed);
  std::error_code made;
  std::filesystem::create_directories(out, made);
  auto header = [&](const TFinding &g, const std::string &what) {
    return "{ Random program of constants, seed " + std::to_string(seed) + " (" + what + ").\n  " + g.Kind + " in " +
           g.Variant + (g.Cell.empty() ? "" : ", " + g.Cell) + ": " + g.Detail + "\n}\n";
  };
  auto write = [&](const pmconst::TProgram &q, const std::string &file, const TFinding &g, const std::string &what) {
    bool ok = WriteFile(file, ConstantsText(q, twinRam, header(g, what)));
    if (q.HasUnit()) ok = WriteFile(ChangeFileExt(file, "-cunit.zeul"), pmconst::PrintUnit(q, twinRam)) && ok;
    return ok;
  };
  if (!write(p, base + ".zeul", f, "as generated")) {
    std::fprintf(stderr, "kolva-randprog: cannot write %s.zeul\n", base.c_str());
    return 2;
  }
  std::printf("seed %llu: fail\n  %s %s%s%s: %s\n", (unsigned long long)seed, f.Kind.c_str(), f.Variant.c_str(),
              f.Cell.empty() ? "" : " ", f.Cell.c_str(), f.Detail.c_str());
  std::fflush(stdout);
  const pmconst::TProgram small = pmconst::Reduce(p, f, dir, [&](const pmconst::TProgram &now, int checks) {
    std::printf("  reduced to %d nodes after %d checks\n", pmconst::ProgramSize(now), checks);
    std::fflush(stdout);
    write(now, base + "-reduced.zeul", f, "reduced");
  });
  write(small, base + "-reduced.zeul", f, "reduced");
  std::printf("  reduced: %s\n", (base + "-reduced.zeul").c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  bool check = false, reduce = false, volatileInputs = false, expect = false, haveSeed = false;
  bool constants = false, ram = false;
  uint64_t seed = 0;
  long count = 1;
  std::string device = "P16F877A", out, runFile, unitFile, show, findingText;
  bool deviceGiven = false;
  std::vector<TVariant> variants;
  TFeatures features;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") {
      auto v = TryTextToInt64(value());
      if (!v || *v < 0) return Usage();
      seed = uint64_t(*v);
      haveSeed = true;
    } else if (a == "--count") {
      auto v = TryTextToInt64(value());
      if (!v || *v < 1) return Usage();
      count = long(*v);
    } else if (a == "--device") {
      device = value();
      deviceGiven = true;
    } else if (a == "--run") {
      runFile = value();
    } else if (a == "--show") {
      show = value();
    } else if (a == "--unit") {
      unitFile = value();
    } else if (a == "--variant") {
      TVariant v;
      if (!ParseVariant(value(), v)) return Usage();
      variants.push_back(v);
    } else if (a == "--devices") {
      if (!ParseDevices(value(), variants)) return Usage();
    } else if (a == "--finding") {
      findingText = value();
    } else if (a == "--without") {
      if (!ParseFeatures(value(), features)) return Usage();
    } else if (a == "--out") {
      out = value();
    } else if (a == "--volatile") {
      volatileInputs = true;
    } else if (a == "--expect") {
      expect = true;
    } else if (a == "--constants") {
      constants = true;
    } else if (a == "--ram") {
      ram = true;
    } else if (a == "--check") {
      check = true;
    } else if (a == "--reduce") {
      reduce = true;
    } else {
      return Usage();
    }
  }
  const TDevice *d = FindDevice(device);
  if (!d) return Usage();
  if (!runFile.empty()) {
    std::vector<const TDevice *> devices;
    if (deviceGiven) devices.push_back(d);
    else
      for (const TDevice &x : Devices) devices.push_back(&x);
    return RunFile(runFile, unitFile, devices, show);
  }
  if (!haveSeed || (check && reduce) || (reduce && out.empty())) return Usage();
  if (constants) return ConstantsMain(check, reduce, ram, seed, count, variants, out, findingText);
  const bool variantsGiven = !variants.empty();
  auto variantsOf = [&](uint64_t s) { return variantsGiven ? variants : SeedVariants(s); };

  if (!check && !reduce) {
    const TProgram p = Generate(seed, features);
    std::fputs(Print(p, *d, volatileInputs).c_str(), stdout);
    std::fputs((expect ? Expectations(p) : UnitComment(p)).c_str(), stdout);
    return 0;
  }
  if (check)
    return CheckSeeds(seed, count, [&](uint64_t s, const TTempDir &dir) {
      return Check(Generate(s, features), variantsOf(s), dir);
    });
  TTempDir dir;
  const TProgram p = Generate(seed, features);
  const TCheckResult r = Check(p, variantsOf(seed), dir);
  if (r.Outcome != TOutcome::Fail) {
    std::printf("seed %llu: %s\n", (unsigned long long)seed, OutcomeName(r.Outcome));
    return 0;
  }
  const TFinding &f = ChosenFinding(r, findingText);
  TVariant where;
  ParseVariant(f.Variant.substr(0, f.Variant.find(',')), where);
  const std::string base = out + "/seed-" + std::to_string(seed);
  std::error_code made;
  std::filesystem::create_directories(out, made);
  // A program's unit beside it, as FILE-kunit.zeul.
  auto unitBeside = [](const TProgram &q, const std::string &file) {
    if (!q.UnitConstants.empty()) WriteFile(ChangeFileExt(file, std::string("-") + UnitName + ".zeul"), PrintUnit(q));
  };
  unitBeside(p, base + ".zeul");
  if (!WriteFile(base + ".zeul", Header(seed, f, "as generated") + Print(p, *where.Device, where.Volatile) +
                                     Expectations(p))) {
    std::fprintf(stderr, "kolva-randprog: cannot write %s.zeul: %s\n", base.c_str(),
                 made ? made.message().c_str() : std::strerror(errno));
    return 2;
  }
  std::printf("seed %llu: fail\n  %s %s%s%s: %s\n", (unsigned long long)seed, f.Kind.c_str(), f.Variant.c_str(),
              f.Cell.empty() ? "" : " ", f.Cell.c_str(), f.Detail.c_str());
  std::fflush(stdout);
  const TProgram small = Reduce(p, f, dir, [&](const TProgram &now, int checks) {
    std::printf("  reduced to %d nodes after %d checks\n", ProgramSize(now), checks);
    std::fflush(stdout);
    WriteFile(base + "-reduced.zeul",
              Header(seed, f, "reduced") + Print(now, *where.Device, where.Volatile) + Expectations(now));
    unitBeside(now, base + "-reduced.zeul");
  });
  // The finding as the reduced program shows it.
  std::vector<TVariant> only{where};
  if (f.Variant.find(',') != std::string::npos) {
    TVariant other;
    ParseVariant(f.Variant.substr(f.Variant.find(',') + 1), other);
    only.push_back(other);
  }
  const TCheckResult last = Check(small, only, dir);
  TFinding shown = f;
  for (const TFinding &g : last.Findings)
    if (g.Signature() == f.Signature()) shown = g;
  WriteFile(base + "-reduced.zeul",
            Header(seed, shown, "reduced") + Print(small, *where.Device, where.Volatile) + Expectations(small));
  unitBeside(small, base + "-reduced.zeul");
  std::printf("  reduced: %s\n", (base + "-reduced.zeul").c_str());
  return 1;
}
