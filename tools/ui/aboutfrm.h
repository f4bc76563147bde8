// TAboutF, the about box: the product picture, the product's name and
// version, and three link labels (web, e-mail, forum) each with a pop-up
// menu "Copy link to clipboard". Any key, or a click on the picture, closes
// it with OK.
#pragma once
#include <QDialog>
#include <QPixmap>

#include "HyperlinkLabel.h"

class QLabel;
class QMenu;

// The product's addresses (our own project pages).
extern const char *const AboutWebAddress;
extern const char *const AboutMailAddress;
extern const char *const AboutForumAddress;

class TAboutF : public QDialog {
  Q_OBJECT
public:
  TAboutF(TPresenter &Presenter, const QPixmap &Picture, QWidget *Parent = nullptr);

  QLabel *Image1 = nullptr;
  THyperlinkLabel *WebLinkLabel = nullptr, *MailLinkLabel = nullptr, *ForumLinkLabel = nullptr;
  QMenu *LinkMenu = nullptr;
  // Every label's opener (tests replace it).
  void SetOpener(const std::function<int(const std::string &)> &Opener);
  void CopyLinkToClipboard(THyperlinkLabel *Label);

protected:
  void keyPressEvent(QKeyEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  THyperlinkLabel *FMenuLabel = nullptr;
};
