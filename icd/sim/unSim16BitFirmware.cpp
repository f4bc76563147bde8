/*
 * Answers the debug frames of a 16-bit target from plain memory, without running any instruction.
 * PipeWritten leaves the latest pipe block in FBlock, and the frames that use it carry its sum, so
 * a block has to be written before its frame. A run command records itself in Runs, settles at
 * once in FHaltAt where the run will end, and restores the context. Status polls then count
 * towards that halt, which saves the context again. While Running is set, PC keeps the address the
 * run started from.
 */
#include "unSim16BitFirmware.h"

#include <algorithm>

namespace {

constexpr uint8_t StatusOk = 0, StatusRefused = 1;
constexpr uint32_t EepromBase = 0x800000 - 4096;
constexpr uint32_t NoStop = 0x7FFFFE;

// The registers kept in the context area: first, last, offset.
struct TRow {
  uint32_t First, Last, Offset;
};
// The offsets follow on without a gap: 12 bytes at 8, 4 at 20, 4 at 24, 2 at 28 and 2 at 30,
// ending at 31. SaveContext and RestoreContext both walk this table, so a changed row must not
// overlap another.
constexpr TRow Rows[5] = {{0x000, 0x00B, 8}, {0x018, 0x01B, 20}, {0x01E, 0x021, 24}, {0x032, 0x033, 28}, {0x042, 0x043, 30}};

}  // namespace

TSim16BitFirmware::TSim16BitFirmware(uint8_t Sub, uint16_t XY)
    : SubFamily(Sub),
      XYMemoryStart(XY),
      Version(Sub >= 3 ? 0x01060C01 : 0x01060914),
      DebugRegisters(Sub == 3 ? 11 : 29, 0) {}

bool TSim16BitFirmware::SumMatches(uint8_t low, uint8_t high) const {
  // Callers index FBlock without a check of their own once this has passed. The largest sum, 256 *
  // 0xFF = 0xFF00, still fits 16 bits and arrives as low 0x00, high 0xFF.
  if (FBlock.size() != 256) return false;
  uint16_t s = 0;
  for (uint8_t b : FBlock) s = uint16_t(s + b);
  return s == uint16_t(low | high << 8);
}

void TSim16BitFirmware::SaveContext() {
  for (const TRow &r : Rows)
    for (uint32_t a = r.First; a <= r.Last; ++a) Ram[(XYMemoryStart + r.Offset + a - r.First) & 0xFFFF] = Ram[a];
}

// Whatever was written into the context area during the halt becomes the register values of the
// next run.
void TSim16BitFirmware::RestoreContext() {
  for (const TRow &r : Rows)
    for (uint32_t a = r.First; a <= r.Last; ++a) Ram[a] = Ram[(XYMemoryStart + r.Offset + a - r.First) & 0xFFFF];
}

void TSim16BitFirmware::Halt(uint32_t at) {
  Running = false;
  PC = at & 0x7FFFFE;
  SaveContext();
}

