// QR Code entry: the whole-image tries behind the region loop, the gate that
// keeps them cheap on large images without a symbol, and the one-pass
// finder tally the gate reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "matrix/qr/qr_finder.h"
#include "qr_test_images.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko;
using namespace vyko::test;
using namespace vyko::test::qr;

namespace {

// ---- Finder tally -------------------------------------------------------------

struct SearchCount {
    int32_t patterns = 0;
    int32_t seenOnMinRows = 0;
};

// What the plain search with the wide store finds in the crop.
SearchCount plainSearch(const ImageBuffer *crop, int32_t minRows) {
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES_WIDE];
    int32_t scores[QR_MAX_FINDER_CANDIDATES_WIDE];
    SearchCount count;
    count.patterns = findFinderCandidatesUpTo(crop, candidates, scores, QR_MAX_FINDER_CANDIDATES_WIDE);
    for (int32_t i = 0; i < count.patterns; ++i) count.seenOnMinRows += scores[i] >= minRows ? 1 : 0;
    return count;
}

GridImage inverted(const GridImage &g) {
    GridImage out(g.width, g.height);
    for (size_t i = 0; i < g.pixels.size(); ++i) out.pixels[i] = static_cast<uint8_t>(255 - g.pixels[i]);
    return out;
}

// Binary noise in blobs of `grain` pixels, which the ratio tests often pass.
GridImage blobNoise(int32_t w, int32_t h, int32_t grain, unsigned seed) {
    GridImage g(w, h);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < h; y += grain)
        for (int32_t x = 0; x < w; x += grain)
            if (random() & 1) g.fillRect(x, y, std::min(grain, w - x), std::min(grain, h - y), GRID_DARK);
    return g;
}

// Without a width limit the tally is the plain search run on the crop and on
// the crop with dark and light exchanged, sighting for sighting: same
// number of candidates kept (the store fills and replaces alike), same
// scores.
TEST(QrFinderTally, MatchesThePlainSearchInBothPolarities) {
    std::vector<std::pair<std::string, GridImage>> crops;
    crops.emplace_back("noise of 1-pixel grain", blobNoise(203, 150, 1, 1));
    crops.emplace_back("noise of 2-pixel grain", blobNoise(301, 97, 2, 2));
    crops.emplace_back("noise of 3-pixel grain", blobNoise(160, 160, 3, 3));
    GridImage patterns(120, 90);
    drawFinder(patterns, 0, 0, 3);       // at the top-left border
    drawFinder(patterns, 99, 69, 3);     // at the bottom-right border
    drawFinder(patterns, 40, 30, 4, 10); // a core of ten rows
    crops.emplace_back("finder patterns", std::move(patterns));
#if VYKO_HAVE_ZINT
    // A symbol beside its negative: three patterns of each polarity.
    const GridImage symbol = std::move(renderQrCrop("tally", 2, 3).crop);
    GridImage pair(2 * symbol.width, symbol.height);
    for (int32_t y = 0; y < symbol.height; ++y)
        for (int32_t x = 0; x < symbol.width; ++x) {
            pair.set(x, y, symbol.at(x, y));
            pair.set(symbol.width + x, y, static_cast<uint8_t>(255 - symbol.at(x, y)));
        }
    crops.emplace_back("symbol and negative", std::move(pair));
#endif
    for (auto &[name, crop] : crops) {
        const GridImage reversed = inverted(crop);
        for (int32_t minRows : {1, 2, 3}) {
            QrFinderTally tally[2];
            tallyFinderPatterns(crop.image(), 0, minRows, tally);
            const SearchCount printed = plainSearch(crop.image(), minRows);
            const SearchCount light = plainSearch(reversed.image(), minRows);
            EXPECT_EQ(tally[0].patterns, printed.patterns) << name << ", rows " << minRows;
            EXPECT_EQ(tally[0].seenOnMinRows, printed.seenOnMinRows) << name << ", rows " << minRows;
            EXPECT_EQ(tally[1].patterns, light.patterns) << name << ", rows " << minRows;
            EXPECT_EQ(tally[1].seenOnMinRows, light.seenOnMinRows) << name << ", rows " << minRows;
        }
    }
}

