#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "image/image.h"
#include "image/image_fixture.h"

namespace vyko {
namespace {

using test::fillPattern;
using test::patternU8;
using test::sampleAt;
using test::setSample;

class ImageRecord : public test::ImageFixture {};

TEST(ImageCodes, ChannelCountsAndSampleSizes) {
    for (int32_t code = -20; code <= 12; ++code) {
        int32_t expected = 0;
        if (code >= -16 && code <= -14) expected = 1;
        if (code == 1) expected = 1;
        if (code == 0 || code == 2 || code == 7 || code == 8) expected = 3;
        if (code >= 3 && code <= 6) expected = 4;
        EXPECT_EQ(channelCount(code), expected) << "pixel format " << code;
    }
    EXPECT_EQ(channelCount(INT32_MIN), 0);
    EXPECT_EQ(channelCount(INT32_MAX), 0);

    const int32_t bytes[] = {1, 2, 4, 4, 8, 2};
    for (int32_t code = 0; code < 6; ++code) EXPECT_EQ(bytesPerSample(code), bytes[code]);
    EXPECT_EQ(bytesPerSample(-1), 0);
    EXPECT_EQ(bytesPerSample(6), 0);
    EXPECT_EQ(bytesPerSample(INT32_MIN), 0);
}

TEST_F(ImageRecord, CreateGivesZeroedRecordWithOneReference) {
    ImageBuffer *image = fresh();
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->sampleType, 0);
    EXPECT_EQ(image->pixelFormat, 0);
    EXPECT_EQ(image->channels, 0);
    EXPECT_EQ(image->rowBytes, 0);
    EXPECT_EQ(image->rowSamples, 0);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->refCount, 1);
    EXPECT_EQ(image->flags, 0u);
    EXPECT_EQ(image->reserved[0], 0u);
    EXPECT_EQ(image->reserved[1], 0u);
}

TEST_F(ImageRecord, CreateFailures) {
    EXPECT_EQ(imageCreate(nullptr), STATUS_NULL_POINTER);
    ImageBuffer sentinel{};
    ImageBuffer *image = &sentinel;
    setAllocationFailure(1);
    EXPECT_EQ(imageCreate(&image), STATUS_NO_MEMORY);
    EXPECT_EQ(image, nullptr);
}

struct StrideCase {
    int32_t format;
    int32_t sampleType;
    int32_t width;
    int32_t rowBytes;
};

TEST_F(ImageRecord, AllocateAlignsRowsToFourBytes) {
    const StrideCase cases[] = {
        {PIXEL_RGB, SAMPLE_U8, 5, 16},     {PIXEL_GREY, SAMPLE_U8, 5, 8},
        {PIXEL_GREY, SAMPLE_U8, 4, 4},     {PIXEL_GREY, SAMPLE_U8, 1, 4},
        {PIXEL_GREY, SAMPLE_U8, 0, 0},     {PIXEL_BGR, SAMPLE_U16, 3, 20},
        {PIXEL_GREY, SAMPLE_I16, 3, 8},    {3, SAMPLE_F32, 1, 16},
        {PIXEL_GREY, SAMPLE_COMPLEX, 3, 24}, {-15, SAMPLE_I32, 2, 8},
        {7, SAMPLE_U8, 2, 8},
    };
    for (const StrideCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " type " << c.sampleType
                                        << " width " << c.width);
        ImageBuffer *image = fresh();
        ASSERT_EQ(imageAllocate(image, c.width, 3, c.format, c.sampleType), STATUS_OK);
        EXPECT_EQ(image->rowBytes, c.rowBytes);
        EXPECT_EQ(image->rowSamples, c.rowBytes / bytesPerSample(c.sampleType));
        EXPECT_EQ(image->channels, channelCount(c.format));
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(image->sampleType, c.sampleType);
        EXPECT_EQ(image->flags, IMAGE_OWNS_PIXELS);
        ASSERT_NE(image->pixels, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels) % 4, 0u);
        // The whole block is addressable (the sanitizer build checks this).
        std::memset(image->pixels, 0xAB, static_cast<std::size_t>(c.rowBytes) * 3);
    }
}

