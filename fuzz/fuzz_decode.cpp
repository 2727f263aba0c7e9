// libFuzzer entry: vyko_Decode of an arbitrary image and configuration (see decode_harness.h).
#include "decode_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return vyko::fuzz::runDecodeInput(data, size);
}
