// The uses clause and the used units: each used unit is loaded from its unit
// object into the symbol store, or first recompiled by a nested compiler when
// the object is missing or stale (changed source, another clock, Build All,
// an incomplete object left by a failed compilation).
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unPascalParser.h"
#include "compiler/unQobFile.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

std::string ExistingFile(const std::string &Path) {
  std::string resolved = ResolveCaseInsensitive(Path);
  std::error_code ec;
  if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) return {};
  return resolved;
}

std::string JoinFolder(const std::string &Folder, const std::string &FileName) {
  if (Folder.empty()) return FileName;
  char last = Folder.back();
  if (last == '/' || last == '\\') return Folder + FileName;
  return Folder + "/" + FileName;
}

void AddOnce(TStringList &List, const std::string &S) {
  if (List.IndexOf(S) < 0) List.Add(S);
}

void RemoveAll(TStringList &List, const std::string &S) {
  for (int i = List.IndexOf(S); i >= 0; i = List.IndexOf(S)) List.Delete(i);
}

// The clock a unit object was built for: the second string of its last
// record when that is a clock stamp. A unit object without a closing clock
// stamp is incomplete (its compilation failed) and answers "".
std::string UnitObjectClock(const std::string &ObjectPath) {
  std::string path = ExistingFile(ObjectPath);
  if (path.empty()) return {};
  TQOBFile qob;
  try {
    if (qob.LoadFromFile(path) != 0 || qob.Count() == 0) return {};
  } catch (const std::exception &) {
    return {};
  }
  const TQOBStructure *last = qob[qob.Count() - 1];
  return last->Kind() == urkClockStamp ? last->Strs[1].str() : std::string();
}

// True when the unit object must be rebuilt for the project clock.
bool BuiltForAnotherClock(const std::string &ObjectPath, double Clock) {
  std::string clock = UnitObjectClock(ObjectPath);
  if (clock.empty()) return true;
  if (clock == kClockIndependent) return false;
  auto value = TryTextToFloat(clock);
  // The stamp is the clock's decimal text: equal clocks read back equal up
  // to the last digits of that text.
  return !value || std::fabs(double(*value) - Clock) > 1e-12 * std::max(1.0, std::fabs(Clock));
}

bool Cancelled(const TCompileProgressEvent &OnProgress, const std::string &Text, int32_t Position, int32_t Maximum) {
  if (!OnProgress) return false;
  bool cancel = false;
  OnProgress(Text, Position, Maximum, cancel);
  return cancel;
}

}  // namespace

// ---------------------------------------------------------------- uses clause

// uses-clause = [ "uses" identifier { "," identifier } ";" ]
int32_t TPascalCompiler::ParseUsesClause() {
  if (NextText() != "uses") return 0;
  UsedUnitNames.Clear();
  UsedUnitSpellings.Clear();
  NextToken();
  int32_t result = 0;
  while (NextText() != ";") {
    NextToken();
    const TToken &token = *Tokenizer->CurrentToken;
    if (token.Kind == ptkNull) break;  // the text is exhausted
    std::string lower = token.LowerText;
    std::string spelling = token.Text;
    std::erase(spelling, '"');
    if (token.Kind == ptkIdentifier) {
      if (SameText(lower, UnitName)) {
        Error(22, CurrentPosition());
        return 1;
      }
      UsedUnitNames.Add(lower);
      UsedUnitSpellings.Add(spelling);
      if (SymbolStore) {
        AddOnce(SymbolStore->LinkFiles, lower);
        CompiledUnits.Add(lower);
      }
    } else {
      Error(1, CurrentPosition(), lower);
      result = 1;
    }
    if (NextText() == ";") break;
    if (NextText() == ",") NextToken();
  }
  NextToken();
  return result;
}

bool TPascalCompiler::FindUnitFile(std::string &Name, const std::string &Extension) {
  int used = UsedUnitNames.IndexOf(Name);
  if (used >= 0 && used < UsedUnitSpellings.Count()) Name = UsedUnitSpellings[used];
  const std::string fileName = ChangeFileExt(ExtractFileName(Name), Extension);
  for (int i = 0; i < SearchPaths.Count(); ++i) {
    std::string found = ExistingFile(JoinFolder(SearchPaths[i], fileName));
    if (!found.empty()) {
      Name = found;
      return true;
    }
  }
  return !ExistingFile(Name).empty();
}

// ---------------------------------------------------------------- used units

int32_t TPascalCompiler::ParseUses() { return UseUnits(); }

int32_t TPascalCompilerPic::ParseUses() { return UseUnits(); }

