// What the statistics window shows of a linked debug image (".dbg") and the
// project's caller table, free of widgets: the program-memory listing, the
// routines' sizes and places, the RAM variable and register lists, the call
// tree and the details of one routine.
//
// Records read (integer n is Ints[n], string n is Strs[n - 1]):
//   200        routine start: string 1 name, string 2 unit file, integer 6 address
//   210, 211   one instruction: integer 1 mnemonic index, integer 6 address,
//              strings 1-3 operands, string 6 code text (4 or 8 hex digits)
//   299        routine end
//   10000      RAM variable: integer 2 size, integer 6 address, string 1 name,
//              string 2 unit file, string 3 second name
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/unStatsCounts.h"

class TQOBFile;

// "P18" at the start of the device name (case-sensitive): ROM counts in bytes.
bool StatsIsPic18(const std::string &DeviceName);

// The listing memo: a two-line header, then one line per instruction record
// in file order. PIC18 mnemonics when the lower-cased device name holds
// "p18" anywhere.
std::vector<std::string> StatisticsListing(const TQOBFile &DebugFile, const std::string &DeviceName);

// One routine of the routine charts, in the order of its start record.
// Size is in program locations: PIC18 and 30F devices count two address
// units per location. A routine without end record keeps Size 0 and Ended
// false.
struct TStatsRoutine {
  std::string Name;
  int32_t Start = 0, Last = 0, Size = 0;
  bool Ended = false;
};
std::vector<TStatsRoutine> RoutineSizes(const TQOBFile &DebugFile, const std::string &DeviceName);

// A row of the register lists: "0x" + 4 hex digits, and the shown name.
struct TStatsRegister {
  std::string Address, Name;
};
// SFR rows (the device unit's own variables) in file order; GPR rows sorted
// by address text, records of one address in file order.
void RegisterLists(const TQOBFile &DebugFile, const std::string &DeviceName, std::vector<TStatsRegister> &Gpr,
                   std::vector<TStatsRegister> &Sfr);

// One bar of the memory charts: the series orders its points by X. Used
// marks the used bar of its chart (the other one is the free bar).
struct TStatsBar {
  const char *Label;
  int32_t X, Value;
  bool Used = false;
};
// ROM chart {"Free ROM", "Used ROM"} and RAM chart {"Free RAM", "Used RAM"},
// each sorted by X (free left of used).
void MemoryBars(const TQOBFile &DebugFile, const std::string &DeviceName, int32_t RomSize, int32_t RamSize,
                std::vector<TStatsBar> &Rom, std::vector<TStatsBar> &Ram);

// The caller table: one node per non-empty line, its depth the number of
// leading TABs, never more than one below the node before it (a deeper line
// hangs under the previous node).
struct TCallerNode {
  int32_t Depth = 0;
  std::string Name;
};
std::vector<TCallerNode> ReadCallerTable(const std::string &Text);
// The deepest level of the tree (roots are level 0); 0 for no nodes.
int32_t CallerTreeDepth(const std::vector<TCallerNode> &Nodes);
// The caller table beside a debug image: the image's path without ".dbg"
// plus "_callertable.txt".
std::string CallerTableFileFor(const std::string &DebugFileName);

// The routine details of a tree node's text. Found false: every field empty.
struct TRoutineDetails {
  bool Found = false;
  std::string Unit, ProcName, RealName, Size, ReturnType, StartAddress, EndAddress, Depth;
};
TRoutineDetails RoutineDetails(const TQOBFile &DebugFile, const std::string &DeviceName, const std::string &NodeText,
                               int32_t MaxDepth);
// The hexadecimal field beside a decimal address field: "0x" + 4 upper-case
// digits; "" when the decimal text is empty or not a number.
std::string AddressHexText(const std::string &DecimalText);

// Loading the image at each showing.
enum class TStatsLoad { Ok, Missing, Corrupted };
TStatsLoad LoadStatistics(TQOBFile &DebugFile, const std::string &FileName);
// The message of a failed load: "Could not load statistics ('x' is missing)."
std::string StatsLoadMessage(TStatsLoad Result, const std::string &FileName);

// The mark over a memory bar: its share of the chart's total as the build's
// messages give it (UsedPercent; the free bar 100 minus the used share),
// "##0 %" after the label on the ROM chart, "##0%" alone on the RAM chart.
std::string BarMarkText(const TStatsBar &Bar, int32_t Total, bool WithLabel);
