/*
 * Shows a clickable label that passes its address to a replaceable opener function and reports a
 * failing result code.
 */
#include "HyperlinkLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "platform/NumberText.h"

int OpenAddressWithDesktop(const std::string &Address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(Address))) ? 33 : 2;
}

THyperlinkLabel::THyperlinkLabel(TPresenter &Presenter, QWidget *Parent) : QLabel(Parent), FPresenter(Presenter) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  setPalette(pal);
  setCursor(Qt::PointingHandCursor);
}

void THyperlinkLabel::SetAddress(const std::string &Address) {
  FAddress = Address;
  update();
}

void THyperlinkLabel::mouseReleaseEvent(QMouseEvent *Event) {
  QLabel::mouseReleaseEvent(Event);
  // A press that is dragged off the label and released outside does not count as a click.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) Click();
}

void THyperlinkLabel::Click() {
  // Active and the address are read after this call, so the handler can still change either for
  // the current click.
  if (OnClick) OnClick();
  if (!Active) return;
  if (FAddress.empty()) {
    FPresenter.MessageDlg("Field  \"Address\" is not set!", TMsgKind::Information, mbOK);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int result = 0;
  try {
    // An empty Opener gives 0, which is reported as a failure below.
    result = Opener ? Opener(FAddress) : 0;
  } catch (...) {
    // Override cursors form a stack, so each set needs one restore, also when the opener throws.
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  // When the desktop cannot open the address the result is 2, and the message ends in "Error code:
  // 2".
  if (result <= 32)
    FPresenter.MessageDlg("Command " + FAddress + " is not known. Error code: " + IntToText(result), TMsgKind::Error,
                          mbOK);
}
