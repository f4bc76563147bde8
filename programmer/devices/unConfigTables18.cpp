// The configuration tables of the 17 PIC18 form shapes. Rows follow each
// shape's form from top to bottom: the combo boxes in the order of
// ScrollBox_Configs, then the check boxes frame by frame. Field masks and
// bit numbers are the data sheets' CONFIGxx register fields; the item texts
// are the forms' own.
//
// Columns: Combo(control, label, byte, field mask, items[, MaxItem]);
// Check(control, frame, designed caption, byte, bit mask).
#include <array>
#include <bit>
#include <initializer_list>
#include <string_view>

#include "unConfigRows18.h"
#include "unDeviceData18.h"

namespace Pic18 {

namespace {

using namespace ConfigRows;

// ------------------------------------------------------------ item lists

constexpr const char *Tmr1Osc[] = {"Timer1 High power", "Timer1 Low power"};
// Four texts for the two-bit field 0x06, in the order of the field value: item 2 stands for value
// 2, which is 0x04 in byte 2. Reordering the texts would change what a choice means, not just its
// place in the box.
constexpr const char *BrownOut[] = {"HW/SW Disabled", "SW Enabled", "HW Enabled, in Sleep Disabled", "HW Enabled"};
// Item 0 is bit 0x80 cleared, item 1 is the bit set. The PIC18F4520 and 4420 shapes take this
// wording; the other shapes built by Build4620 take Mclr3.
constexpr const char *Mclr3Enabled[] = {"MCLR Disabled, RE3 Enabled", "MCLR Enabled, RE3 Disabled"};
constexpr const char *PortBRB40[] = {"RB<4:0> Digital I/O", "RB<4:0> Analog Inputs"};
// The last text stands twice because the two-bit field 0x30 has four values and both 2 and 3 mean
// 4K words. With three items, value 3 (0x30 in byte 6) would have no text.
constexpr const char *BootBlock4[] = {"1K Words", "2K Words", "4K Words", "4K Words"};
// For the one-bit form of the field: the PIC18F4580 row uses mask 0x10, so two texts cover it.
constexpr const char *BootBlock2[] = {"1K Words", "2K Words"};
// The voltage falls as the field value rises: value 0 is 4.6 V and value 3, both bits of 0x18 set,
// is 2.1 V. Bor459 keeps the same order.
constexpr const char *Bor46[] = {"4.6 V", "4.3 V", "2.8 V", "2.1 V"};
constexpr const char *Bor459[] = {"4.59 V", "4.33 V", "2.79 V", "2.05 V"};

// PIC18F8722 and PIC18F6722 shapes.
constexpr const char *Osc8722[] = {"LP",
                                   "XT",
                                   "HS",
                                   "Ext.RC - RA6 as CLKO",
                                   "EC - RA6 as CLKO",
                                   "EC - RA6 as IO",
                                   "HS-PLL",
                                   "Ext.RC - RA6 as IO",
                                   "Int.RC - RA6 as IO, RA7 as IO",
                                   "Int.RC - RA6 as CLKO, RA7 as IO",
                                   "Ext.RC - RA6 as CLKO",
                                   "Ext.RC - RA6 as CLKO",
                                   "Ext.RC - RA6 as CLKO",
                                   "Ext.RC - RA6 as CLKO",
                                   "Ext.RC - RA6 as CLKO",
                                   "Ext.RC - RA6 as CLKO"};
constexpr const char *Wait8722[] = {"Wait programmed by MEMCON", "No Wait"};
constexpr const char *BusWidth8722[] = {"8-bit", "16-bit"};
// Item 2, "16-bit", is the value 2 moved up to mask 0x30, so it appears as 0x20 in byte 4.
constexpr const char *AddressWidth8722[] = {"8-bit", "12-bit", "16-bit", "20-bit"};
// A field of 0 is the extended mode; the plain microcontroller mode is value 3, with both bits of
// 0x03 set.
constexpr const char *Mode8722[] = {"Extend. Microcontroller", "Microprocessor w. Boot", "Microprocessor",
                                    "Microcontroller"};
constexpr const char *Eccp8722[] = {"ECCP1/3 onto RH<7:4>", "ECCP1/3 onto RE<7:4>"};

// The 11-item lists (PIC18F8490, PIC18F8410, PIC18F4580 and PIC18F4620
// families).
constexpr const char *Osc8410[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXT RC-CLKOUT on RA6",
                                   "EC-CLKOUT on RA6",
                                   "EC-Port on RA6",
                                   "HS-PLL Enabled",
                                   "EXT RC-Port on RA6",
                                   "INT RC-Port on RA6, RA7",
                                   "INT RC-CLKOUT on RA6, Port on RA7",
                                   "EXT RC-CLKOUT on RA6"};
// Differs from Osc8410 only in the text of item 8. Eleven texts face a four-bit field, so the rows
// that use this list pass 10, the index of its last item, as MaxItem; values 11 to 15 have no text
// of their own.
constexpr const char *Osc4620[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXT RC-CLKOUT on RA6",
                                   "EC-CLKOUT on RA6",
                                   "EC-Port on RA6",
                                   "HS-PLL Enabled",
                                   "EXT RC-Port on RA6",
                                   "INT RC-Port on RA6, Port on RA7",
                                   "INT RC-CLKOUT on RA6, Port on RA7",
                                   "EXT RC-CLKOUT on RA6"};
// The 16-item lists of the PIC18F4680 and PIC18F4520 families (two blanks
// after the dash of item 4).
constexpr const char *Osc4680[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXT RC - RA6 as CLKO",
                                   "EC -  RA6 as CLKO",
                                   "EC - RA6 as I/O",
                                   "HS-PLL",
                                   "EXT RC - RA6 as I/O",
                                   "INTOSC - RA6 as I/O, RA7 as I/O",
                                   "INTOSC - RA6 as CLKO, RA7 as I/O",
                                   "EXT RC - RA6 as CLKO",
                                   "EXT RC - RA6 as CLKO",
                                   "EXT RC - RA6 as CLKO",
                                   "EXT RC - RA6 as CLKO",
                                   "EXT RC - RA6 as CLKO",
                                   "EXT RC - RA6 as CLKO"};

// The same four states of field 0x06 as BrownOut, worded around the SBOREN bit. The PIC18F8490
// rows inherit this list from the PIC18F8410 rows.
constexpr const char *BrownOut8410[] = {"HW dis. / SBOREN ena.", "Ctrl. with SBOREN", "HW ena. / in Sleep dis.",
                                        "HW ena. / SBOREN dis."};
// The bit works inverted: item 0, bit 0x80 cleared, is the enabled wait.
constexpr const char *Wait8410[] = {"Enabled", "Disabled"};
constexpr const char *BusWidth8410[] = {"8-bits", "16-bits"};
constexpr const char *Mode8410[] = {"Ext. Microcontroller", "Microcontroller with Boot block", "Microprocessor",
                                    "Microcontroller"};
constexpr const char *MclrG5[] = {"MCLR Disabled, RG5 Enabled", "RG5 Disabled, MCLR Enabled"};
// Value 0 names two pins here. The PIC18F8490 rows, which have no processor-mode box, replace this
// list by Ccp2_8490, where value 0 names RE7 alone.
constexpr const char *Ccp2_8410[] = {"CCP2 on RE7 / RB3", "CCP2 on RC1"};
constexpr const char *Ccp2_8490[] = {"CCP2 on RE7", "CCP2 on RC1"};

// PIC18F4550 and PIC18F4455 shapes.
constexpr const char *Osc4550[] = {"XT",
                                   "XT",
                                   "XT-PLL",
                                   "XT-PLL",
                                   "ECIO - Port on RA6",
                                   "EC - CLKO on RA6",
                                   "ECPIO - PLL Ena. Port on RA6",
                                   "ECPLL - PLL Ena. CLKO on RA6",
                                   "INTIO - Int. osc. Port on RA6, EC by USB",
                                   "INTCKO - Int. osc. CLKO on RA6, EC by USB",
                                   "INTXT - Int. osc. XT used by USB",
                                   "INTHS - Int. osc. HS used by USB",
                                   "HS - HS osc.",
                                   "HS - HS osc.",
                                   "HSPLL - HS osc. PLL ena.",
                                   "HSPLL - HS osc. PLL ena."};
constexpr const char *UsbClock[] = {"USB clk. from primary osc.", "USB clk. from 96 MHz PLL /2"};
// Item 2, "/3", is 0x10 in byte 0: the value 2 moved up to mask 0x18. The divisor is the item
// index plus one.
constexpr const char *CpuDiv[] = {"No postscaler", "Primary osc. /2", "Primary osc. /3", "Primary osc. /4"};
// Each text brings the oscillator input down to 4 MHz: 20 MHz / 5 and 48 MHz / 12 both give 4. The
// index is the divisor less one only up to item 5; items 6 and 7 divide by 10 and 12, so the
// divisor can't be computed from the field value.
constexpr const char *PllDiv[] = {"No prescale (4 MHz osc in.)",  "Divide by 2 (8 MHz osc in.)",
                                  "Divide by 3 (12 MHz osc in.)", "Divide by 4 (16 MHz osc in.)",
                                  "Divide by 5 (20 MHz osc in.)", "Divide by 6 (24 MHz osc in.)",
                                  "Divide by 10 (40 MHz osc in.)", "Divide by 12 (48 MHz osc in.)"};

// ------------------------------------------------------- common rows

constexpr TConfigControl PWRTEN = Combo("ComboBox_PWRTEN", "Power Up Timer", 2, 0x01, EnabledDisabled);
// Byte numbers count from CONFIG1L as 0, so byte 5 is CONFIG3H. A set bit 0x04 is item 1, the
// low-power oscillator.
constexpr TConfigControl LPT1OSC = Combo("ComboBox_LPT1OSC", "Low-power Tmr1 Osc.", 5, 0x04, Tmr1Osc);
constexpr TConfigControl XINST = Combo("ComboBox_XINST", "Extended Instr. Set", 6, 0x40, DisabledEnabled);
// A short local name for the shared row, so that the tables below can list LVP beside the other
// common rows. The tables of the older template have an LVP row of their own under the same name.
constexpr TConfigControl LVP = LVP_RB5;
// A two-bit field here. The older template's BOREN row covers the single bit 0x02, so the two rows
// can't be exchanged even though their control names agree.
constexpr TConfigControl BOREN = Combo("ComboBox_BOREN", "Brown Out Detect", 2, 0x06, BrownOut);
// Rows built by Build4620 do not use this constant, because the MCLR texts vary among those
// shapes; they name the same control and the same bit themselves.
constexpr TConfigControl MCLRE3 = Combo("ComboBox_MCLRE", "MCLR Enable Bit", 5, 0x80, Mclr3);
constexpr TConfigControl CCP2MX = Combo("ComboBox_CCP2MX", "CCP2 Mux Bit", 5, 0x01, Ccp2RB3);

// The check boxes of the PIC18F4680 and PIC18F4620 families: `c` gives the
// captions of blocks 0 to 3.
struct TBlockCaptions {
  // Indexed by code-block number. A shape with fewer blocks reads only the first entries: the
  // PIC18F4585 uses Blocks16K with three blocks and leaves the fourth caption unread.
  const char *Block[4];
};
// Blocks are 0x4000 bytes long, but block 0 starts at 0x0800 because the boot block takes the
// addresses below it. Block 0 therefore covers 0x3800 bytes.
constexpr TBlockCaptions Blocks16K = {{"Code 00800-03FFF", "Code 04000-07FFF", "Code 08000-0BFFF", "Code 0C000-0FFFF"}};
// The same layout with blocks of 0x2000 bytes; block 0 loses the 0x0800 bytes of the boot block
// and covers 0x1800.
constexpr TBlockCaptions Blocks8K = {{"Code 00800-01FFF", "Code 02000-03FFF", "Code 04000-05FFF", "Code 06000-07FFF"}};

// ------------------------------------------------- PIC18F8722 and 6722

constexpr TConfigControl Rows8722[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc8722),
    FCMEN,
    IESO,
    Combo("ComboBox_BORV", "Brown Out Voltage", 2, 0x18, Bor45),
    BOREN,
    PWRTEN,
    WDTPS,
    WDTEN,
    Combo("ComboBox_WAIT", "External Bus Wait", 4, 0x80, Wait8722),
    Combo("ComboBox_BW", "Data bus Width", 4, 0x40, BusWidth8722),
    Combo("ComboBox_ABW", "Address bus Width", 4, 0x30, AddressWidth8722),
    Combo("ComboBox_PM", "Processor mode", 4, 0x03, Mode8722),
    MCLRE3,
    LPT1OSC,
    Combo("ComboBox_ECCPMX", "ECCP Mux Bit", 5, 0x02, Eccp8722),
    CCP2MX,
    DEBUG,
    XINST,
    Combo("ComboBox_BBSIZ", "Boot Block Size", 6, 0x30, BootBlock4),
    LVP,
    STVREN,
    Check("CheckBox_CPD", CP, "Data EEPROM", 9, 0x80),
    Check("CheckBox_CPB", CP, "Code 00000-007FF", 9, 0x40),
    Check("CheckBox_CP0", CP, "Code 00800-03FFF", 8, 0x01),
    Check("CheckBox_CP1", CP, "Code 04000-07FFF", 8, 0x02),
    Check("CheckBox_CP2", CP, "Code 08000-0BFFF", 8, 0x04),
    Check("CheckBox_CP3", CP, "Code 0C000-0FFFF", 8, 0x08),
    Check("CheckBox_CP4", CP, "Code 10000-13FFF", 8, 0x10),
    Check("CheckBox_CP5", CP, "Code 14000-17FFF", 8, 0x20),
    Check("CheckBox_CP6", CP, "Code 18000-1BFFF", 8, 0x40),
    Check("CheckBox_CP7", CP, "Code 1C000-1FFFF", 8, 0x80),
    Check("CheckBox_WRTC", WRT, "Configuration Bits", 11, 0x20),
    Check("CheckBox_WRTD", WRT, "Data EEPROM", 11, 0x80),
    Check("CheckBox_WRTB", WRT, "Code 00000-007FF", 11, 0x40),
    Check("CheckBox_WRT0", WRT, "Code 00800-03FFF", 10, 0x01),
    Check("CheckBox_WRT1", WRT, "Code 04000-07FFF", 10, 0x02),
    Check("CheckBox_WRT2", WRT, "Code 08000-0BFFF", 10, 0x04),
    Check("CheckBox_WRT3", WRT, "Code 0C000-0FFFF", 10, 0x08),
    Check("CheckBox_WRT4", WRT, "Code 10000-13FFF", 10, 0x10),
    Check("CheckBox_WRT5", WRT, "Code 14000-17FFF", 10, 0x20),
    Check("CheckBox_WRT6", WRT, "Code 18000-1BFFF", 10, 0x40),
    Check("CheckBox_WRT7", WRT, "Code 1C000-1FFFF", 10, 0x80),
    Check("CheckBox_EBTRB", EBTR, "Code 00000-007FF", 13, 0x40),
    Check("CheckBox_EBTR0", EBTR, "Code 00800-03FFF", 12, 0x01),
    Check("CheckBox_EBTR1", EBTR, "Code 04000-07FFF", 12, 0x02),
    Check("CheckBox_EBTR2", EBTR, "Code 08000-0BFFF", 12, 0x04),
    Check("CheckBox_EBTR3", EBTR, "Code 0C000-0FFFF", 12, 0x08),
    Check("CheckBox_EBTR4", EBTR, "Code 10000-13FFF", 12, 0x10),
    Check("CheckBox_EBTR5", EBTR, "Code 14000-17FFF", 12, 0x20),
    Check("CheckBox_EBTR6", EBTR, "Code 18000-1BFFF", 12, 0x40),
    Check("CheckBox_EBTR7", EBTR, "Code 1C000-1FFFF", 12, 0x80),
};

// The PIC18F6722 table is the PIC18F8722 table without the external bus
// and the ECCP multiplexer.
constexpr TRowList Rows6722 =
    Without(Rows8722, {"ComboBox_WAIT", "ComboBox_BW", "ComboBox_ABW", "ComboBox_PM", "ComboBox_ECCPMX"});

// ------------------------------------------------- PIC18F8410 and 8490

constexpr TConfigControl Rows8410[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc8410, 10),
    FCMEN,
    IESO,
    Combo("ComboBox_BORV", "Brown Out Voltage", 2, 0x18, Bor46),
    Combo("ComboBox_BOREN", "Brown Out Detect", 2, 0x06, BrownOut8410),
    PWRTEN,
    WDTPS,
    WDTEN,
    Combo("ComboBox_WAIT", "Ext. bus data Wait", 4, 0x80, Wait8410),
    Combo("ComboBox_BW", "Ext. bus data Width", 4, 0x40, BusWidth8410),
    Combo("ComboBox_PM", "Processor Mode", 4, 0x03, Mode8410),
    Combo("ComboBox_MCLRE", "MCLR Enable Bit", 5, 0x80, MclrG5),
    LPT1OSC,
    Combo("ComboBox_CCP2MX", "CCP2 Mux Bit", 5, 0x01, Ccp2_8410),
    DEBUG,
    XINST,
    STVREN,
    Check("CheckBox_CP0", CP, "Code 00000-03FFF", 8, 0x01),
    Check("CheckBox_EBTR", EBTR, "Code 00000-03FFF", 12, 0x01),
};

