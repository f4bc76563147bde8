// libFuzzer target over the preprocessor, the tokenizer and the token
// sources; see FuzzPreprocessTokenize.h for the input layout and the checks.
#include "../FuzzPreprocessTokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) { return FuzzPreprocessTokenize(Data, Size); }
