/*
 * Splits assembler text into tokens for highlighting, with the kind in FTokenID and the text
 * running from FTokenPos to FRun. SetLine stores the text and reads the first token; each
 * NextToken call then starts where the last one stopped and chooses the kind from the first
 * character. FRange links the calls: while it holds drsBraceComment, scanning resumes inside the
 * comment, even on a following line.
 */
#include "unDspicTokenSource.h"

#include "unWordTable.h"

using namespace TokenChars;

namespace {

constexpr TTokenAttributeInfo DsAttributes[] = {
    {"Comment", false, true, 0x000080}, {"Identifier", false, false}, {"Indirect", false, false},
    {"Reserved Word", true, false},     {"Number", false, false},     {"Label", false, false},
    {"Space", false, false},
};

// Indexed by FTokenID, so the entries must stay in the numeric order of the token kinds. Two kinds
// share daIdentifier, and -1 means the kind has no attribute.
constexpr int KindAttribute[9] = {daComment, daIdentifier, daIndirect, daKey,       -1,
                                  daNumber,  daSpace,      daLabel,    daIdentifier};

constexpr int DefaultRoles[8] = {daComment, daIdentifier, daKey, -1, daSpace, -1, -1, daLabel};

constexpr TWordRow DsWords[] = {
    {"ADD", 0},   {"ADDC", 0},   {"AND", 0},    {"ASR", 0},    {"BCLR", 0},   {"BRA", 0},    {"BSET", 0},
    {"BSW", 0},   {"BTG", 0},    {"BTSC", 0},   {"BTSS", 0},   {"BTST", 0},   {"BTSTS", 0},  {"CALL", 0},
    {"CLR", 0},   {"CLRWDT", 0}, {"COM", 0},    {"CP", 0},     {"CP0", 0},    {"CP1", 0},    {"CPB", 0},
    {"CPSEQ", 0}, {"CPSGT", 0},  {"CPSNE", 0},  {"DAW", 0},    {"DEC", 0},    {"DEC2", 0},   {"DISI", 0},
    {"DIV", 0},   {"DIVF", 0},   {"DO", 0},     {"ED", 0},     {"EDAC", 0},   {"EXCH", 0},   {"FBCL", 0},
    {"FF1L", 0},  {"FF1R", 0},   {"GOTO", 0},   {"INC", 0},    {"INC2", 0},   {"IOR", 0},    {"LAC", 0},
    {"LNK", 0},   {"LSR", 0},    {"MAC", 0},    {"MOV", 0},    {"MOVSAC", 0}, {"MPY", 0},    {"MSC", 0},
    {"MUL", 0},   {"NEG", 0},    {"NOP", 0},    {"POP", 0},    {"PUSH", 0},   {"PWRSAV", 0}, {"RCALL", 0},
    {"REPEAT", 0}, {"RESET", 0}, {"RETFIE", 0}, {"RETLW", 0},  {"RETURN", 0}, {"RLC", 0},    {"RLNC", 0},
    {"RRC", 0},   {"RRNC", 0},   {"SAC", 0},    {"SE", 0},     {"SETM", 0},   {"SFTAC", 0},  {"SL", 0},
    {"SUB", 0},   {"SUBB", 0},   {"SUBBR", 0},  {"SUBR", 0},   {"SWAP", 0},   {"TBLRDH", 0}, {"TBLRDL", 0},
    {"TBLWTH", 0}, {"TBLWTL", 0}, {"ULNK", 0},  {"XOR", 0},    {"ZE", 0},
};
// Adding or removing a word means changing this count as well.
static_assert(std::size(DsWords) == 82);

// Letters 1..26 whatever their case; digits and "_" add nothing.
constexpr std::array<uint8_t, 256> DsLetterValues() {
  std::array<uint8_t, 256> v{};
  for (int c = 'A'; c <= 'Z'; ++c) v[size_t(c)] = uint8_t(c - 'A' + 1);
  for (int c = 'a'; c <= 'z'; ++c) v[size_t(c)] = uint8_t(c - 'a' + 1);
  return v;
}

// Built on the first call and then shared by all token sources.
const TWordTable<100> &DsWordTable() {
  static const TWordTable<100> table(DsWords, DsLetterValues(), true);
  return table;
}

}  // namespace

// The text is copied before scanning starts, so the scan runs over the object's own line. The
// first token is ready on return; calling NextToken before looking at it would skip it.
void TDspicTokenSource::SetLine(std::string_view Text, int LineNumber) {
  FLine.assign(Text);
  StartText(FLine, LineNumber);
  NextToken();
}

