/*
 * Turns the active editor's state into the status bar's panel texts. A missing editor or mark
 * yields an empty string, so callers need no error case.
 */
#include "StatusText.h"

#include <QFontMetrics>
#include <cstdio>

const int StatusPanelWidths[StatusPanelCount] = {110, 180, 110, 150, 140};

std::string CaretPanelText(const TEditorStatus &editor) {
  if (!editor.Exists || editor.Line <= 0 || editor.Column <= 0) return "";
  // Both numbers are positive here, at most 10 digits each, so 23 characters and the terminator
  // fit.
  char text[32];
  std::snprintf(text, sizeof text, " %6d:%3d ", editor.Line, editor.Column);
  return text;
}

std::string ModifiedPanelText(const TEditorStatus &editor) {
  return editor.Exists && editor.Modified ? "Modified" : "";
}

std::string ModePanelText(const TEditorStatus &editor) {
  if (!editor.Exists) return "";
  // Read-only wins over the insert mode, which has no effect on such a page.
  if (editor.ReadOnly) return "Read Only";
  return editor.InsertMode ? "Insert" : "Overwrite";
}

std::string MarkPanelText(bool compiledMark, bool programmedMark) {
  if (compiledMark && programmedMark) return "Compiled\\Programmed";
  if (compiledMark) return "Compiled";
  if (programmedMark) return "Programmed";
  return "";
}

std::string FilePanelText(const TEditorStatus &editor) { return editor.Exists ? editor.FileName : ""; }

QString FilePanelShown(const QString &path, const QFontMetrics &metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  // Without a slash lastIndexOf gives -1, so the name is the whole path.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (metrics.horizontalAdvance(name) > width) return metrics.elidedText(name, Qt::ElideRight, width);
  return metrics.elidedText(path, Qt::ElideLeft, width);
}
