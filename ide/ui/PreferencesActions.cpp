/*
 * Carries settings between the options dialog and the main window, in both directions. The
 * constructor hooks callbacks into both and attaches the actions; from then on everything runs on
 * demand. ApplyAtShow copies a first set of values, while actOptionsExecute fills the dialog from
 * the live state, runs it and hands an applied result to ApplyDialog. Both copying paths share
 * TakeFlags and TakeAutoCorrect, in that order, because the second reads the flags stored by the
 * first. A user tool starts from the dialog's tool table, with macro values collected at that
 * moment.
 */
#include "PreferencesActions.h"

#include <QAction>
#include <filesystem>

#include "ActionManager.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "StartupWindows.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/HistoryWindow.h"
#include "ide/unBuildDriver.h"
#include "compiler/unSearchPathRules.h"
#include "ide/unUserTools.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"

namespace {
constexpr uint32_t OptionListFile = 0x40;
constexpr uint32_t OptionAutoCorrect = 0x4000;

// Slots count from 0 and action names from 1, so slot 0 is "actTool1".
std::string ActionName(int slot) { return "actTool" + std::to_string(slot + 1); }

// The error_code overload makes an unreadable path count as not existing instead of throwing.
bool FileExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}
}  // namespace

TPreferencesActions::TPreferencesActions(TfrmMain &main, TfrmOptionsDlg &dialog)
    : QObject(&main), FMain(main), FDialog(dialog) {
  setObjectName(QStringLiteral("PreferencesActions"));
  // A shortcut changed in a dialog row reaches its action through this callback, without waiting
  // for ApplyDialog. Action may give null, so the result is tested here and at the other lookups.
  FDialog.ToolShortCutChanged = [this](int row, uint16_t shortCut) {
    if (QAction *a = FMain.Actions().Action(ActionName(row))) a->setShortcut(ShortCutToKeySequence(shortCut));
  };
  // This only makes actions visible and hides none; a count above UserToolSlots is cut off by the
  // loop.
  FDialog.ToolRowsShown = [this](int count) {
    for (int i = 0; i < count && i < UserToolSlots; ++i)
      if (QAction *a = FMain.Actions().Action(ActionName(i))) a->setVisible(true);
  };
  FMain.ApplyPreferencesAtShow = [this] { ApplyAtShow(); };
  AttachActions();
}

void TPreferencesActions::AttachActions() {
  TActionManager &a = FMain.Actions();
  a.Attach("actOptions", [this] { actOptionsExecute(); }, [this] { return !FMain.BuildInProgress; });
  for (int slot = 0; slot < UserToolSlots; ++slot)
    a.Attach(ActionName(slot), [this, slot] { ExpandToolMacros(slot); }, [this, slot] {
      // The enabling test also refreshes the caption, so a tool's new name appears whenever the
      // action's state is asked for. A tool without a file name stays disabled.
      UpdateToolAction(slot, true);
      return !FDialog.Tools[size_t(slot)].FileName.empty();
    });
}

// The caption follows the tool's name; an empty caption is "T" and the
// action's number.
void TPreferencesActions::UpdateToolAction(int slot, bool withCaption) {
  QAction *a = FMain.Actions().Action(ActionName(slot));
  if (!a) return;
  const TTool &t = FDialog.Tools[size_t(slot)];
  const QString name = QString::fromLocal8Bit(t.Name.c_str());
  if (withCaption) {
    if (!name.isEmpty() && a->text() != name) a->setText(name);
    // A slot 0 action with neither a name nor a caption becomes "T1".
    if (a->text().isEmpty()) a->setText(QStringLiteral("T%1").arg(slot + 1));
  }
  if (a->toolTip() != name && !name.isEmpty()) {
    a->setToolTip(name);
    a->setStatusTip(name);
  }
}

