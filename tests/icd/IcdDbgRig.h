// The ICD dispatcher over the simulated debugger on a virtual clock: the
// link rig, the device database from the data root, the dispatcher with its
// engines, and optionally the debug firmware running a chip image. A timer
// on the clock calls Poll every 300 ms, as the watch window does.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "IcdRig.h"
#include "TestSupport.h"
#include "compiler/UnMcuInfo.h"
#include "debugger/unAbstractDebuger.h"
#include "icd/Unit_DEV_Files.h"
#include "icd/Unit_Dbg.h"
#include "icd/sim/unSim16BitFirmware.h"
#include "icd/sim/unSimIcdFirmware.h"
#include "icd/unIcdEngine.h"

// A fake advanced-breakpoint page: the settings it hands over are the ones
// the test puts into Next.
template <int N>
class TFakeAdvPage : public IAdvBreakPage<N> {
public:
  int32_t Count = N;
  TAdvPageLayout Layout;
  bool Visible = false;
  int Collected = 0;
  TAdvBreakSettings<N> Next;
  int32_t BreakpointCount() const override { return Count; }
  void SetBreakpointCount(int32_t c) override { Count = c; }
  int32_t FormWidthForBreakpoints() const override { return AdvPageWidth(Count); }
  void ApplyLayout(const TAdvPageLayout &l) override { Layout = l; }
  void CollectSettings(TAdvBreakSettings<N> &s) override {
    ++Collected;
    s = Next;
  }
  void ListEnabledBreakpoints(const TAdvBreakSettings<N> &s, TStringList &list) override {
    for (int n = 1; n <= Count && n <= N; ++n)
      if (s.Enabled[size_t(n)]) list.Add("advanced breakpoint " + std::to_string(n));
  }
  void Show() override { Visible = true; }
  void Hide() override { Visible = false; }
};

struct TDbgRig {
  TTempDir Cache;
  TIcdRig Link;
  TForm_DEV_Files Files;
  TForm_Dbg Dbg;
  std::unique_ptr<TMcuInfo> Mcu;
  std::unique_ptr<TSimIcdFirmware> Firmware;
  std::unique_ptr<TSim16BitFirmware> Firmware16;
  int Halts = 0;
  bool Polling = false;

  // devFolder: a folder of ".DEV" files for the database (the 16-bit
  // families come only from there); defsFolder: the shipped caches, the
  // data root's Defs unless given.
  explicit TDbgRig(bool trace = false, const std::string &devFolder = "", const std::string &defsFolder = "")
      : Link(1, trace),
        Files(Link.Clock, Link.Presenter,
              TDevFilesFolders{Cache.File("Defs"), Cache.File("DefsList"),
                               defsFolder.empty() ? std::string(KOLVA_DATA_DIR) + "/Defs" : defsFolder, devFolder}),
        Dbg(Link.Usb, Files, Link.Clock, Link.Presenter) {
    Link.Clock.Pump();  // the posted database load
    Dbg.OnHalted = [this] { ++Halts; };
  }
  ~TDbgRig() {
    Polling = false;
    Link.Sim.Unit(0).Target = nullptr;
  }

