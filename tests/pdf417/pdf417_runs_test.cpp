#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pdf417/pdf417_fixture.h"
#include "pdf417/pdf417_runs.h"

namespace vyko {
namespace {

using test::DescribedImage;
using test::PDF_THRESHOLDS;

struct Scan {
    StatusCode status = STATUS_FAILED;
    std::vector<ScanToken> tokens;
};

Scan run(RunScanner scanner, const ImageDescription &image, LineScanParams params, int32_t maxTokens = 64,
         const ScanThresholds &thresholds = PDF_THRESHOLDS) {
    Scan s;
    s.tokens.resize(static_cast<size_t>(maxTokens));
    int32_t count = -1;
    s.status = scanner(image, params, maxTokens, s.tokens.data(), thresholds, &count);
    s.tokens.resize(s.status == STATUS_OK ? static_cast<size_t>(count) : 0);
    return s;
}

LineScanParams startAt(int32_t x, int32_t y) { return {0, 0, 0, 0, x, y}; }

// Widths, colours (1 light) and the two ends of every token.
struct Expected {
    int32_t light, width, x0, y0, x1, y1;
};

void expectTokens(const Scan &s, const std::vector<Expected> &expected, int32_t kind) {
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "token " << i);
        const ScanToken &t = s.tokens[i];
        EXPECT_EQ(t.kind, kind);
        EXPECT_EQ(t.light, expected[i].light);
        EXPECT_EQ(t.width, expected[i].width);
        EXPECT_EQ(t.x0, expected[i].x0);
        EXPECT_EQ(t.y0, expected[i].y0);
        EXPECT_EQ(t.x1, expected[i].x1);
        EXPECT_EQ(t.y1, expected[i].y1);
    }
}

// A row of values, repeated over every row of a small image.
DescribedImage rowImage(const std::vector<uint8_t> &values, int32_t height = 12) {
    DescribedImage image(static_cast<int32_t>(values.size()), height);
    for (int32_t y = 0; y < height; ++y)
        for (size_t x = 0; x < values.size(); ++x) image.set(static_cast<int32_t>(x), y, values[x]);
    return DescribedImage(image.grey);
}

// ---- Row and column scanners ----------------------------------------------------

TEST(Pdf417RowRuns, CutsBarsIntoTokensEndingAtTheirLastPixel) {
    DescribedImage image(40, 30);
    image.fillRect(10, 0, 5, 30, 0);
    image.fillRect(20, 0, 3, 30, 0);
    expectTokens(run(scanRowRuns, image.d, startAt(4, 7)),
                 {{1, 6, 4, 7, 9, 7}, {0, 5, 10, 7, 14, 7}, {1, 5, 15, 7, 19, 7}, {0, 3, 20, 7, 22, 7},
                  {1, 17, 23, 7, 39, 7}},
                 PDF417_KIND_ROW);
}

// A photo of paper lit at 140 with bars at 15: no sample passes the fixed
// light threshold, so the quiet zone joined the first bar. Thresholds moved
// onto the line's own range part them; a full-range line keeps the fixed ones.
TEST(Pdf417RowRuns, ScaledThresholdsPartADimQuietZoneFromTheBar) {
    std::vector<uint8_t> values(40, 140);
    for (int32_t x = 10; x < 16; ++x) values[static_cast<size_t>(x)] = 15;
    const DescribedImage image = rowImage(values);
    const Scan fixed = run(scanRowRuns, image.d, startAt(0, 0));
    ASSERT_EQ(fixed.status, STATUS_OK);
    EXPECT_EQ(fixed.tokens[0].light, 0);
    EXPECT_EQ(fixed.tokens[0].width, 16);

    const GreyRange range = lineGreyRange(image.d, true, 0);
    EXPECT_EQ(range.low, 15);
    EXPECT_EQ(range.high, 140);
    expectTokens(run(scanRowRuns, image.d, startAt(0, 0), 64, scaledThresholds(PDF_THRESHOLDS, range)),
                 {{1, 10, 0, 0, 9, 0}, {0, 6, 10, 0, 15, 0}, {1, 24, 16, 0, 39, 0}}, PDF417_KIND_ROW);

    const ScanThresholds same = scaledThresholds(PDF_THRESHOLDS, {0, 255});
    EXPECT_EQ(same.dark, PDF_THRESHOLDS.dark);
    EXPECT_EQ(same.light, PDF_THRESHOLDS.light);
    EXPECT_EQ(same.tolerance, PDF_THRESHOLDS.tolerance);
}

