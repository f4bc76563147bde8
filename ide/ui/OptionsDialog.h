// TfrmOptionsDlg, the "Preferences" dialog: a tree of pages on the left
// (Editor with Colors, Auto Correct, Auto Complete and Comments; Tools;
// Search Path; Output), the page on the right, "&OK", "&Cancel" and
// "A&pply" below.
//
// Files, all in the user's configuration folder: "options.ini" (the stored
// controls, section "frmOptionsDlg", restored when the dialog is created and
// written by every OK or "A&pply"), "Tools.ini" (the five user tools),
// "AutoComplete.act" (the templates) and the colour schemes "<name>.col".
// Other kolvaIDE windows of the user share them: an OK writes into
// "options.ini" only the controls changed since the dialog last read or
// wrote it, into "AutoComplete.act" and the colour scheme only when the
// templates or the colours changed since they were shown or loaded, so
// that nothing another window wrote meanwhile is lost. ("Tools.ini" is
// read again at every showing, and written by every OK.)
// The main window copies what it needs after an applied dialog
// (ide/ui/PreferencesActions.h); "Cancel" after "A&pply" still counts as
// applied. Cancel puts the controls back as they were last applied, so a
// cancelled change never comes back with a later OK.
//
// OptionFlags holds the check boxes as 32 bits (OptionFlagBits) and one of
// bits 10 to 12 for the reload choice.
#pragma once
#include <QDialog>
#include <QGroupBox>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UserTools.h"
#include "editor/ui/EditorOptions.h"
#include "editor/ui/KolvaLexer.h"
#include "editor/unColorScheme.h"
#include "editor/unEditorTemplates.h"
#include "ide/unIdeSettings.h"
#include "platform/SavedItems.h"
#include "platform/TIniFile.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QsciScintilla;
class TColorCombo;
class TPresenter;

extern const char *const OptionsSection;  // "frmOptionsDlg"

// The OptionFlags bit of each check box.
struct TOptionFlagBit {
  const char *Control;
  uint32_t Bit;
};
extern const TOptionFlagBit OptionFlagBits[];
extern const int OptionFlagBitCount;

// A group of radio buttons with an item index, as the Preferences use them.
class TRadioGroup : public QGroupBox {
public:
  TRadioGroup(const QString &caption, const std::vector<const char *> &items, QWidget *parent);
  int ItemIndex() const;
  void SetItemIndex(int index);
  QRadioButton *Button(int index) const { return FButtons.at(size_t(index)); }

private:
  std::vector<QRadioButton *> FButtons;
};

class TfrmOptionsDlg : public QDialog {
  Q_OBJECT
public:
  // `configDir` holds the dialog's files; `settings` gives the values kept
  // in "settings.ini" ("Close_TERVANTO", "Auto_Correct_Case",
  // "Multiline_Comment").
  TfrmOptionsDlg(TPresenter &presenter, const std::string &configDir, const TMainSettings &settings,
                 QWidget *parent = nullptr);
  ~TfrmOptionsDlg() override;

  // --- dialog state
  TToolSlots Tools;
  int CurrentTool = -1;  // slot of the selected row; -1 after "&Add..."
  std::vector<std::string> TemplateCodes;
  bool Changed = false;
  bool Applied = false;
  uint32_t OptionFlags = 0;
  std::string ConfigDir;
  TEditorOptions EditorOptions;  // the preview editor's options
  // The dialog's own highlighters; the preview shows the Pascal one.
  THighlighter PascalSyn{TLanguage::Pascal}, CSyn{TLanguage::C}, BasicSyn{TLanguage::Basic};

  // --- the main window's side
  // A tool's shortcut changed (row from 0).
  std::function<void(int row, uint16_t shortCut)> ToolShortCutChanged;
  // The tool actions T1 .. T`count` are shown.
  std::function<void(int count)> ToolRowsShown;
  // Runs the dialog (exec); tests replace it.
  std::function<int()> Execute;
  // Dialogs the pages open; tests replace them.
  std::function<std::optional<std::string>(const std::string &start)> BrowseFolder;
  std::function<std::optional<std::string>()> ChooseProgram;
  std::function<bool(TEditorOptions &options)> EditEditorOptions;

