/*
 * Acts as the firmware of a debugger unit together with the PIC behind it, which an instruction
 * simulator for PIC16 or PIC18 executes. Frame hands each command frame to its family's handler,
 * and SessionFrame answers what Frame16 and Frame18 have in common. A block written to the pipe
 * waits in FBlock for a later frame that carries its checksum, so the block has to come first.
 * StartRun and BeginRun set up FRun; the target then moves in slices, when a status frame calls
 * Advance. Halt and BeginRun exchange registers with a context area in RAM that the host can read
 * and change.
 */
#include "unSimIcdFirmware.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "compiler/UnMcuInfo.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unCodeDecoder.h"
#include "debugger/unPic18Simulator.h"
#include "icd/unIcdFamilies.h"
#include "linker/unMnemonics.h"

namespace {

constexpr uint32_t Pic16EepromBase = 0x4200;    // byte address of word 0x2100
constexpr uint32_t Pic18EepromBase = 0xF00000;
constexpr uint8_t StatusOk = 0, StatusRefused = 1;

}  // namespace

// FPic18 is true for 18FJ parts as well, so code that must tell them from other PIC18 parts also
// tests F18FJ. Just one simulator is created, and Target() picks it by the same flag.
TSimIcdFirmware::TSimIcdFirmware(TMcuInfo &Mcu, const std::string &Device, int32_t Family)
    : FMcu(Mcu), FDevice(Device), FPic18(Family != Family16F), F18FJ(Family == Family18FJ) {
  const bool Pic18 = FPic18;
  Code.assign(Pic18 ? 0x80000 : 0x8000, 0xFF);
  // Blank PIC16 flash reads 0x3FFF per 14-bit word; stored low byte first, that is FF 3F.
  if (!Pic18)
    for (size_t i = 1; i < Code.size(); i += 2) Code[i] = 0x3F;
  Eeprom.assign(F18FJ ? 0 : Pic18 ? 1024 : 256, 0xFF);
  if (F18FJ) {
    Version = 0x0107090F;
    Capability = 1;
    FGroups.resize(5);
    ResetDebugImage();
  }
  // The context area: the map's ICD RAM range of the area's size; on PIC16
  // the one-byte range is the W image.
  const int32_t size = F18FJ ? 24 : Pic18 ? 16 : 13;
  ContextAddress = F18FJ ? 0x0E8 : Pic18 ? 0x0F0 : 0x1E3;
  // The area takes the top end of its range: 13 bytes in a range 0x1E0 to 0x1EF start at 0x1EF -
  // 13 + 1 = 0x1E3. Of several ranges that are large enough the last one wins; with none, the
  // default above stays.
  for (const TRange &r : Mcu.IcdBadRamRanges) {
    if (r.Hi - r.Lo + 1 >= size) ContextAddress = uint32_t(r.Hi - size + 1);
    if (!Pic18 && r.Hi == r.Lo) WImage = uint32_t(r.Lo);
  }
  if (Pic18)
    F18 = TPic18Simulator::Create(&Mcu);
  else
    F16 = TPic16Simulator::Create(&Mcu);
}

TSimIcdFirmware::~TSimIcdFirmware() = default;

TAbstractDebuger &TSimIcdFirmware::Target() {
  return FPic18 ? static_cast<TAbstractDebuger &>(*F18) : static_cast<TAbstractDebuger &>(*F16);
}

// A byte address on PIC18, a word address on PIC16.
int32_t TSimIcdFirmware::PC() const { return FPic18 ? F18->PC : F16->PC; }

size_t TSimIcdFirmware::Depth() const { return FPic18 ? F18->ReturnStack.size() : F16->ReturnStack.size(); }

