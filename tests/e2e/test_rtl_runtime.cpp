// The run-time library units beside the math units (runtime, usart, i2c,
// pwm and the software libraries manchester, ps2, soft_i2c, soft_spi,
// soft_uart) and the example projects, on both families:
//  - every library routine compiles and links for a representative set of
//    devices (each definition unit uses the peripheral units its device has);
//  - the example projects build, and the timer/USART ones send their first
//    line in gpsim;
//  - the USART set-up writes SPBRG, TXSTA and RCSTA, and Usart_Write puts
//    its bytes into TXREG in order (gpsim's register-write log); the I2C
//    master runs a transfer; the PWM duty values, modes and Timer 2;
//  - strcat2 appends strings, through "s := a + b" and called directly;
//  - the PIC16 code-memory read and the indirect call of both families
//    reach tables and routines on other 256-word blocks and code pages;
//  - the configuration built-ins of the software libraries reach the pins
//    through the link-time constants, software SPI exchanges bytes through
//    a loopback, and the software UART sends its frames with the bit time
//    the compiler computed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *Pic16 = "P16F877A";
constexpr const char *Pic18 = "P18F452";

bool IsPic18(const std::string &Device) { return Device.compare(0, 3, "P18") == 0; }

// Messages of a build that are errors, or hints and warnings about a
// library unit (a library unit compiles without any).
std::string LibraryComplaints(const std::string &Output) {
  static const char *const units[] = {"runtime.zeul", "usart.zeul",  "i2c.zeul",      "pwm.zeul",     "manchester.zeul",
                                      "ps2.zeul",     "soft_i2c.zeul", "soft_spi.zeul", "soft_uart.zeul"};
  std::string found;
  for (const std::string &line : SplitLines(Output)) {
    if (StartsText("E-", line)) {
      found += line + "\n";
      continue;
    }
    if (!StartsText("H-", line) && !StartsText("W-", line)) continue;
    if (StartsText("H-10\t", line)) continue;  // "Unit ... has been recompiled"
    for (const char *unit : units)
      if (line.find(std::string("\t") + unit + "\t") != std::string::npos) found += line + "\n";
  }
  return found;
}

// The writes of a register that gpsim logged ("log w REG"), in order.
std::vector<int> LoggedWrites(const std::string &LogFile, const std::string &Register) {
  std::vector<int> values;
  std::ifstream in(LogFile);
  std::string line;
  const std::string marker = " to " + LowerCase(Register) + "(";
  while (std::getline(in, line)) {
    const size_t wrote = line.find("Wrote: 0x");
    if (wrote == std::string::npos || LowerCase(line).find(marker) == std::string::npos) continue;
    if (auto v = TryTextToInt64("$" + line.substr(wrote + 9, 4))) values.push_back(int(*v));
  }
  return values;
}

// The cycle stamps of the instructions that wrote a register, in order (the
// line before each "Wrote:" line begins with the cycle count in hex).
std::vector<long long> LoggedWriteCycles(const std::string &LogFile, const std::string &Register) {
  std::vector<long long> cycles;
  std::ifstream in(LogFile);
  std::string line, previous;
  const std::string marker = " to " + LowerCase(Register) + "(";
  long long stamp = -1;
  while (std::getline(in, line)) {
    if (StartsText("0x", line)) {
      if (auto v = TryTextToInt64("$" + line.substr(2, line.find(' ') - 2))) stamp = *v;
    } else if (line.find("Wrote: 0x") != std::string::npos && LowerCase(line).find(marker) != std::string::npos) {
      cycles.push_back(stamp);
    }
  }
  return cycles;
}

// Runs the HEX for `cycles` with the writes of `Register` logged.
TE2eRun RunLogged(const TTempDir &dir, const std::string &device, const TE2eBuild &b, long cycles,
                  const std::string &Register, std::string &LogFile) {
  LogFile = dir.File("writes.log");
  return RunHexScript(device, b.HexFile,
                      "log w " + LowerCase(Register) + "\nlog on " + LogFile + "\nbreak c " + std::to_string(cycles) +
                          "\nrun\n");
}

