// Printing an editor page: TEditorPrinter is the program's one printing
// component, a printer that lays out a page's text (highlighted, wrapped at
// words, line numbers in the margin on request, colour or black on white)
// between header and footer lines, for the printer itself or for a print
// preview that paints through it.
//
// Page layout (millimetres from the paper's edges): text between the
// margins left 25, right 15, top 25, bottom 25; the header starts 15 from
// the top, the footer ends 15 from the bottom, and each pushes the text
// away when it needs more room (0.5 between them and the text); header and
// footer texts sit 2 inside the left and right margins. Header and footer
// lines are of the sans font (11 pixels at 96 dpi), in black; an empty line
// still takes its height. "$PAGENUM$" and "$PAGECOUNT$" in their texts
// become the page's number and the number of pages, which a first pass
// over the document counts.
//
// The text is printed from a private copy of the page (its bytes, styled by
// a lexer of its own over the page's highlighter, in the system's fixed
// font of 13 pixels at 96 dpi, tabs of 8), so printing never changes the
// page's own view. Colour printing prints the highlighter's colours on
// white paper (PrintInk), black printing black on white.
#pragma once
#include <QColor>
#include <QFont>
#include <QPointer>
#include <Qsci/qsciprinter.h>
#include <memory>
#include <string>
#include <vector>

class QsciScintilla;
#include "CodeEditor.h"

// A text colour as it prints on white paper: itself when it stands out
// from white (a contrast of 3:1 or more), else darkened, keeping its hue,
// until it does.
QColor PrintInk(const QColor &color);

// One header or footer line: its texts at the left, in the centre and at
// the right (empty: nothing there).
struct TPrintLine {
  std::string Left, Center, Right;
};

struct TPrintMargins {
  double Left = 25, Right = 15, Top = 25, Bottom = 25, Header = 15, Footer = 15;
  double TextIndentLeft = 2, TextIndentRight = 2, Internal = 0.5;
};

class TEditorPrinter : public QsciPrinter {
public:
  TEditorPrinter();
  ~TEditorPrinter() override;

  QFont TextFont, HeaderFont;
  int TabWidth = 8;
  bool Colors = true;
  bool LineNumbers = true;
  bool Highlight = true;
  bool Wrap = true;
  // Only the lines of the page's selection, not its whole text.
  bool SelectedOnly = false;
  TPrintMargins Margins;
  std::vector<TPrintLine> Header, Footer;

  // The page printed next; nullptr none (or once it is closed). The
  // printer does not own it.
  void SetEditor(TfrmCodeEditor *page) { FPage = page; }
  TfrmCodeEditor *Editor() const { return FPage; }

  // Lays out and paints the document on `painter`'s device, which is this
  // printer (or this printer in a preview): the pages of fromPage() ..
  // toPage() (0: from the first, to the last). False without a page.
  bool PrintDocument(QPainter &painter);
  // Prints on this printer; false without a page or when the printer
  // cannot be opened.
  bool Print();
  // The number of pages of the last layout.
  int PageCount() const { return FPageCount; }

  // Draws the header and footer of page `pagenr` (when `drawing`) and
  // narrows `area` (the whole paper in device pixels) to the text's room.
  void formatPage(QPainter &painter, bool drawing, QRect &area, int pagenr) override;

  // "$PAGENUM$" and "$PAGECOUNT$" replaced.
  static std::string ExpandMacros(const std::string &text, int page, int pageCount);

private:
  QsciScintilla &PrepareSource();
  int LineHeight(QPainter &painter) const;
  void DrawLines(QPainter &painter, const std::vector<TPrintLine> &lines, int top, const QRect &paper, int page);

  QPointer<TfrmCodeEditor> FPage;
  std::unique_ptr<QsciScintilla> FSource;
  int FPageCount = 0;
};
