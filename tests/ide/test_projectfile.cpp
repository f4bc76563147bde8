#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "ide/unProjectFile.h"

TEST(ProjectFile, WriteThenReadKeepsEverything) {
  TTempDir dir;
  TProjectInfo p;
  p.SetProjectFile(dir.File("Blink.zuv"));
  p.SetDevice("P18F452");
  p.SetClock(20.5);
  p.MainUnit = "Blink.zeul";
  p.DeviceFlags.Add("_HS_OSC");
  p.ProjectFiles.Add("Blink.zeul");
  p.ProjectFiles.Add("Lcd.zeul");
  std::string other = dir.Write("notes.txt", "x");
  p.OtherFiles.Add(other);
  p.SearchPaths.Add(dir.Path() + "/lib/");
  p.SetBuildType(1);
  p.UseEepromFile = 1;
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(p, true, 2, msg)) << msg;
  EXPECT_EQ(p.Modified, 0);
  std::string text = ReadFileBytes(p.ProjectFile);
  EXPECT_NE(text.find("[DeviceName]\r\nValue=P18F452\r\n\r\n[DeviceClock]\r\nValue=20.5\r\n"), std::string::npos) << text;

  TProjectInfo q;
  TProjectFileExtras extras;
  ASSERT_EQ(ReadProjectFile(p.ProjectFile, q, "/data", extras, msg), prOk) << msg;
  EXPECT_EQ(q.Device, "P18F452");
  EXPECT_EQ(q.IsPic18, 1);
  EXPECT_DOUBLE_EQ(q.Clock, 20.5);
  EXPECT_EQ(q.MainUnit, "Blink.zeul");
  EXPECT_EQ(q.ProjectName, "Blink");
  EXPECT_EQ(q.DeviceFlags.Text(), "_HS_OSC\r\n");
  EXPECT_EQ(q.ProjectFiles.Count(), 2);
  EXPECT_EQ(q.OtherFiles.Text(), other + "\r\n");
  EXPECT_EQ(q.SearchPaths[0], "/data/Defs/");
  EXPECT_EQ(q.SearchPaths[1], "/data/Uses/p18/");
  EXPECT_EQ(q.SearchPaths[2], dir.Path() + "/");
  EXPECT_EQ(q.SearchPaths[3], dir.Path() + "/lib/");
  EXPECT_EQ(q.SearchPaths.Count(), 4) << "folders already present are not added twice";
  EXPECT_EQ(q.BuildType, 1);
  EXPECT_EQ(q.UseEepromFile, 1);
  EXPECT_EQ(extras.TabIndex, 2);
  EXPECT_EQ(q.Modified, 0);
}

// A project saved, and saved again over itself, leaves its folder holding
// the project and the folder's one lock file, nothing else (no temporary
// file, no lock file of the project's own).
TEST(ProjectFile, ASavedProjectLeavesNothingBesideIt) {
  TTempDir dir;
  TProjectInfo p;
  p.SetProjectFile(dir.File("Blink.zuv"));
  p.SetDevice("P16F877A");
  p.SetClock(8);
  p.MainUnit = "Blink.zeul";
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(p, false, 0, msg)) << msg;
  p.SetClock(20);
  ASSERT_TRUE(WriteProjectFile(p, false, 1, msg)) << msg;
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".kolva-lock", "Blink.zuv"}));
}

TEST(ProjectFile, OldKeysDefaultsAndMissingFiles) {
  TTempDir dir;
  struct Case {
    const char *text;
    const char *device;
    double clock;
    const char *mainUnit;
  } cases[] = {
      {"[Device]\nDevice=P16F84A\n[Clock]\nClock=4\n[Main Unit]\nMain Unit=old.zeul\n", "P16F84A", 4, "old.zeul"},
      {"[DeviceName]\nValue=P16F84A\n[ProjectFiles]\nCount=2\nValue0=first.zeul\nValue1=second.zeul\n", "P16F84A", 10,
       "first.zeul"},
  };
  for (const auto &c : cases) {
    std::string path = dir.Write("p.zuv", c.text);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    ASSERT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prOk) << c.text;
    EXPECT_EQ(p.Device, c.device);
    EXPECT_DOUBLE_EQ(p.Clock, c.clock);
    EXPECT_EQ(p.MainUnit, c.mainUnit);
  }
  std::string path = dir.Write(
      "gone.zuv", "[DeviceName]\nValue=P16F84A\n[MainUnit]\nValue=m.zeul\n[OtherFiles]\nCount=1\nValue0=/no/such/file.zeul\n");
  TProjectInfo p;
  TProjectFileExtras extras;
  std::string msg;
  ASSERT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prOk);
  EXPECT_EQ(p.OtherFiles.Count(), 0) << "deleted files leave the list";

  EXPECT_EQ(ReadProjectFile(dir.File("none.zuv"), p, "/data", extras, msg), prMissing);
  EXPECT_EQ(msg, "File \"" + dir.File("none.zuv") + "\" was not found.");
}

// What every project names: its device and its main unit.
constexpr const char *kDeviceAndMain = "[DeviceName]\nValue=P16F877A\n[MainUnit]\nValue=main.zeul\n";

