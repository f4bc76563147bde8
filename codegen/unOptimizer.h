// The MIR optimiser: splits the unit's instruction list into routines and
// basic blocks and runs the passes over each routine in a fixed order
// (Toptimizer::OptimizeRoutine holds that order). The passes themselves live
// in one file each and are declared in unOptimizerPasses.h.
//
// Indexes held here (routine begin/end, blocks, DeadList, CallPoints, the
// def-use table) are indexes into the list of the routine being optimised;
// every pass that inserts or deletes instructions is followed by a re-split.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/unIntermObj.h"
#include "platform/FewList.h"
#include "platform/TStringList.h"
#include "unMirInstruction.h"
#include "unFlatMap.h"

class TBasicBlock {
public:
  int First = 0;  // inclusive MIR indexes
  int Last = -1;
};

class TOptimRoutine : public TObject {
public:
  TMirList *Mir = nullptr;
  int BeginIndex = -1;  // the kind-9 instruction
  int EndIndex = -1;    // the kind-10 instruction
  std::vector<TBasicBlock> Blocks;
  TinstMIR *Begin() const { return Mir->At(BeginIndex); }
};

// A pending insertion of a new instruction.
struct TInsertItem {
  std::unique_ptr<TinstMIR> Instruction;
  int Index = 0;
};

class TSortedInsertList {
public:
  std::vector<TInsertItem> Items;  // sorted by Index, stable
  void Add(TInsertItem item);
  // Every Index refers to the list as it was before any insertion; items
  // with equal indexes end up in list order.
  void InsertInto(TMirList &list);
};

class TDefUsesObjs {
public:
  TFewList<TinstMIR *> Uses;  // each instruction once
  TFewList<int> UseIndexes;
  int DefIndex = -1;
  // Earliest definition seen for this record (an overwritten definition that
  // stays in the list still writes the temporary's storage there).
  int FirstDefIndex = -1;
  void AddUse(TinstMIR *instruction, int index);
  int LastUse() const { return UseIndexes.empty() ? -1 : UseIndexes.back(); }

  KOLVA_POOLED_CLASS(TDefUsesObjs)
};

// The parallel Temporaries/DefUses lists: one entry per recorded definition,
// in order of recording; a look-up finds an object's first live entry.
class TDefUseTable {
public:
  int Count() const { return int(FEntries.size()); }
  TIntermObj *Temporary(int entry) const { return FEntries[size_t(entry)].Obj; }
  TDefUsesObjs *Record(int entry) const { return FEntries[size_t(entry)].Rec.get(); }
  bool Removed(int entry) const { return FEntries[size_t(entry)].Removed; }
  int Find(const TIntermObj *obj) const;
  TDefUsesObjs *RecordOf(const TIntermObj *obj) const;
  int RecordDefinition(TIntermObj *obj, int defIndex);
  void Remove(int entry);
  void Clear();

private:
  struct Entry {
    TIntermObj *Obj;
    std::unique_ptr<TDefUsesObjs> Rec;
    bool Removed = false;
    int32_t Next = -1;  // the object's next entry
  };
  std::vector<Entry> FEntries;
  struct TChain {
    int32_t First = -1, Last = -1;
  };
  TFlatMap<const TIntermObj *, TChain> FByObject;  // the object's entries in order
};

// A user error found while optimising (a constant division by zero): the
// compiler's numbered message with its position and arguments.
struct TMirError {
  int32_t Number = 0;
  int32_t Position = 0;  // line << 16 | column; 0 none
  std::string FileName;
  std::vector<std::string> Args;
};
using TMirErrorEvent = std::function<void(const TMirError &)>;

// Raised for a user error when no error callback is installed.
class EMirError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Toptimizer : public TObject {
public:
  Toptimizer() = default;
  ~Toptimizer() override;

  TIntermObj *CurrentRoutineObject = nullptr;
  std::vector<int> CallPoints;
  std::vector<int> DeadList;
  TDefUseTable Temporaries;  // with the parallel DefUses records
  std::unordered_set<const TIntermObj *> MultiDefined;
  TMirList *Mir = nullptr;
  std::unordered_map<int64_t, TIntermObj *> ConstantCache;
  std::vector<std::unique_ptr<TIntermObj>> OwnedObjects;  // freed by the next Run
  // The frame arrays AllocateTemporaries lists among a routine object's
  // locals, with their element objects: the unit's records are written from
  // them once every part of the unit is optimised, so they outlive the Run
  // that made them (until ClearFrames).
  std::vector<std::unique_ptr<TIntermObj>> FrameObjects;
  std::vector<std::unique_ptr<TOptimRoutine>> Routines;
  uint8_t TargetIsPic16 = 0;
  // Bytes of the STACK_ scratch area that temporaries may take: 16, less on
  // PIC16 where the interrupt entry saves W in the last cells.
  int32_t ScratchAreaBytes = 16;
  // False while the routine being optimised names no variable at a fixed
  // address: the passes then skip comparing storage by address.
  bool FixedStorageNamed = true;

  // Interference groups (entry i: temporary i first, then the later
  // temporaries that interfere) and copy-out positions, built by
  // BuildInterference for AllocateTemporaries.
  std::vector<std::vector<TIntermObj *>> Groups;
  std::vector<int> CopyOut;
  std::vector<int> GroupDefIndex;

  // Numbered user errors; without a callback they raise EMirError. Each
  // error (number, arguments and source position) is reported once per Run,
  // however many of the repeated passes meet it.
  TMirErrorEvent OnError;
  // File names for error positions (FileIndex indexes it); may be null.
  const TStringList *SourceFiles = nullptr;
  // Debug trace: called after each step of OptimizeRoutine with its name.
  std::function<void(const char *step, const TOptimRoutine &)> OnPassDone;

  void Run(TMirList &mir);
  void OptimizeRoutine(TOptimRoutine &routine);
  void ClearRoutines();
  void ClearWorkLists();
  // Appends a routine record for every begin/end pair of Mir.
  void SplitRoutines();
  // ClearWorkLists, then recomputes the routine's begin, end and blocks
  // within its own list.
  void Resplit(TOptimRoutine &routine);

  // The shared literal operand for a value.
  TIntermObj *ConstantObject(int64_t value);
  TIntermObj *OwnObject(std::unique_ptr<TIntermObj> obj);
  TIntermObj *OwnFrameObject(std::unique_ptr<TIntermObj> obj);
  void ClearFrames() { FrameObjects.clear(); }
  void ReportError(const TinstMIR &at, int32_t number, std::vector<std::string> args);

private:
  void Trace(const char *step, const TOptimRoutine &routine);
  // The errors reported in this Run: file index, line, number, arguments.
  std::set<std::tuple<int32_t, int32_t, int32_t, std::vector<std::string>>> FReported;
};

// Fills Blocks from the instructions strictly between begin and end.
void BuildBasicBlocks(TOptimRoutine &routine);
// A routine record over a list holding one routine (begin first, end last).
std::unique_ptr<TOptimRoutine> MakeRoutineRecord(TMirList &mir);
void CopySourcePosition(TinstMIR &to, const TinstMIR &from);
int CompareIntegers(int a, int b);
void QuickSortIntegers(std::vector<int> &values, int low, int high,
                       int (*compare)(int, int) = CompareIntegers);
