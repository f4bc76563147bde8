#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "TervantoDumps.h"
#include "TervantoWindows.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"
#include "platform/ui/DropDownRows.h"
#include "platform/ui/WheelRule.h"
#include "programmer/unLibusbDriver.h"
#include "programmer/unSimulateFolder.h"
#include "programmer/unTervantoCommandLine.h"

namespace {
QString Q(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }

// The programmer's waits pump the Qt event loop; the clock's timers (the
// forms' address timers) fire from it while it idles.
class TClockDriver : public QObject {
public:
  explicit TClockDriver(TClock &clock) : FClock(clock) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      FClock.FireDueTimers();
      Reschedule();
    });
    FClock.OnPump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    FClock.OnTimersChanged = [this] { Reschedule(); };
    Reschedule();
  }
  ~TClockDriver() override {
    FClock.OnPump = nullptr;
    FClock.OnTimersChanged = nullptr;
  }

private:
  void Reschedule() {
    const TMicros due = FClock.NextDue();
    if (due == INT64_MAX) return FTimer.stop();
    const TMicros wait = due - FClock.Now();
    FTimer.start(wait <= 0 ? 0 : int(std::min<TMicros>((wait + 999) / 1000, 1000)));
  }
  TClock &FClock;
  QTimer FTimer;
};
}  // namespace

TForm_MAIN::TForm_MAIN(TTervantoOptions options, QWidget *parent)
    : QMainWindow(parent),
      FOptions(std::move(options)),
      FClock(FOptions.Clock ? *FOptions.Clock : SystemClock()),
      FOwnPresenter(FOptions.Presenter ? nullptr
                    : FOptions.Batch ? static_cast<TPresenter *>(new TBatchPresenter([](const std::string &line) {
                        std::fputs((line + "\n").c_str(), stdout);
                        std::fflush(stdout);
                      }))
                                     : new TTervantoPresenter),
      FPresenter(FOptions.Presenter ? *FOptions.Presenter : *FOwnPresenter) {
  setObjectName(QStringLiteral("Form_MAIN"));
  // The wheel scrolls the configuration panel; a list takes it when focused.
  InstallWheelRule();
  FKeep.emplace_back(new TClockDriver(FClock));
  TProgrammerDriver *driver = FOptions.Driver;
  if (!driver && FOptions.Simulate) {
    FSim = std::make_unique<TSimulatedProgrammer>(FClock, 1);
    if (FOptions.SimulateTimeout > 0) FSim->StopAnsweringFrom(FOptions.SimulateTimeout);
    driver = FSim.get();
  }
  if (!driver) {
    std::vector<TUsbProgrammerId> ids;
    try {
      TRegistry reg(FOptions.RegistryFile);
      ids = ReadUsbProgrammerSettings(reg);
      FOwnDriver = std::make_unique<TLibusbProgrammerDriver>(ids, FClock);
    } catch (const std::exception &) {
      // No libusb: the program runs disconnected over an empty bus.
      FSim = std::make_unique<TSimulatedProgrammer>(FClock, 0);
    }
    driver = FOwnDriver ? static_cast<TProgrammerDriver *>(FOwnDriver.get()) : FSim.get();
  }
  if (FOptions.Simulate && FOptions.SimulateDir.empty()) FOptions.SimulateDir = DefaultSimulateDir();
  FUsb = std::make_unique<TForm_USB>(*driver, State, FClock, FPresenter);
  FUsb->OnIndicatorChanged = [this] { UpdateIndicator(); };
  FFrame = std::make_unique<TOperationFrame>(State, *FUsb, FPresenter);
  FFrame->DisableControls = [this] { EnableControls(false); };
  FFrame->EnableControls = [this] { EnableControls(true); };
  FFrame->SetPanel = [this](int i, const std::string &t) { LMDStatusBar->SetPanel(i, Q(t)); };
  // A chip whose file cannot be written has lost what the operation did:
  // the operation fails and the chain ends.
  FFrame->AfterOperation = [this](TDeviceOp op, TOpResult r) {
    if ((op == TDeviceOp::Write || op == TDeviceOp::Erase) && r != TOpResult::NotStarted && !SaveChip())
      Outcome.Fail(State);
  };
  FFrame->PostNextOperation = [this] { PostNextOperation(); };
  BuildUi();
  qApp->installEventFilter(this);
}

