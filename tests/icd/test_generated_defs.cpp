// The device database shipped in data/Defs (PIC-16F.DEF, PIC-18F.DEF,
// PIC-18FJ.DEF, generated from gputils): its records agree with gputils
// under the dispatcher's geometry formulas and with the device maps, the
// maps carry the ICD reservations of exactly these devices, the generator
// reproduces the files, and an ICD build links.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <map>

#include "TestSupport.h"
#include "compiler/UnMcuInfo.h"
#include "icd/Unit_DEV_Files.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const std::string kDefs = std::string(KOLVA_DATA_DIR) + "/Defs/";
const std::string kScripts = std::string(KOLVA_SOURCE_DIR) + "/scripts/";

// The dispatcher's geometry getters, as it computes them from a record.
int UnusedBankShift(const TDEVchipData &d) { return d.UnusedBankMask ? std::countr_zero(uint32_t(d.UnusedBankMask)) : 0; }
int DataMemorySize(const TDEVchipData &d, bool pic18) { return pic18 ? (d.NumBanks - UnusedBankShift(d)) * 256 : 512; }
int64_t RegionSize(const TRegRange &r) { return r.High > r.Low ? int64_t(r.High) - r.Low + 1 : 0; }
int64_t SfrWindowStart(const TDEVchipData &d) { return d.AccessBankSplitOffset + d.NumBanks * 256 - 256; }

std::map<std::string, TDEVchipData> Shipped() {
  std::map<std::string, TDEVchipData> all;
  for (const char *file : {"PIC-16F.DEF", "PIC-18F.DEF", "PIC-18FJ.DEF"}) {
    ADEVchipData devices;
    std::string why;
    EXPECT_TRUE(TForm_DEV_Files::ParseCache(ReadFileBytes(kDefs + file), devices, &why)) << file << ": " << why;
    for (TDEVchipData &d : devices) all[d.Name] = d;
  }
  return all;
}

TEST(GeneratedDefs, SampleRecordsUnderTheDispatchersFormulas) {
  const auto all = Shipped();
  ASSERT_EQ(all.size(), 268u);
  const TDEVchipData &a = all.at("PIC16F877A");
  EXPECT_EQ(a.Family, "16F");
  EXPECT_EQ(a.pgmmem, (TRegRange{0, 0x1FFF}));
  EXPECT_EQ(RegionSize(a.pgmmem), 8192);
  EXPECT_EQ(RegionSize(a.eedata), 256);
  EXPECT_EQ(a.cfgmem, (TRegRange{0x2007, 0x2007}));
  EXPECT_EQ(a.NumHWBP, 1);
  EXPECT_EQ(a.NumBanks, 4);
  EXPECT_EQ(DataMemorySize(a, false), 512);
  // The core registers every bank holds (INDF; PCL, STATUS, FSR; PCLATH,
  // INTCON), then the common RAM 0x70-0x7F, each with its three mirrors.
  ASSERT_EQ(a.MirrorRegs.size(), 4u);
  const TRegRange bases[4] = {{0x00, 0x00}, {0x02, 0x04}, {0x0A, 0x0B}, {0x70, 0x7F}};
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(a.MirrorRegs[g].Base, bases[g]) << g;
    ASSERT_EQ(a.MirrorRegs[g].Count, 3) << g;
    for (uint32_t bank = 1; bank < 4; ++bank)
      EXPECT_EQ(a.MirrorRegs[g].Ranges[bank - 1], (TRegRange{bases[g].Low + bank * 0x80, bases[g].High + bank * 0x80}))
          << g << " bank " << bank;
  }
  // A two-bank device mirrors them once.
  const TDEVchipData &f84 = all.at("PIC16F84A");
  ASSERT_GE(f84.MirrorRegs.size(), 3u);
  EXPECT_EQ(f84.MirrorRegs[1].Base, (TRegRange{0x02, 0x04}));
  EXPECT_EQ(f84.MirrorRegs[1].Count, 1);
  EXPECT_EQ(f84.MirrorRegs[1].Ranges[0], (TRegRange{0x82, 0x84}));
  EXPECT_EQ(a.UnusedRegs.Count, 8);  // the header's __BADRAM lines
  EXPECT_EQ(a.idMask, 0u);

  const TDEVchipData &b = all.at("PIC18F452");
  EXPECT_EQ(b.NumBanks, 16);
  EXPECT_EQ(UnusedBankShift(b), 10);
  EXPECT_EQ(DataMemorySize(b, true), 1536);
  EXPECT_EQ(SfrWindowStart(b), 0xF80);
  EXPECT_EQ(256 - b.AccessBankSplitOffset, 0x80);  // the SFR window's size
  EXPECT_EQ(b.NumHWBP, 3);
  EXPECT_EQ(RegionSize(b.pgmmem), 0x8000);
  EXPECT_EQ(RegionSize(b.eedata), 256);

  // All 16 banks hold general-purpose RAM: no unused bank, so the data size
  // loses the SFR window.
  const TDEVchipData &c = all.at("PIC18F4620");
  EXPECT_EQ(UnusedBankShift(c), 0);
  EXPECT_EQ(DataMemorySize(c, true) - (256 - c.AccessBankSplitOffset), 3968);

  const TDEVchipData &j = all.at("PIC18F26J50");
  EXPECT_EQ(j.Family, "18FJ");
  EXPECT_EQ(j.NumHWBP, 5);
  EXPECT_EQ(j.AccessBankSplitOffset, 0x60);
  EXPECT_EQ(j.pgmmem, (TRegRange{0, 0xFFF7}));
  EXPECT_EQ(j.cfgmem, (TRegRange{0xFFF8, 0xFFFF}));
  EXPECT_EQ(RegionSize(j.eedata), 0);
  EXPECT_EQ(all.count("PIC18F26K22"), 0u);  // K: no family's name rule takes it
}

