/*
 * Shows three memories as hex grids with a text column at the end, each a table model behind a
 * tool window. The RAM model reads registers live from the debugger at each paint, so it has a
 * switch that stops the reading while the target runs. The code and EEPROM models read only from
 * their own copies, which callers fill through the windows before asking for a repaint. Edits in
 * the RAM grid go to the debugger, edits in the EEPROM grid only to the copy. Each window builds
 * its grid and buttons with the shared helpers below.
 */
#include "MemoryWindows.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "debugger/unEditWatch.h"
#include "debugger/unWatchValues.h"
#include "HistoryWindow.h"
#include "editor/ui/KolvaLexer.h"

namespace {
// Turns each byte into the character of the same code. The size is passed, so a zero byte does not
// end the text.
QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }

// The model is set before the columns are sized, because the header has no sections until then and
// the last column is found from the model's column count. The view does not own the model; the
// callers give it a parent.
QTableView *MakeGrid(QWidget *Parent, QAbstractItemModel *Model, int ByteWidth, int LastWidth) {
  auto *g = new QTableView(Parent);
  g->setModel(Model);
  g->setFont(QFont("Courier New", 9));
  g->horizontalHeader()->setDefaultSectionSize(ByteWidth);
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  g->horizontalHeader()->resizeSection(Model->columnCount() - 1, LastWidth);
  g->horizontalHeader()->setStretchLastSection(true);
  g->verticalHeader()->setDefaultSectionSize(18);
  g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  g->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setWordWrap(false);
  g->setTextElideMode(Qt::ElideRight);
  return g;
}

QStatusBar *MakeStatus(QWidget *Parent) {
  auto *s = new QStatusBar(Parent);
  s->setSizeGripEnabled(false);
  s->showMessage("Status: Idle");
  return s;
}

// The action belongs to the button and supplies its text; callers reach it through defaultAction()
// to connect or enable it.
QToolButton *ActionButton(QWidget *Parent, const char *Text) {
  auto *b = new QToolButton(Parent);
  b->setDefaultAction(new QAction(Text, b));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}
}  // namespace

// Digits is a minimum width, not a cut: 0x1F with 4 digits gives "001F", and 0x123 with 2 digits
// gives "123".
QString HexTitle(uint32_t Value, int Digits) { return QString("%1").arg(Value, Digits, 16, QChar('0')).toUpper(); }

// --- RAM -------------------------------------------------------------------

QVariant TRamModel::data(const QModelIndex &Index, int Role) const {
  // Nothing is read while running or without a debugger.
  if (!DrawingEnabled || !Debugger || !Index.isValid()) return {};
  const int32_t row = Index.row() * 16;
  // The last column is text only: it joins the names of the row's 16 values, each after a space,
  // and has no colour or alignment of its own.
  if (Index.column() == 16) {
    if (Role != Qt::DisplayRole) return {};
    std::string s;
    for (int i = 0; i < 16; ++i) s += " " + ControlCharName(Debugger->ReadRegister(RamDisplayAddress(row + i)));
    return L1(s);
  }
  // Row 2, column 5 is cell 2 * 16 + 5 = 37.
  const int32_t a = row + Index.column();
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return HexTitle(uint32_t(Debugger->ReadRegister(RamDisplayAddress(a))) & 0xFFFF, 2);
    case Qt::ForegroundRole:
      // The change mark is looked up by cell number, whereas the value is read through
      // RamDisplayAddress.
      return Debugger->ChangedMap[size_t(a)] ? QColor(Qt::red) : QVariant();
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    default:
      return {};
  }
}

// Returning false tells the view that nothing was stored. This happens for the text column,
// without a debugger, or when EditRamCell yields no value for the typed text.
bool TRamModel::setData(const QModelIndex &Index, const QVariant &Value, int Role) {
  if (Role != Qt::EditRole || !Debugger || !Index.isValid() || Index.column() > 15) return false;
  const int32_t a = Index.row() * 16 + Index.column();
  const auto written = EditRamCell(*Debugger, a, Value.toString().toStdString());
  if (!written) return false;
  // The whole row is announced, not just the cell, because the text column shows the same value.
  emit dataChanged(index(Index.row(), 0), index(Index.row(), 16));
  // Called after the write, with the value that EditRamCell reports as written rather than the
  // typed text.
  if (OnRamEdited) OnRamEdited(a, *written);
  return true;
}

