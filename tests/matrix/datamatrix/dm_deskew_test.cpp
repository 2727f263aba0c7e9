#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "matrix/datamatrix/dm_deskew.h"
#include "matrix/datamatrix/dm_test_symbols.h"

namespace vyko {
namespace {

using test::GRID_DARK;
using test::GRID_LIGHT;
using test::GridImage;

int darkInRow(const ImageBuffer *image, int y) {
    int n = 0;
    for (int x = 0; x < image->width; ++x) n += image->pixels[y * image->rowBytes + x] < 128 ? 1 : 0;
    return n;
}

int densestRowCount(const ImageBuffer *image) {
    int best = 0;
    for (int y = 0; y < image->height; ++y) best = std::max(best, darkInRow(image, y));
    return best;
}

int darkCount(const ImageBuffer *image) {
    int n = 0;
    for (int y = 0; y < image->height; ++y) n += darkInRow(image, y);
    return n;
}

uint8_t at(const ImageBuffer *image, int x, int y) {
    return image->pixels[y * image->rowBytes + x];
}

// An L finder: a solid bar along the bottom and a shorter one up the left.
GridImage lShape(int size, int thickness) {
    GridImage g(size, size);
    const int margin = size / 8;
    g.fillRect(margin, size - margin - thickness, size - 2 * margin, thickness, GRID_DARK);
    g.fillRect(margin, 2 * margin, thickness, size - 3 * margin, GRID_DARK);
    return g;
}

// ---- rotateImage --------------------------------------------------------------

TEST(DmDeskew, AngleZeroHandsBackTheSourceWithAReference) {
    GridImage g(20, 10);
    int32_t width = -7, height = -7;
    {
        ImageHolder out;
        ASSERT_EQ(rotateImage(g.image(), 0, out, &width, &height), STATUS_OK);
        EXPECT_EQ(out.get(), g.image());
        EXPECT_EQ(g.image()->refCount, 2);
    }
    EXPECT_EQ(g.image()->refCount, 1);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
}

// The canvas grows each side by an even number of pixels toward the extent
// of the turned corners: 20 x 10 at 90 degrees spans 10 x 20, which gives
// 10 x 18 (the height gains 2 * trunc(9 / 2)); 40 x 40 at 45 degrees has
// its corners at x = -7 and 47, so the width gains 2 * trunc(14 / 2).
TEST(DmDeskew, CanvasSizeFollowsTheTurnedCorners) {
    struct Case {
        int width, height, angle, canvasWidth, canvasHeight;
    };
    const Case cases[] = {{20, 10, 90, 10, 18},  {20, 10, -90, 10, 18}, {40, 40, 45, 54, 54},
                          {30, 30, 180, 30, 30}, {2, 1, 90, 1, 1},      {100, 50, 5, 102, 56}};
    for (const Case &c : cases) {
        GridImage g(c.width, c.height);
        ImageHolder out;
        int32_t width = 0, height = 0;
        ASSERT_EQ(rotateImage(g.image(), c.angle, out, &width, &height), STATUS_OK);
        EXPECT_EQ(width, c.canvasWidth) << c.width << "x" << c.height << " at " << c.angle;
        EXPECT_EQ(height, c.canvasHeight) << c.width << "x" << c.height << " at " << c.angle;
        EXPECT_EQ(out->width, width);
        EXPECT_EQ(out->height, height);
    }
}

// Positive angles turn counterclockwise on screen about the centre; area is
// kept and the uncovered canvas is light.
TEST(DmDeskew, PositiveAnglesTurnCounterclockwise) {
    GridImage g(41, 41);
    g.fillRect(30, 18, 8, 5, GRID_DARK); // right of the centre
    ImageHolder out;
    int32_t width = 0, height = 0;
    ASSERT_EQ(rotateImage(g.image(), 90, out, &width, &height), STATUS_OK);
    // Now above the centre: rows about 3 to 10, columns about 18 to 22.
    EXPECT_EQ(at(out.get(), 20, 6), 0);
    EXPECT_EQ(at(out.get(), 34, 20), 255);
    EXPECT_NEAR(darkCount(out.get()), 40, 6);
    ASSERT_EQ(rotateImage(g.image(), 30, out, &width, &height), STATUS_OK);
    EXPECT_NEAR(darkCount(out.get()), 40, 8);
    EXPECT_EQ(at(out.get(), 0, 0), 255);
}

// The canvas pixel (x, y) shows the source pixel that the inverse of the
// single-precision forward map takes it to, truncated: the map of the
// header, divided out for every pixel. Odd and even sides, quarter turns
// (whose inverse positions fall on whole pixels) and the angles between.
TEST(DmDeskew, EveryCanvasPixelShowsTheTruncatedInverseMap) {
    std::mt19937 random(17);
    for (const int angle : {1, -3, 5, 30, 45, -45, 89, 90, -90, 91, 135, 180, 270, 359}) {
        for (const auto &[w, h] : {std::pair{37, 23}, std::pair{40, 40}, std::pair{64, 9}}) {
            GridImage g(w, h);
            for (uint8_t &v : g.pixels) v = static_cast<uint8_t>(random() % 256);
            ImageHolder out;
            int32_t width = 0, height = 0;
            ASSERT_EQ(rotateImage(g.image(), angle, out, &width, &height), STATUS_OK);
            const float r = static_cast<float>(angle * 3.1415926 / 180.0);
            const float c = std::cos(r), s = std::sin(r);
            const int cx = w / 2, cy = h / 2;
            const float tx = cx * (1.0f - c) - s * cy, ty = cy * (1.0f - c) + s * cx;
            const double dc = c, ds = s, d = ds * ds + dc * dc;
            int differing = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double qx = x - (width * 0.5 - cx) - tx, qy = y - (height * 0.5 - cy) - ty;
                    const double sx = std::trunc((dc * qx - ds * qy) / d), sy = std::trunc((ds * qx + dc * qy) / d);
                    const bool inside = sx >= 0.0 && sy >= 0.0 && sx < w && sy < h;
                    const uint8_t expected = inside ? g.at(static_cast<int>(sx), static_cast<int>(sy)) : 255;
                    differing += at(out.get(), x, y) != expected ? 1 : 0;
                }
            EXPECT_EQ(differing, 0) << w << "x" << h << " at " << angle;
        }
    }
}

TEST(DmDeskew, RefusesImagesItCannotTurn) {
    ImageHolder out;
    int32_t width = 0, height = 0;
    EXPECT_EQ(rotateImage(nullptr, 10, out, &width, &height), STATUS_NULL_POINTER);
    GridImage g(8, 8);
    ImageBuffer wide = *g.image();
    wide.sampleType = SAMPLE_F32;
    EXPECT_EQ(rotateImage(&wide, 10, out, &width, &height), STATUS_BAD_VALUE);
    EXPECT_EQ(out.get(), nullptr);
}

// ---- rotateAndTrim --------------------------------------------------------------

TEST(DmDeskew, TrimKeepsTheDarkContentWithATenthAsMargin) {
    struct Case {
        int x, y, w, h; // dark block in a 60 x 40 image
        int cropX, cropY, cropW, cropH;
    };
    const Case cases[] = {
        {10, 10, 20, 10, 8, 9, 24, 12}, // margins 2 and 1
        {0, 0, 20, 10, 0, 0, 22, 11},   // clipped at the top-left
        {5, 2, 55, 38, 0, 0, 60, 40},   // margins capped at 5, clipped
        {30, 20, 3, 3, 30, 20, 3, 3},   // a tenth of 3 is no margin
    };
    for (const Case &c : cases) {
        GridImage g(60, 40);
        g.fillRect(c.x, c.y, c.w, c.h, GRID_DARK);
        RotatedCrop crop;
        ASSERT_EQ(rotateAndTrim(g.image(), 0, crop), STATUS_OK);
        EXPECT_EQ(crop.originX, c.cropX);
        EXPECT_EQ(crop.originY, c.cropY);
        EXPECT_EQ(crop.image->width, c.cropW);
        EXPECT_EQ(crop.image->height, c.cropH);
        EXPECT_EQ(crop.canvasWidth, 60);
        EXPECT_EQ(crop.canvasHeight, 40);
        EXPECT_EQ(darkCount(crop.image.get()), c.w * c.h);
    }
    GridImage blank(10, 10);
    RotatedCrop crop;
    EXPECT_EQ(rotateAndTrim(blank.image(), 15, crop), STATUS_BAD_VALUE);
    EXPECT_EQ(crop.image.get(), nullptr);
}

// ---- estimateSkew ---------------------------------------------------------------

TEST(DmDeskew, UprightLKeepsAngleZeroAndTheCropItself) {
    GridImage g = lShape(80, 2);
    RotatedCrop out;
    ASSERT_EQ(estimateSkew(g.image(), 128, out), STATUS_OK);
    EXPECT_EQ(out.angle, 0);
    EXPECT_EQ(out.image.get(), g.image());
    EXPECT_EQ(out.originX, 0);
    EXPECT_EQ(out.canvasWidth, 80);
}

test::GreyImage greyOf(const GridImage &g) {
    test::GreyImage grey;
    grey.width = g.width;
    grey.height = g.height;
    grey.pixels = g.pixels;
    return grey;
}

// An L turned by some angle is turned back so that its long bar lies in one
// row. The fine search moves off the coarse angle only for a narrower peak,
// so it may stop up to two degrees short of the exact angle.
TEST(DmDeskew, TurnedLIsTurnedBack) {
    for (int turn : {-33, -12, 7, 20, 41}) {
        SCOPED_TRACE("turned by " + std::to_string(turn));
        const GridImage upright = lShape(80, 3);
        GridImage turned = test::dmBinarize(test::rotateBilinear(greyOf(upright), turn));
        RotatedCrop out;
        ASSERT_EQ(estimateSkew(turned.image(), 128, out), STATUS_OK);
        EXPECT_LE(std::abs(out.angle + turn), 2);
        EXPECT_GE(densestRowCount(out.image.get()), 55); // the bar is 60 long
        EXPECT_LT(out.image->width, out.canvasWidth);    // trimmed
    }
}

#if VYKO_HAVE_ZINT
TEST(DmDeskew, TurnedSymbolIsTurnedBackToItsSolidRow) {
    const SymbolSizeEntry &size = *findSymbolSize(12, 36);
    const test::DmRendered rendered = test::dmRender(size, test::dmFillData(size), 4, 2);
    ASSERT_FALSE(rendered.image.empty());
    GridImage turned = test::dmBinarize(test::rotateBilinear(rendered.image, 16));
    RotatedCrop out;
    ASSERT_EQ(estimateSkew(turned.image(), 128, out), STATUS_OK);
    EXPECT_LE(std::abs(out.angle + 16), 2);
    EXPECT_GE(densestRowCount(out.image.get()), 36 * 4 - 6);
}
#endif

// The densest row of the canvas rotateImage fills at an angle, counted
// sample by sample.
int canvasPeak(ImageBuffer *image, int angle) {
    if (angle == 0) return densestRowCount(image);
    ImageHolder turned;
    int32_t width = 0, height = 0;
    EXPECT_EQ(rotateImage(image, angle, turned, &width, &height), STATUS_OK);
    return turned.get() != nullptr ? densestRowCount(turned.get()) : 0;
}

GridImage texture(int size, unsigned seed) {
    GridImage g(size, size);
    std::mt19937 random(seed);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (random() % 5 < 2) g.set(x, y, GRID_DARK);
    return g;
}

// The search counts the rows of a turn from where the dark samples turn to,
// without filling the canvas; the angle it picks must give a row about as
// dense as the densest the turned canvases of the coarse angles show. Near
// 45 degrees the sample centres fall on lines 0.7 rows apart, where a count
// of each sample in its nearest row would double every other row and pick
// 45 degrees for anything.
TEST(DmDeskew, SkewAngleGivesAboutTheDensestTurnedRow) {
    std::vector<std::pair<std::string, GridImage>> crops;
    for (unsigned seed : {1u, 2u, 3u}) crops.push_back({"texture " + std::to_string(seed), texture(64, seed)});
#if VYKO_HAVE_ZINT
    const SymbolSizeEntry &size = *findSymbolSize(20, 20);
    const test::DmRendered symbol = test::dmRender(size, test::dmFillData(size), 4, 2);
    for (int turn : {0, 13, 31, 45, 58, 77, 90, -38})
        crops.push_back({"symbol turned by " + std::to_string(turn),
                         test::dmBinarize(turn == 0 ? symbol.image : test::rotateBilinear(symbol.image, turn))});
#endif
    for (auto &[name, g] : crops) {
        SCOPED_TRACE(name);
        int best = canvasPeak(g.image(), 0);
        for (int a = -90; a <= 90; a += 5) best = std::max(best, canvasPeak(g.image(), a));
        RotatedCrop out;
        ASSERT_EQ(estimateSkew(g.image(), 128, out), STATUS_OK);
        EXPECT_GE(canvasPeak(g.image(), out.angle), best - std::max(3, best / 30)) << "angle " << out.angle;
    }
}

// Equal peaks keep the earlier angle: angle 0 before any other, and among
// the others -90 before 90.
TEST(DmDeskew, EqualPeaksKeepTheEarlierAngle) {
    GridImage plus(81, 81);
    plus.fillRect(10, 40, 61, 1, GRID_DARK);
    plus.fillRect(40, 10, 1, 61, GRID_DARK);
    RotatedCrop out;
    ASSERT_EQ(estimateSkew(plus.image(), 128, out), STATUS_OK);
    EXPECT_EQ(out.angle, 0);

    GridImage bar(81, 81);
    bar.fillRect(40, 10, 1, 61, GRID_DARK);
    ASSERT_EQ(estimateSkew(bar.image(), 128, out), STATUS_OK);
    EXPECT_EQ(out.angle, -90);
}

TEST(DmDeskew, SkewAllocationFailuresLeaveNothing) {
    GridImage turned = test::dmBinarize(test::rotateBilinear(greyOf(lShape(40, 2)), 20));
    for (long failAt = 1; failAt < 400; ++failAt) {
        const long before = allocationsLive();
        StatusCode status;
        {
            RotatedCrop out;
            setAllocationFailure(failAt);
            status = estimateSkew(turned.image(), 128, out);
            setAllocationFailure(0);
            if (status != STATUS_OK) {
                EXPECT_EQ(out.image.get(), nullptr);
            }
        }
        EXPECT_EQ(allocationsLive(), before);
        if (status == STATUS_OK) break;
        EXPECT_EQ(status, STATUS_NO_MEMORY);
    }
}

// The same crop with three samples to a pixel, the first its grey and the
// other two the opposite (dark where it is light), so that a kernel taking
// bytes for samples sees a different picture.
void threeChannelsOf(const GridImage &g, ImageHolder &rgb) {
    EXPECT_EQ(rgb.create(), STATUS_OK);
    EXPECT_EQ(imageAllocate(rgb.get(), g.width, g.height, PIXEL_RGB, SAMPLE_U8), STATUS_OK);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            uint8_t *pixel = rgb->pixels + y * rgb->rowBytes + 3 * x;
            pixel[0] = g.at(x, y);
            pixel[1] = pixel[2] = static_cast<uint8_t>(255 - g.at(x, y));
        }
}

