// Whole programs through the HEX writers and the listing export, checked by
// gputils: gpdasm must accept every HEX file we write (its checksums) and its
// disassembly must agree, line by line, with our ".asm" listing (address,
// code words, mnemonic); EEPROM and configuration bytes must equal what
// gpasm makes of the same data. The program is every row of the encoder
// table of the family, at the table's addresses.
#include <gtest/gtest.h>

#include <regex>

#include "HexTestSupport.h"
#include "TestSupport.h"
#include "linker/unListExporter.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"

namespace {

struct TCodeLine {
  std::string Word, Second, Mnemonic;
};

struct TFamily {
  const char *Name;       // table family
  const char *Device;     // image device name
  const char *Processor;  // gputils name
  uint32_t CodeEnd;       // first address beyond program memory in gpdasm's units
  uint32_t EepromAt;      // HEX byte address of the EEPROM
  uint32_t ConfigFrom, ConfigTo;
};

constexpr TFamily kPic16{"p16", "P16F88", "16f88", 0x2000, 0x4200, 0x400E, 0x4011};
constexpr TFamily kPic18{"p18", "P18F452", "18f452", 0x200000, 0xF00000, 0x300000, 0x30000D};

// Instruction lines of our ".asm": address -> words and mnemonic.
std::map<uint32_t, TCodeLine> ListingCode(const std::string &Asm, bool Pic18) {
  std::map<uint32_t, TCodeLine> out;
  for (const std::string &line : SplitLines(Asm)) {
    if (line.empty() || line[0] != '$') continue;
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (f.size() < 3 || f[1].size() < 2) continue;  // a label line: no code
    TCodeLine code{f[1].substr(1), {}, {}};
    size_t next = 2;
    if (Pic18) code.Second = Trim(f[next++]);
    while (next < f.size() && f[next].empty()) ++next;
    if (next < f.size()) code.Mnemonic = LowerCase(f[next]);
    out[uint32_t(TextToInt("$" + f[0].substr(1)))] = code;
  }
  return out;
}

// gpdasm's program-memory lines: address -> word and mnemonic (the second
// word of a PIC18 two-word instruction stands on its own line, without one).
std::map<uint32_t, TCodeLine> DisassembledCode(const std::string &Text, uint32_t CodeEnd) {
  static const std::regex line(R"(^([0-9a-f]+):\s+([0-9a-f]{4})\b\s*(\S*))");
  std::map<uint32_t, TCodeLine> out;
  for (const std::string &l : SplitLines(Text)) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    const uint32_t address = uint32_t(TextToInt("$" + m[1].str()));
    if (address < CodeEnd) out[address] = TCodeLine{UpperCase(m[2].str()), {}, m[3].str()};
  }
  return out;
}

// gpdasm's names where the writers deliberately differ from the assembler.
std::string DisassemblerName(const std::string &Mnemonic, const std::string &Word, bool Pic18) {
  if (!Pic18 && Mnemonic == "clrw" && Word == "0100") return "dw";  // gpdasm decodes only 0x0103
  return Mnemonic;
}

// The same EEPROM bytes and configuration values as gpasm source.
std::string DataSource(const TFamily &Family, const std::vector<uint8_t> &Eeprom,
                       const std::vector<TConfigValue> &Config) {
  const bool pic18 = Family.Name == std::string("p18");
  std::string s = std::string("\tlist p=") + Family.Processor + "\n\tradix dec\n\terrorlevel -220, -212\n";
  for (const TConfigValue &c : Config)
    s += "\t__config " + IntToText(c.Address) + ", " + IntToText(c.Value & (pic18 ? 0xFF : 0xFFFF)) + "\n";
  s += "\torg " + IntToText(Family.EepromAt / (pic18 ? 1 : 2)) + "\n\tde ";
  for (size_t i = 0; i < Eeprom.size(); ++i) s += (i ? ", " : "") + IntToText(Eeprom[i]);
  return s + "\n\tend\n";
}

