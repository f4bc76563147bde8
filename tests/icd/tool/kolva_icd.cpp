// kolva-icd: the in-circuit-debugger link from the command line, a test
// tool of the build tree (not a user feature).
//   kolva-icd devices [--data DIR]          the devices of the ICD device
//                                           database, "FAMILY NAME" a line
//   kolva-icd dump NAME [--data DIR]        a device's dump text
//   kolva-icd identify [--simulate] [--family F] [--fault KIND@N]... [--trace]
//       opens the debugger and identifies the programmer the family F
//       ("16F" by default, or 0..7) expects; with --simulate (or
//       [ICD] Simulate=1) on the simulated debugger on a virtual clock, with
//       faults KIND (drop, timeout, short, long, garbage) at transfer N
//   kolva-icd run --simulate --device D --hex F --break ADDR [--read-ram LO:HI]
//           [--data DIR] [--trace]
//       a session on the simulated debugger whose firmware runs the chip
//       image F on device D ("PIC16F877A" or "P16F877A"; a PIC16, PIC18 or
//       PIC18FJ device): runs to the breakpoint ADDR (PIC16 word, PIC18 byte
//       address), prints
//       "halted PC=0x...." and the RAM bytes LO..HI, 16 a line, then ends
//       the session
// Error boxes go to stderr as "Error: text". Exit status: 0 success,
// 1 failure, 2 bad arguments.
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/UnMcuInfo.h"
#include "icd/Unit_DEV_Files.h"
#include "icd/Unit_Dbg.h"
#include "icd/sim/unSimIcdDevice.h"
#include "icd/sim/unSimIcdFirmware.h"
#include "icd/unIcdFamilies.h"
#include "icd/unIcdSettings.h"
#include "icd/unIcdUSB.h"
#include "icd/unLibUsbIcdDriver.h"
#include "icd/unProgrammerIdent.h"
#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"

namespace {

// Checks the command line and runs one of three jobs: querying the device database, identifying a
// programmer, or debugging a chip image up to a breakpoint. main parses every argument before it
// starts a job, so a usage error ends with 2 and touches no device, while the jobs themselves
// return 0 or 1. Each job builds its objects as locals around one clock, and work that their
// constructors post runs only when that clock is pumped, so the pumps must come before the first
// use. Results go to stdout; errors, warnings and traces go to stderr.
int Usage() {
  std::fprintf(stderr,
               "usage: kolva-icd devices [--data DIR]\n"
               "       kolva-icd dump NAME [--data DIR]\n"
               "       kolva-icd identify [--simulate] [--family F] [--fault KIND@N]... [--trace]\n"
               "       kolva-icd run --simulate --device D --hex F --break ADDR [--read-ram LO:HI] [--data DIR]\n"
               "           [--trace]\n");
  return 2;
}

// Boxes as lines on stderr; every question answered with its first button.
class TConsolePresenter : public TPresenter {
public:
  // Counts warnings as well as errors. RunSession watches it to stop waiting early and to turn its
  // exit status into 1.
  int Errors = 0;
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons, const std::string &caption) override {
    if (kind == TMsgKind::Error || kind == TMsgKind::Warning) ++Errors;
    std::string flat;
    // Flattens the text to one line: "a\r\nb" becomes "a / b".
    for (char c : text) flat += c == '\r' ? std::string() : c == '\n' ? std::string(" / ") : std::string(1, c);
    std::fprintf(stderr, "%s: %s\n", caption.empty() ? "Message" : caption.c_str(), flat.c_str());
    // Ok wins over Yes when both are offered; a box with neither gets Cancel.
    return buttons & mbOK ? TModalResult::Ok : buttons & mbYes ? TModalResult::Yes : TModalResult::Cancel;
  }
};

