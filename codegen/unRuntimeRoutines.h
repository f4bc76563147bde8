// The run-time library routines that generated code calls by name, with the
// register contract each one keeps. The code generators take the names from
// here; the library units in Uses/p16/ and Uses/p18/ declare a routine for
// every row (a Pascal routine named N has the link name "_" + lower-case N,
// so the routine "Mul_16X16_U" answers to "_mul_16x16_u"), and the tests
// check that every row links on both families.
//
// Pseudo-registers: first operand and result in STACK_0..STACK_3, second
// operand in STACK_4..STACK_7, remainder of a division in STACK_8..STACK_11.
// A routine may use STACK_0..STACK_13 as it likes (the optimiser keeps no
// temporary there across a library call) and must name every STACK_ cell
// it touches as the first operand of one of its instructions, so that the
// interrupt's context saving sees it. Math routines start and end in bank 0.
//
// Spelling: the names are emitted in lower case and matched without regard
// to case. Where generated code and the linker spelled a helper differently,
// the linker's spelling won, because its bank tracking keys on it: the
// indirect call is "DoICF" on both families (PIC16 link name "_____doicf",
// PIC18 "______doicf"), and the code-memory read is "_____doicp" (PIC16).
#pragma once
#include <string_view>

enum class TRuntimeUnit : unsigned char { Math, MathDouble, Runtime };

struct TRuntimeRoutine {
  std::string_view Key;       // what the code generator asks for
  std::string_view Pic16;     // link name on PIC16 ("" when not used there)
  std::string_view Pic18;     // link name on PIC18 ("" when not used there)
  TRuntimeUnit Unit;
  std::string_view Contract;  // operands, results, flags
};

