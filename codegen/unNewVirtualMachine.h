// Base object of the two back ends (PIC16 and PIC18 code generators). The
// compiler creates the back end of the device family, sets Device, IcdBuild,
// SourceFiles, ContextSavingDisabled, OnRoutineCall (and OnError), calls
// Generate on the optimised MIR list and saves Records as the unit object.
//
// Generation is table driven: an operation (MIR kind 2) runs the first-level
// entry of HandlerTable for its operator; most operator handlers choose a
// second-level entry by the instruction's OperationType or an operand's data
// type. Every entry is bound to a virtual operation, so a back end's override
// is what the table calls. Handlers write code only through the emission
// primitives, and name operand bytes only through the operand texts.
//
// Failures never vanish: an instruction that cannot be emitted, an operation
// without a handler and an operand that cannot be written are counted errors
// (ErrorCount, Errors, OnError) and never a missing instruction in a
// generation that reports success.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/unCodeRecords.h"
#include "codegen/unMirInstruction.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"
#include "platform/TObject.h"
#include "platform/TStringList.h"

// Caller link name, callee link name.
using TRoutineCallEvent = std::function<void(const std::string &, const std::string &)>;

// One counted error of generation, at the source position of the MIR
// instruction being generated.
struct TCodeGenError {
  std::string Text;
  int32_t FileIndex = 0;
  int32_t Line = 0;
};
using TCodeGenErrorEvent = std::function<void(const TCodeGenError &)>;

// Raised inside generation for an operand or instruction that cannot be
// written; the emitters and the walk turn it into a counted error.
class ECodeGenError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The label stack of the base object: created empty, never pushed or popped.
class TLabelStack : public TObject {
public:
  TStringList Labels;
};

// Scratch-register names of library-routine operands and results: first
// operand and result, second operand, division remainder, and two more.
inline constexpr std::array<std::string_view, 5> StackRegisterNames = {"STACK_0", "STACK_4", "STACK_8", "W0",
                                                                       "W2"};

// Name := Text and Offset := 0; with a "+", Name is cut before it and Offset
// is the decimal number in the (up to) 6 characters after it (0 when they do
// not form one).
void SplitOffsetName(const std::string &Text, std::string &Name, int32_t &Offset);
// Name := the link name of byte K of Operand: unchanged for K 0; "x+5" with
// K 1 gives "x+6"; "x" with K 2 gives "x+2". A suffix after "+" that is not a
// decimal number raises ECodeGenError.
void OperandByteName(const TIntermObj *Operand, int32_t K, std::string &Name);

// Instruction numbers of the mnemonics that the shared generation code
// emits, one row per family (the numbering of Pic16Opcodes/Pic18Opcodes).
// RLF and RRF are the rotates through carry (PIC18 RLCF, RRCF).
struct TFamilyOpcodes {
  bool Pic18;
  int32_t ADDLW, ADDWF, ANDLW, ANDWF, BCF, BSF, BTFSC, BTFSS, CALL, CLRF, DECF, GOTO, INCF, IORLW, IORWF,
      MOVF, MOVLW, MOVWF, RETFIE, RETURN, RLF, RRF, SUBLW, SUBWF, SWAPF, XORLW, XORWF;
};

namespace codegen_detail {
template <size_t N>
consteval int32_t OpcodeIn(const TOpcodeRow (&rows)[N], std::string_view mnemonic) {
  for (const TOpcodeRow &r : rows)
    if (r.Mnemonic == mnemonic) return r.Number;
  throw "unknown mnemonic";  // a compile-time error: the name is not in the table
}
}  // namespace codegen_detail

// Compile-time instruction numbers by mnemonic (upper case, as in the tables).
consteval int32_t P16(std::string_view mnemonic) { return codegen_detail::OpcodeIn(Pic16Opcodes, mnemonic); }
consteval int32_t P18(std::string_view mnemonic) { return codegen_detail::OpcodeIn(Pic18Opcodes, mnemonic); }

