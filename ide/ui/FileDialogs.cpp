/*
 * Runs Qt's file dialogs for the editor pages. Both methods first turn the bar-separated filter
 * text into Qt's ";;" form; opening then returns a list of paths, empty on cancel, and saving
 * returns one path or nothing.
 */
#include "FileDialogs.h"

#include <QFileDialog>

std::string TQtFileDialogs::QtFilter(const std::string &filter) {
  std::string out;
  size_t i = 0;
  int part = 0;
  while (i <= filter.size()) {
    const size_t bar = filter.find('|', i);
    const std::string item = filter.substr(i, bar == std::string::npos ? std::string::npos : bar - i);
    // Even parts are descriptions and are kept; odd parts are patterns and are dropped, because Qt
    // reads the pattern from the parentheses in the description.
    if (part % 2 == 0) out += (out.empty() ? "" : ";;") + item;
    ++part;
    if (bar == std::string::npos) break;
    i = bar + 1;
  }
  return out;
}

std::vector<std::string> TQtFileDialogs::OpenFiles(const std::string &title, const std::string &filter) {
  const QString filters = QString::fromStdString(QtFilter(filter));
  const QStringList names = filters.split(QStringLiteral(";;"));
  // FilterIndex counts from 1: with two filters, 2 picks names[1], while 0 or 3 leaves the string
  // null and preselects no filter.
  QString selected = FilterIndex >= 1 && FilterIndex <= names.size() ? names[FilterIndex - 1] : QString();
  const QStringList files = QFileDialog::getOpenFileNames(FParent, QString::fromStdString(title),
                                                          QString::fromStdString(InitialDir), filters, &selected);
  std::vector<std::string> out;
  for (const QString &f : files) out.push_back(f.toStdString());
  return out;
}

std::optional<std::string> TQtFileDialogs::SaveFile(const std::string &title, const std::string &filter,
                                                    const std::string &fileName, const std::string &defaultExt) {
  QFileDialog dialog(FParent, QString::fromStdString(title), QString(), QString::fromStdString(QtFilter(filter)));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // One leading dot is cut, so ".zeul" becomes "zeul".
  dialog.setDefaultSuffix(QString::fromStdString(defaultExt).remove(0, defaultExt.rfind('.', 0) == 0 ? 1 : 0));
  dialog.selectFile(QString::fromStdString(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}