TForm_MAIN::~TForm_MAIN() {
  qApp->removeEventFilter(this);
  delete FFormWidget;
  State.CurrentDeviceForm = nullptr;
  FForm.reset();
  if (FSim) FSim->Unit(0).Target = nullptr;
}

void TForm_MAIN::BuildUi() {
  setWindowTitle(QStringLiteral("TERVANTO  - Programmer"));
  auto *central = new QWidget(this);
  auto *v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(1);
  auto *top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  FDeviceArea = new QWidget(central);
  FDeviceArea->setObjectName(QStringLiteral("DeviceArea"));
  FDeviceArea->setFixedSize(620, 440);
  Label_FutureProduct = new QLabel(QString::fromLatin1(FutureProductText), FDeviceArea);
  Label_FutureProduct->setObjectName(QStringLiteral("Label_FutureProduct"));
  Label_FutureProduct->setGeometry(8, 180, 604, 40);
  Label_FutureProduct->setAlignment(Qt::AlignCenter);
  Label_FutureProduct->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: navy"));
  Label_FutureProduct->hide();
  top->addWidget(FDeviceArea);

  auto *panel = new QFrame(central);
  panel->setObjectName(QStringLiteral("Panel_Buttons"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto *pv = new QVBoxLayout(panel);
  pv->setSpacing(2);
  pv->setContentsMargins(6, 4, 6, 4);
  pv->addWidget(new QLabel(QStringLiteral("Device"), panel));
  ComboBox_MPU = new QComboBox(panel);
  ComboBox_MPU->setObjectName(QStringLiteral("ComboBox_MPU"));
  pv->addWidget(ComboBox_MPU);
  for (const auto &n : TervantoDeviceNames()) DeviceList.push_back({n, 2});
  ComboBox_MPU->setItemDelegate(MakeDeviceListDelegate(DeviceList, ComboBox_MPU));
  for (const auto &e : DeviceList) ComboBox_MPU->addItem(Q(e.Name));
  ComboBox_MPU->setStyleSheet(QStringLiteral("QComboBox { color: navy; background: white }"));
  SetDropDownRows(*ComboBox_MPU, 20);
  connect(ComboBox_MPU, &QComboBox::activated, this, [this](int i) { SelectDevice(i); });

  auto button = [&](const char *name, const char *text, auto fn) {
    auto *b = new QPushButton(QString::fromLatin1(text), panel);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, fn);
    pv->addWidget(b);
    LockedWidgets.push_back(b);
    return b;
  };
  // The window starts with the focus on "Read", not on the device list,
  // which would take the wheel (the device list takes it once the user
  // gives it the focus).
  button("SpeedButton_RD", "Read", [this] { RunOperation(TDeviceOp::Read); })->setFocus();
  button("SpeedButton_WR", "Write", [this] { RunOperation(TDeviceOp::Write); });
  button("SpeedButton_VERIFY", "Verify", [this] { RunOperation(TDeviceOp::Verify); });
  button("SpeedButton_BLANK", "Blank", [this] { RunOperation(TDeviceOp::Blank); });
  button("SpeedButton_ERASE", "Erase", [this] { RunOperation(TDeviceOp::Erase); });
  pv->addSpacing(3);
  button("SpeedButton_LoadHEX", "Load HEX", [this] { LoadHexWithDialog(); });
  SpeedButton_ReloadHEX = button("SpeedButton_ReloadHEX", "Reload HEX", [this] { ReloadHex(); });
  SpeedButton_ReloadHEX->setEnabled(false);
  button("SpeedButton_SaveHEX", "Save HEX", [this] { SaveHexWithDialog(); });
  pv->addSpacing(3);
  button("SpeedButton_BufferErase", "Buffer - Erase", [this] { EraseBuffer(); });
  button("SpeedButton_BufferRandom", "Buffer - Randomize", [this] { RandomizeBuffer(); });
  SpeedButton_CODE = button("SpeedButton_CODE", "CODE", [this](bool down) { ToggleCodeView(down); });
  SpeedButton_CODE->setCheckable(true);
  SpeedButton_EEPROM = button("SpeedButton_EEPROM", "EEPROM", [this](bool down) { ToggleEepromView(down); });
  SpeedButton_EEPROM->setCheckable(true);
  button("SpeedButton_Options", "Options", [this] { ShowOptions(); });
  pv->addStretch(1);
  Image_USB = new QLabel(panel);
  Image_USB->setObjectName(QStringLiteral("Image_USB"));
  Image_USB->setAlignment(Qt::AlignCenter);
  Image_USB->installEventFilter(this);
  pv->addWidget(Image_USB);
  Label_PROGRESS = new QLabel(QStringLiteral("Progress:"), panel);
  Label_PROGRESS->setObjectName(QStringLiteral("Label_PROGRESS"));
  pv->addWidget(Label_PROGRESS);
  Gauge = MakeGauge(panel);
  Gauge->setObjectName(QStringLiteral("Gauge"));
  Gauge->setTextVisible(true);
  pv->addWidget(Gauge);
  Label_PROGRESS->hide();
  Gauge->hide();
  top->addWidget(panel, 1);
  v->addLayout(top, 1);

  LMDStatusBar_Files = new TPanelBar(QStringLiteral("LMDStatusBar_Files"), {774}, central);
  LMDStatusBar_Files->SetPanel(0, QStringLiteral(" File: "));
  LMDStatusBar = new TPanelBar(QStringLiteral("LMDStatusBar"), {130, 190, 212, 160}, central);
  LMDStatusBar->SetPanel(0, QStringLiteral(" Device: "));
  LMDStatusBar->SetPanel(1, QString::fromLatin1(OperationNoneText));
  connect(LMDStatusBar, &TPanelBar::PanelClicked, this, [this](int n) { FFrame->PanelClick(n); });
  connect(LMDStatusBar_Files, &TPanelBar::PanelClicked, this, [](int) {});
  v->addWidget(LMDStatusBar_Files);
  v->addWidget(LMDStatusBar);
  setCentralWidget(central);

  // Menus.
  auto *file = menuBar()->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("MenuFile"));
  BuildHexMenu(file);
  auto *device = menuBar()->addMenu(QStringLiteral("Device"));
  device->setObjectName(QStringLiteral("MenuDevice"));
  const std::pair<const char *, TDeviceOp> ops[] = {{"Read", TDeviceOp::Read},
                                                    {"Write", TDeviceOp::Write},
                                                    {"Verify", TDeviceOp::Verify},
                                                    {"Blank", TDeviceOp::Blank},
                                                    {"Erase", TDeviceOp::Erase}};
  for (const auto &[t, op] : ops) {
    const TDeviceOp o = op;
    device->addAction(QString::fromLatin1(t), this, [this, o] { RunOperation(o); });
  }
  auto *buffer = menuBar()->addMenu(QStringLiteral("Buffer"));
  buffer->setObjectName(QStringLiteral("MenuBuffer"));
  buffer->addAction(QStringLiteral("Erase"), this, [this] { EraseBuffer(); });
  buffer->addAction(QStringLiteral("Randomize"), this, [this] { RandomizeBuffer(); });
  auto *windows = menuBar()->addMenu(QStringLiteral("Windows"));
  windows->setObjectName(QStringLiteral("MenuWindows"));
  // The items press the toggle buttons as a click would; a button's state
  // is the item's check mark.
  MenuItem_CodeView = windows->addAction(QStringLiteral("CODE View"), SpeedButton_CODE, &QPushButton::click);
  MenuItem_EepromView = windows->addAction(QStringLiteral("EEPROM View"), SpeedButton_EEPROM, &QPushButton::click);
  for (auto [item, b] : {std::pair{MenuItem_CodeView, SpeedButton_CODE}, std::pair{MenuItem_EepromView, SpeedButton_EEPROM}}) {
    item->setCheckable(true);
    connect(b, &QPushButton::toggled, item, &QAction::setChecked);
  }
  auto *usb = menuBar()->addMenu(QStringLiteral("USB"));
  usb->setObjectName(QStringLiteral("MenuUSB"));
  ActReconnect = usb->addAction(QStringLiteral("Reconnect"), this, [this] { ReconnectProgrammer(); });
  ActConnect = usb->addAction(QStringLiteral("Connect"), this, [this] { ConnectProgrammer(); });
  ActDisconnect = usb->addAction(QStringLiteral("Disconnect"), this, [this] { DisconnectProgrammer(); });
  usb->addAction(QStringLiteral("Configure"), this, [this] { ShowUsbConfig(); });
  ActDisconnect->setEnabled(false);
  auto *about = menuBar()->addAction(QStringLiteral("About"), this, [this] { ShowAbout(); });
  about->setObjectName(QStringLiteral("ActionAbout"));
  auto *history = menuBar()->addAction(QStringLiteral("History"), this, [this] { ShowHistory(); });
  history->setObjectName(QStringLiteral("ActionHistory"));
  LockedMenus = {file, device, buffer, windows, usb};
  LockedWidgets.push_back(ComboBox_MPU);
  LockedWidgets.push_back(Image_USB);

  Form_Settings = new TForm_Settings(this);
  Form_USBcfg = nullptr;
  Form_About = new TForm_About(this);
  Form_Changes = new TForm_Changes(this);
  Form_FInfo = new TForm_FInfo(this);
  BuildDumps();

  FGaugeTimer = new QTimer(this);
  FGaugeTimer->setInterval(50);
  connect(FGaugeTimer, &QTimer::timeout, this, [this] { UpdateGauge(); });
  FGaugeTimer->start();

  Image_USB->setPixmap(UsbPicture(false));
  setFixedSize(777, 480 + menuBar()->sizeHint().height());
  move(0, 0);
}

