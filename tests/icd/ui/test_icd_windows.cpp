// The link's two windows, offscreen: the device dialog over the simulated
// debugger, and the database's loading window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "TestSupport.h"
#include "icd/Unit_DEV_Files.h"
#include "icd/sim/unSimIcdDevice.h"
#include "icd/unIcdUSB.h"
#include "unDefFilesWindow.h"
#include "unIcdDeviceDialog.h"

namespace {

// The centre is in the coordinates of the list's viewport, so the clicks below go to viewport()
// and not to the list widget itself.
QPoint ItemCentre(QListWidget *list, int row) { return list->visualItemRect(list->item(row)).center(); }

TEST(IcdDeviceDialog, ShowsTheListAndFollowsClicks) {
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TSimIcdDevice sim(clock, 2);
  // The label prints the top byte, the next byte and the low 16 bits padded to five digits:
  // 0x02010003 gives 2, 01 and 00003, shown as "2.01.00003".
  sim.Unit(1).DriverVersion = 0x02010003;
  TForm_USB usb(sim, clock, presenter, &sim);
  clock.Pump();
  TDbgDeviceList dbg;
  int selected = -1;
  // The handler is attached after the first Pump and starts from -1, which is no row, so the 1
  // expected later can be told from an unset value.
  dbg.OnDeviceSelected = [&](int index) { selected = index; };
  usb.Dbg = &dbg;
  TIcdDeviceDialog dialog(usb);
  dialog.show();
  // The click positions come from the laid-out list, so the window has to be exposed before any
  // are taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Select USB Programmer Device");
  ASSERT_EQ(dialog.ListBox_Devices->count(), 2);
  EXPECT_EQ(dialog.ListBox_Devices->item(0)->text(), "USB PIC Debugger   - Unit 0");
  EXPECT_EQ(dialog.ListBox_Devices->currentRow(), 0);
  EXPECT_EQ(dialog.Label_DrvVer->text(), "WDM Internal Version: 1.02.00000");
  EXPECT_EQ(dialog.BitBtn_Ok->text(), "Ok");

  QTest::mouseClick(dialog.ListBox_Devices->viewport(), Qt::LeftButton, {}, ItemCentre(dialog.ListBox_Devices, 1));
  EXPECT_EQ(usb.SelectedDeviceIndex(), 1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(dialog.Label_DrvVer->text(), "WDM Internal Version: 2.01.00003");

  // A device arrives: the link refreshes the dialog.
  sim.Plug(2);
  clock.Pump();
  EXPECT_EQ(dialog.ListBox_Devices->count(), 3);
  // A double click: press, release, then the double-click press.
  const QPoint first = ItemCentre(dialog.ListBox_Devices, 0);
  QTest::mouseClick(dialog.ListBox_Devices->viewport(), Qt::LeftButton, {}, first);
  QTest::mouseDClick(dialog.ListBox_Devices->viewport(), Qt::LeftButton, {}, first);
  // A rejected dialog would be hidden too; the result code is what tells acceptance apart.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(IcdDeviceDialog, ClosesWhenTheLastDeviceLeaves) {
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TSimIcdDevice sim(clock, 1);
  TForm_USB usb(sim, clock, presenter, &sim);
  clock.Pump();
  TIcdDeviceDialog dialog(usb);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  sim.Unplug(0);
  clock.Pump();
  // The dialog lives on the stack, so closing only hides it and its widgets can still be read.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.ListBox_Devices->count(), 0);
  EXPECT_EQ(dialog.Label_DrvVer->text(), "WDM Internal Version: 0.00.00000");
}

TEST(IcdDefFilesWindow, IsShownWhileTheDatabaseLoads) {
  TTempDir dir;
  ADEVchipData devices(3);
  // The comma joins both assignments into the loop's single statement, so all three records get a
  // family and a name.
  for (auto &d : devices) d.Family = "18F", d.Name = "PIC18F452";
  dir.Write("Defs/PIC-18F.DEF", TForm_DEV_Files::CacheBytes(devices));
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TForm_DEV_Files files(clock, presenter, {dir.Path() + "/cache/Defs/", dir.Path() + "/cache/DefsList/",
                                           dir.Path() + "/Defs/", ""});
  TDefFilesWindow window(files);
  EXPECT_EQ(window.windowTitle(), "Loading Definition Files...");
  EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
  std::vector<std::string> labels;
  bool shownDuringLoad = false;
  int highest = 0;
  // The window is visible only while Pump runs the load, so its state is sampled here; Refresh
  // comes first, so that each sample shows the current progress. The flag and the maximum keep
  // what later calls would overwrite.
  files.OnProgress = [&] {
    window.Refresh();
    shownDuringLoad = shownDuringLoad || window.isVisible();
    labels.push_back(window.Label_Family->text().toStdString());
    highest = std::max(highest, window.Progress->value());
  };
  clock.Pump();
  EXPECT_TRUE(shownDuringLoad);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(files.LoadedFamilies, 2);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Device Family: 18F"), labels.end());
  // Three records were written, yet the highest value seen is 2, as when counting 0, 1, 2.
  EXPECT_EQ(highest, 2);  // the gauge followed the records
  // The gauge is back at 0 after the load, so its peak can only be known from the samples.
  EXPECT_EQ(window.Progress->value(), 0);
}

}  // namespace
