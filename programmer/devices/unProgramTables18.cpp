// The programming rows of the four PIC18 groups. The chip-erase keys are
// the values the devices' flash programming documents give for the
// erase-control registers at 0x3C0005 and 0x3C0004.
#include <stdexcept>

#include "unProgram18.h"

namespace Pic18 {

namespace {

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

using G = TProgrammingGroup;
using E = TEepromAccess;
using R = TConfigRecipe;

// Group, name, erase key; preparations of the device ID, program memory,
// IDs and configuration; of the program/ID writes and the configuration
// writes; EEPROM access; configuration recipe; wait after each region.
constexpr TProgramming18 Rows[] = {
    {G::F8722, "PIC18F8722 group", Erase8722, Id, Code, Code, Id, Code, {BSF_EECON1_EEPGD, BSF_EECON1_CFGS},
     E::Cells, R::PairsWrtcLast, 0.5},
    {G::F8490, "PIC18F8490 group", Erase8490, Id8490, Code8490, Code8490, Id8490, {BCF_EECON1_CFGS, BSF_EECON1_WREN},
     {BSF_EECON1_WREN, BSF_EECON1_CFGS}, E::None, R::EachByteTwice, 0.5},
    {G::F4680, "PIC18F2xxx/4xxx with EEPROM", Erase4680, Id, Code, Code, Id, Code,
     {BSF_EECON1_EEPGD, BSF_EECON1_CFGS}, E::Cells, R::PairsWrtcLast, 0.5},
    {G::F4610, "PIC18F4610 group", Erase4680, Id, Code, Code, Id, Code, {BSF_EECON1_EEPGD, BSF_EECON1_CFGS},
     E::None, R::PairsWrtcLast, 0.5},
};

}  // namespace

const TProgramming18 &Programming18(TProgrammingGroup group) {
  for (const TProgramming18 &r : Rows)
    if (r.Group == group) return r;
  throw std::logic_error("no programming row for a PIC18 group");
}

std::span<const TProgramming18> ProgrammingRows18() { return Rows; }

}  // namespace Pic18
