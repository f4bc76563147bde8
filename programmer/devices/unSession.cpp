/*
 * Frames a chip session on the USB link: the entry function sets up the link and switches
 * programming mode on, the exit function switches it off and closes the link.
 */
#include "unSession.h"

void EnterProgrammingMode(TForm_USB &usb, const TUsbTransferSettings &settings, TFormControls &controls) {
  usb.SetBurstDelay(settings.BurstDelay);
  usb.WaitSeconds(0.1);
  usb.SetSubDelay(settings.SubDelay);
  usb.WaitSeconds(0.1);
  usb.SetTransferSize(settings.TransferSize);
  controls.SetEnabled("GroupBox_ConfigBits", false);
  controls.SetEnabled("GroupBox_ID", false);
  usb.QueueCommand({CmdSessionSetting, 0x1A}, 0);
  usb.RunCommandQueue();
  usb.WaitSeconds(0.5);
  usb.QueueCommand({CmdProgramMode, 0x01}, 0);
  usb.RunCommandQueue();
}

void LeaveProgrammingMode(TForm_USB &usb, TProgrammerState &state, TFormControls &controls,
                          const std::function<void()> &queueFirst) {
  controls.SetEnabled("GroupBox_ConfigBits", true);
  controls.SetEnabled("GroupBox_ID", true);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint32_t failures = usb.Failures();
    if (queueFirst) queueFirst();
    usb.QueueCommand({CmdProgramMode, 0x02}, 0);
    usb.QueueCommand({CmdSessionSetting, 0x00}, 0);
    usb.RunCommandQueue();
    // Only an abort with the link still up earns a repeat. On a new failure or a closed handle the
    // loop ends with AbortRequested still set, for the caller to see.
    if (!state.AbortRequested || usb.Failures() != failures || usb.DeviceHandle == 0) break;
    state.AbortRequested = false;
  }
  usb.WaitSeconds(0.5);
  usb.CloseSession();
}