// The flags are stored in the main window first, since the list choice below and later
// TakeAutoCorrect read them from there. With flags 0x4040, both the list file and auto-correct are
// on.
void TPreferencesActions::TakeFlags() {
  FMain.OptionFlags = FDialog.OptionFlags;
  FMain.GenerateBin = FDialog.GenerateBin();
  FMain.BuildDriver->GenerateBin = FMain.GenerateBin;
  FMain.BuildDriver->GenerateList = FMain.OptionFlags & OptionListFile;
  FMain.Pages().AutoSaveMinutes = FDialog.AutoSaveMinutes();
}

void TPreferencesActions::TakeAutoCorrect() {
  TAutoCorrect &ac = FMain.Pages().AutoCorrect;
  // The table is rebuilt from nothing, so pairs deleted in the dialog disappear here too.
  ac.Clear();
  for (const auto &[original, corrected] : FDialog.CorrectPairs()) ac.Add(original, corrected);
  ac.Enabled = FMain.OptionFlags & OptionAutoCorrect;
}

void TPreferencesActions::ApplyAtShow() {
  FMain.Pages().EditorOptions = FDialog.EditorOptions;
  TakeFlags();
  TakeAutoCorrect();
  for (int slot = 0; slot < UserToolSlots; ++slot) {
    const TTool &t = FDialog.Tools[size_t(slot)];
    if (QAction *a = FMain.Actions().Action(ActionName(slot))) a->setShortcut(ShortCutToKeySequence(t.ShortCut));
    // Captions are left alone here; only the tool tip and status tip follow the name.
    UpdateToolAction(slot, false);
  }
}

void TPreferencesActions::actOptionsExecute() {
  // The action's enabling test has the same condition, but this method is public and can be called
  // directly.
  if (FMain.BuildInProgress) return;
  TProjectInfo &project = *FMain.Project;
  FDialog.SetTemplates(FMain.Pages().AutoComplete.Items());
  // The other family's library folder, which builds for the project's
  // device skip (left from the device the project had), is not listed.
  TStringList paths = project.SearchPaths;
  // Works on a copy, so merely opening the dialog does not change the project's own list.
  RemoveSearchFolder(paths, OtherFamilyFolder(FMain.ExeDir, project.Device));
  FDialog.LoadSearchPaths(paths);
  // Kind 3 is index 0 and every other kind is index 1; ApplyDialog maps them back to 3 and 4.
  FDialog.SetProgrammerIndex(FMain.ProgrammerKind == 3 ? 0 : 1);
  FDialog.Execute();
  if (FDialog.Applied) ApplyDialog();
  FMain.StateChanged();
}

