/*
 * Splits Basic text into tokens for colouring. SetLine starts a text and reads its first token at
 * once; each NextToken then sets FTokenPos to the old FRun, picks a branch by the first character
 * and moves FRun behind the token, until vtkNull reports the end. Words are looked up in a hash
 * table built from VBWordList, and the token kind is turned into an attribute through
 * KindAttribute. FAsm outlives the line: WordToken changes it and the "#" branch reads it.
 */
#include "unBasicTokenSource.h"

#include "unWordTable.h"

using namespace TokenChars;

namespace {

// The order has to follow TVBAttribute, because KindAttribute and DefaultRoles refer to these
// entries by its values.
constexpr TTokenAttributeInfo VBAttributes[] = {
    {"Preprocessor", false, true}, {"Comment", false, true}, {"Identifier", false, false},
    {"Reserved Word", true, false}, {"Binary", false, false}, {"Number", false, false},
    {"Float", false, false},       {"Space", false, false},  {"String", false, false},
    {"Symbol", false, false},      {"Hexadecimal", false, false}, {"Label", false, false},
};

// Attribute of each kind (index = TVBTokenKind); -1: end of line, unused 10.
constexpr int KindAttribute[15] = {
    vaComment, vaIdentifier, vaKey, -1, vaNumber, vaHex, vaSpace, vaString,
    vaSymbol,  vaLabel,      -1,    vaFloat, vaBinary, vaDirective, vaIdentifier,
};

constexpr int DefaultRoles[8] = {vaComment, vaIdentifier, vaKey, vaString, vaSpace, vaSymbol, vaHex, vaLabel};

// clang-format off
constexpr const char *VBWordList[] = {
  "abs", "absolute", "and", "appactivate", "array", "as", "asc", "asm", "atn", "attribute", "base", "beep",
  "begin", "boolean", "byref", "byte", "call", "case", "cbool", "cbyte", "ccur", "cdate", "cdbl", "char",
  "chdir", "chdrive", "chr", "cint", "circle", "class", "clear", "clng", "close", "command", "compare",
  "const", "cos", "createobject", "csng", "cstr", "curdir", "currency", "cvar", "cverr", "date", "dateadd",
  "datediff", "datepart", "dateserial", "datevalue", "ddb", "deftype", "dim", "dir", "div", "do", "doevents",
  "double", "each", "else", "empty", "end", "environ", "eof", "eqv", "erase", "err", "error", "exit", "exp",
  "explicit", "fileattr", "filecopy", "filedatetime", "filelen", "fix", "float", "for", "form", "format",
  "freefile", "function", "fv", "get", "getattr", "getobject", "gosub", "goto", "hex", "hour", "if", "iif",
  "imp", "implements", "include", "input", "instr", "int", "integer", "ipmt", "irr", "is", "isarray",
  "isdate", "isempty", "iserror", "ismissing", "isnull", "isnumeric", "isobject", "kill", "lbound", "lcase",
  "left", "len", "let", "line", "loc", "lock", "lof", "log", "long", "longint", "longword", "loop", "lset",
  "ltrim", "me", "mid", "minute", "mirr", "mkdir", "mod", "module", "month", "msgbox", "new", "next", "not",
  "nothing", "now", "nper", "npv", "object", "oct", "on", "open", "option", "or", "org", "pmt", "ppmt",
  "print", "private", "procedure", "program", "property", "pset", "public", "put", "pv", "qbcolor", "raise",
  "randomize", "rate", "real", "redim", "register", "reset", "resume", "return", "rgb", "right", "rmdir",
  "rnd", "rset", "rtrim", "second", "seek", "select", "sendkeys", "set", "setattr", "sgn", "shell", "short",
  "sin", "single", "sln", "space", "spc", "sqr", "static", "step", "stop", "str", "strcomp", "strconv",
  "string", "structure", "sub", "switch", "syd", "symbol", "system", "tab", "tan", "then", "time", "timer",
  "timeserial", "timevalue", "to", "trim", "typedef", "typename", "ubound", "ucase", "unlock", "until", "val",
  "variant", "vartype", "version", "volatile", "weekday", "wend", "while", "width", "with", "word", "write",
  "xor",
};
// clang-format on

// Hash values: letters 1..26 whatever their case, "_" 31, all else 0.
constexpr std::array<uint8_t, 256> VBCharValues() {
  // Both cases of a letter get the same value, so "If" and "if" hash alike (9 and 6), as a lookup
  // that ignores case needs.
  std::array<uint8_t, 256> v{};
  for (int c = 'A'; c <= 'Z'; ++c) v[size_t(c)] = uint8_t(c - 'A' + 1);
  for (int c = 'a'; c <= 'z'; ++c) v[size_t(c)] = uint8_t(c - 'a' + 1);
  v['_'] = 31;
  return v;
}

const TWordTable<146> &VBWordTable() {
  static const std::vector<TWordRow> rows = [] {
    // The data of a row is 0 throughout, since WordToken asks merely whether a word is in the
    // table.
    std::vector<TWordRow> r;
    for (const char *w : VBWordList) r.push_back({w, 0});
    return r;
  }();
  static const TWordTable<146> table(rows, VBCharValues(), true);
  return table;
}

// Compares without regard to the case of `a`; `b` has to be given in lower case, as it is not
// folded. Both must end together: neither "as" nor "asmx" equals "asm".
bool SameWord(std::string_view a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (LowerAscii((unsigned char)a[i]) != (unsigned char)b[i]) return false;
  return i == a.size() && !b[i];
}

}  // namespace