TEST(Pdf417RowRuns, AveragesTheRowAndTheTenBelow) {
    // A dark patch in the last five rows of the band pulls the mean to 139,
    // between the thresholds and well below its light neighbour: dark. One
    // row lower, four rows of it give 162: light.
    for (int32_t top : {6, 7}) {
        SCOPED_TRACE(testing::Message() << "patch from row " << top);
        DescribedImage image(30, 30);
        image.fillRect(10, top, 5, 5, 0);
        const Scan s = run(scanRowRuns, image.d, startAt(0, 0));
        ASSERT_EQ(s.status, STATUS_OK);
        EXPECT_EQ(s.tokens.size(), top == 6 ? 3u : 1u);
    }
}

TEST(Pdf417RowRuns, BottomRowsAverageWhatIsLeft) {
    DescribedImage image(30, 20);
    image.fillRect(10, 19, 10, 1, 0); // only in the last row
    // Row 18 averages rows 18 and 19: the patch shows at level 128.
    expectTokens(run(scanRowRuns, image.d, startAt(0, 18)),
                 {{1, 10, 0, 18, 9, 18}, {0, 10, 10, 18, 19, 18}, {1, 10, 20, 18, 29, 18}}, PDF417_KIND_ROW);
    EXPECT_EQ(run(scanRowRuns, image.d, startAt(0, 19)).status, STATUS_OUT_OF_RANGE);
}

TEST(Pdf417RowRuns, RefusesStartsOutsideTheImage) {
    DescribedImage image(30, 20);
    for (const LineScanParams &p : {startAt(-1, 0), startAt(30, 0), startAt(0, -1), startAt(0, 20)})
        EXPECT_EQ(run(scanRowRuns, image.d, p).status, STATUS_OUT_OF_RANGE);
    for (const LineScanParams &p : {startAt(-1, 0), startAt(30, 0), startAt(0, -1), startAt(0, 20)})
        EXPECT_EQ(run(scanColumnRuns, image.d, p).status, STATUS_OUT_OF_RANGE);
    EXPECT_EQ(run(scanColumnRuns, image.d, startAt(0, 19)).status, STATUS_OK);
}

