/*
 * Shows chosen program variables in a tree with their values and addresses, and lets the user
 * change a value in place or in a dialog. The variable list holds pointers to the debugger's
 * watches; adding one wraps it in a node of the tree model, which formats its texts from the
 * debugger when asked. At most one value cell has an editor, tracked by FEdited, and actions that
 * change the tree close it first, which writes a typed text. SetVariables must fill the list
 * before LoadWatchList can match stored names to it.
 */
#include "WatchValuesWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

#include "EditWatchDialog.h"
#include "debugger/UnPic16ICDebugger.h"
#include "debugger/unEditWatch.h"
#include "platform/StrUtils.h"
#include "platform/ui/DropDownRows.h"

namespace {
QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }
// The way back from L1, one byte per character; characters outside Latin-1 are lost.
std::string Bytes(const QString &S) { return S.toLatin1().toStdString(); }

// The edit and its button inside one editor widget.
class TValuesEditor : public QWidget {
public:
  QLineEdit *Edit;
  QToolButton *Button;
  explicit TValuesEditor(QWidget *Parent) : QWidget(Parent) {
    // The editor lies over the painted cell, whose text would otherwise show through its margins.
    setAutoFillBackground(true);
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(1, 1, 0, 0);
    l->setSpacing(1);
    Edit = new QLineEdit(this);
    Edit->setFrame(false);
    // TfrmWatchValues::ValueEdit finds the edit by this name, so the two must agree.
    Edit->setObjectName("VTTxtEdit");
    Button = new QToolButton(this);
    Button->setText("...");
    Button->setFixedWidth(17);
    l->addWidget(Edit);
    l->addWidget(Button);
    setFocusProxy(Edit);
  }
};
// A panel of the status bar: its width, or its text's where that is wider
// (the texts grow with the values), so that no text runs into the next.
class TPanelLabel : public QLabel {
public:
  TPanelLabel(int Width, QWidget *Parent) : QLabel(Parent), FWidth(Width) {}
  QSize minimumSizeHint() const override {
    QSize s = QLabel::minimumSizeHint();
    // Takes the larger of each dimension: a panel of width 100 whose text needs 130 becomes 130
    // wide, and the 0 leaves the label's own height.
    return s.expandedTo(QSize(FWidth, 0));
  }
  QSize sizeHint() const override { return QLabel::sizeHint().expandedTo(QSize(FWidth, 0)); }

private:
  int FWidth;
};
// The variable list: the closed box shows the chosen variable's name, red
// while its first byte is marked changed.
class TVariablesCombo : public QComboBox {
public:
  TVariablesCombo(TfrmWatchValues &Window, QWidget *Parent) : QComboBox(Parent), FWindow(Window) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    if (currentIndex() >= 0) {
      // The colour goes into both roles because styles differ in which of them they use for the
      // label.
      const QColor c = FWindow.VariableColor(currentIndex(), false);
      opt.palette.setColor(QPalette::ButtonText, c);
      opt.palette.setColor(QPalette::Text, c);
    }
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
  }

private:
  TfrmWatchValues &FWindow;
};

// The rows of the dropped-down variable list, drawn by the window's rules.
class TVariablesDelegate : public QStyledItemDelegate {
public:
  TVariablesDelegate(TfrmWatchValues &Window, QObject *Parent) : QStyledItemDelegate(Parent), FWindow(Window) {}
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    QStyleOptionViewItem opt = Option;
    initStyleOption(&opt, Index);
    // With its text emptied, the style draws just the background and the selection; the window's
    // own text is drawn over that below.
    opt.text.clear();
    const QWidget *w = opt.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, w);
    const bool selected = opt.state & QStyle::State_Selected;
    Painter->save();
    Painter->setFont(opt.font);
    Painter->setPen(selected ? QColor(Qt::white) : FWindow.VariableColor(Index.row(), true));
    Painter->drawText(opt.rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      FWindow.DropDownText(Index.row()));
    Painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    QSize size = QStyledItemDelegate::sizeHint(Option, Index);
    // The item's stored text is the bare name, so the width is measured from the longer text that
    // paint draws, with room for its margin of 2 on either side.
    size.setWidth(QFontMetrics(Option.font).horizontalAdvance(FWindow.DropDownText(Index.row())) + 8);
    return size;
  }

private:
  TfrmWatchValues &FWindow;
};
}  // namespace

// --- model ------------------------------------------------------------------

QModelIndex TWatchTreeModel::index(int Row, int Column, const QModelIndex &Parent) const {
  // An invalid parent stands for the top level. Each index carries the raw node pointer, so an
  // index must not be used after its node has been removed.
  const auto &list = Parent.isValid() ? Node(Parent)->Children : Roots;
  if (Row < 0 || Row >= int(list.size()) || Column < 0 || Column > 2) return {};
  return createIndex(Row, Column, list[size_t(Row)].get());
}

// Finds a node's row by searching its siblings, since a node does not store its position. A null
// node gives an invalid index.
QModelIndex TWatchTreeModel::IndexOf(const TWatchNode *N, int Column) const {
  if (!N) return {};
  const auto &list = N->Parent ? N->Parent->Children : Roots;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == N) return createIndex(int(i), Column, const_cast<TWatchNode *>(N));
  return {};
}

