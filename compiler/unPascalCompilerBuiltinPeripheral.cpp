// Peripheral set-up built-ins: the divisor registers of the hardware UART
// (usart_init*), the MSSP in I2C master mode (i2c*_init) and the PWM period
// of timer 2 (pwm*_init), computed at compile time from the clock; then the
// library routine of the same name does the rest of the module's set-up.
// The register texts are the same for both families.
#include <algorithm>

#include "codegen/unMIRmachine.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"

namespace {

// Registers and library routine of a UART port: the baud-rate generator, the
// transmit status register (bit BRGH selects the high-speed divisor), each
// with the register used when the port's own is not declared.
struct TUsartPort {
  const char *Baud, *BaudFallback, *Status, *StatusFallback, *Routine, *RoutineFallback;
};
constexpr TUsartPort UsartPorts[] = {
    {"SPBRG", "", "TXSTA", "", "Usart_Init", ""},
    {"SPBRG1", "SPBRG", "TXSTA1", "TXSTA", "Usart_Init1", "Usart_Init"},
    {"SPBRG2", "", "TXSTA2", "", "Usart_Init2", ""},
};

// The baud-rate register of an MSSP port and its library routine.
struct TI2cPort {
  const char *Register, *Routine;
};
constexpr TI2cPort I2cPorts[] = {{"SSPADD", "I2C_Init"}, {"SSP1ADD", "I2C1_Init"}, {"SSP2ADD", "I2C2_Init"}};

// Library routine of a PWM module, and the one used when it is missing.
struct TPwmModule {
  const char *Routine, *Fallback;
};
constexpr TPwmModule PwmModules[] = {{"pwm_init", "pwm1_init"}, {"pwm1_init", ""}, {"pwm2_init", ""},
                                     {"pwm3_init", ""},         {"pwm4_init", ""},  {"pwm5_init", ""}};

}  // namespace

// ---------------------------------------------------------------- UART

// Asynchronous baud rate (data sheet, USART section): Fosc / (16 (N + 1))
// with BRGH set, Fosc / (64 (N + 1)) with BRGH clear; the high-speed divisor
// is preferred. The routine is called whatever the set-up reported.
int32_t TPascalCompilerPic::CompileUsartSetup(int32_t Port) {
  const TUsartPort &p = UsartPorts[Port];
  auto writes = [&]() -> int32_t {
    TVariable *baudRegister = FindLocal(p.Baud);
    if (!baudRegister && *p.BaudFallback) baudRegister = FindLocal(p.BaudFallback);
    TVariable *statusRegister = FindLocal(p.Status);
    if (!statusRegister && *p.StatusFallback) statusRegister = FindLocal(p.StatusFallback);
    if (baudRegister) NoteUsedGlobal(baudRegister->Name);
    if (statusRegister) NoteUsedGlobal(statusRegister->Name);
    if (!baudRegister) return Error(3, CurrentPosition(), "SPBRG", ""), 1;
    if (!statusRegister) return Error(3, CurrentPosition(), "TXSTA", ""), 1;
    ExpectNext("(");
    TVariable *v = ParseExpression(nullptr);
    if (!v || v->Kind != vkLiteral) return Error(4, CurrentPosition(), "positive decimal", "variable"), 1;
    const int64_t baud = IntegerArgument(v, "usart_init");
    if (baud == 0) return Error(5, CurrentPosition(), "", ""), 1;
    ExpectNext(")");
    const long double clock = SymbolStore ? SymbolStore->Clock : 0;
    bool high = true;
    int64_t n = RoundHalfEven(clock / baud * 62500) - 1;
    if (n > 255 || n < 1) {
      high = false;
      n = RoundHalfEven(clock / baud * 15625) - 1;
      if (n > 255 || n < 1) return Error(5, CurrentPosition(), "", ""), 1;
    }
    EmitAsm("MOVLW\t" + IntToText(n));
    EmitAsm("MOVWF\t" + baudRegister->LinkName);
    EmitAsm((high ? "BSF\t" : "BCF\t") + statusRegister->LinkName + ", BRGH");
    ReportBaudRate(RoundHalfEven(clock * 1000000 / ((n + 1) * (high ? 16 : 64))), baud);
    return 0;
  };
  const int32_t result = writes();
  std::string routine = p.Routine;
  if (*p.RoutineFallback && !FindRoutine(routine)) routine = p.RoutineFallback;
  CallLibraryRoutine(routine, p.Routine);
  return result;
}

// ---------------------------------------------------------------- I2C

