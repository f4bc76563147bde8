/*
 * Turns the flat record list of a QOB file into trees of type objects. A variable record carries a
 * type code; simple codes are settled from a table, while pointers, arrays and structures continue
 * in the records right behind it, so the readers work by index and call each other recursively.
 * Each object goes into Objects, which has to be set before the first read, and the trees link to
 * it by plain pointers. StructureCache lets variables of one record type share a single structure
 * object. Missing records, too deep nesting and too many objects end in an EDebugInfoError.
 */
#include "unQOBReader.h"

#include <algorithm>

#include "platform/NumberText.h"

namespace {

// Values of Ints[0] that are searched for or tested. Descriptor records such as 1700 are reached
// by their position behind the parent instead, without a test of their kind.
enum : int32_t { rkVariableType = 2001, rkRecordType = 5000, rkRecordMember = 6000 };

// Type codes of 2001/1500 records with a fixed layout.
//   Code      type code of the record
//   DataType  IntermDataType set
//   Size      bytes
//   Attr0/1   the first two type-attribute bytes (the other four 0)
struct TSimpleTypeRow {
  int32_t Code;
  int32_t DataType;
  int32_t Size;
  uint8_t Attr0, Attr1;
};
constexpr TSimpleTypeRow SimpleTypes[] = {
    {20, idtNone, 1, 1, 0},    {21, idtByte, 1, 2, 1},    {22, idtShort, 1, 3, 2},
    {24, idtWord, 2, 4, 1},    {25, idtInteger, 2, 4, 2}, {26, idtLongint, 4, 5, 2},
    {27, idtReal, 4, 7, 0},    {29, idtDword, 4, 5, 1},
};

// Null is the normal answer for compound codes such as 30 or 100 and sends the caller on to its
// own branches for them.
const TSimpleTypeRow *SimpleType(int32_t Code) {
  for (const TSimpleTypeRow &row : SimpleTypes)
    if (row.Code == Code) return &row;
  return nullptr;
}

}  // namespace

// ReadStructureAt looks keys up with Find, a search for sorted lists. Keys sort as text, \"10\"
// before \"9\", which does no harm because only equality matters.
TQobReader::TQobReader() { StructureCache.SetSorted(true); }

TDebugTypeObj *TQobReader::NewObject(const TQOBStructure &Record) {
  // Routine types re-read their parameters wherever they are named, so a
  // damaged file can make the trees grow without end.
  if (Objects->size() >= ObjectBudget) Fail(Record, "the type records refer to each other without end");
  auto obj = std::make_unique<TDebugTypeObj>();
  TDebugTypeObj *raw = obj.get();
  Objects->push_back(std::move(obj));
  // The pointer does not own the object: it stays valid only as long as Objects keeps its entry.
  return raw;
}

void TQobReader::Fail(const TQOBStructure &Record, const std::string &What) {
  throw EDebugInfoError(FileName + ": record " + std::to_string(Record.Id + 1) + " (kind " +
                        std::to_string(Record.Ints[0]) + "): " + What);
}

// From is the record named in the error message when Index lies outside the file, so it must
// itself be an existing index.
const TQOBStructure &TQobReader::At(TQOBFile &File, int Index, int From) {
  if (Index < 0 || Index >= File.Count()) Fail(*File[From], "its type records are cut off at the end of the file");
  return *File[Index];
}

// A depth equal to MaxDepth still passes; the public readers start at 0 and each nested type adds
// 1.
void TQobReader::Enter(int Depth, const TQOBStructure &Record) {
  if (Depth > MaxDepth) Fail(Record, "types nested deeper than " + std::to_string(MaxDepth) + " levels");
}

std::string TQobReader::SourceFileName(int Index, const TQOBStructure &Record) {
  // A negative index stands for the first source file.
  if (Index < 0) Index = 0;
  if (!SourceFiles || Index >= SourceFiles->Count())
    Fail(Record, "source-file index " + std::to_string(Index) + " is out of range (" +
                     std::to_string(SourceFiles ? SourceFiles->Count() : 0) + " source files)");
  return (*SourceFiles)[Index];
}

