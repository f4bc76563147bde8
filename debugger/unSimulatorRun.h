// Run control of the instruction simulators: StepOver, StepInto, StepOut,
// Run and RunToCursor, written once for both cores.
//
// Each call executes instructions until the command's end condition, a
// breakpoint, a pause (Running cleared) or the end of its slice; it returns 1
// when only the slice ran out (call again, the command goes on) and 0 when
// the command is finished. The end conditions are tested before the slice
// count, so a command that ends on the last instruction of a slice reports
// 0. A breakpoint is passed over only before the first instruction of a
// command (the one it starts on), never at the start of a later slice.
//
// A line breakpoint on the line where a command starts does not stop it
// until execution has left that line: it has left it once it reaches
// another line (not line 0, the linker's code) of the routine that began
// the command, or returns from that routine. A routine called from the
// line leaves nothing: coming back from it onto the rest of the line is no
// new arrival.
//
// Every command ends at an instruction the simulator cannot execute (one
// it does not model, a data word, a PC beyond the program, a return from an
// empty stack): its handler calls Halted, which stops the run as the end of
// the program does (Running false, checked by every loop anyway), PC stays
// on it and StopMessage says which instruction and where. SLEEP is no such
// instruction: it waits for a wake-up that never comes, so Run goes on
// until paused.
//
// TSim supplies, without virtual calls in the loop:
//   int32_t Execute()           one instruction (ExecuteInstruction's body)
//   static constexpr bool StopOnResult   StepOver ends on a non-zero result
//   static constexpr bool WideStepLines  StepOver takes StepLine shr 16 when
//                                        back at the starting depth
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/unAbstractDebuger.h"
#include "linker/unMnemonics.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

template <class TSim>
class TSimulatorRun : public TAbstractDebuger {
public:
  static constexpr int32_t StepOverSlice = 1801;
  static constexpr int32_t StepIntoSlice = 801;
  static constexpr int32_t StepOutSlice = 1801;
  static constexpr int32_t RunSlice = 401;
  static constexpr int32_t RunToCursorSlice = 1801;

  using TAbstractDebuger::TAbstractDebuger;

  bool NewCommand = true;
  // The result of the instruction the simulator stopped at (Halted); 0
  // while none.
  int32_t HaltResult = 0;
  int32_t StartDepth = 0;
  int32_t StepFile = 0;
  int32_t StepLine = 0;
  // The depth of the routine in which the command started (StartLine).
  int32_t StartLineDepth = 0;
  // Return addresses; the last entry is the top.
  std::vector<int32_t> ReturnStack;

  int32_t Depth() const { return int32_t(ReturnStack.size()); }

  // RecordIndex with the family's code layout fixed at compile time.
  int32_t WordIndex() const {
    const uint32_t i = uint32_t(PC) >> TSim::CodeShift;
    return i < uint32_t(Code.size()) && PC >= 0 ? int32_t(i) : -1;
  }

  int32_t StepOver() override {
    StopMessage.clear();
    HaltResult = 0;
    RefreshBreakpointMarks();
    const bool starting = NewCommand;
    if (NewCommand) {
      NewCommand = false;
      ClearChangeMarks();
      StartDepth = Depth();
      MarkStart();
    }
    StepFile = CurrentFileIndex();
    StepLine = CurrentLine();
    for (int32_t n = 0;;) {
      if ((n > 0 || !starting) && AddressBreakpointHit()) return Finish();
      const int32_t result = Sim().Execute();
      if (TSim::StopOnResult && result != 0) return Finish();
      if (!Running || LineBreakpointHit()) return Finish();
      const int32_t depth = Depth();
      if (DisassemblyMode) {
        if (depth <= StartDepth) return Finish();
      } else {
        if (TSim::WideStepLines && depth <= StartDepth && StepLine > 65535) StepLine >>= 16;
        if (depth <= StartDepth) {
          if (CurrentFileIndex() != StepFile) return Finish();
          const int32_t line = CurrentLine();
          if (line != StepLine && line != 0) return Finish();
        }
      }
      if (++n >= StepOverSlice) return 1;
    }
  }

  int32_t StepInto() override {
    StopMessage.clear();
    HaltResult = 0;
    StepFile = CurrentFileIndex();
    StepLine = CurrentLine();
    for (int32_t n = 0;;) {
      Sim().Execute();
      if (!Running || DisassemblyMode || CurrentFileIndex() != StepFile || CurrentLine() != StepLine)
        return Finish();
      if (++n >= StepIntoSlice) return 1;
    }
  }

  int32_t StepOut() override {
    StopMessage.clear();
    HaltResult = 0;
    RefreshBreakpointMarks();
    const bool starting = NewCommand;
    if (NewCommand) {
      NewCommand = false;
      StartDepth = Depth();
      MarkStart();
    }
    for (int32_t n = 0;;) {
      if ((n > 0 || !starting) && AddressBreakpointHit()) return Finish();
      Sim().Execute();
      if (!Running || LineBreakpointHit() || Depth() < StartDepth) return Finish();
      if (++n >= StepOutSlice) return 1;
    }
  }