QModelIndex TWatchTreeModel::parent(const QModelIndex &Index) const {
  if (!Index.isValid()) return {};
  // A root has no parent node, and the invalid index IndexOf gives for null is what Qt expects for
  // a top-level row.
  return IndexOf(Node(Index)->Parent);
}

int TWatchTreeModel::rowCount(const QModelIndex &Parent) const {
  // By Qt's convention only the first column has children.
  if (Parent.column() > 0) return 0;
  return int(Parent.isValid() ? Node(Parent)->Children.size() : Roots.size());
}

QVariant TWatchTreeModel::data(const QModelIndex &Index, int Role) const {
  const TWatchNode *n = Index.isValid() ? Node(Index) : nullptr;
  if (!n || !n->Watch) return {};
  const TWatchClass &w = *n->Watch;
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // Computed at each painting, so the view shows the debugger's state.
      if (Index.column() == 0) return L1(w.Name);
      if (Index.column() == 1) return L1(FormatWatchValue(FWindow.Debugger, w));
      return L1(AddressText(FWindow.Debugger, w));
    case Qt::ForegroundRole:
      // Only the value turns red on a change; name and address keep the default colour.
      if (Index.column() == 1 && WatchChanged(FWindow.Debugger, w)) return QColor(Qt::red);
      return {};
    case Qt::ToolTipRole:
      // The structure's text is offered as a hint only while the debugger is idle.
      if (Index.column() == 1 && FWindow.Idle && w.Structure) return FWindow.HintText(*n);
      return {};
    default:
      return {};
  }
}

// The delegate's way to write a typed value. It returns whether CommitValue wrote anything; a
// column other than the value, or a missing debugger, is refused before that.
bool TWatchTreeModel::setData(const QModelIndex &Index, const QVariant &Value, int Role) {
  TWatchNode *n = Index.isValid() ? Node(Index) : nullptr;
  if (Role != Qt::EditRole || !n || !n->Watch || !FWindow.Debugger || Index.column() != 1) return false;
  const bool wrote = CommitValue(*FWindow.Debugger, *n->Watch, Bytes(Value.toString()), FWindow.Presenter());
  // Other rows may show the same bytes, for example a structure and its member, so more than the
  // edited cell is refreshed.
  if (wrote) Repaint();
  return wrote;
}

QVariant TWatchTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  static const char *const names[] = {"Name", "Value", "Address"};
  if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < 3) return names[Section];
  return {};
}

Qt::ItemFlags TWatchTreeModel::flags(const QModelIndex &Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TWatchNode *n = Node(Index);
  // A simple value or a plain array gets an editor. ShowValueEditor relies on this flag, so other
  // structures do not open one.
  if (Index.column() == 1 && n->Watch && (!n->Watch->Structure || IsPlainArray(n->Watch->Structure)))
    f |= Qt::ItemIsEditable;
  return f;
}

void TWatchTreeModel::Append(std::unique_ptr<TWatchNode> N) {
  // First and last are the same row, the one after the present end: with 3 roots the new node
  // becomes row 3.
  beginInsertRows({}, int(Roots.size()), int(Roots.size()));
  Roots.push_back(std::move(N));
  endInsertRows();
}

// Erasing the entry frees the node and its children, so the caller's pointer is dead afterwards. A
// node that is not in the tree is ignored.
void TWatchTreeModel::RemoveNode(TWatchNode *N) {
  const QModelIndex at = IndexOf(N);
  if (!at.isValid()) return;
  auto &list = N->Parent ? N->Parent->Children : Roots;
  beginRemoveRows(at.parent(), at.row(), at.row());
  list.erase(list.begin() + at.row());
  endRemoveRows();
}

void TWatchTreeModel::Clear() {
  beginResetModel();
  Roots.clear();
  endResetModel();
}

