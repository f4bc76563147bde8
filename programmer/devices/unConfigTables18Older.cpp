// The configuration tables of the 23 form shapes of the older PIC18
// template. Rows follow each form from top to bottom: the combo boxes in
// the order of its left column, then the check boxes frame by frame. Field
// masks and bit numbers are the data sheets' CONFIGxx register fields; the
// item texts are the forms' own.
//
// Columns: Combo(control, label, byte, field mask, items[, MaxItem]);
// ComboValues(..., items, the field value of each item[, MaxItem]);
// Check(control, frame, designed caption, byte, bit mask).
#include "unConfigRows18.h"
#include "unDeviceData18.h"

namespace Pic18 {

namespace {

using namespace ConfigRows;

// ------------------------------------------------------------ item lists

constexpr const char *Postscale8[] = {"1:1", "1:2", "1:4", "1:8", "1:16", "1:32", "1:64", "1:128"};
// In the order of the field value in mask 0x03: item 1, with the boot block, is 0x01 in byte 4,
// and item 3 sets both bits.
constexpr const char *Mode[] = {"Ext. Microcontroller", "Microprocessor w/Boot", "Microprocessor", "Microcontroller"};
// Bit 0x01 of byte 5 cleared puts CCP2 on RB3, set puts it on RC1. The PIC18F8720 and 452 groups
// use these texts.
constexpr const char *Rb3Rc1[] = {"RB3", "RC1"};
constexpr const char *MclrG5[] = {"MCLR Disabled, RG5 Enabled", "MCLR Enabled, RG5 Disabled"};
// Eight texts fill the three-bit field 0x07 completely, so the rows need neither a value list nor
// a last-item limit.
constexpr const char *Osc452[] = {"LP", "XT", "HS", "RC", "EC-OSC2 as Clock Output", "EC-OSC2 as RA6",
                                  "HS-PLL Enabled", "RC-OSC2 as RA6"};

// PIC18F8680 group: twelve items for the four-bit field; items 7 and 11
// read alike and stand for 7 and 15.
constexpr const char *Osc8680[] = {"LP",
                                   "XT",
                                   "HS",
                                   "RC",
                                   "EC-OSC2 as Divide by 4 CLKOUT",
                                   "EC-OSC2 as RA6",
                                   "HS Hardware enabled 4X PLL",
                                   "RC-OSC2 as RA6",
                                   "EC-OSC2 as RA6, HW enabled 4X PLL",
                                   "EC-OSC2 as RA6, SW enabled 4X PLL",
                                   "HS Software enabled 4X PLL",
                                   "RC-OSC2 as RA6"};
// One value for each text of Osc8680, at the same index, so both lists must keep the same length
// and order. From item 8 on, index and value part: item 9 stands for 13. The values 8 to 11 have
// no item.
constexpr uint8_t Osc8680Values[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
// Used by the two larger shapes of the group only; Combos6680 drops the row.
constexpr const char *Eccp8680[] = {"P1B, P1C on RH7, RH6", "P1B, P1C on RE6, RE5"};
constexpr const char *Ccp2_8680[] = {"CCP2 on RE7", "CCP2 on RC1"};

// PIC18F8720 group.
constexpr const char *Tmr1Mux[] = {"Low Power Timer1 osc.", "Legacy Timer1 osc."};

// PIC18F8621 group.
constexpr const char *Osc8621[] = {"LP",
                                   "XT",
                                   "HS",
                                   "RC-OSC2 as Clock Output",
                                   "EC-OSC2 as Clock Output",
                                   "EC-OSC2 as RA6",
                                   "HS-PLL Enabled",
                                   "RC-OSC2 as RA6",
                                   "Reserved",
                                   "Reserved",
                                   "Reserved",
                                   "Reserved",
                                   "EC-OSC2 as RA6, PLL Ena.",
                                   "EC-OSC2 as RA6, sw PLL Ena.",
                                   "HS-sw PLL Enabled",
                                   "RC-OSC2 as RA6"};
// The value 0 text names a second pin in brackets, and the PIC18F6621 and 6525 rows keep the same
// text.
constexpr const char *Ccp2_8621[] = {"RE7 (RB3)", "RC1"};
constexpr const char *Eccp8621[] = {"ECCP1,3 on RH<7..4>", "ECCP1,3 on RE<6..3>"};

// PIC18F4539 group.
constexpr const char *Osc4539[] = {"Reserved",       "Reserved",
                                   "HS",             "Reserved",
                                   "EC-OSC2 as Divide by 4 Clk Output", "EC-OSC2 as RA6",
                                   "HS-PLL Enabled", "Reserved"};
// Replaces the shared watchdog row in this group, because item 0 does not switch the timer off for
// good but leaves it to the SWDTEN bit.
constexpr const char *Wdt4539[] = {"Disabled (control on SWDTEN bit)", "Enabled"};

// PIC18F4431 group. WINEN enables the window when 0: item 0 is the
// enabled window.
constexpr const char *Osc4431[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXT RC - RA6 as CLKOUT",
                                   "EC - RA6 as CLKOUT",
                                   "EC - RA6 as IO",
                                   "HS-PLL Enabled",
                                   "EXT RC - RA6 as IO",
                                   "INT RC - RA6 as IO, RA7 as IO",
                                   "INT RC - RA6 as CLKOUT, RA7 as IO",
                                   "EXT RC - RA6 as CLKOUT",
                                   "EXT RC - RA6 as CLKOUT",
                                   "EXT RC - RA6 as CLKOUT",
                                   "EXT RC - RA6 as CLKOUT",
                                   "EXT RC - RA6 as CLKOUT",
                                   "EXT RC - RA6 as CLKOUT"};
constexpr const char *Window4431[] = {"Enable window comparison", "Disable window comparison"};
// Bit 0x04 of byte 4 works inverted: cleared, it drives the outputs to their active states at
// reset; set, it keeps them disabled.
constexpr const char *PwmPin[] = {"Drive active states upon RESET", "Disabled upon RESET"};
// Value 0 means active low here and in HighPolarity alike. The even outputs are governed by bit
// 0x08 and the odd ones by bit 0x10.
constexpr const char *LowPolarity[] = {"PWM 0,2,4,6 active LOW", "PWM 0,2,4,6 active HIGH"};
constexpr const char *HighPolarity[] = {"PWM 1,3,5,7 active LOW", "PWM 1,3,5,7 active HIGH"};
// The Timer1 choice of this group sits in byte 4, mask 0x20. The T1OSCMX row of the PIC18F8720
// group has the same control name but uses byte 5, mask 0x02.
constexpr const char *Tmr1Mode[] = {"Standard (Legacy)", "Low power in Sleep mode"};
// The pin multiplexers of CONFIG3H (the 40/44-pin chips; 0 puts the
// function on PORTD).
constexpr const char *FltaMux[] = {"FLTA on RD4", "FLTA on RC1"};
// The pins are listed in the order of the signals: for value 0 SCK is on RD3, SDA on RD2 and SDO
// on RD1.
constexpr const char *SspMux[] = {"SCK, SDA, SDO on RD3, RD2, RD1", "SCK, SDA, SDO on RC5, RC4, RC7"};
constexpr const char *Pwm4Mux[] = {"PWM4 on RD5", "PWM4 on RB5"};
constexpr const char *ExtClockMux[] = {"TMR0/T5CKI on RD0", "TMR0/T5CKI on RC3"};

// PIC18F4320 and PIC18F1320 groups: twelve items, item 11 for 15 and for
// every value from 11 up.
constexpr const char *Osc4320[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXT RC-CLKOUT on RA6",
                                   "EC-CLKOUT on RA6",
                                   "EC-Port on RA6",
                                   "HS-PLL Enabled",
                                   "EXT RC-Port on RA6",
                                   "INT RC-Port on RA6, Port on RA7",
                                   "INT RC-CLKOUT on RA6, Port on RA7",
                                   "EXT RC-CLKOUT on RA6",
                                   "EXT RC-CLKOUT on RA6"};
// The items equal their values up to 10; the last one has to be 15, all four bits set, and not its
// own index 11. The row also passes 11 as its last item.
constexpr uint8_t Osc4320Values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15};
// For the PIC18F1320 shape, where MCLR shares its pin with RA5; its row replaces the Mclr3 one of
// the PIC18F4320 list.
constexpr const char *MclrA5[] = {"MCLR Disabled, RA5 Enabled", "RA5 Disabled, MCLR Enabled"};

// ------------------------------------------------------- common rows

constexpr TConfigControl OSCEN = Combo("ComboBox_OSCEN", "Osc. Switch Enable", 1, 0x20, EnabledDisabled);
// Item 0 is "enabled", so the cleared bit switches the timer on. Some groups call the control
// ComboBox_PWRTEN and therefore write their own row for the same bit.
constexpr TConfigControl PWRTE = Combo("ComboBox_PWRTE", "Power Up Timer", 2, 0x01, EnabledDisabled);
// One bit, 0x02, in this template. The brown-out voltage takes the two bits above it, which is why
// its mask is 0x0C and not 0x18.
constexpr TConfigControl BOREN = Combo("ComboBox_BOREN", "Brown Out Detect", 2, 0x02, DisabledEnabled);
constexpr TConfigControl BORV = Combo("ComboBox_BORV", "Brown Out Voltage", 2, 0x0C, Bor45);
// Item n divides by 2 to the power n and stands in bits 1 to 3: "1:32" is item 5, which gives 0x0A
// in byte 3. Bit 0x01 of that byte is the watchdog enable.
constexpr TConfigControl WDTPS8 = Combo("ComboBox_WDTPS", "Watchdog Postscale", 3, 0x0E, Postscale8);
constexpr TConfigControl PM = Combo("ComboBox_PM", "Processor Mode", 4, 0x03, Mode);
// Value 0 is the enabled wait, since the texts run from enabled to disabled.
constexpr TConfigControl WAIT = Combo("ComboBox_WAIT", "External Bus Wait", 4, 0x80, EnabledDisabled);
// For most groups here. The PIC18F4431 and 4320 groups take the shared LVP_RB5 row instead.
constexpr TConfigControl LVP = Combo("ComboBox_LVP", "Low Voltage Program", 6, 0x04, DisabledEnabled);
// Value 0 enables the debugger. The PIC18F8720, 4539 and 452 groups list this row where the others
// list the shared DEBUG row.
constexpr TConfigControl BKBUG = Combo("ComboBox_BKBUG", "Background Debug", 6, 0x80, EnabledDisabled);

// The protection boxes of one form: `blocks` code blocks with their
// captions (bit b of bytes 8, 10 and 12), the boot block, the data EEPROM
// and the configuration box. In each frame the code blocks come first, then
// the boot block and the data EEPROM (and the configuration box before them
// in the write frame), unless `eepromFirst`: then the data EEPROM (after the
// configuration box) and the boot block lead.
struct TBoxes {
  // Eight entries are the most that fit, as each block owns one bit of a byte. Entries that an
  // initializer leaves out are null, and AddBoxes does not read past Blocks.
  const char *Block[8];
  // Must not exceed the captions given, and has to suit the forced bytes of the shape's table,
  // which cover blocks without a box.
  int Blocks;
  // One caption serves three boxes: CPB, WRTB and EBTRB.
  const char *BootBlock;
  // Used for the write frame's configuration box only; the groups differ in "Config. Bits" and
  // "Configuration Bits".
  const char *ConfigCaption;
  // Changes the order of the rows, not their bytes or masks. Of the box sets below, Boxes8621 and
  // Boxes8525 set it.
  bool EepromFirst;
};

// Appends the three frames in the order CP, WRT, EBTR. Both layouts add the same boxes, so a new
// box has to be put into both branches.
constexpr void AddBoxes(TRowList &t, const TBoxes &b) {
  // Names are indexed by block number, eight to a frame, which matches the size of TBoxes::Block.
  // A larger Blocks value would fail in the constexpr evaluation of the lists.
  constexpr const char *Cp[] = {"CheckBox_CP0", "CheckBox_CP1", "CheckBox_CP2", "CheckBox_CP3",
                                "CheckBox_CP4", "CheckBox_CP5", "CheckBox_CP6", "CheckBox_CP7"};
  constexpr const char *Wrt[] = {"CheckBox_WRT0", "CheckBox_WRT1", "CheckBox_WRT2", "CheckBox_WRT3",
                                 "CheckBox_WRT4", "CheckBox_WRT5", "CheckBox_WRT6", "CheckBox_WRT7"};
  constexpr const char *Ebtr[] = {"CheckBox_EBTR0", "CheckBox_EBTR1", "CheckBox_EBTR2", "CheckBox_EBTR3",
                                  "CheckBox_EBTR4", "CheckBox_EBTR5", "CheckBox_EBTR6", "CheckBox_EBTR7"};
  // Adds the code-block boxes of one frame. Box i gets mask 1 << i in the given byte, so block 5
  // becomes 0x20. The caption comes from the box set and is the same in each frame.
  auto blocks = [&](TFrame frame, const char *const *names, uint8_t byte) {
    for (int i = 0; i < b.Blocks; ++i) t.Add(Check(names[i], frame, b.Block[i], byte, uint8_t(1 << i)));
  };
  // The six boxes outside the code blocks are made once, before the branch, so the two layouts
  // can't drift apart in their bits. The boot-block bits are 0x40 in bytes 9, 11 and 13.
  const TConfigControl cpb = Check("CheckBox_CPB", CP, b.BootBlock, 9, 0x40),
                       cpd = Check("CheckBox_CPD", CP, "Data EEPROM", 9, 0x80),
                       wrtc = Check("CheckBox_WRTC", WRT, b.ConfigCaption, 11, 0x20),
                       wrtb = Check("CheckBox_WRTB", WRT, b.BootBlock, 11, 0x40),
                       wrtd = Check("CheckBox_WRTD", WRT, "Data EEPROM", 11, 0x80),
                       ebtrb = Check("CheckBox_EBTRB", EBTR, b.BootBlock, 13, 0x40);
  if (b.EepromFirst) {
    // The data EEPROM stands above the boot block in this layout; the other branch puts the boot
    // block first.
    t.Add({cpd, cpb});
    blocks(CP, Cp, 8);
    // The configuration box leads the write frame here, before the EEPROM and the boot block.
    t.Add({wrtc, wrtd, wrtb});
    blocks(WRT, Wrt, 10);
    t.Add(ebtrb);
    blocks(EBTR, Ebtr, 12);
  } else {
    blocks(CP, Cp, 8);
    t.Add({cpb, cpd});
    blocks(WRT, Wrt, 10);
    // Here the configuration box follows the code blocks and still precedes the boot block.
    t.Add({wrtc, wrtb, wrtd});
    blocks(EBTR, Ebtr, 12);
    // The table-read frame has neither an EEPROM nor a configuration box, so the boot block alone
    // closes it.
    t.Add(ebtrb);
  }
}

// Puts the settings before the boxes. The result is returned by value and has to be stored in a
// namespace-scope list if a table is to refer to it.
constexpr TRowList WithBoxes(std::span<const TConfigControl> combos, const TBoxes &boxes) {
  TRowList t;
  t.Add(combos);
  AddBoxes(t, boxes);
  return t;
}

// --------------------------------------------------- PIC18F8680 group

constexpr TConfigControl Combos8680[] = {
    ComboValues("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc8680, Osc8680Values),
    OSCEN,
    PWRTE,
    BOREN,
    BORV,
    WDTEN,
    WDTPS,
    PM,
    WAIT,
    Combo("ComboBox_ECCPMX", "CCP1 PWM Outputs", 5, 0x02, Eccp8680),
    Combo("ComboBox_CCP2MX", "CCP2 Mux.", 5, 0x01, Ccp2_8680),
    Combo("ComboBox_MCLRE", "MCLRE Enable bit", 5, 0x80, MclrG5),
    STVREN,
    LVP,
    DEBUG,
};
// Block 0 starts at 0x0800, right after the boot block, and the fourth block ends at 0FFFF. The
// captions of this group have no "Code " in front.
constexpr TBoxes Boxes8680{{"00800-03FFF", "04000-07FFF", "08000-0BFFF", "0C000-0FFFF"}, 4, "00000-007FF",
                           "Config. Bits", false};
// Three captions for three blocks, ending at 0BFFF; the tables that use it force the bits of block
// 3.
constexpr TBoxes Boxes8585{{"00800-03FFF", "04000-07FFF", "08000-0BFFF"}, 3, "00000-007FF", "Config. Bits", false};
// Removing PM and WAIT empties byte 4, so the tables of these shapes list it among their defaults.
// Byte 5 keeps rows, because CCP2MX and MCLRE stay.
constexpr TRowList Combos6680 = Without(Combos8680, {"ComboBox_PM", "ComboBox_WAIT", "ComboBox_ECCPMX"});
// Two setting lists combined with two box sets give the four shapes: the settings depend on the
// external bus, the boxes on the number of blocks. The full PIC18F8680 list has 15 settings and 18
// boxes.
constexpr TRowList Rows8680 = WithBoxes(Combos8680, Boxes8680), Rows8585 = WithBoxes(Combos8680, Boxes8585),
                   Rows6680 = WithBoxes(Combos6680.Span(), Boxes8680),
                   Rows6585 = WithBoxes(Combos6680.Span(), Boxes8585);

// --------------------------------------------------- PIC18F8720 group

constexpr TConfigControl T1OSCMX = Combo("ComboBox_T1OSCMX", "Timer1 Oscillator MUX", 5, 0x02, Tmr1Mux);

// The PIC18F8720 rows; `t1oscmx` adds the Timer1 multiplexer, `bus` the
// processor mode and the bus wait.
constexpr TRowList Combos8720(bool t1oscmx, bool bus) {
  TRowList t;
  // These ten rows are common to all six shapes and come first; the optional rows follow at their
  // places on the form.
  t.Add({Combo("ComboBox_FOSC", "Oscillator", 1, 0x07, Osc452), WDTEN, WDTPS8, PWRTE, BOREN, BORV, LVP, BKBUG, OSCEN,
         Combo("ComboBox_CCP2MX", "CCP2 Mux", 5, 0x01, Rb3Rc1)});
  // Goes between the CCP2 multiplexer and the stack reset row, so it can't be moved to the end
  // with the bus rows.
  if (t1oscmx) t.Add(T1OSCMX);
  t.Add(STVREN);
  // These are the only rows of byte 4, so a shape with bus false needs byte 4 in its default list.
  // The wait comes before the mode here, unlike in the other groups.
  if (bus) t.Add({WAIT, PM});
  return t;
}
// The boot block is 0x200 bytes long, so block 0 starts at 0x0200 and covers 0x3E00 bytes; the
// other seven cover 0x4000 each. All eight bits of bytes 8, 10 and 12 have a box.
constexpr TBoxes Boxes8720{{"00200-03FFF", "04000-07FFF", "08000-0BFFF", "0C000-0FFFF", "10000-13FFF",
                            "14000-17FFF", "18000-1BFFF", "1C000-1FFFF"},
                           8, "00000-001FF", "Config. Bits", false};
// The first four blocks of Boxes8720. Bits 4 to 7 have no box, and the tables with this set force
// them.
constexpr TBoxes Boxes8620{{"00200-03FFF", "04000-07FFF", "08000-0BFFF", "0C000-0FFFF"}, 4, "00000-001FF",
                           "Config. Bits", false};
// Blocks of 0x2000 bytes behind a boot block of 0x800 bytes, so block 0 starts at 0x0800 and not
// at 0x0200.
constexpr TBoxes Boxes8520{{"00800-01FFF", "02000-03FFF", "04000-05FFF", "06000-07FFF"}, 4, "00000-007FF",
                           "Config. Bits", false};
// Combos8720 is called at compile time for each shape. Its span refers to a temporary list that
// lives until the end of the initializer, long enough for WithBoxes to take the rows.
constexpr TRowList Rows8720 = WithBoxes(Combos8720(false, true).Span(), Boxes8720),
                   Rows8620 = WithBoxes(Combos8720(true, true).Span(), Boxes8620),
                   Rows8520 = WithBoxes(Combos8720(true, true).Span(), Boxes8520),
                   Rows6720 = WithBoxes(Combos8720(false, false).Span(), Boxes8720),
                   Rows6620 = WithBoxes(Combos8720(false, false).Span(), Boxes8620),
                   Rows6520 = WithBoxes(Combos8720(false, false).Span(), Boxes8520);

// --------------------------------------------------- PIC18F8621 group

constexpr TConfigControl Combos8621[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc8621),
    Combo("ComboBox_OSCSEN", "Osc. Switch Enable", 1, 0x20, EnabledDisabled),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 2, 0x01, EnabledDisabled),
    Combo("ComboBox_BODEN", "Brown Out Detect", 2, 0x02, DisabledEnabled),
    BORV,
    WDTEN,
    WDTPS,
    PM,
    WAIT,
    Combo("ComboBox_CCP2MX", "CCP2 Mux", 5, 0x01, Ccp2_8621),
    Combo("ComboBox_ECCPMUX", "ECCP Mux", 5, 0x02, Eccp8621),
    Combo("ComboBox_MCLRE", "MCLR pin", 5, 0x80, MclrG5),
    STVREN,
    LVP,
    DEBUG,
};
// The flag true puts the EEPROM boxes ahead of the code blocks in the CP and WRT frames.
constexpr TBoxes Boxes8621{{"Code 00800-03FFF", "Code 04000-07FFF", "Code 08000-0BFFF", "Code 0C000-0FFFF"}, 4,
                           "Code 00000-007FF", "Configuration Bits", true};
constexpr TBoxes Boxes8525{{"Code 00800-03FFF", "Code 04000-07FFF", "Code 08000-0BFFF"}, 3, "Code 00000-007FF",
                           "Configuration Bits", true};
// The two shapes lose the ECCP multiplexer along with the bus rows. Bit 0x02 of byte 5 then has no
// control, and their forced bytes hold it at 1.
constexpr TRowList Combos6621 = Without(Combos8621, {"ComboBox_PM", "ComboBox_WAIT", "ComboBox_ECCPMUX"});
constexpr TRowList Rows8621 = WithBoxes(Combos8621, Boxes8621), Rows8525 = WithBoxes(Combos8621, Boxes8525),
                   Rows6621 = WithBoxes(Combos6621.Span(), Boxes8621),
                   Rows6525 = WithBoxes(Combos6621.Span(), Boxes8525);

// --------------------------------------------------- PIC18F4539 group

constexpr TConfigControl Combos4539[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x07, Osc4539),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 3, 0x01, Wdt4539),
    WDTPS8,
    PWRTE,
    BOREN,
    BORV,
    LVP,
    BKBUG,
    STVREN,
};
// Three blocks after a boot block of 0x200 bytes, the last ending at 05FFF. Block 3 has no box.
constexpr TBoxes Boxes4539{{"Code 00200-01FFF", "Code 02000-03FFF", "Code 04000-05FFF"}, 3, "Code 00000-001FF",
                           "Configuration Bits", false};