inline constexpr TFamilyOpcodes Pic16Family = {
    false,        P16("ADDLW"), P16("ADDWF"), P16("ANDLW"), P16("ANDWF"),  P16("BCF"),  P16("BSF"),
    P16("BTFSC"), P16("BTFSS"), P16("CALL"),  P16("CLRF"),  P16("DECF"),   P16("GOTO"), P16("INCF"),
    P16("IORLW"), P16("IORWF"), P16("MOVF"),  P16("MOVLW"), P16("MOVWF"),  P16("RETFIE"), P16("RETURN"),
    P16("RLF"),   P16("RRF"),   P16("SUBLW"), P16("SUBWF"), P16("SWAPF"),  P16("XORLW"), P16("XORWF")};
inline constexpr TFamilyOpcodes Pic18Family = {
    true,         P18("ADDLW"), P18("ADDWF"), P18("ANDLW"), P18("ANDWF"),  P18("BCF"),  P18("BSF"),
    P18("BTFSC"), P18("BTFSS"), P18("CALL"),  P18("CLRF"),  P18("DECF"),   P18("GOTO"), P18("INCF"),
    P18("IORLW"), P18("IORWF"), P18("MOVF"),  P18("MOVLW"), P18("MOVWF"),  P18("RETFIE"), P18("RETURN"),
    P18("RLCF"),  P18("RRCF"),  P18("SUBLW"), P18("SUBWF"), P18("SWAPF"),  P18("XORLW"), P18("XORWF")};

// The shift handlers, one per row of the shift table (see ConstantShiftPlan).
enum class TShiftKind : uint8_t {
  LeftByte, LeftWord, LeftDword,
  RightByte, RightWord, RightDword, RightShort, RightInteger, RightLongint,
};
// What a shift by a constant count expands to.
enum class TShiftPlan : uint8_t { Copy, Zero, SignFill, Bytes, Unrolled, Loop };

// One step of the one-bit body of a shift: a rotate through carry of byte
// Byte of the destination, or a bit operation on bit Bit of it. Optional
// steps are left out when the destination has no byte Byte.
struct TShiftStep {
  enum TStepOp : uint8_t { Rotate, ClearBit, SkipIfClear, SetBit } Op;
  int8_t Byte;
  int8_t Bit;
  bool Optional;
};
struct TShiftBody {
  const TShiftStep *Steps;
  int Count;
};

// The operand x of an instruction, which the handler cannot do without:
// throws ECodeGenError "<Operation> lacks its <What>" when it is missing.
inline TIntermObj &RequireOperand(TIntermObj *x, const char *Operation, const char *What) {
  if (!x) throw ECodeGenError(std::string(Operation) + " lacks its " + What);
  return *x;
}
// Two operands name the same storage (equal link names).
inline bool SameOperand(const TIntermObj *a, const TIntermObj *b) {
  return a && b && a->LinkName == b->LinkName;
}
// a and b are one operand that gives one value however often it is read,
// so that x - x is 0 and x / x is 1 without a read: not a volatile one (a
// device register may change between two reads).
inline bool SameValue(const TIntermObj *a, const TIntermObj *b) {
  return SameOperand(a, b) && a->TypeAttr[2] != mqVolatile;
}

// Gives a scratch byte to a comparison that cannot use its destination.
using TScratchProvider = std::function<TIntermObj *()>;

class TNewVirtualMachine : public TObject {
public:
  using THandler = void (TNewVirtualMachine::*)(TinstMIR &);
  using TTextHandler = std::string (TNewVirtualMachine::*)(TIntermObj *);
  // One entry of the handler table: an operation on an instruction, or (the
  // operand-text entries 26-29) an operation returning the text of a byte.
  struct THandlerEntry {
    THandler Handler = nullptr;
    TTextHandler Text = nullptr;
    const char *Name = nullptr;
  };
  static constexpr int HandlerCount = 205;
  // Entries that the primitives select directly.
  enum : int {
    heAssign = 23, heOperandText0 = 26, heAssignByte = 161, heAssignWord = 162, heAssignDword = 163,
    heArrayCopy = 166, heShiftLeftByte = 168, heShiftRightByte = 171, heWholeReal = 204,
  };

