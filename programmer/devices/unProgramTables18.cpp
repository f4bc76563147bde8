// The programming rows of the PIC18 groups: four of the newer template,
// six of the older one. The chip-erase keys are the values the devices'
// flash programming documents give for the erase-control registers at
// 0x3C0005 and 0x3C0004.
#include <stdexcept>

#include "unProgram18.h"

namespace Pic18 {

namespace {

using G = TProgrammingGroup;
using E = TEepromAccess;
using R = TConfigRecipe;
using W = TCodeWrite;
using N = TRegion;

// ----------------------------------------------------------- newer template

constexpr TTableWrite Erase8722[] = {{0x3C0005, 0xFF, 0xFF}, {0x3C0004, 0x87, 0x87}};
constexpr TTableWrite Erase8490[] = {{0x3C0005, 0x01, 0x01}, {0x3C0004, 0x8A, 0x8A}};
constexpr TTableWrite Erase4680[] = {{0x3C0005, 0x0F, 0x0F}, {0x3C0004, 0x87, 0x87}};

// Program memory and configuration through EEPGD (with CFGS clear for
// program memory and IDs, set for the configuration and the device ID).
constexpr TPrep Id{BSF_EECON1_EEPGD, BSF_EECON1_CFGS};
constexpr TPrep Code{BSF_EECON1_EEPGD, BCF_EECON1_CFGS};
// The PIC18F8490 group has no EEPGD: its reads clear WREN first, its
// writes set it.
constexpr TPrep Id8490{BCF_EECON1_WREN, BSF_EECON1_CFGS};
constexpr TPrep Code8490{BCF_EECON1_WREN, BCF_EECON1_CFGS};

constexpr N ReadCodeFirst[] = {N::DeviceId, N::Code, N::Ids, N::Config, N::Eeprom};
constexpr N CheckCodeFirst[] = {N::Code, N::Ids, N::Config, N::Eeprom};
constexpr N WriteCodeFirst[] = {N::Code, N::Ids, N::Eeprom};

constexpr TStep CodeWrites[] = {CoreStep(BSF_EECON1_EEPGD), CoreStep(BCF_EECON1_CFGS)};
constexpr TStep ConfigWrites[] = {CoreStep(BSF_EECON1_EEPGD), CoreStep(BSF_EECON1_CFGS)};
constexpr TStep CodeWrites8490[] = {CoreStep(BCF_EECON1_CFGS), CoreStep(BSF_EECON1_WREN)};
constexpr TStep ConfigWrites8490[] = {CoreStep(BSF_EECON1_WREN), CoreStep(BSF_EECON1_CFGS)};

// The configuration read-back of verify and blank check: with CFGS clear
// (a table read reaches 0x300000 either way), but on the PIC18F8490 group,
// which reads it as it reads the device ID.
constexpr TProgramming18 Newer(G group, const char *name, std::span<const TTableWrite> key, TPrep id, TPrep code,
                               std::span<const TStep> codeSetup, std::span<const TStep> configSetup, E eeprom,
                               R recipe) {
  return {.Group = group,
          .Name = name,
          .EraseKey = key,
          .ReadId = id,
          .ReadCode = code,
          .ReadIds = code,
          .ReadConfig = id,
          .CheckConfig = group == G::F8490 ? id : code,
          .ReadOrder = ReadCodeFirst,
          .CheckOrder = CheckCodeFirst,
          .WriteOrder = WriteCodeFirst,
          .BlocksPerRun = 1,
          .Eeprom = eeprom,
          .CodeWrite = W::Rows,
          .CodeSetup = codeSetup,
          .IdSetup = codeSetup,
          .EepromSetup = {},
          .ConfigSetup = configSetup,
          .ConfigWrite = recipe,
          .ConfigNops = 0,
          .RegionWait = 0.5,
          .VerifyEepromWait = 0,
          .BlankEepromWait = 0.5};
}

// ----------------------------------------------------------- older template

// One key for every device: 0x0080 at 0x3C0004.
constexpr TTableWrite EraseOlder[] = {{0x3C0004, 0x80, 0x00}};

constexpr N ReadCodeLast[] = {N::DeviceId, N::Ids, N::Config, N::Eeprom, N::Code};
constexpr N ReadEepromSecond[] = {N::DeviceId, N::Code, N::Eeprom, N::Ids, N::Config};
constexpr N CheckEepromSecond[] = {N::Code, N::Eeprom, N::Ids, N::Config};
constexpr N WriteEepromSecond[] = {N::Code, N::Eeprom, N::Ids};

// The IDs and the configuration are written with single-panel writes
// (0x00 at 0x3C0006).
constexpr TStep IdWrites[] = {TableWriteStep(PanelWriteControl, 0x0000), CoreStep(BSF_EECON1_EEPGD),
                              CoreStep(BCF_EECON1_CFGS)};
constexpr TStep ConfigWrites8680[] = {TableWriteStep(PanelWriteControl, 0x0000), CoreStep(BSF_EECON1_EEPGD),
                                      CoreStep(BSF_EECON1_CFGS)};
// The PIC18F8621 group jumps into the configuration space (GOTO 0x100000)
// in a run of its own.
constexpr TStep ConfigWrites8621[] = {TableWriteStep(PanelWriteControl, 0x0000), CoreStep(BSF_EECON1_EEPGD),
                                      CoreStep(BSF_EECON1_CFGS), RunStep(), CoreStep(GOTO_100000_1),
                                      CoreStep(GOTO_100000_2)};
constexpr TStep ConfigWrites6585[] = {CoreStep(BSF_EECON1_EEPGD), CoreStep(BSF_EECON1_CFGS), RunStep(),
                                      CoreStep(GOTO_100000_1), CoreStep(GOTO_100000_2)};
// The PIC18F4431 family: its rows with 0x40 at 0x3C0006, its IDs after the
// configuration space is selected, its EEPROM stream after EEPGD is set and
// cleared again.
constexpr TStep CodeWrites4431[] = {CoreStep(BSF_EECON1_EEPGD),
                                    CoreStep(BSF_EECON1_CFGS),
                                    CoreStep(BSF_EECON1_3),
                                    TableWriteStep(PanelWriteControl, 0x0040),
                                    CoreStep(BSF_EECON1_EEPGD),
                                    CoreStep(BCF_EECON1_CFGS)};
constexpr TStep IdWrites4431[] = {CoreStep(BSF_EECON1_EEPGD), CoreStep(BSF_EECON1_CFGS),
                                  TableWriteStep(PanelWriteControl, 0x0000), CoreStep(BSF_EECON1_EEPGD),
                                  CoreStep(BCF_EECON1_CFGS)};
constexpr TStep EepromWrites4431[] = {CoreStep(BSF_EECON1_EEPGD), CoreStep(BCF_EECON1_EEPGD),
                                      CoreStep(BCF_EECON1_CFGS)};
constexpr TStep ConfigWrites4431[] = {CoreStep(BSF_EECON1_EEPGD), CoreStep(BSF_EECON1_CFGS),
                                      CoreStep(GOTO_100000_1), CoreStep(GOTO_100000_2)};

// The panel-stream groups: a read run per panel (16 blocks of 512 bytes),
// or per block where panels come in fractions. Their verify and blank check
// read the configuration back with CFGS clear.
constexpr TProgramming18 Panels(G group, const char *name, std::span<const N> readOrder, uint32_t blocksPerRun,
                                std::span<const TStep> configSetup, R recipe, uint8_t nops, double verifyEeprom) {
  TProgramming18 r = Newer(group, name, EraseOlder, Id, Code, {}, configSetup, E::Blocks, recipe);
  r.CheckConfig = Code;
  r.ReadOrder = readOrder;
  r.BlocksPerRun = blocksPerRun;
  r.CodeWrite = W::PanelStream;
  r.IdSetup = IdWrites;
  r.ConfigNops = nops;
  r.VerifyEepromWait = verifyEeprom;
  return r;
}

// The PIC18F4431 family: 8-byte rows, the EEPROM byte by byte right after
// program memory, the defaults back after an erase, 0.25 s after a region.
constexpr TProgramming18 Rows4431() {
  TProgramming18 r = Newer(G::F4431, "PIC18F4431 group", EraseOlder, Id, Code, CodeWrites4431, ConfigWrites4431,
                           E::Bytes, R::PairsIncfWrtcLast);
  r.RestoreConfigAfterErase = true;
  r.CheckConfig = Code;
  r.ReadOrder = ReadEepromSecond;
  r.CheckOrder = CheckEepromSecond;
  r.WriteOrder = WriteEepromSecond;
  r.IdSetup = IdWrites4431;
  r.EepromSetup = EepromWrites4431;
  r.RegionWait = r.VerifyEepromWait = r.BlankEepromWait = 0.25;
  return r;
}

constexpr TProgramming18 Rows[] = {
    Newer(G::F8722, "PIC18F8722 group", Erase8722, Id, Code, CodeWrites, ConfigWrites, E::Cells, R::PairsWrtcLast),
    Newer(G::F8490, "PIC18F8490 group", Erase8490, Id8490, Code8490, CodeWrites8490, ConfigWrites8490, E::None,
          R::EachByteTwice),
    Newer(G::F4680, "PIC18F2xxx/4xxx with EEPROM", Erase4680, Id, Code, CodeWrites, ConfigWrites, E::Cells,
          R::PairsWrtcLast),
    Newer(G::F4610, "PIC18F4610 group", Erase4680, Id, Code, CodeWrites, ConfigWrites, E::None, R::PairsWrtcLast),
    Panels(G::F8680, "PIC18F8680 group", ReadCodeFirst, 16, ConfigWrites8680, R::AddressOrderWrtcAgain, 0, 0),
    Panels(G::F6585, "PIC18F6585", ReadCodeFirst, 16, ConfigWrites6585, R::EachBytePointed, 4, 0),
    Panels(G::F8720, "PIC18F8720 group", ReadCodeLast, 16, ConfigWrites8680, R::AddressOrderWrtcAgain, 0, 0.5),
    Panels(G::F8621, "PIC18F8621 group", ReadCodeFirst, 16, ConfigWrites8621, R::AddressOrderWrtcAgain, 4, 0),
    Panels(G::F4539, "PIC18F4539, 4320 and 1320 groups", ReadCodeFirst, 1, ConfigWrites8680,
           R::AddressOrderWrtcAgain, 0, 0),
    Rows4431(),
};

}  // namespace

const TProgramming18 &Programming18(TProgrammingGroup group) {
  for (const TProgramming18 &r : Rows)
    if (r.Group == group) return r;
  throw std::logic_error("no programming row for a PIC18 group");
}

std::span<const TProgramming18> ProgrammingRows18() { return Rows; }

}  // namespace Pic18
