// Device memory map: reading ".qdx" statements, RAM allocation, the ICD
// layout and the queries, on maps written inline.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "compiler/UnMcuInfo.h"

namespace {

// Flattens ranges into plain (low, high) pairs with both ends inclusive, so that a whole list
// compares in one EXPECT_EQ, in order and including its length. The loop reads each TRamRange as a
// TRange, but a vector of one does not convert to a vector of the other, hence the second overload
// below.
std::vector<std::pair<int32_t, int32_t>> Bounds(const std::vector<TRamRange> &v) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const TRange &r : v) out.emplace_back(r.Lo, r.Hi);
  return out;
}
std::vector<std::pair<int32_t, int32_t>> Bounds(const std::vector<TRange> &v) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const TRange &r : v) out.emplace_back(r.Lo, r.Hi);
  return out;
}
using BoundList = std::vector<std::pair<int32_t, int32_t>>;

// One row of the statement table. Text is loaded into a fresh map and Check then runs its
// expectations on it, so a row can look at whatever members its statements set. Name shows up in
// the failure message.
struct TStatementCase {
  const char *Name;
  const char *Text;
  std::function<void(const TMcuInfo &)> Check;
};

const TStatementCase kStatementCases[] = {
    {"ram of 336 addresses splits into 255 + 81", "#pragma setramspace(0x20, 0x16F)\n",
     [](const TMcuInfo &m) {
       // 0x20 to 0x16F is 32 to 367. A stored range holds at most 255 addresses, so the first
       // piece ends at 32 + 254 = 286 and the second takes the 81 left, 287 to 367. The free-RAM
       // checks take both sides of the seam and the first address outside each end.
       EXPECT_EQ(Bounds(m.RamRanges), (BoundList{{32, 286}, {287, 367}}));
       for (int32_t a : {32, 286, 287, 367}) EXPECT_TRUE(m.IsFreeRam(a)) << a;
       EXPECT_FALSE(m.IsFreeRam(31));
       EXPECT_FALSE(m.IsFreeRam(368));
     }},
    {"ram of exactly 256 and 255 addresses", "#pragma setramspace(0, 255)\n#pragma setramspace(0x300, 0x3FE)\n",
     [](const TMcuInfo &m) {
       // 0 to 255 is 256 addresses, one too many for a piece, which leaves a second piece of the
       // single address 255. 0x300 to 0x3FE is exactly 255 and stays whole. The pieces of both
       // statements follow each other in the same list.
       EXPECT_EQ(Bounds(m.RamRanges), (BoundList{{0, 254}, {255, 255}, {0x300, 0x3FE}}));
     }},
    {"bad ram splits the same way", "#pragma setbadramscope(0x600, 0x8FF)\n",
     [](const TMcuInfo &m) {
       // 0x600 to 0x8FF is 768 addresses: three pieces of 255 and a last one of 3. BadRamIndex
       // gives the position of the piece in this list, so 0x6FF, the first address of the second
       // piece, answers 1, and an address in no piece answers -1.
       EXPECT_EQ(Bounds(m.BadRamRanges), (BoundList{{0x600, 0x6FE}, {0x6FF, 0x7FD}, {0x7FE, 0x8FC}, {0x8FD, 0x8FF}}));
       EXPECT_EQ(m.BadRamIndex(0x6FF), 1);
       EXPECT_EQ(m.BadRamIndex(0x5FF), -1);
     }},
    {"leading blanks before #pragma, bank grows the list",
     "   \t#pragma setbank(BANK2, 0x100, 0x17F)\r\n",
     [](const TMcuInfo &m) {
       // The number in BANK2 is the index in the list. Entries 0 and 1 were not declared and are
       // filled with {0, 0}, so code that walks the banks has to expect such placeholders.
       EXPECT_EQ(Bounds(m.Banks), (BoundList{{0, 0}, {0, 0}, {0x100, 0x17F}}));
       EXPECT_EQ(m.LastBankIndex(), 2);
       EXPECT_EQ(m.BankOf(0x120), 2);
     }},
    {"// before #pragma, other text and #PRAGMA are ignored",
     "// #pragma setbank(BANK0, 0, 0x7F)\nx #pragma setprocstack(9)\n#PRAGMA setprocstack(7)\nsetprocstack(6)\n",
     [](const TMcuInfo &m) {
       EXPECT_TRUE(m.Banks.empty());
       EXPECT_EQ(m.ProcStack, 0);
     }},
    {"statement words ignore case; unknown words are passed over",
     "#pragma SETPROCSTACK(31) frobnicate(1, 2) SetEepromSize(256)\n",
     [](const TMcuInfo &m) {
       EXPECT_EQ(m.ProcStack, 31);
       EXPECT_EQ(m.EepromSize, 256);
     }},
    {"icdstart with an address", "#pragma icdstart(0x1F00)\n",
     [](const TMcuInfo &m) {
       // An address in the parentheses sets IcdStart and leaves IcdSupported at 0; empty
       // parentheses, in the next row, do the reverse. SetIcdBuild accepts both forms as a
       // declaration of ICD support.
       EXPECT_EQ(m.IcdStart, 0x1F00);
       EXPECT_EQ(m.IcdSupported, 0);
     }},
    {"icdstart without an address", "#pragma icdstart()\n",
     [](const TMcuInfo &m) {
       EXPECT_EQ(m.IcdStart, -1);
       EXPECT_EQ(m.IcdSupported, 1);
     }},
    {"icdstart with a word that is no number", "#pragma icdstart(later)\n",
     [](const TMcuInfo &m) {
       // A word that is no number counts neither as an address nor as empty parentheses, so both
       // members keep the values that mean no ICD support.
       EXPECT_EQ(m.IcdStart, -1);
       EXPECT_EQ(m.IcdSupported, 0);
     }},
    {"checked values need both parentheses and a number",
     "#pragma icdhwbreakpoint(4)\n#pragma seteepromsize(128)\n#pragma setgprramend(0x5FF)\n"
     "#pragma seteepromsize(x)\n#pragma setgprramend 7 )\n",
     [](const TMcuInfo &m) {
       // The last two statements are malformed, one by its argument and one by the missing opening
       // parenthesis. They leave the earlier values 128 and 0x5FF in place instead of resetting
       // them.
       EXPECT_EQ(m.IcdHwBreakpoints, 4);
       EXPECT_EQ(m.EepromSize, 128);
       EXPECT_EQ(m.GprEnd, 0x5FF);
     }},
    {"the oscillator calibration word, checked as the values above",
     "#pragma setpage(PAGE0, 0x0004, 0x03FF)\n#pragma setcalibrationword(0x03FF)\n"
     "#pragma setcalibrationword(x)\n",
     [](const TMcuInfo &m) {
       // The malformed second statement does not undo the first. RomSize is the last address of
       // the last page, 0x3FF here, and the calibration word at that same address does not shorten
       // it.
       EXPECT_EQ(m.CalibrationWord, 0x3FF);
       EXPECT_EQ(m.RomSize(), 0x3FF);
     }},
    {"no calibration word", "#pragma setpage(PAGE0, 0x0004, 0x1FFF)\n",
     [](const TMcuInfo &m) { EXPECT_EQ(m.CalibrationWord, -1); }},
    {"a malformed icdhwbreakpoint falls back to 1", "#pragma icdhwbreakpoint(3)\n#pragma icdhwbreakpoint(z)\n",
     [](const TMcuInfo &m) { EXPECT_EQ(m.IcdHwBreakpoints, 1); }},
    {"vectors, pages, mirrors, access bank, stack, libraries",
     "#pragma setinterrupt(I1, 0x18)\n#pragma setpage(PAGE1, 0x800, 0xFFF)\n"
     "#pragma mapmemory(0x70, 0x7F, BANK3)\n#pragma setaccessbanklow(0, 0x5F)\n"
     "#pragma setaccessbankhigh(0xF60, 0xFFF)\n#pragma setstackrange(0x70, 0x7F)\n"
     "#pragma setlib(math, delays, lcd)\n#pragma setlib(one two)\n",
     [](const TMcuInfo &m) {
       // I1 and PAGE1 are indexes as well, so entry 0 of both lists is a filler. The address
       // checks below sit on the range ends: 0x5F is inside the low access range and 0x60 is not,
       // 0x7F is the last stack address and 0x6F lies just before the first.
       EXPECT_EQ(m.Interrupts, (std::vector<int32_t>{0, 0x18}));
       EXPECT_EQ(Bounds(m.Pages), (BoundList{{0, 0}, {0x800, 0xFFF}}));
       EXPECT_TRUE(m.IsMappedInBank(3, 0x75));
       EXPECT_FALSE(m.IsMappedInBank(2, 0x75));
       EXPECT_FALSE(m.IsMappedInBank(3, 0x80));
       EXPECT_TRUE(m.IsAccessBankAddress(0x5F));
       EXPECT_FALSE(m.IsAccessBankAddress(0x60));
       EXPECT_TRUE(m.IsAccessBankAddress(0xF60));
       EXPECT_EQ(m.AccessBankHighStart(), 0xF60);
       EXPECT_TRUE(m.IsStackAddress(0x7F));
       EXPECT_FALSE(m.IsStackAddress(0x6F));
       // Libraries collect over several setlib statements. Names are separated by commas, and of
       // "one two" just the first word is taken.
       EXPECT_EQ(m.Libraries.CommaText(), "math,delays,lcd,one");
     }},
    {"malformed and oversized statements are safe",
     "#pragma setramspace(0, 0x7FFFFFFF)\n#pragma setbank(BANK99999, 0, 1)\n"
     "#pragma setramspace(0x40, 0x20)\n#pragma setpage(\n#pragma setramspace(",
     [](const TMcuInfo &m) {
       // A range too large is dropped whole, not cut to size, and one whose end lies below its
       // start adds nothing. BANK99999 must not grow the bank list to that index. The last two
       // statements break off after the parenthesis, the final one at the very end of the text.
       EXPECT_TRUE(m.RamRanges.empty());
       EXPECT_TRUE(m.Banks.empty());
     }},
};

