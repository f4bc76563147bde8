// Hand-made unit objects for linker tests: TUnitBuilder writes the records of
// one unit the way the compiler and the code generators write them (symbol,
// call and code records), and TLinkFixture sets up a device, a project folder
// and a linker that collects its messages.
//
// Header-only so that the linker benchmark can build programs with it too.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unErrorStructure.h"
#include "compiler/unQobFile.h"
#include "linker/unNewLinker.h"
#include "platform/StrUtils.h"

// Type codes of unit records.
enum : int32_t { tcodeByte = 21, tcodeWord = 24, tcodeArray = 100, tcodeRecord = 31 };

struct TRoutineOptions {
  int32_t Number = -1;      // routine number; -1: next free
  uint32_t StackMask = 0;   // STACK_ cells used
  int32_t Address = -1;     // fixed ROM address
  bool TablePointer = false;
  std::string Signature;
};

class TUnitBuilder {
public:
  explicit TUnitBuilder(bool Pic18, std::string SourceFile = "main.zeul")
      : FPic18(Pic18), FSource(std::move(SourceFile)) {
    Add(9090).Strs[0] = FSource;
  }

  TQOBStructure &Add(int32_t Kind) {
    FFile->AddNew()->Ints[0] = Kind;
    return *FFile->Items(FFile->Count() - 1);
  }
  TQOBFile &File() { return *FFile; }
  const std::string &Source() const { return FSource; }

