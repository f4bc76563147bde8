/*
 * Turns the debug records of a finished build into a text listing, a binary table that ties
 * instruction addresses to listing lines, and a listing with sorted location tables at its end.
 * ExportListing drives it: it takes the records from memory or loads them, collects the source
 * texts, lets BuildListing walk the records once, then saves the requested files. That walk fills
 * the text body, the location lists and the line table together, so it must run before any file is
 * saved. Failures end as a text in LastError and a result of 1.
 */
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
#include "compiler/unBuildOutputs.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TStringList.h"

namespace {

// Lines a missing source file reads as (all empty).
constexpr size_t kMissingSourceLines = 20001;

const char *const kHyphens = "----------------------------------------------";  // 46

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. The
// unsigned copy keeps the shifts well defined for negative values such as the filler line -1.
void AppendInt32(std::string &Out, int32_t Value) {
  const uint32_t v = uint32_t(Value);
  for (int i = 0; i < 4; ++i) Out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Counterpart of AppendInt32. The caller must have checked that four bytes exist from At on. Going
// through uint8_t stops a byte of 0x80 or more from being sign-extended over the bytes above it.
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

// Gives nullptr for an index out of range. The pointer leads into the item vector, so adding,
// clearing, sorting or loading can invalidate it.
const TdisAssmItem *TDisAssmList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return &FItems[size_t(Index)];
}

// Sorts the items and puts filler items with line -1 into address gaps. With items at 2 and 3 the
// result holds 0 and 1 as fillers, then 2 and 3, so each index equals its address.
void TDisAssmList::SortByAddress() {
  // The stable sort keeps items of equal address in the order they were added.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TdisAssmItem &a, const TdisAssmItem &b) { return a.Address < b.Address; });
  std::vector<TdisAssmItem> filled;
  filled.reserve(FItems.size());
  for (const TdisAssmItem &item : FItems) {
    // Filling stops after MaxAddress, so one stray huge address cannot blow the list up; the item
    // itself is still kept.
    const int32_t upTo = std::min(item.Address, MaxAddress + 1);
    while (int64_t(filled.size()) < upTo) filled.push_back(TdisAssmItem{int32_t(filled.size()), -1});
    filled.push_back(item);
  }
  FItems = std::move(filled);
}

// Returns 1 on every path, so the result does not tell whether anything was read. A missing file
// leaves the present items alone, while one that exists but cannot be read leaves the list empty.
int TDisAssmList::LoadFromFile(const std::string &FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return 1;
  FItems.clear();
  std::string bytes;
  if (!ReadWholeFile(FileName, bytes)) return 1;
  // Only whole 8-byte pairs are read; a shorter rest at the end is ignored.
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const int32_t address = ReadInt32(bytes, at);
    // The first address outside 0..MaxAddress ends the reading; the pairs before it stay in the
    // list.
    if (address < 0 || address > MaxAddress) break;
    FItems.push_back(TdisAssmItem{address, ReadInt32(bytes, at + 4)});
  }
  return 1;
}

// Eight bytes per item, address then line, in the list's present order: the layout LoadFromFile
// reads.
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
  return BuildMayReplace(FileName, TBuildOutput::LineTable) && WriteBuildFile(FileName, SaveToBytes());
}

// ---------------------------------------------------------------------------
// TListExporter

struct TListExporter::TSourceText {
  std::string Name;
  std::string Bytes;
  std::vector<std::string_view> Lines;  // into Bytes
  // Set when the file was not found or not readable. Line then answers with empty text for numbers
  // 1 to 20001 and fails from 20002 on.
  bool Missing = false;

