#include "EditWatchDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmEditWatch::TfrmEditWatch(TPresenter &Presenter, QWidget *Parent) : QDialog(Parent), FPresenter(Presenter) {
  setWindowTitle("Edit Value");
  setObjectName("frmEditWatch");
  auto *layout = new QVBoxLayout(this);
  Edit = new QLineEdit("0", this);
  Edit->setObjectName("JvEdit1");
  Edit->setAlignment(Qt::AlignRight);
  Edit->setMaxLength(39);
  Edit->setFont(QFont("Courier New"));
  // The box shows and takes capitals only.
  connect(Edit, &QLineEdit::textEdited, this, [this](const QString &t) {
    const int pos = Edit->cursorPosition();
    Edit->setText(t.toUpper());
    Edit->setCursorPosition(pos);
  });
  Edit->installEventFilter(this);
  layout->addWidget(Edit);
  auto *group = new QGroupBox("Representation", this);
  auto *row = new QHBoxLayout(group);
  Representation = new QButtonGroup(this);
  const char *names[] = {"Dec", "Hex", "Bin", "Float", "Char"};
  for (int i = 0; i < 5; ++i) {
    auto *b = new QRadioButton(names[i], group);
    row->addWidget(b);
    Representation->addButton(b, i);
  }
  Representation->button(stHex)->setChecked(true);
  layout->addWidget(group);
  SignedBox = new QCheckBox("Signed", this);
  layout->addWidget(SignedBox);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // OK parses by itself and Cancel parses nothing: a click on either leaves
  // the focus in the box, so the box does not parse (and report) first.
  for (QAbstractButton *b : buttons->buttons()) b->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmEditWatch::Ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmEditWatch::reject);
  connect(Representation, &QButtonGroup::idClicked, this, &TfrmEditWatch::ChooseRepresentation);
  connect(SignedBox, &QCheckBox::clicked, this, [this](bool c) { Model.Signed = c; });
}

void TfrmEditWatch::Prepare(TWatchClass *Watch, int64_t Value, bool Signed) {
  Model.Watch = Watch;
  Model.Value = Value;
  Model.Signed = Signed;
  Model.ChosenType = -1;
  // The dialog opens in the format the watch is shown in.
  if (Watch && Watch->ShowType >= stDecimal && Watch->ShowType <= stChar) Model.Representation = Watch->ShowType;
  FShownRepresentation = Model.Representation;
  SignedBox->setChecked(Signed);
  Representation->button(Model.Representation)->setChecked(true);
  ShowValue();
}

void TfrmEditWatch::ShowValue() {
  bool readOnly = false;
  Edit->setText(QString::fromLatin1(Model.ShowValue(readOnly)));
  Edit->setReadOnly(readOnly);
}

void TfrmEditWatch::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  ShowValue();
  Edit->setFocus();
}

void TfrmEditWatch::ChooseRepresentation(int Id) {
  // A value typed in one representation is shown converted in the next.
  if (!Edit->isReadOnly() && Model.Representation != Id) {
    TEditWatchModel probe = Model;
    TScriptedPresenter quiet;
    if (probe.ParseValue(Edit->text().toStdString(), quiet)) Model.Value = probe.Value;
  }
  Model.Representation = Id;
  if (Id == stFloat) {
    // Checked without its click handler, so Signed keeps its value.
    const QSignalBlocker block(SignedBox);
    SignedBox->setChecked(true);
  }
  ShowValue();
}

void TfrmEditWatch::Parse() {
  if (!Model.ParseValue(Edit->text().toLatin1().toStdString(), FPresenter)) Edit->setFocus();
}

// The box parses when the focus leaves it for another control of the
// dialog, as on OK; not when the dialog itself loses the focus (to the
// error box of a parse, say).
bool TfrmEditWatch::eventFilter(QObject *Object, QEvent *Event) {
  if (Object == Edit && Event->type() == QEvent::FocusOut && isVisible() && !FClosing) {
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(Event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Parse();
  }
  return QDialog::eventFilter(Object, Event);
}

void TfrmEditWatch::reject() {
  FClosing = true;
  QDialog::reject();
  FClosing = false;
  Model.ChosenType = -1;
  Model.Representation = FShownRepresentation;
  Representation->button(Model.Representation)->setChecked(true);
}

void TfrmEditWatch::Ok() {
  Parse();
  FClosing = true;
  accept();
  FClosing = false;
}
