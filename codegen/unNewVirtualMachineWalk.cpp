// The generation walk over a unit's optimised MIR list and the parts of the
// routine frame that both families share: routine start and end records,
// referenced symbols, returns, source-line markers and the initial values of
// local variables.
//
// A routine object (TIntermObj) lists its referenced globals by name with
// their operands in SavedContext and its locals in Locals; a variable with an
// initial value lists the constant
// pieces of that value in Members (its element list).
#include "unNewVirtualMachine.h"

#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

// Walks a MIR list in order and turns its instructions into output records, framing routines with
// start and end records, prologues, epilogues and return instructions. BeginGeneration writes the
// source-file records, and GeneratePart then visits the instructions, emits a line marker where
// the source position changes and dispatches on the instruction kind. The current routine, the
// first record of that routine and the last source position marked are kept in members, so the
// result depends on visiting the list in order. Errors are counted and the walk goes on; the
// return value is the number added by this list.
int32_t TNewVirtualMachine::Generate(TMirList &List) {
  BeginGeneration();
  return GeneratePart(List);
}

void TNewVirtualMachine::BeginGeneration() {
  GenerationFlag = 0;
  if (SourceFiles)
    for (int i = 0; i < SourceFiles->Count(); ++i) AppendRecord(crkSourceFile)->Strs[0] = (*SourceFiles)[i];
}

void TNewVirtualMachine::ReleasePartObjects() {
  OwnedObjects.clear();
  OverrideCopy1 = OverrideCopy2 = nullptr;
}

int32_t TNewVirtualMachine::GeneratePart(TMirList &List) {
  // ErrorCount runs on across parts, so the result is a difference: 3 errors before and 5 after
  // return 2.
  const int32_t errorsBefore = ErrorCount;
  MirList = &List;
  for (int i = 0; i < List.Count(); ++i) {
    TinstMIR &I = *List[i];
    InstructionIndex = i;
    CurrentInstruction = &I;
    NextInstruction = List.At(i + 1);
    // The marker of a routine begin is held back until EmitRoutineStart has run. Emitted here, it
    // would stand before RoutineFirstRecord and fall outside the routine's own records.
    if (I.Kind != mirRoutineBegin) EmitSourceLineMarker(I);
    CurrentFileIndex = I.FileIndex;
    CurrentLine = I.Line;
    try {
      GenerateInstruction(I);
    } catch (const std::exception &e) {
      // An exception abandons this one instruction and the walk continues with the next, so one
      // run can report several errors. Records appended before the exception stay in the output.
      ReportError(e.what());
    }
  }
  CurrentInstruction = NextInstruction = nullptr;
  InstructionIndex = -1;
  MirList = nullptr;
  return ErrorCount - errorsBefore;
}

// The exception raised for a missing object is caught in GeneratePart and becomes an error on the
// current instruction.
TIntermObj *TNewVirtualMachine::RoutineOf(const TinstMIR &I) {
  if (!I.Source1) throw ECodeGenError("a routine instruction has no routine object");
  return I.Source1;
}

void TNewVirtualMachine::GenerateInstruction(TinstMIR &I) {
  switch (I.Kind) {
    case mirOperation:
      ApplyTypeOverrides(I);
      if (I.Operator >= 26) {
        ReportError("operation without an operator");
        return;
      }
      RunEntry(I.Operator, I);
      break;
    case mirGoto:
      // A loop without statements: its label stands right before the jump.
      if (LastAppended && LastAppended->Ints[0] == crkLabel && LastAppended->Strs[0] == I.Target)
        EmitJumpToItself();
      else
        EmitInstruction1(Ops.GOTO, I.Target);
      break;
    case mirCondJump:
      ApplyTypeOverrides(I);
      ConditionalJump(I);
      break;
    case mirCall: EmitRoutineCall(RoutineOf(I)); break;
    case mirReturn:
      // A return directly before the routine end emits nothing, because EmitRoutineEnd writes the
      // closing instruction itself.
      if (!NextInstruction || NextInstruction->Kind != mirRoutineEnd) EmitRoutineReturn(CurrentRoutine);
      break;
    case mirLabel: EmitLabel(I.Target); break;
    case mirRoutineBegin: {
      TIntermObj *r = RoutineOf(I);
      CurrentRoutineName = r->SourceName;
      CurrentRoutine = r;
      // Taken before EmitRoutineStart appends anything, so it is the index of the routine's start
      // record.
      RoutineFirstRecord = Records.Count();
      EmitRoutineStart(r);
      EmitSourceLineMarker(I);
      break;
    }
    case mirRoutineEnd:
      EmitRoutineEnd(RoutineOf(I));
      // The index is -1 when no routine begin came before, and the callback is then skipped.
      // LastAppended is cleared first so that a later mirGoto does not compare its target with a
      // record from before the callback.
      if (OnRoutineDone && RoutineFirstRecord >= 0) {
        LastAppended = nullptr;
        OnRoutineDone(RoutineFirstRecord);
      }
      RoutineFirstRecord = -1;
      break;
    case mirAsmText: EmitAsmLine(I.Target, I.OperationType); break;
    case mirGosub: EmitInstruction1(Ops.CALL, I.Target); break;
    default: break;  // 0, 7, 12: no code
  }
}

