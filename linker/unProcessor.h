// Device definition reader: lists the configuration constants of a device
// from its definition file "Defs/<device>.qob" for the project wizard.
//
// A configuration line is one constant object whose name begins with "_":
// name + " = $" + value in at least four upper-case hex digits; a line whose
// name does not begin with "_CONFIG" (a flag value) starts with a tab, so
// each configuration word is followed by its flag lines.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"
#include "platform/TStringList.h"

class TProcessor : public TObject {
public:
  TProcessor();
  ~TProcessor() override;
  TProcessor(const TProcessor &) = delete;
  TProcessor &operator=(const TProcessor &) = delete;

  // Fields, in order.
  std::vector<std::unique_ptr<TIntermObj>> Objects;
  std::string DeviceName;
  TStringList LibraryNames;
  TStringList LoadedLibraries;
  TStringList ConfigList;
  // Asked to rebuild a library file before it is loaded; unassigned here.
  std::function<bool(const std::string &FileName, int32_t Mode)> OnCompile;
  TStringList Constants;  // objects are TIntermObj of Objects
  TStringList Routines;   // objects are TIntermObj of Objects
  TProjectInfo *Project = nullptr;
  std::string IdeFolder;      // ends with a separator
  std::string LibraryFolder;  // prefix of library file names

  void SetDeviceName(const std::string &Name);
  // A copy of List, or empty for nil.
  void SetLibraryNames(const TStringList *List);
  // Reads the device definition and then the library files not loaded yet;
  // failures leave the lists as far as they were read. DefinitionError
  // says why the definition itself could not be read ("" when it was).
  void LoadDefinitions();
  std::string DefinitionError;
  // False when the file was read; true for a missing or unreadable file,
  // with the reason in `Why` when given.
  bool LoadQobFile(const std::string &FileName, std::string *Why = nullptr);
  const TStringList &GetConfigList();
  void Clear();
  // The device definition's path: the object of IdeFolder + "Defs/" +
  // device, where the compiler wrote it (FindUnitObjectFile), letter case
  // resolved; the path beside the source when there is none.
  std::string DefinitionPath() const;

private:
  TIntermObj *ReadObject(const TQOBFile &File, int Index, bool Constant);
};
