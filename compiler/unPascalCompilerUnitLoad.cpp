// Loading a used unit's symbols from its unit object into the symbol store:
// routines, variables and constants with their values, record types and type
// aliases, following the unit's own uses records.
//
// Every index taken from a record is checked against the record list, so a
// damaged unit object loads less or fails, but is never read past its end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unUnitFreshness.h"
#include "platform/FileDate.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace {

// Type records nest through pointers, arrays and record fields; a deeper
// chain comes from a damaged file.
constexpr int kMaxTypeNesting = 32;

const TQOBStructure *RecordAt(const TQOBFile &Records, int Index) {
  return Index >= 0 && Index < Records.Count() ? Records[Index] : nullptr;
}

bool IsKind(const TQOBStructure *R, int32_t Kind) { return R && R->Kind() == Kind; }

std::string ExistingFile(const std::string &Path) {
  std::string resolved = ResolveCaseInsensitive(Path);
  std::error_code ec;
  if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) return {};
  return resolved;
}

// A single-precision float from four bytes in the MicrochipFloat layout.
double MicrochipToReal(int32_t B0, int32_t B1, int32_t B2, int32_t B3) {
  TIntermObj image;
  image.DataType = idtReal;
  image.Image = {uint8_t(B0), uint8_t(B1), uint8_t(B2), uint8_t(B3)};
  return double(ConstantRealValue(&image));
}

// "%.7e": one digit, a point, seven digits, "e", a sign and at least two
// exponent digits.
std::string ExponentText(double X) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7e", X);
  // The C library may use the locale's decimal separator.
  for (char &c : buf)
    if (c == ',') c = '.';
  return buf;
}

int32_t Byte(int32_t V) { return V & 0xFF; }

// Value of a simple constant from its value record's four bytes.
std::string SimpleValueText(const TQOBStructure &R, std::string_view TypeName) {
  uint32_t v = uint32_t(Byte(R.Ints[1])) | uint32_t(Byte(R.Ints[2])) << 8 | uint32_t(Byte(R.Ints[3])) << 16 |
               uint32_t(Byte(R.Ints[4])) << 24;
  if (TypeName == "dword") return IntToText(int64_t(v));
  return IntToText(int64_t(int32_t(v)));
}

int64_t SignExtend(uint32_t V, int Bits, bool Signed) {
  if (!Signed || Bits >= 32) return Signed ? int64_t(int32_t(V)) : int64_t(V);
  uint32_t sign = 1u << (Bits - 1);
  return int64_t(int32_t((V ^ sign) - sign));
}

// The elements of a constant array from the data records after Index.
void ReadArrayData(const TQOBFile &Records, int Index, TVariable &V) {
  const TStructuredType *element = InnermostBaseType(V.VarType);
  const std::string name = TypeNameOf(element);
  const TQOBStructure *descriptor = RecordAt(Records, Index + 1);
  // The descriptor counts the outer dimension only; the data holds every
  // element of every dimension.
  const int32_t count = IsKind(descriptor, urkTypeDescriptor) ? std::max(descriptor->Ints[2], ElementCount(V.VarType)) : 0;
  int i = Index + 1;
  while (i < Records.Count() && !IsKind(Records[i], urkConstantData)) {
    // The data follows the variable's own type records only.
    int32_t k = Records[i]->Kind();
    if (k != urkTypeDescriptor && k != urkElement) return;
    ++i;
  }
  auto full = [&] { return count > 0 && int32_t(V.RomData.size()) >= count; };
  for (; i < Records.Count() && IsKind(Records[i], urkConstantData) && Records[i]->Ints[5] > 0 && !full(); ++i) {
    const TQOBStructure &r = *Records[i];
    const int32_t n = std::min<int32_t>(r.Ints[5], 4);
    if (name == "real") {
      V.RomData.push_back(MicrochipToReal(r.Ints[1], r.Ints[2], r.Ints[3], r.Ints[4]));
    } else if (name == "byte" || name == "short" || name == "boolean" || name == "char") {
      for (int32_t b = 0; b < n && !full(); ++b)
        V.RomData.push_back(double(SignExtend(uint32_t(Byte(r.Ints[size_t(b) + 1])), 8, name == "short")));
    } else if (name == "word" || name == "integer") {
      const bool sign = name == "integer";
      V.RomData.push_back(double(SignExtend(uint32_t(Byte(r.Ints[1]) | Byte(r.Ints[2]) << 8), 16, sign)));
      if (n >= 3 && !full())
        V.RomData.push_back(double(SignExtend(uint32_t(Byte(r.Ints[3]) | Byte(r.Ints[4]) << 8), 16, sign)));
    } else if (name == "longint" || name == "dword" || name == "longword") {
      uint32_t v = uint32_t(Byte(r.Ints[1])) | uint32_t(Byte(r.Ints[2])) << 8 | uint32_t(Byte(r.Ints[3])) << 16 |
                   uint32_t(Byte(r.Ints[4])) << 24;
      V.RomData.push_back(double(SignExtend(v, 32, name == "longint")));
    } else {
      return;
    }
  }
}