// A clock that is no frequency in MHz refuses the project when it is read,
// with the clock named; 0 reads (the build refuses it with its own box).
TEST(ProjectFile, AClockThatIsNoFrequencyRefusesTheProject) {
  TTempDir dir;
  for (const char *clock : {"fast", "-4", "-0.5", "nan", "NAN", "inf", "-INF", "infinity", "1e400", "4,5", "4MHz"}) {
    SCOPED_TRACE(clock);
    const std::string path = dir.Write("bad.zuv", std::string(kDeviceAndMain) + "[DeviceClock]\nValue=" + clock + "\n");
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prUnreadable);
    EXPECT_EQ(msg, "Error opening \"" + path + "\".\r\nThe device clock \"" + clock + "\" is not a frequency in MHz.");
  }
  for (const auto &[clock, mhz] : std::vector<std::pair<const char *, double>>{{"0", 0}, {"20", 20}, {"0.032768", 0.032768}, {"+8", 8}}) {
    SCOPED_TRACE(clock);
    const std::string path = dir.Write("good.zuv", std::string(kDeviceAndMain) + "[DeviceClock]\nValue=" + clock + "\n");
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    ASSERT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prOk) << msg;
    EXPECT_DOUBLE_EQ(p.Clock, mhz);
  }
}

TEST(ProjectFile, OpenFilesOnlyWhenRestoringAndListsHoldOnlyTheirCount) {
  TTempDir dir;
  std::string path = dir.Write("p.zuv", std::string(kDeviceAndMain) +
                                            "[ProjectFiles]\nCount=3\nValue0=a\nValue1=b\nValue2=c\nValue12=x\nValueX=keep\nOther=keep\n");
  TProjectInfo p;
  p.SetProjectFile(path);
  p.ProjectFiles.Add("a");
  p.OtherFiles.Add("/x/open.zeul");
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(p, false, -1, msg));
  std::string text = ReadFileBytes(path);
  // (The file keeps its LF line ends.)
  EXPECT_NE(text.find("[OtherFiles]\nCount=0\n"), std::string::npos);
  // The shorter list's file holds only what its Count says; keys that are
  // no list values stay.
  EXPECT_NE(text.find("[ProjectFiles]\nCount=1\nValue0=a\nValueX=keep\nOther=keep\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("[TabIndex]"), std::string::npos);
  p.SetProjectFile(dir.Path() + "/missing/q.zuv");
  p.Modified = 1;
  EXPECT_FALSE(WriteProjectFile(p, false, -1, msg));
  EXPECT_EQ(p.Modified, 1);
}

// A project file the user may not write, or cannot read, is not replaced:
// the message gives the reason and the project stays modified.
TEST(ProjectFile, AReadOnlyOrUnreadableProjectFileIsNotReplaced) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string bytes = "[DeviceName]\r\nValue=P16F84A\r\n[MainUnit]\r\nValue=blink.zeul\r\n";
  const std::string path = dir.Write("blink.zuv", bytes);
  const struct {
    mode_t Mode;
    const char *Why;
  } cases[] = {{0444, "Permission denied."}, {0, "It cannot be read (Permission denied)."}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Why);
    ::chmod(path.c_str(), c.Mode);
    TProjectInfo p;
    p.SetProjectFile(path);
    p.SetDevice("P16F877A");
    p.Modified = 1;
    std::string msg;
    EXPECT_FALSE(WriteProjectFile(p, false, -1, msg));
    EXPECT_EQ(msg, "Error writing to \"" + path + "\".\r\n" + c.Why);
    EXPECT_EQ(p.Modified, 1);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

// A value that holds a line break (a folder named so) would make lines,
// keys and sections of its own in the ".zuv": the save is refused with the
// reason and the file on disk keeps its bytes.
TEST(ProjectFile, AValueWithALineBreakIsNotWritten) {
  TTempDir dir;
  const std::string bytes = "[DeviceName]\r\nValue=P16F84A\r\n[MainUnit]\r\nValue=blink.zeul\r\n";
  const std::string path = dir.Write("blink.zuv", bytes);
  const std::string evil = "/tmp/a\n[DeviceName]\nValue=P30F2010\n";
  const struct {
    const char *Name;
    std::function<void(TProjectInfo &)> Set;
  } cases[] = {
      {"a search path", [&](TProjectInfo &p) { p.SearchPaths.Add(evil); }},
      {"a project file", [&](TProjectInfo &p) { p.ProjectFiles.Add(evil + "x.zeul"); }},
      {"a carriage return", [&](TProjectInfo &p) { p.SearchPaths.Add("/tmp/a\r[MainUnit]"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TProjectInfo p;
    p.SetProjectFile(path);
    p.SetDevice("P16F84A");
    p.MainUnit = "blink.zeul";
    c.Set(p);
    p.Modified = 1;
    std::string msg;
    EXPECT_FALSE(WriteProjectFile(p, false, -1, msg));
    EXPECT_TRUE(StartsText("Error writing to \"" + path + "\".", msg)) << msg;
    EXPECT_NE(msg.find("line break"), std::string::npos) << msg;
    EXPECT_EQ(p.Modified, 1);
    EXPECT_EQ(ReadFileBytes(path), bytes);
  }
}

// A long search path keeps each folder once (letter case ignored, as the
// search path compares), in the order of the file, after the defaults.
TEST(ProjectFile, LongSearchPathKeepsEachFolderOnceInOrder) {
  TTempDir dir;
  std::string text = "[DeviceName]\r\nValue=P16F877A\r\n[MainUnit]\r\nValue=m.zeul\r\n[SearchPath]\r\nCount=6000\r\n";
  for (int i = 0; i < 6000; ++i) {
    const int folder = i % 2000;
    text += "Value" + std::to_string(i) + "=" + (i < 2000 ? "/lib/F" : "/LIB/f") + std::to_string(folder) + "/\r\n";
  }
  const std::string file = dir.Write("many.zuv", text);
  TProjectInfo q;
  TProjectFileExtras extras;
  std::string msg;
  ASSERT_EQ(ReadProjectFile(file, q, "/data", extras, msg), prOk) << msg;
  ASSERT_EQ(q.SearchPaths.Count(), 3 + 2000);
  EXPECT_EQ(q.SearchPaths[0], "/data/Defs/");
  for (int i = 0; i < 2000; i += 199) EXPECT_EQ(q.SearchPaths[3 + i], "/lib/F" + std::to_string(i) + "/");
}

// Every list of a project file is read up to its last value, up to the
// longest a project holds; one value more refuses the project with that
// limit (the values past it were dropped without a word, and a unit in the
// last folders was "not found").
TEST(ProjectFile, ListsAreReadWholeOrRefusedWithTheLimit) {
  TTempDir dir;
  for (const char *section : {"SearchPath", "DeviceFlags"})
    for (const int count : {MaxProjectListValues, MaxProjectListValues + 2}) {
      SCOPED_TRACE(std::string(section) + " " + std::to_string(count));
      std::string text = "[DeviceName]\r\nValue=P16F877A\r\n[MainUnit]\r\nValue=m.zeul\r\n[" + std::string(section) +
                         "]\r\nCount=" + std::to_string(count) + "\r\n";
      for (int i = 0; i < count; ++i) text += "Value" + std::to_string(i) + "=/lib/f" + std::to_string(i) + "/\r\n";
      const std::string file = dir.Write("long.zuv", text);
      TProjectInfo q;
      TProjectFileExtras extras;
      std::string msg;
      const TProjectReadResult r = ReadProjectFile(file, q, "/data", extras, msg);
      if (count > MaxProjectListValues) {
        EXPECT_EQ(r, prUnreadable);
        EXPECT_EQ(msg, "Error opening \"" + file + "\".\r\nIt cannot be read as a project: the section [" + section +
                           "] has the Count " + std::to_string(count) +
                           ", more values than a project may hold (at most 100000).");
        continue;
      }
      ASSERT_EQ(r, prOk) << msg;
      const TStringList &list = std::string(section) == "SearchPath" ? q.SearchPaths : q.DeviceFlags;
      ASSERT_GT(list.Count(), 0);
      EXPECT_EQ(list[list.Count() - 1], "/lib/f" + std::to_string(count - 1) + "/");
    }
}

// A ".zuv" that cannot be read as a project is refused with the reason, and
// the file keeps its bytes; what any INI file may hold still opens.
TEST(ProjectFile, AFileThatIsNoProjectIsRefusedWithItsReason) {
  TTempDir dir;
  std::string random;
  for (int i = 0; i < 256; ++i) random += char((i * 167 + 13) & 0xFF);
  const struct {
    std::string bytes;
    const char *reason;
  } refused[] = {
      {random, "line 2 holds the control byte $02"},
      {std::string("[DeviceName]\r\nValue=P16F877A\r\n\0\0\0\0", 34), "line 3 holds the control byte $00"},
      {"", "it is empty"},
      {"  \r\n\r\n", "it is empty"},
      {"program first;\r\nbegin\r\nend.\r\n", "line 1 is neither a section nor a comment"},
      {"; a comment\r\nValue=P16F877A\r\n[DeviceName]\r\n", "line 2 is neither a section nor a comment"},
      {"; only comments\r\n# here\r\n", "it holds no section"},
      {":020000040000FA\r\n:00000001FF\r\n", "line 1 is neither a section nor a comment"},
      {"[Other]\nx=1\n", "it names no device"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.reason);
    const std::string path = dir.Write("damaged.zuv", c.bytes);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prUnreadable);
    EXPECT_EQ(msg, "Error opening \"" + path + "\".\r\nIt cannot be read as a project: " + c.reason + ".");
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
  }
  for (const char *text : {"\xEF\xBB\xBF[DeviceName]\r\nValue=P16F877A\r\n[MainUnit]\r\nValue=m.zeul\r\n",
                           "; written by hand\r\n\r\n[DeviceName]\r\nValue=P16F877A\r\nnot a key\r\n[MainUnit]\r\nValue=m.zeul\r\n",
                           "[DeviceName]\r\n\tValue=P16F877A\r\n[MainUnit]\r\nValue=m.zeul\r\n"}) {
    SCOPED_TRACE(text);
    const std::string path = dir.Write("good.zuv", text);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prOk) << msg;
  }
}

// The description is one line of the file: line ends and control bytes
// become blanks, so the file stays a project; a project without one has no
// section for it, and an emptied one is written empty.
TEST(ProjectFile, TheDescriptionIsOneLineOfItsProject) {
  TTempDir dir;
  TProjectInfo p;
  p.SetProjectFile(dir.File("d.zuv"));
  p.SetDevice("P16F877A");
  p.MainUnit = "d.zeul";
  p.Description = "two\r\nlines\x01 and a\ttab ";
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(p, false, -1, msg)) << msg;
  EXPECT_NE(ReadFileBytes(p.ProjectFile).find("[Description]\r\nValue=two  lines  and a\ttab \r\n"), std::string::npos);
  TProjectInfo q;
  TProjectFileExtras extras;
  ASSERT_EQ(ReadProjectFile(p.ProjectFile, q, "/data", extras, msg), prOk) << msg;
  EXPECT_EQ(q.Description, "two  lines  and a\ttab ");
  q.Description.clear();
  ASSERT_TRUE(WriteProjectFile(q, false, -1, msg)) << msg;
  EXPECT_NE(ReadFileBytes(p.ProjectFile).find("[Description]\r\nValue=\r\n"), std::string::npos);
  TProjectInfo none;
  none.SetProjectFile(dir.File("none.zuv"));
  ASSERT_TRUE(WriteProjectFile(none, false, -1, msg)) << msg;
  EXPECT_EQ(ReadFileBytes(none.ProjectFile).find("Description"), std::string::npos);
}

namespace {
// The parts of a project a reader fills, as one comparable text.
struct TReadProject {
  std::string Device, MainUnit, Flags, Units, Folders;
  double Clock = 0;
  int32_t Build = 0, Debugger = 0, Eeprom = 0, Tab = -1;
  std::string Description;
};
TReadProject Parts(const TProjectInfo &p, const TProjectFileExtras &e) {
  return {p.Device, p.MainUnit, p.DeviceFlags.Text(), p.ProjectFiles.Text(), p.SearchPaths.Text(), p.Clock,
          p.BuildType, p.DebuggerType, p.UseEepromFile, e.TabIndex, p.Description};
}
}  // namespace

// A project file cut at any byte either opens the whole project or is
// refused with the reason; it never opens in part. A cut at a line end
// after which only whole sections remain is a complete project by the
// format (what a section left out holds is its default), so it opens
// with the same device, clock and main unit and each list either whole
// or, its section gone, empty. The example as it is in the checkout (LF)
// and as the writer writes a project (CR LF, lists, tab, description).
TEST(ProjectFile, AFileCutAtAnyByteOpensWholeOrIsRefused) {
  TTempDir dir;
  TProjectInfo w;
  w.SetProjectFile(dir.File("written.zuv"));
  w.SetDevice("P18F452");
  w.SetClock(20);
  w.MainUnit = "blink.zeul";
  w.DeviceFlags.Add("_HS_OSC_1H");
  w.DeviceFlags.Add("_WDT_OFF_2H");
  w.ProjectFiles.Add("blink.zeul");
  w.ProjectFiles.Add("lcd.zeul");
  w.SearchPaths.Add("/lib/a/");
  w.SetBuildType(1);
  w.UseEepromFile = 1;
  w.Description = "a blinking light";
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(w, false, 1, msg)) << msg;
  for (const std::string &source : {ExamplesDir() + "/first/first.zuv", w.ProjectFile}) {
    SCOPED_TRACE(source);
    const std::string whole = ReadFileBytes(source);
    ASSERT_FALSE(whole.empty());
    TProjectInfo full;
    TProjectFileExtras fullExtras;
    ASSERT_EQ(ReadProjectFile(source, full, "/data", fullExtras, msg), prOk) << msg;
    const TReadProject want = Parts(full, fullExtras);
    int opened = 0;
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      const std::string bytes = whole.substr(0, cut);
      const std::string path = dir.Write("cut.zuv", bytes);
      TProjectInfo p;
      TProjectFileExtras extras;
      if (ReadProjectFile(path, p, "/data", extras, msg) != prOk) {
        EXPECT_EQ(msg.rfind("Error opening \"" + path + "\".\r\nIt cannot be read as a project: ", 0), 0u) << msg;
        EXPECT_EQ(ReadFileBytes(path), bytes);
        continue;
      }
      ++opened;
      ASSERT_TRUE(cut == whole.size() || whole[cut - 1] == '\n' || whole[cut - 1] == '\r') << "opened a cut line";
      const TReadProject got = Parts(p, extras);
      EXPECT_EQ(got.Device, want.Device);
      EXPECT_EQ(got.MainUnit, want.MainUnit);
      EXPECT_DOUBLE_EQ(got.Clock, want.Clock);
      auto wholeOrGone = [&](const std::string &value, const std::string &wanted, const char *section, const std::string &none) {
        if (value != wanted) {
          EXPECT_EQ(value, none) << section;
          EXPECT_EQ(bytes.find(std::string("[") + section + "]"), std::string::npos) << section;
        }
      };
      wholeOrGone(got.Flags, want.Flags, "DeviceFlags", "");
      wholeOrGone(got.Units, want.Units, "ProjectFiles", "");
      // The search path: the defaults, then the file's folders.
      EXPECT_EQ(p.SearchPaths.Count(), bytes.find("[SearchPath]") == std::string::npos ? 3 : full.SearchPaths.Count());
      wholeOrGone(std::to_string(got.Build) + std::to_string(got.Debugger), std::to_string(want.Build) + std::to_string(want.Debugger), "BuildSimDebug", "00");
      wholeOrGone(std::to_string(got.Eeprom), std::to_string(want.Eeprom), "EEPROMinfo", "0");
      wholeOrGone(std::to_string(got.Tab), std::to_string(want.Tab), "TabIndex", "-1");
      wholeOrGone(got.Description, want.Description, "Description", "");
    }
    EXPECT_GT(opened, 1) << "the whole file and its cuts at the ends of whole sections open";
  }
}

