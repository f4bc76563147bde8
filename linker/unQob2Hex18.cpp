/*
 * Turns decoded PIC18 instruction records into hex code text, then assembles that text into a code
 * image and writes it as an Intel HEX file, with an optional text file of code words.
 * EncodeInstruction looks up the table row of a kind, splits the operands into shared members and
 * lets the row's form pick the encoder; the result goes into string 5 of the record.
 * BuildCodeImage later reads that string back by address, so encoding has to come first, and
 * WriteHexFile has to follow the image. Operand problems are reported and a substitute value is
 * encoded, so that one pass can show several errors.
 */
#include "unQob2Hex18.h"

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

using F = TPic18Form;
using W = TPic18Warning;
// Callers append this to the operand text, hence the leading colon; rows that carry it as NotFound
// have it joined in the same way.
constexpr const char *kNotFound = ": const not found";

}  // namespace

// PIC18 instruction set (16-bit words), in kind order.
constexpr TPic18EncoderRow Pic18Encoders[p18KindCount - 1] = {
    //  Kind          Base    Form                Mask   Warning        Missing NotFound
    {p18ADDWF, 0x2400, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18ADDWFC, 0x2000, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18ANDWF, 0x1400, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18CLRF, 0x6A00, F::FileAccess, 0, W::None, 0, nullptr},
    {p18COMF, 0x1C00, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18CPFSEQ, 0x6200, F::FileAccess, 0, W::None, 0, nullptr},
    {p18CPFSGT, 0x6400, F::FileAccess, 0, W::None, 0, nullptr},
    {p18CPFSLT, 0x6000, F::FileAccess, 0, W::None, 0, nullptr},
    {p18DECF, 0x0400, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18DECFSZ, 0x2C00, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18DCFSNZ, 0x4C00, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18INCF, 0x2800, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18INCFSZ, 0x3C00, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18INFSNZ, 0x4800, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18IORWF, 0x1000, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18MOVF, 0x5000, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18MOVFF, 0xC000, F::Movff, 0, W::None, 0, nullptr},
    {p18MOVWF, 0x6E00, F::FileAccess, 0, W::None, 0, nullptr},
    {p18MULWF, 0x0200, F::FileAccess, 0, W::None, 0, nullptr},
    {p18NEGF, 0x6C00, F::FileAccess, 0, W::None, 0, nullptr},
    {p18RLCF, 0x3400, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18RLNCF, 0x4400, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18RRCF, 0x3000, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18RRNCF, 0x4000, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18SETF, 0x6800, F::FileAccess, 0, W::None, 0, nullptr},
    {p18SUBFWB, 0x5400, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18SUBWF, 0x5C00, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18SUBWFB, 0x5800, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18SWAPF, 0x3800, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18TSTFSZ, 0x6600, F::TestFile, 0, W::None, 0, nullptr},
    {p18XORWF, 0x1800, F::FileDestAccess, 0, W::None, 0, nullptr},
    {p18BCF, 0x9000, F::FileBitAccess, 0, W::None, 0, nullptr},
    {p18BSF, 0x8000, F::FileBitAccess, 0, W::None, 0, nullptr},
    {p18BTFSC, 0xB000, F::FileBitAccess, 0, W::None, 0, nullptr},
    {p18BTFSS, 0xA000, F::FileBitAccess, 0, W::None, 0, nullptr},
    {p18BTG, 0x7000, F::FileBitAccess, 0, W::None, 0, nullptr},
    {p18BC, 0xE200, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BN, 0xE600, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BNC, 0xE300, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BNN, 0xE700, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BNOV, 0xE500, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BNZ, 0xE100, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BOV, 0xE400, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18BRA, 0xD000, F::Branch, 0x7FF, W::None, 0, nullptr},
    {p18BZ, 0xE000, F::Branch, 0xFF, W::None, 0, nullptr},
    {p18CALL, 0xEC00, F::Call, 0, W::None, 0, nullptr},
    {p18CLRWDT, 0x0004, F::None, 0, W::None, 0, nullptr},
    {p18DAW, 0x0007, F::None, 0, W::None, 0, nullptr},
    {p18GOTO, 0xEF00, F::Goto, 0, W::None, 0, nullptr},
    {p18NOP, 0x0000, F::None, 0, W::None, 0, nullptr},
    {p18POP, 0x0006, F::None, 0, W::None, 0, nullptr},
    {p18PUSH, 0x0005, F::None, 0, W::None, 0, nullptr},
    {p18RCALL, 0xD800, F::Rcall, 0x7FF, W::None, 0, nullptr},
    {p18RESET, 0x00FF, F::None, 0, W::None, 0, nullptr},
    {p18RETFIE, 0x0010, F::Retfie, 0, W::None, 0, nullptr},
    {p18RETLW, 0x0C00, F::Literal, 0xFF, W::SplitAfter, 0, kNotFound},
    {p18RETURN, 0x0012, F::None, 0, W::None, 0, nullptr},
    {p18SLEEP, 0x0003, F::None, 0, W::None, 0, nullptr},
    {p18ADDLW, 0x0F00, F::FlashLiteral, 0xFF, W::None, 0, nullptr},
    {p18ANDLW, 0x0B00, F::Literal, 0xFF, W::SplitColon, 0, kNotFound},
    {p18IORLW, 0x0900, F::Literal, 0xFF, W::Split, 0, kNotFound},
    {p18LFSR, 0xEE00, F::Lfsr, 0, W::None, 0, nullptr},
    // MOVLB k selects one of 16 banks: k is 4 bits, as the assembler keeps it.
    {p18MOVLB, 0x0100, F::Literal, 0x0F, W::Bank, -1, kNotFound},
    {p18MOVLW, 0x0E00, F::MovlwLiteral, 0xFF, W::None, 0, nullptr},
    {p18MULLW, 0x0D00, F::Literal, 0xFF, W::Clipped, -1, ": Constant was not found"},
    {p18RETLW2, 0x0C00, F::Literal, 0xFF, W::SplitAfter, 0, kNotFound},
    {p18SUBLW, 0x0800, F::FlashLiteral, 0xFF, W::None, 0, nullptr},
    {p18XORLW, 0x0A00, F::Literal, 0xFF, W::Split, -1, kNotFound},
    {p18TBLRD, 0x0008, F::None, 0, W::None, 0, nullptr},
    {p18TBLRDPOSTINC, 0x0009, F::None, 0, W::None, 0, nullptr},
    {p18TBLRDPOSTDEC, 0x000A, F::None, 0, W::None, 0, nullptr},
    {p18TBLRDPREINC, 0x000B, F::None, 0, W::None, 0, nullptr},
    {p18TBLWT, 0x000C, F::None, 0, W::None, 0, nullptr},
    {p18TBLWTPOSTINC, 0x000D, F::None, 0, W::None, 0, nullptr},
    {p18TBLWTPOSTDEC, 0x000E, F::None, 0, W::None, 0, nullptr},
    {p18TBLWTPREINC, 0x000F, F::None, 0, W::None, 0, nullptr},
};