QVariant TRamModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  // Column 10 is titled "0A"; row 3 is titled "0030", the number of its first cell.
  if (Orientation == Qt::Horizontal) return Section == 16 ? QString("ASCII") : HexTitle(uint32_t(Section), 2);
  return HexTitle(uint32_t(Section) * 16, 4);
}

Qt::ItemFlags TRamModel::flags(const QModelIndex &Index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The text column stays read-only, matching the column check in setData.
  if (Index.column() < 16) f |= Qt::ItemIsEditable;
  return f;
}

// Announces changed data instead of resetting the model, so the selection and the scroll position
// survive each step. The row count is constant, so no reset is needed.
void TRamModel::Repaint() { emit dataChanged(index(0, 0), index(rowCount() - 1, 16)); }

TfrmWatchRAMPIC::TfrmWatchRAMPIC(QWidget *Parent) : QWidget(Parent) {
  setObjectName("frmWatchRAMPIC");
  setWindowTitle("RAM");
  setWindowFlag(Qt::Tool);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(700, 460);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *top = new QHBoxLayout;
  ReadRamButton = ActionButton(this, "Read RAM");
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  top->addWidget(ReadRamButton);
  top->addWidget(Progress, 1);
  layout->addLayout(top);
  auto *tabs = new QTabWidget(this);
  layout->addWidget(tabs, 1);

  // The window becomes the model's parent and so deletes it, since a view does not take ownership.
  Model = new TRamModel;
  Model->setParent(this);
  Grid = MakeGrid(this, Model, 32, 122);
  // Typing on a selected cell opens the editor straight away, as do a double click and the edit
  // key.
  Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  tabs->addTab(Grid, "RAM");

  HistoryPanel = new THistoryPanel(this);
  History = HistoryPanel->Editor;
  HistoryLimit = HistoryPanel->Limit;
  tabs->addTab(HistoryPanel, "History");
}

QsciScintilla *TfrmWatchRAMPIC::HistoryEditor() const { return HistoryPanel->Target; }

// Passing null goes back to the tab's own editor. SetRunning and SetIdle act on whichever editor
// is the target when they are called, so a change between the two would thaw a different editor
// from the one frozen.
void TfrmWatchRAMPIC::SetHistoryEditor(QsciScintilla *Editor) { HistoryPanel->Target = Editor ? Editor : History; }

void TfrmWatchRAMPIC::SetDebugger(TAbstractDebuger *Debugger) {
  Model->Debugger = Debugger;
  Repaint();
}

// The two switches work together: the model stops reading registers and returns empty cells, and
// the frozen viewport keeps the last picture so those empty cells are not painted.
void TfrmWatchRAMPIC::SetRunning() {
  Model->DrawingEnabled = false;
  Grid->viewport()->setUpdatesEnabled(false);
  HistoryEditor()->setUpdatesEnabled(false);
}

void TfrmWatchRAMPIC::SetIdle() {
  // Reading is allowed again before updates are, because enabling updates schedules a repaint that
  // needs real values.
  Model->DrawingEnabled = true;
  Grid->viewport()->setUpdatesEnabled(true);
  HistoryEditor()->setUpdatesEnabled(true);
}

// QProgressBar ignores a value outside its range, so 130 is brought down to 100 instead of leaving
// the bar where it was.
void TfrmWatchRAMPIC::SetProgress(int Value) { Progress->setValue(std::clamp(Value, 0, 100)); }

void TfrmWatchRAMPIC::Repaint() {
  // While running this does nothing; the repaint comes with SetIdle.
  if (!Model->DrawingEnabled) return;
  Model->Repaint();
  Grid->viewport()->update();
}

// --- Code ------------------------------------------------------------------