// Block 1 is only half as long as in Boxes4539: 02000-02FFF is 0x1000 bytes.
constexpr TBoxes Boxes4439{{"Code 00200-01FFF", "Code 02000-02FFF"}, 2, "Code 00000-001FF", "Configuration Bits",
                           false};
constexpr TRowList Rows4539 = WithBoxes(Combos4539, Boxes4539), Rows4439 = WithBoxes(Combos4539, Boxes4439);

// --------------------------------------------------- PIC18F4431 group

constexpr TConfigControl Combos4431[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc4431),
    FCMEN,
    IESO,
    Combo("ComboBox_PWRTEN", "Power Up Timer", 2, 0x01, EnabledDisabled),
    BOREN,
    BORV,
    WDTEN,
    WDTPS,
    Combo("ComboBox_WINEN", "Watchdog Timer Wnd.", 3, 0x20, Window4431),
    Combo("ComboBox_PWMPIN", "PWM Out RESET state", 4, 0x04, PwmPin),
    Combo("ComboBox_LPOL", "Low-side polarity", 4, 0x08, LowPolarity),
    Combo("ComboBox_HPOL", "High-side polarity", 4, 0x10, HighPolarity),
    Combo("ComboBox_T1OSCMX", "Tmr1 Oscillator mode", 4, 0x20, Tmr1Mode),
    Combo("ComboBox_MCLRE", "MCLR Enable Bit", 5, 0x80, Mclr3),
    Combo("ComboBox_FLTAMX", "FLTA Mux Bit", 5, 0x01, FltaMux),
    Combo("ComboBox_SSPMX", "SSP Mux Bit", 5, 0x04, SspMux),
    Combo("ComboBox_PWM4MX", "PWM4 Mux Bit", 5, 0x08, Pwm4Mux),
    Combo("ComboBox_EXCLKMX", "TMR0/T5CKI Mux Bit", 5, 0x10, ExtClockMux),
    STVREN,
    LVP_RB5,
    DEBUG,
};
// Blocks of 0x1000 bytes; block 0 is 0x200 shorter because of the boot block.
constexpr TBoxes Boxes4431{{"Code 00200-00FFF", "Code 01000-01FFF", "Code 02000-02FFF", "Code 03000-03FFF"}, 4,
                           "Code 00000-001FF", "Configuration Bits", false};
