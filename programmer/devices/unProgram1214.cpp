/*
 * Reads, verifies, blank-checks, erases and writes PIC devices with 12-bit and 14-bit cores
 * through a USB programmer. Small helpers queue command packets, Run carries them out, and Lands
 * must name the target of the replies before the run that reads. An operation opens its session
 * with EnterProgramMode, which also saves the calibration values an erase would take, and then
 * copies or compares State.WordReadBack and State.WordImage stage by stage. State.AbortRequested
 * is the shared stop flag: a stage that returns false has already closed the session through
 * CheckAbort, while a normal end clears the flag and calls ExitProgramMode itself.
 */
#include "unProgram1214.h"

#include <string>
#include <vector>

#include "platform/NumberText.h"
#include "unSession.h"

namespace {

// "2000h", "7FFh", "0h": the address labels the operations set.
std::string Addr(uint32_t a) { return IntToHex(a, 1) + "h"; }

}  // namespace

// ------------------------------------------------------------ small helpers

void TDeviceForm1214::QueueBytes(const std::vector<uint8_t> &bytes, int32_t reply) {
  // The view carries its own length, so zero bytes inside a packet do not cut it short. The second
  // argument is the number of reply bytes to expect; reads ask for two per word.
  Usb.QueueCommand(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), reply);
}

void TDeviceForm1214::QueueData(uint16_t w) {
  const auto f = WordFrame(w);
  Queue({CmdIcspData, f[0], f[1]});
}

// Moves the address counter on by n, with the count sent low byte first: 0x03FF goes out as FF 03.
// The move is relative, so a caller has to know where the counter stands, counting the words it
// has already read.
void TDeviceForm1214::QueueAdvance(uint16_t n) { Queue({CmdWordSequence, 0x02, uint8_t(n & 0xFF), uint8_t(n >> 8)}); }

// Brings the address counter back to its start: address 0 on the 14-bit core, but the
// configuration word on the 12-bit core, where callers that want address 0 add one 0x06 step. The
// delay packet is acknowledged with one byte, which gives the run a reply to wait for.
void TDeviceForm1214::QueueRestart() {
  Queue({CmdWordSequence, 0x01, 0x00, 0x00});
  Queue({CmdDelayAck, 0x32}, 1);
}

// Programs one word at the current address: load command with its data, begin command,
// acknowledged delay, end command. An End of 0 means that the device needs no end command. The
// counter does not move, so a caller steps it between words.
void TDeviceForm1214::QueueWordStep(uint8_t load, uint16_t w, const TWordStep &step) {
  Queue({CmdIcspCommand, load});
  QueueData(w);
  Queue({CmdIcspCommand, step.Begin});
  Queue({CmdDelayAck, step.Delay}, 1);
  if (step.End) Queue({CmdIcspCommand, step.End});
}

// Sets where the next replies are stored and the address that goes with them. It acts at once,
// while queued packets wait for Run; two reads that land in different places therefore need a Run
// between their Lands calls.
void TDeviceForm1214::Lands(uint16_t address, bool readBack) {
  Variables().WriteAddress = address;
  State.WordIndex = address;
  State.WordBuffer = readBack ? State.WordReadBack.span() : State.WordImage.span();
}

// ------------------------------------------------------------ the session

bool TDeviceForm1214::EnterProgramMode() {
  // Cleared before the session is tried, so that values kept from an earlier chip cannot show up
  // in the messages or put the risk flag up for this one.
  FCalibrationRead.clear();
  FCalibrationAtRisk = false;
  if (!Usb.OpenSession()) return false;
  FInSession = true;
  // The masks name the frame bits that carry no data: 0xE001 leaves bits 1 to 12 for a 12-bit
  // word, 0x8001 leaves bits 1 to 14 for a 14-bit word.
  Usb.WordFrameZeroBits = Device().Is12Bit() ? 0xE001 : 0x8001;
  EnterProgrammingMode(Usb, State.USBcfg, Controls);
  const TProgramming1214 &p = Programming();
  Wait(p.ModeWait);
  // The table is sent and run here, ahead of the calibration reads below, so that they already
  // find it in place.
  if (p.EntryTable) {
    std::vector<uint8_t> packet{CmdSetCommandTable};
    packet.insert(packet.end(), p.EntryTable->begin(), p.EntryTable->end());
    QueueBytes(packet, 0);
    Run();
  }
  // Apart from the 785 group, which is read every time, the calibration is read only while the
  // protect box is set: with the box clear the values come from the edits.
  switch (Device().Traits().Calibration) {
    case TCalibration1214::Words785: ReadCalibrationWords(); break;
    case TCalibration1214::Words946:
    case TCalibration1214::Default690:
    case TCalibration1214::Default639:
      if (Protected()) ReadCalibrationWords();
      break;
    case TCalibration1214::OscCal676:
      if (Protected()) ReadOscCalBandGap();
      break;
    case TCalibration1214::OscCal12:
      if (Protected()) ReadOscCal12();
      break;
    case TCalibration1214::None: break;
  }
  // True means only that the session is open. A calibration read that failed leaves
  // State.AbortRequested set, and the caller has to look at it.
  return true;
}

// The calibration values read at entry become the device's only when their
// run went through: a word the link did not store is never programmed back.
void TDeviceForm1214::ReadCalibrationWords() {
  const TCalibration1214 cal = Device().Traits().Calibration;
  if (cal != TCalibration1214::Words785) State.Gauge.Tag = 0;
  Lands(0x2008, true);
  Queue({CmdIcspCommand, 0x00});
  QueueData(0);
  // Command 0x00 puts the counter at 0x2000, so eight steps on is 0x2008, the address given to
  // Lands. The two single-word reads that follow fill 0x2008 and 0x2009.
  QueueAdvance(8);
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  QueueRestart();
  Run();
  if (State.AbortRequested) return;
  const uint16_t w1 = State.WordReadBack[0x2008], w2 = State.WordReadBack[0x2009];
  if (cal == TCalibration1214::Words785) Variables().CalibrationWords = {w1, w2};
  ShowHexEdit("Edit_CALW1", w1);
  // The 690 group has a single calibration word; for it the second word is read but not shown.
  if (cal != TCalibration1214::Default690) ShowHexEdit("Edit_CALW2", w2);
}

