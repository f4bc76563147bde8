/*
 * Draws a digit from eight clickable shapes and shows the byte that lights the chosen segments, in
 * two wirings. A press travels from the shape through OnPress to SegmentMouseDown, which flips the
 * segment and calls RadioGroup1Click to rewrite both read-only fields. The segment state is held
 * twice, as Lit in the shape for painting and in Seg for the texts, so the two must be changed
 * together. Segments are numbered 1 to 8, while the arrays start at 0.
 */
#include "seg7display.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Place of each segment on the digit panel (a to g, then the point).
struct TSegmentPlace {
  int X, Y, W, H;
  bool Round;
};
// Indexed by segment number less one. The entries must stay inside the 142 x 200 panel: the point
// ends at 118 + 16 = 134 across and 176 + 16 = 192 down.
constexpr TSegmentPlace Places[8] = {
    {26, 8, 70, 14, false},   // a top
    {96, 22, 14, 70, false},  // b upper right
    {96, 106, 14, 70, true},  // c lower right
    {26, 176, 70, 14, false}, // d bottom
    {12, 106, 14, 70, false}, // e lower left
    {12, 22, 14, 70, false},  // f upper left
    {26, 92, 70, 14, false},  // g middle
    {118, 176, 16, 16, false},  // decimal point
};

}  // namespace

TSegmentShape::TSegmentShape(int Segment, bool Round, QWidget *Parent)
    : QWidget(Parent), Segment(Segment), FRound(Round) {
  setObjectName(QString("s%1").arg(Segment));
  setCursor(Qt::PointingHandCursor);
}

void TSegmentShape::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Lit ? Qt::red : Qt::white);
  // The one-pixel pen is centred on the outline, so half a pixel of inset keeps the whole line
  // inside the widget. A bar 70 wide is drawn from 0.5 to 69.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Tested before FRound, so segment 8 is an ellipse whatever its Round flag says.
  if (Segment == 8)
    p.drawEllipse(r);
  else if (FRound)
    p.drawRoundedRect(r, 6, 6);
  else
    p.drawRect(r);
}

void TSegmentShape::mousePressEvent(QMouseEvent *) {
  // Calling an empty std::function would throw, so a shape without a handler ignores the press.
  if (OnPress) OnPress(Segment);
}

TOK7seg::TOK7seg(QWidget *Parent) : QDialog(Parent) {
  setObjectName("OK7seg");
  setWindowTitle("7 segment display decoder");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto *layout = new QHBoxLayout(this);
  auto *digit = new QWidget(this);
  digit->setFixedSize(142, 200);
  digit->setAutoFillBackground(true);
  QPalette pal = digit->palette();
  pal.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
  digit->setPalette(pal);
  for (int s = 1; s <= 8; ++s) {
    const TSegmentPlace &place = Places[s - 1];
    auto *shape = new TSegmentShape(s, place.Round, digit);
    shape->setGeometry(place.X, place.Y, place.W, place.H);
    shape->OnPress = [this](int segment) { SegmentMouseDown(segment); };
    FShapes[s - 1] = shape;
  }
  layout->addWidget(digit);

  auto *side = new QVBoxLayout;
  side->addWidget(new QLabel("Common cathode", this));
  Edit1 = new QLineEdit(this);
  Edit1->setReadOnly(true);
  side->addWidget(Edit1);
  side->addWidget(new QLabel("Common anode", this));
  Edit2 = new QLineEdit(this);
  Edit2->setReadOnly(true);
  side->addWidget(Edit2);
  auto *box = new QGroupBox("Decode in:", this);
  auto *boxLayout = new QVBoxLayout(box);
  RadioGroup1 = new QButtonGroup(this);
  const char *items[2] = {"decimal value", "hex value"};
  for (int i = 0; i < 2; ++i) {
    auto *b = new QRadioButton(items[i], box);
    RadioGroup1->addButton(b, i);
    boxLayout->addWidget(b);
  }
  RadioGroup1->button(0)->setChecked(true);
  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
  side->addWidget(box);
  side->addStretch();
  Button1 = new QPushButton("Close", this);
  connect(Button1, &QPushButton::clicked, this, &QDialog::close);
  side->addWidget(Button1);
  layout->addLayout(side);
  // idClicked reports user clicks only, not the setChecked above, so the first texts are filled in
  // here, once both fields and the buttons exist.
  RadioGroup1Click();
}

void TOK7seg::SegmentMouseDown(int Segment) {
  // Segment must be 1 to 8, as there is no range check; 8 gives FShapes[7].
  TSegmentShape *shape = FShapes[Segment - 1];
  shape->Lit = !shape->Lit;
  shape->update();
  Seg.Toggle(Segment);
  RadioGroup1Click();
}

void TOK7seg::RadioGroup1Click() {
  const bool hex = RadioGroup1->checkedId() == 1;
  Edit1->setText(QString::fromStdString(Seg.CathodeText(hex)));
  Edit2->setText(QString::fromStdString(Seg.AnodeText(hex)));
}
