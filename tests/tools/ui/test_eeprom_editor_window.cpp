// The EEPROM data editor's window: loading when shown, editing through the
// hex edit, the one "Invalid EEPROM file" message, writing on close, and its
// place in the main window (the project's "isused", the build's bytes).
#include <QCheckBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../ide/ui/MainWindowFixture.h"
#include "ToolsUiSupport.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/ProjectActions.h"
#include "ide/unBuildDriver.h"
#include "ide/ui/ToolWindowsStartup.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"
#include "tools/ui/EEDump.h"

namespace fs = std::filesystem;

namespace {

// Runs the editor over a temporary ".eed" file, first as a bare window tied to a project object,
// then inside the main window through to the built HEX file. The fixture's ProjectEeprom callback
// links the two, so a key typed in HexEdit can be followed into Project.Data, the grid cell and,
// after close(), the file. The ".eed" file has to exist before show() or LoadProjectFile(),
// because those load it. EedWith supplies the file's text: callers choose row 0, where sixteen
// cells load and two are rejected, and rows 1 to 15 are FF.
std::string EedWith(const std::string &firstRowCells) {
  std::string text = "0x00 " + firstRowCells + "\r\n";
  for (int r = 1; r < 16; ++r) {
    // The longest label is "0xF0 " for r = 15, five characters and the terminator, so it fits in 8
    // bytes.
    char label[8];
    std::snprintf(label, sizeof label, "0x%X0 ", r);
    text += label;
    for (int c = 0; c < 16; ++c) text += "FF ";
    text += "\r\n";
  }
  return text;
}

// Members are destroyed in reverse order, Project before Editor, so each test closes the editor in
// its body while the callback's pointer is still good.
struct TEditorFixture : ::testing::Test {
  TTempDir Dir;
  TScriptedPresenter Presenter;
  TForm_EEPROM Editor{Presenter};
  TProjectEeprom Project;
  void SetUp() override {
    Project.SetProjectFile(Dir.File("p.zuv"));
    // Hands out the address of the member, so a test may assign a new value to Project and the
    // editor works on that one.
    Editor.ProjectEeprom = [this] { return &Project; };
  }
  void Type(const char *keys) { QTest::keyClicks(Editor.HexEdit, keys); }
};

}  // namespace

using EepromEditorWindow = TEditorFixture;

TEST_F(EepromEditorWindow, LoadsWhenShownEditsAndWritesOnClose) {
  // The fourth cell is in lower case on purpose: it shows that the text is kept as read while the
  // value becomes 0xAB.
  std::string cells = "01 02 03 ab 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 ";
  Dir.Write("p.eed", EedWith(cells));
  Project.IsUsed = true;
  Editor.show();
  Settle();
  EXPECT_EQ(Editor.windowTitle(), "EEprom Dump");
  EXPECT_TRUE(Editor.useEEPROM->isChecked());
  EXPECT_EQ(Editor.TopPanel->text(), "Data Memory Size: 256 Bytes");
  // Column 0 holds the row label, so grid column c is byte c - 1 of the row: column 4 is Data[3].
  EXPECT_EQ(Editor.DataGrid->item(0, 4)->text(), "ab");
  EXPECT_EQ(Project.Data[3], 0xAB);
  EXPECT_EQ(Editor.DataGrid->item(15, 0)->text(), "0xF0");
  EXPECT_TRUE(SaveShot(Editor, "tools-eeprom-editor"));

  // Typing on the grid goes on in the edit; a third digit is refused.
  Editor.DataGrid->setCurrentCell(2, 3);
  // Row 2, column 3 is 2 * 16 + (3 - 1) = 34 = 0x22.
  EXPECT_EQ(Editor.AdrLabel->text(), "0x22");
  Editor.DataGrid->setFocus();
  // The grid passes the key on as a posted event, so HexEdit has it only after Settle() has run
  // the queue.
  QTest::keyClick(Editor.DataGrid, Qt::Key_C);
  Settle();
  EXPECT_EQ(Editor.HexEdit->text(), "C") << "the posted key replaced the whole text";
  // The 7 completes "C7"; the e would be the third digit.
  Type("7e");
  EXPECT_EQ(Editor.HexEdit->text(), "C7") << "the third digit is refused";
  EXPECT_EQ(Project.Data[0x22], 0xC7);
  EXPECT_EQ(Editor.DataGrid->item(2, 3)->text(), "C7");
  // Enter moves to the next cell; after the last cell comes the first.
  QTest::keyClick(Editor.HexEdit, Qt::Key_Return);
  EXPECT_EQ(Editor.DataGrid->currentColumn(), 4);
  Editor.DataGrid->setCurrentCell(15, 16);
  Editor.HexEdit->setFocus();
  // The edit already holds two digits here, so without the selection the 5 would be refused
  // instead of replacing them.
  Editor.HexEdit->selectAll();
  Type("5");
  QTest::keyClick(Editor.HexEdit, Qt::Key_Return);
  EXPECT_EQ(Editor.DataGrid->item(15, 16)->text(), "05") << "a single digit gets its leading zero";
  EXPECT_EQ(Editor.DataGrid->currentRow(), 0);
  EXPECT_EQ(Editor.DataGrid->currentColumn(), 1);

  Editor.close();
  TEepromGrid written;
  // Reads the file back through the grid's own parser, so a text it cannot take fails here before
  // single cells are compared.
  ASSERT_TRUE(written.ReadEedText(ReadFileBytes(Dir.File("p.eed"))));
  EXPECT_EQ(written.Cell(2, 3), "C7");
  EXPECT_EQ(written.Cell(0, 4), "ab") << "cells not edited are written as read";
  EXPECT_EQ(written.Cell(15, 16), "05");
}