// Sorts each level for itself, so children stay under their parent. The indexes that the view
// keeps across the sort, the selection among them, must be moved to the nodes' new rows by hand.
void TWatchTreeModel::SortBy(int Column, bool Descending) {
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  // Sorting moves the owning pointers and not the nodes, so these addresses still identify the
  // same nodes afterwards.
  std::vector<TWatchNode *> nodes;
  for (const QModelIndex &i : before) nodes.push_back(Node(i));
  auto key = [&](const TWatchNode &a, const TWatchNode &b) -> int64_t {
    if (Column == 0) return CompareWatchNames(*a.Watch, *b.Watch);
    return CompareAddressTexts(AddressText(FWindow.Debugger, *a.Watch), AddressText(FWindow.Debugger, *b.Watch));
  };
  std::function<void(std::vector<std::unique_ptr<TWatchNode>> &)> sortLevel = [&](auto &list) {
    // Descending turns the comparison round rather than the finished list, so nodes with equal
    // keys keep their former order both ways.
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
      const int64_t d = key(*a, *b);
      return Descending ? d > 0 : d < 0;
    });
    for (auto &n : list) sortLevel(n->Children);
  };
  sortLevel(Roots);
  QModelIndexList after;
  // Pairs each old index with the new place of its node, in the same order and column, as
  // changePersistentIndexList requires.
  for (size_t i = 0; i < nodes.size(); ++i) after.push_back(IndexOf(nodes[i], before[int(i)].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

void TWatchTreeModel::Repaint() {
  if (Roots.empty()) return;
  QTreeView *tree = FWindow.Tree;
  if (!tree) {
    // Without a tree to ask for the visible rows, the whole top level is reported as changed.
    emit dataChanged(index(0, 0), index(int(Roots.size()) - 1, 2));
    return;
  }
  // The rows the tree shows (and the current one, whose value the in-place
  // editor may hold): a row out of view is asked for its texts when it comes
  // into view, and a list of hundreds of watches is not gone through at
  // every step.
  auto changed = [this](const QModelIndex &row) {
    if (row.isValid()) emit dataChanged(row.siblingAtColumn(0), row.siblingAtColumn(2));
  };
  const int height = tree->viewport()->height();
  for (QModelIndex row = tree->indexAt(QPoint(0, 0)); row.isValid(); row = tree->indexBelow(row)) {
    changed(row);
    // The row that reaches the lower edge of the viewport is the last one that can be seen, even
    // in part.
    if (tree->visualRect(row).bottom() >= height) break;
  }
  changed(tree->currentIndex());
  tree->viewport()->update();
}

// --- in-place editor ----------------------------------------------------------

QWidget *TWatchValueDelegate::createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const {
  // The line edit and its button form one widget, opened over the value cell. The button leads to
  // the same dialog as "Properties".
  auto *e = new TValuesEditor(Parent);
  const TWatchNode *n = FWindow.Model->Node(Index);
  // An array's text can be read and selected here but not changed; setModelData checks the same
  // flag.
  e->Edit->setReadOnly(n && n->Watch && n->Watch->Structure);
  // The filter needs a non-const object, while Qt declares this method const.
  e->Edit->installEventFilter(const_cast<TWatchValueDelegate *>(this));
  connect(e->Button, &QToolButton::clicked, &FWindow, [w = &FWindow] { w->EditSelectedWatch(); });
  return e;
}

void TWatchValueDelegate::setEditorData(QWidget *Editor, const QModelIndex &Index) const {
  // Runs again whenever the model reports the cell changed. An untouched edit without focus
  // follows the new value; one with focus is filled only if it is empty. Setting the text clears
  // the modified mark, so a value put in here does not count as typed.
  auto *e = static_cast<TValuesEditor *>(Editor);
  // What the user is typing stays.
  if (!e->Edit->isModified() && (!e->Edit->hasFocus() || e->Edit->text().isEmpty()))
    e->Edit->setText(Index.data(Qt::EditRole).toString());
}

void TWatchValueDelegate::setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const {
  auto *e = static_cast<TValuesEditor *>(Editor);
  if (e->Edit->isReadOnly()) return;
  Model->setData(Index, e->Edit->text(), Qt::EditRole);
}

void TWatchValueDelegate::updateEditorGeometry(QWidget *Editor, const QStyleOptionViewItem &Option,
                                               const QModelIndex &) const {
  Editor->setGeometry(Option.rect.adjusted(0, -1, 1, 0));
}

// The keys and the focus of the editor's line edit (the view watches the
// editor around it, which never has the focus itself).
bool TWatchValueDelegate::eventFilter(QObject *Object, QEvent *Event) {
  // Objects other than the line edit keep the standard delegate behaviour.
  auto *edit = qobject_cast<QLineEdit *>(Object);
  if (!edit) return QStyledItemDelegate::eventFilter(Object, Event);
  if (Event->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(Event);
    switch (k->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        // Tab ends the edit like Enter instead of moving on to the next widget.
        FWindow.EndValueEdit(true);
        return true;
      case Qt::Key_Escape:
        FWindow.CancelValueEdit();
        return true;
      // Up and Down move the cursor by one character within the text, so they do not change the
      // current row.
      case Qt::Key_Up:
        edit->cursorBackward(false);
        return true;
      case Qt::Key_Down:
        edit->cursorForward(false);
        return true;
      default:
        return false;
    }
  }
  // Losing the focus ends the edit (not to a menu of the edit itself).
  if (Event->type() == QEvent::FocusOut && static_cast<QFocusEvent *>(Event)->reason() != Qt::PopupFocusReason)
    FWindow.EndValueEdit(false);
  // The line edit must still handle its own loss of focus. The call above passes false because the
  // focus is already going elsewhere and must not be pulled back to the tree.
  return false;
}

// --- window -----------------------------------------------------------------

TfrmWatchValues::TfrmWatchValues(TPresenter &Presenter, QWidget *Parent) : QWidget(Parent), FPresenter(Presenter) {
  setObjectName("frmWatchValues");
  setWindowTitle("Watch");
  setWindowFlag(Qt::Tool);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(330, 420);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(2);

  auto *buttons = new QHBoxLayout;
  auto button = [&](const char *text, const char *tip) {
    auto *b = new QPushButton(text, this);
    b->setToolTip(tip);
    b->setAutoDefault(false);
    // Speed buttons: the focus stays where it was (the Remove rule reads it).
    b->setFocusPolicy(Qt::NoFocus);
    // In a narrow dock the row gives way down to the captions' widths.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 12);
    buttons->addWidget(b);
    return b;
  };
  AddButton = button("Add", "Add (Insert)");
  RemoveButton = button("Remove", "Remove (Delete)");
  PropertiesButton = button("Properties", "Properties");
  AddAllButton = button("Add All", "Add All");
  RemoveAllButton = button("Remove All", "Remove All");
  layout->addLayout(buttons);

  layout->addWidget(new QLabel("Select variable from list:", this));
  Variables = new TVariablesCombo(*this, this);
  Variables->setObjectName("ComboBox1");
  Variables->setFont(QFont("Courier New"));
  SetDropDownRows(*Variables, 16);
  Variables->setItemDelegate(new TVariablesDelegate(*this, Variables));
  Variables->installEventFilter(this);
  layout->addWidget(Variables);
  layout->addWidget(new QLabel("Search for variable by assembly name:", this));
  auto *searchRow = new QHBoxLayout;
  Search = new QLineEdit(this);
  Search->setObjectName("JvComboEdit1");
  // Both filters lead to this window's eventFilter, which handles Insert here and Enter in the
  // variable list.
  Search->installEventFilter(this);
  SearchButton = new QToolButton(this);
  SearchButton->setText("+");
  searchRow->addWidget(Search);
  searchRow->addWidget(SearchButton);
  layout->addLayout(searchRow);
  auto *boxes = new QHBoxLayout;
  PeripheralFreeze = new QCheckBox("Peripherals Freeze     ", this);
  PeripheralFreeze->setChecked(true);
  AdvancedBreakpoints = new QCheckBox("Advanced Breakpoints", this);
  boxes->addWidget(PeripheralFreeze);
  boxes->addWidget(AdvancedBreakpoints);
  boxes->addStretch();
  layout->addLayout(boxes);

  Model = new TWatchTreeModel(*this);
  Tree = new QTreeView(this);
  Tree->setObjectName("VirtualStringTree1");
  Tree->setModel(Model);
  Delegate = new TWatchValueDelegate(*this);
  // The view does not take ownership of a delegate, so the window becomes its parent.
  Delegate->setParent(this);
  Tree->setItemDelegateForColumn(1, Delegate);
  // Qt's own triggers are off: ShowValueEditor opens the editor as a persistent one, and a second
  // opened by Qt would not be tracked in FEdited.
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Tree->setAllColumnsShowFocus(true);
  // All rows have one height, which spares the tree measuring each of them in a long list.
  Tree->setUniformRowHeights(true);
  Tree->header()->setSectionsClickable(true);
  Tree->header()->setSectionsMovable(true);
  Tree->header()->setStretchLastSection(false);
  Tree->setColumnWidth(0, 100);
  Tree->setColumnWidth(1, 80);
  Tree->setColumnWidth(2, 80);
  layout->addWidget(Tree, 1);

  auto *status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  const int widths[3] = {100, 140, 50};
  for (int i = 0; i < 3; ++i) {
    Panels[i] = new TPanelLabel(widths[i], this);
    Panels[i]->setAutoFillBackground(true);
    Panels[i]->setContentsMargins(2, 2, 0, 0);
    status->addWidget(Panels[i], i == 2 ? 1 : 0);
  }
  layout->addWidget(status);

  EditDialog = new TfrmEditWatch(Presenter, this);
  ExecEditDialog = [](TfrmEditWatch &d) { return d.exec(); };
  Timer = new QTimer(this);
  // Sets the interval of 300 ms without starting the timer.
  Timer->setInterval(300);
  connect(Timer, &QTimer::timeout, this, &TfrmWatchValues::TimerTick);

  AddAction = new QAction("Add", this);
  AddAction->setShortcut(Qt::Key_Insert);
  RemoveAction = new QAction("Remove", this);
  RemoveAction->setShortcut(Qt::Key_Delete);
  for (QAction *a : {AddAction, RemoveAction}) {
    // The keys work while the focus is inside this window, so in a dock Insert and Delete are not
    // taken from a neighbouring editor.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
  connect(AddAction, &QAction::triggered, this, [this] { AddSelectedWatch(0, false); });
  connect(RemoveAction, &QAction::triggered, this, &TfrmWatchValues::RemoveSelectedWatch);
  // Button and key go through the same action and so do the same thing.
  connect(AddButton, &QPushButton::clicked, AddAction, &QAction::trigger);
  connect(RemoveButton, &QPushButton::clicked, RemoveAction, &QAction::trigger);
  connect(PropertiesButton, &QPushButton::clicked, this, &TfrmWatchValues::EditSelectedWatch);
  connect(AddAllButton, &QPushButton::clicked, this, &TfrmWatchValues::AddAll);
  connect(RemoveAllButton, &QPushButton::clicked, this, &TfrmWatchValues::RemoveAll);
  connect(SearchButton, &QToolButton::clicked, this, [this] { SearchLookUp(true); });
  connect(Search, &QLineEdit::textChanged, this, [this] { SearchLookUp(false); });
  connect(Variables, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    const QVariant key = Variables->itemData(i, Qt::UserRole + 1);
    // Without the blocker the new text would start SearchLookUp, which selects the first variable
    // with this key and could move the choice away from the one just picked.
    const QSignalBlocker block(Search);
    Search->setText(key.toString());
  });
  connect(Tree->header(), &QHeaderView::sectionClicked, this, &TfrmWatchValues::HeaderClicked);
  // A node that becomes current, or the current node selected again (after
  // an edit ended and deselected it), gets the editor.
  connect(Tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
    // A cell that already has the editor is left alone; opening it again would close the editor
    // the user is in.
    if (!i.isValid() || FEdited != i.siblingAtColumn(1)) ShowValueEditor(i);
  });
  connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndex current = Tree->currentIndex();
    if (current.isValid() && Tree->selectionModel()->isSelected(current) && FEdited != current.siblingAtColumn(1))
      ShowValueEditor(current);
  });
  connect(Tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &) { EditSelectedWatch(); });
  // Folding moves rows and can hide the edited cell, so the editor is closed.
  connect(Tree, &QTreeView::collapsed, this, &TfrmWatchValues::HideValueEditor);
  connect(Tree, &QTreeView::expanded, this, &TfrmWatchValues::HideValueEditor);
  // Only the user's click reaches the callback; setChecked, as used by LoadWatchList, does not.
  connect(PeripheralFreeze, &QCheckBox::clicked, this, [this](bool c) {
    if (OnPeripheralFreeze) OnPeripheralFreeze(c);
  });
  connect(AdvancedBreakpoints, &QCheckBox::clicked, this, [this](bool c) {
    if (OnAdvancedBreakpointsChanged) OnAdvancedBreakpointsChanged(c);
  });
  connect(Model, &QAbstractItemModel::rowsInserted, this, &TfrmWatchValues::UpdateActions);
  connect(Model, &QAbstractItemModel::rowsRemoved, this, &TfrmWatchValues::UpdateActions);
  connect(Model, &QAbstractItemModel::modelReset, this, &TfrmWatchValues::UpdateActions);
  connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmWatchValues::UpdateActions);
  connect(Variables, qOverload<int>(&QComboBox::currentIndexChanged), this, &TfrmWatchValues::UpdateActions);
  // "Remove" is off while the search box or the in-place edit has the focus.
  connect(qApp, &QApplication::focusChanged, this, &TfrmWatchValues::UpdateActions);
  PaintPanels();
  UpdateActions();
}

