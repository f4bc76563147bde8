// The options every editor page shares (the Preferences keep them as the
// options of their preview editor): font, tab width, the right edge and its
// colour, word wrap, the carets of insert and overwrite mode, extra line
// spacing, the gutter and the undo depth. The Preferences store them in
// "options.ini".
//
// The editor keeps every undo step; a MaxUndo of 0 turns undo off, any
// other value keeps the whole history.
#pragma once
#include <QFont>
#include <cstdint>

class QsciScintilla;

enum class TCaretShape { Line = 0, Block = 1 };

struct TEditorOptions {
  QFont Font;              // the editor font of a first start
  int TabWidth = 8;
  int RightEdge = 80;      // column of the edge line; 0 = none
  int32_t RightEdgeColor = 0xC0C0C0;  // 0xRRGGBB
  bool WordWrap = false;
  TCaretShape InsertCaret = TCaretShape::Line;
  TCaretShape OverwriteCaret = TCaretShape::Block;
  int ExtraLineSpacing = 0;  // pixels between lines
  bool Gutter = true;        // the gutter with marks and line numbers
  int MaxUndo = 1024;

  TEditorOptions();
  bool operator==(const TEditorOptions &o) const;
  bool operator!=(const TEditorOptions &o) const { return !(*this == o); }

  // Applies the options to an editor control; the caret follows the insert
  // mode from now on.
  void Apply(QsciScintilla &editor) const;
};

// The editor options as a dialog ("Editor Options"): font and size, tab
// width, right edge and its colour, word wrap, the two carets, extra line
// spacing, gutter and undo. OK copies the controls back.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QSpinBox;

class TEditorOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TEditorOptionsDialog(const TEditorOptions &options, QWidget *parent = nullptr);
  TEditorOptions Options() const;

  QFontComboBox *FontCombo = nullptr;
  QSpinBox *FontSize = nullptr;  // whole points
  QSpinBox *TabWidth = nullptr, *RightEdge = nullptr, *ExtraLineSpacing = nullptr, *MaxUndo = nullptr;
  QComboBox *RightEdgeColor = nullptr, *InsertCaret = nullptr, *OverwriteCaret = nullptr;
  QCheckBox *WordWrap = nullptr, *Gutter = nullptr;

private:
  TEditorOptions FOptions;
  int FInitialFontSize = 0;
};
