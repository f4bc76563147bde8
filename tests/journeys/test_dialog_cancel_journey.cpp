// A dialog left by Cancel, Esc or its close button changes nothing; left by
// OK it does what it says. kolvaIDE --simulate on a copy of examples/blink16
// (P16F877A, _HS_OSC _WDT_OFF _LVP_OFF), every control worked by the X
// server itself (xdotool clicks and keys; the close button as a window
// manager clicks it): after each dialog the project file, the settings
// files and the next build's HEX file are compared byte for byte with what
// they were. Edit Project (another device, "&Clear All", a flag, a PIC18
// device), the Preferences (a change on each of its eight pages), Goto
// Line, the editor's Find and Replace, Find in Files (its options, kept in
// "findfiles.ini"), Print's Page Setup; then the same with OK in each, and
// what it changed is in force and saved. New Project, left without OK and
// with OK. On the P18F452 through the in-circuit debugger, the
// advanced-breakpoint page. Screenshots go to <build tree>/journeys/.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "JourneyHarness.h"
#include "SessionJourney.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/Unit_AdvBrk_18F.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/EditorSearch.h"
#include "editor/ui/FindInFiles.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/IcdActions.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/OptionsDialog.h"
#include "ide/ui/PrintPreview.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/Wizard.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "platform/PathUtils.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {

bool XDo(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool done = RunProgram(argv) == 0;
  TakeTheServersEvents();
  return done;
}
bool ClickAt(QPoint at) {
  return XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) && XDo({"click", "1"});
}
bool Click(QWidget *w) { return w && ClickAt(w->mapToGlobal(w->rect().center())); }
// A click on the box of a check box or radio button, back once the click
// has come through: the box has turned (a radio button already on stays on).
// The server's round trip alone does not promise that: the events may still
// be on their way to the window's queue on a loaded machine.
bool ClickBox(QWidget *w) {
  auto *button = qobject_cast<QAbstractButton *>(w);
  if (!button) return false;
  const bool was = button->isChecked();
  if (!ClickAt(button->mapToGlobal(QPoint(8, button->height() / 2)))) return false;
  if (was && button->autoExclusive()) return true;
  return TJourney::WaitFor([&] { return button->isChecked() != was; }, 10000);
}
bool Keys(const std::vector<std::string> &keys) {
  std::vector<std::string> args = {"key", "--delay", "50"};
  args.insert(args.end(), keys.begin(), keys.end());
  return XDo(args);
}
bool Type(const std::string &text) { return XDo({"type", "--delay", "50", text}); }
// The close button of `window`'s frame, as the window manager reports it.
bool CloseButton(QWidget &window) {
  const bool sent = TXClient::CloseByTheWindowManager(uint32_t(window.window()->winId()));
  TakeTheServersEvents();
  return sent;
}

// The three ways of leaving a dialog without OK.
enum class TLeave { Cancel, Escape, CloseButton };
const char *LeaveName(TLeave how) {
  return how == TLeave::Cancel ? "Cancel" : how == TLeave::Escape ? "Esc" : "the close button";
}
bool Leave(QWidget &dialog, QAbstractButton *cancel, TLeave how) {
  switch (how) {
    case TLeave::Cancel: return Click(cancel);
    case TLeave::Escape: return Keys({"Escape"});
    case TLeave::CloseButton: return CloseButton(dialog);
  }
  return false;
}

// The push button of `dialog` captioned `caption` ("&" aside).
QPushButton *ButtonCaptioned(QWidget &dialog, const QString &caption) {
  for (QPushButton *b : dialog.findChildren<QPushButton *>())
    if (b->text().remove('&') == caption) return b;
  return nullptr;
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> Files(const std::string &folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = ReadFileBytes(it->path().string());
  return files;
}
std::string Differences(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b) {
  std::string s;
  for (const auto &[name, bytes] : a)
    if (!b.count(name)) s += name + " removed\n";
    else if (b.at(name) != bytes) s += name + " changed\n";
  for (const auto &[name, bytes] : b)
    if (!a.count(name)) s += name + " added\n";
  return s;
}

// The configuration word of a PIC16 HEX file (its record at 0x400E); -1
// when there is none.
int32_t ConfigWord(const std::string &hex) {
  for (const std::string &line : SplitLines(hex)) {
    if (line.size() < 15 || line[0] != ':' || line.compare(3, 4, "400E") != 0 || line.compare(7, 2, "00") != 0)
      continue;
    return int32_t(std::stoul(line.substr(9, 2), nullptr, 16) | std::stoul(line.substr(11, 2), nullptr, 16) << 8);
  }
  return -1;
}

// Ctrl+F9 to the main window; true when the build reported success.
bool Build(TfrmMain &main) {
  main.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) page->SynEdit1->setFocus();
  // No row of an earlier build is taken for this one's.
  if (TBuildActions *build = BuildActionsOf(main)) build->ClearMessages();
  if (!Keys({"ctrl+F9"})) return false;
  TJourney::WaitFor([&] { return !main.BuildInProgress && (HasMessageRow("S-") || HasMessageRow("E-")); }, 120000);
  return HasMessageRow("S-100");
}

// A modal dialog opened by `keys` to the main window and worked by
// `script` (which leaves it).
void WithDialog(TJourney &journey, TfrmMain &main, const std::vector<std::string> &keys,
                const std::function<void(QDialog &)> &script) {
  WithDialogOpenedBy(
      journey,
      [&] {
        main.activateWindow();
        if (!QTest::qWaitForWindowActive(&main)) return false;
        if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) page->SynEdit1->setFocus();
        return Keys(keys);
      },
      script);
}

// The list of `box` dropped down by a click on it, `item` clicked in it.
bool PickFromList(QComboBox *box, const QString &item) {
  if (!Click(box) || !ProcessEventsUntil([box] { return box->view()->isVisible(); }, 5000)) return false;
  const int index = box->findText(item);
  if (index < 0) return false;
  const QModelIndex at = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
  box->view()->scrollTo(at);
  SettleWindows();
  if (!ClickAt(box->view()->viewport()->mapToGlobal(box->view()->visualRect(at).center()))) return false;
  return ProcessEventsUntil([box] { return !box->view()->isVisible(); }, 5000);
}

// The flag row that `name` names, switched with a click on it and the space
// bar.
bool SwitchFlag(TfrmWizard &wizard, const std::string &name) {
  const int row = wizard.Flags.FindEntry(name);
  if (row < 0) return false;
  QListWidget *list = wizard.CheckListBox1;
  list->scrollToItem(list->item(row));
  SettleWindows();
  const QRect rect = list->visualItemRect(list->item(row));
  return ClickAt(list->viewport()->mapToGlobal(QPoint(rect.center().x(), rect.center().y()))) && Keys({"space"});
}

