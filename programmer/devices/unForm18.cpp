/*
 * Holds one byte image of a PIC18 device, indexed by device address, and moves it between the
 * form's controls, HEX files and the dump windows. Code, ID bytes and configuration bytes share
 * ProgramImage, while the EEPROM has an image of its own. The Show methods copy image to controls
 * and the Collect methods copy controls to image, so code that replaces image bytes has to show
 * them afterwards, and code that uses the image has to collect first. Controls are built in the
 * constructor; the images are filled later, at the first show.
 */
#include "unForm18.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "platform/NumberText.h"
#include "unHexEdit.h"
#include "unHexMap18.h"

using namespace Pic18;

// ProgramSize counts bytes, and the shift divides by 1024: 131072 gives "128 KB".
std::string ProgramSizeText(const TDeviceData &device) { return IntToText(device.ProgramSize >> 10) + " KB"; }

std::string EepromSizeText(const TDeviceData &device) { return IntToText(device.EepromSize) + " Bytes"; }

std::string AddressLabelText18(uint32_t address) { return IntToHex(address, 6) + "h"; }

namespace {

// Edits count from 1 and address offsets from 0, so callers pass the offset plus one: Edit_ID1
// belongs to the byte at IdAddress.
std::string IdEdit(int n) { return "Edit_ID" + std::to_string(n); }

}  // namespace

TForm18::TForm18(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter,
                 const TDeviceData &device)
    : TPicForm(state, usb, clock, presenter, device.ShortName()), FDevice(device) {
  CreateControls();
}

void TForm18::CreateControls() {
  TFormControls &c = Controls;
  c.Add("Label_ProgMemSize", TControlKind::Label).Text = "0 KB";
  c.Add("Label_EEPROMSize", TControlKind::Label).Text = "0 Bytes";
  c.Add("Label_DevStatus", TControlKind::Label).Text = "Idle";
  c.Add("Label_Addr", TControlKind::Label).Text = "0h";
  c.Add("Label_DevType", TControlKind::Label);
  c.Add("Label_DevRev", TControlKind::Label);

  c.Add("GroupBox_ConfigBits", TControlKind::GroupBox).Text = "Configuration Bits";
  // Has to come before the lookups below, which attach handlers to controls that this call creates
  // from the table.
  CreateConfigControls(Config(), FDevice.Captions, FDevice.HiddenControls, "GroupBox_ConfigBits", c);
  c["SpeedButton_CONFIGclr"].OnChange = [this] { ClearClick(); };
  // Not every device has this box, hence Find with a null test instead of the index operator.
  if (TControl *bbsiz = c.Find("ComboBox_BBSIZ")) bbsiz->OnChange = [this] { BootBlockSizeChange(); };
  if (Config().CaptionHandler == TCaptionHandler::Postscaler)
    c["ComboBox_FOSC"].OnChange = [this] { OscillatorSelect(); };

  c.Add("GroupBox_ID", TControlKind::GroupBox, Config().IdBoxOutside ? "" : "GroupBox_ConfigBits").Text =
      "ID Locations";
  for (int i = 1; i <= IdBytes; ++i) {
    c.Add("Label_ID" + std::to_string(i), TControlKind::Label, "GroupBox_ID").Text = std::to_string(i) + ":";
    TControl &e = c.Add(IdEdit(i), TControlKind::Edit, "GroupBox_ID");
    // The length limit and the key filter still allow an empty edit, so ReadIdEdits checks the
    // text again.
    e.Text = "00";
    e.MaxLength = 2;
    e.KeyFilter = HexKeyFilter;
  }

  c.AddTimer("Timer_ShowRD", 350, [this] { ShowReadAddress(); });
  c.AddTimer("Timer_ShowWR", 350, [this] { ShowWriteAddress(); });
}

// ------------------------------------------------------------ first show

void TForm18::OnFirstShow() {
  // The order matters: the fill covers the configuration bytes too, so the defaults are laid over
  // it afterwards, and the Show calls come last because they read the image.
  std::fill(State.ProgramImage.begin(), State.ProgramImage.end(), uint8_t(0xFF));
  std::fill(State.ProgramReadBack.begin(), State.ProgramReadBack.end(), uint8_t(0xFF));
  if (FDevice.HasEeprom()) std::fill(State.EepromImage.begin(), State.EepromImage.end(), uint8_t(0xFF));
  std::copy(FDevice.DefaultConfig.begin(), FDevice.DefaultConfig.end(), State.ProgramImage.begin() + ConfigAddress);
  ShowConfigWords();
  ShowIdLocations();
  Controls.SetText("Label_ProgMemSize", ProgramSizeText(FDevice));
  Controls.SetText("Label_EEPROMSize", EepromSizeText(FDevice));
}

