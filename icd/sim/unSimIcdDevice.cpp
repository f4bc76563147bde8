/*
 * Plays the USB driver and the debugger units behind it, on a simulated clock. A host write passes
 * Strike and Mangle, which may damage or lose it, and then goes to Firmware or, from the write
 * pipe, to the unit's target. Firmware's answers go through Send, where they can be struck too,
 * into the unit's InfoReply, IcdReply or Pipe queue. Deliver empties these queues for the host's
 * reads, one USB packet at a time. Host writes and firmware answers share the counter FTransfers,
 * so the order of sends decides which transfer a planned fault hits.
 */
#include "unSimIcdDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "icd/unIcdFamilies.h"

namespace {

std::string Hex(std::span<const uint8_t> bytes, size_t shown = 32) {
  std::string s = "[";
  // Room for a space, two digits and the closing zero.
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < shown; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  if (bytes.size() > shown) s += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return s + "]";
}

// USB time of a transfer: 1 ms per packet of up to 64 bytes.
TMicros PacketTime(size_t bytes) { return Milliseconds(int64_t(bytes == 0 ? 1 : (bytes + 63) / 64)); }

constexpr size_t UsbPacket = 64;

}  // namespace

// ParseIcdFaultKind compares with these same names, so a changed name changes both the trace and
// the accepted input.
const char *IcdFaultName(TIcdFaultKind kind) {
  switch (kind) {
    case TIcdFaultKind::Drop: return "drop";
    case TIcdFaultKind::Timeout: return "timeout";
    case TIcdFaultKind::Short: return "short";
    case TIcdFaultKind::Long: return "long";
    case TIcdFaultKind::Garbage: return "garbage";
  }
  return "";
}

// The match is exact, including case, and kind keeps its value when no name fits. A new kind must
// be added to this list as well as to IcdFaultName.
bool ParseIcdFaultKind(const std::string &word, TIcdFaultKind &kind) {
  for (TIcdFaultKind k : {TIcdFaultKind::Drop, TIcdFaultKind::Timeout, TIcdFaultKind::Short, TIcdFaultKind::Long,
                          TIcdFaultKind::Garbage})
    if (word == IcdFaultName(k)) {
      kind = k;
      return true;
    }
  return false;
}

void TSimIcdTarget::Frame(std::span<const uint8_t>, std::vector<uint8_t> &reply, std::vector<uint8_t> &) {
  reply.assign(1, 0);
}

void TRecordingIcdTarget::Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply,
                                std::vector<uint8_t> &pipe) {
  Frames.emplace_back(frame.begin(), frame.end());
  reply.assign(1, 0);
  // Each frame takes one prepared pipe reply, in order; once they run out, pipe is left as the
  // caller passed it.
  if (!PipeReplies.empty()) {
    pipe = PipeReplies.front();
    PipeReplies.pop_front();
  }
}

std::vector<uint8_t> TSimIcdUnit::Block() const {
  // A prepared InfoBlock replaces the built one and is padded with 0xFF, or cut, to 1024 bytes.
  if (!InfoBlock.empty()) {
    std::vector<uint8_t> b = InfoBlock;
    b.resize(1024, 0xFF);
    return b;
  }
  // VERSION, a description, the unit's number as a WORD (most significant
  // byte first), filler strings of 0xFF bytes, and the hardware name as the
  // last item, ending with the block: every piece of the block lies on the
  // way to it, and a reading that loses its way stops at a filler byte.
  std::vector<uint8_t> b(1024, 0xFF);
  // Least significant byte first here, whereas the revision reply in Firmware sends the most
  // significant byte first.
  for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(Revision >> (8 * i));
  size_t at = 4;
  // An item is type, length, data. The length is a single byte, so data may hold 255 bytes at
  // most.
  auto item = [&](uint8_t type, const std::string &data) {
    b[at++] = type;
    b[at++] = uint8_t(data.size());
    for (char c : data) b[at++] = uint8_t(c);
  };
  item(5, "kolva simulated debugger");
  item(1, std::string{char(Number >> 8), char(Number)});
  const std::string name = HardwareName.substr(0, 200);
  // The bytes left for filler once the name's own item is set aside at the end. With an
  // 8-character name, at is 34 and room is 1024 - 10 - 34 = 980; the loop takes it to 723, 466,
  // 209 and 0.
  size_t room = b.size() - (name.size() + 2) - at;
  while (room >= 2) {
    size_t k = std::min<size_t>(255, room - 2);
    // One leftover byte could not hold an item's type and length. With room 258, k drops from 255
    // to 254, which leaves 2 bytes for an empty item.
    if (room - (k + 2) == 1) --k;
    item(5, std::string(k, '\xFF'));
    room -= k + 2;
  }
  if (room == 0) item(5, name);
  return b;
}

