#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "runs/tokenizer.h"
#include "support/render.h"

namespace vyko {
namespace {

constexpr uint8_t BLACK = 0;
constexpr uint8_t WHITE = 200;

// A grey image held by the test, described the way the engine describes its
// working image. The pixel vector is exactly width x height, so a read past
// the last row shows under the address sanitizer.
struct TestImage {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> rows;
    ImageDescription description{};

    TestImage(int32_t width, int32_t height, uint8_t fill = WHITE)
        : pixels(static_cast<size_t>(width) * height, fill), rows(height) {
        for (int32_t y = 0; y < height; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * width;
        description.width = width;
        description.height = height;
        description.stride = width;
        description.pixelFormat = VYKO_PIXEL_GREY;
        description.resolutionX = description.resolutionY = 200;
        description.pixels = pixels.data();
    }
    // Every row gets the same columns (vertical bars).
    TestImage(const std::vector<uint8_t> &columns, int32_t height) : TestImage(int32_t(columns.size()), height) {
        for (int32_t y = 0; y < height; ++y) setRow(y, columns);
    }
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;

    int32_t width() const { return description.width; }
    void setRow(int32_t y, const std::vector<uint8_t> &columns) { std::copy(columns.begin(), columns.end(), rows[y]); }
    void fillRow(int32_t y, uint8_t value) { std::fill(rows[y], rows[y] + width(), value); }
};

// Columns of a line that starts light and changes colour at every edge (in
// pixels, fractional allowed); a pixel's level is the area mix of the two.
std::vector<uint8_t> renderEdges(const std::vector<double> &edges, int32_t width, uint8_t dark = BLACK,
                                 uint8_t light = WHITE) {
    std::vector<double> bounds{0.0};
    bounds.insert(bounds.end(), edges.begin(), edges.end());
    bounds.push_back(width);
    std::vector<uint8_t> columns(width);
    for (int32_t x = 0; x < width; ++x) {
        double lightPart = 0;
        for (size_t k = 0; k + 1 < bounds.size(); k += 2)
            lightPart += std::max(0.0, std::min<double>(bounds[k + 1], x + 1) - std::max<double>(bounds[k], x));
        columns[x] = static_cast<uint8_t>(std::lround(dark + (light - dark) * lightPart));
    }
    return columns;
}

// Light, then alternately dark and light runs of whole-pixel widths.
std::vector<uint8_t> renderWidths(const std::vector<int32_t> &widths, uint8_t dark = BLACK, uint8_t light = WHITE) {
    std::vector<uint8_t> columns;
    for (size_t k = 0; k < widths.size(); ++k) columns.insert(columns.end(), widths[k], k % 2 ? dark : light);
    return columns;
}

// n bars of `bar` columns separated by 3 light pixels, inside 20-pixel margins.
std::vector<uint8_t> barsLine(int32_t n, std::vector<uint8_t> bar = {BLACK, BLACK, BLACK}, uint8_t light = WHITE) {
    std::vector<uint8_t> columns(20, light);
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) columns.insert(columns.end(), 3, light);
        columns.insert(columns.end(), bar.begin(), bar.end());
    }
    columns.insert(columns.end(), 20, light);
    return columns;
}

ScanLine manualLine(const TestImage &image, int32_t y = 0) {
    return ScanLine{0, y, image.width() - 1, y, 0u, 80, 150};
}

ScanLine autoLine(const TestImage &image, int32_t y = 0) {
    ScanLine line = manualLine(image, y);
    line.autoMask = AUTO_DARK | AUTO_LIGHT | AUTO_STACKED;
    return line;
}

constexpr ScanBand SMALL_BAND{20, 2, 1, 1};
constexpr ScanBand PRESENCE_BAND{20, 10, 1, 1};

struct Tokenized {
    StatusCode status;
    std::vector<ScanToken> tokens;
    std::vector<uint8_t> profile;
};

Tokenized tokenize(TestImage &image, ScanLine &line, const ScanBand &band = SMALL_BAND,
                   PresenceFn presence = greyPresence, int32_t capacity = -1) {
    Tokenized out;
    out.profile.assign(image.width(), 0);
    out.tokens.assign(image.width(), ScanToken{});
    if (capacity < 0) capacity = image.width();
    int32_t count = -1;
    out.status = tokenizeScanline(line, image.description, band, out.tokens.data(), capacity, &count,
                                  out.profile.data(), presence);
    out.tokens.resize(std::max(count, 0));
    return out;
}

Tokenized tokenize(TestImage &image) {
    ScanLine line = manualLine(image);
    return tokenize(image, line);
}

// The tokens alternate, tile [x0, x1] and their widths add up to the line.
void expectTiling(const std::vector<ScanToken> &tokens, int32_t x0, int32_t x1, int32_t y) {
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.front().x0, x0);
    EXPECT_EQ(tokens.back().x1, x1);
    int64_t sum = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const ScanToken &t = tokens[i];
        SCOPED_TRACE(testing::Message() << "token " << i);
        EXPECT_EQ(t.kind, TOKEN_KIND_RUN);
        EXPECT_EQ(t.y0, y);
        EXPECT_EQ(t.y1, y);
        EXPECT_GE(t.width, 0);
        EXPECT_GE(t.x1, t.x0 - 1);
        if (i > 0) {
            EXPECT_EQ(t.x0, tokens[i - 1].x1 + 1);
            EXPECT_NE(t.light, tokens[i - 1].light);
        }
        sum += t.width;
    }
    EXPECT_EQ(sum, 1000 * int64_t{x1 - x0 + 1});
}

