// Software-library configuration built-ins: golden expansions, messages and
// link-time constants for both families, and the software UART's timing.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::Pic18, builtins::TAsmLine, builtins::TBuiltinCase, builtins::TBuiltinResult;
using frontend::ProgramText;

namespace {

// The two constants serve as pins known at compile time; the variable p gives a pin whose value is
// not known until run time.
const char *const SoftlibDecls = "const rx = 1; tx = 2;\nvar p: byte;\n";

// Leaves the remaining fields of the case at their defaults, so the peripheral registers and all
// library routines are present unless a test changes them.
TBuiltinCase SoftlibBody(const std::string &Name, const std::string &Statements, double Clock = 4) {
  return {Name, ProgramText(SoftlibDecls, Statements), Clock};
}

}  // namespace

// Compares all cases on both devices as one text, so adding, renaming or moving a case changes the
// golden file. The numeric rows sit just past the limits: pins 8 and -1 around 0..7, and 1199 and
// 115201 around 1200..115200 baud.
TEST(BuiltinSoftLibrary, GoldenTable) {
  TBuiltinCase noRoutine = SoftlibBody("soft_i2c_config without its library routine", "soft_i2c_config(PORTB, 4, 3);");
  // An empty list replaces the default one, so the symbol store holds no initialisation routine
  // for the built-in to find.
  noRoutine.Routines = {};
  TBuiltinCase uartNoRoutine =
      SoftlibBody("soft_uart_init without its library routine", "soft_uart_init(PORTB, 1, 2, 9600, 0);");
  uartNoRoutine.Routines = {};
  const std::vector<TBuiltinCase> cases = {
      SoftlibBody("man_receive_config and man_send_config", "man_receive_config(PORTB, 0); man_send_config(PORTC, 7);"),
      SoftlibBody("ps2 configuration", "_____ps2_config(PORTA, 1, 2);"),
      SoftlibBody("soft_i2c_config", "soft_i2c_config(PORTB, 4, 3);"),
      SoftlibBody("soft_spi_config with named constants", "soft_spi_config(PORTC, rx, tx, 5);"),
      SoftlibBody("soft_uart_init at 4 MHz", "soft_uart_init(PORTB, 1, 2, 9600, 0);"),
      SoftlibBody("soft_uart_init inverted", "soft_uart_init(PORTB, 1, 2, 9600, 1);", 20),
      SoftlibBody("soft_uart_init too fast for the clock", "soft_uart_init(PORTB, 1, 2, 115200, 0);"),
      SoftlibBody("soft_uart_init below 1200 baud", "soft_uart_init(PORTB, 1, 2, 1199, 0);"),
      SoftlibBody("soft_uart_init above 115200 baud", "soft_uart_init(PORTB, 1, 2, 115201, 0);"),
      SoftlibBody("soft_uart_init with a negative inversion flag", "soft_uart_init(PORTB, 1, 2, 9600, -1);"),
      SoftlibBody("a pin of 8", "soft_i2c_config(PORTB, 8, 3);"),
      SoftlibBody("a pin of -1", "soft_i2c_config(PORTB, 4, -1);"),
      SoftlibBody("a pin given by a variable", "soft_i2c_config(PORTB, p, 3);"),
      SoftlibBody("a pin given by an undeclared name", "soft_i2c_config(PORTB, zz, 3);"),
      SoftlibBody("an undeclared port", "soft_i2c_config(PORTQ, 4, 3);"),
      SoftlibBody("two configurations with the same pins",
                  "soft_i2c_config(PORTB, 4, 3); soft_i2c_config(PORTB, 4, 3);"),
      SoftlibBody("two configurations with other pins", "soft_i2c_config(PORTB, 4, 3); soft_i2c_config(PORTC, 1, 3);"),
      noRoutine,
      uartNoRoutine,
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_softlib.txt", BuiltinGoldenText(cases)));
}

// Cycles per bit Round(C / baud * 250000), in units of ten cycles; the
// baud rate generated is C / (units * 40).
TEST(BuiltinSoftLibrary, SoftUartTiming) {
  // At 4 MHz and 9600 baud the formula gives 104 cycles, or 10 units, hence 4000000 / 400 = 10000
  // bps. At 40 MHz and 1200 baud it gives about 833 units, more than the 255 an 8-bit MOVLW
  // literal can hold, so error 29 is expected.
  struct Case {
    double Clock;
    int Baud;
    int Units;  // 0: error 29
    const char *Warning;
  } cases[] = {
      {4, 9600, 10, "10000 bps (error =     4.17 percent)"},
      {20, 9600, 52, "9615 bps (error =     0.16 percent)"},
      {8, 19200, 10, "20000 bps (error =     4.17 percent)"},
      {40, 115200, 9, "111111 bps (error =     3.55 percent)"},
      {4, 1200, 83, "1205 bps (error =     0.42 percent)"},
      {40, 1200, 0, ""},
      {4, 115200, 0, ""},
      {4, 57600, 2, "50000 bps (error =    13.19 percent)"},
  };
  // The expected units and warning have no column per device, so both families must agree on them.
  for (const Case &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      const TBuiltinResult r = CompileBuiltinCase(
          SoftlibBody("", "soft_uart_init(PORTB, 1, 2, " + std::to_string(c.Baud) + ", 0);", c.Clock), device);
      const std::string units = "MOVLW\t" + std::to_string(c.Units);
      bool found = false;
      // Looks for the whole line anywhere in the assembly; its position is not checked.
      for (const TAsmLine &l : r.Asm) found = found || l.Text == units;
      if (c.Units == 0) {
        EXPECT_TRUE(r.Front.Has(29)) << r.Text;
        // After the error, no argument for su_internal may have been stored either.
        EXPECT_EQ(r.Front.Mir.find("farg_su_internal"), std::string::npos) << r.Text;
        continue;
      }
      EXPECT_TRUE(found) << c.Clock << " " << c.Baud << "\n" << r.Text;
      // A fatal assertion, because the next line dereferences the message; a missing warning
      // therefore ends the whole test, not just this row.
      ASSERT_NE(r.Front.First('W'), nullptr) << r.Text;
      EXPECT_EQ(r.Front.First('W')->Text, std::string("Warning: Generated baud rate is ") + c.Warning);
    }
}