  explicit TNewVirtualMachine(const TFamilyOpcodes &Family);
  ~TNewVirtualMachine() override;
  TNewVirtualMachine(const TNewVirtualMachine &) = delete;
  TNewVirtualMachine &operator=(const TNewVirtualMachine &) = delete;

  // ---- State (in the order of the base object) ----
  TRoutineCallEvent OnRoutineCall;
  // Called once a routine's records are complete (after its end record),
  // with the index of its start record in Records; the handler may pack
  // them (TQOBFile::Pack): generation never looks back past a routine's end.
  std::function<void(int32_t FirstRecord)> OnRoutineDone;
  std::vector<std::unique_ptr<TIntermObj>> OwnedObjects;  // operands made during generation
  int32_t CurrentFileIndex = 0;
  int32_t CurrentLine = 0;
  uint8_t GenerationFlag = 0;
  int32_t LabelCounter = 0;
  uint8_t ZeroFlagValid = 0;
  TIntermObj FrameExpression;  // "?frmExp", a byte operand
  TIntermObj ConstantScratch;  // "imoConst", a dword operand
  TIntermObj ScratchOperand;
  // The copies that ApplyTypeOverrides made last (each instruction gets its
  // own copies, owned by OwnedObjects).
  TIntermObj *OverrideCopy1 = nullptr;
  TIntermObj *OverrideCopy2 = nullptr;
  TIntermObj *CurrentRoutine = nullptr;
  int32_t ResetCounter = 0;
  std::string SegmentName = "Default_Seg_Name";
  TinstMIR ScratchInstruction;
  uint8_t ContextSavingDisabled = 0;
  uint8_t LineMarkers = 1;
  const TStringList *SourceFiles = nullptr;  // the MIR machine's, not owned
  std::string CurrentRoutineName;
  std::function<void(std::string &, int32_t &)> OnSourcePosition;  // never assigned
  TQOBFile Records;
  TLabelStack LabelStack;
  double RealValue = 4.0;
  std::string Device = "P16F84A";
  const THandlerEntry *HandlerTable;  // HandlerCount entries
  uint8_t IcdBuild = 0;

  // ---- Walk state ----
  const TFamilyOpcodes &Ops;
  TMirList *MirList = nullptr;
  int32_t InstructionIndex = -1;
  TinstMIR *CurrentInstruction = nullptr;
  TinstMIR *NextInstruction = nullptr;
  int32_t MarkerFileIndex = 0;
  int32_t MarkerLine = 0;
  int32_t RoutineFirstRecord = -1;  // Records index of the open routine's start record
  TIntermObj *ZeroLiteral = nullptr;

  // ---- Errors ----
  int32_t ErrorCount = 0;
  std::vector<TCodeGenError> Errors;  // the first MaxKeptErrors
  TCodeGenErrorEvent OnError;
  static constexpr size_t MaxKeptErrors = 100;
  // Counts an error at the current source position and reports it.
  void ReportError(const std::string &Text);

  virtual void Reset();

