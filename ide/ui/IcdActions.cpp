/*
 * Connects the in-circuit debugger to the main window through callbacks on the debugger front and
 * through named actions. Construction only sets those callbacks and attaches the actions; the
 * first Link() call, which Dbg() also makes, builds the link and then the pages. Code that merely
 * asks a question therefore tests FLink before it touches the dispatcher. The reads and the EEPROM
 * write pass their work to Transfer, which runs it on FMain.Debugger between two StateChanged
 * calls.
 */
#include "IcdActions.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "ActionManager.h"
#include "DebuggerFront.h"
#include "MainWindow.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/Unit_AdvBrk_18F.h"
#include "debugger/ui/Unit_AdvBrk_18FJ.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unIcdDebugger.h"
#include "debugger/unWatchMemory.h"
#include "icd/Unit_DEV_Files.h"
#include "icd/ui/Unit_AdvBrk_16F.h"
#include "icd/unIcdEngine.h"
#include "icd/unIcd18FJEngine.h"
#include "icd/unIcdFamilies.h"
#include "ide/unBuildDriver.h"

namespace {

const QString BusyStyle = QStringLiteral("QStatusBar { background: yellow; }");

// A transfer's status text on a yellow bar, "STATUS: Idle" on the normal
// one afterwards.
class TStatusScope {
public:
  TStatusScope(QStatusBar *Bar, const char *Text) : FBar(Bar) {
    if (!FBar) return;
    FBar->setStyleSheet(BusyStyle);
    FBar->showMessage(Text);
  }
  ~TStatusScope() {
    if (!FBar) return;
    FBar->setStyleSheet(QString());
    FBar->showMessage(QStringLiteral("STATUS: Idle"));
  }
  TStatusScope(const TStatusScope &) = delete;
  TStatusScope &operator=(const TStatusScope &) = delete;

private:
  // Turns null if the bar is destroyed during the transfer, so the destructor then leaves it
  // alone.
  QPointer<QStatusBar> FBar;
};

}  // namespace

// Boxes holding 100 and 1FF give First 256 and Last 511. One unusable box discards the other as
// well, so the result is never half typed and half default; WholeRange stays false even for the
// fallback.
TReadRange CodeReadRange(const std::string &First, const std::string &Last, int32_t RomSize) {
  const auto first = HexCellText(First), last = HexCellText(Last);
  TReadRange r;
  r.WholeRange = false;
  // The upper limit keeps the casts below from changing the value: 80000000 hexadecimal is
  // 2147483648, one more than INT32_MAX, and takes the fallback.
  if (first && last && *first <= INT32_MAX && *last <= INT32_MAX) {
    r.First = int32_t(*first);
    r.Last = int32_t(*last);
  } else {
    r.First = 0;
    r.Last = RomSize;
  }
  return r;
}

TIcdActions::TIcdActions(TfrmMain &Main, TDebuggerFront &Front, TIcdLinkOptions Options)
    : QObject(&Main), FMain(Main), FFront(Front), FFrontAlive(&Front), FOptions(std::move(Options)) {
  // IcdActionsOf finds this object by exactly this name, so both strings have to change together.
  setObjectName(QStringLiteral("IcdActions"));
  BindFront();
  AttachActions();
}

TIcdActions::~TIcdActions() {
  if (FFrontAlive) FFront.CreateIcdDebugger = nullptr;
  if (!FLink) return;
  TForm_Dbg &dbg = Dbg();
  dbg.OnHalted = nullptr;
  dbg.OnSessionEnded = nullptr;
  dbg.OnProgress = nullptr;
  // The dispatcher lets go of the pages before they are deleted below, so that it is not left with
  // the address of a deleted one. A page already destroyed reads as null through its QPointer, and
  // deleting null does nothing.
  dbg.Page16F = nullptr;
  dbg.Page18F = nullptr;
  dbg.Page18FJ = nullptr;
  delete Page16F.data();
  delete Page18F.data();
  delete Page18FJ.data();
}

TIdeIcdLink &TIcdActions::Link() {
  if (!FLink) {
    // FLink has to be set before CreatePages runs: that calls Dbg(), which comes back into Link()
    // and must find the link already there.
    FLink = std::make_unique<TIdeIcdLink>(FMain.Clock(), FMain.Presenter(), FOptions);
    TForm_Dbg &dbg = FLink->Dbg();
    dbg.OnHalted = [this] { FFront.IcdTargetHalted(); };
    dbg.OnSessionEnded = [this] { FFront.IcdSessionEnded(); };
    CreatePages();
  }
  return *FLink;
}

