// The device-form contract over the link: a small form of a made-up
// 64-word device, built on TPicForm as the family forms are, runs its
// operations over the simulated programmer with a word chip plugged in;
// and the control-state model the forms' windows bind to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgrammerRig.h"
#include "programmer/unFormControls.h"
#include "programmer/unPicForm.h"

namespace {

// The form works in blocks of 16 words when it writes and in two runs of 32 when it reads, so a
// new size must stay a multiple of 16 and ReadWords must change with it.
constexpr size_t ChipWords = 64;

// Program memory at an address counter: [05 01 ..] restarts it, [05 02 n]
// advances it, [05 03 n] reads n word frames, [06 a b c + 16 frames]
// writes 16 words, [02 09] erases.
struct TWordChip : TSimTarget {
  uint16_t Words[ChipWords];
  // Reads and writes share this counter and both advance it. It may pass the end: reads there give
  // 0x3FFF and writes are dropped.
  size_t At = 0;
  bool DropWord3 = false;  // a cell that does not take its write
  // Each packet that reaches the chip, in order. The write test searches it for [02 08] to tell
  // whether the configuration word was sent.
  std::vector<std::vector<uint8_t>> Seen;
  // Each word gets a value of its own and none is 0x3FFF, so a read from a wrong address shows up
  // and a blank check counts all 64 words.
  TWordChip() {
    for (size_t i = 0; i < ChipWords; ++i) Words[i] = uint16_t(0x1000 + i);
  }
  std::string Name() const override { return "64 words"; }
  // Logs the packet first, then acts on its leading bytes; a packet that matches no branch is only
  // logged. The reply span must hold two bytes for each word asked for, as the loop does not check
  // its size.
  TSimAction Execute(const TSimPacket &p, std::span<uint8_t> reply) override {
    const auto &b = p.Bytes;
    Seen.emplace_back(b.begin(), b.end());
    if (b.size() >= 2 && b[0] == 0x05) {
      // The count is little-endian: 20 00 gives 32 words. A packet too short to carry a count
      // gives 0, which leaves the restart command working and makes the others do nothing.
      const size_t n = b.size() >= 4 ? size_t(b[2] | b[3] << 8) : 0;
      if (b[1] == 1) At = 0;
      if (b[1] == 2) At += n;
      if (b[1] == 3)
        for (size_t i = 0; i < n; ++i, ++At) {
          // A frame carries the 14 data bits one place up, with bit 0 and bit 15 clear. Word
          // 0x1005 becomes 0x200A and goes out as 0A 20; an address past the end gives 0x7FFE.
          const uint16_t frame = uint16_t(((At < ChipWords ? Words[At] : 0x3FFF) << 1) & 0x7FFE);
          reply[2 * i] = uint8_t(frame);
          reply[2 * i + 1] = uint8_t(frame >> 8);
        }
    }
    // 36 bytes are the 4 of the header and 16 frames of 2. The counter moves on even for a word
    // that is dropped, so with DropWord3 set just word 3 keeps its old value and the later words
    // land in their places.
    if (b.size() >= 36 && b[0] == 0x06)
      for (size_t i = 0; i < 16; ++i, ++At)
        if (At < ChipWords && !(DropWord3 && At == 3))
          Words[At] = uint16_t(((b[4 + 2 * i] | b[5 + 2 * i] << 8) >> 1) & 0x3FFF);
    if (b.size() >= 2 && b[0] == 0x02 && b[1] == 0x09)
      for (auto &w : Words) w = 0x3FFF;
    return {};
  }
};

// The smallest form that keeps the contract of the device operations.
class TMiniForm : public TPicForm {
public:
  TMiniForm(TProgrammerState &s, TForm_USB &u, TClock &c, TPresenter &p) : TPicForm(s, u, c, p, "MINI64") {
    Controls.Add("Label_DevStatus", TControlKind::Label).Text = "Idle";
    Controls.Add("GroupBox_ID", TControlKind::GroupBox);
    for (int i = 0; i < 4; ++i) {
      TControl &e = Controls.Add("Edit_ID" + std::to_string(i), TControlKind::Edit, "GroupBox_ID");
      e.MaxLength = 4;
    }
    // The timer ticks only while enabled, which ReadWords does for the length of a read. A test
    // may replace its handler to act in the middle of a wait.
    Controls.AddTimer("Timer_ShowRD", 350, [this] { ++AddressRefreshes; });
  }
  // Ticks of Timer_ShowRD; a count above zero shows that timers run while the form waits on the
  // link.
  int AddressRefreshes = 0;
  // Takes the place of a message to the user when the verify after a write finds differences; link
  // faults go to the presenter instead.
  std::vector<std::string> Failures;

