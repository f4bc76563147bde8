// Test support for the HEX writers and the listing export: a linker view
// made of tables (THexFakeLinker), a ".dbg" image written record by record
// (TDbgBuilder), Intel HEX reading and the gputils oracles.
//
// Header-only so that the HEX writer benchmark can use it too.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/unKolvaConstants.h"
#include "compiler/unQobFile.h"
#include "linker/unHexWriterLinker.h"
#include "linker/unMnemonics.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// One message the writer reported.
struct THexMessage {
  bool IsError = true;
  int32_t Code = 0;
  int32_t Line = 0;  // errors: the line; warnings: the packed position
  std::string FileName;
  std::string Text;
};

// The linker's look-ups as plain tables; every report is kept.
class THexFakeLinker : public THexWriterLinker {
public:
  std::map<std::string, int32_t> Symbols, Labels, RomConstants, Routines;
  std::map<std::string, THexConstant> Constants;  // global constants
  // Constants of one routine: "routine/name".
  std::map<std::string, THexConstant> LocalConstants;
  std::vector<THexMessage> Messages;
  int32_t Errors = 0;
  bool CancelFlag = false;
  int CancelAt = -1;  // the progress call with this position sets the flag
  int ProgressCalls = 0;
  bool Bin = false;
  int32_t Eeprom = 256;
  TProjectInfo ProjectInfo;

  // Sets the project to <Dir>/<Name>.zuv (".dbg", ".hex" beside it).
  void SetProject(const std::string &Dir, const std::string &Name, const std::string &Device) {
    ProjectInfo.SetProjectFile(Dir + "/" + Name + ".zuv");
    ProjectInfo.ProjectName = Name;
    ProjectInfo.SetDevice(Device);
  }

  int32_t ReportError(int32_t Code, int32_t Line, const std::string &FileName, const std::string &Arg1,
                      const std::string &Arg2) override {
    ++Errors;
    Messages.push_back({true, Code, Line, FileName, LinkerMessageText(Code, Arg1, Arg2)});
    return Code + 1;
  }
  int32_t ReportWarning(int32_t Code, int32_t Position, const std::string &FileName, const std::string &Arg1,
                        const std::string &Arg2) override {
    Messages.push_back({false, Code, Position, FileName, FormatS("%s %s", {Arg1, Arg2})});
    return Code;
  }
  int32_t ErrorCount() const override { return Errors; }

  int32_t SymbolAddress(const std::string &Text) override {
    std::string name = Text;
    int32_t offset = 0;
    if (const size_t plus = Text.find('+'); plus != std::string::npos) {
      name = Text.substr(0, plus);
      offset = TextToIntDef(Trim(Text.substr(plus + 1)), 0);
    }
    auto it = Find(Symbols, name);
    return it ? *it + offset : -1;
  }
  int32_t LabelAddress(const std::string &Name, int32_t Line = 1, const std::string &FileName = {}) override {
    if (auto it = Find(Labels, Name)) return *it;
    ReportError(0, Line, FileName, Name + ": label not found", {});
    return -1;
  }
  std::optional<THexConstant> FindConstant(const std::string &Name, const std::string &RoutineName) override {
    for (const auto &[key, value] : LocalConstants)
      if (SameText(key, RoutineName + "/" + Name)) return value;
    for (const auto &[key, value] : Constants)
      if (SameText(key, Name)) return value;
    return std::nullopt;
  }
  std::optional<int32_t> FindConstantByName(const std::string &AsmName) override {
    return Find(RomConstants, AsmName);
  }
  std::optional<int32_t> FindRoutineByAsmName(const std::string &AsmName) override {
    return Find(Routines, AsmName);
  }
  bool OnProgress(const std::string &, int Position, int) override {
    ++ProgressCalls;
    if (Position == CancelAt) CancelFlag = true;
    return CancelFlag;
  }
  bool Cancel() const override { return CancelFlag; }
  bool GenerateBin() const override { return Bin; }
  const TProjectInfo *Project() const override { return &ProjectInfo; }
  int32_t EepromSize() const override { return Eeprom; }

  void AddConstant(const std::string &Name, int64_t Value) { Constants[Name] = THexConstant{Value, "_" + Name}; }

  std::string ErrorTexts() const { return Texts(true); }
  std::string WarningTexts() const { return Texts(false); }
  bool HasMessage(const std::string &Text) const {
    for (const THexMessage &m : Messages)
      if (m.Text == Text) return true;
    return false;
  }

private:
  static std::optional<int32_t> Find(const std::map<std::string, int32_t> &Map, const std::string &Name) {
    if (auto exact = Map.find(Name); exact != Map.end()) return exact->second;
    for (const auto &[key, value] : Map)
      if (SameText(key, Name)) return value;
    return std::nullopt;
  }
  std::string Texts(bool Errors) const {
    std::string out;
    for (const THexMessage &m : Messages)
      if (m.IsError == Errors) out += m.Text + "\n";
    return out;
  }
};

