// Colour schemes (".col" files): one INI section per highlighter attribute
// name with the keys "Background" and "Foreground" (colours as decimal
// numbers in blue-green-red byte order, 0x00BBGGRR; values outside 0 to
// 0xFFFFFF mean "no colour") and "Style" (bits: bold 1, italic 2,
// underline 4, strikeout 8). Loaded into every highlighter by attribute
// name: a scheme may hold attributes one language lacks, and a language's
// attribute missing from the scheme keeps its colours.
//
// Colours are kept here as 0xRRGGBB (-1 none); the conversion to and from
// the file's byte order happens only in LoadFromFile and SaveToFile.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum TFontStyleBit : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TSchemeAttribute {
  std::string Name;
  int32_t Background = -1;  // 0xRRGGBB, -1 none
  int32_t Foreground = -1;
  int Style = 0;  // TFontStyleBit set
};

class TColorScheme {
public:
  // False when the file is missing or unreadable (the scheme stays empty).
  bool LoadFromFile(const std::string &fileName);
  // Writes every attribute safely; false, with the reason in `error`, when
  // the file could not be written (or exists and could not be read).
  bool SaveToFile(const std::string &fileName, std::string *error = nullptr) const;

  const std::vector<TSchemeAttribute> &Attributes() const { return FAttributes; }
  // The attribute of `name` (case-insensitive); nullptr when absent.
  const TSchemeAttribute *Find(const std::string &name) const;
  // Adds or replaces the attribute of its name.
  void Set(const TSchemeAttribute &attribute);
  void Clear() { FAttributes.clear(); }

private:
  std::vector<TSchemeAttribute> FAttributes;
};

// 0x00BBGGRR <-> 0xRRGGBB; values outside 0..0xFFFFFF give -1 (none).
int32_t ColorFromFile(int64_t value);
int64_t ColorToFile(int32_t rgb);

// Scheme names: the two shipped schemes cannot be deleted; new schemes are
// named "NewScheme" followed by the first of 1 to 99 not in use, and a
// name holds only letters, digits and "_".
extern const char *const BuiltInSchemes[2];  // "kolvaDream", "Nightcoast"
bool IsBuiltInScheme(const std::string &name);  // ignoring case
// "" when NewScheme1 to NewScheme99 are all in `names`.
std::string NewSchemeName(const std::vector<std::string> &names);
bool IsSchemeNameCharacter(char c);
