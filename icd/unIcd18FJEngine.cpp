/*
 * Drives a PIC18FJ target through a host-side image of its debug registers, which is rebuilt for
 * each run and read back at each halt. ServeRun writes dirty RAM, builds the image from either the
 * advanced settings or the user breakpoint table, writes it in pieces and then sends the run
 * command. After a halt, HaltedStatus refreshes the image and takes the halt cause from it, and
 * AfterHalt takes the stopwatch count from the same image. RAM reads also bring the return stack
 * and the debug executive's context area.
 */
#include "unIcd18FJEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// The first register of each breakpoint group, breakpoints 1..5.
constexpr uint32_t GroupRegister[6] = {0, 0xFB6, 0xFB1, 0xFAD, 0xFBA, 0xFBE};

// The target clock in MHz is ClockCountMhz / the clock query's count.
constexpr double ClockCountMhz = 16003.0 * 16.0;

}  // namespace

TForm_ICD18FJ::TForm_ICD18FJ(TForm_Dbg &Dbg, TForm_USB &Usb)
    : TIcdLead9Engine(Dbg, Usb, Family18FJ, 5, 4096, 0, EmptyAddress18FJ, ContextAreaSize), CodeMirror(0x80000, 0xFF) {
  HardwareBreakpoints = 5;
  DataMemorySize = 256;
  ProgramMemorySize = 4096;
  RunMode = 1;
  // No session exists yet, so this gives the image its defaults without any transfer.
  ResetImage();
  ResetAdvancedSettings();
}

// ------------------------------------------------------ debug registers

uint8_t *TForm_ICD18FJ::Group(int Breakpoint) { return &DebugRegister(GroupRegister[Breakpoint]); }

// Sets the idle state of the registers this engine manages and leaves the rest of the image alone.
// The groups are four bytes each and not in breakpoint order: breakpoint 3 is at 0xFAD, 2 at
// 0xFB1, 1 at 0xFB6, 4 at 0xFBA and 5 at 0xFBE.
void TForm_ICD18FJ::ResetImage() {
  DebugRegister(0xFA0) = 0x88;
  for (uint32_t r = 0xFA7; r <= 0xFAA; ++r) DebugRegister(r) = 0;
  DebugRegister(0xFAB) = 0x80;
  DebugRegister(0xFAC) = 0;
  DebugRegister(0xFB5) = 1;
  for (int b = 1; b <= 5; ++b) {
    uint8_t *g = Group(b);
    g[0] = 0;
    g[1] = 0xFF;
    g[2] = 0xFF;
    g[3] = 0x0F;
  }
}

// Reads the target's block before applying the defaults, so registers that ResetImage does not
// touch keep the target's values when they are written back. The defaults are applied even if the
// read fails; the caller decides from the result.
bool TForm_ICD18FJ::ResetDebugRegisters() {
  DebugRegisters.fill(0);
  // Outside a session the read transfers nothing.
  const bool read = !SessionActive || ReadDebugBlock(IcdPayload({0x0F, 0xA0, 0x40}), DebugRegisterCount, DebugRegisters);
  ResetImage();
  return read;
}

bool TForm_ICD18FJ::ApplyAdvancedDebugRegisters() {
  const bool read = ResetDebugRegisters();
  const TAdvBreakSettings18FJ &s = AdvSettings;
  const int slots = HardwareBreakpoints > 3 ? 5 : 3;
  for (int i = 1; i <= slots; ++i) {
    const size_t k = size_t(i);
    if (!s.Enabled[k]) continue;
    uint8_t *g = Group(i);
    g[0] = s.PassCount[k];
    // A register breakpoint holds the data address in byte 2 and the low bits of byte 3. A write
    // break on 0xF81 in slot 2 gives 00 81 DF after the pass count.
    if (s.FileRegisterBreak[k]) {
      const uint16_t reg = s.RegisterAddress[k];
      g[1] = 0;
      g[2] = uint8_t(reg & 0xFF);
      uint8_t control = uint8_t((reg >> 8) & 0x0F);
      if (s.WriteAccess[k]) {
        control |= 0x40;
      } else {
        g[1] = s.Value[k];
        if (s.ValueEqual[k]) control |= 0x20;
      }
      control |= 0x80;
      if (i > 1) control |= 0x10;
      g[3] = control;
    } else {
      // Instructions sit at even addresses, so bit 0 is dropped: 0x1234 is stored as 0x1A and
      // 0x09.
      g[1] = uint8_t((s.Address[k] >> 1) & 0xFF);
      g[2] = uint8_t((s.Address[k] >> 9) & 0xFF);
      g[3] = i == 1 ? 0 : 0x10;
    }
  }
  // Breakpoint 1 has its 0x10 bit here; the others carry it in their own fourth byte.
  if (s.Enabled[1]) DebugRegister(0xFAC) |= 0x10;
  if (s.StopwatchEnabled) {
    // Breakpoints 2 and 3 start and stop the stopwatch; bit 0x10 says
    // whether they also halt.
    auto halt = [&](int b, bool on) {
      if (s.Enabled[size_t(b)]) Group(b)[3] = uint8_t((Group(b)[3] & ~0x10) | (on ? 0x10 : 0));
    };
    halt(2, s.HaltOnStart);
    halt(3, s.HaltOnStop);
    if (s.ResetStopwatchOnRun) AdvSettings.StopwatchStart = 0;
    // The start value goes in low byte first, the order in which AfterHalt puts the count
    // together.
    for (uint32_t i = 0; i < 4; ++i) DebugRegister(0xFA7 + i) = uint8_t(AdvSettings.StopwatchStart >> (8 * i));
    DebugRegister(0xFAC) |= 0x40;
  }
  return read;
}