// EncodeInstruction indexes the table with Kind - 1 and does not compare the Kind field, so a row
// inserted out of order would silently encode another instruction. Kind 0 has no row, which is why
// the table is one shorter than p18KindCount.
static_assert([] {
  for (int i = 0; i < p18KindCount - 1; ++i)
    if (Pic18Encoders[i].Kind != i + 1) return false;
  return true;
}(), "encoder rows stand in kind order");

// ---------------------------------------------------------------------------
// Operands

void Tqob2hex18::SplitOperands(const TQOBStructure &Record) {
  // The encoders below read these members instead of the record, so they must be refilled for
  // every record before an operand is parsed; otherwise the operands of the previous instruction
  // would be encoded.
  FirstOperand = Record.Strs[0];
  SecondOperand = Record.Strs[1];
  ThirdOperand = Record.Strs[2];
  // Blanks alone count as empty. MOVWF with the strings "f", "0" and "" thus gets access bit 0
  // from its second string, while an instruction whose second string is another name gets 1.
  if (Trim(ThirdOperand).empty())
    ThirdOperand = (SecondOperand == "0" || SecondOperand == "1") ? SecondOperand : std::string("1");
}

// Public wrapper that reports nothing; Register adds the error message for the encoders.
int32_t Tqob2hex18::RegisterAddress(const std::string &Text) { return RegisterOperandAddress(Text); }

