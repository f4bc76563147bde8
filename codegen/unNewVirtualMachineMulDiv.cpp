// Multiplication, division, modulo and the conversions between integers and
// real, for both families.
//
// Library contract (unRuntimeRoutines.h): first operand in STACK_0.., second
// in STACK_4.., product or quotient returned in STACK_0.., remainder in
// STACK_8... The library forms leave their result in STACK_0 and do not
// write the destination: the optimiser makes the destination of such an
// operation a library result, which it places at STACK_0 (and copies out
// right after the operation when it must survive a later call). The forms
// that write the destination themselves are the PIC18 byte multiplication
// (hardware multiplier, which the optimiser does not count as a library
// operation) and the shifts that replace a multiplication or unsigned
// division by a power of two (which drop the copy-out that follows them).
//
// Trivial operands (0, 1, equal operands) become one load of STACK_0 and no
// call. A modulo whose division would be trivial leaves 0 in STACK_0: no
// routine ran, so STACK_8 holds no remainder to copy.
#include <algorithm>
#include <string_view>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "unNewVirtualMachine.h"
#include "unRuntimeRoutines.h"

namespace {

using G = TNewVirtualMachine;

// The library arithmetic by OperationType (0 byte .. 5 longint, 6 real).
// Columns: operand size in bytes, multiplication routine, division routine
// (keys of RuntimeRoutines), unsigned (division by 2^n may be a shift).
struct TMulDivRow {
  int32_t Size;
  std::string_view Multiply;
  std::string_view Divide;
  bool Unsigned;
};
constexpr TMulDivRow MulDivRows[] = {
    {1, "mul8u", "div8u", true},    {2, "mul16u", "div16u", true},  {4, "mul32u", "div32u", true},
    {1, "mul8s", "div8s", false},   {2, "mul16s", "div16s", false}, {4, "mul32s", "div32s", false},
    {4, "mulfp", "divfp", false},
};
constexpr int RealRow = 6;

// The conversions between integers and real, by the integer's data type
// (0 byte .. 5 longint). Columns: bytes loaded into STACK_0, routine key.
// A short is loaded as 2 bytes (sign-extended) and converted to real as an
// integer; a real converts to a short saturating at its own range.
struct TConversionRow {
  int32_t LoadSize;
  std::string_view Routine;
};
constexpr TConversionRow ToRealRows[] = {{1, "byte2fp"}, {2, "word2fp"}, {4, "dword2fp"},
                                         {2, "int2fp"},  {2, "int2fp"},  {4, "longint2fp"}};
constexpr TConversionRow FromRealRows[] = {{4, "fp2byte"}, {4, "fp2word"}, {4, "fp2dword"},
                                           {4, "fp2short"}, {4, "fp2int"}, {4, "fp2longint"}};
constexpr TConversionRow WholeRealRow = {4, "fpwhole"};

TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "a multiplication, division or conversion", what); }

// Operands are the same operand when their link names are equal.

// CALL of the run-time routine Key with the family's spelling. The library
// call primitive writes names in lower case; the PIC18 conversions keep
// their capitals, so a name with capitals is emitted as it stands.
void CallRoutine(G &g, std::string_view Key) {
  const std::string name(RuntimeRoutineName(Key, g.Ops.Pic18));
  if (name.empty()) throw ECodeGenError("no run-time routine '" + std::string(Key) + "' on this family");
  if (name == LowerCase(name))
    g.EmitLibraryCall(name);
  else
    g.EmitInstruction1(g.Ops.CALL, name);
}

// True when the variable operand x occupies the pseudo-register byte
// STACK_4, which the shift forms overwrite with the shift count before they
// read the value.
bool OccupiesStack4(const TIntermObj *x) {
  if (!x || IsConstantOperand(x) || x->Index) return false;
  std::string base;
  int32_t offset;
  SplitOffsetName(x->LinkName, base, offset);
  if (base.size() < 7 || base.size() > 8 || base.compare(0, 6, "STACK_") != 0) return false;
  int32_t cell = 0;
  for (size_t i = 6; i < base.size(); ++i) {
    if (base[i] < '0' || base[i] > '9') return false;
    cell = cell * 10 + (base[i] - '0');
  }
  const int32_t first = cell + offset;
  return first <= 4 && 4 < first + std::max(x->Size, 1);
}

// Loads Value into STACK_0 with Size bytes through the shared constant
// operand, made a literal of LiteralSize bytes.
void LoadLiteral(G &g, uint32_t Value, int32_t LiteralSize, int32_t Size) {
  g.SetLiteralValue(&g.ConstantScratch, Value, LiteralSize);
  g.LoadStack0(&g.ConstantScratch, Size);
}

