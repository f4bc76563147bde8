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

int32_t ReadLe32(const unsigned char *B) {
  return int32_t(uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 | uint32_t(B[3]) << 24);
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
  // The check record has no strings: its number, seven integers and seven
  // empty string lengths, then the end marker.
  constexpr size_t kTail = 4 + 7 * 4 + 7 * 4 + 4;
  if (!CacheFileTrusted(ObjectPath)) return std::nullopt;
  std::FILE *f = std::fopen(ObjectPath.c_str(), "rb");
  if (!f) return std::nullopt;
  unsigned char tail[kTail];
  bool read = false;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0 && (size = std::ftell(f)) >= long(3 + kTail) &&
      std::fseek(f, size - long(kTail), SEEK_SET) == 0)
    read = std::fread(tail, 1, kTail, f) == kTail;
  std::fclose(f);
  if (!read) return std::nullopt;
  const unsigned char *ints = tail + 4;
  if (ReadLe32(ints) != qrkFileCheck || ReadLe32(ints + 4) != kQobFormatVersion ||
      ReadLe32(ints + 8) != int32_t(size - long(kTail)) || ReadLe32(tail + kTail - 4) != -1)
    return std::nullopt;
  for (size_t i = 0; i < 7; ++i)
    if (ReadLe32(ints + 7 * 4 + 4 * i) != 0) return std::nullopt;
  return uint32_t(ReadLe32(ints + 12));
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
  std::error_code ec;
  std::string absolute = fs::absolute(Path, ec).lexically_normal().string();
  return LowerCase(ec ? Path : absolute);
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

std::string TUnitFreshness::FindObject(const std::string &Unit) const {
  return ResolveUnitFiles(FSearchPaths, Unit).Object;
}

bool TUnitFreshness::Judge(const std::string &SourcePath) {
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
    } else if (kind == urkIncludedFile) {
      includes.push_back(&r);
    } else if (kind == urkUses) {
      if (r.Ints[2] != kUsesStampMarker) return true;
      std::string usedObject;
      if (const std::string source = FindSource(r.Strs[0]); !source.empty()) {
        if (Stale(source)) return true;
        usedObject = ExistingFile(UnitObjectPath(source));
      } else {
        usedObject = FindObject(r.Strs[0]);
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