int TDspicTokenSource::TokenAttribute() const { return KindAttribute[FTokenID]; }

int TDspicTokenSource::DefaultAttribute(int Index) const {
  return Index >= 0 && Index < int(std::size(DefaultRoles)) ? DefaultRoles[Index] : -1;
}

std::span<const TTokenAttributeInfo> TDspicTokenSource::Attributes() const { return DsAttributes; }

void TDspicTokenSource::NextToken() {
  FTokenPos = FRun;
  // This test must come before the reset of FRange below, or a brace comment would end at its
  // first line break.
  if (FRange == drsBraceComment) {
    if (AtLineBreak(FRun)) {
      // Line breaks inside a continued comment keep the range.
      if (AtEnd(FRun)) {
        // FRange is left as it is, so the comment goes on when the next line is set.
        FTokenID = dtkNull;
      } else {
        FTokenID = dtkSpace;
        // A CR LF pair is taken as one token of two bytes; a lone CR or LF takes one.
        FRun += (FText[FRun] == '\r' && Ch(FRun + 1) == '\n' && !AtEnd(FRun + 1)) ? 2 : 1;
      }
      return;
    }
    FTokenID = dtkComment;
    return BraceComment(FRun);
  }
  // Drops drsIndirect from the previous token, so that range lasts no longer than the call after
  // it.
  FRange = drsNone;
  if (AtEnd(FRun)) {
    FTokenID = dtkNull;
    return;
  }
  const unsigned char c = (unsigned char)FText[FRun];
  switch (c) {
    case '\n':
    case '\r':
      FTokenID = dtkSpace;
      FRun += (c == '\r' && Ch(FRun + 1) == '\n' && !AtEnd(FRun + 1)) ? 2 : 1;
      return;
    case '#':
      FTokenID = dtkNumber;
      // "#12AB," gives the token "#12AB"; a "#" without hex digits after it is still a number
      // token.
      for (++FRun; !AtEnd(FRun) && IsHexDigit((unsigned char)FText[FRun]);) ++FRun;
      return;
    case ';':
      FTokenID = dtkComment;
      while (!AtLineBreak(FRun)) ++FRun;
      return;
    case '{':
      FTokenID = dtkComment;
      FRange = drsBraceComment;
      return BraceComment(FRun + 1);
    case '[':
      FTokenID = dtkIndirect;
      FRange = drsIndirect;
      // Takes everything through "]", so "[W1++]" is one token. Without a "]" the token stops at
      // the line break.
      for (++FRun; !AtLineBreak(FRun);)
        if (FText[FRun++] == ']') break;
      return;
    default: break;
  }
  if (IsWordStart(c)) return WordToken();
  if (IsBlankRunChar(c)) {
    FTokenID = dtkSpace;
    while (!AtEnd(FRun) && IsBlankRunChar((unsigned char)FText[FRun])) ++FRun;
    return;
  }
  // Digits, punctuation, NUL and codes 127-255: one byte each.
  FTokenID = dtkUnknown;
  // Moving on by one byte keeps a loop that waits for dtkNull from stalling here; "10" gives two
  // unknown tokens.
  ++FRun;
}

// The opening call passes the position after "{", a continued one passes FRun itself, since a "}"
// may be the first character there. The "}" belongs to the token and clears FRange; if the line
// ends first, FRange stays set and the next call continues the comment.
void TDspicTokenSource::BraceComment(size_t SearchFrom) {
  size_t p = SearchFrom;
  while (!AtLineBreak(p)) {
    if (FText[p++] == '}') {
      FRange = drsNone;
      break;
    }
  }
  FRun = p;
}

void TDspicTokenSource::WordToken() {
  size_t p = FRun;
  while (!AtEnd(p) && IsWordChar((unsigned char)FText[p])) ++p;
  FTokenID = DsWordTable().Find(FText.substr(FRun, p - FRun)) ? dtkKey : dtkIdentifier;
  // A word is a label only when its colon is the last character on the line, and this overrides a
  // keyword match. "loop:" is one label token including the colon, while "loop: NOP" gives the
  // identifier "loop" and then ":" as an unknown token.
  if (Ch(p) == ':' && !AtEnd(p) && AtLineBreak(p + 1)) {
    FTokenID = dtkLabel;
    ++p;
  }
  FRun = p;
}
