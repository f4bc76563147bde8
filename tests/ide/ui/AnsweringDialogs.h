// The editor pages' file dialogs answered by a test: each run of the Open
// dialog is recorded with the title, folder and filter it starts with and
// takes the next list of Answers (none left: cancelled); Save As is
// cancelled.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ide/ui/FileDialogs.h"

class TAnsweringDialogs : public TFileDialogs {
public:
  struct TRun {
    std::string Title, Folder;
    int Filter;
  };
  std::vector<TRun> Runs;
  std::vector<std::vector<std::string>> Answers;
  std::vector<std::string> OpenFiles(const std::string &title, const std::string &) override {
    Runs.push_back({title, InitialDir, FilterIndex});
    if (Answers.empty()) return {};
    auto a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
  std::optional<std::string> SaveFile(const std::string &, const std::string &, const std::string &,
                                      const std::string &) override {
    return std::nullopt;
  }
};
