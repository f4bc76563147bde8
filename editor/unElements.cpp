/*
 * Holds elements under unique ownership; the plain pointers from Add and AddNew stay valid while
 * the list grows, until their element is removed.
 */
#include "unElements.h"

#include <stdexcept>

// Clear is called because a vector does not promise the order in which it destroys its items.
TElementList::~TElementList() { Clear(); }

TElement *TElementList::Add(std::unique_ptr<TElement> Element) {
  FItems.push_back(std::move(Element));
  return FItems.back().get();
}

TElement *TElementList::AddNew() { return Add(std::make_unique<TElement>()); }

void TElementList::Delete(int Index) {
  // erase() does not check its position, so the range is checked here.
  if (Index < 0 || Index >= Count()) throw std::out_of_range("TElementList.Delete: index out of range");
  FItems.erase(FItems.begin() + Index);
}

void TElementList::Clear() {
  while (!FItems.empty()) FItems.pop_back();
}
