// The preprocessor of the compiler: comments become blanks, the conditional
// directives select the text that is compiled, {$define}/{$undefine} maintain
// the symbols, and {$I}/{$include} pull in other files (see PppParser.h for
// the rules). The output keeps the line and column of every source character
// outside included text.
//
// The compiler fills Defines before each run (device name, its first three
// characters, "kolvaICD" in ICD builds, extra symbols) and reports a failure
// (an EPppError) as error 32 with the exception's message. Every run starts
// from a fresh symbol state: symbols never carry over between runs or units.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "PppParser.h"
#include "PppState.h"
#include "platform/TStringList.h"

class TPascalPreprocessor {
public:
  TPascalPreprocessor();

  bool ProcessIncludes = true;
  bool ProcessDefines = true;
  bool StripComments = true;
  // Symbols defined before the source is read, in order.
  TStringList Defines;
  // Path of the source (its folder is searched first for include files);
  // may be empty.
  std::string FileName;
  // Folders searched for include files after the source's folder.
  TStringList SearchPaths;
  // Reads include files; empty: the file system (tests and fuzzing supply
  // their own).
  TIncludeReader IncludeReader;

  void AddDefine(const std::string &Symbol) { Defines.Add(Symbol); }
  void Define(const std::string &Symbol) { AddDefine(Symbol); }
  void ClearDefines() { Defines.Clear(); }
  void ClearSymbols() { ClearDefines(); }

  // Preprocesses `Input` into `OutputText` and Output. Raises EPppError on
  // failure, leaving both empty.
  void Preprocess(std::string_view Input, std::string &OutputText);
  // The same, returning Output (the output is made once, not copied).
  const std::string &Process(std::string_view Input);

  // The files the last run's includes read, in the order they were read.
  std::vector<TIncludedFile> IncludedFiles;

  // Result of the last run; empty after a failed run.
  const std::string &Output() const { return FOutput; }
  // Hands the output over, leaving it empty.
  std::string TakeOutput() { return std::move(FOutput); }

private:
  std::string Run(std::string_view Input);
  std::string FOutput;
};