std::vector<int32_t> widthsOf(const std::vector<ScanToken> &tokens) {
    std::vector<int32_t> widths;
    for (const ScanToken &t : tokens) widths.push_back(t.width);
    return widths;
}

// ---- Edge tokenizer -------------------------------------------------------

TEST(Tokenizer, UniformLinesGiveOneTokenSpanningTheLine) {
    struct Case {
        uint8_t level;
        int32_t light;
    } cases[] = {{WHITE, 1}, {255, 1}, {BLACK, 0}, {115, 1}}; // a level between the thresholds counts as background
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.level));
        TestImage image(37, 4, c.level);
        Tokenized r = tokenize(image);
        ASSERT_EQ(r.status, STATUS_OK);
        ASSERT_EQ(r.tokens.size(), 1u);
        EXPECT_EQ(r.tokens[0].light, c.light);
        EXPECT_EQ(r.tokens[0].width, 37000);
        expectTiling(r.tokens, 0, 36, 0);
    }
}

TEST(Tokenizer, SharpBarsGiveTheirWholePixelWidths) {
    const std::vector<std::vector<int32_t>> cases = {
        {10, 4, 3, 5, 2, 2, 6, 10},
        {8, 1, 1, 1, 1, 2, 1, 3, 8}, // one-pixel elements have no usable central difference
        {5, 3, 7},
    };
    for (const auto &widths : cases) {
        TestImage image(renderWidths(widths), 4);
        Tokenized r = tokenize(image);
        ASSERT_EQ(r.status, STATUS_OK);
        std::vector<int32_t> expected;
        for (int32_t w : widths) expected.push_back(1000 * w);
        EXPECT_EQ(widthsOf(r.tokens), expected);
        expectTiling(r.tokens, 0, image.width() - 1, 0);
        int32_t x = 0;
        for (size_t i = 0; i < r.tokens.size(); ++i) {
            EXPECT_EQ(r.tokens[i].x0, x);
            EXPECT_EQ(r.tokens[i].light, i % 2 == 0 ? 1 : 0);
            x += widths[i];
            EXPECT_EQ(r.tokens[i].x1, x - 1);
        }
    }
}

TEST(Tokenizer, LineStartingDarkStartsWithADarkToken) {
    TestImage image(renderWidths({0, 4, 3, 5, 6}), 4);
    Tokenized r = tokenize(image);
    EXPECT_EQ(widthsOf(r.tokens), (std::vector<int32_t>{4000, 3000, 5000, 6000}));
    EXPECT_EQ(r.tokens[0].light, 0);
    expectTiling(r.tokens, 0, image.width() - 1, 0);
}

TEST(Tokenizer, FractionalEdgesArePlacedInsideTheEdgePixel) {
    // Levels 0 and 200 make every mixed pixel an exact integer, so only the
    // truncation to thousandths remains.
    const std::vector<std::vector<double>> cases = {
        {10.3, 14.6, 17.5, 22.9},
        {10.25, 13.75, 16.1, 20.85},
        {10.9, 13.1, 16.7, 19.2},
        {10.0, 14.5, 17.0, 21.5},
    };
    for (const auto &edges : cases) {
        SCOPED_TRACE(testing::Message() << edges[0] << " " << edges[1] << " " << edges[2] << " " << edges[3]);
        TestImage image(renderEdges(edges, 34), 4);
        Tokenized r = tokenize(image);
        ASSERT_EQ(r.tokens.size(), edges.size() + 1);
        double previous = 0;
        for (size_t i = 0; i < edges.size(); ++i) {
            EXPECT_NEAR(r.tokens[i].width, 1000 * (edges[i] - previous), 2) << "token " << i;
            // The edge pixel goes to the run that holds more than half of it.
            int32_t pixel = static_cast<int32_t>(std::floor(edges[i]));
            double part = edges[i] - pixel;
            EXPECT_EQ(r.tokens[i].x1, part > 0.5 ? pixel : pixel - 1) << "token " << i;
            previous = edges[i];
        }
        expectTiling(r.tokens, 0, 33, 0);
    }
}

