// What the user owns stays as it is when the programs write files: a
// read-only file is not replaced, a symbolic link stays a link and its
// target is written, the temporary file of a write that was killed goes at
// the next write of that file, a settings file that cannot be read is
// never written (and the program hears of it once), a set of registry
// values is one write of the file. The checks of file modes run as an
// ordinary user ("nobody" when the tests run as root).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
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

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A write of `file` killed (SIGKILL) midway, in a child process: it leaves
// its temporary file.
bool KilledWrite(const std::string &file) {
  const pid_t child = ::fork();
  if (child == 0) {
    TSafeFileWriter w(file);
    w.Write("half of it");
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

// Writes over a file the user may not write, for a user document (durable)
// and a build output: nothing changes, and the reason is the system's.
TEST(KeptFiles, AReadOnlyFileIsNotReplaced) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string target = dir.Write("unit.zeul", "old text\r\n");
  ::chmod(target.c_str(), 0444);
  for (TFileSync sync : {TFileSync::Durable, TFileSync::Replace}) {
    std::string why;
    EXPECT_FALSE(WriteFileSafely(target, "new", &why, sync));
    EXPECT_EQ(why, "Permission denied");
    EXPECT_EQ(ReadFileBytes(target), "old text\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0444));
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"unit.zeul"}) << "no temporary file may stay";
  }
  // Once the user makes it writable it is written, and keeps its mode.
  ::chmod(target.c_str(), 0640);
  EXPECT_TRUE(WriteFileSafely(target, "new"));
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
}

