// Bounded fuzzing of LoadDebugInfo: mutated ".dbg" images either load or
// raise EDebugInfoError; a loaded one runs. Nothing crashes or reads out of
// bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <random>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"

namespace {

// A valid image: record types, typed variables, code with a call and a loop.
std::string SeedImage(bool Pic18) {
  TImageBuilder b(Pic18);
  b.Record(MakeRecord(5000, {{1, 2}, {2, 7}}))
      .Record(MakeRecord(6000, {}))
      .Record(MakeRecord(1500, {{1, 21}}, {{0, "a"}}))
      .Record(MakeRecord(6000, {}))
      .Record(MakeRecord(1500, {{1, 30}}, {{0, "p"}}))
      .Record(MakeRecord(1700, {{1, 2}, {3, 2}}))
      .Record(MakeRecord(1500, {{1, 24}, {3, 3}}, {{0, "R"}}))
      .Record(MakeRecord(2001, {{1, 21}, {3, 3}, {4, 1}}, {{0, "x"}, {3, "0"}}))
      .Record(MakeRecord(10000, {{1, 16}, {2, 3}, {6, 0x20}}, {{0, "r"}, {2, "_r"}}))
      .Record(MakeRecord(2001, {{1, 31}, {6, 0x20}}, {{0, "r"}, {2, "_r"}}))
      .Record(MakeRecord(1700, {{1, 3}, {2, 7}}))
      .Record(MakeRecord(10000, {{1, 13}, {2, 4}, {6, 0x30}}, {{0, "v"}, {2, "_v"}}))
      .Record(MakeRecord(2001, {{1, 100}}, {{0, "v"}, {2, "_v"}}))
      .Record(MakeRecord(1700, {{1, 4}, {2, 4}}))
      .Record(MakeRecord(1500, {{1, 21}}));
  if (Pic18) {
    // These are byte addresses: the two-word GOTO fills the first 4 bytes, and each one-word
    // instruction from 8 on advances the address by 2.
    b.Code2(0, TwoWords18(p18GOTO, 8), 1)
        .Code(8, Word18(p18MOVLW, 3), 2)
        .Code(10, Word18(p18RCALL, 2), 3)
        .Code(12, Word18(p18DECFSZ, 0x20, 1, 0), 4)
        .Code(14, 0xD7FE, 4)
        .Code(16, 0xD7FF, 5)
        .Code(18, Word18(p18MOVWF, 0xEE, 0), 6)
        .Code(20, Word18(p18RETURN), 7);
  } else {
    // The loop at 6 and 7 counts cell 0x20 down; DECFSZ skips the GOTO 6 once the cell reaches
    // zero. The GOTO at 8 then jumps to itself, so an undamaged program never ends and the caller
    // has to bound its steps.
    b.Code(0, Word16(p16GOTO, 4), 1)
        .Code(4, Word16(p16MOVLW, 3), 2)
        .Code(5, Word16(p16CALL, 9), 3)
        .Code(6, Word16(p16DECFSZ, 0x20, 1), 4)
        .Code(7, Word16(p16GOTO, 6), 4)
        .Code(8, Word16(p16GOTO, 8), 5)
        .Code(9, Word16(p16MOVWF, 0), 6)
        .Code(10, Word16(p16RETURN), 7);
  }
  TTempDir dir;
  return ReadFileBytes(b.Save(dir));
}

// The pool mixes small numbers around zero, record types the seed image uses (2001, 5000, 6000,
// 10000), 16-bit edges and both int32_t limits, which uniform random numbers would rarely hit.
int32_t Interesting(std::mt19937 &Random) {
  const int32_t values[] = {0, 1, -1, 2, 3, 7, 100, 210, 2001, 5000, 6000, 9090, 10000, 0x7FFF, 0x8000, 0x200000,
                            INT32_MAX, INT32_MIN};
  return values[Random() % std::size(values)];
}

void MutateRecords(TQOBFile &F, std::mt19937 &Random) {
  const int n = 1 + int(Random() % 4);
  // Count is read again on each pass because case 4 can delete the last record, and the modulus
  // below must not be zero.
  for (int m = 0; m < n && F.Count() > 0; ++m) {
    TQOBStructure &r = *F[int(Random() % uint32_t(F.Count()))];
    switch (Random() % 6) {
      case 0: r.Ints[Random() % 7] = Interesting(Random); break;
      case 1: r.Ints[Random() % 7] = int32_t(Random()); break;
      case 2: r.Strs[Random() % 7] = std::string(Random() % 3, char('0' + Random() % 60)); break;
      case 3: r.Strs[5] = (Random() % 2) ? "12G4" : "0000\t0000\t0000"; break;
      case 4: F.Delete(int(Random() % uint32_t(F.Count()))); break;
      case 5: F.AddNew()->Assign(r); break;
    }
  }
}

// Makes one to eight edits on its own copy. A cut at offset 0 empties the string and ends the
// loop, since the next modulus would divide by zero.
std::string MutateBytes(std::string Bytes, std::mt19937 &Random) {
  const int n = 1 + int(Random() % 8);
  for (int m = 0; m < n && !Bytes.empty(); ++m) {
    const size_t at = Random() % Bytes.size();
    switch (Random() % 3) {
      case 0: Bytes[at] = char(Random()); break;
      case 1: Bytes.resize(at); break;
      case 2: Bytes.insert(at, std::string(1 + Random() % 8, char(Random()))); break;
    }
  }
  return Bytes;
}

// Even rounds change parsed records and save them again, so the damage lies in the record
// contents; odd rounds damage the raw bytes and so the file structure too.
void FuzzFamily(bool Pic18, int Rounds) {
  // A fixed seed per family gives the same random sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(Pic18 ? 1818 : 1616);
  const std::string seedBytes = SeedImage(Pic18);
  auto mcu = LoadDevice(Pic18 ? "P18F452" : "P16F877A");
  TTempDir dir;
  const std::string path = dir.File("fuzz.dbg");
  int loaded = 0, refused = 0;
  for (int round = 0; round < Rounds; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      // The seed is parsed afresh each round, so mutations do not pile up from one round to the
      // next.
      TQOBFile f;
      f.LoadFromBytes(seedBytes);
      MutateRecords(f, random);
      bytes = f.SaveToBytes();
    } else {
      bytes = MutateBytes(seedBytes, random);
    }
    dir.Write("fuzz.dbg", bytes);
    std::unique_ptr<TAbstractDebuger> sim;
    if (Pic18)
      sim = std::make_unique<TPic18Simulator>(mcu.get());
    else
      sim = std::make_unique<TPic16Simulator>(mcu.get());
    try {
      sim->LoadDebugInfo(path);
      ++loaded;
    } catch (const EDebugInfoError &) {
      ++refused;
      // A refused image must leave no code records behind. The simulator is still started and
      // stepped below, so the empty state is exercised as well.
      EXPECT_EQ(sim->CodeRecords.Count(), 0);
    }
    sim->Start();
    sim->Running = true;
    sim->DisassemblyMode = true;
    // The cap is needed because the seed program ends in a jump to itself; the slices of Run below
    // are bounded for the same reason.
    for (int i = 0; i < 200 && sim->Running; ++i) sim->StepInto();
    sim->Running = true;
    for (int slice = 0; slice < 20 && sim->Run() == 1; ++slice) {
    }
  }
  // Of 1000 rounds, more than 50 must load and more than 50 must be refused; otherwise one of the
  // two paths would go nearly untested.
  EXPECT_GT(loaded, Rounds / 20);
  EXPECT_GT(refused, Rounds / 20);
}

TEST(DebugInfoFuzz, MutatedPic16Images) { FuzzFamily(false, 1000); }
TEST(DebugInfoFuzz, MutatedPic18Images) { FuzzFamily(true, 1000); }

}  // namespace
