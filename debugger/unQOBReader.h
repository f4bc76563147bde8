// The debug-type reader: rebuilds the types of structured watch variables
// (records, arrays, pointers, routine types) from the type records of a
// ".dbg" file as TIntermObj trees for the watch window.
//
// Records read: 2001 (typed variable), 1500 (field type), 1700 (type
// descriptor: size, first dimension or member-list identity, pointer
// target space), 5000 (record type), 6000 (record member). Every object
// made here is appended to Objects, which owns it; a structure is built
// once per member-list identity and shared through StructureCache.
//
// Input is checked as it is read: a record index beyond the file (type
// records cut off), a structure number without its 5000 record, a source
// file index outside SourceFiles or a nesting deeper than MaxDepth raise
// EDebugInfoError naming the record.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"
#include "debugger/unAbstractDebuger.h"
#include "platform/TStringList.h"

// A type object of the reader: a TIntermObj with the fields the watch
// window reads beside the compiler's ones.
//   Line, Flags      of the 2001/1500 record (Flags 2 when not a number)
//   OwnerKey         routine types: the owner value that links parameters
//   ParameterMark    3 for a parameter of a routine type
//   DimensionCount   arrays: 1
// The compiler's fields carry the rest: FixedAddress (address), Target (the
// element type), ArrayDims (dimensions), IsRoutine, Params, Locals, Members.
class TDebugTypeObj : public TIntermObj {
public:
  int32_t Line = 0;
  int32_t Flags = 0;
  int32_t OwnerKey = 0;
  int32_t ParameterMark = 0;
  int32_t DimensionCount = 0;
};

class TQobReader {
public:
  static constexpr int MaxDepth = 64;

  TQobReader();

  // Key: a structure number as decimal text; object: its TIntermObj (owned
  // by Objects).
  TStringList StructureCache;
  TStringList *SourceFiles = nullptr;  // the debugger's, shared
  TDebugObjectList *Objects = nullptr;  // the debugger's, owns the objects
  // Named in the errors.
  std::string FileName;
  // Most objects the reader may hold in Objects before it gives up.
  size_t ObjectBudget = 1 << 20;

  TDebugTypeObj *ReadVariable(int Index, TQOBFile &File);
  TDebugTypeObj *ReadStructure(int Index, TQOBFile &File);
  TDebugTypeObj *ReadElementType(int Index, TQOBFile &File);
  // SourceFiles[Index], SourceFiles[0] for a negative index.
  std::string SourceFileName(int Index, const TQOBStructure &Record);

private:
  TDebugTypeObj *NewObject(const TQOBStructure &Record);
  const TQOBStructure &At(TQOBFile &File, int Index, int From);
  [[noreturn]] void Fail(const TQOBStructure &Record, const std::string &What);
  TDebugTypeObj *ReadVariableAt(int Index, TQOBFile &File, int Depth);
  TDebugTypeObj *ReadStructureAt(int Index, TQOBFile &File, int Depth);
  TDebugTypeObj *ReadElementTypeAt(int Index, TQOBFile &File, int Depth);
  TIntermObj *PointerTarget(int Index, TQOBFile &File, int Depth, TIntermObj &Pointer);
  void Enter(int Depth, const TQOBStructure &Record);
};
