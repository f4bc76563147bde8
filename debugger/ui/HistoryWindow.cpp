/*
 * Builds the trace view and keeps its text to a bounded number of lines. The panel creates the
 * controls and a read-only editor; the window wraps one panel, keeps shortcuts to its widgets and
 * appends lines with direct Scintilla messages. "Clear" and the context menu work on the panel's
 * Target, while appending, counting and reading lines work on the window's own editor. The colour
 * scheme is loaded when the window is shown, and closing a dock around the window reaches OnClose
 * through an event filter.
 */
#include "HistoryWindow.h"

#include <Qsci/qsciscintilla.h>

#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>

#include "debugger/unHistorySource.h"
#include "editor/ui/KolvaLexer.h"

using SB = QsciScintillaBase;

THistoryPanel::THistoryPanel(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(4, 4, 4, 0);
  ClearButton = new QPushButton(QStringLiteral("Clear"), this);
  ClearButton->setObjectName(QStringLiteral("BitBtn1"));
  auto *limitLabel = new QLabel(QStringLiteral("&Limit history to:"), this);
  Limit = new QSpinBox(this);
  Limit->setObjectName(QStringLiteral("SpinEdit1"));
  Limit->setRange(100, 1000);
  Limit->setValue(500);
  limitLabel->setBuddy(Limit);
  bar->addWidget(ClearButton);
  bar->addWidget(limitLabel);
  bar->addWidget(Limit);
  bar->addWidget(new QLabel(QStringLiteral("lines."), this));
  bar->addStretch();
  layout->addLayout(bar);

  Editor = new QsciScintilla(this);
  Editor->setObjectName(QStringLiteral("mHistory"));
  // Created before the lexer, which takes it by reference.
  FHighlighter = new THighlighter(TLanguage::PicAsm, this);
  Editor->setLexer(new TKolvaLexer(*FHighlighter, Editor));
  Editor->setMarginWidth(0, 0);
  Editor->setMarginWidth(1, 0);
  Editor->setReadOnly(true);
  Editor->SendScintilla(SB::SCI_SETEDGEMODE, long(SB::EDGE_LINE));
  Editor->SendScintilla(SB::SCI_SETEDGECOLOUR, palette().color(QPalette::Window));
  Editor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Editor, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
    QMenu *menu = NewContextMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise each
    // right click would leave one more child on the panel.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Editor->mapToGlobal(p));
  });
  layout->addWidget(Editor, 1);
  Target = Editor;
  connect(ClearButton, &QPushButton::clicked, this, [this] {
    // Read-only to the user, not to its own button.
    const bool readOnly = Target->isReadOnly();
    // The flag is saved and put back rather than set to true, since Target may be an editor handed
    // over from elsewhere with its own setting.
    Target->setReadOnly(false);
    Target->clear();
    Target->setReadOnly(readOnly);
  });
}

QMenu *THistoryPanel::NewContextMenu(QWidget *parent) {
  auto *menu = new QMenu(parent);
  // The actions look up Target when they are triggered, not when the menu is built.
  menu->addAction(QStringLiteral("&Copy"), QKeySequence::Copy, Target, [this] { Target->copy(); });
  menu->addAction(QStringLiteral("&Paste"), QKeySequence::Paste, Target, [this] { Target->paste(); });
  menu->addAction(QStringLiteral("Select &All"), QKeySequence::SelectAll, Target, [this] { Target->selectAll(); });
  return menu;
}

TfrmHistory::TfrmHistory(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("History"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Panel = new THistoryPanel(this);
  layout->addWidget(Panel);
  BitBtn1 = Panel->ClearButton;
  SpinEdit1 = Panel->Limit;
  mHistory = Panel->Editor;
}

void TfrmHistory::AddHistoryLine(const std::string &text) {
  // Without a debugger the line is made from a program counter of 0 and a null record.
  const std::string line = HistoryLineText(Debugger ? Debugger->HistoryPC() : 0,
                                           Debugger ? Debugger->HistoryRecord() : nullptr, text);
  // The editor is read-only to the user, not to the trace.
  const long length = mHistory->SendScintilla(SB::SCI_GETLENGTH);
  // The line break goes before the new line, not after it, so the text does not end in an empty
  // line that LineCount would count.
  const std::string appended = length > 0 ? "\n" + line : line;
  mHistory->SendScintilla(SB::SCI_SETREADONLY, 0L);
  mHistory->SendScintilla(SB::SCI_APPENDTEXT, uintptr_t(appended.size()), appended.data());
  // With a limit of 500, the append that makes 500 lines removes the first and leaves 499.
  if (LineCount() >= SpinEdit1->value()) {
    const long second = mHistory->SendScintilla(SB::SCI_POSITIONFROMLINE, 1UL);
    mHistory->SendScintilla(SB::SCI_DELETERANGE, 0UL, second);
  }
  mHistory->SendScintilla(SB::SCI_SETREADONLY, 1L);
  const int last = LineCount() - 1;
  mHistory->SendScintilla(SB::SCI_GOTOLINE, (unsigned long)last);
  mHistory->SendScintilla(SB::SCI_SETFIRSTVISIBLELINE,
                          long(std::max(0L, last - mHistory->SendScintilla(SB::SCI_LINESONSCREEN) / 2)));
}

int TfrmHistory::LineCount() const {
  // Scintilla reports one line even for an empty document, so emptiness is tested by length.
  if (mHistory->SendScintilla(SB::SCI_GETLENGTH) == 0) return 0;
  return int(mHistory->SendScintilla(SB::SCI_GETLINECOUNT));
}

std::string TfrmHistory::Line(int index) const {
  QString text = mHistory->text(index);
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  return text.toLocal8Bit().toStdString();
}

void TfrmHistory::FormClose() {
  if (OnClose) OnClose();
}

void TfrmHistory::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  LoadScheme();
}

void TfrmHistory::SetSchemeFile(const std::string &fileName) {
  SchemeFile = fileName;
  if (isVisible()) LoadScheme();
}

void TfrmHistory::LoadScheme() {
  // The error code selects the overload that does not throw; a path that cannot be checked counts
  // as no file and the present colours stay.
  std::error_code ec;
  if (!SchemeFile.empty() && std::filesystem::is_regular_file(SchemeFile, ec))
    Panel->Highlighter()->LoadSchemeFile(SchemeFile);
}

bool TfrmHistory::event(QEvent *event) {
  // The event arrives after the parent has changed, so parentWidget() is the new one. Installing
  // the same filter twice on one dock does not make it run twice.
  if (event->type() == QEvent::ParentChange)
    if (auto *dock = qobject_cast<QDockWidget *>(parentWidget())) dock->installEventFilter(this);
  return QWidget::event(event);
}

bool TfrmHistory::eventFilter(QObject *watched, QEvent *event) {
  // The comparison ignores a dock that the window has since left but that still carries the
  // filter. The event is passed on, so the dock goes on to handle its close.
  if (event->type() == QEvent::Close && watched == parentWidget()) FormClose();
  return QWidget::eventFilter(watched, event);
}
