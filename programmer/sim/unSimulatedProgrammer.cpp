/*
 * Plays both the driver and the firmware of up to MaxProgrammers units, each reached through a
 * handle that Open hands out. A written packet is counted, matched against the planned faults,
 * held back until the unit is free, and then answered here or passed to the unit's chip. Its reply
 * goes into the unit's queue, stamped with the time it becomes ready, and ReadReply takes replies
 * from there in order. Waiting on the clock can let other code unplug a unit, so a handle is
 * looked up again after such a wait.
 */
#include "unSimulatedProgrammer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "SimTiming.h"

namespace {

// Shows at most `shown` bytes and then the full size, so a 512-byte packet stays one short trace
// line. The buffer of 4 just holds a space, two digits and the terminator.
std::string Hex(std::span<const uint8_t> bytes, size_t shown = 24) {
  std::string s = "[";
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < shown; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  if (bytes.size() > shown) s += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return s + "]";
}

std::string Num(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// The kinds that spoil only the answer: the packet still reaches the chip and takes effect. The
// other kinds end in WriteCommand before anything is executed.
bool ReplyFault(TSimFaultKind kind) {
  return kind == TSimFaultKind::ReadFails || kind == TSimFaultKind::NoReply || kind == TSimFaultKind::ShortReply ||
         kind == TSimFaultKind::LongReply || kind == TSimFaultKind::GarbageReply;
}

}  // namespace

const char *SimFaultName(TSimFaultKind kind) {
  switch (kind) {
    case TSimFaultKind::WriteFails: return "write fails";
    case TSimFaultKind::ReadFails: return "read fails";
    case TSimFaultKind::NoReply: return "no reply";
    case TSimFaultKind::ShortReply: return "short reply";
    case TSimFaultKind::LongReply: return "over-long reply";
    case TSimFaultKind::GarbageReply: return "garbage reply";
    case TSimFaultKind::Unplugged: return "unplugged";
    case TSimFaultKind::ClaimLost: return "claim lost";
  }
  return "";
}

TSimulatedProgrammer::TSimulatedProgrammer(TClock &clock, int programmers) : FClock(clock) {
  SetProgrammerCount(programmers);
}

// Units 0 to count - 1 end up present and the rest absent. A unit already in the wanted state is
// left alone, so its handle, owner and queued replies survive a change of the count.
void TSimulatedProgrammer::SetProgrammerCount(int count) {
  for (int n = 0; n < MaxProgrammers; ++n) {
    if (n < count && !FUnits[size_t(n)].Present) Plug(n);
    if (n >= count && FUnits[size_t(n)].Present) Unplug(n);
  }
}

void TSimulatedProgrammer::Trace(const std::string &line) {
  if (OnTrace) OnTrace(line);
}

// erase returns the following element, so the iterator advances by hand only when nothing was
// removed.
void TSimulatedProgrammer::KillHandles(int n) {
  for (auto it = FHandles.begin(); it != FHandles.end();)
    if (it->second == n)
      it = FHandles.erase(it);
    else
      ++it;
}

void TSimulatedProgrammer::Unplug(int n) {
  TSimProgrammerUnit &u = FUnits.at(size_t(n));
  u.Present = false;
  u.Owner = 0;
  u.Replies.clear();
  u.StreamPacketsLeft = 0;
  KillHandles(n);
}

// Also serves as a bus reset of a unit that is already present: old handles die and the claim is
// gone, while the chip gets Reset, which leaves its memories as they were.
void TSimulatedProgrammer::Plug(int n) {
  TSimProgrammerUnit &u = FUnits.at(size_t(n));
  KillHandles(n);
  u.Present = true;
  u.Owner = 0;
  u.Replies.clear();
  u.StreamPacketsLeft = 0;
  u.BusyUntil = 0;
  u.Chip().Reset();
}

// Planned faults are matched against these counters, so numbering starts again at 1 with the next
// packet.
void TSimulatedProgrammer::ResetPacketCount() {
  FPackets = 0;
  FCodePackets.clear();
}

// Fixes the reply size from the command alone, before the chip runs. [05 03 00 02] asks for 0x0200
// = 512 words and gives 1024 bytes; a packet too short to hold its count gives 0. Unlisted
// commands have no reply.
size_t TSimulatedProgrammer::ReplyLength(std::span<const uint8_t> p) {
  if (p.empty()) return 0;
  const uint8_t sub = p.size() >= 2 ? p[1] : 0;
  const size_t count = p.size() >= 4 ? size_t(p[2] | p[3] << 8) : 0;
  switch (p[0]) {
    case 0x04: return 2;                                        // one word
    case 0x05: return sub == 3 || sub == 4 ? 2 * count : 0;     // N words of program memory or EEPROM
    case 0x06: return 1;                                        // write acknowledgement
    case 0x09: return 1;                                        // the byte read
    case 0x0A: return sub == 3 ? 512 : sub == 4 || sub == 5 ? 8 : 0;  // block reads
    case 0x0E: return 1;                                        // delay acknowledgement
    case 0x10: return sub == 1 ? 16 : sub == 2 ? 4 : 0;          // identification, firmware version
    default: return 0;
  }
}

TDriverStatus TSimulatedProgrammer::Open(int n, TDriverHandle &handle) {
  handle = 0;
  if (n < 0 || n >= MaxProgrammers || !FUnits[size_t(n)].Present) {
    Trace("Open " + Num(n) + " -> no device");
    return TDriverStatus::Errno(ENOENT);
  }
  // One handle per unit: a second Open fails until the first handle is closed or the unit leaves
  // the bus.
  for (const auto &[h, unit] : FHandles)
    if (unit == n) {
      Trace("Open " + Num(n) + " -> busy");
      return TDriverStatus::Errno(EBUSY);
    }
  // Numbers only go up, so a stale handle can't come to mean a unit opened later.
  handle = FNextHandle++;
  FHandles[handle] = n;
  // A new handle starts with an empty reply pipe.
  FUnits[size_t(n)].Replies.clear();
  Trace("Open " + Num(n) + " -> handle " + std::to_string(handle));
  return TDriverStatus::Success();
}

void TSimulatedProgrammer::Close(TDriverHandle handle) {
  if (FHandles.erase(handle)) Trace("Close handle " + std::to_string(handle));
}

// Checks the handle first and the control code second, so a dead handle reports its own error even
// with a wrong code. `unit` and `n` may be used only after Success; on failure `unit` is null.
TDriverStatus TSimulatedProgrammer::Resolve(TDriverHandle h, uint32_t code, TProgrammerIoctl function,
                                            TSimProgrammerUnit *&unit, int &n) {
  unit = nullptr;
  const auto it = FHandles.find(h);
  if (it == FHandles.end()) {
    // A handle whose programmer left the bus, or none at all.
    Trace(std::string(IoctlName(function)) + " handle " + std::to_string(h) + " -> no device");
    // A positive number below the counter counts as once issued and gives ENODEV, which includes
    // handles already closed; any other number gives EBADF.
    return h > 0 && h < FNextHandle ? TDriverStatus::Errno(ENODEV) : TDriverStatus::Errno(EBADF);
  }
  if (code != ProgrammerCtlCode(function)) return WrongCtlCode(code, function);
  n = it->second;
  unit = &FUnits[size_t(n)];
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::GetDescription(TDriverHandle h, uint32_t code, std::string &text) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlGetDescription, u, n); !st) return st;
  text = u->Description.substr(0, DescriptionBufferSize / 2);
  Trace("GetDescription " + Num(n) + " -> \"" + text + "\"");
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::GetDriverVersion(TDriverHandle h, uint32_t code, uint32_t &version) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlGetDriverVersion, u, n); !st) return st;
  version = u->DriverVersion;
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", version);
  Trace("GetDriverVersion " + Num(n) + " -> " + b);
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::GetOwner(TDriverHandle h, uint32_t code, int32_t &owner) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlGetOwner, u, n); !st) return st;
  owner = u->Owner;
  // The trace tells only whether a claim exists, not its value.
  Trace("GetOwner " + Num(n) + " -> " + (owner ? "claimed" : "0"));
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::SetOwner(TDriverHandle h, uint32_t code, int32_t owner) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlSetOwner, u, n); !st) return st;
  // Replaces whatever was stored; 0 drops the claim, and so do Plug and Unplug.
  u->Owner = owner;
  Trace("SetOwner " + Num(n) + " " + (owner ? "claim" : "0"));
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::SetBurstDelay(TDriverHandle h, uint32_t code, uint32_t tenths) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlSetBurstDelay, u, n); !st) return st;
  // Kept as a setting only: the waits in WriteCommand and ReadReply come from SimTiming and the
  // chip's busy time.
  u->BurstDelay = tenths;
  Trace("SetBurstDelay " + Num(n) + " " + std::to_string(tenths));
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::SetSubDelay(TDriverHandle h, uint32_t code, uint32_t ms) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlSetSubDelay, u, n); !st) return st;
  u->SubDelay = ms;
  Trace("SetSubDelay " + Num(n) + " " + std::to_string(ms));
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::SetTransferSize(TDriverHandle h, uint32_t code, uint32_t size) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlSetTransferSize, u, n); !st) return st;
  u->TransferSize = size;
  Trace("SetTransferSize " + Num(n) + " " + std::to_string(size));
  return TDriverStatus::Success();
}

