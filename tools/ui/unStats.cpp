/*
 * Shows the memory use, routines, call tree, registers and ROM listing of a build in a tabbed
 * window. The constructor builds empty pages once; every non-spontaneous show event runs FormShow,
 * which empties most views, loads DebugFile through LoadStatistics and refills the pages from it.
 * DebugFileName, DeviceName, RomSize and RamSize must therefore be set before the window is shown.
 * LoadCallerTree finds MaxDepth, which TreeView1Click later passes on when it looks up the
 * selected routine. The texts over the memory bars are kept as a property of their chart, so that
 * they can be placed again whenever its plot area changes.
 */
#include "unStats.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFormLayout>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "platform/SafeFile.h"
#include "tools/unStatsData.h"

namespace {

// Bytes map one to one to the first 256 Unicode characters, so text taken from DebugFile into a
// widget comes back unchanged through Std.
QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }
std::string Std(const QString &S) { return S.toLatin1().toStdString(); }

// The bars of the memory charts: red 0x40, green 0x80, blue 0x80.
const QColor BarColor(0x40, 0x80, 0x80);
// Serves twice: as the chart property that holds the mark texts, and as the tag in data slot 0 by
// which PlaceBarMarks recognises its own text items.
const char *const MarkKey = "kolva-bar-marks";

QChart *NewChart(const QString &title) {
  auto *chart = new QChart;
  chart->setTitle(title);
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  return chart;
}

QLineEdit *ReadOnlyEdit(QWidget *parent) {
  auto *e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}

QTableWidget *RegisterTable(QWidget *parent) {
  auto *t = new QTableWidget(0, 2, parent);
  t->setHorizontalHeaderLabels({"Address", "Register"});
  t->verticalHeader()->hide();
  t->horizontalHeader()->setStretchLastSection(true);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return t;
}

