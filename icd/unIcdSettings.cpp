/*
 * Loads the debugger's USB and simulation settings from the [ICD] section of an ini file and
 * checks each number against a range. A missing entry keeps its default, while an unreadable or
 * out-of-range one also leaves an error text, so reading never stops half way. Callers can then
 * ask which required keys are still unset and turn that list into text for a message.
 */
#include "unIcdSettings.h"

#include <charconv>

#include "platform/StrUtils.h"
#include "platform/TIniFile.h"
#include "platform/UserFolders.h"

const char *const IcdSettingsSection = "ICD";

namespace {

bool ParseBool(const std::string &text, bool def) {
  // Case and surrounding blanks do not matter; an empty or unknown word gives def.
  const std::string t = UpperCase(Trim(text));
  if (t == "1" || t == "TRUE" || t == "YES" || t == "Y") return true;
  if (t == "0" || t == "FALSE" || t == "NO" || t == "N") return false;
  return def;
}

// An unsigned number of the base, "0x" allowed before hexadecimal, at most max.
std::optional<unsigned long> ParseUnsigned(std::string text, int base, unsigned long max) {
  text = Trim(text);
  // std::from_chars does not accept the prefix itself, so it is removed first; a bare "0x" then
  // leaves an empty text and is refused below.
  if (base == 16 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) text.erase(0, 2);
  unsigned long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The whole text must be used up, so "12ab" in base 10 is refused rather than read as 12.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> TIcdUsbSettings::MissingIdKeys() const {
  std::vector<std::string> keys;
  if (!VendorId) keys.push_back("VendorId");
  if (!ProductId) keys.push_back("ProductId");
  return keys;
}

std::vector<std::string> TIcdUsbSettings::MissingEndpointKeys() const {
  std::vector<std::string> keys;
  // Zero means not set; Read never stores a zero here, because its lower limits for these keys are
  // 1 and 0x81.
  const std::pair<const char *, uint8_t> all[] = {{"PipeOut", PipeOut}, {"PipeIn", PipeIn}, {"InfoOut", InfoOut},
                                                  {"InfoIn", InfoIn},   {"IcdOut", IcdOut}, {"IcdIn", IcdIn}};
  for (const auto &[name, value] : all)
    if (value == 0) keys.push_back(name);
  return keys;
}

void TIcdSettings::Read(const TIniFile &ini) {
  const char *s = IcdSettingsSection;
  Simulate = ParseBool(ini.ReadString(s, "Simulate", ""), false);
  DeviceDbFolder = Trim(ini.ReadString(s, "DeviceDbFolder", ""));
  // Starts from the defaults, so a second Read keeps neither old values nor old errors.
  Usb = TIcdUsbSettings{};
  // Blank text leaves the default without an error. Otherwise the value must parse and lie between
  // min and max: PipeIn=02 is below 0x81, so it is reported and not stored.
  auto read = [&](const char *key, int base, unsigned long max, unsigned long min, auto &&store) {
    const std::string text = ini.ReadString(s, key, "");
    if (Trim(text).empty()) return;
    const auto v = ParseUnsigned(text, base, max);
    if (!v || *v < min)
      Usb.Errors.push_back(std::string(key) + "=" + text + " is not understood");
    else
      store(*v);
  };
  read("VendorId", 16, 0xFFFF, 0, [&](unsigned long v) { Usb.VendorId = uint16_t(v); });
  read("ProductId", 16, 0xFFFF, 0, [&](unsigned long v) { Usb.ProductId = uint16_t(v); });
  read("Interface", 10, 255, 0, [&](unsigned long v) { Usb.Interface = int(v); });
  // USB endpoint addresses carry the direction in bit 7, so OUT keys accept 0x01 to 0x7F and IN
  // keys 0x81 to 0xFF.
  read("PipeOut", 16, 0x7F, 1, [&](unsigned long v) { Usb.PipeOut = uint8_t(v); });
  read("PipeIn", 16, 0xFF, 0x81, [&](unsigned long v) { Usb.PipeIn = uint8_t(v); });
  read("InfoOut", 16, 0x7F, 1, [&](unsigned long v) { Usb.InfoOut = uint8_t(v); });
  read("InfoIn", 16, 0xFF, 0x81, [&](unsigned long v) { Usb.InfoIn = uint8_t(v); });
  read("IcdOut", 16, 0x7F, 1, [&](unsigned long v) { Usb.IcdOut = uint8_t(v); });
  read("IcdIn", 16, 0xFF, 0x81, [&](unsigned long v) { Usb.IcdIn = uint8_t(v); });
  read("Timeout", 10, 60000, 1, [&](unsigned long v) { Usb.TimeoutMs = unsigned(v); });
}

// No separator is added here, so the folder text must already end with one.
std::string IdeSettingsFile() { return ProgramConfigDir("kolvaIDE") + "settings.ini"; }

TIcdSettings LoadIcdSettings() {
  TIcdSettings settings;
  settings.Read(TIniFile(IdeSettingsFile()));
  return settings;
}

bool SimulationSelected(bool simulateSwitch, const TIcdSettings &settings) {
  // The switch can only turn simulation on; false leaves the decision to the settings.
  return simulateSwitch || settings.Simulate;
}

std::string NameKeys(const std::vector<std::string> &keys) {
  std::string text = "[ICD] ";
  // VendorId and ProductId give "[ICD] VendorId, ProductId of settings.ini".
  for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
  return text + " of settings.ini";
}
