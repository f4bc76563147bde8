// Plain model objects passed between the IDE, the compiler, the linker and
// the debuggers: the open project, watch entries, marked editor lines and
// external tools. Files holding them are read and written by their users.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/TObject.h"
#include "platform/TStringList.h"

class TIntermObj;

class TProjectInfo : public TObject {
public:
  TProjectInfo();

  double Clock = 0;  // MHz
  std::string Device;
  std::string ProjectFile;
  std::string HexFile, AsmFile, DbgFile, LstFile;
  std::string ProjectDir;  // with its trailing separator
  int32_t BuildType = 0;     // 0 release, 1 ICD
  int32_t DebuggerType = 0;  // 0 simulator, 1 ICD
  TStringList DeviceFlags;
  TStringList ProjectFiles;
  TStringList SearchPaths;  // each ending in a separator
  TStringList OtherFiles;
  std::string MainUnit;
  std::string ProjectName;
  // The wizard's free text about the project (one line), kept in its file.
  std::string Description;
  uint8_t Modified = 0;
  std::string IdeDir;
  uint8_t UseEepromFile = 0;
  uint8_t IsPic18 = 0;
  // The project as this object last read it from its file or wrote it
  // there, item by item (a key, or a whole counted list, as text), and the
  // file that was (ProjectFile then): a save writes only the items changed
  // since, so that what another window saved meanwhile stays. Kept by the
  // project file's reader and writer (ide/unProjectFile).
  std::map<std::string, std::string> FileItems;
  std::string FileItemsOf;

  void SetClock(double x);
  // IsPic18 follows "P18" in the upper-cased name for every name, so a
  // switch to any other family clears it.
  void SetDevice(const std::string &name);
  void SetBuildType(int32_t t);
  void SetDebuggerType(int32_t t);
  void SetProjectFile(const std::string &name);  // made absolute
  // The folders a build of the project searches (SearchedFolders of
  // unSearchPathRules.h: the data root's "Defs/" and the device family's
  // library folder first, the other family's left out); SearchPaths as
  // they stand when IdeDir (the data root) is not known.
  TStringList SearchedFolders() const;
  // First of SearchedFolders holding FileName (name compared ignoring
  // case); "" when none. The current folder is never searched.
  std::string FindOnSearchPath(const std::string &fileName) const;
  // When FindOnSearchPath finds no file: the first entry FileName of the
  // searched folders that is there but no regular file (a FIFO, a device,
  // a folder, a loop of links), with `Reason` saying what it is; "" when none.
  std::string FindNonFileOnSearchPath(const std::string &fileName, std::string &Reason) const;
  // The unit object ObjectName (".qob") as a build of the project uses it
  // (ResolveUnitFiles): the object of the unit's source on the searched
  // folders, else an object found there; "" when none.
  std::string FindUnitObject(const std::string &ObjectName) const;
};

// The debugger's loader fills these from a watch-variable record: Structure
// is the variable's type tree, RecordAddress the address as the image
// states it, TypeCode its data type, WordCount the size in words,
// ValidFrom/ValidTo the code range of a variable without fixed address and
// AddressOffset its frame offset; Key is the link name.
class TWatchClass : public TObject {
public:
  TIntermObj *Structure = nullptr;  // not owned
  int32_t Address = -1;
  int32_t RecordAddress = 0;
  uint8_t InCodeMemory = 0;
  uint8_t Signed = 0;
  int32_t TypeCode = -1;
  int32_t ShowType = 1;  // 0 decimal, 1 hex, 2 binary, 3 float, 4 character
  int32_t WordCount = 0;
  int32_t Size = 0;
  int32_t ValidFrom = -1, ValidTo = -1;
  int32_t AddressOffset = 0;
  std::string Name;
  std::string Key;
  // The cell at Address (Size bytes, least significant first) holds the
  // address of the data (a var parameter): the data is of ReferredTypeCode
  // and ReferredSize bytes (-1 and 0 when the image does not say).
  uint8_t Indirect = 0;
  int32_t ReferredTypeCode = -1;
  int32_t ReferredSize = 0;
  // A member or element of the record, array or string a var parameter
  // refers to: its data lies ViaOffset bytes into the data of Via (the
  // parameter's entry), wherever the parameter points; Address is -1.
  const TWatchClass *Via = nullptr;
  int32_t ViaOffset = 0;
};

class TLineInfo : public TObject {
public:
  int32_t Line = 0;
  int32_t Kind = 3;  // 1 breakpoint, 0 line holding code
};

// Strings are line numbers; the objects are the owned TLineInfo marks.
class TEditorLines : public TStringList {
public:
  TEditorLines() : TStringList(true) {}
  TLineInfo *Info(int index) const { return static_cast<TLineInfo *>(Objects(index)); }
};

class TTool : public TObject {
public:
  std::string FileName;
  std::string Parameters;
  uint16_t ShortCut = 0;
  std::string Name;
};
