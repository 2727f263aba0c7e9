/*
 * Checks the image loader by encoding small pictures in memory, or building raw headers by hand,
 * and comparing the loaded pixels with values worked out beforehand. A test passes bytes to
 * loadImageBytes, which fills a LoadedImage or an error string. The padding and rotation tests
 * skip the decoder and start from greyImage, whose pixel values give away their position. One test
 * calls declaredDataEnd directly on bare headers and then shows its effect through the loader.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <cstdint>
#include <vector>

#include <stb_image_write.h>

#include "image_loader.h"

namespace vyko {
namespace {

// Callback for the PNG writer: context is the vector that encodePng passes in. It appends instead
// of assigning, so the output stays whole however many pieces it arrives in.
void appendBytes(void *context, void *data, int size) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(context);
    const auto *begin = static_cast<const uint8_t *>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

// Rows are packed without padding, so the stride is width * channels and pixels must hold width *
// height * channels samples.
std::vector<uint8_t> encodePng(int width, int height, int channels, const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> bytes;
    stbi_write_png_to_func(appendBytes, &bytes, width, height, channels, pixels.data(), width * channels);
    return bytes;
}

// Each pixel holds its own row-major index modulo 256, so a moved pixel can be traced back: in a
// 10-wide image, x 9, y 2 holds 2 * 10 + 9 = 29.
LoadedImage greyImage(int width, int height) {
    LoadedImage image{width, height, 1, {}};
    for (int i = 0; i < width * height; ++i) image.pixels.push_back(static_cast<uint8_t>(i));
    return image;
}

// Samples are interleaved by pixel, row by row. The cast makes the index arithmetic size_t from
// the first multiplication on. The coordinates are not range-checked.
uint8_t sampleAt(const LoadedImage &image, int x, int y, int channel = 0) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels + channel];
}

TEST(ImageLoader, KeepsGreyAndRgbAsTheyAre) {
    LoadedImage image;
    std::string error;
    ASSERT_TRUE(loadImageBytes(encodePng(3, 2, 1, {0, 10, 20, 30, 40, 250}), image, error)) << error;
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 10, 20, 30, 40, 250}));
    // The same image object is loaded a second time, so the loader has to replace the old size,
    // channels and pixels rather than add to them.
    ASSERT_TRUE(loadImageBytes(encodePng(2, 1, 3, {1, 2, 3, 4, 5, 6}), image, error)) << error;
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ImageLoader, CompositesAlphaOnWhite) {
    LoadedImage image;
    std::string error;
    // Grey with alpha: transparent, opaque, half covered black.
    ASSERT_TRUE(loadImageBytes(encodePng(3, 1, 2, {0, 0, 40, 255, 0, 128}), image, error)) << error;
    // Each result is value * alpha / 255 plus 255 - alpha. The black pixel with alpha 128 gives 0
    // + 127 = 127. The alpha channel is gone afterwards: two channels become one, and four become
    // three.
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 40, 127}));
    ASSERT_TRUE(loadImageBytes(encodePng(2, 1, 4, {0, 0, 0, 0, 10, 20, 30, 255}), image, error)) << error;
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 255, 255, 10, 20, 30}));
}

TEST(ImageLoader, RefusesEmptyGarbageAndTruncatedInput) {
    std::vector<uint8_t> noise(64 * 64);
    // Multiplication binds tighter than the shift: i = 1 gives 7919 >> 3 = 989, stored as 221.
    // Such uneven pixels compress poorly, which leaves plenty of data to cut away.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919u >> 3);
    std::vector<uint8_t> png = encodePng(64, 64, 1, noise);
    // The last input stops inside the first PNG chunk: the 8-byte signature and the 25-byte IHDR
    // chunk need 33 bytes, and 30 are given.
    const std::vector<uint8_t> inputs[] = {
        {},
        {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
        std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
        std::vector<uint8_t>(png.begin(), png.begin() + 30),
    };
    for (const std::vector<uint8_t> &bytes : inputs) {
        // Image and error are fresh for each input, so a message left by an earlier one can't
        // satisfy the check below.
        LoadedImage image;
        std::string error;
        EXPECT_FALSE(loadImageBytes(bytes, image, error)) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
}

// Where the pixel data of a BMP or binary PNM header ends: the loader
// refuses a file shorter than that instead of letting the decoder fill the
// rest with zeros.
TEST(ImageLoader, DeclaredDataEndOfBmpAndPnmHeaders) {
    // Builds a 54-byte header without pixels. The data offset field says 54 for every infoSize,
    // which is why each expected BMP end starts from 54.
    auto bmp = [](uint32_t infoSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
        std::vector<uint8_t> b(54, 0);
        auto put = [&](size_t at, uint32_t v, int n) {
            // Little-endian, as BMP requires: put(10, 54, 4) writes 54, 0, 0, 0.
            for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put(10, 54, 4);
        put(14, infoSize, 4);
        // The 12-byte core header has 16-bit sizes and no compression field, so the bit depth sits
        // at 24 instead of 28.
        if (infoSize == 12) {
            put(18, static_cast<uint32_t>(width), 2);
            put(20, static_cast<uint32_t>(height), 2);
            put(24, bits, 2);
        } else {
            // A negative height survives the cast as two's complement: -2 is stored as 0xFFFFFFFE.
            put(18, static_cast<uint32_t>(width), 4);
            put(22, static_cast<uint32_t>(height), 4);
            put(28, bits, 2);
            put(30, compression, 4);
        }
        return b;
    };
    auto text = [](const char *t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
    // The expected end is header length plus bytes per row times rows, or -1 when the header gives
    // no size to check. BMP rows round up to 4 bytes, so nine 1-bit pixels take 4. The PNM rows
    // are unpadded, and a maximum of 65535 needs two bytes per sample.
    const struct {
        std::vector<uint8_t> head;
        int64_t end;
    } cases[] = {
        {bmp(40, 3, 2, 24, 0), 54 + 12 * 2},      // 9-byte rows padded to 12
        {bmp(40, 3, -2, 24, 0), 54 + 12 * 2},     // top-down rows
        {bmp(40, 9, 5, 1, 0), 54 + 4 * 5},        // one bit per pixel
        {bmp(124, 16384, 16384, 32, 3), 54 + int64_t{65536} * 16384},
        {bmp(12, 10, 10, 8, 0), 54 + 12 * 10},    // OS/2 core header
        {bmp(40, 10, 10, 8, 1), -1},              // run-length: no size to check
        {text("P6 8000 8000 255\n"), 17 + int64_t{8000} * 8000 * 3},
        {text("P5\n# made by hand\n64 32\n65535\n"), 30 + 64 * 32 * 2},
        {text("P5 64"), -1},
        {text("P3 2 2 255\n"), -1},               // text PNM: not counted
        {text("GIF89a"), -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(declaredDataEnd(c.head.data(), c.head.size()), c.end)
            << std::string(c.head.begin(), c.head.begin() + 2);
    // Through the loader: one byte short is refused, the full data loads.
    std::vector<uint8_t> pgm = text("P5 64 64 255\n");
    // The header is 13 bytes and 64 * 64 samples follow, so 4109 bytes are needed and this leaves
    // 4108.
    pgm.resize(pgm.size() + 64 * 64 - 1, 200);
    LoadedImage image;
    std::string error;
    EXPECT_FALSE(loadImageBytes(pgm, image, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    pgm.push_back(200);
    EXPECT_TRUE(loadImageBytes(pgm, image, error)) << error;
}

TEST(ImageLoader, PadsSmallImagesWithWhiteKeepingTheOrigin) {
    // Pixel (63, 63) must exist after padding and a 64 by 64 image must come back unchanged, so
    // the coordinates here depend on LOADER_MIN_SIDE being 64.
    const LoadedImage padded = padToMinimum(greyImage(10, 3));
    ASSERT_EQ(padded.width, LOADER_MIN_SIDE);
    ASSERT_EQ(padded.height, LOADER_MIN_SIDE);
    EXPECT_EQ(sampleAt(padded, 0, 0), 0);
    EXPECT_EQ(sampleAt(padded, 9, 2), 29);
    EXPECT_EQ(sampleAt(padded, 10, 0), 255);
    EXPECT_EQ(sampleAt(padded, 0, 3), 255);
    EXPECT_EQ(sampleAt(padded, 63, 63), 255);

    // Only the short side grows here. Channel 2 is sampled to show that padding covers whole RGB
    // pixels, not just the first channel.
    LoadedImage wide{100, 1, 3, std::vector<uint8_t>(300, 7)};
    const LoadedImage paddedWide = padToMinimum(wide);
    EXPECT_EQ(paddedWide.width, 100);
    EXPECT_EQ(paddedWide.height, LOADER_MIN_SIDE);
    EXPECT_EQ(sampleAt(paddedWide, 99, 0, 2), 7);
    EXPECT_EQ(sampleAt(paddedWide, 99, 1, 2), 255);

    const LoadedImage large = greyImage(64, 64);
    EXPECT_EQ(padToMinimum(large).pixels, large.pixels);
}

TEST(ImageLoader, RotatesClockwise) {
    const LoadedImage source = greyImage(3, 2); // rows 0 1 2 / 3 4 5
    const LoadedImage quarter = rotateClockwise(source, 90);
    ASSERT_EQ(quarter.width, 2);
    ASSERT_EQ(quarter.height, 3);
    // Turned clockwise, the left column becomes the top row, read bottom up.
    EXPECT_EQ(quarter.pixels, (std::vector<uint8_t>{3, 0, 4, 1, 5, 2}));
    EXPECT_EQ(rotateClockwise(source, 180).pixels, (std::vector<uint8_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(rotateClockwise(source, 270).pixels, (std::vector<uint8_t>{2, 5, 1, 4, 0, 3}));
    // 90 and 270 degrees add up to a full turn, so the source must come back.
    EXPECT_EQ(rotateClockwise(quarter, 270).pixels, source.pixels);
    EXPECT_EQ(rotateClockwise(source, 0).pixels, source.pixels);
}

} // namespace
} // namespace vyko
