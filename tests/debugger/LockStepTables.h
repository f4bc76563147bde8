// Assembler programs for the lock-step runs: every instruction kind of each
// family with edge operands, written for gpasm.
#pragma once

// p16f877a: banks and mirrors, shared RAM, INDF/FSR with IRP, PCL and
// PCLATH writes, calls across pages, skips, carries over a grid of operands,
// the delay-loop shortcut.
extern const char *const Pic16Table;

// p18f452 / p18f26k22 (the access split differs: 0x80 / 0x60): every kind,
// the access bank edges, BSR banks, the indirect channels, skips over
// two-word instructions, branches, calls, table reads, DAW, carries.
extern const char *const Pic18Table;

// p16f877a / p16f628a: what a program reads before it writes (power-on
// values), PCLATH's implemented bits, data memory the chip does not have
// (0x8F, 0x105, 0x107, 0x185 on both; 0x110 and 0x160 on the 628A),
// directly and through INDF.
extern const char *const Pic16ChipStateTable;

// p18f452 / p18f4520: power-on values read before any write, the FSRnH
// bits and a twelve-bit FSR count, the registers where gpsim keeps bits
// the chip does not have, data memory the chip does not have (0x700,
// 0xF85, 0x6F0 through INDF0).
extern const char *const Pic18ChipStateTable;
