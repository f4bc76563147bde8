// A stand-in for the programmer program in the launch tests: writes how it
// was started (argv[0], then each argument), one per line, to the file
// named by KOLVA_FAKE_PROGRAMMER_LOG (written whole under a temporary name,
// then renamed), and exits.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  const char *log = std::getenv("KOLVA_FAKE_PROGRAMMER_LOG");
  if (!log || !*log) return 2;
  const std::string temp = std::string(log) + ".part";
  std::FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) return 1;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  if (std::fclose(f) != 0) return 1;
  return std::rename(temp.c_str(), log) == 0 ? 0 : 1;
}