bool TForm_ICD18FJ::BuildUserDebugRegisters() {
  const bool read = ResetDebugRegisters();
  const TICD_StdDbgRec &rec = FDbg.StdDbgRec;
  const bool any = std::any_of(rec.UserBreaks.begin(), rec.UserBreaks.end(), [](const TBreakRec &b) { return b.Active; });
  // While stepping, the groups stay at their defaults, so ServeRun must have set Stepping before
  // this call.
  if (!any || rec.Stepping) return read;
  const int entries = HardwareBreakpoints > 3 ? 5 : 3;
  for (int e = 0; e < entries; ++e) {
    const TBreakRec &b = rec.UserBreaks[size_t(e)];
    if (!b.Active) continue;
    // Entry e always takes breakpoint e + 1, so an inactive entry leaves a gap and its group keeps
    // the defaults.
    uint8_t *g = Group(e + 1);
    const uint32_t a = uint32_t(b.Address);
    g[0] = 0;
    g[1] = uint8_t((a >> 1) & 0xFF);
    g[2] = uint8_t((a >> 9) & 0xFF);
    g[3] = e == 0 ? 0 : 0x10;
    if (e == 0) DebugRegister(0xFAC) |= 0x10;
  }
  return read;
}

// A range outside the image gives -7, like a failed transfer, and nothing is sent.
int32_t TForm_ICD18FJ::WriteDebugRegisters(uint32_t Register, int32_t Count, bool CheckStatus) {
  const size_t from = Register - DebugRegisterBase;
  if (Register < DebugRegisterBase || from + size_t(Count) > DebugRegisters.size()) return -7;
  const std::span<const uint8_t> bytes(DebugRegisters.data() + from, size_t(Count));
  return WriteDebugBlock(bytes, IcdPayload({int(Register >> 8), int(Register & 0xFF), Count}), CheckStatus) ? 0 : -7;
}

int32_t TForm_ICD18FJ::WriteRunRegisters(bool Advanced) {
  const bool stopwatch = !Advanced || (AdvSettings.StopwatchEnabled && AdvSettings.ResetStopwatchOnRun);
  // Each write only while the ones before it gave 0.
  if (const int32_t r = WriteDebugRegisters(0xFB5, 1); r != 0) return r;
  if (const int32_t r = WriteDebugRegisters(0xFA0, 1); r != 0) return r;
  // Both forms end at 0xFB9; the shorter one starts at 0xFAB and so leaves the stopwatch bytes
  // 0xFAA and below untouched on the target, letting a count continue across runs. The last write
  // covers 0xFBA..0xFDE with breakpoints 4 and 5.
  if (const int32_t r = stopwatch ? WriteDebugRegisters(0xFA7, 19) : WriteDebugRegisters(0xFAB, 15); r != 0) return r;
  // The advanced path does not look at this write's reply status.
  if (HardwareBreakpoints > 3) return WriteDebugRegisters(0xFBA, 37, !Advanced);
  return 0;
}

// ----------------------------------------------------------------- clock

