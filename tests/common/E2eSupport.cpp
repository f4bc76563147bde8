/*
 * Turns source text into a HEX file, runs it in gpsim and finds the results again in gpsim's
 * printed output. Builds go either through the command-line tool, on a data root copied for the
 * tests, or through the build driver inside this process. A run is a command script whose final
 * register dump is parsed into a map from address to byte; variable names are resolved to
 * addresses through the \".dbg\" and their values assembled from that map. The shared data root
 * and the cached variable list live as long as the process, while each program's own files go into
 * the caller's folder.
 */
#include "E2eSupport.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

#include "codegen/unCodeGenerators.h"
#include "codegen/unRuntimeRoutines.h"
#include "compiler/unQobFile.h"
#include "ide/unBuildDriver.h"
#include "linker/unProcessor.h"
#include "platform/NumberText.h"
#include "platform/ObjectCache.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

std::string ExamplesDir() { return fs::path(KOLVA_EXAMPLES_DIR).lexically_normal().string(); }

std::string MakeDataRoot(const TTempDir &dir, const std::string &device) {
  fs::path root = fs::path(dir.Path()) / "data";
  fs::create_directories(root / "Defs");
  fs::path source = KOLVA_DATA_DIR;
  // For P16F84A these are P16F84A.qdx, P16F84A.zeul and P16F84Adef.zeul; one that does not exist
  // is passed over here.
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    fs::path f = source / "Defs" / (device + suffix);
    // A root may be filled repeatedly, as the shared one is for each build: files already there
    // are left untouched, and another device only adds its own definitions.
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename(), fs::copy_options::skip_existing);
  }
  // Only the library's sources: objects that builds left in the checkout's
  // data root would make what a test's build writes depend on earlier runs.
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    if (!fs::exists(source / family)) continue;
    for (const fs::directory_entry &e : fs::directory_iterator(source / family))
      if (e.is_regular_file() && e.path().extension() != ".qob")
        fs::copy_file(e.path(), root / family / e.path().filename(), fs::copy_options::skip_existing);
  }
  return root.string();
}

std::string VariantObjectPath(const std::string &cacheHome, const std::string &device, double clockMhz, bool icd,
                              const std::string &pathBeside) {
  const fs::path beside(pathBeside);
  // The folder's absolute path is appended to the variant key and brings its own leading slash:
  // /d/Uses/p16/x.qob ends up under <key>/d/Uses/p16/x.qob. Only the folder is resolved through
  // symbolic links, and weakly_canonical accepts one that does not exist yet.
  return cacheHome + "/kolva/variants/" + ObjectVariantKey(device, clockMhz, icd) +
         fs::weakly_canonical(beside.parent_path()).string() + "/" + beside.filename().string();
}

// A stream prints 8.0 as \"8\" and 3.5 as \"3.5\", where std::to_string would add zeros up to six
// decimals.
static std::string ClockText(double clockMhz) {
  std::ostringstream clock;
  clock << clockMhz;
  return clock.str();
}

