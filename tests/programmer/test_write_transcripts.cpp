// Golden write transcripts of one device of every programming group of both
// families (the 12-bit and 14-bit forms, both PIC18 templates): the packets
// and the waits of a verified write of every area, a read and a blank check
// (and, where the form has a protect box, a write with the box cleared), on
// the strict simulated chip. Each file names its device and group in its
// first line. They were checked by hand against the devices' packet lists.
//
// Then the proof that the tests see a wrong packet: for every group, each
// command byte, block header byte, delay and wait of its programming row is
// changed in turn in a copy of the row, and the same operations must either
// give another transcript (the golden test fails) or be refused by the
// chip; a changed block header byte or erase key must be refused by the
// chip itself.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Program18Rig.h"
#include "TestSupport.h"
#include "platform/NumberText.h"

namespace {

// ------------------------------------------------------------ transcripts

// The driver calls of the simulated programmer as a compact transcript:
// per line the milliseconds since the line before it and the call (a
// packet written in hex, "reply N" for N reply bytes read; reads that found
// nothing are left out, their time stays in the next line's figure). A run
// of repeated groups of up to 10 lines is written once, with its count; in
// such a run of groups of 4 lines or more a hexadecimal byte may count up
// by one from group to group (the addresses of the EEPROM cell reads).

// Reads a trace line from its start: each step that matches moves on.
struct TScan {
  const std::string &Text;
  size_t At = 0;
  bool Word(std::string_view word) {
    if (Text.compare(At, word.size(), word) != 0) return false;
    At += word.size();
    return true;
  }
  // One or more digits, kept in `read` when given.
  bool Digits(std::string *read = nullptr) {
    const size_t start = At;
    while (At < Text.size() && std::isdigit(uint8_t(Text[At]))) ++At;
    if (read) *read = Text.substr(start, At - start);
    return At > start;
  }
};

// One line of the simulated programmer's trace as a transcript line; ""
// for none. `last` is the time of the line before. (Read by hand: a
// regular expression per trace line cost these tests a quarter of their
// time.)
std::string CompactLine(TMicros at, const std::string &text, TMicros &last) {
  std::string line, count;
  TScan write{text}, reply{text};
  // "WriteCommand <handle> #<n> <packet>": the packet.
  if (write.Word("WriteCommand ") && write.Digits() && write.Word(" #") && write.Digits() && write.Word(" "))
    line = text.substr(write.At);
  // "ReadReply <handle> -> <n> bytes...": the count.
  else if (reply.Word("ReadReply ") && reply.Digits() && reply.Word(" -> ") && reply.Digits(&count) &&
           reply.Word(" bytes")) {
    if (count == "0") return "";
    line = "reply " + count;
  } else {
    // Any other call, its handle numbers left out.
    for (size_t p = 0; p < text.size();) {
      TScan handle{text, p};
      if (handle.Word("handle ") && handle.Digits()) {
        line += "handle";
        p = handle.At;
      } else
        line += text[p++];
    }
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%+9.3f  ", double(at - last) / 1000.0);
  last = at;
  return stamp + line;
}

// The transcript lines with their runs folded.
std::string Fold(const std::vector<std::string> &out) {
  // Line b is the next of line a in a run: the same, or hexadecimal bytes
  // that each count up by one (the EEPROM cell reads).
  auto next = [](const std::string &a, const std::string &b, bool &counted) {
    if (a == b) return true;
    if (a.size() != b.size()) return false;
    for (size_t p = 0; p < a.size();) {
      if (a[p] == b[p]) {
        ++p;
        continue;
      }
      const size_t start = p > 0 && std::isxdigit(uint8_t(a[p - 1])) ? p - 1 : p;
      if (start == 0 || a[start - 1] != ' ' || start + 2 > a.size() || (start + 2 < a.size() && a[start + 2] != ' ' &&
                                                                        a[start + 2] != ']'))
        return false;
      const std::string x = a.substr(start, 2), y = b.substr(start, 2);
      if (!std::isxdigit(uint8_t(x[0])) || !std::isxdigit(uint8_t(x[1])) || !std::isxdigit(uint8_t(y[0])) ||
          !std::isxdigit(uint8_t(y[1])) || ((std::stoi(x, nullptr, 16) + 1) & 0xFF) != std::stoi(y, nullptr, 16))
        return false;
      counted = true;
      p = start + 2;
    }
    return true;
  };
  std::string text;
  for (size_t i = 0; i < out.size();) {
    size_t bestK = 1, bestR = 1;
    bool bestCounted = false;
    for (size_t k = 1; k <= 10 && i + 2 * k <= out.size(); ++k)
      for (bool counting : {false, true}) {
        // Counting needs groups of 4 lines or more, 4 times or more: fewer
        // could be commands that happen to follow each other ([02 07] [02 08]).
        if (counting && k < 4) continue;
        size_t r = 1;
        bool counted = false;
        for (;; ++r) {
          if (i + (r + 1) * k > out.size()) break;
          bool ok = true;
          for (size_t j = 0; j < k && ok; ++j) {
            const std::string &a = out[i + (r - 1) * k + j], &b = out[i + r * k + j];
            ok = counting ? next(a, b, counted) : a == b;
          }
          if (!ok) break;
        }
        if (counting && (!counted || r < 4)) continue;
        if (r > 1 && r * k > bestR * bestK) bestK = k, bestR = r, bestCounted = counted;
      }
    for (size_t j = 0; j < bestK; ++j) text += out[i + j] + "\n";
    if (bestR > 1)
      text += "           (" + std::string(bestK == 1 ? "the line" : "the " + std::to_string(bestK) + " lines") +
              " above " + std::to_string(bestR) + " times in all" +
              (bestCounted ? ", the bytes that change counting up by one each time" : "") + ")\n";
    i += bestK * bestR;
  }
  return text;
}

// What a run of the operations came to: its transcript lines, and whether
// the chip refused something (it counted violations, or an operation
// failed or spoke).
struct TRun {
  std::vector<std::string> Lines;
  bool Refused = false;
  std::string Why;
  bool Differs = false;  // from the reference it was watched against
};

// Takes the trace of a rig's simulated programmer into a run's lines. With
// a reference, a run stops (by an abort) at its first line that differs:
// it has been seen, the rest would only cost time.
template <typename TRig>
void Watch(TRig &r, TRun &run, const std::vector<std::string> *reference, TMicros &last) {
  last = r.Clock.Now();
  r.Sim.OnTrace = [&r, &run, reference, &last](const std::string &text) {
    const std::string line = CompactLine(r.Clock.Now(), text, last);
    if (line.empty()) return;
    if (reference && !run.Differs &&
        (run.Lines.size() >= reference->size() || (*reference)[run.Lines.size()] != line)) {
      run.Differs = true;
      r.State.AbortRequested = true;
    }
    run.Lines.push_back(line);
  };
}

// Runs the operations in turn while the run does not differ; then judges
// what it came to.
template <typename TRig>
void RunOperations(TRig &r, TRun &run, const std::vector<std::string> *reference,
                   const std::vector<std::function<TOpResult()>> &operations) {
  for (const auto &op : operations) {
    if (run.Differs) break;
    if (op() != TOpResult::Completed) run.Refused = true, run.Why = "an operation did not complete";
  }
  if (reference && run.Lines.size() != reference->size()) run.Differs = true;
  if (!r.Presenter.Shown.empty()) run.Refused = true, run.Why = r.Presenter.Shown[0].Text;
  r.Sim.OnTrace = nullptr;
}

// ------------------------------------------------------------ 12/14-bit

// One device of every group: the smallest.
const char *const Devices1214[] = {
    "PIC16F913", "PIC16F873A", "PIC16F873", "PIC16F870", "PIC16F818", "PIC16F785", "PIC16F737", "PIC16F716",
    "PIC16F684", "PIC12F635", "PIC12F629", "PIC16F627A", "PIC16F628", "PIC16F627", "PIC16F505", "PIC16F87",
    "PIC16F84A", "PIC16F83",  "PIC16F73",  "PIC16F72",  "PIC16F54",  "PIC12F508", "PIC10F204",
};

// The image of a transcript: every program word, EEPROM byte and ID the
// same non-blank value, the form's default configuration.
void FillImage1214(TProgram1214Rig &r) {
  const TDeviceData &d = r.Device();
  const uint16_t w = uint16_t(0x2A5C & d.CoreMask());
  for (uint32_t i = 0; i < d.ProgramWords; ++i) r.W(i) = w;
  for (uint32_t i = 0; i < d.EepromBytes; ++i) r.State.EepromImage[i] = 0xA5;
  for (int i = 1; i <= 4; ++i) r.Form->Controls.SetText("Edit_ID" + std::to_string(i), IntToHex(0x0123 * i & d.CoreMask(), 4));
}

// Write (every area, verified), read and blank check; with a protect box
// also a verified write with the box cleared. `row`: another row than the
// group's; `reference`: the lines to stop at the first difference from.
TRun Operations1214(const std::string &device, const TProgramming1214 *row = nullptr,
                    const std::vector<std::string> *reference = nullptr) {
  TRun run;
  TMicros last = 0;
  TProgram1214Rig r(device);
  r.Form->UseProgramming(row);
  const bool box = r.Device().Traits().ProtectCaption != nullptr;
  FillImage1214(r);
  r.Forget();
  Watch(r, run, reference, last);
  std::vector<std::function<TOpResult()>> ops = {[&] { return r.Form->WriteDevice(); },
                                                 [&] { return r.Form->ReadDevice(); },
                                                 [&] { return r.Form->BlankCheckDevice(); }};
  if (row && !reference) ops.resize(1);  // the chip's say: the write is enough
  else if (box)
    ops.push_back([&] {
      r.SetProtect(false);
      FillImage1214(r);
      return r.Form->WriteDevice();
    });
  RunOperations(r, run, reference, ops);
  if (r.Chip->Violations) run.Refused = true, run.Why = r.Chip->FirstViolation;
  return run;
}

std::string Header1214(const std::string &device) {
  const TDeviceData &d = *FindDevice1214(device);
  return "# " + device + " (" + d.Traits().Name + "): write of every area with verification, read, blank check" +
         (d.Traits().ProtectCaption ? "; write with the protect box cleared" : "") + "\n";
}

std::string GoldenName1214(const std::string &device) { return "write1214_" + device + ".txt"; }

class WriteTranscript1214 : public ::testing::TestWithParam<const char *> {};

TEST_P(WriteTranscript1214, MatchesTheGoldenFile) {
  const TRun run = Operations1214(GetParam());
  EXPECT_FALSE(run.Refused) << run.Why;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, GoldenName1214(GetParam()), Header1214(GetParam()) + Fold(run.Lines)));
}

