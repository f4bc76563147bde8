/*
 * Holds the message wording of the compiler and the linker in three constant tables and turns a
 * message number plus up to two arguments into finished text. The three public functions differ
 * only in the table they pick and in how they map the number to an index; each then goes through
 * Lookup, which checks the range and fills in the arguments.
 */
#include "unKolvaConstants.h"

// The numbers and wording are part of the user interface: keep them as they
// stand, including their spelling.

const std::array<const char *, 63> CompilerErrorTexts = {
    /*  1 */ "'%s' is not valid identifier",
    /*  2 */ "Unknown type '%s'",
    /*  3 */ "Identifier '%s' was not declared",
    /*  4 */ "Syntax error: Expected '%s' but '%s' found",
    /*  5 */ "Argument is out of range %s",
    /*  6 */ "Syntax error in additive expression",
    /*  7 */ "File '%s' not found",
    /*  8 */ "Invalid command '%s'",
    /*  9 */ "Not enough parameters",
    /* 10 */ "Too many parameters",
    /* 11 */ "Too many characters",
    /* 12 */ "Actual and formal parameters must be identical",
    /* 13 */ "Invalid ASM instruction: \"%s\"",
    /* 14 */ "Identifier \"%s\" has been already declared in %s",
    /* 15 */ "Syntax error in multiplicative expression",
    /* 16 */ "Definition file for %s is corrupted",
    /* 17 */ "ORG directive is currently supported for interrupts only",
    /* 18 */ "Not enough ROM",
    /* 19 */ "Not enough RAM",
    /* 20 */ "External procedure \"%s\" used in \"%s\" was not found",
    /* 21 */ "Internal error: %s",
    /* 22 */ "Unit cannot recursively use itself",
    /* 23 */ "%s cannot be used out of loop",
    /* 24 */ "Supplied and formal parameters do not match (%s to %s)",
    /* 25 */ "Constant cannot be assigned to",
    /* 26 */ "Constant array must be declared as global",
    /* 27 */ "Incompatible types (%s to %s)",
    /* 28 */ "Too many characters (%s)",
    /* 29 */ "Soft_Uart cannot be initialized with selected baud rate/device clock",
    /* 30 */ "Main label cannot be used in modules",
    /* 31 */ "Break/Continue cannot be used out of loop",
    /* 32 */ "Preprocessor Error: %s",
    /* 33 */ "Expression is too complicated%s",
    /* 34 */ "Duplicated label %s",
    /* 35 */ "Complex type cannot be declared here",
    /* 36 */ "Record is empty",
    /* 37 */ "Unknown type \"%s\"",
    /* 38 */ "File not found \"%s\"",
    /* 39 */ "Constant parameter cannot be passed by reference",
    /* 40 */ "Pointer parameter cannot be passed by reference",
    /* 41 */ "Improper use of operator %s",
    /* 42 */ "Exit cannot be called from the main block",
    /* 43 */ "Array parameter must be passed by reference",
    /* 44 */ "Error occured while compiling %s",
    /* 45 */ "Recursive types are not allowed",
    /* 46 */ "Adding strings is not allowed, use \"strcat\" procedure instead",
    /* 47 */ "Cannot declare pointer to array, use pointer to structure which has array field",
    /* 48 */ "Return value of the function '%s' is not defined",
    /* 49 */ "Assignment to for loop variable is not allowed",
    /* 50 */ "\"%s\" is allowed only in the main program",
    /* 51 */ "Start address of %s has already been defined",
    /* 52 */ "Simple constant cannot have a fixed address",
    /* 53 */ "Invalid date/time format",
    /* 54 */ "Too many nested levels (%s)",
    /* 55 */ "Local variable '%s' of the enclosing routine '%s' cannot be used in a nested routine",
    /* 56 */ "Units use each other in a cycle: %s",
    /* 57 */ "File '%s' %s: it is not replaced; rename or remove it, and the next build compiles the unit to it",
    /* 58 */ "%s is not a string: '+' joins strings only (%s)",
    /* 59 */ "Could not write the unit object %s",
    /* 60 */ "A field or element of the result of '%s' is not available: assign the result to a variable first",
    /* 61 */ "Incompatible types (%s): %s",
    /* 62 */ "Division by zero: the divisor of %s is 0%s",
    /* 63 */ "Syntax error: ';' before 'else' ends the %s: write 'else' without a ';' before it",
};