std::string StringAt(const TE2eRun &run, int address, int max) {
  std::string s;
  for (int k = 0; k < max; ++k) {
    auto it = run.Ram.find(address + k);
    if (it == run.Ram.end() || it->second == 0) break;
    s += char(it->second);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Every routine of every library unit, linked for one device.

struct TDeviceModules {
  const char *Device;
  const char *Port;           // a port for the software libraries
  bool Usart, Usart2;         // hardware USART, second port
  const char *I2cPorts;       // the MSSP master modules: "" none, "0", "012"...
  int CcpModules;             // 0 when the device uses no pwm unit
  const char *Missing;        // a routine of a module the device lacks, or ""
};

// What each device has, from its data sheet: the definition unit uses the
// peripheral units for exactly these modules.
constexpr TDeviceModules RepresentativeDevices[] = {
    {"P12F675", "GPIO", false, false, "", 0, "Usart_Write"},
    {"P16F84A", "PORTB", false, false, "", 0, "pwm1_start"},
    {"P16F628A", "PORTB", true, false, "", 1, "I2C_Send_Start"},
    {"P16F877A", "PORTB", true, false, "0", 2, "pwm3_start"},
    {"P16F887", "PORTB", true, false, "0", 2, ""},
    {"P18F452", "PORTB", true, false, "0", 2, "Usart_Write2"},
    {"P18F4520", "PORTB", true, false, "0", 2, "I2C2_Send_Stop"},
    {"P18F2550", "PORTB", true, false, "0", 2, ""},
    {"P18F8722", "PORTB", true, true, "012", 5, ""},
    {"P18F97J94", "PORTB", true, true, "12", 5, "I2C_Send_Stop"},
};

std::string EveryRoutineProgram(const TDeviceModules &d) {
  std::ostringstream p;
  p << "program main;\nvar\n  b: byte;\nbegin\n";
  if (d.Usart) {
    p << "  usart_init(9600);\n  Usart_Write(65);\n  b := Usart_Read;\n  b := Usart_Data_Ready;\n";
    if (d.Usart2)
      for (const char *n : {"1", "2"})
        p << "  usart_init" << n << "(9600);\n  Usart_Write" << n << "(65);\n  b := Usart_Read" << n
          << ";\n  b := Usart_Data_Ready" << n << ";\n";
  }
  for (const char *c = d.I2cPorts; *c; ++c) {
    const std::string n = *c == '0' ? "" : std::string(1, *c);
    p << "  i2c" << n << "_init(100000);\n  I2C" << n << "_Send_Start;\n  I2C" << n << "_Send_Restart;\n  b := I2C"
      << n << "_Write(160);\n  b := I2C" << n << "_Receive(1);\n  I2C" << n << "_Send_Stop;\n  I2C" << n
      << "_Wait_Idle;\n";
  }
  if (d.CcpModules > 0) p << "  pwm_init(5000);\n  pwm_set_duty(128);\n  pwm_start;\n  pwm_stop;\n";
  for (int n = 1; n <= d.CcpModules; ++n)
    p << "  pwm" << n << "_init(5000);\n  pwm" << n << "_set_duty(10);\n  pwm" << n << "_start;\n  pwm" << n
      << "_stop;\n";
  const std::string port = d.Port;
  p << "  soft_i2c_config(" << port << ", 4, 3);\n  Soft_I2C_Start;\n  b := Soft_I2C_Write(160);\n"
    << "  b := Soft_I2C_Read(0);\n  Soft_I2C_Stop;\n"
    << "  soft_spi_config(" << port << ", 1, 2, 3);\n  b := Soft_SPI_Read(5);\n  Soft_SPI_Write(6);\n"
    << "  soft_uart_init(" << port << ", 1, 2, 9600, 1);\n  Soft_Uart_Write(65);\n  b := Soft_Uart_Read;\n"
    << "  man_send_config(" << port << ", 5);\n  Man_Send(3);\n"
    << "  man_receive_config(" << port << ", 0);\n  b := Man_Receive(100);\n  b := Man_Error;\n"
    << "  _____ps2_config(" << port << ", 0, 1);\n  b := Ps2_Key_Read;\nend.\n";
  return p.str();
}

// Routines of modules a device lacks are not declared: a program calling
// one gets a compile error, not a link error naming a missing register.
// (The second build reuses the unit objects of the first.)
TEST(RtlLibrary, EveryRoutineLinksOnRepresentativeDevices) {
  for (const TDeviceModules &d : RepresentativeDevices) {
    SCOPED_TRACE(d.Device);
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, d.Device, 8, EveryRoutineProgram(d));
    EXPECT_EQ(b.Status, 0) << b.Output;
    EXPECT_EQ(LibraryComplaints(b.Output), "");
    if (*d.Missing == 0) continue;
    const std::string missing = d.Missing;
    b = BuildProgram(dir, d.Device, 8, "program main;\nbegin\n  " + missing + ";\nend.\n");
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_NE(b.Output.find("E-3\tIdentifier '" + missing + "' was not declared"), std::string::npos) << b.Output;
  }
}

// ---------------------------------------------------------------------------
// Example projects

// Copies the example's folder into `dir` and builds its project file there
// (the outputs land in the copy, the library objects in a private data root).
struct TExample {
  const char *Name;
  const char *Device;
  bool SendsLines;  // timer and USART: runs until its first line
};
constexpr TExample Examples[] = {
    {"first", Pic16, false},         {"blink16", Pic16, false},      {"blink18", Pic18, false},
    {"timer_usart16", Pic16, true},  {"timer_usart18", Pic18, true},
};

TEST(GpsimRtlExamples, ExamplesBuildAndTheTimerExamplesSendTheirFirstLine) {
  for (const TExample &e : Examples) {
    SCOPED_TRACE(e.Name);
    TTempDir dir;
    TE2eBuild b = BuildExample(dir, e.Name, e.Device);
    if (const std::string missing = NotAvailableYet(b); !missing.empty()) {
      ADD_FAILURE() << "not buildable yet (compiler or library gap):\n" << missing;
      continue;
    }
    ASSERT_EQ(b.Status, 0) << b.Output;
    EXPECT_EQ(LibraryComplaints(b.Output), "");
    EXPECT_TRUE(fs::exists(b.HexFile));
    if (!e.SendsLines || FindProgram("gpsim").empty()) continue;
    // 30 overflows of 65536 cycles, then four bytes of about 2080 cycles.
    std::string log;
    TE2eRun run = RunLogged(dir, e.Device, b, 30 * 65536 + 12000, "txreg", log);
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_EQ(LoggedWrites(log, "txreg"), (std::vector<int>{'T', '0', 13, 10}));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "lines", 1), 1);
  }
}