// The instruction number of a mnemonic in the family's table (the first of
// the two PIC18 RETLW numbers); -1 when unknown.
inline int32_t KindOf(bool Pic18, std::string_view Mnemonic) {
  for (int32_t k = 0;; ++k) {
    const std::string_view m = InstrMnemonic(Pic18, k);
    if (m.empty()) return -1;
    if (SameText(m, Mnemonic)) return k;
  }
}

// A ".dbg" image written record by record, in the linker's record layout.
class TDbgBuilder {
public:
  explicit TDbgBuilder(std::string Device) : FPic18(StartsText("P18", Device)) {
    Add(1003).Strs[0] = Device;
  }

  TQOBStructure &Add(int32_t Kind) {
    TQOBStructure *r = FFile.AddNew();
    r->Ints[0] = Kind;
    return *r;
  }
  // An instruction record: "MNEMONIC op1, op2, op3" at Address (the next
  // free address when negative).
  TQOBStructure &Instr(const std::string &Text, int32_t Address = -1, int32_t Line = 0) {
    std::string mnemonic = Text, operands;
    if (const size_t blank = Text.find(' '); blank != std::string::npos) {
      mnemonic = Text.substr(0, blank);
      operands = Text.substr(blank + 1);
    }
    TQOBStructure &r = Add(210);
    r.Ints[1] = KindOf(FPic18, mnemonic);
    r.Ints[2] = Line;
    r.Ints[6] = Address >= 0 ? Address : FNext;
    std::vector<std::string> ops;
    std::stringstream in(operands);
    for (std::string op; std::getline(in, op, ',');) ops.push_back(Trim(op));
    for (size_t i = 0; i < ops.size() && i < 3; ++i) r.Strs[i] = ops[i];
    FNext = r.Ints[6] + Size(r.Ints[1]);
    return r;
  }
  // A raw instruction record of a given number.
  TQOBStructure &Kind(int32_t Number, const std::string &Operand = {}, int32_t Address = -1) {
    TQOBStructure &r = Add(210);
    r.Ints[1] = Number;
    r.Strs[0] = Operand;
    r.Ints[6] = Address >= 0 ? Address : FNext;
    FNext = r.Ints[6] + (FPic18 ? 2 : 1);
    return r;
  }
  TQOBStructure &Label(const std::string &Name, int32_t Line = 0) {
    TQOBStructure &r = Add(212);
    r.Strs[0] = Name;
    r.Ints[2] = Line;
    r.Ints[6] = FNext;
    return r;
  }
  TQOBStructure &RoutineStart(const std::string &Name) {
    TQOBStructure &r = Add(200);
    r.Strs[0] = Name;
    r.Ints[6] = FNext;
    return r;
  }
  TQOBStructure &RoutineEnd() { return Add(299); }
  TQOBStructure &SourceLine(const std::string &File, int32_t Line) {
    TQOBStructure &r = Add(900);
    r.Strs[0] = File;
    r.Ints[2] = Line;
    return r;
  }
  TQOBStructure &Variable(const std::string &Name, int32_t Address, int32_t Size = 1) {
    TQOBStructure &r = Add(10000);
    r.Ints[2] = Size;
    r.Ints[6] = Address;
    r.Strs[0] = Name;
    r.Strs[2] = "_" + Name;
    return r;
  }
  TQOBStructure &SourceFile(const std::string &Name) {
    TQOBStructure &r = Add(9090);
    r.Ints[1] = FSourceCount++;
    r.Strs[0] = Name;
    return r;
  }
  // PIC18 ROM constant word ("DATA" record with its code text).
  TQOBStructure &Data(const std::string &Name, const std::string &Code, int32_t Address) {
    TQOBStructure &r = Add(210);
    r.Strs[0] = Name.empty() ? "DATA" : "DATA " + Name;
    r.Strs[5] = Code;
    r.Ints[6] = Address;
    return r;
  }

  int32_t Next() const { return FNext; }
  TQOBFile &File() { return FFile; }
  void Save(const std::string &Path) {
    if (FFile.SaveToFile(Path) != 0) throw std::runtime_error("cannot write " + Path);
  }

private:
  int32_t Size(int32_t Number) const {
    if (!FPic18) return 1;
    return IsPic18TwoWordKind(Number) ? 4 : 2;
  }

  bool FPic18;
  int32_t FNext = 0;
  int FSourceCount = 0;
  TQOBFile FFile;
};

// The instructions Texts on the lines FirstLine, FirstLine + 1, ... of the
// image's second source file, "other.zeul".
inline void InstructionsOnLines(TDbgBuilder &Dbg, const std::vector<const char *> &Texts, int32_t FirstLine) {
  Dbg.SourceFile("main.zeul");
  Dbg.SourceFile("other.zeul");
  for (const char *text : Texts) Dbg.Instr(text, -1, FirstLine++).Ints[5] = 1;
}

