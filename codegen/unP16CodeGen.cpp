// PIC16 back end: emission primitives, operand texts, routine frame and
// interrupt context, and the family's shift data.
#include "unP16CodeGen.h"

#include "codegen/unRuntimeRoutines.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// Turns the code generator's requests into PIC16 instruction records and the operand texts they
// carry. Instructions go through two emitters, one for a single operand and one for two, which
// report a failed append as an error; calls also fire a routine-call hook. The interrupt prologue
// and epilogue are a matched pair: they share the W-save cell and the routine's first three
// locals, and the second undoes the nibble swap of the first. Shifts are only described here, as
// tables of one-bit steps handed out by kind.
int Pic16WSaveByte(bool IcdBuild) { return IcdBuild ? 14 : 15; }
std::string Pic16WSaveCell(bool IcdBuild) { return "STACK_" + IntToText(Pic16WSaveByte(IcdBuild)); }
// The index of the save byte is also the count of bytes below it: 15 leaves STACK_0..STACK_14, and
// 14 leaves STACK_0..STACK_13.
int Pic16ScratchAreaBytes(bool IcdBuild) { return Pic16WSaveByte(IcdBuild); }

TP16CodeGen::TP16CodeGen() : TNewVirtualMachine(Pic16Family) {}

int32_t TP16CodeGen::OpcodeNumber(std::string_view Mnemonic) const { return Pic16OpcodeNumber(Mnemonic); }

int TP16CodeGen::ScratchAreaBytes() const { return Pic16ScratchAreaBytes(IcdBuild != 0); }

// ---------------------------------------------------------------- emission

void TP16CodeGen::EmitInstruction1(int32_t Number, const std::string &Operand) {
  // Fired before the append and outside the try, so an exception from the hook propagates instead
  // of being reported as an unwritable instruction.
  if (Number == Ops.CALL) FireRoutineCall(Operand);
  try {
    AppendInstruction(Number, Operand, "");
  } catch (const std::exception &e) {
    // No record from before the failure may stay here as if it were the one just written.
    LastAppended = nullptr;
    ReportError(std::string("instruction cannot be written: ") + e.what());
  }
}

void TP16CodeGen::EmitInstruction2(int32_t Number, const std::string &Operand1, const std::string &Operand2) {
  try {
    AppendInstruction(Number, Operand1, Operand2);
  } catch (const std::exception &e) {
    LastAppended = nullptr;
    ReportError(std::string("instruction cannot be written: ") + e.what());
  }
}

// ---------------------------------------------------------------- operand texts

void TP16CodeGen::IndexedByteStep(int) { EmitInstruction2(Ops.INCF, "FSR", "1"); }

// Text of byte k of T's address; x matters only for k = 3, which comes from its image. For link
// name T, code gives "#T", "@#T", "@@#T" and data gives "T", "@T", "@@T".
std::string TP16CodeGen::AddressText(TIntermObj *x, TIntermObj *T, int k) {
  const std::string &link = T->LinkName;
  const bool routine = T->OperandClass == ocVariable && T->DataType == idtRoutine;
  const bool code = routine || IsConstantOperand(T);
  switch (k) {
    case 0: return (code ? "#" : "") + link;
    case 1: return (code ? "@#" : "@") + link;
    case 2:
      // Byte 2 of a routine's address carries no address bits: it names the FARG_ symbol, built
      // from SourceName rather than LinkName, or is 0 without parameters.
      if (routine) return T->Params.empty() ? std::string("0") : "FARG_" + T->SourceName;
      return (code ? "@@#" : "@@") + link;
    case 3: return IntToText(x->Image[3]);
    default: throw ECodeGenError("byte " + IntToText(k) + " of the address of " + link);
  }
}

// ---------------------------------------------------------------- routine frame

void TP16CodeGen::EmitRoutineLabel(TIntermObj *R) {
  EmitLabel(R->LinkName);
  AppendRecord(crkEmptyRecord);
}