void TDeviceForm1214::ReadOscCalBandGap() {
  const uint16_t osc = Device().OscCalAddress;
  State.Gauge.Tag = 0;
  QueueRestart();
  // The restart leaves the counter at 0 on this core, so the number of steps equals the address.
  // The move runs before Lands, and the one-word read after it is then stored at the OSCCAL
  // address.
  QueueAdvance(osc);
  Run();
  Lands(osc, true);
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  Run();
  Lands(0x2007, true);
  Queue({CmdIcspCommand, 0x00});
  QueueData(0);
  // From 0x2000 seven steps reach 0x2007, the configuration word, whose bits 12 and 13 hold the
  // band-gap setting.
  QueueAdvance(7);
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  QueueRestart();
  Run();
  // On a failed run or a refused word nothing is taken over: FCalibrationRead stays empty, and
  // BulkErase will not count the calibration as at risk.
  if (State.AbortRequested || !OscCalKept(State.WordReadBack[osc], "OSCCAL value")) return;
  Variables().OscCal = State.WordReadBack[osc];
  ShowHexEdit("Edit_OSCCAL", Variables().OscCal);
  // Keeps bits 12 and 13 as a number from 0 to 3: a configuration word of 0x21FF gives 2.
  // EraseValue shifts it back into place.
  Variables().BandGap = uint16_t((State.WordReadBack[0x2007] & 0x3000) >> 12);
  Variables().BandGapRead = true;
  Controls.SetItemIndex("ComboBox_BG", Variables().BandGap);
  FCalibrationRead = "OSCCAL " + IntToHex(Variables().OscCal, 4) + ", band-gap " + IntToText(Variables().BandGap);
  // What the write keeps is known now: the note of the file's band-gap
  // bits says it after the operation.
  RenewConfigNote(false);
}

void TDeviceForm1214::ReadOscCal12() {
  const TDeviceData &d = Device();
  State.Gauge.Tag = 0;
  QueueRestart();
  // After a restart the 12-bit counter stands on the configuration word; this one step takes it to
  // address 0, from where the advance equals the OSCCAL address.
  Queue({CmdIcspCommand, 0x06});
  QueueAdvance(d.OscCalAddress);
  Run();
  Lands(d.OscCalAddress, true);
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  Run();
  Lands(d.OscCalBackupAddress, true);
  // The read of the OSCCAL word has already moved the counter one on, hence the minus one. With
  // OSCCAL at 0x3FF and its backup at 0x404, the counter stands at 0x400 and four more steps reach
  // the backup.
  QueueAdvance(uint16_t(d.OscCalBackupAddress - d.OscCalAddress - 1));
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  Run();
  // Both words have to pass before either is stored. The checks stop at the first refusal, so one
  // message at most appears.
  if (State.AbortRequested || !OscCalKept(State.WordReadBack[d.OscCalAddress], "OSCCAL value") ||
      !OscCalKept(State.WordReadBack[d.OscCalBackupAddress], "OSCCAL backup value"))
    return;
  Variables().OscCal = State.WordReadBack[d.OscCalAddress];
  Variables().OscCalBackup = State.WordReadBack[d.OscCalBackupAddress];
  ShowHexEdit("Edit_OSCCAL", Variables().OscCal);
  ShowHexEdit("Edit_OSCCALbkp", Variables().OscCalBackup);
  FCalibrationRead =
      "OSCCAL " + IntToHex(Variables().OscCal, 4) + ", OSCCAL backup " + IntToHex(Variables().OscCalBackup, 4);
}

// An OSCCAL word is the instruction that loads the calibration: MOVLW k
// (0x0Cxx) on the 12-bit core, RETLW k (0x34xx) on the PIC16F676 group. An
// operation that erases the chip programs back only such a word: an erased
// one means that the chip has lost its calibration (an erase cut short
// before the words went back), anything else did not come from the chip (a
// reply the link could not tell from data); the operation stops as after a
// link failure, with a message naming the word. An operation that writes
// nothing takes the word as it is: the read shows it, and nothing is lost.
bool TDeviceForm1214::OscCalKept(uint16_t w, const char *word) {
  const TDeviceData &d = Device();
  // Only the opcode bits are tested, the low byte may be anything: on the 12-bit core 0x0C25 gives
  // 0x0C00 and passes, while an erased 0x0FFF gives 0x0F00 and fails.
  const bool instruction = d.Is12Bit() ? (w & 0x0F00) == 0x0C00 : (w & 0x3F00) == 0x3400;
  if (instruction || !FErases) return true;
  const std::string what = std::string("The ") + word + " read from the device, " + IntToHex(w, 4);
  Presenter.MessageDlg(
      w == d.BlankWord()
          ? what + ", is erased: the chip has lost its calibration, and an erase would not bring it back.\r\n\r\n"
                   "Clear the protect box and enter the value the chip had."
          : what + ", is no calibration instruction; it is not programmed back.\r\n\r\n"
                   "Check the programmer, or clear the protect box and enter the value.",
      TMsgKind::Error, mbOK);
  // The flag, not the return value, is what ends the operation: EnterProgramMode still returns
  // true after a refused word.
  State.AbortRequested = true;
  return false;
}

// Empty unless BulkErase was cut short after OSCCAL values had been read. The text then carries
// those values, since the chip may no longer hold them. A device without a protect caption gets an
// empty pair of quotes.
std::string TDeviceForm1214::LostCalibrationNote() const {
  if (!FCalibrationAtRisk) return "";
  const char *box = Device().Traits().ProtectCaption;
  return "The chip was erased, and the operation stopped before its calibration was programmed back: the chip may "
         "have lost it. The values read from it at the start: " +
         FCalibrationRead + ".\r\nTo write them back, clear \"" + std::string(box ? box : "") +
         "\", enter them and write again.";
}

// The exit table goes out before the exit where an entry table went out.
void TDeviceForm1214::ExitProgramMode() {
  LeaveProgrammingMode(Usb, State, Controls, [this] {
    if (!Programming().EntryTable) return;
    std::vector<uint8_t> packet{CmdSetCommandTable};
    packet.insert(packet.end(), RestoreTable.begin(), RestoreTable.end());
    QueueBytes(packet, 0);
  });
  Usb.WordFrameZeroBits = 0;
  // WriteDevice looks at this flag after a verification that did not complete, to learn whether
  // the session still has to be closed.
  FInSession = false;
}

// True when the operation has to end. The session is then already closed by the function handed to
// AbortPoint, so the caller only returns its result and must not call ExitProgramMode again.
bool TDeviceForm1214::CheckAbort() {
  if (!AbortPoint([this] { ExitProgramMode(); })) return false;
  ShowCalibrationRead();
  return true;
}

// The redisplay of an aborted operation shows the configuration of the
// buffer; the band-gap bits that the entry read from the chip stand beside
// the OSCCAL value read with them, as the message of a cut erase names
// both.
void TDeviceForm1214::ShowCalibrationRead() {
  if (FCalibrationRead.empty() || Device().Traits().Calibration != TCalibration1214::OscCal676 || !Protected())
    return;
  Controls.SetItemIndex("ComboBox_BG", Variables().BandGap);
}

// ------------------------------------------------------------ erase

