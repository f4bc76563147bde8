// The "Watch" window: chosen program variables with their current values,
// read through the active debugger each time a cell is painted. A tree
// view over TWatchTreeModel; the delegate's editor (an edit and a small
// button) edits a value in place; the status bar shows PC, run time and
// flags; a 300 ms timer refreshes it and polls the debugger.
#pragma once
#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "debugger/unWatchList.h"
#include "debugger/unWatchValues.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;
class TfrmEditWatch;
class TfrmWatchValues;

class TWatchTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit TWatchTreeModel(TfrmWatchValues &Window) : FWindow(Window) {}
  std::vector<std::unique_ptr<TWatchNode>> Roots;

  QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
  QModelIndex parent(const QModelIndex &Index) const override;
  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex & = {}) const override { return 3; }
  QVariant data(const QModelIndex &Index, int Role) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;

  TWatchNode *Node(const QModelIndex &Index) const { return static_cast<TWatchNode *>(Index.internalPointer()); }
  QModelIndex IndexOf(const TWatchNode *Node, int Column = 0) const;
  void Append(std::unique_ptr<TWatchNode> Node);
  void RemoveNode(TWatchNode *Node);
  void Clear();
  // Sorts every level by a column, descending or ascending.
  void SortBy(int Column, bool Descending);
  void Repaint();

private:
  TfrmWatchValues &FWindow;
};

// The in-place editor: a borderless edit and a small button that opens the
// edit dialog.
class TWatchValueDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TWatchValueDelegate(TfrmWatchValues &Window) : FWindow(Window) {}
  QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const override;
  void setEditorData(QWidget *Editor, const QModelIndex &Index) const override;
  void setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const override;
  void updateEditorGeometry(QWidget *Editor, const QStyleOptionViewItem &Option, const QModelIndex &) const override;
  bool eventFilter(QObject *Object, QEvent *Event) override;

private:
  TfrmWatchValues &FWindow;
};

class TfrmWatchValues : public QWidget {
  Q_OBJECT
public:
  TfrmWatchValues(TPresenter &Presenter, QWidget *Parent = nullptr);
  ~TfrmWatchValues() override;

  // State the main window sets at a debugger start.
  TAbstractDebuger *Debugger = nullptr;  // not owned
  double ClockMHz = 96.0;
  bool Idle = true;
  std::string StorageFile;
  std::function<bool()> SessionActive;  // the timer polls while it says true
  // The "Advanced Breakpoints" box: the in-circuit debugger link keeps the
  // flag (the main window binds it).
  std::function<void(bool)> OnAdvancedBreakpointsChanged;
  std::function<void(bool)> OnPeripheralFreeze;  // ICD sessions bind it
  // Runs the modal edit dialog; tests replace it. Returns the dialog's code.
  std::function<int(TfrmEditWatch &)> ExecEditDialog;
  // A PIC16 in-circuit session shows the link's state in place of the run
  // time (the debugger front binds both; by default the debugger's class
  // tells, and no command is pending).
  std::function<bool()> Pic16IcdSession;
  std::function<bool()> IcdCommandPending;

  // Fills the variable list from the debugger's variables.
  void SetVariables();
  void LoadWatchList(const std::string &FileName);
  bool SaveWatchList();
  void AddSelectedWatch(int32_t ShowType, bool Signed);
  void RemoveSelectedWatch();
  void EditSelectedWatch();
  void AddAll();
  void RemoveAll();
  void SetRunning();
  void SetIdle();
  void UpdateStatusBar();
  void TimerTick();
  // Selects the variable-list item of a watch entry; false when absent.
  bool SelectVariable(const TWatchClass *Watch);
  // The structure hint of a node (while idle).
  QString HintText(const TWatchNode &Node) const;
  // The variable list: the entry of item Index, its text in the dropped-down
  // list and its colour (the closed box shows the name alone).
  TWatchClass *VariableEntry(int Index) const;
  QString DropDownText(int Index) const;
  QColor VariableColor(int Index, bool DroppedDown) const;
  TPresenter &Presenter() const { return FPresenter; }

  TWatchTreeModel *Model = nullptr;
  QTreeView *Tree = nullptr;
  TWatchValueDelegate *Delegate = nullptr;
  QComboBox *Variables = nullptr;
  QLineEdit *Search = nullptr;
  QToolButton *SearchButton = nullptr;
  QCheckBox *PeripheralFreeze = nullptr;
  QCheckBox *AdvancedBreakpoints = nullptr;
  QLabel *Panels[3] = {};
  QTimer *Timer = nullptr;
  TfrmEditWatch *EditDialog = nullptr;
  QPushButton *AddButton = nullptr, *RemoveButton = nullptr, *PropertiesButton = nullptr, *AddAllButton = nullptr,
              *RemoveAllButton = nullptr;
  // "Add" (Insert) and "Remove" (Delete) as keys of the window.
  QAction *AddAction = nullptr, *RemoveAction = nullptr;
  // The sort state of the header: per column -1 none, 0 descending, 1 ascending.
  int SortImage[3] = {-1, -1, -1};
  void HeaderClicked(int Column);
  void ShowValueEditor(const QModelIndex &Index);
  // The in-place edit ends: what was typed is written (nothing when it is
  // the value shown; a text that does not parse is reported), then the
  // editor is hidden. EndValueEdit (Return, Tab, the focus leaving) also
  // deselects the node and, with FocusTree, gives the tree the focus.
  void HideValueEditor();
  void EndValueEdit(bool FocusTree);
  // Esc: the edit gets the value shown back; the editor stays.
  void CancelValueEdit();
  // The line edit of the open in-place editor; nullptr when none.
  QLineEdit *ValueEdit() const;

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  bool eventFilter(QObject *Object, QEvent *Event) override;

private:
  // A top-level node for the variable-list item `Index`, shown at the
  // next repaint of the tree.
  void AppendWatch(int Index, int32_t ShowType, bool Signed);
  void UpdateActions();
  void SearchLookUp(bool Add);
  void PaintPanels();
  TPresenter &FPresenter;
  QPersistentModelIndex FEdited;
  // The edit is ending or being cancelled: its losing the focus meanwhile
  // ends nothing.
  bool FEnding = false;
};
