// The two command queues of TForm_USB: appending packets and frames,
// running a queue (write, reply read, pipe read, decoding into the reply
// store) and the pipe transfers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "unIcdUSB.h"

namespace {

// Every queued frame has this length, whatever its payload; it is also the most CommandSize takes
// for one frame.
constexpr size_t FrameSize = 30;

// Info-channel commands.
constexpr uint8_t InfoStatusCommand = 6;
constexpr uint8_t InfoBlockCommand = 5;
// ICD-channel commands.
constexpr uint8_t IdentCommand = 16;
constexpr uint8_t Frame16F = 18;
constexpr uint8_t Frame18F = 19;
// Six families share this lead byte, so the byte behind it tells them apart and the sub-command
// moves to the third byte.
constexpr uint8_t Frame16Bit = 9;

std::string HexByte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::string HexBytes(std::string_view bytes, size_t shown = 32) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < shown; ++i) {
    // The cast to uint8_t keeps a byte such as 0xF0 from being sign-extended into eight hex
    // digits, which would not fit b.
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", uint8_t(bytes[i]));
    s += b;
  }
  if (bytes.size() > shown) s += " ...";
  return "[" + s + "]";
}

// Which readings a frame's sub-command fills: a status, the pipe bytes as
// data, the reply as echo.
struct TFrameStores {
  // Both decoding in RunQueue and clearing in ClearPendingReadings go by these flags, so a failed
  // command resets the same readings that a successful one would have filled.
  bool Status = false, Data = false, Echo = false;
};

// An unlisted sub-command gives no flags: its frame is still sent and its reply read, but nothing
// is stored and the reply is not shifted. Sub-command 7 counts only behind lead byte 9, and only
// sub-command 4 there keeps the echo.
TFrameStores FrameStores(bool sixteenBit, uint8_t sub) {
  if (!sixteenBit) {
    switch (sub) {
      case 1: case 2: case 3: case 6: return {true, false, false};
      case 4: case 5: case 16: return {true, true, false};
      default: return {};
    }
  }
  switch (sub) {
    case 1: case 2: case 3: case 6: case 7: return {true, false, false};
    case 4: return {true, true, true};
    case 5: case 16: return {true, true, false};
    default: return {};
  }
}

}  // namespace

// The number of packet bytes the command at `at` takes, 0 when the channel
// and the family's group have no decoding for it.
static size_t CommandSize(bool info, TReplyGroup group, std::string_view p, size_t at) {
  // The caller must pass an `at` inside the packet, since p[at] is read without a check.
  const size_t rest = p.size() - at;
  const uint8_t code = uint8_t(p[at]);
  if (info) {
    if (code == InfoStatusCommand) return 1;
    // The block command normally has one parameter byte; at the very end of a packet it counts as
    // one byte long.
    if (code == InfoBlockCommand) return std::min<size_t>(2, rest);
    return 0;
  }
  // The identification command is accepted only with selector 1 (name) or 2 (revision); a missing
  // or different selector gives 0.
  if (code == IdentCommand) return rest >= 2 && (p[at + 1] == 1 || p[at + 1] == 2) ? 2 : 0;
  // Group A knows only the lead bytes 18 and 19, the other groups only 9, so a frame queued for
  // the wrong family is found undecodable before it is sent.
  const bool frame = group == TReplyGroup::A ? code == Frame16F || code == Frame18F : code == Frame16Bit;
  // A frame takes 30 bytes or whatever is left, so another command can follow only behind a
  // full-length frame.
  return frame ? std::min(FrameSize, rest) : 0;
}

// ----------------------------------------------------------------- queuing

