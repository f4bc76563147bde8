// The linker: joins the unit objects of one build and the device definition
// into the project's debug image (".dbg").
//
// Reads: the units' ".qob" record files (symbol, type, call and code
// records), the device definition "Defs/<device>.qob", the device memory map
// (TMcuInfo, loaded by the caller before each link) and the project
// (folders, device, search path).
// Writes: Output (the image's records), saved as <project>.dbg only when the
// link counted no error, and <project>_callertable.txt.
//
// Link runs the passes in a fixed order (unNewLinker.cpp); each pass lives in
// the file named after its topic:
//   unNewLinkerLoad.cpp       unit files, record readers, routine code
//   unNewLinkerCallGraph.cpp  call graph, thread checks, caller table
//   unNewLinkerRam.cpp        RAM allocation and the address table
//   unNewLinkerRom.cpp        ROM placement, code pages, reset vector, labels
//   unNewLinkerConst.cpp      PIC18 ROM constants
//   unNewLinkerBanks.cpp      bank selection and interrupt context saving
//   unNewLinkerJumps.cpp      relative operands, jump relaxation, reach checks
//   unQobWriter.cpp           variable and type records of the image
//
// Addresses are word addresses on PIC16 devices and byte addresses on PIC18
// devices. Every name look-up ignores letter case.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unErrorStructure.h"
#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"
#include "linker/unLinkerLists.h"
#include "platform/TStringList.h"

// Record kinds of unit objects and of the debug image.
enum TLinkRecordKind : int32_t {
  lrkEmpty = 0,
  lrkRoutineStart = 200,
  lrkInstruction = 210,
  lrkAsmInstruction = 211,
  lrkLabel = 212,
  lrkRoutineEnd = 299,
  lrkSourceLine = 900,
  lrkConstantUsed = 997,
  lrkGlobalUsed998 = 998,
  lrkGlobalUsed = 999,
  lrkDevice = 1003,
  lrkFieldType = 1500,
  lrkTypeDescriptor = 1700,
  lrkRoutine = 2000,
  lrkVariable = 2001,
  lrkConstant = 2002,
  lrkConstantData = 2005,
  lrkConstantAddress = 2006,
  lrkCall = 3000,
  lrkUses = 4000,
  lrkRecordType = 5000,
  lrkRecordMember = 6000,
  lrkBitMember = 7000,
  lrkRoutineOrg = 8000,
  lrkOrgAll = 8080,
  lrkSourceFile = 9090,
  lrkImageVariable = 10000,
  lrkMemorySizes = 10001,
};

// Threads of the target program, the index of the per-thread arrays.
enum TLinkThread : int { ltMain = 0, ltInterrupt = 1, ltLowInterrupt = 2 };

// PIC18 special function registers that code holds from one instruction to
// a later one (a table read and the move of its latch, a multiply and the
// moves of its product, the program counter latches and the write of PCL).
// An interrupt saves a group that it shares with the code it interrupts.
enum TSharedRegisters : uint8_t {
  srTable = 1,    // TBLPTRU:TBLPTRH:TBLPTRL and TABLAT
  srProduct = 2,  // PRODH:PRODL
  srPclath = 4,   // PCLATU:PCLATH
};

// Bank values of ExitBank and of the bank trackers.
enum : int32_t {
  bankVaries = 100,      // the bank after the routine varies at run time
  bankNotSeen = 151,     // no return of the routine seen yet
  bankUnknown = 255,     // nothing recorded
  bankNoJumpState = 1003 // a jump with no recorded bank
};

// The members of one record type; Identity is unique within a link.
struct TMemberList {
  int32_t Identity = 0;
  std::vector<class TLinkerObject *> Members;
};

