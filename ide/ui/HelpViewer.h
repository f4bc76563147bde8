// kolvaIDE's help on the screen: THelpWindow shows the help's pages beside
// a contents tree and a keyword index with a filter; TIdeHelp is the
// program's help system (the help manager, the viewer every request goes
// through, the one help window, created at the first request that shows
// something) and the F1 rule.
//
// F1: a control carries a help keyword in its dynamic property
// "helpKeyword" (a menu entry's action likewise). F1 on a control whose own
// property or a parent's names a keyword shows the keyword's topic; F1
// anywhere else falls to the main window's "&Help" action, which shows the
// contents.
#pragma once
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>

#include "ide/unHtmlHelp.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmMain;

// The name of the dynamic property that holds a control's help keyword.
extern const char *const HelpKeywordProperty;  // "helpKeyword"

class THelpWindow : public QWidget, public THtmlHelpControl {
  Q_OBJECT
public:
  explicit THelpWindow(QWidget *parent = nullptr);

  void HtmlHelp(const THhRequest &request) override;

  QTabWidget *Tabs = nullptr;  // "&Contents", "&Index"
  QTreeWidget *ContentsTree = nullptr;
  QLineEdit *IndexEdit = nullptr;
  QListWidget *IndexList = nullptr;
  QTextBrowser *Browser = nullptr;
  // Opens an address outside the help (web, mail) in the user's programs.
  std::function<void(const QUrl &)> OpenExternal;

  // The page shown, relative to the help folder ("" none).
  std::string CurrentPage() const { return FPage; }
  std::string HelpFolder() const { return FFiles.Folder(); }
  void ShowPage(const std::string &page);
  void FilterIndex(const QString &text);

private:
  bool LoadFile(const std::string &helpFile);
  void FillContents();
  void LinkClicked(const QUrl &url);
  void IndexChosen();
  void SelectContentsEntry(const std::string &page);

  THelpFiles FFiles;
  std::string FLoadedFile;
  std::string FPage;
};

class TIdeHelp : public QObject, public THtmlHelpControl {
  Q_OBJECT
public:
  // The help of `main`: the application's help file is the data root's
  // "help/kolvaPascal_pic.toc". Installs the F1 rule on the application.
  explicit TIdeHelp(TfrmMain &main);
  ~TIdeHelp() override;

  THelpManager Manager;
  THxHelpViewer Viewer{*this};

  // The program's help, nullptr when none exists.
  static TIdeHelp *Instance();
  // The window, nullptr until a request showed something.
  THelpWindow *Window() const { return FWindow; }
  void HtmlHelp(const THhRequest &request) override;
  // The keyword that F1 on `widget` shows: its property or the nearest
  // parent's; "" none.
  static std::string KeywordOf(const QWidget *widget);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::string F1Keyword(QObject *receiver) const;
  void AttachActions(TfrmMain &main);

  TfrmMain &FMain;
  QPointer<THelpWindow> FWindow;
};
