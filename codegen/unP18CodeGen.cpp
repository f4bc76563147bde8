// PIC18 back end: emission primitives with the MOVF/MOVWF fusion, operand
// texts, routine frame and interrupt context, and the family's shift data.
#include "unP18CodeGen.h"

#include "codegen/unRuntimeRoutines.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// Turns the generator's requests into PIC18 instruction records and supplies what is particular to
// this core: operand texts, call and interrupt sequences, FSR set-up and the step tables of
// one-bit shifts. One-operand instructions pass through EmitInstruction1, which may merge a store
// with the load recorded just before it; two-operand ones are appended as they come by
// EmitInstruction2. Both write to the same record list, so the last record decides how the next
// store is written. PrepareIndexedAssignment renames indexed operands, so byte texts taken after
// it name an auto-incrementing register.
TP18CodeGen::TP18CodeGen() : TNewVirtualMachine(Pic18Family) {}

int32_t TP18CodeGen::OpcodeNumber(std::string_view Mnemonic) const { return Pic18OpcodeNumber(Mnemonic); }

// ---------------------------------------------------------------- emission

void TP18CodeGen::EmitInstruction1(int32_t Number, const std::string &Operand) {
  // An exception raised while the record is built is turned into a reported error here and does
  // not reach the handler that asked for the instruction.
  try {
    // Programmer's assembly keeps its W and Z effects: no fusion into or
    // out of it.
    const bool userAsm =
        CurrentInstruction && CurrentInstruction->Kind == mirAsmText && CurrentInstruction->OperationType != 0;
    const int n = Records.Count();
    // The merged MOVFF leaves W and the flags as they were before the load. A sequence that loads
    // W, stores it and then needs the value in W again must therefore load it a second time.
    if (Number == Ops.MOVWF && n > 0 && !userAsm && Records.Kind(n - 1) == crkInstruction) {
      TQOBStructure *last = Records[n - 1];
      // Destination "0" means the load went to W. A MOVF with destination "1" writes the register
      // back to itself and serves to set the flags, so it has to stay.
      if (last->Kind() == crkInstruction && last->Ints[1] == Ops.MOVF && last->Strs[1] == "0") {
        // Copied before Delete, because last refers to the very record that is removed.
        const std::string from = last->Strs[0];
        Records.Delete(n - 1);
        // The removed record may be the one LastAppended still points at.
        LastAppended = nullptr;
        EmitInstruction2(P18("MOVFF"), from, Operand);
        return;
      }
    }
    // Calls are announced before their record is appended; those written for a mirGosub statement
    // are left out.
    if (Number == Ops.CALL && !(CurrentInstruction && CurrentInstruction->Kind == mirGosub))
      FireRoutineCall(Operand);
    AppendInstruction(Number, Operand, "");
  } catch (const std::exception &e) {
    LastAppended = nullptr;
    ReportError(std::string("instruction cannot be written: ") + e.what());
  }
}

// Neither merges nor announces calls, so a MOVWF or CALL belongs in EmitInstruction1.
void TP18CodeGen::EmitInstruction2(int32_t Number, const std::string &Operand1, const std::string &Operand2) {
  try {
    AppendInstruction(Number, Operand1, Operand2);
  } catch (const std::exception &e) {
    LastAppended = nullptr;
    ReportError(std::string("instruction cannot be written: ") + e.what());
  }
}

void TP18CodeGen::MoveFF(const std::string &From, const std::string &To) { EmitInstruction2(P18("MOVFF"), From, To); }

// ---------------------------------------------------------------- operand texts

std::string TP18CodeGen::AddressText(TIntermObj *x, TIntermObj *T, int k) {
  const std::string &link = T->LinkName;
  const bool routine = T->OperandClass == ocVariable && T->DataType == idtRoutine;
  // The "#" marks an address in code memory, and the number of "@" signs selects the byte: byte 2
  // of a routine foo is "@@#foo", byte 2 of a RAM variable v is "@@v".
  const bool code = routine || IsConstantOperand(T);
  const std::string farg = "FARG_" + T->SourceName;
  switch (k) {
    case 0: return (code ? "#" : "") + link;
    case 1: return (code ? "@#" : "@") + link;
    case 2: return (code ? "@@#" : "@@") + link;
    case 3:
      // Bytes 3 and 4 of a routine's address are not part of its code address: they hold the low
      // and high byte of its FARG_ symbol, or 0 when the routine has no parameters.
      if (routine) return T->Params.empty() ? std::string("0") : farg;
      return (code ? "@@@#" : "@@@") + link;
    case 4:
      if (routine) return T->Params.empty() ? std::string("0") : "@" + farg;
      return (code ? "@@@@#" : "@@@@") + link;
    default: throw ECodeGenError("byte " + IntToText(k) + " of the address in " + x->LinkName);
  }
}

