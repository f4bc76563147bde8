// Peripheral set-up built-ins: the register values of the UART, I2C and PWM
// set-up against values computed by hand from the data-sheet formulas for
// several clocks, and golden expansions and messages for both families.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::Pic18, builtins::TAsmLine, builtins::TBuiltinCase, builtins::TBuiltinResult;
using frontend::ProgramText;

namespace {

// The constant x is there for the case that passes a named constant to i2c_init, and b for the
// cases that pass a variable where a constant is expected.
const char *const PeripheralDecls = "const x = 100000;\nvar b: byte;\n";

// Clock is in MHz and is the third member of the case, after the name and the source; the default
// matches that of the other built-in tests.
TBuiltinCase PeripheralBody(const std::string &Name, const std::string &Statements, double Clock = 4) {
  return {Name, ProgramText(PeripheralDecls, Statements), Clock};
}

// Reduces the result to the instruction texts, so the tests compare wording and order but not the
// number stored with each line. An expansion that writes nothing gives an empty list, which is
// what the refused cases expect.
std::vector<std::string> AsmTexts(const TBuiltinResult &R) {
  std::vector<std::string> t;
  // Searching backwards from position 0 is a prefix test: jumps to the test_L labels are left out,
  // since they are no part of the register set-up.
  for (const TAsmLine &l : R.Asm)
    if (l.Text.rfind("GOTO\ttest_L", 0) != 0) t.push_back(l.Text);
  return t;
}

}  // namespace

// Baud rate Fosc / (16 (N + 1)) with BRGH set, Fosc / (64 (N + 1)) without.
TEST(BuiltinPeripheral, UsartDivisorsAndBaudRateWarnings) {
  // N + 1 is rounded to the nearest whole number: 20 MHz at 115200 gives 10.85, so N = 10 and the
  // rate is 20000000 / (16 * 11) = 113636. When N exceeds 255 with BRGH set, the slower form is
  // used: 4 MHz at 300 gives 208.33 and N = 207. The error is taken from the rate already rounded
  // to whole bps, which is why that case shows 0.00. At 20 MHz, 1200 baud needs 259 even in the
  // slower form and is refused.
  struct Case {
    double Clock;
    int Baud;
    const char *Divisor;  // "" when neither divisor fits
    bool High;
    const char *Warning;
  } cases[] = {
      {8, 9600, "51", true, "9615 bps (error =     0.16 percent)"},
      {4, 9600, "25", true, "9615 bps (error =     0.16 percent)"},
      {20, 9600, "129", true, "9615 bps (error =     0.16 percent)"},
      {32, 9600, "207", true, "9615 bps (error =     0.16 percent)"},
      {3.6864, 9600, "23", true, "9600 bps (error =     0.00 percent)"},
      {4, 115200, "1", true, "125000 bps (error =     8.51 percent)"},
      {20, 115200, "10", true, "113636 bps (error =     1.36 percent)"},
      {4, 1200, "207", true, "1202 bps (error =     0.17 percent)"},
      {4, 300, "207", false, "300 bps (error =     0.00 percent)"},
      {0.032768, 300, "6", true, "293 bps (error =     2.33 percent)"},
      {20, 1200, "", false, ""},
      {4, 250000, "", false, ""},
  };
  for (const Case &c : cases) {
    const std::string call = "usart_init(" + std::to_string(c.Baud) + ");";
    for (const char *device : {Pic16, Pic18}) {
      const TBuiltinResult r = CompileBuiltinCase(PeripheralBody("", call, c.Clock), device);
      // Stays empty when no divisor fits, so the comparison below also proves that neither SPBRG
      // nor TXSTA was touched.
      std::vector<std::string> expected;
      if (*c.Divisor) {
        // BRGH is written in both cases, set or cleared, so the speed does not depend on what the
        // bit held before.
        const char *speed = c.High ? "BSF\tTXSTA, BRGH" : "BCF\tTXSTA, BRGH";
        expected = {std::string("MOVLW\t") + c.Divisor, "MOVWF\tSPBRG", speed};
      }
      EXPECT_EQ(AsmTexts(r), expected) << c.Clock << " MHz " << call << " " << device;
      if (*c.Warning) {
        // The warning is expected for each accepted rate, even when its error is 0.00 percent.
        ASSERT_NE(r.Front.First('W'), nullptr) << r.Text;
        EXPECT_EQ(r.Front.First('W')->Text, std::string("Warning: Generated baud rate is ") + c.Warning);
      } else {
        EXPECT_TRUE(r.Front.Has(5)) << r.Text;
      }
      // The library routine is called in every case.
      EXPECT_NE(r.Front.Mir.find("CALL _usart_init"), std::string::npos) << r.Text;
    }
  }
}

