// Two-level crops with the locally adapted threshold: the result turns with
// the image, and a flat image keeps the global threshold.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "image/image.h"
#include "image/image_fixture.h"
#include "matrix/local_threshold.h"

namespace vyko {
namespace {

using test::sampleAt;
using test::setSample;

class LocalThreshold : public test::ImageFixture {
public:
    ImageBuffer *grey(int32_t width, int32_t height, const std::function<int(int, int)> &level) {
        ImageBuffer *image = make(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) setSample<uint8_t>(image, x, y, 0, static_cast<uint8_t>(level(x, y)));
        return image;
    }

    // Pixel (x, y) of `image` after `turns` clockwise quarter turns.
    static int turnedAt(const ImageBuffer *image, int turns, int x, int y) {
        const int w = image->width, h = image->height;
        switch (turns) {
        case 1: return sampleAt<uint8_t>(image, y, h - 1 - x, 0);
        case 2: return sampleAt<uint8_t>(image, w - 1 - x, h - 1 - y, 0);
        case 3: return sampleAt<uint8_t>(image, w - 1 - y, x, 0);
        default: return sampleAt<uint8_t>(image, x, y, 0);
        }
    }
};

// Modules of mid-grey texture under a gradient, on a crop whose sides are
// no multiple of the block: each pixel's threshold comes from the window
// around it, not from a block fixed to the crop's corner, so the crop of a
// turned image is the turned crop.
TEST_F(LocalThreshold, TurnsWithTheImage) {
    const int w = 203, h = 190;
    auto level = [](int x, int y) {
        const int module = ((x / 7 + y / 7) * 5 + (x / 7) * (y / 7)) % 3; // 0, 1 or 2
        const int base = 60 + 60 * module + (x * 13 + y * 29) % 41;
        return base * (400 - x - y / 2) / 400;
    };
    const ImageBuffer *source = grey(w, h, level);
    ImageBuffer *plain = fresh();
    ASSERT_EQ(cropAndBinarizeLocal(plain, source, 128, {0, 0}, w, h), IMAGE_OK);
    for (int turns = 1; turns < 4; ++turns) {
        const int tw = turns % 2 ? h : w, th = turns % 2 ? w : h;
        const ImageBuffer *turnedSource = grey(tw, th, [&](int x, int y) { return turnedAt(source, turns, x, y); });
        ImageBuffer *crop = fresh();
        ASSERT_EQ(cropAndBinarizeLocal(crop, turnedSource, 128, {0, 0}, tw, th), IMAGE_OK);
        int differ = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) differ += sampleAt<uint8_t>(crop, x, y, 0) != turnedAt(plain, turns, x, y);
        EXPECT_EQ(differ, 0) << "turned " << 90 * turns;
    }
}

// Without contrast the global threshold decides, as cropAndBinarize does.
TEST_F(LocalThreshold, FlatImageKeepsTheGlobalThreshold) {
    const ImageBuffer *source = grey(80, 70, [](int x, int y) { return 100 + (x + y) % 3; });
    for (const int t : {90, 101, 120}) {
        ImageBuffer *crop = fresh();
        ASSERT_EQ(cropAndBinarizeLocal(crop, source, t, {0, 0}, 80, 70), IMAGE_OK);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ(sampleAt<uint8_t>(crop, x, y, 0), 100 + (x + y) % 3 <= t ? 0 : 255) << t;
    }
}

} // namespace
} // namespace vyko