// The PIC18F8490 table is the PIC18F8410 table without the external bus
// and the table-read box, with its own CCP2 texts.
constexpr TRowList Rows8490 =
    Replacing(Without(Rows8410, {"ComboBox_WAIT", "ComboBox_BW", "ComboBox_PM", "CheckBox_EBTR"}).Span(),
              {Combo("ComboBox_CCP2MX", "CCP2 Mux Bit", 5, 0x01, Ccp2_8490)});

// ------------------------------------------- the two-column families

// The protection boxes of the PIC18F4680, 4550 and 4620 families, frame by
// frame: the data-EEPROM box (where the chips have EEPROM), the boot block,
// blocks 0 and 1, the configuration box of the write frame, blocks 2 and up.
constexpr void AddProtection(TRowList &t, const TBlockCaptions &blocks, int codeBlocks, bool eeprom) {
  // The name tables hold four entries, so codeBlocks may be 0 to 4. The row lists are constexpr,
  // so a larger count would read past the tables and stop the build instead of failing at run
  // time.
  constexpr const char *CpNames[] = {"CheckBox_CP0", "CheckBox_CP1", "CheckBox_CP2", "CheckBox_CP3"};
  constexpr const char *WrtNames[] = {"CheckBox_WRT0", "CheckBox_WRT1", "CheckBox_WRT2", "CheckBox_WRT3"};
  constexpr const char *EbtrNames[] = {"CheckBox_EBTR0", "CheckBox_EBTR1", "CheckBox_EBTR2", "CheckBox_EBTR3"};
  // Without data EEPROM both this box and CheckBox_WRTD are left out. The EBTR frame has no
  // data-EEPROM box in either case.
  if (eeprom) t.Add(Check("CheckBox_CPD", CP, "Data EEPROM", 9, 0x80));
  // The boot block has its protection bit in the byte after that of the code blocks: byte 9 for
  // CP, 11 for WRT and 13 for EBTR, with mask 0x40 each time.
  t.Add(Check("CheckBox_CPB", CP, "Code 00000-007FF", 9, 0x40));
  // Block b owns bit b: block 2 gets 1 << 2 = 0x04 in byte 8. With three blocks bit 0x08 gets no
  // box, and the table of such a shape has to account for it through its forced bytes.
  for (int b = 0; b < codeBlocks; ++b) t.Add(Check(CpNames[b], CP, blocks.Block[b], 8, uint8_t(1 << b)));
  if (eeprom) t.Add(Check("CheckBox_WRTD", WRT, "Data EEPROM", 11, 0x80));
  t.Add(Check("CheckBox_WRTB", WRT, "Code 00000-007FF", 11, 0x40));
  // The write frame is filled in two passes, so that the configuration box lands between blocks 1
  // and 2. Testing codeBlocks as well keeps the pass right for shapes with fewer than two blocks.
  for (int b = 0; b < codeBlocks && b < 2; ++b) t.Add(Check(WrtNames[b], WRT, blocks.Block[b], 10, uint8_t(1 << b)));
  // Added for every shape, whatever the block count or EEPROM. It shares byte 11 with the
  // boot-block bit 0x40 and the EEPROM bit 0x80.
  t.Add(Check("CheckBox_WRTC", WRT, "Configuration Bits", 11, 0x20));
  // Goes on where the first pass stopped. For a two-block shape it adds nothing, and the
  // configuration box ends the frame.
  for (int b = 2; b < codeBlocks; ++b) t.Add(Check(WrtNames[b], WRT, blocks.Block[b], 10, uint8_t(1 << b)));
  t.Add(Check("CheckBox_EBTRB", EBTR, "Code 00000-007FF", 13, 0x40));
  // The same block-to-bit rule in byte 12, but in one pass, since no configuration box interrupts
  // this frame.
  for (int b = 0; b < codeBlocks; ++b) t.Add(Check(EbtrNames[b], EBTR, blocks.Block[b], 12, uint8_t(1 << b)));
}

