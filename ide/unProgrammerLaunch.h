// How kolvaIDE starts the flash programmer program with the project's HEX
// file and device: which program (the per-user registry store names the
// folders of installed programmer programs; else the tool set's own
// TERVANTO beside kolvaIDE) and its arguments. The start itself is the
// window's (no shell: the arguments reach the program as they are).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TRegistry;

// Keys of the per-user registry store whose default value ("@") holds the
// folder of an installed programmer program.
extern const char *const TervantoKey;    // "Software\Quillmark\TERVANTO"
extern const char *const TervantoV6Key;  // "Software\Quillmark\TERVANTO V6"
extern const char *const QuirendoKey;    // "Software\Quillmark\Quirendo" (PIC18 J devices)
// The tool set's own programmer program, in the folder of kolvaIDE.
extern const char *const OwnProgrammerName;  // "TERVANTO"

// The program to start for `device`:
// - kind 3 (the USB 2.0 programmer) and a device without "J": the first of
//   the keys "TERVANTO" and "TERVANTO V6" whose folder holds "TERVANTO2",
//   else "TERVANTO";
// - kind 3 and a device with "J": the "Quirendo" key's folder + "Quirendo";
// - when that gives no existing file, or for any other kind: `ownFolder` +
//   "TERVANTO".
std::string FindProgrammerProgram(TRegistry &registry, const std::string &device, int32_t programmerKind,
                                  const std::string &ownFolder);

// The device as the programmer names it: the first "P" (of either case)
// written "PIC" ("P18F452" -> "PIC18F452").
std::string ProgrammerDeviceName(const std::string &device);

// Why `program` would not program `device`; "" when nothing says so.
// TERVANTO (the tool set's own, or one named by the TERVANTO keys) programs
// the devices of its device list and no other: for any other device (the
// PIC18 J devices, when no Quirendo was found) it says so and programs
// nothing, so it is not started and the text says why. Of other programmer
// programs nothing is known.
std::string ProgrammerRefusal(const std::string &program, const std::string &device);

// "-w", "-f" + the HEX file, "-p" + the programmer's device name, "-DON"
// when the last link was an ICD build for a device with an ICD start, "-Q"
// when the programmer closes when finished.
std::vector<std::string> ProgrammerArguments(const std::string &hexFile, const std::string &device, bool icdBuild,
                                             bool closeWhenFinished);
