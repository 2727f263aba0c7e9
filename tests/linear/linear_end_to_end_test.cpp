// Linear symbols end to end: rendered with libzint, decoded through vyko_Decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/alloc_sweep.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

#if VYKO_HAVE_ZINT

namespace {

// The symbology switches for one decode, each set to 1. The list exists only in builds with zint,
// so the test at the end of the file keeps its own copy and a new linear symbology belongs in
// both.
const std::vector<uint32_t> LINEAR = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE, VYKO_PROP_ITF_ENABLE,
                                      VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_EAN_ENABLE};

// Bars grow by `pixels` to the right: ink spread of a printer.
GreyImage spreadBars(const GreyImage &image, int pixels) {
    // The neighbours are read from `image`, never from `out`: reading back the spread pixels would
    // carry each bar on to the right edge of the row. With `pixels` 1, a bar in columns 4 to 6
    // becomes 4 to 7. The width stays, so growth past the right border is lost.
    GreyImage out = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int d = 1; d <= pixels && x - d >= 0; ++d) out.set(x, y, std::min(out.at(x, y), image.at(x - d, y)));
    return out;
}

// Grey bars on a grey background, 100 levels apart.
GreyImage lowContrast(GreyImage image) {
    // Black 0 becomes 80, mid grey 128 becomes 130 and white 255 becomes 180. The product is
    // computed as int, so it can't overflow the byte before the division.
    for (uint8_t &p : image.pixels) p = static_cast<uint8_t>(80 + p * 100 / 255);
    return image;
}

// Every case has the same margin on its page.
constexpr int PAGE_MARGIN = 40;

// One row of the table: what to render, how to damage it and what must come back.
struct LinearCase {
    const char *name;
    int zint;
    const char *data;
    double module;
    // Runs on the bare symbol before the page margin is added, so the margin itself is never
    // blurred, turned or made noisy.
    std::function<GreyImage(const GreyImage &)> distort;
    uint32_t symbology;
    // Not always equal to `data`: Codabar "A40156B" comes back as "40156", without its start and
    // stop characters. EAN-13 comes back as the 12 digits given here, without the check digit.
    const char *expected;
};

// Stands in for "no distortion", since calling an empty std::function would throw.
GreyImage same(const GreyImage &g) { return g; }

// Names become part of the test names, so they must be unique and hold only letters, digits and
// underscores. The noise row copies its image first because addNoise changes it in place.
const LinearCase CASES[] = {
    {"code128_1px", BARCODE_CODE128, "CODE128 one pixel", 1.0, same, VYKO_SYMBOLOGY_CODE128, "CODE128 one pixel"},
    {"code128_1_5px", BARCODE_CODE128, "Module 1.5", 1.5, same, VYKO_SYMBOLOGY_CODE128, "Module 1.5"},
    {"code128_2px", BARCODE_CODE128, "12345678", 2.0, same, VYKO_SYMBOLOGY_CODE128, "12345678"},
    {"code128_3px", BARCODE_CODE128, "three px", 3.0, same, VYKO_SYMBOLOGY_CODE128, "three px"},
    {"code128_4px", BARCODE_CODE128, "four", 4.0, same, VYKO_SYMBOLOGY_CODE128, "four"},
    {"code128_blur", BARCODE_CODE128, "BLURRED 128", 2.5, [](const GreyImage &g) { return blur(g, 0.8); },
     VYKO_SYMBOLOGY_CODE128, "BLURRED 128"},
    {"code128_noise", BARCODE_CODE128, "noisy", 2.0,
     [](const GreyImage &g) { GreyImage n = g; addNoise(n, 25, 7); return n; }, VYKO_SYMBOLOGY_CODE128, "noisy"},
    {"code128_low_contrast", BARCODE_CODE128, "faint", 2.0, lowContrast, VYKO_SYMBOLOGY_CODE128, "faint"},
    {"code128_spread", BARCODE_CODE128, "spread", 3.0, [](const GreyImage &g) { return spreadBars(g, 1); },
     VYKO_SYMBOLOGY_CODE128, "spread"},
    {"code128_upside_down", BARCODE_CODE128, "UPSIDE", 2.0, [](const GreyImage &g) { return rotate90(g, 2); },
     VYKO_SYMBOLOGY_CODE128, "UPSIDE"},
    {"ean13_1_5px", BARCODE_EANX, "590123412345", 1.5, same, VYKO_SYMBOLOGY_EAN_13, "590123412345"},
    {"ean13_3px", BARCODE_EANX, "400638133393", 3.0, same, VYKO_SYMBOLOGY_EAN_13, "400638133393"},
    {"ean13_blur", BARCODE_EANX, "590123412345", 2.5, [](const GreyImage &g) { return blur(g, 0.8); },
     VYKO_SYMBOLOGY_EAN_13, "590123412345"},
    {"ean13_spread", BARCODE_EANX, "590123412345", 3.0, [](const GreyImage &g) { return spreadBars(g, 1); },
     VYKO_SYMBOLOGY_EAN_13, "590123412345"},
    {"ean13_upside_down", BARCODE_EANX, "590123412345", 2.0, [](const GreyImage &g) { return rotate90(g, 2); },
     VYKO_SYMBOLOGY_EAN_13, "590123412345"},
    {"ean8_2px", BARCODE_EANX, "9638507", 2.0, same, VYKO_SYMBOLOGY_EAN_8, "9638507"},
    {"upca_2px", BARCODE_UPCA, "03600029145", 2.0, same, VYKO_SYMBOLOGY_UPC_A, "03600029145"},
    {"upce_2px", BARCODE_UPCE, "0123456", 2.0, same, VYKO_SYMBOLOGY_UPC_E, "0123456"},
    {"code39_2px", BARCODE_CODE39, "CODE 39", 2.0, same, VYKO_SYMBOLOGY_CODE39, "CODE 39"},
    {"itf_2px", BARCODE_C25INTER, "12345670", 2.0, same, VYKO_SYMBOLOGY_ITF, "12345670"},
    {"codabar_2px", BARCODE_CODABAR, "A40156B", 2.0, same, VYKO_SYMBOLOGY_CODABAR, "40156"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinearCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LinearCase &c, std::ostream *os) { *os << c.name; }

class LinearEndToEnd : public ::testing::TestWithParam<LinearCase> {};

} // namespace

