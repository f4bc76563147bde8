// Members for lists that most objects of a class leave empty.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TStringList.h"

// A list member that most objects of its class leave empty: a pointer until
// the first element arrives, so that the objects a compiler makes by the
// ten thousand (operands, temporaries) do not carry the room of lists only a
// few of them fill.
template <class T>
class TSparseVector {
public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  TSparseVector() = default;
  TSparseVector(const TSparseVector &Other) { *this = Other; }
  TSparseVector(TSparseVector &&) noexcept = default;
  TSparseVector &operator=(const TSparseVector &Other) {
    if (this != &Other) *this = Other.Get();
    return *this;
  }
  TSparseVector &operator=(TSparseVector &&) noexcept = default;
  TSparseVector &operator=(const std::vector<T> &Items) {
    if (Items.empty())
      FItems.reset();
    else
      Mutable() = Items;
    return *this;
  }
  TSparseVector &operator=(std::vector<T> &&Items) {
    if (Items.empty())
      FItems.reset();
    else
      Mutable() = std::move(Items);
    return *this;
  }

  const std::vector<T> &Get() const { return FItems ? *FItems : Empty(); }
  operator const std::vector<T> &() const { return Get(); }
  // The list itself, made on first use.
  std::vector<T> &Mutable() {
    if (!FItems) FItems = std::make_unique<std::vector<T>>();
    return *FItems;
  }

  size_t size() const { return FItems ? FItems->size() : 0; }
  bool empty() const { return !FItems || FItems->empty(); }
  const_iterator begin() const { return Get().begin(); }
  const_iterator end() const { return Get().end(); }
  const T &operator[](size_t I) const { return (*FItems)[I]; }
  T &operator[](size_t I) { return (*FItems)[I]; }
  const T &front() const { return FItems->front(); }
  const T &back() const { return FItems->back(); }
  T &back() { return FItems->back(); }
  void push_back(const T &Item) { Mutable().push_back(Item); }
  const_iterator insert(const_iterator At, const T &Item) { return Mutable().insert(At, Item); }
  void assign(size_t Count, const T &Item) {
    if (Count == 0)
      FItems.reset();
    else
      Mutable().assign(Count, Item);
  }
  void clear() { FItems.reset(); }
  friend bool operator==(const TSparseVector &A, const TSparseVector &B) { return A.Get() == B.Get(); }
  friend bool operator==(const TSparseVector &A, const std::vector<T> &B) { return A.Get() == B; }

private:
  static const std::vector<T> &Empty() {
    static const std::vector<T> empty;
    return empty;
  }
  std::unique_ptr<std::vector<T>> FItems;
};

// A string list member that few objects of its class fill; a pointer until
// the first entry arrives.
class TSparseStringList {
public:
  TSparseStringList() = default;
  TSparseStringList(const TSparseStringList &Other) { *this = Other; }
  TSparseStringList &operator=(const TSparseStringList &Other) {
    if (this == &Other) return *this;
    if (Other.FList)
      Mutable().Assign(*Other.FList);
    else
      FList.reset();
    return *this;
  }

  const TStringList &Get() const { return FList ? *FList : Empty(); }
  TStringList &Mutable() {
    if (!FList) FList = std::make_unique<TStringList>();
    return *FList;
  }

  int Count() const { return FList ? FList->Count() : 0; }
  const std::string &operator[](int Index) const { return Get()[Index]; }
  TObject *Objects(int Index) const { return Get().Objects(Index); }
  int IndexOf(std::string_view S) const { return FList ? FList->IndexOf(S) : -1; }
  int Add(std::string S) { return Mutable().Add(std::move(S)); }
  int AddObject(std::string S, TObject *Obj) { return Mutable().AddObject(std::move(S), Obj); }
  const std::vector<std::string> ToVector() const { return Get().ToVector(); }
  void Clear() { FList.reset(); }

private:
  static const TStringList &Empty() {
    static const TStringList empty;
    return empty;
  }
  std::unique_ptr<TStringList> FList;
};
