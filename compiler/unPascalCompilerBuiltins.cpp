// Built-in routines: the name lists, the dispatch of a name to its
// expansion, the handling of failures inside an expansion and the helpers the
// expansions share (arguments, library calls, constants, assembly lines).
#include <cfenv>
#include <charconv>
#include <cmath>
#include <exception>

#include "codegen/unMIRmachine.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// One built-in: its name and the expansion, which yields the value of a
// value built-in and nil for a statement built-in. Library marks the six
// software-library configurations, after which the unit is recompiled at
// every use (their link constants live only in the current build).
template <class TCompiler>
struct TBuiltinRow {
  const char *Name;
  // A plain function pointer, so the tables can be constexpr. The adapter templates below turn a
  // member function into this form, because a member pointer would not fit the field.
  TVariable *(*Expand)(TCompiler &C, TVariable *Context);
  bool Library;
};

// Scans the table in order and returns the first row whose name matches under SameText, or nil. N
// is deduced from the array, so a new row needs no count changed. The pointer refers to a table of
// static lifetime and stays valid while the expansion runs.
template <class TCompiler, size_t N>
const TBuiltinRow<TCompiler> *FindRow(const TBuiltinRow<TCompiler> (&Rows)[N], const std::string &Name) {
  for (const auto &r : Rows)
    if (SameText(r.Name, Name)) return &r;
  return nullptr;
}

// Adapters from the expansions' own signatures to the row's: a statement
// built-in (with its constant arguments) yields nil whatever it reported; a
// value built-in yields its value (Context only for the byte selectors).
template <auto Expand, auto... Args, class TCompiler>
TVariable *Statement(TCompiler &C, TVariable *) {
  (C.*Expand)(Args...);
  return nullptr;
}
// Args are fixed at compile time, so one member can serve several names: clock_khz and clock_mhz
// both expand through BuiltinClock, with true and false.
template <auto Expand, auto... Args, class TCompiler>
TVariable *Value(TCompiler &C, TVariable *) {
  return (C.*Expand)(Args...);
}
template <auto Expand, class TCompiler>
TVariable *ValueIn(TCompiler &C, TVariable *Context) {
  return (C.*Expand)(Context);
}

using TBase = TBuiltinRow<TPascalCompiler>;
using B = TPascalCompiler;

// The base class's own list; only TPascalCompilerPic is ever created.
constexpr TBase BaseBuiltins[] = {
    {"delay_cyc", Statement<&B::BuiltinDelayCycles>, false},
    {"nop", Statement<&B::BuiltinNop>, false},
    {"retfie", Statement<&B::BuiltinRetfie>, false},
};

using TPic = TBuiltinRow<TPascalCompilerPic>;
using P = TPascalCompilerPic;
using TSoftLibraryRow = P::TSoftLibraryRow;

// The software libraries: pins in argument order with the link constant each
// one sets, the variable that receives the port's address, the routine.
constexpr TSoftLibraryRow SoftLibraries[] = {
    {"man_receive_config", {"MANRXPIN"}, 1, "farg_man_receive", "man_receive_init"},
    {"man_send_config", {"MANTXPIN"}, 1, "farg_man_send_Init", "man_send_init"},
    {"_____ps2_config", {"___PS2_DATA", "___PS2_CLOCK"}, 2, "farg_PS2_Init", "PS2_Init"},
    {"soft_i2c_config", {"____sdai2c", "____scli2c"}, 2, "farg_soft_i2c_Init", "soft_I2C_Init"},
    {"soft_spi_config", {"____rxsh", "____txsh", "____clksh"}, 3, "farg_soft_SPI_Init", "soft_SPI_Init"},
    {"soft_uart_init", {"___soft_uart_RX", "___soft_uart_TX"}, 2, "soft_uart_port_address", "su_internal"},
};

// K is a position in SoftLibraries, so the numbers in PicBuiltins must follow that table's order:
// soft_spi_config is SoftLibrary<4>, the fifth row. CompileSoftwareLibraryConfig tells the UART
// and SPI cases by the name in the SoftLibraries row, not by the name the user wrote, so a wrong K
// would set up another library.
template <size_t K>
TVariable *SoftLibrary(P &C, TVariable *) {
  C.CompileSoftwareLibraryConfig(SoftLibraries[K]);
  return nullptr;
}