// The value of a constant (2002) from the records after it.
void ReadConstantValue(const TQOBFile &Records, int Index, TVariable &V) {
  const TStructuredType *type = V.VarType;
  if (type && type->Kind == stkArray) {
    ReadArrayData(Records, Index, V);
    return;
  }
  const TQOBStructure *next = RecordAt(Records, Index + 1);
  if (!IsKind(next, urkConstantData)) return;
  const std::string name = TypeNameOf(type);
  if (name == "real")
    V.Value = ExponentText(MicrochipToReal(next->Ints[4], next->Ints[3], next->Ints[2], next->Ints[1]));
  else if (!type || type->Kind == stkSimple)
    V.Value = SimpleValueText(*next, name);
}

TStructuredType *StoreType(TKolvaProcessor &Store, std::string_view Name) { return Store.FindTypeByName(Name); }

uint8_t ScopeFromCode(int32_t Code) {
  switch (Code) {
    case 0: return vsLocal;
    case 1: return vsParameter;
    case 2: return vsGlobal;
    case 3: return vsAbsolute;
    default: return vsGlobal;
  }
}

}  // namespace

// ---------------------------------------------------------------- records to symbols

TFunction *TPascalCompiler::RoutineFromRecord(const TQOBStructure &Record) {
  auto *f = new TFunction;
  f->SetFile(Record.Strs[1]);
  f->DeclPosition = Record.Ints[2];
  f->SetName(Record.Strs[0]);
  f->SetLinkName(Record.Strs[2]);
  std::string_view typeName = Record.Ints[1] == utcPointer ? std::string_view("?ptr") : SimpleTypeName(Record.Ints[1]);
  TStructuredType *type = typeName.empty() ? nullptr : FindType(std::string(typeName));
  f->SetResultType(type ? type : FindType("unknown"));
  f->RoutineId = Record.Ints[3];
  f->FixedAddress = Record.Ints[6];
  return f;
}

TVariable *TPascalCompiler::VariableFromRecords(const TQOBFile &Records, int Record) {
  if (IsKind(RecordAt(Records, Record), urkFieldMarker)) ++Record;
  const TQOBStructure *r = RecordAt(Records, Record);
  if (!r) return nullptr;
  auto v = std::make_unique<TVariable>();
  v->Kind = vkVariable;
  v->DeclPosition = r->Ints[2];
  int32_t scope = r->Ints[4];
  if (scope >= kQualifiedScopeOffset) {
    v->Qualified = 1;
    scope -= kQualifiedScopeOffset;
  }
  v->Scope = ScopeFromCode(scope);
  v->Indirect = !r->Strs[5].empty() && r->Strs[5][0] == '0';
  v->FixedAddress = r->Ints[6];
  v->SetFile(r->Strs[1]);
  v->Name = r->Strs[0];
  v->LinkName = r->Strs[2];
  v->Volatile = r->Strs[4] == "VLTL";
  if (!r->Strs[3].empty()) v->ParamIndex = TextToIntDef(r->Strs[3], 0);
  v->SetType(TypeFromRecords(Records, Record, v.get()));
  if (r->Kind() == urkConstant) {
    v->Kind = v->VarType && v->VarType->Kind == stkArray ? vkRomData : vkLiteral;
    v->TypedConstant = v->Kind == vkLiteral && r->Strs[4] == "TYPD";
    ReadConstantValue(Records, Record, *v);
  }
  return v.release();
}

