// The main window's side of the code model: the code explorer window and
// the routine list, the completion list, parameter hint and word hint on the
// active page, Find Declaration and the Routine List action.
//
// When a page becomes active its explorer tree moves into the explorer
// window and the popups bind to its editor. The popups read the active
// page's model, the symbol store's element tree of the last build, and,
// during a debugging session, the session the debugger front hands out
// through TfrmMain::DebugSessionInfo. The compiled units of a build serve
// only a project of the device they were compiled for.
#pragma once
#include <QObject>
#include <QPointer>
#include <QTreeWidget>
#include <string>

#include "editor/ui/CodeEditor.h"
#include "editor/ui/RoutineList.h"

class TCeForm;
class TCompletionPopups;
class TEditorTabSheet;
class TElementList;
class TKolvaProcessor;
class TfrmMain;

class TCodeModelWindows : public QObject {
  Q_OBJECT
public:
  TCodeModelWindows(TfrmMain &main, TCeForm &explorer);

  TCeForm &Explorer() const { return FExplorer; }
  TCompletionPopups &Popups() const { return *FPopups; }
  // The routine list window (the start-up window, or one of its own).
  TfrmProcsList &RoutineList();
  QTreeWidget *ShownExplorerTree() const { return FShownTree; }

  // A page was made: its parse clock, word hint and first tree expansion.
  void PageCreated(TEditorTabSheet &sheet);
  // The explorer tree and the popups follow the active page (nullptr: none).
  void ActivePageChanged(TfrmCodeEditor *page);
  // Ctrl+D on the word at the active page's caret.
  void FindDeclaration();
  // Ctrl+L: shows the active page's routines, or closes the list.
  void ToggleRoutineList();
  // The word hint for the word under the mouse pointer of a page's editor.
  void EditorWordHint(const std::string &word, int x, int y);

  // The symbol store of the builds while its units were compiled for the
  // open project's device; nullptr before the first build and after the
  // device changed (another project opened, or another device chosen) until
  // the next build.
  const TKolvaProcessor *CompiledUnits() const;
  // Its elements (completion, parameter hints); nullptr when it is.
  const TElementList *SymbolTree() const;

private:
  void AttachActions();
  // Opens `file` and puts the caret at a declaration position (line shl 16
  // or column); false when the file is not on the search path.
  bool OpenAt(const std::string &file, int32_t position);

  TfrmMain &FMain;
  TCeForm &FExplorer;
  TCompletionPopups *FPopups = nullptr;
  QPointer<QTreeWidget> FShownTree;
  QPointer<TfrmProcsList> FOwnList;
};

// The start-up rows' windows (StartupWindows.cpp): the explorer window
// with its controller, and the routine list.
QWidget *CreateCodeExplorer(TfrmMain &main);
QWidget *CreateRoutineList(TfrmMain &main);
