// Bounded fuzz run of the whole front end: random and mutated sources go
// through the preprocessor, the tokenizer and the parser (declarations,
// expressions, statements) of a compiler that stops before generation, for
// both families. Nothing may crash, hang or trip a sanitizer, and the error
// reports stop at the limit of 99.
//
// A fixed seed keeps the run repeatable; a watchdog aborts with the input
// printed when one compilation takes far longer than any sane one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "FrontEndHarness.h"

namespace {

// The first seed declares the names that ParseFragments uses, such as ar, k, pa, f1 and p1, so
// that inserted fragments can resolve to real symbols. The parentheses around the last entry mark
// its two adjacent literals as one seed.
const char *const ParseCorpus[] = {
    "program p;\nlabel l1;\nconst c = 5; k: array[0..3] of byte = (1, 2, 3, 4);\n"
    "type r = record a: byte; b: word; end;\n"
    "var x, y: byte; w: word; s: string[8]; q: r; pa: ^byte; re: real; ar: array[1..4] of word;\n"
    "function f1(v: byte): byte; begin f1 := v * 2; end;\n"
    "procedure p1(var v: byte; u: word); begin v := u shr 1; exit; end;\n"
    "begin\n  x := 2 + 3 * 4 - (y div 2) mod 3;\n  if x > 1 then y := not x else y := -x;\n"
    "  while x < 10 do begin x := x + 1; if x = 5 then break; continue; end;\n"
    "  repeat y := y + 1; until y >= 20;\n  for x := 0 to 255 do w := w + ar[2];\n"
    "  case x of 1, 2: y := 1; 3: y := 2 else y := 3; end;\n  s := 'abc' + s;\n  q.b := k[1] + q.a;\n"
    "  pa^ := x.3; x.7 := 1; re := w / 3.5; p1(x, f1(y));\nl1:\n  goto l1;\nend.\n",
    "unit u;\ninterface\nvar g: word;\nimplementation\nprocedure z; begin g := g xor $FF; end;\nend.\n",
    ("program t; var a: array[0..3] of byte; i: byte; begin for i := 3 downto 0 do a[i] := i shl 1; "
     "with a do i := 0; end."),
};

// Keywords carry spaces on both sides so that they stay separate tokens wherever they land.
// Entries such as " ar[" and " f1(" leave a bracket open on purpose, to lead the parser into its
// error paths.
const char *const ParseFragments[] = {
    " begin ", " end ", ";", ":=", "(", ")", "[", "]", "^", ".", ",", ":", "'", "'x'", "#65", "$FF", "%101",
    "1.5", "1e40", "0", "255", "-", "+", "*", "/", " div ", " mod ", " and ", " or ", " xor ", " not ",
    " shl ", " shr ", " in ", "@", "=", "<>", "<=", ">=", " if ", " then ", " else ", " while ", " do ",
    " repeat ", " until ", " for ", " to ", " downto ", " case ", " of ", " break ", " continue ", " exit ",
    " goto ", " with ", " var ", " const ", " type ", " record ", " array ", " string ", " procedure ",
    " function ", " x ", " q.b ", " ar[", " k[", " pa^ ", " f1(", " p1(", " asm ", "{$define A}", "{$ifdef A}",
    "{$endif}", "{$else}", "\n", "l1:\n", "(* c *)", "// c\n",
};

// Makes 1 to 6 edits on its own copy. Two of the six cases insert a fragment, which favours
// changes of whole tokens over changes of single bytes.
std::string MutateSource(std::mt19937 &rng, std::string s) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  const int steps = 1 + int(rng() % 6);
  for (int i = 0; i < steps; ++i) {
    const size_t at = pick(s.size() + 1);
    switch (rng() % 6) {
      case 0:
      case 1: s.insert(at, ParseFragments[pick(std::size(ParseFragments))]); break;
      case 2: s.erase(at, pick(12)); break;
      case 3:
        // The position may be one past the last character, where there is nothing to overwrite.
        if (at < s.size()) s[at] = char(rng() & 0xFF);
        break;
      case 4: s.insert(at, s.substr(pick(s.size() + 1), pick(40))); break;
      default: s.resize(at); break;
    }
  }
  return s;
}

