// Walks the preprocessor's tokens and builds the output text.
//
// The output keeps the line and column of every character of the source:
// comments, directives and the text of inactive branches become blanks of the
// same length (tab, LF and CR kept), so the tokenizer's lines and columns
// still point into the source file. Only an include changes the layout: its
// text lands, line ends blanked, on the directive's line.
//
// Conditions: {$ifdef}/{$ifndef} ... [{$else} ...] {$endif}, nested freely.
// Inside an inactive branch nothing takes effect (define, undefine and
// include do nothing); only the nesting is followed. A missing {$endif} and a
// stray {$else} or {$endif} are errors with their line.
//
// Includes resolve against the including file's folder, then the search
// folders, without regard to letter case (never against the process's
// current folder). A file that includes itself, directly or through others,
// and nesting beyond MaxIncludeDepth are errors.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PppIncludedFile.h"
#include "PppLexer.h"
#include "PppState.h"
#include "platform/TStringList.h"

// Reads an include file that has been found; false when it cannot be read.
using TIncludeReader = std::function<bool(const std::string &Path, std::string &Content)>;

// What a run shares between the source and the files it includes.
struct TPppIncludeContext {
  const TStringList *SearchPaths = nullptr;
  TIncludeReader Reader;  // empty: read from the file system
  // Canonical paths of the files being expanded, outermost first (the
  // source itself when its path is known).
  std::vector<std::string> OpenFiles;
  int Depth = 0;  // include files being expanded
  // Every file an include read, in the order they were read.
  std::vector<TIncludedFile> Included;
  // The entry of Included being expanded; -1 while the source itself is.
  int32_t Expanding = -1;
};

// The file an include of `Name` finds from the text at `IncluderPath` ("" when
// unknown): the includer's folder first, then the search folders, letter
// case ignored; "" when none holds a regular file of that name.
std::string FindIncludeFile(const std::string &Name, const std::string &IncluderPath, const TStringList *SearchPaths);

// The path that identifies a file on the include stack.
std::string CanonicalFileKey(const std::string &Path);

class TPppParser {
public:
  static constexpr int MaxIncludeDepth = 16;
  static constexpr size_t MaxIncludeSize = 16u << 20;
  static constexpr size_t MaxOutputSize = 64u << 20;

  // `FileName` is the path of the text (empty when unknown); its folder is
  // where includes are looked for first. `Text` is read where it is: the
  // caller keeps it while the parser lives. A text that holds a NUL byte is
  // no source text (a binary file, a UTF-16 text) and is refused at once
  // (EPppLexerError at the first one).
  TPppParser(std::string_view Text, TPppState &State, TPppIncludeContext &Includes, std::string FileName = {},
             bool IsInclude = false);

  void Define(const std::string &Symbol) { FState.Define(Symbol); }
  // Output text of the whole input.
  std::string Parse();

private:
  struct TCondition {
    bool ParentLive;
    bool Taken;  // the first branch is live
    bool InElse;
  };

  void ParseToken(std::string &Out, std::vector<TCondition> &Conditions);
  void ParseInclude(std::string &Out);
  std::string ResolveInclude(const std::string &Name) const;
  std::string ReadInclude(const std::string &Name, const std::string &Path) const;

  std::unique_ptr<TPppLexer> FLexer;
  TPppState &FState;
  TPppIncludeContext &FIncludes;
  std::string FFileName;
};

// The blanked form of a text: same length, tab, LF and CR kept, every other
// character a blank.
void AppendBlanked(std::string &Out, std::string_view Text);
