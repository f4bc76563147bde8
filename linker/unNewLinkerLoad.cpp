// Unit files: reading the symbol, type and call records of every unit of the
// link, and copying the code of the needed routines into the image.
//
// Records that refer to "the next record" (type records behind a variable,
// the value record behind a constant) are bounds-checked: a unit object that
// ends early is reported as corrupted, never read past its end.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "compiler/unCompilerUtils.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"

namespace {

// Nested type records (pointer to pointer to ...) are followed at most this
// deep; a unit object that nests deeper is damaged.
constexpr int kMaxTypeDepth = 64;

const TQOBStructure *RecordAt(const TQOBFile &File, int Index) {
  return Index >= 0 && Index < File.Count() ? File.Items(Index) : nullptr;
}

// Data type and size of the simple type codes of unit records.
struct TSimpleTypeRow {
  int32_t TypeCode;
  int32_t DataType;
  int32_t Size;
};
constexpr TSimpleTypeRow SimpleTypes[] = {
    {21, idtByte, 1},    {23, idtByte, 1},    {28, idtByte, 1},  {22, idtShort, 1},  {24, idtWord, 2},
    {33, idtWord, 2},    {25, idtInteger, 2}, {26, idtLongint, 4}, {27, idtReal, 4}, {29, idtDword, 4},
};

const TSimpleTypeRow *SimpleType(int32_t TypeCode) {
  for (const TSimpleTypeRow &row : SimpleTypes)
    if (row.TypeCode == TypeCode) return &row;
  return nullptr;
}

// The four value bytes of a value record (integers 1 to 4, low byte of
// each), least significant first, as a signed 32-bit value.
int32_t ValueBytes(const TQOBStructure &Record) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(Record.Ints[size_t(i + 1)])) << (8 * i);
  return int32_t(v);
}

// Symbol records (2000, 2001, 2002 and their element records) carry the
// declaration's source position, line in the upper 16 bits and column in
// the lower; the linker keeps the line.
int32_t LineOfPosition(int32_t Position) { return int32_t(uint32_t(Position) >> 16); }

// The name units go by in the link: the unit object's or source's file
// name without folder and extension, in lower case ("P16F877A.qob",
// "usart" -> "p16f877a", "usart").
std::string UnitNameOf(const std::string &File) { return LowerCase(ChangeFileExt(ExtractFileName(File), "")); }
// The TSharedRegisters groups that a PIC18 instruction record holds for a
// later instruction or takes from an earlier one: MULWF and MULLW write the
// product PRODH:PRODL (datasheet, 8 x 8 hardware multiplier); the table
// reads and writes work through TBLPTR and TABLAT (datasheet, table reads
// and table writes); and any instruction may name one of these registers,
// or PCLATH and PCLATU, which a write of PCL takes into the program counter.
uint8_t SharedRegistersOf(const TRecordView &Record) {
  static const int32_t mulwf = Pic18OpcodeNumber("MULWF"), mullw = Pic18OpcodeNumber("MULLW"),
                       firstTable = Pic18OpcodeNumber("TBLRD*"), lastTable = Pic18OpcodeNumber("TBLWT+*");
  struct TNamed {
    const char *Name;
    uint8_t Group;
  };
  static constexpr TNamed named[] = {{"PRODL", srProduct},   {"PRODH", srProduct},  {"TBLPTRL", srTable},
                                     {"TBLPTRH", srTable},   {"TBLPTRU", srTable},  {"TABLAT", srTable},
                                     {"PCLATH", srPclath},   {"PCLATU", srPclath}};
  const int32_t k = Record.Ints[1];
  uint8_t groups = 0;
  if (k == mulwf || k == mullw) groups |= srProduct;
  if (k >= firstTable && k <= lastTable) groups |= srTable;
  for (size_t s = 0; s < 2; ++s) {
    const std::string_view operand = TrimView(*Record.Strs[s]);
    // Every name of the table starts with P or T and has 5 to 7 letters.
    const char first = char(operand.empty() ? 0 : operand[0] | 0x20);
    if (operand.size() < 5 || (first != 'p' && first != 't')) continue;
    const std::string_view name = TrimView(operand.substr(0, operand.find('+')));
    for (const TNamed &n : named)
      if (SameText(name, n.Name)) groups |= n.Group;
  }
  return groups;
}