constexpr TBoxes Boxes4331{{"Code 00200-00FFF", "Code 01000-01FFF"}, 2, "Code 00000-001FF", "Configuration Bits",
                           false};
// Both shapes have the same settings. They differ in the boxes: Rows4331 has two fewer in each
// frame.
constexpr TRowList Rows4431 = WithBoxes(Combos4431, Boxes4431), Rows4331 = WithBoxes(Combos4431, Boxes4331);

// ----------------------------------------- PIC18F4320 and 1320 groups

constexpr TConfigControl Combos4320[] = {
    ComboValues("ComboBox_FOSC", "Oscillator", 1, 0x0F, Osc4320, Osc4320Values, 11),
    FCMEN,
    IESO,
    BORV,
    BOREN,
    PWRTE,
    WDTPS,
    WDTEN,
    Combo("ComboBox_MCLRE", "MCLR Enable Bit", 5, 0x80, Mclr3),
    Combo("ComboBox_PBADEN", "PORTB A/D Enable Bit", 5, 0x02, PortBDigital),
    Combo("ComboBox_CCP2MX", "CCP2 Mux Bit", 5, 0x01, Ccp2RB3),
    DEBUG,
    LVP_RB5,
    STVREN,
};
// The rows are removed first and the MCLR texts replaced afterwards. The inner list is a
// temporary, but it lives until the whole initializer is done, so its span stays valid for
// Replacing. The MCLR row stays, and byte 5 still has a control.
constexpr TRowList Combos1320 =
    Replacing(Without(Combos4320, {"ComboBox_PBADEN", "ComboBox_CCP2MX"}).Span(),
              {Combo("ComboBox_MCLRE", "MCLR Enable Bit", 5, 0x80, MclrA5)});
