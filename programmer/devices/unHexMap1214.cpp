/*
 * Converts between the word image of a 12-bit or 14-bit device and HEX text, where each word takes
 * two bytes, so a file address is twice the word address. Reading puts everything, EEPROM data
 * included, into one word array; ExtractEeprom1214 then moves the EEPROM bytes to their own image.
 * WideWords1214 has to see the words as read, before they are masked to the core width.
 */
#include "unHexMap1214.h"

#include <array>
#include <stdexcept>

#include "platform/NumberText.h"

namespace {

// Stores the bytes of a data record into the words, low byte first.
THexDataSink WordSink(std::span<uint16_t> words) {
  if (words.size() < HexMapBytes1214 / 2) throw std::invalid_argument("the word image is smaller than the HEX map");
  return [words](uint32_t address, std::span<const uint8_t> bytes) {
    // Subtracting from the map size avoids overflow in address plus length. A record that runs
    // past the end is dropped whole.
    if (address >= HexMapBytes1214 || bytes.size() > HexMapBytes1214 - address) return;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint32_t a = address + uint32_t(i);
      uint16_t &w = words[a / 2];
      // Replaces one half and keeps the other, so a record may start or end in mid-word: 83 at
      // address 0 and 16 at address 1 make 0x1683.
      w = a & 1 ? uint16_t((w & 0x00FF) | bytes[i] << 8) : uint16_t((w & 0xFF00) | bytes[i]);
    }
  };
}

// Takes at most 8 words, the capacity of the 16-byte buffer.
void WordsRecord(THexWriter &out, uint16_t byteAddress, std::span<const uint16_t> words) {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < words.size(); ++i) {
    bytes[2 * i] = uint8_t(words[i]);
    bytes[2 * i + 1] = uint8_t(words[i] >> 8);
  }
  out.Data(byteAddress, std::span<const uint8_t>(bytes.data(), 2 * words.size()));
}

}  // namespace

std::string HexText1214(const TDeviceData &device, std::span<const uint16_t> words, std::span<const uint8_t> eeprom) {
  THexWriter out;
  out.ExtendedLinearAddress(0);
  for (uint32_t n = 0; n < device.ProgramWords / 8u; ++n) WordsRecord(out, uint16_t(n * 16), words.subspan(n * 8, 8));
  if (device.HasEeprom())
    for (uint32_t n = 0; n < device.EepromBytes / 8u; ++n) {
      std::array<uint8_t, 16> bytes{};
      // Each EEPROM byte takes a whole word of the file, with the high byte left 0: cell 9 goes to
      // byte 18 of the EEPROM area.
      for (size_t k = 0; k < 8; ++k) bytes[2 * k] = eeprom[n * 8 + k];
      out.Data(uint16_t(2 * device.EepromHexAddress + n * 16), bytes);
    }
  WordsRecord(out, uint16_t(2 * device.IdAddress), words.subspan(device.IdAddress, 4));
  const size_t configWords = device.Traits().HexConfigBytes / 2u;
  // A 12-bit device's configuration word has one address in the image and another in the file; the
  // other devices use the file's address for both.
  if (device.Is12Bit()) {
    const uint16_t config[1] = {words[device.ConfigAddress]};
    WordsRecord(out, uint16_t(2 * device.HexConfigAddress), config);
  } else {
    WordsRecord(out, uint16_t(2 * device.HexConfigAddress), words.subspan(device.HexConfigAddress, configWords));
  }
  out.EndOfFile();
  return out.Text();
}

namespace {
THexDataSink DeviceSink(std::span<uint16_t> words, const TDeviceData *device, THexFit *fit) {
  THexDataSink sink = WordSink(words);
  // Without a device and a fit record, data is stored with no check against the device's areas.
  if (!device || !fit) return sink;
  return FitSink(std::move(sink), [device](uint32_t a) { return InDevice1214(*device, a); }, *fit);
}
}  // namespace