void TForm_USB::AppendEntry(bool info, std::string_view Packet, int32_t ReplyLength, int32_t PipeLength) {
  // The cast gives both branches the common base type, so q refers to the real queue and not to a
  // copy.
  TIcdQueueRecord &q = info ? static_cast<TIcdQueueRecord &>(InfoQueue) : IcdQueue;
  std::string refusal;
  if (ReplyLength < 0 || size_t(ReplyLength) > TIcdQueueRecord::ReplySize)
    refusal = "a reply of " + std::to_string(ReplyLength) + " bytes does not fit the 2048-byte reply buffer";
  else if (PipeLength < 0 || size_t(PipeLength) > PipeBufferSize)
    refusal = "a pipe transfer of " + std::to_string(PipeLength) + " bytes does not fit the 256-byte pipe buffer";
  else if (q.Entries.size() >= TIcdQueueRecord::Capacity)
    refusal = "the command queue is full (32768 entries)";
  // A refusal costs more than the new packet: QueueFailure also empties the queue, so packets
  // appended earlier are discarded and their readings reset.
  if (!refusal.empty()) {
    Trace(std::string(info ? "QueueInfoCommand" : "QueueIcdCommand") + ": refused, " + refusal);
    QueueFailure(info, MsgIcdDriverCallError, refusal);
    return;
  }
  // A packet longer than MaxPacket is cut without a message.
  q.Entries.push_back({std::string(Packet.substr(0, IcdQueueEntry::MaxPacket)), ReplyLength, PipeLength});
}

void TForm_USB::QueueInfoCommand(std::string_view Packet, int32_t ReplyLength, int32_t PipeLength) {
  AppendEntry(true, Packet, ReplyLength, PipeLength);
}

void TForm_USB::QueueIcdCommand(std::string_view Packet, int32_t ReplyLength, int32_t PipeLength) {
  AppendEntry(false, Packet, ReplyLength, PipeLength);
}

// A 30-byte frame of blanks: the lead byte, the family code (when >= 0),
// then the payload, cut at byte 30.
void TForm_USB::QueueFrame(uint8_t lead, int family, std::string_view Payload, int32_t ReplyLength,
                           int32_t PipeLength) {
  // With family 0 and payload 04 05 the frame is 09 00 04 05 and 26 blanks. A payload has room for
  // 28 bytes behind a family byte and 29 without one; the rest is cut off.
  std::string frame(FrameSize, ' ');
  size_t at = 0;
  frame[at++] = char(lead);
  if (family >= 0) frame[at++] = char(family);
  const size_t n = std::min(Payload.size(), FrameSize - at);
  std::copy_n(Payload.begin(), n, frame.begin() + ptrdiff_t(at));
  QueueIcdCommand(frame, ReplyLength, PipeLength);
}

void TForm_USB::QueueIcd16Command(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16F, -1, P, R, L); }
void TForm_USB::QueueIcd18Command(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame18F, -1, P, R, L); }
// The number behind the lead byte is the sub-family that TIcdLead9Engine::Command switches on; the
// two lists must stay in step.
void TForm_USB::QueueIcd24FJCommand(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16Bit, 0, P, R, L); }
void TForm_USB::QueueIcd24HJCommand(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16Bit, 1, P, R, L); }
void TForm_USB::QueueIcd33FJCommand(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16Bit, 2, P, R, L); }
void TForm_USB::QueueIcd30FCommand(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16Bit, 3, P, R, L); }
void TForm_USB::QueueIcd30SCommand(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16Bit, 4, P, R, L); }
void TForm_USB::QueueIcd18FJCommand(std::string_view P, int32_t R, int32_t L) { QueueFrame(Frame16Bit, 5, P, R, L); }

// ---------------------------------------------------------------- failures

