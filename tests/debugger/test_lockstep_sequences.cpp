// GpsimRandomSequenceLockStep18: the PIC18 simulator beside gpsim on random
// gpasm programs of the instruction forms that keep state beyond W and the
// file registers: CALL, RETURN and RETFIE with and without s = 1 (the fast
// register stack), interrupts raised by the program (its own write of
// TMR0IF) and by the harness at random instructions, to the high vector or
// with priorities to the low one, reads of PCL (which load PCLATH and
// PCLATU), of STKPTR and TOSL, and table reads in every form through the
// program's code, its data blocks, the gaps between them that the HEX does
// not fill, the end of program memory, the ID locations and the
// configuration bytes the HEX gives. Each seed is one program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include "DebuggerTestSupport.h"
#include "E2eSupport.h"
#include "GpsimLockStep.h"
#include "platform/NumberText.h"

namespace {

class TSequenceWriter {
public:
  explicit TSequenceWriter(uint64_t Seed) : FRandom(Seed), FPriorities(Seed % 3 == 2) {}

  std::string Program() {
    std::ostringstream s;
    s << "\tprocessor p18f452\n\tconfig OSC=HS, WDT=OFF, LVP=OFF\n\terrorlevel -302\n"
      << "STATUS\tequ 0xFD8\nT0CON\tequ 0xFD5\nRCON\tequ 0xFD0\nINTCON\tequ 0xFF2\nINTCON2\tequ 0xFF1\n"
      << "TABLAT\tequ 0xFF5\nTBLPTRL\tequ 0xFF6\nTBLPTRH\tequ 0xFF7\nTBLPTRU\tequ 0xFF8\nPCL\tequ 0xFF9\n"
      << "STKPTR\tequ 0xFFC\nTOSL\tequ 0xFFD\n"
      << "\torg 0\n\tgoto start\n\torg 8\n\tgoto isrh\n\torg 0x18\n\tgoto isrl\n\torg 0x40\nstart:\n"
      // Timer 0 off: only the program and the harness raise its flag.
      << "\tclrf T0CON, A\n";
    if (FPriorities)
      s << "\tbsf RCON, 7, A\n\tbcf INTCON2, 2, A\n\tmovlw 0xE0\n\tmovwf INTCON, A\n";
    else
      s << "\tmovlw 0xA0\n\tmovwf INTCON, A\n";
    const int chunks = 40 + Pick(40);
    for (int i = 0; i < chunks; ++i) Chunk(s);
    s << "done:\tbra done\n";
    Routine(s, "isrh", true);
    Routine(s, "isrl", true);
    for (int i = 0; i < kSubs; ++i) Routine(s, "sub" + std::to_string(i), false);
    // Two data blocks with a gap between them that the HEX does not fill.
    s << "\torg 0x2000\n\tdb ";
    for (int i = 0; i < 16; ++i) s << (i ? ", " : "") << "0x" << IntToHex(Pick(256), 2);
    s << "\n\torg 0x2100\n\tdb ";
    for (int i = 0; i < 8; ++i) s << (i ? ", " : "") << "0x" << IntToHex(Pick(256), 2);
    s << "\n\tend\n";
    return s.str();
  }

private:
  static constexpr int kSubs = 4;

  uint32_t Pick(uint32_t N) { return uint32_t(FRandom() % N); }
  std::string Hex(uint32_t V) { return "0x" + IntToHex(V, 2); }

  // W, BSR and the flags set to values of their own.
  void Load(std::ostringstream &S) {
    S << "\tmovlw " << Hex(Pick(256)) << "\n\tmovlb " << Pick(16) << "\n\taddlw " << Hex(Pick(256)) << "\n";
  }

  void Chunk(std::ostringstream &S) {
    switch (Pick(7)) {
      case 0:
      case 1:
        Load(S);
        S << "\tcall sub" << Pick(kSubs) << (Pick(2) ? ", 1" : "") << "\n\tmovwf 0x" << IntToHex(0x20 + Pick(16), 2)
          << ", A\n";
        break;
      case 2:
        PclRead(S);
        break;
      case 3:
      case 4:
        TableRead(S);
        break;
      case 5:
        // The program raises the interrupt itself.
        Load(S);
        S << "\tbsf INTCON, 2, A\n\tnop\n\tmovwf 0x" << IntToHex(0x30 + Pick(16), 2) << ", A\n";
        break;
      default:
        S << "\tmovf STKPTR, W, A\n\tmovwf 0x40, A\n";
        break;
    }
  }

  void PclRead(std::ostringstream &S) {
    switch (Pick(3)) {
      case 0:
        S << "\tmovf PCL, W, A\n";
        break;
      case 1:
        S << "\tmovff PCL, 0x" << IntToHex(0x50 + Pick(16), 2) << "\n";
        break;
      default:
        S << "\taddwf PCL, W, A\n";
        break;
    }
  }