// Blocks of 0x800 bytes, the smallest here; block 0 covers 0x600 of them after the boot block.
constexpr TBoxes Boxes4320{{"Code 00200-007FF", "Code 00800-00FFF", "Code 01000-017FF", "Code 01800-01FFF"}, 4,
                           "Code 00000-001FF", "Configuration Bits", false};
constexpr TBoxes Boxes1320{{"Code 00200-00FFF", "Code 01000-01FFF"}, 2, "Code 00000-001FF", "Configuration Bits",
                           false};
constexpr TRowList Rows4320 = WithBoxes(Combos4320, Boxes4320), Rows1320 = WithBoxes(Combos1320.Span(), Boxes1320);

// --------------------------------------------------- PIC18F452 group

constexpr TConfigControl Combos452[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0x07, Osc452),
    WDTEN,
    WDTPS8,
    PWRTE,
    BOREN,
    BORV,
    LVP,
    BKBUG,
    OSCEN,
    Combo("ComboBox_CCP2MX", "CCP2 Mux", 5, 0x01, Rb3Rc1),
    STVREN,
};
// Shared by the PIC18F452 and 458 lists, which differ only in the CCP2 row.
constexpr TBoxes Boxes452{{"Code 00200-01FFF", "Code 02000-03FFF", "Code 04000-05FFF", "Code 06000-07FFF"}, 4,
                          "Code 00000-001FF", "Configuration Bits", false};
