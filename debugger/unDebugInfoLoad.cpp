// LoadDebugInfo: the ".dbg" image (record layout of the linker's debug
// image) becomes the source-file list, the watch variables with their type
// trees, and the code records with one record per program word, each decoded
// once into a TCodeWord.
//
// Records used: 1003 (device: ICD build flag), 9090 (source files, the run
// at the end of the file), 10000 (watch variables), 2001 (their types),
// 5000 (record types), 210/211 (instructions); every other record is
// dropped. The check of the input happens here and in the type reader: a
// malformed image raises EDebugInfoError naming the file and the record, and
// the debugger is left empty.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "debugger/unAbstractDebuger.h"
#include "debugger/unCodeDecoder.h"
#include "debugger/unQOBReader.h"
#include "linker/unMnemonics.h"
#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

enum : int32_t {
  rkDevice = 1003,
  rkSourceFile = 9090,
  rkVariable = 10000,
  rkVariableType = 2001,
  rkVariableAddress = 10002,
  rkRecordType = 5000,
  rkInstruction = 210,
  rkInstruction2 = 211,
};

// Highest code address of each layout when the device map gives no pages:
// 32K words of the mid-range cores, 2 MB of the PIC18 cores.
constexpr int32_t MaxWordAddress = 0x7FFF;
constexpr int32_t MaxByteAddress = 0x1FFFFF;

// 1 to 4 hexadecimal digits.
std::optional<uint16_t> HexWord(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint32_t v = 0;
  for (char ch : text) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    if (d < 0) return std::nullopt;
    v = v << 4 | uint32_t(d);
  }
  return uint16_t(v);
}

std::unique_ptr<TQOBStructure> NewLoaderRecord() {
  auto r = std::make_unique<TQOBStructure>();
  r->Ints[5] = 1;
  return r;
}

std::string RecordName(const TQOBStructure &r) {
  return "record " + std::to_string(r.Id + 1) + " (kind " + std::to_string(r.Ints[0]) + ")";
}

}  // namespace

void TAbstractDebuger::ClearDebugInfo() {
  FImage.clear();
  Variables.Clear();
  DerivedWatches.Clear();
  CodeLines.clear();
  CodeRecords.Clear();
  Code.clear();
  SourceFiles.Clear();
  Reader->StructureCache.Clear();
  ReaderObjects.clear();
  FMarkedList = nullptr;
  FMarkedCount = 0;
}

void TAbstractDebuger::LoadDebugInfo(const std::string &FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return;
  try {
    LoadRecords(FileName);
    DecodeCodeWords(FileName);
    LoadProgramImage(FileName);
  } catch (const EDebugInfoError &) {
    ClearDebugInfo();
    throw;
  } catch (const std::exception &e) {
    ClearDebugInfo();
    throw EDebugInfoError(FileName + ": " + e.what());
  }
  FMarkedList = nullptr;
}