// Joins the settings and the protection boxes into one list, settings first, because the row order
// is the order on the form. It runs at compile time when it initializes a constexpr list.
constexpr TRowList WithProtection(std::span<const TConfigControl> combos, const TBlockCaptions &blocks,
                                  int codeBlocks, bool eeprom) {
  TRowList t;
  t.Add(combos);
  AddProtection(t, blocks, codeBlocks, eeprom);
  return t;
}

// PIC18F4680, 4585 and 4580.
constexpr TConfigControl Combos4680[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc4680),
    FCMEN,
    IESO,
    Combo("ComboBox_BORV", "Brown Out Voltage", 2, 0x18, Bor46),
    BOREN,
    PWRTEN,
    WDTPS,
    WDTEN,
    MCLRE3,
    LPT1OSC,
    Combo("ComboBox_PBADEN", "PORTB A/D Enable Bit", 5, 0x02, PortBRB40),
    DEBUG,
    XINST,
    Combo("ComboBox_BBSIZ", "Boot Block Size", 6, 0x30, BootBlock4),
    LVP,
    STVREN,
};
// The PIC18F4580 family: the 11-item oscillator list, its own PORTB texts, a
// one-bit boot-block size.
constexpr TRowList Combos4580 =
    Replacing(Combos4680, {Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc4620, 10),
                           Combo("ComboBox_PBADEN", "PORTB A/D Enable Bit", 5, 0x02, PortBDigital),
                           Combo("ComboBox_BBSIZ", "Boot Block Size", 6, 0x10, BootBlock2)});
