// Variable and type records of the debug image.
//
// TQobWriter appends the typed-variable record (2001) of a structured
// variable and the type records behind it: field types (1500), type
// descriptors (1700) and record types (5000 with one 6000 per member). Each
// complete record-type group is moved to the front of the image (the last
// completed group first) when Finish runs; a record type is written once per
// image.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "compiler/unQobFile.h"
#include "linker/unLinkerLists.h"

class TLinkerObject;
struct TMemberList;

// Type code of an object in 2001 and 1500 records.
int32_t ImageTypeCode(const TLinkerObject *Object);

class TQobWriter {
public:
  TQobWriter(const TNameList &SourceFiles, TQOBFile &Output);
  ~TQobWriter();
  TQobWriter(const TQobWriter &) = delete;
  TQobWriter &operator=(const TQobWriter &) = delete;

  // Fields, in order.
  int32_t MovedCount = 0;  // records already moved by nested record types
  const TNameList &SourceFiles;
  TQOBFile &Output;
  int32_t ErrorCount = 0;  // types that could not be written

  // OwnerValue: integer 3 of the record (a procedure-type parameter's
  // position; -1 otherwise).
  void WriteVariable(int32_t Storage, const TLinkerObject *Object, int32_t OwnerValue = -1);
  void WriteFieldType(const TLinkerObject *Object);
  void WriteTypeDescriptor(const TLinkerObject *Object);
  void WriteRecordType(const TMemberList &MemberList);
  // Puts the record-type groups in front of the output.
  void Finish();

private:
  TQOBStructure *Append(int32_t Kind);
  std::vector<std::vector<TQOBStructure *>> FGroups;  // completed groups, in completion order
  std::set<int32_t> FWrittenTypes;
  int FDepth = 0;
};
