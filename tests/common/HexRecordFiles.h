// HEX files of the tests written without the program's own writer, in
// records of any length the format allows, and the words gpdasm reads from
// such a file.
#pragma once
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace hexrecords {

// One record line with its CR LF.
inline std::string Record(uint16_t address, uint8_t type, const std::vector<uint8_t> &data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = ":";
  unsigned sum = 0;
  auto put = [&](unsigned b) {
    out += digits[(b >> 4) & 15];
    out += digits[b & 15];
    sum += b;
  };
  put(unsigned(data.size()));
  put(address >> 8);
  put(address & 0xFF);
  put(type);
  for (uint8_t b : data) put(b);
  put((0x100 - (sum & 0xFF)) & 0xFF);
  return out + "\r\n";
}

// The bytes from address 0 on in records of `length` data bytes (the last
// one shorter), an end-of-file record after them. Addresses stay below
// 64 K.
inline std::string InRecordsOf(const std::vector<uint8_t> &bytes, size_t length) {
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += length) {
    const size_t n = std::min(length, bytes.size() - at);
    out += Record(uint16_t(at), 0, std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n)));
  }
  return out + ":00000001FF\r\n";
}

// The words gpdasm lists from a HEX file: address (words on the 12-bit and
// 14-bit cores, bytes on PIC18) -> word. `ok` false when gpdasm failed.
inline std::map<uint32_t, uint16_t> GpdasmWords(const std::string &processor, const std::string &file, bool &ok) {
  std::string out;
  ok = RunProgram({"gpdasm", "-p", processor, file}, &out) == 0;
  std::map<uint32_t, uint16_t> words;
  static const std::regex line("^([0-9a-f]{3,6}):\\s+([0-9a-f]{3,4})\\s");
  std::istringstream lines(out);
  std::string l;
  std::smatch m;
  while (std::getline(lines, l))
    if (std::regex_search(l, m, line)) words[uint32_t(std::stoul(m[1], nullptr, 16))] = uint16_t(std::stoul(m[2], nullptr, 16));
  ok = ok && !words.empty();
  return words;
}

// Record lengths the tests read: beyond the 58 bytes of a 128-character
// line, up to the 255 of the format. gpdasm itself reads records of up to
// 252 bytes.
inline const std::vector<size_t> LongRecordLengths = {59, 60, 64, 128, 252, 255};

}  // namespace hexrecords