// A linker object: a unit record rebuilt as an intermediate object, with the
// linker's own fields. TIntermObj fields used: SourceName (name), LinkName
// (assembler name), DataType, Value/Image, FileName (unit file), FixedAddress
// (RAM address, or ROM address of a ROM constant), OperandClass, Size,
// Target (element type), IsArray, IsRoutine, IsPointer, ArrayDims, Params,
// Locals, RoutineId (routine number).
class TLinkerObject : public TLinkerIntermediateObj {
public:
  // Routine: call signature text.
  std::string Signature;
  // Routine: RAM bank selected when it returns (bankVaries, bankNotSeen).
  int32_t ExitBank = bankNotSeen;
  // Routine: offset of its last word (PIC16) or byte (PIC18); -1 empty.
  int32_t CodeSize = -1;
  // Routine or ROM constant: first ROM address.
  int32_t RomAddress = -1;
  // Routine: last ROM address (start + extent).
  int32_t RomEnd = -1;
  int32_t ParamBlockAddress = -1, LocalBlockAddress = -1;
  int32_t ParamBlockSize = 0, LocalBlockSize = 0;
  // A variable marked "0" in its record (NarrowMark, a var parameter): the
  // data type and size of the variable it refers to, as its record declares them (-1 and 0 when it
  // does not say); for a record, array or string the type object too (a
  // variable of no address, owned by the linker's Objects).
  int32_t ReferredType = -1, ReferredSize = 0;
  TLinkerObject *Referred = nullptr;

  // Fields of the linker's objects that TIntermObj does not carry.
  int32_t Line = 0;
  // Flags word; on a routine the mask of the STACK_ cells it uses.
  uint32_t Flags = 0;
  // Routine (PIC18): the groups of special function registers that some
  // code of it holds across instructions (TSharedRegisters bits): the table
  // pointer and latch as the compiler marked the routine (it reads program
  // memory) or as its code shows, the product and the program counter
  // latches as its code shows.
  uint8_t SharedRegisters = 0;
  bool IsStatic = false;
  bool IsVolatile = false;
  bool InRom = false;       // a constant in ROM or a pointer to ROM
  uint8_t KindMark = 0;     // 8 record, 9 second record kind
  // Routine: its ROM address is fixed.
  bool Placed = false;
  // Variable marked "0" in its record (holds the address of its data).
  bool NarrowMark = false;
  // (The flags above share one word: a link holds an object per symbol.)
  std::string OwnerName;    // routine owning a parameter or local
  // Global or routine: the declaring unit object's name (lower case, no
  // folder or extension).
  std::string UnitName;
  std::string ParamIndex;   // parameter position text of its record
  // Routine: callees in call-list order with the integer of their call.
  std::vector<std::pair<std::string, int32_t>> Calls;
  // Routine: depth in its thread's call graph, and the caller through which
  // the thread reaches it at that depth (none for the thread's root).
  int32_t Depth = 0;
  TLinkerObject *DeepestCaller = nullptr;
  // Routine: CALL instructions among its code (PIC16 page-select room).
  int32_t CallCount = 0;
  // Record type: its member list (owned by the linker's MemberLists).
  TMemberList *MemberList = nullptr;
  // Routine: fixed ROM address as read from its record (-1 none).
  int32_t RecordRomAddress = -1;

  TLinkerObject *Element() const { return static_cast<TLinkerObject *>(Target); }
  // Constant: its data lies in ROM (an array or a record), as against a
  // simple constant that code reads as a number.
  bool HoldsRomData() const { return IsArray || KindMark != 0 || IsPointer; }
  TLinkerObject *Param(size_t i) const { return static_cast<TLinkerObject *>(Params[i]); }
  TLinkerObject *Local(size_t i) const { return static_cast<TLinkerObject *>(Locals[i]); }
};

// One jump seen by the bank passes.
class TGotoCaller : public TObject {
public:
  uint16_t Bank = bankNoJumpState;
  std::string Target;  // lower case
};

// One label seen by the bank passes.
class TLabelCalled : public TObject {
public:
  uint16_t NeededBank = bankUnknown;
  uint16_t FallInBank = bankUnknown;
  uint16_t JumpBank = bankUnknown;
  uint16_t SelectBank = bankUnknown;
  std::string Name;  // lower case
  bool NeedsSelect = false;
};

// Look-up tables of one unit object, built once per file: the 2001/2002
// records of each routine number up to the first label, the call records of
// each caller and the routine-start record of each routine (names in lower
// case), and the first constant record of each link name (lower case).
struct TUnitRecordIndex {
  std::unordered_map<int32_t, std::vector<int>> FrameRecords;
  std::unordered_map<std::string, std::vector<int>> CallRecords;
  std::unordered_map<std::string, int> RoutineStarts;
  std::unordered_map<std::string, int> Constants;
  // Record types the unit declares: number -> its (first) 5000 record.
  std::unordered_map<int32_t, int> RecordTypes;
  void Build(const TQOBFile &File);
};

// A unit object as read once per link.
struct TLinkUnitObject {
  std::unique_ptr<TQOBFile> File;
  std::unique_ptr<TUnitRecordIndex> Index;  // built on first use
  bool Given = false;                       // handed over by KeepUnitObject
};

