/*
 * Turns the tokens of a language's scanner into Scintilla style runs and gives the editor the
 * matching colours and fonts. A THighlighter fills its attribute table from a token source; a
 * scheme or a single attribute set later overwrites entries and emits Changed. Lexers built over
 * it are connected to that signal and copy the whole table into their styles again, so the
 * highlighter must outlive them. Scintilla calls styleText, which scans line by line and carries
 * the scan state from line to line in Scintilla's line states.
 */
#include "KolvaLexer.h"

#include <Qsci/qsciscintilla.h>
#include <QFontDatabase>

#include "editor/unBasicTokenSource.h"
#include "editor/unCTokenSource.h"
#include "editor/unDspicTokenSource.h"
#include "editor/unPascalTokenSource.h"
#include "editor/unPicAsmTokenSource.h"
#include "platform/StrUtils.h"

namespace {
// Callers test for -1 (no colour) first; passed in here, it would come out as opaque white.
QColor ToQColor(int32_t rgb) { return QColor(QRgb(uint32_t(rgb) | 0xFF000000u)); }
}  // namespace

// The table keeps the order of the source's Attributes(): token attribute numbers index it and
// serve as Scintilla style numbers, so entries must not be sorted or removed.
THighlighter::THighlighter(TLanguage language, QObject *parent) : QObject(parent), FLanguage(language) {
  FRoles = NewSource();
  for (const TTokenAttributeInfo &info : FRoles->Attributes()) {
    TSchemeAttribute a;
    a.Name = info.Name;
    a.Foreground = info.Foreground;
    a.Style = (info.Bold ? fsBold : 0) | (info.Italic ? fsItalic : 0);
    FAttributes.push_back(a);
  }
}

const char *THighlighter::LanguageName() const {
  switch (FLanguage) {
    case TLanguage::Pascal: return "Pascal";
    case TLanguage::C: return "C";
    case TLanguage::Basic: return "Basic";
    case TLanguage::PicAsm: return "PIC Assembly";
    case TLanguage::DsPicAsm: return "dsPIC Assembly";
  }
  return "";
}

// A new TLanguage needs a case here: the constructors of THighlighter and TKolvaLexer use the
// result without a null test.
std::unique_ptr<TTokenSource> THighlighter::NewSource() const {
  switch (FLanguage) {
    case TLanguage::Pascal: return std::make_unique<TPascalTokenSource>();
    case TLanguage::C: return std::make_unique<TCTokenSource>();
    case TLanguage::Basic: return std::make_unique<TBasicTokenSource>();
    case TLanguage::PicAsm: return std::make_unique<TPicAsmTokenSource>();
    case TLanguage::DsPicAsm: return std::make_unique<TDspicTokenSource>();
  }
  return nullptr;
}

int THighlighter::AttributeIndex(const std::string &name) const {
  for (size_t i = 0; i < FAttributes.size(); ++i)
    if (SameText(FAttributes[i].Name, name)) return int(i);
  return -1;
}

// An index outside the table is ignored and emits nothing. The entry keeps its own name, whatever
// the attribute passed in is called, because LoadScheme and AttributeIndex find entries by name.
void THighlighter::SetAttribute(int index, const TSchemeAttribute &attribute) {
  if (index < 0 || index >= AttributeCount()) return;
  const std::string name = FAttributes[size_t(index)].Name;
  FAttributes[size_t(index)] = attribute;
  FAttributes[size_t(index)].Name = name;
  emit Changed();
}

// Looks up each own attribute in the scheme, so scheme entries unknown to this language are passed
// over. Changed comes once, after the last entry, and lexers therefore restyle once per scheme.
void THighlighter::LoadScheme(const TColorScheme &scheme) {
  for (TSchemeAttribute &a : FAttributes)
    if (const TSchemeAttribute *s = scheme.Find(a.Name)) {
      a.Background = s->Background;
      a.Foreground = s->Foreground;
      a.Style = s->Style;
    }
  emit Changed();
}

