// The ASCII chart's texts and the number converter's formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compiler/unIntermObj.h"
#include "platform/StrUtils.h"
#include "tools/unAsciiTable.h"
#include "tools/unNumberFormats.h"
#include "tools/unSevenSegment.h"

// Checks the pure text and number functions behind the ASCII chart, the number converter and the
// seven-segment tool, without opening a window. Most tests run a table of inputs with expected
// results. The converter is tested at three levels: single conversions, agreement with the
// compiler's own encoding of real constants, and a whole set of fields after a key is released in
// one of them.
TEST(AsciiChartTexts, NamesCopyTextsAndHint) {
  struct {
    int Code;
    const char *Chr, *Dec, *Hex, *Bin;
  } cases[] = {
      {0, "NUL", "0", "0x00", "0000 0000"},  {10, "LF", "10", "0x0A", "0000 1010"},
      {31, "US", "31", "0x1F", "0001 1111"}, {32, "SPC", "32", "0x20", "0010 0000"},
      {65, "A", "65", "0x41", "0100 0001"},  {127, "DEL", "127", "0x7F", "0111 1111"},
      {128, "\xE2\x82\xAC", "128", "0x80", "1000 0000"},  // the euro sign
      {0x81, ".", "129", "0x81", "1000 0001"},              // undefined in Windows-1252
      {0x9D, ".", "157", "0x9D", "1001 1101"},
      {200, "\xC3\x88", "200", "0xC8", "1100 1000"},        // E with grave
      {255, "\xC3\xBF", "255", "0xFF", "1111 1111"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Code);
    // The first argument selects the form: 0 the character, 1 decimal, 2 hexadecimal, 3 binary.
    EXPECT_EQ(AsciiCopyText(0, c.Code), c.Chr);
    EXPECT_EQ(AsciiCopyText(1, c.Code), c.Dec);
    EXPECT_EQ(AsciiCopyText(2, c.Code), c.Hex);
    EXPECT_EQ(AsciiCopyText(3, c.Code), c.Bin);
  }
  // Rows and columns count from 1, with 16 codes to a row: (5 - 1) * 16 + (2 - 1) = 65.
  EXPECT_EQ(AsciiHint(AsciiCellCode(5, 2)), "CHR: A\r\nDEC: 65\r\nHEX: 0x41\r\nBIN: 0100 0001");
  // Each group is preceded by a blank, the first one included.
  EXPECT_EQ(BinGroupText(0x41, 8, 4), " 0100 0001");
  EXPECT_EQ(BinGroupText(5, 40, 8), " 00000000 00000000 00000000 00000101") << "at most 32 digits";
  int undefined = 0;
  // Windows-1252 leaves five codes undefined: 81, 8D, 8F, 90 and 9D in hexadecimal.
  for (int c = 128; c < 256; ++c) undefined += AsciiName(c) == ".";
  EXPECT_EQ(undefined, 5);
}

TEST(AsciiChartTexts, CellsAndShadedRows) {
  EXPECT_EQ(AsciiCellCode(1, 1), 0);
  EXPECT_EQ(AsciiCellCode(16, 16), 255);
  // Row 0 and column 0 hold no code, so either one gives -1.
  EXPECT_EQ(AsciiCellCode(0, 3), -1);
  EXPECT_EQ(AsciiCellCode(3, 0), -1);
  for (int row = 1; row <= 16; ++row)
    for (int col = 1; col <= 16; ++col) {
      const int code = AsciiCellCode(row, col);
      // Codes 32 to 127 fill rows 3 to 8 completely, so the shading covers whole rows.
      EXPECT_EQ(AsciiCellShaded(row, col), code >= 32 && code <= 127) << code;
    }
}

TEST(ConverterFormats, Q15BothWays) {
  struct {
    double X;
    uint16_t Q15;
  } cases[] = {{0, 0},           {1.0, 0x7FFF},    {0.5, 0x4000},     {-0.5, 0xC000},   {-1.0, 0x8000},
               {2.5, 0x4000},    {0.999999, 0x8000}, {1.0 / 65536, 0},  {3.0 / 65536, 2}, {-3.0 / 65536, 0xFFFE},
               {1e30, 0}};
  // Whole parts are dropped, except that 1.0 and -1.0 map to the ends of the range: 2.5 leaves
  // 0.5, which is 0x4000. Halves round to the even neighbour: 1/65536 is 0.5 steps and gives 0,
  // 3/65536 is 1.5 steps and gives 2.
  for (const auto &c : cases) EXPECT_EQ(FloatToQ15(c.X), c.Q15) << c.X;
  // Blanks take up no position. The first digit weighs -1 and the following ones 1/2, 1/4 and so
  // on, so 11 followed by zeros is -1 + 0.5 = -0.5.
  EXPECT_FLOAT_EQ(BinQ15ToFloat("1000 0000 0000 0000"), -1.0f);
  EXPECT_FLOAT_EQ(BinQ15ToFloat("1100000000000000"), -0.5f);
  EXPECT_FLOAT_EQ(BinQ15ToFloat("0111 1111 1111 1111"), 1.0f - std::ldexp(1.0f, -15));
  EXPECT_FLOAT_EQ(BinQ15ToFloat("01"), 0.5f) << "positions beyond the end add nothing";
  // Unlike a blank, the x does take up a position, so the 1 stands in the third place and weighs
  // 1/4.
  EXPECT_FLOAT_EQ(BinQ15ToFloat("0x1"), 0.25f) << "other characters add nothing";
}