void TForm_MAIN::showEvent(QShowEvent *e) {
  QMainWindow::showEvent(e);
  if (!FStartupDone) QTimer::singleShot(0, this, [this] { Startup(); });
}

void TForm_MAIN::Startup() {
  if (FStartupDone) return;
  FStartupDone = true;
  TTervantoSettings s = LoadTervantoSettings(FOptions.RegistryFile);
  Form_Settings->SetOptions(s.Setup);
  FFrame->Setup = s.Setup;
  State.VerifyChipWrites = s.Setup.VerifyWR;
  State.USBcfg = s.Usb;
  Form_USBcfg = new TForm_USBcfg(State.USBcfg, FOptions.RegistryFile, this);
  History = s.History;
  // Reload HEX's file; the start loads it only into the device it was last
  // loaded for (below).
  FCurrentHexFile = History.Entry(1);
  RebuildHistoryMenu();
  int index = s.PicIndex;
  if (index < 0 || index >= ComboBox_MPU->count()) index = 0;

  // The command line's device and file. When one of them cannot be used
  // nothing of the command line is: the window says which and why, loads no
  // file (neither the named one nor the history's) and runs none of its
  // operations; the device shown is the named one when that one is in the
  // list, else the stored one. An unattended run stops at the first error,
  // before any device is selected.
  FillSwitchList(State.SwitchList, FOptions.Switches);
  const std::string device = FOptions.Switches[SlotDevice];
  std::string file = FOptions.Switches[SlotFile];
  std::error_code ec;
  if (!file.empty()) file = std::filesystem::absolute(file, ec).lexically_normal().string();
  std::string problem;
  if (!device.empty()) {
    if (const int named = DeviceIndexOf(device); named >= 0) index = named;
    else problem = NoDeviceText(device);
  }
  if (problem.empty() && !file.empty()) problem = HexFileProblem(file);
  if (problem.empty() && FOptions.Batch && !FOptions.SaveFile.empty()) {
    FOptions.SaveFile = std::filesystem::absolute(FOptions.SaveFile, ec).lexically_normal().string();
    problem = SaveFileProblem(FOptions.SaveFile);
  }
  if (!problem.empty() && FOptions.Batch) {
    BatchError(problem);
    PostNextOperation();
    return;
  }
  ComboBox_MPU->setCurrentIndex(index);
  SelectDevice(index);

  // The command line's file, else the file of the history last loaded for
  // this device: a file of another device (its configuration word means
  // other settings there) is loaded only when the user asks (Reload HEX, a
  // history item). An unattended run loads only the file it names.
  if (!problem.empty()) {
    // Nothing loaded: the File panel says so, Reload HEX and the history
    // load a file when the user asks.
  } else if (!file.empty()) {
    OpenHexFile(file);
    FHexFolder = QString::fromStdString(ExtractFilePath(file));
  } else if (const int own = History.LatestFor(DeviceName()); !FOptions.Batch && own > 0) {
    // The File panel says when the file is gone.
    FCurrentHexFile = History.Entry(own);
    ReloadHex(false);
  }
  if (FHexFolder.isEmpty() && !FCurrentHexFile.empty()) FHexFolder = QString::fromStdString(ExtractFilePath(FCurrentHexFile));

  SetCaption();
  UpdateIndicator();
  if (!problem.empty()) {
    FPresenter.MessageDlg(CommandLineRefusedText(problem, OperationsPending(FOptions.Switches)), TMsgKind::Error,
                          mbOK);
    Outcome.Fail(State);
  } else if (FOptions.Batch && Outcome.Failed()) {
    // The file did not load: an unattended run stops at its first error.
    PostNextOperation();
    return;
  }
  // Without a programmer the pending operations are dropped.
  if (!ConnectProgrammer()) BatchError("No programmer is connected.");
  PostNextOperation();
}

