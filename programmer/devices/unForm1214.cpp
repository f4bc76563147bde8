/*
 * Builds and runs the form of one 12- or 14-bit PIC device: its controls, its buffer commands and
 * its HEX file load and save. The words live in State.WordImage, indexed by word address, and the
 * EEPROM bytes in State.EepromImage; the edits and combo boxes are a second copy, brought into
 * step by the Show and Collect methods. The device's calibration kind selects which words are
 * special and how the protect box treats them, so most commands switch on it. Commands that need
 * hex edits read them before they change an image, so a mistyped value stops them with the buffers
 * as they were. FVars holds calibration values that belong to the device and not to the loaded
 * image.
 */
#include "unForm1214.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "platform/NumberText.h"
#include "unHexMap1214.h"

// ------------------------------------------------------------ pure helpers

std::string AddressLabelText(const TDeviceData &device, uint16_t address) {
  uint32_t a = address;
  // The EEPROM has its own range of HEX addresses; the label counts from its first cell. With
  // EepromHexAddress 2100h, address 2105h is shown as "0005h", while a program address passes
  // through unchanged.
  if (device.HasEepromFields() && a >= device.EepromHexAddress &&
      a <= uint32_t(device.EepromHexAddress) + device.EepromBytes)
    a -= device.EepromHexAddress;
  return IntToHex(a, 4) + "h";
}

std::string ProgramSizeText(const TDeviceData &device) {
  switch (device.SizeText) {
    // The shift drops any remainder: 1024 words give "1 K", and a size that is no multiple of 1024
    // would be shown too small, which the other two forms of the text avoid.
    case TSizeText1214::Kilo: return IntToText(device.ProgramWords >> 10) + " K";
    case TSizeText1214::Words: return IntToText(device.ProgramWords) + " Words";
    case TSizeText1214::Instructions: return IntToText(device.ProgramWords) + " Instructions";
  }
  return "";
}

std::string EepromSizeText(const TDeviceData &device) {
  if (!device.HasEepromFields()) return "";
  // A 12-bit device can have the EEPROM fields, yet its label reads "0 Bytes" whatever EepromBytes
  // holds.
  return device.Is12Bit() ? "0 Bytes" : IntToText(device.EepromBytes) + " Bytes";
}

std::string FormObjectName(const TDeviceData &device) { return "Form_" + device.ShortName(); }

std::string FormCaption(const TDeviceData &device) { return "PIC " + device.ShortName(); }

namespace {

constexpr const char *Protect946[] = {"Edit_CALW1", "Edit_CALW2"};
constexpr const char *Protect690[] = {"Edit_CALW1"};
constexpr const char *Protect676[] = {"ComboBox_BG", "Edit_OSCCAL"};
constexpr const char *ProtectOscCal12[] = {"Edit_OSCCAL", "Edit_OSCCALbkp"};

// The controls the protect box guards.
std::span<const char *const> ProtectedControls(TCalibration1214 calibration) {
  // Words785 falls into the default and so guards nothing: its two calibration edits stay disabled
  // as they were created, whatever the protect box says.
  switch (calibration) {
    case TCalibration1214::Words946:
    case TCalibration1214::Default639: return Protect946;
    case TCalibration1214::Default690: return Protect690;
    case TCalibration1214::OscCal676: return Protect676;
    case TCalibration1214::OscCal12: return ProtectOscCal12;
    default: return {};
  }
}

}  // namespace

void ClearConfigWords1214(const TDeviceData &d, const TDeviceVariables &v, bool protectChecked,
                          std::span<uint16_t> image) {
  // Works on the image alone and leaves the controls to the caller. The configuration words are
  // reset even under protection; the calibration words are reset just when the box is clear, and
  // those of Words946 and Words785 are not touched here.
  const TCalibration1214 cal = d.Traits().Calibration;
  uint16_t &config = image[d.ConfigAddress];
  // Bits 3000h of this configuration word are the band-gap calibration, which protection keeps.
  // With a word of 1234h and a default of 3FFFh the result is 1FFFh: the top two bits from the old
  // word, the rest from the default.
  if (cal == TCalibration1214::OscCal676 && protectChecked)
    config = uint16_t((config & 0x3000) | (d.DefaultConfig & 0x0FFF));
  else
    config = d.DefaultConfig;
  if (d.Config2Address != NoAddress) image[d.Config2Address] = d.DefaultConfig2;
  if (protectChecked) return;
  switch (cal) {
    case TCalibration1214::Default690:
      image[d.CalibrationAddress] = d.DefaultCalibration;
      break;
    case TCalibration1214::Default639:
      image[d.CalibrationAddress] = d.DefaultCalibration;
      image[d.Calibration2Address] = d.DefaultCalibration2;
      break;
    case TCalibration1214::OscCal12:
      // These two come from the device's variables and not from its constant data, since the
      // oscillator calibration differs from chip to chip.
      image[d.OscCalAddress] = v.OscCal;
      image[d.OscCalBackupAddress] = v.OscCalBackup;
      break;
    default:
      break;
  }
}