int64_t TForm_ICD18FJ::MeasureClock() {
  // Returns the count or a negative code, hence the 64-bit result: -7 for a failed transfer, -2
  // for status 2, -1 for other nonzero statuses. A count of 16003 corresponds to 16 MHz.
  FUsb.WaitSeconds(0.25);
  uint8_t status = 0;
  uint32_t count = 0;
  if (!QueryClock(status, count)) return -7;
  auto tell = [this](const std::string &text) {
    if (FDbg.OnFrequencyText) FDbg.OnFrequencyText(text);
  };
  if (status != 0) {
    tell(" Freq: ? MHz");
    return status == 2 ? -2 : -1;
  }
  tell(count != 0 ? ClockFrequencyText(ClockCountMhz / double(count)) : " Freq: 0? MHz");
  return count;
}

int32_t TForm_ICD18FJ::AfterEnter() {
  FUsb.WaitSeconds(0.1);
  if (!Command(IcdPayload({0x04, 0x0F}), 1, 0)) return -7;
  Capability = Reply9().Echo[0];
  const int64_t clock = MeasureClock();
  if (clock == -7) return -7;
  // A count of 0 is refused as well, since no frequency follows from it.
  if (clock <= 0) {
    Command(IcdPayload({0x01, 0x02}), 0);
    FUsb.WaitSeconds(0.1);
    return -8;
  }
  return 0;
}

// ------------------------------------------------------------------ poll

void TForm_ICD18FJ::HaltedStatus(TIcdTargetStatus &s) {
  // A failed read keeps the image as it was.
  ReadDebugBlock(IcdPayload({0x0F, 0xA0, 0x40}), DebugRegisterCount, DebugRegisters);
  // The two masks do not overlap, so both sources fit in one byte: 0x04 from here and 0x01 from
  // 0xFAC give 0x05.
  uint8_t cause = DebugRegister(0xFB5) & 0x3C;
  if (HardwareBreakpoints > 3) cause |= DebugRegister(0xFAC) & 0x03;
  s.Reserved[1] = cause;
}

// Takes the stopwatch from the image, so the registers must have been read since the halt, as
// HaltedStatus does.
void TForm_ICD18FJ::AfterHalt() {
  StopwatchCount = 0;
  for (uint32_t i = 0; i < 4; ++i) StopwatchCount |= uint32_t(DebugRegister(0xFA7 + i)) << (8 * i);
  MeasureClock();
}

// ------------------------------------------------------------------- run

int32_t TForm_ICD18FJ::ServeRun(bool FromReset) {
  if (!SessionActive) return -1;
  Running = false;
  if (FromReset) {
    if (!Command(IcdPayload({0x03, 0x01}), 0)) return -7;
  } else if (!WriteDirtySegments(4096, TSegmentHeader::HighLowCount)) {
    return -7;
  }
  std::array<uint8_t, 256> block{};
  uint16_t sum = 0;
  int m = 6, u = 0, k = 0;
  int32_t written;
  TICD_StdDbgRec &rec = FDbg.StdDbgRec;
  // As on the PIC18F engine: the page's breakpoints only while a slot of
  // it is set, and never for the reset-and-run of a session's start.
  bool advanced = false;
  if (FDbg.AdvancedBreakpointsEnabled && !FromReset) {
    AdvSettings.SingleStep = false;
    if (FDbg.Page18FJ) FDbg.Page18FJ->CollectSettings(AdvSettings);
    advanced = AdvSettings.AnySlotEnabled();
  }
  // The advanced path leaves the breakpoint block, its sum and both counts at 0, so the table's
  // user and call breakpoints play no part in such a run.
  if (advanced) {
    if (!SendStepOutFlag(RunMode == 16)) return -7;
    if (!ApplyAdvancedDebugRegisters()) return -7;
    written = WriteRunRegisters(true);
    m = AdvSettings.FreezePeripherals ? 7 : 6;
  } else {
    rec.Stepping = false;
    // More user breakpoints than the hardware holds means stepping, with none of them placed in
    // the registers.
    if (RunMode == 1) rec.Stepping = rec.UserBreakCount > HardwareBreakpoints;
    if (RunMode == 2 || RunMode == 4 || RunMode == 8 || RunMode == 16) rec.Stepping = true;
    if (!SendStepOutFlag(RunMode == 16)) return -7;
    if (!BuildUserDebugRegisters()) return -7;
    written = WriteRunRegisters(false);
    sum = FDbg.BuildBreakpointBlock(block);
    // The base value 6 gains 2 for stepping and 1 for the peripheral freeze, giving 6..9.
    m = 6 + (rec.Stepping ? 2 : 0) + (rec.PeripheralFreeze ? 1 : 0);
    u = rec.UserBreakCount;
    k = rec.CallBreakCount;
  }
  if (written != 0) return written;
  const uint32_t s = StopAddress;
  const std::string run = IcdPayload({0x04, m, u, k, RunMode, HardwareBreakpoints, int(s & 0xFF), int((s >> 8) & 0xFF),
                                   int((s >> 16) & 0xFF), sum & 0xFF, sum >> 8});
  if (!SendBlock(block, run)) return -7;
  Running = true;
  return 0;
}