std::string TForm_MAIN::DeviceName() const {
  return FPreviousDeviceIndex < 0 ? "" : ComboBox_MPU->itemText(FPreviousDeviceIndex).toStdString();
}

void TForm_MAIN::SelectDevice(int index) {
  if (index == FPreviousDeviceIndex) return;
  // The new form starts fresh: edits not saved in a HEX file are lost
  // unless the user keeps the device, as closing the window asks.
  if (FBufferEdited && FForm &&
      FPresenter.AskAboutText(UnsavedEditsDeviceQuestion, TMsgKind::Warning, mbYes | mbNo, TModalResult::No,
                              "Attention!") != TModalResult::Yes) {
    ComboBox_MPU->setCurrentIndex(FPreviousDeviceIndex);
    return;
  }
  if (ComboBox_MPU->currentIndex() != index) ComboBox_MPU->setCurrentIndex(index);
  // The dump windows show the old form's images: they close first.
  Form_CODE->close();
  Form_EEPROM->close();
  delete FFormWidget;
  if (FForm) FForm->Close();
  State.CurrentDeviceForm = nullptr;
  FForm.reset();
  FPreviousDeviceIndex = index;
  Label_PROGRESS->hide();
  Gauge->hide();
  const std::string name = ComboBox_MPU->itemText(index).toStdString();
  const TDeviceFormKind kind = DeviceFormKind(name);
  State.DeviceFamily = kind.Family;
  if (kind.HasForm()) {
    FForm = CreateDeviceForm(kind, State, *FUsb, FClock, FPresenter, Variables);
    State.CurrentDeviceForm = FForm.get();
    FFormWidget = new TDeviceFormWidget(*FForm, FDeviceArea);
    FFormWidget->OnReadOscCal = [this] {
      auto *f = dynamic_cast<TDeviceForm1214 *>(FForm.get());
      if (!f || FFrame->Running() || FOscCalRunning) return;
      FOscCalRunning = true;
      EnableControls(false);
      try {
        if (FUsb->CheckProgrammer()) f->ReadOscCalClick();
      } catch (const std::exception &e) {
        FPresenter.MessageDlg(e.what(), TMsgKind::Error, mbOK, "Error");
      }
      EnableControls(true);
      FOscCalRunning = false;
      CloseIfAskedAndIdle();
    };
    FFormWidget->OnEdited = [this] { FBufferEdited = true; };
    FForm->Show();
    FFormWidget->show();
    LMDStatusBar->SetPanel(0, QStringLiteral(" Device: ") + ComboBox_MPU->itemText(index));
    Label_PROGRESS->show();
    Gauge->show();
  }
  Label_FutureProduct->setVisible(!kind.HasForm());
  // The new form starts erased with its own defaults: nothing of another
  // device's file goes into it, and the File panel says no file is loaded.
  // Reload HEX and the history load the current file when the user asks.
  FBufferEdited = false;
  SetBufferSource(TBufferSource::None, "");
  PlaceChip();
}

