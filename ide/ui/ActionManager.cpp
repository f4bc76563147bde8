/*
 * Turns the rows of the action table into QActions and spreads them over the menu bar, two tool
 * bars and two context menus. FEntries pairs a row with its action, handler and rule; FIndex finds
 * an entry by name and FMenus a menu by path. Actions start disabled until Attach supplies a
 * handler. A click, a key or Trigger then reaches Run through the triggered signal, while a timer
 * re-evaluates the rules. Construction order matters: menus are built from the entries, and the
 * tool bar drop-downs need finished menus.
 */
#include "ActionManager.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

#include "Art.h"
#include "platform/Clock.h"

namespace {

constexpr TMicros RuleInterval = Milliseconds(100);

// Splits on comma plus space, so "Ctrl+K, F3" becomes two alternative shortcuts; handing the whole
// text to fromString would make one sequence of two key presses. Empty text returns early because
// splitting it would yield one empty part.
QList<QKeySequence> ParseShortcuts(const char *text) {
  QList<QKeySequence> keys;
  const QString all = QString::fromUtf8(text);
  if (all.isEmpty()) return keys;
  for (const QString &one : all.split(QStringLiteral(", ")))
    keys << QKeySequence::fromString(one, QKeySequence::PortableText);
  return keys;
}

// "&File/&Recent Files" gives "&File", and "&File" gives an empty string, which is how BuildMenus
// tells top menus from sub-menus.
std::string ParentPath(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

QString LastSegment(const std::string &path) {
  const size_t slash = path.rfind('/');
  return QString::fromUtf8(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
}

}  // namespace

TActionManager::TActionManager(QMainWindow &window, TClock &clock)
    : QObject(&window), FWindow(window), FClock(clock) {
  CreateActions();
  BuildMenus();
  ScheduleTick();
}

// The pending callback holds this object's pointer, so it must not outlive the object.
TActionManager::~TActionManager() { FClock.Cancel(FTimer); }

// One callback books the next, and FTimer is overwritten so that the destructor cancels the one
// still pending. The rules finish before the next booking, so passes do not pile up.
void TActionManager::ScheduleTick() {
  FTimer = FClock.After(RuleInterval, [this] {
    UpdateRules();
    ScheduleTick();
  });
}

void TActionManager::CreateActions() {
  FEntries.reserve(size_t(ActionRowCount));
  for (int i = 0; i < ActionRowCount; ++i) {
    const TActionRow &row = ActionRows[i];
    auto *a = new QAction(QString::fromUtf8(row.Caption), &FWindow);
    a->setObjectName(QString::fromUtf8(row.Name));
    a->setShortcuts(ParseShortcuts(row.Shortcuts));
    const QString hint = QString::fromStdString(ActionHint(row));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setIcon(ActionIcon(row.Name));
    a->setCheckable(row.Flags & (afCheckable | afChecked));
    a->setChecked(row.Flags & afChecked);
    a->setVisible(!(row.Flags & afHidden));
    a->setEnabled(false);
    // An editor action's keys count where the focus lies in a widget holding the action;
    // SetEditorArea supplies that widget later.
    if (row.Flags & afEditorArea) {
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    } else {
      a->setShortcutContext(Qt::WindowShortcut);
      FWindow.addAction(a);  // shortcuts of actions that no menu shows
    }
    FIndex[row.Name] = FEntries.size();
    FEntries.push_back({&row, a, {}, {}});
    // The lambda keeps the position rather than a pointer, so it does not depend on where the
    // vector stores its entries.
    const size_t index = FEntries.size() - 1;
    connect(a, &QAction::triggered, this, [this, index] { Run(FEntries[index]); });
  }
}

void TActionManager::BuildMenus() {
  // Menus and sub-menus, parents before children (the table lists them so).
  QMenuBar *bar = FWindow.menuBar();
  std::vector<const TMenuRow *> tops;
  for (int i = 0; i < MenuRowCount; ++i)
    if (ParentPath(MenuRows[i].Path).empty()) tops.push_back(&MenuRows[i]);
  std::sort(tops.begin(), tops.end(), [](const TMenuRow *a, const TMenuRow *b) { return a->Pos < b->Pos; });
  for (const TMenuRow *m : tops) {
    QMenu *menu = bar->addMenu(LastSegment(m->Path));
    menu->setObjectName(LastSegment(m->Path).remove('&'));
    FMenus[m->Path] = menu;
  }

  // Entries of every menu: actions and sub-menus by position.
  struct TPlace {
    int Pos;
    QAction *Action;
    const TActionRow *Row;
    const TMenuRow *Sub;
  };
  std::map<std::string, std::vector<TPlace>> places;
  for (const TEntry &e : FEntries)
    if (*e.Row->Menu) places[e.Row->Menu].push_back({e.Row->MenuPos, e.Action, e.Row, nullptr});
  for (int i = 0; i < MenuRowCount; ++i)
    if (!ParentPath(MenuRows[i].Path).empty())
      places[ParentPath(MenuRows[i].Path)].push_back({MenuRows[i].Pos, nullptr, nullptr, &MenuRows[i]});

  // Fill top menus first, sub-menus as they are met (created on the way).
  std::function<void(const std::string &)> fill = [&](const std::string &path) {
    QMenu *menu = FMenus.at(path);
    // The recursive fill may add keys to places while this reference is in use; std::map leaves
    // existing elements where they are, so it stays valid.
    auto &list = places[path];
    QActionGroup *twinGroup = nullptr;  // radio twins of this menu
    // The size of Pos orders the entries and a negative sign asks for a separator in front: 20,
    // -30, 10 becomes 10, 20, separator, 30. Equal positions keep the order of insertion, actions
    // before sub-menus.
    std::stable_sort(list.begin(), list.end(),
                     [](const TPlace &a, const TPlace &b) { return std::abs(a.Pos) < std::abs(b.Pos); });
    for (const TPlace &p : list) {
      if (p.Pos < 0) menu->addSeparator();
      if (p.Sub) {
        QMenu *sub = menu->addMenu(LastSegment(p.Sub->Path));
        sub->setObjectName(LastSegment(p.Sub->Path).remove('&'));
        // Registered before the recursion, because fill looks its menu up with at(), which throws
        // for an unknown path.
        FMenus[p.Sub->Path] = sub;
        fill(p.Sub->Path);
      } else if (*p.Row->MenuCaption && QString::fromUtf8(p.Row->MenuCaption) != p.Action->text()) {
        // The menu's own caption: a menu-only twin of the action that
        // forwards to it and follows its state.
        auto *twin = new QAction(QString::fromUtf8(p.Row->MenuCaption), menu);
        if (p.Row->Flags & afRadio) {
          if (!twinGroup) twinGroup = new QActionGroup(menu);
          twinGroup->addAction(twin);
        }
        twin->setObjectName(p.Action->objectName() + QStringLiteral("_menu"));
        // The action itself owns its keys: the twin only shows them (after
        // a tab, where a menu shows an entry's keys). A key of the twin's
        // own would be a second action on it, ambiguous wherever both are
        // in reach (F12 after the menu bar kept the focus).
        auto sync = [twin, a = p.Action, caption = QString::fromUtf8(p.Row->MenuCaption)] {
          QStringList shown;
          for (const QKeySequence &k : a->shortcuts()) shown << k.toString(QKeySequence::NativeText);
          const QString keys = shown.join(QStringLiteral(", "));
          twin->setText(keys.isEmpty() ? caption : caption + QLatin1Char('\t') + keys);
          twin->setIcon(a->icon());
          twin->setStatusTip(a->statusTip());
          twin->setToolTip(a->toolTip());
          twin->setEnabled(a->isEnabled());
          twin->setVisible(a->isVisible());
          twin->setCheckable(a->isCheckable());
          twin->setChecked(a->isChecked());
        };
        sync();
        connect(p.Action, &QAction::changed, twin, sync);
        // The click goes on to the real action, whose triggered signal leads to Run; the twin has
        // no entry and no handler.
        connect(twin, &QAction::triggered, p.Action, [a = p.Action] {
          if (a->isEnabled()) a->activate(QAction::Trigger);
        });
        menu->addAction(twin);
      } else {
        menu->addAction(p.Action);
      }
    }
  };
  for (const TMenuRow *m : tops) fill(m->Path);

  // Exclusive choices: the radio rows of one menu form a group.
  std::map<std::string, QActionGroup *> groups;
  // Grouping goes by the Menu text alone, so radio rows with an empty Menu would share one group
  // as well.
  for (const TEntry &e : FEntries)
    if (e.Row->Flags & afRadio) {
      QActionGroup *&g = groups[e.Row->Menu];
      if (!g) g = new QActionGroup(&FWindow);
      g->addAction(e.Action);
    }

  FFileBar = new QToolBar(QStringLiteral("File"), &FWindow);
  FFileBar->setObjectName(QStringLiteral("FileToolBar"));
  FFileBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  FFileBar->setIconSize(QSize(20, 20));  // the whole bar fits a 1024-pixel window
  FillToolBar(*FFileBar, &TActionRow::FileBar);
  FWindow.addToolBar(Qt::TopToolBarArea, FFileBar);
  for (const TEntry &e : FEntries) {
    const unsigned drop = e.Row->Flags & (afRecentFiles | afRecentProjects);
    if (!drop || !e.Row->FileBar) continue;
    if (auto *b = qobject_cast<QToolButton *>(FFileBar->widgetForAction(e.Action))) {
      // The paths must match the menu table exactly, ampersands included, as Menu answers nullptr
      // for an unknown one.
      b->setMenu(Menu(drop & afRecentFiles ? "&File/&Recent Files" : "&Project/&Recent Projects"));
      b->setPopupMode(QToolButton::MenuButtonPopup);
    }
  }

  FDebugBar = new QToolBar(QStringLiteral("Debugger"), &FWindow);
  FDebugBar->setObjectName(QStringLiteral("DebugToolBar"));
  FDebugBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  FDebugBar->setIconSize(QSize(20, 20));
  FillToolBar(*FDebugBar, &TActionRow::DebugBar);
  FWindow.addToolBar(Qt::RightToolBarArea, FDebugBar);

  FEditorMenu = new QMenu(&FWindow);
  FEditorMenu->setObjectName(QStringLiteral("EditorContextMenu"));
  FillMenu(*FEditorMenu, &TActionRow::EditorMenu);
  FPageMenu = new QMenu(&FWindow);
  FPageMenu->setObjectName(QStringLiteral("PageContextMenu"));
  FillMenu(*FPageMenu, &TActionRow::PageMenu);
}

namespace {
// Follows the sign rule of the menu bar: a column whose first position is negative begins with a
// separator. Callers leave out rows holding 0, which means no place there.
template <class TAdd, class TSeparator>
void PlaceColumn(const std::vector<std::pair<int, QAction *>> &unsorted, TAdd add, TSeparator separator) {
  auto list = unsorted;
  std::stable_sort(list.begin(), list.end(), [](auto &a, auto &b) { return std::abs(a.first) < std::abs(b.first); });
  for (auto &[pos, action] : list) {
    if (pos < 0) separator();
    add(action);
  }
}
}  // namespace

void TActionManager::FillToolBar(QToolBar &bar, int TActionRow::*column) const {
  std::vector<std::pair<int, QAction *>> list;
  for (const TEntry &e : FEntries)
    if (e.Row->*column) list.push_back({e.Row->*column, e.Action});
  PlaceColumn(list, [&](QAction *a) { bar.addAction(a); }, [&] { bar.addSeparator(); });
}

void TActionManager::FillMenu(QMenu &menu, int TActionRow::*column) const {
  std::vector<std::pair<int, QAction *>> list;
  for (const TEntry &e : FEntries)
    if (e.Row->*column) list.push_back({e.Row->*column, e.Action});
  PlaceColumn(list, [&](QAction *a) { menu.addAction(a); }, [&] { menu.addSeparator(); });
}

// Adds to the given area and removes nothing, so a second call with another widget would leave the
// keys active in both.
void TActionManager::SetEditorArea(QWidget *area) {
  for (const TEntry &e : FEntries)
    if (e.Row->Flags & afEditorArea) area->addAction(e.Action);
}

QAction *TActionManager::Action(const std::string &name) const {
  auto it = FIndex.find(name);
  return it == FIndex.end() ? nullptr : FEntries[it->second].Action;
}

const TActionRow *TActionManager::Row(const std::string &name) const {
  auto it = FIndex.find(name);
  return it == FIndex.end() ? nullptr : FEntries[it->second].Row;
}

QMenu *TActionManager::Menu(const std::string &path) const {
  auto it = FMenus.find(path);
  return it == FMenus.end() ? nullptr : it->second;
}

bool TActionManager::Attach(const std::string &name, TExecute execute, TRule rule) {
  auto it = FIndex.find(name);
  if (it == FIndex.end()) return false;
  TEntry &e = FEntries[it->second];
  if (e.Row->Flags & afNoHandler) return false;
  // Handler and rule are replaced together: leaving out the rule drops an earlier one, and an
  // empty execute leaves the action disabled.
  e.Execute = std::move(execute);
  e.Rule = std::move(rule);
  e.Action->setEnabled(e.Execute && (!e.Rule || e.Rule()));
  return true;
}

bool TActionManager::HasHandler(const std::string &name) const {
  auto it = FIndex.find(name);
  return it != FIndex.end() && FEntries[it->second].Execute != nullptr;
}

void TActionManager::UpdateRules() {
  for (TEntry &e : FEntries) {
    if (!e.Execute) continue;
    // Refuse is asked first, so a refused action's rule is not evaluated. Setting an unchanged
    // state emits no signal, so a quiet pass does not touch the menu twins.
    e.Action->setEnabled(!Refused(e) && (!e.Rule || e.Rule()));
  }
  // A sub-menu that holds nothing (no recent files yet) cannot be opened.
  for (auto &[path, menu] : FMenus)
    if (path.find('/') != std::string::npos) menu->menuAction()->setEnabled(!menu->actions().isEmpty());
}

void TActionManager::Trigger(const std::string &name) {
  // The enabled state may stem from the last pass, so it is a first filter; the signal leads to
  // Run, which asks again.
  if (QAction *a = Action(name); a && a->isEnabled()) a->trigger();
}

// A sequence of two key presses does not match even if it starts with the key. Disabled actions
// are found too, and with a shared key the first row of the table wins.
QAction *TActionManager::ActionOfKey(QKeyCombination key) const {
  for (const TEntry &e : FEntries)
    for (const QKeySequence &k : e.Action->shortcuts())
      if (k.count() == 1 && k[0] == key) return e.Action;
  return nullptr;
}

void TActionManager::Run(TEntry &entry) {
  if (!entry.Execute) return;
  // The state on screen can be older than the click, so refusal and rule are asked again here.
  // Disabling lasts until a later pass of UpdateRules finds the action allowed.
  if (Refused(entry) || (entry.Rule && !entry.Rule())) {
    entry.Action->setEnabled(false);
    if (entry.Action->isCheckable()) {
      // The click toggled the mark before the rule could refuse it.
      const QSignalBlocker block(entry.Action);
      entry.Action->setChecked(!entry.Action->isChecked());
    }
    return;
  }
  entry.Execute();
}