TEST(McuInfoLoad, StatementTable) {
  for (const TStatementCase &c : kStatementCases) {
    SCOPED_TRACE(c.Name);
    TMcuInfo m;
    m.LoadFromText(c.Text);
    c.Check(m);
  }
}

TEST(McuInfoLoad, FileResultsAndCaseInsensitivePath) {
  TTempDir dir;
  dir.Write("P16TEST.qdx", "#pragma setramspace(0x20, 0x7F)\r\n#pragma setpage(PAGE0, 4, 0x7FF)\r\n");
  TMcuInfo m;
  // The name differs from the written file in the case of both stem and extension, so on a
  // case-sensitive file system the loader has to look for a match. The CRLF line ends must not
  // disturb the numbers either.
  EXPECT_EQ(m.LoadFromFile(dir.File("p16test.QDX")), TMcuInfo::lfOk);
  EXPECT_EQ(m.RomSize(), 0x7FF);
  EXPECT_EQ(m.RamRanges.size(), 1u);

  // A missing or unreadable map is a failure, and the old map is gone.
  EXPECT_EQ(m.LoadFromFile(dir.File("nothere.qdx")), TMcuInfo::lfMissing);
  EXPECT_TRUE(m.RamRanges.empty());
  EXPECT_TRUE(m.Pages.empty());
  // A directory exists but cannot be read as a map, which is told apart from a path that does not
  // exist.
  EXPECT_EQ(m.LoadFromFile(dir.Path()), TMcuInfo::lfUnreadable);
}