QVariant TCodeModel::data(const QModelIndex &Index, int Role) const {
  // Only the index is checked: the data comes from the copy, so the grid can be drawn without a
  // debugger and while the target runs.
  if (!Index.isValid()) return {};
  const int32_t first = Index.row() * 8;
  if (Index.column() == 8) {
    if (Role != Qt::DisplayRole) return {};
    std::string s;
    for (int i = 0; i < 8; ++i) {
      const int32_t w = Copy.CodeWord(first + i);
      // Each word gives two names, first from the word as it is and then from the word shifted
      // right by 8 bits, so a row of 8 words yields 16.
      s += " " + ControlCharName(w) + " " + ControlCharName(w >> 8);
    }
    return L1(s);
  }
  const int32_t i = first + Index.column();
  // The last row may be only partly filled: with 20 words, row 2 holds 16 to 19 and its column 4,
  // index 20, stays blank.
  if (i >= Copy.Count()) return {};
  switch (Role) {
    case Qt::DisplayRole:
      return HexTitle(uint32_t(Copy.CodeWord(i)), 2);
    case Qt::ForegroundRole:
      return Copy.Changed(i) ? QColor(Qt::red) : QVariant();
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    default:
      return {};
  }
}

QVariant TCodeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Horizontal) return Section == 8 ? QString("ASCII") : HexTitle(uint32_t(Section), 2);
  // Rows are numbered in words, 8 to a row, so row 2 is titled "0010".
  return HexTitle(uint32_t(Section) * 8, 4);
}

TfrmWatchCode::TfrmWatchCode(TPresenter &Presenter, QWidget *Parent) : QWidget(Parent), FPresenter(Presenter) {
  setObjectName("frmWatchCode");
  setWindowTitle("Code");
  setWindowFlag(Qt::Tool);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(1020, 420);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 0);
  auto *top = new QHBoxLayout;
  ReadCodeButton = ActionButton(this, "Read Code");
  top->addWidget(ReadCodeButton);
  auto *scope = new QGroupBox("Address Scope", this);
  auto *sl = new QHBoxLayout(scope);
  // Adds one "0x" label and hex box to the scope and returns the box. The validator accepts up to
  // six hex digits, including none.
  auto hexEdit = [&](const char *name) {
    sl->addWidget(new QLabel("0x", scope));
    auto *e = new QLineEdit("000000", scope);
    e->setObjectName(name);
    e->setMaxLength(6);
    e->setInputMask("");
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]{0,6}"), e));
    e->setFixedWidth(70);
    // setText does not emit textEdited, so the handler does not call itself. It does move the
    // cursor to the end of the box.
    connect(e, &QLineEdit::textEdited, e, [e](const QString &t) { e->setText(t.toUpper()); });
    sl->addWidget(e);
    return e;
  };
  AddressFrom = hexEdit("AddressFrom");
  AddressTo = hexEdit("AddressTo");
  Progress = new QProgressBar(scope);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  sl->addWidget(Progress, 1);
  top->addWidget(scope, 1);
  layout->addLayout(top);
  Model = new TCodeModel;
  Model->setParent(this);
  Grid = MakeGrid(this, Model, 64, 487);
  Grid->verticalHeader()->setMinimumWidth(55);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(Grid, 1);
  Status = MakeStatus(this);
  layout->addWidget(Status);
}

// Debugger has to be set beforehand, as the copy is set up from it. The model is reset after the
// copy has changed so that the view asks for the new row count.
void TfrmWatchCode::SetupForDevice() {
  Model->Copy.SetupForDevice(Debugger, &FPresenter);
  Model->Reset();
  AddressFrom->setText("000000");
  AddressTo->setText("000000");
}

void TfrmWatchCode::Clear() {
  Model->Copy.Clear();
  Model->Reset();
  AddressFrom->setText("000000");
  AddressTo->setText("000000");
  Progress->setValue(0);
}

void TfrmWatchCode::SetProgress(int Value) { Progress->setValue(std::clamp(Value, 0, 100)); }
// A full reset, since the number of rows depends on the copy; the grid loses its selection.
void TfrmWatchCode::Repaint() { Model->Reset(); }
void TfrmWatchCode::SetStatus(const QString &Text) { Status->showMessage(Text); }
// An empty box reads as 0, since toUInt returns 0 for text it cannot convert. "0000FF" gives 255,
// and six digits fit easily in 32 bits.
uint32_t TfrmWatchCode::StartAddress() const { return AddressFrom->text().toUInt(nullptr, 16); }
uint32_t TfrmWatchCode::EndAddress() const { return AddressTo->text().toUInt(nullptr, 16); }

