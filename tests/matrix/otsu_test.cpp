#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <functional>
#include <random>
#include <vector>

#include "core/memory.h"
#include "image/image.h"
#include "image/image_fixture.h"
#include "matrix/local_threshold.h"
#include "matrix/otsu.h"

namespace vyko {
namespace {

using test::sampleAt;
using test::setSample;

class Otsu : public test::ImageFixture {
public:
    // A grey image whose pixel (x, y) is level(x, y).
    ImageBuffer *grey(int32_t width, int32_t height, const std::function<int(int, int)> &level) {
        ImageBuffer *image = make(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) setSample<uint8_t>(image, x, y, 0, static_cast<uint8_t>(level(x, y)));
        return image;
    }
};

// Two grey levels a < b: every t from a + 1 to b splits them alike, and the
// first maximum wins.
TEST_F(Otsu, TwoLevelsGiveTheLowerPlusOne) {
    const struct {
        int a, b, countA;
    } cases[] = {{0, 255, 50}, {10, 200, 90}, {10, 200, 3}, {100, 101, 40}, {254, 255, 1}, {0, 1, 99}};
    for (const auto &c : cases) {
        ImageBuffer *image = grey(10, 10, [&](int x, int y) { return y * 10 + x < c.countA ? c.a : c.b; });
        EXPECT_EQ(otsuThreshold(image), c.a + 1) << c.a << "/" << c.b;
    }
}

// The split scored at every level, exactly: the score n0 * n1 * (mean0 -
// mean1)^2 is D^2 / (n0 * n1) with D = N * s0 - n0 * S (counts n, moments
// s, totals N and S), whose numerator and denominator are exact integers
// for these small images; two different splits' scores differ far more
// than a double's rounding of the quotient. Images with gaps in their
// histogram, where empty levels repeat a score, give the same threshold,
// the first maximum.
int32_t referenceSplit(const std::vector<int> &levels) {
    int64_t count[256] = {};
    for (int v : levels) ++count[v];
    const auto total = static_cast<int64_t>(levels.size());
    int64_t moment = 0;
    for (int i = 0; i < 256; ++i) moment += i * count[i];
    double best = 0.0;
    int32_t bestIndex = 0;
    int64_t n0 = 0, s0 = 0;
    for (int32_t t = 0; t < 256; ++t) {
        if (t > 0) n0 += count[t - 1], s0 += (t - 1) * count[t - 1];
        const int64_t n1 = total - n0;
        if (n0 == 0 || n1 == 0) continue;
        const int64_t d = total * s0 - n0 * moment;
        const double score = static_cast<double>(d * d) / static_cast<double>(n0 * n1);
        if (score > best) best = score, bestIndex = t;
    }
    return bestIndex;
}

TEST_F(Otsu, SparseHistogramsSplitAsEveryLevelScored) {
    std::mt19937 random(17);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> palette(1 + random() % 12);
        for (int &v : palette) v = static_cast<int>(random() % 256);
        std::vector<int> levels(24 * 24);
        for (int &v : levels) v = palette[random() % palette.size()];
        ImageBuffer *image = grey(24, 24, [&](int x, int y) { return levels[static_cast<size_t>(y * 24 + x)]; });
        EXPECT_EQ(otsuThreshold(image), referenceSplit(levels)) << "trial " << trial;
    }
}

// Dense histograms (every level counted, as in a photograph) and two
// overlapping modes split as every level scored too.
TEST_F(Otsu, DenseHistogramsSplitAsEveryLevelScored) {
    std::mt19937 random(23);
    for (int trial = 0; trial < 60; ++trial) {
        const int darkMean = static_cast<int>(random() % 128), lightMean = 128 + static_cast<int>(random() % 128);
        const int spread = 1 + static_cast<int>(random() % 90);
        std::vector<int> levels(24 * 24);
        for (int &v : levels) {
            const int mean = random() % 3 == 0 ? darkMean : lightMean;
            v = std::clamp(mean + static_cast<int>(random() % (2 * spread + 1)) - spread, 0, 255);
        }
        ImageBuffer *image = grey(24, 24, [&](int x, int y) { return levels[static_cast<size_t>(y * 24 + x)]; });
        EXPECT_EQ(otsuThreshold(image), referenceSplit(levels)) << "trial " << trial;
    }
}

TEST_F(Otsu, SingleLevelGivesZero) {
    for (int level : {0, 77, 255}) {
        ImageBuffer *image = grey(7, 3, [&](int, int) { return level; });
        EXPECT_EQ(otsuThreshold(image), 0) << level;
    }
}

// 100 pixels at 10, 10 at 100, 100 at 200: putting the small middle group
// with the dark class separates better (score 8245 against 8163).
TEST_F(Otsu, ThreeLevelsSplitWhereTheVarianceIsLargest) {
    ImageBuffer *image = grey(21, 10, [](int x, int y) {
        int i = y * 21 + x;
        return i < 100 ? 10 : i < 110 ? 100 : 200;
    });
    EXPECT_EQ(otsuThreshold(image), 101);
}

TEST_F(Otsu, NothingToCountGivesZero) {
    EXPECT_EQ(otsuThreshold(nullptr), 0);
    EXPECT_EQ(otsuThreshold(fresh()), 0);
    ImageBuffer *image = grey(4, 4, [](int x, int) { return x < 2 ? 20 : 220; });
    EXPECT_EQ(otsuThresholdInRect(image, PixelRect{1, 1, 0, 2}), 0);
    EXPECT_EQ(otsuThresholdInRect(nullptr, PixelRect{0, 0, 1, 1}), 0);
    ImageBuffer *wide = make(4, 4, PIXEL_GREY, SAMPLE_U16);
    EXPECT_EQ(otsuThreshold(wide), 0);
}

// Padding bytes at the end of each row are not pixels: here they would
// outnumber the pixels and move the split to 61.
TEST_F(Otsu, RowPaddingIsNotCounted) {
    std::vector<uint8_t> memory(8 * 4, 255);
    for (int y = 0; y < 4; ++y) {
        memory[y * 8] = 50;
        memory[y * 8 + 1] = 60;
    }
    ImageBuffer *image = fresh();
    ASSERT_EQ(imageWrap(image, 2, 4, PIXEL_GREY, SAMPLE_U8, 8, memory.data()), STATUS_OK);
    EXPECT_EQ(otsuThreshold(image), 51);
}

// Rows are counted eight pixels a step and the rest one by one: rects of
// widths on both sides of each step, at an odd column, against every level
// scored over the rect's own pixels, with the levels it holds.
TEST_F(Otsu, RectsOfEveryWidthSplitAsTheirPixels) {
    std::mt19937 random(29);
    std::vector<int> all(40 * 12);
    for (int &v : all) v = random() % 4 == 0 ? static_cast<int>(random() % 80) : 120 + static_cast<int>(random() % 136);
    ImageBuffer *image = grey(40, 12, [&](int x, int y) { return all[static_cast<size_t>(y * 40 + x)]; });
    for (int w : {1, 3, 7, 8, 9, 15, 16, 17, 23, 33}) {
        const PixelRect r{3, 2, w, 7};
        std::vector<int> levels;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) levels.push_back(all[static_cast<size_t>(y * 40 + x)]);
        const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
        const OtsuSplit split = otsuSplitInRect(image, r);
        EXPECT_EQ(split.threshold, referenceSplit(levels)) << "width " << w;
        EXPECT_EQ(split.low, *low) << "width " << w;
        EXPECT_EQ(split.high, *high) << "width " << w;
        std::vector<int> distinct = levels;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(split.levels, std::unique(distinct.begin(), distinct.end()) - distinct.begin()) << "width " << w;
    }
}