TDriverStatus TSimulatedProgrammer::Cancel(TDriverHandle h, uint32_t code) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlCancel, u, n); !st) return st;
  ++u->Cancels;
  // The transfer in progress ends: pending replies and the rest of a stream
  // are dropped.
  u->Replies.clear();
  // With the count at 0 the next packet is read as a command again. BusyUntil stays, so that
  // packet still waits for the cycle under way.
  u->StreamPacketsLeft = 0;
  Trace("Cancel " + Num(n));
  return TDriverStatus::Success();
}

// A fault with a negative Code hits the packet with that overall number, stream data included;
// otherwise it hits the Occurrence-th command with that first byte. The caller must have counted
// the packet already, so both numbers start at 1. A fault is removed when it hits and so fires
// once.
bool TSimulatedProgrammer::TakeFault(const std::vector<uint8_t> &packet, bool stream, TSimFaultKind &kind) {
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
    const bool hit = it->Code < 0 ? it->Packet == FPackets
                                  : !stream && !packet.empty() && packet[0] == it->Code &&
                                        FCodePackets[it->Code] == it->Occurrence;
    if (hit) {
      kind = it->Kind;
      FFaults.erase(it);
      return true;
    }
  }
  return false;
}

TDriverStatus TSimulatedProgrammer::WriteCommand(TDriverHandle h, uint32_t code, const uint8_t *bytes, size_t count) {
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlWriteCommand, u, n); !st) return st;
  const std::vector<uint8_t> packet(bytes, bytes + count);
  // Decided before the packet runs, because its first byte is data within a stream and must not
  // count as a command code.
  const bool stream = u->StreamPacketsLeft > 0;
  ++FPackets;
  if (!stream && !packet.empty()) ++FCodePackets[packet[0]];
  TSimFaultKind fault{};
  bool faulted = TakeFault(packet, stream, fault);
  // Unlike a planned fault this one is not used up: from packet FSilentFrom on, replies are
  // dropped until the setting changes. A planned fault for the same packet goes first.
  if (!faulted && FSilentFrom > 0 && FPackets >= FSilentFrom) {
    faulted = true;
    fault = TSimFaultKind::NoReply;
  }
  if (OnTrace) Trace("WriteCommand " + Num(n) + " #" + std::to_string(FPackets) + (stream ? " stream " : " ") + Hex(packet) +
        (faulted ? std::string(" -- fault: ") + SimFaultName(fault) : ""));
  // The host's packet waits while the firmware is busy, then crosses the bus.
  if (u->BusyUntil > FClock.Now()) FClock.Wait(u->BusyUntil - FClock.Now());
  FClock.Wait(SimTiming::PacketTime(count));
  if (!FHandles.count(h)) return TDriverStatus::Errno(ENODEV);  // left the bus meanwhile
  // These three return before Execute, so the chip never sees the packet. After WriteFails the
  // stream count is untouched, and a repeated write still lands in the same stream place.
  if (faulted) switch (fault) {
      case TSimFaultKind::WriteFails: return TDriverStatus::Errno(EIO);
      case TSimFaultKind::Unplugged: Unplug(n); return TDriverStatus::Errno(ENODEV);
      // The unit stays on the bus but has lost its handle and owner, so the host must open and
      // claim it anew.
      case TSimFaultKind::ClaimLost: Plug(n); return TDriverStatus::Errno(ENODEV);
      default: break;
    }
  Execute(*u, packet, stream, faulted, fault);
  return TDriverStatus::Success();
}

