// The programming-mode steps every device form shares, around its own
// (the 12-bit and 14-bit forms add their ICSP command table and
// calibration reads after the entry and the exit table before the exit).
//
// Entry, after the link's session is open: the USB transfer settings (each
// followed by 0.1 s), the configuration and ID group boxes disabled, [0F 1A]
// with 0.5 s, [01 01] (the link waits 0.2 s after it). The wait after [01
// 01] is the form's.
//
// Exit: the group boxes enabled, then the form's own packets (`queueFirst`),
// [01 02] and [0F 00] in one run. An Esc during that run would have dropped
// them and left the chip in programming mode: while the link is up they go
// out again, three times at most. Then 0.5 s and the link's session closed.
// The caller clears AbortRequested first (the link queues nothing while it
// is set).
#pragma once
#include <functional>

#include "programmer/unFormControls.h"
#include "programmer/unProgrammerState.h"
#include "programmer/unUSB.h"

void EnterProgrammingMode(TForm_USB &usb, const TUsbTransferSettings &settings, TFormControls &controls);
void LeaveProgrammingMode(TForm_USB &usb, TProgrammerState &state, TFormControls &controls,
                          const std::function<void()> &queueFirst = {});
