// Malformed built-in calls: every prefix of each call and each call with one
// character left out, compiled for both families. The compiler must end
// every compilation (no crash, hang or sanitizer report), and a call that
// is cut short must not compile without an error.
#include <gtest/gtest.h>

#include "test_builtins_support.h"

using builtins::Pic16, builtins::Pic18, builtins::TBuiltinCase;

namespace {

const char *const MalformedDecls =
    "label here;\n"
    "var b: byte; w: word; r: real; c: char; s: string[10]; a: array[0..3] of byte;\n"
    "procedure p; begin end;\n";

const char *const Calls[] = {
    "delay_us(10);",
    "delay_ms(2 * 3);",
    "delay_cyc(100);",
    "inc(a[b]);",
    "b := lo(w) + hi(w);",
    "setbit(PORTB, b);",
    "b := testbit(w, 3);",
    "w := word(b);",
    "r := real(b);",
    "usart_init(9600);",
    "i2c_init(100000);",
    "pwm_init(5000);",
    "soft_uart_init(PORTB, 1, 2, 9600, 1);",
    "soft_spi_config(PORTC, 1, 2, 3);",
    "setorg(p, 256);",
    "orgall(256);",
    "s := getversion();",
    "w := sizeof(w);",
    "c := chr(65);",
    "b := ord(65);",
    "here: goto here;",
    "asm movlw 5\n movwf _b ; c\n end;",
    "disablecontextsaving();",
    "w := clock_khz();",
};

int32_t ErrorsOf(const std::string &Body, const char *Device) {
  TBuiltinCase c{"", frontend::ProgramText(MalformedDecls, Body), 8};
  return CompileBuiltinCase(c, Device).Front.ErrorCount;
}

}  // namespace

TEST(BuiltinMalformed, CutAndDamagedCallsEndWithErrorsNotFaults) {
  for (const char *device : {Pic16, Pic18})
    for (const std::string call : Calls) {
      ASSERT_EQ(ErrorsOf(call, device), 0) << call;
      // Every prefix that stops inside the call (before its ";").
      for (size_t n = 1; n + 1 < call.size(); ++n) {
        const std::string cut = call.substr(0, n);
        const int32_t errors = ErrorsOf(cut, device);
        // A prefix may be a complete statement ("b := lo(w)" before "+ hi"),
        // but one that ends inside a parenthesis never is.
        size_t open = 0, close = 0;
        for (char ch : cut) open += ch == '(', close += ch == ')';
        if (open > close) {
          EXPECT_GT(errors, 0) << device << ": " << cut;
        }
      }
      for (size_t k = 0; k < call.size(); ++k) ErrorsOf(call.substr(0, k) + call.substr(k + 1), device);
    }
}
