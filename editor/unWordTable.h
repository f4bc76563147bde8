// Reserved-word look-up of the scanners: the words are spread over buckets by
// a hash of their letters (each scanner supplies its letter values), and a
// word is compared only with the rows of its own bucket. Built once per
// process; read-only afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "unTokenSource.h"

struct TWordRow {
  const char *Word;
  uint8_t Data;  // the scanner's per-word value (extended kind, range condition)
};

template <size_t Buckets>
class TWordTable {
public:
  // `LetterValues` gives each byte's contribution to the hash.
  TWordTable(std::span<const TWordRow> Rows, const std::array<uint8_t, 256> &LetterValues, bool IgnoreCase)
      : FValues(LetterValues), FIgnoreCase(IgnoreCase) {
    for (const TWordRow &row : Rows) {
      unsigned h = Hash(row.Word);
      if (h < Buckets) FBuckets[h].push_back(&row);
    }
  }

  unsigned Hash(std::string_view Word) const {
    unsigned h = 0;
    for (char c : Word) h += FValues[(unsigned char)c];
    return h;
  }

  // The row of `Word`, or nullptr when it is no reserved word.
  const TWordRow *Find(std::string_view Word) const {
    unsigned h = Hash(Word);
    if (h >= Buckets) return nullptr;
    for (const TWordRow *row : FBuckets[h])
      if (Same(row->Word, Word)) return row;
    return nullptr;
  }

private:
  bool Same(std::string_view Reserved, std::string_view Word) const {
    if (Reserved.size() != Word.size()) return false;
    for (size_t i = 0; i < Word.size(); ++i) {
      unsigned char a = (unsigned char)Reserved[i], b = (unsigned char)Word[i];
      if (FIgnoreCase ? TokenChars::LowerAscii(a) != TokenChars::LowerAscii(b) : a != b) return false;
    }
    return true;
  }

  std::array<uint8_t, 256> FValues;
  bool FIgnoreCase;
  std::array<std::vector<const TWordRow *>, Buckets> FBuckets;
};
