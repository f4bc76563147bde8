#include "unPascalPreprocessor.h"

TPascalPreprocessor::TPascalPreprocessor() {
  Defines.Duplicates = TDuplicates::dupAccept;
}

void TPascalPreprocessor::Preprocess(const std::string &Input, std::string &OutputText) {
  FOutput.clear();
  OutputText.clear();
  IncludedFiles.clear();
  TSimplePppState state(1033);
  state.SetOptions(PppOptions((ProcessIncludes ? poProcessIncludes : 0) | (ProcessDefines ? poProcessDefines : 0) |
                              (StripComments ? poStripComments : 0)));
  state.PushState();
  TPppIncludeContext includes;
  includes.SearchPaths = &SearchPaths;
  includes.Reader = IncludeReader;
  if (!FileName.empty()) includes.OpenFiles.push_back(CanonicalFileKey(FileName));

  TPppParser parser(Input, state, includes, FileName);
  for (int i = 0; i < Defines.Count(); ++i) parser.Define(Defines[i]);
  std::string result = parser.Parse();
  state.PopState();
  IncludedFiles = std::move(includes.Included);
  FOutput = result;
  OutputText = std::move(result);
}

const std::string &TPascalPreprocessor::Process(const std::string &Input) {
  std::string out;
  Preprocess(Input, out);
  return FOutput;
}
