// One fuzz step over the front of the compiler: the preprocessor, the
// tokenizer and both token sources (and the ".qdx" tokenizer) on arbitrary
// bytes. Shared by the libFuzzer target (fuzz_preprocess_tokenize.cpp) and
// the bounded GoogleTest run in tests/compiler, so both exercise the same
// checks.
//
// Input: the first byte selects options (bit 0: define X, bit 1: define Y,
// bit 2: keep comments, bit 3: no define processing); the rest is the source
// text. Include directives can reach a few files of a private temporary
// folder (one includes itself, one has LF and one CR LF line ends); nothing
// outside it is ever read.
//
// Checks (a failed check prints its text and aborts):
// - preprocessor failures are EPppError with a "(Line: " message; any other
//   exception escapes and ends the run;
// - without include processing the output has the input's length and its
//   line ends at the same offsets;
// - every token of the tokenizer lies inside the text with its own text, its
//   lines never go back, and the window reaches the end of the text within
//   one Advance per byte;
// - both token sources tile the text with non-empty tokens, in whole-text and
//   in line-by-line use with the range state carried over.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "compiler/unCParser.h"
#include "compiler/unPascalParser.h"
#include "compiler/unPascalPreprocessor.h"
#include "editor/unCTokenSource.h"
#include "editor/unPascalTokenSource.h"

namespace fuzzfront {

// The input of the step being run, printed when a check fails.
inline std::string_view CurrentInput;

[[noreturn]] inline void CheckFailed(const char *Condition, const char *File, int Line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\ninput:", Condition, File, Line);
  for (unsigned char c : CurrentInput.substr(0, 4096)) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace fuzzfront

#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) fuzzfront::CheckFailed(#cond, __FILE__, __LINE__); \
  } while (0)

namespace fuzzfront {

// The include folder of all runs: created once, removed at exit.
class TFuzzIncludes {
public:
  static const TFuzzIncludes &Get() {
    static TFuzzIncludes instance;
    return instance;
  }
  const std::string &Folder() const { return FFolder; }
  // Reads only files of the folder.
  bool Read(const std::string &Path, std::string &Content) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(Path, ec);
    if (ec || p.parent_path() != fs::path(FFolder)) return false;
    std::ifstream in(p, std::ios::binary);
    Content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
  }

private:
  TFuzzIncludes() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kolva-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    FFolder = fs::weakly_canonical(pattern).string();
    Write("a.inc", "{$define FROMA}a := 1;\n");
    Write("lf.inc", "x\ny\n{$ifdef X}z{$endif}\n");
    Write("crlf.inc", "p\r\n{ c\r\n }q\r\n");
    Write("self.inc", "s\n{$I self.inc}");
    Write("open.inc", "{$ifdef X}");
  }
  ~TFuzzIncludes() {
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  void Write(const char *Name, const char *Text) {
    std::ofstream(FFolder + "/" + Name, std::ios::binary) << Text;
  }
  std::string FFolder;
};

// Same length and line ends at the same offsets.
inline bool SameLayout(std::string_view In, std::string_view Out) {
  if (In.size() != Out.size()) return false;
  for (size_t i = 0; i < In.size(); ++i) {
    const bool a = In[i] == '\n' || In[i] == '\r', b = Out[i] == '\n' || Out[i] == '\r';
    if (a != b || (a && In[i] != Out[i])) return false;
  }
  return true;
}

// Runs the preprocessor; returns false (leaving Out empty) on a failure.
inline bool RunPreprocessor(const std::string &Text, uint8_t Options, bool Includes, std::string &Out) {
  TPascalPreprocessor p;
  if (Options & 1) p.AddDefine("X");
  if (Options & 2) p.AddDefine("Y");
  p.StripComments = !(Options & 4);
  p.ProcessDefines = !(Options & 8);
  p.ProcessIncludes = Includes;
  const TFuzzIncludes &inc = TFuzzIncludes::Get();
  p.FileName = inc.Folder() + "/main.zeul";
  p.IncludeReader = [&inc](const std::string &Path, std::string &Content) { return inc.Read(Path, Content); };
  try {
    p.Preprocess(Text, Out);
  } catch (const EPppError &e) {
    FUZZ_CHECK(std::string_view(e.what()).substr(0, 7) == "(Line: ");
    FUZZ_CHECK(p.Output().empty());
    Out.clear();
    return false;
  }
  FUZZ_CHECK(Out == p.Output());
  return true;
}

inline void CheckTokenizer(const std::string &Text) {
  TPascalParser t;
  int directives = 0;
  t.onDirective = [&](const std::string &) { ++directives; };
  t.SetLine(Text);
  t.Prime();
  int32_t lastLine = 1;
  auto checkToken = [&](const TToken &k) {
    FUZZ_CHECK(k.Position >= 0 && size_t(k.Position) + k.Text.size() <= Text.size());
    FUZZ_CHECK(std::string_view(Text).substr(size_t(k.Position), k.Text.size()) == k.Text);
    FUZZ_CHECK(k.LowerText.size() == k.Text.size());
    FUZZ_CHECK(k.Line >= 1 && k.Column >= 1);
  };
  size_t steps = 0;
  while (t.CurrentToken->Kind != ptkNull) {
    FUZZ_CHECK(++steps <= Text.size() + 4);
    checkToken(*t.CurrentToken);
    checkToken(*t.Lookahead1);
    checkToken(*t.Lookahead2);
    FUZZ_CHECK(t.CurrentToken->Line >= lastLine);
    lastLine = t.CurrentToken->Line;
    t.Advance();
  }
  FUZZ_CHECK(t.IsLineEnd());
  FUZZ_CHECK(t.Lookahead1->Kind == ptkNull && t.Lookahead2->Kind == ptkNull);
  FUZZ_CHECK(directives >= 0);
}

// The tokens of one text tile it; returns the range state at its end.
template <class TSource>
int CheckTiling(TSource &Source, std::string_view Text) {
  Source.SetLine(Text, 1);
  size_t expected = 0, count = 0;
  while (!Source.IsLineEnd()) {
    FUZZ_CHECK(++count <= Text.size());
    FUZZ_CHECK(size_t(Source.TokenStart()) == expected);
    FUZZ_CHECK(Source.TokenEnd() > Source.TokenStart());
    FUZZ_CHECK(size_t(Source.TokenEnd()) <= Text.size());
    FUZZ_CHECK(Source.TokenKind() >= 0 && Source.TokenKind() < 16);
    FUZZ_CHECK(Source.TokenAttribute() >= 0 && size_t(Source.TokenAttribute()) < Source.Attributes().size());
    expected = size_t(Source.TokenEnd());
    Source.NextToken();
  }
  FUZZ_CHECK(expected == Text.size() && size_t(Source.TokenEnd()) == Text.size());
  return Source.RangeState();
}

template <class TSource>
void CheckTokenSource(std::string_view Text) {
  TSource whole;
  whole.ResetRangeState();
  CheckTiling(whole, Text);
  TSource lines;
  lines.ResetRangeState();
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    CheckTiling(lines, Text.substr(start, end - start));
    start = end + 1;
  }
}