void ApplyProtectBox1214(const TDeviceData &device, TFormControls &controls) {
  const TControl *box = controls.Find("CheckBox_Protect");
  if (!box) return;
  // A checked box locks the guarded controls. A device without the box returned above, so its
  // controls keep the state they were created with.
  const bool enable = !box->Checked;
  for (const char *name : ProtectedControls(device.Traits().Calibration)) controls.SetEnabled(name, enable);
}

// ------------------------------------------------------------------- form

namespace {

void AddHexEdit(TFormControls &c, const std::string &name, const std::string &parent, const std::string &text,
                bool enabled) {
  TControl &e = c.Add(name, TControlKind::Edit, parent);
  e.Text = text;
  // Four hex digits reach FFFFh at most, so a valid entry fits a uint16_t; ReadHexEdits later cuts
  // it to the width of the core.
  e.MaxLength = 4;
  e.Enabled = enabled;
  e.KeyFilter = HexKeyFilter;
}

}  // namespace

TForm1214::TForm1214(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter,
                     const TDeviceData &device, TDeviceVariableStore &variables)
    : TPicForm(state, usb, clock, presenter, device.ShortName()), FDevice(device), FVars(variables.Of(device)) {
  // Runs last because it reads FDevice, and through it the calibration kind and the captions, to
  // decide which controls exist.
  CreateControls();
}

// Clears the flag here as well as in OnClose, so a form destroyed without being closed does not
// stay marked as shown.
TForm1214::~TForm1214() { FVars.FormShown = false; }

void TForm1214::CreateControls() {
  TFormControls &c = Controls;
  c.Add("Label_ProgMemSize", TControlKind::Label).Text = "0 K";
  if (FDevice.HasEepromFields()) c.Add("Label_EEPROMSize", TControlKind::Label).Text = "0 Bytes";
  c.Add("Label_DevStatus", TControlKind::Label).Text = "Idle";
  c.Add("Label_Addr", TControlKind::Label).Text = "0h";
  if (FDevice.HasTypeLabels) {
    c.Add("Label_DevType", TControlKind::Label);
    c.Add("Label_DevRev", TControlKind::Label);
  }

  c.Add("GroupBox_ConfigBits", TControlKind::GroupBox).Text = "Configuration Bits";
  CreateConfigControls(FDevice.Config(), FDevice.Captions, "GroupBox_ConfigBits", c);
  TControl &clear = c.Add("SpeedButton_CONFIGclr", TControlKind::Button, "GroupBox_ConfigBits");
  clear.Text = "Clear";
  clear.OnChange = [this] { ClearClick(); };

  // A device without a caption gets no protect box, and Protected() then answers false throughout.
  const char *protect = FDevice.Traits().ProtectCaption;
  if (protect) {
    TControl &box = c.Add("CheckBox_Protect", TControlKind::CheckBox, "GroupBox_ConfigBits");
    box.Text = protect;
    // The box starts checked, which is why the calibration edits below are created disabled; the
    // two must agree until ProtectClick first runs ApplyProtectBox1214.
    box.Checked = true;
    box.OnChange = [this] { ProtectClick(); };
  }
  const std::string cfg = "GroupBox_ConfigBits";
  switch (Calibration()) {
    case TCalibration1214::Words946:
    case TCalibration1214::Words785:
    case TCalibration1214::Default639:
      c.Add("Label_CALW1", TControlKind::Label, cfg).Text = "Calibration Word 1";
      AddHexEdit(c, "Edit_CALW1", cfg, "3FFF", false);
      c.Add("Label_CALW2", TControlKind::Label, cfg).Text = "Calibration Word 2";
      AddHexEdit(c, "Edit_CALW2", cfg, "3FFF", false);
      break;
    case TCalibration1214::Default690:
      c.Add("Label_CALW1", TControlKind::Label, cfg).Text = "Calibration Word 1";
      AddHexEdit(c, "Edit_CALW1", cfg, "3FFF", false);
      break;
    case TCalibration1214::OscCal676:
      c.Add("Label_OSCCAL", TControlKind::Label, cfg).Text = "OSCCAL Location";
      AddHexEdit(c, "Edit_OSCCAL", cfg, "3FFF", false);
      // The combo box must exist by now, so this has to come after CreateConfigControls above.
      c.SetEnabled("ComboBox_BG", false);
      break;
    case TCalibration1214::OscCal12: {
      c.Add("Label_OSCCAL", TControlKind::Label, cfg).Text = "OSCCAL Location";
      AddHexEdit(c, "Edit_OSCCAL", cfg, "0FFF", false);
      c.Add("Label_OSCCALbkp", TControlKind::Label, cfg).Text = "OSCCAL Loc. backup";
      AddHexEdit(c, "Edit_OSCCALbkp", cfg, "0FFF", false);
      c.Add("SpeedButton_OSCCALrd", TControlKind::Button, cfg).Text = "Read\r\nOSCCAL";
      break;
    }
    case TCalibration1214::None:
      break;
  }

  c.Add("GroupBox_ID", TControlKind::GroupBox).Text = "ID Locations";
  for (int i = 1; i <= 4; ++i) {
    c.Add("Label_ID" + std::to_string(i), TControlKind::Label, "GroupBox_ID").Text = std::to_string(i) + ":";
    AddHexEdit(c, "Edit_ID" + std::to_string(i), "GroupBox_ID", "0000", true);
  }

  c.AddTimer("Timer_ShowRD", 350, [this] { ShowReadAddress(); });
  c.AddTimer("Timer_ShowWR", 350, [this] { ShowWriteAddress(); });
}