void TNewVirtualMachine::EmitSourceLineMarker(const TinstMIR &I) {
  if ((I.FileIndex == MarkerFileIndex && I.Line == MarkerLine) || I.Line <= 0) return;
  MarkerFileIndex = I.FileIndex;
  MarkerLine = I.Line;
  TQOBStructure *r = AppendRecord(crkSourceLine);
  bool known = SourceFiles && I.FileIndex >= 0 && I.FileIndex < SourceFiles->Count();
  r->Strs[0] = known ? (*SourceFiles)[I.FileIndex] : std::string();
  r->Ints[2] = I.Line;
  r->Ints[3] = I.FileIndex;
}

// ---------------------------------------------------------------- routine frame

void TNewVirtualMachine::FillReferencedRecord(TQOBStructure &, const TIntermObj *) {}

void TNewVirtualMachine::EmitRoutineStart(TIntermObj *R) {
  CurrentRoutine = R;
  AppendRecord(crkRoutineStart)->Strs[0] = UsesLinkName(R) ? R->LinkName : R->SourceName;
  EmitRoutineLabel(R);
  for (int k = 0; k < R->SavedContext.Count(); ++k) {
    // Entries that carry no TIntermObj are passed over without a record.
    const auto *g = dynamic_cast<const TIntermObj *>(R->SavedContext.Objects(k));
    if (!g) continue;
    TQOBStructure *r = AppendRecord(g->OperandClass == ocVariable ? crkReferencedVariable : crkReferencedConstant);
    r->Strs[0] = UsesLinkName(g) ? g->LinkName : g->SourceName;
    r->Strs[1] = ExtractFileName(g->FileName);
    // Set before FillReferencedRecord is called, so this default is in place when the hook sees
    // the record.
    r->Ints[2] = -1;
    FillReferencedRecord(*r, g);
  }
  // Names are compared in lower case, so "Interrupt" counts too. Without Ops.Pic18,
  // "interrupt_low" is an ordinary routine that ends in RETURN.
  std::string name = LowerCase(R->SourceName);
  if (name == "interrupt") EmitInterruptPrologue(R);
  if (name == "interrupt_low" && Ops.Pic18) EmitLowInterruptPrologue(R);
  // Initial values come after the interrupt prologue because loading them overwrites W. They are
  // code inside the routine, so they run again at each entry.
  for (TIntermObj *v : R->Locals)
    if (v && v->OperandClass == ocVariable && !v->Members.empty()) InitialiseVariable(v);
}

void TNewVirtualMachine::EmitRoutineEnd(TIntermObj *R) {
  std::string name = LowerCase(R->SourceName);
  if (name == "interrupt") {
    EmitInterruptEpilogue(R);
    EmitInstruction1(Ops.RETFIE, "");
  } else if (name == "interrupt_low" && Ops.Pic18) {
    EmitLowInterruptEpilogue(R);
    // With operand 0 the PIC18 RETFIE does not restore W, STATUS and BSR from the shadow
    // registers.
    EmitInstruction1(Ops.RETFIE, "0");
  } else if (name == "main") {
    EmitJumpToItself();
  } else {
    EmitInstruction1(Ops.RETURN, "");
  }
  AppendRecord(crkRoutineEnd)->Strs[0] = RoutineEndPrefix + R->SourceName;
}