THexFileResult ReadHexFile1214(const std::string &path, std::span<uint16_t> words, const TDeviceData *device,
                               THexFit *fit) {
  return ReadHexFile(path, DeviceSink(words, device, fit));
}

THexFileResult ParseHexText1214(std::string_view text, std::span<uint16_t> words, const TDeviceData *device,
                                THexFit *fit) {
  return ParseHexText(text, DeviceSink(words, device, fit));
}

bool InDevice1214(const TDeviceData &d, uint32_t a) {
  // Compares a byte address with a word address: word 0x2000 with 8 bytes accepts 0x4000 to
  // 0x4007. The lower bound is tested first because the unsigned subtraction would wrap below it.
  auto in = [a](uint32_t word, uint32_t bytes) { return word != NoAddress && a >= 2 * word && a - 2 * word < bytes; };
  return a < 2u * d.ProgramWords || in(d.IdAddress, 8) || in(d.HexConfigAddress, d.Traits().HexConfigBytes) ||
         in(d.OscCalBackupAddress, 2) || (d.HasEeprom() && in(d.EepromHexAddress, 2u * d.EepromBytes));
}

std::string HexAddressText1214(uint32_t a) { return "0x" + IntToHex(a, 4) + " (word 0x" + IntToHex(a / 2, 4) + ")"; }

TWideWords1214 WideWords1214(const TDeviceData &device, std::span<const uint16_t> words) {
  const uint16_t mask = device.CoreMask();
  const int bits = device.Is12Bit() ? 12 : 14;
  TWideWords1214 wide;
  std::string list;
  size_t count = 0;
  const auto look = [&](uint32_t first, uint32_t n, const char *what, bool &found) {
    for (uint32_t a = first; a < first + n && a < words.size(); ++a) {
      if (!(words[a] & ~mask)) continue;
      found = true;
      // Only the first three words are listed, but counting goes on, so the message gives the full
      // total.
      if (++count <= 3)
        list += std::string(list.empty() ? "" : "; ") + what + IntToHex(a, 4) + "h: file " + IntToHex(words[a], 4) +
                "h, written " + IntToHex(words[a] & mask, 4) + "h";
    }
  };
  look(0, device.ProgramWords, "word ", wide.Program);
  if (device.IdAddress != NoAddress) look(device.IdAddress, 4, "word ", wide.Program);
  // The configuration words where the file holds them (a 12-bit device's
  // at word 0FFFh of the file).
  if (device.Is12Bit()) {
    if (device.HexConfigAddress != NoAddress) look(device.HexConfigAddress, 1, "configuration word ", wide.Config);
  } else {
    if (device.ConfigAddress != NoAddress) look(device.ConfigAddress, 1, "configuration word ", wide.Config);
    if (device.Config2Address != NoAddress) look(device.Config2Address, 1, "configuration word ", wide.Config);
  }
  // With nothing too wide, Text stays empty.
  if (!count) return wide;
  wide.Text = "The file holds " + IntToText(int64_t(count)) + (count == 1 ? " word" : " words") + " wider than the " +
              device.DeviceName + "'s " + IntToText(bits) + "-bit word, which " + (count == 1 ? "is" : "are") +
              " cut to " + IntToText(bits) + " bits in the buffer and written so (" + list +
              (count > 3 ? "; ..." : "") + "). It may be a file for another device.";
  return wide;
}

void ExtractEeprom1214(const TDeviceData &device, std::span<uint16_t> words, std::span<uint8_t> eeprom) {
  if (!device.HasEeprom()) return;
  for (size_t i = 0; i < device.EepromBytes; ++i) {
    uint16_t &w = words[device.EepromHexAddress + i];
    eeprom[i] = uint8_t(w);
    // Drops the file's high byte and sets the bits above the data, so the word fits in 14 bits:
    // 0x0055 becomes 0x3F55, and the cell gets 0x55.
    w = uint16_t(0x3F00 | (w & 0xFF));
  }
}