void TSim16BitFirmware::Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) {
  // Refusal is the preset, so a path that returns without setting reply refuses the frame. The
  // read commands append to pipe and rely on the caller passing it empty.
  reply = {StatusRefused};
  if (frame.size() < 3 || frame[0] != 9 || frame[1] != SubFamily) return;
  const std::span<const uint8_t> p = frame.subspan(2);
  auto at = [&](size_t i) -> uint32_t { return i < p.size() ? p[i] : 0x20; };
  auto ok = [&] { reply = {StatusOk}; };
  switch (p[0]) {
    case 0x10: {  // firmware version: the count of valid bytes, then version and text
      const std::string text = "SIM16";
      pipe.assign(128, 0);
      for (int i = 0; i < 4; ++i) pipe[size_t(i)] = uint8_t(Version >> (24 - 8 * i));
      std::copy(text.begin(), text.end(), pipe.begin() + 4);
      reply = {uint8_t(4 + text.size())};
      return;
    }
    case 0x01:
      if (at(1) == 1) DebugMode = true;
      if (at(1) == 2) DebugMode = false;
      Running = false;
      return ok();
    case 0x02:
      if (Running) Halt(PC + 2);
      return ok();
    case 0x03:
      Running = false;
      PC = 0;
      return ok();
    case 0x05: {
      // With RunPolls at 2, the first poll after a run reports running and the second halts it.
      // While FHaltAt is -1 the run goes on, however often it is polled.
      if (Running && ++FPolls >= RunPolls) {
        if (FHaltAt >= 0) Halt(uint32_t(FHaltAt));
      }
      ok();
      pipe = {uint8_t(Running ? 0 : 2), 0, 0, 0, uint8_t(PC), uint8_t(PC >> 8), uint8_t(PC >> 16), 0};
      return;
    }
    case 0x07:
      Timing = {uint8_t(at(1)), uint8_t(at(2))};
      return ok();
    case 0x06: {
      if (!SumMatches(uint8_t(at(10)), uint8_t(at(11)))) return;
      TRun run;
      run.T = uint8_t(at(1));
      run.Freeze = uint8_t(at(2));
      run.UserCount = uint8_t(at(3));
      run.CallCount = uint8_t(at(4));
      run.Mode = uint8_t(at(5));
      run.Comparators = uint8_t(at(6));
      run.StopAddress = at(7) | at(8) << 8 | at(9) << 16;
      run.StepOut = StepOutFlag;
      for (size_t i = 0; i < 26; ++i)
        run.Breakpoints.push_back(FBlock[3 * i] | FBlock[3 * i + 1] << 8 | uint32_t(FBlock[3 * i + 2]) << 16);
      // Where it halts.
      FHaltAt = -1;
      // A scripted halt wins over the others, whatever the type of run, and is used up by it.
      if (!ScriptedHalts.empty()) {
        FHaltAt = ScriptedHalts.front();
        ScriptedHalts.pop_front();
      } else if (run.T == 4 && run.Mode != 8) {
        FHaltAt = PC + 2;
      } else if (run.T == 8 && run.Comparators > 0) {
        // The first comparator: enable bit 0x100 (dsPIC30F 0x800) in R2.
        const bool narrow = DebugRegisters.size() == 11;
        const size_t hi = narrow ? 6 : 7;
        // The high word comes first: 0x0001 and 0x2000 give 0x12000.
        FHaltAt = int64_t(uint32_t(DebugRegisters[hi]) << 16 | DebugRegisters[hi + 1]);
      } else if (run.StopAddress != NoStop && run.Mode == 8) {
        FHaltAt = run.StopAddress;
      }
      // A step starts one short of the limit, so its first poll already halts it.
      FPolls = run.T == 4 ? RunPolls - 1 : 0;
      Runs.push_back(std::move(run));
      RestoreContext();
      Running = true;
      return ok();
    }
    case 0x04: break;
    default: return;
  }
  // Commands behind 04.
  switch (at(1)) {
    case 0x00:  // clock query: status and the count
      reply = {ClockStatus, uint8_t(ClockCount), uint8_t(ClockCount >> 8), uint8_t(ClockCount >> 16),
               uint8_t(ClockCount >> 24)};
      return;
    case 0x02: {  // read RAM
      const uint32_t a = at(2) | at(3) << 8, n = at(4) | at(5) << 8;
      if (n == 0 || n > 256) return;
      for (uint32_t i = 0; i < n; ++i) pipe.push_back(Ram[(a + i) & 0xFFFF]);
      return ok();
    }
    case 0x03: {  // write RAM segments
      if (!SumMatches(uint8_t(at(2)), uint8_t(at(3)))) return;
      // A segment is count, address low, address high, then the data: 02 00 08 AA BB puts AA at
      // 0x800 and BB at 0x801, and i moves on by 5.
      for (size_t i = 0; i + 3 <= FBlock.size();) {
        const uint32_t n = FBlock[i], a = FBlock[i + 1] | FBlock[i + 2] << 8;
        if (n == 0) break;
        for (uint32_t k = 0; k < n && i + 3 + k < FBlock.size(); ++k) Ram[(a + k) & 0xFFFF] = FBlock[i + 3 + k];
        i += 3 + n;
      }
      ++RamBlocksWritten;
      return ok();
    }
    case 0x04: {  // read debug registers
      const uint32_t words = at(4);
      if (words != DebugRegisters.size()) return;
      for (uint16_t w : DebugRegisters) {
        pipe.push_back(uint8_t(w));
        pipe.push_back(uint8_t(w >> 8));
      }
      return ok();
    }
    case 0x05: {  // write debug registers
      if (at(6) != DebugRegisters.size() || !SumMatches(uint8_t(at(2)), uint8_t(at(3)))) return;
      for (size_t i = 0; i < DebugRegisters.size(); ++i)
        DebugRegisters[i] = uint16_t(FBlock[2 * i] | FBlock[2 * i + 1] << 8);
      return ok();
    }
    case 0x0A:
      StepOutFlag = at(2) == 1;
      return ok();
    case 0x0B: {  // 64 instructions
      const uint32_t a = (at(2) | at(3) << 8 | at(4) << 16) & 0x7FFFFE;
      for (uint32_t k = 0; k < 64; ++k) {
        const auto it = Code.find(a + 2 * k);
        const uint32_t w = it == Code.end() ? 0xFFFFFF : it->second;
        pipe.push_back(uint8_t(w));
        pipe.push_back(uint8_t(w >> 8));
        pipe.push_back(uint8_t(w >> 16));
      }
      return ok();
    }
    case 0x0C: {  // read EEPROM words
      if (SubFamily != 3) return;
      const uint32_t a = at(2) | at(3) << 8 | at(4) << 16, words = at(5);
      for (uint32_t i = 0; i < 2 * words; ++i) {
        // The subtraction is unsigned, so an address below EepromBase wraps to a huge k and the
        // one comparison catches both ends; such bytes read as 0xFF.
        const uint32_t k = a + i - EepromBase;
        pipe.push_back(k < Eeprom.size() ? Eeprom[k] : 0xFF);
      }
      return ok();
    }
    case 0x0D: {  // write an EEPROM word
      if (SubFamily != 3) return;
      // Clearing bit 0 keeps k even, so k + 1 below cannot wrap to 0 and slip past the size check.
      const uint32_t k = ((at(2) | at(3) << 8 | at(4) << 16) & ~1u) - EepromBase;
      if (k + 1 >= Eeprom.size()) return;
      Eeprom[k] = uint8_t(at(5));
      Eeprom[k + 1] = uint8_t(at(6));
      return ok();
    }
    default: return;
  }
}
