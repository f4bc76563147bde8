#include "unProgram18.h"

#include <algorithm>
#include <array>

#include "platform/NumberText.h"
#include "unSession.h"

using namespace Pic18;

namespace {

constexpr uint32_t DeviceIdAddress = 0x3FFFFE;
constexpr uint32_t BlockBytes = 512;
constexpr int32_t EepromPacketBytes = 56;
constexpr uint32_t EepromBlockBytes = 8;
constexpr uint32_t WrtcByte = 11;  // CONFIG6H: bit 5 write-protects the configuration
constexpr uint8_t WrtcBit = 0x20;
// The erase and a completed verification are followed by this wait in every
// group.
constexpr double EraseWait = 0.5, VerifiedWait = 0.5;

// The eight configuration pairs in the order the pair recipes write them:
// the pair at 0x30000A/B (WRTC, which write-protects the configuration)
// after all the others.
constexpr int PairsWrtcLast[] = {0, 1, 2, 3, 4, 6, 5};

}  // namespace

// ------------------------------------------------------------ small helpers

void TDeviceForm18::QueueBytes(const std::vector<uint8_t> &bytes, int32_t reply) {
  Usb.QueueCommand(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), reply);
}

void TDeviceForm18::QueueNops(int count) {
  for (int i = 0; i < count; ++i) QueueCore(CORE_NOP);
}

// The end of a region: its wait and its abort check. True when the
// operation goes on.
bool TDeviceForm18::StageEnd() {
  Wait(Programming().RegionWait);
  return !CheckAbort();
}

// ------------------------------------------------------------ the session

bool TDeviceForm18::EnterProgramMode() {
  if (!Usb.OpenSession()) return false;
  FInSession = true;
  EnterProgrammingMode(Usb, State.USBcfg, Controls);
  Wait(0.5);
  return true;
}

void TDeviceForm18::ExitProgramMode() {
  LeaveProgrammingMode(Usb, State, Controls);
  FInSession = false;
}

bool TDeviceForm18::CheckAbort() {
  return AbortPoint([this] { ExitProgramMode(); });
}

void TDeviceForm18::SetTablePointer(uint32_t Address) {
  const uint8_t u = uint8_t(Address >> 16), h = uint8_t(Address >> 8), l = uint8_t(Address);
  QueueBytes({CmdPic18Command, IcspCore, u, 0x0E, CmdPic18Command, IcspCore, 0xF8, 0x6E,
              CmdPic18Command, IcspCore, h, 0x0E, CmdPic18Command, IcspCore, 0xF7, 0x6E,
              CmdPic18Command, IcspCore, l, 0x0E, CmdPic18Command, IcspCore, 0xF6, 0x6E});
}

void TDeviceForm18::RunPrep(const TPrep &prep) {
  QueueCore(prep.First);
  QueueCore(prep.Second);
  Run();
}

void TDeviceForm18::RunSteps(std::span<const TStep> steps) {
  bool queued = false;
  for (const TStep &s : steps) {
    switch (s.Kind) {
      case TStep::Core: QueueCore(s.Word); break;
      case TStep::TableWrite:
        SetTablePointer(s.Address);
        Queue({CmdPic18Command, IcspTableWrite, uint8_t(s.Word), uint8_t(s.Word >> 8)});
        break;
      case TStep::Run: Run(); break;
    }
    queued = s.Kind != TStep::Run;
  }
  if (queued) Run();
}

// ------------------------------------------------------------ erase

void TDeviceForm18::BulkErase() {
  for (const TTableWrite &w : Programming().EraseKey) {
    SetTablePointer(w.Address);
    Queue({CmdPic18Command, IcspTableWrite, w.Lo, w.Hi});
  }
  QueueCore(CORE_NOP);
  Queue({CmdPic18Block, 0x01});
  Run();
}

// The default configuration, pair by pair from 0x300000, each pair in a run
// of its own behind the configuration preparation.
void TDeviceForm18::RestoreConfigDefaults() {
  RunSteps(Programming().ConfigSetup);
  const TConfigBytes &d = Device().DefaultConfig;
  for (int p = 0; p < ConfigByteCount / 2; ++p) {
    SetTablePointer(ConfigAddress + uint32_t(2 * p));
    QueueConfigPair(d[size_t(2 * p)], d[size_t(2 * p + 1)], false);
    Run();
  }
}

