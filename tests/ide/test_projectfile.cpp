#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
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
  std::string path =
      dir.Write("p.zuv", "[ProjectFiles]\nCount=3\nValue0=a\nValue1=b\nValue2=c\nValue12=x\nValueX=keep\nOther=keep\n");
  TProjectInfo p;
  p.SetProjectFile(path);
  p.ProjectFiles.Add("a");
  p.OtherFiles.Add("/x/open.zeul");
  std::string msg;
  ASSERT_TRUE(WriteProjectFile(p, false, -1, msg));
  std::string text = ReadFileBytes(path);
  EXPECT_NE(text.find("[OtherFiles]\r\nCount=0\r\n"), std::string::npos);
  // The shorter list's file holds only what its Count says; keys that are
  // no list values stay.
  EXPECT_NE(text.find("[ProjectFiles]\r\nCount=1\r\nValue0=a\r\nValueX=keep\r\nOther=keep\r\n"), std::string::npos)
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
  } cases[] = {{0444, "Permission denied"}, {0, "it cannot be read (Permission denied)"}};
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