  // ---- Generation walk and routine frame ----
  // Appends the unit's code records; returns the number of errors counted
  // during this walk (0 on success).
  int32_t Generate(TMirList &List);
  // Generation in parts: BeginGeneration once, then GeneratePart over
  // consecutive parts of the unit's MIR, each of which ends after a
  // routine's end instruction (or is the last): the records are those of
  // one Generate over the parts joined. Nothing generation made for one
  // part is looked at by the next, so ReleasePartObjects may free it.
  void BeginGeneration();
  int32_t GeneratePart(TMirList &List);
  void ReleasePartObjects();
  void EmitSourceLineMarker(const TinstMIR &I);
  virtual void EmitRoutineStart(TIntermObj *R);
  virtual void EmitRoutineEnd(TIntermObj *R);
  virtual void EmitRoutineCall(TIntermObj *Callee) = 0;
  virtual void EmitRoutineReturn(TIntermObj *R);
  void EmitJumpToItself();
  virtual void EmitInterruptPrologue(TIntermObj *R) = 0;
  virtual void EmitInterruptEpilogue(TIntermObj *R) = 0;
  virtual void EmitLowInterruptPrologue(TIntermObj *R);
  virtual void EmitLowInterruptEpilogue(TIntermObj *R);
  virtual void InitialiseVariable(TIntermObj *V);
  virtual void ConditionalJump(TinstMIR &I);
  // An operation whose destination has size 0 is a condition that only the
  // conditional jump right after it reads (FuseBlockEndJumps drops the
  // store of a 1-byte +, -, or, xor or complement there): byte 0 of the
  // result goes into W, the operation's own instruction sets Z from it, and
  // nothing is stored. Returns false, emitting nothing, for a destination
  // that has bytes.
  bool ConditionIntoW(TinstMIR &I);

  // ---- Emission primitives ----
  virtual void EmitLabel(const std::string &Name);
  virtual void EmitInstruction1(int32_t Number, const std::string &Operand) = 0;
  virtual void EmitInstruction2(int32_t Number, const std::string &Operand1, const std::string &Operand2) = 0;
  virtual void EmitLiteralOrFile(int32_t Number, const std::string &Operand, const std::string &Destination,
                                 bool OperandIsConstant);
  virtual std::string NewLabel();
  virtual void EmitAsmLine(const std::string &Line, int32_t Flag);
  virtual int32_t OpcodeNumber(std::string_view Mnemonic) const = 0;

  // ---- Operand texts, type overrides, constant operands ----
  virtual std::string OperandText0(TIntermObj *x);
  virtual std::string OperandText1(TIntermObj *x);
  virtual std::string OperandText2(TIntermObj *x);
  virtual std::string OperandText3(TIntermObj *x);
  // Byte k of x through the handler table (k 0..3; a back end may go further).
  virtual std::string ByteText(TIntermObj *x, int k);
  virtual void ApplyTypeOverrides(TinstMIR &I);
  TIntermObj *MakeConstantOperand(int64_t Value, TIntermObj *Target = nullptr);

  // ---- Operand access primitives ----
  virtual void LoadStack0(TIntermObj *Operand, int32_t Size);
  virtual void LoadOperandPair(int32_t Size, TinstMIR &I);
  virtual void LoadOperandPairSwapping(int32_t Size, TinstMIR &I);
  virtual bool IsConstantZero(const TIntermObj *x) const;
  virtual bool IsConstantOne(const TIntermObj *x) const;
  virtual void SetLiteralValue(TIntermObj *x, uint32_t Value, int32_t Size);
  virtual void SwapSources(TinstMIR &I);
  virtual void EmitLibraryCall(const std::string &Name);
  virtual void CopyExtended(TIntermObj *d, TIntermObj *s);
  virtual void ClearOperand(TIntermObj *d) = 0;
  virtual bool ShiftForPowerOfTwoMultiply(TinstMIR &I);
  virtual bool ShiftForPowerOfTwoDivide(TinstMIR &I);
  virtual bool IsSignedOperand(const TIntermObj *x) const = 0;
  // Load W with x.k: MOVLW for a constant, MOVF x.k,0 otherwise.
  void LoadW(TIntermObj *x, int k);
  // Copies Operand into the pseudo-register Name (Size bytes) through the
  // sized assignment handler on ScratchInstruction.
  void LoadStackRegister(const char *Name, TIntermObj *Operand, int32_t Size);