void TP16CodeGen::EmitRoutineCall(TIntermObj *Callee) {
  if (!Callee->Index) {
    EmitInstruction1(Ops.CALL, Callee->LinkName);
    return;
  }
  // The address cells must be filled before the call. PCLATH is restored right after it, because
  // later CALLs and GOTOs take their page bits from there.
  LoadCodeAddressCells(Callee->Index);
  EmitInstruction1(Ops.CALL, std::string(RuntimeRoutineName("indirectcall", false)));
  RestorePclathAfterCodeCall();
}

std::string TP16CodeGen::ContextCell(TIntermObj *R, size_t Index) {
  if (R->Locals.size() <= Index || !R->Locals[Index])
    throw ECodeGenError("the interrupt routine lacks its context-save variables");
  return ByteText(R->Locals[Index], 0);
}

// The W-save cell is common RAM: STATUS (and with it the bank) is not yet
// saved when W is stored. SWAPF moves without touching Z, so the saved
// STATUS and W come back unchanged.
void TP16CodeGen::EmitInterruptPrologue(TIntermObj *R) {
  if (ContextSavingDisabled) return;
  const std::string w = Pic16WSaveCell(IcdBuild != 0);
  // Looked up before anything is emitted, so a missing variable throws without leaving half a
  // prologue.
  const std::string fsr = ContextCell(R, 0), status = ContextCell(R, 1), pclath = ContextCell(R, 2);
  EmitInstruction1(Ops.MOVWF, w);
  EmitInstruction2(Ops.SWAPF, "STATUS", "0");
  // Selects bank 0 for the stores below. CLRF leaves W alone, so W still holds the swapped STATUS.
  EmitInstruction1(Ops.CLRF, "STATUS");
  EmitInstruction1(Ops.MOVWF, status);
  EmitInstruction2(Ops.MOVF, "FSR", "0");
  EmitInstruction1(Ops.MOVWF, fsr);
  EmitInstruction2(Ops.MOVF, "PCLATH", "0");
  EmitInstruction1(Ops.MOVWF, pclath);
  EmitInstruction1(Ops.CLRF, "PCLATH");
}

// The label is emitted even when context saving is disabled. STATUS comes back after PCLATH and
// FSR because MOVF changes Z.
void TP16CodeGen::EmitInterruptEpilogue(TIntermObj *R) {
  EmitLabel("L_Interrupt_end");
  if (ContextSavingDisabled) return;
  const std::string w = Pic16WSaveCell(IcdBuild != 0);
  const std::string fsr = ContextCell(R, 0), status = ContextCell(R, 1), pclath = ContextCell(R, 2);
  EmitInstruction2(Ops.MOVF, pclath, "0");
  EmitInstruction1(Ops.MOVWF, "PCLATH");
  EmitInstruction2(Ops.MOVF, fsr, "0");
  EmitInstruction1(Ops.MOVWF, "FSR");
  EmitInstruction2(Ops.SWAPF, status, "0");
  EmitInstruction1(Ops.MOVWF, "STATUS");
  // Two swaps cancel out: A5 hex becomes 5A in the cell, then A5 in W. A MOVF here would spoil the
  // restored Z.
  EmitInstruction2(Ops.SWAPF, w, "1");
  EmitInstruction2(Ops.SWAPF, w, "0");
}

// ---------------------------------------------------------------- operand access

void TP16CodeGen::ClearOperand(TIntermObj *d) {
  // MOVLW and MOVWF leave the flags unchanged, where CLRF would set Z.
  EmitInstruction1(Ops.MOVLW, "0");
  for (int k = 0; k < d->Size; ++k) EmitInstruction1(Ops.MOVWF, ByteText(d, k));
}

bool TP16CodeGen::IsSignedOperand(const TIntermObj *x) const {
  return x && (x->DataType == idtShort || x->DataType == idtInteger || x->DataType == idtLongint);
}

void TP16CodeGen::PrepareIndexedAssignment(TinstMIR &I) {
  TIntermObj *d = I.Dest;
  if (!d->Index) return;
  // An index named FSRPtr needs no load; otherwise its low byte is enough, as FSR is 8 bits wide.
  if (!SameText(d->Index->LinkName, "FSRPtr")) {
    LoadW(d->Index, 0);
    EmitInstruction1(Ops.MOVWF, "FSR");
  }
  // This changes the operand itself, so later byte texts go through FSR.
  d->LinkName = "INDF";
}