// ---------------------------------------------------------------------------
// RAM allocation

TEST(McuInfoRam, FixedBlockMustEndBelowLastAddressSearchedBlockMayEndOnIt) {
  TMcuInfo m;
  m.LoadFromText("#pragma setramspace(0x20, 0x7F)\n");
  // 0x7F is 127, the last RAM address. A block asked for by address has to end below it, so one
  // byte at 127 is refused although it is free, and 126 is the highest that works.
  int32_t a = 127;
  EXPECT_EQ(m.AllocateRam(a, 1, 0), TMcuInfo::arBeyondRam);
  a = 126;
  EXPECT_EQ(m.AllocateRam(a, 1, 0), TMcuInfo::arOk);
  EXPECT_FALSE(m.IsFreeRam(126));
  int32_t last = -1;
  // The range 32 to 127 holds 96 addresses and the fixed block took one, so exactly 95 one-byte
  // searches succeed. The last of them gets 127, which the fixed block could not have, and the
  // next search fails and leaves -1 in the address.
  for (int i = 0; i < 95; ++i) {
    a = -1;
    ASSERT_EQ(m.AllocateRam(a, 1, 0), TMcuInfo::arOk) << i;
    last = a;
  }
  EXPECT_EQ(last, 127);
  a = -1;
  EXPECT_EQ(m.AllocateRam(a, 1, 0), TMcuInfo::arNoRoom);
  EXPECT_EQ(a, -1);
}

// One call of AllocateRam. An Address of -1 asks for a search, any other value here for a block at
// that place. Placed is checked after failures too, where the address must come back unchanged.
struct TAllocCase {
  const char *Name;
  const char *Map;
  int32_t Address, Size, Mode;
  bool Icd;
  int32_t Result, Placed;  // Placed: the address after the call
};

// RAM from 0x7C to 0x8F lies across the border at 0x80, with 4 addresses in bank 0 and 16 in bank
// 1. Six bytes in mode 0 therefore start at 0x7C and run to 0x81, while in mode 1 just four fit
// there.
const char *const kBanked =
    "#pragma setbank(BANK0, 0, 0x7F)\n#pragma setbank(BANK1, 0x80, 0xFF)\n"
    "#pragma setramspace(0x7C, 0x8F)\n";
// The low access range ends at 0x5F, in the middle of the RAM from 0x50 to 0x6F, which leaves 16
// addresses on either side. 18 bytes fit on neither side, so mode 2 finds no room, while mode 1
// takes 0x50 to 0x61 because it minds the bank border alone.
const char *const kAccess =
    "#pragma setbank(BANK0, 0, 0xFF)\n#pragma setaccessbanklow(0, 0x5F)\n"
    "#pragma setramspace(0x50, 0x6F)\n";
// With the ICD layout 0x20 to 0x2F is reserved, and 0x40 and 0x41 are bad in both layouts. What
// remains is 0x30 to 0x3F, 16 addresses, and 0x42 to 0x4F, 14 addresses, so a search for 0x12 (18)
// bytes finds no room.
const char *const kIcd =
    "#pragma setramspace(0x20, 0x4F)\n#pragma icdbadramscope(0x20, 0x2F)\n#pragma icdstart()\n"
    "#pragma setbadramscope(0x40, 0x41)\n";

