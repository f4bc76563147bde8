#include "CodeEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QPainter>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>

#include "CodeExplorer.h"
#include "KolvaLexer.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

using SB = QsciScintillaBase;

namespace {
// Gutter pictures (marker numbers = picture numbers of the debugger front).
enum : int { mkCodeLine = 0, mkExecution = 1, mkBreakCode = 3, mkBreakNoCode = 4 };
// Line colours: one background marker per colour.
enum : int { mkBackExecution = 10, mkBackMessage = 11, mkBackBreakCode = 12, mkBackBreakNoCode = 13 };
// Indicators: matched brackets and pairs (box and white text), white text
// of the coloured lines.
enum : int { inHighlightBox = 8, inHighlightText = 9, inLineText = 10 };
constexpr int SymbolMargin = 0, TextMargin = 1;

const std::string ByteOrderMark = "\xEF\xBB\xBF";

constexpr int32_t ColorBlue = 0x0000FF, ColorMaroon = 0x800000, ColorRed = 0xFF0000;

QColor Rgb(int32_t rgb) { return QColor(QRgb(uint32_t(rgb) | 0xFF000000u)); }

// The debugger front's 14 x 14 gutter pictures.
QImage GutterImage(int picture) {
  QImage img(14, 14, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  switch (picture) {
    case mkCodeLine:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x1E, 0x5A, 0xC8));
      p.drawEllipse(QRectF(4.5, 4.5, 5, 5));
      break;
    case mkExecution: {
      p.setPen(QPen(QColor(0x10, 0x60, 0x10), 1));
      p.setBrush(QColor(0x30, 0xC0, 0x30));
      const QPointF arrow[] = {{1.5, 4.5}, {7, 4.5}, {7, 1.5}, {12.5, 7}, {7, 12.5}, {7, 9.5}, {1.5, 9.5}};
      p.drawPolygon(arrow, 7);
      break;
    }
    case mkBreakCode:
    case mkBreakNoCode:
      p.setPen(QPen(QColor(0x80, 0, 0), 1));
      p.setBrush(picture == mkBreakCode ? QColor(0xE0, 0x20, 0x20) : QColor(0xA0, 0x90, 0x90));
      p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
      p.setPen(QPen(Qt::white, 1.6));
      if (picture == mkBreakCode) {
        p.drawLine(QPointF(4, 7.2), QPointF(6.2, 9.6));
        p.drawLine(QPointF(6.2, 9.6), QPointF(10, 4.6));
      } else {
        p.drawLine(QPointF(4.6, 4.6), QPointF(9.4, 9.4));
        p.drawLine(QPointF(9.4, 4.6), QPointF(4.6, 9.4));
      }
      break;
    default: break;
  }
  return img;
}

bool StartsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The length of text without the one line end (CR LF, LF or CR) it ends with.
size_t LengthWithoutLastBreak(const std::string &text) {
  size_t n = text.size();
  if (n > 0 && text[n - 1] == '\n') --n;
  if (n > 0 && text[n - 1] == '\r' && (n == text.size() || n + 1 == text.size())) --n;
  return n;
}

// Calls Start(at) for the start of every line of text: 0 and each position
// after a line end, but for the end of the text.
template <typename F>
void EachLineStart(const std::string &text, F Start) {
  if (!text.empty()) Start(size_t(0));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (i + 1 < text.size()) Start(i + 1);
  }
}

// "//" in front of every line of text.
std::string SlashEachLine(const std::string &text) {
  std::string out;
  size_t from = 0;
  EachLineStart(text, [&](size_t at) {
    out.append(text, from, at - from).append("//");
    from = at;
  });
  return out.append(text, from, std::string::npos);
}

// The first "//" of every line of text that begins with it taken away.
std::string UnslashEachLine(const std::string &text) {
  std::string out;
  size_t from = 0;
  EachLineStart(text, [&](size_t at) {
    if (text.compare(at, 2, "//") != 0) return;
    out.append(text, from, at - from);
    from = at + 2;
  });
  return out.append(text, from, std::string::npos);
}

struct TCommentWrap {
  const char *Open, *Close;
};
constexpr TCommentWrap CommentWraps[] = {{"{", "}"}, {"(*", "*)"}};

// The wraps to try for a style: its own first, then the other one; none
// for the "//" style.
std::vector<TCommentWrap> WrapsOf(int style) {
  if (style == 1) return {};
  return style == 2 ? std::vector<TCommentWrap>{CommentWraps[1], CommentWraps[0]}
                    : std::vector<TCommentWrap>{CommentWraps[0], CommentWraps[1]};
}

// Whether text is UTF-8 (every byte from 0x80 on is part of a well-formed
// sequence) and holds a byte from 0x80 on.
bool Utf8BeyondAscii(std::string_view text) {
  bool beyond = false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = (unsigned char)text[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    beyond = true;
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if (((unsigned char)text[i + k] & 0xC0) != 0x80) return false;
    const unsigned char d = (unsigned char)text[i + 1];
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
      return false;
    i += n;
  }
  return beyond;
}

}  // namespace

QString FirstBeyondLatin1(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() <= 0xFF) continue;
    return text.mid(i, c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1);
  }
  return {};
}

std::string TextRefusal(const QString &text, bool utf8Page, TTextUse use) {
  // Every character has its UTF-8 bytes.
  if (utf8Page) return "";
  const QString beyond = FirstBeyondLatin1(text);
  if (beyond.isEmpty()) return "";
  return "\"" + beyond.toStdString() + (use == TTextUse::Searched ? "\" is not searched for: " : "\" is not inserted: ") +
         "the page holds Latin-1 characters only.";
}

std::string PageBytes(const QString &text, bool utf8Page) {
  return (utf8Page ? text.toUtf8() : text.toLatin1()).toStdString();
}

QString PageText(const std::string &bytes, bool utf8Page) {
  return utf8Page ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                  : QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

bool Utf8FileText(std::string_view bytes) {
  const std::string_view text = WithoutByteOrderMark(bytes);
  return text.size() != bytes.size() || Utf8BeyondAscii(text);
}

std::string CommentedText(const std::string &selection, int style) {
  const size_t length = LengthWithoutLastBreak(selection);
  const std::string text = selection.substr(0, length), lineEnd = selection.substr(length);
  if (!text.empty() && text[0] != '$')
    for (const TCommentWrap &w : WrapsOf(style))
      if (text.find(w.Close) == std::string::npos) return w.Open + text + w.Close + lineEnd;
  return SlashEachLine(selection);
}

std::string UncommentedText(const std::string &selection, int style) {
  const size_t length = LengthWithoutLastBreak(selection);
  const std::string text = selection.substr(0, length), lineEnd = selection.substr(length);
  // A wrap that Comment made: its markers at both ends, no closing one
  // between them.
  for (const TCommentWrap &w : CommentWraps) {
    const std::string open = w.Open, close = w.Close;
    if (text.size() < open.size() + close.size() || !StartsWith(text, w.Open) || !EndsWith(text, close)) continue;
    const std::string inner = text.substr(open.size(), text.size() - open.size() - close.size());
    if (inner.find(close) == std::string::npos) return inner + lineEnd;
  }
  const std::string unslashed = UnslashEachLine(selection);
  if (unslashed != selection || style == 1) return unslashed;
  // A comment of the page's style inside the selection: the first marker
  // pair goes, the text around it stays.
  const std::string open = CommentWraps[style == 2 ? 1 : 0].Open, close = CommentWraps[style == 2 ? 1 : 0].Close;
  const size_t at = selection.find(open);
  const size_t end = at == std::string::npos ? at : selection.find(close, at + open.size());
  if (end == std::string::npos) return selection;
  return selection.substr(0, at) + selection.substr(at + open.size(), end - at - open.size()) +
         selection.substr(end + close.size());
}

// --- the control

TEditorControl::TEditorControl(QWidget *parent) : QsciScintilla(parent) {}

bool TEditorControl::event(QEvent *event) {
  // The control claims the keys of its commands from the window's
  // shortcuts; an action's key goes to the action.
  if (event->type() == QEvent::ShortcutOverride && ActionKey) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() && ActionKey(key->keyCombination())) {
      event->ignore();
      return true;
    }
  }
  return QsciScintilla::event(event);
}

void TEditorControl::ReleaseCommands(const std::function<bool(QKeyCombination key, int command)> &release) {
  for (QsciCommand *c : standardCommands()->commands()) {
    const int command = int(c->command());
    if (c->key() && release(QKeyCombination::fromCombined(c->key()), command)) c->setKey(0);
    if (c->alternateKey() && release(QKeyCombination::fromCombined(c->alternateKey()), command))
      c->setAlternateKey(0);
  }
}

bool TEditorControl::Admits(const QString &text) const {
  if (!Refuses || text.isEmpty() || isReadOnly()) return true;
  const std::string reason = Refuses(text);
  if (reason.empty()) return true;
  if (Refused) Refused(reason);
  return false;
}

void TEditorControl::keyPressEvent(QKeyEvent *event) { TakeKey(event); }

