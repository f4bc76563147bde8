// File dates as the system stores them in unit objects: the packed FAT
// date-time of the modification time in local time (2-second resolution):
// bits 25..31 year-1980, 21..24 month, 16..20 day, 11..15 hour, 5..10
// minute, 0..4 seconds/2.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// -1 when the file does not exist.
int32_t FileAge(const std::string &path);
int32_t DateTimeToFileDate(std::time_t t);
std::time_t FileDateToDateTime(int32_t fileDate);
// The local date and time as "YYYY-MM-DD hh:mm:ss" (listing headers, logs).
std::string LocalDateTimeText(std::time_t t);
// Sets a file's modification time (used by tests and tools).
bool SetFileModificationTime(const std::string &path, std::time_t t);
