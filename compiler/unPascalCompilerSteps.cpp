// Program and unit headers, and the compilation steps that this build does
// not hold yet: each of those reports error 21 naming itself and fails, so a
// compilation never reports success for work it did not do.
#include "codegen/unNewVirtualMachine.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/StrUtils.h"

int32_t TPascalCompiler::StepNotAvailable(const std::string &Step) {
  Error(21, CurrentPosition(), Step + " is not available in this build", "");
  return 1;
}

// program-header = "program" identifier ";"   (unit-header likewise)
static int32_t ParseHeader(TPascalCompiler &C, const char *Keyword) {
  TPascalParser &t = *C.Tokenizer;
  while (t.CurrentToken && t.CurrentToken->Kind == ptkComment) {
    if (C.AtEndOfText()) return 1;
    C.NextToken();
  }
  if (C.Expect(Keyword) && std::string(Keyword) == "unit") return 0;
  C.NextToken();
  // Past a missing keyword the parse has moved on: the token there is not the name.
  if (t.CurrentToken->Kind != ptkIdentifier) C.FollowOnError(1, C.CurrentPosition(), t.CurrentToken->Text, "");
  C.NextToken();
  C.Expect(";");
  return 0;
}

int32_t TPascalCompiler::ParseProgramHeader() {
  try {
    return ParseHeader(*this, "program");
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseUnitHeader() {
  try {
    return ParseHeader(*this, "unit");
  } catch (const std::exception &) {
    return 1;
  }
}
