// The projects of the build benchmarks that are not one program: many
// small units (P18F8722), unit i using unit i - 1 (a chain) and unit i / 2
// (a fan), the main program using every 40th unit and the last one, every
// unit in the project's file list; and one program whose build warns on
// every line of its main block.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scale_projects {

namespace fs = std::filesystem;

inline const char *const Device = "P18F8722";

// The project file of a project of `files` (the main unit first), at 20 MHz.
inline void WriteProjectFile(const fs::path &zuv, const std::vector<std::string> &files) {
  std::ofstream out(zuv, std::ios::binary);
  out << "[DeviceName]\r\nValue=" << Device << "\r\n\r\n[DeviceClock]\r\nValue=20\r\n\r\n[MainUnit]\r\nValue="
      << files.front() << "\r\n\r\n[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=0\r\n\r\n"
      << "[ProjectFiles]\r\nCount=" << files.size() << "\r\n";
  for (size_t i = 0; i < files.size(); ++i) out << "Value" << i << "=" << files[i] << "\r\n";
  out << "\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=0\r\n\r\n[EEPROMinfo]\r\nisused=0\r\n";
}

inline std::string UnitName(int i) { return "u" + std::to_string(i); }

// The project "big.zuv" of `units` units in `folder`; returns its file.
inline std::string WriteUnitProject(const fs::path &folder, int units) {
  fs::create_directories(folder);
  for (int i = 0; i < units; ++i) {
    std::ostringstream s;
    s << "unit " << UnitName(i) << ";\n";
    std::vector<int> uses;
    if (i > 0) uses.push_back(i / 2);
    if (i > 1 && i - 1 != i / 2) uses.push_back(i - 1);
    if (!uses.empty()) {
      s << "uses ";
      for (size_t k = 0; k < uses.size(); ++k) s << (k ? ", " : "") << UnitName(uses[k]);
      s << ";\n";
    }
    s << "const\n  C" << i << " = " << i % 200 + 1 << ";\nvar\n  v" << i << ": byte;\n";
    s << "function F" << i << "(x: byte): byte;\nbegin\n  result := x + C" << i;
    for (int u : uses) s << " + C" << u;
    s << ";\nend;\nend.\n";
    std::ofstream(folder / (UnitName(i) + ".zeul"), std::ios::binary) << s.str();
  }
  std::vector<int> called;
  for (int i = 0; i < units; i += 40) called.push_back(i);
  if (called.back() != units - 1) called.push_back(units - 1);
  std::ostringstream m;
  m << "program main;\nuses ";
  for (size_t k = 0; k < called.size(); ++k) m << (k ? ", " : "") << UnitName(called[k]);
  m << ";\nvar\n  mv: byte;\nbegin\n  mv := 1;\n";
  for (int i : called) m << "  mv := F" << i << "(mv);\n  v" << i << " := mv;\n";
  m << "end.\n";
  std::ofstream(folder / "main.zeul", std::ios::binary) << m.str();
  std::vector<std::string> files{"main.zeul"};
  for (int i = 0; i < units; ++i) files.push_back(UnitName(i) + ".zeul");
  WriteProjectFile(folder / "big.zuv", files);
  return (folder / "big.zuv").string();
}

// The project "main.zuv" in `folder` of one program whose main block holds
// `warnings` lines `if s < b then ...` of a short and a byte: each a
// warning of the build (a signed and unsigned comparison); returns its file.
inline std::string WriteWarningProject(const fs::path &folder, int warnings) {
  fs::create_directories(folder);
  std::ostringstream s;
  s << "program main;\nvar\n  s: short;\n  b: byte;\n  cc: byte;\nbegin\n  s := -3;\n  b := 7;\n";
  for (int i = 0; i < warnings; ++i) s << "  if s < b then cc := " << i % 256 << ";\n";
  s << "end.\n";
  std::ofstream(folder / "main.zeul", std::ios::binary) << s.str();
  WriteProjectFile(folder / "main.zuv", {"main.zeul"});
  return (folder / "main.zuv").string();
}

}  // namespace scale_projects