  // ---- Widening (assignment handlers) ----
  void ZeroW();
  void SignFillW(const std::string &ByteText);
  void ConstantFillW(const TIntermObj *Constant);
  virtual void ExtensionByte(TIntermObj *x);

  // ---- Handler table: first level (entry = operator) ----
  virtual void OperatorAdd(TinstMIR &I);
  virtual void OperatorSubtract(TinstMIR &I);
  virtual void OperatorMultiply(TinstMIR &I);
  virtual void OperatorDivide(TinstMIR &I);
  virtual void OperatorModulo(TinstMIR &I);
  virtual void OperatorEqual(TinstMIR &I);
  virtual void OperatorNotEqual(TinstMIR &I);
  virtual void OperatorGreater(TinstMIR &I);
  virtual void OperatorLess(TinstMIR &I);
  virtual void OperatorGreaterEqual(TinstMIR &I);
  virtual void OperatorLessEqual(TinstMIR &I);
  virtual void OperatorShiftRight(TinstMIR &I);
  virtual void OperatorShiftLeft(TinstMIR &I);
  virtual void OperatorAnd(TinstMIR &I);
  virtual void OperatorOr(TinstMIR &I);
  virtual void OperatorXor(TinstMIR &I);
  virtual void OperatorNot(TinstMIR &I);
  virtual void OperatorComplement(TinstMIR &I);
  virtual void OperatorAddressOf(TinstMIR &I);
  virtual void OperatorDereference(TinstMIR &I);
  virtual void OperatorTypeCast(TinstMIR &I);
  virtual void OperatorCheck(TinstMIR &I);
  virtual void OperatorRead(TinstMIR &I);
  virtual void OperatorAssign(TinstMIR &I);
  virtual void OperatorSetBit(TinstMIR &I);

