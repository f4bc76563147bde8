// TfrmAscii, the ASCII chart ("ASCII Chart"): the 256 codes in a 17 x 17
// grid (a header row and column with the hexadecimal digits), each cell drawn
// with its name and decimal value, a hint in four notations and a pop-up
// menu that copies the current cell's code. Texts from tools/unAsciiTable.
#pragma once
#include <QWidget>

class QMenu;
class QTableWidget;

class TfrmAscii : public QWidget {
  Q_OBJECT
public:
  explicit TfrmAscii(QWidget *Parent = nullptr);

  QTableWidget *JvStringGrid1 = nullptr;
  QMenu *PopupMenu1 = nullptr;

  // Puts the code of (Row, Col) on the clipboard: Kind 0 name, 1 decimal,
  // 2 "0x" hex, 3 binary.
  void CopyCellAs(int Kind, int Row, int Col);
  // The hint of a cell ("" over a header cell).
  QString CellHint(int Row, int Col) const;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
};
