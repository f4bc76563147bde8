// The programming of the older PIC18 forms on the simulated programmer
// with a simulated PIC18 in the socket: the erase with its key (and the
// PIC18F4431 family's default configuration after it), the panel stream
// and the 8-byte rows, the EEPROM blocks and bytes, the ID packet, the four
// configuration sequences with WRTC last, the reads in their orders, and
// round trips on one device of every group and layout.
#include <gtest/gtest.h>

#include <random>

#include "Program18Rig.h"

using Pic18::ConfigAddress, Pic18::ConfigByteCount, Pic18::FindDevice18, Pic18::TConfigBytes;

namespace {

// A random image: program memory, EEPROM, IDs; the configuration the
// controls give after a few picks (the configuration write-protected).
void RandomImage18(TProgram18Rig &r, uint32_t seed) {
  RandomMemories(r, seed);
  TFormControls &c = r.Form->Controls;
  c.UserSelect("ComboBox_WDTEN", 0);
  c.UserSelect("ComboBox_WDTPS", 5);
  if (!UnhidingBox(r).empty()) c.UserCheck(UnhidingBox(r), true);
  c.UserCheck("CheckBox_EBTRB", true);
  c.UserCheck("CheckBox_WRTC", true);
  r.Form->CollectConfigWords();
}

// The queue runs of the transcript so far: how many packets each held.
std::vector<int> Runs(const TProgram18Rig &r) {
  std::vector<int> runs;
  const std::string mark = "link: RunCommandQueue (";
  for (const auto &[t, line] : r.Lines)
    if (line.rfind(mark, 0) == 0) {
      const int n = std::stoi(line.substr(mark.size()));
      if (n) runs.push_back(n);
    }
  return runs;
}

// The packets from the first one equal to `first` on.
std::vector<std::string> From(const TProgram18Rig &r, const std::string &first) {
  const auto p = r.PacketTexts();
  return {std::find(p.begin(), p.end(), first), p.end()};
}

// A packet as text.
std::string PacketText(std::initializer_list<uint8_t> bytes) {
  std::string s = "[";
  for (uint8_t b : bytes) s += (s.size() > 1 ? " " : "") + IntToHex(b, 2);
  return s + "]";
}

// Only the regions named.
void WriteOnly(TProgram18Rig &r, bool code, bool ids, bool eeprom, bool config, bool verify = false) {
  r.State.WriteCode = code;
  r.State.WriteIds = ids;
  r.State.WriteData = eeprom;
  r.State.WriteConfig = config;
  r.State.VerifyChipWrites = verify;
}

const std::vector<std::string> Exit = {"[01 02]", "[0F 00]"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The six packets of a configuration pair behind its table pointer (a last
// INCF makes seven).
std::vector<std::string> Pair(uint32_t even, uint8_t e, uint8_t o, bool lastIncf) {
  std::vector<std::string> p = {TablePointerText(even), PacketText({0x08, 0x0F, e, 0xFF}), "[0A 02]",
                                "[08 00 F6 2A]", PacketText({0x08, 0x0F, 0xFF, o}), "[0A 02]"};
  if (lastIncf) p.push_back("[08 00 F6 2A]");
  return p;
}

}  // namespace

// ------------------------------------------------------------ erase

// The bulk erase is one run: the table pointer at 0x3C0004, the key 0x0080,
// a NOP and the erase wait. The PIC18F4431 family then writes its default
// configuration back: a run of four instructions, then a run per pair.
TEST(Pic18OldProgram, EraseTranscripts) {
  {
    TProgram18Rig r("PIC18F8680");
    r.Chip->Program(0x1234) = 0x00;
    ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
    EXPECT_EQ(r.PacketTexts(), Concat({{"[0F 1A]", "[01 01]", TablePointerText(0x3C0004), "[08 0C 80 00]",
                                        "[08 00 00 00]", "[0A 01]"},
                                       Exit}));
    EXPECT_EQ(Runs(r), (std::vector<int>{1, 1, 4, 2}));
    EXPECT_EQ(TablePointerText(0x3C0004),
              "[08 00 3C 0E 08 00 F8 6E 08 00 00 0E 08 00 F7 6E 08 00 04 0E 08 00 F6 6E]");
    EXPECT_EQ(r.Chip->Erases, 1);
    EXPECT_EQ(r.Chip->ReadByte(0x1234), 0xFF);
    ExpectClean(r);
  }
  TProgram18Rig r("PIC18F4431");
  for (int k = 0; k < ConfigByteCount; ++k) r.Chip->Config(k) = 0x00;
  ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
  const TConfigBytes &d = r.Device().DefaultConfig;
  EXPECT_EQ(BytesText(d), "00 CF 0F 3F 3C 9D 85 00 0F C0 0F E0 0F 40");
  std::vector<std::string> expected = {"[0F 1A]", "[01 01]", TablePointerText(0x3C0004), "[08 0C 80 00]",
                                       "[08 00 00 00]", "[0A 01]", "[08 00 A6 8E]", "[08 00 A6 8C]",
                                       "[08 00 00 EF]", "[08 00 00 F8]"};
  for (int p = 0; p < 7; ++p) {
    const auto pair = Pair(ConfigAddress + uint32_t(2 * p), d[size_t(2 * p)], d[size_t(2 * p + 1)], false);
    expected.insert(expected.end(), pair.begin(), pair.end());
  }
  expected.insert(expected.end(), Exit.begin(), Exit.end());
  EXPECT_EQ(r.PacketTexts(), expected);
  EXPECT_EQ(Runs(r), (std::vector<int>{1, 1, 4, 4, 6, 6, 6, 6, 6, 6, 6, 2}));
  for (int k = 0; k < ConfigByteCount; ++k)
    EXPECT_EQ(r.Chip->ReadByte(ConfigAddress + uint32_t(k)), d[size_t(k)] & r.Device().Implemented[size_t(k)]) << k;
  ExpectClean(r);
}

// ------------------------------------------------------------ program memory

// The panel stream: [0B n], then 1024 raw packets of 8n + 16 bytes, packet c
// with 8 bytes of every panel from offset 8c and 16 zero bytes. Panels
// beyond the device's memory carry 0xFF, whatever the image holds there.
TEST(Pic18OldProgram, PanelStreams) {
  struct TCase {
    const char *Device;
    const char *Announce;
    size_t PacketBytes;
  };
  for (const TCase &c : {TCase{"PIC18F8680", "[0B 08]", 80}, TCase{"PIC18F8720", "[0B 10]", 144},
                         TCase{"PIC18F4539", "[0B 03]", 40}, TCase{"PIC18F4439", "[0B 02]", 32},
                         TCase{"PIC18F1320", "[0B 01]", 24}, TCase{"PIC18F1220", "[0B 01]", 24},
                         TCase{"PIC18F442", "[0B 02]", 32}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    const Pic18::TDeviceData &d = r.Device();
    for (uint32_t a = 0; a < 0x20000; ++a) r.B(a) = uint8_t(a * 7 + (a >> 8));
    WriteOnly(r, true, false, false, false);
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    const auto stream = From(r, c.Announce);
    ASSERT_GE(stream.size(), 1025u + Exit.size());
    EXPECT_EQ(std::vector<std::string>(stream.begin() + 1025, stream.end()), Exit);
    const uint32_t panels = d.StreamPanels();
    for (uint32_t step = 0; step < 1024; ++step) {
      const std::vector<uint8_t> &packet = r.Tap->Packets[r.Tap->Packets.size() - 2 - 1024 + step];
      ASSERT_EQ(packet.size(), c.PacketBytes);
      for (uint32_t i = 0; i < panels; ++i)
        for (uint32_t j = 0; j < 8; ++j) {
          const uint32_t a = i * 0x2000 + 8 * step + j;
          ASSERT_EQ(packet[8 * i + j], a < d.ProgramSize ? r.B(a) : 0xFF) << std::hex << a;
        }
      ASSERT_TRUE(std::all_of(packet.end() - 16, packet.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(r.State.Gauge.MaxValue, 0x2000);
    for (uint32_t a = 0; a < d.ProgramSize; a += 0x3FF) EXPECT_EQ(r.Chip->ReadByte(a), r.B(a));
    ExpectClean(r);
  }
  // The 18F8680's first packet holds 0x0000-0x0007, 0x2000-0x2007, ...,
  // 0xE000-0xE007 and 16 zero bytes.
  TProgram18Rig r("PIC18F8680");
  for (uint32_t i = 0; i < 8; ++i) r.B(i * 0x2000) = uint8_t(0xA0 + i);
  WriteOnly(r, true, false, false, false);
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_EQ(From(r, "[0B 08]")[1],
            "[A0 FF FF FF FF FF FF FF A1 FF FF FF FF FF FF FF A2 FF FF FF FF FF FF FF A3 FF FF FF FF FF FF FF "
            "A4 FF FF FF FF FF FF FF A5 FF FF FF FF FF FF FF A6 FF FF FF FF FF FF FF A7 FF FF FF FF FF FF FF "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00]");
}

// The PIC18F4431 family writes 8-byte rows: one set-up run with 0x40 at
// 0x3C0006, then per row that is not blank its table pointer, one packet of
// four table writes and the programming wait.
TEST(Pic18OldProgram, RowsSkipBlankRows) {
  TProgram18Rig r("PIC18F4431");
  const uint8_t row[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  std::copy(std::begin(row), std::end(row), r.State.ProgramImage.begin() + 0x3FF8);
  WriteOnly(r, true, false, false, false);
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  const std::vector<std::string> setup = {"[08 00 A6 8E]", "[08 00 A6 8C]", "[08 00 A6 86]",
                                          TablePointerText(0x3C0006), "[08 0C 40 00]", "[08 00 A6 8E]",
                                          "[08 00 A6 9C]"};
  EXPECT_EQ(From(r, "[08 00 A6 86]").size(), setup.size() - 2 + 3 + Exit.size());
  EXPECT_TRUE(r.Sent(Concat({setup, {TablePointerText(0x3FF8), "[08 0D 12 34 08 0D 56 78 08 0D 9A BC 08 0F DE F0]",
                                     "[0A 02]"}, Exit})));
  EXPECT_EQ(r.Chip->ReadByte(0x3FFF), 0xF0);
  ExpectClean(r);
  // A blank image sends the set-up run alone.
  TProgram18Rig blank("PIC18F4331");
  WriteOnly(blank, true, false, false, false);
  ASSERT_EQ(blank.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_EQ(From(blank, "[08 00 A6 86]"), Concat({{setup.begin() + 2, setup.end()}, Exit}));
  EXPECT_EQ(blank.State.Gauge.MaxValue, 0x2000);
}

// ------------------------------------------------------------ IDs and EEPROM

// The ID packet carries all eight bytes, blank ones too, after the
// single-panel byte at 0x3C0006; the PIC18F4431 family selects the
// configuration space first.
TEST(Pic18OldProgram, IdPacket) {
  const std::vector<std::string> ids = {TablePointerText(0x3C0006), "[08 0C 00 00]", "[08 00 A6 8E]",
                                        "[08 00 A6 9C]", TablePointerText(0x200000),
                                        "[08 0D FF FF 08 0D FF FF 08 0D FF FF 08 0F FF FF]", "[0A 02]"};
  TProgram18Rig r("PIC18F452");
  WriteOnly(r, false, true, false, false);
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_EQ(From(r, TablePointerText(0x3C0006)), Concat({ids, Exit}));
  ExpectClean(r);
  TProgram18Rig f("PIC18F4431");
  WriteOnly(f, false, true, false, false);
  f.Form->Controls.SetText("Edit_ID3", "C5");
  ASSERT_EQ(f.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_TRUE(f.Sent({"[0A 01]", "[08 00 A6 8E]", "[08 00 A6 8C]"}));  // the defaults after the erase
  std::vector<std::string> ids4431 = Concat({{"[08 00 A6 8E]", "[08 00 A6 8C]"}, ids});
  ids4431[7] = "[08 0D FF FF 08 0D C5 FF 08 0D FF FF 08 0F FF FF]";
  EXPECT_TRUE(f.Sent(Concat({ids4431, Exit})));
  EXPECT_EQ(f.Chip->Id(2), 0xC5);
  ExpectClean(f);
}

// EEPROM only: the announcement with the size, then one 56-byte packet per
// byte, the byte first; the PIC18F4431 family sets and clears EEPGD first.
TEST(Pic18OldProgram, EepromStream) {
  struct TCase {
    const char *Device, *Announce;
    size_t Cells;
    std::vector<std::string> Setup;
  };
  for (const TCase &c : {TCase{"PIC18F452", "[0C 00 01]", 256, {}}, TCase{"PIC18F8621", "[0C 00 04]", 1024, {}},
                         TCase{"PIC18F4431", "[0C 00 01]", 256, {"[08 00 A6 8E]", "[08 00 A6 9E]", "[08 00 A6 9C]"}}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    WriteOnly(r, false, false, true, false);
    r.State.EepromImage[0x5A] = 0x42;
    std::vector<int> progress;  // the gauge as each stream packet arrives
    r.Tap->OnPacket = [&](int) { progress.push_back(r.State.Gauge.Progress); };
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    const auto stream = From(r, c.Announce);
    ASSERT_EQ(stream.size(), 1 + c.Cells + Exit.size());
    for (size_t i = 1; i <= c.Cells; ++i) {
      ASSERT_EQ(stream[i].size(), 56u * 3 + 1) << i;
      EXPECT_EQ(stream[i].substr(0, 3), i == 0x5B ? "[42" : "[FF") << i;
    }
    const auto p = r.PacketTexts();
    const auto at = std::find(p.begin(), p.end(), c.Announce);
    EXPECT_EQ(std::vector<std::string>(at - ptrdiff_t(c.Setup.size()), at), c.Setup);
    // The gauge moves after each packet: the last packet finds the value
    // of the one before, and the gauge's last value is Cells - 1.
    ASSERT_GE(progress.size(), c.Cells + Exit.size());
    EXPECT_EQ(progress[progress.size() - Exit.size() - 1], int(c.Cells) - 2);
    EXPECT_EQ(r.State.Gauge.MaxValue, int(c.Cells));
    EXPECT_EQ(r.Chip->Eeprom(0x5A), 0x42);
    ExpectClean(r);
  }
}

// ------------------------------------------------------------ configuration

// The four configuration sequences; the byte at 0x30000B (WRTC) is written
// last with the user's value, and the image keeps it.
TEST(Pic18OldProgram, ConfigurationSequences) {
  auto configOnly = [](const char *device) {
    auto r = std::make_unique<TProgram18Rig>(device);
    WriteOnly(*r, false, false, false, true);
    r->Form->Controls.UserCheck("CheckBox_WRTC", true);  // 0x30000B = 0xC0
    r->Forget();
    return r;
  };
  const TConfigBytes k1 = FindDevice18("PIC18F8680")->DefaultConfig;
  auto open = [](uint8_t b, int k) { return k == 11 ? uint8_t(b | 0x20) : b; };
  {  // 18F8680: in address order behind one pointer, 0x30000B again at the end.
    auto r = configOnly("PIC18F8680");
    ASSERT_EQ(r->Form->WriteDevice(), TOpResult::Completed);
    std::vector<std::string> expected = {TablePointerText(0x3C0006), "[08 0C 00 00]", "[08 00 A6 8E]",
                                         "[08 00 A6 8C]", TablePointerText(0x300000)};
    TConfigBytes cfg = k1;
    cfg[11] = 0xC0;
    for (int p = 0; p < 7; ++p) {
      const auto pair = Pair(0, open(cfg[size_t(2 * p)], 2 * p), open(cfg[size_t(2 * p + 1)], 2 * p + 1), true);
      expected.insert(expected.end(), pair.begin() + 1, pair.end());
    }
    expected.insert(expected.end(), {TablePointerText(0x30000B), "[08 0F FF C0]", "[0A 02]"});
    EXPECT_EQ(From(*r, TablePointerText(0x3C0006)), Concat({expected, Exit}));
    EXPECT_TRUE(r->Sent({"[08 0F FF E0]", "[0A 02]", "[08 00 F6 2A]"}));
    EXPECT_EQ(Runs(*r), (std::vector<int>{1, 1, 4, 4, 46, 2}));
    EXPECT_EQ(r->Chip->Config(11), 0xC0);
    EXPECT_EQ(r->B(0x30000B), 0xC0);
    ExpectClean(*r);
  }
  {  // 18F8621: GOTO 0x100000 in a run of its own, four NOPs after each odd byte.
    auto r = configOnly("PIC18F8621");
    ASSERT_EQ(r->Form->WriteDevice(), TOpResult::Completed);
    const std::vector<std::string> nops(4, "[08 00 00 00]");
    EXPECT_TRUE(r->Sent({TablePointerText(0x3C0006), "[08 0C 00 00]", "[08 00 A6 8E]", "[08 00 A6 8C]",
                         "[08 00 00 EF]", "[08 00 00 F8]", TablePointerText(0x300000), "[08 0F 00 FF]", "[0A 02]",
                         "[08 00 F6 2A]", "[08 0F FF 2F]", "[0A 02]", "[08 00 00 00]", "[08 00 00 00]",
                         "[08 00 00 00]", "[08 00 00 00]", "[08 00 F6 2A]", "[08 0F 0F FF]"}));
    EXPECT_TRUE(r->Sent(Concat({{TablePointerText(0x30000B), "[08 0F FF C0]", "[0A 02]"}, nops, Exit})));
    EXPECT_EQ(Runs(*r), (std::vector<int>{1, 1, 4, 4, 2, 1 + 7 * 10 + 1 + 6, 2}));
    EXPECT_EQ(r->Chip->Config(11), 0xC0);
    ExpectClean(*r);
  }
  {  // 18F6585: every byte behind its own pointer, the word holding its pair.
    auto r = configOnly("PIC18F6585");
    ASSERT_EQ(r->Form->WriteDevice(), TOpResult::Completed);
    const std::vector<std::string> nops(4, "[08 00 00 00]");
    EXPECT_TRUE(r->Sent(Concat({{"[0A 01]", "[08 00 A6 8E]", "[08 00 A6 8C]", "[08 00 00 EF]", "[08 00 00 F8]",
                                 TablePointerText(0x300000), "[08 0F 00 2F]", "[0A 02]"},
                                nops,
                                {TablePointerText(0x300001), "[08 0F 00 2F]", "[0A 02]"}})));
    EXPECT_TRUE(r->Sent(Concat({{TablePointerText(0x30000A), "[08 0F 0F E0]", "[0A 02]"}, nops,
                                {TablePointerText(0x30000B), "[08 0F 0F E0]", "[0A 02]"}})));
    EXPECT_TRUE(r->Sent(Concat({{TablePointerText(0x30000B), "[08 0F C0 C0]", "[0A 02]"}, nops, Exit})));
    EXPECT_EQ(Runs(*r), (std::vector<int>{1, 1, 4, 2, 2, 15 * 7, 2}));
    EXPECT_EQ(r->Chip->Config(11), 0xC0);
    ExpectClean(*r);
  }
  {  // 18F4431: a run per pair, the pair at 0x30000A/B last.
    auto r = configOnly("PIC18F4431");
    const TConfigBytes k6 = r->Device().DefaultConfig;
    ASSERT_EQ(r->Form->WriteDevice(), TOpResult::Completed);
    std::vector<std::string> expected = {"[08 00 A6 8E]", "[08 00 A6 8C]", "[08 00 00 EF]", "[08 00 00 F8]"};
    for (int p : {0, 1, 2, 3, 4, 6, 5}) {
      const auto pair = Pair(ConfigAddress + uint32_t(2 * p), k6[size_t(2 * p)],
                             p == 5 ? uint8_t(0xC0) : k6[size_t(2 * p + 1)], true);
      expected.insert(expected.end(), pair.begin(), pair.end());
    }
    const auto p = r->PacketTexts();
    EXPECT_EQ(std::vector<std::string>(p.end() - ptrdiff_t(expected.size() + Exit.size()), p.end()),
              Concat({expected, Exit}));
    const std::vector<int> runs = Runs(*r);
    EXPECT_EQ(std::vector<int>(runs.end() - 9, runs.end()), (std::vector<int>{4, 7, 7, 7, 7, 7, 7, 7, 2}));
    EXPECT_EQ(r->CountOf(TablePointerText(0x30000A)), 2u);  // after the erase, and once here
    EXPECT_EQ(r->Chip->Config(11), 0xC0);
    ExpectClean(*r);
  }
}

// ------------------------------------------------------------ reads

// The data EEPROM in 8-byte blocks: [0A 04], then [0A 05] each in a run of
// its own; the PIC18F4431 family byte by byte, six packets a run, no NOP
// and no EEADRH.
TEST(Pic18OldProgram, EepromReads) {
  TProgram18Rig r("PIC18F8680");
  for (uint32_t i = 0; i < 1024; ++i) r.Chip->Eeprom(i) = uint8_t(i ^ 0x5A);
  ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_TRUE(r.Sent({"[08 00 A6 9E]", "[08 00 A6 9C]", "[0A 04]", "[0A 05]"}));
  EXPECT_EQ(r.CountOf("[0A 04]"), 1u);
  EXPECT_EQ(r.CountOf("[0A 05]"), 127u);
  EXPECT_EQ(r.CountOf("[09 02]"), 0u);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(r.State.EepromImage[i], uint8_t(i ^ 0x5A)) << i;
  ExpectClean(r);

  TProgram18Rig f("PIC18F4431");
  f.Chip->Eeprom(0xFF) = 0x3C;
  ASSERT_EQ(f.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_EQ(f.CountOf("[09 02]"), 256u);
  for (int a : {0x00, 0x7E, 0xFF})
    EXPECT_TRUE(f.Sent({PacketText({0x08, 0x00, uint8_t(a), 0x0E}), "[08 00 A9 6E]", "[08 00 A6 80]", "[08 00 A8 50]",
                        "[08 00 F5 6E]", "[09 02]"}))
        << a;
  EXPECT_EQ(f.CountOf("[08 00 AA 6E]"), 0u);
  EXPECT_EQ(f.State.EepromImage[0xFF], 0x3C);
  ExpectClean(f);
}

// The read orders and the program-memory runs: a panel (16 blocks) per run
// where the panels are whole, one block per run otherwise; the 18F8720
// reads program memory last, the 18F4431 the EEPROM right after it. The
// configuration is read with CFGS set, its read-back in a verify with CFGS
// clear.
TEST(Pic18OldProgram, ReadOrdersAndRuns) {
  struct TCase {
    const char *Device;
    size_t Blocks;
    int PanelRuns;  // runs of 16 blocks
    std::vector<std::string> Order;  // the first packet of each region after the device ID
  };
  const std::string code = TablePointerText(0), ids = TablePointerText(0x200000),
                    config = TablePointerText(0x300000);
  for (const TCase &c : {TCase{"PIC18F8680", 128, 8, {code, ids, config, "[08 00 A6 9E]"}},
                         TCase{"PIC18F8720", 256, 16, {ids, config, "[08 00 A6 9E]", code}},
                         TCase{"PIC18F4439", 24, 0, {code, ids, config, "[08 00 A6 9E]"}},
                         TCase{"PIC18F1220", 8, 0, {code, ids, config, "[08 00 A6 9E]"}},
                         TCase{"PIC18F4431", 32, 0, {code, "[08 00 A6 9E]", ids, config}}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    EXPECT_EQ(r.CountOf("[0A 03]"), c.Blocks);
    const std::vector<int> runs = Runs(r);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 16), c.PanelRuns);
    const auto p = r.PacketTexts();
    std::vector<size_t> at;
    for (const std::string &first : c.Order) at.push_back(size_t(std::find(p.begin(), p.end(), first) - p.begin()));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_LT(at.back(), p.size());
    EXPECT_TRUE(r.Sent({config, "[08 00 A6 8E]", "[08 00 A6 8C]"}));
    ExpectClean(r);
    r.Forget();
    r.State.VerifyCode = r.State.VerifyIds = r.State.VerifyData = false;
    r.State.VerifyConfig = true;
    r.Form->CollectConfigWords();
    ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
    EXPECT_TRUE(r.Sent({config, "[08 00 A6 8E]", "[08 00 A6 9C]", "[09 09]"}));
  }
}

// The region waits: 0.25 s in the PIC18F4431 family, 0.5 s elsewhere.
TEST(Pic18OldProgram, RegionWaits) {
  for (const auto &[device, wait] : {std::pair{"PIC18F4431", 250.0}, std::pair{"PIC18F4539", 500.0}}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    // From the last device ID reply to the program memory's table pointer.
    TMicros idEnd = 0, codeStart = 0;
    for (const auto &[t, line] : r.Lines) {
      if (line.find("ReadReply") != std::string::npos && !codeStart) idEnd = t;
      if (line.find("WriteCommand") != std::string::npos && line.find("[08 00 00 0E 08 00 F8 6E") != std::string::npos &&
          !codeStart && idEnd)
        codeStart = t;
    }
    const double gap = double(codeStart - idEnd) / 1000.0;
    EXPECT_GE(gap, wait);
    EXPECT_LT(gap, wait + 20);
  }
}

// ------------------------------------------------------------ round trips

// One device of every group and layout: write with both verifications,
// verify, read back, blank check, erase, blank check.
TEST(Pic18OldProgram, RoundTripsOnEveryGroup) {
  for (const char *device : {"PIC18F8680", "PIC18F8720", "PIC18F8621", "PIC18F4539", "PIC18F4439", "PIC18F4320",
                             "PIC18F1220", "PIC18F4431", "PIC18F452", "PIC18F6585", "PIC18F6680", "PIC18F2331"}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    RandomImage18(r, 18);
    RoundTrip(r);
  }
}

// ------------------------------------------------------------ aborts and failures

// Esc in the panel stream: the packet in flight completes, the transfer is
// cancelled, no further packet goes; the write ends at the next abort check
// without a message.
TEST(Pic18OldProgram, EscInThePanelStreamCancelsIt) {
  TProgram18Rig r("PIC18F8680");
  WriteOnly(r, true, true, true, true);
  int streamed = 0;
  r.Tap->OnPacket = [&](int) {
    if (r.Tap->Packets.size() && r.Tap->Packets.back().size() == 80 && ++streamed == 100)
      r.State.AbortRequested = true;
  };
  EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
  EXPECT_EQ(streamed, 101);  // the 101st had been sent before the form looked
  EXPECT_EQ(r.Sim.Unit(0).Cancels, 1);
  EXPECT_EQ(From(r, "[0B 08]").size(), 1 + 101 + Exit.size());
  EXPECT_EQ(r.CountOf("[0C 00 04]"), 0u);
  ExpectClean(r);
}

// A verification inside the write that finds a difference reports it and
// ends the write before the configuration; one that is aborted ends it
// without a message.
TEST(Pic18OldProgram, TheWritesVerification) {
  // OnPacket runs before the chip sees a packet: the one before it is the
  // last in Packets.
  auto pokeAtFirstBlockRead = [](TProgram18Rig &r, std::function<void()> what) {
    r.Tap->OnPacket = [&r, what, done = false](int) mutable {
      if (!done && r.Tap->Packets.size() && r.Tap->Packets.back() == std::vector<uint8_t>{0x0A, 0x03}) {
        done = true;
        what();
      }
    };
  };
  {
    TProgram18Rig r("PIC18F452");
    RandomImage18(r, 452);
    pokeAtFirstBlockRead(r, [&] { r.Chip->Program(0x7FF0) ^= 0x01; });  // in the last block
    r.State.SwitchList.Add("V");
    EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
    ASSERT_EQ(r.MessageTexts().size(), 1u);
    EXPECT_EQ(r.MessageTexts()[0], "\tProgramming FAILED !\t\t\r\n\r\n- Program: 1 Error(s)\r\n- EEPROM: 0 "
                                   "Error(s)\r\n- IDs        : 0 Error(s)");
    EXPECT_FALSE(r.Sent({TablePointerText(0x300000)}));
    EXPECT_FALSE(r.Chip->ProgramMode());
    EXPECT_EQ(r.State.SwitchList.Count(), 0);
    EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
  }
  TProgram18Rig r("PIC18F4431");
  RandomImage18(r, 4431);
  pokeAtFirstBlockRead(r, [&] { r.State.AbortRequested = true; });
  EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
  EXPECT_TRUE(r.MessageTexts().empty());
  EXPECT_EQ(r.CountOf(TablePointerText(0x30000A)), 1u);  // the defaults after the erase only
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_FALSE(r.Form->InSession());
  EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
  EXPECT_EQ(r.Chip->Violations, 0);
}

// No region chosen: the device is still erased (and the PIC18F4431
// family's defaults written back); both verifications compare nothing.
TEST(Pic18OldProgram, AWriteOfNothingOnlyErases) {
  for (const char *device : {"PIC18F8720", "PIC18F2431"}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    r.Chip->Program(0) = 0x00;
    r.Chip->Config(3) = 0x00;
    WriteOnly(r, false, false, false, false, true);
    EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    EXPECT_EQ(r.Chip->ReadByte(0), 0xFF);
    EXPECT_EQ(r.Chip->ReadByte(0x300003), r.Device().DefaultConfig[3] & r.Device().Implemented[3]);
    EXPECT_EQ(r.CountOf("[0A 03]") + r.CountOf("[09 09]") + r.CountOf("[0A 04]") + r.CountOf("[09 02]"), 0u);
    EXPECT_FALSE(r.State.AnyErrors());
    ExpectClean(r);
  }
}

// Each form judges the device ID with its own constant: the 18F452 and the
// 18F4539 (both 0x0021) each call the other's chip their own.
TEST(Pic18OldProgram, SharedDeviceIds) {
  struct TCase {
    const char *Form, *Chip;
    uint8_t Revision;
    const char *Type, *RevisionText;
  };
  for (const TCase &c : {TCase{"PIC18F452", "PIC18F4539", 3, "PIC18F452", "3"},
                         TCase{"PIC18F4539", "PIC18F452", 3, "PIC18F4539", "3"},
                         TCase{"PIC18F442", "PIC18F4439", 0, "PIC18F442", "0"},
                         TCase{"PIC18F2439", "PIC18F242", 31, "PIC18F2439", "31"},
                         TCase{"PIC18F8680", "PIC18F8680", 7, "PIC18F8680", "7"},
                         TCase{"PIC18F8680", "PIC18F8621", 7, "Other !", "7"}}) {
    SCOPED_TRACE(std::string(c.Form) + " on " + c.Chip);
    TProgram18Rig r(c.Form, c.Chip);
    *r.Chip = TSimPic18(*FindDevice18(c.Chip), c.Revision);
    ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    EXPECT_EQ(r.C("Label_DevType").Text, c.Type);
    EXPECT_EQ(r.C("Label_DevRev").Text, c.RevisionText);
  }
  // DEVID1 0x07 and DEVID2 0x0A make 0x0A07: ID 0x0050, revision 7.
  EXPECT_EQ(uint16_t(0x0050 << 5 | 7), 0x0A07);
}

// The blank check counts the IDs and the configuration whatever the Verify
// switches hold, the 18F8621 group's configuration too, compared with its
// defaults in the shown and implemented bits.
TEST(Pic18OldProgram, BlankCheckCountsIdsAndConfiguration) {
  for (const char *device : {"PIC18F8621", "PIC18F6525", "PIC18F452", "PIC18F4331"}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
    r.State.VerifyIds = r.State.VerifyConfig = false;
    ASSERT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
    EXPECT_FALSE(r.State.AnyErrors());
    r.Chip->Id(3) = 0x00;
    r.Chip->Config(2) = 0x00;
    ASSERT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
    EXPECT_EQ(r.State.IdErrors, 1);
    EXPECT_EQ(r.State.ConfigErrors, 1);
    EXPECT_EQ(r.State.CodeErrors + r.State.DataErrors, 0);
  }
}

// Esc in the EEPROM blocks of a read stops after the block in progress;
// the read is aborted and changes no image.
TEST(Pic18OldProgram, AReadAbortedInItsLastRegionChangesNothing) {
  TProgram18Rig r("PIC18F8680");
  r.Chip->Program(0) = 0x12;
  r.Chip->Eeprom(0) = 0x34;
  r.B(0) = 0x77;
  r.State.EepromImage[0] = 0x66;
  int blocks = 0;
  r.Tap->OnPacket = [&](int) {
    if (r.Tap->Packets.size() && r.Tap->Packets.back() == std::vector<uint8_t>{0x0A, 0x05} && ++blocks == 10)
      r.State.AbortRequested = true;
  };
  EXPECT_EQ(r.Form->ReadDevice(), TOpResult::Aborted);
  EXPECT_EQ(blocks, 11);  // the Esc came as the 11th went out
  EXPECT_EQ(r.B(0), 0x77);
  EXPECT_EQ(r.State.EepromImage[0], 0x66);
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
}