// The windowed estimator sees exactly the window: the same as the whole-image
// estimator on a sub-image of that window.
TEST_F(Otsu, RectCountsOnlyItsPixels) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(0, 40);
    ImageBuffer *image = grey(40, 30, [&](int x, int y) {
        return ((x / 5 + y / 4) % 2 == 0 ? 40 : 190) + noise(rng) + (x > 25 ? 20 : 0);
    });
    const PixelRect rects[] = {{0, 0, 40, 30}, {3, 2, 17, 11}, {26, 0, 14, 30}, {10, 20, 1, 1}, {0, 29, 40, 1}};
    for (const PixelRect &r : rects) {
        ImageBuffer *window = fresh();
        ASSERT_EQ(imageSubImage(window, r.x, r.y, r.w, r.h, image), STATUS_OK);
        EXPECT_EQ(otsuThresholdInRect(image, r), otsuThreshold(window)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    // Only the left half is two-level; the right half would change the split.
    ImageBuffer *halves = grey(20, 10, [](int x, int y) { return x < 10 ? (y < 5 ? 30 : 90) : 250; });
    EXPECT_EQ(otsuThresholdInRect(halves, PixelRect{0, 0, 10, 10}), 31);
    EXPECT_NE(otsuThreshold(halves), 31);
}

TEST_F(Otsu, RectReachingPastTheImageCountsTheInsidePart) {
    ImageBuffer *image = grey(10, 10, [](int x, int y) { return (x + y) % 3 == 0 ? 20 : 120 + x * 5; });
    ImageBuffer *window = fresh();
    ASSERT_EQ(imageSubImage(window, 4, 6, 6, 4, image), STATUS_OK);
    EXPECT_EQ(otsuThresholdInRect(image, PixelRect{4, 6, 100, 100}), otsuThreshold(window));
    EXPECT_EQ(otsuThresholdInRect(image, PixelRect{-50, -50, 20, 20}), 0);
    EXPECT_EQ(otsuThresholdInRect(image, PixelRect{INT32_MAX, 0, INT32_MAX, 5}), 0);
}

// Source: a window of a larger image, so that its stride is not its width.
class Crop : public Otsu {
public:
    static constexpr int SOURCE_W = 6;
    static constexpr int SOURCE_H = 5;
    static int level(int x, int y) { return (x * 45 + y * 17) % 256; }

    ImageBuffer *windowSource() {
        ImageBuffer *big = grey(SOURCE_W + 5, SOURCE_H + 3, [](int x, int y) {
            return x >= 2 && y >= 1 && x < 2 + SOURCE_W && y < 1 + SOURCE_H ? level(x - 2, y - 1) : 0;
        });
        ImageBuffer *window = fresh();
        EXPECT_EQ(imageSubImage(window, 2, 1, SOURCE_W, SOURCE_H, big), STATUS_OK);
        return window;
    }

    // Every pixel of dst against the rule: 0 at or below t inside the source,
    // 255 above t and outside.
    void expectCrop(const ImageBuffer *dst, Point topLeft, int t) {
        for (int j = 0; j < dst->height; ++j)
            for (int i = 0; i < dst->width; ++i) {
                int x = topLeft.x + i, y = topLeft.y + j;
                bool inside = x >= 0 && y >= 0 && x < SOURCE_W && y < SOURCE_H;
                int expected = inside && level(x, y) <= t ? 0 : 255;
                ASSERT_EQ(sampleAt<uint8_t>(dst, i, j, 0), expected) << "at " << i << "," << j;
            }
    }
};

TEST_F(Crop, PadsEveryBorderAndHandlesBoxesOutside) {
    const struct {
        const char *name;
        Point topLeft;
        int32_t right, bottom;
    } cases[] = {
        {"inside", {1, 1}, 5, 4},        {"whole", {0, 0}, 6, 5},
        {"past left", {-3, 1}, 2, 4},    {"past right", {3, 0}, 10, 5},
        {"past top", {1, -2}, 4, 3},     {"past bottom", {0, 3}, 6, 9},
        {"all sides", {-2, -3}, 9, 8},   {"outside left", {-9, 0}, -2, 5},
        {"outside right", {6, 0}, 9, 5}, {"outside above", {0, -4}, 6, 0},
        {"outside below", {2, 5}, 5, 7}, {"far away", {100000, -100000}, 100004, -99997},
    };
    ImageBuffer *source = windowSource();
    for (int t : {100, 0, 255, -1}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            ImageBuffer *dst = fresh();
            ASSERT_EQ(cropAndBinarize(dst, source, t, c.topLeft, Point{c.right, c.topLeft.y},
                                      Point{c.topLeft.x, c.bottom}),
                      STATUS_OK);
            ASSERT_EQ(dst->width, c.right - c.topLeft.x);
            ASSERT_EQ(dst->height, c.bottom - c.topLeft.y);
            EXPECT_EQ(dst->pixelFormat, PIXEL_GREY);
            EXPECT_EQ(dst->sampleType, SAMPLE_U8);
            expectCrop(dst, c.topLeft, t);
        }
    }
}