// The Preferences page of `caption`, chosen in the tree.
bool ChoosePage(TfrmOptionsDlg &dialog, const QString &caption) {
  const QList<QTreeWidgetItem *> items = dialog.ToolsTreeView->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
  if (items.isEmpty()) return false;
  dialog.ToolsTreeView->scrollToItem(items[0]);
  const QRect rect = dialog.ToolsTreeView->visualItemRect(items[0]);
  return ClickAt(dialog.ToolsTreeView->viewport()->mapToGlobal(rect.center()));
}

}  // namespace

TEST(IdeJourneyDialogs, LeftWithoutOkNothingChangesWithOkTheChangeHolds) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey({"P16F877A", "P16F628A", "P18F452"});
  const std::string project = journey.CopyExample("blink16");
  const std::string hex = ChangeFileExt(project, ".hex"), lst = ChangeFileExt(project, ".lst");
  std::string config;
  std::map<std::string, std::string> findFilesBefore;
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    config = main.ConfigDir;
    ASSERT_TRUE(Build(main)) << "the first build";
    const std::string hex0 = ReadFileBytes(hex), zuv0 = ReadFileBytes(project);
    ASSERT_EQ(ConfigWord(hex0), 0x3F7A) << "_HS_OSC _WDT_OFF _LVP_OFF";
    const std::map<std::string, std::string> settings0 = Files(config);
    // After a dialog left without OK: the same project file, settings
    // files and HEX file, also after a second build.
    auto expectNothingChanged = [&](const std::string &what) {
      SCOPED_TRACE(what);
      EXPECT_EQ(ReadFileBytes(project), zuv0);
      EXPECT_EQ(Differences(settings0, Files(config)), "");
      for (int build = 0; build < 2; ++build) {
        EXPECT_TRUE(Build(main)) << "build " << build;
        EXPECT_EQ(ConfigWord(ReadFileBytes(hex)), 0x3F7A) << "build " << build;
        EXPECT_EQ(ReadFileBytes(hex), hex0) << "build " << build;
      }
      EXPECT_EQ(main.Project->Device, "P16F877A");
      EXPECT_FALSE(main.Project->Modified);
      EXPECT_EQ(ReadFileBytes(project), zuv0);
    };

    // --- Edit Project (Shift+Ctrl+E), left without OK.
    const struct {
      const char *What;
      std::function<bool(TfrmWizard &)> Edit;
      TLeave How;
    } wizardCases[] = {
        {"P16F628A picked", [](TfrmWizard &w) { return PickFromList(w.DeviceCombo, "P16F628A"); }, TLeave::Cancel},
        {"Clear All", [](TfrmWizard &w) { return Click(w.ClearAllButton); }, TLeave::Escape},
        {"_WDT_OFF switched", [](TfrmWizard &w) { return SwitchFlag(w, "_WDT_OFF"); }, TLeave::Escape},
        {"_LVP_OFF switched", [](TfrmWizard &w) { return SwitchFlag(w, "_LVP_OFF"); }, TLeave::CloseButton},
        {"P18F452 picked", [](TfrmWizard &w) { return PickFromList(w.DeviceCombo, "P18F452"); }, TLeave::Cancel},
        {"P18F452 picked", [](TfrmWizard &w) { return PickFromList(w.DeviceCombo, "P18F452"); }, TLeave::CloseButton},
    };
    int shot = 0;
    for (const auto &c : wizardCases) {
      const std::string what = std::string(c.What) + ", then " + LeaveName(c.How);
      WithDialog(journey, main, {"shift+ctrl+e"}, [&](QDialog &dialog) {
        auto &wizard = static_cast<TfrmWizard &>(dialog);
        const std::vector<std::string> memo = wizard.Flags.MemoLines;
        ASSERT_TRUE(c.Edit(wizard)) << what;
        EXPECT_NE(wizard.Flags.MemoLines, memo) << what << ": the wizard shows other words";
        TJourney::Screenshot(wizard, "dialogs-wizard-" + std::to_string(++shot));
        ASSERT_TRUE(Leave(wizard, wizard.CancelButton, c.How)) << what;
      });
      expectNothingChanged(what);
    }
    TJourney::Screenshot(main, "dialogs-wizard-left");

    // --- Preferences (F12), a change on each of its eight pages: on the
    // Editor page "Restore All Opened &Files" ticked, on Colors the
    // attribute made bold, on Auto Correct "Auto Correct Case" unticked, on
    // Auto Complete a template added, on Comments "//" chosen, on Tools the
    // other programmer chosen and "Close &when finished" unticked, on
    // Search Path a folder removed, on Output "Generate &LIST file"
    // unticked; left without OK. The dialog shows them as they were when it
    // opens again, the window works as before (the next build still writes
    // the LIST file) and nothing is written.
    const TLeave ways[] = {TLeave::Cancel, TLeave::Escape, TLeave::CloseButton};
    const int commentStyle = main.CommentStyle;
    const uint32_t optionFlags = main.OptionFlags;
    const int programmerKind = main.ProgrammerKind;
    const bool closeTervanto = main.Settings.CloseTervanto, autoCorrectCase = main.Settings.AutoCorrectCase;
    const size_t templates = main.Pages().AutoComplete.Items().size();
    const std::string searchPath = main.Project->SearchPaths.Text();
    ASSERT_GT(main.Project->SearchPaths.Count(), 0);
    int bold = -1;  // the first attribute's "Bold" box as shown first
    for (TLeave how : ways) {
      WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
        auto &options = static_cast<TfrmOptionsDlg &>(dialog);
        ASSERT_TRUE(ChoosePage(options, "Editor"));
        ASSERT_FALSE(options.CheckBox[3]->isChecked());
        ASSERT_TRUE(ClickBox(options.CheckBox[3]));
        ASSERT_TRUE(ChoosePage(options, "Colors"));
        if (bold < 0) bold = options.StyleChecks[0]->isChecked();
        ASSERT_EQ(options.StyleChecks[0]->isChecked(), bold == 1);
        ASSERT_TRUE(ClickBox(options.StyleChecks[0]));
        EXPECT_NE(options.StyleChecks[0]->isChecked(), bold == 1);
        ASSERT_TRUE(ChoosePage(options, "Auto Correct"));
        ASSERT_TRUE(options.JvXPCheckbox1->isChecked());
        ASSERT_TRUE(ClickBox(options.JvXPCheckbox1));
        ASSERT_TRUE(ChoosePage(options, "Auto Complete"));
        ASSERT_EQ(options.AutoCompleteListEditor->rowCount(), int(templates));
        ASSERT_TRUE(Click(options.AddTemplateButton));
        ASSERT_TRUE(Type("zzq"));
        EXPECT_EQ(options.AutoCompleteListEditor->rowCount(), int(templates) + 1);
        ASSERT_TRUE(ChoosePage(options, "Comments"));
        ASSERT_EQ(options.CommentStyle(), 0);
        ASSERT_TRUE(ClickBox(options.mpCommentGroup->Button(1)));
        ASSERT_TRUE(ChoosePage(options, "Tools"));
        ASSERT_EQ(options.ProgrammerIndex(), programmerKind == 3 ? 0 : 1);
        ASSERT_EQ(options.CloseWhenFinished(), closeTervanto);
        ASSERT_TRUE(ClickBox(options.ProgrammerGroup->Button(programmerKind == 3 ? 1 : 0)));
        ASSERT_TRUE(ClickBox(options.CheckBox[17]));
        EXPECT_NE(options.CloseWhenFinished(), closeTervanto);
        TJourney::Screenshot(options, "dialogs-preferences-tools");
        ASSERT_TRUE(ChoosePage(options, "Search Path"));
        QTreeWidget *paths = options.SearchPathListView;
        ASSERT_EQ(options.SearchPaths().Text(), searchPath);
        ASSERT_TRUE(ClickAt(paths->viewport()->mapToGlobal(paths->visualItemRect(paths->topLevelItem(0)).center())));
        ASSERT_TRUE(Click(options.RemovePathButton));
        EXPECT_NE(options.SearchPaths().Text(), searchPath);
        ASSERT_TRUE(ChoosePage(options, "Output"));
        ASSERT_TRUE(options.CheckBox[7]->isChecked());
        ASSERT_TRUE(ClickBox(options.CheckBox[7]));
        EXPECT_FALSE(options.CheckBox[7]->isChecked());
        EXPECT_TRUE(options.CheckBox[3]->isChecked());
        EXPECT_EQ(options.CommentStyle(), 1);
        TJourney::Screenshot(options, "dialogs-preferences");
        ASSERT_TRUE(Leave(options, options.CancelButton, how));
      });
      fs::remove(lst);
      expectNothingChanged(std::string("Preferences left by ") + LeaveName(how));
      EXPECT_TRUE(fs::exists(lst)) << LeaveName(how);
      EXPECT_EQ(main.CommentStyle, commentStyle) << LeaveName(how);
      EXPECT_EQ(main.OptionFlags, optionFlags) << LeaveName(how);
      EXPECT_EQ(main.ProgrammerKind, programmerKind) << LeaveName(how);
      EXPECT_EQ(main.Settings.CloseTervanto, closeTervanto) << LeaveName(how);
      EXPECT_EQ(main.Settings.AutoCorrectCase, autoCorrectCase) << LeaveName(how);
      EXPECT_EQ(main.Pages().AutoComplete.Items().size(), templates) << LeaveName(how);
      EXPECT_EQ(main.Project->SearchPaths.Text(), searchPath) << LeaveName(how);
    }

    // --- Goto Line (Ctrl+G): a line typed, left without OK; the caret
    // stays where it was.
    {
      TfrmCodeEditor &page = *main.Pages().ActiveEditor();
      for (TLeave how : ways) {
        page.SetCaret(3, 1);
        WithDialog(journey, main, {"ctrl+g"}, [&](QDialog &dialog) {
          ASSERT_TRUE(Type("12"));
          ASSERT_TRUE(Leave(dialog, ButtonCaptioned(dialog, "Cancel"), how));
        });
        EXPECT_EQ(page.CaretLine(), 3) << "Goto Line left by " << LeaveName(how);
      }
    }

    // --- Find (Ctrl+F) left without OK: Find Next (F3) looks for the text
    // last searched.
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    const int portLine = LineContaining(page, "PORTB := ");
    ASSERT_GT(portLine, 0);
    page.SetCaret(1, 1);
    WithDialog(journey, main, {"ctrl+f"}, [&](QDialog &dialog) {
      ASSERT_TRUE(Keys({"ctrl+a"}) && Type("PORTB := "));
      ASSERT_TRUE(Keys({"Return"}));
    });
    ASSERT_EQ(page.CaretLine(), portLine);
    page.SetCaret(1, 1);
    for (TLeave how : ways) {
      WithDialog(journey, main, {"ctrl+f"}, [&](QDialog &dialog) {
        ASSERT_TRUE(Keys({"ctrl+a"}) && Type("begin"));
        auto &search = static_cast<TTextSearchDialog &>(dialog);
        ASSERT_TRUE(ClickBox(search.cbSearchCaseSensitive));
        ASSERT_TRUE(Leave(dialog, dialog.findChild<QPushButton *>("CancelButton"), how));
      });
      page.SetCaret(1, 1);
      main.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
      page.SynEdit1->setFocus();
      ASSERT_TRUE(Keys({"F3"}));
      EXPECT_TRUE(TJourney::WaitFor([&] { return page.CaretLine() == portLine; }, 5000))
          << "Find left by " << LeaveName(how) << ": line " << page.CaretLine();
      EXPECT_FALSE(LastSearchSettings.CaseSensitive) << LeaveName(how);
    }

    // --- Find in Files (Shift+Ctrl+F): the options ticked, left without
    // OK; shown unticked when it opens again; then OK with "&Whole words".
    auto &find = WindowNamed<TFindTextFrm>("FindTextFrm");
    findFilesBefore = Files(config);
    for (TLeave how : ways) {
      main.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
      page.SynEdit1->setFocus();
      ASSERT_TRUE(Keys({"shift+ctrl+f"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.isVisible(); }, 5000));
      ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
      EXPECT_FALSE(find.CheckBox2->isChecked()) << LeaveName(how);
      EXPECT_FALSE(find.CheckBox4->isChecked()) << LeaveName(how);
      ASSERT_TRUE(ClickBox(find.CheckBox2) && ClickBox(find.CheckBox4));
      EXPECT_TRUE(find.CheckBox2->isChecked() && find.CheckBox4->isChecked());
      TJourney::Screenshot(find, "dialogs-find-in-files");
      ASSERT_TRUE(Leave(find, find.Button2, how));
      EXPECT_TRUE(TJourney::WaitFor([&] { return !find.isVisible(); }, 5000)) << LeaveName(how);
    }
    EXPECT_EQ(Differences(findFilesBefore, Files(config)), "");
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    page.SynEdit1->setFocus();
    ASSERT_TRUE(Keys({"shift+ctrl+f"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return find.isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
    EXPECT_FALSE(find.CheckBox2->isChecked());
    ASSERT_TRUE(Keys({"ctrl+a"}) && Type("PORTB"));
    ASSERT_TRUE(ClickBox(find.CheckBox4));
    ASSERT_TRUE(Click(find.Button1));
    EXPECT_TRUE(TJourney::WaitFor([&] { return !find.isVisible(); }, 5000));
    EXPECT_GT(WindowNamed<TfrmFind>("frmFind").RowCount(), 0);

    // --- Replace (Ctrl+H): a text and its replacement typed, an option
    // ticked, left without OK: the page is as it was and Find Next (F3)
    // looks for the text last searched. Then OK, "All": every hit
    // replaced, and one Undo puts the text back.
    {
      const std::string text = page.Bytes();
      for (TLeave how : ways) {
        page.SetCaret(1, 1);
        WithDialog(journey, main, {"ctrl+h"}, [&](QDialog &dialog) {
          auto &replace = static_cast<TTextReplaceDialog &>(dialog);
          // (Delete drops what the box completes from its history.)
          ASSERT_TRUE(Keys({"ctrl+a"}) && Type("PORTB") && Keys({"Delete"}));
          ASSERT_TRUE(Click(replace.cbReplaceText) && Keys({"ctrl+a"}) && Type("PORTC") && Keys({"Delete"}));
          ASSERT_TRUE(ClickBox(replace.cbSearchWholeWords));
          if (how == TLeave::Cancel) TJourney::Screenshot(replace, "dialogs-replace");
          ASSERT_TRUE(Leave(dialog, dialog.findChild<QPushButton *>("CancelButton"), how));
        });
        EXPECT_EQ(page.Bytes(), text) << "Replace left by " << LeaveName(how);
        EXPECT_FALSE(page.Modified()) << LeaveName(how);
        EXPECT_NE(LastSearchSettings.ReplaceText, "PORTC") << LeaveName(how);
        EXPECT_FALSE(LastSearchSettings.WholeWords) << LeaveName(how);
        page.SetCaret(1, 1);
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        page.SynEdit1->setFocus();
        ASSERT_TRUE(Keys({"F3"}));
        EXPECT_TRUE(TJourney::WaitFor([&] { return page.CaretLine() == portLine; }, 5000))
            << "Find Next after Replace left by " << LeaveName(how) << ": line " << page.CaretLine();
      }
      page.SetCaret(1, 1);
      journey.Answer("Yes to All");
      WithDialog(journey, main, {"ctrl+h"}, [&](QDialog &dialog) {
        auto &replace = static_cast<TTextReplaceDialog &>(dialog);
        // (Delete drops what the box completes from its history.)
        ASSERT_TRUE(Keys({"ctrl+a"}) && Type("PORTB") && Keys({"Delete"}));
        ASSERT_TRUE(Click(replace.cbReplaceText) && Keys({"ctrl+a"}) && Type("PORTC") && Keys({"Delete"}));
        ASSERT_TRUE(Click(dialog.findChild<QPushButton *>("OkButton")));
      });
      journey.ForgetAnswers();
      EXPECT_EQ(LastSearchSettings.Text, "PORTB");
      EXPECT_EQ(LastSearchSettings.ReplaceText, "PORTC");
      EXPECT_EQ(page.Bytes().find("PORTB"), std::string::npos) << "Replace with OK, All";
      EXPECT_NE(page.Bytes().find("PORTC"), std::string::npos);
      main.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
      page.SynEdit1->setFocus();
      ASSERT_TRUE(Keys({"ctrl+z"}));
      EXPECT_EQ(page.Bytes(), text) << "one Undo after Replace All";
      EXPECT_TRUE(Build(main));
      EXPECT_EQ(ReadFileBytes(hex), hex0) << "the build after Replace and its Undo";
    }

    // --- Print (Ctrl+P) and its preview's Page Setup: "Print in &color"
    // and "Print line numbers" unticked, left without OK: shown ticked when
    // it opens again, and the preview and the setting kept in
    // "settings.ini" print as before. Then OK: both unticked, the preview
    // prints so and the setting follows.
    auto &setup = WindowNamed<TPageSetupDlg>("PageSetupDlg");
    auto &preview = WindowNamed<TfrmPrintPreview>("frmPrintPreview");
    ASSERT_TRUE(main.Settings.ColorPrint);
    auto pageSetup = [&](const std::function<void()> &script) {
      WithDialog(journey, main, {"ctrl+p"}, [&](QDialog &) {
        bool ran = false;
        // The Page Setup opens inside the preview's own loop: a timer of
        // its own works it.
        auto *timer = new QTimer(&preview);
        timer->setInterval(100);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
          if (!setup.isVisible()) return;
          timer->stop();
          EXPECT_TRUE(QTest::qWaitForWindowExposed(&setup));
          setup.activateWindow();
          EXPECT_TRUE(QTest::qWaitForWindowActive(&setup));
          script();
          ran = true;
        });
        timer->start();
        QAction *action = preview.findChild<QAction *>("ToolbarButton973");
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(Click(preview.ToolBar->widgetForAction(action)));
        EXPECT_TRUE(TJourney::WaitFor([&] { return ran && !setup.isVisible(); }, 10000));
        delete timer;
        ASSERT_TRUE(Keys({"Escape"}));
      });
    };
    const std::map<std::string, std::string> settingsBeforePrint = Files(config);
    for (TLeave how : ways) {
      pageSetup([&] {
        EXPECT_TRUE(setup.cbColor->isChecked()) << LeaveName(how);
        EXPECT_TRUE(setup.cbLineNumbers->isChecked()) << LeaveName(how);
        ASSERT_TRUE(ClickBox(setup.cbColor) && ClickBox(setup.cbLineNumbers));
        EXPECT_FALSE(setup.cbColor->isChecked() || setup.cbLineNumbers->isChecked());
        if (how == TLeave::Cancel) TJourney::Screenshot(setup, "dialogs-page-setup");
        ASSERT_TRUE(Leave(setup, ButtonCaptioned(setup, "Cancel"), how));
      });
      EXPECT_TRUE(setup.cbColor->isChecked() && setup.cbLineNumbers->isChecked()) << LeaveName(how);
      EXPECT_TRUE(preview.Printer.Colors && preview.Printer.LineNumbers) << LeaveName(how);
      EXPECT_TRUE(main.Settings.ColorPrint) << "Page Setup left by " << LeaveName(how);
    }
    EXPECT_EQ(Differences(settingsBeforePrint, Files(config)), "");
    pageSetup([&] {
      ASSERT_TRUE(ClickBox(setup.cbColor) && ClickBox(setup.cbLineNumbers));
      ASSERT_TRUE(Click(ButtonCaptioned(setup, "OK")));
    });
    EXPECT_FALSE(preview.Printer.Colors || preview.Printer.LineNumbers) << "Page Setup with OK";
    EXPECT_FALSE(main.Settings.ColorPrint) << "Page Setup with OK";

    // --- Goto Line with OK: the caret on the line typed.
    WithDialog(journey, main, {"ctrl+g"}, [&](QDialog &) { ASSERT_TRUE(Type("12") && Keys({"Return"})); });
    EXPECT_EQ(page.CaretLine(), 12) << "Goto Line with OK";

    // --- Preferences with OK, the same changes (the search path aside):
    // each takes effect in the window, "options.ini" and "AutoComplete.act"
    // hold them, the LIST file is no longer written, and the dialog shows
    // them when it opens again (what goes into "settings.ini" is checked
    // once the program has ended).
    WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
      auto &options = static_cast<TfrmOptionsDlg &>(dialog);
      ASSERT_TRUE(ChoosePage(options, "Editor"));
      ASSERT_TRUE(ClickBox(options.CheckBox[3]));
      ASSERT_TRUE(ChoosePage(options, "Colors"));
      ASSERT_TRUE(ClickBox(options.StyleChecks[0]));
      ASSERT_TRUE(ChoosePage(options, "Auto Correct"));
      ASSERT_TRUE(ClickBox(options.JvXPCheckbox1));
      ASSERT_TRUE(ChoosePage(options, "Auto Complete"));
      ASSERT_TRUE(Click(options.AddTemplateButton));
      ASSERT_TRUE(Type("zzq"));
      ASSERT_TRUE(ChoosePage(options, "Comments"));
      ASSERT_TRUE(ClickBox(options.mpCommentGroup->Button(1)));
      ASSERT_TRUE(ChoosePage(options, "Tools"));
      ASSERT_TRUE(ClickBox(options.ProgrammerGroup->Button(programmerKind == 3 ? 1 : 0)));
      ASSERT_TRUE(ClickBox(options.CheckBox[17]));
      ASSERT_TRUE(ChoosePage(options, "Output"));
      ASSERT_TRUE(ClickBox(options.CheckBox[7]));
      ASSERT_TRUE(Click(options.OkButton));
    });
    {
      const TIniFile options(config + "options.ini");
      EXPECT_EQ(options.ReadString("frmOptionsDlg", "CheckBox3.Checked", ""), "TRUE");
      EXPECT_EQ(options.ReadString("frmOptionsDlg", "JvXPCheckbox1.Checked", ""), "FALSE");
      EXPECT_EQ(options.ReadString("frmOptionsDlg", "CheckBox7.Checked", ""), "FALSE");
      EXPECT_NE(ReadFileBytes(config + "AutoComplete.act").find("zzq"), std::string::npos);
      const auto &added = main.Pages().AutoComplete.Items();
      EXPECT_TRUE(std::any_of(added.begin(), added.end(), [](const auto &t) { return t.Key == "zzq"; }));
      EXPECT_EQ(main.CommentStyle, 1);
      EXPECT_NE(main.ProgrammerKind, programmerKind);
      EXPECT_NE(main.Settings.CloseTervanto, closeTervanto);
      EXPECT_NE(main.Settings.AutoCorrectCase, autoCorrectCase);
      EXPECT_NE(main.OptionFlags, optionFlags);
    }
    fs::remove(lst);
    EXPECT_TRUE(Build(main));
    EXPECT_FALSE(fs::exists(lst));
    WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
      auto &options = static_cast<TfrmOptionsDlg &>(dialog);
      EXPECT_TRUE(options.CheckBox[3]->isChecked());
      EXPECT_NE(options.StyleChecks[0]->isChecked(), bold == 1) << "the attribute made bold with OK";
      EXPECT_FALSE(options.JvXPCheckbox1->isChecked());
      EXPECT_EQ(options.AutoCompleteListEditor->rowCount(), int(templates) + 1);
      EXPECT_EQ(options.CommentStyle(), 1);
      EXPECT_NE(options.CloseWhenFinished(), closeTervanto);
      EXPECT_FALSE(options.CheckBox[7]->isChecked());
      ASSERT_TRUE(Leave(options, options.CancelButton, TLeave::Escape));
    });

    // --- Edit Project with OK: _WDT_OFF unticked, the watchdog is on in the
    // next HEX file and the project file loses the flag once saved.
    WithDialog(journey, main, {"shift+ctrl+e"}, [&](QDialog &dialog) {
      auto &wizard = static_cast<TfrmWizard &>(dialog);
      ASSERT_TRUE(SwitchFlag(wizard, "_WDT_OFF"));
      ASSERT_TRUE(Click(wizard.OkButton));
    });
    EXPECT_TRUE(main.Project->Modified);
    EXPECT_TRUE(Build(main));
    EXPECT_EQ(ConfigWord(ReadFileBytes(hex)), 0x3F7E) << "_HS_OSC _LVP_OFF";
    main.Actions().Trigger("actSaveProject");
    const TIniFile zuv(project);
    EXPECT_EQ(zuv.ReadString("DeviceFlags", "Count", ""), "2");
    for (const char *key : {"Value0", "Value1"})
      EXPECT_EQ(zuv.ReadString("DeviceFlags", key, "").find("_WDT_OFF"), std::string::npos);
    TJourney::Screenshot(main, "dialogs-ok");

  });
  EXPECT_EQ(status, 0);
  // What the program wrote as it ended: the Preferences and the Page Setup
  // accepted with OK.
  const TIniFile settings(config + "settings.ini");
  EXPECT_EQ(settings.ReadString("frmMain", "Multiline_Comment", ""), "1");
  EXPECT_EQ(settings.ReadString("frmMain", "Color_Print", ""), "FALSE");
  EXPECT_EQ(settings.ReadString("frmMain", "Close_TERVANTO", ""), "FALSE");
  EXPECT_EQ(settings.ReadString("frmMain", "Auto_Correct_Case", ""), "FALSE");
  // What the program wrote as it ended: the Find in Files choices accepted
  // with OK, none of those left.
  const TIniFile findFiles(config + "findfiles.ini");
  EXPECT_EQ(findFiles.ReadString("INI_SECTION_FIND_SETTINGS", "FS1", ""), "0");
  EXPECT_EQ(findFiles.ReadString("INI_SECTION_FIND_SETTINGS", "FS2", ""), "1");
  EXPECT_EQ(findFiles.ReadString("INI_SECTION_FIND", "FF0", ""), "PORTB");
}

