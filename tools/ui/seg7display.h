// TOK7seg, the seven-segment decoder ("7 segment display decoder"): the user
// clicks the segments of a drawn digit and reads the byte a port must
// output for a common-cathode and a common-anode display.
#pragma once
#include <QDialog>
#include <functional>

#include "tools/unSevenSegment.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

// One segment: a bar, a rounded bar or the decimal point, white when dark
// and red when lit; any mouse button toggles it.
class TSegmentShape : public QWidget {
  Q_OBJECT
public:
  TSegmentShape(int Segment, bool Round, QWidget *Parent);
  bool Lit = false;
  const int Segment;
  std::function<void(int)> OnPress;

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *) override;

private:
  bool FRound;
};

class TOK7seg : public QDialog {
  Q_OBJECT
public:
  explicit TOK7seg(QWidget *Parent = nullptr);

  TSevenSegment Seg;
  TSegmentShape *Shape(int Segment) const { return FShapes[Segment - 1]; }
  QLineEdit *Edit1 = nullptr;  // "Common cathode"
  QLineEdit *Edit2 = nullptr;  // "Common anode"
  QButtonGroup *RadioGroup1 = nullptr;
  QPushButton *Button1 = nullptr;

  void SegmentMouseDown(int Segment);
  void RadioGroup1Click();

private:
  TSegmentShape *FShapes[8] = {};
};
