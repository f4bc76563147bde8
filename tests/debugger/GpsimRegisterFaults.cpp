/*
 * Explains a register's difference from gpsim by looking it up in a constant table of bit masks. A
 * lookup takes a device, a register and a mask of differing bits, gathers the rows of that
 * register which share a bit with the mask, and then accepts them as a group or not at all. One
 * register may have several rows, so that a fault of gpsim and the doing of a modelled peripheral
 * keep their own reasons. The table is constant and the lookup keeps no state between calls, so
 * calls need no preparation and may come in any order.
 */
#include "GpsimRegisterFaults.h"

#include <iterator>

namespace {

// These names fill the bool in the fourth place of a row, where a bare true or false would be hard
// to read. They follow the meaning of the Peripheral field, so Fault has to stay false and
// Peripheral true. T2CON's unimplemented bit 7 is a Fault, for instance, while TMR0L is Peripheral
// because the timer really counts in gpsim. The lookup below does not read this field; it matters
// to whoever reports the rows.
constexpr bool Fault = false, Peripheral = true;

}  // namespace

// The data sheets: PIC16F87XA (DS39582), PIC16F627A/628A/648A (DS40044),
// PIC16F84A (DS35007), PIC18FXX2 (DS39564), PIC18F2420/2520/4420/4520
// (DS39631), their register summaries and register figures.
const TGpsimRegisterFault GpsimRegisterFaults[] = {
    // ---- PIC16F877A
    {"P16F877A", "INTCON", 0x03, Peripheral,
     "gpsim's pins raise INTF (an edge on RB0/INT) and RBIF as they settle at power-on; the data sheet: 0000 000x"},
    {"P16F877A", "PIR2", 0x06, Fault, "gpsim keeps bits 2 and 1, which the chip does not have (-0-0 0--0)"},
    {"P16F877A", "PIE2", 0x06, Fault, "gpsim keeps bits 2 and 1, which the chip does not have (-0-0 0--0)"},
    {"P16F877A", "T1CON", 0xC0, Fault, "gpsim keeps bits 7 and 6, which the chip does not have (--00 0000)"},
    {"P16F877A", "T2CON", 0x80, Fault, "gpsim keeps bit 7, which the chip does not have (-000 0000)"},
    {"P16F877A", "RCSTA", 0x04, Peripheral, "gpsim's receiver, enabled by the write of 0xFF, sets FERR"},
    {"P16F877A", "ADCON0", 0x02, Fault, "gpsim keeps bit 1, which the chip does not have (0000 00-0)"},
    {"P16F877A", "TRISA", 0xC0, Fault, "gpsim keeps bits 7 and 6; port A has RA0-RA5 (--11 1111)"},
    {"P16F877A", "TRISE", 0x08, Fault, "gpsim keeps bit 3, which the chip does not have (0000 -111)"},
    {"P16F877A", "ADCON1", 0x30, Fault, "gpsim keeps bits 5 and 4, which the chip does not have (00-- 0000)"},
    {"P16F877A", "EEDATH", 0xC0, Fault, "gpsim keeps bits 7 and 6; the high byte of a program word has six (--xx xxxx)"},
    {"P16F877A", "EEADRH", 0xF0, Fault, "gpsim keeps bits 7 to 4, which the chip does not have (---- xxxx)"},
    {"P16F877A", "EECON1", 0x18, Fault,
     "gpsim keeps bit 4, which the chip does not have, and does not let a write change WRERR (R/W; x--- x000)"},
    {"P16F877A", "EECON1", 0x03, Peripheral,
     "WR and RD can only be set: gpsim's memory interface clears them when its cycle is done; the simulator keeps "
     "them as written"},
    // ---- PIC16F628A
    {"P16F628A", "INTCON", 0x03, Peripheral,
     "gpsim's pins raise INTF (an edge on RB0/INT) and RBIF as they settle at power-on; the data sheet: 0000 000x"},
    {"P16F628A", "PORTA", 0xCF, Peripheral,
     "a read of PORTA reads gpsim's pins: RA0-RA3 are the comparators' analog inputs and read 0, RA6 and RA7 the "
     "oscillator's"},
    {"P16F628A", "PIR1", 0x08, Fault, "gpsim keeps bit 3, which the chip does not have (0000 -000)"},
    {"P16F628A", "PIE1", 0x08, Fault, "gpsim keeps bit 3, which the chip does not have (0000 -000)"},
    {"P16F628A", "T1CON", 0xC0, Fault, "gpsim keeps bits 7 and 6, which the chip does not have (--00 0000)"},
    {"P16F628A", "T2CON", 0x80, Fault, "gpsim keeps bit 7, which the chip does not have (-000 0000)"},
    {"P16F628A", "RCSTA", 0x04, Peripheral, "gpsim's receiver, enabled by the write of 0xFF, sets FERR"},
    {"P16F628A", "PCON", 0x08, Fault,
     "gpsim has no OSCF (PCON<3>: 1 after a power-on reset, the 4 MHz internal oscillator; ---- 1-0x)"},
    {"P16F628A", "EECON1", 0x18, Fault,
     "gpsim keeps bit 4, which the chip does not have, and does not let a write change WRERR (R/W; ---- x000)"},
    {"P16F628A", "EECON1", 0x03, Peripheral,
     "WR and RD can only be set: gpsim's memory interface clears them when its cycle is done; the simulator keeps "
     "them as written"},
    // ---- PIC16F84A (gpsim's PIC16F84)
    {"P16F84A", "INTCON", 0x03, Peripheral,
     "gpsim's pins raise INTF (an edge on RB0/INT) and RBIF as they settle at power-on; the data sheet: 0000 000x"},
    {"P16F84A", "TRISA", 0xE0, Fault, "gpsim's port A has six pins; the chip has RA0-RA4 (---1 1111)"},
    {"P16F84A", "EECON1", 0x08, Fault, "gpsim does not let a write change WRERR (R/W; ---0 x000)"},
    {"P16F84A", "EECON1", 0x03, Peripheral,
     "WR and RD can only be set: gpsim's memory interface clears them when its cycle is done; the simulator keeps "
     "them as written"},
    // ---- PIC18F452
    {"P18F452", "INTCON", 0x03, Peripheral,
     "gpsim's pins raise INT0IF and RBIF as they settle at power-on; the data sheet: 0000 000x"},
    {"P18F452", "INTCON3", 0x03, Peripheral, "gpsim's pins raise INT2IF and INT1IF as they settle at power-on"},
    {"P18F452", "INTCON3", 0x24, Fault, "gpsim keeps bits 5 and 2, which the chip does not have (11-0 0-00)"},
    {"P18F452", "INTCON2", 0x0A, Fault, "gpsim keeps bits 3 and 1, which the chip does not have (1111 -1-1)"},
    {"P18F452", "TMR0L", 0xFF, Peripheral, "timer 0, on from power-on (T0CON 1111 1111), counts in gpsim"},
    {"P18F452", "TRISE", 0x08, Fault, "gpsim keeps bit 3, which the chip does not have (0000 -111)"},
    {"P18F452", "IPR1", 0xFF, Fault, "gpsim starts IPR1 at 0; the data sheet: 1111 1111"},
    {"P18F452", "IPR2", 0xFF, Fault,
     "gpsim starts IPR2 at 0 and keeps bits 7 to 5, which the chip does not have (---1 1111)"},
    {"P18F452", "PIR2", 0x40, Fault, "gpsim keeps bit 6, which the chip does not have (---0 0000)"},
    {"P18F452", "PIE2", 0x40, Fault, "gpsim keeps bit 6, which the chip does not have (---0 0000)"},
    {"P18F452", "EECON1", 0x60, Fault,
     "gpsim keeps bit 5, which the chip does not have, and does not let a write change CFGS (R/W; xx-0 x000)"},
    {"P18F452", "EECON1", 0x03, Peripheral,
     "WR and RD can only be set: gpsim's memory interface clears them when its cycle is done; the simulator keeps "
     "them as written"},
    {"P18F452", "T3CON", 0x48, Fault, "gpsim does not let a write change T3CCP2 and T3CCP1 (R/W; 0000 0000)"},
    {"P18F452", "ADCON1", 0x30, Fault, "gpsim keeps bits 5 and 4, which the chip does not have (00-- 0000)"},
    {"P18F452", "ADCON0", 0x02, Fault, "gpsim keeps bit 1, which the chip does not have (0000 00-0)"},
    {"P18F452", "T2CON", 0x80, Fault, "gpsim keeps bit 7, which the chip does not have (-000 0000)"},
    {"P18F452", "T1CON", 0x40, Fault, "gpsim keeps bit 6, which the chip does not have (0-00 0000)"},
    {"P18F452", "RCON", 0x6C, Fault,
     "gpsim keeps bits 6 and 5, which the chip does not have, and lets a write change TO and PD (read-only; "
     "0--1 11qq)"},
    {"P18F452", "LVDCON", 0xE5, Fault,
     "gpsim starts LVDCON at 0, keeps bits 7 and 6 and lets a write set IRVST (read-only); the data sheet: "
     "--00 0101"},
    {"P18F452", "OSCCON", 0x74, Fault, "gpsim's OSCCON is a later family's; the chip has SCS alone (---- ---0)"},
    {"P18F452", "BSR", 0x10, Fault, "gpsim keeps bit 4; BSR has four bits (---- 0000)"},
    {"P18F452", "TBLPTRU", 0xC0, Fault, "gpsim keeps bits 7 and 6; TBLPTRU has six bits (--00 0000)"},
    {"P18F452", "PCLATU", 0xE0, Fault, "gpsim keeps bits 7 to 5; PCLATU has five bits (---0 0000)"},
    // ---- PIC18F4520 (HS oscillator, PBADEN off)
    {"P18F4520", "INTCON", 0x03, Peripheral,
     "gpsim's pins raise INT0IF and RBIF as they settle at power-on; the data sheet: 0000 000x"},
    {"P18F4520", "INTCON3", 0x03, Peripheral, "gpsim's pins raise INT2IF and INT1IF as they settle at power-on"},
    {"P18F4520", "INTCON3", 0x24, Fault, "gpsim keeps bits 5 and 2, which the chip does not have (11-0 0-00)"},
    {"P18F4520", "INTCON2", 0x0A, Fault, "gpsim keeps bits 3 and 1, which the chip does not have (1111 -1-1)"},
    {"P18F4520", "TMR0L", 0xFF, Peripheral, "timer 0, on from power-on (T0CON 1111 1111), counts in gpsim"},
    {"P18F4520", "PORTE", 0x08, Peripheral, "a read of PORTE reads gpsim's pins; RE3 is the MCLR input"},
    {"P18F4520", "TRISA", 0x40, Fault,
     "gpsim keeps RA6 a port pin with the HS oscillator; the data sheet: RA6 and RA7 and their TRIS bits read 0 "
     "when the oscillator uses them"},
    {"P18F4520", "TRISE", 0x08, Fault, "gpsim keeps bit 3, which the chip does not have (0000 -111)"},
    {"P18F4520", "OSCTUNE", 0x60, Fault,
     "gpsim keeps bit 5, which the chip does not have, and PLLEN, which reads 0 outside the internal oscillator "
     "modes (0q-0 0000)"},
    {"P18F4520", "IPR1", 0xFF, Fault, "gpsim starts IPR1 at 0; the data sheet: 1111 1111"},
    {"P18F4520", "IPR2", 0xFF, Fault,
     "gpsim starts IPR2 at 0 and keeps bit 5, which the chip does not have (11-1 1111)"},
    {"P18F4520", "PIR2", 0x20, Fault, "gpsim keeps bit 5, which the chip does not have (00-0 0000)"},
    {"P18F4520", "PIE2", 0x20, Fault, "gpsim keeps bit 5, which the chip does not have (00-0 0000)"},
    {"P18F4520", "EECON1", 0x60, Fault,
     "gpsim keeps bit 5, which the chip does not have, and does not let a write change CFGS (R/W; xx-0 x000)"},
    {"P18F4520", "EECON1", 0x03, Peripheral,
     "WR and RD can only be set: gpsim's memory interface clears them when its cycle is done; the simulator keeps "
     "them as written"},
    {"P18F4520", "T3CON", 0x48, Fault, "gpsim does not let a write change T3CCP2 and T3CCP1 (R/W; 0000 0000)"},
    {"P18F4520", "CVRCON", 0x10, Fault, "gpsim does not let a write change CVRSS (R/W; 0000 0000)"},
    {"P18F4520", "BAUDCON", 0x44, Fault,
     "gpsim starts BAUDCON at 0 (the receiver is idle at power-on: RCIDL 1, 0100 0-00) and keeps bit 2, which the "
     "chip does not have"},
    {"P18F4520", "ADCON2", 0x40, Fault, "gpsim keeps bit 6, which the chip does not have (0-00 0000)"},
    {"P18F4520", "ADCON1", 0xC7, Fault,
     "gpsim starts ADCON1 at 0 whatever PBADEN (0: PCFG 0111, --00 0111) and keeps bits 7 and 6"},
    {"P18F4520", "ADCON0", 0xC0, Fault, "gpsim keeps bits 7 and 6, which the chip does not have (--00 0000)"},
    {"P18F4520", "T2CON", 0x80, Fault, "gpsim keeps bit 7, which the chip does not have (-000 0000)"},
    {"P18F4520", "T1CON", 0x40, Fault, "gpsim lets a write set T1RUN (read-only; 0000 0000)"},
    {"P18F4520", "RCON", 0x6C, Fault,
     "gpsim keeps SBOREN, which reads 0 unless BOREN is 01, and bit 5, which the chip does not have, and lets a "
     "write change TO and PD (read-only)"},
    {"P18F4520", "HLVDCON", 0x65, Fault,
     "gpsim starts HLVDCON at 0, keeps bit 6, which the chip does not have, and lets a write set IRVST "
     "(read-only); the data sheet: 0-00 0101"},
    {"P18F4520", "OSCCON", 0x08, Fault,
     "gpsim has no oscillator start-up timer: OSTS reads 0; the chip leaves a power-on reset without two-speed "
     "start-up (IESO 0) with the primary oscillator running, OSTS 1 (0100 q000)"},
    {"P18F4520", "OSCCON", 0x86, Peripheral,
     "a write of the clock select bits switches gpsim's clock: IDLEN, IOFS and SCS read as its clock model "
     "leaves them"},
    {"P18F4520", "BSR", 0x10, Fault, "gpsim keeps bit 4; BSR has four bits (---- 0000)"},
    {"P18F4520", "TBLPTRU", 0xC0, Fault, "gpsim keeps bits 7 and 6; TBLPTRU has six bits (--00 0000)"},
    {"P18F4520", "PCLATU", 0xE0, Fault, "gpsim keeps bits 7 to 5; PCLATU has five bits (---0 0000)"},
    // ---- PIC18F26K22: the power-on values its map gives
    {"P18F26K22", "IPR1", 0x7F, Fault, "gpsim starts IPR1 at 0; the data sheet: -111 1111"},
    {"P18F26K22", "IPR2", 0xFF, Fault, "gpsim starts IPR2 at 0; the data sheet: 1111 1111"},
    {"P18F26K22", "IPR3", 0xFF, Fault, "gpsim starts IPR3 at 0; the data sheet: 1111 1111"},
};
// The header declares the table without a bound, so other files cannot take its size and need this
// count to walk it. It must be computed here, after the initializer, where the array type is
// complete. Rows added or removed above are counted without a change to this line.
const int GpsimRegisterFaultCount = int(std::size(GpsimRegisterFaults));

