// TfrmProjectSetup, the project setup panel (a dock of the main window): the
// device list, the clock in MHz, the "Build Type" and "Debugger" groups. It
// holds no logic beyond its handlers: the device goes to the main window
// through OnDeviceSelected, the clock to OnClockChanged, the groups' clicks
// to OnBuildTypeClick and OnDebuggerTypeClick.
#pragma once
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;

// The clock as the panel shows it: "%8.6f" with "." whatever the locale,
// right-aligned in the three integer places of the mask ("  8.000000").
std::string SetupClockText(double mhz);
// The clock as the wizard shows it: "%2.6f" with "." padded to three
// integer digits ("008.000000", "020.000000").
std::string WizardClockText(double mhz);
// A clock text read with "." as the separator, blanks and mask gaps
// ignored; nothing when it does not read as a number.
std::optional<double> ReadClockText(const std::string &text);

// A device box that shows `device` also when its list does not hold it:
// the name stands as the box's placeholder, with no entry selected.
void ShowDeviceIn(QComboBox &box, const std::string &device);
// The device a box shows: its selected entry, else its placeholder.
std::string DeviceShownIn(const QComboBox &box);

class TfrmProjectSetup : public QWidget {
  Q_OBJECT
public:
  explicit TfrmProjectSetup(QWidget *parent = nullptr);

  QComboBox *cbDeviceName = nullptr;
  QLineEdit *meDeviceClock = nullptr;
  QGroupBox *rgBuildType = nullptr, *rgDebuggerType = nullptr;

  // Raised when the user chose a device in the list (by the mouse, keys or
  // the wheel), once the list's box shows it.
  std::function<void()> OnDeviceSelected;
  std::function<void(const std::string &text)> OnClockChanged;
  std::function<void(int index)> OnBuildTypeClick;
  std::function<void(int index)> OnDebuggerTypeClick;

  void SetDevices(const std::vector<std::string> &items);
  std::vector<std::string> Devices() const;
  std::string DeviceText() const;
  // Selects `device` (ignoring case); false when it is not listed.
  bool SelectDevice(const std::string &device);
  // No device chosen (no project open).
  void SelectNoDevice();
  // Shows `device` whether listed or not: an unlisted one is shown in the
  // list's box with nothing selected (it cannot be chosen from the list).
  void ShowDevice(const std::string &device);
  // The device the box shows: the selected one, else the unlisted one.
  std::string ShownDevice() const;
  void SetClockText(const std::string &text);  // without raising OnClockChanged
  int BuildTypeIndex() const;
  int DebuggerTypeIndex() const;
  // Sets an index without raising the click handlers.
  void SetBuildTypeIndex(int index);
  void SetDebuggerTypeIndex(int index);
  // The user's click on a group's button (tests call these too).
  void ClickBuildType(int index);
  void ClickDebuggerType(int index);
  void cbDeviceNameCloseUp();
  // Device, clock, build type and debugger stay as they are while a
  // debugging session runs: the controls are disabled exactly then.
  void SetDebugSessionActive(bool active);

private:
  QButtonGroup *FBuild = nullptr, *FDebugger = nullptr;
  bool FUpdating = false;
};
