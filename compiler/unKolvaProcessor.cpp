/*
 * Keeps the symbol tables that the units of a build share, and removes a unit's symbols again when
 * it is unloaded. Variables, routines and types each carry the name of their unit, and every
 * removal ends in DropSymbols, which picks its victims by that name. Unit sources and the device
 * map are found through the search paths, the map being cached until the device or first folder
 * changes. For the editor, the routines are turned into a tree of elements, from which the
 * completion and hint texts are built.
 */
#include "unKolvaProcessor.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "UnMcuInfo.h"
#include "unCompilerUtils.h"
#include "unQobFile.h"

namespace {

// Colours of the completion list, as decimal BGR values.
constexpr int32_t kProcedureColour = 4227140;
constexpr int32_t kFunctionColour = 136;
// Blue is the highest byte: 8404992 is hex 804000, so blue 128, green 64, red 0.
constexpr int32_t kVariableColour = 8404992;
constexpr int32_t kVarParameterColour = 458992;
constexpr int32_t kConstantColour = 16711808;

std::string Colour(int32_t c) { return "\\color{" + std::to_string(c) + "}"; }
std::string ColourOff(int32_t c) { return "\\color{-" + std::to_string(c) + "}"; }

// Folder + file name, whether or not the folder ends in a separator.
std::string JoinFolder(const std::string &Folder, const std::string &FileName) {
  if (Folder.empty()) return FileName;
  if (Folder.back() == '/') return Folder + FileName;
  return Folder + "/" + FileName;
}

// The regular file Path names ignoring letter case; "" when none.
std::string ExistingFile(const std::string &Path) {
  std::string resolved = ResolveCaseInsensitive(Path);
  std::error_code ec;
  // The error code overload keeps an unreadable path from throwing; a folder of the same name
  // counts as not found.
  if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) return {};
  return resolved;
}

// Removes every entry equal to S (ignoring case); true when one was there.
bool RemoveAll(TStringList &List, std::string_view S) {
  bool found = false;
  // Searches afresh after each deletion, because the later entries have moved and there may be
  // duplicates.
  for (int i = List.IndexOf(S); i >= 0; i = List.IndexOf(S)) {
    List.Delete(i);
    found = true;
  }
  return found;
}

// Takes every item out of an owned list, in order, leaving it empty.
template <class T>
std::vector<T *> TakeAll(TOwnedList<T> &List) {
  std::vector<T *> items(size_t(List.Count()));
  // Extracting from the end moves no other item, and storing by index keeps the order. The caller
  // now owns the items and must add back or delete each one.
  for (int i = List.Count() - 1; i >= 0; --i) items[size_t(i)] = List.Extract(i);
  return items;
}

}  // namespace

// ---- Construction ----

TKolvaProcessor::TKolvaProcessor() {
  // The list mode must be set before the stack registers are added, as they are the first entries.
  GlobalNames.SetSorted(true);
  GlobalNames.Duplicates = TDuplicates::dupIgnore;
  DeclareStackRegisters();
}

// The body runs before the members are destroyed, so the type fields are out of Variables before
// that list frees what it owns.
TKolvaProcessor::~TKolvaProcessor() { ReleaseForeignVariables(); }

void TKolvaProcessor::DeclareStackRegisters() {
  for (std::string_view prefix : {"STACK_", "STACK_I_"}) {
    for (int i = 0; i < kStackRegisterCount; ++i) {
      auto *v = new TVariable;
      v->LinkName = std::string(prefix) + std::to_string(i);
      v->Name = "?" + v->LinkName;
      Variables.Add(v);
      GlobalNames.AddObject(v->LinkName, v);
      // Remembered by pointer so that DropSymbols keeps these variables whatever unit is being
      // dropped.
      FStackRegisters.insert(v);
    }
  }
}

// Field variables of record types reach Variables only by mistake of a
// loader; they belong to their type and must outlive the list's clean-up.
void TKolvaProcessor::ReleaseForeignVariables() {
  for (int i = Variables.Count() - 1; i >= 0; --i)
    if (IsTypeField(Variables[i])) Variables.Extract(i);
}

// Compares pointers, not names: a variable that merely shares its name with a field is not one.
bool TKolvaProcessor::IsTypeField(const TVariable *Variable) const {
  for (int i = 0; i < Types.Count(); ++i) {
    const TStructuredType *t = Types[i];
    if (t && t->Fields.IndexOf(Variable) >= 0) return true;
  }
  return false;
}

void TKolvaProcessor::AddConstantOverride(const std::string &LinkName, int32_t Value) {
  ConstantOverrides.AddObject(LinkName, new TConstantOverride(Value));
}

