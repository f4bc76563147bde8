#include "unQob2Hex16.h"

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

using F = TPic16Form;
using L = TPic16Literal;
constexpr L kA = L::NumberConstant;

}  // namespace

// Mid-range instruction set (14-bit words). ADDLW keeps the don't-care bit
// of its opcode set (0x3F00); MOVLW and RETLW keep bits 8 and 9 of k in
// their don't-care bits; the core executes both as the datasheet's forms.

constexpr TPic16EncoderRow Pic16Encoders[p16KindCount - 1] = {
    //  Kind        Base    Form         Rule                       Mask   Missing LineInText
    {p16ADDWF, 0x0700, F::FileDest, kA, 0, 0, false},
    {p16ANDWF, 0x0500, F::FileDest, kA, 0, 0, false},
    {p16CLRF, 0x0180, F::File, kA, 0, 0, false},
    {p16CLRW, 0x0100, F::None, kA, 0, 0, false},
    {p16COMF, 0x0900, F::FileDest, kA, 0, 0, false},
    {p16DECF, 0x0300, F::FileDest, kA, 0, 0, false},
    {p16DECFSZ, 0x0B00, F::FileDest, kA, 0, 0, false},
    {p16INCF, 0x0A00, F::FileDest, kA, 0, 0, false},
    {p16INCFSZ, 0x0F00, F::FileDest, kA, 0, 0, false},
    {p16IORWF, 0x0400, F::FileDest, kA, 0, 0, false},
    {p16MOVF, 0x0800, F::FileDest, kA, 0, 0, false},
    {p16MOVWF, 0x0080, F::File, kA, 0, 0, false},
    {p16NOP, 0x0000, F::None, kA, 0, 0, false},
    {p16RLF, 0x0D00, F::FileDest, kA, 0, 0, false},
    {p16RRF, 0x0C00, F::FileDest, kA, 0, 0, false},
    {p16SUBWF, 0x0200, F::FileDest, kA, 0, 0, false},
    {p16SWAPF, 0x0E00, F::FileDest, kA, 0, 0, false},
    {p16XORWF, 0x0600, F::FileDest, kA, 0, 0, false},
    {p16BCF, 0x1000, F::FileBit, kA, 0, 0, false},
    {p16BSF, 0x1400, F::FileBit, kA, 0, 0, false},
    {p16BTFSC, 0x1800, F::FileBit, kA, 0, 0, false},
    {p16BTFSS, 0x1C00, F::FileBit, kA, 0, 0, false},
    {p16ADDLW, 0x3F00, F::Literal, L::TableConstantSymbol, 0xFF, 0, false},
    {p16ANDLW, 0x3900, F::Literal, kA, 0xFF, -1, false},
    {p16CALL, 0x2000, F::Call, kA, 0x7FF, 0, false},
    {p16CLRWDT, 0x0064, F::None, kA, 0, 0, false},
    {p16GOTO, 0x2800, F::Goto, kA, 0x7FF, 0, false},
    {p16IORLW, 0x3800, F::Literal, kA, 0xFF, 0, false},
    {p16MOVLW, 0x3000, F::Literal, L::TableConstantSymbolAny, 0x3FF, 0, false},
    {p16RETFIE, 0x0009, F::None, kA, 0, 0, false},
    {p16RETLW, 0x3400, F::Literal, L::TableNumberConstant, 0x3FF, 0, false},
    {p16RETURN, 0x0008, F::None, kA, 0, 0, false},
    {p16SLEEP, 0x0063, F::None, kA, 0, 0, false},
    {p16SUBLW, 0x3C00, F::Literal, kA, 0xFF, 0, false},
    {p16XORLW, 0x3A00, F::Literal, kA, 0xFF, 0, true},
};

static_assert([] {
  for (int i = 0; i < p16KindCount - 1; ++i)
    if (Pic16Encoders[i].Kind != i + 1) return false;
  return true;
}(), "encoder rows stand in kind order");

// ---------------------------------------------------------------------------
// Operands

int32_t Tqob2hex16::RegisterAddress(const std::string &Text) { return RegisterOperandAddress(Text); }

// The messages of the operands stand at the line of the instruction.
int32_t Tqob2hex16::ParseDestination(const TQOBStructure &Record, const std::string &Text) {
  if (Text == "1") return 1;
  if (Text == "0") return 0;
  if (Text.empty()) {
    Warning(Record, "Destination not specified ", "1 assumed");
    return 1;
  }
  if (auto c = Constant(Text)) {
    if (c->Value == 0 || c->Value == 1) return int32_t(c->Value);
    Error(Record, c->AsmName + " is bad destination");
    return 1;
  }
  Error(Record, Text + ": bad destination");
  return 1;
}