// An unresolved register still returns its negative value after the error. Callers must mask it
// (0xFF, or 0xFFF for MOVFF) so that its sign bits cannot spill into the opcode.
int32_t Tqob2hex18::Register(const TQOBStructure &Record, const std::string &Text) {
  const int32_t f = RegisterAddress(Text);
  if (f < 0) Error(Record, "not found: ", Text);
  return f;
}

// The messages of the operands stand at the line of the instruction.
int32_t Tqob2hex18::ParseDestination(const TQOBStructure &Record, const std::string &Text) {
  // The two literal digits are settled first, without a constant lookup; other text has to name a
  // constant whose value is 0 or 1. Each failure is reported and yields 1, so the caller can
  // finish the word.
  if (Text == "1") return 1;
  if (Text == "0") return 0;
  if (Text.empty()) {
    Error(Record, ": bad destination", "\t" + FirstOperand + "," + SecondOperand + "," + ThirdOperand);
    return 1;
  }
  if (auto v = ConstantValue(Text); v && (*v == 0 || *v == 1)) return int32_t(*v);
  Error(Record, Text + ": bad destination");
  return 1;
}

int32_t Tqob2hex18::ParseBitNumber(const TQOBStructure &Record, const std::string &Text) {
  // A single digit 0 to 7 needs no lookup. Longer text such as "07" goes to ConstantValue, and the
  // range check there matters because the result is multiplied by 0x200: a value of 8 would add
  // 0x1000 and change the opcode.
  if (Text.size() == 1 && Text[0] >= '0' && Text[0] <= '7') return Text[0] - '0';
  if (Text.empty()) {
    Error(Record, "Bad bit number ");
    return 1;
  }
  if (auto v = ConstantValue(Text)) {
    if (*v >= 0 && *v <= 7) return int32_t(*v);
    Error(Record, "Bad bit number ", Text);
    return 1;
  }
  Error(Record, Text + kNotFound);
  return 1;
}

// The access bit a: 0 (access bank) or 1 (bank of BSR), as a number or a
// constant; anything else is reported and taken as 1.
int32_t Tqob2hex18::AccessBit(const TQOBStructure &Record) {
  // A number takes precedence over a constant here, and only the constant lookup gets the trimmed
  // text.
  std::optional<int64_t> a = OperandNumber(ThirdOperand);
  if (!a) a = ConstantValue(Trim(ThirdOperand));
  if (a && (*a == 0 || *a == 1)) return int32_t(*a);
  Error(Record, ThirdOperand + ": bad access bit");
  return 1;
}

// Walks the record list one record at a time from RecordIndex and counts only code records, so
// labels and other records in between cost nothing. A distance of 2 ends on the second code record
// ahead, and a distance of 0 returns the address of the starting record itself.
int32_t Tqob2hex18::RelativeTarget(const std::string &Text) {
  const std::optional<int32_t> distance = RelativeDistance(Text);
  if (!distance || RecordIndex < 0 || RecordIndex >= Records->Count()) return -1;
  int pos = RecordIndex;
  const int step = *distance < 0 ? -1 : 1;
  // The count is widened to 64 bits before the sign is removed, because negating the smallest
  // 32-bit distance would overflow.
  for (int64_t left = int64_t(*distance) * step; left > 0;) {
    pos += step;
    if (pos < 0 || pos >= Records->Count()) return -1;
    if (IsCodeRecord(*Records->Items(pos))) --left;
  }
  return Records->Items(pos)->Ints[6];
}

// Resolves the first operand either as a label or, when it contains "$" and LabelOnly is off, by
// counting records. Only the counting route can return false; the label route returns true with
// whatever LabelAddress gave.
bool Tqob2hex18::BranchTarget(const TQOBStructure &Record, bool LabelOnly, int32_t &Target) {
  if (LabelOnly || FirstOperand.find('$') == std::string::npos) {
    Target = Linker->LabelAddress(FirstOperand, Record.Ints[2], RecordFile(Record));
    return true;
  }
  // "$" counts records from RecordIndex, which must be this record.
  if (RecordIndex < 0 || RecordIndex >= Records->Count() || Records->Items(RecordIndex) != &Record) {
    // StartRecord normally leaves the right index, and this search covers a call made for another
    // record. If the record is not in the list the index stays -1, which RelativeTarget turns into
    // a failure.
    RecordIndex = -1;
    for (int i = 0; i < Records->Count(); ++i)
      if (Records->Items(i) == &Record) RecordIndex = i;
  }
  Target = RelativeTarget(FirstOperand);
  return Target >= 0;
}

