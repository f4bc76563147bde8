// The editor's two word helpers, free of any widget:
//
// TAutoCompleteTemplates: the templates of "AutoComplete.act". Each template
// is a header line "[" key word " | " description "]", its code lines and an
// empty line. Ctrl+J replaces the key word before the caret with the code;
// "|" in the code marks where the caret goes (the mark itself is removed).
//
// TAutoCorrect: pairs of a word and its correction, applied when a word
// ends (the user types a character that is no word character). The editor
// page refuses corrections inside comments and strings.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct TAutoCompleteTemplate {
  std::string Key, Description;
  std::string Code;  // lines joined with CR LF, without a trailing line end
};

class TAutoCompleteTemplates {
public:
  // False when the file is missing or unreadable (the list is then empty).
  bool LoadFromFile(const std::string &fileName);
  void LoadFromText(const std::string &text);
  // The file's text: per template "[" key " | " description "]", its code
  // right-trimmed, and an empty line, every line ended by CR LF.
  static std::string FileText(const std::vector<TAutoCompleteTemplate> &items);
  // Writes `items` safely; false (the old file kept) when it cannot be written.
  // Not over a file that exists but cannot be read; false, with the reason
  // in `error`, when the file is not written.
  static bool SaveToFile(const std::string &fileName, const std::vector<TAutoCompleteTemplate> &items,
                         std::string *error = nullptr);
  const std::vector<TAutoCompleteTemplate> &Items() const { return FItems; }
  // The template of `key` (case-insensitive); nullptr when none.
  const TAutoCompleteTemplate *Find(const std::string &key) const;

  // What Ctrl+J inserts for `key`: the code without its caret mark, and the
  // caret's offset in it (the end when the code has no mark).
  struct TExpansion {
    std::string Text;
    size_t Caret = 0;
  };
  std::optional<TExpansion> Expand(const std::string &key) const;

private:
  std::vector<TAutoCompleteTemplate> FItems;
};

class TAutoCorrect {
public:
  bool Enabled = false;
  void Clear() { FPairs.clear(); }
  void Add(const std::string &original, const std::string &corrected);
  int Count() const { return int(FPairs.size()); }
  // The correction of `word` (compared ignoring case); nothing when the
  // engine is off, the word is unknown or already spelled so.
  std::optional<std::string> Correction(const std::string &word) const;

private:
  std::vector<std::pair<std::string, std::string>> FPairs;
};
