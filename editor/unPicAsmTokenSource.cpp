/*
 * Cuts assembly text into tokens, one per NextToken call, choosing the kind by the first
 * character. Each call sets FTokenPos to the old scan position FRun, and a helper then moves FRun
 * past the token, so the two offsets bound the current token. SetLine must come first and already
 * reads the first token. Words are looked up in a hash table built once from Mnemonics and shared
 * by all instances.
 */
#include "unPicAsmTokenSource.h"

#include <array>
#include <vector>

using namespace TokenChars;

// Adjacent literals are joined, so each part must end with a separator; without it the last word
// of one row and the first of the next would become one. Order and letter case are free.
const char *const TPicAsmTokenSource::Mnemonics =
    "addwf, andwf, clrf, clrw, comf, decf, decfsz, incf, incfsz, iorwf, movf, movwf, nop, rlf, rrf, subwf, "
    "swapf, xorwf, bcf, bsf, btfsc, btfss, addlw, andlw, call, clrwdt, goto, iorlw, movlw, retfie, retlw, "
    "return, sleep, sublw, xorlw, addwfc, cpfseq, cpfsgt, cpfslt, dcfsnz, infsnz, movff, mulwf, negf, rlcf, "
    "rlncf, rrncf, rrcf, setf, subfwb, subwfb, movlb, tstfsz, btg, bc, bnc, bnn, bnov, bnz, bov, bra, bz, daw, "
    "pop, push, rcall, reset, lfsr, mullw, tblrd, tblwt, ___end";

namespace {

constexpr TTokenAttributeInfo AsmAttributes[] = {
    {"Comment", false, true},      {"Special Comment", false, true}, {"Identifier", false, false},
    {"Reserved Word", true, false}, {"Number", false, false},        {"Space", false, false},
    {"String", false, false},      {"Symbol", false, false},         {"Label", false, false},
};

// Indexed by TPicAsmTokenKind, so the order must follow that enum: kind 3, the end of the text,
// has no attribute, and kind 9 gives aaSpecialComment.
constexpr int KindAttribute[10] = {aaComment, aaIdentifier, aaKey,     -1,      aaNumber,
                                   aaSpace,   aaString,     aaSymbol, aaLabel, aaSpecialComment};

constexpr int DefaultRoles[9] = {aaComment, aaIdentifier, aaKey, aaString, aaSpace, aaSymbol, -1, aaLabel,
                                 aaSpecialComment};

// Hash values: letters 1..26 whatever their case, digits 27..36, all else 0.
constexpr std::array<uint8_t, 256> AsmCharValues() {
  std::array<uint8_t, 256> v{};
  for (int c = 'A'; c <= 'Z'; ++c) v[size_t(c)] = uint8_t(c - 'A' + 1);
  for (int c = 'a'; c <= 'z'; ++c) v[size_t(c)] = uint8_t(c - 'a' + 1);
  for (int c = '0'; c <= '9'; ++c) v[size_t(c)] = uint8_t(c - '0' + 27);
  return v;
}
constexpr std::array<uint8_t, 256> CharValue = AsmCharValues();

// The remainder keeps the result within the 1024 buckets. "bc" gives 7 * 2 + 3 = 17, and "bcf"
// then gives 7 * 17 + 6 = 125; "BCF" lands in the same bucket.
unsigned HashOf(std::string_view w) {
  unsigned h = 0;
  for (char c : w) h = (7 * h + CharValue[(unsigned char)c]) % 1024;
  return h;
}

// The mnemonics by hash; a word matches a row of its bucket with the same
// length and the same character values (letters compare without case).
class TMnemonicTable {
public:
  TMnemonicTable() {
    // The rows are views into the literal, which lives as long as the program, so no word is
    // copied.
    const std::string_view text = TPicAsmTokenSource::Mnemonics;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && !IsWordChar((unsigned char)text[i])) ++i;
      size_t j = i;
      while (j < text.size() && IsWordChar((unsigned char)text[j])) ++j;
      if (j > i) FBuckets[HashOf(text.substr(i, j - i))].push_back(text.substr(i, j - i));
      i = j;
    }
  }
  bool Contains(std::string_view w) const {
    // Different words can share a hash, so every row of the bucket is compared in full.
    for (std::string_view m : FBuckets[HashOf(w)]) {
      if (m.size() != w.size()) continue;
      bool same = true;
      for (size_t k = 0; k < w.size() && same; ++k)
        same = LowerAscii((unsigned char)m[k]) == LowerAscii((unsigned char)w[k]);
      if (same) return true;
    }
    return false;
  }

private:
  std::array<std::vector<std::string_view>, 1024> FBuckets;
};

const TMnemonicTable &MnemonicTable() {
  // Built on the first call; C++ makes this initialisation happen once even when several threads
  // arrive together.
  static const TMnemonicTable table;
  return table;
}

bool IsAsmNumberChar(unsigned char c) {
  return c == '.' || IsHexDigit(c) || c == 'H' || c == 'h' || c == 'X' || c == 'x';
}

}  // namespace

