/*
 * Drives three popups over one attached editor from an event filter and two Scintilla signals. A
 * key reaches the filter before the editor: it may open a popup, steer the open list, or be passed
 * on by hand so that the popup can be brought up to date after the edit. The completion list takes
 * its rows once from a provider into FRows and is then narrowed from that copy, while the call tip
 * asks its provider again at each update. Attach comes first, since it sets the editor and builds
 * the list and label in that editor's window. What reads the editor starts from Editor(), which
 * gives null once the editor is destroyed.
 */
#include "CompletionPopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "editor/ui/CodeEditor.h"
#include "editor/ui/KolvaLexer.h"
#include "editor/unTokenSource.h"
#include "platform/Clock.h"
#include "platform/StrUtils.h"

using SB = QsciScintillaBase;

namespace {

// A row carries two texts: the insert text under Qt::UserRole, used for matching and completing,
// and its markup under this role, used for drawing and measuring.
constexpr int MarkupRole = Qt::UserRole + 1;
// Colours of the popups (blue-green-red 14811135 is the hint yellow).
const QColor HintYellow(0xFF, 0xFF, 0xE1), Navy(0, 0, 0x80);
// Characters that end a word and complete the list's row before them.
const std::string EndCharacters = "()[]. @";

// Painting and measuring both take this font; if they differed, the columns and RowWidth would no
// longer fit the drawn text.
QFont PopupFont() {
  QFont f = QApplication::font();
  f.setPixelSize(11);
  return f;
}

// Draws a row's markup: runs in their colours and weights, "\column{}"
// moving to the second column (sized for a 22-character bold word after
// one sized for "PROCEDURE").
class TMarkupDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static int FirstColumnWidth() { return QFontMetrics(PopupFont()).horizontalAdvance(QStringLiteral("PROCEDURE")) + 8; }
  static int SecondColumnWidth() {
    QFont bold = PopupFont();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(QString(22, QChar('W')));
  }
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, selected ? Navy : QColor(Qt::white));
    int x = option.rect.left() + 2;
    int column = 0;
    const std::string markup = index.data(MarkupRole).toString().toStdString();
    for (const TPrettyRun &run : PrettyRuns(markup)) {
      // A column change moves x to the column's start, but not backwards. With a first column of
      // 80 and the row at 0, text ending at 60 continues at 82, while text ending at 95 continues
      // at 95 instead of being drawn over.
      if (run.Column != column) {
        column = run.Column;
        x = std::max(x, option.rect.left() + 2 + (column >= 1 ? FirstColumnWidth() : 0));
      }
      QFont f = PopupFont();
      f.setBold(run.Bold);
      painter->setFont(f);
      // A negative colour stands for black; other values are read as red-green-blue. Selection
      // overrides both, because the markup's dark colours would be hard to read on navy.
      QColor colour = run.Colour < 0 ? QColor(Qt::black) : QColor(QRgb(0xFF000000u | uint32_t(run.Colour)));
      if (selected) colour = HintYellow;
      painter->setPen(colour);
      const QString text = QString::fromLatin1(run.Text.data(), int(run.Text.size()));
      const QRect r(x, option.rect.top(), option.rect.right() - x, option.rect.height());
      painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
      x += QFontMetrics(f).horizontalAdvance(text);
    }
    painter->restore();
  }
  // The width a row's markup takes.
  static int RowWidth(const std::string &markup) {
    // Follows the same steps as paint, with 2 for the left margin, and must change together with
    // it, or the frame that Refilter sizes from this would cut rows off.
    int x = 2, column = 0;
    for (const TPrettyRun &run : PrettyRuns(markup)) {
      if (run.Column != column) {
        column = run.Column;
        x = std::max(x, 2 + (column >= 1 ? FirstColumnWidth() : 0));
      }
      QFont f = PopupFont();
      f.setBold(run.Bold);
      x += QFontMetrics(f).horizontalAdvance(QString::fromLatin1(run.Text.data(), int(run.Text.size())));
    }
    return x + 4;
  }
  // The same for all rows, as setUniformItemSizes expects. The height also feeds Refilter's frame
  // height and the page step in CompletionKey.
  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
    return {FirstColumnWidth() + SecondColumnWidth(), QFontMetrics(PopupFont()).height() + 2};
  }
};