using TLinkerProgressEvent =
    std::function<void(const std::string &Text, int Position, bool &Cancel, int Maximum)>;

class TNewLinker : public TObject {
public:
  TNewLinker();
  ~TNewLinker() override;
  TNewLinker(const TNewLinker &) = delete;
  TNewLinker &operator=(const TNewLinker &) = delete;

  // Virtual operations, in slot order.
  virtual int32_t AssignRomAddressesPass2();
  virtual int32_t ComputeRoutineSizes();
  virtual int32_t AssignRomAddresses();
  virtual TLinkerObject *ReadRoutineRecord(int Index, const TQOBFile &File);
  virtual int32_t CheckRecursion(const TStringList &RoutineNames);
  virtual void LoadRoutines(const std::string &Name, std::string UnitFile);
  virtual void InsertStartupCalls(int Index);
  virtual void AllocateVariables();
  virtual void BuildAddressTables();
  virtual void PlaceRomConstants(bool FixedPass);
  virtual void BuildCallGraph(TNameList &UnitFileList);
  virtual void Link(const TStringList &UnitFileList);

  // Driver and messages ------------------------------------------------------
  void Reset();
  // Link-time constants: name -> value pairs, the value of each entry being
  // its integer (ConstantOverrideValue of the symbol store's list).
  void SetLibraryConstants(const TStringList &List);
  // Counts the error; only the first two of a link reach OnError. Returns
  // Code + 1 when reported (or OnError is unset), 0 from the third error on.
  int32_t ReportError(int32_t Code, int32_t Line, const std::string &FileName, const std::string &Arg1,
                      const std::string &Arg2);
  // Not counted, never capped.
  int32_t ReportWarning(int32_t Code, int32_t Position, const std::string &FileName, const std::string &Arg1,
                        const std::string &Arg2);

  // Look-ups for the later passes and the HEX writers ------------------------
  TLinkerObject *FindRoutine(const std::string &Name) const;
  TLinkerObject *FindRoutineByAsmName(const std::string &AsmName) const;
  // A constant by its assembler name; among several, the one with data in
  // ROM (a simple constant's link name may repeat in a unit's own constant
  // that overrides it).
  TLinkerObject *FindConstantByName(const std::string &AsmName) const;
  // A constant as the code of the routine sees it: the routine's own, then
  // its unit's overriding global, then the global.
  TLinkerObject *FindConstant(const std::string &Name, const std::string &RoutineName) const;
  // Unit declares its names over those of Other: Other is the device
  // definition or a unit Unit uses, directly or through its used units.
  bool UnitSees(const std::string &Unit, const std::string &Other) const;
  // Address of "name" or "name+offset"; -1 when unknown.
  int32_t SymbolAddress(const std::string &Text) const;
  // ROM address of a label; -1 and a linker error when missing, at Line of
  // FileName (the code that names it) when they are given.
  int32_t LabelAddress(const std::string &Name, int32_t Line = 1, const std::string &FileName = {});
  static void SplitSymbolOffset(const std::string &Text, std::string &Name, int32_t &Offset);
  std::string UnitFileName(int Index) const;
  std::string SourceFileName(int Index) const;
  bool IsPic18() const;
  // The image's path: project folder + project name + ".dbg".
  std::string DebugImagePath() const;
  std::string CallerTablePath() const;