// Only topLeft.x, topLeft.y, topRight.x and bottomLeft.y span the box.
TEST_F(Crop, IgnoresTheUnusedCornerCoordinates) {
    ImageBuffer *source = windowSource();
    ImageBuffer *dst = fresh();
    ASSERT_EQ(cropAndBinarize(dst, source, 90, Point{1, 2}, Point{5, 99}, Point{-40, 4}), STATUS_OK);
    EXPECT_EQ(dst->width, 4);
    EXPECT_EQ(dst->height, 2);
    expectCrop(dst, Point{1, 2}, 90);
}

TEST_F(Crop, TwoLevelImageThroughItsOwnThreshold) {
    const struct {
        int a, b;
        bool allDark;
    } cases[] = {{30, 200, false}, {100, 101, true}, {0, 255, false}};
    for (const auto &c : cases) {
        ImageBuffer *image = grey(8, 6, [&](int x, int y) { return (x + y) % 2 ? c.a : c.b; });
        int t = otsuThreshold(image);
        ImageBuffer *dst = fresh();
        ASSERT_GE(cropAndBinarize(dst, image, t, Point{0, 0}, Point{8, 0}, Point{0, 6}), 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                int expected = c.allDark || (x + y) % 2 ? 0 : 255;
                EXPECT_EQ(sampleAt<uint8_t>(dst, x, y, 0), expected) << c.a << "/" << c.b;
            }
    }
    // A uniform image gives t = 0: zero stays dark, anything else is light.
    ImageBuffer *uniform = grey(3, 2, [](int, int) { return 77; });
    ImageBuffer *mixed = grey(3, 2, [](int x, int) { return x * 60; });
    int t = otsuThreshold(uniform);
    EXPECT_EQ(t, 0);
    ImageBuffer *dst = fresh();
    ASSERT_EQ(cropAndBinarize(dst, mixed, t, Point{0, 0}, Point{3, 0}, Point{0, 2}), STATUS_OK);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(sampleAt<uint8_t>(dst, x, 1, 0), x == 0 ? 0 : 255);
}