bool TForm1214::Protected() const {
  const TControl *box = Controls.Find("CheckBox_Protect");
  // No box means not protected, so the commands take their unprotected branches on such a device.
  return box && box->Checked;
}

void TForm1214::ShowHexEdit(const char *edit, uint16_t value) { Controls.SetText(edit, IntToHex(value, 4)); }

bool TForm1214::ReadHexEdits(std::initializer_list<THexEditRead> edits) {
  // Two passes: the first checks the texts, the second stores the values. If the second edit of a
  // pair is invalid, the first target is still unchanged. The error text stays in EditError, from
  // which Refused() builds its result.
  for (const THexEditRead &e : edits) {
    const std::string &text = Controls[e.Edit].Text;
    if (!HexEditValue(text)) {
      EditError = EditCaption(e.Edit) + ": '" + text + "' is not a valid hexadecimal number.";
      Presenter.MessageDlg(EditError, TMsgKind::Error, mbOK);
      return false;
    }
  }
  // Bits beyond the core's word are dropped without a message: with a CoreMask of 3FFFh an entry
  // of FFFF is stored as 3FFFh. The edit goes on showing what was typed.
  for (const THexEditRead &e : edits) *e.Value = uint16_t(*HexEditValue(Controls[e.Edit].Text) & FDevice.CoreMask());
  return true;
}

bool TForm1214::ReadIdEdits(std::array<uint16_t, 4> &ids) {
  return ReadHexEdits({{"Edit_ID1", &ids[0]}, {"Edit_ID2", &ids[1]}, {"Edit_ID3", &ids[2]}, {"Edit_ID4", &ids[3]}});
}

// ------------------------------------------------------------ first show

void TForm1214::OnFirstShow() {
  // Blanks the whole image first; the configuration and calibration words are then laid over it,
  // so this order must stay. The read-back image starts as a copy of the blank one, without those
  // words.
  std::fill(State.WordImage.begin(), State.WordImage.end(), FDevice.BlankWord());
  std::copy(State.WordImage.begin(), State.WordImage.end(), State.WordReadBack.begin());
  if (FDevice.HasEeprom()) std::fill(State.EepromImage.begin(), State.EepromImage.end(), uint8_t(0xFF));
  Word(FDevice.ConfigAddress) = FDevice.DefaultConfig;
  if (FDevice.Config2Address != NoAddress) Word(FDevice.Config2Address) = FDevice.DefaultConfig2;
  switch (Calibration()) {
    case TCalibration1214::Words946:
    case TCalibration1214::Words785:
      // These words come from the device's variables, so values held there reappear when the form
      // is opened again; the Default690 and Default639 kinds start from the constants of the
      // device data instead.
      Word(FDevice.CalibrationAddress) = FVars.CalibrationWords[0];
      Word(FDevice.Calibration2Address) = FVars.CalibrationWords[1];
      ShowHexEdit("Edit_CALW1", FVars.CalibrationWords[0]);
      ShowHexEdit("Edit_CALW2", FVars.CalibrationWords[1]);
      break;
    case TCalibration1214::Default690:
      Word(FDevice.CalibrationAddress) = FDevice.DefaultCalibration;
      break;
    case TCalibration1214::Default639:
      Word(FDevice.CalibrationAddress) = FDevice.DefaultCalibration;
      Word(FDevice.Calibration2Address) = FDevice.DefaultCalibration2;
      break;
    case TCalibration1214::OscCal676:
      Word(FDevice.OscCalAddress) = FVars.OscCal;
      ShowHexEdit("Edit_OSCCAL", FVars.OscCal);
      break;
    case TCalibration1214::OscCal12:
      Word(FDevice.OscCalAddress) = FVars.OscCal;
      Word(FDevice.OscCalBackupAddress) = FVars.OscCalBackup;
      ShowHexEdit("Edit_OSCCAL", FVars.OscCal);
      ShowHexEdit("Edit_OSCCALbkp", FVars.OscCalBackup);
      break;
    case TCalibration1214::None:
      break;
  }
  // The controls are filled from the image, so this must follow the writes to the configuration
  // words above.
  ShowConfigWords();
  ShowIdLocations();
  Controls.SetText("Label_ProgMemSize", ProgramSizeText(FDevice));
  if (FDevice.HasEepromFields()) Controls.SetText("Label_EEPROMSize", EepromSizeText(FDevice));
  FVars.FormShown = true;
}

