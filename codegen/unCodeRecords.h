// The code records that the back ends append to a unit object, and the order
// they stand in. All fields not listed are 0 or empty.
//
//   kind  name                 fields
//   9090  source file          Strs[0] file name (no folder)
//    200  routine start        Strs[0] link name (UsesLinkName) or source name
//    212  label                Strs[0] name, Ints[2] line, Ints[5] file index;
//                              PIC18 routine label: line and file 0, Strs[2]
//                              the source name when no link name is used
//      0  empty record         PIC16 only, right after a routine's label
//    999  referenced variable  Strs[0] name, Strs[1] declaring file, Ints[2] -1,
//                              PIC18: Strs[2] link name
//    997  referenced constant  as 999, for class 1 and 2 symbols
//    210  instruction          Ints[1] instruction number (0 unknown), Ints[2]
//                              line, Ints[5] file index, Strs[0] and Strs[1]
//                              the first and second operand texts
//    211  asm instruction      as 210, written from an assembly line with a flag
//                              PIC16 NOP of a bank slot: Ints[4] its mark
//    900  source line          Strs[0] file name, Ints[2] line, Ints[3] file index
//    299  routine end          Strs[0] ";---endproc---" + source name
//
// Per routine: 200, its label (PIC16: then 0), its 999/997 records, the
// prologue and the initialisation of locals, the body (each run of records
// preceded by a 900 record whenever file or line changes), the epilogue and
// the final return, then 299. Operand texts: a name with an optional "+" and
// decimal byte offset, a decimal number, a label, "$" (or "$+n", "$-n" in
// instructions), and address parts "#" (code address), "@", "@@", "@@@"
// (bytes 1 to 3 of an address) and "FARG_" (a routine's parameter block).
#pragma once
#include <cstdint>

enum CodeRecordKind : int32_t {
  crkEmptyRecord = 0,
  crkRoutineStart = 200,
  crkInstruction = 210,
  crkAsmInstruction = 211,
  crkLabel = 212,
  crkRoutineEnd = 299,
  crkSourceLine = 900,
  crkReferencedConstant = 997,
  crkReferencedVariable = 999,
  crkSourceFile = 9090,
};

// Ints[4] of a PIC16 NOP that stands in a cycle-counted sequence (a delay)
// for a bank select: the linker writes there the selects the sequence's
// scratch cells need (BankSlotMark, in front of it) and those that give
// back the bank it started in (BankSlotBackMark, behind it), and leaves NOP
// where it needs fewer. The sequence then takes the same cycles, and leaves
// the same bank, whatever bank it starts in.
inline constexpr int32_t BankSlotMark = 1;
inline constexpr int32_t BankSlotBackMark = 2;
// The flags of the assembly lines that write such NOPs (programmer's
// assembly lines have flags from 1 up).
inline constexpr int32_t AsmFlagBankSlot = -2;
inline constexpr int32_t AsmFlagBankSlotBack = -3;

// The text that starts Strs[0] of a routine-end record.
inline constexpr const char *RoutineEndPrefix = ";---endproc---";
