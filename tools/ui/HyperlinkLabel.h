// THyperlinkLabel: a label that shows a link (blue, underlined, pointing
// hand) and opens its Address when clicked. Opening goes through an opener
// function that returns a result code in the shell's manner: above 32 is
// success, 32 or less a failure with that code.
#pragma once
#include <QLabel>
#include <functional>
#include <string>

#include "platform/Presenter.h"

// Opens an address with the desktop (QDesktopServices): 33 when it opened,
// 2 when it did not.
int OpenAddressWithDesktop(const std::string &Address);

class THyperlinkLabel : public QLabel {
  Q_OBJECT
public:
  THyperlinkLabel(TPresenter &Presenter, QWidget *Parent = nullptr);

  // A web address, or an e-mail address as "mailto:...".
  void SetAddress(const std::string &Address);
  const std::string &Address() const { return FAddress; }
  // Whether a click opens the address.
  bool Active = true;
  // The label's own click event, run before anything else.
  std::function<void()> OnClick;
  std::function<int(const std::string &)> Opener = OpenAddressWithDesktop;

  void Click();

protected:
  void mouseReleaseEvent(QMouseEvent *Event) override;

private:
  TPresenter &FPresenter;
  std::string FAddress;
};
