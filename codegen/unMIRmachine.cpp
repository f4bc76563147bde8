/*
 * Builds instructions from the compiler's emit calls and drives their optimisation and listing.
 * The emit calls all end in EmitOperation3, which appends a plain operation; the wrappers then set
 * kind, operator, target or type on the instruction through the returned pointer. Optimize passes
 * the machine's settings to the optimiser and runs it over the list. The optimiser's Routines then
 * hold the block and index ranges that WriteListing walks, so a listing shows routines only after
 * the optimiser has found them.
 */
#include "unMIRmachine.h"

#include <chrono>
#include <ctime>

#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

TMIRmachine::TMIRmachine() : Optimizer(std::make_unique<Toptimizer>()) {}

TMIRmachine::~TMIRmachine() = default;

// Without a callback the instruction keeps its default file index and line. Otherwise the reported
// file name becomes an index into SourceFiles, adding the name when it is new.
void TMIRmachine::StampSourcePosition(TinstMIR &ins) {
  if (!OnGetSourcePosition) return;
  std::string file;
  int32_t line = 0;
  OnGetSourcePosition(file, line);
  // Instructions come from one file for long stretches.
  int index = FLastSourceFile;
  // The cached index is checked against both the range and the name because Reset empties
  // SourceFiles without touching FLastSourceFile. An old index 0 may then be out of range or
  // belong to another file.
  if (index < 0 || index >= SourceFiles.Count() || !SameText(SourceFiles[index], file)) {
    index = SourceFiles.IndexOf(file);  // ignores case; names are kept once
    if (index < 0) index = SourceFiles.Add(file);
    FLastSourceFile = index;
  }
  ins.FileIndex = index;
  ins.Line = line;
}

// Stamping comes first because the move into Add leaves ins empty.
TinstMIR *TMIRmachine::Append(std::unique_ptr<TinstMIR> ins) {
  StampSourcePosition(*ins);
  return Add(std::move(ins));
}

// The instruction joins the list before its operator is set, so a caller needing anything but a
// bare mirOperation must complete it through the returned pointer.
TinstMIR *TMIRmachine::EmitOperation3(TIntermObj *dest, TIntermObj *source1, TIntermObj *source2) {
  auto ins = std::make_unique<TinstMIR>();
  ins->Kind = mirOperation;
  ins->Dest = dest;
  ins->Source1 = source1;
  ins->Source2 = source2;
  return Append(std::move(ins));
}

TinstMIR *TMIRmachine::EmitOperation2(TIntermObj *dest, TIntermObj *source1) {
  return EmitOperation3(dest, source1, nullptr);
}

// Filling in the operator after the append works because the list holds pointers: growth moves the
// pointers and leaves the instruction where it is.
TinstMIR *TMIRmachine::Binary(uint8_t op, TIntermObj *dest, TIntermObj *source1, TIntermObj *source2) {
  TinstMIR *i = EmitOperation3(dest, source1, source2);
  i->Operator = op;
  return i;
}

TinstMIR *TMIRmachine::Unary(uint8_t op, TIntermObj *dest, TIntermObj *source1) {
  TinstMIR *i = EmitOperation2(dest, source1);
  i->Operator = op;
  return i;
}

TinstMIR *TMIRmachine::Marker(uint8_t kind, const std::string &label) {
  TinstMIR *i = EmitOperation2(nullptr, nullptr);
  i->Kind = kind;
  i->Target = label;
  return i;
}

TinstMIR *TMIRmachine::EmitAdd(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opAdd, d, a, b); }
TinstMIR *TMIRmachine::EmitSub(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opSub, d, a, b); }
TinstMIR *TMIRmachine::EmitMul(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opMul, d, a, b); }
TinstMIR *TMIRmachine::EmitDiv(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opDiv, d, a, b); }
TinstMIR *TMIRmachine::EmitMod(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opMod, d, a, b); }
TinstMIR *TMIRmachine::EmitShr(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opShr, d, a, b); }
TinstMIR *TMIRmachine::EmitShl(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opShl, d, a, b); }
TinstMIR *TMIRmachine::EmitAnd(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opAnd, d, a, b); }
TinstMIR *TMIRmachine::EmitOr(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opOr, d, a, b); }
TinstMIR *TMIRmachine::EmitXor(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opXor, d, a, b); }
TinstMIR *TMIRmachine::EmitEqual(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opEqual, d, a, b); }
TinstMIR *TMIRmachine::EmitNotEqual(TIntermObj *d, TIntermObj *a, TIntermObj *b) {
  return Binary(opNotEqual, d, a, b);
}
TinstMIR *TMIRmachine::EmitGreater(TIntermObj *d, TIntermObj *a, TIntermObj *b) {
  return Binary(opGreater, d, a, b);
}
TinstMIR *TMIRmachine::EmitLess(TIntermObj *d, TIntermObj *a, TIntermObj *b) { return Binary(opLess, d, a, b); }
TinstMIR *TMIRmachine::EmitGreaterEqual(TIntermObj *d, TIntermObj *a, TIntermObj *b) {
  return Binary(opGreaterEqual, d, a, b);
}
TinstMIR *TMIRmachine::EmitLessEqual(TIntermObj *d, TIntermObj *a, TIntermObj *b) {
  return Binary(opLessEqual, d, a, b);
}