inline void CheckCParser(const std::string &Text) {
  TCParser p;
  p.SkipSpace = Text.size() % 2 == 0;
  p.SetLine(Text);
  p.Prime();
  size_t steps = 0;
  do {
    FUZZ_CHECK(++steps <= Text.size() + 4);
    p.Next();
    FUZZ_CHECK(size_t(p.CurrentToken.Position) + p.CurrentToken.Text.size() <= Text.size());
  } while (!p.AtEnd());
}

}  // namespace fuzzfront

inline int FuzzPreprocessTokenize(const uint8_t *Data, size_t Size) {
  using namespace fuzzfront;
  CurrentInput = std::string_view(reinterpret_cast<const char *>(Data), Size);
  const uint8_t options = Size > 0 ? Data[0] : 0;
  const std::string text = Size > 1 ? std::string(reinterpret_cast<const char *>(Data) + 1, Size - 1) : std::string();

  std::string flat;
  if (RunPreprocessor(text, options, false, flat)) FUZZ_CHECK(SameLayout(text, flat));
  std::string expanded;
  const bool ok = RunPreprocessor(text, options, true, expanded);
  CheckTokenizer(ok ? expanded : text);

  CheckTokenSource<TPascalTokenSource>(text);
  CheckTokenSource<TCTokenSource>(text);
  CheckCParser(text);
  return 0;
}
