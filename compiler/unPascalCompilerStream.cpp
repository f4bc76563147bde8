// Routines optimised and generated as their bodies are parsed: a unit's
// MIR, temporaries and literals live for one routine at a time rather than
// for the whole unit (a program of tens of thousands of lines otherwise
// holds all of them until its code is generated).
//
// One pass over the whole unit parses every routine, then optimises each,
// then generates each; here the routines go through the optimiser and the
// code generator in the same order, each right after its body, and what
// they report waits for the step of GenerateUnit where the single pass
// reports it. This gives the same unit object as long as nothing the parse
// of a later routine changes is seen by the code of an earlier one. The
// parse changes two things that other routines' code may read: the size of
// the operand of a constant in code memory (an array copy sets it to the
// element count) and the interrupt context saving (switched off by a
// built-in in the main body). A part that refers to such an operand not yet
// at its element count, or a unit that names the built-in, is held back
// with the rest of the unit for GenerateUnit.
#include <algorithm>

#include "codegen/unMIRmachine.h"
#include "codegen/unNewVirtualMachine.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "compiler/unRoutineStream.h"

TPascalCompiler::TBodyMarks TPascalCompiler::BodyMarks() const {
  return {Variables->Count(), LiteralConstants.Count(), OperandCache.Count(), TargetOperands.Count(),
          TransientOperands.size()};
}

int32_t TPascalCompiler::StreamedRoutines() const { return Stream ? Stream->Routines : 0; }

bool TPascalCompiler::RefersToUnsettledRomData() const {
  if (RomDataOperands.empty()) return false;
  for (int i = 0; i < Mir->Count(); ++i) {
    const TinstMIR &ins = *(*Mir)[i];
    for (const TIntermObj *o : {ins.Dest, ins.Source1, ins.Source2, ins.IndirectTarget})
      // An element read takes the constant's operand as the index of a
      // temporary.
      for (int depth = 0; o && depth < 4; ++depth, o = o->Index) {
        auto it = RomDataOperands.find(o);
        if (it != RomDataOperands.end() && o->Size != it->second) return true;
      }
  }
  return false;
}

void TPascalCompiler::StreamRoutine(TFunction *Routine, const TBodyMarks &Marks) {
  TRoutineStream &s = *Stream;
  if (!StreamRoutines || s.Stopped || !CodeGenerator || !Routine || ErrorCount != 0) return;
  if (MentionsContextSaving || RefersToUnsettledRomData()) {
    s.Stopped = true;
    return;
  }
  if (!s.Started) {
    PrepareOptimiser();
    CodeGenerator->SourceFiles = &Mir->SourceFiles;
    CodeGenerator->ContextSavingDisabled = ContextSavingDisabled;
    CodeGenerator->OnError = [this](const TCodeGenError &E) { Stream->CodeErrors.push_back(E); };
    CodeGenerator->OnRoutineDone = [this](int32_t FirstRecord) { RoutineCodeDone(FirstRecord); };
    CodeGenerator->BeginGeneration();
    s.Started = true;
  }
  ++s.Routines;
  DropUnusedLocals(*Routine);
  if (!s.OptimiserFailed) {
    const auto report = Mir->OnError;
    Mir->OnError = [this](const TMirError &E) { Stream->OptimiserErrors.push_back(E); };
    try {
      Mir->Optimize();
    } catch (const std::exception &) {
      s.OptimiserFailed = true;
    }
    Mir->OnError = report;
  }
  // After an optimiser error the unit gets no code.
  if (!s.OptimiserFailed && s.OptimiserErrors.empty()) s.CodeErrorCount += CodeGenerator->GeneratePart(*Mir);
  Mir->Clear();
  Mir->Optimizer->ClearRoutines();
  Mir->Optimizer->OwnedObjects.clear();
  CodeGenerator->ReleasePartObjects();
  FreeBodyObjects(Marks);
}

void TPascalCompiler::FreeBodyObjects(const TBodyMarks &Marks) {
  // Operands go first: the variables' names are their keys.
  for (size_t i = Marks.Transients; i < TransientOperands.size(); ++i) {
    const auto &[operand, name] = TransientOperands[i];
    auto it = OperandIndex.find(name);
    if (it == OperandIndex.end()) continue;
    auto &list = it->second;
    list.erase_value(operand);
    if (list.empty()) OperandIndex.erase(it);
    RomDataOperands.erase(operand);
  }
  TransientOperands.resize(std::min(Marks.Transients, TransientOperands.size()));
  auto transient = [](const TIntermObj *o) { return o->Transient != 0; };
  OperandCache.DeleteFrom(Marks.Operands, transient);
  TargetOperands.DeleteFrom(Marks.Targets, transient);
  // The body's temporaries and literals: nothing after the body names them.
  Variables->DeleteFrom(Marks.Variables, [](const TVariable *v) { return v->IsTemporary != 0; });
  LiteralConstants.DeleteFrom(Marks.Literals, [](const TVariable *) { return true; });
}