// The range test comes before the cast to unsigned char: character 321 would otherwise be cut to
// 65 and pass as "A".
bool IsWordCharacter(int ch) { return ch > 0 && ch < 256 && TTokenSource::IsIdentifierCharacter((unsigned char)ch); }

}  // namespace

TCompletionPopups::TCompletionPopups(TClock &clock, QObject *parent) : QObject(parent), FClock(clock) {}

// The timer goes first, as its callback holds this object. Frame and label are children of the
// editor's window and may have gone with it; their guarded pointers are null then, and deleting
// null does nothing.
TCompletionPopups::~TCompletionPopups() {
  FClock.Cancel(FHintTimer);
  delete FFrame.data();
  delete FWordHint.data();
}

// Null without a live editor, so callers that go on to use the window check Editor() first.
QWidget *TCompletionPopups::Host() const { return Editor() ? FEditor->window() : nullptr; }

void TCompletionPopups::Attach(TEditorControl *editor) {
  // Compared through Editor(), so that a new editor placed at the address of a destroyed one still
  // counts as new and gets bound.
  if (Editor() == editor) return;
  // Closing comes before FEditor changes: CloseParamHint sends its cancel to the editor that shows
  // the tip.
  CloseCompletion();
  CloseParamHint();
  CloseWordHint();
  for (const auto &c : FConnections) disconnect(c);
  FConnections.clear();
  // A destroyed editor is not touched here, as Editor() is null for it; a live one has to lose the
  // filter, or two editors would feed the popups.
  if (Editor()) FEditor->removeEventFilter(this);
  FEditor = editor;
  FEditorGuard = editor;
  if (!editor) return;
  editor->installEventFilter(this);
  FConnections.push_back(connect(editor, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) { CharAdded(ch); }));
  // Scintilla reports caret moves and text changes here, so a shown tip also follows the mouse and
  // edits that did not come through the key filter.
  FConnections.push_back(connect(editor, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
    if (FTipShown) UpdateParamHint();
  }));
  QWidget *host = Host();
  // Frame and label are built once for a window and reused by the pages in it. An editor in
  // another window gets new ones, since a child widget is drawn in its parent's window.
  if (!FFrame || FFrame->parentWidget() != host) {
    delete FFrame.data();
    delete FWordHint.data();
    FFrame = new QFrame(host);
    FFrame->setObjectName(QStringLiteral("SynCompletionProposal1"));
    FFrame->setFrameShape(QFrame::Box);
    // The list must not take the focus: the editor's FocusOut closes the list, so a click on a row
    // would hide it before the double click could complete.
    FFrame->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(FFrame);
    layout->setContentsMargins(1, 1, 1, 1);
    FList = new QListWidget(FFrame);
    FList->setFocusPolicy(Qt::NoFocus);
    FList->setItemDelegate(new TMarkupDelegate(FList));
    FList->setUniformItemSizes(true);
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(FList);
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { Complete(); });
    FFrame->hide();
    FWordHint = new QLabel(host);
    FWordHint->setObjectName(QStringLiteral("SynCompletionProposal3"));
    FWordHint->setFont(PopupFont());
    FWordHint->setAutoFillBackground(true);
    FWordHint->setFrameShape(QFrame::Box);
    FWordHint->setMargin(2);
    QPalette p = FWordHint->palette();
    p.setColor(QPalette::Window, HintYellow);
    p.setColor(QPalette::WindowText, Qt::black);
    FWordHint->setPalette(p);
    // The label lies near the pointer; mouse events pass through it to the widget below.
    FWordHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    FWordHint->hide();
  }
}

// ---------------------------------------------------------------- helpers