// Reads into a local scheme first, so a failed load leaves the colours as they were and emits
// nothing.
bool THighlighter::LoadSchemeFile(const std::string &fileName) {
  TColorScheme scheme;
  if (!scheme.LoadFromFile(fileName)) return false;
  LoadScheme(scheme);
  return true;
}

TColorScheme THighlighter::Scheme() const {
  TColorScheme s;
  for (const TSchemeAttribute &a : FAttributes) s.Set(a);
  return s;
}

QFont THighlighter::EditorFont() {
  QFont f(QStringLiteral("Courier New"));
  // Qt would otherwise substitute a missing family by itself, possibly with a proportional font.
  if (!QFontDatabase::families().contains(QStringLiteral("Courier New")))
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  // 13 pixels at 96 dots per inch; Scintilla takes sizes in points.
  f.setPointSizeF(9.75);
  return f;
}

namespace {
// Moves each channel from `a` towards `b` by `share` (0 gives a, 1 gives b), rounded to the
// nearest integer: 255 towards 0 by 0.1 is 229.5, plus 0.5 gives 230.
QColor Mix(const QColor &a, const QColor &b, double share) {
  auto m = [share](int x, int y) { return int(x + (y - x) * share + 0.5); };
  return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}
// Weighted brightness on a scale of 0 to 255: pure green (about 150) counts as light, pure red
// (about 76) as dark.
bool IsDark(const QColor &c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() < 128; }
}  // namespace

QColor THighlighter::Paper() const {
  const int space = SpaceAttribute();
  return space >= 0 && Attribute(space).Background >= 0 ? ToQColor(Attribute(space).Background) : QColor(Qt::white);
}

QColor THighlighter::Ink() const {
  const int space = SpaceAttribute();
  return space >= 0 && Attribute(space).Foreground >= 0 ? ToQColor(Attribute(space).Foreground) : QColor(Qt::black);
}

QColor THighlighter::GutterBackground() const {
  const QColor paper = Paper();
  // White paper gives a gutter of 230 in each channel; black paper is mixed with white instead and
  // gives 26.
  return Mix(paper, IsDark(paper) ? QColor(Qt::white) : QColor(Qt::black), 0.1);
}

QColor THighlighter::GutterForeground() const { return Mix(Ink(), GutterBackground(), 0.35); }

// --- lexer

TKolvaLexer::TKolvaLexer(THighlighter &highlighter, QObject *parent)
    : QsciLexerCustom(parent),
      FHighlighter(highlighter),
      FSource(highlighter.NewSource()),
      FBaseFont(THighlighter::EditorFont()) {
  FSource->ResetRangeState();
  FInitialState = FSource->RangeState();
  // No editor is attached yet, so this fills only the lexer's own styles.
  ApplyHighlighter();
  connect(&highlighter, &THighlighter::Changed, this, &TKolvaLexer::ApplyHighlighter);
}

const char *TKolvaLexer::language() const { return FHighlighter.LanguageName(); }

// QScintilla takes an empty description as "no such style", which ends the styles with the
// attribute table.
QString TKolvaLexer::description(int style) const {
  if (style < 0 || style >= FHighlighter.AttributeCount()) return QString();
  return QString::fromLatin1(FHighlighter.Attribute(style).Name.c_str());
}

QColor TKolvaLexer::defaultColor(int style) const {
  if (style >= 0 && style < FHighlighter.AttributeCount() && FHighlighter.Attribute(style).Foreground >= 0)
    return ToQColor(FHighlighter.Attribute(style).Foreground);
  return QColor(Qt::black);
}

QColor TKolvaLexer::defaultPaper(int) const {
  const int space = FHighlighter.SpaceAttribute();
  if (space >= 0 && FHighlighter.Attribute(space).Background >= 0)
    return ToQColor(FHighlighter.Attribute(space).Background);
  return QColor(Qt::white);
}

