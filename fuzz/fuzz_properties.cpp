// libFuzzer entry: arbitrary sequences of the exported calls on two handles (see properties_harness.h).
#include "properties_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return vyko::fuzz::runPropertiesInput(data, size);
}
