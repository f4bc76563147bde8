/*
 * Shows the device, clock and two radio groups of a project and passes the user's changes on
 * through optional callbacks. Numbers become mask-shaped text in SetupClockText and come back
 * through ReadClockText. A change made by the program raises no callback: the device box and the
 * groups listen to signals Qt sends for user actions, while the clock field, whose signal fires
 * for both, is guarded by FUpdating. Choosing a build type also moves the debugger group, but not
 * the other way round.
 */
#include "ProjectSetup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <charconv>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "platform/ui/DropDownRows.h"
#include "platform/ui/ScrollingControls.h"
#include "platform/ui/WheelRule.h"

namespace {
// to_chars writes "." in any locale. A number too long for the 64 characters, 1e60 for instance,
// gives "0.000000" rather than a cut text.
std::string Fixed6(double mhz) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, mhz, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

}  // namespace

std::string SetupClockText(double mhz) {
  std::string t = Fixed6(mhz);
  const size_t point = t.find('.');
  // For 20 the point is at index 2, so one blank goes in front: " 20.000000". From 100 up nothing
  // is added, nor to a text without a point such as "inf".
  if (point != std::string::npos && point < 3) t.insert(0, 3 - point, ' ');
  return t;
}

std::string WizardClockText(double mhz) {
  std::string t = Fixed6(mhz);
  // 12.5 arrives as "12.500000" with the point at index 2 and becomes "012.500000".
  if (t.size() > 1 && t[1] == '.') t = "00" + t;
  else if (t.size() > 2 && t[2] == '.') t = "0" + t;
  return t;
}

std::optional<double> ReadClockText(const std::string &text) {
  std::string t;
  // Gaps are dropped wherever they stand, not just at the ends: "4  .000000" is read as
  // "4.000000".
  for (char c : text)
    if (c != ' ' && c != '_') t += c;
  if (auto v = TryTextToFloat(t)) return double(*v);
  return std::nullopt;
}

TfrmProjectSetup::TfrmProjectSetup(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmProjectSetup"));
  InstallWheelRule();
  setWindowTitle(QStringLiteral("Project Setup"));
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  setFont(f);
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  cbDeviceName = new QComboBox(this);
  // A choice made in the list (a click or Return in the open list, a key
  // or the wheel on the closed one) once the box holds it: the open list
  // closes before it hands its choice to the box, so its closing is too
  // early to read the box.
  connect(cbDeviceName, &QComboBox::activated, this, [this] { cbDeviceNameCloseUp(); });
  cbDeviceName->setObjectName(QStringLiteral("cbDeviceName"));
  cbDeviceName->setEditable(false);
  SetDropDownRows(*cbDeviceName, 20);
  form->addRow(QStringLiteral("Device:"), cbDeviceName);
  auto *clockRow = new QHBoxLayout();
  meDeviceClock = new QLineEdit(this);
  meDeviceClock->setObjectName(QStringLiteral("meDeviceClock"));
  meDeviceClock->setProperty("helpKeyword", QStringLiteral("first project"));
  // A # place takes a digit or a sign and may stay empty. Three places, the point and six decimals
  // make the ten characters that SetupClockText gives for 8 or 20.
  meDeviceClock->setInputMask(QStringLiteral("###.######"));
  meDeviceClock->setMaxLength(10);
  meDeviceClock->setText(QStringLiteral("  0.000000"));
  clockRow->addWidget(meDeviceClock);
  clockRow->addWidget(new QLabel(QStringLiteral("MHz"), this));
  form->addRow(QStringLiteral("Clock:"), clockRow);
  layout->addLayout(form);
  // textChanged also fires for setText, hence the FUpdating test. While the user types, the
  // callback gets the text as it stands, which may be incomplete.
  connect(meDeviceClock, &QLineEdit::textChanged, this, [this](const QString &text) {
    if (!FUpdating && OnClockChanged) OnClockChanged(text.toStdString());
  });
  // A clock typed without all its places ("20" leaves "20 .", "4" over the
  // integer places "4  .000000") shows as the panel writes clocks once the
  // field is left; the value it stands for stays the same.
  connect(meDeviceClock, &QLineEdit::editingFinished, this, [this] {
    // Text that does not read as a number stays as typed. The rewrite goes through SetClockText,
    // so OnClockChanged is not raised again for a clock the typing has already reported.
    if (auto mhz = ReadClockText(meDeviceClock->text().toStdString())) {
      const QString text = QString::fromStdString(SetupClockText(*mhz));
      if (text != meDeviceClock->text()) SetClockText(text.toStdString());
    }
  });

  // Fills the two members passed by reference. The buttons get the ids 0 and 1 in the order of
  // their texts, and the index methods below rely on these ids.
  auto group = [this, layout](QGroupBox *&box, QButtonGroup *&buttons, const char *name, const char *title,
                              const char *a, const char *b) {
    box = new QGroupBox(QString::fromUtf8(title), this);
    box->setObjectName(QString::fromUtf8(name));
    auto *v = new QVBoxLayout(box);
    buttons = new QButtonGroup(box);
    int id = 0;
    for (const char *text : {a, b}) {
      auto *r = new QRadioButton(QString::fromUtf8(text), box);
      r->setObjectName(QStringLiteral("%1%2").arg(QString::fromUtf8(name)).arg(id));
      v->addWidget(r);
      buttons->addButton(r, id++);
    }
    // The group is exclusive by default, so with one button checked from the start a click moves
    // the mark and never clears it.
    buttons->button(0)->setChecked(true);
    layout->addWidget(box);
  };
  group(rgBuildType, FBuild, "rgBuildType", "Build Type", "Release", "kolvaICD Debug");
  group(rgDebuggerType, FDebugger, "rgDebuggerType", "Debugger", "Software PIC simulator", "kolvaICD debugger");
  // idClicked comes from a click, not from setChecked, so the handlers can set the buttons
  // themselves without being called again.
  connect(FBuild, &QButtonGroup::idClicked, this, [this](int id) { ClickBuildType(id); });
  connect(FDebugger, &QButtonGroup::idClicked, this, [this](int id) { ClickDebuggerType(id); });
  layout->addStretch(1);
  // Lower or narrower than its controls (a tool window on a low screen),
  // the window shows them at their size and scrolls: squeezed, the two
  // buttons of a group would be drawn over each other.
  ScrollControls(*this, QStringLiteral("sbProjectSetup"));
}

