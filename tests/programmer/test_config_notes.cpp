// Configuration bits that a HEX file sets otherwise than a write of it
// writes them (the device's form forces them, or has no control that keeps
// them) are said when the file is loaded, and after the write and the
// verify; every other file loads without a word about its configuration.
//
// Generated over every device row of both families against the assembler's
// processor data: a file of the assembler's default configuration, and one
// for each option of each of its directives, is loaded into the device's
// form; the bits the assembler implements that the collect does not carry
// are listed (the rows below are the known ones) and each such load must
// name them, and no other load may say anything.
#include <gtest/gtest.h>

#include <map>

#include "Form1214Rig.h"
#include "GputilsData.h"
#include "Pic18Gputils.h"
#include "Program18Rig.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "programmer/devices/unIntelHex.h"
#include "programmer/unTervanto.h"

namespace {

std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t> &data) {
  return HexRecordLine(type, address, data) + "\r\n";
}

// A 12/14-bit file: a few program words (of 12 bits, which every device
// takes) and the words `config` (address -> word).
std::string File1214(const std::map<uint32_t, uint16_t> &config) {
  std::string t = HexLine(0, 0, {0x55, 0x0C, 0x86, 0x00, 0x00, 0x0A});
  for (const auto &[a, w] : config) t += HexLine(0, uint16_t(a * 2), {uint8_t(w), uint8_t(w >> 8)});
  return t + ":00000001FF\r\n";
}

// A PIC18 file: a few program bytes and the configuration bytes `config`.
std::string File18(const Pic18::TConfigBytes &config) {
  return HexLine(4, 0, {0x00, 0x00}) + HexLine(0, 0, {0x12, 0xEF, 0x00, 0xF0}) + HexLine(4, 0, {0x00, 0x30}) +
         HexLine(0, 0, std::vector<uint8_t>(config.begin(), config.end())) + ":00000001FF\r\n";
}

const std::map<std::string, TGpDevice> &Gp1214() {
  static const std::map<std::string, TGpDevice> g =
      ParseGputils(ReadFileBytes(std::string(KOLVA_TEST_DIR) + "/golden/gputils_1214.txt"));
  return g;
}

const TGpDevice &Gp18(const Pic18::TDeviceData &d) {
  const auto &newer = GputilsTable("gputils_pic18.txt");
  const auto it = newer.find(d.DeviceName);
  return it != newer.end() ? it->second : GputilsTable("gputils_pic18_older.txt").at(d.DeviceName);
}

// The assembler's files of a device: its default words, and the defaults
// with one option of one directive.
struct TGpFile {
  std::string What;                    // "default", "WDT=OFF"
  std::map<uint32_t, uint16_t> Words;  // address -> value
};
std::vector<TGpFile> GpFiles(const TGpDevice &g) {
  std::map<uint32_t, uint16_t> defaults;
  for (const TGpWord &w : g.Words) defaults[w.Address] = w.Default;
  std::vector<TGpFile> files{{"default", defaults}};
  for (const TGpWord &w : g.Words)
    for (const TGpDirective &dir : w.Directives)
      for (const TGpOption &o : dir.Options) {
        TGpFile f{dir.Name + "=" + o.Name, defaults};
        f.Words[w.Address] = uint16_t((w.Default & ~dir.Bits()) | o.Value);
        files.push_back(f);
      }
  return files;
}

// What the loads of the assembler's files found: the bits of each word the
// assembler implements that a write gives another value than the file.
using TFound = std::map<std::string, std::string>;

void RecordNote(TFound &found, const std::string &device, uint32_t address, uint16_t bits, int digits) {
  if (!bits) return;
  std::string &s = found[device];
  const std::string entry = IntToHex(address, digits) + ": " + IntToHex(bits, digits == 4 ? 4 : 2);
  if (s.find(entry) == std::string::npos) s += (s.empty() ? "" : ", ") + entry;
}

std::string FoundText(const TFound &found) {
  std::string list;
  for (const auto &[name, what] : found) list += name + " (" + what + ")\n";
  return list;
}

}  // namespace

