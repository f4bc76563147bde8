// TERVANTO's main window on the simulated programmer, a virtual clock,
// scripted message boxes and the test's own per-user folders.
#pragma once
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/NumberText.h"
#include "platform/TRegistry.h"
#include "programmer/ui/TervantoWindows.h"

struct TTervantoRig {
  TUserFoldersScope Folders;
  TVirtualClock Clock;
  TScriptedPresenter Presenter;
  std::unique_ptr<TSimulatedProgrammer> Absent;
  std::unique_ptr<TForm_MAIN> W;
  // What the operation chain did (see Start).
  std::vector<std::pair<TDeviceOp, TOpResult>> Ran;
  std::optional<int> ChainStatus;

  // `store` writes registry values before the window starts; `options`
  // changes how it is started (command-line switches, unattended run).
  // With `start` false the test calls Start itself.
  explicit TTervantoRig(const std::function<void(TRegistry &)> &store = {}, bool programmer = true,
                        const std::function<void(TTervantoOptions &)> &options = {}, bool start = true) {
    if (store) {
      TRegistry r;
      r.OpenKey(SettingsKey, true);
      store(r);
    }
    TTervantoOptions o;
    o.Simulate = true;
    o.SimulateDir = Folders.Root() + "/chips";
    o.Clock = &Clock;
    o.Presenter = &Presenter;
    if (!programmer) {
      Absent = std::make_unique<TSimulatedProgrammer>(Clock, 0);
      o.Driver = Absent.get();
    }
    if (options) options(o);
    W = std::make_unique<TForm_MAIN>(o);
    W->OnOperationEnded = [this](TDeviceOp op, TOpResult r) { Ran.emplace_back(op, r); };
    W->OnChainEnded = [this](int status) { ChainStatus = status; };
    if (start) W->Startup();
  }
  ~TTervantoRig() { W.reset(); }
  // The first activation, then the operation chain until nothing is left.
  void Start() {
    W->Startup();
    RunChain();
  }
  void RunChain() { ASSERT_TRUE(ProcessEventsUntil([this] { return ChainStatus.has_value(); }, 60000)); }
  std::vector<TDeviceOp> OperationsRun() const {
    std::vector<TDeviceOp> ops;
    for (const auto &[op, r] : Ran) ops.push_back(op);
    return ops;
  }
  int IndexOf(const std::string &name) const { return W->ComboBox_MPU->findText(QString::fromStdString(name)); }
  void Select(const std::string &name) { W->SelectDevice(IndexOf(name)); }
  QPushButton *Button(const char *name) const { return W->findChild<QPushButton *>(QString::fromLatin1(name)); }
  std::string LastText() const { return Presenter.Shown.empty() ? "" : Presenter.Shown.back().Text; }
  bool Said(const std::string &text) const {
    for (const auto &s : Presenter.Shown)
      if (s.Text == text) return true;
    return false;
  }
  void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  bool ControlsEnabled() const {
    for (QWidget *w : W->LockedWidgets)
      if (!w->isEnabled() && w->objectName() != "SpeedButton_ReloadHEX") return false;
    for (QMenu *m : W->LockedMenus)
      if (!m->isEnabled()) return false;
    return true;
  }
};

// HEX files for the tests, written without the program's own writer.
namespace hexfixture {

// An Intel HEX record.
inline std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t> &data) {
  unsigned sum = unsigned(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
  std::string out = ":" + IntToHex(data.size(), 2) + IntToHex(address & 0xFFFF, 4) + IntToHex(type, 2);
  for (uint8_t b : data) {
    out += IntToHex(b, 2);
    sum += b;
  }
  return out + IntToHex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}
inline const std::string EndRecord = ":00000001FF\r\n";

// Records of 14-bit words from word address `at`, low byte first.
inline std::string Words(uint32_t at, const std::vector<uint16_t> &words) {
  std::string out;
  for (size_t i = 0; i < words.size(); i += 8) {
    std::vector<uint8_t> data;
    for (size_t k = i; k < words.size() && k < i + 8; ++k) {
      data.push_back(uint8_t(words[k] & 0xFF));
      data.push_back(uint8_t(words[k] >> 8));
    }
    out += Record((at + uint32_t(i)) * 2, 0, data);
  }
  return out;
}

// `n` 14-bit words that differ from word to word and with `salt`.
inline std::vector<uint16_t> Program(size_t n, uint16_t salt) {
  std::vector<uint16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = uint16_t((i * 7 + salt) & 0x3FFF);
  return w;
}

}  // namespace hexfixture