// ------------------------------------------- configuration and ID bytes

TConfigBytes TForm18::ImageConfig() const {
  TConfigBytes bytes{};
  for (int n = 0; n < ConfigByteCount; ++n) bytes[size_t(n)] = State.ProgramImage[ConfigAddress + uint32_t(n)];
  return bytes;
}

void TForm18::ShowConfigWords() {
  ShowConfigControls(Config(), ImageConfig(), FDevice.ConfigMask, Controls);
  // Comes after the controls are set, because the captions are worked out from the controls and
  // not from the image.
  BootBlockCaptions(Config(), Controls);
}

void TForm18::CollectConfigWords() {
  // Starts from the default bytes, not from the image, so what the image held before does not
  // survive in bits that no control shows.
  const TConfigBytes bytes = CollectConfigControls(Config(), FDevice.DefaultConfig, Controls);
  std::copy(bytes.begin(), bytes.end(), State.ProgramImage.begin() + ConfigAddress);
}

void TForm18::ShowIdLocations() {
  for (int i = 0; i < IdBytes; ++i) Controls.SetText(IdEdit(i + 1), IntToHex(Byte(IdAddress + uint32_t(i)), 2));
}

bool TForm18::ReadIdEdits(std::array<uint8_t, IdBytes> &ids) {
  for (int i = 0; i < IdBytes; ++i) {
    const std::string name = IdEdit(i + 1);
    const std::string &text = Controls[name].Text;
    // HexEditValue takes up to four digits, so the length test is what keeps the value within a
    // byte: "1FF" is refused instead of being cut to FF. Empty text is refused too.
    const std::optional<uint16_t> v = text.size() <= 2 ? HexEditValue(text) : std::nullopt;
    if (!v) {
      EditError = EditCaption(name) + ": '" + text + "' is not a valid hexadecimal number.";
      Presenter.MessageDlg(EditError, TMsgKind::Error, mbOK);
      return false;
    }
    ids[size_t(i)] = uint8_t(*v);
  }
  return true;
}

bool TForm18::CollectIdLocations() {
  // The local array keeps the image whole: if the fifth edit is bad, the four good ones before it
  // do not reach the image either.
  std::array<uint8_t, IdBytes> ids{};
  if (!ReadIdEdits(ids)) return false;
  std::copy(ids.begin(), ids.end(), State.ProgramImage.begin() + IdAddress);
  return true;
}

void TForm18::ClearClick() {
  // The note compares the controls with the last file, which no longer applies once the defaults
  // replace its configuration. IDs, code and EEPROM stay as they are.
  ForgetConfigNote();
  std::copy(FDevice.DefaultConfig.begin(), FDevice.DefaultConfig.end(), State.ProgramImage.begin() + ConfigAddress);
  ShowConfigWords();
}

void TForm18::BootBlockSizeChange() { BootBlockCaptions(Config(), Controls); }

void TForm18::OscillatorSelect() { PostscalerTexts(Controls); }

// ------------------------------------------------------- buffer commands

bool TForm18::EraseBuffer() {
  // Fills the configuration bytes as well, but only the IDs are shown again. The configuration
  // controls keep their settings, and the next CollectConfigWords puts those back into the image.
  std::fill(State.ProgramImage.begin(), State.ProgramImage.end(), uint8_t(0xFF));
  if (FDevice.HasEeprom()) std::fill(State.EepromImage.begin(), State.EepromImage.end(), uint8_t(0xFF));
  ShowIdLocations();
  return true;
}