// The simulated chip in the socket: the selected device's, with its state
// from its file.
void TForm_MAIN::PlaceChip() {
  if (!FSim || !FOptions.Simulate) return;
  FSim->Unit(0).Target = nullptr;
  FChip.reset();
  if (auto *form = dynamic_cast<TForm1214 *>(FForm.get())) FChip = std::make_unique<TSimIcsp1214>(form->Device());
  else if (auto *form18 = dynamic_cast<TForm18 *>(FForm.get())) FChip = std::make_unique<TSimPic18>(form18->Device());
  if (!FChip) return;
  const std::string f = ChipFile();
  // A file that cannot be read is reported once per run, not again at each
  // placing of the same chip (a device selection, a connect); once it reads
  // again, a new fault of it is reported again.
  // What is no regular file (a FIFO, a device) is not opened at all: its
  // reading would never start or never end.
  // A link another user planted in a shared chip folder is not followed,
  // to read nor to write.
  std::error_code ec;
  const std::string link = LinkProblem(f);
  const bool exists = !link.empty() || std::filesystem::exists(f, ec);
  const std::string notRegular = !link.empty()                                           ? f + " is not read: " + link
                                 : exists && !std::filesystem::is_regular_file(f, ec) ? HexFileProblem(f)
                                                                                       : "";
  if (exists && (!notRegular.empty() || !FChip->LoadHexFile(f).Good())) {
    if (FUnreadableChipFiles.insert(f).second)
      FPresenter.MessageDlg("The simulated chip's file " + (notRegular.empty() ? f + " could not be read" : notRegular) +
                                "; the chip starts erased.",
                            TMsgKind::Warning, mbOK);
  } else {
    FUnreadableChipFiles.erase(f);
  }
  FSim->Unit(0).Target = FChip.get();
}