// Two rows are easy to misread. Eight bytes in mode 1 go to 0x81 and not to 0x80, because a block
// of more than one byte does not start a bank; 16 bytes from 0x81 would then end at 0x90, past the
// RAM. A fixed block at 0x05, below every RAM range, is accepted: such blocks are checked against
// bad RAM and the upper end, not against the ranges.
const TAllocCase kAllocCases[] = {
    {"size 0", kBanked, -1, 0, 0, false, TMcuInfo::arZeroSize, -1},
    {"mode 0 crosses the bank border", kBanked, -1, 6, 0, false, TMcuInfo::arOk, 0x7C},
    {"mode 1 fits below the border", kBanked, -1, 4, 1, false, TMcuInfo::arOk, 0x7C},
    {"mode 1 never crosses a border", kBanked, -1, 8, 1, false, TMcuInfo::arOk, 0x81},
    {"mode 1 finds no room", kBanked, -1, 16, 1, false, TMcuInfo::arNoRoom, -1},
    {"mode 2 stays out of the access-bank border", kAccess, -1, 18, 2, false, TMcuInfo::arNoRoom, -1},
    {"mode 1 may run out of the access bank", kAccess, -1, 18, 1, false, TMcuInfo::arOk, 0x50},
    {"mode 2 inside the access bank", kAccess, -1, 4, 2, false, TMcuInfo::arOk, 0x50},
    {"fixed block on bad ram", kIcd, 0x3F, 2, 0, false, TMcuInfo::arBadRam, 0x3F},
    {"fixed block outside the ram ranges", kIcd, 0x05, 1, 0, false, TMcuInfo::arOk, 0x05},
    {"icd ram is ordinary ram without the icd layout", kIcd, -1, 1, 0, false, TMcuInfo::arOk, 0x20},
    {"icd ram is skipped with the icd layout", kIcd, -1, 1, 0, true, TMcuInfo::arOk, 0x30},
    {"fixed block on icd ram with the icd layout", kIcd, 0x2F, 2, 0, true, TMcuInfo::arBadRam, 0x2F},
    {"fixed block on icd ram without it", kIcd, 0x2F, 2, 0, false, TMcuInfo::arOk, 0x2F},
    {"search skips bad ram", kIcd, -1, 0x12, 0, true, TMcuInfo::arNoRoom, -1},
};

TEST(McuInfoRam, AllocationTable) {
  for (const TAllocCase &c : kAllocCases) {
    SCOPED_TRACE(c.Name);
    TMcuInfo m;
    m.LoadFromText(c.Map);
    m.SetIcdBuild(c.Icd);
    // SetIcdBuild has no effect on a map without icdstart, so a row with Icd set on such a map
    // would silently test the ordinary layout. This stops it.
    ASSERT_EQ(m.IcdBuild(), c.Icd);
    int32_t a = c.Address;
    EXPECT_EQ(m.AllocateRam(a, c.Size, c.Mode), c.Result);
    EXPECT_EQ(a, c.Placed);
    // Just searched blocks are looked at again, since a fixed one may lie outside the RAM ranges.
    // The first and last byte must be taken, and a new search of the same size and mode must not
    // return the same place.
    if (c.Result == TMcuInfo::arOk && c.Address < 0) {
      EXPECT_FALSE(m.IsFreeRam(a));
      EXPECT_FALSE(m.IsFreeRam(a + c.Size - 1));
      EXPECT_EQ(m.FindFreeRam(c.Size, c.Mode) == a, false);
    }
  }
}

// Banks 2 and 3 mirror banks 0 and 1 (a 16F873A): a fixed block in a
// mirror is the block it mirrors. It claims those bytes, so the search
// places nothing there, and is refused where they are bad or reserved.
const char *const kMirroredBanks =
    "#pragma setbank(BANK0, 0x000, 0x07F)\n#pragma setbank(BANK1, 0x080, 0x0FF)\n"
    "#pragma setbank(BANK2, 0x100, 0x17F)\n#pragma setbank(BANK3, 0x180, 0x1FF)\n"
    "#pragma setramspace(0x020, 0x06F)\n#pragma setramspace(0x0A0, 0x0FF)\n"
    "#pragma setstackrange(0x070, 0x07F)\n"
    "#pragma mapmemory(0x020, 0x07F, BANK2)\n#pragma mapmemory(0x0A0, 0x0FF, BANK3)\n"
    "#pragma setbadramscope(0x0FE, 0x0FE)\n#pragma setbadramscope(0x0FF, 0x0FF)\n"
    "#pragma setbadramscope(0x110, 0x11F)\n#pragma icdbadramscope(0x0F3, 0x0FD)\n#pragma icdstart()\n";

struct TMirrorCase {
  const char *Name;
  int32_t Address, Size;
  bool Icd;
  int32_t Result;
  std::vector<int32_t> Claimed;  // RAM bytes no longer free
  int32_t NextFree;              // what a one-byte search then finds
};

