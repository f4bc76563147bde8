// Settings files that kolvaIDE and TERVANTO share (registry.ini,
// settings.ini): writers in separate processes, interleaved any way, lose
// none of each other's changes; no value, key or section name can make a
// line, a key or a section of its own; a FIFO or a device in a settings
// file's place is said and never waited on; a comment above the first
// section stays. The checks run as an ordinary user ("nobody" when the
// tests run as root).
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/TIniFile.h"
#include "platform/TMruList.h"
#include "platform/TRegistry.h"

// Four writers (two "programs", two instances each) each write values of
// their own to one registry file, many rounds: every value of every round
// is there at the end.
TEST(SharedSettings, EveryWriterKeepsEveryUpdate) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string reg = dir.File("registry.ini");
  constexpr int Rounds = 60;
  const char *keys[] = {"Software\\Quillmark\\TERVANTO v5", "Software\\Quillmark\\kolvaPascal\\Recent Files"};
  ASSERT_TRUE(InProcesses(4, 120, [&](int child) {
    TRegistry r(reg);
    for (int i = 0; i < Rounds; ++i) {
      if (!r.OpenKey(keys[child % 2], true)) return false;
      if (!r.WriteValues({{"W" + std::to_string(child) + "-" + std::to_string(i), "x"}})) return false;
      r.CloseKey();
    }
    return true;
  }));
  TRegistry r(reg);
  for (int child = 0; child < 4; ++child) {
    ASSERT_TRUE(r.OpenKey(keys[child % 2], false));
    for (int i = 0; i < Rounds; ++i)
      EXPECT_TRUE(r.ValueExists("W" + std::to_string(child) + "-" + std::to_string(i))) << child << " " << i;
  }
}

// Two instances add to one recent list at once: each adds to what the
// other stored, so every file each added is in the list.
TEST(SharedSettings, RecentListsOfTwoInstancesMerge) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string reg = dir.File("registry.ini");
  const std::string key = "Software\\Quillmark\\kolvaPascal\\Recent Files";
  ASSERT_TRUE(InProcesses(2, 60, [&](int child) {
    TRegistry r(reg);
    TMruList list(20);
    list.LoadFromRegistry(r, key);
    for (int i = 0; i < 10; ++i) {
      list.Add("/p" + std::to_string(child) + "/" + std::to_string(i) + ".zeul");
      if (!list.SaveToRegistry(r, key)) return false;
    }
    return true;
  }));
  TRegistry r(reg);
  TMruList list(20);
  list.LoadFromRegistry(r, key);
  EXPECT_EQ(list.Count(), 20);
}

// A settings.ini that two programs hold open: each save writes only what
// that program changed, on the file as the other left it.
TEST(SharedSettings, AnIniFileKeepsTheOtherWritersChanges) {
  TTempDir dir;
  const std::string file = dir.Write("settings.ini", "; the user's note\r\n[frmMain]\r\nLeft=1\r\nTop=2\r\n");
  TIniFile a(file), b(file);
  a.WriteString("frmMain", "Left", "10");
  b.WriteString("frmMain", "Top", "20");
  b.WriteString("frmOther", "Key", "v");
  ASSERT_TRUE(a.UpdateFile());
  ASSERT_TRUE(b.UpdateFile());
  a.WriteString("frmMain", "Programmer", "4");
  a.WriteString("frmMain", "Top", "20");  // as the file holds it: no change
  a.DeleteKey("frmOther", "Key");
  ASSERT_TRUE(a.UpdateFile());
  EXPECT_EQ(ReadFileBytes(file),
            "; the user's note\r\n\r\n[frmMain]\r\nLeft=10\r\nTop=20\r\nProgrammer=4\r\n\r\n[frmOther]\r\n");
  EXPECT_EQ(TIniFile(file).ReadString("frmMain", "Top", ""), "20");
}