// Half of the texts get a header that declares x, so their fragments are parsed as statements; the
// others start straight with a fragment. With n at 0 and no header the result is empty, which is a
// valid input too.
std::string RandomTokens(std::mt19937 &rng) {
  std::string s = rng() % 2 ? "program r; var x: byte; begin " : "";
  const int n = int(rng() % 60);
  for (int i = 0; i < n; ++i) s += ParseFragments[rng() % std::size(ParseFragments)];
  return s;
}

// Gives 0 to 199 bytes. Zero bytes can occur, so the text has to travel as a std::string with its
// length.
std::string RandomBytes(std::mt19937 &rng) {
  std::string s(rng() % 200, '\0');
  for (char &c : s) c = char(rng() & 0xFF);
  return s;
}

// Aborts the process when a compilation runs past the deadline.
class TWatchdog {
public:
  // The thread starts here and may enter Run at once, so the members it reads must already be
  // constructed.
  TWatchdog() : FThread([this] { Run(); }) {}
  // The flag is set under the lock, but the join comes after the lock is released: Run must take
  // the mutex again to leave its wait, and joining with it held would deadlock.
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  // Copies the text, because the watchdog thread prints it while the test thread is still busy in
  // the compiler. No wake-up is needed: Run looks at the deadline again within about 200 ms.
  void Start(const std::string &Input) {
    std::lock_guard<std::mutex> lock(FMutex);
    FInput = Input;
    FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    FActive = true;
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(FMutex);
    FActive = false;
  }

private:
  // The wait releases the mutex, which is what lets Start and Stop in between two looks. A
  // spurious wake-up does no harm, since both conditions are tested again each time round.
  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop) {
      FWake.wait_for(lock, std::chrono::milliseconds(200));
      if (FActive && std::chrono::steady_clock::now() > FDeadline) {
        std::fprintf(stderr, "front end did not finish on input:\n%s\n", FInput.c_str());
        // A compilation that hangs cannot be stopped from another thread, so the whole process
        // ends after the input is printed.
        std::abort();
      }
    }
  }
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false, FActive = false;
  std::string FInput;
  std::chrono::steady_clock::time_point FDeadline;
  // Must stay the last member: members are constructed in the order of declaration, and the thread
  // uses the mutex, the flags and the deadline from its first moment.
  std::thread FThread;
};

}  // namespace

TEST(FuzzParse, RandomAndMutatedSourcesNeverCrashOrHang) {
  std::mt19937 rng(20240611u);
  TWatchdog watchdog;
  const int runs = 1500;
  for (int i = 0; i < runs; ++i) {
    std::string input;
    // Half of the runs use mutated seeds, a quarter token soup and a quarter raw bytes.
    switch (i % 4) {
      case 0: input = RandomTokens(rng); break;
      case 1: input = RandomBytes(rng); break;
      default: input = MutateSource(rng, ParseCorpus[rng() % std::size(ParseCorpus)]); break;
    }
    // The same counter picks the kind of source, so token soup goes to Pic16 and raw bytes to
    // Pic18, while mutated seeds reach both.
    const char *device = i % 2 ? frontend::Pic18 : frontend::Pic16;
    watchdog.Start(input);
    // With position 0, rfind tries a match at the start alone, so this is a prefix test. It looks
    // at the mutated text: a unit seed whose first letters were changed passes false.
    frontend::TFrontEndResult r = frontend::CompileSnippet(input, device, input.rfind("unit", 0) == 0);
    watchdog.Stop();
    int errors = 0;
    for (const auto &m : r.Messages) errors += m.Kind == 'E';
    ASSERT_LE(errors, 99) << input;
    // A count of zero must agree with the message list; the opposite case, a count above zero with
    // no listed error, is not checked.
    if (r.ErrorCount == 0) {
      EXPECT_EQ(errors, 0) << input;
    }
  }
}
