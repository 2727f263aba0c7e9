#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/memory.h"
#include "image/image.h"
#include "image/image_fixture.h"

namespace vyko {
namespace {

using test::fillPattern;
using test::patternU8;
using test::sampleAt;
using test::setSample;

class PixelOps : public test::ImageFixture {};

struct Pair {
    float re, im;
    bool operator==(const Pair &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// A distinct value of type T for every sample of a small image, using the
// upper bytes so that a copy of the wrong width shows.
template <typename T> T typedPattern(int x, int y, int c) {
    int n = 1 + x * 7 + y * 31 + c * 3;
    if constexpr (std::is_same_v<T, Pair>) return Pair{n + 0.5f, -n - 0.25f};
    else if constexpr (std::is_same_v<T, float>) return n + 0.5f;
    else return static_cast<T>(n * 257);
}

template <typename T> void fillTypedPattern(ImageBuffer *image) {
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            for (int c = 0; c < image->channels; ++c)
                setSample<T>(image, x, y, c, typedPattern<T>(x, y, c));
}

TEST_F(PixelOps, ExtractChannelOneIsGreenForRgbAndBgr) {
    for (int32_t format : {PIXEL_RGB, PIXEL_BGR}) {
        SCOPED_TRACE(format == PIXEL_RGB ? "RGB" : "BGR");
        ImageBuffer *src = make(5, 3, format);
        int red = format == PIXEL_RGB ? 0 : 2;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                setSample<uint8_t>(src, x, y, red, 200);
                setSample<uint8_t>(src, x, y, 1, static_cast<uint8_t>(10 * x + y));
                setSample<uint8_t>(src, x, y, 2 - red, 100);
            }
        ImageBuffer *grey = fresh();
        ASSERT_EQ(imageExtractChannel(src, 1, grey), STATUS_OK);
        EXPECT_EQ(grey->pixelFormat, PIXEL_GREY);
        EXPECT_EQ(grey->channels, 1);
        EXPECT_EQ(grey->sampleType, SAMPLE_U8);
        EXPECT_EQ(grey->width, 5);
        EXPECT_EQ(grey->height, 3);
        EXPECT_EQ(grey->rowBytes, 8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(sampleAt<uint8_t>(grey, x, y, 0), 10 * x + y);
    }
}

// Three-byte pixels move eight at a time, the rest one by one: widths on
// both sides of each step of eight, rows of a window whose stride is not
// three times its width, and every channel.
TEST_F(PixelOps, ExtractFromThreeChannelsAtEveryWidth) {
    ImageBuffer *big = make(20, 3, PIXEL_RGB);
    fillPattern(big);
    for (int32_t width : {1, 7, 8, 9, 15, 16, 17, 19}) {
        ImageBuffer *window = fresh();
        ASSERT_EQ(imageSubImage(window, 1, 1, width, 2, big), STATUS_OK);
        for (int32_t channel = 0; channel < 3; ++channel) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", channel " << channel);
            ImageBuffer *grey = fresh();
            ASSERT_EQ(imageExtractChannel(window, channel, grey), STATUS_OK);
            ASSERT_EQ(grey->width, width);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x)
                    EXPECT_EQ(sampleAt<uint8_t>(grey, x, y, 0), patternU8(x + 1, y + 1, channel)) << x << "," << y;
        }
    }
}

TEST_F(PixelOps, ExtractFromWindowIntoMatchingGreyReusesMemory) {
    ImageBuffer *big = make(6, 5, PIXEL_RGB);
    fillPattern(big);
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 1, 2, 4, 3, big), STATUS_OK);
    ImageBuffer *grey = make(4, 3);
    uint8_t *pixels = grey->pixels;
    long live = allocationsLive();
    ASSERT_EQ(imageExtractChannel(window, 2, grey), STATUS_OK);
    EXPECT_EQ(grey->pixels, pixels);
    EXPECT_EQ(allocationsLive(), live);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(sampleAt<uint8_t>(grey, x, y, 0), patternU8(x + 1, y + 2, 2));
}