// ---------------------------------------------------------------------------
// Hardware USART

struct TUsartRegisters {
  const char *Device;
  int Spbrg, Txsta, Rcsta;  // data addresses
};
constexpr TUsartRegisters UsartRegisters[] = {{Pic16, 0x99, 0x98, 0x18}, {Pic18, 0xFAF, 0xFAC, 0xFAB}};

TEST(GpsimRtlUsart, SetUpRegistersAndBytesWrittenInOrder) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const TUsartRegisters &u : UsartRegisters) {
    SCOPED_TRACE(u.Device);
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, u.Device, 8,
                               "program main;\nvar\n  count, ready: byte;\nbegin\n  count := 0;\n"
                               "  usart_init(9600);\n  Usart_Write(79);\n  count := count + 1;\n"
                               "  Usart_Write(75);\n  count := count + 1;\n  ready := 7;\n"
                               "  ready := Usart_Data_Ready;\nend.\n");
    ASSERT_EQ(b.Status, 0) << b.Output;
    std::string log;
    TE2eRun run = RunLogged(dir, u.Device, b, 8000, "txreg", log);
    ASSERT_TRUE(run.Ok) << run.Log;
    // 9600 bps at 8 MHz: SPBRG 51 with BRGH (9615 bps).
    EXPECT_EQ(run.Ram[u.Spbrg], 51);
    // TXEN and BRGH set, SYNC clear; SPEN and CREN set.
    EXPECT_EQ(run.Ram[u.Txsta] & 0x34, 0x24);
    EXPECT_EQ(run.Ram[u.Rcsta] & 0x90, 0x90);
    // The second byte waits for TXREG to empty into the shift register.
    EXPECT_EQ(LoggedWrites(log, "txreg"), (std::vector<int>{'O', 'K'}));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "count", 1), 2);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "ready", 1), 0) << "nothing was received";
  }
}