void TfrmProjectSetup::SetDevices(const std::vector<std::string> &items) {
  // Read before clear(), which empties the box's text. A former device missing from the new list
  // is not restored; the box then keeps whatever Qt selected while it was filled.
  const QString current = cbDeviceName->currentText();
  QSignalBlocker block(cbDeviceName);
  cbDeviceName->clear();
  for (const std::string &s : items) cbDeviceName->addItem(QString::fromStdString(s));
  const int i = cbDeviceName->findText(current, Qt::MatchFixedString);
  if (i >= 0) cbDeviceName->setCurrentIndex(i);
}

std::vector<std::string> TfrmProjectSetup::Devices() const {
  std::vector<std::string> items;
  for (int i = 0; i < cbDeviceName->count(); ++i) items.push_back(cbDeviceName->itemText(i).toStdString());
  return items;
}

std::string TfrmProjectSetup::DeviceText() const { return cbDeviceName->currentText().toStdString(); }

// An unlisted device leaves the selection as it was. Setting the index from code does not emit
// activated, so OnDeviceSelected stays silent.
bool TfrmProjectSetup::SelectDevice(const std::string &device) {
  const int i = cbDeviceName->findText(QString::fromStdString(device), Qt::MatchFixedString);
  if (i >= 0) cbDeviceName->setCurrentIndex(i);
  return i >= 0;
}

void TfrmProjectSetup::SelectNoDevice() {
  // ShownDevice falls back on the placeholder when nothing is selected, so an old name left here
  // would still be reported as the device.
  cbDeviceName->setPlaceholderText(QString());
  cbDeviceName->setCurrentIndex(-1);
}

void ShowDeviceIn(QComboBox &box, const std::string &device) {
  box.setPlaceholderText(QString::fromStdString(device));
  const int i = box.findText(QString::fromStdString(device), Qt::MatchFixedString);
  if (i >= 0) {
    box.setCurrentIndex(i);
    return;
  }
  // Signals are blocked just for the unlisted case: listeners to the box's index hear of a listed
  // device, but not of the drop to no selection.
  QSignalBlocker block(&box);
  box.setCurrentIndex(-1);
}

std::string DeviceShownIn(const QComboBox &box) {
  return (box.currentIndex() < 0 ? box.placeholderText() : box.currentText()).toStdString();
}

void TfrmProjectSetup::ShowDevice(const std::string &device) { ShowDeviceIn(*cbDeviceName, device); }

std::string TfrmProjectSetup::ShownDevice() const { return DeviceShownIn(*cbDeviceName); }

void TfrmProjectSetup::SetClockText(const std::string &text) {
  // setText emits textChanged before it returns, so raising the flag around this one call is
  // enough.
  FUpdating = true;
  meDeviceClock->setText(QString::fromStdString(text));
  FUpdating = false;
}

// checkedId is -1 when no button is checked, which counts as 0. The setters likewise treat an
// index other than 1 as 0.
int TfrmProjectSetup::BuildTypeIndex() const { return FBuild->checkedId() == 1 ? 1 : 0; }
int TfrmProjectSetup::DebuggerTypeIndex() const { return FDebugger->checkedId() == 1 ? 1 : 0; }
void TfrmProjectSetup::SetBuildTypeIndex(int index) { FBuild->button(index == 1 ? 1 : 0)->setChecked(true); }
void TfrmProjectSetup::SetDebuggerTypeIndex(int index) { FDebugger->button(index == 1 ? 1 : 0)->setChecked(true); }

// Choosing a build type chooses the matching debugger, as a click on the
// debugger group would, then the build type itself.
void TfrmProjectSetup::ClickBuildType(int index) {
  SetBuildTypeIndex(index);
  // OnDebuggerTypeClick is raised once on either path, before OnBuildTypeClick. With the debugger
  // at 0, a click on build type 1 gives debugger 1, then build type 1; with the debugger already
  // at 1 the same two calls follow.
  if (DebuggerTypeIndex() != BuildTypeIndex()) ClickDebuggerType(BuildTypeIndex());
  else if (OnDebuggerTypeClick) OnDebuggerTypeClick(DebuggerTypeIndex());
  if (OnBuildTypeClick) OnBuildTypeClick(BuildTypeIndex());
}

void TfrmProjectSetup::ClickDebuggerType(int index) {
  SetDebuggerTypeIndex(index);
  if (OnDebuggerTypeClick) OnDebuggerTypeClick(DebuggerTypeIndex());
}

void TfrmProjectSetup::SetDebugSessionActive(bool active) {
  // Disabling a group box disables the radio buttons inside it. The setters still work meanwhile,
  // as they do not depend on the enabled state.
  for (QWidget *w : std::initializer_list<QWidget *>{cbDeviceName, meDeviceClock, rgBuildType, rgDebuggerType})
    w->setEnabled(!active);
}

// activated also fires when the user picks the entry already selected, so the handler may be told
// of an unchanged device.
void TfrmProjectSetup::cbDeviceNameCloseUp() {
  if (OnDeviceSelected) OnDeviceSelected();
}