void TEditorControl::TakeKey(QKeyEvent *event) {
  if (KeyDown && KeyDown(event)) {
    event->accept();
    return;
  }
  // A character the page cannot hold is not typed (the control would type
  // "?" for it, or nothing).
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !Admits(event->text())) {
    event->accept();
    return;
  }
  // A character of two UTF-16 units (an emoji) goes in as a composed
  // character does: the control's key handling types nothing for it.
  const QString text = event->text();
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && text.size() == 2 &&
      text[0].isHighSurrogate() && text[1].isLowSurrogate() && !isReadOnly()) {
    QInputMethodEvent composed;
    composed.setCommitString(text);
    QsciScintilla::inputMethodEvent(&composed);
    event->accept();
    return;
  }
  // An Alt or Meta chord is a command, never text: the control would type
  // the letter of a chord that no shortcut or menu took (Alt+K, or Alt+P
  // while the menu bar's window is not the active one). The control's own
  // commands on such chords still run.
  if (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) {
    QKeyEvent command(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), QString(), event->isAutoRepeat(),
                      quint16(event->count()), event->device());
    QsciScintilla::keyPressEvent(&command);
    event->setAccepted(command.isAccepted());
    return;
  }
  QsciScintilla::keyPressEvent(event);
}

void TEditorControl::inputMethodEvent(QInputMethodEvent *event) {
  if (!Admits(event->commitString())) {
    // The composition ends without its text.
    QInputMethodEvent none;
    QsciScintilla::inputMethodEvent(&none);
    event->accept();
    return;
  }
  QsciScintilla::inputMethodEvent(event);
}

// A paste or a drop of text the page cannot hold inserts nothing (the
// control would write "?" for each such character).
bool TEditorControl::canInsertFromMimeData(const QMimeData *source) const {
  return QsciScintilla::canInsertFromMimeData(source) && Admits(source->text());
}

void TEditorControl::mouseMoveEvent(QMouseEvent *event) {
  if (MouseMoved) MouseMoved(event);
  QsciScintilla::mouseMoveEvent(event);
}

void TEditorControl::mousePressEvent(QMouseEvent *event) {
  // Alt with the mouse selects a rectangle, as Alt+Shift with the arrows
  // does. The control takes no Alt from a mouse press here (on this system
  // a press with Ctrl starts its rectangle), so the press goes to it with
  // Ctrl in Alt's place.
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (event->button() == Qt::LeftButton && (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
    QMouseEvent rectangle(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), (mods & ~Qt::AltModifier) | Qt::ControlModifier,
                          event->source(), event->pointingDevice());
    rectangle.setTimestamp(event->timestamp());
    QsciScintilla::mousePressEvent(&rectangle);
    event->setAccepted(rectangle.isAccepted());
  } else {
    QsciScintilla::mousePressEvent(event);
  }
  if (Clicked) Clicked();
}

TEditorTabSheet::TEditorTabSheet(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

// --- the page

TfrmCodeEditor::TfrmCodeEditor(QWidget *parent)
    : QWidget(parent), CodeLines(std::make_unique<TEditorLines>()), Breakpoints(std::make_unique<TEditorLines>()) {
  setObjectName(QStringLiteral("frmCodeEditor"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  SynEdit1 = new TEditorControl(this);
  SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
  layout->addWidget(SynEdit1);
  TEditorControl &e = *SynEdit1;

  // Bytes in code page 0, shown as Latin-1, until a UTF-8 text comes in
  // (SetBytes).
  e.setUtf8(false);
  e.SendScintilla(SB::SCI_SETEOLMODE, long(SB::SC_EOL_CRLF));
  e.setFont(THighlighter::EditorFont());
  e.setCaretLineVisible(false);
  e.setBraceMatching(QsciScintilla::NoBraceMatch);
  e.setAutoIndent(false);
  e.setTabWidth(8);
  e.setIndentationsUseTabs(false);
  // Typing into a rectangular selection replaces it on every line (as
  // Delete and Backspace act on every line of it).
  e.SendScintilla(SB::SCI_SETADDITIONALSELECTIONTYPING, 1L);
  // The horizontal scroll bar follows the longest line shown.
  e.SendScintilla(SB::SCI_SETSCROLLWIDTH, 1L);
  e.SendScintilla(SB::SCI_SETSCROLLWIDTHTRACKING, 1L);
  e.SendScintilla(SB::SCI_SETWORDCHARS, 0UL,
                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"
                  "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5\xD6"
                  "\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
                  "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF");

  // Gutter: the pictures, then the line texts (numbers and bullets).
  e.setMarginType(SymbolMargin, QsciScintilla::SymbolMargin);
  e.setMarginWidth(SymbolMargin, 16);
  e.setMarginMarkerMask(SymbolMargin, (1 << mkCodeLine) | (1 << mkExecution) | (1 << mkBreakCode) | (1 << mkBreakNoCode));
  e.setMarginSensitivity(SymbolMargin, true);
  e.setMarginType(TextMargin, QsciScintilla::TextMarginRightJustified);
  e.setMarginWidth(TextMargin, QStringLiteral("000000"));
  e.setMarginMarkerMask(TextMargin, 0);
  e.setMarginSensitivity(TextMargin, true);
  for (int pic : {mkCodeLine, mkExecution, mkBreakCode, mkBreakNoCode}) e.markerDefine(GutterImage(pic), pic);
  const std::pair<int, int32_t> backs[] = {{mkBackExecution, ColorBlue},
                                           {mkBackMessage, ColorMaroon},
                                           {mkBackBreakCode, ColorRed},
                                           {mkBackBreakNoCode, ColorMaroon}};
  for (auto [marker, color] : backs) {
    e.markerDefine(QsciScintilla::Background, marker);
    e.setMarkerBackgroundColor(Rgb(color), marker);
  }
  e.SendScintilla(SB::SCI_INDICSETSTYLE, inHighlightBox, long(SB::INDIC_STRAIGHTBOX));
  e.SendScintilla(SB::SCI_INDICSETALPHA, inHighlightBox, 255L);
  e.SendScintilla(SB::SCI_INDICSETOUTLINEALPHA, inHighlightBox, 255L);
  e.SendScintilla(SB::SCI_INDICSETUNDER, inHighlightBox, 1L);
  e.SendScintilla(SB::SCI_INDICSETSTYLE, inHighlightText, long(SB::INDIC_TEXTFORE));
  e.SendScintilla(SB::SCI_INDICSETFORE, inHighlightText, QColor(Qt::white));
  e.SendScintilla(SB::SCI_INDICSETSTYLE, inLineText, long(SB::INDIC_TEXTFORE));
  e.SendScintilla(SB::SCI_INDICSETFORE, inLineText, QColor(Qt::white));

  // The code model: parsed 700 ms after the last edit.
  Model = new TBackgroundParse(this);
  Model->SourceText = [this] { return Text(); };
  Model->FileName = [this] { return FullPath; };
  Model->OnParsed = [this] { FillExplorerTree(); };
  Model->OnLabelsScanned = [this] { FillLabelTree(); };
  connect(&e, &QsciScintilla::textChanged, Model, &TBackgroundParse::TextChanged);
  TreeView1 = NewExplorerTree(this);
  TreeView1->hide();
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { LocateSelectedElement(); });
  connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    QMenu menu(TreeView1);
    menu.setObjectName(QStringLiteral("PopupMenu1"));
    menu.addAction(QStringLiteral("Copy to clipboard"), this, [this] { Copytoclipboard1Click(); });
    menu.exec(TreeView1->viewport()->mapToGlobal(pos));
  });

  e.KeyDown = [this](QKeyEvent *ev) { return HandleKey(ev); };
  e.Refuses = [this](const QString &text) { return TextRefusal(text, FUtf8Text); };
  e.Refused = [this](const std::string &reason) {
    if (OnTextRefused) OnTextRefused(reason);
  };
  e.MouseMoved = [this](QMouseEvent *ev) {
    FMousePos = ev->position().toPoint();
    if (!OnWordHint) return;
    std::string word;
    GetWordAtMouse(word);
    OnWordHint(word, FMousePos.x(), FMousePos.y());
  };
  e.Clicked = [this] {
    // A click ends an incremental search.
    if (IncrementalSearchActive) *IncrementalSearchActive = false;
    std::string word;
    GetWordAtCaret(word);
    HelpKeyword = word.empty() ? "keyboard shortcuts" : word;
  };
  connect(&e, &QsciScintilla::marginClicked, this, [this](int, int line, Qt::KeyboardModifiers) {
    // A click in the gutter acts on the clicked line: the caret goes there.
    SetCaret(line + 1, 1);
    SynEdit1->viewport()->update();
    if (OnGutterClick) OnGutterClick();
  });
  // The Modified mark follows the text: it is looked at after every change
  // of the text, however it came (the control tells of a save point left
  // only by an edit that leaves it itself, never by one that follows a
  // mark put into the undo history, as Replace All's quiet edits do).
  connect(&e, &QsciScintilla::modificationChanged, this, [this](bool) { TellModified(); });
  connect(&e, &QsciScintilla::textChanged, this, [this] { TellModified(); });
  connect(&e, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int position, int type, const char *text, int length, int linesAdded, int, int, int, int, int) {
            if (FKeepLineNumbers) return;
            if (type & (SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE)) {
              LinesMoving(position, length, (type & SB::SC_MOD_BEFOREINSERT) != 0, text);
            } else if (type & (SB::SC_MOD_INSERTTEXT | SB::SC_MOD_DELETETEXT)) {
              if (linesAdded != 0) LinesMoved(position, linesAdded);
              auto lineOf = [this](long at) {
                return int(SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)at)) + 1;
              };
              const int first = lineOf(position);
              ReclaimBuiltLines(first, (type & SB::SC_MOD_INSERTTEXT) ? lineOf(position + length) : first);
            }
          });
  connect(&e, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int, int type, const char *, int, int, int, int, int, int token, int) {
            if (type & SB::SC_MOD_CONTAINER) QuietEditsMark(token);
          });
  connect(&e, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
    RefreshGutter();
    UpdateHighlights();
  });
  // The character typed: its byte on a Latin-1 page, its code on a UTF-8
  // page (where every character beyond Latin-1 continues a word).
  connect(&e, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) {
    const unsigned code = FUtf8Text ? unsigned(ch) : unsigned((unsigned char)ch);
    if (code != 0 && code <= 0xFF && !TTokenSource::IsIdentifierCharacter((unsigned char)code)) {
      const long caret = SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS);
      AutoCorrectWordBefore(SynEdit1->SendScintilla(SB::SCI_POSITIONBEFORE, (unsigned long)caret));
    }
  });
}

