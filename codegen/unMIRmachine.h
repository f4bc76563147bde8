// The MIR instruction list of the unit being compiled and the only way the
// compiler creates instructions. Every emit operation makes a new
// instruction, stamps it with the current source position, fills it and
// appends it. The machine owns its instructions and its optimiser.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compiler/IdeClasses.h"
#include "platform/TStringList.h"
#include "unMirInstruction.h"
#include "unOptimizer.h"

class TMIRmachine : public TMirList {
public:
  TMIRmachine();
  ~TMIRmachine() override;
  TMIRmachine(const TMIRmachine &) = delete;
  TMIRmachine &operator=(const TMIRmachine &) = delete;

  std::unique_ptr<Toptimizer> Optimizer;
  int32_t ListingFile = -1;
  int32_t ListingLine = -1;
  TStringList SourceFiles;
  TStringList ListingLines;
  std::function<void(std::string &fileName, int32_t &line)> OnGetSourcePosition;
  uint8_t TypeMode = 3;
  uint8_t TargetIsPic16 = 0;
  int32_t ScratchAreaBytes = 16;  // handed to the optimiser
  TProjectInfo *ProjectInfo = nullptr;  // not owned
  // User errors found by the optimiser (a constant division by zero). The
  // compiler points it at its own error counting; without it they raise.
  TMirErrorEvent OnError;

  virtual TinstMIR *EmitOperation3(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitOperation2(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitSetBit(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitRoutineEnd(TIntermObj *routine);
  virtual TinstMIR *EmitRoutineBegin(TIntermObj *routine);
  virtual void EmitCall(TIntermObj *result, TIntermObj *callee, const std::string &label);
  virtual void EmitCompareJump(TIntermObj *source1, TIntermObj *source2, const std::string &label, uint8_t op);
  virtual void EmitLabel(const std::string &label);
  virtual void EmitGoto(const std::string &label);
  virtual void EmitGosub(const std::string &label);
  virtual TinstMIR *EmitReturn(TIntermObj *value);
  virtual void EmitJumpIfFalse(TIntermObj *condition, const std::string &label);
  virtual void EmitJumpIfTrue(TIntermObj *condition, const std::string &label);
  virtual TinstMIR *EmitPlaceholder();
  virtual void EmitAsmText(const std::string &text, int32_t flag);
  virtual TinstMIR *EmitAssign(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitTypeCast(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitCheck(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitAddressOf(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitComplement(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitNot(TIntermObj *dest, TIntermObj *source1);
  virtual TinstMIR *EmitLessEqual(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitGreaterEqual(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitNotEqual(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitEqual(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitLess(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitGreater(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitSub(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitAdd(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitShl(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitShr(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitMod(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitDiv(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitMul(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitAnd(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitOr(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  virtual TinstMIR *EmitXor(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  // Reads through the pointer that is Object's index operand.
  virtual TinstMIR *EmitDereference(TIntermObj *dest, TIntermObj *object);
  virtual TinstMIR *EmitRead(TIntermObj *dest, TIntermObj *source1);
  // Debugging aid: the MIR of one routine with the source lines it came from.
  virtual void WriteRoutineListing(const TOptimRoutine &routine);
  // Writes the listing of every routine the optimiser found; false when the
  // file could not be written.
  virtual bool WriteListing(const std::string &fileName);
  virtual int32_t OperandCountOf(uint8_t typeCode) const;
  // Runs the optimiser over this list; exceptions propagate.
  virtual void Optimize();

  // Empties SourceFiles, the optimiser's routines and the list.
  void Reset();
  void StampSourcePosition(TinstMIR &instruction);

private:
  int FLastSourceFile = -1;  // SourceFiles index of the last instruction's file
  TinstMIR *Append(std::unique_ptr<TinstMIR> instruction);
  TinstMIR *Binary(uint8_t op, TIntermObj *dest, TIntermObj *source1, TIntermObj *source2);
  TinstMIR *Unary(uint8_t op, TIntermObj *dest, TIntermObj *source1);
  TinstMIR *Marker(uint8_t kind, const std::string &label);
};
