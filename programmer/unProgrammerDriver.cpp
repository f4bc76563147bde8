/*
 * Builds the control codes, device names and failure texts shared by the drivers and the link.
 * ProgrammerCtlCode packs the expected code through MakeCtlCode, and WrongCtlCode prints it beside
 * the one received.
 */
#include "unProgrammerDriver.h"

#include <cstdio>
#include <cstring>

TDriverStatus TDriverStatus::Errno(int err) { return Failure(std::strerror(err)); }

int32_t MakeCtlCode(int32_t DeviceType, int32_t Function, int32_t Method, int32_t Access) {
  // Shifting as unsigned keeps a device type of 8000h or more from overflowing a signed value.
  // Type 22h, function 800h, method and access 0 give 00222000h.
  return int32_t((uint32_t(DeviceType) << 16) | (uint32_t(Access) << 14) | (uint32_t(Function) << 2) |
                 uint32_t(Method));
}

const char *IoctlName(TProgrammerIoctl function) {
  switch (function) {
    case IoctlGetDescription: return "GetDescription";
    case IoctlGetDriverVersion: return "GetDriverVersion";
    case IoctlReadReply: return "ReadReply";
    case IoctlWriteCommand: return "WriteCommand";
    case IoctlCancel: return "Cancel";
    case IoctlSetBurstDelay: return "SetBurstDelay";
    case IoctlGetOwner: return "GetOwner";
    case IoctlSetOwner: return "SetOwner";
    case IoctlSetTransferSize: return "SetTransferSize";
    case IoctlSetSubDelay: return "SetSubDelay";
  }
  return "";
}

std::string ProgrammerDeviceName(int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return std::string(ProgrammerDeviceBase) + digits;
}

TDriverStatus WrongCtlCode(uint32_t code, TProgrammerIoctl expected) {
  // The finished text is 63 characters, so 96 bytes hold it.
  char text[96];
  std::snprintf(text, sizeof text, "Invalid function (control code 0x%08X, expected 0x%08X)", code,
                ProgrammerCtlCode(expected));
  return TDriverStatus::Failure(text);
}
