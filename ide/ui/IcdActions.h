// The in-circuit-debugger side of kolvaIDE's main window: the link
// (TIdeIcdLink: the simulated debugger or the hardware, the dispatcher),
// made at the first in-circuit debugger start so that a user who never
// debugs on the chip pays nothing for it at start-up (no device database
// load, no USB), the three advanced-breakpoint pages the dispatcher shows, the
// dispatcher's halt and end-of-session events bound to the debugger front,
// the debuggers of ICD sessions (the front's CreateIcdDebugger), and the
// actions that only make sense with the in-circuit debugger: "Read RAM",
// "Read Code", "Read EEprom", "Write EEPROM", "Write RAM", the "Code" and
// "EEPROM" windows and "Advanced Breakpoints".
//
// Every read or write sets TargetRunning for its duration, so the other
// debugger actions are off meanwhile; the dispatcher's progress goes to
// the reading window's bar. A transfer that fails is reported by the
// dispatcher; the windows' status texts are restored whatever happened.
#pragma once
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "icd/Unit_Dbg.h"
#include "ide/unIcdLink.h"

class TDebuggerFront;
class TForm_AdvBrk_16F;
class TForm_AdvBrk_18F;
class TForm_AdvBrk_18FJ;
class TfrmMain;

// The code window's range of a Read Code: the two "Address Scope" boxes
// read as hexadecimal; when either is no number, 0 to RomSize.
TReadRange CodeReadRange(const std::string &First, const std::string &Last, int32_t RomSize);

class TIcdActions : public QObject {
  Q_OBJECT
public:
  TIcdActions(TfrmMain &Main, TDebuggerFront &Front, TIcdLinkOptions Options);
  ~TIcdActions() override;

  // The link, made on the first call.
  TIdeIcdLink &Link();
  TForm_Dbg &Dbg() { return Link().Dbg(); }
  bool LinkMade() const { return FLink != nullptr; }
  QPointer<TForm_AdvBrk_16F> Page16F;
  QPointer<TForm_AdvBrk_18F> Page18F;
  QPointer<TForm_AdvBrk_18FJ> Page18FJ;

  // --- the actions
  void ReadRam();
  void ReadCode();
  void ReadEeprom();
  void WriteEeprom();
  void FlushRam();
  void AdvancedBreakpoints();
  // The debugger's enabled advanced breakpoints into the breakpoint window
  // (the pages ask after every change).
  void RefreshAdvancedBreakpointList();
  // The advanced breakpoints take the place of the source ones: the box is
  // ticked and a slot of the session's page is set.
  bool AdvancedBreakpointsActive() const;
  // A slot of the page of the session's family (PIC18F, PIC18FJ) is set.
  bool AdvancedSlotSet() const;

private:
  void CreatePages();
  // The pages hidden; with Reset back to their state at creation.
  void DropAdvancedPages(bool Reset);
  void BindFront();
  void AttachActions();
  // The debugger of an ICD session, bound to the code and EEPROM windows.
  std::unique_ptr<TAbstractDebuger> CreateDebugger(TMcuInfo *Mcu, bool Pic18);
  // Runs a transfer with TargetRunning set (and cleared again, whatever
  // happens).
  template <class F>
  void Transfer(F &&Body);

  TfrmMain &FMain;
  TDebuggerFront &FFront;
  // The front goes first when the main window's children are freed.
  QPointer<TDebuggerFront> FFrontAlive;
  TIcdLinkOptions FOptions;
  std::unique_ptr<TIdeIcdLink> FLink;
};

// The start-up's step: the link (simulated when Simulate, the --simulate
// switch, or "[ICD] Simulate" of settings.ini says so), the pages and the
// actions, once the debugger front exists.
void AttachIcdActions(TfrmMain &Main, bool Simulate);
// The main window's ICD side; nullptr before AttachIcdActions.
TIcdActions *IcdActionsOf(TfrmMain &Main);
