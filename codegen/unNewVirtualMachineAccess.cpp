// Operand access primitives shared by both families: loading the library
// registers STACK_0 (first operand, result) and STACK_4 (second operand),
// recognising the constants 0 and 1, widening copies, library calls, the
// shifts that replace multiplications and divisions by powers of two, and
// the widening operations of the assignment handlers.
#include "unNewVirtualMachine.h"

#include <algorithm>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// Emits the instructions that bring operands into W and into the two library registers. The STACK
// loads build an assignment in one shared scratch instruction and pass it to the assignment
// handlers through RunEntry, so each load overwrites the scratch contents of the one before.
// Copying and widening meet in ExtensionByte, which only leaves the fill byte in W; the caller
// stores it. The power-of-two helpers rewrite the instruction they are given and return false when
// no shift was emitted.
bool StartsWithStack(const std::string &name) { return name.compare(0, 5, "STACK") == 0; }

// Byte position of a pseudo-register name: the number after "STACK_" (at
// most two digits) plus the offset after a "+".
int32_t StackPosition(const std::string &name) {
  std::string base;
  int32_t offset;
  SplitOffsetName(name, base, offset);
  int32_t cell = 0;
  // Index 6 skips "STACK_". For "STACK_4+1" the cell is 4 and the offset 1, giving position 5.
  for (size_t i = 6; i < base.size() && i < 8 && base[i] >= '0' && base[i] <= '9'; ++i)
    cell = cell * 10 + (base[i] - '0');
  return cell + offset;
}

}  // namespace

void TNewVirtualMachine::LoadW(TIntermObj *x, int k) {
  std::string text = ByteText(x, k);
  EmitLiteralOrFile(Ops.MOVF, text, "0", IsConstantOperand(x));
}

void TNewVirtualMachine::LoadStackRegister(const char *Name, TIntermObj *Operand, int32_t Size) {
  ScratchOperand.LinkName = ScratchOperand.SourceName = Name;
  ScratchOperand.Size = Size;
  ScratchOperand.OperandClass = ocVariable;
  ScratchOperand.Index = nullptr;
  ScratchInstruction.Kind = mirOperation;
  ScratchInstruction.Operator = opAssign;
  ScratchInstruction.Dest = &ScratchOperand;
  ScratchInstruction.Source1 = Operand;
  ScratchInstruction.Source2 = nullptr;
  RunEntry(Size == 1 ? heAssignByte : Size == 2 ? heAssignWord : heAssignDword, ScratchInstruction);
}

void TNewVirtualMachine::LoadStack0(TIntermObj *Operand, int32_t Size) { LoadStackRegister("STACK_0", Operand, Size); }

void TNewVirtualMachine::LoadOperandPair(int32_t Size, TinstMIR &I) {
  TIntermObj *a = I.Source1, *b = I.Source2;
  // When a is itself in a STACK register it is moved first, since filling STACK_4 could destroy
  // it. Otherwise STACK_4 is filled first, because b may be in STACK_0.
  if (a && StartsWithStack(a->LinkName)) {
    LoadStackRegister("STACK_0", a, Size);
    LoadStackRegister("STACK_4", b, Size);
  } else {
    LoadStackRegister("STACK_4", b, Size);
    LoadStackRegister("STACK_0", a, Size);
  }
}

void TNewVirtualMachine::LoadOperandPairSwapping(int32_t Size, TinstMIR &I) {
  const std::string a = I.Source1 ? I.Source1->LinkName : std::string();
  const std::string b = I.Source2 ? I.Source2->LinkName : std::string();
  bool swap;
  if (!StartsWithStack(a))
    swap = b == "STACK_0";
  else if (StartsWithStack(b))
    swap = StackPosition(b) < StackPosition(a);
  else
    swap = a == "STACK_4";
  if (swap) SwapSources(I);
  LoadStackRegister("STACK_0", I.Source1, Size);
  LoadStackRegister("STACK_4", I.Source2, Size);
}

bool TNewVirtualMachine::IsConstantZero(const TIntermObj *x) const {
  // A literal with a Target stands for an address, so its Value says nothing about being zero.
  if (!x || !IsConstantOperand(x) || (x->OperandClass == ocLiteral && x->Target)) return false;
  if (x->DataType == idtReal) return ConstantRealValue(x) == 0.0L;
  return x->Value == 0;
}

bool TNewVirtualMachine::IsConstantOne(const TIntermObj *x) const {
  if (!x || !IsConstantOperand(x) || (x->OperandClass == ocLiteral && x->Target)) return false;
  if (x->DataType == idtReal) return ConstantRealValue(x) == 1.0L;
  return x->Value == 1;
}

void TNewVirtualMachine::SetLiteralValue(TIntermObj *x, uint32_t Value, int32_t Size) {
  // The value is widened unsigned: 0xFFFFFFFF is stored as 4294967295, not -1, so ConstantFillW
  // extends it with 0.
  x->Value = int64_t(Value);
  x->OperandClass = ocLiteral;
  x->Size = Size;
  // Low byte first, with bytes beyond Size cleared: 0x1234 with Size 2 gives 0x34, 0x12, 0, 0.
  x->Image = {uint8_t(Value), uint8_t(Size > 1 ? Value >> 8 : 0), uint8_t(Size > 2 ? Value >> 16 : 0),
              uint8_t(Size > 3 ? Value >> 24 : 0)};
}

