// The mouse wheel changes no setting while the user scrolls: the combo
// boxes and spin boxes of the project wizard, the setup panel and
// Preferences take the wheel only when they have the keyboard focus (the
// wheel alone gives them none); otherwise it goes on to what holds them.
// (The wheel over a closed device list of the wizard or the setup panel
// chose another device.)
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "ide/ui/OptionsDialog.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/Wizard.h"
#include "ide/unIdeSettings.h"
#include "platform/Presenter.h"
#include "platform/ui/WheelRule.h"

namespace {

// The wheel over `w` without the focus changes nothing; with the focus it
// changes the value as before.
void ExpectTheWheelNeedsTheFocus(QWidget *w, const std::function<int()> &value) {
  ASSERT_NE(w, nullptr);
  SCOPED_TRACE(w->objectName().toStdString());
  w->window()->show();
  w->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w->window()));
  EXPECT_NE(w->focusPolicy(), Qt::WheelFocus);
  w->clearFocus();
  const int before = value();
  for (int notches : {1, 1, -1}) {
    RollWheel(w, notches);
    EXPECT_EQ(value(), before);
    EXPECT_FALSE(w->hasFocus());
  }
  w->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(w->hasFocus());
  RollWheel(w, before == 0 ? 1 : -1);
  EXPECT_NE(value(), before);
}

int IndexOf(QComboBox *c) { return c->currentIndex(); }

}  // namespace

TEST(WheelRule, TheWizardSetupPanelAndPreferencesTakeTheWheelOnlyWithTheFocus) {
  TTempDir dir;
  TScriptedPresenter presenter;
  const std::vector<std::string> devices = {"P16F877A", "P16F628A", "P18F452", "P18F4520"};

  TfrmWizard wizard(presenter, dir.Path() + "/", dir.Path() + "/");
  wizard.SetDevices(devices);
  wizard.DeviceCombo->setCurrentIndex(1);
  ExpectTheWheelNeedsTheFocus(wizard.DeviceCombo, [&] { return IndexOf(wizard.DeviceCombo); });
  wizard.hide();

  TfrmProjectSetup setup(nullptr);
  setup.SetDevices(devices);
  setup.cbDeviceName->setCurrentIndex(2);
  ExpectTheWheelNeedsTheFocus(setup.cbDeviceName, [&] { return IndexOf(setup.cbDeviceName); });
  setup.hide();

  TfrmOptionsDlg preferences(presenter, dir.Path() + "/", TMainSettings{});
  ExpectTheWheelNeedsTheFocus(preferences.JvSpinEdit1, [&] { return preferences.JvSpinEdit1->value(); });
  preferences.hide();
}

// What holds an unfocused combo box scrolls: a scroll area of controls.
TEST(WheelRule, AScrollAreaScrollsOverItsControls) {
  InstallWheelRule();
  QScrollArea area;
  auto *inner = new QWidget;
  auto *column = new QVBoxLayout(inner);
  std::vector<QComboBox *> combos;
  for (int i = 0; i < 40; ++i) {
    combos.push_back(new QComboBox);
    combos.back()->addItems({QStringLiteral("LOW"), QStringLiteral("HIGH"), QStringLiteral("OFF")});
    combos.back()->setCurrentIndex(1);
    column->addWidget(combos.back());
  }
  area.setWidget(inner);
  area.resize(200, 200);
  area.show();
  QApplication::processEvents();
  ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
  RollWheel(combos[2], 1);
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
  for (QComboBox *c : combos) EXPECT_EQ(c->currentIndex(), 1);
  EXPECT_TRUE(WheelChangesValue(combos[0]));
  EXPECT_FALSE(WheelChangesValue(area.verticalScrollBar()));
}

// The setup panel lower than its controls (a tool window on a low screen)
// shows them at their size, the two buttons of each group one under the
// other, and scrolls; the wheel over its closed device list scrolls it and
// chooses no other device.
TEST(WheelRule, TheSetupPanelLowerThanItsControlsScrolls) {
  TfrmProjectSetup setup(nullptr);
  setup.SetDevices({"P16F877A", "P16F628A", "P18F452"});
  setup.cbDeviceName->setCurrentIndex(1);
  setup.resize(260, 120);
  setup.show();
  QApplication::processEvents();
  auto *scroll = setup.findChild<QScrollArea *>(QStringLiteral("sbProjectSetup"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the controls fit in 120 pixels";
  for (QGroupBox *group : {setup.rgBuildType, setup.rgDebuggerType}) {
    const auto buttons = group->findChildren<QRadioButton *>();
    ASSERT_EQ(buttons.size(), 2);
    SCOPED_TRACE(group->title().toStdString());
    EXPECT_GE(buttons[0]->height(), buttons[0]->minimumSizeHint().height());
    EXPECT_GE(buttons[1]->height(), buttons[1]->minimumSizeHint().height());
    EXPECT_FALSE(buttons[0]->geometry().intersects(buttons[1]->geometry())) << "drawn over each other";
  }
  setup.cbDeviceName->clearFocus();
  RollWheel(setup.cbDeviceName, 1);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  EXPECT_EQ(setup.cbDeviceName->currentIndex(), 1);
}
