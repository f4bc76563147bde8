// Kinds and field helpers of the compiler's own unit records (the symbol,
// type and dependency records of a unit object; the code records belong to
// the code generators). Shared by unit generation and by the loading of used
// units, so that writer and reader agree on every code.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/unQobFile.h"

class TStructuredType;

// Ints[0] of the compiler's records.
enum UnitRecordKind : int32_t {
  urkSourceFileMarker = 9090,  // written by the code generator
  urkRoutineStart = 200,       // the code generator's records: routine start,
  urkInstruction = 210,        // instruction,
  urkAsmInstruction = 211,     // instruction from assembly text,
  urkRoutineEnd = 299,         // routine end
  urkSourceDate = 1000,
  urkSourceFile = 1001,
  urkClockStamp = 1002,
  urkDevice = 1003,
  // A file an include read: its path (Strs[0]), the name the include wrote
  // (Strs[1]), its date and content (Ints[1] to Ints[4]) and the text that
  // held the include (Ints[5]: the index among the unit's included-file
  // records, -1 for the unit's source).
  urkIncludedFile = 1004,
  urkElement = 1500,  // record field, array element or pointer target
  urkTypeDescriptor = 1700,
  urkRoutine = 2000,
  urkVariable = 2001,
  urkConstant = 2002,
  urkConstantData = 2005,
  urkCallEdge = 3000,
  urkUses = 4000,
  urkRecordType = 5000,
  urkTypeAlias = 5500,
  urkNamedType = 5600,  // a named array or pointer type, its type records behind it
  urkFieldMarker = 6000,
  urkRoutineOrg = 8000,
  urkOrgAll = 8080,
};

// Type codes of the records (Ints[1] of routines, variables and elements).
enum UnitTypeCode : int32_t {
  utcNone = 20,
  utcByte = 21,
  utcShort = 22,
  utcBoolean = 23,
  utcWord = 24,
  utcInteger = 25,
  utcLongint = 26,
  utcReal = 27,
  utcChar = 28,
  utcDword = 29,
  utcPointer = 30,
  utcRecord = 31,
  utcRecordToo = 32,
  utcWordToo = 33,
  utcByteToo = 34,
  utcArray = 100,
};

// Clock text of a unit that does not depend on the project clock.
inline constexpr const char *kClockIndependent = "zzz";
// Added to a source date when the unit must be recompiled at every use.
inline constexpr int32_t kForceRecompileStamp = 10;
// Scope codes of variable records are offset by this for globals declared
// after "implementation" (their link names carry the unit name).
inline constexpr int32_t kQualifiedScopeOffset = 10;

// Code of a predeclared simple type (by name, ignoring case): boolean 23,
// byte 21, short 22, word 24, integer 25, dword 29, longint 26, real 27,
// char 28; 0 for nil and for any other type.
int32_t SimpleTypeCode(const TStructuredType *Type);
// The predeclared simple type name of a record type code ("" for none).
std::string_view SimpleTypeName(int32_t Code);
// Lower-case name of a simple type ("" for nil).
std::string TypeNameOf(const TStructuredType *Type);

// A new record of Kind with every other field 0 or empty.
std::unique_ptr<TQOBStructure> NewUnitRecord(int32_t Kind);
// Hands a record to the list, at the end or at the front.
void AppendUnitRecord(TQOBFile &Records, std::unique_ptr<TQOBStructure> Record);
void InsertUnitRecordFront(TQOBFile &Records, std::unique_ptr<TQOBStructure> Record);
// The records in front of the list as one InsertUnitRecordFront per record,
// in Batch order, would leave them (the last one first), in one move of the
// list: a unit object holds tens of thousands of records.
void InsertUnitRecordsFront(TQOBFile &Records, std::vector<std::unique_ptr<TQOBStructure>> Batch);

// First record-type identifier of a unit: identifiers are First + 1,
// First + 2, ... in the unit's type order. First depends only on the unit
// name, so that record types of different units meet in the symbol store
// and in the linker under different identifiers; every identifier is above
// the type codes, so it is never read as one.
int32_t RecordTypeIdBase(std::string_view UnitName);

// The low 32 bits of Value as four bytes, least significant first.
std::array<int32_t, 4> ValueBytes(int64_t Value);
// Integer value of a constant's value text: decimal, "$" or "0x" hex, a
// quoted character ('A') or "#65"; a one-character text gives its code.
// Raises std::invalid_argument for anything else.
int64_t ConstantTextValue(const std::string &Text);
