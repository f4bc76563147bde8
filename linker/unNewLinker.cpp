/*
 * Drives a whole link and supplies the look-ups and messages that the passes share. Link clears
 * the per-link state, then runs the passes one after another through a wrapper that counts an
 * exception as an error, and stops at the first step that leaves ErrorCount above zero. The passes
 * hand their results on through the linker's own fields, chiefly Output, the thread lists,
 * AddressTable and Labels, so their order is binding. Once the passes have started, each way out
 * goes through finish, which frees the unit objects and removes the image after an error.
 */
#include "unNewLinker.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "compiler/unBuildOutputs.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaConstants.h"
#include "compiler/unKolvaProcessor.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

std::string LinkerLower(const std::string &Text) { return LowerCase(Text); }

// Extraction runs from the last index down, so that no removal shifts a record still to be taken;
// the reverse then restores file order. The file no longer holds the records afterwards, so the
// caller must give them back with PutRecords or free them.
std::vector<TQOBStructure *> TakeRecords(TQOBFile &File) {
  std::vector<TQOBStructure *> records;
  records.reserve(size_t(File.Count()));
  for (int i = File.Count() - 1; i >= 0; --i) records.push_back(File.Extract(i));
  std::reverse(records.begin(), records.end());
  return records;
}

// Appends, so the file has to be empty for the list's order to become the file's order. The list
// is cleared because the file now owns the records, and a second call must not add them twice.
void PutRecords(TQOBFile &File, std::vector<TQOBStructure *> &Records) {
  for (TQOBStructure *r : Records) File.Add(r);
  Records.clear();
}

TNewLinker::TNewLinker() = default;

TNewLinker::~TNewLinker() = default;

// ---------------------------------------------------------------------------
// Driver

void TNewLinker::Reset() {
  // Link itself clears only part of this state. Objects handed over with KeepUnitObject are
  // dropped as well, so a host calls Reset before handing them over, not after. LibraryConstants
  // is left alone and carries over to the next link.
  RegisterUse = {};
  RoutineOrgs.Clear();
  DataRecords.clear();
  RoutineFile = nullptr;
  ReleaseUnitObjects();
  SourceFiles.Clear();
  StackMasks = {};
  Labels.Clear();
  AddressTable.Clear();
  RamNames.Clear();
  ConstNames.Clear();
  MainThread.Clear();
  CallCauses.clear();
  Globals.Clear();
  UnitUses.clear();
  UnitOverrides.clear();
  Routines.Clear();
  FAsmIndex.clear();
  // No real count equals -1, so the next FindRoutineByAsmName rebuilds the index instead of taking
  // it as current.
  FAsmIndexCount = -1;
  MemberLists.clear();
  Objects.clear();
  FDeclaredStructures.clear();
  FAddressTableSorted = false;
  FRomMap.clear();
  FPlacedConstants.clear();
}

void TNewLinker::SetLibraryConstants(const TStringList &List) {
  LibraryConstants.Clear();
  for (int i = 0; i < List.Count(); ++i) LibraryConstants.Add(List[i], nullptr, ConstantOverrideValue(List, i));
}

// Asked for every record of some passes: StartsText("P18", the device)
// spelled out.
bool TNewLinker::IsPic18() const {
  // Without a project the answer is false, so callers then take the PIC16 way.
  if (!Project) return false;
  const std::string &d = Project->Device;
  return d.size() >= 3 && (d[0] == 'P' || d[0] == 'p') && d[1] == '1' && d[2] == '8';
}

// Nothing is put between the parts, so ProjectDir must end in a path delimiter: "work/" and
// "blink" give "work/blink.dbg".
std::string TNewLinker::DebugImagePath() const {
  if (!Project) return {};
  return Project->ProjectDir + Project->ProjectName + ".dbg";
}

std::string TNewLinker::CallerTablePath() const {
  if (!Project) return {};
  return Project->ProjectDir + Project->ProjectName + "_callertable.txt";
}

