// ImageBuffer: the one image record of the engine (the caller's wrapped
// pixels, the grey working copy, rotated, inverted and resized copies, crops).
// Operations return an ImageStatus; negative is failure, IMAGE_UNCHANGED (1)
// counts as success.
#pragma once

#include <cstdint>

#include "core/memory.h"

namespace vyko {

using ImageStatus = int32_t;
constexpr ImageStatus IMAGE_OK = 0;
constexpr ImageStatus IMAGE_UNCHANGED = 1;
constexpr ImageStatus IMAGE_BAD_FORMAT = -3;
constexpr ImageStatus IMAGE_OUT_OF_BOUNDS = -5;
constexpr ImageStatus IMAGE_BAD_SAMPLE_TYPE = -8;
constexpr ImageStatus IMAGE_NO_MEMORY = -9;
constexpr ImageStatus IMAGE_NULL_ARGUMENT = -11;
constexpr ImageStatus IMAGE_BAD_ARGUMENT = -13;
constexpr ImageStatus IMAGE_READ_ONLY = -17;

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

ImageStatus imageCreate(ImageBuffer **out);
ImageStatus imageAllocate(ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
                          int32_t sampleType);
ImageStatus imageWrap(ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
                      int32_t sampleType, int32_t rowBytes, uint8_t *pixels);
ImageStatus imageSubImage(ImageBuffer *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                          const ImageBuffer *src);
ImageStatus imageCreateSubImage(ImageBuffer **out, int32_t x, int32_t y, int32_t w, int32_t h,
                                const ImageBuffer *src);
ImageStatus imageReset(ImageBuffer *image);
ImageStatus imageDestroy(ImageBuffer *image);
int32_t imageRelease(ImageBuffer *image); // remaining references; 0 when destroyed
ImageStatus imageSwap(ImageBuffer *a, ImageBuffer *b);
ImageStatus imageClear(ImageBuffer *image);
ImageStatus imageCopyShape(const ImageBuffer *src, ImageBuffer *dst);
ImageStatus imageCopy(const ImageBuffer *src, ImageBuffer *dst);
ImageStatus imageReadPixel(const ImageBuffer *image, int32_t x, int32_t y, void *out);

// Pixel operations.
ImageStatus imageExtractChannel(const ImageBuffer *src, int32_t channel, ImageBuffer *dst);
ImageStatus imageFill(ImageBuffer *image, const void *value);
ImageStatus imageInvert(ImageBuffer *src, ImageBuffer *dst); // dst null: in place
int32_t imageWidth(const ImageBuffer *image);                // -1 for null
int32_t imageHeight(const ImageBuffer *image);
int32_t imageChannels(const ImageBuffer *image);
uint8_t *imagePixels(const ImageBuffer *image); // null for null

// Nearest-neighbour resize; dst null or equal to src resizes in place.
ImageStatus imageResize(ImageBuffer *src, int32_t newWidth, int32_t newHeight, ImageBuffer *dst);

// Owns one reference to an image; releases it on scope exit.
struct ImageHolder {
    ImageBuffer *image = nullptr;
    ImageHolder() = default;
    ImageHolder(const ImageHolder &) = delete;
    ImageHolder &operator=(const ImageHolder &) = delete;
    ~ImageHolder() { reset(); }
    ImageStatus create() {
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
ImageStatus rotateMinus90(ImageBuffer *destination, const ImageBuffer *source, int angle);

} // namespace vyko