template <typename T> void checkExtractKeepsSampleType(test::ImageFixture &fixture, int32_t type) {
    SCOPED_TRACE(testing::Message() << "sample type " << type);
    ImageBuffer *src = fixture.make(3, 2, 5, type); // four channels
    fillTypedPattern<T>(src);
    ImageBuffer *dst = fixture.fresh();
    ASSERT_EQ(imageExtractChannel(src, 3, dst), STATUS_OK);
    EXPECT_EQ(dst->sampleType, type);
    EXPECT_EQ(dst->pixelFormat, PIXEL_GREY);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_TRUE(sampleAt<T>(dst, x, y, 0) == typedPattern<T>(x, y, 3));
}

TEST_F(PixelOps, ExtractKeepsEverySampleType) {
    checkExtractKeepsSampleType<uint16_t>(*this, SAMPLE_U16);
    checkExtractKeepsSampleType<int32_t>(*this, SAMPLE_I32);
    checkExtractKeepsSampleType<float>(*this, SAMPLE_F32);
    checkExtractKeepsSampleType<Pair>(*this, SAMPLE_COMPLEX);
    checkExtractKeepsSampleType<int16_t>(*this, SAMPLE_I16);
}

TEST_F(PixelOps, ExtractRefusals) {
    ImageBuffer *src = make(3, 2, PIXEL_RGB);
    ImageBuffer *dst = fresh();
    EXPECT_EQ(imageExtractChannel(nullptr, 0, dst), STATUS_NULL_POINTER);
    EXPECT_EQ(imageExtractChannel(src, 0, nullptr), STATUS_NULL_POINTER);
    EXPECT_EQ(imageExtractChannel(src, 3, dst), STATUS_BAD_VALUE);
    EXPECT_EQ(imageExtractChannel(src, -1, dst), STATUS_BAD_VALUE);
    src->sampleType = 6;
    EXPECT_EQ(imageExtractChannel(src, 3, dst), STATUS_BAD_VALUE); // type before channel
    src->sampleType = SAMPLE_U8;
    EXPECT_EQ(dst->pixels, nullptr);

    uint8_t memory[4];
    ImageBuffer *wrapped = fresh();
    ASSERT_EQ(imageWrap(wrapped, 1, 1, PIXEL_GREY, SAMPLE_U8, 4, memory), STATUS_OK);
    EXPECT_EQ(imageExtractChannel(src, 1, wrapped), STATUS_FAILED);

    setAllocationFailure(1);
    EXPECT_EQ(imageExtractChannel(src, 1, dst), STATUS_NO_MEMORY);
    EXPECT_EQ(dst->pixels, nullptr);
}

TEST_F(PixelOps, ExtractInPlace) {
    ImageBuffer *image = make(5, 2, PIXEL_BGR);
    fillPattern(image);
    ImageBuffer *record = image;
    long live = allocationsLive();
    ASSERT_EQ(imageExtractChannel(image, 1, image), STATUS_OK);
    EXPECT_EQ(image, record);
    EXPECT_EQ(image->pixelFormat, PIXEL_GREY);
    EXPECT_EQ(image->flags, IMAGE_OWNS_PIXELS);
    EXPECT_EQ(allocationsLive(), live); // the colour pixels are gone
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(sampleAt<uint8_t>(image, x, y, 0), patternU8(x, y, 1));
}

TEST_F(PixelOps, ExtractInPlaceFailureLeavesSourceAlone) {
    for (long failAt : {1L, 2L}) {
        ImageBuffer *image = make(5, 2, PIXEL_RGB);
        fillPattern(image);
        ImageBuffer before = *image;
        setAllocationFailure(failAt);
        EXPECT_EQ(imageExtractChannel(image, 1, image), STATUS_NO_MEMORY) << "failing allocation " << failAt;
        setAllocationFailure(0);
        EXPECT_EQ(std::memcmp(image, &before, sizeof before), 0);
        EXPECT_EQ(sampleAt<uint8_t>(image, 4, 1, 2), patternU8(4, 1, 2));
    }
}

