// The main window's three proposal popups on the active editor page:
//
// - the completion list: Ctrl+Space, or a typed "." that does not follow a
//   reserved word or a number and stands in neither a comment nor a string
//   (DotOpensCompletion); its rows (what the
//   providers give) are narrowed to those whose insert text begins with the
//   word before the caret, as the user types; Tab, Enter or an end
//   character ("()[]. @", inserted after) puts the chosen row's insert text
//   in place of that word; Esc or a caret leaving the word closes it. Rows
//   are drawn from their markup in two columns.
// - the parameter hint: Shift+Ctrl+Space, or 400 ms after a typed "(" or
//   "["; a call tip of the editor above the caret line with the current
//   parameter marked, kept up to date while the caret moves and closed when
//   the caret leaves the argument list.
// - the word hint: a small label 35 px above the mouse pointer.
//
// The list and the word hint are children of the editor's window, drawn
// over it without taking the focus, which stays in the editor.
#pragma once
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "ide/unCodeCompletion.h"

class TClock;
class TEditorControl;

class TCompletionPopups : public QObject {
  Q_OBJECT
public:
  static constexpr int ParamHintDelayMs = 400;

  TCompletionPopups(TClock &clock, QObject *parent = nullptr);
  ~TCompletionPopups() override;

  // The rows of the completion list for the attached editor's caret.
  std::function<std::vector<TCompletionRow>()> CompletionRowsProvider;
  // The parameter hint for a caret line's text and caret column (from 1).
  std::function<TParamHint(const std::string &line, int column)> ParamHintProvider;

  // Binds the popups to an editor (nullptr: none); closes what is open.
  void Attach(TEditorControl *editor);
  TEditorControl *Editor() const { return FEditorGuard ? FEditor : nullptr; }

  // The completion list.
  void ExecuteCompletion();
  bool CompletionVisible() const;
  QListWidget *CompletionList() const { return FList; }
  // Insert texts of the rows shown, in order.
  std::vector<std::string> ShownInserts() const;
  void CloseCompletion();
  // Puts the selected row in place of the word before the caret.
  void Complete();

  // The parameter hint.
  void ExecuteParamHint();
  bool ParamHintVisible() const;
  // What the call tip shows; the marked range (-1 none).
  std::string ParamHintText() const { return FTip.Text; }
  std::pair<int, int> ParamHintMarked() const { return {FTip.HighlightStart, FTip.HighlightEnd}; }
  void CloseParamHint();

  // The word hint at a point of the editor's viewport.
  void ShowWordHint(const std::string &text, QPoint editorPoint);
  void CloseWordHint();
  QLabel *WordHint() const { return FWordHint; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool CompletionKey(QKeyEvent *event);
  void PassToEditor(QEvent *event);
  void Refilter();
  void CharAdded(int ch);
  bool DotIsCode(int &lineStartState) const;
  void UpdateParamHint();
  std::string CaretLineText() const;
  std::string TextToCaret() const;  // the caret line up to the caret
  long WordStart() const;
  QWidget *Host() const;
  QPoint CaretPoint(QWidget *host) const;

  TClock &FClock;
  // The attached editor; FEditorGuard turns null when it is destroyed (an
  // identity kept apart from FEditor, which is not read while it dies).
  TEditorControl *FEditor = nullptr;
  QPointer<QObject> FEditorGuard;
  QPointer<QFrame> FFrame;
  QPointer<QListWidget> FList;
  QPointer<QLabel> FWordHint;
  long FStart = 0;  // where the word being completed begins
  std::vector<TCompletionRow> FRows;
  TCallTip FTip;
  bool FTipShown = false;
  int FHintTimer = 0;
  bool FPassing = false;
  std::vector<QMetaObject::Connection> FConnections;
};
