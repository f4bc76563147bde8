// The debug windows' logic without widgets: watch value and address texts,
// number formats, the edit dialog's texts, writing typed values back, the
// stopwatch, the ".wch" list, the memory copies and the breakpoint table.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unEditWatch.h"
#include "debugger/unPic18Simulator.h"
#include "debugger/unWatchClock.h"
#include "debugger/unWatchList.h"
#include "debugger/unWatchMemory.h"
#include "debugger/unWatchValues.h"
#include "platform/Presenter.h"

namespace {

// A simulator whose register file is read and written as plain cells, and
// which records every address read and written.
template <class Base>
class TSpy : public Base {
public:
  using Base::Base;
  // The set is ordered, so its last element is the highest address read; reading an address twice
  // leaves one entry.
  std::set<int32_t> Reads;
  // Address and value pairs in call order, so a test can check byte order as well as content.
  std::vector<std::pair<int32_t, int32_t>> Writes;
  int32_t ReadRegister(int32_t Address) override {
    Reads.insert(Address);
    return this->Registers[size_t(Address)];
  }
  void WriteRegister(int32_t Address, int32_t Value) override {
    // The value is recorded as passed, before it is cut to 16 bits, so a caller that forgot to
    // reduce it to a byte shows up here.
    Writes.push_back({Address, Value});
    // The store goes through SetCell rather than a plain assignment: the var parameter test
    // expects a committed value to mark its watch changed.
    this->SetCell(uint32_t(Address), uint32_t(Value) & 0xFFFF);
  }
};

class WatchLogic : public ::testing::Test {
protected:
  // Declared before Sim, which takes the raw pointer in its initializer; members are built in this
  // order and destroyed in reverse.
  std::unique_ptr<TMcuInfo> Mcu = LoadDevice("P16F877A");
  TSpy<TPic16Simulator> Sim{Mcu.get()};
  TScriptedPresenter Presenter;