TfrmCodeEditor::~TfrmCodeEditor() {
  // The tree may live in the explorer window meanwhile.
  delete TreeView1.data();
}

// --- code model

void TfrmCodeEditor::FillExplorerTree() {
  if (!TreeView1) return;
  const bool first = TreeView1->topLevelItemCount() == 0;
  ::FillExplorerTree(*TreeView1, GetParser());
  DeclaredNames.SetModel(SharedParser());
  DeclaredNames.Enabled = AutoCorrectCase;
  if (first && ExpandNewTree) TreeView1->expandAll();
  UpdateHighlights();
  if (OnModelChanged) OnModelChanged();
}

void TfrmCodeEditor::FillLabelTree() {
  if (!TreeView1) return;
  ::FillLabelTree(*TreeView1, GetParser());
  if (OnModelChanged) OnModelChanged();
}

void TfrmCodeEditor::LocateSelectedElement() {
  if (!TreeView1) return;
  QTreeWidgetItem *item = TreeView1->currentItem();
  const TElement *e = item && item->isSelected() ? NodeElement(item) : nullptr;
  if (!e) return;
  item->setExpanded(!item->isExpanded());
  GotoLineCentred(e->Line);
  SetCaret(e->Line, e->Column);
  SynEdit1->setFocus();
}

void TfrmCodeEditor::Copytoclipboard1Click() {
  if (!TreeView1) return;
  const std::string text = TreeText(*TreeView1);
  QApplication::clipboard()->setText(QString::fromLatin1(text.data(), int(text.size())));
}

void TfrmCodeEditor::SetHighlighter(THighlighter *highlighter) {
  if (FHighlighter == highlighter) return;
  FHighlighter = highlighter;
  TKolvaLexer *old = FLexer;
  FLexer = highlighter ? new TKolvaLexer(*highlighter, this) : nullptr;
  SynEdit1->setLexer(FLexer);
  delete old;
  if (FLexer) {
    FLexer->ApplyHighlighter();
    // The gutter follows the editor's paper.
    const int comment = highlighter->DefaultAttribute(0);
    const int32_t fg = comment >= 0 ? highlighter->Attribute(comment).Foreground : -1;
    SynEdit1->SendScintilla(SB::SCI_INDICSETFORE, inHighlightBox, fg >= 0 ? Rgb(fg) : QColor(0, 0, 0x80));
  }
  // The gutter's font: 11 pixels.
  QFont gutter = THighlighter::EditorFont();
  gutter.setPointSizeF(8.25);
  SynEdit1->setMarginsFont(gutter);
  SynEdit1->setMarginWidth(TextMargin, QStringLiteral("000000"));
  RefreshGutter();
}

// --- files

namespace {
// The modification time (ns since the epoch) and size of a regular file;
// false for anything else (nothing there, a folder, a FIFO).
bool DiskStamp(const std::string &fileName, int64_t &date, int64_t &size) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  date = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  size = int64_t(st.st_size);
  return true;
}
}  // namespace

int64_t TfrmCodeEditor::ReadFileDate(const std::string &fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return 0;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string TfrmCodeEditor::Text() const {
  const long length = SynEdit1->SendScintilla(SB::SCI_GETLENGTH);
  const char *p = static_cast<const char *>(SynEdit1->SendScintillaPtrResult(SB::SCI_GETCHARACTERPOINTER));
  return p ? std::string(p, size_t(length)) : std::string();
}

std::string TfrmCodeEditor::Bytes() const {
  return FByteOrderMark ? ByteOrderMark + Text() : Text();
}

void TfrmCodeEditor::SetBytes(const std::string &given) {
  const std::string_view text = WithoutByteOrderMark(given);
  FByteOrderMark = text.size() != given.size();
  FUtf8Text = Utf8FileText(given);
  const std::string bytes(text);
  const bool ro = ReadOnly();
  SynEdit1->SendScintilla(SB::SCI_SETREADONLY, 0L);
  FKeepLineNumbers = true;
  SynEdit1->SendScintilla(SB::SCI_BEGINUNDOACTION);
  SynEdit1->SendScintilla(SB::SCI_CLEARALL);
  // The control's mode changes no byte: the text goes in as it is.
  SynEdit1->setUtf8(FUtf8Text);
  SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(bytes.size()), bytes.data());
  SynEdit1->SendScintilla(SB::SCI_ENDUNDOACTION);
  FKeepLineNumbers = false;
  ForgetBuiltText();
  // A message's line marks a place in the old text.
  const bool hadMessageLine = MessageLine > 0;
  MessageLine = -1;
  // The control dropped its markers with the old text; the marks keep
  // their numbers.
  if (!Breakpoints->Empty() || !CodeLines->Empty() || ExecutionLine > 0 || hadMessageLine) RefreshMarks();
  // New lines take the file's first line end; CR LF without one.
  long mode = SB::SC_EOL_CRLF;
  const size_t brk = bytes.find_first_of("\r\n");
  if (brk != std::string::npos)
    mode = bytes[brk] == '\n' ? SB::SC_EOL_LF : (brk + 1 < bytes.size() && bytes[brk + 1] == '\n') ? SB::SC_EOL_CRLF
                                                                                                   : SB::SC_EOL_CR;
  SynEdit1->SendScintilla(SB::SCI_SETEOLMODE, mode);
  if (ro) SynEdit1->SendScintilla(SB::SCI_SETREADONLY, 1L);
}

std::string TfrmCodeEditor::LineEnd() const {
  switch (SynEdit1->SendScintilla(SB::SCI_GETEOLMODE)) {
    case SB::SC_EOL_LF: return "\n";
    case SB::SC_EOL_CR: return "\r";
    default: return "\r\n";
  }
}

bool TfrmCodeEditor::LoadFromFile(const std::string &fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return false;
  std::string bytes;
  if (!ReadWholeFile(fileName, bytes)) return true;
  SetBytes(bytes);
  SynEdit1->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
  SetModified(false);
  SynEdit1->SendScintilla(SB::SCI_GOTOPOS, 0L);
  RememberDiskFile(fileName, bytes);
  return false;
}

bool TfrmCodeEditor::SaveToFile(const std::string &fileName) {
  const std::string target = fileName.empty() ? FullPath : fileName;
  FSaveError.clear();
  if (target.empty()) return true;
  const std::string bytes = Bytes();
  if (!WriteFileSafely(target, bytes, &FSaveError)) return true;
  if (!ReadOnly()) RememberDiskFile(target, bytes);
  FGoneSaid = false;
  SetFileName(target);
  SetModified(false);
  if (OnModifiedChanged) OnModifiedChanged(false);
  return false;
}

void TfrmCodeEditor::SetFileName(const std::string &fileName) {
  const std::string old = ShortName;
  FullPath = fileName;
  ShortName = ExtractFileName(fileName);
  LowerName = LowerCase(ShortName);
  if (old != ShortName && OnRenamed) OnRenamed(old);
}

void TfrmCodeEditor::SetReadOnly(bool readOnly) { SynEdit1->setReadOnly(readOnly); }
bool TfrmCodeEditor::ReadOnly() const { return SynEdit1->isReadOnly(); }
// The control's own answer: whether its text is the one of its save point.
// (QScintilla's flag follows the control's save-point notices only.)
bool TfrmCodeEditor::Modified() const {
  return FMarkedModified || SynEdit1->SendScintilla(SB::SCI_GETMODIFY) != 0;
}