// The 16 settings are followed by 18 boxes: 6 for CP, 7 for WRT with its configuration box, and 5
// for EBTR.
constexpr TRowList Rows4680 = WithProtection(Combos4680, Blocks16K, 4, true);
// One block fewer drops one box from each frame, so the list is three rows shorter than Rows4680.
// Block 2 ends at 0BFFF.
constexpr TRowList Rows4585 = WithProtection(Combos4680, Blocks16K, 3, true);
// Starts from the replaced settings in Combos4580 and takes the 8K captions, whose four blocks end
// at 07FFF.
constexpr TRowList Rows4580 = WithProtection(Combos4580.Span(), Blocks8K, 4, true);

// PIC18F4550 and 4455.
constexpr TConfigControl Combos4550[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc4550),
    FCMEN,
    IESO,
    Combo("ComboBox_VREGEN", "USB Int. voltage reg.", 2, 0x20, DisabledEnabled),
    Combo("ComboBox_BORV", "Brown Out Voltage", 2, 0x18, Bor459),
    BOREN,
    PWRTEN,
    WDTPS,
    WDTEN,
    MCLRE3,
    LPT1OSC,
    Combo("ComboBox_PBADEN", "PORTB A/D Enable Bit", 5, 0x02, PortBRB40),
    CCP2MX,
    Combo("ComboBox_USBDIV", "USB Clock selection", 0, 0x20, UsbClock),
    Combo("ComboBox_CPUDIV", "Sys. clock postscale", 0, 0x18, CpuDiv),
    Combo("ComboBox_PLLDIV", "PLL Prescaler", 0, 0x07, PllDiv),
    DEBUG,
    XINST,
    Combo("ComboBox_ICPRT", "Dedicated ICD Port", 6, 0x20, DisabledEnabled),
    LVP,
    STVREN,
};
// Both ConfigTable4550 and ConfigTable4455 refer to this one list, so a changed row reaches both
// shapes.
constexpr TRowList Rows4550 = WithProtection(Combos4550, Blocks8K, 4, true);

