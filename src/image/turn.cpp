// Image stage: whole-image transforms the driver applies to the host's
// pixels and to the working image: packed bitonal rows unpacked to bytes, and
// the quarter turn the linear passes scan.
#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace vyko {

bool unpackBitonal(const uint8_t *packed, int32_t width, int32_t height, HeapArray<uint8_t> &unpacked,
                   int32_t &unpackedStride) {
    int64_t packedStride = ((int64_t{width} + 7) / 8 + 3) & ~int64_t{3};
    unpackedStride = static_cast<int32_t>((int64_t{width} + 3) & ~int64_t{3});
    if (!unpacked.allocate(static_cast<std::size_t>(height) * static_cast<std::size_t>(unpackedStride)))
        return false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *src = packed + y * packedStride;
        uint8_t *dst = unpacked.data + static_cast<std::size_t>(y) * unpackedStride;
        for (int32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return true;
}

StatusCode rotateMinus90(ImageBuffer *destination, const ImageBuffer *source, int angle) {
    if (source == nullptr || destination == nullptr) return STATUS_NULL_POINTER;
    if (angle != -90 || source->sampleType != SAMPLE_U8 || source->channels != 1 || source->width <= 0 ||
        source->height <= 0)
        return STATUS_BAD_VALUE;
    StatusCode status = imageAllocate(destination, source->height, source->width, PIXEL_GREY, SAMPLE_U8);
    if (status != STATUS_OK) return status;
    const int32_t w = source->width, h = source->height;
    constexpr int32_t TILE = 64;
    // Tiles keep both the rows read and the rows written within the cache.
    for (int32_t ty = 0; ty < h; ty += TILE) {
        int32_t yEnd = ty + TILE < h ? ty + TILE : h;
        for (int32_t tx = 0; tx < w; tx += TILE) {
            int32_t xEnd = tx + TILE < w ? tx + TILE : w;
            for (int32_t x = tx; x < xEnd; ++x) {
                uint8_t *dst = destination->pixels + static_cast<std::ptrdiff_t>(w - 1 - x) * destination->rowBytes;
                const uint8_t *src = source->pixels + x;
                for (int32_t y = ty; y < yEnd; ++y) dst[y] = src[static_cast<std::ptrdiff_t>(y) * source->rowBytes];
            }
        }
    }
    return STATUS_OK;
}

} // namespace vyko