  void ShowConfigWords() override {}
  void CollectConfigWords() override {}
  void ShowIdLocations() override {}
  bool CollectIdLocations() override { return true; }

  // The words go to WordReadBack first and are copied to WordImage only after both runs succeeded,
  // so an aborted read leaves the image as it was.
  TOpResult ReadDevice() override {
    State.AbortRequested = false;
    if (!Enter()) return TOpResult::NotStarted;
    if (!ReadWords()) return Leave(TOpResult::Aborted);
    for (size_t i = 0; i < ChipWords; ++i) State.WordImage[i] = State.WordReadBack[i];
    return Leave(TOpResult::Completed);
  }
  // With AfterWrite set it runs inside the session of WriteDevice: it neither enters nor leaves,
  // and does not clear AbortRequested. The counters are zeroed before the session is opened, so a
  // verify that cannot start leaves no old counts behind.
  TOpResult VerifyDevice(bool AfterWrite) override {
    State.ZeroErrorCounters();
    if (!AfterWrite) {
      State.AbortRequested = false;
      if (!Enter()) return TOpResult::NotStarted;
    }
    const bool read = ReadWords();
    // Differences are counted only after a full read; after an aborted one the read-back buffer is
    // partly stale and would give false errors.
    if (read && State.VerifyCode)
      for (size_t i = 0; i < ChipWords; ++i) State.CodeErrors += State.WordReadBack[i] != State.WordImage[i];
    // The value passed to Leave is dropped here; the caller gets the result from the next line.
    if (!AfterWrite) Leave(TOpResult::Completed);
    return read ? TOpResult::Completed : TOpResult::Aborted;
  }
  // Order matters: the blocks, then the verify, then the configuration word. Every return after
  // Enter goes through Leave, as the nested verify does not close the session.
  TOpResult WriteDevice() override {
    State.AbortRequested = false;
    if (!Enter()) return TOpResult::NotStarted;
    // Blocks carry no address the chip looks at. They land where its counter stands, so it has to
    // be at 0 before the first one.
    Usb.QueueCommand({CmdWordSequence, 0x01, 0x00, 0x00}, 0);
    for (size_t row = 0; row < ChipWords; row += 16) {
      // Four header bytes, then 16 frames with the low byte first. Word 0x0AA0 is framed as 0x1540
      // and sent as 40 15.
      std::string packet = {char(CmdWriteBlock), 0x01, 0x01, 0x08};
      for (size_t i = 0; i < 16; ++i) {
        const uint16_t frame = uint16_t((State.WordImage[row + i] << 1) & 0x7FFE);
        packet += char(frame & 0xFF);
        packet += char(frame >> 8);
      }
      Usb.QueueCommand(packet, 1);
    }
    // The restart and all four blocks are queued and run together. A reply that times out shows
    // afterwards as AbortRequested, so the flag must be checked before the verify starts.
    Usb.RunCommandQueue();
    if (State.AbortRequested) return Leave(TOpResult::Aborted);
    if (State.VerifyChipWrites) {
      if (VerifyDevice(true) == TOpResult::Aborted) return Leave(TOpResult::Aborted);
      // A difference is not an abort: the result is still Completed, and the failure is told by
      // the message and the counters. The configuration word is not sent in that case.
      if (State.AnyErrors()) {
        Failures.push_back("\tProgramming FAILED !");
        return Leave(TOpResult::Completed);
      }
    }
    Usb.QueueCommand({CmdIcspCommand, 0x08}, 0);  // the configuration word, after a good verify
    Usb.RunCommandQueue();
    return Leave(State.AbortRequested ? TOpResult::Aborted : TOpResult::Completed);
  }
  // The erase command has no reply. The command queued behind it has one of a byte, so the queue
  // ends on an answer from the programmer.
  TOpResult EraseDevice() override {
    State.AbortRequested = false;
    if (!Enter()) return TOpResult::NotStarted;
    Usb.QueueCommand({CmdIcspCommand, 0x09}, 0);
    Usb.QueueCommand({CmdDelayAck, 0x14}, 1);
    Usb.RunCommandQueue();
    return Leave(State.AbortRequested ? TOpResult::Aborted : TOpResult::Completed);
  }
  // Judges the chip alone and does not touch WordImage. Each word other than 0x3FFF adds one to
  // CodeErrors, so a full chip gives 64.
  TOpResult BlankCheckDevice() override {
    State.ZeroErrorCounters();
    State.AbortRequested = false;
    if (!Enter()) return TOpResult::NotStarted;
    if (!ReadWords()) return Leave(TOpResult::Aborted);
    for (size_t i = 0; i < ChipWords; ++i) State.CodeErrors += State.WordReadBack[i] != 0x3FFF;
    return Leave(TOpResult::Completed);
  }
  THexFileResult LoadHexFile(const std::string &, THexOutside) override { return {}; }
  THexFileResult SaveHexFile(const std::string &) override { return {}; }
  // Blanks just the 64 words this device has; the rest of the shared WordImage keeps its contents.
  bool EraseBuffer() override {
    for (size_t i = 0; i < ChipWords; ++i) State.WordImage[i] = 0x3FFF;
    return true;
  }
  bool RandomizeBuffer() override { return true; }
  uint16_t EepromSize() override { return 0; }
  std::span<uint8_t> EepromBuffer() override { return State.EepromImage.span(); }
  uint32_t CodeSize() override { return ChipWords; }
  // Only the word view is filled; the empty byte view is what makes IsBytes() false. The span
  // refers to the shared image itself, so changes through it are changes to WordImage.
  TCodeBufferRef CodeBuffer() override { return {State.WordImage.span(), {}}; }