// ---------------------------------------------------------------------------
// Encoders

bool Tqob2hex18::EncodeBranch(TQOBStructure &Record, const TPic18EncoderRow &Row, int32_t &Word) {
  // Returns false only when the target cannot be determined. A target that is merely too far away
  // is reported, but the word is still built from the masked distance.
  int32_t target = 0;
  if (!BranchTarget(Record, Row.Form == F::Rcall, target)) return false;
  // The distance counts words from the instruction after the branch, hence the 2 bytes taken off.
  // A BRA at 0x100 to 0xFE gives (0xFE - 0x100 - 2) / 2 = -2, which masked with 0x7FF is 0x7FE, so
  // the word becomes 0xD7FE.
  const int64_t n = (int64_t(target) - Record.Ints[6] - 2) / 2;
  // Half of the field is for negative distances: mask 0xFF allows -128 to 127 words, mask 0x7FF
  // allows -1024 to 1023.
  const int64_t reach = (int64_t(Row.Mask) + 1) / 2;
  if (n < -reach || n >= reach)
    Error(Record, FirstOperand, Row.Form == F::Rcall ? " rcall address out of range" : " branch address out of range");
  Word = Row.Base + int32_t(n & Row.Mask);
  return true;
}

// Fills both words for the forms that need two. The second word starts with 0xF, which the PIC18
// core executes as a NOP should a skip instruction land on it. Only the GOTO case can return
// false, when a "$" target cannot be found.
bool Tqob2hex18::EncodeTwoWords(TQOBStructure &Record, const TPic18EncoderRow &Row, int32_t &First,
                                int32_t &Second) {
  switch (Row.Form) {
    case F::Movff: {
      const int32_t s = Register(Record, FirstOperand), d = Register(Record, SecondOperand);
      First = Row.Base + (s & 0xFFF);
      Second = 0xF000 + (d & 0xFFF);
      return true;
    }
    // The address is stored in words, low 8 bits in the first word and the next 12 in the second.
    // For k = 0x1234 the word address is 0x91A, giving 0xEC1A and 0xF009; a second operand of "1"
    // makes the first word 0xED1A.
    case F::Call: {
      const std::optional<int32_t> n = OperandNumber(FirstOperand);
      const int32_t k = n ? *n : Linker->LabelAddress(FirstOperand, Record.Ints[2], RecordFile(Record));
      First = Row.Base + (SecondOperand == "1" ? 0x100 : 0) + ((k >> 1) & 0xFF);
      Second = 0xF000 + ((k >> 9) & 0xFFF);
      return true;
    }
    case F::Goto: {
      int32_t k = 0;
      if (!BranchTarget(Record, false, k)) return false;
      // Same split as for CALL, written as divisions: k / 2 is the word address, and k / 512
      // leaves what lies above its low 8 bits. 0x1234 gives 0xEF1A and 0xF009.
      First = Row.Base + ((k / 2) & 0xFF);
      Second = 0xF000 + ((k / 512) & 0xFFF);
      return true;
    }
    default: {  // LFSR f, k: FSR0..FSR2 and a 12-bit address
      std::optional<int64_t> f = OperandNumber(FirstOperand);
      if (!f) f = ConstantValue(FirstOperand);
      if (!f) {
        Error(Record, FirstOperand + kNotFound);
        f = 0;
      } else if (*f < 0 || *f > 2) {
        Error(Record, FirstOperand + ": bad register number");
      }
      // A symbol takes precedence over a number here. If neither resolves, the error is reported
      // and the negative k is cut down by the masks below.
      int32_t k = Linker->SymbolAddress(SecondOperand);
      if (k < 0) {
        const std::optional<int32_t> n = OperandNumber(SecondOperand);
        if (n) k = *n;
        else Error(Record, SecondOperand + ": constant not found");
      }
      // The address is split 4 bits and 8 bits: register 1 with k = 0x123 gives 0xEE11 and 0xF023.
      // The mask on f keeps a register number already reported as bad inside its two bits.
      First = Row.Base + int32_t(*f & 3) * 0x10 + ((k >> 8) & 0x0F);
      Second = 0xF000 + (k & 0xFF);
      return true;
    }
  }
}

