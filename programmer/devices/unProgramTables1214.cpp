// The programming rows of the 23 groups of the 12-bit and 14-bit forms:
// command tables, erase sequences and the constants of read, verify, blank
// check and write. The ICSP command codes are those of the devices'
// programming documents: 00 Load Configuration, 01/07 Bulk Erase Setup
// 1/2, 02 Load Data for Program Memory, 03 Load Data for Data Memory, 06
// Increment Address, 08 Begin Erase/Programming Cycle, 09 Bulk Erase Program
// Memory, 0B Bulk Erase Data Memory, 0E/17 End Programming, 18 Begin
// Programming Only Cycle, 1F Chip Erase.
#include <stdexcept>
#include <string_view>

#include "unProgram1214.h"

// Roles: load configuration, load data PM, read PM, increment, begin
// erase/programming, begin programming only, bulk erase PM, bulk erase DM,
// chip erase, load data DM, read DM, end programming, erase setup 1, 2.
const std::array<uint8_t, 14> CommandTableT1 = {0x00, 0x02, 0x04, 0x06, 0x08, 0x08, 0x09,
                                                0x0B, 0x1F, 0x03, 0x05, 0x0A, 0x01, 0x07};
const std::array<uint8_t, 14> CommandTableT2 = {0x00, 0x02, 0x04, 0x06, 0x08, 0x08, 0x09,
                                                0x0B, 0x1F, 0x03, 0x05, 0x17, 0x01, 0x07};
const std::array<uint8_t, 14> CommandTableT3 = {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x09,
                                                0x0B, 0x1F, 0x03, 0x05, 0x0A, 0x01, 0x07};
const std::array<uint8_t, 14> CommandTableT4 = {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x09,
                                                0x0B, 0x09, 0x03, 0x05, 0x0E, 0x01, 0x07};
const std::array<uint8_t, 14> CommandTableT5 = {0x00, 0x02, 0x04, 0x06, 0x18, 0x18, 0x09,
                                                0x0B, 0x09, 0x03, 0x05, 0x0E, 0x01, 0x07};
const std::array<uint8_t, 14> CommandTableT6 = {0x00, 0x02, 0x04, 0x06, 0x08, 0x08, 0x09,
                                                0x09, 0x09, 0x03, 0x05, 0x0E, 0x01, 0x07};
const std::array<uint8_t, 14> CommandTable16F77 = {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x09,
                                                   0x0B, 0x1F, 0x03, 0x05, 0x0E, 0x01, 0x07};
const std::array<uint8_t, 14> RestoreTable = {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x09,
                                              0x0B, 0x1F, 0x03, 0x05, 0x17, 0x01, 0x07};

namespace {

using O = TEraseOp;
using V = TEraseValue;
using W = TEraseWhen;

constexpr TEraseStep Cmd(uint8_t c, W when = W::Always) { return {O::Cmd, c, V::Const, when}; }
constexpr TEraseStep Data(uint16_t w, W when = W::Always) { return {O::Data, w, V::Const, when}; }
constexpr TEraseStep DataOf(V src) { return {O::Data, 0, src, W::Always}; }
constexpr TEraseStep Restart() { return {O::Restart}; }
constexpr TEraseStep Adv(uint16_t n, W when = W::Always) { return {O::Advance, n, V::Const, when}; }
constexpr TEraseStep AdvOf(V src) { return {O::Advance, 0, src, W::Always}; }
constexpr TEraseStep Delay(uint8_t d, W when = W::Always) { return {O::Delay, d, V::Const, when}; }
constexpr TEraseStep Inc7() { return {O::Inc7}; }
constexpr TEraseStep Run(W when = W::Always) { return {O::Run, 0, V::Const, when}; }
constexpr TEraseStep ReturnIfAborted() { return {O::ReturnIfAborted}; }
constexpr TEraseStep StopUnlessProtected() { return {O::StopUnlessProtected}; }
constexpr W U = W::Unprotected;

// A: chip erase at the configuration word, then program and data memory.
constexpr TEraseStep EraseA[] = {
    Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x1F), Delay(0x14), Run(), ReturnIfAborted(),
    Restart(), Run(),
    Cmd(0x02), Data(0x3FFF), Cmd(0x09), Delay(0x14), Run(), ReturnIfAborted(),
    Restart(), Run(),
    Cmd(0x03), Data(0x3FFF), Cmd(0x0B), Delay(0x14), Run()};
