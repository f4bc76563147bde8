// TfrmStatistics, the statistics window ("Statistics"): memory charts, the
// routines' sizes and places, the call tree with the selected routine's
// details, the RAM and register lists and the program-memory listing of the
// project's last build. Everything is rebuilt from the ".dbg" image and the
// caller table each time the window becomes visible. The texts and numbers
// come from tools/unStatsData.
#pragma once
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/unQobFile.h"
#include "platform/Presenter.h"

class QBarSeries;
class QChart;
class QChartView;
class QHorizontalBarSeries;
class QHorizontalStackedBarSeries;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;

class TfrmStatistics : public QWidget {
  Q_OBJECT
public:
  explicit TfrmStatistics(TPresenter &Presenter, QWidget *Parent = nullptr);
  ~TfrmStatistics() override;

  // Set by the main window before each showing.
  std::string DebugFileName;
  std::string DeviceName;
  int32_t RomSize = 0, RamSize = 0;
  int32_t MaxDepth = 0;
  TQOBFile DebugFile;

  QTabWidget *PageControl1 = nullptr;
  QChart *Chart1 = nullptr, *Chart2 = nullptr, *Chart3 = nullptr, *Chart4 = nullptr;
  QBarSeries *Series1 = nullptr, *BarSeries1 = nullptr;
  QHorizontalBarSeries *Series2 = nullptr;
  QHorizontalStackedBarSeries *Series3 = nullptr;
  QTreeWidget *TreeView1 = nullptr;
  QSplitter *Splitter3 = nullptr;
  QLineEdit *edUnit = nullptr, *edProcName = nullptr, *edRealName = nullptr, *edSize = nullptr,
            *edReturnType = nullptr, *edStartAddress = nullptr, *edStartAddressHEX = nullptr,
            *edEndAddress = nullptr, *edEndAddressHEX = nullptr, *edDepth = nullptr;
  QTableWidget *ValueListEditor5 = nullptr;  // GPR
  QTableWidget *ValueListEditor4 = nullptr;  // SFR
  QPlainTextEdit *Memo1 = nullptr;

  // What a showing does (also called by tests).
  void FormShow();
  void ShowMemoryCharts();
  void ShowRoutineCharts();
  // The details of the selected tree node.
  void TreeView1Click();
  void ExpandAll1Click();
  void Collapseall1Click();
  // The texts drawn over the memory bars (tests read them).
  QStringList BarMarks(const QChart *Chart) const;

protected:
  void showEvent(QShowEvent *Event) override;

private:
  QWidget *CreateMemoryPage();
  QWidget *CreateRoutineSizesPage();
  QWidget *CreateRoutinePlacesPage();
  QWidget *CreateDetailsPage();
  QWidget *CreateRamPage();
  void LoadCallerTree();
  void ClearView();
  void PlaceBarMarks(QChart *Chart);

  TPresenter &FPresenter;
  QChartView *FMemoryViews[2] = {};
};