// A release build names the device and the clock on the command line; an
// ICD build goes through a project file, which holds the build type.
static TE2eBuild BuildInSharedRoot(const TTempDir &dir, const std::string &device, double clockMhz,
                                   const std::vector<std::pair<std::string, std::string>> &files,
                                   const std::string &mainFile, bool icd) {
  TE2eBuild b;
  // Created by the first build and kept until the process ends, so units compiled for one program
  // are found by the next. Nothing of the program itself goes here: its sources are written below
  // the caller's `dir`.
  static const TTempDir shared;
  b.DataRoot = MakeDataRoot(shared, device);
  for (const auto &[name, text] : files) dir.Write("project/" + name, text);
  const std::string main = dir.File("project/" + mainFile);
  // Objects of folders that cannot be written go to a cache of the process's own.
  b.CacheHome = shared.File("cache");
  TRunOptions options;
  options.Env = {{"XDG_CACHE_HOME", b.CacheHome}};
  options.TimeoutSeconds = 300;
  std::vector<std::string> command = {KOLVA_BUILD_TOOL, "--data", b.DataRoot};
  if (icd) {
    // The file list counts from 0: a single main.zeul gives Count=1 and Value0=main.zeul. Device
    // and clock also go into the project file, so the command line needs only its path.
    std::string units = "Count=" + std::to_string(files.size()) + "\r\n";
    for (size_t i = 0; i < files.size(); ++i) units += "Value" + std::to_string(i) + "=" + files[i].first + "\r\n";
    command.push_back(dir.Write(ChangeFileExt("project/" + mainFile, ".zuv"),
                                "[DeviceName]\r\nValue=" + device + "\r\n\r\n[DeviceClock]\r\nValue=" +
                                    ClockText(clockMhz) + "\r\n\r\n[MainUnit]\r\nValue=" + mainFile +
                                    "\r\n\r\n[BuildSimDebug]\r\nBuild=1\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\n" +
                                    units));
  } else {
    command.insert(command.end(), {"--device", device, "--clock", ClockText(clockMhz), main});
  }
  // The output paths are derived from the main unit's name whether or not the build succeeds, so
  // check Status before reading the files. The ICD project file carries the same base name, which
  // lets both kinds of build share these lines.
  b.Status = RunProgram(command, &b.Output, options);
  b.HexFile = ChangeFileExt(main, ".hex");
  b.DbgFile = ChangeFileExt(main, ".dbg");
  b.AsmFile = ChangeFileExt(main, ".asm");
  return b;
}

TE2eBuild BuildFiles(const TTempDir &dir, const std::string &device, double clockMhz,
                     const std::vector<std::pair<std::string, std::string>> &files, const std::string &mainFile) {
  return BuildInSharedRoot(dir, device, clockMhz, files, mainFile, false);
}

TE2eBuild BuildIcdProgram(const TTempDir &dir, const std::string &device, double clockMhz, const std::string &source) {
  return BuildInSharedRoot(dir, device, clockMhz, {{"main.zeul", source}}, "main.zeul", true);
}

TE2eBuild BuildProgram(const TTempDir &dir, const std::string &device, double clockMhz, const std::string &source) {
  return BuildFiles(dir, device, clockMhz, {{"main.zeul", source}}, "main.zeul");
}

// The device and clock of the build come from the example's own project file; `device` only
// selects the definitions copied, so it must name the same part. The data root lies inside `dir`
// and not in the shared one, so the build does not reuse objects of other tests.
TE2eBuild BuildExample(const TTempDir &dir, const std::string &name, const std::string &device) {
  TE2eBuild b;
  const fs::path target = fs::path(dir.Path()) / name;
  fs::create_directories(target);
  for (const auto &entry : fs::directory_iterator(fs::path(ExamplesDir()) / name)) {
    const std::string ext = LowerCase(entry.path().extension().string());
    // copy_file refuses to overwrite, so an example can be copied only once into the same `dir`; a
    // second call throws.
    if (ext == ".zuv" || ext == ".zeul") fs::copy_file(entry.path(), target / entry.path().filename());
  }
  const std::string data = MakeDataRoot(dir, device);
  const std::string project = (target / (name + ".zuv")).string();
  b.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", data, project}, &b.Output);
  b.HexFile = (target / (name + ".hex")).string();
  b.DbgFile = (target / (name + ".dbg")).string();
  b.AsmFile = (target / (name + ".asm")).string();
  return b;
}


