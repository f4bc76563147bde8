// Assembly lines name the program's variables as the program does: a
// global, a local, a parameter, a function's result, a global of another
// unit and an absolute variable, bare, with "+n" for a byte of it and with
// "@" for the bytes of its address, in routines and in the main program;
// in every kind of instruction that takes a register (with a destination,
// a bit number, FSR loads, MOVFF on PIC18). Each program runs in gpsim;
// every variable is read back whole, so a byte written beside the one named
// shows. A name that nothing resolves is an error at the line that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

struct TAsmNamesDevice {
  const char *Device;
  // A free RAM address of another bank than the first (PIC16: below 0x100,
  // where a variable whose address is taken must lie; PIC18: above it).
  const char *Absolute;
};

bool IsPic18Device(const std::string &Device) { return StartsText("P18", Device); }

// The unit's routine writes its own implementation global (whose link name
// carries the unit's name), its local and its parameter by their names.
const char *const AsmNamesUnit = R"(unit asmunit;
var
  ox: word;
  oh, ohl, ol, op, opl: byte;
implementation
var
  hidden: word;
procedure Touch(pp: word);
var ll: word;
begin
  hidden := $0101;
  ll := $0202;
  asm
    movlw $33
    movwf hidden+1
    movlw $34
    movwf LL
    movlw $35
    movwf pp+1
  end;
  oh := hi(hidden);
  ohl := lo(hidden);
  ol := lo(ll);
  op := hi(pp);
  opl := lo(pp);
end;
end.
)";

// Writes through FSR: byte 1 of ab and byte 2 of gd2; on PIC16 "@" gives
// what IRP takes (bit 8 of the address), which is left 0 again; on
// PIC18 LFSR takes the address whole, FSR1 is loaded byte by byte, MOVFF
// copies a byte of gw into gd3.
std::string FsrLines(bool Pic18) {
  if (Pic18)
    return "    lfsr 0, ab+1\n    movlw $C3\n    movwf INDF0\n"
           "    movlw gd2+2\n    movwf FSR1L\n    movlw @gd2+2\n    movwf FSR1H\n    movlw $D4\n    movwf INDF1\n"
           "    movff gw+1, gd3+2\n";
  auto through = [](const std::string &Target, const std::string &Value) {
    return "    movlw " + Target + "\n    movwf FSR\n    movlw @" + Target +
           "\n    andlw 1\n    btfss STATUS, Z\n    bsf STATUS, IRP\n    movlw " + Value +
           "\n    movwf INDF\n    bcf STATUS, IRP\n";
  };
  return through("ab+1", "$C3") + through("gd2+2", "$D4") + "    movf gw+1, 0\n    movwf gd3+2\n";
}

// A var parameter holds its argument's address: FSR loads from it.
std::string ByRefLines(bool Pic18) {
  if (Pic18) return "    movff v, FSR0L\n    movff v+1, FSR0H\n    movlw $5A\n    movwf INDF0\n";
  return "    movf v, 0\n    movwf FSR\n    movlw $5A\n    movwf INDF\n";
}

std::string AsmNamesProgram(const TAsmNamesDevice &d) {
  const bool pic18 = IsPic18Device(d.Device);
  return std::string(R"(program main;
uses asmunit;
var
  pad: array[0..69] of byte;
  gb, gb2, rs, rhi: byte;
  gw, gw2, ad, adx, rpw, rlw, rf, rvar: word;
  gd, gd2, gd3, rpd, rld: dword;
  ab: dword; absolute )") +
         d.Absolute + R"(;
  rpb, rlb, reg, rlocreg, fin: byte;

procedure Params(pb: byte; pw: word; pd: dword);
begin
  asm
    movf PB, 0
    movwf pw+1
    movlw $99
    movwf pd+3
    incf Pd, F
    incf pb, 1
  end;
  rpb := pb;
  rpw := pw;
  rpd := pd;
end;

procedure Locals;
var
  lb: byte;
  lw: word;
  ld: dword;
begin
  lb := 1;
  lw := $1111;
  ld := $01020305;
  asm
    movlw $22
    movwf LW
    bsf ld+2, 4
    bcf ld, 0
    decf lb, F
    comf lb, 1
  end;
  rlb := lb;
  rlw := lw;
  rld := ld;
end;

function Res(x: byte): word;
begin
  Res := $0100;
  asm
    movf x, 0
    movwf Res
    movlw 7
    movwf result+1
  end;
end;

procedure ByRef(var v: word);
begin
  asm
)" + ByRefLines(pic18) +
         R"(  end;
