#include "RandomProgramCheck.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "compiler/UnMcuInfo.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace randomprog {

// ---------------------------------------------------------------- variants, findings

std::string TVariant::Name() const { return std::string(Device->Name) + (Volatile ? "/volatile" : "/seen"); }

std::vector<TVariant> AllVariants() {
  std::vector<TVariant> v;
  for (const TDevice &d : Devices)
    for (bool volatileInputs : {false, true}) v.push_back({&d, volatileInputs});
  return v;
}

std::vector<TVariant> SeedVariants(uint64_t seed) {
  std::vector<TVariant> v;
  for (const TDevice *d : SeedDevices(seed))
    for (bool volatileInputs : {false, true}) v.push_back({d, volatileInputs});
  return v;
}

bool ParseDevices(const std::string &list, std::vector<TVariant> &out) {
  std::stringstream names(list);
  std::string name;
  bool any = false;
  while (std::getline(names, name, ',')) {
    const TDevice *d = FindDevice(name);
    if (!d) return false;
    for (bool volatileInputs : {false, true}) out.push_back({d, volatileInputs});
    any = true;
  }
  return any;
}

bool ParseVariant(const std::string &name, TVariant &out) {
  for (const TVariant &v : AllVariants())
    if (v.Name() == name) {
      out = v;
      return true;
    }
  return false;
}

bool RefusedForSize(const std::string &buildOutput) {
  // RAM or ROM short (the linker's end check says it in capitals), the
  // interrupt routine, fixed at its vector, running past its code page, or
  // a routine that no code page (no program memory) holds.
  for (const char *text : {"Not enough RAM", "Not enough ROM", "NOT ENOUGH ROM", "Routine exceeds page boundaries",
                           "is larger than a code page", "is larger than the program memory"})
    if (buildOutput.find(text) != std::string::npos) return true;
  return false;
}

const char *OutcomeName(TOutcome o) {
  switch (o) {
    case TOutcome::Pass:
      return "pass";
    case TOutcome::Fail:
      return "fail";
    case TOutcome::TooBig:
      return "too-big";
    case TOutcome::Invalid:
      return "invalid";
  }
  return "?";
}

std::string TFinding::Signature(bool exact) const {
  const bool cell = Kind == "wrong" || Kind == "disagree" || Kind == "twin";
  if (exact && cell) return Kind + "|" + Variant + "|" + Cell + "|" + Detail;
  if (Kind == "build-error") {
    // The message without the details in parentheses that follow it (the
    // call chain of a stack overflow) or the name of the cell or label it
    // ends with.
    std::string text = Detail.substr(0, Detail.find(" ("));
    const size_t colon = text.rfind(": ");
    if (colon != std::string::npos && text.find(' ', colon + 2) == std::string::npos) text = text.substr(0, colon);
    return Kind + "|" + Variant + "|" + text;
  }
  if (cell) {
    const std::string variable = Cell.substr(0, Cell.find_first_of("[."));
    return Kind + "|" + Variant + "|" + variable;
  }
  return Kind + "|" + Variant;
}

std::string TCheckResult::Report() const {
  std::string text;
  for (const TFinding &f : Findings)
    text += f.Kind + " " + f.Variant + (f.Cell.empty() ? "" : " " + f.Cell) + ": " + f.Detail + "\n";
  return text;
}

std::string UnitsAlikeProblem(int status, const std::string &output, bool hexLeft) {
  const std::string both = std::string(UnitName) + ".zeul and KUnit.zeul";
  if (status == 0) return "built with " + both + " beside it";
  const bool named = output.find(std::string(UnitName) + ".zeul") != std::string::npos &&
                     output.find("KUnit.zeul") != std::string::npos;
  if (status == 1 && !hexLeft && named) return {};
  return "stopped with status " + std::to_string(status) + (hexLeft ? ", a HEX left" : "") + " and " +
         FirstError(output) + " (expected an error naming " + both + ")";
}

// ---------------------------------------------------------------- check