// PIC18F4620 to PIC18F4410: one layout of settings; the shapes differ in
// the oscillator, brown-out, MCLR and PORTB texts, the block captions, the
// number of code blocks and the data-EEPROM boxes.
struct TFamily4620 {
  // Must fit OscMax below: the two are passed together to the oscillator row and are not checked
  // against each other here.
  TItemList Osc;
  // Index of the last item for a list shorter than the field's 16 values: 10 for the 11 texts of
  // Osc4620. The shapes with the 16 texts of Osc4680 give -1, as each value has its own item.
  int8_t OscMax;
  TItemList Bor, Mclr, PortB;
  // Build4620 dereferences this without a test, so it must not be null. It points at a
  // namespace-scope constant that outlives the descriptor.
  const TBlockCaptions *Blocks;
  // Has to agree with the forced bytes of the shape's table: 3 goes with Block3Forced and 2 with
  // Blocks23Forced.
  int CodeBlocks;
  bool Eeprom;
};

// Lays out the settings once for the whole family and takes the varying texts from the descriptor.
// A row added here appears in all eight shapes, at the same place.
constexpr TRowList Build4620(const TFamily4620 &f) {
  // This array ends with the call, so the returned list must hold the rows itself and not refer
  // back to it.
  const TConfigControl combos[] = {
      Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, f.Osc, f.OscMax),
      FCMEN,
      IESO,
      Combo("ComboBox_BORV", "Brown Out Voltage", 2, 0x18, f.Bor),
      BOREN,
      PWRTEN,
      WDTPS,
      WDTEN,
      Combo("ComboBox_MCLRE", "MCLR Enable Bit", 5, 0x80, f.Mclr),
      LPT1OSC,
      Combo("ComboBox_PBADEN", "PORTB A/D Enable Bit", 5, 0x02, f.PortB),
      CCP2MX,
      DEBUG,
      XINST,
      LVP,
      STVREN,
  };
  return WithProtection(combos, *f.Blocks, f.CodeBlocks, f.Eeprom);
}