// ----------------------------------------------------------------- reads

int32_t TForm_ICD18FJ::ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) {
  AbortTransfer = false;
  ProgressPercent = 0;
  if (!Command(IcdPayload({0x04, 0x0C}), 96) || Reply9().Status != 0) return -7;
  const auto &d = Reply9().Data;
  std::array<int32_t, 32> stack{};
  // The 96 reply bytes are 31 stack entries of 3 bytes, high byte first, then the stack pointer
  // and the context address. Entry 0 has no data and stays 0.
  for (size_t i = 1; i <= 31; ++i) {
    const size_t at = 3 * (i - 1);
    stack[i] = d[at] << 16 | d[at + 1] << 8 | d[at + 2];
  }
  const uint8_t sp = d[93];
  const uint16_t context = uint16_t(d[94] << 8 | d[95]);
  // The address comes from the target, so it is checked before it is used to read and index the
  // 4096-byte image.
  if (context + ContextAreaSize > 4096) return -7;
  std::vector<uint8_t> image = RamMirror;
  // n bytes (1..256) from a into the image.
  auto read = [&](uint32_t a, uint32_t n) {
    // A full block of 256 bytes is sent as length 0, because the length has only one byte.
    if (!Command(IcdPayload({0x04, 0x02, int(a >> 8), int(a & 0xFF), int(n & 0xFF)}), int32_t(n)) ||
        Reply9().Status != 0)
      return false;
    for (uint32_t i = 0; i < n && a + i < image.size(); ++i) image[a + i] = Reply9().Data[i];
    return true;
  };
  auto failed = [this] {
    ProgressPercent = 0;
    return -7;
  };
  auto commit = [&] {
    RamMirror = image;
    ReturnStack = stack;
    StackPointer = sp;
    ContextAddress = context;
    ProgressPercent = 0;
    return 0;
  };
  if (!read(context, ContextAreaSize)) return failed();
  // An abort still stores what arrived together with the stack, but leaves the dirty marks in
  // place.
  if (AbortTransfer) return commit();
  const int32_t first = std::max<int32_t>(First, RamStart);
  const int32_t last = std::min<int32_t>(Last, int32_t(SfrWindowStart) - 1);
  const int64_t total = std::max(last - first + 1, 0) + (IncludeSfr ? SfrWindowSize : 0);
  int64_t done = 0;
  if (RamStart <= last) {
    for (int32_t a = first; a <= last;) {
      const int32_t n = std::min(last - a + 1, 256);
      if (!read(uint32_t(a), uint32_t(n))) return failed();
      a += n;
      done += n;
      ProgressPercent = IcdPercent(done, total);
      FUsb.Clock().Pump();
      if (AbortTransfer) return commit();
    }
  }
  if (IncludeSfr && SfrWindowSize > 0) {
    // The single SFR read is capped at 256 bytes and at the end of the 4096-byte memory.
    const uint32_t n = std::min<uint32_t>({SfrWindowSize, 256u, 4096u - std::min<uint32_t>(SfrWindowStart, 4096)});
    if (n > 0 && !read(SfrWindowStart, n)) return failed();
    ProgressPercent = IcdPercent(done + SfrWindowSize, total);
    FUsb.Clock().Pump();
  }
  // The stack pointer byte could exceed the array, so the index is capped at 31.
  Pic18ShowContext(image, context, stack[std::min<size_t>(sp, 31)]);
  commit();
  std::fill(RamDirty.begin(), RamDirty.end(), 0);
  return 0;
}

// Supplies only the transfer of one 256-byte block; a false result reports a failed command or a
// nonzero reply status to ReadCodeBlocks.
int32_t TForm_ICD18FJ::ReadCode(int32_t First, int32_t Last) {
  return ReadCodeBlocks(CodeMirror, First, Last, [this](int32_t a, uint8_t *bytes) {
    if (!Command(IcdPayload({0x04, 0x0B, (a >> 16) & 0x3F, (a >> 8) & 0xFF, a & 0xFF, 0x80}), 256) ||
        Reply9().Status != 0)
      return false;
    std::copy_n(Reply9().Data.begin(), 256, bytes);
    return true;
  });
}
