// The real main window on a temporary data root that holds the device
// files of P16F877A and P18F452 and the whole run-time library, with the
// examples copied into a temporary folder: builds, messages and the
// programmer launch from the window.
#pragma once
#include <QTableWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/EditorPages.h"
#include "platform/PathUtils.h"

class BuildWindowFixture : public MainWindowFixture {
protected:
  TTempDir Work;

  // A run as another user (RunSelfAsNobody) is given its data root and
  // may not reach the checkout's.
  void SetUp() override {
    if (!RunningAsNobody()) CopyDataSources(KOLVA_DATA_DIR, Data.Path(), {"P16F877A", "P18F452"});
  }

  // Copies examples/<name> into Work/<folder> (the name when empty) and
  // returns its project file.
  std::string CopyExample(const std::string &name, std::string folder = "") {
    const std::string target = Work.Path() + "/" + (folder.empty() ? name : folder);
    CopyFolderFiles(std::string(KOLVA_EXAMPLES_DIR) + "/" + name, target);
    return target + "/" + name + ".zuv";
  }

  // Starts the window with its real pages (on another data root when
  // `dataRoot` is given) and opens `project`.
  TfrmMain &OpenProject(const std::string &project, const std::string &dataRoot = "") {
    Create({}, dataRoot);
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    Main->OpenFile(project);
    return *Main;
  }

  TfrmMessage &Messages() { return *static_cast<TfrmMessage *>(StartupWindow("frmMessage")); }
  TBuildActions &Build() { return *BuildActionsOf(*Main); }
  TProjectInfo &Project() { return *Main->Project; }
  void Trigger(const char *action) {
    Main->StateChanged();
    Main->Actions().Trigger(action);
  }
  // Each row as "position|number|text|unit".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < Messages().RowCount(); ++r)
      rows.push_back(Messages().RowText(r, 0) + "|" + Messages().RowText(r, 1) + "|" + Messages().RowText(r, 2) + "|" +
                     Messages().RowText(r, 3));
    return rows;
  }
  std::string RowsText() {
    std::string s;
    for (const std::string &r : Rows()) s += r + "\n";
    return s;
  }
  // The first row whose number column starts with `number` ("S-100", "E-");
  // -1 when none.
  int RowOf(const std::string &number) {
    for (int r = 0; r < Messages().RowCount(); ++r)
      if (Messages().RowText(r, 1).rfind(number, 0) == 0) return r;
    return -1;
  }
  bool Succeeded() { return RowOf("S-100") >= 0; }
};