uint16_t TDeviceForm1214::EraseValue(TEraseValue src, uint16_t value) {
  const TDeviceData &d = Device();
  const TDeviceVariables &v = Variables();
  switch (src) {
    case TEraseValue::Const: return value;
    case TEraseValue::OscCal: return v.OscCal;
    case TEraseValue::OscCalBackup: return v.OscCalBackup;
    // The default configuration with the chip's own band-gap bits put in: a default of 0x31FF and
    // a band-gap of 2 give 0x01FF | 0x2000 = 0x21FF.
    case TEraseValue::BandGapConfig: return uint16_t((d.DefaultConfig & 0x0FFF) | (v.BandGap << 12));
    case TEraseValue::ProgramWords: return d.ProgramWords;
    case TEraseValue::OscCalAddress: return d.OscCalAddress;
    case TEraseValue::OscCalBackupAddress: return d.OscCalBackupAddress;
  }
  return value;
}

// Until the erase has programmed back the calibration values it takes, the
// chip holds them only in FCalibrationRead.
void TDeviceForm1214::BulkErase() {
  // FCalibrationRead is filled only by the OSCCAL reads, so the other calibration groups do not
  // raise this flag.
  FCalibrationAtRisk = !FCalibrationRead.empty();
  RunEraseSteps();
  if (!State.AbortRequested) FCalibrationAtRisk = false;
}

// Carries out the device's erase table in order. A step marked Protected or Unprotected is skipped
// when the protect box says otherwise; the others run in both cases. Most operations only queue
// packets, so a table needs a Run step before ReturnIfAborted for the flag to tell how the packets
// ahead of it went.
void TDeviceForm1214::RunEraseSteps() {
  const bool prot = Protected();
  for (const TEraseStep &s : Programming().Erase) {
    if ((s.When == TEraseWhen::Protected && !prot) || (s.When == TEraseWhen::Unprotected && prot)) continue;
    switch (s.Op) {
      case TEraseOp::Cmd: Queue({CmdIcspCommand, uint8_t(s.Value)}); break;
      case TEraseOp::Data: QueueData(EraseValue(s.Src, s.Value)); break;
      case TEraseOp::Restart: QueueRestart(); break;
      case TEraseOp::Advance: QueueAdvance(EraseValue(s.Src, s.Value)); break;
      case TEraseOp::Delay: Queue({CmdDelayAck, uint8_t(s.Value)}, 1); break;
      // Seven single steps move the counter as far as QueueAdvance(7) does: from 0x2000 to 0x2007,
      // the configuration word.
      case TEraseOp::Inc7:
        for (int i = 0; i < 7; ++i) Queue({CmdIcspCommand, 0x06});
        break;
      case TEraseOp::Run: Run(); break;
      case TEraseOp::ReturnIfAborted:
        if (State.AbortRequested) return;
        break;
      // Everything after this step in a table belongs to putting protected values back; with the
      // box clear the erase is finished here.
      case TEraseOp::StopUnlessProtected:
        if (!prot) return;
        break;
    }
  }
}

TOpResult TDeviceForm1214::EraseDevice() {
  State.AbortRequested = false;
  // Has to stand before EnterProgramMode: the entry's OSCCAL check looks at FErases to decide
  // whether a word that is no calibration instruction stops the operation.
  const TErasing erasing(FErases);
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  Controls.SetText("Label_DevStatus", "Erasing...");
  BulkErase();
  // The result is taken from the flag before it is cleared, and the exit then runs with the flag
  // down. The other operations end in the same order.
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Controls.SetText("Label_DevStatus", "Idle");
  return aborted ? AbortedResult() : TOpResult::Completed;
}

// Does no reading of its own: EnterProgramMode fetches and shows the values while the protect box
// is set, and this only opens the session, notes how the entry went and closes it. The button
// stays disabled meanwhile and is enabled again on both paths.
TOpResult TDeviceForm1214::ReadOscCalClick() {
  Controls.SetText("Label_DevStatus", "Reading OSCCAL Values");
  Controls.SetEnabled("SpeedButton_OSCCALrd", false);
  State.AbortRequested = false;
  TOpResult result = TOpResult::NotStarted;
  if (EnterProgramMode()) {
    result = State.AbortRequested ? TOpResult::Aborted : TOpResult::Completed;
    State.AbortRequested = false;
    ExitProgramMode();
    Status("Idle", "0h");
  } else {
    // No session (the link has shown why): the form is idle again.
    Controls.SetText("Label_DevStatus", "Idle");
  }
  Controls.SetEnabled("SpeedButton_OSCCALrd", true);
  return result;
}

// ------------------------------------------------------------ read stages

void TDeviceForm1214::ConfigStage(uint8_t words) {
  Lands(0x2000, true);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  Queue({CmdIcspCommand, 0x00});
  QueueData(0);
  // Each word comes back as two bytes: 8 words give 16 bytes and cover 0x2000 to 0x2007, while 10
  // words reach the calibration words at 0x2008 and 0x2009.
  Queue({CmdWordSequence, 0x03, words, 0x00}, 2 * words);
  Run();
}

void TDeviceForm1214::ProgramStage() {
  const TDeviceData &d = Device();
  Lands(0, true);
  QueueRestart();
  // The restart alone would leave a 12-bit chip on its configuration word, and every program word
  // would be stored one place off.
  if (d.Is12Bit()) Queue({CmdIcspCommand, 0x06});
  Run();
  State.Gauge.Tag = 1;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = d.ProgramWords >> 5;
  // One packet reads 0x20 = 32 words, answered by 64 bytes; 1024 words take 32 packets. The shift
  // drops a remainder, so the size has to be a multiple of 32 for the whole area to be read.
  for (int i = 0; i < d.ProgramWords >> 5; ++i) Queue({CmdWordSequence, 0x03, 0x20, 0x00}, 64);
  Run();
  State.Gauge.Progress = 0;
}

void TDeviceForm1214::EepromStage() {
  const TDeviceData &d = Device();
  // Each EEPROM byte takes one word of the buffer from EepromHexAddress on, as it also arrives as
  // two reply bytes. Callers that need the byte itself mask the word with 0xFF.
  Lands(d.EepromHexAddress, true);
  QueueRestart();
  Run();
  State.Gauge.Tag = 1;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = d.EepromBytes >> 5;
  for (int i = 0; i < d.EepromBytes >> 5; ++i) Queue({CmdWordSequence, 0x04, 0x20, 0x00}, 64);
  Run();
  State.Gauge.Progress = 0;
}

