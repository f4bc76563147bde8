// The serial terminal's texts, settings and log file, free of widgets and of
// the port itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Item lists of the settings boxes, in the window's order.
extern const std::vector<std::string> TerminalBaudItems;    // "110" .. "256000"
extern const std::vector<std::string> TerminalStopItems;    // "One Stop Bit", ...
extern const std::vector<std::string> TerminalParityItems;  // "Even", "Mark", "None", "Odd", "Space"
extern const std::vector<std::string> TerminalDataItems;    // "Five" .. "Eight"
extern const std::vector<std::string> TerminalFormatItems;  // "ASCII", "HEX", "DEC"

// The settings kept in "terminal.ini" (section "frmTerminal"): combo boxes
// and radio groups by item index, check boxes as "TRUE"/"FALSE", the two
// file names as text.
struct TTerminalSettings {
  int32_t Port = 0;
  int32_t Baud = 6;    // "9600"
  int32_t Stop = 0;    // "One Stop Bit"
  int32_t Parity = 2;  // "None"
  int32_t Data = 3;    // "Eight"
  int32_t Rts = 0, Dtr = 0;  // "Off"
  int32_t Format = 0;        // "ASCII"
  bool AppendCr = false, AppendLf = false, SendAsTyping = false, SendAsNumber = false;
  std::string ReadFrom, WriteTo;
  bool AppendToFile = true, CreateAutomatically = true;
};
// Missing or unreadable keys keep the defaults; indexes outside their list
// are taken back to the default.
TTerminalSettings ReadTerminalSettings(const std::string &IniFile);
// False when the file could not be written.
bool WriteTerminalSettings(const std::string &IniFile, const TTerminalSettings &Settings);

// "Received: " + the bytes by format: 0 their characters, 1 "0x" + two hex
// digits and a blank each, 2 the decimal value and a blank each.
std::string ReceivedLine(const std::string &Bytes, int32_t Format);
// The byte of "Send as number": an integer (decimal, or hexadecimal after
// "$"), its low 8 bits; nothing when the text is not an integer.
std::optional<uint8_t> SendNumberByte(const std::string &Text);
// "'x' is not a valid integer."
std::string NotAnIntegerMessage(const std::string &Text);

// The log of received bytes. Opened as the logging button asks: created when
// missing, appended to or emptied when present. Each byte is written and
// flushed at once.
class TTerminalLog {
public:
  enum class TOpen { Ok, Missing, Failed };
  ~TTerminalLog() { Close(); }
  // Missing: the file does not exist and may not be created.
  TOpen Open(const std::string &FileName, bool Append, bool CreateAutomatically);
  bool IsOpen() const { return FFile != nullptr; }
  // Why the last Open failed.
  const std::string &Error() const { return FError; }
  void Write(const std::string &Bytes);
  void Close();

private:
  std::FILE *FFile = nullptr;
  std::string FError;
};
