// What a user put into a project stays as meant, on the real window with
// the whole run-time library: Save Project As takes the pages' text into
// the new project, leaves the old project's files as they were and gives a
// project that builds; a configuration flag the device does not have is
// named by the build.
#include <QTabBar>

#include <map>

#include "BuildWindowFixture.h"
#include "ide/ui/ProjectActions.h"
#include "ide/unBuildDriver.h"
#include "ide/unProjectFile.h"

namespace fs = std::filesystem;

namespace {

// Every file below a folder with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string &folder) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
  return files;
}

void WriteText(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ProjectKeepsUserWork : public BuildWindowFixture {
protected:
  // A project in Work/<folder> whose main unit uses a unit of its folder.
  std::string WriteProjectWithHelper(const std::string &folder, const std::string &flags = "") {
    const std::string dir = Work.Path() + "/" + folder + "/";
    WriteText(dir + "old.zeul", "program old;\r\nuses helper;\r\nvar\r\n  x: byte;\r\nbegin\r\n  SetHelper;\r\n"
                                "  x := hv;\r\nend.\r\n");
    WriteText(dir + "helper.zeul",
              "unit helper;\r\nvar\r\n  hv: byte;\r\nprocedure SetHelper;\r\nbegin\r\n  hv := 5;\r\nend;\r\nend.\r\n");
    WriteText(dir + "old.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\n"
                               "Value=old.zeul\r\n" + flags + "[ProjectFiles]\r\nCount=2\r\nValue0=old.zeul\r\n"
                               "Value1=helper.zeul\r\n");
    return dir + "old.zuv";
  }
};

}  // namespace

// With an unsaved edit in the main unit, Save Project As writes what the
// page shows into the new main unit, asks nothing about the old one, leaves
// every file of the old project byte for byte as it was, and the new
// project finds the old folder's unit and builds.
TEST_F(ProjectKeepsUserWork, SaveProjectAsTakesThePagesAndLeavesTheOldProject) {
  const std::string old = WriteProjectWithHelper("old");
  fs::create_directories(Work.Path() + "/new");
  OpenProject(old);
  ASSERT_EQ(Project().ProjectFile, old);
  TfrmCodeEditor *main = Main->Pages().FindEditorPage(Work.Path() + "/old/old.zeul");
  ASSERT_NE(main, nullptr);
  std::string edited = main->Bytes();
  edited.replace(edited.find("hv;"), 3, "hv + 1;");
  main->SetBytes(edited);
  main->SetModified(true);
  const auto before = FilesUnder(Work.Path() + "/old");
  Presenter.Shown.clear();

  const std::string target = Work.Path() + "/new/new.zuv";
  ProjectActionsOf(*Main)->SaveProjectAs(target);

  EXPECT_TRUE(Presenter.Shown.empty()) << Presenter.Shown[0].Text;
  EXPECT_EQ(FilesUnder(Work.Path() + "/old"), before) << "the old project's files changed";
  ASSERT_EQ(Project().ProjectFile, target);
  EXPECT_EQ(Project().MainUnit, "new.zeul");
  EXPECT_EQ(ReadFileBytes(Work.Path() + "/new/new.zeul"), edited);
  TfrmCodeEditor *page = Main->Pages().ActiveEditor();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Main->Pages().FindEditorPage(Work.Path() + "/new/new.zeul")->Bytes(), edited);
  EXPECT_EQ(Main->Pages().FindEditorPage(Work.Path() + "/old/old.zeul"), nullptr)
      << "the old main unit is no unit of the new project";
  EXPECT_NE(Main->Pages().FindEditorPage(Work.Path() + "/old/helper.zeul"), nullptr);

  Trigger("actBuild");
  EXPECT_TRUE(Succeeded()) << RowsText();
  EXPECT_TRUE(fs::exists(Work.Path() + "/new/new.hex"));
}

// A flag of the project's list that its device does not have (another case
// here) is named in the build's messages as a warning; the others apply.
TEST_F(ProjectKeepsUserWork, TheBuildNamesAFlagTheDeviceDoesNotHave) {
  const std::string project =
      WriteProjectWithHelper("flags", "[DeviceFlags]\r\nCount=2\r\nValue0=_HS_OSC\r\nValue1=_wdt_off\r\n");
  OpenProject(project);
  ASSERT_FALSE(Main->BuildDriver->ConfigWords.empty());
  EXPECT_EQ(Main->BuildDriver->ConfigWords[0].Value, 0x3FFE) << "_HS_OSC only";
  Trigger("actBuild");
  EXPECT_TRUE(Succeeded()) << RowsText();
  const int row = RowOf("W-103");
  ASSERT_GE(row, 0) << RowsText();
  EXPECT_EQ(Messages().RowText(row, 2), "Configuration flag \"_wdt_off\" is not a flag of P16F877A: it is not applied");
  EXPECT_LT(row, RowOf("S-100"));
}