void TSimulatedProgrammer::Execute(TSimProgrammerUnit &u, const std::vector<uint8_t> &packet, bool stream,
                                   bool faulted, TSimFaultKind fault) {
  // Stream packets are never answered. The 0xFF filling is what a chip leaves behind where it
  // reads nothing.
  std::vector<uint8_t> reply(stream ? 0 : ReplyLength(packet), 0xFF);
  TMicros busy = 0;
  if (stream) {
    // Only the busy time of the result is used here, so a stream packet cannot announce further
    // ones.
    --u.StreamPacketsLeft;
    busy = u.Chip().Execute({packet, true, FClock.Now()}, reply).Busy;
  } else if (!packet.empty() && packet[0] == 0x10) {
    // Identification: the text, zero-padded to 16 bytes, or the version.
    std::fill(reply.begin(), reply.end(), 0);
    if (packet.size() >= 2 && packet[1] == 1)
      for (size_t i = 0; i < reply.size() && i < u.IdentText.size(); ++i) reply[i] = uint8_t(u.IdentText[i]);
    // The reply to this request is 4 bytes long, so FirmwareVersion must not be longer.
    if (packet.size() >= 2 && packet[1] == 2) std::copy(u.FirmwareVersion.begin(), u.FirmwareVersion.end(), reply.begin());
  } else if (!packet.empty() && packet[0] == 0x0E) {
    const uint8_t t = packet.size() >= 2 ? packet[1] : 0;
    // The reply echoes t but becomes ready only after t units have passed, which is how the host
    // measures the delay.
    busy = SimTiming::DelayAckUnit * t;
    reply[0] = t;
  } else {
    const TSimAction action = u.Chip().Execute({packet, false, FClock.Now()}, reply);
    busy = action.Busy;
    // Set anew by each command passed to the chip: after [0C 00 01] a chip that announces 256
    // packets makes the next 256 writes raw data.
    u.StreamPacketsLeft = action.StreamPackets;
    if (!packet.empty() && packet[0] == 0x0A && packet.size() >= 2) {
      // The firmware's own waits come on top of any time the chip asked for.
      if (packet[1] == 1) busy += SimTiming::EraseWait;
      if (packet[1] == 2) busy += SimTiming::ProgramWait;
    }
  }
  u.BusyUntil = FClock.Now() + busy;
  // A reply fault planned for a command without a reply ends here: it is used up but has no
  // effect.
  if (reply.empty()) return;
  bool failRead = false;
  if (faulted && ReplyFault(fault)) switch (fault) {
      case TSimFaultKind::ReadFails: failRead = true; break;
      case TSimFaultKind::NoReply: return;
      // A one-byte reply becomes empty and is then not queued at all, so the host sees the same as
      // with NoReply.
      case TSimFaultKind::ShortReply: reply.pop_back(); break;
      case TSimFaultKind::LongReply: reply.push_back(0x00); break;
      case TSimFaultKind::GarbageReply:
        for (uint8_t &b : reply) b = uint8_t(FNoise());
        break;
      default: break;
    }
  // A failing read is queued like a reply, so its error surfaces in turn and not before the unit
  // is done.
  if (!reply.empty() || failRead) u.Replies.push_back({std::move(reply), u.BusyUntil, failRead});
}

