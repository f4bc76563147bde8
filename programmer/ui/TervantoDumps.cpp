/*
 * Two tool windows show a device's memory images: one paints program memory as text lines, the
 * other lists EEPROM bytes in a grid and edits them through a small hexadecimal edit. A view
 * handed in beforehand is picked up when the window is shown: the base class runs Activate once
 * per showing, which sizes the window and ends in RefreshView. Both windows catch events of their
 * child widgets in an event filter, the first for painting and the wheel, the second for keys and
 * loss of focus. EEPROM edits go straight into the viewed bytes and emit Edited, while the program
 * window only reads its view.
 */
#include "TervantoDumps.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
constexpr int TopPanelHeight = 41;
constexpr int GridRowHeight = 19;  // plus one pixel of grid line
constexpr int AddressColumnWidth = 50, ByteColumnWidth = 24;

// The text ends at the first zero byte because it passes through c_str(), and bytes above 127
// become the Latin-1 characters of the same number.
QString Q(const std::string &s) { return QString::fromLatin1(s.c_str()); }

// A fixed-pitch font keeps the hexadecimal columns aligned from line to line.
QFont DumpFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(12);
  return f;
}

QRect ScreenArea(const QWidget *w) {
  const QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// CustomizeWindowHint drops the platform's default title bar buttons, so just the title and the
// close box asked for here remain.
constexpr Qt::WindowFlags DumpWindowFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint;
}  // namespace

// ----------------------------------------------------------- both windows

TDumpWindow::TDumpWindow(const QString &name, const QString &caption, QWidget *parent)
    : QDialog(parent, DumpWindowFlags) {
  setObjectName(name);
  setWindowTitle(caption);
  setModal(false);
  Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Panel_Size = new QLabel(this);
  Panel_Size->setObjectName(QStringLiteral("Panel_Size"));
  Panel_Size->setFixedHeight(TopPanelHeight);
  Panel_Size->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_Size->setAlignment(Qt::AlignCenter);
  QFont f = Panel_Size->font();
  f.setBold(true);
  Panel_Size->setFont(f);
  Layout->addWidget(Panel_Size);
}

// A window can get further show events while it is open, for instance when it is restored.
// FActivated keeps those from running Activate again, which would reset the scroll position.
void TDumpWindow::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  if (FActivated) return;
  FActivated = true;
  Activate();
}

// Esc and the close box both end here by way of QDialog's reject. The flag is cleared so that the
// next showing activates again, and Closed goes out once the window is already hidden.
void TDumpWindow::done(int r) {
  QDialog::done(r);
  FActivated = false;
  emit Closed();
}

// ------------------------------------------------------------ program dump

TForm_CODE::TForm_CODE(QWidget *parent)
    : TDumpWindow(QStringLiteral("Form_CODE"), QStringLiteral("Program Memory Dump - Read Only"), parent) {
  auto *row = new QHBoxLayout;
  row->setSpacing(0);
  PaintBox = new QWidget(this);
  PaintBox->setObjectName(QStringLiteral("PaintBox"));
  PaintBox->setFont(DumpFont());
  PaintBox->setAutoFillBackground(true);
  // The form paints this plain widget and handles its wheel through the filter, so no widget
  // subclass is needed.
  PaintBox->installEventFilter(this);
  row->addWidget(PaintBox, 1);
  ScrollBar_V = new QScrollBar(Qt::Vertical, this);
  ScrollBar_V->setObjectName(QStringLiteral("ScrollBar_V"));
  row->addWidget(ScrollBar_V);
  Layout->addLayout(row, 1);
  connect(ScrollBar_V, &QScrollBar::valueChanged, PaintBox, qOverload<>(&QWidget::update));
}

// Each showing starts again at the first line. The height is exactly DumpLines text lines plus the
// top panel, using the same font height that Paint steps by, so the two must change together.
void TForm_CODE::Activate() {
  const int lines = FView.Lines();
  ScrollBar_V->setRange(0, LastFirstLine(lines));
  ScrollBar_V->setPageStep(DumpLines);
  ScrollBar_V->setSingleStep(1);
  ScrollBar_V->setValue(0);
  const int textHeight = QFontMetrics(PaintBox->font()).height();
  setFixedSize(width(), DumpLines * textHeight + TopPanelHeight);
  // With the focus on the scroll bar, the arrow and page keys scroll the dump at once.
  ScrollBar_V->setFocus();
  RefreshView();
}