void TForm1214::OnClose() { FVars.FormShown = false; }

// ------------------------------------------- configuration and ID words

void TForm1214::ShowConfigWords() {
  // A device with one configuration word passes 0 for the second, because NoAddress must not be
  // used as an index into the image.
  const TConfigWords words{Word(FDevice.ConfigAddress),
                           FDevice.Config2Address != NoAddress ? Word(FDevice.Config2Address) : uint16_t(0)};
  ShowConfigControls(FDevice.Config(), words, Controls);
}

void TForm1214::CollectConfigWords() {
  // The reverse of ShowConfigWords: the controls are authoritative and overwrite the image. The
  // second word is discarded when the device has no address for it.
  const TConfigWords words = CollectConfigControls(FDevice.Config(), Controls);
  Word(FDevice.ConfigAddress) = words[0];
  if (FDevice.Config2Address != NoAddress) Word(FDevice.Config2Address) = words[1];
}

void TForm1214::ShowIdLocations() {
  for (int i = 0; i < 4; ++i) ShowHexEdit(("Edit_ID" + std::to_string(i + 1)).c_str(), Word(FDevice.IdAddress + i));
}

bool TForm1214::CollectIdLocations() {
  // Collected into a local array first, so an invalid edit leaves the four ID words of the image
  // as they were.
  std::array<uint16_t, 4> ids{};
  if (!ReadIdEdits(ids)) return false;
  for (int i = 0; i < 4; ++i) Word(FDevice.IdAddress + i) = ids[i];
  return true;
}

void TForm1214::ClearClick() {
  // The notes describe the configuration of the loaded file, which the next step replaces, so they
  // are dropped first.
  ForgetLoadedConfig();
  ClearConfigWords1214(FDevice, FVars, Protected(), State.WordImage.span());
  ShowConfigWords();
}

void TForm1214::ProtectClick() {
  ApplyProtectBox1214(FDevice, Controls);
  // The other kinds have no band-gap bits, so enabling or disabling their edits is enough. For
  // OscCal676 a newly checked box brings back the chip's bits, and the note is rebuilt because its
  // band-gap part depends on the box.
  if (Calibration() != TCalibration1214::OscCal676) return;
  if (Protected()) ShowKeptBandGap();
  RenewConfigNote(false);
}

void TForm1214::ShowKeptBandGap() {
  // Does nothing until the chip's bits have been read; before that there is no value to keep.
  if (Calibration() != TCalibration1214::OscCal676 || !Protected() || !FVars.BandGapRead) return;
  uint16_t &config = Word(FDevice.ConfigAddress);
  // The shift binds tighter than the OR. With BandGap 2 and a word of 31FFh the result is 21FFh,
  // and the same 2 is the index in the combo box, so image and control agree.
  config = uint16_t((config & 0x0FFF) | (FVars.BandGap & 3) << 12);
  Controls.SetItemIndex("ComboBox_BG", FVars.BandGap & 3);
}

