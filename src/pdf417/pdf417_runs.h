// The PDF417 run scanners: they walk a row, a column or any straight line of
// the 8-bit grey working image, at whole-pixel or half-pixel spacing, and cut
// it into alternating dark and light runs. Every measurement of the PDF417
// reader goes through them; widths count samples, so they are whole pixels
// (half pixels for the grid scanners).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "runs/tokens.h"
#include "runs/tokenizer.h"

namespace vyko {

// The context's dark, light and stacked-symbol thresholds: below `dark` a
// sample is dark, above `light` it is light, and in between a change of more
// than `tolerance` from the previous sample decides.
using ScanThresholds = RunThresholds;

// `kind` of the tokens each scanner writes.
constexpr int32_t PDF417_KIND_ROW = 3;
constexpr int32_t PDF417_KIND_LINE = 4;
constexpr int32_t PDF417_KIND_COLUMN = 7;

// Rows averaged below the scanned row by the row scanner.
constexpr int32_t PDF417_ROW_BAND = 10;
// Level from which the first sample of a three-level line scan is light.
constexpr int32_t PDF417_FIRST_LIGHT_LEVEL = 80;

// A straight line: its direction is that of from -> to; the walk begins at
// start and goes on in that direction until it leaves the image, whatever
// the distance to the to-point. Row and column scanners read only start.
struct LineScanParams {
    int32_t fromX, fromY;
    int32_t toX, toY;
    int32_t startX, startY;
};

// Every scanner writes at most maxTokens tokens and returns STATUS_OK with
// *countOut >= 1, or the failure for a start point outside the image (or the
// grid): STATUS_OUT_OF_RANGE for the row and column scanners, STATUS_FAILED
// for the others. Reaching maxTokens is no failure.
using RunScanner = StatusCode (*)(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                                  ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);

// Row y from column x to the right edge; each sample is the mean of the
// column over rows y .. y + min(10, height - 1 - y). Tokens end at their own
// last pixel. Fails also for y >= height - 1.
StatusCode scanRowRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                       ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);
// Row y from column x to the right edge, one pixel per sample: the bars of
// a symbol turned by 20 to 45 degrees, which the band's mean smears.
StatusCode scanPixelRowRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                            ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);
// Column x from row y down to the bottom edge, one pixel per sample.
StatusCode scanColumnRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                          ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);

// Lines in pixel steps (Bresenham). A token ends at the sample that opened
// the next one; the last token ends at the first position outside the image.
// The three-level scanner classifies with the thresholds; the single-level
// one against image.meanLevel.
StatusCode scanLineRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                        ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);
StatusCode scanLineRunsMean(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                            ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);

// The same on the half-pixel grid of gridWidth x gridHeight points: params
// and token positions are grid coordinates, samples bilinear.
StatusCode scanGridRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                        ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);
StatusCode scanGridRunsMean(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                            ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut);

inline bool isGridScanner(RunScanner scanner) { return scanner == scanGridRuns || scanner == scanGridRunsMean; }

// Bilinear sample of grid point (u, v): image position u * gridScaleX - 1024
// and v * gridScaleY - 1024 in 1/4096 pixel, clamped so that the four pixels
// read lie inside the image. The caller checks that the image is readable.
int32_t gridSample(const ImageDescription &image, int32_t u, int32_t v);

// The darkest and the lightest sample of a line or a region.
struct GreyRange {
    int32_t low, high;
};

// Below this spread of grey levels a line or region holds no printed bar.
constexpr int32_t PDF417_MIN_CONTRAST = 24;

// The thresholds moved from the full grey scale (0 .. 255) onto the range
// the samples really span, keeping their proportions: a clean print keeps
// them as they are, a dim photo or a grey print gets thresholds between its
// own dark and light. The tolerance keeps a floor against sensor noise.
ScanThresholds scaledThresholds(const ScanThresholds &base, GreyRange range);

// The range of every second pixel of row y (alongRows) or column x.
GreyRange lineGreyRange(const ImageDescription &image, bool alongRows, int32_t at);

// True when the description points at pixels that can be read.
inline bool pdf417ImageReadable(const ImageDescription &image) {
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.stride >= image.width;
}

// Pixel (x, y); the caller keeps (x, y) inside the image.
inline int32_t pdf417PixelAt(const ImageDescription &image, int32_t x, int32_t y) {
    return image.pixels[static_cast<std::ptrdiff_t>(y) * image.stride + x];
}

} // namespace vyko