// B: the code-protected erase sequence at the configuration word, program
// and data memory.
constexpr TEraseStep EraseB[] = {
    Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07), Run(),
    ReturnIfAborted(),
    Restart(), Run(),
    Cmd(0x02), Data(0x3FFF), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07), Run(),
    ReturnIfAborted(),
    Restart(), Run(),
    Cmd(0x03), Data(0x3FFF), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07), Run()};
// C: chip erase at the configuration word.
constexpr TEraseStep EraseC[] = {Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x1F), Delay(0x14), Run()};
// D: bulk erase at 0x2000, never at the calibration words.
constexpr TEraseStep EraseD[] = {Cmd(0x00), Data(0x3FFF), Cmd(0x09), Delay(0x0A), Run(),
                                 Restart(), Cmd(0x0B), Delay(0x0A), Run()};
// E: bulk erase of program memory at the configuration word (also the
// PIC16F77 group and the PIC16F72).
constexpr TEraseStep EraseE[] = {Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x09), Delay(0x28), Run()};
// F: the calibration words at 0x2008 and 0x2009 go only while unprotected.
constexpr TEraseStep EraseF[] = {Cmd(0x00), Data(0x3FFF), Adv(8, U), Cmd(0x09, U), Delay(0x0A, U), Adv(1, U),
                                 Cmd(0x09), Delay(0x0A), Run(),
                                 Restart(), Cmd(0x0B), Delay(0x0A), Run()};
// G: one calibration word at 0x2008.
constexpr TEraseStep EraseG[] = {Cmd(0x00), Data(0x3FFF), Adv(8, U), Cmd(0x09), Delay(0x0A), Run(),
                                 Restart(), Cmd(0x0B), Delay(0x0A), Run()};
// H: program memory at 0, then the configuration area (at 0x2008 and 0x2009
// while unprotected), then data memory.
constexpr TEraseStep EraseH[] = {Restart(), Data(0x3FFF), Cmd(0x09), Delay(0x0A), Run(),
                                 Cmd(0x00), Data(0x3FFF), Adv(8, U), Cmd(0x09), Delay(0x0A), Run(),
                                 Cmd(0x00, U), Data(0x3FFF, U), Adv(9, U), Cmd(0x09, U), Delay(0x0A, U), Run(U),
                                 Restart(), Cmd(0x0B), Delay(0x0A), Run()};
// I: the bulk erase takes OSCCAL and the band gap; both go back while
// protected.
constexpr TEraseStep EraseI[] = {Cmd(0x00), Data(0x3FFF), Cmd(0x09), Delay(0x14), Cmd(0x0B), Delay(0x14), Run(),
                                 StopUnlessProtected(),
                                 Restart(), AdvOf(V::OscCalAddress), Cmd(0x02), DataOf(V::OscCal), Cmd(0x08),
                                 Delay(0x0A), Run(),
                                 Cmd(0x00), Data(0x0000), Adv(7), Cmd(0x02), DataOf(V::BandGapConfig), Cmd(0x08),
                                 Delay(0x0A), Run()};
// J: PIC16F648A group.
constexpr TEraseStep EraseJ[] = {Restart(), Run(),
                                 Cmd(0x00), Data(0x3FFF), Cmd(0x02), Data(0x3FFF), Cmd(0x09), Delay(0x14), Run(),
                                 Restart(), Run(),
                                 Cmd(0x03), Data(0x3FFF), Cmd(0x0B), Delay(0x14), Run()};
// K: PIC16F628 and PIC16F627.
constexpr TEraseStep EraseK[] = {
    Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07), Run(),
    Restart(), Run(),
    Cmd(0x00), Data(0x3FFF), Cmd(0x02), Data(0x3FFF), Cmd(0x09), Cmd(0x18), Delay(0x14), Run(),
    Restart(), Run(),
    Cmd(0x03), Data(0x3FFF), Cmd(0x0B), Cmd(0x18), Delay(0x14), Run()};
// 12-bit OSCCAL shape (sequence L of the PIC16F505): the bulk erase at the
// first ID location takes OSCCAL and its backup; both go back while
// protected.
constexpr TEraseStep EraseOscCal12[] = {
    Restart(), Cmd(0x06), AdvOf(V::ProgramWords), Cmd(0x09), Delay(0x14), Run(),
    StopUnlessProtected(),
    Restart(), Cmd(0x06), AdvOf(V::OscCalAddress), Cmd(0x02), DataOf(V::OscCal), Cmd(0x08), Delay(0x0A), Cmd(0x0E),
    Run(),
    Restart(), Cmd(0x06), AdvOf(V::OscCalBackupAddress), Cmd(0x02), DataOf(V::OscCalBackup), Cmd(0x08),
    Delay(0x0A), Cmd(0x0E), Run()};
