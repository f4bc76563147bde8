// Random programs of constants kept in program memory, for a differential
// test of how the compiler reads them: typed, untyped and short string
// constants, constant string arrays, rows of two-dimensional byte and word
// constants and a byte table, some of them declared in a unit of their own;
// read in every part of a string chain (elements with literal and run-time
// indexes), passed to a by-reference parameter, returned by a function,
// copied whole, and their elements' addresses passed to a constant pointer.
//
// Each program is printed twice: with its constants in program memory
// (declared "const") and with RAM twins (variables of the same names and
// types that the program sets to the same values first; the constant
// pointers become RAM pointers). Both are built for one PIC16 and one PIC18
// device (SeedDevices) and run in gpsim: every result must hold the value
// the generator computes by the dialect's rules (a string is its
// characters up to its terminator; a join keeps what its destination
// holds), in both twins.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RandomProgramCheck.h"

namespace randomprog::pmconst {

enum class TConstKind : uint8_t {
  Text,       // Name: string[Capacity] = 'text' (the text may be shorter)
  Untyped,    // Name = 'text'
  TextArray,  // Name: array[Count] of string[Capacity] = ('..', ..)
  Rows,       // Name: array[Count] of TRowB (TRowW) = ((..), ..)
  Table,      // Name: array[Count] of byte = (..)
};

struct TConstDecl {
  std::string Name;
  TConstKind Kind = TConstKind::Text;
  bool InUnit = false;              // declared in the unit "cunit"
  int Capacity = 0;                 // characters of a string (of an element)
  int Count = 0;                    // elements of an array
  std::vector<std::string> Texts;   // Text, Untyped: one; TextArray: Count
  std::vector<int64_t> Numbers;     // Rows (row by row), Table
  bool Words = false;               // Rows of the word row type
};

// One part of a string chain, or the element a statement reads.
enum class TPartKind : uint8_t {
  Variable,  // a string variable (an input)
  Literal,   // 'text'
  Whole,     // a string constant
  Element,   // Name[index] (of a string array, rows or table)
  Call,      // Joined(index): the function whose result is a chain
};

struct TPart {
  TPartKind Kind = TPartKind::Literal;
  std::string Name;           // a variable, a constant
  std::string Text;           // a literal's characters
  int Index = 0;              // a literal index
  std::string IndexVariable;  // a run-time index ("" for a literal one)
  int IndexOffset = 0;        // added to the run-time index
};

enum class TStmtKind : uint8_t {
  Join,     // Dest := Parts (one part: a copy)
  Pass,     // PassText(Parts, Dest): a by-reference argument copied into Dest
  Local,    // lw := Parts; Dest := lw (in procedure Work)
  Row,      // Dest := Parts[0], a row copied whole
  Element,  // Dest := Parts[0][Column] (Column -1: Parts[0])
  Address,  // Dest := ReadAt(Add, @Parts[0][Column]) or, with Add -1, ReadFirst(@...)
};

struct TStmt {
  TStmtKind Kind = TStmtKind::Join;
  std::string Dest;
  std::vector<TPart> Parts;
  int Column = -1;
  int Add = 0;
  bool InRoutine = false;  // written in procedure Work
};

enum class TResultKind : uint8_t { Text, RowB, RowW, Byte, Word };

struct TResult {
  std::string Name;
  TResultKind Kind = TResultKind::Text;
};

struct TProgram {
  uint64_t Seed = 0;
  int RowB = 0, RowW = 0;  // elements of the row types (0: not declared)
  std::vector<TConstDecl> Constants;
  std::vector<std::pair<std::string, int>> Indexes;         // index variables and their values
  std::vector<std::pair<std::string, std::string>> Inputs;  // string[4] variables and their texts
  std::vector<TResult> Results;
  std::vector<TPart> Joined;  // the chain "Joined(k)" returns (index "k"); empty: no function
  std::vector<TStmt> Body;
  bool HasUnit() const;
};

// Characters of every string result, of the chains and of the parameters.
constexpr int TextCapacity = 8;

TProgram Generate(uint64_t seed);
// The main program for the program-memory constants or their RAM twins.
std::string Print(const TProgram &program, bool ramTwins);
// The unit "cunit" (empty when the program declares nothing there).
std::string PrintUnit(const TProgram &program, bool ramTwins);

// The bytes a result must hold: a string's characters and its terminator,
// a row's or a number's bytes (low byte first).
struct TExpected {
  std::string Result;
  std::vector<uint8_t> Bytes;
  bool Text = false;  // compared up to its terminator
};
std::vector<TExpected> Expectations(const TProgram &program);

// Builds and runs both twins on the devices; `dir` holds a data root whose
// unit objects are kept from one check to the next. Variants are named
// "P16F877A/rom" and "P16F877A/ram".
TCheckResult Check(const TProgram &program, const std::vector<const TDevice *> &devices, const TTempDir &dir);
// Drops statements and parts while a check on the finding's device gives a
// finding of the same signature.
TProgram Reduce(const TProgram &program, const TFinding &finding, const TTempDir &dir,
                const std::function<void(const TProgram &, int)> &progress = nullptr);
int ProgramSize(const TProgram &program);

}  // namespace randomprog::pmconst