TEST_F(PixelOps, FillSetsEveryChannelAndLeavesPadding) {
    ImageBuffer *image = make(5, 3, PIXEL_RGB); // rowBytes 16, one padding byte
    std::memset(image->pixels, 0x11, 16 * 3);
    const uint8_t value = 0x80;
    ASSERT_EQ(imageFill(image, &value), STATUS_OK);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(image->pixels[y * 16 + i], i < 15 ? 0x80 : 0x11);
}

TEST_F(PixelOps, FillThroughWindowStaysInside) {
    ImageBuffer *image = make(4, 4);
    std::memset(image->pixels, 0, 16);
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 1, 1, 2, 3, image), STATUS_OK);
    const uint8_t white = 255;
    ASSERT_EQ(imageFill(window, &white), STATUS_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 1;
            EXPECT_EQ(sampleAt<uint8_t>(image, x, y, 0), inside ? 255 : 0) << x << "," << y;
        }
}

template <typename T> void checkFill(test::ImageFixture &fixture, int32_t type, T value) {
    SCOPED_TRACE(testing::Message() << "sample type " << type);
    ImageBuffer *image = fixture.make(3, 2, PIXEL_BGR, type);
    std::memset(image->pixels, 0, static_cast<std::size_t>(image->rowBytes) * 2);
    ASSERT_EQ(imageFill(image, &value), STATUS_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_TRUE(sampleAt<T>(image, x, y, c) == value);
}

TEST_F(PixelOps, FillStoresTheWholeSampleOfEachType) {
    checkFill<uint16_t>(*this, SAMPLE_U16, 0xBEEF);
    checkFill<int16_t>(*this, SAMPLE_I16, -2);
    checkFill<int32_t>(*this, SAMPLE_I32, 0x12345678);
    checkFill<float>(*this, SAMPLE_F32, -0.25f);
    checkFill<Pair>(*this, SAMPLE_COMPLEX, Pair{1.5f, -2.0f});
    // A float fill is a bit copy: a NaN pattern arrives unchanged.
    checkFill<uint32_t>(*this, SAMPLE_F32, 0x7FC01234u);
}

TEST_F(PixelOps, FillRefusals) {
    ImageBuffer *image = make(2, 2);
    std::memset(image->pixels, 7, 8);
    const uint8_t value = 1;
    EXPECT_EQ(imageFill(nullptr, &value), STATUS_NULL_POINTER);
    EXPECT_EQ(imageFill(image, nullptr), STATUS_NULL_POINTER);
    image->sampleType = 6;
    EXPECT_EQ(imageFill(image, &value), STATUS_BAD_VALUE);
    image->sampleType = -1;
    EXPECT_EQ(imageFill(image, &value), STATUS_BAD_VALUE);
    EXPECT_EQ(image->pixels[0], 7);
    EXPECT_EQ(imageFill(fresh(), &value), STATUS_OK); // nothing to fill
}

template <typename T> struct InverseCase {
    T in, out;
};

template <typename T, std::size_t N>
void checkInverse(test::ImageFixture &fixture, int32_t type, const InverseCase<T> (&cases)[N]) {
    SCOPED_TRACE(testing::Message() << "sample type " << type);
    ImageBuffer *image = fixture.make(static_cast<int32_t>(N), 1, PIXEL_GREY, type);
    for (std::size_t i = 0; i < N; ++i) setSample<T>(image, static_cast<int>(i), 0, 0, cases[i].in);
    ASSERT_EQ(imageInvert(image, nullptr), STATUS_OK);
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_EQ(sampleAt<T>(image, static_cast<int>(i), 0, 0), cases[i].out) << "input " << cases[i].in;
}

TEST_F(PixelOps, InverseOfEachSampleType) {
    const InverseCase<uint8_t> u8[] = {{0, 255}, {255, 0}, {200, 55}};
    const InverseCase<uint16_t> u16[] = {{0, 65535}, {65535, 0}, {1000, 64535}};
    const InverseCase<int32_t> i32[] = {
        {0, 65535}, {65535, 0}, {70000, -4465}, {INT32_MIN, INT32_MIN + 65535}};
    const InverseCase<float> f32[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.25f, 0.75f}};
    const InverseCase<int16_t> i16[] = {{0, 32767}, {32767, 0}, {100, 32667}, {-32768, -1}};
    checkInverse(*this, SAMPLE_U8, u8);
    checkInverse(*this, SAMPLE_U16, u16);
    checkInverse(*this, SAMPLE_I32, i32);
    checkInverse(*this, SAMPLE_F32, f32);
    checkInverse(*this, SAMPLE_I16, i16);
}