namespace {

std::string ValueText(const TValue &v) {
  if (v.IsReal()) {
    std::ostringstream s;
    s << double(v.Real);
    return s.str();
  }
  char text[64];
  std::snprintf(text, sizeof text, "%lld ($%llX)", (long long)v.Int,
                (unsigned long long)(uint64_t(v.Int) & ((uint64_t(1) << (8 * SizeOf(v.Type))) - 1)));
  return text;
}

bool SameValue(const TValue &a, const TValue &b) {
  if (a.IsReal() || b.IsReal()) return a.AsReal() == b.AsReal();
  return Fit(a.Int, a.Type) == Fit(b.Int, a.Type);
}

std::atomic<int> CheckCounter{0};

}  // namespace

std::string FirstError(const std::string &output) {
  for (const std::string &line : SplitLines(output))
    if (StartsText("E-", line)) {
      std::vector<std::string> fields;
      std::stringstream s(line);
      std::string field;
      while (std::getline(s, field, '\t')) fields.push_back(field);
      return fields.size() >= 2 ? fields[0] + " " + fields[1] : line;
    }
  return "the build failed without an error line";
}

namespace {

// The addresses of the instructions of a listing (".asm": rows
// "$ADDR\t$CODE\t...\tMNEMONIC\t_vdm...") that name the delays' marker.
std::vector<int> MarkerWrites(const std::string &asmFile) {
  std::vector<int> addresses;
  std::ifstream in(asmFile);
  std::string row;
  const std::regex write(R"(^\$([0-9A-Fa-f]+)\t\$[0-9A-Fa-f]+\t.*\t[A-Za-z]+\t_vdm\b)");
  std::smatch m;
  while (std::getline(in, row))
    if (std::regex_search(row, m, write)) addresses.push_back(int(std::stol(m[1].str(), nullptr, 16)));
  return addresses;
}

// The device's map, read once.
const TMcuInfo *DeviceMap(const std::string &device) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TMcuInfo>> known;
  const std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<TMcuInfo> &map = known[device];
  if (!map) {
    map = std::make_unique<TMcuInfo>();
    if (map->LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + device + ".qdx") != TMcuInfo::lfOk) map->Clear();
  }
  return map->MissingParts().empty() ? map.get() : nullptr;
}

// The free bytes below 100h of each bank, the scratch cells left out.
std::map<int, int> BanksBelowFsrReach(const TMcuInfo &map) {
  std::map<int, int> banks;
  for (int a = 0; a < 0x100; ++a)
    if (map.IsFreeRam(a) && !map.IsStackAddress(a)) ++banks[map.BankOf(a)];
  return banks;
}

}  // namespace

int RamBelowFsrReach(const std::string &device) {
  const TMcuInfo *map = DeviceMap(device);
  if (!map) return -1;
  int bytes = 0;
  for (const auto &[bank, free] : BanksBelowFsrReach(*map)) bytes += free;
  return bytes;
}

bool FitsBelowFsrReach(const TProgram &program, const TDevice &device) {
  const TMcuInfo *map = DeviceMap(device.Name);
  if (!map) return false;
  std::map<int, int> banks = BanksBelowFsrReach(*map);
  // The absolute variable claims its bytes first; the others take the first
  // bank with room, each within one bank. A local block also holds the
  // temporaries of the routine's expressions (up to
  // kExpressionTemporaries bytes), which the model does not know.
  for (const TAddressedBlock &b : AddressedBlocks(program)) {
    if (b.Absolute) {
      banks[map->BankOf(device.AbsoluteAddress)] -= b.Bytes;
      continue;
    }
    const int bytes = b.Bytes + (b.Locals ? kExpressionTemporaries : 0);
    bool placed = false;
    for (auto &[bank, free] : banks)
      if (free >= bytes) {
        free -= bytes;
        placed = true;
        break;
      }
    if (!placed) return false;
  }
  return true;
}

namespace {

}  // namespace

