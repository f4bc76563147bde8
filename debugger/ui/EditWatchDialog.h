// The modal watch-value edit dialog: an edit box, the representation
// ("Dec", "Hex", "Bin", "Float", "Char"), "Signed", OK and Cancel. Its
// texts and parsing are TEditWatchModel's.
#pragma once
#include <QDialog>

#include "debugger/unEditWatch.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class TfrmEditWatch : public QDialog {
  Q_OBJECT
public:
  TfrmEditWatch(TPresenter &Presenter, QWidget *Parent = nullptr);

  TEditWatchModel Model;
  // Sets the watch, value and signedness before the dialog is shown.
  void Prepare(TWatchClass *Watch, int64_t Value, bool Signed);
  void ShowValue();

  QLineEdit *Edit = nullptr;
  QButtonGroup *Representation = nullptr;
  QCheckBox *SignedBox = nullptr;

  // Cancel, Esc and the window's close box: nothing chosen (whatever the
  // box parsed when the focus left it) and the representation as it was.
  void reject() override;

protected:
  void showEvent(QShowEvent *Event) override;
  bool eventFilter(QObject *Object, QEvent *Event) override;

private:
  void ChooseRepresentation(int Id);
  // Parses the box in the chosen representation; a text that does not
  // parse is reported and the box gets the focus back.
  void Parse();
  void Ok();
  TPresenter &FPresenter;
  int FShownRepresentation = stHex;
  // The dialog is ending: the box no longer parses when it loses the focus.
  bool FClosing = false;
};
