// Whole-image sample operations: channel extraction, fill, inversion, and the
// field accessors. Each operation is one template over the sample type, picked
// from a table indexed by the SampleType code.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "image/image_rows.h"

namespace vyko {

namespace {

// --- channel extraction -----------------------------------------------------

using ExtractFn = void (*)(const ImageBuffer *, int32_t, ImageBuffer *);

// One byte of every Stride bytes of a row, eight to a step: the grey
// working image of every colour page comes from here, and a loop of one
// pixel a step spent more on counting than on moving bytes.
template <std::size_t Stride> void gatherBytes(const uint8_t *from, uint8_t *to, std::size_t count) {
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const uint8_t *p = from + x * Stride;
        for (std::size_t k = 0; k < 8; ++k) to[x + k] = p[k * Stride];
    }
    for (; x < count; ++x) to[x] = from[x * Stride];
}

template <typename T> void extractTyped(const ImageBuffer *src, int32_t channel, ImageBuffer *dst) {
    std::size_t width = imageRowSampleCount(src) == 0 ? 0 : static_cast<std::size_t>(src->width);
    std::size_t pixelStride = static_cast<std::size_t>(src->channels) * sizeof(T);
    int32_t rows = imageCommonRowCount(src, dst);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *from = imageRow(src, y) + static_cast<std::size_t>(channel) * sizeof(T);
        uint8_t *to = imageRow(dst, y);
        if constexpr (sizeof(T) == 1) {
            if (pixelStride == 3) {
                gatherBytes<3>(from, to, width);
                continue;
            }
        }
        for (std::size_t x = 0; x < width; ++x)
            storeSample<T>(to + x * sizeof(T), loadSample<T>(from + x * pixelStride));
    }
}

// A complex sample moves as its pair of floats.
constexpr ExtractFn EXTRACT_BY_TYPE[] = {
    extractTyped<uint8_t>, extractTyped<uint16_t>, extractTyped<int32_t>,
    extractTyped<float>,   extractTyped<Complex>,  extractTyped<int16_t>,
};

StatusCode extractInto(const ImageBuffer *src, int32_t channel, ImageBuffer *dst, ExtractFn fn) {
    StatusCode status = imageAllocate(dst, src->width, src->height, PIXEL_GREY, src->sampleType);
    if (status != STATUS_OK) return status;
    fn(src, channel, dst);
    return STATUS_OK;
}

// --- fill ---------------------------------------------------------------------

using FillFn = void (*)(ImageBuffer *, const void *);

template <typename T> void fillTyped(ImageBuffer *image, const void *value) {
    T sample = loadSample<T>(static_cast<const uint8_t *>(value));
    std::size_t count = imageRowSampleCount(image);
    for (int32_t y = 0; y < imageRowCount(image); ++y) {
        uint8_t *row = imageRow(image, y);
        if constexpr (sizeof(T) == 1) {
            std::memset(row, sample, count);
        } else {
            for (std::size_t i = 0; i < count; ++i) storeSample<T>(row + i * sizeof(T), sample);
        }
    }
}

// 32-bit integers and floats are stored as the same bit copy.
constexpr FillFn FILL_BY_TYPE[] = {
    fillTyped<uint8_t>,  fillTyped<uint16_t>, fillTyped<uint32_t>,
    fillTyped<uint32_t>, fillTyped<Complex>,  fillTyped<uint16_t>,
};

// --- inversion ------------------------------------------------------------------

// The inverse reflects a sample within its type's value range. Integer forms
// wrap instead of overflowing for values outside that range.
uint8_t inverseOf(uint8_t v) { return static_cast<uint8_t>(255 - v); }
uint16_t inverseOf(uint16_t v) { return static_cast<uint16_t>(65535 - v); }
int16_t inverseOf(int16_t v) { return static_cast<int16_t>(32767 - v); }
int32_t inverseOf(int32_t v) {
    return static_cast<int32_t>(65535u - static_cast<uint32_t>(v));
}
float inverseOf(float v) { return 1.0f - v; }

using InvertFn = void (*)(const ImageBuffer *, ImageBuffer *);

template <typename T> void invertTyped(const ImageBuffer *src, ImageBuffer *dst) {
    std::size_t count = imageRowSampleCount(src);
    int32_t rows = imageCommonRowCount(src, dst);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *from = imageRow(src, y);
        uint8_t *to = imageRow(dst, y);
        for (std::size_t i = 0; i < count; ++i)
            storeSample<T>(to + i * sizeof(T), inverseOf(loadSample<T>(from + i * sizeof(T))));
    }
}

// Complex samples have no inverse.
constexpr InvertFn INVERT_BY_TYPE[] = {
    invertTyped<uint8_t>, invertTyped<uint16_t>, invertTyped<int32_t>,
    invertTyped<float>,   nullptr,               invertTyped<int16_t>,
};

// The destination of an inversion is prepared by the caller; it must cover
// exactly the source's samples.
bool shapesMatch(const ImageBuffer *a, const ImageBuffer *b) {
    return a->width == b->width && a->height == b->height && a->channels == b->channels &&
           a->sampleType == b->sampleType;
}

} // namespace

StatusCode imageExtractChannel(const ImageBuffer *src, int32_t channel, ImageBuffer *dst) {
    if (src == nullptr || dst == nullptr) return STATUS_NULL_POINTER;
    ExtractFn fn = pickBySampleType(EXTRACT_BY_TYPE, src->sampleType);
    if (fn == nullptr) return STATUS_BAD_VALUE;
    if (channel < 0 || channel >= src->channels) return STATUS_BAD_VALUE;
    if (dst != src) return extractInto(src, channel, dst, fn);
    // Reshaping the source would free the samples being read: build aside.
    return imageBuildInPlace(dst, [&](ImageBuffer *target) {
        return extractInto(src, channel, target, fn);
    });
}

StatusCode imageFill(ImageBuffer *image, const void *value) {
    if (image == nullptr || value == nullptr) return STATUS_NULL_POINTER;
    FillFn fn = pickBySampleType(FILL_BY_TYPE, image->sampleType);
    if (fn == nullptr) return STATUS_BAD_VALUE;
    fn(image, value);
    return STATUS_OK;
}

StatusCode imageInvert(ImageBuffer *src, ImageBuffer *dst) {
    if (src == nullptr) return STATUS_NULL_POINTER;
    if (dst == nullptr) dst = src;
    InvertFn fn = pickBySampleType(INVERT_BY_TYPE, src->sampleType);
    if (fn == nullptr) return STATUS_BAD_VALUE;
    if (!shapesMatch(src, dst)) return STATUS_BAD_VALUE;
    fn(src, dst);
    return STATUS_OK;
}

int32_t imageWidth(const ImageBuffer *image) { return image == nullptr ? -1 : image->width; }
int32_t imageHeight(const ImageBuffer *image) { return image == nullptr ? -1 : image->height; }
int32_t imageChannels(const ImageBuffer *image) { return image == nullptr ? -1 : image->channels; }
uint8_t *imagePixels(const ImageBuffer *image) { return image == nullptr ? nullptr : image->pixels; }

} // namespace vyko
