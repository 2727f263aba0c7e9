// Image stage: nearest-neighbour resizing, into another image or in place
// (no clause of a symbology standard; the Data Matrix search enlarges small
// images with it).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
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
struct FloorSteps {
    int64_t from, to; // source and destination extent
    int64_t accumulator = 0;
    int64_t index = 0;

    void step() {
        for (accumulator += from; accumulator >= to; accumulator -= to) ++index;
    }
};

// The source column of every destination column, in bytes; false when
// memory is short.
bool columnOffsets(const ImageBuffer *src, const ImageBuffer *dst, std::size_t pixelBytes,
                   HeapArray<std::size_t> &offsets) {
    if (!offsets.allocate(static_cast<std::size_t>(dst->width))) return false;
    FloorSteps column{src->width, dst->width};
    for (int32_t x = 0; x < dst->width; ++x) {
        offsets[x] = static_cast<std::size_t>(column.index) * pixelBytes;
        column.step();
    }
    return true;
}

// The columns are mapped once for every row, and a row that takes the same
// source row as the one before it (every row but one of each source row
// when enlarging) is a copy of that row.
template <typename T> void scaleTyped(const ImageBuffer *src, ImageBuffer *dst) {
    if (dst->pixels == nullptr) return;
    const std::size_t pixelBytes = static_cast<std::size_t>(src->channels) * sizeof(T);
    const std::size_t rowBytes = static_cast<std::size_t>(dst->width) * pixelBytes;
    HeapArray<std::size_t> offsets;
    const bool mapped = columnOffsets(src, dst, pixelBytes, offsets);
    FloorSteps row{src->height, dst->height};
    int64_t previous = -1;
    for (int32_t y = 0; y < dst->height; ++y) {
        const uint8_t *from = imageRow(src, static_cast<int32_t>(row.index));
        uint8_t *to = imageRow(dst, y);
        if (row.index == previous) {
            std::memcpy(to, imageRow(dst, y - 1), rowBytes);
        } else if (mapped) {
            for (int32_t x = 0; x < dst->width; ++x)
                copyPixel<T>(to + x * pixelBytes, from + offsets[x], src->channels);
        } else {
            FloorSteps column{src->width, dst->width};
            for (int32_t x = 0; x < dst->width; ++x) {
                copyPixel<T>(to + x * pixelBytes, from + static_cast<std::size_t>(column.index) * pixelBytes,
                             src->channels);
                column.step();
            }
        }
        previous = row.index;
        row.step();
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