// The records are walked once in file order; the type reader reads the
// type records behind a variable record where they stand. The code records
// (with the second-word records inserted behind two-word instructions) are
// then sorted by address and the gaps filled.
void TAbstractDebuger::LoadRecords(const std::string &FileName) {
  Variables.Clear();
  DerivedWatches.Clear();
  CodeLines.clear();
  Code.clear();
  CodeRecords.Clear();
  Reader->StructureCache.Clear();
  ReaderObjects.clear();
  Reader->FileName = FileName;
  TQOBFile file;
  if (file.LoadFromFile(FileName) != 0)
    throw EDebugInfoError(FileName + ": not a debug image: " + file.LastError);
  Reader->ObjectBudget = size_t(file.Count()) * 16 + 4096;

  SourceFiles.Clear();
  for (int i = file.Count() - 1; i >= 0 && file[i]->Ints[0] == rkSourceFile; --i)
    SourceFiles.Insert(0, file[i]->Strs[0]);
  if (file.Count() > 0 && file[0]->Ints[0] == rkDevice) IcdBuild = file[0]->Ints[1] == 1;

  const int32_t maxAddress =
      Mcu && !Mcu->Pages.empty() ? Mcu->RomSize() : (ByteAddressedCode ? MaxByteAddress : MaxWordAddress);
  const int32_t step = ByteAddressedCode ? 2 : 1;
  int32_t last = 0;
  std::vector<bool> keep(size_t(file.Count()), false);
  std::vector<std::unique_ptr<TQOBStructure>> inserted;  // behind the record of the same index
  std::vector<int> insertedAt;
  for (int i = 0; i < file.Count(); ++i) {
    const TQOBStructure &r = *file[i];
    switch (r.Ints[0]) {
      case rkVariable: {
        auto *w = new TWatchClass;
        w->Address = r.Ints[6];
        w->RecordAddress = r.Ints[6];
        w->Indirect = r.Strs[6] == "0";
        if (w->Indirect) {
          w->ReferredTypeCode = TryTextToInt(r.Strs[4]).value_or(-1);
          w->ReferredSize = std::clamp(TryTextToInt(r.Strs[5]).value_or(0), 0, RegisterCount);
        }
        w->TypeCode = r.Ints[1];
        w->ValidFrom = r.Ints[3];
        w->ValidTo = r.Ints[4];
        w->AddressOffset = r.Ints[5];
        w->WordCount = r.Ints[2] / 2;
        w->Size = r.Ints[2];
        w->Name = r.Strs[0];
        w->Key = r.Strs[2];
        Variables.AddObject(r.Strs[2], w);
        break;
      }
      case rkVariableType: {
        TDebugTypeObj *tree = Reader->ReadVariable(i, file);
        const int at = Variables.IndexOf(tree->LinkName);
        if (at >= 0) Variables.Watch(at)->Structure = tree;
        break;
      }
      case rkRecordType:
        Reader->ReadStructure(i, file);
        break;
      case rkInstruction:
      case rkInstruction2: {
        const int32_t f = r.Ints[5];
        if (f < 0 || f >= SourceFiles.Count())
          throw EDebugInfoError(FileName + ": " + RecordName(r) + ": source-file index " + std::to_string(f) +
                                " is out of range (" + std::to_string(SourceFiles.Count()) + " source files)");
        if (r.Ints[6] < 0 || r.Ints[6] > maxAddress || (r.Ints[6] % step) != 0)
          throw EDebugInfoError(FileName + ": " + RecordName(r) + ": code address " + std::to_string(r.Ints[6]) +
                                " is not a program word of the device");
        keep[size_t(i)] = true;
        CodeLines.push_back({SourceFiles[f], r.Ints[2]});
        int32_t b = r.Ints[6];
        if (!r.Strs[6].empty()) {
          auto extra = NewLoaderRecord();
          extra->Strs[5] = r.Strs[6];
          extra->Ints[6] = r.Ints[6] + 2;
          extra->Id = r.Id;
          inserted.push_back(std::move(extra));
          insertedAt.push_back(i);
          b += step;
        }
        if (r.Strs[5].find('\t') != std::string::npos) {
          auto second = NewLoaderRecord();
          second->Ints[0] = rkInstruction;
          second->Strs[0] = "nop";
          second->Strs[5] = "0000";
          second->Ints[6] = r.Ints[6] + 2;
          second->Ints[2] = r.Ints[2];
          second->Ints[5] = f;
          second->Id = r.Id;
          inserted.push_back(std::move(second));
          insertedAt.push_back(i);
          b += step;
        }
        last = std::max(last, b);
        break;
      }
      default:
        break;
    }
  }

  // The kept records in file order, each followed by the records inserted
  // behind it; the others are freed.
  std::vector<std::unique_ptr<TQOBStructure>> sorted;
  {
    std::vector<std::unique_ptr<TQOBStructure>> taken(size_t(file.Count()));
    for (int i = file.Count() - 1; i >= 0; --i) taken[size_t(i)].reset(file.Extract(i));
    size_t next = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (!keep[i]) continue;
      sorted.push_back(std::move(taken[i]));
      for (; next < inserted.size() && size_t(insertedAt[next]) == i; ++next)
        sorted.push_back(std::move(inserted[next]));
    }
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto &a, const auto &b) { return a->Ints[6] < b->Ints[6]; });

  // Fill the gaps: afterwards record I is the word at address I (word
  // layout) or at byte address 2 x I.
  const int32_t words = ByteAddressedCode ? (last > 1 ? last / 2 : last) : last;
  std::vector<TQOBStructure *> filled;
  filled.reserve(std::max(size_t(words), sorted.size()) + 1);
  size_t next = 0;
  for (int32_t w = 0; w < words || next < sorted.size(); ++w) {
    const int32_t address = w * step;
    if (next < sorted.size() && sorted[next]->Ints[6] == address) {
      filled.push_back(sorted[next++].release());
      continue;
    }
    if (next < sorted.size() && sorted[next]->Ints[6] < address) {
      for (TQOBStructure *r : filled) delete r;
      const TQOBStructure &r = *sorted[next];
      throw EDebugInfoError(FileName + ": " + RecordName(r) + ": a second code record at address " +
                            std::to_string(r.Ints[6]));
    }
    auto filler = NewLoaderRecord();
    filler->Strs[0] = "nop";
    filler->Strs[5] = "0000";
    filler->Ints[6] = address;
    filled.push_back(filler.release());
  }
  CodeRecords.InsertRecords(0, filled);
  std::stable_sort(CodeLines.begin(), CodeLines.end(),
                   [](const TCodeLine &a, const TCodeLine &b) { return CompareText(a.FileName, b.FileName) < 0; });
}