TEST(Tokenizer, HalfwayPixelGoesToTheFollowingRunWithAnEvenSplit) {
    // Pixel 2 lies exactly halfway between the light (200) and dark (0) levels.
    TestImage image({200, 200, 100, 0, 0, 200, 200}, 4);
    Tokenized r = tokenize(image);
    ASSERT_EQ(r.tokens.size(), 3u);
    EXPECT_EQ(r.tokens[0].x1, 1);
    EXPECT_EQ(r.tokens[0].width, 2500);
    EXPECT_EQ(r.tokens[1].x0, 2);
    EXPECT_EQ(r.tokens[1].width, 2500);
    expectTiling(r.tokens, 0, 6, 0);
}

TEST(Tokenizer, EquallySteepDifferencesPickTheBrighterPixel) {
    // The rising ramp 50, 150 gives two central differences of 150: the
    // pixel of level 150 is the edge pixel, a quarter of it dark.
    TestImage image({200, 200, 200, 200, 0, 0, 0, 0, 50, 150, 200, 200, 200, 200}, 4);
    Tokenized r = tokenize(image);
    ASSERT_EQ(r.tokens.size(), 3u);
    EXPECT_EQ(r.tokens[1].width, 5250);
    EXPECT_EQ(r.tokens[1].x1, 8);
    expectTiling(r.tokens, 0, 13, 0);
}

TEST(Tokenizer, SubRangeAndRowAreHonoured) {
    TestImage image(renderWidths({10, 4, 3, 5, 10}), 6);
    image.fillRow(0, BLACK); // rows outside the band must not matter
    ScanLine line = manualLine(image, 2);
    line.x0 = 8;
    line.x1 = 25;
    Tokenized r = tokenize(image, line);
    ASSERT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(widthsOf(r.tokens), (std::vector<int32_t>{2000, 4000, 3000, 5000, 4000}));
    expectTiling(r.tokens, 8, 25, 2);
}

TEST(Tokenizer, ProfileHoldsTheRoundedBandMean) {
    TestImage image(6, 8, 0);
    for (int32_t y = 0; y < 8; ++y) image.fillRow(y, static_cast<uint8_t>(10 * y));
    image.rows[7][3] = 1; // the last row must be sampled (and nothing below it)
    struct Case {
        int32_t y, bandHeight, bandStep;
        uint8_t expected0, expected3;
    } cases[] = {
        {0, 4, 2, 20, 20},   // rows 0, 2, 4
        {0, 4, 1, 20, 20},   // rows 0..4
        {1, 2, 1, 20, 20},   // rows 1..3
        {4, 4, 1, 55, 38},   // the band would reach the height: rows 4..7
        {5, 10, 1, 60, 37},  // cut at the bottom: rows 5, 6, 7; (50 + 60 + 1 + 1) / 3 = 37
        {6, 10, 1, 65, 31},  // rows 6, 7: (60 + 70 + 1) / 2 = 65, (60 + 1 + 1) / 2 = 31
        {0, 3, 5, 0, 0},     // the step beyond the band height: row 0 only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " band " << c.bandHeight << "/" << c.bandStep);
        ScanLine line = manualLine(image, c.y);
        Tokenized r = tokenize(image, line, ScanBand{20, c.bandHeight, 1, c.bandStep});
        ASSERT_EQ(r.status, STATUS_OK);
        EXPECT_EQ(r.profile[0], c.expected0);
        EXPECT_EQ(r.profile[3], c.expected3);
    }
}

TEST(Tokenizer, RequestsOutsideTheImageAreRefused) {
    TestImage image(renderWidths({5, 3, 5}), 6);
    struct Case {
        const char *name;
        int32_t x0, y, x1, bandHeight;
        StatusCode expected;
    } cases[] = {
        {"row above", 0, -1, 12, 2, STATUS_OUT_OF_RANGE},
        {"last row", 0, 5, 12, 2, STATUS_OUT_OF_RANGE},
        {"below", 0, 6, 12, 2, STATUS_OUT_OF_RANGE},
        {"x0 negative", -1, 0, 12, 2, STATUS_OUT_OF_RANGE},
        {"x0 at width", 13, 0, 12, 2, STATUS_OUT_OF_RANGE},
        {"x1 at width", 0, 0, 13, 2, STATUS_OUT_OF_RANGE},
        {"x1 before x0", 6, 0, 5, 2, STATUS_OUT_OF_RANGE},
        {"empty band", 0, 0, 12, 0, STATUS_OUT_OF_RANGE},
        {"last usable row", 0, 4, 12, 2, STATUS_OK},
        {"one column", 12, 0, 12, 2, STATUS_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanLine line{c.x0, c.y, c.x1, c.y, 0u, 80, 150};
        Tokenized r = tokenize(image, line, ScanBand{20, c.bandHeight, 1, 1});
        EXPECT_EQ(r.status, c.expected);
        if (c.expected != STATUS_OK) {
            EXPECT_TRUE(r.tokens.empty());
        }
    }

    ScanLine line = manualLine(image);
    std::vector<ScanToken> tokens(13);
    int32_t count = -1;
    EXPECT_EQ(tokenizeScanline(line, image.description, SMALL_BAND, tokens.data(), 13, &count, nullptr, greyPresence),
              STATUS_NULL_POINTER);
    EXPECT_EQ(count, 0);
}

TEST(Tokenizer, StopsAtTheCapacity) {
    TestImage image(renderWidths({10, 4, 3, 5, 2, 2, 6, 10}), 4);
    const size_t all = 8;
    for (int32_t capacity = 0; capacity <= int32_t(all) + 1; ++capacity) {
        SCOPED_TRACE(capacity);
        ScanLine line = manualLine(image);
        std::vector<ScanToken> tokens(all + 2, ScanToken{-7, -7, -7, -7, -7, -7, -7});
        std::vector<uint8_t> profile(image.width());
        int32_t count = -1;
        ASSERT_EQ(tokenizeScanline(line, image.description, SMALL_BAND, tokens.data(), capacity, &count,
                                   profile.data(), greyPresence),
                  STATUS_OK);
        EXPECT_EQ(count, std::min<int32_t>(capacity, all));
        for (size_t i = count; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].x0, -7) << "written past the count";
        if (count > 0) {
            EXPECT_EQ(tokens[0].width, 10000);
        }
    }
}

