#include "unPascalPreprocessor.h"

TPascalPreprocessor::TPascalPreprocessor() {
  Defines.Duplicates = TDuplicates::dupAccept;
}

std::string TPascalPreprocessor::Run(std::string_view Input) {
  IncludedFiles.clear();
  TSimplePppState state(1033);
  state.SetOptions(PppOptions((ProcessIncludes ? poProcessIncludes : 0) | (ProcessDefines ? poProcessDefines : 0) |
                              (StripComments ? poStripComments : 0)));
  state.PushState();
  TPppIncludeContext includes;
  includes.SearchPaths = &SearchPaths;
  includes.Reader = IncludeReader;
  if (!FileName.empty()) includes.OpenFiles.push_back(CanonicalFileKey(FileName));
  // The parser reads the input where it is and makes the output once: a
  // unit's text is held no more than twice (input and output).
  TPppParser parser(Input, state, includes, FileName);
  for (int i = 0; i < Defines.Count(); ++i) parser.Define(Defines[i]);
  std::string result = parser.Parse();
  state.PopState();
  IncludedFiles = std::move(includes.Included);
  return result;
}

void TPascalPreprocessor::Preprocess(std::string_view Input, std::string &OutputText) {
  FOutput.clear();
  OutputText.clear();
  std::string result = Run(Input);
  FOutput = result;
  OutputText = std::move(result);
}

const std::string &TPascalPreprocessor::Process(std::string_view Input) {
  FOutput.clear();
  FOutput = Run(Input);
  return FOutput;
}