TEST(QrFinderTally, NarrowPatternsAreLeftOut) {
    GridImage g(150, 60);
    drawFinder(g, 5, 5, 1);   // 7 pixels wide
    drawFinder(g, 30, 5, 2);  // 14
    drawFinder(g, 80, 5, 4);  // 28
    QrFinderTally tally[2];
    tallyFinderPatterns(g.image(), 14, 3, tally);
    EXPECT_EQ(tally[0].patterns, 2);
    // The core of the 2-pixel pattern spans rows 9 to 14: rows 10, 12 and 14
    // see it; the 4-pixel one is seen on six rows.
    EXPECT_EQ(tally[0].seenOnMinRows, 2);
    EXPECT_EQ(tally[1].patterns, 0);
    tallyFinderPatterns(g.image(), 15, 3, tally);
    EXPECT_EQ(tally[0].patterns, 1);
}

TEST(QrFinderTally, TooSmallOrMissingCropCountsNothing) {
    GridImage low(40, 8);
    QrFinderTally tally[2] = {{5, 5}, {5, 5}};
    tallyFinderPatterns(low.image(), 0, 1, tally);
    EXPECT_EQ(tally[0].patterns, 0);
    EXPECT_EQ(tally[1].seenOnMinRows, 0);
    tally[0] = tally[1] = {5, 5};
    tallyFinderPatterns(nullptr, 0, 1, tally);
    EXPECT_EQ(tally[0].patterns, 0);
    EXPECT_EQ(tally[1].patterns, 0);
    tallyFinderPatterns(low.image(), 0, 1, nullptr); // must not crash
}

// The row walk compares eight pixels at a time: a pattern at every offset
// from a word boundary, followed by one to three light columns (the last
// change can be between the last two pixels), with light values that
// differ from dark in a single bit or in the top bit only.
TEST(QrFinderSearch, EveryColumnOffsetAndAnyLightValue) {
    for (uint8_t light : {uint8_t{1}, uint8_t{127}, uint8_t{128}, uint8_t{255}})
        for (int32_t x0 = 0; x0 < 18; ++x0) {
            GridImage g(x0 + 22 + x0 % 3, 30, light);
            drawFinder(g, x0, 4, 3);
            for (uint8_t &p : g.pixels) p = p == GRID_DARK ? GRID_DARK : light;
            QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
            int32_t scores[QR_MAX_FINDER_CANDIDATES];
            ASSERT_EQ(findFinderCandidates(g.image(), candidates, scores), 1) << "x0 " << x0 << " light " << +light;
            EXPECT_EQ(candidates[0].left.x, x0) << "x0 " << x0 << " light " << +light;
            EXPECT_EQ(candidates[0].right.x, x0 + 21) << "x0 " << x0 << " light " << +light;
            EXPECT_EQ(candidates[0].centre.x, x0 + 10) << "x0 " << x0 << " light " << +light;
            QrFinderTally tally[2];
            tallyFinderPatterns(g.image(), 21, 1, tally);
            EXPECT_EQ(tally[0].patterns, 1) << "x0 " << x0 << " light " << +light;
        }
}

// ---- Whole-image tries --------------------------------------------------------

#if VYKO_HAVE_ZINT

// With a step threshold no grey step of these pages reaches, the region
// finder proposes nothing and only the whole-image tries can read.
const PropertyList NO_REGIONS = {{VYKO_PROP_MATRIX_LEVEL, 255}};

struct WholeCase {
    const char *name;
    int pageWidth, pageHeight; // 0: the bare symbol is the image
    int version;
    double module;
    double quietZone;
    bool reversed;   // light modules on a dark page
    double blur;     // sigma in pixels
};

// The symbol's top-left module corner and its side on the page.
struct Placed {
    GreyImage page;
    double left = 0, top = 0, side = 0;
};