// 12-bit: the configuration word right after the restart, then the IDs
// (and the backup OSCCAL word) from IdAddress.
void TDeviceForm1214::ConfigStage12() {
  const TDeviceData &d = Device();
  Lands(d.ConfigAddress, true);
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  QueueRestart();
  Queue({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
  Run();
  Lands(d.IdAddress, true);
  const uint8_t n = IdReadWords12(d);
  // Reading the configuration word has moved the counter on to address 0, so advancing by the
  // program size lands just past the program, where the ID words start.
  QueueAdvance(d.ProgramWords);
  Queue({CmdWordSequence, 0x03, n, 0x00}, 2 * n);
  Run();
}

// The end of a stage: its wait and its abort check; the last stage of the
// PIC16F946 and PIC16F785 groups has no check (the caller looks at the
// flag). True when the operation goes on.
bool TDeviceForm1214::StageEnd(double wait, bool lastStage) {
  Wait(wait);
  if (lastStage && Programming().LastStageUnchecked) return true;
  return !CheckAbort();
}

// ------------------------------------------------------------ read

TOpResult TDeviceForm1214::ReadDevice() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  const bool prot = Protected();
  uint16_t osc = 0, backup = 0;
  // The edits are tried before the session opens, so a bad entry stops the read with nothing sent.
  // The values kept here are the fallback if an edit cannot be read after the entry.
  if (cal == TCalibration1214::OscCal12 && prot &&
      !ReadHexEdits({{"Edit_OSCCAL", &osc}, {"Edit_OSCCALbkp", &backup}}))
    return TOpResult::NotStarted;

  State.AbortRequested = false;
  ForgetHiddenParts();
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  // The edits now hold what the entry read from the chip.
  if (cal == TCalibration1214::OscCal12 && prot) {
    osc = uint16_t(HexEditValue(Controls["Edit_OSCCAL"].Text).value_or(osc) & d.CoreMask());
    backup = uint16_t(HexEditValue(Controls["Edit_OSCCALbkp"].Text).value_or(backup) & d.CoreMask());
  }
  SetTimer("Timer_ShowRD", true);
  auto &rb = State.WordReadBack;
  if (!d.Is12Bit()) {
    Status("Reading ID and Config. Word", "2000h");
    ConfigStage(p.ConfigWords);
    if (d.HasDeviceId() && d.HasTypeLabels) {
      const uint16_t id = rb[0x2006];
      // The device number sits above the revision bits. With a shift of 5 and a revision mask of
      // 0x1F, a word of 0x0E43 is device 0x72, revision 3.
      Controls.SetText("Label_DevType", (id >> d.Traits().IdShift) == d.DeviceId ? d.DeviceName : "Other !");
      Controls.SetText("Label_DevRev", IntToText(id & d.Traits().RevisionMask));
    }
    if (!StageEnd(p.ReadWaits[0], false)) return AbortedResult();
    Status("Reading Program Memory", "0h");
    ProgramStage();
    if (!StageEnd(p.ReadWaits[1], !d.HasEeprom())) return AbortedResult();
    if (d.HasEeprom()) {
      Status("Reading EEPROM", "0h");
      EepromStage();
      if (!StageEnd(p.ReadWaits[2], true)) return AbortedResult();
    }
  } else {
    Status("Reading Program Memory", "0h");
    ProgramStage();
    if (!StageEnd(p.ReadWaits[0], false)) return AbortedResult();
    Status("Reading ID and Config. Word", Addr(d.ConfigAddress));
    ConfigStage12();
    if (!StageEnd(p.ReadWaits[1], true)) return AbortedResult();
  }
  SetTimer("Timer_ShowRD", false);
  // Still possible here although every stage passed: where LastStageUnchecked is set, the last
  // stage goes by without looking at the flag.
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  if (aborted) {
    ShowConfigWords();
    ShowIdLocations();
    ShowCalibrationRead();
    return AbortedResult();
  }

  // Every stage completed: the areas read become the image. What the chip's
  // protection kept from the read is said (the image holds 0 there).
  const uint16_t chipConfig = rb[d.ConfigAddress];
  // Called for the note it leaves; the range it returns is not needed. The chip's own
  // configuration decides which words count as protected, unlike in a verify, which goes by the
  // file's.
  HiddenWords(d.CodeProtectedWords(chipConfig));
  if (!d.Is12Bit()) HiddenEeprom(d.EepromProtected(chipConfig));
  ForgetLoadedConfig();  // the configuration is the chip's now
  ForgetWordNote();      // and so is the program
  auto &img = State.WordImage;
  // The image is touched only from here on, after the last way out for an abort, so a read that
  // was cut short leaves the old program as it was.
  for (uint32_t i = 0; i < d.ProgramWords; ++i) img[i] = rb[i];
  if (!d.Is12Bit()) {
    for (uint32_t a = 0x2000; a < 0x2000u + p.ConfigWords; ++a) {
      // With the protect box set, these calibration words stay as the image has them, and the
      // chip's values do not replace them.
      const bool keepCal = prot && ((cal == TCalibration1214::Default690 && a == 0x2008) ||
                                    (cal == TCalibration1214::Default639 && (a == 0x2008 || a == 0x2009)));
      if (!keepCal) img[a] = rb[a];
    }
    switch (cal) {
      case TCalibration1214::Words946:
      case TCalibration1214::Words785:
        Variables().CalibrationWords = {rb[0x2008], rb[0x2009]};
        ShowHexEdit("Edit_CALW1", rb[0x2008]);
        ShowHexEdit("Edit_CALW2", rb[0x2009]);
        break;
      // Falls through on purpose: the 639 group has both words, the 690 group only the one shown
      // by the next case.
      case TCalibration1214::Default639:
        if (!prot) ShowHexEdit("Edit_CALW2", rb[0x2009]);
        [[fallthrough]];
      case TCalibration1214::Default690:
        if (!prot) ShowHexEdit("Edit_CALW1", rb[0x2008]);
        break;
      case TCalibration1214::OscCal676:
        if (!prot) ShowHexEdit("Edit_OSCCAL", rb[d.OscCalAddress]);
        break;
      default: break;
    }
    for (uint32_t i = 0; i < d.EepromBytes; ++i) {
      img[d.EepromHexAddress + i] = rb[d.EepromHexAddress + i];
      State.EepromImage[i] = uint8_t(rb[d.EepromHexAddress + i] & 0xFF);
    }
  } else {
    img[d.ConfigAddress] = rb[d.ConfigAddress];
    for (uint32_t i = 0; i < IdReadWords12(d); ++i) img[d.IdAddress + i] = rb[d.IdAddress + i];
    if (cal == TCalibration1214::OscCal12) {
      if (prot) {
        // The protected values come from the edits, which the entry filled from the chip, cut to
        // the width of the core.
        img[d.OscCalAddress] = osc;
        img[d.OscCalBackupAddress] = backup;
      } else {
        ShowHexEdit("Edit_OSCCAL", img[d.OscCalAddress]);
        ShowHexEdit("Edit_OSCCALbkp", img[d.OscCalBackupAddress]);
      }
    }
  }
  ShowConfigWords();
  ShowIdLocations();
  return TOpResult::Completed;
}

// ------------------------------------------------------------ verify

// The configuration bits a verify compares: the ones the device implements
// (and the band-gap bits of the PIC16F676 group unless they are protected).
uint16_t TDeviceForm1214::ConfigCompareMask(int word) const {
  const TDeviceData &d = Device();
  uint16_t m = d.Traits().ImplementedConfig[size_t(word)];
  if (word == 0 && d.Traits().Calibration == TCalibration1214::OscCal676)
    m = Protected() ? uint16_t(m & 0x0FFF) : uint16_t(m | 0x3000);
  if (d.Is12Bit()) m &= 0x0FFF;
  return m;
}

// The protected words `words`, when the chip read them all as 0 (its
// OSCCAL word stays readable): noted as hidden; else none.
TDeviceData::TWordRange TDeviceForm1214::HiddenWords(TDeviceData::TWordRange words) {
  const TDeviceData &d = Device();
  // One word that is not 0 is enough to show that the chip can be read: the empty range returned
  // then makes the verify compare every word.
  for (uint32_t i = words.First; !words.Empty() && i <= words.Last; ++i)
    if (i != d.OscCalAddress && State.WordReadBack[i] != 0) return {};
  if (!words.Empty()) NoteHiddenPart("program memory " + IntToHex(words.First, 4) + "h-" + IntToHex(words.Last, 4) + "h");
  return words;
}

// A protected EEPROM that the chip read all as 0: noted as hidden.
bool TDeviceForm1214::HiddenEeprom(bool protectedEeprom) {
  const TDeviceData &d = Device();
  // Without protection in the configuration an EEPROM full of zeros is ordinary data and has to be
  // compared.
  if (!protectedEeprom || !d.HasEeprom()) return false;
  for (uint32_t i = 0; i < d.EepromBytes; ++i)
    if ((State.WordReadBack[d.EepromHexAddress + i] & 0xFF) != 0) return false;
  NoteHiddenPart("the EEPROM");
  return true;
}

bool TDeviceForm1214::VerifyProgramArea() {
  const TDeviceData &d = Device();
  if (!State.VerifyCode) return true;
  Status("Verifying Program Memory", "0h");
  ProgramStage();
  const bool skipOsc = Protected() && d.OscCalAddress != NoAddress;
  // The words the file protects, where the chip reads them all as 0: a
  // protected chip, whose words cannot be compared.
  const TDeviceData::TWordRange hidden = HiddenWords(FHidden);
  for (uint32_t i = 0; i < d.ProgramWords; ++i) {
    // The OSCCAL word is left out only because of the protect box. Inside a hidden range it is
    // still compared when the box is clear, since protection does not hide it.
    if ((skipOsc && i == d.OscCalAddress) || (hidden.Holds(i) && i != d.OscCalAddress)) continue;
    if (State.WordImage[i] != State.WordReadBack[i]) ++State.CodeErrors;
  }
  return StageEnd(Programming().AreaWait, false);
}

bool TDeviceForm1214::VerifyConfigArea() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  if (!State.VerifyIds && !State.VerifyConfig) return true;
  const char *text = State.VerifyIds && State.VerifyConfig ? "Verifying ID and Config. Word"
                     : State.VerifyIds                     ? "Verifying ID Locations"
                                                           : "Verifying Config. Word";
  Status(text, d.Is12Bit() ? Addr(d.ConfigAddress) : "2000h");
  if (d.Is12Bit()) ConfigStage12();
  else ConfigStage(p.ConfigWords);
  auto &img = State.WordImage;
  auto &rb = State.WordReadBack;
  if (State.VerifyIds)
    for (int i = 0; i < 4; ++i)
      if (img[d.IdAddress + i] != rb[d.IdAddress + i]) ++State.IdErrors;
  if (State.VerifyConfig) {
    const uint16_t m = ConfigCompareMask(0);
    if ((img[d.ConfigAddress] & m) != (rb[d.ConfigAddress] & m)) ++State.ConfigErrors;
    if (d.Config2Address != NoAddress) {
      const uint16_t m2 = ConfigCompareMask(1);
      if ((img[d.Config2Address] & m2) != (rb[d.Config2Address] & m2)) ++State.ConfigErrors;
    }
  }
  const bool prot = Protected();
  if (!prot && (cal == TCalibration1214::Default690 || cal == TCalibration1214::Default639)) {
    // VerifyDevice read these from the edits before the stages began, under the same conditions
    // that let this code be reached. They go into the image first, so that image and edits agree.
    img[0x2008] = FVerifyCal[0];
    if (img[0x2008] != rb[0x2008]) ++State.ConfigErrors;
    if (cal == TCalibration1214::Default639) {
      img[0x2009] = FVerifyCal[1];
      if (img[0x2009] != rb[0x2009]) ++State.ConfigErrors;
    }
  }
  // The backup OSCCAL word is read together with the ID words, and a difference is counted with
  // theirs.
  if (!prot && cal == TCalibration1214::OscCal12 && img[d.OscCalBackupAddress] != rb[d.OscCalBackupAddress])
    ++State.IdErrors;
  // This is the last stage when the EEPROM came earlier or does not exist; StageEnd may then leave
  // out the abort check.
  return StageEnd(p.AreaWait, p.EepromBeforeConfig || !d.HasEeprom());
}