TOpResult TDeviceForm18::EraseDevice() {
  State.AbortRequested = false;
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  Controls.SetText("Label_DevStatus", "Erasing...");
  BulkErase();
  if (Programming().RestoreConfigAfterErase) RestoreConfigDefaults();
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Controls.SetText("Label_DevStatus", "Idle");
  return aborted ? AbortedResult() : TOpResult::Completed;
}

// ------------------------------------------------------------ read steps

void TDeviceForm18::Prepare(uint32_t address, const TPrep &prep, std::span<uint8_t> into) {
  WriteAddress = int32_t(address);
  SetTablePointer(address);
  RunPrep(prep);
  State.ByteIndex = int32_t(address);
  State.ByteBuffer = into;
}

// Program memory into ProgramReadBack, the gauge advanced by the link: 512
// bytes per block, BlocksPerRun blocks per queue run.
void TDeviceForm18::ReadProgramMemory() {
  const uint32_t blocks = Device().ProgramSize / BlockBytes, perRun = Programming().BlocksPerRun;
  Prepare(0, Programming().ReadCode, State.ProgramReadBack.span());
  State.Gauge.Tag = 1;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = int32_t(Device().ProgramSize);
  for (uint32_t n = 0; n < blocks; ++n) {
    Queue({CmdPic18Block, 0x03}, int32_t(BlockBytes));
    if ((n + 1) % perRun == 0 || n + 1 == blocks) Run();
  }
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
}

void TDeviceForm18::TableReadRun(int bytes) {
  for (int i = 0; i < bytes; ++i) Queue({CmdPic18ReadByte, IcspTableReadPostInc}, 1);
  Run();
}

// One EEPROM cell through TABLAT; the newer template's cell read also
// loads EEADRH on chips of more than 256 cells and ends with a NOP.
void TDeviceForm18::EepromCellRead(uint32_t cell) {
  const bool cells = Programming().Eeprom == TEepromAccess::Cells;
  QueueCore(MOVLW(uint8_t(cell)));
  QueueCore(MOVWF_EEADR);
  if (cells && Device().EepromSize > 256) {
    QueueCore(MOVLW(uint8_t(cell >> 8)));
    QueueCore(MOVWF_EEADRH);
  }
  QueueCore(BSF_EECON1_RD);
  QueueCore(MOVF_EEDATA_W);
  QueueCore(MOVWF_TABLAT);
  if (cells) QueueCore(CORE_NOP);
  Queue({CmdPic18ReadByte, IcspShiftOutTablat}, 1);
  Run();
}

// The data EEPROM into `into`, one run per cell or per 8-byte block
// ([0A 04] the first, [0A 05] each next); an abort ends the loop after the
// run in progress.
bool TDeviceForm18::ReadEeprom(std::span<uint8_t> into) {
  const bool blocks = Programming().Eeprom == TEepromAccess::Blocks;
  const uint32_t size = Device().EepromSize, step = blocks ? EepromBlockBytes : 1;
  State.ByteIndex = 0;
  State.ByteBuffer = into;
  RunPrep(EepromReadPrep);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = int32_t(size);
  bool aborted = false;
  for (uint32_t i = 0; i < size && !aborted; i += step) {
    if (blocks) {
      Queue({CmdPic18Block, uint8_t(i == 0 ? 0x04 : 0x05)}, int32_t(EepromBlockBytes));
      Run();
    } else {
      EepromCellRead(i);
    }
    State.Gauge.Progress = int32_t(i);
    Clock.Pump();
    aborted = State.AbortRequested;
  }
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  return !aborted;
}

void TDeviceForm18::ShowDeviceType(bool arrived) {
  if (!arrived) {
    Controls.SetText("Label_DevType", "");
    Controls.SetText("Label_DevRev", "");
    return;
  }
  const uint8_t low = State.ProgramReadBack[DeviceIdAddress], high = State.ProgramReadBack[DeviceIdAddress + 1];
  const uint16_t id = uint16_t(uint16_t(high << 8 | low) >> 5);
  Controls.SetText("Label_DevType", id == Device().DeviceId ? Device().DeviceName : "Other !");
  Controls.SetText("Label_DevRev", IntToText(low & 0x1F));
}