  // Builds a direct watch: both address fields agree, and WordCount is rounded down, so it is 0
  // for one byte and 1 for three.
  TWatchClass Watch(int32_t Address, int32_t Size, int32_t ShowType, bool Signed = false) {
    TWatchClass w;
    w.Address = w.RecordAddress = Address;
    w.Size = Size;
    w.WordCount = Size / 2;
    w.ShowType = ShowType;
    w.Signed = Signed;
    w.Name = "v";
    return w;
  }
  // Stores the bytes upward from Address straight into the cells, so the setup never appears in
  // Sim.Writes.
  void Put(int32_t Address, const std::vector<uint8_t> &Bytes) {
    for (size_t i = 0; i < Bytes.size(); ++i) Sim.Registers[size_t(Address) + i] = Bytes[i];
  }
};

// Multi-byte values lie low byte first: 0x34, 0x12 is 0x1234 = 4660. A PIC float has its exponent
// in the highest byte and its sign in bit 7 of the byte below: 0x80, 0xA0 gives exponent 128 - 127
// = 1, sign minus and mantissa 1.25, hence -2.5. Non-zero binary texts end in a space, zero ones
// do not, and the comparison is exact.
TEST_F(WatchLogic, ValueTextsBySizeAndFormat) {
  struct Case {
    std::vector<uint8_t> Bytes;  // from 0x40 up
    int32_t Size, ShowType;
    bool Signed;
    const char *Text;
  } cases[] = {
      {{0xFF}, 1, 0, false, "255"},
      {{0xFF}, 1, 0, true, "-1"},
      {{0x80}, 1, 0, true, "-128"},
      {{0x7F}, 1, 0, true, "127"},
      {{0xFF}, 1, 1, false, "0xFF"},
      {{0xFF}, 1, 2, false, "0b1111 1111 "},
      {{0x00}, 1, 2, false, "0b0000 0000"},
      {{0x34, 0x12}, 2, 1, false, "0x12 34"},
      {{0xFF, 0xFF}, 2, 0, true, "-1"},
      {{0x00, 0x80}, 2, 0, true, "-32768"},
      {{0x34, 0x12}, 2, 0, false, "4660"},
      {{0x78, 0x56, 0x34, 0x12}, 4, 1, false, "0x12 0x34 0x56 0x78"},
      {{0x00, 0x00, 0x00, 0x80}, 4, 0, true, "-2147483648"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, 0, false, "4294967295"},
      {{0x05, 0x00, 0x00, 0x00}, 4, 2, false, "0b0000 0000 0000 0000 0000 0000 0000 0101 "},
      {{0x01, 0x02, 0x03}, 3, 1, false, "(0x01, 0x02, 0x03)"},
      {{0x01, 0x02, 0x03}, 3, 2, false, "(0000 0001 , 0000 0010 , 0000 0011 )"},
      {{0x01, 0x02, 0x03}, 3, 0, false, "513"},    // sizes other than 1, 2, 4: the first two bytes
      {{0x01, 0x02, 0x03}, 3, 0, true, ""},        // signed decimal of other sizes: empty
      {{0x00, 0x00, 0x00, 0x7F}, 4, 3, false, "1.0000000E+000"},
      {{0x00, 0x00, 0xA0, 0x80}, 4, 3, false, "-2.5000000E+000"},
      {{'A', 'B', 0, 'C', 'D'}, 5, 4, false, "'AB'"},
      {{0xFE}, 1, 9, false, "254"},  // an unknown format: signed 32-bit decimal
  };
  for (const Case &c : cases) {
    // Clears what the previous case left, since the cases differ in size and a text must depend on
    // its own bytes alone.
    Sim.Registers.fill(0);
    Put(0x40, c.Bytes);
    const TWatchClass w = Watch(0x40, c.Size, c.ShowType, c.Signed);
    EXPECT_EQ(FormatWatchValue(&Sim, w), c.Text) << "size " << c.Size << " format " << c.ShowType;
  }
}

TEST_F(WatchLogic, IndirectCharactersStopAtTwentyAndFloatListsStayInsideTheVariable) {
  Sim.Registers[0x30] = 0x50;  // the pointer holds the address
  // Thirty letters without a zero byte among them, so only the length limit can end the text: 20
  // characters, a to t, and then the dots.
  for (int i = 0; i < 30; ++i) Sim.Registers[size_t(0x50 + i)] = uint16_t('a' + i % 26);
  TWatchClass w = Watch(0x30, 1, 4);
  w.Indirect = 1;
  EXPECT_EQ(FormatWatchValue(&Sim, w), "'abcdefghijklmnopqrst...'");

  // A 6-byte float watch: one value (6 div 4), nothing read at 0x46 and up.
  Put(0x40, {0, 0, 0, 0x7F, 1, 2});
  TWatchClass f = Watch(0x40, 6, 3);
  // The character watch above has read cells from 0x50 up, which would hide the highest address
  // this watch reads.
  Sim.Reads.clear();
  EXPECT_EQ(FormatWatchValue(&Sim, f), "(1.0000000E+000)");
  // The one float occupies 0x40 to 0x43, so the last entry of the ordered set must be 0x43; a read
  // of the two leftover bytes would raise it.
  EXPECT_EQ(*Sim.Reads.rbegin(), 0x43);
}

// A var parameter's watch (its cell holds the address of its variable, one
// byte on PIC16, two on PIC18) shows, offers for editing and writes the
// variable it refers to, in that variable's type; the cell is never
// written. A change of the variable marks the watch changed.
TEST_F(WatchLogic, VarParametersShowAndWriteTheVariableTheyReferTo) {
  // Data holds the variable's bytes before the edit and Written those expected after it, both low
  // byte first. Typed "0x1234" in a word, for example, must give 0x34 and then 0x12.
  struct TCase {
    const char *Name;
    int32_t CellSize;           // 1 PIC16, 2 PIC18
    int32_t ReferredType, ReferredSize;
    std::vector<uint8_t> Data;  // at 0x150 (PIC18) or 0x50
    int32_t ShowType;
    const char *Text;
    const char *Typed;
    std::vector<uint8_t> Written;
  } cases[] = {
      {"byte, PIC16", 1, 0, 1, {5}, stDecimal, "5", "42", {42}},
      {"word, PIC16", 1, 1, 2, {0x2C, 0x01}, stDecimal, "300", "0x1234", {0x34, 0x12}},
      {"longint, PIC18", 2, 5, 4, {0x78, 0x56, 0x34, 0x12}, stHex, "0x12 0x34 0x56 0x78", "-1", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"byte, PIC18", 2, 0, 1, {0x80}, stBinary, "0b1000 0000 ", "3", {3}},
      {"real, PIC18", 2, 6, 4, {0, 0, 0, 0x7F}, stFloat, "1.0000000E+000", "-2.5", {0, 0, 0xA0, 0x80}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // 0x150 does not fit in one byte, so the two-byte cases fail if the high byte of the cell is
    // ignored. Every case runs on the fixture's PIC16 simulator; the address width comes from the
    // watch.
    const int32_t data = c.CellSize == 2 ? 0x150 : 0x50;
    Sim.Registers.fill(0);
    // Low byte first: 0x150 is stored as 0x50, 0x01. For a one-byte cell the second byte is 0 and
    // lands in the unused 0x31.
    Put(0x30, {uint8_t(data), uint8_t(data >> 8)});
    Put(data, c.Data);
    TWatchClass w = Watch(0x30, c.CellSize, c.ShowType);
    w.Indirect = 1;
    // TypeCode describes the cell that holds the address, ReferredTypeCode the variable behind it;
    // mixing them up would read or write the wrong width.
    w.TypeCode = c.CellSize == 2 ? 1 : 0;
    w.ReferredTypeCode = c.ReferredType;
    w.ReferredSize = c.ReferredSize;
    EXPECT_EQ(FormatWatchValue(&Sim, w), c.Text);
    const std::optional<TWatchData> at = WatchData(Sim, w);
    // Must be an ASSERT, because the optional is dereferenced in the next lines.
    ASSERT_TRUE(at);
    EXPECT_EQ(at->Address, data);
    EXPECT_EQ(at->Size, c.ReferredSize);
    int64_t expected = 0;
    for (size_t i = 0; i < c.Data.size(); ++i) expected |= int64_t(c.Data[i]) << (8 * i);
    // The dialog takes four-byte values as signed 32-bit numbers, while shorter ones stay
    // unsigned: the byte 0x80 is expected as 128.
    if (c.ReferredSize == 4) expected = int32_t(expected);
    EXPECT_EQ(WatchEditValue(Sim, w), expected);
    // Drops the marks left by earlier cases, so that the change seen further down can only come
    // from CommitValue.
    Sim.ClearChangeMarks();
    EXPECT_FALSE(WatchChanged(&Sim, w));
    Sim.Writes.clear();
    EXPECT_TRUE(CommitValue(Sim, w, c.Typed, Presenter));
    ASSERT_EQ(Sim.Writes.size(), c.Written.size());
    for (size_t i = 0; i < c.Written.size(); ++i) {
      EXPECT_EQ(Sim.Writes[i].first, data + int32_t(i));
      EXPECT_EQ(Sim.Writes[i].second, c.Written[i]);
    }
    EXPECT_EQ(Sim.Registers[0x30], uint16_t(data & 0xFF)) << "the cell keeps its address";
    EXPECT_TRUE(WatchChanged(&Sim, w));
    Sim.Writes.clear();
    // The dialog's write path must follow the address in the cell too, so its first write goes to
    // the variable and not to 0x30.
    WriteWatchValue(Sim, w, 7, stDecimal);
    ASSERT_FALSE(Sim.Writes.empty());
    EXPECT_EQ(Sim.Writes[0].first, data);
  }
  EXPECT_TRUE(Presenter.Shown.empty());
}

// The fixed text has to be chosen before any register access: an empty Reads shows that not even a
// discarded read took place.
TEST_F(WatchLogic, RestrictedRegistersOfThePic18SimulatorAreNotRead) {
  auto mcu18 = LoadDevice("P18F4520");
  TSpy<TPic18Simulator> sim18{mcu18.get()};
  for (int32_t a : {4060, 4061, 4062, 4068, 4070, 4076, 4078}) {
    sim18.Reads.clear();
    EXPECT_EQ(FormatWatchValue(&sim18, Watch(a, 1, 1)), "restricted memory") << a;
    EXPECT_TRUE(sim18.Reads.empty()) << a;
  }
  // 4063 directly follows a restricted address and is read normally, so the check must name single
  // addresses and not a whole range.
  EXPECT_EQ(FormatWatchValue(&sim18, Watch(4063, 1, 1)), "0x00");
  // The PIC16 simulator has no such registers.
  EXPECT_EQ(FormatWatchValue(&Sim, Watch(4061, 1, 1)), "0x00");
  // A restricted address is moved to 32000, beyond the 4096 bytes of PIC18 data memory; any other
  // keeps its number.
  EXPECT_EQ(RamDisplayAddress(4061), 32000);
  EXPECT_EQ(RamDisplayAddress(4063), 4063);
}

TEST_F(WatchLogic, FrameWatchesAreInaccessibleOutsideTheirScope) {
  // Address -1 marks a watch without a fixed place. Its address is the content of register 14 plus
  // AddressOffset, here 0x60 + 3 = 0x63.
  TWatchClass w = Watch(-1, 1, 1);
  w.RecordAddress = -1;
  w.AddressOffset = 3;
  w.ValidFrom = 0x10;
  w.ValidTo = -1;  // as the debug image gives it
  Sim.Registers[14] = 0x60;
  Sim.Registers[0x63] = 0x5A;
  // PC equals ValidFrom, so the -1 in ValidTo alone makes the watch inaccessible.
  Sim.PC = 0x10;
  Sim.Reads.clear();
  EXPECT_EQ(AddressText(&Sim, w), "Inaccessible");
  EXPECT_EQ(FormatWatchValue(&Sim, w), "Inaccessible");
  EXPECT_EQ(Sim.Reads.count(0), 0u) << "address 0 is never read in its place";
  w.ValidTo = 0x20;
  // Both ends of the range belong to the scope; the loop further down tries the addresses just
  // outside it.
  for (int32_t pc : {0x10, 0x18, 0x20}) {
    Sim.PC = pc;
    EXPECT_EQ(AddressText(&Sim, w), "0x0063");
    EXPECT_EQ(FormatWatchValue(&Sim, w), "0x5A");
  }
  for (int32_t pc : {0x0F, 0x21}) {
    Sim.PC = pc;
    EXPECT_EQ(AddressText(&Sim, w), "Inaccessible");
    EXPECT_EQ(FormatWatchValue(&Sim, w), "Inaccessible");
  }
  // Never red, never written.
  Sim.ChangedMap.fill(1);
  EXPECT_FALSE(WatchChanged(&Sim, w));
  // This PC is inside the scope, where the value can be read, yet both ways of writing must still
  // refuse: a frame watch is for display only.
  Sim.PC = 0x10;
  Sim.Writes.clear();
  EXPECT_FALSE(CommitValue(Sim, w, "0x12", Presenter));
  WriteWatchValue(Sim, w, 0x12, 1);
  EXPECT_TRUE(Sim.Writes.empty());
  EXPECT_EQ(AddressText(&Sim, Watch(0x1A, 1, 1)), "0x001A");
}

// A value too large for the watch is cut to its bytes: 300 in one byte becomes 300 - 256 = 44.
// Spaces after a prefix are ignored, prefixes work in either case, and a text that cannot be
// parsed shows one message and writes nothing.
TEST_F(WatchLogic, CommitValueParsesPrefixesAndWritesLittleEndian) {
  struct Case {
    int32_t Size;
    const char *Text;
    std::vector<std::pair<int32_t, int32_t>> Writes;
    const char *Message;
  } cases[] = {
      {1, "0b 1010", {{0x40, 10}}, nullptr},
      {1, "$ff", {{0x40, 255}}, nullptr},
      {1, "0xff", {{0x40, 255}}, nullptr},
      {1, "0X1F", {{0x40, 31}}, nullptr},
      {1, "300", {{0x40, 44}}, nullptr},
      {2, "0x1234", {{0x40, 0x34}, {0x41, 0x12}}, nullptr},
      {4, "-1", {{0x40, 255}, {0x41, 255}, {0x42, 255}, {0x43, 255}}, nullptr},
      {3, "5", {}, nullptr},  // a 3-byte watch is never written
      {1, "0b102", {}, "Not a valid binary number: 0b102"},
      {1, "12abc", {}, "Not a valid input number: 12abc"},
  };
  for (const Case &c : cases) {
    Sim.Registers.fill(0);
    Sim.Writes.clear();
    Presenter.Shown.clear();
    TWatchClass w = Watch(0x40, c.Size, 0);
    // The result is not checked here; the recorded writes and messages decide each case.
    CommitValue(Sim, w, c.Text, Presenter);
    EXPECT_EQ(Sim.Writes, c.Writes) << c.Text;
    if (c.Message) {
      ASSERT_EQ(Presenter.Shown.size(), 1u) << c.Text;
      EXPECT_EQ(Presenter.Shown[0].Text, c.Message);
    } else {
      EXPECT_TRUE(Presenter.Shown.empty()) << c.Text;
    }
  }
  // The text as shown writes nothing.
  Sim.Registers[0x40] = 7;
  Sim.Writes.clear();
  // The watch shows hexadecimal, so its text for 7 is exactly "0x07"; typing that back counts as
  // no edit and returns false.
  EXPECT_FALSE(CommitValue(Sim, Watch(0x40, 1, 1), "0x07", Presenter));
  EXPECT_TRUE(Sim.Writes.empty());
  // A float variable takes the PIC float of the number.
  TWatchClass f = Watch(0x40, 4, 3);
  f.TypeCode = 7;
  Sim.Writes.clear();
  EXPECT_TRUE(CommitValue(Sim, f, "1.0", Presenter));
  EXPECT_EQ(Sim.Writes, (std::vector<std::pair<int32_t, int32_t>>{{0x40, 0}, {0x41, 0}, {0x42, 0}, {0x43, 0x7F}}));
}

TEST(NumberFormats, PicFloatConversions) {
  // The exponent, biased by 127, fills the top byte, the sign is bit 23 and the fraction lies
  // below it. IEEE 754 singles put the sign above the exponent instead, so the bits cannot be
  // copied unchanged.
  EXPECT_EQ(uint32_t(FloatToPicFloat(1.0)), 0x7F000000u);
  EXPECT_EQ(uint32_t(FloatToPicFloat(-1.0)), 0x7F800000u);
  EXPECT_EQ(uint32_t(FloatToPicFloat(0.5)), 0x7E000000u);
  // 100 = 1.5625 * 2^6: the exponent is 6 + 127 = 0x85, and the fraction 0.5625 * 2^23 is
  // 0x480000.
  EXPECT_EQ(uint32_t(FloatToPicFloat(100.0)), 0x85480000u);
  EXPECT_EQ(uint32_t(FloatToPicFloat(-2.5)), 0x80A00000u);
  EXPECT_EQ(FloatToPicFloat(0.0), 0);
  // These numbers fit a 24-bit mantissa exactly, which is why the round trip may be compared with
  // ==.
  for (double x : {1.0, -2.5, 0.0, 100.0, 0.5}) EXPECT_EQ(double(PicFloatToFloat(FloatToPicFloat(x))), x);
  // 1E-39 is below the smallest normal single, about 1.18E-38, and does not survive the round
  // trip; the test pins the value that comes back.
  EXPECT_EQ(double(PicFloatToFloat(FloatToPicFloat(1E-39))), 1.2254943615875542E-38);
  // An exponent byte of 0xFF means infinity when the fraction is zero and NaN otherwise.
  EXPECT_TRUE(std::isinf(PicFloatToFloat(int32_t(0xFF000000u))));
  EXPECT_TRUE(std::isnan(PicFloatToFloat(int32_t(0xFF000001u))));
  EXPECT_EQ(FloatText7e(PicFloatToFloat(int32_t(0xFF000000u))), "INF");
}

TEST(NumberFormats, BinaryTexts) {
  EXPECT_EQ(BinStrToInt("101"), 5);
  EXPECT_EQ(BinStrToInt(""), 0);
  // 63 ones are the largest positive int64_t, the top of the range without touching the sign bit.
  EXPECT_EQ(BinStrToInt(std::string(63, '1')), INT64_MAX);
  try {
    // Spaces are refused at this level, although CommitValue accepts "0b 1010". The message adds
    // the 0b prefix that the argument lacks.
    BinStrToInt("1 0");
    FAIL() << "no exception";
  } catch (const EInvalidBinaryNumber &e) {
    EXPECT_STREQ(e.what(), "Not a valid binary number: 0b1 0");
  }
  struct Case {
    // Only the lowest Digits bits are shown, so 511 in 8 digits is eight ones. A space follows
    // each full group of four, counted from the right. Zero has texts of its own without the final
    // space, and with 12 digits it gives an empty text.
    int64_t Value, Digits;
    const char *Text;
  } cases[] = {
      {511, 8, "1111 1111 "},
      {5, 3, "101"},
      {0, 12, ""},
      {5, 8, "0000 0101 "},
      {0, 8, "0000 0000"},
      {0, 16, "0000 0000 0000 0000"},
      {0, 32, "0000 0000 0000 0000 0000 0000 0000 0000"},
      {0x8001, 16, "1000 0000 0000 0001 "},
      {-1, 32, "1111 1111 1111 1111 1111 1111 1111 1111 "},
  };
  for (const Case &c : cases) EXPECT_EQ(IntToBinStr(c.Value, c.Digits), c.Text) << c.Value << "/" << c.Digits;
}

TEST(NumberFormats, ControlCharNames) {
  EXPECT_EQ(ControlCharName(0), ".");
  EXPECT_EQ(ControlCharName(1), "<SOH>");
  EXPECT_EQ(ControlCharName(7), "<BELL>");
  EXPECT_EQ(ControlCharName(31), "<US>");
  EXPECT_EQ(ControlCharName(32), "<SPC>");
  EXPECT_EQ(ControlCharName(65), "A");
  EXPECT_EQ(ControlCharName(0x141), "A");  // the low byte
}

TEST(EditWatchDialog, ShowValueByRepresentation) {
  TEditWatchModel m;
  TWatchClass w;
  m.Watch = &w;
  m.Value = 255;
  // Starts as true, so the first EXPECT_FALSE proves that ShowValue sets the flag itself.
  bool ro = true;
  struct Case {
    int32_t Rep;
    int64_t Value;
    const char *Text;
  } cases[] = {
      {0, 255, "255"},  {0, -1, "-1"}, {1, 255, "0000 00FF"}, {1, -1, "FFFF FFFF"},
      {2, 5, "0000 0000 0000 0000 0000 0000 0000 0101 "},    {3, 0x7F000000, "1.0000000E+000"},
      {4, 65, "A"},
  };
  for (const Case &c : cases) {
    m.Representation = c.Rep;
    m.Value = c.Value;
    EXPECT_EQ(m.ShowValue(ro), c.Text);
    EXPECT_FALSE(ro);
  }
  TIntermObj type;
  // A watch with a structure shows only the placeholder and becomes read-only, even though
  // Representation and Value are still set from the last case.
  w.Structure = &type;
  EXPECT_EQ(m.ShowValue(ro), "{...}");
  EXPECT_TRUE(ro);
}

// A failed parse sets both Value and ChosenType to -1. Since -1 is also a valid result ("-1", or
// "FFFFFFFF" in hexadecimal), only ChosenType tells failure from success. Hexadecimal input may
// have at most eight digits, not counting spaces.
TEST(EditWatchDialog, ParseValueByRepresentation) {
  struct Case {
    int32_t Rep;
    bool WatchSigned;
    const char *Text;
    // For "INF" the expected number is built from 2147483647, which rounds to 2^31 as a float; its
    // PIC form 0x9E000000 is negative as an int32_t.
    int64_t Value;
    int32_t Chosen;
    const char *Message;
  } cases[] = {
      {0, true, "-1", -1, 0, nullptr},
      {0, false, "4294967296", 4294967296LL, 0, nullptr},
      {0, true, "4294967296", -1, -1, "4294967296 is not a valid decimal number."},
      {0, false, "1 2", 12, 0, nullptr},
      {1, false, "FF", 255, 1, nullptr},
      {1, false, "$FF", 255, 1, nullptr},
      {1, false, "0XFF", 255, 1, nullptr},
      {1, false, "FFFFFFFF", -1, 1, nullptr},
      {1, false, "0000 00FF", 255, 1, nullptr},
      {1, false, "G1", -1, -1, "G1 is not a valid hexadecimal number."},
      {1, false, "123456789", -1, -1, "123456789 is not a valid hexadecimal number."},
      {2, false, "1010", 10, 2, nullptr},
      {2, false, "102", -1, -1, "102 is not a valid binary number."},
      {3, false, "1.0", 0x7F000000, 3, nullptr},
      {3, false, "NAN", 0, 3, nullptr},
      {3, false, "INF", int64_t(int32_t(uint32_t(FloatToPicFloat(double(float(2147483647.0)))))), 3, nullptr},
      {3, false, "1E39", -1, -1, "1E39 is not a valid floating point number."},
      {3, false, "1,5", -1, -1, "1,5 is not a valid floating point number."},
      {4, false, "A", 65, 4, nullptr},
      {4, false, " ", 0, 4, nullptr},
  };
  for (const Case &c : cases) {
    // A new presenter, watch and model for each case, so no message or ChosenType carries over
    // from the one before.
    TScriptedPresenter p;
    TWatchClass w;
    w.Signed = c.WatchSigned;
    TEditWatchModel m;
    m.Watch = &w;
    m.Representation = c.Rep;
    m.ParseValue(c.Text, p);
    EXPECT_EQ(m.Value, c.Value) << c.Text;
    EXPECT_EQ(m.ChosenType, c.Chosen) << c.Text;
    if (c.Message) {
      ASSERT_EQ(p.Shown.size(), 1u) << c.Text;
      EXPECT_EQ(p.Shown[0].Text, c.Message);
    } else {
      EXPECT_TRUE(p.Shown.empty()) << c.Text;
    }
  }
}

TEST_F(WatchLogic, DialogValueAndWriteBack) {
  Put(0x40, {0x00, 0x00, 0x00, 0x80});
  // The result is negative although the watch is not Signed: the dialog's four-byte value is
  // signed whatever the flag says, unlike the displayed text.
  EXPECT_EQ(WatchEditValue(Sim, Watch(0x40, 4, 0)), -2147483648LL);
  Sim.Writes.clear();
  WriteWatchValue(Sim, Watch(0x40, 2, 0), -1, 0);
  EXPECT_EQ(Sim.Writes, (std::vector<std::pair<int32_t, int32_t>>{{0x40, 255}, {0x41, 255}}));
  Sim.Writes.clear();
  WriteWatchValue(Sim, Watch(0x40, 4, 0), 'A', 4);  // "Char" writes byte 0 only
  EXPECT_EQ(Sim.Writes, (std::vector<std::pair<int32_t, int32_t>>{{0x40, 65}}));
}

TEST(WatchTexts, SortComparisonsAndHintWrapping) {
  TWatchClass a, b;
  a.Name = "alpha";
  b.Name = "BETA";
  // Case is ignored: by character code "B" comes before "a", and BETA would sort first.
  EXPECT_LT(CompareWatchNames(a, b), 0);
  EXPECT_GT(CompareWatchNames(b, a), 0);
  EXPECT_LT(CompareAddressTexts("0x0020", "0x0021"), 0);
  // An inaccessible address sorts after every real one; the result is the largest int32_t instead
  // of a text comparison.
  EXPECT_EQ(CompareAddressTexts("Inaccessible", "0x0000"), 2147483647);
  const std::string longText = "{ " + std::string(48, 'x') + "yy, zz }";
  // The break comes after the first comma past 50 characters: the brace, the space and 48 x fill
  // 50, and "yy," still stays on the first line.
  EXPECT_EQ(WrapHintText(longText), "{ " + std::string(48, 'x') + "yy,\r\n zz }");
  EXPECT_EQ(WrapHintText("short"), "short");
  // No "," and "}" both ahead: cut at 50.
  EXPECT_EQ(WrapHintText(std::string(60, 'a')), std::string(50, 'a') + "\r\n" + std::string(10, 'a'));
}

TEST(WatchTexts, StopwatchTimesAndCounts) {
  // An instruction cycle takes four clock periods, so at 4 MHz it lasts 1 us. Exactly 1000 us is
  // still shown in microseconds; one cycle more switches to milliseconds.
  EXPECT_EQ(CycleTimeText(1000, 4.0), "1000.00 us");
  EXPECT_EQ(CycleTimeText(1001, 4.0), "1.00 ms");
  EXPECT_EQ(CycleTimeText(0, 8.0), "0.00 us");
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1,000");
  EXPECT_EQ(GroupedCount(1234567890123ULL), "1,234,567,890,123");

  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  TWatchClockModel clock;
  clock.Debugger = &sim;
  clock.ResetCounters();
  EXPECT_EQ(clock.ClockMHz, 8.0);
  clock.ClockMHz = 4.0;
  sim.CycleCount = 1000;
  clock.ActionFlag = true;
  auto t = clock.UpdateDisplay();
  EXPECT_EQ(t.CurrentCount, "1,000");
  EXPECT_EQ(t.CurrentTime, "1000.00 us");
  EXPECT_EQ(t.DeltaCount, "1,000");
  sim.CycleCount = 1001;
  t = clock.UpdateDisplay();
  // The delta counts from the previous UpdateDisplay, 1001 - 1000 = 1, so each call moves the
  // reference point.
  EXPECT_EQ(t.DeltaCount, "1");
  EXPECT_EQ(t.CurrentTime, "1.00 ms");
  // Restarts the stopwatch count only; the current count goes on showing the simulator's total.
  clock.ResetToZero();
  t = clock.UpdateDisplay();
  EXPECT_EQ(t.StopwatchCount, "0");
  EXPECT_EQ(t.CurrentCount, "1,001");
  EXPECT_EQ(t.Clock, "4");
  // The decimal separator must be a point. Refused text leaves ClockMHz as it was.
  EXPECT_FALSE(clock.SetClockText("4,5"));
  EXPECT_FALSE(clock.SetClockText("abc"));
  EXPECT_EQ(clock.ClockMHz, 4.0);
  EXPECT_EQ(TWatchClockModel::ClockErrorText("abc"), "abc is not a valid floating point value.");
  EXPECT_TRUE(clock.SetClockText("20.5"));
  EXPECT_EQ(clock.ClockMHz, 20.5);
}

TEST_F(WatchLogic, StatusBarTexts) {
  Sim.PC = 0x12;
  Sim.CycleCount = 1001;
  // 0x04 is bit 2 of the status register, the Z flag; C is bit 0 and DC bit 1.
  Sim.Registers[3] = 0x04;
  const TWatchStatus s = WatchStatusTexts(Sim, 4.0);
  EXPECT_EQ(s.Pc, "PC= 0x000012");
  EXPECT_EQ(s.Time, "Time= 1.00 ms");
  EXPECT_EQ(s.Flags, "Z=1 C=0 DC=0");
  auto mcu18 = LoadDevice("P18F4520");
  TSpy<TPic18Simulator> sim18{mcu18.get()};
  // 0x11 sets bits 0 and 4, which are C and N on PIC18.
  sim18.Registers[4056] = 0x11;
  EXPECT_EQ(WatchStatusTexts(sim18, 4.0).Flags, "Z=0 C=1 DC=0 OV=0 N=1");
}

TEST(WatchListFile, GoldenRoundTripAndDamagedKeys) {
  TTempDir dir;
  TWatchListFile list;
  // The same name appears twice with different formats; the list must keep both entries and their
  // order.
  list.Watches = {{"_main_counter", 1, false}, {"_main_total", 0, true}, {"_main_counter", 2, false}};
  list.ColumnWidths[0] = 120;
  list.ColumnWidths[1] = 90;
  list.ColumnWidths[2] = 80;
  list.PeripheralFreeze = false;
  const std::string file = dir.File("project.wch");
  ASSERT_TRUE(list.Save(file));
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "project.wch", ReadFileBytes(file)));
  // The project's folder holds the list and the folder's one lock file,
  // nothing else (no temporary file, no lock file of the list's own).
  ASSERT_TRUE(list.Save(file));
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".kolva-lock", "project.wch"}));

  TWatchListFile back;
  ASSERT_TRUE(back.Load(file));
  ASSERT_EQ(back.Watches.size(), 3u);
  EXPECT_EQ(back.Watches[1].Name, "_main_total");
  EXPECT_TRUE(back.Watches[1].Signed);
  EXPECT_EQ(back.Watches[2].ShowType, 2);
  EXPECT_EQ(back.ColumnWidths[0], 120);
  EXPECT_FALSE(back.PeripheralFreeze);

  // The same variable twice resolves to one entry.
  TVarStringList vars;
  auto *w = new TWatchClass;
  w->Key = "_MAIN_COUNTER";
  vars.AddObject("_MAIN_COUNTER", w);
  // The key is in capitals and the saved name in small letters, so the lookup must ignore case.
  EXPECT_EQ(TWatchListFile::FindVariable(vars, back.Watches[0].Name), w);
  EXPECT_EQ(TWatchListFile::FindVariable(vars, back.Watches[2].Name), w);
  EXPECT_EQ(TWatchListFile::FindVariable(vars, "_main_total"), nullptr);

  const std::string damaged = dir.Write("bad.wch",
                                        "[frmWatchValues]\r\nWatchCount=2\r\nName1=a\r\nShowType1=x\r\nSigned1=maybe\r\n"
                                        "ShowType2=7\r\nColumn0=-5\r\nColumn1=abc\r\n");
  TWatchListFile bad;
  ASSERT_TRUE(bad.Load(damaged));
  ASSERT_EQ(bad.Watches.size(), 2u);
  EXPECT_EQ(bad.Watches[0].Name, "a");
  EXPECT_EQ(bad.Watches[0].ShowType, 0);
  EXPECT_FALSE(bad.Watches[0].Signed);
  EXPECT_EQ(bad.Watches[1].Name, "???");
  EXPECT_EQ(bad.Watches[1].ShowType, 0);
  EXPECT_EQ(bad.ColumnWidths[0], 0);
  EXPECT_EQ(bad.ColumnWidths[1], 0);
  EXPECT_TRUE(bad.PeripheralFreeze);
  EXPECT_FALSE(TWatchListFile().Load(dir.File("missing.wch")));
}

