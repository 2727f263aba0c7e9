// Nearest-neighbour resizing, into another image or in place.
#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "image/image_rows.h"

namespace vyko {

namespace {

using ScaleFn = void (*)(const ImageBuffer *, ImageBuffer *);

template <typename T> void copyPixel(uint8_t *to, const uint8_t *from, std::size_t channels) {
    for (std::size_t c = 0; c < channels; ++c)
        storeSample<T>(to + c * sizeof(T), loadSample<T>(from + c * sizeof(T)));
}

// Destination pixel (x, y) takes source pixel (floor(x * srcWidth / newWidth),
// floor(y * srcHeight / newHeight)). The floors are tracked incrementally: an
// accumulator gains the source extent per destination step and the source
// index advances once for every destination extent taken off it.
template <typename T> void scaleTyped(const ImageBuffer *src, ImageBuffer *dst) {
    const std::size_t pixelBytes = static_cast<std::size_t>(src->channels) * sizeof(T);
    const int64_t srcWidth = src->width, srcHeight = src->height;
    const int64_t newWidth = dst->width, newHeight = dst->height;
    int64_t rowAccumulator = 0;
    int32_t srcY = 0;
    if (dst->pixels == nullptr) return;
    for (int32_t y = 0; y < dst->height; ++y) {
        const uint8_t *from = imageRow(src, srcY);
        uint8_t *to = imageRow(dst, y);
        int64_t columnAccumulator = 0;
        std::size_t srcX = 0;
        for (int32_t x = 0; x < dst->width; ++x) {
            copyPixel<T>(to + x * pixelBytes, from + srcX * pixelBytes, src->channels);
            for (columnAccumulator += srcWidth; columnAccumulator >= newWidth;
                 columnAccumulator -= newWidth)
                ++srcX;
        }
        for (rowAccumulator += srcHeight; rowAccumulator >= newHeight; rowAccumulator -= newHeight)
            ++srcY;
    }
}

// A pixel is copied as it stands; complex samples are not resized.
constexpr ScaleFn SCALE_BY_TYPE[] = {
    scaleTyped<uint8_t>, scaleTyped<uint16_t>, scaleTyped<int32_t>,
    scaleTyped<float>,   nullptr,              scaleTyped<int16_t>,
};

StatusCode resizeInto(const ImageBuffer *src, int32_t newWidth, int32_t newHeight,
                      ImageBuffer *target, ScaleFn scale) {
    StatusCode status =
        imageAllocate(target, newWidth, newHeight, src->pixelFormat, src->sampleType);
    if (status != STATUS_OK) return status;
    scale(src, target);
    return STATUS_OK;
}

} // namespace

StatusCode imageResize(ImageBuffer *src, int32_t newWidth, int32_t newHeight, ImageBuffer *dst) {
    if (src == nullptr) return STATUS_NULL_POINTER;
    ScaleFn scale = pickBySampleType(SCALE_BY_TYPE, src->sampleType);
    if (scale == nullptr) return STATUS_BAD_VALUE;
    // Nothing can be sampled from an empty source or scaled to an empty target.
    if (newWidth <= 0 || newHeight <= 0) return STATUS_BAD_VALUE;
    if (src->width <= 0 || src->height <= 0 || src->channels <= 0 || src->pixels == nullptr)
        return STATUS_BAD_VALUE;
    if (dst != nullptr && dst != src) return resizeInto(src, newWidth, newHeight, dst, scale);
    return imageBuildInPlace(src, [&](ImageBuffer *target) {
        return resizeInto(src, newWidth, newHeight, target, scale);
    });
}

} // namespace vyko
