// The windows of TERVANTO: the main window TForm_MAIN with its device list,
// button panel, gauge and two status bars; the device form window generated
// from a form's control-state model; the dialogs "USB Configuration",
// "Setup", About and History; and the Qt message boxes of the program.
#pragma once
#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "programmer/devices/unDeviceData1214.h"
#include "programmer/devices/unProgram1214.h"
#include "programmer/devices/unProgram18.h"
#include "programmer/sim/unSimIcsp1214.h"
#include "programmer/sim/unSimPic18.h"
#include "programmer/sim/unSimulatedProgrammer.h"
#include "programmer/unTervanto.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

// The USB picture: a plug, green while a programmer is connected.
QPixmap UsbPicture(bool connected);
// The device list's lines: white background, the colour of the entry's State.
class QAbstractItemDelegate;
QAbstractItemDelegate *MakeDeviceListDelegate(const std::vector<TDeviceListEntry> &list, QObject *parent);

// Message boxes and the programmer choice on Qt; a Yes/No box has No as
// its default button.
class TTervantoPresenter : public TPresenter {
public:
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption = "") override;
  int ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) override;
};

// A status bar of panels of fixed widths; a press on a panel reports its
// number counted from 1.
class TPanelBar : public QWidget {
  Q_OBJECT
public:
  TPanelBar(const QString &name, const std::vector<int> &widths, QWidget *parent);
  void SetPanel(int i, const QString &text);
  QString Panel(int i) const;
  QLabel *PanelLabel(int i) const { return FPanels.at(size_t(i)); }
signals:
  void PanelClicked(int number);

protected:
  bool eventFilter(QObject *o, QEvent *e) override;

private:
  std::vector<QLabel *> FPanels;
};

// The window of one device form: a widget per control of the form's model,
// named as the control, kept in step with the model both ways. A group box
// control whose name starts with "ScrollBox_" becomes a scroll area; a group
// box holding two of them shows them side by side, its other controls under
// them.
class TDeviceFormWidget : public QWidget {
  Q_OBJECT
public:
  TDeviceFormWidget(TPicForm &form, QWidget *parent);
  ~TDeviceFormWidget() override;
  QWidget *ControlWidget(const std::string &name) const;
  // "Read OSCCAL": the main window runs it in its operation frame.
  std::function<void()> OnReadOscCal;

protected:
  bool eventFilter(QObject *o, QEvent *e) override;
  void paintEvent(QPaintEvent *e) override;

private:
  void Build();
  QWidget *Make(const TControl &c, QWidget *parent);
  void Update(const TControl &c);
  TPicForm &FForm;
  std::map<std::string, QWidget *> FWidgets;
  bool FUpdating = false;
};

class TForm_USBcfg : public QDialog {
  Q_OBJECT
public:
  TForm_USBcfg(TUsbTransferSettings &settings, std::string registryFile, QWidget *parent);
  QSlider *TrackBar_USBspeed;

private:
  void Ok();
  TUsbTransferSettings &FSettings;
  std::string FRegistry;
};

class TForm_Settings : public QDialog {
  Q_OBJECT
public:
  explicit TForm_Settings(QWidget *parent);
  void SetOptions(const TSetupOptions &o);
  TSetupOptions Options() const;
  QCheckBox *CheckBox_CODE, *CheckBox_DATA, *CheckBox_IDs, *CheckBox_CONFIG, *CheckBox_VerifyWR;
  QPushButton *Button1, *Button2;
};

class TForm_About : public QDialog {
  Q_OBJECT
public:
  explicit TForm_About(QWidget *parent);

protected:
  void mousePressEvent(QMouseEvent *e) override;
};

class TForm_Changes : public QDialog {
  Q_OBJECT
public:
  explicit TForm_Changes(QWidget *parent);
};

// How the program was started.
struct TTervantoOptions {
  bool Simulate = false;
  std::string SimulateDir;   // chip state files; empty: the default folder
  std::string RegistryFile;  // empty: the user's registry
  TClock *Clock = nullptr;   // null: the system clock
  TPresenter *Presenter = nullptr;  // null: Qt message boxes
  TProgrammerDriver *Driver = nullptr;  // null: simulated or libusb as chosen
};
// The folder of the simulated chips' state files when none is given.
std::string DefaultSimulateDir();

class TForm_MAIN : public QMainWindow {
  Q_OBJECT
public:
  explicit TForm_MAIN(TTervantoOptions options, QWidget *parent = nullptr);
  ~TForm_MAIN() override;

  // First activation: settings, device form, connect (run once; showEvent
  // calls it, tests may call it earlier).
  void Startup();
  bool StartupDone() const { return FStartupDone; }

  TOpResult RunOperation(TDeviceOp op);
  void PostOperation(TDeviceOp op);
  void SelectDevice(int index);  // as the user picks the list line
  void ConnectProgrammer();
  void DisconnectProgrammer();
  void ReconnectProgrammer();
  void ShowOptions();
  void ShowUsbConfig();
  void ShowAbout();
  void ShowHistory();

  TProgrammerState State;
  TDeviceVariableStore Variables;
  TPicForm *CurrentForm() const { return FForm.get(); }
  TDeviceFormWidget *CurrentFormWidget() const { return FFormWidget; }
  TForm_USB &Usb() { return *FUsb; }
  TOperationFrame &Frame() { return *FFrame; }
  TSimulatedProgrammer *Sim() { return FSim.get(); }
  TSimChip *SimChip() { return FChip.get(); }
  std::string ChipFile() const;
  TForm_Settings *Form_Settings;
  TForm_USBcfg *Form_USBcfg;
  TForm_About *Form_About;
  TForm_Changes *Form_Changes;
  QComboBox *ComboBox_MPU;
  TPanelBar *LMDStatusBar_Files, *LMDStatusBar;
  QLabel *Label_FutureProduct, *Label_PROGRESS, *Image_USB;
  QProgressBar *Gauge;
  QAction *ActConnect, *ActDisconnect, *ActReconnect;
  std::vector<QWidget *> LockedWidgets;
  std::vector<QMenu *> LockedMenus;
  std::vector<TDeviceListEntry> DeviceList;

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *o, QEvent *e) override;

private:
  void BuildUi();
  void EnableControls(bool on);
  void UpdateIndicator();
  void UpdateGauge();
  void PlaceChip();
  void SaveChip();
  void LoadHex();
  void SaveHex();
  TTervantoOptions FOptions;
  TClock &FClock;
  std::unique_ptr<TPresenter> FOwnPresenter;
  TPresenter &FPresenter;
  std::unique_ptr<TSimulatedProgrammer> FSim;
  std::unique_ptr<TProgrammerDriver> FOwnDriver;
  std::unique_ptr<TSimChip> FChip;
  std::unique_ptr<TForm_USB> FUsb;
  std::unique_ptr<TOperationFrame> FFrame;
  std::unique_ptr<TPicForm> FForm;
  QPointer<TDeviceFormWidget> FFormWidget;
  QWidget *FDeviceArea = nullptr;
  QTimer *FGaugeTimer = nullptr;
  int FPreviousDeviceIndex = -1;
  bool FStartupDone = false;
  bool FCloseAfterOperation = false;
  std::vector<std::unique_ptr<QObject>> FKeep;
};
