/*
 * Checks the project settings object and the line list that holds mark objects. The value setters
 * of TProjectInfo raise its Modified flag when a value really changes, while SetProjectFile
 * derives the folder and the output names and leaves the flag alone. File look-up depends on the
 * SearchPaths filled in beforehand. The last test reads the defaults of the mark and watch
 * records.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "compiler/IdeClasses.h"

TEST(ProjectInfo, DeviceFamilyFollowsEveryName) {
  TProjectInfo p;
  EXPECT_EQ(p.Modified, 0);
  // One object takes the names in turn, so the family flag must also fall back to 0 after a P18
  // name; lower case counts as well.
  struct Step {
    const char *device;
    uint8_t pic18;
  } steps[] = {{"P18F452", 1}, {"X1", 0}, {"p18f4520", 1}, {"P12F675", 0}, {"P16F84A", 0}};
  for (const auto &s : steps) {
    p.SetDevice(s.device);
    EXPECT_EQ(p.IsPic18, s.pic18) << s.device;
  }
  EXPECT_EQ(p.Modified, 1);
}

TEST(ProjectInfo, SettersMarkOnlyRealChanges) {
  TProjectInfo p;
  p.SetClock(8);
  EXPECT_EQ(p.Modified, 1);
  p.Modified = 0;
  p.SetClock(8);
  // These repeat the values a new object starts with, so the flag must stay clear.
  p.SetBuildType(0);
  p.SetDebuggerType(0);
  p.SetDevice("");
  EXPECT_EQ(p.Modified, 0);
  p.SetDebuggerType(1);
  EXPECT_EQ(p.Modified, 1);
}

TEST(ProjectInfo, ProjectFileDerivesTheOutputNames) {
  TProjectInfo p;
  // The folder has a dot of its own, which must survive: only the extension of the file name is
  // replaced.
  p.SetProjectFile("/work/Blink.v2/Blink.zuv");
  EXPECT_EQ(p.ProjectDir, "/work/Blink.v2/");
  EXPECT_EQ(p.DbgFile, "/work/Blink.v2/Blink.dbg");
  EXPECT_EQ(p.HexFile, "/work/Blink.v2/Blink.hex");
  EXPECT_EQ(p.AsmFile, "/work/Blink.v2/Blink.asm");
  EXPECT_EQ(p.LstFile, "/work/Blink.v2/Blink.lst");
  EXPECT_EQ(p.Modified, 0);
  // A bare or relative name is the file in the current folder, kept as an
  // absolute path so the outputs do not follow a later change of folder.
  const std::string cwd = std::filesystem::current_path().string() + "/";
  p.SetProjectFile("first.zuv");
  EXPECT_EQ(p.ProjectDir, cwd);
  EXPECT_EQ(p.HexFile, cwd + "first.hex");
  p.SetProjectFile("sub/../other/first.zuv");
  EXPECT_EQ(p.ProjectDir, cwd + "other/");
  p.SetProjectFile("");
  EXPECT_EQ(p.ProjectDir, "");
}

TEST(ProjectInfo, FindOnSearchPathNeverUsesTheCurrentFolder) {
  TTempDir a, b;
  b.Write("Lcd.zeul", "unit lcd;");
  TProjectInfo p;
  EXPECT_EQ(p.FindOnSearchPath("Lcd.zeul"), "");
  p.SearchPaths.Add("");
  p.SearchPaths.Add(a.Path() + "/");
  p.SearchPaths.Add(b.Path());
  // The match ignores case, and the result carries the spelling found on disk.
  EXPECT_EQ(p.FindOnSearchPath("lcd.ZEUL"), b.Path() + "/Lcd.zeul");
  EXPECT_EQ(p.FindOnSearchPath("none.zeul"), "");
}

TEST(EditorLines, OwnsItsMarks) {
  TEditorLines lines;
  auto *info = new TLineInfo;
  EXPECT_EQ(info->Kind, 3);
  info->Line = 12;
  // The test never deletes info; from here on it belongs to the list.
  lines.AddObject("12", info);
  EXPECT_EQ(lines.Info(0)->Line, 12);
  TWatchClass w;
  EXPECT_EQ(w.Address, -1);
  EXPECT_EQ(w.ShowType, 1);
  EXPECT_EQ(w.ValidTo, -1);
}
