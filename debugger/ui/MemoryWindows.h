// The dump windows: "RAM" (the debugger's whole register file, 16 bytes a
// row, editable in place, with a History tab), "Code" (the program-memory
// copy that the in-circuit debuggers read) and "EEPROM" (the data-EEPROM
// copy, editable). Each is a table view over a model; the headers carry the
// column and row titles; changed cells are red.
#pragma once
#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

#include "debugger/unWatchMemory.h"

class QLineEdit;
class QProgressBar;
class QSpinBox;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class QsciScintilla;
class THighlighter;
class THistoryPanel;

// Row and column titles shared by the three grids.
QString HexTitle(uint32_t Value, int Digits);

class TRamModel : public QAbstractTableModel {
  Q_OBJECT
public:
  TAbstractDebuger *Debugger = nullptr;
  bool DrawingEnabled = true;
  std::function<void(int32_t, int32_t)> OnRamEdited;
  int rowCount(const QModelIndex & = {}) const override { return TAbstractDebuger::RegisterCount / 16; }
  int columnCount(const QModelIndex & = {}) const override { return 17; }
  QVariant data(const QModelIndex &Index, int Role) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  void Repaint();
};

class TfrmWatchRAMPIC : public QWidget {
  Q_OBJECT
public:
  explicit TfrmWatchRAMPIC(QWidget *Parent = nullptr);
  void SetDebugger(TAbstractDebuger *Debugger);
  void SetRunning();
  void SetIdle();
  void RefreshView() {}
  void SetProgress(int Value);
  // Repaints the grid (after a step or run).
  void Repaint();

  TRamModel *Model = nullptr;
  QTableView *Grid = nullptr;
  QProgressBar *Progress = nullptr;
  QToolButton *ReadRamButton = nullptr;
  THistoryPanel *HistoryPanel = nullptr;  // the History tab
  QsciScintilla *History = nullptr;       // the tab's own editor
  QSpinBox *HistoryLimit = nullptr;
  // The editor that "Clear" empties and that is frozen while the target
  // runs: the tab's own, or the History window's once it is handed over.
  QsciScintilla *HistoryEditor() const;
  void SetHistoryEditor(QsciScintilla *Editor);
};

class TCodeModel : public QAbstractTableModel {
  Q_OBJECT
public:
  TCodeCopy Copy;
  int rowCount(const QModelIndex & = {}) const override { return Copy.RowCount(); }
  int columnCount(const QModelIndex & = {}) const override { return 9; }
  QVariant data(const QModelIndex &Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }
};

class TfrmWatchCode : public QWidget {
  Q_OBJECT
public:
  TfrmWatchCode(TPresenter &Presenter, QWidget *Parent = nullptr);
  TAbstractDebuger *Debugger = nullptr;
  void SetupForDevice();
  // Nothing read (the project that was read has gone): the grid and the
  // address scope as at creation.
  void Clear();
  int32_t CodeWord(int32_t Index) const { return Model->Copy.CodeWord(Index); }
  void SetCodeWord(int32_t Index, int32_t Value) { Model->Copy.SetCodeWord(Index, Value); }
  void ClearChangeMarks() { Model->Copy.ClearChangeMarks(); }
  void SetProgress(int Value);
  void Repaint();
  void SetStatus(const QString &Text);
  // The address range the main window reads ("0x" + 6 digits each).
  uint32_t StartAddress() const;
  uint32_t EndAddress() const;

  TCodeModel *Model = nullptr;
  QTableView *Grid = nullptr;
  QLineEdit *AddressFrom = nullptr, *AddressTo = nullptr;
  QProgressBar *Progress = nullptr;
  QToolButton *ReadCodeButton = nullptr;
  QStatusBar *Status = nullptr;

private:
  TPresenter &FPresenter;
};

class TEepromModel : public QAbstractTableModel {
  Q_OBJECT
public:
  TEepromCopy Copy;
  int rowCount(const QModelIndex & = {}) const override { return Copy.RowCount(); }
  int columnCount(const QModelIndex & = {}) const override { return 17; }
  QVariant data(const QModelIndex &Index, int Role) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }
};

class TfrmEEPROM : public QWidget {
  Q_OBJECT
public:
  explicit TfrmEEPROM(QWidget *Parent = nullptr);
  TMcuInfo *McuInfo = nullptr;
  // Nothing read: every byte 0 and unmarked, sized for McuInfo's EEPROM.
  void Clear();
  int32_t EepromByte(int32_t Address) const { return Model->Copy.EepromByte(Address); }
  void SetEepromByte(int32_t Address, int32_t Value) { Model->Copy.SetEepromByte(Address, Value); }
  void ClearChangeMarks() { Model->Copy.ClearChangeMarks(); }
  void Repaint();
  void SetStatus(const QString &Text);

  TEepromModel *Model = nullptr;
  QTableView *Grid = nullptr;
  QProgressBar *Progress = nullptr;
  // "ActionToolBarEEprom": actions of the main window (it fills the bar).
  QToolBar *ToolBar = nullptr;
  QToolButton *ReadButton = nullptr, *WriteButton = nullptr;
  QStatusBar *Status = nullptr;

protected:
  void showEvent(QShowEvent *Event) override;
};
