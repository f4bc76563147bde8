// The mouse wheel in kolvaIDE, rolled by the X server as a mouse does: over
// a closed device list of the setup panel or the project wizard, or over a
// spin box of the Preferences, it changes nothing while the control has no
// keyboard focus; once the user clicks into the spin box the wheel changes
// it as before. The project's device stays and the project is not marked
// changed. (The wheel over such a list chose another device.)
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/ProjectSetup.h"
#include "compiler/IdeClasses.h"

namespace {

// The wheel over `w` (no focus) rolled down and up; its value before and
// after each roll is the same.
template <class TValue>
void ExpectTheWheelChangesNothing(QWidget *w, const TValue &value) {
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
  const auto before = value();
  for (int notches : {2, -1}) {
    EXPECT_TRUE(RollWheelByTheServer(w, notches));
    EXPECT_EQ(value(), before) << w->objectName().toStdString();
    EXPECT_FALSE(w->hasFocus()) << w->objectName().toStdString();
  }
}

}  // namespace

TEST(IdeJourneyWheel, TheWheelChangesNoSettingWhileTheUserScrolls) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("first");

  const int status = journey.Run({project}, [&](TfrmMain &main) {
    const std::string device = main.Project->Device;
    ASSERT_FALSE(device.empty());

    // The setup panel's device list.
    auto &setup = WindowNamed<TfrmProjectSetup>("frmProjectSetup");
    if (!setup.isVisible()) main.Actions().Trigger("actProjectSetup");
    ASSERT_TRUE(TJourney::WaitFor([&] { return setup.cbDeviceName->isVisible(); }, 5000));
    SettleWindows();
    ExpectTheWheelChangesNothing(setup.cbDeviceName, [&] { return DeviceShownIn(*setup.cbDeviceName); });
    EXPECT_EQ(main.Project->Device, device);
    TJourney::Screenshot(main, "wheel-setup-panel");

    // The project wizard's device list (Edit Project), cancelled.
    bool wizardShown = false;
    journey.OnDialog([&](QDialog &wizard) {
      wizardShown = true;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
      auto *combo = wizard.findChild<QComboBox *>("DeviceCombo");
      ExpectTheWheelChangesNothing(combo, [&] { return combo->currentIndex(); });
      TJourney::Screenshot(wizard, "wheel-wizard");
    });
    main.Actions().Trigger("actEditProject");
    EXPECT_TRUE(wizardShown);
    EXPECT_EQ(main.Project->Device, device);

    // The Preferences' spin box: the wheel alone changes nothing; clicked
    // into, the wheel changes it.
    bool preferencesShown = false;
    journey.OnDialog([&](QDialog &preferences) {
      preferencesShown = true;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));
      auto *spin = preferences.findChild<QSpinBox *>("JvSpinEdit1");
      ExpectTheWheelChangesNothing(spin, [&] { return spin->value(); });
      TJourney::Screenshot(preferences, "wheel-preferences");
      QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, QPoint(4, spin->height() / 2));
      ASSERT_TRUE(TJourney::WaitFor([&] { return spin->hasFocus(); }, 5000));
      const int before = spin->value();
      EXPECT_TRUE(RollWheelByTheServer(spin, before > spin->minimum() ? 1 : -1));
      EXPECT_NE(spin->value(), before);
    });
    main.Actions().Trigger("actOptions");
    EXPECT_TRUE(preferencesShown);
    EXPECT_EQ(main.Project->Modified, 0);
  });
  EXPECT_EQ(status, 0);
}
