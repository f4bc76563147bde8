/*
 * Converts tool shortcuts between text, a 16-bit code and Qt's key sequence, stores the tool slots
 * in an ini file and starts a tool's command. Reading goes from text through VirtualKey to the
 * code; writing goes back through QtKeyOf and the key sequence to text. Both directions search the
 * same two key tables, so a new row serves both. The slots hold codes while the file holds texts,
 * and LoadToolsIni and SaveToolsIni convert between them.
 */
#include "UserTools.h"

#include <QProcess>
#include <algorithm>

#include "platform/TIniFile.h"

namespace {
const char *const ToolsSection = "Tools";
// The flags lie above the low byte, so they combine with any virtual key without changing it.
constexpr uint16_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
constexpr int VkNumpad0 = 0x60;

// Qt key and virtual-key code of the keys a shortcut may name besides
// letters, digits and F1 to F24 (whose codes are computed).
struct TKeyRow {
  int QtKey;
  uint8_t Vk;
};
// clang-format off
constexpr TKeyRow KeyRows[] = {
  {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
  {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Space, 0x20},  {Qt::Key_PageUp, 0x21},
  {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},      {Qt::Key_Home, 0x24},   {Qt::Key_Left, 0x25},
  {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},    {Qt::Key_Down, 0x28},   {Qt::Key_Print, 0x2C},
  {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},
  {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Equal, 0xBB},    {Qt::Key_Comma, 0xBC},  {Qt::Key_Minus, 0xBD},
  {Qt::Key_Period, 0xBE},    {Qt::Key_Slash, 0xBF},    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
  {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
};
// Keys of the numeric keypad (Qt's keypad modifier).
constexpr TKeyRow KeypadRows[] = {
  {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Minus, 0x6D}, {Qt::Key_Period, 0x6E}, {Qt::Key_Slash, 0x6F},
};
// clang-format on

int VirtualKey(int key, bool keypad) {
  // Keypad keys have codes of their own: 5 on the keypad gives 0x65, the ordinary 5 gives 0x35. A
  // keypad key outside its table is refused with -1 and not looked up among the ordinary keys.
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return VkNumpad0 + (key - Qt::Key_0);
    for (const TKeyRow &r : KeypadRows)
      if (r.QtKey == key) return r.Vk;
    return -1;
  }
  // Qt's values for letters and digits equal the virtual-key codes, both being the ASCII capitals
  // and digits.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  // F7 gives 0x70 + 6 = 0x76.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  for (const TKeyRow &r : KeyRows)
    if (r.QtKey == key) return r.Vk;
  return -1;
}

// The Qt key of a virtual key; 0 none.
QKeyCombination QtKeyOf(uint8_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return QKeyCombination(Qt::Key(vk));
  if (vk >= 0x70 && vk <= 0x87) return QKeyCombination(Qt::Key(Qt::Key_F1 + (vk - 0x70)));
  if (vk >= VkNumpad0 && vk <= VkNumpad0 + 9) return QKeyCombination(Qt::KeypadModifier, Qt::Key(Qt::Key_0 + (vk - VkNumpad0)));
  // The keypad modifier stays in the result, so keypad minus (0x6D) does not turn into the
  // ordinary minus (0xBD) when its text is read again.
  for (const TKeyRow &r : KeypadRows)
    if (r.Vk == vk) return QKeyCombination(Qt::KeypadModifier, Qt::Key(r.QtKey));
  // The first match wins: 0x0D comes back as Return, though Enter has the same code.
  for (const TKeyRow &r : KeyRows)
    if (r.Vk == vk) return QKeyCombination(Qt::Key(r.QtKey));
  return QKeyCombination(Qt::Key(0));
}

// Key("Name", 2) gives "Name2".
std::string Key(const char *name, int i) { return name + std::to_string(i); }
}  // namespace

std::optional<uint16_t> TextToShortCut(const std::string &text) {
  const QString t = QString::fromLocal8Bit(text.c_str()).trimmed();
  // An empty text is a valid "no shortcut", distinct from the nullopt of a refused text.
  if (t.isEmpty()) return uint16_t(0);
  const QKeySequence seq = QKeySequence::fromString(t, QKeySequence::PortableText);
  // "Ctrl+K, Ctrl+B" counts two combinations and is refused, since the code has room for one key.
  if (seq.count() != 1) return std::nullopt;
  const QKeyCombination combo = seq[0];
  const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
  // These modifiers have no bit in the code. Dropping them silently would store a different
  // shortcut.
  if (mods & (Qt::MetaModifier | Qt::GroupSwitchModifier)) return std::nullopt;
  const int vk = VirtualKey(combo.key(), mods & Qt::KeypadModifier);
  if (vk < 0) return std::nullopt;
  // "Ctrl+Shift+F7" becomes 0x76 | 0x2000 | 0x4000 = 0x6076.
  uint16_t code = uint16_t(vk);
  if (mods & Qt::ShiftModifier) code |= scShift;
  if (mods & Qt::ControlModifier) code |= scCtrl;
  if (mods & Qt::AltModifier) code |= scAlt;
  return code;
}

QKeySequence ShortCutToKeySequence(uint16_t shortCut) {
  const QKeyCombination key = QtKeyOf(uint8_t(shortCut & 0xFF));
  if (key.key() == Qt::Key(0)) return QKeySequence();
  // Starts from the key's own modifiers so that the keypad mark survives.
  Qt::KeyboardModifiers mods = key.keyboardModifiers();
  if (shortCut & scShift) mods |= Qt::ShiftModifier;
  if (shortCut & scCtrl) mods |= Qt::ControlModifier;
  if (shortCut & scAlt) mods |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(mods, key.key()));
}