TEST_F(EepromEditorWindow, InvalidFileIsReportedOnceAndEditsSurviveTheFocus) {
  Dir.Write("p.eed", EedWith("01 02"));
  Editor.show();
  Settle();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Invalid EEPROM file " + Dir.File("p.eed") + ".");
  // The whole array falls back to 0xFF; even the readable 01 and 02 of the short row are not kept.
  EXPECT_EQ(Project.Data, TDataArray(256, 0xFF));
  EXPECT_EQ(Editor.DataGrid->item(0, 2)->text(), "FF");
  // Edits stay when the window regains the focus (as after a message box).
  Editor.DataGrid->setCurrentCell(0, 1);
  Editor.HexEdit->setFocus();
  Editor.HexEdit->selectAll();
  Type("12");
  Editor.activateWindow();
  QEvent activate(QEvent::WindowActivate);
  // sendEvent delivers at once, so the handler runs even if the platform does not activate the
  // window, and the event may live on the stack.
  QApplication::sendEvent(&Editor, &activate);
  Settle();
  EXPECT_EQ(Presenter.Shown.size(), 1u) << "no second message";
  EXPECT_EQ(Project.Data[0], 0x12);
  // Closed with the box unticked: the bad file stays as it was.
  Editor.close();
  EXPECT_EQ(ReadFileBytes(Dir.File("p.eed")), EedWith("01 02"));
}

TEST_F(EepromEditorWindow, NoProjectAndFailedWrite) {
  // Drops the path set in SetUp. IsUsed must be set again, as the ticked box is what makes close()
  // try to save.
  Project = TProjectEeprom();
  Project.IsUsed = true;
  Editor.show();
  Settle();
  Editor.close();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "The EEPROM data are not saved: no project is open.");
  // The ".eed" path is a folder: the write fails, names the file, and the
  // folder is left alone.
  fs::create_directories(Dir.File("q.eed"));
  Project.SetProjectFile(Dir.File("q.zuv"));
  Editor.show();
  Settle();
  Editor.close();
  ASSERT_EQ(Presenter.Shown.size(), 2u);
  // rfind with position 0 tests for a prefix, which leaves the text after the file name open.
  EXPECT_EQ(Presenter.Shown[1].Text.rfind("Could not write the EEPROM file " + Dir.File("q.eed") + ".", 0), 0u);
  EXPECT_TRUE(fs::is_directory(Dir.File("q.eed")));
}

class EepromEditorProject : public MainWindowFixture {};

// The project keeps "isused"; opening a project loads its ".eed" into the
// editor; the build hands the editor's bytes to the HEX writer.
TEST_F(EepromEditorProject, IsUsedKeptAndTheBytesReachTheBuild) {
  const fs::path source = KOLVA_DATA_DIR;
  // The copied files are P16F877A.qdx, P16F877A.zeul and P16F877Adef.zeul; copy_file does not
  // create the folder, so it is made first.
  fs::create_directories(fs::path(Data.Path()) / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
    fs::copy_file(source / "Defs" / (std::string("P16F877A") + suffix),
                  fs::path(Data.Path()) / "Defs" / (std::string("P16F877A") + suffix));
  fs::copy(source / "Uses", fs::path(Data.Path()) / "Uses", fs::copy_options::recursive);
  TTempDir work;
  const std::string zuv = work.Write("e.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                              "[MainUnit]\r\nValue=e.zeul\r\n[EEPROMinfo]\r\nisused=1\r\n");
  work.Write("e.zeul", "program e;\r\nbegin\r\nend.\r\n");
  work.Write("e.eed", EedWith("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 "));
  Start();
  Main->OpenFileHandler = [](const std::string &) {};
  TProjectActions &project = *ProjectActionsOf(*Main);
  project.LoadProjectFile(zuv);
  auto *editor = static_cast<TForm_EEPROM *>(StartupWindow("Form_EEPROM"));
  // A static_cast keeps a null pointer null, so this also catches a window name that is not found.
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->useEEPROM->isChecked());
  EXPECT_EQ(editor->DataGrid->item(0, 1)->text(), "11") << "loaded when the project opened";
  EXPECT_EQ(project.Eeprom.Data[1], 0x22);
  EXPECT_TRUE(Main->Actions().Action("actEEDump")->isEnabled());

  std::vector<std::string> messages;
  ASSERT_EQ(BuildWithMessages(*Main, true, messages), 0) << JoinLinesCrLf(messages);
  const std::string hex = ReadFileBytes(work.File("e.hex"));
  // An Intel HEX record: 0x10 data bytes at byte address 0x4200, which is word 0x2100, type 00.
  // Each EEPROM byte fills a word, low byte first, so 11 22 becomes 1100 2200 and the record
  // carries the first eight bytes. The checksum is left out of the search.
  EXPECT_NE(hex.find(":1042000011002200330044005500660077008800"), std::string::npos) << hex;
  EXPECT_TRUE(Main->Actions().Action("actViewStatistics")->isEnabled()) << "the .dbg exists now";

  editor->useEEPROM->setChecked(false);
  Main->Project->Modified = 1;
  ASSERT_EQ(project.SaveProjectFile(), 0);
  // The default is the opposite of the expected value, here and below, so a missing key fails the
  // test.
  EXPECT_FALSE(TIniFile(zuv).ReadBool("EEPROMinfo", "isused", true));
  editor->useEEPROM->setChecked(true);
  ASSERT_EQ(project.SaveProjectFile(), 0);
  EXPECT_TRUE(TIniFile(zuv).ReadBool("EEPROMinfo", "isused", false));
}
