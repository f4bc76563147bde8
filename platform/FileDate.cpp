/*
 * Converts between time_t and the packed local date-time, and reads or sets modification times
 * through the system. Packing halves the seconds, so a round trip can lose one: 31 is stored as 15
 * and comes back as 30.
 */
#include "FileDate.h"

#include <sys/stat.h>
#include <sys/time.h>

int32_t DateTimeToFileDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  // An earlier year would make the subtraction below wrap; only the year is clamped, month and day
  // stay.
  if (year < 1980) year = 1980;
  uint32_t v = uint32_t(year - 1980) << 25 | uint32_t(tm.tm_mon + 1) << 21 | uint32_t(tm.tm_mday) << 16 |
               uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
  return int32_t(v);
}

std::time_t FileDateToDateTime(int32_t fileDate) {
  uint32_t v = uint32_t(fileDate);
  std::tm tm{};
  tm.tm_year = int((v >> 25) & 0x7F) + 80;
  tm.tm_mon = int((v >> 21) & 0x0F) - 1;
  tm.tm_mday = int((v >> 16) & 0x1F);
  tm.tm_hour = int((v >> 11) & 0x1F);
  tm.tm_min = int((v >> 5) & 0x3F);
  tm.tm_sec = int(v & 0x1F) * 2;
  // -1 lets mktime work out daylight saving, which the packed value doesn't record.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

int32_t FileAge(const std::string &path) {
  struct stat st;
  // Directories and other non-regular files give -1 too.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return DateTimeToFileDate(st.st_mtime);
}

bool SetFileModificationTime(const std::string &path, std::time_t t) {
  struct timeval tv[2];
  tv[0].tv_sec = t;
  tv[0].tv_usec = 0;
  tv[1] = tv[0];
  return ::utimes(path.c_str(), tv) == 0;
}

std::string LocalDateTimeText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}