TEST(Pdf417RowRuns, ThreeLevelRuleDecidesBetweenTheThresholds) {
    struct Case {
        const char *name;
        std::vector<uint8_t> values;
        std::vector<int32_t> widths; // tokens, the first light
    };
    const Case cases[] = {
        // A sample equal to the light threshold is no longer light by level;
        // the drop from 255 makes it dark.
        {"at the light threshold", {255, 255, 255, 150, 150, 150}, {3, 3}},
        {"above the light threshold", {255, 255, 255, 151, 151, 151}, {6}},
        // Equal to the dark threshold after dark samples: the rise makes it light.
        {"at the dark threshold", {255, 0, 0, 80, 80, 80}, {1, 2, 3}},
        {"below the dark threshold", {255, 0, 0, 79, 79, 79}, {1, 5}},
        // Steps of at most the tolerance never decide: one token.
        {"gentle ramp", {90, 100, 110, 125, 140, 130, 115, 100}, {8}},
        // The undecided start joins the first decided run: the drop by 16 makes
        // the first token dark without closing it, the rise by 16 closes it.
        {"undecided start", {140, 140, 124, 124, 140, 140}, {4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DescribedImage image = rowImage(c.values);
        const Scan s = run(scanRowRuns, image.d, startAt(0, 0));
        ASSERT_EQ(s.status, STATUS_OK);
        std::vector<int32_t> widths;
        for (const ScanToken &t : s.tokens) widths.push_back(t.width);
        EXPECT_EQ(widths, c.widths);
    }
}

TEST(Pdf417RowRuns, StopsAtMaxTokens) {
    DescribedImage image(40, 12);
    for (int32_t x = 2; x < 40; x += 4) image.fillRect(x, 0, 2, 12, 0);
    const Scan s = run(scanRowRuns, image.d, startAt(0, 0), 3);
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 3u);
    EXPECT_EQ(s.tokens[2].x1, 5); // the third token is complete
    EXPECT_EQ(run(scanRowRuns, image.d, startAt(0, 0), 0).status, STATUS_OUT_OF_RANGE);
}

TEST(Pdf417ColumnRuns, WalksDownTheColumn) {
    DescribedImage image(12, 30);
    image.fillRect(0, 8, 12, 4, 0);
    image.fillRect(4, 20, 1, 2, 0); // only in column 4
    expectTokens(run(scanColumnRuns, image.d, startAt(4, 3)),
                 {{1, 5, 4, 3, 4, 7}, {0, 4, 4, 8, 4, 11}, {1, 8, 4, 12, 4, 19}, {0, 2, 4, 20, 4, 21},
                  {1, 8, 4, 22, 4, 29}},
                 PDF417_KIND_COLUMN);
    // The last token of a dark run reaching the bottom is dark.
    image.fillRect(0, 26, 12, 4, 0);
    const Scan s = run(scanColumnRuns, image.d, startAt(4, 3));
    ASSERT_EQ(s.status, STATUS_OK);
    EXPECT_EQ(s.tokens.back().light, 0);
    EXPECT_EQ(s.tokens.back().y1, 29);
}

// ---- Line scanners -----------------------------------------------------------------

TEST(Pdf417LineRuns, TokensEndWhereTheNextBegins) {
    DescribedImage image(30, 10);
    image.fillRect(10, 0, 4, 10, 0);
    // Horizontal: the first sample is the start pixel itself.
    expectTokens(run(scanLineRuns, image.d, {0, 5, 29, 5, 3, 5}),
                 {{1, 7, 3, 5, 10, 5}, {0, 4, 10, 5, 14, 5}, {1, 16, 14, 5, 30, 5}}, PDF417_KIND_LINE);
    // Right to left, beyond the to-point until the image ends.
    expectTokens(run(scanLineRuns, image.d, {29, 5, 20, 5, 25, 5}),
                 {{1, 12, 25, 5, 13, 5}, {0, 4, 13, 5, 9, 5}, {1, 10, 9, 5, -1, 5}}, PDF417_KIND_LINE);
}

TEST(Pdf417LineRuns, FollowsBresenhamFromTheStart) {
    // y-major with |dx| = |dy|: the error starts at |dy| >= 0, so every
    // step moves x first; the first sample is one step right of the start.
    DescribedImage image(20, 20);
    image.set(3, 2, 0); // the start's right neighbour
    const Scan s = run(scanLineRuns, image.d, {0, 0, 10, 10, 2, 2});
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 2u);
    EXPECT_EQ(s.tokens[0].light, 0);
    EXPECT_EQ(s.tokens[0].width, 1);
    EXPECT_EQ(s.tokens[1].x0, 4); // (4, 3): the next sample
    EXPECT_EQ(s.tokens[1].y0, 3);
    EXPECT_EQ(s.tokens[1].x1, 20); // the diagonal leaves the image at x = 20
    EXPECT_EQ(s.tokens[1].y1, 19);
    EXPECT_EQ(s.tokens[1].width, 16);
}

TEST(Pdf417LineRuns, ShallowLineStepsItsMinorAxisByTheErrorTerm) {
    // From (0, 0) towards (10, 5) the error starts at 2 * 5 - 10 = 0, so y
    // steps before the first sample: (0, 1), (1, 1), (2, 2), (3, 2), ...
    DescribedImage image(12, 12);
    const std::vector<Point> path{{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}};
    for (const Point &p : path) image.set(p.x, p.y, 0);
    const Scan s = run(scanLineRuns, image.d, {0, 0, 10, 5, 0, 0});
    ASSERT_EQ(s.status, STATUS_OK);
    // Token 0 opens light at the light start pixel but holds only the dark
    // path samples.
    ASSERT_EQ(s.tokens.size(), 2u);
    EXPECT_EQ(s.tokens[0].light, 0);
    EXPECT_EQ(s.tokens[0].width, 10);
    EXPECT_EQ(s.tokens[1].x0, 10);
    EXPECT_EQ(s.tokens[1].y0, 6);
}

TEST(Pdf417LineRuns, EqualEndPointsWalkTheDiagonal) {
    DescribedImage image(10, 6);
    const Scan s = run(scanLineRuns, image.d, {3, 3, 3, 3, 1, 0});
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 1u);
    EXPECT_EQ(s.tokens[0].width, 6); // (2, 0), (3, 1), ..., (7, 5)
    EXPECT_EQ(s.tokens[0].x1, 7);
    EXPECT_EQ(s.tokens[0].y1, 6);
    EXPECT_EQ(s.tokens[0].light, 1);
}