bool TDeviceForm1214::VerifyEepromArea(bool last) {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  if (!State.VerifyData || !d.HasEeprom()) return true;
  auto &img = State.WordImage;
  auto &rb = State.WordReadBack;
  // Rebuilds the word form of each byte from EepromImage, which is the master copy here: 0x5A
  // becomes 0x3F5A.
  for (uint32_t i = 0; i < d.EepromBytes; ++i) img[d.EepromHexAddress + i] = uint16_t(0x3F00 + State.EepromImage[i]);
  Status("Verifying EEPROM", "0h");
  EepromStage();
  if (HiddenEeprom(FHiddenEeprom)) return StageEnd(p.AreaWait, last);
  for (uint32_t i = 0; i < d.EepromBytes; ++i) {
    const uint16_t e = img[d.EepromHexAddress + i], r = rb[d.EepromHexAddress + i];
    bool differs = false;
    // Devices differ in what the upper bits of an EEPROM word read as. For an expected byte 0x5A,
    // Whole wants 0x3F5A, ExpectedLowByte wants exactly 0x005A, and LowBytes takes any word that
    // ends in 5A.
    switch (p.EepromCompare) {
      case TEepromCompare::Whole: differs = e != r; break;
      case TEepromCompare::ExpectedLowByte: differs = (e & 0xFF) != r; break;
      case TEepromCompare::LowBytes: differs = (e & 0xFF) != (r & 0xFF); break;
    }
    if (differs) ++State.DataErrors;
  }
  return StageEnd(p.AreaWait, last);
}

