/*
 * Cuts Pascal source into tokens, one per NextToken call, and classes each by kind. Every scanner
 * starts at FRun and leaves it just behind the token, while FTokenPos keeps the start. FRange
 * holds what outlasts a token: an open comment, an asm block, or a property or exports clause. It
 * decides whether NextToken goes on with a comment or chooses a scanner by the first character,
 * and whether words such as "read" are reserved. WordToken, the comment scanners and ";" change
 * it.
 */
#include "unPascalTokenSource.h"

#include "unWordTable.h"

using namespace TokenChars;

const char *const TPascalTokenSource::DefaultFilter =
    "Pascal Files (*.pas;*.pp;*.dpr;*.dpk;*.inc)|*.pas;*.pp;*.dpr;*.dpk;*.inc";

namespace {

// Attributes in the order the highlighter adds them (index = TPasAttribute).
constexpr TTokenAttributeInfo PasAttributes[] = {
    {"Assembler", false, false}, {"Comment", false, true},   {"Preprocessor", false, true},
    {"Identifier", false, false}, {"Reserved Word", true, false}, {"Number", false, false},
    {"Float", false, false},     {"Hexadecimal", false, false}, {"Binary", false, false},
    {"Space", false, false},     {"String", false, false},   {"Character", false, false},
    {"Symbol", false, false},    {"Label", false, false},
};

// Attribute of each token kind (index = TPasTokenKind); -1: end of line.
constexpr int KindAttribute[16] = {
    paAsm,    paComment, paIdentifier, paKey,   -1,    paNumber,    paSpace, paString,
    paSymbol, paSymbol,  paFloat,      paHex,   paBinary, paDirective, paChar, paLabel,
};

// Editor roles 0..7: comment, identifier, reserved word, string, space,
// symbol, (none), label.
constexpr int DefaultRoles[8] = {paComment, paIdentifier, paKey, paString, paSpace, paSymbol, -1, paLabel};

// Row data of a reserved word: the range condition in the low nibble, the
// range effect in the high nibble.
enum : uint8_t {
  // Both parts share one byte: "exports" has 0x40, so it is reserved everywhere and starts the
  // exports range, while "index" has 2, a condition without an effect.
  wcAlways = 0, wcProperty = 1, wcPropertyOrExports = 2, wcExports = 3,
  weAsm = 1 << 4, weEnd = 2 << 4, weProperty = 3 << 4, weExports = 4 << 4,
};

// A row with 0 is reserved everywhere and leaves the range alone. The words at the end have a
// condition and are plain identifiers when it does not hold.
constexpr TWordRow PasWords[] = {
    {"absolute", 0}, {"abstract", 0}, {"and", 0}, {"array", 0}, {"as", 0}, {"asm", weAsm},
    {"assembler", 0}, {"automated", 0}, {"begin", 0}, {"case", 0}, {"cdecl", 0}, {"class", 0},
    {"const", 0}, {"constructor", 0}, {"contains", 0}, {"default", 0}, {"deprecated", 0},
    {"destructor", 0}, {"dispid", 0}, {"dispinterface", 0}, {"div", 0}, {"do", 0}, {"downto", 0},
    {"dynamic", 0}, {"else", 0}, {"end", weEnd}, {"except", 0}, {"export", 0}, {"exports", weExports},
    {"external", 0}, {"far", 0}, {"file", 0}, {"finalization", 0}, {"finally", 0}, {"for", 0},
    {"forward", 0}, {"function", 0}, {"goto", 0}, {"if", 0}, {"implementation", 0}, {"in", 0},
    {"inherited", 0}, {"initialization", 0}, {"inline", 0}, {"interface", 0}, {"is", 0}, {"label", 0},
    {"library", 0}, {"message", 0}, {"mod", 0}, {"near", 0}, {"nil", 0}, {"not", 0}, {"object", 0},
    {"of", 0}, {"on", 0}, {"or", 0}, {"org", 0}, {"out", 0}, {"overload", 0}, {"override", 0},
    {"package", 0}, {"packed", 0}, {"pascal", 0}, {"platform", 0}, {"private", 0}, {"procedure", 0},
    {"program", 0}, {"property", weProperty}, {"protected", 0}, {"public", 0}, {"published", 0},
    {"raise", 0}, {"record", 0}, {"register", 0}, {"reintroduce", 0}, {"repeat", 0}, {"requires", 0},
    {"resourcestring", 0}, {"safecall", 0}, {"set", 0}, {"shl", 0}, {"shr", 0}, {"stdcall", 0},
    {"string", 0}, {"stringresource", 0}, {"then", 0}, {"threadvar", 0}, {"to", 0}, {"try", 0},
    {"type", 0}, {"unit", 0}, {"until", 0}, {"uses", 0}, {"var", 0}, {"virtual", 0}, {"volatile", 0},
    {"while", 0}, {"with", 0}, {"xor", 0},
    {"read", wcProperty}, {"write", wcProperty}, {"stored", wcProperty}, {"nodefault", wcProperty},
    {"readonly", wcProperty}, {"writeonly", wcProperty}, {"implements", wcProperty},
    {"index", wcPropertyOrExports}, {"name", wcExports},
};
// A new word changes this count, and its letter sum must stay below the table size of 192.
// "resourcestring" and "stringresource" both sum to 191, the highest value allowed, so different
// words can share a sum.
static_assert(std::size(PasWords) == 109);

// Hash letter values: "A".."Z" and "a".."z" 1..26, "_" 31, everything else 0;
// every reserved word sums to less than 192.
constexpr std::array<uint8_t, 256> PasLetterValues() {
  // Capital and small letters get the same values, so the sum does not depend on case: "begin" and
  // "BEGIN" both give 2 + 5 + 7 + 9 + 14 = 37.
  std::array<uint8_t, 256> v{};
  for (int c = 'A'; c <= 'Z'; ++c) v[size_t(c)] = uint8_t(c - 'A' + 1);
  for (int c = 'a'; c <= 'z'; ++c) v[size_t(c)] = uint8_t(c - 'a' + 1);
  v['_'] = 31;
  return v;
}

const TWordTable<192> &PasWordTable() {
  // Built on the first call and then shared by all token sources; the language makes this first
  // construction thread-safe.
  static const TWordTable<192> table(PasWords, PasLetterValues(), true);
  return table;
}

// Tells whether a word is reserved in the current range: "index" is within a property or exports
// clause, "name" only within exports, and "read" only within a property.
bool ConditionHolds(uint8_t condition, uint8_t range) {
  switch (condition) {
    case wcAlways: return true;
    case wcProperty: return range == prsProperty;
    case wcPropertyOrExports: return range == prsProperty || range == prsExports;
    default: return range == prsExports;
  }
}

bool IsBinaryDigit(unsigned char c) { return c == '0' || c == '1'; }
// "$" is accepted so that "#$0D" is one character token, just as "#13" is.
bool IsCharConstChar(unsigned char c) { return c == '$' || IsHexDigit(c); }

}  // namespace