TfrmWatchValues::~TfrmWatchValues() {
  // The application object outlives this window, and deleting the tree can move the focus, which
  // would call UpdateActions on a half-destroyed window.
  disconnect(qApp, nullptr, this, nullptr);
  // Has to come first: it reads the watches from the model and the column widths from the tree.
  SaveWatchList();
  // The view goes before the model, and both before this window's members.
  delete Tree;
  Tree = nullptr;
  delete Model;
  Model = nullptr;
}

// Rebuilds the variable list and the search box's completer from the debugger. The items keep raw
// pointers to its watches, so this must be called again when the debugger's variables are
// replaced.
void TfrmWatchValues::SetVariables() {
  Variables->clear();
  QStringList keys;
  if (Debugger)
    for (int i = 0; i < Debugger->Variables.Count(); ++i) {
      TWatchClass *w = Debugger->Variables.Watch(i);
      // Missing entries are skipped, so an item's row can differ from the variable's index in the
      // debugger; VariableEntry goes by the stored pointer instead.
      if (!w) continue;
      // The closed box shows the name; the dropped-down list draws the row.
      Variables->addItem(L1(w->Name));
      // The watch goes into the user role and its assembly name into the role after it, where the
      // search reads it.
      Variables->setItemData(Variables->count() - 1, QVariant::fromValue<void *>(w), Qt::UserRole);
      Variables->setItemData(Variables->count() - 1, L1(w->Key), Qt::UserRole + 1);
      keys << L1(w->Key);
    }
  auto *completer = new QCompleter(keys, Search);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  // The edit deletes the completer set before, since it is that object's parent.
  Search->setCompleter(completer);
  Variables->setCurrentIndex(Variables->count() ? 0 : -1);
  UpdateActions();
}

