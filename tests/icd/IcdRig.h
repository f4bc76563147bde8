// The ICD link over the simulated debugger on a virtual clock, with a
// scripted presenter and a transcript of the link's and the simulator's
// lines.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "icd/sim/unSimIcdDevice.h"
#include "icd/unIcdUSB.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"

struct TIcdRig {
  // First, so it outlives the traces of the link's and the driver's teardown.
  std::vector<std::pair<TMicros, std::string>> Lines;
  TVirtualClock Clock;
  TScriptedPresenter Presenter;
  TSimIcdDevice Sim;
  TForm_USB Usb;

  explicit TIcdRig(int units = 1, bool trace = true) : Sim(Clock, units), Usb(Sim, Clock, Presenter, &Sim) {
    if (trace) {
      Usb.OnTrace = [this](const std::string &s) { Lines.push_back({Clock.Now(), "link: " + s}); };
      Sim.OnTrace = [this](const std::string &s) { Lines.push_back({Clock.Now(), "sim:  " + s}); };
    }
    Clock.Pump();  // the list update the link's creation scheduled
  }

  // Opens the selected device (a failure is a test failure of the caller).
  bool Open() { return Usb.OpenDevice(); }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto &m : Presenter.Shown) texts.push_back(m.Text);
    return texts;
  }
  std::string AllTexts() const {
    std::string all;
    for (const auto &m : Presenter.Shown) all += "[" + m.Caption + "] " + m.Text + "\n";
    return all;
  }

  // Virtual time in milliseconds, then the line (CR and LF shown escaped).
  std::string Transcript() const {
    std::string out;
    char stamp[32];
    for (const auto &[t, line] : Lines) {
      std::snprintf(stamp, sizeof stamp, "%10.3f ms  ", double(t) / 1000.0);
      out += stamp;
      for (char c : line) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
      out += "\n";
    }
    return out;
  }
};

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}
