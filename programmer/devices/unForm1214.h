// TForm1214: the frame of every 12-bit and 14-bit device form, one body for
// all 63 devices, driven by the device's TDeviceData row and its group's
// traits. It builds the form's controls (their names and texts are the
// window's), and implements what does not talk to the chip:
//   - the first show: erased images, the default configuration and the
//     calibration values of the group in the image, the size labels;
//   - configuration words and ID locations between image and controls, the
//     "Clear" button and the protect box;
//   - HEX files (unHexMap1214) with each group's calibration and OSCCAL
//     steps;
//   - the buffer commands and the four accessors of the dump windows;
//   - the address labels of the two timers and the hexadecimal key filter.
// The five device operations (read, verify, write, erase, blank check) and
// "Read OSCCAL" belong to the programming engine built on this class.
//
// Values. ID, calibration and OSCCAL words taken from edits, and every word
// of a loaded HEX file, are masked to the core width (0x3FFF; 12-bit
// 0x0FFF), so the image never holds bits a device word cannot carry. An edit
// that holds no hexadecimal number stops the operation before anything
// changes, with a message naming the edit.
//
// The calibration and OSCCAL edits show, from the first show on, the values
// that the first show puts into the image (the device's kept calibration
// words and OSCCAL values, or the group's default calibration words).
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "programmer/unPicForm.h"
#include "unDeviceData1214.h"
#include "unHexEdit.h"
#include "unIntelHex.h"

// Label_Addr for a word address: at least four upper-case digits and "h";
// an address from EepromHexAddress to EepromHexAddress + EepromBytes (both
// included) is shown relative to EepromHexAddress on forms with the field.
std::string AddressLabelText(const TDeviceData &device, uint16_t address);
std::string ProgramSizeText(const TDeviceData &device);  // "8 K", "512 Words", "512 Instructions"
std::string EepromSizeText(const TDeviceData &device);   // "256 Bytes", "0 Bytes"; "" without the label
std::string FormObjectName(const TDeviceData &device);   // "Form_16F877A"
std::string FormCaption(const TDeviceData &device);      // "PIC 16F877A"

// "Clear": the default configuration word(s) into the image; with the
// protect box unchecked also the group's default calibration words, or the
// device's kept OSCCAL values. The PIC16F676 group keeps the band-gap bits
// while the box is checked. The caller then shows the configuration.
void ClearConfigWords1214(const TDeviceData &device, const TDeviceVariables &variables, bool protectChecked,
                          std::span<uint16_t> image);
// The protect box: the calibration controls it guards are enabled exactly
// while it is unchecked. Nothing on forms without the box.
void ApplyProtectBox1214(const TDeviceData &device, TFormControls &controls);

class TForm1214 : public TPicForm {
public:
  // Numbers 0 .. bound - 1.
  using TRandom = std::function<uint32_t(uint32_t bound)>;

  TForm1214(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter, const TDeviceData &device,
            TDeviceVariableStore &variables);
  ~TForm1214() override;

  void ShowConfigWords() override;
  void CollectConfigWords() override;
  void ShowIdLocations() override;
  bool CollectIdLocations() override;
  THexFileResult LoadHexFile(const std::string &FileName, THexOutside Outside = THexOutside::Ask) override;
  THexFileResult SaveHexFile(const std::string &FileName) override;
  bool EraseBuffer() override;
  bool RandomizeBuffer() override;
  uint16_t EepromSize() override;
  std::span<uint8_t> EepromBuffer() override;
  uint32_t CodeSize() override;
  TCodeBufferRef CodeBuffer() override;

  // Handlers of the form's controls.
  void ClearClick();        // SpeedButton_CONFIGclr ("Clear")
  void ProtectClick();      // CheckBox_Protect
  void ShowReadAddress();   // Timer_ShowRD: WordIndex
  void ShowWriteAddress();  // Timer_ShowWR: the device's WriteAddress

  const TDeviceData &Device() const { return FDevice; }
  TDeviceVariables &Variables() { return FVars; }
  // The PIC16F676 group with its protect box checked keeps the chip's
  // band-gap bits: the write never writes the file's. Once the chip's are
  // known (read by an operation of this run), where the file last loaded
  // sets them otherwise, the configuration note names them ("address 2007h,
  // bits 3000h: file 3000h, written 2000h"), so that the write and the
  // verify say it; "" when not.
  std::string KeptBandGapText() const;
  // CheckBox_Protect is checked; false on forms without the box.
  bool Protected() const;

  // RandomizeBuffer's numbers; when empty, a generator seeded from the
  // system clock at each call.
  TRandom Random;

protected:
  void OnFirstShow() override;
  void OnClose() override;

  // An edit to read as a hexadecimal number into *Value (masked to the core
  // width).
  struct THexEditRead {
    const char *Edit;
    uint16_t *Value;
  };
  // Reads every edit, or shows the message for the first that holds no
  // number (kept in EditError) and returns false with no value written.
  bool ReadHexEdits(std::initializer_list<THexEditRead> edits);
  std::string EditError;
  // The configuration note again from the last load's checks and the kept
  // band-gap bits as they stand now; said when `say`.
  void RenewConfigNote(bool say);
  // The configuration is no longer the file's (a read, "Clear"): no note.
  void ForgetLoadedConfig();
  // The PIC16F676 group with its box checked: the band-gap box and the
  // image's bits show the chip's bits as last read, which a write keeps.
  void ShowKeptBandGap();
  // Reads the four ID edits.
  bool ReadIdEdits(std::array<uint16_t, 4> &ids);
  void ShowHexEdit(const char *edit, uint16_t value);
  uint16_t &Word(uint16_t address) { return State.WordImage[address]; }

private:
  void CreateControls();
  TCalibration1214 Calibration() const { return FDevice.Traits().Calibration; }
  THexFileResult Refused() const;

  const TDeviceData &FDevice;
  TDeviceVariables &FVars;
  std::string FLoadNote;                // ConfigChangeText of the last load's checks
  std::optional<uint16_t> FFileBandGap;  // bits 13-12 of the last file's configuration word
};
