// Statement temporaries: the RAM that one statement's string values and
// structured results take (the work buffers of chains of concatenations,
// copies of string constants, the buffers that called functions write
// their structured results into). All of a routine's lie in one local of
// the routine, "?" + routine + "_Local_Text"; each is an alias of it at an
// offset. Offsets are taken like a stack from the statement's start and
// given back where the expression parts say a value is consumed, so the
// next statement uses the same bytes: the local is as large as the
// statement that needs most, and the build says how large (hint 19).
#include <string>

#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "platform/StrUtils.h"

void TPascalCompiler::BeginStatementTemporaries(int32_t Position) {
  StatementTempRoutine = CurrentRoutine;
  StatementTempBytes = 0;
  StatementPosition = Position;
}

TVariable *TPascalCompiler::NewStatementTemporary(TStructuredType *Type, int32_t Bytes, uint8_t Kind) {
  if (!CurrentRoutine || !Type) return nullptr;
  if (Bytes < 1) Bytes = 1;
  // An expression outside a statement (none is known) starts afresh too.
  if (StatementTempRoutine != CurrentRoutine) BeginStatementTemporaries(CurrentPosition());
  const int32_t offset = StatementTempBytes;
  StatementTempBytes += Bytes;
  // The area: a local of the routine, grown to what this statement takes.
  const std::string areaName = "?" + CurrentRoutine->Name + "_Local_Text";
  TVariable *area = FindLocal(areaName);
  if (!area || !SameText(area->LinkName, areaName) || !area->VarType) {
    area = NewCompilerLocal("?Local_Text", areaName,
                            NewCharArrayType(StatementTempBytes - 1, "?" + std::to_string(Types->Count())));
  } else if (area->VarType->High < StatementTempBytes - 1) {
    area->VarType->SetHigh(StatementTempBytes - 1);
  }
  const int32_t bytes = TypeBytes(area, area->VarType);
  if (TIntermObj *routine = RoutineOperand(CurrentRoutine)) {
    TIntermObj *entry = nullptr;
    for (TIntermObj *local : routine->Locals)
      if (local && SameText(local->LinkName, areaName)) entry = local;
    if (!entry) {
      if (TIntermObj *o = OperandFor(area)) routine->Locals.push_back(o);
    } else if (entry->Size < bytes) {
      entry->Size = bytes;
    }
  }
  if (TIntermObj *o = CachedOperand(areaName); o && o->Size < bytes) o->Size = bytes;
  TStatementTempPeak &peak = StatementTempPeaks[CurrentRoutine];
  if (StatementTempBytes > peak.Bytes) peak = {StatementTempBytes, StatementPosition};
  TVariable *t = NewAlias(OffsetName(areaName, offset), Type);
  t->Owner = CurrentRoutine;
  StatementTemps[t] = {offset, Bytes, Kind, 0};
  return t;
}

// Code is about to be written against it: it is used from its creation,
// so the unit object records it as a local of the routine and the linker
// places it in the routine's local block.
TVariable *TPascalCompiler::NewCompilerLocal(const std::string &Name, const std::string &LinkName,
                                             TStructuredType *Type) {
  auto *v = new TVariable;
  Variables->Add(v);
  CurrentRoutine->Variables.push_back(v);
  v->Owner = CurrentRoutine;
  v->SetFile(CurrentRoutine->FileName);
  v->Kind = vkVariable;
  v->SetScope(vsLocal);
  v->Declared = 1;
  v->Name = Name;
  v->LinkName = LinkName;
  v->Register = 1;
  v->Used = 1;
  v->SetType(Type);
  return v;
}

void TPascalCompiler::ReleaseStatementTemporaries(int32_t Mark) {
  if (StatementTempRoutine == CurrentRoutine && Mark >= 0 && Mark < StatementTempBytes) StatementTempBytes = Mark;
}

uint8_t TPascalCompiler::StatementTempKind(const TVariable *Value) const {
  const auto it = StatementTemps.find(Value);
  return it == StatementTemps.end() ? uint8_t(sttNone) : it->second.Kind;
}

void TPascalCompiler::ReportStatementTemporaries() {
  for (TFunction *f : *Routines) {
    const auto it = StatementTempPeaks.find(f);
    if (it == StatementTempPeaks.end() || it->second.Bytes <= 0) continue;
    Hint(19, it->second.Position, f->Name, std::to_string(it->second.Bytes));
  }
}

TStructuredType *TPascalCompiler::StringTempType(int32_t Bytes) {
  if (Bytes < 1) Bytes = 1;
  TStructuredType *&type = StatementTempTypes[Bytes];
  if (!type) type = NewCharArrayType(Bytes - 1, "?" + std::to_string(Types->Count()));
  return type;
}

TVariable *TPascalCompiler::NewStringBuffer(int32_t Size, const std::string &Suffix) {
  if (Size < 1) Size = 1;
  return NewStatementTemporary(StringTempType(Size), Size, StartsText("_a", Suffix) ? sttConstant : sttWork);
}