// ------------------------------------------------------------ read

// One region of a read, into the read-back buffers, with its wait and its
// abort check; false when the read stopped.
bool TDeviceForm18::ReadRegion(TRegion region) {
  const TProgramming18 &p = Programming();
  const std::span<uint8_t> rb = State.ProgramReadBack.span();
  switch (region) {
    case TRegion::DeviceId:
      Status("Reading DEVICE ID Bits", "3FFFFEh");
      Prepare(DeviceIdAddress, p.ReadId, rb);
      TableReadRun(2);
      ShowDeviceType(State.ByteIndex == int32_t(DeviceIdAddress + 2));
      break;
    case TRegion::Code:
      Status("Reading Program Memory", "0h");
      ReadProgramMemory();
      break;
    case TRegion::Ids:
      Status("Reading ID Locations", "200000h");
      Prepare(IdAddress, p.ReadIds, rb);
      TableReadRun(IdBytes);
      break;
    case TRegion::Config:
      Status("Reading Configuration Bits", "300000h");
      Prepare(ConfigAddress, p.ReadConfig, rb);
      TableReadRun(ConfigByteCount);
      break;
    case TRegion::Eeprom:
      if (p.Eeprom == TEepromAccess::None) return true;
      Status("Reading EEPROM", "0h");
      ReadEeprom(State.EepromReadBack.span());
      break;
  }
  return StageEnd();
}

TOpResult TDeviceForm18::ReadDevice() {
  const TDeviceData &d = Device();
  const TProgramming18 &p = Programming();
  const std::span<uint8_t> rb = State.ProgramReadBack.span();
  State.AbortRequested = false;
  ForgetHiddenParts();
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  SetTimer("Timer_ShowRD", true);
  for (TRegion region : p.ReadOrder)
    if (!ReadRegion(region)) return AbortedResult();

  SetTimer("Timer_ShowRD", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  // What the chip's protection kept from the read is said (the images hold
  // 0 there).
  TConfigBytes chipConfig{};
  std::copy_n(rb.begin() + ConfigAddress, ConfigByteCount, chipConfig.begin());
  if (Hidden(d.ReadProtection(chipConfig)).Eeprom && p.Eeprom != TEepromAccess::None) NoteHiddenPart("the EEPROM");
  // Every stage completed: the regions read become the images.
  ForgetConfigNote();  // the configuration is the chip's now
  auto &img = State.ProgramImage;
  std::copy_n(rb.begin(), d.ProgramSize, img.begin());
  std::copy_n(rb.begin() + IdAddress, IdBytes, img.begin() + IdAddress);
  std::copy_n(rb.begin() + ConfigAddress, ConfigByteCount, img.begin() + ConfigAddress);
  std::copy_n(rb.begin() + DeviceIdAddress, 2, img.begin() + DeviceIdAddress);
  std::copy_n(State.EepromReadBack.begin(), p.Eeprom == TEepromAccess::None ? 0u : d.EepromSize,
              State.EepromImage.begin());
  ShowConfigWords();
  ShowIdLocations();
  return TOpResult::Completed;
}

// ---------------------------------------------------- verify and blank check

bool TDeviceForm18::CheckProgram(bool blank) {
  const TDeviceData &d = Device();
  Status(blank ? "Checking Program Memory" : "Verifying Program Memory", "0h");
  ReadProgramMemory();
  Wait(Programming().RegionWait);
  // The blocks the file protects, where the chip reads them all as 0: a
  // protected chip, whose bytes cannot be compared.
  const auto &rb = State.ProgramReadBack;
  const TReadProtection hidden = blank ? TReadProtection{} : Hidden(FHidden);
  for (uint32_t a = 0; a < d.ProgramSize; ++a) {
    const uint8_t r = rb[a];
    if (blank ? r != 0xFF : r != State.ProgramImage[a] && !hidden.Protects(a)) ++State.CodeErrors;
  }
  return !CheckAbort();
}

// The protected blocks of `p` that the chip read all as 0, and its EEPROM
// when protected and read all as 0: noted as hidden.
TReadProtection TDeviceForm18::Hidden(const TReadProtection &p) {
  const auto &rb = State.ProgramReadBack;
  const auto zeros = [](auto first, auto last) { return std::all_of(first, last, [](uint8_t b) { return b == 0; }); };
  TReadProtection hidden;
  for (const TByteRange &r : p.Code)
    if (zeros(rb.begin() + r.First, rb.begin() + r.Last + 1)) hidden.Code.push_back(r);
  NoteHiddenRanges(hidden.Code);
  const auto eeprom = State.EepromReadBack.span().first(Device().EepromSize);
  hidden.Eeprom = p.Eeprom && Device().HasEeprom() && zeros(eeprom.begin(), eeprom.end());
  return hidden;
}

// "program memory 000000h-007FFFh": the ranges, those that meet joined.
void TDeviceForm18::NoteHiddenRanges(std::vector<TByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TByteRange &a, const TByteRange &b) { return a.First < b.First; });
  std::vector<TByteRange> joined;
  for (const TByteRange &r : ranges)
    if (!joined.empty() && r.First <= joined.back().Last + 1) joined.back().Last = std::max(joined.back().Last, r.Last);
    else joined.push_back(r);
  std::string text;
  for (const TByteRange &r : joined)
    text += (text.empty() ? "" : ", ") + IntToHex(r.First, 6) + "h-" + IntToHex(r.Last, 6) + "h";
  if (!text.empty()) NoteHiddenPart("program memory " + text);
}

