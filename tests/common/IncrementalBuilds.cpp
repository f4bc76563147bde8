#include "IncrementalBuilds.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;

namespace {

struct TUnitSpec {
  std::vector<int> Uses;  // units of lower index, in the order the clause names them
  int Constant = 1;
  bool HasInclude = false;
  int IncludeValue = 1;
  bool ThirdField = false;     // the record has a word field c in front
  bool SwappedFields = false;  // b is declared before a
  bool SecondParameter = false;
  bool Broken = false;         // names an identifier nobody declares
  bool Waits = false;          // holds a delay: its code depends on the clock
  // The unit (with its included file) lies in the library folder on the
  // project's search path rather than in the project's folder.
  bool InLibrary = false;
  // The included file beside the unit; without it the include finds one
  // of the copies below, or none.
  bool IncludeBeside = true;
  // Further copies of the included file, by folder (TFolder), with their
  // value: the lookup (the unit's folder, then the search path) finds one
  // of them or the one beside the unit.
  std::map<int, int> IncludeCopies;
};

// The folders of a project's files: its own, its library folder and a
// second library folder, both on its search path.
enum TFolder { fProject = 0, fLibrary = 1, fSecondLibrary = 2 };
const char *const FolderPrefix[] = {"", "lib:", "lib2:"};

struct TProjectSpec {
  std::vector<TUnitSpec> Units;
  std::vector<int> MainUses;
  // A unit the main program calls although its uses clause no longer names
  // it (-1: none): the build must fail as a clean one does.
  int Forgotten = -1;
  std::string Device = "P16F877A";
  double Clock = 8;
  bool Icd = false;
  // The library folders on the project's search path, in its order.
  std::vector<int> SearchPath = {fLibrary, fSecondLibrary};
};

std::string U(int i) { return "u" + std::to_string(i); }

// The arguments of a call of unit i's function.
std::string Call(const TProjectSpec &P, int i, const std::string &Argument) {
  return "F" + std::to_string(i) + "(" + Argument + (P.Units[size_t(i)].SecondParameter ? ", 3" : "") + ")";
}

std::string UnitText(const TProjectSpec &P, int i) {
  const TUnitSpec &u = P.Units[size_t(i)];
  const std::string n = std::to_string(i);
  std::ostringstream s;
  s << "unit " << U(i) << ";\n";
  if (!u.Uses.empty()) {
    s << "uses ";
    for (size_t k = 0; k < u.Uses.size(); ++k) s << (k ? ", " : "") << U(u.Uses[k]);
    s << ";\n";
  }
  if (u.HasInclude) s << "{$I inc" << n << ".inc}\n";
  s << "const\n  C" << n << " = " << u.Constant << ";\n";
  s << "type\n  T" << n << " = record\n";
  if (u.ThirdField) s << "    c: word;\n";
  s << (u.SwappedFields ? "    b: byte;\n    a: byte;\n" : "    a: byte;\n    b: byte;\n");
  s << "  end;\n";
  s << "var\n  v" << n << ": T" << n << ";\n";
  if (u.Waits) s << "procedure W" << n << ";\nbegin\n  delay_ms(3);\nend;\n";
  s << "function F" << n << "(x: byte" << (u.SecondParameter ? "; y: byte" : "") << "): byte;\nbegin\n";
  s << "  result := x + C" << n;
  if (u.HasInclude) s << " + K" << n;
  if (u.SecondParameter) s << " + y";
  if (u.Broken) s << " + Undeclared" << n;
  for (int used : u.Uses) s << " + " << Call(P, used, "x") << " + C" << used;
  s << ";\nend;\n";
  if (!u.Uses.empty()) {
    // Writes the fields of a record of the first unit it uses: their
    // offsets come from that unit.
    const int j = u.Uses.front();
    s << "procedure P" << n << "(var r: T" << j << ");\nbegin\n";
    s << "  r.b := C" << n << ";\n  r.a := r.b + C" << j << ";\n";
    if (P.Units[size_t(j)].ThirdField) s << "  r.c := 700;\n";
    s << "  v" << j << ".a := r.a;\nend;\n";
  }
  s << "end.\n";
  return s.str();
}

std::string MainText(const TProjectSpec &P) {
  std::ostringstream s;
  s << "program main;\n";
  if (!P.MainUses.empty()) {
    s << "uses ";
    for (size_t k = 0; k < P.MainUses.size(); ++k) s << (k ? ", " : "") << U(P.MainUses[k]);
    s << ";\n";
  }
  s << "var\n  mv, nv: byte;\n  wv: word;\nbegin\n  mv := 1;\n  nv := 0;\n";
  for (int i : P.MainUses) {
    const std::string k = std::to_string(i);
    const TUnitSpec &u = P.Units[size_t(i)];
    s << "  nv := nv + " << Call(P, i, "mv") << ";\n";
    s << "  v" << k << ".a := nv;\n  v" << k << ".b := C" << k << ";\n";
    if (u.ThirdField) s << "  wv := v" << k << ".c;\n";
    if (!u.Uses.empty()) s << "  P" << k << "(v" << u.Uses.front() << ");\n";
    if (u.Waits) s << "  W" << k << ";\n";
    s << "  if nv > C" << k << " then mv := mv + 1;\n";
  }
  if (P.Forgotten >= 0) s << "  nv := " << Call(P, P.Forgotten, "nv") << ";\n";
  s << "end.\n";
  return s.str();
}

// The library folders of a project's folder: beside it, on its search path.
std::string LibraryOf(const std::string &Folder) { return Folder + "-lib/"; }
std::string SecondLibraryOf(const std::string &Folder) { return Folder + "-lib2/"; }
std::string FolderOf(const std::string &Folder, int Which) {
  return Which == fLibrary ? LibraryOf(Folder) : Which == fSecondLibrary ? SecondLibraryOf(Folder) : Folder + "/";
}

std::string ProjectFileText(const TProjectSpec &P, const std::string &Folder) {
  std::ostringstream clock;
  clock << P.Clock;
  std::string search = "[SearchPath]\r\nCount=" + std::to_string(P.SearchPath.size()) + "\r\n";
  for (size_t i = 0; i < P.SearchPath.size(); ++i)
    search += "Value" + std::to_string(i) + "=" + FolderOf(Folder, P.SearchPath[i]) + "\r\n";
  return "[DeviceName]\r\nValue=" + P.Device + "\r\n\r\n[DeviceClock]\r\nValue=" + clock.str() +
         "\r\n\r\n[MainUnit]\r\nValue=main.zeul\r\n\r\n[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=" +
         (P.Icd ? "1" : "0") +
         "\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\nCount=1\r\nValue0=main.zeul\r\n\r\n[OtherFiles]\r\nCount=0\r\n\r\n" +
         search + "\r\n[EEPROMinfo]\r\nisused=0\r\n";
}

std::string IncludeText(int i, int Value) {
  return "{ shared }\nconst\n  K" + std::to_string(i) + " = " + std::to_string(Value) + ";\n";
}

// The project's sources: file name (a file of a library folder with the
// prefix "lib:" or "lib2:") and text, for the project in Folder.
std::vector<std::pair<std::string, std::string>> Sources(const TProjectSpec &P, const std::string &Folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < P.Units.size(); ++i) {
    const TUnitSpec &u = P.Units[i];
    const int own = u.InLibrary ? fLibrary : fProject;
    const std::string include = "inc" + std::to_string(i) + ".inc";
    files.emplace_back(FolderPrefix[own] + U(int(i)) + ".zeul", UnitText(P, int(i)));
    if (u.HasInclude && u.IncludeBeside) files.emplace_back(FolderPrefix[own] + include, IncludeText(int(i), u.IncludeValue));
    if (u.HasInclude)
      for (const auto &[where, value] : u.IncludeCopies)
        if (where != own || !u.IncludeBeside) files.emplace_back(FolderPrefix[where] + include, IncludeText(int(i), value));
  }
  files.emplace_back("main.zeul", MainText(P));
  files.emplace_back("main.zuv", ProjectFileText(P, Folder));
  return files;
}

