// Find in Files without a window: the whole-word test, the search of one
// file's text for the rows of the results window, and "findfiles.ini" with
// the dialog's histories and choices.
//
// Texts are bytes shown as Latin-1: letters are the ASCII letters and the
// Latin-1 letters (0xAA, 0xB5, 0xBA, 0xC0-0xFF except 0xD7 and 0xF7), and
// case is folded over both. A UTF-8 text (TTextSearchOptions::Utf8) is read
// as its characters: the same letters (every character beyond Latin-1 is a
// letter too), case folded over them, and a hit begins and ends between
// characters.
#pragma once
#include <string>
#include <vector>

class TIniFile;

bool IsLatin1Letter(unsigned char c);
// A letter, a digit or "_": a character that continues a word.
bool IsWordCharacter(unsigned char c);
std::string Latin1LowerCase(std::string s);
std::string Latin1UpperCase(std::string s);

// The position (from 1) of the first whole-word occurrence of Needle in Text
// at or after Start: neither the character before it nor the one after it
// is a letter, a digit or "_". 0 when there is none or Text is ''; 1 when
// Needle is ''. Without CaseSensitive both are compared in lower case.
int WholeWordPos(const std::string &needle, const std::string &text, bool caseSensitive, int start = 1);

// One result row: the first hit of a line.
struct TFindHit {
  int Line = 0;    // from 1
  int Column = 0;  // from 1
  std::string Text;  // the line from the hit, or from 9 characters before it
};

struct TTextSearchOptions {
  std::string Text;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool Utf8 = false;  // Text and the file are UTF-8
};

// Every line of `bytes` (CR LF, LF or CR line ends) holding the text, at the
// column of its first hit. Nothing for an empty text.
std::vector<TFindHit> SearchFileText(const std::string &bytes, const TTextSearchOptions &options);
// The "Text" column of a hit at `column` (from 1, a byte's) of `line`: the
// line from the hit when at most 9 characters stand before it, else from 9
// characters before it; a UTF-8 line (`utf8`) counts its characters.
std::string HitText(const std::string &line, int column, bool utf8 = false);

// The histories and choices of the Find in Files dialog in "findfiles.ini".
// Each history is most recent first, at most HistoryLimit entries.
struct TFindFilesSettings {
  static constexpr int HistoryLimit = 10;
  std::vector<std::string> Texts, Masks, Folders;
  bool CaseSensitive = false;  // FS1
  bool WholeWords = false;     // FS2
  int Where = 0;               // FS6: 0 current file, 1 all open files, 2 folders
  bool SubFolders = false;     // FS7

  void Load(const TIniFile &ini);
  void Save(TIniFile &ini) const;
};

// Puts `item` at the top of `history` (moving it there when it is already
// in it), then cuts the history to `limit` entries. An empty item changes
// nothing.
void PushHistory(std::vector<std::string> &history, const std::string &item,
                 int limit = TFindFilesSettings::HistoryLimit);