// Rows long enough for the comparison many pixels at a time, holding every
// level, cut at every threshold and beyond both ends.
TEST_F(Crop, EveryLevelAgainstEveryThreshold) {
    ImageBuffer *ramp = grey(256, 2, [](int x, int y) { return y == 0 ? x : 255 - x; });
    ImageBuffer *dst = fresh();
    for (int t = -2; t <= 257; ++t) {
        ASSERT_EQ(cropAndBinarize(dst, ramp, t, Point{-3, 0}, Point{259, 0}, Point{-3, 2}), STATUS_OK);
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < 262; ++i) {
                const int x = i - 3;
                const int level = y == 0 ? x : 255 - x;
                const int expected = x >= 0 && x < 256 && level <= t ? 0 : 255;
                ASSERT_EQ(sampleAt<uint8_t>(dst, i, y, 0), expected) << "t " << t << " at " << i << "," << y;
            }
    }
}

TEST_F(Crop, EmptyBoxesAllocateNothingToWrite) {
    ImageBuffer *source = windowSource();
    ImageBuffer *dst = fresh();
    EXPECT_EQ(cropAndBinarize(dst, source, 10, Point{2, 2}, Point{2, 2}, Point{2, 5}), STATUS_OK);
    EXPECT_EQ(dst->width, 0);
    EXPECT_EQ(dst->height, 3);
    EXPECT_EQ(cropAndBinarize(dst, source, 10, Point{2, 2}, Point{4, 2}, Point{2, 2}), STATUS_OK);
    EXPECT_EQ(dst->width, 2);
    EXPECT_EQ(dst->height, 0);
}

