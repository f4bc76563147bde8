/*
 * Two small tool windows over models that do the real work. The first asks its clock model for
 * ready-made texts, puts them into edits and hands a typed frequency back to the model; the second
 * mirrors a breakpoint list in a two-column tree. Neither window follows its model by itself:
 * UpdateDisplay and RefreshList fetch everything anew, so a change made directly in a model shows
 * after the next such call. Tree rows and list entries share their index, which is how a double
 * click finds its breakpoint.
 */
#include "SmallWindows.h"

#include <QDockWidget>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "platform/ui/PathText.h"
#include "platform/ui/ScrollingControls.h"

namespace {
// Reads one character per byte, so bytes that are not valid UTF-8 still convert; the explicit size
// keeps the text whole if it holds a zero byte.
QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }
// Splits 0xRRGGBB into its parts: 0xAFEE82 gives red 175, green 238, blue 130. The red part is not
// masked, so the bits above it must be zero.
QColor Rgb(unsigned C) { return QColor(int(C >> 16), int((C >> 8) & 0xFF), int(C & 0xFF)); }
}  // namespace

TfrmWatchClock::TfrmWatchClock(TPresenter &Presenter, QWidget *Parent) : QWidget(Parent), FPresenter(Presenter) {
  setObjectName("frmWatchClock");
  setWindowTitle("Stopwatch");
  setWindowFlag(Qt::Tool);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // The rows keep the size their text needs wherever the window is docked:
  // a place lower or narrower than the form scrolls it rather than squeeze
  // it.
  ScrollControls(*this, "ClockScroll");
  auto *form = FForm = ScrolledControls(*this);
  auto *layout = new QVBoxLayout(form);
  auto *grid = new QGridLayout;
  grid->addWidget(new QLabel("Cycles:", form), 0, 1);
  grid->addWidget(new QLabel("Time:", form), 0, 2);
  auto edit = [&](int row, int col, const char *hint) {
    auto *e = new QLineEdit(form);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    e->setToolTip(hint);
    // Room for a count of billions with its separators, no more: the two
    // columns fit a dock beside the editor.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("9,999,999,999")) + 12);
    grid->addWidget(e, row, col);
    return e;
  };
  grid->addWidget(new QLabel("Current Count:", form), 1, 0);
  CurrentCount = edit(1, 1, "Total count of cycles since the Debugger was started");
  CurrentTime = edit(1, 2, "Cumulative count since the debugger was started");
  grid->addWidget(new QLabel("Delta:", form), 2, 0);
  DeltaCount = edit(2, 1, "Count change since the last Debugger action");
  DeltaTime = edit(2, 2, "Difference in count since the last debugger action");
  grid->addWidget(new QLabel("Stopwatch:", form), 3, 0);
  StopwatchCount = edit(3, 1, "Count since the last reset");
  StopwatchTime = edit(3, 2, "Difference in count since the last reset to zero");
  layout->addLayout(grid);
  auto *row = new QHBoxLayout;
  ResetButton = new QPushButton("Reset To &Zero", form);
  ResetButton->setAutoDefault(false);
  row->addWidget(ResetButton);
  row->addStretch();
  row->addWidget(new QLabel("Clock:", form));
  ClockEdit = new QLineEdit(form);
  ClockEdit->setFixedWidth(70);
  ClockEdit->setToolTip("Clock used in simulation. Does not affect HEX file");
  row->addWidget(ClockEdit);
  row->addWidget(new QLabel("MHz", form));
  layout->addLayout(row);
  CloseButton = new QPushButton("Close", form);
  CloseButton->setDefault(true);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(CloseButton);
  layout->addLayout(bottom);
  // The reset changes the model alone, so the display has to be refreshed by hand.
  connect(ResetButton, &QPushButton::clicked, this, [this] {
    Clock.ResetToZero();
    UpdateDisplay();
  });
  connect(CloseButton, &QPushButton::clicked, this, &TfrmWatchClock::CloseWindow);
  // This signal comes on Enter and on loss of focus, so a typed frequency is taken over before
  // another control is used.
  connect(ClockEdit, &QLineEdit::editingFinished, this, &TfrmWatchClock::ClockEditDone);
  Clock.ResetCounters();
}

void TfrmWatchClock::CloseWindow() {
  // Docked, the window is the dock's content: closing the content alone
  // would leave an empty dock behind.
  if (auto *dock = qobject_cast<QDockWidget *>(parentWidget()))
    dock->close();
  else
    close();
}

