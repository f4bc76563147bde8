// The compiler object: one object compiles one source unit into its unit
// object (".qob" beside the source). The host creates a TPascalCompilerPic,
// sets the configuration fields, calls SetDevice, SetFileName, SetSource and
// Compile, reads the result (0 success) and frees the object.
//
// Numbered errors, hints and warnings go to the host as TErrorStructure
// records through OnError / OnWarning; at most 99 errors are reported, every
// error is counted. Parse operations return 0 on success, otherwise a count
// of failures, and stop their loops once ErrorCount is above 0.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/PppIncludedFile.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unErrorStructure.h"
#include "platform/FewList.h"
#include "platform/TObject.h"
#include "platform/TStringList.h"

class TPascalParser;
class TPascalPreprocessor;
class TMIRmachine;
class TNewVirtualMachine;
class TKolvaProcessor;
class TQOBFile;
class TUnitFreshness;

// Text, Position, Maximum, Cancel: the receiver sets Cancel to stop.
using TCompileProgressEvent = std::function<void(const std::string &, int32_t, int32_t, bool &)>;

// Makes the code generator of a family; set by the code-generation library.
// Without one, Compile reports that code generation is not available.
using TCodeGeneratorFactory = std::function<std::unique_ptr<TNewVirtualMachine>(bool Pic18)>;
extern TCodeGeneratorFactory CodeGeneratorFactory;

// One begin..end pair of a compiled body.
class TPair : public TObject {
public:
  std::string BeginText;
  int32_t BeginPosition = 0;
  std::string EndText;
  int32_t EndPosition = 0;
};

// Thrown by a compile that its host cancelled (PollCancel): the compile
// ends at once, without a message of its own.
class TCompileCancelled : public std::runtime_error {
public:
  TCompileCancelled() : std::runtime_error("the compile was cancelled") {}
};

class TPascalCompiler : public TObject {
public:
  TPascalCompiler();
  ~TPascalCompiler() override;
  TPascalCompiler(const TPascalCompiler &) = delete;
  TPascalCompiler &operator=(const TPascalCompiler &) = delete;

  // --- configuration set by the host before Compile
  uint8_t BuildAll = 0;
  TProjectInfo *Project = nullptr;      // not owned
  TKolvaProcessor *SymbolStore = nullptr;  // not owned; may be nil
  TStringList SearchPaths;
  TStringList ImplicitUnits;
  TStringList CompiledUnits;
  double Clock = 0;  // MHz
  uint8_t IcdBuild = 0;
  TStringList ExtraDefines;
  int32_t ErrorCount = 0;
  TCompileProgressEvent OnProgress;
  TErrorEvent OnError;
  TErrorEvent OnWarning;

  // --- set by the compiler's own operations
  std::string Device;
  uint8_t IsPic18 = 0;
  uint8_t Is16BitFamily = 0;
  std::string FileName;  // full source path
  std::string UnitName;  // lower case, cut at the first point
  int32_t SourceLength = 0;
  // CRC-32 and length of the text SetSource was given (before
  // preprocessing), stored in the unit object's SourceDate record.
  uint32_t SourceChecksum = 0;
  int64_t SourceBytes = 0;
  int32_t SourceErrorCount = 0;  // errors SetSource reported (a failed preprocessing)
  uint8_t UsePreprocessor = 1;
  int32_t HintCount = 0;
  uint8_t IsUnit = 0;
  TStringList Defines;  // names of the compiler's own {$define}
  TFunction *MainRoutine = nullptr;
  TFunction *CurrentRoutine = nullptr;

  // Symbol tables of this unit.
  std::unique_ptr<TProceduresList> Routines;
  TVariableIndex MainVariables;  // look-ups in MainRoutine's Variables
  std::unique_ptr<TVariablesList> Variables;
  std::unique_ptr<TStructuredTypeKontejner> Types;
  TStringList TypeAliasNames, TypeAliasTargets;
  TStringList UsedUnitNames, UsedUnitSpellings;

  // Predeclared types (owned by the symbol store or by Types).
  TStructuredType *ByteType = nullptr, *BooleanType = nullptr, *CharType = nullptr, *WordType = nullptr,
                  *ShortType = nullptr, *IntegerType = nullptr, *LongintType = nullptr, *DwordType = nullptr,
                  *RealType = nullptr, *PointerType = nullptr, *RomPointerType = nullptr, *UnknownType = nullptr;

