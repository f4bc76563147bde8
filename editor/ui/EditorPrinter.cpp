/*
 * Prints a code page in two passes over a styled copy of its text. PrintDocument has PrepareSource
 * build the copy, then lets Scintilla measure page after page to get the count, and then walks the
 * same pages again, painting those in the requested range. Both passes get each page's text area
 * from formatPage, so their page breaks agree. Print only wraps this in a painter on the printer
 * itself.
 */
#include "EditorPrinter.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <Qsci/qsciscintilla.h>

#include "CodeEditor.h"
#include "KolvaLexer.h"

using SB = QsciScintillaBase;

namespace {
// Sizes given in pixels at 96 dpi, as points (1 px = 0.75 pt), so that
// they keep their size on every printer's resolution.
constexpr double PixelsToPoints = 0.75;
// In points these are 9.75 for the text and 8.25 for the header.
constexpr int TextPixels = 13, HeaderPixels = 11;

// Rounds to the nearest pixel for lengths of zero or more: 25 mm at 600 dpi is 590.55, so 591.
int MmToPixels(double mm, int dpi) { return int(mm * dpi / 25.4 + 0.5); }

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each sRGB channel is
// made linear, then weighted.
double Luminance(const QColor &c) {
  auto channel = [](int v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
}  // namespace

QColor PrintInk(const QColor &color) {
  // At least 3:1 against white paper (luminance 0.3 at most): the text of a
  // dark scheme, made for dark paper, is darkened keeping its hue.
  QColor c = color.toRgb();
  // Contrast against white is 1.05 / (luminance + 0.05), which is 3 at 0.3. White text goes down
  // 21 steps of 0.02 to a grey of lightness 0.58. The lightness test ends the loop at black.
  while (Luminance(c) > 0.3 && c.lightness() > 0) {
    float h = 0, s = 0, l = 0;
    c.getHslF(&h, &s, &l);
    c = QColor::fromHslF(h, s, std::max(0.0f, l - 0.02f)).toRgb();
  }
  return c;
}

namespace {

void Replace(std::string &s, const std::string &what, const std::string &by) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not expanded again. The searched text must not be empty, or the loop would not end.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + by.size())) s.replace(at, what.size(), by);
}
}  // namespace

TEditorPrinter::TEditorPrinter() : QsciPrinter(QPrinter::HighResolution) {
  // With the full page, the painter's origin is the paper's corner, from which formatPage measures
  // its margins.
  setFullPage(true);
  setCopyCount(1);
  TextFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  TextFont.setPointSizeF(TextPixels * PixelsToPoints);
  HeaderFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  HeaderFont.setPointSizeF(HeaderPixels * PixelsToPoints);
  HeaderFont.setBold(false);
  setWrapMode(QsciScintilla::WrapWord);
}

// Defined here, where QsciScintilla is a complete type, as the unique_ptr needs for deleting it.
TEditorPrinter::~TEditorPrinter() = default;

std::string TEditorPrinter::ExpandMacros(const std::string &text, int page, int pageCount) {
  std::string s = text;
  Replace(s, "$PAGENUM$", std::to_string(page));
  Replace(s, "$PAGECOUNT$", std::to_string(pageCount));
  return s;
}