  // Fields, in declaration order ---------------------------------------------
  std::vector<TRange> SavedPages;
  // Per thread (ltMain, ltInterrupt, ltLowInterrupt): the TSharedRegisters
  // groups that some routine of the thread uses.
  std::array<uint8_t, 3> RegisterUse{};
  std::unordered_map<int32_t, TLinkerObject *> *StructureCache = nullptr;
  TNameList RoutineOrgs;
  // The unit file whose code LoadRoutines read last; one of the unit
  // objects the link keeps (UnitObject), not owned.
  const TQOBFile *RoutineFile = nullptr;
  std::array<uint32_t, 3> StackMasks{};
  TNameList UnitFiles;  // value: index of the unit's first source file
  TNameList SourceFiles;
  std::vector<std::string> CurrentUnitFiles;
  TNameList LibraryConstants;
  std::vector<std::unique_ptr<TLinkerObject>> Objects;
  std::vector<std::unique_ptr<TMemberList>> MemberLists;
  TNamedList<TLinkerObject> Globals;
  // The units each unit uses, as its uses records list them (unit names as
  // in TLinkerObject::UnitName).
  std::map<std::string, std::set<std::string>> UnitUses;
  // Global constants by unit that override a global of a unit their unit
  // sees (the compiler's warning 5: the unit's own declaration wins in its
  // code). Globals keeps the overridden symbol for every other unit.
  std::map<std::string, TNamedList<TLinkerObject>> UnitOverrides;
  TNamedList<TLinkerObject> Routines;
  TNameList RamNames;
  TNameList ConstNames;
  std::unique_ptr<TQOBFile> Output;
  std::vector<std::unique_ptr<TQOBStructure>> DataRecords;
  TNamedList<TLinkerObject> MainThread, InterruptThread, LowInterruptThread;
  TNameList AddressTable;
  TStringList StartupCalls;
  TNameList Labels;
  TErrorEvent OnError;
  int32_t ErrorCount = 0;
  std::vector<std::unique_ptr<TLabelCalled>> LabelTrackers;
  std::vector<std::unique_ptr<TGotoCaller>> JumpTrackers;
  TLinkerProgressEvent OnProgress;
  bool CSourceUnits = false;
  bool Cancel = false;
  TMcuInfo *McuInfo = nullptr;
  TProjectInfo *Project = nullptr;
  // The folders the build searched for its units, in its order (the
  // project's search path with the folders a build adds and skips); the
  // project's search path when empty. Each unit's object is found as the
  // compiler found it (ResolveUnitFiles).
  TStringList SearchPaths;
  bool GenerateBin = false;
  // Whether the link writes the debug image (".dbg") it leaves in Output.
  // A host that hands Output to the HEX writer, which encodes the image and
  // writes it itself, clears it: the image is then written once per build.
  bool WriteImage = true;
  bool ContextSavingDisabled = false;
  int32_t OrgAll = -1;

  // Passes and helpers (public so that tests and the writers can run one
  // step on a prepared linker) ------------------------------------------------
  // unNewLinkerLoad.cpp
  void LoadUnitFile(const std::string &FileName);
  // Enters a global constant of a unit being read into Globals, or into its
  // unit's UnitOverrides when it overrides a symbol of a unit it sees.
  void AddGlobalConstant(TLinkerObject *Constant);
  TLinkerObject *ReadVariable(int Index, const TQOBFile &File);
  // The record, array or string type a var parameter of record Index
  // refers to (type code TypeCode), as a variable of no address.
  TLinkerObject *ReadReferredType(const TLinkerObject &Parameter, int32_t TypeCode, int Index, const TQOBFile &File);
  TLinkerObject *ReadConstantRecord(int Index, const TQOBFile &File);
  void ReadRoutineCalls(TLinkerObject *Routine, const TQOBFile &File);
  // The record type whose number record Index holds (a 1700 or 5000
  // record): declared by File's unit, or by another unit of the link (a
  // type of a used unit), whose object then gives its members.
  TLinkerObject *ReadStructureType(int Index, const TQOBFile &File);
  void LoadNeededRoutines();
  // The ".qob" of a unit file on the search path (ResolveUnitFiles); ""
  // when none.
  std::string FindUnitObject(const std::string &UnitFile) const;
  // The unit object at Path, read from the file on its first use in a link
  // and kept until ReleaseUnitObjects; nullptr (LastError of the failed read
  // in Error) when it cannot be read.
  const TQOBFile *UnitObject(const std::string &Path, std::string *Error = nullptr);
  // Hands the linker the records of the unit object at Path, already in
  // memory and equal to the file's (as a compiler that has just written
  // them holds them): the next link reads them instead of the file. Kept
  // until the link ends or Reset.
  void KeepUnitObject(const std::string &Path, std::unique_ptr<TQOBFile> Records);
  // The look-up tables of a unit object (also of one not read through
  // UnitObject); valid until the next call for another file outside the
  // kept unit objects, or ReleaseUnitObjects.
  const TUnitRecordIndex &UnitIndex(const TQOBFile &File);
  // Frees the unit objects (GivenToo: also those KeepUnitObject handed
  // over that no link has used yet).
  void ReleaseUnitObjects(bool GivenToo = true);

  // unNewLinkerCallGraph.cpp
  void WriteCallerTable();
  std::vector<std::string> CallerTableLines() const;

