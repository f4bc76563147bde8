#include "unListExporter.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <unordered_map>

#include "compiler/IdeClasses.h"
#include "linker/unMnemonics.h"
#include "linker/unQob2Hex.h"
#include "platform/FileDate.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TStringList.h"

namespace {

// Lines a missing source file reads as (all empty).
constexpr size_t kMissingSourceLines = 20001;

const char *const kHyphens = "----------------------------------------------";  // 46

std::string Hex(int32_t Value) { return std::string("$").append(IntToHex(uint32_t(Value), 4)); }

void AppendInt32(std::string &Out, int32_t Value) {
  const uint32_t v = uint32_t(Value);
  for (int i = 0; i < 4; ++i) Out.push_back(char((v >> (8 * i)) & 0xFF));
}

int32_t ReadInt32(const std::string &Bytes, size_t At) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(Bytes[At + size_t(i)])) << (8 * i);
  return int32_t(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDisAssmList

void TDisAssmList::AddLine(int32_t Address, int32_t Line) { FItems.push_back(TdisAssmItem{Address, Line}); }

void TDisAssmList::ClearItems() { FItems.clear(); }

const TdisAssmItem *TDisAssmList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return &FItems[size_t(Index)];
}

void TDisAssmList::SortByAddress() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TdisAssmItem &a, const TdisAssmItem &b) { return a.Address < b.Address; });
  std::vector<TdisAssmItem> filled;
  filled.reserve(FItems.size());
  for (const TdisAssmItem &item : FItems) {
    const int32_t upTo = std::min(item.Address, MaxAddress + 1);
    while (int64_t(filled.size()) < upTo) filled.push_back(TdisAssmItem{int32_t(filled.size()), -1});
    filled.push_back(item);
  }
  FItems = std::move(filled);
}

int TDisAssmList::LoadFromFile(const std::string &FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return 1;
  FItems.clear();
  std::string bytes;
  if (!ReadWholeFile(FileName, bytes)) return 1;
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const int32_t address = ReadInt32(bytes, at);
    if (address < 0 || address > MaxAddress) break;
    FItems.push_back(TdisAssmItem{address, ReadInt32(bytes, at + 4)});
  }
  return 1;
}

std::string TDisAssmList::SaveToBytes() const {
  std::string bytes;
  bytes.reserve(8 * FItems.size());
  for (const TdisAssmItem &item : FItems) {
    AppendInt32(bytes, item.Address);
    AppendInt32(bytes, item.Line);
  }
  return bytes;
}

bool TDisAssmList::SaveToFile(const std::string &FileName) const {
  return WriteBuildFile(FileName, SaveToBytes());
}

// ---------------------------------------------------------------------------
// TListExporter

struct TListExporter::TSourceText {
  std::string Name;
  std::vector<std::string> Lines;
  bool Missing = false;

  // The 1-based line; false when there is no such line.
  bool Line(int32_t Number, std::string &Text) const {
    if (Number < 1) return false;
    if (Missing) {
      Text.clear();
      return size_t(Number) <= kMissingSourceLines;
    }
    if (size_t(Number) > Lines.size()) return false;
    Text = Lines[size_t(Number) - 1];
    return true;
  }
};

// The listing body as its text (lines with CR LF), written in one pass
// rather than as a list of line strings: a large program has one line per
// instruction.
struct TListExporter::TLists {
  std::string Body;
  int32_t BodyLines = 0;
  TStringList Procedures, Labels, Variables;

  void AddBodyLine(std::string_view Line) {
    Body.append(Line).append("\r\n");
    ++BodyLines;
  }
};

TListExporter::TListExporter() : Records(std::make_unique<TQOBFile>()) {}

TListExporter::~TListExporter() { LineTable.ClearItems(); }

void TListExporter::LoadSourceFiles(std::vector<TSourceText> &Sources) const {
  for (int i = FListed->Count() - 1; i >= 0 && FListed->Items(i)->Ints[0] == hrkSourceFile; --i) {
    TSourceText source;
    source.Name = FListed->Items(i)->Strs[0];
    std::string path;
    if (Project) {
      path = Project->FindOnSearchPath(source.Name);
      if (path.empty() && ExtractFileName(source.Name) != source.Name)
        path = Project->FindOnSearchPath(ExtractFileName(source.Name));
    }
    if (path.empty() && !source.Name.empty() && std::filesystem::path(source.Name).is_absolute() &&
        FileExistsCI(source.Name))
      path = ResolveCaseInsensitive(source.Name);
    std::string bytes;
    if (!path.empty() && ReadWholeFile(path, bytes))
      source.Lines = SplitLines(bytes);
    else
      source.Missing = true;
    Sources.push_back(std::move(source));
  }
}