// The PIC built-ins in list order (the 56 names of the dialect, then
// delay_cyc, a delay counted in instruction cycles).
constexpr TPic PicBuiltins[] = {
    {"delay_us", Statement<&P::BuiltinDelayUs>, false},
    {"delay_ms", Statement<&P::BuiltinDelayMs>, false},
    {"nop", Statement<&P::BuiltinNop>, false},
    {"retfie", Statement<&P::BuiltinRetfie>, false},
    {"inc", Value<&P::BuiltinInc>, false},
    {"dec", Value<&P::BuiltinDec>, false},
    {"lo", ValueIn<&P::BuiltinLo>, false},
    {"hi", ValueIn<&P::BuiltinHi>, false},
    {"higher", ValueIn<&P::BuiltinHigher>, false},
    {"highest", ValueIn<&P::BuiltinHighest>, false},
    {"setbit", Value<&P::BuiltinSetBit>, false},
    {"clearbit", Value<&P::BuiltinClearBit>, false},
    {"testbit", Value<&P::BuiltinTestBit>, false},
    {"byte", Value<&P::BuiltinByte>, false},
    {"short", Value<&P::BuiltinShort>, false},
    {"word", Value<&P::BuiltinWord>, false},
    {"integer", Value<&P::BuiltinInteger>, false},
    {"longint", Value<&P::BuiltinLongint>, false},
    {"usart_init", Statement<&P::CompileUsartSetup, 0>, false},
    {"usart_init1", Statement<&P::CompileUsartSetup, 1>, false},
    {"usart_init2", Statement<&P::CompileUsartSetup, 2>, false},
    {"i2c_init", Statement<&P::CompileI2cSetup, 0>, false},
    {"goto", Statement<&P::BuiltinGoto>, false},
    {"man_receive_config", SoftLibrary<0>, true},
    {"man_send_config", SoftLibrary<1>, true},
    {"_____ps2_config", SoftLibrary<2>, true},
    {"soft_i2c_config", SoftLibrary<3>, true},
    {"soft_spi_config", SoftLibrary<4>, true},
    {"soft_uart_init", SoftLibrary<5>, true},
    {"real", Value<&P::BuiltinReal>, false},
    {"pwm_init", Statement<&P::BuiltinPwmInit>, false},
    {"clock_khz", Value<&P::BuiltinClock, true>, false},
    {"chr", Value<&P::BuiltinChr>, false},
    {"ord", Value<&P::BuiltinOrd>, false},
    {"clock_mhz", Value<&P::BuiltinClock, false>, false},
    {"float", Value<&P::BuiltinReal>, false},
    {"gosub", Statement<&P::BuiltinGosub>, false},
    {"return", Statement<&P::BuiltinReturn>, false},
    {"clrwdt", Statement<&P::BuiltinClrwdt>, false},
    {"reset", Statement<&P::BuiltinReset>, false},
    {"sizeof", Value<&P::BuiltinSizeOf>, false},
    {"i2c1_init", Statement<&P::CompileI2cSetup, 1>, false},
    {"i2c2_init", Statement<&P::CompileI2cSetup, 2>, false},
    {"pwm1_init", Statement<&P::CompilePwmSetup, 1>, false},
    {"pwm2_init", Statement<&P::CompilePwmSetup, 2>, false},
    {"pwm3_init", Statement<&P::CompilePwmSetup, 3>, false},
    {"pwm4_init", Statement<&P::CompilePwmSetup, 4>, false},
    {"pwm5_init", Statement<&P::CompilePwmSetup, 5>, false},
    {"sleep", Statement<&P::BuiltinSleep>, false},
    {"disablecontextsaving", Statement<&P::BuiltinDisableContextSaving>, false},
    {"setorg", Statement<&P::BuiltinSetOrg>, false},
    {"orgall", Statement<&P::BuiltinOrgAll>, false},
    {"getversion", Value<&P::BuiltinGetVersion>, false},
    {"getdatetime", Value<&P::BuiltinGetDateTime>, false},
    {"dword", Value<&P::BuiltinDword>, false},
    {"longword", Value<&P::BuiltinDword>, false},
    {"delay_cyc", Statement<&P::BuiltinDelayCycles>, false},
};

}  // namespace

// ---------------------------------------------------------------- names