  // The 1-based line; false when there is no such line.
  bool Line(int32_t Number, std::string_view &Text) const {
    if (Number < 1) return false;
    if (Missing) {
      Text = {};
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
  // Counts the record lines only, not the header lines that Body already starts with.
  int32_t BodyLines = 0;
  TStringList Procedures, Labels, Variables;  // only when the locations are written
};

TListExporter::TListExporter() : Records(std::make_unique<TQOBFile>()) {}

TListExporter::~TListExporter() { LineTable.ClearItems(); }

void TListExporter::LoadSourceFiles(std::vector<TSourceText> &Sources) const {
  // The source file records form a run at the end of the records, so the walk goes backwards and
  // stops at the first record of another kind. Sources therefore come out in reverse record order.
  for (int i = FListed->Count() - 1; i >= 0 && FListed->Items(i)->Ints[0] == hrkSourceFile; --i) {
    TSourceText source;
    source.Name = FListed->Items(i)->Strs[0];
    std::string path;
    if (Project) {
      // The name is tried on the search path as recorded, then without its folder; an absolute
      // name is tried directly only when both fail.
      path = Project->FindOnSearchPath(source.Name);
      if (path.empty() && ExtractFileName(source.Name) != source.Name)
        path = Project->FindOnSearchPath(ExtractFileName(source.Name));
    }
    if (path.empty() && !source.Name.empty() && std::filesystem::path(source.Name).is_absolute() &&
        FileExistsCI(source.Name))
      path = ResolveCaseInsensitive(source.Name);
    Sources.push_back(std::move(source));
    TSourceText &added = Sources.back();
    if (!path.empty() && ReadWholeFile(path, added.Bytes))
      added.Lines = SplitLineViews(added.Bytes);
    else
      added.Missing = true;
  }
}

void TListExporter::BuildListing(const std::vector<TSourceText> &Sources, TLists &Lists) {
  std::unordered_map<std::string, size_t> byName;
  // Keys are lower case, so look-ups ignore letter case. emplace keeps the first of equal names,
  // which is the one recorded last because the sources arrive reversed.
  for (size_t i = 0; i < Sources.size(); ++i) byName.emplace(LowerCase(Sources[i].Name), i);
  // Source-line records name their file by a text the records share: the
  // look-up is repeated only when the text changes.
  const std::string *lastName = nullptr;
  const TSourceText *lastSource = nullptr;
  bool pic18 = false;
  std::string &body = Lists.Body;
  // "$" and the address in four digits or more.
  auto address = [](std::string &Out, int32_t Value) {
    Out.push_back('$');
    AppendHex(Out, uint32_t(Value), 4);
  };
  std::string entry;  // an entry of the location lists
  auto located = [&](TStringList &List, int32_t Value, std::string_view Name, std::string_view Suffix) {
    if (!WriteLocations) return;
    entry.clear();
    address(entry, Value);
    entry.append("\t\t").append(Name).append(Suffix);
    List.Add(entry);
  };
  for (int i = 0; i < FListed->Count(); ++i) {
    const TQOBStructure &r = *FListed->Items(i);
    switch (r.Ints[0]) {
      case hrkDevice:
        // Affects only the records after it: the mnemonic set, the opcode column's width and the
        // tabs before source text.
        pic18 = StartsText("P18", r.Strs[0]);
        break;
      case hrkRoutineStart:
        located(Lists.Procedures, r.Ints[6], r.Strs[0], "");
        break;
      case hrkInstruction:
      case hrkAsmInstruction: {
        address(body, r.Ints[6]);
        body.append("\t$").append(r.Strs[5].str());
        // One-word codes take the width of two-word codes ("XXXX\tXXXX").
        if (pic18 && r.Strs[5].size() < 6) body.append("\t    ");
        body.append("\t\t\t").append(InstrMnemonic(pic18, r.Ints[1]));
        if (r.Ints[3] == 1) body.append(".B");
        // The first operand follows a tab, later ones a comma; empty operand texts leave no gap.
        if (!r.Strs[0].empty()) body.append("\t").append(r.Strs[0].str());
        for (size_t s = 1; s <= 4; ++s)
          if (!r.Strs[s].empty()) body.append(", ").append(r.Strs[s].str());
        body.append("\r\n");
        ++Lists.BodyLines;
        // The number is the zero-based line in the listing. Seven header lines take 0 to 6, so an
        // instruction on the first body line gets 1 + 6 = 7. Labels and source lines advance the
        // count but get no entry of their own.
        LineTable.AddLine(r.Ints[6], Lists.BodyLines + 6);
        break;
      }
      case hrkLabel:
        located(Lists.Labels, r.Ints[6], r.Strs[0], ":");
        address(body, r.Ints[6]);
        body.append("\t$").append(r.Strs[5].str()).append("\t").append(r.Strs[0].str()).append(":\r\n");
        ++Lists.BodyLines;
        break;
      case hrkSourceLine: {
        if (!WithSourceLines) break;
        const std::string &name = r.Strs[0];
        if (&name != lastName) {
          const auto found = byName.find(LowerCase(name));
          lastSource = found == byName.end() ? nullptr : &Sources[found->second];
          lastName = &name;
        }
        body.append(";").append(name).append(",");
        body.append(IntToText(r.Ints[2]));
        std::string_view line;
        // A name without a source record gets its notice right after the line number; a known
        // source whose line number is out of range gets it in the text column.
        if (!lastSource)
          body.append("unresolved line");
        else if (lastSource->Line(r.Ints[2], line))
          body.append(pic18 ? " :: \t\t\t" : " :: \t\t").append(TrimView(line));
        else
          body.append(pic18 ? " :: \t\t\t" : " :: \t\t").append("unresolved line");
        body.append("\r\n");
        ++Lists.BodyLines;
        break;
      }
      case hrkVariable:
        located(Lists.Variables, r.Ints[6], r.Strs[2], "");
        break;
      default:
        break;
    }
  }
}

// Asks first whether a file already at Path may be replaced by this kind of output, and writes
// nothing if not. Either failure leaves its reason in LastError.
bool TListExporter::Save(const std::string &Path, const std::string &Text, TBuildOutput Kind) {
  if (!BuildMayReplace(Path, Kind)) {
    LastError = NotReplacedText(Path, Kind);
    return false;
  }
  std::string why;
  if (WriteBuildFile(Path, Text, &why)) return true;
  LastError = "Could not write file: " + PathWithReason(Path, why);
  return false;
}

int TListExporter::ExportListing(const std::string &ListFileName, bool WriteAsm) {
  LastError.clear();
  // WriteLineTable alone does not start an export. This early success also leaves the line table
  // of an earlier run in place.
  if (!WriteAsm && !WriteLocations) return 0;
  // BuildListing only appends to the table, so a second export would otherwise keep the first
  // one's entries.
  LineTable.ClearItems();
  std::error_code ec;
  if (!Image && !std::filesystem::is_regular_file(DebugFileName, ec)) {
    LastError = "File '" + DebugFileName + "' not found";
    return 1;
  }
  try {
    // Records in memory take precedence and the debug file is then not read. FListed only points
    // at the records; a loaded set is owned by Records.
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
    const std::string dateTime = DateTimeText ? DateTimeText() : LocalDateTimeText(std::time(nullptr));
    const std::vector<std::string> header = {
        std::string(ListingFirstLine),
        ";  Date/Time: " + dateTime,
        std::string(";  Info: ") + ListingInfoAddress,
        "",
        "",
        "; ADDRESS\tOPCODE\tASM",
        std::string("; ") + kHyphens,
    };
    // The listing is written once, header first, and the LIST file's
    // tables are appended to it in place: a large program's listing is
    // megabytes, and each copy of it cost the build as much as writing it.
    TLists lists;
    lists.Body = JoinLinesCrLf(header);
    BuildListing(sources, lists);
    std::string &listingText = lists.Body;
    if (WriteLocations) {
      // Entries begin with their address, so the text sort arranges them by address digits rather
      // than by name.
      for (TStringList *list : {&lists.Variables, &lists.Labels, &lists.Procedures}) list->Sort();
    }

    // Must come before the tables are appended to the same buffer below, so that the ".asm" file
    // holds only header and body. Files saved before a later failure stay on disk.
    if (WriteAsm && !Save(ChangeFileExt(ListFileName, ".asm"), listingText, TBuildOutput::Listing)) return 1;
    if (WriteLineTable && !Save(ChangeFileExt(ListFileName, ".dlt"), LineTable.SaveToBytes(), TBuildOutput::LineTable))
      return 1;
    if (WriteLocations) {
      const std::string hyphens = std::string("//") + kHyphens;
      const std::vector<std::string> tables = {
          "",          "//** Procedures locations **", "//ADDRESS\t\tPROCEDURE", hyphens,
          lists.Procedures.Text(),         "",                          "//** Labels locations **",
          "//ADDRESS\t\tLABEL",           hyphens,                     lists.Labels.Text(),
          "",                              "//** Variables locations **", "//ADDRESS\t\tVARIABLE",
          hyphens,                         lists.Variables.Text(),      "",
      };
      listingText.append("\r\n");
      for (const std::string &line : tables) listingText.append(line).append("\r\n");
      if (!Save(ListFileName, listingText, TBuildOutput::Listing)) return 1;
    }
  } catch (const std::exception &e) {
    // An exception from loading, building or saving becomes an ordinary failure here instead of
    // reaching the caller.
    LastError = e.what();
    return 1;
  }
  return 0;
}