int32_t ConstantOverrideValue(const TStringList &Overrides, int Index) {
  const auto *value = dynamic_cast<const TConstantOverride *>(Overrides.Objects(Index));
  // An entry without an object, or with one of another class, reads as 0.
  return value ? value->Value : 0;
}

// ---- Look-ups ----

bool TKolvaProcessor::FindUnitSource(std::string &Name, std::string_view Ext) const {
  // Name is changed even on failure: it is cut to the bare unit name first, and becomes the full
  // path only when a file is found. The first folder that has the file wins.
  Name = BareUnitName(Name);
  if (Name.empty()) return false;
  std::string fileName = Name + std::string(Ext);
  for (int i = 0; i < SearchPaths.Count(); ++i) {
    std::string found = ExistingFile(JoinFolder(SearchPaths[i], fileName));
    if (!found.empty()) {
      Name = found;
      return true;
    }
  }
  return false;
}

const TMcuInfo *TKolvaProcessor::DeviceMap() {
  // Asked for every variable on a fixed address: the map is looked up only
  // when the device or the folder changed, and the test copies nothing.
  const std::string_view folder = SearchPaths.Count() > 0 ? std::string_view(SearchPaths[0]) : std::string_view();
  // FDeviceMapLooked lets a failed search be remembered too, so a device without a map is not
  // looked for on every call. Only the first search path is compared.
  if (!FDeviceMapLooked || Device != FDeviceMapDevice || folder != FDeviceMapFolder) {
    FDeviceMapLooked = true;
    FDeviceMapDevice = Device;
    FDeviceMapFolder = folder;
    // Cleared before loading, so a failure leaves no map rather than that of the previous device.
    // Pointers returned earlier end here.
    FDeviceMap.reset();
    std::string path = Device;
    if (!Device.empty() && FindUnitSource(path, ".qdx")) {
      auto map = std::make_unique<TMcuInfo>();
      if (map->LoadFromFile(path) == TMcuInfo::lfOk) FDeviceMap = std::move(map);
    }
  }
  return FDeviceMap.get();
}

bool TKolvaProcessor::IsDeviceRegister(int64_t Address, int32_t Size) {
  const TMcuInfo *map = DeviceMap();
  if (!map) return false;
  // One matching byte is enough. Size 2 at address 32 tests 32 and 33; size 0 is treated as 1.
  for (int64_t a = Address; a < Address + std::max(Size, 1); ++a)
    if (map->IsSpecialRegister(a)) return true;
  return false;
}

bool TKolvaProcessor::ScratchCellsInEveryBank() {
  const TMcuInfo *map = DeviceMap();
  if (!map || map->StackRange.Hi < map->StackRange.Lo) return true;
  for (int64_t a = map->StackRange.Lo; a <= map->StackRange.Hi; ++a) {
    const int32_t home = map->BankOf(a);
    // Each scratch address must be reachable from every bank other than its home. With home bank 0
    // and last index 3, banks 1, 2 and 3 are tested, and one miss gives false. An address with a
    // negative home bank is passed over.
    for (int32_t bank = 0; home >= 0 && bank <= map->LastBankIndex(); ++bank)
      if (bank != home && !map->IsMappedInBank(bank, a)) return false;
  }
  return true;
}

TFunction *TKolvaProcessor::FindProcedure(std::string_view Name) const { return Procedures.LastByName(Name); }

TVariable *TKolvaProcessor::FindVariable(std::string_view Name) const {
  // Runs backwards so that the variable added last hides earlier ones of the same name.
  for (int i = Variables.Count() - 1; i >= 0; --i)
    if (SameText(Variables[i]->Name, Name)) return Variables[i];
  return nullptr;
}

TStructuredType *TKolvaProcessor::FindTypeByName(std::string_view Name) const { return Types.FindType(Name); }

TStructuredType *TKolvaProcessor::FindTypeById(int32_t Id) const {
  for (int i = 0; i < Types.Count(); ++i)
    if (Types[i] && Types[i]->TypeId == Id) return Types[i];
  return nullptr;
}

// ---- Unloading ----

void TKolvaProcessor::UnloadUnit(const std::string &SourcePath, bool Force) {
  std::set<std::string> visited;
  UnloadUnitOnce(SourcePath, Force, visited);
}

