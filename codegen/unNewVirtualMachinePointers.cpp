// Address-of and the reads through a pointer, both families.
//
// RAM addresses: a PIC16 pointer holds the low byte of the address, which
// goes into FSR; STATUS IRP stays 0 (its reset value; no generated code sets
// it), so FSR reaches 0x000-0x0FF, and the linker keeps every variable whose
// address is taken below 0x100. A PIC18 pointer holds the 12-bit address in
// its two low bytes, loaded into FSR0/FSR1.
//
// Code memory: PIC16 reads a byte with the library routine "_____doicp"
// (W := code byte at ___DoICPHiAddr:___DoICPLoAddr; it may change PCLATH,
// which is saved in ___DoICPSavePCLATH and restored after every call);
// PIC18 reads through the table pointer.
#include <algorithm>

#include "codegen/unRuntimeRoutines.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "unNewVirtualMachine.h"

namespace {

TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "a pointer operation", what); }

}  // namespace

void TNewVirtualMachine::AddressOf(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination"), *s = &Need(I.Source1, "source");
  if (s->Index) {
    // s is reached through the pointer: its address is the pointer's value.
    AssignThroughDispatch(d, s->Index);
    return;
  }
  if (RefersToRoutine(s)) return;
  const std::string &name = s->LinkName;
  auto store = [&](const std::string &literal, int k) {
    EmitInstruction1(Ops.MOVLW, literal);
    EmitInstruction1(Ops.MOVWF, ByteText(d, k));
  };
  auto clearFrom = [&](int first) {
    for (int k = first; k < std::min(d->Size, 4); ++k) EmitInstruction1(Ops.CLRF, ByteText(d, k));
  };
  if (s->OperandClass == ocVariable) {
    store(name, 0);
    // A PIC16 pointer is one byte; a wider destination gets the address's
    // high byte and zeros, as on PIC18.
    if (d->Size > 1) store("@" + name, 1);
    clearFrom(2);
    return;
  }
  // A constant table in code memory.
  if (d->Size < 2)
    throw ECodeGenError("the code address of " + s->SourceName + " does not fit into " + d->SourceName);
  if (!Ops.Pic18) FireRoutineCall("table__" + name);
  store("#" + name, 0);
  store("@#" + name, 1);
  if (!Ops.Pic18) {
    clearFrom(2);
    return;
  }
  if (d->Size > 2) store("@@#" + name, 2);
  clearFrom(3);
}

void TNewVirtualMachine::IndirectReadRam(TinstMIR &I) {
  TIntermObj *v = &Need(I.IndirectTarget, "object read through the pointer");
  TIntermObj *p = &Need(I.Source1, "pointer");
  Need(I.Dest, "destination");
  if (!Ops.Pic18) {
    if (!SameText(ByteText(p, 0), "FSR")) {
      LoadW(p, 0);
      EmitInstruction1(Ops.MOVWF, "FSR");
    }
  } else {
    // The assignment's indexed-source set-up loads FSR0 from the pointer.
    v->LinkName = "POSTINC0";
  }
  I.Source1 = v;
  AssignThroughDispatch(I.Dest, v);
}

void TNewVirtualMachine::IndirectReadRom(TinstMIR &I) {
  TIntermObj *v = &Need(I.IndirectTarget, "object read through the pointer");
  TIntermObj *p = &Need(I.Source1, "pointer"), *d = &Need(I.Dest, "destination");
  // As many bytes as the object read has, and no more than d holds: a wider
  // destination is extended by the assignment that follows, and a read of
  // more bytes would run past the element (past the table's end for its
  // last one).
  const int n = std::clamp(std::min(v->Size, d->Size), 1, 4);
  if (!Ops.Pic18) {
    const std::string read(RuntimeRoutineName("readcode", false));
    LoadCodeAddressCells(p);
    for (int k = 0; k < n; ++k) {
      if (k > 0) {
        EmitInstruction2(Ops.INCF, "___DoICPLoAddr", "1");
        EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
        EmitInstruction2(Ops.INCF, "___DoICPHiAddr", "1");
      }
      EmitInstruction1(Ops.CALL, read);
      EmitInstruction1(Ops.MOVWF, ByteText(d, k));
      RestorePclathAfterCodeCall();
    }
    return;
  }
  // The routine reads through the table pointer: the linker saves TBLPTR
  // around interrupts that read it too.
  if (CurrentRoutine) CurrentRoutine->PassMode = 0;
  const char *pointer[] = {"TBLPTRL", "TBLPTRH", "TBLPTRU"};
  for (int k = 0; k < 3; ++k) {
    LoadW(p, k);
    EmitInstruction1(Ops.MOVWF, pointer[k]);
  }
  const int32_t tblrd = OpcodeNumber("TBLRD*+"), movff = OpcodeNumber("MOVFF");
  for (int k = 0; k < n; ++k) {
    EmitInstruction1(tblrd, "");
    EmitInstruction2(movff, "TABLAT", ByteText(d, k));
  }
}

void TNewVirtualMachine::LoadCodeAddressCells(TIntermObj *Pointer) {
  LoadW(Pointer, 0);
  EmitInstruction1(Ops.MOVWF, "___DoICPLoAddr");
  LoadW(Pointer, 1);
  EmitInstruction1(Ops.MOVWF, "___DoICPHiAddr");
  EmitInstruction2(Ops.MOVF, "PCLATH", "0");
  EmitInstruction1(Ops.MOVWF, "___DoICPSavePCLATH");
}

void TNewVirtualMachine::RestorePclathAfterCodeCall() {
  EmitInstruction2(Ops.MOVF, "___DoICPSavePCLATH", "0");
  EmitInstruction1(Ops.MOVWF, "PCLATH");
}
