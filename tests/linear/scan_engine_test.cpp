// The scanline engine: line layout, candidate screening, the decode step with
// its quiet-zone check and retry, height measurement, and whole scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/driver.h"
#include "core/memory.h"
#include "core/results.h"
#include "api/api_fixture.h"
#include "image/image.h"
#include "linear/line_trace.h"
#include "linear/scan_engine.h"
#include "support/render.h"

using namespace vyko;
using namespace vyko::test;

namespace {

// ---- Images and tokens ----------------------------------------------------------

// Runs of a line, in pixels, alternating from `firstLight`.
std::vector<ScanToken> tokensFromRuns(const std::vector<int> &runs, bool firstLight, int y) {
    std::vector<ScanToken> tokens;
    int x = 0;
    bool light = firstLight;
    for (int run : runs) {
        tokens.push_back({x, y, x + run - 1, y, TOKEN_KIND_RUN, light ? 1 : 0, run * 1000});
        x += run;
        light = !light;
    }
    return tokens;
}

// The runs of row y of an image, split at `threshold`.
std::vector<ScanToken> tokensFromRow(const GreyImage &image, int y, int threshold = 128) {
    std::vector<int> runs;
    bool firstLight = image.at(0, y) >= threshold;
    bool light = firstLight;
    int start = 0;
    for (int x = 1; x <= image.width; ++x) {
        if (x == image.width || (image.at(x, y) >= threshold) != light) {
            runs.push_back(x - start);
            start = x;
            light = !light;
        }
    }
    return tokensFromRuns(runs, firstLight, y);
}

// Paints the dark tokens over the rows [top, bottom) of an image.
void paintBars(GreyImage &image, const std::vector<ScanToken> &tokens, int top, int bottom, uint8_t dark = 0) {
    for (const ScanToken &t : tokens)
        if (!t.light)
            for (int y = top; y < bottom; ++y)
                for (int x = t.x0; x <= t.x1; ++x) image.set(x, y, dark);
}

int lineStepAt200Dpi() { return scanGeometry(200).band.lineStep; }

// A handle and a description of a test image, as the driver hands the
// scanline engine its working image.
struct ScanFixture {
    ScopedHandle handle;
    ImageHolder wrapped;
    GreyImage image;
    std::vector<uint8_t> profile;
    ImageDescription scanned{};
    DecodedSymbol symbol; // the last scan's symbol, or the record being measured

    ScanFixture() { setCallback(handle); }

    DecoderContext &context() const { return handle.context(); }
    ImageDescription &description() { return scanned; }

    void describe(GreyImage picture, int resolution = 200, int hostFormat = VYKO_PIXEL_GREY) {
        image = std::move(picture);
        ASSERT_GE(wrapped.create(), 0);
        ASSERT_GE(imageWrap(wrapped.get(), image.width, image.height, PIXEL_GREY, SAMPLE_U8, image.width,
                            image.pixels.data()),
                  0);
        scanned = *context().image;
        describeInto(scanned, wrapped.get());
        description().resolutionX = resolution;
        description().resolutionY = resolution;
        description().pixelFormat = hostFormat;
        description().bitonal = hostFormat == VYKO_PIXEL_BITONAL ? 1 : 0;
        profile.assign(static_cast<size_t>(image.width), 0);
    }
    void enable(uint32_t property) const { ASSERT_EQ(handle.set(property, 1), VYKO_STATUS_OK); }
    StatusCode scan() {
        return scanNextLinearSymbol(context(), scanned, profile.data(), static_cast<int32_t>(profile.size()), symbol);
    }
};

// Installs a diagnostics block for the length of a test.
struct ScopedDiagnostics {
    uint32_t words[64] = {};
    uint32_t *previous = diagnosticsBlock();
    ScopedDiagnostics() { setDiagnosticsBlock(words); }
    ~ScopedDiagnostics() { setDiagnosticsBlock(previous); }
};

// ---- Line layout ------------------------------------------------------------------

struct GeometryCase {
    int32_t resolution;
    int32_t lineStep, bandHeight, bandStep;
    int32_t sweep1, sweep2, sweep3;
};

TEST(ScanGeometry, FollowsTheResolutionWithinOneToThirtyTwoTimes200Dpi) {
    const GeometryCase cases[] = {
        {200, 20, 10, 1, 10, 8, 17},
        {300, 30, 15, 1, 20, 16, 34}, // r = 1.5, R = round(1.5) = 2
        {600, 60, 30, 3, 30, 24, 51},
        {250, 25, 12, 1, 10, 8, 17},  // R = round(1.25) = 1
        {0, 20, 10, 1, 10, 8, 17},    // below 200 dpi the 200 dpi layout
        {-300, 20, 10, 1, 10, 8, 17},
        {100000, 640, 320, 32, 320, 256, 544}, // r limited to 32
        {INT32_MAX, 640, 320, 32, 320, 256, 544},
    };
    for (const GeometryCase &c : cases) {
        ScanGeometry g = scanGeometry(c.resolution);
        SCOPED_TRACE(c.resolution);
        EXPECT_EQ(g.band.lineStep, c.lineStep);
        EXPECT_EQ(g.band.bandHeight, c.bandHeight);
        EXPECT_EQ(g.band.bandStep, c.bandStep);
        EXPECT_EQ(g.band.presenceTest, 1);
        EXPECT_EQ(g.sweepStart[0], c.sweep1);
        EXPECT_EQ(g.sweepStart[1], c.sweep2);
        EXPECT_EQ(g.sweepStart[2], c.sweep3);
    }
}

// ---- Minimum height -----------------------------------------------------------------

struct MinimumHeightCase {
    const char *name;
    int32_t left, right, top, bottom; // measured record
    int32_t resolution, imageHeight;
    int32_t expectedTop, expectedBottom;
};

TEST(MinimumHeight, WidensSymbolsMeasuredLowerThanTheirProportionsAllow) {
    const MinimumHeightCase cases[] = {
        // minH = min(round(0.2 * 200), round(0.15 * 200)) = 30; 3 rows measured:
        // the top moves up by (30 - 3) / 2 = 13 and the span becomes 1.5 * 30.
        {"three rows of a 200 px symbol", 100, 300, 100, 103, 200, 1000, 87, 132},
        {"tall enough stays", 100, 300, 100, 130, 200, 1000, 100, 130},
        {"0.2 inch limits wide symbols", 0, 1000, 100, 110, 200, 1000, 85, 145}, // min(40, 150) = 40
        {"clipped at the top", 100, 300, 5, 8, 200, 1000, 0, 45},
        {"clipped at the bottom", 100, 300, 990, 993, 200, 1000, 977, 999},
        {"a symbol of no width is left alone", 100, 100, 100, 100, 200, 1000, 100, 100},
        {"a negative resolution is left alone", 100, 300, 100, 103, -200, 1000, 100, 103},
    };
    for (const MinimumHeightCase &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult record{};
        record.corners[P0] = {c.left, c.top};
        record.corners[P1] = {c.right, c.top};
        record.corners[P2] = {c.left, c.bottom};
        record.corners[P3] = {c.right, c.bottom};
        applyMinimumHeight(record.corners, 0.15f, c.resolution, c.imageHeight);
        EXPECT_EQ(record.corners[P0].y, c.expectedTop);
        EXPECT_EQ(record.corners[P1].y, c.expectedTop);
        EXPECT_EQ(record.corners[P2].y, c.expectedBottom);
        EXPECT_EQ(record.corners[P3].y, c.expectedBottom);
        EXPECT_EQ(record.corners[P0].x, c.left);
        EXPECT_EQ(record.corners[P3].x, c.right);
    }
}

// ---- Height measurement ----------------------------------------------------------------

// A page with 4 px bars between columns 50 and 245 over rows [barTop,
// barBottom), a record on the line at `lineRow` from the first to the last
// bar, as a decoder leaves it.
struct HeightFixture : ScanFixture {
    static constexpr int WIDTH = 300, HEIGHT = 160;
    std::vector<ScanToken> tokens;
    ScanCandidate candidate{};
    ScanLine line{};
    ScanBand band = scanGeometry(200).band;

