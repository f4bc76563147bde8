#include "EditorSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "CodeEditor.h"
#include "platform/Presenter.h"
#include "platform/StrUtils.h"

using SB = QsciScintillaBase;

TLastSearchSettings LastSearchSettings;

std::function<int(TTextSearchDialog &dialog)> ExecuteSearchDialog = [](TTextSearchDialog &dialog) {
  return dialog.exec();
};

namespace {
constexpr int HistoryLimit = 10;
const char *const FinishedSearchingCaption = "Finished searching";
const char *const LineEndNotMatchedText =
    "A regular expression is matched within one line: it never matches a line end (\\r, \\n).";

// At most the first 10 items, joined by CR LF.
std::string ComboHistory(const QComboBox &combo) {
  std::string text;
  for (int i = 0; i < combo.count() && i < HistoryLimit; ++i)
    text += (i ? "\r\n" : "") + KeptSearchText(combo.itemText(i));
  return text;
}

void SetComboHistory(QComboBox &combo, const std::string &history) {
  const QString text = combo.currentText();
  combo.clear();
  for (const std::string &line : SplitLines(history)) combo.addItem(SearchTextOf(line));
  combo.setEditText(text);
}

// The combo's text moves to the top of its items (added when absent).
void MoveTextToTop(QComboBox &combo) {
  const QString text = combo.currentText();
  if (text.isEmpty()) return;
  const int at = combo.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (at >= 0) combo.removeItem(at);
  combo.insertItem(0, text);
  combo.setCurrentIndex(0);
  combo.setEditText(text);
}
}  // namespace

std::string KeptSearchText(const QString &text) { return text.toUtf8().toStdString(); }

QString SearchTextOf(const std::string &kept) { return QString::fromUtf8(kept.data(), qsizetype(kept.size())); }

// --- the dialogs

TTextSearchDialog::TTextSearchDialog(QWidget *parent) : QDialog(parent) { Build(false); }

TTextSearchDialog::TTextSearchDialog(QWidget *parent, bool replace) : QDialog(parent) { Build(replace); }

QComboBox *TTextSearchDialog::AddComboRow(const QString &label, const char *name) {
  auto *form = findChild<QFormLayout *>(QStringLiteral("TextRows"));
  auto *combo = new QComboBox(this);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  // The text is what the user types: earlier texts are offered in the
  // drop-down list, never written into the box.
  combo->setCompleter(nullptr);
  combo->setMinimumWidth(260);
  form->addRow(label, combo);
  return combo;
}

