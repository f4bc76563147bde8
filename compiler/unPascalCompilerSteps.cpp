// Program and unit headers, and the compilation steps that this build does
// not hold yet: each of those reports error 21 naming itself and fails, so a
// compilation never reports success for work it did not do.
#include "codegen/unNewVirtualMachine.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unPascalParser.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

int32_t TPascalCompiler::StepNotAvailable(const std::string &Step) {
  Error(21, CurrentPosition(), Step + " is not available in this build", "");
  return 1;
}

// program-header = "program" identifier ";"   (unit-header likewise)
// Name and NamePosition receive the name as written and where it stands
// (left empty when there is none).
static int32_t ParseHeader(TPascalCompiler &C, const char *Keyword, std::string &Name, int32_t &NamePosition) {
  TPascalParser &t = *C.Tokenizer;
  while (t.CurrentToken && t.CurrentToken->Kind == ptkComment) {
    if (C.AtEndOfText()) return 1;
    C.NextToken();
  }
  if (C.Expect(Keyword) && std::string(Keyword) == "unit") return 0;
  C.NextToken();
  // Past a missing keyword the parse has moved on: the token there is not the name.
  if (t.CurrentToken->Kind != ptkIdentifier) {
    C.FollowOnError(1, C.CurrentPosition(), t.CurrentToken->Text, "");
  } else if (C.ErrorCount == 0) {
    Name = t.CurrentToken->Text;
    NamePosition = C.CurrentPosition();
  }
  C.NextToken();
  C.Expect(";");
  return 0;
}

int32_t TPascalCompiler::ParseProgramHeader() {
  try {
    std::string name;
    int32_t position = 0;
    return ParseHeader(*this, "program", name, position);
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseUnitHeader() {
  try {
    std::string name;
    int32_t position = 0;
    const int32_t result = ParseHeader(*this, "unit", name, position);
    // A unit is the unit of its file's name: that is the name a uses
    // clause finds it by and its symbols are linked under. A header that
    // names another unit (a typo, a file renamed) is said, and the unit
    // is compiled as its file's.
    const std::string own = BareUnitName(FileName);
    if (!name.empty() && !own.empty() && !SameText(name, own)) {
      ++HintCount;
      if (OnWarning)
        OnWarning(MakeMessage(0, position,
                              "Warning: The header names the unit '" + name + "', but its file " +
                                  ExtractFileName(FileName) + " makes it the unit '" + own +
                                  "': uses clauses name a unit by its file's name, so rename the file or the unit",
                              mkWarning));
    }
    return result;
  } catch (const std::exception &) {
    return 1;
  }
}
