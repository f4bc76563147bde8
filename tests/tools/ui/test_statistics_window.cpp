// The statistics window on a real build of examples/first, and its failure
// messages.
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "ToolsUiSupport.h"
#include "tools/ui/unStats.h"
#include "tools/unStatsData.h"

namespace {

// Compares what the statistics window shows with the figures of a real build, then checks that a
// missing or damaged debug file leaves it empty. The build's printed messages supply the device
// sizes and the expected shares, and the window's own loaded DebugFile supplies routines,
// addresses and code records, so charts and lists are held against both. DebugFileName, DeviceName
// and the sizes are set before show(), because showing does the loading. Categories and Values
// turn the charts into plain lists for comparison; a chart without a category axis gives an empty
// one.
QStringList Categories(QChart *chart, Qt::Orientation o) {
  for (QAbstractAxis *axis : chart->axes(o))
    if (auto *c = qobject_cast<QBarCategoryAxis *>(axis)) return c->categories();
  return {};
}

std::vector<double> Values(const QBarSet *set) {
  std::vector<double> v;
  for (int i = 0; i < set->count(); ++i) v.push_back(set->at(i));
  return v;
}

}  // namespace

TEST(StatisticsWindow, ShowsARealBuildOfTheFirstExample) {
  TTempDir dir;
  const TE2eBuild build = BuildExample(dir, "first", "P16F877A");
  ASSERT_EQ(build.Status, 0) << build.Output;
  TScriptedPresenter presenter;
  TfrmStatistics w(presenter);
  w.DebugFileName = build.DbgFile;
  w.DeviceName = "P16F877A";
  // The device's sizes as the build's messages give them: used + free.
  const QString messages = QString::fromStdString(build.Output);
  // Captures used ROM and its percentage (1, 2), used RAM and its percentage (3, 4), then free ROM
  // and free RAM (5, 6). A dot does not match a line break, so the free figures must stand on the
  // line right after the used ones.
  const QRegularExpression figures(QStringLiteral(
      "Used ROM: (\\d+)  \\((\\d+)%\\)\tUsed RAM: (\\d+)  \\((\\d+)%\\).*\n.*Free ROM: (\\d+)  \\(\\d+%\\)\tFree RAM: (\\d+)"));
  const QRegularExpressionMatch m = figures.match(messages);
  ASSERT_TRUE(m.hasMatch()) << build.Output;
  w.RomSize = m.captured(1).toInt() + m.captured(5).toInt();
  w.RamSize = m.captured(3).toInt() + m.captured(6).toInt();
  w.resize(820, 560);
  w.show();
  Settle();
  EXPECT_TRUE(presenter.Shown.empty());
  EXPECT_EQ(w.windowTitle(), "Statistics");
  // Counted from the image the window has loaded; further down the same numbers must agree with
  // the build's messages.
  const int32_t rom = CountRomUsed(w.DebugFile, "P16F877A"), ram = CountRamUsed(w.DebugFile, "P16F877A");
  ASSERT_GT(rom, 0);
  ASSERT_GT(ram, 0);

  // Memory charts: free left of used, the colour, the marks.
  ASSERT_EQ(w.Series1->barSets().size(), 1);
  EXPECT_EQ(Values(w.Series1->barSets()[0]), (std::vector<double>{double(w.RomSize - rom), double(rom)}));
  EXPECT_EQ(Categories(w.Chart1, Qt::Horizontal), (QStringList{"Free ROM", "Used ROM"}));
  EXPECT_EQ(w.Series1->barSets()[0]->color(), QColor(0x40, 0x80, 0x80));
  EXPECT_EQ(Values(w.BarSeries1->barSets()[0]), (std::vector<double>{double(w.RamSize - ram), double(ram)}));
  EXPECT_EQ(Categories(w.Chart3, Qt::Horizontal), (QStringList{"Free RAM", "Used RAM"}));
  // The marks give the shares of the build's messages ("Used ROM: n  (p%)"
  // in the message text, the RAM figures in its file column).
  EXPECT_EQ(m.captured(1).toInt(), rom);
  EXPECT_EQ(m.captured(3).toInt(), ram);
  // The free mark is expected as 100 minus the used share, so each pair adds up to 100; the free
  // percentages in the messages are not captured.
  const int romShare = m.captured(2).toInt(), ramShare = m.captured(4).toInt();
  EXPECT_EQ(w.BarMarks(w.Chart1), (QStringList{QStringLiteral("Free ROM %1 %").arg(100 - romShare),
                                               QStringLiteral("Used ROM %1 %").arg(romShare)}));
  EXPECT_EQ(w.BarMarks(w.Chart3),
            (QStringList{QStringLiteral("%1%").arg(100 - ramShare), QStringLiteral("%1%").arg(ramShare)}));

  // Routine charts: one bar per routine in the image's order.
  const std::vector<TStatsRoutine> routines = RoutineSizes(w.DebugFile, "P16F877A");
  ASSERT_FALSE(routines.empty());
  const QStringList names = Categories(w.Chart2, Qt::Vertical);
  // Must be fatal, since the loop below indexes names by the position in routines.
  ASSERT_EQ(names.size(), int(routines.size()));
  std::vector<double> sizes, starts;
  for (size_t i = 0; i < routines.size(); ++i) {
    EXPECT_EQ(names[int(i)].toStdString(), routines[i].Name);
    sizes.push_back(routines[i].Size);
    starts.push_back(routines[i].Start);
  }
  EXPECT_TRUE(names.contains("ShowPattern")) << names.join(',').toStdString();
  EXPECT_EQ(Values(w.Series2->barSets()[0]), sizes);
  ASSERT_EQ(w.Series3->barSets().size(), 2);
  // Stacked bars start where the set before them ends, so an invisible first set as long as the
  // start address moves the visible one to the routine's place.
  EXPECT_EQ(Values(w.Series3->barSets()[0]), starts) << "the transparent offset reaches each start address";
  EXPECT_EQ(w.Series3->barSets()[0]->color(), QColor(Qt::transparent));

  // Listing, register lists, call tree and details.
  const QStringList listing = w.Memo1->toPlainText().split('\n');
  EXPECT_EQ(listing[0], "; ADDRESS\tOPCODE\tASM");
  int codeRecords = 0;
  // Counts the records whose first integer is 210 or 211; each has one line in the listing.
  for (int i = 0; i < w.DebugFile.Count(); ++i) codeRecords += w.DebugFile[i]->Ints[0] == 210 || w.DebugFile[i]->Ints[0] == 211;
  // Two lines more than there are records; the heading checked above is one of them.
  EXPECT_EQ(listing.size(), codeRecords + 2);
  ASSERT_GT(w.ValueListEditor4->rowCount(), 0) << "the device's registers";
  EXPECT_FALSE(w.ValueListEditor4->findItems("PORTB", Qt::MatchExactly).isEmpty());
  bool pattern = false;
  // The row of the variable is not fixed, so the whole list is searched for a name that starts
  // with "pattern".
  for (int r = 0; r < w.ValueListEditor5->rowCount(); ++r)
    pattern |= w.ValueListEditor5->item(r, 1)->text().startsWith("pattern");
  EXPECT_TRUE(pattern);
  ASSERT_GE(w.TreeView1->topLevelItemCount(), 1);
  // value(0) gives a null pointer for an empty result, where an index would be out of range; the
  // assertion below relies on that.
  QTreeWidgetItem *main = w.TreeView1->findItems("main", Qt::MatchExactly).value(0);
  ASSERT_NE(main, nullptr);
  EXPECT_GE(w.MaxDepth, 1) << "main calls ShowPattern";
  EXPECT_EQ(w.edDepth->text(), QString::number(w.MaxDepth));
  w.ExpandAll1Click();
  QTreeWidgetItem *callee = main->child(0);
  ASSERT_NE(callee, nullptr);
  // Making the item current is enough to fill the detail fields; no click is sent.
  w.TreeView1->setCurrentItem(callee);
  EXPECT_EQ(w.edRealName->text(), callee->text(0));
  EXPECT_TRUE(w.edUnit->text().contains("first")) << w.edUnit->text().toStdString();
  EXPECT_TRUE(w.edStartAddressHEX->text().startsWith("0x"));
  // "0x" and four hex digits.
  EXPECT_EQ(w.edStartAddressHEX->text().size(), 6);
  EXPECT_EQ(w.edReturnType->text(), "");
  // Indexed by tab number, so the list must keep the order and the count of the pages in
  // PageControl1.
  const char *pages[] = {"memory", "sizes", "places", "details", "ram", "rom"};
  for (int i = 0; i < w.PageControl1->count(); ++i) {
    w.PageControl1->setCurrentIndex(i);
    Settle();
    EXPECT_TRUE(SaveShot(w, QString("tools-statistics-%1").arg(pages[i])));
  }
  // Showing again while visible does not reload.
  w.Memo1->clear();
  w.show();
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
}

