// Row and sample access shared by the image operations. Samples are read and
// written through memcpy so that wrapped caller memory with any stride is
// accessed safely whatever its alignment; for fixed small sizes the compiler
// turns these into plain loads and stores.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image.h"

namespace vyko {

struct Complex {
    float re;
    float im;
};

// The first column at or after x, before end, of a one-channel row that is
// not dark (0), or end when none: eight samples at a time while all are
// dark (the first light one of a word found from its lowest non-zero byte on
// little-endian machines), then one by one. Long dark runs of binary crops
// are common, and the runs are walked per row.
inline int32_t darkRunEnd(const uint8_t *row, int32_t x, int32_t end) {
    for (uint64_t word = 0; x + 8 <= end; x += 8) {
        std::memcpy(&word, row + x, sizeof word);
        if (word != 0) {
            if constexpr (std::endian::native == std::endian::little) return x + std::countr_zero(word) / 8;
            break;
        }
    }
    while (x < end && row[x] == 0) ++x;
    return x;
}

// Start of row y; row y lies rowBytes * y bytes after row 0.
inline uint8_t *imageRow(const ImageBuffer *image, int32_t y) {
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->rowBytes;
}

// Samples in the used part of one row (width * channels); 0 for an image whose
// shape describes nothing to visit, so that every loop over it does nothing.
inline std::size_t imageRowSampleCount(const ImageBuffer *image) {
    if (image->pixels == nullptr || image->width <= 0 || image->channels <= 0) return 0;
    return static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->channels);
}

// Rows to visit; 0 when there are no pixels.
inline int32_t imageRowCount(const ImageBuffer *image) {
    if (image->pixels == nullptr || image->height <= 0) return 0;
    return image->height;
}

// Rows that both images can supply (the source's rows, unless the
// destination has fewer or no pixels).
inline int32_t imageCommonRowCount(const ImageBuffer *src, const ImageBuffer *dst) {
    int32_t rows = imageRowCount(src);
    int32_t dstRows = imageRowCount(dst);
    return rows < dstRows ? rows : dstRows;
}

// Lets an operation work in place: build(temporary) makes the result in a
// fresh image, which on success trades places with image; the temporary,
// which then holds the old pixels, is destroyed on success and failure alike.
template <typename Build> StatusCode imageBuildInPlace(ImageBuffer *image, Build build) {
    ImageBuffer *temporary = nullptr;
    StatusCode status = imageCreate(&temporary);
    if (status != STATUS_OK) return status;
    status = build(temporary);
    if (status == STATUS_OK) imageSwap(image, temporary);
    imageDestroy(temporary);
    return status;
}

// The member of a per-SampleType operation table for a code; null for codes
// outside the table and for types the operation does not handle.
template <typename Fn, std::size_t N>
inline Fn pickBySampleType(Fn const (&table)[N], int32_t sampleType) {
    if (sampleType < 0 || static_cast<std::size_t>(sampleType) >= N) return nullptr;
    return table[sampleType];
}

template <typename T> inline T loadSample(const uint8_t *at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T> inline void storeSample(uint8_t *at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

} // namespace vyko