TEST_F(Crop, RefusesBadArgumentsWithoutWriting) {
    ImageBuffer *source = windowSource();
    ImageBuffer *dst = fresh();
    Point tl{0, 0}, tr{3, 0}, bl{0, 3};
    EXPECT_EQ(cropAndBinarize(nullptr, source, 10, tl, tr, bl), STATUS_NULL_POINTER);
    EXPECT_EQ(cropAndBinarize(dst, nullptr, 10, tl, tr, bl), STATUS_NULL_POINTER);
    EXPECT_EQ(cropAndBinarize(dst, source, 10, tl, Point{-1, 0}, bl), STATUS_BAD_VALUE);
    EXPECT_EQ(cropAndBinarize(dst, source, 10, tl, tr, Point{0, -1}), STATUS_BAD_VALUE);
    EXPECT_EQ(cropAndBinarize(dst, source, 10, Point{INT32_MIN, 0}, Point{INT32_MAX, 0}, bl),
              STATUS_BAD_VALUE);
    EXPECT_EQ(dst->pixels, nullptr);
    ImageBuffer *grey16 = make(4, 4, PIXEL_GREY, SAMPLE_U16);
    ImageBuffer *rgb = make(4, 4, PIXEL_RGB, SAMPLE_U8);
    EXPECT_EQ(cropAndBinarize(dst, grey16, 10, tl, tr, bl), STATUS_BAD_VALUE);
    EXPECT_EQ(cropAndBinarize(dst, rgb, 10, tl, tr, bl), STATUS_BAD_VALUE);
    ImageBuffer *same = make(3, 3);
    EXPECT_EQ(cropAndBinarize(same, same, 10, tl, tr, bl), STATUS_BAD_VALUE);
    EXPECT_EQ(dst->pixels, nullptr);
}

TEST_F(Crop, FailedAllocationLeavesAnEmptyImage) {
    ImageBuffer *source = windowSource();
    ImageBuffer *dst = make(2, 2);
    setAllocationFailure(1);
    EXPECT_EQ(cropAndBinarize(dst, source, 10, Point{0, 0}, Point{5, 0}, Point{0, 4}), STATUS_NO_MEMORY);
    setAllocationFailure(0);
    EXPECT_EQ(dst->pixels, nullptr);
    EXPECT_EQ(dst->width, 0);
}

// A destination that already has the shape keeps its memory; only the pixels
// of each row are written, stepping by the destination's own stride.
TEST_F(Crop, ReusedDestinationKeepsItsRowPadding) {
    ImageBuffer *source = windowSource();
    ImageBuffer *dst = make(5, 3);
    ASSERT_EQ(dst->rowBytes, 8);
    std::memset(dst->pixels, 0xAB, static_cast<std::size_t>(dst->rowBytes) * 3);
    EXPECT_EQ(cropAndBinarize(dst, source, 120, Point{1, 1}, Point{6, 1}, Point{1, 4}), STATUS_OK);
    expectCrop(dst, Point{1, 1}, 120);
    for (int y = 0; y < 3; ++y)
        for (int pad = 5; pad < 8; ++pad) EXPECT_EQ(dst->pixels[y * 8 + pad], 0xAB);
}


