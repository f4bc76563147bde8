/*
 * Reads and writes colour schemes as INI files. Loading turns each section into an attribute and
 * passes it to Set, which keeps one entry per name regardless of case; saving writes that list
 * back in its order. The remaining functions pick and check scheme names.
 */
#include "unColorScheme.h"

#include <filesystem>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace {
// The "no colour" value the files hold.
constexpr int64_t FileNoColor = 0x1FFFFFFF;
}  // namespace

// Swaps the first and third bytes: file value 255 (0x0000FF, red) becomes 0xFF0000.
int32_t ColorFromFile(int64_t value) {
  if (value < 0 || value > 0xFFFFFF) return -1;
  const int32_t v = int32_t(value);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

int64_t ColorToFile(int32_t rgb) {
  if (rgb < 0 || rgb > 0xFFFFFF) return FileNoColor;
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Sections are merged into the attributes already held, so call Clear first when the scheme should
// hold just the file's content.
bool TColorScheme::LoadFromFile(const std::string &fileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return false;
  TIniFile ini(fileName);
  if (!ini.Loaded()) return false;
  TStringList sections;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i) {
    TSchemeAttribute a;
    a.Name = sections[i];
    auto color = [&](const char *key) {
      const std::optional<int32_t> v = TryTextToInt(Trim(ini.ReadString(a.Name, key, "")));
      // Text that does not parse as an integer gives -1. A negative number turns into a large
      // unsigned one and ends as -1 too.
      return v ? ColorFromFile(int64_t(uint32_t(*v))) : -1;
    };
    a.Background = color("Background");
    a.Foreground = color("Foreground");
    a.Style = ini.ReadInteger(a.Name, "Style", 0) & 0x0F;
    Set(a);
  }
  return true;
}

bool TColorScheme::SaveToFile(const std::string &fileName, std::string *error) const {
  // The file holds exactly the scheme's sections, in the scheme's order.
  TIniFile out(fileName);
  // The names are collected before erasing, so the loop does not depend on the sections being
  // removed.
  TStringList old;
  out.ReadSections(old);
  for (int i = 0; i < old.Count(); ++i) out.EraseSection(old[i]);
  for (const TSchemeAttribute &a : FAttributes) {
    // A colour of -1 is written as 536870911, which ColorFromFile reads back as -1.
    out.WriteString(a.Name, "Background", std::to_string(ColorToFile(a.Background)));
    out.WriteString(a.Name, "Foreground", std::to_string(ColorToFile(a.Foreground)));
    out.WriteInteger(a.Name, "Style", a.Style & 0x0F);
  }
  return out.UpdateFile(error);
}

// The pointer refers into FAttributes, so it can dangle after Set adds an attribute or Clear runs.
const TSchemeAttribute *TColorScheme::Find(const std::string &name) const {
  for (const TSchemeAttribute &a : FAttributes)
    if (SameText(a.Name, name)) return &a;
  return nullptr;
}

// A replaced attribute keeps its position, and with it its place in the saved file.
void TColorScheme::Set(const TSchemeAttribute &attribute) {
  for (TSchemeAttribute &a : FAttributes)
    if (SameText(a.Name, attribute.Name)) {
      a = attribute;
      return;
    }
  FAttributes.push_back(attribute);
}

const char *const BuiltInSchemes[2] = {"kolvaDream", "Nightcoast"};

bool IsBuiltInScheme(const std::string &name) {
  for (const char *b : BuiltInSchemes)
    if (LowerCase(name) == LowerCase(b)) return true;
  return false;
}

// With NewScheme1 and NewScheme3 in the list the result is NewScheme2.
std::string NewSchemeName(const std::vector<std::string> &names) {
  for (int i = 1; i <= 99; ++i) {
    const std::string candidate = "NewScheme" + std::to_string(i);
    bool taken = false;
    for (const std::string &n : names) taken = taken || n == candidate;
    if (!taken) return candidate;
  }
  return "";
}

bool IsSchemeNameCharacter(char c) {
  // Where char is signed, a byte such as 0xE9 would be negative and pass the control code test
  // below; the cast prevents that.
  const unsigned char u = (unsigned char)c;
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u < ' ';
}