TSimIcdDevice::TSimIcdDevice(TClock &clock, int units) : FClock(clock) {
  // All units get a path and number, present or not, so Plug has only state to reset. The first
  // ones are marked present directly, without the Trace and Notify calls of Plug.
  for (int n = 0; n < MaxUnits; ++n) {
    FUnits[size_t(n)].Path = "\\\\?\\usb#vid_kolva&pid_icd#sim" + std::to_string(n) + "#" + IcdInterfaceGuid;
    FUnits[size_t(n)].Descriptor3 = "Unit " + std::to_string(n);
    FUnits[size_t(n)].Number = n;
  }
  IdentifyAs(Family16F);
  for (int n = 0; n < units && n < MaxUnits; ++n) {
    FUnits[size_t(n)].Present = true;
    FUnits[size_t(n)].Dropped = false;
  }
}

void TSimIcdDevice::Trace(const std::string &line) {
  if (OnTrace) OnTrace(line);
}

// Sets absent units as well, so one plugged in later shows the same identity.
void TSimIcdDevice::IdentifyAs(int32_t family) {
  const TFamilyProgrammer &p = FamilyProgrammer(family);
  for (TSimIcdUnit &u : FUnits) {
    u.HardwareName = p.HardwareName;
    u.Revision = p.MinRevision;
  }
}

void TSimIcdDevice::SetUnitCount(int count) {
  // The present units end up being the lowest numbers; a unit already in the wanted state is not
  // touched, so its handles and queues survive.
  for (int n = 0; n < MaxUnits; ++n) {
    if (n < count && !FUnits[size_t(n)].Present) Plug(n);
    if (n >= count && FUnits[size_t(n)].Present) Unplug(n);
  }
}

void TSimIcdDevice::Unplug(int n) {
  TSimIcdUnit &u = FUnits.at(size_t(n));
  u.Present = false;
  // The handles go, but their numbers stay below FNextHandle, so Resolve answers later calls on
  // them with ENODEV. Notify comes last, when the unit's state is already settled.
  std::erase_if(FHandles, [n](const auto &h) { return h.second.Unit == n; });
  Trace("unit " + std::to_string(n) + " unplugged");
  Notify(false);
}

void TSimIcdDevice::Plug(int n) {
  TSimIcdUnit &u = FUnits.at(size_t(n));
  std::erase_if(FHandles, [n](const auto &h) { return h.second.Unit == n; });
  u.Present = true;
  // This ends a link lost to a Drop fault; the queues and transfer settings are cleared too, so
  // nothing from before the replugging is read afterwards.
  u.Dropped = false;
  u.InfoReply.clear();
  u.IcdReply.clear();
  u.Pipe.clear();
  u.TransferSize = u.SubDelay = u.BurstDelay = 0;
  Trace("unit " + std::to_string(n) + " plugged in");
  Notify(true);
}

// ----------------------------------------------------------------- handles