Placed placeSymbol(const WholeCase &c, const std::string &data) {
    RenderOptions options;
    options.moduleSize = c.module;
    options.quietZone = c.quietZone;
    options.option1 = 2;
    options.option2 = c.version;
    options.dark = 40;
    options.light = 215;
    RenderInfo info;
    const GreyImage symbol = renderSymbol(BARCODE_QRCODE, data, options, &info);
    EXPECT_FALSE(symbol.empty()) << info.error;
    Placed out;
    const int x = c.pageWidth > 0 ? c.pageWidth / 3 : 0, y = c.pageHeight > 0 ? c.pageHeight / 4 : 0;
    out.page = c.pageWidth > 0 ? blankPage(c.pageWidth, c.pageHeight, 215) : symbol;
    if (c.pageWidth > 0) placeOnPage(out.page, symbol, x, y);
    if (c.blur > 0) out.page = blur(out.page, c.blur);
    if (c.reversed) invert(out.page);
    addNoise(out.page, 3, 17);
    out.left = x + info.left;
    out.top = y + info.top;
    out.side = info.right - info.left;
    return out;
}

TEST(QrWholeImage, ReadsWhatNoRegionProposes) {
    const WholeCase cases[] = {
        // Above the size the gate starts at.
        {"page, 3-pixel modules", 800, 600, 3, 3.0, 4, false, 0},
        {"page, light on dark", 800, 600, 3, 3.0, 4, true, 0},
        {"large page, 2-pixel modules", 1200, 900, 2, 2.0, 4, false, 0},
        {"large page, light on dark", 1200, 900, 4, 4.0, 4, true, 0},
        {"large page, soft", 1200, 900, 4, 8.0, 4, false, 3.0},
        {"symbol filling the image", 0, 0, 3, 12.0, 0, false, 0},
        // Small images keep the plain tries: modules of one pixel.
        {"small image, 1-pixel modules", 64, 64, 1, 1.0, 4, false, 0},
        {"small image, light on dark", 64, 64, 1, 1.0, 4, true, 0},
    };
    int index = 0;
    for (const WholeCase &c : cases) {
        // Short enough for version 1 at level M.
        const std::string data = "whole #" + std::to_string(++index);
        const Placed placed = placeSymbol(c, data);
        vyko_status status = 0;
        const auto found = decodeAll(placed.page, {VYKO_PROP_QR_ENABLE}, NO_REGIONS, &status);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(status, VYKO_STATUS_OK) << c.name;
        EXPECT_EQ(found[0].data, data) << c.name;
        // The corners lie on the first light pixels around the symbol.
        const double slack = 1.5 + c.module / 2 + c.blur;
        EXPECT_NEAR(found[0].corners[0], placed.left - 1, slack) << c.name;
        EXPECT_NEAR(found[0].corners[1], placed.top - 1, slack) << c.name;
        EXPECT_NEAR(found[0].corners[6], placed.left + placed.side, slack) << c.name;
        EXPECT_NEAR(found[0].corners[7], placed.top + placed.side, slack) << c.name;
    }
}

// Large pages without a symbol: the gate passes nothing on, the tries that
// do run find nothing, and nothing is reported.
TEST(QrWholeImage, LargePagesWithoutASymbolReportNothing) {
    std::vector<std::pair<std::string, GreyImage>> pages;
    GreyImage flat = blankPage(2000, 1500, 200);
    addNoise(flat, 4, 0x76796B6F);
    pages.emplace_back("faint noise", flat);
    GreyImage strong = blankPage(1200, 900, 128);
    addNoise(strong, 120, 5);
    pages.emplace_back("strong noise", strong);
    GreyImage blobs = blankPage(1024, 768, 255);
    std::mt19937 random(4);
    for (int y = 0; y < blobs.height; y += 3)
        for (int x = 0; x < blobs.width; x += 3)
            if (random() & 1)
                for (int j = y; j < std::min(y + 3, blobs.height); ++j)
                    for (int i = x; i < std::min(x + 3, blobs.width); ++i) blobs.set(i, j, 0);
    pages.emplace_back("blobs of 3 pixels", blobs);
    for (const auto &[name, page] : pages)
        for (const PropertyList &extra : {PropertyList{}, NO_REGIONS}) {
            vyko_status status = 0;
            EXPECT_TRUE(decodeAll(page, {VYKO_PROP_QR_ENABLE}, extra, &status).empty()) << name;
            EXPECT_EQ(status, VYKO_STATUS_FAILED) << name;
        }
}

#endif

} // namespace
