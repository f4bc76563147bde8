// Unit generation: after the whole unit is parsed, report unused symbols and
// undefined results, optimise the MIR, write the symbol, type and dependency
// records around the code generator's records and save the unit object.
#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "codegen/unMIRmachine.h"
#include "codegen/unNewVirtualMachine.h"
#include "compiler/unBuildOutputs.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unQobFile.h"
#include "compiler/unRoutineStream.h"
#include "compiler/unUnitFreshness.h"
#include "platform/FileDate.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

// ---------------------------------------------------------------- records put by other parts

bool TPascalCompiler::AddQobRecord(const std::string &Name, uint16_t Value, uint16_t Kind, int32_t Data,
                                   int32_t Index) {
  try {
    auto r = NewUnitRecord(Kind);
    r->Ints[1] = Value;
    r->Ints[2] = Data;
    r->Strs[0] = Name;
    r->Strs[2] = PendingComment;
    if (Kind == 997) r->Strs[1] = ExtractFileName(FileName);
    PendingComment.clear();
    if (Index >= 0 && UnitRecords) {
      UnitRecords->Insert(Index, r.get());
      r.release();
    }
  } catch (const std::exception &) {
    return true;
  }
  return false;
}

bool TPascalCompiler::InsertQobRecord(const std::string &Name, uint16_t Value, uint16_t Kind, int32_t Data,
                                      int32_t Index, int32_t Address) {
  try {
    auto r = NewUnitRecord(Kind);
    r->Ints[1] = Value;
    r->Ints[2] = Data;
    r->Ints[6] = Address;
    r->Strs[0] = Name;
    PendingComment.clear();
    if (UnitRecords) {
      UnitRecords->Insert(Index == -1 ? 0 : Index, r.get());
      r.release();
    }
  } catch (const std::exception &) {
    return true;
  }
  return false;
}

// The first cached operand under the name, through the cache's index (a
// search of the cache list itself made record writing quadratic in the
// number of operands).
TIntermObj *TPascalCompiler::FindOperand(const std::string &LinkName) const { return CachedOperand(LinkName); }

// ---------------------------------------------------------------- helpers

namespace {

constexpr int32_t kNoStackUsage = 1000000;  // TIntermObj::RoutineId of a fresh object

bool SameSource(const std::string &A, const std::string &B) { return SameText(ExtractFileName(A), ExtractFileName(B)); }

// Record code of a routine's result: 20 without result, the simple code, 100
// for an array, 0 for any other type.
int32_t ResultTypeCode(const TFunction &R) {
  if (!R.ResultType) return utcNone;
  if (int32_t code = SimpleTypeCode(R.ResultType)) return code;
  return R.ResultType->Kind == stkArray ? utcArray : 0;
}

TFunction *RoutineNamed(const TProceduresList &Routines, std::string_view Name) {
  for (TFunction *f : Routines)
    if (SameText(f->Name, Name)) return f;
  return nullptr;
}

// Lets the optimiser drop a variable: its operand's data type is "not set".
void DropOperand(TPascalCompiler &C, const TVariable &V) {
  if (TIntermObj *op = C.FindOperand(V.LinkName)) op->DataType = idtNotSet;
}

bool ProgrammerVariable(const TVariable &V) { return !V.Register && !V.IsTemporary && V.Declared; }

// The clock stamp (1002): the project clock when the unit depends on it.
std::unique_ptr<TQOBStructure> ClockStampRecord(const TPascalCompiler &C) {
  auto r = NewUnitRecord(urkClockStamp);
  r->Ints[6] = C.ClockDependent ? 1 : 0;
  r->Strs[1] = C.ClockDependent ? FloatToText(C.Clock) : std::string(kClockIndependent);
  return r;
}

// Source date stamp (1000): the source's file date (now, when the file is
// missing), raised so that it never matches when the unit must be
// recompiled at every use.
int32_t SourceDateStamp(const TPascalCompiler &C) {
  int32_t date = FileAge(ResolveCaseInsensitive(C.FileName));
  if (date == -1) date = DateTimeToFileDate(std::time(nullptr));
  if (C.ForceRecompile) date += kForceRecompileStamp;
  return date;
}

// A PIC18 instruction number of TBLRD in any of its forms.
bool IsTableRead(int32_t Number) {
  constexpr int32_t kFirstTableRead = 69, kLastTableRead = 72;  // TBLRD* .. TBLRD+*
  static_assert(Pic18Opcodes[kFirstTableRead - 1].Mnemonic == "TBLRD*" &&
                Pic18Opcodes[kLastTableRead - 1].Mnemonic == "TBLRD+*");
  return Number >= kFirstTableRead && Number <= kLastTableRead;
}

// Removes a unit object that an earlier compilation left, so that a failed
// compilation never leaves an object that looks complete.
void RemoveUnitObject(const std::string &SourcePath) {
  RemoveBuildOutput(UnitObjectPath(SourcePath), TBuildOutput::UnitObject);
}

// Writes the unit object. An object of the object cache goes to a folder
// that may not exist yet, or no longer (the cache was removed while the
// build ran): its folders are made (again) before the write and, when the
// write finds its folder gone, again. False with the file and the
// system's reason in Why.
bool WriteUnitObject(const TQOBFile &Records, const std::string &ObjectPath, std::string &Why) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string folderWhy, error;
    if (!MakeCacheFolders(ObjectPath, &folderWhy)) {
      Why = PathWithReason(ObjectPath, folderWhy);
      return false;
    }
    ClearUntrustedCacheFile(ObjectPath);
    if (Records.SaveToFile(ObjectPath, &error) == 0) {
      CloseCacheFile(ObjectPath);
      return true;
    }
    Why = PathWithReason(ObjectPath, error);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(ObjectPath).parent_path(), ec)) break;
  }
  return false;
}