  int32_t Run() override {
    StopMessage.clear();
    HaltResult = 0;
    RefreshBreakpointMarks();
    const bool starting = NewCommand;
    if (NewCommand) {
      NewCommand = false;
      MarkStart();
    }
    if (!BreakpointList) {
      for (int32_t n = 0;;) {
        Sim().Execute();
        if (!Running) return Finish();
        if (++n >= RunSlice) return 1;
      }
    }
    // The record index after an instruction serves the line test and the
    // address test before the next one.
    int32_t index = WordIndex();
    for (int32_t n = 0;;) {
      if ((n > 0 || !starting) && AddressBreakpointHit(index)) return Finish();
      Sim().Execute();
      index = WordIndex();
      if (LineBreakpointHit(index) || !Running) return Finish();
      if (++n >= RunSlice) return 1;
    }
  }

  int32_t RunToCursor(const std::string &FileName, int32_t Line) override {
    StopMessage.clear();
    HaltResult = 0;
    std::string name = FileName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    StepFile = SourceFiles.IndexOf(name);
    StepLine = Line;
    for (int32_t n = 0;;) {
      if (DisassemblyMode && PC == Line) return Finish();
      Sim().Execute();
      if (!Running) return Finish();
      if (CurrentFileIndex() == StepFile && CurrentLine() == StepLine) return Finish();
      if (++n >= RunToCursorSlice) return 1;
    }
  }

protected:
  TSim &Sim() { return static_cast<TSim &>(*this); }

  int32_t Finish() {
    NewCommand = true;
    if (HaltResult != 0) [[unlikely]]
      return Halt();
    return 0;
  }

  // Stops the run at the instruction being executed, which the simulator
  // cannot execute (Result as the handler gives it); the command ends with
  // StopMessage naming it.
  int32_t Halted(int32_t Result) {
    HaltResult = Result;
    Running = false;
    return Result;
  }

  // The command ends on an instruction not executed (Result of Execute):
  // StopMessage names it and its address. Kept out of the loops' code.
  [[gnu::cold, gnu::noinline]] int32_t Halt() {
    const int32_t Result = HaltResult;
    HaltResult = 0;
    const bool pic18 = TSim::CodeShift != 0;
    const std::string where = "0x" + IntToHex(uint32_t(PC), pic18 ? 6 : 4);
    const int32_t index = WordIndex();
    if (index < 0) {
      StopMessage = "PC " + where + " lies beyond the program: the simulator stopped there.";
      return Finish();
    }
    const int32_t kind = CodeRecords[index]->Ints[1];
    std::string name(InstrMnemonic(pic18, kind));
    if (name.empty() || kind == 0) {
      StopMessage = "The word at " + where + " is no instruction: the simulator stopped there.";
    } else if (pic18 && Result == kind) {
      StopMessage = name + " at " + where + ": the simulator does not model this instruction and stopped there.";
    } else if (!pic18 && (kind == p16RETURN || kind == p16RETLW || kind == p16RETFIE)) {
      StopMessage = name + " at " + where + " returns with an empty return stack: the simulator stopped there.";
    } else {
      StopMessage = name + " at " + where + " could not be executed: the simulator stopped there.";
    }
    return Finish();
  }

  void MarkStart() {
    StartLine = CurrentLine();
    StartFile = CurrentFileIndex();
    StartLineDepth = Depth();
  }

  // A line breakpoint on the current record (index I, -1 beyond the
  // program), unless execution has not yet left the line where the command
  // started.
  bool LineBreakpointHit(int32_t I) {
    if (!BreakpointList) return false;
    bool hit = I >= 0 && (Code[size_t(I)].Marks & cwLineBreakpoint) != 0;
    if (StartLine != -1) {
      const int32_t depth = Depth();
      const int32_t line = I >= 0 ? Code[size_t(I)].Line : 0;
      const int32_t file = I >= 0 ? Code[size_t(I)].File : -1;
      if (depth < StartLineDepth || (depth == StartLineDepth && line != 0 && (line != StartLine || file != StartFile))) {
        StartLine = -1;
        StartFile = -1;
      } else if (depth == StartLineDepth) {
        hit = false;
      }
    }
    if (hit && DisassemblyMode) DisassemblyMode = false;
    return hit;
  }
  bool LineBreakpointHit() { return LineBreakpointHit(WordIndex()); }

  // A breakpoint set on the code address PC (record index I).
  bool AddressBreakpointHit(int32_t I) {
    if (!BreakpointList) return false;
    bool hit = false;
    if (I >= 0) {
      if ((Code[size_t(I)].Marks & cwAddressBreakpoint) == 0) return false;
      hit = (PC & ((1 << TSim::CodeShift) - 1)) == 0;
    } else {
      for (int b = 0; b < BreakpointList->Count() && !hit; ++b) hit = BreakpointList->Items(b).Data == -PC;
    }
    if (hit && !DisassemblyMode) DisassemblyMode = true;
    return hit;
  }
  bool AddressBreakpointHit() { return AddressBreakpointHit(WordIndex()); }
};