void TfrmCodeEditor::SetModified(bool modified) {
  FMarkedModified = modified;
  if (!modified) SynEdit1->setModified(false);
  TellModified();
}

void TfrmCodeEditor::TellModified() {
  const bool modified = Modified();
  if (modified == FToldModified) return;
  FToldModified = modified;
  // Raised while the editor may still be changing its text: what the
  // handler runs must not change the text under it (see CheckFileChanged).
  ++FInOwnChange;
  if (OnModifiedChanged) OnModifiedChanged(modified);
  --FInOwnChange;
}
int TfrmCodeEditor::LineCount() const { return int(SynEdit1->SendScintilla(SB::SCI_GETLINECOUNT)); }
bool TfrmCodeEditor::InsertMode() const { return !SynEdit1->SendScintilla(SB::SCI_GETOVERTYPE); }

int TfrmCodeEditor::CaretLine() const {
  const long pos = SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS);
  return int(SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)pos)) + 1;
}

int TfrmCodeEditor::CaretColumn() const {
  const long pos = SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long line = SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)pos);
  return int(pos - SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)line)) + 1;
}

long TfrmCodeEditor::LineStart(int line) const {
  return SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)(line - 1));
}

std::string TfrmCodeEditor::LineText(int line) const {
  if (line < 1 || line > LineCount()) return "";
  const long start = LineStart(line);
  const long end = SynEdit1->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1));
  const char *p = reinterpret_cast<const char *>(
      SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, long(end - start)));
  return p ? std::string(p, size_t(end - start)) : std::string();
}

void TfrmCodeEditor::SetCaret(int line, int column) {
  line = std::clamp(line, 1, LineCount());
  const long start = LineStart(line);
  const long end = SynEdit1->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1));
  long pos = std::min(end, start + std::max(0, column - 1));
  // The start of the character that holds the position.
  if (FUtf8Text && pos < end) pos = SynEdit1->SendScintilla(SB::SCI_POSITIONBEFORE, (unsigned long)(pos + 1));
  SynEdit1->SendScintilla(SB::SCI_GOTOPOS, pos);
}

void TfrmCodeEditor::GotoLineCentred(int line) {
  if (line < 1) return;
  line = std::min(line, LineCount());
  SetCaret(line, 1);
  const int visible = int(SynEdit1->SendScintilla(SB::SCI_LINESONSCREEN));
  SynEdit1->setFirstVisibleLine(std::max(0, line - 1 - visible / 2));
}

void TfrmCodeEditor::ReplaceLineText(int line, const std::string &text) {
  const long start = LineStart(line);
  const long end = SynEdit1->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1));
  SynEdit1->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)start, end);
  SynEdit1->SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(text.size()), text.data());
}

std::string TfrmCodeEditor::SelectedBytes() const {
  const long a = SynEdit1->SendScintilla(SB::SCI_GETSELECTIONSTART);
  const long b = SynEdit1->SendScintilla(SB::SCI_GETSELECTIONEND);
  if (b <= a) return "";
  const char *p =
      reinterpret_cast<const char *>(SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)a, long(b - a)));
  return p ? std::string(p, size_t(b - a)) : std::string();
}

void TfrmCodeEditor::ReplaceSelection(const std::string &bytes) {
  const long a = SynEdit1->SendScintilla(SB::SCI_GETSELECTIONSTART);
  SynEdit1->SendScintilla(SB::SCI_TARGETFROMSELECTION);
  SynEdit1->SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.data());
  SynEdit1->SendScintilla(SB::SCI_GOTOPOS, long(a + long(bytes.size())));
}

void TfrmCodeEditor::ReplaceSelectionSelected(const std::string &bytes) {
  const long a = SynEdit1->SendScintilla(SB::SCI_GETSELECTIONSTART);
  SynEdit1->SendScintilla(SB::SCI_TARGETFROMSELECTION);
  SynEdit1->SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.data());
  SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)a, long(a + long(bytes.size())));
}

// --- reload

void TfrmCodeEditor::RememberDiskFile(const std::string &fileName, const std::string &bytes) {
  FileDate = ReadFileDate(fileName);
  FFileSize = int64_t(bytes.size());
  FFileHash = std::hash<std::string_view>{}(bytes);
  FFileKnown = true;
}

bool TfrmCodeEditor::FileGone() const {
  if (FullPath.empty()) return false;
  int64_t date = 0, size = 0;
  return !DiskStamp(FullPath, date, size);
}

bool TfrmCodeEditor::FileChangedOnDisk() const {
  if (FullPath.empty()) return false;
  int64_t date = 0, size = 0;
  // Nothing there: nothing another program wrote is lost.
  if (!DiskStamp(FullPath, date, size)) return false;
  if (!FFileKnown) return true;
  if (date != FileDate || size != FFileSize) return true;
  // The same date and size: a write within one tick of the file system's
  // clock keeps the date, so the bytes tell.
  std::string bytes;
  if (!ReadWholeFile(FullPath, bytes)) return true;
  return std::hash<std::string_view>{}(bytes) != FFileHash;
}

// A file gone from the disk is said once, as a changed file is: its text
// stays in the page, which then holds the only copy (marked changed, so
// that it is saved or asked about), or the page closes.
void TfrmCodeEditor::SayFileGone() {
  if (FGoneSaid || !Presenter) return;
  FGoneSaid = true;
  const std::string text = "\"" + ShortName +
                           "\" is not on the disk any more: it was deleted, renamed or replaced by something "
                           "that is no file.\r\n\r\nDo you want to keep its text in the editor? No closes the "
                           "page, and its text is lost.";
  // Only No lets the text go.
  if (Presenter->AskAboutText(text, TMsgKind::Confirmation, mbYes | mbNo, TModalResult::Yes, ApplicationTitle) !=
      TModalResult::No) {
    SetModified(true);
  } else if (OnCloseWithoutQuestion) {
    OnCloseWithoutQuestion();
  }
}

void TfrmCodeEditor::CheckFileChanged() {
  // A reload replaces the whole text; from inside the editor's own change
  // notice that frees the buffer the editor is still inserting into. The
  // check runs again at the next status update, once the change returned.
  if (FullPath.empty() || FInOwnChange > 0) return;
  int64_t date = 0, size = 0;
  if (!DiskStamp(FullPath, date, size)) {
    // A page whose file never was there (a new unit's page) has nothing
    // that went.
    if (FFileKnown) SayFileGone();
    return;
  }
  FGoneSaid = false;
  if (date == FileDate && (!FFileKnown || size == FFileSize)) return;
  // A page with unsaved edits is never replaced without asking, whatever
  // the Preferences say: the question says what a reload discards.
  const bool modified = Modified();
  if (ReloadOption == 0 || (ReloadOption == 1 && modified)) {
    if (!Presenter) return;
    const std::string text = "\"" + ShortName + "\" date/time has changed.\r\n\r\n" +
                             (modified ? std::string("The page has changes that are not saved: a reload replaces "
                                                     "them with the file's text.\r\n\r\n")
                                       : std::string()) +
                             "Do you want to reload the file?";
    if (Presenter->AskAboutText(text, TMsgKind::Confirmation, mbYes | mbNo, TModalResult::No, ApplicationTitle) ==
        TModalResult::Yes) {
      ReloadFile(date);
    } else {
      // The file as it is now is the one the page knows: no second
      // question until it changes again.
      std::string bytes;
      if (ReadWholeFile(FullPath, bytes))
        RememberDiskFile(FullPath, bytes);
      else
        FileDate = date;
    }
  } else if (ReloadOption == 1) {
    ReloadFile(date);
  }
}

// The file's text replaces the page's as one edit: Undo brings back the
// text the page held before.
void TfrmCodeEditor::ReloadFile(int64_t date) {
  const int first = SynEdit1->firstVisibleLine();
  std::string bytes;
  if (!ReadWholeFile(FullPath, bytes)) return;
  SetBytes(bytes);
  SetModified(false);
  RememberDiskFile(FullPath, bytes);
  FileDate = date;
  SynEdit1->setFirstVisibleLine(first);
}

// --- comments

void TfrmCodeEditor::SetCommentStyle(int style) {
  if (style < 0 || style > 2) style = 0;
  CommentStyle = style;
  static const char *const open[] = {"{", "//", "(*"}, *const close[] = {"}", "", "*)"};
  CommentOpen = open[style];
  CommentClose = close[style];
}

// A selection is commented so that Uncomment gives its bytes back and the
// comment cannot end before the selection does: the page's style wraps it
// when the text holds no closing marker of that style ("}" would end a
// brace comment at the user's own brace, "*)" a paren-star comment), else
// the other wrap when it can; a text that begins with "$" is wrapped by
// neither (it would become a compiler directive). Otherwise, and in the
// "//" style, each line gets "//" in front. A line end that closes the
// selection stays after the wrap. The commented text stays selected.
void TfrmCodeEditor::CommentSelection() {
  if (ReadOnly()) return;
  const std::string sel = SelectedBytes();
  SynEdit1->SendScintilla(SB::SCI_BEGINUNDOACTION);
  if (sel.empty()) {
    const int line = CaretLine();
    ReplaceLineText(line, "//" + LineText(line));
  } else {
    ReplaceSelectionSelected(CommentedText(sel, CommentStyle));
  }
  SynEdit1->SendScintilla(SB::SCI_ENDUNDOACTION);
}

