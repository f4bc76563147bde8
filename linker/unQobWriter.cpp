/*
 * Describes the program's variables and their types as records of an output file.
 * WriteVariableRecords walks the global names and the routines of three threads, appends one image
 * record per variable and hands structured ones to TQobWriter. There WriteVariable,
 * WriteTypeDescriptor and WriteFieldType call each other down the type until a plain type ends the
 * chain. Record types are lifted out of the output into groups as they are completed, and Finish,
 * which must come last, puts these groups in front of everything else.
 */
#include "unQobWriter.h"

#include <algorithm>

#include "unNewLinker.h"

namespace {

// Type descriptors nest (array of records of pointers ...); a damaged type
// chain is cut here.
constexpr int kMaxTypeNesting = 64;

// These are the types WriteTypeDescriptor has a case for. A number added here without a case there
// would only raise ErrorCount.
bool HasTypeRecords(int32_t DataType) { return DataType == 13 || DataType == 15 || DataType == 16 || DataType == 17; }

}  // namespace

// Translates the linker's data types into the codes stored in the records. A null object and a
// type without a case both give 0, so a reader of the records cannot tell them apart.
int32_t ImageTypeCode(const TLinkerObject *Object) {
  if (!Object) return 0;
  switch (Object->DataType) {
    case idtByte: return 21;
    case idtWord: return 24;
    case idtDword: return 29;
    case idtShort: return 22;
    case idtInteger: return 25;
    case idtLongint: return 26;
    case idtReal: return 27;
    case 13: return 100;
    case 15: return 30;
    case 16: return 31;
    case 17: return 32;
    case 19: return 33;
    case 30: return 20;
    case 100: return 50;
    default: return 0;
  }
}

TQobWriter::TQobWriter(const TNameList &SourceFiles, TQOBFile &Output) : SourceFiles(SourceFiles), Output(Output) {}

// Groups own the records extracted from the output until Finish hands them back; this frees them
// when Finish was not called.
TQobWriter::~TQobWriter() {
  for (auto &group : FGroups)
    for (TQOBStructure *r : group) delete r;
}

TQOBStructure *TQobWriter::Append(int32_t Kind) {
  TQOBStructure *r = Output.AddNew();
  r->Ints[0] = Kind;
  return r;
}

void TQobWriter::WriteVariable(int32_t Storage, const TLinkerObject *Object, int32_t OwnerValue) {
  // A negative data type suppresses the record only for storage 0. A parameter (storage 1) is
  // still written.
  if (!Object || (Storage == 0 && Object->DataType < 0)) return;
  TQOBStructure *r = Append(lrkVariable);
  r->Ints[1] = ImageTypeCode(Object);
  r->Ints[2] = Object->Line;
  r->Ints[3] = OwnerValue;
  // The static mark shares the field with the storage class: a static object of storage 1 is
  // stored as 11.
  r->Ints[4] = Storage + (Object->IsStatic ? 10 : 0);
  r->Ints[5] = SourceFiles.IndexOf(Object->FileName);
  r->Ints[6] = Object->FixedAddress >= 0 ? Object->FixedAddress : -1;
  r->Strs[0] = Object->SourceName;
  r->Strs[2] = Object->LinkName;
  if (Storage == 1) r->Strs[3] = Object->ParamIndex;
  if (Object->IsVolatile) r->Strs[4] = "VLTL";
  r->Strs[5] = std::to_string(Object->Flags);
  if (HasTypeRecords(Object->DataType)) WriteTypeDescriptor(Object);
}

// Writes one link of a type chain and descends when it needs a descriptor. A routine is
// represented by the type of its element, followed by its parameters.
void TQobWriter::WriteFieldType(const TLinkerObject *Object) {
  if (!Object) {
    ++ErrorCount;
    return;
  }
  TQOBStructure *r = Append(lrkFieldType);
  if (Object->DataType == idtRoutine) {
    const TLinkerObject *element = Object->Element();
    r->Ints[1] = ImageTypeCode(element);
    if (element && HasTypeRecords(element->DataType)) WriteTypeDescriptor(element);
    // The parameters come from the first object along the chain that has some; the break keeps
    // those of deeper objects out.
    for (const TLinkerObject *o = Object; o; o = o->Element()) {
      if (o->Params.empty()) continue;
      for (size_t i = 0; i < o->Params.size(); ++i) WriteVariable(1, o->Param(i), int32_t(i));
      break;
    }
    return;
  }
  r->Ints[1] = ImageTypeCode(Object);
  r->Strs[0] = Object->SourceName;
  r->Strs[2] = Object->LinkName;
  if (Object->IsVolatile) r->Strs[4] = "VLTL";
  r->Strs[5] = std::to_string(Object->Flags);
  if (Object->DataType == 19) r->Ints[2] = int32_t(Object->Members.size());
  if (HasTypeRecords(Object->DataType)) WriteTypeDescriptor(Object);
}