  // Symbol records ----------------------------------------------------------
  TUnitBuilder &Routine(const std::string &Name, TRoutineOptions Options = {}) {
    TQOBStructure &r = Add(2000);
    r.Ints[1] = 20;
    r.Ints[2] = Position(FLine, 1);
    r.Ints[3] = Options.Number >= 0 ? Options.Number : FNextRoutine++;
    r.Ints[4] = int32_t(Options.StackMask);
    r.Ints[6] = Options.Address;
    r.Strs[0] = Name;
    r.Strs[1] = FSource;
    r.Strs[2] = "_" + LowerCase(Name);
    if (Options.TablePointer) r.Strs[3] = " ";
    r.Strs[4] = Options.Signature;
    FNumbers.emplace_back(LowerCase(Name), r.Ints[3]);
    return *this;
  }
  int32_t NumberOf(const std::string &Name) const {
    for (auto &[n, k] : FNumbers)
      if (n == LowerCase(Name)) return k;
    return -1;
  }
  TUnitBuilder &Call(const std::string &Caller, const std::string &Callee, const std::string &CalleeFile = {},
                     int32_t Size = 0) {
    TQOBStructure &r = Add(3000);
    r.Strs[0] = Caller;
    r.Strs[1] = FSource;
    r.Strs[2] = Callee;
    r.Strs[3] = CalleeFile.empty() ? FSource : CalleeFile;
    r.Ints[3] = Size;
    return *this;
  }
  TUnitBuilder &Uses(const std::string &Unit) {
    Add(4000).Strs[0] = Unit;
    return *this;
  }
  // A variable record: storage 2 global, 0 local, 1 parameter.
  TUnitBuilder &Variable(const std::string &Name, int32_t TypeCode, int32_t Storage, int32_t Owner = 0,
                         int32_t Address = -1, const std::string &ParamIndex = "0") {
    TQOBStructure &r = Add(2001);
    r.Ints[1] = TypeCode;
    r.Ints[2] = Position(++FLine);
    r.Ints[3] = Owner;
    r.Ints[4] = Storage;
    r.Ints[6] = Address;
    r.Strs[0] = Name;
    r.Strs[1] = FSource;
    r.Strs[2] = Storage == 2 ? Name : LowerCase(Name);
    r.Strs[3] = ParamIndex;
    r.Strs[5] = "1";
    r.Strs[6] = "1";
    return *this;
  }
  TUnitBuilder &Global(const std::string &Name, int32_t TypeCode = tcodeByte, int32_t Address = -1) {
    return Variable(Name, TypeCode, 2, 0, Address);
  }
  TUnitBuilder &ByteArray(const std::string &Name, int32_t Size, int32_t Storage = 2, int32_t Owner = 0) {
    Variable(Name, tcodeArray, Storage, Owner);
    TQOBStructure &d = Add(1700);
    d.Ints[1] = Size;
    d.Ints[2] = Size;
    Add(1500).Ints[1] = tcodeByte;
    return *this;
  }
  TUnitBuilder &Local(const std::string &Routine, const std::string &Name, int32_t TypeCode = tcodeByte) {
    return Variable(Name, TypeCode, 0, NumberOf(Routine));
  }
  TUnitBuilder &Param(const std::string &Routine, const std::string &Name, int32_t Position,
                      int32_t TypeCode = tcodeByte) {
    return Variable(Name, TypeCode, 1, NumberOf(Routine), -1, std::to_string(Position));
  }
  // A global constant with its value record; Org >= 0 puts it in ROM there.
  TUnitBuilder &Constant(const std::string &Name, int32_t TypeCode, int32_t Value, int32_t Size = 1) {
    TQOBStructure &r = Add(2002);
    r.Ints[1] = TypeCode;
    r.Ints[2] = Position(++FLine);
    r.Ints[4] = 2;
    r.Ints[6] = Size;
    r.Strs[0] = Name;
    r.Strs[1] = FSource;
    r.Strs[2] = Name;
    TQOBStructure &v = Add(2005);
    for (int i = 0; i < 4; ++i) v.Ints[size_t(i + 1)] = (Value >> (8 * i)) & 0xFF;
    return *this;
  }
  // A ROM byte table (class-2 array constant) with its data records.
  TUnitBuilder &RomTable(const std::string &AsmName, const std::vector<uint8_t> &Bytes, int32_t Org = -1) {
    TQOBStructure &r = Add(2002);
    r.Ints[1] = tcodeArray;
    r.Ints[4] = 2;
    r.Ints[6] = int32_t(Bytes.size());
    r.Strs[0] = AsmName;
    r.Strs[1] = FSource;
    r.Strs[2] = AsmName;
    r.Strs[4] = "org";
    r.Strs[6] = std::to_string(Org);
    TQOBStructure &d = Add(1700);
    d.Ints[1] = int32_t(Bytes.size());
    d.Ints[2] = int32_t(Bytes.size());
    Add(1500).Ints[1] = tcodeByte;
    for (size_t i = 0; i < Bytes.size(); i += 4) {
      TQOBStructure &data = Add(2005);
      const size_t n = std::min<size_t>(4, Bytes.size() - i);
      for (size_t b = 0; b < n; ++b) data.Ints[b + 1] = Bytes[i + b];
      data.Ints[5] = int32_t(n);
    }
    return *this;
  }
  // A record type: its 5000 record and one 6000 + 1500 group per field.
  TUnitBuilder &RecordType(int32_t Id, const std::vector<std::pair<std::string, int32_t>> &Fields) {
    TQOBStructure &r = Add(5000);
    r.Ints[1] = int32_t(Fields.size());
    r.Ints[2] = Id;
    for (const auto &[name, code] : Fields) {
      Add(6000);
      TQOBStructure &f = Add(1500);
      f.Ints[1] = code;
      f.Strs[0] = name;
      f.Strs[2] = name;
    }
    return *this;
  }
  // A global of a record type declared with RecordType.
  TUnitBuilder &RecordVariable(const std::string &Name, int32_t TypeId, int32_t Size) {
    Variable(Name, tcodeRecord, 2);
    TQOBStructure &d = Add(1700);
    d.Ints[1] = Size;
    d.Ints[2] = TypeId;
    return *this;
  }
  TUnitBuilder &Org(const std::string &Routine, int32_t Address) {
    TQOBStructure &r = Add(8000);
    r.Strs[0] = Routine;
    r.Ints[1] = Address;
    return *this;
  }
  TUnitBuilder &OrgAll(int32_t Address) {
    Add(8080).Ints[1] = Address;
    return *this;
  }

