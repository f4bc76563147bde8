// A device change does not drop the user's changes without asking, and the
// mouse wheel changes no setting while the user scrolls: TERVANTO's
// configuration panels and device list take the wheel only when they have
// the keyboard focus. (Offscreen; the journey does the same on an X
// server.)
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "TervantoRig.h"
#include "programmer/ui/TervantoDumps.h"

namespace {

QComboBox *Combo(TTervantoRig &rig, const char *name) {
  return qobject_cast<QComboBox *>(rig.W->CurrentFormWidget()->ControlWidget(name));
}

QScrollArea *AreaHolding(QWidget *w) {
  for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<QScrollArea *>(p)) return area;
  return nullptr;
}

}  // namespace

// Choosing another device with changes of the buffer or the configuration
// asks as closing does; No keeps the device, its form and the changes, Yes
// gives the new device's fresh form. Without changes nothing is asked.
// (The form was replaced and the changes were gone without a word.)
TEST(TervantoDeviceChange, ChangesAreNotDroppedWithoutAsking) {
  using TEdit = std::function<void(TTervantoRig &)>;
  const struct {
    const char *Name;
    TEdit Edit;
  } cases[] = {
      {"an EEPROM cell",
       [](TTervantoRig &rig) {
         QTest::mouseClick(rig.W->SpeedButton_EEPROM, Qt::LeftButton);
         rig.W->Form_EEPROM->DataGrid->setFocus();
         rig.W->Form_EEPROM->DataGrid->setCurrentCell(0, 3);
         QTest::keyClick(rig.W->Form_EEPROM->DataGrid, Qt::Key_5);
         rig.W->Form_EEPROM->close();
       }},
      {"Code Protect \"None\"",
       [](TTervantoRig &rig) {
         QTest::mouseClick(rig.W->CurrentFormWidget()->ControlWidget("RadioButton_CP0"), Qt::LeftButton);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTervantoRig rig;
    rig.W->show();
    rig.Select("PIC16F877A");
    c.Edit(rig);
    ASSERT_TRUE(rig.W->BufferEdited());
    const std::vector<uint16_t> words(rig.W->State.WordImage.begin(), rig.W->State.WordImage.end());
    const std::vector<uint8_t> eeprom(rig.W->State.EepromImage.begin(), rig.W->State.EepromImage.end());
    TPicForm *form = rig.W->CurrentForm();
    rig.W->CurrentForm()->CollectConfigWords();
    const uint16_t config = rig.W->State.WordImage[0x2007];
    rig.Presenter.Shown.clear();
    rig.Presenter.Answers = {TModalResult::No};
    rig.Select("PIC16F628A");
    ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
    EXPECT_EQ(rig.Presenter.Shown[0].Text, UnsavedEditsDeviceQuestion);
    EXPECT_TRUE(rig.Presenter.Shown[0].Buttons & mbNo);
    EXPECT_EQ(rig.W->CurrentForm(), form);
    EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC16F877A");
    EXPECT_TRUE(rig.W->BufferEdited());
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), rig.W->State.EepromImage.begin()));
    rig.W->CurrentForm()->CollectConfigWords();
    EXPECT_EQ(rig.W->State.WordImage[0x2007], config);
    EXPECT_TRUE(std::equal(words.begin(), words.begin() + 0x2000, rig.W->State.WordImage.begin()));
    rig.Presenter.Answers = {TModalResult::Yes};
    rig.Select("PIC16F628A");
    EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC16F628A");
    EXPECT_FALSE(rig.W->BufferEdited());
    // Without changes the device changes at once.
    rig.Presenter.Shown.clear();
    rig.Select("PIC16F877A");
    EXPECT_TRUE(rig.Presenter.Shown.empty());
    EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC16F877A");
  }
}

// The wheel over a closed combo box of the scrollable configuration panel
// scrolls the panel and leaves the choice; over the device list it changes
// no device. A combo box the user gave the focus takes the wheel. (The
// PIC18F4431's "PWM 1,3,5,7 active HIGH" became "active LOW" as the user
// scrolled, and the device list changed the device.)
TEST(TervantoWheel, TheWheelScrollsInsteadOfChangingSettings) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC18F4431");
  QComboBox *hpol = Combo(rig, "ComboBox_HPOL");
  ASSERT_NE(hpol, nullptr);
  QScrollArea *area = AreaHolding(hpol);
  ASSERT_NE(area, nullptr);
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
  area->ensureWidgetVisible(hpol);
  QApplication::processEvents();
  // Rolled the way that scrolls the panel, and that would change the choice
  // of a combo box that took the wheel.
  const int notch = area->verticalScrollBar()->value() == area->verticalScrollBar()->maximum() ? -1 : 1;
  hpol->setCurrentIndex(notch > 0 ? 0 : hpol->count() - 1);
  const int shown = hpol->currentIndex(), top = area->verticalScrollBar()->value();
  RollWheel(hpol, notch);
  EXPECT_EQ(hpol->currentIndex(), shown);
  EXPECT_NE(area->verticalScrollBar()->value(), top);
  EXPECT_FALSE(rig.W->BufferEdited());
  EXPECT_NE(hpol->focusPolicy(), Qt::WheelFocus);

  // The device list without the focus: no device changes.
  TPicForm *form = rig.W->CurrentForm();
  for (int notches : {1, -1}) RollWheel(rig.W->ComboBox_MPU, notches);
  EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC18F4431");
  EXPECT_EQ(rig.W->CurrentForm(), form);

  // With the focus the combo box takes the wheel, and that is a change.
  hpol->setFocus(Qt::TabFocusReason);
  RollWheel(hpol, notch);
  EXPECT_NE(hpol->currentIndex(), shown);
  EXPECT_TRUE(rig.W->BufferEdited());
  // The device list with the focus: the change asks first, No keeps it.
  rig.W->ComboBox_MPU->setFocus(Qt::TabFocusReason);
  rig.Presenter.Answers = {TModalResult::No};
  RollWheel(rig.W->ComboBox_MPU, 1);
  EXPECT_EQ(rig.LastText(), UnsavedEditsDeviceQuestion);
  EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC18F4431");
  EXPECT_EQ(rig.W->CurrentForm(), form);
}
