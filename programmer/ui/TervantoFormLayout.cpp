#include "TervantoFormLayout.h"

#include <QWidget>
#include <algorithm>
#include <climits>

namespace {

constexpr int LabelGap = 6;    // between a label and its control
constexpr int ColumnGap = 10;  // between two cell columns
constexpr int RowGap = 3;
constexpr int UnderGap = 1;    // between a label and the control under it

bool Grows(QLayoutItem *i) {
  if (QWidget *w = i->widget()) return w->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
  return i->expandingDirections() & Qt::Horizontal;
}

int CellWidth(int label, int field) { return label + (label ? LabelGap : 0) + field; }

}  // namespace

// A cell as it is shown: a label and its control, or one item alone (a
// cell whose label or control is hidden shows the other alone; a cell with
// neither shown has no Field).
struct TSettingsLayout::TShownCell {
  QLayoutItem *Label = nullptr, *Field = nullptr;
  int LabelWidth = 0, FieldWidth = 0;
  TShownCell(QLayoutItem *label, QLayoutItem *field) {
    const bool l = label && !label->isEmpty(), f = field && !field->isEmpty();
    if (l && f) Label = label;
    Field = f ? field : l ? label : nullptr;
    if (Label) LabelWidth = Label->sizeHint().width();
    if (Field) FieldWidth = Field->sizeHint().width();
  }
};

struct TSettingsLayout::TArrangement {
  std::vector<TShownCell> Cells;
  std::vector<TPlace> Places;
  std::vector<int> Row, Column;  // -1 for a cell not shown
  int Rows = 0;
  std::vector<int> LabelWidth, FieldWidth;  // per cell column
  int Needed = 0;                           // the cell columns side by side

  // Cells fill the cell columns row by row; a cell on a row of its own
  // waits until the row it meets is full.
  void AssignRows(int columns) {
    const size_t n = Cells.size();
    Row.assign(n, -1);
    Column.assign(n, -1);
    int row = 0, col = 0;
    std::vector<size_t> waiting;
    const auto flush = [&] {
      for (size_t w : waiting) Row[w] = row++, Column[w] = 0;
      waiting.clear();
    };
    for (size_t i = 0; i < n; ++i) {
      if (!Cells[i].Field) continue;
      if (Places[i] != TPlace::Beside) {
        waiting.push_back(i);
        if (col == 0) flush();
        continue;
      }
      Row[i] = row;
      Column[i] = col;
      if (++col == columns) col = 0, ++row, flush();
    }
    if (col) ++row;
    flush();
    Rows = row;
  }

  // Each cell column as wide as its widest label and its widest control;
  // an item alone takes its cell's label and control columns.
  void Measure(int columns) {
    LabelWidth.assign(size_t(columns), 0);
    FieldWidth.assign(size_t(columns), 0);
    for (size_t i = 0; i < Cells.size(); ++i) {
      if (!Cells[i].Label || Row[i] < 0 || Places[i] == TPlace::Under) continue;
      const size_t c = size_t(Column[i]);  // 0 for a cell on a row of its own
      LabelWidth[c] = std::max(LabelWidth[c], Cells[i].LabelWidth);
      if (Places[i] == TPlace::Beside) FieldWidth[c] = std::max(FieldWidth[c], Cells[i].FieldWidth);
    }
    for (size_t i = 0; i < Cells.size(); ++i) {
      if (Cells[i].Label || Row[i] < 0 || Places[i] != TPlace::Beside) continue;
      const size_t c = size_t(Column[i]);
      FieldWidth[c] += std::max(0, Cells[i].FieldWidth - CellWidth(LabelWidth[c], FieldWidth[c]));
    }
    Needed = ColumnGap * (columns - 1);
    for (size_t c = 0; c < size_t(columns); ++c) Needed += CellWidth(LabelWidth[c], FieldWidth[c]);
  }
};

TSettingsLayout::TSettingsLayout(QWidget *parent, int columns) : QLayout(parent), FColumns(std::max(1, columns)) {
  setContentsMargins(0, 0, 0, 0);
}

TSettingsLayout::~TSettingsLayout() {
  while (QLayoutItem *i = takeAt(0)) delete i;
}

void TSettingsLayout::AddPair(QWidget *label, QWidget *field) {
  addChildWidget(label);
  addChildWidget(field);
  FCells.push_back({new QWidgetItem(label), new QWidgetItem(field)});
  invalidate();
}

void TSettingsLayout::AddWhole(QWidget *w) {
  addChildWidget(w);
  FCells.push_back({nullptr, new QWidgetItem(w)});
  invalidate();
}

void TSettingsLayout::addItem(QLayoutItem *item) {
  FCells.push_back({nullptr, item});
  invalidate();
}

int TSettingsLayout::count() const {
  int n = 0;
  for (const TCell &c : FCells) n += (c.Label != nullptr) + (c.Field != nullptr);
  return n;
}

QLayoutItem *TSettingsLayout::itemAt(int index) const {
  for (const TCell &c : FCells)
    for (QLayoutItem *i : {c.Label, c.Field})
      if (i && index-- == 0) return i;
  return nullptr;
}