TEST(ConverterFormats, MicrochipWords) {
  // The exponent fills the first byte and the sign is the top bit of the second. IEEE 3F80 0000
  // has exponent 7F and sign 0, which gives 7F00 0000; -1.0 only adds the 80.
  EXPECT_EQ(PicWordText(1.0f), "7F00 0000");
  EXPECT_EQ(PicWordText(-1.0f), "7F80 0000");
  EXPECT_EQ(PicWordText(0.5f), "7E00 0000");
  EXPECT_EQ(PicWordText(0.0f), "0000 0000");
  EXPECT_EQ(PicWordText(-0.0f), "0080 0000");
  EXPECT_EQ(PicWordText(1e-40f), "0000 0000") << "a denormal leaves the preset bytes";
  EXPECT_EQ(IeeeWordText(1.0f), "3F80 0000");
  EXPECT_FLOAT_EQ(PicFloatBitsToSingle(0x7F000000), 1.0f);
  // Exponent 01 is the IEEE exponent 1; exponent 0 the denormals.
  for (uint32_t fraction : {0u, 0x123456u, 0x7FFFFFu}) {
    // Builds the expected single from its bits, with IEEE exponent 1. The fractions stay below bit
    // 23, so the sign bit of the Microchip form remains clear.
    uint32_t ieee = (1u << 23) | fraction;
    float expected;
    std::memcpy(&expected, &ieee, 4);
    EXPECT_EQ(PicFloatBitsToSingle(0x01000000u | fraction), expected);
  }
  EXPECT_THROW(PicFloatBitsToSingle(0xFF000000u), EPicFloatOverflow);
}

// The converter's Microchip word agrees with the compiler's encoding of real
// constants over the normal single range, both signs.
TEST(ConverterFormats, MicrochipWordAgreesWithTheCompilersRealConstants) {
  // Counts the comparisons, so that a mistake in the range filter cannot make the test pass by
  // skipping nearly everything. 76 exponents, 9 factors and 2 signs give 1368 values, of which the
  // 6 above the upper limit are left out.
  int checked = 0;
  for (int e = -37; e <= 38; ++e)
    for (double m : {1.0, 1.1, 1.5, 2.0, 2.718281828, 3.14159265, 5.0, 7.77, 9.999}) {
      for (double sign : {1.0, -1.0}) {
        const long double x = sign * m * std::pow(10.0L, e);
        if (std::fabs(x) < 1.2e-38L || std::fabs(x) > 3.4e38L) continue;
        // Rounds to single first, so that both encoders receive the same value and a difference
        // can only come from the encoding.
        const float single = float(x);
        int32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        SingleToPicFloatBytes(b0, b1, b2, b3, single);
        const MicrochipFloat compiler = RealToMicrochip(single).Bytes;
        ASSERT_EQ((std::array<int32_t, 4>{b0, b1, b2, b3}),
                  (std::array<int32_t, 4>{compiler[0], compiler[1], compiler[2], compiler[3]}))
            << double(x);
        // b0 is the lowest byte and b3, the exponent, the highest. Converting back must return
        // exactly the same single.
        EXPECT_EQ(PicFloatBitsToSingle(uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24),
                  single);
        ++checked;
      }
    }
  EXPECT_GT(checked, 1300);
}

namespace {
// Types Text into the field as a whole and releases the last key.
TConvFields Typed(TConvField field, const std::string &text) {
  TConvFields f;
  // Known starting texts make an untouched field recognisable: it still shows "0", or nothing in
  // the two hex words.
  f.fill("0");
  f[cfIeeeHex] = f[cfPicHex] = "";
  f[field] = text;
  ConvertorKeyUp(f, field);
  return f;
}
}  // namespace

