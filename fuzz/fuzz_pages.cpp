// libFuzzer entry: vyko_Decode of a large image expanded from a short pattern description (see pages_harness.h).
#include "pages_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return vyko::fuzz::runPagesInput(data, size); }
