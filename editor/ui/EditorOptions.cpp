/*
 * Carries a set of editor options between a dialog and Scintilla controls. The dialog fills its
 * widgets from a TEditorOptions and builds a new one from them in Options(), and Apply writes such
 * a set to an editor. The caret shapes stay behind as dynamic properties of the editor, where a
 * handler connected once reads them whenever the control reports an update.
 */
#include "EditorOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

#include "ColorCombo.h"

#include "KolvaLexer.h"

using SB = QsciScintillaBase;

namespace {
const char *const InsertCaretProperty = "kolvaInsertCaret";
const char *const OverwriteCaretProperty = "kolvaOverwriteCaret";
const char *const CaretHookProperty = "kolvaCaretHook";

long CaretStyle(int shape) {
  return shape == int(TCaretShape::Block) ? long(SB::CARETSTYLE_BLOCK) : long(SB::CARETSTYLE_LINE);
}

// The caret of the mode the editor is in.
void FollowInsertMode(QsciScintilla &e) {
  // The overtype state picks which of the two stored shapes counts. Apply must have set both
  // properties, since a missing one reads as 0, the line caret.
  const bool overwrite = e.SendScintilla(SB::SCI_GETOVERTYPE) != 0;
  const long style = CaretStyle(e.property(overwrite ? OverwriteCaretProperty : InsertCaretProperty).toInt());
  // This runs on every update notification, so the style is sent only when it differs.
  if (e.SendScintilla(SB::SCI_GETCARETSTYLE) != style) e.SendScintilla(SB::SCI_SETCARETSTYLE, style);
}
}  // namespace

TEditorOptions::TEditorOptions() : Font(THighlighter::EditorFont()) {}

// Compares every field, and != is its negation. A new option has to be added here too, or a change
// to it alone would go unnoticed.
bool TEditorOptions::operator==(const TEditorOptions &o) const {
  return Font == o.Font && TabWidth == o.TabWidth && RightEdge == o.RightEdge && RightEdgeColor == o.RightEdgeColor &&
         WordWrap == o.WordWrap && InsertCaret == o.InsertCaret && OverwriteCaret == o.OverwriteCaret &&
         ExtraLineSpacing == o.ExtraLineSpacing && Gutter == o.Gutter && MaxUndo == o.MaxUndo;
}