// Works in local copies and replaces Code and Eeprom only after the simulator has taken the image,
// so a failed load leaves both as they were. A successful load ends any run through Reset but
// keeps DebugMode and the break groups.
bool TSimIcdFirmware::LoadHex(const std::string &HexText, std::string &Error) {
  THexImageOptions options;
  options.Pic18 = FPic18;
  options.MaxAddress = FMcu.RomSize();
  options.Device = FDevice;
  options.SourceName = FDevice + ".hex";
  TQOBFile image;
  if (!HexToDebugImage(HexText, options, image, Error)) return false;
  std::vector<uint8_t> code(Code.size(), 0xFF), eeprom(Eeprom.size(), 0xFF);
  if (!FPic18)
    for (size_t i = 1; i < code.size(); i += 2) code[i] = 0x3F;
  // The same reader as the debug image's.
  std::map<uint32_t, uint8_t> bytes;
  if (!ReadHexBytes(HexText, bytes, Error)) return false;
  const uint32_t eebase = FPic18 ? Pic18EepromBase : Pic16EepromBase;
  for (const auto &[a, v] : bytes) {
    if (a < code.size()) code[a] = v;
    if (a >= eebase) {
      // PIC16 data memory has one byte per program word, in the low half: address 0x4202 gives
      // index 1 and 0x4203 is skipped. PIC18 data is packed, so 0xF00003 gives index 3.
      const uint32_t e = FPic18 ? a - eebase : (a - eebase) / 2;
      if (e < eeprom.size() && (FPic18 || (a & 1) == 0)) eeprom[e] = v;
    }
  }
  // The simulator loads a debug image from a file.
  static std::atomic<int> serial{0};
  // Process id and serial number keep the names apart when several instances or processes load
  // images at the same time.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("kolva-icd-image-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(serial++) + ".dbg");
  if (image.SaveToFile(file.string()) != 0) {
    Error = "cannot write " + file.string();
    return false;
  }
  try {
    Target().LoadDebugInfo(file.string());
  } catch (const std::exception &e) {
    Error = e.what();
    // With an error_code, remove reports a failed deletion without throwing, so the caller still
    // gets the simulator's message.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  // The configuration the HEX gives decides power-on values; a PIC18 table
  // read sees its bytes.
  if (FPic18)
    F18->SetTableImage(bytes);
  else
    F16->SetProgramImage(bytes);
  Code = std::move(code);
  Eeprom = std::move(eeprom);
  Reset();
  return true;
}

// Leaves the target at address 0 and not running. The context area is not filled here;
// SessionFrame and BeginRun call SaveContext right afterwards, since RestoreContext would
// otherwise bring back the registers of an earlier halt.
void TSimIcdFirmware::Reset() {
  TAbstractDebuger &t = Target();
  // What the device's power-on reset sets, as the instruction simulators
  // start.
  t.PowerOnRegisters(FPic18);
  t.PcWritable = true;
  t.PC = 0;
  t.CycleCount = 0;
  t.Running = true;
  if (FPic18) {
    F18->ReturnStack.clear();
    F18->NewCommand = true;
  } else {
    F16->ReturnStack.clear();
    F16->NewCommand = true;
  }
  Executed = 0;
  Running = false;
}

uint8_t TSimIcdFirmware::ReadRam(uint32_t a) {
  TAbstractDebuger &t = Target();
  if (FPic18) {
    // The program counter lives in t.PC, so its low byte comes from there and not from the
    // register array.
    if (a == 0xFF9) return uint8_t(t.PC & 0xFF);
    return a < 4096 ? uint8_t(t.Registers[a]) : 0;
  }
  // The mask catches offset 0 of each bank: 0x000, 0x080, 0x100 and 0x180.
  if ((a & 0x7F) == 0) return 0;  // INDF reads nothing of its own
  return uint8_t(t.ReadRegister(int32_t(a)));
}

void TSimIcdFirmware::WriteRam(uint32_t a, uint8_t v) { Target().WriteRegister(int32_t(a), v); }

// The byte order in the area is shared with RestoreContext: the two PIC18 register tables must
// stay identical, or registers come back swapped.
void TSimIcdFirmware::SaveContext() {
  TAbstractDebuger &t = Target();
  if (FPic18) {
    const uint32_t regs[7] = {0xFE8, 0xFD8, 0xFE0, 0xFE9, 0xFEA, 0xFFA, 0xFFB};
    for (uint32_t i = 0; i < 7; ++i) t.Registers[ContextAddress + i] = uint16_t(t.ReadRegister(int32_t(regs[i])) & 0xFF);
    return;
  }
  const uint8_t status = uint8_t(t.ReadRegister(3)), fsr = uint8_t(t.ReadRegister(4)),
                pclath = uint8_t(t.ReadRegister(10));
  WriteRam(ContextAddress, status);
  WriteRam(ContextAddress + 1, fsr);
  WriteRam(ContextAddress + 2, pclath);
  // The simulator keeps W in the last cell of Registers, outside the file addresses, so it is
  // saved to an image byte of its own.
  WriteRam(WImage, uint8_t(t.Registers[TAbstractDebuger::RegisterCount - 1]));
}

// Runs at the start of each run. If the host has rewritten context bytes through WriteRamPage in
// the meantime, the program resumes with the changed registers.
void TSimIcdFirmware::RestoreContext() {
  TAbstractDebuger &t = Target();
  if (FPic18) {
    const uint32_t regs[7] = {0xFE8, 0xFD8, 0xFE0, 0xFE9, 0xFEA, 0xFFA, 0xFFB};
    uint8_t saved[7];
    for (uint32_t i = 0; i < 7; ++i) saved[i] = uint8_t(t.Registers[ContextAddress + i]);
    for (uint32_t i = 0; i < 7; ++i) t.WriteRegister(int32_t(regs[i]), saved[i]);
    return;
  }
  const uint8_t status = ReadRam(ContextAddress), fsr = ReadRam(ContextAddress + 1),
                pclath = ReadRam(ContextAddress + 2);
  t.WriteRegister(3, status);
  t.WriteRegister(4, fsr);
  t.WriteRegister(10, pclath);
  t.Registers[TAbstractDebuger::RegisterCount - 1] = ReadRam(WImage);
}

void TSimIcdFirmware::Halt() {
  // A repeated halt must not reach SaveContext, which would overwrite context bytes the host has
  // changed since the first one.
  if (!Running) return;
  Running = false;
  if (FPic18) F18->AccessObserver = nullptr;
  if (F18FJ) Halted18FJ();
  SaveContext();
}

// The version goes out most significant byte first (0x0107090F as 01 07 09 0F), then the text,
// then zeros up to 128. SessionFrame states the text's length as 19, so a longer or shorter text
// needs that count changed too.
std::vector<uint8_t> TSimIcdFirmware::VersionBlock() const {
  std::vector<uint8_t> b(128, 0);
  b[0] = uint8_t(Version >> 24);
  b[1] = uint8_t(Version >> 16);
  b[2] = uint8_t(Version >> 8);
  b[3] = uint8_t(Version);
  const std::string text = "kolva simulated ICD";
  std::copy(text.begin(), text.end(), b.begin() + 4);
  return b;
}

// ------------------------------------------------------------------ frames

void TSimIcdFirmware::Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) {
  // Refusal is the default: a frame for another family, an unknown command or a failed check
  // simply returns without touching the reply.
  reply.assign(1, StatusRefused);
  if (frame.size() < 2) return;
  const std::span<const uint8_t> p = frame.subspan(1);
  if (frame[0] == 18 && !FPic18) Frame16(p, reply, pipe);
  if (frame[0] == 19 && FPic18 && !F18FJ) Frame18(p, reply, pipe);
  if (frame[0] == 9 && F18FJ && frame[1] == 5) Frame18FJ(frame.subspan(2), reply, pipe);
}