// What a project needs and a section cut short, each refused with its
// reason; the file keeps its bytes.
TEST(ProjectFile, AProjectThatLacksAPartIsRefusedWithTheReason) {
  TTempDir dir;
  const std::string device = "[DeviceName]\r\nValue=P16F877A\r\n";
  const std::string main = "[MainUnit]\r\nValue=m.zeul\r\n";
  const struct {
    std::string bytes;
    const char *reason;
  } cases[] = {
      {main, "it names no device"},
      {"[DeviceName]\r\nValue=\r\n" + main, "it names no device"},
      {device, "it names no main unit"},
      {device + "[MainUnit]\r\nValue=\r\n[ProjectFiles]\r\nCount=0\r\n", "it names no main unit"},
      {device + main + "[ProjectFiles]\r\nCount=2\r\nValue0=m.zeul\r\n",
       "the section [ProjectFiles] is cut short: its Count is 2 but it has no Value1"},
      {device + main + "[DeviceFlags]\r\n", "the section [DeviceFlags] is cut short: it has no Count"},
      {device + main + "[SearchPath]\r\nCount=x\r\n",
       "the section [SearchPath] has the Count \"x\", which is no number of entries"},
      {device + main + "[BuildSimDebug]\r\nBuild=0\r\n", "the section [BuildSimDebug] is cut short: it has no SimDebug"},
      {device + "[MainUnit]\r\n", "the section [MainUnit] is cut short: it has no Value"},
      {device + main + "[EEPROMinfo]\r\nisused", "its last line (line 6) has no line end: the file was cut short"},
      {device + main + "[ProjectFi", "line 5 is a section header cut short"},
      {device + "[MainUnit\r\nValue=m.zeul\r\n", "line 3 is a section header cut short"},
      {"[DeviceName]\r\nValue=" + std::string(2000000, 'P') + "\r\n" + main,
       "its device name of 2000000 characters (\"PPPPPPPPPPPPPPPPPP...PPPPPPPPPPPPPPPPPPP\") is no device"},
      {device + "[MainUnit]\r\nValue=" + std::string(300, 'u') + ".zeul\r\n",
       "its main unit's name of 305 characters is longer than a file name can be"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string path = dir.Write("damaged.zuv", c.bytes);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prUnreadable);
    EXPECT_EQ(msg, "Error opening \"" + path + "\".\r\nIt cannot be read as a project: " + c.reason + ".");
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
  }
}