std::string TForm1214::KeptBandGapText() const {
  if (Calibration() != TCalibration1214::OscCal676 || !Protected() || !FFileBandGap || !FVars.BandGapRead) return "";
  // FFileBandGap holds the file's bits in place (0000h to 3000h), so the chip's 0 to 3 is shifted
  // up to compare. A file with 3000h and a chip value of 1 (1000h) gives the message; a chip value
  // of 3 gives none. The caption used below cannot be null, because Protected() requires a box and
  // the box requires a caption.
  const uint16_t chip = uint16_t((FVars.BandGap & 3) << 12);
  if (chip == *FFileBandGap) return "";
  return "The file's band-gap calibration bits are not written: \"" + std::string(FDevice.Traits().ProtectCaption) +
         "\" keeps the chip's (address " + IntToHex(FDevice.ConfigAddress, 4) + "h, bits 3000h: file " +
         IntToHex(*FFileBandGap, 4) + "h, written " + IntToHex(chip, 4) + "h).";
}

void TForm1214::RenewConfigNote(bool say) {
  const std::string kept = KeptBandGapText();
  // The note is rebuilt from its two parts and not appended to, so repeated clicks on the protect
  // box do not pile up text. The blank line appears just when both parts have something to say.
  SetConfigNote(FLoadNote + (FLoadNote.empty() || kept.empty() ? "" : "\r\n\r\n") + kept, say);
}

void TForm1214::ForgetLoadedConfig() {
  // Both sources of the note must go, or the next RenewConfigNote would bring the old text back.
  FLoadNote.clear();
  FFileBandGap.reset();
  ForgetConfigNote();
}

// ------------------------------------------------------- buffer commands

bool TForm1214::EraseBuffer() {
  const bool prot = Protected();
  const TCalibration1214 cal = Calibration();
  const uint16_t blank = FDevice.BlankWord();
  // Without protection these stay blank and are written to the image as such; with it they take
  // the values of the edits, which are read before anything is erased.
  uint16_t osc = blank, backup = blank;
  if (prot && cal == TCalibration1214::OscCal676 && !ReadHexEdits({{"Edit_OSCCAL", &osc}})) return false;
  if (prot && cal == TCalibration1214::OscCal12 &&
      !ReadHexEdits({{"Edit_OSCCAL", &osc}, {"Edit_OSCCALbkp", &backup}}))
    return false;

  // For these two kinds the last program word holds OSCCAL, so the fill stops one word short: of
  // 1024 words it blanks 0 to 1022, and the switch below sets the last one.
  const bool oscLast = cal == TCalibration1214::OscCal676 || cal == TCalibration1214::OscCal12;
  ForgetWordNote();
  std::fill_n(State.WordImage.begin(), FDevice.ProgramWords - (oscLast ? 1 : 0), blank);
  std::fill_n(State.WordImage.begin() + FDevice.IdAddress, 4, blank);
  switch (cal) {
    case TCalibration1214::Words946:
      if (!prot) {
        FVars.CalibrationWords = {0x3FFF, 0x3FFF};
        ShowHexEdit("Edit_CALW1", 0x3FFF);
        ShowHexEdit("Edit_CALW2", 0x3FFF);
      }
      // Protected or not, the image receives the variables; clearing the box merely means they
      // were reset to 3FFFh first.
      [[fallthrough]];
    case TCalibration1214::Words785:
      Word(FDevice.CalibrationAddress) = FVars.CalibrationWords[0];
      Word(FDevice.Calibration2Address) = FVars.CalibrationWords[1];
      break;
    case TCalibration1214::Default690:
    case TCalibration1214::Default639:
      // Under protection nothing is written here, so the calibration words keep what the image
      // held.
      if (!prot) {
        Word(FDevice.CalibrationAddress) = FDevice.DefaultCalibration;
        ShowHexEdit("Edit_CALW1", FDevice.DefaultCalibration);
        if (cal == TCalibration1214::Default639) {
          Word(FDevice.Calibration2Address) = FDevice.DefaultCalibration2;
          ShowHexEdit("Edit_CALW2", FDevice.DefaultCalibration2);
        }
      }
      break;
    case TCalibration1214::OscCal676: {
      if (!prot) ShowHexEdit("Edit_OSCCAL", osc);
      Word(FDevice.OscCalAddress) = osc;
      uint16_t &config = Word(FDevice.ConfigAddress);
      // Same rule as in ClearConfigWords1214: protection keeps bits 3000h, and the remaining bits
      // return to the default.
      config = prot ? uint16_t((config & 0x3000) | (FDevice.DefaultConfig & 0x0FFF)) : FDevice.DefaultConfig;
      break;
    }
    case TCalibration1214::OscCal12:
      if (!prot) {
        ShowHexEdit("Edit_OSCCAL", osc);
        ShowHexEdit("Edit_OSCCALbkp", backup);
      }
      Word(FDevice.OscCalAddress) = osc;
      Word(FDevice.OscCalBackupAddress) = backup;
      break;
    case TCalibration1214::None:
      break;
  }
  if (FDevice.Is12Bit()) Word(FDevice.ConfigAddress) = FDevice.DefaultConfig;
  if (FDevice.HasEeprom()) std::fill(State.EepromImage.begin(), State.EepromImage.end(), uint8_t(0xFF));
  ShowIdLocations();
  return true;
}

