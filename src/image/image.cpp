// The image record: creation, shaping, wrapping, windows, copies and release.
#include "image/image.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/memory.h"
#include "image/image_rows.h"

namespace vyko {

namespace {

// Channels per PixelFormat code, for the codes -16 .. 8.
constexpr int32_t FORMAT_FIRST_CODE = -16;
// The entry for a code sits at index code + 16, so grey (1) is read from index 17. A 0 marks a
// code without a layout.
constexpr int32_t FORMAT_CHANNELS[] = {
    1, 1, 1,                            // -16, -15, -14: single-channel layouts
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // -13 .. -2: undefined
    0,                                  // -1
    3, 1, 3,                            // 0 RGB, 1 grey, 2 BGR
    4, 4, 4, 4,                         // 3 .. 6: four-channel layouts
    3, 3,                               // 7, 8: further three-channel layouts
};

// Bytes per SampleType code 0 .. 5.
constexpr int32_t SAMPLE_BYTES[] = {1, 2, 4, 4, 8, 2};

// The stride, the flags and the pixel pointer are not compared, so a wrapped image or a window
// with a wider stride can match too. A fresh or reset record matches a request for 0 x 0 with both
// codes 0.
bool sameShape(const ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
               int32_t sampleType) {
    return image->width == width && image->height == height &&
           image->pixelFormat == pixelFormat && image->sampleType == sampleType;
}

// Bytes of the used part of one row.
std::size_t rowPayloadBytes(const ImageBuffer *image) {
    // Row padding is left out: 5 pixels of 3 one-byte channels give 15, though imageAllocate
    // spaces such rows 16 bytes apart. Without pixels, or with an unknown sample type, the result
    // is 0.
    return imageRowSampleCount(image) * static_cast<std::size_t>(bytesPerSample(image->sampleType));
}

} // namespace

int32_t channelCount(int32_t pixelFormat) {
    // Widened first, because taking -16 from a code near INT32_MAX would overflow 32 bits.
    int64_t index = static_cast<int64_t>(pixelFormat) - FORMAT_FIRST_CODE;
    if (index < 0 || index >= static_cast<int64_t>(std::size(FORMAT_CHANNELS))) return 0;
    return FORMAT_CHANNELS[index];
}

int32_t bytesPerSample(int32_t sampleType) {
    if (sampleType < 0 || sampleType >= static_cast<int32_t>(std::size(SAMPLE_BYTES))) return 0;
    return SAMPLE_BYTES[sampleType];
}

StatusCode imageCreate(ImageBuffer **out) {
    if (out == nullptr) return STATUS_NULL_POINTER;
    // Zeroed memory is already the empty state that imageReset leaves: no pixels, no flags, shape
    // 0.
    auto *image = static_cast<ImageBuffer *>(allocateZeroed(sizeof(ImageBuffer)));
    *out = image;
    if (image == nullptr) return STATUS_NO_MEMORY;
    image->refCount = 1;
    return STATUS_OK;
}

StatusCode imageAllocate(ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
                         int32_t sampleType) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    // An unchanged shape keeps the pixels so that scratch images can be reused.
    if (sameShape(image, width, height, pixelFormat, sampleType)) return STATUS_OK;
    // Wrapped memory is never replaced here; such a record must go through imageReset before it
    // can take another shape.
    if ((image->flags & IMAGE_WRAPPED) != 0) return STATUS_FAILED;
    int32_t channels = channelCount(pixelFormat);
    if (channels == 0) return STATUS_BAD_VALUE;
    int32_t sampleBytes = bytesPerSample(sampleType);
    if (sampleBytes == 0) return STATUS_BAD_VALUE;
    if (width < 0 || height < 0) return STATUS_BAD_VALUE;
    // Rows start on 4-byte boundaries; the stride must fit the record's field.
    int64_t rowBytes = (static_cast<int64_t>(sampleBytes) * channels * width + 3) & ~int64_t{3};
    // Example: 5 pixels of 3 one-byte channels need 15 bytes, and (15 + 3) with the low two bits
    // cleared gives 16.
    if (rowBytes > INT32_MAX) return STATUS_BAD_VALUE;

