// The windows of TERVANTO: the main window TForm_MAIN with its device list,
// button panel, gauge, two status bars, HEX history and operation chain; the
// device form window generated from a form's control-state model; the
// dialogs "USB Configuration", "Setup", About, History and "File
// Information"; the Qt message boxes of the program and the lines that take
// their place in an unattended run. The dump windows: TervantoDumps.h.
#pragma once
#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <set>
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
#include "programmer/unHexHistory.h"
#include "programmer/unTervanto.h"
#include "programmer/unTervantoCommandLine.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class TForm_CODE;
class TForm_EEPROM;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

// The USB picture: a plug, green while a programmer is connected.
QPixmap UsbPicture(bool connected);
// The progress gauge: a navy bar on button face, its percentage in the
// colour of the other part where it crosses the bar, so it reads on both.
QProgressBar *MakeGauge(QWidget *parent);
// The device list's lines: white background, the colour of the entry's State.
class QAbstractItemDelegate;
QAbstractItemDelegate *MakeDeviceListDelegate(const std::vector<TDeviceListEntry> &list, QObject *parent);

// Message boxes and the programmer choice on Qt; a Yes/No box has No as
// its default button. Each box is also written to standard error as a line
// of its kind and text.
class TTervantoPresenter : public TPresenter {
public:
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption = "") override;
  // Escape and the box's close button answer `keeps`.
  TModalResult AskAboutText(const std::string &text, TMsgKind kind, unsigned buttons, TModalResult keeps,
                            const std::string &caption = "") override;
  int ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) override;

private:
  TModalResult Show(const std::string &text, TMsgKind kind, unsigned buttons, const std::string &caption,
                    TModalResult escape);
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
  // The user changed a control of the form (a configuration setting, an ID
  // or calibration edit, "Clear").
  std::function<void()> OnEdited;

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

// The documents the About box names: the programmer's notes
// (TERVANTO.md), the tool set's notes (README.md) and their folder, all in
// share/doc/kolva beside the program's bin/ folder, as installed (the
// build tree holds the same copies). Empty where they are missing: never a
// path of the machine the program was built on. `programFolder` empty:
// the running program's.
struct TAboutDocuments {
  std::string ProgrammerNotes, ToolSetNotes, Folder;
};
TAboutDocuments AboutDocuments(const std::string &programFolder = "");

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

// "File Information": name, folder, attributes and size of the current HEX
// file, shown afresh at every activation; the attribute list only displays.
class TForm_FInfo : public QDialog {
  Q_OBJECT
public:
  explicit TForm_FInfo(QWidget *parent);
  void SetFile(const std::string &path) { FPath = path; }
  QLineEdit *Edit_Name, *Edit_Location;
  QListWidget *CheckList_Attributes;  // "Archive", "Hidden", "Read Only", "System"
  QLabel *Label_Size;

protected:
  void showEvent(QShowEvent *e) override;

private:
  void ShowMarks();
  std::string FPath;
  THexFileInfo FInfo;
};

// Message boxes of an unattended run: each one a line on standard output
// (BatchLine), answered with its default button: No where the box offers
// it (the program's questions default to No), else OK, else Cancel.
class TBatchPresenter : public TPresenter {
public:
  explicit TBatchPresenter(std::function<void(const std::string &)> out) : FOut(std::move(out)) {}
  TModalResult MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                          const std::string &caption = "") override;

private:
  std::function<void(const std::string &)> FOut;
};

// How the program was started.
struct TTervantoOptions {
  bool Simulate = false;
  std::string SimulateDir;   // chip state files; empty: the default folder
  int SimulateTimeout = 0;   // the simulated programmer answers no packet from this one on (0: never)
  // The command line's switches (SwitchList slots).
  std::array<std::string, SwitchSlots> Switches;
  // No window: message boxes are lines on standard output (the presenter
  // given, else a TBatchPresenter), the device and file named must exist,
  // and OnChainEnded reports the exit status when nothing is left to run.
  bool Batch = false;
  // An unattended read writes what it read to this file, a HEX file of the
  // device as Save HEX writes it ("" with no read).
  std::string SaveFile;
  std::string RegistryFile;  // empty: the user's registry
  TClock *Clock = nullptr;   // null: the system clock
  TPresenter *Presenter = nullptr;  // null: Qt message boxes
  TProgrammerDriver *Driver = nullptr;  // null: simulated or libusb as chosen
};
class TForm_MAIN : public QMainWindow {
  Q_OBJECT
public:
  explicit TForm_MAIN(TTervantoOptions options, QWidget *parent = nullptr);
  ~TForm_MAIN() override;

  // First activation: settings, the command line's device, the device
  // form, the HEX file, connect, then the operation chain starts (run once;
  // showEvent calls it, tests and the unattended run call it themselves).
  void Startup();
  bool StartupDone() const { return FStartupDone; }

