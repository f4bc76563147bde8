// "Build + Program" and "Kq Programmer" from the real main window, with a
// stand-in programmer program that records how it was started.
#include <QLabel>

#include <cstdlib>

#include "BuildWindowFixture.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/unProgrammerLaunch.h"
#include "platform/FileDate.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {

class ProgrammerLaunchFromWindow : public BuildWindowFixture {
protected:
  std::string Tools, Log;

  void SetUp() override {
    BuildWindowFixture::SetUp();
    Tools = Work.Path() + "/tools";
    fs::create_directories(Tools);
    fs::create_symlink(KOLVA_FAKE_PROGRAMMER, Tools + "/" + OwnProgrammerName);
    Log = Work.Path() + "/argv.txt";
    ::setenv("KOLVA_FAKE_PROGRAMMER_LOG", Log.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KOLVA_FAKE_PROGRAMMER_LOG");
    BuildWindowFixture::TearDown();
  }
  TfrmMain &OpenWithOwnProgrammer(const std::string &project) {
    OpenProject(project);
    Build().ProgramDir = Tools;
    return *Main;
  }
  // How the stand-in was started (program, then arguments); empty when it
  // did not write its file in time.
  std::vector<std::string> Started() {
    if (!ProcessEventsUntil([this] { return fs::exists(Log); })) return {};
    std::vector<std::string> lines = SplitLines(ReadFileBytes(Log));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    fs::remove(Log);
    return lines;
  }
};

using V = std::vector<std::string>;

}  // namespace

// A release build of a PIC16 project in a folder with a blank: the HEX path
// arrives as one argument; "-Q" only with "Close when finished". The launch
// marks the file programmed.
TEST_F(ProgrammerLaunchFromWindow, ReleaseBuildOfAPic16WithAndWithoutCloseWhenFinished) {
  const std::string project = CopyExample("blink16", "my projects/blink 16");
  OpenWithOwnProgrammer(project);
  const std::string hex = ChangeFileExt(project, ".hex");
  for (bool close : {true, false}) {
    SCOPED_TRACE(close ? "close when finished" : "stays open");
    Main->Settings.CloseTervanto = close;
    Trigger("actBuildAndRun");
    ASSERT_TRUE(Succeeded()) << RowsText();
    V expected = {Tools + "/TERVANTO", "-w", "-f" + hex, "-pPIC16F877A"};
    if (close) expected.push_back("-Q");
    EXPECT_EQ(Started(), expected);
    EXPECT_TRUE(Main->ProgrammedMark);
    Main->UpdateStatusBar();
    EXPECT_NE(Main->StatusPanel(3)->text().toStdString().find("Programmed"), std::string::npos);
    EXPECT_EQ(Main->LastProgrammedFile, hex);
    EXPECT_EQ(Main->LastProgrammedTime, FileAge(hex));
  }
}

// An ICD build for a device whose memory map declares an ICD start adds
// "-DON"; the programmer the registry names is the one started.
TEST_F(ProgrammerLaunchFromWindow, AnIcdBuildOfAPic18AddsDonAndTheRegisteredProgrammerStarts) {
  const std::string installed = Work.Path() + "/installed";
  fs::create_directories(installed);
  fs::create_symlink(KOLVA_FAKE_PROGRAMMER, installed + "/TERVANTO2");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(TervantoKey, true));
  ASSERT_TRUE(registry.WriteString("@", installed));
  const std::string project = CopyExample("blink18");
  OpenWithOwnProgrammer(project);
  Main->Settings.CloseTervanto = false;
  auto *setup = static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  setup->ClickBuildType(1);
  Trigger("actBuildAndRun");
  ASSERT_TRUE(Succeeded()) << RowsText();
  EXPECT_NE(RowsText().find("Success (ICD build)"), std::string::npos);
  EXPECT_EQ(Started(), (V{installed + "/TERVANTO2", "-w", "-f" + ChangeFileExt(project, ".hex"), "-pPIC18F452", "-DON"}));
  // The USB 1.1 programmer is always the tool set's own.
  Main->ProgrammerKind = 4;
  setup->ClickBuildType(0);
  Trigger("actBuildAndRun");
  EXPECT_EQ(Started(), (V{Tools + "/TERVANTO", "-w", "-f" + ChangeFileExt(project, ".hex"), "-pPIC18F452"}));
}