end;

procedure Shadow;
var EEADR: byte;
begin
  EEADR := 1;
  asm
    movlw 44
    movwf eeadr
  end;
  rlocreg := EEADR;
end;

procedure InRoutine;
begin
  asm
    movlw $AB
    movwf gw+1
    movlw $77
    movwf ox+1
    movlw $66
    movwf _ox
  end;
end;

begin
  pad[0] := 0;
  pad[69] := 0;
  gw := $1234;
  gd := $11223344;
  gw2 := $00FF;
  gd2 := 0;
  gd3 := 0;
  ab := $01020304;
  ox := $1111;
  gb2 := 0;
  asm
    movlw $5A
    movwf gb
    movlw $EE
    movwf GD+2
    incf gd+3, F
    decf gd, 1
    bsf gb2, 3
    bsf gw2+1, 7
    bcf Gw2, 0
    clrf rs
    btfsc gb, 1
    bsf rs, 0
    btfss gb, 1
    bsf rs, 1
    movlw 3
    movwf EEADR
  end;
  InRoutine;
  asm
    movf gw+1, W
    movwf rhi
    movlw gw
    movwf ad
    movlw @gw
    movwf ad+1
    movlw ab
    movwf adx
    movlw @ab
    movwf adx+1
  end;
  asm
)" + FsrLines(pic18) +
         R"(  end;
  Params($21, $4455, $01020304);
  Locals;
  rf := Res($42);
  rvar := $0101;
  ByRef(rvar);
  Shadow;
  reg := EEADR;
  Touch($1111);
  fin := 1;
end.
)";
}

class GpsimAsmNames : public ::testing::TestWithParam<TAsmNamesDevice> {};

