// A PIC18 device form with its programming engine, over the simulated
// programmer with a simulated PIC18 in the socket (by default the form's
// own device), connected and checked as the main window leaves it before an
// operation. The chip's packets are tapped, so the tests read what a form
// sent.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program1214Rig.h"
#include "platform/NumberText.h"
#include "programmer/devices/unDeviceData18.h"
#include "programmer/devices/unProgram18.h"
#include "programmer/sim/unSimPic18.h"

struct TProgram18Rig : TLinkRig {
  std::unique_ptr<TSimPic18> Chip;
  std::unique_ptr<TTappedChip> Tap;
  std::unique_ptr<TDeviceForm18> Form;

  explicit TProgram18Rig(const std::string &device, const std::string &chipDevice = "") {
    const Pic18::TDeviceData *d = Pic18::FindDevice18(device);
    const Pic18::TDeviceData *c = Pic18::FindDevice18(chipDevice.empty() ? device : chipDevice);
    if (!d || !c) throw std::invalid_argument("no device " + device + " " + chipDevice);
    Chip = std::make_unique<TSimPic18>(*c);
    Tap = std::make_unique<TTappedChip>(*Chip);
    Sim.Unit(0).Target = Tap.get();
    if (!Usb.ConnectProgrammer() || !Usb.CheckProgrammer()) throw std::runtime_error("no programmer");
    Open(*d);
  }
  ~TProgram18Rig() { Sim.Unit(0).Target = nullptr; }

  // A new form of `d`, shown as the device selector shows it.
  void Open(const Pic18::TDeviceData &d) {
    if (Form) Form->Close();
    State.CurrentDeviceForm = nullptr;
    Form.reset();
    State.DeviceFamily = "18F";
    Form = std::make_unique<TDeviceForm18>(State, Usb, Clock, Presenter, d);
    State.CurrentDeviceForm = Form.get();
    Form->Show();
    Forget();
  }

  // Forgets the transcript and the packets so far.
  void Forget() {
    Lines.clear();
    Tap->Packets.clear();
    Tap->Count = 0;
  }
  const Pic18::TDeviceData &Device() const { return Form->Device(); }
  uint8_t &B(uint32_t address) { return State.ProgramImage[address]; }
  TControl &C(const std::string &name) { return Form->Controls[name]; }
  std::vector<std::string> PacketTexts() const { return Tap->Texts(); }
  bool Sent(const std::vector<std::string> &run) const { return Tap->Sent(run); }
  size_t CountOf(const std::string &packet) const {
    const auto all = Tap->Texts();
    return size_t(std::count(all.begin(), all.end(), packet));
  }
  // The configuration bytes the controls give (CollectConfigWords).
  Pic18::TConfigBytes Collected() {
    Form->CollectConfigWords();
    return Form->ImageConfig();
  }
};

// The 24-byte table-pointer packet for `address`, as text.
inline std::string TablePointerText(uint32_t address) {
  auto b = [](uint32_t v) { return IntToHex(v & 0xFF, 2); };
  return "[08 00 " + b(address >> 16) + " 0E 08 00 F8 6E 08 00 " + b(address >> 8) + " 0E 08 00 F7 6E 08 00 " +
         b(address) + " 0E 08 00 F6 6E]";
}

// The configuration bytes as text: "00 07 1F ...".
inline std::string BytesText(const Pic18::TConfigBytes &bytes) {
  std::string s;
  for (uint8_t v : bytes) s += (s.empty() ? "" : " ") + IntToHex(v, 2);
  return s;
}