// The row count is set first because setItem needs an existing cell. The table owns the items and
// deletes those it replaces or loses when it shrinks.
void FillRegisters(QTableWidget *t, const std::vector<TStatsRegister> &rows) {
  t->setRowCount(int(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    t->setItem(int(i), 0, new QTableWidgetItem(L1(rows[i].Address)));
    t->setItem(int(i), 1, new QTableWidgetItem(L1(rows[i].Name)));
  }
}

// A bar series of one set with the bars' labels as categories.
void FillBars(QChart *chart, QBarSeries *series, const std::vector<TStatsBar> &bars, bool withLabel) {
  // Clearing the series deletes its old bar set. removeAxis hands the axis back to the caller, so
  // each one must be deleted here, or every showing would leave its axes behind.
  series->clear();
  for (QAbstractAxis *axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  auto *set = new QBarSet(QStringLiteral("locations"));
  set->setColor(BarColor);
  QStringList categories, marks;
  int32_t total = 0;
  // The total is needed before the first mark is made, since BarMarkText receives it with each
  // bar; hence two passes over the bars.
  for (const TStatsBar &b : bars) total += b.Value;
  for (const TStatsBar &b : bars) {
    *set << b.Value;
    categories << b.Label;
    marks << L1(BarMarkText(b, total, withLabel));
  }
  series->append(set);
  auto *x = new QBarCategoryAxis;
  x->append(categories);
  auto *y = new QValueAxis;
  // The upper end is the larger of the first two bars, and at least 1 so that empty or all-zero
  // data still gives a usable axis. Values 300 and 1748 give 0 to 1748, which applyNiceNumbers
  // then widens to round ticks. A third bar would not count towards the range.
  y->setRange(0, std::max(1, std::max(bars.empty() ? 0 : bars[0].Value, bars.size() > 1 ? bars[1].Value : 0)));
  y->applyNiceNumbers();
  y->setLabelFormat("%d");
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // An axis has to belong to the chart before a series can be attached to it, so both addAxis
  // calls come first.
  series->attachAxis(x);
  series->attachAxis(y);
  // The marks outlive this call on the chart, because a later resize places them again without
  // access to the bars.
  chart->setProperty(MarkKey, marks);
}

}  // namespace

TfrmStatistics::TfrmStatistics(TPresenter &Presenter, QWidget *Parent) : QWidget(Parent), FPresenter(Presenter) {
  setObjectName("frmStatistics");
  setWindowTitle("Statistics");
  // Qt::Window keeps this a window of its own even when a parent is given; without it the widget
  // would be embedded in the parent.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  resize(760, 540);
  auto *layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->addTab(CreateMemoryPage(), "Memory usage");
  PageControl1->addTab(CreateRoutineSizesPage(), "Procedures (sizes)");
  PageControl1->addTab(CreateRoutinePlacesPage(), "Procedures (locations)");
  PageControl1->addTab(CreateDetailsPage(), "Procedures (details)");
  PageControl1->addTab(CreateRamPage(), "RAM");
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFont(QFont("Monospace"));
  // Tab stops are eight blanks wide, measured in the font just set, so the font must be chosen
  // before this line.
  Memo1->setTabStopDistance(QFontMetricsF(Memo1->font()).horizontalAdvance(' ') * 8);
  PageControl1->addTab(Memo1, "ROM");
  layout->addWidget(PageControl1);
}

TfrmStatistics::~TfrmStatistics() = default;

QWidget *TfrmStatistics::CreateMemoryPage() {
  auto *page = new QSplitter(Qt::Horizontal);
  Chart3 = NewChart("RAM Memory Usage (locations)");
  BarSeries1 = new QBarSeries;
  Chart3->addSeries(BarSeries1);
  Chart1 = NewChart("ROM Memory Usage (locations)");
  Series1 = new QBarSeries;
  Chart1->addSeries(Series1);
  int i = 0;
  // The RAM chart comes first and so stands on the left, with its view in FMemoryViews[0]; the ROM
  // view is in FMemoryViews[1].
  for (QChart *chart : {Chart3, Chart1}) {
    auto *view = new QChartView(chart, page);
    view->setRenderHint(QPainter::Antialiasing);
    FMemoryViews[i++] = view;
    // The marks are plain graphics items at pixel positions, which the chart does not move itself.
    // Each change of the plot area, such as a resize, must place them anew.
    connect(chart, &QChart::plotAreaChanged, this, [this, chart] { PlaceBarMarks(chart); });
  }
  return page;
}

QWidget *TfrmStatistics::CreateRoutineSizesPage() {
  Chart2 = NewChart("ROM usage by procedure (ROM locations)");
  Series2 = new QHorizontalBarSeries;
  Series2->setLabelsVisible(true);
  Series2->setLabelsFormat("@value");
  Chart2->addSeries(Series2);
  return new QChartView(Chart2);
}

QWidget *TfrmStatistics::CreateRoutinePlacesPage() {
  Chart4 = NewChart("Procedures by ROM location");
  Series3 = new QHorizontalStackedBarSeries;
  Chart4->addSeries(Series3);
  return new QChartView(Chart4);
}

QWidget *TfrmStatistics::CreateDetailsPage() {
  Splitter3 = new QSplitter(Qt::Horizontal);
  TreeView1 = new QTreeWidget(Splitter3);
  TreeView1->setHeaderHidden(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The splitter takes a tree width from 130 to 270 pixels only.
  TreeView1->setMinimumWidth(130);
  TreeView1->setMaximumWidth(270);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  auto *menu = new QMenu(this);
  QAction *expand = menu->addAction("&Expand All", this, &TfrmStatistics::ExpandAll1Click);
  expand->setShortcut(QKeySequence("Ctrl+E"));
  QAction *collapse = menu->addAction("&Collapse all", this, &TfrmStatistics::Collapseall1Click);
  collapse->setShortcut(QKeySequence("Ctrl+L"));
  // The actions are added to the tree as well as to the menu, because a WidgetWithChildrenShortcut
  // works only while a widget that holds the action, or a child of it, has the focus.
  for (QAction *a : {expand, collapse}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    TreeView1->addAction(a);
  }
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint &p) { menu->popup(TreeView1->viewport()->mapToGlobal(p)); });
  // Both signals are needed: currentItemChanged also covers moves by keyboard, while itemClicked
  // refreshes the details when the item clicked is already the current one. A click on another
  // item runs the handler twice, which merely sets the same texts again.
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Click(); });

  auto *details = new QWidget(Splitter3);
  auto *form = new QFormLayout(details);
  edUnit = ReadOnlyEdit(details);
  edProcName = ReadOnlyEdit(details);
  edRealName = ReadOnlyEdit(details);
  edSize = ReadOnlyEdit(details);
  edReturnType = ReadOnlyEdit(details);
  edStartAddress = ReadOnlyEdit(details);
  edStartAddressHEX = ReadOnlyEdit(details);
  edEndAddress = ReadOnlyEdit(details);
  edEndAddressHEX = ReadOnlyEdit(details);
  edDepth = ReadOnlyEdit(details);
  auto pair = [details](QLineEdit *a, QLineEdit *b) {
    auto *row = new QWidget(details);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(a);
    h->addWidget(b);
    return row;
  };
  form->addRow("Unit:", edUnit);
  form->addRow("Procedure Name:", edProcName);
  form->addRow("Real Name:", edRealName);
  form->addRow("Size:", edSize);
  form->addRow("Return Type:", edReturnType);
  form->addRow("Start Address:", pair(edStartAddress, edStartAddressHEX));
  form->addRow("End Address:", pair(edEndAddress, edEndAddressHEX));
  form->addRow("Max Stack Depth:", edDepth);
  // The hexadecimal edits follow the decimal ones through textChanged, so code that sets an
  // address writes only the decimal edit.
  connect(edStartAddress, &QLineEdit::textChanged, this,
          [this](const QString &t) { edStartAddressHEX->setText(L1(AddressHexText(Std(t)))); });
  connect(edEndAddress, &QLineEdit::textChanged, this,
          [this](const QString &t) { edEndAddressHEX->setText(L1(AddressHexText(Std(t)))); });
  Splitter3->setStretchFactor(1, 1);
  Splitter3->setSizes({180, 400});
  return Splitter3;
}