TDriverStatus TSimIcdDevice::EnumerateInterfaces(std::vector<std::string> &paths) {
  paths.clear();
  if (EnumerationFails) return TDriverStatus::Errno(EIO);
  // Only Present counts: a unit whose link has dropped is still listed, and opening it then fails
  // with ENODEV.
  for (const TSimIcdUnit &u : FUnits)
    if (u.Present) paths.push_back(u.Path);
  return TDriverStatus::Success();
}

TDriverStatus TSimIcdDevice::CreateFile(const std::string &path, uint32_t access, TDriverHandle &handle) {
  handle = InvalidHandleValue;
  for (int n = 0; n < MaxUnits; ++n) {
    TSimIcdUnit &u = FUnits[size_t(n)];
    // The unit's path has to be a prefix; what follows it selects the device itself or one of its
    // pipes.
    if (!u.Present || path.compare(0, u.Path.size(), u.Path) != 0) continue;
    const std::string rest = path.substr(u.Path.size());
    TKind kind;
    // A pipe name opened without the matching access ends the search like an unknown name and
    // gives ENOENT.
    if (rest.empty())
      kind = TKind::Device;
    else if (rest == WritePipeName && (access & GenericWrite))
      kind = TKind::WritePipe;
    else if (rest == ReadPipeName && (access & GenericRead))
      kind = TKind::ReadPipe;
    else
      break;
    if (u.Dropped) {
      Trace("CreateFile " + path + " -> no device (link dropped)");
      return TDriverStatus::Errno(ENODEV);
    }
    // A unit allows one open handle of each kind, so the device and both pipes can be open
    // together but none of them twice.
    for (const auto &[h, info] : FHandles)
      if (info.Unit == n && info.Kind == kind) {
        Trace("CreateFile " + path + " -> busy");
        return TDriverStatus::Errno(EBUSY);  // not shared
      }
    handle = FNextHandle++;
    FHandles[handle] = {n, kind};
    // A new session must not read answers left by the previous one. The device handle clears the
    // two reply queues, the read pipe's handle only the pipe.
    if (kind == TKind::Device) {
      u.InfoReply.clear();
      u.IcdReply.clear();
    }
    if (kind == TKind::ReadPipe) u.Pipe.clear();
    Trace("CreateFile " + path + " -> handle " + std::to_string(handle));
    return TDriverStatus::Success();
  }
  Trace("CreateFile " + path + " -> no such file");
  return TDriverStatus::Errno(ENOENT);
}

void TSimIcdDevice::CloseHandle(TDriverHandle handle) {
  if (FHandles.erase(handle)) Trace("CloseHandle " + std::to_string(handle));
}

TDriverStatus TSimIcdDevice::Resolve(TDriverHandle h, TKind kind, TSimIcdUnit *&unit, int &n) {
  unit = nullptr;
  const auto it = FHandles.find(h);
  // Handle numbers count upwards and are not reused, so a number below FNextHandle was once valid
  // and gives ENODEV, also after CloseHandle; other numbers give EBADF.
  if (it == FHandles.end())
    return h > 0 && h < FNextHandle ? TDriverStatus::Errno(ENODEV) : TDriverStatus::Errno(EBADF);
  if (it->second.Kind != kind) return TDriverStatus::Errno(EBADF);
  n = it->second.Unit;
  unit = &FUnits[size_t(n)];
  if (unit->Dropped) return TDriverStatus::Errno(ENODEV);
  return TDriverStatus::Success();
}

// ------------------------------------------------------------------ faults

bool TSimIcdDevice::Strike(TIcdFaultKind &kind) {
  // Counted whether or not a fault is due, so each call must stand for exactly one transfer. A
  // matching fault is removed and strikes once.
  ++FTransfers;
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it)
    if (it->Transfer == FTransfers) {
      kind = it->Kind;
      FFaults.erase(it);
      return true;
    }
  return false;
}

