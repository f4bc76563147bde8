// The fuzz step of tests/fuzz run without libFuzzer: a fixed-seed stream of
// inputs, a quarter random bytes and the rest mutations of a small corpus of
// Pascal texts with directives, comments, strings and includes. A failed
// check aborts with the failing input printed.
#include <gtest/gtest.h>

#include <random>

#include "../fuzz/FuzzPreprocessTokenize.h"

namespace {

// The seeds mix CRLF and bare LF line ends with nested directives, both Pascal comment styles and
// C-like text, so even a light mutation starts from input that is full of scanner state changes.
const char *const Corpus[] = {
    "program p; {$define Z}\r\n{$ifdef X} var a: byte; {$else} var b: word; {$endif}\r\n"
    "begin a := $1F; s := 'it''s'; end.\r\n",
    "{$I lf.inc}{$I crlf.inc} x\n{$I a.inc}{$ifdef FROMA}y{$endif}\n(* c\n *) // d\n",
    "asm\n movlw 5\nLoop:\n end;\n{$ifndef Y}{$undefine X}{$endif}{$R+} #13#10 %101 1.5e-3 0x1F\n",
    "unit u; interface\nproperty P: byte read F write F; exports a index 1 name 'x';\n"
    "implementation\n{ multi\r\nline } (*$ifdef Y*)y(*$endif*) end.",
    " setramspace(0x20, 0x16F) /* c */\r\n #define A 1 // x\r\n\"str\\\" '\\'' 0b101 08 1e\n",
};

// Many of these are unpaired openers or closers, so one insertion can leave a comment, a string or
// a conditional open up to the end of the text.
const char *const Fragments[] = {
    "{$ifdef X}", "{$ifndef Y}", "{$else}", "{$endif}", "{$define X}", "{$undefine X}", "{$I self.inc}",
    "{$I lf.inc}", "{$I crlf.inc}", "{$I open.inc}", "{$I missing.inc}", "{$I+}", "{$I \"a.inc\"}",
    "(*$ifdef X*)", "{", "}", "(*", "*)", "/*", "*/", "//", "'", "\"", "\r\n", "\n", "\r", "\t",
    "asm", "end", "property", "exports", ";", ":", "#13", "$", "%", "0x", "1.5e", "#", "\\", "__asm", "{",
};

// Applies 1 to 8 edits to its own copy of the text. The position may equal the length, which
// insert, erase and resize accept as the end.
std::string Mutate(std::mt19937 &rng, std::string s) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  const int steps = 1 + int(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    const size_t at = pick(s.size() + 1);
    switch (rng() % 6) {
      case 0: s.insert(at, Fragments[pick(std::size(Fragments))]); break;
      case 1: s.insert(at, 1, char(rng() & 0xFF)); break;
      case 2: s.erase(at, pick(16)); break;
      case 3:
        // Position s.size() is a legal draw but holds no character to overwrite, so that step does
        // nothing.
        if (at < s.size()) s[at] = char(rng() & 0xFF);
        break;
      case 4: s.insert(at, s.substr(pick(s.size() + 1), pick(32))); break;
      // Cuts the tail off, possibly down to an empty text; later steps still work because they
      // draw from size() + 1 positions, at least one.
      default: s.resize(at); break;
    }
  }
  return s;
}

std::string NextInput(std::mt19937 &rng) {
  // Kept outside Mutate, so no edit can remove or change it; the mask limits it to 0..15.
  std::string input(1, char(rng() & 0x0F));  // the options byte
  if (rng() % 4 == 0) {
    const size_t n = rng() % 257;
    for (size_t i = 0; i < n; ++i) input += char(rng() & 0xFF);
  } else {
    std::string text = Corpus[rng() % std::size(Corpus)];
    // Joining a second seed lets a comment or conditional left open in the first run on into the
    // next.
    if (rng() % 3 == 0) text += Corpus[rng() % std::size(Corpus)];
    input += Mutate(rng, text);
  }
  return input;
}

}  // namespace

TEST(FuzzFront, CorpusSeedsPassTheChecks) {
  for (const char *text : Corpus)
    for (uint8_t options : {0, 1, 3, 4, 8, 15}) {
      // Options 0 puts a zero byte in front, so the length has to come from input.size() and not
      // from a terminator.
      std::string input = std::string(1, char(options)) + text;
      FuzzPreprocessTokenize(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    }
  FuzzPreprocessTokenize(nullptr, 0);
}

TEST(FuzzFront, TwentyThousandPseudoRandomInputs) {
  // One generator feeds the whole loop, so an input depends on the draws before it; changing a
  // draw in Mutate or NextInput changes the inputs that follow.
  std::mt19937 rng(0x6B6F6C76);
  for (int i = 0; i < 20000; ++i) {
    const std::string input = NextInput(rng);
    FuzzPreprocessTokenize(reinterpret_cast<const uint8_t *>(input.data()), input.size());
  }
}