TEST(GeneratedDefs, EveryRecordAgreesWithItsDeviceMap) {
  const auto all = Shipped();
  size_t maps = 0;
  for (const auto &e : fs::directory_iterator(kDefs)) {
    if (e.path().extension() != ".qdx") continue;
    const std::string device = e.path().stem().string();  // P16F877A
    SCOPED_TRACE(device);
    TMcuInfo m;
    ASSERT_EQ(m.LoadFromFile(e.path().string()), TMcuInfo::lfOk);
    const auto it = all.find("PIC" + device.substr(1));
    // Exactly the devices of the database carry ICD reservations.
    ASSERT_EQ(it != all.end(), m.IcdStart != -1);
    if (it == all.end()) continue;
    ++maps;
    const TDEVchipData &d = it->second;
    const bool pic18 = d.Family != "16F";
    EXPECT_EQ(int64_t(d.pgmmem.High), m.RomSize());
    EXPECT_EQ(d.pgmmem.Low, 0u);
    EXPECT_EQ(RegionSize(d.eedata), m.EepromSize);
    EXPECT_EQ(d.NumBanks, int32_t(m.Banks.size()));
    EXPECT_EQ(d.NumHWBP, m.IcdHwBreakpoints);
    EXPECT_EQ(m.IcdStart, int64_t(d.pgmmem.High) + 1 - (pic18 ? 0x200 : 0x100));
    EXPECT_EQ(m.IcdBadRamRanges.size(), pic18 ? 1u : 2u);
    if (pic18) {
      EXPECT_EQ(d.AccessBankSplitOffset, m.AccessBankLow.Hi + 1);
      EXPECT_EQ(m.IcdBadRamRanges[0].Hi - m.IcdBadRamRanges[0].Lo + 1, d.Family == "18FJ" ? 24 : 16);
      // The data memory the formulas give covers the general-purpose RAM.
      int32_t top = 0;
      for (const auto &r : m.RamRanges) top = std::max(top, r.Hi);
      EXPECT_GT(DataMemorySize(d, true), top) << DataMemorySize(d, true);
    } else {
      EXPECT_EQ(m.IcdBadRamRanges[0].Lo, m.StackRange.Hi);  // the W image
      EXPECT_EQ(m.IcdBadRamRanges[1].Hi - m.IcdBadRamRanges[1].Lo + 1, 13);
    }
    // ICD-reserved RAM lies in the map's RAM or its stack range.
    for (const auto &r : m.IcdBadRamRanges)
      for (int32_t a = r.Lo; a <= r.Hi; ++a)
        EXPECT_TRUE(m.StackRange.Contains(a) || std::any_of(m.RamRanges.begin(), m.RamRanges.end(),
                                                            [&](const auto &rr) { return rr.Contains(a); }))
            << a;
  }
  EXPECT_EQ(maps, all.size());
}