void TNewVirtualMachine::SwapSources(TinstMIR &I) { std::swap(I.Source1, I.Source2); }

void TNewVirtualMachine::EmitLibraryCall(const std::string &Name) { EmitInstruction1(Ops.CALL, LowerCase(Name)); }

void TNewVirtualMachine::CopyExtended(TIntermObj *d, TIntermObj *s) {
  // Equal names mean the low bytes are already in place, so only the bytes above the source need
  // writing.
  if (d->LinkName != s->LinkName) {
    LoadW(s, 0);
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    // MOVWF leaves W unchanged, so one computed extension byte serves all remaining bytes.
    bool extended = false;
    for (int k = 1; k < d->Size; ++k) {
      if (k < s->Size) {
        LoadW(s, k);
      } else if (!extended) {
        ExtensionByte(s);
        extended = true;
      }
      EmitInstruction1(Ops.MOVWF, ByteText(d, k));
    }
  } else if (d->Size != s->Size) {
    ExtensionByte(s);
    for (int k = s->Size; k < d->Size; ++k) EmitInstruction1(Ops.MOVWF, ByteText(d, k));
  }
}

bool TNewVirtualMachine::ShiftForPowerOfTwoMultiply(TinstMIR &I) {
  // Multiplication commutes, so a constant first source can move to second place. The swap remains
  // even when false is returned.
  if (IsConstantOperand(I.Source1)) SwapSources(I);
  if (!IsConstantOperand(I.Source2)) return false;
  int n = PowerOfTwoExponent(int32_t(uint32_t(uint64_t(I.Source2->Value))),
                             int32_t(uint32_t(uint64_t(I.Source2->Value) >> 32)));
  // Exponent 0, a factor of 1, is refused along with values that are not powers of two. A factor
  // of 8 gives n = 3.
  if (n < 1) return false;
  if (I.Dest && I.Dest->StorageClass == scLocal && NextInstruction) NextInstruction->Kind = mirDeadJump;
  TIntermObj *count = MakeConstantOperand(n);
  // The count becomes a variable named STACK_4, so the shift handler reads the register loaded
  // below instead of a literal.
  count->LinkName = count->SourceName = "STACK_4";
  count->OperandClass = ocVariable;
  I.Source2 = count;
  if (CurrentRoutine) CurrentRoutine->RoutineId = int32_t(uint32_t(CurrentRoutine->RoutineId) | (1u << 4));
  EmitInstruction1(Ops.MOVLW, IntToText(n));
  EmitInstruction1(Ops.MOVWF, "STACK_4");
  OperatorShiftLeft(I);
  return true;
}

bool TNewVirtualMachine::ShiftForPowerOfTwoDivide(TinstMIR &I) {
  // The sources are not swapped here, because 8 / x is not x / 8.
  if (I.Operator != opDiv || I.OperationType < 0 || I.OperationType > 2 || !IsConstantOperand(I.Source2))
    return false;
  int n = PowerOfTwoExponent(int32_t(uint32_t(uint64_t(I.Source2->Value))),
                             int32_t(uint32_t(uint64_t(I.Source2->Value) >> 32)));
  if (n < 1) return false;
  if (I.Dest && I.Dest->StorageClass == scLocal && NextInstruction) NextInstruction->Kind = mirDeadJump;
  TIntermObj *count = MakeConstantOperand(n);
  count->LinkName = count->SourceName = "STACK_4";
  count->OperandClass = ocVariable;
  I.Source2 = count;
  if (CurrentRoutine) CurrentRoutine->RoutineId = int32_t(uint32_t(CurrentRoutine->RoutineId) | (1u << 4));
  EmitInstruction1(Ops.MOVLW, IntToText(n));
  EmitInstruction1(Ops.MOVWF, "STACK_4");
  OperatorShiftRight(I);
  return true;
}

// ---------------------------------------------------------------- widening

void TNewVirtualMachine::ZeroW() { EmitInstruction1(Ops.MOVLW, "0"); }

void TNewVirtualMachine::SignFillW(const std::string &ByteText) {
  EmitInstruction1(Ops.MOVLW, "0");
  // BTFSC skips the next instruction when bit 7 is clear, so W stays 0; a top byte of 0x80 yields
  // 255. The three instructions must stay adjacent.
  EmitInstruction2(Ops.BTFSC, ByteText, "7");
  EmitInstruction1(Ops.MOVLW, "255");
}

void TNewVirtualMachine::ConstantFillW(const TIntermObj *Constant) {
  // The sign is known while generating, so no bit test is emitted.
  EmitInstruction1(Ops.MOVLW, Constant->Value < 0 ? "255" : "0");
}

void TNewVirtualMachine::ExtensionByte(TIntermObj *x) {
  if (IsConstantOperand(x))
    ConstantFillW(x);
  else if (IsSignedOperand(x))
    SignFillW(ByteText(x, std::clamp(x->Size, 1, 4) - 1));
  else
    ZeroW();
}