    // The old pixels go only once the request has passed its checks, so STATUS_BAD_VALUE leaves
    // the image intact, while STATUS_NO_MEMORY from here on leaves it empty.
    imageReset(image);
    // rowBytes and height are below 2^31, so the product cannot wrap in 64 bits;
    // it can still exceed what a 32-bit address space can hold.
    uint64_t total = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
    if (total > static_cast<uint64_t>(PTRDIFF_MAX)) return STATUS_NO_MEMORY;
    auto *pixels = static_cast<uint8_t *>(allocate(static_cast<std::size_t>(total)));
    if (pixels == nullptr) return STATUS_NO_MEMORY;

    image->width = width;
    image->height = height;
    image->pixelFormat = pixelFormat;
    image->sampleType = sampleType;
    image->channels = channels;
    image->rowBytes = static_cast<int32_t>(rowBytes);
    image->rowSamples = static_cast<int32_t>(rowBytes) / sampleBytes;
    image->pixels = pixels;
    // Assigned rather than or-ed, so attribute bits do not survive a reallocation; imageCopyShape
    // adds them afterwards.
    image->flags = IMAGE_OWNS_PIXELS;
    return STATUS_OK;
}

// Pixels the record already owns are not released, so it should be fresh or reset. The size,
// stride and pointer are taken as given, and the caller keeps ownership of the memory, which must
// outlive the wrap.
StatusCode imageWrap(ImageBuffer *image, int32_t width, int32_t height, int32_t pixelFormat,
                     int32_t sampleType, int32_t rowBytes, uint8_t *pixels) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    int32_t sampleBytes = bytesPerSample(sampleType);
    if (sampleBytes == 0) return STATUS_BAD_VALUE;
    int32_t channels = channelCount(pixelFormat);
    if (channels == 0) return STATUS_BAD_VALUE;
    image->width = width;
    image->height = height;
    image->sampleType = sampleType;
    image->pixelFormat = pixelFormat;
    image->channels = channels;
    image->rowBytes = rowBytes;
    image->rowSamples = rowBytes / sampleBytes;
    image->pixels = pixels;
    image->flags = IMAGE_WRAPPED;
    return STATUS_OK;
}

// Makes dst a view into src without copying: writes through either show in both. No reference to
// src is taken, so its pixels must stay alive as long as the window is used.
StatusCode imageSubImage(ImageBuffer *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                         const ImageBuffer *src) {
    if (dst == nullptr || src == nullptr) return STATUS_NULL_POINTER;
    if (x < 0 || y < 0 || w < 0 || h < 0) return STATUS_BAD_VALUE;
    // The sums are made in 64 bits so that a large x + w cannot wrap. A window may end exactly at
    // the edge.
    if (static_cast<int64_t>(x) + w > src->width || static_cast<int64_t>(y) + h > src->height)
        return STATUS_BAD_VALUE;
    // Pixel (x, y) starts y rows and x whole pixels after the source's first sample.
    std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * src->rowBytes +
                            static_cast<std::ptrdiff_t>(x) * src->channels *
                                bytesPerSample(src->sampleType);
    // With a stride of 16 and 3 one-byte channels, pixel (2, 3) lies at 3 * 16 + 2 * 3 = 54.
    uint8_t *origin = src->pixels == nullptr ? nullptr : src->pixels + offset;
    // The source's stride is kept, so stepping down a row in the window skips the source pixels
    // beside it.
    return imageWrap(dst, w, h, src->pixelFormat, src->sampleType, src->rowBytes, origin);
}

StatusCode imageCreateSubImage(ImageBuffer **out, int32_t x, int32_t y, int32_t w, int32_t h,
                               const ImageBuffer *src) {
    StatusCode status = imageCreate(out);
    if (status != STATUS_OK) return status;
    status = imageSubImage(*out, x, y, w, h, src);
    // A rejected window must not leak the new record, and the caller gets null instead of a
    // dangling pointer.
    if (status != STATUS_OK) {
        imageDestroy(*out);
        *out = nullptr;
    }
    return status;
}