TEST_P(LinearEndToEnd, DecodesTheRenderedSymbol) {
    const LinearCase &c = GetParam();
    RenderOptions options;
    options.moduleSize = c.module;
    RenderInfo info;
    GreyImage symbol = renderSymbol(c.zint, c.data, options, &info);
    // Stops here when rendering fails, so that a zint error isn't mistaken for a decoding failure.
    ASSERT_FALSE(symbol.empty()) << info.error;
    GreyImage page = onPage(c.distort(symbol), PAGE_MARGIN);
    // All linear symbologies are on, not just the one under test, so the symbology check below
    // also shows that a UPC-A symbol isn't reported as the EAN-13 with a leading zero that it
    // equals.
    std::vector<FoundSymbol> found = decodeAll(page, LINEAR);
    // Has to end the test, because found[0] is read next. A symbol reported twice fails here too.
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].symbology, c.symbology);
    EXPECT_EQ(found[0].data, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LinearEndToEnd, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// The default text is the one the host format test compares against; change both together.
GreyImage code128Page(const char *data = "HOST FORMATS", double module = 2.0) {
    RenderOptions options;
    options.moduleSize = module;
    return onPage(renderSymbol(BARCODE_CODE128, data, options), PAGE_MARGIN);
}

// The ASSERT leaves only this helper, which must return void for it; the calling test goes on to
// its next format.
void expectOne(const std::vector<FoundSymbol> &found, const char *data) {
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, data);
}

} // namespace

TEST(LinearHostFormats, EveryPixelFormatReadsTheSameSymbol) {
    GreyImage page = code128Page();
    expectOne(decodeAll(page, LINEAR), "HOST FORMATS");
    expectOne(decodeAll(toRgb(page, 90), LINEAR), "HOST FORMATS");
    expectOne(decodeAll(toBgr(page, 90), LINEAR), "HOST FORMATS");
    expectOne(decodeAll(packBitonal(page), LINEAR), "HOST FORMATS");
    // Bitonal one byte per pixel: the host's own 0/255 image.
    GreyImage twoLevel = page;
    // Splits at the middle: 127 turns to 0 and 128 to 255.
    for (uint8_t &p : twoLevel.pixels) p = p >= 128 ? 255 : 0;
    vyko_status status = 0;
    // The buffer still has one byte per pixel, so the format is named explicitly to have it read
    // as two-level instead of grey.
    std::vector<FoundSymbol> found =
        decodeAll(twoLevel, LINEAR, {{VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_BITONAL}}, &status);
    expectOne(found, "HOST FORMATS");
}

