// Routines: headings, parameters, results, fixed start addresses, interrupt
// routines with their context-save variables, calls with their arguments,
// and the look-up of variables and routines by name.
//
//   routine    = ( "procedure" | "function" ) name [ "(" groups ")" ]
//                [ ":" type ] ";" [ "org" const ";" ] ( block | "forward" )
//   group      = [ "var" ] [ "const" ] name { "," name } ":" type
//   call       = name [ "(" argument { "," argument } ")" ]
//
// Parameters live in one argument block per routine, named "FARG_" +
// routine name (+ "+" + byte offset); callers store into it and the callee
// reads it. While the arguments of a call are compiled, every routine called
// inside them becomes a callee (through an auxiliary "?F" routine) of the
// called routine, so that the linker never overlays their data, and the MIR
// of an argument holding a call moves before the stores of earlier
// arguments.
#include <algorithm>
#include <exception>
#include <cstdint>
#include <memory>
#include <optional>

#include "codegen/unMIRmachine.h"
#include "compiler/unIntermObj.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace {

// A global declared after "implementation": its link name carries the unit
// name and other units do not see it.
bool DeclaredAfterImplementation(const TVariable *v) { return v->Scope == vsGlobal && v->Qualified; }

// Context-save variables of the interrupt routines, in creation order.
//   Routine   routine name (lower case)
//   Pic18     family the row applies to
//   Name      variable name, also its link name
//   Word      word (else byte)
//   Global    global and referenced (else local)
//   Slot      position in the routine's context-save name list
struct TContextSaveRow {
  const char *Routine;
  bool Pic18;
  const char *Name;
  bool Word;
  bool Global;
  int Slot;
};
constexpr TContextSaveRow ContextSaveRows[] = {
    {"interrupt", true, "?saveFSR0", true, true, 0},
    {"interrupt", true, "?saveFSR1", true, true, 1},
    {"interrupt", true, "?saveFSR2", true, true, 2},
    {"interrupt", false, "?saveFSR", false, false, 0},
    {"interrupt", false, "?saveSTATUS", false, false, 1},
    {"interrupt", false, "?savePCLATH", false, false, 2},
    {"interrupt_low", true, "?Low_saveWREG", false, true, 5},
    {"interrupt_low", true, "?Low_saveFSR0", true, true, 0},
    {"interrupt_low", true, "?Low_saveSTATUS", false, false, 4},
    {"interrupt_low", true, "?Low_saveBSR", false, false, 3},
    {"interrupt_low", true, "?Low_saveFSR1", true, true, 1},
    {"interrupt_low", true, "?Low_saveFSR2", true, true, 2},
};

}  // namespace

bool TPascalCompiler::IsInterruptRoutineName(const std::string &Name) const {
  return SameText(Name, "interrupt") || (IsPic18 && SameText(Name, "interrupt_low"));
}

std::string TPascalCompiler::DeclaringFileText(const std::string &Path) const { return ExtractFileName(Path); }

// ---------------------------------------------------------------- declarations

TFunction *TPascalCompiler::NewAuxRoutine() {
  auto *aux = new TFunction;
  aux->SetFile(FileName);
  aux->SetName("?F" + std::to_string(AuxRoutineCounter) + "_" + ExtractFileName(FileName));
  aux->SetLinkName(aux->Name);
  aux->DeclPosition = 0;
  Routines->Add(aux);
  AuxRoutines.Add(aux);
  CurrentAuxRoutine = aux;
  ++AuxRoutineCounter;
  return aux;
}