void TPascalTokenSource::SetLine(std::string_view Text, int LineNumber) {
  StartText(Text, LineNumber);
  // The first token is read at once, so it is already current when SetLine returns.
  NextToken();
}

void TPascalTokenSource::NextToken() {
  // Cleared before every token, so it is true only while the word "asm" that opened a block is the
  // current token.
  FAsmStart = false;
  FTokenPos = FRun;
  // Inside an open comment the first character means nothing: a quote or a word there must not
  // start a token of its own.
  switch (FRange) {
    case prsAnsi:
    case prsAnsiAsm:
    case prsBor:
    case prsBorAsm: ContinueComment(); return;
    default: ScanByFirstChar(); return;
  }
}

// The mask keeps the index within the 16 entries of KindAttribute.
int TPascalTokenSource::TokenAttribute() const { return KindAttribute[CurrentTokenKind() & 0x0F]; }

int TPascalTokenSource::DefaultAttribute(int Index) const {
  return Index >= 0 && Index < int(std::size(DefaultRoles)) ? DefaultRoles[Index] : -1;
}

std::span<const TTokenAttributeInfo> TPascalTokenSource::Attributes() const { return PasAttributes; }

void TPascalTokenSource::ScanByFirstChar() {
  // Tested before the character is read. FRun does not move here, so further calls keep giving the
  // end token.
  if (AtEnd(FRun)) {
    FTokenID = ptkNull;
    return;
  }
  const unsigned char c = (unsigned char)FText[FRun];
  const unsigned char n = Ch(FRun + 1);
  switch (c) {
    case '\n':
    case '\r': return LineBreakToken();
    case '$': return DigitsToken(ptkHex, IsHexDigit);
    case '%': return DigitsToken(ptkBinary, IsBinaryDigit);
    case '#': return DigitsToken(ptkChar, IsCharConstChar);
    case '\'': return StringToken();
    case '{': {
      // The range is set before the scan, because BraceComment reads it to know where to return: a
      // comment opened inside an asm block leads back to prsAsm.
      FRange = FRange == prsAsm ? prsBorAsm : prsBor;
      FTokenID = (n == '$' && !AtEnd(FRun + 1)) ? ptkDirective : ptkComment;
      return BraceComment(FRun + 1);
    }
    case '(':
      if (n == '*') {
        FRange = FRange == prsAsm ? prsAnsiAsm : prsAnsi;
        FTokenID = ptkComment;
        return AnsiComment(FRun + 2);
      }
      return Symbol(n == '.' ? 2 : 1);
    case '/':
      if (n == '/') return LineComment();
      return Symbol(1);
    case ':':
    case '>': return Symbol(n == '=' ? 2 : 1);
    case '<': return Symbol(n == '=' || n == '>' ? 2 : 1);
    case '.': return Symbol(n == ')' || n == '.' ? 2 : 1);
    case '@': return Symbol(n == '@' ? 2 : 1);
    case ';':
      // The symbol is taken first, then the clause ends: in "property X: Byte read F;" the word
      // "read" is reserved, but after the ";" it is an identifier again. An asm range is not ended
      // by ";".
      Symbol(1);
      if (FRange == prsProperty || FRange == prsExports) FRange = prsDefault;
      return;
    case '!': case '"': case '&': case ')': case '*': case '+': case ',': case '-': case '=':
    case '?': case '[': case '\\': case ']': case '^': case '`': case '}': case '~': return Symbol(1);
    default: break;
  }
  if (IsWordStart(c)) return WordToken();
  if (IsDigit(c)) return NumberToken();
  if (IsBlankRunChar(c)) return BlankRun();
  // "|", NUL and codes 127-255: one byte each.
  FTokenID = ptkUnknown;
  // Even an unknown byte moves FRun on, so a loop over the tokens reaches the end.
  FRun += 1;
}

