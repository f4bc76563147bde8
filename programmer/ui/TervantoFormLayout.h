// The layout of a device form's settings: cells filled row by row into one
// or two cell columns, each cell either a label with the control it names
// (a combo box, an edit) side by side, or a control of its own (a radio
// group under its caption, a check box, a button). The labels of a cell
// column line up in a column of their own.
//
// No control is made narrower than its size hint while the layout is as
// wide as its widest item: while the cells do not fit side by side, the
// widest cell that still shares its row takes a whole row of its own (two
// cell columns) or, where that does not help (one cell column, or a row
// still too narrow), puts its control under its label. The height follows
// from the width (a scroll area above it shows what the form's height
// leaves out).
#pragma once
#include <QLayout>
#include <vector>

class TSettingsLayout : public QLayout {
public:
  TSettingsLayout(QWidget *parent, int columns);
  ~TSettingsLayout() override;
  void AddPair(QWidget *label, QWidget *field);
  void AddWhole(QWidget *w);

  void addItem(QLayoutItem *item) override;
  int count() const override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect &rect) override;

private:
  // Where a cell goes: beside the others of its row, on a row of its own
  // (its control beside its label), or its control under its label.
  enum class TPlace { Beside, WholeRow, Under };
  struct TCell {
    QLayoutItem *Label = nullptr;
    QLayoutItem *Field = nullptr;
  };
  struct TShownCell;
  struct TArrangement;
  // Where each cell goes for a width inside the margins.
  TArrangement Arrange(int width) const;
  // The height an arrangement takes at `width`; with `place` true it also
  // puts the items there, from `origin`.
  int Place(const TArrangement &a, QPoint origin, int width, bool place) const;
  std::vector<TCell> FCells;
  int FColumns;
};
