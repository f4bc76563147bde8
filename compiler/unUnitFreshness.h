// Whether a unit object still describes its unit for the build at hand.
//
// A unit object is stale when anything it was built from changed: its
// source, a file its includes read, the device, device family, build type
// (release or in-circuit debug) or clock it was built for, or a unit it
// uses. A used unit counts as changed when it is stale itself (it is
// rebuilt before its user) or when its object is no longer the one the
// user was built against: every uses record holds the stamp of the used
// unit's object as the user saw it (ReadObjectStamp), so a unit that was
// rebuilt since, in this build or another, makes its users stale. Objects
// of the older layout, whose uses records hold no stamp and which record no
// included files, are stale.
//
// One TUnitFreshness serves one build: every unit is judged once, and a
// unit rebuilt during the build is fresh from then on. For Build All every
// unit is stale until it is rebuilt, whichever compiler of the build meets
// it first: a unit is compiled before any unit that uses it is loaded.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/TStringList.h"

class TQOBStructure;

// Ints[3] of the device record of an object that records its included
// files, the stamps of its used units and the names of its used units as
// its uses clause wrote them (Strs[1] of a uses record: on Linux "Geom"
// and "geom" are two files).
inline constexpr int32_t kUnitObjectLayout = 3;

// Ints[2] of a uses record that carries the used unit's object stamp in
// Ints[1].
inline constexpr int32_t kUsesStampMarker = 0x51534D;

// The stamp of a unit object: the checksum of its bytes that its check
// record holds (read from the file's last bytes, without reading the rest);
// nullopt when the file is missing or does not end in a check record.
std::optional<uint32_t> ReadObjectStamp(const std::string &ObjectPath);

// Fills a uses record's stamp fields.
void StampUsesRecord(TQOBStructure &Uses, uint32_t Stamp);

class TUnitFreshness {
public:
  TUnitFreshness(std::string Device, double Clock, bool IcdBuild, const TStringList &SearchPaths,
                 bool RebuildAll = false);

  // True when the unit object of the source at SourcePath must be rebuilt.
  bool Stale(const std::string &SourcePath);
  // The unit was compiled in this build: fresh from now on.
  void Rebuilt(const std::string &SourcePath);

  const std::string &Device() const { return FDevice; }
  double Clock() const { return FClock; }
  bool IcdBuild() const { return FIcdBuild; }
  bool RebuildAll() const { return FRebuildAll; }

private:
  bool Judge(const std::string &SourcePath);
  // The source of a used unit (".zeul") on the search path, else "".
  std::string FindSource(const std::string &Unit) const;
  static std::string Key(const std::string &Path);

  std::string FDevice;
  double FClock;
  bool FIcdBuild;
  bool FRebuildAll;
  TStringList FSearchPaths;
  std::unordered_map<std::string, bool> FJudged;
  std::set<std::string> FJudging;
  std::set<std::string> FRebuilt;
};

// True when a unit object was built for another build than Device, Clock
// and IcdBuild: it is incomplete (its last record is not the closing clock
// stamp: its compilation failed), its clock stamp names another clock, or
// its device record names another device, family or build type (an object
// without a device record is of an older layout).
class TQOBFile;
bool ObjectBuiltForAnotherBuild(const TQOBFile &Object, const std::string &Device, double Clock, bool IcdBuild);