  // unNewLinkerRam.cpp
  void AddAddressTableEntries(TLinkerObject *Object);
  // A STACK_ cell that the instruction At names and the stack range lacks.
  void AllocateTempCell(const std::string &Operand, const TQOBStructure &At);
  int32_t AddressOf(const std::string &Name) const;  // AddressTable, -1

  // unNewLinkerRom.cpp
  void AddRoutineOrg(const TQOBStructure &Record);
  void ApplyRoutineOrg(TLinkerObject *Routine);
  void RestrictPagesToOrgAll();
  void RestorePages();
  int32_t FindFreeRom(int32_t Size);
  bool IsRomFree(int32_t Start, int32_t End, int32_t &ClashEnd) const;
  bool IsOrgFree(const std::string &Name, int32_t Start, int32_t End) const;
  TLinkerObject *NextRoutineAbove(int32_t Address) const;
  void InsertPageSelects();
  void PackRoutines();
  static std::vector<std::string> PageSelectTexts(int FromPage, int ToPage);
  void WriteResetVectorPic16();
  void WriteResetVectorPic18();
  void UpdateLabels();
  void InsertInstruction(const std::string &UnitFile, const std::string &Text, int32_t Line,
                         int32_t Instruction, int Index);
  std::unique_ptr<TQOBStructure> MakeInstruction(const std::string &UnitFile, const std::string &Text,
                                                 int32_t Line, int32_t Instruction) const;
  int32_t InstructionSize(const TQOBStructure &Record) const;
  int32_t PlacementExtent(const TLinkerObject *Routine) const;

  // unNewLinkerConst.cpp
  void ReadConstantData(TLinkerObject *Constant, std::vector<uint8_t> &Bytes);

  // unNewLinkerBanks.cpp
  void SelectBanksPic16();
  void SelectBanksPic18();
  void FixLabelBanks();
  void InsertContextSaving();
  // The registers (operand texts) that such an interrupt saves and their
  // save cells, in the order of its entry; Prefix ("" or "LOW_") tells the
  // cells of the two interrupts apart.
  static std::vector<std::pair<std::string, std::string>> ContextSaves(uint8_t Groups, uint32_t StackCells,
                                                                       const std::string &Prefix);
  // The symbol tests report a name without an address at the instruction
  // At when it is given (the line and file of the code that names it).
  int32_t BankOfSymbol(const std::string &Operand, const TQOBStructure *At = nullptr);
  bool IsSymbolInBank(int32_t Bank, const std::string &Operand, const TQOBStructure *At = nullptr);
  // PIC16: the operand's RAM is reached at the same address from every bank
  // (RAM shared by all banks), so it needs no select whatever bank is on.
  bool IsSymbolInEveryBank(const std::string &Operand) const;
  // The same of an address already resolved (OperandAddress).
  bool AddressInBank(int32_t Bank, int32_t Address) const;
  bool AddressInEveryBank(int32_t Address) const;
  void CheckCallSignature(const TQOBStructure &Record);

  // unNewLinkerJumps.cpp
  // "$", "$+n", "$-n" jump operands become internal labels, so that they keep
  // their target while later passes insert or remove records.
  void ResolveRelativeOperands();
  int32_t RelaxGotos();
  // After placement: every branch, call and jump must reach its target.
  void CheckBranchReach();

  // unQobWriter.cpp
  void WriteVariableRecords();