constexpr TBoxes Boxes442{{"Code 00200-01FFF", "Code 02000-03FFF"}, 2, "Code 00000-001FF", "Configuration Bits",
                          false};
// The CCP2 multiplexer is the only row of byte 5 in this group. Without it the byte has no
// control, which is why the PIC18F458 table uses Default0_4_5_7.
constexpr TRowList Combos458 = Without(Combos452, {"ComboBox_CCP2MX"});
constexpr TRowList Rows452 = WithBoxes(Combos452, Boxes452), Rows442 = WithBoxes(Combos452, Boxes442),
                   Rows458 = WithBoxes(Combos458.Span(), Boxes452);

// ------------------------------------------------------------ byte rules

constexpr uint8_t Default0_7[] = {0, 7};
// As a rule of these lists, a byte is named when the shape has no row for it. Shapes without the
// bus rows add byte 4.
constexpr uint8_t Default0_4_7[] = {0, 4, 7};
// For the PIC18F4539 group and the PIC18F458, whose lists have no row for byte 5 either.
constexpr uint8_t Default0_4_5_7[] = {0, 4, 5, 7};

constexpr TConfigBytes NoForced{};
// The position counts: 0x08 stands at indexes 8, 10 and 12, the bytes with the block bits of CP,
// WRT and EBTR. A value moved by one place would force a bit in the boot-block bytes.
constexpr TConfigBytes Block3Forced{0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x08, 0, 0x08, 0};
constexpr TConfigBytes Blocks23Forced{0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0x0C, 0, 0x0C, 0};
// 0xF0 is bits 4 to 7, the blocks that an eight-block shape has and the PIC18F8620 and 6620 lists
// don't.
constexpr TConfigBytes Blocks4To7Forced{0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0};
// PIC18F6621 and 6525: no ECCP multiplexer, its bit 1.
constexpr TConfigBytes Eccp6621Forced{0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
// Two rules in one: 0x02 in byte 5 for the missing multiplexer and the block 3 bits for a shape
// with three blocks.
constexpr TConfigBytes Eccp6525Forced{0, 0, 0, 0, 0, 0x02, 0, 0, 0x08, 0, 0x08, 0, 0x08, 0};
// PIC18F4539 group: the oscillator switch bit is always 1.
constexpr TConfigBytes Osc4539Forced{0, 0x20, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x08, 0, 0x08, 0};
// The oscillator bit 0x20 in byte 1 together with 0x0C for blocks 2 and 3, since this shape has
// two blocks; Osc4539Forced needs 0x08 alone.
constexpr TConfigBytes Osc4439Forced{0, 0x20, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0x0C, 0, 0x0C, 0};

constexpr const char *CodeProtect = "Code Protect";
constexpr const char *CodeProtectExt = "Code Protect (External Read protect)";

using H = TCaptionHandler;

// Fills in what all tables of this template share: no caption handler. The rows must be a list at
// namespace scope, because the table receives a span into it and a temporary list would be gone
// after the statement.
constexpr TConfigTable Table(const char *name, const TRowList &rows, std::span<const uint8_t> defaults,
                             const TConfigBytes &forced, const char *codeProtect, bool idBoxOutside) {
  return {name, rows.Span(), defaults, forced, H::None, codeProtect, idBoxOutside};
}

}  // namespace