int32_t Tqob2hex16::ParseBitNumber(const TQOBStructure &Record, const std::string &Text) {
  if (Text.size() == 1 && Text[0] >= '0' && Text[0] <= '7') return Text[0] - '0';
  if (Text.empty()) {
    Warning(Record, "Bit number omitted in asm");
    return 1;
  }
  if (auto v = ConstantValue(Text); v && *v >= 0 && *v <= 7) return int32_t(*v);
  Error(Record, Text + ": bad bit number");
  return 1;
}

int32_t Tqob2hex16::Register(const TQOBStructure &Record) {
  const int32_t f = RegisterAddress(Record.Strs[0]);
  if (f < 0) Error(Record, "not found: ", Record.Strs[0]);
  return f & 0x7F;
}

void Tqob2hex16::ReportConstNotFound(const TQOBStructure &Record, const TPic16EncoderRow &Row,
                                     const std::string &Name) {
  std::string text = Name + ": const not found";
  if (Row.LineInText) text += " (Line " + IntToText(Record.Ints[2]) + ")";
  Error(Record, text);
}

// "#name+offset" (Byte 0) or "@#name+offset" (Byte 1): the chosen byte of a
// ROM table's address plus the same byte of the offset. The sum is left
// unmasked, so a table split at a 256-word boundary reaches the warning.
bool Tqob2hex16::TableLiteral(const TQOBStructure &Record, const TPic16EncoderRow &Row, const std::string &Text,
                              int Byte, int32_t &K) {
  std::string name;
  int32_t offset = 0;
  SplitNameOffset(Text, name, offset);
  std::optional<int32_t> address = Linker->FindRoutineByAsmName("table__" + name);
  if (!address && Row.Rule != L::TableConstantSymbol) address = Linker->FindRoutineByAsmName(name);
  if (!address) {
    Error(Record, name + ": const not found");
    K = 0;
    return false;
  }
  K = SelectByte(*address, Byte) + SelectByte(offset, Byte);
  return true;
}

// The value of a name or number by the row's rule (Selected: the operand had
// "@" selectors, so a register address serves too). When nothing resolves,
// "const not found" is reported and Missing is what the word encodes: the
// rule's own value, or the negative address the symbol look-up gave.
std::optional<int64_t> Tqob2hex16::LiteralValue(const TQOBStructure &Record, const TPic16EncoderRow &Row,
                                                const std::string &Text, bool Selected, int32_t &Missing) {
  Missing = Row.Rule == L::NumberConstant ? Row.Missing : 0;
  auto symbol = [&]() -> std::optional<int64_t> {
    const int32_t s = Linker->SymbolAddress(Text);
    if (s >= 0) return s;
    if (Row.Rule == L::TableConstantSymbolAny || Row.Rule == L::TableNumberConstant) Missing = s;
    return std::nullopt;
  };
  std::optional<int64_t> v;
  switch (Row.Rule) {
    case L::NumberConstant:
      v = OperandNumber(Text);
      if (!v) v = ConstantValue(Text);
      if (!v && Selected) v = symbol();  // "@" takes a byte of an address too
      break;
    case L::TableConstantSymbol:
    case L::TableConstantSymbolAny:
      v = ConstantValue(Text);
      if (!v) v = symbol();
      if (!v) v = OperandNumber(Text);
      break;
    case L::TableNumberConstant:
      v = OperandNumber(Text);
      if (!v) v = ConstantValue(Text);
      if (!v) v = symbol();
      break;
  }
  if (!v) ReportConstNotFound(Record, Row, Record.Strs[0]);
  return v;
}

int32_t Tqob2hex16::Literal(const TQOBStructure &Record, const TPic16EncoderRow &Row) {
  std::string text = Record.Strs[0];
  const int byte = StripByteSelectors(text);
  int32_t k = 0;
  if (Row.Rule != L::NumberConstant && !text.empty() && text[0] == '#') {
    TableLiteral(Record, Row, text.substr(1), byte, k);
  } else {
    int32_t missing = 0;
    const std::optional<int64_t> v = LiteralValue(Record, Row, text, byte > 0, missing);
    if (!v) return missing;
    // "@" selects bits 8-15 ("@@" bits 16-23) of the value: always a byte.
    if (byte > 0) return SelectByte(*v, byte);
    k = int32_t(*v);
  }
  if (k >= 256) Warning(Record, "Array has been split over two banks: ", Record.Strs[0]);
  return k;
}

bool Tqob2hex16::GotoTarget(const TQOBStructure &Record, int32_t &Target) {
  const std::string &operand = Record.Strs[0];
  if (operand.find('$') == std::string::npos) {
    Target = Linker->LabelAddress(operand, Record.Ints[2], RecordFile(Record));
    return true;
  }
  const std::optional<int32_t> n = RelativeDistance(operand);
  if (!n) return false;
  const int64_t t = int64_t(Record.Ints[6]) + *n;
  if (t < 0 || t > LastCodeAddress()) return false;
  Target = int32_t(t);
  return true;
}