// A UTF-8 byte order mark before the first section is read as the text it
// stands before: the project's own device and main unit, not defaults.
// A project written with a byte order mark is read as the text after it,
// and written again (as a build saves it) with its mark and its line ends.
TEST(ProjectFile, AByteOrderMarkIsReadAsTheTextAfterItAndKept) {
  TTempDir dir;
  for (const std::string end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
    const std::string text = std::string("\xEF\xBB\xBF[DeviceName]") + end + "Value=P18F452" + end + "[MainUnit]" + end +
                             "Value=m.zeul" + end;
    const std::string path = dir.Write("bom.zuv", text);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    ASSERT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prOk) << msg;
    EXPECT_EQ(p.Device, "P18F452");
    EXPECT_EQ(p.MainUnit, "m.zeul");
    p.SetClock(20);
    ASSERT_TRUE(WriteProjectFile(p, false, 0, msg)) << msg;
    const std::string written = ReadFileBytes(path);
    EXPECT_EQ(written.rfind("\xEF\xBB\xBF[DeviceName]" + end + "Value=P18F452" + end, 0), 0u) << written;
    EXPECT_NE(written.find("[DeviceClock]" + end + "Value=20" + end), std::string::npos) << written;
    EXPECT_EQ(written.find(end == "\n" ? "\r" : "\n\n\n"), std::string::npos) << "other line ends: " << written;
    ASSERT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prOk) << msg;
    EXPECT_EQ(p.Clock, 20);
  }
}

