// Base object: construction, the handler table, counted errors, the
// emission primitives shared by both families, operand texts, type
// overrides and constant operands.
#include "unNewVirtualMachine.h"

#include <charconv>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

using T = TNewVirtualMachine;

// Handler table rows. Columns: entry, bound operation, name. Entries not
// listed stay empty (24, 70, 77, 84, 91, 152-157, 167, 177-185): selecting
// one is a counted error. Second-level ranges by OperationType (or data
// type); the signed types of add, subtract, equality, complement and
// condition check reuse the unsigned handlers, type 6 reuses the real one.
struct TEntryRow {
  // Index into the handler table. BuildHandlerTable stores by this number, so the order of the
  // rows does not matter, but of two rows with one number the later would silently win.
  int Entry;
  // Points to a virtual member, so a call through it reaches the back end's override although the
  // row names the base class.
  T::THandler Handler;
  const char *Name;
};
// The ROWS macros paste the type suffix before ROW is expanded, so #fn turns the full handler name
// into text, such as "MultiplyByte".
#define ROW(e, fn) TEntryRow{e, &T::fn, #fn}
// Nine consecutive entries for types 0 to 8. ROWS9(98, Greater) fills 98 to 106: the integer types
// take 98 to 103, GreaterReal takes 104 and 105, and 106 is a defined entry without code. The next
// block may start at base + 9.
#define ROWS9(base, fn)                                                                                   \
  ROW(base, fn##Byte), ROW(base + 1, fn##Word), ROW(base + 2, fn##Dword), ROW(base + 3, fn##Short),     \
      ROW(base + 4, fn##Integer), ROW(base + 5, fn##Longint), ROW(base + 6, fn##Real), ROW(base + 7, fn##Real), \
      ROW(base + 8, EmitNothing)
// Integer types only. Types 6 and 7 need rows of their own where the operation has a real form, as
// 54 and 55 have after ROWS6(48, Multiply).
#define ROWS6(base, fn)                                                                                   \
  ROW(base, fn##Byte), ROW(base + 1, fn##Word), ROW(base + 2, fn##Dword), ROW(base + 3, fn##Short),     \
      ROW(base + 4, fn##Integer), ROW(base + 5, fn##Longint)
// Entries base + 3 to base + 5 repeat the handlers of base to base + 2. ROWS_SHARED(30, Add) puts
// AddByte at both 30 and 33: in two's complement the result bits do not depend on the sign.
#define ROWS_SHARED(base, fn)                                                                             \
  ROW(base, fn##Byte), ROW(base + 1, fn##Word), ROW(base + 2, fn##Dword), ROW(base + 3, fn##Byte),      \
      ROW(base + 4, fn##Word), ROW(base + 5, fn##Dword)

constexpr TEntryRow EntryRows[] = {
    // First level: entry = MIR operator.
    ROW(0, OperatorAdd), ROW(1, OperatorSubtract), ROW(2, OperatorMultiply), ROW(3, OperatorDivide),
    ROW(4, OperatorModulo), ROW(5, OperatorEqual), ROW(6, OperatorNotEqual), ROW(7, OperatorGreater),
    ROW(8, OperatorLess), ROW(9, OperatorGreaterEqual), ROW(10, OperatorLessEqual), ROW(11, OperatorShiftRight),
    ROW(12, OperatorShiftLeft), ROW(13, OperatorAnd), ROW(14, OperatorOr), ROW(15, OperatorXor),
    ROW(16, OperatorNot), ROW(17, OperatorComplement), ROW(18, OperatorAddressOf), ROW(19, OperatorDereference),
    ROW(20, OperatorTypeCast), ROW(21, OperatorCheck), ROW(22, OperatorRead), ROW(23, OperatorAssign),
    ROW(25, OperatorSetBit),
    // Arithmetic.
    ROWS_SHARED(30, Add), ROW(36, AddReal), ROW(37, AddReal), ROW(38, EmitNothing),
    ROWS_SHARED(39, Subtract), ROW(45, SubtractReal), ROW(46, SubtractReal), ROW(47, EmitNothing),
    ROWS6(48, Multiply), ROW(54, MultiplyReal), ROW(55, MultiplyReal),
    ROWS6(56, Divide), ROW(62, DivideReal), ROW(63, DivideReal),
    ROWS6(64, Modulo),
    // Bitwise.
    ROWS6(71, And), ROWS6(78, Or), ROWS6(85, Xor), ROWS_SHARED(92, Complement),
    // Comparisons.
    ROWS9(98, Greater), ROWS9(107, GreaterEqual), ROWS9(116, Less), ROWS9(125, LessEqual),
    ROWS_SHARED(134, Equal), ROW(140, EqualReal), ROW(141, EqualReal), ROW(142, EqualThreeByte),
    ROWS_SHARED(143, NotEqual), ROW(149, NotEqualReal), ROW(150, NotEqualReal), ROW(151, NotEqualThreeByte),
    // Logical not by source size (1, 2, 4 bytes), then assignment.
    ROW(158, NotByte), ROW(159, NotWord), ROW(160, NotDword),
    ROW(161, AssignByte), ROW(162, AssignWord), ROW(163, AssignDword), ROW(164, AssignForward1),
    ROW(165, AssignForward2), ROW(166, ArrayCopy),
    // Shifts.
    ROW(168, ShiftLeftByte), ROW(169, ShiftLeftWord), ROW(170, ShiftLeftDword),
    ROW(171, ShiftRightByte), ROW(172, ShiftRightWord), ROW(173, ShiftRightDword),
    ROW(174, ShiftRightShort), ROW(175, ShiftRightInteger), ROW(176, ShiftRightLongint),
    // Condition check by data type; type casts by source (to real) or destination.
    ROWS_SHARED(186, Check),
    ROW(192, CastByteToReal), ROW(193, CastWordToReal), ROW(194, CastDwordToReal), ROW(195, CastShortToReal),
    ROW(196, CastShortToReal), ROW(197, CastLongintToReal),
    ROW(198, CastToByte), ROW(199, CastToWord), ROW(200, CastToDword), ROW(201, CastToShort),
    ROW(202, CastToInteger), ROW(203, CastToLongint), ROW(204, CastToWholeReal),
};
#undef ROW
#undef ROWS9
#undef ROWS6
#undef ROWS_SHARED

// Runs at compile time, where an Entry outside the table stops the build. Entries without a row
// keep null pointers, which RunEntry tests for.
constexpr std::array<T::THandlerEntry, T::HandlerCount> BuildHandlerTable() {
  std::array<T::THandlerEntry, T::HandlerCount> table{};
  for (const TEntryRow &row : EntryRows) table[size_t(row.Entry)] = {row.Handler, nullptr, row.Name};
  // The text entries fill Text and leave Handler null. opNone has the number 28 too, so an
  // operation still carrying it finds no handler in RunEntry and is counted as an error.
  table[26] = {nullptr, &T::OperandText0, "OperandText0"};
  table[27] = {nullptr, &T::OperandText1, "OperandText1"};
  table[28] = {nullptr, &T::OperandText2, "OperandText2"};
  table[29] = {nullptr, &T::OperandText3, "OperandText3"};
  return table;
}

// One constant table serves both families and every object; the constructor stores only a pointer
// to it.
constexpr std::array<T::THandlerEntry, T::HandlerCount> HandlerTableData = BuildHandlerTable();

// Literal forms of the file-register instructions with one (EmitLiteralOrFile).
int32_t LiteralFormOf(const TFamilyOpcodes &ops, int32_t number) {
  // Built from the family's own numbers, since the same mnemonic may have another number in the
  // other family.
  const std::pair<int32_t, int32_t> pairs[] = {{ops.ADDWF, ops.ADDLW}, {ops.ANDWF, ops.ANDLW},
                                               {ops.IORWF, ops.IORLW}, {ops.MOVF, ops.MOVLW},
                                               {ops.SUBWF, ops.SUBLW}, {ops.XORWF, ops.XORLW}};
  for (const auto &[file, literal] : pairs)
    if (file == number) return literal;
  // Zero means "no literal form"; EmitLiteralOrFile then keeps the number it was given.
  return 0;
}

// The decimal number that makes up the whole of text, if it is one.
bool DecimalValue(std::string_view text, int64_t &value) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "5x" parses as 5 but stops before the end, and a number too large for
  // 64 bits sets ec. After false, value must not be used, since "5x" has already written 5 to it.
  return ec == std::errc() && p == text.data() + text.size();
}

// The attributes are derived from dataType, so the two agree; size is taken as passed and must fit
// the type.
void MakeOperandOfType(TIntermObj &obj, const char *name, int32_t dataType, int32_t size) {
  obj.LinkName = obj.SourceName = name;
  obj.DataType = dataType;
  obj.Size = size;
  obj.TypeAttr = DataTypeAttrsOf(dataType);
}

}  // namespace

// ---------------------------------------------------------------- names

void SplitOffsetName(const std::string &Text, std::string &Name, int32_t &Offset) {
  Name = Text;
  Offset = 0;
  size_t plus = Text.find('+');
  if (plus == std::string::npos) return;
  int64_t v;
  // At most six characters are read, so the number fits int32_t. "STACK_4+1" gives offset 1 and
  // the name "STACK_4".
  Offset = DecimalValue(std::string_view(Text).substr(plus + 1, 6), v) ? int32_t(v) : 0;
  Name = Text.substr(0, plus);
}

void OperandByteName(const TIntermObj *Operand, int32_t K, std::string &Name) {
  Name = Operand ? Operand->LinkName : std::string();
  // Byte 0 leaves before the suffix is parsed, so a name with a non-numeric suffix raises an error
  // only for the other bytes.
  if (K == 0) return;
  size_t plus = Name.find('+');
  if (plus == std::string::npos) {
    Name += "+" + IntToText(K);
    return;
  }
  int64_t v;
  if (!DecimalValue(std::string_view(Name).substr(plus + 1), v))
    throw ECodeGenError("'" + Name + "' is not a name with a byte offset");
  Name = Name.substr(0, plus + 1) + IntToText(v + K);
}

// ---------------------------------------------------------------- lifecycle

TNewVirtualMachine::TNewVirtualMachine(const TFamilyOpcodes &Family)
    : HandlerTable(HandlerTableData.data()), Ops(Family), FZeroLiteral(std::make_unique<TIntermObj>()) {
  MakeOperandOfType(FrameExpression, "?frmExp", idtByte, 1);
  MakeOperandOfType(ConstantScratch, "imoConst", idtDword, 4);
  ScratchInstruction.Kind = mirOperation;
  // Passing a target keeps this operand out of OwnedObjects, so ZeroLiteral stays valid when Reset
  // empties that list.
  ZeroLiteral = MakeConstantOperand(0, FZeroLiteral.get());
  ZeroLiteral->LinkName = ZeroLiteral->SourceName = "0";
}

TNewVirtualMachine::~TNewVirtualMachine() = default;

// Frees the operands made during generation. ApplyTypeOverrides points instruction sources at such
// objects, so the sources of instructions it changed must not be read after this.
void TNewVirtualMachine::Reset() {
  OwnedObjects.clear();
  // Both pointed into the list just emptied and would dangle.
  OverrideCopy1 = OverrideCopy2 = nullptr;
  ZeroFlagValid = 0;
  ResetCounter = 0;
}

void TNewVirtualMachine::ReportError(const std::string &Text) {
  ++ErrorCount;
  TCodeGenError e{Text, CurrentFileIndex, CurrentLine};
  // Only the list is capped. The 101st error still raises ErrorCount and reaches OnError.
  if (Errors.size() < MaxKeptErrors) Errors.push_back(e);
  if (OnError) OnError(e);
}

// ---------------------------------------------------------------- dispatch helpers

void TNewVirtualMachine::RunEntry(int Entry, TinstMIR &I) {
  // The range test must come first, as it guards the table read. The null test catches the
  // unlisted entries and the operand-text entries.
  if (Entry < 0 || Entry >= HandlerCount || !HandlerTable[Entry].Handler) {
    ReportError("no code generator handler for entry " + IntToText(Entry));
    return;
  }
  (this->*HandlerTable[Entry].Handler)(I);
}

void TNewVirtualMachine::NotAvailable(const char *Operation) {
  ReportError(std::string("operation not available (") + Operation + ")");
}

// Fills entries such as 38 and 106, so that selecting them is not the counted error that an empty
// entry gives.
void TNewVirtualMachine::EmitNothing(TinstMIR &) {}

// ---------------------------------------------------------------- records

TQOBStructure *TNewVirtualMachine::AppendRecord(int32_t Kind) {
  auto rec = std::make_unique<TQOBStructure>();
  rec->Ints[0] = Kind;
  // Records owns the record; LastAppended only borrows it, so that EmitAsmLine can amend what was
  // just written.
  LastAppended = Records.Add(std::move(rec));
  return LastAppended;
}

// The line and file go into the same slots, 2 and 5, as in a label record. The third operand,
// Strs[2], is left for the caller to fill.
TQOBStructure *TNewVirtualMachine::AppendInstruction(int32_t Number, const std::string &Operand1,
                                                     const std::string &Operand2) {
  TQOBStructure *r = AppendRecord(crkInstruction);
  r->Ints[1] = Number;
  r->Ints[2] = CurrentLine;
  r->Ints[5] = CurrentFileIndex;
  r->Strs[0] = Operand1;
  r->Strs[1] = Operand2;
  return r;
}

void TNewVirtualMachine::FireRoutineCall(const std::string &Callee) {
  // The caller's name is empty when no routine is current.
  if (OnRoutineCall) OnRoutineCall(CurrentRoutine ? CurrentRoutine->LinkName : std::string(), Callee);
}

// ---------------------------------------------------------------- emission primitives

void TNewVirtualMachine::EmitLabel(const std::string &Name) {
  try {
    TQOBStructure *r = AppendRecord(crkLabel);
    r->Strs[0] = Name;
    r->Ints[2] = CurrentLine;
    r->Ints[5] = CurrentFileIndex;
  } catch (const std::exception &e) {
    // Keeps later code from amending an older record in the belief that it is this label.
    LastAppended = nullptr;
    ReportError(std::string("label ") + Name + " cannot be written: " + e.what());
  }
}

void TNewVirtualMachine::EmitLiteralOrFile(int32_t Number, const std::string &Operand,
                                           const std::string &Destination, bool OperandIsConstant) {
  if (!OperandIsConstant) {
    EmitInstruction2(Number, Operand, Destination);
    return;
  }
  // For a constant, Destination is dropped, because the literal instructions leave their result in
  // W: MOVF of a constant becomes MOVLW with the operand alone.
  int32_t literal = LiteralFormOf(Ops, Number);
  EmitInstruction1(literal ? literal : Number, Operand);
}

// With the counter at 7 in routine main this gives "L_main_7" and leaves 8. Reset does not touch
// the counter.
std::string TNewVirtualMachine::NewLabel() { return "L_" + CurrentRoutineName + "_" + IntToText(LabelCounter++); }

void TNewVirtualMachine::EmitAsmLine(const std::string &Line, int32_t Flag) {
  try {
    // Without a ';' find returns npos and substr keeps the whole line. A line that is empty or
    // only a comment writes no record.
    std::string text = Line.substr(0, Line.find(';'));
    if (Trim(text).empty()) return;
    std::string mnemonic, op1, op2, op3;
    if (text.back() == ':') {
      SplitAsmLine(Trim(text), mnemonic, op1, op2, op3);
      if (!mnemonic.empty() && mnemonic.back() == ':') mnemonic.pop_back();
      EmitLabel(mnemonic);
      return;
    }
    SplitAsmLine(Trim(text), mnemonic, op1, op2, op3);
    // A first operand in the STACK area marks its byte as used by the current routine. "STACK_4+1"
    // splits into cell 4 and offset 1, which makes byte 5.
    if (op1.compare(0, 5, "STACK") == 0 && CurrentRoutine) {
      std::string name;
      int32_t offset;
      SplitOffsetName(op1, name, offset);
      int64_t cell;
      if (name.compare(0, 6, "STACK_") == 0 && DecimalValue(std::string_view(name).substr(6, 2), cell))
        offset += int32_t(cell);
      // RoutineId serves here as a bit mask with one bit per byte; byte 5 sets bit 5. The shift is
      // unsigned so that bit 31 is well defined, and the remainder keeps the shift count below 32.
      CurrentRoutine->RoutineId = int32_t(uint32_t(CurrentRoutine->RoutineId) | (1u << (uint32_t(offset) % 32)));
    }
    int32_t number = OpcodeNumber(mnemonic);
    // Cleared before emission so that the changes below touch only a record that this line
    // appended, not the one before it.
    LastAppended = nullptr;
    if (!op2.empty())
      EmitInstruction2(number, op1, op2);
    else
      EmitInstruction1(number, op1);
    // PIC18: the access bit a line writes behind a destination or a bit
    // number is its third operand.
    if (Ops.Pic18 && LastAppended && !op3.empty()) LastAppended->Strs[2] = op3;
    // On PIC16 only flag 1 marks an assembly instruction, because other flag values there carry
    // the bank-slot marks set below. On PIC18 every non-zero flag does.
    bool asmKind = Ops.Pic18 ? Flag != 0 : Flag == 1;
    if (asmKind && LastAppended) LastAppended->Ints[0] = crkAsmInstruction;
    if (!Ops.Pic18 && LastAppended && (Flag == AsmFlagBankSlot || Flag == AsmFlagBankSlotBack))
      LastAppended->Ints[4] = Flag == AsmFlagBankSlot ? BankSlotMark : BankSlotBackMark;
  } catch (const std::exception &e) {
    ReportError("assembly line '" + Line + "' cannot be written: " + e.what());
  }
}

// ---------------------------------------------------------------- operand texts

void TNewVirtualMachine::IndexedByteStep(int) {}

std::string TNewVirtualMachine::OperandTextK(TIntermObj *x, int k) {
  if (!x) throw ECodeGenError("an operation lacks an operand");
  if (x->OperandClass == ocVariable) {
    if (x->Index) {
      // An indexed variable has the same text for every byte; what changes is done by the step
      // hook. A back end's hook may act on the call, so ask for a byte's text just where it is
      // used.
      if (k > 0) IndexedByteStep(k);
      return x->LinkName;
    }
    std::string name;
    OperandByteName(x, k, name);
    return name;
  }
  // Tested before the range check, so for an address literal it is AddressText that decides about
  // k.
  if (x->OperandClass == ocLiteral && x->Target) return AddressText(x, x->Target, k);
  if (k < 0 || k > 3) throw ECodeGenError("byte " + IntToText(k) + " of constant " + x->LinkName);
  return IntToText(x->Image[size_t(k)]);
}

// One virtual function per byte gives each its own table entry, so a back end can override a
// single byte.
std::string TNewVirtualMachine::OperandText0(TIntermObj *x) { return OperandTextK(x, 0); }
std::string TNewVirtualMachine::OperandText1(TIntermObj *x) { return OperandTextK(x, 1); }
std::string TNewVirtualMachine::OperandText2(TIntermObj *x) { return OperandTextK(x, 2); }
std::string TNewVirtualMachine::OperandText3(TIntermObj *x) { return OperandTextK(x, 3); }

std::string TNewVirtualMachine::ByteText(TIntermObj *x, int k) {
  if (k < 0 || k > 3) throw ECodeGenError("byte " + IntToText(k) + " of " + (x ? x->LinkName : "?") +
                                          " is beyond the operand texts");
  // Goes through the table rather than to OperandTextK so that overrides of the four texts take
  // effect. Byte 2 selects entry 28; without the check above, k of 4 would reach entry 30, which
  // has no text function.
  return (this->*HandlerTable[heOperandText0 + k].Text)(x);
}

// ---------------------------------------------------------------- type overrides, constants

void TNewVirtualMachine::ApplyTypeOverrides(TinstMIR &I) {
  // Each instruction gets copies of its own: later handlers look at the
  // operands of neighbouring instructions, which must not change under them.
  auto apply = [&](TIntermObj *ov, TIntermObj *&source) -> TIntermObj * {
    if (!ov) return nullptr;
    auto copy = std::make_unique<TIntermObj>();
    copy->AssignFrom(*ov);
    // The copy has the override's type but the source's link name: the same storage read as
    // another type.
    if (source) copy->LinkName = source->LinkName;
    // An override without a data type of its own carries the type number in the low 32 bits of its
    // value.
    if (copy->DataType == idtNotSet) copy->DataType = int32_t(uint32_t(uint64_t(copy->Value)));
    // Taken before the move below empties copy. The object itself stays in place, even when
    // OwnedObjects grows.
    source = copy.get();
    OwnedObjects.push_back(std::move(copy));
    return source;
  };
  // Without an override the earlier copy stays recorded, so a non-null OverrideCopy1 need not
  // belong to this instruction.
  if (TIntermObj *c = apply(I.TypeOverride1, I.Source1)) OverrideCopy1 = c;
  if (TIntermObj *c = apply(I.TypeOverride2, I.Source2)) OverrideCopy2 = c;
}

// Without a Target the new operand belongs to OwnedObjects and lives until that list is cleared; a
// Target passed in stays the caller's.
TIntermObj *TNewVirtualMachine::MakeConstantOperand(int64_t Value, TIntermObj *Target) {
  if (!Target) {
    OwnedObjects.push_back(std::make_unique<TIntermObj>());
    Target = OwnedObjects.back().get();
  }
  Target->OperandClass = ocLiteral;
  Target->TypeAttr[1] = 0;
  // The full 64 bits are stored as a low and a high half; the classification below does not alter
  // them.
  Target->SetValue(int32_t(uint32_t(uint64_t(Value))), int32_t(uint32_t(uint64_t(Value) >> 32)));
  // Below -2^31 the low 32 bits classify the value.
  int64_t v = Value < INT64_C(-2147483648) ? int64_t(int32_t(uint32_t(uint64_t(Value)))) : Value;
  // The smallest fitting type wins, signed before unsigned: 100 is a short, 200 a byte, 40000 a
  // word and 3000000000 a dword. A value above 4294967295 returns early, with the type and size
  // the target already had.
  int32_t type, size;
  if (v >= -128 && v <= 127) type = idtShort, size = 1;
  else if (v >= 128 && v <= 255) type = idtByte, size = 1;
  else if (v >= -32768 && v <= 32767) type = idtInteger, size = 2;
  else if (v >= 32768 && v <= 65535) type = idtWord, size = 2;
  else if (v >= INT64_C(-2147483648) && v <= INT64_C(2147483647)) type = idtLongint, size = 4;
  else if (v <= INT64_C(4294967295)) type = idtDword, size = 4;
  else return Target;
  Target->DataType = type;
  Target->Size = size;
  Target->TypeAttr = DataTypeAttrsOf(type);
  return Target;
}