    void build(int barTop, int barBottom, int lineRow, bool noiseAbove = false) {
        std::vector<int> runs = {50};
        for (int i = 0; i < 49; ++i) runs.push_back(4);
        runs.push_back(WIDTH - 50 - 49 * 4);
        tokens = tokensFromRuns(runs, true, lineRow);
        GreyImage page = blankPage(WIDTH, HEIGHT);
        if (noiseAbove) {
            GreyImage noise = blankPage(WIDTH, barTop, 128);
            addNoise(noise, 127, 7);
            placeOnPage(page, noise, 0, 0);
        }
        paintBars(page, tokens, barTop, barBottom);
        describe(page);
        // Code 128 start A matched at token 1: data after its six tokens.
        candidate.nextRow = 1;
        candidate.dataIndex = 7;
        candidate.settingsIndex = SLOT_CODE128;
        candidate.tokensUsed = 49 - candidate.dataIndex; // the last bar
        line = {0, lineRow, WIDTH - 1, lineRow, 0, 80, 150};
        symbol.symbology = SYMBOLOGY_CODE128;
        symbol.corners[P0] = symbol.corners[P2] = {50, lineRow};
        symbol.corners[P1] = symbol.corners[P3] = {245, lineRow};
    }
    StatusCode measure() {
        return measureSymbolHeight(scanned, tokens.data(), static_cast<int32_t>(tokens.size()), candidate, line,
                                   band, symbol.corners);
    }
    const Point *corners() const { return symbol.corners; }
};

// The trace steps by four rows and stops on the first row that no longer
// shows the bars: within four rows outside the true edges.
void expectSpan(const Point *corners, int top, int bottom) {
    EXPECT_LT(corners[P0].y, top) << "top";
    EXPECT_GE(corners[P0].y, top - 4) << "top";
    EXPECT_GE(corners[P2].y, bottom) << "bottom";
    EXPECT_LT(corners[P2].y, bottom + 4) << "bottom";
    EXPECT_EQ(corners[P1].y, corners[P0].y);
    EXPECT_EQ(corners[P3].y, corners[P2].y);
    EXPECT_EQ(corners[P0].x, 50);
    EXPECT_EQ(corners[P1].x, 245);
}

TEST(MeasureSymbolHeight, FindsTheRowsWhereTheBarsBeginAndEnd) {
    HeightFixture f;
    f.build(40, 100, 60);
    ASSERT_EQ(f.measure(), STATUS_OK);
    expectSpan(f.corners(), 40, 100);
}

TEST(MeasureSymbolHeight, StopsAtTextureThatDoesNotContinueTheBars) {
    HeightFixture f;
    f.build(40, 100, 60, true);
    ASSERT_EQ(f.measure(), STATUS_OK);
    expectSpan(f.corners(), 40, 100);
}

TEST(MeasureSymbolHeight, BarsReachingTheImageEdgesGiveTheEdgeRows) {
    HeightFixture f;
    f.build(0, HeightFixture::HEIGHT, 60);
    ASSERT_EQ(f.measure(), STATUS_OK);
    EXPECT_EQ(f.corners()[P0].y, 0);
    EXPECT_EQ(f.corners()[P2].y, HeightFixture::HEIGHT - 1);
}

TEST(MeasureSymbolHeight, StartsFromARowOnWhichThePatternsShow) {
    // The line runs just above the bars; the rows half a band and a band
    // below it do show them.
    HeightFixture f;
    f.build(40, 100, 33);
    ASSERT_EQ(f.measure(), STATUS_OK);
    expectSpan(f.corners(), 40, 100);
}

TEST(MeasureSymbolHeight, ClampsColumnsToTheImageAndRefusesAnEmptyRange) {
    HeightFixture f;
    f.build(40, 100, 60);
    f.symbol.corners[P0].x = -25;
    f.symbol.corners[P1].x = HeightFixture::WIDTH + 40;
    ASSERT_EQ(f.measure(), STATUS_OK);
    EXPECT_LT(f.corners()[P0].y, 40);
    EXPECT_GE(f.corners()[P2].y, 100);

    for (Point columns : {Point{HeightFixture::WIDTH, HeightFixture::WIDTH + 50}, Point{-60, -1}, Point{120, 120},
                          Point{200, 100}}) {
        f.build(40, 100, 60);
        DecodedSymbol &record = f.symbol;
        record.corners[P0].x = record.corners[P2].x = columns.x;
        record.corners[P1].x = record.corners[P3].x = columns.y;
        EXPECT_EQ(f.measure(), STATUS_OUT_OF_RANGE) << columns.x << ".." << columns.y;
        EXPECT_EQ(record.corners[P0].y, 60);
        EXPECT_EQ(record.corners[P2].y, 60);
    }
}

TEST(MeasureSymbolHeight, ReportsMissingRowBuffersAndKeepsNothing) {
    HeightFixture f;
    f.build(40, 100, 60);
    for (long failAt = 1; failAt <= 3; ++failAt) {
        long live = allocationsLive();
        setAllocationFailure(failAt);
        StatusCode status = f.measure();
        setAllocationFailure(0);
        EXPECT_EQ(status, STATUS_NO_MEMORY) << failAt;
        EXPECT_EQ(allocationsLive(), live) << failAt;
    }
}

// ---- Line trace --------------------------------------------------------------------------

// The trace shared by the height measurement (along rows) and the column
// sweep (down columns): a line read with the stride as its step must give
// what the same samples give along a row, and a line continues only while
// it keeps its contrast and its bars' order.
TEST(LineTrace, AColumnLoadsAsTheSameSamplesAlongARow) {
    constexpr int32_t N = 6, STRIDE = 5;
    const uint8_t values[N] = {20, 200, 40, 220, 30, 210};
    uint8_t column[N * STRIDE] = {};
    for (int32_t i = 0; i < N; ++i) column[i * STRIDE + 2] = values[i];
    double a[N], b[N];
    CentredLine row{a, -1}, down{b, -1};
    loadCentred(values, 1, N, row);
    loadCentred(column + 2, STRIDE, N, down);
    double sum = 0;
    for (int32_t i = 0; i < N; ++i) {
        EXPECT_DOUBLE_EQ(a[i], b[i]) << i;
        sum += a[i];
    }
    EXPECT_NEAR(sum, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(row.sumSquares, down.sumSquares);
    EXPECT_GT(row.sumSquares, 0.0);
}

TEST(LineTrace, ALineContinuesOnlyWithContrastAndTheSameBars) {
    constexpr int32_t N = 8;
    auto load = [](const uint8_t (&v)[N], double *out) {
        CentredLine line{out, 0};
        loadCentred(v, 1, N, line);
        return line;
    };
    double s0[N], s1[N], s2[N], s3[N], s4[N];
    const uint8_t bars[N] = {30, 30, 220, 220, 30, 220, 30, 30};
    const uint8_t fainter[N] = {60, 60, 190, 190, 60, 190, 60, 60};
    const uint8_t inverted[N] = {220, 220, 30, 30, 220, 30, 220, 220};
    const uint8_t flat[N] = {128, 129, 140, 141, 128, 140, 128, 129}; // the bars' order, too little swing
    const CentredLine a = load(bars, s0), b = load(fainter, s1), c = load(inverted, s2), d = load(flat, s3);
    EXPECT_TRUE(lineContinues(a, b, N));
    EXPECT_FALSE(lineContinues(a, c, N));
    EXPECT_FALSE(lineContinues(a, d, N));
    // A line without any swing has no correlation to offer.
    const uint8_t blank[N] = {128, 128, 128, 128, 128, 128, 128, 128};
    const CentredLine e = load(blank, s4);
    EXPECT_EQ(centredCorrelation(a, e, N), 0.0);
    EXPECT_FALSE(lineContinues(e, a, N));
    EXPECT_FALSE(lineContinues(a, e, N));
}

// ---- Texture screening ------------------------------------------------------------------

struct ScreenFixture : ScanFixture {
    std::vector<ScanToken> tokens;
    ScanCandidate candidate{};

    void useLine(int y) {
        tokens = tokensFromRow(image, y);
        const uint8_t *row = image.row(y);
        profile.assign(row, row + image.width);
    }
    StatusCode screen() {
        return screenCandidate(scanned, tokens.data(), static_cast<int32_t>(tokens.size()), candidate,
                               profile.data());
    }
};

// Code 128-like bars: 2 to 8 px elements between light margins.
std::vector<int> barRuns() {
    std::vector<int> runs = {30};
    const int pattern[] = {4, 2, 2, 8, 2, 4, 6, 2, 4, 4, 2, 6, 2, 2, 4, 8, 4, 2, 2, 4, 6, 2};
    runs.insert(runs.end(), std::begin(pattern), std::end(pattern));
    runs.push_back(30);
    return runs;
}

TEST(ScreenCandidate, AcceptsPrintedBars) {
    ScreenFixture f;
    std::vector<ScanToken> bars = tokensFromRuns(barRuns(), true, 20);
    GreyImage page = blankPage(bars.back().x1 + 1, 60, 230);
    paintBars(page, bars, 0, 60, 20);
    f.describe(page);
    f.useLine(20);
    f.candidate = {SLOT_CODE128, DIRECTION_FORWARD, 7, 104, 2000, 10, nullptr, 2, 0, 0};
    EXPECT_EQ(f.screen(), STATUS_OK);
    // Close to the last row the rows below are clipped to the image.
    f.useLine(59);
    f.candidate.dataIndex = 19; // fewer than eight tokens follow
    EXPECT_EQ(f.screen(), STATUS_OK);
}

TEST(ScreenCandidate, RejectsNoiseAndTexture) {
    ScreenFixture f;
    // Grain: every pixel independent, so runs do not continue down the rows.
    GreyImage grain = blankPage(300, 60, 128);
    addNoise(grain, 127, 11);
    f.describe(grain);
    f.useLine(20);
    f.candidate = {SLOT_CODE128, DIRECTION_FORWARD, 7, 104, 2000, 10, nullptr, 2, 0, 0};
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "grain";

    // Streaks: columns run straight down, but neighbouring runs differ less
    // than the samples inside each run.
    GreyImage streaks = blankPage(300, 60, 128);
    GreyImage noiseRow = blankPage(300, 1, 128);
    addNoise(noiseRow, 60, 5);
    for (int y = 0; y < 60; ++y) std::memcpy(streaks.row(y), noiseRow.row(0), 300);
    f.describe(streaks);
    std::vector<int> runs(75, 4);
    f.tokens = tokensFromRuns(runs, false, 20);
    f.profile.assign(streaks.row(20), streaks.row(20) + 300);
    f.candidate.dataIndex = 10;
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "streaks";
}

TEST(ScreenCandidate, RejectsWindowsWithoutMeasurableRuns) {
    ScreenFixture f;
    std::vector<ScanToken> bars = tokensFromRuns(barRuns(), true, 20);
    GreyImage page = blankPage(bars.back().x1 + 1, 60, 230);
    paintBars(page, bars, 0, 60, 20);
    f.describe(page);
    f.candidate = {SLOT_CODE128, DIRECTION_FORWARD, 7, 104, 2000, 10, nullptr, 2, 0, 0};

    f.useLine(20);
    std::swap(f.tokens[9].x0, f.tokens[9].x1); // a token ending before it starts
    f.tokens[9].x1 -= 1;
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "reversed token";

    // Single-pixel runs carry no texture to compare against.
    std::vector<int> runs(60, 1);
    f.tokens = tokensFromRuns(runs, false, 20);
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "one-pixel runs";
}

// Interleaved 2 of 5 on a two-level image: start pattern, three digit pairs,
// stop pattern, narrow 3 px and wide 8 px.
struct ItfLine {
    std::vector<ScanToken> tokens;
    int width;
};

ItfLine itfLine(int startElementWidth, int y) {
    const int n = 3, w = 8;
    std::vector<int> runs = {40, startElementWidth, startElementWidth, startElementWidth, startElementWidth};
    const int pair[] = {w, n, n, w, n, n, n, n, w, w}; // bars of "1", spaces of "2"
    for (int k = 0; k < 3; ++k) runs.insert(runs.end(), std::begin(pair), std::end(pair));
    runs.insert(runs.end(), {w, n, n, 40});
    ItfLine line{tokensFromRuns(runs, true, y), 0};
    line.width = line.tokens.back().x1 + 1;
    return line;
}

struct ItfScreenFixture : ScreenFixture {
    void build(int startElementWidth, int height, int lineRow, bool dithered) {
        ItfLine line = itfLine(startElementWidth, lineRow);
        GreyImage page = blankPage(line.width, height);
        paintBars(page, line.tokens, 0, height);
        if (dithered) {
            // Halftone-like dots over the symbol's columns.
            GreyImage dots = blankPage(line.width - 80, height, 128);
            addNoise(dots, 127, 3);
            for (uint8_t &p : dots.pixels) p = p >= 128 ? 255 : 0;
            placeOnPage(page, dots, 40, 0);
        }
        describe(page, 200, VYKO_PIXEL_BITONAL);
        tokens = line.tokens;
        const uint8_t *row = image.row(lineRow);
        profile.assign(row, row + image.width);
        // Row 7 of the table: the start pattern read forward.
        candidate = {SLOT_ITF, DIRECTION_FORWARD, 5, 0, 3000, 10, nullptr, 8, 0, 0};
    }
};

TEST(ScreenCandidate, BitonalInterleaved2of5NeedsCleanColumns) {
    ItfScreenFixture f;
    f.build(3, 80, 20, false);
    EXPECT_EQ(f.screen(), STATUS_OK) << "clean bars";
    f.build(3, 80, 20, true);
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "dots";
}

TEST(ScreenCandidate, BitonalInterleaved2of5NeedsANarrowStartAndRoomBelow) {
    ItfScreenFixture f;
    // Four 8 px start elements: 32 px against a first pair of 50 px.
    f.build(8, 80, 20, false);
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "wide start";
    // 20 rows from y + 2 must end three rows above the bottom.
    f.build(3, 44, 20, false);
    EXPECT_EQ(f.screen(), STATUS_OUT_OF_RANGE) << "too close to the bottom";
    f.build(3, 45, 20, false);
    EXPECT_EQ(f.screen(), STATUS_OK) << "just enough rows";
    // Too few tokens behind the window.
    f.build(3, 80, 20, false);
    f.tokens.resize(30);
    EXPECT_EQ(f.screen(), STATUS_FAILED) << "short line";
}

// ---- Decoding and the trailing quiet zone ------------------------------------------------

// A stand-in decoder: each call takes the next scripted outcome.
struct FakeCall {
    StatusCode status;
    int32_t tokensUsed;
};
std::vector<FakeCall> gScript;
size_t gCalls = 0;
std::vector<DecodeRequest> gRequests;
std::vector<int32_t> gIncomingTokensUsed;

StatusCode fakeDecode(const DecoderContext &, const ScanToken *, int32_t, DecodeRequest &request,
                      DecodedSymbol &symbol) {
    gRequests.push_back(request);
    gIncomingTokensUsed.push_back(symbol.tokensUsed);
    FakeCall call = gScript[std::min(gCalls, gScript.size() - 1)];
    gCalls++;
    symbol.tokensUsed = call.tokensUsed;
    if (call.status != STATUS_OK) return call.status;
    const Point corners[4] = {{31, 20}, {120, 20}, {31, 20}, {120, 20}};
    return fillLinearSymbol(symbol, SYMBOLOGY_CODE128, reinterpret_cast<const uint8_t *>("X"), 1, 0, corners);
}

// A light margin of 30 px, a start pattern and 24 more 2 px elements from
// token 1, then a light margin of `trailing` px.
struct DecodeFixture : ScanFixture {
    std::vector<ScanToken> tokens;
    ScanCandidate candidate{};

    void build(int trailing, bool flatProfile = false) {
        std::vector<int> runs = {30};
        for (int i = 0; i < 29; ++i) runs.push_back(2);
        runs.push_back(trailing);
        runs.push_back(4); // a bar after the margin
        runs.push_back(20);
        tokens = tokensFromRuns(runs, true, 20);
        GreyImage page = blankPage(tokens.back().x1 + 1, 60);
        paintBars(page, tokens, 0, 60);
        describe(page);
        enable(VYKO_PROP_CODE128_ENABLE);
        const uint8_t *row = image.row(20);
        if (flatProfile)
            profile.assign(image.width, 128);
        else
            profile.assign(row, row + image.width);
        candidate = {SLOT_CODE128, DIRECTION_FORWARD, 7, 104, 2000, 10, fakeDecode, 2, 0, 0};
        gScript.clear();
        gCalls = 0;
        gRequests.clear();
        gIncomingTokensUsed.clear();
    }
    StatusCode decode() {
        TokenArray array{tokens.data(), static_cast<int32_t>(tokens.size()), static_cast<int32_t>(tokens.size())};
        StatusCode status = decodeCandidate(context(), scanned, array, candidate, profile.data(), symbol);
        tokens.resize(static_cast<size_t>(array.count));
        return status;
    }
    uint32_t symbology() const { return symbol.symbology; }
};

// Token 29 is the last bar of the symbol, token 30 the trailing margin.
constexpr int32_t LAST_BAR = 29 - 7;

struct QuietZoneCase {
    const char *name;
    int trailing;           // px
    int32_t tokensUsed;     // relative to the data
    int32_t tolerance;      // quietZoneTolerance
    int32_t quietZone;      // modules required by the row
    StatusCode expected;
};

TEST(DecodeCandidate, ChecksTheLightMarginBehindTheSymbol) {
    const QuietZoneCase cases[] = {
        // (10 - 3) modules of 2 px: 14 px.
        {"wide margin", 20, LAST_BAR, 3, 10, STATUS_OK},
        {"exactly the margin", 14, LAST_BAR, 3, 10, STATUS_OK},
        {"a pixel short", 13, LAST_BAR, 3, 10, STATUS_NO_QUIET_ZONE},
        {"decoder ends on the margin itself", 20, LAST_BAR + 1, 3, 10, STATUS_OK},
        {"no tolerance", 19, LAST_BAR, 0, 10, STATUS_NO_QUIET_ZONE},
        {"EAN margin with full tolerance", 1, LAST_BAR, 7, 7, STATUS_OK},
        {"end beyond the line", 20, 40, 3, 10, STATUS_NO_QUIET_ZONE},
    };
    for (const QuietZoneCase &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeFixture f;
        f.build(c.trailing, true); // no contrast for a retry
        f.context().options->quietZoneTolerance = c.tolerance;
        f.candidate.quietZone = c.quietZone;
        gScript = {{STATUS_OK, c.tokensUsed}};
        EXPECT_EQ(f.decode(), c.expected);
        EXPECT_EQ(f.symbology(), c.expected == STATUS_OK ? SYMBOLOGY_CODE128 : 0u);
        EXPECT_EQ(gCalls, 1u);
    }
}

TEST(DecodeCandidate, HandsTheDecoderTheCandidate) {
    DecodeFixture f;
    f.build(20);
    f.candidate.direction = DIRECTION_BACKWARD;
    f.candidate.startCode = 106;
    gScript = {{STATUS_OK, LAST_BAR}};
    f.candidate.tokensUsed = 77;
    ASSERT_EQ(f.decode(), STATUS_OK);
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].zero, 0);
    EXPECT_EQ(gRequests[0].startCode, 106);
    EXPECT_EQ(gRequests[0].direction, DIRECTION_BACKWARD);
    EXPECT_EQ(gRequests[0].dataIndex, 7);
    EXPECT_EQ(gIncomingTokensUsed[0], 0);
}

