// The simulated 12-bit and 14-bit chips' own facts, per programming group.
// ICSP commands: 00 Load Configuration, 01 / 07 Bulk Erase Setup 1 / 2, 02
// Load Data for Program Memory, 03 Load Data for Data Memory, 04 / 05 Read
// Data from Program / Data Memory, 06 Increment Address, 08 Begin
// Erase/Programming Cycle (Begin Programming on the PIC16F676 group and the
// 12-bit core), 09 Bulk Erase Program Memory, 0B Bulk Erase Data Memory,
// 0A / 0E / 17 End Programming, 18 Begin Programming Only Cycle, 1F Chip
// Erase. The times are the shortest each cycle takes on the chip; the
// programmer's delay packets must cover them.
#include "unSimChipFacts1214.h"

#include <stdexcept>

namespace {

using G = TGroup1214;
using Table = std::array<uint8_t, 14>;
using Header = std::array<uint8_t, 3>;

constexpr TMicros Ms(int64_t ms) { return Milliseconds(ms); }

// The firmware's power-up table, roles: load configuration, load data PM,
// read PM, increment, begin erase/programming, begin programming only, bulk
// erase PM, bulk erase DM, chip erase, load data DM, read DM, end
// programming, erase setup 1, 2.
constexpr Table PowerUp = {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x09, 0x0B, 0x1F, 0x03, 0x05, 0x17, 0x01, 0x07};

// Cycles.
constexpr TSimCycle1214 Cycles946[] = {{0x08, 0, Ms(10)}};
constexpr TSimCycle1214 Cycles877A[] = {{0x18, 0x17, Ms(10)}, {0x08, 0, Ms(10)}};
constexpr TSimCycle1214 Cycles877[] = {{0x18, 0, Ms(4)}, {0x08, 0, Ms(4)}};
constexpr TSimCycle1214 Cycles819[] = {{0x18, 0x17, Ms(10)}};
constexpr TSimCycle1214 Cycles777[] = {{0x08, 0x0E, Ms(10)}, {0x18, 0x0E, Ms(10)}};
constexpr TSimCycle1214 Cycles716[] = {{0x18, 0x0E, Ms(10)}};
constexpr TSimCycle1214 Cycles676[] = {{0x08, 0, Ms(10)}, {0x18, 0x0A, Ms(10)}};
constexpr TSimCycle1214 Cycles628[] = {{0x18, 0, Ms(4)}, {0x08, 0, Ms(4)}};
constexpr TSimCycle1214 Cycles84A[] = {{0x18, 0, Ms(10)}, {0x08, 0, Ms(10)}};
constexpr TSimCycle1214 Cycles84[] = {{0x08, 0, Ms(20)}};
constexpr TSimCycle1214 Cycles12[] = {{0x08, 0x0E, Ms(10)}};

// Erases.
constexpr TSimErase1214 Erase10[] = {{0x09, 0, Ms(10)}, {0x0B, 0, Ms(10)}};
constexpr TSimErase1214 Erase20[] = {{0x09, 0, Ms(20)}, {0x0B, 0, Ms(20)}, {0x1F, 0, Ms(20)}};
constexpr TSimErase1214 EraseChip20[] = {{0x1F, 0, Ms(20)}};
constexpr TSimErase1214 Erase40[] = {{0x09, 0, Ms(40)}};
constexpr TSimErase1214 Erase676[] = {{0x09, 0, Ms(20)}, {0x0B, 0, Ms(20)}};
constexpr TSimErase1214 Erase648A[] = {{0x09, 0, Ms(20)}, {0x0B, 0, Ms(20)}};
constexpr TSimErase1214 EraseBy18[] = {{0x09, 0x18, Ms(20)}, {0x0B, 0x18, Ms(20)}};
constexpr TSimErase1214 Erase12[] = {{0x09, 0, Ms(20)}};
constexpr TSimErase1214 NoErase[] = {{0x00, 0, 0}};

// Other commands.
constexpr uint8_t Codes14[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06};
constexpr uint8_t Codes14End0A[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A};
constexpr uint8_t Codes14End17[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x17};
constexpr uint8_t Codes14Setup[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x07};
constexpr uint8_t CodesEnd0E[] = {0x00, 0x02, 0x04, 0x06, 0x0E};
constexpr uint8_t Codes12[] = {0x02, 0x04, 0x06, 0x0E};

constexpr std::optional<Header> NoEeprom = std::nullopt;

const TSimChipFacts1214 Facts[] = {
    {G::P16F946, {0x00, 0x08, 0x03}, Header{0x01, 0x01, 0x06}, Cycles946, Erase10, 0, Codes14End0A, 0x00},
    {G::P16F877A, {0x02, 0x08, 0x01}, Header{0x03, 0x01, 0x04}, Cycles877A, Erase20, 0, Codes14End17, 0x3F},
    {G::P16F877, {0x00, 0x01, 0x02}, Header{0x01, 0x01, 0x04}, Cycles877, {NoErase, 0}, Ms(20), Codes14Setup,
     0x3F},
    {G::P16F872, {0x00, 0x01, 0x02}, Header{0x01, 0x01, 0x04}, Cycles877, {NoErase, 0}, Ms(20), Codes14Setup,
     0x3F},
    {G::P16F819, {0x02, 0x04, 0x02}, Header{0x03, 0x01, 0x02}, Cycles819, EraseChip20, 0, Codes14End17, 0x3F},
    {G::P16F785, {0x00, 0x08, 0x03}, Header{0x01, 0x01, 0x06}, Cycles946, Erase10, 0, Codes14End0A, 0x00},
    {G::P16F777, {0x02, 0x02, 0x01}, NoEeprom, Cycles777, Erase40, 0, CodesEnd0E, 0x3F},
    {G::P16F716, {0x02, 0x04, 0x02}, NoEeprom, Cycles716, Erase40, 0, CodesEnd0E, 0x3F},
    {G::P16F690, {0x00, 0x04, 0x03}, Header{0x01, 0x01, 0x06}, Cycles946, Erase10, 0, Codes14End0A, 0x00},
    {G::P16F639, {0x00, 0x04, 0x03}, Header{0x01, 0x01, 0x06}, Cycles946, Erase10, 0, Codes14End0A, 0x00},
    {G::P16F676, {0x02, 0x01, 0x03}, Header{0x03, 0x01, 0x06}, Cycles676, Erase676, 0, Codes14End0A, 0x00},
    {G::P16F648A, {0x00, 0x01, 0x03}, Header{0x01, 0x01, 0x06}, Cycles946, Erase648A, 0, Codes14, 0x00},
    {G::P16F628, {0x00, 0x01, 0x04}, Header{0x01, 0x01, 0x04}, Cycles628, EraseBy18, Ms(20), Codes14Setup,
     0x3F},
    {G::P16F627, {0x00, 0x01, 0x04}, Header{0x01, 0x01, 0x04}, Cycles628, EraseBy18, Ms(20), Codes14Setup,
     0x3F},
    {G::P16F505, {0x02, 0x01, 0x03}, NoEeprom, Cycles12, Erase12, 0, Codes12, 0x3F},
    {G::P16F88, {0x02, 0x04, 0x02}, Header{0x03, 0x01, 0x02}, Cycles819, EraseChip20, 0, Codes14End17, 0x3F},
    {G::P16F84A, {0x00, 0x01, 0x08}, Header{0x01, 0x01, 0x08}, Cycles84A, EraseBy18, Ms(20), Codes14Setup,
     0x3F},
    {G::P16F84, {0x00, 0x01, 0x08}, Header{0x01, 0x01, 0x08}, Cycles84, {NoErase, 0}, Ms(20), Codes14Setup,
     0x3F},
    {G::P16F77, {0x02, 0x02, 0x01}, NoEeprom, Cycles777, Erase40, 0, CodesEnd0E, 0x3F},
    {G::P16F72, {0x02, 0x02, 0x02}, NoEeprom, Cycles716, Erase40, 0, CodesEnd0E, 0x3F},
    {G::P16F59, {0x02, 0x01, 0x03}, NoEeprom, Cycles12, Erase12, 0, Codes12, 0x3F},
    {G::P12F509, {0x02, 0x01, 0x03}, NoEeprom, Cycles12, Erase12, 0, Codes12, 0x3F},
    {G::P10F206, {0x02, 0x01, 0x03}, NoEeprom, Cycles12, Erase12, 0, Codes12, 0x3F},
};

}  // namespace

const std::array<uint8_t, 14> SimPowerUpTable1214 = PowerUp;

const TSimChipFacts1214 &SimChipFacts1214(TGroup1214 group) {
  for (const TSimChipFacts1214 &f : Facts)
    if (f.Group == group) return f;
  throw std::logic_error("no chip facts for a group");
}
