// The texts of the main window's status bar, as pure functions of what the
// active editor reports, so tests read them without a window. Five panels,
// 110, 180, 110, 150 and 140 pixels wide:
//   0 caret " %6d:%3d " (line, column), 1 "Modified", 2 "Read Only" /
//   "Insert" / "Overwrite", 3 the build and programmer marks, 4 the page's
//   full path. Panels 0, 1, 2 and 4 are empty without an editor.
#pragma once
#include <QString>
#include <string>

class QFontMetrics;

constexpr int StatusPanelCount = 5;
extern const int StatusPanelWidths[StatusPanelCount];

// What the status bar needs of the active editor; Exists false when no page
// is open.
struct TEditorStatus {
  bool Exists = false;
  int Line = 0, Column = 0;  // caret, from 1
  bool Modified = false;
  bool ReadOnly = false;
  bool InsertMode = true;
  std::string FileName;  // full path
};

std::string CaretPanelText(const TEditorStatus &editor);
std::string ModifiedPanelText(const TEditorStatus &editor);
std::string ModePanelText(const TEditorStatus &editor);
// "Compiled", "Programmed", "Compiled\Programmed" or "".
std::string MarkPanelText(bool compiledMark, bool programmedMark);
std::string FilePanelText(const TEditorStatus &editor);

// What the file panel shows of `path` in `width` pixels of `metrics`: the
// whole path when it fits, else its end with the whole file name ("…" for
// the folders cut off), else the file name's beginning.
QString FilePanelShown(const QString &path, const QFontMetrics &metrics, int width);
