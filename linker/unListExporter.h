// Listing export: the ".asm" listing, the ".dlt" line-address table and the
// optional ".lst" location tables of a linked program.
//
// Reads the ".dbg" after the HEX writer has stored the code words in it (or
// the same image in memory, Image), and the program's source files (found on
// the project's search path) for the source lines interleaved as comments.
//
// ".asm": seven header lines, then per record (in image order) a listing
// line: "$" + address + TAB + "$" + code + TAB + mnemonic and operands, label
// lines "name:", and ";file,line :: " source lines. CR LF line ends.
// ".dlt": 8-byte entries, a little-endian 32-bit code address and the 0-based
// ".asm" line of that instruction, in image order; no header.
// ".lst": the listing followed by the procedure, label and variable tables.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/unBuildOutputs.h"
#include "compiler/unQobFile.h"
#include "platform/TObject.h"

class TProjectInfo;

class TdisAssmItem {
public:
  int32_t Address = 0;  // code address as the ".dbg" gives it
  int32_t Line = 0;     // 0-based ".asm" line; -1 for a filler
};

// Code address -> ".asm" line. After SortByAddress item i belongs to
// address i (gaps and PIC18 odd addresses are fillers).
class TDisAssmList : public TObject {
public:
  // Addresses above this are damage (PIC18 program memory ends at 2 MB);
  // LoadFromFile stops at them and SortByAddress never fills up to them.
  static constexpr int32_t MaxAddress = 0x1FFFFF;

  int Count() const { return int(FItems.size()); }
  void AddLine(int32_t Address, int32_t Line);
  void ClearItems();
  void SortByAddress();
  // The item at Index; nullptr outside the list.
  const TdisAssmItem *GetItem(int Index) const;
  // Appends one item per 8-byte entry up to the end or the first damage
  // (an incomplete entry, an address outside 0..MaxAddress). A missing file
  // leaves the list unchanged. The result is 1 in every case.
  int LoadFromFile(const std::string &FileName);
  // Writes every item (an empty list gives an empty file); false when the
  // file could not be written or is no line-address table (not replaced).
  bool SaveToFile(const std::string &FileName) const;
  // The file's bytes.
  std::string SaveToBytes() const;

private:
  std::vector<TdisAssmItem> FItems;
};

class TListExporter : public TObject {
public:
  TListExporter();
  ~TListExporter() override;
  TListExporter(const TListExporter &) = delete;
  TListExporter &operator=(const TListExporter &) = delete;

  // Writes ChangeFileExt(ListFileName, ".asm") when WriteAsm,
  // ChangeFileExt(ListFileName, ".dlt") when WriteLineTable and ListFileName
  // itself when WriteLocations. 0 done (also when nothing was asked for);
  // 1 when the ".dbg" is missing or unreadable (without Image), or a file
  // could not be written (LastError says which).
  int ExportListing(const std::string &ListFileName, bool WriteAsm);

  std::unique_ptr<TQOBFile> Records;
  TDisAssmList LineTable;
  std::string DebugFileName;
  // The image the ".dbg" holds, already in memory (not owned): when set,
  // ExportListing reads it instead of DebugFileName.
  const TQOBFile *Image = nullptr;
  bool WriteLineTable = true;
  bool WriteLocations = false;
  bool WithSourceLines = false;
  const TProjectInfo *Project = nullptr;  // not owned

  // The text of the header's date line ("" = the local date and time now).
  std::function<std::string()> DateTimeText;
  // Why the last ExportListing returned 1.
  std::string LastError;

private:
  struct TSourceText;
  struct TLists;
  void LoadSourceFiles(std::vector<TSourceText> &Sources) const;
  void BuildListing(const std::vector<TSourceText> &Sources, TLists &Lists);
  // Writes one output; a file of that name that is not such an output is
  // not replaced (LastError names it).
  bool Save(const std::string &Path, const std::string &Text, TBuildOutput Kind);
  // The records being listed: Image or Records.
  const TQOBFile *FListed = nullptr;
};

// The web address of the listing header's "Info" line.
inline constexpr const char *ListingInfoAddress = "https://kolva.example.org";