// ---- the steps of GenerateUnit

// 1. Auxiliary routines that collected callees get an empty body.
void AddAuxRoutineBodies(TPascalCompiler &C) {
  for (TFunction *aux : C.AuxRoutines) {
    if (aux->Calls.empty()) continue;
    TIntermObj *op = C.RoutineOperand(aux);
    C.Mir->EmitRoutineBegin(op);
    C.Mir->EmitRoutineEnd(op);
  }
}

// A function whose result no statement set. After a parse error the parse
// only winds down: the bodies it did not read to their end (the one holding
// the error, those around it and those behind it) may set their results in
// the text it skipped, so only a body read to its end, with no error counted
// before, tells.
bool ResultNeverSet(const TVariable &V, bool ParsedCleanly) {
  return SameText(V.Name, "result") && (ParsedCleanly || (V.Owner && V.Owner->BodyEnd != 0));
}

// 2. Unused results are errors; unused variables of the programmer's are
// left for the optimiser to drop.
void ExamineUnusedBeforeOptimising(TPascalCompiler &C) {
  const bool parsedCleanly = C.ErrorCount == 0;
  for (TVariable *v : *C.Variables) {
    if (v->Used) continue;
    if (v->Scope == vsLocal || v->Scope == vsAbsolute) {
      if (SameText(v->Name, "result")) {
        if (ResultNeverSet(*v, parsedCleanly))
          C.Error(48, v->Owner ? v->Owner->DeclPosition : 0, v->Owner ? v->Owner->Name : std::string());
      } else if (C.UnusedLocalDropped(*v)) {
        DropOperand(C, *v);
      }
    } else if (v->Scope == vsGlobal && v->Kind == vkVariable && ProgrammerVariable(*v)) {
      DropOperand(C, *v);
    }
  }
}

// 4. One routine record per routine of this source, last routine first.
void AddRoutineRecords(TPascalCompiler &C) {
  std::vector<std::unique_ptr<TQOBStructure>> records;
  for (int i = 0; i < C.Routines->Count(); ++i) {
    TFunction *f = (*C.Routines)[i];
    if (!SameSource(f->FileName, C.FileName)) continue;
    f->RoutineId = i;
    auto r = NewUnitRecord(urkRoutine);
    r->Ints[1] = ResultTypeCode(*f);
    r->Ints[2] = f->DeclPosition;
    r->Ints[3] = i;
    r->Ints[6] = f->FixedAddress;
    r->Strs[0] = f->Name;
    r->Strs[1] = ExtractFileName(f->FileName);
    r->Strs[2] = f->LinkName;
    records.push_back(std::move(r));
  }
  InsertUnitRecordsFront(*C.UnitRecords, std::move(records));
}