// Every first sample of two images of one size equal.
bool sameFirstSamples(const ImageBuffer *a, const ImageBuffer *b) {
    if (a->width != b->width || a->height != b->height) return false;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            if (a->pixels[y * a->rowBytes + x * a->channels] != b->pixels[y * b->rowBytes + x * b->channels])
                return false;
    return true;
}

// Crops of more than one channel are read by their first: the skew, the
// turned and trimmed crop and the trim are those of the grey crop.
TEST(DmDeskew, ACropOfThreeChannelsIsReadByItsFirst) {
    for (int turn : {0, 20}) {
        SCOPED_TRACE("turned by " + std::to_string(turn));
        GridImage grey = test::dmBinarize(test::rotateBilinear(greyOf(lShape(60, 3)), turn));
        ImageHolder rgb;
        threeChannelsOf(grey, rgb);
        RotatedCrop fromGrey, fromRgb;
        ASSERT_EQ(estimateSkew(grey.image(), 128, fromGrey), STATUS_OK);
        ASSERT_EQ(estimateSkew(rgb.get(), 128, fromRgb), STATUS_OK);
        EXPECT_EQ(fromRgb.angle, fromGrey.angle);
        EXPECT_EQ(fromRgb.originX, fromGrey.originX);
        EXPECT_EQ(fromRgb.originY, fromGrey.originY);
        EXPECT_TRUE(sameFirstSamples(fromRgb.image.get(), fromGrey.image.get()));
        ImageHolder trimmedGrey, trimmedRgb;
        int32_t greyX = -1, greyY = -1, rgbX = -2, rgbY = -2;
        ASSERT_EQ(trimToContentWithOrigin(grey.image(), trimmedGrey, &greyX, &greyY), STATUS_OK);
        ASSERT_EQ(trimToContentWithOrigin(rgb.get(), trimmedRgb, &rgbX, &rgbY), STATUS_OK);
        EXPECT_EQ(rgbX, greyX);
        EXPECT_EQ(rgbY, greyY);
        EXPECT_TRUE(sameFirstSamples(trimmedRgb.get(), trimmedGrey.get()));
    }
}

