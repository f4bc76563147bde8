/*
 * Carries what device forms share: the first-show and close cycle, status labels, abort handling
 * and the notes about a loaded HEX file. A form that loads a file passes its fit through
 * OutsideDataAccepted before touching the images, then stores notes that FileNotes can repeat
 * after a write or verify. Aborts arrive as State.AbortRequested, which AbortPoint polls between
 * stages and clears.
 */
#include "unPicForm.h"

#include "platform/NumberText.h"

const char *OpResultName(TOpResult r) {
  switch (r) {
    case TOpResult::Completed: return "Completed";
    case TOpResult::Aborted: return "Aborted";
    case TOpResult::NotStarted: return "NotStarted";
  }
  return "";
}

TPicForm::TPicForm(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter,
                   std::string deviceName)
    : Controls(clock), State(state), Usb(usb), Clock(clock), Presenter(presenter), FDeviceName(std::move(deviceName)) {}

void TPicForm::Show() {
  if (FShown) return;
  // Set before OnFirstShow, so a Show from inside it returns at once.
  FShown = true;
  OnFirstShow();
}

void TPicForm::Close() {
  if (FShown) OnClose();
  FShown = false;
}

void TPicForm::Status(const char *text, const std::string &address) {
  Controls.SetText("Label_DevStatus", text);
  Controls.SetText("Label_Addr", address);
}

void TPicForm::SetTimer(const char *name, bool on) { Controls.Timer(name).SetEnabled(on); }

// Leaves AbortRequested as it is; AbortPoint is the helper that clears it.
TOpResult TPicForm::AbortedResult() {
  State.SwitchList.Clear();
  return TOpResult::Aborted;
}

bool TPicForm::OutsideDataAccepted(const THexFit &fit, const std::string &fileName, const std::string &device,
                                   const std::string &where, THexOutside outside, THexFileResult &r) {
  if (!fit.Outside) return true;
  const std::string text = HexOutsideText(fileName, device, where, fit.Inside > 0);
  // Refused is set before any question, so each early return below already carries its result; a
  // Yes resets it.
  r.Status = THexStatus::Refused;
  r.Message = text;
  if (outside == THexOutside::Refuse) return false;
  // With nothing inside the device there is nothing to load, so an error box replaces the
  // question.
  if (fit.Inside == 0) {
    Presenter.MessageDlg(text + ".", TMsgKind::Error, mbOK);
    return false;
  }
  if (Presenter.MessageDlg(text + ".\r\n" + LoadWhatFitsQuestion, TMsgKind::Confirmation, mbYes | mbNo, "Confirm") !=
      TModalResult::Yes)
    return false;
  r = {};
  return true;
}

std::string ConfigChangeText(std::span<const TConfigCheck> checks) {
  std::string list;
  for (const TConfigCheck &c : checks) {
    // XOR finds the differing bits and Counted drops the rest: Counted 3FFFh, File 3FFFh and
    // Written 3FFBh give 0004h, shown as file 0004h, written 0000h.
    const uint16_t bits = uint16_t(c.Counted & (c.File ^ c.Written));
    if (!bits) continue;
    list += std::string(list.empty() ? "" : "; ") + "address " + IntToHex(c.Address, c.AddressDigits) + "h, bits " +
            IntToHex(bits, c.Digits) + "h: file " + IntToHex(c.File & bits, c.Digits) + "h, written " +
            IntToHex(c.Written & bits, c.Digits) + "h";
  }
  if (list.empty()) return "";
  return "The file sets configuration bits that this device's form writes otherwise (it forces them or has no "
         "control for them): " +
         list + ".";
}

void TPicForm::NoteConfigChanges(std::span<const TConfigCheck> checks) {
  FConfigNote = ConfigChangeText(checks);
  if (!FConfigNote.empty()) Presenter.MessageDlg(FConfigNote, TMsgKind::Warning, mbOK);
}

void TPicForm::SetConfigNote(std::string note, bool say) {
  FConfigNote = std::move(note);
  if (say && !FConfigNote.empty()) Presenter.MessageDlg(FConfigNote, TMsgKind::Warning, mbOK);
}

void TPicForm::SetWordNote(std::string note, bool say, bool program, bool config) {
  FWordNote = std::move(note);
  FWordNoteProgram = program;
  FWordNoteConfig = config;
  if (say && !FWordNote.empty()) Presenter.MessageDlg(FWordNote, TMsgKind::Warning, mbOK);
}

std::string TPicForm::FileNotes(bool config, bool words) const {
  std::string notes = config ? FConfigNote : std::string();
  // A blank line parts the notes when both apply; a word note alone gets no leading gap.
  if (WordNoteConcerns(config, words)) notes += (notes.empty() ? "" : "\r\n\r\n") + FWordNote;
  return notes;
}

void TPicForm::NoteHiddenPart(const std::string &part) {
  FHiddenParts += (FHiddenParts.empty() ? "" : " and ") + part;
}

bool TPicForm::AbortPoint(const std::function<void()> &exitProgramMode) {
  if (!State.AbortRequested) return false;
  Controls.SetText("Label_DevStatus", "Idle");
  SetTimer("Timer_ShowRD", false);
  SetTimer("Timer_ShowWR", false);
  ShowConfigWords();
  ShowIdLocations();
  // Cleared before exitProgramMode runs, so an abort raised while leaving programming mode stays
  // set instead of being wiped.
  State.AbortRequested = false;
  exitProgramMode();
  State.SwitchList.Clear();
  return true;
}