// Each call replaces the previous copy, so a reference from an earlier call is no longer valid.
// FPage must be set.
QsciScintilla &TEditorPrinter::PrepareSource() {
  FSource = std::make_unique<QsciScintilla>();
  QsciScintilla &c = *FSource;
  // The text as the page holds it and shows it (UTF-8, or bytes shown as
  // Latin-1).
  c.setUtf8(FPage->Utf8Text());
  const std::string bytes = FPage->Text();
  c.SendScintilla(SB::SCI_CLEARALL);
  // The length is passed along, so zero bytes in the text do not end it early.
  c.SendScintilla(SB::SCI_ADDTEXT, uintptr_t(bytes.size()), bytes.data());
  TKolvaLexer *lexer = nullptr;
  if (Highlight && FPage->Highlighter()) {
    lexer = new TKolvaLexer(*FPage->Highlighter(), &c);
    c.setLexer(lexer);
  }
  // Every style in the printing font, keeping the highlighter's bold and
  // italic; in colour on white paper, as editors print, whatever the
  // scheme's own paper: its colours darkened where white would hide them.
  const QByteArray family = TextFont.family().toUtf8();
  // Runs after setLexer, which sets up the styles from the lexer and would otherwise undo these
  // settings.
  for (int style = 0; style <= SB::STYLE_MAX; ++style) {
    const QFont f = lexer ? lexer->font(style) : TextFont;
    c.SendScintilla(SB::SCI_STYLESETFONT, (unsigned long)style, family.constData());
    // Scintilla takes the size in hundredths of a point, so 9.75 is sent as 975.
    c.SendScintilla(SB::SCI_STYLESETSIZEFRACTIONAL, (unsigned long)style, long(TextFont.pointSizeF() * 100));
    c.SendScintilla(SB::SCI_STYLESETBOLD, (unsigned long)style, long(lexer && f.bold()));
    c.SendScintilla(SB::SCI_STYLESETITALIC, (unsigned long)style, long(lexer && f.italic()));
    if (Colors) {
      c.SendScintilla(SB::SCI_STYLESETBACK, (unsigned long)style, QColor(Qt::white));
      c.SendScintilla(SB::SCI_STYLESETFORE, (unsigned long)style, PrintInk(lexer ? lexer->color(style) : QColor(Qt::black)));
    }
  }
  c.SendScintilla(SB::SCI_SETTABWIDTH, (unsigned long)TabWidth);
  c.SendScintilla(SB::SCI_SETPRINTMAGNIFICATION, (unsigned long)magnification());
  c.SendScintilla(SB::SCI_SETPRINTWRAPMODE, (unsigned long)(Wrap ? SB::SC_WRAP_WORD : SB::SC_WRAP_NONE));
  c.SendScintilla(SB::SCI_SETPRINTCOLOURMODE,
                  (unsigned long)(Colors ? SB::SC_PRINT_NORMAL : SB::SC_PRINT_BLACKONWHITE));
  // Only a number margin prints: line numbers, or no margin at all.
  for (int m = 0; m < 5; ++m) c.SendScintilla(SB::SCI_SETMARGINWIDTHN, (unsigned long)m, 0L);
  if (LineNumbers) {
    c.SendScintilla(SB::SCI_SETMARGINTYPEN, 0UL, long(SB::SC_MARGIN_NUMBER));
    // Measured in the line number style, so the loop over the styles has to come first. The text
    // leaves room for five digits and a small gap.
    const long width = c.SendScintilla(SB::SCI_TEXTWIDTH, (unsigned long)SB::STYLE_LINENUMBER, "_99999");
    c.SendScintilla(SB::SCI_SETMARGINWIDTHN, 0UL, width);
  }
  // The copy is never shown, so no painting would trigger its styling; the whole text is styled
  // here, up to its end (-1).
  c.SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
  return c;
}

int TEditorPrinter::LineHeight(QPainter &painter) const {
  // Measured for the painter's device, which gives the height in that device's pixels and not the
  // screen's.
  return QFontMetrics(HeaderFont, painter.device()).height();
}

void TEditorPrinter::DrawLines(QPainter &painter, const std::vector<TPrintLine> &lines, int top, const QRect &paper,
                               int page) {
  const int dpi = painter.device()->logicalDpiX();
  const int left = MmToPixels(Margins.Left + Margins.TextIndentLeft, dpi);
  const int right = paper.width() - MmToPixels(Margins.Right + Margins.TextIndentRight, dpi);
  const int h = LineHeight(painter);
  painter.save();
  painter.setFont(QFont(HeaderFont, painter.device()));
  painter.setPen(Qt::black);
  for (size_t i = 0; i < lines.size(); ++i) {
    const QRect row(left, top + int(i) * h, right - left, h);
    const TPrintLine &l = lines[i];
    // All three texts are drawn into the same full-width row and differ only in alignment, so long
    // ones can overlap.
    const std::pair<const std::string *, int> parts[] = {
        {&l.Left, Qt::AlignLeft}, {&l.Center, Qt::AlignHCenter}, {&l.Right, Qt::AlignRight}};
    for (const auto &[text, align] : parts)
      if (!text->empty())
        painter.drawText(row, align | Qt::AlignVCenter,
                         QString::fromLocal8Bit(ExpandMacros(*text, page, FPageCount).c_str()));
  }
  painter.restore();
}