INSTANTIATE_TEST_SUITE_P(Groups, WriteTranscript1214, ::testing::ValuesIn(Devices1214),
                         [](const auto &info) { return std::string(info.param).substr(3); });

// A row with one value changed, and storage for what its pointers reach.
struct TMutant1214 {
  std::string What;
  bool ChipMustRefuse = false;
  TProgramming1214 Row;
  std::array<uint8_t, 14> Table{};
  std::vector<TEraseStep> Erase;
};

// The changes of a row; the EEPROM's only where the device has one (a
// group without EEPROM never sends them).
std::vector<TMutant1214> Mutants1214(const TProgramming1214 &base, bool eeprom) {
  std::vector<TMutant1214> out;
  auto add = [&](const std::string &what, bool refuse, const std::function<void(TMutant1214 &)> &change) {
    TMutant1214 m;
    m.What = what;
    m.ChipMustRefuse = refuse;
    m.Row = base;
    if (base.EntryTable) m.Table = *base.EntryTable;
    m.Erase.assign(base.Erase.begin(), base.Erase.end());
    change(m);
    out.push_back(std::move(m));
  };
  if (base.EntryTable)
    for (size_t i = 0; i < 14; ++i)
      add("command table byte " + std::to_string(i + 1), false, [i](TMutant1214 &m) { m.Table[i] ^= 1; });
  for (size_t i = 0; i < base.Erase.size(); ++i) {
    const TEraseStep &s = base.Erase[i];
    if (s.Op == TEraseOp::Cmd)
      add("erase step " + std::to_string(i) + " command", false, [i](TMutant1214 &m) { m.Erase[i].Value ^= 1; });
    if (s.Op == TEraseOp::Delay)
      add("erase step " + std::to_string(i) + " delay", false, [i](TMutant1214 &m) { m.Erase[i].Value -= 1; });
  }
  for (size_t i = 0; i < 3; ++i) {
    add("program header byte " + std::to_string(i + 1), true, [i](TMutant1214 &m) { m.Row.ProgramHeader[i] ^= 1; });
    if (eeprom)
      add("EEPROM header byte " + std::to_string(i + 1), true, [i](TMutant1214 &m) { m.Row.EepromHeader[i] ^= 1; });
  }
  for (const auto &[name, step] : {std::pair{"ID step", &TProgramming1214::IdStep},
                                   std::pair{"configuration step", &TProgramming1214::ConfigStep}}) {
    add(std::string(name) + " begin", false, [step = step](TMutant1214 &m) { (m.Row.*step).Begin ^= 1; });
    add(std::string(name) + " delay", false, [step = step](TMutant1214 &m) { (m.Row.*step).Delay -= 1; });
    if ((base.*step).End)
      add(std::string(name) + " end", false, [step = step](TMutant1214 &m) { (m.Row.*step).End ^= 1; });
  }
  add("wait after entering", false, [](TMutant1214 &m) { m.Row.ModeWait /= 2; });
  for (size_t i = 0; i < (eeprom ? 3u : 2u); ++i)
    add("read wait " + std::to_string(i + 1), false, [i](TMutant1214 &m) { m.Row.ReadWaits[i] /= 2; });
  add("area wait", false, [](TMutant1214 &m) { m.Row.AreaWait /= 2; });
  add("wait after the erase", false, [](TMutant1214 &m) { m.Row.EraseWait /= 2; });
  add("wait after the second verification", false, [](TMutant1214 &m) { m.Row.SecondVerifyWait /= 2; });
  for (TMutant1214 &m : out) {
    if (base.EntryTable) m.Row.EntryTable = &m.Table;
    m.Row.Erase = m.Erase;
  }
  return out;
}