// New Project (the Project menu). With OK, from examples/blink16 (the wizard
// offers its folder): the open project closes, the project and its unit are
// written, the caret waits on the body's line, and the new project builds.
// Then a name typed and a flag switched, left by Cancel, Esc or the close
// button: the wizard wrote nothing, the project open stays open with its
// page, and "settings.ini" is as it was.
TEST(IdeJourneyDialogs, NewProjectLeftWithoutOkWritesNothing) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("blink16");
  const std::string folder = fs::path(project).parent_path().string() + "/";
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    // The wizard worked by `script`, which leaves it; what the user's
    // folders held while it showed (the project open is closed by then).
    std::map<std::string, std::string> shown;
    auto newProject = [&](const std::string &name, const std::function<void(TfrmWizard &)> &leave) {
      // The Project menu, once it is seen open "&New Project...".
      WithDialogOpenedBy(
          journey,
          [&] {
            main.activateWindow();
            if (!QTest::qWaitForWindowActive(&main) || !Keys({"alt+p"})) return false;
            return TJourney::WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000) &&
                   Keys({"n"});
          },
          [&](QDialog &dialog) {
            auto &wizard = static_cast<TfrmWizard &>(dialog);
            shown = Files(journey.Work);
            EXPECT_EQ(wizard.windowTitle().toStdString(), "New Project");
            ASSERT_TRUE(Click(wizard.Edit1) && Keys({"ctrl+a"}) && Type(name));
            EXPECT_EQ(wizard.Edit1->text().toStdString(), name);
            ASSERT_TRUE(SwitchFlag(wizard, "_WDT_OFF"));
            leave(wizard);
          });
    };
    newProject("fresh", [&](TfrmWizard &wizard) {
      EXPECT_EQ(fs::path(wizard.Edit2->text().toStdString()), fs::path(folder));
      EXPECT_TRUE(wizard.OkButton->isEnabled());
      TJourney::Screenshot(wizard, "dialogs-new-project-wizard");
      ASSERT_TRUE(Click(wizard.OkButton));
    });
    EXPECT_EQ(fs::path(main.Project->ProjectFile), fs::path(folder + "fresh.zuv"));
    EXPECT_TRUE(fs::exists(folder + "fresh.zuv"));
    EXPECT_TRUE(fs::exists(folder + "fresh.zeul"));
    TfrmCodeEditor *unit = main.Pages().ActiveEditor();
    ASSERT_NE(unit, nullptr);
    EXPECT_LT(unit->CaretLine(), LineContaining(*unit, "end.")) << "the caret is not on the body's line";
    EXPECT_GT(unit->CaretLine(), LineContaining(*unit, "begin"));
    TJourney::Screenshot(main, "dialogs-new-project");
    EXPECT_TRUE(Build(main));
    EXPECT_TRUE(fs::exists(folder + "fresh.hex"));

    const std::string settings = journey.Folders.ConfigHome() + "/kolva/kolvaIDE/settings.ini";
    const std::string settingsBefore = ReadFileBytes(settings);
    const TLeave ways[] = {TLeave::Cancel, TLeave::Escape, TLeave::CloseButton};
    for (TLeave how : ways) {
      newProject("other", [&](TfrmWizard &wizard) { ASSERT_TRUE(Leave(wizard, wizard.CancelButton, how)); });
      EXPECT_EQ(Differences(shown, Files(journey.Work)), "") << "New Project left by " << LeaveName(how);
      EXPECT_EQ(fs::path(main.Project->ProjectFile), fs::path(folder + "fresh.zuv")) << LeaveName(how);
      EXPECT_EQ(main.Pages().PageCount(), 1) << LeaveName(how);
      EXPECT_EQ(ReadFileBytes(settings), settingsBefore) << LeaveName(how);
    }
  });
  EXPECT_EQ(status, 0);
}