void TForm_CODE::RefreshView() {
  Panel_Size->setText(Q(CodeDumpSizeText(FView.Size, FView.Bytes())));
  PaintBox->update();
}

int TForm_CODE::FirstLine() const { return FirstLineShown(ScrollBar_V->value(), FView.Lines()); }

// Stops at the end of the image, so a short image gives fewer than DumpLines lines.
std::vector<std::string> TForm_CODE::ShownLines() const {
  std::vector<std::string> out;
  const int first = FirstLine();
  for (int i = first; i < first + DumpLines && i < FView.Lines(); ++i) out.push_back(CodeDumpLine(FView, i));
  return out;
}

void TForm_CODE::Paint(QWidget *box) {
  QPainter p(box);
  p.fillRect(box->rect(), Qt::white);
  p.setPen(Qt::black);
  p.setFont(box->font());
  const QFontMetrics m(box->font());
  int y = 0;
  for (const std::string &line : ShownLines()) {
    // drawText takes the baseline, not the top edge, hence the ascent added to y.
    p.drawText(10, y + m.ascent(), Q(line));
    y += m.height();
  }
}

// Returning true for a paint event keeps the widget's own painting from running after ours. The
// painter may be opened here because the filter runs while the paint event is being delivered.
bool TForm_CODE::eventFilter(QObject *o, QEvent *e) {
  if (o == PaintBox && e->type() == QEvent::Paint) {
    Paint(PaintBox);
    return true;
  }
  if (o == PaintBox && e->type() == QEvent::Wheel) {
    auto *w = static_cast<QWheelEvent *>(e);
    if (w->modifiers() == Qt::NoModifier && w->buttons() == Qt::NoButton) {
      // One wheel notch is 120 units, so a delta of 240 gives 2 steps and -120 gives -1.
      // WheelPosition turns the steps into the new first line.
      const int steps = w->angleDelta().y() / 120;
      ScrollBar_V->setValue(WheelPosition(ScrollBar_V->value(), steps, FView.Lines()));
    }
    return true;
  }
  return QDialog::eventFilter(o, e);
}

// ------------------------------------------------------------- EEPROM grid

TForm_EEPROM::TForm_EEPROM(QWidget *parent)
    : TDumpWindow(QStringLiteral("Form_EEPROM"), QStringLiteral("EEprom Dump"), parent) {
  // The size label also serves as the container for the address on its left and the edit on its
  // right; its own centred text shows between them.
  auto *top = new QHBoxLayout(Panel_Size);
  top->setContentsMargins(8, 4, 8, 4);
  AdrLabel = new QLabel(QStringLiteral("0x00"), Panel_Size);
  AdrLabel->setObjectName(QStringLiteral("AdrLabel"));
  AdrLabel->setFont(DumpFont());
  top->addWidget(AdrLabel);
  top->addStretch(1);
  HexEdit = new QLineEdit(QStringLiteral("FF"), Panel_Size);
  HexEdit->setObjectName(QStringLiteral("HexEdit"));
  HexEdit->setFont(DumpFont());
  HexEdit->setFixedWidth(34);
  HexEdit->setMaxLength(2);
  HexEdit->installEventFilter(this);
  top->addWidget(HexEdit);

  // Column 0 holds the row's address, so byte columns count from 1. The row count is provisional
  // until Activate sets the one for the image.
  DataGrid = new QTableWidget(EepromMaxRowsShown, EepromColumns + 1, this);
  DataGrid->setObjectName(QStringLiteral("DataGrid"));
  DataGrid->setFont(DumpFont());
  DataGrid->horizontalHeader()->hide();
  DataGrid->verticalHeader()->hide();
  DataGrid->verticalHeader()->setMinimumSectionSize(GridRowHeight + 1);
  DataGrid->verticalHeader()->setDefaultSectionSize(GridRowHeight + 1);
  DataGrid->setColumnWidth(0, AddressColumnWidth);
  for (int c = 1; c <= EepromColumns; ++c) DataGrid->setColumnWidth(c, ByteColumnWidth);
  DataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DataGrid->setShowGrid(true);
  DataGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar is always present, so the width worked out below holds for images of any
  // length.
  DataGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DataGrid->installEventFilter(this);
  Layout->addWidget(DataGrid);
  connect(DataGrid, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { CellChosen(row, column); });
  connect(HexEdit, &QLineEdit::textEdited, this, [this] { StoreEdit(); });
  // Screen's right edge, 28 pixels above its bottom edge.
  const QRect area = ScreenArea(this);
  const int w = DataGrid->horizontalHeader()->length() + DataGrid->verticalScrollBar()->sizeHint().width() +
                2 * DataGrid->frameWidth();
  setFixedWidth(w);
  // QRect::right() is the last pixel inside, hence the + 1: on a screen 1920 wide, right() is 1919
  // and a window 500 wide goes to x = 1420, covering 1420 to 1919.
  move(area.right() - w + 1, area.bottom() - height() - 28);
}

