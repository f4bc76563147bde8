// What the advanced-breakpoint pages share of their controls: the
// hexadecimal edits (at most a given number of characters, only 0-9, A-F
// and a-f, other keys dropped, shown in capitals) and the long display of
// the hints while a page is open.
#pragma once
#include <QLineEdit>
#include <QValidator>

class THexValidator : public QValidator {
  Q_OBJECT
public:
  using QValidator::QValidator;
  // Upper-cases the text; anything but hexadecimal digits is refused.
  State validate(QString &Input, int &Position) const override;
};

// An edit named Name with Text, at most MaxLength hexadecimal digits, and
// the tool tip Hint.
QLineEdit *NewHexEdit(QWidget *Parent, const QString &Name, int MaxLength, const QString &Text, const QString &Hint);
// The display time of the tool tips of the page and its controls; -1 gives
// back the application's own.
void SetToolTipDurations(QWidget &Page, int Milliseconds);
