// An editor page: TEditorTabSheet (a page of the main window's page stack)
// holding one TfrmCodeEditor, which wraps the page's editor control, a
// QsciScintilla. The page owns the file's identity and date, the
// breakpoint and code-line marks the debugger front sets, the execution
// point and the message line, the comment and delimiter operations the main
// window's actions call, and the word helpers (auto-correct, Ctrl+J
// templates).
//
// Text is bytes. Files are loaded with SCI_ADDTEXT and saved from the
// control's buffer (SCI_GETCHARACTERPOINTER), so CR LF, LF, bytes 0x80-0xFF
// and NUL round-trip unchanged. A UTF-8 byte order mark before the first
// line is no part of the text: the page shows and parses the text after it,
// and writes the mark back in front of it. New lines take the line end of
// the file's first line (CR LF for a file without one and for a new page).
//
// The page holds its file in one of two ways (Utf8Text), chosen when a
// text comes in as a whole (a load, a reload, SetBytes): a UTF-8 file (a
// byte order mark, or bytes beyond ASCII that are all well-formed UTF-8)
// is held in the control's UTF-8 mode, which shows each character as
// itself and keeps every command (the keys, overwrite, word and line
// commands, case changes, rectangles, several carets, drag and drop) on
// whole characters; what comes in is written as its UTF-8 bytes. Any other
// file is held in code page 0, each byte shown as its Latin-1 character; a
// character with no Latin-1 byte is refused where it comes in, typed,
// composed, pasted or dropped, and the page says so (TextRefusal,
// OnTextRefused): it is never saved as another byte. Text copied from one
// page and pasted into the other goes in as its characters (an "é" copied
// from a UTF-8 page is the byte E9 on a Latin-1 page).
//
// The page is modified exactly while its text is not the one of its last
// load or save (or it was marked so), whatever changed the text: typing,
// Replace All's quiet edits, Undo and Redo, a macro or a tool.
//
// Lines in this interface count from 1, columns from 1, as the debugger,
// the messages window and the status bar count them; a column counts the
// bytes of its line, as the compiler and the code model count them (on a
// UTF-8 page a character beyond ASCII takes more than one).
//
// LoadFromFile and SaveToFile answer an error flag: false when all went
// well, true on failure (SaveError then holds the system's reason: a file
// the user may not write is not replaced, "Permission denied").
#pragma once
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <Qsci/qsciscintilla.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BackgroundParse.h"
#include "CodeExplorer.h"
#include "compiler/IdeClasses.h"
#include "editor/unEditorTemplates.h"

class TKolvaLexer;
class THighlighter;
struct TLastSearchSettings;
class TPresenter;

// The editor control with the page's key and mouse rules in front of its own.
//
// Keys that the window's actions own (ActionKey says which) reach those
// actions first: the control does not claim them from the window's
// shortcuts. Such a key reaches the control only when no enabled action
// takes it; the control's own command on the key then runs, unless
// ReleaseCommands took that command off the key.
class TEditorControl : public QsciScintilla {
  Q_OBJECT
public:
  explicit TEditorControl(QWidget *parent = nullptr);
  // Return true to consume the key.
  std::function<bool(QKeyEvent *)> KeyDown;
  std::function<void(QMouseEvent *)> MouseMoved;
  std::function<void()> Clicked;
  // True for a key (key code with its modifiers) that an action of the
  // window owns.
  std::function<bool(QKeyCombination key)> ActionKey;
  // Takes the control's own commands off every key for which `release`
  // says true (given the key and the command bound to it); they stay on
  // their other keys.
  void ReleaseCommands(const std::function<bool(QKeyCombination key, int command)> &release);
  // Text that comes in (typed, composed, pasted or dropped) is refused
  // whole when Refuses gives a reason for it: nothing of it is inserted,
  // and Refused is told the reason.
  std::function<std::string(const QString &text)> Refuses;
  std::function<void(const std::string &reason)> Refused;

protected:
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
  bool canInsertFromMimeData(const QMimeData *source) const override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  // True when `text` may come in; else Refused is told.
  bool Admits(const QString &text) const;
  void TakeKey(QKeyEvent *event);
};

// A mark's move after an edit that added or removed lines: the line it
// stood on and the line it stands on now (0 when it went with its line).
struct TLineMove {
  int From = 0, To = 0;
};