TEST(LinearRotation, VerticalSymbolsComeBackInCallerCoordinates) {
    GreyImage upright = code128Page("VERTICAL", 2.0);
    GreyImage vertical = rotate90(upright, 1); // bars now horizontal
    // Both modes have to find the turned symbol: one looks only along the columns, the other turns
    // to them after the upright attempt.
    for (int mode : {VYKO_ROTATION_ONLY, VYKO_ROTATION_FALLBACK}) {
        std::vector<FoundSymbol> found = decodeAll(vertical, {VYKO_PROP_CODE128_ENABLE},
                                                   {{VYKO_PROP_ROTATION_MODE, mode}});
        ASSERT_EQ(found.size(), 1u) << "mode " << mode;
        const FoundSymbol &s = found[0];
        EXPECT_EQ(s.data, "VERTICAL");
        EXPECT_EQ(s.rotated, 1);
        // The symbol spans the image's height in caller coordinates, inside its 40-pixel margin.
        int yMin = std::min({s.corners[1], s.corners[3], s.corners[5], s.corners[7]});
        // Corners are x, y pairs, x at even and y at odd indexes. Taking the extremes keeps the
        // checks independent of the corner at which the list starts.
        int yMax = std::max({s.corners[1], s.corners[3], s.corners[5], s.corners[7]});
        int xMin = std::min({s.corners[0], s.corners[2], s.corners[4], s.corners[6]});
        int xMax = std::max({s.corners[0], s.corners[2], s.corners[4], s.corners[6]});
        // The margin is 40 pixels, so 30 leaves 10 pixels of slack for the corner estimate.
        EXPECT_GE(yMin, 30) << "mode " << mode;
        EXPECT_LE(yMax, vertical.height - 30);
        // The symbol's length now runs down the page, so a box over only a short piece of it
        // fails.
        EXPECT_GT(yMax - yMin, vertical.height / 2);
        EXPECT_GE(xMin, 30);
        EXPECT_LE(xMax, vertical.width - 30);
    }
}

TEST(LinearPage, SeveralSymbolsAreEachReportedOnceAndMaxSymbolsHolds) {
    GreyImage page = blankPage(900, 700, 255);
    const char *texts[] = {"FIRST", "SECOND", "THIRD"};
    // The symbols start at (40, 40), (100, 260) and (160, 480), stepped sideways so that no two
    // share a left edge.
    for (int i = 0; i < 3; ++i) {
        RenderOptions options;
        GreyImage symbol = renderSymbol(BARCODE_CODE128, texts[i], options);
        placeOnPage(page, symbol, 40 + i * 60, 40 + i * 220);
    }
    std::vector<FoundSymbol> found = decodeAll(page, LINEAR);
    std::vector<std::string> data;
    for (const FoundSymbol &s : found) data.push_back(s.data);
    // Sorted because the order of reports isn't part of the test. Comparing whole vectors also
    // catches a symbol reported twice.
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
    EXPECT_EQ(decodeAll(page, LINEAR, {{VYKO_PROP_MAX_SYMBOLS, 2}}).size(), 2u);
}

TEST(LinearPage, RegionOfInterestOriginAppearsInTheCorners) {
    GreyImage symbol = renderSymbol(BARCODE_CODE128, "REGION", RenderOptions{});
    GreyImage page = blankPage(symbol.width + 300, symbol.height + 200, 255);
    placeOnPage(page, symbol, 200, 120);
    // Left, top, width and height. The symbol at (200, 120) lies 50 pixels inside the region at
    // left and right and 40 at top and bottom.
    int32_t roi[4] = {150, 80, symbol.width + 100, symbol.height + 80};
    std::vector<FoundSymbol> whole = decodeAll(page, LINEAR);
    std::vector<FoundSymbol> inRegion =
        decodeAll(page, LINEAR, {{VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<intptr_t>(roi)}});
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(inRegion.size(), 1u);
    // Corners relative to the region would be off by 150 in x, far beyond the tolerance of 2.
    EXPECT_NEAR(inRegion[0].corners[0], whole[0].corners[0], 2);
    EXPECT_NEAR(inRegion[0].corners[6], whole[0].corners[6], 2);
    EXPECT_GE(inRegion[0].corners[0], 150);
}

