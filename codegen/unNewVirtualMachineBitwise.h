// Bitwise and, or, xor and complement, bit variables and single-bit tests,
// shared by the two back ends (the instruction numbers come from the
// generator's opcode row; what differs between the families is data: BTG
// exists on PIC18 only, and the indirect registers of an indexed bit
// variable).
//
// Workers d := a op b for the widths 1, 2 and 4 bytes, op the instruction
// number of the file-register form (ANDWF, IORWF or XORWF). They may
// exchange the instruction's two sources (the instruction keeps them
// exchanged), so that a source equal to the destination stands in source 1;
// an in-place operation with a single-bit constant becomes one BSF, BCF or
// (PIC18) BTG, which leaves STATUS Z alone. Every other form ends with the
// op of byte 0 (1-byte worker) or of the top byte, which sets Z.
//
// Bytes of d above the operation's width hold the bytes that widen the
// result: the sources' extension bytes combined by op for the byte above a
// 1-byte operation, then 0 or 255 by the sign of that byte for a signed d
// (0 for an unsigned d).
#pragma once
#include <cstdint>

#include "codegen/unNewVirtualMachine.h"

void BitwiseWorker(TNewVirtualMachine &G, TinstMIR &I, int Width, int32_t Op);
// d := not s over Width bytes (1, 2 or 4).
void ComplementWorker(TNewVirtualMachine &G, TinstMIR &I, int Width);

// A bit variable (type class 14): bit number Value div 100, reduced by 8
// when it is 8 or more; bits 0-7 lie in byte 0, 8-15 in byte 1.
struct TBitPosition {
  int Byte;
  int Bit;
};
TBitPosition BitVariablePosition(const TIntermObj &v);

// Destination bit variable := bit 0 of source 1, other bits unchanged.
void SetBitHandler(TNewVirtualMachine &G, TinstMIR &I);
// Conditional jump on a bit variable: operator 16 jumps when the bit is 0,
// otherwise when it is 1.
void JumpOnBitVariable(TNewVirtualMachine &G, TinstMIR &I);
// Conditional jump on a single-bit constant mask (source 2 when it is a
// constant, else source 1): operator 13 (&) jumps when the tested bit is 1,
// 15 (^) when it is 0. A bit above the tested operand is its sign bit when
// it is signed, else 0. A mask that is not a single bit is a counted error.
void JumpOnBitMask(TNewVirtualMachine &G, TinstMIR &I);
// t := x and 2^n; c := n (c volatile); t := t shr c, with I the "and" being
// generated: emitted as a test of bit n, the two following instructions
// dropped (kind 7). False, and nothing emitted, when the pattern does not
// hold.
bool ExtractBitPeephole(TNewVirtualMachine &G, TinstMIR &I);