bool TForm1214::RandomizeBuffer() {
  const bool prot = Protected();
  const TCalibration1214 cal = Calibration();
  const bool oscLast = cal == TCalibration1214::OscCal676 || cal == TCalibration1214::OscCal12;
  uint16_t osc = 0;
  // Read before the first random word is stored, so an invalid edit cancels the command with the
  // buffer intact.
  if (oscLast && prot && !ReadHexEdits({{"Edit_OSCCAL", &osc}})) return false;
  ForgetWordNote();

  std::mt19937 engine(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
  auto random = [&](uint32_t bound) {
    // Gives 0 to bound - 1. A Random function, when set, replaces the clock-seeded engine and is
    // reduced by the remainder; the distribution includes its upper limit, hence bound - 1.
    return Random ? Random(bound) % bound : std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine);
  };
  // One more than the largest word, for example 3FFFh + 1 = 4000h, so the erased value can come up
  // too. It needs 32 bits for a full 16-bit mask.
  const uint32_t words = uint32_t(FDevice.CoreMask()) + 1;
  // With OSCCAL in the last word the loop ends one word early; that word is set below, from the
  // edit when protected or from a new random value. ID and configuration words are not randomized.
  for (uint32_t i = 0; i + (oscLast ? 1 : 0) < FDevice.ProgramWords; ++i) Word(uint16_t(i)) = uint16_t(random(words));
  if (oscLast) {
    if (!prot) {
      osc = uint16_t(random(words));
      ShowHexEdit("Edit_OSCCAL", osc);
    }
    Word(FDevice.OscCalAddress) = osc;
  }
  if (FDevice.HasEeprom())
    for (size_t i = 0; i < FDevice.EepromBytes; ++i) State.EepromImage[i] = uint8_t(random(256));
  ShowIdLocations();
  return true;
}

uint16_t TForm1214::EepromSize() { return FDevice.HasEepromFields() ? FDevice.EepromBytes : 0; }

std::span<uint8_t> TForm1214::EepromBuffer() {
  // Size and buffer test the same condition, so a device without EEPROM fields reports 0 bytes
  // together with an empty span.
  return FDevice.HasEepromFields() ? State.EepromImage.span() : std::span<uint8_t>();
}

uint32_t TForm1214::CodeSize() { return FDevice.ProgramWords; }

TCodeBufferRef TForm1214::CodeBuffer() { return {State.WordImage.span(), {}}; }

// --------------------------------------------------------- address labels

void TForm1214::ShowReadAddress() { Controls.SetText("Label_Addr", AddressLabelText(FDevice, State.WordIndex)); }

void TForm1214::ShowWriteAddress() {
  Controls.SetText("Label_Addr", AddressLabelText(FDevice, uint16_t(FVars.WriteAddress & 0xFFFF)));
}

// -------------------------------------------------------------- HEX files

THexFileResult TForm1214::Refused() const {
  THexFileResult r;
  r.Status = THexStatus::Refused;
  // EditError was set, and shown to the user, by the ReadHexEdits call that failed, so callers
  // return this result without another message.
  r.Message = EditError;
  return r;
}