// Emits nothing: FSR must already point at the data.
void TP16CodeGen::PrepareIndirectRead(TIntermObj *Extra) { Extra->LinkName = "INDF"; }

// ---------------------------------------------------------------- shifts

namespace {

using S = TShiftStep;
// One-bit bodies. Rotates go through the carry, so each step clears the bit
// that entered from it; the arithmetic forms copy the old sign, which the
// rotate moved to bit 6 of the top byte, back into bit 7.
constexpr S LeftByte[] = {{S::Rotate, 0, 0, false}, {S::Rotate, 1, 0, true}, {S::ClearBit, 0, 0, false}};
// Left shifts go from the low byte up, so the carry out of byte 0 enters byte 1: 0180 hex becomes
// 0300.
constexpr S LeftWord[] = {{S::Rotate, 0, 0, false}, {S::Rotate, 1, 0, false}, {S::ClearBit, 0, 0, false}};
constexpr S LeftDword[] = {{S::Rotate, 0, 0, false}, {S::Rotate, 1, 0, false}, {S::Rotate, 2, 0, false},
                           {S::Rotate, 3, 0, false}, {S::ClearBit, 0, 0, false}};
constexpr S RightByte[] = {{S::Rotate, 0, 0, false}, {S::ClearBit, 0, 7, false}};
// Right shifts start at the top byte: 0100 hex becomes 0080.
constexpr S RightWord[] = {{S::Rotate, 1, 0, false}, {S::Rotate, 0, 0, false}, {S::ClearBit, 1, 7, false}};
constexpr S RightDword[] = {{S::Rotate, 3, 0, false}, {S::Rotate, 2, 0, false}, {S::Rotate, 1, 0, false},
                            {S::Rotate, 0, 0, false}, {S::ClearBit, 3, 7, false}};
// 84 hex (-124) rotates and clears to 42; bit 6 is set, so bit 7 is set too, giving C2 (-62). For
// 04 the SetBit is skipped, giving 02.
constexpr S RightShort[] = {{S::Rotate, 0, 0, false}, {S::ClearBit, 0, 7, false}, {S::SkipIfClear, 0, 6, false},
                            {S::SetBit, 0, 7, false}};
constexpr S RightInteger[] = {{S::Rotate, 1, 0, false},      {S::Rotate, 0, 0, false}, {S::ClearBit, 1, 7, false},
                              {S::SkipIfClear, 1, 6, false}, {S::SetBit, 1, 7, false}};
constexpr S RightLongint[] = {{S::Rotate, 3, 0, false},   {S::Rotate, 2, 0, false},      {S::Rotate, 1, 0, false},
                              {S::Rotate, 0, 0, false},   {S::ClearBit, 3, 7, false},    {S::SkipIfClear, 3, 6, false},
                              {S::SetBit, 3, 7, false}};

// Rows in TShiftKind order.
constexpr TShiftBody Bodies[] = {
    {LeftByte, int(std::size(LeftByte))},         {LeftWord, int(std::size(LeftWord))},
    {LeftDword, int(std::size(LeftDword))},       {RightByte, int(std::size(RightByte))},
    {RightWord, int(std::size(RightWord))},       {RightDword, int(std::size(RightDword))},
    {RightShort, int(std::size(RightShort))},     {RightInteger, int(std::size(RightInteger))},
    {RightLongint, int(std::size(RightLongint))},
};

}  // namespace

// The numeric value of the kind is the row index, so a new kind needs its row at the same
// position.
TShiftBody TP16CodeGen::ShiftBodyOf(TShiftKind Kind) const { return Bodies[size_t(Kind)]; }

// BTFSC skips the GOTO when Z is clear, so nothing that changes Z may come between the test's
// instruction and this jump.
void TP16CodeGen::EmitJumpIfZero(const std::string &Label) {
  EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
  EmitInstruction1(Ops.GOTO, Label);
}
