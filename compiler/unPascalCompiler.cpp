/*
 * Drives the compilation of one source unit: holds the per-unit tables, feeds the text to the
 * tokenizer, runs the parse steps in order and passes messages to the host. SetDevice and
 * SetFileName must come before SetSource, which preprocesses the text according to both and loads
 * the tokenizer; Compile then resets the tables, primes the token window and parses header, uses
 * clause and block before generating code. ErrorCount is the shared state that makes later steps
 * wind down after a failure. Directives, MIR errors and host cancellation come in through
 * callbacks and exceptions while tokens are being read.
 */
#include "unPascalCompiler.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "codegen/unMIRmachine.h"
#include "codegen/unNewVirtualMachine.h"
#include "codegen/unP16CodeGen.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaConstants.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalParser.h"
#include "compiler/unPascalPreprocessor.h"
#include "compiler/unQobFile.h"
#include "compiler/unRoutineStream.h"
#include "platform/Crc32.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

TCodeGeneratorFactory CodeGeneratorFactory;

TPascalCompiler::TPascalCompiler()
    : Routines(std::make_unique<TProceduresList>()),
      Variables(std::make_unique<TVariablesList>()),
      Types(std::make_unique<TStructuredTypeKontejner>()),
      BlockPairs(std::make_unique<TMapList>()),
      Tokenizer(std::make_unique<TPascalParser>()),
      Preprocessor(std::make_unique<TPascalPreprocessor>()),
      Mir(std::make_unique<TMIRmachine>()) {
  // The callbacks below capture this, so they hold only while the object stays at its address; the
  // header deletes copying for the class.
  Tokenizer->Comment = [this](const std::string &Text) { OnComment(Text); };
  Tokenizer->EndOfLine = [this] { OnEndOfLine(); };
  Tokenizer->onDirective = [this](const std::string &Text) { OnDirective(Text); };
  Mir->OnGetSourcePosition = [this](std::string &File, int32_t &Line) { GetSourcePosition(File, Line); };
  // A MIR error may carry fewer than two arguments; the absent ones become empty strings. Going
  // through Error means it is counted, and the parse skips to the end of the statement, as for an
  // error found by the parser.
  Mir->OnError = [this](const TMirError &E) {
    Error(E.Number, E.Position, E.Args.size() > 0 ? E.Args[0] : std::string(),
          E.Args.size() > 1 ? E.Args[1] : std::string());
  };
  // SymbolStore is still null here, so this adds only the "unknown" type to Types. The full set is
  // declared when ResetTables runs with a store set.
  DeclareBuiltinTypes();
  Stream = std::make_unique<TRoutineStream>();
}

// Defined here because the header only forward-declares several of the classes held by unique_ptr,
// and deleting them needs their full definitions.
TPascalCompiler::~TPascalCompiler() = default;

// ---------------------------------------------------------------- set-up

void TPascalCompiler::SetDevice(const std::string &Name) {
  // The family is found by substring in the upper-case name, so "p18f4520" sets IsPic18 and clears
  // TargetIsPic16. TargetIsPic16 is just the opposite of IsPic18 and does not look at
  // Is16BitFamily.
  Device = Name;
  std::string upper = UpperCase(Name);
  IsPic18 = upper.find("P18") != std::string::npos;
  Is16BitFamily = upper.find("P30") != std::string::npos || upper.find("P24") != std::string::npos ||
                  upper.find("P33") != std::string::npos;
  Mir->TargetIsPic16 = !IsPic18;
}

// Must precede SetSource, which compares UnitName with Device to decide whether the text is
// preprocessed at all.
void TPascalCompiler::SetFileName(const std::string &Path) {
  FileName = Path;
  UnitName = LowerCase(BareUnitName(Path));
}

