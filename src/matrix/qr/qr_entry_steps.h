// Steps of the QR Code entry that its tests check on their own.
#pragma once

#include <cstdint>

namespace vyko {

// Cell size in pixels of the region finder for an image of the given
// resolutions (dots per inch): 8 up to 250 dpi, above that the power of two
// at or above min(resolutionX, resolutionY) / 25, so that a cell covers
// about the same area of paper at every resolution.
int32_t qrCellSize(int32_t resolutionX, int32_t resolutionY);

} // namespace vyko