void TPascalCompiler::DeclareContextSaveVariables(TFunction *Routine) {
  std::string name = LowerCase(Routine->Name);
  std::vector<std::pair<int, std::string>> slots;
  for (const TContextSaveRow &row : ContextSaveRows) {
    if (name != row.Routine || row.Pic18 != bool(IsPic18)) continue;
    auto *v = new TVariable;
    v->SetOwner(Routine);
    v->SetScope(row.Global ? vsGlobal : vsLocal);
    v->SetName(row.Name);
    v->LinkName = row.Name;
    v->SetType(row.Word ? WordType : ByteType);
    v->DeclPosition = Routine->DeclPosition;
    v->Used = row.Global ? 1 : 0;
    v->VolatileDone = v->RegisterDone = 1;
    Routine->Variables.push_back(v);
    Variables->Add(v);
    slots.emplace_back(row.Slot, row.Name);
  }
  std::sort(slots.begin(), slots.end());
  for (const auto &s : slots) Routine->SavedContext.Add(s.second);
}

int32_t TPascalCompiler::ParseRoutineDeclaration() {
  try {
    NextToken();
    bool isFunction = CurrentText() == "function";
    const int32_t headingPosition = CurrentPosition();
    NextToken();
    std::string name = CurrentTextAsWritten();
    int32_t position = CurrentPosition();
    if (TFunction *existing = FindRoutine(name)) {
      Error(14, position, name, DeclaringFileText(existing->FileName));
      return 1;
    }
    if (TVariable *existing = FindLocal(name)) {
      Error(14, position, name, DeclaringFileText(existing->FileName));
      return 1;
    }
    if (!CurrentIsIdentifier()) {
      Error(1, position, name);
      return 1;
    }

    auto *routine = new TFunction;
    routine->SetFile(FileName);
    routine->DeclPosition = position;
    routine->SetName(name);
    routine->Enclosing = OuterRoutine;
    Routines->Add(routine);
    NewAuxRoutine();
    DeclareContextSaveVariables(routine);
    CurrentRoutine = routine;
    // The hardware enters an interrupt routine: nothing passes it arguments
    // nor reads a result.
    if (IsInterruptRoutineName(name)) {
      if (isFunction) {
        Error(4, headingPosition, "procedure", "function");
        return 1;
      }
      if (NextText() == "(" && AfterNextText() != ")") {
        Error(10, position, "", "");
        return 1;
      }
    }

    if (NextText() == "(") {
      if (AfterNextText() == ")") {
        NextToken();
        NextToken();
      } else {
        ParseParameterList();
        if (ErrorCount == 0) DeclareRoomParameters(routine);
      }
    }
    // A reported heading has been skipped up to its ";".
    if (ErrorCount > 0) return 1;
    if (isFunction) {
      NextToken();
      Expect(":");
      std::string typeToken = Tokenizer->Lookahead1 ? Tokenizer->Lookahead1->Text : std::string();
      TStructuredType *type = ParseType();
      if (!type || type == UnknownType) FollowOnError(37, CurrentPosition(), typeToken);
      if (type && type == CharType) type = ByteType;
      auto *result = new TVariable;
      result->SetOwner(routine);
      result->SetScope(vsLocal);
      result->DeclPosition = position;
      result->IsResult = 1;
      result->SetName("result");
      result->SetType(type);
      // A structured result is passed by address.
      if (type && type->Kind != stkSimple && type->Kind != stkPointer) result->Indirect = 1;
      result->VolatileDone = result->RegisterDone = 1;
      routine->Variables.push_back(result);
      Variables->Add(result);
      routine->SetResultType(type);
      routine->SetResultVariable(result);
    }
    if (ErrorCount > 0) return 1;
    NextToken();
    Expect(";");

    if (NextText() == "org") {
      NextToken();
      TVariable *address = ParseExpression(nullptr);
      // A report skips to the ";", which the routine section expects.
      if (!address) {
        if (ErrorCount == 0) Error(3, CurrentPosition(), CurrentTextAsWritten());
        return 1;
      }
      if (address->Kind != vkLiteral) {
        Error(4, CurrentPosition(), "constant", "variable");
        return 1;
      }
      std::optional<int64_t> a = TryTextToInt64(address->Value);
      routine->SetFixedAddress(a && *a >= INT32_MIN && *a <= INT32_MAX ? int32_t(*a) : -1);
      NextToken();
      Expect(";");
    }
    return ParseRoutineBlock();
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseParameterList() {
  NextToken();  // "("
  while (NextText() != ";" && !AtEndOfText()) {
    ParseParameterGroup();
    if (ErrorCount > 0) return 1;
    if (NextText() == ")") break;
    NextToken();
    Expect(";");
  }
  NextToken();
  Expect(")");
  return 0;
}

int32_t TPascalCompiler::ParseParameterGroup() {
  bool byReference = false;
  if (NextText() == "var") {
    NextToken();
    byReference = true;
  }
  bool isConst = NextText() == "const";
  std::vector<TVariable *> group;
  group.push_back(NewParameter(byReference, isConst));
  while (NextText() == "," && ErrorCount == 0) {
    NextToken();
    group.push_back(NewParameter(byReference, byReference ? false : isConst));
  }
  if (ErrorCount > 0) return 1;
  NextToken();
  Expect(":");
  TStructuredType *type = ParseType();
  if (isConst && type && type->Kind != stkPointer) Error(27, CurrentPosition(), "const", "parameter");
  if (type && type == CharType) type = ByteType;
  if (!type) FollowOnError(37, CurrentPosition(), CurrentTextAsWritten());
  for (auto it = group.rbegin(); it != group.rend(); ++it) {
    TVariable *p = *it;
    if (!p || p->VarType) continue;
    if (type && type->Kind == stkPointer && p->Indirect) Error(40, CurrentPosition());
    if (type && type->Kind == stkArray && !p->Indirect && p->Kind != vkLiteral) Error(43, CurrentPosition());
    p->SetType(type);
    if (type && (type->Kind == stkRecord || type->Kind == stkPointer)) p->Space = 2;
    // A constant pointer parameter points into constant memory.
    if (p->Kind == vkLiteral && type && type->Kind == stkPointer) p->Kind = vkRomData;
  }
  return 0;
}

TVariable *TPascalCompiler::NewParameter(bool ByReference, bool IsConst) {
  NextToken();
  bool constWritten = false;
  if (CurrentText() == "const") {
    constWritten = true;
    NextToken();
    if (ByReference) Error(39, CurrentPosition());
  }
  std::string name = CurrentTextAsWritten();
  // After error 39 the parse has moved on: the token there is not the name.
  if (!CurrentIsIdentifier()) FollowOnError(1, CurrentPosition(), name);
  if (!CurrentRoutine) return nullptr;
  auto *p = new TVariable;
  p->SetOwner(CurrentRoutine);
  p->SetKind(IsConst || constWritten ? vkLiteral : vkVariable);
  p->Indirect = ByReference ? 1 : 0;
  p->ParamIndex = CurrentRoutine->ParamCount();
  p->SetScope(vsParameter);
  p->DeclPosition = CurrentPosition();
  p->SetName(name);
  p->VolatileDone = p->RegisterDone = 1;
  CurrentRoutine->Variables.push_back(p);
  Variables->Add(p);
  return p;
}

namespace {

const char RoomPrefix[] = "?room_";
const char SpanPrefix[] = "?span_";

}  // namespace

void TPascalCompiler::DeclareRoomParameters(TFunction *Routine) {
  auto declare = [&](const TVariable *p, const char *prefix, TStructuredType *type) {
    auto *v = new TVariable;
    v->SetOwner(Routine);
    v->SetKind(vkVariable);
    v->ParamIndex = Routine->ParamCount();
    v->SetScope(vsParameter);
    v->DeclPosition = p->DeclPosition;
    v->SetName(prefix + p->Name);
    v->SetType(type);
    v->Used = 1;
    v->VolatileDone = v->RegisterDone = 1;
    Routine->Variables.push_back(v);
    Variables->Add(v);
  };
  for (TVariable *p : ParametersOf(Routine)) {
    if (!p->Indirect || !IsCharArray(p)) continue;
    declare(p, RoomPrefix, ByteType);
    if (TypeBytes(p, p->VarType) - 1 > 255) declare(p, SpanPrefix, WordType);
  }
}

bool TPascalCompiler::IsRoomParameter(const TVariable *Variable) {
  return Variable && Variable->Scope == vsParameter &&
         (StartsText(RoomPrefix, Variable->Name) || StartsText(SpanPrefix, Variable->Name));
}

TVariable *TPascalCompiler::HiddenParameterOf(const TVariable *Variable, const char *Prefix) const {
  // (A routine of a used unit has its room parameters in its unit object.)
  if (!Variable || Variable->Scope != vsParameter || !Variable->Indirect || !Variable->Owner) return nullptr;
  const std::string name = Prefix + Variable->Name;
  for (TVariable *v : Variable->Owner->Variables)
    if (v && v->Scope == vsParameter && SameText(v->Name, name)) {
      SetParamLinkName(v, IsPic18);
      return v;
    }
  return nullptr;
}

TVariable *TPascalCompiler::RoomParameterOf(const TVariable *Variable) const {
  return HiddenParameterOf(Variable, RoomPrefix);
}

TVariable *TPascalCompiler::SpanParameterOf(const TVariable *Variable) const {
  return HiddenParameterOf(Variable, SpanPrefix);
}

// The room of a string constant is the parameter's (it gets a buffer as
// large as the parameter), that of a var string parameter passed on its own
// room, that of any other string its type's; a byte holds at most 255. The
// span, where the parameter has one, is the same count up to 65535.
void TPascalCompiler::PassRoom(TVariable *Param, TVariable *Value) {
  TVariable *room = RoomParameterOf(Param);
  if (!room || !Value) return;
  const TVariable *typed = IsLiteral(Value) || Value->Kind == vkRomData || !IsCharArray(Value) ? Param : Value;
  const int32_t chars = TypeBytes(typed, typed->VarType) - 1;
  TVariable *source = RoomParameterOf(Value);
  if (!source) source = NewLiteralConstant(std::to_string(std::clamp(chars, 0, 255)));
  SetOperationType(Mir->EmitAssign(OperandFor(room), OperandFor(source)), room);
  TVariable *span = SpanParameterOf(Param);
  if (!span) return;
  TVariable *spanSource = SpanParameterOf(Value);
  if (!spanSource) spanSource = RoomParameterOf(Value);
  if (!spanSource) spanSource = NewLiteralConstant(std::to_string(std::clamp(chars, 0, 65535)));
  SetOperationType(Mir->EmitAssign(OperandFor(span), OperandFor(spanSource)), span);
}

// ---------------------------------------------------------------- calls

std::vector<TVariable *> TPascalCompiler::ArgumentParametersOf(const TFunction *Routine) {
  std::vector<TVariable *> params = ParametersOf(Routine);
  std::erase_if(params, [](const TVariable *v) { return IsRoomParameter(v); });
  return params;
}

std::vector<TVariable *> TPascalCompiler::ParametersOf(const TFunction *Routine) {
  std::vector<TVariable *> params;
  if (!Routine) return params;
  for (TVariable *v : Routine->Variables)
    if (v && v->Scope == vsParameter) params.push_back(v);
  std::stable_sort(params.begin(), params.end(),
                   [](const TVariable *a, const TVariable *b) { return a->ParamIndex < b->ParamIndex; });
  return params;
}

int32_t TPascalCompiler::ParseRoutineCall(TFunction *Routine) {
  try {
    if (!Routine) return 1;
    std::vector<TVariable *> params = ArgumentParametersOf(Routine);
    NextToken();
    // Only the hardware enters an interrupt routine (its end returns from
    // the interrupt).
    if (IsInterruptRoutineName(Routine->Name)) {
      Error(8, CurrentPosition(), CurrentTextAsWritten(), "");
      return 1;
    }
    // A structured result is written into a buffer of this statement,
    // taken before the arguments' temporaries: those are free again once
    // the call has returned, the result lives on until it is consumed.
    TVariable *resultVariable = ResultVariableOf(Routine);
    TVariable *resultBuffer = nullptr;
    if (resultVariable && resultVariable->Indirect && resultVariable->VarType)
      resultBuffer =
          NewStatementTemporary(resultVariable->VarType, TypeBytes(nullptr, resultVariable->VarType), sttResult);
    const int32_t argumentsMark = StatementTempBytes;
    int32_t result = 0;
    if (!params.empty()) {
      NextToken();
      Expect("(");
      result += CompileArguments(params, Mir->Count());
      NextToken();
      Expect(")");
    } else if (NextText() == "(") {
      NextToken();
      NextToken();
      Expect(")");
    }
    if (CurrentRoutine &&
        std::find(CurrentRoutine->Calls.begin(), CurrentRoutine->Calls.end(), Routine) == CurrentRoutine->Calls.end())
      CurrentRoutine->Calls.push_back(Routine);
    if (CurrentRoutine) WrittenCalls.emplace(LowerCase(CurrentRoutine->Name), LowerCase(Routine->Name));
    if (resultBuffer) PassResultAddress(resultVariable, resultBuffer);
    Mir->EmitCall(resultVariable ? OperandFor(resultVariable) : nullptr, RoutineOperand(Routine), "");
    PassingArguments = 0;
    CallInstructionIndex = Mir->Count() - 1;
    CallResultBuffer = resultBuffer;
    ReleaseStatementTemporaries(argumentsMark);
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

// A structured result lives in the caller: the function's result variable
// receives the address of a buffer of the calling statement right before the
// call, the function writes its result there and returns the address. The
// store goes to the result variable's bytes under a name of their own ("+0"),
// which the caller's optimiser keeps as a store to memory it cannot see
// read. Every call has a buffer of its own (two results may be passed on
// together, or joined).
void TPascalCompiler::PassResultAddress(TVariable *ResultVariable, TVariable *Buffer) {
  if (!CurrentRoutine || !ResultVariable->VarType || !Buffer) return;
  TVariable *address = NewAlias(OffsetName(ResultVariable->LinkName, 0), AddressType());
  SetOperationType(Mir->EmitAddressOf(OperandFor(address), OperandFor(Buffer)), address);
}

// The values of the arguments that call a function are computed first, left
// to right, and only then is any argument stored. A nested call thus runs
// while no parameter of this call holds a value: the routines called in the
// arguments need no RAM of their own apart from the called routine's (the
// linker may overlay their data), and a routine may be called in its own
// arguments. The values wait in the caller's temporaries, which the
// optimiser keeps in the caller's frame when a call lies in between.
int32_t TPascalCompiler::CompileArguments(const std::vector<TVariable *> &Params, int32_t FirstInstruction) {
  int32_t valuesEnd = FirstInstruction;  // the computed values end here
  for (size_t i = 0; i < Params.size() && ErrorCount == 0; ++i) {
    TVariable *param = Params[i];
    PassingArguments = 1;
    SetParamLinkName(param, IsPic18);
    const int32_t argumentStart = Mir->Count();
    NestedCallSeen = 0;
    TVariable *const outerArgument = ArgumentTarget;
    ArgumentTarget = param;
    TVariable *value = ParseExpression(param);
    ArgumentTarget = outerArgument;
    if (ErrorCount > 0) return 1;
    const bool callsFunction = NestedCallSeen != 0;
    const int32_t valueEnd = Mir->Count();
    // A call in the argument has ended the passing: the store is still one.
    PassingArguments = 1;
    if (value && !AssignValue(param, value)) PassRoom(param, value);
    if (callsFunction) {
      auto &raw = Mir->Raw();
      if (valuesEnd >= 0 && valuesEnd <= argumentStart && valueEnd <= int32_t(raw.size()))
        std::rotate(raw.begin() + valuesEnd, raw.begin() + argumentStart, raw.begin() + valueEnd);
      valuesEnd += valueEnd - argumentStart;
      NestedCallSeen = 0;
    }
    if (!value) {
      ++ErrorCount;
      return 1;
    }
    if (i + 1 < Params.size()) {
      NextToken();
      Expect(",");
    }
  }
  return 0;
}

// ---------------------------------------------------------------- look-up

TVariable *TPascalCompiler::FindLocal(const std::string &Name) {
  if (!CurrentRoutine) return nullptr;
  auto found = [this](TVariable *v) {
    v->Used = 1;
    if (v->Scope == vsParameter) SetParamLinkName(v, IsPic18);
    return v;
  };
  // The main routine holds every global of the unit: it is searched through
  // its index.
  auto byName = [&](const TFunction *r) -> TVariable * {
    if (r && r == MainRoutine) return MainVariables.LastByName(*r, Name);
    if (r)
      for (auto it = r->Variables.rbegin(); it != r->Variables.rend(); ++it)
        if (*it && SameText((*it)->Name, Name)) return *it;
    return nullptr;
  };
  auto byLinkName = [&](const TFunction *r, const std::string &LinkName) -> TVariable * {
    if (r && r == MainRoutine) return MainVariables.LastByLinkName(*r, LinkName);
    if (r)
      for (auto it = r->Variables.rbegin(); it != r->Variables.rend(); ++it)
        if (*it && SameText((*it)->LinkName, LinkName)) return *it;
    return nullptr;
  };
  if (TVariable *v = byName(CurrentRoutine)) return found(v);
  if (CurrentRoutine->ResultVariable && SameText(Name, CurrentRoutine->Name) && !SameText(Name, "result"))
    return FindLocal("result");
  if (TVariable *v = byName(MainRoutine)) return found(v);
  if (TVariable *v = byLinkName(CurrentRoutine, Name)) return found(v);
  if (TVariable *v = byLinkName(MainRoutine, Name)) return found(v);
  if (TVariable *v = byLinkName(MainRoutine, UnitName + "_" + Name); v && DeclaredAfterImplementation(v))
    return found(v);
  if (!SymbolStore) return nullptr;
  if (TVariable *v = StoreVariable(Name)) return found(v);
  return nullptr;
}

// A variable of a routine that encloses the current one (not the main
// routine): the dialect gives a nested routine no access to the locals,
// parameters and result of the routines around it, so a use of one is an
// error rather than a use of a global of that name. Nil when none.
TVariable *TPascalCompiler::EnclosingLocal(const std::string &Name, bool ByRoutineName) const {
  if (!CurrentRoutine) return nullptr;
  for (const TFunction *r = CurrentRoutine->Enclosing; r; r = r->Enclosing) {
    for (auto it = r->Variables.rbegin(); it != r->Variables.rend(); ++it)
      if (*it && (*it)->Kind == vkVariable && SameText((*it)->Name, Name)) return *it;
    if (ByRoutineName && r->ResultVariable && SameText(r->Name, Name)) return r->ResultVariable;
  }
  return nullptr;
}

// The symbol store's variable for Name: Name itself among the globals, then
// the unit-qualified names ("<unit>_" + Name, "_" + Name) in the order of the
// library units. Every reference to a name of no scope of this unit (a
// routine's name first of all) asks, so answers are kept while the store's
// lists keep their size; ForgetStoreVariables drops them when units come or
// go.
TVariable *TPascalCompiler::StoreVariable(const std::string &Name) {
  const TStringList &globals = SymbolStore->GlobalNames;
  const std::pair<int, int> sizes{globals.Count(), SymbolStore->LibraryUnits.Count()};
  if (sizes != StoreVariableSizes) {
    StoreVariables.clear();
    StoreVariableSizes = sizes;
  }
  if (auto it = StoreVariables.find(Name); it != StoreVariables.end()) return it->second;
  auto global = [&](const std::string &Key) -> TVariable * {
    int i = globals.IndexOf(Key);
    return i < 0 ? nullptr : dynamic_cast<TVariable *>(globals.Objects(i));
  };
  TVariable *result = global(Name);
  // "_" + Name stands behind every unit's own name: looked up once.
  TVariable *plain = nullptr;
  bool plainLooked = false;
  std::string key;
  for (int u = 0; !result && u < SymbolStore->LibraryUnits.Count(); ++u) {
    key.assign(SymbolStore->LibraryUnits[u]).append("_").append(Name);
    TVariable *v = global(key);
    if (!v) {
      if (!plainLooked) plain = global("_" + Name), plainLooked = true;
      v = plain;
    }
    if (v && !DeclaredAfterImplementation(v)) result = v;
  }
  StoreVariables.emplace(Name, result);
  return result;
}

void TPascalCompiler::ForgetStoreVariables() { StoreVariables.clear(); }

TVariable *TPascalCompiler::FindVariable(const std::string &LinkName) {
  auto byLinkName = [&](const TFunction *r) -> TVariable * {
    if (r)
      for (auto it = r->Variables.rbegin(); it != r->Variables.rend(); ++it)
        if (*it && SameText((*it)->LinkName, LinkName)) return *it;
    return nullptr;
  };
  TVariable *v = byLinkName(CurrentRoutine);
  if (!v) v = byLinkName(MainRoutine);
  if (!v && SymbolStore)
    for (int i = SymbolStore->Variables.Count() - 1; i >= 0 && !v; --i) {
      TVariable *candidate = SymbolStore->Variables[i];
      if (candidate && SameText(candidate->LinkName, LinkName) && !DeclaredAfterImplementation(candidate))
        v = candidate;
    }
  if (v) v->Used = 1;
  return v;
}

TFunction *TPascalCompiler::FindRoutine(const std::string &Name) {
  if (TFunction *f = Routines->LastByName(Name)) return f;
  return SymbolStore ? SymbolStore->FindProcedure(Name) : nullptr;
}

TFunction *TPascalCompiler::FindRoutineByLinkName(const std::string &LinkName) {
  if (TFunction *f = Routines->LastByLinkName(LinkName)) return f;
  return SymbolStore ? SymbolStore->Procedures.LastByLinkName(LinkName) : nullptr;
}

TVariable *TPascalCompiler::ResultVariableOf(TFunction *Routine) { return Routine ? Routine->ResultVariable : nullptr; }

TIntermObj *TPascalCompiler::RoutineOperand(TFunction *Routine) {
  if (!Routine) return nullptr;
  if (TIntermObj *cached = CachedOperand(Routine->LinkName)) return cached;
  auto owned = std::make_unique<TIntermObj>();
  TIntermObj *o = owned.get();
  o->SetLinkName(Routine->LinkName);
  o->SetSourceName(Routine->Name);
  o->FixedAddress = Routine->FixedAddress;
  o->FileName = ExtractFileName(Routine->FileName);
  o->IsRoutine = 1;
  o->SetDataType(idtRoutine);
  CacheOperand(owned.release());
  o->ResultOperand = Routine->ResultVariable ? OperandFor(Routine->ResultVariable) : nullptr;
  for (TVariable *p : ParametersOf(Routine)) {
    SetParamLinkName(p, IsPic18);
    if (TIntermObj *po = OperandFor(p)) o->Params.push_back(po);
  }
  for (TVariable *v : Routine->Variables)
    if (v && v->Scope == vsLocal)
      if (TIntermObj *lo = OperandFor(v)) o->Locals.push_back(lo);
  return o;
}