// The mirror distance is 0x100: 0x120 stands for 0x20, and 0x1FC for 0xFC. 0x1FE is refused
// because 0xFE is bad. 0x110 is refused as bad in its own right, as the mapping of bank 2 begins
// at 0x20 and so does not cover 0x10.
const TMirrorCase kMirrorCases[] = {
    {"byte in bank 2 claims bank 0's byte", 0x120, 1, false, TMcuInfo::arOk, {0x20}, 0x21},
    {"word in bank 3 claims bank 1's bytes", 0x1A0, 2, false, TMcuInfo::arOk, {0xA0, 0xA1}, 0x20},
    {"word on the mirror of the last free bytes", 0x1FC, 2, false, TMcuInfo::arOk, {0xFC, 0xFD}, 0x20},
    {"mirror of a bad byte", 0x1FE, 1, false, TMcuInfo::arBadRam, {}, 0x20},
    {"mirror of debugger ram with the icd layout", 0x1F4, 1, true, TMcuInfo::arBadRam, {}, 0x20},
    {"mirror of debugger ram without it", 0x1F4, 1, false, TMcuInfo::arOk, {0xF4}, 0x20},
    {"unimplemented bank 2 address", 0x110, 1, false, TMcuInfo::arBadRam, {}, 0x20},
    {"bank 0 byte itself", 0x21, 1, false, TMcuInfo::arOk, {0x21}, 0x20},
};

TEST(McuInfoRam, FixedBlockInAMirrorClaimsTheMirroredBytes) {
  for (const TMirrorCase &c : kMirrorCases) {
    SCOPED_TRACE(c.Name);
    TMcuInfo m;
    m.LoadFromText(kMirroredBanks);
    m.SetIcdBuild(c.Icd);
    ASSERT_EQ(m.IcdBuild(), c.Icd);
    int32_t a = c.Address;
    EXPECT_EQ(m.AllocateRam(a, c.Size, 0), c.Result);
    // The caller keeps the address it asked for, in the mirror; it is not rewritten to the
    // mirrored one.
    EXPECT_EQ(a, c.Address);
    for (int32_t b : c.Claimed) EXPECT_FALSE(m.IsFreeRam(b)) << b;
    // A refused block must leave no claim behind. 0xF4 counts as free even in the row with the ICD
    // layout, where it is reserved: IsFreeRam tells whether a byte is claimed, not whether it may
    // be allocated.
    if (c.Claimed.empty()) {
      EXPECT_TRUE(m.IsFreeRam(0x20) && m.IsFreeRam(0xA0) && m.IsFreeRam(0xF4));
    }
    EXPECT_EQ(m.FindFreeRam(1, 1), c.NextFree);
  }
  TMcuInfo m;
  m.LoadFromText(kMirroredBanks);
  // 0x7F is scratch RAM from setstackrange and not from setramspace, yet its mirror is resolved
  // the same way.
  EXPECT_EQ(m.MirroredAddress(0x17F), 0x7F);
  EXPECT_EQ(m.MirroredAddress(0x1A5), 0xA5);
  EXPECT_EQ(m.MirroredAddress(0xF0), 0xF0);   // bank 1's own RAM
  EXPECT_EQ(m.MirroredAddress(0x105), 0x105);  // no RAM: not a mirror
  EXPECT_EQ(m.MirroredAddress(0x200), 0x200);  // beyond the banks
}

TEST(McuInfoRam, TwoByteBlockInModeOneNeverStartsABank) {
  TMcuInfo m;
  m.LoadFromText(
      "#pragma setbank(BANK0, 0, 0x7F)\n#pragma setbank(BANK1, 0x80, 0xFF)\n#pragma setramspace(0x80, 0x8F)\n");
  // The RAM begins exactly at the first address of bank 1. Modes 1 and 2 move two bytes on to
  // 0x81, while mode 0 or a single byte may have 0x80. FindFreeRam claims nothing, so the four
  // queries do not affect each other.
  EXPECT_EQ(m.FindFreeRam(2, 1), 0x81);
  EXPECT_EQ(m.FindFreeRam(2, 2), 0x81);
  EXPECT_EQ(m.FindFreeRam(2, 0), 0x80);
  EXPECT_EQ(m.FindFreeRam(1, 1), 0x80);
}

TEST(McuInfoRam, GprEndLimitsSearchedBlocks) {
  TMcuInfo m;
  m.LoadFromText("#pragma setramspace(0x20, 0x7F)\n#pragma setgprramend(0x25)\n");
  int32_t a = -1;
  // The first block takes 0x20 to 0x23. The next would be 0x24 to 0x27 and pass the limit 0x25, so
  // it is refused although the RAM range goes on to 0x7F.
  EXPECT_EQ(m.AllocateRam(a, 4, 0), TMcuInfo::arOk);
  EXPECT_EQ(a, 0x20);
  a = -1;
  EXPECT_EQ(m.AllocateRam(a, 4, 0), TMcuInfo::arNoRoom);
  EXPECT_EQ(a, -1);
  EXPECT_TRUE(m.IsFreeRam(0x24));  // nothing was claimed
}