namespace {

// Whether the breakpoint list shows `text` in a row.
bool ListShows(const std::string &text) {
  auto &list = WindowNamed<TfrmViewBreakPoints>("frmViewBreakPoints");
  for (int i = 0; i < list.View->topLevelItemCount(); ++i)
    for (int c = 0; c < list.View->columnCount(); ++c)
      if (list.View->topLevelItem(i)->text(c).toStdString() == text) return true;
  return false;
}

}  // namespace

// The PIC18F advanced-breakpoint page (Shift+Ctrl+A) in an ICD session on
// the P18F452 of TERVANTO's simulated programmer: a write break on
// "pattern" set and left by Cancel does not halt the program and is not
// shown when the page opens again; set with OK it halts it; unticked and
// left by Esc or by the close button it still halts it, the breakpoint list
// and the page still show it; unticked with OK, the program runs free.
TEST(IdeJourneyDialogs, TheAdvancedBreakpointPageLeftWithoutOkChangesNothing) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first", "first18");
  {
    std::string text = ReadFileBytes(project);
    text.replace(text.find("P16F877A"), 8, "P18F452");
    text.replace(text.find("Build=0"), 7, "Build=1");
    std::ofstream(project, std::ios::binary) << text;
    // A loop that writes "pattern" on every turn.
    std::ofstream(ChangeFileExt(project, ".zeul"), std::ios::binary)
        << "program first;\r\n\r\nvar\r\n  pattern: byte;\r\n\r\nbegin\r\n  TRISB := 0;\r\n  pattern := $A5;\r\n"
           "  while true do\r\n  begin\r\n    PORTB := pattern;\r\n    pattern := pattern + 1;\r\n  end;\r\nend.\r\n";
  }
  const std::string chips = journey.Dir.Path() + "/chips";
  journey.UseSimulatedTervanto(chips);
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    auto toTheWindow = [&] {
      main.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
      page.SynEdit1->setFocus();
    };
    // Build + Program, then TERVANTO verifies the chip unattended (which
    // also closes its window).
    toTheWindow();
    ASSERT_TRUE(Keys({"ctrl+F11"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return HasMessageRow("S-100"); }, 120000)) << "the build failed";
    ASSERT_TRUE(TJourney::WaitFor([&] { return fs::exists(chips + "/PIC18F452.hex"); }, 180000));
    QProcess verify;
    verify.start(QStringLiteral(KOLVA_TERVANTO), {"--batch", "-v", "-f", QString::fromStdString(ChangeFileExt(project, ".hex")),
                                                  "-p", "PIC18F452"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return verify.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(verify.exitCode(), 0) << verify.readAllStandardOutput().toStdString();

    // The in-circuit debugger, F9: halted at the entry.
    main.Actions().Trigger("actICDDebuggerSelect");
    toTheWindow();
    ASSERT_TRUE(Keys({"F9"}));
    ASSERT_TRUE(main.SessionActive) << "the in-circuit debugger did not start";
    ASSERT_TRUE(TJourney::WaitFor([&] { return page.ExecutionLine > 0 && !main.DebuggerBusy(); }, 30000));
    int32_t address = -1;
    for (int i = 0; i < main.Debugger->Variables.Count(); ++i)
      if (main.Debugger->Variables.Watch(i)->Name == "pattern") address = main.Debugger->Variables.Watch(i)->Address;
    ASSERT_GE(address, 0);
    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    main.StateChanged();
    ASSERT_TRUE(ClickBox(watch.AdvancedBreakpoints));
    ASSERT_TRUE(watch.AdvancedBreakpoints->isChecked());
    TForm_AdvBrk_18F &advanced = *IcdActionsOf(main)->Page18F;
    QCheckBox *fileReg = advanced.findChild<QCheckBox *>("CheckBox_BrkFileReg1");
    ASSERT_NE(fileReg, nullptr);

    auto openPage = [&] {
      toTheWindow();
      EXPECT_TRUE(Keys({"shift+ctrl+a"}));
      EXPECT_TRUE(TJourney::WaitFor([&] { return advanced.isVisible(); }, 5000));
      advanced.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&advanced));
    };
    auto setBreak = [&] {
      ASSERT_FALSE(fileReg->isChecked());
      ASSERT_TRUE(ClickBox(fileReg));
      ASSERT_TRUE(Click(advanced.findChild<QLineEdit *>("Edit_BrkFileReg1")));
      ASSERT_TRUE(Keys({"ctrl+a"}) && Type(QString::number(address, 16).toStdString()));
      ASSERT_TRUE(ClickBox(advanced.findChild<QRadioButton *>("RadioButton_BrkFileRegWR1")));
    };
    // F6: whether the target halts on its own within `ms`; a target that
    // runs on is paused with F6.
    auto registerValue = [&] { return main.Debugger->Registers[size_t(address)]; };
    auto haltsOnItsOwn = [&](int ms) {
      toTheWindow();
      const uint8_t before = registerValue();
      EXPECT_TRUE(Keys({"F6"}));
      // Running, or halted already with "pattern" written.
      EXPECT_TRUE(TJourney::WaitFor([&] { return main.DebuggerBusy() || registerValue() != before; }, 5000));
      const bool halted = TJourney::WaitFor([&] { return !main.DebuggerBusy() && page.ExecutionLine > 0; }, ms);
      if (!halted) {
        toTheWindow();
        EXPECT_TRUE(Keys({"F6"}));
        EXPECT_TRUE(TJourney::WaitFor([&] { return !main.DebuggerBusy() && page.ExecutionLine > 0; }, 30000))
            << "the pause";
      }
      return halted;
    };

    // Set, then Cancel: the program runs free; the page shows nothing set.
    openPage();
    setBreak();
    TJourney::Screenshot(advanced, "dialogs-advanced-set");
    ASSERT_TRUE(Leave(advanced, advanced.CancelButton, TLeave::Cancel));
    EXPECT_TRUE(TJourney::WaitFor([&] { return !advanced.isVisible(); }, 5000));
    EXPECT_FALSE(haltsOnItsOwn(3000)) << "a break left by Cancel halted the program";
    EXPECT_FALSE(ListShows("advanced breakpoint 1"));
    openPage();
    EXPECT_FALSE(fileReg->isChecked()) << "a break left by Cancel is shown again";

    // Set with OK: the program halts after it writes "pattern".
    setBreak();
    ASSERT_TRUE(Click(advanced.OkButton));
    EXPECT_TRUE(TJourney::WaitFor([&] { return !advanced.isVisible(); }, 5000));
    EXPECT_TRUE(ListShows("advanced breakpoint 1"));
    EXPECT_TRUE(haltsOnItsOwn(30000)) << "the break set with OK";

    // Unticked, then Esc, then the close button: it still halts the
    // program, the list and the page still show it.
    for (TLeave how : {TLeave::Escape, TLeave::CloseButton}) {
      openPage();
      EXPECT_TRUE(fileReg->isChecked()) << LeaveName(how);
      ASSERT_TRUE(ClickBox(fileReg));
      EXPECT_FALSE(fileReg->isChecked());
      ASSERT_TRUE(Leave(advanced, advanced.CancelButton, how)) << LeaveName(how);
      EXPECT_TRUE(TJourney::WaitFor([&] { return !advanced.isVisible(); }, 5000)) << LeaveName(how);
      EXPECT_TRUE(ListShows("advanced breakpoint 1")) << LeaveName(how);
      const uint8_t before = registerValue();
      EXPECT_TRUE(haltsOnItsOwn(30000)) << "unticked and left by " << LeaveName(how);
      EXPECT_NE(registerValue(), before) << "halted by the write of \"pattern\"";
    }
    openPage();
    EXPECT_TRUE(fileReg->isChecked());
    TJourney::Screenshot(advanced, "dialogs-advanced-kept");

    // Unticked with OK: gone.
    ASSERT_TRUE(ClickBox(fileReg));
    ASSERT_TRUE(Click(advanced.OkButton));
    EXPECT_TRUE(TJourney::WaitFor([&] { return !advanced.isVisible(); }, 5000));
    EXPECT_FALSE(ListShows("advanced breakpoint 1"));
    EXPECT_FALSE(haltsOnItsOwn(3000)) << "a break unticked with OK halted the program";
    TJourney::Screenshot(main, "dialogs-advanced-ok");

    toTheWindow();
    ASSERT_TRUE(Keys({"ctrl+F2"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000));
    // The project changed (its debugger): not saved.
    journey.Answer("No");
  });
  EXPECT_EQ(status, 0);
}

