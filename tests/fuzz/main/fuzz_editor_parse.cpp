// libFuzzer target; see FuzzTargets.h for the input and the checks.
#include "../FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) { return kolvafuzz::EditorParse(Data, Size); }