TDriverStatus TSimulatedProgrammer::ReadReply(TDriverHandle h, uint32_t code, uint8_t *buffer, size_t room,
                                              size_t &got) {
  got = 0;
  TSimProgrammerUnit *u;
  int n;
  if (TDriverStatus st = Resolve(h, code, IoctlReadReply, u, n); !st) return st;
  // Nothing ready: wait for the firmware's reply, at most the read's own
  // time-out.
  const TMicros now = FClock.Now();
  // With an empty queue the read waits the full ReadBlock and then succeeds with 0 bytes, so
  // callers must look at `got` to notice a time-out.
  if (u->Replies.empty() || u->Replies.front().ReadyAt > now) {
    const TMicros until = u->Replies.empty() ? now + SimTiming::ReadBlock
                                             : std::min(u->Replies.front().ReadyAt, now + SimTiming::ReadBlock);
    FClock.Wait(until - now);
    // The programmer may have left the bus meanwhile.
    if (!FHandles.count(h)) return TDriverStatus::Errno(ENODEV);
  }
  // Only a failure at the head is reported, and it is removed, so the next read goes on with what
  // follows it.
  if (!u->Replies.empty() && u->Replies.front().ReadyAt <= FClock.Now() && u->Replies.front().FailRead) {
    u->Replies.pop_front();
    if (OnTrace) Trace("ReadReply " + Num(n) + " -> fails");
    return TDriverStatus::Errno(EIO);
  }
  std::vector<uint8_t> delivered;
  // Joins replies that are ready until the room is full or a failing one comes up, which is left
  // for the next call. With replies of 1 and 8 bytes and room for 4, it takes 1 + 3 and leaves 5
  // at the front.
  while (!u->Replies.empty() && u->Replies.front().ReadyAt <= FClock.Now() && delivered.size() < room &&
         !u->Replies.front().FailRead) {
    auto &front = u->Replies.front().Bytes;
    const size_t take = std::min(front.size(), room - delivered.size());
    delivered.insert(delivered.end(), front.begin(), front.begin() + ptrdiff_t(take));
    front.erase(front.begin(), front.begin() + ptrdiff_t(take));
    if (front.empty()) u->Replies.pop_front();
  }
  if (!delivered.empty()) {
    // The transfer costs bus time for the bytes delivered; an empty read costs only the wait
    // above.
    FClock.Wait(SimTiming::PacketTime(delivered.size()));
    std::copy(delivered.begin(), delivered.end(), buffer);
  }
  got = delivered.size();
  if (OnTrace) Trace("ReadReply " + Num(n) + " -> " + std::to_string(got) + " bytes" + (got ? " " + Hex(delivered, 16) : ""));
  return TDriverStatus::Success();
}