TEST(Tokenizer, NoisyLinesStillTileTheLine) {
    // Arbitrary content exercises the fallback paths: whatever comes, tokens
    // alternate, tile the line and keep non-negative widths.
    std::mt19937 random(1234);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        int32_t width = 1 + static_cast<int32_t>(random() % 90);
        std::vector<uint8_t> columns(width);
        for (uint8_t &v : columns) v = static_cast<uint8_t>(random() % 256);
        TestImage image(columns, 3);
        ScanLine line = manualLine(image);
        line.dark = static_cast<int32_t>(random() % 256);
        line.light = static_cast<int32_t>(random() % 256);
        Tokenized r = tokenize(image, line, ScanBand{20, 1, 1, 1});
        ASSERT_EQ(r.status, STATUS_OK);
        expectTiling(r.tokens, 0, width - 1, 0);
    }
}

#if VYKO_HAVE_ZINT
TEST(Tokenizer, RenderedCode128CharactersMeasureElevenModules) {
    // Every Code 128 symbol character is six elements over 11 modules, the
    // stop pattern seven over 13; edges fall anywhere inside pixels. Sharp
    // renderings measure to a few thousandths; blur spreads an edge over
    // several pixels while one pixel places it, so there a quarter module
    // (what a decoder can absorb) is the bound.
    struct Case {
        double moduleSize, sigma;
        int32_t tolerance; // thousandths of a pixel per character
    } cases[] = {{2.0, 0, 2}, {2.7, 0, 6}, {3.35, 0, 6}, {2.7, 0.6, 675}, {4.2, 1.0, 1050}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.moduleSize << " px, blur " << c.sigma);
        test::RenderOptions options;
        options.moduleSize = c.moduleSize;
        options.barHeight = 30;
        options.light = 220;
        options.dark = 30;
        test::GreyImage symbol = test::renderSymbol(BARCODE_CODE128, "VYKO-TOK", options);
        ASSERT_FALSE(symbol.empty());
        if (c.sigma > 0) symbol = test::blur(symbol, c.sigma);
        TestImage image(symbol.width, symbol.height);
        std::copy(symbol.pixels.begin(), symbol.pixels.end(), image.pixels.begin());
        ScanLine line = autoLine(image, symbol.height / 2 - 5);
        Tokenized r = tokenize(image, line, PRESENCE_BAND);
        ASSERT_EQ(r.status, STATUS_OK);
        expectTiling(r.tokens, 0, symbol.width - 1, line.y);
        // Quiet zone, start, 8 data characters, check character, stop, quiet zone.
        ASSERT_EQ(r.tokens.size(), 1u + 10 * 6 + 7 + 1);
        for (size_t k = 1; k + 7 < r.tokens.size(); k += 6) {
            int32_t sum = 0;
            for (size_t i = k; i < k + 6; ++i) sum += r.tokens[i].width;
            EXPECT_NEAR(sum, 11000 * c.moduleSize, c.tolerance) << "character at token " << k;
        }
        int32_t stop = 0;
        for (size_t i = r.tokens.size() - 8; i + 1 < r.tokens.size(); ++i) stop += r.tokens[i].width;
        EXPECT_NEAR(stop, 13000 * c.moduleSize, c.tolerance);
    }
}
#endif

// ---- Automatic thresholds and presence ------------------------------------

