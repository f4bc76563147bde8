/*
 * Runs arbitrary bytes through the compiler, the object and project file readers, the debugger
 * simulators and the editor parser, and aborts when a stated property does not hold. Each target
 * first stores its bytes in the shared Input, so that a failed CHECK can print them. Targets that
 * need files work in one temporary folder per process, with a lazily made copy of the device and
 * library files. The build targets set up a project there and go through one helper that compares
 * the driver's result with its messages. Kept state, such as loaded device maps and build drivers,
 * carries over from one input to the next.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "FuzzPreprocessTokenize.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unQobFile.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unAbstractDebuger.h"
#include "debugger/unPic18Simulator.h"
#include "editor/PascalParser30.h"
#include "ide/unCodeCompletion.h"
#include "ide/unBuildDriver.h"
#include "ide/unProjectFile.h"
#include "linker/unListExporter.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

#ifndef KOLVA_DATA_DIR
#error "KOLVA_DATA_DIR must name the data root of the source tree"
#endif

namespace kolvafuzz {
namespace {

namespace fs = std::filesystem;

// A view on the caller's buffer, not a copy: it is valid only while the target that set it runs.
std::string_view Input;

// Dumps at most the first 4096 input bytes in hex. It ends in abort, not in an exception, so a
// CHECK inside a try block cannot be swallowed by the catch after it.
[[noreturn]] void Failed(const char *Condition, const char *File, int Line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\ninput:", Condition, File, Line);
  for (unsigned char c : Input.substr(0, 4096)) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The do/while makes the macro one statement, so it can be the whole body of an unbraced if or
// for.
#define CHECK(cond)                                   \
  do {                                                \
    if (!(cond)) Failed(#cond, __FILE__, __LINE__);   \
  } while (0)

// The private folder of this process: created at the first use, removed at
// exit. It holds the data root copy and the project folders of the builds.
class TScratch {
public:
  // The folder goes when static objects are destroyed at normal exit; abort skips that, so it
  // stays on disk after a failed CHECK.
  static TScratch &Get() {
    static TScratch instance;
    return instance;
  }
  const std::string &Folder() const { return FFolder; }
  std::string Path(const std::string &Name) const { return FFolder + "/" + Name; }
  // The data root copy: the two devices' files and both library folders.
  const std::string &DataRoot() {
    // FData also marks the copy as done: it is set only after the last file, and later calls
    // return at once.
    if (FData.empty()) {
      const fs::path source = KOLVA_DATA_DIR;
      const fs::path root = fs::path(FFolder) / "data";
      fs::create_directories(root / "Defs");
      for (const char *device : {"P16F877A", "P18F452"})
        for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
          // For P16F877A this tries P16F877A.qdx, P16F877A.zeul and P16F877Adef.zeul; a file the
          // source tree lacks is passed over.
          const fs::path f = source / "Defs" / (std::string(device) + suffix);
          if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
        }
      for (const char *family : {"Uses/p16", "Uses/p18"}) {
        fs::create_directories(root / family);
        for (const auto &e : fs::directory_iterator(source / family))
          if (e.path().extension() == ".zeul") fs::copy_file(e.path(), root / family / e.path().filename());
      }
      FData = root.string();
    }
    return FData;
  }
  // The device map of the data root (read once per device).
  TMcuInfo &Device(const std::string &Name) {
    // Indexing adds an empty slot for a new name, and the reference lets the code below fill it in
    // place. The map owns the device, so later inputs get the same object, with whatever state
    // earlier ones left in it.
    std::unique_ptr<TMcuInfo> &m = FDevices[Name];
    if (!m) {
      m = std::make_unique<TMcuInfo>();
      m->LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + Name + ".qdx");
    }
    return *m;
  }

private:
  TScratch() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string.
    std::string pattern = (fs::temp_directory_path() / "kolva-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    FFolder = fs::weakly_canonical(pattern).string();
  }
  ~TScratch() {
    // With an error code, a failed removal is ignored; an exception leaving a destructor would end
    // the process.
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }
  std::string FFolder, FData;
  std::map<std::string, std::unique_ptr<TMcuInfo>> FDevices;
};

// Inputs reuse the same file names, so old content is truncated; binary mode keeps line ends and
// zero bytes as they are.
void WriteFile(const std::string &Path, std::string_view Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), std::streamsize(Bytes.size()));
}

// Compares record by record in order, so the same records in another order count as different.
bool SameRecords(const TQOBFile &A, const TQOBFile &B) {
  if (A.Count() != B.Count()) return false;
  for (int i = 0; i < A.Count(); ++i) {
    if (A[i]->Ints != B[i]->Ints) return false;
    for (size_t k = 0; k < 7; ++k)
      if (A[i]->Strs[k].str() != B[i]->Strs[k].str()) return false;
  }
  return true;
}

// Loads an image without its check record and seals it; false when the
// bytes are no such image. A sealed image reloads to the same records.
bool LoadAndSeal(const std::string &Bytes, TQOBFile &Records, std::string &Sealed) {
  // Arbitrary bytes rarely carry a valid check record; without this setting hardly any input would
  // get past the loader.
  Records.RequireCheck = false;
  bool loaded = false;
  try {
    // A non-zero result and an exception both count as a refusal.
    loaded = Records.LoadFromBytes(Bytes) == 0;
  } catch (const std::exception &) {
    loaded = false;
  }
  if (!loaded) return false;
  Sealed = Records.SaveToBytes();
  TQOBFile again;
  CHECK(again.LoadFromBytes(Sealed) == 0);
  CHECK(again.Checked());
  CHECK(SameRecords(Records, again));
  // A sealed image with one byte changed is refused (or, when the byte was
  // one of the check record's own zero fields, still the same records).
  if (Sealed.size() > 8) {
    std::string bad = Sealed;
    // The offset depends only on the sizes, so a run can be repeated: 100 input bytes and a
    // 164-byte sealed image give 700 % 160 = 60. The last four bytes, the end marker, are never
    // hit. The size test above keeps the divisor above zero, and the XOR always changes the byte.
    bad[(Bytes.size() * 7) % (bad.size() - 4)] ^= 0x20;
    TQOBFile damaged;
    try {
      if (damaged.LoadFromBytes(bad) == 0) CHECK(SameRecords(Records, damaged));
    } catch (const std::exception &) {
    }
  }
  return true;
}

// The messages of a build, as the messages window holds them.
struct TBuildLog {
  int Errors = 0, Successes = 0;
};

// Both callbacks refer to the local log, so they are valid only during this call; a kept driver
// gets new ones at its next Build, before BuildProject runs.
TBuildLog Build(TBuildDriver &Driver, TProjectInfo &Project) {
  TBuildLog log;
  Driver.OnMessage = [&log](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == 0) ++log.Errors;
    if (e->Kind == 3 && e->Number == 100) ++log.Successes;
  };
  Driver.OnMessageBox = [&log](const std::string &) { ++log.Errors; };
  std::error_code ec;
  // A hex file left by an earlier input would satisfy the exists check below even if this build
  // wrote none.
  fs::remove(Project.HexFile, ec);
  const int32_t result = Driver.BuildProject(false);
  // No success after an error, and no failure without one.
  if (result == 0) {
    CHECK(log.Errors == 0);
    CHECK(log.Successes == 1);
    CHECK(fs::exists(Project.HexFile));
  } else {
    CHECK(log.Errors > 0);
    CHECK(log.Successes == 0);
  }
  return log;
}

// For a Main ending in "build16/main.zeul" the project file is main.zuv beside it, the project
// name "main" and the main unit "main.zeul". The device is set before IsPic18 picks the library
// folder.
void SetUpProject(TProjectInfo &Project, const std::string &Main, const std::string &Device, double Clock) {
  const std::string data = TScratch::Get().DataRoot();
  // The trailing delimiter is needed because the search paths below are made by plain
  // concatenation.
  const std::string root = IncludeTrailingPathDelimiter(data);
  Project.IdeDir = root;
  Project.SetProjectFile(ChangeFileExt(Main, ".zuv"));
  Project.ProjectName = ChangeFileExt(ExtractFileName(Main), "");
  Project.SetDevice(Device);
  Project.SetClock(Clock);
  Project.MainUnit = ExtractFileName(Main);
  Project.SearchPaths.Clear();
  Project.SearchPaths.Add(root + "Defs/");
  Project.SearchPaths.Add(root + (Project.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
  Project.SearchPaths.Add(Project.ProjectDir);
}

}  // namespace

std::string Unseal(const std::string &Sealed) {
  TQOBFile f;
  try {
    if (f.LoadFromBytes(Sealed) != 0 || !f.Checked()) return "";
  } catch (const std::exception &) {
    return "";
  }
  // The check record is the 60 bytes in front of the end marker.
  if (Sealed.size() < 3 + 64) return "";
  // Cuts 64 bytes, the check record and the marker, and puts the four marker bytes back: 200
  // sealed bytes become 136 + 4 = 140.
  return Sealed.substr(0, Sealed.size() - 64) + std::string(4, '\xFF');
}

// ---------------------------------------------------------------- records

int RecordFiles(const uint8_t *Data, size_t Size) {
  Input = std::string_view(reinterpret_cast<const char *>(Data), Size);
  const std::string bytes(Input);
  TScratch &scratch = TScratch::Get();

  // As it stands: a check record is required.
  {
    TQOBFile raw;
    try {
      if (raw.LoadFromBytes(bytes) == 0) CHECK(raw.Checked());
    } catch (const std::exception &) {
    }
  }
  // The line table reader on the same bytes.
  {
    const std::string dlt = scratch.Path("in.dlt");
    WriteFile(dlt, bytes);
    TDisAssmList list;
    // Any content must load with result 1, and no more than one entry may come from each 8 bytes:
    // 20 bytes allow at most two.
    CHECK(list.LoadFromFile(dlt) == 1);
    CHECK(size_t(list.Count()) <= Size / 8);
    for (int i = 0; i < list.Count(); ++i)
      CHECK(list.GetItem(i)->Address >= 0 && list.GetItem(i)->Address <= TDisAssmList::MaxAddress);
    list.SortByAddress();
  }

  TQOBFile records;
  std::string sealed;
  // Everything below needs a loadable image, so other inputs end here.
  if (!LoadAndSeal(bytes, records, sealed)) return 0;

  // The listing export of the image, in memory and from the ".dbg".
  const std::string dbg = scratch.Path("image.dbg");
  WriteFile(dbg, sealed);
  // The first pass lists the records in memory, the second reads the sealed file and also writes
  // locations.
  for (int pass = 0; pass < 2; ++pass) {
    TListExporter exporter;
    if (pass == 0)
      exporter.Image = &records;
    else
      exporter.DebugFileName = dbg;
    exporter.WriteLineTable = true;
    exporter.WriteLocations = pass == 1;
    // A fixed text keeps the output independent of the clock.
    exporter.DateTimeText = [] { return std::string("2000-01-01 00:00"); };
    const std::string list = scratch.Path("image.lst");
    const int result = exporter.ExportListing(list, true);
    CHECK(result == 0 || !exporter.LastError.empty());
    if (result == 0) {
      CHECK(fs::exists(ChangeFileExt(list, ".asm")));
      TDisAssmList table;
      table.LoadFromFile(ChangeFileExt(list, ".dlt"));
    }
  }

  // The debuggers' loader and a few steps of the program it found.
  for (const bool pic18 : {false, true}) {
    TMcuInfo &mcu = scratch.Device(pic18 ? "P18F452" : "P16F877A");
    std::unique_ptr<TAbstractDebuger> sim;
    if (pic18)
      sim = std::make_unique<TPic18Simulator>(&mcu);
    else
      sim = std::make_unique<TPic16Simulator>(&mcu);
    // Only EDebugInfoError is an accepted refusal, and it must leave no code records behind;
    // another exception escapes. The simulator is started in either case, so stepping without a
    // program is tried too.
    try {
      sim->LoadDebugInfo(dbg);
    } catch (const EDebugInfoError &) {
      CHECK(sim->CodeRecords.Count() == 0);
    }
    sim->Start();
    sim->Running = true;
    sim->DisassemblyMode = true;
    // The limit of 100 steps ends programs that loop forever; a simulator that clears Running
    // stops earlier.
    for (int i = 0; i < 100 && sim->Running; ++i) sim->StepInto();
  }
  return 0;
}

// ---------------------------------------------------------------- device maps

int DeviceMap(const uint8_t *Data, size_t Size) {
  Input = std::string_view(reinterpret_cast<const char *>(Data), Size);
  TMcuInfo m;
  m.LoadFromText(std::string(Input));
  for (const bool icd : {false, true}) {
    m.SetIcdBuild(icd);
    (void)m.RamSize();
    (void)m.RomSize();
    // Probes negative values, both 32-bit limits and the first address past the ROM. The calls
    // with dropped results only have to return.
    for (int64_t a : {int64_t(-1), int64_t(0), int64_t(0x20), int64_t(0x7F), int64_t(0x100), int64_t(0xFFF),
                      int64_t(m.RomSize()), int64_t(INT32_MAX), int64_t(INT32_MIN)}) {
      (void)m.BankOf(a);
      (void)m.PageOf(a);
      (void)m.IsAccessBankAddress(a);
      (void)m.IsMappedInBank(0, a);
      CHECK((m.BadRamIndex(a) >= 0) == m.IsBadRam(a));
    }
    // Taken before the allocations below and restored after them, so the blocks they use up do not
    // carry into the second round.
    m.SaveRamState();
    // Searched blocks lie in free RAM that is not bad and are then used.
    for (int32_t mode = 0; mode < 3; ++mode)
      for (int32_t size : {1, 2, 3, 4, 8, 17, 300}) {
        // A start of -1 asks for a search, and a failed search must leave it at -1. Blocks stay
        // used across the sizes and modes, so each later search finds less free RAM.
        int32_t address = -1;
        const int32_t r = m.AllocateRam(address, size, mode);
        if (r == TMcuInfo::arOk) {
          CHECK(address >= 0);
          for (int32_t k = 0; k < size; ++k) {
            CHECK(!m.IsBadRam(int64_t(address) + k));
            CHECK(!m.IsFreeRam(int64_t(address) + k));
          }
        } else {
          CHECK(address == -1);
        }
      }
    // Fixed blocks: bad RAM is refused.
    for (int32_t start : {0, 0x20, 0x70, 0x100, 0x5F0, 0xF80}) {
      // AllocateRam takes the address by reference, so the check below uses start, the address
      // that was asked for.
      int32_t address = start;
      if (m.AllocateRam(address, 4, 0) == TMcuInfo::arOk)
        for (int32_t k = 0; k < 4; ++k) CHECK(!m.IsBadRam(int64_t(start) + k));
    }
    m.RestoreRamState();
    int32_t stack = -1;
    m.AllocateStackByte(stack);
  }
  m.SetIcdBuild(false);
  return 0;
}

// ---------------------------------------------------------------- project and INI files

int ProjectIni(const uint8_t *Data, size_t Size) {
  Input = std::string_view(reinterpret_cast<const char *>(Data), Size);
  const std::string text(Input);
  TIniFile ini = TIniFile::FromText(text);
  // Written out and read back, the file is the same.
  const std::string once = ini.Text();
  // Compares two written forms, not the input: the first writing may normalize the text, the
  // second must change nothing more.
  CHECK(TIniFile::FromText(once).Text() == once);
  // Every key listed can be read, and reads match a fresh reading.
  TStringList sections;
  ini.ReadSections(sections);
  // Counts visited keys and, with the size, picks the edit. With 12 bytes the first two keys give
  // 5 and 6, which edit nothing; the third gives 14 % 7 = 0 and is set to "v3", as the counter has
  // already moved on.
  size_t edits = 0;
  for (int s = 0; s < sections.Count(); ++s) {
    CHECK(ini.SectionExists(sections[s]));
    TStringList keys;
    ini.ReadSection(sections[s], keys);
    for (int k = 0; k < keys.Count(); ++k) {
      CHECK(ini.ValueExists(sections[s], keys[k]));
      // Section and key names must be found whatever their case.
      CHECK(ini.ValueExists(UpperCase(sections[s]), LowerCase(keys[k])));
      // A few edits: a new value, a deleted key, an erased section.
      switch ((edits++ + Size) % 7) {
        case 0: ini.WriteString(sections[s], keys[k], "v" + std::to_string(edits)); break;
        case 1: ini.DeleteKey(sections[s], keys[k]); break;
        case 2: ini.WriteInteger(sections[s], keys[k] + "n", int32_t(edits)); break;
        default: break;
      }
    }
    // Comes after the section's keys were visited, since their checks need it to exist. With 12
    // bytes it erases the section at index 3, then 8.
    if ((s + Size) % 5 == 0) ini.EraseSection(sections[s]);
  }
  ini.WriteString("Added", "Key", "value");
  const TIniFile again = TIniFile::FromText(ini.Text());
  TStringList after;
  again.ReadSections(after);
  for (int s = 0; s < after.Count(); ++s) {
    TStringList keys;
    again.ReadSection(after[s], keys);
    for (int k = 0; k < keys.Count(); ++k) {
      CHECK(ini.ValueExists(after[s], keys[k]));
      // The two defaults differ, so a key that neither side can read fails here instead of
      // comparing equal.
      CHECK(ini.ReadString(after[s], keys[k], "?") == again.ReadString(after[s], keys[k], "!"));
    }
  }
  CHECK(again.ReadString("added", "KEY", "") == "value");

  // The project file reader and writer.
  TScratch &scratch = TScratch::Get();
  const std::string file = scratch.Path("project.zuv");
  WriteFile(file, text);
  TProjectInfo project;
  TProjectFileExtras extras;
  std::string message;
  const TProjectReadResult read = ReadProjectFile(file, project, KOLVA_DATA_DIR, extras, message);
  // A refused file is a valid outcome, but it must come with a message.
  if (read != prOk) {
    CHECK(!message.empty());
    return 0;
  }
  const std::string copy = scratch.Path("copy.zuv");
  std::error_code ec;
  // Without this, a copy left by an earlier input could be read back in place of the new one.
  fs::remove(copy, ec);
  project.SetProjectFile(copy);
  CHECK(WriteProjectFile(project, true, extras.TabIndex, message));
  TProjectInfo reread;
  CHECK(ReadProjectFile(copy, reread, KOLVA_DATA_DIR, extras, message) == prOk);
  CHECK(reread.Device == project.Device);
  CHECK(reread.MainUnit == project.MainUnit);
  return 0;
}

// ---------------------------------------------------------------- builds

int BuildSource(const uint8_t *Data, size_t Size) {
  Input = std::string_view(reinterpret_cast<const char *>(Data), Size);
  if (Size == 0) return 0;
  // The comma expression runs the registration once, at the first call. DamagedUnit has its own
  // flag, so RegisterCodeGenerators must stand a second call in one process.
  static const bool registered = (RegisterCodeGenerators(), true);
  (void)registered;
  // The lowest bit of the first byte picks the device and the rest is source text: '1' (0x31)
  // builds for P18F452, '0' (0x30) for P16F877A.
  const bool pic18 = Data[0] & 1;
  // One driver per device, kept across inputs as in the IDE: the library
  // units are compiled once.
  struct TSlot {
    // The driver keeps a pointer to this project. Declared first, the project is destroyed last,
    // and the slot on the heap gives it a fixed address.
    TProjectInfo Project;
    TBuildDriver Driver;
  };
  static std::unique_ptr<TSlot> slots[2];
  TScratch &scratch = TScratch::Get();
  std::unique_ptr<TSlot> &slot = slots[pic18 ? 1 : 0];
  const std::string folder = scratch.Path(pic18 ? "build18" : "build16");
  const std::string main = folder + "/main.zeul";
  if (!slot) {
    slot = std::make_unique<TSlot>();
    fs::create_directories(folder);
    SetUpProject(slot->Project, main, pic18 ? "P18F452" : "P16F877A", 8);
    slot->Driver.Project = &slot->Project;
    slot->Driver.DataRoot = scratch.DataRoot();
  }
  WriteFile(main, Input.substr(1));
  Build(slot->Driver, slot->Project);
  return 0;
}

int DamagedUnit(const uint8_t *Data, size_t Size) {
  Input = std::string_view(reinterpret_cast<const char *>(Data), Size);
  static const bool registered = (RegisterCodeGenerators(), true);
  (void)registered;
  TScratch &scratch = TScratch::Get();
  const std::string folder = scratch.Path("unit");
  const std::string main = folder + "/main.zeul";
  // The main program never changes, so it is written once. It uses the unit through calls, an
  // index, a field and a string assignment, to reach many parts of the object; no source for fu is
  // written here, only the object.
  if (!fs::exists(main)) {
    fs::create_directories(folder);
    WriteFile(main,
              "program main;\nuses fu;\nvar b: byte; ww: word;\nbegin\n"
              "  b := fu_f(3);\n  fu_p(fu_c);\n  ww := fu_w + fu_t[1];\n  fu_r.a := b;\n"
              "  fu_s := 'hi';\nend.\n");
  }
  // The object as it stands (refused unless whole), then sealed.
  std::string bytes(Input);
  TQOBFile records;
  std::string sealed;
  // Bytes that cannot be sealed are written unchanged, so the build's own refusal is tried as
  // well.
  if (LoadAndSeal(bytes, records, sealed)) bytes = sealed;
  WriteFile(folder + "/fu.qob", bytes);
  TProjectInfo project;
  SetUpProject(project, main, "P16F877A", 8);
  // A new driver for each input, unlike in BuildSource: a kept one could hold on to the fu of an
  // earlier input.
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = scratch.DataRoot();
  Build(driver, project);
  return 0;
}

int EditorParse(const uint8_t *Data, size_t Size) {
  Input = std::string_view(reinterpret_cast<const char *>(Data), Size);
  const std::string text(Input);
  TPascalParser30 parser;
  parser.SourceStream = text;
  parser.Parse();
  // The global element must come first in the list, even for empty or broken text.
  CHECK(parser.RoutineList.Count() >= 1 && parser.RoutineList[0] == parser.GlobalElement);
  // Positions lie inside the text: at most one line per byte, plus one.
  const int32_t lines = int32_t(Size) + 2;
  for (const TParseError &e : parser.Errors) CHECK(e.Line >= 1 && e.Line <= lines && e.Column >= 1);
  for (const TCocoPair &p : parser.Pairs) CHECK(p.Line1 >= 1 && p.Line2 >= p.Line1 && p.Line2 <= lines && !p.Text2.empty());
  for (const auto &r : parser.RoutineList) CHECK(r->Line >= 0 && r->Line <= lines && r->EndLine <= lines);
  const std::vector<std::string> textLines = SplitLines(text);
  // Stops after 64 lines to bound the time spent on long inputs.
  for (int32_t line = 1; line <= std::min<int32_t>(int32_t(textLines.size()), 64); ++line) {
    CHECK(parser.RoutineAtLine(line) != nullptr);
    const std::string &l = textLines[size_t(line - 1)];
    // Asks for the hint at the position just after the line's last character, so the whole line is
    // looked at.
    const TParamHint hint = ParamHintScanner(l, int(l.size()) + 1, &parser, nullptr);
    const TCallTip tip = CallTipFor(hint.Text, hint.Index);
    // An empty highlight is allowed, but it may not run backwards or past the end of the tip.
    CHECK(tip.HighlightStart <= tip.HighlightEnd && tip.HighlightEnd <= int(tip.Text.size()));
    (void)CompletionRows(&parser, line, nullptr);
  }
  for (const auto &r : parser.RoutineList)
    for (const auto &c : r->Children) (void)WordHintText(c->Name, &parser, nullptr);
  // A second parser, so the label scan starts without the results of the full parse.
  TPascalParser30 labels;
  labels.ScanLabels(text);
  for (const auto &l : labels.RoutineList) CHECK(l->Line >= 1 && l->Line <= lines);
  return 0;
}

// The size is written out: with fewer entries than 7 the rest would be zero-filled, with null
// function pointers, so it must change along with the list.
const TTarget Targets[7] = {
    {"preprocess_tokenize", FuzzPreprocessTokenize},
    {"record_files", RecordFiles},
    {"device_map", DeviceMap},
    {"project_ini", ProjectIni},
    {"build_source", BuildSource},
    {"damaged_unit", DamagedUnit},
    {"editor_parse", EditorParse},
};

}  // namespace kolvafuzz