TWatchClass *TfrmWatchValues::VariableEntry(int Index) const {
  if (Index < 0 || Index >= Variables->count()) return nullptr;
  return static_cast<TWatchClass *>(Variables->itemData(Index, Qt::UserRole).value<void *>());
}

QString TfrmWatchValues::DropDownText(int Index) const {
  const TWatchClass *w = VariableEntry(Index);
  if (!w) return {};
  // The address has at least four upper-case hex digits: 31 gives "[0x001F]". A negative address
  // is shown as 0.
  QString text = "[0x" + QString("%1").arg(uint32_t(std::max(0, w->Address)), 4, 16, QChar('0')).toUpper() + "]  " +
                 L1(w->Name);
  // An assembly name equal to the shown name, apart from case, is not repeated.
  if (SameText(w->Name, w->Key)) return text;
  // Spaces fill the text up to 120 pixels, so the bracketed names line up behind short ones. A
  // longer text gets no padding.
  const QFontMetrics metrics(Variables->view()->font());
  while (metrics.horizontalAdvance(text) < 120) text += ' ';
  return text + "(" + L1(w->Key) + ")";
}

QColor TfrmWatchValues::VariableColor(int Index, bool DroppedDown) const {
  const TWatchClass *w = VariableEntry(Index);
  if (!w) return palette().color(QPalette::WindowText);
  // The range check comes before the lookup, so an address outside the registers does not index
  // ChangedMap. The red of a change wins over the purple below.
  if (Debugger && w->Address >= 0 && w->Address < TAbstractDebuger::RegisterCount &&
      Debugger->ChangedMap[size_t(w->Address)])
    return QColor(Qt::red);
  if (DroppedDown && SameText(w->Name, w->Key)) return QColor(128, 0, 128);  // purple
  return palette().color(QPalette::WindowText);
}