TEST(TokenizerPresence, NeedsFourteenConsistentStrongTransitions) {
    struct Case {
        const char *name;
        std::vector<uint8_t> columns;
        int32_t blankRow; // band row made uniform, -1 none
        ScanBand band;
        bool tokens;
    } cases[] = {
        {"seven bars", barsLine(7), -1, PRESENCE_BAND, true},
        {"six bars: 12 transitions", barsLine(6), -1, PRESENCE_BAND, false},
        {"weak bars", barsLine(7, {100, 100, 100}, 150), -1, PRESENCE_BAND, false},
        {"last band row differs", barsLine(7), 10, PRESENCE_BAND, false},
        {"two-thirds row differs", barsLine(7), 6, PRESENCE_BAND, false},
        {"other rows do not matter", barsLine(7), 5, PRESENCE_BAND, true},
        {"band too low to test", barsLine(6), -1, ScanBand{20, 2, 1, 1}, true},
        {"presence test off", barsLine(6), -1, ScanBand{20, 10, 0, 1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(c.columns, 12);
        if (c.blankRow >= 0) image.fillRow(c.blankRow, WHITE);
        ScanLine line = autoLine(image);
        Tokenized r = tokenize(image, line, c.band);
        EXPECT_EQ(r.status, STATUS_OK);
        EXPECT_EQ(!r.tokens.empty(), c.tokens);
    }
}

TEST(TokenizerPresence, TransitionsFarApartStartANewStretch) {
    auto split = [](int32_t gap) {
        std::vector<uint8_t> columns = barsLine(4);
        columns.erase(columns.end() - 20, columns.end());
        columns.insert(columns.end(), gap, WHITE);
        std::vector<uint8_t> rest = barsLine(4);
        columns.insert(columns.end(), rest.begin() + 20, rest.end());
        return columns;
    };
    for (auto [gap, found] : {std::pair{150, true}, std::pair{250, false}}) {
        SCOPED_TRACE(gap);
        TestImage image(split(gap), 12);
        ScanLine line = autoLine(image);
        EXPECT_EQ(!tokenize(image, line, PRESENCE_BAND).tokens.empty(), found);
    }
}

TEST(TokenizerPresence, ManualThresholdsSkipTheTest) {
    TestImage image(barsLine(6), 12);
    for (uint32_t mask : {0u, AUTO_DARK, AUTO_LIGHT, AUTO_LIGHT | AUTO_STACKED}) {
        ScanLine line = autoLine(image);
        line.autoMask = mask;
        Tokenized r = tokenize(image, line, PRESENCE_BAND);
        EXPECT_EQ(r.tokens.size(), 13u) << mask;
        EXPECT_EQ(line.dark, 80);
        EXPECT_EQ(line.light, 150);
    }
}

TEST(TokenizerPresence, ComputedThresholdsAreWrittenBackAndMarkBitonal) {
    // Each bar is edge, core, core, edge on a light background: three levels
    // with empty stretches between them. Every level of the stretch that
    // separates Otsu's two classes splits them alike; the light threshold is
    // the middle of it (counting the light class's first level) and dark =
    // core + (light - core) / 2.
    struct Case {
        uint8_t core, edge, light;
        int32_t expectDark, expectLight;
    } cases[] = {
        {20, 60, 200, 75, 130},  // classes {20, 60} and {200}: light in 61..200
        {0, 38, 255, 73, 147},   // the edge level stays dark: light in 39..255
        {20, 20, 200, 65, 110},  // two levels: light in 21..200
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.core) << "/" << int(c.edge) << "/" << int(c.light));
        TestImage image(barsLine(7, {c.edge, c.core, c.core, c.edge}, c.light), 12);
        ScanLine line = autoLine(image);
        Tokenized r = tokenize(image, line, PRESENCE_BAND);
        ASSERT_EQ(r.status, STATUS_OK);
        EXPECT_FALSE(r.tokens.empty());
        EXPECT_EQ(line.dark, c.expectDark);
        EXPECT_EQ(line.light, c.expectLight);
        EXPECT_EQ(image.description.bitonal, 0);
    }
    // A line's dark threshold below 20 (here one the presence test leaves
    // as it was) marks the decode as two-level; 20 does not.
    for (int32_t dark : {19, 20}) {
        SCOPED_TRACE(dark);
        TestImage image(200, 12);
        ScanLine line = autoLine(image);
        line.dark = dark;
        Tokenized r = tokenize(image, line, PRESENCE_BAND);
        ASSERT_EQ(r.status, STATUS_OK);
        EXPECT_EQ(image.description.bitonal, dark < 20 ? 1 : 0);
    }
}