  // Flags and values the declaration, built-in and assembler parts set and
  // GenerateUnit writes out.
  uint8_t ClockDependent = 0;
  uint8_t ForceRecompile = 0;
  uint8_t ContextSavingDisabled = 0;
  int32_t OrgAllAddress = -1;
  TStringList OrgRoutines;
  uint8_t InImplementation = 0;
  uint8_t AtGlobalLevel = 1;
  // The routine whose block the routines being declared stand in (nil at
  // the outer level); it becomes their Enclosing.
  TFunction *OuterRoutine = nullptr;
  TProceduresList AuxRoutines;  // names routines that Routines owns; never frees them
  TFunction *CurrentAuxRoutine = nullptr;
  int32_t AuxRoutineCounter = 0;
  std::unique_ptr<TMapList> BlockPairs;
  uint8_t InAsmBlock = 0;

  // Working state shared by the expression, statement and built-in parts.
  int32_t TempCounter = 0;
  int32_t LabelCounter = 0;
  TStringList LiteralNames;
  TStringList ActiveForVariables;
  std::string PendingComment;

  // --- owned objects
  std::unique_ptr<TPascalParser> Tokenizer;
  std::unique_ptr<TPascalPreprocessor> Preprocessor;
  std::unique_ptr<TMIRmachine> Mir;
  std::unique_ptr<TNewVirtualMachine> CodeGenerator;  // exists only during Compile
  TQOBFile *UnitRecords = nullptr;  // the code generator's record list
  // When KeepUnitObject is set, a Compile that succeeds leaves the records of
  // the unit object it wrote in KeptUnitObject (their Id numbers aside, what
  // reading the file back gives), so that the build can link them without
  // reading the file again. Emptied by every Compile.
  bool KeepUnitObject = false;
  std::unique_ptr<TQOBFile> KeptUnitObject;
  // What this build knows of its unit objects' freshness, shared with the
  // compilers of the used units; made by the uses clause when the host
  // gives none (or one of another device, clock or build type).
  std::shared_ptr<TUnitFreshness> Freshness;

  // --- host-facing operations
  virtual void SetDevice(const std::string &Name);
  virtual void SetFileName(const std::string &Path);
  virtual void SetSource(const std::string &Text, int32_t FirstLine);
  virtual int32_t Compile(bool AsUnit);

  // --- messages
  virtual bool Expect(const std::string &Text);
  virtual int32_t Error(int32_t Number, int32_t Position, const std::string &Arg1 = {}, const std::string &Arg2 = {});
  // An error a parse step meets only because an earlier error skipped the
  // text it looked for: counted and skipped past as Error does, reported
  // only when no error has been counted before it.
  int32_t FollowOnError(int32_t Number, int32_t Position, const std::string &Arg1 = {}, const std::string &Arg2 = {});
  virtual int32_t Hint(int32_t Number, int32_t Position, const std::string &Arg1 = {}, const std::string &Arg2 = {});
  virtual int32_t Warning(int32_t Number, int32_t Position, const std::string &Arg1 = {},
                          const std::string &Arg2 = {});
  // Position of the current token (line << 16 | column); 0 before priming.
  int32_t CurrentPosition() const;

  // --- nesting
  // Statements, expression factors, type denoters and routine blocks nest by
  // recursion of their parse operations, and each level of any of them
  // counts one. The first level past MaxNesting is error 54 at the token
  // that opens it and is not parsed, so that no source (however deep its
  // nesting) runs the compiler out of stack; real programs stay far below.
  static constexpr int32_t MaxNesting = 200;
  int32_t NestingDepth = 0;
  // Enters one level; false past MaxNesting (error 54, reported when no
  // error was counted before). Each call needs its LeaveNesting, whatever
  // the answer: TNestingLevel pairs them.
  bool EnterNesting();
  void LeaveNesting() { --NestingDepth; }
  class TNestingLevel {
  public:
    explicit TNestingLevel(TPascalCompiler &C) : FCompiler(C), FEntered(C.EnterNesting()) {}
    ~TNestingLevel() { FCompiler.LeaveNesting(); }
    TNestingLevel(const TNestingLevel &) = delete;
    TNestingLevel &operator=(const TNestingLevel &) = delete;
    explicit operator bool() const { return FEntered; }

