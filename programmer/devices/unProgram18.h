// The programming engine of the PIC18 device forms: one body for the 79
// devices of both templates that talks to the chip through the USB link's
// command queue, with the PIC18 ICSP commands of the chips' flash
// programming documents (packets [08 k lo hi]: the 4-bit command k and its
// 16-bit operand, low byte first; k = 0 a core instruction, C/D/F table
// writes; [09 9] table read with post-increment, [09 2] TABLAT shifted out;
// [0A 03] a 512-byte block read; [0A 04] / [0A 05] the first / next 8 bytes
// of the data EEPROM; [0A 01] and [0A 02] the erase and programming waits;
// [0B n] the program-memory stream of n panels side by side, 1024 raw
// packets of 8n + 16 bytes; [0C lo hi] the EEPROM stream of raw 56-byte
// packets).
//
// A programming group's differences are data (TProgramming18, one row per
// group in unProgramTables18.cpp):
//   - the chip-erase key (table writes to 0x3C0005/0x3C0004), and whether
//     the default configuration is written back after an erase;
//   - the two preparation instructions before each table-pointer region
//     (device ID, program memory, IDs, configuration, and the
//     configuration read-back of verify and blank check);
//   - the order of the regions in a read, in a verify or blank check and in
//     a write;
//   - how many 512-byte program blocks a read run holds (one, or a panel);
//   - the EEPROM access: none; cell by cell (MOVLW/MOVWF EEADR, EEADRH too
//     when the EEPROM has more than 256 cells, BSF EECON1,RD, MOVF
//     EEDATA,W, MOVWF TABLAT, NOP, shift out TABLAT); byte by byte (the
//     same without EEADRH and the NOP); or in 8-byte blocks; written as a
//     stream;
//   - program memory written in rows or as a panel stream;
//   - the preparation runs before the program-memory, ID, EEPROM and
//     configuration writes (TStep programs: core instructions, table writes
//     at an address, ends of queue runs);
//   - the configuration recipe (TConfigRecipe) and its NOPs;
//   - the wait after each region, and after the EEPROM of a verify and of
//     a blank check.
// The device row gives the rest: WriteBlock and the 4 or 8 table writes of
// each program-memory packet, the panels, sizes, the device ID.
//
// Results (TPicForm's contract):
// - NotStarted: the link could not be opened, or an ID edit holds no
//   hexadecimal number (its message was shown before any packet went out).
// - Aborted: AbortRequested ended it between stages; the session is closed.
//   A read aborted in its last stage is Aborted too. A write whose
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
// - A panel stream carries 0xFF for every byte beyond the device's program
//   memory: image bytes there are never programmed.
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
  BSF_EECON1_3 = 0x86A6,  // the PIC18F4431 family's row writes
  MOVWF_TBLPTRU = 0x6EF8,
  MOVWF_TBLPTRH = 0x6EF7,
  MOVWF_TBLPTRL = 0x6EF6,
  MOVWF_EEADR = 0x6EA9,
  MOVWF_EEADRH = 0x6EAA,
  MOVWF_TABLAT = 0x6EF5,
  MOVF_EEDATA_W = 0x50A8,
  INCF_TBLPTRL_F = 0x2AF6,
  GOTO_100000_1 = 0xEF00,  // GOTO 0x100000, first word
  GOTO_100000_2 = 0xF800,  // and second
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

// The panel-write control byte at 0x3C0006: 0x00 single-panel writes (IDs,
// configuration), 0x40 the rows of the PIC18F4431 family.
constexpr uint32_t PanelWriteControl = 0x3C0006;

// One table write of the erase key: the word at Address, low byte first.
struct TTableWrite {
  uint32_t Address;
  uint8_t Lo, Hi;
};

// Two core instructions sent before a region.
struct TPrep {
  uint16_t First, Second;
};

// One step of a preparation: a core instruction, a table write of Word at
// Address (the table pointer loaded first, [08 0C lo hi]), or the end of a
// queue run. A preparation ends with a run of whatever it queued last.
struct TStep {
  enum TKind : uint8_t { Core, TableWrite, Run } Kind = Core;
  uint16_t Word = 0;
  uint32_t Address = 0;
};
constexpr TStep CoreStep(uint16_t word) { return {TStep::Core, word, 0}; }
constexpr TStep TableWriteStep(uint32_t address, uint16_t word) { return {TStep::TableWrite, word, address}; }
constexpr TStep RunStep() { return {TStep::Run, 0, 0}; }

enum class TRegion : uint8_t { DeviceId, Code, Ids, Config, Eeprom };
enum class TEepromAccess : uint8_t { None, Cells, Bytes, Blocks };
enum class TCodeWrite : uint8_t { Rows, PanelStream };
enum class TConfigRecipe : uint8_t {
  // Byte pairs, each behind its own table pointer, the odd byte's pointer
  // loaded with MOVLW/MOVWF TBLPTRL; the pair at 0x30000A/B (WRTC) last.
  PairsWrtcLast,
  // Every byte twice, in address order, INCF TBLPTRL between the halves.
  EachByteTwice,
  // The fourteen bytes in address order behind one table pointer, INCF
  // TBLPTRL after each, WRTC's byte with its bit 5 set (not protected); then
  // that byte alone with its own value. ConfigNops NOPs after each odd
  // byte's programming wait and after the last.
  AddressOrderWrtcAgain,
  // Every byte behind its own table pointer, the data word holding both
  // bytes of its pair, then four NOPs; WRTC's byte with bit 5 set, then
  // again alone.
  EachBytePointed,
  // Byte pairs behind their own table pointers, INCF TBLPTRL after each
  // byte, one run per pair; the pair at 0x30000A/B last.
  PairsIncfWrtcLast,
};