// 5. The used units, in uses-list order, in front of the routines.
// Each carries the stamp of the object the unit was compiled against.
void AddUsesRecords(TPascalCompiler &C) {
  for (int i = C.UsedUnitNames.Count() - 1; i >= 0; --i) {
    auto r = NewUnitRecord(urkUses);
    r->Strs[0] = LowerCase(C.UsedUnitNames[i]);
    // The name as written, by which the unit's file was looked for.
    r->Strs[1] = i < C.UsedUnitSpellings.Count() ? C.UsedUnitSpellings[i] : C.UsedUnitNames[i];
    if (auto stamp = C.UsedUnitStamps.find(r->Strs[0].str()); stamp != C.UsedUnitStamps.end())
      StampUsesRecord(*r, stamp->second);
    InsertUnitRecordFront(*C.UnitRecords, std::move(r));
  }
}

// The files the includes read, in front: their path, date and content, the
// name each include wrote and the text that held it (IncludedFileRecord).
void AddIncludedFileRecords(TPascalCompiler &C) {
  std::vector<std::unique_ptr<TQOBStructure>> records;
  for (const TIncludedFile &file : C.IncludedFiles) {
    auto r = NewUnitRecord(urkIncludedFile);
    r->Strs[0] = file.Path;
    r->Strs[1] = file.Name;
    r->Ints[1] = FileAge(file.Path);
    r->Ints[5] = file.Includer;
    StampSourceContent(*r, file.Checksum, file.Length);
    records.push_back(std::move(r));
  }
  InsertUnitRecordsFront(*C.UnitRecords, std::move(records));
}

// 7. Record types with their fields; each gets its identifier.
void AddRecordTypeRecords(TPascalCompiler &C) {
  int32_t id = RecordTypeIdBase(C.UnitName);
  for (int i = 0; i < C.Types->Count(); ++i) {
    TStructuredType *t = C.Types->Objects(i);
    if (t->Kind != stkRecord) continue;
    t->TypeId = ++id;
    auto r = NewUnitRecord(urkRecordType);
    r->Strs[0] = t->Name;
    r->Ints[1] = t->Fields.Count();
    r->Ints[2] = t->TypeId;
    r->Ints[3] = t->ImplementationOnly ? 1 : 0;
    AppendUnitRecord(*C.UnitRecords, std::move(r));
    for (TVariable *field : t->Fields) {
      AppendUnitRecord(*C.UnitRecords, NewUnitRecord(urkFieldMarker));
      C.AddVariableRecords(field, true);
    }
  }
}

// 8. Type aliases in declaration order, then the named array and pointer
// types of the interface (records have their own records): each its name
// and the type records of a variable of that type, so that a program that
// uses the unit knows the type whether or not the unit has such a variable.
void AddAliasRecords(TPascalCompiler &C) {
  for (int i = 0; i < C.TypeAliasNames.Count(); ++i) {
    auto r = NewUnitRecord(urkTypeAlias);
    r->Strs[0] = C.TypeAliasNames[i];
    r->Strs[1] = i < C.TypeAliasTargets.Count() ? C.TypeAliasTargets[i] : std::string();
    AppendUnitRecord(*C.UnitRecords, std::move(r));
  }
  for (int i = 0; i < C.Types->Count(); ++i) {
    TStructuredType *t = C.Types->Objects(i);
    if (!t || !t->Named || t->ImplementationOnly || (t->Kind != stkArray && t->Kind != stkPointer) ||
        !SameText(C.Types->Strings(i), t->Name))
      continue;
    auto r = NewUnitRecord(urkNamedType);
    r->Ints[1] = t->Kind == stkArray ? utcArray : utcPointer;
    r->Strs[0] = t->Name;
    AppendUnitRecord(*C.UnitRecords, std::move(r));
    TVariable instance;
    instance.Name = t->Name;
    instance.SetType(t);
    C.AddTypeRecords(&instance, t);
  }
}