// The search path of a project is the one its user set, in the user's
// order, whatever builds, device changes and dialogs left by Cancel came
// before:
//  - blink16 is moved to the P18F452 with Edit Project and OK, and built;
//    then a P16F877A project whose search path holds a folder of the
//    user's (mylib/, with the unit mymark its program uses) and the PIC18
//    library folder is opened and built twice: it builds, and its project
//    file stays as it was (a device change of one project used to rewrite
//    the next project's search path: "E-7 File 'mymark' not found", then
//    the folder was gone from the saved file).
//  - Preferences left by Cancel: the PIC18 library folder (which this
//    PIC16 project's build skips) stays on its search path.
//  - blink18 opened after the PIC16 project, built, Edit Project left by
//    Cancel, built again: its search path keeps its order.
// The saved project files then build alone, as kolva-build builds them.
namespace {

// The project file as the program writes it (its one page the selected
// tab), its search path made by `change`: a file that opening and saving
// leave byte for byte.
void WriteProject(const std::string &zuv, const std::string &data, const std::function<void(TProjectInfo &)> &change) {
  TProjectInfo project;
  TProjectFileExtras extras;
  std::string message;
  ASSERT_EQ(ReadProjectFile(zuv, project, data, extras, message), prOk) << message;
  change(project);
  ASSERT_TRUE(WriteProjectFile(project, false, 0, message)) << message;
}

// The build of a saved project file alone, as kolva-build runs it.
std::string BuildAlone(const std::string &zuv, const std::string &data) {
  TProjectInfo project;
  TProjectFileExtras extras;
  std::string message;
  if (ReadProjectFile(zuv, project, data, extras, message) != prOk) return message;
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  if (!ProjectConfigWords(project, data, driver.ConfigWords, message)) return message;
  std::string errors;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == mkError) errors += e->Text + "\n";
  };
  return driver.BuildProject(false) == 0 ? std::string() : errors;
}

}  // namespace