long TCompletionPopups::WordStart() const {
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  // The 1 limits the search to word characters: with a blank, a "." or a line start before the
  // caret the result is the caret itself, which makes an empty prefix.
  return FEditor->SendScintilla(SB::SCI_WORDSTARTPOSITION, (unsigned long)caret, 1L);
}

// The whole line without its line end, for the parameter hint, which also needs what follows the
// caret. The range pointer leads into Scintilla's own buffer and is valid until the next change,
// so the bytes are copied at once.
std::string TCompletionPopups::CaretLineText() const {
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long line = FEditor->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)caret);
  const long start = FEditor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
  const long end = FEditor->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)line);
  const char *p =
      reinterpret_cast<const char *>(FEditor->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, end - start));
  return p ? std::string(p, size_t(end - start)) : std::string();
}

// Called after the character was inserted, so a "." just typed is the last character of the
// result.
std::string TCompletionPopups::TextToCaret() const {
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long line = FEditor->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)caret);
  const long start = FEditor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
  const char *p =
      reinterpret_cast<const char *>(FEditor->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, caret - start));
  return p ? std::string(p, size_t(caret - start)) : std::string();
}

// The left edge comes from the word's start and the top from the bottom of the caret line, so the
// list stays in place while the word grows. A word at x 40 on a line at y 100 that is 16 high
// gives (40, 116) before mapping to the window.
QPoint TCompletionPopups::CaretPoint(QWidget *host) const {
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long line = FEditor->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)caret);
  const int x = int(FEditor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, WordStart()));
  const int y = int(FEditor->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, caret)) +
                int(FEditor->SendScintilla(SB::SCI_TEXTHEIGHT, (unsigned long)line));
  return FEditor->viewport()->mapTo(host, QPoint(x, y));
}

void TCompletionPopups::PassToEditor(QEvent *event) {
  // The flag lets the event through eventFilter, which would otherwise handle the same key again
  // without end. sendEvent returns after the editor has handled it, so callers can read the
  // changed text right away.
  FPassing = true;
  QApplication::sendEvent(FEditor, event);
  FPassing = false;
}

// ---------------------------------------------------------------- completion list

bool TCompletionPopups::CompletionVisible() const { return FFrame && FFrame->isVisible(); }

std::vector<std::string> TCompletionPopups::ShownInserts() const {
  std::vector<std::string> inserts;
  if (!CompletionVisible()) return inserts;
  for (int i = 0; i < FList->count(); ++i) inserts.push_back(FList->item(i)->data(Qt::UserRole).toString().toStdString());
  return inserts;
}

void TCompletionPopups::ExecuteCompletion() {
  if (!Editor() || !FFrame) return;
  // The provider is asked here and not while the user types; without a provider the list is empty
  // and Refilter closes it.
  FRows = CompletionRowsProvider ? CompletionRowsProvider() : std::vector<TCompletionRow>();
  // Remembered for Backspace, which closes the list once the caret falls before this position.
  FStart = WordStart();
  Refilter();
}

