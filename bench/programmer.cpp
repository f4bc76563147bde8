// Full writes with verification over the simulated programmer, on a virtual
// clock: a PIC16F877A (8,192 program words, 256 EEPROM bytes, IDs,
// configuration word) and a PIC18F4520 (32 KB of program memory in 32-byte
// rows, 256 EEPROM bytes streamed, IDs, 14 configuration bytes).
//
// Counters:
//   virtual_s  the write's time on the virtual clock, from the call to its
//              return (session opened and closed inside)
//   budget_s   what the packets and the host's waits add up to: the host's
//              own waits of the device form (session entry and exit, after
//              the erase, after each area and each verification), the
//              link's waits (0.2 s after each [01 ..], 0.075 s after each
//              [05 01 ..], 0.1 s after opening and 0.3 s before closing the
//              session), every [0E d] delay of d ms, the PIC18 erase and
//              programming waits ([0A 01] 5 ms, [0A 02] 1 ms, the figures
//              of the flash programming document), and 1 ms per USB packet
//              of up to 64 bytes for each command written and each reply
//              read, counted on the driver calls of the run. A raw packet
//              of a stream ([0B n], [0C lo hi]) is data, whatever its first
//              bytes: it costs its bus time and no wait

//   ratio      virtual_s / budget_s; the goal is 1.5 or less
// The real time per iteration is Google Benchmark's own figure.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "programmer/devices/unProgram1214.h"
#include "programmer/devices/unProgram18.h"
#include "programmer/sim/SimTiming.h"
#include "programmer/sim/unSimIcsp1214.h"
#include "programmer/sim/unSimPic18.h"
#include "programmer/sim/unSimulatedProgrammer.h"
#include "programmer/unUSB.h"

namespace {

// Forwards every call to the simulated programmer and adds up the packets'
// part of the budget. Whether a packet is raw stream data is the firmware's
// to say (it counts the packets an announcement promised).
class TCountingDriver : public TProgrammerDriver {
public:
  explicit TCountingDriver(TSimulatedProgrammer &inner) : FInner(inner) {}
  TMicros Budget = 0;

  TDriverStatus Open(int n, TDriverHandle &handle) override { return FInner.Open(n, handle); }
  void Close(TDriverHandle handle) override { FInner.Close(handle); }
  TDriverStatus GetDescription(TDriverHandle h, uint32_t code, std::string &text) override {
    return FInner.GetDescription(h, code, text);
  }
  TDriverStatus GetDriverVersion(TDriverHandle h, uint32_t code, uint32_t &version) override {
    return FInner.GetDriverVersion(h, code, version);
  }
  TDriverStatus ReadReply(TDriverHandle h, uint32_t code, uint8_t *buffer, size_t room, size_t &got) override {
    const TDriverStatus st = FInner.ReadReply(h, code, buffer, room, got);
    if (st && got) Budget += SimTiming::PacketTime(got);
    return st;
  }
  TDriverStatus WriteCommand(TDriverHandle h, uint32_t code, const uint8_t *bytes, size_t count) override {
    Budget += SimTiming::PacketTime(count);
    if (FInner.Unit(0).StreamPacketsLeft > 0) return FInner.WriteCommand(h, code, bytes, count);
    if (count >= 2 && bytes[0] == CmdDelayAck) Budget += Milliseconds(bytes[1]);
    if (count >= 1 && bytes[0] == CmdProgramMode) Budget += Milliseconds(200);
    if (count >= 2 && bytes[0] == CmdWordSequence && bytes[1] == 0x01) Budget += Milliseconds(75);
    if (count >= 2 && bytes[0] == CmdPic18Block && bytes[1] == 0x01) Budget += SimTiming::EraseWait;
    if (count >= 2 && bytes[0] == CmdPic18Block && bytes[1] == 0x02) Budget += SimTiming::ProgramWait;
    return FInner.WriteCommand(h, code, bytes, count);
  }
  TDriverStatus Cancel(TDriverHandle h, uint32_t code) override { return FInner.Cancel(h, code); }
  TDriverStatus SetBurstDelay(TDriverHandle h, uint32_t code, uint32_t tenths) override {
    return FInner.SetBurstDelay(h, code, tenths);
  }
  TDriverStatus GetOwner(TDriverHandle h, uint32_t code, int32_t &owner) override {
    return FInner.GetOwner(h, code, owner);
  }
  TDriverStatus SetOwner(TDriverHandle h, uint32_t code, int32_t owner) override {
    return FInner.SetOwner(h, code, owner);
  }
  TDriverStatus SetTransferSize(TDriverHandle h, uint32_t code, uint32_t size) override {
    return FInner.SetTransferSize(h, code, size);
  }
  TDriverStatus SetSubDelay(TDriverHandle h, uint32_t code, uint32_t ms) override {
    return FInner.SetSubDelay(h, code, ms);
  }

private:
  TSimulatedProgrammer &FInner;
};

// The simulated programmer behind the counting driver, connected to a chip,
// and the timing of one write.
struct TBenchRig {
  TVirtualClock Clock;
  TProgrammerState Shared;
  TScriptedPresenter Presenter;
  TSimulatedProgrammer Sim{Clock};
  TCountingDriver Driver{Sim};
  TForm_USB Usb{Driver, Shared, Clock, Presenter};

  explicit TBenchRig(TSimTarget &chip) {
    Sim.Unit(0).Target = &chip;
    Usb.ConnectProgrammer();
    Usb.CheckProgrammer();
  }
  ~TBenchRig() { Sim.Unit(0).Target = nullptr; }

