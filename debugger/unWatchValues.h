// The logic of the watch window without its widgets: the value and address
// texts of a watch read through the debugger's register operations, the
// children of array and record watches, hint texts, writing a typed value
// back, sort comparisons and the status-bar texts.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debugger/unAbstractDebuger.h"
#include "platform/Presenter.h"

// True for the PIC18 simulator's FSR access registers (pre-increment,
// post-decrement, post-increment), whose reading changes the FSR.
bool IsRestrictedRegister(int32_t Address);
bool IsPic18Simulator(const TAbstractDebuger *Debugger);

// The RAM address of the watch's first byte: Address, or for a watch kept
// on a frame the frame base (register 14) plus its offset while the PC is
// in its scope; nullopt when it is not accessible.
std::optional<int32_t> WatchDataAddress(TAbstractDebuger &Debugger, const TWatchClass &Watch);
// The data a watch shows: at its own address, or, for a var parameter
// (Indirect), at the address its cell holds, of the size and type of the
// variable it refers to; nullopt while it is not accessible.
struct TWatchData {
  int64_t Address = 0;
  int32_t Size = 0;
  int32_t TypeCode = -1;
};
std::optional<TWatchData> WatchData(TAbstractDebuger &Debugger, const TWatchClass &Watch);
// The value text (algorithm of the "Value" column).
std::string FormatWatchValue(TAbstractDebuger *Debugger, const TWatchClass &Watch);
// The "Address" column.
std::string AddressText(TAbstractDebuger *Debugger, const TWatchClass &Watch);
// True when any byte of the watch is marked changed.
bool WatchChanged(const TAbstractDebuger *Debugger, const TWatchClass &Watch);

// One node of the watch tree: a reference to an entry and its children.
struct TWatchNode {
  TWatchClass *Watch = nullptr;  // not owned
  TWatchNode *Parent = nullptr;
  std::vector<std::unique_ptr<TWatchNode>> Children;
  TWatchNode *AddChild(TWatchClass *W) {
    Children.push_back(std::make_unique<TWatchNode>());
    Children.back()->Watch = W;
    Children.back()->Parent = this;
    return Children.back().get();
  }
};
// Fills the children of an array or record watch, to any depth; the new
// entries go to Owner (the debugger's derived watches), which owns them.
void AddWatchChildren(TWatchNode &Node, const TWatchClass &Watch, TVarStringList &Owner);
// Arrays whose element types down to the innermost are no records.
bool IsPlainArray(const TIntermObj *Type);
// The structure text of a node ("{ 1, 2 }", strings compacted).
std::string StructureText(TAbstractDebuger *Debugger, const TWatchNode &Node);
// Lines of at most Width characters, extended to the next "," or "}".
std::string WrapHintText(const std::string &Text, size_t Width = 50);

// Writes a typed text back (in-place edit), to the data the watch shows
// (a var parameter's variable, not its cell). Returns true when it wrote.
bool CommitValue(TAbstractDebuger &Debugger, const TWatchClass &Watch, const std::string &Text, TPresenter &Presenter);
// The value the edit dialog starts from, and writing its result back.
int64_t WatchEditValue(TAbstractDebuger &Debugger, const TWatchClass &Watch);
void WriteWatchValue(TAbstractDebuger &Debugger, const TWatchClass &Watch, int64_t Value, int32_t ChosenType);

// Sort comparisons (column 0 by name ignoring case, column 2 by address
// text read as a number, "Inaccessible" as 2147483647).
int64_t CompareWatchNames(const TWatchClass &A, const TWatchClass &B);
int64_t CompareAddressTexts(const std::string &A, const std::string &B);

// "%1.2f us" or "%1.2f ms" of a cycle count at the clock.
std::string CycleTimeText(uint64_t Cycles, double ClockMHz);
// Whole number with "," thousands separators.
std::string GroupedCount(uint64_t Count);
// The three status-bar panels.
struct TWatchStatus {
  std::string Pc, Time, Flags;
};
TWatchStatus WatchStatusTexts(TAbstractDebuger &Debugger, double ClockMHz);
// The panels of a PIC16 in-circuit session, which counts no cycles: while
// idle "PC= 0x" + 6 digits and "Idle"; while running "Initializating
// Icd..." as long as the command is still being sent, else "Running...",
// and the other panels empty.
TWatchStatus IcdWatchStatusTexts(int32_t PC, bool Idle, bool CommandPending);