// Rebuilds the list from FRows for the text between word start and caret, so a deleted letter
// brings rows back as well as a typed one removes them.
void TCompletionPopups::Refilter() {
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long start = WordStart();
  const char *p =
      reinterpret_cast<const char *>(FEditor->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, caret - start));
  const std::string prefix = p ? std::string(p, size_t(caret - start)) : std::string();
  // Read before clear(), which drops the current item; the same row is chosen again below if it is
  // still there.
  const QString previous = FList->currentItem() ? FList->currentItem()->data(Qt::UserRole).toString() : QString();
  FList->clear();
  for (const TCompletionRow &row : FRows) {
    if (!StartsText(prefix, row.Insert)) continue;
    auto *item = new QListWidgetItem(FList);
    item->setData(Qt::UserRole, QString::fromLatin1(row.Insert.data(), int(row.Insert.size())));
    item->setData(MarkupRole, QString::fromLatin1(row.Display.data(), int(row.Display.size())));
  }
  // No row fits the prefix: the list closes, and typing on does not reopen it by itself.
  if (FList->count() == 0) return CloseCompletion();
  FList->setCurrentRow(0);
  for (int i = 0; i < FList->count(); ++i)
    if (FList->item(i)->data(Qt::UserRole).toString() == previous) FList->setCurrentRow(i);
  QWidget *host = Host();
  const int rowHeight = FList->sizeHintForRow(0);
  int width = TMarkupDelegate::FirstColumnWidth() + TMarkupDelegate::SecondColumnWidth();
  for (int i = 0; i < FList->count(); ++i)
    width = std::max(width, TMarkupDelegate::RowWidth(FList->item(i)->data(MarkupRole).toString().toStdString()));
  // At most eight rows are shown and the rest scroll: with 16 pixels a row, 3 rows give a height
  // of 52 and 20 rows give 132. The width stops at the window's.
  const QSize size(std::min(width + 24, host->width()), rowHeight * std::min(8, FList->count()) + 4);
  QPoint at = CaretPoint(host);
  // Without room below, the list goes above the caret line; the extra row height clears the line
  // itself. In a window 600 high, y 560 with a list of 132 and rows of 16 gives 412, so the list
  // ends at 544.
  if (at.y() + size.height() > host->height()) at.setY(std::max(0, at.y() - size.height() - rowHeight));
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires.
  at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - size.width())));
  FFrame->setGeometry(QRect(at, size));
  FFrame->show();
  FFrame->raise();
}

void TCompletionPopups::CloseCompletion() {
  if (FFrame) FFrame->hide();
}

// Replaces the text from word start to caret and leaves what follows the caret: with start 12,
// caret 14 and an insert of 5 characters, positions 12 to 14 are replaced and the caret lands on
// 17.
void TCompletionPopups::Complete() {
  if (!Editor() || !CompletionVisible() || !FList->currentItem()) return;
  // Back to Latin-1, the reverse of how Refilter stored it, so one character is one byte again and
  // the size passed to Scintilla is right.
  const std::string insert = FList->currentItem()->data(Qt::UserRole).toString().toLatin1().toStdString();
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long start = WordStart();
  CloseCompletion();
  FEditor->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)start, caret);
  FEditor->SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(insert.size()), insert.data());
  FEditor->SendScintilla(SB::SCI_GOTOPOS, start + long(insert.size()));
}

// The keys of an open list; true when the key was used up.
bool TCompletionPopups::CompletionKey(QKeyEvent *event) {
  const int key = event->key();
  const int row = FList->currentRow();
  // A page is the rows in view less one, so one row stays as a landmark: a list 128 high with rows
  // of 16 moves by 7. Both max calls matter, against a zero or negative row height and against a
  // step of 0.
  const int page = std::max(1, FList->height() / std::max(1, FList->sizeHintForRow(0)) - 1);
  switch (key) {
    case Qt::Key_Up: FList->setCurrentRow(std::max(0, row - 1)); return true;
    case Qt::Key_Down: FList->setCurrentRow(std::min(FList->count() - 1, row + 1)); return true;
    case Qt::Key_PageUp: FList->setCurrentRow(std::max(0, row - page)); return true;
    case Qt::Key_PageDown: FList->setCurrentRow(std::min(FList->count() - 1, row + page)); return true;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter: Complete(); return true;
    case Qt::Key_Escape: CloseCompletion(); return true;
    case Qt::Key_Backspace:
      // The editor deletes first and the caret is judged afterwards. With FStart at 12, going from
      // 13 to 12 keeps the list open on an empty prefix, and going to 11 closes it.
      PassToEditor(event);
      if (FEditor->SendScintilla(SB::SCI_GETCURRENTPOS) < FStart)
        CloseCompletion();
      else
        Refilter();
      return true;
    default: break;
  }
  const QString text = event->text();
  if (text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    const int ch = text[0].unicode();
    if (EndCharacters.find(char(ch)) != std::string::npos) {
      Complete();
      return false;  // the editor inserts the character after the completion
    }
    if (IsWordCharacter(ch)) {
      // The character has to be in the text before Refilter reads the prefix; returning true then
      // stops a second delivery of the same key.
      PassToEditor(event);
      Refilter();
      return true;
    }
  }
  // A modifier pressed alone keeps the list, since Shift goes down before a capital or a "(" is
  // typed. Other keys that get here, such as Left or Home, close it and still reach the editor.
  if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt) CloseCompletion();
  return false;
}