TOpResult TDeviceForm1214::VerifyDevice(bool AfterWrite) {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  CollectConfigWords();
  if (!CollectIdLocations()) return TOpResult::NotStarted;
  // Only needed when VerifyConfigArea will run. Inside a write this check happens with the session
  // open, so a bad edit returns NotStarted and leaves the closing to WriteDevice.
  if (!Protected() && (State.VerifyIds || State.VerifyConfig)) {
    if (cal == TCalibration1214::Default690 && !ReadHexEdits({{"Edit_CALW1", &FVerifyCal[0]}}))
      return TOpResult::NotStarted;
    if (cal == TCalibration1214::Default639 &&
        !ReadHexEdits({{"Edit_CALW1", &FVerifyCal[0]}, {"Edit_CALW2", &FVerifyCal[1]}}))
      return TOpResult::NotStarted;
  }
  if (!AfterWrite) {
    State.AbortRequested = false;
    if (!EnterProgramMode()) return TOpResult::NotStarted;
  }
  // Every pass counts from zero, so the second verification of a write reports nothing left over
  // from the first.
  State.ZeroErrorCounters();
  // What the file's code protection keeps from being read; inside a write
  // the chip is erased and unprotected, and every word is compared.
  ForgetHiddenParts();
  const uint16_t config = State.WordImage[d.ConfigAddress];
  FHidden = AfterWrite ? TDeviceData::TWordRange{} : d.CodeProtectedWords(config);
  FHiddenEeprom = !AfterWrite && d.EepromProtected(config);
  SetTimer("Timer_ShowRD", true);
  if (!VerifyProgramArea()) return AbortedResult();
  if (p.EepromBeforeConfig) {
    if (!VerifyEepromArea(false) || !VerifyConfigArea()) return AbortedResult();
  } else {
    if (!VerifyConfigArea() || !VerifyEepromArea(true)) return AbortedResult();
  }
  SetTimer("Timer_ShowRD", false);
  // Inside a write the session and the abort flag stay as they are, because WriteDevice goes on
  // with both.
  if (AfterWrite) return State.AbortRequested ? TOpResult::Aborted : TOpResult::Completed;
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return aborted ? AbortedResult() : TOpResult::Completed;
}

// ------------------------------------------------------------ blank check

bool TDeviceForm1214::BlankProgram() {
  const TDeviceData &d = Device();
  Status("Checking Program Memory", "0h");
  ProgramStage();
  const bool skipOsc = Protected() && d.OscCalAddress != NoAddress;
  for (uint32_t i = 0; i < d.ProgramWords; ++i) {
    // A protected OSCCAL word holds its calibration even on an erased chip and would otherwise
    // count as an error.
    if (skipOsc && i == d.OscCalAddress) continue;
    if (State.WordReadBack[i] != d.BlankWord()) ++State.CodeErrors;
  }
  return StageEnd(Programming().AreaWait, false);
}

bool TDeviceForm1214::BlankConfig(bool last) {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  const bool prot = Protected();
  auto &rb = State.WordReadBack;
  Status("Checking ID and Config. Word", d.Is12Bit() ? Addr(d.ConfigAddress) : "2000h");
  if (d.Is12Bit()) ConfigStage12();
  else ConfigStage(p.BlankConfigWords);
  for (int i = 0; i < 4; ++i)
    if (rb[d.IdAddress + i] != d.BlankWord()) ++State.IdErrors;
  // Bits 12 and 13 are the band-gap setting, which a protected erase puts back, so they need not
  // match the default. All other devices compare the full word.
  const uint16_t m = cal == TCalibration1214::OscCal676 && prot ? 0x0FFF : 0xFFFF;
  if ((rb[d.ConfigAddress] & m) != (d.DefaultConfig & m)) ++State.ConfigErrors;
  if (d.Config2Address != NoAddress && rb[d.Config2Address] != d.DefaultConfig2) ++State.ConfigErrors;
  // Calibration words are checked only when they are not protected; protected ones may hold any
  // value on a blank chip. The 639 case falls through to check the first word too.
  if (!prot) {
    switch (cal) {
      case TCalibration1214::Words946:
        if (rb[0x2008] != 0x3FFF) ++State.ConfigErrors;
        if (rb[0x2009] != 0x3FFF) ++State.ConfigErrors;
        break;
      case TCalibration1214::Default639:
        if (rb[0x2009] != d.DefaultCalibration2) ++State.ConfigErrors;
        [[fallthrough]];
      case TCalibration1214::Default690:
        if (rb[0x2008] != d.DefaultCalibration) ++State.ConfigErrors;
        break;
      case TCalibration1214::OscCal12:
        if (rb[d.OscCalBackupAddress] != 0x0FFF) ++State.IdErrors;
        break;
      default: break;
    }
  }
  return StageEnd(p.AreaWait, last);
}

bool TDeviceForm1214::BlankEeprom(bool last) {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  Status("Checking EEPROM", "0h");
  EepromStage();
  // The whole word is compared with the device's own blank value, upper bits included, as devices
  // do not all return the same ones.
  for (uint32_t i = 0; i < d.EepromBytes; ++i)
    if (State.WordReadBack[d.EepromHexAddress + i] != p.EepromBlank) ++State.DataErrors;
  return StageEnd(p.AreaWait, last);
}

TOpResult TDeviceForm1214::BlankCheckDevice() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  CollectConfigWords();
  if (!CollectIdLocations()) return TOpResult::NotStarted;
  State.AbortRequested = false;
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  State.ZeroErrorCounters();
  SetTimer("Timer_ShowRD", true);
  if (!BlankProgram()) return AbortedResult();
  if (!d.HasEeprom()) {
    // The flag passed to each stage follows the order in which it runs: whichever comes last is
    // the one that may go without an abort check.
    if (!BlankConfig(true)) return AbortedResult();
  } else if (p.EepromBeforeConfig) {
    if (!BlankEeprom(false) || !BlankConfig(true)) return AbortedResult();
  } else {
    if (!BlankConfig(false) || !BlankEeprom(true)) return AbortedResult();
  }
  SetTimer("Timer_ShowRD", false);
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return aborted ? AbortedResult() : TOpResult::Completed;
}

// ------------------------------------------------------------ write

void TDeviceForm1214::QueueBlock(const std::array<uint8_t, 3> &header, uint16_t first, bool eeprom,
                                 bool lastIsBlank) {
  std::vector<uint8_t> packet{CmdWriteBlock, header[0], header[1], header[2]};
  for (int i = 0; i < 16; ++i) {
    std::array<uint8_t, 2> f = eeprom ? EepromFrame(State.EepromImage[first + i]) : WordFrame(State.WordImage[first + i]);
    // Replaces the image's word in the last place, so that the block does not program the OSCCAL
    // word: the erase steps or the end of WriteProgram take care of that one.
    if (lastIsBlank && i == 15) f = {0xFE, 0x7F};
    packet.push_back(f[0]);
    packet.push_back(f[1]);
  }
  QueueBytes(packet, 1);
}