THexFileResult TForm1214::LoadHexFile(const std::string &FileName, THexOutside Outside) {
  const bool prot = Protected();
  const TCalibration1214 cal = Calibration();
  uint16_t osc = 0, backup = 0;
  if (prot && cal == TCalibration1214::OscCal676 && !ReadHexEdits({{"Edit_OSCCAL", &osc}})) return Refused();
  if (prot && cal == TCalibration1214::OscCal12 &&
      !ReadHexEdits({{"Edit_OSCCAL", &osc}, {"Edit_OSCCALbkp", &backup}}))
    return Refused();

  // The file is read into a buffer of its own, and the images are not touched until it has loaded
  // and any data outside the device has been accepted. Words the file does not hold stay blank.
  std::vector<uint16_t> words(TProgrammerState::WordImageSize, FDevice.BlankWord());
  THexFit fit;
  const uint16_t firstConfig = FDevice.Is12Bit() ? FDevice.HexConfigAddress : FDevice.ConfigAddress;
  // The HEX file counts bytes, two to a word: a configuration word at 2007h is watched from 400Eh
  // on. For 12-bit devices the file's address for that word differs from its place in the image.
  fit.WatchFirst = uint32_t(firstConfig) * 2;  // byte addresses of the file
  THexFileResult r = ReadHexFile1214(FileName, words, &FDevice, &fit);
  switch (r.Status) {
    case THexStatus::Good:
      break;
    case THexStatus::FormatError:
    case THexStatus::IoError:
      // Nothing of a file that did not load reaches the images.
      Presenter.MessageDlg(r.Message, TMsgKind::Error, mbOK);
      return r;
    default:
      return r;  // a missing file changes nothing and shows nothing
  }
  if (!OutsideDataAccepted(fit, FileName, FDevice.DeviceName, HexAddressText1214(fit.FirstOutside), Outside, r))
    return r;

  // Must be saved before the copy below overwrites the image; the protected Default690 and
  // Default639 branches put them back.
  const uint16_t kept1 = FDevice.CalibrationAddress != NoAddress ? Word(FDevice.CalibrationAddress) : 0;
  const uint16_t kept2 = FDevice.Calibration2Address != NoAddress ? Word(FDevice.Calibration2Address) : 0;
  const uint16_t mask = FDevice.CoreMask();
  // Needs the words as the file gave them: after the masking on the next line the excess bits it
  // looks for would be gone.
  const TWideWords1214 wide = WideWords1214(FDevice, words);
  for (size_t i = 0; i < words.size(); ++i) State.WordImage[i] = uint16_t(words[i] & mask);
  ExtractEeprom1214(FDevice, State.WordImage.span(), State.EepromImage.span());

  switch (cal) {
    case TCalibration1214::Words946:
      if (!prot) {
        FVars.CalibrationWords = {Word(FDevice.CalibrationAddress), Word(FDevice.Calibration2Address)};
        ShowHexEdit("Edit_CALW1", FVars.CalibrationWords[0]);
        ShowHexEdit("Edit_CALW2", FVars.CalibrationWords[1]);
        // Unprotected, the file's words become the device's. Protected, the case falls through and
        // the device's words replace those of the file.
        break;
      }
      [[fallthrough]];
    case TCalibration1214::Words785:
      Word(FDevice.CalibrationAddress) = FVars.CalibrationWords[0];
      Word(FDevice.Calibration2Address) = FVars.CalibrationWords[1];
      break;
    case TCalibration1214::Default690:
    case TCalibration1214::Default639: {
      const bool two = cal == TCalibration1214::Default639;
      if (prot) {
        Word(FDevice.CalibrationAddress) = kept1;
        if (two) Word(FDevice.Calibration2Address) = kept2;
      } else {
        ShowHexEdit("Edit_CALW1", Word(FDevice.CalibrationAddress));
        if (two) ShowHexEdit("Edit_CALW2", Word(FDevice.Calibration2Address));
      }
      break;
    }
    case TCalibration1214::OscCal676:
      if (prot) {
        Word(FDevice.OscCalAddress) = osc;
        // The bits the write keeps: the chip's as last read, else those the
        // box showed.
        const int bandGap = FVars.BandGapRead ? int(FVars.BandGap & 3) : Controls["ComboBox_BG"].ItemIndex;
        uint16_t &config = Word(FDevice.ConfigAddress);
        if (bandGap >= 0) config = uint16_t((config & 0x0FFF) | (bandGap << 12));
      } else {
        ShowHexEdit("Edit_OSCCAL", Word(FDevice.OscCalAddress));
      }
      break;
    case TCalibration1214::OscCal12:
      if (prot) {
        Word(FDevice.OscCalAddress) = osc;
        Word(FDevice.OscCalBackupAddress) = backup;
      } else {
        ShowHexEdit("Edit_OSCCAL", Word(FDevice.OscCalAddress));
        ShowHexEdit("Edit_OSCCALbkp", Word(FDevice.OscCalBackupAddress));
      }
      break;
    case TCalibration1214::None:
      break;
  }
  // The 12-bit configuration word arrives at its HEX address and has to be moved before the
  // controls are filled from ConfigAddress.
  if (FDevice.Is12Bit()) Word(FDevice.ConfigAddress) = Word(FDevice.HexConfigAddress);
  ShowConfigWords();
  ShowIdLocations();
  // What a write collects from the controls that show the words the file
  // holds (a word it does not hold is the erased one, not the file's).
  const TConfigTable &table = FDevice.Config();
  // Collected back right after being shown, so a difference from the image reveals bits that the
  // controls cannot represent and a write would change.
  const TConfigWords written = CollectConfigControls(table, Controls);
  std::array<TConfigCheck, 2> checks{};
  for (int w = 0; w < table.Words; ++w) {
    const uint16_t address = w == 0 ? (FDevice.Is12Bit() ? FDevice.HexConfigAddress : FDevice.ConfigAddress)
                                    : FDevice.Config2Address;
    // The bits worth comparing are those the chip implements and those the table forces to one,
    // within the width of the core.
    const uint16_t counted =
        uint16_t((FDevice.Traits().ImplementedConfig[size_t(w)] | table.ForcedOnes[size_t(w)]) & mask);
    // One of the two bytes is enough to count the word as held. For a word that is not held the
    // mask becomes 0, so no difference can be reported for it.
    const bool held = fit.Holds(uint32_t(address) * 2) || fit.Holds(uint32_t(address) * 2 + 1);
    checks[size_t(w)] = {address, held ? counted : uint16_t(0),
                         Word(w == 0 ? FDevice.ConfigAddress : FDevice.Config2Address), written[size_t(w)]};
  }
  FLoadNote = ConfigChangeText(std::span(checks).first(table.Words));
  // Bits 3000h lie in the high byte, which is the second one in the file: for 2007h that is byte
  // 400Fh. A file with just the low byte says nothing about the band gap.
  const bool holdsConfig = fit.Holds(uint32_t(FDevice.ConfigAddress) * 2 + 1);
  if (cal == TCalibration1214::OscCal676 && holdsConfig)
    FFileBandGap = uint16_t(words[FDevice.ConfigAddress] & 0x3000);
  else
    FFileBandGap.reset();
  RenewConfigNote(true);
  SetWordNote(wide.Text, true, wide.Program, wide.Config);
  return r;
}