  // Code records ------------------------------------------------------------
  // Routine start and its label (PIC16: followed by an empty record).
  TUnitBuilder &Begin(const std::string &Name) {
    Add(200).Strs[0] = Name;
    Label("_" + LowerCase(Name));
    if (!FPic18) Add(0);
    return *this;
  }
  TUnitBuilder &UsesGlobal(const std::string &Name) {
    TQOBStructure &r = Add(999);
    r.Strs[0] = Name;
    r.Strs[1] = FSource;
    r.Ints[2] = -1;
    return *this;
  }
  TUnitBuilder &UsesConstant(const std::string &AsmName) {
    TQOBStructure &r = Add(997);
    r.Strs[0] = AsmName;
    r.Strs[2] = AsmName;
    return *this;
  }
  TUnitBuilder &Label(const std::string &Name) {
    TQOBStructure &r = Add(212);
    r.Strs[0] = Name;
    r.Ints[2] = FLine;
    return *this;
  }
  TUnitBuilder &Line(int32_t L) {
    FLine = L;
    TQOBStructure &r = Add(900);
    r.Strs[0] = FSource;
    r.Ints[2] = L;
    return *this;
  }
  // One instruction: mnemonic and up to three operands.
  TUnitBuilder &I(const std::string &Mnemonic, const std::string &Op1 = {}, const std::string &Op2 = {},
                  const std::string &Op3 = {}, int32_t Kind = 210) {
    TQOBStructure &r = Add(Kind);
    r.Ints[1] = FPic18 ? Pic18OpcodeNumber(Mnemonic) : Pic16OpcodeNumber(Mnemonic);
    r.Ints[2] = FLine;
    r.Strs[0] = Op1;
    r.Strs[1] = Op2;
    r.Strs[2] = Op3;
    return *this;
  }
  TUnitBuilder &Nops(int Count) {
    for (int i = 0; i < Count; ++i) I("NOP");
    return *this;
  }
  TUnitBuilder &End(const std::string &Name) {
    Add(299).Strs[0] = ";---endproc---" + Name;
    return *this;
  }
  // A routine of Count NOPs and a RETURN with its routine record.
  TUnitBuilder &SimpleRoutine(const std::string &Name, int Count = 1) {
    Begin(Name).Nops(Count).I("RETURN").End(Name);
    return *this;
  }

  bool Save(const std::string &Path) const { return FFile->SaveToFile(Path) == 0; }

private:
  // Symbol records carry the declaration's source position (line in the
  // upper 16 bits, column in the lower), as the compiler writes them; code
  // records carry plain lines.
  static int32_t Position(int32_t Line, int32_t Column = 5) { return PackPosition(Line, Column); }

  bool FPic18;
  std::string FSource;
  std::unique_ptr<TQOBFile> FFile = std::make_unique<TQOBFile>();
  int32_t FLine = 1;
  int32_t FNextRoutine = 1;
  std::vector<std::pair<std::string, int32_t>> FNumbers;
};

// A project in a temporary folder with the device's memory map, a device
// definition unit in "<folder>/Defs" and a linker whose messages are kept.
class TLinkFixture {
public:
  TLinkFixture(const std::string &Folder, const std::string &Device, const std::string &QdxText)
      : FFolder(Folder) {
    std::filesystem::create_directories(Folder + "/Defs");
    McuInfo.LoadFromText(QdxText);
    Project.SetDevice(Device);
    Project.ProjectDir = Folder + "/";
    Project.ProjectName = "prog";
    Project.IdeDir = Folder + "/";
    Project.SearchPaths.Add(Folder + "/");
    Linker.McuInfo = &McuInfo;
    Linker.Project = &Project;
    Linker.OnError = [this](std::unique_ptr<TErrorStructure> e) { Messages.push_back(e->Text); };
  }

