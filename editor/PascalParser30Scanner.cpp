// TPascalScanner: the token classes of the code model's Pascal grammar.
//   identifier  letter or "_", then letters, digits, "_"; a keyword when it
//               equals one (any letter case)
//   hexnumber   "$" hexdigits | "0x" hexdigits (either case of x)
//   binnumber   "%" binary digits
//   integer     digits (also right before "..")
//   real        digits "." [digits] ["E" [sign] digits] | digits "E" [sign] digits
//   sstring     "'" ... "'" with "''" inside, on one line
//   symbols     ; . .. ( ) , : := = ^ + - [ ] < > <= >= <> * / @
// A prefix of a class without its digits ("$", "0x", "%", "1E", a string
// cut by a line end) and every other character are the illegal token.
#include <array>
#include <string>
#include <unordered_map>

#include "PascalParser30.h"

namespace {

constexpr unsigned char EofCh = 0;

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
constexpr bool IsWordChar(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
constexpr unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

struct TKeyword {
  const char *Name;
  int Kind;
};

// The 48 keywords.
constexpr TKeyword Keywords[] = {
    {"ABSOLUTE", syAbsolute}, {"AND", syAnd},         {"ARRAY", syArray},
    {"ASM", syAsm},           {"BEGIN", syBegin},     {"CASE", syCase},
    {"CONST", syConst},       {"DIV", syDiv},         {"DO", syDo},
    {"DOWNTO", syDownto},     {"ELSE", syElse},       {"END", syEnd},
    {"FILE", syFile},         {"FOR", syFor},         {"FORWARD", syForward},
    {"FUNCTION", syFunction}, {"GOTO", syGoto},       {"IF", syIf},
    {"IMPLEMENTATION", syImplementation},             {"IN", syIn},
    {"LABEL", syLabel},       {"MOD", syMod},         {"NIL", syNil},
    {"NOT", syNot},           {"OF", syOf},           {"OR", syOr},
    {"ORG", syOrg},           {"PACKED", syPacked},   {"PROCEDURE", syProcedure},
    {"PROGRAM", syProgram},   {"RECORD", syRecord},   {"REGISTER", syRegister},
    {"REPEAT", syRepeat},     {"SET", sySet},         {"SHL", syShl},
    {"SHR", syShr},           {"STRING", syStringKw}, {"THEN", syThen},
    {"TO", syTo},             {"TYPE", syType},       {"UNIT", syUnit},
    {"UNTIL", syUntil},       {"USES", syUses},       {"VAR", syVar},
    {"VOLATILE", syVolatile}, {"WHILE", syWhile},     {"WITH", syWith},
    {"XOR", syXor},
};
static_assert(std::size(Keywords) == 48);

// Never destroyed: a parse of the editor's worker thread may still be
// running while the program's statics are destroyed at its exit.
const std::unordered_map<std::string, int> &KeywordMap() {
  static const std::unordered_map<std::string, int> *map = [] {
    auto *m = new std::unordered_map<std::string, int>;
    for (const TKeyword &k : Keywords) m->emplace(k.Name, k.Kind);
    return m;
  }();
  return *map;
}

constexpr size_t MaxTokenText = 255;

}  // namespace

int TPascalScanner::KeywordKind(std::string_view Word) {
  if (Word.size() > 14) return syIdent;  // longer than every keyword
  std::string upper(Word);
  for (char &c : upper) c = char(Upper((unsigned char)c));
  const auto &map = KeywordMap();
  const auto it = map.find(upper);
  return it == map.end() ? syIdent : it->second;
}

unsigned char TPascalScanner::ChAt(size_t Pos) const {
  if (Pos >= FSource.size()) return EofCh;
  const unsigned char c = (unsigned char)FSource[Pos];
  return c == 26 ? EofCh : c;
}

unsigned char TPascalScanner::Ch() const { return ChAt(FPos); }

// Steps over the current character, counting lines: CR starts a line, and
// LF unless a CR came right before it; both are the last line end.
void TPascalScanner::Next() {
  if (FPos >= FSource.size()) return;
  const char c = FSource[FPos];
  if (c == '\r') {
    ++FLine;
    FLineStart = int64_t(FPos);
  } else if (c == '\n') {
    if (FPos == 0 || FSource[FPos - 1] != '\r') ++FLine;
    FLineStart = int64_t(FPos);
  }
  ++FPos;
}

void TPascalScanner::SkipBlanksAndComments() {
  for (;;) {
    const unsigned char c = Ch();
    if (c == ' ' || (c >= 9 && c <= 13)) {
      Next();
    } else if (c == '{') {
      while (Ch() != EofCh && Ch() != '}') Next();
      Next();
    } else if (c == '(' && ChAt(FPos + 1) == '*') {
      Next();
      Next();
      while (Ch() != EofCh && !(Ch() == '*' && ChAt(FPos + 1) == ')')) Next();
      Next();
      Next();
    } else if (c == '/' && ChAt(FPos + 1) == '/') {
      // To the line end: CR, or LF in a text with bare LF line ends.
      while (Ch() != EofCh && Ch() != '\r' && Ch() != '\n') Next();
    } else {
      return;
    }
  }
}

TPasToken TPascalScanner::Get() {
  SkipBlanksAndComments();
  TPasToken token;
  token.Pos = FPos;
  token.Line = FLine;
  token.Column = int32_t(int64_t(FPos) - FLineStart);
  const unsigned char c = Ch();
  if (c == EofCh) {
    token.Kind = syEOF;
    return token;
  }
  if (IsLetter(c) || c == '_') {
    while (IsWordChar(Ch())) Next();
    token.Kind = KeywordKind(FSource.substr(token.Pos, FPos - token.Pos));
  } else if (IsDigit(c)) {
    Number(token);
  } else if (c == '$' || c == '%') {
    Next();
    const bool hex = c == '$';
    const size_t first = FPos;
    while (hex ? IsHex(Ch()) : (Ch() == '0' || Ch() == '1')) Next();
    token.Kind = FPos == first ? syIllegal : hex ? syHexNumber : syBinNumber;
  } else if (c == '\'') {
    StringLiteral(token);
  } else {
    Symbol(token);
  }
  token.Text = std::string(FSource.substr(token.Pos, std::min(FPos - token.Pos, MaxTokenText)));
  return token;
}

void TPascalScanner::Number(TPasToken &Token) {
  if (Ch() == '0' && Upper(ChAt(FPos + 1)) == 'X') {
    Next();
    Next();
    const size_t first = FPos;
    while (IsHex(Ch())) Next();
    Token.Kind = FPos == first ? syIllegal : syHexNumber;
    return;
  }
  while (IsDigit(Ch())) Next();
  Token.Kind = syInteger;
  if (Ch() == '.' && ChAt(FPos + 1) != '.') {
    Next();
    while (IsDigit(Ch())) Next();
    Token.Kind = syReal;
  }
  if (Upper(Ch()) == 'E') {
    Next();
    if (Ch() == '+' || Ch() == '-') Next();
    const size_t first = FPos;
    while (IsDigit(Ch())) Next();
    Token.Kind = FPos == first ? syIllegal : syReal;
  }
}

void TPascalScanner::StringLiteral(TPasToken &Token) {
  Next();
  for (;;) {
    const unsigned char c = Ch();
    if (c == EofCh || c == '\r' || c == '\n') {
      Token.Kind = syIllegal;
      return;
    }
    Next();
    if (c == '\'') {
      if (Ch() != '\'') break;
      Next();
    }
  }
  Token.Kind = syString;
}

void TPascalScanner::Symbol(TPasToken &Token) {
  const unsigned char c = Ch();
  const unsigned char n = ChAt(FPos + 1);
  Next();
  auto two = [&](int kind) {
    Next();
    Token.Kind = kind;
  };
  switch (c) {
    case ';': Token.Kind = sySemicolon; return;
    case '.': return n == '.' ? two(syDotDot) : void(Token.Kind = syPoint);
    case '(': Token.Kind = syLParen; return;
    case ')': Token.Kind = syRParen; return;
    case ',': Token.Kind = syComma; return;
    case ':': return n == '=' ? two(syAssign) : void(Token.Kind = syColon);
    case '=': Token.Kind = syEqual; return;
    case '^': Token.Kind = syCaret; return;
    case '+': Token.Kind = syPlus; return;
    case '-': Token.Kind = syMinus; return;
    case '[': Token.Kind = syLBrack; return;
    case ']': Token.Kind = syRBrack; return;
    case '<': return n == '=' ? two(syLessEqual) : n == '>' ? two(syNotEqual) : void(Token.Kind = syLess);
    case '>': return n == '=' ? two(syGreaterEqual) : void(Token.Kind = syGreater);
    case '*': Token.Kind = syStar; return;
    case '/': Token.Kind = sySlash; return;
    case '@': Token.Kind = syAt; return;
    default: Token.Kind = syIllegal; return;
  }
}
