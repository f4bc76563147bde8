/*
 * Shows a 17 x 17 grid that holds no texts: a delegate paints every cell from its row and column,
 * and the hint and the clipboard text are worked out from the same position through AsciiCellCode.
 * That function's negative result marks a place without a code, and callers test for it. Events of
 * the grid's viewport pass through eventFilter, which answers hint requests and moves the current
 * cell on a right click. The copy menu then acts on the current cell, so that move has to come
 * first.
 */
#include "unAscii.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include "tools/unAsciiTable.h"

namespace {

constexpr int CellWidth = 38;

QString U8(const std::string &S) { return QString::fromUtf8(S.data(), qsizetype(S.size())); }

// The lowest byte is red and the third is blue, the reverse of the usual RGB order: 0xC08040 gives
// red 0x40, green 0x80, blue 0xC0.
QColor WinColor(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Every cell is drawn here; the grid holds no texts.
class TAsciiDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Row 0 and column 0 are painted as headers, the rest as code cells. The painter is shared with
  // the other cells, so save and restore must enclose all changes of font and pen.
  void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const int row = index.row(), col = index.column();
    const QRect r = option.rect;
    p->save();
    if (row == 0 || col == 0) {
      p->fillRect(r, option.palette.button());
      p->setPen(option.palette.mid().color());
      p->drawRect(r.adjusted(0, 0, -1, -1));
      // Within the headers row equals column only at (0, 0), so the corner stays blank.
      if (row != col) {
        QFont f = option.font;
        f.setPointSize(10);
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::black);
        // The digit is one less than the position: column 11 gives 10, shown as "A".
        const int digit = row == 0 ? col - 1 : row - 1;
        p->drawText(r, Qt::AlignCenter, QString::number(digit, 16).toUpper());
      }
    } else {
      const int code = AsciiCellCode(row, col);
      p->fillRect(r, AsciiCellShaded(row, col) ? WinColor(AsciiShadeColor) : option.palette.base().color());
      // Mostly transparent, so the cell's shading stays visible under the selection.
      if (option.state & QStyle::State_Selected) p->fillRect(r, QColor(0, 0, 128, 40));
      p->setPen(QColor(0xD0, 0xD0, 0xD0));
      p->drawRect(r.adjusted(0, 0, -1, -1));
      QFont name = option.font;
      name.setPointSize(10);
      name.setBold(true);
      p->setFont(name);
      p->setPen(Qt::red);
      p->drawText(r.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, U8(AsciiName(code)));
      QFont value = option.font;
      value.setPointSize(8);
      p->setFont(value);
      p->setPen(Qt::gray);
      p->drawText(r.adjusted(0, 0, 0, -1), Qt::AlignHCenter | Qt::AlignBottom, QString::number(code));
    }
    p->restore();
  }
};

}  // namespace

TfrmAscii::TfrmAscii(QWidget *Parent) : QWidget(Parent) {
  setObjectName("frmAscii");
  setWindowTitle("ASCII Chart");
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  JvStringGrid1 = new QTableWidget(17, 17, this);
  JvStringGrid1->horizontalHeader()->hide();
  JvStringGrid1->verticalHeader()->hide();
  // Wide enough for a three-letter name in the bold font of this system.
  JvStringGrid1->horizontalHeader()->setDefaultSectionSize(CellWidth);
  JvStringGrid1->verticalHeader()->setDefaultSectionSize(35);
  JvStringGrid1->horizontalHeader()->setMinimumSectionSize(20);
  JvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  JvStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  JvStringGrid1->setShowGrid(false);
  JvStringGrid1->setItemDelegate(new TAsciiDelegate(JvStringGrid1));
  JvStringGrid1->setMouseTracking(true);
  // A scroll area gets its mouse and tooltip events on the viewport, so a filter on the table
  // itself would miss them.
  JvStringGrid1->viewport()->installEventFilter(this);
  JvStringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Set before the handler below is connected, so it does not run for this first cell.
  JvStringGrid1->setCurrentCell(1, 1);
  // The header row and column cannot become the current cell.
  connect(JvStringGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    // A move to (0, 5) becomes (1, 5). The nested setCurrentCell raises the signal again, but now
    // both numbers are at least 1, so it stops there.
    if (row == 0 || col == 0) JvStringGrid1->setCurrentCell(std::max(row, 1), std::max(col, 1));
  });
  layout->addWidget(JvStringGrid1);
  // 17 columns of 38 pixels plus 4 make 650, enough to show all columns without scrolling
  // sideways.
  setMinimumSize(17 * CellWidth + 4, 200);

  PopupMenu1 = new QMenu(this);
  const char *captions[4] = {"Copy CHR", "Copy DEC", "Copy HEX", "Copy BIN"};
  for (int kind = 0; kind < 4; ++kind)
    PopupMenu1->addAction(captions[kind], this, [this, kind] {
      // The cell is read when the entry is chosen, not when the menu is built.
      CopyCellAs(kind, JvStringGrid1->currentRow(), JvStringGrid1->currentColumn());
    });
  connect(JvStringGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &p) { PopupMenu1->popup(JvStringGrid1->viewport()->mapToGlobal(p)); });
}

void TfrmAscii::CopyCellAs(int Kind, int Row, int Col) {
  const int code = AsciiCellCode(Row, Col);
  // Leaves the clipboard untouched when the position has no code.
  if (code < 0) return;
  QApplication::clipboard()->setText(U8(AsciiCopyText(Kind, code)));
}

QString TfrmAscii::CellHint(int Row, int Col) const {
  const int code = AsciiCellCode(Row, Col);
  return code < 0 ? QString() : U8(AsciiHint(code)).replace("\r\n", "\n");
}

bool TfrmAscii::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != JvStringGrid1->viewport()) return QWidget::eventFilter(Watched, Event);
  if (Event->type() == QEvent::ToolTip) {
    auto *help = static_cast<QHelpEvent *>(Event);
    const QModelIndex index = JvStringGrid1->indexAt(help->pos());
    const QString hint = index.isValid() ? CellHint(index.row(), index.column()) : QString();
    // An empty hint, from a header or from outside the cells, also removes a hint still showing
    // from the previous cell.
    if (hint.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), hint, JvStringGrid1);
    // Handled in both cases, so the table does not look for a tooltip of its own.
    return true;
  }
  if (Event->type() == QEvent::MouseButtonPress) {
    // A right click on a data cell makes it current for the pop-up menu.
    auto *mouse = static_cast<QMouseEvent *>(Event);
    if (mouse->button() == Qt::RightButton) {
      const QModelIndex index = JvStringGrid1->indexAt(mouse->position().toPoint());
      // A right click on a header leaves the current cell alone, so the menu then copies the cell
      // chosen before.
      if (index.isValid() && AsciiCellCode(index.row(), index.column()) >= 0)
        JvStringGrid1->setCurrentCell(index.row(), index.column());
      // The press is passed on, so the table still does its own handling.
      return false;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
