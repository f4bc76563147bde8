// Builds the main window's QActions, menu bar, tool bars and context menus
// from the action table (ActionTable.h, which also explains how an owner
// attaches a handler and an enable rule) and runs the enable rules.
#pragma once
#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ActionTable.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;
class TClock;

class TActionManager : public QObject {
  Q_OBJECT
public:
  using TExecute = std::function<void()>;
  using TRule = std::function<bool()>;

  // Creates every action of the table and places them in `window`: the menu
  // bar, the file tool bar at the top and the debugger tool bar at the right
  // edge; the rules run every 100 ms on `clock` from now on.
  TActionManager(QMainWindow &window, TClock &clock);
  ~TActionManager() override;

  // The action of a row; nullptr for a name the table lacks.
  QAction *Action(const std::string &name) const;
  const TActionRow *Row(const std::string &name) const;
  // Gives an action its behaviour (see ActionTable.h). Replaces an earlier
  // handler; the rule is evaluated at once. False for an unknown name or a
  // row that never takes a handler.
  bool Attach(const std::string &name, TExecute execute, TRule rule = {});
  bool HasHandler(const std::string &name) const;
  // Evaluates every rule now (also done every 100 ms).
  void UpdateRules();
  // While this answers true for an action's name, the action is disabled
  // and its handler does not run, whatever its rule says (a running build
  // refuses what could free what it uses).
  std::function<bool(const std::string &name)> Refuse;
  // Triggers an action as a click would (rule checked first).
  void Trigger(const std::string &name);
  // The action one of whose shortcuts is `key` alone; nullptr when none.
  QAction *ActionOfKey(QKeyCombination key) const;

  // A menu by its path in the menu table ("&File/&Recent Files").
  QMenu *Menu(const std::string &path) const;
  QToolBar *FileToolBar() const { return FFileBar; }
  QToolBar *DebugToolBar() const { return FDebugBar; }
  QMenu *EditorContextMenu() const { return FEditorMenu; }
  QMenu *PageContextMenu() const { return FPageMenu; }
  // Places the actions of one column (&TActionRow::WatchBar, ...) on a tool
  // bar in their order, with their separators: for tool bars of later windows.
  void FillToolBar(QToolBar &bar, int TActionRow::*column) const;
  // The editor area: the edit actions' shortcuts act only inside it.
  void SetEditorArea(QWidget *area);

private:
  struct TEntry {
    const TActionRow *Row = nullptr;
    QAction *Action = nullptr;
    TExecute Execute;
    TRule Rule;
  };
  void CreateActions();
  void BuildMenus();
  void FillMenu(QMenu &menu, int TActionRow::*column) const;
  void Run(TEntry &entry);
  bool Refused(const TEntry &entry) const { return Refuse && Refuse(entry.Row->Name); }
  void ScheduleTick();

  QMainWindow &FWindow;
  TClock &FClock;
  int FTimer = 0;
  std::vector<TEntry> FEntries;
  std::map<std::string, size_t> FIndex;
  std::map<std::string, QMenu *> FMenus;
  QToolBar *FFileBar = nullptr;
  QToolBar *FDebugBar = nullptr;
  QMenu *FEditorMenu = nullptr;
  QMenu *FPageMenu = nullptr;
};