namespace {

// A program that ends with a call the language refuses: built once for each
// device, it must fail with that error first (a program too big for the
// device says nothing). The findings are "not-refused" (it was built) and
// "refused-otherwise" (another error came first).
void CheckRefusal(const TProgram &program, const std::vector<TVariant> &variants, const TTempDir &dir,
                  TCheckResult &r) {
  std::set<std::string> devices;
  for (const TVariant &v : variants) {
    if (!devices.insert(v.Device->Name).second) continue;
    const std::string folder = "c" + std::to_string(CheckCounter++) + "-" + v.Device->Name + "-r";
    const std::string file = folder + "/randprog.zeul";
    const TE2eBuild b = BuildFiles(dir, v.Device->Name, 8, SourceFiles(program, *v.Device, v.Volatile, folder), file);
    std::error_code ec;
    fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
    const std::string first = FirstError(b.Output);
    if (b.Status == 0)
      r.Findings.push_back({"not-refused", v.Name(), "", "expected \"" + program.Refusal + "\""});
    else if (first.find(program.Refusal) == std::string::npos && !RefusedForSize(b.Output))
      r.Findings.push_back({"refused-otherwise", v.Name(), "", first + " (expected \"" + program.Refusal + "\")"});
  }
}

// Two unit files of one name in other letter case beside the program
// ("kunit.zeul" and "KUnit.zeul", another body), used by either name: the
// build must stop as UnitsAlikeProblem says. The finding is "units-alike";
// a refusal as expected is noted.
void CheckUnitsAlike(const TProgram &program, const TVariant &v, const TTempDir &dir, TCheckResult &r) {
  const std::string folder = "c" + std::to_string(CheckCounter++) + "-" + v.Device->Name + "-u";
  std::vector<std::pair<std::string, std::string>> files = SourceFiles(program, *v.Device, v.Volatile, folder);
  if (program.UnitsAlike == 2) {
    std::string &text = files.front().second;
    const std::string uses = std::string("uses ") + UnitName + ";";
    const size_t at = text.find(uses);
    if (at != std::string::npos) text.replace(at, uses.size(), "uses KUnit;");
  }
  files.push_back({folder + "/KUnit.zeul", PrintUnit(program, true)});
  const TE2eBuild b = BuildFiles(dir, v.Device->Name, 8, files, folder + "/randprog.zeul");
  std::error_code ec;
  const bool hex = fs::exists(b.HexFile, ec);
  fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
  if (b.Status != 0 && RefusedForSize(b.Output)) return;
  const std::string problem = UnitsAlikeProblem(b.Status, b.Output, hex);
  if (!problem.empty())
    r.Findings.push_back({"units-alike", v.Name(), "",
                          problem + " (uses " + (program.UnitsAlike == 2 ? "KUnit" : UnitName) + ")"});
  else
    r.Note = (r.Note.empty() ? "" : r.Note + "; ") + "refused as expected: two units named alike in other letter case";
}

}  // namespace

