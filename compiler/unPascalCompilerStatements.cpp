// Statements: one statement decided by its first token, statement
// sequences, if / while / repeat / for / case, break and continue, labels
// and goto, calls as statements.
//
// Conditions are compiled into a temporary; a conditional jump with
// operator 16 jumps when it is zero, with 23 when it is not. Each loop
// pushes its exit label on BreakLabels and its continue label on
// ContinueLabels and pops both when it ends.
#include <exception>
#include <optional>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

void Pop(TStringList &Stack) {
  if (Stack.Count() > 0) Stack.Delete(Stack.Count() - 1);
}

// Restores the loop label stacks however the loop statement ends.
class TLoopLabels {
public:
  TLoopLabels(TStringList &Break, TStringList &Continue, const std::string &Exit, const std::string &Next)
      : FBreak(Break), FContinue(Continue) {
    FBreak.Add(Exit);
    FContinue.Add(Next);
  }
  ~TLoopLabels() {
    Pop(FBreak);
    Pop(FContinue);
  }
  TLoopLabels(const TLoopLabels &) = delete;
  TLoopLabels &operator=(const TLoopLabels &) = delete;

private:
  TStringList &FBreak;
  TStringList &FContinue;
};

// The condition of an if, while or repeat statement, or a case selector.
TVariable *ParseCondition(TPascalCompiler &C, bool Selector) {
  TVariable *target = C.NewTemporary();
  TPascalCompiler::TConditionScope scope(C, target);
  return Selector ? C.ParseExpression(target) : C.ParseRelation(target);
}

std::string TopLabel(const TStringList &Stack) {
  for (int i = Stack.Count() - 1; i >= 0; --i)
    if (!Stack[i].empty()) return Stack[i];
  return {};
}

}  // namespace

// ---------------------------------------------------------------- helpers

TFunction *TPascalCompiler::LookupRoutine(const std::string &Name) {
  if (Name.empty()) return nullptr;
  if (TFunction *f = Routines->LastByNameOrLinkName(Name)) return f;
  return SymbolStore ? SymbolStore->Procedures.LastByNameOrLinkName(Name) : nullptr;
}

TPair *TPascalCompiler::NewPair(const std::string &Text) {
  auto *pair = new TPair;
  pair->BeginText = Text;
  pair->BeginPosition = CurrentPosition();
  BlockPairs->Add(pair);
  return pair;
}

void TPascalCompiler::ClosePair(TPair *Pair, const std::string &Expected, const TToken *Token, int32_t Position) {
  Pair->EndText = Token && SameText(Token->Text, Expected) ? Token->Text : std::string();
  Pair->EndPosition = Position;
}

TVariable *TPascalCompiler::ConditionValue(TVariable *Condition) {
  if (!Condition) {
    // A relation that gave nothing without a report would drop the test.
    if (ErrorCount == 0) Error(3, CurrentPosition(), CurrentTextAsWritten(), "");
    return nullptr;
  }
  return Condition->Indirect ? LoadIndirect(Condition) : Condition;
}

void TPascalCompiler::PlaceLabel(const std::string &Label) {
  if (!CurrentRoutine) return;
  if (CurrentRoutine->Labels.IndexOf(Label) < 0) Error(3, CurrentPosition(), Label, "");
  Mir->EmitLabel(CurrentRoutine->LinkName + "_" + Label);
}

// goto-statement = "goto" label
int32_t TPascalCompiler::ParseGoto() {
  NextToken();  // "goto"
  NextToken();
  const std::string label = CurrentText();
  if (Tokenizer->CurrentToken->Kind != ptkIdentifier) {
    Error(3, CurrentPosition(), label, "");
    return 1;
  }
  if (!CurrentRoutine || CurrentRoutine->Labels.IndexOf(label) < 0) {
    Error(3, CurrentPosition(), label, "");
    return 1;
  }
  Mir->EmitGoto(CurrentRoutine->LinkName + "_" + label);
  return 0;
}

