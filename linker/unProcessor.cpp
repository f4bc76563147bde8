/*
 * Reads unit object files into TIntermObj objects and turns the constants whose names begin with
 * an underscore into text lines. LoadDefinitions drives it: it empties the lists, reads the device
 * definition through LoadQobFile, builds the configuration lines, and then reads the libraries.
 * Objects owns what is read, while Constants and Routines hold plain pointers into it, so the
 * three have to be emptied together. Because GetConfigList works on whatever Constants holds at
 * the time, its place before the library loop keeps library constants out of the list built here.
 */
#include "unProcessor.h"

#include <algorithm>
#include <stdexcept>

#include "compiler/unCompilerUtils.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

constexpr int32_t kRoutine = 2000, kVariable = 2001, kConstant = 2002, kCall = 3000;

// Data type of the variable type codes of unit records.
int32_t DataTypeOfCode(int32_t Code) {
  // Several codes share one data type: 21, 23 and 28 all give idtByte. A code without a case gives
  // idtNotSet instead of an error, so an unknown type does not stop the load.
  switch (Code) {
    case 21: case 23: case 28: return idtByte;
    case 22: return idtShort;
    case 24: return idtWord;
    case 25: return idtInteger;
    case 26: return idtLongint;
    case 27: return idtReal;
    case 29: return idtDword;
    case 30: return idtPointer;
    case 31: return idtRecord;
    case 100: return idtArray;
    default: return idtNotSet;
  }
}

}  // namespace

TProcessor::TProcessor() = default;

TProcessor::~TProcessor() = default;

void TProcessor::SetDeviceName(const std::string &Name) { DeviceName = Name; }

void TProcessor::SetLibraryNames(const TStringList *List) {
  LibraryNames.Clear();
  if (List) LibraryNames.Assign(*List);
}

std::string TProcessor::DefinitionPath() const {
  const std::string root = IdeFolder.empty() ? DataRoot() : IdeFolder;
  const std::string folder = IncludeTrailingPathDelimiter(root) + "Defs/";
  const std::string found = FindUnitObjectFile(folder, DeviceName + ".qob");
  return found.empty() ? folder + DeviceName + ".qob" : found;
}

void TProcessor::Clear() {
  DeviceName.clear();
  Constants.Clear();
  Routines.Clear();
  LibraryNames.Clear();
  Objects.clear();
}

void TProcessor::LoadDefinitions() {
  try {
    Constants.Clear();
    Routines.Clear();
    LoadedLibraries.Clear();
    Objects.clear();
    DefinitionError.clear();
    LoadQobFile(DefinitionPath(), &DefinitionError);
    // Built before the libraries are read, while Constants holds the definition's entries alone.
    GetConfigList();
    for (int i = 0; i < LibraryNames.Count(); ++i) {
      const std::string beside = LibraryFolder + LibraryNames[i] + ".qob";
      const std::string object = FindUnitObjectFile(ExtractFilePath(beside), ExtractFileName(beside));
      const std::string file = object.empty() ? beside : object;
      // A library named twice is read once. The test uses the resolved path, so two names that
      // lead to the same file count as one.
      if (LoadedLibraries.IndexOf(file) >= 0) continue;
      if (OnCompile) OnCompile(file, 1);
      // LoadQobFile returns true on failure, hence the negation: a file that could not be read is
      // not entered as loaded.
      if (!LoadQobFile(file)) LoadedLibraries.Add(file);
    }
  } catch (const std::exception &) {
    // The wizard shows what could be read.
  }
}

TIntermObj *TProcessor::ReadObject(const TQOBFile &File, int Index, bool Constant) {
  const TQOBStructure &r = *File.Items(Index);
  // The objects live on the heap behind unique_ptr, so the pointers kept in Constants, Routines,
  // Params and Locals stay valid when this vector grows.
  Objects.push_back(std::make_unique<TIntermObj>());
  TIntermObj *o = Objects.back().get();
  o->SourceName = r.Strs[0];
  o->FileName = r.Strs[1];
  o->LinkName = r.Strs[2].empty() ? r.Strs[0] : r.Strs[2];
  o->DeclPosition = r.Ints[2];
  // Ints[6] has two meanings: the fixed address for a variable, the size for a constant.
  if (!Constant) {
    o->OperandClass = ocVariable;
    o->FixedAddress = r.Ints[6];
    o->DataType = DataTypeOfCode(r.Ints[1]);
    o->IsPointer = r.Ints[1] == 30;
    return o;
  }
  o->OperandClass = ocCodeConstant;
  o->Size = r.Ints[6];
  o->DataType = DataTypeOfCode(r.Ints[1]);
  // The value of a constant stands in the record right after it. A constant that is the last
  // record still comes back with its names, type and size, but no value is set.
  if (Index + 1 >= File.Count()) return o;
  const TQOBStructure &value = *File.Items(Index + 1);
  switch (r.Ints[1]) {
    case 21:
      o->SetValue(value.Ints[1], value.Ints[1] < 0 ? -1 : 0);
      break;
    // The value is stored as four bytes, lowest first, in Ints[1] to Ints[4]: E4, 3F, 00, 00 gives
    // 0x3FE4. The second argument of SetValue carries the sign on, so FF, FF, FF, FF is passed as
    // -1, -1.
    case 22: case 24: case 25: case 26: case 29: {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(value.Ints[size_t(i + 1)])) << (8 * i);
      o->SetValue(int32_t(v), int32_t(v) < 0 ? -1 : 0);
      break;
    }
    case 27:
      // A real keeps its four raw bytes in Image and is not converted to a number.
      for (int i = 0; i < 4; ++i) o->Image[size_t(i)] = uint8_t(value.Ints[size_t(i + 1)]);
      break;
    default:
      break;
  }
  return o;
}

