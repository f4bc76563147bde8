// Test helpers for the code generators: operands and MIR instructions built
// by hand, one generator per family, and the text form of code records used
// by the golden tables.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "codegen/unCodeGenerators.h"
#include "codegen/unMirInstruction.h"
#include "codegen/unNewVirtualMachine.h"
#include "compiler/unCompilerUtils.h"
#include "platform/NumberText.h"

inline int32_t SizeOfType(int32_t t) {
  switch (t) {
    case idtByte: case idtShort: return 1;
    case idtWord: case idtInteger: return 2;
    default: return 4;
  }
}

class TCodeGenFixture {
public:
  std::vector<std::unique_ptr<TIntermObj>> Objects;
  TMirList Mir;
  int32_t File = 0, Line = 1;

  TIntermObj *Obj() {
    Objects.push_back(std::make_unique<TIntermObj>());
    return Objects.back().get();
  }
  TIntermObj *Var(const std::string &name, int32_t type, int32_t size = -1, uint8_t sc = scGlobal) {
    TIntermObj *o = Obj();
    o->LinkName = o->SourceName = name;
    o->DataType = type;
    o->Size = size < 0 ? SizeOfType(type) : size;
    o->TypeAttr = DataTypeAttrsOf(type);
    o->StorageClass = sc;
    return o;
  }
  // A temporary as the allocator leaves it: a scratch cell name, "?" source.
  TIntermObj *Temp(const std::string &link, int32_t type) {
    TIntermObj *o = Var(link, type, -1, scTemporary);
    o->SourceName = "?T" + link;
    return o;
  }
  TIntermObj *Lit(int64_t v, TNewVirtualMachine &g) {
    TIntermObj *o = Obj();
    g.MakeConstantOperand(v, o);
    o->LinkName = o->SourceName = IntToText(v);
    return o;
  }
  TIntermObj *Routine(const std::string &name) {
    TIntermObj *o = Obj();
    o->SourceName = name;
    o->LinkName = "_" + name;
    o->DataType = idtRoutine;
    o->IsRoutine = 1;
    o->RoutineId = 0;
    return o;
  }
  TinstMIR *Add(uint8_t kind) {
    auto i = std::make_unique<TinstMIR>();
    i->Kind = kind;
    i->FileIndex = File;
    i->Line = Line;
    return Mir.Add(std::move(i));
  }
  TinstMIR *Op(TIntermObj *d, uint8_t op, TIntermObj *s1, TIntermObj *s2 = nullptr, int32_t type = 0) {
    TinstMIR *i = Add(mirOperation);
    i->Dest = d, i->Source1 = s1, i->Source2 = s2, i->Operator = op, i->OperationType = type;
    return i;
  }
  TinstMIR *Assign(TIntermObj *d, TIntermObj *s) { return Op(d, opAssign, s, nullptr, d->DataType); }
  TinstMIR *Text(uint8_t kind, const std::string &target, int32_t flag = 0) {
    TinstMIR *i = Add(kind);
    i->Target = target;
    i->OperationType = flag;
    return i;
  }
  TinstMIR *Begin(TIntermObj *r) {
    TinstMIR *i = Add(mirRoutineBegin);
    i->Source1 = r;
    return i;
  }
  TinstMIR *End(TIntermObj *r) {
    TinstMIR *i = Add(mirRoutineEnd);
    i->Source1 = r;
    return i;
  }
  TinstMIR *Call(TIntermObj *r) {
    TinstMIR *i = Add(mirCall);
    i->Source1 = r;
    return i;
  }
  // Pointers as the front end makes them: a RAM pointer holds an address
  // (byte or word), a code-memory pointer is of the pointer type.
  TIntermObj *RamPointer(const std::string &name, bool pic18) { return Var(name, pic18 ? idtWord : idtByte); }
  TIntermObj *RomPointer(const std::string &name, bool pic18) {
    TIntermObj *p = Var(name, idtPointer, pic18 ? 4 : 2);
    p->TypeAttr = DataTypeAttrsOf(pic18 ? idtDword : idtWord);
    return p;
  }
  // d := p^, reading an object of the type (of size bytes, or the type's).
  TinstMIR *Dereference(TIntermObj *d, TIntermObj *p, int32_t type, int32_t size = -1) {
    TIntermObj *v = Var("?deref", type, size);
    TinstMIR *i = Op(d, opDereference, p, nullptr, type);
    i->IndirectTarget = v;
    return i;
  }
};

// One line per record: kind, the mnemonic of an instruction, then every
// non-zero integer and non-empty string with its index.
inline std::string RecordLine(const TQOBStructure &r, bool pic18) {
  std::string s = IntToText(r.Kind());
  const bool instruction = r.Kind() == crkInstruction || r.Kind() == crkAsmInstruction;
  if (instruction) {
    std::string_view m = pic18 ? Pic18OpcodeMnemonic(r.Ints[1]) : Pic16OpcodeMnemonic(r.Ints[1]);
    s += " " + (m.empty() ? "?" + IntToText(r.Ints[1]) : std::string(m));
  }
  for (int i = 1; i < 7; ++i)
    if (r.Ints[size_t(i)] != 0 && !(instruction && i == 1)) s += " i" + IntToText(i) + "=" + IntToText(r.Ints[size_t(i)]);
  for (int i = 0; i < 7; ++i)
    if (!r.Strs[size_t(i)].empty()) s += " s" + IntToText(i) + "=\"" + r.Strs[size_t(i)] + "\"";
  return s;
}

inline std::string RecordsText(const TQOBFile &records, bool pic18, int from = 0) {
  std::string s;
  for (int i = from; i < records.Count(); ++i) s += RecordLine(*records[i], pic18) + "\n";
  return s;
}

// Only the instructions, as "MNEMONIC op1,op2", one per line; labels as
// "name:".
inline std::string CodeText(const TQOBFile &records, bool pic18, int from = 0) {
  std::string s;
  for (int i = from; i < records.Count(); ++i) {
    const TQOBStructure &r = *records[i];
    if (r.Kind() == crkLabel) {
      s += r.Strs[0] + ":\n";
    } else if (r.Kind() == crkInstruction || r.Kind() == crkAsmInstruction) {
      std::string_view m = pic18 ? Pic18OpcodeMnemonic(r.Ints[1]) : Pic16OpcodeMnemonic(r.Ints[1]);
      s += m.empty() ? "?" + IntToText(r.Ints[1]) : std::string(m);
      if (!r.Strs[0].empty()) s += " " + r.Strs[0];
      if (!r.Strs[1].empty()) s += "," + r.Strs[1];
      s += "\n";
    }
  }
  return s;
}

inline const char *FamilyName(bool pic18) { return pic18 ? "PIC18" : "PIC16"; }
