// String list with the class library's semantics: optional sorting,
// duplicate policy, case-insensitive look-up by default, an object beside
// every string (not owned unless OwnsObjects), name=value access and a Text
// property joined with CR LF.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TObject.h"

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class EStringListError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TStringList : public TObject {
public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : OwnsObjects(ownsObjects) {}
  TStringList(const TStringList &other);
  TStringList &operator=(const TStringList &other);
  ~TStringList() override;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  // When set, Delete, Clear and the destructor free the objects.
  bool OwnsObjects = false;

  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string &operator[](int index) const { return At(index).Str; }
  const std::string &Strings(int index) const { return At(index).Str; }
  void SetString(int index, std::string value);
  TObject *Objects(int index) const { return At(index).Obj; }
  void SetObject(int index, TObject *obj) { AtMut(index).Obj = obj; }

  // Returns the index of the new (or, with dupIgnore on a sorted list,
  // the existing) string.
  int Add(std::string s) { return AddObject(std::move(s), nullptr); }
  int AddObject(std::string s, TObject *obj);
  void Insert(int index, std::string s) { InsertObject(index, std::move(s), nullptr); }
  void InsertObject(int index, std::string s, TObject *obj);
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);
  void AddStrings(const TStringList &other);
  void Assign(const TStringList &other);

  int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const TObject *obj) const;
  // Binary search on a sorted list (linear otherwise); true when found.
  bool Find(std::string_view s, int &index) const;
  void Sort();

  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);

  // Lines joined with CR LF after each one; SetText accepts CR LF, LF or CR.
  std::string Text() const;
  void SetText(std::string_view text);
  // Comma-separated, quoting entries that hold blanks or commas.
  std::string CommaText() const;

  const std::vector<std::string> ToVector() const;

private:
  struct Item {
    std::string Str;
    TObject *Obj = nullptr;
  };
  const Item &At(int index) const;
  Item &AtMut(int index);
  int Compare(std::string_view a, std::string_view b) const;
  void FreeObject(TObject *obj);

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
};