TDebugTypeObj *TQobReader::ReadVariable(int Index, TQOBFile &File) { return ReadVariableAt(Index, File, 0); }
TDebugTypeObj *TQobReader::ReadStructure(int Index, TQOBFile &File) { return ReadStructureAt(Index, File, 0); }
TDebugTypeObj *TQobReader::ReadElementType(int Index, TQOBFile &File) {
  return ReadElementTypeAt(Index, File, 0);
}

// The target of a pointer whose descriptor (1700) stands at Index + 1.
TIntermObj *TQobReader::PointerTarget(int Index, TQOBFile &File, int Depth, TIntermObj &Pointer) {
  const TQOBStructure &descriptor = At(File, Index + 1, Index);
  TIntermObj *target = nullptr;
  // Ints[3] selects the kind of target: 2 is a routine, 1 is data in code memory, and other values
  // are plain data.
  if (descriptor.Ints[3] == 2)
    target = ReadElementTypeAt(Index + 2, File, Depth + 1);
  else
    target = ReadVariableAt(Index + 2, File, Depth + 1);
  if (descriptor.Ints[3] == 1) {
    target->OperandClass = ocCodeConstant;
    target->TypeAttr[2] = 1;
  }
  Pointer.Target = target;
  return target;
}

TDebugTypeObj *TQobReader::ReadVariableAt(int Index, TQOBFile &File, int Depth) {
  const TQOBStructure &r = At(File, Index, std::max(0, Index - 1));
  Enter(Depth, r);
  TDebugTypeObj *obj = NewObject(r);
  obj->Line = r.Ints[2];
  // Text that is no number gives flags of 2.
  obj->Flags = TryTextToInt(r.Strs[5]).value_or(2);
  obj->FixedAddress = r.Ints[6];
  obj->SetSourceName(r.Strs[0]);
  obj->FileName = SourceFileName(r.Ints[5], r);
  obj->SetLinkName(r.Strs[2]);
  const bool isVolatile = r.Strs[4] == "VLTL";
  const int32_t code = r.Ints[1];
  if (const TSimpleTypeRow *row = SimpleType(code)) {
    obj->SetDataType(row->DataType);
    obj->Size = row->Size;
    obj->TypeAttr = TTypeAttr{row->Attr0, row->Attr1, 0, 0, 0, 0};
    if (code == 20) obj->TypeAttr = TTypeAttr{1, 0, 0, 0, 0, 0};
  } else if (code == 30) {
    obj->SetDataType(idtPointer);
    obj->Size = At(File, Index + 1, Index).Ints[1];
    obj->SetIsPointer(1);
    PointerTarget(Index, File, Depth, *obj);
  } else if (code == 31 || code == 32) {
    obj->SetDataType(code == 31 ? idtRecord : idtBitField);
    obj->Size = At(File, Index + 1, Index).Ints[1];
    TDebugTypeObj *structure = ReadStructureAt(Index + 1, File, Depth + 1);
    // ReadStructureAt does not know whether it builds a record or a bit field; the code of the
    // referring variable decides. The structure may come from the cache, so these values are set
    // again on the shared object for each variable.
    structure->TypeAttr[0] = code == 31 ? tcRecord : tcBitField;
    structure->SetDataType(obj->DataType);
    structure->Size = obj->Size;
    obj->Target = structure;
  } else if (code == 50) {
    obj->SetDataType(idtUnitObjectType50);
    obj->Size = 0;
  } else if (code == 100) {
    const TQOBStructure &descriptor = At(File, Index + 1, Index);
    obj->SetDataType(idtArray);
    obj->Size = descriptor.Ints[1];
    obj->DimensionCount = 1;
    obj->IsArray = 1;
    obj->ArrayDims = {descriptor.Ints[2]};
    // The element is a complete variable record two places on. If it has code 100 too, the result
    // is an array whose target is another array, each with one dimension.
    obj->Target = ReadVariableAt(Index + 2, File, Depth + 1);
  }
  // Must follow the type branches, because the simple types replace the whole TypeAttr.
  if (isVolatile) obj->TypeAttr[2] = mqVolatile;
  return obj;
}

