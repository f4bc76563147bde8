/*
 * Splits C and C++ text into tokens for colouring, with FRange carrying unfinished constructs from
 * one line to the next. SetLine prepares the line and reads the first token; NextToken then looks
 * at FRange and either continues a comment, string or directive or lets ScanByFirstChar choose a
 * scanner by the first character. The scanners set FTokenID, move FRun behind the token and change
 * FRange when a construct opens or closes. Within asm code the tokens keep their scanned kind in
 * FTokenID, and CurrentTokenKind replaces it when the attribute is asked for.
 */
#include "unCTokenSource.h"

#include "unWordTable.h"

using namespace TokenChars;

// The text before the bar is what a file dialog displays and the patterns behind it do the
// matching, so a new extension belongs in both.
const char *const TCTokenSource::DefaultFilter = "C/C++ Files (*.c;*.cpp;*.h;*.hpp)|*.c;*.cpp;*.h;*.hpp";

namespace {

// Attributes in the order the highlighter adds them (index = TCppAttribute).
constexpr TTokenAttributeInfo CppAttributes[] = {
    {"Assembler", false, false},   {"Comment", false, true},     {"Identifier", false, false},
    {"Illegal Char", false, false}, {"Reserved Word", true, false}, {"Number", false, false},
    {"Character", false, false},   {"Float", false, false},      {"Hexadecimal", false, false},
    {"Octal", false, false},       {"Space", false, false},      {"String", false, false},
    {"Symbol", false, false},      {"Binary", false, false},     {"Preprocessor", false, false},
};

// Attribute of each token kind (index = TCppTokenKind); -1: end of line.
constexpr int KindAttribute[16] = {
    caAsm,   caComment, caDirective, caIdentifier, caKey, -1,    caNumber, caSpace,
    caString, caSymbol, caInvalid,   caChar,       caFloat, caHex, caOctal,  caBinary,
};

// Editor roles 0..5: comment, identifier, reserved word, string, space, symbol.
constexpr int DefaultRoles[6] = {caComment, caIdentifier, caKey, caString, caSpace, caSymbol};

// Reserved words (case-sensitive) with their extended kinds.
constexpr TWordRow CppWords[] = {
    {"absolute", xtkAbsolute}, {"__asm", xtkNonSymbol}, {"_asm", xtkNonSymbol}, {"asm", xtkNonSymbol},
    {"at", xtkAt}, {"auto", xtkNonSymbol}, {"__automated", xtkNonSymbol}, {"bdata", xtkBdata},
    {"bit", xtkBit}, {"bool", xtkNonSymbol}, {"break", xtkBreak}, {"case", xtkCase}, {"catch", xtkNonSymbol},
    {"__cdecl", xtkNonSymbol}, {"_cdecl", xtkNonSymbol}, {"cdecl", xtkNonSymbol}, {"char", xtkChar},
    {"class", xtkNonSymbol}, {"__classid", xtkNonSymbol}, {"__closure", xtkNonSymbol}, {"code", xtkCode},
    {"compact", xtkCompact}, {"const", xtkConst}, {"const_cast", xtkNonSymbol}, {"continue", xtkContinue},
    {"data", xtkData}, {"__declspec", xtkNonSymbol}, {"default", xtkDefault}, {"delete", xtkNonSymbol},
    {"__dispid", xtkNonSymbol}, {"do", xtkDo}, {"double", xtkDouble}, {"dynamic_cast", xtkNonSymbol},
    {"else", xtkElse}, {"enum", xtkEnum}, {"__except", xtkNonSymbol}, {"explicit", xtkNonSymbol},
    {"__export", xtkNonSymbol}, {"_export", xtkNonSymbol}, {"extern", xtkExtern}, {"false", xtkNonSymbol},
    {"__fastcall", xtkNonSymbol}, {"_fastcall", xtkNonSymbol}, {"__finally", xtkNonSymbol},
    {"float", xtkFloat}, {"for", xtkFor}, {"friend", xtkNonSymbol}, {"goto", xtkGoto}, {"idata", xtkIdata},
    {"if", xtkIf}, {"ilevel", xtkIlevel}, {"__import", xtkNonSymbol}, {"_import", xtkNonSymbol},
    {"inline", xtkNonSymbol}, {"int", xtkInt}, {"__int16", xtkNonSymbol}, {"__int32", xtkNonSymbol},
    {"__int64", xtkNonSymbol}, {"__int8", xtkNonSymbol}, {"large", xtkLarge}, {"long", xtkLong},
    {"mutable", xtkNonSymbol}, {"namespace", xtkNonSymbol}, {"new", xtkNonSymbol},
    {"operator", xtkNonSymbol}, {"org", xtkOrg}, {"__pascal", xtkNonSymbol}, {"_pascal", xtkNonSymbol},
    {"pascal", xtkNonSymbol}, {"pdata", xtkPdata}, {"private", xtkNonSymbol}, {"__property", xtkNonSymbol},
    {"protected", xtkNonSymbol}, {"public", xtkNonSymbol}, {"__published", xtkNonSymbol},
    {"register", xtkRegister}, {"reinterpret_cast", xtkNonSymbol}, {"return", xtkReturn},
    {"__rtti", xtkNonSymbol}, {"sbit", xtkSbit}, {"sfr", xtkSfr}, {"short", xtkShort}, {"signed", xtkSigned},
    {"sizeof", xtkSizeof}, {"small", xtkSmall}, {"static", xtkStatic}, {"static_cast", xtkNonSymbol},
    {"__stdcall", xtkNonSymbol}, {"_stdcall", xtkNonSymbol}, {"struct", xtkStruct}, {"switch", xtkSwitch},
    {"template", xtkNonSymbol}, {"this", xtkNonSymbol}, {"__thread", xtkNonSymbol}, {"throw", xtkNonSymbol},
    {"true", xtkNonSymbol}, {"__try", xtkNonSymbol}, {"try", xtkNonSymbol}, {"typedef", xtkTypedef},
    {"typeid", xtkNonSymbol}, {"typename", xtkNonSymbol}, {"union", xtkUnion}, {"unsigned", xtkUnsigned},
    {"using", xtkNonSymbol}, {"virtual", xtkNonSymbol}, {"void", xtkVoid}, {"volatile", xtkVolatile},
    {"wchar_t", xtkNonSymbol}, {"while", xtkWhile}, {"xdata", xtkXdata},
};
// Guards the list against a word lost or added by accident. A new word must also keep its letter
// sum below the 207 buckets of the table.
static_assert(std::size(CppWords) == 110);

// Hash letter values: "A".."Z" 1..26, "a".."z" 2..27, everything else 0; the
// longest word sums to 206, so 207 buckets hold every reserved word.
constexpr std::array<uint8_t, 256> CppLetterValues() {
  // "reinterpret_cast" reaches the 206: 159 for its first part, 0 for the underscore and 47 for
  // "cast". Since underscores count nothing, "asm", "_asm" and "__asm" share the sum 36, and the
  // words themselves have to be compared to tell them apart.
  std::array<uint8_t, 256> v{};
  for (int c = 'A'; c <= 'Z'; ++c) v[size_t(c)] = uint8_t(c - 'A' + 1);
  for (int c = 'a'; c <= 'z'; ++c) v[size_t(c)] = uint8_t(c - 'a' + 2);
  return v;
}

const TWordTable<207> &CppWordTable() {
  static const TWordTable<207> table(CppWords, CppLetterValues(), false);
  return table;
}

// The extended kind cannot tell these words from others, as they carry xtkNonSymbol like many
// more, so the spelling is compared.
bool IsAsmWord(std::string_view w) { return w == "asm" || w == "_asm" || w == "__asm"; }

}  // namespace