void TForm_USB::ClearPendingReadings(bool info) {
  if (info) {
    // A local copy of the offset follows the queued block commands as RunQueue would advance it,
    // so the right part of InfoBlock is cleared while InfoOffset itself stays put.
    int64_t offset = InfoQueue.InfoOffset;
    for (const IcdQueueEntry &e : InfoQueue.Entries)
      for (size_t at = 0; at < e.Packet.size();) {
        const size_t size = CommandSize(true, TReplyGroup::A, e.Packet, at);
        // CommandSize gives 0 for an unknown command, and adding 0 would loop forever; RunQueue
        // would not have sent such a packet anyway.
        if (size == 0) break;
        if (uint8_t(e.Packet[at]) == InfoStatusCommand) InfoQueue.InfoStatus = 0;
        if (uint8_t(e.Packet[at]) == InfoBlockCommand) {
          // Erased bytes read 0xFF, which DecodeInfoBlock takes as the end of the item list.
          for (int64_t i = offset; i < offset + e.PipeLength; ++i)
            if (i >= 0 && size_t(i) < InfoQueue.InfoBlock.size()) InfoQueue.InfoBlock[size_t(i)] = 0xFF;
          offset += e.PipeLength;
        }
        at += size;
      }
    return;
  }
  // The group must be derived from the same Family that RunQueue uses, otherwise the wrong reply
  // store would be cleared.
  const TReplyGroup group = ReplyGroupOf(Family);
  TIcdIdent &ident = IcdQueue.Ident(Family);
  for (const IcdQueueEntry &e : IcdQueue.Entries)
    for (size_t at = 0; at < e.Packet.size();) {
      const size_t size = CommandSize(false, group, e.Packet, at);
      if (size == 0) break;
      const uint8_t code = uint8_t(e.Packet[at]);
      if (code == IdentCommand) {
        // Only the half that was asked for is reset, so a failed revision query leaves a name read
        // earlier in place.
        if (e.Packet[at + 1] == 1) ident.Name.fill(0);
        if (e.Packet[at + 1] == 2) ident.Revision.fill(0);
      } else {
        const bool sixteenBit = code == Frame16Bit;
        // For a frame 09 00 04 the sub-command is at index 2, for a frame 18 04 at index 1.
        const size_t subAt = at + (sixteenBit ? 2 : 1);
        const TFrameStores s = FrameStores(sixteenBit, subAt < e.Packet.size() ? uint8_t(e.Packet[subAt]) : 0);
        // Status 0xFF makes callers that test for 0 see a refusal instead of an old success. Data
        // is reset only if the entry was to read the pipe, because otherwise it belongs to an
        // earlier command. The parameter is auto since the stores differ in type.
        auto clear = [&](auto &reply) {
          if (s.Status) reply.Status = 0xFF;
          if (s.Data && e.PipeLength > 0) reply.Data.fill(0xFF);
        };
        auto clearEcho = [&](TIcdFrameEchoReply &reply) {
          clear(reply);
          if (s.Echo && e.ReplyLength > 0) reply.Echo.fill(0xFF);
        };
        if (code == Frame16F) clear(IcdQueue.Reply16F);
        if (code == Frame18F) clear(IcdQueue.Reply18F);
        if (code == Frame16Bit) clearEcho(group == TReplyGroup::B ? IcdQueue.Reply16Bit : IcdQueue.Reply18FJ);
      }
      at += size;
    }
}

void TForm_USB::AbandonQueue(bool info) {
  // Must come before clear(), because the queued packets tell which readings to reset.
  ClearPendingReadings(info);
  (info ? InfoQueue.Entries : IcdQueue.Entries).clear();
}

void TForm_USB::QueueFailure(bool info, const std::string &Msg, const std::string &SystemText) {
  // Reports first and then empties the queue, so after a false result the callers need neither
  // show nor clean up anything themselves.
  ShowUsbError(Msg, SystemText);
  AbandonQueue(info);
}

// --------------------------------------------------------------- transfers

bool TForm_USB::WriteQueueHead(uint32_t Code) {
  // The control code picks the queue; a code that is neither of the two write codes returns false
  // with the queues untouched.
  const bool info = Code == CtlCode(IcdIoctlInfoWrite);
  if (!info && Code != CtlCode(IcdIoctlIcdWrite)) return false;
  TIcdQueueRecord &q = info ? static_cast<TIcdQueueRecord &>(InfoQueue) : IcdQueue;
  // An empty queue is no error and shows no message.
  if (q.Entries.empty()) return false;
  // A copy: the driver's call may let events through that end the session
  // and empty the queue.
  const std::string packet = q.Entries.front().Packet;
  size_t got = 0;
  const TDriverStatus st = FDriver.DeviceIoControl(
      IcdDeviceHandle, Code, std::span(reinterpret_cast<const uint8_t *>(packet.data()), packet.size()), {}, got);
  Trace(std::string(info ? "info" : "icd") + " write " + HexBytes(packet) + (st ? "" : " -> fails"));
  if (!st) {
    // Drops the whole queue, not just the packet that failed, so later commands do not run after a
    // missing step.
    QueueFailure(info, MsgIcdDriverCallError, st.Error);
    return false;
  }
  return true;
}

