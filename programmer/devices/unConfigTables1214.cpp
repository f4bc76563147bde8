// The configuration tables of the 12-bit and 14-bit form layouts: rows in
// the forms' order, with the forms' control names, labels, item texts and
// radio captions (captions of the layout's representative; the members'
// differences are the device rows' caption overrides, and the PIC16F818,
// whose write-protect choices differ, has a table of its own).
//
//   Combo(name, label, high bit, low bit, items[, word])
//   Split(name, label, items)            oscillator: bits 1-0 and 4
//   Radio(name, group, label, mask, value, caption[, set])
#include <array>
#include <string_view>

#include "unDeviceData1214.h"

namespace {

// Describes the configuration words of the 12-bit and 14-bit PICs as constant data. Small makers
// fill one row each, arrays gather the rows of a device group, and Table or Table2 wraps an array
// with its word count, the bits to hold at one and the bits to show. Item texts are listed in
// order of the field's value, so their position is part of the data and must not be changed for
// looks. A row and the forced bits of its table belong together: when a row gains or loses bits,
// the forced mask has to be checked again.
constexpr TConfigControl Combo(const char *name, const char *label, uint8_t high, uint8_t low, TItemList items,
                               uint8_t word = 1) {
  TConfigControl r;
  r.Control = name;
  r.Label = label;
  r.Word = word;
  r.Kind = TConfigKind::Field;
  r.High = high;
  r.Low = low;
  r.Items = items;
  return r;
}

// Bits 4 and 0 are only the outer ends here: bits 2 and 3 between them belong to the watchdog and
// power-up timer rows. The SplitOsc kind marks that the field is not the plain range 4 to 0. Bit 4
// is the top bit of the item number, so item 5 (binary 101) means bit 4 set and bits 1-0 equal to
// 01, that is 0x11.
constexpr TConfigControl Split(const char *name, const char *label, TItemList items) {
  TConfigControl r = Combo(name, label, 4, 0, items);
  r.Kind = TConfigKind::SplitOsc;
  return r;
}

// Mask picks the bits that identify the choice, Value is this button's code within them, and Set
// is the pattern that goes with choosing it. Set may reach beyond Mask when the device holds the
// same code twice, as in the PIC16F877 rows. Word is not assigned, so a radio row keeps the
// default of the struct.
constexpr TConfigControl Radio(const char *name, const char *group, const char *label, uint16_t mask, uint16_t value,
                               const char *caption, uint16_t set) {
  TConfigControl r;
  r.Control = name;
  r.Label = label;
  r.Kind = TConfigKind::Radio;
  r.Group = group;
  r.Caption = caption;
  r.Mask = mask;
  r.Value = value;
  r.Set = set;
  return r;
}

// The usual case, where the code and the pattern are the same bits. It forwards to the
// seven-argument form, which therefore has to be declared first.
constexpr TConfigControl Radio(const char *name, const char *group, const char *label, uint16_t mask, uint16_t value,
                               const char *caption) {
  return Radio(name, group, label, mask, value, caption, value);
}

// Works on its own copy of the row, so it can wrap a maker call inside a table. TakesPart is left
// alone, which is the difference from NotSupported.
constexpr TConfigControl Disabled(TConfigControl r) {
  r.Disabled = true;
  return r;
}

// For a code that the device does not define: the button is disabled and is also taken out of the
// group's choices through TakesPart. The row itself stays in the table, so the layout keeps its
// full set of buttons.
constexpr TConfigControl NotSupported(TConfigControl r) {
  r.Disabled = true;
  r.TakesPart = false;
  return r;
}

// The position in the list is the value of the bit: here 0 is "Disabled" and 1 is "Enabled".
constexpr const char *DisEn[] = {"Disabled", "Enabled"};
// The reverse order, for bits that switch their function on when clear, such as PWRTE, CPD and
// DEBUG. Swapping the two lists in a row would show, and select, the opposite of what the chip
// does.
constexpr const char *EnDis[] = {"Enabled", "Disabled"};
// Two-bit oscillator code, 00 to 11, so "RC" is the erased value 11.
constexpr const char *Fosc4[] = {"LP", "XT", "HS", "RC"};
constexpr const char *Fosc12[] = {"LP", "XT", "INTOSC", "EXTRC"};

constexpr const char CP[] = "Code Protect";
constexpr const char WRT[] = "FLASH Program Memory Write Enable";

// ------------------------------------------------------- PIC16F946 group

constexpr const char *Fosc946[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EC - RA6 as I/O, RA7 as CLKIN",
                                   "INTOSCIO - RA6 as I/O, RA7 as I/O",
                                   "INTOSC -  RA6 as CLKOUT, RA7 as I/O",
                                   "RCIO - RA6 as I/O, RA7 as RC",
                                   "RC -  RA6 as CLKOUT, RA7 as RC"};
// Indexed by bits 9-8 taken together: 01 gives "BOD controlled by SBODEN", 11 gives "BOD Enabled".
constexpr const char *Boden946[] = {"BOD Disabled", "BOD controlled by SBODEN", "BOD Enabled, in sleep Disabled",
                                    "BOD Enabled"};
constexpr const char *Debug946[] = {"ICD Enabled", "ICD Disabled"};

// The rows cover bits 0 to 12 without a gap. Bit 13 has no control, which is why this group's
// table forces 0x2000 and shows only 0x1FFF.
constexpr TConfigControl Rows946[] = {
    Combo("ComboBox_FOSC", "Oscillator", 2, 0, Fosc946),
    Combo("ComboBox_WDTE", "Watchdog Timer", 3, 3, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 4, 4, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Radio("RadioButton_CP0", "CP", CP, 0x40, 0, "0000h - 1FFFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x40, 0x40, "None"),
    Combo("ComboBox_CPD", "Data EE Protect", 7, 7, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 9, 8, Boden946),
    Combo("ComboBox_IESO", "Int-Ext Switchover", 10, 10, DisEn),
    Combo("ComboBox_FCMEN", "Fail-safe Clk. Monitor", 11, 11, DisEn),
    Combo("ComboBox_DEBUG", "Debug", 12, 12, Debug946),
};

// ------------------------------------- PIC16F785, PIC16F690 and PIC16F639

constexpr const char *Fosc785[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EC - RA4 as I/O, RA5 as CLKIN",
                                   "INTOSCIO - RA4 as I/O, RA5 as I/O",
                                   "INTOSC -  RA4 as CLKOUT, RA5 as I/O",
                                   "RCIO - RA4 as I/O, RA5 as RC",
                                   "RC -  RA4 as CLKOUT, RA5 as RC"};

// Same bit layout as the PIC16F946 rows, but without the debug bit, and with oscillator texts that
// name RA4 and RA5 in place of RA6 and RA7.
constexpr TConfigControl Rows785[] = {
    Combo("ComboBox_FOSC", "Oscillator", 2, 0, Fosc785),
    Combo("ComboBox_WDTE", "Watchdog Timer", 3, 3, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 4, 4, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Radio("RadioButton_CP0", "CP", CP, 0x40, 0, "0000h - 07FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x40, 0x40, "None"),
    Combo("ComboBox_CPD", "Data EE Protect", 7, 7, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 9, 8, Boden946),
    Combo("ComboBox_IESO", "Int-Ext Switchover", 10, 10, DisEn),
    Combo("ComboBox_FCMEN", "Fail-safe Clk. Monitor", 11, 11, DisEn),
};

// Differs from the PIC16F785 rows in the caption of the protected range only, 0FFFh in place of
// 07FFh. A change to the shared bit layout has to be made in both arrays.
constexpr TConfigControl Rows690[] = {
    Combo("ComboBox_FOSC", "Oscillator", 2, 0, Fosc785),
    Combo("ComboBox_WDTE", "Watchdog Timer", 3, 3, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 4, 4, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Radio("RadioButton_CP0", "CP", CP, 0x40, 0, "0000h - 0FFFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x40, 0x40, "None"),
    Combo("ComboBox_CPD", "Data EE Protect", 7, 7, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 9, 8, Boden946),
    Combo("ComboBox_IESO", "Int-Ext Switchover", 10, 10, DisEn),
    Combo("ComboBox_FCMEN", "Fail-safe Clk. Monitor", 11, 11, DisEn),
};

constexpr const char *Fosc639[] = {"LP",         "XT",            "HS",        "EC, RA4-I/O, RA5-CLKIN",
                                   "INTOSC I/O", "INTOSC CLKOUT", "EXTRC I/O", "EXTRC CLKOUT"};
constexpr const char *Boden639[] = {"BOD and SBODEN Dis.", "SBODEN Enabled", "BOD Ena.not in Sleep, SBODEN Dis.",
                                    "BOD Ena. SBODEN Dis."};
constexpr const char *Wure639[] = {"Enabled", "Wake and Cont. Ena."};

// Bit 12, the debug bit in the PIC16F946 rows, holds the wake-up reset choice here. Its item texts
// follow the active-low order, with 0 as "Enabled".
constexpr TConfigControl Rows639[] = {
    Combo("ComboBox_FOSC", "Oscillator", 2, 0, Fosc639),
    Combo("ComboBox_WDTE", "Watchdog Timer", 3, 3, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 4, 4, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Radio("RadioButton_CP0", "CP", CP, 0x40, 0, "0000h - 07FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x40, 0x40, "None"),
    Combo("ComboBox_CPD", "Data EE Protect", 7, 7, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 9, 8, Boden639),
    Combo("ComboBox_IESO", "Int-Ext Switchover", 10, 10, DisEn),
    Combo("ComboBox_FCMEN", "Fail-safe Clk. Monitor", 11, 11, DisEn),
    Combo("ComboBox_WURE", "Wake-up Reset", 12, 12, Wure639),
};

// ------------------------------------------------------- PIC16F676 group

constexpr const char *Fosc676[] = {"LP",        "XT",           "HS",     "EC I/O",
                                   "INTRC I/O", "INTRC CLKOUT", "RC I/O", "RC CLKOUT"};
// The texts carry their own code, since the field in bits 13-12 is a calibration value and not a
// choice of function.
constexpr const char *Bandgap676[] = {"0 - Lowest", "1", "2", "3 - Highest"};

// The bits sit differently from the groups above: brown-out detect is a single bit at 6, which
// moves code protection up to 0x80 and data protection to bit 8.
constexpr TConfigControl Rows676[] = {
    Combo("ComboBox_FOSC", "Oscillator", 2, 0, Fosc676),
    Combo("ComboBox_WDTE", "Watchdog Timer", 3, 3, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 4, 4, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Combo("ComboBox_BODEN", "Brown Out Detect", 6, 6, DisEn),
    Radio("RadioButton_CP0", "CP", CP, 0x80, 0, "0000h - 03FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x80, 0x80, "None"),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Combo("ComboBox_BG", "Bandgap Cal. Voltage", 13, 12, Bandgap676),
};

// ----------------------------------------------------- PIC16F877A group

constexpr TConfigControl Rows877A[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, DisEn),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Radio("RadioButton_WRT0", "WRT", WRT, 0x600, 0, "0000h - 0FFFh Write protected"),
    Radio("RadioButton_WRT1", "WRT", WRT, 0x600, 0x200, "0000h - 07FFh Write protected"),
    Radio("RadioButton_WRT2", "WRT", WRT, 0x600, 0x400, "0000h - 00FFh Write protected"),
    Radio("RadioButton_WRT3", "WRT", WRT, 0x600, 0x600, "Write protection Off"),
    Combo("ComboBox_DEBUG", "Background Debug", 11, 11, EnDis),
    Radio("RadioButton_CP0", "CP", CP, 0x2000, 0, "0000h - 1FFFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x2000, 0x2000, "None"),
};

// ------------------------------------------ PIC16F877 and PIC16F872 groups

constexpr TConfigControl Rows877[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, DisEn),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Combo("ComboBox_WRT", "Flash Program Write", 9, 9, DisEn),
    Combo("ComboBox_DEBUG", "Background Debug", 11, 11, EnDis),
    Radio("RadioButton_CP0", "CP", CP, 0x30, 0, "0000h - 1FFFh ( All )", 0),
    Radio("RadioButton_CP1", "CP", CP, 0x30, 0x10, "1000h - 1FFFh", 0x1010),
    Radio("RadioButton_CP2", "CP", CP, 0x30, 0x20, "1F00h - 1FFFh", 0x2020),
    Radio("RadioButton_CP3", "CP", CP, 0x30, 0x30, "None", 0x3030),
};

// Keeps the four-button layout of the PIC16F877 group although only codes 00 and 11 are offered.
// The rows for 01 and 10 go through NotSupported, so those buttons are present but take no part.
// The set patterns repeat the code in bits 13-12 as in that group: "None" is 0x30 under the mask
// and 0x3030 as a whole.
constexpr TConfigControl Rows872[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, DisEn),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Combo("ComboBox_WRT", "Flash Program Write", 9, 9, DisEn),
    Combo("ComboBox_DEBUG", "Background Debug", 11, 11, EnDis),
    Radio("RadioButton_CP0", "CP", CP, 0x30, 0, "0000h - 07FFh ( All )", 0),
    NotSupported(Radio("RadioButton_CP1", "CP", CP, 0x30, 0x10, "Not supported", 0x1010)),
    NotSupported(Radio("RadioButton_CP2", "CP", CP, 0x30, 0x20, "Not supported", 0x2020)),
    Radio("RadioButton_CP3", "CP", CP, 0x30, 0x30, "None", 0x3030),
};

// ------------------------------------------ PIC16F819 and PIC16F88 groups

constexpr const char *Fosc819[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXTCLK; RA6 as I/O",
                                   "INTRC; RA6 and RA7 as I/O",
                                   "INTRC; RA6 as CLKO; RA7 as I/O",
                                   "EXTRC; RA6 as I/O",
                                   "EXTRC; RA6 as CLKO"};
// Bit 5 chooses what the RA5 pin does, so the texts name the pin function for 0 and 1 in place of
// disabled and enabled. The PIC16F88 rows use this list too.
constexpr const char *Mclre819[] = {"RA5 as I/O pin", "RA5 as MCLR pin"};
constexpr const char *Lvp819[] = {"Disabled; RB3 as I/O", "Enabled; RB3 as PGM"};
// A clear bit 12 puts CCP1 on RB3 and a set one on RB2. The PIC16F88 has a list of its own because
// its second choice is RB0.
constexpr const char *Ccpmx819[] = {"RB3", "RB2"};

// Together these rows use all 14 bits: the oscillator takes 4, 1 and 0, the write-protect group
// takes 10-9, and the others fill the gaps. That is why the table of this group forces no ones.
constexpr TConfigControl Rows819[] = {
    Split("ComboBox_FOSC", "Oscillator", Fosc819),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, Mclre819),
    Combo("ComboBox_BOREN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, Lvp819),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Radio("RadioButton_WRT0", "WRT", WRT, 0x600, 0, "0000h - 05FFh Write protected"),
    Radio("RadioButton_WRT1", "WRT", WRT, 0x600, 0x200, "0000h - 03FFh Write protected"),
    Radio("RadioButton_WRT2", "WRT", WRT, 0x600, 0x400, "0000h - 01FFh Write protected"),
    Radio("RadioButton_WRT3", "WRT", WRT, 0x600, 0x600, "None"),
    Combo("ComboBox_DEBUG", "In-Circuit Debugger", 11, 11, EnDis),
    Combo("ComboBox_CCPMX", "CCP1 pin selection", 12, 12, Ccpmx819),
    Radio("RadioButton_CP0", "CP", CP, 0x2000, 0, "0000h - 07FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x2000, 0x2000, "None"),
};

// The PIC16F818 (1 K words): WRT 01 protects 0000h-03FFh and 10
// 0000h-01FFh; the chip names no range for WRT 00, so that button is not
// offered (a word that holds 00 keeps it, as the group remembers).
constexpr std::array<TConfigControl, std::size(Rows819)> Rows818 = [] {
  // The length comes from Rows819, so a row added there also appears here. The lambda runs at
  // compile time and fills a fresh array, as Rows819 itself is constant.
  std::array<TConfigControl, std::size(Rows819)> rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each row begins as a copy, so one that no branch below picks out, such as the oscillator or
    // the "None" buttons, is taken over unchanged.
    TConfigControl r = Rows819[i];
    // Rows are found by the text of the control name and not by position, so reordering Rows819
    // does no harm. Renaming a control there does: no branch would match it, and the PIC16F819
    // caption would pass through without a compile error.
    const std::string_view name = r.Control;
    // This row is built anew so that NotSupported can wrap it; its mask 0x600 and value 0 must
    // stay the same as in Rows819. The other branches touch the caption alone and so keep their
    // codes: WRT1 remains 0x200 and WRT2 remains 0x400.
    if (name == "RadioButton_WRT0") r = NotSupported(Radio("RadioButton_WRT0", "WRT", WRT, 0x600, 0, "Not supported"));
    else if (name == "RadioButton_WRT1") r.Caption = "0000h - 03FFh Write protected";
    else if (name == "RadioButton_WRT2") r.Caption = "0000h - 01FFh Write protected";
    else if (name == "RadioButton_CP0") r.Caption = "0000h - 03FFh ( All )";
    rows[i] = r;
  }
  return rows;
}();

constexpr const char *Fosc88[] = {"LP",
                                  "XT",
                                  "HS",
                                  "EXTCLK; RA6 as I/O",
                                  "INTRC; RA6 as I/O",
                                  "INTRC; RA6 as CLKO",
                                  "EXTRC; RA6 as I/O",
                                  "EXTRC; RA6 as CLKO"};
constexpr const char *Ccpmx88[] = {"RB3", "RB0"};

// Two configuration words. The last two rows pass 2 as their word, so their bits 0 and 1 do not
// clash with the oscillator's bits 0 and 1 in word 1. Without that argument they would fall back
// to word 1 and overlap the oscillator field.
constexpr TConfigControl Rows88[] = {
    Split("ComboBox_FOSC", "Oscillator", Fosc88),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, Mclre819),
    Combo("ComboBox_BOREN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, Lvp819),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Radio("RadioButton_WRT0", "WRT", WRT, 0x600, 0, "0000h - 0FFFh Write protected"),
    Radio("RadioButton_WRT1", "WRT", WRT, 0x600, 0x200, "0000h - 07FFh Write protected"),
    Radio("RadioButton_WRT2", "WRT", WRT, 0x600, 0x400, "0000h - 00FFh Write protected"),
    Radio("RadioButton_WRT3", "WRT", WRT, 0x600, 0x600, "None"),
    Combo("ComboBox_DEBUG", "In-Circuit Debugger", 11, 11, EnDis),
    Combo("ComboBox_CCPMX", "CCP1 pin selection", 12, 12, Ccpmx88),
    Radio("RadioButton_CP0", "CP", CP, 0x2000, 0, "0000h - 0FFFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x2000, 0x2000, "None"),
    Combo("ComboBox_FCMEN", "Fail-safe Clock mon.", 0, 0, DisEn, 2),
    Combo("ComboBox_IESO", "Int./Ext. switch over", 1, 1, DisEn, 2),
};

// ------------------------------------------------------- PIC16F777 group

constexpr const char *Fosc777[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EXTCLK, RA6-Port I/O",
                                   "INTRC, RA6 and RA7-Port I/O",
                                   "INTRC, RA6-CLKO, RA7-Port I/O",
                                   "EXTRC, RA6-Port I/O",
                                   "EXTRC, RA6-CLKO"};
// Four choices for a setting that has only one bit in word 1, which is why the row needs the
// TwoWords kind.
constexpr const char *Boren777[] = {"Disabled", "Controlled by SBOREN", "Enabled, Disabled in Sleep", "Enabled"};
// Voltages fall as the code in bits 8-7 rises: 00 is 4.5 and 11 is 2.0.
constexpr const char *Borv777[] = {"4.5", "4.2", "2.7", "2.0"};
constexpr const char *Ccpmx777[] = {"RB3", "RC1"};

// Combo makes a Field row for bit 6, which could tell only two items apart. The kind is then
// changed to TwoWords, because the four items need a second bit from the other word. It is a
// function so that the change can be made inside a constant expression.
constexpr TConfigControl Boren777Row() {
  TConfigControl r = Combo("ComboBox_BOREN", "Brown-Out Reset", 6, 6, Boren777);
  r.Kind = TConfigKind::TwoWords;
  return r;
}

// Bits 8 and 7, which hold data protection and low-voltage programming in the PIC16F88 rows, are
// the brown-out voltage here. Bits 10 and 9 have no row; they are the 0x600 forced in word 1.
constexpr TConfigControl Rows777[] = {
    Split("ComboBox_FOSC", "Oscillator", Fosc777),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_MCLRE", "MCLR function", 5, 5, DisEn),
    Boren777Row(),
    Combo("ComboBox_BORV", "Brown-Out Voltage", 8, 7, Borv777),
    Combo("ComboBox_DEBUG", "In-Circuit Debugger", 11, 11, EnDis),
    Combo("ComboBox_CCPMX", "CCP2 pin Selection", 12, 12, Ccpmx777),
    Radio("RadioButton_CP0", "CP", CP, 0x2000, 0, "0000h - 1FFFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x2000, 0x2000, "None"),
    Combo("ComboBox_FCMEN", "Fail-safe Clk. Monitor", 0, 0, DisEn, 2),
    Combo("ComboBox_IESO", "Int./Ext. Switchover", 1, 1, DisEn, 2),
};

// ------------------------------------------------------------- PIC16F716

constexpr const char *Borv716[] = {"2.5", "4.0"};

// The brown-out voltage is a single bit, and its list rises with the value, 0 for 2.5 and 1 for
// 4.0, unlike the falling list of the PIC16F777.
constexpr TConfigControl Rows716[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_BOREN", "Brown-Out Reset", 6, 6, DisEn),
    Combo("ComboBox_BORV", "Brown-Out Voltage", 7, 7, Borv716),
    Radio("RadioButton_CP0", "CP", CP, 0x2000, 0, "0000h - 07FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x2000, 0x2000, "None"),
};

// ------------------------------- PIC16F648A, PIC16F628 and PIC16F627 groups

constexpr const char *Fosc648A[] = {"LP",
                                    "XT",
                                    "HS",
                                    "EXTCLK",
                                    "INTOSC RA6 as I/O",
                                    "INTOSC RA6 as CLKOUT",
                                    "RC osc. RA6 as I/O",
                                    "RC osc. RA6 as CLKOUT"};
constexpr const char *Mclre648A[] = {"Disabled - RA5 as I/O", "Enabled - RA5 as MCLR"};
// Used by both the PIC16F628 and the PIC16F627 rows, so an edit here changes both tables.
constexpr const char *Fosc628[] = {"LP",        "XT",           "HS",     "EC I/O",
                                   "INTRC I/O", "INTRC CLKOUT", "ER I/O", "ER CLKOUT"};

// Code protection is the single bit 13, where the PIC16F628 rows spread it over four bits. Bits 9
// to 12 are left without a row and appear as 0x1E00 in the table.
constexpr TConfigControl Rows648A[] = {
    Split("ComboBox_FOSC", "Oscillator", Fosc648A),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, Mclre648A),
    Combo("ComboBox_BOREN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, DisEn),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Radio("RadioButton_CP0", "CP", CP, 0x2000, 0, "0000h - 0FFFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x2000, 0x2000, "None"),
};

// The two-bit protection code stands twice in bits 13-10, and the mask covers both copies: code 01
// becomes 0101, which is 0x1400, and 10 becomes 1010, which is 0x2800. A word whose copies differ,
// such as 0x2400, equals none of the four values.
constexpr TConfigControl Rows628[] = {
    Split("ComboBox_FOSC", "Oscillator", Fosc628),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Combo("ComboBox_BOREN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, DisEn),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Radio("RadioButton_CP0", "CP", CP, 0x3C00, 0, "0000h - 07FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x3C00, 0x1400, "0200h - 07FFh"),
    Radio("RadioButton_CP2", "CP", CP, 0x3C00, 0x2800, "0400h - 07FFh"),
    Radio("RadioButton_CP3", "CP", CP, 0x3C00, 0x3C00, "None"),
};

// The bits are those of the PIC16F628, with ranges that end at 03FFh. Codes 0x2800 and 0x3C00 both
// carry the caption "None"; the first is disabled, so 0x3C00 is the one left to choose. It uses
// Disabled and not NotSupported, so its TakesPart is untouched.
constexpr TConfigControl Rows627[] = {
    Split("ComboBox_FOSC", "Oscillator", Fosc628),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
    Combo("ComboBox_BOREN", "Brown Out Detect", 6, 6, DisEn),
    Combo("ComboBox_LVP", "Low Voltage Program", 7, 7, DisEn),
    Combo("ComboBox_CPD", "Data EE Protect", 8, 8, EnDis),
    Radio("RadioButton_CP0", "CP", CP, 0x3C00, 0, "0000h - 03FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x3C00, 0x1400, "0200h - 03FFh"),
    Disabled(Radio("RadioButton_CP2", "CP", CP, 0x3C00, 0x2800, "None")),
    Radio("RadioButton_CP3", "CP", CP, 0x3C00, 0x3C00, "None"),
};

// ------------------------------------------------------------- PIC16F505

constexpr const char *Fosc505[] = {"LP",
                                   "XT",
                                   "HS",
                                   "EC - RB4 as IO",
                                   "INTOSC - RB4 as IO",
                                   "INTOSC - RB4 as CLKO",
                                   "EXTRC - RB4 as IO",
                                   "EXTRC - RB4 as CLKO"};

// A 12-bit word with a three-bit oscillator field, which pushes the watchdog to bit 3, code
// protection to bit 4 and MCLR to bit 5. In the other 12-bit tables each of these that is present
// sits one bit lower.
constexpr TConfigControl Rows505[] = {
    Combo("ComboBox_FOSC", "Oscillator", 2, 0, Fosc505),
    Combo("ComboBox_WDTE", "Watchdog Timer", 3, 3, DisEn),
    Radio("RadioButton_CP0", "CP", CP, 0x10, 0, "0040h - 03FFh ( All )"),
    Radio("RadioButton_CP1", "CP", CP, 0x10, 0x10, "None"),
    Combo("ComboBox_MCLRE", "Master Clear", 5, 5, DisEn),
};

// --------------------------- 14-bit forms with EEPROM (PIC16F84A, 84, 83)

constexpr TConfigControl Rows84A[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTEN", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTEN", "Power Up Timer", 3, 3, EnDis),
    Radio("RadioButton_CP1", "CP", CP, 0x3FF0, 0x3FF0, "None"),
    Radio("RadioButton_CP0", "CP", CP, 0x3FF0, 0, "0000h - 03FFh ( All )"),
};

// ------------------------- 14-bit forms without EEPROM (PIC16F77 group, 72)

constexpr TConfigControl Rows77[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_BODEN", "Brown Out Detect", 6, 6, DisEn),
    Radio("RadioButton_CP1", "CP", CP, 0x10, 0x10, "None"),
    Radio("RadioButton_CP0", "CP", CP, 0x10, 0, "0000h - 1FFFh ( All )"),
};

// Uses the same bits as the PIC16F77 rows; the brown-out control has another name and label, and
// the protected range ends at 07FFh.
constexpr TConfigControl Rows72[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc4),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_PWRTE", "Power Up Timer", 3, 3, EnDis),
    Combo("ComboBox_BOREN", "Brown-Out Reset", 6, 6, DisEn),
    Radio("RadioButton_CP1", "CP", CP, 0x10, 0x10, "None"),
    Radio("RadioButton_CP0", "CP", CP, 0x10, 0, "0000h - 07FFh ( All )"),
};

// ----------------------------------------- 12-bit forms (PIC16F59, 57, 54)

constexpr TConfigControl Rows59[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc12),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Radio("RadioButton_CP1", "CP", CP, 0x8, 0x8, "None"),
    Radio("RadioButton_CP0", "CP", CP, 0x8, 0, "0040h - 07FFh ( All )"),
};

// ----------------------------- 12-bit OSCCAL forms (PIC12F509 and PIC12F508)

constexpr TConfigControl Rows509[] = {
    Combo("ComboBox_FOSC", "Oscillator", 1, 0, Fosc12),
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_MCLRE", "Master Clear", 4, 4, DisEn),
    Radio("RadioButton_CP1", "CP", CP, 0x8, 0x8, "None"),
    Radio("RadioButton_CP0", "CP", CP, 0x8, 0, "0040h - 03FFh ( All )"),
};

// ------------------ 12-bit OSCCAL forms (PIC10F206, 202, 204, 200): no oscillator

constexpr TConfigControl Rows206[] = {
    Combo("ComboBox_WDTE", "Watchdog Timer", 2, 2, DisEn),
    Combo("ComboBox_MCLRE", "Master Clear", 4, 4, DisEn),
    Radio("RadioButton_CP1", "CP", CP, 0x8, 0x8, "None"),
    Radio("RadioButton_CP0", "CP", CP, 0x8, 0, "0040h - 01FFh ( All )"),
};

// Fills the one-word form of a table. The second elements of ForcedOnes and ShowMask are neutral
// values, nothing forced and nothing hidden. The default mask 0xFFFF is wider than the 14-bit
// word, so it hides no bit unless a caller passes a narrower one.
constexpr TConfigTable Table(const char *name, std::span<const TConfigControl> rows, uint16_t forced,
                             uint16_t showMask = 0xFFFF) {
  TConfigTable t;
  t.Name = name;
  t.Rows = rows;
  t.Words = 1;
  t.ForcedOnes = {forced, 0};
  t.ShowMask = {showMask, 0xFFFF};
  return t;
}

// Lets Table fill the common parts and then overwrites the word count and the forced bits. It
// takes no show mask, so both words keep 0xFFFF.
constexpr TConfigTable Table2(const char *name, std::span<const TConfigControl> rows, uint16_t forced1,
                              uint16_t forced2) {
  TConfigTable t = Table(name, rows, forced1);
  t.Words = 2;
  t.ForcedOnes = {forced1, forced2};
  return t;
}

}  // namespace

// These tables stand outside the unnamed namespace to be reached from other sources. A const
// object at namespace scope has internal linkage by default, so a table needs an extern
// declaration in an included header before its definition. Here bit 13 is forced to one and also
// dropped from the shown value.
const TConfigTable ConfigTable16F946 = Table("PIC16F946 group", Rows946, 0x2000, 0x1FFF);
const TConfigTable ConfigTable16F785 = Table("PIC16F785", Rows785, 0x2000, 0x1FFF);
// The rows end at bit 11, so both remaining bits, 13 and 12, are forced: 0x2000 + 0x1000 = 0x3000.
const TConfigTable ConfigTable16F690 = Table("PIC16F690 group", Rows690, 0x3000);
const TConfigTable ConfigTable16F639 = Table("PIC16F639 group", Rows639, 0x2000);
const TConfigTable ConfigTable16F676 = Table("PIC16F676 group", Rows676, 0);
// 0x1030 is bits 12, 5 and 4, exactly the bits that no row of Rows877A covers.
const TConfigTable ConfigTable16F877A = Table("PIC16F877A group", Rows877A, 0x1030);
// Only bit 10 is forced. Bits 13 and 12 have no mask in a row either, but they hold the second
// copy of the protection code and are written through the set patterns, so forcing them would
// spoil that copy.
const TConfigTable ConfigTable16F877 = Table("PIC16F877 group", Rows877, 0x400);
const TConfigTable ConfigTable16F872 = Table("PIC16F872 group", Rows872, 0x400);
const TConfigTable ConfigTable16F819 = Table("PIC16F819 group", Rows819, 0);
// Rows818 is a std::array and not a plain array; both convert to the span that Table takes.
const TConfigTable ConfigTable16F818 = Table("PIC16F818", Rows818, 0);
// Word 1 is fully used, so nothing is forced there. Word 2 has rows for bits 0 and 1 only, and
// 0x3FFC is the rest of its 14 bits.
const TConfigTable ConfigTable16F88 = Table2("PIC16F88 group", Rows88, 0, 0x3FFC);
// In word 2 the mask 0x3FBC leaves out bits 0, 1 and 6. The first two are the FCMEN and IESO rows;
// bit 6 must also stay free, as the brown-out setting reaches into both words.
const TConfigTable ConfigTable16F777 = Table2("PIC16F777 group", Rows777, 0x600, 0x3FBC);
const TConfigTable ConfigTable16F716 = Table("PIC16F716", Rows716, 0x1F30);
const TConfigTable ConfigTable16F648A = Table("PIC16F648A group", Rows648A, 0x1E00);
const TConfigTable ConfigTable16F628 = Table("PIC16F628", Rows628, 0x200);
const TConfigTable ConfigTable16F627 = Table("PIC16F627", Rows627, 0x200);
// The word has 12 bits, so the forced part stops at bit 11: 0xFC0 is bits 11 to 6.
const TConfigTable ConfigTable16F505 = Table("PIC16F505", Rows505, 0xFC0);
// Nothing to force: the protection mask 0x3FF0 takes bits 13 to 4 and the other rows take bits 3
// to 0.
const TConfigTable ConfigTable16F84A = Table("14-bit forms with EEPROM", Rows84A, 0);
// 0x3FA0 is bits 13 to 7 and bit 5. Bit 6 is left out for brown-out detect and bit 4 for code
// protection.
const TConfigTable ConfigTable16F77 = Table("PIC16F77 group", Rows77, 0x3FA0);
const TConfigTable ConfigTable16F72 = Table("PIC16F72", Rows72, 0x3FA0);
const TConfigTable ConfigTable16F59 = Table("12-bit forms", Rows59, 0x0FF0);
const TConfigTable ConfigTable12F509 = Table("PIC12F509 and PIC12F508", Rows509, 0x0FE0);
// Bits 1 and 0 are forced as well, since these devices have no oscillator row to own them: 0xFE0 +
// 0x003 = 0xFE3.
const TConfigTable ConfigTable10F206 = Table("PIC10F206 to PIC10F200", Rows206, 0x0FE3);
