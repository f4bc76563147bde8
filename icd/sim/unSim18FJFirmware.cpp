// The PIC18FJ part of the simulated debug firmware: the frames behind the
// bytes 9 and 5, on our PIC18 simulator. What the firmware makes of the
// debug registers is ours (icd/sim/README.md):
// - breakpoint 1 is in use when register 0xFAC has 0x10; breakpoints 2..5
//   when their group is not at its reset value (0, 0xFF, 0xFF, 0x0F), and
//   they halt when their control byte has 0x10; breakpoints 4 and 5 only
//   when the run command says more than three;
// - with 0x40 in 0xFAC the stopwatch counts the target's cycles from a hit
//   of breakpoint 2 to a hit of breakpoint 3; without it, the cycles of
//   every run; either way it adds to registers 0xFA7..0xFAA;
// - at a halt, the halt-cause bit: 0xFB5 0x04, 0x08, 0x10 for breakpoints
//   1, 2, 3, 0xFAC 0x01, 0x02 for breakpoints 4, 5, 0xFB5 0x20 for any other
//   halt (a step, the halt command, an instruction that cannot run).
#include <algorithm>
#include <cmath>

#include "debugger/unPic18Simulator.h"
#include "unSimIcdFirmware.h"

namespace {

constexpr uint8_t StatusOk = 0;
constexpr uint32_t ImageBase = 0xFA0;
// The first register of the group of breakpoints 1..5.
constexpr uint32_t GroupRegister[5] = {0xFB6, 0xFB1, 0xFAD, 0xFBA, 0xFBE};

struct TCause {
  uint32_t Register;
  uint8_t Bit;
};
constexpr TCause GroupCause[5] = {{0xFB5, 0x04}, {0xFB5, 0x08}, {0xFB5, 0x10}, {0xFAC, 0x01}, {0xFAC, 0x02}};
constexpr TCause OtherCause = {0xFB5, 0x20};

}  // namespace

void TSimIcdFirmware::SetClockMhz(double Mhz) {
  ClockCount = Mhz > 0 ? uint32_t(std::lround(16003.0 * 16.0 / Mhz)) : 0;
}

uint32_t TSimIcdFirmware::StopwatchRegisters() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < 4; ++i) count |= uint32_t(DebugImage[7 + i]) << (8 * i);
  return count;
}

void TSimIcdFirmware::ResetDebugImage() {
  DebugImage.fill(0);
  DebugImage[0xFA0 - ImageBase] = 0x88;
  DebugImage[0xFAB - ImageBase] = 0x80;
  DebugImage[0xFB5 - ImageBase] = 1;
  for (uint32_t r : GroupRegister) {
    uint8_t *g = &DebugImage[r - ImageBase];
    g[0] = 0;
    g[1] = 0xFF;
    g[2] = 0xFF;
    g[3] = 0x0F;
  }
}

void TSimIcdFirmware::Frame18FJ(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) {
  auto at = [&](size_t i) -> uint8_t { return i < p.size() ? p[i] : 0x20; };
  auto ok = [&] { reply.assign(1, StatusOk); };
  if (SessionFrame(p, reply, pipe)) return;
  switch (at(0)) {
    case 0x03:
      if (at(1) == 0x01 && DebugMode) {
        Reset();
        SaveContext();
        ok();
      }
      return;
    case 0x05: {
      Advance();
      const uint32_t pc = uint32_t(PC());
      pipe = {uint8_t((Running ? 0 : 0x02) | (DebugMode ? 0x01 : 0)), 0, 0, 0, uint8_t(pc), uint8_t(pc >> 8),
              uint8_t(pc >> 16), 0};
      ok();
      return;
    }
    case 0x04: Command18FJ(p, reply, pipe); return;
    default: return;
  }
}