bool TDeviceForm1214::WriteProgram() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  Status("Programming CODE Memory", "0h");
  Variables().WriteAddress = 0;
  QueueRestart();
  if (d.Is12Bit()) Queue({CmdIcspCommand, 0x06});
  Run();
  State.Gauge.Tag = 1;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = d.ProgramWords >> 4;
  const bool oscLast = cal == TCalibration1214::OscCal676 || cal == TCalibration1214::OscCal12;
  const int blocks = d.ProgramWords >> 4;
  // Each block runs by itself, so an abort is noticed before the next one is queued. Sixteen words
  // a block make 64 blocks for 1024 words; a remainder would not be written.
  for (int k = 0; k < blocks; ++k) {
    QueueBlock(p.ProgramHeader, uint16_t(16 * k), false, oscLast && k == blocks - 1);
    Run();
    Variables().WriteAddress += 16;
    State.Gauge.Progress = k;
    if (State.AbortRequested) break;
  }
  State.Gauge.Progress = 0;
  // With the box clear the value from the edit is written on its own, and stored in the image so
  // that the verification compares against it.
  if (oscLast && !Protected()) {
    QueueRestart();
    if (d.Is12Bit()) Queue({CmdIcspCommand, 0x06});
    QueueAdvance(d.OscCalAddress);
    State.WordImage[d.OscCalAddress] = FWriteOsc;
    QueueWordStep(0x02, FWriteOsc, p.IdStep);
    Run();
  }
  return StageEnd(p.AreaWait, false);
}

bool TDeviceForm1214::WriteIds() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  auto &img = State.WordImage;
  TDeviceVariables &v = Variables();
  if (!d.Is12Bit()) {
    Status("Programming ID Locations", "2000h");
    v.WriteAddress = 0x2000;
    State.Gauge.Tag = 0;
    State.Gauge.Progress = 0;
    // Load command 0x00 moves the counter to 0x2000 and carries the first ID word along, so no
    // restart or advance is needed here.
    QueueWordStep(0x00, img[0x2000], p.IdStep);
    // The second pass uses load command 0x02, which stays at the current address and so programs
    // the same ID word again.
    if (p.FirstIdTwice) QueueWordStep(0x02, img[0x2000], p.IdStep);
    for (int i = 1; i < 4; ++i) {
      ++v.WriteAddress;
      Queue({CmdIcspCommand, 0x06});
      QueueWordStep(0x02, img[0x2000 + i], p.IdStep);
    }
    Run();
  } else {
    Status("Programming ID Locations", Addr(d.IdAddress));
    v.WriteAddress = d.IdAddress;
    QueueRestart();
    Queue({CmdIcspCommand, 0x06});
    // One step from the configuration word to address 0, then the program size: the counter stands
    // on the first ID word, directly behind the program.
    QueueAdvance(d.ProgramWords);
    QueueWordStep(0x02, img[d.IdAddress], p.IdStep);
    for (int i = 1; i < 4; ++i) {
      ++v.WriteAddress;
      Queue({CmdIcspCommand, 0x06});
      QueueWordStep(0x02, img[d.IdAddress + i], p.IdStep);
    }
    Run();
    // One more step from the fourth ID word has to land on the backup OSCCAL word, so this relies
    // on the two lying side by side, as IDs at 0x400 to 0x403 and a backup at 0x404 do.
    if (d.Traits().Calibration == TCalibration1214::OscCal12 && !Protected()) {
      img[d.OscCalBackupAddress] = FWriteBackup;
      ++v.WriteAddress;
      Queue({CmdIcspCommand, 0x06});
      QueueWordStep(0x02, FWriteBackup, p.IdStep);
      Run();
    }
  }
  return StageEnd(p.AreaWait, false);
}

bool TDeviceForm1214::WriteEeprom() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  Status("Programming EEPROM", "0h");
  Variables().WriteAddress = 0;
  // The program or ID writes may have left the counter anywhere; the blocks below carry no address
  // and rely on starting at 0.
  QueueRestart();
  Run();
  State.Gauge.Tag = 1;
  State.Gauge.Progress = 0;
  State.Gauge.MaxValue = d.EepromBytes >> 4;
  for (int k = 0; k < d.EepromBytes >> 4; ++k) {
    QueueBlock(p.EepromHeader, uint16_t(16 * k), true, false);
    Run();
    Variables().WriteAddress += 16;
    State.Gauge.Progress = k;
    if (State.AbortRequested) break;
  }
  State.Gauge.Progress = 0;
  return StageEnd(p.AreaWait, false);
}

bool TDeviceForm1214::WriteConfigArea() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  const bool prot = Protected();
  auto &img = State.WordImage;
  TDeviceVariables &v = Variables();
  Status("Programming Configuration Bits", Addr(d.ConfigAddress));
  v.WriteAddress = d.ConfigAddress;
  State.Gauge.Tag = 0;
  State.Gauge.Progress = 0;
  if (d.Is12Bit()) {
    // On the 12-bit core the restart itself puts the counter on the configuration word, so no
    // advance follows.
    QueueRestart();
    Run();
    QueueWordStep(0x02, img[d.ConfigAddress], p.ConfigStep);
    Run();
    return StageEnd(p.AreaWait, false);
  }
  // Command 0x00 goes to 0x2000 whatever was written before, and seven steps on is 0x2007, the
  // configuration word.
  Queue({CmdIcspCommand, 0x00});
  QueueData(p.ConfigLoadValue);
  QueueAdvance(7);
  uint16_t config = img[d.ConfigAddress];
  // Programming only turns ones into zeros, so ones in bits 12 and 13 leave the band-gap setting
  // on the chip untouched. Only the word sent is changed, not the image.
  if (cal == TCalibration1214::OscCal676 && prot) config |= 0x3000;
  QueueWordStep(0x02, config, p.ConfigStep);
  Run();
  if (d.Config2Address != NoAddress) {
    v.WriteAddress = d.Config2Address;
    // Loaded afresh from 0x2000 and advanced by eight, because the step before left the counter at
    // 0x2007.
    Queue({CmdIcspCommand, 0x00});
    QueueData(0);
    QueueAdvance(8);
    QueueWordStep(0x02, img[d.Config2Address], p.ConfigStep);
    Run();
  }
  const bool calWords = cal == TCalibration1214::Words946 || cal == TCalibration1214::Default690 ||
                        cal == TCalibration1214::Default639;
  if (calWords && !prot) {
    // The counter still stands on the configuration word at 0x2007, so one 0x06 step reaches
    // 0x2008 and a second one 0x2009. Moving anything that shifts the counter in between would
    // program the wrong word.
    v.WriteAddress = 0x2008;
    if (cal != TCalibration1214::Words946) img[0x2008] = FWriteCal[0];
    Queue({CmdIcspCommand, 0x06});
    QueueWordStep(0x02, img[0x2008], p.ConfigStep);
    if (cal != TCalibration1214::Default690) {
      v.WriteAddress = 0x2009;
      if (cal != TCalibration1214::Words946) img[0x2009] = FWriteCal[1];
      Queue({CmdIcspCommand, 0x06});
      QueueWordStep(0x02, img[0x2009], p.ConfigStep);
    }
    Run();
  }
  return StageEnd(p.AreaWait, false);
}