TEST_F(ImageRecord, AllocateWithSameShapeKeepsPixelsAndFlags) {
    ImageBuffer *image = make(5, 3, PIXEL_RGB);
    fillPattern(image);
    image->flags |= 0x0100u;
    uint8_t *pixels = image->pixels;
    long live = allocationsLive();

    EXPECT_EQ(imageAllocate(image, 5, 3, PIXEL_RGB, SAMPLE_U8), STATUS_OK);
    EXPECT_EQ(image->pixels, pixels);
    EXPECT_EQ(image->flags, IMAGE_OWNS_PIXELS | 0x0100u);
    EXPECT_EQ(allocationsLive(), live);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(sampleAt<uint8_t>(image, x, y, c), patternU8(x, y, c));
}

TEST_F(ImageRecord, AllocateWithAnyValueChangedGivesNewOwnedPixels) {
    struct Shape {
        int32_t width, height, format, sampleType;
    };
    const Shape changes[] = {{6, 3, PIXEL_RGB, SAMPLE_U8},
                             {5, 4, PIXEL_RGB, SAMPLE_U8},
                             {5, 3, PIXEL_BGR, SAMPLE_U8},
                             {5, 3, PIXEL_RGB, SAMPLE_U16}};
    for (const Shape &s : changes) {
        ImageBuffer *image = make(5, 3, PIXEL_RGB);
        image->flags |= 0x0100u;
        long live = allocationsLive();
        EXPECT_EQ(imageAllocate(image, s.width, s.height, s.format, s.sampleType), STATUS_OK);
        EXPECT_EQ(image->width, s.width);
        EXPECT_EQ(image->height, s.height);
        EXPECT_EQ(image->pixelFormat, s.format);
        EXPECT_EQ(image->sampleType, s.sampleType);
        EXPECT_EQ(image->flags, IMAGE_OWNS_PIXELS); // attribute bits cleared
        EXPECT_EQ(allocationsLive(), live);         // the old block was freed
    }
}

// Each refusal leaves an owning image exactly as it was.
TEST_F(ImageRecord, AllocateRefusalsInOrder) {
    struct Refusal {
        const char *what;
        int32_t width, height, format, sampleType;
        StatusCode expected;
    };
    const Refusal refusals[] = {
        {"bad format and bad type", 2, 2, 9, 9, STATUS_BAD_VALUE},
        {"bad format", 2, 2, -13, SAMPLE_U8, STATUS_BAD_VALUE},
        {"bad sample type", 2, 2, PIXEL_GREY, 6, STATUS_BAD_VALUE},
        {"negative width", -1, 2, PIXEL_GREY, SAMPLE_U8, STATUS_BAD_VALUE},
        {"negative height", 2, INT32_MIN, PIXEL_GREY, SAMPLE_U8, STATUS_BAD_VALUE},
        {"stride beyond 32 bits", INT32_MAX, 1, PIXEL_RGB, SAMPLE_U8, STATUS_BAD_VALUE},
        {"stride of 2^32", 1 << 27, 1, 3, SAMPLE_COMPLEX, STATUS_BAD_VALUE},
    };
    ImageBuffer *image = make(4, 4);
    ImageBuffer before = *image;
    for (const Refusal &r : refusals) {
        EXPECT_EQ(imageAllocate(image, r.width, r.height, r.format, r.sampleType), r.expected)
            << r.what;
        EXPECT_EQ(std::memcmp(image, &before, sizeof before), 0) << r.what;
    }
    EXPECT_EQ(imageAllocate(nullptr, 1, 1, PIXEL_GREY, SAMPLE_U8), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, AllocateOnWrappedImage) {
    uint8_t memory[16] = {};
    ImageBuffer *image = fresh();
    ASSERT_EQ(imageWrap(image, 4, 4, PIXEL_GREY, SAMPLE_U8, 4, memory), STATUS_OK);
    EXPECT_EQ(imageAllocate(image, 4, 4, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
    EXPECT_EQ(imageAllocate(image, 4, 5, PIXEL_GREY, SAMPLE_U8), STATUS_FAILED);
    // Read-only is reported before the codes are looked at.
    EXPECT_EQ(imageAllocate(image, 4, 4, 99, 99), STATUS_FAILED);
    EXPECT_EQ(image->pixels, memory);
    EXPECT_EQ(image->flags, IMAGE_WRAPPED);
}

TEST_F(ImageRecord, AllocateFailureLeavesImageEmpty) {
    ImageBuffer *image = make(4, 4);
    image->reserved[0] = 7;
    setAllocationFailure(1);
    EXPECT_EQ(imageAllocate(image, 8, 8, PIXEL_GREY, SAMPLE_U8), STATUS_NO_MEMORY);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->rowBytes, 0);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->flags, 0u);
    EXPECT_EQ(image->refCount, 1);
    EXPECT_EQ(image->reserved[0], 7u);
    EXPECT_EQ(allocationsLive(), liveAtStart + 1); // only the record remains
}

TEST_F(ImageRecord, WrapDescribesCallerMemory) {
    std::vector<uint8_t> memory(64, 0);
    ImageBuffer *image = fresh();
    ASSERT_EQ(imageWrap(image, 3, 4, PIXEL_BGR, SAMPLE_U16, 22, memory.data()), STATUS_OK);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(image->pixelFormat, PIXEL_BGR);
    EXPECT_EQ(image->sampleType, SAMPLE_U16);
    EXPECT_EQ(image->channels, 3);
    EXPECT_EQ(image->rowBytes, 22);
    EXPECT_EQ(image->rowSamples, 11);
    EXPECT_EQ(image->pixels, memory.data());
    EXPECT_EQ(image->flags, IMAGE_WRAPPED);
    // Releasing the record must not free the caller's memory (the fixture's
    // live count and the sanitizer would both notice).
}

TEST_F(ImageRecord, WrapChecksSampleTypeBeforeFormat) {
    uint8_t memory[4];
    ImageBuffer *image = fresh();
    EXPECT_EQ(imageWrap(nullptr, 1, 1, PIXEL_GREY, SAMPLE_U8, 4, memory), STATUS_NULL_POINTER);
    EXPECT_EQ(imageWrap(image, 1, 1, 99, 99, 4, memory), STATUS_BAD_VALUE);
    EXPECT_EQ(imageWrap(image, 1, 1, 99, SAMPLE_U8, 4, memory), STATUS_BAD_VALUE);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->flags, 0u);
}