void TTextSearchDialog::Build(bool replace) {
  setObjectName(replace ? QStringLiteral("TextReplaceDialog") : QStringLiteral("TextSearchDialog"));
  setWindowTitle(replace ? QStringLiteral("Replace text") : QStringLiteral("Search Text"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  form->setObjectName(QStringLiteral("TextRows"));
  layout->addLayout(form);
  cbSearchText = AddComboRow(QStringLiteral("&Search for:"), "cbSearchText");

  auto *row = new QHBoxLayout();
  auto *options = new QGroupBox(QStringLiteral("Options"), this);
  auto *optionsLayout = new QVBoxLayout(options);
  auto check = [&](const char *name, const char *caption) {
    auto *box = new QCheckBox(QString::fromUtf8(caption), options);
    box->setObjectName(QString::fromLatin1(name));
    optionsLayout->addWidget(box);
    return box;
  };
  cbSearchCaseSensitive = check("cbSearchCaseSensitive", "C&ase sensitivity");
  cbSearchWholeWords = check("cbSearchWholeWords", "&Whole words only");
  cbSearchFromCursor = check("cbSearchFromCursor", "Search from &caret");
  // Each control its own mnemonic: Alt+S reaches "&Search for:", Alt+R
  // "&Replace with:".
  cbSearchSelectedOnly = check("cbSearchSelectedOnly", "Selected &text only");
  cbRegularExpression = check("cbRegularExpression", "Regular e&xpression");
  row->addWidget(options);
  auto *direction = new QGroupBox(QStringLiteral("Direction"), this);
  direction->setObjectName(QStringLiteral("rgSearchDirection"));
  auto *directionLayout = new QVBoxLayout(direction);
  rbForward = new QRadioButton(QStringLiteral("&Forward"), direction);
  rbBackward = new QRadioButton(QStringLiteral("&Backward"), direction);
  rbForward->setChecked(true);
  directionLayout->addWidget(rbForward);
  directionLayout->addWidget(rbBackward);
  directionLayout->addStretch(1);
  row->addWidget(direction, 0, Qt::AlignTop);
  layout->addLayout(row);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool TTextSearchDialog::SearchBackwards() const { return rbBackward->isChecked(); }
void TTextSearchDialog::SetSearchBackwards(bool value) { (value ? rbBackward : rbForward)->setChecked(true); }
bool TTextSearchDialog::SearchCaseSensitive() const { return cbSearchCaseSensitive->isChecked(); }
void TTextSearchDialog::SetSearchCaseSensitive(bool value) { cbSearchCaseSensitive->setChecked(value); }
bool TTextSearchDialog::SearchFromCursor() const { return cbSearchFromCursor->isChecked(); }
void TTextSearchDialog::SetSearchFromCursor(bool value) { cbSearchFromCursor->setChecked(value); }
bool TTextSearchDialog::SearchInSelectionOnly() const { return cbSearchSelectedOnly->isChecked(); }
void TTextSearchDialog::SetSearchInSelectionOnly(bool value) { cbSearchSelectedOnly->setChecked(value); }
bool TTextSearchDialog::SearchWholeWords() const { return cbSearchWholeWords->isChecked(); }
void TTextSearchDialog::SetSearchWholeWords(bool value) { cbSearchWholeWords->setChecked(value); }
bool TTextSearchDialog::SearchRegularExpression() const { return cbRegularExpression->isChecked(); }
void TTextSearchDialog::SetSearchRegularExpression(bool value) { cbRegularExpression->setChecked(value); }
std::string TTextSearchDialog::SearchText() const { return KeptSearchText(cbSearchText->currentText()); }
void TTextSearchDialog::SetSearchText(const std::string &value) { cbSearchText->setEditText(SearchTextOf(value)); }
std::string TTextSearchDialog::SearchTextHistory() const { return ComboHistory(*cbSearchText); }
void TTextSearchDialog::SetSearchTextHistory(const std::string &value) { SetComboHistory(*cbSearchText, value); }

void TTextSearchDialog::FormCloseQuery() { MoveTextToTop(*cbSearchText); }

void TTextSearchDialog::accept() {
  FormCloseQuery();
  QDialog::accept();
}

TTextReplaceDialog::TTextReplaceDialog(QWidget *parent) : TTextSearchDialog(parent, true) {
  cbReplaceText = AddComboRow(QStringLiteral("&Replace with:"), "cbReplaceText");
  // Tab goes down the dialog: "Replace with" comes after "Search for".
  setTabOrder(cbSearchText, cbReplaceText);
}

std::string TTextReplaceDialog::ReplaceText() const { return KeptSearchText(cbReplaceText->currentText()); }
void TTextReplaceDialog::SetReplaceText(const std::string &value) { cbReplaceText->setEditText(SearchTextOf(value)); }
std::string TTextReplaceDialog::ReplaceTextHistory() const { return ComboHistory(*cbReplaceText); }
void TTextReplaceDialog::SetReplaceTextHistory(const std::string &value) { SetComboHistory(*cbReplaceText, value); }

void TTextReplaceDialog::FormCloseQuery() {
  TTextSearchDialog::FormCloseQuery();
  MoveTextToTop(*cbReplaceText);
}

// --- the page's search

void TfrmCodeEditor::ShowSearchDialog(bool replace, const std::string &initialText) {
  std::unique_ptr<TTextSearchDialog> dialog(replace ? new TTextReplaceDialog(this) : new TTextSearchDialog(this));
  auto *replaceDialog = dynamic_cast<TTextReplaceDialog *>(dialog.get());
  // The dialog starts from the shared settings with the page's text; the
  // settings change only with OK (Find Next after a Cancel looks for what
  // it looked for before).
  TLastSearchSettings &s = LastSearchSettings;
  dialog->SetSearchBackwards(s.Backwards);
  dialog->SetSearchCaseSensitive(s.CaseSensitive);
  dialog->SetSearchFromCursor(s.FromCaret);
  dialog->SetSearchInSelectionOnly(s.SelectedOnly);
  // A history replaces the combo's items: the texts go in after them. The
  // page's text is shown as the user reads it (a UTF-8 page's characters).
  dialog->SetSearchTextHistory(s.TextHistory);
  dialog->cbSearchText->setEditText(PageText(initialText, FUtf8Text));
  if (replaceDialog) {
    replaceDialog->SetReplaceTextHistory(s.ReplaceHistory);
    replaceDialog->SetReplaceText(s.ReplaceText);
  }
  dialog->SetSearchWholeWords(s.WholeWords);
  // The tick stays as it was: Find Next searches with it.
  dialog->SetSearchRegularExpression(s.RegularExpression);
  if (ExecuteSearchDialog(*dialog) != QDialog::Accepted) return;
  // OK takes the choices, also when the text is refused below: the next
  // dialog shows them as they were left.
  s.Backwards = dialog->SearchBackwards();
  s.CaseSensitive = dialog->SearchCaseSensitive();
  s.FromCaret = dialog->SearchFromCursor();
  s.SelectedOnly = dialog->SearchInSelectionOnly();
  s.WholeWords = dialog->SearchWholeWords();
  s.RegularExpression = dialog->SearchRegularExpression();
  // A search text or a replacement the page cannot hold is refused: nothing
  // is searched, nothing changes, and Find Next searches the text it
  // searched before.
  std::string why = TextRefusal(dialog->cbSearchText->currentText(), FUtf8Text, TTextUse::Searched);
  if (why.empty() && replaceDialog)
    why = TextRefusal(replaceDialog->cbReplaceText->currentText(), FUtf8Text, TTextUse::Replaced);
  if (!why.empty()) {
    if (OnTextRefused) OnTextRefused(why);
    return;
  }
  s.Text = dialog->SearchText();
  s.Literal = false;
  s.TextHistory = dialog->SearchTextHistory();
  if (replaceDialog) {
    s.ReplaceText = replaceDialog->ReplaceText();
    s.ReplaceHistory = replaceDialog->ReplaceTextHistory();
  }
  ContinueSearch = s.FromCaret;
  if (!s.Text.empty()) {
    SearchReplace(replace, s.Backwards);
    ContinueSearch = true;
  }
}

namespace {
// One search of the editor's target range; the hit's start, -1 none, -2 an
// expression the editor cannot read. On a UTF-8 page (the control's UTF-8
// mode) every match begins and ends between characters and a regular
// expression takes whole characters.
long SearchIn(QsciScintilla &e, long from, long to, const std::string &text) {
  e.SendScintilla(SB::SCI_SETSTATUS, long(SB::SC_STATUS_OK));
  e.SendScintilla(SB::SCI_SETTARGETSTART, (unsigned long)from);
  e.SendScintilla(SB::SCI_SETTARGETEND, (unsigned long)to);
  long at = e.SendScintilla(SB::SCI_SEARCHINTARGET, (unsigned long)text.size(), text.data());
  if (at < 0 && e.SendScintilla(SB::SCI_GETSTATUS) == SB::SC_STATUS_WARNREGEX) {
    e.SendScintilla(SB::SCI_SETSTATUS, long(SB::SC_STATUS_OK));
    at = -2;
  }
  return at;
}

void SelectHit(QsciScintilla &e, long start, long end, bool backwards) {
  if (backwards)
    e.SendScintilla(SB::SCI_SETSEL, (unsigned long)end, start);
  else
    e.SendScintilla(SB::SCI_SETSEL, (unsigned long)start, end);
  e.SendScintilla(SB::SCI_SCROLLCARET);
}

long LineOf(QsciScintilla &e, long position) {
  return e.SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)position);
}

// Whether a replacement may write a line end: one of its own, or, for a
// regular expression, an escape that stands for one.
bool MayWriteLineEnd(const std::string &replacement, bool regularExpression) {
  if (replacement.find_first_of("\r\n") != std::string::npos) return true;
  return regularExpression &&
         (replacement.find("\\n") != std::string::npos || replacement.find("\\r") != std::string::npos);
}

// The marks of quiet edits in the undo history (a container step's token).
constexpr long QuietEditsToken = 0x51554554;
// What the control tells while edits are quiet: the changes to come (the
// marks follow their lines from them) and the undo history's marks.
constexpr long QuietEventMask = SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE | SB::SC_MOD_CONTAINER;
}  // namespace

void TfrmCodeEditor::BeginQuietEdits() {
  if (FQuietEdits) return;
  QsciScintilla &e = *SynEdit1;
  e.SendScintilla(SB::SCI_ADDUNDOACTION, QuietEditsToken, 0L);
  FLoudEventMask = e.SendScintilla(SB::SCI_GETMODEVENTMASK);
  e.SendScintilla(SB::SCI_SETMODEVENTMASK, QuietEventMask);
  FQuietEdits = true;
}

void TfrmCodeEditor::EndQuietEdits() {
  if (!FQuietEdits) return;
  QsciScintilla &e = *SynEdit1;
  e.SendScintilla(SB::SCI_SETMODEVENTMASK, FLoudEventMask);
  e.SendScintilla(SB::SCI_ADDUNDOACTION, QuietEditsToken, 0L);
  FQuietEdits = false;
  emit e.textChanged();
}

void TfrmCodeEditor::QuietEditsMark(int token) {
  if (token != QuietEditsToken) return;
  // Undo meets the pair's second mark first, Redo its first: either way
  // the steps between them run quiet.
  QsciScintilla &e = *SynEdit1;
  if (!FQuietEdits) {
    FLoudEventMask = e.SendScintilla(SB::SCI_GETMODEVENTMASK);
    e.SendScintilla(SB::SCI_SETMODEVENTMASK, QuietEventMask);
    FQuietEdits = true;
  } else {
    e.SendScintilla(SB::SCI_SETMODEVENTMASK, FLoudEventMask);
    FQuietEdits = false;
    emit e.textChanged();
  }
}

int TfrmCodeEditor::SearchReplace(bool replace, bool backwards) {
  return Search(LastSearchSettings, replace, backwards);
}

int TfrmCodeEditor::Search(const TLastSearchSettings &s, bool replace, bool backwards) {
  if (s.Text.empty()) return 0;
  // Texts searched for on another page may be characters this one cannot
  // hold (beyond Latin-1 on a page that is not UTF-8): refused as the
  // dialog refuses them, never searched as other bytes.
  const QString searched = SearchTextOf(s.Text), replacement = SearchTextOf(s.ReplaceText);
  std::string why = TextRefusal(searched, FUtf8Text, TTextUse::Searched);
  if (why.empty() && replace) why = TextRefusal(replacement, FUtf8Text, TTextUse::Replaced);
  if (!why.empty()) {
    if (OnTextRefused) OnTextRefused(why);
    return 0;
  }
  const std::string text = PageBytes(searched, FUtf8Text);
  const std::string replacementBytes = replace ? PageBytes(replacement, FUtf8Text) : std::string();
  QsciScintilla &e = *SynEdit1;
  int flags = 0;
  if (s.CaseSensitive) flags |= SB::SCFIND_MATCHCASE;
  if (s.WholeWords) flags |= SB::SCFIND_WHOLEWORD;
  const bool regularExpression = s.RegularExpression && !s.Literal;
  if (regularExpression) flags |= SB::SCFIND_REGEXP | SB::SCFIND_CXX11REGEX;
  e.SendScintilla(SB::SCI_SETSEARCHFLAGS, (unsigned long)flags);

  const long selStart = e.SendScintilla(SB::SCI_GETSELECTIONSTART);
  const long selEnd = e.SendScintilla(SB::SCI_GETSELECTIONEND);
  long scopeStart = 0, scopeEnd = e.SendScintilla(SB::SCI_GETLENGTH);
  if (s.SelectedOnly && selStart != selEnd) {
    scopeStart = selStart;
    scopeEnd = selEnd;
  }
  long from = backwards ? scopeEnd : scopeStart;
  if (ContinueSearch) from = std::clamp(backwards ? selStart : selEnd, scopeStart, scopeEnd);

  int hits = 0;
  // Each hit is shown and asked about until the answer is All; then (and
  // without anybody to ask) the rest are replaced without showing each,
  // quietly where a replacement keeps the lines in place, and the last
  // replacement is selected at the end.
  bool askEach = Presenter != nullptr;
  const bool writesLineEnds = MayWriteLineEnd(replacementBytes, regularExpression);
  long lastStart = -1, lastEnd = -1;
  e.SendScintilla(SB::SCI_BEGINUNDOACTION);
  for (;;) {
    const long at = SearchIn(e, from, backwards ? scopeStart : scopeEnd, text);
    if (at == -2) {
      if (Presenter)
        Presenter->MessageDlg("The regular expression \"" + s.Text + "\" is not valid.", TMsgKind::Error, mbOK);
      hits = -1;
      break;
    }
    if (at < 0) break;
    const long end = e.SendScintilla(SB::SCI_GETTARGETEND);
    ++hits;
    if (!replace) {
      SelectHit(e, at, end, backwards);
      break;
    }
    TModalResult answer = TModalResult::All;
    if (askEach) {
      SelectHit(e, at, end, backwards);
      answer = Presenter->MessageDlg("Replace this occurrence of \"" + s.Text + "\"?", TMsgKind::Confirmation,
                                     mbYes | mbNo | mbAll | mbCancel, "Confirm replace");
    }
    if (answer == TModalResult::Cancel || answer == TModalResult::None) break;
    long next = backwards ? at : end;
    if (answer == TModalResult::Yes || answer == TModalResult::All) {
      askEach = askEach && answer != TModalResult::All;
      if (!askEach && !writesLineEnds && LineOf(e, at) == LineOf(e, end))
        BeginQuietEdits();
      else
        EndQuietEdits();
      e.SendScintilla(SB::SCI_SETTARGETSTART, (unsigned long)at);
      e.SendScintilla(SB::SCI_SETTARGETEND, (unsigned long)end);
      const long written =
          e.SendScintilla(regularExpression ? SB::SCI_REPLACETARGETRE : SB::SCI_REPLACETARGET,
                          (unsigned long)replacementBytes.size(), replacementBytes.data());
      scopeEnd += written - (end - at);
      next = backwards ? at : at + written;
      if (askEach) {
        SelectHit(e, at, at + written, backwards);
      } else {
        lastStart = at;
        lastEnd = at + written;
      }
    }
    // An empty match moves on by one character, so the loop ends.
    if (end == at) next += backwards ? -1 : 1;
    if (next < scopeStart || next > scopeEnd) break;
    from = next;
  }
  EndQuietEdits();
  if (lastStart >= 0) SelectHit(e, lastStart, lastEnd, backwards);
  e.SendScintilla(SB::SCI_ENDUNDOACTION);
  if (hits == 0) {
    // A regular expression is matched within each line: one that asks for
    // a line end finds nothing, which is said.
    const std::string said =
        regularExpression && MayWriteLineEnd(s.Text, true) ? s.Text + "\r\n\r\n" + LineEndNotMatchedText : s.Text;
    if (Presenter) Presenter->MessageDlg(said, TMsgKind::Information, mbOK, FinishedSearchingCaption);
    const long pos = backwards ? e.SendScintilla(SB::SCI_GETSELECTIONSTART) : e.SendScintilla(SB::SCI_GETSELECTIONEND);
    e.SendScintilla(SB::SCI_SETSEL, (unsigned long)pos, pos);
  }
  return std::max(hits, 0);
}

int TfrmCodeEditor::RepeatIncrementalSearch() {
  TLastSearchSettings &s = LastSearchSettings;
  s.Backwards = s.CaseSensitive = s.SelectedOnly = s.WholeWords = false;
  s.Text = IncrementalSearchText ? *IncrementalSearchText : std::string();
  // The text as typed, whatever the dialogs' "Regular expression", which
  // stays as they left it: the incremental search has no tick of its own.
  // Find Next repeats it so.
  s.Literal = true;
  const int hits = Search(s, false, false);
  ContinueSearch = true;
  return hits;
}

bool TfrmCodeEditor::IncrementalSearchKey(QKeyEvent *event) {
  if (!IncrementalSearchText) return false;
  std::string &text = *IncrementalSearchText;  // UTF-8, as typed
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta: return event->key() != Qt::Key_Shift;
    case Qt::Key_Escape: *IncrementalSearchActive = false; return true;
    case Qt::Key_Backspace:
      // The last character goes, all its bytes.
      if (!text.empty()) {
        size_t last = text.size() - 1;
        while (last > 0 && ((unsigned char)text[last] & 0xC0) == 0x80) --last;
        text.resize(last);
      }
      ContinueSearch = false;
      RepeatIncrementalSearch();
      break;
    default: {
      // The character the key types; keys that type none are swallowed,
      // and so are characters the page cannot hold (said why).
      const QString typed = event->text();
      if (const std::string why = TextRefusal(typed, FUtf8Text, TTextUse::Searched); !why.empty()) {
        if (OnTextRefused) OnTextRefused(why);
        return true;
      }
      const bool oneCharacter = typed.size() == 1 || (typed.size() == 2 && typed[0].isHighSurrogate());
      if (!oneCharacter || typed[0].unicode() < ' ' || typed[0].unicode() == 0x7F) return true;
      const size_t before = text.size();
      text += KeptSearchText(typed);
      ContinueSearch = false;
      if (RepeatIncrementalSearch() == 0) text.resize(before);
      break;
    }
  }
  if (OnIncrementalSearch) OnIncrementalSearch(text);
  return true;
}