void TCTokenSource::SetLine(std::string_view Text, int LineNumber) {
  // An asm statement without braces ends with its line. An asm block, a comment, a string or a
  // directive goes on, so those ranges stay.
  if (FRange == crsAsm) FRange = crsDefault;
  StartText(Text, LineNumber);
  FDirectiveLine = false;
  // The first character above the blank decides for the whole text whether a "#" may start a
  // directive: "  #define" qualifies, "x #" does not. This must be known before NextToken reads
  // the first token.
  for (unsigned char c : Text)
    if (c > 32) {
      FDirectiveLine = c == '#';
      break;
    }
  NextToken();
}

void TCTokenSource::NextToken() {
  FExtTokenID = xtkNonSymbol;
  // The mark holds for one token, the one that opens asm code, so it is cleared before the next is
  // read.
  FAsmStart = false;
  FTokenPos = FRun;
  // An open construct takes precedence over the character at FRun: a quote within a continued
  // comment must not start a string. A range value not listed here falls back to crsDefault.
  switch (FRange) {
    case crsComment:
    case crsCommentInAsm:
    case crsCommentInAsmBlock:
    case crsDirectiveComment: ContinueBlockComment(); return;
    case crsMultiLineString: ContinueString(); return;
    case crsMultiLineDirective: ContinueDirective(); return;
    case crsAsm:
    case crsAsmBlock: break;
    default: FRange = crsDefault; break;
  }
  ScanByFirstChar();
}

