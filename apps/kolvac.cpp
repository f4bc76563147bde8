// kolvac: the command-line driver of the compiler engines.
//   kolvac --dump FILE.qob          list the records of a unit object / image
//   kolvac [--device NAME] FILE.zeul compile one unit
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/unQobFile.h"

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
  if (result != 0) {
    std::fprintf(stderr, "kolvac: %s: %s\n", path.c_str(), file.LastError.c_str());
    return 1;
  }
  return 0;
}

static void Usage() {
  std::fprintf(stderr,
               "usage: kolvac --dump FILE.qob\n"
               "       kolvac [--device NAME] FILE.zeul\n");
}

int main(int argc, char **argv) {
  std::string device = "P16F877A", source;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) return Dump(argv[++i]);
    if (!std::strcmp(argv[i], "--device") && i + 1 < argc) {
      device = argv[++i];
      continue;
    }
    if (argv[i][0] == '-') {
      Usage();
      return 2;
    }
    source = argv[i];
  }
  if (source.empty()) {
    Usage();
    return 2;
  }
  std::fprintf(stderr, "kolvac: compiling %s for %s: the compiler front end is not built yet\n", source.c_str(),
               device.c_str());
  return 1;
}