constexpr TEraseStep Erase84A[] = {
    Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07), Run(),
    ReturnIfAborted(),
    Restart(), Cmd(0x00), Data(0x3FFF), Cmd(0x02), Data(0x3FFF), Cmd(0x09), Cmd(0x18), Delay(0x14), Run(),
    ReturnIfAborted(),
    Restart(), Cmd(0x03), Data(0x3FFF), Cmd(0x0B), Cmd(0x18), Delay(0x14), Run()};
constexpr TEraseStep Erase84[] = {
    Cmd(0x00), Data(0x3FFF), Inc7(), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07), Run(),
    ReturnIfAborted(),
    Restart(), Cmd(0x00), Data(0x3FFF), Cmd(0x02), Data(0x3FFF), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14),
    Cmd(0x01), Cmd(0x07), Run(),
    ReturnIfAborted(),
    Restart(), Cmd(0x03), Data(0x3FFF), Cmd(0x01), Cmd(0x07), Cmd(0x08), Delay(0x14), Cmd(0x01), Cmd(0x07),
    Run()};
constexpr TEraseStep ErasePlain12[] = {Restart(), Cmd(0x06), AdvOf(V::ProgramWords), Cmd(0x09), Delay(0x14), Run()};

using G = TGroup1214;
using C = TEepromCompare;
constexpr auto *NoTable = static_cast<const std::array<uint8_t, 14> *>(nullptr);

