/*
 * Holds strings paired with TObject pointers in one vector, unsorted or kept in order. Sort, Find
 * and the look-ups by text or name share Compare, so FCaseSensitive governs order and matching
 * together. While FSorted is set, AddObject asks Find for the place, and SetString and
 * InsertObject throw, since either could break the order the binary search needs. Objects are
 * deleted through Delete and Clear, and only when OwnsObjects is set.
 */
#include "TStringList.h"

#include <algorithm>

#include "StrUtils.h"

TStringList::TStringList(const TStringList &other) : TObject(other) { Assign(other); }

TStringList &TStringList::operator=(const TStringList &other) {
  // Assign clears the target first, so assigning a list to itself would empty it.
  if (this != &other) Assign(other);
  return *this;
}

TStringList::~TStringList() { Clear(); }

const TStringList::Item &TStringList::At(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[size_t(index)];
}

TStringList::Item &TStringList::AtMut(int index) {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[size_t(index)];
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  if (FCaseSensitive) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return CompareText(a, b);
}

void TStringList::FreeObject(TObject *obj) {
  if (OwnsObjects) delete obj;
}

// Switching off keeps the present order; later additions then go to the end.
void TStringList::SetSorted(bool value) {
  if (value && !FSorted) {
    FSorted = true;
    Sort();
  }
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  FCaseSensitive = value;
  // Items ordered under the old comparison would mislead the binary search.
  if (FSorted) Sort();
}

void TStringList::SetString(int index, std::string value) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  AtMut(index).Str = std::move(value);
}

int TStringList::AddObject(std::string s, TObject *obj) {
  if (!FSorted) {
    FItems.push_back({std::move(s), obj});
    return Count() - 1;
  }
  int index;
  if (Find(s, index)) {
    // The item already there keeps its object; the one passed in is not stored.
    if (Duplicates == TDuplicates::dupIgnore) return index;
    if (Duplicates == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
  }
  // Find leaves index at the first item not below s, so the order holds; with dupAccept the new
  // item goes before its equals.
  FItems.insert(FItems.begin() + index, Item{std::move(s), obj});
  return index;
}

void TStringList::InsertObject(int index, std::string s, TObject *obj) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  FItems.insert(FItems.begin() + index, Item{std::move(s), obj});
}

void TStringList::Delete(int index) {
  TObject *obj = At(index).Obj;
  // Taken out before its object is deleted, so a destructor that looks at the list meets no
  // dangling pointer; Clear swaps the items out first for the same reason.
  FItems.erase(FItems.begin() + index);
  FreeObject(obj);
}

void TStringList::Clear() {
  std::vector<Item> items;
  items.swap(FItems);
  for (auto &it : items) FreeObject(it.Obj);
}

void TStringList::Exchange(int a, int b) {
  std::swap(AtMut(a), AtMut(b));
}

void TStringList::AddStrings(const TStringList &other) {
  for (const auto &it : other.FItems) AddObject(it.Str, it.Obj);
}

// OwnsObjects is not copied: the target's own setting decides whether its old objects are deleted
// and whether the new items lose theirs.
void TStringList::Assign(const TStringList &other) {
  Clear();
  FSorted = other.FSorted;
  FCaseSensitive = other.FCaseSensitive;
  Duplicates = other.Duplicates;
  FItems = other.FItems;
  if (OwnsObjects)
    for (auto &it : FItems) it.Obj = nullptr;  // never share owned objects
}

int TStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(FItems[size_t(i)].Str, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  // Scans in turn even when sorted, since the order is that of whole lines, not names. In a=b=c
  // the name is a and the value b=c; a line without = is skipped.
  for (int i = 0; i < Count(); ++i) {
    const std::string &str = FItems[size_t(i)].Str;
    size_t eq = str.find('=');
    if (eq != std::string::npos && Compare(std::string_view(str).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject *obj) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[size_t(i)].Obj == obj) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int &index) const {
  if (!FSorted) {
    for (int i = 0; i < Count(); ++i)
      if (Compare(FItems[size_t(i)].Str, s) == 0) {
        index = i;
        return true;
      }
    index = Count();
    return false;
  }
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(FItems[size_t(mid)].Str, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the search at this match, as hi is already mid - 1. With dupAccept it goes on to
        // the first equal item: in a, b, b, c a search for b tries 1, then 0, and leaves index 1.
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item &a, const Item &b) { return Compare(a.Str, b.Str) < 0; });
}

std::string TStringList::Names(int index) const {
  const std::string &s = At(index).Str;
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string &s = At(index).Str;
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0) {
    Add(line);
  } else if (FSorted) {
    TObject *obj = FItems[size_t(i)].Obj;
    // The new value may sort elsewhere, so the line gives up its old place first.
    FItems.erase(FItems.begin() + i);
    AddObject(line, obj);
  } else {
    FItems[size_t(i)].Str = line;
  }
}

std::string TStringList::Text() const {
  std::string r;
  for (const auto &it : FItems) {
    r += it.Str;
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  for (auto &line : SplitLines(text)) Add(std::move(line));
}

std::string TStringList::CommaText() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    if (i) r += ',';
    const std::string &s = FItems[size_t(i)].Str;
    // An empty string is quoted so that a list of one empty item differs from an empty list. The
    // items a b and x"y give "a b","x""y".
    bool quote = s.empty() || s.find_first_of(" ,\"") != std::string::npos;
    if (!quote) {
      r += s;
      continue;
    }
    r += '"';
    for (char c : s) {
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

const std::vector<std::string> TStringList::ToVector() const {
  std::vector<std::string> v;
  v.reserve(FItems.size());
  for (const auto &it : FItems) v.push_back(it.Str);
  return v;
}
