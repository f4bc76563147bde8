// Status-flag workers of the comparisons, zero tests and the logical not,
// shared by the two back ends (their instruction numbers come from the
// generator's opcode row), and the steps that turn a flag into the Boolean
// value 255/0 or into a conditional jump.
//
// Flags left by the workers: after an ordered compare C is set when source 1
// >= source 2 in the operation's type; after an equality or zero test Z is
// set when equal (zero).
//
// Some workers need a scratch byte. The destination's byte 0 serves, unless
// there is no destination (a conditional jump), it is one of the sources
// (writing it would destroy the value still to be read) or it is reached
// through a pointer; then the back end supplies a free scratch byte.
#pragma once
#include <functional>

#include "codegen/unNewVirtualMachine.h"

enum class TFlagResult : uint8_t { CarryClear, CarrySet, ZeroSet, ZeroClear };

// Ordered compare of source 1 with source 2, Width 1, 2 or 4 bytes.
void OrderedCompareWorker(TNewVirtualMachine &G, TinstMIR &I, int Width, bool Signed,
                          const TScratchProvider &Scratch);
// Real ordered compare through the library ("_compare_double").
void RealCompareWorker(TNewVirtualMachine &G, TinstMIR &I);
// Equality of source 1 and source 2 over Width bytes (1, 2, 3, 4 or 5).
void EqualityWorker(TNewVirtualMachine &G, TinstMIR &I, int Width, const TScratchProvider &Scratch);
// Z := source 1 is zero, over Width bytes (1, 2 or 4; 4 also serves 3- and,
// on PIC18, 5-byte sources).
void ZeroTestWorker(TNewVirtualMachine &G, TinstMIR &I, int Width);

// Kind 2: W := 255 when the condition holds, else 0 (flags unchanged).
// Kind 4: a skip on the flag and GOTO the instruction's target.
void FlagResultStep(TNewVirtualMachine &G, TinstMIR &I, TFlagResult Result);
// W (255 or 0) into byte 0 of the destination, its other bytes cleared: a
// wider destination holds the boolean widened, 255 or 0, on both families.
void StoreBoolean(TNewVirtualMachine &G, TIntermObj *d);

// The whole handlers (worker, result step, store for kind 2).
void OrderedCompareHandler(TNewVirtualMachine &G, TinstMIR &I, uint8_t Operator, int OperationType,
                           const TScratchProvider &Scratch);
void EqualityHandler(TNewVirtualMachine &G, TinstMIR &I, bool Equal, int Width, const TScratchProvider &Scratch);
// Real equality; LoadSwapping chooses LoadOperandPairSwapping.
void RealEqualityHandler(TNewVirtualMachine &G, TinstMIR &I, bool Equal, bool LoadSwapping);
void NotHandler(TNewVirtualMachine &G, TinstMIR &I, int Width);
