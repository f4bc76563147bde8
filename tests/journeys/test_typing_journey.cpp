// Typing with pauses in a large unit, with the keyboard of the X server
// (xdotool): a short burst of keys, a pause of 1.5 s (the background parse
// runs and the code explorer is refilled meanwhile), the next burst, and so
// on. Every key shows, in the order typed, and the journey prints how late
// the first key after each pause showed and how the process's resident
// memory went (figures, not checks). The unit is a generated one
// (bench/GeneratedUnit.h) of 20,000 lines over 5 rounds; with
// KOLVA_TYPING_JOURNEY_FULL=1 also of 100,000 lines over 20 rounds, the
// figures of the benchmark.
#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "JourneyHarness.h"
#include "bench/GeneratedUnit.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

bool RunXdotool(const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

int64_t ResidentKb() {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t value = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) value = std::atoll(line + 6);
  std::fclose(f);
  return value;
}

// When the editor received each key press (its text), in order.
class TKeyClock : public QObject {
public:
  std::vector<std::pair<char, Clock::time_point>> Keys;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      const QString text = static_cast<QKeyEvent *>(event)->text();
      if (text.size() == 1) Keys.emplace_back(char(text[0].toLatin1()), Clock::now());
    }
    return false;
  }
};

struct TRoundFigures {
  double LatencyMs;
  int64_t ResidentKb;
};

// Types `rounds` bursts of `burst` keys into the middle of a generated unit
// of `lines` lines, pausing `pause` before each burst; returns the
// figures of each round.
std::vector<TRoundFigures> TypeWithPauses(int lines, int rounds, int burst, double pause) {
  TJourney journey;
  const std::string unit = journey.Work + "/big.zeul";
  std::ofstream(unit, std::ios::binary) << GeneratedUnit(lines);
  std::vector<TRoundFigures> figures;
  const int status = journey.Run({unit}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    ASSERT_TRUE(TJourney::WaitFor([&] { return page.Model->ParsesFinished() > 0; }, 120000)) << "no parse";
    const int line = GeneratedNoteLine(GeneratedBlocks(lines) / 2);
    page.SetCaret(line, 10);
    main.activateWindow();
    page.SynEdit1->setFocus();
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.isActiveWindow() && QApplication::focusWidget() == page.SynEdit1; }, 5000));
    TKeyClock keys;
    page.SynEdit1->installEventFilter(&keys);

    // The keys: a burst of distinct letters per round, typed from another
    // thread while this one runs the window; the first key of each burst
    // is sent once the pause is over.
    std::string typed;
    for (int r = 0; r < rounds; ++r)
      for (int k = 0; k < burst; ++k) typed += char('a' + (r * burst + k) % 26);
    std::vector<Clock::time_point> sent(static_cast<size_t>(rounds));
    std::atomic<bool> failed{false}, done{false};
    std::thread typist([&] {
      for (int r = 0; r < rounds && !failed; ++r) {
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        const std::string first(1, typed[size_t(r * burst)]);
        if (!RunXdotool({"key", "--delay", "0", QString::fromLatin1(first.c_str())})) failed = true;
        sent[size_t(r)] = Clock::now();
        const std::string rest = typed.substr(size_t(r * burst + 1), size_t(burst - 1));
        if (!rest.empty() && !RunXdotool({"type", "--delay", "40", QString::fromLatin1(rest.c_str())})) failed = true;
      }
      done = true;
    });
    const int64_t startKb = ResidentKb();
    size_t seen = 0;
    ASSERT_TRUE(TJourney::WaitFor(
        [&] {
          // The resident set once each round's burst has arrived.
          while (seen < size_t(rounds) && keys.Keys.size() >= (seen + 1) * size_t(burst)) {
            figures.push_back({0, ResidentKb()});
            ++seen;
          }
          return done && keys.Keys.size() >= typed.size();
        },
        int(rounds * (pause + 2 + burst * 0.1) * 1000) + 120000))
        << keys.Keys.size() << " of " << typed.size() << " keys arrived";
    typist.join();
    page.SynEdit1->removeEventFilter(&keys);
    ASSERT_FALSE(failed) << "xdotool failed";
    // Every key, in order, where the caret was.
    std::string arrived;
    for (const auto &k : keys.Keys) arrived += k.first;
    EXPECT_EQ(arrived, typed);
    const std::string text = page.SynEdit1->text(line - 1).toLatin1().toStdString();
    EXPECT_NE(text.find("// note" + typed), std::string::npos) << text;
    for (int r = 0; r < rounds && size_t(r) < figures.size(); ++r) {
      const Clock::time_point shown = keys.Keys[size_t(r * burst)].second;
      figures[size_t(r)].LatencyMs = std::max(0.0, std::chrono::duration<double, std::milli>(shown - sent[size_t(r)]).count());
    }
    std::printf("typing journey, %d lines: resident %.1f MB after opening\n", lines, double(startKb) / 1024);
    // The edit is not saved.
    journey.Answer(QStringLiteral("No"));
  });
  EXPECT_EQ(status, 0);
  return figures;
}

void Print(int lines, const std::vector<TRoundFigures> &figures) {
  if (figures.empty()) return;
  std::vector<double> latencies;
  for (const auto &f : figures) latencies.push_back(f.LatencyMs);
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  std::printf("typing journey, %d lines, %zu rounds: key after a pause shown after %.0f ms (median), %.0f ms (longest)\n",
              lines, figures.size(), sorted[sorted.size() / 2], sorted.back());
  std::printf("typing journey, %d lines: resident %.1f MB after round 1, %.1f MB after round %zu\n", lines,
              double(figures.front().ResidentKb) / 1024, double(figures.back().ResidentKb) / 1024, figures.size());
  std::printf("typing journey, %d lines: latency per round (ms):", lines);
  for (double l : latencies) std::printf(" %.0f", l);
  std::printf("\n");
  std::fflush(stdout);
}

bool Ready() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
  return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

TEST(IdeJourneyTyping, KeysAfterPausesInALargeUnitShowInOrder) {
  if (!Ready()) GTEST_SKIP() << "no X server with xdotool (run under xvfb-run)";
  Print(20000, TypeWithPauses(20000, 5, 3, 1.5));
  if (qEnvironmentVariableIntValue("KOLVA_TYPING_JOURNEY_FULL") == 1) Print(100000, TypeWithPauses(100000, 20, 3, 1.5));
}

}  // namespace