void TfrmCodeEditor::UncommentSelection() {
  if (ReadOnly()) return;
  const std::string sel = SelectedBytes();
  SynEdit1->SendScintilla(SB::SCI_BEGINUNDOACTION);
  if (sel.empty()) {
    // Only the marker goes: the line keeps its indentation and its end.
    const int line = CaretLine();
    const std::string text = LineText(line);
    if (StartsWith(Trim(text), "//")) {
      const size_t at = text.find("//");
      ReplaceLineText(line, text.substr(0, at) + text.substr(at + 2));
      SynEdit1->SendScintilla(SB::SCI_SETEMPTYSELECTION, SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS));
    }
  } else if (const std::string out = UncommentedText(sel, CommentStyle); out != sel) {
    ReplaceSelectionSelected(out);
  }
  SynEdit1->SendScintilla(SB::SCI_ENDUNDOACTION);
}

void TfrmCodeEditor::ToggleLineComment() {
  if (ReadOnly()) return;
  const int line = CaretLine();
  const std::string text = LineText(line);
  SynEdit1->SendScintilla(SB::SCI_BEGINUNDOACTION);
  if (StartsWith(Trim(text), "//")) {
    const size_t at = text.find("//");
    ReplaceLineText(line, text.substr(0, at) + text.substr(at + 2));
  } else {
    ReplaceLineText(line, "//" + text);
  }
  SynEdit1->SendScintilla(SB::SCI_ENDUNDOACTION);
  if (line < LineCount())
    SetCaret(line + 1, 1);
  else
    SynEdit1->SendScintilla(SB::SCI_GOTOPOS, SynEdit1->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1)));
}

void TfrmCodeEditor::BlockIndent(bool outdent) {
  if (ReadOnly()) return;
  TEditorControl &e = *SynEdit1;
  int first = 0, index = 0, last = 0, lastIndex = 0;
  e.getSelection(&first, &index, &last, &lastIndex);
  if (first < 0) {
    e.getCursorPosition(&first, &index);
    last = first;
  } else if (lastIndex == 0 && last > first) {
    --last;  // a selection of whole lines ends at the next line's start
  }
  const long width = std::max(1L, long(e.indentationWidth() > 0 ? e.indentationWidth() : e.tabWidth()));
  e.SendScintilla(SB::SCI_BEGINUNDOACTION);
  for (int line = first + 1; line <= last + 1; ++line) {
    const std::string text = LineText(line);
    if (text.empty()) continue;
    const long start = LineStart(line);
    // Through the target, which leaves the selection in place (it moves
    // with the text).
    if (!outdent) {
      const std::string unit = text[0] == '\t' ? std::string("\t") : std::string(size_t(width), ' ');
      e.SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)start, start);
      e.SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(unit.size()), unit.data());
      continue;
    }
    long count = 0;
    if (text[0] == '\t')
      count = 1;
    else
      while (count < width && count < long(text.size()) && text[size_t(count)] == ' ') ++count;
    if (count == 0) continue;
    e.SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)start, start + count);
    e.SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(0), "");
  }
  e.SendScintilla(SB::SCI_ENDUNDOACTION);
}

void TfrmCodeEditor::WriteProgramSkeleton() {
  const std::string le = LineEnd();
  SetBytes("program ;" + le + le + "begin" + le + le + "end.");
  SetCaret(4, 1);
}

// --- delimiters

std::string TfrmCodeEditor::WordAt(long position, long *start) const {
  const long s = SynEdit1->SendScintilla(SB::SCI_WORDSTARTPOSITION, (unsigned long)position, 1L);
  const long e = SynEdit1->SendScintilla(SB::SCI_WORDENDPOSITION, (unsigned long)position, 1L);
  if (start) *start = s;
  if (e <= s) return "";
  const char *p = reinterpret_cast<const char *>(SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)s, long(e - s)));
  return p ? std::string(p, size_t(e - s)) : std::string();
}

void TfrmCodeEditor::GetWordAtCaret(std::string &s) const { s = WordAt(SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS)); }

void TfrmCodeEditor::GetWordAtMouse(std::string &s) const {
  const long pos = SynEdit1->SendScintilla(SB::SCI_POSITIONFROMPOINTCLOSE, (unsigned long)FMousePos.x(), long(FMousePos.y()));
  s = pos < 0 ? std::string() : WordAt(pos);
}

void TfrmCodeEditor::GotoMatchingDelimiter() {
  if (!FHighlighter || SynEdit1->SendScintilla(SB::SCI_GETLENGTH) == 0 || !SelectedBytes().empty()) return;
  long start = 0;
  WordAt(SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS), &start);
  const int line = int(SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)start)) + 1;
  const int col = int(start - LineStart(line)) + 1;
  for (const TCocoPair &p : GetParser().Pairs) {
    if (p.Line1 == line && p.Column1 == col) return SetCaret(p.Line2, p.Column2);
    if (p.Line2 == line && p.Column2 == col) return SetCaret(p.Line1, p.Column1);
  }
}

void TfrmCodeEditor::SelectToMatchingDelimiter() {
  if (!FHighlighter || SynEdit1->SendScintilla(SB::SCI_GETLENGTH) == 0 || !SelectedBytes().empty()) return;
  long start = 0;
  WordAt(SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS), &start);
  const int line = int(SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)start)) + 1;
  const int col = int(start - LineStart(line)) + 1;
  for (const TCocoPair &p : GetParser().Pairs) {
    const bool first = p.Line1 == line && p.Column1 == col, second = p.Line2 == line && p.Column2 == col;
    if (!first && !second) continue;
    const long from = first ? start : LineStart(p.Line1) + p.Column1 - 1;
    const long to = LineStart(p.Line2) + p.Column2 - 1 + long(p.Text2.size());
    SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)from, to);
    return;
  }
}

bool TfrmCodeEditor::ParseErrorOn(int line) const { return GetParser().HasErrorOnLine(line); }

// Brackets and begin/end pairs at the caret, drawn as white text on the
// comment colour.
void TfrmCodeEditor::UpdateHighlights() {
  TEditorControl &e = *SynEdit1;
  const long length = e.SendScintilla(SB::SCI_GETLENGTH);
  for (int ind : {inHighlightBox, inHighlightText}) {
    e.SendScintilla(SB::SCI_SETINDICATORCURRENT, ind);
    e.SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0UL, length);
  }
  FHighlighted.clear();
  // Nothing while an edit waits for its parse: the pairs are of the text
  // before it.
  if (!FHighlighter || Model->TimerActive()) return;
  const long pos = e.SendScintilla(SB::SCI_GETCURRENTPOS);
  const int line = CaretLine();
  if (ParseErrorOn(line)) return;
  auto draw = [&](long from, long len) {
    if (len <= 0) return;
    for (int ind : {inHighlightBox, inHighlightText}) {
      e.SendScintilla(SB::SCI_SETINDICATORCURRENT, ind);
      e.SendScintilla(SB::SCI_INDICATORFILLRANGE, (unsigned long)from, len);
    }
    FHighlighted.emplace_back(from, len);
  };
  const char c = pos < length ? char(e.SendScintilla(SB::SCI_GETCHARAT, (unsigned long)pos)) : '\0';
  if (std::string_view("()[]{}").find(c) != std::string_view::npos && c) {
    if (HighlightBrackets) {
      const long match = e.SendScintilla(SB::SCI_BRACEMATCH, (unsigned long)pos, 0L);
      if (match >= 0) {
        draw(std::min(pos, match), 1);
        draw(std::max(pos, match), 1);
      }
    }
    return;
  }
  if (!HighlightPairs || !SelectedBytes().empty()) return;
  long start = 0;
  WordAt(pos, &start);
  const int col = int(start - LineStart(line)) + 1;
  for (const TCocoPair &p : GetParser().Pairs) {
    if (p.Line1 == line && p.Column1 == col) {
      draw(start, long(p.Text1.size()));
      draw(LineStart(p.Line2) + p.Column2 - 1, long(p.Text2.size()));
    } else if (p.Line2 == line && p.Column2 == col) {
      draw(start, long(p.Text2.size()));
      draw(LineStart(p.Line1) + p.Column1 - 1, long(p.Text1.size()));
    }
  }
}

// --- gutter and marks

std::string TfrmCodeEditor::GutterText(int line, int caretLine) {
  if (line == caretLine || line % 5 == 0) return std::to_string(line);
  return "\xB7";
}