// 9. Hints on unused symbols, then the records of the variables kept.
void AddVariableSectionRecords(TPascalCompiler &C) {
  const std::string sourceName = ExtractFileName(C.FileName);
  for (TVariable *v : *C.Variables) {
    const bool unused = !v->Used;
    const bool ours = ProgrammerVariable(*v) && SameSource(v->FileName, C.FileName);
    if (unused && (v->Scope == vsLocal || v->Scope == vsAbsolute)) {
      if (SameText(v->Name, "result")) {
        C.Error(48, v->Owner ? v->Owner->DeclPosition : 0, v->Owner ? v->Owner->Name : std::string());
      } else if (ours) {
        if (v->Kind == vkVariable) {
          // The hidden counter of a for loop ("?" + the control variable's
          // name) is the compiler's own: dropped silently.
          if (v->Name.empty() || v->Name[0] != '?') C.Hint(1, v->DeclPosition, v->Name, sourceName);
          if (v->Scope == vsLocal) DropOperand(C, *v);
        } else {
          C.Hint(4, v->DeclPosition, v->Name);
        }
      }
      continue;
    }
    if (unused && v->Scope == vsParameter && v->Kind == vkVariable && ours)
      C.Hint(1, v->DeclPosition, v->Name, sourceName);
    if (unused && v->Scope == vsGlobal && v->Kind == vkVariable && ProgrammerVariable(*v)) {
      // A unit's variable declared before "implementation" is there for the
      // units and the program that use the unit: their use of it is no use
      // this unit sees. One of the implementation part is the unit's own.
      if (!C.IsUnit || v->Qualified) C.Hint(1, v->DeclPosition, v->Name, sourceName);
      DropOperand(C, *v);
    }
    if (!unused && v->Scope == vsLocal) {
      TIntermObj *op = C.FindOperand(v->LinkName);
      if (op && v->Owner && C.FindOperand(v->Owner->LinkName) && op->DataType == idtNotSet) {
        C.Hint(11, v->DeclPosition, v->Name + " (" + (v->Owner ? v->Owner->Name : std::string()) + ")");
        continue;
      }
    }
    if (C.IsUnit) v->Used = 1;
    if (v->Scope != vsAbsolute && v->Declared && !v->IsTemporary) C.AddVariableRecords(v, false);
  }
}

// 10. The frame areas the optimiser gave routines (unnamed locals of their
// operands): each is written as a byte array local of the routine.
void AddFrameAreaRecords(TPascalCompiler &C) {
  TStructuredType *byteType = C.FindType("byte");
  if (!byteType) byteType = C.ByteType;
  for (TFunction *f : *C.Routines) {
    TIntermObj *op = C.FindOperand(f->LinkName);
    if (!op) continue;
    for (TIntermObj *local : op->Locals) {
      if (!local || !Trim(local->LinkName).empty()) continue;
      const std::string name = "?T" + IntToText(C.Types->Count()) + "_" + f->LinkName;
      auto *area = new TStructuredType;
      area->SetFile(C.FileName);
      area->SetName(name);
      area->Kind = stkArray;
      area->Named = 0;
      area->BaseType = byteType;
      area->SetLow(0);
      area->SetHigh(local->Size - 1);
      C.Types->AddObject(name, area);
      TVariable frame;
      frame.SetOwner(f);
      frame.SetScope(vsLocal);
      frame.SetName(name);
      frame.LinkName = name;
      frame.SetType(area);
      C.AddVariableRecords(&frame, false);
    }
  }
}

// 11. Start of all code and the routines placed by address.
void AddOrgRecords(TPascalCompiler &C) {
  if (C.OrgAllAddress != -1) {
    auto r = NewUnitRecord(urkOrgAll);
    r->Ints[1] = C.OrgAllAddress;
    AppendUnitRecord(*C.UnitRecords, std::move(r));
  }
  for (int i = 0; i < C.OrgRoutines.Count(); ++i) {
    auto *f = dynamic_cast<TFunction *>(C.OrgRoutines.Objects(i));
    auto r = NewUnitRecord(urkRoutineOrg);
    r->Strs[0] = f ? f->Name : C.OrgRoutines[i];
    r->Ints[1] = f ? f->FixedAddress : -1;
    AppendUnitRecord(*C.UnitRecords, std::move(r));
    if (f) f->FixedAddress = -1;
  }
}