// ---------------------------------------------------------------------------
// Hardware I2C master

struct TI2cRegisters {
  const char *Device;
  int Sspadd, Sspcon, Sspstat;  // data addresses (SSPCON1 on PIC18)
};
constexpr TI2cRegisters I2cRegisters[] = {{Pic16, 0x93, 0x14, 0x94}, {Pic18, 0xFC8, 0xFC6, 0xFC7}};

// Start, one byte and stop run to their end on gpsim's MSSP model (no
// slave on the bus), with the module in master mode at the divisor the
// built-in computed.
TEST(GpsimRtlI2c, MasterSetUpAndOneTransferRunToTheirEnd) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const TI2cRegisters &r : I2cRegisters) {
    SCOPED_TRACE(r.Device);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, r.Device, 8,
                            "program main;\nvar\n  ack, fin: byte;\nbegin\n  fin := 0;\n  ack := 7;\n"
                            "  i2c_init(100000);\n  I2C_Send_Start;\n  ack := I2C_Write($A0);\n"
                            "  I2C_Send_Stop;\n  fin := 1;\nend.\n",
                            20000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 1);
    EXPECT_LE(ReadVariable(run, b.DbgFile, "ack", 1), 1);
    // 8 MHz / (4 * (19 + 1)) = 100 kHz; SSPEN with master mode 1000; SMP.
    EXPECT_EQ(run.Ram[r.Sspadd], 19);
    EXPECT_EQ(run.Ram[r.Sspcon] & 0x3F, 0x28);
    EXPECT_EQ(run.Ram[r.Sspstat] & 0x80, 0x80);
  }
}

// ---------------------------------------------------------------------------
// PWM

struct TPwmRegisters {
  const char *Device;
  int Pr2, T2con, Ccpr1l, Ccp1con, Ccpr2l, Ccp2con;  // data addresses
};
constexpr TPwmRegisters PwmRegisters[] = {{Pic16, 0x92, 0x12, 0x15, 0x17, 0x1B, 0x1D},
                                          {Pic18, 0xFCB, 0xFCA, 0xFBE, 0xFBD, 0xFBB, 0xFBA}};

// 5 kHz at 8 MHz: PR2 = 99 with the prescaler at 1:4. A duty of d / 256 of
// the period is the 10-bit value d * (PR2 + 1) / 64: 128 gives 200
// (CCPR1L 50, low bits 0), 255 gives 398 (CCPR2L 99, low bits 2); with
// PR2 = 255, 255 gives 1020 (CCPR1L 255, low bits 0).
TEST(GpsimRtlPwm, DutyValuesModesAndTimer) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const TPwmRegisters &r : PwmRegisters) {
    SCOPED_TRACE(r.Device);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, r.Device, 8,
                            "program main;\nvar\n  on2, full, fullbits: byte;\nbegin\n"
                            "  pwm_init(5000);\n  pwm1_set_duty(128);\n  pwm1_start;\n"
                            "  pwm2_init(5000);\n  pwm2_set_duty(255);\n  pwm2_start;\n  on2 := CCP2CON;\n"
                            "  pwm2_stop;\n  PR2 := 255;\n  pwm_set_duty(255);\n  full := CCPR1L;\n"
                            "  fullbits := CCP1CON;\n  PR2 := 99;\n  pwm_set_duty(128);\nend.\n",
                            5000, b, run));
    EXPECT_EQ(run.Ram[r.Pr2], 99);
    EXPECT_EQ(run.Ram[r.T2con] & 0x07, 0x05) << "Timer 2 on, prescaler 1:4";
    EXPECT_EQ(run.Ram[r.Ccpr1l], 50);
    EXPECT_EQ(run.Ram[r.Ccp1con] & 0x3F, 0x0C) << "PWM mode, low duty bits 0";
    EXPECT_EQ(run.Ram[r.Ccpr2l], 99);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "on2", 1) & 0x3F, 0x2C) << "PWM mode, low duty bits 2";
    EXPECT_EQ(run.Ram[r.Ccp2con] & 0x3F, 0x20) << "stopped, low duty bits kept";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "full", 1), 255);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "fullbits", 1) & 0x30, 0x00);
  }
}

// ---------------------------------------------------------------------------
// strcat2