  // Set by OnFirstShow. Tests clear it to see whether a later Show() counts as a first one.
  bool FirstShown = false;

protected:
  void OnFirstShow() override {
    FirstShown = true;
    EraseBuffer();
  }

private:
  // False means that no session was opened, so the caller returns NotStarted without Leave. True
  // does not promise that the last command succeeded: its failure is left in AbortRequested, which
  // is why callers clear that flag before Enter and not after it.
  bool Enter() {
    if (!Usb.OpenSession()) return false;
    Usb.SetBurstDelay(State.USBcfg.BurstDelay);
    Usb.WaitSeconds(0.1);
    Usb.SetSubDelay(State.USBcfg.SubDelay);
    Usb.WaitSeconds(0.1);
    Usb.SetTransferSize(State.USBcfg.TransferSize);
    // Disabling the group also locks the ID edits inside it against the user until Leave enables
    // it again.
    Controls.SetEnabled("GroupBox_ID", false);
    Usb.QueueCommand({CmdProgramMode, 0x01}, 0);
    Usb.RunCommandQueue();
    return true;
  }
  // Undoes what Enter and ReadWords changed on the form and closes the session. It hands the
  // result back unchanged, so a caller can finish with a single return.
  TOpResult Leave(TOpResult result) {
    Controls.Timer("Timer_ShowRD").SetEnabled(false);
    Controls.SetText("Label_DevStatus", "Idle");
    Controls.SetEnabled("GroupBox_ID", true);
    Usb.CloseSession();
    return result;
  }
  // Program memory into WordReadBack in two runs of 32 words.
  bool ReadWords() {
    Controls.SetText("Label_DevStatus", "Reading CODE Memory");
    Controls.Timer("Timer_ShowRD").SetEnabled(true);
    // Needed even right after a write: the four blocks leave the chip's counter at 64, and a read
    // from there would return only 0x3FFF.
    Usb.QueueCommand({CmdWordSequence, 0x01, 0x00, 0x00}, 0);
    Usb.RunCommandQueue();
    // The words of the replies arrive through WordBuffer at WordIndex. The index is set once,
    // before the loop, so the second run continues at word 32 and a full read ends at 64.
    State.WordBuffer = State.WordReadBack.span();
    State.WordIndex = 0;
    for (int run = 0; run < 2 && !State.AbortRequested; ++run) {
      // 0x20 is 32 words, hence a reply of 64 bytes.
      Usb.QueueCommand({CmdWordSequence, 0x03, 0x20, 0x00}, 64);
      Usb.RunCommandQueue();
      // Longer than the 350 ms of the address timer, so the display ticks, and Esc can arrive,
      // before the loop looks at AbortRequested again.
      Usb.WaitSeconds(0.5);
    }
    Controls.Timer("Timer_ShowRD").SetEnabled(false);
    return !State.AbortRequested;
  }
};

// The link state, the programmer and the clock come from the base, which is built before Form
// takes references to them. The simulator and the state keep plain pointers to Chip and Form, so
// these must live as long as the rig is used.
struct TFormRig : TLinkRig {
  TWordChip Chip;
  TMiniForm Form{State, Usb, Clock, Presenter};
  TFormRig() {
    Sim.Unit(0).Target = &Chip;
    State.CurrentDeviceForm = &Form;
    State.DeviceFamily = "16F";
    Form.Show();
    EXPECT_TRUE(Usb.ConnectProgrammer());
  }
  // As the main window runs an operation: the check, then the form.
  TOpResult Run(TOpResult (TPicForm::*op)()) {
    if (!Usb.CheckProgrammer()) return TOpResult::NotStarted;
    return (State.CurrentDeviceForm->*op)();
  }
};

}  // namespace

