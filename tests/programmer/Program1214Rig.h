// A 12-bit or 14-bit device form with its programming engine, over the
// simulated programmer with a simulated chip in the socket (by default the
// form's own device), connected and checked as the main window leaves it
// before an operation.
#pragma once
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProgrammerRig.h"
#include "programmer/devices/unDeviceData1214.h"
#include "programmer/devices/unProgram1214.h"
#include "programmer/sim/unSimIcsp1214.h"

// Forwards every packet to the chip and keeps the packets, so the tests can
// look for the bytes a form sent; OnPacket runs before the chip sees one
// (the k-th packet's Esc of the fault matrix).
class TTappedChip : public TSimTarget {
public:
  explicit TTappedChip(TSimTarget &chip) : FChip(chip) {}
  std::string Name() const override { return FChip.Name(); }
  void Reset() override { FChip.Reset(); }
  TSimAction Execute(const TSimPacket &packet, std::span<uint8_t> reply) override {
    ++Count;
    if (OnPacket) OnPacket(Count);
    Packets.emplace_back(packet.Bytes.begin(), packet.Bytes.end());
    return FChip.Execute(packet, reply);
  }
  std::vector<std::vector<uint8_t>> Packets;
  int Count = 0;
  std::function<void(int)> OnPacket;

  // The packets, in order, as one string of hexadecimal bytes per packet:
  // "[02 00]".
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto &p : Packets) {
      std::string s = "[";
      char b[4];
      for (size_t i = 0; i < p.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += (i ? " " : "") + std::string(b);
      }
      out.push_back(s + "]");
    }
    return out;
  }
  // True when `run` appears in the packets as consecutive packets.
  bool Sent(const std::vector<std::string> &run) const {
    const auto all = Texts();
    if (run.empty() || all.size() < run.size()) return run.empty();
    for (size_t i = 0; i + run.size() <= all.size(); ++i)
      if (std::equal(run.begin(), run.end(), all.begin() + long(i))) return true;
    return false;
  }

private:
  TSimTarget &FChip;
};

struct TProgram1214Rig : TLinkRig {
  TDeviceVariableStore Variables;
  std::unique_ptr<TSimIcsp1214> Chip;
  std::unique_ptr<TTappedChip> Tap;
  std::unique_ptr<TDeviceForm1214> Form;

  explicit TProgram1214Rig(const std::string &device, const std::string &chipDevice = "",
                           const TChipFactory1214 &factory = {}) {
    const TDeviceData *d = FindDevice1214(device);
    const TDeviceData *c = FindDevice1214(chipDevice.empty() ? device : chipDevice);
    if (!d || !c) throw std::invalid_argument("no device " + device + " " + chipDevice);
    Chip = std::make_unique<TSimIcsp1214>(*c, factory);
    Tap = std::make_unique<TTappedChip>(*Chip);
    Sim.Unit(0).Target = Tap.get();
    if (!Usb.ConnectProgrammer() || !Usb.CheckProgrammer()) throw std::runtime_error("no programmer");
    State.DeviceFamily = "16F";
    Form = std::make_unique<TDeviceForm1214>(State, Usb, Clock, Presenter, *d, Variables);
    State.CurrentDeviceForm = Form.get();
    Form->Show();
    Forget();
  }
  ~TProgram1214Rig() { Sim.Unit(0).Target = nullptr; }

  // Forgets the transcript and the packets so far.
  void Forget() {
    Lines.clear();
    Tap->Packets.clear();
    Tap->Count = 0;
  }
  const TDeviceData &Device() const { return Form->Device(); }
  uint16_t &W(uint32_t address) { return State.WordImage[address]; }
  void SetProtect(bool on) {
    if (Form->Controls.Find("CheckBox_Protect")) {
      Form->Controls.SetChecked("CheckBox_Protect", on);
      Form->ProtectClick();
    }
  }
  // The packets sent, in order, as one string of hexadecimal bytes per
  // packet: "[02 00]".
  std::vector<std::string> PacketTexts() const { return Tap->Texts(); }
  // True when `run` appears in the packets as consecutive packets.
  bool Sent(const std::vector<std::string> &run) const { return Tap->Sent(run); }
};