// Holds one block at a time; a new one replaces a block no command has used.
void TSimIcdFirmware::PipeWritten(std::span<const uint8_t> bytes) { FBlock.assign(bytes.begin(), bytes.end()); }

// The size test also rejects the empty FBlock left after use, so a block serves one command. The
// sum fits 16 bits, since 256 * 255 = 65280; a block full of 0xFF gives 0xFF00, that is lo 0x00
// and hi 0xFF.
bool TSimIcdFirmware::SumMatches(const std::vector<uint8_t> &block, uint8_t lo, uint8_t hi) {
  if (block.size() != 256) return false;
  uint16_t sum = 0;
  for (uint8_t b : block) sum = uint16_t(sum + b);
  return sum == (uint16_t(hi) << 8 | lo);
}

// p[0] is the command byte; the frame is padded with blanks to 29 bytes.
void TSimIcdFirmware::Frame16(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) {
  // Reading past the end yields the padding blank, so a short frame acts like a padded one.
  auto at = [&](size_t i) -> uint8_t { return i < p.size() ? p[i] : 0x20; };
  auto ok = [&] { reply.assign(1, StatusOk); };
  if (SessionFrame(p, reply, pipe)) return;
  switch (at(0)) {
    case 0x05: {
      // The status poll is what lets a running target execute. It comes before the flags and the
      // PC are read, so a halt reached in this slice is reported at once.
      Advance();
      const uint32_t pc = uint32_t(PC());
      // The first byte is 3 for a target halted in debug mode and 1 for one running in it.
      pipe = {uint8_t((Running ? 0 : 0x02) | (DebugMode ? 0x01 : 0)), 0, uint8_t(pc), uint8_t(pc >> 8)};
      ok();
      return;
    }
    case 0x06:
      // StartRun stands last because it uses up the block and starts the target; the other
      // conditions have to hold first.
      if (at(1) == 0x07 && DebugMode && !Running && StartRun(true, p)) ok();
      return;
    case 0x04: break;
    default: return;
  }
  const uint8_t op = at(3);
  if (op == 0x10) {
    pipe = {ReadRam(WImage), uint8_t(ContextAddress), uint8_t(ContextAddress >> 8)};
    ok();
  } else if (op == 0x30 || op == 0x31) {
    pipe.resize(256);
    for (uint32_t i = 0; i < 256; ++i) pipe[i] = ReadRam((op & 1) * 256 + i);
    ok();
  } else if (op == 0x70) {
    const uint32_t b = at(1) & 0x3F;
    pipe.resize(256);
    for (uint32_t i = 0; i < 128; ++i) {
      // With b at most 63 the last byte read is (63 * 128 + 127) * 2 + 1 = 0x3FFF. Code holds the
      // low byte of a word first, the pipe carries the high byte first.
      const uint32_t w = (b * 128 + i) * 2;
      pipe[2 * i] = Code[w + 1];
      pipe[2 * i + 1] = Code[w];
    }
    ok();
  } else if (op == 0x50) {
    pipe.assign(Eeprom.begin(), Eeprom.begin() + 256);
    ok();
  } else if (op == 0x60) {
    Eeprom[at(2)] = at(1);
    ok();
  } else if (op == 0x40 || op == 0x41) {
    if (WriteRamPage(p)) ok();
  } else if (op == 0x80) {
    if (DebugMode && !Running && StartRun(false, p)) ok();
  }
}