TEST(ConfigNotes, EveryRowOf1214AgainstTheAssemblersFiles) {
  TTempDir dir;
  const std::string path = dir.File("config.hex");
  TFound found;
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    const TGpDevice &g = Gp1214().at(d.DeviceName);
    for (const TGpFile &f : GpFiles(g)) {
      SCOPED_TRACE(f.What);
      dir.Write("config.hex", File1214(f.Words));
      r.Presenter.Shown.clear();
      ASSERT_TRUE(r.Form->LoadHexFile(path, THexOutside::Refuse).Good());
      r.Form->CollectConfigWords();
      bool differs = false;
      for (int w = 0; w < d.Config().Words && size_t(w) < g.Words.size(); ++w) {
        const TGpWord &gw = g.Words[size_t(w)];
        const uint16_t file = uint16_t(f.Words.at(gw.Address) & d.CoreMask());
        const uint16_t written = r.W(w == 0 ? d.ConfigAddress : d.Config2Address);
        const uint16_t bits = uint16_t((file ^ written) & gw.Mask);
        RecordNote(found, d.DeviceName, gw.Address, bits, 4);
        if (bits) {
          differs = true;
          EXPECT_NE(r.Form->ConfigNote().find("address " + IntToHex(gw.Address, 4) + "h"), std::string::npos)
              << r.Form->ConfigNote();
        }
      }
      // Said at the load, as a warning; a file the write keeps is loaded
      // without a word.
      if (differs) {
        ASSERT_EQ(r.Presenter.Shown.size(), 1u);
        EXPECT_EQ(r.Presenter.Shown[0].Kind, TMsgKind::Warning);
        EXPECT_EQ(r.Presenter.Shown[0].Text, r.Form->ConfigNote());
      } else {
        EXPECT_EQ(r.Form->ConfigNote(), "");
        // A configuration word the assembler writes wider than the core
        // (its unused high bits set) is said at the load, as every wider
        // word is; nothing else is.
        bool wider = false;
        for (const auto &[address, word] : f.Words) wider = wider || (word & ~d.CoreMask()) != 0;
        if (wider) {
          ASSERT_EQ(r.Presenter.Shown.size(), 1u);
          EXPECT_NE(r.Presenter.Shown[0].Text.find("wider than the"), std::string::npos) << r.Presenter.Shown[0].Text;
        } else {
          EXPECT_TRUE(r.Presenter.Shown.empty()) << r.Presenter.Shown[0].Text;
        }
      }
    }
  }
  const TFound known = {};
  EXPECT_EQ(found, known) << FoundText(found);
}

TEST(ConfigNotes, EveryRowOfPic18AgainstTheAssemblersFiles) {
  TTempDir dir;
  const std::string path = dir.File("config.hex");
  TFound found;
  std::vector<const Pic18::TDeviceData *> all;
  for (const Pic18::TDeviceData &d : Pic18::Devices18()) all.push_back(&d);
  for (const Pic18::TDeviceData &d : Pic18::OlderDevices18()) all.push_back(&d);
  for (const Pic18::TDeviceData *d : all) {
    SCOPED_TRACE(d->DeviceName);
    TProgram18Rig r(d->DeviceName);
    const TGpDevice &g = Gp18(*d);
    for (const TGpFile &f : GpFiles(g)) {
      SCOPED_TRACE(f.What);
      Pic18::TConfigBytes file{};
      for (int k = 0; k < Pic18::ConfigByteCount; ++k) {
        const auto it = f.Words.find(Pic18::ConfigAddress + uint32_t(k));
        file[size_t(k)] = it == f.Words.end() ? 0xFF : uint8_t(it->second);
      }
      dir.Write("config.hex", File18(file));
      r.Presenter.Shown.clear();
      ASSERT_TRUE(r.Form->LoadHexFile(path, THexOutside::Refuse).Good());
      const Pic18::TConfigBytes written = r.Collected();
      bool differs = false;
      for (int k = 0; k < Pic18::ConfigByteCount; ++k) {
        const TGpWord *gw = GpByte(g, k);
        if (!gw) continue;
        const uint8_t bits = uint8_t((file[size_t(k)] ^ written[size_t(k)]) & gw->Mask);
        RecordNote(found, d->DeviceName, gw->Address, bits, 6);
        if (bits) {
          differs = true;
          EXPECT_NE(r.Form->ConfigNote().find("address " + IntToHex(gw->Address, 6) + "h"), std::string::npos)
              << r.Form->ConfigNote();
        }
      }
      if (differs) {
        ASSERT_EQ(r.Presenter.Shown.size(), 1u);
        EXPECT_EQ(r.Presenter.Shown[0].Kind, TMsgKind::Warning);
      } else {
        EXPECT_EQ(r.Form->ConfigNote(), "");
        EXPECT_TRUE(r.Presenter.Shown.empty()) << r.Presenter.Shown[0].Text;
      }
    }
  }
  // The PIC18F1320 and PIC18F4320 groups' oscillator list ends with one
  // item for the external RC oscillator, FOSC 11xx, which the chip runs
  // alike for every xx: the assembler's OSC=RC (1100) is written as 1111.
  const TFound known = {{"PIC18F1220", "300001: 03"}, {"PIC18F1320", "300001: 03"}, {"PIC18F2220", "300001: 03"},
                        {"PIC18F2320", "300001: 03"}, {"PIC18F4220", "300001: 03"}, {"PIC18F4320", "300001: 03"}};
  EXPECT_EQ(found, known) << FoundText(found);
}