  // The write's virtual time and its budget (the packets' and `formWaits`),
  // in seconds; false when it did not complete without a message.
  bool TimeWrite(TPicForm &form, double formWaits, double &virtualSeconds, double &budgetSeconds) {
    Driver.Budget = 0;
    const TMicros start = Clock.Now();
    const TOpResult result = form.WriteDevice();
    const TMicros spent = Clock.Now() - start;
    if (result != TOpResult::Completed || !Presenter.Shown.empty()) return false;
    virtualSeconds = double(spent) / 1e6;
    budgetSeconds = double(Driver.Budget) / 1e6 + formWaits;
    return true;
  }
};

void Report(benchmark::State &state, double virtualSeconds, double budgetSeconds) {
  state.counters["virtual_s"] = virtualSeconds;
  state.counters["budget_s"] = budgetSeconds;
  state.counters["ratio"] = virtualSeconds / budgetSeconds;
}

// The device form's own waits in a write of every area with both
// verifications, from its programming row; and the session's.
double FormWaits(const TDeviceData &d, const TProgramming1214 &p) {
  double s = 0.1 + 0.3;                      // OpenSession, CloseSession
  s += 0.1 + 0.1 + 0.5 + p.ModeWait + 0.5;   // entry settings, [0F 1A], [01 01]; exit
  s += p.EraseWait;                          // after the erase
  s += p.AreaWait * (2 + (d.HasEeprom() ? 1 : 0));  // code, IDs, EEPROM
  s += p.AreaWait * (2 + (d.HasEeprom() ? 1 : 0)) + 0.5;  // first verification: its sections, then the wait
  s += p.AreaWait;                                        // configuration
  s += p.AreaWait + p.SecondVerifyWait;                   // second verification
  return s;
}

void BM_Write16F877AWithVerify(benchmark::State &state) {
  const TDeviceData &device = *FindDevice1214("PIC16F877A");
  double virtualSeconds = 0, budgetSeconds = 0;
  for (auto _ : state) {
    TSimIcsp1214 chip(device);
    TBenchRig r(chip);
    TDeviceVariableStore variables;
    TDeviceForm1214 form(r.Shared, r.Usb, r.Clock, r.Presenter, device, variables);
    r.Shared.CurrentDeviceForm = &form;
    r.Shared.DeviceFamily = "16F";
    form.Show();
    std::mt19937 rng(877);
    for (uint32_t i = 0; i < device.ProgramWords; ++i) r.Shared.WordImage[i] = uint16_t(rng() & 0x3FFF);
    for (uint32_t i = 0; i < device.EepromBytes; ++i) r.Shared.EepromImage[i] = uint8_t(rng());
    if (!r.TimeWrite(form, FormWaits(device, form.Programming()), virtualSeconds, budgetSeconds)) {
      state.SkipWithError("the write did not complete");
      return;
    }
  }
  Report(state, virtualSeconds, budgetSeconds);
}
BENCHMARK(BM_Write16F877AWithVerify)->Unit(benchmark::kMillisecond);

// The PIC18 form's own waits in a write of every area with both
// verifications: the session, after the erase and each area, after each
// region a verification reads (after the EEPROM the group's own wait, none
// on most) and after each verification.
double FormWaits18(const Pic18::TDeviceData &d, const Pic18::TProgramming18 &p) {
  const double w = p.RegionWait;
  const int areas = d.HasEeprom() ? 3 : 2;   // program memory, IDs, EEPROM
  double s = 0.1 + 0.3;                      // OpenSession, CloseSession
  s += 0.1 + 0.1 + 0.5 + 0.5 + 0.5;          // entry settings, [0F 1A], [01 01]; exit
  s += w;                                    // after the erase
  s += w * areas;                            // the areas
  s += w * 2 + 0.5;                          // first verification (program memory, IDs), then the wait
  if (d.HasEeprom()) s += p.VerifyEepromWait;  // and its EEPROM
  s += w;                                    // configuration
  s += w + 0.5;                              // second verification, then the wait
  return s;
}

// A write of every area with both verifications on a simulated chip of
// `name`: the time the form takes beside the waits it must keep.
void WritePic18WithVerify(benchmark::State &state, const char *name) {
  const Pic18::TDeviceData &device = *Pic18::FindDevice18(name);
  double virtualSeconds = 0, budgetSeconds = 0;
  for (auto _ : state) {
    TSimPic18 chip(device);
    TBenchRig r(chip);
    TDeviceForm18 form(r.Shared, r.Usb, r.Clock, r.Presenter, device);
    r.Shared.CurrentDeviceForm = &form;
    r.Shared.DeviceFamily = "18F";
    form.Show();
    std::mt19937 rng(4520);
    for (uint32_t a = 0; a < device.ProgramSize; ++a) r.Shared.ProgramImage[a] = uint8_t(rng());
    for (uint32_t i = 0; i < device.EepromSize; ++i) r.Shared.EepromImage[i] = uint8_t(rng());
    if (!r.TimeWrite(form, FormWaits18(device, form.Programming()), virtualSeconds, budgetSeconds) ||
        chip.Violations) {
      state.SkipWithError("the write did not complete");
      return;
    }
  }
  Report(state, virtualSeconds, budgetSeconds);
}

void BM_Write18F4520WithVerify(benchmark::State &state) { WritePic18WithVerify(state, "PIC18F4520"); }
BENCHMARK(BM_Write18F4520WithVerify)->Unit(benchmark::kMillisecond);

// The older template: program memory as the panel stream, the EEPROM read
// in blocks.
void BM_Write18F452WithVerify(benchmark::State &state) { WritePic18WithVerify(state, "PIC18F452"); }
BENCHMARK(BM_Write18F452WithVerify)->Unit(benchmark::kMillisecond);

}  // namespace