bool TForm_USB::ReadQueueReply(uint32_t Code, uint32_t &Count) {
  Count = 0;
  const bool info = Code == CtlCode(IcdIoctlInfoRead);
  if (!info && Code != CtlCode(IcdIoctlIcdRead)) return false;
  TIcdQueueRecord &q = info ? static_cast<TIcdQueueRecord &>(InfoQueue) : IcdQueue;
  if (q.Entries.empty()) return false;
  // The length is held between 0 and the buffer size so that subspan below stays valid. With 0 the
  // loop is skipped and the result is true.
  const size_t expected = std::min(size_t(std::max(q.Entries.front().ReplyLength, 0)), q.Reply.size());
  // Reset before the timer starts, otherwise an earlier timeout would end the loop at once. The
  // loop never sets it itself; it relies on events handled during Pump and Wait.
  TimedOut = false;
  Timer_TimeOut.Tag = 0;
  Timer_TimeOut.SetEnabled(true);
  // Wipes the previous reply, so that bytes the device did not deliver cannot pass for old
  // answers.
  q.Reply.fill(0xFF);
  std::string failure;
  while (Count < expected && !TimedOut) {
    q.ReplyCount = 0;
    // A reply may arrive in pieces: of 5 expected bytes, a first read of 2 leaves the next one
    // asking for 3 at offset 2.
    const size_t asked = expected - Count;
    size_t got = 0;
    const TDriverStatus st = FDriver.DeviceIoControl(IcdDeviceHandle, Code, {}, std::span(q.Reply).subspan(Count, asked), got);
    if (!st) {
      failure = st.Error.empty() ? "the read failed" : st.Error;
      break;
    }
    // Checked before Count grows, since a larger figure would take Count past expected and break
    // the subtraction above.
    if (got > asked) {
      failure = "the driver delivered " + std::to_string(got) + " reply bytes for " + std::to_string(asked);
      break;
    }
    q.ReplyCount = uint32_t(got);
    Count += uint32_t(got);
    // After data the loop reads again at once and only lets events through; after an empty read it
    // pauses, so it does not spin.
    if (got)
      FClock.Pump();
    else
      FClock.Wait(EmptyReadPause);
    // Emptied by a handler meanwhile (a session ended among the events):
    // the reply belongs to nothing any more.
    if (q.Entries.empty()) {
      // The timer must be off on this way out too. The queue is already empty, so no failure is
      // reported.
      Timer_TimeOut.SetEnabled(false);
      return false;
    }
  }
  Timer_TimeOut.SetEnabled(false);
  Trace(std::string(info ? "info" : "icd") + " reply " + std::to_string(Count) + "/" + std::to_string(expected) +
        " bytes");
  // A driver error comes before the length check, so a broken read is not reported as a timeout.
  if (!failure.empty()) {
    QueueFailure(info, MsgIcdDriverCallError, failure);
    return false;
  }
  if (Count < expected) {
    QueueFailure(info, MsgIcdResponseTimeout, "");
    return false;
  }
  return true;
}