TEST(DecodeCandidate, RefusesADisabledSymbology) {
    DecodeFixture f;
    f.build(20);
    f.candidate.settingsIndex = SLOT_CODE39;
    gScript = {{STATUS_OK, LAST_BAR}};
    EXPECT_EQ(f.decode(), STATUS_FAILED);
    EXPECT_EQ(gCalls, 0u);
    f.candidate.settingsIndex = 42;
    EXPECT_EQ(f.decode(), STATUS_FAILED);
}

struct RetryCase {
    const char *name;
    StatusCode first;  // the first decode's outcome
    int32_t consumed;  // tokens it got through
    int trailing;      // px of light margin behind the symbol
    bool bitonal;
    bool flatProfile;  // too little contrast to re-tokenize
    size_t expectedCalls;
    StatusCode expected;
};

TEST(DecodeCandidate, RetriesOnceOnRetokenizedTokensAfterALongFailure) {
    const RetryCase cases[] = {
        {"short failure", STATUS_CHECK_FAILED, 19, 20, false, false, 1, STATUS_CHECK_FAILED},
        {"bitonal decode", STATUS_CHECK_FAILED, 22, 20, true, false, 1, STATUS_CHECK_FAILED},
        {"no contrast to rebuild from", STATUS_CHECK_FAILED, 22, 20, false, true, 1, STATUS_CHECK_FAILED},
        {"out of memory", STATUS_NO_MEMORY, 22, 20, false, false, 1, STATUS_NO_MEMORY},
        {"long failure", STATUS_CHECK_FAILED, 20, 20, false, false, 2, STATUS_OK},
        // The margin is part of the decode: a narrow one is retried too.
        {"narrow margin", STATUS_OK, LAST_BAR, 10, false, false, 2, STATUS_NO_QUIET_ZONE},
    };
    for (const RetryCase &c : cases) {
        SCOPED_TRACE(c.name);
        DecodeFixture f;
        f.build(c.trailing, c.flatProfile);
        f.description().bitonal = c.bitonal ? 1 : 0;
        gScript = {{c.first, c.consumed}, {STATUS_OK, LAST_BAR}};
        EXPECT_EQ(f.decode(), c.expected);
        EXPECT_EQ(gCalls, c.expectedCalls);
    }
}

