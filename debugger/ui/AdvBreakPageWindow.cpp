/*
 * Builds the widgets of an advanced breakpoint page and keeps them in step with State. User input
 * goes from a widget into State; a click on a group's box or radio button then runs
 * UpdateControlStates, and Refresh writes the result back to the widgets, while typed text is only
 * stored. Accepted is the copy that closing returns to, so settings must pass through Accept
 * before the window closes. A derived page has to call Build before the window is shown, because
 * Refresh uses the widgets without null checks.
 */
#include "AdvBreakPageWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "icd/ui/unAdvPageControls.h"
#include "platform/NumberText.h"

namespace {

constexpr int ButtonHeight = 26;

QString Numbered(const char *Base, int n) { return QString(Base) + QString::number(n); }
// Byte for character, the counterpart of the toLatin1 in ConnectGroup, so that ShowControl can
// compare a field with its stored text.
QString Text(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }

QLabel *NewLabel(QWidget *Parent, const QString &Name, const QString &Caption, int X, int Y) {
  auto *l = new QLabel(Caption, Parent);
  l->setObjectName(Name);
  l->setGeometry(X, Y, 60, 20);
  return l;
}

}  // namespace

QGroupBox *TAdvBreakPageWindow::NewGroup(QWidget *Parent, const QString &Name, const QString &Caption, int X, int Y,
                                         int W, int H) {
  auto *g = new QGroupBox(Caption, Parent);
  g->setObjectName(Name);
  return Place(g, X, Y, W, H);
}

// Group boxes and labels land here through their base class. The overload is chosen by the
// pointer's static type, so a check box passed as QWidget* would lose its checked state.
void TAdvBreakPageWindow::ShowControl(QWidget *W, const TAdvControl &C) { W->setEnabled(C.Enabled); }
void TAdvBreakPageWindow::ShowControl(QCheckBox *W, const TAdvControl &C) {
  W->setEnabled(C.Enabled);
  const QSignalBlocker quiet(W);
  W->setChecked(C.Checked);
}
// Qt does not let the checked button of an auto-exclusive pair be unchecked directly. A cleared
// state therefore shows only once the other button of the pair is checked.
void TAdvBreakPageWindow::ShowControl(QRadioButton *W, const TAdvControl &C) {
  W->setEnabled(C.Enabled);
  const QSignalBlocker quiet(W);
  W->setChecked(C.Checked);
}
void TAdvBreakPageWindow::ShowControl(QLineEdit *W, const TAdvControl &C) {
  W->setEnabled(C.Enabled);
  // setText moves the cursor to the end and drops the selection, so an unchanged field is left
  // alone. Signals are not blocked here: textChanged writes the same text back into State.
  if (W->text() != Text(C.Text)) W->setText(Text(C.Text));
}

// --------------------------------------------------------------- the page

TAdvBreakPageWindow::TAdvBreakPageWindow(TAdvPageKind Kind, int32_t Count, QWidget *Parent)
    : QWidget(Parent), State(NewAdvPageState(Kind, Count)) {
  // Build is not called here, since it needs the pure virtual BuildPageControls, which cannot be
  // dispatched to the derived page from this constructor.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
}

QCheckBox *TAdvBreakPageWindow::NewCheckBox(QWidget *Parent, const QString &Name, const QString &Caption, int X,
                                            int Y, int W, const QString &Hint) {
  auto *c = new QCheckBox(Caption, Parent);
  c->setObjectName(Name);
  c->setToolTip(Hint);
  return Place(c, X, Y, W, 20);
}