// Ends a write whose verification found differences. Unlike an abort, the session is still open
// here, so this closes it, and the dialog comes last, when the chip has left programming mode.
void TDeviceForm1214::EndWriteFailed(const std::string &message) {
  SetTimer("Timer_ShowWR", false);
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  Presenter.MessageDlg(message, TMsgKind::Error, mbOK);
}

// The edits a write reads, read before the session opens: a bad one stops
// the write with its message and nothing sent.
bool TDeviceForm1214::EditsReadyForWrite() {
  const TCalibration1214 cal = Device().Traits().Calibration;
  // Read only to find a bad entry early; the values are dropped, and CollectIdLocations fetches
  // them again later.
  std::array<uint16_t, 4> ids{};
  if (!ReadIdEdits(ids)) return false;
  if (Protected()) return true;
  switch (cal) {
    case TCalibration1214::Words946:
      return ReadHexEdits({{"Edit_CALW1", &FWriteCal[0]}, {"Edit_CALW2", &FWriteCal[1]}});
    // Written with the configuration, compared by both verifications.
    case TCalibration1214::Default639:
      return ReadHexEdits({{"Edit_CALW1", &FWriteCal[0]}, {"Edit_CALW2", &FWriteCal[1]}});
    case TCalibration1214::Default690:
      return ReadHexEdits({{"Edit_CALW1", &FWriteCal[0]}});
    case TCalibration1214::OscCal676:
      // An edit matters only if its area is going to be written: OSCCAL goes with the program, its
      // backup with the ID words.
      return !State.WriteCode || ReadHexEdits({{"Edit_OSCCAL", &FWriteOsc}});
    case TCalibration1214::OscCal12:
      return (!State.WriteCode || ReadHexEdits({{"Edit_OSCCAL", &FWriteOsc}})) &&
             (!State.WriteIds || ReadHexEdits({{"Edit_OSCCALbkp", &FWriteBackup}}));
    default: return true;
  }
}

TOpResult TDeviceForm1214::WriteDevice() {
  const TDeviceData &d = Device();
  const TProgramming1214 &p = Programming();
  const TCalibration1214 cal = d.Traits().Calibration;
  const bool collectInSession = cal == TCalibration1214::Words946 || cal == TCalibration1214::Words785;
  if (!EditsReadyForWrite()) return TOpResult::NotStarted;
  if (!collectInSession) {
    CollectConfigWords();
    CollectIdLocations();
  }
  State.AbortRequested = false;
  // Before the entry, as in EraseDevice, so that the OSCCAL values are checked before the erase
  // relies on them.
  const TErasing erasing(FErases);
  if (!EnterProgramMode()) return TOpResult::NotStarted;
  SetTimer("Timer_ShowWR", true);
  if (collectInSession) {
    CollectConfigWords();
    CollectIdLocations();
  }
  if (cal == TCalibration1214::Words946) {
    TDeviceVariables &v = Variables();
    if (!Protected()) v.CalibrationWords = FWriteCal;
    // Bits outside the calibration mask are set to one: a mask of 0x00FF and a value of 0x0012
    // give 0xFF12.
    State.WordImage[0x2008] = uint16_t(~d.CalibrationMasks[0] | v.CalibrationWords[0]);
    State.WordImage[0x2009] = uint16_t(~d.CalibrationMasks[1] | v.CalibrationWords[1]);
  }

  Status("Chip Erase", "0h");
  Variables().WriteAddress = 0;
  BulkErase();
  // An abort during the erase is caught here, before any area is written, while the risk flag set
  // by BulkErase is still up.
  if (!StageEnd(p.EraseWait, false)) return AbortedResult();
  if (State.WriteCode && !WriteProgram()) return AbortedResult();
  const bool eeprom = State.WriteData && d.HasEeprom();
  if (p.EepromBeforeConfig) {
    if (eeprom && !WriteEeprom()) return AbortedResult();
    if (State.WriteIds && !WriteIds()) return AbortedResult();
  } else {
    if (State.WriteIds && !WriteIds()) return AbortedResult();
    if (eeprom && !WriteEeprom()) return AbortedResult();
  }

  // A verification that ended on an abort ends the write: no dialog, the
  // session closed (by its abort check, or here when its last stage had
  // none).
  auto verify = [&]() {
    const TOpResult r = VerifyDevice(true);
    if (r == TOpResult::Completed) return true;
    // Also reached when VerifyDevice returned NotStarted over an unreadable edit; no stage has run
    // then, and the session is still open.
    if (FInSession) {
      State.AbortRequested = true;
      CheckAbort();
    }
    return false;
  };
  // The first pass runs before the configuration is written, while no code protection can keep the
  // words from being read back.
  if (State.VerifyChipWrites) {
    SetTimer("Timer_ShowWR", false);
    State.VerifyCode = State.WriteCode;
    State.VerifyData = State.WriteData;
    State.VerifyIds = State.WriteIds;
    State.VerifyConfig = false;
    if (!verify()) return AbortedResult();
    // ConfigErrors is left out on purpose: configuration and calibration words are written only
    // after this pass, and the next verification starts its counters again.
    if (State.CodeErrors || State.DataErrors || State.IdErrors) {
      std::string text = "\tProgramming FAILED !\t\t\r\n\r\n- Program: " + IntToText(State.CodeErrors) + " Error(s)";
      if (d.Shape() != TShape1214::NoEeprom14) text += "\r\n- EEPROM: " + IntToText(State.DataErrors) + " Error(s)";
      text += "\r\n- IDs        : " + IntToText(State.IdErrors) + " Error(s)";
      EndWriteFailed(text);
      return AbortedResult();
    }
    SetTimer("Timer_ShowWR", true);
    if (!StageEnd(0.5, false)) return AbortedResult();
  }
  if (State.WriteConfig && !WriteConfigArea()) return AbortedResult();
  if (State.VerifyChipWrites) {
    SetTimer("Timer_ShowWR", false);
    State.VerifyCode = State.VerifyData = State.VerifyIds = false;
    // The second pass covers the configuration alone, and only if it was written; otherwise no
    // area is read and no error counted.
    State.VerifyConfig = State.WriteConfig;
    if (!verify()) return AbortedResult();
    if (State.ConfigErrors) {
      EndWriteFailed("\tProgramming FAILED !\t\t\r\n\r\n- Configuration Word");
      return AbortedResult();
    }
    SetTimer("Timer_ShowWR", true);
    if (!StageEnd(p.SecondVerifyWait, false)) return AbortedResult();
  }
  // Some devices get their first sixteen program words once more at the very end. The restart is
  // needed because the steps before left the counter away from address 0.
  if (p.FinalBlock) {
    Variables().WriteAddress = 0;
    QueueRestart();
    Run();
    QueueBlock(p.ProgramHeader, 0, false, false);
    Run();
  }
  SetTimer("Timer_ShowWR", false);
  const bool aborted = State.AbortRequested;
  State.AbortRequested = false;
  ExitProgramMode();
  Status("Idle", "0h");
  return aborted ? AbortedResult() : TOpResult::Completed;
}