// Only reports; the caller does the masking with Row.Mask. Values below zero raise no warning from
// here.
void Tqob2hex18::LiteralWarning(const TQOBStructure &Record, const TPic18EncoderRow &Row, int32_t K) {
  const std::string &op = FirstOperand;
  switch (Row.Warning) {
    case W::None:
      return;
    // The bank field has its own limit of 15, so it must be handled before the general test
    // against 256, which would let 16 to 255 pass without a message.
    case W::Bank:
      if (K > 15) Warning(Record, "bank const out of range ", op);
      return;
    default:
      break;
  }
  if (K < 256) return;
  switch (Row.Warning) {
    case W::SplitColon:
      Warning(Record, "Array has been split over two banks:", op);
      break;
    case W::Split:
      Warning(Record, "Array has been split over two banks: ", op);
      break;
    case W::SplitAfter:
      Warning(Record, op + ": Array has been split over two banks");
      break;
    case W::Clipped:
      Warning(Record, op + ": Argument is out of range, clipped to byte (MULLW " + IntToText(K) + ")");
      break;
    default:
      break;
  }
}

// Value of a register, constant or number operand; unresolved: reported
// (": not found" after "@" selectors, else ": const not found") and 0.
int64_t Tqob2hex18::ByteOperandValue(const TQOBStructure &Record, const std::string &Text, bool Selected) {
  // The order decides when a name exists twice: a symbol address beats a constant, and a constant
  // beats a number. Literal without "@" tries the number first and does not look at symbols.
  const int32_t s = Linker->SymbolAddress(Text);
  if (s >= 0) return s;
  if (auto v = ConstantValue(Text)) return *v;
  if (auto n = OperandNumber(Text)) return *n;
  Error(Record, Text + (Selected ? ": not found" : kNotFound));
  return 0;
}

// Literal kinds without a ROM operand. A leading "@" (or "@@") takes bits
// 8-15 (16-23) of a register address, constant or number.
int32_t Tqob2hex18::Literal(const TQOBStructure &Record, const TPic18EncoderRow &Row) {
  std::string text = FirstOperand;
  // StripByteSelectors shortens the local copy, so messages about this text show the name without
  // its selectors while FirstOperand keeps the full form.
  const int byte = StripByteSelectors(text);
  // A selected byte skips the range warning, since picking one byte out of a larger address is the
  // purpose of the selector.
  if (byte > 0) return SelectByte(ByteOperandValue(Record, text, true), byte);
  std::optional<int64_t> k = OperandNumber(text);
  if (!k) k = ConstantValue(text);
  if (!k) {
    Error(Record, text + Row.NotFound);
    // The caller masks this value, so -1 sets all the operand bits: an unresolved XORLW becomes
    // 0x0AFF and an unresolved MOVLB 0x010F. With 0 the bare opcode remains.
    return Row.Missing;
  }
  LiteralWarning(Record, Row, int32_t(*k));
  return int32_t(*k);
}

// "#name" or "%name" after the "@" selectors: the chosen byte of a ROM
// constant's address (ADDLW, SUBLW) or of a table's or ROM constant's
// address plus the same byte of an offset (MOVLW).
std::optional<int32_t> Tqob2hex18::FlashAddress(const TQOBStructure &Record, const std::string &Text, int Byte) {
  // Kinds other than MOVLW take the whole text as the name of a constant; neither an offset nor a
  // routine name is tried for them.
  if (Record.Ints[1] != p18MOVLW) {
    const std::optional<int32_t> address = Linker->FindConstantByName(Text);
    if (!address) return std::nullopt;
    return SelectByte(*address, Byte);
  }
  std::string name;
  int32_t offset = 0;
  SplitNameOffset(Text, name, offset);
  std::optional<int32_t> address = Linker->FindRoutineByAsmName(name);
  if (!address) address = Linker->FindConstantByName(name);
  if (!address) {
    // Last attempt: the name without its first underscore, so "a_b_c" is looked up as "ab_c".
    // Later underscores stay.
    std::string bare = name;
    if (const size_t u = bare.find('_'); u != std::string::npos) {
      bare.erase(u, 1);
      address = Linker->FindConstantByName(bare);
    }
  }
  if (!address) return std::nullopt;
  return SelectByte(*address, Byte) + SelectByte(offset, Byte);
}

