// The scanline engine: sweeps the described working image for the next
// linear symbol.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "linear/scan_types.h"

namespace vyko {

// Sweeps `image` from its scanRow (which it moves on) for the next symbol.
// STATUS_OK with the symbol accepted in `symbol` (corners in the image's
// pixels); otherwise the status of the last candidate that failed, or
// STATUS_FAILED, and `symbol` empty. profile holds one byte per column of
// the image.
StatusCode scanNextLinearSymbol(DecoderContext &context, ImageDescription &image, uint8_t *profile,
                                int32_t profileLength, DecodedSymbol &symbol);

// Unsharp masking of a line profile: each sample moved away from the mean
// of its neighbourhood. Blur leaves a narrow bar between wide spaces (or a
// narrow space between wide bars) a shallow dip that the locator's swing
// rule passes over; sharpened, it stands out as an element of its own.
void sharpenProfile(const float *samples, float *out, int32_t n);

// Line layout for a vertical resolution: the band of every line and the
// first rows of sweeps 1 to 3 (sweep 0 starts at the description's scanRow).
struct ScanGeometry {
    ScanBand band;
    int32_t sweepStart[3];
};
ScanGeometry scanGeometry(int32_t resolutionY);

// Texture screening of a dispatched candidate: bars run straight across the
// rows below the line and stand out against the variation inside each run.
// STATUS_OK to go on decoding, STATUS_FAILED for a rejected candidate,
// STATUS_OUT_OF_RANGE when the rows the test needs lie outside the image.
// rowsBelow, when positive, limits the rows below the line that must agree
// (a line retried over a short band vouches for that band only).
StatusCode screenCandidate(const ImageDescription &image, const ScanToken *tokens, int32_t tokenCount,
                           const ScanCandidate &candidate, const uint8_t *profile, int32_t rowsBelow = 0);

// Runs the candidate's decoder and checks the light margin behind the symbol;
// a failed decode that got far enough is retried once on locally
// re-tokenized tokens (which then replace those of the line).
StatusCode decodeCandidate(const DecoderContext &context, const ImageDescription &image, TokenArray &tokens,
                           ScanCandidate &candidate, const uint8_t *profile, DecodedSymbol &symbol);

// Finds the rows where a freshly decoded symbol, whose corners lie on the
// line, begins and ends, following the bars up and down from the line while
// the rows stay alike. The start pattern is the tokens just before
// candidate.dataIndex, the end pattern the tokens that end at
// candidate.tokensUsed. STATUS_OK, or STATUS_OUT_OF_RANGE (corners
// unchanged) when the corners' columns miss the image, STATUS_NO_MEMORY.
StatusCode measureSymbolHeight(const ImageDescription &image, const ScanToken *tokens, int32_t tokenCount,
                               const ScanCandidate &candidate, const ScanLine &line, const ScanBand &band,
                               Point corners[4]);

// A symbol measured lower than its proportions allow (a line through a
// scratch, a printed rule) gets a height of 1.5 times the minimum, centred on
// what was measured.
void applyMinimumHeight(Point corners[4], float minHeightRatio, int32_t resolutionY, int32_t imageHeight);

} // namespace vyko
