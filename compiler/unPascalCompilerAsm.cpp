// Inline assembler blocks: "asm", lines of PIC assembly, "end". Each source
// line is rebuilt from its tokens, upper-cased and passed on as one
// assembly-text instruction; the back end splits it into mnemonic and
// operands, the linker resolves names and relative jumps. One line holds one
// instruction or one label ("name:").
#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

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
  AsmErrors.clear();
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
  for (const TAsmError &e : AsmErrors) Error(e.Number, e.Position, e.Arg1, e.Arg2);
  const int32_t result = AsmErrors.empty() ? 0 : 1;
  AsmErrors.clear();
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
  if (number == 0)
    AsmErrors.push_back({13, Position, line, {}});
  else
    NameAsmVariables(line, Position);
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

namespace {

// The operands of a line that address data memory: none of a jump or call
// (a label or routine), both of MOVFF, the address of LFSR, else the
// first (a register, or a literal that a name gives its address to).
std::vector<int> DataOperands(const std::string &Mnemonic) {
  const std::string m = UpperCase(Mnemonic);
  for (const char *jump : {"CALL", "GOTO", "RCALL", "BRA", "BC", "BN", "BNC", "BNN", "BNOV", "BNZ", "BOV", "BZ"})
    if (m == jump) return {};
  if (m == "MOVFF") return {0, 1};
  if (m == "LFSR") return {1};
  return {0};
}

bool IsNameText(const std::string &Text) {
  if (Text.empty() || !(std::isalpha(uint8_t(Text[0])) || Text[0] == '_')) return false;
  for (char c : Text)
    if (!std::isalnum(uint8_t(c)) && c != '_') return false;
  return true;
}

}  // namespace

// A variable is named in an assembler line as the program names it: a
// global, a local, a parameter or a function's result of the routine the
// line stands in, or a global of a used unit; "+n" is its byte n, and the
// "@" selectors in front take the bytes of its address in a literal. The
// line is given the variable's link name (a parameter's is its place in
// the routine's argument block, "FARG_" + routine + "+" + offset), which
// the linker resolves. Names of anything else (constants, labels, link
// names) stay as written. A variable whose "+" is followed by something
// other than a number leaves the line as it is, with error 13; a local of
// an enclosing routine is error 55, as in the Pascal code.
namespace {

// STACK_ and STACK_I_ followed by a number: the scratch cells.
bool IsPseudoRegisterName(std::string_view Name) {
  if (!StartsText("STACK_", Name)) return false;
  Name.remove_prefix(6);
  if (StartsText("I_", Name)) Name.remove_prefix(2);
  return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void TPascalCompilerPic::NameAsmVariables(std::string &Line, int32_t Position) {
  // A line of more than three operands keeps its text (the back end does
  // not split it either).
  if (std::count(Line.begin(), Line.end(), ',') > 2) return;
  std::string mnemonic, ops[3];
  SplitAsmLine(Line, mnemonic, ops[0], ops[1], ops[2]);
  bool changed = false, valid = true;
  for (int n : DataOperands(mnemonic)) {
    std::string &op = ops[n];
    const size_t selectors = op.find_first_not_of('@');
    if (selectors == std::string::npos) continue;
    const size_t plus = op.find('+', selectors);
    const std::string name = Trim(op.substr(selectors, plus == std::string::npos ? std::string::npos : plus - selectors));
    // (The library's pseudo-registers are named as they are.)
    if (!IsNameText(name) || IsPseudoRegisterName(name)) continue;
    const TVariable *v = FindLocal(LowerCase(name));
    if (!v || v->Owner != CurrentRoutine) {
      if (const TVariable *outer = EnclosingLocal(name, false)) {
        AsmErrors.push_back({55, Position, outer->IsResult ? outer->Name : name,
                             outer->Owner ? outer->Owner->Name : std::string()});
        continue;
      }
    }
    if (!v || v->Kind != vkVariable || SameText(v->LinkName, name)) continue;
    int64_t offset = 0;
    if (plus != std::string::npos) {
      const std::optional<int64_t> n = TryTextToInt64(Trim(op.substr(plus + 1)));
      if (!n) {
        valid = false;
        continue;
      }
      offset = *n;
    }
    std::string base = v->LinkName;
    if (const size_t own = base.find('+'); own != std::string::npos) {
      offset += TryTextToInt64(base.substr(own + 1)).value_or(0);
      base.erase(own);
    }
    op = op.substr(0, selectors) + base + (offset != 0 ? "+" + IntToText(offset) : std::string());
    changed = true;
  }
  if (!valid) {
    AsmErrors.push_back({13, Position, Line, {}});
  } else if (changed) {
    Line = mnemonic + " " + ops[0];
    if (!ops[1].empty() || !ops[2].empty()) Line += "," + ops[1];
    if (!ops[2].empty()) Line += "," + ops[2];
  }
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