void TKolvaProcessor::UnloadUnitOnce(const std::string &SourcePath, bool Force, std::set<std::string> &Visited) {
  std::string unit = BareUnitName(SourcePath);
  // Marked before the recursion, so units that use each other end it: A visits B, B comes back to
  // A and returns at once.
  if (!Visited.insert(LowerCase(unit)).second) return;
  // Force lifts the protection of this unit only; the units it uses are visited without it, so a
  // kept one stops the descent there.
  if (Force) RemoveAll(KeptUnits, unit);
  if (KeptUnits.IndexOf(unit) >= 0) return;
  UnloadDependencies(SourcePath, Visited);
  DropUnitSymbols(unit);
}

// The unit object's header (up to the first routine record) names the units
// it uses; those whose source is on the search path go first.
void TKolvaProcessor::UnloadDependencies(const std::string &SourcePath, std::set<std::string> &Visited) {
  std::string object = ExistingFile(UnitObjectPath(SourcePath));
  // Without a readable unit object the used units stay loaded, but the caller still drops the unit
  // itself.
  if (object.empty()) return;
  std::vector<std::string> used;
  {
    TQOBFile header;
    header.StopKind2 = qrkRoutineStart;
    if (header.LoadFromFile(object) != 0) return;
    for (int i = 0; i < header.Count(); ++i)
      if (header[i]->Kind() == qrkUses) used.push_back(header[i]->Strs[0]);
  }
  // Works on a copy, since FindUnitSource overwrites the name with the path.
  for (std::string name : used)
    if (FindUnitSource(name, ".zeul")) UnloadUnitOnce(name, false, Visited);
}

void TKolvaProcessor::DropUnitSymbols(const std::string &Unit) {
  // RemoveAll is both test and action: a unit not listed as loaded keeps its symbols.
  if (Unit.empty() || !RemoveAll(LibraryUnits, Unit)) return;
  DropSymbols([&Unit](const std::string &Of) { return SameText(Of, Unit); });
}

void TKolvaProcessor::ForgetUnit(const std::string &Unit) {
  if (Unit.empty()) return;
  // Unlike DropUnitSymbols, the result is ignored, so symbols go even if the unit was never
  // listed. The units it uses are left alone.
  RemoveAll(LibraryUnits, Unit);
  RemoveAll(KeptUnits, Unit);
  DropSymbols([&Unit](const std::string &Of) { return SameText(Of, Unit); });
}

void TKolvaProcessor::KeepOnlyUnits(const TStringList &Units) {
  for (int i = LibraryUnits.Count() - 1; i >= 0; --i)
    if (Units.IndexOf(LibraryUnits[i]) < 0) LibraryUnits.Delete(i);
  // Symbols with an empty unit name belong to no unit and stay.
  DropSymbols([&Units](const std::string &Of) { return !Of.empty() && Units.IndexOf(Of) < 0; });
}

// A registration is dropped only when it names this very variable: another
// unit's variable of the same link name keeps its entry.
void TKolvaProcessor::DropSymbols(const std::function<bool(const std::string &Unit)> &Dropped) {
  // The survivors are added back in their old order, which FindVariable relies on to prefer the
  // latest.
  std::vector<TVariable *> all = TakeAll(Variables);
  std::vector<TVariable *> dropped;
  for (TVariable *v : all) {
    if (FStackRegisters.count(v) || !Dropped(v->UnitName)) {
      Variables.Add(v);
      continue;
    }
    int index;
    // Must come before the variable is deleted, or the name list would keep a dangling pointer.
    if (GlobalNames.Find(v->LinkName, index) && GlobalNames.Objects(index) == v) GlobalNames.Delete(index);
    dropped.push_back(v);
  }
  // Checked before any type of the unit is freed.
  for (TVariable *v : dropped)
    if (!IsTypeField(v)) delete v;
  for (TFunction *f : TakeAll(Procedures)) {
    if (Dropped(f->UnitName))
      delete f;
    else
      Procedures.Add(f);
  }
  // Types go last because IsTypeField above still reads their field lists.
  for (int i = Types.Count() - 1; i >= 0; --i)
    if (Types[i] && Dropped(Types[i]->UnitName)) Types.Delete(i);
}

// ---- Code explorer ----