// The result says whether the bytes still travel on. Short, Long and Garbage change them and let
// them pass; Drop and Timeout stop them, and Drop also takes the link down until the unit is
// plugged in again.
bool TSimIcdDevice::Mangle(TSimIcdUnit &u, std::vector<uint8_t> &bytes, bool faulted, TIcdFaultKind kind) {
  if (!faulted) return true;
  switch (kind) {
    case TIcdFaultKind::Drop: u.Dropped = true; return false;
    case TIcdFaultKind::Timeout: return false;
    case TIcdFaultKind::Short:
      if (!bytes.empty()) bytes.pop_back();
      return true;
    case TIcdFaultKind::Long: bytes.push_back(0x00); return true;
    case TIcdFaultKind::Garbage:
      // The XOR value lies in 1..255, never 0, so every byte really changes: noise 300 gives 1 +
      // 45 = 46.
      for (uint8_t &b : bytes) b = uint8_t(b ^ (1 + FNoise() % 255));
      return true;
  }
  return true;
}

// ---------------------------------------------------------------- firmware

void TSimIcdDevice::Send(TSimIcdUnit &u, std::deque<uint8_t> &to, std::vector<uint8_t> bytes, const char *what) {
  TIcdFaultKind kind{};
  const bool faulted = Strike(kind);
  // Kept for the trace, so that its line shows the number a planned fault is matched against.
  const int number = FTransfers;
  const bool sent = Mangle(u, bytes, faulted, kind);
  Trace(std::string("  #") + std::to_string(number) + " " + what + " " + (sent ? Hex(bytes) : "not sent") +
        (faulted ? std::string(" -- fault: ") + IcdFaultName(kind) : ""));
  if (sent) to.insert(to.end(), bytes.begin(), bytes.end());
}

void TSimIcdDevice::Firmware(TSimIcdUnit &u, bool info, const std::vector<uint8_t> &packet) {
  // A packet may hold several commands, each answered in turn.
  for (size_t at = 0; at < packet.size();) {
    const std::span<const uint8_t> p = std::span(packet).subspan(at);
    // A lone last byte gets 0xFF, which matches none of the subcommands below.
    const uint8_t sub = p.size() >= 2 ? p[1] : 0xFF;
    if (info && p[0] == 6) {
      Send(u, u.InfoReply, {u.Status}, "info reply");
      at += 1;
    } else if (info && p[0] == 5 && sub < 4) {
      // The 1024-byte block goes out in quarters: sub 2 sends bytes 512..767.
      const std::vector<uint8_t> block = u.Block();
      Send(u, u.Pipe, std::vector<uint8_t>(block.begin() + 256 * sub, block.begin() + 256 * (sub + 1)), "pipe block");
      at += 2;
    } else if (!info && p[0] == 16 && sub == 1) {
      // The name reply has a fixed 28 bytes: a shorter name is filled with zeros, a longer one
      // cut.
      std::vector<uint8_t> name(28, 0);
      for (size_t i = 0; i < u.HardwareName.size() && i < name.size(); ++i) name[i] = uint8_t(u.HardwareName[i]);
      Send(u, u.IcdReply, name, "icd reply");
      at += 2;
    } else if (!info && p[0] == 16 && sub == 2) {
      Send(u, u.IcdReply,
           {uint8_t(u.Revision >> 24), uint8_t(u.Revision >> 16), uint8_t(u.Revision >> 8), uint8_t(u.Revision)},
           "icd reply");
      at += 2;
    } else if (!info && (p[0] == 18 || p[0] == 19 || p[0] == 9)) {
      // A frame takes up to 30 bytes, so a shorter one has to be the last in its packet: in a
      // packet of 32 bytes, the last 2 are read as the next command.
      const std::span<const uint8_t> frame = p.first(std::min<size_t>(p.size(), 30));
      std::vector<uint8_t> reply, pipe;
      u.Chip().Frame(frame, reply, pipe);
      // The reply is sent before the pipe data and so has the lower transfer number. An empty one
      // is not sent and uses up no number.
      if (!reply.empty()) Send(u, u.IcdReply, reply, "icd reply");
      if (!pipe.empty()) Send(u, u.Pipe, pipe, "pipe block");
      at += frame.size();
    } else {
      return;  // the rest is ignored
    }
  }
}

