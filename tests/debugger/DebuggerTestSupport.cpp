/*
 * Builds the inputs of the debugger tests. Instruction words are put together from the linker's
 * encoder rows, and TImageBuilder turns such words into code records, taking each record's kind
 * from the word through the decoder. The builder's calls add to one image and return the builder,
 * so they chain; Save adds the device and source records and writes the file. AssembleProgram
 * reaches a debug image another way, from assembler text through gpasm and its HEX file.
 */
#include "DebuggerTestSupport.h"

#include <stdexcept>

#include "debugger/unCodeDecoder.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// Kind counts from 1, the table from 0. Operands are cut to their fields, so a value too large
// loses its upper bits without an error: for FileDest, A = 0xA0 and B = 1 give Base | 0x80 | 0x20,
// the bank bit of the address dropped.
uint16_t Word16(int32_t Kind, int32_t A, int32_t B) {
  const TPic16EncoderRow &row = Pic16Encoders[Kind - 1];
  switch (row.Form) {
    case TPic16Form::FileDest: return uint16_t(row.Base | (B & 1) << 7 | (A & 0x7F));
    case TPic16Form::File: return uint16_t(row.Base | (A & 0x7F));
    case TPic16Form::FileBit: return uint16_t(row.Base | (B & 7) << 7 | (A & 0x7F));
    case TPic16Form::Literal: return uint16_t(row.Base | (A & row.Mask));
    case TPic16Form::Call:
    case TPic16Form::Goto: return uint16_t(row.Base | (A & 0x7FF));
    case TPic16Form::None: return row.Base;
  }
  throw std::logic_error("form");
}

uint16_t Word18(int32_t Kind, int32_t A, int32_t B, int32_t C) {
  const TPic18EncoderRow &row = Pic18Encoders[Kind - 1];
  switch (row.Form) {
    case TPic18Form::FileDestAccess: return uint16_t(row.Base | (B & 1) << 9 | (C & 1) << 8 | (A & 0xFF));
    case TPic18Form::FileAccess:
    case TPic18Form::TestFile: return uint16_t(row.Base | (B & 1) << 8 | (A & 0xFF));
    case TPic18Form::FileBitAccess: return uint16_t(row.Base | (B & 7) << 9 | (C & 1) << 8 | (A & 0xFF));
    case TPic18Form::Branch:
    // A is the offset field itself, not a target address; masking makes a negative offset two's
    // complement, so -1 under a mask of 0xFF becomes 0xFF.
    case TPic18Form::Rcall: return uint16_t(row.Base | (A & row.Mask));
    case TPic18Form::Literal:
    case TPic18Form::FlashLiteral:
    case TPic18Form::MovlwLiteral: return uint16_t(row.Base | (A & row.Mask));
    case TPic18Form::Retfie: return uint16_t(row.Base | (A & 1));
    case TPic18Form::None: return row.Base;
    default: throw std::logic_error("a two-word kind");
  }
}

std::pair<uint16_t, uint16_t> TwoWords18(int32_t Kind, int32_t A, int32_t B) {
  const TPic18EncoderRow &row = Pic18Encoders[Kind - 1];
  switch (row.Form) {
    case TPic18Form::Movff: return {uint16_t(row.Base | (A & 0xFFF)), uint16_t(0xF000 | (B & 0xFFF))};
    case TPic18Form::Call:
      // The byte address is halved to a word address and split 8 + 12 bits: A = 0x1234 gives
      // 0x91A, so 0x1A goes into the first word and the second is 0xF009. B is the fast bit.
      return {uint16_t(row.Base | (B & 1) << 8 | ((A >> 1) & 0xFF)), uint16_t(0xF000 | ((A >> 9) & 0xFFF))};
    case TPic18Form::Goto: return {uint16_t(row.Base | ((A >> 1) & 0xFF)), uint16_t(0xF000 | ((A >> 9) & 0xFFF))};
    // The 12-bit value is split the other way round, upper four bits first: A = 2, B = 0x123 give
    // Base | 0x21 and 0xF023.
    case TPic18Form::Lfsr: return {uint16_t(row.Base | (A & 3) << 4 | ((B >> 8) & 0xF)), uint16_t(0xF000 | (B & 0xFF))};
    default: throw std::logic_error("a one-word kind");
  }
}

namespace {
int32_t KindOf(bool Pic18, uint16_t Word) { return Pic18 ? DecodePic18Word(Word) : DecodePic16Word(Word); }
}  // namespace

TImageBuilder &TImageBuilder::Code(int32_t Address, uint16_t Word, int32_t Line, int32_t File) {
  TQOBStructure *r = FImage.AddNew();
  r->Ints[0] = 210;
  r->Ints[1] = KindOf(FPic18, Word);
  r->Ints[2] = Line;
  r->Ints[5] = File;
  r->Ints[6] = Address;
  r->Strs[5] = IntToHex(Word, 4);
  return *this;
}

