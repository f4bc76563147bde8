// A kolvaIDE main window on a temporary data root, with temporary per-user
// folders, virtual time and scripted message boxes.
#pragma once
#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "QtTestSupport.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/StartupWindows.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"

class MainWindowFixture : public ::testing::Test {
protected:
  TUserFoldersScope Folders;
  TTempDir Data;
  TVirtualClock Clock;
  TScriptedPresenter Presenter;
  // The window's boxes go here when set, else to Presenter.
  TPresenter *Boxes = nullptr;
  std::unique_ptr<TfrmMain> Main;
  std::vector<std::string> Opened;  // files the window asked to open

  std::string ConfigDir() const { return Folders.ConfigHome() + "/kolva/kolvaIDE/"; }
  // Device units of the temporary data root.
  void WriteDefs(const std::vector<std::string> &names) {
    for (const std::string &n : names) Data.Write("Defs/" + n, "unit x;\r\nend.\r\n");
  }
  void WriteConfig(const std::string &name, const std::string &bytes) {
    std::filesystem::create_directories(ConfigDir());
    std::ofstream(ConfigDir() + name, std::ios::binary) << bytes;
  }
  // Creates the window (not shown yet), on the data root `dataRoot` (the
  // temporary one when empty).
  TfrmMain &Create(std::vector<std::string> parameters = {}, const std::string &dataRoot = "") {
    TIdeContext context;
    context.Clock = &Clock;
    context.Presenter = Boxes ? Boxes : &Presenter;
    context.DataRoot = dataRoot.empty() ? Data.Path() : dataRoot;
    context.ConfigDir = ConfigDir();
    context.Parameters = std::move(parameters);
    Main.reset(CreateStartupWindows(context, DefaultStartupWindows()));
    Main->OpenFileHandler = [this](const std::string &f) { Opened.push_back(f); };
    return *Main;
  }
  // Shows the window and waits for the end of the start-up.
  void Show() {
    Main->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Main->StartupDone; })) << "the start-up did not finish";
  }
  TfrmMain &Start(std::vector<std::string> parameters = {}) {
    Create(std::move(parameters));
    Show();
    return *Main;
  }
  void Close() {
    if (!Main) return;
    Main->close();
    Main.reset();
  }
  void TearDown() override { Main.reset(); }
};
