// Search and replace in an editor page: the "Search Text" and "Replace
// text" dialogs, the settings every page shares (LastSearchSettings), and
// the page's operations (TfrmCodeEditor::ShowSearchDialog, SearchReplace,
// RepeatIncrementalSearch and the incremental-search keys, implemented in
// EditorSearch.cpp).
//
// SearchReplace runs on the editor's own search: plain text, or C++11
// regular expressions ("\1" in a replacement takes group 1), matched within
// each line (never across a line end; a search for "\r" or "\n" that finds
// nothing says so). The texts are what the user typed; a page looks for
// them (and writes a replacement) as it holds them: a UTF-8 page as their
// UTF-8 bytes, which it searches in whole characters (a match never begins
// or ends inside one, "." and a bracket of a regular expression take a
// whole character), another page as their Latin-1 bytes. Case is folded
// for the letters A to Z alone, on every page (the control's search folds
// no other letter). The incremental search looks for the text as typed:
// the dialogs' "Regular expression" is for the dialogs' searches and for
// Find Next after them; Find Next after an incremental search repeats it
// as it looked (TLastSearchSettings::Literal). A replace asks before each hit (Yes, No, All, Cancel), showing
// it selected; after All (and when nobody can be asked) the other hits are
// replaced in the same undo step without selecting each, and the last
// replacement is selected at the end. A search without a hit says so in a box captioned "Finished
// searching" that shows the text.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QRadioButton;

// Shared by all pages for the whole run; never stored. Texts are the
// characters typed, in UTF-8 (KeptSearchText, SearchTextOf).
struct TLastSearchSettings {
  std::string Text;
  std::string TextHistory;  // up to 10 texts joined by CR LF
  std::string ReplaceText;
  std::string ReplaceHistory;
  bool Backwards = false;
  bool CaseSensitive = false;
  bool FromCaret = false;
  bool SelectedOnly = false;
  bool WholeWords = false;
  bool RegularExpression = false;
  // The last search looked for Text as typed (the incremental search):
  // Find Next and Find Previous look for it so, whatever RegularExpression
  // says, until a dialog's OK.
  bool Literal = false;
};
extern TLastSearchSettings LastSearchSettings;

class TTextSearchDialog : public QDialog {
  Q_OBJECT
public:
  explicit TTextSearchDialog(QWidget *parent = nullptr);

  QComboBox *cbSearchText = nullptr;
  QCheckBox *cbSearchCaseSensitive = nullptr, *cbSearchWholeWords = nullptr, *cbSearchFromCursor = nullptr,
            *cbSearchSelectedOnly = nullptr, *cbRegularExpression = nullptr;
  QRadioButton *rbForward = nullptr, *rbBackward = nullptr;  // rgSearchDirection

  bool SearchBackwards() const;
  void SetSearchBackwards(bool value);
  bool SearchCaseSensitive() const;
  void SetSearchCaseSensitive(bool value);
  bool SearchFromCursor() const;
  void SetSearchFromCursor(bool value);
  bool SearchInSelectionOnly() const;
  void SetSearchInSelectionOnly(bool value);
  bool SearchWholeWords() const;
  void SetSearchWholeWords(bool value);
  bool SearchRegularExpression() const;
  void SetSearchRegularExpression(bool value);
  std::string SearchText() const;
  void SetSearchText(const std::string &value);
  std::string SearchTextHistory() const;
  void SetSearchTextHistory(const std::string &value);

  // OK: the texts go to the top of their histories.
  void accept() override;

protected:
  // The replace dialog's constructor adds its row.
  TTextSearchDialog(QWidget *parent, bool replace);
  virtual void FormCloseQuery();
  QComboBox *AddComboRow(const QString &label, const char *name);

private:
  void Build(bool replace);
};

class TTextReplaceDialog : public TTextSearchDialog {
  Q_OBJECT
public:
  explicit TTextReplaceDialog(QWidget *parent = nullptr);
  QComboBox *cbReplaceText = nullptr;

  std::string ReplaceText() const;
  void SetReplaceText(const std::string &value);
  std::string ReplaceTextHistory() const;
  void SetReplaceTextHistory(const std::string &value);

protected:
  void FormCloseQuery() override;
};

// Runs a search or replace dialog modally (QDialog::exec); tests replace it
// to fill and close the dialog.
extern std::function<int(TTextSearchDialog &dialog)> ExecuteSearchDialog;

// A text of the dialogs as the settings keep it (UTF-8), and back.
std::string KeptSearchText(const QString &text);
QString SearchTextOf(const std::string &kept);