void TPascalTokenSource::LineBreakToken() {
  FTokenID = ptkSpace;
  FRun += (FText[FRun] == '\r' && Ch(FRun + 1) == '\n') ? 2 : 1;
}

void TPascalTokenSource::BlankRun() {
  FTokenID = ptkSpace;
  while (!AtEnd(FRun) && IsBlankRunChar((unsigned char)FText[FRun])) ++FRun;
}

void TPascalTokenSource::Symbol(size_t Length) {
  FTokenID = ptkSymbol;
  FRun += Length;
}

// The lead character ("$", "%" or "#") and the characters of its class that
// follow.
void TPascalTokenSource::DigitsToken(TPasTokenKind Kind, bool (*Digit)(unsigned char)) {
  FTokenID = Kind;
  // Scanning starts behind the lead character, so a lone "$" still gives a token one character
  // long.
  size_t p = FRun + 1;
  while (!AtEnd(p) && Digit((unsigned char)FText[p])) ++p;
  FRun = p;
}

void TPascalTokenSource::WordToken() {
  size_t p = FRun;
  while (!AtEnd(p) && IsWordChar((unsigned char)FText[p])) ++p;
  const std::string_view word = FText.substr(FRun, p - FRun);
  FTokenID = ptkIdentifier;
  const TWordRow *row = PasWordTable().Find(word);
  // The condition is tested against the range as it was before this word; only then may the word
  // change it. A word that fails the test stays an identifier.
  if (row && ConditionHolds(row->Data & 0x0F, FRange)) {
    FTokenID = ptkKey;
    switch (row->Data & 0xF0) {
      case weAsm:
        FRange = prsAsm;
        FAsmStart = true;
        break;
      case weEnd: FRange = prsDefault; break;
      case weProperty: FRange = prsProperty; break;
      case weExports: FRange = prsExports; break;
      default: break;
    }
  }
  // An identifier (or reserved word) and ":" that end the line form a label.
  if (Ch(p) == ':' && !AtEnd(p) && AtLineBreak(p + 1)) {
    // The colon becomes part of the token: "loop:" at the end of a line is one label of five
    // characters, while in "x: Byte" the colon is left to be a symbol.
    FTokenID = ptkLabel;
    ++p;
  }
  FRun = p;
}

