// The uses clause and the used units: each used unit is loaded from its unit
// object into the symbol store, or first recompiled by a nested compiler when
// the object is missing or stale (changed source, another clock or device,
// Build All, an incomplete object left by a failed compilation, a damaged
// object or one of an older layout).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaConstants.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unPascalParser.h"
#include "compiler/unQobFile.h"
#include "compiler/unUnitFreshness.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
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
  if (Folder.back() == '/') return Folder + FileName;
  return Folder + "/" + FileName;
}

void AddOnce(TStringList &List, const std::string &S) {
  if (List.IndexOf(S) < 0) List.Add(S);
}

void RemoveAll(TStringList &List, const std::string &S) {
  for (int i = List.IndexOf(S); i >= 0; i = List.IndexOf(S)) List.Delete(i);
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
  // A unit's object is the one built from its source on the path, wherever
  // it lies (beside the source or in the object cache).
  if (SameText(Extension, ".qob")) {
    if (std::string object = ResolveUnitFiles(SearchPaths, fileName).Object; !object.empty()) {
      Name = object;
      return true;
    }
  } else {
    for (int i = 0; i < SearchPaths.Count(); ++i)
      if (std::string found = ExistingFile(JoinFolder(SearchPaths[i], fileName)); !found.empty()) {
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
  // Units come and go here: what the store held before no longer answers.
  ForgetStoreVariables();
  struct TForget {
    TPascalCompiler &C;
    ~TForget() { C.ForgetStoreVariables(); }
  } forget{*this};
  try {
    const int32_t last = UsedUnitNames.Count() - 1;
    for (int32_t i = 0; i <= last; ++i) {
      std::string name = LowerCase(UsedUnitNames[i]);
      const std::string unit = name;
      if (Cancelled(OnProgress, "Validating " + ExtractFileName(name), i, last)) {
        FCancelRequested = true;
        return 1;
      }
      // A unit that one of the compilers recompiling this one is compiling:
      // its symbols cannot exist before this unit is compiled. The message
      // names the units of the cycle in the order they use each other.
      if (const int first = CompilationChain.IndexOf(unit); first >= 0) {
        std::string cycle;
        for (int k = first; k < CompilationChain.Count(); ++k) cycle += CompilationChain[k] + " -> ";
        Error(56, CurrentPosition(), cycle + UnitName + " -> " + unit);
        return 1;
      }

      const std::string spelling = i < UsedUnitSpellings.Count() ? UsedUnitSpellings[i] : unit;
      // Two files of the unit's name in other letter case: neither is taken
      // for the other, and what an earlier compilation of the build loaded
      // from one of them no longer counts.
      const auto refuseTwins = [&](const std::vector<std::string> &Twins) {
        RemoveAll(ImplicitUnits, unit);
        if (SymbolStore) SymbolStore->ForgetUnit(unit);
        ++ErrorCount;
        if (OnError) OnError(MakeMessage(0, CurrentPosition(), UnitTwinsText(spelling, Twins), mkError));
        return 1;
      };

      // 0 load the unit object, 1 recompile the source, 2 only an object exists.
      int32_t state;
      // Without a source: the object found on the path, and one skipped
      // there because the source it was built from is gone.
      TUnitFiles objectOnly;
      if (FindUnitFile(name, ".zeul")) {
        if (const std::vector<std::string> twins = UnitFileTwins(name); !twins.empty()) return refuseTwins(twins);
        state = BuildFreshness().Stale(name) ? 1 : 0;
        if (state == 0) name = UnitObjectPath(name);
      } else {
        objectOnly = ResolveUnitFiles(SearchPaths, spelling);
        if (!objectOnly.Twins.empty()) return refuseTwins(objectOnly.Twins);
        if (!objectOnly.Object.empty()) name = objectOnly.Object;
        state = 2;
      }

      if (state == 0 || state == 2) {
        if (!SymbolStore || SymbolStore->LibraryUnits.IndexOf(unit) < 0) {
          Cancelled(OnProgress, "Loading " + unit, i, last);
          state = LoadUnitSymbols(name, false);
        } else {
          state = 0;
        }
      }
      AddOnce(ImplicitUnits, unit);
      if (SymbolStore) AddOnce(SymbolStore->LibraryUnits, unit);

      // A unit whose recompilation failed has said so (with the messages of
      // its own compilation): the file exists, and no "not found" follows.
      bool reported = false;
      if (state > 0) {
        std::string source = ChangeFileExt(PathBesideSource(name), ".zeul");
        if (objectOnly.Object.empty() && FindUnitFile(source, ".zeul")) {
          name = source;
          state = RecompileUsedUnit(source, unit);
          reported = true;
        } else if (!objectOnly.Object.empty()) {
          UnreadableUnitObject.clear();
          const int32_t errors = ErrorCount;
          state = LoadUnitSymbols(objectOnly.Object, true);
          // A load that said why it failed (a unit it uses is two files)
          // needs no "not found" after it.
          reported = ErrorCount != errors;
        } else {
          state = 1;
        }
      }
      if (state > 0) {
        // Not loaded: a later compilation of this build must not take the
        // unit for loaded, nor find what a part of it left in the store.
        RemoveAll(ImplicitUnits, unit);
        if (SymbolStore) SymbolStore->ForgetUnit(unit);
        // A source that is there but no file (a FIFO, a folder, a loop of
        // links) is said as what it is, as the build says it of a main unit.
        std::string why, there;
        if (!reported) there = FindNonRegularFile(SearchPaths.ToVector(), spelling + ".zeul", why);
        if (!objectOnly.GoneObject.empty() && OnWarning)
          OnWarning(MakeMessage(0, CurrentPosition(),
                                "The unit object " + objectOnly.GoneObject + " is left from a source that is no longer "
                                "in its folder: it is not used",
                                mkWarning));
        // An object without its source that cannot be read whole cannot be
        // compiled again: it is named, with what is wrong with it.
        if (there.empty() && !reported && !objectOnly.Object.empty() && !UnreadableUnitObject.empty()) {
          there = UnreadableUnitObject;
          why.clear();
        }
        if (!there.empty()) {
          ++ErrorCount;
          if (OnError)
            OnError(MakeMessage(0, CurrentPosition(),
                                "Could not read file: " + there + (why.empty() ? "" : " (" + why + ")"), mkError));
        } else if (!reported) {
          Error(7, CurrentPosition(), NameWithoutExtension(name));
        }
        return 1;
      }
      // The object this unit is compiled against, as its uses record keeps it.
      const std::string object = ExistingFile(HasFileExt(name, ".qob") ? name : UnitObjectPath(name));
      if (std::optional<uint32_t> stamp = object.empty() ? std::nullopt : ReadObjectStamp(object))
        UsedUnitStamps[unit] = *stamp;
    }
  } catch (const std::exception &) {
    return 1;
  }
  return 0;
}

TUnitFreshness &TPascalCompiler::BuildFreshness() {
  if (!Freshness || !SameText(Freshness->Device(), Device) || Freshness->Clock() != Clock ||
      Freshness->IcdBuild() != (IcdBuild != 0) || (BuildAll && !Freshness->RebuildAll()))
    Freshness = std::make_shared<TUnitFreshness>(Device, Clock, IcdBuild != 0, SearchPaths, BuildAll != 0);
  return *Freshness;
}

std::unique_ptr<TPascalCompiler> TPascalCompiler::NewUnitCompiler() { return std::make_unique<TPascalCompilerPic>(); }

int32_t TPascalCompiler::RecompileUsedUnit(const std::string &SourcePath, const std::string &Unit) {
  // Only the unit's own symbols go: the units it uses were brought up to
  // date before it, and units already loaded may point into their symbols.
  if (SymbolStore) SymbolStore->ForgetUnit(Unit);
  std::string text;
  if (!ReadWholeFile(SourcePath, text)) {
    Error(44, CurrentPosition(), ExtractFileName(Unit));
    return 1;
  }
  std::unique_ptr<TPascalCompiler> nested = NewUnitCompiler();
  nested->Project = Project;
  nested->StreamRoutines = StreamRoutines;
  nested->OnError = OnError;
  nested->IcdBuild = IcdBuild;
  nested->SetFileName(SourcePath);
  nested->SetDevice(Device);
  nested->SearchPaths.Assign(SearchPaths);
  nested->OnWarning = OnWarning;
  nested->SymbolStore = SymbolStore;
  nested->Clock = Clock;
  nested->OnProgress = OnProgress;
  nested->Freshness = Freshness;
  nested->CompilationChain.Assign(CompilationChain);
  nested->CompilationChain.Add(UnitName);
  nested->SetSource(text, 1);
  nested->ErrorCount = 0;
  Cancelled(OnProgress, "Recompiling " + ExtractFileName(SourcePath), 90, 100);

  // A compilation that failed without counting an error (an internal
  // failure) is a failure all the same.
  int32_t compiled = nested->Compile(true);
  // A cancel ends the compile of the unit that uses it too, unsaid.
  if (nested->CancelRequested()) {
    FCancelRequested = true;
    throw TCompileCancelled();
  }
  int32_t state = 1;
  if (nested->ErrorCount == 0 && compiled == 0) {
    BuildFreshness().Rebuilt(SourcePath);
    const std::string object = UnitObjectPath(SourcePath);
    state = LoadUnitSymbols(object, false);
    // The object written a moment ago is gone (the cache was emptied while
    // the build ran): said with its path, rather than by error 44 alone.
    std::error_code ec;
    if (state != 0 && !std::filesystem::exists(object, ec)) {
      ++ErrorCount;
      if (OnError)
        OnError(MakeMessage(0, CurrentPosition(), "Could not read file: " + object + " (" + std::strerror(ENOENT) + ")",
                            mkError));
    }
  }
  if (state != 0) {
    Error(44, CurrentPosition(), ExtractFileName(Unit));
    return 1;
  }
  // Said of the file compiled, by its name on the disk, rather than of the
  // uses clause that led to it (for a library unit, that of the device's
  // definition unit).
  ++HintCount;
  if (OnWarning) {
    std::unique_ptr<TErrorStructure> hint =
        MakeMessage(10, 0, CompilerHintText(10, NameWithoutExtension(SourcePath)), mkHint);
    hint->FileName = ExtractFileName(SourcePath);
    OnWarning(std::move(hint));
  }
  AddOnce(ImplicitUnits, Unit);
  if (SymbolStore) AddOnce(SymbolStore->LibraryUnits, Unit);
  return 0;
}