TEST(McuInfoRam, SnapshotAndStackBytes) {
  TMcuInfo m;
  m.LoadFromText("#pragma setramspace(0x20, 0x2F)\n#pragma setstackrange(0x70, 0x72)\n");
  int32_t a = -1;
  m.AllocateRam(a, 2, 0);
  // The snapshot holds the claim on 0x20 and 0x21. The four bytes from 0x22 come later, so
  // restoring frees them and keeps the first two.
  m.SaveRamState();
  a = -1;
  m.AllocateRam(a, 4, 0);
  EXPECT_EQ(a, 0x22);
  m.RestoreRamState();
  EXPECT_TRUE(m.IsFreeRam(0x22));
  EXPECT_FALSE(m.IsFreeRam(0x21));

  // Scratch bytes come from the stack range, lowest first, and AllocateStackByte returns its
  // failure in the address as -1, both when the three bytes are used up and when a taken byte is
  // asked for by address.
  std::vector<int32_t> got;
  for (int i = 0; i < 4; ++i) {
    int32_t s = -1;
    m.AllocateStackByte(s);
    got.push_back(s);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{0x70, 0x71, 0x72, -1}));
  int32_t s = 0x71;
  m.AllocateStackByte(s);
  EXPECT_EQ(s, -1);
  EXPECT_FALSE(m.IsFreeRam(0x70));  // the stack is not general RAM
}

// The debugger's byte of the stack range (a PIC16's W image) is no scratch
// cell of an ICD build, neither as the next free byte nor asked for by its
// address; a release build takes it.
TEST(McuInfoRam, StackByteTheDebuggerKeepsIsTakenOnlyOutsideTheIcdLayout) {
  const char *const map = "#pragma setstackrange(0x70, 0x73)\n#pragma icdbadramscope(0x72, 0x72)\n#pragma icdstart()\n";
  for (const bool icd : {false, true}) {
    SCOPED_TRACE(icd ? "icd layout" : "release layout");
    TMcuInfo m;
    m.LoadFromText(map);
    m.SetIcdBuild(icd);
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) {
      // Starting from -7 shows that the -1 in the ICD result is written by the call and is not the
      // value passed in. It also shows that a negative address other than -1 asks for the next
      // free byte.
      int32_t s = -7;
      m.AllocateStackByte(s);
      got.push_back(s);
    }
    EXPECT_EQ(got, icd ? (std::vector<int32_t>{0x70, 0x71, 0x73, -1}) : (std::vector<int32_t>{0x70, 0x71, 0x72, 0x73}));
    // A second map is needed because in the release layout the loop has already taken 0x72, and
    // asking for it again would fail for that reason.
    TMcuInfo fresh;
    fresh.LoadFromText(map);
    fresh.SetIcdBuild(icd);
    int32_t fixed = 0x72;
    fresh.AllocateStackByte(fixed);
    EXPECT_EQ(fixed, icd ? -1 : 0x72);
  }
}

// ---------------------------------------------------------------------------
// ICD layout, sizes and the empty map

TEST(McuInfoIcd, LayoutWithAndWithoutStartAddress) {
  TMcuInfo m;
  // Without an address in icdstart the layout can be switched on, but the page keeps its end and
  // RomSize stays 0x7FF.
  m.LoadFromText("#pragma icdstart()\n#pragma setpage(PAGE0, 4, 0x7FF)\n");
  m.SetIcdBuild(true);
  EXPECT_TRUE(m.IcdBuild());
  EXPECT_EQ(m.RomSize(), 0x7FF);
  m.SetIcdBuild(false);
  EXPECT_FALSE(m.IcdBuild());

  // Loading replaces the previous map, so the ICD support declared by the first text must not
  // carry over.
  m.LoadFromText("#pragma setpage(PAGE0, 4, 0x7FF)\n");
  m.SetIcdBuild(true);
  EXPECT_FALSE(m.IcdBuild());  // no ICD support declared

  m.LoadFromText("#pragma icdstart(0x1F00)\n#pragma setpage(PAGE0, 4, 0x7FF)\n#pragma setpage(PAGE3, 0x1800, 0x1FFF)\n");
  m.SetIcdBuild(true);
  // With an address, the last page is cut to end at that address, from 0x1FFF to 0x1F00. Switching
  // off has to bring back the old end, so it is saved on switching on; saving again while already
  // on would store the shortened page and lose 0x1FFF.
  EXPECT_EQ(Bounds(m.Pages).back(), std::make_pair(0x1800, 0x1F00));
  m.SetIcdBuild(true);  // a second switch-on keeps the saved page
  m.SetIcdBuild(false);
  EXPECT_EQ(Bounds(m.Pages).back(), std::make_pair(0x1800, 0x1FFF));
  EXPECT_FALSE(m.IcdBuild());
  m.SetIcdBuild(true);
  // Clearing while the layout is on must drop the switch along with the pages, or a later
  // switch-off would restore a page of a map that is gone.
  m.Clear();
  EXPECT_TRUE(m.Pages.empty());
  EXPECT_FALSE(m.IcdBuild());
}