TinstMIR *TMIRmachine::EmitNot(TIntermObj *d, TIntermObj *s) { return Unary(opNot, d, s); }
TinstMIR *TMIRmachine::EmitComplement(TIntermObj *d, TIntermObj *s) { return Unary(opComplement, d, s); }
TinstMIR *TMIRmachine::EmitAddressOf(TIntermObj *d, TIntermObj *s) { return Unary(opAddressOf, d, s); }
TinstMIR *TMIRmachine::EmitTypeCast(TIntermObj *d, TIntermObj *s) { return Unary(opTypeCast, d, s); }
TinstMIR *TMIRmachine::EmitCheck(TIntermObj *d, TIntermObj *s) { return Unary(opCheck, d, s); }
TinstMIR *TMIRmachine::EmitRead(TIntermObj *d, TIntermObj *s) { return Unary(opRead, d, s); }
TinstMIR *TMIRmachine::EmitAssign(TIntermObj *d, TIntermObj *s) { return Unary(opAssign, d, s); }
TinstMIR *TMIRmachine::EmitSetBit(TIntermObj *d, TIntermObj *s) { return Unary(opSetBit, d, s); }

// The pointer operand becomes Source1, the value that is read, while the object itself is kept in
// IndirectTarget. A null object gives a null source.
TinstMIR *TMIRmachine::EmitDereference(TIntermObj *dest, TIntermObj *object) {
  TinstMIR *i = EmitOperation2(dest, object ? object->Index : nullptr);
  i->IndirectTarget = object;
  i->Operator = opDereference;
  return i;
}

// For conditional jumps the operator encodes the test: opNot jumps when the condition is false,
// opAssign in EmitJumpIfTrue when it is true, and a comparison operator in EmitCompareJump
// compares two sources. JumpText relies on the same convention.
void TMIRmachine::EmitJumpIfFalse(TIntermObj *condition, const std::string &label) {
  TinstMIR *i = EmitOperation2(nullptr, condition);
  i->Kind = mirCondJump;
  i->Target = label;
  i->Operator = opNot;
}

void TMIRmachine::EmitJumpIfTrue(TIntermObj *condition, const std::string &label) {
  TinstMIR *i = EmitOperation2(nullptr, condition);
  i->Kind = mirCondJump;
  i->Target = label;
  i->Operator = opAssign;
}

void TMIRmachine::EmitCompareJump(TIntermObj *source1, TIntermObj *source2, const std::string &label, uint8_t op) {
  TinstMIR *i = EmitOperation3(nullptr, source1, source2);
  i->Kind = mirCondJump;
  i->Target = label;
  i->Operator = op;
}

void TMIRmachine::EmitGoto(const std::string &label) { Marker(mirGoto, label); }
void TMIRmachine::EmitLabel(const std::string &label) { Marker(mirLabel, label); }
void TMIRmachine::EmitGosub(const std::string &label) { Marker(mirGosub, label); }

// The callee goes into Source1 and the result into Dest, so a call writes its Dest like an
// ordinary operation. CallText shows a callee with an index operand as a call through a pointer.
void TMIRmachine::EmitCall(TIntermObj *result, TIntermObj *callee, const std::string &label) {
  TinstMIR *i = EmitOperation2(result, callee);
  i->Kind = mirCall;
  i->Target = label;
}

// The returned value is placed in Dest and Source1 stays null, so code that looks for the value of
// a mirReturn must look at Dest.
TinstMIR *TMIRmachine::EmitReturn(TIntermObj *value) {
  TinstMIR *i = EmitOperation2(value, nullptr);
  i->Kind = mirReturn;
  return i;
}

TinstMIR *TMIRmachine::EmitRoutineBegin(TIntermObj *routine) {
  TinstMIR *i = EmitOperation2(nullptr, routine);
  i->Kind = mirRoutineBegin;
  return i;
}

