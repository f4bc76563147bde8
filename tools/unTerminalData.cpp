/*
 * Turns the terminal window's choices into stored settings and back, formats received and typed
 * text, and appends received bytes to a log. Reading starts from the defaults in TTerminalSettings
 * and replaces a field only when the stored value is acceptable; writing uses the same section and
 * key names, so the two must change together. The text helpers keep no state, while TTerminalLog
 * owns one C file handle from Open until Close.
 */
#include "unTerminalData.h"

#include <filesystem>

#include "platform/NumberText.h"
#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

// Settings store positions in these lists, not texts, so inserting or reordering entries changes
// what a saved index means. The struct's defaults depend on the order too: Baud 6 counts from zero
// to "9600".
const std::vector<std::string> TerminalBaudItems = {"110",   "300",   "600",   "1200",   "2400",
                                                    "4800",  "9600",  "14400", "19200",  "38400",
                                                    "56000", "57600", "115200", "128000", "256000"};
const std::vector<std::string> TerminalStopItems = {"One Stop Bit", "One and a Half Stop Bits", "Two Stop Bits"};
const std::vector<std::string> TerminalParityItems = {"Even", "Mark", "None", "Odd", "Space"};
const std::vector<std::string> TerminalDataItems = {"Five", "Six", "Seven", "Eight"};
const std::vector<std::string> TerminalFormatItems = {"ASCII", "HEX", "DEC"};

namespace {

const char *const Section = "frmTerminal";

// The caller's current value serves as the default and survives a rejected index. With the 15 baud
// items, a stored 15 fails 15 < 15 and Baud stays 6. Testing v >= 0 first keeps a negative number
// from becoming a huge size_t.
void ReadIndex(const TIniFile &ini, const char *key, int32_t &value, size_t count) {
  const int32_t v = ini.ReadInteger(Section, key, value);
  if (v >= 0 && size_t(v) < count) value = v;
}

// Text that matches neither test, such as "yes", leaves the flag at its default.
void ReadFlag(const TIniFile &ini, const char *key, bool &value) {
  const std::string v = Trim(ini.ReadString(Section, key, value ? "TRUE" : "FALSE"));
  if (SameText(v, "TRUE") || v == "1") value = true;
  if (SameText(v, "FALSE") || v == "0") value = false;
}

void WriteFlag(TIniFile &ini, const char *key, bool value) { ini.WriteString(Section, key, value ? "TRUE" : "FALSE"); }

}  // namespace

TTerminalSettings ReadTerminalSettings(const std::string &IniFile) {
  TTerminalSettings s;
  const TIniFile ini(IniFile);
  // Ports have no item list here, so the bound is a fixed 65536 and indexes 0 to 65535 pass.
  ReadIndex(ini, "PortCOmbo", s.Port, 1u << 16);
  ReadIndex(ini, "BaudCombo", s.Baud, TerminalBaudItems.size());
  ReadIndex(ini, "StopCombo", s.Stop, TerminalStopItems.size());
  ReadIndex(ini, "ParityCombo", s.Parity, TerminalParityItems.size());
  ReadIndex(ini, "DataCombo", s.Data, TerminalDataItems.size());
  ReadIndex(ini, "RtsGroup", s.Rts, 2);
  ReadIndex(ini, "DTRGroup", s.Dtr, 2);
  ReadIndex(ini, "FormatGrp", s.Format, TerminalFormatItems.size());
  ReadFlag(ini, "CheckBox1", s.AppendCr);
  ReadFlag(ini, "CheckBox2", s.AppendLf);
  ReadFlag(ini, "CheckBox3", s.SendAsTyping);
  ReadFlag(ini, "Checkbox4", s.SendAsNumber);
  ReadFlag(ini, "JvXPCheckbox1", s.AppendToFile);
  ReadFlag(ini, "JvXPCheckbox2", s.CreateAutomatically);
  s.ReadFrom = ini.ReadString(Section, "Edit1", "");
  s.WriteTo = ini.ReadString(Section, "Edit2", "");
  return s;
}

bool WriteTerminalSettings(const std::string &IniFile, const TTerminalSettings &s) {
  TIniFile ini(IniFile);
  ini.WriteInteger(Section, "PortCOmbo", s.Port);
  ini.WriteInteger(Section, "BaudCombo", s.Baud);
  ini.WriteInteger(Section, "StopCombo", s.Stop);
  ini.WriteInteger(Section, "ParityCombo", s.Parity);
  ini.WriteInteger(Section, "DataCombo", s.Data);
  ini.WriteInteger(Section, "RtsGroup", s.Rts);
  ini.WriteInteger(Section, "DTRGroup", s.Dtr);
  ini.WriteInteger(Section, "FormatGrp", s.Format);
  WriteFlag(ini, "CheckBox1", s.AppendCr);
  WriteFlag(ini, "CheckBox2", s.AppendLf);
  WriteFlag(ini, "CheckBox3", s.SendAsTyping);
  WriteFlag(ini, "Checkbox4", s.SendAsNumber);
  WriteFlag(ini, "JvXPCheckbox1", s.AppendToFile);
  WriteFlag(ini, "JvXPCheckbox2", s.CreateAutomatically);
  ini.WriteString(Section, "Edit1", s.ReadFrom);
  ini.WriteString(Section, "Edit2", s.WriteTo);
  return SaveSettingsFile(ini);
}

std::string ReceivedLine(const std::string &Bytes, int32_t Format) {
  std::string text;
  // The unsigned type keeps bytes above 127 positive: 0xE9 shows as 233 in decimal format.
  for (unsigned char b : Bytes) {
    if (Format == 1)
      text += "0x" + IntToHex(b, 2) + " ";
    else if (Format == 2)
      text += IntToText(b) + " ";
    else
      text += char(b);
  }
  return "Received: " + text;
}

std::optional<uint8_t> SendNumberByte(const std::string &Text) {
  auto v = TryTextToInt(Text);
  if (!v) return std::nullopt;
  // Going through uint32_t makes negative input wrap in a defined way: -1 gives 255, and 300
  // (0x12C) gives 0x2C, or 44.
  return uint8_t(uint32_t(*v) & 0xFF);
}

std::string NotAnIntegerMessage(const std::string &Text) { return "'" + Text + "'" + " is not a valid integer."; }

TTerminalLog::TOpen TTerminalLog::Open(const std::string &FileName, bool Append, bool CreateAutomatically) {
  // Closing first releases the earlier handle, so after Missing or Failed no previous log is still
  // receiving bytes.
  Close();
  // With an error code, exists reports false instead of throwing when the path can't be examined.
  std::error_code ec;
  const bool exists = std::filesystem::exists(FileName, ec);
  if (!exists && !CreateAutomatically) return TOpen::Missing;
  // A link another user planted in a shared folder is not followed.
  FFile = OpenFileInPlace(FileName, exists && Append, FError);
  return FFile ? TOpen::Ok : TOpen::Failed;
}

void TTerminalLog::Write(const std::string &Bytes) {
  // Bytes arriving while no log is open are dropped silently.
  if (!FFile) return;
  for (char c : Bytes) {
    std::fputc(c, FFile);
    std::fflush(FFile);
  }
}

void TTerminalLog::Close() {
  if (!FFile) return;
  std::fflush(FFile);
  std::fclose(FFile);
  // Clearing the handle makes Close repeatable, which Open and the destructor rely on.
  FFile = nullptr;
}