// The height depends on the image size, so the window is placed again after it is resized to keep
// its distance from the bottom edge.
void TForm_EEPROM::Activate() {
  Panel_Size->setText(Q(EepromDumpSizeText(FSize)));
  DataGrid->setRowCount(EepromRows(FSize));
  const int gridHeight = EepromRowsShown(FSize) * (GridRowHeight + 1) + 2 * DataGrid->frameWidth();
  DataGrid->setFixedHeight(gridHeight);
  setFixedHeight(TopPanelHeight + gridHeight);
  const QRect area = ScreenArea(this);
  move(area.right() - width() + 1, area.bottom() - height() - 28);
  // Makes the first byte current if no byte cell is. This calls CellChosen, possibly before the
  // cell has its text; RefreshView then fills the edit properly.
  if (DataGrid->currentColumn() < 1 && DataGrid->rowCount() > 0) DataGrid->setCurrentCell(0, 1);
  RefreshView();
}

void TForm_EEPROM::RefreshView() {
  const int rows = DataGrid->rowCount();
  // Creates a cell's item on first use and reuses it later; the table owns it. Address cells are
  // merely enabled, so they can't be selected.
  auto cell = [this](int r, int c) {
    QTableWidgetItem *it = DataGrid->item(r, c);
    if (!it) {
      it = new QTableWidgetItem;
      it->setTextAlignment(Qt::AlignCenter);
      if (c == 0) {
        it->setFlags(Qt::ItemIsEnabled);
        it->setBackground(palette().button());
      }
      DataGrid->setItem(r, c, it);
    }
    return it;
  };
  for (int r = 0; r < rows; ++r) {
    cell(r, 0)->setText(Q(EepromRowAddress(r)));
    for (int c = 1; c <= EepromColumns; ++c) {
      // Row 0, column 1 is byte 0. Cells past the end of either the bytes or the stated size stay
      // blank.
      const size_t a = size_t(r) * EepromColumns + size_t(c - 1);
      cell(r, c)->setText(a < FBytes.size() && a < FSize ? Q(EepromCellText(FBytes[a])) : QString());
    }
  }
  const int row = DataGrid->currentRow(), column = DataGrid->currentColumn();
  if (row < 0 || column < 1) return;
  FQuiet = true;
  // The item exists, since the loop above made one for each cell of every row.
  HexEdit->setText(DataGrid->item(row, column)->text());
  FQuiet = false;
  AdrLabel->setText(Q(EepromCellAddress(row, column)));
}

void TForm_EEPROM::CellChosen(int row, int column) {
  if (row < 0) return;
  // Moving to column 1 re-enters this method through currentCellChanged, and that inner call
  // updates the edit and the label.
  if (column < 1) {
    // The address column is no byte.
    DataGrid->setCurrentCell(row, 1);
    return;
  }
  QTableWidgetItem *it = DataGrid->item(row, column);
  const QString text = it ? it->text() : QString();
  // Setting equal text again would still move the cursor and drop the selection.
  if (HexEdit->text() != text) {
    FQuiet = true;
    HexEdit->setText(text);
    FQuiet = false;
  }
  AdrLabel->setText(Q(EepromCellAddress(row, column)));
}

