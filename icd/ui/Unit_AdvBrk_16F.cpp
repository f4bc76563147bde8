/*
 * Builds the breakpoint page and moves its values between three copies: State follows the widgets,
 * Accepted holds what was last applied or loaded, and FSettings is the engine's record. Ticking
 * and typing change State alone, and Apply copies it to Accepted and from there into the record.
 * Opening the page loads both from the record, while closing puts Accepted back into State.
 * Refresh then brings the widgets into line with State.
 */
#include "Unit_AdvBrk_16F.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "unAdvPageControls.h"

TForm_AdvBrk_16F::TForm_AdvBrk_16F(TAdvBreakSettings16F &Settings, QWidget *Parent)
    : QWidget(Parent), FSettings(Settings) {
  setObjectName("Form_AdvBrk_16F");
  setWindowTitle("ICD 16F Breakpoint Page");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  GroupBox_Brk1 = new QGroupBox("Breakpoint #1", this);
  GroupBox_Brk1->setObjectName("GroupBox_Brk1");
  GroupBox_Brk1->setGeometry(5, 5, 191, 101);
  CheckBox_BrkProgMem1 = new QCheckBox("Program Memory Break", GroupBox_Brk1);
  CheckBox_BrkProgMem1->setObjectName("CheckBox_BrkProgMem1");
  CheckBox_BrkProgMem1->setGeometry(14, 22, 170, 20);
  GroupBox_BrkProgMem1 = new QGroupBox(GroupBox_Brk1);
  GroupBox_BrkProgMem1->setObjectName("GroupBox_BrkProgMem1");
  GroupBox_BrkProgMem1->setGeometry(10, 44, 171, 48);
  Label_BrkProgMem1 = new QLabel("Address", GroupBox_BrkProgMem1);
  Label_BrkProgMem1->setObjectName("Label_BrkProgMem1");
  Label_BrkProgMem1->setGeometry(15, 14, 60, 20);
  Edit_BrkProgMem1 = NewHexEdit(GroupBox_BrkProgMem1, "Edit_BrkProgMem1", 4, "0000",
                                "Enter HEX value in range [0x0000..0xFFFF]");
  Edit_BrkProgMem1->setGeometry(75, 12, 56, 24);
  JvXPButton_Apply = new QPushButton("Apply", this);
  JvXPButton_Apply->setObjectName("JvXPButton_Apply");
  setFixedHeight(168);
  TAdvPageLayout layout;
  layout.Width = FormWidthForBreakpoints();
  layout.ButtonWidth = 101;
  layout.ApplyLeft = (layout.Width - layout.ButtonWidth) / 2;
  ApplyLayout(layout);

  // setChecked does not emit clicked, so Refresh can set the box without running this handler
  // again.
  connect(CheckBox_BrkProgMem1, &QCheckBox::clicked, this, [this](bool on) {
    State.Checked = on;
    UpdateControlStates(State);
    Refresh();
  });
  // setText emits textChanged too, so the text Refresh sets comes back here and is stored in State
  // unchanged.
  connect(Edit_BrkProgMem1, &QLineEdit::textChanged, this,
          [this](const QString &t) { State.Address = t.toLatin1().toStdString(); });
  connect(JvXPButton_Apply, &QPushButton::clicked, this, [this] {
    // Accepted must be set first, because the member CollectSettings reads Accepted and not State.
    Accepted = State;
    CollectSettings(FSettings);
  });
  Refresh();
  Accepted = State;
}

void TForm_AdvBrk_16F::ApplyLayout(const TAdvPageLayout &Layout) {
  setFixedWidth(Layout.Width);
  JvXPButton_Apply->setGeometry(Layout.ApplyLeft, 125, Layout.ButtonWidth, 26);
}

void TForm_AdvBrk_16F::Refresh() {
  {
    const QSignalBlocker quiet(CheckBox_BrkProgMem1);
    CheckBox_BrkProgMem1->setChecked(State.Checked);
  }
  GroupBox_BrkProgMem1->setEnabled(State.GroupEnabled);
  Label_BrkProgMem1->setEnabled(State.LabelEnabled);
  Edit_BrkProgMem1->setEnabled(State.EditEnabled);
  const QString text = QString::fromLatin1(State.Address.c_str());
  // Setting equal text again would still move the cursor to the end and clear the undo history.
  if (Edit_BrkProgMem1->text() != text) Edit_BrkProgMem1->setText(text);
}

void TForm_AdvBrk_16F::Show() {
  show();
  raise();
}


void TForm_AdvBrk_16F::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // A show event also follows Hide, which sends no close event; edits not yet applied then
  // survive, since only closing clears the flag.
  if (FPageActive) return;
  // What the page shows as it opens is what is in effect.
  ShowSettings(State, FSettings);
  Accepted = State;
  Refresh();
  SetToolTipDurations(*this, 10000);
  FPageActive = true;
}

void TForm_AdvBrk_16F::closeEvent(QCloseEvent *Event) {
  SetToolTipDurations(*this, -1);
  FPageActive = false;
  // A change not applied is dropped.
  State = Accepted;
  Refresh();
  QWidget::closeEvent(Event);
}

void TForm_AdvBrk_16F::keyPressEvent(QKeyEvent *Event) {
  // Esc goes through close and not hide, so that closeEvent drops the unapplied changes; with a
  // modifier held the key is passed on.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(Event);
}