void TSimIcdFirmware::Frame18(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) {
  auto at = [&](size_t i) -> uint8_t { return i < p.size() ? p[i] : 0x20; };
  auto ok = [&] { reply.assign(1, StatusOk); };
  if (SessionFrame(p, reply, pipe)) return;
  switch (at(0)) {
    case 0x05: {
      Advance();
      // The host counts in words: byte address 0x1000 becomes 0x800 and goes out as 00 08 00.
      const uint32_t w = uint32_t(PC()) >> 1;
      pipe = {uint8_t((Running ? 0 : 0x02) | (DebugMode ? 0x01 : 0)), 0, uint8_t(w), uint8_t(w >> 8),
              uint8_t(w >> 16)};
      ok();
      return;
    }
    case 0x06:
      if (at(1) == 0x06 && DebugMode && !Running && StartRun(true, p)) ok();
      return;
    case 0x04: break;
    default: return;
  }
  const uint8_t op = at(3);
  if (op == 0x10) {
    // Capability takes the top four bits, the address the lower twelve: capability 1 with address
    // 0x0F0 gives 0x10F0, sent as F0 10.
    const uint16_t w = uint16_t(uint16_t(Capability) << 12 | (ContextAddress & 0xFFF));
    pipe = {uint8_t(w), uint8_t(w >> 8)};
    ok();
  } else if (op == 0x20) {
    // 31 levels of three bytes fill bytes 0 to 92, and byte 93 is the depth. Without the cap a
    // 32nd entry would overwrite the depth and run past the buffer.
    pipe.assign(94, 0);
    const std::vector<int32_t> &stack = F18->ReturnStack;
    for (size_t i = 0; i < stack.size() && i < 31; ++i) {
      const uint32_t a = uint32_t(stack[i]);
      pipe[3 * i] = uint8_t(a);
      pipe[3 * i + 1] = uint8_t(a >> 8);
      pipe[3 * i + 2] = uint8_t(a >> 16);
    }
    pipe[93] = uint8_t(std::min<size_t>(stack.size(), 31));
    ok();
  } else if ((op & 0xF0) == 0x30) {
    pipe.resize(256);
    for (uint32_t i = 0; i < 256; ++i) pipe[i] = ReadRam((op & 0x0F) * 256u + i);
    ok();
  } else if ((op & 0xF0) == 0x70) {
    const uint32_t a = (uint32_t(op & 0x0F) << 16 | uint32_t(at(2)) << 8 | at(1)) & ~0xFFu;
    pipe.assign(Code.begin() + a, Code.begin() + a + 256);
    ok();
  } else if ((op & 0xF0) == 0x50) {
    // Four pages of 256 make up the 1024 bytes. Frame sends 18FJ parts, whose Eeprom is empty, to
    // another handler.
    const uint32_t page = op & 3;
    pipe.assign(Eeprom.begin() + page * 256, Eeprom.begin() + page * 256 + 256);
    ok();
  } else if ((op & 0xF0) == 0x60) {
    Eeprom[(uint32_t(op & 3) << 8 | at(2)) & 0x3FF] = at(1);
    ok();
  } else if ((op & 0xF0) == 0x40) {
    if (WriteRamPage(p)) ok();
  } else if (op == 0x90) {
    WriteBreakRegisters(p);
    ok();
  } else if ((op & 0xF0) == 0x80) {
    if (DebugMode && !Running && StartRun(false, p)) ok();
  }
}