// ---------------------------------------------------------------- parameter hint

bool TCompletionPopups::ParamHintVisible() const {
  // Scintilla can close a call tip on its own, so the flag alone does not prove that it is on
  // screen.
  return Editor() && FTipShown && FEditor->SendScintilla(SB::SCI_CALLTIPACTIVE);
}

void TCompletionPopups::ExecuteParamHint() {
  if (!Editor() || !ParamHintProvider) return;
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long line = FEditor->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)caret);
  // The provider counts columns from 1: a caret at the line's start gives 1, one after four
  // characters gives 5.
  const int column = int(caret - FEditor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line)) + 1;
  const TParamHint hint = ParamHintProvider(CaretLineText(), column);
  if (!hint.Show) return CloseParamHint();
  const TCallTip tip = CallTipFor(hint.Text, hint.Index);
  // While the text is the same, only the marked range moves; showing the tip again would place it
  // anew at each caret position.
  if (!FTipShown || tip.Text != FTip.Text) {
    FEditor->SendScintilla(SB::SCI_CALLTIPSETBACK, HintYellow);
    FEditor->SendScintilla(SB::SCI_CALLTIPSETFORE, QColor(Qt::black));
    FEditor->SendScintilla(SB::SCI_CALLTIPSETFOREHLT, Navy);
    FEditor->SendScintilla(SB::SCI_CALLTIPSETPOSITION, 1L);
    FEditor->SendScintilla(SB::SCI_CALLTIPSHOW, (unsigned long)caret, tip.Text.c_str());
  }
  // A range of -1 for none becomes 0 to 0, which marks nothing.
  FEditor->SendScintilla(SB::SCI_CALLTIPSETHLT, (unsigned long)std::max(0, tip.HighlightStart),
                         long(std::max(0, tip.HighlightEnd)));
  FTip = tip;
  FTipShown = true;
}

void TCompletionPopups::UpdateParamHint() {
  // Scintilla has closed the tip itself, so just the flag is dropped; asking the provider here
  // would bring the tip back against the user's wish.
  if (Editor() && !FEditor->SendScintilla(SB::SCI_CALLTIPACTIVE)) {
    FTipShown = false;
    return;
  }
  ExecuteParamHint();
}

void TCompletionPopups::CloseParamHint() {
  // A hint still waiting for its delay is dropped too, or a "(" typed just before a page change
  // would open a tip on the next page.
  FClock.Cancel(FHintTimer);
  FHintTimer = 0;
  if (Editor() && FTipShown) FEditor->SendScintilla(SB::SCI_CALLTIPCANCEL);
  FTipShown = false;
  FTip = TCallTip();
}

// ---------------------------------------------------------------- word hint

void TCompletionPopups::ShowWordHint(const std::string &text, QPoint editorPoint) {
  if (!Editor() || !FWordHint) return;
  FWordHint->setText(QString::fromLatin1(text.data(), int(text.size())));
  // The label takes its final size before the clamping below, which needs its width to keep it
  // inside the window.
  FWordHint->adjustSize();
  QPoint at = FEditor->mapTo(Host(), editorPoint - QPoint(0, 35));
  at.setX(std::clamp(at.x(), 0, std::max(0, Host()->width() - FWordHint->width())));
  at.setY(std::max(0, at.y()));
  FWordHint->move(at);
  FWordHint->show();
  FWordHint->raise();
}

void TCompletionPopups::CloseWordHint() {
  if (FWordHint) FWordHint->hide();
}

// ---------------------------------------------------------------- editor events

