/*
 * Turns the PIC18 memory images into HEX text and back. Loading goes through a chain of sinks: the
 * record reader hands over runs of bytes, an optional recorder notes where each byte falls, and
 * the image sink copies the run or drops it. Saving walks the regions in a fixed order, because an
 * extended address record holds for the data records after it. The sinks keep spans and
 * references, so the images, the device and the fit record must outlive the parse.
 */
#include "unHexMap18.h"

#include <algorithm>
#include <stdexcept>

#include "platform/NumberText.h"

namespace Pic18 {

namespace {

constexpr uint32_t EepromSegmentBytes = 0x10000;

THexDataSink ImageSink(const TDeviceData &d, std::span<uint8_t> program, std::span<uint8_t> eeprom) {
  // Checked once here, so the copies in the returned sink can rely on the full image sizes.
  if (program.size() < ProgramImageBytes || eeprom.size() < EepromImageBytes)
    throw std::invalid_argument("the images are smaller than the PIC18 HEX map");
  const uint32_t eepromBase = d.EepromHexAddress;
  const bool hasEeprom = d.HasEeprom();
  return [=](uint32_t address, std::span<const uint8_t> bytes) {
    // Summed in 64 bits: 16 bytes at 0xFFFFFFF0 would give 0 in 32 bits and pass the limit test
    // below.
    const uint64_t end = uint64_t(address) + bytes.size();  // one past the last byte
    if (address >= eepromBase && address - eepromBase < EepromSegmentBytes) {
      const uint32_t cell = address - eepromBase;
      // Four bytes at cell 1020 end at 1024 and are stored; eight would end at 1028 and are
      // dropped.
      if (!hasEeprom || cell + bytes.size() > EepromImageBytes) return;
      std::copy(bytes.begin(), bytes.end(), eeprom.begin() + cell);
      return;
    }
    if (end > ProgramImageBytes) return;
    std::copy(bytes.begin(), bytes.end(), program.begin() + address);
  };
}

}  // namespace

std::string HexText(const TDeviceData &d, std::span<const uint8_t> program, std::span<const uint8_t> eeprom) {
  THexWriter out;
  for (uint32_t a = 0; a + 16 <= d.ProgramSize; a += 16) {
    if (a == 0 || (a & 0xFFFF) == 0) out.ExtendedLinearAddress(uint16_t(a >> 16));
    out.Data(uint16_t(a & 0xFFFF), program.subspan(a, 16));
  }
  if (d.HasEeprom()) {
    out.ExtendedLinearAddress(uint16_t(d.EepromHexAddress >> 16));
    for (uint32_t i = 0; i + 8 <= d.EepromSize; i += 8) out.Data(uint16_t(i), eeprom.subspan(i, 8));
  }
  out.ExtendedLinearAddress(uint16_t(IdAddress >> 16));
  out.Data(0, program.subspan(IdAddress, IdBytes));
  out.ExtendedLinearAddress(uint16_t(ConfigAddress >> 16));
  out.Data(0, program.subspan(ConfigAddress, ConfigByteCount));
  out.EndOfFile();
  return out.Text();
}

namespace {
THexDataSink DeviceSink(const TDeviceData &d, std::span<uint8_t> program, std::span<uint8_t> eeprom, THexFit *fit) {
  THexDataSink sink = ImageSink(d, program, eeprom);
  if (!fit) return sink;
  // The lambda holds the device by reference, which is enough because the sink is used up within
  // the calling function.
  return FitSink(std::move(sink), [&d](uint32_t a) { return InDevice(d, a); }, *fit);
}
}  // namespace

THexFileResult ReadHexFile(const TDeviceData &d, const std::string &path, std::span<uint8_t> program,
                           std::span<uint8_t> eeprom, THexFit *fit) {
  return ::ReadHexFile(path, DeviceSink(d, program, eeprom, fit), HexRules);
}

THexFileResult ParseHexText(const TDeviceData &d, std::string_view text, std::span<uint8_t> program,
                            std::span<uint8_t> eeprom, THexFit *fit) {
  return ::ParseHexText(text, DeviceSink(d, program, eeprom, fit), HexRules);
}

// Each lower bound is tested before its subtraction, which would otherwise wrap to a large
// unsigned value.
bool InDevice(const TDeviceData &d, uint32_t a) {
  return a < d.ProgramSize || (a >= IdAddress && a - IdAddress < uint32_t(IdBytes)) ||
         (a >= ConfigAddress && a - ConfigAddress < uint32_t(ConfigByteCount)) ||
         (a >= d.EepromHexAddress && a - d.EepromHexAddress < d.EepromSize);
}

std::string HexAddressText(uint32_t a) { return "0x" + IntToHex(a, 6); }

}  // namespace Pic18