bool TProcessor::LoadQobFile(const std::string &FileName, std::string *Why) {
  // Returns true so that each failing path can end with a single return. An empty reason is
  // replaced, because an empty DefinitionError means the definition was read.
  const auto failed = [Why](const std::string &why) {
    if (Why) *Why = why.empty() ? std::string("it cannot be read") : why;
    return true;
  };
  try {
    std::string path = ResolveCaseInsensitive(FileName);
    if (path.empty()) path = FileName;
    std::string bytes, why;
    if (!ReadWholeFile(path, bytes, &why)) return failed(why);
    if (bytes.size() < 3 || bytes.compare(0, 3, "QOB") != 0) return failed("it is no unit object");
    TQOBFile file;
    // A file that is not whole (cut short, damaged) is not read in part:
    // its configuration list would be short of what it lost.
    if (file.LoadFromBytes(bytes) != 0) return failed(file.LastError);
    file.FileName = path;
    for (int i = 0; i < file.Count(); ++i) {
      const TQOBStructure &r = *file.Items(i);
      // Constants takes variables as well as constants when Ints[4] is 2, which is why
      // GetConfigList has to check OperandClass.
      if ((r.Ints[0] == kVariable || r.Ints[0] == kConstant) && r.Ints[4] == 2) {
        TIntermObj *o = ReadObject(file, i, r.Ints[0] == kConstant);
        Constants.AddObject(o->SourceName, o);
      }
    }
    for (int i = 0; i < file.Count(); ++i) {
      const TQOBStructure &r = *file.Items(i);
      if (r.Ints[0] != kRoutine) continue;
      Objects.push_back(std::make_unique<TIntermObj>());
      TIntermObj *routine = Objects.back().get();
      routine->IsRoutine = 1;
      routine->DataType = idtRoutine;
      routine->SourceName = r.Strs[0];
      routine->FileName = r.Strs[1];
      routine->LinkName = r.Strs[2];
      routine->DeclPosition = r.Ints[2];
      routine->RoutineId = r.Ints[3];
      std::vector<std::pair<int32_t, TIntermObj *>> params;
      // The whole file is scanned for each routine, so its variables may stand before or after the
      // routine record. They are tied to it by the routine number in Ints[3].
      for (int j = 0; j < file.Count(); ++j) {
        const TQOBStructure &v = *file.Items(j);
        if (v.Ints[0] != kVariable || v.Ints[3] != routine->RoutineId) continue;
        if (v.Ints[4] == 1 || v.Ints[4] == 11)
          params.emplace_back(TryTextToInt(Trim(v.Strs[3])).value_or(0), ReadObject(file, j, false));
        else if (v.Ints[4] == 0 || v.Ints[4] == 10)
          routine->Locals.push_back(ReadObject(file, j, false));
      }
      // Parameters are put in the order of the number in Strs[3]. Text that is no number counts as
      // 0, and equal numbers keep their file order because the sort is stable.
      std::stable_sort(params.begin(), params.end(), [](auto &a, auto &b) { return a.first < b.first; });
      for (auto &p : params) routine->Params.push_back(p.second);
      for (int j = 0; j < file.Count(); ++j) {
        const TQOBStructure &c = *file.Items(j);
        if (c.Ints[0] != kCall || !SameText(c.Strs[0], routine->SourceName)) continue;
        // A callee named "nil" ends the list for this routine; call records after it are not
        // looked at.
        if (SameText(c.Strs[2], "nil")) break;
        routine->Callees.Add(c.Strs[2]);
      }
      Routines.AddObject(routine->SourceName, routine);
    }
    return false;
  } catch (const std::exception &e) {
    return failed(e.what());
  }
}

const TStringList &TProcessor::GetConfigList() {
  ConfigList.Clear();
  for (int i = 0; i < Constants.Count(); ++i) {
    const auto *o = static_cast<const TIntermObj *>(Constants.Objects(i));
    const std::string &name = Constants[i];
    if (!o || o->OperandClass != ocCodeConstant || name.empty() || name[0] != '_') continue;
    // The mask keeps the low 32 bits, so a negative value does not print as sixteen digits: -1
    // gives $FFFFFFFF, while 0x3F is padded to $003F.
    const std::string line = name + " = $" + IntToHex(uint64_t(o->Value) & 0xFFFFFFFFu, 4);
    ConfigList.Add(StartsText("_CONFIG", name) ? line : "\t" + line);
  }
  return ConfigList;
}