bool TForm18::RandomizeBuffer() {
  std::mt19937 engine(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
  // The remainder keeps a caller's generator within a byte whatever it returns. The distribution
  // works on uint32_t because the standard does not allow it for 8-bit types.
  auto random = [&] { return uint8_t(Random ? Random(256) % 256 : std::uniform_int_distribution<uint32_t>(0, 255)(engine)); };
  // Stops at ProgramSize, so ID and configuration bytes keep their values.
  for (uint32_t a = 0; a < FDevice.ProgramSize; ++a) Byte(a) = random();
  for (uint32_t i = 0; i < FDevice.EepromSize; ++i) State.EepromImage[i] = random();
  ShowIdLocations();
  return true;
}

uint16_t TForm18::EepromSize() { return FDevice.EepromSize; }

// Hands out the whole image; EepromSize tells how many of its bytes belong to the device.
std::span<uint8_t> TForm18::EepromBuffer() { return State.EepromImage.span(); }

uint32_t TForm18::CodeSize() { return FDevice.ProgramSize; }

// The first member stays empty because PIC18 code is held as bytes, not words. The span also
// covers the IDs and configuration, so CodeSize gives the limit of the code.
TCodeBufferRef TForm18::CodeBuffer() { return {{}, State.ProgramImage.span()}; }

// --------------------------------------------------------- address labels

void TForm18::ShowReadAddress() { Controls.SetText("Label_Addr", AddressLabelText18(uint32_t(State.ByteIndex))); }

void TForm18::ShowWriteAddress() { Controls.SetText("Label_Addr", AddressLabelText18(WriteAddressShown())); }

// The panels are written side by side: a program address shows as its
// offset in the panel, the same for every panel of a stream step.
uint32_t TForm18::WriteAddressShown() const {
  const uint32_t a = uint32_t(WriteAddress);
  // The mask gives the offset only for a PanelSize that is a power of two: with 0x2000, address
  // 0x4010 shows as 0x0010. Addresses from IdAddress up, and devices with a PanelSize of 0, show
  // the full address.
  return FDevice.PanelSize && a < IdAddress ? a & (FDevice.PanelSize - 1) : a;
}

// -------------------------------------------------------------- HEX files

THexFileResult TForm18::LoadHexFile(const std::string &FileName, THexOutside Outside) {
  std::vector<uint8_t> &program = FLoadImage;
  program.assign(ProgramImageBytes, 0xFF);
  // Begins as a copy of the present cells, whereas the program buffer begins as 0xFF, so a file
  // without EEPROM data leaves the EEPROM image unchanged.
  std::vector<uint8_t> eeprom(State.EepromImage.begin(), State.EepromImage.end());
  THexFit fit;
  // Set before the read, because fit.Holds is asked below about the addresses from here on.
  fit.WatchFirst = ConfigAddress;
  THexFileResult r = Pic18::ReadHexFile(FDevice, FileName, program, eeprom, &fit);
  switch (r.Status) {
    case THexStatus::Good:
      // Asked before the copies, so that declining leaves images and controls untouched; r carries
      // the outcome to the caller.
      if (!OutsideDataAccepted(fit, FileName, FDevice.DeviceName, HexAddressText(fit.FirstOutside), Outside, r))
        break;
      std::copy(program.begin(), program.end(), State.ProgramImage.begin());
      std::copy(eeprom.begin(), eeprom.end(), State.EepromImage.begin());
      ShowConfigWords();
      ShowIdLocations();
      {
        // What a write collects from the controls that show the bytes the
        // file holds (a byte it does not hold is the erased one).
        const TConfigBytes file = ImageConfig();
        // Relies on ShowConfigWords having run just before. The result serves only the comparison:
        // the image keeps the file's bytes until the next collect.
        const TConfigBytes written = CollectConfigControls(Config(), FDevice.DefaultConfig, Controls);
        std::array<TConfigCheck, ConfigByteCount> checks{};
        // A byte missing from the file gets mask 0, so no bit of it is compared; one that is
        // present is compared in its implemented and forced bits.
        for (int k = 0; k < ConfigByteCount; ++k)
          checks[size_t(k)] = {ConfigAddress + uint32_t(k),
                               fit.Holds(ConfigAddress + uint32_t(k))
                                   ? uint16_t(FDevice.Implemented[size_t(k)] | Config().ForcedOnes[size_t(k)])
                                   : uint16_t(0),
                               file[size_t(k)], written[size_t(k)], 6, 2};
        NoteConfigChanges(checks);
      }
      break;
    case THexStatus::FormatError:
    case THexStatus::IoError:
      // Nothing of a file that did not load reaches the images.
      Presenter.MessageDlg(r.Message, TMsgKind::Error, mbOK);
      break;
    default:
      break;  // a missing file changes nothing and shows nothing
  }
  return r;
}

THexFileResult TForm18::SaveHexFile(const std::string &FileName) {
  std::array<uint8_t, IdBytes> ids{};
  // Checked before CollectConfigWords, so a bad ID edit stops the save with the image unchanged.
  // If the file write fails later, the collected values do stay in the image.
  if (!ReadIdEdits(ids)) {
    THexFileResult r;
    r.Status = THexStatus::Refused;
    r.Message = EditError;
    return r;
  }
  CollectConfigWords();
  std::copy(ids.begin(), ids.end(), State.ProgramImage.begin() + IdAddress);
  THexFileResult r = WriteHexFile(FileName, HexText(FDevice, State.ProgramImage.span(), State.EepromImage.span()));
  if (!r.Good()) Presenter.MessageDlg(r.Message, TMsgKind::Error, mbOK);
  return r;
}