// --- EEPROM ----------------------------------------------------------------

QVariant TEepromModel::data(const QModelIndex &Index, int Role) const {
  if (!Index.isValid()) return {};
  const int32_t first = Index.row() * 16;
  if (Index.column() == 16) {
    if (Role != Qt::DisplayRole) return {};
    std::string s;
    // The text column is built from the copy, so an edited byte shows here before anything is
    // written to a device.
    for (int i = 0; i < 16; ++i) s += " " + ControlCharName(Copy.EepromByte(first + i));
    return L1(s);
  }
  const int32_t a = first + Index.column();
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return HexTitle(uint32_t(Copy.EepromByte(a)), 2);
    case Qt::ForegroundRole:
      return Copy.Changed(a) ? QColor(Qt::red) : QVariant();
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    default:
      return {};
  }
}

bool TEepromModel::setData(const QModelIndex &Index, const QVariant &Value, int Role) {
  if (Role != Qt::EditRole || !Index.isValid() || Index.column() > 15) return false;
  // Only the copy changes here. A text that EditCell refuses leaves the cell as it was, and no
  // change is announced.
  if (!Copy.EditCell(Index.row() * 16 + Index.column(), Value.toString().toStdString())) return false;
  emit dataChanged(index(Index.row(), 0), index(Index.row(), 16));
  return true;
}

QVariant TEepromModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Horizontal) return Section == 16 ? QString("ASCII") : HexTitle(uint32_t(Section), 2);
  // Titles start from the copy's RowBase, unlike in the other grids: with a base of 0x100, row 2
  // is titled "0120". The base affects only the title, not the index used to read a byte.
  return HexTitle(uint32_t(Copy.RowBase() + Section * 16), 4);
}

Qt::ItemFlags TEepromModel::flags(const QModelIndex &Index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Index.column() < 16) f |= Qt::ItemIsEditable;
  return f;
}

TfrmEEPROM::TfrmEEPROM(QWidget *Parent) : QWidget(Parent) {
  setObjectName("frmEEPROM");
  setWindowTitle("EEPROM");
  setWindowFlag(Qt::Tool);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(820, 400);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 0);
  ToolBar = new QToolBar(QStringLiteral("ActionToolBarEEprom"), this);
  ToolBar->setObjectName(QStringLiteral("ActionToolBarEEprom"));
  ToolBar->setIconSize(QSize(16, 16));
  layout->addWidget(ToolBar);
  auto *top = new QHBoxLayout;
  ReadButton = ActionButton(this, "Read EEprom");
  WriteButton = ActionButton(this, "Write EEPROM");
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  // The bar starts hidden, and the stretch after it keeps the two buttons at the left meanwhile.
  Progress->hide();
  top->addWidget(ReadButton);
  top->addWidget(WriteButton);
  top->addWidget(Progress, 1);
  top->addStretch();
  layout->addLayout(top);
  Model = new TEepromModel;
  Model->setParent(this);
  Grid = MakeGrid(this, Model, 30, 172);
  Grid->verticalHeader()->setMinimumWidth(64);
  Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  layout->addWidget(Grid, 1);
  Status = MakeStatus(this);
  layout->addWidget(Status);
}

void TfrmEEPROM::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  Progress->setValue(0);
  // The size is taken at every showing, so a device chosen while the window was hidden is picked
  // up. Without device information the size is 0.
  Model->Copy.Setup(McuInfo ? McuInfo->EepromSize : 0);
  Model->Reset();
}

void TfrmEEPROM::Clear() {
  // Sized first, so that the clearing applies to the current device's EEPROM; the model is reset
  // last, once the copy is in its final state.
  Model->Copy.Setup(McuInfo ? McuInfo->EepromSize : 0);
  Model->Copy.Clear();
  Progress->setValue(0);
  Model->Reset();
}

void TfrmEEPROM::Repaint() { Model->Reset(); }
void TfrmEEPROM::SetStatus(const QString &Text) { Status->showMessage(Text); }