inline constexpr TRuntimeRoutine RuntimeRoutines[] = {
    // Integer multiplication: STACK_0 := STACK_0 * STACK_4 (low bytes of the product).
    {"mul8u", "_mul_8x8_u", "_mul_8x8_u", TRuntimeUnit::Math, "STACK_0 := STACK_0 * STACK_4 (1 byte)"},
    {"mul8s", "_mul_8x8_s", "_mul_8x8_s", TRuntimeUnit::Math, "STACK_0 := STACK_0 * STACK_4 (1 byte, signed)"},
    {"mul16u", "_mul_16x16_u", "_mul_16x16_u", TRuntimeUnit::Math, "STACK_0..1 := STACK_0..1 * STACK_4..5"},
    {"mul16s", "_mul_16x16_s", "_mul_16x16_s", TRuntimeUnit::Math, "STACK_0..1 := STACK_0..1 * STACK_4..5 (signed)"},
    {"mul32u", "_mul_32x32_u", "_mul_32x32_u", TRuntimeUnit::Math, "STACK_0..3 := STACK_0..3 * STACK_4..7"},
    {"mul32s", "_mul_32x32_s", "_mul_32x32_s", TRuntimeUnit::Math, "STACK_0..3 := STACK_0..3 * STACK_4..7 (signed)"},
    // Integer division: quotient in STACK_0.., remainder in STACK_8... Signed
    // division truncates towards zero; the remainder has the dividend's sign.
    // Division by zero gives the quotient all ones and the dividend as remainder.
    {"div8u", "_div_8x8_u", "_div_8x8_u", TRuntimeUnit::Math, "STACK_0 := STACK_0 div STACK_4, STACK_8 := remainder"},
    {"div8s", "_div_8x8_s", "_div_8x8_s", TRuntimeUnit::Math, "signed; STACK_0 quotient, STACK_8 remainder"},
    {"div16u", "_div_16x16_u", "_div_16x16_u", TRuntimeUnit::Math, "STACK_0..1 quotient, STACK_8..9 remainder"},
    {"div16s", "_div_16x16_s", "_div_16x16_s", TRuntimeUnit::Math, "signed; STACK_0..1 quotient, STACK_8..9 remainder"},
    {"div32u", "_div_32x32_u", "_div_32x32_u", TRuntimeUnit::Math, "STACK_0..3 quotient, STACK_8..11 remainder"},
    {"div32s", "_div_32x32_s", "_div_32x32_s", TRuntimeUnit::Math, "signed; STACK_0..3 quotient, STACK_8..11 remainder"},
    // A dword and a longint (which no type of the dialect holds both of):
    // the unsigned operand is its own magnitude.
    {"div32us", "_div_32x32_us", "_div_32x32_us", TRuntimeUnit::Math,
     "dword div longint; STACK_0..3 quotient, STACK_8..11 remainder"},
    {"div32su", "_div_32x32_su", "_div_32x32_su", TRuntimeUnit::Math,
     "longint div dword; STACK_0..3 quotient, STACK_8..11 remainder"},
    // Reals (Microchip 32-bit float: exponent byte, sign bit, 23-bit mantissa).
    {"addfp", "_add_32x32_fp", "_add_32x32_fp", TRuntimeUnit::MathDouble, "STACK_0..3 := STACK_0..3 + STACK_4..7"},
    {"subfp", "_sub_32x32_fp", "_sub_32x32_fp", TRuntimeUnit::MathDouble, "STACK_0..3 := STACK_0..3 - STACK_4..7"},
    {"mulfp", "_mul_32x32_fp", "_mul_32x32_fp", TRuntimeUnit::MathDouble, "STACK_0..3 := STACK_0..3 * STACK_4..7"},
    {"divfp", "_div_32x32_fp", "_div_32x32_fp", TRuntimeUnit::MathDouble, "STACK_0..3 := STACK_0..3 / STACK_4..7"},
    {"comparefp", "_compare_double", "_compare_double", TRuntimeUnit::MathDouble,
     "STATUS C set when STACK_0..3 >= STACK_4..7"},
    {"equalsfp", "_equals_double", "_equals_double", TRuntimeUnit::MathDouble,
     "STATUS Z set when STACK_0..3 = STACK_4..7"},
    // Conversions: the source in STACK_0.. (1, 2 or 4 bytes), the result in STACK_0...
    // PIC18 code spells them with capitals.
    {"byte2fp", "_byte2double", "_Byte2Double", TRuntimeUnit::MathDouble, "STACK_0 (byte) -> real"},
    {"word2fp", "_word2double", "_Word2Double", TRuntimeUnit::MathDouble, "STACK_0..1 (word) -> real"},
    {"dword2fp", "_longword2double", "_Longword2Double", TRuntimeUnit::MathDouble, "STACK_0..3 (dword) -> real"},
    {"int2fp", "_int2double", "_Int2Double", TRuntimeUnit::MathDouble, "STACK_0..1 (integer) -> real"},
    {"longint2fp", "_longint2double", "_Longint2Double", TRuntimeUnit::MathDouble, "STACK_0..3 (longint) -> real"},
    {"fp2byte", "_double2byte", "_Double2Byte", TRuntimeUnit::MathDouble, "real -> STACK_0 (truncated)"},
    {"fp2word", "_double2word", "_Double2Word", TRuntimeUnit::MathDouble, "real -> STACK_0..1 (truncated)"},
    {"fp2dword", "_double2longword", "_Double2Longword", TRuntimeUnit::MathDouble, "real -> STACK_0..3 (truncated)"},
    {"fp2short", "_double2short", "_Double2Short", TRuntimeUnit::MathDouble, "real -> STACK_0 (truncated)"},
    {"fp2int", "_double2int", "_Double2Int", TRuntimeUnit::MathDouble, "real -> STACK_0..1 (truncated)"},
    {"fp2longint", "_double2longint", "_Double2Longint", TRuntimeUnit::MathDouble, "real -> STACK_0..3 (truncated)"},
    {"fpwhole", "_double2whole", "_Double2Whole", TRuntimeUnit::MathDouble,
     "STACK_0..3 := the whole part of the real STACK_0..3 (truncated)"},
    // Code memory and indirect calls.
    {"readcode", "_____doicp", "", TRuntimeUnit::Runtime,
     "W := code byte at ___DoICPHiAddr:___DoICPLoAddr; may change PCLATH"},
    {"indirectcall", "_____doicf", "______doicf", TRuntimeUnit::Runtime,
     "PIC16: calls the routine at ___DoICPHiAddr:___DoICPLoAddr; PIC18: at STACK_2:STACK_1:STACK_0"},
};

// The link name of the routine Key on the family; "" when there is none.
constexpr std::string_view RuntimeRoutineName(std::string_view Key, bool Pic18) {
  for (const TRuntimeRoutine &r : RuntimeRoutines)
    if (r.Key == Key) return Pic18 ? r.Pic18 : r.Pic16;
  return {};
}