// A style outside the table, such as the -1 ApplyHighlighter passes, gets the bare base font. For
// the others the attribute's bits replace the base font's own: a bold base font is not bold in a
// style without fsBold.
QFont TKolvaLexer::defaultFont(int style) const {
  QFont f = FBaseFont;
  if (style >= 0 && style < FHighlighter.AttributeCount()) {
    const int s = FHighlighter.Attribute(style).Style;
    f.setBold(s & fsBold);
    f.setItalic(s & fsItalic);
    f.setUnderline(s & fsUnderline);
    f.setStrikeOut(s & fsStrikeOut);
  }
  return f;
}

void TKolvaLexer::ApplyHighlighter() {
  const QColor paper = defaultPaper(0);
  setDefaultPaper(paper);
  setDefaultColor(defaultColor(-1));
  setDefaultFont(defaultFont(-1));
  for (int i = 0; i < FHighlighter.AttributeCount(); ++i) {
    setColor(defaultColor(i), i);
    setPaper(paper, i);
    setFont(defaultFont(i), i);
  }
  if (QsciScintilla *e = editor()) {
    e->setPaper(paper);
    // STYLE_DEFAULT colours the area that holds no text, such as below the last line.
    e->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, QsciScintillaBase::STYLE_DEFAULT, paper);
    e->setMarginsBackgroundColor(FHighlighter.GutterBackground());
    e->setMarginsForegroundColor(FHighlighter.GutterForeground());
    e->recolor();
  }
}

void TKolvaLexer::SetBaseFont(const QFont &font) {
  if (font == FBaseFont) return;
  FBaseFont = font;
  ApplyHighlighter();
}

// Styles the whole lines from the line of `start` to the line of `end`, as
// Scintilla asks. Each line starts in the state stored with the line before
// it (SCI_SETLINESTATE). Scintilla counts everything after an edit as
// unstyled and asks again for the lines it shows next, so a "{" opened on
// line 1 reaches line 5 (and closing it restores line 5) without styling
// more than is asked for.
void TKolvaLexer::styleText(int start, int end) {
  QsciScintilla *e = editor();
  if (!e) return;
  const long length = e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  const long lineCount = e->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
  // `start` may lie within a line, but scan states are known only at line ends, so styling goes
  // back to the line's first byte.
  long line = e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)start);
  const long lastLine = e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)std::min<long>(end, length));
  long pos = e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line);
  int state = line > 0 ? int(e->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, (unsigned long)(line - 1)))
                       : FInitialState;
  startStyling(int(pos));
  for (; line < lineCount; ++line) {
    const long next = line + 1 < lineCount
                          ? e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)(line + 1))
                          : length;
    const long size = next - pos;
    // Points into the document's own buffer, line end characters included, and is fetched anew for
    // each line.
    const char *text = size > 0 ? reinterpret_cast<const char *>(e->SendScintilla(
                                      QsciScintillaBase::SCI_GETRANGEPOINTER, (unsigned long)pos, long(size)))
                                : "";
    FSource->SetRangeState(state);
    FSource->SetLine(std::string_view(text, size_t(size)), int(line));
    long styled = 0;
    while (!FSource->IsLineEnd()) {
      const int len = FSource->TokenEnd() - FSource->TokenStart();
      const int attr = FSource->TokenAttribute();
      setStyling(len, attr < 0 ? 0 : attr);
      styled += len;
      FSource->NextToken();
    }
    // setStyling continues where the last call stopped, so bytes no token covered must be styled
    // too, or all later colours would shift. With 12 bytes and tokens for 10, the last 2 get style
    // 0.
    if (styled < size) setStyling(int(size - styled), 0);
    ++FStyledLines;
    state = FSource->RangeState();
    e->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, (unsigned long)line, long(state));
    pos = next;
    // Tested after styling, so the line holding `end` is included even when `end` is its first
    // byte.
    if (line >= lastLine) break;
  }
}
