// Test support of the built-in routine tests: the front-end harness with the
// device registers and library routines the built-ins need, a clock, and a
// golden text that shows every assembly line with its tabs and flag, the
// messages, the link-time constants and the compiler flags the built-ins set.
#pragma once
#include <string>
#include <vector>

#include "FrontEndHarness.h"
#include "compiler/unKolvaProcessor.h"

namespace builtins {

using frontend::Pic16;
using frontend::Pic18;

// Registers of the UART, MSSP and timer 2 (PIC16F877A and PIC18F452 data
// sheets, special function register maps), and two of a second UART (as on
// a PIC18F8722) for the port-2 built-ins.
inline void AddPeripheralRegisters(TKolvaProcessor &Store, bool Pic18, bool SecondUart) {
  using namespace frontend::detail;
  TStructuredType *byteType = FixtureSimpleType(Store, "byte", 1);
  const std::string file = Pic18 ? "P18F452.zeul" : "P16F877A.zeul";
  struct Row {
    const char *Name;
    int32_t Pic16, Pic18;
  };
  static constexpr Row rows[] = {
      {"SPBRG", 0x99, 0xFAF}, {"TXSTA", 0x98, 0xFAC}, {"SSPADD", 0x93, 0xFC8},
      {"T2CON", 0x12, 0xFCA}, {"PR2", 0x92, 0xFCB},
  };
  for (const Row &r : rows) FixtureSymbol(Store, r.Name, byteType, Pic18 ? r.Pic18 : r.Pic16, file);
  if (SecondUart) {
    FixtureSymbol(Store, "SPBRG2", byteType, 0xF6F, file);
    FixtureSymbol(Store, "TXSTA2", byteType, 0xF6C, file);
  }
}

// Library routines without parameters, as the device's library units declare them.
inline void AddLibraryRoutines(TKolvaProcessor &Store, const std::vector<std::string> &Names) {
  for (const std::string &name : Names) {
    auto *f = new TFunction;
    f->SetFile("library.zeul");
    f->SetName(name);
    Store.Procedures.Add(f);
  }
}

inline const std::vector<std::string> &AllLibraryRoutines() {
  static const std::vector<std::string> names = {
      "Usart_Init", "Usart_Init1", "Usart_Init2", "I2C_Init", "I2C1_Init", "I2C2_Init",
      "pwm_init", "pwm1_init", "pwm2_init", "pwm3_init", "pwm4_init", "pwm5_init",
      "man_receive_init", "man_send_init", "PS2_Init", "soft_I2C_Init", "soft_SPI_Init", "su_internal"};
  return names;
}

struct TBuiltinCase {
  std::string Name;
  std::string Source;
  double Clock = 4;  // MHz, for the compiler and the symbol store
  bool Registers = true;
  bool SecondUart = false;
  std::vector<std::string> Routines = AllLibraryRoutines();
};

// The assembly lines of a compilation, in order, with their flags.
struct TAsmLine {
  std::string Text;
  int32_t Flag;
  bool operator==(const TAsmLine &) const = default;
};

inline std::vector<TAsmLine> AsmLinesOf(const TMIRmachine &Mir) {
  std::vector<TAsmLine> lines;
  for (int i = 0; i < Mir.Count(); ++i)
    if (Mir[i]->Kind == mirAsmText) lines.push_back({Mir[i]->Target, Mir[i]->OperationType});
  return lines;
}

struct TBuiltinResult {
  frontend::TFrontEndResult Front;
  std::string Text;  // MIR, messages, constants and flags
  std::vector<TAsmLine> Asm;
  uint8_t ClockDependent = 0, ForceRecompile = 0;
};

// An assembly line with its tabs visible.
inline std::string VisibleTabs(const std::string &Text) {
  std::string s;
  for (char c : Text) s += c == '\t' ? std::string("\\t") : std::string(1, c);
  return s;
}

inline std::string MirTextWithVisibleAsm(const TMIRmachine &Mir) {
  std::string s;
  for (int i = 0; i < Mir.Count(); ++i) {
    const TinstMIR &x = *Mir[i];
    const std::string flag = std::to_string(x.OperationType);
    std::string line = x.Kind == mirAsmText ? "\tasm: " + VisibleTabs(x.Target) + " end   (midx: " + flag + ")"
                                            : MirInstructionText(x);
    for (char c : line)
      if (c != '\r') s += c;
    s += "\n";
  }
  return s;
}

inline std::string StateText(const TPascalCompiler &C, const TKolvaProcessor &Store) {
  std::string s;
  if (Store.ConstantOverrides.Count() > 0) {
    s += "link constants:";
    for (int i = 0; i < Store.ConstantOverrides.Count(); ++i)
      s += " " + Store.ConstantOverrides[i] + "=" +
           std::to_string(ConstantOverrideValue(Store.ConstantOverrides, i));
    s += "\n";
  }
  std::string flags;
  if (C.ClockDependent) flags += " clock-dependent";
  if (C.ForceRecompile) flags += " force-recompile";
  if (C.ContextSavingDisabled) flags += " no-context-saving";
  if (C.OrgAllAddress != -1) flags += " orgall=" + std::to_string(C.OrgAllAddress);
  for (int i = 0; i < C.OrgRoutines.Count(); ++i) {
    const auto *f = dynamic_cast<const TFunction *>(C.OrgRoutines.Objects(i));
    flags += " setorg " + C.OrgRoutines[i] + "=" + std::to_string(f ? f->FixedAddress : -1);
  }
  if (!flags.empty()) s += "flags:" + flags + "\n";
  return s;
}

inline TBuiltinResult CompileBuiltinCase(const TBuiltinCase &Case, const std::string &Device) {
  frontend::TFrontEnd f(Device);
  const bool pic18 = Device.find("18") != std::string::npos;
  if (Case.Registers) AddPeripheralRegisters(*f.Store, pic18, Case.SecondUart);
  AddLibraryRoutines(*f.Store, Case.Routines);
  f.Store->Clock = Case.Clock;
  f.C->Clock = Case.Clock;
  TBuiltinResult r;
  r.Front = f.Compile(Case.Source);
  r.Text = MirTextWithVisibleAsm(*f.C->Mir) + r.Front.MessagesText() + StateText(*f.C, *f.Store);
  r.Asm = AsmLinesOf(*f.C->Mir);
  r.ClockDependent = f.C->ClockDependent;
  r.ForceRecompile = f.C->ForceRecompile;
  return r;
}

// Every case on both families, PIC16 first, as one golden text.
inline std::string BuiltinGoldenText(const std::vector<TBuiltinCase> &Cases) {
  std::string s;
  for (const TBuiltinCase &c : Cases) {
    s += "=== " + c.Name + "\n";
    for (const char *device : {Pic16, Pic18}) {
      s += std::string("--- ") + device + "\n";
      s += CompileBuiltinCase(c, device).Text;
    }
  }
  return s;
}

}  // namespace builtins