  TOpResult RunOperation(TDeviceOp op);
  void PostOperation(TDeviceOp op);
  // The chain: the next pending operation of SwitchList is posted; when none
  // is left, OnChainEnded (set by an unattended run) gets the exit status.
  void NextOperation();
  void PostNextOperation();
  std::function<void(int status)> OnChainEnded;
  // Told after each device operation the frame ran.
  std::function<void(TDeviceOp op, TOpResult r)> OnOperationEnded;
  TChainOutcome Outcome;
  // An operation runs, is posted, or the command line's operations are
  // still pending.
  bool Busy() const;
  // A newer instance asks the window to close: now when it is not busy,
  // else once the operation (and the command line's pending ones) ended;
  // the close query asks as usual. OnStayedOpen is told when its user
  // keeps the window open. `close` false withdraws the request.
  void CloseWhenIdle(bool close = true);
  std::function<void()> OnStayedOpen;
  // The user changed the buffer or the configuration since the last HEX
  // file load or save, device read or device change; closing asks first.
  bool BufferEdited() const { return FBufferEdited; }
  // As the user picks the list line: with changes of the buffer or the
  // configuration the user is asked first, and No keeps the device, its
  // form and the changes.
  void SelectDevice(int index);
  bool ConnectProgrammer();
  void DisconnectProgrammer();
  void ReconnectProgrammer();
  void ShowOptions();
  void ShowUsbConfig();
  void ShowAbout();
  void ShowHistory();

  // HEX files and their history. OpenHexFile loads a file named on the
  // command line; a file that did not load changes nothing (buffers,
  // configuration, IDs, File panel, current file, history) and ends the
  // operation chain (false).
  bool OpenHexFile(const std::string &fileName);
  void LoadHexWithDialog();
  void SaveHexWithDialog();
  // Reload HEX: the current file again. One that cannot be loaded any more
  // (gone, no regular file) is no current file afterwards; `sayWhy` says
  // why (the first activation's reload does not).
  void ReloadHex(bool sayWhy = true);
  void ChooseHistoryItem(int k);
  void ClearHistory();
  void ShowFileInfo();
  void RebuildHistoryMenu();
  const std::string &CurrentHexFile() const { return FCurrentHexFile; }
  // The list name of the device whose form is shown ("" before the first).
  std::string DeviceName() const;
  THexHistory History;

  // The dump windows: the toggle buttons "CODE" and "EEPROM" open and close
  // them; Read, HEX loading and the buffer commands refresh them.
  void ToggleCodeView(bool down);
  void ToggleEepromView(bool down);
  void RefreshDumps();
  void EraseBuffer();
  void RandomizeBuffer();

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
  TForm_FInfo *Form_FInfo;
  TForm_CODE *Form_CODE;
  TForm_EEPROM *Form_EEPROM;
  QPushButton *SpeedButton_CODE, *SpeedButton_EEPROM, *SpeedButton_ReloadHEX;
  QAction *MenuItem_CodeView, *MenuItem_EepromView, *MenuItem_ClearHist, *MenuItem_Info;
  std::array<QAction *, THexHistory::Size> MenuItem_Hist;
  QMenu *MenuItem_Reload;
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
  // Saves the simulated chip to its file; false (after an error message)
  // when it could not be saved.
  bool SaveChip();
  void BuildHexMenu(QMenu *file);
  void BuildDumps();
  // A dump window's toggle button up and its menu item unchecked.
  void ReleaseButton(QPushButton *button, QAction *item);
  // Loads through the device form; on success the file becomes current and
  // entry 1 of the history.
  bool LoadAndRemember(const std::string &path);
  // Loads through the device form; on success the buffers hold the file.
  THexFileResult LoadIntoForm(const std::string &path, THexOutside outside);
  // The caption, and the File panel naming what the buffers hold.
  void SetCaption();
  void SetBufferSource(TBufferSource source, const std::string &what);
  // An unattended run's own error (no box in the window): a line, and the
  // run fails.
  void BatchError(const std::string &text);
  // A write or verify of the command line without its file (-f) runs only
  // on the file the start loaded for this device, a write only once the
  // user said yes to it by name; else it is refused (the run fails and the
  // chain ends).
  bool CommandLineFileReady(TDeviceOp op);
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
  std::string FCurrentHexFile;
  TBufferSource FBufferSource = TBufferSource::None;
  std::string FBufferWhat;  // the file, or the device read
  QString FHexFolder;
  bool FChainEnded = false;
  bool FStartupDone = false;
  bool FCloseAfterOperation = false;
  bool FCloseWhenIdle = false, FCloseQueued = false;
  bool FBufferEdited = false;
  bool FOscCalRunning = false;
  int FPostedOperations = 0;
  // Simulated chips' files found unreadable in this run, reported once.
  std::set<std::string> FUnreadableChipFiles;
  void CloseIfAskedAndIdle();
  std::vector<std::unique_ptr<QObject>> FKeep;
};