// The HEX file beside the image, as the build wrote both: a file that is
// not there or cannot be read as Intel HEX leaves the image empty.
void TAbstractDebuger::LoadProgramImage(const std::string &FileName) {
  std::map<uint32_t, uint8_t> bytes;
  std::string text, error;
  const std::string hex = ImageFileOf(FileName);
  std::error_code ec;
  if (std::filesystem::is_regular_file(hex, ec) && ReadWholeFile(hex, text) && !ReadHexBytes(text, bytes, error))
    bytes.clear();
  SetProgramImage(std::move(bytes));
}

// Each code record becomes one TCodeWord. The second word of a two-word
// instruction is also the word of the record behind it, so that a table read
// of that address returns it.
void TAbstractDebuger::DecodeCodeWords(const std::string &FileName) {
  const int count = CodeRecords.Count();
  Code.assign(size_t(count), TCodeWord{});
  for (int i = 0; i < count; ++i) {
    const TQOBStructure &r = *CodeRecords[i];
    TCodeWord &w = Code[size_t(i)];
    w.File = r.Ints[5];
    w.Line = r.Ints[2];
    w.Kind = HandlerSlot(r.Ints[1]);
    const std::string &text = r.Strs[5];
    const size_t tab = text.find('\t');
    auto fail = [&](const std::string &what) {
      throw EDebugInfoError(FileName + ": " + RecordName(r) + ": " + what);
    };
    const auto first = HexWord(std::string_view(text).substr(0, tab));
    if (!first) fail("code text '" + text + "' is not a hexadecimal word");
    w.Word = *first;
    if (ByteAddressedCode && IsPic18TwoWordKind(r.Ints[1]) != (tab != std::string::npos))
      fail(tab == std::string::npos ? "a two-word instruction holds one code word"
                                    : "a one-word instruction holds two code words");
    if (tab != std::string::npos) {
      if (!ByteAddressedCode) fail("a mid-range instruction holds two code words");
      const auto second = HexWord(std::string_view(text).substr(tab + 1));
      if (!second) fail("code text '" + text + "' is not two hexadecimal words");
      w.Word2 = *second;
      w.TwoWords = 1;
    }
  }
  for (int i = 0; i + 1 < count; ++i)
    if (Code[size_t(i)].TwoWords) Code[size_t(i) + 1].Word = Code[size_t(i)].Word2;
}