class TfrmCodeEditor : public QWidget {
  Q_OBJECT
public:
  explicit TfrmCodeEditor(QWidget *parent = nullptr);
  ~TfrmCodeEditor() override;

  TEditorControl *SynEdit1 = nullptr;

  std::string FullPath;   // '' for a page without a file
  std::string ShortName;  // name without folder
  std::string LowerName;
  int64_t FileDate = 0;   // modification time of the file (ns), 0 unknown
  int ReloadOption = 0;   // 0 ask, 1 reload without asking, 2 never check
  bool HighlightPairs = true, HighlightBrackets = true;
  int ExecutionLine = -1;
  int MessageLine = -1;
  int CommentStyle = 0;  // 0 "{ }", 1 "//", 2 "(* *)"
  std::string CommentOpen = "{", CommentClose = "}";
  bool ContinueSearch = false;
  bool AutoCorrectCase = true;
  std::unique_ptr<TEditorLines> CodeLines, Breakpoints;
  // The background parse and its result, the page's code model.
  TBackgroundParse *Model = nullptr;
  // The page's code-explorer tree; the main window shows the active page's
  // tree in the explorer window (which then holds it as its child).
  QPointer<QTreeWidget> TreeView1;
  // The declared names of the model, corrected to their declared case
  // (enabled with AutoCorrectCase); set with the explorer tree.
  TDeclaredNames DeclaredNames;
  // The first fill of the tree expands it fully.
  bool ExpandNewTree = false;
  std::string HelpKeyword;
  // The text of the message box captions (the application title).
  std::string ApplicationTitle;

  std::function<void()> OnGutterClick;
  std::function<void(const std::string &word, int x, int y)> OnWordHint;
  // The page's Modified mark changed (the tab follows it).
  std::function<void(bool modified)> OnModifiedChanged;
  // Text typed, pasted or dropped that the page cannot hold was refused
  // (TextRefusal says why).
  std::function<void(const std::string &reason)> OnTextRefused;
  // The page's text is UTF-8 (a byte order mark, or bytes beyond ASCII that
  // are all well-formed UTF-8), held in the control's UTF-8 mode.
  bool Utf8Text() const { return FUtf8Text; }
  // After the explorer tree was refreshed from a new model.
  std::function<void()> OnModelChanged;
  // Marks follow the text of their lines: after an edit that adds or
  // removes lines, the breakpoints, code-line marks, execution line and
  // message line move with their line's text, and a mark whose line's text
  // went goes with it (two marks that come onto one line become one). The
  // keys of the breakpoint marks (the lines the debugger knows) stay. A new
  // text as a whole (a load, a reload) leaves the marks on their numbers.
  // Called with the breakpoints that moved or went.
  std::function<void(const std::vector<TLineMove> &moves)> OnBreakpointsMoved;
  // A line whose text is a compiled line's text again, between the lines
  // that hold the compiled lines around it (an edit undone, a cut line
  // pasted back where it was, the text typed again), is that compiled line
  // again: BuiltLine gives it back, and the breakpoint of the compiled line
  // comes onto it (also one that went with the line; a breakpoint set on
  // the line meanwhile takes the compiled line's key). The moves are
  // reported through OnBreakpointsMoved ({0, line} for one that came back,
  // {line, line} for one whose key changed); then OnBuiltLinesBack is
  // called, so that the marks the debugger keeps (code lines, execution
  // point) are placed again.
  std::function<void()> OnBuiltLinesBack;
  // The breakpoints that went with their lines are not brought back (all
  // breakpoints were cleared).
  void ForgetGoneBreakpoints() { FGoneBreakpoints.clear(); }
  // The page's file got another name (SetFileName): the name it had.
  std::function<void(const std::string &oldShortName)> OnRenamed;
  // The line of the text the last build compiled that a line of the page
  // holds (0: a line written since), and the page's line that holds a
  // compiled line (0: its text is gone). Until the page is edited they are
  // the same.
  int BuiltLine(int line) const;
  int LineOfBuiltLine(int builtLine) const;
  // The build compiles the page's text as it stands.
  void TakeTextAsBuilt() { ForgetBuiltText(); }
  // Question boxes (the reload question). Required for ReloadOption 0.
  TPresenter *Presenter = nullptr;
  // Word helpers shared by all pages (the main window's); may be null.
  TAutoCorrect *AutoCorrect = nullptr;
  const TAutoCompleteTemplates *AutoComplete = nullptr;

