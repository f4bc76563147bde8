// Behaviour of addition and subtraction on the processors, simulated by
// gpsim (PIC16F877A, PIC18F452): every width and signedness, variable,
// narrower, constant and in-place operands, against a C++ reference.
// Skipped when gputils or gpsim is absent.
#include <gtest/gtest.h>

#include "GpsimCases.h"

namespace {

// How a source of the case is given: Destination is the destination
// itself, NarrowDestination a narrower operand stored where the destination
// is (its extension must be read before the result overwrites it).
enum class TForm { Variable, Narrow, Constant, Destination, NarrowDestination };

bool InDestination(TForm f) { return f == TForm::Destination || f == TForm::NarrowDestination; }

const char *FormName(TForm f) {
  switch (f) {
    case TForm::Variable: return "v";
    case TForm::Narrow: return "n";
    case TForm::Constant: return "#";
    case TForm::NarrowDestination: return "nd";
    default: return "d";
  }
}

std::vector<uint64_t> Samples(int32_t size) {
  switch (size) {
    case 1: return {0x01, 0x7F, 0x80, 0xFF, 0x5A};
    case 2: return {0x00FF, 0xFFFF, 0x8000, 0x1234, 0x7F01};
    default: return {0x00FFFFFF, 0xFFFFFFFF, 0x80000000, 0x12345678, 0x0000FFFF};
  }
}

std::vector<int64_t> Constants(int32_t size) {
  switch (size) {
    case 1: return {1, 2, -1, 127, -128, 200};
    case 2: return {1, -1, 255, 256, -300, 40000, -129};
    default: return {1, -1, 255, 65536, -70000, 0x7FFFFFFF, INT64_C(0xFFFFFFFF), 300};
  }
}

// Narrower types that a source of an operation of the size may have.
std::vector<int32_t> NarrowTypes(int32_t size) {
  if (size == 2) return {idtByte, idtShort};
  if (size == 4) return {idtByte, idtShort, idtWord, idtInteger};
  return {};
}

class TArithRun : public TGpsimCaseRun {
public:
  explicit TArithRun(bool pic18) : TGpsimCaseRun(pic18, {{"r", 0}, {"s", 4}, {"u", 8}}) {}

  struct TSource {
    TIntermObj *Operand;
    int64_t Value;
  };

  // A source of the given form; a variable's bytes go into the set-up.
  TSource Source(TCodeGenFixture &f, TForm form, const char *cell, int32_t type, TIntermObj *d, uint64_t raw,
                 int64_t constant, std::vector<std::string> &setup, std::vector<uint8_t> &inPlace) {
    if (form == TForm::Constant) return {f.Lit(constant, *Generator), constant};
    const int32_t size = SizeOfType(type);
    std::vector<uint8_t> bytes = BytesOf(int64_t(raw), size);
    if (InDestination(form)) {
      inPlace = bytes;
      AppendSetBytes(setup, Batch.Writer, "r", bytes);
      return {form == TForm::Destination ? d : f.Var("r", type), Extend(raw, size, IsSignedType(type))};
    }
    AppendSetBytes(setup, Batch.Writer, cell, bytes);
    return {f.Var(cell, type), Extend(raw, size, IsSignedType(type))};
  }