// The ID group box stands below the configuration in every group but the
// PIC18F8621 and 4431 groups, whose configuration group box holds it.
const TConfigTable ConfigTable8680 = Table("PIC18F8680 shape", Rows8680, Default0_7, NoForced, CodeProtectExt, true);
// Three blocks in Boxes8585 call for Block3Forced; the settings are those of the PIC18F8680.
const TConfigTable ConfigTable8585 = Table("PIC18F8585 shape", Rows8585, Default0_7, Block3Forced, CodeProtectExt, true);
// Byte 4 is a default here because Combos6680 has no processor mode or wait row.
const TConfigTable ConfigTable6680 = Table("PIC18F6680 shape", Rows6680, Default0_4_7, NoForced, CodeProtectExt, true);
const TConfigTable ConfigTable6585 =
    Table("PIC18F6585 shape", Rows6585, Default0_4_7, Block3Forced, CodeProtectExt, true);
const TConfigTable ConfigTable8720 = Table("PIC18F8720 shape", Rows8720, Default0_7, NoForced, CodeProtectExt, true);
// Boxes8620 stops at block 3, so the bits of blocks 4 to 7 are forced; the PIC18F8720 has boxes
// for them and forces nothing.
const TConfigTable ConfigTable8620 =
    Table("PIC18F8620 shape", Rows8620, Default0_7, Blocks4To7Forced, CodeProtectExt, true);
