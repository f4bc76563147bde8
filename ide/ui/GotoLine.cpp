/*
 * Asks for a line number in a small modal dialog. Ask resets the edit and the result, runs the
 * dialog and returns what the button handlers left in Line. An event filter on the edit sees each
 * key press first and lets through only digits and the keys that move the caret or work the
 * dialog.
 */
#include "GotoLine.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmGotoLine::TfrmGotoLine(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmGotoLine"));
  setWindowTitle(QStringLiteral("GotoLine"));
  auto *layout = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Goto Line:"), this));
  FEdit = new QLineEdit(QStringLiteral("0"), this);
  FEdit->setObjectName(QStringLiteral("edtLine"));
  FEdit->setAlignment(Qt::AlignRight);
  FEdit->installEventFilter(this);
  row->addWidget(FEdit);
  layout->addLayout(row);
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // A number too large for int also gives 0, since toInt returns 0 when it fails.
    Line = FEdit->text().toInt();  // empty: 0
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] {
    Line = -1;
    reject();
  });
  setFixedSize(sizeHint());
}

bool TfrmGotoLine::AcceptsKey(int key, const QString &text) {
  // Navigation and the dialog's keys pass; of the typing keys only digits.
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape: case Qt::Key_Tab: case Qt::Key_Backtab:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End:
      return true;
    default: break;
  }
  return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
}

bool TfrmGotoLine::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FEdit && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Returning true ends the event here, so a refused key reaches neither the edit nor the
    // dialog.
    if (!AcceptsKey(key->key(), key->text())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmGotoLine::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FEdit->setFocus();
  FEdit->selectAll();
}

int TfrmGotoLine::Ask() {
  FEdit->setText(QStringLiteral("0"));
  // Escape and the window's close button end exec without running the Cancel handler, so the
  // cancelled value must already stand; it also clears the number of an earlier run.
  Line = -1;
  exec();
  return Line;
}