// Colours tokens inside asm code as assembler, apart from comments, blanks and the end. In "asm
// mov a,b;" the word "asm" stays a reserved word through FAsmStart, "mov" becomes ctkAsm, and ";"
// stays a symbol because scanning it has already left crsAsm.
TCppTokenKind TCTokenSource::CurrentTokenKind() const {
  if ((FRange == crsAsm || FRange == crsAsmBlock) && !FAsmStart && FTokenID != ctkComment && FTokenID != ctkNull &&
      FTokenID != ctkSpace)
    return ctkAsm;
  return FTokenID;
}

// The mask keeps the index within the 16 entries of KindAttribute; the end of the line gives -1.
int TCTokenSource::TokenAttribute() const { return KindAttribute[CurrentTokenKind() & 0x0F]; }

int TCTokenSource::DefaultAttribute(int Index) const {
  return Index >= 0 && Index < int(std::size(DefaultRoles)) ? DefaultRoles[Index] : -1;
}

std::span<const TTokenAttributeInfo> TCTokenSource::Attributes() const { return CppAttributes; }

// Reads one token by its first character, whatever the range was. Operators are tried with their
// longer forms before the single character, or ">=" would fall apart into two symbols.
void TCTokenSource::ScanByFirstChar() {
  if (AtEnd(FRun)) {
    FTokenID = ctkNull;
    return;
  }
  const unsigned char c = (unsigned char)FText[FRun];
  const unsigned char n = Ch(FRun + 1);
  switch (c) {
    case '\n':
    case '\r': LineBreakToken(); return;
    case '\'': CharToken(); return;
    case '"':
      FTokenID = ctkString;
      // The scan starts behind the opening quote, which would otherwise be taken for the closing
      // one.
      StringToken(FRun + 1);
      return;
    case '#': DirectiveToken(); return;
    case '/': SlashToken(); return;
    case '.':
      // Three points are one symbol, and a point before a digit begins a number, as in ".5"; any
      // other point stands alone.
      if (n == '.' && Ch(FRun + 2) == '.') return Symbol(3, xtkEllipse);
      if (IsDigit(n)) return NumberToken();
      return Symbol(1, xtkPoint);
    case '+':
      if (n == '+') return Symbol(2, xtkIncrement);
      if (n == '=') return Symbol(2, xtkAddAssign);
      return Symbol(1, xtkAdd);
    case '-':
      if (n == '-') return Symbol(2, xtkDecrement);
      if (n == '=') return Symbol(2, xtkSubtractAssign);
      if (n == '>') return Symbol(2, xtkArrow);
      return Symbol(1, xtkSubtract);
    case '*': return SymbolWithAssign(xtkStar, xtkMultiplyAssign);
    case '%': return SymbolWithAssign(xtkMod, xtkModAssign);
    case '!': return SymbolWithAssign(xtkLogNot, xtkNotEqual);
    case '=': return SymbolWithAssign(xtkAssign, xtkLogEqual);
    case '^': return SymbolWithAssign(xtkXor, xtkXorAssign);
    case '&':
      if (n == '&') return Symbol(2, xtkLogAnd);
      if (n == '=') return Symbol(2, xtkAndAssign);
      return Symbol(1, xtkAddressOf);
    case '|':
      if (n == '=') return Symbol(2, xtkOrAssign);
      if (n == '|') return Symbol(2, xtkLogOr);
      return Symbol(1, xtkIncOr);
    case '<':
      if (n == '<') return Ch(FRun + 2) == '=' ? Symbol(3, xtkShiftLeftAssign) : Symbol(2, xtkShiftLeft);
      if (n == '=') return Symbol(2, xtkLessEqual);
      return Symbol(1, xtkLessThan);
    case '>':
      if (n == '>') return Ch(FRun + 2) == '=' ? Symbol(3, xtkShiftRightAssign) : Symbol(2, xtkShiftRight);
      if (n == '=') return Symbol(2, xtkGreaterEqual);
      return Symbol(1, xtkGreaterThan);
    case ':': return n == ':' ? Symbol(2, xtkScope) : Symbol(1, xtkColon);
    case '{':
      Symbol(1, xtkBraceOpen);
      // A brace behind "asm" turns the one-line statement into a block that outlasts the line.
      // FAsmStart keeps the brace itself a symbol.
      if (FRange == crsAsm) {
        FRange = crsAsmBlock;
        FAsmStart = true;
      }
      return;
    case '}':
      Symbol(1, xtkBraceClose);
      // Leaving the range here, before the attribute is asked for, makes the closing brace a
      // symbol rather than assembler text.
      if (FRange == crsAsmBlock) FRange = crsDefault;
      return;
    case ';':
      Symbol(1, xtkSemicolon);
      // A semicolon ends a single asm statement but not a block, in which it is coloured as
      // assembler.
      if (FRange == crsAsm) FRange = crsDefault;
      return;
    case ',': return Symbol(1, xtkComma);
    case '?': return Symbol(1, xtkQuestion);
    case '(': return Symbol(1, xtkRoundOpen);
    case ')': return Symbol(1, xtkRoundClose);
    case '[': return Symbol(1, xtkSquareOpen);
    case ']': return Symbol(1, xtkSquareClose);
    case '~': return Symbol(1, xtkBitComplement);
    default: break;
  }
  if (IsWordStart(c)) return WordToken();
  if (IsDigit(c)) return NumberToken();
  if (IsBlankRunChar(c)) return BlankRun();
  Invalid();  // "@", "$", "\", "`", NUL and codes 127-255
}