struct TConcatCase {
  const char *Left, *Right;
  int Room;  // the characters strcat2 may leave in the destination (direct call)
};
// The last four are cut by the room: the right operand, the left one
// already longer than the room, and no room at all.
constexpr TConcatCase ConcatCases[] = {{"ab", "cde", 7},  {"", "xy", 7},  {"q", "", 7},  {"abcd", "efgh", 4},
                                       {"abcd", "f", 3}, {"ab", "cd", 2}, {"", "xyz", 0}};
constexpr int ConcatCapacity = 7;  // s0.. are array[0..6] of char (8 bytes, as a string[7])

std::string Fill(char C, int N) { return std::string(size_t(N), C); }

// The program assigns each pair to l1/r1.. and concatenates them into s1..,
// which holds 'G's before. The direct call appends to the left text stored
// into s1.. as a constant, so that strcat2 alone writes past it.
std::string ConcatProgram(bool ThroughOperator, bool Pic18) {
  std::ostringstream p;
  p << "program main;\nvar\n";
  // A filler pushes the strings above the first 256 bytes on PIC18, where
  // the pointers carry a high byte.
  if (Pic18) p << "  filler: array[0..299] of byte;\n";
  for (size_t i = 0; i < std::size(ConcatCases); ++i)
    p << "  s" << i << ": array[0..6] of char;\n  l" << i << ", r" << i << ": array[0..3] of char;\n";
  p << "begin\n";
  if (Pic18) p << "  filler[0] := 1;\n";
  for (size_t i = 0; i < std::size(ConcatCases); ++i) {
    p << "  l" << i << " := '" << ConcatCases[i].Left << "';\n  r" << i << " := '" << ConcatCases[i].Right << "';\n";
    p << "  s" << i << " := '" << Fill('G', ConcatCapacity) << "';\n";
    if (ThroughOperator) {
      p << "  s" << i << " := l" << i << " + r" << i << ";\n";
      continue;
    }
    p << "  s" << i << " := '" << ConcatCases[i].Left << "';\n  asm\n";
    const int room = ConcatCases[i].Room;
    if (Pic18) {
      p << "    movlw _s" << i << "\n    movwf farg_strcat2\n    movlw @_s" << i << "\n    movwf farg_strcat2+1\n"
        << "    movlw _r" << i << "\n    movwf farg_strcat2+2\n    movlw @_r" << i << "\n    movwf farg_strcat2+3\n"
        << "    movlw " << room << "\n    movwf farg_strcat2+4\n    clrf farg_strcat2+5\n";
    } else {
      p << "    movlw _s" << i << "\n    movwf farg_strcat2\n    movlw _r" << i << "\n    movwf farg_strcat2+1\n"
        << "    movlw " << room << "\n    movwf farg_strcat2+2\n";
    }
    p << "    call _strcat2\n  end;\n";
  }
  p << "end.\n";
  return p.str();
}

