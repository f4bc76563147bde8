/*
 * Builds the command payloads shared by the lead-byte-9 families, queues and runs them one at a
 * time, and picks the answers out of the reply store. Bulk data takes a different path: a 256-byte
 * block goes through the write pipe first, then a command carrying its byte sum follows. RAM
 * write-back first packs the dirty bytes of the mirror into such blocks. Each command overwrites
 * the same reply store, so a reading must be taken before the next command runs.
 */
#include "unIcdLead9Engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Header byte positions of a segment: count, address low, address high.
struct THeaderLayout {
  size_t Count, Low, High;
};
constexpr THeaderLayout Layout(TSegmentHeader h) {
  return h == TSegmentHeader::CountLowHigh ? THeaderLayout{0, 1, 2} : THeaderLayout{2, 1, 0};
}

}  // namespace

uint16_t BlockSum(const std::array<uint8_t, 256> &Block) {
  uint16_t s = 0;
  // The sum cannot wrap: 256 bytes of 255 give 65280, which fits 16 bits.
  for (uint8_t b : Block) s = uint16_t(s + b);
  return s;
}

std::string ClockFrequencyText(double Mhz) {
  // Five significant digits, written with three decimals.
  char text[64];
  // One digit before the point and four after it make the five digits: 123.456 becomes 1.2346e+02,
  // so the text shows 123.460.
  std::snprintf(text, sizeof text, "%.4e", Mhz);
  const double rounded = std::strtod(text, nullptr);
  std::snprintf(text, sizeof text, " Freq: %.3f MHz", rounded);
  return text;
}

std::vector<std::array<uint8_t, 256>> PackRamSegments(std::span<const uint8_t> Mirror, std::span<const uint8_t> Dirty,
                                                      uint32_t End, TSegmentHeader Header) {
  // Clamping End here keeps the lookups below inside both spans without further checks.
  End = std::min<uint32_t>({End, uint32_t(Mirror.size()), uint32_t(Dirty.size() * 8)});
  auto dirty = [&](uint32_t a) { return ((Dirty[a >> 3] >> (a & 7)) & 1) != 0; };
  const THeaderLayout h = Layout(Header);
  std::vector<std::array<uint8_t, 256>> blocks;
  uint32_t pos = 0;
  while (pos < End) {
    while (pos < End && !dirty(pos)) ++pos;
    if (pos >= End) break;
    std::array<uint8_t, 256> &block = blocks.emplace_back();
    block.fill(0);
    size_t at = 0;
    // A segment starts only where its header and one data byte fit.
    while (pos < End && at + 4 <= block.size()) {
      // The last possible start is 252: header in 252 to 254, one data byte in 255.
      const size_t head = at;
      block[head + h.Low] = uint8_t(pos);
      block[head + h.High] = uint8_t(pos >> 8);
      at += 3;
      // At most 253 data bytes follow a header in one block, so the count fits a byte.
      uint8_t n = 0;
      // A run of 300 dirty bytes at 0x800 fills the first block with 253 bytes; the next block
      // opens with address 0x8FD and takes the other 47.
      while (pos < End && dirty(pos) && at < block.size()) {
        block[at++] = Mirror[pos++];
        ++n;
      }
      // The count is known only once the run has ended, so its header byte is filled in last.
      block[head + h.Count] = n;
      while (pos < End && !dirty(pos)) ++pos;
    }
  }
  return blocks;
}

// ---------------------------------------------------------------- engine

TIcdLead9Engine::TIcdLead9Engine(TForm_Dbg &Dbg, TForm_USB &Usb, int32_t Family, uint8_t Sub, int32_t RamSize,
                                 int32_t EepromBytes, uint32_t Empty, int32_t Context)
    : TIcdEngine(Dbg, Usb, Family, RamSize, 0, EepromBytes, Empty, Context), SubFamily(Sub) {}

bool TIcdLead9Engine::Command(const std::string &P, int32_t ReplyLength, int32_t PipeLength) {
  switch (SubFamily) {
    case 0: FUsb.QueueIcd24FJCommand(P, ReplyLength, PipeLength); break;
    case 1: FUsb.QueueIcd24HJCommand(P, ReplyLength, PipeLength); break;
    case 2: FUsb.QueueIcd33FJCommand(P, ReplyLength, PipeLength); break;
    case 3: FUsb.QueueIcd30FCommand(P, ReplyLength, PipeLength); break;
    case 4: FUsb.QueueIcd30SCommand(P, ReplyLength, PipeLength); break;
    default: FUsb.QueueIcd18FJCommand(P, ReplyLength, PipeLength); break;
  }
  return FUsb.RunIcdQueue();
}