// Compares pointers and not names, so it finds exactly this watch. The selection stays as it was
// if the watch is not listed.
bool TfrmWatchValues::SelectVariable(const TWatchClass *Watch) {
  for (int i = 0; i < Variables->count(); ++i)
    if (Variables->itemData(i, Qt::UserRole).value<void *>() == Watch) {
      Variables->setCurrentIndex(i);
      return true;
    }
  return false;
}

void TfrmWatchValues::AddSelectedWatch(int32_t ShowType, bool Signed) {
  // AppendWatch does not repaint, which lets LoadWatchList add many watches and repaint once.
  AppendWatch(Variables->currentIndex(), ShowType, Signed);
  Model->Repaint();
}

void TfrmWatchValues::AppendWatch(int Index, int32_t ShowType, bool Signed) {
  TWatchClass *w = VariableEntry(Index);
  if (!w || !Debugger) return;
  // Display type and sign are stored in the debugger's watch, not in the node: a variable added
  // twice has two rows that share one format.
  w->ShowType = ShowType;
  w->Signed = Signed;
  auto node = std::make_unique<TWatchNode>();
  node->Watch = w;
  // The children are attached before the node enters the model, so the view needs no separate
  // notice of them.
  AddWatchChildren(*node, *w, Debugger->DerivedWatches);
  Model->Append(std::move(node));
}

void TfrmWatchValues::RemoveSelectedWatch() {
  // Closes the editor, writing a typed value, while its node still exists.
  HideValueEditor();
  std::vector<TWatchNode *> selected;
  // Nodes are kept instead of indexes, because rows shift as soon as the first one is removed.
  for (const QModelIndex &i : Tree->selectionModel()->selectedRows()) selected.push_back(Model->Node(i));
  // Children of a removed node go with it: remove the outermost first.
  std::vector<TWatchNode *> outer;
  for (TWatchNode *n : selected) {
    bool under = false;
    // Climbs to the root looking for a selected ancestor. With a structure and its member both
    // selected, only the structure is kept, and the member's pointer is not used after it is
    // freed.
    for (TWatchNode *p = n->Parent; p && !under; p = p->Parent)
      under = std::find(selected.begin(), selected.end(), p) != selected.end();
    if (!under) outer.push_back(n);
  }
  for (TWatchNode *n : outer) Model->RemoveNode(n);
}

void TfrmWatchValues::EditSelectedWatch() {
  const QModelIndexList rows = Tree->selectionModel()->selectedRows();
  // The first selected row is edited; without a selection it is the current one.
  QModelIndex first = rows.isEmpty() ? Tree->currentIndex() : rows.first();
  if (!first.isValid() || !Debugger) return;
  TWatchNode *n = Model->Node(first);
  // A typed value is written here, before the dialog is prepared with the watch's value.
  HideValueEditor();
  // With the selection gone, a click on the same row counts as a new selection and opens the
  // editor again.
  Tree->clearSelection();
  TWatchClass &w = *n->Watch;
  EditDialog->Prepare(&w, WatchEditValue(*Debugger, w), w.Signed);
  EditDialog->setWindowTitle("Edit Value: " + L1(w.Name));
  ExecEditDialog(*EditDialog);
  const int chosen = EditDialog->Model.ChosenType;
  // A negative type means that the dialog chose nothing, so format and value stay as they are.
  if (chosen < 0) return;
  if (w.Structure) {
    // A structure passes the format down to all nodes below it, and no value is written.
    std::function<void(TWatchNode &)> apply = [&](TWatchNode &x) {
      x.Watch->ShowType = chosen;
      x.Watch->Signed = EditDialog->Model.Signed;
      for (auto &c : x.Children) apply(*c);
    };
    apply(*n);
  } else {
    w.ShowType = chosen;
    w.Signed = EditDialog->Model.Signed;
    // A simple watch gets its new format and is then written with the dialog's value.
    WriteWatchValue(*Debugger, w, EditDialog->Model.Value, chosen);
  }
  Model->Repaint();
}

// Replaces the whole list by one watch for each variable, in list order. The last variable is left
// selected.
void TfrmWatchValues::AddAll() {
  Tree->setUpdatesEnabled(false);
  HideValueEditor();
  Model->Clear();
  for (int i = 0; i < Variables->count(); ++i) {
    // AddSelectedWatch adds the variable chosen in the list, so each one has to be chosen first.
    Variables->setCurrentIndex(i);
    AddSelectedWatch(0, false);
  }
  Tree->setUpdatesEnabled(true);
}

void TfrmWatchValues::RemoveAll() {
  HideValueEditor();
  Model->Clear();
}