// Returns true when the frame is dealt with, even if refused, and false to let the family handler
// go on. Starting a session resets the target; ending one halts it before DebugMode is cleared.
bool TSimIcdFirmware::SessionFrame(std::span<const uint8_t> p, std::vector<uint8_t> &reply,
                                   std::vector<uint8_t> &pipe) {
  const uint8_t op = p.empty() ? 0 : p[0], sub = p.size() > 1 ? p[1] : 0x20;
  if (op == 0x10) {
    pipe = VersionBlock();
    reply.assign(1, uint8_t(4 + 19));  // the count of valid bytes
    return true;
  }
  if (op == 0x01 && sub == 0x01) {
    DebugMode = true;
    Reset();
    SaveContext();
    if (F18FJ) {
      ResetDebugImage();
      StepOutFlag = false;
    }
  } else if (op == 0x01 && sub == 0x02) {
    Halt();
    DebugMode = false;
  } else if (op == 0x02) {
    Halt();
  } else {
    return op == 0x01;  // another 01: refused
  }
  reply.assign(1, StatusOk);
  return true;
}

bool TSimIcdFirmware::WriteRamPage(std::span<const uint8_t> p) {
  if (p.size() < 6 || !SumMatches(FBlock, p[4], p[5])) return false;
  // The low digit of the command byte p[3] is the bank: 0x41 with p[2] = 0x80 gives 0x180, the
  // last page a PIC16 accepts.
  const uint32_t base = (uint32_t(p[3]) << 8 | p[2]) & 0xFFF;
  if (base + 128 > (FPic18 ? 4096u : 512u)) return false;
  for (uint32_t j = 0; j < 16; ++j) {
    // Each group of nine bytes is a mask and eight values, and unmarked registers are left alone.
    // Group 2, bit 3: the mask is byte 18, the value byte 22, the target base + 19.
    const uint8_t dirty = FBlock[j * 9];
    for (uint32_t i = 0; i < 8; ++i)
      if ((dirty >> i) & 1) WriteRam(base + j * 8 + i, FBlock[j * 9 + 1 + i]);
  }
  FBlock.clear();
  return true;
}

