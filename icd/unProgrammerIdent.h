// Programmer identification: before an ICD engine starts a session it
// makes sure that the right programmer hardware is attached (its
// information block names it) and that its firmware revision lies within
// the engine's range. One implementation serves every family: it reads the
// identification of the reply group of the link's current family.
//
// Beyond the plain design: a run that fails leaves cleared readings behind
// (unIcdUSB.h), and both checks also fail whenever their run failed, so a
// transfer fault never ends in a success.
#pragma once
#include <cstdint>
#include <string>

#include "unIcdUSB.h"

// Name := the identification's name bytes up to the first zero, at most 28.
void GetHardwareName(TForm_USB &Usb, std::string &Name);
// The identification's revision bytes read most significant first.
uint32_t GetFirmwareRevision(TForm_USB &Usb);
// The programmer answers ready and its information block names it.
bool IsProgrammerPresent(TForm_USB &Usb, const std::string &Name);
// The identification names Name and its revision lies in Min..Max
// (unsigned, both included); otherwise error boxes, in this order:
// "[Name] Not detected!", "New firmware revision required.",
// "Firmware revision is higher than expected.".
bool CheckProgrammerFirmware(TForm_USB &Usb, const std::string &Name, uint32_t MinRevision, uint32_t MaxRevision);

// What an engine's Connect does before it enters debug mode, for the
// current family of the link: 0 when the device opened and the programmer
// was identified (the device stays open), -1 when the device did not open,
// -3 when the programmer is not present, -4 when its identification or
// firmware does not match (the ICD queue emptied and the device closed).
int32_t IdentifyProgrammer(TForm_USB &Usb);