// ---------------------------------------------------------------- statement

int32_t TPascalCompiler::ParseStatement(const std::string &ExitLabel, const std::string &NextLabel) {
  try {
    TNestingLevel level(*this);
    if (!level) return 1;
    // 1. A directive still in the window is handled before the statement.
    for (int guard = 0; Tokenizer->Lookahead1 && Tokenizer->Lookahead1->Kind == ptkDirective && guard < 1000;
         ++guard) {
      HandleDirective(Tokenizer->Lookahead1->LowerText);
      NextToken();
    }
    const TToken *next = Tokenizer->Lookahead1.get();
    if (!next || next->Kind == ptkNull) return 0;
    // No temporary of an earlier statement is still wanted.
    BeginStatementTemporaries(PackPosition(next->Line, next->Column));
    const std::string word = next->LowerText;
    const std::string written = next->Text;
    TFunction *routine = LookupRoutine(written);
    if (IsBuiltin(written)) {
      CompileBuiltin(nullptr);
      return 0;
    }
    if (next->Kind == ptkLabel) {
      NextToken();
      std::string label = CurrentText();
      if (size_t colon = label.find(':'); colon != std::string::npos) label.erase(colon, 1);
      PlaceLabel(label);
      return 0;
    }
    // An empty statement consumes nothing.
    if (word == "end" || word == "until" || word == ";") return 0;
    int32_t result = 0;
    // An enclosing function's name given a value is its result, out of
    // reach as its locals are (ParseDesignator reports it); otherwise the
    // name calls the function.
    if (next->Kind == ptkIdentifier &&
        (FindLocal(word) || EnclosingLocal(word, AfterNextText() == ":="))) {
      ParseAssignment();
    } else if (word == "begin") {
      NextToken();
      TPair *pair = NewPair(CurrentTextAsWritten());
      result = ParseStatementSequence(ExitLabel, NextLabel);
      NextToken();
      Expect("end");
      ClosePair(pair, "end", Tokenizer->CurrentToken.get(), CurrentPosition());
    } else if (word == "if") {
      result = ParseIf();
    } else if (word == "asm") {
      result = ParseAsmBlock();
    } else if (word == "case") {
      result = ParseCaseStatement();
    } else if (word == "while") {
      result = ParseWhile();
    } else if (word == "repeat") {
      ParseRepeat();
    } else if (word == "for") {
      ParseFor();
    } else if (word == "exit") {
      NextToken();
      BuiltinReturn();
    } else if (word == "break" || word == "continue") {
      NextToken();
      if (word == "break")
        ParseBreak(TopLabel(BreakLabels));
      else
        ParseContinue(TopLabel(ContinueLabels));
    } else if (routine) {
      result = ParseCallStatement(routine);
    } else if (word == "goto") {
      ParseGoto();
    } else if (word == "with") {
      NextToken();  // "with"
      NextToken();
      if (Tokenizer->CurrentToken->Kind != ptkIdentifier) Error(1, CurrentPosition(), CurrentTextAsWritten(), "");
      NextToken();
      Expect("do");
      result = ParseStatement(ExitLabel, NextLabel);
    } else if (AfterNextText() == ":") {
      // A label written on the line of its statement is placed as well.
      NextToken();
      const std::string label = CurrentText();
      NextToken();
      PlaceLabel(label);
      result = ParseStatement(ExitLabel, NextLabel);
    } else {
      Error(3, PackPosition(next->Line, next->Column), written, "");
    }
    NestedCallSeen = 0;
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseCallStatement(TFunction *Routine) {
  CallInstructionIndex = -1;
  int32_t result = ParseRoutineCall(Routine);
  if (ResultVariableOf(Routine) && RefusedResultSelector(Routine)) return result + 1;
  NestedCallSeen = 1;
  TVariable *v = PassOperand(Routine, ResultVariableOf(Routine), nullptr);
  TinstMIR *call = Mir->At(CallInstructionIndex);
  if (call && call->Kind != mirCall) call = nullptr;
  if (v) {
    TVariable *t = NewTemporaryOf(v->VarType);
    t->IsResult = 1;
    t->CallResult = 1;
    if (call) call->Dest = OperandFor(t);
  } else if (call) {
    call->Dest = nullptr;
  }
  return result;
}

// statement-sequence = statement { ";" statement }
int32_t TPascalCompiler::ParseStatementSequence(const std::string &ExitLabel, const std::string &NextLabel) {
  try {
    int32_t result = ParseStatement(ExitLabel, NextLabel);
    while (ErrorCount == 0 && !AtEndOfText() &&
           (NextText() == ";" || (Tokenizer->CurrentToken && Tokenizer->CurrentToken->Kind == ptkLabel))) {
      const int32_t position = Tokenizer->CurrentToken->Position;
      if (NextText() == ";") NextToken();
      result += ParseStatement(ExitLabel, NextLabel);
      if (Tokenizer->CurrentToken->Position == position) break;
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

// ---------------------------------------------------------------- if

// if-statement = "if" relation "then" statement [ "else" statement ]
int32_t TPascalCompiler::ParseIf() {
  try {
    NextToken();
    const std::string thenLabel = NewLabel(), elseLabel = NewLabel(), endLabel = NewLabel();
    TVariable *c = ParseCondition(*this, false);
    if (ErrorCount > 0) return 0;
    c = ConditionValue(c);
    if (!c) return 0;
    Mir->EmitCompareJump(OperandFor(c), nullptr, elseLabel, opNot);
    NextToken();
    Expect("then");
    Mir->EmitLabel(thenLabel);
    int32_t result = ParseStatement();
    const std::string next = NextText();
    // A ";" ends the statement: an "else" after it has no if to belong to.
    if (next == ";" && AfterNextText() == "else" && ErrorCount == 0) {
      const TToken *elseToken = Tokenizer->Lookahead2.get();
      Error(63, PackPosition(elseToken->Line, elseToken->Column), "if statement", "");
      return result + 1;
    }
    if (next != ";" && next != "end") {
      Mir->EmitGoto(endLabel);
      NextToken();
      Expect("else");
      Mir->EmitLabel(elseLabel);
      result += ParseStatement();
    } else {
      Mir->EmitLabel(elseLabel);
    }
    Mir->EmitLabel(endLabel);
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

// ---------------------------------------------------------------- loops

// while-statement = "while" relation "do" statement
int32_t TPascalCompiler::ParseWhile() {
  try {
    NextToken();
    NewLabel();  // taken, never placed
    const std::string topLabel = NewLabel(), exitLabel = NewLabel();
    const std::string bodyExit = NewLabel(), bodyNext = NewLabel();
    TLoopLabels labels(BreakLabels, ContinueLabels, exitLabel, topLabel);
    Mir->EmitLabel(topLabel);
    TVariable *c = ConditionValue(ParseCondition(*this, false));
    if (!c) return 1;
    Mir->EmitCompareJump(OperandFor(c), nullptr, exitLabel, opNot);
    NextToken();
    Expect("do");
    int32_t result = ParseStatement(bodyExit, bodyNext);
    Mir->EmitGoto(topLabel);
    Mir->EmitLabel(exitLabel);
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

// repeat-statement = "repeat" statement-sequence ";" "until" relation
int32_t TPascalCompiler::ParseRepeat() {
  try {
    NextToken();
    TPair *pair = NewPair(CurrentTextAsWritten());
    const std::string topLabel = NewLabel(), continueLabel = NewLabel(), exitLabel = NewLabel();
    const std::string falseLabel = NewLabel(), trueLabel = NewLabel();
    Mir->EmitLabel(topLabel);
    TLoopLabels labels(BreakLabels, ContinueLabels, exitLabel, continueLabel);
    int32_t result = ParseStatementSequence();
    if (CurrentText() != "repeat") {
      Expect(";");
      NextToken();
    } else {
      NextToken();
    }
    Expect("until");
    ClosePair(pair, "until", Tokenizer->CurrentToken.get(), CurrentPosition());
    Mir->EmitLabel(continueLabel);
    TVariable *c = ParseCondition(*this, false);
    if (c) {
      c = ConditionValue(c);
      Mir->EmitCompareJump(OperandFor(c), nullptr, falseLabel, opNot);
    } else {
      Expect("Relational operator");
    }
    Mir->EmitLabel(trueLabel);
    Mir->EmitGoto(exitLabel);
    Mir->EmitLabel(falseLabel);
    Mir->EmitGoto(topLabel);
    Mir->EmitLabel(exitLabel);
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

// for-statement = "for" variable ":=" expression ("to" | "downto") expression
//                 "do" statement
int32_t TPascalCompiler::ParseFor() {
  try {
    NextToken();
    WrittenDesignator = 1;
    TVariable *v = ParseDesignator(nullptr);
    if (!v) return 1;
    if (v->Kind != vkVariable) {
      Error(25, CurrentPosition(), "", "");
      return 1;
    }
    if (ActiveForVariables.IndexOfObject(v) >= 0) {
      Error(49, CurrentPosition(), "", "");
      return 1;
    }
    ActiveForVariables.AddObject(v->Name, v);
    struct TForVariable {
      TStringList &List;
      ~TForVariable() {
        if (List.Count() > 0) List.Delete(List.Count() - 1);
      }
    } forVariable{ActiveForVariables};
    NextToken();
    Expect(":=");
    TVariable *zero = NewZeroConstant();
    TVariable *one = NewLiteralConstant("1");
    v->Used = 1;
    // A constant bound that the variable's type does not hold is refused,
    // whatever its form, with the value it has.
    bool outOfRange = false;
    TVariable *start = ParseConstantBound(v, v->VarType, outOfRange);
    if (ErrorCount > 0) return 0;
    if (!start) return ConditionValue(start) ? 0 : 1;
    start = StoredFold(start, v->VarType);
    auto checkBound = [&](TVariable *bound) {
      if (IsStructured(bound)) Error(5, CurrentPosition(), "", "");
      if (IsRealValue(bound)) Error(5, CurrentPosition(), "", "");
      if (bound == start && IsRealValue(v)) Error(5, CurrentPosition(), "", "");
      if (outOfRange || (IsLiteral(bound) && !ConstantFitsType(ExactText(bound), v->VarType)))
        Error(5, CurrentPosition(), ExactText(bound), "");
    };
    checkBound(start);
    const std::string topLabel = NewLabel(), continueLabel = NewLabel();
    NewLabel();  // taken, never placed
    const std::string exitLabel = NewLabel();
    TLoopLabels labels(BreakLabels, ContinueLabels, exitLabel, continueLabel);
    if (start->Indirect) start = LoadIndirect(start);
    AssignValue(v, start);
    NextToken();
    bool up = CurrentText() == "to";
    if (!up && CurrentText() != "downto") Expect("to");
    Mir->EmitLabel(topLabel);
    TVariable *limit = ParseConstantBound(NewTemporaryOf(v->VarType), v->VarType, outOfRange);
    if (ErrorCount > 0) return 0;
    if (!limit) return ConditionValue(limit) ? 0 : 1;
    if (limit->Indirect) limit = LoadIndirect(limit);
    limit = StoredFold(limit, v->VarType);
    checkBound(limit);
    // The loop compares the limit in the variable's type: a limit beyond
    // that type's range is cut.
    TValueRange limitRange, variableRange;
    if (!IsLiteral(limit) && ValueRange(limit, limitRange) && IntegerTypeRange(v->VarType, variableRange) &&
        !variableRange.Holds(limitRange))
      Warning(17, CurrentPosition(), limit->VarType->Name, v->VarType->Name);
    // The hidden local "?" + name of the control variable, cleared per loop.
    TVariable *hidden = nullptr;
    const std::string hiddenName = "?" + v->Name;
    if (CurrentRoutine) {
      for (TVariable *local : CurrentRoutine->Variables)
        if (local && local->LinkName == hiddenName) hidden = local;
      if (!hidden) {
        hidden = new TVariable;
        Variables->Add(hidden);
        hidden->Owner = CurrentRoutine;
        hidden->SetFile(CurrentRoutine->FileName);
        hidden->Kind = vkVariable;
        hidden->SetScope(vsLocal);
        hidden->Name = hidden->LinkName = hiddenName;
        hidden->SetType(WordType);
        CurrentRoutine->Variables.push_back(hidden);
      }
      if (TIntermObj *routine = RoutineOperand(CurrentRoutine)) {
        TIntermObj *o = OperandFor(hidden);
        if (o && (routine->Locals.empty() || routine->Locals.back() != o)) {
          bool listed = false;
          for (TIntermObj *local : routine->Locals) listed = listed || local == o;
          if (!listed) routine->Locals.push_back(o);
        }
      }
      SetOperationType(Mir->EmitAssign(OperandFor(hidden), OperandFor(zero)), hidden);
    }
    const int32_t code = DataTypeCode(v);
    // A control variable reached through an address (a var parameter, an
    // element at a run-time index, a pointer's target) is read and
    // written there; the address is taken once, at the start.
    auto value = [&]() { return v->Indirect ? LoadIndirect(v) : v; };
    TVariable *d = NewTemporary();
    if (up)
      Mir->EmitLessEqual(OperandFor(d), OperandFor(value()), OperandFor(limit));
    else
      Mir->EmitGreaterEqual(OperandFor(d), OperandFor(value()), OperandFor(limit));
    SetLastOperationType(code);
    Mir->EmitCompareJump(OperandFor(d), nullptr, exitLabel, opNot);
    NextToken();
    Expect("do");
    int32_t result = ParseStatement();
    // "continue" goes through the end test as well, so that the step never
    // runs past the limit (a byte loop up to 255 would wrap otherwise).
    Mir->EmitLabel(continueLabel);
    TVariable *f = NewTemporary();
    TVariable *now = value();
    Mir->EmitNotEqual(OperandFor(f), OperandFor(now), OperandFor(limit));
    SetLastOperationType(code);
    Mir->EmitCompareJump(OperandFor(f), nullptr, exitLabel, opNot);
    TVariable *next = v->Indirect ? NewTemporaryOf(v->VarType) : v;
    TinstMIR *step = up ? Mir->EmitAdd(OperandFor(next), OperandFor(now), OperandFor(one))
                        : Mir->EmitSub(OperandFor(next), OperandFor(now), OperandFor(one));
    step->OperationType = code;
    if (next != v) StoreInto(v, next);
    Mir->EmitGoto(topLabel);
    Mir->EmitLabel(exitLabel);
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ExpectToOrDownto() {
  const std::string next = NextText();
  if (next != "to" && next != "downto") {
    NextToken();
    Expect("to");
  }
  return 0;
}

int32_t TPascalCompiler::ParseBreak(const std::string &Label) {
  if (Label.empty()) {
    Error(23, CurrentPosition(), "break", "");
    return 1;
  }
  Mir->EmitGoto(Label);
  return 0;
}

int32_t TPascalCompiler::ParseContinue(const std::string &Label) {
  if (Label.empty()) {
    Error(23, CurrentPosition(), "continue", "");
    return 1;
  }
  Mir->EmitGoto(Label);
  return 0;
}

// ---------------------------------------------------------------- case

// case-statement = "case" expression "of" alternative { alternative } "end"
int32_t TPascalCompiler::ParseCaseStatement() {
  // Labels the selector's type cannot hold (they would be cut to one it can)
  // are reported at their places once the statement is read to its end, so
  // that the rest of it is read as written.
  struct TBadLabels {
    TPascalCompiler &C;
    size_t Mark;
    ~TBadLabels() {
      for (size_t i = Mark; i < C.BadCaseLabels.size(); ++i)
        C.Error(5, C.BadCaseLabels[i].first, C.BadCaseLabels[i].second, "");
      C.BadCaseLabels.resize(Mark);
    }
  } badLabels{*this, BadCaseLabels.size()};
  try {
    NextToken();
    TPair *pair = NewPair(CurrentTextAsWritten());
    TVariable *s = ParseCondition(*this, true);
    if (!s) return 0;
    if (IsStructured(s)) Error(4, CurrentPosition(), "simple expression", "complex expression");
    if (s->Indirect) s = LoadIndirect(s);
    NextToken();
    Expect("of");
    if (Tokenizer->Lookahead1 && Tokenizer->Lookahead1->Kind == ptkLabel) {
      NextToken();
      Error(4, CurrentPosition(), "expression", "label");
    }
    int32_t result = ParseCase(s);
    NextToken();
    Expect("end");
    ClosePair(pair, "end", Tokenizer->CurrentToken.get(), CurrentPosition());
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

// alternative = value { "," value } ":" statement ( ";" | "else" statement ";" )
int32_t TPascalCompiler::ParseCase(TVariable *Selector) {
  try {
    const std::string endLabel = NewLabel();
    const int32_t code = DataTypeCode(Selector);
    int32_t result = 0;
    while (!AtEndOfText() && ErrorCount == 0) {
      if (Tokenizer->Lookahead1 && Tokenizer->Lookahead1->Kind == ptkLabel)
        Error(4, CurrentPosition(), "expression", "label");
      std::vector<TVariable *> values;
      do {
        bool outOfRange = false;
        TVariable *v = ParseConstantBound(Selector, Selector->VarType, outOfRange);
        if (ErrorCount > 0 || !v) return result + (v ? 0 : 1);
        if (v->Indirect) v = LoadIndirect(v);
        v = StoredFold(v, Selector->VarType);
        if (outOfRange) BadCaseLabels.emplace_back(CurrentPosition(), ExactText(v));
        values.push_back(v);
        NextToken();
      } while (CurrentText() == "," && ErrorCount == 0);
      Expect(":");
      const std::string bodyLabel = NewLabel();
      std::string nextLabel = NewLabel();
      for (size_t i = 0; i < values.size(); ++i) {
        Mir->EmitLabel(nextLabel);
        nextLabel = NewLabel();
        TVariable *t = NewTemporaryOf(WordType);
        Mir->EmitNotEqual(OperandFor(t), OperandFor(Selector), OperandFor(values[i]));
        SetLastOperationType(code);
        Mir->EmitCompareJump(OperandFor(t), nullptr, nextLabel, opAssign);
        SetLastOperationType(code);
        if (i + 1 < values.size()) Mir->EmitGoto(bodyLabel);
      }
      Mir->EmitLabel(bodyLabel);
      result += ParseStatement(endLabel, nextLabel);
      NextToken();
      if (CurrentText() != "else") Expect(";");
      // The else part follows the last alternative's statement without a ";".
      if (CurrentText() == ";" && NextText() == "else" && ErrorCount == 0) {
        const TToken *elseToken = Tokenizer->Lookahead1.get();
        Error(63, PackPosition(elseToken->Line, elseToken->Column), "case alternative", "");
        return result + 1;
      }
      Mir->EmitGoto(endLabel);
      Mir->EmitLabel(nextLabel);
      if (CurrentText() == "else") {
        result += ParseStatement(endLabel, nextLabel);
        NextToken();
        Expect(";");
      }
      if (NextText() == "end") break;
    }
    Mir->EmitLabel(endLabel);
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}