TEST(ProgrammerLinkForms, AReadFillsTheImageThroughTheReadBackBuffer) {
  TFormRig r;
  EXPECT_EQ(r.Run(&TPicForm::ReadDevice), TOpResult::Completed);
  for (size_t i = 0; i < ChipWords; ++i) ASSERT_EQ(r.State.WordImage[i], 0x1000 + i) << i;
  EXPECT_EQ(r.State.WordIndex, 64);
  EXPECT_TRUE(r.Presenter.Shown.empty());
  EXPECT_EQ(r.Usb.DeviceHandle, 0);
  // The address display ticked during the read's waits, and stopped.
  EXPECT_GE(r.Form.AddressRefreshes, 2);
  EXPECT_FALSE(r.Form.Controls.Timer("Timer_ShowRD").Enabled());
  EXPECT_EQ(r.Form.Controls["Label_DevStatus"].Text, "Idle");
}

TEST(ProgrammerLinkForms, AReadThatEndsEarlyChangesNoImage) {
  // Boxes is the number of messages shown: one for a link fault, none for Esc. The fault strikes
  // the third word-sequence packet, which follows the restart and the first run.
  struct Case {
    const char *Name;
    std::function<void(TFormRig &)> Stop;
    size_t Boxes;
  } cases[] = {
      {"link fault on the second run", [](TFormRig &r) { r.Sim.InjectFault({TSimFaultKind::NoReply, 0, CmdWordSequence, 3}); }, 1},
      {"Esc during the first run's wait",
       [](TFormRig &r) { r.Form.Controls.Timer("Timer_ShowRD").OnTimer = [&r] { r.Form.EscapePressed(); }; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TFormRig r;
    // Blank words differ from all the chip holds, so even one word copied too early would be seen.
    for (size_t i = 0; i < ChipWords; ++i) r.State.WordImage[i] = 0x3FFF;
    c.Stop(r);
    EXPECT_EQ(r.Run(&TPicForm::ReadDevice), TOpResult::Aborted);
    for (size_t i = 0; i < ChipWords; ++i) ASSERT_EQ(r.State.WordImage[i], 0x3FFF) << i;
    EXPECT_EQ(r.Presenter.Shown.size(), c.Boxes);
    EXPECT_EQ(r.Usb.DeviceHandle, 0);  // the session was closed after the abort
    EXPECT_TRUE(r.Form.Controls.EffectivelyEnabled("Edit_ID0"));
  }
}

TEST(ProgrammerLinkForms, CountersStartAtZeroAndAreJudgedOnlyAfterCompleted) {
  TFormRig r;
  for (size_t i = 0; i < ChipWords; ++i) r.State.WordImage[i] = uint16_t(0x1000 + i);
  // One word inside and the very last one, so a compare loop that stopped short would count 1 and
  // not 2.
  r.State.WordImage[5] = 0;
  r.State.WordImage[63] = 0;
  EXPECT_EQ(r.Run(&TPicForm::BlankCheckDevice), TOpResult::Completed);
  EXPECT_EQ(r.State.CodeErrors, 64);

  // Puts leftovers in all four counters, so that the checks below prove that VerifyDevice itself
  // clears them.
  auto spoil = [&] { r.State.CodeErrors = r.State.DataErrors = r.State.IdErrors = r.State.ConfigErrors = 64; };
  auto allZero = [&] { return !r.State.AnyErrors(); };

  spoil();
  // The check is made apart from the operation here, so that a fault or an unplugging can be
  // placed between the two.
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  EXPECT_EQ(r.Form.VerifyDevice(false), TOpResult::Completed);
  EXPECT_EQ(r.State.CodeErrors, 2);
  EXPECT_EQ(r.State.DataErrors + r.State.IdErrors + r.State.ConfigErrors, 0);

  // Ended early by the link: Aborted, and no count of the blank check or
  // of a half-read device is left to report.
  spoil();
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  // [01 01], [05 01], the first [05 03], then the second [05 03].
  r.Sim.InjectFault({TSimFaultKind::NoReply, r.Sim.PacketsWritten() + 4});
  EXPECT_EQ(r.Form.VerifyDevice(false), TOpResult::Aborted);
  EXPECT_TRUE(allZero());
  EXPECT_EQ(r.Presenter.Shown.size(), 1u);

  // Not started: the session does not open.
  spoil();
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  r.Sim.Unplug(0);
  // Taken after the check, so that a single packet sent by the failed start would show.
  const int sent = r.Sim.PacketsWritten();
  EXPECT_EQ(r.Form.VerifyDevice(false), TOpResult::NotStarted);
  EXPECT_TRUE(allZero());
  EXPECT_EQ(r.Sim.PacketsWritten(), sent);
  EXPECT_EQ(r.Presenter.Shown.size(), 2u);
}

// Failed stands for an entry in the form's Failures; ConfigSent for a [02 08] seen by the chip.
// Only the clean case may send it.
TEST(ProgrammerLinkForms, AWriteVerifiesItselfAndStopsWhenTheVerifyIsAborted) {
  struct Case {
    const char *Name;
    int FaultAt;          // packet after the check; 0: none
    bool ChipDropsWord3;  // the chip fails to keep one word
    TOpResult Result;
    bool Failed, ConfigSent;
  } cases[] = {
      {"clean", 0, false, TOpResult::Completed, false, true},
      {"verify finds a difference", 0, true, TOpResult::Completed, true, false},
      // [01 01], [05 01], four [06 ..], [05 01], then the verify's first read.
      {"verify read fails", 8, false, TOpResult::Aborted, false, false},
      {"a write block times out", 4, false, TOpResult::Aborted, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TFormRig r;
    for (size_t i = 0; i < ChipWords; ++i) r.State.WordImage[i] = uint16_t(0x0AA0 + i);
    ASSERT_TRUE(r.Usb.CheckProgrammer());
    // Fault numbers count from the end of the check. Number 4 is the second write block, after [01
    // 01], [05 01] and the first block, and number 8 is the first read of the verify.
    if (c.FaultAt) r.Sim.InjectFault({c.FaultAt == 4 ? TSimFaultKind::NoReply : TSimFaultKind::ReadFails,
                                      r.Sim.PacketsWritten() + c.FaultAt});
    r.Chip.DropWord3 = c.ChipDropsWord3;
    EXPECT_EQ(r.Form.WriteDevice(), c.Result);
    EXPECT_EQ(!r.Form.Failures.empty(), c.Failed);
    bool config = false;
    for (const auto &p : r.Chip.Seen) config |= p == std::vector<uint8_t>{0x02, 0x08};
    EXPECT_EQ(config, c.ConfigSent);
    // Word 0 is written even when word 3 is dropped, so this holds for both completed cases.
    if (c.Result == TOpResult::Completed) {
      EXPECT_EQ(r.Chip.Words[0], 0x0AA0);
    }
    EXPECT_EQ(r.Presenter.Shown.size(), c.FaultAt ? 1u : 0u);
    EXPECT_EQ(r.Usb.DeviceHandle, 0);
  }
}

TEST(ProgrammerLinkForms, AnOperationThatCannotOpenItsSessionSendsNothing) {
  TFormRig r;
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  // The programmer goes away after a good check, so the failure has to be caught when the session
  // is opened.
  r.Sim.Unplug(0);
  EXPECT_EQ(r.Form.EraseDevice(), TOpResult::NotStarted);
  EXPECT_EQ(r.Sim.PacketsWritten(), 2);  // the check's identification only
  EXPECT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Form.Controls["Label_DevStatus"].Text, "Idle");
}

TEST(ProgrammerLinkForms, TheFormsLifeAndItsImages) {
  TFormRig r;
  EXPECT_TRUE(r.Form.FirstShown);
  EXPECT_TRUE(r.Form.Shown());
  r.Form.FirstShown = false;
  r.Form.Show();
  EXPECT_FALSE(r.Form.FirstShown);  // only the first show fills the images
  // Closing makes the next Show() a first one again, which blanks the image anew.
  r.Form.Close();
  r.Form.Show();
  EXPECT_TRUE(r.Form.FirstShown);
  EXPECT_EQ(r.State.WordImage[0], 0x3FFF);
  EXPECT_EQ(r.Form.DeviceName(), "MINI64");
  // The dump windows' view of the images.
  const TCodeBufferRef code = r.State.CurrentDeviceForm->CodeBuffer();
  EXPECT_FALSE(code.IsBytes());
  // The same address, not just equal contents: the dump windows must see the live image and not a
  // copy.
  EXPECT_EQ(code.Words.data(), r.State.WordImage.data());
  EXPECT_EQ(r.State.CurrentDeviceForm->EepromSize(), 0);
  EXPECT_EQ(r.State.CurrentDeviceForm->EepromBuffer().size(), 1024u);
  // Esc while the form exists.
  r.Form.EscapePressed();
  EXPECT_TRUE(r.State.AbortRequested);
}

TEST(ProgrammerLinkForms, TheSharedStateStartsAsTheFormsExpect) {
  TProgrammerState s;
  EXPECT_EQ(s.CurrentDeviceForm, nullptr);
  EXPECT_EQ(s.DeviceFamily, "");
  EXPECT_FALSE(s.AbortRequested);
  EXPECT_TRUE(s.WriteCode && s.WriteData && s.WriteIds && s.WriteConfig);
  EXPECT_TRUE(s.VerifyCode && s.VerifyData && s.VerifyIds && s.VerifyConfig);
  EXPECT_FALSE(s.AnyErrors());
  EXPECT_EQ(s.ProgramImage.size(), 0x400000u);
  EXPECT_EQ(s.ProgramReadBack.size(), 0x400000u);
  EXPECT_EQ(s.EepromImage.size(), 1024u);
  EXPECT_EQ(s.EepromReadBack.size(), 1024u);
  EXPECT_EQ(s.WordImage.size(), 16384u);
  EXPECT_EQ(s.WordReadBack.size(), 16384u);
  // The last elements are checked to show that the buffers start as zeros up to their ends. Blank
  // values come later, when a form is first shown.
  EXPECT_EQ(s.ProgramImage[0x3FFFFF], 0);
  EXPECT_EQ(s.WordImage[16383], 0);
  EXPECT_TRUE(s.WordBuffer.empty());
  EXPECT_TRUE(s.ByteBuffer.empty());
  EXPECT_EQ(s.WordIndex, 0);
  EXPECT_EQ(s.ByteIndex, 0);
  EXPECT_EQ(s.SwitchList.Count(), 0);
  EXPECT_TRUE(s.VerifyChipWrites);
  EXPECT_EQ(s.USBcfg.TransferSize, 0);
  EXPECT_EQ(s.USBcfg.SubDelay, 0);
  EXPECT_EQ(s.USBcfg.BurstDelay, 0.2);
  EXPECT_EQ(s.Gauge.Tag, 0);
}

// ------------------------------------------------------- control-state model

TEST(ProgrammerFormControls, ControlsAreFoundByNameIgnoringCase) {
  TVirtualClock clock;
  TFormControls c(clock);
  c.Add("GroupBox_ID", TControlKind::GroupBox);
  c.Add("Edit_ID1", TControlKind::Edit, "GroupBox_ID");
  EXPECT_EQ(c.Find("edit_id1"), &c["EDIT_ID1"]);
  EXPECT_EQ(c.Find("Edit_ID2"), nullptr);
  EXPECT_THROW(c["Edit_ID2"], std::out_of_range);
  EXPECT_THROW(c.Add("EDIT_id1", TControlKind::Label), std::invalid_argument);
  // A parent must be a group box; an existing control of another kind is refused just as a
  // repeated name is.
  EXPECT_THROW(c.Add("Edit_X", TControlKind::Edit, "Edit_ID1"), std::invalid_argument);  // no group box
  EXPECT_THROW(c.SetChecked("Edit_ID1", true), std::invalid_argument);
  EXPECT_THROW(c.SetItemIndex("Edit_ID1", 0), std::invalid_argument);
}

TEST(ProgrammerFormControls, ProgramChangesNotifyUserChangesAlsoRunTheHandler) {
  TVirtualClock clock;
  TFormControls c(clock);
  TControl &combo = c.Add("ComboBox_OSC", TControlKind::ComboBox);
  int handled = 0;
  std::vector<std::string> seen;
  combo.OnChange = [&] { ++handled; };
  c.OnChanged = [&](const TControl &ctl) { seen.push_back(ctl.Name + "=" + ctl.Text); };
  // Filling the list selects nothing, and it notifies with an empty text, the first entry of the
  // sequence checked at the end.
  c.SetItems("ComboBox_OSC", {"LP", "XT", "HS", "RC"});
  c.SetItemIndex("ComboBox_OSC", 2);
  EXPECT_EQ(combo.Text, "HS");
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(c.UserSelect("ComboBox_OSC", 1));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(combo.ItemIndex, 1);
  EXPECT_FALSE(c.UserSelect("ComboBox_OSC", 4));  // no such item
  EXPECT_EQ(handled, 1);
  c.SetItemIndex("ComboBox_OSC", 9);               // selects nothing
  EXPECT_EQ(combo.ItemIndex, -1);
  c.SetText("ComboBox_OSC", "RC");                 // a drop-down list selects by text
  EXPECT_EQ(combo.ItemIndex, 3);
  c.SetText("ComboBox_OSC", "EC");
  EXPECT_EQ(combo.ItemIndex, -1);
  // One entry for each change that took effect; the refused choice of item 4 leaves none.
  EXPECT_EQ(seen, (std::vector<std::string>{"ComboBox_OSC=", "ComboBox_OSC=HS", "ComboBox_OSC=XT", "ComboBox_OSC=",
                                            "ComboBox_OSC=RC", "ComboBox_OSC="}));
}

TEST(ProgrammerFormControls, ADisabledGroupIgnoresTheUser) {
  TVirtualClock clock;
  TFormControls c(clock);
  c.Add("GroupBox_Config", TControlKind::GroupBox);
  TControl &box = c.Add("CheckBox_WDT", TControlKind::CheckBox, "GroupBox_Config");
  int handled = 0;
  box.OnChange = [&] { ++handled; };
  c.SetEnabled("GroupBox_Config", false);
  EXPECT_FALSE(c.EffectivelyEnabled("CheckBox_WDT"));
  EXPECT_FALSE(c.UserCheck("CheckBox_WDT", true));
  EXPECT_FALSE(box.Checked);
  // The disabled group holds back only the user's calls. This one changes the box but does not run
  // OnChange, so the count below is 1.
  c.SetChecked("CheckBox_WDT", true);  // the form itself still may
  EXPECT_TRUE(box.Checked);
  c.SetEnabled("GroupBox_Config", true);
  EXPECT_TRUE(c.UserCheck("CheckBox_WDT", false));
  EXPECT_EQ(handled, 1);
}

TEST(ProgrammerFormControls, RadioButtonsOfAGroupExcludeEachOther) {
  TVirtualClock clock;
  TFormControls c(clock);
  c.Add("GroupBox_CP", TControlKind::GroupBox);
  for (const char *n : {"Radio_Off", "Radio_Half", "Radio_All"}) c.Add(n, TControlKind::RadioButton, "GroupBox_CP");
  // It has no group box, so checking it must not clear Radio_Off, nor may Radio_All clear it
  // later.
  c.Add("Radio_Elsewhere", TControlKind::RadioButton);
  c.SetChecked("Radio_Off", true);
  c.SetChecked("Radio_Elsewhere", true);
  EXPECT_TRUE(c.UserCheck("Radio_All", true));
  EXPECT_FALSE(c["Radio_Off"].Checked);
  EXPECT_TRUE(c["Radio_All"].Checked);
  EXPECT_TRUE(c["Radio_Elsewhere"].Checked);
  EXPECT_FALSE(c.UserCheck("Radio_All", false));  // only a sibling clears it
  EXPECT_TRUE(c["Radio_All"].Checked);
}

TEST(ProgrammerFormControls, HexEditsTakeFourUpperCaseDigits) {
  TVirtualClock clock;
  TFormControls c(clock);
  TControl &e = c.Add("Edit_ID0", TControlKind::Edit);
  e.MaxLength = 4;
  // The filter takes the key by reference: it may change it, as a to A, and returns false to drop
  // it. Backspace has to pass, or the user could not delete.
  e.KeyFilter = [](char &k) {
    if (k >= 'a' && k <= 'f') k = char(k - 'a' + 'A');
    return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'F') || k == '\b';
  };
  // G, - and x are dropped, so 1AF3 is reached; backspace removes the 3 and 9 makes 1AF9. The edit
  // is then full at four characters, and E and 0 are refused.
  for (char k : std::string("1aG-fx3\b9E0")) c.UserKey("Edit_ID0", k);
  EXPECT_EQ(e.Text, "1AF9");
  EXPECT_TRUE(c.UserKey("Edit_ID0", '\b'));
  EXPECT_EQ(e.Text, "1AF");
  EXPECT_TRUE(c.UserEdit("Edit_ID0", "123456"));
  EXPECT_EQ(e.Text, "1234");
  // The length limit also binds text set by the program, not just typed text.
  c.SetText("Edit_ID0", "ABCDEF");
  EXPECT_EQ(e.Text, "ABCD");
}

TEST(ProgrammerFormControls, TimersTickOnTheClockWhileTheLinkWaits) {
  TLinkRig r;
  TFormControls c(r.Clock);
  int ticks = 0;
  TFormTimer &t = c.AddTimer("Timer_ShowRD", 350, [&] { ++ticks; });
  r.Usb.WaitSeconds(1.0);
  EXPECT_EQ(ticks, 0);  // not enabled
  t.SetEnabled(true);
  r.Usb.WaitSeconds(1.0);
  EXPECT_EQ(ticks, 2);  // at 350 and 700 ms
  r.Usb.WaitSeconds(0.05);
  EXPECT_EQ(ticks, 3);  // 1050 ms
  t.SetInterval(100);   // a new period from now
  // Ticks fall 100 and 200 ms after the change, which takes the count from 3 to 5.
  r.Usb.WaitSeconds(0.25);
  EXPECT_EQ(ticks, 5);
  t.SetEnabled(false);
  r.Usb.WaitSeconds(1.0);
  EXPECT_EQ(ticks, 5);
  // A timer that disables itself in its handler fires once.
  t.OnTimer = [&] {
    ++ticks;
    t.SetEnabled(false);
  };
  // The period is still 100 ms, so a timer that went on would tick about ten times in this second
  // instead of once.
  t.SetEnabled(true);
  r.Usb.WaitSeconds(1.0);
  EXPECT_EQ(ticks, 6);
}