// Notes, record by record, the routines (lower case names, as their
// routine-start records give them) whose code in a PIC18 unit object uses
// a group of shared registers, with the groups it uses.
class TRegisterUse {
public:
  void See(const TQOBFile &File, int Index, int32_t Kind) {
    if (Kind == lrkRoutineStart) {
      File.View(Index, FView);
      FRoutine = LowerCase(*FView.Strs[0]);
    } else if (Kind == lrkRoutineEnd) {
      FRoutine.clear();
    } else if ((Kind == lrkInstruction || Kind == lrkAsmInstruction) && !FRoutine.empty()) {
      File.View(Index, FView);
      if (const uint8_t groups = SharedRegistersOf(FView)) Groups[FRoutine] |= groups;
    }
  }
  uint8_t Of(const std::string &Name) const {
    auto it = Groups.find(LowerCase(Name));
    return it == Groups.end() ? 0 : it->second;
  }
  std::unordered_map<std::string, uint8_t> Groups;

private:
  std::string FRoutine;
  TRecordView FView;
};

bool IsMathUnit(const std::string &UnitFile) {
  static const char *const kMath[] = {"math.zorv", "math.zeul", "math_double.zeul", "math_double.zorv"};
  return std::any_of(std::begin(kMath), std::end(kMath), [&](const char *m) { return SameText(UnitFile, m); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit objects and their look-up tables

void TUnitRecordIndex::Build(const TQOBFile &File) {
  *this = TUnitRecordIndex();
  bool beforeLabel = true;
  TRecordView r;
  for (int i = 0; i < File.Count(); ++i) {
    const int32_t kind = File.Kind(i);
    if (kind != lrkVariable && kind != lrkConstant && kind != lrkCall && kind != lrkRoutineStart) {
      if (kind == lrkLabel) beforeLabel = false;
      if (kind == lrkRecordType) {
        File.View(i, r);
        RecordTypes.emplace(r.Ints[2], i);
      }
      continue;
    }
    File.View(i, r);
    if (beforeLabel && (kind == lrkVariable || kind == lrkConstant)) FrameRecords[r.Ints[3]].push_back(i);
    if (kind == lrkCall) CallRecords[LowerCase(*r.Strs[0])].push_back(i);
    if (kind == lrkRoutineStart) RoutineStarts.emplace(LowerCase(*r.Strs[0]), i);
    if (kind == lrkConstant) Constants.emplace(LowerCase(*r.Strs[2]), i);
  }
}

const TQOBFile *TNewLinker::UnitObject(const std::string &Path, std::string *Error) {
  auto found = FUnitObjects.find(Path);
  if (found != FUnitObjects.end()) return found->second.File.get();
  auto file = std::make_unique<TQOBFile>();
  if (file->LoadFromFile(Path) != 0) {
    if (Error) *Error = file->LastError;
    return nullptr;
  }
  file->FileName = Path;
  TLinkUnitObject &unit = FUnitObjects[Path];
  unit.File = std::move(file);
  return unit.File.get();
}

void TNewLinker::KeepUnitObject(const std::string &Path, std::unique_ptr<TQOBFile> Records) {
  const std::string path = ResolveCaseInsensitive(Path);
  if (path.empty() || !Records) return;
  Records->FileName = path;
  TLinkUnitObject &unit = FUnitObjects[path];
  if (RoutineFile && RoutineFile == unit.File.get()) RoutineFile = nullptr;
  unit.File = std::move(Records);
  unit.Index.reset();
  unit.Given = true;
}

const TUnitRecordIndex &TNewLinker::UnitIndex(const TQOBFile &File) {
  for (auto &[path, unit] : FUnitObjects) {
    if (unit.File.get() != &File) continue;
    if (!unit.Index) {
      unit.Index = std::make_unique<TUnitRecordIndex>();
      unit.Index->Build(File);
    }
    return *unit.Index;
  }
  // A file of the caller's own: its index lasts until another such file
  // is indexed (a file freed and another read at the same address would
  // look the same, so the record count is compared as well).
  if (FLooseIndexFile != &File || FLooseIndexCount != File.Count()) {
    FLooseIndex.Build(File);
    FLooseIndexFile = &File;
    FLooseIndexCount = File.Count();
  }
  return FLooseIndex;
}

void TNewLinker::ReleaseUnitObjects(bool GivenToo) {
  RoutineFile = nullptr;
  for (auto it = FUnitObjects.begin(); it != FUnitObjects.end();)
    it = GivenToo || !it->second.Given ? FUnitObjects.erase(it) : std::next(it);
  FLooseIndexFile = nullptr;
  FLooseIndexCount = -1;
  FLooseIndex = TUnitRecordIndex();
}

// ---------------------------------------------------------------------------
// Unit files

std::string TNewLinker::FindUnitObject(const std::string &UnitFile) const {
  const std::string qob = ChangeFileExt(ExtractFileName(UnitFile), ".qob");
  for (const auto &e : UnitFiles.Items())
    if (SameText(ExtractFileName(e.Name), qob)) {
      const std::string found = ResolveCaseInsensitive(e.Name);
      if (!found.empty()) return found;
    }
  if (SearchPaths.Count() > 0) return ResolveUnitFiles(SearchPaths, qob).Object;
  return Project ? Project->FindUnitObject(qob) : std::string();
}

void TNewLinker::LoadUsedUnit(const std::string &UnitName) {
  const std::string qob = ChangeFileExt(ExtractFileName(UnitName), ".qob");
  for (const auto &e : UnitFiles.Items())
    if (SameText(ExtractFileName(e.Name), qob)) return;
  const std::string path = FindUnitObject(qob);
  if (path.empty()) {
    const TUnitFiles files =
        ResolveUnitFiles(SearchPaths.Count() > 0 || !Project ? SearchPaths : Project->SearchedFolders(), qob);
    // A unit of two files in other letter case is neither of them.
    if (!files.Twins.empty()) return LinkError(UnitTwinsText(NameWithoutExtension(UnitName), files.Twins), "");
    // A used unit whose object is gone (the cache emptied while the build
    // ran): said with the file, rather than by its routines "not defined".
    if (SearchPaths.Count() > 0 && !files.Source.empty())
      return LinkError("Could not find file: ", UnitObjectPath(files.Source));
    return;
  }
  if (UnitFiles.Contains(path)) return;
  UnitFiles.Add(path, nullptr, -1);
  LoadUnitFile(path);
}

void TNewLinker::LoadUnitFile(const std::string &FileNameArg) {
  const std::string FileName = FileNameArg;  // may live in UnitFiles, which grows
  std::unordered_map<int32_t, TLinkerObject *> cache;
  auto *savedCache = StructureCache;
  const std::vector<std::string> savedUnitFiles = CurrentUnitFiles;
  StructureCache = &cache;
  struct TRestore {
    TNewLinker *L;
    std::unordered_map<int32_t, TLinkerObject *> *Cache;
    const std::vector<std::string> &Files;
    ~TRestore() {
      L->StructureCache = Cache;
      L->CurrentUnitFiles = Files;
    }
  } restore{this, savedCache, savedUnitFiles};

  const int32_t base = SourceFiles.Count();
  const std::string path = ResolveCaseInsensitive(FileName);
  if (path.empty() || !FileExistsCI(path)) {
    // Named where the build looks for it: the object cache for a unit
    // whose objects a build keeps there.
    const std::string where = BuildOutputPath(FileName);
    LinkError("Could not find file: ", where.empty() ? FileName : where);
    return;
  }
  const TQOBFile *file = UnitObject(path);
  if (!file) LinkError("Corrupted qob file: ", FileName);
  if (ErrorCount != 0) return;

  const std::string unitName = UnitNameOf(path);
  // One look at every record's kind finds the records of the passes below
  // (and, on PIC18, the routines whose code uses shared registers).
  std::vector<int> header, symbols, routines;
  TRegisterUse registerUse;
  const bool pic18 = IsPic18();
  for (int i = 0; i < file->Count(); ++i) {
    const int32_t kind = file->Kind(i);
    switch (kind) {
      case lrkSourceFile:
      case lrkUses:
        header.push_back(i);
        symbols.push_back(i);
        break;
      case lrkDevice:
      case lrkRoutineOrg:
      case lrkOrgAll: header.push_back(i); break;
      case lrkVariable:
      case lrkConstant:
      case lrkGlobalUsed998: symbols.push_back(i); break;
      case lrkRoutine: routines.push_back(i); break;
      default: break;
    }
    if (pic18) registerUse.See(*file, i, kind);
  }
  std::vector<std::string> unitSources;
  for (int i : header) {
    const TQOBStructure &r = *file->Items(i);
    // The compiler recompiles a unit built for another device; an object
    // that still names one cannot be linked into this device's program.
    if (r.Ints[0] == lrkDevice && Project && !SameText(r.Strs[0], Project->Device))
      return LinkError("Unit object built for another device (" + r.Strs[0] + "): ", FileName);
    if (r.Ints[0] == lrkSourceFile) unitSources.push_back(r.Strs[0]);
    else if (r.Ints[0] == lrkUses) UnitUses[unitName].insert(UnitNameOf(r.Strs[0]));
    else if (r.Ints[0] == lrkRoutineOrg) AddRoutineOrg(r);
    else if (r.Ints[0] == lrkOrgAll) OrgAll = r.Ints[1];
  }
  for (const std::string &s : unitSources) SourceFiles.Add(s);
  const std::vector<std::string> ownSources = unitSources;
  CurrentUnitFiles = ownSources;

  for (int i : symbols) {
    const TQOBStructure &r = *file->Items(i);
    const int32_t kind = r.Ints[0];
    const int32_t storage = r.Ints[4];
    if (kind == lrkVariable && (storage == 2 || storage == 12)) {
      TLinkerObject *v = ReadVariable(i, *file);
      v->UnitName = unitName;
      if (Globals.Contains(v->SourceName) && !StartsText("?", v->SourceName))
        LinkErrorAt(v, "Redefined: ", v->SourceName);
      Globals.Add(v->SourceName, v);
    } else if (kind == lrkConstant && (storage == 2 || storage == 12)) {
      TLinkerObject *c = ReadConstantRecord(i, *file);
      c->UnitName = unitName;
      AddGlobalConstant(c);
    } else if (kind == lrkGlobalUsed998) {
      if (!RamNames.Contains(r.Strs[0])) RamNames.Add(r.Strs[0]);
    } else if (kind == lrkUses) {
      LoadUsedUnit(r.Strs[0]);
      CurrentUnitFiles = ownSources;
    } else if (kind == lrkSourceFile) {
      const std::string ext = LowerCase(ExtractFileExt(r.Strs[1]));
      if (ext == ".c" || ext == ".h") CSourceUnits = true;
    }
  }

  for (int i : routines) {
    TLinkerObject *routine = ReadRoutineRecord(i, *file);
    routine->UnitName = unitName;
    routine->SharedRegisters |= registerUse.Of(routine->SourceName) | registerUse.Of(routine->LinkName);
    if (Routines.Contains(routine->SourceName) && !SameText(routine->SourceName, "DoICP"))
      LinkErrorAt(routine, "Redefined: ", routine->SourceName);
    Routines.Add(routine->SourceName, routine);
    ReadRoutineCalls(routine, *file);
    CurrentUnitFiles = ownSources;
  }

  const int existing = UnitFiles.IndexOf(FileName);
  if (existing >= 0)
    UnitFiles.SetValue(existing, base);
  else
    UnitFiles.Add(FileName, nullptr, base);
}

// A unit's global constant over a symbol that a unit it sees declares (the
// compiler warned that the unit's declaration overrides the other) is kept
// for the unit's own code, whichever of the two units the link read first;
// two declarations of one name in one unit, or in units that do not see each
// other, are one symbol defined twice. Only one of them may hold ROM data:
// such constants are found by their assembler name, which they share.
void TNewLinker::AddGlobalConstant(TLinkerObject *Constant) {
  const std::string &name = Constant->SourceName;
  const int existing = Globals.IndexOf(name);
  TLinkerObject *other = existing >= 0 ? Globals.Object(existing) : nullptr;
  const bool bothInRom = other && other->OperandClass == ocCodeConstant && other->HoldsRomData() &&
                         Constant->HoldsRomData();
  const bool distinct = other && !bothInRom && !SameText(other->UnitName, Constant->UnitName);
  TLinkerObject *overriding = nullptr;
  if (distinct && UnitSees(Constant->UnitName, other->UnitName)) {
    overriding = Constant;
  } else if (distinct && other->OperandClass == ocCodeConstant && UnitSees(other->UnitName, Constant->UnitName)) {
    // The overriding constant was read first: the overridden one takes its
    // place among the globals.
    overriding = other;
    Globals.SetObject(existing, Constant);
  }
  if (!overriding) {
    if (other) LinkErrorAt(Constant, "Redefined: ", name);
    Globals.Add(name, Constant);
    return;
  }
  TNamedList<TLinkerObject> &own = UnitOverrides[overriding->UnitName];
  if (own.Contains(name)) LinkErrorAt(overriding, "Redefined: ", name);
  own.Add(name, overriding);
}

// ---------------------------------------------------------------------------
// Record readers

void TNewLinker::ReadTypeFromCode(TLinkerObject *Object, int32_t TypeCode, int Index, const TQOBFile &File,
                                  bool IsConstant) {
  static thread_local int depth = 0;
  struct TDepth {
    TDepth() { ++depth; }
    ~TDepth() { --depth; }
  } guard;
  if (const TSimpleTypeRow *row = SimpleType(TypeCode)) {
    Object->DataType = row->DataType;
    Object->Size = row->Size;
    Object->TypeAttr = DataTypeAttrsOf(row->DataType);
    return;
  }
  const bool structured = TypeCode == 30 || TypeCode == 31 || TypeCode == 32 || TypeCode == 100;
  if (!structured) {
    if (TypeCode == 50) {
      Object->DataType = idtUnitObjectType50;
      Object->Size = 0;
    }
    return;
  }
  const TQOBStructure *next = RecordAt(File, Index + 1);
  if (!next || depth > kMaxTypeDepth) {
    LinkError("Corrupted qob file: ", File.FileName);
    return;
  }
  if (TypeCode == 30) {
    Object->IsPointer = 1;
    Object->DataType = idtPointer;
    Object->Size = next->Ints[1];
    Object->InRom = next->Ints[3] == 1;
    if (RecordAt(File, Index + 2)) Object->Target = ReadVariable(Index + 2, File);
  } else if (TypeCode == 31 || TypeCode == 32) {
    Object->DataType = TypeCode == 31 ? idtRecord : 17;
    Object->Size = next->Ints[1];
    Object->KindMark = TypeCode == 31 ? 8 : 9;
    TLinkerObject *type = ReadStructureType(Index + 1, File);
    Object->Target = type;
    if (type) {
      type->KindMark = Object->KindMark;
      type->Size = Object->Size;
    }
  } else {  // 100: array
    Object->DataType = idtArray;
    Object->IsArray = 1;
    Object->ArrayDims = {next->Ints[2]};
    Object->Size = IsConstant ? File.Items(Index)->Ints[6] : next->Ints[1];
    if (RecordAt(File, Index + 2)) Object->Target = ReadVariable(Index + 2, File);
  }
}

TLinkerObject *TNewLinker::ReadVariable(int Index, const TQOBFile &File) {
  const TQOBStructure &r = *File.Items(Index);
  TLinkerObject *v = NewObject();
  v->Line = LineOfPosition(r.Ints[2]);
  v->FixedAddress = r.Ints[6];
  v->SourceName = r.Strs[0];
  v->FileName = UnitFileName(r.Ints[5]);
  v->LinkName = r.Strs[2].empty() ? r.Strs[0] : r.Strs[2];
  v->OperandClass = ocVariable;
  v->IsVolatile = r.Strs[4] == "VLTL";
  v->ParamIndex = r.Strs[3];
  const std::string &flagsText = CSourceUnits ? r.Strs[5] : r.Strs[6];
  v->Flags = uint32_t(TryTextToInt(Trim(flagsText)).value_or(2));
  int32_t typeCode = r.Ints[1];
  if (r.Ints[0] == lrkVariable && !CSourceUnits && r.Strs[5] == "0") {
    v->NarrowMark = true;
    if (const TSimpleTypeRow *row = SimpleType(typeCode)) {
      v->ReferredType = row->DataType;
      v->ReferredSize = row->Size;
    } else if (TLinkerObject *referred = ReadReferredType(*v, typeCode, Index, File)) {
      v->Referred = referred;
      v->ReferredType = referred->DataType;
      v->ReferredSize = referred->Size;
    }
    typeCode = IsPic18() ? 24 : 21;
  }
  ReadTypeFromCode(v, typeCode, Index, File, false);
  v->IsStatic = r.Ints[4] > 9;
  return v;
}

// The type records behind a var parameter's record describe the variable it
// refers to, except for the size, which is the address cell's: the size
// here is the members' (the largest for a record of the second kind) or the
// elements'. The record type object is shared with the type's variables and
// is not changed.
TLinkerObject *TNewLinker::ReadReferredType(const TLinkerObject &Parameter, int32_t TypeCode, int Index,
                                            const TQOBFile &File) {
  if (TypeCode != 31 && TypeCode != 32 && TypeCode != 100) return nullptr;
  const TQOBStructure *next = RecordAt(File, Index + 1);
  if (!next || next->Ints[0] != lrkTypeDescriptor) return nullptr;
  TLinkerObject *referred = NewObject();
  referred->SourceName = Parameter.SourceName;
  referred->LinkName = Parameter.LinkName;
  referred->FileName = Parameter.FileName;
  referred->Line = Parameter.Line;
  referred->OperandClass = ocVariable;
  referred->FixedAddress = -1;
  referred->Flags = Parameter.Flags;
  if (TypeCode == 100) {
    referred->DataType = idtArray;
    referred->IsArray = 1;
    referred->ArrayDims = {next->Ints[2]};
    if (RecordAt(File, Index + 2)) referred->Target = ReadVariable(Index + 2, File);
    const TLinkerObject *element = referred->Element();
    referred->Size = element ? std::max(0, next->Ints[2]) * std::max(0, element->Size) : 0;
    return referred;
  }
  referred->DataType = TypeCode == 31 ? idtRecord : 17;
  referred->KindMark = TypeCode == 31 ? 8 : 9;
  TLinkerObject *type = ReadStructureType(Index + 1, File);
  referred->Target = type;
  int32_t size = 0;
  if (type && type->MemberList)
    for (const TLinkerObject *m : type->MemberList->Members) {
      const int32_t s = m ? std::max(0, m->Size) : 0;
      size = TypeCode == 31 ? size + s : std::max(size, s);
    }
  referred->Size = size;
  return referred;
}

TLinkerObject *TNewLinker::ReadConstantRecord(int Index, const TQOBFile &File) {
  const TQOBStructure &r = *File.Items(Index);
  TLinkerObject *c = NewObject();
  c->OperandClass = ocCodeConstant;
  c->InRom = true;
  c->Line = LineOfPosition(r.Ints[2]);
  c->SourceName = r.Strs[0];
  c->FileName = UnitFileName(r.Ints[5]);
  c->LinkName = r.Strs[2].empty() ? r.Strs[0] : r.Strs[2];
  c->Size = r.Ints[6];
  c->ParamIndex = r.Strs[3];
  c->IsStatic = r.Ints[4] > 9;
  if (!r.Strs[6].empty() && r.Strs[4] == "org") c->FixedAddress = TryTextToInt(Trim(r.Strs[6])).value_or(-1);
  const int32_t typeCode = r.Ints[1];
  const TQOBStructure *next = RecordAt(File, Index + 1);
  if (const TSimpleTypeRow *row = SimpleType(typeCode)) {
    c->DataType = row->DataType;
    c->TypeAttr = DataTypeAttrsOf(row->DataType);
    if (!next) {
      LinkError("Corrupted qob file: ", File.FileName);
    } else if (typeCode == 27) {
      for (int i = 0; i < 4; ++i) c->Image[size_t(i)] = uint8_t(next->Ints[size_t(i + 1)]);
    } else if (typeCode == 21 || typeCode == 23 || typeCode == 28) {
      c->SetValue(next->Ints[1], next->Ints[1] < 0 ? -1 : 0);
    } else {
      const int32_t value = ValueBytes(*next);
      c->SetValue(value, value < 0 ? -1 : 0);
    }
  } else if (typeCode == 31 || typeCode == 32 || typeCode == 100 || typeCode == 30) {
    const int32_t size = c->Size;
    ReadTypeFromCode(c, typeCode, Index, File, true);
    if (typeCode != 100) c->Size = size > 0 ? size : c->Size;
  }
  // Link-time constants registered by the build take precedence.
  int o = LibraryConstants.IndexOf(c->LinkName);
  if (o < 0) o = LibraryConstants.IndexOf(c->SourceName);
  if (o >= 0) {
    const int32_t value = LibraryConstants.Value(o);
    c->SetValue(value, value < 0 ? -1 : 0);
  }
  return c;
}

TLinkerObject *TNewLinker::ReadRoutineRecord(int Index, const TQOBFile &File) {
  const TQOBStructure &r = *File.Items(Index);
  TLinkerObject *routine = NewObject();
  routine->IsRoutine = 1;
  routine->DataType = idtRoutine;
  routine->Line = LineOfPosition(r.Ints[2]);
  routine->SourceName = r.Strs[0];
  routine->SharedRegisters = r.Strs[3] == " " ? srTable : 0;
  routine->FileName = r.Strs[1];
  routine->LinkName = r.Strs[2].empty() ? r.Strs[0] : r.Strs[2];
  routine->Signature = r.Strs[4];
  routine->RoutineId = r.Ints[3];
  routine->Flags = uint32_t(r.Ints[4]);
  routine->RecordRomAddress = r.Ints[6];
  routine->RomAddress = r.Ints[6] >= 0 ? r.Ints[6] : -1;
  routine->Placed = r.Ints[6] > 0;
  const int32_t result = r.Ints[1];
  if (result >= 21 && result <= 27) {
    if (const TSimpleTypeRow *row = SimpleType(result)) routine->TypeAttr = DataTypeAttrsOf(row->DataType);
  } else if (result == 30 || result == 100 || result == 31 || result == 32) {
    // Type records stand behind a routine record only when it has a
    // structured result; other routine records follow each other.
    const TQOBStructure *next = RecordAt(File, Index + 1);
    if (next && next->Ints[0] == lrkTypeDescriptor) {
      if (result == 31 || result == 32) {
        routine->Target = ReadStructureType(Index + 1, File);
        routine->KindMark = result == 31 ? 8 : 9;
      } else {
        routine->IsPointer = 1;
        if (RecordAt(File, Index + 2)) routine->Target = ReadVariable(Index + 2, File);
      }
    }
  }
  TakeRoutineLocals(routine, File);
  return routine;
}

void TNewLinker::TakeRoutineLocals(TLinkerObject *Routine, const TQOBFile &File) {
  const TUnitRecordIndex &index = UnitIndex(File);
  auto it = index.FrameRecords.find(Routine->RoutineId);
  if (it == index.FrameRecords.end()) return;
  std::vector<std::pair<int32_t, TLinkerObject *>> params;
  for (int i : it->second) {
    const TQOBStructure &r = *File.Items(i);
    const int32_t storage = r.Ints[4];
    TLinkerObject *o = nullptr;
    if (r.Ints[0] == lrkVariable && (storage == 0 || storage == 10)) {
      o = ReadVariable(i, File);
      Routine->Locals.push_back(o);
    } else if (r.Ints[0] == lrkVariable && (storage == 1 || storage == 11)) {
      o = ReadVariable(i, File);
      params.emplace_back(TryTextToInt(Trim(r.Strs[3])).value_or(0), o);
    } else if (r.Ints[0] == lrkConstant && (storage == 0 || storage == 10)) {
      o = ReadConstantRecord(i, File);
      o->OperandClass = ocCodeConstant;
      Routine->Locals.push_back(o);
    }
    if (o) o->OwnerName = Routine->SourceName;
  }
  // Parameters stand in the order of their position, whatever the order of
  // their records.
  std::stable_sort(params.begin(), params.end(), [](auto &a, auto &b) { return a.first < b.first; });
  for (auto &p : params) Routine->Params.push_back(p.second);
}

void TNewLinker::ReadRoutineCalls(TLinkerObject *Routine, const TQOBFile &File) {
  const TUnitRecordIndex &index = UnitIndex(File);
  auto it = index.CallRecords.find(LowerCase(Routine->SourceName));
  if (it == index.CallRecords.end()) return;
  const std::vector<int> records = it->second;  // loading a used unit may index another file
  for (int i : records) {
    const TQOBStructure &r = *File.Items(i);
    if (SameText(r.Strs[2], "nil")) break;
    Routine->Calls.emplace_back(r.Strs[2], r.Ints[3]);
    if (!r.Strs[4].empty()) CallCauses[{LowerCase(Routine->SourceName), LowerCase(r.Strs[2])}] = r.Strs[4];
    if (!r.Strs[3].empty() && !SameText(r.Strs[3], Routine->FileName)) LoadUsedUnit(r.Strs[3]);
  }
}

TLinkerObject *TNewLinker::ReadStructureType(int Index, const TQOBFile &File) {
  const TQOBStructure *head = RecordAt(File, Index);
  if (!head) return nullptr;
  const int32_t number = head->Ints[2];
  if (StructureCache) {
    auto it = StructureCache->find(number);
    if (it != StructureCache->end()) return it->second;
  }
  const std::unordered_map<int32_t, int> &declared = UnitIndex(File).RecordTypes;
  const auto own = declared.find(number);
  const int first = own == declared.end() ? -1 : own->second;
  if (first < 0)
    if (TLinkerObject *type = DeclaredStructureType(number, File)) {
      if (StructureCache) (*StructureCache)[number] = type;
      return type;
    }
  TLinkerObject *type = NewObject();
  type->DataType = idtRecord;
  MemberLists.push_back(std::make_unique<TMemberList>());
  type->MemberList = MemberLists.back().get();
  type->MemberList->Identity = ++FNextMemberList;
  if (StructureCache) (*StructureCache)[number] = type;
  if (first < 0) return type;
  const int32_t count = File.Items(first)->Ints[1];
  for (int i = first + 1; i < File.Count() && int32_t(type->MemberList->Members.size()) < count; ++i) {
    if (File.Kind(i) != lrkRecordMember) continue;
    if (!RecordAt(File, i + 1)) {
      LinkError("Corrupted qob file: ", File.FileName);
      break;
    }
    TLinkerObject *member = ReadVariable(i + 1, File);
    type->MemberList->Members.push_back(member);
    type->Members.push_back(member);
  }
  return type;
}

TLinkerObject *TNewLinker::DeclaredStructureType(int32_t Number, const TQOBFile &Naming) {
  for (const auto &e : UnitFiles.Items()) {
    const std::string path = ResolveCaseInsensitive(e.Name);
    const TQOBFile *file = path.empty() ? nullptr : UnitObject(path);
    if (!file || file == &Naming) continue;
    const std::unordered_map<int32_t, int> &declared = UnitIndex(*file).RecordTypes;
    const auto at = declared.find(Number);
    if (at == declared.end()) continue;
    std::unordered_map<int32_t, TLinkerObject *> &cache = FDeclaredStructures[file];
    if (const auto known = cache.find(Number); known != cache.end()) return known->second;
    // The members name the declaring unit's source files and record types.
    std::vector<std::string> sources;
    for (int i = 0; i < file->Count(); ++i)
      if (file->Kind(i) == lrkSourceFile) sources.push_back(file->Items(i)->Strs[0]);
    auto *savedCache = StructureCache;
    std::vector<std::string> savedFiles = std::move(CurrentUnitFiles);
    StructureCache = &cache;
    CurrentUnitFiles = std::move(sources);
    TLinkerObject *type = ReadStructureType(at->second, *file);
    StructureCache = savedCache;
    CurrentUnitFiles = std::move(savedFiles);
    return type;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Routine code

void TNewLinker::LoadNeededRoutines() {
  for (TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread}) {
    for (int i = thread->Count() - 1; i >= 0; --i) {
      TLinkerObject *routine = thread->Object(i);
      if (!routine) {
        LinkError("Routine not found  " + thread->Name(i));
        continue;
      }
      LoadRoutines(routine->SourceName, routine->FileName);
      if (Cancel) return;
    }
  }
  static const char *const kPic18Core[] = {
      "WREG",     "STATUS",   "PCL",     "PCLATH",   "PCLATU",   "TOSU",     "TOSH",    "TOSL",    "FSR0L",
      "FSR0H",    "INDF0",    "FSR1L",   "FSR1H",    "INDF1",    "FSR2L",    "FSR2H",   "INDF2",   "BSR",
      "PRODL",    "PRODH",    "TBLPTRL", "TBLPTRH",  "TBLPTRU",  "TABLAT",   "POSTINC0", "POSTDEC0", "PLUSW0",
      "PREINC0",  "POSTINC1", "POSTDEC1", "PLUSW1",  "PREINC1",  "POSTINC2", "POSTDEC2", "PLUSW2",  "PREINC2"};
  static const char *const kPic16Core[] = {"STATUS", "PCLATH", "PCL", "INDF", "FSR", "___DoICPSavePCLATH",
                                           "___DoICPHiAddr", "___DoICPLoAddr"};
  if (IsPic18()) {
    for (const char *name : kPic18Core)
      if (!RamNames.Contains(name)) RamNames.Add(name);
  } else {
    for (const char *name : kPic16Core)
      if (!RamNames.Contains(name)) RamNames.Add(name);
  }
}

void TNewLinker::LoadRoutines(const std::string &Name, std::string UnitFile) {
  if (UnitFile.empty()) {
    if (TLinkerObject *r = FindRoutine(Name)) UnitFile = r->FileName;
  }
  const bool math = IsMathUnit(UnitFile);
  const std::string bare = ChangeFileExt(ExtractFileName(UnitFile), "");
  const std::string path = FindUnitObject(UnitFile);
  if (path.empty()) {
    LinkError(bare + ".qob file", "not found");
    return;
  }
  int32_t base = 0;
  for (const auto &e : UnitFiles.Items())
    if (SameText(ExtractFileName(e.Name), ExtractFileName(path))) {
      base = std::max(e.Value, 0);
      break;
    }
  const TQOBFile *unit = UnitObject(path);
  if (!unit) {
    LinkError(bare + ".qob file ", "corrupted");
    return;
  }
  RoutineFile = unit;
  const TQOBFile &file = *unit;
  const TUnitRecordIndex &index = UnitIndex(file);
  int start = -1;
  auto it = index.RoutineStarts.find(LowerCase(Name));
  if (it != index.RoutineStarts.end()) start = it->second;
  if (start < 0) {
    // The routine-start record names a routine by its link name when the
    // routine is known under that name.
    if (TLinkerObject *r = FindRoutine(Name)) {
      auto byLink = index.RoutineStarts.find(LowerCase(r->LinkName));
      if (byLink != index.RoutineStarts.end()) start = byLink->second;
    }
  }
  if (start < 0) {
    // At the routine's declaration: the unit whose object lacks its code.
    LinkErrorAt(FindRoutine(Name), "Routine not found: ", Name);
    return;
  }
  // A record's source file is an index into the unit's own files, which the
  // link's list holds from base on; any other index is damage.
  // Records are read straight into the copies, so that the code of a unit
  // kept packed stays so.
  auto copy = [&](int i, bool rebase) {
    auto c = std::make_unique<TQOBStructure>();
    file.CopyRecord(i, *c);
    c->Id = 0;
    if (rebase && (c->Ints[5] < 0 || int64_t(base) + c->Ints[5] >= SourceFiles.Count())) return false;
    if (rebase) c->Ints[5] += base;
    Output->Add(std::move(c));
    return true;
  };
  if (!copy(start, true)) {
    LinkError(bare + ".qob file ", "corrupted");
    return;
  }
  const int count = file.Count();
  const std::string progress = OnProgress ? "Linking routine " + Name : std::string();
  for (int i = start + 1; i < count; ++i) {
    if (Progress(progress, i, count)) {
      ReportUserAbort();
      return;
    }
    switch (file.Kind(i)) {
      case lrkInstruction:
      case lrkAsmInstruction:
      case lrkLabel:
      case lrkSourceLine:
        if (!copy(i, true)) {
          LinkError(bare + ".qob file ", "corrupted");
          return;
        }
        break;
      case lrkRoutineEnd:
        copy(i, false);
        return;
      case lrkRoutineStart:
        // The next routine begins: this one has no end record.
        LinkError(bare + ".qob file ", "corrupted");
        return;
      case lrkGlobalUsed: {
        const TQOBStructure &r = *file.Items(i);
        if (!RamNames.Contains(r.Strs[0])) math ? RamNames.Insert(0, r.Strs[0]) : void(RamNames.Add(r.Strs[0]));
        break;
      }
      case lrkConstantUsed: {
        const TQOBStructure &r = *file.Items(i);
        if (!ConstNames.Contains(r.Strs[2])) ConstNames.Add(r.Strs[2]);
        break;
      }
      default:
        break;
    }
  }
  LinkError(bare + ".qob file ", "corrupted");
}
