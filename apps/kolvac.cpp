// kolvac: the command-line driver of the compiler engines.
//   kolvac --dump FILE.qob                       list the records of a record file
//   kolvac [--device NAME] [--clock MHZ] [-I DIR]... [--unit] FILE.zeul
// Messages are printed as the messages window shows them: the kind letter
// and number, the text, the file and line.
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"

// Lists the records of a record file, or compiles one source file and prints its messages as the
// compiler reports them. The argument loop in main puts search folders straight into the compiler
// but holds device, clock and source back until the whole command line is read. The exit status is
// 0 for success, 1 for a failed load, read or compile, and 2 for bad arguments.
static int Dump(const std::string &path) {
  TQOBFile file;
  int result = file.LoadFromFile(path);
  for (int i = 0; i < file.Count(); ++i) {
    const TQOBStructure *r = file[i];
    std::printf("%5d", r->Ints[0]);
    for (int k = 1; k < 7; ++k) std::printf(" %d", r->Ints[size_t(k)]);
    for (const std::string &s : r->Strs) std::printf(" |%s", s.c_str());
    std::printf("\n");
  }
  // Tested after the listing, so whatever records the object holds after a failed load are still
  // printed before the error.
  if (result != 0) {
    std::fprintf(stderr, "kolvac: %s: %s\n", path.c_str(), file.LastError.c_str());
    return 1;
  }
  return 0;
}

static void PrintMessage(const TErrorStructure &e) {
  static const char kinds[] = {'E', 'H', 'W', 'S'};
  // The kind indexes the letters, with hints before warnings: kind 2 with number 5 prints "W-5",
  // and a kind of 4 or more prints "?".
  char kind = e.Kind < 4 ? kinds[e.Kind] : '?';
  std::string where = e.FileName;
  // Line and column are added only when the message has a position; otherwise the brackets hold
  // the file name alone.
  if (e.Position) where += ":" + std::to_string(e.Line()) + ":" + std::to_string(e.Column());
  std::printf("%c-%d %s [%s]\n", kind, e.Number, e.Text.c_str(), where.c_str());
}

static void Usage() {
  std::fprintf(stderr,
               "usage: kolvac --dump FILE.qob\n"
               "       kolvac [--device NAME] [--clock MHZ] [-I DIR]... [--unit] FILE.zeul\n");
}

int main(int argc, char **argv) {
  std::string device = "P16F877A", source;
  double clock = 8;
  bool asUnit = false;
  TPascalCompilerPic compiler;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Dumping starts at once, so arguments after the file name are not looked at. Here and below,
    // an option that is last and lacks its value fails the count test and ends in the branch for
    // unknown options, with status 2.
    if (a == "--dump" && i + 1 < argc) return Dump(argv[++i]);
    if (a == "--device" && i + 1 < argc) {
      device = argv[++i];
    } else if (a == "--clock" && i + 1 < argc) {
      auto v = TryTextToFloat(argv[++i]);
      if (!v) {
        Usage();
        return 2;
      }
      clock = double(*v);
    } else if (a == "-I" && i + 1 < argc) {
      compiler.SearchPaths.Add(IncludeTrailingPathDelimiter(argv[++i]));
    } else if (a == "--unit") {
      asUnit = true;
    } else if (!a.empty() && a[0] == '-') {
      Usage();
      return 2;
    } else {
      source = a;
    }
  }
  if (source.empty()) {
    Usage();
    return 2;
  }
  std::string text;
  if (!ReadWholeFile(source, text)) {
    std::fprintf(stderr, "kolvac: cannot read %s\n", source.c_str());
    return 1;
  }
  compiler.OnError = [](std::unique_ptr<TErrorStructure> e) { PrintMessage(*e); };
  compiler.OnWarning = [](std::unique_ptr<TErrorStructure> e) { PrintMessage(*e); };
  compiler.Clock = clock;
  compiler.ErrorCount = 0;
  compiler.SetDevice(device);
  compiler.SetFileName(source);
  compiler.SetSource(text, 1);
  int result = compiler.Compile(asUnit);
  // The compile result alone decides the word and the exit status; the error count is only shown.
  std::printf("%s: %s (%d error(s))\n", ExtractFileName(source).c_str(), result == 0 ? "compiled" : "failed",
              compiler.ErrorCount);
  return result == 0 ? 0 : 1;
}