  // TBLPTR at an address of interest, then a few reads in one form.
  void TableRead(std::ostringstream &S) {
    static const uint32_t Points[] = {0x000040, 0x001FFC, 0x00200C, 0x0020FC, 0x002104, 0x0021FE, 0x007FFC,
                                      0x007FFE, 0x008000, 0x1FFFFE, 0x200000, 0x300000, 0x300005, 0x30000C};
    const uint32_t at = Points[Pick(uint32_t(std::size(Points)))] + Pick(3);
    S << "\tmovlw " << Hex(at >> 16) << "\n\tmovwf TBLPTRU, A\n\tmovlw " << Hex((at >> 8) & 0xFF)
      << "\n\tmovwf TBLPTRH, A\n\tmovlw " << Hex(at & 0xFF) << "\n\tmovwf TBLPTRL, A\n";
    static const char *const Forms[] = {"tblrd*", "tblrd*+", "tblrd*-", "tblrd+*"};
    const char *form = Forms[Pick(4)];
    for (uint32_t n = 1 + Pick(6); n > 0; --n) S << "\t" << form << "\n\tmovf TABLAT, W, A\n\txorwf 0x60, F, A\n";
  }

  // A routine: its own W, BSR and flags, maybe a PCL, STKPTR or TOSL read
  // or a call of a later routine, then its return.
  void Routine(std::ostringstream &S, const std::string &Name, bool Interrupt) {
    S << Name << ":\n";
    Load(S);
    if (Pick(2)) PclRead(S);
    if (Pick(2)) S << "\tmovf " << (Pick(2) ? "STKPTR" : "TOSL") << ", W, A\n\tmovwf 0x41, A\n";
    if (Interrupt) {
      S << "\tbcf INTCON, 2, A\n\tretfie" << (Pick(4) ? " 1" : " 0") << "\n";
      return;
    }
    const int index = std::stoi(Name.substr(3));
    if (index + 1 < kSubs && Pick(2)) S << "\tcall sub" << index + 1 + Pick(uint32_t(kSubs - index - 1)) << "\n";
    S << "\treturn" << (Pick(3) ? " 1" : " 0") << "\n";
  }

  std::mt19937_64 FRandom;
  bool FPriorities;
};

// Programs a run compares; KOLVA_LOCKSTEP_PROGRAMS=N compares N times as
// many, as a campaign does.
int SequencePrograms() {
  const char *text = std::getenv("KOLVA_LOCKSTEP_PROGRAMS");
  const int n = text ? std::atoi(text) : 1;
  return 24 * (n < 1 ? 1 : n > 25 ? 25 : n);
}

TEST(GpsimRandomSequenceLockStep18, AgreesWithGpsim) {
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  if (FindProgram("gpasm").empty()) GTEST_SKIP() << "gpasm is not installed";
  long interrupts = 0, fastReturns = 0, tableGaps = 0;
  for (uint64_t seed = 1; seed <= uint64_t(SequencePrograms()); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TTempDir dir;
    TAssembledProgram assembled;
    const std::string source = TSequenceWriter(seed).Program();
    ASSERT_TRUE(AssembleProgram(dir, "P18F452", source, assembled)) << assembled.Error << "\n" << source;
    TLockStepProgram program;
    program.Name = "sequence " + std::to_string(seed);
    program.Device = "P18F452";
    program.HexFile = assembled.HexFile;
    program.DbgFile = assembled.DbgFile;
    program.MaxSteps = 20000;
    std::mt19937_64 random(seed);
    for (long k = 20 + long(random() % 100); k < 4000; k += 30 + long(random() % 300))
      program.RaiseTimer0At.push_back(k);
    const TLockStepReport report = RunLockStep(program);
    std::string seen;
    for (const auto &[name, count] : report.Differences) seen += "  " + name + ": " + std::to_string(count) + "\n";
    if (std::getenv("KOLVA_LOCKSTEP_REPORT"))
      std::cout << program.Name << ": " << report.Steps << " steps, ended by " << report.End << ", "
                << report.Raised << " interrupts raised\n" << seen;
    ASSERT_TRUE(report.Passed) << report.Failure << "\nexpected differences met:\n" << seen << "\n" << source;
    EXPECT_EQ(report.End, "jump to itself");
    const auto count = [&](const char *Row) {
      const auto r = report.Differences.find(Row);
      return r == report.Differences.end() ? 0L : r->second;
    };
    interrupts += count("interrupts");
    fastReturns += count("fast return logged late");
    tableGaps += count("gpsim's table reads where the HEX gives nothing");
  }
  // The forms were met, not passed over.
  EXPECT_GT(interrupts, 24);
  EXPECT_GT(fastReturns, 24);
  EXPECT_GT(tableGaps, 24);
}

}  // namespace
