// Turns one scanline of the grey working image into alternating dark and
// light runs with sub-pixel widths.
#pragma once

#include "core/context.h"
#include "runs/tokens.h"

namespace vyko {

// Presence test over a band: row is the first sample of the band's first row,
// count samples per row, rows band rows, stride bytes between rows. Returns
// non-zero when it searched the line; found tells whether a symbol-like
// stretch was seen. The grey test also computes dark and light thresholds;
// the bitonal test takes null for them.
using PresenceFn = int32_t (*)(const uint8_t *row, int32_t count, int32_t rows, int32_t stride, int32_t *found,
                               int32_t *dark, int32_t *light);
int32_t greyPresence(const uint8_t *row, int32_t count, int32_t rows, int32_t stride, int32_t *found, int32_t *dark,
                     int32_t *light);
int32_t bitonalPresence(const uint8_t *row, int32_t count, int32_t rows, int32_t stride, int32_t *found,
                        int32_t *dark, int32_t *light);

// Edge tokenizer. Writes at most capacity tokens; the profile (one byte per
// image column) receives the band mean of every visited column. May set
// image.bitonal when the computed dark threshold is very low.
StatusCode tokenizeScanline(ScanLine &line, ImageDescription &image, const ScanBand &band, ScanToken *tokens,
                            int32_t capacity, int32_t *tokenCountOut, uint8_t *profile, PresenceFn presenceFn);

// Run extractor for lines searched only for PDF417: whole-pixel widths.
struct RunThresholds {
    int32_t dark;      // below: dark
    int32_t light;     // above: light
    int32_t tolerance; // in between: the run goes on within this of its reference
};
inline RunThresholds scanThresholdsOf(const DecoderContext &context) {
    return {context.darkThreshold, context.lightThreshold, context.stackedThreshold};
}
StatusCode extractRuns(const RunThresholds &thresholds, const ScanLine &line, const ImageDescription &image,
                       int32_t capacity, ScanToken *tokens, int32_t *tokenCountOut);

// Rebuilds the tokens from startIndex on from the profile with local levels,
// after a decode that stopped at failIndex. STATUS_OK or STATUS_FAILED.
StatusCode retokenizeTail(int32_t failIndex, const ImageDescription &image, ScanToken *tokens, int32_t capacity,
                          int32_t *tokenCountInOut, int32_t startIndex, const uint8_t *profile);

// Stores the mean grey level of a coarse grid into image.meanLevel.
void meanGreyLevel(ImageDescription &image);

} // namespace vyko
