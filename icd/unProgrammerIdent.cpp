/*
 * Checks in two exchanges that the attached programmer is the one the link's family expects.
 * IdentifyProgrammer opens the device, asks on the info queue for the block naming the hardware,
 * then reads name and revision through the ICD queue. The two getters send nothing: they decode
 * what the last ICD run left, so a run must come first.
 */
#include "unProgrammerIdent.h"

void GetHardwareName(TForm_USB &Usb, std::string &Name) {
  const TIcdIdent &ident = Usb.IcdQueue.Ident(Usb.Family);
  Name.clear();
  for (uint8_t c : ident.Name) {
    if (c == 0) break;
    Name += char(c);
  }
}

uint32_t GetFirmwareRevision(TForm_USB &Usb) {
  const TIcdIdent &ident = Usb.IcdQueue.Ident(Usb.Family);
  uint32_t revision = 0;
  // The first byte ends up highest: 01 02 03 gives 0x010203.
  for (uint8_t b : ident.Revision) revision = revision << 8 | b;
  return revision;
}

bool IsProgrammerPresent(TForm_USB &Usb, const std::string &Name) {
  Usb.QueueInfoCommand(std::string(1, '\x06'), 1, 0);
  if (!Usb.RunInfoQueue() || Usb.InfoQueue.InfoStatus == 0) return false;
  // Resetting block and offset keeps an earlier identification from being decoded as this one.
  Usb.InfoQueue.InfoBlock.fill(0xFF);
  Usb.InfoQueue.InfoOffset = 0;
  for (char n = 0; n < 4; ++n) Usb.QueueInfoCommand(std::string{'\x05', n}, 0, 256);
  if (!Usb.RunInfoQueue()) return false;
  TStringList lines;
  lines.Duplicates = TDuplicates::dupAccept;
  Usb.DecodeInfoBlock(lines);
  // The prefix is seven characters long, so "STRING:ABC" matches the name "ABC".
  for (int i = 0; i < lines.Count(); ++i)
    if (lines[i].rfind("STRING:", 0) == 0 && lines[i].substr(7) == Name) return true;
  return false;
}

bool CheckProgrammerFirmware(TForm_USB &Usb, const std::string &Name, uint32_t MinRevision, uint32_t MaxRevision) {
  Usb.QueueIcdCommand(std::string{'\x10', '\x01'}, 28, 0);
  Usb.QueueIcdCommand(std::string{'\x10', '\x02'}, 4, 0);
  const bool ran = Usb.RunIcdQueue();
  GetHardwareName(Usb, Usb.LastHardwareName);
  Usb.LastFirmwareRevision = GetFirmwareRevision(Usb);
  const uint32_t revision = Usb.LastFirmwareRevision;
  const bool nameOk = Usb.LastHardwareName == Name;
  if (ran && nameOk && revision >= MinRevision && revision <= MaxRevision) return true;
  auto box = [&Usb](const std::string &text) { Usb.Presenter().MessageDlg(text, TMsgKind::Error, mbOK, "Error"); };
  // The tests are independent: an empty name with revision 0 shows the first box and, if
  // MinRevision is above 0, the second too.
  if (!nameOk) box("[" + Name + "] Not detected!");
  if (revision < MinRevision) box("New firmware revision required.");
  if (revision > MaxRevision) box("Firmware revision is higher than expected.");
  return false;
}

int32_t IdentifyProgrammer(TForm_USB &Usb) {
  const TFamilyProgrammer &p = FamilyProgrammer(Usb.Family);
  if (!Usb.OpenDevice()) return -1;
  if (!IsProgrammerPresent(Usb, p.HardwareName)) {
    Usb.IcdQueue.Entries.clear();
    Usb.CloseDevice();
    return -3;
  }
  if (!CheckProgrammerFirmware(Usb, p.HardwareName, p.MinRevision, p.MaxRevision)) {
    Usb.IcdQueue.Entries.clear();
    Usb.CloseDevice();
    return -4;
  }
  return 0;
}