TEST(GpsimRtlStrings, Strcat2AppendsTheSecondString) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const char *device : {Pic16, Pic18}) {
    for (bool throughOperator : {false, true}) {
      SCOPED_TRACE(std::string(device) + (throughOperator ? " s := a + b" : " direct call"));
      TTempDir dir;
      TE2eBuild b = BuildProgram(dir, device, 8, ConcatProgram(throughOperator, IsPic18(device)));
      if (const std::string missing = NotAvailableYet(b); throughOperator && !missing.empty()) {
        std::cout << "[  SKIPPED ] s := a + b: " << missing;
        continue;
      }
      ASSERT_EQ(b.Status, 0) << b.Output;
      TE2eRun run = RunHex(device, b.HexFile, 20000);
      ASSERT_TRUE(run.Ok) << run.Log;
      for (size_t i = 0; i < std::size(ConcatCases); ++i) {
        const TConcatCase &c = ConcatCases[i];
        const std::string name = "s" + std::to_string(i);
        SCOPED_TRACE(name + " := '" + c.Left + "' + '" + c.Right + "', room " + std::to_string(c.Room));
        const int address = VariableAddress(b.DbgFile, name);
        ASSERT_GE(address, 0) << name;
        if (IsPic18(device) && !throughOperator) {
          EXPECT_GE(address, 0x100) << name << " lies in bank 0";
        }
        const int room = throughOperator ? ConcatCapacity : c.Room;
        const std::string expected = (std::string(c.Left) + c.Right).substr(0, size_t(room));
        EXPECT_EQ(StringAt(run, address, ConcatCapacity + 1), expected);
        EXPECT_EQ(run.Ram[address + int(expected.size())], 0) << "terminator";
        if (throughOperator) continue;
        // Nothing past the result's terminator is written: those bytes hold
        // the left text's terminator and the 'G's.
        std::string before = c.Left + std::string(1, '\0');
        before += Fill('G', ConcatCapacity - int(before.size())) + std::string(1, '\0');
        for (int k = int(expected.size()) + 1; k <= ConcatCapacity; ++k)
          EXPECT_EQ(run.Ram[address + k], (unsigned char)before[size_t(k)]) << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Code-memory reads (PIC16) and indirect calls

// RETLW tables at fixed addresses: one across a 256-word boundary, one on
// the second code page. _____doicp reads them through the same cells that
// generated code fills; the caller restores PCLATH as generated code does.
TEST(GpsimRtlCode, Pic16CodeMemoryReadReachesEveryBlockAndPage) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  std::ostringstream p;
  p << "program main;\nvar\n  r0, r1, r2, r3, i: byte;\n\n"
       "procedure LowTable; org $1FE;\nbegin\n  asm\n    retlw 11\n    retlw 22\n    retlw 33\n    retlw 44\n  end;\n"
       "end;\n\nprocedure PageTable; org $A00;\nbegin\n  asm\n    retlw 55\n    retlw 66\n  end;\nend;\n\n"
       "begin\n  i := 0;\n  asm\n    goto read_tables\n    call _lowtable\n    call _pagetable\nread_tables:\n  end;\n";
  struct TRead {
    const char *Table;
    int Offset;
    const char *Result;
  };
  const TRead reads[] = {{"_lowtable", 1, "_r0"}, {"_lowtable", 3, "_r1"}, {"_pagetable", 0, "_r2"}, {"_pagetable", 1, "_r3"}};
  for (const TRead &r : reads) {
    // The table's address plus the offset, the carry going into the high
    // byte, as generated code steps through a table.
    p << "  asm\n    movlw #" << r.Table << "\n    movwf ___DoICPLoAddr\n    movlw @#" << r.Table
      << "\n    movwf ___DoICPHiAddr\n    movlw " << r.Offset << "\n    addwf ___DoICPLoAddr, 1\n"
      << "    btfsc STATUS, C\n    incf ___DoICPHiAddr, 1\n    movf PCLATH, 0\n    movwf ___DoICPSavePCLATH\n"
      << "    call _____doicp\n    movwf " << r.Result << "\n    movf ___DoICPSavePCLATH, 0\n    movwf PCLATH\n"
      << "  end;\n";
  }
  p << "  i := 1;\nend.\n";
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, Pic16, 8, p.str(), 5000, b, run));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "r0", 1), 22);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 44) << "the byte past the 256-word boundary";
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 55) << "the byte on code page 1";
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "r3", 1), 66);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "i", 1), 1) << "the program ran to its end on page 0";
}

// A constant array read with a variable index: generated code reads the
// table through _____doicp on PIC16 and by table reads on PIC18.
TEST(GpsimRtlCode, ConstantArrayReadWithAVariableIndex) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const char *device : {Pic16, Pic18}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, device, 8,
                               "program main;\nconst\n  tbl: array[0..4] of byte = (3, 1, 4, 1, 5);\nvar\n"
                               "  i, x, y: byte;\nbegin\n  i := 2;\n  x := tbl[i];\n  i := 4;\n  y := tbl[i];\nend.\n");
    if (const std::string missing = NotAvailableYet(b); !missing.empty()) {
      std::cout << "[  SKIPPED ] " << device << ": " << missing;
      continue;
    }
    ASSERT_EQ(b.Status, 0) << b.Output;
    TE2eRun run = RunHex(device, b.HexFile, 5000);
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "x", 1), 4);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "y", 1), 5);
  }
}