TImageBuilder &TImageBuilder::Code2(int32_t Address, std::pair<uint16_t, uint16_t> Words, int32_t Line,
                                    int32_t File) {
  Code(Address, Words.first, Line, File);
  // Code has just appended the record, so the last one is ours. Both words share one record, and
  // its kind comes from the first word alone.
  FImage[FImage.Count() - 1]->Strs[5] += "\t" + IntToHex(Words.second, 4);
  return *this;
}

// Addresses advance by 2 on PIC18 and by 1 on PIC16: the third word from 0x10 lands at 0x14 or
// 0x12.
TImageBuilder &TImageBuilder::Program(int32_t Address, const std::vector<uint16_t> &Words, int32_t FirstLine) {
  for (size_t i = 0; i < Words.size(); ++i)
    Code(Address + int32_t(i) * (FPic18 ? 2 : 1), Words[i], FirstLine + int32_t(i));
  return *this;
}

TImageBuilder &TImageBuilder::Record(const TQOBStructure &R) {
  FImage.AddNew()->Assign(R);
  return *this;
}

TImageBuilder &TImageBuilder::Source(const std::string &Name) {
  FSources.push_back(Name);
  return *this;
}

TImageBuilder &TImageBuilder::Device(const std::string &Name, bool Icd) {
  auto *r = new TQOBStructure;
  r->Ints[0] = 1003;
  r->Ints[1] = Icd ? 1 : 0;
  r->Strs[0] = Name;
  // Goes in front of the records added so far, so Device may be called after Code.
  FImage.Insert(0, r);
  FHasDevice = true;
  return *this;
}

std::string TImageBuilder::Save(const TTempDir &Dir, const std::string &Name) {
  // The defaults go into a separate file, so FImage does not gain them and the builder can be
  // extended and saved again.
  TQOBFile out;
  if (!FHasDevice) {
    TQOBStructure *d = out.AddNew();
    d->Ints[0] = 1003;
    d->Strs[0] = FPic18 ? "P18F452" : "P16F877A";
  }
  for (int i = 0; i < FImage.Count(); ++i) out.AddNew()->Assign(*FImage[i]);
  std::vector<std::string> sources = FSources;
  if (sources.empty()) sources.push_back("main.zeul");
  for (size_t i = 0; i < sources.size(); ++i) {
    TQOBStructure *s = out.AddNew();
    s->Ints[0] = 9090;
    // Sources are numbered from 0 in the order of the Source calls.
    s->Ints[1] = int32_t(i);
    s->Strs[0] = sources[i];
  }
  const std::string path = Dir.File(Name);
  if (out.SaveToFile(path) != 0) throw std::runtime_error("cannot write " + path);
  return path;
}

std::unique_ptr<TMcuInfo> LoadDevice(const std::string &Device) {
  auto mcu = std::make_unique<TMcuInfo>();
  if (mcu->LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + Device + ".qdx") != TMcuInfo::lfOk)
    throw std::runtime_error("no device map for " + Device);
  return mcu;
}

// Failures of gpasm, the decoder or the save return false with Error set, but a missing device map
// throws from LoadDevice.
bool AssembleProgram(const TTempDir &Dir, const std::string &Device, const std::string &Source,
                     TAssembledProgram &Program, const std::string &Name) {
  Dir.Write(Name + ".asm", Source);
  std::string out;
  // gpasm knows every device of the maps by its own name.
  const std::string processor = "p" + LowerCase(Device.substr(1));
  if (RunProgram({"gpasm", "-p", processor, "-o", Name + ".hex", Name + ".asm"}, &out, {.WorkingDir = Dir.Path()}) !=
      0) {
    Program.Error = "gpasm:\n" + out;
    return false;
  }
  auto mcu = LoadDevice(Device);
  THexImageOptions options;
  options.Pic18 = Device.find("P18") != std::string::npos;
  options.MaxAddress = mcu->RomSize();
  options.Device = Device;
  options.SourceName = Name + ".asm";
  TQOBFile image;
  Program.HexFile = Dir.File(Name + ".hex");
  Program.DbgFile = Dir.File(Name + ".dbg");
  if (!HexToDebugImage(ReadFileBytes(Program.HexFile), options, image, Program.Error)) return false;
  if (image.SaveToFile(Program.DbgFile) != 0) {
    Program.Error = "cannot write " + Program.DbgFile;
    return false;
  }
  return true;
}

TQOBStructure MakeRecord(int32_t Kind, std::vector<std::pair<int, int32_t>> Ints,
                         std::vector<std::pair<int, std::string>> Strs) {
  TQOBStructure r;
  r.Ints[0] = Kind;
  // Runs after the kind is set, so a pair with index 0 replaces it; of two pairs with the same
  // index the later wins.
  for (const auto &[i, v] : Ints) r.Ints[size_t(i)] = v;
  for (const auto &[i, s] : Strs) r.Strs[size_t(i)] = s;
  return r;
}