bool TDeviceForm18::CheckIds(bool blank) {
  Status(blank ? "Checking ID Locations" : "Verifying ID Locations", "200000h");
  Prepare(IdAddress, Programming().ReadIds, State.ProgramReadBack.span());
  TableReadRun(IdBytes);
  Wait(Programming().RegionWait);
  for (uint32_t a = IdAddress; a < IdAddress + IdBytes; ++a) {
    const uint8_t r = State.ProgramReadBack[a];
    if (blank ? r != 0xFF : r != State.ProgramImage[a]) ++State.IdErrors;
  }
  return !CheckAbort();
}

bool TDeviceForm18::CheckConfig(bool blank) {
  const TDeviceData &d = Device();
  Status(blank ? "Checking Config. Word" : "Verifying Config. Word", "300000h");
  Prepare(ConfigAddress, Programming().CheckConfig, State.ProgramReadBack.span());
  TableReadRun(ConfigByteCount);
  Wait(Programming().RegionWait);
  for (int k = 0; k < ConfigByteCount; ++k) {
    const uint8_t m = d.CompareMask(k);
    const uint8_t r = State.ProgramReadBack[ConfigAddress + uint32_t(k)];
    const uint8_t expected = blank ? d.DefaultConfig[size_t(k)] : State.ProgramImage[ConfigAddress + uint32_t(k)];
    if ((r & m) != (expected & m)) ++State.ConfigErrors;
  }
  return !CheckAbort();
}

bool TDeviceForm18::CheckEeprom(bool blank) {
  const TDeviceData &d = Device();
  Status(blank ? "Checking EEPROM" : "Verifying EEPROM", "0h");
  ReadEeprom(State.EepromReadBack.span());
  Wait(blank ? Programming().BlankEepromWait : Programming().VerifyEepromWait);
  if (!blank && Hidden(TReadProtection{{}, FHidden.Eeprom}).Eeprom) {
    NoteHiddenPart("the EEPROM");
    return !CheckAbort();
  }
  for (uint32_t i = 0; i < d.EepromSize; ++i) {
    const uint8_t r = State.EepromReadBack[i];
    if (blank ? r != 0xFF : r != State.EepromImage[i]) ++State.DataErrors;
  }
  return !CheckAbort();
}