// Digits with "." (not "..") or an exponent make a float; "0x" makes the rest
// hexadecimal; "+" and "-" belong only right after the exponent letter.
void TPascalTokenSource::NumberToken() {
  FTokenID = ptkNumber;
  size_t p = FRun;
  for (; !AtEnd(p); ++p) {
    const unsigned char c = (unsigned char)FText[p];
    const unsigned char prev = p > FRun ? (unsigned char)FText[p - 1] : 0;
    if (IsDigit(c)) continue;
    if (c == '.') {
      // In "1..5" the number ends after "1", which leaves ".." to be read as one range symbol.
      if (Ch(p + 1) == '.') break;
      FTokenID = ptkFloat;
    } else if (c == 'E' || c == 'e') {
      FTokenID = ptkFloat;
    } else if (c == '+' || c == '-') {
      // "1.5e-3" is one float because "-" follows the "e"; "1.5-3" stops at "-", where the
      // character before it is "5".
      if (FTokenID != ptkFloat || (prev != 'E' && prev != 'e')) break;
    } else if (c == 'X' || c == 'x') {
      if (prev != '0') break;
      FTokenID = ptkHex;
      // The hexadecimal digits are read here and not by the outer loop, which would take "E" for
      // an exponent and stop at "A".
      ++p;
      while (!AtEnd(p) && IsHexDigit((unsigned char)FText[p])) ++p;
      break;
    } else {
      break;
    }
  }
  FRun = p;
}

void TPascalTokenSource::StringToken() {
  FTokenID = ptkString;
  size_t p = FRun + 1;
  while (!AtLineBreak(p)) {
    if (FText[p] == '\'') {
      // A doubled quote stands for one quote inside the string, so 'it''s' stays a single token.
      if (Ch(p + 1) == '\'' && !AtEnd(p + 1)) {
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    ++p;
  }
  // A string without a closing quote ends at the line end and leaves the range alone, so the next
  // line does not start inside it.
  FRun = p;
}

// A brace comment up to and including "}", or up to the line end (the range
// state then carries it on).
void TPascalTokenSource::BraceComment(size_t SearchFrom) {
  size_t p = SearchFrom;
  // AtLineBreak is also true at the end of the text, so the read below stays within bounds.
  while (!AtLineBreak(p)) {
    if (FText[p++] == '}') {
      FRange = FRange == prsBorAsm ? prsAsm : prsDefault;
      break;
    }
  }
  FRun = p;
}

void TPascalTokenSource::AnsiComment(size_t SearchFrom) {
  // For a new comment the search starts behind "(*", so the star of "(*)" cannot close it as well.
  // A continued comment is searched from its first character. Without "*)" the range stays set and
  // the next token goes on with the comment.
  size_t p = SearchFrom;
  while (!AtLineBreak(p)) {
    if (FText[p] == '*' && Ch(p + 1) == ')' && !AtEnd(p + 1)) {
      p += 2;
      FRange = FRange == prsAnsiAsm ? prsAsm : prsDefault;
      break;
    }
    ++p;
  }
  FRun = p;
}

// The range is not touched, since this comment ends with its line.
void TPascalTokenSource::LineComment() {
  FTokenID = ptkComment;
  size_t p = FRun + 2;
  while (!AtLineBreak(p)) ++p;
  FRun = p;
}

void TPascalTokenSource::ContinueComment() {
  // A line break inside a comment becomes a space token of its own and the range stays, so an
  // empty line gives no empty comment token.
  if (AtLineBreak(FRun)) {
    if (AtEnd(FRun))
      FTokenID = ptkNull;
    else
      LineBreakToken();
    return;
  }
  FTokenID = ptkComment;
  // The two comment forms end only at their own closing mark, so a "}" inside "(* *)" is ordinary
  // text.
  if (FRange == prsAnsi || FRange == prsAnsiAsm)
    AnsiComment(FRun);
  else
    BraceComment(FRun);
}
