// A list that keeps its first two values in place.
#pragma once
#include <cstddef>
#include <vector>

// Most lists of the optimiser and of the compiler's operand index hold one
// or two values (a temporary read once or twice, one operand cached under a
// name): such lists cost no allocation of their own.
template <class T>
class TFewList {
public:
  bool empty() const { return FSize == 0; }
  size_t size() const { return FSize; }
  T &operator[](size_t Index) { return Index < 2 ? FFirst[Index] : FMore[Index - 2]; }
  const T &operator[](size_t Index) const { return Index < 2 ? FFirst[Index] : FMore[Index - 2]; }
  T &front() { return (*this)[0]; }
  const T &front() const { return (*this)[0]; }
  T &back() { return (*this)[FSize - 1]; }
  const T &back() const { return (*this)[FSize - 1]; }
  void push_back(const T &Value) {
    if (FSize < 2)
      FFirst[FSize] = Value;
    else
      FMore.push_back(Value);
    ++FSize;
  }
  // Removes every entry equal to Value, keeping the order of the others.
  void erase_value(const T &Value) {
    size_t kept = 0;
    for (size_t i = 0; i < FSize; ++i)
      if (!((*this)[i] == Value)) (*this)[kept++] = (*this)[i];
    FSize = kept;
    if (FSize <= 2) {
      FMore.clear();
    } else {
      FMore.resize(FSize - 2);
    }
  }
  void clear() {
    FSize = 0;
    FMore.clear();
  }

private:
  T FFirst[2]{};
  std::vector<T> FMore;
  size_t FSize = 0;
};