void TPascalCompiler::InitBuiltinNames() {
  BuiltinNames.Clear();
  for (const TBase &r : BaseBuiltins) BuiltinNames.Add(r.Name);
}

// Fills the list from PicBuiltins alone; the base list is not added to it. That is why nop, retfie
// and delay_cyc have rows in both tables.
void TPascalCompilerPic::InitBuiltinNames() {
  BuiltinNames.Clear();
  for (const TPic &r : PicBuiltins) BuiltinNames.Add(r.Name);
}

bool TPascalCompiler::IsBuiltin(const std::string &Name) {
  if (BuiltinNames.Empty()) InitBuiltinNames();
  // The set is a copy of the list for fast lookup. A differing count is the sign that it is out of
  // date, which also covers the first call after the list is filled.
  if (BuiltinIndexCount != BuiltinNames.Count()) {
    BuiltinIndex.clear();
    for (int i = 0; i < BuiltinNames.Count(); ++i) BuiltinIndex.insert(BuiltinNames[i]);
    BuiltinIndexCount = BuiltinNames.Count();
  }
  return !Name.empty() && BuiltinIndex.count(Name) != 0;
}

// ---------------------------------------------------------------- dispatch

TVariable *TPascalCompiler::RunBuiltin(const std::string &Name, const std::function<TVariable *()> &Expand) {
  // The mark and the name belong to the expansion in progress. An argument may itself contain a
  // built-in, so the outer values are kept here and put back at the end.
  const int32_t outerMark = BuiltinErrorMark;
  BuiltinErrorMark = ErrorCount;
  const std::string outerBuiltin = CurrentBuiltin;
  // Read before Expand consumes any tokens, while the current token is still the built-in's name.
  // CallLibraryRoutine later records this text as the cause of the call.
  CurrentBuiltin = CurrentTextAsWritten();
  TVariable *result = nullptr;
  try {
    result = Expand();
  } catch (const EBuiltinFailure &e) {
    Error(e.Number, CurrentPosition(), e.what(), "");
  } catch (const std::exception &e) {
    Error(21, CurrentPosition(), std::string(e.what()) + " in " + Name, "");
  }
  // Reached after either handler too, so a failed inner expansion hands the outer one its own mark
  // and name again.
  BuiltinErrorMark = outerMark;
  CurrentBuiltin = outerBuiltin;
  return result;
}

TVariable *TPascalCompiler::CompileBuiltin(TVariable *Target) {
  if (BuiltinNames.Empty()) InitBuiltinNames();
  NextToken();
  const std::string name = CurrentText();
  const TBase *row = FindRow(BaseBuiltins, name);
  if (!row) return nullptr;
  return RunBuiltin(name, [&] { return row->Expand(*this, Target); });
}

// The name is consumed before it is looked up. Nil is returned for an unknown name and for a
// statement built-in alike, so the result does not tell the two apart. Target reaches the
// expansion as Context, which the ValueIn adapter passes on and the other adapters ignore.
TVariable *TPascalCompilerPic::CompileBuiltin(TVariable *Target) {
  if (BuiltinNames.Empty()) InitBuiltinNames();
  NextToken();
  const std::string name = CurrentText();
  const TPic *row = FindRow(PicBuiltins, name);
  if (!row) return nullptr;
  return RunBuiltin(name, [&] {
    TVariable *v = row->Expand(*this, Target);
    // Also after an argument error: the unit must not keep constants that
    // a later build did not register.
    if (row->Library) ForceRecompile = 1;
    return v;
  });
}

// ---------------------------------------------------------------- shared helpers

void TPascalCompiler::ExpectNext(const std::string &Text) {
  // After an error in this built-in nothing is consumed or checked, so one bad argument does not
  // bring further messages about the commas and parentheses that follow it.
  if (BuiltinReportedError()) return;
  NextToken();
  Expect(Text);
}

// Accepts both "nop" and "nop()". The parenthesis is only looked at first, so after a bare name
// the following token is left for the caller. With a parenthesis, the two steps move to "(" and
// then to the token that must be ")".
void TPascalCompiler::OptionalEmptyArguments() {
  if (NextText() != "(") return;
  NextToken();
  NextToken();
  Expect(")");
}