TEST_F(ImageRecord, SubImageBounds) {
    struct Rect {
        int32_t x, y, w, h;
        StatusCode expected;
    };
    const Rect rects[] = {
        {0, 0, 6, 4, STATUS_OK},           {2, 1, 4, 3, STATUS_OK}, // right and bottom edges
        {6, 4, 0, 0, STATUS_OK},           {3, 0, 0, 4, STATUS_OK}, // empty windows
        {3, 0, 4, 1, STATUS_BAD_VALUE}, {0, 2, 1, 3, STATUS_BAD_VALUE},
        {-1, 0, 1, 1, STATUS_BAD_VALUE}, {0, -1, 1, 1, STATUS_BAD_VALUE},
        {0, 0, -1, 1, STATUS_BAD_VALUE}, {0, 0, 1, -1, STATUS_BAD_VALUE},
        {7, 0, 0, 0, STATUS_BAD_VALUE},
        {INT32_MAX, 0, 1, 1, STATUS_BAD_VALUE}, {1, 1, INT32_MAX, INT32_MAX, STATUS_BAD_VALUE},
    };
    ImageBuffer *src = make(6, 4);
    for (const Rect &r : rects) {
        ImageBuffer *dst = fresh();
        EXPECT_EQ(imageSubImage(dst, r.x, r.y, r.w, r.h, src), r.expected)
            << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(dst->flags, r.expected == STATUS_OK ? IMAGE_WRAPPED : 0u);
    }
    EXPECT_EQ(imageSubImage(nullptr, 0, 0, 1, 1, src), STATUS_NULL_POINTER);
    EXPECT_EQ(imageSubImage(fresh(), 0, 0, 1, 1, nullptr), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, SubImageSharesSourceRows) {
    ImageBuffer *src = make(6, 4, PIXEL_RGB);
    fillPattern(src);
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 2, 1, 3, 2, src), STATUS_OK);
    EXPECT_EQ(window->width, 3);
    EXPECT_EQ(window->height, 2);
    EXPECT_EQ(window->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(window->rowBytes, src->rowBytes);
    EXPECT_EQ(window->pixels, src->pixels + src->rowBytes + 2 * 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(sampleAt<uint8_t>(window, x, y, c), patternU8(x + 2, y + 1, c));

    // Wider samples step by their size; a window of a window adds up.
    ImageBuffer *wide = make(8, 4, PIXEL_GREY, SAMPLE_U16);
    ImageBuffer *inner = fresh();
    ImageBuffer *innermost = fresh();
    ASSERT_EQ(imageSubImage(inner, 3, 1, 4, 3, wide), STATUS_OK);
    ASSERT_EQ(imageSubImage(innermost, 1, 2, 2, 1, inner), STATUS_OK);
    EXPECT_EQ(inner->pixels, wide->pixels + wide->rowBytes + 3 * 2);
    EXPECT_EQ(innermost->pixels, wide->pixels + 3 * wide->rowBytes + 4 * 2);
}

TEST_F(ImageRecord, SubImageOfEmptyImage) {
    ImageBuffer *src = fresh();
    ImageBuffer *window = fresh();
    EXPECT_EQ(imageSubImage(window, 0, 0, 0, 0, src), STATUS_OK);
    EXPECT_EQ(window->pixels, nullptr);
    EXPECT_EQ(imageSubImage(window, 0, 0, 1, 0, src), STATUS_BAD_VALUE);
}

TEST_F(ImageRecord, CreateSubImage) {
    ImageBuffer *src = make(6, 4);
    ImageBuffer *out = nullptr;
    ASSERT_EQ(imageCreateSubImage(&out, 1, 1, 2, 2, src), STATUS_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->refCount, 1);
    EXPECT_EQ(out->pixels, src->pixels + src->rowBytes + 1);
    EXPECT_EQ(imageRelease(out), 0);

    out = src;
    EXPECT_EQ(imageCreateSubImage(&out, 5, 0, 2, 1, src), STATUS_BAD_VALUE);
    EXPECT_EQ(out, nullptr);
    out = src;
    EXPECT_EQ(imageCreateSubImage(&out, 0, 0, 1, 1, nullptr), STATUS_NULL_POINTER);
    EXPECT_EQ(out, nullptr);
    out = src;
    setAllocationFailure(1);
    EXPECT_EQ(imageCreateSubImage(&out, 0, 0, 1, 1, src), STATUS_NO_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(imageCreateSubImage(nullptr, 0, 0, 1, 1, src), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, ResetKeepsReferenceCountAndReservedWords) {
    ImageBuffer *image = make(4, 4);
    image->flags |= 0x0400u;
    image->refCount = 3;
    image->reserved[0] = 11;
    image->reserved[1] = 12;
    long live = allocationsLive();
    EXPECT_EQ(imageReset(image), STATUS_OK);
    EXPECT_EQ(allocationsLive(), live - 1);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->channels, 0);
    EXPECT_EQ(image->rowBytes, 0);
    EXPECT_EQ(image->rowSamples, 0);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->flags, 0u);
    EXPECT_EQ(image->refCount, 3);
    EXPECT_EQ(image->reserved[0], 11u);
    EXPECT_EQ(image->reserved[1], 12u);
    image->refCount = 1;

    EXPECT_EQ(imageReset(nullptr), STATUS_NULL_POINTER);
    EXPECT_EQ(imageDestroy(nullptr), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, ReleaseCountsDownThenDestroys) {
    ImageBuffer *image = nullptr;
    ASSERT_EQ(imageCreate(&image), STATUS_OK);
    ASSERT_EQ(imageAllocate(image, 3, 3, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
    image->refCount = 2;
    EXPECT_EQ(imageRelease(image), 1);
    EXPECT_EQ(image->width, 3); // still alive
    EXPECT_EQ(imageRelease(image), 0);
    // The fixture checks that record and pixels are both gone.

    ASSERT_EQ(imageCreate(&image), STATUS_OK);
    EXPECT_EQ(imageRelease(image), 0);
}

TEST_F(ImageRecord, SwapExchangesEveryField) {
    ImageBuffer *a = make(4, 2, PIXEL_RGB);
    uint8_t memory[8];
    ImageBuffer *b = fresh();
    ASSERT_EQ(imageWrap(b, 2, 2, PIXEL_GREY, SAMPLE_U16, 4, memory), STATUS_OK);
    a->refCount = 1;
    b->refCount = 1; // both holders release what they end up with
    a->reserved[0] = 1;
    b->reserved[1] = 2;
    a->flags |= 0x0800u;
    ImageBuffer oldA = *a, oldB = *b;
    EXPECT_EQ(imageSwap(a, b), STATUS_OK);
    EXPECT_EQ(std::memcmp(a, &oldB, sizeof oldB), 0);
    EXPECT_EQ(std::memcmp(b, &oldA, sizeof oldA), 0);
    EXPECT_EQ(imageSwap(a, nullptr), STATUS_NULL_POINTER);
    EXPECT_EQ(imageSwap(nullptr, b), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, ClearZeroesRowsButNotPadding) {
    ImageBuffer *image = make(5, 3); // rowBytes 8: three padding bytes a row
    std::memset(image->pixels, 0xEE, 8 * 3);
    EXPECT_EQ(imageClear(image), STATUS_OK);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(image->pixels[y * 8 + i], i < 5 ? 0 : 0xEE) << "row " << y << " byte " << i;

    // Through a window only the window's samples are cleared.
    ImageBuffer *wide = make(4, 3, PIXEL_GREY, SAMPLE_U16);
    std::memset(wide->pixels, 0xEE, static_cast<std::size_t>(wide->rowBytes) * 3);
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 1, 1, 2, 2, wide), STATUS_OK);
    EXPECT_EQ(imageClear(window), STATUS_OK);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 1;
            EXPECT_EQ(sampleAt<uint16_t>(wide, x, y, 0), inside ? 0 : 0xEEEE) << x << "," << y;
        }
    EXPECT_EQ(imageClear(fresh()), STATUS_OK);
    EXPECT_EQ(imageClear(nullptr), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, CopyShapeCarriesAttributeBitsAndReservedWords) {
    ImageBuffer *src = make(5, 3, PIXEL_BGR, SAMPLE_U16);
    src->flags |= 0x3400u | 0x10000u; // bit 16 is not an attribute bit
    src->reserved[0] = 21;
    src->reserved[1] = 22;
    ImageBuffer *dst = fresh();
    EXPECT_EQ(imageCopyShape(src, dst), STATUS_OK);
    EXPECT_EQ(dst->width, 5);
    EXPECT_EQ(dst->height, 3);
    EXPECT_EQ(dst->pixelFormat, PIXEL_BGR);
    EXPECT_EQ(dst->sampleType, SAMPLE_U16);
    EXPECT_EQ(dst->flags, IMAGE_OWNS_PIXELS | 0x3400u);
    EXPECT_EQ(dst->reserved[0], 21u);
    EXPECT_EQ(dst->reserved[1], 22u);
    EXPECT_EQ(imageCopyShape(src, dst), STATUS_OK);

    // The bits travel even when the destination cannot be reshaped.
    uint8_t memory[4];
    ImageBuffer *wrapped = fresh();
    ASSERT_EQ(imageWrap(wrapped, 1, 1, PIXEL_GREY, SAMPLE_U8, 4, memory), STATUS_OK);
    EXPECT_EQ(imageCopyShape(src, wrapped), STATUS_FAILED);
    EXPECT_EQ(wrapped->flags, IMAGE_WRAPPED | 0x3400u);
    EXPECT_EQ(wrapped->reserved[1], 22u);

    EXPECT_EQ(imageCopyShape(nullptr, dst), STATUS_NULL_POINTER);
    EXPECT_EQ(imageCopyShape(src, nullptr), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, CopyStepsEachImageByItsOwnStride) {
    ImageBuffer *big = make(7, 5, PIXEL_RGB);
    fillPattern(big);
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 2, 1, 5, 3, big), STATUS_OK);
    ImageBuffer *dst = fresh();
    EXPECT_EQ(imageCopy(window, dst), STATUS_OK);
    EXPECT_EQ(dst->rowBytes, 16);
    EXPECT_EQ(dst->flags, IMAGE_OWNS_PIXELS);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(sampleAt<uint8_t>(dst, x, y, c), patternU8(x + 2, y + 1, c));

    // A second copy reuses the destination.
    uint8_t *pixels = dst->pixels;
    EXPECT_EQ(imageCopy(window, dst), STATUS_OK);
    EXPECT_EQ(dst->pixels, pixels);
    EXPECT_EQ(imageCopy(dst, dst), STATUS_OK);
    EXPECT_EQ(sampleAt<uint8_t>(dst, 4, 2, 2), patternU8(6, 3, 2));
}

TEST_F(ImageRecord, CopyIntoWindowWritesOnlyTheWindow) {
    ImageBuffer *src = make(2, 2);
    fillPattern(src);
    ImageBuffer *canvas = make(4, 4);
    std::memset(canvas->pixels, 0, 16);
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 1, 2, 2, 2, canvas), STATUS_OK);
    EXPECT_EQ(imageCopy(src, window), STATUS_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 2;
            EXPECT_EQ(sampleAt<uint8_t>(canvas, x, y, 0), inside ? patternU8(x - 1, y - 2, 0) : 0);
        }
}