  bool Pic18() const { return StartsText("P18", Project.Device); }
  TUnitBuilder NewUnit(const std::string &Source = "main.zeul") const { return TUnitBuilder(Pic18(), Source); }

  // The device definition: the core registers at their addresses and
  // MaxRam; Extra adds more records.
  TUnitBuilder DeviceUnit() const {
    TUnitBuilder d(Pic18(), Project.Device + ".zeul");
    if (Pic18()) {
      const std::pair<const char *, int32_t> regs[] = {
          {"WREG", 0xFE8},    {"STATUS", 0xFD8},  {"PCL", 0xFF9},     {"PCLATH", 0xFFA},  {"PCLATU", 0xFFB},
          {"TOSU", 0xFFF},    {"TOSH", 0xFFE},    {"TOSL", 0xFFD},    {"FSR0L", 0xFE9},   {"FSR0H", 0xFEA},
          {"INDF0", 0xFEF},   {"FSR1L", 0xFE1},   {"FSR1H", 0xFE2},   {"INDF1", 0xFE7},   {"FSR2L", 0xFD9},
          {"FSR2H", 0xFDA},   {"INDF2", 0xFDF},   {"BSR", 0xFE0},     {"PRODL", 0xFF3},   {"PRODH", 0xFF4},
          {"TBLPTRL", 0xFF6}, {"TBLPTRH", 0xFF7}, {"TBLPTRU", 0xFF8}, {"TABLAT", 0xFF5},  {"POSTINC0", 0xFEE},
          {"POSTDEC0", 0xFED}, {"PLUSW0", 0xFEB}, {"PREINC0", 0xFEC}, {"POSTINC1", 0xFE6}, {"POSTDEC1", 0xFE5},
          {"PLUSW1", 0xFE3},  {"PREINC1", 0xFE4}, {"POSTINC2", 0xFDE}, {"POSTDEC2", 0xFDD}, {"PLUSW2", 0xFDB},
          {"PREINC2", 0xFDC}, {"PORTB", 0xF81}};
      for (auto &[n, a] : regs) d.Global(n, tcodeByte, a);
      d.Constant("MaxRam", 25, 0xFFF, 2);
    } else {
      const std::pair<const char *, int32_t> regs[] = {{"INDF", 0}, {"PCL", 2}, {"STATUS", 3}, {"FSR", 4},
                                                       {"PORTB", 6}, {"PCLATH", 10}, {"INTCON", 11}, {"TRISB", 0x86}};
      for (auto &[n, a] : regs) d.Global(n, tcodeByte, a);
    }
    return d;
  }
  void SaveDevice(const TUnitBuilder &Device) { Device.Save(FFolder + "/Defs/" + Project.Device + ".qob"); }
  std::string SaveUnit(const TUnitBuilder &Unit, const std::string &Name = "main.qob") {
    const std::string path = FFolder + "/" + Name;
    Unit.Save(path);
    return path;
  }

  // Links the given unit files (device definition saved beforehand).
  int Link(const std::vector<std::string> &UnitPaths) {
    TStringList files;
    for (const std::string &p : UnitPaths) files.Add(p);
    Messages.clear();
    Linker.Reset();
    Linker.Link(files);
    return Linker.ErrorCount;
  }
  // Saves the device unit and the main unit and links them.
  int LinkMain(const TUnitBuilder &Main) {
    if (!std::filesystem::exists(FFolder + "/Defs/" + Project.Device + ".qob")) SaveDevice(DeviceUnit());
    return Link({SaveUnit(Main)});
  }
  std::string ImagePath() const { return FFolder + "/prog.dbg"; }