// The local crop pixel by pixel: blocks of a thirty-second of the shorter
// side (8 to 64), light outside the source; where the 5 x 5 blocks around a
// pixel's block span 32 grey levels, the pixel is dark below the mean of the
// window of that span centred on it (t decides at the mean exactly), and
// against t elsewhere.
std::vector<uint8_t> referenceLocalCrop(const ImageBuffer *source, int t, Point topLeft, int w, int h) {
    auto at = [&](int x, int y) {
        x += topLeft.x, y += topLeft.y;
        return x < 0 || y < 0 || x >= source->width || y >= source->height ? 255 : sampleAt<uint8_t>(source, x, y, 0);
    };
    const int block = std::clamp(std::min(w, h) / 32, 8, 64), half = 2 * block + block / 2;
    // Whether the 5 x 5 blocks around each block span 32 grey levels.
    const int bw = (w + block - 1) / block, bh = (h + block - 1) / block;
    std::vector<bool> spans(static_cast<size_t>(bw) * bh);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int low = 255, high = 0;
            for (int v = std::max(0, (by - 2) * block); v < std::min(h, (by + 3) * block); ++v)
                for (int u = std::max(0, (bx - 2) * block); u < std::min(w, (bx + 3) * block); ++u)
                    low = std::min(low, at(u, v)), high = std::max(high, at(u, v));
            spans[static_cast<size_t>(by) * bw + bx] = high - low >= 32;
        }
    auto contrasted = [&](int bx, int by) { return spans[static_cast<size_t>(by) * bw + bx]; };
    // Sums of the crop's levels above and left of each point.
    std::vector<int64_t> table(static_cast<size_t>(w + 1) * (h + 1), 0);
    auto summed = [&](int x, int y) -> int64_t & { return table[static_cast<size_t>(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) summed(x + 1, y + 1) = at(x, y) + summed(x, y + 1) + summed(x + 1, y) - summed(x, y);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int level = at(x, y);
            bool dark = level <= t;
            if (contrasted(x / block, y / block)) {
                // Against the mean of the window centred on the pixel; at
                // the mean exactly the global threshold decides.
                const int x0 = std::max(0, x - half), x1 = std::min(w, x + half + 1);
                const int y0 = std::max(0, y - half), y1 = std::min(h, y + half + 1);
                const int64_t sum = summed(x1, y1) - summed(x0, y1) - summed(x1, y0) + summed(x0, y0);
                const int64_t count = int64_t{x1 - x0} * (y1 - y0);
                dark = level * count < sum || (level * count == sum && level <= t);
            }
            out[static_cast<size_t>(y) * w + x] = dark ? 0 : 255;
        }
    return out;
}

class LocalCrop : public Otsu {
public:
    struct Box {
        const char *name;
        Point topLeft;
        int32_t w, h;
    };
    static constexpr Box BOXES[] = {
        {"inside", {7, 5}, 50, 40},      {"whole", {0, 0}, 90, 70},     {"past left and top", {-13, -9}, 60, 50},
        {"past right and bottom", {40, 30}, 75, 66}, {"all round", {-30, -20}, 150, 110}, {"one row", {3, 69}, 80, 1},
        {"outside", {200, 0}, 20, 20},
    };

