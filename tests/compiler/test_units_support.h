// Helpers of the unit-object tests: a readable dump of a record list, a
// compiler whose code generation is a fixed stand-in (so that the compiler's
// own records can be checked whatever the code generators produce), and
// source files with chosen modification times.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unErrorStructure.h"
#include "compiler/unIntermObj.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "platform/FileDate.h"

namespace units {

inline const char *RecordKindName(int32_t Kind) {
  switch (Kind) {
    case 0: return "empty";
    case 200: return "routine start";
    case 210: return "instruction";
    case 211: return "asm instruction";
    case 212: return "label";
    case 299: return "routine end";
    case 900: return "source line";
    case 997: return "referenced constant";
    case 999: return "referenced variable";
    case 1000: return "source date";
    case 1001: return "source file";
    case 1002: return "clock stamp";
    case 1003: return "device";
    case 1500: return "element";
    case 1700: return "type descriptor";
    case 2000: return "routine";
    case 2001: return "variable";
    case 2002: return "constant";
    case 2005: return "constant data";
    case 3000: return "call edge";
    case 4000: return "uses";
    case 5000: return "record type";
    case 5500: return "type alias";
    case 6000: return "field marker";
    case 8000: return "routine org";
    case 8080: return "org all";
    case 9090: return "source file marker";
    default: return "?";
  }
}

inline std::string Quoted(const std::string &S) {
  std::string q = "\"";
  for (unsigned char c : S) {
    if (c < 32 || c > 126) {
      static const char hex[] = "0123456789ABCDEF";
      q += "\\x";
      q += hex[c >> 4];
      q += hex[c & 15];
    } else {
      q += char(c);
    }
  }
  return q + "\"";
}

// One line per record: the kind, its name, the integers that are not 0 and
// the strings that are not empty. The source date (the first integer of a
// 1000 record) is shown relative to SourceDate, so that the text does not
// depend on the clock of the machine that ran the test.
inline std::string DumpUnitRecords(const TQOBFile &Records, int32_t SourceDate) {
  std::string s;
  for (int i = 0; i < Records.Count(); ++i) {
    const TQOBStructure &r = *Records[i];
    std::string line = std::to_string(r.Kind()) + " " + RecordKindName(r.Kind());
    for (int k = 1; k < 7; ++k) {
      if (r.Ints[size_t(k)] == 0) continue;
      std::string value = std::to_string(r.Ints[size_t(k)]);
      if (r.Kind() == 1000 && k == 1) {
        int64_t delta = int64_t(r.Ints[1]) - SourceDate;
        value = delta == 0 ? "DATE" : "DATE+" + std::to_string(delta);
      }
      line += " i" + std::to_string(k) + "=" + value;
    }
    for (int k = 0; k < 7; ++k)
      if (!r.Strs[size_t(k)].empty()) line += " s" + std::to_string(k) + "=" + Quoted(r.Strs[size_t(k)]);
    s += line + "\n";
  }
  return s;
}

inline std::string DumpUnitObject(const std::string &Path, int32_t SourceDate) {
  TQOBFile qob;
  if (qob.LoadFromFile(Path) != 0) return "cannot load " + Path + "\n";
  return DumpUnitRecords(qob, SourceDate);
}

// A compiler whose code generation appends the source-file records and one
// fixed routine start/end pair, and whose nested compilers (recompiled used
// units) are of the same kind.
class TStandInCompiler : public TPascalCompilerPic {
 public:
  int32_t GenerateCodeRecords() override {
    for (int i = 0; i < Mir->SourceFiles.Count(); ++i) {
      TQOBStructure *f = UnitRecords->AddNew();
      f->Ints[0] = 9090;
      f->Strs[0] = Mir->SourceFiles[i];
    }
    TQOBStructure *start = UnitRecords->AddNew();
    start->Ints[0] = 200;
    start->Strs[0] = "stand_in";
    TQOBStructure *end = UnitRecords->AddNew();
    end->Ints[0] = 299;
    end->Strs[0] = ";---endproc---stand_in";
    return 0;
  }
  std::unique_ptr<TPascalCompiler> NewUnitCompiler() override { return std::make_unique<TStandInCompiler>(); }
};

// "E 7 File 'x' not found" per message, kind letter E / W / H.
struct TMessageLog {
  std::vector<std::string> Lines;
  std::vector<int32_t> Numbers;  // negative for hints and warnings

  void Attach(TPascalCompiler &C) {
    C.OnError = [this](std::unique_ptr<TErrorStructure> e) { Note(*e); };
    C.OnWarning = [this](std::unique_ptr<TErrorStructure> e) { Note(*e); };
  }
  void Note(const TErrorStructure &e) {
    char kind = e.Kind == mkError ? 'E' : e.Kind == mkWarning ? 'W' : 'H';
    Lines.push_back(std::string(1, kind) + " " + std::to_string(e.Number) + " " + e.Text);
    Numbers.push_back(e.Kind == mkError ? e.Number : -e.Number);
  }
  std::string Text() const {
    std::string s;
    for (const auto &l : Lines) s += l + "\n";
    return s;
  }
  bool HasError(int32_t Number) const {
    for (int32_t n : Numbers)
      if (n == Number) return true;
    return false;
  }
  bool HasHint(int32_t Number) const { return HasError(-Number); }
  void Clear() {
    Lines.clear();
    Numbers.clear();
  }
};

// A fixed local time far from midnight, so that file dates are well defined.
inline std::time_t FixedTime(int DayOffset = 0) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 10 + DayOffset;
  t.tm_hour = 12;
  t.tm_min = 30;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

inline std::string WriteSource(const TTempDir &Dir, const std::string &Name, const std::string &Text,
                               std::time_t When = FixedTime()) {
  std::string path = Dir.Write(Name, Text);
  SetFileModificationTime(path, When);
  return path;
}

inline constexpr const char *kPic16 = "P16F877A";
inline constexpr const char *kPic18 = "P18F452";

// A compiler with a symbol store, a source file on disk and an empty main
// routine, ready for the test to fill its tables and call GenerateUnit.
struct TTables {
  TTempDir Dir;
  std::unique_ptr<TKolvaProcessorPic> Store = std::make_unique<TKolvaProcessorPic>();
  std::unique_ptr<TStandInCompiler> C = std::make_unique<TStandInCompiler>();
  TMessageLog Log;
  std::string Source;
  TFunction *Main = nullptr;