// The four bytes of the real 1.0 as a 32-bit value (byte 0 lowest).
uint32_t RealOneImage() {
  const MicrochipFloat b = RealToMicrochip(1.0L).Bytes;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void MultiplyHandler(G &g, TinstMIR &I, int Row) {
  const TMulDivRow &row = MulDivRows[Row];
  Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (g.IsConstantOne(s1) || g.IsConstantZero(s2)) return g.LoadStack0(s2, row.Size);
  if (g.IsConstantOne(s2) || g.IsConstantZero(s1)) return g.LoadStack0(s1, row.Size);
  // A real is never shifted; a value in STACK_4 would be overwritten by the
  // shift count before the shift reads it.
  const TIntermObj *value = IsConstantOperand(s1) ? s2 : s1;
  if (Row != RealRow && !OccupiesStack4(value) && g.ShiftForPowerOfTwoMultiply(I)) return;
  g.LoadOperandPairSwapping(row.Size, I);
  CallRoutine(g, row.Multiply);
}

// PIC18 8 x 8 multiplier: PRODH:PRODL := W * f (datasheet, 8 x 8 hardware
// multiplier); no status bit changes.
void HardwareMultiplyByte(G &g, TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  const int32_t mulwf = g.OpcodeNumber("MULWF");
  if (IsConstantOperand(s1) && IsConstantOperand(s2)) {
    // MULWF takes a register: two constants give the product as literals.
    const uint32_t product = uint32_t(s1->Image[0]) * uint32_t(s2->Image[0]);
    g.EmitInstruction1(g.Ops.MOVLW, IntToText(product & 255));
    g.EmitInstruction1(g.Ops.MOVWF, g.ByteText(d, 0));
    if (d->Size > 1) {
      g.EmitInstruction1(g.Ops.MOVLW, IntToText(product >> 8));
      g.EmitInstruction1(g.Ops.MOVWF, g.ByteText(d, 1));
    }
    return;
  }
  // W takes s1 unless s1 is the only variable: MULWF needs a register.
  const bool constantSecond = IsConstantOperand(s2);
  g.LoadW(constantSecond ? s2 : s1, 0);
  g.EmitInstruction1(mulwf, g.ByteText(constantSecond ? s1 : s2, 0));
  g.EmitInstruction2(g.Ops.MOVF, "PRODL", "0");
  g.EmitInstruction1(g.Ops.MOVWF, g.ByteText(d, 0));
  if (d->Size > 1) {
    g.EmitInstruction2(g.Ops.MOVF, "PRODH", "0");
    g.EmitInstruction1(g.Ops.MOVWF, g.ByteText(d, 1));
  }
}

// True when a division of the operands needs no routine: divisor 1,
// dividend 0, or the same operand on both sides.
bool TrivialDivision(const G &g, const TIntermObj *s1, const TIntermObj *s2) {
  return g.IsConstantOne(s2) || g.IsConstantZero(s1) || SameValue(s1, s2);
}

// The routine of a division: a longint one with a dword operand (the one
// type of the dialect that the signed type of its width cannot hold) takes
// that operand as its own magnitude.
std::string_view MixedDivision(int Row, const TIntermObj &Dividend, const TIntermObj &Divisor) {
  if (Row == 5 && Dividend.DataType == idtDword && Divisor.DataType != idtDword) return "div32us";
  if (Row == 5 && Divisor.DataType == idtDword && Dividend.DataType != idtDword) return "div32su";
  return MulDivRows[Row].Divide;
}

// Returns true when the division routine was called (its remainder is in
// STACK_8..).
bool DivideHandler(G &g, TinstMIR &I, int Row) {
  const TMulDivRow &row = MulDivRows[Row];
  Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  // An integer quotient of 0, or of x by itself, is left to the routine: a
  // divisor that holds 0 gives all ones.
  if (g.IsConstantOne(s2) || (Row == RealRow && g.IsConstantZero(s1))) {
    g.LoadStack0(s1, row.Size);
    return false;
  }
  if (Row == RealRow && SameValue(s1, s2)) {
    // x / x of reals is 1.0 without a look at x.
    LoadLiteral(g, RealOneImage(), 4, row.Size);
    return false;
  }
  if (row.Unsigned && !OccupiesStack4(s1) && g.ShiftForPowerOfTwoDivide(I)) return false;
  g.LoadOperandPair(row.Size, I);
  CallRoutine(g, MixedDivision(Row, *s1, *s2));
  return true;
}

// The remainder of the division routine replaces the quotient in STACK_0;
// x mod 1, 0 mod y and x mod x are 0.
void ModuloHandler(G &g, TinstMIR &I, int Row) {
  const int32_t size = MulDivRows[Row].Size;
  Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (TrivialDivision(g, s1, s2)) return LoadLiteral(g, 0, size, size);
  if (!DivideHandler(g, I, Row)) throw ECodeGenError("a modulo was not generated as a library division");
  for (int k = 0; k < size; ++k) {
    g.EmitInstruction2(g.Ops.MOVF, "STACK_" + IntToText(8 + k), "0");
    g.EmitInstruction1(g.Ops.MOVWF, "STACK_" + IntToText(k));
  }
}

void ConversionHandler(G &g, TinstMIR &I, const TConversionRow &Row) {
  Need(I.Dest, "destination");
  g.LoadStack0(&Need(I.Source1, "source"), Row.LoadSize);
  CallRoutine(g, Row.Routine);
}

}  // namespace