// The reference count and the reserved words are kept, so holders of the record can go on using it
// with a new shape.
StatusCode imageReset(ImageBuffer *image) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    // Wrapped pixels are merely forgotten; only owned ones are freed.
    if ((image->flags & IMAGE_OWNS_PIXELS) != 0 && image->pixels != nullptr) release(image->pixels);
    image->width = 0;
    image->height = 0;
    image->sampleType = 0;
    image->pixelFormat = 0;
    image->channels = 0;
    image->rowBytes = 0;
    image->rowSamples = 0;
    image->pixels = nullptr;
    image->flags = 0;
    return STATUS_OK;
}

// Frees at once whatever the reference count says; a shared image goes through imageRelease.
StatusCode imageDestroy(ImageBuffer *image) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    imageReset(image);
    release(image);
    return STATUS_OK;
}

int32_t imageRelease(ImageBuffer *image) {
    // Callers never pass null; refusing it keeps a stray call harmless.
    if (image == nullptr) return STATUS_NULL_POINTER;
    if (--image->refCount > 0) return image->refCount;
    imageDestroy(image);
    return 0;
}

StatusCode imageSwap(ImageBuffer *a, ImageBuffer *b) {
    if (a == nullptr || b == nullptr) return STATUS_NULL_POINTER;
    // The whole records trade places, reference counts, flags and reserved words included, so
    // pixel ownership moves with the pixels.
    std::swap(*a, *b);
    return STATUS_OK;
}

StatusCode imageClear(ImageBuffer *image) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    // Only the used part of each row; the padding keeps whatever it holds.
    std::size_t bytes = rowPayloadBytes(image);
    if (bytes == 0) return STATUS_OK;
    // Goes row by row because in a window the bytes between rows are pixels of the surrounding
    // image.
    for (int32_t y = 0; y < imageRowCount(image); ++y) std::memset(imageRow(image, y), 0, bytes);
    return STATUS_OK;
}

StatusCode imageCopyShape(const ImageBuffer *src, ImageBuffer *dst) {
    if (src == nullptr || dst == nullptr) return STATUS_NULL_POINTER;
    StatusCode status = imageAllocate(dst, src->width, src->height, src->pixelFormat,
                                       src->sampleType);
    // The attribute bits and reserved words travel whatever the allocation did.
    dst->flags |= src->flags & IMAGE_ATTRIBUTE_MASK;
    dst->reserved[0] = src->reserved[0];
    dst->reserved[1] = src->reserved[1];
    return status;
}

StatusCode imageCopy(const ImageBuffer *src, ImageBuffer *dst) {
    if (src == nullptr || dst == nullptr) return STATUS_NULL_POINTER;
    // Checked before dst is touched, so an unknown sample type leaves the destination unchanged.
    if (bytesPerSample(src->sampleType) == 0) return STATUS_BAD_VALUE;
    StatusCode status = imageCopyShape(src, dst);
    if (status != STATUS_OK || src == dst) return status;
    std::size_t bytes = rowPayloadBytes(src);
    if (bytes == 0 || dst->pixels == nullptr) return status;
    // The two strides can differ, as when a window is copied into a compact image, so one block
    // copy would not do. memmove allows for rows that share memory.
    for (int32_t y = 0; y < imageRowCount(src); ++y)
        std::memmove(imageRow(dst, y), imageRow(src, y), bytes);
    return status;
}

StatusCode imageReadPixel(const ImageBuffer *image, int32_t x, int32_t y, void *out) {
    if (image == nullptr || out == nullptr) return STATUS_NULL_POINTER;
    // The bounds come first, so an empty image answers STATUS_OUT_OF_RANGE even when it has no
    // pixels.
    if (x < 0 || x >= image->width || y < 0 || y >= image->height) return STATUS_OUT_OF_RANGE;
    int32_t sampleBytes = bytesPerSample(image->sampleType);
    if (sampleBytes == 0) return STATUS_BAD_VALUE;
    if (image->pixels == nullptr) return STATUS_NULL_POINTER;
    if (image->channels <= 0) return STATUS_BAD_VALUE;
    std::size_t pixelBytes = static_cast<std::size_t>(image->channels) * sampleBytes;
    // The caller's buffer must hold a whole pixel: 3 channels of 2 bytes write 6 bytes, read from
    // byte 12 of the row for x = 2.
    std::memcpy(out, imageRow(image, y) + static_cast<std::ptrdiff_t>(x) * pixelBytes, pixelBytes);
    return STATUS_OK;
}

} // namespace vyko