std::string TForm_MAIN::ChipFile() const {
  if (!FChip) return "";
  return (std::filesystem::path(FOptions.SimulateDir) / (FChip->Name() + ".hex")).string();
}

bool TForm_MAIN::SaveChip() {
  if (!FChip) return true;
  std::error_code ec;
  // The chips' folder of the user's data folder is the user's own: one
  // that another user made is not written.
  std::string refused;
  if (FOptions.SimulateDir == DefaultSimulateDir()) refused = OwnFolderProblem(UserDataHome(), FOptions.SimulateDir);
  else std::filesystem::create_directories(FOptions.SimulateDir, ec);
  // A FIFO or a device in the file's place stays as it is.
  THexFileResult r;
  if (!refused.empty())
    r = {THexStatus::IoError, 0, THexFault::None, refused};
  else if (const std::string problem = SaveFileProblem(ChipFile()); !problem.empty() &&
                                                               std::filesystem::exists(ChipFile(), ec) &&
                                                               !std::filesystem::is_regular_file(ChipFile(), ec))
    r = {THexStatus::IoError, 0, THexFault::None, problem};
  else
    r = FChip->SaveHexFile(ChipFile());
  if (r.Good()) return true;
  FPresenter.MessageDlg("The simulated chip could not be saved: " +
                            (r.Message.empty() ? "Can not write \"" + ChipFile() + "\"" : r.Message) +
                            ". The chip file does not hold what the operation did: the operation failed.",
                        TMsgKind::Error, mbOK, "Error");
  return false;
}

