// TfrmWizard, the project wizard: name, folder, description, device and
// clock of a project and the device's configuration flags, with flag
// schemes. The flag rows, words and schemes are the TWizardFlags model of
// ide/unWizardFlags.h; this dialog shows it and forwards the clicks. The
// main window fills it before each showing and reads it afterwards.
#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ide/unWizardFlags.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TPresenter;

class TfrmWizard : public QDialog {
  Q_OBJECT
public:
  // `dataRoot` holds "Defs/"; `configDir` holds "flags.ini".
  TfrmWizard(TPresenter &presenter, std::string dataRoot, const std::string &configDir, QWidget *parent = nullptr);

  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
  QComboBox *DeviceCombo = nullptr;
  QLineEdit *MaskEdit1 = nullptr;
  QComboBox *ComboBox1 = nullptr;  // flag schemes
  QListWidget *CheckListBox1 = nullptr;
  QPlainTextEdit *Memo = nullptr;
  QLabel *DefaultLabel = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr, *BrowseButton = nullptr;
  QPushButton *DefaultButton = nullptr, *ClearAllButton = nullptr;
  QPushButton *NewSchemeButton = nullptr, *SaveSchemeButton = nullptr, *RemoveSchemeButton = nullptr;

  TWizardFlags Flags;
  TFlagSchemes Schemes;
  std::string UnitExtension = ".zeul";
  // The last error of reading the device's flags ("" when none).
  std::string FlagsError;
  // The folder dialog of "&Browse..."; tests replace it.
  std::function<std::optional<std::string>(const std::string &start)> BrowseFolder;
  // Runs the dialog; tests replace it to answer it.
  std::function<int()> Execute;

  std::string DeviceText() const;
  void SetDevices(const std::vector<std::string> &items);
  bool SelectDevice(const std::string &device);
  // Selects `device`; one the list does not hold is shown as it is, with no
  // listed device selected, and stays the wizard's device until the user
  // chooses one.
  void ShowDevice(const std::string &device);
  // Reloads the rows for the device named in DeviceCombo, checking the rows
  // of `checked`; the words are recomputed.
  void LoadDeviceFlags(const TStringList &checked = {});
  void CheckFlag(const std::string &name);
  void UncheckFlag(const std::string &name);
  void RecomputeConfigWords();
  void CommitConfigValues() { Flags.CommitConfigValues(); }
  const std::vector<TConfigValue> &GetConfigValues() const { return Flags.GetConfigValues(); }
  // The rows and check marks of the model into the list (and back).
  void ShowRows();
  void ApplyScheme();
  void LoadSchemes();
  void SaveScheme();
  void RemoveScheme();
  void DeviceComboChange();
  // Showing: focus, label, words, schemes (FormShow of the dialog).
  void FormShow();
  // OK: the overwrite question and the unsaved scheme; false keeps it open.
  bool CloseQuery(bool ok);
  void done(int result) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void NameOrPathChanged();
  // "&Browse...": the folder the dialog returned, once AcceptFolder took it.
  void BrowseForFolder();
  // A new project's folder: one the user can write to, and the file
  // system's root only when the user says so. False (with a message) keeps
  // the folder out.
  bool AcceptFolder(const std::string &folder);
  void SchemeEntries(std::vector<std::string> &entries) const;
  TPresenter &FPresenter;
  std::string FDataRoot;
  bool FFilling = false;
  // The root folder the user agreed to ("" none).
  std::string FRootAgreed;
};