// The I2C master clock is Fosc / (4 (SSPADD + 1)): SSPADD is the smallest
// value whose clock does not exceed the rate asked, and the clock it gives
// is reported with its error. A rate the module cannot make at the clock
// (above Fosc / 4 or the 1 MHz of its fastest mode, below Fosc / 1024) is
// refused with the range it makes, and nothing is written.
TEST(BuiltinPeripheral, I2cDivisors) {
  // Rate is text because it goes into the source as written, which lets hexadecimal spellings be
  // tested: $186A0 is 100000 and 0x61A80 is 400000. Dividing rounds up: 20 MHz at 400000 gives
  // 12.5, so 13 steps, SSPADD = 12 and a clock of 384615 Hz. At 4 MHz, 3907 just fits with 255
  // while 3906 would need 256, so the refused range starts at 3907.
  struct Case {
    double Clock;
    const char *Rate;
    int Value;            // -1: refused
    const char *Message;  // the warning's clock and error, or the refused range
  } cases[] = {
      {8, "100000", 19, "100000 Hz (error =     0.00 percent)"},
      {4, "100000", 9, "100000 Hz (error =     0.00 percent)"},
      {8, "400000", 4, "400000 Hz (error =     0.00 percent)"},
      {20, "100000", 49, "100000 Hz (error =     0.00 percent)"},
      {20, "400000", 12, "384615 Hz (error =     3.85 percent)"},
      {40, "400000", 24, "400000 Hz (error =     0.00 percent)"},
      {4, "400000", 2, "333333 Hz (error =    16.67 percent)"},
      {3.6864, "100000", 9, "92160 Hz (error =     7.84 percent)"},
      {4, "1000000", 0, "1000000 Hz (error =     0.00 percent)"},
      {4, "3907", 255, "3906 Hz (error =     0.03 percent)"},
      {8, "$186A0", 19, "100000 Hz (error =     0.00 percent)"},
      {8, "0x61A80", 4, "400000 Hz (error =     0.00 percent)"},
      {4, "3906", -1, "(3907 to 1000000 Hz)"},
      {4, "1000", -1, "(3907 to 1000000 Hz)"},
      {4, "4000000", -1, "(3907 to 1000000 Hz)"},
      {2, "1000000", -1, "(1954 to 500000 Hz)"},
      {40, "2000000", -1, "(39063 to 1000000 Hz)"},
  };
  for (const Case &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      // Names the clock, rate and device in every failure of this pass, including the checks that
      // print nothing themselves.
      SCOPED_TRACE(std::to_string(c.Clock) + " MHz " + c.Rate + " " + device);
      const TBuiltinResult r =
          CompileBuiltinCase(PeripheralBody("", std::string("i2c_init(") + c.Rate + ");", c.Clock), device);
      std::vector<std::string> expected;
      // Zero is a valid register value, as 4 MHz at 1000000 shows, so only a negative Value marks
      // a refusal.
      if (c.Value >= 0) expected = {"MOVLW\t" + std::to_string(c.Value), "MOVWF\tSSPADD"};
      EXPECT_EQ(AsmTexts(r), expected);
      if (c.Value >= 0) {
        ASSERT_NE(r.Front.First('W'), nullptr) << r.Text;
        EXPECT_EQ(r.Front.First('W')->Text, std::string("Warning: Generated I2C clock is ") + c.Message);
        EXPECT_FALSE(r.Front.Has(5)) << r.Text;
      } else {
        ASSERT_NE(r.Front.First(), nullptr) << r.Text;
        // Only the text is compared, without its position; it holds the range that can be made at
        // this clock, not the rate that was asked for.
        EXPECT_EQ(r.Front.First()->Text, std::string("Argument is out of range ") + c.Message);
      }
      // The library routine is called for refused rates too; only the register writes are dropped.
      EXPECT_NE(r.Front.Mir.find("CALL _i2c_init"), std::string::npos) << r.Text;
    }
}

// PR2 = (Fosc div frequency) shr 2 - 1, shifted right by two for each
// prescaler step (T2CKPS0: 1:4, T2CKPS1 as well: 1:16).
TEST(BuiltinPeripheral, PwmPeriodsAndPrescalers) {
  // One is subtracted before the prescaler shifts, and the order matters: 3.6864 MHz at 1000 gives
  // 3686, then 921, then 920, and one step makes 230, whereas shifting first would give 229. A
  // step is taken while the value exceeds 255, at most twice: 4 MHz at 975 goes 1024, 256, 64. A
  // frequency of exactly a quarter of the clock gives period 0 and is accepted.
  struct Case {
    double Clock;
    int Frequency;
    int Steps;  // prescaler steps taken
    int Period;
  } cases[] = {
      {4, 5000, 0, 199}, {8, 5000, 1, 99},    {4, 975, 2, 64},     {20, 1000, 2, 312}, {20, 20000, 0, 249},
      {40, 10000, 1, 249}, {3.6864, 1000, 1, 230}, {32, 2000, 2, 249}, {4, 1000000, 0, 0},
  };
  for (const Case &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      const TBuiltinResult r =
          CompileBuiltinCase(PeripheralBody("", "pwm_init(" + std::to_string(c.Frequency) + ");", c.Clock), device);
      // Both prescaler bits are cleared first, so the bits set afterwards start from 1:1 whatever
      // T2CON held; the second step adds its bit to the first one.
      std::vector<std::string> expected = {"BCF\tT2CON, T2CKPS0", "BCF\tT2CON, T2CKPS1"};
      if (c.Steps >= 1) expected.push_back("BSF\tT2CON, T2CKPS0");
      if (c.Steps >= 2) expected.push_back("BSF\tT2CON, T2CKPS1");
      expected.push_back("MOVLW\t" + std::to_string(c.Period));
      expected.push_back("MOVWF\tPR2");
      EXPECT_EQ(AsmTexts(r), expected) << c.Clock << " MHz " << c.Frequency << " " << device;
      // A period beyond 255 even at 1:16 is reported, and written all the same.
      EXPECT_EQ(r.Front.Has(5), c.Period > 255) << r.Text;
      EXPECT_NE(r.Front.Mir.find("CALL _pwm_init"), std::string::npos) << r.Text;
    }
}