#if VYKO_HAVE_ZINT
// A two-level print whose dark class holds near-black levels (scanner noise
// up to 30) and a pure white light class: the empty stretch between them is
// over 200 levels wide. A light threshold at its lower end (30) with the
// dark one half way down (15) would leave the band means of the bars, about
// 15, between the two, so that bars would go missing.
TEST(TokenizerPresence, ThresholdsOfANearlyTwoLevelPrintLieBetweenItsLevels) {
    test::RenderOptions options;
    options.moduleSize = 2.5;
    options.barHeight = 40;
    test::GreyImage symbol = test::renderSymbol(BARCODE_CODE128, "VYKO 2-LEVEL", options);
    ASSERT_FALSE(symbol.empty());
    for (int y = 0; y < symbol.height; ++y)
        for (int x = 0; x < symbol.width; ++x)
            symbol.set(x, y, symbol.at(x, y) < 128 ? static_cast<uint8_t>((7 * x + 13 * y) % 31) : 255);
    TestImage image(symbol.width, symbol.height);
    std::copy(symbol.pixels.begin(), symbol.pixels.end(), image.pixels.begin());
    ScanLine line = autoLine(image, symbol.height / 2 - 5);
    Tokenized r = tokenize(image, line, PRESENCE_BAND);
    ASSERT_EQ(r.status, STATUS_OK);
    EXPECT_GT(line.light, 100);
    EXPECT_GT(line.dark, 40);
    // Quiet zone, start, 12 data characters, check character, stop, quiet zone.
    EXPECT_EQ(r.tokens.size(), 1u + 14 * 6 + 7 + 1);
    auto found = test::decodeAll(symbol, {VYKO_PROP_CODE128_ENABLE});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, "VYKO 2-LEVEL");
}
#endif

