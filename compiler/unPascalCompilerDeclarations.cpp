// Program structure: the chain of declaration sections, the "implementation"
// keyword, the optional fixed start address ("org") and the body of the
// program or of a routine.
//
//   block    = { section } [ "org" number ";" ] [ body ]
//   section  = "label" names ";" | "const" ... ";" | "type" ... ";"
//            | "var" ... ";" | routines
//   body     = "begin" statement-sequence "end"
//
// Every section operation runs the next one of the chain before and after
// each of its own sections, so the sections may come in any order; each
// stops re-entering once an error was counted.
#include <exception>
#include <cstdint>
#include <optional>

#include "codegen/unMIRmachine.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// Keeps the ParseBlock depth right whatever way a block is left.
class TDepthGuard {
public:
  explicit TDepthGuard(int32_t &Depth) : FDepth(Depth) { ++FDepth; }
  ~TDepthGuard() { --FDepth; }
  TDepthGuard(const TDepthGuard &) = delete;
  TDepthGuard &operator=(const TDepthGuard &) = delete;

private:
  int32_t &FDepth;
};

}  // namespace

bool TPascalCompiler::NextIsKeyword() const {
  const TToken *t = Tokenizer->Lookahead1.get();
  return t && t->Kind == ptkKey;
}

bool TPascalCompiler::CurrentIsIdentifier() const {
  const TToken *t = Tokenizer->CurrentToken.get();
  return t && t->Kind == ptkIdentifier;
}

// State that lives for one compilation but that ResetTables does not renew.
void TPascalCompiler::ClearDeclarationState() {
  while (!AuxRoutines.Empty()) AuxRoutines.Extract(AuxRoutines.Count() - 1);
  CurrentAuxRoutine = nullptr;
  BitFields.Clear();
  ConfigCategories.clear();
  PassingArguments = 0;
  NestedCallSeen = 0;
  CallInstructionIndex = -1;
  SectionEndConsumed = 0;
}

