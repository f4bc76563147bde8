// The symbol store the IDE creates for PIC devices: one per device, created
// on the first build and again when the device changes.
#pragma once
#include "compiler/unKolvaProcessor.h"

class TKolvaProcessorPic : public TKolvaProcessor {
public:
  TKolvaProcessorPic();
};