// A program that cannot be started: its error is shown and nothing is
// marked programmed.
TEST_F(ProgrammerLaunchFromWindow, AMissingProgramShowsTheErrorAndMarksNothing) {
  OpenWithOwnProgrammer(CopyExample("blink16"));
  Build().ProgramDir = Work.Path() + "/nothing-here";
  Presenter.Shown.clear();
  Trigger("actBuildAndRun");
  ASSERT_TRUE(Succeeded()) << RowsText();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_NE(Presenter.Shown[0].Text.find("Could not start \"" + Work.Path() + "/nothing-here/TERVANTO\""),
            std::string::npos)
      << Presenter.Shown[0].Text;
  EXPECT_GT(Presenter.Shown[0].Text.size(), Presenter.Shown[0].Text.find("\r\n") + 2) << "the system's reason follows";
  EXPECT_FALSE(Main->ProgrammedMark);
  EXPECT_EQ(Main->LastProgrammedFile, "");
}

// A build with errors starts no programmer; "Kq Programmer" starts it
// whatever the build gave.
TEST_F(ProgrammerLaunchFromWindow, ABuildWithErrorsLaunchesNothing) {
  const std::string project = CopyExample("blink16");
  std::string source = ReadFileBytes(ChangeFileExt(project, ".zeul"));
  source.replace(source.find("blinks := 0;"), 12, "blinks := ;");
  WriteFileSafely(ChangeFileExt(project, ".zeul"), source);
  OpenWithOwnProgrammer(project);
  std::vector<V> starts;
  Build().StartProgram = [&starts](const std::string &program, const std::vector<std::string> &args, std::string &) {
    starts.push_back(args);
    starts.back().insert(starts.back().begin(), program);
    return true;
  };
  Trigger("actBuildAndRun");
  EXPECT_GE(RowOf("E-"), 0) << RowsText();
  EXPECT_TRUE(starts.empty());
  EXPECT_FALSE(Main->ProgrammedMark);
  ASSERT_TRUE(Main->Actions().Action("actTervantoProgrammer")->isEnabled());
  Trigger("actTervantoProgrammer");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0][0], Tools + "/TERVANTO");
  EXPECT_TRUE(Main->ProgrammedMark);
  EXPECT_EQ(Main->LastProgrammedFile, "") << "no HEX file: nothing is remembered";
}

// Build + Program of a PIC18 J project with no Quirendo installed: the
// programmer kolvaIDE would fall back to, TERVANTO, has no J device and
// would program nothing. It is not started, a box says why, and neither
// the status bar nor the ICD start takes the chip as programmed; with
// Quirendo named by the registry, Quirendo is started.
TEST_F(ProgrammerLaunchFromWindow, APic18JDeviceIsNotMarkedProgrammedByATervantoWithoutIt) {
  CopyDataSources(KOLVA_DATA_DIR, Data.Path(), {"P18F25J10"});
  const std::string project = CopyExample("first", "first J");
  {
    std::string text = ReadFileBytes(project);
    text.replace(text.find("P16F877A"), 8, "P18F25J10");
    WriteFileSafely(project, text);
  }
  OpenWithOwnProgrammer(project);
  ASSERT_EQ(Project().Device, "P18F25J10");
  const std::string hex = ChangeFileExt(project, ".hex");
  std::vector<V> starts;
  Build().StartProgram = [&starts](const std::string &program, const std::vector<std::string> &args, std::string &) {
    starts.push_back(args);
    starts.back().insert(starts.back().begin(), program);
    return true;
  };
  Presenter.Shown.clear();
  Trigger("actBuildAndRun");
  ASSERT_TRUE(Succeeded()) << RowsText();
  EXPECT_TRUE(starts.empty()) << "TERVANTO was started for a device it does not have";
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "The chip was not programmed: TERVANTO has no device PIC18F25J10.\r\n"
            "PIC18 J devices are programmed with Quirendo, whose folder the registry key "
            "\"Software\\Quillmark\\Quirendo\" names; with the USB 2.0 programmer kolvaIDE starts it from there.");
  EXPECT_FALSE(Main->ProgrammedMark);
  Main->UpdateStatusBar();
  EXPECT_EQ(Main->StatusPanel(3)->text().toStdString(), "Compiled");
  EXPECT_EQ(Main->LastProgrammedFile, "");
  // "Kq Programmer" the same.
  Presenter.Shown.clear();
  Trigger("actTervantoProgrammer");
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_FALSE(Main->ProgrammedMark);

  // Quirendo installed: it is the one started, and the chip counts as
  // programmed.
  const std::string installed = Work.Path() + "/quirendo";
  fs::create_directories(installed);
  fs::create_symlink(KOLVA_FAKE_PROGRAMMER, installed + "/Quirendo");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(QuirendoKey, true));
  ASSERT_TRUE(registry.WriteString("@", installed));
  Presenter.Shown.clear();
  Trigger("actBuildAndRun");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0][0], installed + "/Quirendo");
  EXPECT_TRUE(Presenter.Shown.empty());
  EXPECT_TRUE(Main->ProgrammedMark);
  EXPECT_EQ(Main->LastProgrammedFile, hex);
}