void TSimIcdFirmware::WriteBreakRegisters(std::span<const uint8_t> p) {
  std::array<uint8_t, 24> regs{};
  regs[13] = 1;
  for (size_t k = 0; k < 12; ++k) {
    // Pairs of value and register number start at p[5]. Blank padding (0x20) is no register number
    // in range, so it falls out here.
    const size_t v = 5 + 2 * k, r = v + 1;
    if (r < p.size() && p[r] >= 0xA8 && p[r] < 0xA8 + 24) regs[p[r] - 0xA8u] = p[v];
  }
  const size_t starts[3] = {14, 9, 5};
  FStackEvent = false;
  for (size_t g = 0; g < 3; ++g) {
    const uint8_t *b = &regs[starts[g]];
    TBreakGroup &group = FGroups[g];
    group = TBreakGroup();
    // This pattern marks a free group. Registers the frame does not send stay 0, which is not the
    // pattern, so a free group has to be sent explicitly.
    const bool reset = b[1] == 0xFF && b[2] == 0xFF && b[3] == 0x0F;
    if (reset) continue;
    group.Used = true;
    if (g == 0) FStackEvent = (b[3] & 0x10) != 0;
    group.Pass = b[0];
    group.FileRegister = (b[3] & 0x80) != 0;
    if (group.FileRegister) {
      // Bytes 00 55 20 A1 describe a break on reading the value 0x55 at address 0x120: 0x80
      // selects a file register, 0x20 the comparison, and the low digit is the top of the address.
      group.Address = uint32_t(b[3] & 0x0F) << 8 | b[2];
      group.Write = (b[3] & 0x40) != 0;
      group.Equal = (b[3] & 0x20) != 0;
      group.Value = b[1];
    } else {
      // Word address to byte address: 34 12 is word 0x1234, byte 0x2468.
      group.Address = (uint32_t(b[2]) << 8 | b[1]) * 2;
    }
  }
}