  // The instruction and label records of Output as assembly-like lines:
  // "<address> <MNEMONIC> op1,op2,op3" and "<name>:".
  std::vector<std::string> CodeLines(bool WithAddress = false) const {
    std::vector<std::string> lines;
    const TQOBFile &out = *Linker.Output;
    for (int i = 0; i < out.Count(); ++i) {
      const TQOBStructure &r = *out.Items(i);
      if (r.Ints[0] == 212) lines.push_back(r.Strs[0] + ":");
      if (r.Ints[0] != 210 && r.Ints[0] != 211) continue;
      std::string m(Pic18() ? Pic18OpcodeMnemonic(r.Ints[1]) : Pic16OpcodeMnemonic(r.Ints[1]));
      std::string ops;
      for (int k = 0; k < 3; ++k)
        if (!r.Strs[size_t(k)].empty()) ops += (ops.empty() ? "" : ",") + r.Strs[size_t(k)];
      std::string line = (m.empty() ? r.Strs[0].str() : m) + (ops.empty() || m.empty() ? "" : " " + ops);
      if (WithAddress) line = std::to_string(r.Ints[6]) + " " + line;
      lines.push_back(line);
    }
    return lines;
  }

  TMcuInfo McuInfo;
  TProjectInfo Project;
  TNewLinker Linker;
  std::vector<std::string> Messages;

private:
  std::string FFolder;
};

// Small memory maps for tests.
// PIC16 with 8K words in four pages, four banks, common RAM 0x70-0x7F as
// the stack range mapped into every bank.
inline const char *const Pic16Map8K =
    "#pragma setpage(PAGE0, 0x0004, 0x07FF)\n#pragma setpage(PAGE1, 0x0800, 0x0FFF)\n"
    "#pragma setpage(PAGE2, 0x1000, 0x17FF)\n#pragma setpage(PAGE3, 0x1800, 0x1FFF)\n"
    "#pragma setbank(BANK0, 0x000, 0x07F)\n#pragma setbank(BANK1, 0x080, 0x0FF)\n"
    "#pragma setbank(BANK2, 0x100, 0x17F)\n#pragma setbank(BANK3, 0x180, 0x1FF)\n"
    "#pragma setramspace(0x020, 0x06F)\n#pragma setramspace(0x0A0, 0x0EF)\n"
    "#pragma setramspace(0x110, 0x16F)\n#pragma setramspace(0x190, 0x1EF)\n"
    "#pragma setstackrange(0x070, 0x07F)\n#pragma mapmemory(0x070, 0x07F, BANK1)\n"
    "#pragma mapmemory(0x070, 0x07F, BANK2)\n#pragma mapmemory(0x070, 0x07F, BANK3)\n"
    "#pragma setprocstack(8)\n";
// PIC16 with 2K words in one page.
inline const char *const Pic16Map2K =
    "#pragma setpage(PAGE0, 0x0004, 0x07FF)\n"
    "#pragma setbank(BANK0, 0x000, 0x07F)\n#pragma setbank(BANK1, 0x080, 0x0FF)\n"
    "#pragma setramspace(0x020, 0x06F)\n#pragma setramspace(0x0A0, 0x0EF)\n"
    "#pragma setstackrange(0x070, 0x07F)\n#pragma mapmemory(0x070, 0x07F, BANK1)\n";
// PIC18 with 32K bytes, access RAM 0x000-0x07F and 0xF80-0xFFF, stack range
// in the access RAM.
inline const char *const Pic18Map =
    "#pragma setpage(PAGE0, 0x000008, 0x007FFF)\n"
    "#pragma setbank(BANK0, 0x000, 0x0FF)\n#pragma setbank(BANK1, 0x100, 0x1FF)\n"
    "#pragma setbank(BANK2, 0x200, 0x2FF)\n#pragma setbank(BANK15, 0xF00, 0xFFF)\n"
    "#pragma setaccessbanklow(0x000, 0x07F)\n#pragma setaccessbankhigh(0xF80, 0xFFF)\n"
    "#pragma setramspace(0x010, 0x07F)\n#pragma setramspace(0x080, 0x0FF)\n"
    "#pragma setramspace(0x100, 0x1FF)\n#pragma setramspace(0x200, 0x2FF)\n"
    "#pragma setstackrange(0x000, 0x00F)\n";