// One message for each of those instructions, at its line and file (a
// warning's line is that of its packed position).
inline void ExpectMessagesAtTheirLines(const THexFakeLinker &Linker, const std::vector<const char *> &Texts,
                                       int32_t FirstLine) {
  ASSERT_EQ(Linker.Messages.size(), Texts.size());
  for (size_t i = 0; i < Texts.size(); ++i) {
    SCOPED_TRACE(Texts[i]);
    const THexMessage &m = Linker.Messages[i];
    EXPECT_EQ(m.IsError ? m.Line : int32_t(uint32_t(m.Line) >> 16), FirstLine + int32_t(i)) << m.Text;
    EXPECT_EQ(m.FileName, "other.zeul") << m.Text;
  }
}

// Address -> byte of an Intel HEX text (extended linear addresses applied);
// nullopt when a line is malformed or its checksum is wrong.
inline std::optional<std::map<uint32_t, uint8_t>> ReadIntelHex(const std::string &Text) {
  std::map<uint32_t, uint8_t> memory;
  uint32_t base = 0;
  for (const std::string &line : SplitLines(Text)) {
    if (line.empty()) continue;
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return std::nullopt;
    std::vector<uint8_t> b;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      auto v = TryTextToInt("$" + line.substr(i, 2));
      if (!v) return std::nullopt;
      b.push_back(uint8_t(*v));
    }
    unsigned sum = 0;
    for (uint8_t x : b) sum += x;
    if ((sum & 0xFF) != 0 || b.size() != size_t(b[0]) + 5) return std::nullopt;
    const uint32_t address = uint32_t(b[1]) << 8 | b[2];
    if (b[3] == 4) base = (uint32_t(b[4]) << 8 | b[5]) << 16;
    if (b[3] == 0)
      for (size_t i = 0; i < b[0]; ++i) memory[base + address + uint32_t(i)] = b[4 + i];
  }
  return memory;
}

// The bytes of Memory within [From, To].
inline std::map<uint32_t, uint8_t> HexRange(const std::map<uint32_t, uint8_t> &Memory, uint32_t From,
                                            uint32_t To) {
  std::map<uint32_t, uint8_t> out;
  for (auto it = Memory.lower_bound(From); it != Memory.end() && it->first <= To; ++it) out.insert(*it);
  return out;
}

// ---- The encoder table (golden/encoder_table.txt, written by
// scripts/gen_encoder_table.py from gpasm) ----
#ifdef KOLVA_TEST_DIR

struct TTableSymbol {
  std::string Family, Category, Name;
  int32_t Value = 0;
};

struct TTableRow {
  std::string Family;
  int32_t Address = 0;
  int32_t Kind = 0;
  std::string Mnemonic;
  std::vector<std::string> Operands;
  std::string Gpasm;  // operand text given to gpasm
  std::string GpasmWords, ExpectedWords, Note;
};

inline std::vector<std::string> SplitTabs(const std::string &Line) {
  std::vector<std::string> out;
  std::string field;
  std::stringstream in(Line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

inline std::vector<std::string> SplitTableOperands(const std::string &Text) {
  std::vector<std::string> out;
  if (Text == "-") return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(',', start);
    out.push_back(Text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

inline std::string JoinOperands(const std::vector<std::string> &Operands) {
  std::string out;
  for (size_t i = 0; i < Operands.size(); ++i) out += (i ? ", " : "") + Operands[i];
  return out;
}

struct TEncoderTable {
  std::vector<TTableSymbol> Symbols;
  std::vector<TTableRow> Rows;
};

// Reads golden/encoder_table.txt of the linker tests (once).
inline const TEncoderTable &EncoderTable() {
  static const TEncoderTable table = [] {
    TEncoderTable t;
    std::ifstream in(std::string(KOLVA_TEST_DIR) + "/golden/encoder_table.txt");
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> f = SplitTabs(line);
      if (f.size() == 5 && f[0] == "symbol") {
        t.Symbols.push_back({f[1], f[2], f[3], TextToInt(f[4])});
      } else if (f.size() == 10 && f[0] == "row") {
        TTableRow row{f[1], TextToInt(f[2]), TextToInt(f[3]), f[4], SplitTableOperands(f[5]), f[6], f[7], f[8], f[9]};
        if (row.Gpasm == "=") row.Gpasm = JoinOperands(row.Operands);
        if (row.Gpasm == "-") row.Gpasm.clear();
        t.Rows.push_back(std::move(row));
      }
    }
    return t;
  }();
  return table;
}

inline void LoadSymbols(THexFakeLinker &Linker, const std::string &Family) {
  for (const TTableSymbol &s : EncoderTable().Symbols) {
    if (s.Family != Family) continue;
    if (s.Category == "reg") Linker.Symbols[s.Name] = s.Value;
    if (s.Category == "const") Linker.AddConstant(s.Name, s.Value);
    if (s.Category == "label") Linker.Labels[s.Name] = s.Value;
    if (s.Category == "routine") Linker.Routines[s.Name] = s.Value;
    if (s.Category == "romconst") Linker.RomConstants[s.Name] = s.Value;
  }
}

#endif  // KOLVA_TEST_DIR