// A link (absolute, relative, through another link) stays a link: the file
// it points to gets the text, its temporary file in that file's folder.
TEST(KeptFiles, ALinkStaysALinkAndItsTargetIsWritten) {
  TTempDir dir;
  fs::create_directories(dir.File("shared"));
  fs::create_directories(dir.File("project"));
  const std::string shared = dir.Write("shared/lib.zeul", "unit lib;\r\n");
  ::chmod(shared.c_str(), 0640);
  const struct {
    const char *Name;
    std::vector<std::pair<std::string, std::string>> Links;  // link, what it holds
  } cases[] = {
      {"absolute", {{"project/lib.zeul", shared}}},
      {"relative", {{"project/lib.zeul", "../shared/lib.zeul"}}},
      {"a link to a link", {{"project/lib.zeul", "lib2.zeul"}, {"project/lib2.zeul", "../shared/lib.zeul"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto &[link, to] : c.Links) {
      fs::remove(dir.File(link));
      fs::create_symlink(to, dir.File(link));
    }
    const std::string text = std::string("unit lib; { ") + c.Name + " }\r\n";
    for (TFileSync sync : {TFileSync::Durable, TFileSync::Replace}) {
      ASSERT_TRUE(WriteFileSafely(dir.File("project/lib.zeul"), text, nullptr, sync));
      for (const auto &[link, to] : c.Links) EXPECT_TRUE(fs::is_symlink(dir.File(link))) << link;
      EXPECT_EQ(ReadFileBytes(shared), text);
      EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0640));
      EXPECT_EQ(FolderNames(dir.File("shared")), std::vector<std::string>{"lib.zeul"});
    }
  }
  // A link that points nowhere yet: the file it names is made.
  fs::create_symlink(dir.File("shared/new.zeul"), dir.File("project/new.zeul"));
  ASSERT_TRUE(WriteFileSafely(dir.File("project/new.zeul"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir.File("project/new.zeul")));
  EXPECT_EQ(ReadFileBytes(dir.File("shared/new.zeul")), "new");
  // Links that go round in a loop are refused with the system's reason.
  fs::create_symlink("b.zeul", dir.File("project/a.zeul"));
  fs::create_symlink("a.zeul", dir.File("project/b.zeul"));
  std::string why;
  EXPECT_FALSE(WriteFileSafely(dir.File("project/a.zeul"), "x", &why));
  EXPECT_EQ(why, std::strerror(ELOOP));
  EXPECT_TRUE(fs::is_symlink(dir.File("project/a.zeul")));
}

// A link another user planted in a folder that others than its owner may
// write (a chip folder of mode 1777 in /tmp, a folder a group shares) is
// not followed by any writer (a file written whole, an INI file, a lock):
// the write fails and says why, and the victim's file behind it stays as
// it was. A link of the user's own, or of the folder's owner, is followed;
// so is any link in a folder only its owner may write. Needs root, for the
// second user: the victim is the user 65534, the other one 65533.
// (The victim's file was replaced by what was written.)
TEST(KeptFiles, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs the tests to run as root";
  constexpr uid_t victim = 65534, other = 65533;
  TTempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string own = dir.File("own"), shared = dir.File("shared"), group = dir.File("group");
  for (const std::string &f : {own, shared, group}) fs::create_directory(f);
  ::chown(own.c_str(), victim, victim);
  ::chmod(shared.c_str(), 01777);
  ::chmod(group.c_str(), 02775);
  const std::string notes = own + "/notes.txt";
  const std::string kept = "the victim's own notes\r\n";
  const auto plant = [&](const std::string &link, uid_t owner) {
    fs::remove(link);
    fs::create_symlink(notes, link);
    return ::lchown(link.c_str(), owner, owner) == 0;
  };
  const std::string refusal =
      "it is a symbolic link that another user, uid 65533, made in a folder that is not theirs: such a link is not "
      "followed";
  const struct {
    const char *Name;
    std::string Link;
    uid_t Owner;
    bool Followed;
  } cases[] = {
      {"another user's link in a sticky folder of all", shared + "/PIC16F877A.hex", other, false},
      {"another user's link in a folder a group shares", group + "/first.zuv", other, false},
      {"the user's own link in a sticky folder of all", shared + "/mine.hex", victim, true},
      {"the folder owner's link in a sticky folder of all", shared + "/root.hex", 0, true},
      {"another user's link in the user's own folder", own + "/theirs.wch", other, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(WriteFileSafely(notes, kept));
    ::chown(notes.c_str(), victim, victim);
    ASSERT_TRUE(plant(c.Link, c.Owner));
    const int status = WaitProcess(StartProcess([&] {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(victim, victim, victim) != 0 ||
          ::setresuid(victim, victim, victim) != 0)
        return 10;
      std::string why;
      const bool written = WriteFileSafely(c.Link, "written\r\n", &why);
      if (written != c.Followed || (!c.Followed && why != refusal)) return 11;
      TIniFile ini(c.Link);
      ini.WriteString("S", "k", "v");
      const bool updated = ini.UpdateFile(&why);
      if (updated != c.Followed || (!c.Followed && why != refusal)) return 12;
      TFileLock lock(c.Link);
      if (lock.Held() != c.Followed || (!c.Followed && lock.Reason() != refusal)) return 13;
      if (LinkProblem(c.Link) != (c.Followed ? "" : refusal)) return 14;
      return 0;
    }), 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_symlink(c.Link));
    EXPECT_EQ(ReadFileBytes(notes) == kept, !c.Followed) << ReadFileBytes(notes);
  }
}

// A write killed midway (SIGKILL) leaves its temporary file; the next write
// of that file removes it, and leaves alone the temporary files of other
// files and of writers that still run.
TEST(KeptFiles, TheLeftoverOfAKilledWriteGoesAtTheNextWriteOfThatFile) {
  TTempDir dir;
  const std::string target = dir.Write("main.hex", "old");
  const std::string other = dir.Write("other.hex", "other");
  TSafeFileWriter running(target);  // this process's own, still open
  ASSERT_TRUE(running.IsOpen());
  ASSERT_TRUE(KilledWrite(target));
  ASSERT_TRUE(KilledWrite(other));
  ASSERT_EQ(FolderNames(dir.Path()).size(), 5u);
  ASSERT_TRUE(WriteBuildFile(target, "new"));
  EXPECT_EQ(ReadFileBytes(target), "new");
  std::vector<std::string> left = FolderNames(dir.Path());
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[2], "main.hex");
  EXPECT_EQ(left[3], "other.hex");
  running.Discard();
  ASSERT_TRUE(WriteFileSafely(other, "new"));
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"main.hex", "other.hex"}));
}

// A build is a batch of writes: the leftovers of killed writes of any file
// of a folder go at the batch's first write into that folder, which is
// the only one that reads the folder; one left meanwhile goes at a write
// after the batch.
TEST(KeptFiles, WithinAWriteBatchAFoldersLeftoversGoAtItsFirstWriteThere) {
  TTempDir dir;
  const std::string target = dir.Write("main.hex", "old");
  const std::string other = dir.Write("other.hex", "other");
  ASSERT_TRUE(KilledWrite(other));
  {
    TWriteBatch batch;
    ASSERT_TRUE(WriteBuildFile(target, "new"));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"main.hex", "other.hex"}));
    ASSERT_TRUE(KilledWrite(target));
    ASSERT_TRUE(WriteBuildFile(target, "newer"));
    EXPECT_EQ(FolderNames(dir.Path()).size(), 3u) << "the folder was read again within the batch";
  }
  ASSERT_TRUE(WriteBuildFile(target, "newest"));
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"main.hex", "other.hex"}));
  EXPECT_EQ(ReadFileBytes(target), "newest");
}