TEST_P(GpsimAsmNames, LinesReachTheVariablesTheyName) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const TAsmNamesDevice &d = GetParam();
  TTempDir dir;
  const TE2eBuild b = BuildFiles(dir, d.Device, 8, {{"asmunit.zeul", AsmNamesUnit}, {"main.zeul", AsmNamesProgram(d)}},
                                 "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_EQ(b.Output.find("W-0\t"), std::string::npos) << b.Output;
  const TE2eRun run = RunHex(d.Device, b.HexFile, 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  ASSERT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 1) << "the program ran to its end";
  const long long gw = VariableAddress(b.DbgFile, "gw");
  const long long ab = VariableAddress(b.DbgFile, "ab");
  ASSERT_GE(gw, 0);
  ASSERT_EQ(ab, TextToInt(d.Absolute));
  struct TExpect {
    const char *Name;
    int Size;
    long long Value;
    const char *What;
  };
  const TExpect expected[] = {
      {"gb", 1, 0x5A, "MOVWF of a global byte in the main program"},
      {"gw", 2, 0xAB34, "byte 1 of a global word, written in a routine"},
      {"gd", 4, 0x12EE3343, "bytes 2, 3 and 0 of a dword, with the destination written F and 1"},
      {"gb2", 1, 0x08, "BSF"},
      {"gw2", 2, 0x80FE, "BSF and BCF on bytes 1 and 0"},
      {"rs", 1, 0x01, "BTFSC and BTFSS"},
      {"rhi", 1, 0xAB, "MOVF of byte 1 into W"},
      {"ad", 2, gw, "MOVLW name and MOVLW @name: the address of a global"},
      {"adx", 2, ab, "the same of an absolute variable"},
      {"ab", 4, 0x0102C304, "byte 1 of an absolute variable written through FSR"},
      {"gd2", 4, 0x00D40000, "byte 2 written through FSR"},
      {"gd3", 4, 0x00AB0000, "a byte copied from another variable's byte"},
      {"rpb", 1, 0x22, "a byte parameter"},
      {"rpw", 2, 0x2155, "byte 1 of a word parameter, from the byte parameter"},
      {"rpd", 4, 0x99020305, "bytes 3 and 0 of a dword parameter"},
      {"rlb", 1, 0xFF, "a byte local"},
      {"rlw", 2, 0x1122, "byte 0 of a word local"},
      {"rld", 4, 0x01120304, "BSF and BCF on a dword local"},
      {"rf", 2, 0x0742, "a function's result, by the function's name and as result+1"},
      {"rvar", 2, 0x015A, "the argument of a var parameter, through the address it holds"},
      {"rlocreg", 1, 44, "a local named like a device register"},
      {"reg", 1, 3, "the device register, which the local's write leaves alone"},
      {"ox", 2, 0x7766, "another unit's global by its name and by its link name"},
      {"oh", 1, 0x33, "a unit's global declared after implementation, byte 1"},
      {"ohl", 1, 0x01, "its byte 0"},
      {"ol", 1, 0x34, "a local of the unit's routine"},
      {"op", 1, 0x35, "byte 1 of the unit's routine's parameter"},
      {"opl", 1, 0x11, "its byte 0"},
  };
  for (const TExpect &e : expected)
    EXPECT_EQ(ReadVariable(run, b.DbgFile, e.Name, e.Size), e.Value) << e.Name << ": " << e.What;
}

// The error rows of a build: kind and number, text, file, line.
std::vector<std::string> ErrorRows(const std::string &Output) {
  std::vector<std::string> rows;
  for (const std::string &line : SplitLines(Output))
    if (StartsText("E-", line)) rows.push_back(TrimRight(line));
  return rows;
}

