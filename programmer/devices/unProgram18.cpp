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

// The eight configuration pairs in the order the pair recipe writes them:
// the pair at 0x30000A/B (WRTC, which write-protects the configuration)
// after all the others.
constexpr int PairsWrtcLast[] = {0, 1, 2, 3, 4, 6, 5};

}  // namespace

// ------------------------------------------------------------ small helpers

void TDeviceForm18::QueueBytes(const std::vector<uint8_t> &bytes, int32_t reply) {
  Usb.QueueCommand(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), reply);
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

TOpResult TDeviceForm18::EraseDevice() {
  State.AbortRequested = false;
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  Controls.SetText("Label_DevStatus", "Erasing...");
  BulkErase();
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Controls.SetText("Label_DevStatus", "Idle");
  return aborted ? AbortedResult() : TOpResult::Completed;
}

// ------------------------------------------------------------ read steps

void TDeviceForm18::RunPrep(const TPrep &prep) {
  QueueCore(prep.First);
  QueueCore(prep.Second);
  Run();
}

void TDeviceForm18::Prepare(uint32_t address, const TPrep &prep, std::span<uint8_t> into) {
  WriteAddress = int32_t(address);
  SetTablePointer(address);
  RunPrep(prep);
  State.ByteIndex = int32_t(address);
  State.ByteBuffer = into;
}

void TDeviceForm18::BlockRead(uint32_t bytes) {
  for (uint32_t n = 0; n < bytes / BlockBytes; ++n) {
    Queue({CmdPic18Block, 0x03}, int32_t(BlockBytes));
    Run();
  }
}

// Program memory into ProgramReadBack, the gauge advanced by the link.
void TDeviceForm18::ReadProgramMemory() {
  Prepare(0, Programming().ReadCode, State.ProgramReadBack.span());
  State.Gauge.Tag = 1;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = int32_t(Device().ProgramSize);
  BlockRead(Device().ProgramSize);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
}

void TDeviceForm18::TableReadRun(int bytes) {
  for (int i = 0; i < bytes; ++i) Queue({CmdPic18ReadByte, IcspTableReadPostInc}, 1);
  Run();
}

void TDeviceForm18::EepromCellRead(uint32_t cell) {
  QueueCore(MOVLW(uint8_t(cell)));
  QueueCore(MOVWF_EEADR);
  if (Device().EepromSize > 256) {
    QueueCore(MOVLW(uint8_t(cell >> 8)));
    QueueCore(MOVWF_EEADRH);
  }
  QueueCore(BSF_EECON1_RD);
  QueueCore(MOVF_EEDATA_W);
  QueueCore(MOVWF_TABLAT);
  QueueCore(CORE_NOP);
  Queue({CmdPic18ReadByte, IcspShiftOutTablat}, 1);
  Run();
}

