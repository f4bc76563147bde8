// Instruction, control and compile-time built-ins: single instructions (nop,
// retfie, sleep, clrwdt, reset), control transfers (return / exit, goto,
// gosub), the directives disablecontextsaving, setorg and orgall, and the
// constants getversion, getdatetime, sizeof, clock_khz, clock_mhz, chr, ord.
#include <cmath>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "codegen/unMIRmachine.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// ---------------------------------------------------------------- instructions

// The flag is not 0, so the optimiser treats the line like a call, and not
// 1, so that a PIC16 back end writes an ordinary instruction record.
int32_t TPascalCompiler::BuiltinNop() {
  EmitAsm("nop", 1580);
  return 0;
}

// Both families return with the fast-register form's text.
int32_t TPascalCompiler::BuiltinRetfie() {
  EmitAsm("RETFIE\t1");
  return 0;
}

int32_t TPascalCompiler::BuiltinPeriodValue() { return 0; }

int32_t TPascalCompilerPic::BuiltinSleep() {
  EmitAsm("SLEEP");
  return 0;
}

int32_t TPascalCompilerPic::BuiltinClrwdt() {
  EmitAsm("CLRWDT");
  return 0;
}

// PIC16 cores have no RESET instruction.
int32_t TPascalCompilerPic::BuiltinReset() {
  if (!IsPic18) {
    Error(8, CurrentPosition(), "reset", "");
    return 1;
  }
  EmitAsm("RESET");
  return 0;
}

// ---------------------------------------------------------------- control transfer

int32_t TPascalCompiler::BuiltinReturn() {
  if (!CurrentRoutine || SameText(CurrentRoutine->Name, "main")) {
    Error(42, CurrentPosition(), "", "");
    return 1;
  }
  Mir->EmitGoto(CurrentRoutine->ExitLabel);
  return 0;
}

// goto label: a jump to a label declared in the current routine, under the
// name the label statement gives it.
int32_t TPascalCompilerPic::BuiltinGoto() {
  NextToken();
  const std::string label = CurrentText();
  if (Tokenizer->CurrentToken->Kind != ptkIdentifier) {
    Error(3, CurrentPosition(), label, "");
    return 1;
  }
  if (!CurrentRoutine || CurrentRoutine->Labels.IndexOf(label) < 0) {
    Error(3, CurrentPosition(), label, "");
    return 1;
  }
  Mir->EmitGoto(CurrentRoutine->LinkName + "_" + label);
  return 0;
}

int32_t TPascalCompilerPic::BuiltinGosub() {
  Error(3, CurrentPosition(), "gosub", "");
  return 1;
}

// ---------------------------------------------------------------- directives

int32_t TPascalCompilerPic::BuiltinDisableContextSaving() {
  OptionalEmptyArguments();
  ContextSavingDisabled = 1;
  int32_t result = 0;
  if (!CurrentRoutine || !SameText(CurrentRoutine->Name, "main")) {
    Error(50, CurrentPosition(), "DisableContextSaving", "");
    result = 1;
  }
  Warning(14, CurrentPosition(), "", "");
  return result;
}

bool TPascalCompilerPic::ParseAddressToken(int64_t &Address) {
  NextToken();
  auto value = TryTextToInt64(CurrentText());
  if (!value || *value < INT32_MIN || *value > INT32_MAX) {
    Error(4, CurrentPosition(), "positive decimal constant", CurrentTextAsWritten());
    return false;
  }
  Address = *value;
  return true;
}

// setorg(routine, address): the routine's fixed start address.
int32_t TPascalCompilerPic::BuiltinSetOrg() {
  ExpectNext("(");
  NextToken();
  std::string name = CurrentText();
  if (Tokenizer->CurrentToken->Kind == ptkString) std::erase(name, '\'');
  TFunction *routine = FindRoutine(name);
  if (!routine) {
    Error(3, CurrentPosition(), name, "");
    return 1;
  }
  ExpectNext(",");
  int64_t address = -1;
  if (!ParseAddressToken(address)) return 1;
  if (address < 0 && ErrorCount == 0) {
    Error(4, CurrentPosition(), "positive decimal constant", CurrentTextAsWritten());
    return 1;
  }
  int32_t result = 0;
  if (routine->FixedAddress == -1) {
    routine->FixedAddress = int32_t(address);
  } else {
    Error(51, CurrentPosition(), routine->Name, "");
    result = 1;
  }
  OrgRoutines.AddObject(routine->Name, routine);
  ExpectNext(")");
  return result;
}