TIcdActions *IcdActionsOf(TfrmMain &Main) { return Main.findChild<TIcdActions *>(QStringLiteral("IcdActions")); }

void AttachIcdActions(TfrmMain &Main, bool Simulate) {
  TDebuggerFront *front = DebuggerFrontOf(Main);
  if (!front || IcdActionsOf(Main)) return;
  TIcdLinkOptions options;
  options.Settings.Read(Main.SettingsIni());
  options.Simulate = SimulationSelected(Simulate, options.Settings);
  options.DataRoot = Main.ExeDir;
  // Main becomes the QObject parent and deletes the object, so no pointer is kept here.
  new TIcdActions(Main, *front, std::move(options));
}

// ------------------------------------------------------------ the pages

void TIcdActions::CreatePages() {
  TForm_Dbg &dbg = Dbg();
  Page16F = new TForm_AdvBrk_16F(dbg.Icd16F().AdvSettings, &FMain);
  Page18F = new TForm_AdvBrk_18F(dbg.Icd18F().AdvSettings, &FMain);
  Page18FJ = new TForm_AdvBrk_18FJ(dbg.Icd18FJ().AdvSettings, &FMain);
  dbg.Page16F = Page16F.data();
  dbg.Page18F = Page18F.data();
  dbg.Page18FJ = Page18FJ.data();
  Page18F->OnSettingsChanged = [this] { RefreshAdvancedBreakpointList(); };
  Page18FJ->OnSettingsChanged = [this] { RefreshAdvancedBreakpointList(); };
}

void TIcdActions::RefreshAdvancedBreakpointList() {
  TAbstractDebuger *d = FMain.Debugger;
  TfrmViewBreakPoints *breakpoints = FFront.Breakpoints();
  if (!d || !breakpoints) return;
  TStringList list;
  d->ListAdvancedBreakpoints(list);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  breakpoints->SetAdvancedBreakpoints(&lines);
}

bool TIcdActions::AdvancedBreakpointsActive() const {
  return FMain.Debugger && FMain.Debugger->AdvancedBreakpointsEnabled() && AdvancedSlotSet();
}

bool TIcdActions::AdvancedSlotSet() const {
  // The link is reached through FLink, not Dbg(), so that asking never creates it.
  if (!FLink) return false;
  // What the engine collects from the page before the next run.
  TForm_Dbg &dbg = FLink->Dbg();
  // The settings are collected into a local object, so the answer follows what the page holds now,
  // not what an engine took over earlier.
  if (dbg.Family() == Family18F && Page18F) {
    TAdvBreakSettings18F s;
    s.Reset(TForm_Dbg::EmptyAddress18F);
    Page18F->CollectSettings(s);
    return s.AnySlotEnabled();
  }
  if (dbg.Family() == Family18FJ && Page18FJ) {
    TAdvBreakSettings18FJ s;
    s.Reset(TForm_Dbg::EmptyAddress18F);
    Page18FJ->CollectSettings(s);
    return s.AnySlotEnabled();
  }
  return false;
}

void TIcdActions::DropAdvancedPages(bool Reset) {
  // The 16F page is only hidden; Reset has no effect on it.
  if (Page16F) Page16F->hide();
  for (TAdvBreakPageWindow *page : {static_cast<TAdvBreakPageWindow *>(Page18F.data()),
                                    static_cast<TAdvBreakPageWindow *>(Page18FJ.data())}) {
    if (!page) continue;
    page->hide();
    if (!Reset) continue;
    // Only Kind and BreakpointCount are carried over from the old state; whatever else the page
    // held is replaced.
    page->State = NewAdvPageState(page->State.Kind, page->State.BreakpointCount);
    page->Refresh();
  }
}

// ------------------------------------------------------------ the front

void TIcdActions::BindFront() {
  FFront.CreateIcdDebugger = [this](TMcuInfo *mcu, bool pic18) { return CreateDebugger(mcu, pic18); };
  FFront.AbandonIcdSession = [this] {
    if (FLink) Dbg().AbandonSession();
  };
  FFront.AdvancedSlotSet = [this] { return AdvancedSlotSet(); };
  FFront.OnAdvancedBreakpointsDropped = [this](bool reset) { DropAdvancedPages(reset); };
  if (TfrmWatchValues *watch = FFront.Watch()) {
    watch->OnPeripheralFreeze = [this](bool on) {
      if (FMain.Debugger) FMain.Debugger->SetPeripheralFreeze(on);
    };
    // The handler found here is kept by value and called from the new one once the flag is set, so
    // binding adds to its work and does not replace it.
    auto previous = watch->OnAdvancedBreakpointsChanged;
    watch->OnAdvancedBreakpointsChanged = [this, previous](bool on) {
      // Only the PIC18 engines know advanced breakpoints.
      if (FLink) Dbg().AdvancedBreakpointsEnabled = on && FFront.Kind() == TDebuggerKind::Pic18Icd;
      if (previous) previous(on);
      FMain.StateChanged();
    };
  }
}