TEST(DecodeCandidate, ASecondFailureIsReportedAsItIs) {
    DecodeFixture f;
    f.build(20);
    gScript = {{STATUS_CHECK_FAILED, 22}, {STATUS_TOO_LONG, 22}, {STATUS_OK, LAST_BAR}};
    EXPECT_EQ(f.decode(), STATUS_TOO_LONG);
    EXPECT_EQ(gCalls, 2u);
}

// ---- Whole scans -----------------------------------------------------------------------------

struct TinyImageCase {
    int32_t resolution;
    int width, height;
    bool untokenized; // sweep 3 starts below the last row the tokenizer takes
};

TEST(ScanNextLinearSymbol, ReportsALastSweepThatStartsOutsideTheImage) {
    const TinyImageCase cases[] = {
        {200, 64, 16, true},
        {100000, 64, 64, true},
        {200, 64, 64, false},
        {0, 64, 64, false},
        {-5, 64, 64, false},
    };
    for (const TinyImageCase &c : cases) {
        SCOPED_TRACE(c.resolution);
        ScopedDiagnostics diagnostics;
        ScanFixture f;
        f.describe(blankPage(c.width, c.height), c.resolution);
        f.enable(VYKO_PROP_CODE128_ENABLE);
        testing::internal::CaptureStdout();
        StatusCode status = f.scan();
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, STATUS_FAILED);
        EXPECT_EQ(printed, ""); // counted, never printed
        EXPECT_EQ(diagnostics.words[DIAG_UNTOKENIZED_LINES], c.untokenized ? 1u : 0u);
    }
}