// Reports the break as a blank, "\r\n" as one token. The continuing scanners call this too and
// rely on their range staying as it is; a plain asm statement is the one range that ends here.
void TCTokenSource::LineBreakToken() {
  FTokenID = ctkSpace;
  if (FText[FRun] == '\r' && Ch(FRun + 1) == '\n')
    FRun += 2;
  else
    FRun += 1;
  if (FRange == crsAsm) FRange = crsDefault;
}

void TCTokenSource::BlankRun() {
  FTokenID = ctkSpace;
  while (!AtEnd(FRun) && IsBlankRunChar((unsigned char)FText[FRun])) ++FRun;
}

// Overrides the xtkNonSymbol that NextToken has set. The caller must have checked that `Length`
// characters are there, since FRun moves without a test.
void TCTokenSource::Symbol(size_t Length, TCppExtTokenKind Ext) {
  FTokenID = ctkSymbol;
  FExtTokenID = Ext;
  FRun += Length;
}

void TCTokenSource::SymbolWithAssign(TCppExtTokenKind Alone, TCppExtTokenKind WithAssign) {
  if (Ch(FRun + 1) == '=')
    Symbol(2, WithAssign);
  else
    Symbol(1, Alone);
}

void TCTokenSource::Invalid() {
  FTokenID = ctkUnknown;
  FRun += 1;
}

// Looks the word up in its exact case, so "For" is an identifier. For an identifier the extended
// kind stays at the xtkNonSymbol set by NextToken.
void TCTokenSource::WordToken() {
  size_t p = FRun;
  while (!AtEnd(p) && IsWordChar((unsigned char)FText[p])) ++p;
  std::string_view word = FText.substr(FRun, p - FRun);
  FRun = p;
  const TWordRow *row = CppWordTable().Find(word);
  if (!row) {
    FTokenID = ctkIdentifier;
    return;
  }
  FTokenID = ctkKey;
  FExtTokenID = TCppExtTokenKind(row->Data);
  if (IsAsmWord(word)) {
    // The range starts with this word, so FAsmStart is needed to keep the word itself a reserved
    // word.
    FRange = crsAsm;
    FAsmStart = true;
  }
}

