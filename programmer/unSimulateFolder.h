// Where the simulated programmer keeps its chips: one state file per
// device, rewritten after every operation that changes the chip. The
// in-circuit debugger's simulation reads the chip from there too.
#pragma once
#include <string>

// The folder of the simulated chips' state files when none is given.
std::string DefaultSimulateDir();
// The state file of the simulated chip of a device ("PIC16F877A"):
// TERVANTO's "Simulate Folder" value, else the default folder, + name +
// ".hex". `registryFile` empty: the user's registry.
std::string SimulatedChipFile(const std::string &deviceName, const std::string &registryFile = "");