class WrongRow1214 : public ::testing::TestWithParam<const char *> {};

TEST_P(WrongRow1214, EveryChangeIsSeen) {
  const std::string device = GetParam();
  const TRun reference = Operations1214(device);
  ASSERT_FALSE(reference.Refused) << reference.Why;
  const TDeviceData &d = *FindDevice1214(device);
  for (TMutant1214 &m : Mutants1214(Programming1214(d.Group), d.HasEeprom())) {
    // A change the chip must refuse runs its write to the end, so that the
    // chip has its say; the others stop where their transcript leaves the
    // golden one.
    const TRun run = Operations1214(device, &m.Row, m.ChipMustRefuse ? nullptr : &reference.Lines);
    const bool differs = run.Differs || run.Lines != reference.Lines;
    EXPECT_TRUE(run.Refused || differs) << m.What << " changed, and nothing saw it";
    if (m.ChipMustRefuse) EXPECT_TRUE(run.Refused) << m.What << " changed, and the chip took it";
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, WrongRow1214, ::testing::ValuesIn(Devices1214),
                         [](const auto &info) { return std::string(info.param).substr(3); });

// ------------------------------------------------------------ PIC18

// One device of every programming group: the one with the least program
// memory.
std::vector<std::string> GroupDevices18() {
  std::vector<std::string> out;
  for (const Pic18::TProgramming18 &row : Pic18::ProgrammingRows18()) {
    const Pic18::TDeviceData *best = nullptr;
    for (auto list : {Pic18::Devices18(), Pic18::OlderDevices18()})
      for (const Pic18::TDeviceData &d : list)
        if (d.Group == row.Group && (!best || d.ProgramSize < best->ProgramSize)) best = &d;
    if (best) out.push_back(best->DeviceName);
  }
  return out;
}

// The image of a transcript: two program rows (the first and the last) of
// a pattern, the rest blank; EEPROM and IDs the same non-blank value; the
// form's default configuration.
void FillImage18(TProgram18Rig &r) {
  const Pic18::TDeviceData &d = r.Device();
  for (uint32_t i = 0; i < 64; ++i) {
    r.B(i) = uint8_t(0x11 * (i & 7));
    r.B(d.ProgramSize - 64 + i) = uint8_t(0xA0 + (i & 7));
  }
  for (uint32_t i = 0; i < d.EepromSize; ++i) r.State.EepromImage[i] = 0xA5;
  for (int i = 0; i < Pic18::IdBytes; ++i) r.B(Pic18::IdAddress + uint32_t(i)) = uint8_t(0x10 + i);
  r.Form->ShowIdLocations();
}

TRun Operations18(const std::string &device, const Pic18::TProgramming18 *row = nullptr,
                  const std::vector<std::string> *reference = nullptr) {
  TRun run;
  TMicros last = 0;
  TProgram18Rig r(device);
  r.Form->UseProgramming(row);
  FillImage18(r);
  r.Forget();
  Watch(r, run, reference, last);
  std::vector<std::function<TOpResult()>> ops = {[&] { return r.Form->WriteDevice(); },
                                                 [&] { return r.Form->ReadDevice(); },
                                                 [&] { return r.Form->BlankCheckDevice(); }};
  if (row && !reference) ops.resize(1);  // the chip's say: the write is enough
  RunOperations(r, run, reference, ops);
  if (r.Chip->Violations) run.Refused = true, run.Why = r.Chip->FirstViolation;
  return run;
}

std::string Header18(const std::string &device) {
  return "# " + device + " (" + Pic18::Programming18(Pic18::FindDevice18(device)->Group).Name +
         "): write of every area with verification, read, blank check\n";
}

class WriteTranscript18 : public ::testing::TestWithParam<std::string> {};

TEST_P(WriteTranscript18, MatchesTheGoldenFile) {
  const TRun run = Operations18(GetParam());
  EXPECT_FALSE(run.Refused) << run.Why;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "write18_" + GetParam() + ".txt", Header18(GetParam()) + Fold(run.Lines)));
}