bool TDeviceForm18::ReadEepromCells(std::span<uint8_t> into) {
  State.ByteIndex = 0;
  State.ByteBuffer = into;
  RunPrep(EepromReadPrep);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = Device().EepromSize;
  bool aborted = false;
  for (uint32_t i = 0; i < Device().EepromSize && !aborted; ++i) {
    EepromCellRead(i);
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

TOpResult TDeviceForm18::ReadDevice() {
  const TDeviceData &d = Device();
  const TProgramming18 &p = Programming();
  const std::span<uint8_t> rb = State.ProgramReadBack.span();
  State.AbortRequested = false;
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  SetTimer("Timer_ShowRD", true);

  Status("Reading DEVICE ID Bits", "3FFFFEh");
  Prepare(DeviceIdAddress, p.ReadId, rb);
  TableReadRun(2);
  ShowDeviceType(State.ByteIndex == int32_t(DeviceIdAddress + 2));
  if (!StageEnd()) return AbortedResult();

  Status("Reading Program Memory", "0h");
  ReadProgramMemory();
  if (!StageEnd()) return AbortedResult();

  Status("Reading ID Locations", "200000h");
  Prepare(IdAddress, p.ReadIds, rb);
  TableReadRun(IdBytes);
  if (!StageEnd()) return AbortedResult();

  Status("Reading Configuration Bits", "300000h");
  Prepare(ConfigAddress, p.ReadConfig, rb);
  TableReadRun(ConfigByteCount);
  if (!StageEnd()) return AbortedResult();

  if (p.Eeprom == TEepromAccess::Cells) {
    Status("Reading EEPROM", "0h");
    ReadEepromCells(State.EepromReadBack.span());
    if (!StageEnd()) return AbortedResult();
  }

  SetTimer("Timer_ShowRD", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  // Every stage completed: the regions read become the images.
  auto &img = State.ProgramImage;
  std::copy_n(rb.begin(), d.ProgramSize, img.begin());
  std::copy_n(rb.begin() + IdAddress, IdBytes, img.begin() + IdAddress);
  std::copy_n(rb.begin() + ConfigAddress, ConfigByteCount, img.begin() + ConfigAddress);
  std::copy_n(rb.begin() + DeviceIdAddress, 2, img.begin() + DeviceIdAddress);
  std::copy_n(State.EepromReadBack.begin(), p.Eeprom == TEepromAccess::Cells ? d.EepromSize : 0u,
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
  for (uint32_t a = 0; a < d.ProgramSize; ++a) {
    const uint8_t r = State.ProgramReadBack[a];
    if (blank ? r != 0xFF : r != State.ProgramImage[a]) ++State.CodeErrors;
  }
  return !CheckAbort();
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
  Prepare(ConfigAddress, Programming().ReadConfig, State.ProgramReadBack.span());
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
  ReadEepromCells(State.EepromReadBack.span());
  if (blank) Wait(Programming().RegionWait);
  for (uint32_t i = 0; i < d.EepromSize; ++i) {
    const uint8_t r = State.EepromReadBack[i];
    if (blank ? r != 0xFF : r != State.EepromImage[i]) ++State.DataErrors;
  }
  return !CheckAbort();
}

TOpResult TDeviceForm18::VerifyDevice(bool AfterWrite) {
  if (!CollectIdLocations()) return TOpResult::NotStarted;
  CollectConfigWords();
  if (!AfterWrite) {
    State.AbortRequested = false;
    if (!EnterProgramMode()) return TOpResult::NotStarted;
  }
  State.ZeroErrorCounters();
  SetTimer("Timer_ShowRD", true);
  const bool eeprom = Programming().Eeprom == TEepromAccess::Cells;
  if ((State.VerifyCode && !CheckProgram(false)) || (State.VerifyIds && !CheckIds(false)) ||
      (State.VerifyConfig && !CheckConfig(false)) || (eeprom && State.VerifyData && !CheckEeprom(false)))
    return AbortedResult();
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
  const bool eeprom = Programming().Eeprom == TEepromAccess::Cells;
  if (!CheckProgram(true) || !CheckIds(true) || !CheckConfig(true) || (eeprom && !CheckEeprom(true)))
    return AbortedResult();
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

bool TDeviceForm18::WriteProgram() {
  const TDeviceData &d = Device();
  Status("Programming CODE Memory", "0h");
  WriteAddress = 0;
  RunPrep(Programming().WriteSetup);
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

bool TDeviceForm18::WriteIds() {
  Status("Programming ID Locations", "200000h");
  RunPrep(Programming().WriteSetup);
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

void TDeviceForm18::QueueConfigPairsWrtcLast() {
  const uint8_t *cfg = State.ProgramImage.data() + ConfigAddress;
  for (int n : PairsWrtcLast) {
    const uint32_t even = ConfigAddress + uint32_t(2 * n);
    WriteAddress = int32_t(n == 5 ? even : ConfigAddress);
    SetTablePointer(even);
    Queue({CmdPic18Command, IcspTableWriteStart, cfg[2 * n], 0xFF});
    Queue({CmdPic18Block, 0x02});
    QueueCore(MOVLW(uint8_t(2 * n + 1)));
    QueueCore(MOVWF_TBLPTRL);
    Queue({CmdPic18Command, IcspTableWriteStart, 0xFF, cfg[2 * n + 1]});
    Queue({CmdPic18Block, 0x02});
    Run();
  }
}

void TDeviceForm18::QueueConfigEachByteTwice() {
  const uint8_t *cfg = State.ProgramImage.data() + ConfigAddress;
  WriteAddress = int32_t(ConfigAddress);
  for (int n = 0; n < ConfigByteCount / 2; ++n) {
    SetTablePointer(ConfigAddress + uint32_t(2 * n));
    for (int half = 0; half < 2; ++half) {
      const uint8_t b = cfg[2 * n + half];
      if (half) QueueCore(INCF_TBLPTRL_F);
      for (int twice = 0; twice < 2; ++twice) {
        Queue({CmdPic18Command, IcspTableWriteStart, b, b});
        Queue({CmdPic18Block, 0x02});
      }
    }
    Run();
  }
}

bool TDeviceForm18::WriteConfig() {
  Status("Programming CONFIGURATION Bits", "300000h");
  RunPrep(Programming().ConfigSetup);
  WriteAddress = int32_t(ConfigAddress);
  if (Programming().ConfigWrite == TConfigRecipe::EachByteTwice) QueueConfigEachByteTwice();
  else QueueConfigPairsWrtcLast();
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
  if (!StageEnd()) return AbortedResult();
  if (State.WriteCode && !WriteProgram()) return AbortedResult();
  if (State.WriteIds && !WriteIds()) return AbortedResult();
  const bool eeprom = p.Eeprom == TEepromAccess::Cells;
  if (eeprom && State.WriteData && !WriteEeprom()) return AbortedResult();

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
    if (!StageEnd()) return AbortedResult();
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
    if (!StageEnd()) return AbortedResult();
  }
  SetTimer("Timer_ShowWR", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return TOpResult::Completed;
}