namespace {

void FillVariableElement(TElement &e, const TVariable &v) {
  e.Name = v.Name;
  if (v.Kind == vkVariable) {
    e.Kind = ekVariable;
    e.IsRegister = v.Register != 0;
    if (v.Indirect == 1)
      e.Scope = esVarParameter;
    else if (v.Scope == vsParameter)
      e.Scope = esParameter;
    else if (v.Scope == vsLocal)
      e.Scope = esLocal;
    e.TypeText = v.TypeName;
  } else {
    // A constant shows its value in place of a type, except a constant parameter, which has only a
    // type to show.
    e.Kind = ekConstant;
    e.TypeText = v.Value;
    if (v.Scope == vsParameter) {
      e.Scope = esParameter;
      e.TypeText = v.TypeName;
    }
  }
}

void FillRoutineElement(TElement &e, const TFunction &f) {
  e.Name = f.Name;
  e.Kind = ekProcedure;
  if (f.ResultVariable) {
    e.Kind = ekFunction;
    e.TypeText = ": " + f.ResultVariable->TypeName;
  }
  e.Line = int32_t(uint32_t(f.DeclPosition) >> 16);
  e.Column = f.DeclPosition & 0xFFFF;
  for (const TVariable *v : f.Variables) {
    if (!v || (v->Qualified && v->Scope == vsGlobal)) continue;
    // A var string parameter's room is the compiler's own.
    if (v->Scope == vsParameter && !v->Name.empty() && v->Name[0] == '?') continue;
    TElement &child = *e.Children.AddNew();
    FillVariableElement(child, *v);
    // Children take the position of the routine, not one of their own.
    child.Line = e.Line;
    child.Column = e.Column;
  }
}

}  // namespace

void TKolvaProcessor::BuildElementTree() {
  ElementTree.Clear();
  for (const TFunction *f : Procedures) FillRoutineElement(*ElementTree.AddNew(), *f);
}

// ---- Completion and hint texts ----

namespace {

std::string ParamListText(const TElement &Element) {
  std::string s;
  bool first = true;
  for (int i = 0; i < Element.Children.Count(); ++i) {
    const TElement &c = *Element.Children[i];
    if (c.Scope != esParameter && c.Scope != esVarParameter) continue;
    if (!first) s += "; ";
    first = false;
    if (c.Scope == esVarParameter) s += "\\style{+B} var \\style{-B}";
    s += c.Name + ": " + c.TypeText;
  }
  return s;
}

std::string RoutineElementText(const TElement &Element, std::string_view Word, int32_t ColourValue,
                               std::string_view After) {
  std::string s = Colour(ColourValue) + " " + std::string(Word) + " " + ColourOff(ColourValue) + " \\column{}" +
                  Element.Name + "\\style{-B} (" + ParamListText(Element) + ")" + std::string(After);
  // A routine without parameters loses its empty brackets.
  size_t empty = s.find("()");
  if (empty != std::string::npos) s.erase(empty, 2);
  return s;
}

std::string VariableKindWord(const TElement &Element) {
  // Tested first, so a parameter held in a register is shown as "register".
  if (Element.IsRegister) return "register";
  if (Element.Scope == esParameter) return "parameter";
  if (Element.Scope == esVarParameter)
    return Colour(kVarParameterColour) + "var parameter" + ColourOff(kVarParameterColour);
  return "var";
}

}  // namespace

std::string CompletionItemText(const TElement &Element) {
  switch (Element.Kind) {
    case ekProcedure:
      return RoutineElementText(Element, "procedure", kProcedureColour, "");
    case ekFunction:
      // A function's TypeText already begins with ": ", so it is appended as it stands; a
      // variable's does not, and gets its colon below.
      return RoutineElementText(Element, "function", kFunctionColour, Element.TypeText);
    case ekVariable:
      return Colour(kVariableColour) + " " + VariableKindWord(Element) + "\\style{-B} " + ColourOff(kVariableColour) +
             " \\style{+B}\\column{} " + Colour(0) + " " + Element.Name + "\\style{-B}\\column{} : " + Element.TypeText +
             "; ";
    case ekConstant:
      return Colour(kConstantColour) + " const " + ColourOff(kConstantColour) + " \\column{} " + Colour(0) +
             " \\style{+B}" + Element.Name + "\\style{-B} = " + Element.TypeText + "; ";
    default:
      return Element.Name;
  }
}

std::string ParameterHintText(const TElement &Element) {
  std::string s;
  for (int i = 0; i < Element.Children.Count(); ++i) {
    const TElement &c = *Element.Children[i];
    if (c.Scope != esParameter && c.Scope != esVarParameter) continue;
    bool byReference = c.Scope == esVarParameter;
    // Each later parameter closes the quotes of the one before and opens its own, and the last is
    // closed after the loop. Parameters a and var b give "a: byte" "var b: word"; none gives an
    // empty string.
    if (s.empty())
      s = byReference ? " \"" : "\"";
    else
      s += "\" \"";
    if (byReference) s += "var ";
    s += c.Name + ": " + c.TypeText;
  }
  if (!s.empty()) s += "\"";
  return s;
}
