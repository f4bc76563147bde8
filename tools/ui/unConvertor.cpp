/*
 * Keeps eight text fields showing one number in different notations. The event filter on each edit
 * screens typed characters on key press, and on key release hands the edited field to
 * JvEdit1KeyUp. That method copies all texts into an array, lets ConvertorKeyUp rewrite it, and
 * puts back only the fields reported as changed. FEdits and FBoxes are indexed by TConvField, so
 * the order of FieldRows affects only the layout.
 */
#include "unConvertor.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "tools/unAsciiTable.h"

namespace {

// Field, group caption, upper-case input.
struct TFieldRow {
  TConvField Field;
  const char *Caption;
  bool Upper;
};
// The boxes in the window's order from the top.
constexpr TFieldRow FieldRows[] = {
    {cfDecimal, "DECIMAL", false},
    {cfHex, "HEXADECIMAL", true},
    {cfBinary, "BINARY", false},
    {cfChar, "CHARACTER", false},
    {cfFloat, "FLOAT", false},
    {cfPicHex, "FLOAT HEX (MICROCHIP)", false},
    {cfIeeeHex, "FLOAT HEX (IEEE)", true},
    {cfQ15, "RADIX 1.15", false},
};

// Latin-1 has one byte per character, so caret positions mean the same in both forms.
QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }
std::string Std(const QString &S) { return S.toLatin1().toStdString(); }

}  // namespace

TfrmConvertor::TfrmConvertor(QWidget *Parent) : QWidget(Parent) {
  setObjectName("frmConvertor");
  setWindowTitle("Convertor");
  auto *layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  for (const TFieldRow &row : FieldRows) {
    auto *box = new QGroupBox(row.Caption, this);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(4, 2, 4, 4);
    auto *edit = new QLineEdit("0", box);
    edit->setAlignment(Qt::AlignRight);
    edit->setProperty("upper", row.Upper);
    edit->installEventFilter(this);
    v->addWidget(edit);
    layout->addWidget(box);
    FEdits[row.Field] = edit;
    FBoxes[row.Field] = box;
  }
  // Only the box is hidden; its edit still takes part in the loops of JvEdit1KeyUp.
  FBoxes[cfChar]->hide();
  FEdits[cfIeeeHex]->setReadOnly(false);
  layout->addStretch();
  JvEdit1 = FEdits[cfDecimal], JvEdit2 = FEdits[cfHex], JvEdit3 = FEdits[cfBinary], JvEdit4 = FEdits[cfChar];
  JvEdit5 = FEdits[cfFloat], JvEdit6 = FEdits[cfPicHex], JvEdit8 = FEdits[cfIeeeHex], JvEdit7 = FEdits[cfQ15];
  setMinimumWidth(260);
}

bool TfrmConvertor::eventFilter(QObject *Watched, QEvent *Event) {
  int index = -1;
  for (int f = 0; f < cfCount; ++f)
    if (Watched == FEdits[f]) index = f;
  if (index < 0) return QWidget::eventFilter(Watched, Event);
  const TConvField field = TConvField(index);
  auto *edit = FEdits[field];
  if (Event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(Event);
    const QString text = key->text();
    // Backspace, Enter and other control characters, as well as Ctrl shortcuts, skip the check and
    // reach the edit unchanged.
    if (text.size() == 1 && text[0].unicode() >= 32 && !(key->modifiers() & Qt::ControlModifier)) {
      // The check takes a single byte, so a character above 255 is presented as 0x7F.
      const char c = text[0].unicode() < 256 ? char(text[0].unicode()) : '\x7F';
      if (!ConvertorAcceptsKey(field, c)) return true;  // a refused key is swallowed
      if (edit->property("upper").toBool() && text != text.toUpper()) {
        // Inserts "A" for a typed "a", replacing any selection; returning true stops the edit from
        // adding the small letter too.
        edit->insert(text.toUpper());
        return true;
      }
    }
  } else if (Event->type() == QEvent::KeyRelease) {
    auto *key = static_cast<QKeyEvent *>(Event);
    // Tab moves the focus on press, so its release arrives in the newly entered field and would
    // convert from there. Auto-repeat releases are skipped, so a held key converts once, when let
    // go.
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab && !key->isAutoRepeat() &&
        ConvertorConverts(field))
      JvEdit1KeyUp(field);
  }
  return QWidget::eventFilter(Watched, Event);
}

void TfrmConvertor::JvEdit1KeyUp(TConvField Edited) {
  TConvFields texts;
  for (int f = 0; f < cfCount; ++f) texts[size_t(f)] = Std(FEdits[f]->text());
  // Read before any setText, which moves the caret to the end.
  const int selPos = FEdits[Edited]->cursorPosition();
  const unsigned written = ConvertorKeyUp(texts, Edited);
  for (int f = 0; f < cfCount; ++f) {
    // Bit f stands for field f: a result of 5 means fields 0 and 2 were rewritten.
    if (!(written & (1u << f))) continue;
    QLineEdit *edit = FEdits[f];
    const QString text = f == cfChar ? QString::fromUtf8(Cp1252ToUtf8(texts[size_t(f)]).c_str()) : L1(texts[size_t(f)]);
    edit->setText(text);
    // DECIMAL and the Q15 field put the caret one place after the edited
    // field's caret; the others at it.
    const int caret = (f == cfDecimal || f == cfQ15) ? selPos + 1 : selPos;
    // Limited to the new text's length: caret 5 in a text of 3 characters becomes 3.
    edit->setCursorPosition(std::min(caret, int(text.size())));
  }
}