TEST(IdeJourneySearchPath, BuildsDeviceChangesAndCancelledDialogsKeepTheUsersSearchPath) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey({"P16F877A", "P18F452"});
  const std::string data = IncludeTrailingPathDelimiter(journey.DataRoot);
  const std::string blink16 = journey.CopyExample("blink16"), blink18 = journey.CopyExample("blink18");
  // The project of the user's own folder.
  const std::string marked = journey.Work + "/marked/marked.zuv", mylib = journey.Work + "/mylib/";
  journey.Dir.Write("work/mylib/mymark.zeul",
                    "unit mymark;\nvar\n  mark: byte;\nprocedure SetMark;\nbegin\n  mark := 42;\n  PORTB := mark;\n"
                    "end;\nend.\n");
  journey.Dir.Write("work/marked/marked.zeul", "program marked;\nuses mymark;\nbegin\n  SetMark;\nend.\n");
  journey.Dir.Write("work/marked/marked.zuv",
                    "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=marked.zeul\r\n");
  // Its search path: the data root's folders and the project's own, then
  // the PIC18 library folder and the user's folder.
  WriteProject(marked, data, [&](TProjectInfo &p) {
    p.SearchPaths.Clear();
    for (const std::string &f : {data + "Defs/", data + "Uses/p16/", p.ProjectDir, data + "Uses/p18/", mylib})
      p.SearchPaths.Add(f);
  });
  WriteProject(blink18, data, [](TProjectInfo &) {});
  const std::string marked0 = ReadFileBytes(marked), blink180 = ReadFileBytes(blink18);
  ASSERT_NE(marked0.find(mylib), std::string::npos);

  const int status = journey.Run({"--simulate", blink16}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    // blink16 to the P18F452, and a build.
    WithDialog(journey, main, {"shift+ctrl+e"}, [&](QDialog &dialog) {
      auto &wizard = static_cast<TfrmWizard &>(dialog);
      ASSERT_TRUE(PickFromList(wizard.DeviceCombo, "P18F452"));
      ASSERT_EQ(wizard.DeviceText(), "P18F452");
      ASSERT_TRUE(Click(wizard.OkButton));
    });
    ASSERT_EQ(main.Project->Device, "P18F452");
    Build(main);

    // The user's project: it builds, twice, and its file stays as it was.
    journey.Answer("No");
    ASSERT_TRUE(session_journey::OpenInTheRunningWindow(main, marked));
    journey.ForgetAnswers();
    const std::string searchPath = main.Project->SearchPaths.Text();
    for (int build = 0; build < 2; ++build) {
      SCOPED_TRACE("build " + std::to_string(build));
      EXPECT_TRUE(Build(main));
      EXPECT_EQ(main.Project->SearchPaths.Text(), searchPath);
      EXPECT_FALSE(main.Project->Modified);
      EXPECT_EQ(ReadFileBytes(marked), marked0);
    }
    TJourney::Screenshot(main, "search-path-marked");

    // Preferences left by Cancel. The dialog lists the search path without
    // the PIC18 library folder, which a build for a PIC16 skips.
    WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
      auto &options = static_cast<TfrmOptionsDlg &>(dialog);
      std::string listed = searchPath;
      const std::string p18 = data + "Uses/p18/\r\n";
      ASSERT_NE(listed.find(p18), std::string::npos);
      listed.erase(listed.find(p18), p18.size());
      EXPECT_EQ(options.SearchPaths().Text(), listed);
      ASSERT_TRUE(Click(options.CancelButton));
    });
    EXPECT_EQ(main.Project->SearchPaths.Text(), searchPath);
    EXPECT_TRUE(Build(main));
    EXPECT_FALSE(main.Project->Modified);
    EXPECT_EQ(ReadFileBytes(marked), marked0);

    // blink18 after the PIC16 project: a build, Edit Project left by
    // Cancel, a build.
    ASSERT_TRUE(session_journey::OpenInTheRunningWindow(main, blink18));
    const std::string blink18Path = main.Project->SearchPaths.Text();
    EXPECT_TRUE(Build(main));
    WithDialog(journey, main, {"shift+ctrl+e"}, [&](QDialog &dialog) {
      ASSERT_TRUE(Click(static_cast<TfrmWizard &>(dialog).CancelButton));
    });
    EXPECT_TRUE(Build(main));
    EXPECT_EQ(main.Project->SearchPaths.Text(), blink18Path);
    EXPECT_FALSE(main.Project->Modified);
    main.Actions().Trigger("actSaveProject");
    EXPECT_EQ(ReadFileBytes(blink18), blink180);
    TJourney::Screenshot(main, "search-path-blink18");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(marked), marked0);
  EXPECT_EQ(ReadFileBytes(blink18), blink180);
  RegisterCodeGenerators();
  EXPECT_EQ(BuildAlone(marked, data), "");
  EXPECT_EQ(BuildAlone(blink18, data), "");
}