int64_t TPascalCompiler::IntegerArgument(const TVariable *Value, const std::string &Builtin) {
  if (Value) {
    if (auto n = TryTextToInt64(Value->Value)) return *n;
  }
  // A nil Value is reported as empty text. A number that is no integer is shown bare, as in
  // "9600.5 (usart_init needs an integer constant)"; other text is put in quotes.
  const std::string text = Value ? Value->Value : std::string();
  const bool number = TryTextToFloat(text).has_value();
  BuiltinFailure((number ? text : "'" + text + "'") + " (" + Builtin + " needs an integer constant)");
}

// Adds the name once to the current routine's list, and does nothing outside a routine.
// ParseMainBody later resolves these names and attaches them to the routine operand for the code
// generator, so a register written by an expansion has to be noted before the body ends.
void TPascalCompiler::NoteUsedGlobal(const std::string &Name) {
  if (CurrentRoutine && CurrentRoutine->SavedContext.IndexOf(Name) < 0) CurrentRoutine->SavedContext.Add(Name);
}

// Name is looked up, but ReportedName appears in the error. CompileUsartSetup may fall back from
// Usart_Init1 to Usart_Init, and if that is missing too the message still names Usart_Init1. No
// call is emitted in that case.
bool TPascalCompiler::CallLibraryRoutine(const std::string &Name, const std::string &ReportedName) {
  TFunction *routine = FindRoutine(Name);
  if (!routine) {
    Error(3, CurrentPosition(), ReportedName, "");
    return false;
  }
  Mir->EmitCall(nullptr, RoutineOperand(routine), "");
  if (!CurrentBuiltin.empty()) NoteCallCause(routine, CurrentBuiltin);
  return true;
}

void TPascalCompiler::NoteCallCause(const TFunction *Callee, const std::string &Cause) {
  if (!CurrentRoutine || !Callee) return;
  // The key is caller then callee, both in lower case because Pascal names ignore case.
  CallCauses.emplace(std::make_pair(LowerCase(CurrentRoutine->Name), LowerCase(Callee->Name)), Cause);
}

TVariable *TPascalCompiler::IntegerConstant(int64_t Value) {
  const std::string text = IntToText(Value);
  TVariable *v = NewZeroConstant();
  SetLiteralText(v, text, text);
  v->SetType(TypeOfLiteral(text));
  return v;
}

TVariable *TPascalCompiler::StringConstant(const std::string &Text) {
  TVariable *v = NewZeroConstant();
  SetLiteralText(v, Text, Text);
  const int32_t length = int32_t(Text.size());
  // Each text gets a char array type of its own, sized in bytes. The type count makes the name:
  // with 40 types present, a five-byte text gets "?40" and the description "string[5]".
  v->SetType(NewCharArrayType(length, "?" + std::to_string(Types->Count()), "string[" + std::to_string(length) + "]"));
  return v;
}

void TPascalCompiler::EmitAsm(const std::string &Text, int32_t Flag) { Mir->EmitAsmText(Text, Flag); }

// Wanted is a divisor and must not be zero; the callers refuse a zero rate first. For a UART at 8
// MHz asked for 9600, the divisor 51 gives 9615, and 15 / 9600 is reported as 0.16 percent.
void TPascalCompiler::ReportBaudRate(int64_t Generated, int64_t Wanted, int32_t Number) {
  const double error = std::fabs(double(Generated - Wanted)) / double(Wanted) * 100;
  Warning(Number, CurrentPosition(), IntToText(Generated), FixedText(error, 2, 8));
}

std::string TPascalCompiler::FixedText(double Value, int Decimals, int Width) {
  char buffer[64];
  // to_chars writes a point whatever the locale and adds no terminating zero, so the string is
  // built from the two pointers. A value too long for the buffer yields "?". Padding goes on the
  // left, and text wider than Width is not cut.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("?");
  if (int(text.size()) < Width) text.insert(0, size_t(Width) - text.size(), ' ');
  return text;
}

int64_t TPascalCompiler::RoundHalfEven(long double Value) {
  // Converting a value outside the int64_t range is undefined, so NaN, infinities and magnitudes
  // above 9e18, just below 2^63, are refused first.
  if (!std::isfinite(Value) || std::fabs(Value) > 9e18L) BuiltinFailure(FloatToText(Value) + " (value out of range)");
  const int mode = std::fegetround();
  // nearbyint follows the current rounding mode, so nearest is set for this one call and the
  // earlier mode restored. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyint(Value);
  std::fesetround(mode);
  return int64_t(rounded);
}