void TfrmCodeEditor::RefreshGutter() {
  TEditorControl &e = *SynEdit1;
  const int first = e.firstVisibleLine() + 1;
  const int visible = int(e.SendScintilla(SB::SCI_LINESONSCREEN)) + 2;
  const int count = LineCount();
  const int caret = CaretLine();
  auto set = [&](int line) {
    if (line < 1 || line > count) return;
    const std::string text = GutterText(line, caret);
    if (MarginTextOf(line) == text) return;
    e.setMarginText(line - 1, QString::fromLatin1(text.data(), qsizetype(text.size())),
                    QsciScintillaBase::STYLE_LINENUMBER);
  };
  for (int l = first; l < first + visible && l <= count; ++l) set(l);
  // The old caret line goes back to its bullet when it is still shown.
  if (FLastCaretLine != caret) set(FLastCaretLine);
  FLastCaretLine = caret;
}

std::string TfrmCodeEditor::MarginTextOf(int line) const {
  const long n = SynEdit1->SendScintilla(SB::SCI_MARGINGETTEXT, (unsigned long)(line - 1), (void *)nullptr);
  if (n <= 0) return "";
  std::string s(size_t(n) + 1, '\0');
  SynEdit1->SendScintilla(SB::SCI_MARGINGETTEXT, (unsigned long)(line - 1), (void *)s.data());
  s.resize(size_t(n));
  // Held as the page holds its text.
  return FUtf8Text ? PageText(s, true).toLatin1().toStdString() : s;
}

TLineInfo *TfrmCodeEditor::FindBreakpoint(int line) const {
  for (int i = 0; i < Breakpoints->Count(); ++i)
    if (TLineInfo *info = Breakpoints->Info(i); info && info->Line == line) return info;
  return nullptr;
}

TLineInfo *TfrmCodeEditor::FindCodeLine(int line) const {
  for (int i = 0; CodeLines && i < CodeLines->Count(); ++i)
    if (TLineInfo *info = CodeLines->Info(i); info && info->Line == line) return info;
  return nullptr;
}

int TfrmCodeEditor::GutterPicture(int line) const {
  return GutterPicture(line, FindBreakpoint(line) != nullptr, FindCodeLine(line) != nullptr);
}

int TfrmCodeEditor::GutterPicture(int line, bool breakpoint, bool code) const {
  if (line == ExecutionLine) return mkExecution;
  if (breakpoint && code) return mkBreakCode;
  if (code) return mkCodeLine;
  if (breakpoint) return mkBreakNoCode;
  return -1;
}

int32_t TfrmCodeEditor::LineColor(int line) const {
  return LineColor(line, FindBreakpoint(line) != nullptr, FindCodeLine(line) != nullptr);
}

int32_t TfrmCodeEditor::LineColor(int line, bool breakpoint, bool code) const {
  if (line == ExecutionLine) return ColorBlue;
  if (line == MessageLine) return ColorMaroon;
  if (breakpoint) return code ? ColorRed : ColorMaroon;
  return -1;
}

namespace {
// The markers the pages' marks are drawn with.
constexpr int LineMarkers[] = {mkCodeLine,      mkExecution,   mkBackExecution,  mkBreakCode,
                               mkBreakNoCode,   mkBackMessage, mkBackBreakCode,  mkBackBreakNoCode};
}  // namespace

void TfrmCodeEditor::DrawLineMarks(int line, int picture, int32_t color) {
  TEditorControl &e = *SynEdit1;
  if (picture >= 0) e.markerAdd(line - 1, picture);
  if (color < 0) return;
  const int back = line == ExecutionLine  ? mkBackExecution
                   : line == MessageLine  ? mkBackMessage
                   : color == ColorRed    ? mkBackBreakCode
                                          : mkBackBreakNoCode;
  e.markerAdd(line - 1, back);
  const long start = LineStart(line);
  const long end = e.SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1));
  e.SendScintilla(SB::SCI_INDICATORFILLRANGE, (unsigned long)start, end - start);
}

void TfrmCodeEditor::RefreshMarks() {
  TEditorControl &e = *SynEdit1;
  for (int m : LineMarkers) e.markerDeleteAll(m);
  e.SendScintilla(SB::SCI_SETINDICATORCURRENT, inLineText);
  e.SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0UL, e.SendScintilla(SB::SCI_GETLENGTH));
  // The lines of each list, sorted: a line's marks are looked up, not
  // searched for (a page of a large program has thousands of code lines).
  auto linesOf = [](const TEditorLines *list) {
    std::vector<int> lines;
    for (int i = 0; list && i < list->Count(); ++i)
      if (list->Info(i)) lines.push_back(list->Info(i)->Line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<int> code = linesOf(CodeLines.get()), breakpoints = linesOf(Breakpoints.get());
  std::vector<int> lines{ExecutionLine, MessageLine};
  lines.insert(lines.end(), code.begin(), code.end());
  lines.insert(lines.end(), breakpoints.begin(), breakpoints.end());
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  const int count = LineCount();
  for (int line : lines) {
    if (line < 1 || line > count) continue;
    const bool bp = std::binary_search(breakpoints.begin(), breakpoints.end(), line);
    const bool hasCode = std::binary_search(code.begin(), code.end(), line);
    DrawLineMarks(line, GutterPicture(line, bp, hasCode), LineColor(line, bp, hasCode));
  }
}

void TfrmCodeEditor::RefreshLineMarks(int line) {
  if (line < 1 || line > LineCount()) return;
  TEditorControl &e = *SynEdit1;
  for (int m : LineMarkers) e.markerDelete(line - 1, m);
  e.SendScintilla(SB::SCI_SETINDICATORCURRENT, inLineText);
  const long start = LineStart(line);
  const long end = e.SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1));
  if (end > start) e.SendScintilla(SB::SCI_INDICATORCLEARRANGE, (unsigned long)start, end - start);
  DrawLineMarks(line, GutterPicture(line), LineColor(line));
}

// --- marks that follow their lines

int TfrmCodeEditor::BuiltLine(int line) const {
  if (FBuiltLines.empty()) return line;
  return line >= 1 && line <= int(FBuiltLines.size()) ? FBuiltLines[size_t(line - 1)] : 0;
}

int TfrmCodeEditor::LineOfBuiltLine(int builtLine) const {
  if (FBuiltLines.empty()) return builtLine;
  if (builtLine <= 0) return 0;
  const auto it = std::find(FBuiltLines.begin(), FBuiltLines.end(), builtLine);
  return it == FBuiltLines.end() ? 0 : int(it - FBuiltLines.begin()) + 1;
}

void TfrmCodeEditor::ForgetBuiltText() {
  FBuiltLines.clear();
  FBuiltText.clear();
  FBuiltText.shrink_to_fit();
  FBuiltTextLines.clear();
  FBuiltTextLines.shrink_to_fit();
  FBuiltTextTaken = false;
  FSidesPosition = -1;
  FGoneBreakpoints.clear();
}

bool TfrmCodeEditor::BuiltLineText(int builtLine, std::string_view &text) const {
  if (!FBuiltTextTaken || builtLine < 1 || size_t(builtLine) > FBuiltTextLines.size()) return false;
  const size_t start = FBuiltTextLines[size_t(builtLine - 1)];
  size_t end = start;
  while (end < FBuiltText.size() && FBuiltText[end] != '\r' && FBuiltText[end] != '\n') ++end;
  text = std::string_view(FBuiltText).substr(start, end - start);
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What a part [from, to) of a line's text holds: only blanks; text typed
// since the build; or text of the statement the build compiled on the line
// (`built`; none: the whole line was written since). The compiled text
// kept on a line is what the line still shares with it from its start and
// from its end: the part holds only typed text when the compiled text
// (blanks aside) fits into the rest of the line so, as it does after text
// was typed in front of the statement, behind it or into its indentation.
enum class TLinePart { Blank, Typed, Built };

TLinePart PartOfLine(std::string_view now, const std::string_view *built, size_t from, size_t to) {
  to = std::min(to, now.size());
  size_t first = from;
  while (first < to && IsBlank(now[first])) ++first;
  if (first >= to) return TLinePart::Blank;
  if (!built) return TLinePart::Typed;
  size_t last = to - 1;
  while (IsBlank(now[last])) --last;
  const std::string_view b = *built;
  const size_t most = std::min(now.size(), b.size());
  // The longest shared start and end, cut short of the part's text.
  size_t head = 0, tail = 0;
  while (head < most && head < first && now[head] == b[head]) ++head;
  while (tail < most && now.size() - tail > last + 1 && now[now.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  // The compiled text between the two is lost unless it is blanks.
  for (size_t i = head; i + tail < b.size(); ++i)
    if (!IsBlank(b[i])) return TLinePart::Built;
  return TLinePart::Typed;
}

}  // namespace

void TfrmCodeEditor::LinesMoving(long position, long length, bool insert, const char *text) {
  FSidesPosition = -1;
  // The text as it was built: the page's text before the first edit since
  // the build (or the load), copied out of the control.
  if (!FBuiltTextTaken && FBuiltLines.empty()) {
    const long size = SynEdit1->SendScintilla(SB::SCI_GETLENGTH);
    FBuiltText.assign(size_t(size) + 1, '\0');
    SynEdit1->SendScintilla(SB::SCI_GETTEXTRANGE, 0L, size, FBuiltText.data());
    FBuiltText.resize(size_t(size));
    FBuiltTextLines.assign(1, 0);
    for (size_t i = 0; i < FBuiltText.size(); ++i)
      if (FBuiltText[i] == '\n' || (FBuiltText[i] == '\r' && (i + 1 >= FBuiltText.size() || FBuiltText[i + 1] != '\n')))
        FBuiltTextLines.push_back(uint32_t(i + 1));
    FBuiltTextTaken = true;
  }
  auto lineOf = [this](long at) { return int(SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)at)) + 1; };
  const int line = lineOf(position);
  if (insert ? (text && !std::memchr(text, '\r', size_t(length)) && !std::memchr(text, '\n', size_t(length)))
             : lineOf(position + length) == line)
    return;
  const int lastLine = insert ? line : lineOf(position + length);
  const std::string head = LineText(line);
  const std::string tail = lastLine == line ? head : LineText(lastLine);
  const size_t headColumn = std::min(head.size(), size_t(std::max(0L, position - LineStart(line))));
  const size_t tailColumn =
      std::min(tail.size(), size_t(std::max(0L, position + (insert ? 0 : length) - LineStart(lastLine))));
  std::string_view headBuilt, tailBuilt;
  const bool headKnown = BuiltLineText(BuiltLine(line), headBuilt);
  const bool tailKnown = BuiltLineText(BuiltLine(lastLine), tailBuilt);
  const TLinePart front = PartOfLine(head, headKnown ? &headBuilt : nullptr, 0, headColumn);
  const TLinePart back = PartOfLine(tail, tailKnown ? &tailBuilt : nullptr, tailColumn, tail.size());
  FSidesPosition = position;
  FHeadStays = front == TLinePart::Built || (front == TLinePart::Typed && back != TLinePart::Built);
  FTailStays = back != TLinePart::Blank;
}

