// A 12-bit or 14-bit device form on the programmer link's rig: the frame
// with the five device operations stubbed (they belong to the programming
// engine), created and shown as the device selector does.
#pragma once
#include <memory>
#include <string>

#include "ProgrammerRig.h"
#include "programmer/devices/unDeviceData1214.h"
#include "programmer/devices/unForm1214.h"

class TFrameOnly1214 : public TForm1214 {
public:
  using TForm1214::TForm1214;
  TOpResult ReadDevice() override { return TOpResult::NotStarted; }
  TOpResult VerifyDevice(bool) override { return TOpResult::NotStarted; }
  TOpResult WriteDevice() override { return TOpResult::NotStarted; }
  TOpResult EraseDevice() override { return TOpResult::NotStarted; }
  TOpResult BlankCheckDevice() override { return TOpResult::NotStarted; }
};

struct TForm1214Rig : TLinkRig {
  TDeviceVariableStore Variables;
  std::unique_ptr<TFrameOnly1214> Form;

  TForm1214Rig() = default;
  explicit TForm1214Rig(const std::string &device) { Open(device); }

  // Closes the form shown and opens the device's.
  TFrameOnly1214 &Open(const std::string &device) {
    if (Form) Form->Close();
    State.CurrentDeviceForm = nullptr;
    Form.reset();
    const TDeviceData *d = FindDevice1214(device);
    if (!d) throw std::invalid_argument("no device " + device);
    State.DeviceFamily = "16F";
    Form = std::make_unique<TFrameOnly1214>(State, Usb, Clock, Presenter, *d, Variables);
    State.CurrentDeviceForm = Form.get();
    Form->Show();
    return *Form;
  }

  const TDeviceData &Device() const { return Form->Device(); }
  uint16_t &W(uint32_t address) { return State.WordImage[address]; }
  TControl &C(const std::string &name) { return Form->Controls[name]; }
  uint16_t Config() { return W(Device().ConfigAddress); }
  // Collects and returns configuration word 1.
  uint16_t Collected() {
    Form->CollectConfigWords();
    return Config();
  }
  // The control of `name`'s checked radio button of its group, or "".
  std::string Checked(const std::string &group) {
    std::string found;
    for (const auto &c : Form->Controls.Controls())
      if (c->Kind == TControlKind::RadioButton && c->Parent == "GroupBox_" + group && c->Checked) found += c->Name;
    return found;
  }
};