// 13. Source file, device and clock stamp at the front.
void InsertIdentificationRecords(TPascalCompiler &C) {
  InsertUnitRecordFront(*C.UnitRecords, ClockStampRecord(C));
  auto device = NewUnitRecord(urkDevice);
  device->Ints[1] = DeviceFamilyCode(C.Device);
  device->Ints[2] = C.IcdBuild ? 1 : 0;
  device->Ints[3] = kUnitObjectLayout;
  device->Strs[0] = C.Device;
  InsertUnitRecordFront(*C.UnitRecords, std::move(device));
  auto source = NewUnitRecord(urkSourceFile);
  source->Strs[0] = ExtractFileName(C.FileName);
  InsertUnitRecordFront(*C.UnitRecords, std::move(source));
}

// Adds to Names the routines (lower-case names of their code blocks) whose
// code among the records still held as objects reads code memory through
// the table pointer (TBLRD in any of its forms); packed routines were looked
// at before they were packed (RoutineCodeDone).
void AddTableReadingRoutines(const TQOBFile &Records, std::unordered_set<std::string> &Names) {
  std::string routine;
  for (int i = 0; i < Records.Count(); ++i) {
    if (Records.IsPacked(i)) continue;
    const TQOBStructure &r = *Records[i];
    if (r.Kind() == urkRoutineStart)
      routine = LowerCase(r.Strs[0]);
    else if (r.Kind() == urkRoutineEnd)
      routine.clear();
    else if ((r.Kind() == urkInstruction || r.Kind() == urkAsmInstruction) && !routine.empty() &&
             IsTableRead(r.Ints[1]))
      Names.insert(routine);
  }
}

// 15. What the optimiser and the code generator learnt about each routine:
// the scratch cells it uses and (PIC18) whether it reads code memory through
// the table pointer, as the code generator marked it or as its code shows.
void CompleteRoutineRecords(TPascalCompiler &C) {
  std::unordered_set<std::string> &tableReaders = C.CodeTableReaders;
  if (C.IsPic18) AddTableReadingRoutines(*C.UnitRecords, tableReaders);
  for (int i = 0; i < C.UnitRecords->Count(); ++i) {
    if (C.UnitRecords->Kind(i) != urkRoutine) continue;
    TQOBStructure *r = (*C.UnitRecords)[i];
    TIntermObj *op = C.FindOperand(r->Strs[2]);
    r->Ints[4] = op && op->RoutineId != kNoStackUsage ? op->RoutineId : 0;
    const bool marked = op && op->PassMode == 0;
    const bool reads = tableReaders.count(LowerCase(r->Strs[0])) || tableReaders.count(LowerCase(r->Strs[2]));
    r->Strs[3] = C.IsPic18 && (marked || reads) ? " " : "";
  }
}

// Points UnitRecords at a list of its own while there is no code generator,
// so that the records of a failed unit can still be written.
class TRecordListGuard {
 public:
  explicit TRecordListGuard(TPascalCompiler &C) : FC(C), FBorrowed(!C.UnitRecords) {
    if (FBorrowed) C.UnitRecords = &FOwn;
  }
  ~TRecordListGuard() {
    if (FBorrowed) FC.UnitRecords = nullptr;
  }
  TRecordListGuard(const TRecordListGuard &) = delete;
  TRecordListGuard &operator=(const TRecordListGuard &) = delete;

 private:
  TPascalCompiler &FC;
  bool FBorrowed;
  TQOBFile FOwn;
};

}  // namespace

// ---------------------------------------------------------------- GenerateUnit

bool TPascalCompiler::UnusedLocalDropped(const TVariable &V) const {
  return !V.Used && V.Scope == vsLocal && V.Kind == vkVariable && !SameText(V.Name, "result") &&
         ProgrammerVariable(V) && SameSource(V.FileName, FileName);
}