TDebugTypeObj *TQobReader::ReadStructureAt(int Index, TQOBFile &File, int Depth) {
  const TQOBStructure &r = At(File, Index, std::max(0, Index - 1));
  Enter(Depth, r);
  // The descriptor and its 5000 record carry the same key in Ints[2]; the 5000 record may stand
  // anywhere in the file.
  const int32_t key = r.Ints[2];
  const std::string keyText = std::to_string(key);
  int cached = -1;
  if (StructureCache.Find(keyText, cached)) return static_cast<TDebugTypeObj *>(StructureCache.Objects(cached));
  int at = -1;
  for (int i = 0; i < File.Count() && at < 0; ++i)
    if (File[i]->Ints[0] == rkRecordType && File[i]->Ints[2] == key) at = i;
  if (at < 0) Fail(r, "record type " + keyText + " has no structure record (5000)");
  TDebugTypeObj *structure = NewObject(r);
  // Cached before its members are read, so a member that points back to the same record type, as
  // in a linked list, finds this object instead of recursing.
  StructureCache.AddObject(keyText, structure);
  const int32_t members = File[at]->Ints[1];
  int p = at;
  for (int32_t m = 0; m < members; ++m) {
    // A member is a 6000 record with its variable record right behind. With the 5000 record at 10
    // and a 6000 at 11, the variable is read at 12 and the next search starts at 13, passing over
    // descriptor and target records until the next 6000.
    int member = -1;
    for (int i = p + 1; i < File.Count() && member < 0; ++i)
      if (File[i]->Ints[0] == rkRecordMember) member = i + 1;
    if (member < 0 || member >= File.Count())
      Fail(*File[at], "record type " + keyText + " lists " + std::to_string(members) +
                          " members, the file ends after " + std::to_string(m));
    structure->Members.push_back(ReadVariableAt(member, File, Depth + 1));
    p = member;
  }
  return structure;
}

TDebugTypeObj *TQobReader::ReadElementTypeAt(int Index, TQOBFile &File, int Depth) {
  const TQOBStructure &r = At(File, Index, std::max(0, Index - 1));
  Enter(Depth, r);
  TDebugTypeObj *routine = NewObject(r);
  routine->IsRoutine = 1;
  routine->Line = r.Ints[2];
  routine->SetSourceName(r.Strs[0]);
  routine->FileName = SourceFileName(r.Ints[5], r);
  routine->SetLinkName(r.Strs[2]);
  routine->OwnerKey = r.Ints[3];

  // One record describes both objects: the routine takes its names and owner key, the result takes
  // its type code.
  TDebugTypeObj *result = NewObject(r);
  const int32_t code = r.Ints[1];
  if (const TSimpleTypeRow *row = SimpleType(code)) {
    result->TypeAttr = TTypeAttr{row->Attr0, row->Attr1, 0, 0, 0, 0};
    if (code == 20) result->TypeAttr = TTypeAttr{1, 0, 0, 0, 0, 0};
    if (code == 29) {
      result->SetDataType(idtDword);
      result->Size = 4;
    }
  } else if (code == 30) {
    result->SetIsPointer(1);
    PointerTarget(Index, File, Depth, *result);
  } else if (code == 31 || code == 32) {
    TDebugTypeObj *structure = ReadStructureAt(Index + 1, File, Depth + 1);
    structure->TypeAttr[0] = code == 31 ? tcRecord : tcBitField;
    result->Target = structure;
  }
  routine->Target = result;

  // Locals and parameters are found by owner key across the whole file, not by position behind the
  // routine.
  for (int i = 0; i < File.Count(); ++i) {
    const TQOBStructure &q = *File[i];
    if (q.Ints[0] != rkVariableType || q.Ints[3] != routine->OwnerKey) continue;
    TDebugTypeObj *v = ReadVariableAt(i, File, Depth + 1);
    if (q.Ints[4] == 0 || q.Ints[4] == 10) {
      routine->Locals.push_back(v);
    } else if (q.Ints[4] == 1 || q.Ints[4] == 11) {
      const auto position = TryTextToInt(q.Strs[3]);
      if (!position || *position < 0) Fail(q, "parameter position '" + q.Strs[3] + "' is not a number");
      // Clamped so that the insertion never goes past the end: if position 1 arrives first it
      // lands in slot 0, and position 0 arriving next is put before it.
      const size_t at = std::min(size_t(*position), routine->Params.size());
      routine->Params.insert(routine->Params.begin() + ptrdiff_t(at), v);
      v->ParameterMark = 3;
      // Value adds up the bytes of the parameters: sizes 2 and 1 add 3.
      routine->Value += v->Size;
    }
  }
  return routine;
}