TEST_F(ImageRecord, CopyRefusals) {
    ImageBuffer *src = make(2, 2);
    ImageBuffer *dst = fresh();
    src->sampleType = 9;
    EXPECT_EQ(imageCopy(src, dst), STATUS_BAD_VALUE);
    EXPECT_EQ(dst->pixels, nullptr);
    src->sampleType = SAMPLE_U8;
    src->pixelFormat = 9;
    EXPECT_EQ(imageCopy(src, dst), STATUS_BAD_VALUE);
    src->pixelFormat = PIXEL_GREY;
    setAllocationFailure(1);
    EXPECT_EQ(imageCopy(src, dst), STATUS_NO_MEMORY);
    EXPECT_EQ(dst->pixels, nullptr);
    EXPECT_EQ(imageCopy(nullptr, dst), STATUS_NULL_POINTER);
    EXPECT_EQ(imageCopy(src, nullptr), STATUS_NULL_POINTER);
}

TEST_F(ImageRecord, ReadPixelBounds) {
    struct Probe {
        int32_t x, y;
        StatusCode expected;
    };
    const Probe probes[] = {
        {0, 0, STATUS_OK},
        {3, 2, STATUS_OK},
        {4, 0, STATUS_OUT_OF_RANGE},
        {0, 3, STATUS_OUT_OF_RANGE},
        {-1, 0, STATUS_OUT_OF_RANGE},
        {0, -1, STATUS_OUT_OF_RANGE},
        {INT32_MIN, INT32_MAX, STATUS_OUT_OF_RANGE},
    };
    ImageBuffer *image = make(4, 3, PIXEL_RGB);
    fillPattern(image);
    for (const Probe &p : probes) {
        uint8_t out[4] = {0, 0, 0, 0x5A};
        EXPECT_EQ(imageReadPixel(image, p.x, p.y, out), p.expected) << p.x << "," << p.y;
        if (p.expected != STATUS_OK) continue;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], patternU8(p.x, p.y, c));
        EXPECT_EQ(out[3], 0x5A); // exactly one pixel is written
    }
}