  // ---- Second level: handlers of later operations ----
  // Until a back end provides them they report "operation not available".
  virtual void AddByte(TinstMIR &I);
  virtual void AddWord(TinstMIR &I);
  virtual void AddDword(TinstMIR &I);
  virtual void AddReal(TinstMIR &I);
  virtual void SubtractByte(TinstMIR &I);
  virtual void SubtractWord(TinstMIR &I);
  virtual void SubtractDword(TinstMIR &I);
  virtual void SubtractReal(TinstMIR &I);
  virtual void MultiplyByte(TinstMIR &I);
  virtual void MultiplyWord(TinstMIR &I);
  virtual void MultiplyDword(TinstMIR &I);
  virtual void MultiplyShort(TinstMIR &I);
  virtual void MultiplyInteger(TinstMIR &I);
  virtual void MultiplyLongint(TinstMIR &I);
  virtual void MultiplyReal(TinstMIR &I);
  virtual void DivideByte(TinstMIR &I);
  virtual void DivideWord(TinstMIR &I);
  virtual void DivideDword(TinstMIR &I);
  virtual void DivideShort(TinstMIR &I);
  virtual void DivideInteger(TinstMIR &I);
  virtual void DivideLongint(TinstMIR &I);
  virtual void DivideReal(TinstMIR &I);
  virtual void ModuloByte(TinstMIR &I);
  virtual void ModuloWord(TinstMIR &I);
  virtual void ModuloDword(TinstMIR &I);
  virtual void ModuloShort(TinstMIR &I);
  virtual void ModuloInteger(TinstMIR &I);
  virtual void ModuloLongint(TinstMIR &I);
  virtual void AndByte(TinstMIR &I);
  virtual void AndWord(TinstMIR &I);
  virtual void AndDword(TinstMIR &I);
  virtual void AndShort(TinstMIR &I);
  virtual void AndInteger(TinstMIR &I);
  virtual void AndLongint(TinstMIR &I);
  virtual void OrByte(TinstMIR &I);
  virtual void OrWord(TinstMIR &I);
  virtual void OrDword(TinstMIR &I);
  virtual void OrShort(TinstMIR &I);
  virtual void OrInteger(TinstMIR &I);
  virtual void OrLongint(TinstMIR &I);
  virtual void XorByte(TinstMIR &I);
  virtual void XorWord(TinstMIR &I);
  virtual void XorDword(TinstMIR &I);
  virtual void XorShort(TinstMIR &I);
  virtual void XorInteger(TinstMIR &I);
  virtual void XorLongint(TinstMIR &I);
  virtual void ComplementByte(TinstMIR &I);
  virtual void ComplementWord(TinstMIR &I);
  virtual void ComplementDword(TinstMIR &I);
  virtual void GreaterByte(TinstMIR &I);
  virtual void GreaterWord(TinstMIR &I);
  virtual void GreaterDword(TinstMIR &I);
  virtual void GreaterShort(TinstMIR &I);
  virtual void GreaterInteger(TinstMIR &I);
  virtual void GreaterLongint(TinstMIR &I);
  virtual void GreaterReal(TinstMIR &I);
  virtual void GreaterEqualByte(TinstMIR &I);
  virtual void GreaterEqualWord(TinstMIR &I);
  virtual void GreaterEqualDword(TinstMIR &I);
  virtual void GreaterEqualShort(TinstMIR &I);
  virtual void GreaterEqualInteger(TinstMIR &I);
  virtual void GreaterEqualLongint(TinstMIR &I);
  virtual void GreaterEqualReal(TinstMIR &I);
  virtual void LessByte(TinstMIR &I);
  virtual void LessWord(TinstMIR &I);
  virtual void LessDword(TinstMIR &I);
  virtual void LessShort(TinstMIR &I);
  virtual void LessInteger(TinstMIR &I);
  virtual void LessLongint(TinstMIR &I);
  virtual void LessReal(TinstMIR &I);
  virtual void LessEqualByte(TinstMIR &I);
  virtual void LessEqualWord(TinstMIR &I);
  virtual void LessEqualDword(TinstMIR &I);
  virtual void LessEqualShort(TinstMIR &I);
  virtual void LessEqualInteger(TinstMIR &I);
  virtual void LessEqualLongint(TinstMIR &I);
  virtual void LessEqualReal(TinstMIR &I);
  virtual void EqualByte(TinstMIR &I);
  virtual void EqualWord(TinstMIR &I);
  virtual void EqualDword(TinstMIR &I);
  virtual void EqualReal(TinstMIR &I);
  virtual void EqualThreeByte(TinstMIR &I);
  virtual void NotEqualByte(TinstMIR &I);
  virtual void NotEqualWord(TinstMIR &I);
  virtual void NotEqualDword(TinstMIR &I);
  virtual void NotEqualReal(TinstMIR &I);
  virtual void NotEqualThreeByte(TinstMIR &I);
  virtual void NotByte(TinstMIR &I);
  virtual void NotWord(TinstMIR &I);
  virtual void NotDword(TinstMIR &I);
  virtual void CheckByte(TinstMIR &I);
  virtual void CheckWord(TinstMIR &I);
  virtual void CheckDword(TinstMIR &I);
  virtual void CastByteToReal(TinstMIR &I);
  virtual void CastWordToReal(TinstMIR &I);
  virtual void CastDwordToReal(TinstMIR &I);
  virtual void CastShortToReal(TinstMIR &I);
  virtual void CastLongintToReal(TinstMIR &I);
  virtual void CastToByte(TinstMIR &I);
  virtual void CastToWord(TinstMIR &I);
  virtual void CastToDword(TinstMIR &I);
  virtual void CastToShort(TinstMIR &I);
  virtual void CastToInteger(TinstMIR &I);
  // A real to real: its whole part (the div of reals).
  virtual void CastToWholeReal(TinstMIR &I);
  virtual void CastToLongint(TinstMIR &I);
  virtual void AddressOf(TinstMIR &I);
  virtual void IndirectReadRam(TinstMIR &I);
  virtual void IndirectReadRom(TinstMIR &I);
  virtual void SetBit(TinstMIR &I);