  // Progress call; true when the handler cancelled (the pass reports "user
  // abort" through ReportUserAbort).
  bool Progress(const std::string &Text, int Position, int Maximum);
  void ReportUserAbort();
  // Linker error (message 0) without position, or at an object.
  void LinkError(const std::string &Arg1, const std::string &Arg2 = {});
  void LinkErrorAt(const TLinkerObject *Object, const std::string &Arg1, const std::string &Arg2 = {});
  // ... or at the line and file of an instruction or label of the image.
  void LinkErrorAt(const TQOBStructure &Record, const std::string &Arg1, const std::string &Arg2 = {});
  TLinkerObject *NewObject();

private:
  // unNewLinkerCallGraph.cpp
  void ExpandThread(TNamedList<TLinkerObject> &Thread);
  bool CheckSharedRoutines(TNamedList<TLinkerObject> &From, TNamedList<TLinkerObject> &Shared,
                           const char *Message, const std::string &FlagsOwner);
  // What a program wrote that calls Routine in Thread and in Shared, when
  // the compiler made the calls ("(by string concatenation in interrupt
  // and in main)"), or what the compiler keeps in a routine that declares
  // no variables of its own; "" when the calls and variables are the
  // program's own.
  std::string SharedRoutineCause(const TLinkerObject &Routine, const TNamedList<TLinkerObject> &Thread,
                                 const TNamedList<TLinkerObject> &Shared) const;
  void AddCodeAddressCellSaves(TLinkerObject &Interrupt);
  // unNewLinkerLoad.cpp
  void TakeRoutineLocals(TLinkerObject *Routine, const TQOBFile &File);
  void ReadTypeFromCode(TLinkerObject *Object, int32_t TypeCode, int Index, const TQOBFile &File, bool IsConstant);
  void LoadUsedUnit(const std::string &UnitName);
  // unNewLinkerRam.cpp
  int32_t AllocationMode(const TLinkerObject *Variable) const;
  void AllocateFixed(TLinkerObject *Variable, int32_t MaxRam);
  // Address is a byte of the STACK_ cells' RAM (the free bytes of the
  // device's stack range), directly or through a bank's mirror of it.
  bool IsScratchRam(int64_t Address) const;
  // That RAM as "070h-07Fh".
  std::string ScratchRamText() const;
  void AllocateFree(TLinkerObject *Variable);
  // The parameter and local blocks of a thread's routines. Indirect holds
  // the lower-case link names of the variables reached through FSR (PIC16);
  // with Reached set only the blocks holding one of them are placed, else
  // only the others.
  void AllocateRoutineBlocks(TNamedList<TLinkerObject> &Thread, const std::set<std::string> &Indirect, bool Reached);
  // A run of routines of equal depth of one thread, Places[k] telling
  // whether this pass places the parameters (bit 0) and the locals (bit 1)
  // of routine First + k; Size its largest block.
  struct TBlockRun {
    TNamedList<TLinkerObject> *Thread = nullptr;
    int First = 0, Last = -1;
    std::vector<uint8_t> Places;
    int32_t Size = 0;
  };
  std::vector<TBlockRun> BlockRuns(TNamedList<TLinkerObject> &Thread, const std::set<std::string> &Indirect,
                                   bool Reached) const;
  // Places the blocks of Run. With Report unset it only tries: nothing but
  // the RAM map changes and nothing is reported. False when a block finds
  // no RAM, or a block holding a variable reached through FSR lies above
  // 0x100.
  bool AllocateRun(const TBlockRun &Run, const std::set<std::string> &Indirect, bool Reached, bool Report);
  TLinkerObject *NewByteCell(const std::string &AsmName);
  bool PlaceContextCell(const std::string &AsmName);
  std::string RamShortage(const std::string &What, int32_t Size, int32_t Mode) const;
  // What a variable the compiler made for Routine (its name begins with
  // "?") holds, in words: "the temporary strings and results of main".
  static std::string DescribeTemporary(const TLinkerObject &Variable, const TLinkerObject &Routine);
  // The text of a 3000 record's string 4: what the caller wrote that made
  // the compiler call the callee ("" for a call the program wrote), by
  // caller and callee (lower case).
  std::map<std::pair<std::string, std::string>, std::string> CallCauses;
  void CreateContextCells();
  // unNewLinkerBanks.cpp
  // What the high-priority (High) or the low-priority interrupt shares with
  // the code it interrupts: its TSharedRegisters groups and STACK_ cells.
  uint8_t SharedGroups(bool High) const;
  uint32_t SharedStackCells(bool High) const;
  // unNewLinkerRom.cpp
  void RebuildRomMap();
  void MarkRomUsed(int32_t Lo, int32_t Hi);
  bool RomClash(int64_t Start, int64_t End, int64_t &ClashEnd) const;
  TLinkerObject *RoutineOfStart(const TQOBStructure &Record) const;
  int32_t PlaceFloatingRoutines(std::vector<std::pair<TLinkerObject *, TQOBStructure *>> &Floating);
  // Reports a routine that no code page holds however empty it is (its
  // size and the largest page's); false, reporting nothing, when a page
  // would hold it.
  bool ReportRoutineLargerThanPage(const TLinkerObject *Routine);
  // unNewLinkerBanks.cpp
  // Appends select instructions for the instruction At that is about to be
  // appended to Out. A select never goes between a skip instruction and the
  // instruction it skips: it goes in front of the skip (chain) when the
  // skip's operand is reachable in bank Needed (-1: a page select). With a
  // label between the skip and At, or a skip whose operand needs another
  // bank, a bank select (given LabelAfter) makes the skip skip a jump
  // (BranchAroundSkip), whose label LabelAfter may name for the caller to
  // append behind At; a page select is a linker error (false).
  bool InsertSelectBefore(std::vector<TQOBStructure *> &Out, const std::vector<std::string> &Texts,
                          const TQOBStructure &At, int32_t Needed, std::string *LabelAfter = nullptr);
  void InsertSelects(std::vector<TQOBStructure *> &Out, const std::vector<std::string> &Texts,
                     const TQOBStructure &At, size_t Position);
  void BranchAroundSkip(std::vector<TQOBStructure *> &Out, const std::vector<std::string> &Texts,
                        const TQOBStructure &At, size_t Skip, size_t Position, std::string &LabelAfter);
  bool SkipOperandAllows(const TQOBStructure &Skip, int32_t Needed);
  // The fixed address of the global whose link name is Name (a register or
  // an absolute variable, named as written); -1 when none. A global is never
  // found by its name in the program when that differs from its link name:
  // the name may be another unit's, or a local's somewhere.
  int32_t FixedGlobalAddress(std::string_view Name) const;
  // RAM address of an operand's name part: address table, global, number.
  bool OperandAddress(const std::string &Operand, int32_t &Address, std::string &Name) const;
  // An operand written as a number (RegisterNumber) is the address of the
  // register it names, which the line selects the bank of itself: true
  // then, with Address that address, or -1 when the device has no register
  // there (reported at At). False for any other operand.
  bool NumberOperand(const std::string &Operand, const TQOBStructure &At, int32_t &Address);
  // The operand names the register Register: by its name, or by its
  // address as a number (PIC16: in any bank, as the core's registers are
  // mirrored in every bank).
  bool NamesRegister(const std::string &Operand, const char *Register) const;
  std::string RecordFileName(const TQOBStructure &Record) const;
  // unNewLinkerJumps.cpp
  int32_t BranchTarget(const TQOBStructure &Record, int32_t Instruction);