const TConfigTable ConfigTable8520 = Table("PIC18F8520 shape", Rows8520, Default0_7, NoForced, CodeProtectExt, true);
const TConfigTable ConfigTable6720 = Table("PIC18F6720 shape", Rows6720, Default0_4_7, NoForced, CodeProtectExt, true);
const TConfigTable ConfigTable6620 =
    Table("PIC18F6620 shape", Rows6620, Default0_4_7, Blocks4To7Forced, CodeProtectExt, true);
const TConfigTable ConfigTable6520 = Table("PIC18F6520 shape", Rows6520, Default0_4_7, NoForced, CodeProtectExt, true);
// The PIC18F8621 group uses the shorter title and passes false for the ID box, in all four of its
// tables.
const TConfigTable ConfigTable8621 = Table("PIC18F8621 shape", Rows8621, Default0_7, NoForced, CodeProtect, false);
const TConfigTable ConfigTable6621 =
    Table("PIC18F6621 shape", Rows6621, Default0_4_7, Eccp6621Forced, CodeProtect, false);
const TConfigTable ConfigTable8525 = Table("PIC18F8525 shape", Rows8525, Default0_7, Block3Forced, CodeProtect, false);
// Has both gaps, the missing ECCP multiplexer and the missing block 3, and so needs the combined
// forced bytes.
const TConfigTable ConfigTable6525 =
    Table("PIC18F6525 shape", Rows6525, Default0_4_7, Eccp6525Forced, CodeProtect, false);
