// Back end for the PIC18 core (16-bit instruction words, three FSRs with
// auto-incrementing indirect registers, access bank, MOVFF).
//
// The emitter fuses "MOVF a,0" directly followed by "MOVWF b" into the
// single record "MOVFF a,b" (the generated sequences never read W or Z
// after such a pair); a label or source-line record between them, or an
// assembly line written by the programmer, prevents the fusion.
#pragma once
#include <string>

#include "codegen/unCompareWorkers.h"
#include "codegen/unNewVirtualMachine.h"

class TP18CodeGen : public TNewVirtualMachine {
public:
  TP18CodeGen();

  // Emission primitives.
  void EmitInstruction1(int32_t Number, const std::string &Operand) override;
  void EmitInstruction2(int32_t Number, const std::string &Operand1, const std::string &Operand2) override;
  int32_t OpcodeNumber(std::string_view Mnemonic) const override;

  // Operand texts: byte 4 exists for the 5-byte routine pointers.
  std::string OperandText4(TIntermObj *x);
  std::string ByteText(TIntermObj *x, int k) override;

  // Routine frame.
  void EmitRoutineCall(TIntermObj *Callee) override;
  void EmitInterruptPrologue(TIntermObj *R) override;
  void EmitInterruptEpilogue(TIntermObj *R) override;
  void EmitLowInterruptPrologue(TIntermObj *R) override;
  void EmitLowInterruptEpilogue(TIntermObj *R) override;

  // Operand access.
  void ClearOperand(TIntermObj *d) override;
  bool IsSignedOperand(const TIntermObj *x) const override;
  // ExtensionByte, except that the sign of a signed indexed source is read
  // from the destination byte already written, so the source is not read
  // twice through its auto-incrementing register.
  void ExtensionByteOf(TIntermObj *s, TIntermObj *d);

  // Assignment handlers.
  void AssignWord(TinstMIR &I) override;
  void AssignDword(TinstMIR &I) override;
  void ArrayCopy(TinstMIR &I) override;

  // Addition and subtraction (unP18CodeGenArith.cpp).
  void AddByte(TinstMIR &I) override;
  void AddWord(TinstMIR &I) override;
  void AddDword(TinstMIR &I) override;
  void SubtractByte(TinstMIR &I) override;
  void SubtractWord(TinstMIR &I) override;
  void SubtractDword(TinstMIR &I) override;

protected:
  void EmitRoutineLabel(TIntermObj *R) override;
  void FillReferencedRecord(TQOBStructure &Record, const TIntermObj *G) override;
  std::string AddressText(TIntermObj *x, TIntermObj *T, int k) override;
  void PrepareIndexedAssignment(TinstMIR &I) override;
  TShiftBody ShiftBodyOf(TShiftKind Kind) const override;
  void EmitJumpIfZero(const std::string &Label) override;

private:
  void MoveFF(const std::string &From, const std::string &To);
  // W := byte k of x, or its extension byte when x has no byte k.
  void ByteOrExtensionToW(TIntermObj *x, int k);
};
