// Checks of the test-image helpers where a fault would silently mislead the
// decoder tests that rely on them.
#include <gtest/gtest.h>

#include <cmath>

#include "support/render.h"

namespace vyko::test {
namespace {

// A 7 x 5 image whose every pixel differs, so any misplaced pixel shows.
GreyImage numberedImage() {
    GreyImage image = blankPage(7, 5);
    // x stays below 10, so 10 * y + x never repeats: the values run from 0 to 46, for example 23
    // at (3, 2).
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.set(x, y, static_cast<uint8_t>(10 * y + x));
    return image;
}

// Pins the direction of a turn as well as the round trip: the round trips alone would also pass if
// positive k turned clockwise.
TEST(Rotate90, QuarterTurnsFollowTheDocumentedMappingAndRoundTrip) {
    GreyImage image = numberedImage();
    GreyImage once = rotate90(image, 1);
    // at() does no range check, so the swapped dimensions are asserted before the loop relies on
    // them. The 7 x 5 source must give a 5 x 7 result.
    ASSERT_EQ(once.width, image.height);
    ASSERT_EQ(once.height, image.width);
    // For example, pixel (0, 0) of the result is source pixel (6, 0), value 6: the top right
    // corner moves to the top left, a counterclockwise turn.
    for (int y = 0; y < once.height; ++y)
        for (int x = 0; x < once.width; ++x) ASSERT_EQ(once.at(x, y), image.at(image.width - 1 - y, x));

    EXPECT_EQ(rotate90(once, -1).pixels, image.pixels);
    EXPECT_EQ(rotate90(rotate90(image, 2), 2).pixels, image.pixels);
    EXPECT_EQ(rotate90(image, 3).pixels, rotate90(image, -1).pixels);
    EXPECT_EQ(rotate90(image, 4).pixels, image.pixels);
}

// rotatedPoint must describe where rotateBilinear moves content, or corner
// expectations computed from it would be wrong.
TEST(RotateBilinear, ContentLandsWhereRotatedPointSays) {
    // The angles cover an exact quarter turn, a slanted one, a negative one and one beyond half a
    // turn.
    for (double degrees : {90.0, 30.0, -45.0, 200.0}) {
        GreyImage image = blankPage(60, 40);
        // The 4 x 4 dark block covers [10, 14) x [8, 12) in continuous coordinates, so its centre
        // is exactly (12, 10), the point given to rotatedPoint below.
        for (int y = 8; y < 12; ++y)
            for (int x = 10; x < 14; ++x) image.set(x, y, 0);
        GreyImage rotated = rotateBilinear(image, degrees);
        PointD expected = rotatedPoint(image.width, image.height, degrees, {12, 10});

        double sumX = 0, sumY = 0, mass = 0;
        for (int y = 0; y < rotated.height; ++y)
            for (int x = 0; x < rotated.width; ++x) {
                // Weighting by darkness makes the white page and the white uncovered corners count
                // for nothing, so the sums give the centroid of the block alone, including the
                // grey pixels that resampling leaves on its edges.
                double dark = 255 - rotated.at(x, y);
                // Pixel x covers [x, x + 1), so its centre is at x + 0.5. Without the half, the
                // centroid would be off by more than the 0.3 tolerance.
                sumX += dark * (x + 0.5);
                sumY += dark * (y + 0.5);
                mass += dark;
            }
        // Stops before the divisions below if the block has vanished from the canvas.
        ASSERT_GT(mass, 0) << degrees;
        EXPECT_NEAR(sumX / mass, expected.x, 0.3) << degrees;
        EXPECT_NEAR(sumY / mass, expected.y, 0.3) << degrees;
    }
}

TEST(RotateBilinear, QuarterTurnMatchesRotate90) {
    GreyImage image = numberedImage();
    GreyImage exact = rotate90(image, 1);
    GreyImage sampled = rotateBilinear(image, 90);
    ASSERT_EQ(sampled.width, exact.width);
    ASSERT_EQ(sampled.height, exact.height);
    // One grey level of slack allows for rounding in the bilinear arithmetic. Neighbours in a row
    // also differ by only 1, but a shift of one row changes the value by 10.
    for (size_t i = 0; i < exact.pixels.size(); ++i) EXPECT_NEAR(sampled.pixels[i], exact.pixels[i], 1) << i;
}

// Starts from an all-dark image, so each set bit in the result comes from one of the pixels placed
// here. 13 pixels need 2 bytes, padded to a stride of 4.
TEST(PackBitonal, MostSignificantBitFirstLightSetRowsPadded) {
    GreyImage image = blankPage(13, 2, 0);
    image.set(0, 0, 255);  // bit 7 of byte 0
    image.set(9, 0, 200);  // bit 6 of byte 1
    image.set(12, 1, 128); // at the threshold: light, bit 3 of byte 1 of row 1
    image.set(1, 1, 127);  // below it: dark
    BitonalImage packed = packBitonal(image, 128);
    ASSERT_EQ(packed.stride, 4);
    ASSERT_EQ(packed.pixels.size(), 8u);
    // Pixel 12 of row 1 is the fifth of its byte, hence bit 7 - 4 = 3, or 0x08. Were 127 taken as
    // light, byte 0 of that row would be 0x40.
    EXPECT_EQ(packed.pixels, (std::vector<uint8_t>{0x80, 0x40, 0, 0, 0x00, 0x08, 0, 0}));
    EXPECT_EQ(bitonalStride(32), 4);
    EXPECT_EQ(bitonalStride(33), 8);
}

TEST(ToRgb, GreyInGreenWithPaddedRows) {
    GreyImage image = numberedImage();
    RgbImage rgb = toRgb(image, 7);
    ASSERT_EQ(rgb.stride, 24); // 7 * 3 = 21, padded to 24
    EXPECT_EQ(rgb.pixelFormat, VYKO_PIXEL_RGB);
    // Row 2 starts at byte 48. Rows packed without padding would put it at byte 42, and the checks
    // below would then fail.
    const uint8_t *row2 = rgb.pixels.data() + 2 * rgb.stride;
    EXPECT_EQ(row2[3 * 4], 7);
    EXPECT_EQ(row2[3 * 4 + 1], image.at(4, 2));
    EXPECT_EQ(row2[3 * 4 + 2], 7);
    // Green is the middle byte in both channel orders, so the offset is 3 * 6 + 1 = 19 here too,
    // the last pixel of row 0.
    EXPECT_EQ(toBgr(image).pixels[3 * 6 + 1], image.at(6, 0));
}

TEST(AddNoise, SameSeedSameImageAndBounded) {
    // A mid-grey page keeps 128 - 5 and 128 + 5 well inside 0..255, so clamping cannot hide noise
    // that exceeds the amplitude.
    GreyImage a = blankPage(50, 20, 128), b = a, c = a;
    addNoise(a, 5, 42);
    addNoise(b, 5, 42);
    addNoise(c, 5, 43);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, c.pixels);
    for (uint8_t p : a.pixels) ASSERT_LE(std::abs(p - 128), 5);
}

TEST(DecodeAll, ReportsFailedSetWithoutDecodingAndNothingOnABlankPage) {
    vyko_status status = VYKO_STATUS_OK;
    EXPECT_TRUE(decodeAll(blankPage(32, 100), allEnables(), {}, &status).empty());
    EXPECT_EQ(status, VYKO_STATUS_BAD_VALUE); // width below 64

    // This page is large enough to pass the property checks, so the status now comes from
    // vyko_Decode, which found nothing.
    EXPECT_TRUE(decodeAll(blankPage(200, 100), allEnables(), {}, &status).empty());
    EXPECT_EQ(status, VYKO_STATUS_FAILED);
}

#if VYKO_HAVE_ZINT

struct RowRuns {
    int darkRuns = 0;
    int firstDark = -1;
    double darkArea = 0; // sum of darkness, in pixels
};

// Counts bars by a threshold at mid-grey but sums darkness over all pixels. An edge pixel of 128
// starts no bar, yet still adds 127 / 255, about half a pixel, to the area.
RowRuns scanMiddleRow(const GreyImage &image) {
    RowRuns runs;
    const uint8_t *row = image.row(image.height / 2);
    bool inDark = false;
    for (int x = 0; x < image.width; ++x) {
        bool dark = row[x] < 128;
        if (dark && !inDark) {
            ++runs.darkRuns;
            if (runs.firstDark < 0) runs.firstDark = x;
        }
        inDark = dark;
        runs.darkArea += (255 - row[x]) / 255.0;
    }
    return runs;
}

// Code 128 "Hello": start B, five data characters and the check character of
// three bars each, and the stop character of four bars: 25 bars, 90 modules.
TEST(RenderSymbol, Code128BarsSurviveFractionalModuleSizes) {
    RenderOptions exact;
    exact.moduleSize = 1;
    RenderInfo info;
    GreyImage reference = renderSymbol(BARCODE_CODE128, "Hello", exact, &info);
    ASSERT_FALSE(reference.empty()) << info.error;
    ASSERT_EQ(info.columns, 90);
    // At one pixel per module the dark area equals the number of dark modules, which serves as the
    // yardstick for the other sizes.
    double darkModules = scanMiddleRow(reference).darkArea;

    for (double moduleSize : {1.0, 1.5, 2.0, 3.25}) {
        RenderOptions options;
        options.moduleSize = moduleSize;
        options.quietZone = 10;
        options.barHeight = 40;
        GreyImage image = renderSymbol(BARCODE_CODE128, "Hello", options, &info);
        ASSERT_FALSE(image.empty()) << info.error;
        RowRuns runs = scanMiddleRow(image);
        EXPECT_EQ(runs.darkRuns, 25) << moduleSize;
        // 90 modules plus 10 of quiet zone on each side make 110. At 3.25 pixels that is 357.5,
        // rounded up to 358 so that the margin is not cut.
        EXPECT_EQ(image.width, static_cast<int>(std::ceil(110 * moduleSize))) << moduleSize;
        EXPECT_EQ(image.height, static_cast<int>(std::ceil(40 + 20 * moduleSize))) << moduleSize;
        // At 3.25 the first bar starts at 32.5, inside pixel 32, which may fall on either side of
        // the threshold.
        EXPECT_NEAR(runs.firstDark, 10 * moduleSize, 1.0) << moduleSize;
        EXPECT_NEAR(runs.darkArea, darkModules * moduleSize, 0.15) << moduleSize; // coverage preserves area
        EXPECT_DOUBLE_EQ(info.left, 10 * moduleSize);
        EXPECT_DOUBLE_EQ(info.right, 100 * moduleSize);
    }
}

TEST(RenderSymbol, MatrixSymbolKeepsItsModuleGridAndQuietZone) {
    RenderOptions options;
    options.moduleSize = 3;
    options.quietZone = 4;
    options.option2 = 2; // version 2: 25 x 25 modules
    RenderInfo info;
    GreyImage image = renderSymbol(BARCODE_QRCODE, "VYKO", options, &info);
    ASSERT_FALSE(image.empty()) << info.error;
    EXPECT_EQ(info.columns, 25);
    // 25 modules plus 4 on each side, at 3 pixels each: 99 pixels.
    EXPECT_EQ(image.width, (25 + 8) * 3);
    EXPECT_EQ(image.height, image.width);
    // The top-left finder's outer ring starts right after the quiet zone.
    EXPECT_EQ(image.at(11, 11), 255);
    EXPECT_EQ(image.at(12, 12), 0);
    // The finder is 7 modules wide, 21 pixels, so its top edge is dark from x = 12 to 32 and the
    // light separator begins at 33.
    EXPECT_EQ(image.at(12 + 7 * 3 - 1, 12), 0);
    EXPECT_EQ(image.at(12 + 7 * 3, 12), 255);
}

TEST(RenderSymbol, ZintRefusalGivesEmptyImageAndMessage) {
    RenderInfo info;
    GreyImage image = renderSymbol(BARCODE_EANX, "12AB", {}, &info);
    EXPECT_TRUE(image.empty());
    // Lower nonzero statuses are warnings, so only ZINT_ERROR and above count as a refusal.
    EXPECT_GE(info.zintStatus, ZINT_ERROR);
    EXPECT_FALSE(info.error.empty());
}

#endif // VYKO_HAVE_ZINT

} // namespace
} // namespace vyko::test