// One instruction that jumps to itself, with no label for the linker's
// bank pass to select a bank at (the end of a program, a loop without
// statements): a PIC18 BRA, a PIC16 GOTO.
void TNewVirtualMachine::EmitJumpToItself() { EmitInstruction1(Ops.Pic18 ? P18("BRA") : Ops.GOTO, "$"); }

// An early return from an interrupt routine jumps to the common end, since a plain RETURN would
// skip the epilogue and RETFIE. A null routine is treated as an ordinary one.
void TNewVirtualMachine::EmitRoutineReturn(TIntermObj *R) {
  std::string name = R ? LowerCase(R->SourceName) : std::string();
  if (name == "interrupt")
    EmitInstruction1(Ops.GOTO, "L_Interrupt_end");
  else if (name == "interrupt_low" && Ops.Pic18)
    EmitInstruction1(Ops.GOTO, "L_Low_Interrupt_end");
  else
    EmitInstruction1(Ops.RETURN, "");
}

void TNewVirtualMachine::EmitLowInterruptPrologue(TIntermObj *) {}
void TNewVirtualMachine::EmitLowInterruptEpilogue(TIntermObj *) {}


// ---------------------------------------------------------------- initial values

void TNewVirtualMachine::InitialiseVariable(TIntermObj *V) {
  const std::string &name = V->LinkName;
  // Byte offset within the variable, carried on from one piece to the next. The at lambda reads it
  // when called, so it must advance after the store, not before.
  int32_t n = 0;
  auto at = [&] { return name + "+" + IntToText(n); };
  // A constant reaches memory through W, so each byte costs two instructions and destroys W.
  auto load = [&](const std::string &operand) {
    EmitAsmLine("MOVLW\t" + operand, 0);
    EmitAsmLine("MOVWF\t" + at(), 0);
  };
  for (const TIntermObj *e : V->Members) {
    if (!e) continue;
    const TIntermObj *t = e->Target;
    // A negative data type marks a run of zero bytes: Size 3 at offset 2 clears offsets 2, 3 and
    // 4.
    if (e->DataType < 0) {
      for (int32_t k = 0; k < e->Size; ++k, ++n) EmitAsmLine("CLRF\t" + at(), 0);
    } else if ((e->DataType == idtPointer || e->OperandClass == ocLiteral) && t) {
      const bool routine = t->DataType == idtRoutine;
      const bool params = !t->Params.empty();
      // Each further "@" selects the next byte of the address. For a routine f with parameters, a
      // PIC18 piece of Size 5 receives #f, @#f, @@#f, FARG_f and @FARG_f, while a PIC16 piece of
      // Size 4 receives #f, @#f, FARG_f and a cleared byte.
      const std::string h = IsRomPointer(e) || routine ? "#" : "";
      const std::string link = t->LinkName;
      const std::string farg = "FARG_" + t->SourceName;
      load(h + link);
      ++n;
      if (e->Size > 1) load("@" + h + link), ++n;
      if (e->Size > 2) {
        if (Ops.Pic18 || !routine) load("@@" + h + link);
        else if (params) load(farg);
        // The offset advances even when no store was emitted, as for a PIC16 routine without
        // parameters, so the following pieces keep their places.
        ++n;
      }
      if (e->Size > 3) {
        if (!Ops.Pic18) {
          if (routine) EmitAsmLine("CLRF\t" + at(), 0);
          else load("@@@" + h + link);
        } else if (!routine) {
          load("@@@" + h + link);
        } else if (params) {
          load(farg);
        }
        ++n;
      }
      if (Ops.Pic18 && e->Size == 5) {
        if (routine && params) load("@" + farg);
        ++n;
      }
    } else {
      // Image supplies the first four bytes and the rest are zero: Size 6 loads Image[0] to
      // Image[3] and then 0 twice.
      for (int32_t k = 0; k < e->Size; ++k, ++n) load(k < 4 ? IntToText(e->Image[size_t(k)]) : std::string("0"));
    }
  }
}