// The rows offer no oscillator switch, so its bit comes from the forced bytes; bytes 4 and 5 have
// no row at all.
const TConfigTable ConfigTable4539 =
    Table("PIC18F4539 shape", Rows4539, Default0_4_5_7, Osc4539Forced, CodeProtectExt, true);
const TConfigTable ConfigTable4439 =
    Table("PIC18F4439 shape", Rows4439, Default0_4_5_7, Osc4439Forced, CodeProtectExt, true);
// Byte 4 is not a default although there is no external bus: the PWM and Timer1 rows of this group
// use it.
const TConfigTable ConfigTable4431 = Table("PIC18F4431 shape", Rows4431, Default0_7, NoForced, CodeProtectExt, false);
const TConfigTable ConfigTable4331 = Table("PIC18F4331 shape", Rows4331, Default0_7, Blocks23Forced, CodeProtectExt, false);
const TConfigTable ConfigTable4320 = Table("PIC18F4320 shape", Rows4320, Default0_4_7, NoForced, CodeProtectExt, true);
const TConfigTable ConfigTable1320 = Table("PIC18F1320 shape", Rows1320, Default0_4_7, NoForced, CodeProtectExt, true);
const TConfigTable ConfigTable458 = Table("PIC18F458 shape", Rows458, Default0_4_5_7, NoForced, CodeProtectExt, true);
const TConfigTable ConfigTable452 = Table("PIC18F452 shape", Rows452, Default0_4_7, NoForced, CodeProtectExt, true);
// The PIC18F452 settings with two code blocks, hence the forced bits of blocks 2 and 3.
const TConfigTable ConfigTable442 = Table("PIC18F442 shape", Rows442, Default0_4_7, Blocks23Forced, CodeProtectExt, true);

}  // namespace Pic18