void TEditorPrinter::formatPage(QPainter &painter, bool drawing, QRect &area, int pagenr) {
  const QRect paper = area;
  const int dpiX = painter.device()->logicalDpiX(), dpiY = painter.device()->logicalDpiY();
  const int lineHeight = LineHeight(painter);
  const int internal = MmToPixels(Margins.Internal, dpiY);
  int top = MmToPixels(Margins.Top, dpiY);
  int bottom = paper.height() - MmToPixels(Margins.Bottom, dpiY);
  if (!Header.empty()) {
    const int headerTop = MmToPixels(Margins.Header, dpiY);
    // The header moves the text down only when it reaches past the top margin. At 600 dpi with
    // lines of 80 pixels, one line ends at 354 + 80 + 12 = 446 and the text stays at 591; three
    // lines end at 606, where the text then starts.
    top = std::max(top, headerTop + int(Header.size()) * lineHeight + internal);
    if (drawing) DrawLines(painter, Header, headerTop, paper, pagenr);
  }
  if (!Footer.empty()) {
    // The footer is placed from its bottom edge, so more lines make it grow upwards into the
    // text's room.
    const int footerTop = paper.height() - MmToPixels(Margins.Footer, dpiY) - int(Footer.size()) * lineHeight;
    bottom = std::min(bottom, footerTop - internal);
    if (drawing) DrawLines(painter, Footer, footerTop, paper, pagenr);
  }
  // At least one line height is kept for the text, however much the header and footer take up.
  area = QRect(QPoint(MmToPixels(Margins.Left, dpiX), top),
               QPoint(paper.width() - MmToPixels(Margins.Right, dpiX), std::max(top + lineHeight, bottom)));
}

bool TEditorPrinter::PrintDocument(QPainter &painter) {
  if (!FPage) return false;
  QsciScintilla &source = PrepareSource();
  QsciScintilla &page = *FPage->SynEdit1;
  long start = 0, end = source.SendScintilla(SB::SCI_GETLENGTH);
  if (SelectedOnly) {
    // The lines the selection covers; one that ends at a line's start does
    // not take that line.
    start = page.SendScintilla(SB::SCI_GETSELECTIONSTART);
    // The copy holds the page's own bytes, so positions in the page's view fit it as they are.
    end = std::min(end, page.SendScintilla(SB::SCI_GETSELECTIONEND));
    const long endLine = page.SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)end);
    if (end > start && page.SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)endLine) == end) --end;
  }
  const QRect paper(0, 0, painter.device()->width(), painter.device()->height());
  // First pass: count the pages, so that "$PAGECOUNT$" is known on page 1.
  FPageCount = 0;
  for (long pos = start; pos < end; ++FPageCount) {
    QRect area = paper;
    formatPage(painter, false, area, FPageCount + 1);
    // With 0 Scintilla only measures, and returns the position where the next page begins. A page
    // that takes no text would repeat forever, hence the check that follows.
    const long next = source.SendScintilla(SB::SCI_FORMATRANGE, 0UL, &painter, area, pos, end);
    if (next <= pos) break;
    pos = next;
  }
  // An empty text still makes one page, with its header and footer.
  FPageCount = std::max(FPageCount, 1);
  const int from = std::max(1, fromPage()), to = toPage() > 0 ? std::min(toPage(), FPageCount) : FPageCount;
  bool first = true;
  long pos = start;
  for (int n = 1; n <= to; ++n) {
    // Pages before the range are laid out without being painted, because only that tells where the
    // first wanted page starts.
    const bool render = n >= from;
    // The painter already stands on a fresh page when it begins, so newPage() is called only
    // between painted pages.
    if (render && !first && !newPage()) return false;
    if (render) first = false;
    QRect area = paper;
    formatPage(painter, render, area, n);
    if (pos < end) pos = source.SendScintilla(SB::SCI_FORMATRANGE, (unsigned long)render, &painter, area, pos, end);
  }
  return true;
}

bool TEditorPrinter::Print() {
  if (!FPage) return false;
  QPainter painter;
  if (!painter.begin(this)) return false;
  const bool ok = PrintDocument(painter);
  // Ended after a failed layout too, which closes the print job before the result is returned.
  painter.end();
  return ok;
}