bool TForm_USB::ReadPipe(bool info, uint8_t *Buffer, uint32_t &Count) {
  // Count goes in as the bytes wanted and comes out as the bytes read; more than the pipe buffer
  // holds is never asked for.
  const uint32_t wanted = std::min<uint32_t>(Count, PipeBufferSize);
  // Pipe transfers run at size 256 and the size goes back to 32 afterwards. If the change fails,
  // the queue is abandoned without a message from here.
  if (!SetTransferSize(256)) {
    Count = 0;
    AbandonQueue(info);
    return false;
  }
  // This one-second limit is tested only after a read, so at least one read takes place even when
  // the clock is already late.
  const TMicros deadline = FClock.Now() + Seconds(1);
  uint32_t total = 0;
  std::string failure;
  while (total < wanted) {
    // Only the bytes still missing, which also fit the buffer's free room.
    const size_t asked = std::min<size_t>(wanted - total, PipeBufferSize - total);
    size_t got = 0;
    const TDriverStatus st = FDriver.ReadFile(ReadPipeHandle, std::span(Buffer + total, asked), got);
    if (!st) {
      failure = st.Error.empty() ? "the pipe read failed" : st.Error;
      break;
    }
    if (got > asked) {
      failure = "the driver delivered " + std::to_string(got) + " pipe bytes for " + std::to_string(asked);
      break;
    }
    total += uint32_t(got);
    // A complete delivery ends the loop just like the deadline; the comparison of total with
    // wanted further down tells the two apart.
    if (total >= wanted || FClock.Now() >= deadline) break;
    if (got == 0) {
      // Only an empty read waits, and only waiting lets events through here, so the queue needs
      // checking just in this branch.
      FClock.Wait(EmptyReadPause);
      // Emptied by a handler meanwhile, as in ReadQueueReply.
      if ((info ? InfoQueue.Entries : IcdQueue.Entries).empty()) {
        Count = 0;
        return false;
      }
    }
  }
  Trace(std::string(info ? "info" : "icd") + " pipe " + std::to_string(total) + "/" + std::to_string(wanted) + " bytes");
  if (!failure.empty()) {
    Count = 0;
    QueueFailure(info, MsgIcdDriverCallError, failure);
    return false;
  }
  // Done before the short-read check, so that a timeout also leaves the size at 32.
  if (!SetTransferSize(32)) {
    Count = 0;
    AbandonQueue(info);
    return false;
  }
  if (total < wanted) {
    // After a timeout Count still tells how many bytes arrived; the other failures give 0.
    Count = total;
    QueueFailure(info, MsgIcdResponseTimeout, "the read pipe delivered " + std::to_string(total) + " of " +
                                                  std::to_string(wanted) + " bytes");
    return false;
  }
  Count = total;
  return true;
}

bool TForm_USB::ReadInfoPipe(uint8_t *Buffer, int32_t, uint32_t &Count) { return ReadPipe(true, Buffer, Count); }
bool TForm_USB::ReadIcdPipe(uint8_t *Buffer, int32_t, uint32_t &Count) { return ReadPipe(false, Buffer, Count); }

bool TForm_USB::WritePipe(std::span<const uint8_t> Buffer, int32_t &Count) {
  // Tested before anything is sent, because first() on a span must not be given more than the span
  // holds.
  if (Count < 0 || size_t(Count) > Buffer.size()) {
    const std::string why = "a pipe write of " + std::to_string(Count) + " bytes from a buffer of " +
                            std::to_string(Buffer.size());
    Count = 0;
    // Pipe writes belong to the ICD channel, so each failure here empties the ICD queue, even
    // though the block itself was never queued.
    QueueFailure(false, MsgIcdDriverCallError, why);
    return false;
  }
  if (!SetTransferSize(256)) {
    Count = 0;
    AbandonQueue(false);
    return false;
  }
  size_t written = 0;
  const TDriverStatus st = FDriver.WriteFile(WritePipeHandle, Buffer.first(size_t(Count)), written);
  Trace("pipe write " + std::to_string(Count) + " bytes" + (st ? "" : " -> fails"));
  if (!st) {
    Count = 0;
    QueueFailure(false, MsgIcdDriverCallError, st.Error);
    return false;
  }
  if (!SetTransferSize(32)) {
    Count = 0;
    AbandonQueue(false);
    return false;
  }
  // On success Count becomes the number of bytes the driver reports as written.
  Count = int32_t(written);
  return true;
}

// ------------------------------------------------------------------ a run