int32_t TPascalCompiler::ParseBlock() {
  try {
    if (BlockDepth == 0) ClearDeclarationState();
    TDepthGuard depth(BlockDepth);
    TNestingLevel level(*this);
    if (!level) return 1;
    return ParseLabelSection();
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseRoutineBlock() {
  if (NextText() == "forward") return 0;
  return ParseBlock();
}

// ---------------------------------------------------------------- the chain

void TPascalCompiler::ExpectSectionEnd() {
  if (SectionEndConsumed) {
    SectionEndConsumed = 0;
    return;
  }
  NextToken();
  Expect(";");
}

int32_t TPascalCompiler::ParseLabelSection() {
  try {
    int32_t result = ParseConstSection();
    while (ErrorCount == 0 && NextText() == "label") {
      result += ParseLabelDeclarations();
      NextToken();
      Expect(";");
      result += ParseConstSection();
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseConstSection() {
  if (ErrorCount > 0) return 0;
  try {
    int32_t result = ParseTypeSection();
    while (ErrorCount == 0 && NextText() == "const") {
      ParseConstDeclarations();
      ExpectSectionEnd();
      // Constant arrays of PIC16 devices are RETLW tables; PIC18 keeps them
      // as constant data records (EmitInitialData).
      if (!IsPic18) EmitConstantTables();
      result = ParseTypeSection();
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseTypeSection() {
  if (ErrorCount > 0) return 0;
  try {
    int32_t result = ParseVarSection();
    while (ErrorCount == 0 && NextText() == "type") {
      ParseTypeDeclarations();
      NextToken();
      Expect(";");
      result = ParseVarSection();
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseVarSection() {
  if (ErrorCount > 0) return 0;
  try {
    int32_t result = ParseRoutineSection();
    while (ErrorCount == 0 && NextText() == "var") {
      ParseVarDeclarations();
      ExpectSectionEnd();
      result = ParseRoutineSection();
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseRoutineSection() {
  if (ErrorCount > 0) return 0;
  try {
    int32_t result = ParseMainBody();
    if (ErrorCount > 0) return result;
    if (NextText() == "end" && IsUnit) {
      NextToken();
      return result;
    }
    while ((NextText() == "procedure" || NextText() == "function") && ErrorCount == 0) {
      int32_t declarations = ParseRoutineDeclarations();
      NextToken();
      Expect(";");
      if (!IsUnit) {
        result = ParseMainBody();
        continue;
      }
      NextToken();
      Expect("end");
      // The call edges of a unit start at its main routine: make every
      // routine reachable from it.
      if (CurrentRoutine)
        for (TFunction *f : *Routines) CurrentRoutine->Calls.push_back(f);
      result += declarations;
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseRoutineDeclarations() {
  // A group declared inside a routine's block returns to that routine and
  // to its level; at the outer level these are the main routine and on.
  TFunction *enclosing = CurrentRoutine;
  uint8_t enclosingLevel = AtGlobalLevel;
  AtGlobalLevel = 0;
  TFunction *outer = OuterRoutine;
  OuterRoutine = enclosing && enclosing != MainRoutine ? enclosing : nullptr;
  int32_t result = ParseRoutineDeclaration();
  while (ErrorCount == 0 && NextText() == ";" &&
         (AfterNextText() == "function" || AfterNextText() == "procedure")) {
    NextToken();
    result += ParseRoutineDeclaration();
  }
  OuterRoutine = outer;
  AtGlobalLevel = BlockDepth > 1 ? enclosingLevel : 1;
  CurrentRoutine = enclosing ? enclosing : MainRoutine;
  return result;
}

int32_t TPascalCompiler::ParseLabelDeclarations() {
  int32_t result = 0;
  NextToken();  // "label"
  NextToken();
  for (;;) {
    std::string name = CurrentText();
    if (!CurrentIsIdentifier()) result = Error(1, CurrentPosition(), CurrentTextAsWritten());
    if (CurrentRoutine && CurrentRoutine->Labels.IndexOf(name) < 0) CurrentRoutine->Labels.Add(name);
    if (NextText() != "," || ErrorCount > 0) break;
    NextToken();
    NextToken();
  }
  return result;
}

int32_t TPascalCompiler::ParseImplementation() {
  if (NextText() == "implementation") {
    NextToken();
    InImplementation = 1;
  }
  return 0;
}

void TPascalCompiler::PopLabel(std::string &Name) {
  Name.clear();
  if (LiteralNames.Empty()) return;
  Name = LiteralNames[LiteralNames.Count() - 1];
  LiteralNames.Delete(LiteralNames.Count() - 1);
}

// ---------------------------------------------------------------- body

int32_t TPascalCompiler::ParseMainBody() {
  if (ErrorCount > 0) return 0;
  try {
    int32_t result = ParseImplementation();
    if (NextText() == "org") {
      NextToken();
      NextToken();
      const TToken &t = *Tokenizer->CurrentToken;
      std::optional<int64_t> address;
      if (t.Kind == ptkNumber || t.Kind == ptkHex) address = TryTextToInt64(t.Text);
      if (address && *address >= INT32_MIN && *address <= INT32_MAX)
        MainRoutine->SetFixedAddress(int32_t(*address));
      else
        Error(4, CurrentPosition(), "decimal constant", CurrentTextAsWritten());
      NextToken();
      Expect(";");
    }
    if (NextText() != "begin") {
      if (NextText() == "end") NextToken();
      return result;
    }
    TFunction *routine = CurrentRoutine;
    NextToken();
    MainRoutine->DeclPosition = CurrentPosition();
    Expect("begin");
    auto *pair = new TPair;
    pair->BeginText = CurrentTextAsWritten();
    pair->BeginPosition = CurrentPosition();
    BlockPairs->Add(pair);
    TIntermObj *routineOperand = RoutineOperand(routine);
    const TBodyMarks marks = BodyMarks();
    Mir->EmitRoutineBegin(routineOperand);
    routine->BodyStart = CurrentPosition();
    routine->ExitLabel = NewLabel();
    result = ParseStatementSequence("", "");
    if (ErrorCount > 0) return result;

    // Context-save cells and the globals the body referenced go to the
    // routine operand, where the code generator finds them.
    for (int i = 0; i < routine->SavedContext.Count(); ++i) {
      const std::string &name = routine->SavedContext[i];
      TVariable *v = FindLocal(name);
      if (!v || !routineOperand || routineOperand->SavedContext.IndexOf(name) >= 0) continue;
      routineOperand->SavedContext.AddObject(name, OperandFor(v));
    }
    Mir->EmitLabel(routine->ExitLabel);
    NextToken();
    Expect("end");
    if (TVariable *resultVariable = routine->ResultVariable) {
      // The function's value leaves through a return temporary; structured
      // results are passed by address.
      TVariable *value = NewTemporary();
      value->SetType(resultVariable->VarType);
      value->IsResult = 1;
      TIntermObj *valueOperand = OperandFor(value);
      bool structured = resultVariable->VarType && resultVariable->VarType->Kind != stkSimple &&
                        resultVariable->VarType->Kind != stkPointer;
      if (valueOperand && structured) {
        valueOperand->SetDataType(idtWord);
        valueOperand->Size = 2;
      }
      TinstMIR *assign = Mir->EmitAssign(valueOperand, OperandFor(resultVariable));
      assign->OperationType = structured ? idtWord : DataTypeCode(value);
      Mir->EmitReturn(valueOperand);
    }
    pair->EndText = CurrentText() == "end" ? CurrentTextAsWritten() : std::string();
    pair->EndPosition = CurrentPosition();
    Mir->EmitRoutineEnd(routineOperand);
    routine->BodyEnd = CurrentPosition();
    StreamRoutine(routine, marks);
    if (SameText(routine->Name, "main")) {
      // The program ends in an endless loop.
      std::string label = NewLabel();
      Mir->EmitLabel(label);
      Mir->EmitAsmText("GOTO\t" + label, 0);
    }
    CurrentRoutine = MainRoutine;
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}