namespace {

// The device definition: the object of <data root or IDE folder>/Defs/
// <device>, where the compiler wrote it.
std::string DeviceDefinitionPath(const TProjectInfo &Project) {
  std::string root = Project.IdeDir.empty() ? DataRoot() : Project.IdeDir;
  std::string folder = IncludeTrailingPathDelimiter(root) + "Defs/";
  std::string found = FindUnitObjectFile(folder, Project.Device + ".qob");
  // When no file is found the expected path is returned all the same, so the caller has a name to
  // load instead of an empty one.
  return found.empty() ? folder + Project.Device + ".qob" : found;
}

}  // namespace

void TNewLinker::Link(const TStringList &UnitFileList) {
  OrgAll = -1;
  UnitFiles.Clear();
  // A name listed twice is entered once. The value -1 says that no source-file index is known for
  // the unit yet.
  for (int i = 0; i < UnitFileList.Count(); ++i)
    if (!UnitFiles.Contains(UnitFileList[i])) UnitFiles.Add(UnitFileList[i], nullptr, -1);
  // Progress returns this flag, so a cancel left over from an earlier link could stop the new one
  // at its first progress call.
  Cancel = false;
  ErrorCount = 0;
  CSourceUnits = false;
  FNextInternalLabel = 0;
  // Unit objects are read afresh by each link, except those handed over.
  ReleaseUnitObjects(false);
  // The keys are addresses of unit file objects. A file read later may get the address of a freed
  // one, and an old entry would then give it the types of another unit.
  FDeclaredStructures.clear();
  CallCauses.clear();
  if (!McuInfo || !Project) {
    LinkError("_INTERNAL_ERROR", "no device or project");
    return;
  }
  McuInfo->PagedRom = 0;
  // A PIC16 CALL or GOTO carries 11 address bits and so reaches 2048 words. A ROM of 2048 words
  // needs no page selects, one of 4096 does.
  if (!IsPic18() && McuInfo->RomSize() > 2048) McuInfo->PagedRom = 1;

  Output = std::make_unique<TQOBFile>();
  Output->FileName = Project->ProjectDir + "output.qob";
  RamNames.Clear();
  ConstNames.Clear();
  MainThread.Clear();
  InterruptThread.Clear();
  LowInterruptThread.Clear();
  LabelTrackers.clear();
  JumpTrackers.clear();

  // A pass that raises is a counted error, never a silent stop.
  auto run = [this](const char *pass, const std::function<void()> &step) {
    try {
      step();
    } catch (const std::exception &e) {
      LinkError("_INTERNAL_ERROR", std::string(pass) + ": " + e.what());
    }
    // The total is tested, not just exceptions, so an error that a pass merely reported ends the
    // link too.
    return ErrorCount == 0;
  };
  auto finish = [this]() {
    LabelTrackers.clear();
    JumpTrackers.clear();
    // Unit objects are read afresh by each link.
    ReleaseUnitObjects();
    const std::string image = DebugImagePath();
    // An image left from an earlier build would otherwise look like the result of this failed
    // link.
    if (ErrorCount != 0) RemoveBuildOutput(image, TBuildOutput::DebugImage);
  };

  const std::string device = DeviceDefinitionPath(*Project);
  const int deviceIndex = UnitFiles.IndexOf(device);
  if (deviceIndex < 0 || UnitFiles.Value(deviceIndex) < 0) {
    if (!run("LoadUnitFile", [&] { LoadUnitFile(device); })) return finish();
  }

  const bool pic18 = IsPic18();
  if (!run("BuildCallGraph", [&] { BuildCallGraph(UnitFiles); })) return finish();
  if (!run("LoadNeededRoutines", [&] { LoadNeededRoutines(); })) return finish();
  if (!run("ResolveRelativeOperands", [&] { ResolveRelativeOperands(); })) return finish();
  if (!run("AllocateVariables", [&] { AllocateVariables(); })) return finish();
  if (!run("BuildAddressTables", [&] {
        BuildAddressTables();
        // The wrapper tests ErrorCount only after the whole step, so the second half has to test
        // it here or it would work on incomplete address tables.
        if (ErrorCount == 0) InsertContextSaving();
      }))
    return finish();
  if (!run("WriteVariableRecords", [&] { WriteVariableRecords(); })) return finish();
  if (!run("WriteCallerTable", [&] { WriteCallerTable(); })) return finish();
  // Selecting banks needs the RAM addresses and inserts instructions, so it stands after the
  // address tables and before any ROM address is assigned.
  if (!run("SelectBanks", [&] { pic18 ? SelectBanksPic18() : SelectBanksPic16(); })) return finish();
  if (!run("FixLabelBanks", [&] { FixLabelBanks(); })) return finish();
  LabelTrackers.clear();
  JumpTrackers.clear();
  if (!run("RelaxGotos", [&] { RelaxGotos(); })) return finish();
  if (!run("AssignRomAddresses", [&] {
        RestrictPagesToOrgAll();
        // PIC18 constants are placed in two passes: those with a fixed address claim their ROM
        // before the routines, the others take what is left once the code has its place.
        if (pic18) PlaceRomConstants(true);
        if (ErrorCount == 0) AssignRomAddresses();
        RestorePages();
      }))
    return finish();
  if (!run("WriteResetVector", [&] { pic18 ? WriteResetVectorPic18() : WriteResetVectorPic16(); })) return finish();
  if (!run("UpdateLabels", [&] { UpdateLabels(); })) return finish();
  if (!run("ComputeRoutineSizes", [&] {
        if (ComputeRoutineSizes() != 0) LinkError("_INTERNAL_ERROR", "routine sizes");
      }))
    return finish();
  // CodeSize is the offset of a routine's last word or byte, so the sum is the last address used,
  // not the one behind it. In a ROM of 2048 words a routine at 0x700 with CodeSize 0xFF ends at
  // 2047 and fits; with 0x100 it ends at 2048 and is an error. An empty routine (-1) counts as
  // offset 0, and unplaced ones are skipped. ROM constants are not part of this test.
  int64_t romEnd = 0;
  for (const TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &e : thread->Items())
      if (e.Object && e.Object->RomAddress >= 0)
        romEnd = std::max<int64_t>(romEnd, int64_t(e.Object->RomAddress) + std::max(e.Object->CodeSize, 0));
  if (romEnd >= McuInfo->RomSize()) {
    LinkError("NOT ENOUGH ROM");
    return finish();
  }
  // Reach is checked once everything lies inside the ROM.
  if (!run("CheckBranchReach", [&] { CheckBranchReach(); })) return finish();

  if (!run("PlaceRomConstants", [&] {
        RestrictPagesToOrgAll();
        if (pic18) PlaceRomConstants(false);
        RestorePages();
        // Output takes over each record here. On PIC16, or after an error, nothing is moved and
        // the clear below frees the records instead.
        if (pic18 && ErrorCount == 0)
          for (auto &r : DataRecords) Output->Add(r.release());
        DataRecords.clear();
      }))
    return finish();

  // The image: device record first, source files last.
  auto deviceRecord = std::make_unique<TQOBStructure>();
  deviceRecord->Ints[0] = lrkDevice;
  deviceRecord->Ints[1] = McuInfo->IcdBuild() ? 1 : 0;
  deviceRecord->Strs[0] = Project->Device;
  Output->Insert(0, deviceRecord.release());
  for (int i = 0; i < SourceFiles.Count(); ++i) {
    TQOBStructure *r = Output->AddNew();
    r->Ints[0] = lrkSourceFile;
    // Instruction records name their source file by this index in integer 5, so the numbering must
    // follow SourceFiles.
    r->Ints[1] = i;
    r->Strs[0] = SourceFiles.Name(i);
  }
  // The number ahead of a code record is its ROM address; readers take the
  // address from integer 6 all the same.
  for (int i = 0; i < Output->Count(); ++i) {
    TQOBStructure *r = Output->Items(i);
    const int32_t k = r->Ints[0];
    // This has to run after the device record went in at index 0, which moved every other record
    // up by one. An instruction at address 0x20 gets 32, while a variable record at index 5 gets
    // 5.
    r->Id = (k == lrkRoutineStart || k == lrkInstruction || k == lrkAsmInstruction || k == lrkLabel) ? r->Ints[6] : i;
  }
  const std::string image = DebugImagePath();
  // A refused or failed write is counted as an error too, so finish must come after it to see the
  // final count.
  if (WriteImage && !BuildMayReplace(image, TBuildOutput::DebugImage))
    LinkError(NotReplacedText(image, TBuildOutput::DebugImage));
  else if (std::string why; WriteImage && Output->SaveToFile(image, &why) != 0)
    ReportError(0, 0, {}, "Could not write file: ", PathWithReason(image, why));
  finish();
}