bool TForm_USB::RunQueue(bool info) {
  // Takes the entries in order, and for each one checks, writes, reads the reply, reads the pipe
  // and then decodes. The entry stays at the front until decoded, because WriteQueueHead and
  // ReadQueueReply work on the front and a failure must find it there to reset its readings.
  TIcdQueueRecord &q = info ? static_cast<TIcdQueueRecord &>(InfoQueue) : IcdQueue;
  const char *name = info ? "RunInfoQueue" : "RunIcdQueue";
  Trace(std::string(name) + " (" + std::to_string(q.Entries.size()) + " queued)");
  // Without an open device the queued commands are thrown away, so they cannot run in a later
  // session.
  if (!HandleOpen(IcdDeviceHandle)) {
    AbandonQueue(info);
    return false;
  }
  const TReplyGroup group = ReplyGroupOf(Family);
  bool ok = true;
  while (!q.Entries.empty()) {
    // A copy, because handlers running during the transfers may clear the queue while the entry is
    // still needed.
    const IcdQueueEntry entry = q.Entries.front();
    // Every command of the packet must have a decoding, else the packet is
    // dropped unsent.
    size_t at = 0;
    while (at < entry.Packet.size()) {
      const size_t size = CommandSize(info, group, entry.Packet, at);
      if (size == 0) break;
      at += size;
    }
    if (entry.Packet.empty() || at < entry.Packet.size()) {
      // After the break, `at` points at the first command without a decoding, and that is the one
      // the message names.
      const uint8_t code = entry.Packet.empty() ? 0 : uint8_t(entry.Packet[at]);
      ShowUsbError(MsgIcdDriverCallError, std::string(entry.Packet.empty() ? "an empty packet" : "command " + HexByte(code)) +
                                               " has no decoding on the " + (info ? "info" : "ICD") +
                                               " channel for the family " + FamilyNames[std::clamp(Family, 0, 7)] +
                                               "; the packet " + HexBytes(entry.Packet) + " was dropped");
      // Only this packet goes; the following ones still run, and ok makes the final result false.
      q.Entries.pop_front();
      ok = false;
      continue;
    }
    // On false the queue has already been emptied and any error shown, so returning is enough.
    if (!WriteQueueHead(CtlCode(info ? IcdIoctlInfoWrite : IcdIoctlIcdWrite))) return false;
    FClock.Pump();
    if (q.Entries.empty()) return false;  // emptied by a handler meanwhile
    if (entry.ReplyLength > 0) {
      uint32_t count = 0;
      if (!ReadQueueReply(CtlCode(info ? IcdIoctlInfoRead : IcdIoctlIcdRead), count)) return false;
    }
    if (entry.PipeLength > 0) {
      uint32_t count = uint32_t(entry.PipeLength);
      // Cleared so that no bytes of an earlier pipe read remain in the buffer.
      FPipeBuffer.fill(0);
      if (!ReadPipe(info, FPipeBuffer.data(), count)) return false;
    }
    // Decoding: each handler stores its readings, takes its bytes off the
    // packet and shifts the reply past the bytes it used.
    auto shift = [&](size_t used) {
      // Lets every handler read from Reply[0]. For a packet 16 1 16 2 with 32 reply bytes, the
      // name part uses 28, then bytes 28 to 31 move to the front, where the revision part finds
      // them.
      const size_t length = std::min(size_t(entry.ReplyLength), q.Reply.size());
      if (used < length) std::memmove(q.Reply.data(), q.Reply.data() + used, length - used);
    };
    const size_t pipe = size_t(entry.PipeLength);
    for (at = 0; at < entry.Packet.size();) {
      // Cannot be 0 here, since the check before sending walked the same packet with the same
      // group.
      const size_t size = CommandSize(info, group, entry.Packet, at);
      const uint8_t code = uint8_t(entry.Packet[at]);
      if (info && code == InfoStatusCommand) {
        InfoQueue.InfoStatus = q.Reply[0];
        shift(1);
      } else if (info && code == InfoBlockCommand) {
        // Each block command continues where the last one ended: from offset 0, two entries of 256
        // bytes fill 0 to 255 and 256 to 511. Bytes outside InfoBlock are dropped, but the offset
        // still moves on.
        const int64_t offset = InfoQueue.InfoOffset;
        for (size_t i = 0; i < pipe; ++i)
          if (offset + int64_t(i) >= 0 && size_t(offset) + i < InfoQueue.InfoBlock.size())
            InfoQueue.InfoBlock[size_t(offset) + i] = FPipeBuffer[i];
        InfoQueue.InfoOffset += int32_t(pipe);
      } else if (code == IdentCommand) {
        TIcdIdent &ident = IcdQueue.Ident(Family);
        if (entry.Packet[at + 1] == 1) {
          ident.Name.fill(0);
          std::copy_n(q.Reply.begin(), ident.Name.size(), ident.Name.begin());
          shift(28);
        } else {
          std::copy_n(q.Reply.begin(), ident.Revision.size(), ident.Revision.begin());
          shift(4);
        }
      } else {
        const bool sixteenBit = code == Frame16Bit;
        const size_t subAt = at + (sixteenBit ? 2 : 1);
        const TFrameStores s = FrameStores(sixteenBit, subAt < entry.Packet.size() ? uint8_t(entry.Packet[subAt]) : 0);
        auto store = [&](auto &reply) {
          // Without a status flag nothing is stored; the data are taken only if the entry read the
          // pipe, so a command without pipe bytes keeps the earlier data.
          if (!s.Status) return;
          reply.Status = q.Reply[0];
          if (s.Data && pipe > 0) std::copy_n(FPipeBuffer.begin(), std::min(pipe, reply.Data.size()), reply.Data.begin());
        };
        if (code == Frame16F) store(IcdQueue.Reply16F);
        if (code == Frame18F) store(IcdQueue.Reply18F);
        if (sixteenBit) {
          // Groups B and C use the same frames but separate stores; Reply9 in TIcdLead9Engine has
          // to choose the same one.
          TIcdFrameEchoReply &reply = group == TReplyGroup::B ? IcdQueue.Reply16Bit : IcdQueue.Reply18FJ;
          store(reply);
          // Must run before the shift below: the echo then still begins with the status byte, and
          // QueryClock counts on that position.
          if (s.Echo && entry.ReplyLength > 0)
            std::copy_n(q.Reply.begin(), std::min(size_t(entry.ReplyLength), reply.Echo.size()), reply.Echo.begin());
        }
        if (s.Status) shift(1);
      }
      at += size;
    }
    // pop_front on an empty queue is undefined behaviour, hence the test.
    if (!q.Entries.empty()) q.Entries.pop_front();
  }
  return ok;
}