void TPascalCompiler::DropUnusedLocals(const TFunction &Routine) {
  for (TVariable *v : Routine.Variables)
    if (v && UnusedLocalDropped(*v)) DropOperand(*this, *v);
}

void TPascalCompiler::PrepareOptimiser() {
  Mir->ProjectInfo = Project;
  Mir->SourceFiles.Clear();
  Mir->SourceFiles.Add(ExtractFileName(FileName));
  Mir->TargetIsPic16 = !IsPic18;
}

// 3. The optimiser; a failure is an internal error. The parts optimised
// while the unit was parsed come first, with what they reported.
int32_t TPascalCompiler::OptimiseRest() {
  if (Mir->OnError)
    for (const TMirError &e : Stream->OptimiserErrors) Mir->OnError(e);
  try {
    if (Stream->OptimiserFailed) throw std::runtime_error("optimiser failed");
    PrepareOptimiser();
    Mir->Optimize();
  } catch (const std::exception &) {
    Error(21, 0, "E124");
    return 1;
  }
  return 0;
}

int32_t TPascalCompiler::GenerateUnit() {
  TRecordListGuard records(*this);
  const std::string objectPath = UnitObjectPath(FileName);
  CodeTableReaders.clear();
  // A unit path may point anywhere: a file of the object's name that is no
  // unit object is the user's, and stays.
  if (!BuildMayReplace(objectPath, TBuildOutput::UnitObject))
    return Error(57, 0, objectPath, NotReplacedReason(objectPath, TBuildOutput::UnitObject));
  try {
    AddAuxRoutineBodies(*this);
    ExamineUnusedBeforeOptimising(*this);
    // A unit whose parse met only errors that did not stop it (constant
    // divisions by zero) is still optimised, for what the optimiser finds
    // too (a divisor that holds 0); it is not generated.
    const bool parsed = ErrorCount == 0;
    ReportPendingErrors();
    if (parsed) OptimiseRest();
    AddRoutineRecords(*this);
    AddUsesRecords(*this);
    if (ErrorCount != 0) {
      // A unit object is written whole or not at all: without one, the next
      // use compiles the unit again.
      RemoveUnitObject(FileName);
      return ErrorCount;
    }
    AddRecordTypeRecords(*this);
    AddAliasRecords(*this);
    AddVariableSectionRecords(*this);
    if (ErrorCount != 0) {
      RemoveUnitObject(FileName);
      return ErrorCount;
    }
    AddFrameAreaRecords(*this);
    AddOrgRecords(*this);
    if (GenerateCodeRecords() != 0) {
      RemoveUnitObject(FileName);
      return 1;
    }
    AddIncludedFileRecords(*this);
    InsertIdentificationRecords(*this);
    AddCallTreeRecords();
    CompleteRoutineRecords(*this);
    AppendUnitRecord(*UnitRecords, ClockStampRecord(*this));
    auto date = NewUnitRecord(urkSourceDate);
    date->Ints[1] = SourceDateStamp(*this);
    StampSourceContent(*date, SourceChecksum, SourceBytes);
    InsertUnitRecordFront(*UnitRecords, std::move(date));
    if (std::string why; !WriteUnitObject(*UnitRecords, objectPath, why)) {
      Error(59, 0, why);
      RemoveUnitObject(FileName);
      return 1;
    }
  } catch (const std::exception &) {
    RemoveUnitObject(FileName);
    return 1;
  }
  return 0;
}

void TPascalCompiler::RoutineCodeDone(int32_t FirstRecord) {
  TQOBFile &records = CodeGenerator->Records;
  if (IsPic18 && FirstRecord < records.Count() && records.Kind(FirstRecord) == urkRoutineStart) {
    for (int i = FirstRecord + 1; i < records.Count(); ++i) {
      const TQOBStructure &r = *records[i];
      if ((r.Kind() == urkInstruction || r.Kind() == urkAsmInstruction) && IsTableRead(r.Ints[1])) {
        CodeTableReaders.insert(LowerCase(records[FirstRecord]->Strs[0]));
        break;
      }
    }
  }
  records.Pack(FirstRecord);
}