TEST(Pdf417LineRuns, StopsAtMaxTokensAndRefusesOutsideStarts) {
    DescribedImage image(40, 4);
    for (int32_t x = 2; x < 40; x += 4) image.fillRect(x, 0, 2, 4, 0);
    const Scan s = run(scanLineRuns, image.d, {0, 1, 39, 1, 0, 1}, 4);
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 4u);
    EXPECT_EQ(s.tokens[3].x1, 8);
    EXPECT_EQ(s.tokens[3].width, 2);
    for (RunScanner scanner : {scanLineRuns, scanLineRunsMean}) {
        EXPECT_EQ(run(scanner, image.d, {0, 0, 1, 0, 40, 0}).status, STATUS_FAILED);
        EXPECT_EQ(run(scanner, image.d, {0, 0, 1, 0, 0, -1}).status, STATUS_FAILED);
    }
}

TEST(Pdf417LineRunsMean, ClassifiesAgainstTheMeanLevel) {
    DescribedImage image = rowImage({200, 200, 120, 120, 119, 119, 200});
    image.d.meanLevel = 120;
    const Scan s = run(scanLineRunsMean, image.d, {0, 0, 6, 0, 0, 0});
    ASSERT_EQ(s.status, STATUS_OK);
    std::vector<int32_t> widths, colours;
    for (const ScanToken &t : s.tokens) {
        widths.push_back(t.width);
        colours.push_back(t.light);
    }
    // The start pixel counts in the first token as well as the first sample.
    EXPECT_EQ(widths, (std::vector<int32_t>{5, 2, 1}));
    EXPECT_EQ(colours, (std::vector<int32_t>{1, 0, 1}));
}

TEST(Pdf417LineRunsMean, ConstantLineIsOneTokenOfItsSamplesPlusOne) {
    DescribedImage image(25, 3, 90);
    image.d.meanLevel = 128;
    const Scan s = run(scanLineRunsMean, image.d, {0, 1, 24, 1, 0, 1});
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 1u);
    EXPECT_EQ(s.tokens[0].width, 26);
    EXPECT_EQ(s.tokens[0].light, 0);
    EXPECT_EQ(s.tokens[0].x1, 25);
}

// ---- Half-pixel grid -----------------------------------------------------------------

TEST(Pdf417Grid, SamplesBilinearlyAQuarterPixelBeforeEachPoint) {
    DescribedImage image(4, 3);
    const uint8_t values[3][4] = {{0, 128, 255, 255}, {64, 64, 64, 64}, {255, 0, 255, 0}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) image.set(x, y, values[y][x]);
    struct Case {
        int32_t u, v, expected;
    };
    const Case cases[] = {
        {0, 0, 0},      // clamped to pixel (0, 0)
        {2, 0, 96},     // x = 0.75: 0 + (128 * 96 >> 7)
        {3, 0, 159},    // x = 1.25: 128 + (127 * 32 >> 7)
        {2, 2, 72},     // (0.75, 0.75): top 96, bottom 64, 96 + (-32 * 96 >> 7)
        {1, 2, 56},     // x = 0.25: top 0 + (128 * 32 >> 7) = 32, bottom 64, 32 + (32 * 96 >> 7)
        {7, 5, 64},     // clamped to x = 2, y = 1 exactly
        {100, 100, 64}, // far outside: clamped like the last point
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.u << ", " << c.v << ")");
        EXPECT_EQ(gridSample(image.d, c.u, c.v), c.expected);
    }
}

TEST(Pdf417Grid, NarrowImagesReadOnlyTheirOwnPixels) {
    DescribedImage column(1, 5, 200);
    DescribedImage row(5, 1, 100);
    for (int32_t u = 0; u < 12; ++u) {
        EXPECT_EQ(gridSample(column.d, 0, u), 200);
        EXPECT_EQ(gridSample(row.d, u, 0), 100);
    }
}