TEST(ConverterFields, KeyUpCases) {
  // Covers results that depend on the size of a value. 65535 gives four hex digits and 65536
  // eight; FFFFFFFF reads as the signed value -1; 2147483648 is one more than a signed 32-bit
  // number holds and gives 0.
  struct {
    TConvField Field;
    const char *Text;
    // expected texts; nullptr: not checked
    const char *Decimal, *Hex, *Binary, *Float, *Pic, *Ieee, *Q15;
  } cases[] = {
      {cfFloat, "1", "1", "01", "0000 0001", "1", "7F00 0000", "3F80 0000", "0111 1111 1111 1111"},
      {cfFloat, "-0.5", "0", "00", "0000 0000", "-0.5", "7E80 0000", "BF00 0000", "1100 0000 0000 0000"},
      {cfFloat, "2.5", "2", "02", nullptr, nullptr, nullptr, nullptr, "0100 0000 0000 0000"},
      {cfPicHex, "7F00 0000", "2130706432", "7F000000", nullptr, "1", "7F00 0000", "3F80 0000", nullptr},
      {cfPicHex, "FF00 0000", "0", "00", "0000 0000", nullptr, "", "", nullptr},
      {cfQ15, "1000 0000 0000 0000", "32768", "8000", nullptr, "-1", "7F80 0000", "BF80 0000", "1000 0000 0000 0000"},
      {cfQ15, "1000000000000000", "32768", nullptr, nullptr, "-1", "7F80 0000", nullptr, nullptr},
      {cfHex, "FFFFFFFF", "-1", "FFFFFFFF", "0", nullptr, "", "", "0000 0000 0000 0000"},
      {cfDecimal, "2147483648", "0", "00", "0000 0000", nullptr, "", "", nullptr},
      {cfDecimal, "", "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {cfDecimal, "007", "7", "07", "0000 0111", nullptr, "", "", nullptr},
      {cfDecimal, "65535", "65535", "FFFF", "1111 1111 1111 1111", nullptr, nullptr, nullptr, nullptr},
      {cfDecimal, "65536", "65536", "00010000", "0000 0000 0000 0001 0000 0000 0000 0000", nullptr, nullptr, nullptr,
       nullptr},
      {cfBinary, "0100 0001", "65", "41", "0100 0001", nullptr, nullptr, nullptr, nullptr},
      {cfFloat, "", "0", "00", nullptr, "", "", "", nullptr},
      {cfFloat, "1e39", "0", nullptr, nullptr, nullptr, "", "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " in field " + std::to_string(c.Field));
    const TConvFields f = Typed(c.Field, c.Text);
    const std::pair<TConvField, const char *> checks[] = {{cfDecimal, c.Decimal}, {cfHex, c.Hex},
                                                          {cfBinary, c.Binary},   {cfFloat, c.Float},
                                                          {cfPicHex, c.Pic},      {cfIeeeHex, c.Ieee},
                                                          {cfQ15, c.Q15}};
    for (const auto &[field, text] : checks)
      if (text) {
        // Blanks at either end are ignored, but those between digit groups have to match.
        EXPECT_EQ(Trim(f[field]), text) << "field " << field;
      }
  }
  // The character field: the code's character, the two bytes of a word.
  EXPECT_EQ(Typed(cfDecimal, "65")[cfChar], "A");
  // 16706 is 0x4142, shown high byte first: 41 is A, 42 is B.
  EXPECT_EQ(Typed(cfDecimal, "16706")[cfChar], "AB");
  // The value is 0x41000000; its three zero bytes add no characters.
  EXPECT_EQ(Typed(cfDecimal, "1090519040")[cfChar], "A") << "only the non-zero bytes of a long value";
}

TEST(ConverterFields, KeyFilters) {
  struct {
    TConvField Field;
    const char *Accepted, *Refused;
  } cases[] = {{cfDecimal, "0123456789", "-+.aA "},   {cfHex, "09afAF", "gG-. x"},
               {cfBinary, "01", "2a "},               {cfFloat, "+-.09Ee", "aFx ,"},
               {cfPicHex, "09afAF", "gG ."},          {cfQ15, "01", "2 ."},
               {cfChar, "any text", ""},              {cfIeeeHex, "xyz", ""}};
  for (const auto &c : cases) {
    for (const char *k = c.Accepted; *k; ++k) EXPECT_TRUE(ConvertorAcceptsKey(c.Field, *k)) << c.Field << *k;
    for (const char *k = c.Refused; *k; ++k) EXPECT_FALSE(ConvertorAcceptsKey(c.Field, *k)) << c.Field << *k;
    // Backspace has to pass in every listed field, or typed text could not be deleted there.
    EXPECT_TRUE(ConvertorAcceptsKey(c.Field, '\b'));
  }
}

TEST(SevenSegmentPattern, CathodeAndAnodeBytes) {
  TSevenSegment s;
  EXPECT_EQ(s.CathodeText(false), "0");
  EXPECT_EQ(s.AnodeText(false), "255");
  EXPECT_EQ(s.CathodeText(true), "$00");
  EXPECT_EQ(s.AnodeText(true), "$FF");
  // Segment n toggles bit n - 1, so segments 1 to 6 set the low six bits: 63, or $3F. The anode
  // byte is the complement, 255 - 63 = 192.
  for (int segment = 1; segment <= 6; ++segment) s.Toggle(segment);  // the digit 0
  EXPECT_EQ(s.CathodeText(false), "63");
  EXPECT_EQ(s.AnodeText(false), "192");
  EXPECT_EQ(s.CathodeText(true), "$3F");
  EXPECT_EQ(s.AnodeText(true), "$C0");
  TSevenSegment point;
  point.Toggle(8);
  EXPECT_EQ(point.CathodeText(false), "128");
  EXPECT_EQ(point.AnodeText(false), "127");
  // Toggling the same segment again clears its bit, so the pattern returns to 0.
  point.Toggle(8);
  EXPECT_EQ(point.Pattern, 0);
}