// ---------------------------------------------------------------- multiplication

void TNewVirtualMachine::MultiplyByte(TinstMIR &I) {
  if (Ops.Pic18)
    HardwareMultiplyByte(*this, I);
  else
    MultiplyHandler(*this, I, 0);
}
void TNewVirtualMachine::MultiplyWord(TinstMIR &I) { MultiplyHandler(*this, I, 1); }
void TNewVirtualMachine::MultiplyDword(TinstMIR &I) { MultiplyHandler(*this, I, 2); }
void TNewVirtualMachine::MultiplyShort(TinstMIR &I) { MultiplyHandler(*this, I, 3); }
void TNewVirtualMachine::MultiplyInteger(TinstMIR &I) { MultiplyHandler(*this, I, 4); }
void TNewVirtualMachine::MultiplyLongint(TinstMIR &I) { MultiplyHandler(*this, I, 5); }
void TNewVirtualMachine::MultiplyReal(TinstMIR &I) { MultiplyHandler(*this, I, RealRow); }

// ---------------------------------------------------------------- division and modulo

void TNewVirtualMachine::DivideByte(TinstMIR &I) { DivideHandler(*this, I, 0); }
void TNewVirtualMachine::DivideWord(TinstMIR &I) { DivideHandler(*this, I, 1); }
void TNewVirtualMachine::DivideDword(TinstMIR &I) { DivideHandler(*this, I, 2); }
void TNewVirtualMachine::DivideShort(TinstMIR &I) { DivideHandler(*this, I, 3); }
void TNewVirtualMachine::DivideInteger(TinstMIR &I) { DivideHandler(*this, I, 4); }
void TNewVirtualMachine::DivideLongint(TinstMIR &I) { DivideHandler(*this, I, 5); }
void TNewVirtualMachine::DivideReal(TinstMIR &I) { DivideHandler(*this, I, RealRow); }

void TNewVirtualMachine::ModuloByte(TinstMIR &I) { ModuloHandler(*this, I, 0); }
void TNewVirtualMachine::ModuloWord(TinstMIR &I) { ModuloHandler(*this, I, 1); }
void TNewVirtualMachine::ModuloDword(TinstMIR &I) { ModuloHandler(*this, I, 2); }
void TNewVirtualMachine::ModuloShort(TinstMIR &I) { ModuloHandler(*this, I, 3); }
void TNewVirtualMachine::ModuloInteger(TinstMIR &I) { ModuloHandler(*this, I, 4); }
void TNewVirtualMachine::ModuloLongint(TinstMIR &I) { ModuloHandler(*this, I, 5); }

// ---------------------------------------------------------------- conversions

// To real, by the source's data type (short and integer share one entry).
void TNewVirtualMachine::CastByteToReal(TinstMIR &I) { ConversionHandler(*this, I, ToRealRows[0]); }
void TNewVirtualMachine::CastWordToReal(TinstMIR &I) { ConversionHandler(*this, I, ToRealRows[1]); }
void TNewVirtualMachine::CastDwordToReal(TinstMIR &I) { ConversionHandler(*this, I, ToRealRows[2]); }
void TNewVirtualMachine::CastShortToReal(TinstMIR &I) { ConversionHandler(*this, I, ToRealRows[3]); }
void TNewVirtualMachine::CastLongintToReal(TinstMIR &I) { ConversionHandler(*this, I, ToRealRows[5]); }

// From real, by the destination's data type (short and integer share one).
void TNewVirtualMachine::CastToByte(TinstMIR &I) { ConversionHandler(*this, I, FromRealRows[0]); }
void TNewVirtualMachine::CastToWord(TinstMIR &I) { ConversionHandler(*this, I, FromRealRows[1]); }
void TNewVirtualMachine::CastToDword(TinstMIR &I) { ConversionHandler(*this, I, FromRealRows[2]); }
void TNewVirtualMachine::CastToShort(TinstMIR &I) { ConversionHandler(*this, I, FromRealRows[3]); }
void TNewVirtualMachine::CastToInteger(TinstMIR &I) { ConversionHandler(*this, I, FromRealRows[4]); }
void TNewVirtualMachine::CastToWholeReal(TinstMIR &I) { ConversionHandler(*this, I, WholeRealRow); }
void TNewVirtualMachine::CastToLongint(TinstMIR &I) { ConversionHandler(*this, I, FromRealRows[5]); }