TEST(StatisticsWindow, MissingAndCorruptedImagesLeaveTheViewEmpty) {
  TTempDir dir;
  TScriptedPresenter presenter;
  TfrmStatistics w(presenter);
  w.DebugFileName = dir.File("none.dbg");
  // Calls the show handler directly, so the load runs without the window ever being visible and
  // can be repeated.
  w.FormShow();
  ASSERT_EQ(presenter.Shown.size(), 1u);
  EXPECT_EQ(presenter.Shown[0].Text, "Could not load statistics ('" + dir.File("none.dbg") + "' is missing).");
  EXPECT_EQ(presenter.Shown[0].Kind, TMsgKind::Error);
  // The name now points to a file that exists but holds just five bytes, so it gets past the "is
  // missing" case and fails while being read.
  w.DebugFileName = dir.Write("bad.dbg", "QOB\x01\x02");
  w.FormShow();
  // The presenter keeps earlier messages, so the second failure is entry 1.
  ASSERT_EQ(presenter.Shown.size(), 2u);
  EXPECT_NE(presenter.Shown[1].Text.find("is corrupted)."), std::string::npos);
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
  // The failed load leaves no rows and no bars behind, not only an empty listing.
  EXPECT_EQ(w.ValueListEditor5->rowCount(), 0);
  EXPECT_TRUE(w.Series2->barSets().isEmpty());
}