// ---------------------------------------------------------------------------
// Messages

namespace {

// A message joins its parts with blanks: one blank between two words, none
// at the end, however the parts end.
std::string TidyMessage(const std::string &Text) {
  std::string s;
  // A blank is kept only behind a character that is not a blank, which also drops leading ones: "
  // a  b " becomes "a b " here, and the loop below removes the last blank.
  for (char c : Text)
    if (c != ' ' || (!s.empty() && s.back() != ' ')) s += c;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int32_t TNewLinker::ReportError(int32_t Code, int32_t Line, const std::string &FileName, const std::string &Arg1,
                                const std::string &Arg2) {
  // Counted ahead of the cap and the handler test, so an error that nobody gets to see still stops
  // the link.
  ++ErrorCount;
  if (ErrorCount > 2) return 0;
  if (!OnError) return Code + 1;
  try {
    auto message = std::make_unique<TErrorStructure>();
    message->Number = Code;
    // Line 0: a message of no line (a file the link could not write).
    message->Position = Line > 0 ? PackPosition(Line, 1) : 0;
    message->FileName = ExtractFileName(FileName);
    message->Text = TidyMessage(LinkerMessageText(Code, Arg1, Arg2));
    message->Kind = mkError;
    OnError(std::move(message));
    return Code + 1;
  } catch (const std::exception &) {
    // An exception from the handler ends here; the error stays counted.
    return 1;
  }
}

// Position is passed on as it is, whereas ReportError takes a line number and packs it. The text
// is just the two arguments joined; no message text is looked up by Code.
int32_t TNewLinker::ReportWarning(int32_t Code, int32_t Position, const std::string &FileName,
                                  const std::string &Arg1, const std::string &Arg2) {
  if (!OnError) return Code;
  try {
    auto message = std::make_unique<TErrorStructure>();
    message->Number = Code;
    message->Position = Position;
    message->FileName = ExtractFileName(FileName);
    message->Text = TidyMessage(FormatS("%s %s", {Arg1, Arg2}));
    message->Kind = mkWarning;
    OnError(std::move(message));
    return Code;
  } catch (const std::exception &) {
    return 1;
  }
}

void TNewLinker::LinkError(const std::string &Arg1, const std::string &Arg2) { ReportError(0, 1, {}, Arg1, Arg2); }

void TNewLinker::LinkErrorAt(const TLinkerObject *Object, const std::string &Arg1, const std::string &Arg2) {
  if (!Object) return LinkError(Arg1, Arg2);
  ReportError(0, Object->Line, Object->FileName, Arg1, Arg2);
}

void TNewLinker::LinkErrorAt(const TQOBStructure &Record, const std::string &Arg1, const std::string &Arg2) {
  ReportError(0, Record.Ints[2], RecordFileName(Record), Arg1, Arg2);
}

// The handler gets Cancel by reference and the flag stays set, so later calls also return true
// unless the handler clears it. Without a handler the result is false whatever Cancel holds.
bool TNewLinker::Progress(const std::string &Text, int Position, int Maximum) {
  if (!OnProgress) return false;
  OnProgress(Text, Position, Cancel, Maximum);
  return Cancel;
}

void TNewLinker::ReportUserAbort() { LinkError("user abort"); }

// Objects owns the new object until Reset. The vector holds pointers, so its growth does not move
// objects and the returned pointer stays valid.
TLinkerObject *TNewLinker::NewObject() {
  Objects.push_back(std::make_unique<TLinkerObject>());
  return Objects.back().get();
}

// ---------------------------------------------------------------------------
// Look-ups

TLinkerObject *TNewLinker::FindRoutine(const std::string &Name) const { return Routines.Find(Name); }

TLinkerObject *TNewLinker::FindRoutineByAsmName(const std::string &AsmName) const {
  auto byAsm = [&](const TNamedList<TLinkerObject> &list) -> TLinkerObject * {
    for (const auto &e : list.Items())
      if (e.Object && SameText(e.Object->LinkName, AsmName)) return e.Object;
    return nullptr;
  };
  // The interrupt threads come first, so a link name found there wins over the same name in
  // Routines.
  if (TLinkerObject *r = byAsm(InterruptThread)) return r;
  if (TLinkerObject *r = byAsm(LowInterruptThread)) return r;
  // Routines only grows during a link; the index follows its length.
  auto *self = const_cast<TNewLinker *>(this);
  // Only a change of length triggers a rebuild, so a LinkName changed after the index was built is
  // not noticed. With equal names emplace keeps the first, as a search in list order would. The
  // rebuild writes to members from a const method, so concurrent calls need a lock.
  if (FAsmIndexCount != Routines.Count()) {
    self->FAsmIndex.clear();
    for (const auto &e : Routines.Items())
      if (e.Object) self->FAsmIndex.emplace(LowerCase(e.Object->LinkName), e.Object);
    self->FAsmIndexCount = Routines.Count();
  }
  auto it = FAsmIndex.find(LowerCase(AsmName));
  return it == FAsmIndex.end() ? nullptr : it->second;
}

TLinkerObject *TNewLinker::FindConstantByName(const std::string &AsmName) const {
  // A match with data in ROM ends the search at once. The first match without such data is only
  // remembered, and is returned when globals, main-thread routines and unit overrides offer
  // nothing better; with no match at all the result is null.
  TLinkerObject *first = nullptr;
  auto consider = [&](TLinkerObject *o) {
    if (!o || o->OperandClass != ocCodeConstant || !SameText(o->LinkName, AsmName)) return false;
    if (!first) first = o;
    return o->HoldsRomData();
  };
  for (const auto &e : Globals.Items())
    if (consider(e.Object)) return e.Object;
  for (const auto &e : MainThread.Items()) {
    if (!e.Object) continue;
    for (auto *list : {&e.Object->Params, &e.Object->Locals})
      for (TIntermObj *o : *list)
        if (consider(static_cast<TLinkerObject *>(o))) return static_cast<TLinkerObject *>(o);
  }
  for (const auto &[unit, overrides] : UnitOverrides)
    for (const auto &e : overrides.Items())
      if (consider(e.Object)) return e.Object;
  return first;
}

TLinkerObject *TNewLinker::FindConstant(const std::string &Name, const std::string &RoutineName) const {
  // Names are compared as the source spells them, not as link names. When the routine is unknown,
  // its own constants and its unit's overrides are skipped and only the global can match.
  if (TLinkerObject *routine = FindRoutine(RoutineName)) {
    for (auto *list : {&routine->Params, &routine->Locals})
      for (TIntermObj *o : *list)
        if (o->OperandClass == ocCodeConstant && SameText(o->SourceName, Name))
          return static_cast<TLinkerObject *>(o);
    auto own = UnitOverrides.find(routine->UnitName);
    if (own != UnitOverrides.end())
      if (TLinkerObject *c = own->second.Find(Name)) return c;
  }
  TLinkerObject *global = Globals.Find(Name);
  if (global && global->OperandClass == ocCodeConstant) return global;
  return nullptr;
}

bool TNewLinker::UnitSees(const std::string &Unit, const std::string &Other) const {
  if (Project && SameText(Other, Project->Device)) return true;
  // Units may use each other in a circle; a unit already seen is not queued again, so the walk
  // ends. If a uses b and b uses c, then a sees c. Unit names are compared exactly and must be in
  // the lower-case form UnitUses holds, while the device name above ignores case.
  std::set<std::string> seen{Unit};
  std::vector<std::string> pending{Unit};
  while (!pending.empty()) {
    // A copy, because pop_back destroys the element.
    const std::string u = pending.back();
    pending.pop_back();
    auto it = UnitUses.find(u);
    if (it == UnitUses.end()) continue;
    for (const std::string &used : it->second) {
      if (used == Other) return true;
      if (seen.insert(used).second) pending.push_back(used);
    }
  }
  return false;
}

void TNewLinker::SplitSymbolOffset(const std::string &Text, std::string &Name, int32_t &Offset) {
  const size_t plus = Text.find('+');
  if (plus == std::string::npos) {
    Name = Text;
    Offset = 0;
    return;
  }
  Name = Text.substr(0, plus);
  // "buf+3" gives "buf" and 3. At most six characters behind the plus are read, and if they are no
  // number Offset keeps the value the caller gave it.
  if (auto n = TryTextToInt(Trim(Text.substr(plus + 1, 6)))) Offset = *n;
}

int32_t TNewLinker::AddressOf(const std::string &Name) const {
  const int i = AddressTable.IndexOf(Name);
  return i < 0 ? -1 : AddressTable.Value(i);
}

int32_t TNewLinker::SymbolAddress(const std::string &Text) const {
  // SplitSymbolOffset without a copy of the name.
  std::string_view name = Text;
  int32_t offset = 0;
  if (const size_t plus = name.find('+'); plus != std::string_view::npos) {
    if (auto n = TryTextToInt(TrimView(name.substr(plus + 1, 6)))) offset = *n;
    name = name.substr(0, plus);
  }
  // The address table is asked first, then the globals with a fixed address. With buf at 0x20,
  // "buf+2" gives 0x22.
  const int i = AddressTable.IndexOf(name);
  if (i >= 0) return AddressTable.Value(i) + offset;
  const int32_t fixed = FixedGlobalAddress(name);
  // The offset must not be added to the -1 of an unknown name: "x+2" would then come out as the
  // valid-looking address 1.
  return fixed < 0 ? -1 : fixed + offset;
}

int32_t TNewLinker::FixedGlobalAddress(std::string_view Name) const {
  const TLinkerObject *g = Globals.Find(Name);
  return g && SameText(g->LinkName, Name) ? g->FixedAddress : -1;
}

int32_t TNewLinker::LabelAddress(const std::string &Name, int32_t Line, const std::string &FileName) {
  int i = Labels.IndexOf(Name);
  if (i < 0) {
    // A label that is not found is tried once more with "delays_" in place of its first
    // underscore: "_Wait" is looked up as "delays_Wait". Only when that fails too is the error
    // reported.
    const size_t u = Name.find('_');
    if (u != std::string::npos) i = Labels.IndexOf(Name.substr(0, u) + "delays_" + Name.substr(u + 1));
  }
  if (i >= 0) return Labels.Value(i);
  ReportError(0, Line, FileName, Name + ": label not found", {});
  return -1;
}

std::string TNewLinker::UnitFileName(int Index) const {
  if (CurrentUnitFiles.empty()) return {};
  // A negative index means the first file; one past the end gives an empty name.
  if (Index < 0) Index = 0;
  return size_t(Index) < CurrentUnitFiles.size() ? CurrentUnitFiles[size_t(Index)] : std::string();
}

std::string TNewLinker::SourceFileName(int Index) const {
  if (SourceFiles.Empty()) return {};
  // The same rule as in UnitFileName, applied to SourceFiles, whose indexes the image's
  // source-file records carry.
  if (Index < 0) Index = 0;
  return Index < SourceFiles.Count() ? SourceFiles.Name(Index) : std::string();
}