  void AddCase(uint8_t op, int32_t opType, int32_t destType, TForm f1, int32_t t1, TForm f2, int32_t t2,
               uint64_t raw1, uint64_t raw2, int64_t c1, int64_t c2) {
    if (f1 == TForm::Destination && f2 == TForm::Destination) raw2 = raw1;  // x op x
    TCodeGenFixture f;
    TIntermObj *d = f.Var("r", destType);
    std::vector<std::string> setup;
    std::vector<uint8_t> inPlace;
    TSource a = Source(f, f1, "s", t1, d, raw1, c1, setup, inPlace);
    TSource b = Source(f, f2, "u", t2, d, raw2, c2, setup, inPlace);
    f.Op(d, op, a.Operand, b.Operand, opType);
    const int64_t result = op == opAdd ? a.Value + b.Value : a.Value - b.Value;
    const int32_t dSize = SizeOfType(destType);
    const std::string name = std::string(op == opAdd ? "add" : "sub") + " type" + std::to_string(opType) + " d" +
                             std::to_string(dSize) + " " + FormName(f1) + std::to_string(a.Value) + " " +
                             FormName(f2) + std::to_string(b.Value);
    Add(name, f, setup, ResultImage(inPlace, BytesOf(result, dSize)));
  }
};

void AddArithmeticCases(TArithRun &run) {
  const TForm forms[] = {TForm::Variable, TForm::Narrow, TForm::Constant, TForm::Destination,
                         TForm::NarrowDestination};
  for (uint8_t op : {opAdd, opSub})
    for (int32_t type = idtByte; type <= idtLongint; ++type) {
      const int32_t size = SizeOfType(type);
      const std::vector<uint64_t> samples = Samples(size);
      const std::vector<int64_t> constants = Constants(size);
      const std::vector<int32_t> narrow = NarrowTypes(size);
      for (TForm f1 : forms)
        for (TForm f2 : forms) {
          if (f1 == TForm::Constant && f2 == TForm::Constant) continue;
          const bool narrowForm = f1 == TForm::Narrow || f2 == TForm::Narrow || f1 == TForm::NarrowDestination ||
                                  f2 == TForm::NarrowDestination;
          if (narrowForm && narrow.empty()) continue;
          if (InDestination(f1) && InDestination(f2) && f1 != f2) continue;
          if (f1 == TForm::NarrowDestination && f2 == TForm::NarrowDestination) continue;
          for (size_t i = 0; i < samples.size(); ++i) {
            ++run.Sequence;
            const size_t j = (i * 3 + 1 + size_t(run.Sequence)) % samples.size();
            const int32_t n = narrow.empty() ? type : narrow[size_t(run.Sequence) % narrow.size()];
            const bool n1 = f1 == TForm::Narrow || f1 == TForm::NarrowDestination;
            const bool n2 = f2 == TForm::Narrow || f2 == TForm::NarrowDestination;
            const int32_t t1 = n1 ? n : type;
            const int32_t t2 = n2 ? narrow.empty() ? type : narrow[(size_t(run.Sequence) + 1) % narrow.size()] : type;
            const uint64_t raw1 = samples[i], raw2 = samples[j];
            run.AddCase(op, type, type, f1, t1, f2, t2, raw1, raw2, constants[i % constants.size()],
                        constants[(i + size_t(run.Sequence)) % constants.size()]);
            if (::testing::Test::HasFatalFailure()) return;
          }
        }
      // A byte operation into a word: the handler forms the high byte from
      // the carry and the sources' extensions.
      if (size == 1) {
        for (int32_t t1 : {idtByte, idtShort})
          for (int32_t t2 : {idtByte, idtShort})
            for (size_t i = 0; i < samples.size(); ++i) {
              run.AddCase(op, type, idtWord, TForm::Variable, t1, TForm::Variable, t2, samples[i],
                          samples[(i + 2) % samples.size()], 0, 0);
              if (::testing::Test::HasFatalFailure()) return;
            }
        // A one-byte source stored where the word destination is.
        for (int32_t t : {idtByte, idtShort})
          for (size_t i = 0; i < samples.size(); ++i) {
            const uint64_t other = samples[(i + 2) % samples.size()];
            run.AddCase(op, type, idtWord, TForm::NarrowDestination, t, TForm::Variable, idtShort, samples[i], other, 0, 0);
            run.AddCase(op, type, idtWord, TForm::Variable, idtShort, TForm::NarrowDestination, t, other, samples[i], 0, 0);
            run.AddCase(op, type, idtWord, TForm::Constant, type, TForm::NarrowDestination, t, 0, samples[i],
                        constants[i % constants.size()], 0);
            if (::testing::Test::HasFatalFailure()) return;
          }
        for (int64_t c : constants) {
          run.AddCase(op, type, idtWord, TForm::Variable, idtShort, TForm::Constant, type, 0x80, 0, 0, c);
          run.AddCase(op, type, idtWord, TForm::Constant, type, TForm::Variable, idtByte, 0, 0xFF, c, 0);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
}

TEST(GpsimArithmetic, Pic16) {
  REQUIRE_GPUTILS();
  TArithRun run(false);
  AddArithmeticCases(run);
  run.Check();
}

TEST(GpsimArithmetic, Pic18) {
  REQUIRE_GPUTILS();
  TArithRun run(true);
  AddArithmeticCases(run);
  run.Check();
}

}  // namespace