QLayoutItem *TSettingsLayout::takeAt(int index) {
  for (TCell &c : FCells)
    for (QLayoutItem **i : {&c.Label, &c.Field})
      if (*i && index-- == 0) {
        QLayoutItem *taken = *i;
        *i = nullptr;
        invalidate();
        return taken;
      }
  return nullptr;
}

TSettingsLayout::TArrangement TSettingsLayout::Arrange(int width) const {
  TArrangement a;
  for (const TCell &c : FCells) a.Cells.emplace_back(c.Label, c.Field);
  const size_t n = a.Cells.size();
  a.Places.assign(n, TPlace::Beside);
  for (;;) {
    a.AssignRows(FColumns);
    a.Measure(FColumns);
    // A labelled cell on a row of its own that is still too narrow puts its
    // control under its label.
    bool under = false;
    for (size_t i = 0; i < n && !under; ++i)
      if (a.Places[i] == TPlace::WholeRow && a.Cells[i].Label &&
          CellWidth(a.LabelWidth[0], a.Cells[i].FieldWidth) > width) {
        a.Places[i] = TPlace::Under;
        under = true;
      }
    if (under) continue;
    if (a.Needed <= width) break;
    // Too wide: the widest cell that still shares its row gets more room.
    int widest = -1, widestWidth = -1;
    for (size_t i = 0; i < n; ++i) {
      if (a.Row[i] < 0 || a.Places[i] != TPlace::Beside) continue;
      if (!a.Cells[i].Label && FColumns == 1) continue;  // nothing to gain
      const int w = CellWidth(a.Cells[i].LabelWidth, a.Cells[i].FieldWidth);
      if (w > widestWidth) widest = int(i), widestWidth = w;
    }
    if (widest < 0) break;  // as narrow as it gets
    a.Places[size_t(widest)] = FColumns > 1 ? TPlace::WholeRow : TPlace::Under;
  }
  return a;
}

int TSettingsLayout::Place(const TArrangement &a, QPoint origin, int width, bool place) const {
  const size_t columns = size_t(FColumns);
  // Room beyond the widest items goes to the controls.
  std::vector<int> field = a.FieldWidth;
  const int extra = std::max(0, width - a.Needed);
  for (size_t c = 0; c < columns; ++c) field[c] += extra / FColumns + (c + 1 == columns ? extra % FColumns : 0);
  std::vector<int> x(columns + 1, origin.x());
  for (size_t c = 0; c < columns; ++c) x[c + 1] = x[c] + CellWidth(a.LabelWidth[c], field[c]) + ColumnGap;
  const int right = origin.x() + width;
  const auto set = [&](QLayoutItem *i, int left, int top, int w, int h) {
    if (place) i->setGeometry(QRect(left, top, std::max(0, w), h));
  };
  int y = origin.y();
  for (int row = 0; row < a.Rows; ++row) {
    std::vector<size_t> cells;
    for (size_t i = 0; i < a.Cells.size(); ++i)
      if (a.Row[i] == row) cells.push_back(i);
    int height = 0;
    for (size_t i : cells) {
      const int fh = a.Cells[i].Field->sizeHint().height();
      const int lh = a.Cells[i].Label ? a.Cells[i].Label->sizeHint().height() : 0;
      height = std::max(height, a.Places[i] == TPlace::Under ? lh + UnderGap + fh : std::max(lh, fh));
    }
    for (size_t i : cells) {
      const TShownCell &s = a.Cells[i];
      const size_t c = size_t(a.Column[i]);
      const int fh = s.Field->sizeHint().height();
      if (a.Places[i] == TPlace::Under) {
        const int lh = s.Label->sizeHint().height();
        set(s.Label, origin.x(), y, std::min(s.LabelWidth, width), lh);
        set(s.Field, origin.x(), y + lh + UnderGap, Grows(s.Field) ? width : std::min(s.FieldWidth, width), fh);
        continue;
      }
      int left = x[c], room = CellWidth(a.LabelWidth[c], field[c]);
      if (s.Label) {
        set(s.Label, left, y, a.LabelWidth[c], height);
        left += a.LabelWidth[c] + LabelGap;
        room = field[c];
      }
      if (a.Places[i] == TPlace::WholeRow) room = right - left;
      set(s.Field, left, y + (height - fh) / 2, Grows(s.Field) ? room : std::min(s.FieldWidth, room), fh);
    }
    y += height + RowGap;
  }
  return a.Rows ? y - RowGap - origin.y() : 0;
}

void TSettingsLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  const QRect r = rect.marginsRemoved(contentsMargins());
  Place(Arrange(r.width()), r.topLeft(), r.width(), true);
}

int TSettingsLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int inner = width - m.left() - m.right();
  return Place(Arrange(inner), QPoint(), inner, false) + m.top() + m.bottom();
}

QSize TSettingsLayout::sizeHint() const {
  const QMargins m = contentsMargins();
  const TArrangement a = Arrange(INT_MAX / 2);
  return QSize(a.Needed + m.left() + m.right(), Place(a, QPoint(), a.Needed, false) + m.top() + m.bottom());
}

QSize TSettingsLayout::minimumSize() const {
  // Every control under its label: as wide as the widest item; the height
  // follows from the width.
  int width = 0;
  for (const TCell &c : FCells) {
    const TShownCell s(c.Label, c.Field);
    width = std::max({width, s.LabelWidth, s.FieldWidth});
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), m.top() + m.bottom());
}
