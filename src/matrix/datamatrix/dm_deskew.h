// Deskew, rotation and trimming of binarized Data Matrix crops (0 dark, 255
// light): how far the solid edge of a symbol is turned from the horizontal,
// rotation by whole degrees, cutting a crop down to its dark content, and the
// test that the densest dark row and column meet in a corner (the L finder).
//
// Every image handed out is held by an ImageHolder of the caller and carries
// one reference of its own: where a routine hands back its source unchanged
// (angle 0), the source's reference count is raised, so the caller always
// just lets the holder release it.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace vyko {

// A rotated crop: the image, the angle it was turned by (whole degrees,
// positive turns counterclockwise on screen), the rotation canvas and where
// the image lies in that canvas.
struct RotatedCrop {
    ImageHolder image;
    int32_t angle = 0;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// Turns an 8-bit grey image by `angle` degrees about its centre
// (trunc(w / 2), trunc(h / 2)) by the forward map
//   x' = c x + s y + (cx (1 - c) - s cy),  y' = -s x + c y + (cy (1 - c) + s cx)
// with r = (float)(angle * 3.1415926 / 180), c = cos r, s = sin r in single
// precision, onto a canvas of canvasWidth x canvasHeight (the width or
// height grown by an even number of pixels to hold the turned corners; at
// least 1), whose centre the source centre lands on. Canvas pixels take the
// source pixel at the truncated inverse-mapped position, 255 outside the
// source. Angle 0 hands back the source itself and leaves the sizes as they
// were. STATUS_OK, or the failure of the image operations (STATUS_NULL_POINTER,
// STATUS_BAD_VALUE for an image that is not 8-bit, STATUS_NO_MEMORY).
StatusCode rotateImage(ImageBuffer *source, int32_t angle, ImageHolder &out, int32_t *canvasWidth,
                       int32_t *canvasHeight);

// rotateImage, then a crop of the canvas to the bounding box of its samples
// that are exactly 0, widened by a margin of a tenth of the box (at most 5
// pixels) on each side within the canvas. Angle 0 crops the source itself
// (canvas = source size). STATUS_BAD_VALUE when no sample is dark.
StatusCode rotateAndTrim(ImageBuffer *source, int32_t angle, RotatedCrop &out);

// The angle that makes the densest row of dark samples (below threshold) as
// dense and narrow as possible: angle 0 first, a coarse search over -90 to
// 90 in steps of 5 that takes a strictly denser peak row, then the angles up
// to 4 either side of the best that keep its density with a narrower peak.
// The rows of a turn are counted from where the dark samples turn to, each
// sample adding to the (at most two) canvas rows it crosses the length of
// their chord through it, which is what rotateImage's canvas samples of it
// on average; no canvas is filled. The result is rotateAndTrim of the best
// angle; for angle 0 it is the source itself with origin (0, 0) and the
// source's size as canvas. Failures as rotateAndTrim and rotateImage; on
// failure out holds no image.
StatusCode estimateSkew(ImageBuffer *source, int32_t threshold, RotatedCrop &out);

// Whitens, in `image` itself, every sample that is exactly 0 and lies more
// than three mean absolute deviations from the centroid of those samples in
// x or in y, then crops the remaining dark content with the margins of
// rotateAndTrim. The first form computes in double precision, the second in
// single precision and also gives the crop's origin in `image`.
// STATUS_BAD_VALUE when no sample is dark.
StatusCode trimToContent(ImageBuffer *image, ImageHolder &out);
StatusCode trimToContentWithOrigin(ImageBuffer *image, ImageHolder &out, int32_t *originX, int32_t *originY);

// True when the first densest row and the first densest column of samples
// below 128 cross at a dark sample within an eighth of the width of the left
// or right side and within an eighth of the height of the top or bottom.
// False for a null or non-8-bit image.
bool hasCornerL(const ImageBuffer *image);

} // namespace vyko