TEST_F(WatchLogic, RamCellEditsStoreTheLowByte) {
  struct Case {
    const char *Text;
    std::optional<int32_t> Written;
  } cases[] = {{"1F", 31}, {"1FF", 255}, {"XYZ", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}};
  for (const Case &c : cases) {
    // Zero differs from each valid text in the table, so no case is skipped as unchanged.
    Sim.Registers[0x10] = 0;
    Sim.Writes.clear();
    EXPECT_EQ(EditRamCell(Sim, 0x10, c.Text), c.Written) << c.Text;
    EXPECT_EQ(Sim.Writes.size(), c.Written ? 1u : 0u) << c.Text;
  }
  Sim.Registers[0x10] = 0x1F;
  // The comparison with the shown value ignores case, so "1f" over 1F is no edit.
  EXPECT_EQ(EditRamCell(Sim, 0x10, "1f"), std::nullopt);  // the shown value
}

TEST(MemoryCopies, CodeCopyCoversEveryEntry) {
  auto mcu = LoadDevice("P16F877A");
  TPic16Simulator sim(mcu.get());
  TCodeCopy code;
  TScriptedPresenter p;
  code.SetupForDevice(&sim, &p);
  EXPECT_TRUE(p.Shown.empty());
  EXPECT_EQ(code.Count(), mcu->RomSize() + 2);
  // Together with the next line this fixes the row count as Count divided by 8, rounded up: enough
  // rows for every entry and no empty one at the end.
  EXPECT_GE(code.RowCount() * 8, code.Count());
  EXPECT_LT((code.RowCount() - 1) * 8, code.Count());
  code.SetCodeWord(5, 0x2A3F);
  EXPECT_TRUE(code.Changed(5));
  code.ClearChangeMarks();
  code.SetCodeWord(5, 0x2A3F);  // an unchanged read marks nothing
  EXPECT_FALSE(code.Changed(5));
  // Count itself is the first index past the copy; reading there gives 0 instead of running off
  // the end.
  EXPECT_EQ(code.CodeWord(code.Count()), 0);  // beyond the copy

  TCodeCopy noMap;
  // Without a simulator the setup reports one error and falls back to a ROM size of 16, so the
  // object stays usable.
  noMap.SetupForDevice(nullptr, &p);
  ASSERT_EQ(p.Shown.size(), 1u);
  EXPECT_EQ(p.Shown[0].Text, "error in setting up the ROM");
  EXPECT_EQ(noMap.RomSize(), 16);
}

