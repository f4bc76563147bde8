/*
 * Builds a program with the command-line tool, runs its HEX in gpsim and turns the printed
 * register dump into a map from address to byte. A build comes first, since the run needs its HEX
 * file and the lookups need its ".dbg". Reading a variable joins the two results: the ".dbg" gives
 * the address, the map gives the bytes. Failures come back as a status, a false flag or -1, with
 * the tool's output kept for the test's message.
 */
#include "E2eSupport.h"

#include <filesystem>
#include <sstream>

#include "compiler/unQobFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

// Files the source tree lacks are skipped, so a missing definition shows up only in the build.
// Call it once per directory and device: copy_file throws when its target exists.
std::string MakeDataRoot(const TTempDir &dir, const std::string &device) {
  fs::path root = fs::path(dir.Path()) / "data";
  fs::create_directories(root / "Defs");
  fs::path source = KOLVA_DATA_DIR;
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    fs::path f = source / "Defs" / (device + suffix);
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
  }
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    if (fs::exists(source / family))
      fs::copy(source / family, root / family, fs::copy_options::recursive | fs::copy_options::skip_existing);
  }
  return root.string();
}

TE2eBuild BuildProgram(const TTempDir &dir, const std::string &device, double clockMhz, const std::string &source) {
  TE2eBuild b;
  std::string data = MakeDataRoot(dir, device);
  std::string main = dir.Write("project/main.zeul", source);
  // A stream writes 8.0 as "8", where std::to_string would give "8.000000".
  std::ostringstream clock;
  clock << clockMhz;
  b.Status = RunCommand(std::string(KOLVA_BUILD_TOOL) + " --data " + data + " --device " + device + " --clock " +
                            clock.str() + " " + main,
                        &b.Output);
  // Both paths are set even when the build failed; check Status before using them.
  b.HexFile = dir.File("project/main.hex");
  b.DbgFile = dir.File("project/main.dbg");
  return b;
}

// Gives -1 for the "--" of an unimplemented register, on which stoi throws. Row addresses pass
// through here too, so results may exceed 255.
static int HexByte(const std::string &s) {
  try {
    return std::stoi(s, nullptr, 16);
  } catch (...) {
    return -1;
  }
}

// Parts that gpsim models only under the name of an equivalent part: the
// PIC16F84A is a shrink of the PIC16F84 with the same memory map, the same
// registers and the same instruction timing.
struct TGpsimModelRow {
  const char *Processor;
  const char *Model;
};
constexpr TGpsimModelRow GpsimModels[] = {{"p16f84a", "p16f84"}};

static std::string GpsimProcessor(const std::string &device) {
  // "P16F84A" becomes "p16f84a", which the table then maps to "p16f84".
  std::string processor = "p" + LowerCase(device.substr(0, 1) == "P" ? device.substr(1) : device);
  for (const TGpsimModelRow &row : GpsimModels)
    if (processor == row.Processor) return row.Model;
  return processor;
}

TE2eRun RunHex(const std::string &device, const std::string &hexFile, long cycles) {
  TE2eRun run;
  TTempDir dir;
  // The cycle break makes "run" return even if the program loops forever, so the dump always
  // follows it.
  std::string script = dir.Write("run.stc", "break c " + std::to_string(cycles) + "\nrun\ndump r\nquit\n");
  int status = RunCommand("timeout 60 gpsim -i -p " + GpsimProcessor(device) + " -c " + script + " " + hexFile, &run.Log);
  if (status != 0) return run;
  // "dump r" rows: an address in hex, then 16 bytes ("--" where unimplemented).
  std::istringstream lines(run.Log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first.size() < 2 || first.back() != ':') {
      if (first.size() < 2) continue;
    }
    // The row address counts with or without its colon.
    std::string head = first.back() == ':' ? first.substr(0, first.size() - 1) : first;
    if (head.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    int base = HexByte(head);
    std::vector<std::string> cells;
    std::string w;
    while (words >> w && cells.size() < 16) cells.push_back(w);
    if (cells.size() != 16) continue;
    bool row = true;
    for (const auto &c : cells)
      if (c.size() != 2) row = false;
    if (!row) continue;
    for (int k = 0; k < 16; ++k) {
      int v = HexByte(cells[size_t(k)]);
      // Row 20 puts its fourth cell at 23h; unimplemented addresses stay out of the map.
      if (v >= 0) run.Ram[base + k] = v;
    }
  }
  // Ok means that some byte was read, not that the program finished.
  run.Ok = !run.Ram.empty();
  return run;
}

int VariableAddress(const std::string &dbgFile, const std::string &name) {
  TQOBFile f;
  if (f.LoadFromFile(dbgFile) != 0) return -1;
  for (int i = 0; i < f.Count(); ++i)
    if (f[i]->Ints[0] == 10000 && SameText(f[i]->Strs[0], name)) return f[i]->Ints[6];
  return -1;
}

long long ReadVariable(const TE2eRun &run, const std::string &dbgFile, const std::string &name, int size) {
  int address = VariableAddress(dbgFile, name);
  if (address < 0) return -1;
  long long v = 0;
  // Goes from the high byte down: 34h at the address and ABh after it give AB34h.
  for (int k = size - 1; k >= 0; --k) {
    auto it = run.Ram.find(address + k);
    if (it == run.Ram.end()) return -1;
    v = v << 8 | it->second;
  }
  return v;
}