// A project file cut short, lacking a part or naming a device of two
// million characters: opening it shows one error box with the reason
// (names cut to a readable length), opens no page and no project, and
// neither Build nor closing the window writes the file. A byte order mark
// before a project's first section and before a unit's first line is read
// as the text after it: the project opens as its own and builds.
TEST_F(ProjectKeepsUserWork, ADamagedProjectIsRefusedWithItsReasonAndNeverWritten) {
  const std::string project = CopyExample("first");
  const std::string whole = ReadFileBytes(project);
  const size_t units = whole.find("Count=1\nValue0=");
  ASSERT_NE(units, std::string::npos);
  const struct {
    std::string bytes;
    const char *reason;
  } cases[] = {
      {whole.substr(0, 60), "line 7 is a section header cut short"},
      {whole.substr(0, 150), "is a section header cut short"},
      {whole.substr(0, whole.size() - 1), "has no line end: the file was cut short"},
      {whole.substr(0, units) + "Count=2\nValue0=first.zeul\n", "[ProjectFiles] is cut short"},
      {"[DeviceName]\nValue=" + std::string(2000000, 'P') + "\n" + whole.substr(whole.find("[DeviceClock]")),
       "its device name of 2000000 characters"},
  };
  Create({});
  Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
  Show();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    WriteText(project, c.bytes);
    const auto before = FilesUnder(Work.Path());
    Presenter.Shown.clear();
    Main->OpenFile(project);
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
    EXPECT_NE(Presenter.Shown[0].Text.find("It cannot be read as a project: "), std::string::npos);
    EXPECT_NE(Presenter.Shown[0].Text.find(c.reason), std::string::npos) << Presenter.Shown[0].Text;
    EXPECT_LT(Presenter.Shown[0].Text.size(), 400u);
    EXPECT_TRUE(Project().ProjectFile.empty());
    EXPECT_EQ(Main->Pages().PageCount(), 0);
    Trigger("actBuild");
    Trigger("actSaveProject");
    EXPECT_EQ(ProjectActionsOf(*Main)->CloseProject(), 0);
    EXPECT_EQ(FilesUnder(Work.Path()), before) << "a file was written";
  }

  WriteText(project, "\xEF\xBB\xBF" + whole);
  const std::string unit = Work.Path() + "/first/first.zeul";
  WriteText(unit, "\xEF\xBB\xBF" + ReadFileBytes(unit));
  Presenter.Shown.clear();
  Main->OpenFile(project);
  EXPECT_TRUE(Presenter.Shown.empty()) << Presenter.Shown[0].Text;
  EXPECT_EQ(Project().Device, "P16F877A");
  EXPECT_EQ(Project().MainUnit, "first.zeul");
  Trigger("actBuild");
  EXPECT_TRUE(Succeeded()) << RowsText();
}

// "first.zuv" is damaged on disk while it is open (a line put before its
// first section, a header cut short after its last). Save Project finds it
// no project any more: it writes the whole project afresh, as the window
// holds it, and says so with the reason; nothing of the damage stays, and
// the project opens and builds again. A close that only keeps the tab's
// index writes nothing into a file that is no project.
TEST_F(ProjectKeepsUserWork, ASaveOverAProjectDamagedOnDiskWritesItAfreshAndSaysSo) {
  const std::string project = CopyExample("first");
  OpenProject(project);
  ASSERT_EQ(Project().ProjectFile, project);
  ASSERT_GT(Main->Pages().PageCount(), 0);
  const std::string whole = ReadFileBytes(project);
  WriteText(project, "garbage\n" + whole + "[SearchPa");
  Project().SetClock(20);
  Project().Modified = 1;
  Presenter.Shown.clear();
  Trigger("actSaveProject");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Warning);
  EXPECT_EQ(Presenter.Shown[0].Text,
            ProjectWrittenAfreshText(project, "it cannot be read as a project: line 1 is neither a section nor a comment"));
  EXPECT_EQ(Project().Modified, 0);
  const std::string saved = ReadFileBytes(project);
  EXPECT_EQ(saved.find("garbage"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[SearchPa\r"), std::string::npos) << saved;
  EXPECT_EQ(saved.substr(saved.size() - 2), "\r\n") << saved;
  TProjectInfo read;
  TProjectFileExtras extras;
  std::string message;
  ASSERT_EQ(ReadProjectFile(project, read, Main->ExeDir, extras, message), prOk) << message;
  EXPECT_EQ(read.Device, "P16F877A");
  EXPECT_DOUBLE_EQ(read.Clock, 20);
  EXPECT_EQ(read.MainUnit, "first.zeul");
  Trigger("actBuild");
  EXPECT_TRUE(Succeeded()) << RowsText();

  // Damaged again, the project not modified: the close keeps the file as
  // it is.
  ASSERT_EQ(saved.substr(saved.size() - 10), "isused=0\r\n");
  const std::string cut = saved.substr(0, saved.size() - 10);  // [EEPROMinfo] without its key
  WriteText(project, cut);
  Presenter.Shown.clear();
  EXPECT_EQ(ProjectActionsOf(*Main)->CloseProject(), 0);
  EXPECT_TRUE(Presenter.Shown.empty());
  EXPECT_EQ(ReadFileBytes(project), cut);
}
