// How long things take on the simulated programmer, in one place. The host's
// own waits (0.2 s after [01 ..], 0.075 s after [05 01 ..], 0.1 s after
// opening a session, 0.3 s before closing it, the 2 s reply time-out) are
// the link's and are not repeated here.
#pragma once
#include <cstddef>

#include "platform/Clock.h"

namespace SimTiming {

// The bus: every command write and every reply read that delivers bytes
// costs 1 ms per USB packet of up to 64 bytes (a full-speed bulk pipe moves
// one such packet per 1 ms frame under a polling host driver).
constexpr TMicros UsbPacket = Milliseconds(1);
constexpr size_t UsbPacketSize = 64;

// A reply read that finds nothing ready waits this long for bytes before it
// returns empty (the driver's own read time-out).
constexpr TMicros ReadBlock = Milliseconds(10);

// [0E t]: the firmware waits t milliseconds, then answers.
constexpr TMicros DelayAckUnit = Milliseconds(1);

// [0A 01], the erase wait of the PIC18 forms: the bulk-erase delay of the
// PIC18 flash programming document (P11, 5 ms).
constexpr TMicros EraseWait = Milliseconds(5);
// [0A 02], the programming wait after a table write that starts
// programming: P9 of the same document (1 ms).
constexpr TMicros ProgramWait = Milliseconds(1);

// The packets' cost on the bus.
constexpr TMicros PacketTime(size_t bytes) {
  return UsbPacket * TMicros(bytes == 0 ? 1 : (bytes + UsbPacketSize - 1) / UsbPacketSize);
}

}  // namespace SimTiming
