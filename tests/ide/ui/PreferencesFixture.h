// A main window whose "Pre&ferences..." runs a script on the shown dialog and
// closes it with one of its buttons, as a user would.
#pragma once
#include <QPushButton>
#include <QTest>
#include <functional>

#include "MainWindowFixture.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/OptionsDialog.h"
#include "platform/SafeFile.h"

class PreferencesFixture : public MainWindowFixture {
protected:
  TfrmOptionsDlg &Dialog() { return *static_cast<TfrmOptionsDlg *>(StartupWindow("frmOptionsDlg")); }
  TEditorPages &Pages() { return Main->Pages(); }
  // The window with its real pages, once the scheme scan has ended.
  TfrmMain &Begin() {
    Create();
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !Dialog().SchemeScanBusy(); }));
    return *Main;
  }
  // "Pre&ferences...": `script` on the shown dialog, then the buttons named
  // (clicked in order; the last one closes it).
  void Run(const std::function<void(TfrmOptionsDlg &)> &script, std::vector<const char *> buttons = {"OkButton"}) {
    Dialog().Execute = [&] {
      TfrmOptionsDlg &d = Dialog();
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      script(d);
      for (const char *b : buttons) QTest::mouseClick(d.findChild<QPushButton *>(b), Qt::LeftButton);
      if (d.isVisible()) d.reject();
      return d.result();
    };
    Main->Actions().Trigger("actOptions");
  }
  std::string Config(const std::string &name) {
    std::string bytes;
    ReadWholeFile(ConfigDir() + name, bytes);
    return bytes;
  }
};
