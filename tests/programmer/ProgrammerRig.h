// The programmer link over the simulated programmer on a virtual clock,
// with a scripted presenter and a transcript of every link operation and
// driver call.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "programmer/sim/SimTiming.h"
#include "programmer/sim/unSimulatedProgrammer.h"
#include "programmer/unProgrammerState.h"
#include "programmer/unUSB.h"

struct TLinkRig {
  // First, so it outlives the traces of the link's and the driver's teardown.
  std::vector<std::pair<TMicros, std::string>> Lines;
  TVirtualClock Clock;
  TProgrammerState State;
  TScriptedPresenter Presenter;
  TSimulatedProgrammer Sim{Clock};
  TForm_USB Usb{Sim, State, Clock, Presenter};

  explicit TLinkRig(int programmers = 1) {
    Sim.SetProgrammerCount(programmers);
    Usb.OnTrace = [this](const std::string &s) { Lines.push_back({Clock.Now(), "link: " + s}); };
    Sim.OnTrace = [this](const std::string &s) { Lines.push_back({Clock.Now(), "sim:  " + s}); };
  }

  // The transcript: virtual time in milliseconds, then the line; a run of
  // identical lines is written once with its count and the time of its last.
  std::string Transcript() const {
    std::string out;
    char stamp[32];
    for (size_t i = 0; i < Lines.size();) {
      size_t j = i + 1;
      while (j < Lines.size() && Lines[j].second == Lines[i].second) ++j;
      std::snprintf(stamp, sizeof stamp, "%10.3f ms  ", double(Lines[i].first) / 1000.0);
      std::string text;
      for (char c : Lines[i].second) text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
      out += stamp + text;
      if (j - i > 1) {
        std::snprintf(stamp, sizeof stamp, "%.3f ms", double(Lines[j - 1].first) / 1000.0);
        out += "  (x" + std::to_string(j - i) + ", the last at " + stamp + ")";
      }
      out += "\n";
      i = j;
    }
    return out;
  }

  // Connects, checks and opens a session, as a device operation starts.
  bool StartOperation() { return Usb.ConnectProgrammer() && Usb.CheckProgrammer() && Usb.OpenSession(); }

  // The longest a reply wait may take: the 2 s time-out, then the driver
  // read in progress when it struck and the link's poll after it.
  static constexpr TMicros ReplyWaitBound =
      Seconds(2) + SimTiming::ReadBlock + TForm_USB::ReplyPollInterval + SimTiming::PacketTime(TForm_USB::ReplyBufferSize);

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto &m : Presenter.Shown) texts.push_back(m.Text);
    return texts;
  }
};
