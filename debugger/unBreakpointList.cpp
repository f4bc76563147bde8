/*
 * Keeps breakpoints in one vector, in the order they were added, and counts changes so that a
 * debugger can tell when its marks are stale. Single additions go through Add and RemoveBreakpoint
 * goes through Delete, which raise the count. SetAdvancedBreakpoints edits the vector directly and
 * so raises the count itself.
 */
#include "unBreakpointList.h"

#include <stdexcept>

#include "platform/StrUtils.h"

const TBreakpoint &TBreakpointList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("breakpoint index " + std::to_string(Index));
  return FItems[size_t(Index)];
}

int TBreakpointList::Add(const std::string &Caption, const std::string &LineText, int32_t Data) {
  FItems.push_back({Caption, LineText, Data});
  ++FChangeCount;
  return Count() - 1;
}

int TBreakpointList::AddLine(const std::string &FileName, int32_t Line) {
  return Add(FileName, std::to_string(Line), Line);
}

int TBreakpointList::AddAddress(int32_t Address) { return Add({}, std::to_string(Address), -Address); }

void TBreakpointList::Set(int Index, const TBreakpoint &Item) {
  // Called only for its range check, which throws before the list or the count changes.
  Items(Index);
  FItems[size_t(Index)] = Item;
  ++FChangeCount;
}

void TBreakpointList::Delete(int Index) {
  Items(Index);
  FItems.erase(FItems.begin() + Index);
  ++FChangeCount;
}

void TBreakpointList::Clear() {
  FItems.clear();
  ++FChangeCount;
}

int TBreakpointList::IndexOf(const std::string &Caption, int32_t Data) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[size_t(i)].Data == Data && SameText(FItems[size_t(i)].Caption, Caption)) return i;
  return -1;
}

// Key need not equal Line: IndexOf finds the item by Key, RemoveBreakpoint by the line text.
int TBreakpointList::AddBreakpoint(int32_t Line, const std::string &FileName, int32_t Key) {
  return Add(FileName, std::to_string(Line), Key);
}

bool TBreakpointList::RemoveBreakpoint(int32_t Line, const std::string &FileName) {
  const std::string lineText = std::to_string(Line);
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[size_t(i)].Caption, FileName) && SameText(FItems[size_t(i)].LineText, lineText)) {
      Delete(i);
      return true;
    }
  return false;
}

void TBreakpointList::SetAdvancedBreakpoints(const std::vector<std::string> *List) {
  const size_t before = FItems.size();
  std::erase_if(FItems, [](const TBreakpoint &b) { return IsAdvanced(b); });
  if (List)
    for (const std::string &s : *List) FItems.push_back({s, "", 0});
  // Replacing two items by two leaves the size equal, so a list that is not empty also counts as a
  // change.
  if (before != FItems.size() || (List && !List->empty())) ++FChangeCount;
}