TCheckResult Check(const TProgram &program, const std::vector<TVariant> &variants, const TTempDir &dir) {
  if (!program.Refusal.empty()) {
    // The program without the refused call, then with it (when the program
    // is refused without it, the call's refusal says nothing more).
    TProgram rest = program;
    rest.Refused.clear();
    rest.Refusal.clear();
    TCheckResult r = Check(rest, variants, dir);
    for (const TFinding &f : r.Findings)
      if (f.Kind == "build-error") return r;
    if (r.Outcome == TOutcome::Invalid) return r;
    TCheckResult refusal;
    CheckRefusal(program, variants, dir, refusal);
    r.Findings.insert(r.Findings.begin(), refusal.Findings.begin(), refusal.Findings.end());
    if (!refusal.Findings.empty()) r.Outcome = TOutcome::Fail;
    if (r.Outcome == TOutcome::Pass || r.Outcome == TOutcome::TooBig)
      r.Note = (r.Note.empty() ? "" : r.Note + "; ") + "refused as expected: " + program.Refusal;
    return r;
  }
  TCheckResult r;
  const TEvaluation e = Evaluate(program);
  if (!e.Valid) {
    r.Outcome = TOutcome::Invalid;
    r.Note = e.Problem;
    return r;
  }
  struct TRunCells {
    std::string Variant;
    std::vector<std::optional<TValue>> Values;
  };
  std::vector<TRunCells> runs;
  // A device the program is too big for is left out; the others still run
  // it (the program is too big only when no device could take it).
  std::vector<const TDevice *> tooBig;
  for (const TVariant &v : variants) {
    if (std::find(tooBig.begin(), tooBig.end(), v.Device) != tooBig.end()) continue;
    const std::string folder = "c" + std::to_string(CheckCounter++) + "-" + v.Device->Name + (v.Volatile ? "-v" : "-s");
    const std::string file = folder + "/randprog.zeul";
    const TE2eBuild b = BuildFiles(dir, v.Device->Name, 8, SourceFiles(program, *v.Device, v.Volatile, folder), file);
    std::error_code ec;
    if (b.Status != 0) {
      fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
      // Variables reached through an address must lie below 100h on a
      // PIC16: a refusal of a program whose addressed variables alone fit
      // there is a fault (the other variables belong higher up).
      std::string fsr;
      bool fits = false;
      if (b.Output.find("Not enough RAM below 100h") != std::string::npos && !v.Device->Pic18) {
        const int need = AddressedBytes(program), room = RamBelowFsrReach(v.Device->Name);
        const bool packs = FitsBelowFsrReach(program, *v.Device);
        // A refusal for other RAM or ROM besides says the program is too big.
        bool other = false;
        for (const std::string &line : SplitLines(b.Output))
          other = other || (StartsText("E-", line) && line.find("below 100h") == std::string::npos &&
                            RefusedForSize(line));
        fits = packs && !other;
        fsr = " (" + std::to_string(need) + " bytes reached through an address, " + std::to_string(room) +
              " below 100h)";
      }
      if (RefusedForSize(b.Output) && !fits) {
        tooBig.push_back(v.Device);
        r.Note = (r.Note.empty() ? "" : r.Note + "; ") + "too big for " + v.Name() + ": " + FirstError(b.Output) + fsr;
        continue;
      }
      r.Findings.push_back({"build-error", v.Name(), "", FirstError(b.Output) + fsr});
      continue;
    }
    // Delays are timed between the writes to their marker: three per delay.
    // The run stops at each instruction that writes it (the marker is only
    // written): a write break would miss a write through a bank's mirror of
    // the marker's RAM, which gpsim does not watch.
    const std::vector<int> marker = e.Delays.empty() ? std::vector<int>() : MarkerWrites(b.AsmFile);
    std::string script = "break c 4000000\n";
    if (!marker.empty()) {
      // Further cycle breaks end each run that a missing write would leave
      // without an end.
      const size_t writes = 3 * e.Delays.size();
      for (size_t k = 1; k <= writes + 1; ++k) script += "break c " + std::to_string(4000000 + 20000 * k) + "\n";
      for (int address : marker) script += "break e " + std::to_string(address) + "\n";
      for (size_t k = 0; k < writes; ++k) script += "run\nsymbol cycles\n";
      // Breakpoints count from 0: the marker's follow the cycle breaks.
      for (size_t k = 0; k < marker.size(); ++k) script += "clear " + std::to_string(writes + 2 + k) + "\n";
    }
    const TE2eRun run = RunHexScript(v.Device->Name, b.HexFile, script + "run\n");
    const long long done = run.Ok ? ReadVariable(run, b.DbgFile, "vdone", 1) : -1;
    if (!marker.empty() && run.Ok) {
      const std::vector<int64_t> &c = run.Cycles;
      for (size_t k = 0; k < e.Delays.size(); ++k) {
        const std::string name = "delay " + std::to_string(k + 1);
        if (c.size() < 3 * k + 3 || c[3 * k + 2] >= 4000000) {
          r.Findings.push_back({"delay", v.Name(), name, "its marker was not written"});
          break;
        }
        // The second write's own cost, measured by the third.
        const int64_t measured = (c[3 * k + 1] - c[3 * k]) - (c[3 * k + 2] - c[3 * k + 1]);
        if (measured != e.Delays[k])
          r.Findings.push_back({"delay", v.Name(), name,
                                "expected " + std::to_string(e.Delays[k]) + " cycles, took " + std::to_string(measured)});
      }
    }
    if (done != 165) {
      r.Findings.push_back({"no-finish", v.Name(), "",
                            run.Ok ? "the program did not reach its end" : "gpsim did not run the program"});
      fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
      continue;
    }
    TRunCells cells;
    cells.Variant = v.Name();
    std::map<std::string, int> addresses;
    for (const TCell &c : e.Cells) {
      auto it = addresses.find(c.Variable);
      if (it == addresses.end()) it = addresses.emplace(c.Variable, VariableAddress(b.DbgFile, c.Variable)).first;
      std::optional<TValue> got;
      if (it->second >= 0) {
        std::vector<uint8_t> bytes;
        for (int k = 0; k < SizeOf(c.Type); ++k) {
          auto byte = run.Ram.find(it->second + c.Offset + k);
          if (byte == run.Ram.end()) break;
          bytes.push_back(uint8_t(byte->second));
        }
        if (int(bytes.size()) == SizeOf(c.Type)) got = FromImage(bytes, c.Type);
      }
      cells.Values.push_back(got);
      if (got && c.Value.Ruled && !SameValue(*got, c.Value))
        r.Findings.push_back({"wrong", v.Name(), c.Path,
                              "expected " + ValueText(c.Value) + ", got " + ValueText(*got) +
                                  (c.Isr ? " (written by the interrupt)" : "")});
    }
    runs.push_back(cells);
    fs::remove_all(fs::path(dir.Path()) / "project" / folder, ec);
  }
  // A result of constants holds what its twin of variables holds, in every
  // run (also where both differ from the rules).
  std::map<std::string, size_t> cellOf;
  for (size_t i = 0; i < e.Cells.size(); ++i) cellOf[e.Cells[i].Path] = i;
  for (const TRunCells &run : runs)
    for (const auto &[result, twin] : program.Twins) {
      auto a = cellOf.find(result), b = cellOf.find(twin);
      if (a == cellOf.end() || b == cellOf.end()) continue;
      const std::optional<TValue> &x = run.Values[a->second], &y = run.Values[b->second];
      if (x && y && !SameValue(*x, *y))
        r.Findings.push_back({"twin", run.Variant, result,
                              "holds " + ValueText(*x) + ", its twin " + twin + " " + ValueText(*y)});
    }
  // Two units named alike, where the program builds on its own.
  const bool built = std::none_of(r.Findings.begin(), r.Findings.end(),
                                  [](const TFinding &f) { return f.Kind == "build-error"; });
  if (program.UnitsAlike != 0 && !program.UnitConstants.empty() && !variants.empty() && built)
    CheckUnitsAlike(program, variants.front(), dir, r);
  // Cells the rules leave open must agree across the runs.
  for (size_t i = 0; i < e.Cells.size(); ++i) {
    const TCell &c = e.Cells[i];
    if (c.Value.Ruled) {
      ++r.Ruled;
    } else {
      const TRunCells *first = nullptr;
      for (const TRunCells &run : runs) {
        if (!run.Values[i]) continue;
        if (!first) {
          first = &run;
        } else if (!SameValue(*run.Values[i], *first->Values[i])) {
          r.Findings.push_back({"disagree", first->Variant + "," + run.Variant, c.Path,
                                first->Variant + " " + ValueText(*first->Values[i]) + ", " + run.Variant + " " +
                                    ValueText(*run.Values[i])});
          break;
        }
      }
    }
    ++r.Cells;
  }
  r.Outcome = !r.Findings.empty() ? TOutcome::Fail : runs.empty() && !tooBig.empty() ? TOutcome::TooBig : TOutcome::Pass;
  return r;
}