// -------------------------------------------------------------- I/O calls

TDriverStatus TSimIcdDevice::Deliver(TSimIcdUnit &u, int n, std::deque<uint8_t> &from, std::span<uint8_t> out,
                                     size_t &got, const char *what) {
  got = 0;
  if (from.empty()) {
    // Nothing comes: the driver's read time-out passes.
    FClock.Wait(ReadTimeout);
    // The unit can have gone during the wait, so its state is looked at again. If it is still
    // there and nothing has come, the call succeeds with 0 bytes.
    if (!FUnits[size_t(n)].Present) return TDriverStatus::Errno(ENODEV);
    if (u.Dropped) return TDriverStatus::Errno(ENODEV);
  }
  // One USB packet per call.
  got = std::min({out.size(), from.size(), UsbPacket});
  std::copy_n(from.begin(), got, out.begin());
  from.erase(from.begin(), from.begin() + ptrdiff_t(got));
  if (got) FClock.Wait(PacketTime(got));
  Trace(std::string(what) + " " + std::to_string(n) + " -> " + std::to_string(got) + " bytes" +
        (got ? " " + Hex(out.first(got), 16) : ""));
  return TDriverStatus::Success();
}

TDriverStatus TSimIcdDevice::DeviceIoControl(TDriverHandle handle, uint32_t code, std::span<const uint8_t> in,
                                             std::span<uint8_t> out, size_t &returned) {
  returned = 0;
  TSimIcdUnit *u;
  int n;
  if (TDriverStatus st = Resolve(handle, TKind::Device, u, n); !st) {
    Trace(std::string("DeviceIoControl ") + IcdIoctlName(code) + " -> " + st.Error);
    return st;
  }
  // An output buffer that is too small gets the first part of the answer and no error; returned
  // tells how much was copied.
  auto put = [&](const std::vector<uint8_t> &bytes) {
    returned = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), returned, out.begin());
  };
  auto dword = [&]() -> std::optional<uint32_t> {
    if (in.size() < 4) return std::nullopt;
    return BytesDword(in);
  };
  if (code == IcdCtlCode(IcdIoctlDriverVersion)) {
    put(DwordBytes(u->DriverVersion));
  } else if (code == IcdCtlCode(IcdIoctlStringDescriptor)) {
    const auto index = dword();
    if (!index) return TDriverStatus::Errno(EINVAL);
    // An index other than 2 or 3 succeeds with an empty string.
    put(Utf8ToUtf16(*index == 2 ? u->Descriptor2 : *index == 3 ? u->Descriptor3 : std::string()));
  } else if (code == IcdCtlCode(IcdIoctlDriverDate)) {
    // Seven 16-bit values, low byte first, fill the first 14 bytes; the rest stays zero.
    std::vector<uint8_t> date(DriverDateSize, 0);
    for (size_t i = 0; i < 7; ++i) {
      date[2 * i] = uint8_t(u->DriverDate[i]);
      date[2 * i + 1] = uint8_t(u->DriverDate[i] >> 8);
    }
    put(date);
  } else if (code == IcdCtlCode(IcdIoctlTransferSize) || code == IcdCtlCode(IcdIoctlSubDelay) ||
             code == IcdCtlCode(IcdIoctlBurstDelay)) {
    const auto value = dword();
    if (!value) return TDriverStatus::Errno(EINVAL);
    (code == IcdCtlCode(IcdIoctlTransferSize) ? u->TransferSize
     : code == IcdCtlCode(IcdIoctlSubDelay)   ? u->SubDelay
                                              : u->BurstDelay) = *value;
    Trace(std::string(IcdIoctlName(code)) + " " + std::to_string(n) + " " + std::to_string(*value));
  } else if (code == IcdCtlCode(IcdIoctlInfoWrite) || code == IcdCtlCode(IcdIoctlIcdWrite)) {
    const bool info = code == IcdCtlCode(IcdIoctlInfoWrite);
    std::vector<uint8_t> packet(in.begin(), in.end());
    TIcdFaultKind kind{};
    // The write takes its number before Firmware runs, so if the write is number 5, its first
    // answer is number 6.
    const bool faulted = Strike(kind);
    const int number = FTransfers;
    FClock.Wait(PacketTime(packet.size()));
    const bool reaches = Mangle(*u, packet, faulted, kind);
    // Shows the bytes as the host passed them, while the packet lists and Firmware get them after
    // the fault.
    Trace(std::string("#") + std::to_string(number) + " " + (info ? "info" : "icd") + " write " +
          std::to_string(n) + " " + Hex(std::span<const uint8_t>(in.data(), in.size())) +
          (faulted ? std::string(" -- fault: ") + IcdFaultName(kind) : ""));
    // Only a dropped link fails the call. After a Timeout fault the write still succeeds, and the
    // host notices the loss when no answer comes.
    if (u->Dropped) return TDriverStatus::Errno(ENODEV);
    if (reaches) {
      (info ? InfoPackets : IcdPackets).push_back(packet);
      Firmware(*u, info, packet);
    }
  } else if (code == IcdCtlCode(IcdIoctlInfoRead) || code == IcdCtlCode(IcdIoctlIcdRead)) {
    const bool info = code == IcdCtlCode(IcdIoctlInfoRead);
    return Deliver(*u, n, info ? u->InfoReply : u->IcdReply, out, returned, info ? "info read" : "icd read");
  } else {
    Trace("DeviceIoControl " + std::to_string(code) + " -> invalid function");
    return UnknownIcdCtlCode(code);
  }
  return TDriverStatus::Success();
}