std::unique_ptr<TAbstractDebuger> TIcdActions::CreateDebugger(TMcuInfo *Mcu, bool Pic18) {
  std::unique_ptr<TAbstractDebuger> debugger =
      Link().CreateDebugger(Mcu, Pic18, FMain.Project->Device, FMain.Project->HexFile);
  auto &icd = static_cast<TIcdDebugger &>(*debugger);
  // The debugger gets the address of the window's own copy, not a duplicate. The callback holds a
  // QPointer by value, so a read that ends after the window is destroyed just skips the repaint.
  if (QPointer<TfrmWatchCode> code = FFront.Code()) {
    icd.CodeWindow = &code->Model->Copy;
    icd.OnCodeRead = [code] {
      if (code) code->Repaint();
    };
  }
  if (QPointer<TfrmEEPROM> eeprom = FFront.Eeprom()) {
    icd.EepromWindow = &eeprom->Model->Copy;
    icd.OnEepromRead = [eeprom] {
      if (eeprom) eeprom->Repaint();
    };
  }
  // The watch window's box holds the choice from one PIC18 session to the
  // next; a session of another family starts without it (the front unticks
  // the box as it takes the debugger).
  TfrmWatchValues *watch = FFront.Watch();
  Dbg().AdvancedBreakpointsEnabled = Pic18 && watch && watch->AdvancedBreakpoints->isChecked();
  return debugger;
}

// ------------------------------------------------------------ the actions

template <class F>
void TIcdActions::Transfer(F &&Body) {
  // With no debugger the body is not run, but the caller still goes on with its own steps after
  // this call, such as a repaint.
  if (!FMain.Debugger) return;
  FMain.TargetRunning = true;
  FMain.StateChanged();
  // A local object does the clean-up so that it also happens when Body throws. OnProgress is
  // cleared with it, since the callback belongs to one window and the next transfer may set none,
  // as the EEPROM ones do.
  struct TEnd {
    TfrmMain &Main;
    TForm_Dbg &Dbg;
    ~TEnd() {
      Dbg.OnProgress = nullptr;
      Main.TargetRunning = false;
      Main.StateChanged();
    }
  } end{FMain, Dbg()};
  Body(*FMain.Debugger);
}

void TIcdActions::ReadRam() {
  QPointer<TfrmWatchRAMPIC> ram = FFront.Ram();
  Transfer([&](TAbstractDebuger &d) {
    // ReadRange lives in the dispatcher and is shared by the reads, so each one sets the fields it
    // depends on: here WholeRange, which ReadCode turns off.
    Dbg().ReadRange.WholeRange = true;
    Dbg().ReadRange.IncludeSfr = true;
    if (ram) Dbg().OnProgress = [ram](int32_t percent) {
      if (ram) ram->SetProgress(percent);
    };
    d.ReadRam();
  });
  if (ram) ram->Repaint();
  if (TfrmWatchValues *watch = FFront.Watch()) watch->Model->Repaint();
}

void TIcdActions::ReadCode() {
  QPointer<TfrmWatchCode> code = FFront.Code();
  if (!code) return;
  // Declared before the transfer, so its destructor runs last and the bar turns idle after
  // TargetRunning is cleared.
  const TStatusScope status(code->Status, "STATUS: READING CODE");
  Transfer([&](TAbstractDebuger &d) {
    const TReadRange range = CodeReadRange(code->AddressFrom->text().toStdString(),
                                           code->AddressTo->text().toStdString(), code->Model->Copy.RomSize());
    // The fields are set singly, which leaves IncludeSfr untouched. No repaint follows here; the
    // debugger's OnCodeRead callback does it.
    Dbg().ReadRange.WholeRange = false;
    Dbg().ReadRange.First = range.First;
    Dbg().ReadRange.Last = range.Last;
    Dbg().OnProgress = [code](int32_t percent) {
      if (code) code->SetProgress(percent);
    };
    d.ReadCode();
  });
}