TEST(ScanNextLinearSymbol, RefusesAProfileShorterThanARow) {
    ScopedDiagnostics diagnostics;
    ScanFixture f;
    f.describe(blankPage(80, 80));
    f.enable(VYKO_PROP_CODE128_ENABLE);
    testing::internal::CaptureStdout();
    StatusCode status = scanNextLinearSymbol(f.context(), f.scanned, f.profile.data(), 79, f.symbol);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, STATUS_FAILED);
    EXPECT_EQ(printed, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanNextLinearSymbol(f.context(), f.scanned, nullptr, 80, f.symbol), STATUS_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(diagnostics.words[DIAG_UNTOKENIZED_LINES], 2u);
    // Lines that are also searched for PDF417 are not counted.
    f.enable(VYKO_PROP_PDF417_ENABLE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanNextLinearSymbol(f.context(), f.scanned, nullptr, 80, f.symbol), STATUS_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(diagnostics.words[DIAG_UNTOKENIZED_LINES], 2u);
}

TEST(ScanNextLinearSymbol, ReportsMissingMemory) {
    ScanFixture f;
    f.describe(blankPage(100, 100));
    f.enable(VYKO_PROP_CODE128_ENABLE);
    f.enable(VYKO_PROP_PDF417_ENABLE);
    for (long failAt = 1; failAt <= 2; ++failAt) {
        long live = allocationsLive();
        setAllocationFailure(failAt);
        StatusCode status = f.scan();
        setAllocationFailure(0);
        EXPECT_EQ(status, STATUS_NO_MEMORY) << failAt;
        EXPECT_EQ(allocationsLive(), live) << failAt;
    }
}

// Any content, size and resolution gives a status, and repeated calls (as the
// driver makes them) end.
TEST(ScanNextLinearSymbol, SurvivesNoiseAtAnyResolution) {
    const int32_t resolutions[] = {0, -7, 1, 199, 250, 300, 600, 2000, INT32_MAX};
    const int sizes[][2] = {{64, 64}, {65, 97}, {333, 64}};
    uint64_t seed = 1;
    for (int32_t resolution : resolutions) {
        for (const auto &size : sizes) {
            for (int format : {VYKO_PIXEL_GREY, VYKO_PIXEL_BITONAL}) {
                SCOPED_TRACE(testing::Message() << resolution << " dpi " << size[0] << "x" << size[1] << " format "
                                                << format);
                ScanFixture f;
                GreyImage page = blankPage(size[0], size[1], 128);
                addNoise(page, 127, seed++);
                if (format == VYKO_PIXEL_BITONAL)
                    for (uint8_t &p : page.pixels) p = p >= 128 ? 255 : 0;
                f.describe(page, resolution, format);
                for (uint32_t enable : allEnables()) f.enable(enable);
                f.context().options->scanLineSpacing = resolution % 3 == 0 ? 0 : 1000; // unchecked values
                f.description().scanRow = -40;
                testing::internal::CaptureStdout();
                for (int pass = 0; pass < 3; ++pass) {
                    StatusCode status = f.scan();
                    EXPECT_TRUE(status == STATUS_OK || (status & 0x80000000u)) << status;
                }
                testing::internal::GetCapturedStdout();
            }
        }
    }
}

#if VYKO_HAVE_ZINT

// ---- Rendered symbols -----------------------------------------------------------------------

struct PlacedSymbol {
    GreyImage image;
    RenderInfo info;
    int x = 0, y = 0; // where the rendered image (with its quiet zone) lies on the page
    double left() const { return x + info.left; }
    double right() const { return x + info.right; }
    double top() const { return y + info.top; }
    double bottom() const { return y + info.bottom; }
};

PlacedSymbol renderLinear(int symbology, const std::string &data, double moduleSize, double barHeight = 80) {
    RenderOptions options;
    options.moduleSize = moduleSize;
    options.barHeight = barHeight;
    PlacedSymbol symbol;
    symbol.image = renderSymbol(symbology, data, options, &symbol.info);
    EXPECT_FALSE(symbol.image.empty()) << symbol.info.error;
    return symbol;
}

void place(GreyImage &page, PlacedSymbol &symbol, int x, int y) {
    symbol.x = x;
    symbol.y = y;
    placeOnPage(page, symbol.image, x, y);
}

// The reported corners lie on the symbol's left and right ends, and its top
// and bottom rows lie at most a few rows outside its bars.
void expectEncloses(const FoundSymbol &found, const PlacedSymbol &symbol, double descent = 0) {
    const int *c = found.corners; // P0..P3 (x, y)
    SCOPED_TRACE(testing::Message() << "corners " << c[0] << "," << c[1] << " " << c[2] << "," << c[3] << " "
                                    << c[4] << "," << c[5] << " " << c[6] << "," << c[7] << "; symbol "
                                    << symbol.left() << "," << symbol.top() << " .. " << symbol.right() << ","
                                    << symbol.bottom());
    for (int i : {0, 4}) {
        EXPECT_NEAR(c[i], symbol.left(), 2.0);
        EXPECT_NEAR(c[i + 2], symbol.right() - 1, 2.0);
    }
    EXPECT_EQ(c[1], c[3]);
    EXPECT_EQ(c[5], c[7]);
    EXPECT_LE(c[1], symbol.top() + 1);
    EXPECT_GE(c[1], symbol.top() - 8);
    EXPECT_GE(c[5], symbol.bottom() - descent - 2);
    EXPECT_LE(c[5], symbol.bottom() + 8);
}

const char *const CODE128_TEXT = "VYKO-128 scan 42";
const char *const EAN13_DIGITS = "590123412345"; // check digit 7 added by the encoder

TEST(ScanEndToEnd, Code128AtModuleWidthsFrom1_5To4Pixels) {
    for (double module : {1.5, 2.0, 2.5, 3.0, 4.0}) {
        SCOPED_TRACE(module);
        PlacedSymbol symbol = renderLinear(BARCODE_CODE128, CODE128_TEXT, module);
        GreyImage page = blankPage(symbol.image.width + 40, symbol.image.height + 40);
        place(page, symbol, 20, 20);
        vyko_status status = 0;
        std::vector<FoundSymbol> found = decodeAll(page, {VYKO_PROP_CODE128_ENABLE}, {}, &status);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(status, VYKO_STATUS_OK);
        EXPECT_EQ(found[0].symbology, VYKO_SYMBOLOGY_CODE128);
        EXPECT_EQ(found[0].data, CODE128_TEXT);
        expectEncloses(found[0], symbol);
    }
}

TEST(ScanEndToEnd, Ean13AtModuleWidthsFrom1_5To4Pixels) {
    for (double module : {1.5, 2.0, 2.5, 3.0, 4.0}) {
        SCOPED_TRACE(module);
        PlacedSymbol symbol = renderLinear(BARCODE_EANX, EAN13_DIGITS, module);
        GreyImage page = blankPage(symbol.image.width + 40, symbol.image.height + 40);
        place(page, symbol, 20, 20);
        std::vector<FoundSymbol> found = decodeAll(page, {VYKO_PROP_EAN_ENABLE});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].symbology, 0x80008u);
        EXPECT_EQ(found[0].data, EAN13_DIGITS);
        // The guard bars reach five modules below the others.
        expectEncloses(found[0], symbol, 5 * module);
    }
}

