// Where gpsim's special registers read otherwise than the device maps'
// register tables (the data sheets') give: its power-on values and the bits
// it keeps of a write. Each row is gpsim's fault (the data sheet's value or
// bits said), or what a peripheral gpsim models does to its register (a
// pin, a timer, a receiver) where the simulators keep what was written. The
// register table test and the lock-step runs accept a difference from gpsim
// only in the bits of the rows of its device and register.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TGpsimRegisterFault {
  const char *Device;    // the device map ("P18F452")
  const char *Register;  // the map's name of the register
  uint8_t Bits;          // the bits in which gpsim reads otherwise
  bool Peripheral;       // false: gpsim's fault; true: a peripheral's doing
  const char *Reason;    // what gpsim does, and what the data sheet gives
};
extern const TGpsimRegisterFault GpsimRegisterFaults[];
extern const int GpsimRegisterFaultCount;

// The rows of the device and register whose bits together hold every bit
// of Difference; empty when they do not.
std::vector<const TGpsimRegisterFault *> GpsimRegisterFaultsOf(const std::string &Device, const std::string &Register,
                                                               uint32_t Difference);