void TEditorOptions::Apply(QsciScintilla &e) const {
  // A lexer's style fonts take precedence over the editor's own font, so with a TKolvaLexer the
  // font has to go to the lexer.
  if (auto *lexer = dynamic_cast<TKolvaLexer *>(e.lexer()))
    lexer->SetBaseFont(Font);
  else
    e.setFont(Font);
  e.setTabWidth(TabWidth);
  if (RightEdge > 0) {
    e.setEdgeMode(QsciScintilla::EdgeLine);
    e.setEdgeColumn(RightEdge);
    e.setEdgeColor(QColor(QRgb(uint32_t(RightEdgeColor) | 0xFF000000u)));
  } else {
    e.setEdgeMode(QsciScintilla::EdgeNone);
  }
  e.setWrapMode(WordWrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
  // The extra pixels are split above and below the text, the odd one going below: 5 becomes 2
  // above and 3 below.
  e.SendScintilla(SB::SCI_SETEXTRAASCENT, long(ExtraLineSpacing / 2));
  e.SendScintilla(SB::SCI_SETEXTRADESCENT, long(ExtraLineSpacing - ExtraLineSpacing / 2));
  if (!Gutter) {
    e.setMarginWidth(0, 0);
    // Widths are restored only when both margins are closed, so applying options again leaves a
    // gutter that is already open at its present widths.
    e.setMarginWidth(1, 0);
  } else if (e.marginWidth(0) == 0 && e.marginWidth(1) == 0) {
    e.setMarginWidth(0, 16);
    e.setMarginWidth(1, QStringLiteral("000000"));
  }
  const bool undo = MaxUndo > 0;
  // The history is emptied before collection stops, because steps recorded earlier would no longer
  // match a text that changes unrecorded.
  if (!undo) e.SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
  e.SendScintilla(SB::SCI_SETUNDOCOLLECTION, long(undo));

  e.setProperty(InsertCaretProperty, int(InsertCaret));
  e.setProperty(OverwriteCaretProperty, int(OverwriteCaret));
  // The flag keeps repeated calls from connecting a second handler. The handler captures only the
  // editor and reads the shapes from its properties, so later calls take effect without
  // reconnecting, and the TEditorOptions object need not outlive this call.
  if (!e.property(CaretHookProperty).toBool()) {
    e.setProperty(CaretHookProperty, true);
    QObject::connect(&e, &SB::SCN_UPDATEUI, &e, [&e](int) { FollowInsertMode(e); });
  }
  // Shows the right caret at once instead of at the next update.
  FollowInsertMode(e);
}

// --- the dialog

TEditorOptionsDialog::TEditorOptionsDialog(const TEditorOptions &options, QWidget *parent)
    : QDialog(parent), FOptions(options) {
  setObjectName(QStringLiteral("EditorOptionsDialog"));
  setWindowTitle(QStringLiteral("Editor Options"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  auto *fontRow = new QHBoxLayout();
  FontCombo = new QFontComboBox(this);
  FontCombo->setObjectName(QStringLiteral("FontCombo"));
  FontCombo->setFontFilters(QFontComboBox::MonospacedFonts);
  FontCombo->setCurrentFont(options.Font);
  // Sizes in whole points, as the user picks them; the 13-pixel font of a
  // first start (9.75 points) shows as 10 and keeps its size until the user
  // picks another.
  FontSize = new QSpinBox(this);
  FontSize->setObjectName(QStringLiteral("FontSize"));
  FontSize->setRange(6, 48);
  // pointSizeF() is negative for a font sized in pixels; 9.75 then stands in and shows as 10.
  FontSize->setValue(qRound(options.Font.pointSizeF() > 0 ? options.Font.pointSizeF() : 9.75));
  // Read back from the box, after rounding and the limits of 6 to 48, so that Options() can tell
  // an untouched size from a picked one.
  FInitialFontSize = FontSize->value();
  fontRow->addWidget(FontCombo, 1);
  fontRow->addWidget(FontSize);
  // A row of two controls: the label names its mnemonic's target itself.
  auto *fontLabel = new QLabel(QStringLiteral("&Font:"), this);
  fontLabel->setObjectName(QStringLiteral("FontLabel"));
  fontLabel->setBuddy(FontCombo);
  form->addRow(fontLabel, fontRow);
  auto spin = [&](const char *name, const char *label, int lo, int hi, int value) {
    auto *box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    // The range comes before the value: a spin box starts with 0 to 99 and would cut an undo depth
    // of 1024 down to 99.
    box->setRange(lo, hi);
    box->setValue(value);
    form->addRow(QString::fromUtf8(label), box);
    return box;
  };
  TabWidth = spin("TabWidth", "&Tab width:", 1, 64, options.TabWidth);
  RightEdge = spin("RightEdge", "&Right edge:", 0, 1024, options.RightEdge);
  RightEdgeColor = new TColorCombo(this);
  RightEdgeColor->setObjectName(QStringLiteral("RightEdgeColor"));
  // The member is declared as a plain QComboBox, but it must hold a TColorCombo: this line and
  // Options() both cast it without a check.
  static_cast<TColorCombo *>(RightEdgeColor)->SetColor(options.RightEdgeColor);
  form->addRow(QStringLiteral("Right edge &colour:"), RightEdgeColor);
  auto caret = [&](const char *name, const char *label, TCaretShape shape) {
    auto *box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    // The order of the items must match the values of TCaretShape, because the index is converted
    // to and from the enum directly.
    box->addItems({QStringLiteral("Vertical line"), QStringLiteral("Block")});
    box->setCurrentIndex(int(shape));
    form->addRow(QString::fromUtf8(label), box);
    return box;
  };
  InsertCaret = caret("InsertCaret", "&Insert caret:", options.InsertCaret);
  OverwriteCaret = caret("OverwriteCaret", "&Overwrite caret:", options.OverwriteCaret);
  ExtraLineSpacing = spin("ExtraLineSpacing", "E&xtra line spacing:", 0, 20, options.ExtraLineSpacing);
  MaxUndo = spin("MaxUndo", "&Undo (0 = off):", 0, 100000, options.MaxUndo);
  WordWrap = new QCheckBox(QStringLiteral("&Word wrap"), this);
  WordWrap->setObjectName(QStringLiteral("WordWrap"));
  WordWrap->setChecked(options.WordWrap);
  Gutter = new QCheckBox(QStringLiteral("Show &gutter"), this);
  Gutter->setObjectName(QStringLiteral("Gutter"));
  Gutter->setChecked(options.Gutter);
  form->addRow(QString(), WordWrap);
  form->addRow(QString(), Gutter);
  layout->addLayout(form);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

TEditorOptions TEditorOptionsDialog::Options() const {
  // Starts from the options the dialog was given, so a field without a control would pass through
  // unchanged.
  TEditorOptions o = FOptions;
  const double size = FOptions.Font.pointSizeF();
  o.Font = FontCombo->currentFont();
  // A fractional size survives as long as the box shows its first value: 9.75 shows as 10 and
  // comes back as 9.75, while picking 12 gives 12. A font without a point size takes the box's
  // value in either case.
  if (FontSize->value() != FInitialFontSize || size <= 0)
    o.Font.setPointSize(FontSize->value());
  else
    o.Font.setPointSizeF(size);
  // The hint and the fixed pitch steer Qt to a monospaced substitute when the family is not
  // installed.
  o.Font.setStyleHint(QFont::Monospace);
  o.Font.setFixedPitch(true);
  o.TabWidth = TabWidth->value();
  o.RightEdge = RightEdge->value();
  o.RightEdgeColor = static_cast<TColorCombo *>(RightEdgeColor)->Color();
  // "Default" reads as -1, which is no colour for the edge line: Apply would turn it into
  // 0xFFFFFFFF, white. It becomes the struct's own default grey instead.
  if (o.RightEdgeColor < 0) o.RightEdgeColor = 0xC0C0C0;
  o.WordWrap = WordWrap->isChecked();
  o.InsertCaret = TCaretShape(InsertCaret->currentIndex());
  o.OverwriteCaret = TCaretShape(OverwriteCaret->currentIndex());
  o.ExtraLineSpacing = ExtraLineSpacing->value();
  o.Gutter = Gutter->isChecked();
  o.MaxUndo = MaxUndo->value();
  return o;
}