TEST(ScanEndToEnd, APageWithTwoSymbolsReportsBoth) {
    PlacedSymbol code128 = renderLinear(BARCODE_CODE128, CODE128_TEXT, 2.0);
    PlacedSymbol ean = renderLinear(BARCODE_EANX, EAN13_DIGITS, 2.0);
    GreyImage page = blankPage(std::max(code128.image.width, ean.image.width) + 200,
                               code128.image.height + ean.image.height + 60);
    place(page, code128, 10, 10);
    place(page, ean, 150, code128.image.height + 40);
    std::vector<FoundSymbol> found = decodeAll(page, {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_EAN_ENABLE});
    ASSERT_EQ(found.size(), 2u);
    // Found from the top down.
    EXPECT_EQ(found[0].data, CODE128_TEXT);
    EXPECT_EQ(found[1].data, EAN13_DIGITS);
    expectEncloses(found[0], code128);
    expectEncloses(found[1], ean, 10);
}

// With PDF417 searched as well, sweep 0 interleaves PDF417-only lines and
// hands the linear lines to the PDF417 detector after the linear search.
TEST(ScanEndToEnd, Code128WhilePdf417IsSearchedOnTheSameLines) {
    for (intptr_t resolution : {200, 300, 600}) {
        SCOPED_TRACE(resolution);
        PlacedSymbol symbol = renderLinear(BARCODE_CODE128, CODE128_TEXT, 3.0, 160);
        GreyImage page = blankPage(symbol.image.width + 40, symbol.image.height + 40);
        place(page, symbol, 20, 20);
        std::vector<FoundSymbol> found =
            decodeAll(page, {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_PDF417_ENABLE},
                      {{VYKO_PROP_RESOLUTION_X, resolution}, {VYKO_PROP_RESOLUTION_Y, resolution}});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, CODE128_TEXT);
    }
}