TAdvBreakPageWindow::TGroupWidgets TAdvBreakPageWindow::BuildGroup(int n) {
  TGroupWidgets w;
  // Groups stand side by side, 10 pixels apart: n = 1 gives 5, n = 2 gives 5 + 201 = 206, n = 3
  // gives 407.
  const int left = GroupLeft + (n - 1) * (GroupWidth + 10);
  w.Group = NewGroup(this, Numbered("GroupBox_Brk", n), Numbered("Breakpoint #", n), left, GroupTop, GroupWidth,
                     GroupHeight);
  w.ProgMemBox = NewCheckBox(w.Group, Numbered("CheckBox_BrkProgMem", n), "Program Memory Break", 14, 22, 170);
  w.ProgMemGroup = NewGroup(w.Group, Numbered("GroupBox_BrkProgMem", n), "", 10, 42, 171, 40);
  w.ProgMemLabel = NewLabel(w.ProgMemGroup, Numbered("Label_BrkProgMem", n), "Address", 10, 10);
  w.ProgMemEdit = Place(NewHexEdit(w.ProgMemGroup, Numbered("Edit_BrkProgMem", n), 4, "0000",
                                   "Enter HEX value in range [0x0000..0xFFFF]"),
                        75, 8, 56, 24);

  w.FileRegBox = NewCheckBox(w.Group, Numbered("CheckBox_BrkFileReg", n), "File Register Break", 14, 88, 170);
  w.FileRegGroup = NewGroup(w.Group, Numbered("GroupBox_BrkFileReg", n), "", 10, 108, 171, 136);
  w.FileRegLabel = NewLabel(w.FileRegGroup, Numbered("Label_BrkFileReg", n), "Address", 10, 10);
  w.FileRegEdit = Place(NewHexEdit(w.FileRegGroup, Numbered("Edit_BrkFileReg", n), 3, "000",
                                   "Enter HEX value in range [0x000..0xFFF]"),
                        75, 8, 56, 24);
  // Both radio buttons need the same parent: that is what makes Qt treat them as one exclusive
  // pair, separate from those of the other groups.
  w.ReadAccess = Place(new QRadioButton("Read Access", w.FileRegGroup), 10, 36, 150, 20);
  w.ReadAccess->setObjectName(Numbered("RadioButton_BrkFileRegRD", n));
  w.WriteAccess = Place(new QRadioButton("Write Access", w.FileRegGroup), 10, 56, 150, 20);
  w.WriteAccess->setObjectName(Numbered("RadioButton_BrkFileRegWR", n));
  w.EqualBox = NewCheckBox(w.FileRegGroup, Numbered("CheckBox_FileRegEQ", n), "File Register Equal", 10, 80, 155);
  w.EqualGroup = NewGroup(w.FileRegGroup, Numbered("GroupBox_FileRegEQ", n), "", 8, 100, 155, 32);
  w.EqualLabel = NewLabel(w.EqualGroup, Numbered("Label_FileRegEQ", n), "Value", 10, 6);
  w.EqualEdit = Place(NewHexEdit(w.EqualGroup, Numbered("Edit_FileRegEQ", n), 2, "00",
                                 "Enter HEX value in range [0x00..0xFF]"),
                      75, 4, 40, 24);

  w.PassLabel = NewLabel(w.Group, Numbered("Label_Passcount", n), "Passcount", 14, 252);
  w.PassLabel->resize(70, 20);
  // Positions are relative to the parent: 85 here lines up with the address fields, which sit at
  // 75 inside a box placed at 10.
  w.PassEdit = Place(new QLineEdit("1", w.Group), 85, 249, 56, 24);
  w.PassEdit->setObjectName(Numbered("Edit_BrkPassCnt", n));
  // Three characters hold the largest value of either range, 255 or 256.
  w.PassEdit->setMaxLength(3);
  w.PassEdit->setToolTip(State.Kind == TAdvPageKind::Pic18F ? "Enter DEC value in range [0..255]"
                                                            : "Enter DEC value in range [1..256]");
  return w;
}

// The handlers keep references into Groups and State.Groups, so BuildGroup(n) must have filled the
// slot first and the elements must keep their addresses for the window's life, also when
// closeEvent assigns State.
void TAdvBreakPageWindow::ConnectGroup(int n) {
  TGroupWidgets &w = Groups[size_t(n)];
  TAdvGroupState &g = State.Groups[size_t(n)];
  auto box = [this, n](QAbstractButton *b, TAdvControl &c, TAdvBox kind) {
    // clicked comes from the user and not from setChecked, so the Refresh below cannot call this
    // handler again.
    connect(b, &QAbstractButton::clicked, this, [this, n, &c, b, kind] {
      c.Checked = b->isChecked();
      UpdateControlStates(State, n, kind);
      Refresh();
    });
  };
  box(w.ProgMemBox, g.ProgMemBox, TAdvBox::ProgMem);
  box(w.FileRegBox, g.FileRegBox, TAdvBox::FileReg);
  // Passes the same kind as the File Register box, so UpdateControlStates cannot tell the two
  // apart by kind alone.
  box(w.EqualBox, g.EqualBox, TAdvBox::FileReg);
  for (QRadioButton *r : {w.ReadAccess, w.WriteAccess})
    connect(r, &QRadioButton::clicked, this, [this, n, &g, &w] {
      // Checking one button unchecks the other without a click on it, so both are read back.
      g.ReadAccess.Checked = w.ReadAccess->isChecked();
      g.WriteAccess.Checked = w.WriteAccess->isChecked();
      UpdateControlStates(State, n, TAdvBox::Other);
      Refresh();
    });
  auto edit = [this](QLineEdit *e, TAdvControl &c) {
    connect(e, &QLineEdit::textChanged, this, [&c](const QString &t) { c.Text = t.toLatin1().toStdString(); });
  };
  edit(w.ProgMemEdit, g.ProgMemEdit);
  edit(w.FileRegEdit, g.FileRegEdit);
  edit(w.EqualEdit, g.EqualEdit);
  edit(w.PassEdit, g.PassEdit);
}