// The checksum and byte count cover Source with its byte order mark, while the preprocessor and
// tokenizer get Text without it. ErrorCount is not reset here, so errors are measured as a
// difference and kept in SourceErrorCount for Compile to restore.
void TPascalCompiler::SetSource(const std::string &Source, int32_t FirstLine) {
  // A byte order mark that an editor wrote before the first line is no part
  // of the program: it is read as the text it stands before.
  const std::string_view Text = WithoutByteOrderMark(Source);
  std::string text;
  SourceErrorCount = 0;
  IncludedFiles.clear();
  // The file's own bytes, as the staleness check reads them.
  SourceChecksum = Crc32(Source);
  SourceBytes = int64_t(Source.size());
  // A device unit is read as written, whoever compiles it: its directives
  // (such as the register naming switch) are the compiler's own, and its
  // object must not depend on which caller compiled it first.
  if (UsePreprocessor && !(Device.size() && SameText(UnitName, Device))) {
    // Symbols of an earlier text must go first, or its defines would steer this one. The device is
    // then defined twice over, in full and by its first three characters: "P16F877A" defines
    // "P16F877A" and "P16".
    Preprocessor->ClearSymbols();
    Preprocessor->Define(Device);
    Preprocessor->Define(Device.substr(0, 3));
    if (IcdBuild) Preprocessor->Define("kolvaICD");
    for (int i = 0; i < ExtraDefines.Count(); ++i) Preprocessor->Define(ExtraDefines[i]);
    Preprocessor->FileName = FileName;
    Preprocessor->SearchPaths.Assign(SearchPaths);
    try {
      Preprocessor->Process(Text);
    } catch (const EPppLexerError &E) {
      // The error's own place, in the included file when it lies in one, so
      // that the messages window lists its line and jumps to it.
      const int32_t before = ErrorCount;
      MessageFileName = E.FileName;
      Error(32, PackPosition(std::clamp(E.Line, 1, 0xFFFF), std::clamp(E.Column, 1, 0xFFFF)), E.what(), "");
      // Cleared at once, since MakeMessage would otherwise put the included file's name on later
      // messages of the main source.
      MessageFileName.clear();
      SourceErrorCount = ErrorCount - before;
    } catch (const std::exception &E) {
      // A failure that is no fault of the text has no place in it.
      const int32_t before = ErrorCount;
      Error(32, 0, E.what(), "");
      SourceErrorCount = ErrorCount - before;
    }
    text = Preprocessor->TakeOutput();
    IncludedFiles = std::move(Preprocessor->IncludedFiles);
  } else {
    text = Text;
  }
  constexpr std::string_view kContextSaving = "disablecontextsaving";
  // Folds only the letter from the text, because the searched word is already lower case: 'D' (68)
  // becomes 100, which is 'd'. The search knows nothing of tokens, so it tells only that the word
  // occurs somewhere in the text to be compiled.
  auto sameLetter = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b; };
  MentionsContextSaving =
      std::search(text.begin(), text.end(), kContextSaving.begin(), kContextSaving.end(), sameLetter) != text.end();
  // Taken before the text is moved into the tokenizer. It is the length after preprocessing, the
  // maximum that progress reports give beside a token's position.
  SourceLength = int32_t(text.size());
  // The tokenizer holds the only copy of the text it reads.
  Tokenizer->SetLine(std::move(text), FirstLine);
}

// ---------------------------------------------------------------- compile