  TTables(const std::string &Device, const std::string &FileName, bool AsUnit) {
    auto *boolean = new TStructuredType;
    boolean->SetName("boolean");
    Store->Types.AddObject("boolean", boolean);
    C->SymbolStore = Store.get();
    Log.Attach(*C);
    C->SetDevice(Device);
    Source = WriteSource(Dir, FileName, "{ tables filled by the test }\n");
    C->SetFileName(Source);
    C->ResetTables();
    C->IsUnit = AsUnit;
    Main = AddRoutine(AsUnit ? BareUnitName(FileName) + "_main" : "main", nullptr, 1);
    C->MainRoutine = C->CurrentRoutine = Main;
  }
  ~TTables() { C.reset(); }

  bool Pic18() const { return C->IsPic18 != 0; }
  TStructuredType *Type(const char *Name) { return C->FindType(Name); }

  TFunction *AddRoutine(const std::string &Name, TStructuredType *Result, int Line) {
    auto *f = new TFunction;
    f->SetFile(Source);
    f->SetName(Name);
    f->SetResultType(Result);
    f->DeclPosition = Line << 16 | 1;
    C->Routines->Add(f);
    return f;
  }
  TVariable *AddVariable(TFunction *Owner, const std::string &Name, uint8_t Scope, TStructuredType *Type, int Line,
                         uint8_t Kind = vkVariable) {
    auto *v = new TVariable;
    v->SetOwner(Owner);
    v->SetScope(Scope);
    v->Kind = Kind;
    v->SetName(Name);
    v->SetType(Type);
    v->DeclPosition = Line << 16 | 5;
    v->Used = 1;
    C->Variables->Add(v);
    Owner->Variables.push_back(v);
    return v;
  }
  TVariable *AddParameter(TFunction *Owner, const std::string &Name, TStructuredType *Type, int Line) {
    TVariable *p = AddVariable(Owner, Name, vsParameter, Type, Line);
    p->ParamIndex = Owner->ParamCount() - 1;
    SetParamLinkName(p, Pic18());
    return p;
  }
  TStructuredType *AddType(TStructuredType *T, const std::string &Name) {
    T->SetFile(Source);
    T->SetName(Name);
    C->Types->AddObject(Name, T);
    return T;
  }
  TStructuredType *ArrayOf(TStructuredType *Element, int32_t Low, int32_t High, const std::string &Name) {
    auto *t = new TStructuredType;
    t->Kind = stkArray;
    t->BaseType = Element;
    t->SetLow(Low);
    t->SetHigh(High);
    return AddType(t, Name);
  }
  TStructuredType *PointerTo(TStructuredType *Target, const std::string &Name) {
    auto *t = new TStructuredType;
    t->Kind = stkPointer;
    t->BaseType = Target;
    return AddType(t, Name);
  }
  TStructuredType *RecordOf(const std::string &Name,
                            std::initializer_list<std::pair<const char *, const char *>> Fields) {
    auto *t = new TStructuredType;
    t->Kind = stkRecord;
    t->ImplementationOnly = 0;
    for (auto [field, type] : Fields) {
      auto *f = new TVariable;
      f->SetFile(Source);
      f->Name = field;
      f->LinkName = field;
      f->SetType(Type(type));
      t->Fields.Add(f);
    }
    return AddType(t, Name);
  }
  // A routine operand as the optimiser leaves it: its scratch-cell mask, its
  // table-read mark and a frame area of FrameBytes.
  void AddRoutineOperand(TFunction *F, int32_t StackUsage, bool ReadsCodeMemory, int32_t FrameBytes) {
    auto *op = new TIntermObj;
    op->LinkName = F->LinkName;
    op->SourceName = F->Name;
    op->IsRoutine = 1;
    op->RoutineId = StackUsage;
    if (ReadsCodeMemory) op->PassMode = 0;
    if (FrameBytes > 0) {
      auto *area = new TIntermObj;
      area->Size = FrameBytes;
      area->DataType = idtArray;
      C->TargetOperands.Add(area);
      op->Locals.push_back(area);
    }
    C->CacheOperand(op);
  }
  void AddVariableOperand(TVariable *V, int32_t DataType) {
    auto *op = new TIntermObj;
    op->LinkName = V->LinkName;
    op->DataType = DataType;
    C->CacheOperand(op);
  }

  int32_t Generate() {
    C->ErrorCount = 0;
    return C->GenerateUnit();
  }
  std::string ObjectPath() const { return UnitObjectPath(Source); }
  std::string Dump() const { return DumpUnitObject(ObjectPath(), FileAge(Source)); }
};

}  // namespace units