  private:
    TPascalCompiler &FCompiler;
    bool FEntered;
  };
  // Error 54 at the next token (the one that opens a level too many).
  void ReportNestingTooDeep();
  // Levels of arrays, records and pointers in one type, whether written in
  // one denoter or built up through named types: the walks of types (sizes,
  // texts, the type records of unit objects and their reading back) follow
  // them to this depth and no further.
  static constexpr int32_t MaxTypeNesting = 30;
  // False after error 54 (reported when no error was counted before) for a
  // type deeper than MaxTypeNesting.
  bool TypeNestingFits(const TStructuredType *Type);

  // --- tokens
  // Advances one token; returns the new current token's lower-case text.
  // The texts below stay valid until the tokenizer has moved three tokens on.
  const std::string &NextToken();
  std::string NextToken(std::string &Text);
  void SkipToStatementEnd();
  // Lower-case texts of the window; "" where the window has no token.
  const std::string &CurrentText() const;
  const std::string &CurrentTextAsWritten() const;
  const std::string &NextText() const;       // Lookahead1
  const std::string &AfterNextText() const;  // Lookahead2
  bool AtEndOfText() const;

  // --- directives and tokenizer events
  virtual void OnComment(const std::string &Text);
  virtual void OnDirective(const std::string &Text);
  virtual void HandleDirective(const std::string &Text);
  virtual void OnEndOfLine();

  // --- progress
  virtual int32_t ReportProgress();
  virtual int32_t ReportCompileStart();
  // Whether the host answered a progress report of this compile (or of a
  // used unit's it started) with a cancel: the compile then stops at the
  // next token it reads (TCompileCancelled), wherever it is.
  bool CancelRequested() const { return FCancelRequested; }

  // --- callbacks given to the MIR machine and the code generator
  void GetSourcePosition(std::string &File, int32_t &Line) const;
  void NoteRoutineCall(const std::string &CallerLinkName, const std::string &CalleeLinkName);

  // --- per-compilation reset
  void ResetTables();
  void DeclareBuiltinTypes();
  TStructuredType *FindType(const std::string &Name);

  // --- the parsing and generation steps of the later parts. Until a step is
  // part of this build it reports error 21 naming itself and fails.
  virtual int32_t ParseProgramHeader();
  virtual int32_t ParseUnitHeader();
  // Unit records, the uses clause and used-unit loading.
#include "compiler/unPascalCompilerUnits.inc"

  // Program structure, types, routines, variables and constants.
#include "compiler/unPascalCompilerDeclarations.inc"
  // Operands, expressions, designators, assignment and statements.
#include "compiler/unPascalCompilerStatements.inc"
  // Built-in routines and inline assembler blocks.
#include "compiler/unPascalCompilerBuiltins.inc"

protected:
  // While OnProgress is set, NextToken reports "Compiling <file>" with the
  // position of the token at hand every PollTokens tokens (a compile that
  // reads no used unit reports nothing else for as long as it runs: some
  // hundredths of a second of parsing, and the code of the routines parsed
  // meanwhile), and throws TCompileCancelled when the host answers with a
  // cancel; once cancelled, at each token. A unit of a given text reports
  // at the same tokens in every build.
  static constexpr uint32_t PollTokens = 4096;
  void PollCancel();
  bool FCancelRequested = false;
  uint32_t FTokensSincePoll = 0;
  // Reports that a compilation step is not part of this build (error 21)
  // and returns 1.
  int32_t StepNotAvailable(const std::string &Step);
  std::unique_ptr<TErrorStructure> MakeMessage(int32_t Number, int32_t Position, std::string Text, uint8_t Kind) const;
  // The file a message lies in when it is not the compiled source (an
  // included file); empty otherwise.
  std::string MessageFileName;
};

class TPascalCompilerPic : public TPascalCompiler {
public:
  TPascalCompilerPic() = default;
#include "compiler/unPascalCompilerPicDeclarations.inc"
#include "compiler/unPascalCompilerPicStatements.inc"
#include "compiler/unPascalCompilerPicUnits.inc"
#include "compiler/unPascalCompilerPicBuiltins.inc"
};
