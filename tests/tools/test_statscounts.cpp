/*
 * Checks the used ROM, used RAM and free ROM counts on debug images built record by record in
 * memory. Free ROM is checked twice: against worked figures in a table, and against a slow model
 * that marks single addresses in a set. The table also proves the model, which then judges 300
 * random images that have no worked figures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/unQobFile.h"
#include "compiler/UnMcuInfo.h"
#include "tools/unStatsCounts.h"

// The code texts make 1 + 2 + 0 words: 3 on a PIC16, 6 bytes on a PIC18. In RAM, 0x20 to 0x21 and
// 0x21 to 0x22 cover 3 addresses; the negative size adds none, and the device's unit is left out
// though its letter case differs.
TEST(StatsCounts, RomAndRamOfADebugImage) {
  TQOBFile f;
  auto code = [&](int kind, const char *text) {
    TQOBStructure *r = f.AddNew();
    r->Ints[0] = kind;
    r->Strs[5] = text;
  };
  code(210, "3007");
  code(211, "EF02F000");  // a two-word instruction
  code(200, "");
  auto var = [&](const char *unit, int address, int size) {
    TQOBStructure *r = f.AddNew();
    r->Ints[0] = 10000;
    r->Strs[1] = unit;
    r->Ints[6] = address;
    r->Ints[2] = size;
  };
  var("P18F452.zeul", 0xF80, 1);  // the device's own register
  var("main.zeul", 0x20, 2);
  var("main.zeul", 0x21, 2);  // overlaps: counted once
  var("lib.zeul", 0x30, -5);  // damaged size
  EXPECT_EQ(CountRomUsed(f, "P16F877A"), 3);
  EXPECT_EQ(CountRomUsed(f, "P18F452"), 6);
  EXPECT_EQ(CountRamUsed(f, "p18f452"), 3);
}

namespace {

// Address counts words on a PIC16 and bytes on a PIC18. A Text of more than four hex digits is a
// two-word instruction.
struct TCode {
  int Address;
  const char *Text;
};

void CodeImage(TQOBFile &f, const std::vector<TCode> &Code) {
  for (const TCode &c : Code) {
    TQOBStructure *r = f.AddNew();
    r->Ints[0] = 210;
    r->Ints[6] = c.Address;
    r->Strs[5] = c.Text;
  }
}

// Free program memory counted address by address: the pages' sizes, less
// each address within a page that code takes or the calibration word is.
int32_t RomFreeByAddress(const std::vector<TCode> &Code, int Unit, const std::vector<TRange> &Pages, int32_t Calib) {
  auto inPages = [&](int64_t a) {
    for (const TRange &p : Pages)
      if (p.Contains(a)) return true;
    return false;
  };
  int64_t free = 0;
  // Hi belongs to the page, hence the + 1. A page from 20 to 10 would give -9 and counts as 0.
  for (const TRange &p : Pages) free += std::max<int64_t>(0, int64_t(p.Hi) - p.Lo + 1);
  std::set<int64_t> taken;
  if (Calib >= 0 && inPages(Calib)) taken.insert(Calib);
  // On a PIC18 a two-word record at 0x7E covers 0x7E to 0x81; with the page ending at 0x7F, two of
  // the four addresses count.
  for (const TCode &c : Code)
    for (int64_t a = c.Address; a < int64_t(c.Address) + (std::strlen(c.Text) > 4 ? 2 : 1) * Unit; ++a)
      if (inPages(a)) taken.insert(a);
  return int32_t(std::max<int64_t>(0, free - int64_t(taken.size())));
}

}  // namespace

TEST(StatsCounts, RomFreeCountsEachAddressOnceWithinThePages) {
  struct TCase {
    const char *What;
    std::vector<TCode> Code;
    std::string Device;
    std::vector<TRange> Pages;
    int32_t Calib;
    int32_t Free;
  };
  // Free is in the device's address units. For the page gap, the pages hold 6 + 10 addresses and
  // the record takes 9 and 10; 10 lies in no page, so 15 stay free.
  const std::vector<TCase> cases = {
      {"no code", {}, "P16F877A", {{4, 0x7FF}}, -1, 0x7FC},
      {"reset jump below the page", {{0, "2804"}, {4, "3007"}, {5, "0080"}}, "P16F877A", {{4, 0x7FF}}, -1, 0x7FA},
      {"overlapping and repeated records", {{4, "3007"}, {4, "3007"}, {5, "EF02F000"}, {6, "0080"}}, "P16F877A",
       {{4, 0x7FF}}, -1, 0x7F9},
      {"a record across the pages' gap", {{9, "EF02F000"}}, "P16F877A", {{4, 9}, {11, 20}}, -1, 15},
      {"bytes of a PIC18, a two-word record at the page's end", {{0x18, "0E07"}, {0x7E, "EF02F000"}}, "P18F452",
       {{0x18, 0x7F}}, -1, 0x68 - 2 - 2},
      {"calibration word free", {{4, "3007"}}, "P12F675", {{0, 0x3FF}}, 0x3FF, 0x3FE},
      {"calibration word under code", {{0x3FF, "3007"}}, "P12F675", {{0, 0x3FF}}, 0x3FF, 0x3FF},
      {"calibration word outside the pages", {{4, "3007"}}, "P12F675", {{0, 0x3FE}}, 0x3FF, 0x3FE},
      {"overlapping pages count both sizes", {{5, "3007"}}, "P16F877A", {{0, 9}, {5, 14}}, -1, 19},
      {"an empty page", {{5, "3007"}}, "P16F877A", {{0, 9}, {20, 10}}, -1, 9},
      {"all taken", {{0, "EF02F000"}, {2, "EF02F000"}}, "P16F877A", {{0, 3}}, -1, 0},
  };
  for (const TCase &c : cases) {
    TQOBFile f;
    CodeImage(f, c.Code);
    const int unit = c.Device.rfind("P18", 0) == 0 ? 2 : 1;
    EXPECT_EQ(CountRomFree(f, c.Device, c.Pages, c.Calib), c.Free) << c.What;
    EXPECT_EQ(RomFreeByAddress(c.Code, unit, c.Pages, c.Calib), c.Free) << c.What << " (by address)";
  }
  // Random images of overlapping records against the count by address.
  std::mt19937 random(20261216);
  const char *texts[] = {"3007", "EF02F000"};
  for (int round = 0; round < 300; ++round) {
    std::vector<TCode> code(random() % 40);
    // Addresses run from -4 to 75, so some records start below every page.
    for (TCode &c : code) c = {int(random() % 80) - 4, texts[random() % 2]};
    std::vector<TRange> pages(random() % 4);
    for (TRange &p : pages) {
      const int lo = int(random() % 70);
      // Hi runs from lo - 3 to lo + 26, which brings in empty pages as well as overlapping ones.
      p = TRange(lo, lo + int(random() % 30) - 3);
    }
    const int32_t calib = int32_t(random() % 90) - 10;
    const std::string device = random() % 2 ? "P18F452" : "P16F877A";
    TQOBFile f;
    CodeImage(f, code);
    EXPECT_EQ(CountRomFree(f, device, pages, calib),
              RomFreeByAddress(code, device.rfind("P18", 0) == 0 ? 2 : 1, pages, calib))
        << "round " << round;
  }
}
