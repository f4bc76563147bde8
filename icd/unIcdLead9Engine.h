// The shared base of the ICD engines whose frames go behind lead byte 9 and
// a sub-family byte: the five 16-bit families (sub-family 0..4, replies in
// the group B store) and the PIC18FJ family (sub-family 5, group C). On the
// request and poll machine of TIcdEngine it adds what the two command sets
// share:
// - the frame with its sub-family byte and the reply store of its group;
// - the connect sequence: broadcast, identification, firmware version,
//   enter debug mode, then the family's clock part, then the cleared
//   mirrors;
// - the status poll (05, 8 pipe bytes: flags, three bytes, the PC low byte
//   first, a last byte);
// - the clock query (04 00, 5 reply bytes) and the frequency text;
// - the step-out flag (04 0A F), which goes out before every run;
// - blocks through the write pipe followed by their command (RAM segments,
//   debug registers, the breakpoint block);
// - the RAM segment packer, for both header layouts.
//
// Beyond the plain design (each mends a fault or fills an open point):
// - Connect gives -7 when one of its commands fails in transfer (the link
//   has shown its box), with the device closed;
// - a failed WritePipe, or a failed transfer of a block's command, makes
//   the caller give -7 (a run then leaves Running False);
// - a failed status poll keeps the last status;
// - a segment starts only where its header and at least one data byte fit,
//   so no block carries an empty segment.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "unIcdEngine.h"

// Where a RAM segment's three header bytes put the start address and the
// count: the 16-bit families write count, address low, high; the PIC18FJ
// family address high, low, count.
enum class TSegmentHeader { CountLowHigh, HighLowCount };

// The RAM write-back: the dirty bytes of Mirror below End (Dirty holds one
// bit per address, bit a and 7 of byte a shr 3), packed as segments into
// zero-filled 256-byte blocks. A segment is its header and the bytes of a
// run of consecutive dirty addresses; clean addresses are skipped; a run
// cut off by the end of a block continues in the next block.
std::vector<std::array<uint8_t, 256>> PackRamSegments(std::span<const uint8_t> Mirror,
                                                      std::span<const uint8_t> Dirty, uint32_t End,
                                                      TSegmentHeader Header);

// " Freq: " + Mhz rounded to five significant digits and written with three
// decimals + " MHz".
std::string ClockFrequencyText(double Mhz);

// The 16-bit byte sum of a block.
uint16_t BlockSum(const std::array<uint8_t, 256> &Block);

class TIcdLead9Engine : public TIcdEngine {
public:
  TIcdLead9Engine(TForm_Dbg &Dbg, TForm_USB &Usb, int32_t Family, uint8_t SubFamily, int32_t RamSize,
                  int32_t EepromBytes, uint32_t EmptyAddress, int32_t ContextSize);

  int32_t Connect() override;

  const uint8_t SubFamily;  // behind lead byte 9: 0..4 the 16-bit families, 5 PIC18FJ

protected:
  // One command behind 9 and the sub-family byte, run at once; false when
  // the run failed.
  bool Command(const std::string &Payload, int32_t PipeLength) override { return Command(Payload, 1, PipeLength); }
  bool Command(const std::string &Payload, int32_t ReplyLength, int32_t PipeLength);
  // The reply store of the family's group.
  const TIcdFrameEchoReply &Reply9() const;
  const TIcdFrameReply &Reply() const override { return FUnusedReply; }
  int32_t StatusPipeLength() const override { return 8; }
  int32_t DecodePC(const TIcdFrameReply &) const override { return 0; }
  void PollStatus() override;

  // --- what the families give the shared parts ---
  virtual TProgrammerMsgSlot &BroadcastSlot() = 0;
  virtual bool VersionAccepted(uint32_t Version) const = 0;
  // Called by the status poll while the halted bit is set, before the
  // status is taken (the PIC18FJ engine reads its halt cause here).
  virtual void HaltedStatus(TIcdTargetStatus &) {}
  // Called once when a running target has just been seen halted, before
  // the halt is posted.
  virtual void AfterHalt() {}

  // --- shared commands ---
  // The clock query; false when it failed in transfer.
  bool QueryClock(uint8_t &Status, uint32_t &Count);
  // The step-out flag (01 for a step out, else 00); false when it failed in
  // transfer.
  bool SendStepOutFlag(bool StepOut);
  // The block through the write pipe, then its command; false when either
  // failed in transfer or (with CheckStatus) the command's reply status is
  // not 0.
  bool SendBlock(const std::array<uint8_t, 256> &Block, const std::string &Payload, bool CheckStatus = true);
  // Writes Bytes as a debug-register block (zero-filled to 256 bytes) with
  // 04 05 SL SH and Tail; false as SendBlock.
  bool WriteDebugBlock(std::span<const uint8_t> Bytes, const std::string &Tail, bool CheckStatus = true);
  // Reads Length debug-register bytes with 04 04 and Tail; false when the
  // read failed or was refused (Bytes then unchanged).
  bool ReadDebugBlock(const std::string &Tail, int32_t Length, std::span<uint8_t> Bytes);
  // Writes the dirty RAM below End back as segment blocks (04 03 SL SH);
  // false when a transfer failed.
  bool WriteDirtySegments(uint32_t End, TSegmentHeader Header);

private:
  TIcdFrameReply FUnusedReply;  // the 8-bit frames' reply: not used here
};