// Guards the list against a word lost or added by accident; a deliberate change has to adjust the
// count.
static_assert(std::size(VBWordList) == 233);

void TBasicTokenSource::SetLine(std::string_view Text, int LineNumber) {
  StartText(Text, LineNumber);
  NextToken();
}

int TBasicTokenSource::TokenAttribute() const { return KindAttribute[FTokenID]; }

int TBasicTokenSource::DefaultAttribute(int Index) const {
  return Index >= 0 && Index < int(std::size(DefaultRoles)) ? DefaultRoles[Index] : -1;
}

std::span<const TTokenAttributeInfo> TBasicTokenSource::Attributes() const { return VBAttributes; }

// Stops before the line break, which becomes a token of its own. FTokenPos is untouched, so a
// comment begun by "rem" includes that word.
void TBasicTokenSource::ToLineEnd(TVBTokenKind Kind) {
  FTokenID = Kind;
  while (!AtLineBreak(FRun)) ++FRun;
}

void TBasicTokenSource::NextToken() {
  FTokenPos = FRun;
  if (AtEnd(FRun)) {
    FTokenID = vtkNull;
    return;
  }
  const unsigned char c = (unsigned char)FText[FRun];
  const unsigned char n = Ch(FRun + 1);
  switch (c) {
    case '\n':
    case '\r':
      FTokenID = vtkSpace;
      // A "\r\n" pair is one token, so it does not count as two breaks.
      FRun += (c == '\r' && n == '\n' && !AtEnd(FRun + 1)) ? 2 : 1;
      return;
    case '%':
      FTokenID = vtkBinary;
      // The run ends at the first other character: "%1012" gives the binary token "%101" and then
      // the number "2".
      for (++FRun; !AtEnd(FRun) && (FText[FRun] == '0' || FText[FRun] == '1');) ++FRun;
      return;
    case '#':
      FTokenID = FAsm ? vtkIdentifier : vtkDirective;
      // Runs to and including the next "#", or to the line end when there is none, as with a
      // directive that has no closing "#".
      for (++FRun; !AtLineBreak(FRun);)
        if (FText[FRun++] == '#') break;
      return;
    case '"': return StringToken();
    case '\'': return ToLineEnd(vtkComment);
    case '<':
      FTokenID = vtkSymbol;
      ++FRun;
      if (!AtEnd(FRun) && (FText[FRun] == '=' || FText[FRun] == '>')) ++FRun;
      if (!AtEnd(FRun) && FText[FRun] == '<') ++FRun;
      return;
    case '>':
      FTokenID = vtkSymbol;
      ++FRun;
      if (!AtEnd(FRun) && FText[FRun] == '=') ++FRun;
      if (!AtEnd(FRun) && FText[FRun] == '>') ++FRun;
      return;
    case '&': case '(': case ')': case '*': case '+': case ',': case '-': case '.': case '/': case ':':
    case ';': case '=': case '[': case ']': case '^': case '{': case '}':
      FTokenID = vtkSymbol;
      ++FRun;
      return;
    default: break;
  }
  // Punctuation and line breaks are dealt with by now, so what is left is told apart by character
  // class.
  if (IsWordStart(c)) return WordToken();
  if (c == '$' || IsDigit(c)) return NumberToken();
  if (IsBlankRunChar(c)) {
    FTokenID = vtkSpace;
    while (!AtEnd(FRun) && IsBlankRunChar((unsigned char)FText[FRun])) ++FRun;
    return;
  }
  // "!", "?", "@", "\", "`", "|", "~", NUL and codes 127-255: one byte each.
  FTokenID = vtkUnknown;
  ++FRun;
}

