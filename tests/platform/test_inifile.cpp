#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <filesystem>

TEST(IniFile, ReadsEveryLineEndAndLooksUpIgnoringCase) {
  TIniFile ini = TIniFile::FromText("[Project]\r\nDevice=P16F877A\nClock=8.000000\rName = a = b \n; note\n[Files]\nA=x.zeul\n");
  EXPECT_EQ(ini.ReadString("project", "DEVICE", ""), "P16F877A");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Project", "Clock", 0), 8.0);
  EXPECT_EQ(ini.ReadString("Project", "name", ""), " a = b ") << "values are taken verbatim";
  EXPECT_EQ(ini.ReadString("Project", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Project", "Device", 7), 7);
  EXPECT_TRUE(ini.SectionExists("FILES"));
  TStringList keys;
  ini.ReadSection("Project", keys);
  EXPECT_EQ(keys.Text(), "Device\r\nClock\r\nName\r\n");
}

TEST(IniFile, WritesKeepFileOrderAndUseCrLf) {
  TTempDir dir;
  std::string path = dir.Write("p.zuv", "[B]\nz=1\n[A]\ny=2\n");
  {
    TIniFile ini(path);
    ini.WriteString("a", "Y", "3");
    ini.WriteInteger("B", "x", -4);
    ini.WriteBool("C", "on", true);
    ini.WriteFloat("C", "clock", 20.5);
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(ReadFileBytes(path), "[B]\r\nz=1\r\nx=-4\r\n\r\n[A]\r\ny=3\r\n\r\n[C]\r\non=1\r\nclock=20.5\r\n");
  TIniFile again(path);
  again.EraseSection("b");
  again.DeleteKey("C", "ON");
  EXPECT_EQ(again.Text(), "[A]\r\ny=3\r\n\r\n[C]\r\nclock=20.5\r\n");
}

TEST(IniFile, AFolderInPlaceOfTheFileIsUnreadableNotAnException) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("settings.ini"));
  std::string bytes = "kept";
  EXPECT_FALSE(ReadWholeFile(dir.File("settings.ini"), bytes));
  TIniFile ini(dir.File("settings.ini"));
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ReadInteger("frmMain", "Programmer", 3), 3);
}