// The indirect call enters a routine on another code page (PIC16: page 1;
// PIC18: at 16 KB, so that PCLATH matters) and comes back; the caller
// restores PCLATH on PIC16 as generated code does.
TEST(GpsimRtlCode, IndirectCallReachesARoutineOnAnotherPage) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const char *device : {Pic16, Pic18}) {
    SCOPED_TRACE(device);
    const bool pic18 = IsPic18(device);
    TTempDir dir;
    std::ostringstream p;
    p << "program main;\nvar\n  hits, after: byte;\n\nprocedure Target; org " << (pic18 ? "$4000" : "$A00")
      << ";\nbegin\n  hits := hits + 1;\nend;\n\nbegin\n  hits := 0;\n  after := 0;\n  Target;\n  asm\n";
    if (pic18) {
      p << "    movlw #_target\n    movwf STACK_0\n    movlw @#_target\n    movwf STACK_1\n    movlw @@#_target\n"
           "    movwf STACK_2\n    call ______doicf\n";
    } else {
      p << "    movlw #_target\n    movwf ___DoICPLoAddr\n    movlw @#_target\n    movwf ___DoICPHiAddr\n"
           "    movf PCLATH, 0\n    movwf ___DoICPSavePCLATH\n    call _____doicf\n"
           "    movf ___DoICPSavePCLATH, 0\n    movwf PCLATH\n";
    }
    p << "  end;\n  Target;\n  after := 1;\nend.\n";
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, device, 8, p.str(), 5000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "hits", 1), 3);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "after", 1), 1);
  }
}

// ---------------------------------------------------------------------------
// Software libraries

struct TPortRegisters {
  const char *Device;
  int Port, Tris;  // PORTB and TRISB
};
constexpr TPortRegisters PortRegisters[] = {{Pic16, 0x06, 0x86}, {Pic18, 0xF81, 0xF93}};

// The pins given to the configuration built-ins reach the library code as
// link-time constants and the port through its address.
TEST(GpsimRtlSoftLibraries, ConfigurationReachesThePins) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const TPortRegisters &r : PortRegisters) {
    SCOPED_TRACE(r.Device);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, r.Device, 8,
                            "program main;\nvar\n  tris1, tris2: byte;\nbegin\n  TRISB := $FF;\n  PORTB := $FF;\n"
                            "  soft_spi_config(PORTB, 1, 2, 3);\n  tris1 := TRISB;\n"
                            "  man_send_config(PORTB, 5);\n  tris2 := TRISB;\n"
                            "  soft_uart_init(PORTB, 0, 6, 9600, 1);\nend.\n",
                            3000, b, run));
    // SPI: data out (2) and clock (3) outputs driven low, data in (1) input.
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "tris1", 1), 0xF3);
    // Manchester out (5): a low output.
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "tris2", 1), 0xD3);
    // Inverted software UART: TX (6) an output idling low, RX (0) an input.
    EXPECT_EQ(run.Ram[r.Tris], 0x93);
    EXPECT_EQ(run.Ram[r.Port] & 0x6C, 0x00);
  }
}

// With the data output wired to the data input, Soft_SPI_Read returns the
// byte it sends: bits go out before the rising clock edge and are sampled
// on it, most significant first.
TEST(GpsimRtlSoftLibraries, SoftSpiExchangesThroughALoopback) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const char *device : {Pic16, Pic18}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, device, 8,
                               "program main;\nvar\n  a, b, fin: byte;\nbegin\n  fin := 0;\n"
                               "  soft_spi_config(PORTB, 1, 2, 3);\n  a := Soft_SPI_Read($A5);\n"
                               "  b := Soft_SPI_Read($3C);\n  Soft_SPI_Write($FF);\n  fin := 1;\nend.\n");
    ASSERT_EQ(b.Status, 0) << b.Output;
    TE2eRun run = RunHexScript(device, b.HexFile, "node loop\nattach loop portb2 portb1\nbreak c 4000\nrun\n");
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "a", 1), 0xA5);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "b", 1), 0x3C);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 1);
  }
}