bool TSimIcdFirmware::StartRun(bool fromReset, std::span<const uint8_t> p) {
  // Field positions: PIC16 run 04 L C 80 U K M PL PH SL SH, reset 06 07 L C
  // U K M PL PH SL SH; PIC18 run 04 00 00 M U K R H S0 S1 S2 SL SH, reset
  // 06 06 M U K R H S0 S1 S2 SL SH.
  const size_t o = fromReset ? 1 : 0;
  auto at = [&](size_t i) -> uint8_t { return i < p.size() ? p[i] : 0; };
  TRun run;
  uint8_t sl, sh;
  if (!FPic18) {
    // Only L and C move: the reset command has no 80 byte after them.
    const uint8_t l = at(1 + o), c = at(2 + o);
    run.Mode = at(6);
    run.SingleStep = (c & 0x20) != 0;
    const uint32_t a = uint32_t(c & 0x1F) << 8 | l;
    // 0x1FFF means no breakpoint. L = 0x34 with C = 0x02 gives 0x234; C = 0x22 would single-step
    // and ignore the address.
    if (a != 0x1FFF && !run.SingleStep) run.BreakAddress = a;
    run.StopAddress = uint32_t(at(8)) << 8 | at(7);
    sl = at(9);
    sh = at(10);
  } else {
    // In a run frame M is the command byte itself, so 0x84 requests a single step.
    const uint8_t m = at(3 - o);
    run.Mode = at(6 - o);
    run.SingleStep = (m & 0x04) != 0;
    run.StopAddress = (uint32_t(at(10 - o)) << 16 | uint32_t(at(9 - o)) << 8 | at(8 - o)) * 2;
    sl = at(11 - o);
    sh = at(12 - o);
  }
  return BeginRun(run, fromReset, sl, sh);
}

// Checks the block before changing anything, so a refused run leaves the target and the block as
// they were.
bool TSimIcdFirmware::BeginRun(TRun run, bool fromReset, uint8_t sl, uint8_t sh) {
  if (!SumMatches(FBlock, sl, sh)) return false;
  // The block: 16 user, 8 call and 2 range entries of 2 (PIC16) or 3
  // (PIC18 word addresses, PIC18FJ byte addresses) bytes.
  const size_t width = FPic18 ? 3 : 2;
  const uint32_t empty = FPic18 ? 0x1FFFFE : 0x1FFF;
  const bool halved = FPic18 && !F18FJ;
  auto entry = [&](size_t i, uint32_t &pc) {
    uint32_t v = FBlock[i * width] | uint32_t(FBlock[i * width + 1]) << 8;
    if (width == 3) v |= uint32_t(FBlock[i * width + 2]) << 16;
    if (v == empty || (FPic18 && v == (empty & 0x1FFFFF))) return false;
    // Word addresses are doubled to match the simulator's PC: entry 0x400 becomes 0x800. 18FJ
    // entries are bytes already.
    pc = halved ? v * 2 : v;
    return true;
  };
  for (size_t i = 0; i < 16; ++i)
    if (uint32_t pc; entry(i, pc)) run.UserStops.push_back(pc);
  uint32_t r0 = 0, r1 = 0;
  // The range follows the 16 user and 8 call entries. A single end given makes a range of one
  // address, and reversed ends are swapped.
  const bool h0 = entry(24, r0), h1 = entry(25, r1);
  if (h0 || h1) {
    run.HasRange = true;
    run.RangeFirst = h0 ? r0 : r1;
    run.RangeLast = h1 ? r1 : r0;
    if (run.RangeFirst > run.RangeLast) std::swap(run.RangeFirst, run.RangeLast);
  }
  FBlock.clear();
  if (fromReset) {
    // SaveContext has to follow, because RestoreContext below reloads the registers from the
    // context area and would undo the reset.
    Reset();
    SaveContext();
  }
  if (F18FJ) LoadGroups18FJ(run.Hardware);
  bool watching = false;
  for (TBreakGroup &g : FGroups) {
    // Pass counts start afresh with each run.
    g.Passed = 0;
    watching = watching || (g.Used && g.FileRegister);
  }
  // The observer costs the simulator speed: only while a break needs it.
  if (FPic18) F18->AccessObserver = watching ? this : nullptr;
  RestoreContext();
  // Taken after a possible Reset has emptied the stack; StopsAt judges stepping over and out
  // against this depth.
  run.StartDepth = Depth();
  FRun = run;
  FHaltGroup = -1;
  Running = true;
  return true;
}