// The commands behind 04; p[0] is the 04.
void TSimIcdFirmware::Command18FJ(std::span<const uint8_t> p, std::vector<uint8_t> &reply,
                                  std::vector<uint8_t> &pipe) {
  auto at = [&](size_t i) -> uint8_t { return i < p.size() ? p[i] : 0x20; };
  auto ok = [&] { reply.assign(1, StatusOk); };
  const uint8_t op = at(1);
  switch (op) {
    case 0x00:  // clock query
      reply = {ClockStatus, uint8_t(ClockCount), uint8_t(ClockCount >> 8), uint8_t(ClockCount >> 16),
               uint8_t(ClockCount >> 24)};
      return;
    case 0x0F: reply = {Capability}; return;
    case 0x0C: {  // return stack, stack pointer, context address
      pipe.assign(96, 0);
      const std::vector<int32_t> &stack = F18->ReturnStack;
      for (size_t i = 0; i < stack.size() && i < 31; ++i) {
        const uint32_t a = uint32_t(stack[i]);
        pipe[3 * i] = uint8_t(a >> 16);
        pipe[3 * i + 1] = uint8_t(a >> 8);
        pipe[3 * i + 2] = uint8_t(a);
      }
      pipe[93] = uint8_t(std::min<size_t>(stack.size(), 31));
      pipe[94] = uint8_t(ContextAddress >> 8);
      pipe[95] = uint8_t(ContextAddress);
      return ok();
    }
    case 0x02: {  // read RAM
      const uint32_t a = uint32_t(at(2)) << 8 | at(3), n = at(4) ? at(4) : 256;
      for (uint32_t i = 0; i < n; ++i) pipe.push_back(a + i < 4096 ? ReadRam(a + i) : 0);
      return ok();
    }
    case 0x03:
      if (WriteSegments(at(2), at(3))) ok();
      return;
    case 0x04: {  // read debug registers
      const uint32_t r = uint32_t(at(2)) << 8 | at(3), n = at(4);
      if (r < ImageBase || n == 0 || r - ImageBase + n > DebugImage.size()) return;
      pipe.assign(DebugImage.begin() + (r - ImageBase), DebugImage.begin() + (r - ImageBase + n));
      return ok();
    }
    case 0x05: {  // write debug registers from the block
      const uint32_t r = uint32_t(at(4)) << 8 | at(5), n = at(6);
      if (r < ImageBase || n == 0 || r - ImageBase + n > DebugImage.size() || !SumMatches(FBlock, at(2), at(3)))
        return;
      std::copy_n(FBlock.begin(), n, DebugImage.begin() + (r - ImageBase));
      FBlock.clear();
      return ok();
    }
    case 0x0A:
      StepOutFlag = at(2) == 1;
      return ok();
    case 0x0B: {  // 256 bytes of program memory
      const uint32_t a = uint32_t(at(2) & 0x3F) << 16 | uint32_t(at(3)) << 8 | at(4);
      if (at(5) != 0x80 || a + 256 > Code.size()) return;
      pipe.assign(Code.begin() + a, Code.begin() + a + 256);
      return ok();
    }
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09: {  // run: 04 M U K R H S0 S1 S2 SL SH
      if (!DebugMode || Running) return;
      TRun run;
      run.Mode = at(4);
      run.SingleStep = op >= 8;
      run.StepOut = StepOutFlag && run.SingleStep;
      run.Hardware = at(5);
      run.StopAddress = uint32_t(at(8)) << 16 | uint32_t(at(7)) << 8 | at(6);
      if (BeginRun(run, false, at(9), at(10))) ok();
      return;
    }
    default: return;
  }
}

bool TSimIcdFirmware::WriteSegments(uint8_t sl, uint8_t sh) {
  if (!SumMatches(FBlock, sl, sh)) return false;
  // Segments: address high, low, count, the bytes; a count of 0, or fewer
  // than three bytes left, ends the block.
  for (size_t i = 0; i + 3 <= FBlock.size();) {
    const uint32_t a = uint32_t(FBlock[i]) << 8 | FBlock[i + 1], n = FBlock[i + 2];
    if (n == 0) break;
    for (uint32_t k = 0; k < n && i + 3 + k < FBlock.size(); ++k)
      if (a + k < 4096) WriteRam(a + k, FBlock[i + 3 + k]);
    i += 3 + n;
  }
  FBlock.clear();
  return true;
}

void TSimIcdFirmware::LoadGroups18FJ(int Hardware) {
  const uint8_t fac = DebugImage[0xFAC - ImageBase];
  FStopwatchCoordinated = (fac & 0x40) != 0;
  FStopwatchCounting = !FStopwatchCoordinated;
  FStopwatchFrom = Target().CycleCount;
  for (size_t k = 0; k < FGroups.size(); ++k) {
    TBreakGroup &g = FGroups[k];
    g = TBreakGroup();
    const uint8_t *b = &DebugImage[GroupRegister[k] - ImageBase];
    const bool reset = b[1] == 0xFF && b[2] == 0xFF && b[3] == 0x0F;
    if ((k == 0 ? (fac & 0x10) == 0 : reset) || (k >= 3 && Hardware <= 3)) continue;
    g.Used = true;
    g.Pass = b[0];
    g.FileRegister = (b[3] & 0x80) != 0;
    if (g.FileRegister) {
      g.Address = uint32_t(b[3] & 0x0F) << 8 | b[2];
      g.Write = (b[3] & 0x40) != 0;
      g.Equal = (b[3] & 0x20) != 0;
      g.Value = b[1];
    } else {
      g.Address = (uint32_t(b[2]) << 8 | b[1]) * 2;
    }
    g.Halts = k == 0 || (b[3] & 0x10) != 0;
  }
}

static void AddToStopwatch(std::array<uint8_t, 64> &image, uint64_t cycles) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < 4; ++i) count |= uint32_t(image[7 + i]) << (8 * i);
  count = uint32_t(count + cycles);
  for (uint32_t i = 0; i < 4; ++i) image[7 + i] = uint8_t(count >> (8 * i));
}

bool TSimIcdFirmware::GroupHit18FJ(size_t g) {
  const uint64_t now = Target().CycleCount;
  if (FStopwatchCoordinated && g == 1 && !FStopwatchCounting) {
    FStopwatchCounting = true;
    FStopwatchFrom = now;
  } else if (FStopwatchCoordinated && g == 2 && FStopwatchCounting) {
    AddToStopwatch(DebugImage, now - FStopwatchFrom);
    FStopwatchCounting = false;
  }
  if (!FGroups[g].Halts) return false;
  FHaltGroup = int(g);
  return true;
}

void TSimIcdFirmware::Halted18FJ() {
  if (FStopwatchCounting) AddToStopwatch(DebugImage, Target().CycleCount - FStopwatchFrom);
  FStopwatchCounting = false;
  const TCause c = FHaltGroup >= 0 ? GroupCause[FHaltGroup] : OtherCause;
  DebugImage[c.Register - ImageBase] |= c.Bit;
  FHaltGroup = -1;
}
