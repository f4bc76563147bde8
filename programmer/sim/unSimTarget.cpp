/*
 * Logs a copy of each packet before the optional Answer and BusyFor callbacks see it, then reads
 * from a non-stream announcement how many raw packets follow: [0C 00 01] gives 256.
 */
#include "unSimTarget.h"

TSimAction TRecordingTarget::Execute(const TSimPacket &packet, std::span<uint8_t> reply) {
  Packets.push_back({std::vector<uint8_t>(packet.Bytes.begin(), packet.Bytes.end()), packet.Stream, reply.size()});
  if (Answer) Answer(packet.Bytes, reply);
  TSimAction action;
  if (BusyFor) action.Busy = BusyFor(packet.Bytes);
  if (!packet.Stream && !packet.Bytes.empty()) {
    const auto &b = packet.Bytes;
    if (b[0] == 0x0C && b.size() >= 3) action.StreamPackets = uint32_t(b[1] | b[2] << 8);
    if (b[0] == 0x0B && b.size() >= 2) action.StreamPackets = uint32_t(b[1]) * PacketsPerPanel;
  }
  return action;
}