bool TForm_USB::RunInfoQueue() { return RunQueue(true); }
bool TForm_USB::RunIcdQueue() { return RunQueue(false); }

// ------------------------------------------------------- information block

void TForm_USB::DecodeInfoBlock(TStringList &List) const {
  List.Clear();
  const auto &b = InfoQueue.InfoBlock;
  char text[32];
  // The version is stored low byte first: 04 03 02 01 shows as $01020304. The top byte is widened
  // to unsigned before the shift, as a value of 0x80 or more would not fit a signed int.
  std::snprintf(text, sizeof text, "VERSION:$%08X", unsigned(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24));
  List.Add(text);
  size_t at = 4;
  // Items follow the version as type, length and data; 0xFF in a type position ends the list, and
  // so does the end of the block.
  while (at < b.size() && b[at] != 0xFF) {
    const uint8_t type = b[at];
    if (type != 0 && type != 1 && type != 2 && type != 5) {
      // An unknown type is skipped as a single byte, without reading a length behind it.
      ++at;
      continue;
    }
    if (at + 1 >= b.size()) break;
    const size_t n = b[at + 1];
    if (at + 2 + n > b.size()) break;  // the item's data would run past the block
    const uint8_t *data = b.data() + at + 2;
    if (type == 5) {
      List.Add("STRING:" + std::string(reinterpret_cast<const char *>(data), n));
    } else {
      uint32_t value = 0;
      // Item values are stored high byte first, unlike the version: 12 34 gives 4660. The length
      // byte decides how many bytes are read, not the type; beyond four bytes only the last four
      // count.
      for (size_t i = 0; i < n; ++i) value = value << 8 | data[i];
      // Types 0, 1 and 2 index this table directly; type 5 has been handled above and the others
      // never get here.
      static constexpr const char *Prefix[3] = {"BYTE:", "WORD:", "DWORD:"};
      List.Add(Prefix[type] + std::to_string(value));
    }
    at += n + 2;
  }
}
