// TfrmMessage, the messages window: the build log of kolvaIDE, one row per
// message (TErrorStructure) of the compiler, the linker or the HEX writer.
// The main window builds the rows (AddMessage) and empties the list before
// each build; every row owns its message. A double click opens the
// message's file through the main window's hooks and puts the caret on the
// message's position, with the line marked until the next key press, until
// the rows are cleared (the next build) or until the page gets a new text as
// a whole (a reload).
//
// The list is a view of the window's own rows: a row added costs the window
// no more than keeping it, and the view learns of the rows added since it
// last looked in one batch, when the window's events are next processed
// (ShowNewRows), with the last row scrolled into view then. Every other
// question (RowCount, Message, RowText) is answered from the rows at once.
#pragma once
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/unErrorStructure.h"

class QAction;
class QMenu;
class QTableView;
class TMessagesModel;
class TfrmCodeEditor;

// The position column of a row: line ":" column when Position is above 0,
// else "0:0".
std::string MessagePositionText(int32_t position);
// The number column: "E-", "H-", "W-" or "S-" by kind ("E-" for an unknown
// kind), then the number.
std::string MessageNumberText(const TErrorStructure &message);
// The text column: the message's text with every tab widened to four blanks.
std::string MessageDisplayText(const std::string &text);
// The font colour of a row by its message's kind: errors red, hints navy
// (hint 10, a recompiled unit, teal), warnings purple, success green;
// `other` for any other kind.
QColor MessageKindColor(const TErrorStructure &message, const QColor &other);

class TfrmMessage : public QWidget {
  Q_OBJECT
public:
  explicit TfrmMessage(QWidget *parent = nullptr);
  ~TfrmMessage() override;

  // "Line/Column", "Message No.", "Message Text", "Unit".
  QTableView *MessagesList = nullptr;
  QMenu *PopupMenu = nullptr;
  QAction *Copyastext1 = nullptr;  // "&Copy as text"

  // The main window's services for the double click: the file as found on
  // the open project's search path ("" when it is not there), and opening
  // a file in a page, which answers the page then active (nullptr: none).
  std::function<std::string(const std::string &fileName)> FindOnSearchPath;
  std::function<TfrmCodeEditor *(const std::string &path)> OpenFile;

  // Appends a row for `message` with `caption` in the first column; the row
  // owns the message. The view shows it, scrolled into view, with the
  // other rows added meanwhile when the window's events are next processed.
  void AddMessage(std::unique_ptr<TErrorStructure> message, const std::string &caption);
  // Tells the view of the rows added since it last showed them, in one
  // batch, and scrolls the last into view; nothing when there are none.
  void ShowNewRows();
  // Deletes every row, freeing their messages; the line the rows marked on
  // a page is no longer marked.
  void ClearMessages();
  int RowCount() const;
  const TErrorStructure *Message(int row) const;
  std::string RowText(int row, int column) const;
  // The font colour of a row's cell and where the cell is in the view's
  // viewport (the rows added so far shown first).
  QColor RowColor(int row, int column) const;
  QRect CellRect(int row, int column);
  // Selects the row and scrolls it into view; -1 clears the selection.
  void SelectRow(int row);
  void ScrollToRow(int row);

  // The double click on the selected row (also after a build, to the first
  // error).
  void MessagesListDblClick();
  // "&Copy as text": the selected row's four columns joined by blanks.
  void Copyastext1Click();

private:
  friend class TMessagesModel;
  // The selected row, -1 when none.
  int SelectedRow() const;
  struct TRow {
    std::unique_ptr<TErrorStructure> Message;
    std::string Caption;
  };
  std::vector<TRow> FRows;
  TMessagesModel *FModel = nullptr;
  // A ShowNewRows is queued for the next processing of events.
  bool FShowQueued = false;
  // The pages on which a row marked a line.
  std::vector<QPointer<TfrmCodeEditor>> FMarkedPages;
};
