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
