// The programming engine of the PIC18 device forms: one body for all 43
// devices that talks to the chip through the USB link's command queue, with
// the PIC18 ICSP commands of the chips' flash programming documents
// (packets [08 k lo hi]: the 4-bit command k and its 16-bit operand, low
// byte first; k = 0 a core instruction, C/D/F table writes; [09 9] table
// read with post-increment, [09 2] TABLAT shifted out; [0A 03] a 512-byte
// block read; [0A 01] and [0A 02] the erase and programming waits; [0C lo
// hi] the EEPROM stream of raw 56-byte packets).
//
// A programming group's differences are data (TProgramming18, one row per
// group in unProgramTables18.cpp):
//   - the chip-erase key: the table writes to 0x3C0005/0x3C0004;
//   - the two preparation instructions before each table-pointer region
//     (device ID, program memory, IDs, configuration) and before the
//     program/ID writes and the configuration writes;
//   - the EEPROM access: none, or cell by cell (MOVLW/MOVWF EEADR, EEADRH
//     too when the EEPROM has more than 256 cells, BSF EECON1,RD, MOVF
//     EEDATA,W, MOVWF TABLAT, NOP, shift out TABLAT) and written as a
//     stream;
//   - the configuration recipe: byte pairs with the pair at 0x30000A/B
//     (WRTC) last, or every byte twice in address order;
//   - the wait after each region.
// The device row gives the rest: WriteBlock and the 4 or 8 table writes of
// each program-memory packet, sizes, the device ID. Other PIC18 programming
// algorithms (program memory streamed panel by panel, the EEPROM read in
// blocks, a single erase key) fit as further values of these fields.
//
// Results (TPicForm's contract):
// - NotStarted: the link could not be opened, or an ID edit holds no
//   hexadecimal number (its message was shown before any packet went out).
// - Aborted: AbortRequested ended it between stages; the session is closed.
//   A read aborted in its EEPROM stage is Aborted too. A write whose
//   verification found differences shows its failure message and is
//   Aborted.
// - ReadDevice reads into ProgramReadBack and EepromReadBack and copies the
//   regions into the images only when every stage completed. The device
//   type is shown only when both device ID bytes arrived.
// - VerifyDevice and BlankCheckDevice set the four counters to 0 once the
//   session is open; their counts mean something only after Completed. A
//   blank check always counts the ID locations and the configuration.
// - Configuration bytes are compared under ConfigMask and the bits the chip
//   implements (TDeviceData::CompareMask), so a bit the form claims and the
//   chip lacks fails no verified write.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "unForm18.h"