TStructuredType *TPascalCompiler::TypeFromRecords(const TQOBFile &Records, int Record, TVariable *Variable) {
  struct TNesting {
    int32_t &Depth;
    explicit TNesting(int32_t &D) : Depth(D) { ++Depth; }
    ~TNesting() { --Depth; }
  } nesting(TypeRecordNesting);
  const TQOBStructure *r = RecordAt(Records, Record);
  if (!r || !SymbolStore || TypeRecordNesting > kMaxTypeNesting) return nullptr;
  TKolvaProcessor &store = *SymbolStore;

  // A new pointer or array type named by its descriptor, owned by the store.
  auto newType = [&](const TQOBStructure &Descriptor, uint8_t Kind) {
    auto *t = new TStructuredType;
    t->SetFile(LoadingUnitFile);
    std::string name = Descriptor.Strs[0].empty() ? "?" + IntToText(store.Types.Count()) : Descriptor.Strs[0].str();
    t->SetName(name);
    t->Kind = Kind;
    t->Named = 0;
    store.Types.AddObject(name, t);
    return t;
  };

  if (r->Kind() == urkRecordType) {
    if (TStructuredType *known = store.FindTypeById(r->Ints[2])) return known;
    auto *t = new TStructuredType;
    t->SetFile(LoadingUnitFile);
    std::string name = r->Strs[0].empty() ? IntToText(r->Ints[2]) : r->Strs[0].str();
    t->SetName(name);
    t->Kind = stkRecord;
    t->TypeId = r->Ints[2];
    t->ImplementationOnly = r->Ints[3] == 1;
    // Registered before its fields are read, so a field that refers to the
    // record finds it.
    store.Types.AddObject(name, t);
    int at = Record + 1;
    for (int32_t k = 0; k < r->Ints[1]; ++k) {
      while (at < Records.Count() && !IsKind(Records[at], urkFieldMarker)) {
        if (IsKind(Records[at], urkRecordType)) return t;  // the next record type: fields missing
        ++at;
      }
      if (at + 1 >= Records.Count()) break;
      if (TVariable *field = VariableFromRecords(Records, at)) t->Fields.Add(field);
      at += 2;
    }
    return t;
  }
  if (r->Kind() == urkTypeAlias) return FindType(r->Strs[0]);

  const int32_t code = r->Ints[1];
  if (std::string_view name = SimpleTypeName(code); !name.empty()) return StoreType(store, name);
  switch (code) {
    case utcWordToo: return StoreType(store, "word");
    case utcByteToo: return StoreType(store, "byte");
    case utcPointer: {
      const TQOBStructure *d = RecordAt(Records, Record + 1);
      if (!IsKind(d, urkTypeDescriptor)) return nullptr;
      TStructuredType *t = newType(*d, stkPointer);
      if (d->Ints[3] == 1 && Variable) Variable->Kind = vkRomData;
      t->BaseType = TypeFromRecords(Records, Record + 2, nullptr);
      return t;
    }
    case utcArray: {
      const TQOBStructure *d = RecordAt(Records, Record + 1);
      if (!IsKind(d, urkTypeDescriptor)) return nullptr;
      TStructuredType *t = newType(*d, stkArray);
      t->SetLow(d->Ints[3]);
      t->SetHigh(d->Ints[4]);
      if (d->Ints[3] == 0 && d->Ints[4] == 0)
        t->SetHigh(int32_t(std::max<int64_t>(int64_t(d->Ints[2]) - 1, INT32_MIN)));
      t->BaseType = TypeFromRecords(Records, Record + 2, nullptr);
      return t;
    }
    case utcRecord:
    case utcRecordToo: {
      const TQOBStructure *d = RecordAt(Records, Record + 1);
      if (!IsKind(d, urkTypeDescriptor)) return nullptr;
      if (TStructuredType *known = store.FindTypeById(d->Ints[2])) return known;
      for (int i = Record + 1; i < Records.Count(); ++i)
        if (IsKind(Records[i], urkRecordType) && Records[i]->Ints[2] == d->Ints[2])
          return TypeFromRecords(Records, i, nullptr);
      return nullptr;
    }
    default: return store.FindTypeById(code);
  }
}

// ---------------------------------------------------------------- LoadUnitSymbols