TEST(LinearPage, WithoutCallbackNothingIsFound) {
    GreyImage page = code128Page();
    vyko_handle h = 0;
    ASSERT_EQ(vyko_Create(&h), VYKO_STATUS_OK);
    vyko_Set(h, VYKO_PROP_IMAGE_WIDTH, page.width);
    vyko_Set(h, VYKO_PROP_IMAGE_HEIGHT, page.height);
    vyko_Set(h, VYKO_PROP_IMAGE_STRIDE, page.width);
    vyko_Set(h, VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_GREY);
    // The handle gets the address of the pixels owned by `page`, which has to outlive the decode.
    vyko_Set(h, VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(page.pixels.data()));
    vyko_Set(h, VYKO_PROP_CODE128_ENABLE, 1);
    // The same page reads in the host format test, so the failure comes from the absent callback
    // and not from the image. EXPECT lets the handle still be destroyed.
    EXPECT_EQ(vyko_Decode(h, 0), VYKO_STATUS_FAILED);
    vyko_Destroy(h);
}

TEST(AllocationFaults, DecodeThatFindsACode128AndAnEan13) {
    GreyImage page = blankPage(700, 420, 255);
    RenderOptions options;
    placeOnPage(page, renderSymbol(BARCODE_CODE128, "SWEEP", options), 40, 30);
    placeOnPage(page, renderSymbol(BARCODE_EANX, "590123412345", options), 60, 220);
    // The lambda describes the image and enables the symbologies on the handle it is given. An
    // ASSERT in it leaves only the lambda.
    DecodeOutcome baseline = sweepDecodeAllocations([&](const ScopedHandle &h) {
        describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
        for (uint32_t id : LINEAR) ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
    });
    // Digits sort before letters, so the EAN-13 comes first whatever order the symbols were found
    // in.
    std::sort(baseline.data.begin(), baseline.data.end());
    EXPECT_EQ(baseline.data, (std::vector<std::string>{"590123412345", "SWEEP"}));
}

#endif // VYKO_HAVE_ZINT

// Images without symbols: every size, uniform, noise, checkerboards.
namespace {

// The same size, kind and seed give the same image on every platform, as the standard fixes the
// output of mt19937. Only kinds 1 and 5 draw from it.
GreyImage patterned(int w, int h, int kind, uint32_t seed) {
    GreyImage g = blankPage(w, h, 255);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = 255;
            switch (kind) {
            case 0: v = 0; break;                                                     // uniform dark
            case 1: v = static_cast<uint8_t>(random() & 0xFF); break;                 // noise
            // Cells of 3 by 3 pixels: (0, 0) is light, (3, 0) dark and (3, 3) light again.
            case 2: v = ((x / 3 + y / 3) & 1) ? 0 : 255; break;                       // fine checkerboard
            case 3: v = ((x / 16 + y / 16) & 1) ? 20 : 235; break;                    // coarse checkerboard
            // Two dark columns in every seven, from border to border, so the bars never meet a
            // quiet zone.
            case 4: v = (x % 7 < 2) ? 0 : 255; break;                                 // endless bars
            default: v = static_cast<uint8_t>((random() % 3) ? 255 : 0); break;       // salt and pepper
            }
            g.set(x, y, v);
        }
    return g;
}

} // namespace

TEST(LinearBadInput, ImagesWithoutSymbolsFailCleanly) {
    const int sizes[][2] = {{64, 64}, {65, 64}, {64, 97}, {100, 64}, {131, 77}, {257, 199}, {640, 480}};
    std::vector<uint32_t> linear = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE, VYKO_PROP_ITF_ENABLE,
                                    VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_EAN_ENABLE};
    for (const auto &size : sizes)
        for (int kind = 0; kind < 6; ++kind) {
            // The seed depends on width and kind alone, for example 64 * 31 + 1 = 1985, so a
            // failure repeats exactly and the 64 by 97 noise begins with the rows of the 64 by 64
            // one.
            GreyImage image = patterned(size[0], size[1], kind, static_cast<uint32_t>(size[0] * 31 + kind));
            for (int rotation : {VYKO_ROTATION_NONE, VYKO_ROTATION_FALLBACK}) {
                vyko_status status = 0;
                std::vector<FoundSymbol> found =
                    decodeAll(image, linear, {{VYKO_PROP_ROTATION_MODE, rotation}}, &status);
                EXPECT_TRUE(found.empty()) << size[0] << "x" << size[1] << " kind " << kind;
                // The top bit marks a failure. `status` starts at 0, so a status that was never
                // written fails here as well.
                EXPECT_EQ(status & 0x80000000u, 0x80000000u) << size[0] << "x" << size[1] << " kind " << kind;
                // Running out of memory doesn't count as finding no symbol.
                EXPECT_NE(status, VYKO_STATUS_NO_MEMORY);
            }
        }
}