void TQobWriter::WriteTypeDescriptor(const TLinkerObject *Object) {
  // Both exits must lower the depth again, since the counter is shared by all variables and a
  // missed decrement would eventually cut valid types.
  if (++FDepth > kMaxTypeNesting) {
    --FDepth;
    ++ErrorCount;
    return;
  }
  TQOBStructure *r = Append(lrkTypeDescriptor);
  r->Ints[1] = Object->Size;
  switch (Object->DataType) {
    case 13: {
      r->Ints[2] = Object->ArrayDims.empty() ? 0 : Object->ArrayDims[0];
      const TLinkerObject *array = Object;
      while (array && array->DataType != 13) array = array->Element();
      if (array && array->Element())
        WriteFieldType(array->Element());
      else
        ++ErrorCount;
      break;
    }
    case 15: {
      const TLinkerObject *target = Object->Element();
      // A routine target gives 2 even when the object is in ROM; otherwise 1 means ROM and 0 does
      // not.
      r->Ints[3] = target && target->DataType == idtRoutine ? 2 : (Object->InRom ? 1 : 0);
      if (target)
        WriteFieldType(target);
      else
        ++ErrorCount;
      break;
    }
    case 16:
    case 17: {
      // The member list may belong to an object further down the chain. Its identity links this
      // descriptor to the head record, which carries the same number.
      const TLinkerObject *owner = Object;
      while (owner && !owner->MemberList) owner = owner->Element();
      if (owner) {
        r->Ints[2] = owner->MemberList->Identity;
        WriteRecordType(*owner->MemberList);
      } else {
        ++ErrorCount;
      }
      break;
    }
    default:
      ++ErrorCount;
      break;
  }
  --FDepth;
}

void TQobWriter::WriteRecordType(const TMemberList &MemberList) {
  // The identity is entered before the members are visited, so a record that points to itself
  // stops here at the second visit instead of recursing. It also keeps shared types from being
  // written twice.
  if (!FWrittenTypes.insert(MemberList.Identity).second) return;
  const int start = Output.Count();
  TQOBStructure *head = Append(lrkRecordType);
  head->Ints[1] = int32_t(MemberList.Members.size());
  head->Ints[2] = MemberList.Identity;
  for (const TLinkerObject *member : MemberList.Members) {
    Append(lrkRecordMember);
    WriteFieldType(member);
    if (member && member->DataType == 19)
      for (const TIntermObj *o : member->Members) {
        const auto *bit = static_cast<const TLinkerObject *>(o);
        TQOBStructure *b = Append(lrkBitMember);
        b->Ints[1] = int32_t(bit->Value);
        b->Ints[2] = bit->DataType;
        b->Strs[0] = bit->SourceName;
        b->Strs[2] = bit->LinkName;
      }
  }
  // Nested record types have taken their groups out already; what is left
  // behind `start` is this group, in order.
  std::vector<TQOBStructure *> group;
  // Extracting from the end leaves the lower indexes valid, and the reversal afterwards restores
  // the written order.
  for (int i = Output.Count() - 1; i >= start; --i) group.push_back(Output.Extract(i));
  std::reverse(group.begin(), group.end());
  MovedCount += int32_t(group.size());
  FGroups.push_back(std::move(group));
}