TEST_F(PixelOps, InvertTwiceRestoresAndLeavesPadding) {
    ImageBuffer *image = make(5, 3, PIXEL_RGB);
    std::memset(image->pixels, 0x33, 16 * 3);
    fillPattern(image);
    ASSERT_EQ(imageInvert(image, nullptr), STATUS_OK);
    EXPECT_EQ(sampleAt<uint8_t>(image, 4, 2, 2), 255 - patternU8(4, 2, 2));
    ASSERT_EQ(imageInvert(image, image), STATUS_OK);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(image->pixels[y * 16 + 15], 0x33);
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(sampleAt<uint8_t>(image, x, y, c), patternU8(x, y, c));
    }
}

TEST_F(PixelOps, InvertIntoPreparedCopyLeavesSource) {
    ImageBuffer *src = make(4, 2);
    fillPattern(src);
    ImageBuffer *dst = fresh();
    ASSERT_EQ(imageCopyShape(src, dst), STATUS_OK);
    ASSERT_EQ(imageInvert(src, dst), STATUS_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(sampleAt<uint8_t>(src, x, y, 0), patternU8(x, y, 0));
            EXPECT_EQ(sampleAt<uint8_t>(dst, x, y, 0), 255 - patternU8(x, y, 0));
        }
}

TEST_F(PixelOps, InvertRefusals) {
    ImageBuffer *complex = make(2, 2, PIXEL_GREY, SAMPLE_COMPLEX);
    std::memset(complex->pixels, 0, 32);
    EXPECT_EQ(imageInvert(complex, nullptr), STATUS_BAD_VALUE);
    EXPECT_EQ(complex->pixels[0], 0);

    ImageBuffer *src = make(4, 2);
    EXPECT_EQ(imageInvert(nullptr, src), STATUS_NULL_POINTER);
    // The destination must have the source's shape; the operation never reshapes.
    ImageBuffer *narrow = make(3, 2);
    ImageBuffer *wide = make(4, 2, PIXEL_GREY, SAMPLE_U16);
    ImageBuffer *empty = fresh();
    EXPECT_EQ(imageInvert(src, narrow), STATUS_BAD_VALUE);
    EXPECT_EQ(imageInvert(src, wide), STATUS_BAD_VALUE);
    EXPECT_EQ(imageInvert(src, empty), STATUS_BAD_VALUE);
    EXPECT_EQ(empty->pixels, nullptr);
}

TEST_F(PixelOps, Accessors) {
    ImageBuffer *image = make(5, 3, PIXEL_BGR);
    EXPECT_EQ(imageWidth(image), 5);
    EXPECT_EQ(imageHeight(image), 3);
    EXPECT_EQ(imageChannels(image), 3);
    EXPECT_EQ(imagePixels(image), image->pixels);
    EXPECT_EQ(imageWidth(nullptr), -1);
    EXPECT_EQ(imageHeight(nullptr), -1);
    EXPECT_EQ(imageChannels(nullptr), -1);
    EXPECT_EQ(imagePixels(nullptr), nullptr);
}

} // namespace
} // namespace vyko
