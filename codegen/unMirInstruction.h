// One MIR instruction, the instruction kinds and operators, the operator sets
// every pass tests, the instruction's text form, and the owning instruction
// list that the MIR machine and the optimiser share.
//
// Instructions point to operands (TIntermObj) and never own them: the
// compiler owns the objects of its symbols, the optimiser and the code
// generators own the objects they make.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/unIntermObj.h"
#include "platform/FixedPool.h"

// Values of TinstMIR::Kind. Kinds 0, 7 and 12 generate no code.
enum MirInstructionKind : uint8_t {
  mirNop = 0,           // emptied in place by a pass
  mirOperation = 2,     // Dest := Source1 <Operator> Source2
  mirGoto = 3,          // Target
  mirCondJump = 4,      // Target, Operator, Source1, Source2; fused: Dest
  mirCall = 5,          // Source1 callee (indexed: indirect), Dest result
  mirReturn = 6,        // Dest returned object or nil
  mirDeadJump = 7,      // a jump never taken, waiting to be deleted
  mirLabel = 8,         // Target
  mirRoutineBegin = 9,  // Source1 routine object
  mirRoutineEnd = 10,   // Source1 routine object
  mirAsmText = 11,      // Target text, OperationType the line's flag
  mirMarker = 12,       // EmitPlaceholder
  mirGosub = 13,        // Target
};

// Values of TinstMIR::Operator. Inside a conditional jump: 16 jump when
// Source1 is zero, 23 when non-zero, 5..10 when the comparison holds, 13 when
// Source1 and a single-bit mask share the bit, 15 when they do not.
enum MirOperator : uint8_t {
  opAdd = 0, opSub = 1, opMul = 2, opDiv = 3, opMod = 4,
  opEqual = 5, opNotEqual = 6, opGreater = 7, opLess = 8, opGreaterEqual = 9, opLessEqual = 10,
  opShr = 11, opShl = 12, opAnd = 13, opOr = 14, opXor = 15,
  opNot = 16, opComplement = 17, opAddressOf = 18, opDereference = 19, opTypeCast = 20,
  opCheck = 21, opRead = 22, opAssign = 23, opNegate = 24, opSetBit = 25,
  opNone = 28,  // a new instruction's operator: in no set
};

// The operator sets as 32-bit masks; an operator of 32 or more is in none.
// Assignment (23) is in neither the binary nor the unary set.
inline constexpr uint32_t MirBinarySet = 0x0000FFFFu;  // 0..15
inline constexpr uint32_t MirUnarySet = (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19) | (1u << 20) |
                                        (1u << 21) | (1u << 22) | (1u << 24) | (1u << 25);
inline constexpr uint32_t MirComparisonSet = 0x7E0u;  // 5..10
inline constexpr uint32_t MirCommutativeSet = (1u << 0) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 13) |
                                              (1u << 14) | (1u << 15);

inline bool InMirSet(uint32_t set, int op) { return op >= 0 && op < 32 && ((set >> op) & 1u) != 0; }
inline bool IsBinaryOperator(int op) { return InMirSet(MirBinarySet, op); }
inline bool IsUnaryOperator(int op) { return InMirSet(MirUnarySet, op); }
inline bool IsComparisonOperator(int op) { return InMirSet(MirComparisonSet, op); }
inline bool IsCommutativeOperator(int op) { return InMirSet(MirCommutativeSet, op); }

// The value an arithmetic, bitwise or shift operator Op (opAdd .. opMod,
// opShr .. opXor) gives for the constants A and B as the generated code computes
// it in the width and signedness of OperationType (idtByte .. idtLongint;
// any other code: 64 bits). nullopt for another operator and for a division
// or modulo by zero. The optimiser folds with it, and the front end folds
// constants that compute as values of their declared type.
std::optional<int64_t> FoldIntegerOperation(int Op, int64_t A, int64_t B, int32_t OperationType);

class TinstMIR {
public:
  int32_t FileIndex = 0;
  int32_t Line = 0;
  // Data-type index of the operation (0 byte .. 7 real, 13 array, 16
  // record); for kind 11 the assembly line's flag.
  int32_t OperationType = 0;
  uint8_t OptimizedToDest = 1;
  uint8_t Kind = mirNop;
  uint8_t Operator = opNone;
  std::string Target;
  TIntermObj *Dest = nullptr;
  TIntermObj *Source1 = nullptr;
  TIntermObj *Source2 = nullptr;
  TIntermObj *IndirectTarget = nullptr;
  TIntermObj *TypeOverride1 = nullptr;
  TIntermObj *TypeOverride2 = nullptr;

  // The front end and the optimiser make instructions by the ten thousand.
  KOLVA_POOLED_CLASS(TinstMIR)
};

std::string MirOperandText(const TIntermObj *operand);
std::string MirInstructionText(const TinstMIR &instruction);

// Owning list of instructions: deleting an instruction frees it.
class TMirList : public TObject {
public:
  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TinstMIR *operator[](int index) const { return FItems[size_t(index)].get(); }
  TinstMIR *Items(int index) const { return FItems[size_t(index)].get(); }
  // Null when index is outside the list.
  TinstMIR *At(int index) const {
    return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr;
  }
  TinstMIR *Add(std::unique_ptr<TinstMIR> instruction);
  TinstMIR *Insert(int index, std::unique_ptr<TinstMIR> instruction);
  void Delete(int index);
  // Deletes every listed index once, whatever the order and repetitions.
  void DeleteIndexes(const std::vector<int> &indexes);
  void Clear() { FItems.clear(); }
  std::unique_ptr<TinstMIR> Extract(int index);
  std::vector<std::unique_ptr<TinstMIR>> &Raw() { return FItems; }
  // Text form of every instruction, one per line ending in LF.
  std::string Text() const;

private:
  std::vector<std::unique_ptr<TinstMIR>> FItems;
};