// ---------------------------------------------------------------- reduction

namespace {

void StatementLists(std::vector<TStmt> &stmts, std::vector<std::vector<TStmt> *> &out) {
  out.push_back(&stmts);
  for (TStmt &s : stmts) {
    StatementLists(s.Body, out);
    StatementLists(s.Else, out);
    for (TCaseArm &a : s.Arms) StatementLists(a.Body, out);
  }
}

std::vector<std::vector<TStmt> *> StatementLists(TProgram &p) {
  std::vector<std::vector<TStmt> *> out;
  StatementLists(p.Body, out);
  StatementLists(p.Isr, out);
  for (TRoutine &r : p.Routines) StatementLists(r.Body, out);
  return out;
}

void Expressions(TExpr &e, std::vector<TExpr *> &out) {
  out.push_back(&e);
  for (TPlace &p : e.Place)
    for (TExpr &i : p.Index) Expressions(i, out);
  for (TExpr &a : e.Args) Expressions(a, out);
}

std::vector<TExpr *> Expressions(TProgram &p) {
  std::vector<TExpr *> out;
  for (std::vector<TStmt> *list : StatementLists(p))
    for (TStmt &s : *list) {
      for (TExpr &e : s.Exprs) Expressions(e, out);
      for (TPlace &pl : s.Place)
        for (TExpr &i : pl.Index) Expressions(i, out);
    }
  return out;
}

void Names(const TExpr &e, std::set<std::string> &out);

void Names(const TPlace &p, std::set<std::string> &out) {
  out.insert(p.Name);
  for (const TExpr &i : p.Index) Names(i, out);
  for (const TPlace &q : p.Parts) Names(q, out);
}

void Names(const TExpr &e, std::set<std::string> &out) {
  if (e.Kind == TExprKind::Constant || e.Kind == TExprKind::Call) out.insert(e.Op);
  for (const TPlace &p : e.Place) Names(p, out);
  for (const TExpr &a : e.Args) Names(a, out);
}

// Names the statements use, apart from the places an initial value is
// assigned to (`skipInits`).
void Names(const std::vector<TStmt> &stmts, std::set<std::string> &out, bool skipInits) {
  for (const TStmt &s : stmts) {
    if (s.Kind == TStmtKind::Call) out.insert(s.Name);
    for (const TExpr &e : s.Exprs) Names(e, out);
    for (const TPlace &p : s.Target) Names(p, out);
    for (const TPlace &p : s.Place) {
      if (skipInits) {
        for (const TExpr &i : p.Index) Names(i, out);
      } else {
        Names(p, out);
      }
    }
    Names(s.Body, out, false);
    Names(s.Else, out, false);
    for (const TCaseArm &a : s.Arms) Names(a.Body, out, false);
  }
}

std::set<std::string> UsedNames(const TProgram &p) {
  std::set<std::string> used;
  Names(p.Body, used, false);
  Names(p.Isr, used, false);
  Names(p.Prologue, used, true);
  Names(p.Refused, used, false);
  for (const TRoutine &r : p.Routines) Names(r.Body, used, false);
  // The constants a declared constant is declared from.
  for (const auto &[name, value] : p.Declared) Names(value, used);
  for (const TVarDecl &v : p.Globals)
    if (v.Role == TRole::Work || v.Role == TRole::Opaque || v.Role == TRole::Done || v.Role == TRole::IsrCount ||
        v.Role == TRole::Marker)
      used.insert(v.Name);
  return used;
}

int Count(const std::vector<TStmt> &stmts) {
  int n = 0;
  for (const TStmt &s : stmts) {
    n += 1 + Count(s.Body) + Count(s.Else);
    for (const TCaseArm &a : s.Arms) n += Count(a.Body);
  }
  return n;
}

// Declarations nothing uses any more, with their initial values.
bool DropUnused(TProgram &p, const std::string &keep) {
  bool changed = false;
  for (bool again = true; again;) {
    again = false;
    std::set<std::string> used = UsedNames(p);
    used.insert(keep);
    for (auto it = p.Routines.begin(); it != p.Routines.end(); ++it)
      if (!used.count(it->Name)) {
        p.Routines.erase(it);
        again = true;
        break;
      }
    if (again) continue;
    // The absolute variables share their bytes: the base, set in the
    // prologue, stays while its alias is read.
    bool absoluteUsed = false;
    for (const TVarDecl &v : p.Globals) absoluteUsed = absoluteUsed || (v.Absolute && used.count(v.Name));
    for (auto it = p.Globals.begin(); it != p.Globals.end(); ++it) {
      if (used.count(it->Name) || it->Role == TRole::Index || (it->Absolute && absoluteUsed)) continue;
      const std::string name = it->Name;
      p.Globals.erase(it);
      for (auto s = p.Prologue.begin(); s != p.Prologue.end();)
        s = !s->Place.empty() && s->Place[0].Name == name ? p.Prologue.erase(s) : s + 1;
      again = true;
      break;
    }
    if (again) {
      changed = true;
      continue;
    }
    for (auto it = p.Tables.begin(); it != p.Tables.end(); ++it)
      if (!used.count(it->Name)) {
        p.Tables.erase(it);
        again = true;
        break;
      }
    for (auto it = p.Constants.begin(); !again && it != p.Constants.end(); ++it)
      if (!used.count(it->first)) {
        p.Constants.erase(it);
        again = true;
        break;
      }
    for (auto it = p.TypedConstants.begin(); !again && it != p.TypedConstants.end(); ++it)
      if (!used.count(it->Name)) {
        p.TypedConstants.erase(it);
        again = true;
        break;
      }
    for (auto it = p.UnitConstants.begin(); !again && it != p.UnitConstants.end(); ++it)
      if (!used.count(it->Name)) {
        p.UnitConstants.erase(it);
        again = true;
        break;
      }
    for (auto it = p.Declared.begin(); !again && it != p.Declared.end(); ++it)
      if (!used.count(it->first)) {
        p.Declared.erase(it);
        again = true;
        break;
      }
    changed = changed || again;
  }
  return changed;
}

class TReducer {
public:
  TReducer(const TFinding &finding, const TTempDir &dir, const std::function<void(const TProgram &, int)> &progress)
      : FSignature(finding.Signature()), FExact(finding.Signature(true)), FKeep(finding.Cell.substr(0, finding.Cell.find_first_of("[."))), FDir(dir),
        FProgress(progress) {
    std::stringstream names(finding.Variant);
    std::string name;
    while (std::getline(names, name, ',')) {
      TVariant v;
      if (ParseVariant(name, v)) FVariants.push_back(v);
    }
  }

