// The programming engine of the 12-bit and 14-bit device forms: one body for
// all 63 devices that talks to the chip through the USB link's command
// queue. A group's differences are data (TProgramming1214, one row per
// group in unProgramTables1214.cpp): the ICSP command table sent at entry,
// the erase sequence, the waits, the words read from the configuration
// area, the order of the areas, the block headers, the single-word
// programming steps, the EEPROM compare mode and blank value. The extras a
// group carries beside its configuration (calibration words, OSCCAL and
// band gap, a second configuration word, the PIC16F716's final block) follow
// from its calibration kind and its row.
//
// Session. EnterProgramMode opens the link, hands over the transfer
// settings, puts the chip into programming mode, sends the command table
// and reads the calibration values the erase keeps; ExitProgramMode sends
// the exit table where an entry table went out, leaves programming mode and
// closes the link; CheckAbort ends an aborted operation between stages.
//
// Results (TPicForm's contract):
// - NotStarted: the link could not be opened, or an edit the operation
//   needs holds no hexadecimal number (its message was shown before any
//   packet went out).
// - Aborted: AbortRequested ended it; the session is closed. This includes
//   an abort during the last stage of the PIC16F946 and PIC16F785 groups,
//   which has no abort check of its own, and a write whose verification
//   found differences (it ends with its failure message and never writes
//   what follows).
// - ReadDevice reads into WordReadBack and copies the areas it read into
//   WordImage and EepromImage (and the calibration values into the form)
//   only when every stage completed.
// - VerifyDevice and BlankCheckDevice set the four counters to 0 once the
//   session is open; their counts mean something only after Completed.
// - Configuration words are compared in the bits the device implements
//   (the assembler's mask, plus the band-gap bits of the PIC16F676 group);
//   a bit with no control and no default the form forces must not fail a
//   verified write.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "unForm1214.h"

// One programming step of the erase sequences, read by a small interpreter
// (BulkErase). Ops: Cmd [02 c]; Data [03 frame]; Restart [05 01 00 00]
// [0E 32]; Advance [05 02 lo hi]; Delay [0E d]; Inc7 seven [02 06]; Run
// RunCommandQueue; ReturnIfAborted; StopUnlessProtected. When limits a step
// to the protect box's state; Src takes the value from the device.
enum class TEraseOp : uint8_t { Cmd, Data, Restart, Advance, Delay, Inc7, Run, ReturnIfAborted, StopUnlessProtected };
enum class TEraseWhen : uint8_t { Always, Protected, Unprotected };
enum class TEraseValue : uint8_t {
  Const,
  OscCal,               // the OSCCAL word EnterProgramMode read
  OscCalBackup,         // its backup
  BandGapConfig,        // (DefaultConfig and 0x0FFF) or (BandGap shl 12)
  ProgramWords,         // counts of [05 02 ..]
  OscCalAddress,
  OscCalBackupAddress,
};
struct TEraseStep {
  TEraseOp Op;
  uint16_t Value = 0;
  TEraseValue Src = TEraseValue::Const;
  TEraseWhen When = TEraseWhen::Always;
};

// How EEPROM cells are compared in a verify.
enum class TEepromCompare : uint8_t {
  Whole,            // the 14-bit words
  ExpectedLowByte,  // (expected and 0xFF) against the whole read-back word
  LowBytes,         // (word and 0xFF) on both sides
};

// One programming step of a single word: [02 L] [03 frame] [02 P] [0E D]
// and, when End is not 0, [02 E].
struct TWordStep {
  uint8_t Begin, Delay, End;
};

struct TProgramming1214 {
  TGroup1214 Group;
  const std::array<uint8_t, 14> *EntryTable;  // nullptr: no table either way
  double ModeWait;                            // after [01 01]
  std::span<const TEraseStep> Erase;
  // Words read from 0x2000: in ReadDevice and VerifyDevice, and in the
  // blank check (14-bit).
  uint8_t ConfigWords, BlankConfigWords;
  std::array<double, 3> ReadWaits;  // after configuration, program, EEPROM
  bool LastStageUnchecked;          // no abort check after the last stage
  bool EepromBeforeConfig;          // verify and blank check: P, E, C; write: code, EEPROM, IDs
  double AreaWait;                  // verify, blank check and the write's areas
  TEepromCompare EepromCompare;
  uint16_t EepromBlank;             // 0x3FFF or 0x00FF
  std::array<uint8_t, 3> ProgramHeader, EepromHeader;
  double EraseWait;
  TWordStep IdStep, ConfigStep;
  bool FirstIdTwice;         // the first ID word is programmed twice
  uint16_t ConfigLoadValue;  // the data word of Load Configuration in the configuration area
  bool FinalBlock;           // the first program block again after the configuration
  double SecondVerifyWait;
};

// The row of a group.
const TProgramming1214 &Programming1214(TGroup1214 group);
// The command tables: entry tables and the exit table.
extern const std::array<uint8_t, 14> CommandTableT1, CommandTableT2, CommandTableT3, CommandTableT4,
    CommandTableT5, CommandTableT6, CommandTable16F77, RestoreTable;