// Group, entry table, wait after [01 01], erase; configuration words read
// (read/verify, blank check); read waits; last stage without abort check;
// EEPROM before configuration; area wait; EEPROM compare, blank value;
// program and EEPROM block headers; erase wait; ID step and configuration
// step (begin, delay, end); first ID twice; Load Configuration's word in
// the configuration area; final block; wait after the second verification.
const TProgramming1214 Rows[] = {
    {G::P16F946, &CommandTableT1, 0.5, EraseF, 10, 10, {0.25, 0.25, 0.25}, true, true, 0.25, C::LowBytes, 0x00FF,
     {0x00, 0x08, 0x03}, {0x01, 0x01, 0x06}, 0.25, {0x08, 0x0A, 0}, {0x08, 0x0A, 0}, true, 0x0000, false, 0.5},
    {G::P16F877A, NoTable, 0.5, EraseA, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x08, 0x01}, {0x03, 0x01, 0x04}, 0.2, {0x18, 0x0A, 0x17}, {0x08, 0x0A, 0}, false, 0x0000, false, 0.5},
    {G::P16F877, NoTable, 0.5, EraseB, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x00, 0x01, 0x02}, {0x01, 0x01, 0x04}, 0.2, {0x18, 0x04, 0}, {0x18, 0x04, 0}, false, 0x0000, false, 0.5},
    {G::P16F872, NoTable, 0.5, EraseB, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x00, 0x01, 0x02}, {0x01, 0x01, 0x04}, 0.2, {0x18, 0x04, 0}, {0x18, 0x04, 0}, false, 0x0000, false, 0.5},
    {G::P16F819, NoTable, 0.5, EraseC, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x04, 0x02}, {0x03, 0x01, 0x02}, 0.2, {0x18, 0x0A, 0x17}, {0x18, 0x0A, 0x17}, false, 0x0000, false, 0.5},
    {G::P16F785, &CommandTableT1, 0.5, EraseD, 10, 8, {0.25, 0.25, 0.25}, true, true, 0.25, C::LowBytes, 0x00FF,
     {0x00, 0x08, 0x03}, {0x01, 0x01, 0x06}, 0.25, {0x08, 0x0A, 0}, {0x08, 0x0A, 0}, true, 0x0000, false, 0.25},
    {G::P16F777, &CommandTableT4, 0.5, EraseE, 10, 10, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x02, 0x01}, {0, 0, 0}, 0.2, {0x08, 0x0A, 0x0E}, {0x08, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
    {G::P16F716, &CommandTableT5, 0.5, EraseE, 8, 8, {0.5, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x04, 0x02}, {0, 0, 0}, 0.2, {0x18, 0x0A, 0x0E}, {0x18, 0x0A, 0x0E}, false, 0x3FFF, true, 0.5},
    {G::P16F690, &CommandTableT1, 0.5, EraseG, 10, 10, {0.5, 0.5, 0.5}, false, false, 0.5, C::LowBytes, 0x00FF,
     {0x00, 0x04, 0x03}, {0x01, 0x01, 0x06}, 0.5, {0x08, 0x0A, 0}, {0x08, 0x0A, 0}, true, 0x0000, false, 0.5},
    {G::P16F639, &CommandTableT1, 0.5, EraseH, 10, 10, {0.5, 0.5, 0.5}, false, false, 0.5, C::LowBytes, 0x00FF,
     {0x00, 0x04, 0x03}, {0x01, 0x01, 0x06}, 0.5, {0x08, 0x0A, 0}, {0x08, 0x0A, 0}, true, 0x0000, false, 0.5},
    {G::P16F676, &CommandTableT3, 0.5, EraseI, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::LowBytes, 0x00FF,
     {0x02, 0x01, 0x03}, {0x03, 0x01, 0x06}, 0.5, {0x08, 0x0A, 0}, {0x08, 0x0A, 0}, false, 0x0000, false, 0.5},
    {G::P16F648A, &CommandTableT2, 0.5, EraseJ, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::ExpectedLowByte, 0x00FF,
     {0x00, 0x01, 0x03}, {0x01, 0x01, 0x06}, 0.5, {0x08, 0x0A, 0}, {0x08, 0x0A, 0}, false, 0x0000, false, 0.5},
    {G::P16F628, NoTable, 0.5, EraseK, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x00, 0x01, 0x04}, {0x01, 0x01, 0x04}, 0.5, {0x18, 0x0A, 0}, {0x18, 0x04, 0}, false, 0x0000, false, 0.5},
    {G::P16F627, NoTable, 0.5, EraseK, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x00, 0x01, 0x04}, {0x01, 0x01, 0x04}, 0.5, {0x18, 0x0A, 0}, {0x18, 0x04, 0}, false, 0x0000, false, 0.5},
    {G::P16F505, &CommandTableT6, 0.1, EraseOscCal12, 0, 0, {0.5, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x01, 0x03}, {0, 0, 0}, 0.5, {0x08, 0x0A, 0x0E}, {0x08, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
    {G::P16F88, NoTable, 0.5, EraseC, 10, 10, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x04, 0x02}, {0x03, 0x01, 0x02}, 0.2, {0x18, 0x0A, 0x17}, {0x18, 0x0A, 0x17}, false, 0x0000, false, 0.5},
    {G::P16F84A, NoTable, 0.5, Erase84A, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x00, 0x01, 0x08}, {0x01, 0x01, 0x08}, 0.2, {0x18, 0x0A, 0}, {0x18, 0x0A, 0}, false, 0x0000, false, 0.5},
    {G::P16F84, NoTable, 0.5, Erase84, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x00, 0x01, 0x08}, {0x01, 0x01, 0x08}, 0.2, {0x08, 0x14, 0}, {0x08, 0x14, 0}, false, 0x0000, false, 0.5},
    {G::P16F77, &CommandTable16F77, 0.5, EraseE, 8, 8, {1, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x02, 0x01}, {0, 0, 0}, 0.2, {0x08, 0x0A, 0x0E}, {0x08, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
    {G::P16F72, &CommandTableT5, 0.5, EraseE, 8, 8, {0.5, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x02, 0x02}, {0, 0, 0}, 0.2, {0x18, 0x0A, 0x0E}, {0x18, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
    {G::P16F59, &CommandTableT6, 0.1, ErasePlain12, 0, 0, {0.5, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x01, 0x03}, {0, 0, 0}, 0.5, {0x08, 0x0A, 0x0E}, {0x08, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
    {G::P12F509, &CommandTableT6, 0.1, EraseOscCal12, 0, 0, {0.5, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x01, 0x03}, {0, 0, 0}, 0.5, {0x08, 0x0A, 0x0E}, {0x08, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
    {G::P10F206, &CommandTableT6, 0.1, EraseOscCal12, 0, 0, {0.5, 0.5, 0.5}, false, false, 0.5, C::Whole, 0x3FFF,
     {0x02, 0x01, 0x03}, {0, 0, 0}, 0.5, {0x08, 0x0A, 0x0E}, {0x08, 0x0A, 0x0E}, false, 0x0000, false, 0.5},
};

// The 12-bit devices that read only the four IDs.
constexpr std::string_view FourIdWords[] = {"PIC16F59", "PIC16F57"};

}  // namespace

const TProgramming1214 &Programming1214(TGroup1214 group) {
  for (const TProgramming1214 &row : Rows)
    if (row.Group == group) return row;
  throw std::logic_error("no programming row for a group");
}

uint8_t IdReadWords12(const TDeviceData &device) {
  for (std::string_view name : FourIdWords)
    if (name == device.DeviceName) return 4;
  return 5;
}