std::string TP18CodeGen::OperandText4(TIntermObj *x) {
  if (!x) throw ECodeGenError("an operation lacks an operand");
  if (x->OperandClass == ocVariable) {
    // An indexed operand is named by its link name alone, with no byte offset, since after
    // preparation that name is a register that moves on by itself.
    if (x->Index) return x->LinkName;
    std::string name;
    OperandByteName(x, 4, name);
    return name;
  }
  // A literal that stands for an address has a fifth byte; what falls through, such as a plain
  // number, reads as 0 there.
  if (x->OperandClass == ocLiteral && x->Target) return AddressText(x, x->Target, 4);
  return "0";
}

std::string TP18CodeGen::ByteText(TIntermObj *x, int k) {
  return k == 4 ? OperandText4(x) : TNewVirtualMachine::ByteText(x, k);
}

// ---------------------------------------------------------------- routine frame

void TP18CodeGen::EmitRoutineLabel(TIntermObj *R) {
  TQOBStructure *r = AppendRecord(crkLabel);
  r->Strs[0] = R->LinkName;
  if (!UsesLinkName(R)) r->Strs[2] = R->SourceName;
}

void TP18CodeGen::FillReferencedRecord(TQOBStructure &Record, const TIntermObj *G) { Record.Strs[2] = G->LinkName; }

void TP18CodeGen::EmitRoutineCall(TIntermObj *Callee) {
  // Without an index the callee is called by name. Otherwise Index is the pointer variable: its
  // three code address bytes go to STACK_0..STACK_2, where the runtime routine is handed them, and
  // bytes 3 and 4 are not passed.
  if (!Callee->Index) {
    EmitInstruction1(Ops.CALL, Callee->LinkName);
    return;
  }
  TIntermObj *p = Callee->Index;
  for (int k = 0; k < 3; ++k) {
    LoadW(p, k);
    EmitInstruction1(Ops.MOVWF, "STACK_" + IntToText(k));
  }
  EmitInstruction1(Ops.CALL, std::string(RuntimeRoutineName("indirectcall", true)));
}

namespace {

// Context cells of the interrupt routines and the registers they keep, in
// the order of the prologue; the epilogue moves them back in the same order.
struct TContextRow {
  const char *Register;
  const char *Cell;
};
constexpr TContextRow HighContext[] = {
    {"FSR0L", "?saveFSR0"}, {"FSR0H", "?saveFSR0+1"}, {"FSR1L", "?saveFSR1"},
    {"FSR1H", "?saveFSR1+1"}, {"FSR2L", "?saveFSR2"}, {"FSR2H", "?saveFSR2+1"},
};
// Low priority code can itself be interrupted by a high priority one, which overwrites the single
// set of fast return registers. W, STATUS and BSR therefore need cells of their own here.
constexpr TContextRow LowContext[] = {
    {"WREG", "?Low_saveWREG"},   {"STATUS", "?Low_saveSTATUS"},   {"BSR", "?Low_saveBSR"},
    {"FSR0L", "?Low_saveFSR0"},  {"FSR0H", "?Low_saveFSR0+1"},    {"FSR1L", "?Low_saveFSR1"},
    {"FSR1H", "?Low_saveFSR1+1"}, {"FSR2L", "?Low_saveFSR2"},      {"FSR2H", "?Low_saveFSR2+1"},
};

}  // namespace

// High priority: W, STATUS and BSR come back through the fast return
// (RETFIE without operand), the FSRs through these moves.
void TP18CodeGen::EmitInterruptPrologue(TIntermObj *) {
  if (ContextSavingDisabled) return;
  for (const TContextRow &row : HighContext) MoveFF(row.Register, row.Cell);
}

void TP18CodeGen::EmitInterruptEpilogue(TIntermObj *) {
  // The label is written even when context saving is disabled, so a jump to the routine's end
  // still finds it.
  EmitLabel("L_Interrupt_end");
  if (ContextSavingDisabled) return;
  for (const TContextRow &row : HighContext) MoveFF(row.Cell, row.Register);
}