// The values follow the order of the struct members: oscillator list and its last index,
// brown-out, MCLR and PORTB texts, captions, block count, EEPROM flag.
constexpr TFamily4620 F4620{Osc4620, 10, Bor45, Mclr3, PortBDigital, &Blocks16K, 4, true};
constexpr TFamily4620 F4525{Osc4620, 10, Bor45, Mclr3, PortBDigital, &Blocks16K, 3, true};
// The 16-item oscillator list needs no cap, hence -1. This shape and the PIC18F4420 also differ
// from the others in their brown-out, MCLR and PORTB texts.
constexpr TFamily4620 F4520{Osc4680, -1, Bor459, Mclr3Enabled, PortBRB40, &Blocks8K, 4, true};
constexpr TFamily4620 F4420{Osc4680, -1, Bor459, Mclr3Enabled, PortBRB40, &Blocks8K, 2, true};
// The PIC18F4620 descriptor with the EEPROM flag cleared, so that its rows lack the CPD and WRTD
// boxes.
constexpr TFamily4620 F4610{Osc4620, 10, Bor45, Mclr3, PortBDigital, &Blocks16K, 4, false};
constexpr TFamily4620 F4515{Osc4620, 10, Bor45, Mclr3, PortBDigital, &Blocks16K, 3, false};
constexpr TFamily4620 F4510{Osc4620, 10, Bor45, Mclr3, PortBDigital, &Blocks8K, 4, false};
// The shortest list of the family: 16 settings and 10 boxes, with two blocks and no EEPROM boxes,
// against 34 rows for the PIC18F4620.
constexpr TFamily4620 F4410{Osc4620, 10, Bor45, Mclr3, PortBDigital, &Blocks8K, 2, false};