const TIcdFrameEchoReply &TIcdLead9Engine::Reply9() const {
  return SubFamily <= 4 ? FUsb.IcdQueue.Reply16Bit : FUsb.IcdQueue.Reply18FJ;
}

int32_t TIcdLead9Engine::Connect() {
  if (const int32_t r = OpenSession(BroadcastSlot()); r != 0) return r;
  if (!Command(IcdPayload({0x10}), 128)) return AbandonSession(-7);
  const auto &v = Reply9().Data;
  // The first byte is the highest: 01 02 03 04 gives 0x01020304.
  const uint32_t version = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
  if (!VersionAccepted(version)) return AbandonSession(-5);
  if (!Command(IcdPayload({0x01, 0x01}), 0)) return AbandonSession(-7);
  TargetStatus = TIcdTargetStatus();
  if (const int32_t r = AfterEnter(); r != 0) return AbandonSession(r);
  BeginSession(0xFF);
  return 0;
}

void TIcdLead9Engine::PollStatus() {
  // A failed status transfer keeps the last status.
  if (!Command(IcdPayload({0x05}), 8)) return;
  // A reference into the reply store; s is filled completely before HaltedStatus, which may run
  // commands that overwrite it.
  const auto &d = Reply9().Data;
  TIcdTargetStatus s;
  s.StatusFlags = d[0];
  s.StatusBit3 = d[1];
  s.StatusLow = d[2];
  s.StatusHigh = d[3];
  s.TargetPC = int32_t(d[6]) << 16 | int32_t(d[5]) << 8 | d[4];
  s.Reserved[0] = d[7];
  if (s.StatusFlags & 0x02) HaltedStatus(s);
  if (TakeStatus(s)) {
    AfterHalt();
    Post(WM_ICD_TARGET_HALTED, 0);
  }
}

bool TIcdLead9Engine::QueryClock(uint8_t &Status, uint32_t &Count) {
  if (!Command(IcdPayload({0x04, 0x00}), 5, 0)) return false;
  const auto &e = Reply9().Echo;
  // The echo holds the whole reply, status byte first, so the count starts at index 1, low byte
  // first.
  Status = e[0];
  Count = uint32_t(e[1]) | uint32_t(e[2]) << 8 | uint32_t(e[3]) << 16 | uint32_t(e[4]) << 24;
  return true;
}

bool TIcdLead9Engine::SendStepOutFlag(bool StepOut) { return Command(IcdPayload({0x04, 0x0A, StepOut ? 1 : 0}), 0); }

bool TIcdLead9Engine::SendBlock(const std::array<uint8_t, 256> &Block, const std::string &P, bool CheckStatus) {
  if (!Pipe(Block.data(), Block.size())) return false;
  return Command(P, 0) && (!CheckStatus || Reply9().Status == 0);
}

bool TIcdLead9Engine::WriteDebugBlock(std::span<const uint8_t> Bytes, const std::string &Tail, bool CheckStatus) {
  std::array<uint8_t, 256> block{};
  std::copy_n(Bytes.begin(), std::min<size_t>(Bytes.size(), block.size()), block.begin());
  // The sum covers the zero padding too, because the whole block is sent; 0x0123 goes out as 23
  // 01.
  const uint16_t s = BlockSum(block);
  return SendBlock(block, IcdPayload({0x04, 0x05, s & 0xFF, s >> 8}) + Tail, CheckStatus);
}

bool TIcdLead9Engine::ReadDebugBlock(const std::string &Tail, int32_t Length, std::span<uint8_t> Bytes) {
  if (!Command(IcdPayload({0x04, 0x04}) + Tail, Length) || Reply9().Status != 0) return false;
  std::copy_n(Reply9().Data.begin(), std::min<size_t>({Bytes.size(), size_t(Length), Reply9().Data.size()}),
              Bytes.begin());
  return true;
}

bool TIcdLead9Engine::WriteDirtySegments(uint32_t End, TSegmentHeader Header) {
  // With nothing dirty there are no blocks and the result is true without a transfer. A refused
  // block also ends the loop with false, after earlier blocks have already gone out.
  for (const std::array<uint8_t, 256> &block : PackRamSegments(RamMirror, RamDirty, End, Header)) {
    const uint16_t s = BlockSum(block);
    if (!SendBlock(block, IcdPayload({0x04, 0x03, s & 0xFF, s >> 8}))) return false;
  }
  return true;
}
