// TForm_EEPROM, the EEPROM data editor ("EEprom Dump"): the 256 initial
// bytes of the device's data EEPROM as 16 rows of 16 hexadecimal cells,
// kept in the project's ".eed" file. While "Use this EEPROM  definition " is
// ticked, every build puts the bytes into the project's HEX file.
//
// The editor works on the project's EEPROM state (TProjectEeprom: the box,
// the ".eed" path and the bytes the build reads); the main window binds it.
// The file is read when the window is shown and when the project changes,
// not each time the window regains the focus, so edits survive a message
// box and a bad file is reported once. It is written when the window
// closes with the box ticked (temporary file, then rename).
#pragma once
#include <QDialog>
#include <functional>
#include <string>

#include "ide/unDeviceSelection.h"
#include "platform/Presenter.h"
#include "tools/unEepromData.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class TIniFile;

class TForm_EEPROM : public QDialog {
  Q_OBJECT
public:
  explicit TForm_EEPROM(TPresenter &Presenter, QWidget *Parent = nullptr);

  // The project's EEPROM state; the editor's own one until bound.
  std::function<TProjectEeprom *()> ProjectEeprom;
  // The main window's settings storage (key "EEPROM_USED"); none when null.
  TIniFile *Settings = nullptr;

  uint16_t DataSize = 256;
  TEepromGrid Grid{256};
  QTableWidget *DataGrid = nullptr;
  QLabel *TopPanel = nullptr, *AdrLabel = nullptr;
  QLineEdit *HexEdit = nullptr;
  QCheckBox *useEEPROM = nullptr;

  TProjectEeprom &Model() const;
  const std::string &DataFileName() const { return Model().DataFile; }
  TDataArray &Data() const { return Model().Data; }

  // Fills grid and data from the ".eed" file (erased state when it is
  // missing; "Invalid EEPROM file x." and the erased state when it is bad).
  void LoadDataFile();
  // The project changed: the box from the project, then the file.
  void ProjectChanged();
  void ClearData();
  void DataGridSelectCell(int Row, int Col);
  // Writes the ".eed" file when the box is ticked; stores "EEPROM_USED".
  void FormClose();

protected:
  void showEvent(QShowEvent *Event) override;
  void done(int Result) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void ShowGrid();
  void HexEditChange(const QString &Text);
  void HexEditExit();
  void SetHexEditText(const QString &Text);
  void MoveToNextCell();

  TPresenter &FPresenter;
  mutable TProjectEeprom FOwn;
  bool FSettingText = false;
};