  TProgram Run(TProgram p);

private:
  std::string FSignature, FExact;
  bool FStrict = true;  // keep the exact signature (while statements are dropped)
  std::string FKeep;  // the variable of the finding's cell
  const TTempDir &FDir;
  std::function<void(const TProgram &, int)> FProgress;
  std::vector<TVariant> FVariants;
  int FChecks = 0;

  bool StillFails(const TProgram &candidate) {
    if (!Evaluate(candidate).Valid) return false;
    ++FChecks;
    const TCheckResult r = Check(candidate, FVariants, FDir);
    for (const TFinding &f : r.Findings)
      if (FStrict ? f.Signature(true) == FExact : f.Signature() == FSignature) return true;
    return false;
  }
  bool Try(TProgram &p, const std::function<bool(TProgram &)> &change) {
    TProgram candidate = p;
    if (!change(candidate)) return false;
    DropUnused(candidate, FKeep);
    if (!StillFails(candidate)) return false;
    p = std::move(candidate);
    if (FProgress) FProgress(p, FChecks);
    return true;
  }
  bool DropStatements(TProgram &p);
  bool Flatten(TProgram &p);
  bool SimplifyExpressions(TProgram &p);
  bool DropDeclarations(TProgram &p);
};

// Delta steps over every statement list: halves, quarters .. single
// statements.
bool TReducer::DropStatements(TProgram &p) {
  bool changed = false;
  for (size_t list = 0; list < StatementLists(p).size(); ++list) {
    for (size_t chunk = std::max<size_t>(1, StatementLists(p)[list]->size() / 2); chunk >= 1; chunk /= 2) {
      for (size_t start = 0; start < StatementLists(p).at(list)->size();) {
        const bool dropped = Try(p, [&](TProgram &c) {
          std::vector<TStmt> &l = *StatementLists(c).at(list);
          if (start >= l.size()) return false;
          l.erase(l.begin() + long(start), l.begin() + long(std::min(l.size(), start + chunk)));
          return true;
        });
        if (dropped) {
          changed = true;
          if (list >= StatementLists(p).size()) return true;
        } else {
          start += chunk;
        }
      }
      if (chunk == 1) break;
    }
    if (list + 1 >= StatementLists(p).size()) break;
  }
  return changed;
}

// A branch, loop or case replaced by the statements of one of its parts.
bool TReducer::Flatten(TProgram &p) {
  bool changed = false;
  for (size_t list = 0; list < StatementLists(p).size(); ++list) {
    for (size_t at = 0; at < StatementLists(p).at(list)->size(); ++at) {
      const TStmt &s = StatementLists(p)[list]->at(at);
      if (s.Body.empty() && s.Else.empty() && s.Arms.empty()) continue;
      const size_t parts = 2 + s.Arms.size();
      for (size_t part = 0; part < parts; ++part) {
        const bool done = Try(p, [&](TProgram &c) {
          std::vector<TStmt> &l = *StatementLists(c).at(list);
          TStmt whole = l.at(at);
          std::vector<TStmt> inner = part == 0 ? whole.Body : part == 1 ? whole.Else : whole.Arms[part - 2].Body;
          if (inner.empty() && part > 0) return false;
          l.erase(l.begin() + long(at));
          l.insert(l.begin() + long(at), inner.begin(), inner.end());
          return true;
        });
        if (done) {
          changed = true;
          break;
        }
      }
      if (list >= StatementLists(p).size()) return changed;
    }
  }
  return changed;
}

TExpr NumberNode(int64_t v) {
  TExpr e;
  e.Kind = TExprKind::Number;
  e.Int = v;
  return e;
}

// An operation replaced by one of its operands or by 0 or 1; a constant
// brought nearer to 0.
bool TReducer::SimplifyExpressions(TProgram &p) {
  bool changed = false;
  for (size_t at = 0; at < Expressions(p).size(); ++at) {
    const TExpr e = *Expressions(p)[at];
    std::vector<TExpr> replacements;
    for (const TExpr &a : e.Args) replacements.push_back(a);
    if (e.Kind == TExprKind::Number) {
      if (e.Int != 0) replacements.push_back(NumberNode(0));
      if (e.Int > 1 || e.Int < -1) replacements.push_back(NumberNode(e.Int / 2));
      if (!e.Op.empty()) replacements.push_back(NumberNode(e.Int));
    } else if (e.Kind != TExprKind::Read && e.Kind != TExprKind::Real && e.Kind != TExprKind::Constant) {
      replacements.push_back(NumberNode(0));
      replacements.push_back(NumberNode(1));
    } else if (e.Kind == TExprKind::Read || e.Kind == TExprKind::Constant) {
      replacements.push_back(NumberNode(1));
    }
    for (const TExpr &r : replacements) {
      const bool done = Try(p, [&](TProgram &c) {
        std::vector<TExpr *> all = Expressions(c);
        if (at >= all.size()) return false;
        *all[at] = r;
        return true;
      });
      if (done) {
        changed = true;
        break;
      }
    }
  }
  return changed;
}

bool TReducer::DropDeclarations(TProgram &p) {
  bool changed = false;
  if (p.HasIsr)
    changed = Try(p, [](TProgram &c) {
      c.HasIsr = false;
      c.Isr.clear();
      for (auto it = c.Globals.begin(); it != c.Globals.end();)
        it = it->Role == TRole::IsrCount ? c.Globals.erase(it) : it + 1;
      return true;
    }) || changed;
  // Prologue statements one by one (a value left unset makes the program
  // invalid, which the evaluator refuses).
  for (size_t at = 0; at < p.Prologue.size();) {
    if (Try(p, [&](TProgram &c) {
          if (at >= c.Prologue.size()) return false;
          c.Prologue.erase(c.Prologue.begin() + long(at));
          return true;
        }))
      changed = true;
    else
      ++at;
  }
  // Record fields and parameters nothing needs stay: they cost a build each.
  return changed;
}

TProgram TReducer::Run(TProgram p) {
  DropUnused(p, FKeep);
  // Statements and declarations go while the failure stays exactly as it
  // was; then operands go and constants shrink while it stays of its kind.
  for (int round = 0; round < 8; ++round) {
    bool changed = DropStatements(p);
    changed = Flatten(p) || changed;
    changed = DropDeclarations(p) || changed;
    if (!changed) break;
  }
  FStrict = false;
  for (int round = 0; round < 8; ++round) {
    bool changed = SimplifyExpressions(p);
    changed = DropStatements(p) || changed;
    if (!changed) break;
  }
  return p;
}

}  // namespace

int ProgramSize(const TProgram &program) {
  TProgram copy = program;
  int n = Count(copy.Body) + Count(copy.Isr) + int(copy.Globals.size());
  for (const TRoutine &r : copy.Routines) n += Count(r.Body);
  return n + int(Expressions(copy).size());
}

TProgram Reduce(const TProgram &program, const TFinding &finding, const TTempDir &dir,
                const std::function<void(const TProgram &, int)> &progress) {
  return TReducer(finding, dir, progress).Run(program);
}

}  // namespace randomprog