// One region of a verify (its Verify switch set) or of a blank check (every
// region); false when the operation stopped.
bool TDeviceForm18::CheckRegion(TRegion region, bool blank) {
  switch (region) {
    case TRegion::Code: return !(blank || State.VerifyCode) || CheckProgram(blank);
    case TRegion::Ids: return !(blank || State.VerifyIds) || CheckIds(blank);
    case TRegion::Config: return !(blank || State.VerifyConfig) || CheckConfig(blank);
    case TRegion::Eeprom:
      return Programming().Eeprom == TEepromAccess::None || !(blank || State.VerifyData) || CheckEeprom(blank);
    case TRegion::DeviceId: break;
  }
  return true;
}

TOpResult TDeviceForm18::VerifyDevice(bool AfterWrite) {
  if (!CollectIdLocations()) return TOpResult::NotStarted;
  CollectConfigWords();
  if (!AfterWrite) {
    State.AbortRequested = false;
    if (!EnterProgramMode()) return TOpResult::NotStarted;
  }
  State.ZeroErrorCounters();
  // What the file's code protection keeps from being read; inside a write
  // the chip is erased and unprotected, and every byte is compared.
  ForgetHiddenParts();
  TConfigBytes config{};
  std::copy_n(State.ProgramImage.begin() + ConfigAddress, ConfigByteCount, config.begin());
  FHidden = AfterWrite ? TReadProtection{} : Device().ReadProtection(config);
  SetTimer("Timer_ShowRD", true);
  for (TRegion region : Programming().CheckOrder)
    if (!CheckRegion(region, false)) return AbortedResult();
  SetTimer("Timer_ShowRD", false);
  if (AfterWrite) return TOpResult::Completed;
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return TOpResult::Completed;
}

TOpResult TDeviceForm18::BlankCheckDevice() {
  if (!CollectIdLocations()) return TOpResult::NotStarted;
  CollectConfigWords();
  State.AbortRequested = false;
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  State.ZeroErrorCounters();
  SetTimer("Timer_ShowRD", true);
  for (TRegion region : Programming().CheckOrder)
    if (!CheckRegion(region, true)) return AbortedResult();
  SetTimer("Timer_ShowRD", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return TOpResult::Completed;
}

// ------------------------------------------------------------ write

// One program-memory row: the table pointer, the row's table writes in
// packets of 4 or 8 (the last write starts the programming), the
// programming wait; one run. A row of 0xFF bytes sends nothing.
void TDeviceForm18::QueueRow(uint32_t address) {
  const TDeviceData &d = Device();
  const auto row = State.ProgramImage.span().subspan(address, d.WriteBlock);
  if (std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0xFF; })) return;
  SetTablePointer(address);
  std::vector<uint8_t> packet;
  const uint32_t pairs = d.WriteBlock / 2;
  for (uint32_t p = 0; p < pairs; ++p) {
    const uint8_t command = p + 1 == pairs ? IcspTableWriteStart : IcspTableWritePostInc2;
    packet.insert(packet.end(), {CmdPic18Command, command, row[2 * p], row[2 * p + 1]});
    if ((p + 1) % d.TableWritesPerPacket == 0 || p + 1 == pairs) {
      QueueBytes(packet);
      packet.clear();
    }
  }
  Queue({CmdPic18Block, 0x02});
  Run();
}

bool TDeviceForm18::WriteProgramRows() {
  const TDeviceData &d = Device();
  RunSteps(Programming().CodeSetup);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = int32_t(d.ProgramSize);
  WriteAddress = 0;
  do {
    QueueRow(uint32_t(WriteAddress));
    WriteAddress += int32_t(d.WriteBlock);
    State.Gauge.Progress = WriteAddress;
    Clock.Pump();
  } while (!State.AbortRequested && uint32_t(WriteAddress) < d.ProgramSize);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  return StageEnd();
}