  // Selects the device ("PIC16F877A") with the identification its family
  // expects, and the firmware running `hex` on the device's map ("P16F877A").
  ::testing::AssertionResult Attach(const std::string &device, const std::string &map, const std::string &hex) {
    if (!Dbg.SelectDevice(device)) return ::testing::AssertionFailure() << "no device " << device;
    Link.Sim.IdentifyAs(Dbg.Family());
    Mcu = std::make_unique<TMcuInfo>();
    if (Mcu->LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + map + ".qdx") != TMcuInfo::lfOk)
      return ::testing::AssertionFailure() << "no map " << map;
    Firmware = std::make_unique<TSimIcdFirmware>(*Mcu, map, Dbg.Family());
    std::string error;
    if (!Firmware->LoadHex(hex, error)) return ::testing::AssertionFailure() << error;
    Link.Sim.Unit(0).Target = Firmware.get();
    return ::testing::AssertionSuccess();
  }

  // Selects a device of a 16-bit family with the identification it
  // expects, and the memory-model firmware of its sub-family.
  ::testing::AssertionResult Attach16(const std::string &device) {
    if (!Dbg.SelectDevice(device)) return ::testing::AssertionFailure() << "no device " << device;
    if (Dbg.Family() < 2 || Dbg.Family() > 6) return ::testing::AssertionFailure() << device << " is not 16-bit";
    Link.Sim.IdentifyAs(Dbg.Family());
    Firmware16 = std::make_unique<TSim16BitFirmware>(uint8_t(Dbg.Family() - 2), uint16_t(Dbg.XYMemoryStart()));
    Link.Sim.Unit(0).Target = Firmware16.get();
    return ::testing::AssertionSuccess();
  }

  // The watch window's timer: Poll every 300 ms.
  void StartPolling() {
    if (Polling) return;
    Polling = true;
    Schedule();
  }
  void Schedule() {
    Link.Clock.After(Milliseconds(300), [this] {
      if (!Polling) return;
      Dbg.Poll();
      Schedule();
    });
  }

  // Waits on the clock until `done` holds or `span` has passed.
  template <class F>
  bool WaitFor(F done, TMicros span = Seconds(30)) {
    if (done()) return true;
    Link.Clock.Wait(span, [&] { return done(); });
    return done();
  }
  bool WaitHalt(int count, TMicros span = Seconds(30)) {
    return WaitFor([&] { return Halts >= count; }, span);
  }
  // Connects and starts polling; the firmware holds the target at reset.
  bool Open() {
    if (Dbg.Connect() != 0) return false;
    StartPolling();
    return true;
  }
  // Ends the session (serving the stop itself when the timer is off).
  void Close() {
    Dbg.Disconnect();
    for (int i = 0; i < 20 && Dbg.SessionActive; ++i) {
      Dbg.Poll();
      Dbg.WaitSeconds(0.3);
    }
  }
};

// A Defs folder under `dir` whose database holds only `device`, as the data
// root's database (and the ".DEV" files of devFolder) have it: a rig built
// hundreds of times (a fault sweep) loads it in a fraction of the whole
// database's time. "" when the device is not there.
inline std::string OneDeviceDefs(const TTempDir &dir, const std::string &device, const std::string &devFolder = "") {
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TTempDir cache;
  TForm_DEV_Files all(clock, presenter,
                      TDevFilesFolders{cache.File("Defs"), cache.File("DefsList"),
                                       std::string(KOLVA_DATA_DIR) + "/Defs", devFolder});
  clock.Pump();  // the posted load
  const int32_t family = all.FindDevice(device);
  if (family < 0 || !all.CurrentDevice()) return "";
  dir.Write("Defs/PIC-" + std::string(FamilyNames[family]) + ".DEF",
            TForm_DEV_Files::CacheBytes(ADEVchipData{*all.CurrentDevice()}));
  return dir.File("Defs");
}

// The payloads (behind 9 and the sub-family byte; the frame's blanks kept)
// of the frames of lead byte 9 the firmware got, in order: those of
// sub-family Sub (any when -1) whose payload starts with Start.
inline std::vector<std::vector<uint8_t>> Lead9Payloads(TDbgRig &rig, std::vector<uint8_t> start = {}, int sub = -1) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto &p : rig.Link.Sim.IcdPackets)
    if (p.size() >= 2 + start.size() && p[0] == 9 && (sub < 0 || p[1] == sub) &&
        std::equal(start.begin(), start.end(), p.begin() + 2))
      out.emplace_back(p.begin() + 2, p.end());
  return out;
}

// A HEX text of PIC16 words (or PIC18 bytes) from address 0.
inline std::string HexOf(const std::vector<uint8_t> &bytes, uint32_t address = 0) {
  std::string out;
  char line[80];
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    const uint32_t a = address + uint32_t(at);
    uint8_t sum = uint8_t(n + (a >> 8) + a);
    std::snprintf(line, sizeof line, ":%02zX%04X00", n, unsigned(a & 0xFFFF));
    out += line;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%02X", bytes[at + i]);
      out += line;
      sum = uint8_t(sum + bytes[at + i]);
    }
    std::snprintf(line, sizeof line, "%02X\n", uint8_t(-sum));
    out += line;
  }
  return out;
}
inline std::string HexEnd() { return ":00000001FF\n"; }
// An extended linear address record.
inline std::string HexUpper(uint16_t upper) {
  char line[32];
  const uint8_t sum = uint8_t(2 + 4 + (upper >> 8) + upper);
  std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, uint8_t(-sum));
  return line;
}