    void expectReference(const ImageBuffer *source, int t, bool expectChanged) {
        for (const Box &box : BOXES) {
            SCOPED_TRACE(box.name);
            ImageBuffer *dst = fresh();
            bool changed = !expectChanged;
            ASSERT_EQ(cropAndBinarizeLocal(dst, source, t, box.topLeft, box.w, box.h, &changed), STATUS_OK);
            const std::vector<uint8_t> expected = referenceLocalCrop(source, t, box.topLeft, box.w, box.h);
            int wrong = 0;
            bool differsFromGlobal = false;
            for (int y = 0; y < box.h; ++y)
                for (int x = 0; x < box.w; ++x) {
                    const int sx = box.topLeft.x + x, sy = box.topLeft.y + y;
                    const bool inside = sx >= 0 && sy >= 0 && sx < source->width && sy < source->height;
                    const uint8_t global = inside && sampleAt<uint8_t>(source, sx, sy, 0) <= t ? 0 : 255;
                    const uint8_t got = sampleAt<uint8_t>(dst, x, y, 0);
                    wrong += got != expected[static_cast<size_t>(y) * box.w + x] ? 1 : 0;
                    differsFromGlobal = differsFromGlobal || got != global;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(changed, differsFromGlobal);
            if (std::string(box.name) != "outside") {
                EXPECT_EQ(changed, expectChanged);
            }
        }
    }
};

// Under a shadow no one threshold serves: the local crop differs from the
// global one, and matches the rule at every border of the source.
TEST_F(LocalCrop, FollowsTheShadowAndPadsEveryBorder) {
    ImageBuffer *source = grey(90, 70, [](int x, int y) {
        const int shade = x * 2 + y; // darker to the right and down
        return std::clamp(((x / 3 + y / 3) % 2 == 0 ? 60 : 230) - shade, 0, 255);
    });
    expectReference(source, 100, true);
}

// A page of two levels gives the same crop at any threshold between them:
// the local crop says so, and the photograph reader skips reading it again.
TEST_F(LocalCrop, TwoLevelPageLeavesTheGlobalCropUnchanged) {
    ImageBuffer *source = grey(90, 70, [](int x, int y) { return ((x / 2) ^ (y / 5)) & 1 ? 0 : 255; });
    expectReference(source, 1, false);
}

// The predicate that spares the second crop holds only where the local
// crop is the global one: pages of two levels (light 255 or not, boxes
// inside the source and past it) and of three.
TEST_F(LocalCrop, SameAsGlobalOnlyWhereNothingChanges) {
    std::mt19937 random(11);
    int spared = 0, needed = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int levels[3] = {static_cast<int>(random() % 100), 100 + static_cast<int>(random() % 156),
                               trial % 3 == 0 ? 255 : 60 + static_cast<int>(random() % 100)};
        const int used = trial % 4 == 0 ? 3 : 2;
        const int cell = 1 + static_cast<int>(random() % 6);
        ImageBuffer *source = grey(64, 48, [&](int x, int y) {
            const uint32_t h = static_cast<uint32_t>((x / cell) * 7919 + (y / cell) * 104729 + trial * 31);
            return levels[(h ^ (h >> 7)) % used];
        });
        const Point topLeft{static_cast<int32_t>(random() % 80) - 20, static_cast<int32_t>(random() % 60) - 15};
        const int32_t w = 8 + static_cast<int32_t>(random() % 60), h = 8 + static_cast<int32_t>(random() % 50);
        const bool inside = topLeft.x >= 0 && topLeft.y >= 0 && topLeft.x + w <= 64 && topLeft.y + h <= 48;
        const PixelRect clipped{std::max(topLeft.x, 0), std::max(topLeft.y, 0),
                                std::min(topLeft.x + w, 64) - std::max(topLeft.x, 0),
                                std::min(topLeft.y + h, 48) - std::max(topLeft.y, 0)};
        if (clipped.w <= 0 || clipped.h <= 0) continue;
        const OtsuSplit split = otsuSplitInRect(source, clipped);
        EXPECT_EQ(split.threshold, otsuThresholdInRect(source, clipped));
        ImageBuffer *dst = fresh();
        bool changed = false;
        ASSERT_EQ(cropAndBinarizeLocal(dst, source, split.threshold, topLeft, w, h, &changed), STATUS_OK);
        if (localCropSameAsGlobal(split, inside)) {
            EXPECT_FALSE(changed) << "trial " << trial;
            ++spared;
        } else {
            needed += changed ? 1 : 0;
        }
    }
    // Both sides of the predicate were exercised.
    EXPECT_GT(spared, 20);
    EXPECT_GT(needed, 20);
}

// Dark 40 and light 200 beside the light 255 outside the source: a
// neighbourhood at the border has a mean above 200, so the local crop
// darkens pixels the global threshold leaves light.
TEST_F(LocalCrop, LightBelow255BesideTheBorderChanges) {
    ImageBuffer *source = grey(64, 64, [](int x, int y) { return (x + y) % 9 == 0 ? 40 : 200; });
    const OtsuSplit split = otsuSplitInRect(source, PixelRect{0, 0, 64, 64});
    EXPECT_EQ(split.levels, 2);
    EXPECT_EQ(split.low, 40);
    EXPECT_EQ(split.high, 200);
    EXPECT_FALSE(localCropSameAsGlobal(split, false));
    EXPECT_TRUE(localCropSameAsGlobal(split, true));
    ImageBuffer *dst = fresh();
    bool changed = false;
    ASSERT_EQ(cropAndBinarizeLocal(dst, source, split.threshold, Point{-40, -40}, 104, 104, &changed), STATUS_OK);
    EXPECT_TRUE(changed);
}