void TPicAsmTokenSource::SetLine(std::string_view Text, int LineNumber) {
  StartText(Text, LineNumber);
  NextToken();
}

int TPicAsmTokenSource::TokenAttribute() const { return KindAttribute[FTokenID]; }

int TPicAsmTokenSource::DefaultAttribute(int Index) const {
  return Index >= 0 && Index < int(std::size(DefaultRoles)) ? DefaultRoles[Index] : -1;
}

std::span<const TTokenAttributeInfo> TPicAsmTokenSource::Attributes() const { return AsmAttributes; }

// Stops before the line break, which then becomes a blank token of its own, so line counting still
// sees it.
void TPicAsmTokenSource::ToLineEnd(TPicAsmTokenKind Kind) {
  FTokenID = Kind;
  while (!AtLineBreak(FRun)) ++FRun;
}

void TPicAsmTokenSource::NextToken() {
  FTokenPos = FRun;
  if (AtEnd(FRun)) {
    FTokenID = atkNull;
    return;
  }
  const unsigned char c = (unsigned char)FText[FRun];
  const unsigned char n = Ch(FRun + 1);
  switch (c) {
    case '\n':
    case '\r':
      FTokenID = atkSpace;
      // CR LF is taken in one step, so it yields one line break token instead of two.
      FRun += (c == '\r' && n == '\n' && !AtEnd(FRun + 1)) ? 2 : 1;
      return;
    case ';': return ToLineEnd(atkComment);
    case '^': return ToLineEnd(atkSpecialComment);
    case '/':
      if (n == '/') return ToLineEnd(atkComment);
      FTokenID = atkSymbol;
      ++FRun;
      return;
    case '"':
    case '\'': return StringToken();
    case '<':
      FTokenID = atkSymbol;
      FRun += (n == '=' || n == '>') ? 2 : 1;
      return;
    case '>':
      FTokenID = atkSymbol;
      FRun += n == '=' ? 2 : 1;
      return;
    case '&': case '(': case ')': case '*': case '+': case '-': case '.': case '=': case '{': case '}':
      FTokenID = atkSymbol;
      ++FRun;
      return;
    default: break;
  }
  // Words are tested before numbers, so a hex value must begin with a digit or "$": "0FFh" is a
  // number, but "FFh" is an identifier.
  if (IsWordStart(c)) return WordToken();
  if (c == '$' || IsDigit(c)) return NumberToken();
  if (IsBlankRunChar(c)) {
    FTokenID = atkSpace;
    while (!AtEnd(FRun) && IsBlankRunChar((unsigned char)FText[FRun])) ++FRun;
    return;
  }
  // "!", "#", "%", ",", ":", "?", "@", "[", "\", "]", "`", "|", "~", NUL and
  // codes 127-255: one-byte identifiers.
  FTokenID = atkIdentifier;
  ++FRun;
}

void TPicAsmTokenSource::WordToken() {
  size_t p = FRun;
  while (!AtEnd(p) && IsWordChar((unsigned char)FText[p])) ++p;
  FTokenID = MnemonicTable().Contains(FText.substr(FRun, p - FRun)) ? atkKey : atkIdentifier;
  // Only a colon right before a line break or the end of the text makes a label, and it overrides
  // a mnemonic. In "loop: nop" the word stays an identifier and the colon is a token of its own.
  if (Ch(p) == ':' && !AtEnd(p) && AtLineBreak(p + 1)) {
    FTokenID = atkLabel;
    ++p;
  }
  FRun = p;
}

// Every radix reads as one number: "$1F", "0FFh", "0b1", "12.5", "0x1F".
void TPicAsmTokenSource::NumberToken() {
  FTokenID = atkNumber;
  size_t p = FRun;
  if (FText[p] == '$') ++p;
  for (; !AtEnd(p) && IsAsmNumberChar((unsigned char)FText[p]); ++p) {
    const unsigned char c = (unsigned char)FText[p];
    // An "x" counts only straight after a "0", and only hex digits may follow it. "0x1F" is one
    // token, "12x" stops after "12", and "0x1Fh" leaves the "h" for the next token.
    if (c != 'X' && c != 'x') continue;
    if (p == FRun || FText[p - 1] != '0') break;
    ++p;
    while (!AtEnd(p) && IsHexDigit((unsigned char)FText[p])) ++p;
    break;
  }
  FRun = p;
}

void TPicAsmTokenSource::StringToken() {
  FTokenID = atkString;
  const char quote = FText[FRun];
  size_t p = FRun;
  // Three quotes in a row open the string together, so '''a' is one token of five characters.
  // Without this step the first two would end as an empty string. An unclosed string stops at the
  // line break.
  if (Ch(p + 1) == (unsigned char)quote && Ch(p + 2) == (unsigned char)quote && !AtEnd(p + 2)) p += 2;
  for (++p; !AtLineBreak(p);)
    if (FText[p++] == quote) break;
  FRun = p;
}