void TP18CodeGen::EmitLowInterruptPrologue(TIntermObj *) {
  if (ContextSavingDisabled) return;
  // MOVFF carries full addresses and touches neither W, the flags nor BSR, so these moves need no
  // set-up and cannot spoil a register that is saved further down the table.
  for (const TContextRow &row : LowContext) MoveFF(row.Register, row.Cell);
}

void TP18CodeGen::EmitLowInterruptEpilogue(TIntermObj *) {
  EmitLabel("L_Low_Interrupt_end");
  if (ContextSavingDisabled) return;
  // For the same reason the table can be replayed in prologue order: W and STATUS, restored first,
  // survive the moves after them.
  for (const TContextRow &row : LowContext) MoveFF(row.Cell, row.Register);
}

// ---------------------------------------------------------------- operand access

void TP18CodeGen::ClearOperand(TIntermObj *d) {
  for (int k = 0; k < d->Size; ++k) EmitInstruction1(Ops.CLRF, ByteText(d, k));
}

// A null operand counts as unsigned.
bool TP18CodeGen::IsSignedOperand(const TIntermObj *x) const {
  return x && (x->DataType == idtShort || x->DataType == idtInteger || x->DataType == idtLongint ||
               x->TypeAttr[1] == sgSigned);
}

void TP18CodeGen::PrepareIndexedAssignment(TinstMIR &I) {
  TIntermObj *d = I.Dest, *s = I.Source1;
  if (d->Index) {
    // The name FSR1Ptr means FSR1 already holds the address, so reloading it is left out.
    if (!SameText(d->Index->LinkName, "FSR1Ptr")) {
      LoadW(d->Index, 0);
      EmitInstruction1(Ops.MOVWF, "FSR1L");
      LoadW(d->Index, 1);
      EmitInstruction1(Ops.MOVWF, "FSR1H");
    }
    // From here on the operand's own object carries the register name, and a text taken twice
    // would address two different bytes.
    d->LinkName = "POSTINC1";
  }
  if (s && s->Index) {
    LoadW(s->Index, 0);
    EmitInstruction1(Ops.MOVWF, "FSR0L");
    LoadW(s->Index, 1);
    EmitInstruction1(Ops.MOVWF, "FSR0H");
    s->LinkName = "POSTINC0";
  }
}

// ---------------------------------------------------------------- shifts

namespace {

using S = TShiftStep;
// One-bit bodies; the left shifts clear the carry's bit right after the
// first rotate (BCF keeps C), the right shifts are those of PIC16.
constexpr S LeftByte[] = {{S::Rotate, 0, 0, false}, {S::ClearBit, 0, 0, false}, {S::Rotate, 1, 0, true}};
// Bytes go from low to high so the carry climbs: $0180 gives byte 0 = $00 with C = 1, then byte 1
// = $03, which is $0300.
constexpr S LeftWord[] = {{S::Rotate, 0, 0, false}, {S::ClearBit, 0, 0, false}, {S::Rotate, 1, 0, false}};
constexpr S LeftDword[] = {{S::Rotate, 0, 0, false}, {S::ClearBit, 0, 0, false}, {S::Rotate, 1, 0, false},
                           {S::Rotate, 2, 0, false}, {S::Rotate, 3, 0, false}};
constexpr S RightByte[] = {{S::Rotate, 0, 0, false}, {S::ClearBit, 0, 7, false}};
// Right shifts start at the top byte so that its bit 0 falls into the byte below. The stale carry
// that entered at the top is cleared last.
constexpr S RightWord[] = {{S::Rotate, 1, 0, false}, {S::Rotate, 0, 0, false}, {S::ClearBit, 1, 7, false}};
constexpr S RightDword[] = {{S::Rotate, 3, 0, false}, {S::Rotate, 2, 0, false}, {S::Rotate, 1, 0, false},
                            {S::Rotate, 0, 0, false}, {S::ClearBit, 3, 7, false}};
// After the rotate, bit 6 holds the old sign, and bit 7 is set again from it: -4 is $FC, rotated
// and cleared $7E, and with bit 6 set it ends as $FE, which is -2.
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

// The kind is used as an index without a range check, so a new TShiftKind needs its row in Bodies
// at the same position.
TShiftBody TP18CodeGen::ShiftBodyOf(TShiftKind Kind) const { return Bodies[size_t(Kind)]; }

void TP18CodeGen::EmitJumpIfZero(const std::string &Label) { EmitInstruction1(P18("BZ"), Label); }