// The line of the edit keeps its marks when the compiled text of its
// statement stays in front of the edit's position (a line end typed after
// a statement, or the lines below a statement joined to it), or text stands
// there while no compiled text follows it; when only blanks and text typed
// since the build stand there, the statement went down with the new lines,
// or went when lines were removed, and the line that took its place brings
// its own marks (unless only blanks of it are left). A line written since
// the build compiles to nothing: it is line 0 of the build.
void TfrmCodeEditor::LinesMoved(long position, int added) {
  bool headStays = FHeadStays, tailStays = FTailStays;
  const int line = int(SynEdit1->SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)position)) + 1;
  if (FSidesPosition != position) {
    // Not seen before the edit: only blanks are new.
    const std::string text = LineText(line);
    const size_t column = std::min(text.size(), size_t(std::max(0L, position - LineStart(line))));
    auto blank = [](std::string_view t) { return t.find_first_not_of(" \t") == std::string_view::npos; };
    headStays = !blank(std::string_view(text).substr(0, column));
    tailStays = !blank(std::string_view(text).substr(column));
  }
  FSidesPosition = -1;
  const int removed = added < 0 ? -added : 0;
  // The line a mark of line `from` (before the edit) stands on now.
  auto moved = [&](int from) {
    if (from < line) return from;
    if (added > 0) return from > line || !headStays ? from + added : from;
    if (from == line) return headStays ? line : 0;
    if (from < line + removed) return 0;
    if (from == line + removed) return !headStays || tailStays ? line : 0;
    return from - removed;
  };

  const int before = LineCount() - added;
  if (FBuiltLines.empty()) {
    FBuiltLines.resize(size_t(std::max(before, 0)));
    std::iota(FBuiltLines.begin(), FBuiltLines.end(), 1);
  }
  if (added > 0) {
    const size_t at = std::min(FBuiltLines.size(), size_t(headStays ? line : line - 1));
    FBuiltLines.insert(FBuiltLines.begin() + ptrdiff_t(at), size_t(added), 0);
  } else if (size_t(line - 1 + removed) < FBuiltLines.size()) {
    const int32_t kept = headStays ? FBuiltLines[size_t(line - 1)] : FBuiltLines[size_t(line - 1 + removed)];
    FBuiltLines.erase(FBuiltLines.begin() + line, FBuiltLines.begin() + line + removed);
    FBuiltLines[size_t(line - 1)] = kept;
  }

  bool changed = ExecutionLine > 0 || MessageLine > 0;
  auto follow = [&](TEditorLines &marks, std::vector<TLineMove> &moves, std::set<std::string> *gone) {
    // Marks that stay keep their lines; a mark that comes onto a line that
    // has one already goes.
    std::set<int> taken;
    for (int i = 0; i < marks.Count(); ++i)
      if (TLineInfo *info = marks.Info(i); info && moved(info->Line) == info->Line) taken.insert(info->Line);
    for (int i = 0; i < marks.Count();) {
      TLineInfo *info = marks.Info(i);
      changed = true;
      const int to = info ? moved(info->Line) : 0;
      if (info && to == info->Line) {
        ++i;
        continue;
      }
      const int from = info ? info->Line : 0;
      if (to == 0 || !taken.insert(to).second) {
        if (gone) gone->insert(marks.Strings(i));
        marks.Delete(i);
        moves.push_back({from, 0});
        continue;
      }
      info->Line = to;
      moves.push_back({from, to});
      ++i;
    }
  };
  std::vector<TLineMove> breakpointMoves, codeLineMoves;
  follow(*Breakpoints, breakpointMoves, &FGoneBreakpoints);
  if (CodeLines) follow(*CodeLines, codeLineMoves, nullptr);
  if (ExecutionLine > 0) ExecutionLine = moved(ExecutionLine) > 0 ? moved(ExecutionLine) : -1;
  if (MessageLine > 0) MessageLine = moved(MessageLine) > 0 ? moved(MessageLine) : -1;
  if (changed) RefreshMarks();
  if (!breakpointMoves.empty() && OnBreakpointsMoved) OnBreakpointsMoved(breakpointMoves);
}

std::string_view TfrmCodeEditor::LineView(int line) const {
  const long start = LineStart(line);
  const long end = SynEdit1->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1));
  if (end <= start) return {};
  const char *p = reinterpret_cast<const char *>(
      SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, long(end - start)));
  return p ? std::string_view(p, size_t(end - start)) : std::string_view();
}