// A message names a file's path by at most a readable length, its file
// name kept.
TEST(ProjectFile, AVeryLongPathIsCutInItsMessage) {
  TTempDir dir;
  const std::string folder = dir.File(std::string(200, 'f') + "/" + std::string(200, 'g') + "/" + std::string(200, 'h'));
  std::filesystem::create_directories(folder);
  const std::string path = dir.Write(std::string(200, 'f') + "/" + std::string(200, 'g') + "/" + std::string(200, 'h') + "/p.zuv", "");
  TProjectInfo p;
  TProjectFileExtras extras;
  std::string msg;
  EXPECT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prUnreadable);
  const std::string first = msg.substr(0, msg.find('\r'));
  EXPECT_LE(first.size(), ReadableNameLimit + 20) << first;
  EXPECT_NE(first.find("...hhhh"), std::string::npos) << first;
  EXPECT_NE(first.find("/p.zuv\"."), std::string::npos) << first;
}

namespace {
// A project as the IDE holds it, to be saved.
TProjectInfo SavedProject(const std::string &file) {
  TProjectInfo p;
  p.SetProjectFile(file);
  p.SetDevice("P16F877A");
  p.SetClock(8);
  p.MainUnit = "first.zeul";
  p.ProjectFiles.Add("first.zeul");
  p.SearchPaths.Add("/lib/a/");
  p.DeviceFlags.Add("_HS_OSC");
  p.Modified = 1;
  return p;
}

// A file of `size` bytes that takes no room on the disk (its bytes are NULs).
void SparseFile(const std::string &path, off_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}
}  // namespace