TEST(Pdf417GridRuns, WidthsCountHalfPixels) {
    DescribedImage image(40, 6);
    image.fillRect(10, 0, 6, 6, 0);
    image.fillRect(22, 0, 3, 6, 0);
    const Scan s = run(scanGridRuns, image.d, {0, 4, 79, 4, 0, 4});
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 5u);
    EXPECT_EQ(s.tokens[0].light, 1);
    EXPECT_EQ(s.tokens[1].light, 0);
    EXPECT_EQ(s.tokens[1].width, 12);
    EXPECT_EQ(s.tokens[2].width, 12);
    EXPECT_EQ(s.tokens[3].width, 6);
    EXPECT_EQ(s.tokens[4].x1, 80); // grid coordinates: the first point outside
    EXPECT_EQ(s.tokens[1].x0, 20); // grid point 20 lies at pixel 9.75: 63, dark
}

TEST(Pdf417GridRuns, MeanVariantAndGridBounds) {
    DescribedImage image(40, 6);
    image.fillRect(10, 0, 6, 6, 0);
    image.d.meanLevel = 128;
    const Scan s = run(scanGridRunsMean, image.d, {0, 4, 79, 4, 0, 4});
    ASSERT_EQ(s.status, STATUS_OK);
    ASSERT_EQ(s.tokens.size(), 3u);
    EXPECT_EQ(s.tokens[1].width, 12);
    for (RunScanner scanner : {scanGridRuns, scanGridRunsMean}) {
        EXPECT_EQ(run(scanner, image.d, {0, 0, 1, 0, 80, 0}).status, STATUS_FAILED);
        EXPECT_EQ(run(scanner, image.d, {0, 0, 1, 0, 0, 12}).status, STATUS_FAILED);
        EXPECT_EQ(run(scanner, image.d, {0, 0, 1, 0, 79, 11}).status, STATUS_OK);
    }
    EXPECT_TRUE(isGridScanner(scanGridRuns));
    EXPECT_FALSE(isGridScanner(scanLineRuns));
}

// The codeword sweep scans a line's first tokens alone to read its row
// indicator before the whole line: a scan cut short must give exactly the
// first tokens of the longer one, for every line scanner, on a slanted noisy
// line.
TEST(Pdf417Runs, AShorterScanGivesTheFirstTokensOfALongerOne) {
    DescribedImage image(120, 40);
    for (int32_t x = 4, w = 1; x < 116; x += 2 * w, w = w % 4 + 1) image.fillRect(x, 0, w, 40, 40);
    test::addNoise(image.grey, 30, 7);
    image.d.meanLevel = 128;
    const struct {
        RunScanner scanner;
        LineScanParams params;
    } lines[] = {
        {scanLineRuns, {0, 10, 119, 17, 0, 10}},
        {scanLineRunsMean, {0, 10, 119, 17, 0, 10}},
        {scanGridRuns, {0, 20, 239, 34, 0, 20}},
        {scanGridRunsMean, {0, 20, 239, 34, 0, 20}},
    };
    for (const auto &line : lines) {
        const Scan full = run(line.scanner, image.d, line.params, 200);
        ASSERT_GT(full.tokens.size(), 18u);
        for (const int32_t cut : {1, 9, 18}) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            const Scan part = run(line.scanner, image.d, line.params, cut);
            ASSERT_EQ(part.tokens.size(), static_cast<size_t>(cut));
            for (int32_t i = 0; i < cut; ++i) {
                const ScanToken &a = part.tokens[static_cast<size_t>(i)], &b = full.tokens[static_cast<size_t>(i)];
                EXPECT_EQ(a.light, b.light);
                EXPECT_EQ(a.width, b.width);
                EXPECT_EQ(a.x0, b.x0);
                EXPECT_EQ(a.y1, b.y1);
            }
        }
    }
}

TEST(Pdf417Runs, EveryScannerRefusesAnImageWithoutPixels) {
    DescribedImage image(10, 10);
    ImageDescription empty = image.d;
    empty.pixels = nullptr;
    for (RunScanner scanner : {scanLineRuns, scanLineRunsMean, scanGridRuns, scanGridRunsMean})
        EXPECT_EQ(run(scanner, empty, startAt(1, 1)).status, STATUS_FAILED);
    for (RunScanner scanner : {scanRowRuns, scanColumnRuns})
        EXPECT_EQ(run(scanner, empty, startAt(1, 1)).status, STATUS_OUT_OF_RANGE);
}

} // namespace
} // namespace vyko