void TQobWriter::Finish() {
  if (FGroups.empty()) return;
  std::vector<TQOBStructure *> rest = TakeRecords(Output);
  std::vector<TQOBStructure *> all;
  // A nested type is complete before the one around it, so its group was stored first. Going
  // backwards puts the outer type ahead: groups B, A become A, B, then the remaining records.
  for (auto it = FGroups.rbegin(); it != FGroups.rend(); ++it) all.insert(all.end(), it->begin(), it->end());
  // The pointers now go back to the output, so the groups must be emptied or the destructor would
  // delete the same records again.
  FGroups.clear();
  all.insert(all.end(), rest.begin(), rest.end());
  PutRecords(Output, all);
}

// ---------------------------------------------------------------------------

namespace {

// A variable without a fixed address gets -1 in integer 6 and its Value in integer 5; for one of a
// routine, the ROM address of that routine is added.
void AppendImageVariable(TQOBFile &Output, const TLinkerObject *Variable, const TLinkerObject *Routine) {
  TQOBStructure *r = Output.AddNew();
  r->Ints[0] = lrkImageVariable;
  r->Ints[1] = Variable->DataType;
  r->Ints[2] = Variable->Size;
  r->Ints[6] = Variable->FixedAddress >= 0 ? Variable->FixedAddress : -1;
  if (r->Ints[6] == -1) {
    r->Ints[5] = int32_t(Variable->Value);
    if (Routine) {
      r->Ints[3] = Routine->RecordRomAddress >= 0 ? Routine->RecordRomAddress : -1;
      r->Ints[4] = -1;
    }
  }
  r->Strs[0] = Variable->SourceName;
  r->Strs[1] = Variable->FileName;
  r->Strs[2] = Variable->LinkName;
  if (Routine) r->Strs[3] = Routine->SourceName;
  if (Variable->NarrowMark) {
    r->Strs[6].assign(1, '0');
    // The debugger shows the variable referred to in its own type.
    if (Variable->ReferredSize > 0) {
      r->Strs[4] = std::to_string(Variable->ReferredType);
      r->Strs[5] = std::to_string(Variable->ReferredSize);
    }
  }
}

// Type 15 is absent here, unlike in HasTypeRecords, so such a variable gets its image record but
// no type records of its own accord.
bool WritesTypeRecords(const TLinkerObject *o) { return o->DataType == 13 || o->DataType == 16 || o->DataType == 17; }

}  // namespace

void TNewLinker::WriteVariableRecords() {
  TQobWriter writer(SourceFiles, *Output);
  for (const auto &e : RamNames.Items()) {
    const TLinkerObject *g = Globals.Find(e.Name);
    if (!g) continue;
    AppendImageVariable(*Output, g, nullptr);
    if (WritesTypeRecords(g)) writer.WriteVariable(0, g);
  }
  for (TNamedList<TLinkerObject> *thread : {&MainThread, &LowInterruptThread, &InterruptThread})
    for (const auto &e : thread->Items()) {
      TLinkerObject *routine = e.Object;
      int32_t offset = 0;
      for (size_t i = 0; i < routine->Params.size(); ++i) {
        TLinkerObject *p = routine->Param(i);
        // Parameters without an address are laid out one after another from the start of the
        // block: a block at 0x20 with sizes 1, 2 and 1 gives 0x20, 0x21 and 0x23. The address is
        // stored in the object and must be set before the image record is written.
        if (p->OperandClass == ocVariable && p->FixedAddress < 0 && routine->ParamBlockAddress >= 0) {
          p->FixedAddress = routine->ParamBlockAddress + offset;
          offset += p->Size;
        }
        AppendImageVariable(*Output, p, routine);
        // A var parameter of a record, array or string: the type of the
        // variable it refers to.
        if (const TLinkerObject *typed = WritesTypeRecords(p) ? p : p->Referred) writer.WriteVariable(0, typed);
      }
      for (size_t i = 0; i < routine->Locals.size(); ++i) {
        const TLinkerObject *l = routine->Local(i);
        if (l->OperandClass != ocVariable) continue;
        AppendImageVariable(*Output, l, routine);
        if (WritesTypeRecords(l)) writer.WriteVariable(0, l);
      }
    }
  TQOBStructure *sizes = Output->AddNew();
  sizes->Ints[0] = lrkMemorySizes;
  sizes->Ints[1] = McuInfo->RamSize();
  sizes->Ints[2] = McuInfo->RomSize() + 1;
  // Finish rearranges the whole output, so it has to wait until the last record has been added.
  writer.Finish();
}