// A name that no variable, register, constant or label of the line's scope
// has is an error at the line that names it, in a routine, in the main
// program and in another unit; it never reaches another variable of that
// name (a local of another routine, a unit's hidden global). So is a number
// that no register's address can be. Each is one row.
TEST(E2eAsmNames, AnUnknownNameIsAnErrorAtItsLine) {
  struct TUnknownCase {
    const char *Name;
    const char *Main;  // the main program's statements (from line 18)
    const char *Unit;  // the unit's routine's first asm lines (from line 10)
    std::string Pic16, Pic18;  // the error row
  };
  const TUnknownCase cases[] = {
      {"main program", "  asm\n    movlw 1\n    movwf NoSuch\n  end;\n", "",
       "E-0\tLinker error: NOSUCH: not found\tmain.zeul\t20", "E-0\tLinker error: NOSUCH: argument not found\tmain.zeul\t20"},
      {"a routine's local named in another routine", "  Other;\n", "",
       "E-0\tLinker error: LA: not found\tmain.zeul\t9", "E-0\tLinker error: LA: argument not found\tmain.zeul\t9"},
      {"a unit's hidden global named outside it", "  asm\n    incf hidden+1, F\n  end;\n", "",
       "E-0\tLinker error: HIDDEN: not found\tmain.zeul\t19", "E-0\tLinker error: HIDDEN: argument not found\tmain.zeul\t19"},
      {"in a unit's routine", "  Touch;\n", "    bsf nosuch+1, 2\n",
       "E-0\tLinker error: NOSUCH: not found\tunknown.zeul\t10", "E-0\tLinker error: NOSUCH: argument not found\tunknown.zeul\t10"},
      {"a jump to no label", "  asm\n    goto nowhere\n  end;\n", "",
       "E-0\tLinker error: NOWHERE: label not found\tmain.zeul\t19", "E-0\tLinker error: NOWHERE: label not found\tmain.zeul\t19"},
      {"a call of no routine", "  asm\n    nop\n    call nowhere\n  end;\n", "",
       "E-0\tLinker error: NOWHERE: label not found\tmain.zeul\t20", "E-0\tLinker error: NOWHERE: label not found\tmain.zeul\t20"},
      {"a negative number", "  asm\n    movwf -1\n  end;\n", "",
       "E-0\tLinker error: -1: no register has this address (the device's registers lie at 000h-1FFh)\tmain.zeul\t19",
       "E-0\tLinker error: -1: no register has this address (the device's registers lie at 000h-FFFh)\tmain.zeul\t19"},
      {"a number beyond the last bank", "  asm\n    nop\n    bsf $1000, 1\n  end;\n", "",
       "E-0\tLinker error: $1000: no register has this address (the device's registers lie at 000h-1FFh)\tmain.zeul\t20",
       "E-0\tLinker error: $1000: no register has this address (the device's registers lie at 000h-FFFh)\tmain.zeul\t20"},
      {"an offset that is not a number", "  asm\n    movwf gw+K\n  end;\n", "",
       "E-13\tInvalid ASM instruction: \"MOVWF GW+K\"\tmain.zeul\t19",
       "E-13\tInvalid ASM instruction: \"MOVWF GW+K\"\tmain.zeul\t19"},
  };
  for (const char *device : {"P16F877A", "P18F452"}) {
    for (const TUnknownCase &c : cases) {
      SCOPED_TRACE(std::string(device) + ": " + c.Name);
      TTempDir dir;
      const std::string unit = std::string("unit unknown;\nvar\n  uv: byte;\nimplementation\nvar\n  hidden: word;\n"
                                           "procedure Touch;\nbegin\n  asm\n") +
                               c.Unit + "    movwf uv\n  end;\n  hidden := uv;\nend;\nend.\n";
      const std::string program = std::string("program main;\nuses unknown;\nconst K = 1;\nvar\n  gw: word;\n"
                                              "procedure Other;\nbegin\n  asm\n    clrf la\n  end;\nend;\n"
                                              "procedure Own;\nvar la: byte;\nbegin\n  la := 0;\nend;\n") +
                                  "begin\n" + c.Main + "  Own;\nend.\n";
      const TE2eBuild b = BuildFiles(dir, device, 8, {{"unknown.zeul", unit}, {"main.zeul", program}}, "main.zeul");
      EXPECT_NE(b.Status, 0) << b.Output;
      EXPECT_EQ(ErrorRows(b.Output), std::vector<std::string>{IsPic18Device(device) ? c.Pic18 : c.Pic16}) << b.Output;
      EXPECT_FALSE(std::filesystem::exists(b.HexFile)) << b.Output;
    }
    // A nested routine sees no local of the routine around it, in asm as
    // in Pascal, though a global of the name exists.
    SCOPED_TRACE(std::string(device) + ": a local of the enclosing routine");
    TTempDir dir;
    const TE2eBuild b = BuildProgram(dir, device, 8,
                                     "program main;\nvar\n  lx: byte;\nprocedure Outer;\nvar lx: byte;\n"
                                     "  procedure Inner;\n  begin\n    asm\n      clrf lx\n    end;\n  end;\n"
                                     "begin\n  lx := 1;\n  Inner;\nend;\nbegin\n  Outer;\nend.\n");
    EXPECT_EQ(ErrorRows(b.Output),
              std::vector<std::string>{
                  "E-55\tLocal variable 'LX' of the enclosing routine 'Outer' cannot be used in a nested routine\t"
                  "main.zeul\t9"})
        << b.Output;
  }
}