// Soft_Uart_Write sets the TX pin once per bit, ten bits per frame, every
// 10 x D cycles, D being the compiler's timing value (9600 bps at 8 MHz:
// 208 cycles per bit, D = 21). The pin levels carry start bit, data bits
// least significant first and stop bit; an inverted line carries their
// complements.
TEST(GpsimRtlSoftLibraries, SoftUartSendsFramesWithTheComputedBitTime) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const char *device : {Pic16, Pic18}) {
    for (int inverted : {0, 1}) {
      SCOPED_TRACE(std::string(device) + (inverted ? " inverted" : ""));
      TTempDir dir;
      TE2eBuild b = BuildProgram(dir, device, 8,
                                 "program main;\nbegin\n  soft_uart_init(PORTB, 0, 6, 9600, " +
                                     std::to_string(inverted) + ");\n  Soft_Uart_Write($A5);\nend.\n");
      ASSERT_EQ(b.Status, 0) << b.Output;
      EXPECT_NE(b.Output.find("W-6\tWarning: Generated baud rate is 9524 bps"), std::string::npos) << b.Output;
      // PIC18 writes the pin through LATB.
      const std::string latch = IsPic18(device) ? "latb" : "portb";
      std::string log;
      TE2eRun run = RunLogged(dir, device, b, 4000, latch, log);
      ASSERT_TRUE(run.Ok) << run.Log;
      std::vector<int> values = LoggedWrites(log, latch);
      std::vector<long long> cycles = LoggedWriteCycles(log, latch);
      ASSERT_EQ(values.size(), cycles.size());
      // The last ten writes are the frame (su_internal wrote the idle level).
      ASSERT_GE(values.size(), 10u) << log;
      values.erase(values.begin(), values.end() - 10);
      cycles.erase(cycles.begin(), cycles.end() - 10);
      const int frame = (0xA5 << 1) | (1 << 9);  // start 0, data, stop 1
      for (int k = 0; k < 10; ++k) {
        const int level = ((frame >> k) & 1) ^ inverted;
        EXPECT_EQ((values[size_t(k)] >> 6) & 1, level) << "bit " << k;
        if (k > 0) {
          EXPECT_EQ(cycles[size_t(k)] - cycles[size_t(k - 1)], 210) << "bit " << k;
        }
      }
    }
  }
}

// The bit time does not depend on where the library's cells lie or on what
// the program did before: with the program's own RAM in front of them the
// routine's parameter and the bit time's cell lie in banked RAM (beyond the
// PIC18 access bank), and a routine that leaves another bank selected runs
// right before the frame. Every bit still takes 10 x D cycles.
TEST(GpsimRtlSoftLibraries, SoftUartBitTimeDoesNotDependOnBanks) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  struct TCase {
    const char *Device;
    int Pad;  // bytes of program RAM in front of the library's cells
  };
  const TCase cases[] = {{Pic16, 0}, {Pic16, 80}, {Pic18, 0}, {Pic18, 200}, {Pic18, 400}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " with " + std::to_string(c.Pad) + " bytes in front");
    TTempDir dir;
    const bool pic18 = IsPic18(c.Device);
    std::string source = "program main;\nvar\n  distant: byte; absolute " + std::string(pic18 ? "$250" : "$120") +
                         ";\n";
    if (c.Pad > 0) source += "  pad: array[0.." + std::to_string(c.Pad - 1) + "] of byte;\n";
    source += "\nprocedure leave_distant;\nbegin\n  distant := distant + PORTC;\nend;\n\nbegin\n";
    if (c.Pad > 0) source += "  pad[" + std::to_string(c.Pad - 1) + "] := PORTC;\n";
    source += "  soft_uart_init(PORTB, 0, 6, 9600, 0);\n  leave_distant;\n  Soft_Uart_Write($A5);\nend.\n";
    TE2eBuild b = BuildProgram(dir, c.Device, 8, source);
    ASSERT_EQ(b.Status, 0) << b.Output;
    const std::string latch = pic18 ? "latb" : "portb";
    std::string log;
    TE2eRun run = RunLogged(dir, c.Device, b, 4000, latch, log);
    ASSERT_TRUE(run.Ok) << run.Log;
    std::vector<long long> cycles = LoggedWriteCycles(log, latch);
    ASSERT_GE(cycles.size(), 10u) << log;
    cycles.erase(cycles.begin(), cycles.end() - 10);
    for (size_t k = 1; k < cycles.size(); ++k) EXPECT_EQ(cycles[k] - cycles[k - 1], 210) << "bit " << k;
  }
}

}  // namespace