// A settings file that exists but cannot be read is never written: every
// writer of the registry and of an INI file leaves it as it was, and the
// program hears of it once.
TEST(KeptFiles, AnUnreadableSettingsFileIsNeverWritten) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string bytes = "[Software\\Quillmark\\TERVANTO v5]\r\nLastFile1=/home/u/a.hex\r\nPIC Index=57\r\n";
  const std::string registry = dir.Write("registry.ini", bytes), settings = dir.Write("settings.ini", "[frmMain]\r\n");
  ::chmod(registry.c_str(), 0);
  ::chmod(settings.c_str(), 0);
  std::vector<std::string> told;
  OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
  TRegistry r(registry);
  EXPECT_FALSE(r.OpenKey("Software\\Quillmark\\TERVANTO v5", true));
  EXPECT_FALSE(r.WriteValues({{"PIC Index", "3"}}));
  TMruList recent;
  recent.Add("/home/u/b.zeul");
  EXPECT_FALSE(recent.SaveToRegistry(r, "Software\\Quillmark\\kolvaPascal\\Recent Files"));
  EXPECT_FALSE(r.DeleteKey("Software"));
  TIniFile ini(settings);
  EXPECT_FALSE(ini.Loaded());
  ini.WriteString("frmMain", "Last_Project", "/home/u/p.zuv");
  std::string why;
  EXPECT_FALSE(ini.UpdateFile(&why));
  EXPECT_EQ(why, "it cannot be read (Permission denied)");
  EXPECT_FALSE(SaveSettingsFile(ini));
  EXPECT_FALSE(WriteSettingsBytes(settings, "x", &why));
  EXPECT_EQ(why, "it cannot be read (Permission denied)");
  ::chmod(registry.c_str(), 0600);
  ::chmod(settings.c_str(), 0600);
  EXPECT_EQ(ReadFileBytes(registry), bytes);
  EXPECT_EQ(ReadFileBytes(settings), "[frmMain]\r\n");
  // Nothing beside them but the folder's one lock file (no lock file of
  // either file's own).
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{".kolva-lock", "registry.ini", "settings.ini"}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "The settings are not saved in \"" + registry + "\": it cannot be read (Permission denied).");
  // The check at start says the same before anything is written.
  ::chmod(settings.c_str(), 0);
  OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
  EXPECT_FALSE(CheckSettingsFile(settings));
  EXPECT_TRUE(CheckSettingsFile(registry));
  ::chmod(settings.c_str(), 0600);
  ::chmod(dir.Path().c_str(), 0500);
  EXPECT_FALSE(CheckSettingsFile(registry));
  ::chmod(dir.Path().c_str(), 0700);
  OnSettingsNotSaved(nullptr);
  ASSERT_EQ(told.size(), 2u) << "once per run";
  EXPECT_EQ(told[1], "The settings are not saved in \"" + settings + "\": it cannot be read (Permission denied).");
}

// A set of registry values and a recent list are one write of the file:
// a kill between values cannot leave half of a list.
TEST(KeptFiles, ASetOfRegistryValuesIsOneWrite) {
  TTempDir dir;
  const std::string file = dir.File("registry.ini");
  TRegistry r(file);
  ASSERT_TRUE(r.OpenKey("Software\\Quillmark\\TERVANTO v5", true));
  std::vector<std::pair<std::string, std::string>> history;
  for (int n = 1; n <= 10; ++n) history.emplace_back("LastFile" + std::to_string(n), "/h/f" + std::to_string(n));
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { EXPECT_TRUE(r.WriteValues(history)); }), 1);
  EXPECT_EQ(r.ReadString("LastFile10"), "/h/f10");
  TMruList recent;
  for (int i = 0; i < 12; ++i) recent.Add("/h/u" + std::to_string(i) + ".zeul");
  const std::string key = "Software\\Quillmark\\kolvaPascal\\Recent Files";
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { EXPECT_TRUE(recent.SaveToRegistry(r, key)); }), 2)
      << "the key made, then the list";
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { EXPECT_TRUE(recent.SaveToRegistry(r, key)); }), 1);
  recent.Delete(0);
  EXPECT_EQ(RenamesWhile(dir.Path(), [&] { EXPECT_TRUE(recent.SaveToRegistry(r, key)); }), 1);
  TMruList back;
  back.LoadFromRegistry(r, key);
  EXPECT_EQ(back.Items(), recent.Items());
}