namespace {

// The project wizard's computation of the configuration words: the device's
// configuration list holds a header line per word ("_CONFIG = $2007") and,
// indented, its flags ("_WDT_OFF = $3FFB"); every checked flag ANDs its mask
// into the word it follows.
std::vector<TConfigValue> ConfigWordsOf(const std::string &dataRoot, const std::string &device,
                                        const std::vector<std::string> &flags) {
  TProcessor reader;
  reader.IdeFolder = IncludeTrailingPathDelimiter(dataRoot);
  reader.SetDeviceName(device);
  reader.SetLibraryNames(nullptr);
  reader.LoadDefinitions();
  std::vector<TConfigValue> words;
  const TStringList &list = reader.GetConfigList();
  for (int i = 0; i < list.Count(); ++i) {
    const std::string &line = list[i];
    const size_t dollar = line.find('$');
    const auto number = TryTextToInt(dollar == std::string::npos ? std::string() : Trim(line.substr(dollar)));
    const std::string name = Trim(line.substr(0, line.find('=')));
    if (line.empty() || line[0] != '\t') {
      // The value starts as -1, all bits set, so that each flag can only clear bits. Flag lines
      // that come before the first header have no word to go to and are dropped.
      words.emplace_back(number ? int32_t(*number) : 0, -1, name);
    } else if (!words.empty() && number) {
      for (const std::string &flag : flags)
        if (SameText(flag, name)) words.back().Value &= int32_t(*number);
    }
  }
  // Cuts the word to 16 bits: with only _WDT_OFF = $3FFB checked it is 0x3FFB, and with no flag
  // checked 0xFFFF.
  for (TConfigValue &w : words) w.Value &= 0xFFFF;
  return words;
}

}  // namespace