void TfrmWatchValues::LoadWatchList(const std::string &FileName) {
  // Remembered even if the file cannot be loaded, so that a later SaveWatchList writes to it.
  StorageFile = FileName;
  TWatchListFile list;
  if (!list.Load(FileName)) return;
  // Each stored name is looked up, not searched for (a list of hundreds of
  // watches of a program of thousands of variables): the first variable of
  // each assembly name, and its item in the variable list.
  std::unordered_map<std::string, const TWatchClass *> byName;
  // The emplace calls keep the first entry for a key, so of several variables with the same
  // assembly name the first one wins.
  std::unordered_map<const TWatchClass *, int> items;
  if (Debugger)
    for (int i = 0; i < Debugger->Variables.Count(); ++i)
      if (const TWatchClass *w = Debugger->Variables.Watch(i)) byName.emplace(UpperCase(w->Key), w);
  for (int i = 0; i < Variables->count(); ++i) items.emplace(VariableEntry(i), i);
  int chosen = -1;
  for (const TWatchListEntry &e : list.Watches) {
    const auto w = byName.find(UpperCase(e.Name));
    const auto item = w == byName.end() ? items.end() : items.find(w->second);
    // A stored name that matches no listed variable is skipped. As saving goes by the tree, the
    // next save leaves it out.
    if (item == items.end()) continue;
    chosen = item->second;
    AppendWatch(chosen, e.ShowType, e.Signed);
  }
  // The list as the last watch added leaves it, the tree told once.
  if (chosen >= 0) {
    Variables->setCurrentIndex(chosen);
    Model->Repaint();
  }
  // A width of zero or less counts as not stored, and the column keeps its present one.
  for (int i = 0; i < 3; ++i)
    if (list.ColumnWidths[i] > 0) Tree->setColumnWidth(i, list.ColumnWidths[i]);
  PeripheralFreeze->setChecked(list.PeripheralFreeze);
}

bool TfrmWatchValues::SaveWatchList() {
  if (StorageFile.empty()) return false;
  TWatchListFile list;
  // Only top-level watches are stored, by the assembly name that loading looks up; AppendWatch
  // builds the children again.
  for (const auto &n : Model->Roots)
    if (n->Watch) list.Watches.push_back({n->Watch->Key, n->Watch->ShowType, n->Watch->Signed != 0});
  for (int i = 0; i < 3; ++i) list.ColumnWidths[i] = Tree->columnWidth(i);
  list.PeripheralFreeze = PeripheralFreeze->isChecked();
  return list.Save(StorageFile);
}

void TfrmWatchValues::SetRunning() {
  // What the user typed is written before the program runs on.
  if (QLineEdit *edit = ValueEdit(); edit && edit->hasFocus()) EndValueEdit(false);
  // Cleared after a typed value has been written, and before the panels and the status texts,
  // which read it.
  Idle = false;
  PaintPanels();
  UpdateStatusBar();
}

void TfrmWatchValues::SetIdle() {
  // Set first, because the panel colours and the status texts below depend on it.
  Idle = true;
  PaintPanels();
  UpdateStatusBar();
  Model->Repaint();
  // The closed list shows the chosen variable in red after a change, so it has to be redrawn as
  // well.
  Variables->update();
}

void TfrmWatchValues::PaintPanels() {
  // The first two panels are yellow while the program runs; the third keeps its colour.
  for (int i = 0; i < 2; ++i) {
    QPalette p = Panels[i]->palette();
    p.setColor(QPalette::Window, Idle ? palette().color(QPalette::Button) : QColor(Qt::yellow));
    Panels[i]->setPalette(p);
  }
}

void TfrmWatchValues::UpdateStatusBar() {
  if (!Debugger) return;
  // A bound callback decides whether this is such a session; the type of the debugger counts only
  // without one.
  const bool icd16 = Pic16IcdSession ? Pic16IcdSession() : dynamic_cast<TPic16ICDDebugger *>(Debugger) != nullptr;
  const TWatchStatus s = icd16 ? IcdWatchStatusTexts(Debugger->PC, Idle, IcdCommandPending && IcdCommandPending())
                               : WatchStatusTexts(*Debugger, ClockMHz);
  Panels[0]->setText(L1(s.Pc));
  Panels[1]->setText(L1(s.Time));
  Panels[2]->setText(L1(s.Flags));
}

void TfrmWatchValues::TimerTick() {
  // The texts show the state before this tick's poll; what the poll brings appears at a later
  // update.
  UpdateStatusBar();
  if (Debugger && SessionActive && SessionActive()) Debugger->Poll();
}

QString TfrmWatchValues::HintText(const TWatchNode &Node) const {
  return L1(WrapHintText(StructureText(Debugger, Node)));
}