TEST(TokenizerPresence, GreyPresenceDirect) {
    std::vector<uint8_t> columns = barsLine(7, {60, 20, 20, 60});
    TestImage image(columns, 12);
    int32_t found = -1, dark = 80, light = 150;
    EXPECT_EQ(greyPresence(image.rows[0], image.width(), 2, image.width(), &found, &dark, &light), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(greyPresence(image.rows[0], image.width(), 10, image.width(), &found, &dark, &light), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(dark, 75);
    EXPECT_EQ(light, 130);
    // The thresholds may be left out.
    EXPECT_EQ(greyPresence(image.rows[0], image.width(), 10, image.width(), &found, nullptr, nullptr), 1);
    EXPECT_EQ(found, 1);
}

TEST(TokenizerPresence, BitonalPresenceComparesRowsSampleBySample) {
    struct Case {
        const char *name;
        int32_t bars, rows, shiftedRow;
        int32_t returned, found;
    } cases[] = {
        {"seven bars", 7, 10, -1, 1, 1},
        {"six bars", 6, 10, -1, 1, 0},
        {"three band rows", 7, 3, -1, 0, 0},
        {"last row shifted", 7, 10, 10, 1, 0},
        {"two-thirds row shifted", 7, 10, 6, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> columns = barsLine(c.bars, {0, 0, 0}, 255);
        TestImage image(columns, 12);
        if (c.shiftedRow >= 0) {
            std::rotate(columns.begin(), columns.begin() + 2, columns.end());
            image.setRow(c.shiftedRow, columns);
        }
        int32_t found = -1;
        EXPECT_EQ(bitonalPresence(image.rows[0], image.width(), c.rows, image.width(), &found, nullptr, nullptr),
                  c.returned);
        EXPECT_EQ(found, c.found);
    }
}

TEST(TokenizerPresence, BitonalImagesUseTheBitonalTest) {
    for (auto [bars, tokens] : {std::pair{7, 15u}, std::pair{6, 0u}}) {
        TestImage image(barsLine(bars, {0, 0, 0}, 255), 12);
        image.description.pixelFormat = VYKO_PIXEL_BITONAL;
        image.description.bitonal = 1;
        ScanLine line = autoLine(image);
        Tokenized r = tokenize(image, line, PRESENCE_BAND, bitonalPresence);
        EXPECT_EQ(r.status, STATUS_OK);
        EXPECT_EQ(r.tokens.size(), tokens) << bars;
        EXPECT_EQ(line.dark, 80);
    }
}

// ---- Run extractor --------------------------------------------------------

struct Runs {
    StatusCode status;
    std::vector<ScanToken> tokens;
};

Runs runs(const TestImage &image, ScanLine line, RunThresholds thresholds = {80, 150, 15}, int32_t capacity = -1) {
    Runs out;
    out.tokens.assign(image.width() + 1, ScanToken{-7, -7, -7, -7, -7, -7, -7});
    int32_t count = -1;
    out.status = extractRuns(thresholds, line, image.description, capacity < 0 ? image.width() : capacity,
                             out.tokens.data(), &count);
    for (size_t i = std::max(count, 0); i < out.tokens.size(); ++i) EXPECT_EQ(out.tokens[i].x0, -7);
    out.tokens.resize(std::max(count, 0));
    return out;
}

TEST(RunExtractor, WholePixelRuns) {
    struct Case {
        const char *name;
        std::vector<uint8_t> columns;
        std::vector<int32_t> widths;
        int32_t firstLight;
    } cases[] = {
        {"sharp", renderWidths({4, 2, 3, 1, 5}), {4, 2, 3, 1, 5}, 1},
        {"starts dark", {0, 0, 200, 200, 200, 0}, {2, 3, 1}, 0},
        {"in-between close to the run continues it", {200, 160, 148, 140, 0, 0, 200}, {4, 2, 1}, 1},
        {"in-between far from the run is a change", {200, 200, 120, 0, 0, 200}, {2, 3, 1}, 1},
        {"grey bump in a dark run", {0, 0, 100, 0, 0}, {2, 1, 2}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(c.columns, 3);
        Runs r = runs(image, manualLine(image, 2));
        ASSERT_EQ(r.status, STATUS_OK);
        ASSERT_EQ(r.tokens.size(), c.widths.size());
        int32_t x = 0;
        for (size_t i = 0; i < r.tokens.size(); ++i) {
            EXPECT_EQ(r.tokens[i].width, c.widths[i]);
            EXPECT_EQ(r.tokens[i].x0, x);
            EXPECT_EQ(r.tokens[i].x1, x + c.widths[i] - 1);
            EXPECT_EQ(r.tokens[i].y0, 2);
            EXPECT_EQ(r.tokens[i].kind, TOKEN_KIND_RUN);
            EXPECT_EQ(r.tokens[i].light, (i % 2 == 0) == (c.firstLight == 1) ? 1 : 0);
            x += c.widths[i];
        }
    }
}

TEST(RunExtractor, RangeAndCapacity) {
    TestImage image(renderWidths({4, 2, 3, 1, 5}), 3);
    for (auto [x0, y, x1, ok] : {std::tuple{0, -1, 14, false}, std::tuple{0, 3, 14, false},
                                 std::tuple{-1, 0, 14, false}, std::tuple{0, 0, 15, false},
                                 std::tuple{5, 0, 4, false}, std::tuple{0, 2, 14, true}}) {
        SCOPED_TRACE(testing::Message() << x0 << "," << y << "," << x1);
        Runs r = runs(image, ScanLine{x0, y, x1, y, 0u, 0, 0});
        EXPECT_EQ(r.status, ok ? STATUS_OK : STATUS_OUT_OF_RANGE);
    }
    for (int32_t capacity = 0; capacity <= 6; ++capacity) {
        Runs r = runs(image, manualLine(image), {80, 150, 15}, capacity);
        EXPECT_EQ(r.tokens.size(), size_t(std::min(capacity, 5))) << capacity;
    }
}

// ---- Tail re-tokenization -------------------------------------------------

// Three clean bars, then a tail whose bars are too faint and too thin for
// the line thresholds (the edge tokenizer merges them into one light run),
// then a bar with a faint one-pixel space in it.
struct BlurredTail : testing::Test {
    std::vector<uint8_t> columns;
    void SetUp() override {
        columns = renderWidths({12, 4, 4, 4, 4, 4, 4});
        for (int i = 0; i < 3; ++i) {
            for (uint8_t v : {120, 120, 200, 200, 200}) columns.push_back(v);
        }
        for (uint8_t v : {0, 0, 0, 0, 110, 0, 0, 0, 0}) columns.push_back(v);
        columns.insert(columns.end(), 12, WHITE);
    }
};

TEST_F(BlurredTail, RebuildsTheTailWithLocalLevels) {
    TestImage image(columns, 4);
    Tokenized r = tokenize(image);
    ASSERT_EQ(r.tokens.size(), 9u); // the faint bars hide in token 6, the faint space in token 7
    const ScanToken before = r.tokens[0];

    std::vector<ScanToken> tokens = r.tokens;
    tokens.resize(image.width());
    int32_t count = 9;
    ASSERT_EQ(retokenizeTail(6, image.description, tokens.data(), image.width(), &count, 1, r.profile.data()),
              STATUS_OK);
    tokens.resize(count);
    ASSERT_EQ(count, 17);
    EXPECT_EQ(tokens[0].x0, before.x0);
    EXPECT_EQ(tokens[0].width, before.width);
    expectTiling(tokens, 0, image.width() - 1, 0);
    // Local levels: white 200 - 1, black max(30, 0) + 1, contrast 168. Each
    // faint bar is a two-sample boundary group of level 120; the dark run
    // takes 2 x (199 - 120) / 168 of a pixel of it. The faint space is one
    // sample of 110, of which the light run takes (110 - 31) / 168.
    const int32_t bar = 1000 * (2 * 199 - 240) / 168;
    const int32_t space = 1000 * (110 - 31) / 168;
    std::vector<int32_t> expected = {4000, 4000, 4000, 4000, 4000, 4000 + 2000 - bar, bar, 3000 + 2000 - bar,
                                     bar, 3000 + 2000 - bar, bar, 3000, 5000 - space, space, 4000, 12000};
    std::vector<int32_t> widths = widthsOf(tokens);
    EXPECT_EQ(std::vector<int32_t>(widths.begin() + 1, widths.end()), expected);
    // Pixel 37 is mostly the first faint bar's: it ends the bar, not the space before.
    EXPECT_EQ(tokens[6].x1, 36);
    EXPECT_EQ(tokens[7].x0, 37);
    EXPECT_EQ(tokens[7].x1, 37);
    // Pixel 55 (the faint space) is 53 % dark: it stays with the bar, and the
    // space keeps its width without a pixel of its own.
    EXPECT_EQ(tokens[13].x1, 55);
    EXPECT_EQ(tokens[14].x0, 56);
    EXPECT_EQ(tokens[14].x1, 55);
}

TEST_F(BlurredTail, RespectsTheCapacity) {
    TestImage image(columns, 4);
    Tokenized r = tokenize(image);
    for (int32_t capacity = 9; capacity <= 18; ++capacity) {
        std::vector<ScanToken> tokens = r.tokens;
        tokens.resize(capacity + 1, ScanToken{-7, -7, -7, -7, -7, -7, -7});
        int32_t count = 9;
        ASSERT_EQ(retokenizeTail(6, image.description, tokens.data(), capacity, &count, 1, r.profile.data()),
                  STATUS_OK);
        EXPECT_EQ(count, std::min(capacity, 17));
        EXPECT_EQ(tokens[capacity].x0, -7);
    }
}

TEST_F(BlurredTail, RefusesLowContrastAndBadIndices) {
    TestImage image(columns, 4);
    Tokenized r = tokenize(image);
    struct Case {
        const char *name;
        int32_t failIndex, startIndex, count;
        bool nullProfile;
    } cases[] = {
        {"start past the tokens", 9, 7, 7, false},
        {"negative start", 6, -1, 7, false},
        {"count beyond the capacity", 6, 1, 8000, false},
        {"no profile", 6, 1, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScanToken> tokens = r.tokens;
        tokens.resize(image.width());
        int32_t count = c.count;
        EXPECT_EQ(retokenizeTail(c.failIndex, image.description, tokens.data(), image.width(), &count, c.startIndex,
                                 c.nullProfile ? nullptr : r.profile.data()),
                  STATUS_FAILED);
        EXPECT_EQ(count, c.count);
    }

    // Bars of level 150 on 200: black = 151, white 199, contrast 48.
    TestImage faintImage(renderWidths({12, 4, 4, 4, 4, 4, 4, 12}, 150, WHITE), 4);
    ScanLine line = manualLine(faintImage);
    line.dark = 160;
    line.light = 190;
    Tokenized f = tokenize(faintImage, line);
    ASSERT_EQ(f.tokens.size(), 8u);
    int32_t count = 8;
    EXPECT_EQ(retokenizeTail(6, faintImage.description, f.tokens.data(), 8, &count, 1, f.profile.data()),
              STATUS_FAILED);
    EXPECT_EQ(count, 8);
}

TEST_F(BlurredTail, WithoutTokensBeforeTheFailureDefaultLevelsAreUsed) {
    // The clean bars are dark 60 here. From the tokens: white 199, black 61;
    // without tokens: white 219, black 31. The first faint bar's dark share
    // of its two samples of level 120 shows which levels were used.
    std::vector<uint8_t> grey = columns;
    for (uint8_t &v : grey) v = v == BLACK ? 60 : v;
    TestImage image(grey, 4);
    Tokenized r = tokenize(image);
    ASSERT_EQ(r.tokens.size(), 9u);
    for (auto [failIndex, white, black] : {std::tuple{1, 219, 31}, std::tuple{6, 199, 61}}) {
        std::vector<ScanToken> tokens = r.tokens;
        tokens.resize(image.width());
        int32_t count = 9;
        ASSERT_EQ(retokenizeTail(failIndex, image.description, tokens.data(), image.width(), &count, 1,
                                 r.profile.data()),
                  STATUS_OK);
        ASSERT_GT(count, 7) << failIndex;
        EXPECT_EQ(tokens[6].light, 1);
        EXPECT_EQ(tokens[7].width, 1000 * (2 * white - 240) / (white - black)) << failIndex;
    }
}

// ---- Mean grey level ------------------------------------------------------

TEST(MeanGreyLevel, SamplesACoarseGrid) {
    struct Case {
        int32_t width, height;
        int32_t expected;
    } cases[] = {
        {250, 7, 0},    // every second column: only the dark even columns
        {150, 7, 127},  // every column: (75 x 0 + 75 x 255) / 150
        {1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        TestImage image(c.width, c.height, 0);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 1; x < c.width; x += 2) image.rows[y][x] = 255;
        image.description.meanLevel = -1;
        meanGreyLevel(image.description);
        EXPECT_EQ(image.description.meanLevel, c.expected);
    }
    // Rows are sampled on a grid of their own.
    TestImage tall(3, 300, 0);
    for (int32_t y = 1; y < 300; y += 3) tall.fillRow(y, 255);
    meanGreyLevel(tall.description);
    EXPECT_EQ(tall.description.meanLevel, 0); // rows 0, 3, 6, ...
}

} // namespace
} // namespace vyko
