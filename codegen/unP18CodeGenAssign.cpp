// PIC18 assignment handlers: 2- and 4-byte (also 3- and 5-byte pointer)
// copies with zero or sign widening, and the array copy through the table
// pointer or FSR0 into FSR1. The 1-byte handler is shared with PIC16
// (unNewVirtualMachineShift.cpp).
//
// Indexed operands are "POSTINC0"/"POSTINC1": every read or write of their
// text moves the pointer on, so each byte is named once, in byte order.
#include "unP18CodeGen.h"

#include "platform/NumberText.h"

namespace {

TIntermObj &Need(TIntermObj *x) {
  if (!x) throw ECodeGenError("an assignment lacks an operand");
  return *x;
}

// The loop of an array copy counts in W, 8 bits: at most 256 bytes a loop
// (256 is loaded as 0 and runs down through 255).
constexpr int32_t ArrayChunk = 256;

}  // namespace

void TP18CodeGen::ExtensionByteOf(TIntermObj *s, TIntermObj *d) {
  if (IsConstantOperand(s) || !IsSignedOperand(s) || !s->Index) {
    ExtensionByte(s);
    return;
  }
  const int top = std::clamp(s->Size, 1, 4) - 1;
  if (d->Index) {
    // FSR1 stands right after the byte just written: read it at FSR1 - 1.
    EmitInstruction1(Ops.MOVLW, "255");
    EmitInstruction2(Ops.BTFSS, "PLUSW1", "7");
    EmitInstruction1(Ops.MOVLW, "0");
    return;
  }
  SignFillW(ByteText(d, top));
}

void TP18CodeGen::AssignWord(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest), &s = Need(I.Source1);
  if (IsConstantZero(&s)) {
    EmitInstruction1(Ops.CLRF, ByteText(&d, 0));
    EmitInstruction1(Ops.CLRF, ByteText(&d, 1));
    return;
  }
  if (d.LinkName == s.LinkName) {
    if (s.Size < d.Size) {
      ExtensionByte(&s);
      for (int k = s.Size; k < d.Size; ++k) EmitInstruction1(Ops.MOVWF, ByteText(&d, k));
    }
    return;
  }
  LoadW(&s, 0);
  EmitInstruction1(Ops.MOVWF, ByteText(&d, 0));
  if (s.Size == 1)
    ExtensionByteOf(&s, &d);
  else
    LoadW(&s, 1);
  EmitInstruction1(Ops.MOVWF, ByteText(&d, 1));
}

void TP18CodeGen::AssignDword(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest), &s = Need(I.Source1);
  const bool hasByte3 = d.Size != 3;
  auto store = [&](int k) {
    if (k < 3 || hasByte3) EmitInstruction1(Ops.MOVWF, ByteText(&d, k));
  };
  if (IsConstantZero(&s)) {
    for (int k = 0; k < 4; ++k)
      if (k < 3 || hasByte3) EmitInstruction1(Ops.CLRF, ByteText(&d, k));
    return;
  }
  if (d.LinkName == s.LinkName) {
    if (s.Size < d.Size) {
      ExtensionByte(&s);
      for (int k = s.Size; k < d.Size; ++k) EmitInstruction1(Ops.MOVWF, ByteText(&d, k));
    }
    return;
  }
  LoadW(&s, 0);
  store(0);
  if (s.Size == 1) {
    ExtensionByteOf(&s, &d);
    store(1), store(2), store(3);
    return;
  }
  LoadW(&s, 1);
  store(1);
  if (s.Size == 2) {
    ExtensionByteOf(&s, &d);
    store(2), store(3);
    return;
  }
  LoadW(&s, 2);
  store(2);
  if (d.Size > 3) {
    if (s.Size == 3)
      ExtensionByteOf(&s, &d);
    else
      LoadW(&s, 3);
    store(3);
  }
  if (d.Size == 5 && s.Size == 5) {
    LoadW(&s, 4);
    EmitInstruction1(Ops.MOVWF, ByteText(&d, 4));
  }
}

// A source in code memory is a constant table, or a variable that holds a
// code address and carries the byte count in the low 15 bits of its Value;
// it is read through the table pointer. Any other variable is read through
// FSR0. The destination is written through FSR1.
void TP18CodeGen::ArrayCopy(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest), &s = Need(I.Source1);
  const int32_t count = s.OperandClass == ocVariable ? int32_t(s.Value & 0x7FFF) : 0;
  const bool fromCode = s.OperandClass != ocVariable || count != 0;
  const int32_t n = count ? count : s.Size;
  if (n <= 0) return;
  if (fromCode) {
    if (s.OperandClass == ocVariable) {
      const char *table[] = {"TBLPTRL", "TBLPTRH", "TBLPTRU"};
      for (int k = 0; k < 3; ++k) {
        EmitInstruction2(Ops.MOVF, ByteText(&s, k), "0");
        EmitInstruction1(Ops.MOVWF, table[k]);
      }
    } else {
      EmitInstruction1(Ops.MOVLW, "#" + s.LinkName);
      EmitInstruction1(Ops.MOVWF, "TBLPTRL");
      EmitInstruction1(Ops.MOVLW, "@#" + s.LinkName);
      EmitInstruction1(Ops.MOVWF, "TBLPTRH");
      EmitInstruction1(Ops.MOVLW, "@@#" + s.LinkName);
      EmitInstruction1(Ops.MOVWF, "TBLPTRU");
    }
  } else if (s.Index) {
    LoadW(s.Index, 0);
    EmitInstruction1(Ops.MOVWF, "FSR0L");
    LoadW(s.Index, 1);
    EmitInstruction1(Ops.MOVWF, "FSR0H");
  } else {
    const std::string address = ByteText(&s, 0);
    EmitInstruction1(Ops.MOVLW, address);
    EmitInstruction1(Ops.MOVWF, "FSR0L");
    EmitInstruction1(Ops.MOVLW, "@" + address);
    EmitInstruction1(Ops.MOVWF, "FSR0H");
  }
  if (d.Index) {
    LoadW(d.Index, 0);
    EmitInstruction1(Ops.MOVWF, "FSR1L");
    LoadW(d.Index, 1);
  } else {
    const std::string address = ByteText(&d, 0);
    EmitInstruction1(Ops.MOVLW, address);
    EmitInstruction1(Ops.MOVWF, "FSR1L");
    EmitInstruction1(Ops.MOVLW, "@" + address);
  }
  EmitInstruction1(Ops.MOVWF, "FSR1H");
  // One loop per 256 bytes; the pointers run on from one loop to the next.
  for (int32_t done = 0; done < n; done += ArrayChunk) {
    const int32_t chunk = std::min(ArrayChunk, n - done);
    const std::string loop = NewLabel();
    EmitInstruction1(Ops.MOVLW, IntToText(chunk & 255));
    EmitLabel(loop);
    if (fromCode) {
      EmitInstruction1(P18("TBLRD*+"), "");
      MoveFF("TABLAT", "POSTINC1");
    } else {
      MoveFF("POSTINC0", "POSTINC1");
    }
    EmitInstruction2(P18("DECFSZ"), "WREG", "1");
    EmitInstruction1(P18("BRA"), loop);
  }
}