TEST(McuInfoQueries, RamSizeAndGprRamEnd) {
  // RamSize adds up the declared ranges, takes off bad addresses inside them and adds the stack
  // range. In the second row 0x20 to 0x2F and 0x28 to 0x37 count 16 each despite their overlap,
  // the four bad addresses 0x2E to 0x31 come off, and 0x90 and 0x91 lie in no RAM and change
  // nothing. GprRamEnd is 3840 unless setgprramend gives another value.
  struct {
    const char *Map;
    int32_t RamSize, GprRamEnd;
  } cases[] = {
      // 16F877A: 4 x 80/96 bytes of banked RAM and 16 common bytes.
      {"#pragma setramspace(0x20, 0x6F)\n#pragma setramspace(0xA0, 0xEF)\n#pragma setramspace(0x110, 0x16F)\n"
       "#pragma setramspace(0x190, 0x1EF)\n#pragma setstackrange(0x70, 0x7F)\n",
       368, 3840},
      // Bad RAM inside (overlapping) RAM ranges counts once per address.
      {"#pragma setramspace(0x20, 0x2F)\n#pragma setramspace(0x28, 0x37)\n#pragma setbadramscope(0x2E, 0x31)\n"
       "#pragma setbadramscope(0x90, 0x91)\n#pragma setstackrange(0x70, 0x7F)\n",
       16 + 16 - 4 + 16, 3840},
      {"#pragma setramspace(0x20, 0x2F)\n#pragma setgprramend(4096)\n", 16 + 0 + 2, 4096},
      {"", 1, 3840},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Map);
    TMcuInfo m;
    m.LoadFromText(c.Map);
    EXPECT_EQ(m.RamSize(), c.RamSize);
    EXPECT_EQ(m.GprRamEnd(), c.GprRamEnd);
  }
}

TEST(McuInfoQueries, PagesAndPagedRom) {
  TMcuInfo m;
  m.LoadFromText("#pragma setpage(PAGE0, 4, 0x7FF)\n#pragma setpage(PAGE1, 0x800, 0xFFF)\n");
  EXPECT_EQ(m.PageOf(2), -1);
  EXPECT_EQ(m.PageOf(4), 0);
  EXPECT_EQ(m.PageOf(0x800), 1);
  EXPECT_EQ(m.PageOf(0x1000), -1);
  // With PagedRom set, an address past the last page belongs to that page, so 0x1000 answers 1
  // instead of -1. An address below the first page still has none.
  m.PagedRom = 1;
  EXPECT_EQ(m.PageOf(0x1000), 1);
  EXPECT_EQ(m.PageOf(2), -1);
  EXPECT_EQ(m.RomSize(), 0xFFF);
}

TEST(McuInfoQueries, EmptyMapIsSafe) {
  TMcuInfo m;
  EXPECT_EQ(m.RomSize(), 0);
  EXPECT_EQ(m.PageOf(0), -1);
  // With no pages there is no last one to fall back on, so PagedRom makes no difference.
  m.PagedRom = 1;
  EXPECT_EQ(m.PageOf(0x4000), -1);
  EXPECT_EQ(m.FindFreeRam(1, 0), -1);
  int32_t a = -1;
  EXPECT_EQ(m.AllocateRam(a, 1, 2), TMcuInfo::arNoRoom);
  // The two kinds of request fail differently without RAM: a search reports no room, while a fixed
  // block lies beyond the end of RAM.
  a = 0x20;
  EXPECT_EQ(m.AllocateRam(a, 1, 0), TMcuInfo::arBeyondRam);
  EXPECT_EQ(m.BankOf(0), -1);
  EXPECT_EQ(m.LastBankIndex(), -1);
  EXPECT_EQ(m.GprRamEnd(), 3840);
  // These calls have no result to compare. They run on empty lists, with a restore before any
  // save, and the test just needs them to return.
  m.SetIcdBuild(true);
  m.SetIcdBuild(false);
  m.RestoreRamState();
  m.SaveRamState();
  m.MarkRamUsed(0);
  a = -1;
  m.AllocateStackByte(a);
  EXPECT_EQ(a, -1);
  EXPECT_FALSE(m.IsMappedInBank(0, 0));
}

}  // namespace