void TfrmWatchClock::keyPressEvent(QKeyEvent *Event) {
  // Enter on the numeric keypad carries the keypad modifier; it is masked out so that this key
  // counts as plain. With Shift, Ctrl or Alt the key goes to the base class.
  const bool plain = !(Event->modifiers() & ~Qt::KeypadModifier);
  if (Event->key() == Qt::Key_Escape && plain) {
    CloseWindow();
    return;
  }
  // Enter presses the default button, Close, wherever the focus is but on
  // another button (which Enter presses instead). The clock edit has read
  // its text before (its editing finished).
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && plain) {
    // A disabled button that still has the focus cannot be clicked, so Close takes the key
    // instead.
    auto *button = qobject_cast<QAbstractButton *>(focusWidget());
    (button && button->isEnabled() ? button : CloseButton)->click();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TfrmWatchClock::UpdateDisplay() {
  // The texts come from a single call, so the counts and times shown together belong to the same
  // reading.
  const TWatchClockModel::TTexts t = Clock.UpdateDisplay();
  CurrentCount->setText(L1(t.CurrentCount));
  CurrentTime->setText(L1(t.CurrentTime));
  DeltaCount->setText(L1(t.DeltaCount));
  DeltaTime->setText(L1(t.DeltaTime));
  StopwatchCount->setText(L1(t.StopwatchCount));
  StopwatchTime->setText(L1(t.StopwatchTime));
  // The clock edit is left alone while it has the focus, or a refresh would overwrite a half-typed
  // frequency.
  if (!ClockEdit->hasFocus()) ClockEdit->setText(L1(t.Clock));
}

// A rejected text stays in the edit after the message; the next UpdateDisplay that finds the edit
// without focus puts the model's own text back.
void TfrmWatchClock::ClockEditDone() {
  const std::string text = ClockEdit->text().toStdString();
  if (!Clock.SetClockText(text)) FPresenter.MessageDlg(TWatchClockModel::ClockErrorText(text), TMsgKind::Error, mbOK);
}

void TfrmWatchClock::showEvent(QShowEvent *Event) {
  // Docked, the place is at least as high as the rows (the windows beside
  // it give way), also when it is shown again.
  if (qobject_cast<QDockWidget *>(parentWidget())) setMinimumHeight(FForm->sizeHint().height());
  QWidget::showEvent(Event);
  UpdateDisplay();
}

// The reference is bound once for the life of the window, so a list passed in must outlive it.
// Without one the window works on its own member list.
TfrmViewBreakPoints::TfrmViewBreakPoints(TBreakpointList *AList, QWidget *Parent)
    : QWidget(Parent), List(AList ? *AList : FOwnList) {
  setObjectName("frmViewBreakPoints");
  setWindowTitle("Breakpoints");
  setWindowFlag(Qt::Tool);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(270, 220);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  View = new QTreeWidget(this);
  View->setObjectName("ListView1");
  View->setColumnCount(2);
  View->setHeaderLabels({"Unit", "Line Number"});
  View->setColumnWidth(0, 150);
  View->setColumnWidth(1, 100);
  View->setRootIsDecorated(false);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(View);
  // An item that is not at top level gives row -1, which ItemDoubleClicked rejects.
  connect(View, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem *Item) { ItemDoubleClicked(View->indexOfTopLevelItem(Item)); });
  // The callbacks are still unbound here, so this first filling uses the inactive colours;
  // RefreshList has to run again once AdvancedBreakpointsActive is set.
  RefreshList();
}

void TfrmViewBreakPoints::AddBreakpoint(int32_t Line, const std::string &FileName, int32_t Key) {
  List.AddBreakpoint(Line, FileName, Key);
  RefreshList();
}

void TfrmViewBreakPoints::RemoveBreakpoint(int32_t Line, const std::string &FileName) {
  // The tree is rebuilt only if the list reports that it removed something.
  if (List.RemoveBreakpoint(Line, FileName)) RefreshList();
}

void TfrmViewBreakPoints::SetAdvancedBreakpoints(const std::vector<std::string> *Lines) {
  List.SetAdvancedBreakpoints(Lines);
  RefreshList();
}

// While advanced breakpoints are active, their rows have a green background and the source
// breakpoints a grey text, as these are out of use. Otherwise the advanced rows have a grey
// background and the source rows the default colours.
void TfrmViewBreakPoints::RefreshList() {
  // An unbound callback counts as inactive.
  const bool active = AdvancedBreakpointsActive && AdvancedBreakpointsActive();
  View->clear();
  for (int i = 0; i < List.Count(); ++i) {
    const TBreakpoint &b = List.Items(i);
    auto *item = new QTreeWidgetItem(View, {PathText(b.Caption), L1(b.LineText)});
    if (TBreakpointList::IsAdvanced(b)) {
      for (int c = 0; c < 2; ++c) item->setBackground(c, Rgb(active ? AdvancedActiveColor : AdvancedIdleColor));
    } else if (active) {
      for (int c = 0; c < 2; ++c) item->setForeground(c, QColor(192, 192, 192));
    }
  }
}

void TfrmViewBreakPoints::ItemDoubleClicked(int Row) {
  if (Row < 0 || Row >= List.Count()) return;
  const TBreakpoint &b = List.Items(Row);
  if (TBreakpointList::IsAdvanced(b)) {
    if (OnAdvancedBreakpoints) OnAdvancedBreakpoints();
    return;
  }
  if (OnGotoBreakpoint && !Trim(b.Caption).empty()) OnGotoBreakpoint(b.Caption, TextToIntDef(b.LineText, 0));
}
