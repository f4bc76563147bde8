#include "UnPic16ICDebugger.h"

#include "linker/unMnemonics.h"

namespace {
constexpr int32_t Pclath = 0x0A;
}

TPic16ICDDebugger::TPic16ICDDebugger(TMcuInfo *AMcu)
    : TIcdDebugger(AMcu, false, TLayout{p16CALL, p16GOTO, 2, 511}) {}

// PIC16 data sheets, "PCL and PCLATH": a GOTO takes bits 10:0 from the
// instruction and bits 12:11 from PCLATH<4:3>, which is 0 after reset.
void TPic16ICDDebugger::FindEntry(int32_t &Index, int32_t &Target) const {
  Index = 0;
  Target = -1;
  uint32_t w = 0, pclath = 0;
  for (size_t i = 0; i < Code.size() && i <= 3; ++i) {
    const TCodeWord &c = Code[i];
    const uint32_t file = c.Word & 0x7F, bit = (c.Word >> 7) & 7;
    switch (c.Kind) {
      case p16GOTO:
        Index = int32_t(i);
        Target = int32_t((pclath & 0x18) << 8 | (c.Word & 0x7FF));
        return;
      case p16MOVLW: w = c.Word & 0xFF; break;
      case p16MOVWF: if (file == Pclath) pclath = w; break;
      case p16CLRF: if (file == Pclath) pclath = 0; break;
      case p16BSF: if (file == Pclath) pclath |= 1u << bit; break;
      case p16BCF: if (file == Pclath) pclath &= ~(1u << bit); break;
      default: break;
    }
  }
}

int32_t TPic16ICDDebugger::Start() {
  if (!IcdBuild) return 2;
  int32_t entry = 0, target = -1;
  FindEntry(entry, target);
  ResetForStart(CodeAddress(entry));
  if (!Dbg->SelectDevice(DeviceName)) return 1;
  if (Dbg->Connect() < 0) return 1;
  if (target >= 0) Dbg->SetBreakpoint(target, true, 0, "");
  Dbg->RunOrHalt(true);
  Running = true;
  return 0;
}

int32_t TPic16ICDDebugger::Run() {
  if (Running) {
    // A pause ends a Step Over that would go on over the rest of its line.
    FCallStepFirst = -1;
    Dbg->RunOrHalt(false);
    return 0;
  }
  ClearStepBreakpoints();
  ArmUserBreakpoints();
  Dbg->RunOrHalt(false);
  Running = true;
  return 0;
}

int32_t TPic16ICDDebugger::SyncAfterHalt() {
  const int32_t r = TakeHaltPosition();
  if (r != 0) return r < 0 ? 0 : r;
  // The whole data memory, whatever range an earlier Read Code left.
  Dbg->ReadRange.IncludeSfr = true;
  Dbg->ReadRange.WholeRange = true;
  if (Dbg->FetchRam()) CopyRam();
  return 0;
}
