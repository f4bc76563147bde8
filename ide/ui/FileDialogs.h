// The file dialogs of the editor pages behind an interface, so tests answer
// them. Filters use the "Description (*.a)|*.a|..." form of the File menu's
// dialogs.
#pragma once
#include <optional>
#include <string>
#include <vector>

class QWidget;

class TFileDialogs {
public:
  virtual ~TFileDialogs() = default;
  // The "&Open..." dialog's state between runs: the folder it starts in
  // ("" the current one) and the filter it starts with (from 1, in the
  // order of the filter text).
  std::string InitialDir;
  int FilterIndex = 1;
  // "&Open...": the chosen files in the dialog's order; empty when
  // cancelled. Multiple selection; the files must exist.
  virtual std::vector<std::string> OpenFiles(const std::string &title, const std::string &filter) = 0;
  // "Save &As...": the chosen file; nothing when cancelled. Asks before
  // overwriting; `defaultExt` (".zeul") is added to a name without one.
  virtual std::optional<std::string> SaveFile(const std::string &title, const std::string &filter,
                                              const std::string &fileName, const std::string &defaultExt) = 0;
};

// Qt's file dialogs.
class TQtFileDialogs : public TFileDialogs {
public:
  explicit TQtFileDialogs(QWidget *parent) : FParent(parent) {}
  std::vector<std::string> OpenFiles(const std::string &title, const std::string &filter) override;
  std::optional<std::string> SaveFile(const std::string &title, const std::string &filter, const std::string &fileName,
                                      const std::string &defaultExt) override;
  // "A (*.a)|*.a|B (*.b)|*.b" -> "A (*.a);;B (*.b)".
  static std::string QtFilter(const std::string &filter);

private:
  QWidget *FParent;
};