int32_t TPascalCompiler::Compile(bool AsUnit) {
  // Adds up the failures of the steps; 0 means success. Uses, block and code generation each run
  // only while it is still 0, and an exception sets it to 1.
  int32_t Result = 0;
  FCancelRequested = false;
  FTokensSincePoll = 0;
  try {
    // 1. The code generator of the family, when this build has one.
    ActiveForVariables.Clear();
    CodeGenerator.reset();
    // UnitRecords only points into UnitRecordList, so it is cleared before that list is replaced
    // below.
    UnitRecords = nullptr;
    KeptUnitObject.reset();
    Stream = std::make_unique<TRoutineStream>();
    UnitRecordList = std::make_unique<TQOBFile>();
    CodeTableReaders.clear();
    // The PIC16 interrupt entry saves W in the last scratch cell(s).
    Mir->ScratchAreaBytes = IsPic18 ? 16 : Pic16ScratchAreaBytes(IcdBuild != 0);
    // The factory may be unset. CodeGenerator and UnitRecords then both stay null, and the code
    // that uses them below tests for that.
    if (CodeGeneratorFactory) CodeGenerator = CodeGeneratorFactory(IsPic18 != 0);
    if (CodeGenerator) {
      CodeGenerator->IcdBuild = IcdBuild;
      // Noted once the whole unit is generated (GenerateCodeRecords).
      CodeGenerator->OnRoutineCall = [this](const std::string &Caller, const std::string &Callee) {
        Stream->Calls.emplace_back(Caller, Callee);
      };
      CodeGenerator->Device = Device;
      UnitRecords = UnitRecordList.get();
    }
    // 2.-3.
    CompiledUnits.Clear();
    // Also empties Defines and zeroes ErrorCount, so it has to run before the tokenizer is primed
    // and before the preprocessing errors are put back.
    ResetTables();
    // A text whose preprocessing failed is empty: that error stays counted,
    // so the unit fails and its empty text is not reported on as well.
    ErrorCount = SourceErrorCount;
    // 4. Prime the tokenizer; a leading directive reaches OnDirective at once.
    Tokenizer->Prime();
    // 5. The main routine.
    auto *main = new TFunction;
    main->SetFile(FileName);
    main->SetName(AsUnit ? BareUnitName(FileName) + "_main" : std::string("main"));
    // Routines takes ownership; MainRoutine and CurrentRoutine are plain pointers into it and
    // become invalid when ResetTables replaces the list.
    Routines->Add(main);
    MainRoutine = CurrentRoutine = main;
    // 6. Header.
    int32_t header;
    // A define of ___def_file made by a directive read during priming selects the unit header even
    // when AsUnit is false.
    if (AsUnit || Defines.IndexOf("___def_file") >= 0) {
      IsUnit = 1;
      header = ParseUnitHeader();
    } else {
      IsUnit = 0;
      header = ParseProgramHeader();
    }
    // 7. Uses, block, end.
    Result = header + ParseUsesClause();
    if (Result == 0) Result += ParseUses();
    if (Result == 0) {
      int32_t block = ParseBlock();
      // The window looks one token ahead: the first NextToken makes "implementation" current, the
      // second the token after it, which must be "end". The "." is then read in the same way as
      // for a text without this part.
      if (NextText() == "implementation") {
        NextToken();
        NextToken();
        Expect("end");
      }
      NextToken();
      Expect(".");
      // ErrorCount is added so that an error counted during the block fails the unit even if the
      // parse step returned 0: block 0 with two counted errors gives 2, and the unit object is not
      // kept.
      Result += block + ErrorCount;
      if (Result == 0 && PendingErrors.empty()) ReportStatementTemporaries();
      Result += GenerateUnit();
      // (GenerateUnit reports what the parse held back before it optimises;
      // whatever is left is reported here.)
      if (!PendingErrors.empty()) {
        const int32_t before = ErrorCount;
        ReportPendingErrors();
        Result += ErrorCount - before;
      }
      // A unit generated without error has been written from these records.
      if (KeepUnitObject && Result == 0 && UnitRecords) {
        KeptUnitObject = std::make_unique<TQOBFile>();
        // Swapping hands the records over without copying them. It must happen before
        // UnitRecordList is reset below, which then frees only what the fresh object held.
        KeptUnitObject->SwapRecords(*UnitRecords);
      }
      UnitRecords = nullptr;
      CodeGenerator.reset();
      UnitRecordList.reset();
    }
  } catch (const std::exception &) {
    // Errors held back by the parse are still reported, but the exception's own text is not. A
    // cancelled compile ends here too, because TCompileCancelled is a std::exception.
    ReportPendingErrors();
    ++ErrorCount;
    Result = 1;
  }
  return Result;
}

