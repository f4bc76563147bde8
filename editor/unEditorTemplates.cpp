/*
 * Turns template text into a list of keys, descriptions and code, turns such a list back into
 * text, and looks words up for expansion and correction. Loading passes the file's bytes through
 * LoadFromText into FItems, which Find scans and Expand reads. Saving is static and works on the
 * list it is given, so FItems stays as it was. Both lookups run front to back and ignore case.
 */
#include "unEditorTemplates.h"

#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"

namespace {
// Splits at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // A last line without a line end is kept, while a text that ends in a line end gives no extra
  // empty line: "a", CR LF, CR LF, "b" gives "a", "" and "b".
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The length test comes first because front() and back() are undefined on an empty string.
bool IsHeader(const std::string &line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}
}  // namespace

bool TAutoCompleteTemplates::LoadFromFile(const std::string &fileName) {
  FItems.clear();
  // A settings file: never waited on (a FIFO), never read past any real
  // size, not read when damaged.
  std::string bytes, why;
  if (!ReadSettingsText(fileName, bytes, why)) return false;
  LoadFromText(bytes);
  return true;
}

void TAutoCompleteTemplates::LoadFromText(const std::string &text) {
  FItems.clear();
  std::vector<std::string> code;
  // Closes the template opened last, so it must run before the next header is pushed and once more
  // after the last line. Before the first header there is nothing to close, and no code has been
  // collected either.
  auto finish = [&] {
    if (FItems.empty()) return;
    // The empty line that ends a template is no part of its code.
    while (!code.empty() && code.back().empty()) code.pop_back();
    std::string joined;
    for (size_t i = 0; i < code.size(); ++i) joined += (i ? "\r\n" : "") + code[i];
    FItems.back().Code = joined;
    code.clear();
  };
  for (const std::string &line : SplitLines(text)) {
    if (IsHeader(line)) {
      finish();
      const std::string inner = line.substr(1, line.size() - 2);
      // Only the first bar splits the header: "if | If block" gives the key "if" and the
      // description "If block". Without a bar the whole header is the key.
      const size_t bar = inner.find('|');
      TAutoCompleteTemplate t;
      t.Key = Trim(bar == std::string::npos ? inner : inner.substr(0, bar));
      t.Description = bar == std::string::npos ? "" : Trim(inner.substr(bar + 1));
      FItems.push_back(t);
    } else if (!FItems.empty()) {
      code.push_back(line);
    }
  }
  finish();
}

std::string TAutoCompleteTemplates::FileText(const std::vector<TAutoCompleteTemplate> &items) {
  std::string text;
  for (const TAutoCompleteTemplate &t : items)
    text += "[" + t.Key + " | " + t.Description + "]\r\n" + TrimRight(t.Code) + "\r\n\r\n";
  return text;
}

bool TAutoCompleteTemplates::SaveToFile(const std::string &fileName, const std::vector<TAutoCompleteTemplate> &items,
                                        std::string *error) {
  return WriteSettingsBytes(fileName, FileText(items), error);
}

const TAutoCompleteTemplate *TAutoCompleteTemplates::Find(const std::string &key) const {
  // An empty key matches nothing, even when a header "[]" left a template with an empty key. The
  // pointer returned goes into FItems and dies with the next load.
  for (const TAutoCompleteTemplate &t : FItems)
    if (!key.empty() && SameText(t.Key, key)) return &t;
  return nullptr;
}

std::optional<TAutoCompleteTemplates::TExpansion> TAutoCompleteTemplates::Expand(const std::string &key) const {
  const TAutoCompleteTemplate *t = Find(key);
  if (!t) return std::nullopt;
  TExpansion e;
  const size_t bar = t->Code.find('|');
  if (bar == std::string::npos) {
    e.Text = t->Code;
    e.Caret = e.Text.size();
  } else {
    // Only the first mark is cut out, and its offset is then the caret: "if | then" becomes "if
    // then" with the caret at 3.
    e.Text = t->Code.substr(0, bar) + t->Code.substr(bar + 1);
    e.Caret = bar;
  }
  return e;
}

void TAutoCorrect::Add(const std::string &original, const std::string &corrected) {
  if (original.empty()) return;
  // A word already listed, ignoring case, gets the new correction in its old place, so each word
  // has one pair.
  for (auto &p : FPairs)
    if (SameText(p.first, original)) {
      p.second = corrected;
      return;
    }
  FPairs.emplace_back(original, corrected);
}

std::optional<std::string> TAutoCorrect::Correction(const std::string &word) const {
  if (!Enabled || word.empty()) return std::nullopt;
  for (const auto &p : FPairs)
    if (SameText(p.first, word)) {
      // This comparison is exact, unlike the one above: with the pair "begin" and "Begin", "BEGIN"
      // is corrected but "Begin" is left alone.
      if (p.second == word) return std::nullopt;
      return p.second;
    }
  return std::nullopt;
}