// A flat grey source: only the light outside gives a neighbourhood
// contrast, on whichever side the box passes the border, and the pixels
// beside it fall below their window's mean.
TEST_F(LocalCrop, FlatSourceDarkensBesideEachLightBorder) {
    ImageBuffer *source = grey(90, 70, [](int, int) { return 100; });
    const Box boxes[] = {{"past left", {-20, 10}, 60, 50},
                         {"past right", {50, 10}, 60, 50},
                         {"past top", {10, -20}, 60, 50},
                         {"past bottom", {10, 40}, 60, 50}};
    for (const Box &box : boxes) {
        SCOPED_TRACE(box.name);
        ImageBuffer *dst = fresh();
        bool changed = false;
        ASSERT_EQ(cropAndBinarizeLocal(dst, source, 50, box.topLeft, box.w, box.h, &changed), STATUS_OK);
        EXPECT_TRUE(changed);
        const std::vector<uint8_t> expected = referenceLocalCrop(source, 50, box.topLeft, box.w, box.h);
        int wrong = 0;
        for (int y = 0; y < box.h; ++y)
            for (int x = 0; x < box.w; ++x)
                wrong += sampleAt<uint8_t>(dst, x, y, 0) != expected[static_cast<size_t>(y) * box.w + x] ? 1 : 0;
        EXPECT_EQ(wrong, 0);
    }
}

// Modules of mid-grey texture under a gradient, on a crop whose sides are
// no multiple of the block: each pixel's threshold comes from the window
// around it, not from a block fixed to the crop's corner, so the crop of a
// turned image is the turned crop.
TEST_F(LocalCrop, TurnsWithTheImage) {
    const int w = 203, h = 190;
    ImageBuffer *source = grey(w, h, [](int x, int y) {
        const int module = ((x / 7 + y / 7) * 5 + (x / 7) * (y / 7)) % 3; // 0, 1 or 2
        const int base = 60 + 60 * module + (x * 13 + y * 29) % 41;
        return base * (400 - x - y / 2) / 400;
    });
    // Pixel (x, y) of `image` after `turns` clockwise quarter turns.
    auto turnedAt = [](const ImageBuffer *image, int turns, int x, int y) {
        const int iw = image->width, ih = image->height;
        switch (turns) {
        case 1: return sampleAt<uint8_t>(image, y, ih - 1 - x, 0);
        case 2: return sampleAt<uint8_t>(image, iw - 1 - x, ih - 1 - y, 0);
        default: return sampleAt<uint8_t>(image, iw - 1 - y, x, 0);
        }
    };
    ImageBuffer *plain = fresh();
    ASSERT_EQ(cropAndBinarizeLocal(plain, source, 128, {0, 0}, w, h), STATUS_OK);
    for (int turns = 1; turns < 4; ++turns) {
        const int tw = turns % 2 ? h : w, th = turns % 2 ? w : h;
        ImageBuffer *turned = grey(tw, th, [&](int x, int y) { return turnedAt(source, turns, x, y); });
        ImageBuffer *crop = fresh();
        ASSERT_EQ(cropAndBinarizeLocal(crop, turned, 128, {0, 0}, tw, th), STATUS_OK);
        int differ = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) differ += sampleAt<uint8_t>(crop, x, y, 0) != turnedAt(plain, turns, x, y);
        EXPECT_EQ(differ, 0) << "turned " << 90 * turns;
    }
}

// Every working buffer refused in turn: the crop, the block ranges and the
// column ranges, the contrast flags, the window sums and the row copies.
TEST_F(LocalCrop, FailedAllocationIsReported) {
    ImageBuffer *source = grey(40, 40, [](int x, int) { return x * 6; });
    for (int failAt = 1; failAt <= 8; ++failAt) {
        ImageBuffer *dst = fresh();
        setAllocationFailure(failAt);
        EXPECT_EQ(cropAndBinarizeLocal(dst, source, 100, Point{0, 0}, 40, 40), STATUS_NO_MEMORY) << failAt;
        setAllocationFailure(0);
    }
}

// The rows are read a byte per pixel: a source of three channels is
// refused, as the plain crop refuses it, before anything is written.
TEST_F(LocalCrop, RefusesASourceOfSeveralChannels) {
    ImageBuffer *source = make(40, 40, PIXEL_RGB);
    ImageBuffer *dst = fresh();
    EXPECT_EQ(cropAndBinarizeLocal(dst, source, 100, Point{0, 0}, 40, 40), STATUS_BAD_VALUE);
    EXPECT_EQ(dst->pixels, nullptr);
}

} // namespace
} // namespace vyko
