// Random valid programs of the dialect, for a differential test of the
// compiler: a seed gives one program (its syntax tree), printed for a device
// with operands the optimiser sees or with volatile operands; an evaluator
// of the dialect's rules (ValueRules.h) runs the tree and gives the value
// every compared variable must hold at the end.
//
// A program holds: record types, constant tables and named constants;
// inputs (set once at the start, volatile in the volatile build), index
// bytes 0..3 (inputs too), data variables of every integer type and real
// (scalars, arrays of 4, records, an array of records, pointers to them, an
// absolute variable with a byte array over it, device registers that hold
// what is written: EEADR, EEDATA, TRISB, TRISD), loop counters; functions
// (which write nothing but their locals and result, so that they may be
// called inside expressions) and procedures with value and var parameters;
// statements: assignments into every designator form, if, case, for,
// while, repeat, calls, pointer assignments and register checks (a timer
// written or read, some work, then read again: the reading must differ);
// beside the main line a timer 0 interrupt that computes with data of its
// own and reads the constant tables. Each run of the interrupt computes the
// same values, so that its results do not depend on how often it ran.
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ValueRules.h"

namespace randomprog {

// ---------------------------------------------------------------- syntax tree

enum class TShape : uint8_t { Scalar, Array, Record, RecordArray, Pointer, RecordPointer, String };

// What a variable is for; it decides where statements may write it.
enum class TRole : uint8_t {
  Data,      // written and read by the statements
  Input,     // set once at the start; volatile in the volatile build
  Index,     // an input byte 0..3, used as an index
  Counter,   // a loop counter, written by its loop only
  Work,      // volatile in every build: the work of a register check
  Opaque,    // holds a timer's reading: never compared
  Done,      // set to 165 as the last statement
  Device,    // a device register that holds what is written (not declared)
  IsrInput,  // set before the interrupt is enabled, read by the interrupt
  IsrIndex,  // an index byte of the interrupt
  IsrData,   // written by the interrupt only
  IsrCount,  // counts the interrupts (volatile); not compared
  Guard,     // set once and never written again: a byte beside a string
  Ballast,   // a long array that fills RAM (its first and last elements are set)
  Marker,    // written around each delay: the check times the delay between the writes
};

struct TRecordType {
  std::string Name;
  std::vector<std::pair<std::string, TType>> Fields;
};

struct TVarDecl {
  std::string Name;
  TShape Shape = TShape::Scalar;
  TType Type = tByte;     // of a scalar, an element or what a pointer points to
  int Record = -1;        // record type of a record, record array, record pointer
  int Count = 0;          // elements of an array; characters of a string (its bytes: Count + 1)
  TRole Role = TRole::Data;
  bool Absolute = false;  // at the program's absolute address
  std::string Named = "";  // the type's name where the declaration names one (a row of a table)
};

struct TExpr;

enum class TPlaceKind : uint8_t {
  Variable,      // v
  Element,       // a[i]
  Deref,         // p^
  Field,         // r.f
  ElementField,  // ra[i].f
  DerefField,    // q^.f
  Table,         // ct[i] (constant table, read only)
  Text,          // 'ABC': a string literal (Name holds its characters), an operand of a string assignment
  StringCall,    // fs0(i): the result of a string function (Name), its byte argument Index[0]; an operand too
  Chain,         // (a + 'x' + fs0(1)): the Parts joined, in parentheses; an operand too
};

struct TPlace {
  TPlaceKind Kind = TPlaceKind::Variable;
  std::string Name;
  std::vector<TExpr> Index;  // one expression for Element, ElementField, Table
  std::string Field;
  std::vector<TPlace> Parts;  // of a Chain
};

enum class TExprKind : uint8_t {
  Number,    // integer literal
  Real,      // real literal
  Constant,  // named constant
  Read,      // a place
  Negate,    // - e
  Not,       // not e
  Binary,    // e op e
  Compare,   // e op e, a comparison
  Convert,   // byte(e) .. dword(e)
  ToReal,    // real(e)
  Select,    // lo(e), hi(e), higher(e), highest(e)
  Call,      // a function
  Bit,       // Place.n (Op "."), testbit(Place, n) (Op "testbit"): bit Int, or bit Args[0] when given
  TableAddress,  // Op(@Place): a reader function (TProgram::Readers) given the address of a table's element
};

struct TExpr {
  TExprKind Kind = TExprKind::Number;
  std::string Op;  // operator; type of Convert; selector; name of Constant and Call
  int64_t Int = 0;
  long double RealValue = 0;
  std::vector<TPlace> Place;  // one for Read
  std::vector<TExpr> Args;
};

enum class TStmtKind : uint8_t {
  Assign,    // Place := Exprs[0]
  If,        // if Exprs[0] then Body else Else
  Case,      // case Exprs[0] of Arms else Else
  For,       // for Place := Exprs[0] to/downto Exprs[1] do Body
  While,     // Place := 0; while (Place < Count) [and Exprs[0]] do Body + Place := Place + 1
  Repeat,    // Place := 0; repeat Body; Place := Place + 1 until (Place >= Count) [or Exprs[0]]
  Call,      // Name(Exprs)
  PointTo,   // Place := @Target
  Register,  // a register check into Place (Count: work statements)
  Text,      // Place := Target[0] [+ Target[1] ...]: a string joined from strings (variables, literals,
             // string function results, chains in parentheses)
  Delay,     // Name(Count) (delay_us, delay_ms) after Exprs[0] := a library operation into Place;
             // the marker is written before and after it (see TEvaluation::Delays)
  ChangeBit,  // Name(Place, Exprs[0]): setbit or clearbit of an integer place
  RowCopy,    // Place := Target[0]: a row of a two-dimensional table (Target[0] a Table place, its row index)
  Step,       // Name(Place): inc or dec of an integer place
  Asm,        // an asm block of the lines Asm; Place: the variables it writes, Target: those it reads
};

// One line of an asm block (kind "asmnames"): an instruction on a byte of a
// variable, named as the program names it (a global, a local, a value
// parameter) with "+n" for the byte.
struct TAsmLine {
  std::string Op;    // the mnemonic, lower case: movlw, movwf, movf, clrf, incf, decf, comf, swapf, addwf,
                     // subwf, andwf, iorwf, xorwf, bsf, bcf, btfsc, btfss, movff
  std::string Name;  // the register operand's variable ("" for movlw)
  int Offset = 0;    // its byte
  int Value = 0;     // movlw's literal; the bit of bsf, bcf, btfsc, btfss
  bool ToW = false;  // the result goes to W (destination 0), not to the register
  std::string Name2;  // movff's destination and its byte
  int Offset2 = 0;
  // How the line is written: 1 the mnemonic in capitals, 2 the names in
  // capitals, 4 "+0" for byte 0, 8 the destination as a letter (W, F)
  // rather than a number. PIC16 writes movff as movf and movwf.
  int Spelling = 0;
};

// The register checks: a timer written, work, read (it must differ from what
// was written); or read twice around work (the readings must differ).
// (Timer 2 takes no part: in gpsim it may stand still for a while after a
// write, on both families, whatever its prescaler.)
enum TRegisterCheck : uint8_t { rcTimer1Written, rcTimer1Twice, rcTimer0Written };

struct TStmt;

struct TCaseArm {
  std::vector<int64_t> Labels;
  std::vector<TStmt> Body;
};

struct TStmt {
  TStmtKind Kind = TStmtKind::Assign;
  std::vector<TPlace> Place;
  std::vector<TExpr> Exprs;
  std::vector<TPlace> Target;  // of PointTo; the operands of Text
  bool Down = false;
  int Count = 0;
  int Check = 0;  // TRegisterCheck
  std::string Name;
  std::vector<TStmt> Body, Else;
  std::vector<TCaseArm> Arms;
  std::vector<TAsmLine> Asm;
};

struct TParam {
  std::string Name;
  TType Type = tByte;
  bool ByRef = false;
  // A var parameter of a string (Count characters), an array (Count
  // elements of Type) or a record (of type Record); Scalar otherwise.
  TShape Shape = TShape::Scalar;
  int Record = -1;
  int Count = 0;
};

struct TRoutine {
  std::string Name;
  bool IsFunction = false;
  TType Result = tByte;
  int ResultChars = 0;  // a string function: its result is a string[ResultChars] (Result is not used)
  std::vector<TParam> Params;
  std::vector<TVarDecl> Locals;
  std::vector<TStmt> Body;
};

struct TTable {
  std::string Name;
  TType Type = tByte;
  std::vector<TExpr> Values;  // by rows where Columns > 0
  // A long table (read by the long-table probes only, not by the drawn
  // statements); Columns > 0: rows of Columns elements, of the row type
  // RowType (array[0..Columns - 1] of Type).
  bool Long = false;
  int Columns = 0;
  std::string RowType;
};

// A constant declared with its type ("name: type = value").
struct TTypedConstant {
  std::string Name;
  TType Type = tByte;
  int64_t Value = 0;
};

struct TProgram {
  uint64_t Seed = 0;
  std::vector<TRecordType> Records;
  std::vector<TTable> Tables;
  // Functions that read what a constant pointer points to: (name, type),
  // printed as "function name(const p: ^type): type".
  std::vector<std::pair<std::string, TType>> Readers;
  std::vector<std::pair<std::string, TExpr>> Constants;
  std::vector<TTypedConstant> TypedConstants;
  // Constants declared from expressions of constants (typed ones of the
  // program and of the unit, untyped ones, numbers), after the typed
  // constants: each is an untyped constant typed by the value its
  // expression folds to exactly.
  std::vector<std::pair<std::string, TExpr>> Declared;
  // The typed constants of the unit "kunit" that the program uses (no unit
  // when there are none).
  std::vector<TTypedConstant> UnitConstants;
  // 1 or 2: the check builds the program once more beside a second unit
  // file "KUnit.zeul" (the unit named in other letter case, another body),
  // used as "kunit" (1) or "KUnit" (2); the build must stop with an error
  // naming both files.
  int UnitsAlike = 0;
  // Results of constants and their twins: variables of the same types
  // that computed the same from variables holding the constants' values.
  // Each pair must hold the same value in every run.
  std::vector<std::pair<std::string, std::string>> Twins;
  std::vector<TVarDecl> Globals;
  std::vector<TRoutine> Routines;  // a routine calls only routines before it
  bool HasIsr = false;
  std::vector<TStmt> Isr;          // the interrupt's work, run on each timer 0 overflow
  std::vector<TStmt> Prologue;     // the inputs and the first values of the data
  std::vector<TStmt> Body;
  // A call whose argument the language refuses (a var argument of another
  // type, a string literal longer than its var parameter) or a for loop
  // whose constant bound its variable's type does not hold, printed as the
  // main line's last statement, and the error its build must give first.
  // The check builds the program with it (the build must fail so) and runs
  // the program without it; the evaluator never runs it.
  std::vector<TStmt> Refused;
  std::string Refusal;
  int Draws = 1;                   // trees drawn for the seed until one was valid
};

// ---------------------------------------------------------------- devices

struct TDevice {
  const char *Name;           // as kolva-build takes it
  const char *Timer0Setup;    // timer 0 counting instruction cycles through a 1:8 prescaler
  const char *Timer0Restart;  // timer 0 counting from 0 again
  int AbsoluteAddress;        // a free RAM address for the absolute variable
  bool Pic18;
  int RamBytes;               // general-purpose RAM, mirrors counted once
  int RomWords;               // program memory in instructions (PIC18: 2-byte words)
};
// PIC16F877A, PIC18F452 (the devices of the first campaigns, first), then
// PIC16F873A, PIC16F628A, PIC18F4520.
constexpr int DeviceCount = 5;
extern const TDevice Devices[DeviceCount];
const TDevice *FindDevice(const std::string &name);
// The two devices a seed is checked on: one PIC16 and one PIC18, taken in
// turn from the list as the seed counts up (every pair within 6 seeds).
std::vector<const TDevice *> SeedDevices(uint64_t seed);

// ---------------------------------------------------------------- generation, printing

// Kinds of code a generation may leave out (to look past a fault that is
// known and not mended yet): "registers" (register checks), "interrupt",
// "reals", "pointers", "absolute", "records", "calls" (routines with
// parameters), "devices" (device registers as data), "builtins" (hi, lo,
// higher, highest over operands of every form; bit reads x.n and
// testbit(x, n)), "locals" (arrays and records local to routines, indexed
// by variables; a long array that fills the RAM's first banks), "strings"
// (string variables, copies and concatenations), "delays" (delay_us and
// delay_ms after library calls, timed in the simulator), "chains" (with
// "strings": string functions, chains of several parts, several chains in
// a row, strings filled to their length; see AddChains), "varparams" (var
// parameters of strings, records and arrays: arguments of every form, string
// literals and chains, parameters passed on, and calls the language refuses),
// "realedges" (reals below the range, quotients beyond 2^31 and conversions
// out of an integer's range, folded and computed at run time), "mixedsigns"
// (div, mod, shifts and comparisons of signed or unsigned operands stored
// into narrower and wider variables of the other signedness), "bits"
// (testbit, setbit and clearbit with constant and run-time bit numbers on
// every width and sign, the sign bit too; with "builtins"), "longtables" (constant tables of
// more than 256 bytes read with constant and run-time offsets, through
// "@" and constant pointers, and rows of a two-dimensional one copied),
// "varstrings" (strings of other declared lengths, shorter and longer,
// passed to var string parameters, each between guard bytes; elements of
// such a parameter written by an assignment, inc, dec, setbit, clearbit and
// as the argument of a var byte parameter, at constant indexes and at
// indexes of byte, word, integer and short parameters and byte sums, inside
// the argument and past it, 256 and more, negative), "forms" (operations
// written in every form of their operands side by side, see
// AddOperatorForms), "asmnames" (asm blocks that read and write bytes of
// globals, locals and value parameters by their names with "+n"; see
// AddAsmNames), "constants" (constants in every place variables stand,
// each result beside its twin of variables; see AddConstants).
struct TFeatures {
  std::set<std::string> Without;
  bool Has(const std::string &name) const { return !Without.count(name); }
};
constexpr int FeatureCount = 22;
extern const char *const FeatureNames[FeatureCount];
// Reads a comma-separated list of feature names into out.Without; false
// for an unknown one.
bool ParseFeatures(const std::string &list, TFeatures &out);

// The program of a seed (its tree is valid: the evaluator runs it to its
// end without meeting anything the rules leave undefined).
TProgram Generate(uint64_t seed, const TFeatures &features = {});
// Its text for a device, with volatile inputs or not.
std::string Print(const TProgram &program, const TDevice &device, bool volatileInputs);
// The unit's name and the text of its file (empty when the program has no
// unit); `alike`: the second unit of UnitsAlike, "KUnit", which declares
// one constant more.
extern const char *const UnitName;
std::string PrintUnit(const TProgram &program, bool alike = false);
// The files of the program in `folder` ("" for the build's own folder):
// randprog.zeul and, with a unit, kunit.zeul.
std::vector<std::pair<std::string, std::string>> SourceFiles(const TProgram &program, const TDevice &device,
                                                             bool volatileInputs, const std::string &folder);
// Names the program declares (to check against the device's names).
std::vector<std::string> DeclaredNames(const TProgram &program);
// Bytes of the data of the program's globals (records, arrays, scalars).
int GlobalBytes(const TProgram &program);
int SizeOfVar(const TProgram &program, const TVarDecl &v);
// What a PIC16 build must place below 100h (where FSR reaches), as its
// linker takes it, in its order: the absolute variable (at the device's
// AbsoluteAddress), each global the code reaches through an
// address (an element at a computed index, a pointer's target, a var
// argument, a string), the main line's string buffers, and, for each depth
// of the calls from the main line, the largest parameter block and the
// largest local block (locals, result and string buffers) of a routine
// that holds such a variable.
struct TAddressedBlock {
  int Bytes = 0;
  std::string What;
  bool Absolute = false;
  bool Locals = false;  // the main line's buffers or a depth's local block
};
std::vector<TAddressedBlock> AddressedBlocks(const TProgram &program);
int AddressedBytes(const TProgram &program);  // the blocks' bytes together
int RecordSize(const TRecordType &record);

// ---------------------------------------------------------------- chains

// Chains of string concatenations, drawn by a pass of their own over a
// generated program with a random stream of their own (the rest of a
// seed's program stays as drawn): string functions fs0, fs1 (a byte
// parameter; results joined from literals, strings, their own result and
// their own local string), strings of their own between guards, filled to
// their length at the start, and runs of string assignments in the main
// line's blocks and in the routines: chains of up to five parts whose first
// parts are function results, literals, chains in parentheses and strings,
// the destination among them, longer than the destination or not. True
// when chains were drawn.
bool AddChains(TProgram &program, const TFeatures &features, const TDevice &pic16);
// ---------------------------------------------------------------- forms

// Operations written in every form of their operands side by side, drawn
// by a pass of its own over a generated program with a random stream of
// its own: a procedure computes a few operations (every operator, the
// unary ones and the comparisons, over any two integer types, values at and
// next to the edges of the types) as two inputs, an input and a typed
// constant either way round, two typed constants, numbers of the operand's
// own type, and a sum holding the left operand, into a variable of any
// type; most forms once more in a condition compared with a constant. True
// when it was added (it is not where the program would not leave the
// device its room).
bool AddOperatorForms(TProgram &program, const TFeatures &features, const TDevice &pic16);

// ---------------------------------------------------------------- constants

// Constants in every place the tester writes variables, drawn by a pass of
// its own over a generated program with a random stream of its own (the
// rest of a seed's program stays as drawn), in procedures of their own:
// constants declared from typed constants of the program and of the unit
// kunit, untyped constants and numbers with every operator, stored into
// every type and used in expressions and conditions; negations of
// constants and of constant expressions (-(-7), -(K + K)), stored, in
// sub-expressions, conditions and case selectors; constant dividends 0
// (typed, untyped, a number, -0, a constant array's element) over
// variables holding 0; numbers, typed and untyped constants in conditions,
// case selectors and assignments with products and differences that wrap
// at 32 bits; constants as for loops' bounds (one beyond the loop
// variable's range ends the program as a statement the build must refuse,
// TProgram::Refused). Each result has a twin (TProgram::Twins) that
// computes the same from variables of the same types holding the same
// values. A program with
// the unit may draw UnitsAlike. Probes are drawn while the program leaves
// the PIC16 its room, or while they take no more than a sixteenth of its
// RAM (where the passes before left little room or none). True when the
// pass drew anything.
bool AddConstants(TProgram &program, const TFeatures &features, const TDevice &pic16);

// ---------------------------------------------------------------- asm blocks

// Asm blocks, drawn by a pass of their own over a generated program with a
// random stream of their own (the rest of a seed's program stays as drawn):
// in the main line's blocks and in the routines, lines that copy, set,
// change and test bytes of globals (of every integer width, arrays and
// records, the absolute variable), of the routine's locals and of its
// value parameters, each named as the program names it with "+n" for a
// byte; a local or parameter written so is copied into a global of its own
// behind the block, so that its value is compared. Functions write their
// own variables only; a routine the interrupt calls writes no global. Where
// the copies would take the room a PIC16 of `pic16` leaves, the program has
// no blocks. True when blocks were drawn.
bool AddAsmNames(TProgram &program, const TFeatures &features, const TDevice &pic16);

// Whether the program leaves the room a PIC16 of ramBytes needs, as the
// models take it: what is reached through FSR within the RAM below 100h
// (128 bytes, no block over 60), and all of it within the RAM less what the
// library, the scratch cells and the optimiser's frames take (40 bytes).
bool LeavesRoom(const TProgram &program, int ramBytes);
// The program's RAM, taken without the overlay of routines: the globals,
// every routine's parameters, locals and string temporaries, the main
// line's temporaries.
int RamEstimate(const TProgram &program);
// The bytes of RAM a string assignment of `in` (nullptr: the main line)
// takes for its temporaries while it runs, at its largest, as a build
// places them (work buffers as large as the destination, copies of the
// literals it appends, the result buffers of the string functions it calls;
// what a joined part took is free again).
int TextStatementBytes(const TProgram &program, const TRoutine *in, const TStmt &s);
// What a call of Callee takes for the string literals and chains passed to
// its var parameters: each a temporary as large as its parameter (a chain's
// work buffer, with the copies of the literals it appends), all of them
// until the call returns.
int VarArgumentBytes(const TProgram &program, const std::string &callee, const std::vector<TExpr> &args);

// ---------------------------------------------------------------- evaluation

// One compared part of a variable: a scalar, an element or a field.
struct TCell {
  std::string Variable;  // the global holding it
  std::string Path;      // as the source writes it ("va0[2]", "vr0.f1")
  int Offset = 0;        // bytes from the variable's address
  TType Type = tByte;
  TValue Value;          // what it must hold at the end
  bool Isr = false;      // written by the interrupt
};

struct TEvaluation {
  bool Valid = false;
  std::string Problem;      // why the program is not a valid test
  std::vector<TCell> Cells; // every compared cell with its final value
  const TStmt *Culprit = nullptr;  // the innermost statement that met the problem
  // The cycles of each delay the main line runs, in order: the marker is
  // written three times per delay (before it, after it, and once more to
  // measure the cost of a write).
  std::vector<int64_t> Delays;
  long Steps = 0;
};

TEvaluation Evaluate(const TProgram &program);

}  // namespace randomprog