void TIcdActions::ReadEeprom() {
  if (FMain.DebuggerBusy()) return;
  QPointer<TfrmEEPROM> eeprom = FFront.Eeprom();
  const TStatusScope status(eeprom ? eeprom->Status : nullptr, "STATUS: READING EEPROM");
  Transfer([](TAbstractDebuger &d) { d.ReadEeprom(); });
  if (eeprom) eeprom->Repaint();
}

void TIcdActions::WriteEeprom() {
  if (FMain.DebuggerBusy()) return;
  QPointer<TfrmEEPROM> eeprom = FFront.Eeprom();
  const TStatusScope status(eeprom ? eeprom->Status : nullptr, "STATUS: WRITING EEPROM");
  Transfer([](TAbstractDebuger &d) { d.WriteEeprom(); });
}

void TIcdActions::FlushRam() {
  // Goes straight to the debugger and not through Transfer: TargetRunning is not set here and
  // there is no status text or progress.
  if (FMain.Debugger) FMain.Debugger->FlushRam();
}

void TIcdActions::AdvancedBreakpoints() {
  if (!FMain.Debugger) return;
  FMain.Debugger->ShowAdvancedBreakpoints();
  RefreshAdvancedBreakpointList();
}

void TIcdActions::AttachActions() {
  TActionManager &a = FMain.Actions();
  auto idle = [this] { return FMain.SessionActive && !FMain.DebuggerBusy(); };
  // The PIC16 kind is enough by itself, while the PIC18 one also needs SessionActive.
  auto windows = [this] {
    return FFront.Kind() == TDebuggerKind::Pic16Icd || (FFront.Kind() == TDebuggerKind::Pic18Icd && FMain.SessionActive);
  };
  a.Attach("actReadRam", [this] { ReadRam(); }, idle);
  a.Attach("actReadCode", [this] { ReadCode(); }, [this, idle] { return idle() && !(FLink && Dbg().FetchBusy); });
  a.Attach("actReadEEPROM", [this] { ReadEeprom(); }, idle);
  a.Attach("actWriteEEPROM", [this] { WriteEeprom(); }, idle);
  a.Attach("actFlushRam", [this] { FlushRam(); }, idle);
  a.Attach("actAdvBreakPoints", [this] { AdvancedBreakpoints(); },
           [this] { return FFront.Kind() == TDebuggerKind::Pic18Icd; });
  // The two windows: the check mark follows the window.
  auto toggle = [this, &a](const char *action, const char *global, std::function<bool()> rule) {
    QDockWidget *dock = FMain.ToolWindow(global);
    QAction *view = a.Action(action);
    if (!dock || !view) return;
    view->setCheckable(true);
    view->setChecked(dock->isVisible());
    a.Attach(action, [dock, view] {
      // A checkable QAction has already flipped its mark when it is triggered, so the mark is the
      // wanted visibility.
      dock->setVisible(view->isChecked());
      if (dock->isVisible()) dock->raise();
    }, std::move(rule));
    // Qt also emits this signal when a tabbed dock's tab is selected or left, so the mark follows
    // isVisible() and not the signal's argument. setChecked does not emit triggered.
    connect(dock, &QDockWidget::visibilityChanged, view, [dock, view] { view->setChecked(dock->isVisible()); });
  };
  toggle("actViewCode", "frmWatchCode", windows);
  toggle("actViewICDEEPROM", "frmEEPROM", [this, windows] {
    return FMain.BuildDriver && FMain.BuildDriver->McuInfo.EepromSize != 0 && windows();
  });
  // The windows' own buttons run the actions.
  const std::pair<QToolButton *, const char *> buttons[] = {
      {FFront.Ram() ? FFront.Ram()->ReadRamButton : nullptr, "actReadRam"},
      {FFront.Code() ? FFront.Code()->ReadCodeButton : nullptr, "actReadCode"},
      {FFront.Eeprom() ? FFront.Eeprom()->ReadButton : nullptr, "actReadEEPROM"},
      {FFront.Eeprom() ? FFront.Eeprom()->WriteButton : nullptr, "actWriteEEPROM"},
  };
  // setDefaultAction makes the button take over the action's text, icon and enabled state, so the
  // rules above govern it too. A null button, from a window that does not exist, is skipped.
  for (const auto &[button, action] : buttons)
    if (button && a.Action(action)) button->setDefaultAction(a.Action(action));
  // The EEPROM window's tool bar carries the same two actions.
  if (TfrmEEPROM *eeprom = FFront.Eeprom())
    for (const char *action : {"actReadEEPROM", "actWriteEEPROM"})
      if (QAction *act = a.Action(action)) eeprom->ToolBar->addAction(act);
}