  // The clock of the parse timer (the system clock until set).
  void SetClock(TClock &clock) { Model->SetClock(clock); }
  TPascalParser30 &GetParser() const { return Model->Parser(); }
  std::shared_ptr<TPascalParser30> SharedParser() const { return Model->SharedParser(); }
  TElementList &GetRoutineList() const { return Model->Parser().RoutineList; }
  // The explorer tree from the model (Pascal pages) / from the labels
  // (".asm" and ".qdm" pages); the parse calls them after each swap.
  void FillExplorerTree();
  void FillLabelTree();
  // The selected tree node's element: its expansion toggles, the caret goes
  // to its name and the editor gets the focus.
  void LocateSelectedElement();
  // The whole tree as tree text on the clipboard.
  void Copytoclipboard1Click();

  // Colours the page with `highlighter` (a lexer of its own over it).
  void SetHighlighter(THighlighter *highlighter);
  THighlighter *Highlighter() const { return FHighlighter; }
  TKolvaLexer *Lexer() const { return FLexer; }

  bool LoadFromFile(const std::string &fileName);
  bool SaveToFile(const std::string &fileName = "");
  const std::string &SaveError() const { return FSaveError; }
  void SetFileName(const std::string &fileName);
  void NewFile() {}
  // Bytes of the page as they would be saved.
  std::string Bytes() const;
  // The text the page shows (and its code model reads): the bytes without
  // a UTF-8 byte order mark, which the page keeps apart and saves again in
  // front of the text.
  std::string Text() const;
  bool HasByteOrderMark() const { return FByteOrderMark; }
  // Replaces the text (one undo step) without touching the file identity.
  // A byte order mark in front of `bytes` is kept apart.
  void SetBytes(const std::string &bytes);
  // The line end new lines get: "\r\n", "\n" or "\r".
  std::string LineEnd() const;
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const;
  bool Modified() const;
  void SetModified(bool modified);
  int LineCount() const;
  // Caret (line and column from 1). A column inside a character of a UTF-8
  // page puts the caret before the character.
  int CaretLine() const;
  int CaretColumn() const;
  void SetCaret(int line, int column);
  // Goes to `line` with the line centred, caret in column 1, no selection.
  void GotoLineCentred(int line);
  bool InsertMode() const;

  static int64_t ReadFileDate(const std::string &fileName);
  // The reload check: a file changed on the disk (its date or its size) is
  // reloaded as ReloadOption says; a file gone from the disk (deleted, or
  // something that is no file in its place) is said once: Yes keeps the
  // text in the page, marked changed, No closes the page
  // (OnCloseWithoutQuestion).
  void CheckFileChanged();
  void ReloadFile(int64_t date);
  // The page's file is no file on the disk any more (the page then holds
  // the only copy of its text).
  bool FileGone() const;
  // The file on the disk is not the one the page read or wrote last:
  // another program wrote it (its date, its size or its bytes differ). A
  // file that is not there is no change.
  bool FileChangedOnDisk() const;
  // The page's file went and the user chose to close the page.
  std::function<void()> OnCloseWithoutQuestion;

  void SetCommentStyle(int style);
  void CommentSelection();
  void UncommentSelection();
  void ToggleLineComment();
  // Block indent (unindent) of the selected lines, or of the caret line
  // without a selection, as one undo step. Each line keeps its kind of
  // leading white space: a line that begins with a TAB gets (loses) one
  // TAB, any other line an indent of blanks (up to that many leading
  // blanks); empty lines stay empty. Indent then unindent gives the bytes
  // back. The selection keeps covering the same lines.
  void BlockIndent(bool outdent);
  void GotoMatchingDelimiter();
  void SelectToMatchingDelimiter();
  void WriteProgramSkeleton();

  TLineInfo *FindBreakpoint(int line) const;
  TLineInfo *FindCodeLine(int line) const;
  // The execution point moves to `line` (-1: none), the caret to its first
  // column; only the line it leaves and the line it comes to are drawn
  // again (a step of the debugger changes no other mark).
  void SetExecutionLine(int line);
  // The execution point goes (-1) without moving the caret: its line alone
  // is drawn again.
  void ClearExecutionLine();
  void SetMessageLine(int line) { MessageLine = line; }
  // Redraws the gutter pictures and line colours from the mark lists.
  void RefreshMarks();
  // Redraws one line's gutter picture and colour from the mark lists.
  void RefreshLineMarks(int line);
  void GetWordAtCaret(std::string &s) const;
  void GetWordAtMouse(std::string &s) const;