// The severity is part of the text: every entry opens with "Hint:" or "Warning:", and
// CompilerHintText adds no prefix of its own. A new entry needs the count raised here and in the
// header; a count above the number of texts would leave null pointers at the end, which the range
// check in Lookup lets through.
const std::array<const char *, 20> CompilerHintTexts = {
    /*  1 */ "Hint: Variable '%s' has been declared, but not used in %s",
    /*  2 */ "Warning: Variable '%s' is not initialized",
    /*  3 */ "Warning: Return value of the function '%s' is not defined",
    /*  4 */ "Hint: Constant '%s' has been declared, but not used",
    /*  5 */ "Warning: Identifier \"%s\" overrides declaration in unit \"%s\"",
    /*  6 */ "Warning: Generated baud rate is %s bps (error = %s percent)",
    /*  7 */ "Hint: Result size may exceed destination array size",
    /*  8 */ "Warning: Infinite loop",
    /*  9 */ "Warning: Implicit typecast performed from %s to %s",
    /* 10 */ "Hint: Unit '%s' has been recompiled",
    /* 11 */ "Hint: Variable '%s' has been eliminated by optimizer",
    /* 12 */ "Warning: Implicit typecast of integral value to pointer",
    /* 13 */ "Warning: Library '%s' was not found in search path",
    /* 14 */ "Warning: Interrupt context saving has been turned off",
    /* 15 */ "Warning: Incomplete definition of array \"%s\", automatically padded with zeros",
    /* 16 */ "Warning: Signed and unsigned comparison (%s) is made in %s",
    /* 17 */ "Warning: For loop limit of type %s may lie outside the range of %s",
    /* 18 */ "Warning: Generated I2C clock is %s Hz (error = %s percent)",
    /* 19 */ "Hint: Temporary strings and results of %s take %s bytes, as many as this statement needs",
    /* 20 */ "Warning: Constant %s: %s is stored",
};

// Counted from 0, unlike the two tables above. Entries 1 to 4 carry the wording of compiler hints
// 2 to 5, so an uninitialized variable is message 1 here and hint 2 there; a change of wording has
// to be made in both tables to keep them alike.
const std::array<const char *, 9> LinkerMessageTexts = {
    /*  0 */ "Linker error: %s %s",
    /*  1 */ "Warning: Variable '%s' is not initialized",
    /*  2 */ "Warning: Return value of the function '%s' is not defined",
    /*  3 */ "Hint: Constant '%s' has been declared, but not used",
    /*  4 */ "Warning: Identifier \"%s\" overrides declaration in unit \"%s\"",
    /*  5 */ "Constant %s was not found",
    /*  6 */ "Address of the routine has already been defined",
    /*  7 */ "Duplicated label %s",
    /*  8 */ "File '%s' not found",
};

namespace {
// Index selects the entry, while number is what the user sees when there is none; the two differ
// for the tables numbered from 1. The table comes as pointer and count so that arrays of different
// sizes share this code.
std::string Lookup(const char *const *table, size_t count, int index, int number, const std::string &arg1,
                   const std::string &arg2) {
  // The sign is tested first, as a negative index cast to size_t would become a huge value.
  // Compiler error 0 arrives as index -1 and gives "Unknown message 0"; error 64 arrives as index
  // 63, equal to the count, and gives "Unknown message 64".
  if (index < 0 || size_t(index) >= count) return "Unknown message " + std::to_string(number);
  return FormatS(table[index], {arg1, arg2});
}
}  // namespace

// In errors 33 and 62 the last %s directly follows the character before it, so a detail passed
// there must bring its own leading space or punctuation.
std::string CompilerErrorText(int number, const std::string &arg1, const std::string &arg2) {
  return Lookup(CompilerErrorTexts.data(), CompilerErrorTexts.size(), number - 1, number, arg1, arg2);
}

// A series separate from the errors: number 8 is the infinite loop warning here and an invalid
// command there.
std::string CompilerHintText(int number, const std::string &arg1, const std::string &arg2) {
  return Lookup(CompilerHintTexts.data(), CompilerHintTexts.size(), number - 1, number, arg1, arg2);
}

// The number is already the index, so it is passed twice, and 0 is a valid message.
std::string LinkerMessageText(int index, const std::string &arg1, const std::string &arg2) {
  return Lookup(LinkerMessageTexts.data(), LinkerMessageTexts.size(), index, index, arg1, arg2);
}