void TBasicTokenSource::WordToken() {
  size_t p = FRun;
  while (!AtEnd(p) && IsWordChar((unsigned char)FText[p])) ++p;
  const std::string_view word = FText.substr(FRun, p - FRun);
  // Tested ahead of the table, because the rest of the line is comment text and must not be read
  // as words.
  if (SameWord(word, "rem")) {
    FRun = p;
    return ToLineEnd(vtkComment);
  }
  // This is provisional: a colon directly behind the word makes it a label below, even a reserved
  // word, so "loop:" is a label while "loop :" is not.
  FTokenID = VBWordTable().Find(word) ? vtkKey : vtkIdentifier;
  if (SameWord(word, "asm"))
    FAsm = true;
  else if (SameWord(word, "end"))
    FAsm = false;
  // The colon stays a token of its own.
  if (Ch(p) == ':' && !AtEnd(p)) FTokenID = vtkLabel;
  FRun = p;
}

void TBasicTokenSource::NumberToken() {
  const unsigned char c = (unsigned char)FText[FRun];
  const unsigned char n = Ch(FRun + 1), n2 = Ch(FRun + 2);
  // Takes hexadecimal digits and also "x", so a scan begun at FRun + 1 passes the "x" of "0x1F"
  // and ends behind the "F".
  auto hexRun = [this](size_t p) {
    while (!AtEnd(p) && (IsHexDigit((unsigned char)FText[p]) || FText[p] == 'x' || FText[p] == 'X')) ++p;
    FRun = p;
  };
  if (c == '$') {
    FTokenID = vtkHex;
    return hexRun(FRun + 1);
  }
  // A hexadecimal digit must follow the "x". Otherwise the "0" is read as a decimal number and the
  // "x" starts a word.
  if (c == '0' && (n == 'x' || n == 'X') && IsHexDigit(n2) && !AtEnd(FRun + 2)) {
    FTokenID = vtkHex;
    return hexRun(FRun + 1);
  }
  // Binary digits behind "0b" are reported as vtkHex, unlike the "%" form, which is vtkBinary.
  if (c == '0' && (n == 'b' || n == 'B') && (n2 == '0' || n2 == '1') && !AtEnd(FRun + 2)) {
    FTokenID = vtkHex;
    size_t p = FRun + 1;
    while (!AtEnd(p) && std::string_view("01Bb").find(FText[p]) != std::string_view::npos) ++p;
    FRun = p;
    return;
  }
  FTokenID = vtkNumber;
  size_t p = FRun;
  // A point or an exponent letter turns the number into a float, and a sign belongs to it just
  // behind "E" or "e". "1.5e-3" is thus one float, while "7-3" stops at the minus and "1..5" stops
  // before the two points.
  for (; !AtEnd(p); ++p) {
    const unsigned char d = (unsigned char)FText[p];
    const unsigned char prev = p > FRun ? (unsigned char)FText[p - 1] : 0;
    if (IsDigit(d)) continue;
    if (d == '.') {
      if (Ch(p + 1) == '.' && !AtEnd(p + 1)) break;
      FTokenID = vtkFloat;
    } else if (d == 'E' || d == 'e') {
      FTokenID = vtkFloat;
    } else if (d == '+' || d == '-') {
      if (FTokenID != vtkFloat || (prev != 'E' && prev != 'e')) break;
    } else {
      break;
    }
  }
  FRun = p;
}

// "..." to and including the closing quote or to the end of the line; after
// three quotes the search starts behind the third.
void TBasicTokenSource::StringToken() {
  // A doubled quote inside a string ends one token and starts the next: "a""b" gives two string
  // tokens side by side.
  FTokenID = vtkString;
  size_t p = FRun;
  if (Ch(p + 1) == '"' && Ch(p + 2) == '"' && !AtEnd(p + 2)) p += 2;
  for (++p; !AtLineBreak(p);)
    if (FText[p++] == '"') break;
  FRun = p;
}