QWidget *TfrmStatistics::CreateRamPage() {
  auto *page = new QWidget;
  auto *h = new QHBoxLayout(page);
  // The table parameter is a reference to the member pointer, so the call itself stores the new
  // table in ValueListEditor5 or ValueListEditor4.
  auto column = [page, h](const char *heading, QTableWidget *&table) {
    auto *v = new QVBoxLayout;
    v->addWidget(new QLabel(heading, page));
    table = RegisterTable(page);
    v->addWidget(table);
    h->addLayout(v);
  };
  column("General purpose registers (GPR)", ValueListEditor5);
  column("Special function registers (SFR)", ValueListEditor4);
  return page;
}

void TfrmStatistics::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. They keep the present contents; only a show from within the program reloads the
  // file.
  if (!Event->spontaneous()) FormShow();
}

// Resets MaxDepth so that LoadCallerTree searches for the maximum afresh. BarSeries1 is not
// emptied here: FillBars does that when new bars arrive, and FormShow when the load fails.
void TfrmStatistics::ClearView() {
  Memo1->clear();
  MaxDepth = 0;
  Series1->clear();
  Series2->clear();
  Series3->clear();
  ValueListEditor5->setRowCount(0);
  ValueListEditor4->setRowCount(0);
}

void TfrmStatistics::FormShow() {
  ClearView();
  // Everything below reads DebugFile, so the load has to come first, and a failed one ends the
  // showing after its message.
  const TStatsLoad load = LoadStatistics(DebugFile, DebugFileName);
  if (load != TStatsLoad::Ok) {
    BarSeries1->clear();
    FPresenter.MessageDlg(StatsLoadMessage(load, DebugFileName), TMsgKind::Error, mbOK);
    return;
  }
  ShowMemoryCharts();
  ShowRoutineCharts();
  LoadCallerTree();
  QStringList listing;
  for (const std::string &line : StatisticsListing(DebugFile, DeviceName)) listing << L1(line);
  Memo1->setPlainText(listing.join('\n'));
  std::vector<TStatsRegister> gpr, sfr;
  RegisterLists(DebugFile, DeviceName, gpr, sfr);
  FillRegisters(ValueListEditor5, gpr);
  FillRegisters(ValueListEditor4, sfr);
}