namespace Pic18 {

// Core instruction words the forms send (EECON1 at 0xFA6, TBLPTRU/H/L at
// 0xFF8/7/6, TABLAT 0xFF5, EEADR 0xFA9, EEADRH 0xFAA, EEDATA 0xFA8).
enum TCoreWord : uint16_t {
  BSF_EECON1_EEPGD = 0x8EA6,
  BCF_EECON1_EEPGD = 0x9EA6,
  BSF_EECON1_CFGS = 0x8CA6,
  BCF_EECON1_CFGS = 0x9CA6,
  BSF_EECON1_WREN = 0x84A6,
  BCF_EECON1_WREN = 0x94A6,
  BSF_EECON1_RD = 0x80A6,
  MOVWF_TBLPTRU = 0x6EF8,
  MOVWF_TBLPTRH = 0x6EF7,
  MOVWF_TBLPTRL = 0x6EF6,
  MOVWF_EEADR = 0x6EA9,
  MOVWF_EEADRH = 0x6EAA,
  MOVWF_TABLAT = 0x6EF5,
  MOVF_EEDATA_W = 0x50A8,
  INCF_TBLPTRL_F = 0x2AF6,
  CORE_NOP = 0x0000,
};
// MOVLW k.
constexpr uint16_t MOVLW(uint8_t k) { return uint16_t(0x0E00 | k); }

// The 4-bit ICSP commands.
enum TIcsp18 : uint8_t {
  IcspCore = 0x0,
  IcspShiftOutTablat = 0x2,
  IcspTableRead = 0x8,
  IcspTableReadPostInc = 0x9,
  IcspTableWrite = 0xC,
  IcspTableWritePostInc2 = 0xD,
  IcspTableWriteStart = 0xF,
};

// One table write of the erase key: the word at Address, low byte first.
struct TTableWrite {
  uint32_t Address;
  uint8_t Lo, Hi;
};

// Two core instructions sent before a region.
struct TPrep {
  uint16_t First, Second;
};

enum class TEepromAccess : uint8_t { None, Cells };
enum class TConfigRecipe : uint8_t { PairsWrtcLast, EachByteTwice };

struct TProgramming18 {
  TProgrammingGroup Group;
  const char *Name;
  std::span<const TTableWrite> EraseKey;
  // Preparations of the table-pointer regions (reads, verify, blank check).
  TPrep ReadId, ReadCode, ReadIds, ReadConfig;
  // Preparations of the program-memory and ID writes, and of the
  // configuration writes.
  TPrep WriteSetup, ConfigSetup;
  TEepromAccess Eeprom;
  TConfigRecipe ConfigWrite;
  double RegionWait;
};

const TProgramming18 &Programming18(TProgrammingGroup group);
std::span<const TProgramming18> ProgrammingRows18();

// The EEPROM cell read is prepared by these two instructions.
constexpr TPrep EepromReadPrep{BCF_EECON1_EEPGD, BCF_EECON1_CFGS};

}  // namespace Pic18

class TDeviceForm18 : public TForm18 {
public:
  using TForm18::TForm18;

  TOpResult ReadDevice() override;
  TOpResult VerifyDevice(bool AfterWrite) override;
  TOpResult WriteDevice() override;
  TOpResult EraseDevice() override;
  TOpResult BlankCheckDevice() override;

  // The programming session and its steps (public for the tests of their
  // packets).
  bool EnterProgramMode();
  void ExitProgramMode();
  bool CheckAbort();
  void SetTablePointer(uint32_t Address);
  void BulkErase();
  bool InSession() const { return FInSession; }

  const Pic18::TProgramming18 &Programming() const { return Pic18::Programming18(Device().Group); }

private:
  void Queue(std::initializer_list<uint8_t> bytes, int32_t reply = 0) { Usb.QueueCommand(bytes, reply); }
  void QueueBytes(const std::vector<uint8_t> &bytes, int32_t reply = 0);
  void QueueCore(uint16_t word) { Queue({CmdPic18Command, Pic18::IcspCore, uint8_t(word), uint8_t(word >> 8)}); }
  void Run() { Usb.RunCommandQueue(); }
  void Wait(double s) { Usb.WaitSeconds(s); }
  bool StageEnd();

  // The two preparation instructions of a region, in one run.
  void RunPrep(const Pic18::TPrep &prep);
  // Read steps.
  void Prepare(uint32_t address, const Pic18::TPrep &prep, std::span<uint8_t> into);
  void BlockRead(uint32_t bytes);
  void ReadProgramMemory();
  void TableReadRun(int bytes);
  void EepromCellRead(uint32_t cell);
  bool ReadEepromCells(std::span<uint8_t> into);  // false: aborted in the loop
  void ShowDeviceType(bool arrived);

  // Verify and blank-check regions; false when the operation stopped.
  bool CheckProgram(bool blank);
  bool CheckIds(bool blank);
  bool CheckConfig(bool blank);
  bool CheckEeprom(bool blank);

  // Write stages; false when the operation stopped.
  bool WriteProgram();
  void QueueRow(uint32_t address);
  bool WriteIds();
  bool WriteEeprom();
  bool WriteConfig();
  void QueueConfigPairsWrtcLast();
  void QueueConfigEachByteTwice();
  void EndWriteFailed(const std::string &message);
  bool VerifyInWrite();

  bool FInSession = false;
};
