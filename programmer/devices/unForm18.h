// TForm18: the frame of the PIC18 device forms, one body for the 79 devices
// of both templates, driven by the device's Pic18::TDeviceData row and its
// shape's configuration table. It builds the form's controls (their names
// and texts are the window's) and implements what does not talk to the
// chip:
//   - the first show: erased images, the default configuration, the size
//     labels;
//   - configuration bytes and ID locations between image and controls, the
//     "Clear" button and the dependent-caption handlers;
//   - HEX files (unHexMap18);
//   - the buffer commands and the four accessors of the dump windows;
//   - the address labels of the two timers.
// The five device operations belong to the programming engine built on
// this class (unProgram18.h).
//
// The ID edits take two hexadecimal digits each. An edit that holds no
// hexadecimal number stops the operation that reads it (a save, a write, a
// verify, a blank check) before anything changes, with a message naming the
// edit.
//
// A HEX load reads into buffers of its own: a good file replaces program
// memory, IDs and configuration (what the file does not set is blank) and
// the EEPROM cells it sets, and is shown; a file that does not load (a
// malformed or incomplete file, one that cannot be read, one with data
// outside the device that the user does not load) changes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "programmer/unPicForm.h"
#include "unDeviceData18.h"
#include "unIntelHex.h"

// Label_ProgMemSize and Label_EEPROMSize: "128 KB", "1024 Bytes", "0 Bytes".
std::string ProgramSizeText(const Pic18::TDeviceData &device);
std::string EepromSizeText(const Pic18::TDeviceData &device);
// Label_Addr of the address timers: six upper-case digits and "h".
std::string AddressLabelText18(uint32_t address);

class TForm18 : public TPicForm {
public:
  // Numbers 0 .. bound - 1.
  using TRandom = std::function<uint32_t(uint32_t bound)>;

  TForm18(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter,
          const Pic18::TDeviceData &device);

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
  void ClearClick();            // SpeedButton_CONFIGclr ("Clear")
  void BootBlockSizeChange();   // ComboBox_BBSIZChange
  void OscillatorSelect();      // ComboBox_FOSCSelect
  void ShowReadAddress();       // Timer_ShowRD: ByteIndex
  void ShowWriteAddress();      // Timer_ShowWR: WriteAddress

  const Pic18::TDeviceData &Device() const { return FDevice; }
  const Pic18::TConfigTable &Config() const { return FDevice.Config(); }
  // The configuration bytes of the image.
  Pic18::TConfigBytes ImageConfig() const;

  // The device address of the step in progress (Timer_ShowWR shows it).
  int32_t WriteAddress = 0;
  // What Timer_ShowWR shows of WriteAddress: with panels (the older
  // template's layouts A to C) a program address as its offset in a panel.
  uint32_t WriteAddressShown() const;
  // RandomizeBuffer's numbers; when empty, a generator seeded from the
  // system clock at each call.
  TRandom Random;

protected:
  void OnFirstShow() override;
  // Reads the eight ID edits, or shows the message for the first that holds
  // no number (kept in EditError) and returns false with nothing written.
  bool ReadIdEdits(std::array<uint8_t, Pic18::IdBytes> &ids);
  std::string EditError;
  uint8_t &Byte(uint32_t address) { return State.ProgramImage[address]; }

private:
  void CreateControls();

  const Pic18::TDeviceData &FDevice;
  // The image a HEX file is read into before it replaces ProgramImage,
  // kept from load to load (4 MB, each load would take it afresh).
  std::vector<uint8_t> FLoadImage;
};