void SetUpProject(TProjectInfo &project, const std::string &data, const std::string &projectFile,
                  const std::string &device, double clockMhz) {
  project.IdeDir = IncludeTrailingPathDelimiter(data);
  project.SetProjectFile(projectFile);
  project.ProjectName = ChangeFileExt(ExtractFileName(projectFile), "");
  project.SetDevice(device);
  project.SetClock(clockMhz);
  project.MainUnit = "main.zeul";
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Defs/");
  // Chosen from IsPic18, so the device must be set before this line, just as the project file must
  // be set before ProjectDir is added below.
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + (project.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
  project.SearchPaths.Add(project.ProjectDir);
}

TE2eBuild BuildWithSettings(const TTempDir &dir, const std::string &device, double clockMhz,
                            const std::string &source, const std::vector<std::string> &flags,
                            const std::vector<uint8_t> &eeprom) {
  TE2eBuild b;
  const std::string data = MakeDataRoot(dir, device);
  const std::string main = dir.Write("project/main.zeul", source);
  RegisterCodeGenerators();
  TProjectInfo project;
  SetUpProject(project, data, ChangeFileExt(main, ".zuv"), device, clockMhz);
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  // Writes each message as one line, kind and number first and then text, file and line, separated
  // by tabs. NotAvailableYet recognises errors by the \"E-\" prefix, so it must stay; kinds beyond
  // the table are also written as errors.
  driver.OnMessage = [&b](std::unique_ptr<TErrorStructure> e) {
    static const char *kinds[] = {"E-", "H-", "W-", "S-"};
    b.Output += std::string(e->Kind < 4 ? kinds[e->Kind] : "E-") + std::to_string(e->Number) + "\t" + e->Text +
                "\t" + e->FileName + "\t" + std::to_string(e->Line()) + "\n";
  };
  // The first build compiles the device unit, whose object the wizard reads.
  b.Status = driver.BuildProject(false) == 0 ? 0 : 1;
  // The second build runs only when there are settings to apply and the first one succeeded; after
  // a failure the first build's messages and status are what the caller gets.
  if (b.Status == 0 && (!flags.empty() || !eeprom.empty())) {
    // Without this, messages that both builds give would appear twice.
    b.Output.clear();
    driver.ConfigWords = ConfigWordsOf(data, device, flags);
    driver.UseEeprom = !eeprom.empty();
    driver.EepromData = eeprom;
    b.Status = driver.BuildProject(false) == 0 ? 0 : 1;
  }
  b.HexFile = project.HexFile;
  b.DbgFile = project.DbgFile;
  b.AsmFile = project.AsmFile;
  return b;
}

// Cells of the run-time library that generated code names (the code-memory
// read and the indirect call of PIC16 pass their address through them).
constexpr std::string_view RuntimeCells[] = {"___DoICPLoAddr", "___DoICPHiAddr", "___DoICPSavePCLATH"};

// Every error line must be explained by something not available yet; the first one that is not
// makes the whole result \"\", even if reasons were already collected. A failed build without an
// error line gives \"\" too, so callers treat it as a real failure.
std::string NotAvailableYet(const TE2eBuild &build) {
  if (build.Status == 0) return {};
  std::string reason;
  for (const std::string &line : SplitLines(build.Output)) {
    if (!StartsText("E-", line)) continue;
    if (line.find("operation not available") != std::string::npos) {
      reason += line + "\n";
      continue;
    }
    // The linker names a missing routine "X: label not found" and a missing
    // cell "X: not found" or "Bank not found:  X".
    bool missingRoutine = false;
    auto names = [&line](std::string_view name) {
      const std::string n(name);
      return ContainsText(line, "error: " + n + ": ") || ContainsText(line, "not found:  " + n);
    };
    // The build does not record its device, so the names of both families are tried. A routine may
    // lack a name in one family, and an empty name must not take part in the search.
    for (const TRuntimeRoutine &r : RuntimeRoutines)
      for (std::string_view name : {r.Pic16, r.Pic18})
        if (!name.empty() && names(name)) missingRoutine = true;
    for (std::string_view cell : RuntimeCells)
      if (names(cell)) missingRoutine = true;
    if (!missingRoutine) return {};
    reason += line + "\n";
  }
  return reason;
}

// Gives -1 when the text does not start with a number, as with the \"--\" of an unimplemented
// cell. It also reads longer numbers, which the dump's row addresses need: \"1a0\" is 416.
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

std::string GpsimProcessor(const std::string &device) {
  // P16F84A loses its P, is put in lower case and gets a \"p\" again: \"p16f84a\", which the table
  // then maps to \"p16f84\". A name given without the P ends up the same.
  std::string processor = "p" + LowerCase(device.substr(0, 1) == "P" ? device.substr(1) : device);
  for (const TGpsimModelRow &row : GpsimModels)
    if (processor == row.Processor) return row.Model;
  return processor;
}

// Watchdog off: PIC16 parts take it from the configuration word (WDTE is
// bit 2 on every part used here), PIC18 parts from CONFIG2H, which gpsim
// reads from its own attribute and not from the HEX file.
std::string GpsimWatchdogOff(const std::string &device) {
  const std::string processor = GpsimProcessor(device);
  if (processor.compare(0, 3, "p18") == 0) return processor + ".CONFIG2H = 0\n";
  // 0x3FFB is 0x3FFF with bit 2 cleared; the other bits stay set.
  return processor + ".CONFIG = 0x3FFB\n";
}

// The values "symbol cycles" printed: lines "**gpsim> 123 = 0x0000007B".
static std::vector<int64_t> PrintedCycles(const std::string &log) {
  std::vector<int64_t> values;
  for (const std::string &line : SplitLines(log)) {
    const size_t prompt = line.rfind("> ");
    // Cuts after the last prompt in the line, so text printed before it does not disturb the
    // number.
    const std::string text = Trim(prompt == std::string::npos ? line : line.substr(prompt + 2));
    const size_t eq = text.find(" = 0x");
    if (eq == std::string::npos || eq == 0) continue;
    auto decimal = TryTextToInt64(text.substr(0, eq));
    auto hex = TryTextToInt64("$" + Trim(text.substr(eq + 5)));
    // Both notations must agree, as 123 and 0x7B do. This keeps out other lines of the form \"name
    // = 0x...\", whose left side is not a decimal number.
    if (decimal && hex && *decimal == *hex) values.push_back(*decimal);
  }
  return values;
}

TE2eRun RunHexScript(const std::string &device, const std::string &hexFile, const std::string &script) {
  TE2eRun run;
  TTempDir dir;
  // The watchdog setting comes before the caller's commands so that it holds from the first
  // instruction. The dump comes after them and shows the state they leave; quit then ends gpsim
  // instead of leaving it at its prompt.
  const std::string file = dir.Write("run.stc", GpsimWatchdogOff(device) + script + "dump r\nquit\n");
  TRunOptions options;
  options.TimeoutSeconds = 120;
  const int status = RunProgram({"gpsim", "-i", "-p", GpsimProcessor(device), "-c", file, hexFile}, &run.Log, options);
  if (status != 0) return run;
  run.Cycles = PrintedCycles(run.Log);
  // "dump r" rows: an address in hex, then 16 bytes ("--" where unimplemented).
  std::istringstream lines(run.Log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    // The log mixes dump rows with other output, so rows are known by their shape: a hex address
    // of at least two digits, with or without a colon, then 16 words of two characters each.
    // Anything further on the row is ignored.
    if (!(words >> first) || first.size() < 2) continue;
    std::string head = first.back() == ':' ? first.substr(0, first.size() - 1) : first;
    if (head.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    int base = HexByte(head);
    std::vector<std::string> cells;
    std::string w;
    while (cells.size() < 16 && words >> w) cells.push_back(w);
    if (cells.size() != 16) continue;
    bool row = true;
    for (const auto &c : cells)
      if (c.size() != 2) row = false;
    if (!row) continue;
    for (int k = 0; k < 16; ++k) {
      int v = HexByte(cells[size_t(k)]);
      // Unimplemented cells get no entry, so ReadVariable can tell them from cells that hold 0. A
      // row \"20: 05 -- ...\" sets address 0x20 to 5 and leaves 0x21 out.
      if (v >= 0) run.Ram[base + k] = v;
    }
  }
  // A zero exit status alone is not enough: at least one dump row must have been read.
  run.Ok = !run.Ram.empty();
  return run;
}

TE2eRun RunHex(const std::string &device, const std::string &hexFile, long cycles) {
  // The breakpoint stops the run at a cycle count, not at the end of the program, so `cycles` must
  // be large enough for the main block to finish before the RAM is dumped.
  return RunHexScript(device, hexFile, "break c " + std::to_string(cycles) + "\nrun\n");
}

// The global variables of a ".dbg" are parsed once for each content of the
// file (a test reads many variables of one build); the last file read is
// kept, with its variables in the file's order. A build replaces the file
// (another inode, other times), so a file with the same identity (device,
// inode, size, modification and change times) is the same file and is not
// read again.
int VariableAddress(const std::string &dbgFile, const std::string &name) {
  using TIdentity = std::array<int64_t, 7>;
  static std::mutex lock;
  static std::string lastPath;
  static TIdentity lastIdentity{};
  static std::vector<std::pair<std::string, int>> lastVariables;
  // Held until the return, because the search below also walks the shared list.
  std::lock_guard<std::mutex> hold(lock);
  struct stat st {};
  if (::stat(dbgFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !CacheFileTrusted(dbgFile)) return -1;
  const TIdentity identity = {int64_t(st.st_dev), int64_t(st.st_ino),      int64_t(st.st_size),
                              st.st_mtim.tv_sec,  st.st_mtim.tv_nsec,      st.st_ctim.tv_sec,
                              st.st_ctim.tv_nsec};
  if (lastPath != dbgFile || lastIdentity != identity) {
    // Forgotten before the file is read, so that after a failed load no later call takes the
    // emptied list for this file's variables.
    lastPath.clear();
    lastVariables.clear();
    TQOBFile f;
    if (f.LoadFromBytes(ReadFileBytes(dbgFile)) != 0) return -1;
    // Only records with 10000 in Ints[0] are kept; Strs[0] serves as the variable's name and
    // Ints[6] as its address.
    for (int i = 0; i < f.Count(); ++i)
      if (f[i]->Ints[0] == 10000) lastVariables.emplace_back(f[i]->Strs[0], f[i]->Ints[6]);
    lastPath = dbgFile;
    lastIdentity = identity;
  }
  // If names differ only in case, the first in file order wins.
  for (const auto &[variable, address] : lastVariables)
    if (SameText(variable, name)) return address;
  return -1;
}

long long ReadVariable(const TE2eRun &run, const std::string &dbgFile, const std::string &name, int size) {
  int address = VariableAddress(dbgFile, name);
  if (address < 0) return -1;
  long long v = 0;
  // Goes from the highest address down, shifting each byte in from the right: with 0x34 at the
  // address and 0x12 after it, v is 0x12 and then 0x1234. Below 8 bytes the result is unsigned.
  for (int k = size - 1; k >= 0; --k) {
    auto it = run.Ram.find(address + k);
    if (it == run.Ram.end()) return -1;
    v = v << 8 | it->second;
  }
  return v;
}

long long ReadSigned(const TE2eRun &run, const std::string &dbgFile, const std::string &name, int size) {
  long long v = ReadVariable(run, dbgFile, name, size);
  // A missing byte's -1 passes through unchanged, and 8 bytes already fill the signed type.
  if (v < 0 || size >= 8) return v;
  const long long sign = 1LL << (size * 8 - 1);
  // If the top bit is set, 2^(8 * size) is subtracted: one byte 0xFE is 254, has bit 128 set and
  // becomes 254 - 256 = -2.
  return v & sign ? v - (sign << 1) : v;
}

::testing::AssertionResult BuildAndRun(const TTempDir &dir, const std::string &device, double clockMhz,
                                       const std::string &source, long cycles, TE2eBuild &build, TE2eRun &run) {
  // `build` is filled even on failure, so the caller can look at its output; `run` is left as it
  // was when the build fails.
  build = BuildProgram(dir, device, clockMhz, source);
  if (build.Status != 0)
    return ::testing::AssertionFailure() << "the build failed with status " << build.Status << ":\n" << build.Output;
  run = RunHex(device, build.HexFile, cycles);
  if (!run.Ok) return ::testing::AssertionFailure() << "gpsim did not run the program:\n" << run.Log;
  return ::testing::AssertionSuccess();
}

std::vector<THexRecord> ReadHexRecords(const std::string &hexFile, bool &ok) {
  ok = true;
  std::vector<THexRecord> records;
  std::error_code ec;
  // A missing file leaves `ok` true, so a caller that needs the file must also check that records
  // came back.
  if (!fs::exists(hexFile, ec)) return records;
  uint32_t upper = 0;
  for (std::string line : SplitLines(ReadFileBytes(hexFile))) {
    line = Trim(line);
    if (line.empty()) continue;
    // The shortest record is a colon and ten digits: length, two address bytes, type and checksum.
    // Two digits per byte plus the colon always make an odd number of characters.
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
      ok = false;
      continue;
    }
    std::vector<int> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) bytes.push_back(HexByte(line.substr(i, 2)));
    int sum = 0;
    for (int v : bytes) {
      if (v < 0) ok = false;
      sum += v;
    }
    // All bytes, checksum included, must add up to 0 modulo 256, and the length byte counts the
    // data only, hence the 5 others. In :0300000001020FEB the sum is 0x15 + 0xEB = 0x100, and
    // there are 3 + 5 = 8 bytes.
    if ((sum & 0xFF) != 0 || bytes.size() != size_t(bytes[0]) + 5) {
      ok = false;
      continue;
    }
    THexRecord r;
    r.Type = bytes[3];
    const uint32_t offset = uint32_t(bytes[1] << 8 | bytes[2]);
    // Stops one short of the end, which is the checksum.
    for (size_t k = 4; k + 1 < bytes.size(); ++k) r.Data.push_back(uint8_t(bytes[k]));
    // An extended linear address gives the upper 16 bits for the records after it, until the next
    // one: data 00 30 sets upper to 0x300000, so offset 0x0001 becomes address 0x300001.
    if (r.Type == 4 && r.Data.size() == 2) {
      upper = uint32_t(r.Data[0] << 8 | r.Data[1]) << 16;
      continue;
    }
    r.Address = upper + offset;
    // Other types, such as the end-of-file record, are checked like the rest but not returned.
    if (r.Type == 0) records.push_back(r);
  }
  return records;
}

std::map<uint32_t, uint8_t> HexBytes(const std::string &hexFile) {
  bool ok = true;
  std::map<uint32_t, uint8_t> bytes;
  // `ok` is not passed on, so a caller who must know about damaged records uses ReadHexRecords
  // itself. Where records overlap, the later one in the file decides the byte.
  for (const THexRecord &r : ReadHexRecords(hexFile, ok))
    for (size_t k = 0; k < r.Data.size(); ++k) bytes[r.Address + uint32_t(k)] = r.Data[k];
  return bytes;
}
