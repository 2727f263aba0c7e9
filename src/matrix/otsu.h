// Grey thresholds by Otsu's method and the two-level crops on which the
// matrix-symbol searches work. Inputs are 8-bit single-channel images; the
// functions keep no state.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "image/image.h"

namespace vyko {

// Left column, top row, width and height in pixels.
struct PixelRect {
    int32_t x, y, w, h;
};

// Threshold t (0 to 255) of every pixel of the image: levels at or below t are
// dark, levels above are light. 0 when there is nothing to count or no split
// separates anything (a single grey level).
int32_t otsuThreshold(const ImageBuffer *image);

// The same over the pixels inside rect. The rectangle is meant to lie inside
// the image; any part outside is not counted.
int32_t otsuThresholdInRect(const ImageBuffer *image, PixelRect rect);

// The threshold of otsuThresholdInRect with what else its histogram shows:
// how many grey levels occur, and the lowest and highest.
struct OtsuSplit {
    int32_t threshold;
    int32_t levels; // 0 when nothing was counted
    uint8_t low, high;
};
OtsuSplit otsuSplitInRect(const ImageBuffer *image, PixelRect rect);

// Gives destination (made by imageCreate) fresh 8-bit grey pixels of
// (topRight.x - topLeft.x) by (bottomLeft.y - topLeft.y) and fills them from
// the source box with that top-left corner: 0 where the source sample is at
// or below t, 255 above t and wherever the box leaves the source. Returns the
// status of the allocation (STATUS_OK also when destination already had that
// shape and keeps its memory); on any failure nothing is written.
StatusCode cropAndBinarize(ImageBuffer *destination, const ImageBuffer *source, int32_t t,
                           Point topLeft, Point topRight, Point bottomLeft);

} // namespace vyko