namespace {

// Bad RAM is searched in its ranges merged and sorted: overlapping,
// touching and out-of-order declarations, and a range split into thousands
// of pieces, must answer as the pieces themselves do, and a search must
// place blocks around them as an address-by-address walk would.
TEST(McuInfoRam, BadRamOfManyPiecesAndOverlapsPlacesBlocksAroundIt) {
  TMcuInfo m;
  m.LoadFromText(
      "#pragma setramspace(0x20, 0x7F)\n#pragma setramspace(0xA0, 0xEF)\n#pragma setramspace(0x120, 0x16F)\n"
      "#pragma setbadramscope(0x1000, 0x100FFF)\n"  // 2^20 addresses above the RAM
      "#pragma setbadramscope(0x30, 0x3F)\n#pragma setbadramscope(0x28, 0x30)\n"
      "#pragma setbadramscope(0x40, 0x40)\n#pragma setbadramscope(0x41, 0x7E)\n"
      "#pragma setbadramscope(0xA0, 0xEE)\n#pragma setbadramscope(0x125, 0x125)\n");
  // 0x1000 to 0x100FFF is 1048576 addresses, which makes 4113 pieces of at most 255.
  EXPECT_GT(m.BadRamRanges.size(), 4000u);
  // IsBadRam has to agree with BadRamIndex, which answers by piece. The samples sit on both sides
  // of the range borders, where a wrong merge would show first.
  for (int64_t a : {0x27, 0x28, 0x30, 0x3F, 0x40, 0x41, 0x7E, 0x7F, 0x9F, 0xA0, 0xEE, 0xEF, 0x124, 0x125, 0x126,
                    0xFFF, 0x1000, 0x80000, 0x100FFF, 0x101000})
    EXPECT_EQ(m.IsBadRam(a), m.BadRamIndex(a) >= 0) << a;
  // 0x20..0x27 free, then 0x7F, 0xEF, 0x120..0x124, 0x126.. .
  const std::pair<int32_t, int32_t> expected[] = {{8, 0x20}, {1, 0x7F}, {2, 0x120}, {2, 0x122}, {1, 0xEF},
                                                  {1, 0x124}, {4, 0x126}, {3, 0x12A}};
  // The order matters, as each block narrows the next search. Two bytes do not fit at 0xEF, since
  // 0xF0 is no RAM, and go to 0x120; the later single byte then fills 0xEF. After 0x120 to 0x123
  // are taken, 0x124 is left alone before the bad byte 0x125, so four bytes start at 0x126.
  for (const auto &[size, address] : expected) {
    int32_t a = -1;
    EXPECT_EQ(m.AllocateRam(a, size, 0), TMcuInfo::arOk) << size;
    EXPECT_EQ(a, address) << size;
  }
  int32_t fixed = 0x3E;
  EXPECT_EQ(m.AllocateRam(fixed, 4, 0), TMcuInfo::arBadRam);
  // The block covers 0xFFE to 0x1001 and starts in good addresses, but reaches the bad range at
  // 0x1000. It also lies past the last RAM address 0x16F, and bad RAM is the result that wins.
  fixed = 0xFFE;
  EXPECT_EQ(m.AllocateRam(fixed, 4, 0), TMcuInfo::arBadRam);
  fixed = 0x140;
  EXPECT_EQ(m.AllocateRam(fixed, 4, 0), TMcuInfo::arOk);
}

}  // namespace

// The device's own maps: every register its device unit declares lies
// outside the general-purpose RAM, and so do the unimplemented addresses;
// RAM, the scratch RAM and a bank's mirror of RAM do not.
TEST(McuInfoQueries, SpecialRegistersOfDeviceMaps) {
  struct {
    const char *Device;
    std::vector<int32_t> Registers, Ram;
  } cases[] = {
      // TMR0, STATUS, TMR1L, OPTION_REG, STATUS in bank 1, EEDATA, EECON1,
      // an unimplemented address of bank 1.
      {"P16F877A", {0x01, 0x03, 0x0E, 0x81, 0x83, 0x10C, 0x18C, 0x8F}, {0x20, 0x6F, 0x70, 0x7F, 0xA0, 0x110, 0x1EF}},
      // The mirror of the 16F84A's RAM in bank 1 is RAM.
      {"P16F84A", {0x01, 0x81, 0x07}, {0x0C, 0x4F, 0x8C, 0xCF}},
      // TMR0L, TMR1L, INTCON, BSR; unimplemented banked RAM.
      {"P18F452", {0xFD6, 0xFCE, 0xFF2, 0xFE0, 0x600}, {0x000, 0x00F, 0x010, 0x5FF}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Device);
    TMcuInfo m;
    // A failed load has to end the test here: it leaves a map without RAM, on which
    // IsSpecialRegister is false throughout and the RAM half of the checks would pass without
    // testing anything.
    ASSERT_EQ(m.LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + c.Device + ".qdx"), TMcuInfo::lfOk);
    for (int32_t a : c.Registers) EXPECT_TRUE(m.IsSpecialRegister(a)) << a;
    for (int32_t a : c.Ram) EXPECT_FALSE(m.IsSpecialRegister(a)) << a;
  }
  // A map without RAM tells nothing: no address is a register.
  TMcuInfo empty;
  EXPECT_FALSE(empty.IsSpecialRegister(0x01));
}