// A number as an assembly line's register operand is the register's
// address, in each number form of the language and with "+n": the line
// selects the bank itself (nothing is selected for it), and the word is the
// one gpasm makes of the same line: on PIC16 the low 7 bits, on PIC18 the
// access bank or BSR's bank as the address says, or as an access bit written
// says (also behind a destination or a bit number). A block that selects a bank through STATUS or BSR by their numbers
// leaves that bank known: the Pascal code after it selects its own again.
struct TAsmNumbersDevice {
  const char *Device;
  const char *Gpasm;  // gpasm's processor name
  // Bytes the lines write, reserved by absolute variables; the block ends in
  // another bank than the Pascal code before it left selected.
  const char *Declarations, *Clear;
  std::vector<std::pair<const char *, const char *>> Lines;  // (ours, gpasm's)
  std::vector<std::pair<int, int>> Written;                  // address, value
};

const TAsmNumbersDevice AsmNumbersPic16(const char *Device, const char *Gpasm) {
  return {Device,
          Gpasm,
          "  n0: array[0..1] of byte; absolute $60;\n  n1: array[0..1] of byte; absolute $E0;\n"
          "  n2: byte; absolute $120;\n",
          "  n2 := 0; n1[0] := 0; n1[1] := 0; n0[0] := 0; n0[1] := 0;\n",
          {{"bcf $03, 6", "bcf 0x03, 6"},  // STATUS RP1 by its number, with RP0 the line's bank
           {"bcf 3, 5", "bcf 3, 5"},
           {"movlw $11", "movlw 0x11"},
           {"movwf $60", "movwf 0x60"},
           {"incf 0x60, 0", "incf 0x60, 0"},
           {"movwf 97", "movwf 97"},
           {"bsf %1100000, 7", "bsf b'1100000', 7"},
           {"bsf 3, 5", "bsf 3, 5"},
           {"movlw $22", "movlw 0x22"},
           {"movwf $E0", "movwf 0xE0"},
           {"movwf $60+$81", "movwf 0x60+0x81"},
           {"btfss $E0, 1", "btfss 0xE0, 1"},
           {"clrf $E0", "clrf 0xE0"},
           {"bcf 3, 5", "bcf 3, 5"},
           {"bsf $83, 6", "bsf 0x83, 6"},  // STATUS in bank 1: bank 2 now
           {"movlw $33", "movlw 0x33"},
           {"movwf $120", "movwf 0x120"}},
          {{0x60, 0x91}, {0x61, 0x12}, {0xE0, 0x22}, {0xE1, 0x22}, {0x120, 0x33}}};
}

const TAsmNumbersDevice AsmNumbersPic18{
    "P18F452",
    "18f452",
    "  a0: array[0..3] of byte; absolute $6E;\n  b1: byte; absolute $16E;\n"
    "  c1: array[0..1] of byte; absolute $1A0;\n  far3: byte; absolute $300;\n",
    "  a0[0] := 0; a0[1] := 0; a0[2] := 0; a0[3] := 0; b1 := 0; c1[0] := 0; c1[1] := 0; far3 := 0;\n",
    {{"movlb 1", "movlb 1"},
     {"movlw $11", "movlw 0x11"},
     {"movwf $6E", "movwf 0x6E"},    // the access bank
     {"movwf $1A0", "movwf 0x1A0"},  // bank 1, through BSR
     {"movwf $6E, 1", "movwf 0x6E, 1"},
     {"incf $1A0, 0", "incf 0x1A0, 0"},
     {"movwf 0x1A1", "movwf 0x1A1"},
     {"bsf $1A0, 7", "bsf 0x1A0, 7"},
     {"btfsc $6E, 0", "btfsc 0x6E, 0"},
     {"bsf %1101110, 7", "bsf b'1101110', 7"},
     {"bsf $6E, 6, 1", "bsf 0x6E, 6, 1"},    // access bits written behind a bit number
     {"bcf $16E, 0, 0", "bcf 0x16E, 0, 0"},  // (the access bank's 06Eh)
     {"movff $1A0+1, 113", "movff 0x1A0+1, 113"},
     {"movlb 3", "movlb 3"},
     {"movlw 2", "movlw 2"},
     {"movwf $FE0", "movwf 0xFE0"}},  // BSR by its number: bank 2
    {{0x6E, 0x90}, {0x71, 0x12}, {0x16E, 0x51}, {0x1A0, 0x91}, {0x1A1, 0x12}}};

