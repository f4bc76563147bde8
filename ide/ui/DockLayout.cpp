#include "DockLayout.h"

#include <QByteArray>
#include <QMainWindow>

#include "platform/TIniFile.h"

namespace {
const char *const Section = "DockInfo";
const char *const Program = "kolvaIDE";
constexpr int Format = 1;
// QMainWindow::saveState's own version stamp, so a layout of another program
// built on the same toolkit is refused by restoreState as well.
constexpr int StateVersion = 0x4b49;  // "KI"

QByteArray Decode(const std::string &text) {
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  return result ? *result : QByteArray();
}
}  // namespace

bool SaveDockLayout(const QMainWindow &window, const std::string &fileName) {
  TIniFile ini(fileName);
  ini.EraseSection(Section);
  ini.WriteString(Section, "Program", Program);
  ini.WriteInteger(Section, "Format", Format);
  ini.WriteString(Section, "Geometry", window.saveGeometry().toBase64().toStdString());
  ini.WriteString(Section, "State", window.saveState(StateVersion).toBase64().toStdString());
  return ini.UpdateFile();
}

bool LoadDockLayout(QMainWindow &window, const std::string &fileName) {
  TIniFile ini(fileName);
  if (!ini.Loaded() || !ini.SectionExists(Section)) return false;
  if (ini.ReadString(Section, "Program", "") != Program || ini.ReadInteger(Section, "Format", 0) != Format)
    return false;
  const QByteArray geometry = Decode(ini.ReadString(Section, "Geometry", ""));
  const QByteArray state = Decode(ini.ReadString(Section, "State", ""));
  if (state.isEmpty()) return false;
  // The state first: it is checked as a whole before any of it is applied.
  if (!window.restoreState(state, StateVersion)) return false;
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
  return true;
}
