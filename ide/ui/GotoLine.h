// The go-to-line dialog (caption "GotoLine"): "Goto Line:" and a
// right-aligned edit that takes only the keys "0" to "9" (every other key,
// Backspace included, is dropped; selecting the text and typing replaces
// it), "OK" and "Cancel". Line is the number after OK, -1 after Cancel; OK
// with an empty edit gives 0, which moves nothing.
#pragma once
#include <QDialog>

class QLineEdit;

class TfrmGotoLine : public QDialog {
  Q_OBJECT
public:
  explicit TfrmGotoLine(QWidget *parent = nullptr);
  int Line = -1;
  QLineEdit *Edit() const { return FEdit; }
  // Shows the dialog modally; the edit starts as "0", focused and selected.
  int Ask();

  // The edit's key rule: true when the key may reach the edit.
  static bool AcceptsKey(int key, const QString &text);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QLineEdit *FEdit = nullptr;
};