namespace {

// A used unit's object is stale when it is missing, or, for a unit whose
// source is there, when the build's freshness judge says so (its source,
// its included files, its build or a unit it uses changed).
bool UsedUnitStale(const std::string &FoundPath, TUnitFreshness &Freshness) {
  std::string object = ExistingFile(UnitObjectPath(FoundPath));
  if (object.empty()) return true;
  std::string source = ExistingFile(ChangeFileExt(PathBesideSource(FoundPath), ".zeul"));
  return !source.empty() && Freshness.Stale(source);
}

// The routine a variable record belongs to: the last routine of the store
// with the record's routine index and file (in a unit made from C, the last
// with that index).
TFunction *OwnerRoutine(const TKolvaProcessor &Store, const TQOBStructure &R, bool CUnit) {
  for (int i = Store.Procedures.Count() - 1; i >= 0; --i) {
    TFunction *f = Store.Procedures[i];
    if (f->RoutineId == R.Ints[3] && (CUnit || SameText(f->FileName, R.Strs[1]))) return f;
  }
  if (R.Ints[3] != -1) return nullptr;
  const std::string mainName = NameWithoutExtension(R.Strs[1]) + "_main";
  for (int i = Store.Procedures.Count() - 1; i >= 0; --i)
    if (SameText(Store.Procedures[i]->Name, mainName)) return Store.Procedures[i];
  return nullptr;
}

// Result variable of a routine from a unit made from C, typed by the
// routine record's result code.
void AddCResult(TKolvaProcessor &Store, TFunction &F, int32_t Code) {
  const char *name = "byte";
  switch (Code) {
    case utcShort: name = "short"; break;
    case utcWord: name = "word"; break;
    case utcInteger: name = "integer"; break;
    case utcLongint: name = "longint"; break;
    case utcReal: name = "float"; break;
    case utcDword: name = "dword"; break;
    default: break;
  }
  auto *v = new TVariable;
  v->Scope = vsLocal;
  v->Owner = &F;
  v->SetFile(F.FileName);
  v->Name = "result";
  v->LinkName = LowerCase(F.LinkName) + "_local_result";
  v->IsResult = 1;
  v->SetType(Store.FindTypeByName(name));
  F.Variables.push_back(v);
  Store.Variables.Add(v);
  Store.GlobalNames.AddObject(v->LinkName, v);
  F.SetResultType(v->VarType);
  F.SetResultVariable(v);
}

}  // namespace