// What would not read back as written is refused: nothing is written, the
// reason is given, and the writes before it are written at the next save.
TEST(SharedSettings, NoValueMakesALineAKeyOrASection) {
  struct TCase {
    std::string Section, Key, Value, Why;
  };
  const std::vector<TCase> cases = {
      {"S", "@", "a\n[Software\\Quillmark\\Quirendo]\n@=/tmp/evil\n", "the value of \"@\" holds a line break"},
      {"S", "LastFile1", "/new\r", "the value of \"LastFile1\" holds a line break"},
      {"S", "a\nb", "v", "the key name \"a\nb\" would not read back as it is"},
      {"S", "a=b", "v", "the key name \"a=b\" would not read back as it is"},
      {"S", "[T]", "v", "the key name \"[T]\" would not read back as it is"},
      {"S", ";k", "v", "the key name \";k\" would not read back as it is"},
      {"S", " k", "v", "the key name \" k\" would not read back as it is"},
      {"S\n[T", "k", "v", "the section name \"S\n[T\" would not read back as it is"},
      {" S", "k", "v", "the section name \" S\" would not read back as it is"},
  };
  for (const TCase &c : cases) {
    TTempDir dir;
    const std::string file = dir.Write("registry.ini", "[S]\r\nold=1\r\n");
    TIniFile ini(file);
    ini.WriteString("S", "before", "2");
    ini.WriteString(c.Section, c.Key, c.Value);
    std::string why;
    EXPECT_FALSE(ini.UpdateFile(&why)) << c.Why;
    EXPECT_EQ(why, c.Why);
    EXPECT_EQ(ReadFileBytes(file), "[S]\r\nold=1\r\n") << c.Why;
    EXPECT_TRUE(ini.UpdateFile(&why)) << why;
    EXPECT_EQ(ReadFileBytes(file), "[S]\r\nold=1\r\nbefore=2\r\n") << c.Why;
  }
  // Through the registry: the write fails and the program is told.
  TTempDir dir;
  const std::string reg = dir.File("registry.ini");
  std::vector<std::string> told;
  OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
  TRegistry r(reg);
  ASSERT_TRUE(r.OpenKey("Software\\Quillmark\\TERVANTO", true));
  EXPECT_FALSE(r.WriteString("@", "/opt/t\n[Software\\Quillmark\\Quirendo]\n@=/tmp/evil"));
  EXPECT_FALSE(r.OpenKey("Software\\Quillmark\\a\n[x]", true));
  OnSettingsNotSaved(nullptr);
  EXPECT_FALSE(r.KeyExists("Software\\Quillmark\\Quirendo"));
  EXPECT_EQ(ReadFileBytes(reg).find("evil"), std::string::npos);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], SettingsNotSavedText(reg, "the value of \"@\" holds a line break"));
  // A recent file whose folder name holds a line break is not stored.
  TMruList recent;
  recent.Add("/home/u/a\n[Software\\Quillmark\\Quirendo]\n@=/tmp/evil/u.zeul");
  recent.Add("/home/u/b.zeul");
  EXPECT_FALSE(recent.SaveToRegistry(r, "Software\\Quillmark\\kolvaPascal\\Recent Files"));
  EXPECT_EQ(recent.Items(), std::vector<std::string>{"/home/u/b.zeul"});
  EXPECT_EQ(ReadFileBytes(reg).find("evil"), std::string::npos);
}

// A FIFO or a device in a settings file's place: read and written by no
// one, said once, and nothing waits on it.
TEST(SharedSettings, AFifoOrADeviceIsNeverWaitedOn) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string fifo = dir.File("registry.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("settings.ini");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_TRUE(InProcesses(1, 20, [&](int) {
    std::vector<std::string> told;
    OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
    if (CheckSettingsFile(fifo)) return false;
    TRegistry r(fifo);
    if (r.OpenKey("Software\\Quillmark\\TERVANTO v5", true)) return false;
    TIniFile ini(zero);
    if (ini.Loaded()) return false;
    ini.WriteString("frmMain", "Left", "1");
    std::string why;
    if (ini.UpdateFile(&why) || why != "it is a character device, not a regular file") return false;
    return told.size() == 1 && told[0] == SettingsNotSavedText(fifo, "it is a FIFO, not a regular file");
  })) << "a settings reader waited on a FIFO or a device, or did not say so";
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(zero.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