  // ---- Assignment handlers ----
  virtual void AssignByte(TinstMIR &I);
  virtual void AssignWord(TinstMIR &I) = 0;
  virtual void AssignDword(TinstMIR &I) = 0;
  virtual void AssignForward1(TinstMIR &I);
  virtual void AssignForward2(TinstMIR &I);
  virtual void ArrayCopy(TinstMIR &I) = 0;

  // ---- Shift handlers ----
  virtual void ShiftLeftByte(TinstMIR &I);
  virtual void ShiftLeftWord(TinstMIR &I);
  virtual void ShiftLeftDword(TinstMIR &I);
  virtual void ShiftRightByte(TinstMIR &I);
  virtual void ShiftRightWord(TinstMIR &I);
  virtual void ShiftRightDword(TinstMIR &I);
  virtual void ShiftRightShort(TinstMIR &I);
  virtual void ShiftRightInteger(TinstMIR &I);
  virtual void ShiftRightLongint(TinstMIR &I);
  // The count a shift by Count makes: its low byte (0 to 255), which the
  // shift loop counts down.
  static int64_t ShiftCountByte(int64_t Count);
  // How a shift of this kind expands the constant count Count, taken as its
  // low byte (sSize: bytes of the value shifted, dSize: bytes of the
  // destination). Loop for the counts that have no shorter form.
  static TShiftPlan ConstantShiftPlan(TShiftKind Kind, int64_t Count, int32_t sSize, int32_t dSize);
  // ShiftCountFolding's rule: the count Count assigned to a temporary may be
  // put straight into the following shift instruction Shift.
  static bool ShiftCountFoldable(const TinstMIR &Shift, int64_t Count);
  // The shift kind that the dispatch selects for a shift instruction.
  static bool ShiftKindOf(const TinstMIR &Shift, TShiftKind &Kind);

  // ---- Dispatch helpers ----
  // Runs a handler-table entry on I; an empty entry is a counted error.
  void RunEntry(int Entry, TinstMIR &I);
  // The handler that writes the named operation as "not available".
  void NotAvailable(const char *Operation);
  // A defined entry that emits nothing.
  void EmitNothing(TinstMIR &I);

protected:
  // Appends an empty record of the kind and returns it.
  TQOBStructure *AppendRecord(int32_t Kind);
  // Appends an instruction record (210) with the current position.
  TQOBStructure *AppendInstruction(int32_t Number, const std::string &Operand1, const std::string &Operand2);
  // The last record this back end appended (nullptr after a failure).
  TQOBStructure *LastAppended = nullptr;

  void FireRoutineCall(const std::string &Callee);
  // Family differences of the routine frame.
  virtual void EmitRoutineLabel(TIntermObj *R) = 0;
  virtual void FillReferencedRecord(TQOBStructure &Record, const TIntermObj *G);
  // The text of byte k of an address literal with target T (PIC16 and
  // PIC18 differ in bytes 2 and 3).
  virtual std::string AddressText(TIntermObj *x, TIntermObj *T, int k) = 0;
  // Called before the text of byte k (k >= 1) of an indexed variable.
  virtual void IndexedByteStep(int k);
  std::string OperandTextK(TIntermObj *x, int k);

