// TForm5, the recursive build window ("Form5"): builds the open project for
// every device of the project panel's list, or every project file found
// below a folder, and writes a log of every build's messages. The run is
// tools/unRecursiveBuildRun over the IDE's hooks; the folder scan is the
// folder-scan component.
#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/unRecursiveBuildRun.h"
#include "platform/Presenter.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TFindFiles;

class TForm5 : public QWidget {
  Q_OBJECT
public:
  explicit TForm5(TPresenter &Presenter, QWidget *Parent = nullptr);
  ~TForm5() override;

  TRecursiveBuildRun Run;  // its Hooks are the IDE's operations
  QButtonGroup *RadioGroup1 = nullptr;
  QCheckBox *CheckBox1 = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;
  QPlainTextEdit *Memo1 = nullptr;
  QLabel *StatusPanels[4] = {};
  // The folder and log-file dialogs (tests answer them).
  std::function<std::optional<std::string>()> FolderDialog, LogFileDialog;

  void Button1Click();  // Start
  void Button2Click();  // Stop
  void Button3Click();  // the folder
  void Button4Click();  // the log file
  void RadioGroup1Click();
  // The folder scan's events.
  void SearchFinished();
  bool Running() const { return FRunning; }
  bool Scanning() const;

private:
  void BuildAll();

  TPresenter &FPresenter;
  std::unique_ptr<TFindFiles> FScan;
  bool FRunning = false;
  bool FFinishedSeen = false;
};
