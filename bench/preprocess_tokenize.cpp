// Front of the compiler on a generated 100,000-line unit (about 3 MB): the
// preprocessor (comments blanked, conditions on a predefined device symbol)
// and the tokenizer's window walked to the end, separately and together, and
// the bare Pascal token source over the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/unPascalParser.h"
#include "compiler/unPascalPreprocessor.h"
#include "editor/unPascalTokenSource.h"

namespace {

constexpr int kLines = 100000;

// A unit of `Lines` lines (CR LF): routines with declarations, comments over
// lines, conditional blocks, strings, numbers in every base and asm blocks.
// In the templates "#" stands for the routine's number, except in "#13#10".
std::string GenerateUnit(int Lines) {
  static const char *const body[] = {
      "procedure Proc#(a: byte; var b: word);",
      "var x#, y#: byte; { counter # }",
      "begin",
      "  x# := x# + $1F; y# := %1010; z := 1.5e-3; // step #",
      "  {$ifdef P16F877} PORTB := #; {$else} PORTC := #; {$endif}",
      "  s := 'text ''quoted'' #'#13#10;",
      "  asm",
      "    movlw #",
      "  end;",
      "  (* block comment",
      "     over lines # *)",
      "  if x# >= 10 then b := b div 2 else b := b shl 1;",
      "end;",
  };
  std::string text = "unit bench;\r\ninterface\r\nimplementation\r\n";
  int n = 3;
  for (int i = 0; n < Lines - 2; ++i) {
    for (const char *line : body) {
      for (const char *c = line; *c; ++c) {
        if (*c == '#' && c[1] != '1')
          text += std::to_string(i);
        else
          text += *c;
      }
      text += "\r\n";
      if (++n >= Lines - 2) break;
    }
  }
  text += "begin\r\nend.\r\n";
  return text;
}

const std::string &Source() {
  static const std::string text = GenerateUnit(kLines);
  return text;
}

std::string Preprocess(const std::string &Text) {
  TPascalPreprocessor p;
  p.AddDefine("P16F877");
  p.AddDefine("P16");
  std::string out;
  p.Preprocess(Text, out);
  return out;
}

size_t Tokenize(std::string Text) {
  TPascalParser t;
  t.SetLine(std::move(Text));
  t.Prime();
  size_t tokens = 0;
  while (t.CurrentToken->Kind != ptkNull) {
    t.Advance();
    ++tokens;
  }
  return tokens;
}

void SetCounters(benchmark::State &State) {
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Source().size()));
  State.counters["lines"] = kLines;
}

}  // namespace

static void BM_PreprocessAndTokenize_100kLines(benchmark::State &State) {
  for (auto _ : State) benchmark::DoNotOptimize(Tokenize(Preprocess(Source())));
  SetCounters(State);
}
BENCHMARK(BM_PreprocessAndTokenize_100kLines)->Unit(benchmark::kMillisecond);

static void BM_Preprocess_100kLines(benchmark::State &State) {
  for (auto _ : State) benchmark::DoNotOptimize(Preprocess(Source()));
  SetCounters(State);
}
BENCHMARK(BM_Preprocess_100kLines)->Unit(benchmark::kMillisecond);

static void BM_Tokenize_100kLines(benchmark::State &State) {
  const std::string preprocessed = Preprocess(Source());
  for (auto _ : State) benchmark::DoNotOptimize(Tokenize(preprocessed));
  SetCounters(State);
}
BENCHMARK(BM_Tokenize_100kLines)->Unit(benchmark::kMillisecond);

static void BM_PascalTokenSource_100kLines(benchmark::State &State) {
  for (auto _ : State) {
    TPascalTokenSource s;
    s.SetLine(Source(), 1);
    size_t tokens = 0;
    while (!s.IsLineEnd()) {
      s.NextToken();
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  SetCounters(State);
}
BENCHMARK(BM_PascalTokenSource_100kLines)->Unit(benchmark::kMillisecond);