  // The gutter's text for a line (from 1): its number when it is the caret
  // line or a multiple of 5, else the bullet (shown as a middle dot).
  static std::string GutterText(int line, int caretLine);
  // The gutter picture of a line: 1 execution point, 3 breakpoint on a line
  // with code, 0 code line, 4 breakpoint without code, -1 none.
  int GutterPicture(int line) const;
  // The special colour of a line as 0xRRGGBB, -1 none.
  int32_t LineColor(int line) const;
  // The same for a line of which it is known whether it holds a breakpoint
  // and code.
  int GutterPicture(int line, bool breakpoint, bool code) const;
  int32_t LineColor(int line, bool breakpoint, bool code) const;

  // Ctrl+J: replaces the template key before the caret with its code.
  bool ExpandTemplate();
  // The correction for the word ending at `position` (a byte offset), if
  // auto-correct allows one there; applied by the character handler.
  bool AutoCorrectWordBefore(long position);
  // Indicator ranges currently drawn (brackets and pairs), for tests.
  std::vector<std::pair<long, long>> HighlightRanges() const { return FHighlighted; }
  void UpdateHighlights();
  // The gutter text set on a line (visible lines), as GutterText gives it;
  // for tests.
  std::string MarginTextOf(int line) const;
  void RefreshGutter();

  // --- search and replace (EditorSearch.cpp; settings in LastSearchSettings)
  // The "Search Text" or "Replace text" dialog with `initialText`; OK runs
  // the search.
  void ShowSearchDialog(bool replace, const std::string &initialText);
  // Searches (and replaces) with LastSearchSettings; the number of hits.
  int SearchReplace(bool replace, bool backwards);
  // Searches forward for the incremental text; the number of hits.
  int RepeatIncrementalSearch();
  // The main window's incremental search, which the page's keys drive while
  // its mode is on; null when there is none. OnIncrementalSearch shows the
  // text in the status bar.
  bool *IncrementalSearchActive = nullptr;
  std::string *IncrementalSearchText = nullptr;
  std::function<void(const std::string &text)> OnIncrementalSearch;

private:
  // SearchReplace with the settings `s`.
  int Search(const TLastSearchSettings &s, bool replace, bool backwards);
  bool HandleKey(QKeyEvent *event);
  // Tells OnModifiedChanged when Modified() is not what it told last.
  void TellModified();
  void RememberDiskFile(const std::string &fileName, const std::string &bytes);
  void SayFileGone();
  bool IncrementalSearchKey(QKeyEvent *event);
  void TextChanged();
  long LineStart(int line) const;  // byte position of line (from 1)
  // Draws the marks of a line that holds none.
  void DrawLineMarks(int line, int picture, int32_t color);
  std::string LineText(int line) const;  // without its line end
  void ReplaceLineText(int line, const std::string &text);
  std::string SelectedBytes() const;
  void ReplaceSelection(const std::string &bytes);
  // Replaces the selection, and selects what replaced it.
  void ReplaceSelectionSelected(const std::string &bytes);
  std::string WordAt(long position, long *start = nullptr) const;
  bool ParseErrorOn(int line) const;
  // An edit at byte `position` added (removed, when negative) `added` lines.
  void LinesMoved(long position, int added);
  // Before an edit that inserts `length` bytes `text` (removes `length`
  // bytes) at `position`: while the old lines are still there, decides which
  // side of the edit keeps the marks of the line it splits (joins).
  void LinesMoving(long position, long length, bool insert, const char *text);
  // The page's text becomes the built text (every line its own).
  void ForgetBuiltText();
  // The text of a compiled line (false when there is none).
  bool BuiltLineText(int builtLine, std::string_view &text) const;
  // Quiet edits (EditorSearch.cpp): replacements that keep every line in
  // place, made while the control tells only of the changes to come (its
  // notice after a change costs time in proportion to the change's
  // position, so thousands of them froze the window). A pair of marks in
  // the undo history encloses them, so that their Undo and Redo run quiet
  // as well; the text's change is told once, at the end.
  void BeginQuietEdits();
  void EndQuietEdits();
  // A mark of the undo history passes in an Undo or a Redo.
  void QuietEditsMark(int token);
  // The text of a line of the page (no copy; valid until the next edit).
  std::string_view LineView(int line) const;
  // After an edit of lines [first, last]: the lines written since the
  // build there (and next to them) that hold the compiled text of the
  // lines missing between their neighbours get those compiled lines back.
  void ReclaimBuiltLines(int first, int last);
  // Lines that got their compiled line back: their breakpoints.
  void BuiltLinesBack(const std::vector<std::pair<int, int>> &lines);