// ---- trimToContent ------------------------------------------------------------

TEST(DmDeskew, TrimWhitensAFarSpeckBeforeCropping) {
    for (bool withOrigin : {false, true}) {
        GridImage g(100, 100);
        g.fillRect(40, 40, 20, 20, GRID_DARK);
        g.set(2, 2, GRID_DARK);
        g.set(97, 50, GRID_DARK);
        ImageHolder out;
        int32_t x0 = -1, y0 = -1;
        const StatusCode status =
            withOrigin ? trimToContentWithOrigin(g.image(), out, &x0, &y0) : trimToContent(g.image(), out);
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(g.at(2, 2), GRID_LIGHT);
        EXPECT_EQ(g.at(97, 50), GRID_LIGHT);
        EXPECT_EQ(g.at(40, 40), GRID_DARK);
        EXPECT_EQ(out->width, 24);
        EXPECT_EQ(out->height, 24);
        EXPECT_EQ(darkCount(out.get()), 400);
        if (withOrigin) {
            EXPECT_EQ(x0, 38);
            EXPECT_EQ(y0, 38);
        }
    }
    GridImage blank(10, 10);
    ImageHolder out;
    EXPECT_EQ(trimToContent(blank.image(), out), STATUS_BAD_VALUE);
    EXPECT_EQ(out.get(), nullptr);
}

