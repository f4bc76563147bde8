// Operands of MIR instructions (variables, parameters, constants, temporaries,
// routines) and the 32-bit real layout in which real constants are stored.
//
// Operands are owned by the compiler's operand list (or the linker's object
// list); every TIntermObj pointer held here (Index, Target, PartOf,
// ResultOperand, Params, Locals, Members) is a non-owning reference.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FixedPool.h"
#include "platform/SparseMembers.h"
#include "platform/TObject.h"
#include "platform/TStringList.h"

// Values of TIntermObj::DataType.
enum IntermDataType : int32_t {
  idtByte = 0,  // also char
  idtWord = 1,
  idtDword = 2,
  idtShort = 3,
  idtInteger = 4,
  idtLongint = 5,
  idtReal = 7,
  idtArray = 13,
  idtRoutine = 14,
  idtPointer = 15,
  idtRecord = 16,
  idtBitField = 17,
  idtNone = 30,
  idtUnitObjectType50 = 100,  // the unit-object type code 50
  idtNotSet = -1000,
};

// Values of TIntermObj::OperandClass.
enum : uint8_t { ocLiteral = 1, ocCodeConstant = 2, ocVariable = 3 };

// Values of TIntermObj::StorageClass. The optimiser reuses some of them for
// temporaries: scGlobal for one held in a file-select register, scCallResult
// for the destination of a library-call operation, scLocal for one kept in the
// routine's frame across a call, scAbsolute for one that gets no scratch slot.
enum : uint8_t {
  scNone = 0,
  scGlobal = 1,
  scLocal = 2,
  scParameter = 3,
  scTemporary = 4,
  scCallResult = 5,
  scAbsolute = 6,
};

// TypeAttr layout: [0] type class, [1] signedness, [2] memory qualifier,
// [3] [4] always 0, [5] link-name marker.
using TTypeAttr = std::array<uint8_t, 6>;
enum : uint8_t {
  // [0] type class
  tcNone = 1, tcByte = 2, tcShort = 3, tcWord = 4, tcLong = 5, tcReal = 7, tcRecord = 8,
  tcBitField = 9, tcNotRoutine = 12,
  // [1] signedness
  sgReal = 0, sgUnsigned = 1, sgSigned = 2,
  // [2] memory qualifier
  mqPlain = 0, mqConstant = 1, mqVolatile = 2, mqConstantToo = 3,
  // [5] the record's storage class carried the qualified-global offset of 10
  lnQualifiedGlobal = 3,
};

// Type class and signedness copied into an operand by data type.
// Columns: DataType, TypeAttr[0], TypeAttr[1].
struct TDataTypeAttrRow {
  int32_t DataType;
  uint8_t TypeClass;
  uint8_t Signedness;
};
inline constexpr TDataTypeAttrRow DataTypeAttrs[] = {
    {idtByte, tcByte, sgUnsigned},     {idtShort, tcShort, sgSigned}, {idtInteger, tcWord, sgSigned},
    {idtWord, tcWord, sgUnsigned},     {idtLongint, tcLong, sgSigned}, {idtDword, tcLong, sgUnsigned},
    {idtReal, tcReal, sgReal},
};
// The TypeAttr set of a data type (all zero for a type not in the table).
TTypeAttr DataTypeAttrsOf(int32_t dataType);

// Four bytes B0 (lowest) .. B3 of a MicrochipFloat: B3 the exponent with bias
// 127, bit 7 of B2 the sign, B2 bits 6..0, B1, B0 the mantissa below an
// implied 1. An IEEE single with the sign moved below the exponent; exponent
// 255 is ordinary, so the range reaches about 6.8e38.
using MicrochipFloat = std::array<uint8_t, 4>;

class TIntermObj : public TObject {
public:
  TIntermObj() = default;
  ~TIntermObj() override = default;