THexFileResult TForm1214::SaveHexFile(const std::string &FileName) {
  const bool prot = Protected();
  const TCalibration1214 cal = Calibration();
  std::array<uint16_t, 4> ids{};
  uint16_t first = 0, second = 0;
  if (!ReadIdEdits(ids)) return Refused();
  // The calibration edits are read just when unprotected, since protection keeps the words already
  // in the image. All the edits needed are checked before the image changes, so a refused save
  // alters nothing.
  if (!prot) {
    bool ok = true;
    switch (cal) {
      case TCalibration1214::Default690: ok = ReadHexEdits({{"Edit_CALW1", &first}}); break;
      case TCalibration1214::Default639: ok = ReadHexEdits({{"Edit_CALW1", &first}, {"Edit_CALW2", &second}}); break;
      case TCalibration1214::OscCal676: ok = ReadHexEdits({{"Edit_OSCCAL", &first}}); break;
      case TCalibration1214::OscCal12: ok = ReadHexEdits({{"Edit_OSCCAL", &first}, {"Edit_OSCCALbkp", &second}}); break;
      default: break;
    }
    if (!ok) return Refused();
  }

  CollectConfigWords();
  for (int i = 0; i < 4; ++i) Word(FDevice.IdAddress + i) = ids[i];
  switch (cal) {
    case TCalibration1214::Words946:
      // Protected, the image keeps its own calibration words; Words785 takes the variables
      // regardless of the box.
      if (prot) break;
      [[fallthrough]];
    case TCalibration1214::Words785:
      Word(FDevice.CalibrationAddress) = FVars.CalibrationWords[0];
      Word(FDevice.Calibration2Address) = FVars.CalibrationWords[1];
      break;
    case TCalibration1214::Default639:
      if (!prot) Word(FDevice.Calibration2Address) = second;
      // The two-word kinds store their second word here and fall through to share the store of the
      // first with the one-word kind; OscCal12 and OscCal676 below do the same.
      [[fallthrough]];
    case TCalibration1214::Default690:
      if (!prot) Word(FDevice.CalibrationAddress) = first;
      break;
    case TCalibration1214::OscCal12:
      if (!prot) Word(FDevice.OscCalBackupAddress) = second;
      [[fallthrough]];
    case TCalibration1214::OscCal676:
      if (!prot) Word(FDevice.OscCalAddress) = first;
      break;
    case TCalibration1214::None:
      break;
  }

  // The text is made from the images, so the collected values must be in them by now. If writing
  // fails, they stay in the images and the user gets a message.
  THexFileResult r = WriteHexFile(FileName, HexText1214(FDevice, State.WordImage.span(), State.EepromImage.span()));
  if (!r.Good()) Presenter.MessageDlg(r.Message, TMsgKind::Error, mbOK);
  return r;
}