// A project file damaged on disk after it was opened (lines put before its
// first section, a header cut short after its last; or another kind of file
// put in its place) is no project: a save writes the whole project afresh
// over it, as a save to a new file would, and says why the file was no
// project; nothing of the damage stays. Into a project that another writer
// changed the save goes as before: its other keys stay.
TEST(ProjectFile, ASaveOverAFileThatIsNoProjectAnyMoreWritesTheWholeProjectAfresh) {
  TTempDir dir;
  std::string msg, replaced;
  TProjectInfo fresh = SavedProject(dir.File("fresh.zuv"));
  ASSERT_TRUE(WriteProjectFile(fresh, false, 0, msg)) << msg;
  const std::string afresh = ReadFileBytes(fresh.ProjectFile);

  const std::string project = dir.File("first.zuv");
  TProjectInfo opened = SavedProject(project);
  ASSERT_TRUE(WriteProjectFile(opened, false, 0, msg)) << msg;
  const std::string written = ReadFileBytes(project);
  std::string random;
  for (int i = 0; i < 300; ++i) random += char((i * 151 + 3) & 0xFF);
  const struct {
    const char *Name;
    std::string Bytes;
    std::string Reason;
  } damaged[] = {
      {"garbage before, a header cut short after", "garbage\r\n" + written + "[Search", "line 1 is neither a section nor a comment"},
      {"a header cut short", written + "[SearchPa",
       "line " + std::to_string(std::count(written.begin(), written.end(), '\n') + 1) + " is a section header cut short"},
      {"a list cut short", written.substr(0, written.find("Value0=/lib/a/")),
       "the section [SearchPath] is cut short: its Count is 1 but it has no Value0"},
      {"random bytes", random, ProjectTextProblem(random)},
      {"an empty file", "", "it is empty"},
      {"another program's INI file", "[Window]\r\nLeft=10\r\nTop=20\r\n", "it names no device"},
  };
  for (const auto &d : damaged) {
    SCOPED_TRACE(d.Name);
    std::ofstream(project, std::ios::binary | std::ios::trunc) << d.Bytes;
    TProjectInfo p = SavedProject(project);
    EXPECT_TRUE(WriteProjectFile(p, false, 0, msg, &replaced)) << msg;
    EXPECT_EQ(replaced, "it cannot be read as a project: " + d.Reason);
    EXPECT_EQ(p.Modified, 0);
    EXPECT_EQ(ReadFileBytes(project), afresh) << "the whole project, nothing of the damage";
    TProjectInfo q;
    TProjectFileExtras extras;
    EXPECT_EQ(ReadProjectFile(project, q, "/data", extras, msg), prOk) << msg;
  }

  // Far larger than any project: written afresh without a byte read.
  SparseFile(project, off_t(1) << 30);
  TProjectInfo big = SavedProject(project);
  EXPECT_TRUE(WriteProjectFile(big, false, 0, msg, &replaced)) << msg;
  EXPECT_EQ(replaced, "it cannot be read as a project: it holds 1073741824 bytes, more than a project file holds "
                      "(at most 33554432)");
  EXPECT_EQ(ReadFileBytes(project), afresh);

  // A project another writer changed: its keys stay, nothing is said.
  std::ofstream(project, std::ios::binary | std::ios::trunc)
      << written + "[Other]\r\nKept=1\r\n";
  TProjectInfo p = SavedProject(project);
  p.SetClock(20);
  EXPECT_TRUE(WriteProjectFile(p, false, 0, msg, &replaced)) << msg;
  EXPECT_EQ(replaced, "");
  const std::string merged = ReadFileBytes(project);
  EXPECT_NE(merged.find("[Other]\r\nKept=1\r\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("[DeviceClock]\r\nValue=20\r\n"), std::string::npos) << merged;
}

// What stands where the project file is but is no file (a FIFO, a device,
// a folder, a loop of symbolic links) is said as what it is, when the
// project is opened and when it is saved; nothing waits on a FIFO and
// nothing is written. A file far larger than any project is refused by its
// size before a byte of it is read.
TEST(ProjectFile, AProjectFileThatIsNoFileOrFarTooLargeIsSaidAsWhatItIs) {
  TTempDir dir;
  const std::string fifo = dir.File("fifo.zuv"), folder = dir.File("folder.zuv"), loop = dir.File("loop.zuv"),
                    device = dir.File("device.zuv"), dangling = dir.File("dangling.zuv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(loop, loop);
  std::filesystem::create_symlink("/dev/null", device);
  std::filesystem::create_symlink(dir.File("nowhere.zuv"), dangling);
  const struct {
    std::string Path;
    const char *Reason;
  } cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {folder, "it is a folder, not a regular file"},
      {loop, "it is a loop of symbolic links, not a regular file"},
      {device, "it is a character device, not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Reason);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(c.Path, p, "/data", extras, msg), prUnreadable);
    std::string sentence = c.Reason;
    sentence[0] = 'I';
    EXPECT_EQ(msg, "Error opening \"" + c.Path + "\".\r\n" + sentence + ".");
    bool missing = true;
    EXPECT_EQ(ProjectFileProblem(c.Path, missing), c.Reason);
    EXPECT_FALSE(missing);
    TProjectInfo saved = SavedProject(c.Path);
    EXPECT_FALSE(WriteProjectFile(saved, false, 0, msg));
    EXPECT_EQ(msg, "Error writing to \"" + c.Path + "\".\r\n" + sentence + ".");
    EXPECT_EQ(saved.Modified, 1);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_directory(folder) && std::filesystem::is_empty(folder));
  // Nothing there, or a link to nothing: not found, as before.
  for (const std::string &path : {dir.File("none.zuv"), dangling}) {
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(path, p, "/data", extras, msg), prMissing);
    EXPECT_EQ(msg, "File \"" + path + "\" was not found.");
  }

  for (const off_t size : {off_t(MaxProjectFileBytes) + 1, off_t(1) << 30}) {
    SCOPED_TRACE(size);
    const std::string big = dir.File("big.zuv");
    SparseFile(big, size);
    TProjectInfo p;
    TProjectFileExtras extras;
    std::string msg;
    EXPECT_EQ(ReadProjectFile(big, p, "/data", extras, msg), prUnreadable);
    EXPECT_EQ(msg, "Error opening \"" + big + "\".\r\nIt cannot be read as a project: it holds " +
                       std::to_string(size) + " bytes, more than a project file holds (at most 33554432).");
  }
}

// A process stopped (as Ctrl+Z stops one) while it holds the project
// file's lock: a save waits the lock's wait, then writes nothing, neither
// into the project nor afresh over one damaged on disk, and says why; the
// project stays modified. Once the holder is gone, the save goes through.
TEST(ProjectFile, ASaveWithoutTheLockWritesNothingAndSaysWhy) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string project = dir.File("first.zuv");
  std::string msg;
  TProjectInfo first = SavedProject(project);
  ASSERT_TRUE(WriteProjectFile(first, false, 0, msg)) << msg;
  const std::string written = ReadFileBytes(project);
  const pid_t holder = ::fork();
  if (holder == 0) {
    TFileLock lock(project);
    if (!lock.Held()) _exit(1);
    ::raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));
  const int64_t wait = SetFileLockWait(300'000);
  const std::string said = "Error writing to \"" + project + "\".\r\nProcess " + std::to_string(holder) + " (" +
                           ProgramName() + ") holds the lock of \"" + project +
                           "\" and did not let it go within 0.3 seconds.";
  for (const std::string &onDisk : {written, "garbage\r\n" + written + "[Search"}) {
    SCOPED_TRACE(onDisk.substr(0, 12));
    std::ofstream(project, std::ios::binary | std::ios::trunc) << onDisk;
    const bool bounded = InProcesses(1, 30, [&](int) {
      TProjectInfo p = SavedProject(project);
      p.SetClock(20);
      std::string message, replaced;
      return !WriteProjectFile(p, false, 0, message, &replaced) && message == said && replaced.empty() &&
             p.Modified == 1;
    });
    EXPECT_TRUE(bounded) << "the save waited for the stopped holder, wrote, or did not say why";
    EXPECT_EQ(ReadFileBytes(project), onDisk);
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  SetFileLockWait(wait);
  TProjectInfo p = SavedProject(project);
  p.SetClock(20);
  std::string replaced;
  ASSERT_TRUE(WriteProjectFile(p, false, 0, msg, &replaced)) << msg;
  EXPECT_EQ(replaced, "it cannot be read as a project: line 1 is neither a section nor a comment");
  EXPECT_NE(ReadFileBytes(project).find("[DeviceClock]\r\nValue=20\r\n"), std::string::npos);
}

namespace {
std::vector<std::string> FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A window's project as read from its file.
TProjectInfo Opened(const std::string &file) {
  TProjectInfo p;
  TProjectFileExtras extras;
  std::string msg;
  EXPECT_EQ(ReadProjectFile(file, p, "/data", extras, msg), prOk) << msg;
  return p;
}

// `project` written with the clock `mhz`, as a window saves it.
void WriteWithClock(const std::string &project, double mhz) {
  TProjectInfo saved = SavedProject(project);
  saved.SetClock(mhz);
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(saved, false, 0, msg)) << msg;
}

// Two windows with `project` (clock 9) open save a change each, each by
// `save` (the window 0 or 1): the first sets the clock to 19 and is held
// during its save right after the fsync of its temporary file, its lock
// held; the second ticks the ICD build and saves at once. The second waits
// for the first and saves into what it wrote: both changes are kept.
void SaveWhileAnotherSaveIsHeld(const std::string &project, const std::function<int(TProjectInfo &, int)> &save) {
  WriteWithClock(project, 9);
  TProjectInfo a = Opened(project), b = Opened(project);
  a.SetClock(19);
  b.SetBuildType(1);
  THeldAtSyscall held(SYS_fsync, [&] { return save(a, 0); });
  ASSERT_TRUE(held.Held()) << held.Why();
  const pid_t other = StartProcess([&] { return save(b, 1); });
  EXPECT_FALSE(EndsWithin(other, 1000)) << "the second save did not wait for the first";
  EXPECT_EQ(held.Wait(30), 0);
  EXPECT_EQ(WaitProcess(other, 30), 0);
  const TProjectInfo q = Opened(project);
  EXPECT_EQ(q.Clock, 19) << "the first window's save is lost";
  EXPECT_EQ(q.BuildType, 1) << "the second window's save is lost";
}
}  // namespace

// Two kolvaIDE windows of one user with first.zuv open whose runtime
// folders differ (one with a private XDG_RUNTIME_DIR, one that fell back to
// the cache folder): the first is held during Save Project after the fsync
// of its temporary file, the second ticks "kolvaICD Debug" and saves at
// once. Both changes are in the file, and nothing lies beside it but the
// folder's lock file.
TEST(ProjectFile, TwoWindowsWhoseRuntimeFoldersDifferLoseNoSave) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir, runA, runB;
  const std::string project = dir.File("first.zuv");
  SaveWhileAnotherSaveIsHeld(project, [&](TProjectInfo &p, int window) {
    ::setenv("XDG_RUNTIME_DIR", (window == 0 ? runA : runB).Path().c_str(), 1);
    std::string message;
    return WriteProjectFile(p, false, 0, message) ? 0 : 1;
  });
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{".kolva-lock", "first.zuv"}));
}