// Difference is a mask with a one for each bit that differs, such as the exclusive or of the two
// register values; the values themselves are not seen here, so a row covers its bits whichever
// side has the one. Device and Register are compared by their whole text, case included, so a row
// of P18F452 does not serve P18F4520. A Difference of zero matches no row and gives the same empty
// result as an unexplained one, so the caller has to deal with equal values before asking.
std::vector<const TGpsimRegisterFault *> GpsimRegisterFaultsOf(const std::string &Device, const std::string &Register,
                                                               uint32_t Difference) {
  // The result holds pointers into the constant table, not copies. They stay valid for the whole
  // run and must not be deleted.
  std::vector<const TGpsimRegisterFault *> rows;
  // Union of the masks of the rows taken so far. It is tested after the loop, because one row
  // alone need not cover the whole difference.
  uint32_t bits = 0;
  // The scan goes through the whole table and does not stop at the first match, since rows of one
  // register may complete each other. EECON1 of P16F877A has 0x18 for a fault and 0x03 for the
  // memory interface: a Difference of 0x1A meets both, 0x18 in the first and 0x02 in the second. A
  // row that shares no bit with Difference is passed over, so that its reason is not reported for
  // a difference it has no part in.
  for (const TGpsimRegisterFault &f : GpsimRegisterFaults)
    if (Device == f.Device && Register == f.Register && (Difference & f.Bits) != 0) {
      // The address is that of the table's own element, because the loop variable is a reference;
      // a loop by value would leave pointers to a dead local. Rows are added in table order, which
      // is therefore the order in which a caller sees the reasons.
      rows.push_back(&f);
      // The row's full mask goes in, including bits that do not differ this time. That does no
      // harm to the test below, which asks only whether a differing bit is left over: with 0x18
      // and 0x03 the union is 0x1B, and 0x1A & ~0x1B is 0.
      bits |= f.Bits;
    }
  // One differing bit outside the union drops the rows already found, so a known difference cannot
  // hide a new one in the same register. TRISE of P16F877A has the single mask 0x08: a Difference
  // of 0x09 takes that row, but 0x09 & ~0x08 leaves 0x01 and the result is empty. The masks are
  // eight bits wide, so a Difference with a bit above bit 7 ends up empty too.
  if ((Difference & ~bits) != 0) rows.clear();
  // A result with rows means that the whole difference is explained, and an empty one that it is
  // not, or that there was none; the caller needs no further test of the bits.
  return rows;
}