void TfrmWatchValues::HeaderClicked(int Column) {
  HideValueEditor();
  if (Column == 1) {
    // "Value" does not sort: put the indicator back where it was.
    for (int c : {0, 2})
      if (SortImage[c] >= 0)
        Tree->header()->setSortIndicator(c, SortImage[c] == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    // No column is sorted, so the mark that the click on "Value" has set is taken away again.
    if (SortImage[0] < 0 && SortImage[2] < 0) Tree->header()->setSortIndicatorShown(false);
    return;
  }
  // In SortImage -1 means not sorted, 0 descending and 1 ascending. The first click on a column
  // turns -1 into 0, the second 0 into 1, the third 1 into 0.
  const int next = SortImage[Column] == 0 ? 1 : 0;
  // One column at a time carries the sort, so the other marks are reset.
  for (int &s : SortImage) s = -1;
  SortImage[Column] = next;
  Tree->header()->setSortIndicatorShown(true);
  Tree->header()->setSortIndicator(Column, next == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  Model->SortBy(Column, next == 0);
}

void TfrmWatchValues::ShowValueEditor(const QModelIndex &Index) {
  HideValueEditor();
  if (!Index.isValid()) return;
  // The index may come from another column of the row; the editor belongs to the value cell.
  const QModelIndex cell = Index.siblingAtColumn(1);
  if (!(Model->flags(cell) & Qt::ItemIsEditable)) return;
  // Set before the editor opens, so that selection signals arriving meanwhile find this cell
  // already taken.
  FEdited = cell;
  Tree->openPersistentEditor(cell);
}

// Gives null if no cell is being edited or its editor has already gone; callers test for that.
QLineEdit *TfrmWatchValues::ValueEdit() const {
  QWidget *editor = FEdited.isValid() ? Tree->indexWidget(FEdited) : nullptr;
  return editor ? editor->findChild<QLineEdit *>("VTTxtEdit") : nullptr;
}

void TfrmWatchValues::HideValueEditor() {
  if (FEnding) return;
  // Writing and closing can take the focus from the edit, whose handler calls EndValueEdit. The
  // flag stops that from entering here a second time.
  FEnding = true;
  // Only a text the user typed is written (the edit follows the value
  // shown until then).
  if (QLineEdit *edit = ValueEdit(); edit && edit->isModified())
    Delegate->setModelData(Tree->indexWidget(FEdited), Model, FEdited);
  if (FEdited.isValid() && Tree->isPersistentEditorOpen(FEdited)) Tree->closePersistentEditor(FEdited);
  // Forgetting the cell lets the same row open an editor again.
  FEdited = QPersistentModelIndex();
  FEnding = false;
}

void TfrmWatchValues::EndValueEdit(bool FocusTree) {
  if (FEnding || !FEdited.isValid()) return;
  HideValueEditor();
  if (FocusTree) Tree->setFocus();
  // Selecting the same row again now raises a selection change, which brings the editor back.
  Tree->clearSelection();
}

void TfrmWatchValues::CancelValueEdit() {
  QLineEdit *edit = ValueEdit();
  if (!edit || FEnding) return;
  // Moving the focus below would end the edit through the focus handler; the flag holds that back,
  // so the editor stays open with the old value.
  FEnding = true;
  // Setting the text also clears the modified mark, so the discarded input is not written when the
  // editor closes later.
  edit->setText(FEdited.data().toString());
  Tree->setFocus();
  FEnding = false;
}

void TfrmWatchValues::UpdateActions() {
  // The destructor clears both pointers, and signals may still arrive then.
  if (!Tree || !Model) return;
  const bool selected = Tree->selectionModel()->hasSelection();
  const bool add = Variables->count() > 0 && Variables->currentIndex() >= 0;
  AddButton->setEnabled(add);
  AddAction->setEnabled(add);
  // Delete belongs to the text while the search box or the in-place edit
  // has the focus.
  const QWidget *focus = QApplication::focusWidget();
  const bool typing =
      focus && (focus == Search || (Tree->isAncestorOf(focus) && qobject_cast<const QLineEdit *>(focus)));
  RemoveButton->setEnabled(selected && !typing);
  RemoveAction->setEnabled(selected && !typing);
  PropertiesButton->setEnabled(selected);
  RemoveAllButton->setEnabled(!Model->Roots.empty());
}

// Selects the first variable whose assembly name equals the whole search text, ignoring case; part
// of a name does not match. With Add it also puts the variable into the tree, or empties the box
// if there is none.
void TfrmWatchValues::SearchLookUp(bool Add) {
  const QString text = Search->text();
  int found = -1;
  for (int i = 0; i < Variables->count() && found < 0; ++i)
    if (Variables->itemData(i, Qt::UserRole + 1).toString().compare(text, Qt::CaseInsensitive) == 0) found = i;
  SearchButton->setEnabled(found >= 0);
  // No match gives -1, which deselects the list and thereby disables "Add" until something is
  // chosen.
  Variables->setCurrentIndex(found);
  if (!Add) return;
  if (found >= 0)
    AddSelectedWatch(0, false);
  else
    Search->clear();
}

bool TfrmWatchValues::eventFilter(QObject *Object, QEvent *Event) {
  // Qt sends ShortcutOverride before it looks for a shortcut. Accepting it delivers the key as a
  // normal key press instead of triggering the window's Insert action.
  const bool key = Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride;
  if (!key) return QWidget::eventFilter(Object, Event);
  auto *k = static_cast<QKeyEvent *>(Event);
  if (k->modifiers() & ~Qt::KeypadModifier) return QWidget::eventFilter(Object, Event);
  // Insert in the search box looks its text up and adds the variable (or
  // clears the box), in place of the window's "Add".
  if (Object == Search && k->key() == Qt::Key_Insert) {
    Event->accept();
    // Both events pass through here for one keystroke; acting on the key press alone adds the
    // variable once.
    if (Event->type() == QEvent::KeyPress) SearchLookUp(true);
    return true;
  }
  // Enter in the closed variable list adds the chosen variable.
  if (Object == Variables && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
    Event->accept();
    if (Event->type() == QEvent::KeyPress) AddSelectedWatch(0, false);
    return true;
  }
  return QWidget::eventFilter(Object, Event);
}

void TfrmWatchValues::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // The sort marks start afresh at each showing while the rows keep their order, so the next click
  // on a header sorts descending.
  for (int &s : SortImage) s = -1;
  Tree->header()->setSortIndicatorShown(false);
  UpdateStatusBar();
}

void TfrmWatchValues::closeEvent(QCloseEvent *Event) {
  // A value still being typed is written before the window closes.
  HideValueEditor();
  SaveWatchList();
  QWidget::closeEvent(Event);
}