// The same with two users who share the project (a folder both may write,
// each user with a runtime folder of their own): each user's programs see
// the other's lock. Needs root, for the two users.
TEST(ProjectFile, TwoUsersWhoShareAProjectLoseNoSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need the tests to run as root";
  TTempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string shared = dir.File("shared");
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 0777);
  const uid_t users[] = {65534, 65533};
  for (const uid_t user : users) {
    const std::string runtime = dir.File("run" + std::to_string(user));
    std::filesystem::create_directory(runtime);
    ::chown(runtime.c_str(), user, user);
    ::chmod(runtime.c_str(), 0700);
  }
  // The project is one both users may write.
  const mode_t mask = ::umask(0);
  SaveWhileAnotherSaveIsHeld(shared + "/first.zuv", [&](TProjectInfo &p, int window) {
    const uid_t user = users[window];
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
      return 2;
    ::setenv("XDG_RUNTIME_DIR", dir.File("run" + std::to_string(user)).c_str(), 1);
    std::string message;
    return WriteProjectFile(p, false, 0, message) ? 0 : 1;
  });
  ::umask(mask);
}

// A window writes only what it changed since it last read or wrote the
// file: a change another window saved meanwhile stays, be it one the
// window itself once saved otherwise; nothing changed writes nothing. A
// project saved under another name is written whole.
TEST(ProjectFile, ASaveWritesOnlyWhatTheWindowChangedSinceItsLastReadOrWrite) {
  TTempDir dir;
  const std::string project = dir.File("first.zuv");
  std::string msg;
  WriteWithClock(project, 5);
  TProjectInfo a = Opened(project), b = Opened(project);
  b.SetClock(9);
  ASSERT_TRUE(WriteProjectFile(b, false, 0, msg)) << msg;
  a.SetClock(19);
  a.SearchPaths.Add("/lib/b/");
  ASSERT_TRUE(WriteProjectFile(a, false, 0, msg)) << msg;
  b.SetBuildType(1);
  ASSERT_TRUE(WriteProjectFile(b, false, 0, msg)) << msg;
  TProjectInfo q = Opened(project);
  EXPECT_EQ(q.Clock, 19);
  EXPECT_EQ(q.BuildType, 1);
  EXPECT_GE(q.SearchPaths.IndexOf("/lib/b/"), 0);
  EXPECT_EQ(q.DeviceFlags.Text(), "_HS_OSC\r\n");

  const TFileIdentity before = FileIdentity(project);
  a.Modified = 1;
  ASSERT_TRUE(WriteProjectFile(a, false, 0, msg)) << msg;
  EXPECT_EQ(FileIdentity(project), before) << "a save without a change wrote the file";
  EXPECT_EQ(a.Modified, 0);

  // Saved as another file that holds another project: the whole project.
  const std::string other = dir.File("other.zuv");
  TProjectInfo third = SavedProject(other);
  third.SetDevice("P18F452");
  ASSERT_TRUE(WriteProjectFile(third, false, 0, msg)) << msg;
  b.SetProjectFile(other);
  ASSERT_TRUE(WriteProjectFile(b, false, 0, msg)) << msg;
  q = Opened(other);
  EXPECT_EQ(q.Device, "P16F877A");
  EXPECT_EQ(q.Clock, 9);
  EXPECT_EQ(q.BuildType, 1);
}