std::string ShortCutToText(uint16_t shortCut) {
  return ShortCutToKeySequence(shortCut).toString(QKeySequence::PortableText).toLocal8Bit().toStdString();
}

int LoadToolsIni(const std::string &fileName, TToolSlots &tools) {
  const TIniFile ini(fileName);
  // Bounds the count from the file to the array: -1 becomes 0 and 9 becomes 5.
  const int count = std::clamp(ini.ReadInteger(ToolsSection, "Count", 0), 0, UserToolSlots);
  for (int i = 0; i < UserToolSlots; ++i) {
    TTool &t = tools[size_t(i)];
    // Every slot is reset, including those past the count, so nothing of an earlier load remains;
    // hence `continue` below and not `break`.
    t = TTool();
    if (i >= count) continue;
    // Keys in the file count from 1: slot 0 is read from "FileName1".
    t.FileName = ini.ReadString(ToolsSection, Key("FileName", i + 1), "");
    t.Parameters = ini.ReadString(ToolsSection, Key("Parameters", i + 1), "");
    t.Name = ini.ReadString(ToolsSection, Key("Name", i + 1), "");
    // A refused shortcut text costs the tool only its shortcut; the rest of the slot is kept.
    t.ShortCut = TextToShortCut(ini.ReadString(ToolsSection, Key("ShortCut", i + 1), "")).value_or(0);
  }
  return count;
}

bool SaveToolsIni(const std::string &fileName, const TToolSlots &tools, int count, std::string *error) {
  TIniFile ini(fileName);
  // Erased first, because going from four tools to two would otherwise leave the keys numbered 3
  // and 4 behind.
  ini.EraseSection(ToolsSection);
  count = std::clamp(count, 0, UserToolSlots);
  ini.WriteInteger(ToolsSection, "Count", count);
  for (int i = 0; i < count; ++i) {
    const TTool &t = tools[size_t(i)];
    ini.WriteString(ToolsSection, Key("FileName", i + 1), t.FileName);
    ini.WriteString(ToolsSection, Key("Parameters", i + 1), t.Parameters);
    ini.WriteString(ToolsSection, Key("Name", i + 1), t.Name);
    ini.WriteString(ToolsSection, Key("ShortCut", i + 1), ShortCutToText(t.ShortCut));
  }
  return ini.UpdateFile(error);
}

void RemoveToolSlot(TToolSlots &tools, int count, int row) {
  // A count above the slots is refused too, as the shift would run past the array.
  if (row < 0 || row >= count || count > UserToolSlots) return;
  // With four tools and row 1, slots 2 and 3 move to 1 and 2, then slot 3 is emptied. The count is
  // passed by value, so the caller must lower its own.
  for (int i = row; i + 1 < count; ++i) tools[size_t(i)] = tools[size_t(i + 1)];
  tools[size_t(count - 1)] = TTool();
}

bool StartToolProcess(const TToolCommand &command, std::string *error) {
  QProcess process;
  process.setProgram(QString::fromLocal8Bit(command.Program.c_str()));
  QStringList args;
  // Each argument stays a separate list entry, so blanks inside one do not split it.
  for (const std::string &a : command.Arguments) args << QString::fromLocal8Bit(a.c_str());
  process.setArguments(args);
  // A detached process goes on running after the local QProcess is destroyed.
  if (process.startDetached()) return true;
  if (error) *error = process.errorString().toLocal8Bit().toStdString();
  return false;
}