// Gives each compile fresh tables, so pointers into the old ones are invalid afterwards. The new
// Types list must exist before DeclareBuiltinTypes fills it, and the type references can be looked
// up only after that.
void TPascalCompiler::ResetTables() {
  TypeAliasNames.Clear();
  TypeAliasTargets.Clear();
  Variables = std::make_unique<TVariablesList>();
  Routines = std::make_unique<TProceduresList>();
  Types = std::make_unique<TStructuredTypeKontejner>();
  MainRoutine = CurrentRoutine = nullptr;
  MainVariables.Reset();
  DeclareBuiltinTypes();
  BlockPairs = std::make_unique<TMapList>();
  OrgRoutines.Clear();
  // The auxiliary routines are owned by Routines; this list only names them.
  while (!AuxRoutines.Empty()) AuxRoutines.Extract(AuxRoutines.Count() - 1);
  CurrentAuxRoutine = nullptr;
  // This array and names run in parallel: entry i of one belongs to entry i of the other, so an
  // added type needs a line in both at the same place.
  TStructuredType **refs[] = {&BooleanType, &ByteType,    &CharType, &WordType,    &ShortType,      &IntegerType,
                              &LongintType, &DwordType,   &RealType, &PointerType, &RomPointerType, &UnknownType};
  static const char *const names[] = {"boolean", "byte", "char", "word",  "short",     "integer",
                                      "longint", "dword", "real", "?ptr", "?ptrconst", "unknown"};
  TStructuredType *unknown = FindType("unknown");
  // Without a symbol store only "unknown" is declared, so all the references share that one type.
  for (size_t i = 0; i < std::size(names); ++i) *refs[i] = SymbolStore ? FindType(names[i]) : unknown;
  ErrorCount = 0;
  HintCount = 0;
  NestingDepth = 0;
  TempCounter = 0;
  AuxRoutineCounter = 0;
  AtGlobalLevel = 1;
  OuterRoutine = nullptr;
  LiteralNames.Clear();
  ForgetStoreVariables();
  LabelCounter = 0;
  UsedUnitNames.Clear();
  UsedUnitSpellings.Clear();
  // A unit already in the list is skipped. The lower-case name and the original spelling are added
  // together, so the same index in both lists means the same unit.
  for (int i = 0; i < ImplicitUnits.Count(); ++i)
    if (UsedUnitNames.IndexOf(ImplicitUnits[i]) < 0) {
      UsedUnitNames.Add(LowerCase(ImplicitUnits[i]));
      UsedUnitSpellings.Add(ImplicitUnits[i]);
    }
  Defines.Clear();
  Mir->Reset();
  ResetStatementState();
}

// With a store, the predeclared types live there and outlast this compiler; without one, only
// "unknown" is put into this unit's own Types.
void TPascalCompiler::DeclareBuiltinTypes() {
  auto simple = [](const std::string &name, int32_t size, uint8_t kind) {
    auto *t = new TStructuredType;
    t->SetName(name);
    t->Kind = kind;
    t->Size = size;
    return t;
  };
  if (!SymbolStore) {
    if (!Types->FindType("unknown")) Types->AddObject("unknown", simple("unknown", 0, stkSimple));
    return;
  }
  struct Row {
    const char *Name;
    int32_t Size;
    uint8_t Kind;
  };
  // Sizes are in bytes. A Pascal identifier cannot contain "?", so the two pointer entries cannot
  // clash with a type declared in source.
  static constexpr Row rows[] = {
      {"byte", 1, stkSimple},    {"char", 1, stkSimple},     {"short", 1, stkSimple},     {"word", 2, stkSimple},
      {"integer", 2, stkSimple}, {"dword", 4, stkSimple},    {"longint", 4, stkSimple},   {"real", 4, stkSimple},
      {"unknown", 0, stkSimple}, {"?ptrconst", 1, stkPointer}, {"?ptr", 1, stkPointer},
  };
  // The store is shared by successive compilations, so types already there are left alone;
  // replacing them would break pointers other symbols hold.
  for (const Row &r : rows)
    if (!SymbolStore->Types.FindType(r.Name)) SymbolStore->Types.AddObject(r.Name, simple(r.Name, r.Size, r.Kind));
}

// The unit's own types hide those of the store, and aliases come last. With "tcount" an alias of
// "word" and no type of that name, the call repeats with "word" and finds the store's entry. An
// alias naming itself is not followed, as that would recurse without end. The answer is null when
// nothing matches.
TStructuredType *TPascalCompiler::FindType(const std::string &Name) {
  if (TStructuredType *t = Types->FindType(Name)) return t;
  if (SymbolStore) {
    if (TStructuredType *t = SymbolStore->Types.FindType(Name)) return t;
    int i = TypeAliasNames.IndexOf(Name);
    if (i >= 0 && !SameText(TypeAliasTargets[i], Name)) return FindType(TypeAliasTargets[i]);
  }
  return nullptr;
}

