// The symbol store: symbols of every library unit loaded during the builds
// of one IDE run, the search path on which units are found, and the lists the
// build driver hands from the compilers to the linker.
//
// The compiler's uses clause loads a unit's symbols from its unit object
// into the store once and finds them there on later compilations; the IDE
// drops the units whose sources changed (UnloadUnit), and asks the store for
// the code explorer's tree, Find Declaration, and the completion and
// parameter-hint texts.
//
// Ownership: Procedures and Types own their objects. Variables owns every
// variable it holds except the fields of record types in Types (those belong
// to their type) and never unloads the 60 stack registers. GlobalNames,
// SearchPaths, LibraryUnits, LinkFiles and KeptUnits own nothing;
// ConstantOverrides owns the value attached to each entry. ElementTree is
// replaced as a whole by BuildElementTree: elements handed out earlier are
// invalid after the next call.
#pragma once
#include <cstdint>
#include <memory>
#include <functional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>

#include "compiler/unCompilerClasses.h"
#include "editor/unElements.h"
#include "platform/TObject.h"
#include "platform/TStringList.h"

// Number of each set of predeclared stack registers ("STACK_0".."STACK_29"
// and "STACK_I_0".."STACK_I_29").
inline constexpr int kStackRegisterCount = 30;

class TMcuInfo;

// The integer attached to an entry of TKolvaProcessor::ConstantOverrides.
class TConstantOverride : public TObject {
public:
  explicit TConstantOverride(int32_t value) : Value(value) {}
  int32_t Value = 0;
};

class TKolvaProcessor : public TObject {
public:
  // Creates the lists (GlobalNames sorted, case-insensitive, later entries
  // with an existing name ignored), then declares the stack registers.
  TKolvaProcessor();
  ~TKolvaProcessor() override;
  TKolvaProcessor(const TKolvaProcessor &) = delete;
  TKolvaProcessor &operator=(const TKolvaProcessor &) = delete;

  TVariablesList Variables;        // variables and constants, plus the stack registers
  TProceduresList Procedures;      // routines of the loaded units
  TStringList GlobalNames;         // link name -> TVariable (first registration wins)
  TStructuredTypeKontejner Types;  // types of the loaded units
  TElementList ElementTree;        // code explorer's tree, see BuildElementTree
  TStringList SearchPaths;         // unit folders, searched in order
  TStringList LibraryUnits;        // lower-case names of the loaded units
  double Clock = 0;                // project clock in MHz, set by the IDE
  TStringList LinkFiles;           // unit objects handed to the linker
  // Link-time constants: link name with a TConstantOverride object, in order
  // of registration; a name registered twice stays twice and the linker
  // takes the first. The build driver empties this list and KeptUnits before
  // each build.
  TStringList ConstantOverrides{true};
  TStringList KeptUnits;  // units whose symbols stay loaded between builds
  // The stamp (ReadObjectStamp) of the object each loaded unit's symbols
  // came from, by lower-case unit name: a kept unit whose object changed
  // since no longer describes what the store holds.
  std::unordered_map<std::string, uint32_t> LoadedStamps;
  std::string Device;

  // Name becomes BareUnitName(Name); then the first folder of SearchPaths in
  // which Name + Ext exists (letter case ignored; the folder may or may not
  // end in a separator) makes Name that file's path and answers true.
  // Otherwise Name stays the bare name and the answer is false.
  bool FindUnitSource(std::string &Name, std::string_view Ext) const;

  // A byte of Address .. Address + Size - 1 is a special function register
  // of Device: it lies outside the general-purpose RAM of the device's
  // memory map (Device + ".qdx" on SearchPaths, read once for each device
  // and search path). False when the map cannot be found.
  bool IsDeviceRegister(int64_t Address, int32_t Size);
  // Every bank of Device reaches every byte of its stack range (the scratch
  // cells) without a select: true for a map with common RAM there, and when
  // the map cannot be found.
  bool ScratchCellsInEveryBank();

  // The last routine / variable whose source name equals Name ignoring
  // case; nullptr when none. The most recently loaded symbol wins.
  TFunction *FindProcedure(std::string_view Name) const;
  TVariable *FindVariable(std::string_view Name) const;
  // The type registered under Name (ignoring case); nullptr when none.
  TStructuredType *FindTypeByName(std::string_view Name) const;
  // The first type whose TypeId equals Id; nullptr when none.
  TStructuredType *FindTypeById(int32_t Id) const;

  // Drops the unit of SourcePath and, first, every unit reachable through
  // the Uses records of the unit objects whose source is on the search path.
  // Kept units are skipped (with their dependencies) unless Force names the
  // top-level unit itself; each unit is visited once per call, so cyclic
  // uses terminate. A missing or unreadable unit object only skips the walk.
  void UnloadUnit(const std::string &SourcePath, bool Force);

  // Drops every symbol of Unit, whether or not the unit is listed as
  // loaded (a load or a compilation that failed half-way leaves symbols of
  // a unit it never listed), and takes it out of LibraryUnits and
  // KeptUnits.
  void ForgetUnit(const std::string &Unit);
  // Drops every unit's symbols but those of the units in Units (and the
  // predeclared ones), and every entry of LibraryUnits not in Units.
  void KeepOnlyUnits(const TStringList &Units);

  // Rebuilds ElementTree from Procedures: one element per routine with a
  // child per parameter, local variable and constant (qualified globals of
  // a main routine are left out).
  void BuildElementTree();

  // Appends a link-time constant.
  void AddConstantOverride(const std::string &LinkName, int32_t Value);

protected:
  void DeclareStackRegisters();

private:
  // Device's memory map, read once for each device and first unit folder;
  // nullptr when it cannot be found.
  const TMcuInfo *DeviceMap();
  void UnloadUnitOnce(const std::string &SourcePath, bool Force, std::set<std::string> &Visited);
  void UnloadDependencies(const std::string &SourcePath, std::set<std::string> &Visited);
  void DropUnitSymbols(const std::string &Unit);
  // Drops the symbols of the units for which Dropped answers true.
  void DropSymbols(const std::function<bool(const std::string &Unit)> &Dropped);
  bool IsTypeField(const TVariable *Variable) const;
  void ReleaseForeignVariables();

  // The stack registers in declaration order; never unloaded.
  std::set<const TVariable *> FStackRegisters;
  // The memory map IsDeviceRegister reads (nullptr when none was found) and
  // the device and first unit folder it was looked for with.
  std::unique_ptr<TMcuInfo> FDeviceMap;
  std::string FDeviceMapDevice, FDeviceMapFolder;
  bool FDeviceMapLooked = false;
};

// The value attached to entry Index of a ConstantOverrides list; 0 when the
// entry carries no value.
int32_t ConstantOverrideValue(const TStringList &Overrides, int Index);

// The completion list's text for an element (markup: \color{n} sets colour
// n, \color{-n} restores it, \style{+B} / \style{-B} switch bold, \column{}
// moves to the next column). Routines without parameters show no "()".
std::string CompletionItemText(const TElement &Element);
// The parameter hint of a routine element: its parameters as double-quoted
// items separated by a blank; empty without parameters.
std::string ParameterHintText(const TElement &Element);
