// TfrmConvertor, the number converter ("Convertor"): one number shown at
// once as decimal, hexadecimal and binary integer, character, real,
// Microchip and IEEE float words and Q15. Typing into a field recomputes the
// others at every key release (tools/unNumberFormats).
#pragma once
#include <QWidget>

#include "tools/unNumberFormats.h"

class QGroupBox;
class QLineEdit;

class TfrmConvertor : public QWidget {
  Q_OBJECT
public:
  explicit TfrmConvertor(QWidget *Parent = nullptr);

  QLineEdit *JvEdit1 = nullptr;  // DECIMAL
  QLineEdit *JvEdit2 = nullptr;  // HEXADECIMAL
  QLineEdit *JvEdit3 = nullptr;  // BINARY
  QLineEdit *JvEdit4 = nullptr;  // CHARACTER (its box hidden)
  QLineEdit *JvEdit5 = nullptr;  // FLOAT
  QLineEdit *JvEdit6 = nullptr;  // FLOAT HEX (MICROCHIP)
  QLineEdit *JvEdit8 = nullptr;  // FLOAT HEX (IEEE)
  QLineEdit *JvEdit7 = nullptr;  // RADIX 1.15
  QLineEdit *Field(TConvField F) const { return FEdits[F]; }

  // The key release in a converting edit.
  void JvEdit1KeyUp(TConvField Edited);

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  QLineEdit *FEdits[cfCount] = {};
  QGroupBox *FBoxes[cfCount] = {};
};