TEST(BuiltinPeripheral, GoldenTable) {
  // PeripheralBody sets only name, source and clock, so cases that change the simulated device or
  // library are prepared here, before the table copies them; a later change to these variables
  // would not reach it.
  TBuiltinCase onlyFirstUart =
      PeripheralBody("usart_init1 on a device with one UART and no Usart_Init1", "usart_init1(9600);", 8);
  // Routines lists the library routines the case makes available; here the numbered one that the
  // call names is absent.
  onlyFirstUart.Routines = {"Usart_Init"};
  TBuiltinCase secondUart = PeripheralBody("usart_init2 on a device with two UARTs", "usart_init2(19200);", 20);
  secondUart.SecondUart = true;
  TBuiltinCase noRegisters = PeripheralBody("set-up on a device without the registers", "usart_init(9600); ", 8);
  // Takes the peripheral registers away from the device; the timer 2 case below uses the same
  // switch.
  noRegisters.Registers = false;
  TBuiltinCase noRoutine = PeripheralBody("set-up without the library routine", "usart_init(9600);", 8);
  noRoutine.Routines = {};
  TBuiltinCase noUartRoutine = PeripheralBody("usart_init1 without any library routine", "usart_init1(9600);", 8);
  noUartRoutine.Routines = {};
  // Only the numbered routine is available, so the golden text records what the unnumbered call
  // turns into.
  TBuiltinCase pwmFallback = PeripheralBody("pwm_init without its routine calls pwm1_init", "pwm_init(5000);");
  pwmFallback.Routines = {"pwm1_init"};
  TBuiltinCase pwmMissing = PeripheralBody("pwm_init without pwm_init and pwm1_init", "pwm_init(5000);");
  pwmMissing.Routines = {};
  TBuiltinCase noTimer = PeripheralBody("pwm_init on a device without timer 2", "pwm_init(5000);");
  noTimer.Registers = false;
  // Beside the normal set-ups the table holds arguments that cannot be used: zero, a variable, an
  // undeclared name, a real, and values that overflow the register, such as pwm_init(1000) at 20
  // MHz, whose period is still 312 at 1:16.
  const std::vector<TBuiltinCase> cases = {
      PeripheralBody("usart_init at 8 MHz", "usart_init(9600);", 8),
      onlyFirstUart,
      secondUart,
      PeripheralBody("usart_init2 on a device with one UART", "usart_init2(9600);", 8),
      PeripheralBody("usart_init of zero", "usart_init(0);", 8),
      PeripheralBody("usart_init of a variable", "usart_init(b);", 8),
      PeripheralBody("usart_init with both divisors beyond 255", "usart_init(1200);", 20),
      noRegisters,
      noRoutine,
      noUartRoutine,
      PeripheralBody("i2c_init at 8 MHz", "i2c_init(100000);", 8),
      PeripheralBody("i2c_init of a named constant", "i2c_init(x);", 8),
      PeripheralBody("i2c1_init and i2c2_init without their registers", "i2c1_init(100000);", 8),
      PeripheralBody("i2c_init beyond 255", "i2c_init(1000);", 4),
      PeripheralBody("pwm_init at 4 MHz", "pwm_init(5000);", 4),
      PeripheralBody("pwm_init beyond 255 at 1:16", "pwm_init(1000);", 20),
      PeripheralBody("pwm_init of zero", "pwm_init(0);"),
      PeripheralBody("pwm_init of a variable", "pwm_init(b);"),
      PeripheralBody("pwm_init of an undeclared name", "pwm_init(zz);"),
      PeripheralBody("pwm_init of a real", "pwm_init(1.5);"),
      PeripheralBody("pwm1_init to pwm5_init", "pwm1_init(5000); pwm2_init(5000); pwm5_init(2000);", 8),
      pwmFallback,
      pwmMissing,
      noTimer,
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_peripheral.txt", BuiltinGoldenText(cases)));
}