int32_t TPascalCompiler::LoadUnitSymbols(const std::string &Path, bool SkipStaleCheck) {
  ForgetStoreVariables();
  if (!SymbolStore) return 0;
  TKolvaProcessor &store = *SymbolStore;
  const std::string path = ExistingFile(Path);
  if (path.empty()) return 1;
  // A unit whose loading is under way is reached again through a cycle of
  // uses records: its symbols are on their way in.
  if (UnitsBeingLoaded.IndexOf(path) >= 0) return 0;
  TQOBFile records;
  try {
    if (records.LoadFromFile(path) != 0) {
      UnreadableUnitObject = path + " (" + records.LastError + ")";
      return 1;
    }
  } catch (const std::exception &) {
    return 1;
  }
  UnitsBeingLoaded.Add(path);
  const std::string savedFile = LoadingUnitFile;
  LoadingUnitFile = path;
  int32_t result = 0;
  bool cUnit = false;
  try {
    for (int i = 0; i < records.Count() && result == 0; ++i) {
      const TQOBStructure &r = *records[i];
      switch (r.Kind()) {
        case urkSourceFile: cUnit = SameText(ExtractFileExt(r.Strs[0]), ".c"); break;
        case urkDevice:
          // The symbols of a unit built for another device (or family)
          // describe another register file and other routines.
          if (!SameText(r.Strs[0], Device) || r.Ints[1] != DeviceFamilyCode(Device)) result = 1;
          break;
        case urkRoutine: {
          TFunction *f = RoutineFromRecord(r);
          store.Procedures.Add(f);
          if (!cUnit) break;
          for (int k = 0; k < records.Count(); ++k)
            if (IsKind(records[k], urkCallEdge) && SameText(records[k]->Strs[0], f->Name)) {
              f->SetFile(records[k]->Strs[1]);
              break;
            }
          if (r.Ints[1] != utcNone) AddCResult(store, *f, r.Ints[1]);
          break;
        }
        case urkVariable:
        case urkConstant: {
          std::unique_ptr<TVariable> v(VariableFromRecords(records, i));
          if (!v) break;
          TFunction *owner = OwnerRoutine(store, r, cUnit);
          if (!owner) break;  // nothing refers to it: not kept
          if (v->Name.empty()) v->Name = "result";
          v->Owner = owner;
          TVariable *kept = v.release();
          owner->Variables.push_back(kept);
          store.Variables.Add(kept);
          store.GlobalNames.AddObject(kept->LinkName, kept);
          if (SameText(kept->Name, "result") && owner->ResultType && (!cUnit || !owner->ResultVariable))
            owner->SetResultVariable(kept);
          break;
        }
        case urkUses: {
          const std::string &used = r.Strs[0];
          if (store.LibraryUnits.IndexOf(used) >= 0) break;
          // The name as the uses clause wrote it, by which its file is found.
          const std::string &spelling = r.Strs[1].empty() ? used : r.Strs[1].str();
          std::string found = spelling;
          std::string ext = ExtractFileExt(used);
          std::string object;
          if (ext.empty() || SameText(ext, ".qob")) {
            // The object of the unit's source on the path (a source without
            // an object is stale), else an object without a source there.
            const TUnitFiles files = ResolveUnitFiles(SearchPaths, spelling);
            // Files of the unit's name in other letter case: a unit whose
            // source is there is compiled again, which says so; one without
            // its source cannot be, and fails here.
            if (!files.Twins.empty()) {
              if (SkipStaleCheck) {
                ++ErrorCount;
                if (OnError) OnError(MakeMessage(0, CurrentPosition(), UnitTwinsText(spelling, files.Twins), mkError));
              }
              result = 1;
              break;
            }
            if (!SkipStaleCheck && !files.Source.empty() &&
                (files.Object.empty() || BuildFreshness().Stale(files.Source))) {
              result = 1;
              break;
            }
            if (files.Object.empty()) {
              Warning(13, 0, used);
              break;
            }
            object = files.Object;
          } else {
            if (!FindUnitFile(found, ext)) {
              Warning(13, 0, used);
              break;
            }
            if (!SkipStaleCheck && UsedUnitStale(found, BuildFreshness())) {
              result = 1;
              break;
            }
            object = UnitObjectPath(found);
          }
          // Only a unit whose symbols arrived counts as loaded: one that
          // failed is handled again by the next use.
          if (LoadUnitSymbols(object, SkipStaleCheck) != 0) {
            Warning(13, 0, used);
            result = 1;
          } else if (store.LibraryUnits.IndexOf(used) < 0) {
            store.LibraryUnits.Add(used);
          }
          break;
        }
        case urkRecordType: {
          if (store.FindTypeById(r.Ints[2])) break;
          TStructuredType *t = TypeFromRecords(records, i, nullptr);
          if (!t) result = 1;
          break;
        }
        case urkNamedType: {
          // Kept in the store under its name, as the unit declared it.
          if (store.Types.FindType(r.Strs[0])) break;
          TStructuredType *t = TypeFromRecords(records, i, nullptr);
          if (!t) {
            result = 1;
            break;
          }
          if (const int at = store.Types.IndexOfObject(t); at >= 0 && !SameText(store.Types.Strings(at), r.Strs[0])) {
            store.Types.Extract(at);
            t->SetName(r.Strs[0]);
            store.Types.AddObject(r.Strs[0], t);
          }
          if (t->Kind == stkPointer && t->BaseType) t->DisplayName = "^" + t->BaseType->DisplayName;
          t->Named = 1;
          break;
        }
        case urkTypeAlias:
          if (FindType(r.Strs[1])) {
            TypeAliasNames.Add(r.Strs[0]);
            TypeAliasTargets.Add(r.Strs[1]);
          }
          break;
        default: break;
      }
    }
  } catch (const std::exception &) {
    result = 1;
  }
  LoadingUnitFile = savedFile;
  UnitsBeingLoaded.Delete(UnitsBeingLoaded.IndexOf(path));
  if (result == 0) {
    if (std::optional<uint32_t> stamp = ReadObjectStamp(path)) store.LoadedStamps[LowerCase(BareUnitName(path))] = *stamp;
  } else {
    // What a load that failed half-way added is no unit's.
    store.ForgetUnit(BareUnitName(path));
  }
  return result;
}
