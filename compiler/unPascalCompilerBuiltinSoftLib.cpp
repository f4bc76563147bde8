// Software-library configuration built-ins: the Manchester receiver and
// transmitter, PS/2, software I2C, software SPI and the software UART. The
// pins become link-time constants of the symbol store (the linker gives each
// library constant of that name the first value registered in the build),
// the port's address is stored into the library's pointer variable, and the
// library's initialisation routine is called.
#include <cmath>

#include "codegen/unMIRmachine.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

bool TPascalCompilerPic::ParseLibraryArgument(int64_t Low, int64_t High, int64_t &Value) {
  TVariable *v = ParseRelation(nullptr);
  if (!v) {
    // The expression has reported what it could not read.
    FollowOnError(4, CurrentPosition(), "decimal constant", "undeclared identifier");
    return false;
  }
  if (v->Kind != vkLiteral) {
    Error(4, CurrentPosition(), "decimal constant", v->Name);
    return false;
  }
  auto n = TryTextToInt64(v->Value);
  if (!n || *n < Low || *n > High) {
    Error(5, CurrentPosition(), "", "");
    return false;
  }
  Value = *n;
  return true;
}

void TPascalCompilerPic::RegisterLinkConstant(const std::string &Name, int32_t Value) {
  if (!SymbolStore) return;
  TStringList &overrides = SymbolStore->ConstantOverrides;
  const int first = overrides.IndexOf(Name);
  if (first >= 0 && ConstantOverrideValue(overrides, first) != Value) Warning(5, CurrentPosition(), Name, UnitName);
  SymbolStore->AddConstantOverride(Name, Value);
}

// The port's data address into the library's pointer variable: one byte on
// PIC16, two on PIC18 ("@" selects the high byte of an address).
void TPascalCompilerPic::EmitPortAddress(const std::string &Port, const std::string &Target, int32_t MovlwFlag,
                                         int32_t MovwfFlag) {
  EmitAsm("MOVLW\t" + Port, MovlwFlag);
  EmitAsm("MOVWF\t" + Target, MovwfFlag);
  if (!IsPic18) return;
  EmitAsm("MOVLW\t@" + Port, MovlwFlag);
  EmitAsm("MOVWF\t" + Target + "+1", MovwfFlag);
}

int32_t TPascalCompilerPic::CompileSoftwareLibraryConfig(const TSoftLibraryRow &Library) {
  const bool uart = SameText(Library.Name, "soft_uart_init");
  ExpectNext("(");
  NextToken();
  TVariable *port = FindLocal(CurrentText());
  if (!port) {
    Error(3, CurrentPosition(), CurrentText(), "");
    return 1;
  }
  int64_t pins[3] = {0, 0, 0};
  for (int32_t k = 0; k < Library.PinCount; ++k) {
    ExpectNext(",");
    if (!ParseLibraryArgument(0, 7, pins[k])) return 1;
  }
  int64_t baud = 0, inverted = 0;
  if (uart) {
    ExpectNext(",");
    if (!ParseLibraryArgument(1200, 115200, baud)) return 1;
    ExpectNext(",");
    if (!ParseLibraryArgument(0, 255, inverted)) return 1;
  }
  ExpectNext(")");
  for (int32_t k = 0; k < Library.PinCount; ++k) RegisterLinkConstant(Library.Pins[k], int32_t(pins[k]));

  if (!uart) {
    const bool spi = SameText(Library.Name, "soft_spi_config");
    EmitPortAddress(port->LinkName, Library.PointerTarget, spi ? (IsPic18 ? 64 : 29) : 0,
                    spi ? (IsPic18 ? 17 : 12) : 0);
    CallLibraryRoutine(Library.Routine, Library.Routine);
    return 0;
  }
  // Timing of the software UART in units of ten instruction cycles per bit.
  const int64_t cyclesPerBit = RoundHalfEven(static_cast<long double>(Clock) / baud * 250000);
  const int64_t units = RoundHalfEven(static_cast<long double>(cyclesPerBit) / 10);
  if (units < 2 || units > 254) {
    Error(29, CurrentPosition(), "", "");
    return 1;
  }
  if (IsPic18) {
    EmitAsm("MOVLW\t" + IntToText(units));
    EmitAsm("MOVWF\tfarg_su_internal");
    EmitPortAddress(port->LinkName, Library.PointerTarget, 0, 0);
  } else {
    EmitPortAddress(port->LinkName, Library.PointerTarget, 0, 0);
    EmitAsm("MOVLW\t" + IntToText(units));
    EmitAsm("MOVWF\tfarg_su_internal");
  }
  if (inverted != 0) {
    EmitAsm("MOVLW\t255");
    EmitAsm("MOVWF\tsoft_uart_invertmaskrd");
    EmitAsm("MOVLW\t" + IntToText(int64_t(1) << pins[1]));
    EmitAsm("MOVWF\tsoft_uart_invertmaskwr");
  } else {
    EmitAsm("CLRF\tsoft_uart_invertmaskrd");
    EmitAsm("CLRF\tsoft_uart_invertmaskwr");
  }
  CallLibraryRoutine(Library.Routine, Library.Routine);
  ReportBaudRate(RoundHalfEven(static_cast<long double>(Clock) * 1000000 / (units * 40)), baud);
  return 0;
}
