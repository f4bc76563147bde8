#include <gtest/gtest.h>

#include "compiler/unQobFile.h"
#include "tools/unStatsCounts.h"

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
