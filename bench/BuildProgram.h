// The generated program of the build benchmarks: globals of every integer
// width, 38 routines of 25 lines each per 1,000 lines (value parameters,
// locals, arithmetic, shifts, comparisons, if, while, for, repeat, case,
// calls) and a main block that calls them; and a data root of its own with
// one device's files and the library folders (builds write unit objects
// beside them).
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

[[maybe_unused]] constexpr int kLinesPerRoutine = 25;  // what Routine() writes

inline std::string TempFolder() {
  std::random_device rd;
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("kolva_bench_build_" + std::to_string(rd()));
  std::filesystem::create_directories(path);
  return path.string();
}

// One routine of exactly kLinesPerRoutine lines; routine k calls k - 1
// unless k is a multiple of 8 (call chains stay within the hardware stack).
inline void Routine(std::ostringstream &s, int k) {
  const std::string n = std::to_string(k);
  s << "procedure Work" << n << "(a: byte; b: word);\n"                  // 1
    << "var\n"                                                          // 2
    << "  i, t: byte;\n"                                                // 3
    << "  u: word;\n"                                                   // 4
    << "begin\n"                                                        // 5
    << "  t := a + " << (k % 200) << ";\n"                              // 6
    << "  u := b - t;\n"                                                // 7
    << "  gw" << k % 8 << " := gw" << (k + 1) % 8 << " + u;\n"          // 8
    << "  gd" << k % 4 << " := gd" << (k + 1) % 4 << " + gw0;\n"        // 9
    << "  gb" << k % 8 << " := t shl 2;\n"                              // 10
    << "  if t > gb" << (k + 3) % 8 << " then\n"                        // 11
    << "    gb0 := gb0 + 1\n"                                           // 12
    << "  else\n"                                                       // 13
    << "    gb1 := gb1 - 1;\n"                                          // 14
    << "  for i := 1 to 5 do\n"                                         // 15
    << "    gw1 := gw1 + i;\n"                                          // 16
    << "  while u > 100 do\n"                                           // 17
    << "    u := u shr 1;\n"                                            // 18
    << "  case a of\n"                                                  // 19
    << "    1: gb2 := 3;\n"                                             // 20
    << "    2: gb3 := 4\n"                                              // 21
    << "  else gb4 := 5;\n"                                             // 22
    << "  end;\n"                                                       // 23
    << (k % 8 != 0 ? "  Work" + std::to_string(k - 1) + "(t, u);\n" : "  gb5 := t;\n")  // 24
    << "end;\n";                                                        // 25
}

// The program text of about Target lines, and its number of lines. The
// main block calls the first Called routines (380 by default: those of the
// first 10,000 lines; 575 of a program of 19,400 lines fill 99 % of the
// P18F8722's program memory).
inline std::string Program(int Target, int &Lines, int Called = 380) {
  const int kRoutines = Target * 38 / 1000;
  std::ostringstream s;
  s << "program main;\n\nvar\n";
  for (int k = 0; k < 8; ++k) s << "  gb" << k << ": byte;\n";
  for (int k = 0; k < 8; ++k) s << "  gw" << k << ": word;\n";
  for (int k = 0; k < 4; ++k) s << "  gd" << k << ": dword;\n";
  s << "  gi: integer;\n  gl: longint;\n\n";
  for (int k = 0; k < kRoutines; ++k) Routine(s, k);
  s << "\nbegin\n";
  std::string text = s.str();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // The main block fills the rest of the lines, one call a line, to the
  // first Called routines: the code of all routines of a larger program
  // would not fit the device, so the linker leaves out the ones not called
  // (the compiler and the loading of the unit object still handle all).
  const int kCalled = std::min(kRoutines, Called);
  std::ostringstream m;
  for (int k = 0; lines < Target - 1; ++k, ++lines) m << "  Work" << (k % kCalled) << "(" << k % 256 << ", gw2);\n";
  m << "end.\n";
  ++lines;
  Lines = lines;
  return text + m.str();
}

// The device's files and the library folders in a data root of its own:
// builds write unit objects beside them.
inline std::string DataRoot(const std::string &Folder, const std::string &Device) {
  const std::filesystem::path source = KOLVA_DATA_DIR;
  const std::filesystem::path root = std::filesystem::path(Folder) / "data";
  std::filesystem::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    const std::filesystem::path f = source / "Defs" / (Device + suffix);
    if (std::filesystem::exists(f)) std::filesystem::copy_file(f, root / "Defs" / f.filename());
  }
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    std::filesystem::create_directories(root / family);
    if (std::filesystem::exists(source / family))
      std::filesystem::copy(source / family, root / family, std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
  }
  return root.string();
}