// ---------------------------------------------------------------- messages

std::unique_ptr<TErrorStructure> TPascalCompiler::MakeMessage(int32_t Number, int32_t Position, std::string Text,
                                                              uint8_t Kind) const {
  auto e = std::make_unique<TErrorStructure>();
  e->Number = Number;
  e->Position = Position;
  e->FileName = ExtractFileName(MessageFileName.empty() ? FileName : MessageFileName);
  // What a message quotes of the source (a token, a name) is shown in whole
  // characters, whatever the file's encoding.
  e->Text = ReadableSourceText(Text);
  e->Kind = Kind;
  return e;
}

int32_t TPascalCompiler::CurrentPosition() const {
  const TToken *t = Tokenizer->CurrentToken.get();
  return t ? PackPosition(t->Line, t->Column) : 0;
}

// Checks the current token without reading on, so callers advance first. True means the token was
// wrong, which lets callers add the answer to a failure count.
bool TPascalCompiler::Expect(const std::string &Text) {
  try {
    if (CurrentText() == LowerCase(Text)) return false;
    // Past an earlier error the parse only winds down from where that error
    // skipped to: a token missing there is no fault of the text.
    const bool windingDown = ErrorCount > 0;
    ++ErrorCount;
    if (windingDown)
      FollowOnError(4, CurrentPosition(), Text, CurrentTextAsWritten());
    else
      Error(4, CurrentPosition(), Text, CurrentTextAsWritten());
  } catch (const std::exception &) {
  }
  return true;
}

// The list is swapped out before any handler runs, so Error, which calls this first, finds it
// empty and nothing is reported twice. Unlike Error it skips no text, since the parse has already
// moved past these places.
void TPascalCompiler::ReportPendingErrors() {
  std::vector<TPendingError> pending;
  pending.swap(PendingErrors);
  for (const TPendingError &e : pending) {
    // Every held-back error is counted, but from the 100th on none is shown.
    if (++ErrorCount >= 100) continue;
    try {
      if (OnError) OnError(MakeMessage(e.Number, e.Position, CompilerErrorText(e.Number, e.Arg1, e.Arg2), mkError));
    } catch (const std::exception &) {
    }
  }
}

// Returns a nonzero value for the caller to add to its failures. Skipping to the statement's end
// lets the parse go on from a known place; from the 100th error on there is neither a message nor
// a skip.
int32_t TPascalCompiler::Error(int32_t Number, int32_t Position, const std::string &Arg1, const std::string &Arg2) {
  // What the parse met before it, first.
  if (!PendingErrors.empty()) ReportPendingErrors();
  ++ErrorCount;
  if (ErrorCount >= 100) return Number;
  try {
    if (OnError) OnError(MakeMessage(Number, Position, CompilerErrorText(Number, Arg1, Arg2), mkError));
    SkipToStatementEnd();
  } catch (const std::exception &) {
    return 1;
  }
  return Number;
}

int32_t TPascalCompiler::FollowOnError(int32_t Number, int32_t Position, const std::string &Arg1,
                                       const std::string &Arg2) {
  if (ErrorCount == 0) return Error(Number, Position, Arg1, Arg2);
  try {
    // Counts and skips as Error does, but leaves OnError out.
    if (++ErrorCount < 100) SkipToStatementEnd();
  } catch (const std::exception &) {
    return 1;
  }
  return Number;
}

// The level is counted even when it is refused, which is why LeaveNesting must follow in both
// cases. With MaxNesting at 200, level 200 answers true and level 201 false.
bool TPascalCompiler::EnterNesting() {
  if (++NestingDepth <= MaxNesting) return true;
  // Past an earlier error the parse is only winding down.
  if (ErrorCount == 0) ReportNestingTooDeep();
  return false;
}

void TPascalCompiler::ReportNestingTooDeep() {
  // The token that opens the refused level is still the lookahead, not the current one. Without a
  // lookahead that has a line, the current position is used.
  const TToken *next = Tokenizer->Lookahead1.get();
  const int32_t position = next && next->Line > 0 ? PackPosition(next->Line, next->Column) : CurrentPosition();
  Error(54, position, "more than " + std::to_string(MaxNesting), "");
}