// The panels go side by side: [0B n] through the queue, then PanelSize / 8
// raw packets, packet c holding 8 bytes of each panel from offset 8c and 16
// zero bytes. Bytes beyond the device's program memory go as 0xFF. An abort
// (also one raised during the announcement) cancels the stream before the
// next packet.
bool TDeviceForm18::WritePanelStream() {
  const TDeviceData &d = Device();
  const uint32_t panels = d.StreamPanels();
  std::vector<uint8_t> packet(8 * panels + 16, 0);
  Queue({CmdPanelStream, uint8_t(panels)});
  Run();
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = int32_t(d.PanelSize);
  for (uint32_t offset = 0; offset < d.PanelSize && !State.AbortRequested; offset += 8) {
    for (uint32_t i = 0; i < panels; ++i) {
      WriteAddress = int32_t(i * d.PanelSize + offset);
      for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t a = uint32_t(WriteAddress) + j;
        packet[8 * i + j] = a < d.ProgramSize ? State.ProgramImage[a] : 0xFF;
      }
    }
    int32_t length = int32_t(packet.size());
    Usb.SendRawPacket(packet, length);
    State.Gauge.Progress = int32_t(offset + 8);
    Clock.Pump();
  }
  if (State.AbortRequested) Usb.CancelTransfer();
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  return StageEnd();
}

bool TDeviceForm18::WriteProgram() {
  Status("Programming CODE Memory", "0h");
  WriteAddress = 0;
  return Programming().CodeWrite == TCodeWrite::PanelStream ? WritePanelStream() : WriteProgramRows();
}

bool TDeviceForm18::WriteIds() {
  Status("Programming ID Locations", "200000h");
  RunSteps(Programming().IdSetup);
  WriteAddress = int32_t(IdAddress);
  SetTablePointer(IdAddress);
  const uint8_t *id = State.ProgramImage.data() + IdAddress;
  QueueBytes({CmdPic18Command, IcspTableWritePostInc2, id[0], id[1], CmdPic18Command, IcspTableWritePostInc2, id[2],
              id[3], CmdPic18Command, IcspTableWritePostInc2, id[4], id[5], CmdPic18Command, IcspTableWriteStart,
              id[6], id[7]});
  Queue({CmdPic18Block, 0x02});
  Run();
  return StageEnd();
}

// The EEPROM goes as a stream: its announcement through the queue, then one
// raw 56-byte packet per cell, the cell's byte first. An abort (also one
// raised before the first packet) cancels the stream before the next
// packet, so no raw packet ever goes out unannounced.
bool TDeviceForm18::WriteEeprom() {
  const TDeviceData &d = Device();
  Status("Programming EEPROM", "0h");
  WriteAddress = 0;
  RunSteps(Programming().EepromSetup);
  Queue({CmdEepromStream, uint8_t(d.EepromSize), uint8_t(d.EepromSize >> 8)});
  Run();
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = d.EepromSize;
  std::array<uint8_t, EepromPacketBytes> packet{};
  for (uint32_t i = 0; i < d.EepromSize && !State.AbortRequested; ++i) {
    WriteAddress = int32_t(i);
    packet[0] = State.EepromImage[i];
    int32_t length = EepromPacketBytes;
    Usb.SendRawPacket(packet, length);
    State.Gauge.Progress = int32_t(i);
    Clock.Pump();
  }
  if (State.AbortRequested) Usb.CancelTransfer();
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  return StageEnd();
}

bool TDeviceForm18::WriteRegion(TRegion region) {
  switch (region) {
    case TRegion::Code: return !State.WriteCode || WriteProgram();
    case TRegion::Ids: return !State.WriteIds || WriteIds();
    case TRegion::Eeprom: return Programming().Eeprom == TEepromAccess::None || !State.WriteData || WriteEeprom();
    case TRegion::DeviceId:
    case TRegion::Config: break;
  }
  return true;
}

void TDeviceForm18::QueueConfigPair(uint8_t e, uint8_t o, bool lastIncf) {
  Queue({CmdPic18Command, IcspTableWriteStart, e, 0xFF});
  Queue({CmdPic18Block, 0x02});
  QueueCore(INCF_TBLPTRL_F);
  Queue({CmdPic18Command, IcspTableWriteStart, 0xFF, o});
  Queue({CmdPic18Block, 0x02});
  if (lastIncf) QueueCore(INCF_TBLPTRL_F);
}