TEST(GeneratedDefs, TheGeneratorsDumpIsTheLinksDump) {
  KOLVA_REQUIRE_PROGRAM("python3");
  if (!fs::is_directory("/usr/share/gputils/lkr")) GTEST_SKIP() << "gputils data not found";
  const auto all = Shipped();
  for (const char *device : {"P16F877A", "P16F84A", "P18F452", "P18F26J50"}) {
    SCOPED_TRACE(device);
    std::string out;
    ASSERT_EQ(RunProgram({"python3", kScripts + "gen_icd_devices.py", "--dump", device}, &out), 0) << out;
    EXPECT_EQ(out, TForm_DEV_Files::DumpText(all.at("PIC" + std::string(device).substr(1))));
  }
  // A device no family takes still has its record: the split of its access
  // bank comes from gputils' linker script.
  std::string out;
  ASSERT_EQ(RunProgram({"python3", kScripts + "gen_icd_devices.py", "--dump", "P18F26K22"}, &out), 0) << out;
  EXPECT_NE(out.find("AccessBankSplitOffset : 0x0060\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NumBanks   : 16\r\n"), std::string::npos);
}

TEST(GeneratedDefs, GeneratorReproducesCommittedFiles) {
  KOLVA_REQUIRE_PROGRAM("python3");
  if (!fs::is_directory("/usr/share/gputils/lkr")) GTEST_SKIP() << "gputils data not found";
  std::string out;
  EXPECT_EQ(RunProgram({"python3", kScripts + "gen_icd_devices.py", "--check", "--out", kDefs}, &out), 0) << out;
}

TEST(GeneratedDefs, AnIcdBuildOfTheFirstExampleLinks) {
  TTempDir dir;
  const fs::path data = fs::path(dir.Path()) / "data";
  fs::create_directories(data / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
    fs::copy_file(kDefs + "P16F877A" + suffix, data / "Defs" / (std::string("P16F877A") + suffix));
  fs::copy(fs::path(KOLVA_DATA_DIR) / "Uses", data / "Uses", fs::copy_options::recursive);
  const fs::path project = fs::path(dir.Path()) / "first";
  fs::create_directories(project);
  const fs::path examples = fs::path(KOLVA_SOURCE_DIR) / "examples" / "first";
  fs::copy_file(examples / "first.zeul", project / "first.zeul");
  // The example's project with the build type switched to ICD.
  std::string zuv = ReadFileBytes((examples / "first.zuv").string());
  const size_t at = zuv.find("[BuildSimDebug]");
  ASSERT_NE(at, std::string::npos);
  const size_t build = zuv.find("Build=0", at);
  ASSERT_NE(build, std::string::npos);
  zuv.replace(build, 7, "Build=1");
  dir.Write("first/first.zuv", zuv);
  std::string out;
  const int rc = RunProgram({KOLVA_BUILD_TOOL, "--data", data.string(), (project / "first.zuv").string()}, &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Success (ICD build)"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(project / "first.hex")) << out;
}

}  // namespace
