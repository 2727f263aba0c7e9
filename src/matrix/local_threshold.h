// Two-level crops with a threshold that follows the lighting: matrix
// symbols photographed under a shadow or a gradient have no one grey level
// that splits dark from light everywhere. Each pixel takes the mean of the
// window around it as threshold where its neighbourhood of blocks holds
// enough contrast, and the global threshold elsewhere (the inside of large
// dark or light areas).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "image/image.h"
#include "matrix/otsu.h"

namespace vyko {

// As cropAndBinarize (otsu.h) with the same box and global threshold t, the
// threshold of each pixel the mean of the window of 5 x 5 blocks centred on
// it. Needs working buffers of one entry per block and of two rows of the
// crop's width; STATUS_NO_MEMORY when they cannot be had. The box is (topLeft, width, height) in source pixels; what lies
// outside the source is light. *changed (when given) tells whether any pixel
// differs from the crop at the global threshold: a two-level page gives the
// same crop both ways, and reading it twice finds nothing new.
StatusCode cropAndBinarizeLocal(ImageBuffer *destination, const ImageBuffer *source, int32_t t, Point topLeft,
                                int32_t width, int32_t height, bool *changed = nullptr);

// Whether cropAndBinarizeLocal would leave the crop as the global
// threshold cuts it, from the Otsu split of the part of the box inside the
// source: that part holds two grey levels the threshold splits, and any
// pixel of the box outside the source is light like the higher one (or
// there is none). A neighbourhood of both levels then has its mean strictly
// between them, one of a single level keeps the global threshold, so every
// pixel falls on the same side either way. Saves cutting the crop twice on
// a page of two grey levels.
bool localCropSameAsGlobal(const OtsuSplit &split, bool boxInsideSource);

} // namespace vyko