void CheckWholeProgram(const TFamily &Family, std::vector<TConfigValue> Config) {
  const bool pic18 = Family.Name == std::string("p18");
  TTempDir dir;
  THexFakeLinker linker;
  LoadSymbols(linker, Family.Name);
  linker.SetProject(dir.Path(), "prog", Family.Device);
  TDbgBuilder dbg(Family.Device);
  for (const TTableRow &row : EncoderTable().Rows) {
    if (row.Family != Family.Name) continue;
    TQOBStructure &r = dbg.Kind(row.Kind, {}, row.Address);
    for (size_t i = 0; i < row.Operands.size() && i < 3; ++i) r.Strs[i] = row.Operands[i];
  }
  dbg.Save(linker.ProjectInfo.DbgFile);

  std::unique_ptr<Tqob2hexVM> writer;
  if (pic18)
    writer = std::make_unique<Tqob2hex18>();
  else
    writer = std::make_unique<Tqob2hex16>();
  writer->Linker = &linker;
  writer->UseEeprom = true;
  for (int i = 0; i < 256; ++i) writer->EepromData.push_back(uint8_t(i * 7 + 3));
  writer->SetConfigWords(Config);
  writer->GenerateHex();
  ASSERT_EQ(linker.Errors, 0) << linker.ErrorTexts();
  TListExporter exporter;
  exporter.DebugFileName = linker.ProjectInfo.DbgFile;
  ASSERT_EQ(exporter.ExportListing(linker.ProjectInfo.LstFile, true), 0) << exporter.LastError;

  // gpdasm reads the file (a wrong checksum is an error) ...
  std::string disassembly;
  const int rc = RunProgram({"gpdasm", std::string("-p") + Family.Processor, dir.File("prog.hex")}, &disassembly);
  ASSERT_EQ(rc, 0) << disassembly;
  ASSERT_EQ(disassembly.find("rror"), std::string::npos) << disassembly;

  // ... and decodes every listed instruction as the listing shows it.
  const auto listed = ListingCode(ReadFileBytes(dir.File("prog.asm")), pic18);
  const auto decoded = DisassembledCode(disassembly, Family.CodeEnd);
  ASSERT_GT(listed.size(), 100u);
  for (const auto &[address, code] : listed) {
    SCOPED_TRACE(IntToHex(address, 4) + " " + code.Mnemonic);
    ASSERT_TRUE(decoded.count(address));
    const TCodeLine &d = decoded.at(address);
    EXPECT_EQ(d.Word, code.Word);
    EXPECT_EQ(d.Mnemonic, DisassemblerName(code.Mnemonic, code.Word, pic18));
    if (!code.Second.empty()) {
      ASSERT_TRUE(decoded.count(address + 2));
      EXPECT_EQ(decoded.at(address + 2).Word, code.Second);
      EXPECT_EQ(decoded.at(address + 2).Mnemonic, "");
    }
  }
  // Every other program word is the filler.
  for (const auto &[address, d] : decoded) {
    const bool second = pic18 && listed.count(address - 2) && !listed.at(address - 2).Second.empty();
    if (listed.count(address) || second) continue;
    EXPECT_EQ(d.Word, pic18 ? "FFFF" : "3FFF") << IntToHex(address, 4);
  }

  // EEPROM and configuration against gpasm's bytes of the same data.
  dir.Write("data.asm", DataSource(Family, writer->EepromData, Config));
  std::string out;
  ASSERT_EQ(RunProgram({"gpasm", "data.asm"}, &out, {.WorkingDir = dir.Path()}), 0) << out;
  const auto ours = ReadIntelHex(ReadFileBytes(dir.File("prog.hex")));
  const auto theirs = ReadIntelHex(ReadFileBytes(dir.File("data.hex")));
  ASSERT_TRUE(ours && theirs);
  EXPECT_EQ(HexRange(*ours, Family.EepromAt, Family.EepromAt + 0x3FF),
            HexRange(*theirs, Family.EepromAt, Family.EepromAt + 0x3FF));
  // Configuration: each value at its own address, as gpasm places it
  // (gpasm also writes the device's defaults of the bytes not given).
  const auto ourConfig = HexRange(*ours, Family.ConfigFrom, Family.ConfigTo);
  std::map<uint32_t, uint8_t> given;
  for (const TConfigValue &c : Config) {
    const uint32_t at = uint32_t(c.Address) * (pic18 ? 1 : 2);
    given[at] = uint8_t(c.Value & 0xFF);
    if (!pic18) given[at + 1] = uint8_t((c.Value >> 8) & 0xFF);
  }
  EXPECT_EQ(ourConfig, given);
  for (const auto &[address, byte] : given) {
    ASSERT_TRUE(theirs->count(address)) << IntToHex(address, 6);
    EXPECT_EQ(theirs->at(address), byte) << IntToHex(address, 6);
  }
}

}  // namespace

TEST(HexGputils, Pic16ProgramDisassemblesAsListed) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  KOLVA_REQUIRE_PROGRAM("gpasm");
  CheckWholeProgram(kPic16, {{0x2007, 0x3F32}, {0x2008, 0x3FFC}});
}

TEST(HexGputils, Pic18ProgramDisassemblesAsListed) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  KOLVA_REQUIRE_PROGRAM("gpasm");
  CheckWholeProgram(kPic18, {{0x300001, 0x22}, {0x300002, 0x0F}, {0x300003, 0x0E}, {0x300005, 0x01},
                             {0x300006, 0x81}, {0x300008, 0x0F}, {0x30000D, 0x40}});
}
