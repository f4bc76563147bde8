/*
 * Builds line edits for hexadecimal input and sets tool-tip times across a whole page.
 */
#include "unAdvPageControls.h"

QValidator::State THexValidator::validate(QString &Input, int &) const {
  // Empty text skips the loop and is Acceptable, so an edit can be cleared.
  for (QChar c : Input)
    if (!c.isDigit() && !QString("ABCDEFabcdef").contains(c)) return Invalid;
  Input = Input.toUpper();
  return Acceptable;
}

QLineEdit *NewHexEdit(QWidget *Parent, const QString &Name, int MaxLength, const QString &Text, const QString &Hint) {
  auto *e = new QLineEdit(Text, Parent);
  e->setObjectName(Name);
  e->setMaxLength(MaxLength);
  e->setValidator(new THexValidator(e));
  e->setToolTip(Hint);
  return e;
}

void SetToolTipDurations(QWidget &Page, int Milliseconds) {
  Page.setToolTipDuration(Milliseconds);
  // findChildren searches recursively, so controls inside nested group boxes are reached too.
  for (QWidget *w : Page.findChildren<QWidget *>()) w->setToolTipDuration(Milliseconds);
}