// EncodeInstruction adds the result to the opcode without applying Row.Mask, so every path out of
// here has to deliver a single byte.
int32_t Tqob2hex18::FlashLiteral(const TQOBStructure &Record, const TPic18EncoderRow &Row) {
  std::string text = FirstOperand;
  const int byte = StripByteSelectors(text);
  if (!text.empty() && (text[0] == '#' || text[0] == '%')) {
    const std::optional<int32_t> v = FlashAddress(Record, text.substr(1), byte);
    // The sum of an address byte and an offset byte can exceed 8 bits: 0xF0 + 0x20 is 0x110, of
    // which 0x10 is kept. Without the mask the carry would alter the opcode.
    if (v) return *v & 0xFF;
    Error(Record, Row.Form == F::MovlwLiteral ? "Const flash " + FirstOperand : std::string("Const flash"));
    return 0;
  }
  return SelectByte(ByteOperandValue(Record, text, byte > 0), byte);
}

// Kind must lie between 1 and p18KindCount - 1, as it is used as a table index unchecked.
// Single-word forms leave the switch and are formatted at the end; two-word forms and failed
// branches store their own text and return.
void Tqob2hex18::EncodeInstruction(TQOBStructure &Record, int32_t Kind) {
  const TPic18EncoderRow &row = Pic18Encoders[Kind - 1];
  SplitOperands(Record);
  int32_t word = row.Base;
  switch (row.Form) {
    case F::None:
      break;
    case F::Retfie:
      word = (FirstOperand == "0" || SecondOperand == "0") ? 0x0010 : 0x0011;
      break;
    case F::FileDestAccess: {
      const int32_t f = Register(Record, FirstOperand) & 0xFF;
      const int32_t d = ParseDestination(Record, SecondOperand);
      // The fields do not overlap, so adding works like setting bits: ADDWF on register 0x20 with
      // d = 1 and a = 0 is 0x2400 + 0x200 + 0x20 = 0x2620.
      word += d * 0x200 + AccessBit(Record) * 0x100 + f;
      break;
    }
    case F::TestFile:
      // Called only for the error message; the value is dropped because TSTFSZ has no destination
      // bit.
      ParseDestination(Record, SecondOperand);
      [[fallthrough]];
    case F::FileAccess: {
      const int32_t f = Register(Record, FirstOperand) & 0xFF;
      word += AccessBit(Record) * 0x100 + f;
      break;
    }
    case F::FileBitAccess: {
      const int32_t f = Register(Record, FirstOperand) & 0xFF;
      const int32_t b = ParseBitNumber(Record, SecondOperand);
      // The bit number sits in bits 9 to 11: BSF on register 0x20, bit 3, a = 0 is 0x8000 + 0x600
      // + 0x20 = 0x8620.
      word += b * 0x200 + AccessBit(Record) * 0x100 + f;
      break;
    }
    case F::Branch:
    case F::Rcall:
      if (!EncodeBranch(Record, row, word)) {
        // The failed instruction still gets a word of text, so the record keeps the size its kind
        // implies. Two-word kinds store two for the same reason.
        Record.Strs[5] = "FFFF";
        ReportInvalidAsm(Record);
        return;
      }
      break;
    case F::Movff:
    case F::Call:
    case F::Goto:
    case F::Lfsr: {
      int32_t second = 0;
      if (!EncodeTwoWords(Record, row, word, second)) {
        Record.Strs[5] = "FFFF\tFFFF";
        ReportInvalidAsm(Record);
        return;
      }
      // BuildCodeImage cuts this text by position, four digits, one separator, four digits, so the
      // width of both numbers must stay fixed.
      Record.Strs[5] = IntToHex(uint16_t(word), 4) + "\t" + IntToHex(uint16_t(second), 4);
      return;
    }
    case F::Literal:
      word += Literal(Record, row) & row.Mask;
      break;
    case F::FlashLiteral:
    case F::MovlwLiteral:
      word += FlashLiteral(Record, row);
      break;
  }
  Record.Strs[5] = IntToHex(uint16_t(word), 4);
}