// The program words of a HEX file below 4000h (bytes), from address 0.
std::vector<int> HexWords(const std::string &HexFile) {
  std::vector<int> words;
  for (const auto &[address, byte] : HexBytes(HexFile)) {
    if (address >= 0x4000) break;
    if (words.size() <= address / 2) words.resize(address / 2 + 1, -1);
    int &w = words[address / 2];
    w = (w < 0 ? 0 : w) | (address % 2 ? byte << 8 : byte);
  }
  return words;
}

void PrintTo(const TAsmNumbersDevice &Device, std::ostream *Out) { *Out << Device.Device; }

class GpsimAsmNumbers : public ::testing::TestWithParam<TAsmNumbersDevice> {};

TEST_P(GpsimAsmNumbers, ANumberIsTheRegistersAddress) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const TAsmNumbersDevice &d = GetParam();
  const bool pic18 = IsPic18Device(d.Device);
  TTempDir dir;
  std::string ours, theirs = std::string("\tlist p=") + d.Gpasm + "\n\tradix dec\n\terrorlevel -302, -1301\n";
  for (const auto &[line, gpasm] : d.Lines) {
    ours += "    " + std::string(line) + "\n";
    theirs += "\t" + std::string(gpasm) + "\n";
  }
  std::string log;
  ASSERT_EQ(RunProgram({"gpasm", "-o", dir.File("lines.hex"), dir.Write("lines.asm", theirs + "\tend\n")}, &log), 0)
      << log;
  const std::vector<int> expected = HexWords(dir.File("lines.hex"));
  ASSERT_EQ(expected.size(), d.Lines.size() + (pic18 ? 1 : 0)) << "one word a line, MOVFF two";
  const std::string source = std::string("program main;\nvar\n  fin, after: byte;\n") + d.Declarations +
                             "begin\n" + d.Clear + "  asm\n" + ours + "  end;\n" +
                             (pic18 ? "  far3 := 5;\n" : "  after := 5;\n") + "  fin := 1;\nend.\n";
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, d.Device, 8, source, 20000, b, run)) << source;
  EXPECT_EQ(b.Output.find("W-0\t"), std::string::npos) << b.Output;
  const std::vector<int> words = HexWords(b.HexFile);
  EXPECT_NE(std::search(words.begin(), words.end(), expected.begin(), expected.end()), words.end())
      << "the lines are not in the program as gpasm encodes them, without a select between them";
  ASSERT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 1) << "the program ran to its end";
  for (const auto &[address, value] : d.Written) {
    const auto it = run.Ram.find(address);
    EXPECT_EQ(it == run.Ram.end() ? -1 : it->second, value) << "at " << IntToHex(uint32_t(address), 3) << "h";
  }
  EXPECT_EQ(ReadVariable(run, b.DbgFile, pic18 ? "far3" : "after", 1), 5)
      << "the Pascal code behind the block selects its variable's bank again";
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimAsmNumbers,
                         ::testing::Values(AsmNumbersPic16("P16F877A", "16f877a"),
                                           AsmNumbersPic16("P16F628A", "16f628a"), AsmNumbersPic18),
                         [](const auto &info) { return std::string(info.param.Device); });

INSTANTIATE_TEST_SUITE_P(Devices, GpsimAsmNames,
                         ::testing::Values(TAsmNamesDevice{"P16F877A", "$A0"}, TAsmNamesDevice{"P16F628A", "$A0"},
                                           TAsmNamesDevice{"P18F452", "$300"}),
                         [](const auto &info) { return std::string(info.param.Device); });

}  // namespace