// Where the "." just typed stands in text of the page's own language: the
// Pascal scanner's state at the caret line's start (a comment opened on an
// earlier line), -1 for none; for another language, whether the "." is in
// a comment or a string by its highlighting.
bool TCompletionPopups::DotIsCode(int &lineStartState) const {
  lineStartState = -1;
  auto *lexer = dynamic_cast<TKolvaLexer *>(FEditor->lexer());
  // No highlighter of this kind is attached, so nothing speaks against completing.
  if (!lexer) return true;
  const long caret = FEditor->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long line = FEditor->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)caret);
  const long lineStart = FEditor->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line);
  // Scintilla styles lazily: up to what is read first.
  const long styled = FEditor->SendScintilla(SB::SCI_GETENDSTYLED);
  if (styled < caret) FEditor->SendScintilla(SB::SCI_COLOURISE, (unsigned long)styled, caret);
  if (lexer->Highlighter().Language() == TLanguage::Pascal) {
    // Scintilla keeps the state at the end of a line, so the state at this line's start belongs to
    // the line before; the first line has none and takes the lexer's initial state. The verdict
    // for Pascal is left to DotOpensCompletion, which gets this state.
    lineStartState =
        line > 0 ? int(FEditor->SendScintilla(SB::SCI_GETLINESTATE, (unsigned long)(line - 1))) : lexer->InitialState();
    return true;
  }
  if (caret <= lineStart) return true;
  // The "." is already inserted, so its style is the one just before the caret.
  const int style = int(FEditor->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)(caret - 1)));
  const THighlighter &h = lexer->Highlighter();
  if (style < 0 || style >= h.AttributeCount()) return true;
  // Goes by the attribute's name, so a highlighter's comment and string styles need those words in
  // their names to be recognised. A style outside the table counts as code.
  const std::string name = LowerCase(h.Attribute(style).Name);
  return name.find("comment") == std::string::npos && name.find("string") == std::string::npos;
}

void TCompletionPopups::CharAdded(int ch) {
  if (ch == '.') {
    // Nothing to complete after "end." or "3.", nor in a comment or a
    // string: Return there ends the line, a blank stays a blank.
    int state = -1;
    if (DotIsCode(state) && DotOpensCompletion(TextToCaret(), state)) ExecuteCompletion();
  } else if (ch == '(' || ch == '[') {
    // A second bracket within the delay restarts the wait, so "((" brings one hint after the last
    // of them.
    FClock.Cancel(FHintTimer);
    FHintTimer = FClock.After(Milliseconds(ParamHintDelayMs), [this] {
      // Cleared first: ExecuteParamHint may call CloseParamHint, which would otherwise cancel a
      // timer that has already run out.
      FHintTimer = 0;
      ExecuteParamHint();
    });
  }
}

bool TCompletionPopups::eventFilter(QObject *watched, QEvent *event) {
  if (watched != FEditorGuard.data() || FPassing) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto *key = static_cast<QKeyEvent *>(event);
      CloseWordHint();
      // Other modifier bits, such as the keypad's, are masked off so that they do not spoil the
      // exact comparisons below.
      const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      if (key->key() == Qt::Key_Space && mods == Qt::ControlModifier) {
        ExecuteCompletion();
        return true;
      }
      if (key->key() == Qt::Key_Space && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        ExecuteParamHint();
        return true;
      }
      // The open list comes before the tip: with both shown, the first Esc closes the list and the
      // next one the tip.
      if (CompletionVisible()) return CompletionKey(key);
      if (!FTipShown) return false;
      if (key->key() == Qt::Key_Escape) {
        CloseParamHint();
        return true;
      }
      // The hint follows the key's edit or caret move at once.
      PassToEditor(key);
      // Tested again, because handling the key can close the tip through the editor's own signals.
      // The key was delivered by hand, so the filter reports it as used.
      if (FTipShown) UpdateParamHint();
      return true;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
      // Also while the editor is being destroyed: nothing of it is read.
      CloseCompletion();
      CloseWordHint();
      break;
    case QEvent::Leave: CloseWordHint(); break;
    // A click moves the caret away from the word the rows were chosen for, so the list closes; the
    // event still goes to the editor.
    case QEvent::MouseButtonPress: CloseCompletion(); break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}
