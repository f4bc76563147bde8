/*
 * Holds the small conversions that stand between the USB link and a driver: control codes to names
 * or to a failure text, driver strings between UTF-16 and UTF-8, and 32-bit values to and from
 * buffer bytes. The functions keep no state and can be called in any order. Bad input does not
 * fail: malformed text becomes U+FFFD and a short buffer reads as if padded with zeros.
 */
#include "unIcdDriver.h"

#include <cstdio>

const char *const IcdInterfaceGuid = "{6ACBF362-9E5B-4441-A6AB-795CCF197240}";
const char *const WritePipeName = "\\PIPE04";
const char *const ReadPipeName = "\\PIPE05";

const char *IcdIoctlName(uint32_t code) {
  // The loop pairs the names with IcdIoctls by index, so a control must hold the same position in
  // both lists.
  static constexpr const char *names[10] = {"DriverVersion", "StringDescriptor", "TransferSize", "SubDelay",
                                            "BurstDelay",    "DriverDate",       "InfoRead",     "InfoWrite",
                                            "IcdRead",       "IcdWrite"};
  for (size_t i = 0; i < 10; ++i)
    if (IcdCtlCode(IcdIoctls[i]) == code) return names[i];
  return "";
}

TDriverStatus UnknownIcdCtlCode(uint32_t code) {
  char text[64];
  // The code is printed in full, not the function number: function 0x81B shows as 0x0022206C.
  std::snprintf(text, sizeof text, "Invalid function (control code 0x%08X)", code);
  return TDriverStatus::Failure(text);
}

std::string Utf16ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  };
  // Stepping by whole units drops an odd last byte, and the search for the terminator stays inside
  // the span.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = uint32_t(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = uint32_t(bytes[i + 2] | bytes[i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step of i then skips the low half, which would otherwise be decoded again as a
        // lone surrogate.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    put(c);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16(const std::string &text) {
  std::vector<uint8_t> out;
  auto unit = [&out](uint32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    // These defaults stand for a byte that starts no sequence or whose sequence is cut off by the
    // end of the text. It becomes one U+FFFD and uses up one byte, so the loop moves on in every
    // case.
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
      c = (b & 0x1Fu) << 6 | (uint8_t(text[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
      c = (b & 0x0Fu) << 12 | (uint8_t(text[i + 1]) & 0x3Fu) << 6 | (uint8_t(text[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < text.size()) {
      c = (b & 0x07u) << 18 | (uint8_t(text[i + 1]) & 0x3Fu) << 12 | (uint8_t(text[i + 2]) & 0x3Fu) << 6 |
          (uint8_t(text[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    if (c >= 0x10000) {
      // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, which splits
      // into 0xD83D and 0xDE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::vector<uint8_t> DwordBytes(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

uint32_t BytesDword(std::span<const uint8_t> bytes) {
  uint32_t v = 0;
  // Missing high bytes count as 0, and bytes after the fourth are ignored.
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) v |= uint32_t(bytes[i]) << (8 * i);
  return v;
}