// Where a file of Sources lies.
std::string SourcePath(const std::string &Folder, const std::string &Name) {
  if (Name.rfind("lib2:", 0) == 0) return SecondLibraryOf(Folder) + Name.substr(5);
  if (Name.rfind("lib:", 0) == 0) return LibraryOf(Folder) + Name.substr(4);
  return Folder + "/" + Name;
}
std::string BareName(const std::string &Name) {
  const size_t colon = Name.find(':');
  return colon == std::string::npos ? Name : Name.substr(colon + 1);
}

// Writes the files whose text changed (an unchanged file keeps its date, as
// an editor that saves only modified pages leaves it). A unit or included
// file that moved between the project's folder and its library folder is
// moved as a file manager moves it (its date kept); one that is no longer
// in the project goes.
void WriteSources(const std::string &Folder, const std::vector<std::pair<std::string, std::string>> &Files) {
  fs::create_directories(Folder);
  fs::create_directories(LibraryOf(Folder));
  fs::create_directories(SecondLibraryOf(Folder));
  std::set<std::string> wanted;
  for (const auto &[name, text] : Files) wanted.insert(SourcePath(Folder, name));
  for (const auto &[name, text] : Files) {
    const std::string path = SourcePath(Folder, name);
    const std::string bare = BareName(name);
    if (name.rfind("lib2:", 0) == 0) continue;  // only units move, with the files beside them
    const std::string other = name.rfind("lib:", 0) == 0 ? Folder + "/" + bare : LibraryOf(Folder) + bare;
    std::error_code ec;
    if (!fs::exists(path, ec) && fs::exists(other, ec) && !wanted.count(other)) fs::rename(other, path, ec);
  }
  for (const std::string &folder : {Folder + "/", LibraryOf(Folder), SecondLibraryOf(Folder)})
    for (const auto &e : fs::directory_iterator(folder)) {
      const std::string ext = e.path().extension().string();
      if ((ext == ".zeul" || ext == ".inc") && !wanted.count(e.path().string())) fs::remove(e.path());
    }
  for (const auto &[name, text] : Files) {
    const std::string path = SourcePath(Folder, name);
    std::error_code ec;
    if (fs::exists(path, ec) && ReadFileBytes(path) == text) continue;
    const bool existed = fs::exists(path, ec);
    const auto before = existed ? fs::last_write_time(path, ec) : fs::file_time_type();
    {
      std::FILE *f = std::fopen(path.c_str(), "wb");
      if (!f) continue;
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    // An edit within the same second as the last one keeps the file's date
    // on some file systems; half of the edits are dated so.
    if (existed && (text.size() % 2) == 0) fs::last_write_time(path, before, ec);
  }
}

class TTester {
public:
  explicit TTester(uint32_t Seed) : FRandom(Seed), FExtraRandom(Seed ^ 0x5EA4C9u), FDamageRandom(Seed ^ 0xDA3A6Eu) {}

  TIncrementalRun Run(int Steps) {
    TIncrementalRun run;
    RegisterCodeGenerators();
    FData = FDir.Path() + "/data";
    CopyDataSources(KOLVA_DATA_DIR, FData, {"P16F877A", "P16F628A", "P18F452", "P18F4520"});
    MakeProject();
    FIde = FDir.Path() + "/ide";
    FCli = FDir.Path() + "/cli";
    FIdeProject = std::make_unique<TProjectInfo>();
    for (int step = 0; step < Steps; ++step) {
      TIncrementalStep s;
      s.What = step == 0 ? "first build" : Edit();
      if (std::getenv("KOLVA_INCREMENTAL_DEBUG")) {
        std::fprintf(stderr, "step %d: %s\n", step, s.What.c_str());
        for (const auto &[name, text] : Sources(FSpec, FDir.Path() + "/clean" + std::to_string(FClean)))
          std::fprintf(stderr, "=== %s\n%s", name.c_str(), text.c_str());
      }
      s.Mismatch = BuildAll(s.CleanOk);
      if (s.CleanOk) ++run.CleanSuccesses;
      run.Steps.push_back(s);
      if (!s.Mismatch.empty()) {
        std::ostringstream report;
        report << "step " << step << " (" << s.What << "): " << s.Mismatch << "\n--- sources\n";
        for (const auto &[name, text] : Sources(FSpec, FDir.Path() + "/clean" + std::to_string(FClean))) report << "=== " << name << "\n" << text;
        run.Failure = report.str();
        break;
      }
    }
    return run;
  }

private:
  int Pick(int N) { return int(std::uniform_int_distribution<int>(0, std::max(0, N - 1))(FRandom)); }
  bool Chance(int Percent) { return Pick(100) < Percent; }

  void MakeProject() {
    const int n = 3 + Pick(4);
    FSpec.Units.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      TUnitSpec &u = FSpec.Units[size_t(i)];
      u.Constant = 1 + Pick(40);
      u.HasInclude = Chance(35);
      u.IncludeValue = 1 + Pick(20);
      u.ThirdField = Chance(25);
      u.SwappedFields = Chance(25);
      u.SecondParameter = Chance(25);
      u.Waits = i == 0 || Chance(15);
      // A chain through the previous unit, and diamonds through others.
      if (i > 0) u.Uses.push_back(i - 1);
      for (int j = 0; j < i - 1; ++j)
        if (Chance(30)) u.Uses.push_back(j);
      std::shuffle(u.Uses.begin(), u.Uses.end(), FRandom);
    }
    for (int i = 0; i < n; ++i)
      if (i == n - 1 || Chance(50)) FSpec.MainUses.push_back(i);
    std::shuffle(FSpec.MainUses.begin(), FSpec.MainUses.end(), FRandom);
    FSpec.Device = Chance(50) ? "P16F877A" : "P18F452";
    FSpec.Clock = Chance(50) ? 8 : 20;
    // The window's project searches its library folder before or after its
    // own folder.
    FLibraryFirst = Chance(50);
  }

  // The objects of the project folders the steps touch.
  std::vector<std::string> Folders() const { return {FIde, FCli}; }

  std::string Edit() {
    std::string what;
    const int edits = 1 + Pick(2);
    for (int e = 0; e < edits; ++e) {
      if (!what.empty()) what += "; ";
      what += EditOnce();
    }
    if (ExtraChance(40)) what += "; " + ExtraEdit();
    if (DamagePick(100) < 25) what += "; " + DamageObjects();
    FBuildAll = Chance(10);
    if (FBuildAll) what += "; Build All";
    FTogether = Chance(35);
    if (FTogether) what += "; builds started together";
    return what;
  }

  // The edits of included files in several folders, of the search path's
  // order and of copied projects. They draw from a stream of their own, so
  // that the other edits of a seed stay what they were.
  int ExtraPick(int N) { return int(std::uniform_int_distribution<int>(0, std::max(0, N - 1))(FExtraRandom)); }
  bool ExtraChance(int Percent) { return ExtraPick(100) < Percent; }
  std::string ExtraEdit() {
    const int i = ExtraPick(int(FSpec.Units.size()));
    TUnitSpec &u = FSpec.Units[size_t(i)];
    const std::string unit = U(i);
    switch (ExtraPick(6)) {
      case 0:
      case 1: {
        // Another copy of a unit's included file, in one of the three
        // folders, or a copy gone; the lookup (the unit's folder, then the
        // search path) may find another file now, or none.
        if (!u.HasInclude) {
          u.HasInclude = true;
          return "include file added to " + unit;
        }
        static const char *const names[] = {"the project's folder", "the library folder", "the second library folder"};
        const int where = ExtraPick(3);
        if (u.IncludeCopies.count(where) && ExtraChance(50)) {
          u.IncludeCopies.erase(where);
          return "the copy of inc" + std::to_string(i) + ".inc in " + names[where] + " removed";
        }
        u.IncludeCopies[where] = 1 + ExtraPick(60);
        return "a copy of inc" + std::to_string(i) + ".inc put in " + names[where];
      }
      case 2:
        if (!u.HasInclude) return "nothing";
        u.IncludeBeside = !u.IncludeBeside;
        return "inc" + std::to_string(i) + ".inc beside " + unit + (u.IncludeBeside ? " put back" : " removed");
      case 3:
        std::reverse(FSpec.SearchPath.begin(), FSpec.SearchPath.end());
        return "the search path's library folders swapped";
      case 4: {
        // The second library folder leaves the search path, or comes back
        // at either end.
        auto at = std::find(FSpec.SearchPath.begin(), FSpec.SearchPath.end(), int(fSecondLibrary));
        if (at != FSpec.SearchPath.end()) {
          FSpec.SearchPath.erase(at);
          return "the second library folder dropped from the search path";
        }
        FSpec.SearchPath.insert(ExtraChance(50) ? FSpec.SearchPath.begin() : FSpec.SearchPath.end(), fSecondLibrary);
        return "the second library folder put back on the search path";
      }
      default: {
        // Both projects are copied with their folders as "cp -a" copies
        // them (objects, dates and all); the copies are built from now on,
        // the window's as a project opened in the same window.
        ++FCopies;
        for (std::string *folder : {&FIde, &FCli}) {
          const std::string copy = FDir.Path() + "/" + fs::path(*folder).filename().string() + "-copy" +
                                   std::to_string(FCopies);
          for (const auto &[from, to] : {std::pair{*folder, copy}, {LibraryOf(*folder), LibraryOf(copy)},
                                         {SecondLibraryOf(*folder), SecondLibraryOf(copy)}}) {
            std::string out;
            const std::string source = from.back() == '/' ? from.substr(0, from.size() - 1) : from;
            const std::string target = to.back() == '/' ? to.substr(0, to.size() - 1) : to;
            RunProgram({"cp", "-a", source, target}, &out);
          }
          *folder = copy;
        }
        FIdeProject = std::make_unique<TProjectInfo>();
        return "both projects copied (cp -a) and the copies built from now on";
      }
    }
  }

  // Objects damaged as a full disk, a crash or a copy cut short leaves
  // them: cut short or emptied, in the caches (the device's, the
  // definition's and the library units' objects, those of the library
  // folders' units) and beside the projects' sources. From a stream of
  // their own, so that the other edits of a seed stay what they were.
  int DamagePick(int N) { return int(std::uniform_int_distribution<int>(0, std::max(0, N - 1))(FDamageRandom)); }
  std::string DamageObjects() {
    std::vector<std::string> objects;
    std::error_code ec;
    for (const std::string &cache : {FDir.Path() + "/ide-cache", FDir.Path() + "/cli-cache"})
      for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->path().extension() == ".qob" && it->is_regular_file()) objects.push_back(it->path().string());
    for (const std::string &folder : Folders())
      for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".qob") objects.push_back(e.path().string());
    if (objects.empty()) return "nothing to damage";
    std::sort(objects.begin(), objects.end());
    std::string what;
    for (int n = 1 + DamagePick(2); n > 0; --n) {
      const std::string object = objects[size_t(DamagePick(int(objects.size())))];
      const uintmax_t size = fs::file_size(object, ec);
      if (ec) continue;
      const uintmax_t keep = DamagePick(3) == 0 ? 0 : uintmax_t(DamagePick(int(std::min<uintmax_t>(size, 1u << 30))));
      fs::resize_file(object, keep, ec);
      const bool cached = object.find("-cache/") != std::string::npos;
      what += std::string(what.empty() ? "" : "; ") + fs::path(object).filename().string() +
              (cached ? " in the cache" : " beside its source") +
              (keep == 0 ? " emptied" : " cut to " + std::to_string(keep) + " bytes");
    }
    return what;
  }

  std::string EditOnce() {
    const int n = int(FSpec.Units.size());
    const int i = Pick(n);
    TUnitSpec &u = FSpec.Units[size_t(i)];
    const std::string unit = U(i);
    // A broken unit is mended most of the time before anything else.
    for (int k = 0; k < n; ++k)
      if (FSpec.Units[size_t(k)].Broken && Chance(70)) {
        FSpec.Units[size_t(k)].Broken = false;
        return "mend " + U(k);
      }
    if (FSpec.Forgotten >= 0 && Chance(70)) {
      FSpec.Forgotten = -1;
      return "the main program no longer calls the unit it dropped";
    }
    switch (Pick(16)) {
      case 0: u.Constant = 1 + Pick(60); return "constant of " + unit;
      case 1:
        if (!u.HasInclude) {
          u.HasInclude = true;
          return "include file added to " + unit;
        }
        u.IncludeValue = 1 + Pick(60);
        return "included file of " + unit + " edited";
      case 2: u.ThirdField = !u.ThirdField; return "record field added or removed in " + unit;
      case 3: u.SwappedFields = !u.SwappedFields; return "record fields of " + unit + " reordered";
      case 4: u.SecondParameter = !u.SecondParameter; return "parameters of F" + std::to_string(i) + " and its calls";
      case 5: u.Broken = true; return "error in " + unit;
      case 6: std::shuffle(u.Uses.begin(), u.Uses.end(), FRandom); return "uses clause of " + unit + " reordered";
      case 7:
        std::shuffle(FSpec.MainUses.begin(), FSpec.MainUses.end(), FRandom);
        return "main uses clause reordered";
      case 8: {
        for (const std::string &folder : Folders()) fs::remove(folder + "/" + unit + ".qob");
        return "object of " + unit + " removed";
      }
      case 9: {
        const auto shift = std::chrono::hours(Chance(50) ? 1 : -1);
        const bool source = Chance(50);
        const std::string file = unit + (source ? ".zeul" : ".qob");
        for (const std::string &folder : Folders()) {
          std::error_code ec;
          const std::string path = (source && u.InLibrary ? LibraryOf(folder) : folder + "/") + file;
          if (fs::exists(path, ec)) fs::last_write_time(path, fs::last_write_time(path, ec) + shift, ec);
        }
        return file + " touched";
      }
      case 14:
      case 15:
        // The unit moves to the library folder on the search path, or back
        // (the objects built before stay where they are); now and then it
        // changes as it moves.
        u.InLibrary = !u.InLibrary;
        if (Chance(50)) u.Constant = 1 + Pick(60);
        return unit + (u.InLibrary ? " moved to the library folder" : " moved back to the project's folder");
      case 10: {
        static const double clocks[] = {4, 8, 20};
        FSpec.Clock = clocks[Pick(3)];
        return "clock";
      }
      case 11: {
        static const char *const devices[] = {"P16F877A", "P16F628A", "P18F452", "P18F4520"};
        FSpec.Device = devices[Pick(4)];
        if (FSpec.Device == "P16F628A") FSpec.Icd = false;  // no ICD build there in every map
        return "device " + FSpec.Device;
      }
      case 12: FSpec.Icd = !FSpec.Icd && FSpec.Device != "P16F628A"; return "build type";
      default: {
        // Main drops a unit from its uses clause; now and then it still
        // calls it, which a build must refuse.
        if (FSpec.MainUses.size() > 1) {
          const size_t k = size_t(Pick(int(FSpec.MainUses.size())));
          const int dropped = FSpec.MainUses[k];
          FSpec.MainUses.erase(FSpec.MainUses.begin() + long(k));
          if (Chance(40)) {
            FSpec.Forgotten = dropped;
            return "main drops " + U(dropped) + " but still calls it";
          }
          return "main drops " + U(dropped);
        }
        FSpec.MainUses.push_back(Pick(n));
        std::sort(FSpec.MainUses.begin(), FSpec.MainUses.end());
        FSpec.MainUses.erase(std::unique(FSpec.MainUses.begin(), FSpec.MainUses.end()), FSpec.MainUses.end());
        return "main uses another unit";
      }
    }
  }

  struct TOutcome {
    bool Ok = false;
    std::string Hex, Messages;
  };

  // The window's build: one driver for every step, as the main window keeps
  // it; the project as the window holds it after the project file changed.
  TOutcome BuildInWindow(const std::string &Folder, bool SetCache = true) {
    TOutcome o;
    const std::string zuv = Folder + "/main.zuv";
    if (!FIdeDriver) {
      FIdeDriver = std::make_unique<TBuildDriver>();
      FIdeDriver->DataRoot = FData;
    }
    TProjectInfo &p = *FIdeProject;
    if (p.ProjectFile.empty()) {
      p.IdeDir = IncludeTrailingPathDelimiter(FData);
      p.SetProjectFile(zuv);
      p.ProjectName = "main";
      p.MainUnit = "main.zeul";
    }
    // The search path as the user set it in the window.
    p.SearchPaths.Clear();
    p.SearchPaths.Add(IncludeTrailingPathDelimiter(FData) + "Defs/");
    if (!FLibraryFirst) p.SearchPaths.Add(p.ProjectDir);
    for (int folder : FSpec.SearchPath) p.SearchPaths.Add(FolderOf(Folder, folder));
    if (FLibraryFirst) p.SearchPaths.Add(p.ProjectDir);
    p.SetDevice(FSpec.Device);
    p.SetClock(FSpec.Clock);
    p.SetBuildType(FSpec.Icd ? 1 : 0);
    FIdeDriver->Project = &p;
    std::unique_ptr<ScopedCache> cache;
    if (SetCache) cache = std::make_unique<ScopedCache>(FDir.Path() + "/ide-cache");
    // The wizard's configuration words of the device, as the window hands
    // them to every build.
    std::string error;
    FIdeDriver->ConfigWords.clear();
    if (!ProjectConfigWords(p, FData, FIdeDriver->ConfigWords, error)) {
      o.Messages = error;
      return o;
    }
    FIdeDriver->OnMessage = [&o](std::unique_ptr<TErrorStructure> e) {
      o.Messages += std::to_string(e->Kind) + "-" + std::to_string(e->Number) + " " + e->Text + " " + e->FileName + "\n";
    };
    o.Ok = FIdeDriver->BuildProject(FBuildAll) == 0;
    if (o.Ok) o.Hex = ReadFileBytes(Folder + "/main.hex");
    return o;
  }

  TOutcome BuildWithTool(const std::string &Folder, const std::string &Cache) {
    TOutcome o;
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", Cache}};
    options.TimeoutSeconds = 300;
    o.Ok = RunProgram({KOLVA_BUILD_TOOL, "--data", FData, Folder + "/main.zuv"}, &o.Messages, options) == 0;
    if (o.Ok) o.Hex = ReadFileBytes(Folder + "/main.hex");
    return o;
  }

  // Sets XDG_CACHE_HOME for this process while it lives.
  struct ScopedCache {
    std::string Old;
    bool Had;
    explicit ScopedCache(const std::string &Cache) {
      const char *old = std::getenv("XDG_CACHE_HOME");
      Had = old != nullptr;
      if (old) Old = old;
      ::setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    }
    ~ScopedCache() {
      if (Had)
        ::setenv("XDG_CACHE_HOME", Old.c_str(), 1);
      else
        ::unsetenv("XDG_CACHE_HOME");
    }
  };

  // A new folder for the next clean build.
  std::string CleanFolder() { return FDir.Path() + "/clean" + std::to_string(++FClean); }

  std::string BuildAll(bool &CleanOk) {
    for (const std::string &folder : Folders()) WriteSources(folder, Sources(FSpec, folder));
    // The clean build: the sources alone, in a new folder, with a cache of
    // its own that only clean builds fill (the library never changes). The
    // folder is a new one each time, so that no object of the units of its
    // library folder is in that cache.
    const std::string clean = CleanFolder();
    if (FClean > 1) {
      const std::string last = FDir.Path() + "/clean" + std::to_string(FClean - 1);
      fs::remove_all(last);
      fs::remove_all(LibraryOf(last));
      fs::remove_all(SecondLibraryOf(last));
    }
    WriteSources(clean, Sources(FSpec, clean));
    const TOutcome reference = BuildWithTool(clean, FDir.Path() + "/clean-cache");
    CleanOk = reference.Ok;
    if (std::getenv("KOLVA_INCREMENTAL_DEBUG") && !reference.Ok) std::fprintf(stderr, "%s\n", reference.Messages.c_str());
    const std::string ide = FIde, cli = FCli;
    TOutcome window, tool, windowsTool, secondTool;
    if (!FTogether) {
      window = BuildInWindow(ide);
      tool = BuildWithTool(cli, FDir.Path() + "/cli-cache");
    } else {
      // Builds started together: the window's build of its project beside a
      // command-line build of the same project (one cache, as one user has),
      // and two command-line builds of the other project. Each must give
      // what it gives alone, and the folders keep the HEX file of the last.
      ScopedCache cache(FDir.Path() + "/ide-cache");
      std::vector<std::thread> builds;
      builds.emplace_back([&] { window = BuildInWindow(ide, false); });
      builds.emplace_back([&] { windowsTool = BuildWithTool(ide, FDir.Path() + "/ide-cache"); });
      builds.emplace_back([&] { tool = BuildWithTool(cli, FDir.Path() + "/cli-cache"); });
      builds.emplace_back([&] { secondTool = BuildWithTool(cli, FDir.Path() + "/cli-cache"); });
      for (std::thread &t : builds) t.join();
    }
    auto compare = [&](const char *who, const TOutcome &o) -> std::string {
      if (o.Ok != reference.Ok)
        return std::string(who) + (o.Ok ? " succeeded" : " failed") + " where a clean build " +
               (reference.Ok ? "succeeds" : "fails") + "\n--- its messages\n" + o.Messages +
               "--- the clean build's\n" + reference.Messages;
      if (o.Ok && o.Hex != reference.Hex)
        return std::string(who) + " built another HEX file than a clean build\n--- its messages\n" + o.Messages;
      return {};
    };
    std::string mismatch = compare("the window's build", window);
    if (mismatch.empty()) mismatch = compare("the command-line build", tool);
    if (FTogether) {
      if (mismatch.empty()) mismatch = compare("the command-line build beside the window's", windowsTool);
      if (mismatch.empty()) mismatch = compare("the second command-line build started with the first", secondTool);
      for (const std::string &folder : {ide, cli})
        if (mismatch.empty() && reference.Ok && ReadFileBytes(folder + "/main.hex") != reference.Hex)
          mismatch = "builds started together left another HEX file than a clean build in " + folder;
    }
    return mismatch;
  }

  std::mt19937 FRandom;
  std::mt19937 FExtraRandom;
  std::mt19937 FDamageRandom;
  TTempDir FDir;
  std::string FData;
  TProjectSpec FSpec;
  bool FBuildAll = false;
  bool FTogether = false;  // the step's builds start together
  bool FLibraryFirst = false;
  int FClean = 0;
  int FCopies = 0;
  std::string FIde, FCli;  // the projects' folders
  std::unique_ptr<TBuildDriver> FIdeDriver;
  std::unique_ptr<TProjectInfo> FIdeProject;
};

}  // namespace

TIncrementalRun RunIncrementalBuilds(uint32_t Seed, int Steps) {
  TTester tester(Seed);
  return tester.Run(Steps);
}