// Number rule. S is the first digit, or the character before a leading ".";
// "the second place" is S + 1 when the character at S is "0". The scan steps
// over "+-." digits "A-F" "L" "U" "X" "a-f" "j" "l" "u" "x" under the rules
// below; wherever the number ends, a letter or "_" right after it makes the
// whole number invalid (the letter starts the next token).
void TCTokenSource::NumberToken() {
  const size_t start = FRun;
  const bool fromPoint = FText[start] == '.';
  const bool zeroAtS = fromPoint ? (start > 0 && FText[start - 1] == '0') : FText[start] == '0';
  const size_t second = fromPoint ? start : start + 1;
  // The place right behind a leading zero is where the base is decided: "0x1F" becomes
  // hexadecimal, "0b10" binary and "017" octal.
  auto atSecond = [&](size_t p) { return zeroAtS && p == second; };
  auto isAnyOf = [](unsigned char c, const char *set) {
    for (; *set; ++set)
      if (c == (unsigned char)*set) return true;
    return false;
  };

  // `kind` is the verdict so far and may still change while the scan moves on. The flags note an
  // exponent or suffix already met, since a second one of the same sort makes the number invalid.
  TCppTokenKind kind = ctkNumber;
  bool seenE = false, seenF = false, seenL = false, seenU = false;
  size_t p = start;
  bool more = true;
  while (more && !AtEnd(p)) {
    const unsigned char c = (unsigned char)FText[p];
    const unsigned char prev = p > 0 ? (unsigned char)FText[p - 1] : 0;
    const unsigned char next = Ch(p + 1);
    const bool signOrDigitNext = !AtEnd(p + 1) && (next == '+' || next == '-' || IsDigit(next));
    switch (c) {
      case '.':
        // Two points in a row end the number before them. A point in a hexadecimal number makes it
        // invalid and is left out of the token: "0x1.5" gives the invalid "0x1" and then the
        // number ".5".
        if (next == '.') {
          more = false;
        } else if (kind == ctkHex) {
          kind = ctkUnknown;
          more = false;
        } else {
          kind = ctkFloat;
          ++p;
        }
        break;
      case '+':
      case '-':
        // A sign belongs to the number just behind the exponent letter of a float. "1e-5" goes on,
        // "1-5" stops at the minus, and so does "0x1E+2" at the plus, because its "E" is a digit.
        if (kind != ctkFloat || (prev != 'E' && prev != 'e')) {
          more = false;
        } else {
          ++p;
          // A sign with neither a digit nor a sign behind it leaves the exponent empty, so "1e-"
          // is invalid as a whole.
          if (!signOrDigitNext) {
            kind = ctkUnknown;
            more = false;
          }
        }
        break;
      case '0':
      case '1':
        if (atSecond(p)) kind = ctkOctal;
        ++p;
        break;
      case '2': case '3': case '4': case '5': case '6': case '7':
        // In "017" the "1" has set the octal kind and the "7" keeps it. In "0b12" the "2" makes
        // the binary number invalid, and the scan still takes the digits that follow.
        if (atSecond(p))
          kind = ctkOctal;
        else if (kind == ctkBinary)
          kind = ctkUnknown;
        ++p;
        break;
      case '8':
      case '9':
        // After a leading zero these digits fit neither an octal nor a binary number. The verdict
        // is not final: in "08.5" the "8" sets ctkUnknown and the point then sets ctkFloat.
        if (zeroAtS && kind != ctkHex && kind != ctkFloat) kind = ctkUnknown;
        ++p;
        break;
      case 'A': case 'C': case 'D': case 'a': case 'c': case 'd':
        if (kind == ctkHex)
          ++p;
        else
          more = false;
        break;
      case 'B':
      case 'b':
        if (kind == ctkHex) {
          ++p;
        } else if (atSecond(p) && (next == '0' || next == '1')) {
          kind = ctkBinary;
          ++p;
        } else {
          more = false;
        }
        break;
      case 'E':
      case 'e':
        // In a hexadecimal number the letter is a digit. Elsewhere it needs a digit before it and
        // a digit or sign behind it, and a second exponent, as in "1e5e3", makes the number
        // invalid.
        if (kind == ctkHex) {
          ++p;
        } else if (!IsDigit(prev)) {
          more = false;
        } else if (seenE) {
          kind = ctkUnknown;
          more = false;
        } else if (signOrDigitNext) {
          kind = ctkFloat;
          seenE = true;
          ++p;
        } else {
          more = false;
        }
        break;
      case 'F':
      case 'f':
        // Outside hexadecimal numbers this is the float suffix, and it makes a float even of a
        // whole number such as "1f".
        if (kind == ctkHex) {
          ++p;
        } else if (seenF) {
          kind = ctkUnknown;
          more = false;
        } else if (kind == ctkFloat && (prev == 'L' || prev == 'l')) {
          more = false;
        } else {
          kind = ctkFloat;
          seenF = true;
          ++p;
        }
        break;
      case 'L':
      case 'l':
        // Allowed once and in whole numbers as well as floats; the kind does not change, so "10L"
        // stays a number and "0x1FL" hexadecimal.
        if (seenL) {
          kind = ctkUnknown;
          more = false;
        } else if (kind == ctkFloat && (prev == 'F' || prev == 'f')) {
          more = false;
        } else {
          seenL = true;
          ++p;
        }
        break;
      case 'U':
      case 'u':
        // Floats take no "u". The scan stops in front of it, and the check after the loop then
        // makes "1.5u" invalid.
        if (kind == ctkFloat) {
          more = false;
        } else if (seenU) {
          kind = ctkUnknown;
          more = false;
        } else {
          seenU = true;
          ++p;
        }
        break;
      case 'X':
      case 'x':
        if (atSecond(p) && IsHexDigit(next) && !AtEnd(p + 1)) {
          kind = ctkHex;
          ++p;
        } else {
          // An "x" without a hexadecimal digit behind it joins the invalid token if no word
          // character follows: "0x" and "5x" are each one invalid token. In "0xg" the "x" is left
          // to begin the next word.
          if ((AtEnd(p + 1) || !IsWordChar(next)) && isAnyOf(Ch(second), "Xx")) {
            kind = ctkUnknown;
            ++p;
          }
          more = false;
        }
        break;
      case 'j': ++p; break;
      default: more = false; break;
    }
  }
  // For "12ab" the loop stops at "a", so "12" is reported as invalid and "ab" follows as an
  // identifier.
  if (!AtEnd(p) && IsWordStart((unsigned char)FText[p])) kind = ctkUnknown;
  FTokenID = kind;
  FRun = p;
}

