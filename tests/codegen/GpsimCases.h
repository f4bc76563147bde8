// Shared pieces of the gpsim behaviour tests of the code generators: the
// skip when gputils or gpsim is absent, the value arithmetic of the C++
// references, the result image a batch case expects, and a run that owns
// one family's generator and batch, names the batch's test cells, adds
// generated cases and reports the failing runs.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CodeGenTestSupport.h"
#include "GpsimHarness.h"
#include "TestSupport.h"

#define REQUIRE_GPUTILS()          \
  KOLVA_REQUIRE_PROGRAM("gpasm");  \
  KOLVA_REQUIRE_PROGRAM("gpsim")

inline bool IsSignedType(int32_t t) { return t == idtShort || t == idtInteger || t == idtLongint; }

// The value of size bytes of v, sign- or zero-extended to 64 bits.
inline int64_t Extend(uint64_t v, int32_t size, bool isSigned) {
  const int bits = 8 * size;
  if (bits >= 64) return int64_t(v);
  v &= (uint64_t(1) << bits) - 1;
  if (isSigned && (v >> (bits - 1)) & 1) v |= ~((uint64_t(1) << bits) - 1);
  return int64_t(v);
}

// The size low bytes of v, least significant first.
inline std::vector<uint8_t> BytesOf(int64_t v, int32_t size) {
  std::vector<uint8_t> b;
  for (int k = 0; k < size; ++k) b.push_back(uint8_t(uint64_t(v) >> (8 * k)));
  return b;
}

// The integer data type of 1, 2 or 4 bytes.
inline int32_t TypeOfSize(int32_t size, bool isSigned) {
  if (size == 1) return isSigned ? idtShort : idtByte;
  if (size == 2) return isSigned ? idtInteger : idtWord;
  return isSigned ? idtLongint : idtDword;
}

// The result cell after the case: the pattern, the in-place input over it,
// then the written bytes.
inline std::array<uint8_t, 4> ResultImage(const std::vector<uint8_t> &inPlaceInput,
                                          const std::vector<uint8_t> &written) {
  std::array<uint8_t, 4> image = TGpsimBatch::Pattern;
  for (size_t k = 0; k < inPlaceInput.size() && k < 4; ++k) image[k] = inPlaceInput[k];
  for (size_t k = 0; k < written.size() && k < 4; ++k) image[k] = written[k];
  return image;
}

// Appends to a case's set-up the lines that load bytes into a cell.
inline void AppendSetBytes(std::vector<std::string> &setup, const TGpasmWriter &w, const std::string &cell,
                           const std::vector<uint8_t> &bytes) {
  const std::vector<std::string> more = SetBytes(w, cell, bytes);
  setup.insert(setup.end(), more.begin(), more.end());
}

// Generates the case's MIR with g; the case covers the records this adds.
// Fails when the generator reports an error (assert on the result).
inline ::testing::AssertionResult GenerateCase(TNewVirtualMachine &g, TCodeGenFixture &f, TGpsimCase &c) {
  c.From = g.Records.Count();
  const int32_t errors = g.Generate(f.Mir);
  c.To = g.Records.Count();
  if (errors == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << c.Name << ": " << (g.Errors.empty() ? "" : g.Errors.back().Text);
}

// Runs the batch: a test failure per failing run.
inline void CheckBatch(TGpsimBatch &batch, bool pic18) {
  for (const auto &failure : batch.Run()) ADD_FAILURE() << FamilyName(pic18) << ": " << failure;
}

// One family's generator and a batch whose result cell is "r". Cells are
// given by name and offset from the layout's cell base.
class TGpsimCaseRun {
public:
  struct TCell {
    const char *Name;
    int Offset;
  };
  TGpsimCaseRun(bool pic18, std::initializer_list<TCell> cells)
      : Pic18(pic18), Generator(NewCodeGenerator(pic18)), Batch(pic18, *Generator, "r") {
    const int base = GpsimLayoutOf(pic18).CellBase;
    for (const TCell &c : cells) Batch.Writer.Cell(c.Name, base + c.Offset);
  }
  bool Pic18;
  std::unique_ptr<TNewVirtualMachine> Generator;
  TGpsimBatch Batch;
  int Sequence = 0;  // for unique labels and varied samples

  // Generates the MIR of one case and adds it with its set-up and result.
  void Add(const std::string &name, TCodeGenFixture &f, std::vector<std::string> setup,
           std::array<uint8_t, 4> expected) {
    TGpsimCase c{name, std::move(setup), 0, 0, expected};
    ASSERT_TRUE(GenerateCase(*Generator, f, c));
    Batch.Add(std::move(c));
  }
  void Check() { CheckBatch(Batch, Pic18); }
};