void Tqob2hex16::EncodeInstruction(TQOBStructure &Record, int32_t Kind) {
  const TPic16EncoderRow &row = Pic16Encoders[Kind - 1];
  int32_t word = row.Base;
  switch (row.Form) {
    case F::None:
      break;
    case F::FileDest: {
      const int32_t f = Register(Record);
      word += ParseDestination(Record, Record.Strs[1]) * 0x80 + f;
      break;
    }
    case F::File:
      word += Register(Record);
      break;
    case F::FileBit: {
      const int32_t f = Register(Record);
      word += ParseBitNumber(Record, Record.Strs[1]) * 0x80 + f;
      break;
    }
    case F::Literal:
      word += Literal(Record, row) & row.Mask;
      break;
    case F::Call: {
      const std::optional<int32_t> n = OperandNumber(Record.Strs[0]);
      word += (n ? *n : Linker->LabelAddress(Record.Strs[0], Record.Ints[2], RecordFile(Record))) & row.Mask;
      break;
    }
    case F::Goto: {
      int32_t target = 0;
      if (!GotoTarget(Record, target)) {
        Record.Strs[5] = "FFFF";
        ReportInvalidAsm(Record);
        return;
      }
      word += target & row.Mask;
      break;
    }
  }
  Record.Strs[5] = IntToHex(uint16_t(word), 4);
}

// ---------------------------------------------------------------------------
// Code image and HEX file

void Tqob2hex16::BuildCodeImage() {
  if (!Linker || Linker->ErrorCount() > 0) return;
  CodeImage.clear();
  Labels.Clear();
  int32_t lastLine = -1;
  for (int i = 0; i < Records->Count(); ++i) {
    const TQOBStructure &r = *Records->Items(i);
    if (r.Ints[0] == hrkLabel) {
      const std::string_view name = TrimView(r.Strs[0]);
      if (!name.empty() && r.Ints[2] != lastLine) {
        Labels.Add(name);
        lastLine = r.Ints[2];
      }
    } else if (IsCodeRecord(r) && r.Ints[6] >= 0 && r.Ints[6] <= MaxCodeAddress()) {
      PutCode(r.Ints[6], r.Strs[5]);
    }
  }
  FillCodeImage("3FFF");
}

void Tqob2hex16::WriteProgramMemory() {
  // The oscillator calibration word holds the chip's own RETLW: no record
  // covers it, not even with the filler of the last record.
  const int32_t calibration = Linker ? Linker->CalibrationWord() : -1;
  std::string data;
  for (size_t start = 0; start < CodeImage.size(); start += 8) {
    size_t from = start;
    data.clear();
    for (size_t i = start; i < start + 8; ++i) {
      if (calibration >= 0 && i == size_t(calibration)) {
        if (!data.empty()) HexLines.Add(HexRecord(uint16_t(2 * from), 0, data));
        data.clear();
        from = i + 1;
        continue;
      }
      data += i < CodeImage.size() ? SwapWordBytes(CodeImage[i].Code) : std::string("FF3F");
    }
    if (!data.empty()) HexLines.Add(HexRecord(uint16_t(2 * from), 0, data));
  }
}

// Each EEPROM byte is the low byte of a word from word address 0x2100 (byte
// address 0x4200), the programmer's layout for mid-range data EEPROM.
void Tqob2hex16::WriteEeprom() {
  const std::vector<uint8_t> bytes = EepromBytes();
  std::vector<uint8_t> words;
  words.reserve(2 * bytes.size());
  for (uint8_t b : bytes) {
    words.push_back(b);
    words.push_back(0);
  }
  AddDataRecords(0x4200, words, 16);
}

// Every configuration word at its own word address (byte address doubled),
// consecutive words in one record.
void Tqob2hex16::WriteConfiguration() {
  std::vector<uint8_t> run;
  int32_t runStart = -1, next = -1;
  auto flush = [&] {
    if (!run.empty()) AddDataRecords(uint32_t(2 * runStart), run, run.size());
    run.clear();
  };
  for (const TConfigValue &word : ConfigWords) {
    if (word.Address < 0x2000 || word.Address > 0x3FFF) {
      Linker->ReportError(0, 0, {}, "Bad configuration address ", std::string("$").append(IntToHex(uint32_t(word.Address), 4)));
      continue;
    }
    if (word.Address != next || run.size() >= 16) {
      flush();
      runStart = word.Address;
    }
    run.push_back(uint8_t(word.Value & 0xFF));
    run.push_back(uint8_t((word.Value >> 8) & 0xFF));
    next = word.Address + 1;
  }
  flush();
}

void Tqob2hex16::WriteHexFile() {
  HexLines.Clear();
  WriteProgramMemory();
  ReportDuplicateLabels();
  WriteEeprom();
  WriteConfiguration();
  HexLines.Add(HexEndRecord);
  SaveOutput(OutputPath(".hex"), HexLines.Text(), TBuildOutput::HexFile);
}