void TDeviceForm18::QueueConfigPairsWrtcLast(const TConfigBytes &cfg) {
  for (int n : PairsWrtcLast) {
    const uint32_t even = ConfigAddress + uint32_t(2 * n);
    WriteAddress = int32_t(n == 5 ? even : ConfigAddress);
    SetTablePointer(even);
    Queue({CmdPic18Command, IcspTableWriteStart, cfg[size_t(2 * n)], 0xFF});
    Queue({CmdPic18Block, 0x02});
    QueueCore(MOVLW(uint8_t(2 * n + 1)));
    QueueCore(MOVWF_TBLPTRL);
    Queue({CmdPic18Command, IcspTableWriteStart, 0xFF, cfg[size_t(2 * n + 1)]});
    Queue({CmdPic18Block, 0x02});
    Run();
  }
}

void TDeviceForm18::QueueConfigEachByteTwice(const TConfigBytes &cfg) {
  WriteAddress = int32_t(ConfigAddress);
  for (int n = 0; n < ConfigByteCount / 2; ++n) {
    SetTablePointer(ConfigAddress + uint32_t(2 * n));
    for (int half = 0; half < 2; ++half) {
      const uint8_t b = cfg[size_t(2 * n + half)];
      if (half) QueueCore(INCF_TBLPTRL_F);
      for (int twice = 0; twice < 2; ++twice) {
        Queue({CmdPic18Command, IcspTableWriteStart, b, b});
        Queue({CmdPic18Block, 0x02});
      }
    }
    Run();
  }
}

// In address order, WRTC's byte not yet protecting; then that byte with its
// own value. One run.
void TDeviceForm18::QueueConfigAddressOrder(const TConfigBytes &cfg) {
  const int nops = Programming().ConfigNops;
  TConfigBytes open = cfg;
  open[WrtcByte] |= WrtcBit;
  WriteAddress = int32_t(ConfigAddress);
  SetTablePointer(ConfigAddress);
  for (int p = 0; p < ConfigByteCount / 2; ++p) {
    Queue({CmdPic18Command, IcspTableWriteStart, open[size_t(2 * p)], 0xFF});
    Queue({CmdPic18Block, 0x02});
    QueueCore(INCF_TBLPTRL_F);
    Queue({CmdPic18Command, IcspTableWriteStart, 0xFF, open[size_t(2 * p + 1)]});
    Queue({CmdPic18Block, 0x02});
    QueueNops(nops);
    QueueCore(INCF_TBLPTRL_F);
  }
  WriteAddress = int32_t(ConfigAddress + WrtcByte);
  SetTablePointer(ConfigAddress + WrtcByte);
  Queue({CmdPic18Command, IcspTableWriteStart, 0xFF, cfg[WrtcByte]});
  Queue({CmdPic18Block, 0x02});
  QueueNops(nops);
  Run();
}

// Every byte behind its own table pointer, the data word holding both bytes
// of its pair (the chip takes the half of the pointer's parity). One run.
void TDeviceForm18::QueueConfigEachBytePointed(const TConfigBytes &cfg) {
  const int nops = Programming().ConfigNops;
  TConfigBytes open = cfg;
  open[WrtcByte] |= WrtcBit;
  WriteAddress = int32_t(ConfigAddress);
  for (int k = 0; k < ConfigByteCount; ++k) {
    SetTablePointer(ConfigAddress + uint32_t(k));
    Queue({CmdPic18Command, IcspTableWriteStart, open[size_t(k & ~1)], open[size_t(k | 1)]});
    Queue({CmdPic18Block, 0x02});
    QueueNops(nops);
  }
  SetTablePointer(ConfigAddress + WrtcByte);
  Queue({CmdPic18Command, IcspTableWriteStart, cfg[WrtcByte], cfg[WrtcByte]});
  Queue({CmdPic18Block, 0x02});
  QueueNops(nops);
  Run();
}

// Pairs in runs of their own, WRTC's pair last: WRTC is written once.
void TDeviceForm18::QueueConfigPairsIncf(const TConfigBytes &cfg) {
  WriteAddress = int32_t(ConfigAddress);
  for (int n : PairsWrtcLast) {
    const uint32_t even = ConfigAddress + uint32_t(2 * n);
    if (n == 5) WriteAddress = int32_t(even);
    SetTablePointer(even);
    QueueConfigPair(cfg[size_t(2 * n)], cfg[size_t(2 * n + 1)], true);
    Run();
  }
}