// A run of lines written since the build lies between two lines that hold
// compiled lines p and q (the start and the end of the text count as the
// lines 0 and past the last). The compiled lines between p and q are held by
// no line. Where the run's text and theirs agree, line by line in order (the
// longest common sequence of equal lines), those lines are the compiled
// lines again: the text of a compiled line back in its place.
void TfrmCodeEditor::ReclaimBuiltLines(int first, int last) {
  if (!FBuiltTextTaken || FBuiltLines.empty()) return;
  const int count = LineCount();
  if (int(FBuiltLines.size()) != count) return;
  const int builtCount = int(FBuiltTextLines.size());
  std::vector<std::pair<int, int>> back;
  // The whole text as built: every line is its own compiled line again.
  const long length = SynEdit1->SendScintilla(SB::SCI_GETLENGTH);
  if (count == builtCount && size_t(length) == FBuiltText.size()) {
    const char *p =
        reinterpret_cast<const char *>(SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, 0UL, length));
    if (length == 0 || (p && std::memcmp(p, FBuiltText.data(), size_t(length)) == 0)) {
      for (int line = 1; line <= count; ++line)
        if (FBuiltLines[size_t(line - 1)] != line) back.emplace_back(line, line);
      FBuiltLines.clear();
      if (!back.empty()) BuiltLinesBack(back);
      return;
    }
  }
  auto hashOf = [](std::string_view t) { return std::hash<std::string_view>{}(t); };
  auto builtText = [this](int builtLine) {
    std::string_view t;
    BuiltLineText(builtLine, t);
    return t;
  };
  first = std::max(1, first - 1);
  last = std::min(count, last + 1);
  for (int line = first; line <= last; ++line) {
    if (FBuiltLines[size_t(line - 1)] != 0) continue;
    int a = line, b = line;
    while (a > 1 && FBuiltLines[size_t(a - 2)] == 0) --a;
    while (b < count && FBuiltLines[size_t(b)] == 0) ++b;
    line = b;
    const int p = a > 1 ? FBuiltLines[size_t(a - 2)] : 0;
    const int q = b < count ? FBuiltLines[size_t(b)] : builtCount + 1;
    int ga = a, gb = b, ba = p + 1, bb = q - 1;
    if (ba > bb) continue;
    while (ga <= gb && ba <= bb && LineView(ga) == builtText(ba)) back.emplace_back(ga++, ba++);
    while (ga <= gb && ba <= bb && LineView(gb) == builtText(bb)) back.emplace_back(gb--, bb--);
    const size_t g = size_t(gb - ga + 1), m = size_t(bb - ba + 1);
    // Between the equal ends: the longest common sequence of equal lines,
    // while the table stays small (a large run keeps only its ends).
    if (ga > gb || ba > bb || g * m > 250000) continue;
    std::vector<size_t> gh(g), bh(m);
    for (size_t i = 0; i < g; ++i) gh[i] = hashOf(LineView(ga + int(i)));
    for (size_t j = 0; j < m; ++j) bh[j] = hashOf(builtText(ba + int(j)));
    auto equal = [&](size_t i, size_t j) {
      return gh[i] == bh[j] && LineView(ga + int(i)) == builtText(ba + int(j));
    };
    // table[i][j]: the longest common sequence of the run from i and the
    // compiled lines from j.
    std::vector<int32_t> table((g + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> int32_t & { return table[i * (m + 1) + j]; };
    for (size_t i = g; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = equal(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (size_t i = 0, j = 0; i < g && j < m;) {
      if (equal(i, j)) {
        back.emplace_back(ga + int(i), ba + int(j));
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  if (back.empty()) return;
  for (const auto &[line, builtLine] : back) FBuiltLines[size_t(line - 1)] = builtLine;
  BuiltLinesBack(back);
}

// The breakpoint of a compiled line stands on the line that holds it: one
// keyed with the compiled line moves there, one that went with the line
// comes back, and one set on the line while it was written since the build
// (key of no compiled line) takes the compiled line's key.
void TfrmCodeEditor::BuiltLinesBack(const std::vector<std::pair<int, int>> &lines) {
  TEditorLines &marks = *Breakpoints;
  const int builtCount = int(FBuiltTextLines.size());
  auto markOn = [&](int line) {
    for (int i = 0; i < marks.Count(); ++i)
      if (marks.Info(i) && marks.Info(i)->Line == line) return i;
    return -1;
  };
  auto markKeyed = [&](const std::string &key, int line) {
    for (int i = 0; i < marks.Count(); ++i)
      if (marks.Info(i) && marks.Info(i)->Line != line && marks.Strings(i) == key) return i;
    return -1;
  };
  auto isBuiltKey = [&](const std::string &key) {
    const int32_t k = TextToIntDef(key, 0);
    return k >= 1 && k <= builtCount;
  };
  std::vector<TLineMove> moves;
  for (const auto &[line, builtLine] : lines) {
    const std::string key = std::to_string(builtLine);
    const int here = markOn(line), other = markKeyed(key, line);
    if (here >= 0) {
      if (!isBuiltKey(marks.Strings(here))) {
        marks.SetString(here, key);
        moves.push_back({line, line});
        if (other >= 0) {
          moves.push_back({marks.Info(other)->Line, 0});
          marks.Delete(other);
        }
      }
    } else if (other >= 0) {
      moves.push_back({marks.Info(other)->Line, line});
      marks.Info(other)->Line = line;
    } else if (FGoneBreakpoints.count(key)) {
      auto *info = new TLineInfo;
      info->Line = line;
      info->Kind = 1;
      marks.AddObject(key, info);
      moves.push_back({0, line});
    }
    FGoneBreakpoints.erase(key);
  }
  RefreshMarks();
  if (!moves.empty() && OnBreakpointsMoved) OnBreakpointsMoved(moves);
  if (OnBuiltLinesBack) OnBuiltLinesBack();
}

void TfrmCodeEditor::ClearExecutionLine() {
  const int old = ExecutionLine;
  ExecutionLine = -1;
  RefreshLineMarks(old);
}

void TfrmCodeEditor::SetExecutionLine(int line) {
  if (line > LineCount()) return;
  const int old = ExecutionLine;
  ExecutionLine = line;
  // The caret goes to the first column (of its line, or of the new line).
  SetCaret(CaretLine(), 1);
  if (line != -1) {
    const int first = SynEdit1->firstVisibleLine() + 1;
    const int visible = int(SynEdit1->SendScintilla(SB::SCI_LINESONSCREEN));
    if (line < first)
      SynEdit1->setFirstVisibleLine(std::max(0, line - 5 - 1));
    else if (first + visible - line <= 2)
      SynEdit1->setFirstVisibleLine(std::max(0, line - 3 - 1));
    SetCaret(line, 1);
  }
  if (old != line) RefreshLineMarks(old);
  RefreshLineMarks(line);
}

// --- keys and word helpers

bool TfrmCodeEditor::HandleKey(QKeyEvent *event) {
  if (IncrementalSearchActive && *IncrementalSearchActive) return IncrementalSearchKey(event);
  bool consumed = false;
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool hasSelection = !SelectedBytes().empty();
  switch (event->key()) {
    case Qt::Key_F1: {
      std::string word = SelectedBytes();
      if (word.empty()) GetWordAtCaret(word);
      HelpKeyword = word;
      break;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Block indent and unindent of the selected lines; the key is used up.
      if (hasSelection && !ReadOnly() && (mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        BlockIndent(event->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
        consumed = true;
      }
      break;
    case Qt::Key_Left:
      // Column 1 of a line after the first: right after the last character
      // of the line before.
      if (mods == Qt::NoModifier && CaretColumn() == 1 && CaretLine() > 1) {
        const int line = CaretLine() - 1;
        SynEdit1->SendScintilla(SB::SCI_GOTOPOS, SynEdit1->SendScintilla(SB::SCI_GETLINEENDPOSITION, (unsigned long)(line - 1)));
        consumed = true;
      }
      break;
    case Qt::Key_Slash:
      if (mods == Qt::ControlModifier) {
        ToggleLineComment();
        consumed = true;
      }
      break;
    case Qt::Key_J:
      if (mods == Qt::ControlModifier) {
        ExpandTemplate();
        consumed = true;
      }
      break;
    default: break;
  }
  if (MessageLine != -1) {
    MessageLine = -1;
    RefreshMarks();
  }
  return consumed;
}

bool TfrmCodeEditor::AutoCorrectWordBefore(long position) {
  const bool shared = AutoCorrect && AutoCorrect->Enabled;
  if ((!shared && !DeclaredNames.Enabled) || ReadOnly() || position <= 0) return false;
  const long start = SynEdit1->SendScintilla(SB::SCI_WORDSTARTPOSITION, (unsigned long)position, 1L);
  if (start >= position) return false;
  // Never inside comments and strings (styled up to here first: Scintilla
  // styles lazily).
  if (FHighlighter) {
    const long styled = SynEdit1->SendScintilla(SB::SCI_GETENDSTYLED);
    if (styled <= position) SynEdit1->SendScintilla(SB::SCI_COLOURISE, (unsigned long)styled, position + 1);
    const int style = int(SynEdit1->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)start));
    if (style >= 0 && style < FHighlighter->AttributeCount()) {
      const std::string name = LowerCase(FHighlighter->Attribute(style).Name);
      if (name.find("comment") != std::string::npos || name.find("string") != std::string::npos) return false;
    }
  }
  const char *p = reinterpret_cast<const char *>(
      SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, long(position - start)));
  const std::string word(p, size_t(position - start));
  // The user's pairs first, then the declared names of the code model.
  std::optional<std::string> fixed = shared ? AutoCorrect->Correction(word) : std::nullopt;
  if (fixed && !AutoCorrectCase && SameText(*fixed, word)) fixed.reset();
  if (!fixed) fixed = DeclaredNames.Correction(word);
  if (!fixed) return false;
  const long caret = SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS);
  SynEdit1->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)start, position);
  SynEdit1->SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(fixed->size()), fixed->data());
  SynEdit1->SendScintilla(SB::SCI_GOTOPOS, caret + long(fixed->size()) - (position - start));
  return true;
}

bool TfrmCodeEditor::ExpandTemplate() {
  if (!AutoComplete || ReadOnly()) return false;
  const long caret = SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS);
  const long start = SynEdit1->SendScintilla(SB::SCI_WORDSTARTPOSITION, (unsigned long)caret, 1L);
  if (start >= caret) return false;
  const char *p =
      reinterpret_cast<const char *>(SynEdit1->SendScintilla(SB::SCI_GETRANGEPOINTER, (unsigned long)start, long(caret - start)));
  const auto expansion = AutoComplete->Expand(std::string(p, size_t(caret - start)));
  if (!expansion) return false;
  // The template's lines take the page's line end and the key's indent (a
  // blank for each character before the key).
  const long column = SynEdit1->SendScintilla(SB::SCI_COUNTCHARACTERS, (unsigned long)LineStart(CaretLine()), start);
  const std::string indent(size_t(column), ' ');
  std::string text;
  size_t caretAt = std::string::npos;
  for (size_t i = 0; i < expansion->Text.size(); ++i) {
    if (i == expansion->Caret) caretAt = text.size();
    const char c = expansion->Text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < expansion->Text.size() && expansion->Text[i + 1] == '\n') ++i;
      text += LineEnd() + indent;
    } else {
      text += c;
    }
  }
  if (caretAt == std::string::npos) caretAt = text.size();
  SynEdit1->SendScintilla(SB::SCI_BEGINUNDOACTION);
  SynEdit1->SendScintilla(SB::SCI_SETTARGETRANGE, (unsigned long)start, caret);
  SynEdit1->SendScintilla(SB::SCI_REPLACETARGET, uintptr_t(text.size()), text.data());
  SynEdit1->SendScintilla(SB::SCI_ENDUNDOACTION);
  SynEdit1->SendScintilla(SB::SCI_GOTOPOS, start + long(caretAt));
  return true;
}