  THighlighter *FHighlighter = nullptr;
  TKolvaLexer *FLexer = nullptr;
  std::string FSaveError;
  QPoint FMousePos;
  std::vector<std::pair<long, long>> FHighlighted;
  int FLastCaretLine = -1;
  // Modified without an edit (a new page): Scintilla's own flag follows
  // edits only.
  bool FMarkedModified = false;
  // The Modified state OnModifiedChanged told last.
  bool FToldModified = false;
  // The file as the page read or wrote it last (with FileDate): its size
  // and a hash of its bytes; FFileKnown false until then.
  int64_t FFileSize = -1;
  size_t FFileHash = 0;
  bool FFileKnown = false;
  // The file's going was said (until it is there again).
  bool FGoneSaid = false;
  // The file starts with a UTF-8 byte order mark.
  bool FByteOrderMark = false;
  bool FUtf8Text = false;
  // Depth of the editor's own change notices being handled.
  int FInOwnChange = 0;
  // Per line of the page, the compiled line it holds (0: none); empty
  // while every line is its own.
  std::vector<int32_t> FBuiltLines;
  // A new text as a whole: the marks keep their numbers.
  bool FKeepLineNumbers = false;
  // Between the marks of quiet edits; the control's notices before that.
  bool FQuietEdits = false;
  long FLoudEventMask = 0;
  // The page's text as the last build compiled it, taken at the first edit
  // after the build (or load), with the start of each of its lines; which
  // text of a line was typed since shows against it.
  std::string FBuiltText;
  std::vector<uint32_t> FBuiltTextLines;
  bool FBuiltTextTaken = false;
  // Decided by LinesMoving for the edit at FSidesPosition (-1: none): the
  // split (joined) line keeps its marks on its first part (HeadStays), and
  // the marks of the last joined line come onto the joined line
  // (TailStays).
  long FSidesPosition = -1;
  bool FHeadStays = false, FTailStays = false;
  // The keys (compiled lines) of the breakpoints that went with their
  // lines since the build.
  std::set<std::string> FGoneBreakpoints;
};

// How text comes into a page: typed (typed, composed, pasted or dropped),
// searched for, or written by a search and replace. Either way it goes in
// as the page holds its characters (PageBytes).
enum class TTextUse { Typed, Searched, Replaced };
// Why text coming into a page may not be taken ("" when it may), naming
// the first character refused: a Latin-1 page has no byte for a character
// beyond Latin-1. A UTF-8 page (`utf8Page`) holds every character.
std::string TextRefusal(const QString &text, bool utf8Page, TTextUse use = TTextUse::Typed);
// The first character of `text` beyond Latin-1 (one or two UTF-16 units);
// empty when there is none.
QString FirstBeyondLatin1(const QString &text);
// The bytes by which a page holds a text a search looks for or writes: its
// UTF-8 bytes on a UTF-8 page, its Latin-1 bytes on another (TextRefusal
// says whether it has them); and the text of such bytes as the user reads
// and types it.
std::string PageBytes(const QString &text, bool utf8Page);
QString PageText(const std::string &bytes, bool utf8Page);
// Whether the bytes of a file are UTF-8 as a page takes them: a byte order
// mark, or bytes beyond ASCII that are all well-formed UTF-8.
bool Utf8FileText(std::string_view bytes);

// The selected text as Comment makes it (CommentSelection with a
// selection, in comment style 0 "{ }", 1 "//" or 2 "(* *)"), and as
// Uncomment makes it; UncommentedText(CommentedText(t, s), s) == t for
// every text and style.
std::string CommentedText(const std::string &selection, int style);
std::string UncommentedText(const std::string &selection, int style);

// A page of the main window's page stack.
class TEditorTabSheet : public QWidget {
  Q_OBJECT
public:
  explicit TEditorTabSheet(QWidget *parent = nullptr);
  TEditorControl *SynEdit = nullptr;
  TfrmCodeEditor *CodeEditor = nullptr;
  std::string Caption;
};