// Reads to the closing quote or, when there is none, to the line end; unlike a string, it does not
// continue on the next line.
void TCTokenSource::CharToken() {
  FTokenID = ctkChar;
  size_t p = FRun + 1;
  while (!AtLineBreak(p)) {
    const char c = FText[p];
    // An escaped quote must not close the literal, and an escaped backslash must not escape the
    // quote behind it. In '\'' the pair is passed in one step and the fourth character closes the
    // token.
    if (c == '\\' && (Ch(p + 1) == '\'' || Ch(p + 1) == '\\')) {
      p += 2;
      continue;
    }
    ++p;
    if (c == '\'') break;
  }
  FRun = p;
}

// The body of a string from `From` on: up to and including the closing double
// quote; a backslash pairs with a following quote or backslash; a backslash
// as the last character of the text continues the string on the next line.
void TCTokenSource::StringToken(size_t From) {
  size_t p = From;
  while (!AtLineBreak(p)) {
    const char c = FText[p];
    if (c == '\\') {
      // Nothing follows the backslash in the text, so the open string is recorded in the range,
      // from which NextToken takes it up again on the next line.
      if (AtEnd(p + 1)) {
        ++p;
        FRange = crsMultiLineString;
        break;
      }
      // Other escapes, such as "\n", need no pairing: the backslash is passed and the letter is
      // read as ordinary text.
      p += (Ch(p + 1) == '"' || Ch(p + 1) == '\\') ? 2 : 1;
      continue;
    }
    ++p;
    if (c == '"') break;
  }
  FRun = p;
}

void TCTokenSource::ContinueString() {
  // At the end of the text or on an empty line the range is left alone, otherwise the string would
  // be forgotten before the next line begins.
  if (AtLineBreak(FRun)) {
    if (AtEnd(FRun))
      FTokenID = ctkNull;
    else
      LineBreakToken();
    return;
  }
  // Reset first, because StringToken sets crsMultiLineString again when this line too ends in a
  // backslash. The body starts at FRun itself, as a continued line has no opening quote.
  FRange = crsDefault;
  FTokenID = ctkString;
  StringToken(FRun);
}