int32_t TPascalCompiler::GenerateCodeRecords() {
  if (!CodeGenerator) return StepNotAvailable("Code generation");
  CodeGenerator->SourceFiles = &Mir->SourceFiles;
  CodeGenerator->ContextSavingDisabled = ContextSavingDisabled;
  // What the code generator cannot generate is an internal error of the unit.
  CodeGenerator->OnError = [this](const TCodeGenError &E) { Error(21, PackPosition(E.Line, 1), E.Text); };
  CodeGenerator->OnRoutineDone = [this](int32_t FirstRecord) { RoutineCodeDone(FirstRecord); };
  // The parts generated while the unit was parsed come first, with what
  // they reported.
  for (const TCodeGenError &e : Stream->CodeErrors) CodeGenerator->OnError(e);
  if (!Stream->Started) CodeGenerator->BeginGeneration();
  const int32_t errors = Stream->CodeErrorCount + CodeGenerator->GeneratePart(*Mir);
  for (const auto &[caller, callee] : Stream->Calls) NoteRoutineCall(caller, callee);
  Stream->Calls.clear();
  // The records of the parse and of the steps before this one go in front
  // of the code.
  if (UnitRecords && UnitRecords != &CodeGenerator->Records) {
    CodeGenerator->Records.MoveInFront(*UnitRecords);
    UnitRecords = &CodeGenerator->Records;
  }
  return errors == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- call edges

void TPascalCompiler::AddCallTreeRecords() {
  if (!UnitRecords) return;
  std::vector<std::unique_ptr<TQOBStructure>> edges;
  auto edge = [this, &edges](const TFunction &Caller, const TFunction *Callee) {
    auto r = NewUnitRecord(urkCallEdge);
    r->Ints[1] = Caller.ResultType ? SimpleTypeCode(Caller.ResultType) : int32_t(utcNone);
    r->Ints[2] = Caller.DeclPosition;
    r->Strs[0] = Caller.Name;
    r->Strs[1] = ExtractFileName(Caller.FileName);
    if (Callee) {
      r->Strs[2] = Callee->Name;
      r->Strs[3] = ExtractFileName(Callee->FileName);
      // What the caller wrote, when the compiler made the call.
      const std::pair<std::string, std::string> pair(LowerCase(Caller.Name), LowerCase(Callee->Name));
      if (auto it = CallCauses.find(pair); it != CallCauses.end() && !WrittenCalls.count(pair))
        r->Strs[4] = it->second;
    } else {
      r->Strs[2] = "nil";
      r->Ints[6] = Caller.FixedAddress;
    }
    edges.push_back(std::move(r));
  };
  // Depth first over the callees of the same unit; each callee of the same
  // unit is walked before the edge to it is written. Iterative, so that a
  // long call chain cannot exhaust the stack.
  std::set<const TFunction *> visited;
  struct TFrame {
    TFunction *Routine;
    size_t Next;
    bool CalleeWalked;
  };
  auto walk = [&](TFunction *Start) {
    if (!Start || !visited.insert(Start).second) return;
    if (Start->Calls.empty()) return edge(*Start, nullptr);
    std::vector<TFrame> stack{{Start, 0, false}};
    while (!stack.empty()) {
      TFrame &f = stack.back();
      if (f.Next >= f.Routine->Calls.size()) {
        stack.pop_back();
        continue;
      }
      TFunction *callee = f.Routine->Calls[f.Next];
      if (!callee) {
        ++f.Next;
        continue;
      }
      if (!f.CalleeWalked && SameText(callee->UnitName, f.Routine->UnitName)) {
        f.CalleeWalked = true;
        if (visited.insert(callee).second) {
          if (callee->Calls.empty())
            edge(*callee, nullptr);
          else
            stack.push_back({callee, 0, false});
          continue;
        }
      }
      edge(*f.Routine, callee);
      ++f.Next;
      f.CalleeWalked = false;
    }
  };
  walk(CurrentRoutine);
  walk(RoutineNamed(*Routines, "interrupt"));
  walk(RoutineNamed(*Routines, "interrupt_low"));
  InsertUnitRecordsFront(*UnitRecords, std::move(edges));
}