bool TForm_MAIN::ConnectProgrammer() {
  if (FSim && FOptions.Simulate && FSim->Unit(0).Present) PlaceChip();
  const bool connected = FUsb->ConnectProgrammer();
  UpdateIndicator();
  return connected;
}

void TForm_MAIN::DisconnectProgrammer() {
  FUsb->DisconnectProgrammer();
  UpdateIndicator();
}

void TForm_MAIN::ReconnectProgrammer() {
  DisconnectProgrammer();
  ConnectProgrammer();
}

void TForm_MAIN::UpdateIndicator() {
  const TUsbIndicator &i = FUsb->Indicator;
  Image_USB->setPixmap(UsbPicture(i.IconConnected));
  Image_USB->setToolTip(i.IconConnected ? QStringLiteral("Programmer connected") : QStringLiteral("No programmer"));
  ActConnect->setEnabled(i.ConnectEnabled);
  ActDisconnect->setEnabled(i.DisconnectEnabled);
}

void TForm_MAIN::UpdateGauge() {
  Gauge->setMaximum(std::max(1, State.Gauge.MaxValue));
  Gauge->setValue(std::clamp(State.Gauge.Progress, 0, Gauge->maximum()));
}

void TForm_MAIN::EnableControls(bool on) {
  for (QMenu *m : LockedMenus) m->setEnabled(on);
  for (QWidget *w : LockedWidgets) w->setEnabled(on);
  if (on) SpeedButton_ReloadHEX->setEnabled(History.Any());
  UpdateGauge();
}

TOpResult TForm_MAIN::RunOperation(TDeviceOp op) {
  if (!FForm || FFrame->Running()) return TOpResult::NotStarted;
  FFrame->WideWordsFail = FOptions.Batch;
  const TOpResult r = FFrame->Run(op);
  // An operation that did not succeed ends the chain.
  Outcome.OperationEnded(op, r, State);
  // A chip that holds the file's words (program, IDs or configuration)
  // cut to the device's width holds another program than the file: no
  // success of an unattended run.
  if (FOptions.Batch && r == TOpResult::Completed && (op == TDeviceOp::Write || op == TDeviceOp::Verify) &&
      FForm->WordNoteConcerns(FFrame->Setup.Config, FFrame->Setup.Code || FFrame->Setup.Ids))
    Outcome.Fail(State);
  if (op == TDeviceOp::Read) RefreshDumps();
  // The buffer holds the chip's contents now: nothing of the user's is left.
  if (op == TDeviceOp::Read && r == TOpResult::Completed) {
    FBufferEdited = false;
    SetBufferSource(TBufferSource::Chip, ComboBox_MPU->currentText().toStdString());
    // An unattended read keeps what it read in the file --save names; the
    // form says why when it cannot be written, and the run fails.
    if (FOptions.Batch && !FOptions.SaveFile.empty() && !FForm->SaveHexFile(FOptions.SaveFile).Good())
      Outcome.Fail(State);
  }
  if (OnOperationEnded) OnOperationEnded(op, r);
  UpdateGauge();
  if (FCloseAfterOperation) QTimer::singleShot(0, this, [this] { close(); });
  CloseIfAskedAndIdle();
  return r;
}

void TForm_MAIN::PostOperation(TDeviceOp op) {
  ++FPostedOperations;
  QMetaObject::invokeMethod(
      this,
      [this, op] {
        --FPostedOperations;
        RunOperation(op);
      },
      Qt::QueuedConnection);
}

bool TForm_MAIN::Busy() const {
  if (FFrame->Running() || FOscCalRunning || FPostedOperations > 0) return true;
  return FStartupDone ? OperationsPending(State.SwitchList) : OperationsPending(FOptions.Switches);
}

void TForm_MAIN::CloseWhenIdle(bool close) {
  FCloseWhenIdle = close;
  CloseIfAskedAndIdle();
}

void TForm_MAIN::CloseIfAskedAndIdle() {
  if (!FCloseWhenIdle || FCloseQueued || Busy()) return;
  // Queued, so that the operation's own frame has returned first.
  FCloseQueued = true;
  QTimer::singleShot(0, this, [this] {
    FCloseQueued = false;
    if (FCloseWhenIdle && !Busy()) close();
  });
}

