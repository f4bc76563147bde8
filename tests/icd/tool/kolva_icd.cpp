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
// Error boxes go to stderr as "Error: text". Exit status: 0 success,
// 1 failure, 2 bad arguments.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "icd/Unit_DEV_Files.h"
#include "icd/sim/unSimIcdDevice.h"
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

int Usage() {
  std::fprintf(stderr,
               "usage: kolva-icd devices [--data DIR]\n"
               "       kolva-icd dump NAME [--data DIR]\n"
               "       kolva-icd identify [--simulate] [--family F] [--fault KIND@N]... [--trace]\n");
  return 2;
}

// Boxes as lines on stderr; every question answered with its first button.
class TConsolePresenter : public TPresenter {
public:
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons, const std::string &caption) override {
    std::string flat;
    for (char c : text) flat += c == '\r' ? std::string() : c == '\n' ? std::string(" / ") : std::string(1, c);
    std::fprintf(stderr, "%s: %s\n", caption.empty() ? "Message" : caption.c_str(), flat.c_str());
    return buttons & mbOK ? TModalResult::Ok : buttons & mbYes ? TModalResult::Yes : TModalResult::Cancel;
  }
};

int Database(const std::vector<std::string> &args, const std::string &data) {
  TVirtualClock clock;
  TConsolePresenter presenter;
  const TIcdSettings settings = LoadIcdSettings();
  TForm_DEV_Files files(clock, presenter, DefaultDevFilesFolders(data, settings.DeviceDbFolder));
  clock.Pump();  // the posted load
  for (const std::string &w : files.Warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (files.LoadedFamilies == 0) return 1;
  if (args[0] == "devices") {
    for (int f = 0; f < files.LoadedFamilies; ++f)
      for (const TDEVchipData &d : files.FamilySlots[size_t(f)]) std::printf("%s %s\n", d.Family.c_str(), d.Name.c_str());
    return 0;
  }
  if (files.FindDevice(args[1]) < 0 || !files.CurrentDevice()) {
    std::fprintf(stderr, "kolva-icd: no device %s in the database\n", args[1].c_str());
    return 1;
  }
  const std::string text = TForm_DEV_Files::DumpText(*files.CurrentDevice());
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Identify(bool simulate, int family, const std::vector<TIcdFault> &faults, bool trace) {
  TConsolePresenter presenter;
  const TIcdSettings settings = LoadIcdSettings();
  TVirtualClock virtualClock;
  const bool sim = SimulationSelected(simulate, settings);
  TClock &clock = sim ? static_cast<TClock &>(virtualClock) : SystemClock();
  std::unique_ptr<TSimIcdDevice> simulated;
  std::unique_ptr<TLibUsbIcdDriver> hardware;
  IIcdDriver *driver;
  IDeviceWatcher *watcher;
  auto line = [&clock](const std::string &who, const std::string &text) {
    std::fprintf(stderr, "%10.3f ms  %s%s\n", double(clock.Now()) / 1000.0, who.c_str(), text.c_str());
  };
  if (sim) {
    simulated = std::make_unique<TSimIcdDevice>(clock);
    simulated->IdentifyAs(family);
    for (const TIcdFault &f : faults) simulated->InjectFault(f);
    if (trace) simulated->OnTrace = [&](const std::string &s) { line("sim:  ", s); };
    driver = simulated.get();
    watcher = simulated.get();
  } else {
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
  if (result != 0) {
    // What the ICD dispatcher shows for an engine's connect result.
    const char *why = result == -1 ? "Can't open USB Driver." : result == -3 ? "Firmware doesn't exist." : "Old Firmware (ICD not supported).";
    std::fprintf(stderr, "kolva-icd: identification failed (%d): %s\n", result, why);
    return 1;
  }
  std::printf("device:   %s\nhardware: %s\nfirmware: 0x%08X\n",
              usb.ListBox_Devices.empty() ? "" : usb.ListBox_Devices[size_t(usb.ListBox_ItemIndex)].c_str(),
              usb.LastHardwareName.c_str(), usb.LastFirmwareRevision);
  usb.CloseDevice();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string command = args[0];
  if (command == "devices" || command == "dump") {
    std::string data = DataRoot();
    std::vector<std::string> plain{command};
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--data" && i + 1 < args.size())
        data = args[++i];
      else if (!args[i].empty() && args[i][0] == '-')
        return Usage();
      else
        plain.push_back(args[i]);
    }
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
        const auto n = at == std::string::npos ? std::nullopt : TryTextToInt(spec.substr(at + 1));
        if (!n || *n < 1 || !ParseIcdFaultKind(spec.substr(0, at), fault.Kind)) return Usage();
        fault.Transfer = *n;
        faults.push_back(fault);
      } else {
        return Usage();
      }
    }
    if (!faults.empty() && !simulate) return Usage();
    return Identify(simulate, family, faults, trace);
  }
  return Usage();
}