// Only marks the group; StopsAt decides after the instruction has finished. The value comparison
// applies to reads, while a write break takes any value.
void TSimIcdFirmware::DataAccess(uint32_t Address, bool Write, uint32_t Value) {
  for (TBreakGroup &b : FGroups) {
    if (!b.Used || !b.FileRegister || (b.Address & 0xFFF) != Address) continue;
    if (b.Write ? Write : !Write && (!b.Equal || uint8_t(Value) == b.Value)) b.Hit = true;
  }
}

// PIC18 data sheets, "Return address stack": 31 levels; a push beyond them
// overflows, a return or POP with the stack empty underflows.
bool TSimIcdFirmware::StackEventAfter(int32_t Kind, size_t Before) const {
  const size_t now = Depth();
  // The second test excludes returns on a stack that is still too deep: 31 to 32 is an overflow,
  // 33 to 32 is not.
  if (now > 31 && now > Before) return true;
  const bool pops = Kind == p18RETURN || Kind == p18RETLW || Kind == p18RETLW2 || Kind == p18RETFIE || Kind == p18POP;
  return Before == 0 && pops;
}

// Expects the PC after an instruction, and at most one call for each, since it advances the pass
// counts. User stops count only while stepping; the break address and the groups only in a free
// run.
bool TSimIcdFirmware::StopsAt(uint32_t pc) {
  const TRun &r = FRun;
  const bool stepping = r.SingleStep || r.Mode != 1;
  if (stepping && std::find(r.UserStops.begin(), r.UserStops.end(), pc) != r.UserStops.end()) return true;
  if (r.StepOut) return Depth() < r.StartDepth;
  switch (r.Mode) {
    // Runs on while the PC stays inside the range; without a range it stops after one instruction.
    case 2: return !r.HasRange || pc < r.RangeFirst || pc > r.RangeLast;
    case 4:
      // Deeper than at the start means inside a called routine, so calls are stepped over.
      if (Depth() > r.StartDepth) return false;
      return !r.HasRange || pc < r.RangeFirst || pc > r.RangeLast;
    case 8: return pc == r.StopAddress;
    default: break;
  }
  if (r.SingleStep) return false;
  if (!FPic18) return pc == r.BreakAddress;
  for (size_t g = 0; g < FGroups.size(); ++g) {
    TBreakGroup &b = FGroups[g];
    if (!b.Used) continue;
    const bool hit = b.FileRegister ? b.Hit : pc == b.Address;
    // Pass = 2 lets two hits go by and stops at the third. The count moves only on a hit.
    if (hit && b.Passed++ >= b.Pass && (!F18FJ || GroupHit18FJ(g))) return true;
  }
  return false;
}

// Executes at most SliceInstructions and leaves Running set if nothing stopped the target, so the
// next poll continues. Stop conditions are tested after each instruction, which lets a run resume
// from a breakpoint address without halting there again at once.
void TSimIcdFirmware::Advance() {
  if (!Running) return;
  TAbstractDebuger &t = Target();
  const bool stackEvent = FStackEvent && FPic18 && !F18FJ && !FRun.SingleStep && FRun.Mode == 1;
  for (int n = 0; n < SliceInstructions; ++n) {
    // Hits belong to one instruction; clearing them here also discards accesses made before the
    // run's first one.
    for (TBreakGroup &g : FGroups) g.Hit = false;
    const int32_t pc0 = t.PC;
    const size_t depth0 = Depth();
    const int32_t result = t.ExecuteInstruction();
    ++Executed;
    // An instruction that cannot run (no program there, SLEEP, a table
    // write) halts the target where it stands.
    if (result != 0 && t.PC == pc0) {
      Halt();
      return;
    }
    if (stackEvent) {
      // Looks up the instruction just executed, hence pc0 and not the PC it has moved to.
      const uint32_t index = uint32_t(pc0) >> 1;
      const auto &code = t.CodeWords();
      if (index < code.size() && StackEventAfter(code[index].Kind, depth0)) {
        Halt();
        return;
      }
    }
    if (StopsAt(uint32_t(t.PC))) {
      Halt();
      return;
    }
  }
}