void TPreferencesActions::ApplyDialog() {
  TEditorPages &pages = FMain.Pages();
  // 1-2: flags, editor options and comment style on every page.
  FMain.CommentStyle = FDialog.CommentStyle();
  FMain.Settings.AutoCorrectCase = FDialog.AutoCorrectCase();
  FMain.Settings.CloseTervanto = FDialog.CloseWhenFinished();
  pages.EditorOptions = FDialog.EditorOptions;
  // Runs before ApplyPreferences and TakeAutoCorrect, so that both work with the new flags.
  TakeFlags();
  pages.ApplyPreferences();
  // 3-5: auto-correct, auto-save, the templates.
  TakeAutoCorrect();
  // Must follow TakeFlags, which has stored the new interval in the pages.
  pages.ArmAutoSave();
  pages.AutoComplete.LoadFromFile(FMain.ConfigDir + "AutoComplete.act");
  // 6: the colour scheme, also the history window's.
  const std::string scheme = FMain.ConfigDir + FDialog.SchemeName() + ".col";
  if (FileExists(scheme)) pages.LoadColourScheme(scheme);
  // Takes back the flag that actOptionsExecute tests, so that a later run is applied only if the
  // dialog sets it again.
  FDialog.Applied = false;
  if (auto *history = qobject_cast<TfrmHistory *>(StartupWindow("frmHistory"))) history->SetSchemeFile(scheme);
  if (TfrmCodeEditor *e = pages.ActiveEditor()) e->update();
  // 7: the tool actions.
  for (int slot = 0; slot < UserToolSlots; ++slot) {
    if (QAction *a = FMain.Actions().Action(ActionName(slot)))
      a->setShortcut(ShortCutToKeySequence(FDialog.Tools[size_t(slot)].ShortCut));
    UpdateToolAction(slot, true);
  }
  // 8: the project's search path: the dialog's folders, as the user left
  // them; the dialog's folders other than the data root's and the
  // project's own also go into new projects.
  TProjectInfo &project = *FMain.Project;
  const TStringList folders = FDialog.SearchPaths();
  // Without a project file there is no search path to update, but the defaults for new projects
  // below are still rebuilt.
  if (!project.ProjectFile.empty()) {
    TStringList paths;
    PreferencesSearchPath(paths, folders);
    RemoveSearchFolder(paths, OtherFamilyFolder(FMain.ExeDir, project.Device));
    // Comparing the texts keeps an unchanged path from marking the project as modified.
    if (paths.Text() != project.SearchPaths.Text()) {
      project.SearchPaths = paths;
      project.Modified = 1;
    }
  }
  TStringList &defaults = FMain.BuildDriver->PreferenceSearchPaths;
  defaults.Clear();
  for (int i = 0; i < folders.Count(); ++i) {
    // Folders are compared by key, not by the text the user typed. The project folder is compared
    // only when there is one.
    const std::string key = SearchFolderKey(folders[i]);
    if (key == SearchFolderKey(DefsFolder(FMain.ExeDir)) || key == SearchFolderKey(FamilyFolder(FMain.ExeDir, "P16")) ||
        key == SearchFolderKey(FamilyFolder(FMain.ExeDir, "P18")) ||
        (!project.ProjectDir.empty() && key == SearchFolderKey(project.ProjectDir)))
      continue;
    AddSearchFolder(defaults, folders[i]);
  }
  // 9: the programmer.
  FMain.ProgrammerKind = FDialog.ProgrammerIndex() == 0 ? 3 : 4;
}

TToolMacroValues TPreferencesActions::MacroValues() const {
  TToolMacroValues v;
  const TProjectInfo &p = *FMain.Project;
  v.ProjectFile = p.ProjectFile;
  v.Device = p.Device;
  v.Clock = p.Clock;
  // Without an active editor, the page fields keep the defaults of TToolMacroValues.
  if (TfrmCodeEditor *e = FMain.Pages().ActiveEditor()) {
    v.HasPage = true;
    v.UnitFileName = e->FullPath;
    v.CaretLine = e->CaretLine();
    v.CaretColumn = e->CaretColumn();
    e->GetWordAtCaret(v.WordAtCursor);
  }
  return v;
}

void TPreferencesActions::ExpandToolMacros(int slot) {
  // The range is checked before the slot is used as an index into the tool table.
  if (slot < 0 || slot >= UserToolSlots) return;
  const TTool &tool = FDialog.Tools[size_t(slot)];
  if (tool.FileName.empty()) return;
  // The leading :: is needed because this method hides the free function of the same name.
  const TToolCommand command = ::ExpandToolMacros(tool, MacroValues());
  std::string error;
  if (!StartToolProcess(command, &error))
    FMain.Presenter().MessageDlg("Cannot start \"" + command.Program + "\": " + error, TMsgKind::Error, mbOK);
}

QWidget *CreateOptionsDlg(TfrmMain &main) {
  auto *dialog = new TfrmOptionsDlg(main.Presenter(), main.ConfigDir, main.Settings, &main);
  // The object is not kept in a variable because its constructor makes the main window its QObject
  // parent, which deletes it. The dialog must exist first, as that constructor sets its callbacks.
  new TPreferencesActions(main, *dialog);
  return dialog;
}
