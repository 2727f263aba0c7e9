// ImageBuffer: the one image record of the engine (the caller's wrapped
// pixels, the grey working copy, rotated, inverted and resized copies, crops).
// Operations return the engine's StatusCode: STATUS_OK (also when an
// allocation finds the buffer already of the asked shape and keeps it),
// STATUS_NULL_POINTER, STATUS_NO_MEMORY, STATUS_OUT_OF_RANGE for a pixel
// outside the image, STATUS_BAD_VALUE for an unknown format or sample type or
// a bad size, STATUS_FAILED for a reallocation of wrapped (caller's) pixels.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/status.h"

namespace vyko {

// SampleType codes.
constexpr int32_t SAMPLE_U8 = 0;
constexpr int32_t SAMPLE_U16 = 1;
constexpr int32_t SAMPLE_I32 = 2;
constexpr int32_t SAMPLE_F32 = 3;
constexpr int32_t SAMPLE_COMPLEX = 4; // a pair of floats
constexpr int32_t SAMPLE_I16 = 5;

// PixelFormat codes used by the engine; channelCount() knows the rest.
constexpr int32_t PIXEL_RGB = 0;
constexpr int32_t PIXEL_GREY = 1;
constexpr int32_t PIXEL_BGR = 2;

// ImageBuffer.flags
constexpr uint32_t IMAGE_OWNS_PIXELS = 1u << 0;
constexpr uint32_t IMAGE_WRAPPED = 1u << 1;
constexpr uint32_t IMAGE_ATTRIBUTE_MASK = 0xFF00u; // carried by imageCopyShape

struct ImageBuffer {
    int32_t width;
    int32_t height;
    int32_t sampleType;
    int32_t pixelFormat;
    int32_t channels;
    int32_t rowBytes;   // bytes from one row start to the next
    int32_t rowSamples; // the same in samples
    uint8_t *pixels;    // first sample of row 0
    int32_t refCount;
    uint32_t flags;
    uint32_t reserved[2];
};

int32_t channelCount(int32_t pixelFormat);  // 0 for an unknown code
int32_t bytesPerSample(int32_t sampleType); // 0 for an unknown code

StatusCode imageCreate(ImageBuffer **out);
StatusCode imageAllocate(ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
                         int32_t sampleType);
StatusCode imageWrap(ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
                     int32_t sampleType, int32_t rowBytes, uint8_t *pixels);
StatusCode imageSubImage(ImageBuffer *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                         const ImageBuffer *src);
StatusCode imageCreateSubImage(ImageBuffer **out, int32_t x, int32_t y, int32_t w, int32_t h,
                               const ImageBuffer *src);
StatusCode imageReset(ImageBuffer *image);
StatusCode imageDestroy(ImageBuffer *image);
int32_t imageRelease(ImageBuffer *image); // remaining references; 0 when destroyed
StatusCode imageSwap(ImageBuffer *a, ImageBuffer *b);
StatusCode imageClear(ImageBuffer *image);
StatusCode imageCopyShape(const ImageBuffer *src, ImageBuffer *dst);
StatusCode imageCopy(const ImageBuffer *src, ImageBuffer *dst);
StatusCode imageReadPixel(const ImageBuffer *image, int32_t x, int32_t y, void *out);

// Pixel operations.
StatusCode imageExtractChannel(const ImageBuffer *src, int32_t channel, ImageBuffer *dst);
StatusCode imageFill(ImageBuffer *image, const void *value);
StatusCode imageInvert(ImageBuffer *src, ImageBuffer *dst); // dst null: in place
int32_t imageWidth(const ImageBuffer *image);                // -1 for null
int32_t imageHeight(const ImageBuffer *image);
int32_t imageChannels(const ImageBuffer *image);
uint8_t *imagePixels(const ImageBuffer *image); // null for null

// Nearest-neighbour resize; dst null or equal to src resizes in place.
StatusCode imageResize(ImageBuffer *src, int32_t newWidth, int32_t newHeight, ImageBuffer *dst);

// Owns one reference to an image; releases it on scope exit.
struct ImageHolder {
    ImageBuffer *image = nullptr;
    ImageHolder() = default;
    ImageHolder(const ImageHolder &) = delete;
    ImageHolder &operator=(const ImageHolder &) = delete;
    ~ImageHolder() { reset(); }
    StatusCode create() {
        reset();
        return imageCreate(&image);
    }
    void reset() {
        if (image != nullptr) imageRelease(image);
        image = nullptr;
    }
    ImageBuffer *operator->() const { return image; }
    ImageBuffer *get() const { return image; }
};

// ---- Transforms (turn.cpp) ----

// Unpacks one-bit-per-pixel rows (most significant bit first, rows padded to
// 4 bytes) into one byte per pixel: set bits 255, clear bits 0. False when
// the bytes cannot be allocated.
bool unpackBitonal(const uint8_t *packed, int32_t width, int32_t height, HeapArray<uint8_t> &unpacked,
                   int32_t &unpackedStride);

// Rotates an 8-bit grey image by -90 degrees: source pixel (x, y) goes to
// column y of row width - 1 - x. Only the angle -90 is accepted.
StatusCode rotateMinus90(ImageBuffer *destination, const ImageBuffer *source, int angle);

} // namespace vyko