void TAdvBreakPageWindow::Build() {
  // Groups has six slots and slot 0 stays unused, so GroupsMade must not exceed 5.
  for (int n = 1; n <= State.GroupsMade(); ++n) {
    Groups[size_t(n)] = BuildGroup(n);
    ConnectGroup(n);
  }
  const int below = GroupTop + GroupHeight + 4;
  // With below = 5 + 282 + 4 = 291 and page controls 40 high, the buttons start at 337 and the
  // window is 337 + 26 + 10 = 373 high. BuildPageControls must also create StackEvent, which the
  // Refresh below uses.
  FButtonTop = below + BuildPageControls(below) + 6;
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton("Cancel", this);
  ApplyButton = new QPushButton("Apply", this);
  OkButton->setObjectName("JvXPBtn_Ok");
  CancelButton->setObjectName("JvXPBtn_CANCEL");
  ApplyButton->setObjectName("JvXPBtn_Apply");
  connect(OkButton, &QPushButton::clicked, this, [this] {
    // Accept has to come before close, as closeEvent puts Accepted back into State. It also
    // precedes SettingsChanged, so the listener finds the record already collected.
    Accept();
    SettingsChanged();
    close();
  });
  connect(ApplyButton, &QPushButton::clicked, this, [this] {
    Accept();
    SettingsChanged();
  });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClicked(); });
  setFixedHeight(FButtonTop + ButtonHeight + 10);
  const int32_t width = AdvPageWidth(State.BreakpointCount, GroupLeft, GroupWidth);
  PlaceButtons(State.Kind == TAdvPageKind::Pic18F ? AdvPageLayout18(State.BreakpointCount)
                                                  : AdvButtonLayout(width, 101));
  Refresh();
  // Copied last, so that whatever BuildPageControls set in State belongs to the accepted settings
  // too.
  Accepted = State;
}

// Relies on the FButtonTop computed in Build, so a later call may change the width and the button
// columns but not the row.
void TAdvBreakPageWindow::PlaceButtons(const TAdvPageLayout &Layout) {
  setFixedWidth(Layout.Width);
  OkButton->setGeometry(Layout.OkLeft, FButtonTop, Layout.ButtonWidth, ButtonHeight);
  CancelButton->setGeometry(Layout.CancelLeft, FButtonTop, Layout.ButtonWidth, ButtonHeight);
  ApplyButton->setGeometry(Layout.ApplyLeft, FButtonTop, Layout.ButtonWidth, ButtonHeight);
}

void TAdvBreakPageWindow::Refresh() {
  for (int n = 1; n <= State.GroupsMade(); ++n) {
    const TAdvGroupState &g = State.Groups[size_t(n)];
    TGroupWidgets &w = Groups[size_t(n)];
    ShowControl(w.ProgMemBox, g.ProgMemBox);
    ShowControl(w.ProgMemGroup, g.ProgMemGroup);
    ShowControl(w.ProgMemLabel, g.ProgMemLabel);
    ShowControl(w.ProgMemEdit, g.ProgMemEdit);
    ShowControl(w.FileRegBox, g.FileRegBox);
    ShowControl(w.FileRegGroup, g.FileRegGroup);
    ShowControl(w.FileRegLabel, g.FileRegLabel);
    ShowControl(w.FileRegEdit, g.FileRegEdit);
    ShowControl(w.ReadAccess, g.ReadAccess);
    ShowControl(w.WriteAccess, g.WriteAccess);
    ShowControl(w.EqualBox, g.EqualBox);
    ShowControl(w.EqualGroup, g.EqualGroup);
    ShowControl(w.EqualLabel, g.EqualLabel);
    ShowControl(w.EqualEdit, g.EqualEdit);
    ShowControl(w.PassLabel, g.PassLabel);
    ShowControl(w.PassEdit, g.PassEdit);
  }
  ShowControl(StackEvent, State.StackEvent);
  RefreshPageControls();
}


void TAdvBreakPageWindow::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // FActivated is cleared only by closeEvent, so a window hidden or minimised and shown again
  // keeps edits not yet accepted.
  if (FActivated) return;
  // What the page shows as it opens is what is in effect: left without OK
  // or Apply, the page keeps it.
  ShowRecord();
  Accepted = State;
  Refresh();
  // The long hints stay readable.
  SetToolTipDurations(*this, 10000);
  FActivated = true;
}

void TAdvBreakPageWindow::closeEvent(QCloseEvent *Event) {
  // -1 is Qt's default, a duration worked out from the length of the tip.
  SetToolTipDurations(*this, -1);
  FActivated = false;
  // Changes neither accepted nor applied are dropped.
  State = Accepted;
  Refresh();
  QWidget::closeEvent(Event);
}

void TAdvBreakPageWindow::keyPressEvent(QKeyEvent *Event) {
  // Escape with a modifier held is left to QWidget.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    CancelClicked();
    return;
  }
  QWidget::keyPressEvent(Event);
}

