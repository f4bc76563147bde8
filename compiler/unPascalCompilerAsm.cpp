// Inline assembler blocks: "asm", lines of PIC assembly, "end". Each source
// line is rebuilt from its tokens, upper-cased and passed on as one
// assembly-text instruction; the back end splits it into mnemonic and
// operands, the linker resolves names and relative jumps. One line holds one
// instruction or one label ("name:").
#include <cctype>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

int32_t TPascalCompiler::ParseAsmBlock() { return StepNotAvailable("Inline assembler blocks of this family"); }

namespace {

// Tokens are joined with one blank, except where the operand syntax needs
// them together: around "+", after "@", "#" or "$" (MOVWF VAR+1, GOTO $-1,
// MOVLW @ADDR) and in table-read and table-write mnemonics (TBLRD*+).
bool JoinWithoutBlank(const std::string &Line, const std::string &Token) {
  return Token == "+" || UpperCase(Line).find("TBL") != std::string::npos ||
         Line.find_first_of("@#+$") != std::string::npos;
}

// The text a token adds to an asm line: its lower-case text, except that
// the dialect's constants the assembler syntax lacks become decimal numbers:
// binary "%1010", character codes "#65" and "#$41", and one-character
// strings 'A' and '''' (taken as written, before the line is upper-cased).
std::string AsmTokenText(const TToken &Token) {
  const std::string &t = Token.Text;
  if (t.size() > 1 && t[0] == '%' && t.find_first_not_of("01", 1) == std::string::npos)
    return IntToText(BinaryTextValue(t.substr(1)));
  if (t.size() > 1 && t[0] == '#') {
    if (auto code = TryTextToInt64(t.substr(1))) return IntToText(*code);
  }
  if (t.size() >= 3 && t.front() == '\'' && t.back() == '\'') {
    const std::string value = StringTokenValue(t);
    if (value.size() == 1) return IntToText(uint8_t(value[0]));
  }
  return Token.LowerText;
}

}  // namespace

// asm-block = "asm" { asm-line } "end"
int32_t TPascalCompilerPic::ParseAsmBlock() {
  // InAsmBlock is on while the block is read, however it ends.
  struct TAsmBlockMode {
    uint8_t &Mode;
    explicit TAsmBlockMode(uint8_t &M) : Mode(M) { Mode = 1; }
    ~TAsmBlockMode() { Mode = 0; }
  } mode(InAsmBlock);
  UnknownAsmLines.clear();
  NextToken();
  Expect("asm");
  NextToken();
  int32_t line = Tokenizer->CurrentToken->Line;
  int32_t linePosition = CurrentPosition();
  if (CurrentText() == "end") return 0;
  std::string text;
  // Set from a ";" to the line's end: the words of a comment are neither
  // part of the line nor the block's "end".
  bool comment = false;
  auto flush = [&] {
    text = UpperCase(text);
    if (!Trim(text).empty()) EmitAsmBlockLine(text, 1, linePosition);
    text.clear();
  };
  // Ends at "end" or at the end of the text (the window then holds only
  // end-of-text tokens).
  while (Tokenizer->CurrentToken->Kind != ptkNull) {
    const std::string token = AsmTokenText(*Tokenizer->CurrentToken);
    comment = comment || token == ";";
    if (!comment) text += JoinWithoutBlank(text, token) ? token : " " + token;
    NextToken();
    if (Tokenizer->CurrentToken->Line != line) {
      flush();
      comment = false;
      line = Tokenizer->CurrentToken->Line;
      linePosition = CurrentPosition();
    }
    if (!comment && CurrentText() == "end") {
      flush();
      break;
    }
  }
  Expect("end");
  InAsmBlock = 0;
  // Reported once the block is read: an error skips to the statement's end.
  for (const auto &[lineText, position] : UnknownAsmLines) Error(13, position, lineText, "");
  const int32_t result = UnknownAsmLines.empty() ? 0 : 1;
  UnknownAsmLines.clear();
  return result;
}

void TPascalCompilerPic::EmitAsmBlockLine(const std::string &Text, int32_t Flag, int32_t Position) {
  std::string line = Trim(Text);
  // A comment runs from ";" to the line's end; what stays before it is
  // trimmed, so that a label followed by a comment is still a label.
  if (size_t semicolon = line.find(';'); semicolon != std::string::npos) line = TrimRight(line.substr(0, semicolon));
  if (line.empty()) return;
  if (line.back() == ':') {
    EmitAsm(line, Flag);
    StampAsmLine(Position);
    return;
  }
  const std::string mnemonic = line.substr(0, line.find_first_of(" \t"));
  const int32_t number = IsPic18 ? Pic18OpcodeNumber(mnemonic) : Pic16OpcodeNumber(mnemonic);
  if (number == 0) UnknownAsmLines.emplace_back(line, Position);
  ReferenceAsmOperands(line);
  EmitAsm(line, Flag + number);
  StampAsmLine(Position);
}

// The line is stamped with the source line it was written on (the
// position callback answers with the line before the current token, which
// is another line when blank lines follow).
void TPascalCompilerPic::StampAsmLine(int32_t Position) {
  TinstMIR *i = LastInstruction();
  if (i && Position > 0) i->Line = int32_t(uint32_t(Position) >> 16);
}

// A variable named in an assembler line by its link name (with a byte
// offset "+n" or an address-byte prefix "@", "#") is used by the routine: a
// global gets a reference record, so the linker gives it RAM and the line
// resolves.
void TPascalCompilerPic::ReferenceAsmOperands(const std::string &Line) {
  std::string mnemonic, op1, op2, op3;
  SplitAsmLine(Line, mnemonic, op1, op2, op3);
  for (std::string op : {op1, op2, op3}) {
    op = Trim(op);
    while (!op.empty() && (op[0] == '@' || op[0] == '#')) op.erase(0, 1);
    op = LowerCase(Trim(op.substr(0, op.find('+'))));
    if (op.empty() || !(std::isalpha(uint8_t(op[0])) || op[0] == '_' || op[0] == '?')) continue;
    if (op.compare(0, 6, "stack_") == 0) continue;  // the library's pseudo-registers
    TVariable *v = FindLocal(op);
    if ((!v || !SameText(v->LinkName, op)) && op.size() > 1 && op[0] == '_') v = FindLocal(op.substr(1));
    if (!v || v->Kind != vkVariable || !SameText(v->LinkName, op)) continue;
    v->Used = 1;
    if (v->Scope == vsGlobal) NoteUsedGlobal(v->Name);
  }
}