TEST_F(ImageRecord, ReadPixelOfWideSamples) {
    ImageBuffer *image = make(3, 2, PIXEL_BGR, SAMPLE_U16);
    for (int c = 0; c < 3; ++c) setSample<uint16_t>(image, 2, 1, c, static_cast<uint16_t>(0x1000 * (c + 1) + 7));
    uint16_t out[4] = {0, 0, 0, 0xBEEF};
    ASSERT_EQ(imageReadPixel(image, 2, 1, out), STATUS_OK);
    EXPECT_EQ(out[0], 0x1007);
    EXPECT_EQ(out[1], 0x2007);
    EXPECT_EQ(out[2], 0x3007);
    EXPECT_EQ(out[3], 0xBEEF);
}

TEST_F(ImageRecord, ReadPixelRefusals) {
    ImageBuffer *image = make(2, 2);
    uint8_t out[8];
    EXPECT_EQ(imageReadPixel(nullptr, 0, 0, out), STATUS_NULL_POINTER);
    EXPECT_EQ(imageReadPixel(image, 0, 0, nullptr), STATUS_NULL_POINTER);
    image->sampleType = 6;
    EXPECT_EQ(imageReadPixel(image, 2, 0, out), STATUS_OUT_OF_RANGE); // bounds come first
    EXPECT_EQ(imageReadPixel(image, 1, 0, out), STATUS_BAD_VALUE);
    image->sampleType = SAMPLE_U8;
    EXPECT_EQ(imageReadPixel(fresh(), 0, 0, out), STATUS_OUT_OF_RANGE);
}

} // namespace
} // namespace vyko
