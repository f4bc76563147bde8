// PIC16 assignment handlers: 2- and 4-byte copies with zero or sign
// widening, and the array copy from a table in code memory. The 1-byte
// handler is shared with PIC18 (unNewVirtualMachineShift.cpp).
//
// An indexed destination is "INDF": reading the text of its byte k >= 1
// steps FSR first, so every byte text is asked for once, in byte order,
// right before the instruction that uses it.
#include "unP16CodeGen.h"

#include "platform/NumberText.h"

namespace {

TIntermObj &Need(TIntermObj *x) {
  if (!x) throw ECodeGenError("an assignment lacks an operand");
  return *x;
}

}  // namespace

// W := 0 or 255 by the sign of byte k of the source; the sign is read from
// the byte just written to the destination unless the destination is
// indexed (its text would step FSR).
void TP16CodeGen::SignOfByteToW(TIntermObj *d, TIntermObj *s, int k) {
  SignFillW(d->Index || d->LinkName == "INDF" ? ByteText(s, k) : ByteText(d, k));
}

void TP16CodeGen::AssignWord(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest), &s = Need(I.Source1);
  if (IsConstantZero(&s)) {
    EmitInstruction1(Ops.CLRF, ByteText(&d, 0));
    EmitInstruction1(Ops.CLRF, ByteText(&d, 1));
    return;
  }
  if (d.LinkName == s.LinkName) {
    if (s.Size == 1 && d.Size == 2) {
      ExtensionByte(&s);
      EmitInstruction1(Ops.MOVWF, ByteText(&d, 1));
    }
    return;
  }
  LoadW(&s, 0);
  EmitInstruction1(Ops.MOVWF, ByteText(&d, 0));
  if (s.Size == 1) {
    if (!IsSignedOperand(&s)) {
      EmitInstruction1(Ops.CLRF, ByteText(&d, 1));
      return;
    }
    if (IsConstantOperand(&s))
      EmitInstruction1(Ops.MOVLW, ByteText(&s, 1));
    else
      SignOfByteToW(&d, &s, 0);
  } else {
    LoadW(&s, 1);
  }
  EmitInstruction1(Ops.MOVWF, ByteText(&d, 1));
}

void TP16CodeGen::AssignDword(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest), &s = Need(I.Source1);
  // A 3-byte destination (a pointer) has no byte 3.
  const bool hasByte3 = d.Size != 3;
  auto store = [&](int k) {
    if (k < 3 || hasByte3) EmitInstruction1(Ops.MOVWF, ByteText(&d, k));
  };
  auto clear = [&](int k) {
    if (k < 3 || hasByte3) EmitInstruction1(Ops.CLRF, ByteText(&d, k));
  };
  if (IsConstantZero(&s)) {
    for (int k = 0; k < 4; ++k) clear(k);
    return;
  }
  if (d.LinkName == s.LinkName) {
    if (s.Size < d.Size) {
      ExtensionByte(&s);
      for (int k = s.Size; k < d.Size; ++k) EmitInstruction1(Ops.MOVWF, ByteText(&d, k));
    }
    return;
  }
  const bool constant = IsConstantOperand(&s);
  const bool signedVariable = !constant && IsSignedOperand(&s);
  const bool negativeConstant = constant && s.Value < 0;
  LoadW(&s, 0);
  store(0);
  if (s.Size == 1) {
    if (signedVariable)
      SignOfByteToW(&d, &s, 0);
    else if (negativeConstant)
      EmitInstruction1(Ops.MOVLW, "255");
    for (int k = 1; k < 4; ++k) {
      if (signedVariable || negativeConstant) store(k);
      else clear(k);
    }
    return;
  }
  LoadW(&s, 1);
  store(1);
  if (s.Size >= 4) {
    LoadW(&s, 2);
    store(2);
    LoadW(&s, 3);
    store(3);
  } else if (s.Size == 3) {
    // Byte 3 of a 3-byte source is its extension, not the byte after it.
    LoadW(&s, 2);
    store(2);
    if (hasByte3 && d.Size > 3) {
      ExtensionByte(&s);
      store(3);
    }
  } else {
    if (signedVariable)
      SignOfByteToW(&d, &s, 1);
    else if (negativeConstant)
      EmitInstruction1(Ops.MOVLW, "255");
    for (int k = 2; k < 4; ++k) {
      if (signedVariable || negativeConstant) store(k);
      else clear(k);
    }
  }
}

// Copies a table in code memory to RAM through the library routine
// "_____DoICP", which returns in W the code byte at ___DoICPHiAddr:
// ___DoICPLoAddr and may change PCLATH; STACK_0 holds the count.
void TP16CodeGen::ArrayCopy(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest), &s = Need(I.Source1);
  if (s.OperandClass == ocVariable) {
    ReportError("array copy from data memory is not available on PIC16 (" + s.LinkName + " to " + d.LinkName + ")");
    return;
  }
  const int32_t n = s.Size;
  if (n <= 0) return;
  if (n > 256) {
    ReportError("array copy of " + IntToText(n) + " bytes exceeds the 256 bytes FSR reaches (" + s.LinkName + ")");
    return;
  }
  FireRoutineCall("table__" + s.LinkName);
  EmitInstruction1(Ops.MOVLW, "#" + s.LinkName);
  EmitInstruction1(Ops.MOVWF, "___DoICPLoAddr");
  EmitInstruction1(Ops.MOVLW, "@#" + s.LinkName);
  EmitInstruction1(Ops.MOVWF, "___DoICPHiAddr");
  EmitInstruction2(Ops.MOVF, "PCLATH", "0");
  EmitInstruction1(Ops.MOVWF, "___DoICPSavePCLATH");
  if (d.Index)
    LoadW(d.Index, 0);
  else
    EmitInstruction1(Ops.MOVLW, ByteText(&d, 0));
  EmitInstruction1(Ops.MOVWF, "FSR");
  const std::string loop = NewLabel();
  // 256 is written as 0: the count runs down through 255 to 0.
  EmitInstruction1(Ops.MOVLW, IntToText(n & 255));
  EmitInstruction1(Ops.MOVWF, "STACK_0");
  if (CurrentRoutine) CurrentRoutine->RoutineId = int32_t(uint32_t(CurrentRoutine->RoutineId) | 1u);
  EmitLabel(loop);
  EmitInstruction1(Ops.CALL, "_____DoICP");
  EmitInstruction1(Ops.MOVWF, "INDF");
  EmitInstruction2(Ops.MOVF, "___DoICPSavePCLATH", "0");
  EmitInstruction1(Ops.MOVWF, "PCLATH");
  EmitInstruction2(Ops.INCF, "FSR", "1");
  EmitInstruction2(Ops.INCF, "___DoICPLoAddr", "1");
  EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
  EmitInstruction2(Ops.INCF, "___DoICPHiAddr", "1");
  EmitInstruction2(Ops.DECF, "STACK_0", "1");
  EmitInstruction2(Ops.BTFSS, "STATUS", "Z");
  EmitInstruction1(Ops.GOTO, loop);
}