void TForm_MAIN::ShowOptions() {
  Form_Settings->SetOptions(FFrame->Setup);
  Form_Settings->Button1->setFocus();
  const int r = Form_Settings->exec();
  // The boxes keep what the user changed for the run, also after Cancel.
  FFrame->Setup = Form_Settings->Options();
  if (r == QDialog::Accepted) {
    TTervantoSettings s;
    s.PicIndex = ComboBox_MPU->currentIndex();
    s.Setup = FFrame->Setup;
    SaveSetupSettings(s, FOptions.RegistryFile);
  }
}

void TForm_MAIN::ShowUsbConfig() {
  if (!Form_USBcfg) Form_USBcfg = new TForm_USBcfg(State.USBcfg, FOptions.RegistryFile, this);
  TUsbTransferSettings probe = State.USBcfg;
  const int pos = UsbSliderOfSettings(probe);
  if (pos >= 0) Form_USBcfg->TrackBar_USBspeed->setValue(pos);
  Form_USBcfg->exec();
}

void TForm_MAIN::ShowAbout() {
  Form_About->move(x() + (width() - Form_About->width()) / 2, y() + (height() - Form_About->height()) / 2);
  Form_About->show();
}

void TForm_MAIN::ShowHistory() { Form_Changes->exec(); }

void TForm_MAIN::closeEvent(QCloseEvent *e) {
  auto stay = [&] {
    e->ignore();
    FCloseWhenIdle = false;
    if (OnStayedOpen) OnStayedOpen();
  };
  if (FUsb->DeviceHandle != 0 || FFrame->Running()) {
    if (FPresenter.MessageDlg("Program have open handles to Device!\r\nTerminate anyway?", TMsgKind::Warning,
                              mbYes | mbNo, "Attention!") != TModalResult::Yes)
      return stay();
  }
  // Asked once the operation has ended (a close during one comes back here
  // after it).
  if (FBufferEdited && !FFrame->Running() &&
      FPresenter.AskAboutText(UnsavedEditsQuestion, TMsgKind::Warning, mbYes | mbNo, TModalResult::No,
                              "Attention!") != TModalResult::Yes)
    return stay();
  State.AbortRequested = true;
  if (FFrame->Running()) {
    // The operation stops at its next check; the window closes after it.
    FCloseAfterOperation = true;
    e->ignore();
    return;
  }
  FCloseWhenIdle = false;
  SavePicIndex(ComboBox_MPU->currentIndex(), FOptions.RegistryFile);
  FUsb->DisconnectProgrammer();
  e->accept();
}

bool TForm_MAIN::eventFilter(QObject *o, QEvent *e) {
  if (o == Image_USB && e->type() == QEvent::MouseButtonDblClick && Image_USB->isEnabled()) {
    ReconnectProgrammer();
    return true;
  }
  if (e->type() != QEvent::KeyPress) return QMainWindow::eventFilter(o, e);
  auto *k = static_cast<QKeyEvent *>(e);
  // Esc in any window asks a running operation to stop while a form exists.
  if (k->key() == Qt::Key_Escape && FForm) FForm->EscapePressed();
  auto *target = qobject_cast<QWidget *>(o);
  if (k->modifiers() == Qt::AltModifier && target && target->window() == this) {
    switch (k->key()) {
      case Qt::Key_E: PostOperation(TDeviceOp::Erase); return true;
      case Qt::Key_B: PostOperation(TDeviceOp::Blank); return true;
      case Qt::Key_W: PostOperation(TDeviceOp::Write); return true;
      case Qt::Key_V: PostOperation(TDeviceOp::Verify); return true;
      case Qt::Key_R: PostOperation(TDeviceOp::Read); return true;
      case Qt::Key_D:
        if (ComboBox_MPU->isEnabled()) {
          ComboBox_MPU->setFocus();
          ComboBox_MPU->showPopup();
        }
        return true;
      default: break;
    }
  }
  return QMainWindow::eventFilter(o, e);
}