// orgall(address): the start address of the whole program.
int32_t TPascalCompilerPic::BuiltinOrgAll() {
  ExpectNext("(");
  int64_t address = -1;
  if (!ParseAddressToken(address)) return 1;
  OrgAllAddress = int32_t(address);
  // PIC18 instructions start at even byte addresses.
  if (IsPic18 && address % 2 != 0) {
    Error(4, CurrentPosition(), "even value", IntToText(address));
    return 1;
  }
  ExpectNext(")");
  return 0;
}

// ---------------------------------------------------------------- constants

TVariable *TPascalCompilerPic::BuiltinGetVersion() {
  OptionalEmptyArguments();
  return StringConstant("1.0.0.0");
}

// The local date and time in the user's locale ("%x %X"); the time is left
// out at exactly midnight.
TVariable *TPascalCompilerPic::BuiltinGetDateTime() {
  OptionalEmptyArguments();
  if (ErrorCount > 0) return nullptr;
  std::string text;
  try {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) throw std::runtime_error("no local time");
    std::ostringstream s;
    s.imbue(std::locale(""));
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    s << std::put_time(&local, midnight ? "%x" : "%x %X");
    text = s.str();
  } catch (const std::exception &) {
    Error(53, CurrentPosition(), "", "");
    return nullptr;
  }
  return StringConstant(text);
}

// sizeof(name): the size in bytes of a variable or constant's type, or of
// a type named by its name (an alias is the type it names); a variable of a
// type is as big as sizeof of the type. A variable's name comes first, as
// everywhere a name may be either.
TVariable *TPascalCompilerPic::BuiltinSizeOf() {
  ExpectNext("(");
  NextToken();
  const std::string written = CurrentTextAsWritten();
  const std::string name = CurrentText();
  const int32_t position = CurrentPosition();
  ExpectNext(")");
  if (TVariable *v = FindLocal(name)) return IntegerConstant(TypeSizeOf(v, v->VarType, IsPic18 != 0));
  if (TStructuredType *type = FindType(name); type && type != UnknownType)
    return IntegerConstant(TypeBytes(nullptr, type));
  Error(3, position, written, "");
  return nullptr;
}

TVariable *TPascalCompilerPic::BuiltinClock(bool Kilohertz) {
  OptionalEmptyArguments();
  const long double value = Kilohertz ? static_cast<long double>(Clock) * 1000 : static_cast<long double>(Clock);
  ClockDependent = 1;
  return IntegerConstant(RoundHalfEven(value));
}

// chr(constant): the character constant of the code, modulo 256.
TVariable *TPascalCompilerPic::BuiltinChr() {
  ExpectNext("(");
  TVariable *v = ParseExpression(nullptr);
  if (!v) {
    // The expression part has reported what it could not read.
    if (!BuiltinReportedError()) BuiltinFailure("(chr needs a constant argument)");
    return nullptr;
  }
  int64_t n = 0;
  if (v->Kind != vkLiteral) {
    Error(4, CurrentPosition(), "constant", "variable");
  } else if (auto value = TryTextToInt64(v->Value)) {
    n = *value;
  } else {
    Error(4, CurrentPosition(), "integer constant", v->Value);
  }
  // The residue in 0..255, also for a negative code.
  const int64_t code = ((n % 256) + 256) % 256;
  TVariable *r = NewZeroConstant();
  SetLiteralText(r, IntToText(code), IntToText(code));
  r->SetType(CharType);
  ExpectNext(")");
  return r;
}

// ord(constant): the constant itself.
TVariable *TPascalCompilerPic::BuiltinOrd() {
  ExpectNext("(");
  TVariable *v = ParseExpression(nullptr);
  if (!v) {
    // The expression part has reported what it could not read.
    if (!BuiltinReportedError()) BuiltinFailure("(ord needs a constant argument)");
    return nullptr;
  }
  if (v->Kind != vkLiteral) Error(4, CurrentPosition(), "constant", "variable");
  ExpectNext(")");
  return v;
}