TDriverStatus TSimIcdDevice::ReadFile(TDriverHandle handle, std::span<uint8_t> buffer, size_t &read) {
  read = 0;
  TSimIcdUnit *u;
  int n;
  if (TDriverStatus st = Resolve(handle, TKind::ReadPipe, u, n); !st) {
    Trace("ReadFile -> " + st.Error);
    return st;
  }
  return Deliver(*u, n, u->Pipe, buffer, read, "pipe read");
}

TDriverStatus TSimIcdDevice::WriteFile(TDriverHandle handle, std::span<const uint8_t> buffer, size_t &written) {
  written = 0;
  TSimIcdUnit *u;
  int n;
  if (TDriverStatus st = Resolve(handle, TKind::WritePipe, u, n); !st) {
    Trace("WriteFile -> " + st.Error);
    return st;
  }
  std::vector<uint8_t> bytes(buffer.begin(), buffer.end());
  TIcdFaultKind kind{};
  const bool faulted = Strike(kind);
  const int number = FTransfers;
  FClock.Wait(PacketTime(bytes.size()));
  const bool reaches = Mangle(*u, bytes, faulted, kind);
  Trace("#" + std::to_string(number) + " pipe write " + std::to_string(n) + " " + std::to_string(buffer.size()) +
        " bytes" + (faulted ? std::string(" -- fault: ") + IcdFaultName(kind) : ""));
  if (u->Dropped) return TDriverStatus::Errno(ENODEV);
  // The target gets the block after any fault. One struck by Short arrives with 255 of 256 bytes,
  // and TSim16BitFirmware then refuses the command that needs it.
  if (reaches) u->Chip().PipeWritten(bytes);
  // The full length is reported even when the block was shortened or lost on the way.
  written = buffer.size();
  return TDriverStatus::Success();
}