  // Fields in an order that packs them (an operand is made per variable use).
  int64_t Value = 0;
  std::string LinkName;
  std::string SourceName;
  std::string FileName;
  TIntermObj *Index = nullptr;
  TIntermObj *ResultOperand = nullptr;
  TIntermObj *PartOf = nullptr;
  TIntermObj *Target = nullptr;
  // Of a routine object in the linker: the routines it calls.
  TSparseStringList Callees;
  // Of the main routine object: context-save cells, each with its operand.
  TSparseStringList SavedContext;
  TSparseVector<TIntermObj *> Params;
  TSparseVector<TIntermObj *> Locals;
  TSparseVector<TIntermObj *> Members;
  TSparseVector<int32_t> ArrayDims;
  int32_t DataType = idtNotSet;
  // 2 for parameters; read back from a unit object: 1 data, 0 address,
  // 2 no entry; on temporaries and routines a placement hint of the optimiser.
  int32_t PassMode = 1;
  int32_t DeclPosition = -1;
  int32_t FixedAddress = -1;
  int32_t Size = 0;
  // Owning routine's id; on a routine object the optimiser keeps its
  // scratch-area usage mask (StackUsage) here.
  int32_t RoutineId = 1000000;
  MicrochipFloat Image{};
  TTypeAttr TypeAttr{};
  uint8_t IsPointer = 0;
  uint8_t OperandClass = ocVariable;
  uint8_t IsArray = 0;
  uint8_t IsRoutine = 0;
  uint8_t StorageClass = scNone;
  // Made by the front end for a temporary or a literal (or to describe what
  // such an operand points to): nothing but the MIR of the routine being
  // parsed refers to it.
  uint8_t Transient = 0;

  // Copies type and constant fields; names, positions, addresses, Index and
  // StorageClass stay.
  void AssignFrom(const TIntermObj &other);
  // Value = High:Low; Image = Low's bytes, least significant first.
  void SetValue(int32_t low, int32_t high);
  void SetLinkName(std::string_view s) { LinkName = s; }
  void SetSourceName(std::string_view s) { SourceName = s; }
  void SetIsPointer(uint8_t b) { IsPointer = b; }
  void SetDataType(int32_t t) { DataType = t; }
  // A non-nil index turns the operand into an indexed access (StorageClass 0).
  TIntermObj *SetIndex(TIntermObj *i);

  // The front end makes an operand per use of a variable, temporary and
  // literal.
  KOLVA_POOLED_CLASS(TIntermObj)
};

// An object rebuilt by the linker from a unit-object record.
class TLinkerIntermediateObj : public TIntermObj {
public:
  std::string AttrText;  // "org", "VLTL" or empty
  int32_t StartAddress = -1;
  int32_t EndAddress = -1;
  uint8_t HasFixedAddress = 0;
  uint8_t ByReference = 0;
};

bool IsConstantOperand(const TIntermObj *obj);
bool UsesLinkName(const TIntermObj *obj);
bool RefersToRoutine(const TIntermObj *obj);
bool IsRomPointer(const TIntermObj *obj);
// 0 code address, 1 data memory, 3 constant memory.
int PointerTargetSpace(const TIntermObj *obj);
// n (0..31) when High:Low is 2^n, else -1.
int PowerOfTwoExponent(int32_t low, int32_t high);

std::unique_ptr<TIntermObj> NewRealConstant(long double x);
// Value of a constant operand's Image: a MicrochipFloat for DataType 7,
// otherwise a 24-bit float in the first three bytes.
long double ConstantRealValue(const TIntermObj *obj);

struct TMicrochipReal {
  MicrochipFloat Bytes{};
  bool OutOfRange = false;
};
TMicrochipReal RealToMicrochip(long double x);
// x as a real of the device holds it: what RealToMicrochip encodes, read
// back (rounded to 24 significant bits, zero below 2^-126, the largest
// magnitude from 2^129 on). The value the run-time arithmetic gives for an
// exact result x.
long double DeviceRealValue(long double x);

// A real constant's Value text that is not a number.
class ERealTextError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// Encodes a constant's Value text ("." separator, exponents; "NAN", "+NAN"
// and "-NAN" stand for the largest magnitude). Raises ERealTextError.
TMicrochipReal RealTextToMicrochip(std::string_view valueText);