// Hints and warnings share HintCount and leave ErrorCount alone, so they never fail a compile; 1
// comes back only when the handler throws.
int32_t TPascalCompiler::Hint(int32_t Number, int32_t Position, const std::string &Arg1, const std::string &Arg2) {
  ++HintCount;
  try {
    if (OnWarning) OnWarning(MakeMessage(Number, Position, CompilerHintText(Number, Arg1, Arg2), mkHint));
  } catch (const std::exception &) {
    return 1;
  }
  return 0;
}

int32_t TPascalCompiler::Warning(int32_t Number, int32_t Position, const std::string &Arg1, const std::string &Arg2) {
  if (Number == 13) {
    // Warning 13 is dropped before it is counted when its argument contains one of these two
    // names, in whatever letter case.
    std::string lower = LowerCase(Arg1);
    if (lower.find("eth_enc28j60_utils") != std::string::npos || lower.find("eth_j60_utils") != std::string::npos)
      return 0;
  }
  ++HintCount;
  try {
    if (OnWarning) OnWarning(MakeMessage(Number, Position, CompilerHintText(Number, Arg1, Arg2), mkWarning));
  } catch (const std::exception &) {
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- tokens

namespace {
// The text accessors return references, so they need an object that outlives the call for the case
// of a missing token.
const std::string kNoToken;
}  // namespace

const std::string &TPascalCompiler::NextToken() {
  // Without OnProgress nothing is counted and nothing can cancel here. Otherwise the 4096th call
  // polls and restarts the count, so the next poll falls on the 8192nd; after a cancel each call
  // goes to PollCancel and throws.
  if (OnProgress && (FCancelRequested || ++FTokensSincePoll >= PollTokens)) PollCancel();
  return Tokenizer->Advance().LowerText;
}

// The cancel is remembered because several callers, such as Expect and SkipToStatementEnd, swallow
// std::exception. The next token read then throws again, without asking the host, until the
// exception gets through to Compile.
void TPascalCompiler::PollCancel() {
  if (!FCancelRequested) {
    FTokensSincePoll = 0;
    bool cancel = false;
    const int32_t position = Tokenizer->CurrentToken ? Tokenizer->CurrentToken->Position : 0;
    OnProgress("Compiling " + ExtractFileName(FileName), position, SourceLength, cancel);
    if (!cancel) return;
    FCancelRequested = true;
  }
  throw TCompileCancelled();
}

std::string TPascalCompiler::NextToken(std::string &Text) {
  // Copies the text, so the caller's string stays valid after the tokenizer has moved on.
  Text = NextToken();
  return Text;
}

void TPascalCompiler::SkipToStatementEnd() {
  try {
    // Bounded by the text: the window fills with end-of-text tokens.
    while (NextText() != ";" && !AtEndOfText()) NextToken();
  } catch (const std::exception &) {
  }
}

const std::string &TPascalCompiler::CurrentText() const {
  return Tokenizer->CurrentToken ? Tokenizer->CurrentToken->LowerText : kNoToken;
}

const std::string &TPascalCompiler::CurrentTextAsWritten() const {
  return Tokenizer->CurrentToken ? Tokenizer->CurrentToken->Text : kNoToken;
}

const std::string &TPascalCompiler::NextText() const {
  return Tokenizer->Lookahead1 ? Tokenizer->Lookahead1->LowerText : kNoToken;
}

const std::string &TPascalCompiler::AfterNextText() const {
  return Tokenizer->Lookahead2 ? Tokenizer->Lookahead2->LowerText : kNoToken;
}

bool TPascalCompiler::AtEndOfText() const {
  // Judges by the token after the current one, so it is already true while the last token of the
  // text is current, and also before priming.
  const TToken *t = Tokenizer->Lookahead1.get();
  return !t || t->Kind == ptkNull;
}

// ---------------------------------------------------------------- directives

void TPascalCompiler::OnComment(const std::string &) {}

void TPascalCompiler::OnDirective(const std::string &Text) { HandleDirective(Text); }

// Prefix is the length up to, but not including, the blank. For "{$define FOO}" (13 characters)
// with Prefix 8, the four characters " FOO" are cut out, which trims and lowers to "foo"; the
// closing brace is dropped.
static std::string DirectiveName(const std::string &Text, size_t Prefix) {
  if (Text.size() < Prefix + 1) return {};
  return LowerCase(Trim(Text.substr(Prefix, Text.size() - Prefix - 1)));
}

void TPascalCompiler::HandleDirective(const std::string &Text) {
  if (ErrorCount > 0) return;
  if (Text.rfind("{$define ", 0) == 0) {
    Defines.Add(DirectiveName(Text, 8));
  } else if (Text.rfind("{$undefine ", 0) == 0) {
    int i = Defines.IndexOf(DirectiveName(Text, 10));
    if (i >= 0) Defines.Delete(i);
  } else if (Text.rfind("{$ifdef ", 0) == 0) {
    bool defined = Defines.IndexOf(DirectiveName(Text, 7)) >= 0;
    auto adjust = [](const std::string &t, int &depth) {
      if (t.rfind("{$ifdef ", 0) == 0) ++depth;
      if (t.rfind("{$endif}", 0) == 0) --depth;
    };
    // Counts the open {$ifdef} directives, starting with this one. A nested one raises it to 2,
    // its {$endif} takes it back to 1, and the matching {$endif} ends the loop at 0.
    int depth = 1;
    if (!defined) {
      // The end-of-text test keeps the loop finite when the {$endif} is absent.
      while (depth > 0 && !AtEndOfText()) {
        std::string t = NextToken();
        adjust(t, depth);
        if (t.rfind("{$else}", 0) == 0) ParseStatement();
      }
      return;
    }
    while (depth > 0 && !AtEndOfText()) {
      ParseStatement();
      NextToken();
      Expect(";");
      std::string t = NextToken();
      adjust(t, depth);
      if (t.rfind("{$else}", 0) == 0)
        while (depth > 0 && !AtEndOfText()) adjust(NextToken(), depth);
      if (ErrorCount > 0) break;
    }
  }
}

void TPascalCompiler::OnEndOfLine() { throw std::runtime_error("End of line"); }

// ---------------------------------------------------------------- progress

int32_t TPascalCompiler::ReportProgress() {
  if (!OnProgress) return 0;
  try {
    bool cancel = false;
    int32_t position = Tokenizer->CurrentToken ? Tokenizer->CurrentToken->Position : 0;
    OnProgress("Compiling " + ExtractFileName(FileName), position, SourceLength, cancel);
    // Setting the count past 100 stops the parse loops and also silences further errors, since
    // Error reports only below 100. The function itself still returns 0.
    if (cancel) ErrorCount = 101;
  } catch (const std::exception &) {
    return 1;
  }
  return 0;
}

int32_t TPascalCompiler::ReportCompileStart() {
  // Cleared before the OnProgress test, so it happens for hosts without a progress handler too.
  PendingComment.clear();
  if (!OnProgress) return 0;
  try {
    bool cancel = false;
    int32_t position = Tokenizer->CurrentToken ? Tokenizer->CurrentToken->Position : 0;
    OnProgress("Compiling " + UnitName, position, SourceLength, cancel);
    // Any count above 0 stops the parse loops and keeps follow-on errors silent.
    if (cancel) ErrorCount = 21;
  } catch (const std::exception &) {
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- callbacks

void TPascalCompiler::GetSourcePosition(std::string &File, int32_t &Line) const {
  File = ExtractFileName(FileName);
  const TToken *t = Tokenizer->CurrentToken.get();
  Line = t ? t->Line : 0;
  if (InAsmBlock && Line > 0) --Line;
}

// Names that match no routine are ignored. Each callee is entered once however often it is called,
// and the entries are plain pointers to routines owned elsewhere.
void TPascalCompiler::NoteRoutineCall(const std::string &CallerLinkName, const std::string &CalleeLinkName) {
  TFunction *caller = FindRoutineByLinkName(CallerLinkName);
  TFunction *callee = FindRoutineByLinkName(CalleeLinkName);
  if (!caller || !callee) return;
  for (TFunction *f : caller->Calls)
    if (f == callee) return;
  caller->Calls.push_back(callee);
}