// I2C master clock (data sheet, MSSP section): Fosc / (4 (SSPADD + 1)), for
// SSPADD from 0 to 255, and at most 1 MHz, the module's fastest mode. The
// value written is the smallest whose clock does not exceed the rate asked
// (the devices on the bus are made for that rate); the clock it gives and
// its error are reported as the UART's are. A rate outside what the module
// makes at this oscillator is refused with the range it makes. The routine
// is called whatever the set-up reported.
int32_t TPascalCompilerPic::CompileI2cSetup(int32_t Port) {
  const TI2cPort &p = I2cPorts[Port];
  auto writes = [&]() -> int32_t {
    if (!FindLocal(p.Register)) return Error(3, CurrentPosition(), p.Register, ""), 1;
    NoteUsedGlobal(p.Register);
    ExpectNext("(");
    NextToken();
    const uint8_t kind = Tokenizer->CurrentToken->Kind;
    if (kind != ptkNumber && kind != ptkHex) return Error(4, CurrentPosition(), "positive decimal", CurrentText()), 1;
    auto rate = TryTextToInt64(CurrentText());
    if (!rate) BuiltinFailure(CurrentText() + " (the i2c clock rate exceeds 64 bits)");
    if (*rate == 0) BuiltinFailure("0 (the i2c clock rate must not be zero)");
    const int64_t clock = RoundHalfEven(static_cast<long double>(SymbolStore ? SymbolStore->Clock : 0) * 1000000);
    constexpr int64_t kFastestRate = 1000000;
    const int64_t slowest = (std::max<int64_t>(clock, 0) + 1023) / 1024;
    const int64_t fastest = std::min(kFastestRate, std::max<int64_t>(clock, 0) / 4);
    if (*rate < 0 || *rate > fastest || *rate < slowest)
      return Error(5, CurrentPosition(), "(" + IntToText(slowest) + " to " + IntToText(fastest) + " Hz)", ""), 1;
    const int64_t v = (clock + 4 * *rate - 1) / (4 * *rate) - 1;
    EmitAsm("MOVLW\t" + IntToText(v));
    EmitAsm(std::string("MOVWF\t") + p.Register);
    ReportBaudRate(RoundHalfEven(static_cast<long double>(clock) / (4 * (v + 1))), *rate, 18);
    ExpectNext(")");
    return 0;
  };
  const int32_t result = writes();
  CallLibraryRoutine(p.Routine, p.Routine);
  return result;
}

// ---------------------------------------------------------------- PWM

// PWM period (data sheet, CCP section): (PR2 + 1) 4 Tosc prescale. The
// period register holds Fosc / frequency / 4 - 1, divided by 4 for each
// prescaler step (1:4, then 1:16) while it exceeds 255.
int32_t TPascalCompilerPic::CompilePwmSetup(int32_t Module) {
  if (!FindLocal("T2CON")) {
    Error(3, CurrentPosition(), "T2CON", "");
    return 1;
  }
  NoteUsedGlobal("T2CON");
  ExpectNext("(");
  TVariable *v = ParseRelation(nullptr);
  if (!v) {
    // The expression has reported what it could not read.
    FollowOnError(4, CurrentPosition(), "decimal constant", "undeclared identifier");
    return 1;
  }
  if (v->Kind != vkLiteral) {
    Error(4, CurrentPosition(), "decimal constant", v->Name);
    return 1;
  }
  auto value = TryTextToInt64(v->Value);
  if (!value) {
    Error(5, CurrentPosition(), "", "");
    return 1;
  }
  const int64_t frequency = *value;
  if (frequency == 0) {
    Error(4, CurrentPosition(), "non zero value", "zero");
    return 1;
  }
  if (frequency < 0) BuiltinFailure(IntToText(frequency) + " (the pwm frequency must be positive)");
  ExpectNext(")");
  const int64_t clock = RoundHalfEven(static_cast<long double>(Clock) * 1000000);
  int64_t period = clock / frequency / 4 - 1;
  if (period < 0) BuiltinFailure(IntToText(frequency) + " (the pwm frequency exceeds a quarter of the clock)");
  EmitAsm("BCF\tT2CON, T2CKPS0");
  EmitAsm("BCF\tT2CON, T2CKPS1");
  if (period > 255) {
    period >>= 2;
    EmitAsm("BSF\tT2CON, T2CKPS0");
    if (period > 255) {
      period >>= 2;
      EmitAsm("BSF\tT2CON, T2CKPS1");
    }
  }
  int32_t result = 0;
  if (period > 255) {
    Error(5, CurrentPosition(), "", "");
    result = 1;
  }
  if (!FindLocal("PR2")) {
    Error(3, CurrentPosition(), "PR2", "");
    return 1;
  }
  NoteUsedGlobal("PR2");
  EmitAsm("MOVLW\t" + IntToText(period));
  EmitAsm("MOVWF\tPR2");
  const TPwmModule &m = PwmModules[Module];
  std::string routine = m.Routine;
  if (*m.Fallback && !FindRoutine(routine)) routine = m.Fallback;
  CallLibraryRoutine(routine, routine);
  return result;
}