// The configuration flags are a set: a window's save takes out the flags it
// unticked and puts in those it ticked since it last read or wrote the
// file; what another window ticked or unticked meanwhile (an ICD build's
// "_DEBUG_ON", a flag it cleared) stays. The wizard's rows name the flags
// with their values where the file named them bare: the same flags.
TEST(ProjectFile, ASaveKeepsTheFlagsAnotherWindowTickedOrUnticked) {
  struct TCase {
    const char *Name;
    std::vector<std::string> A;  // the first window's flags as it saves them
    const char *Saved;           // the file's flags afterwards
  } const cases[] = {
      {"the same flags as the wizard names them",
       {"_HS_OSC = $3FFE", "_WDT_OFF = $3FFB", "_LVP_OFF = $3F7F"},
       "_HS_OSC\r\n_WDT_OFF\r\n_DEBUG_ON = $37FF\r\n"},
      {"one unticked", {"_HS_OSC", "_LVP_OFF"}, "_HS_OSC\r\n_DEBUG_ON = $37FF\r\n"},
      {"one ticked",
       {"_HS_OSC", "_WDT_OFF", "_LVP_OFF", "_CP_OFF = $3FFF"},
       "_HS_OSC\r\n_WDT_OFF\r\n_DEBUG_ON = $37FF\r\n_CP_OFF = $3FFF\r\n"},
      {"one for another", {"_XT_OSC", "_WDT_OFF", "_LVP_OFF"}, "_WDT_OFF\r\n_DEBUG_ON = $37FF\r\n_XT_OSC\r\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string project = dir.File("first.zuv");
    std::string msg;
    TProjectInfo first = SavedProject(project);
    first.DeviceFlags.Add("_WDT_OFF");
    first.DeviceFlags.Add("_LVP_OFF");
    ASSERT_TRUE(WriteProjectFile(first, false, 0, msg)) << msg;
    TProjectInfo a = Opened(project), b = Opened(project);
    // The second window builds for the debugger and drops "_LVP_OFF".
    b.DeviceFlags.Delete(2);
    b.DeviceFlags.Add("_DEBUG_ON = $37FF");
    b.SetBuildType(1);
    ASSERT_TRUE(WriteProjectFile(b, false, 0, msg)) << msg;
    a.DeviceFlags.Clear();
    for (const std::string &flag : c.A) a.DeviceFlags.Add(flag);
    a.SetClock(12);
    ASSERT_TRUE(WriteProjectFile(a, false, 0, msg)) << msg;
    const TProjectInfo q = Opened(project);
    EXPECT_EQ(q.DeviceFlags.Text(), c.Saved);
    EXPECT_EQ(q.Clock, 12);
    EXPECT_EQ(q.BuildType, 1);
    // Saved again unchanged, the first window writes nothing.
    const std::string bytes = ReadFileBytes(project);
    ASSERT_TRUE(WriteProjectFile(a, false, 0, msg)) << msg;
    EXPECT_EQ(ReadFileBytes(project), bytes);
  }
}

// A project its reader would refuse by its size is not written: the file
// stays as it was and the save says why.
TEST(ProjectFile, AProjectTooLargeToBeReadAgainIsNotWritten) {
  TTempDir dir;
  const std::string project = dir.File("first.zuv");
  std::string msg;
  TProjectInfo p = SavedProject(project);
  ASSERT_TRUE(WriteProjectFile(p, false, 0, msg)) << msg;
  const std::string written = ReadFileBytes(project);
  const std::string folder = "/" + std::string(7 << 20, 'f') + "/";
  for (int i = 0; i < 5; ++i) p.SearchPaths.Add(folder + std::to_string(i) + "/");
  p.Modified = 1;
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a new file" : "over the project");
    const std::string file = fresh ? dir.File("new.zuv") : project;
    p.SetProjectFile(file);
    EXPECT_FALSE(WriteProjectFile(p, false, 0, msg));
    EXPECT_EQ(msg.substr(0, msg.find("\r\n")), "Error writing to \"" + file + "\".");
    EXPECT_NE(msg.find("\r\nIt would be "), std::string::npos) << msg.substr(0, 300);
    EXPECT_NE(msg.find(" bytes long, more than a project file may hold (at most 33554432 bytes)"), std::string::npos);
    EXPECT_EQ(p.Modified, 1);
  }
  EXPECT_EQ(ReadFileBytes(project), written);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.zuv")));
}