// ---- hasCornerL -----------------------------------------------------------------

TEST(DmDeskew, CornerLIsWhereTheDensestRowAndColumnMeetNearACorner) {
    // lShape leaves a margin of 10, exactly width / 8: its left bar is not
    // strictly inside the eighth, so it is no corner L. With the bars at
    // column 4 and row 72 it is.
    GridImage l = lShape(80, 3);
    GridImage nearCorner(80, 80);
    nearCorner.fillRect(4, 72, 70, 3, GRID_DARK);
    nearCorner.fillRect(4, 10, 3, 65, GRID_DARK);
    EXPECT_TRUE(hasCornerL(nearCorner.image()));
    EXPECT_FALSE(hasCornerL(l.image()));

    GridImage plus(80, 80);
    plus.fillRect(5, 40, 70, 3, GRID_DARK);
    plus.fillRect(40, 5, 3, 70, GRID_DARK);
    EXPECT_FALSE(hasCornerL(plus.image()));

    // Bars along two sides that do not meet: the crossing is light.
    GridImage apart(80, 80);
    apart.fillRect(20, 75, 55, 3, GRID_DARK);
    apart.fillRect(76, 2, 3, 60, GRID_DARK);
    EXPECT_FALSE(hasCornerL(apart.image()));
    EXPECT_FALSE(hasCornerL(nullptr));
}

#if VYKO_HAVE_ZINT
TEST(DmDeskew, TightSymbolHasACornerLAndACentredOneDoesNot) {
    const SymbolSizeEntry &size = *findSymbolSize(18, 18);
    const test::DmRendered tight = test::dmRender(size, test::dmFillData(size), 4, 0);
    ASSERT_FALSE(tight.image.empty());
    EXPECT_TRUE(hasCornerL(test::dmBinarize(tight.image).image()));
    const test::DmRendered centred = test::dmRender(size, test::dmFillData(size), 4, 4);
    EXPECT_FALSE(hasCornerL(test::dmBinarize(centred.image).image()));
}
#endif

} // namespace
} // namespace vyko