// The lists stay at namespace scope because the tables below keep spans into them; a list built
// inside a table's initializer would be gone before the table is used.
constexpr TRowList Rows4620 = Build4620(F4620), Rows4525 = Build4620(F4525), Rows4520 = Build4620(F4520),
                   Rows4420 = Build4620(F4420), Rows4610 = Build4620(F4610), Rows4515 = Build4620(F4515),
                   Rows4510 = Build4620(F4510), Rows4410 = Build4620(F4410);

// ------------------------------------------------------------ byte rules

constexpr uint8_t Default0_7[] = {0, 7};
// Such a list names the configuration bytes for which a shape has no row at all. Byte 4 joins 0
// and 7 where no external bus or processor mode can be set. Adding or removing a row may therefore
// call for another list.
constexpr uint8_t Default0_4_7[] = {0, 4, 7};
// For the USB shapes: their clock selection, postscaler and prescaler rows fill byte 0, so only
// bytes 4 and 7 are without a row.
constexpr uint8_t Default4_7[] = {4, 7};
// This shape has a single code block and no boot-block, EEPROM or write-protect boxes, which
// leaves bytes 9, 10, 11 and 13 without rows.
constexpr uint8_t Default8410[] = {0, 7, 9, 10, 11, 13};
// Two more bytes than Default8410: 4 went with the external bus rows and 12 with the table-read
// box.
constexpr uint8_t Default8490[] = {0, 4, 7, 9, 10, 11, 12, 13};

