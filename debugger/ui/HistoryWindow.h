// The simulator's trace: THistoryPanel is the "Clear" button, the history
// limit ("&Limit history to:" 100 to 1000 lines, 500 at first) and a
// read-only editor with the PIC assembly colours and its "&Copy", "&Paste"
// and "Select &All" menu; the RAM window's History tab and the History
// window TfrmHistory are made of one. TfrmHistory appends one line per
// executed instruction, read from its history source (the debugger).
#pragma once
#include <QWidget>
#include <functional>
#include <string>

class QMenu;
class QPushButton;
class QSpinBox;
class QsciScintilla;
class THighlighter;
class THistorySource;

class THistoryPanel : public QWidget {
  Q_OBJECT
public:
  explicit THistoryPanel(QWidget *parent = nullptr);

  QPushButton *ClearButton = nullptr;  // "Clear"
  QSpinBox *Limit = nullptr;           // "&Limit history to:"
  QsciScintilla *Editor = nullptr;     // the panel's own editor
  // The editor that "Clear" and the menu act on (the panel's own, unless
  // another was handed over).
  QsciScintilla *Target = nullptr;
  THighlighter *Highlighter() const { return FHighlighter; }
  // The context menu of the editor (built anew for each click).
  QMenu *NewContextMenu(QWidget *parent);

private:
  THighlighter *FHighlighter = nullptr;
};

class TfrmHistory : public QWidget {
  Q_OBJECT
public:
  explicit TfrmHistory(QWidget *parent = nullptr);

  THistoryPanel *Panel = nullptr;
  QPushButton *BitBtn1 = nullptr;   // "Clear"
  QSpinBox *SpinEdit1 = nullptr;    // the line limit
  QsciScintilla *mHistory = nullptr;

  // The debugger whose state each line shows; not owned. Set when a
  // simulator starts.
  THistorySource *Debugger = nullptr;
  // The colour scheme loaded when the window is shown ("" none).
  std::string SchemeFile;
  // A new scheme (the Preferences applied): taken at once when the window
  // is shown, else at its next showing.
  void SetSchemeFile(const std::string &fileName);
  // The window's own close: runs the main window's "&History" action.
  std::function<void()> OnClose;

  // Appends "PC = 0x..." with the opcode and `text`; once the count reaches
  // the limit the first line goes, so at most limit - 1 lines remain.
  void AddHistoryLine(const std::string &text);
  int LineCount() const;
  std::string Line(int index) const;  // from 0, without its line end
  void FormClose();

protected:
  void showEvent(QShowEvent *event) override;
  void LoadScheme();
  // Placed in a dock, the dock's close is the window's close.
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
};