// ---------------------------------------------------------------------------
// Driver, code image and output files

bool Tqob2hex18::StartRecord(int Index) {
  // "$" targets are counted from this index, so it is set before the record is encoded. A true
  // result from OnProgress means that the user wants to stop.
  RecordIndex = Index;
  if (Linker->OnProgress("Generating Hex ", Index, Records->Count() - 1)) {
    Linker->ReportError(0, 1, {}, "user abort", {});
    return false;
  }
  return true;
}

// The ".bin" file is not written on every run, so one from an earlier build could otherwise remain
// beside a newer ".hex".
void Tqob2hex18::RemoveStaleOutputs() {
  RemoveOutput(".hex", TBuildOutput::HexFile);
  RemoveOutput(".bin", TBuildOutput::BinFile);
}

// Collects the labels and places the code text of each record at its word address. Nothing is
// touched once errors exist, so an earlier image then remains in CodeImage.
void Tqob2hex18::BuildCodeImage() {
  if (!Linker || Linker->ErrorCount() > 0) return;
  CodeImage.clear();
  Labels.Clear();
  int32_t lastLine = -1;
  for (int i = 0; i < Records->Count(); ++i) {
    const TQOBStructure &r = *Records->Items(i);
    if (r.Ints[0] == hrkLabel) {
      const std::string_view name = TrimView(r.Strs[0]);
      const int32_t line = r.Ints[2];
      // lastLine moves only when a label is added. A skipped label therefore does not shift the
      // line that its successors are compared with.
      if (name.empty() || line == lastLine) continue;
      // A name met again on a neighbouring line is the same label written
      // twice by one statement; elsewhere it is a duplicate.
      const bool known = !Labels.Note(name);
      if (known && (line == lastLine + 1 || line == lastLine - 1)) continue;
      Labels.Add(name);
      lastLine = line;
    } else if (IsCodeRecord(r) && r.Ints[6] >= 0 && r.Ints[6] <= MaxCodeAddress()) {
      // Addresses count bytes and the image counts words: the instruction at 0x1234 goes to index
      // 0x91A.
      const int32_t index = r.Ints[6] / 2;
      const std::string &code = r.Strs[5];
      if (IsPic18TwoWordKind(r.Ints[1])) {
        PutCode(index, code.substr(0, 4));
        // The second word starts after the tab at position 5. Text shorter than 9 characters has
        // no complete second word, and an empty string is passed on instead.
        PutCode(index + 1, code.size() >= 9 ? code.substr(5, 4) : std::string());
      } else {
        PutCode(index, code);
      }
    }
  }
  // FFFF is what erased program flash reads as.
  FillCodeImage("FFFF");
}

// Gathers eight words (32 hex digits, 16 bytes) per data record and collects the unswapped words
// in Bin along the way. An empty image produces no records.
void Tqob2hex18::WriteProgramMemory(std::string &Bin) {
  Bin.reserve(4 * CodeImage.size() + 2);
  std::string data;
  uint32_t offset = 0;  // byte offset within the segment
  for (size_t i = 0; i < CodeImage.size(); ++i) {
    Linker->OnProgress("Generating Hex ", int(i), int(CodeImage.size()) - 1);
    Bin += CodeImage[i].Code;
    // Intel HEX lists bytes by rising address and PIC18 stores the low byte first, so 0xEC1A has
    // to appear as 1AEC.
    data += SwapWordBytes(CodeImage[i].Code);
    const bool last = i + 1 == CodeImage.size();
    // The last word forces out a short record, which is then padded with FFFF to the full 16
    // bytes.
    if (data.size() < 32 && !last) continue;
    while (data.size() < 32) data += "FFFF";
    HexLines.Add(HexRecord(uint16_t(offset), 0, data));
    data.clear();
    offset += 16;
    // Offset is wider than 16 bits so that it can reach 0x10000 here after 4096 records; a 16-bit
    // counter would wrap to 0 and the segment change would be missed.
    if (offset == 0x10000) {
      // The next 64 KB segment starts; written also when no code follows.
      HexLines.Add(HexSegmentRecord(++FSegment));
      offset = 0;
    }
  }
}