TEST(MemoryCopies, EepromCopyEditsAndRows) {
  TEepromCopy e;
  e.Setup(256);
  // Sixteen bytes to a row: 256 / 16 = 16.
  EXPECT_EQ(e.RowCount(), 16);
  EXPECT_EQ(e.RowBase(), 0x7FFF00);
  EXPECT_TRUE(e.EditCell(3, "1FF"));
  EXPECT_EQ(e.EepromByte(3), 0xFF);
  EXPECT_TRUE(e.Changed(3));
  e.ClearChangeMarks();
  // "ff" equals the stored 0xFF and "zz" is no number; both return false and must leave no change
  // mark.
  EXPECT_FALSE(e.EditCell(3, "ff"));
  EXPECT_FALSE(e.EditCell(3, "zz"));
  EXPECT_FALSE(e.Changed(3));
  EXPECT_EQ(e.EepromByte(0x10003), 0xFF);  // taken as 16 bits
}

TEST(BreakpointTable, AddRemoveAndAdvancedItems) {
  TBreakpointList list;
  list.AddBreakpoint(12, "MAIN.ZEUL", 12);
  list.AddBreakpoint(20, "lib.zeul", 20);
  const std::vector<std::string> advanced = {"advanced breakpoint 1", "advanced breakpoint on SLEEP"};
  list.SetAdvancedBreakpoints(&advanced);
  // Two ordinary breakpoints and two advanced ones; the advanced items come last, which is why
  // index 3 is one of them.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_TRUE(TBreakpointList::IsAdvanced(list.Items(3)));
  EXPECT_FALSE(list.RemoveBreakpoint(13, "main.zeul"));
  const uint64_t before = list.ChangeCount();
  // The unit name matches whatever its case: the breakpoint was added as MAIN.ZEUL. The failed
  // removal above needed only a different line number.
  EXPECT_TRUE(list.RemoveBreakpoint(12, "main.zeul"));
  EXPECT_GT(list.ChangeCount(), before);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Caption, "lib.zeul");
  const std::vector<std::string> none;
  list.SetAdvancedBreakpoints(&none);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0).LineText, "20");
  // Puts the advanced items back first, so the null pointer has something to remove; it must act
  // like the empty list and keep the ordinary breakpoint.
  list.SetAdvancedBreakpoints(&advanced);
  list.SetAdvancedBreakpoints(nullptr);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