// Directive text up to the line end, a "//" or "/*" comment, or a backslash
// that ends the text (the directive then continues on the next line).
static size_t DirectiveEnd(std::string_view t, size_t p, uint8_t &range) {
  // Returns the place behind the directive text and leaves `range` unchanged when a plain line end
  // stops the scan. At a comment the result points to its "/", so the comment becomes the next
  // token.
  while (p < t.size() && t[p] != '\n' && t[p] != '\r') {
    if (t[p] == '/' && p + 1 < t.size() && t[p + 1] == '/') {
      range = crsDefault;
      break;
    }
    if (t[p] == '/' && p + 1 < t.size() && t[p + 1] == '*') {
      // This range sends the next token to ContinueBlockComment, which can then return to the
      // directive once the comment is closed.
      range = crsDirectiveComment;
      break;
    }
    if (t[p] == '\\' && p + 1 == t.size()) {
      ++p;
      range = crsMultiLineDirective;
      break;
    }
    ++p;
  }
  return p;
}

void TCTokenSource::DirectiveToken() {
  // In asm code "#" may mark an operand, as in "mov a,#5". It is then scanned as an invalid
  // character, which CurrentTokenKind turns into assembler text.
  if (!FDirectiveLine || FRange == crsAsm || FRange == crsAsmBlock) return Invalid();
  FTokenID = ctkDirective;
  FRun = DirectiveEnd(FText, FRun + 1, FRange);
}

void TCTokenSource::ContinueDirective() {
  if (AtLineBreak(FRun)) {
    if (AtEnd(FRun))
      FTokenID = ctkNull;
    else
      LineBreakToken();
    return;
  }
  // The directive ends with this token unless DirectiveEnd finds another comment or a backslash at
  // the end and sets the range anew.
  FRange = crsDefault;
  // The rest of a line after a closed comment may begin with another comment;
  // it is read as that comment rather than as an empty directive.
  if (FText[FRun] == '/' && (Ch(FRun + 1) == '/' || Ch(FRun + 1) == '*')) return ScanByFirstChar();
  FTokenID = ctkDirective;
  FRun = DirectiveEnd(FText, FRun, FRange);
}

void TCTokenSource::SlashToken() {
  const unsigned char n = Ch(FRun + 1);
  if (n == '*') return BlockCommentToken(FRun + 2, true);
  if (n == '/') {
    FTokenID = ctkComment;
    size_t p = FRun + 2;
    while (!AtLineBreak(p)) ++p;
    FRun = p;
    return;
  }
  if (n == '=') return Symbol(2, xtkDivideAssign);
  Symbol(1, xtkDivide);
}

// Runs a block comment from `SearchFrom` to and including "*/", or up to the
// line end (the range state then carries the comment on). An opening "/*"
// records in the range whether it was opened inside asm code.
void TCTokenSource::BlockCommentToken(size_t SearchFrom, bool Opening) {
  // A continued comment must not pass through here: its range already tells where it was opened,
  // and that is needed when it closes.
  if (Opening) {
    if (FRange == crsAsm)
      FRange = crsCommentInAsm;
    else if (FRange == crsAsmBlock)
      FRange = crsCommentInAsmBlock;
    else
      FRange = crsComment;
  }
  FTokenID = ctkComment;
  size_t p = SearchFrom;
  while (!AtLineBreak(p)) {
    if (FText[p] == '*' && Ch(p + 1) == '/' && !AtEnd(p + 1)) {
      p += 2;
      // Closing returns to the state in which the comment began, so an asm statement or block goes
      // on behind it.
      switch (FRange) {
        case crsCommentInAsm: FRange = crsAsm; break;
        case crsCommentInAsmBlock: FRange = crsAsmBlock; break;
        // With text left on the line the directive goes on. At the line end it is over, or the
        // next line would be read as part of it.
        case crsDirectiveComment: FRange = AtLineBreak(p) ? crsDefault : crsMultiLineDirective; break;
        default: FRange = crsDefault; break;
      }
      break;
    }
    ++p;
  }
  FRun = p;
}

void TCTokenSource::ContinueBlockComment() {
  // An empty line yields its break or the end token and keeps the range, so the comment stays open
  // across it.
  if (AtLineBreak(FRun)) {
    if (AtEnd(FRun))
      FTokenID = ctkNull;
    else
      LineBreakToken();
    return;
  }
  size_t from = FRun;
  // A comment that opens right after a directive starts with its "/*",
  // which does not close it ("/*/" stays open).
  if (FRange == crsDirectiveComment && FText[from] == '/' && Ch(from + 1) == '*') from += 2;
  BlockCommentToken(from, false);
}
