// The editor's highlighting: THighlighter is one language (a token source
// and the colours and styles of its attributes, loaded from colour schemes);
// TKolvaLexer adapts any highlighter to QScintilla.
//
// The main window owns one THighlighter per language (Pascal, C, Basic, PIC
// assembly, dsPIC assembly); only Pascal and PIC assembly colour pages. A
// QScintilla custom lexer styles exactly one editor, so every page has its
// own TKolvaLexer over the main window's highlighter, with its own token
// source instance (sources keep scan state); a scheme loaded into the
// highlighter reaches every lexer over it.
//
// Styles: style number = attribute index, description = attribute name;
// every style's paper is the "Space" attribute's background. Text is bytes
// (code page 0): the lexer styles each byte with its token's attribute.
#pragma once
#include <QColor>
#include <QFont>
#include <QObject>
#include <Qsci/qscilexercustom.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/unColorScheme.h"
#include "editor/unTokenSource.h"

enum class TLanguage { Pascal, C, Basic, PicAsm, DsPicAsm };

class THighlighter : public QObject {
  Q_OBJECT
public:
  explicit THighlighter(TLanguage language, QObject *parent = nullptr);

  TLanguage Language() const { return FLanguage; }
  const char *LanguageName() const;
  // A fresh token source of the language (each lexer scans with its own).
  std::unique_ptr<TTokenSource> NewSource() const;
  int AttributeCount() const { return int(FAttributes.size()); }
  // Attribute i: name, colours (0xRRGGBB, -1 none) and style bits.
  const TSchemeAttribute &Attribute(int index) const { return FAttributes.at(size_t(index)); }
  int AttributeIndex(const std::string &name) const;  // -1 when absent
  void SetAttribute(int index, const TSchemeAttribute &attribute);
  // The attribute of an editor role (TTokenSource::DefaultAttribute).
  int DefaultAttribute(int role) const { return FRoles->DefaultAttribute(role); }
  int SpaceAttribute() const { return DefaultAttribute(4); }

  // Loads every attribute the scheme names; others keep their values.
  void LoadScheme(const TColorScheme &scheme);
  // Loads a ".col" file; false when it is missing or unreadable.
  bool LoadSchemeFile(const std::string &fileName);
  // The attributes as a scheme (for saving).
  TColorScheme Scheme() const;

  // The editor font: "Courier New" of 13 pixels (9.75 points), the
  // system's fixed font where it is missing.
  static QFont EditorFont();
  // The paper and the text colour of the "Space" attribute (white and
  // black where it has none).
  QColor Paper() const;
  QColor Ink() const;
  // The gutter (line numbers and marks) in the scheme's own light: its
  // paper a shade towards the middle, so a dark scheme gets a dark gutter;
  // the numbers between the text colour and that shade.
  QColor GutterBackground() const;
  QColor GutterForeground() const;

signals:
  void Changed();

private:
  TLanguage FLanguage;
  std::unique_ptr<TTokenSource> FRoles;  // answers DefaultAttribute
  std::vector<TSchemeAttribute> FAttributes;
};

class TKolvaLexer : public QsciLexerCustom {
  Q_OBJECT
public:
  explicit TKolvaLexer(THighlighter &highlighter, QObject *parent = nullptr);

  THighlighter &Highlighter() const { return FHighlighter; }
  const char *language() const override;
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QColor defaultPaper(int style) const override;
  QFont defaultFont(int style) const override;
  void styleText(int start, int end) override;
  // Line states of this lexer's language start at the source's reset state.
  int InitialState() const { return FInitialState; }
  // Takes the highlighter's colours and styles into every style now.
  void ApplyHighlighter();
  // The font every style is drawn in (with its attribute's style bits);
  // THighlighter::EditorFont() until the editor options say otherwise.
  void SetBaseFont(const QFont &font);
  const QFont &BaseFont() const { return FBaseFont; }
  // Lines styled since construction (for tests of the restyling range).
  long StyledLines() const { return FStyledLines; }

private:
  THighlighter &FHighlighter;
  std::unique_ptr<TTokenSource> FSource;
  int FInitialState = 0;
  long FStyledLines = 0;
  QFont FBaseFont;
};