// All bars are computed before either chart is touched. The marks are placed explicitly
// afterwards, because new values need not change the plot area and so may raise no signal.
void TfrmStatistics::ShowMemoryCharts() {
  try {
    std::vector<TStatsBar> rom, ram;
    MemoryBars(DebugFile, DeviceName, RomSize, RamSize, rom, ram);
    FillBars(Chart1, Series1, rom, true);
    FillBars(Chart3, BarSeries1, ram, false);
    PlaceBarMarks(Chart1);
    PlaceBarMarks(Chart3);
  } catch (const std::exception &) {
    FPresenter.MessageDlg("Error occured.", TMsgKind::Error, mbOK);
  }
}

void TfrmStatistics::ShowRoutineCharts() {
  try {
    // The routines are fetched before the old axes are removed, so an exception here leaves the
    // axes in place beside the series that ClearView has already emptied.
    const std::vector<TStatsRoutine> routines = RoutineSizes(DebugFile, DeviceName);
    for (QChart *chart : {Chart2, Chart4})
      for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
      }
    QStringList names;
    auto *sizes = new QBarSet("Size");
    sizes->setColor(BarColor);
    // The place chart: a transparent offset up to the start, then the
    // routine's span; the offset's mark shows the start address.
    auto *offset = new QBarSet("Start");
    offset->setColor(Qt::transparent);
    offset->setBorderColor(Qt::transparent);
    offset->setLabelColor(Qt::black);
    auto *span = new QBarSet("Span");
    span->setColor(BarColor);
    span->setLabelColor(Qt::transparent);
    // Starts at 1, as does the largest size below, so that a build without routines still gets an
    // axis of some length.
    int32_t top = 1;
    for (const TStatsRoutine &r : routines) {
      names << L1(r.Name);
      *sizes << r.Size;
      *offset << r.Start;
      *span << (r.Last - r.Start + 1);
      top = std::max(top, r.Last + 1);
    }
    Series2->append(sizes);
    auto *y2 = new QBarCategoryAxis;
    y2->append(names);
    auto *x2 = new QValueAxis;
    x2->setTitleText("ROM locations");
    x2->setLabelFormat("%d");
    int32_t largest = 1;
    for (const TStatsRoutine &r : routines) largest = std::max(largest, r.Size);
    // A tenth is added beyond the longest bar: a largest size of 200 gives an axis up to 220.
    x2->setRange(0, largest * 1.1);
    Chart2->addAxis(y2, Qt::AlignLeft);
    Chart2->addAxis(x2, Qt::AlignBottom);
    Series2->attachAxis(y2);
    Series2->attachAxis(x2);

    Series3->append(offset);
    Series3->append(span);
    // Labels are switched on for the whole series, so the span's label is hidden by its
    // transparent colour. The offset's label sits at the inner end of the invisible bar, just
    // before the routine's span.
    Series3->setLabelsVisible(true);
    Series3->setLabelsFormat("@value");
    Series3->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    auto *y4 = new QBarCategoryAxis;
    y4->append(names);
    auto *x4 = new QValueAxis;
    x4->setTitleText("ROM Address");
    x4->setLabelFormat("%d");
    x4->setRange(0, top);
    Chart4->addAxis(y4, Qt::AlignLeft);
    Chart4->addAxis(x4, Qt::AlignBottom);
    Series3->attachAxis(y4);
    Series3->attachAxis(x4);
  } catch (const std::exception &) {
    // the routine charts stay as far as they got
  }
}

