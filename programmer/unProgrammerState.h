// The state that the programmer's main window, its USB link and every device
// form share: one object, created with the main window and handed to the
// link and to each form, in place of the program's globals. Names, sizes and
// initial values are the contract of the device forms:
//
//   CurrentDeviceForm   the form shown; none while no device is selected
//   DeviceFamily        "18F" for PIC18 forms, "16F" for every other form
//   AbortRequested      the one signal from Esc, the status bar's abort
//                       panel, closing the main window and every link
//                       failure to the running operation
//   Write*, Verify*     regions to program and to compare (all true at start)
//   *Errors             differing or non-blank cells of the last verify or
//                       blank check
//   ProgramImage        0x400000 bytes at PIC18 byte addresses (IDs at
//                       0x200000, configuration at 0x300000, device id at
//                       0x3FFFFE); ProgramReadBack the same size
//   EepromImage         1,024 bytes; EepromReadBack the same size
//   WordImage           16,384 words of the 12-bit and 14-bit forms, at word
//                       addresses; WordReadBack the same size
//   WordBuffer/WordIndex, ByteBuffer/ByteIndex
//                       where the link stores read words and bytes; a form
//                       points them at one of the buffers above before it
//                       queues reads. They are spans, so a store past the
//                       end of the buffer is refused (a link failure) and
//                       never lands beside it.
//   SwitchList          command-line operations still pending
//
// Besides these, the members of other windows that the forms touch:
// the main window's progress gauge, the Setup box "Verify Chip Writes" and
// the USB transfer settings. The buffers are never resized; every form uses
// the same ones. Everything is used from the main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "platform/TStringList.h"

class TPicForm;

// A buffer of N elements, zero at creation, that lives as long as its owner
// and is never resized. calloc: the 4 MB program image costs nothing until
// its pages are used (most devices use a few kilobytes of it).
template <typename T, size_t N>
class TFixedBuffer {
  static_assert(std::is_trivial_v<T>);
  struct TFree {
    void operator()(T *p) const { std::free(p); }
  };

public:
  TFixedBuffer() : FData(static_cast<T *>(std::calloc(N, sizeof(T)))) {
    if (!FData) throw std::bad_alloc();
  }
  static constexpr size_t size() { return N; }
  T *data() { return FData.get(); }
  const T *data() const { return FData.get(); }
  T &operator[](size_t i) { return FData.get()[i]; }
  const T &operator[](size_t i) const { return FData.get()[i]; }
  T *begin() { return data(); }
  T *end() { return data() + N; }
  const T *begin() const { return data(); }
  const T *end() const { return data() + N; }
  std::span<T> span() { return {data(), N}; }
  std::span<const T> span() const { return {data(), N}; }

private:
  std::unique_ptr<T, TFree> FData;
};

// The main window's progress gauge (Form_MAIN.Gauge). While Tag is not 0
// the link advances Progress by itself for the reads it stores.
struct TGaugeState {
  int32_t MaxValue = 100;
  int32_t Progress = 0;
  int32_t Tag = 0;
  bool Visible = false;
};

// The USB transfer settings (Form_USBcfg) that each form hands to the link
// when it opens a programming session.
struct TUsbTransferSettings {
  int32_t TransferSize = 0;  // 0, 4 or 8
  double SubDelay = 0;       // seconds: 0, 0.01 or 0.1
  double BurstDelay = 0.2;   // seconds: 0 or 0.2
};

class TProgrammerState {
public:
  static constexpr size_t ProgramImageSize = 0x400000;
  static constexpr size_t EepromImageSize = 1024;
  static constexpr size_t WordImageSize = 16384;

  TPicForm *CurrentDeviceForm = nullptr;  // not owned
  std::string DeviceFamily;

  bool AbortRequested = false;

  bool WriteCode = true, WriteData = true, WriteIds = true, WriteConfig = true;
  bool VerifyCode = true, VerifyData = true, VerifyIds = true, VerifyConfig = true;

  int32_t CodeErrors = 0, DataErrors = 0, IdErrors = 0, ConfigErrors = 0;

  TFixedBuffer<uint8_t, ProgramImageSize> ProgramImage;
  TFixedBuffer<uint8_t, ProgramImageSize> ProgramReadBack;
  TFixedBuffer<uint8_t, EepromImageSize> EepromImage;
  TFixedBuffer<uint8_t, EepromImageSize> EepromReadBack;
  TFixedBuffer<uint16_t, WordImageSize> WordImage;
  TFixedBuffer<uint16_t, WordImageSize> WordReadBack;

  std::span<uint16_t> WordBuffer;  // none (empty) at start
  uint16_t WordIndex = 0;
  std::span<uint8_t> ByteBuffer;  // none (empty) at start
  int32_t ByteIndex = 0;

  TStringList SwitchList;

  TGaugeState Gauge;               // Form_MAIN.Gauge
  bool VerifyChipWrites = true;    // Form_Settings.CheckBox_VerifyWR
  TUsbTransferSettings USBcfg;     // Form_USBcfg

  // Every verify and blank check starts with all four counters at 0, so no
  // count of an earlier check survives an operation that ends early.
  void ZeroErrorCounters() { CodeErrors = DataErrors = IdErrors = ConfigErrors = 0; }
  bool AnyErrors() const { return CodeErrors || DataErrors || IdErrors || ConfigErrors; }
};
