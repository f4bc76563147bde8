#include "DockLayout.h"

#include <QByteArray>
#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>

#include <algorithm>
#include <climits>

#include "platform/SettingsFiles.h"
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
  return SaveSettingsFile(ini);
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

namespace {
// The shown docks of one side area (left or right of the editor), the
// area's width and what it can give up.
struct TSide {
  QList<QDockWidget *> Docks;
  int Left = INT_MAX, Right = INT_MIN, Least = 0;
  int Width() const { return Docks.isEmpty() ? 0 : Right - Left; }
  int Slack() const { return std::max(0, Width() - Least); }
};

void FindSides(QMainWindow &window, TSide (&sides)[2]) {
  for (QDockWidget *dock : window.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
    if (dock->isFloating() || !dock->isVisible()) continue;
    const Qt::DockWidgetArea area = window.dockWidgetArea(dock);
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea) continue;
    TSide &side = sides[area == Qt::LeftDockWidgetArea ? 0 : 1];
    side.Docks << dock;
    side.Left = std::min(side.Left, dock->geometry().left());
    side.Right = std::max(side.Right, dock->geometry().right() + 1);
    side.Least = std::max(side.Least, dock->minimumSizeHint().width());
  }
}
}  // namespace

bool KeepCentralHalfWidth(QMainWindow &window) {
  QWidget *central = window.centralWidget();
  if (!central || !window.isVisible()) return false;
  bool resized = false;
  // Minimum widths may keep a side from giving all it was asked: the other
  // side gives the rest in the next round.
  for (int round = 0; round < 3; ++round) {
    if (QLayout *layout = window.layout()) layout->activate();
    const int excess = (window.width() + 1) / 2 - central->width();
    if (excess <= 0) break;
    TSide sides[2];
    FindSides(window, sides);
    const int slack = sides[0].Slack() + sides[1].Slack();
    if (slack <= 0) break;
    QList<QDockWidget *> docks;
    QList<int> sizes;
    for (const TSide &side : sides) {
      if (side.Slack() <= 0) continue;
      const int cut = std::min(side.Slack(), int((int64_t(excess) * side.Slack() + slack - 1) / slack));
      const double factor = double(side.Width() - cut) / side.Width();
      for (QDockWidget *dock : side.Docks) {
        docks << dock;
        sizes << std::max(1, int(dock->width() * factor));
      }
    }
    window.resizeDocks(docks, sizes, Qt::Horizontal);
    resized = true;
  }
  if (QLayout *layout = window.layout()) layout->activate();
  return resized;
}