void TfrmStatistics::LoadCallerTree() {
  TreeView1->clear();
  std::string text;
  // An unreadable caller table leaves the tree empty and MaxDepth at 0, without a message.
  if (!ReadWholeFile(CallerTableFileFor(DebugFileName), text)) return;
  std::vector<QTreeWidgetItem *> parents;
  for (const TCallerNode &node : ReadCallerTable(text)) {
    // parents holds the path to the last node added, and cutting it to Depth entries leaves the
    // new node's parent at the back. With depths 0, 1, 2, 1 the fourth node cuts the path to the
    // first, and becomes its second child. Depths must start at 0 and rise by one at most, since
    // resize would fill a gap with null parents.
    parents.resize(size_t(node.Depth));
    auto *item = parents.empty() ? new QTreeWidgetItem(TreeView1) : new QTreeWidgetItem(parents.back());
    item->setText(0, L1(node.Name));
    parents.push_back(item);
    if (node.Depth > MaxDepth) {
      MaxDepth = node.Depth;
      edDepth->setText(QString::number(MaxDepth));
    }
  }
}

// Looks the routine up by the text of the tree node, so the node text has to stay the routine's
// name. Without a current item the edits take the values of a default TRoutineDetails.
void TfrmStatistics::TreeView1Click() {
  edReturnType->clear();
  QTreeWidgetItem *item = TreeView1->currentItem();
  const TRoutineDetails d =
      item ? RoutineDetails(DebugFile, DeviceName, Std(item->text(0)), MaxDepth) : TRoutineDetails();
  edUnit->setText(L1(d.Unit));
  edProcName->setText(L1(d.ProcName));
  edRealName->setText(L1(d.RealName));
  edSize->setText(L1(d.Size));
  edStartAddress->setText(L1(d.StartAddress));
  edEndAddress->setText(L1(d.EndAddress));
  edDepth->setText(L1(d.Depth));
}

void TfrmStatistics::ExpandAll1Click() {
  // Repainting is held back until the whole tree has changed, which saves a redraw for each node.
  TreeView1->setUpdatesEnabled(false);
  TreeView1->expandAll();
  TreeView1->setUpdatesEnabled(true);
}

void TfrmStatistics::Collapseall1Click() {
  TreeView1->setUpdatesEnabled(false);
  TreeView1->collapseAll();
  TreeView1->setUpdatesEnabled(true);
}

QStringList TfrmStatistics::BarMarks(const QChart *Chart) const { return Chart->property(MarkKey).toStringList(); }

void TfrmStatistics::PlaceBarMarks(QChart *Chart) {
  // childItems returns a copy of the list, so items may be deleted during the loop. Removing the
  // old marks first lets this run any number of times without doubling them.
  for (QGraphicsItem *item : Chart->childItems())
    if (item->data(0).toString() == MarkKey) delete item;
  const QStringList marks = BarMarks(Chart);
  QAbstractSeries *series = Chart->series().isEmpty() ? nullptr : Chart->series().first();
  auto *bars = qobject_cast<QBarSeries *>(series);
  // After a clear the series has no bar set; the old marks are then gone and no new ones are
  // drawn.
  if (!bars || bars->barSets().isEmpty()) return;
  const QBarSet *set = bars->barSets().first();
  for (int i = 0; i < marks.size() && i < set->count(); ++i) {
    auto *text = new QGraphicsSimpleTextItem(marks[i], Chart);
    text->setData(0, QString(MarkKey));
    // On a category axis the bar of index i is centred at x = i. The text is centred on that point
    // and ends 2 pixels above the bar: a top at (100, 50) and a box of 40 by 16 give the position
    // (80, 32).
    const QPointF top = Chart->mapToPosition(QPointF(i, set->at(i)), bars);
    const QRectF box = text->boundingRect();
    text->setPos(top.x() - box.width() / 2, top.y() - box.height() - 2);
  }
}