// Words a 12-bit read fetches from IdAddress on: the IDs, and the backup
// OSCCAL word on the devices that have one (and the PIC16F54).
uint8_t IdReadWords12(const TDeviceData &device);

// The 16-bit frame of a word: (w shl 1) and 0x7FFE, low byte first.
inline std::array<uint8_t, 2> WordFrame(uint16_t w) {
  const uint16_t f = uint16_t((w << 1) & 0x7FFE);
  return {uint8_t(f & 0xFF), uint8_t(f >> 8)};
}
// The frame of an EEPROM byte: the frame of 0x3F00 + b.
inline std::array<uint8_t, 2> EepromFrame(uint8_t b) { return WordFrame(uint16_t(0x3F00 + b)); }

class TDeviceForm1214 : public TForm1214 {
public:
  using TForm1214::TForm1214;

  TOpResult ReadDevice() override;
  TOpResult VerifyDevice(bool AfterWrite) override;
  TOpResult WriteDevice() override;
  TOpResult EraseDevice() override;
  TOpResult BlankCheckDevice() override;
  // SpeedButton_OSCCALrd ("Read OSCCAL"), 12-bit OSCCAL forms.
  TOpResult ReadOscCalClick();

  // The programming session (public for the tests of its packets).
  bool EnterProgramMode();
  void ExitProgramMode();
  bool CheckAbort();
  void BulkErase();
  bool InSession() const { return FInSession; }
  // After a write or an erase that stopped between the erase and the
  // calibration's programming back: the values read at the start and how
  // to write them back; "" otherwise.
  std::string LostCalibrationNote() const override;

  const TProgramming1214 &Programming() const { return FRow ? *FRow : Programming1214(Device().Group); }
  // Runs the form on another row than its group's (the tests that show a
  // wrong row does not go unnoticed); nullptr: its group's again.
  void UseProgramming(const TProgramming1214 *row) { FRow = row; }

private:
  void Queue(std::initializer_list<uint8_t> bytes, int32_t reply = 0) { Usb.QueueCommand(bytes, reply); }
  void QueueBytes(const std::vector<uint8_t> &bytes, int32_t reply);
  void Run() { Usb.RunCommandQueue(); }
  void Wait(double s) { Usb.WaitSeconds(s); }
  void QueueData(uint16_t w);
  void QueueAdvance(uint16_t n);
  void QueueRestart();
  void QueueWordStep(uint8_t load, uint16_t w, const TWordStep &step);
  void Lands(uint16_t address, bool readBack);

  // Entry reads of the calibration values.
  void ReadCalibrationWords();
  void ReadOscCalBandGap();
  // After an abort's redisplay: the band-gap box shows the bits read at the
  // start again (PIC16F676 group, values protected).
  void ShowCalibrationRead();
  void ReadOscCal12();
  bool OscCalKept(uint16_t w, const char *word);
  uint16_t EraseValue(TEraseValue src, uint16_t value);

  // The read stages, into WordReadBack (or WordImage).
  void ConfigStage(uint8_t words);
  void ProgramStage();
  void EepromStage();
  void ConfigStage12();
  // The last stage of a group without an abort check: the caller decides.
  bool StageEnd(double wait, bool lastStage);
  uint16_t ConfigCompareMask(int word) const;
  // What the chip's code protection kept from the last read (HiddenParts).
  TDeviceData::TWordRange HiddenWords(TDeviceData::TWordRange words);
  bool HiddenEeprom(bool protectedEeprom);
  // Verify sections.
  bool VerifyProgramArea();
  bool VerifyConfigArea();
  bool VerifyEepromArea(bool last);
  // Blank sections.
  bool BlankProgram();
  bool BlankConfig(bool last);
  bool BlankEeprom(bool last);
  // Write areas.
  bool WriteProgram();
  bool WriteIds();
  bool WriteEeprom();
  bool WriteConfigArea();
  void QueueBlock(const std::array<uint8_t, 3> &header, uint16_t first, bool eeprom, bool lastIsBlank);
  void EndWriteFailed(const std::string &message);
  // The edits an operation reads, checked before the session opens.
  bool EditsReadyForWrite();

  void RunEraseSteps();
  // Set while a write or an erase runs: the calibration words read at
  // entry must be fit to be programmed back.
  struct TErasing {
    bool &Flag;
    explicit TErasing(bool &flag) : Flag(flag) { Flag = true; }
    ~TErasing() { Flag = false; }
  };
  bool FErases = false;
  // A verify's parts that the file's code protection keeps from being read.
  TDeviceData::TWordRange FHidden;
  bool FHiddenEeprom = false;
  std::string FCalibrationRead;  // "OSCCAL 3470, band-gap 1": what the entry read
  bool FCalibrationAtRisk = false;

  bool FInSession = false;
  const TProgramming1214 *FRow = nullptr;
  // Values of the edits, read before the session opens.
  std::array<uint16_t, 2> FVerifyCal{}, FWriteCal{};
  uint16_t FWriteOsc = 0, FWriteBackup = 0;
};
