// The breakpoint table that the debuggers read and the breakpoint window
// shows: one item per breakpoint, with
//   Caption   the source file name (empty for an address breakpoint set in
//             the disassembly view, whose caption the window may fill)
//   LineText  the line number as decimal text ("" for the advanced
//             breakpoints of the in-circuit debuggers)
//   Data      the source line of a line breakpoint, or the negated code
//             address of a disassembly breakpoint
// Every change raises ChangeCount, so that a debugger can rebuild its
// per-instruction breakpoint marks only when the list has changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TBreakpoint {
  std::string Caption;
  std::string LineText;
  int32_t Data = 0;
};

class TBreakpointList {
public:
  int Count() const { return int(FItems.size()); }
  // Raises std::out_of_range for an index outside the list.
  const TBreakpoint &Items(int Index) const;

  int Add(const std::string &Caption, const std::string &LineText, int32_t Data);
  // A line breakpoint: caption FileName, line text and data Line.
  int AddLine(const std::string &FileName, int32_t Line);
  // A disassembly breakpoint at a code address (data -Address).
  int AddAddress(int32_t Address);
  void Set(int Index, const TBreakpoint &Item);
  void Delete(int Index);
  void Clear();
  // Index of the first item with this caption (ignoring case) and data, -1
  // when none.
  int IndexOf(const std::string &Caption, int32_t Data) const;

  // The breakpoint window's operations. AddBreakpoint appends caption
  // FileName, line text Line and data Key; RemoveBreakpoint deletes the
  // first item with that caption and line text (ignoring case), if any;
  // SetAdvancedBreakpoints replaces every item with an empty line text by
  // one item per string of List (none when List is null).
  int AddBreakpoint(int32_t Line, const std::string &FileName, int32_t Key);
  bool RemoveBreakpoint(int32_t Line, const std::string &FileName);
  void SetAdvancedBreakpoints(const std::vector<std::string> *List);
  static bool IsAdvanced(const TBreakpoint &Item) { return Item.LineText.empty(); }

  uint64_t ChangeCount() const { return FChangeCount; }

private:
  std::vector<TBreakpoint> FItems;
  uint64_t FChangeCount = 1;
};