  // Walk helpers.
  void GenerateInstruction(TinstMIR &I);
  TIntermObj *RoutineOf(const TinstMIR &I);
  // Indexed destinations and sources before an assignment (per family).
  virtual void PrepareIndexedAssignment(TinstMIR &I) = 0;
  // The dereference's extra operand before the indirect read (PIC16 renames
  // it "INDF").
  virtual void PrepareIndirectRead(TIntermObj *Extra);
  // The PIC16 run-time routines that take a code address (the code-memory
  // read, the indirect call) read it from ___DoICPHiAddr:___DoICPLoAddr and
  // may change PCLATH. The set-up loads bytes 0 and 1 of Pointer into those
  // cells and keeps PCLATH in ___DoICPSavePCLATH; the restore puts PCLATH
  // back after each call.
  void LoadCodeAddressCells(TIntermObj *Pointer);
  void RestorePclathAfterCodeCall();
  // True when the 1-byte assignment I puts its constant straight into the
  // following shift (ShiftCountFolding) and so emits nothing.
  bool FoldShiftCount(TinstMIR &I);
  // Runs the assignment operator handler for d := s on ScratchInstruction.
  void AssignThroughDispatch(TIntermObj *d, TIntermObj *s) { AssignThroughEntry(heAssign, d, s); }
  // Runs the handler-table entry Entry on ScratchInstruction as the
  // assignment d := s.
  void AssignThroughEntry(int Entry, TIntermObj *d, TIntermObj *s);
  // d := s1 - s2 where s2 is d read narrower (d := x - short(d)): byte 0 of
  // the difference would overwrite the byte that widens s2 before it is
  // read. d is widened in place first (the assignment entry Entry) and s2
  // becomes d.
  void WidenSubtrahendInPlace(TIntermObj *d, const TIntermObj *s1, TIntermObj *&s2, int Entry);

  // Shift engine (the family supplies bodies, byte widths and the loop test).
  void ShiftHandler(TShiftKind Kind, TinstMIR &I);
  // Before the value is copied into the destination: a count that lies in
  // the destination moves to a free scratch byte first.
  void ProtectShiftCount(TinstMIR &I);
  // Before an integer addition or subtraction: a source stored where the
  // destination is but narrower is widened there first and read as the
  // destination (its extension would be read after the result overwrote
  // it); a 1-byte operation into a wider destination, which forms the exact
  // result there, then runs in the destination's width.
  void WidenSourceInDestination(TinstMIR &I);
  void ShiftLoop(TShiftKind Kind, TinstMIR &I, TIntermObj *Count, bool CountIsConstant);
  void EmitShiftBody(TShiftKind Kind, TIntermObj *d);
  void ShiftCopy(TinstMIR &I);
  void CopyAndDrop(TinstMIR &I, TIntermObj *Source);
  void DropFollowingSelfAssignment(TIntermObj *d);
  void ShiftRightBytes(TinstMIR &I, int a, int m, bool Arithmetic);
  void ShiftLeftBytes(TinstMIR &I, int a, int m);
  void SignFillDestination(TinstMIR &I);
  void LoadSourceByte(TIntermObj *s, int k);
  virtual TShiftBody ShiftBodyOf(TShiftKind Kind) const = 0;
  // The byte count "a" of the whole-byte moves: the operation's width, on
  // both families. A narrower value is read with its extension (a short's
  // sign, a byte's zero), as the constant folding reads it; bytes of a wider
  // one beyond the width are not part of the operation.
  static int ShiftByteWidth(TShiftKind Kind);
  virtual void EmitJumpIfZero(const std::string &Label) = 0;
  // A scratch byte that the current routine does not use, marked used; for a
  // loop count that the copy of the value would overwrite, or a comparison.
  // Purpose names the need in the error when every byte is taken.
  TIntermObj *FreeScratchByte(const char *Purpose);
  // The scratch byte of a comparison that cannot use its destination: one
  // free scratch byte per routine, taken at its first use.
  TScratchProvider Scratch();
  struct {
    const TMirList *List = nullptr;
    const TIntermObj *Routine = nullptr;
    std::string RoutineName, Cell;
  } FCompareScratch;
  virtual int ScratchAreaBytes() const;

private:
  std::unique_ptr<TIntermObj> FZeroLiteral;
};
