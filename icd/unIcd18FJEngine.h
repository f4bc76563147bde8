// TForm_ICD18FJ: the ICD engine of the PIC18FJ family (family 7 "18FJ").
// Its data model and requests are the PIC18 engine's (4096 bytes of RAM,
// the seven-register context redirect, byte-addressed program memory, the
// return stack, the dispatcher's breakpoint tables and block); its
// protocol is the command set of the 16-bit family group behind the bytes
// 9 and 5 (TIcdLead9Engine), for the "Quirendo prog" programmer. It
// measures the target clock, keeps a 64-byte image of the target's debug
// registers 0xFA0..0xFDF with up to five hardware breakpoints and the
// stopwatch, serves step out, and has no data EEPROM.
//
// Debug-register image (byte k stands for register 0xFA0 + k): 0xFA0 0x88
// after reset; 0xFA7..0xFAA the stopwatch count, low byte first; 0xFAB
// 0x80; 0xFAC 0 (0x10 breakpoint 1 in use, 0x40 stopwatch in use, bits 0..1
// the halt cause beyond three breakpoints); 0xFB5 1 (bits 2..5 the halt
// cause); the breakpoint groups of four bytes (pass count, two address or
// value bytes, control) at 0xFB6 (1), 0xFB1 (2), 0xFAD (3), 0xFBA (4),
// 0xFBE (5), each 0, 0xFF, 0xFF, 0x0F after reset.
//
// Beyond the plain design (each mends a fault or fills an open point):
// - the SFR window starts at the device's access-bank split (the
//   dispatcher sets it as for the PIC18 family); at 0xF60 a 128-byte window
//   missed 0xFE0..0xFFF;
// - a failed transfer of the register read before a run, of any register
//   write (the 37-byte write of the advanced path included, whose reply
//   status is still not examined), of the step-out flag, of a RAM
//   write-back or of the run command gives -7 with Running False;
// - the step-out flag goes out before every run, the advanced path
//   included, so a flag left from a step out cannot turn a later run into
//   one;
// - reads that fail in transfer give -7 and leave the mirrors as they were;
// - a RAM segment starts only where its header and one data byte fit (the
//   base's packer), so no block ends in a segment of count 0;
// - SetRamByte clears only the dirty bits of the 24-byte context area;
//   edits of the seven redirected registers are written back through it;
// - the request counters are cleared at Connect and at the end of a
//   session;
// - with advanced breakpoints on, the debug registers of the page go out
//   only while one of its five slots is set and not for a reset-and-run:
//   the plain breakpoints act otherwise (the events alone arm nothing).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "unIcdLead9Engine.h"

class TForm_ICD18FJ : public TIcdLead9Engine {
public:
  static constexpr uint32_t EmptyAddress18FJ = 0x1FFFFE;
  static constexpr uint32_t DebugRegisterBase = 0xFA0;
  static constexpr int32_t DebugRegisterCount = 64;
  static constexpr int32_t ContextAreaSize = 24;
  static constexpr uint32_t LowestVersion = 0x0107090F;

  TForm_ICD18FJ(TForm_Dbg &Dbg, TForm_USB &Usb);

  // --- what the dispatcher calls beyond TIcdEngine ---
  uint16_t CodeWord(uint32_t Address) const override { return Address <= 0x7FFFF ? CodeMirror[Address] : 0; }
  void ApplyDevice(const TDEVchipData *Dev) override { ApplyPic18Device(Dev, SfrWindowStart); }
  void ResetAdvancedSettings() override { AdvSettings.Reset(EmptyAddress); }
  // The capability byte is signed: 0x80..0xFF give no step out.
  bool CanStepOut() const override { return int8_t(Capability) >= 1; }

  // --- the debug-register image ---
  // The image's reset values over the registers as the target has them
  // (read while a session is open); false when that read failed.
  bool ResetDebugRegisters();
  // The advanced-breakpoint settings, or the dispatcher's user breakpoints,
  // into the image (after ResetDebugRegisters); false as that.
  bool ApplyAdvancedDebugRegisters();
  bool BuildUserDebugRegisters();
  // Writes Count registers of the image from Register: 0, or -7 when the
  // transfer failed or (with CheckStatus) the reply status is not 0.
  int32_t WriteDebugRegisters(uint32_t Register, int32_t Count, bool CheckStatus = true);
  // Waits 0.25 s and measures the target clock: the count (> 0), 0 for a
  // count of 0, -1 or -2 when the clock was not measured, -7 when the query
  // failed in transfer. Tells the frequency text (" Freq: 4.000 MHz",
  // " Freq: 0? MHz" or " Freq: ? MHz").
  int64_t MeasureClock();
  uint8_t &DebugRegister(uint32_t Register) { return DebugRegisters[Register - DebugRegisterBase]; }
  uint8_t DebugRegister(uint32_t Register) const { return DebugRegisters[Register - DebugRegisterBase]; }
  // The halt cause of the last halt: register 0xFB5's bits 2..5, with more
  // than three breakpoints also 0xFAC's bits 0..1.
  uint8_t HaltCause() const { return TargetStatus.Reserved[1]; }

  std::vector<uint8_t> CodeMirror;
  std::array<int32_t, 32> ReturnStack{};
  uint8_t StackPointer = 0;
  TAdvBreakSettings18FJ AdvSettings;
  uint32_t StopwatchCount = 0;  // the stopwatch registers as read at the last halt
  uint16_t SfrWindowSize = 160;
  uint16_t SfrWindowStart = 0xF60;
  uint8_t BankCount = 16;
  std::array<uint8_t, DebugRegisterCount> DebugRegisters{};

protected:
  uint32_t Redirect(uint32_t p) const override { return Pic18ContextRedirect(p, ContextAddress); }
  // Capability query and clock measurement: 0, -7 or -8.
  int32_t AfterEnter() override;
  int32_t ServeRun(bool FromReset) override;
  int32_t ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) override;
  int32_t ReadCode(int32_t First, int32_t Last) override;
  int32_t ReadEeprom(uint32_t, uint32_t) override { return 0; }
  std::string EepromWriteCommand(uint32_t, uint8_t) const override { return ""; }
  TProgrammerMsgSlot &BroadcastSlot() override { return FDbg.MsgSlotTervanto2; }
  bool VersionAccepted(uint32_t Version) const override { return Version >= LowestVersion; }
  void HaltedStatus(TIcdTargetStatus &Status) override;
  void AfterHalt() override;

private:
  // The image's reset values alone.
  void ResetImage();
  // A breakpoint group (1..5) of the image: its four bytes.
  uint8_t *Group(int Breakpoint);
  // The register writes of a run: 0 or -7.
  int32_t WriteRunRegisters(bool Advanced);
};