// All bytes zero: no bit is forced to 1.
constexpr TConfigBytes NoForced{};
// Bit 0x08 in bytes 8, 10 and 12 belongs to block 3 of the CP, WRT and EBTR frames. A shape with
// three blocks has no boxes for it, so the bits are held at 1.
constexpr TConfigBytes Block3Forced{0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x08, 0, 0x08, 0};
// 0x0C is 0x04 | 0x08, the bits of blocks 2 and 3, for the shapes with two code blocks.
constexpr TConfigBytes Blocks23Forced{0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0x0C, 0, 0x0C, 0};

// The title for the PIC18F8722 and 6722 shapes; the other tables here use the longer one.
constexpr const char *CodeProtect = "Code Protect";
constexpr const char *CodeProtectExt = "Code Protect (External Read protect)";

using H = TCaptionHandler;

}  // namespace

// A const object at namespace scope is local to its file unless an earlier declaration says
// extern, so other files reach these tables only through such a declaration. The last member, the
// flag for the ID box, is not given here and keeps its default.
const TConfigTable ConfigTable8722{"PIC18F8722 shape", Rows8722, Default0_7, NoForced, H::BootBlock16K, CodeProtect};
// Without removed all rows of byte 4, so that byte has to be listed with 0 and 7.
const TConfigTable ConfigTable6722{"PIC18F6722 shape", Rows6722.Span(), Default0_4_7, NoForced, H::BootBlock16K,
                                   CodeProtect};
const TConfigTable ConfigTable8490{"PIC18F8490 shape", Rows8490.Span(), Default8490, NoForced, H::None, CodeProtectExt};
const TConfigTable ConfigTable8410{"PIC18F8410 shape", Rows8410, Default8410, NoForced, H::None, CodeProtectExt};
// The boot-block handlers go with the shapes that have a boot-block size row, and the 16K or 8K
// variant matches the block captions of the list.
const TConfigTable ConfigTable4680{"PIC18F4680 shape", Rows4680.Span(), Default0_4_7, NoForced, H::BootBlock16K,
                                   CodeProtectExt};
// Three blocks in Rows4585, so the bits of the fourth are forced. Rows, block count and forced
// bytes have to change together.
const TConfigTable ConfigTable4585{"PIC18F4585 shape", Rows4585.Span(), Default0_4_7, Block3Forced, H::BootBlock16K,
                                   CodeProtectExt};
const TConfigTable ConfigTable4580{"PIC18F4580 shape", Rows4580.Span(), Default0_4_7, NoForced, H::BootBlock8K,
                                   CodeProtectExt};
// The only two shapes with a CPU postscaler row, this one and the PIC18F4455, name the Postscaler
// handler.
const TConfigTable ConfigTable4550{"PIC18F4550 shape", Rows4550.Span(), Default4_7, NoForced, H::Postscaler, CodeProtectExt};
const TConfigTable ConfigTable4455{"PIC18F4455 shape", Rows4550.Span(), Default4_7, NoForced, H::Postscaler, CodeProtectExt};
// This family has no boot-block size row, and none of its tables names a caption handler.
const TConfigTable ConfigTable4620{"PIC18F4620 shape", Rows4620.Span(), Default0_4_7, NoForced, H::None,
                                   CodeProtectExt};
const TConfigTable ConfigTable4525{"PIC18F4525 shape", Rows4525.Span(), Default0_4_7, Block3Forced, H::None,
                                   CodeProtectExt};
const TConfigTable ConfigTable4520{"PIC18F4520 shape", Rows4520.Span(), Default0_4_7, NoForced, H::None,
                                   CodeProtectExt};
// Two blocks in the descriptor, so bits 2 and 3 of bytes 8, 10 and 12 are forced, just as for the
// PIC18F4410.
const TConfigTable ConfigTable4420{"PIC18F4420 shape", Rows4420.Span(), Default0_4_7, Blocks23Forced, H::None,
                                   CodeProtectExt};
const TConfigTable ConfigTable4610{"PIC18F4610 shape", Rows4610.Span(), Default0_4_7, NoForced, H::None,
                                   CodeProtectExt};
const TConfigTable ConfigTable4515{"PIC18F4515 shape", Rows4515.Span(), Default0_4_7, Block3Forced, H::None,
                                   CodeProtectExt};
const TConfigTable ConfigTable4510{"PIC18F4510 shape", Rows4510.Span(), Default0_4_7, NoForced, H::None,
                                   CodeProtectExt};
const TConfigTable ConfigTable4410{"PIC18F4410 shape", Rows4410.Span(), Default0_4_7, Blocks23Forced, H::None,
                                   CodeProtectExt};

}  // namespace Pic18