struct TProgramming18 {
  TProgrammingGroup Group;
  const char *Name;
  std::span<const TTableWrite> EraseKey;
  // After the erase, the default configuration goes back pair by pair,
  // behind the configuration preparation.
  bool RestoreConfigAfterErase = false;
  // Preparations of the table-pointer regions of a read.
  TPrep ReadId, ReadCode, ReadIds, ReadConfig;
  // The configuration read-back of verify and blank check.
  TPrep CheckConfig;
  // Region orders: the read (DeviceId first), verify and blank check, write
  // (Code, Ids, Eeprom).
  std::span<const TRegion> ReadOrder, CheckOrder, WriteOrder;
  uint32_t BlocksPerRun = 1;  // 512-byte program blocks per read run
  TEepromAccess Eeprom = TEepromAccess::None;
  TCodeWrite CodeWrite = TCodeWrite::Rows;
  // Preparations of the program-memory, ID, EEPROM and configuration writes.
  std::span<const TStep> CodeSetup, IdSetup, EepromSetup, ConfigSetup;
  TConfigRecipe ConfigWrite = TConfigRecipe::PairsWrtcLast;
  uint8_t ConfigNops = 0;
  double RegionWait = 0.5;        // after each region
  double VerifyEepromWait = 0;    // after the EEPROM of a verify
  double BlankEepromWait = 0.5;   // after the EEPROM of a blank check
};

const TProgramming18 &Programming18(TProgrammingGroup group);
std::span<const TProgramming18> ProgrammingRows18();

// The EEPROM reads are prepared by these two instructions.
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
  // After the erase (TProgramming18::RestoreConfigAfterErase): the default
  // configuration written back pair by pair, one run each.
  void RestoreConfigDefaults();
  bool InSession() const { return FInSession; }

  const Pic18::TProgramming18 &Programming() const { return FRow ? *FRow : Pic18::Programming18(Device().Group); }
  // Runs the form on another row than its group's (the tests that show a
  // wrong row does not go unnoticed); nullptr: its group's again.
  void UseProgramming(const Pic18::TProgramming18 *row) { FRow = row; }

private:
  void Queue(std::initializer_list<uint8_t> bytes, int32_t reply = 0) { Usb.QueueCommand(bytes, reply); }
  void QueueBytes(const std::vector<uint8_t> &bytes, int32_t reply = 0);
  void QueueCore(uint16_t word) { Queue({CmdPic18Command, Pic18::IcspCore, uint8_t(word), uint8_t(word >> 8)}); }
  void QueueNops(int count);
  void Run() { Usb.RunCommandQueue(); }
  void Wait(double s) {
    if (s > 0) Usb.WaitSeconds(s);
  }
  bool StageEnd();

  // The two preparation instructions of a region, in one run.
  void RunPrep(const Pic18::TPrep &prep);
  // A preparation program.
  void RunSteps(std::span<const Pic18::TStep> steps);
  // Read steps.
  void Prepare(uint32_t address, const Pic18::TPrep &prep, std::span<uint8_t> into);
  void ReadProgramMemory();
  void TableReadRun(int bytes);
  void EepromCellRead(uint32_t cell);
  bool ReadEeprom(std::span<uint8_t> into);  // false: aborted in the loop
  void ShowDeviceType(bool arrived);
  bool ReadRegion(Pic18::TRegion region);

  // Verify and blank-check regions; false when the operation stopped.
  bool CheckRegion(Pic18::TRegion region, bool blank);
  bool CheckProgram(bool blank);
  bool CheckIds(bool blank);
  bool CheckConfig(bool blank);
  bool CheckEeprom(bool blank);

  // Write stages; false when the operation stopped.
  bool WriteRegion(Pic18::TRegion region);
  bool WriteProgram();
  bool WriteProgramRows();
  bool WritePanelStream();
  void QueueRow(uint32_t address);
  bool WriteIds();
  bool WriteEeprom();
  bool WriteConfig();
  // Queues the table writes of one configuration pair behind the table
  // pointer the caller loaded at its even byte: [0F e FF], [0A 02], INCF,
  // [0F FF o], [0A 02], and a last INCF when `lastIncf`.
  void QueueConfigPair(uint8_t e, uint8_t o, bool lastIncf);
  void QueueConfigPairsWrtcLast(const Pic18::TConfigBytes &cfg);
  void QueueConfigEachByteTwice(const Pic18::TConfigBytes &cfg);
  void QueueConfigAddressOrder(const Pic18::TConfigBytes &cfg);
  void QueueConfigEachBytePointed(const Pic18::TConfigBytes &cfg);
  void QueueConfigPairsIncf(const Pic18::TConfigBytes &cfg);
  void EndWriteFailed(const std::string &message);
  bool VerifyInWrite();

  Pic18::TReadProtection Hidden(const Pic18::TReadProtection &p);
  void NoteHiddenRanges(std::vector<Pic18::TByteRange> ranges);

  bool FInSession = false;
  const Pic18::TProgramming18 *FRow = nullptr;
  // A verify's parts that the file's code protection keeps from being read.
  Pic18::TReadProtection FHidden;
};