// args[0] is the command and, for dump, args[1] the device name. main has already checked the
// count, so args[1] is read only when it exists.
int Database(const std::vector<std::string> &args, const std::string &data) {
  TVirtualClock clock;
  TConsolePresenter presenter;
  const TIcdSettings settings = LoadIcdSettings();
  TForm_DEV_Files files(clock, presenter, DefaultDevFilesFolders(data, settings.DeviceDbFolder));
  clock.Pump();  // the posted load
  for (const std::string &w : files.Warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  // With no family loaded there is nothing to list or search.
  if (files.LoadedFamilies == 0) return 1;
  if (args[0] == "devices") {
    for (int f = 0; f < files.LoadedFamilies; ++f)
      for (const TDEVchipData &d : files.FamilySlots[size_t(f)]) std::printf("%s %s\n", d.Family.c_str(), d.Name.c_str());
    return 0;
  }
  // The dump below reads the current device, so the search has to select the device it finds as
  // well as report it.
  if (files.FindDevice(args[1]) < 0 || !files.CurrentDevice()) {
    std::fprintf(stderr, "kolva-icd: no device %s in the database\n", args[1].c_str());
    return 1;
  }
  const std::string text = TForm_DEV_Files::DumpText(*files.CurrentDevice());
  // Written by length and not as a format string, so percent signs and the CR LF line ends come
  // out unchanged.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Opens the simulated or the real debugger behind the same two interfaces, so everything after the
// branch is common to both.
int Identify(bool simulate, int family, const std::vector<TIcdFault> &faults, bool trace) {
  TConsolePresenter presenter;
  const TIcdSettings settings = LoadIcdSettings();
  // Used only when simulating; real hardware needs the system clock, because its transfers take
  // real time.
  TVirtualClock virtualClock;
  const bool sim = SimulationSelected(simulate, settings);
  TClock &clock = sim ? static_cast<TClock &>(virtualClock) : SystemClock();
  // One of these two owns the driver, and the raw pointers below borrow it. They are declared
  // before the link so that they are destroyed after it.
  std::unique_ptr<TSimIcdDevice> simulated;
  std::unique_ptr<TLibUsbIcdDriver> hardware;
  IIcdDriver *driver;
  IDeviceWatcher *watcher;
  // The clock counts microseconds: 1500 is printed as 1.500 ms.
  auto line = [&clock](const std::string &who, const std::string &text) {
    std::fprintf(stderr, "%10.3f ms  %s%s\n", double(clock.Now()) / 1000.0, who.c_str(), text.c_str());
  };
  if (sim) {
    simulated = std::make_unique<TSimIcdDevice>(clock);
    // The simulated programmer must answer for the family that the link is told to expect further
    // down. Identity, faults and trace are set before the link exists, so they already apply to
    // its first transfer.
    simulated->IdentifyAs(family);
    for (const TIcdFault &f : faults) simulated->InjectFault(f);
    if (trace) simulated->OnTrace = [&](const std::string &s) { line("sim:  ", s); };
    driver = simulated.get();
    watcher = simulated.get();
  } else {
    // Mistakes in the USB settings matter only here; a simulated run does not use those settings.
    for (const std::string &e : settings.Usb.Errors) std::fprintf(stderr, "warning: %s\n", e.c_str());
    hardware = std::make_unique<TLibUsbIcdDriver>(settings.Usb, clock);
    driver = hardware.get();
    watcher = hardware.get();
  }
  TForm_USB usb(*driver, clock, presenter, watcher);
  if (trace) usb.OnTrace = [&](const std::string &s) { line("link: ", s); };
  clock.Pump();  // the posted list update
  usb.Family = family;
  const int32_t result = IdentifyProgrammer(usb);
  // Results other than 0, -1 and -3 all get the old-firmware text.
  if (result != 0) {
    // What the ICD dispatcher shows for an engine's connect result.
    const char *why = result == -1 ? "Can't open USB Driver." : result == -3 ? "Firmware doesn't exist." : "Old Firmware (ICD not supported).";
    std::fprintf(stderr, "kolva-icd: identification failed (%d): %s\n", result, why);
    return 1;
  }
  // An empty device list prints an empty name, since there is no entry to index.
  std::printf("device:   %s\nhardware: %s\nfirmware: 0x%08X\n",
              usb.ListBox_Devices.empty() ? "" : usb.ListBox_Devices[size_t(usb.ListBox_ItemIndex)].c_str(),
              usb.LastHardwareName.c_str(), usb.LastFirmwareRevision);
  usb.CloseDevice();
  return 0;
}

// What main collected for the run command. Break stays -1 until --break is given, which main uses
// to detect that it is absent. Low and High are both inclusive and count only when Range is set.
struct TRunArgs {
  std::string Device, Hex, Data;
  int32_t Break = -1;
  bool Range = false, Trace = false;
  int32_t Low = 0, High = 0;
};

// Returns 1 so that a caller can report and leave in one statement. Once a session is open the
// callers ignore that value and return finish(1), which also ends the session.
int Fail(const std::string &why) {
  std::fprintf(stderr, "kolva-icd: %s\n", why.c_str());
  return 1;
}

// Loads the image into a simulated chip, connects the real debugger code to it through the
// simulated link, and runs to the breakpoint. Failures before the connection return at once; those
// after it go through finish.
int RunSession(const TRunArgs &a) {
  std::string hex;
  {
    // Binary mode hands the image to the loader byte for byte.
    FILE *f = std::fopen(a.Hex.c_str(), "rb");
    if (!f) return Fail("cannot read " + a.Hex);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) hex.append(buf, n);
    std::fclose(f);
  }
  // The database names devices "PIC16F877A", the maps "P16F877A".
  std::string name = a.Device, map = a.Device;
  // toupper is defined only for unsigned char values and EOF, hence the cast.
  for (char &c : name) c = char(std::toupper(uint8_t(c)));
  // "PIC16F877A" gives the map "P16F877A", and "P16F877A" gives the name "PIC16F877A". The longer
  // prefix must be tested first, because a name with "PIC" also begins with "P".
  if (name.rfind("PIC", 0) == 0)
    map = "P" + name.substr(3);
  else if (name.rfind("P", 0) == 0)
    name = "PIC" + name.substr(1), map = a.Device;
  TVirtualClock clock;
  TConsolePresenter presenter;
  const TIcdSettings settings = LoadIcdSettings();
  auto line = [&clock](const std::string &who, const std::string &text) {
    std::fprintf(stderr, "%10.3f ms  %s%s\n", double(clock.Now()) / 1000.0, who.c_str(), text.c_str());
  };
  TSimIcdDevice sim(clock);
  if (a.Trace) sim.OnTrace = [&](const std::string &s) { line("sim:  ", s); };
  TForm_USB usb(sim, clock, presenter, &sim);
  if (a.Trace) usb.OnTrace = [&](const std::string &s) { line("link: ", s); };
  clock.Pump();
  TForm_DEV_Files files(clock, presenter, DefaultDevFilesFolders(a.Data, settings.DeviceDbFolder));
  // Runs the database's posted load, which SelectDevice depends on.
  clock.Pump();
  TForm_Dbg dbg(usb, files, clock, presenter);
  // Selecting the device also settles the family, which the checks, the firmware and the
  // programmer's identity below all use.
  if (!dbg.SelectDevice(name)) return Fail("no device " + name + " in the ICD device database");
  if (dbg.Family() != Family16F && dbg.Family() != Family18F && dbg.Family() != Family18FJ)
    return Fail("the simulated debugger runs no program for the family " + dbg.FamilyName +
                " (its firmware there is a memory model)");
  TMcuInfo mcu;
  if (mcu.LoadFromFile(IncludeTrailingPathDelimiter(a.Data) + "Defs/" + map + ".qdx") != TMcuInfo::lfOk)
    return Fail("no device map " + map);
  TSimIcdFirmware firmware(mcu, map, dbg.Family());
  std::string error;
  if (!firmware.LoadHex(hex, error)) return Fail(a.Hex + ": " + error);
  // Identity and target have to be in place before Connect, which talks to both.
  sim.IdentifyAs(dbg.Family());
  sim.Unit(0).Target = &firmware;
  // The simulated device outlives the firmware, as it was declared earlier, and holds only a plain
  // pointer to it. This guard is declared after the firmware, so it clears the pointer first on
  // every return path.
  struct TDetach {
    TSimIcdDevice &Sim;
    ~TDetach() { Sim.Unit(0).Target = nullptr; }
  } detach{sim};
  if (dbg.Connect() != 0) return 1;
  // The watch window's timer.
  bool polling = true;
  // Each tick arms the next one after its poll, so polls do not pile up. Clearing polling ends the
  // chain: a tick still pending returns without arming another.
  std::function<void()> tick = [&] {
    if (!polling) return;
    dbg.Poll();
    clock.After(Milliseconds(300), tick);
  };
  clock.After(Milliseconds(300), tick);
  bool halted = false;
  int32_t pc = 0;
  // The program counter is taken at the moment of the halt, so later steps cannot change what is
  // printed.
  dbg.OnHalted = [&] {
    halted = true;
    pc = dbg.TargetPC();
  };
  // Ends an open session and gives the exit status. The polling timer keeps running during the
  // wait of up to five seconds and stops only afterwards. Any error or warning box shown so far
  // makes the result 1, even if the caller passed 0.
  auto finish = [&](int status) {
    dbg.Disconnect();
    clock.Wait(Seconds(5), [&] { return !dbg.SessionActive; });
    polling = false;
    return status != 0 || presenter.Errors > 0 ? 1 : 0;
  };
  // Must come before Run, or the target would have nothing to stop it.
  if (!dbg.SetBreakpoint(a.Break, true, 0, "break")) {
    Fail("no breakpoint can be set at " + std::to_string(a.Break));
    return finish(1);
  }
  dbg.Run();
  // The limit is 600 seconds on the virtual clock, not of real time. An error box ends the wait
  // early, and the check below then reports that there was no halt.
  clock.Wait(Seconds(600), [&] { return halted || presenter.Errors > 0; });
  if (!halted) {
    Fail("the target did not halt");
    return finish(1);
  }
  std::printf("halted PC=0x%04X\n", unsigned(pc));
  if (a.Range) {
    dbg.ReadRange = {true, false, a.Low, a.High};
    // Memory is fetched while the session is still open. A failed fetch shows up as a box, so the
    // count is checked before any byte is printed.
    dbg.FetchRam();
    if (presenter.Errors > 0) return finish(1);
    // Both ends are included and the last row may be short: 0x20 to 0x35 prints 16 bytes at 0x0020
    // and 6 at 0x0030.
    for (int32_t at = a.Low; at <= a.High; at += 16) {
      std::printf("0x%04X:", unsigned(at));
      for (int32_t i = at; i <= a.High && i < at + 16; ++i) std::printf(" %02X", dbg.RamByte(i));
      std::printf("\n");
    }
  }
  return finish(0);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string command = args[0];
  if (command == "devices" || command == "dump") {
    std::string data = DataRoot();
    // The command stays at index 0, so the device name lands at index 1, where Database looks for
    // it.
    std::vector<std::string> plain{command};
    for (size_t i = 1; i < args.size(); ++i) {
      // A --data without a value fails this test and is then rejected as an unknown option.
      if (args[i] == "--data" && i + 1 < args.size())
        data = args[++i];
      else if (!args[i].empty() && args[i][0] == '-')
        return Usage();
      else
        plain.push_back(args[i]);
    }
    // The command itself is counted: dump needs exactly one name, devices none.
    if (plain.size() != (command == "dump" ? 2u : 1u)) return Usage();
    return Database(plain, data);
  }
  if (command == "identify") {
    bool simulate = false, trace = false;
    int family = Family16F;
    std::vector<TIcdFault> faults;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string &a = args[i];
      if (a == "--simulate") {
        simulate = true;
      } else if (a == "--trace") {
        trace = true;
      } else if (a == "--family" && i + 1 < args.size()) {
        const std::string f = args[++i];
        // A family name is tried first, then an index from 0 to IcdFamilyCount - 1.
        family = FamilyIndex(f);
        if (family < 0) {
          const auto n = TryTextToInt(f);
          if (!n || *n < 0 || *n >= IcdFamilyCount) return Usage();
          family = *n;
        }
      } else if (a == "--fault" && i + 1 < args.size()) {
        const std::string spec = args[++i];
        const size_t at = spec.find('@');
        TIcdFault fault;
        // "drop@3" gives kind "drop" and transfer 3. The missing-@ case must be caught first,
        // because npos + 1 wraps to 0 and would take the whole text as the number.
        const auto n = at == std::string::npos ? std::nullopt : TryTextToInt(spec.substr(at + 1));
        if (!n || *n < 1 || !ParseIcdFaultKind(spec.substr(0, at), fault.Kind)) return Usage();
        fault.Transfer = *n;
        faults.push_back(fault);
      } else {
        return Usage();
      }
    }
    // Faults exist only in the simulated device. The switch itself is required; simulation chosen
    // in the settings file is not consulted here.
    if (!faults.empty() && !simulate) return Usage();
    return Identify(simulate, family, faults, trace);
  }
  if (command == "run") {
    TRunArgs a;
    a.Data = DataRoot();
    bool simulate = false;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string &x = args[i];
      // An option that needs a value but comes last matches no branch and ends in the usage text.
      const bool more = i + 1 < args.size();
      if (x == "--simulate") {
        simulate = true;
      } else if (x == "--trace") {
        a.Trace = true;
      } else if (x == "--device" && more) {
        a.Device = args[++i];
      } else if (x == "--hex" && more) {
        a.Hex = args[++i];
      } else if (x == "--data" && more) {
        a.Data = args[++i];
      } else if (x == "--break" && more) {
        const auto n = TryTextToInt(args[++i]);
        // Refusing negative addresses keeps -1 free to mean that no breakpoint was given.
        if (!n || *n < 0) return Usage();
        a.Break = *n;
      } else if (x == "--read-ram" && more) {
        const std::string r = args[++i];
        const size_t colon = r.find(':');
        const auto lo = colon == std::string::npos ? std::nullopt : TryTextToInt(r.substr(0, colon));
        const auto hi = colon == std::string::npos ? std::nullopt : TryTextToInt(r.substr(colon + 1));
        // "32:47" reads 16 bytes and "32:32" a single one; "47:32", a missing half or an end above
        // 0xFFFF is refused.
        if (!lo || !hi || *lo < 0 || *hi < *lo || *hi > 0xFFFF) return Usage();
        a.Range = true;
        a.Low = *lo;
        a.High = *hi;
      } else {
        return Usage();
      }
    }
    // The hardware has no chip image to load: the run command is for the
    // simulated debugger.
    if (!simulate || a.Device.empty() || a.Hex.empty() || a.Break < 0) return Usage();
    return RunSession(a);
  }
  // Reached by an unknown command.
  return Usage();
}
