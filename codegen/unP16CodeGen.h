// Back end for the mid-range PIC16 core (14-bit instruction words, one FSR,
// banked RAM whose upper 16 bytes are common to all banks).
//
// Records name registers by link name only; bank and page selection are the
// linker's. The interrupt entry saves W before it can select a bank, so the
// W-save cell must be common RAM that no temporary of the main line can
// occupy: it is the top byte of the scratch area (STACK_15, STACK_14 in
// in-circuit-debugger builds), and the temporaries' scratch area ends below
// it (Pic16ScratchAreaBytes).
#pragma once
#include <string>

#include "codegen/unCompareWorkers.h"
#include "codegen/unNewVirtualMachine.h"

// Scratch byte that saves W on interrupt entry: 15, or 14 in ICD builds.
int Pic16WSaveByte(bool IcdBuild);
// Its cell name, "STACK_" + Pic16WSaveByte.
std::string Pic16WSaveCell(bool IcdBuild);
// Bytes of the scratch area that PIC16 temporaries may occupy (STACK_0 up to
// the byte below the W-save cell).
int Pic16ScratchAreaBytes(bool IcdBuild);

class TP16CodeGen : public TNewVirtualMachine {
public:
  TP16CodeGen();

  // Emission primitives.
  void EmitInstruction1(int32_t Number, const std::string &Operand) override;
  void EmitInstruction2(int32_t Number, const std::string &Operand1, const std::string &Operand2) override;
  int32_t OpcodeNumber(std::string_view Mnemonic) const override;

  // Routine frame.
  void EmitRoutineCall(TIntermObj *Callee) override;
  void EmitInterruptPrologue(TIntermObj *R) override;
  void EmitInterruptEpilogue(TIntermObj *R) override;

  // Operand access.
  void ClearOperand(TIntermObj *d) override;
  bool IsSignedOperand(const TIntermObj *x) const override;

  // Assignment handlers.
  void AssignWord(TinstMIR &I) override;
  void AssignDword(TinstMIR &I) override;
  void ArrayCopy(TinstMIR &I) override;

  // Addition and subtraction (unP16CodeGenArith.cpp).
  void AddByte(TinstMIR &I) override;
  void AddWord(TinstMIR &I) override;
  void AddDword(TinstMIR &I) override;
  void SubtractByte(TinstMIR &I) override;
  void SubtractWord(TinstMIR &I) override;
  void SubtractDword(TinstMIR &I) override;

protected:
  void EmitRoutineLabel(TIntermObj *R) override;
  std::string AddressText(TIntermObj *x, TIntermObj *T, int k) override;
  void IndexedByteStep(int k) override;
  void PrepareIndexedAssignment(TinstMIR &I) override;
  void PrepareIndirectRead(TIntermObj *Extra) override;
  TShiftBody ShiftBodyOf(TShiftKind Kind) const override;
  void EmitJumpIfZero(const std::string &Label) override;
  int ScratchAreaBytes() const override;

private:
  // Byte-0 text of the interrupt's context cell number Index of its locals
  // (0 ?saveFSR, 1 ?saveSTATUS, 2 ?savePCLATH).
  std::string ContextCell(TIntermObj *R, size_t Index);
  void SignOfByteToW(TIntermObj *d, TIntermObj *s, int k);
  // W := the byte that widens the one-byte source x (0, or 0/255 by sign).
  void ExtensionOfByte(TIntermObj *x);
  // Adds (or subtracts) bytes 1..Last of a into d with the carry (borrow)
  // of the byte before.
  void CarryChain(TIntermObj *d, TIntermObj *a, int Last, bool Add);
};