void Tqob2hex18::WriteEeprom() {
  const std::vector<uint8_t> bytes = EepromBytes();
  if (bytes.empty()) return;
  // Segment 0xF0 stands for address 0xF00000. Storing it in FSegment lets WriteConfiguration
  // notice that its own bytes need a new segment record.
  FSegment = 0xF0;
  HexLines.Add(HexSegmentRecord(FSegment));
  AddDataRecords(0, bytes, 16);
}

// Every configuration byte at its own address, consecutive bytes in one
// record, with a segment record whenever the segment changes. The
// configuration bytes live at 0x300000 on most devices; the J devices keep
// them in the last bytes of program flash, so an address below 0x200000 is
// taken where the device unit declares that word there (and only there: a
// word without a readable address must not land in the code). The bits a J
// device needs programmed 0 ("CONFIG1H_ZERO_BITS" of its unit) are cleared.
void Tqob2hex18::WriteConfiguration() {
  std::vector<uint8_t> run;
  int64_t runStart = -1, next = -1;
  // Writes the pending run. The segment comes from the first byte alone, which is sufficient
  // because the loop starts a new run at each 64 KB boundary.
  auto flush = [&] {
    if (run.empty()) return;
    const uint16_t segment = uint16_t(runStart >> 16);
    if (segment != FSegment) {
      FSegment = segment;
      HexLines.Add(HexSegmentRecord(segment));
    }
    AddDataRecords(uint32_t(runStart & 0xFFFF), run, run.size());
    run.clear();
  };
  for (const TConfigValue &entry : ConfigWords) {
    const int64_t address = entry.Address;
    // A low address counts only if the constant of the same name holds exactly that address; an
    // entry without a name is refused.
    const bool inFlash = [&] {
      if (address < 0 || address >= 0x200000 || entry.Name.empty()) return false;
      const std::optional<THexConstant> word = Linker->FindConstant(entry.Name, {});
      return word && word->Value == address;
    }();
    if (!inFlash && (address < 0x200000 || address > 0x3FFFFF)) {
      Linker->ReportError(0, 0, {}, "Bad configuration address ", std::string("$").append(IntToHex(uint32_t(entry.Address), 6)));
      continue;
    }
    // A run ends at a gap, after 16 bytes or at a segment boundary. With addresses 0x300000,
    // 0x300001 and 0x300003, the third byte starts a second record.
    if (address != next || run.size() >= 16 || (address & 0xFFFF) == 0) {
      flush();
      runStart = address;
    }
    uint8_t byte = uint8_t(entry.Value & 0xFF);
    // The leading underscore is dropped to form the name: "_CONFIG1H" looks up
    // "CONFIG1H_ZERO_BITS". A value of 0xFF with zero bits 0xF0 is written as 0x0F.
    if (entry.Name.size() > 1 && entry.Name[0] == '_')
      if (const std::optional<THexConstant> zero = Linker->FindConstant(entry.Name.substr(1) + "_ZERO_BITS", {}))
        byte &= uint8_t(~zero->Value);
    run.push_back(byte);
    next = address + 1;
  }
  // The last run has no successor to push it out.
  flush();
}

void Tqob2hex18::WriteHexFile() {
  ReportDuplicateLabels();
  HexLines.Clear();
  // A HEX file without a segment record starts at segment 0, so the counter must match that before
  // program memory is written. The three writers then share it, which fixes their order.
  FSegment = 0;
  std::string bin;
  WriteProgramMemory(bin);
  WriteEeprom();
  WriteConfiguration();
  HexLines.Add(HexEndRecord);
  if (!SaveOutput(OutputPath(".hex"), HexLines.Text(), TBuildOutput::HexFile)) return;
  // The words are gathered in every run, but the second file needs a saved HEX file, no errors and
  // the request of the linker.
  if (Linker->ErrorCount() != 0 || !Linker->GenerateBin()) return;
  Linker->OnProgress("Generating BIN file ", 90, 100);
  SaveOutput(OutputPath(".bin"), bin + "\r\n", TBuildOutput::BinFile);
}
