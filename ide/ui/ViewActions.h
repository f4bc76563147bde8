// The main window's view, tool and text actions: showing and hiding the
// tool and debug windows (check marks follow the windows), stepping through
// the editor tabs, starting the companion programs under the data root's
// "Tools/", the web actions, and the text actions on the active page (case
// conversion, block indent, comment line, HTML export, the device's
// definition unit). Every text action does nothing without an active page.
#pragma once
#include <QObject>
#include <functional>
#include <string>

class QUrl;
class TfrmMain;
class TfrmCodeEditor;

enum class TCaseChange { Upper, Lower, Title };

class TViewActions : public QObject {
  Q_OBJECT
public:
  explicit TViewActions(TfrmMain &main);

  // Opens an address in the user's browser (replaced by tests).
  std::function<bool(const QUrl &)> OpenUrl;
  // Starts a program detached, without arguments; false with the system's
  // reason in `error` (replaced by tests).
  std::function<bool(const std::string &program, std::string &error)> StartProgram;

  void ChangeCase(TCaseChange change);
  void BlockIndent(bool outdent);
  void CommentLine();
  void StepTab(int step);
  // Exports the active page to its path with ".html"; the file is opened
  // afterwards. False when nothing was written.
  bool ExportToHtml();
  void OpenDefinitionFile();
  void StartCompanion(int index);
  // The address of a web action: settings.ini's, else its help page.
  QUrl WebAddress(int index) const;
  // The code explorer's button of the Help action shows only its picture.
  void ShowHelpButtonsAsPictures();

private:
  void AttachActions();
  void AttachDebugWindows();
  TfrmCodeEditor *Page() const;

  TfrmMain &FMain;
};

// The start-up's step that gives the view, tool and text actions their
// handlers.
void AttachViewActions(TfrmMain &main);
