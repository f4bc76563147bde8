// CRC-32 of the IEEE 802.3 polynomial (reflected 0xEDB88320, initial and
// final value 0xFFFFFFFF), the checksum of zip and PNG: "123456789" gives
// 0xCBF43926. Record files carry it to be recognised as whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Continues a checksum over more bytes: Crc32(b, Crc32(a)) == Crc32(a + b).
// Start with 0.
uint32_t Crc32(const void *Data, size_t Size, uint32_t Crc = 0);
inline uint32_t Crc32(std::string_view Bytes, uint32_t Crc = 0) { return Crc32(Bytes.data(), Bytes.size(), Crc); }