  // --- controls
  QTreeWidget *ToolsTreeView = nullptr;
  QStackedWidget *PageControl = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr, *ApplyButton = nullptr;
  // Editor
  TRadioGroup *RadioGroup1 = nullptr;
  QCheckBox *CheckBox[18] = {};  // CheckBox1 .. CheckBox17 by their numbers
  QSpinBox *JvSpinEdit1 = nullptr;
  QPushButton *EditorOptionsButton = nullptr;
  // Tools
  QTreeWidget *ToolsListView = nullptr;
  QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr;
  QComboBox *MacroCombo = nullptr;
  QPushButton *JvXPButton5 = nullptr, *AddToolButton = nullptr, *RemoveToolButton = nullptr;
  TRadioGroup *ProgrammerGroup = nullptr;
  // Search Path
  QTreeWidget *SearchPathListView = nullptr;
  QPushButton *AddPathButton = nullptr, *RemovePathButton = nullptr, *PurgePathsButton = nullptr,
              *PathUpButton = nullptr, *PathDownButton = nullptr;
  // Colors
  QComboBox *cbColorScheme = nullptr;
  QPushButton *NewSchemeButton = nullptr, *DeleteSchemeButton = nullptr;
  QListWidget *AttributeList = nullptr;
  TColorCombo *ForegroundCombo = nullptr, *BackgroundCombo = nullptr;
  QCheckBox *StyleChecks[4] = {};  // Bold, Italic, Underline, Strikeout
  QsciScintilla *SynEdit1 = nullptr;
  // Auto Correct
  QCheckBox *JvXPCheckbox1 = nullptr;  // "Auto Correct Case"
  QTableWidget *CorrectValuesListEditor = nullptr;
  QLineEdit *OriginalEdit = nullptr, *CorrectedEdit = nullptr;
  QPushButton *AddCorrectButton = nullptr, *RemoveCorrectButton = nullptr;
  // Auto Complete
  QTableWidget *AutoCompleteListEditor = nullptr;
  QLineEdit *KeyWordEdit = nullptr, *DescriptionEdit = nullptr;
  QsciScintilla *CodeEdit = nullptr;
  QPushButton *AddTemplateButton = nullptr, *RemoveTemplateButton = nullptr;
  // Output
  QCheckBox *JvXPCheckbox2 = nullptr;  // "Generate &BIN file"
  // Comments
  TRadioGroup *mpCommentGroup = nullptr, *mbCommentGroup = nullptr;

  // --- operations
  void FormShow();
  void ApplyOptions();
  void CollectOptionFlags();
  void ListAttributes();
  void LoadSearchPaths(const TStringList &paths);
  void LoadTools();
  void AddToolItem(const std::string &path);
  void StoreToolFields();
  void actAddToolExecute();
  void actRemoveToolExecute();
  void ToolsListViewSelectItem(int row);
  void JvXPButton5Click();
  void ChooseScheme(const std::string &name);
  void NewScheme();
  void DeleteScheme();

  // --- what the main window reads
  int ReloadIndex() const;
  int AutoSaveMinutes() const;
  std::string SchemeName() const;
  std::vector<std::string> SchemeNames() const;
  int CommentStyle() const;
  void SetCommentStyle(int style);
  int ProgrammerIndex() const;
  void SetProgrammerIndex(int index);
  bool CloseWhenFinished() const;
  bool AutoCorrectCase() const;
  bool GenerateBin() const;
  int ToolCount() const;
  // The auto-correct rows: the text to replace and its correction.
  std::vector<std::pair<std::string, std::string>> CorrectPairs() const;
  // The auto-complete rows with their codes.
  std::vector<TAutoCompleteTemplate> Templates() const;
  void SetTemplates(const std::vector<TAutoCompleteTemplate> &templates);
  TStringList SearchPaths() const;
  bool Checked(int number) const;
  // The folder scan of the colour schemes runs (it starts at creation).
  bool SchemeScanBusy() const;

  // Cancel: the controls go back to what was last applied or shown.
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void BuildTree();
  QWidget *BuildEditorPage();
  QWidget *BuildToolsPage();
  QWidget *BuildSearchPathPage();
  QWidget *BuildColorsPage();
  QWidget *BuildAutoCorrectPage();
  QWidget *BuildAutoCompletePage();
  QWidget *BuildOutputPage();
  QWidget *BuildCommentsPage();
  QCheckBox *AddCheck(QWidget *parent, int number, const char *caption, bool checked, bool fixed = false);
  void SetChanged();
  void UpdateAutoSaveControls();
  // The stored controls, to and from an INI file (options.ini or the
  // snapshot that Cancel goes back to).
  void StoreProperties(TIniFile &ini) const;
  void RestoreProperties(const TIniFile &ini);
  void TakeSnapshot();
  // Colors
  void ShowAttribute();
  void AttributeEdited();
  bool SaveScheme(std::string *error = nullptr);
  // Search Path
  void PathRowsChanged();
  void MovePath(int delta);
  // Auto Correct
  void CorrectRowSelected();
  void CorrectEdited();
  void UpdateCorrectEnabled();
  void SetCorrectPairs(const std::vector<std::pair<std::string, std::string>> &pairs);
  // Auto Complete
  void TemplateRowSelected();
  void TemplateEdited();
  void TemplateCodeEdited();
  // Tools
  void ToolEditChanged(int edit);
  void UpdateToolButtons();

  // The stored controls to options.ini: only those whose values differ
  // from what this dialog last read from or wrote to it (FStored).
  void WriteChangedProperties(TIniFile &file, TSavedItems &saved) const;

  TPresenter &FPresenter;
  TIniFile FSnapshot;
  TSavedItems::TItems FStored;
  // "AutoComplete.act" as the dialog showed or wrote it.
  std::string FShownTemplates;
  TColorScheme FLoadedScheme;  // the chosen scheme as its file holds it
  std::string FLoadedSchemeFile;  // that file
  // The highlighters' attributes and the loaded scheme as last applied or
  // shown: Cancel puts them back (the scheme's file may not hold them).
  std::vector<TSchemeAttribute> FShownAttributes[3];
  TColorScheme FShownScheme;
  std::string FShownSchemeFile;
  std::vector<std::string> FSchemeNames;
  std::unique_ptr<class TFindFiles> FSchemeScan;
  bool FFilling = false;  // controls being filled: no change events
};