// The image is read, never changed: WRTC's bit is set in a copy.
bool TDeviceForm18::WriteConfig() {
  const TProgramming18 &p = Programming();
  Status("Programming CONFIGURATION Bits", "300000h");
  RunSteps(p.ConfigSetup);
  WriteAddress = int32_t(ConfigAddress);
  TConfigBytes cfg{};
  std::copy_n(State.ProgramImage.begin() + ConfigAddress, ConfigByteCount, cfg.begin());
  switch (p.ConfigWrite) {
    case TConfigRecipe::PairsWrtcLast: QueueConfigPairsWrtcLast(cfg); break;
    case TConfigRecipe::EachByteTwice: QueueConfigEachByteTwice(cfg); break;
    case TConfigRecipe::AddressOrderWrtcAgain: QueueConfigAddressOrder(cfg); break;
    case TConfigRecipe::EachBytePointed: QueueConfigEachBytePointed(cfg); break;
    case TConfigRecipe::PairsIncfWrtcLast: QueueConfigPairsIncf(cfg); break;
  }
  return StageEnd();
}

void TDeviceForm18::EndWriteFailed(const std::string &message) {
  SetTimer("Timer_ShowWR", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  Presenter.MessageDlg(message, TMsgKind::Error, mbOK);
}

// A verification that ended early ends the write: no dialog, the session
// closed (by its abort check, or here).
bool TDeviceForm18::VerifyInWrite() {
  if (VerifyDevice(true) == TOpResult::Completed) return true;
  if (FInSession) {
    State.AbortRequested = true;
    CheckAbort();
  }
  return false;
}

TOpResult TDeviceForm18::WriteDevice() {
  const TProgramming18 &p = Programming();
  if (!CollectIdLocations()) return TOpResult::NotStarted;
  CollectConfigWords();
  State.AbortRequested = false;
  if (!EnterProgramMode()) return TOpResult::NotStarted;

  SetTimer("Timer_ShowWR", true);
  Status("Chip Erase", "0h");
  WriteAddress = 0;
  BulkErase();
  if (p.RestoreConfigAfterErase) RestoreConfigDefaults();
  Wait(EraseWait);
  if (CheckAbort()) return AbortedResult();
  for (TRegion region : p.WriteOrder)
    if (!WriteRegion(region)) return AbortedResult();

  const bool eeprom = p.Eeprom != TEepromAccess::None;
  if (State.VerifyChipWrites) {
    SetTimer("Timer_ShowWR", false);
    State.VerifyCode = State.WriteCode;
    State.VerifyData = State.WriteData;
    State.VerifyIds = State.WriteIds;
    State.VerifyConfig = false;
    if (!VerifyInWrite()) return AbortedResult();
    if (State.CodeErrors || State.DataErrors || State.IdErrors) {
      std::string text = "\tProgramming FAILED !\t\t\r\n\r\n- Program: " + IntToText(State.CodeErrors) + " Error(s)";
      if (eeprom) text += "\r\n- EEPROM: " + IntToText(State.DataErrors) + " Error(s)";
      text += "\r\n- IDs        : " + IntToText(State.IdErrors) + " Error(s)";
      EndWriteFailed(text);
      return AbortedResult();
    }
    SetTimer("Timer_ShowWR", true);
    Wait(VerifiedWait);
    if (CheckAbort()) return AbortedResult();
  }
  if (State.WriteConfig && !WriteConfig()) return AbortedResult();
  if (State.VerifyChipWrites) {
    SetTimer("Timer_ShowWR", false);
    State.VerifyCode = State.VerifyData = State.VerifyIds = false;
    State.VerifyConfig = State.WriteConfig;
    if (!VerifyInWrite()) return AbortedResult();
    if (State.ConfigErrors) {
      EndWriteFailed("\tProgramming FAILED !\t\t\r\n\r\n- Configuration Word(s)");
      return AbortedResult();
    }
    SetTimer("Timer_ShowWR", true);
    Wait(VerifiedWait);
    if (CheckAbort()) return AbortedResult();
  }
  SetTimer("Timer_ShowWR", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return TOpResult::Completed;
}