  // From the end of BuildAddressTables on, a name already in AddressTable is
  // not added again.
  bool FAddressTableSorted = false;
  int32_t FNextMemberList = 0;
  int32_t FNextInternalLabel = 0;
  // Occupied ROM while routines and constants are placed: disjoint merged
  // ranges, start -> last address.
  std::map<int32_t, int32_t> FRomMap;
  // PIC18 constants placed so far whose data is read once every address is
  // known.
  std::vector<TLinkerObject *> FPlacedConstants;
  std::unordered_map<std::string, TLinkerObject *> FAsmIndex;  // Routines by assembler name
  int FAsmIndexCount = -1;
  // Unit objects read in this link, by path.
  std::unordered_map<std::string, TLinkUnitObject> FUnitObjects;
  // Record types read from the unit that declares them for another unit
  // that names them: per declaring unit object, number -> type.
  std::unordered_map<const TQOBFile *, std::unordered_map<int32_t, TLinkerObject *>> FDeclaredStructures;
  TLinkerObject *DeclaredStructureType(int32_t Number, const TQOBFile &Naming);
  // The index of a file read outside FUnitObjects.
  const TQOBFile *FLooseIndexFile = nullptr;
  int FLooseIndexCount = -1;
  TUnitRecordIndex FLooseIndex;
};

// A new instruction record (kind 210) from an assembly text: integer 1 the
// instruction number, 2 the line, 5 the source-file index; strings 0 to 2 the
// operands as SplitAsmLine splits the trimmed text.
std::unique_ptr<TQOBStructure> NewInstructionRecord(int32_t FileIndex, const std::string &Text, int32_t Line,
                                                    int32_t Instruction);
// A new label record (kind 212) named Name.
std::unique_ptr<TQOBStructure> NewLabelRecord(int32_t FileIndex, int32_t Line, const std::string &Name);
// Skip instructions (the next instruction is skipped on a condition).
bool IsSkipInstruction(bool Pic18, int32_t Instruction);
bool IsInstructionRecord(const TQOBStructure &Record);

// Operand helpers shared by the passes.
std::string LinkerLower(const std::string &Text);
// Record list surgery: take every record out of a file (in order) and put a
// list back, so that passes inserting many records work in one sweep.
std::vector<TQOBStructure *> TakeRecords(TQOBFile &File);
void PutRecords(TQOBFile &File, std::vector<TQOBStructure *> &Records);