void TListExporter::BuildListing(const std::vector<TSourceText> &Sources, TLists &Lists) {
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < Sources.size(); ++i) byName.emplace(LowerCase(Sources[i].Name), i);
  bool pic18 = false;
  std::string text;
  for (int i = 0; i < FListed->Count(); ++i) {
    const TQOBStructure &r = *FListed->Items(i);
    const std::string address = Hex(r.Ints[6]);
    switch (r.Ints[0]) {
      case hrkDevice:
        pic18 = StartsText("P18", r.Strs[0]);
        break;
      case hrkRoutineStart:
        Lists.Procedures.Add(address + "\t\t" + r.Strs[0]);
        break;
      case hrkInstruction:
      case hrkAsmInstruction: {
        text.assign(address).append("\t$").append(r.Strs[5]);
        // One-word codes take the width of two-word codes ("XXXX\tXXXX").
        if (pic18 && r.Strs[5].size() < 6) text.append("\t    ");
        text.append("\t\t\t").append(InstrMnemonic(pic18, r.Ints[1]));
        if (r.Ints[3] == 1) text.append(".B");
        if (!r.Strs[0].empty()) text.append("\t").append(r.Strs[0]);
        for (int s = 1; s <= 4; ++s)
          if (!r.Strs[size_t(s)].empty()) text.append(", ").append(r.Strs[size_t(s)]);
        Lists.AddBodyLine(text);
        LineTable.AddLine(r.Ints[6], Lists.BodyLines + 6);
        break;
      }
      case hrkLabel:
        Lists.Labels.Add(address + "\t\t" + r.Strs[0] + ":");
        Lists.AddBodyLine(address + "\t$" + r.Strs[5] + "\t" + r.Strs[0] + ":");
        break;
      case hrkSourceLine: {
        if (!WithSourceLines) break;
        text = ";" + r.Strs[0] + "," + IntToText(r.Ints[2]);
        const auto found = byName.find(LowerCase(r.Strs[0]));
        if (found == byName.end()) {
          text += "unresolved line";
        } else {
          text += pic18 ? " :: \t\t\t" : " :: \t\t";
          std::string line;
          if (Sources[found->second].Line(r.Ints[2], line))
            text += Trim(line);
          else
            text += "unresolved line";
        }
        Lists.AddBodyLine(text);
        break;
      }
      case hrkVariable:
        Lists.Variables.Add(address + "\t\t" + r.Strs[2]);
        break;
      default:
        break;
    }
  }
}

bool TListExporter::Save(const std::string &Path, const std::string &Text) {
  std::string why;
  if (WriteBuildFile(Path, Text, &why)) return true;
  LastError = "Could not write file: " + Path;
  return false;
}

int TListExporter::ExportListing(const std::string &ListFileName, bool WriteAsm) {
  LastError.clear();
  if (!WriteAsm && !WriteLocations) return 0;
  LineTable.ClearItems();
  std::error_code ec;
  if (!Image && !std::filesystem::is_regular_file(DebugFileName, ec)) {
    LastError = "File '" + DebugFileName + "' not found";
    return 1;
  }
  try {
    FListed = Image;
    if (!FListed) {
      Records = std::make_unique<TQOBFile>();
      if (Records->LoadFromFile(DebugFileName) != 0) {
        LastError = "Could not read file: " + DebugFileName + " (" + Records->LastError + ")";
        return 1;
      }
      FListed = Records.get();
    }
    std::vector<TSourceText> sources;
    LoadSourceFiles(sources);
    TLists lists;
    BuildListing(sources, lists);
    if (WriteLocations) {
      for (TStringList *list : {&lists.Variables, &lists.Labels, &lists.Procedures}) list->Sort();
    }
    const std::string dateTime = DateTimeText ? DateTimeText() : LocalDateTimeText(std::time(nullptr));
    const std::vector<std::string> header = {
        ";  Assembly code generated by kolvaVirtualMachine - V. 1.0.0.0",
        ";  Date/Time: " + dateTime,
        std::string(";  Info: ") + ListingInfoAddress,
        "",
        "",
        "; ADDRESS\tOPCODE\tASM",
        std::string("; ") + kHyphens,
    };
    std::string listingText = JoinLinesCrLf(header);
    listingText.reserve(listingText.size() + lists.Body.size());
    listingText += lists.Body;
    lists.Body = std::string();

    if (WriteAsm && !Save(ChangeFileExt(ListFileName, ".asm"), listingText)) return 1;
    if (WriteLineTable && !Save(ChangeFileExt(ListFileName, ".dlt"), LineTable.SaveToBytes())) return 1;
    if (WriteLocations) {
      const std::string hyphens = std::string("//") + kHyphens;
      const std::vector<std::string> items = {
          listingText,       "",          "//** Procedures locations **", "//ADDRESS\t\tPROCEDURE",
          hyphens,           lists.Procedures.Text(), "",                  "//** Labels locations **",
          "//ADDRESS\t\tLABEL", hyphens,  lists.Labels.Text(),            "",
          "//** Variables locations **", "//ADDRESS\t\tVARIABLE", hyphens, lists.Variables.Text(),
          "",
      };
      if (!Save(ListFileName, JoinLinesCrLf(items))) return 1;
    }
  } catch (const std::exception &e) {
    LastError = e.what();
    return 1;
  }
  return 0;
}