TinstMIR *TMIRmachine::EmitRoutineEnd(TIntermObj *routine) {
  TinstMIR *i = EmitOperation2(nullptr, routine);
  i->Kind = mirRoutineEnd;
  return i;
}

// OperationType carries the flag here instead of a type, and Target carries the assembler text
// instead of a label. The listing therefore prints the flag as the midx number.
void TMIRmachine::EmitAsmText(const std::string &text, int32_t flag) {
  TinstMIR *i = EmitOperation2(nullptr, nullptr);
  i->Kind = mirAsmText;
  i->OperationType = flag;
  i->Target = text;
}

TinstMIR *TMIRmachine::EmitPlaceholder() {
  TinstMIR *i = EmitOperation2(nullptr, nullptr);
  i->Operator = opAssign;
  i->Kind = mirMarker;
  return i;
}

// Code 0 depends on TypeMode: it gives 4 for modes 2 and 3, the default being 3, and 3 for other
// modes. Codes above 6 give 0.
int32_t TMIRmachine::OperandCountOf(uint8_t typeCode) const {
  if (typeCode == 0) return 3 + ((TypeMode == 2 || TypeMode == 3) ? 1 : 0);
  if (typeCode == 1) return 1;
  if (typeCode == 2) return 2;
  if (typeCode >= 3 && typeCode <= 6) return 3;
  return 0;
}

// The settings are copied at each run, so changes made after construction still count. SourceFiles
// is passed by address, which ties the optimiser's use of it to the life of this machine.
void TMIRmachine::Optimize() {
  Optimizer->TargetIsPic16 = TargetIsPic16;
  Optimizer->ScratchAreaBytes = ScratchAreaBytes;
  Optimizer->OnError = OnError;
  Optimizer->SourceFiles = &SourceFiles;
  Optimizer->Run(*this);
}

// The optimiser's routines refer to the list by pointer and index, so they are dropped together
// with it; kept, their ranges would point at instructions that are gone.
void TMIRmachine::Reset() {
  SourceFiles.Clear();
  Optimizer->ClearRoutines();
  Optimizer->ClearFrames();
  Clear();
}

namespace {

std::vector<std::string> SourceLinesOf(const std::string &name, const TProjectInfo *project) {
  std::string path = project ? project->FindOnSearchPath(name) : std::string();
  if (path.empty()) path = name;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return std::vector<std::string>(2001);
  return SplitLines(bytes);
}

}  // namespace

// Source lines are interleaved with the instructions of each block, and the begin and end
// instructions are written outside the block loop. A routine lacking either index is skipped.
// Every source file is read again for each routine, which is slow for large units.
void TMIRmachine::WriteRoutineListing(const TOptimRoutine &r) {
  if (r.BeginIndex < 0 || r.EndIndex < 0) return;
  std::vector<std::vector<std::string>> files;
  for (int f = 0; f < SourceFiles.Count(); ++f) files.push_back(SourceLinesOf(SourceFiles[f], ProjectInfo));
  ListingLines.Add(MirInstructionText(*(*r.Mir)[r.BeginIndex]));
  for (const TBasicBlock &b : r.Blocks)
    for (int k = b.First; k <= b.Last; ++k) {
      const TinstMIR &ins = *(*r.Mir)[k];
      if (ins.FileIndex != ListingFile || ins.Line != ListingLine) {
        ListingFile = ins.FileIndex;
        ListingLine = ins.Line;
        bool known = ins.FileIndex >= 0 && ins.FileIndex < int(files.size()) && ins.Line >= 1 &&
                     ins.Line <= int(files[size_t(ins.FileIndex)].size());
        if (known)
          ListingLines.Add("//" + SourceFiles[ins.FileIndex] + "," + IntToText(ins.Line) + " :: \t\t" +
                           Trim(files[size_t(ins.FileIndex)][size_t(ins.Line - 1)]));
        else
          ListingLines.Add("unresolved line");
      }
      ListingLines.Add(MirInstructionText(ins));
    }
  ListingLines.Add(MirInstructionText(*(*r.Mir)[r.EndIndex]));
}

bool TMIRmachine::WriteListing(const std::string &fileName) {
  std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  ListingLines.Add(";  MIR by Quillmark V. 1.0.0.0");
  ListingLines.Add(std::string(";  Date/Time: ") + stamp);
  ListingLines.Add(";  ----------------------------------");
  for (const auto &r : Optimizer->Routines) WriteRoutineListing(*r);
  // The lines are gathered in memory and written in one go. They are cleared even when writing
  // fails, so the next listing does not repeat them.
  bool ok = WriteBuildFile(fileName, ListingLines.Text());
  ListingLines.Clear();
  return ok;
}