// Copies the edit's text into the current cell, then its value into the viewed bytes, which belong
// to the caller. Edited is emitted only when the byte really changes, so repeated calls for the
// same text are harmless.
void TForm_EEPROM::StoreEdit() {
  if (FQuiet) return;
  const int row = DataGrid->currentRow(), column = DataGrid->currentColumn();
  if (row < 0 || column < 1) return;
  if (QTableWidgetItem *it = DataGrid->item(row, column)) it->setText(HexEdit->text());
  const size_t a = size_t(row) * EepromColumns + size_t(column - 1);
  if (a >= FBytes.size() || a >= FSize) return;
  const uint8_t value = EepromEditValue(HexEdit->text().toStdString());
  if (FBytes[a] == value) return;
  FBytes[a] = value;
  emit Edited();
}

// setText does not emit textEdited, so the completed text has to be stored by an explicit call.
void TForm_EEPROM::CompleteEdit() {
  const QString done = Q(EepromEditCompleted(HexEdit->text().toStdString()));
  if (done != HexEdit->text()) HexEdit->setText(done);
  StoreEdit();
}

// A key in the byte edit: Enter completes the byte and moves to the next
// cell; Backspace and hexadecimal digits (upper-cased) as the rule allows;
// every other key is dropped. True when the key was handled here.
bool TForm_EEPROM::EditKey(QKeyEvent *k) {
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
    // The byte must be completed before the current cell moves, because StoreEdit writes to
    // whichever cell is current.
    CompleteEdit();
    DataGrid->setFocus();
    int row = DataGrid->currentRow(), column = DataGrid->currentColumn();
    if (row >= 0) {
      EepromNextCell(row, column, DataGrid->rowCount());
      DataGrid->setCurrentCell(row, column);
    }
    return true;
  }
  // Left to the normal handling, so Tab still moves the focus and Esc still closes the window.
  if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape) return false;
  // Stays 0 for keys without a single ASCII character.
  char ch = 0;
  if (k->key() == Qt::Key_Backspace) ch = '\b';
  else if (k->text().size() == 1 && k->text()[0].unicode() < 128) ch = char(k->text()[0].unicode());
  if (!EepromEditAccepts(ch, int(HexEdit->text().size()), HexEdit->hasSelectedText())) return true;
  if (ch == '\b') return false;  // the edit deletes as usual
  HexEdit->insert(QString(QChar(ch)).toUpper());
  StoreEdit();
  return true;
}

bool TForm_EEPROM::eventFilter(QObject *o, QEvent *e) {
  if (o == HexEdit && e->type() == QEvent::KeyPress) return EditKey(static_cast<QKeyEvent *>(e));
  // No return here: the edit must still receive its own focus event.
  if (o == HexEdit && e->type() == QEvent::FocusOut) CompleteEdit();
  if (o == DataGrid && e->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(e);
    // std::isxdigit is undefined for values outside unsigned char, so non-ASCII characters are
    // replaced by 0, which is no digit.
    const bool digit = k->text().size() == 1 && std::isxdigit(k->text()[0].unicode() < 128 ? k->text()[0].unicode() : 0);
    if ((digit || k->key() == Qt::Key_Backspace) && DataGrid->currentColumn() >= 1) {
      // Typing in the grid goes on in the edit, replacing the byte.
      HexEdit->setFocus();
      HexEdit->selectAll();
      // The copy goes through this same filter into EditKey, with the whole text selected, so
      // typing "a" over "FF" leaves "A".
      QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text());
      QApplication::sendEvent(HexEdit, &copy);
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// Stores a half-typed byte before the window closes, so any Edited comes before Closed.
void TForm_EEPROM::done(int r) {
  if (HexEdit->hasFocus()) CompleteEdit();
  TDumpWindow::done(r);
}