struct ConfirmedCase {
    const char *name;
    int zintSymbology;
    uint32_t enable;
    const char *text;
    const char *expected;
    uint32_t symbology;
    bool bitonal;
};

// Interleaved 2 of 5 and Codabar are taken only when the line below reads
// a symbol as well; a whole symbol passes and is reported once.
TEST(ScanEndToEnd, Interleaved2of5AndCodabarAreConfirmedOnTheLineBelow) {
    const ConfirmedCase cases[] = {
        {"Interleaved 2 of 5", BARCODE_C25INTER, VYKO_PROP_ITF_ENABLE, "12345678", "12345678", VYKO_SYMBOLOGY_ITF,
         false},
        {"Interleaved 2 of 5, bitonal", BARCODE_C25INTER, VYKO_PROP_ITF_ENABLE, "12345678", "12345678",
         VYKO_SYMBOLOGY_ITF, true},
        {"Codabar", BARCODE_CODABAR, VYKO_PROP_CODABAR_ENABLE, "A40156B", "40156", VYKO_SYMBOLOGY_CODABAR, false},
    };
    for (const ConfirmedCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlacedSymbol symbol = renderLinear(c.zintSymbology, c.text, 2.0);
        GreyImage page = blankPage(symbol.image.width + 40, symbol.image.height + 40);
        place(page, symbol, 20, 20);
        std::vector<FoundSymbol> found =
            c.bitonal ? decodeAll(packBitonal(page), {c.enable}) : decodeAll(page, {c.enable});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].symbology, c.symbology);
        EXPECT_EQ(found[0].data, c.expected);
        expectEncloses(found[0], symbol);
    }
}

