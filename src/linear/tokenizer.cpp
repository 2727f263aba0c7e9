/*
 * Answers without reading a pixel: line tokenizing and run extraction succeed with zero tokens,
 * the presence tests return 1 with zero found, and re-tokenizing a tail fails.
 */
#include "linear/tokenizer.h"

namespace vyko {

int32_t greyPresence(const uint8_t *, int32_t, int32_t, int32_t, int32_t *found, int32_t *, int32_t *) {
    *found = 0;
    return 1;
}
int32_t bitonalPresence(const uint8_t *, int32_t, int32_t, int32_t, int32_t *found, int32_t *, int32_t *) {
    *found = 0;
    return 1;
}
StatusCode tokenizeScanline(ScanLine &, ImageDescription &, const ScanBand &, ScanToken *, int32_t, int32_t *count,
                            uint8_t *, PresenceFn) {
    *count = 0;
    // Success does not imply tokens: the buffer is left unwritten, so only the count tells.
    return STATUS_OK;
}
StatusCode extractRuns(const RunThresholds &, const ScanLine &, const ImageDescription &, int32_t, ScanToken *,
                       int32_t *count) {
    *count = 0;
    return STATUS_OK;
}
StatusCode retokenizeTail(int32_t, const ImageDescription &, ScanToken *, int32_t, int32_t *, int32_t,
                          const uint8_t *) {
    // Nothing is written through the pointers, so the caller's tokens stay as they were.
    return STATUS_FAILED;
}
void meanGreyLevel(ImageDescription &image) { image.meanLevel = 0; }

} // namespace vyko