INSTANTIATE_TEST_SUITE_P(Groups, WriteTranscript18, ::testing::ValuesIn(GroupDevices18()),
                         [](const auto &info) { return info.param.substr(3); });

struct TMutant18 {
  std::string What;
  bool ChipMustRefuse = false;
  Pic18::TProgramming18 Row;
  std::vector<Pic18::TTableWrite> Key;
  std::array<std::vector<Pic18::TStep>, 4> Steps;  // code, ID, EEPROM, configuration
};

// The changes of a row; the EEPROM's waits only where the device has one.
std::vector<TMutant18> Mutants18(const Pic18::TProgramming18 &base, bool eeprom) {
  using Pic18::TProgramming18;
  std::vector<TMutant18> out;
  auto add = [&](const std::string &what, bool refuse, const std::function<void(TMutant18 &)> &change) {
    TMutant18 m;
    m.What = what;
    m.ChipMustRefuse = refuse;
    m.Row = base;
    m.Key.assign(base.EraseKey.begin(), base.EraseKey.end());
    const std::span<const Pic18::TStep> steps[] = {base.CodeSetup, base.IdSetup, base.EepromSetup, base.ConfigSetup};
    for (size_t i = 0; i < 4; ++i) m.Steps[i].assign(steps[i].begin(), steps[i].end());
    change(m);
    out.push_back(std::move(m));
  };
  for (size_t i = 0; i < base.EraseKey.size(); ++i) {
    const std::string at = "erase key write " + std::to_string(i + 1);
    add(at + " address", true, [i](TMutant18 &m) { m.Key[i].Address ^= 1; });
    add(at + " low byte", true, [i](TMutant18 &m) { m.Key[i].Lo ^= 1; });
    add(at + " high byte", true, [i](TMutant18 &m) { m.Key[i].Hi ^= 1; });
  }
  const std::pair<const char *, Pic18::TPrep TProgramming18::*> preps[] = {
      {"device ID read", &TProgramming18::ReadId},        {"program memory read", &TProgramming18::ReadCode},
      {"ID read", &TProgramming18::ReadIds},              {"configuration read", &TProgramming18::ReadConfig},
      {"configuration read-back", &TProgramming18::CheckConfig}};
  for (const auto &[name, prep] : preps)
    for (int word = 0; word < 2; ++word)
      for (int byte = 0; byte < 2; ++byte)
        add(std::string(name) + " instruction " + std::to_string(word + 1) + " byte " + std::to_string(byte + 1), false,
            [prep = prep, word, byte](TMutant18 &m) {
              uint16_t &w = word ? (m.Row.*prep).Second : (m.Row.*prep).First;
              w ^= uint16_t(byte ? 0x0100 : 0x0001);
            });
  const char *const stepNames[] = {"program memory", "ID", "EEPROM", "configuration"};
  for (size_t k = 0; k < 4; ++k)
    for (size_t i = 0; i < out.front().Steps[k].size(); ++i) {
      const Pic18::TStep &s = out.front().Steps[k][i];
      if (s.Kind == Pic18::TStep::Run) continue;
      const std::string at = std::string(stepNames[k]) + " preparation step " + std::to_string(i + 1);
      for (int byte = 0; byte < 2; ++byte)
        add(at + " byte " + std::to_string(byte + 1), false,
            [k, i, byte](TMutant18 &m) { m.Steps[k][i].Word ^= uint16_t(byte ? 0x0100 : 0x0001); });
      if (s.Kind == Pic18::TStep::TableWrite)
        add(at + " address", false, [k, i](TMutant18 &m) { m.Steps[k][i].Address ^= 1; });
    }
  add("region wait", false, [](TMutant18 &m) { m.Row.RegionWait /= 2; });
  if (eeprom) {
    add("wait after a verification's EEPROM", false,
        [](TMutant18 &m) { m.Row.VerifyEepromWait = m.Row.VerifyEepromWait ? m.Row.VerifyEepromWait / 2 : 0.25; });
    add("wait after a blank check's EEPROM", false, [](TMutant18 &m) { m.Row.BlankEepromWait /= 2; });
  }
  for (TMutant18 &m : out) {
    m.Row.EraseKey = m.Key;
    m.Row.CodeSetup = m.Steps[0];
    m.Row.IdSetup = m.Steps[1];
    m.Row.EepromSetup = m.Steps[2];
    m.Row.ConfigSetup = m.Steps[3];
  }
  return out;
}

class WrongRow18 : public ::testing::TestWithParam<std::string> {};

TEST_P(WrongRow18, EveryChangeIsSeen) {
  const std::string device = GetParam();
  const TRun reference = Operations18(device);
  ASSERT_FALSE(reference.Refused) << reference.Why;
  const Pic18::TDeviceData &d = *Pic18::FindDevice18(device);
  for (TMutant18 &m : Mutants18(Pic18::Programming18(d.Group), d.HasEeprom())) {
    const TRun run = Operations18(device, &m.Row, m.ChipMustRefuse ? nullptr : &reference.Lines);
    const bool differs = run.Differs || run.Lines != reference.Lines;
    EXPECT_TRUE(run.Refused || differs) << m.What << " changed, and nothing saw it";
    if (m.ChipMustRefuse) EXPECT_TRUE(run.Refused) << m.What << " changed, and the chip took it";
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, WrongRow18, ::testing::ValuesIn(GroupDevices18()),
                         [](const auto &info) { return info.param.substr(3); });

}  // namespace