TEST(ScanEndToEnd, Code128OnAPackedBitonalPage) {
    PlacedSymbol symbol = renderLinear(BARCODE_CODE128, CODE128_TEXT, 2.0);
    GreyImage page = blankPage(symbol.image.width + 40, symbol.image.height + 40);
    place(page, symbol, 20, 20);
    std::vector<FoundSymbol> found = decodeAll(packBitonal(page), {VYKO_PROP_CODE128_ENABLE});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, CODE128_TEXT);
}

// The scan of a page with one Code 128 whose right end lies `rightMargin`
// pixels from the page border; returns where the next scan would start.
int32_t scanRowAfter(int rightMargin) {
    PlacedSymbol symbol = renderLinear(BARCODE_CODE128, "EDGE", 2.0, 60);
    int width = static_cast<int>(symbol.info.right) + 200;
    GreyImage page = blankPage(width, 160);
    // The rendered quiet zone of 10 modules is cut to the page.
    place(page, symbol, width - rightMargin - static_cast<int>(symbol.info.right), 30);
    ScanFixture f;
    f.describe(page);
    f.enable(VYKO_PROP_CODE128_ENABLE);
    EXPECT_EQ(f.scan(), STATUS_OK);
    EXPECT_EQ(f.symbol.symbology, SYMBOLOGY_CODE128);
    EXPECT_GT(f.symbol.corners[P1].x, width - rightMargin - 4);
    return f.description().scanRow;
}

TEST(ScanEndToEnd, ASymbolAtTheRightBorderMovesTheNextScanOneLineOn) {
    int32_t far = scanRowAfter(100);
    int32_t near = scanRowAfter(20); // still wider than the 7 module margin needed
    EXPECT_EQ(far % lineStepAt200Dpi(), 0) << far;
    EXPECT_EQ(near, far + lineStepAt200Dpi());
}

#endif // VYKO_HAVE_ZINT

} // namespace