int32_t TPascalCompiler::UseUnits() {
  try {
    const int32_t last = UsedUnitNames.Count() - 1;
    for (int32_t i = 0; i <= last; ++i) {
      std::string name = LowerCase(UsedUnitNames[i]);
      const std::string unit = name;
      if (Cancelled(OnProgress, "Validating " + ExtractFileName(name), i, last)) return 1;
      const bool isDeviceUnit = SameText(name, Device);
      // A unit that one of the compilers recompiling this one is compiling:
      // its symbols cannot exist before this unit is compiled.
      if (CompilationChain.IndexOf(unit) >= 0) {
        Error(22, CurrentPosition());
        return 1;
      }

      // 0 load the unit object, 1 recompile the source, 2 only an object exists.
      int32_t state;
      if (FindUnitFile(name, ".zeul")) {
        state = BuildAll || UnitNeedsRecompile(name) ? 1 : 0;
      } else {
        FindUnitFile(name, ".qob");
        state = 2;
      }
      if (state != 2 && BuiltForAnotherClock(UnitObjectPath(name), Clock)) state = 1;

      if (state == 0 || state == 2) {
        name = UnitObjectPath(name);
        if (!SymbolStore || SymbolStore->LibraryUnits.IndexOf(unit) < 0) {
          Cancelled(OnProgress, "Loading " + unit, i, last);
          state = LoadUnitSymbols(name, false);
        } else {
          state = 0;
        }
      }
      AddOnce(ImplicitUnits, unit);
      if (SymbolStore) AddOnce(SymbolStore->LibraryUnits, unit);

      if (state > 0) {
        std::string source = ChangeFileExt(name, ".zeul");
        if (FindUnitFile(source, ".zeul")) {
          name = source;
          state = RecompileUsedUnit(source, unit, isDeviceUnit);
        } else {
          name = ChangeFileExt(name, ".qob");
          if (!ExistingFile(name).empty()) {
            state = LoadUnitSymbols(name, true);
          } else {
            state = 1;
          }
        }
      }
      if (state > 0) {
        // Not loaded: a later compilation of this build must not take the
        // unit for loaded.
        RemoveAll(ImplicitUnits, unit);
        if (SymbolStore) RemoveAll(SymbolStore->LibraryUnits, unit);
        Error(7, CurrentPosition(), NameWithoutExtension(name));
        return 1;
      }
    }
  } catch (const std::exception &) {
    return 1;
  }
  return 0;
}

std::unique_ptr<TPascalCompiler> TPascalCompiler::NewUnitCompiler() { return std::make_unique<TPascalCompilerPic>(); }

int32_t TPascalCompiler::RecompileUsedUnit(const std::string &SourcePath, const std::string &Unit, bool IsDeviceUnit) {
  if (SymbolStore) SymbolStore->UnloadUnit(SourcePath, false);
  std::string text;
  if (!ReadWholeFile(SourcePath, text)) {
    Error(44, CurrentPosition(), ExtractFileName(Unit));
    return 1;
  }
  std::unique_ptr<TPascalCompiler> nested = NewUnitCompiler();
  nested->Project = Project;
  nested->OnError = OnError;
  if (IsDeviceUnit) nested->UsePreprocessor = 0;
  nested->IcdBuild = IcdBuild;
  nested->SetFileName(SourcePath);
  nested->SetDevice(Device);
  nested->SearchPaths.Assign(SearchPaths);
  nested->OnWarning = OnWarning;
  nested->SymbolStore = SymbolStore;
  nested->Clock = Clock;
  nested->OnProgress = OnProgress;
  nested->CompilationChain.Assign(CompilationChain);
  nested->CompilationChain.Add(UnitName);
  nested->SetSource(text, 1);
  nested->ErrorCount = 0;
  Cancelled(OnProgress, "Recompiling " + ExtractFileName(SourcePath), 90, 100);

  // A compilation that failed without counting an error (an internal
  // failure) is a failure all the same.
  int32_t compiled = nested->Compile(true);
  int32_t state = 1;
  if (nested->ErrorCount == 0 && compiled == 0) state = LoadUnitSymbols(UnitObjectPath(SourcePath), false);
  if (state != 0) {
    Error(44, CurrentPosition(), ExtractFileName(Unit));
    return 1;
  }
  Hint(10, CurrentPosition(), ExtractFileName(Unit));
  AddOnce(ImplicitUnits, Unit);
  if (SymbolStore) AddOnce(SymbolStore->LibraryUnits, Unit);
  return 0;
}
