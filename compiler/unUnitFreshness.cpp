#include "unUnitFreshness.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "compiler/PppParser.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unQobFile.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

std::string ExistingFile(const std::string &Path) {
  std::string resolved = ResolveCaseInsensitive(Path);
  std::error_code ec;
  if (resolved.empty() || !fs::is_regular_file(resolved, ec)) return {};
  return resolved;
}

std::string JoinFolder(const std::string &Folder, const std::string &FileName) {
  if (Folder.empty()) return FileName;
  if (Folder.back() == '/') return Folder + FileName;
  return Folder + "/" + FileName;
}

// True when the clock stamp's text names another clock than Clock.
bool AnotherClock(const std::string &Stamp, double Clock) {
  if (Stamp == kClockIndependent) return false;
  auto value = TryTextToFloat(Stamp);
  // The stamp is the clock's decimal text: equal clocks read back equal up
  // to the last digits of that text.
  return !value || std::fabs(double(*value) - Clock) > 1e-12 * std::max(1.0, std::fabs(Clock));
}

}  // namespace

std::optional<uint32_t> ReadObjectStamp(const std::string &ObjectPath) {
  if (!CacheFileTrusted(ObjectPath)) return std::nullopt;
  return ReadCheckTail(ObjectPath);
}

void StampUsesRecord(TQOBStructure &Uses, uint32_t Stamp) {
  Uses.Ints[1] = int32_t(Stamp);
  Uses.Ints[2] = kUsesStampMarker;
}

bool ObjectBuiltForAnotherBuild(const TQOBFile &Object, const std::string &Device, double Clock, bool IcdBuild) {
  if (Object.Count() == 0) return true;
  const TQOBStructure *last = Object[Object.Count() - 1];
  if (last->Kind() != urkClockStamp || AnotherClock(last->Strs[1], Clock)) return true;
  for (int i = 0; i < Object.Count(); ++i)
    if (Object.Kind(i) == urkDevice) {
      const TQOBStructure &r = *Object[i];
      return !SameText(r.Strs[0], Device) || r.Ints[1] != DeviceFamilyCode(Device) || r.Ints[2] != (IcdBuild ? 1 : 0);
    }
  return true;
}

// ---------------------------------------------------------------- TUnitFreshness

TUnitFreshness::TUnitFreshness(std::string Device, double Clock, bool IcdBuild, const TStringList &SearchPaths,
                               bool RebuildAll)
    : FDevice(std::move(Device)), FClock(Clock), FIcdBuild(IcdBuild), FRebuildAll(RebuildAll) {
  FSearchPaths.Assign(SearchPaths);
}

std::string TUnitFreshness::Key(const std::string &Path) {
  // Letter case counts: "Geom.zeul" beside "geom.zeul" is another unit.
  std::error_code ec;
  std::string absolute = fs::absolute(Path, ec).lexically_normal().string();
  return ec ? Path : absolute;
}

bool TUnitFreshness::Stale(const std::string &SourcePath) {
  const std::string key = Key(SourcePath);
  if (FRebuildAll) return FRebuilt.count(key) == 0;
  if (auto it = FJudged.find(key); it != FJudged.end()) return it->second;
  // A unit reached again through a cycle of uses records is being judged:
  // the cycle itself says nothing about it.
  if (!FJudging.insert(key).second) return false;
  bool stale = true;
  try {
    stale = Judge(SourcePath);
  } catch (const std::exception &) {
  }
  FJudging.erase(key);
  FJudged[key] = stale;
  return stale;
}

void TUnitFreshness::Rebuilt(const std::string &SourcePath) {
  const std::string key = Key(SourcePath);
  FJudged[key] = false;
  FRebuilt.insert(key);
}

std::string TUnitFreshness::FindSource(const std::string &Unit) const {
  const std::string fileName = ChangeFileExt(ExtractFileName(Unit), ".zeul");
  for (int i = 0; i < FSearchPaths.Count(); ++i)
    if (std::string found = ExistingFile(JoinFolder(FSearchPaths[i], fileName)); !found.empty()) return found;
  return {};
}

bool TUnitFreshness::Judge(const std::string &SourcePath) {
  // A unit of two files in other letter case is no unit a build may take
  // an object for: it is compiled, which refuses it.
  if (!UnitFileTwins(SourcePath).empty()) return true;
  const std::string objectPath = ExistingFile(UnitObjectPath(SourcePath));
  if (objectPath.empty()) return true;
  TQOBFile object;
  if (object.LoadFromFile(objectPath) != 0 || object.Count() == 0) return true;
  if (ObjectBuiltForAnotherBuild(object, FDevice, FClock, FIcdBuild)) return true;
  // An object without a source date (one shipped without its source, say)
  // is not judged by its source.
  const TQOBStructure &first = *object[0];
  if (first.Kind() == urkSourceDate && uint32_t(first.Ints[1]) > 9) {
    const std::string source = ExistingFile(SourcePath);
    if (!source.empty() && SourceDiffers(first, source)) return true;
  }
  bool layout = false;
  // The included-file records, last read first.
  std::vector<const TQOBStructure *> includes;
  for (int i = 0; i < object.Count(); ++i) {
    const int32_t kind = object.Kind(i);
    if (kind == urkRoutineStart) break;  // the header ends where the code begins
    const TQOBStructure &r = *object[i];
    if (kind == urkDevice) {
      layout = r.Ints[3] == kUnitObjectLayout;
    } else if (kind == urkSourceFile) {
      // An object found in another letter case is another source's
      // ("geom.qob" of geom.zeul for Geom.zeul).
      if (!r.Strs[0].empty() && r.Strs[0] != ExtractFileName(SourcePath)) return true;
    } else if (kind == urkIncludedFile) {
      includes.push_back(&r);
    } else if (kind == urkUses) {
      if (r.Ints[2] != kUsesStampMarker) return true;
      // Looked for by the name as the uses clause wrote it, as the compile
      // looks for it.
      const std::string &name = r.Strs[1].empty() ? r.Strs[0].str() : r.Strs[1].str();
      std::string usedObject;
      if (const std::string source = FindSource(name); !source.empty()) {
        if (Stale(source)) return true;
        usedObject = ExistingFile(UnitObjectPath(source));
      } else {
        const TUnitFiles files = ResolveUnitFiles(FSearchPaths, name);
        if (!files.Twins.empty()) return true;
        usedObject = files.Object;
      }
      const std::optional<uint32_t> stamp = usedObject.empty() ? std::nullopt : ReadObjectStamp(usedObject);
      if (!stamp || int32_t(*stamp) != r.Ints[1]) return true;
    }
  }
  // Each include is looked up again from the text that holds it (the
  // unit's source, or an included file as found now), then along the
  // search path: the file it finds now must be the one the object was built
  // from, unchanged. A nearer file, another order of the search path, a
  // folder gone from it or a copy of the project finds another, or none.
  std::vector<std::string> found;
  for (auto it = includes.rbegin(); it != includes.rend(); ++it) {
    const TQOBStructure &r = **it;
    const int32_t includer = r.Ints[5];
    if (r.Strs[1].empty() || includer < -1 || includer >= int32_t(found.size())) return true;
    const std::string file = FindIncludeFile(r.Strs[1], includer < 0 ? SourcePath : found[size_t(includer)], &FSearchPaths);
    if (file.empty() || CanonicalFileKey(file) != CanonicalFileKey(r.Strs[0]) || SourceDiffers(r, file)) return true;
    found.push_back(file);
  }
  return !layout;
}
