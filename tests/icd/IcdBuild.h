// ICD builds of small programs with kolva-build, for the tests that run
// them on the simulated debugger.
#pragma once
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "debugger/unAbstractDebuger.h"

struct TBuilt {
  std::string Hex, Dbg, Output;
  int Status = -1;
};

// An ICD build of the program `source` named `name` for the device's map,
// with kolva-build.
inline TBuilt BuildIcd(const TTempDir &dir, const std::string &map, const std::string &source,
                       const std::string &name = "icdprobe") {
  TBuilt b;
  const std::filesystem::path data = std::filesystem::path(dir.Path()) / "data";
  std::filesystem::create_directories(data / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
    std::filesystem::copy_file(std::string(KOLVA_DATA_DIR) + "/Defs/" + map + suffix, data / "Defs" / (map + suffix));
  std::filesystem::copy(std::filesystem::path(KOLVA_DATA_DIR) / "Uses", data / "Uses",
                        std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(std::filesystem::path(dir.Path()) / "probe");
  const std::string unit = name + ".zeul";
  dir.Write("probe/" + unit, source);
  dir.Write("probe/" + name + ".zuv", "[DeviceName]\r\nValue=" + map +
                                          "\r\n\r\n[DeviceClock]\r\nValue=8\r\n\r\n[MainUnit]\r\nValue=" + unit +
                                          "\r\n\r\n[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=1\r\n"
                                          "SimDebug=0\r\n\r\n[ProjectFiles]\r\nCount=1\r\nValue0=" + unit +
                                          "\r\n\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=0\r\n\r\n"
                                          "[EEPROMinfo]\r\nisused=0\r\n");
  b.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", data.string(), dir.File("probe/" + name + ".zuv")}, &b.Output);
  b.Hex = dir.File("probe/" + name + ".hex");
  b.Dbg = dir.File("probe/" + name + ".dbg");
  return b;
}

// The lowest program address of a line of the main unit (PIC16 words,
// PIC18 bytes), -1 when none.
inline int32_t LineAddress(const TAbstractDebuger &sim, int line, bool pic18,
                           const std::string &unit = "icdprobe.zeul") {
  const int file = sim.SourceFiles.IndexOf(unit);
  const auto &code = sim.CodeWords();
  for (size_t i = 0; i < code.size(); ++i)
    if (code[i].Line == line && code[i].File == file) return int32_t(pic18 ? 2 * i : i);
  return -1;
}
