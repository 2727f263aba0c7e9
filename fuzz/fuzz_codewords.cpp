// libFuzzer entry: the data decoders and error correctors on arbitrary codewords and tokens (see codewords_harness.h).
#include "codewords_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return vyko::fuzz::runCodewordsInput(data, size);
}
