#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf417/pdf417_codewords.h"
#include "pdf417/pdf417_fixture.h"
#include "pdf417/pdf417_outline.h"

namespace vyko {
namespace {

using test::DescribedImage;
using test::PDF_THRESHOLDS;

constexpr float PI_F = 3.14159265f;

// The eight element widths (modules) of a codeword, rebuilt from its
// distances t1 .. t6 in the compiled table: with e1 chosen, each distance
// gives the next element, and e8 completes the 17 modules.
std::vector<int32_t> codewordModules(int32_t cluster, int32_t value) {
    uint32_t key = 0;
    for (const Pdf417CodewordEntry &e : PDF417_CODEWORD_TABLE[cluster])
        if (e.value == value) key = e.key;
    int32_t t[6];
    for (int32_t i = 0; i < 6; ++i) t[i] = static_cast<int32_t>((key >> (4 * (5 - i))) & 15);
    for (int32_t e1 = 1; e1 <= 6; ++e1) {
        std::vector<int32_t> e{e1};
        for (int32_t i = 0; i < 6; ++i) e.push_back(t[i] - e.back());
        e.push_back(17 - test::sum(e));
        if (std::all_of(e.begin(), e.end(), [](int32_t w) { return w >= 1 && w <= 6; })) return e;
    }
    ADD_FAILURE() << "no widths for cluster " << cluster << " value " << value;
    return {};
}

std::vector<ScanToken> tokensOfModules(const std::vector<int32_t> &modules, int32_t moduleSize, int32_t spread) {
    std::vector<int32_t> widths = test::pixelWidths(modules, moduleSize);
    for (size_t i = 0; i < widths.size(); ++i) widths[i] += i % 2 == 0 ? spread : -spread;
    std::vector<ScanToken> tokens;
    for (int32_t w : widths) tokens.push_back({0, 0, 0, 0, PDF417_KIND_LINE, 0, w});
    return tokens;
}

// ---- Codeword lookup ------------------------------------------------------------

TEST(Pdf417LookupCodeword, ReadsEveryValueOfEveryClusterInBothDirections) {
    // Ink spread widens bars and narrows spaces alike: the distances from
    // edge to similar edge, and so the codeword, stay the same.
    struct Scale {
        int32_t moduleSize, spread;
    };
    for (const Scale scale : {Scale{1, 0}, Scale{3, 0}, Scale{4, 1}, Scale{6, -2}}) {
        int32_t misses = 0;
        for (int32_t cluster = 0; cluster < PDF417_CLUSTER_COUNT; ++cluster)
            for (int32_t value = 0; value < PDF417_CODEWORD_VALUES; ++value) {
                std::vector<ScanToken> tokens = tokensOfModules(codewordModules(cluster, value), scale.moduleSize,
                                                                scale.spread);
                misses += readCodewordTokens(tokens.data(), cluster, PDF417_START_PATTERN) != value;
                std::reverse(tokens.begin(), tokens.end());
                misses += readCodewordTokens(tokens.data(), cluster, PDF417_STOP_PATTERN) != value;
            }
        EXPECT_EQ(misses, 0) << "module " << scale.moduleSize << ", spread " << scale.spread;
    }
}

TEST(Pdf417LookupCodeword, KeysReadForwardFromTheFirstPairAndBackwardFromTheLast) {
    // Cluster 0 value 0 is 3 1 1 1 1 1 3 6: pairs 4 2 2 2 2 4 9.
    const int32_t forward[7] = {4, 2, 2, 2, 2, 4, 9};
    const int32_t backward[7] = {9, 4, 2, 2, 2, 2, 4};
    EXPECT_EQ(lookupCodeword(forward, 0, PDF417_START_PATTERN), 0);
    EXPECT_EQ(lookupCodeword(backward, 0, PDF417_STOP_PATTERN), 0);
    EXPECT_EQ(lookupCodeword(backward, 0, 0), 0); // any type but 1 reads backwards
    // The last pair forwards (first backwards) is not part of the key.
    const int32_t otherLast[7] = {4, 2, 2, 2, 2, 4, 3};
    EXPECT_EQ(lookupCodeword(otherLast, 0, PDF417_START_PATTERN), 0);
}

TEST(Pdf417LookupCodeword, RefusesWhatNoClusterHolds) {
    const int32_t valid[7] = {4, 2, 2, 2, 2, 4, 9};
    EXPECT_EQ(lookupCodeword(valid, -1, PDF417_START_PATTERN), -1);
    EXPECT_EQ(lookupCodeword(valid, 3, PDF417_START_PATTERN), -1);
    EXPECT_EQ(lookupCodeword(valid, 1, PDF417_START_PATTERN), -1); // a cluster 0 character in cluster 3
    EXPECT_EQ(lookupCodeword(nullptr, 0, PDF417_START_PATTERN), -1);
    const int32_t outOfRange[][7] = {{16, 2, 2, 2, 2, 4, 9}, {4, -1, 2, 2, 2, 4, 9}, {2, 2, 2, 2, 2, 2, 2}};
    for (const auto &pairs : outOfRange) EXPECT_EQ(lookupCodeword(pairs, 0, PDF417_START_PATTERN), -1);
}

// ---- Indicator vote ---------------------------------------------------------------

TEST(Pdf417IndicatorVote, PrimaryWithOneChallenger) {
    struct Case {
        std::vector<int32_t> values;
        int32_t winner;
    };
    const Case cases[] = {
        {{}, 0},
        {{7}, 7},
        {{7, 7, 7}, 7},
        {{1, 2, 1, 2}, 1},    // the challenger only lowers the primary
        {{1, 1, 2, 2}, 2},    // the first 2 lowers 1 to one vote, the second takes over
        {{1, 2, 3}, 1},       // the challenger changes, the primary stays
        {{2, 1, 1}, 1},       // a single primary vote yields to a repeated challenger
        {{5, 5, 5, 3, 3, 3}, 3}, // a tie goes to the challenger that came last
        {{5, 9, 5, 5, 9, 4, 5}, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        EXPECT_EQ(voteIndicatorValues(c.values.data(), static_cast<int32_t>(c.values.size())), c.winner);
    }
}

// ---- Geometry helpers ------------------------------------------------------------------

TEST(Pdf417Outline, ExtendPointMovesAlongTheMajorAxis) {
    struct Case {
        int32_t n;
        Point p, q, expected;
    };
    const Case cases[] = {
        {8, {10, 20}, {10, 0}, {10, 28}},  // straight down
        {8, {0, 5}, {10, 5}, {-8, 5}},     // straight left
        {8, {10, 10}, {0, 0}, {18, 18}},   // diagonal: y-major with x following
        {4, {2, 10}, {0, 0}, {3, 14}},     // steep: x moves once in four steps
        {4, {10, 2}, {0, 0}, {14, 3}},     // shallow: the mirror image
        {8, {3, 3}, {3, 3}, {11, 11}},     // no direction: the diagonal towards +x, +y
        {0, {3, 4}, {0, 0}, {3, 4}},       // nothing for n < 1
        {-2, {3, 4}, {0, 0}, {3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ") from (" << c.q.x << ", " << c.q.y
                                        << ") by " << c.n);
        Point p = c.p;
        extendPoint(c.n, p, c.q);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
}

TEST(Pdf417Outline, LightSegmentStopsAtTheFirstDarkPixel) {
    DescribedImage image(20, 20);
    image.d.meanLevel = 128;
    image.set(10, 5, 127);
    struct Case {
        const char *name;
        Point from, to;
        StatusCode expected;
    };
    const Case cases[] = {
        {"through the dark pixel", {0, 5}, {19, 5}, STATUS_FAILED},
        {"ending on it", {0, 5}, {10, 5}, STATUS_OK}, // the end point is not tested
        {"starting on it", {10, 5}, {10, 15}, STATUS_FAILED},
        {"beside it", {0, 6}, {19, 6}, STATUS_OK},
        {"same column", {10, 0}, {10, 0}, STATUS_OK},
        {"leaving the image first", {15, 5}, {40, 5}, STATUS_OK},
        {"from outside", {-5, 5}, {19, 5}, STATUS_OK},
        // The minor coordinate steps before each sample: from (4, 0) the walk
        // samples (5, 0), (6, 1), ..., (10, 5); from (5, 0) it passes beside.
        {"diagonal through it", {4, 0}, {14, 10}, STATUS_FAILED},
        {"diagonal beside it", {5, 0}, {15, 10}, STATUS_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLightSegment(c.from, c.to, image.d), c.expected);
    }
}

TEST(Pdf417Outline, RegionMeanOverTheBoundingBox) {
    DescribedImage image(20, 20, 200);
    image.fillRect(4, 4, 2, 2, 0); // four dark pixels in the box of (4,4)-(8,8)
    const Point box[4] = {{4, 4}, {8, 4}, {4, 8}, {8, 8}};
    EXPECT_EQ(regionMean(box, image.d), (12 * 200) / 16);
    const Point line[4] = {{4, 4}, {4, 9}, {4, 2}, {4, 6}};
    EXPECT_EQ(regionMean(line, image.d), -1);
    // A box reaching outside the image counts only the pixels inside.
    const Point outside[4] = {{-10, -10}, {30, -10}, {-10, 30}, {30, 30}};
    EXPECT_EQ(regionMean(outside, image.d), (396 * 200) / 400);
    const Point beyond[4] = {{30, 30}, {40, 30}, {30, 40}, {40, 40}};
    EXPECT_EQ(regionMean(beyond, image.d), -1);
}

// ---- Corner traces -------------------------------------------------------------------

struct TraceCase {
    const char *name;
    float along, side;
    Point start, expected;
};

TEST(Pdf417TraceCorner, FollowsTheBarEdgeToItsEnd) {
    // A bar over columns 20 to 27, rows 10 to 49.
    DescribedImage image(60, 60);
    image.fillRect(20, 10, 8, 40, 0);
    image.d.meanLevel = 128;
    const TraceCase cases[] = {
        {"left edge down", PI_F / 2, 0, {20, 30}, {19, 49}},
        {"left edge up", -PI_F / 2, 0, {20, 30}, {19, 10}},
        {"approach from the left", PI_F / 2, 0, {5, 30}, {19, 49}},
        {"right edge down", PI_F / 2, PI_F, {27, 30}, {28, 49}},
        {"right edge up", -PI_F / 2, PI_F, {27, 30}, {28, 10}},
        {"top edge right", 0, PI_F / 2, {24, 10}, {27, 9}},
        {"top edge left", PI_F, PI_F / 2, {24, 10}, {20, 9}},
        {"bottom edge right", 0, -PI_F / 2, {24, 49}, {27, 50}},
    };
    for (const TraceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Point out{-1, -1};
        ASSERT_EQ(traceCorner(image.d, c.along, c.side, c.start, out), STATUS_OK);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
    }
}

TEST(Pdf417TraceCorner, FollowsASlantedEdge) {
    // A bar whose left edge moves one column right every four rows.
    DescribedImage image(60, 60);
    for (int32_t y = 10; y < 50; ++y) image.fillRect(20 + (y - 10) / 4, y, 8, 1, 0);
    image.d.meanLevel = 128;
    Point out{};
    ASSERT_EQ(traceCorner(image.d, PI_F / 2, 0, {20, 10}, out), STATUS_OK);
    EXPECT_EQ(out.x, 20 + 39 / 4 - 1);
    EXPECT_EQ(out.y, 49);
}

TEST(Pdf417TraceCorner, LeavesTheCornerAloneWhenItCannotTrace) {
    DescribedImage image(60, 60);
    image.fillRect(20, 10, 8, 40, 0);
    image.d.meanLevel = 128;
    const TraceCase cases[] = {
        {"same direction", PI_F / 2, PI_F / 2, {20, 30}, {}},
        {"opposite direction", PI_F / 2, -PI_F / 2, {20, 30}, {}},
        {"start at the border", PI_F / 2, 0, {1, 30}, {}},
        {"nothing dark on the way", PI_F / 2, 0, {30, 30}, {}},
        {"not a number", std::nanf(""), 0, {20, 30}, {}},
        {"start below the image", PI_F / 2, 0, {20, 80}, {}},
    };
    for (const TraceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Point out{-7, -7};
        EXPECT_EQ(traceCorner(image.d, c.along, c.side, c.start, out), STATUS_FAILED);
        EXPECT_EQ(out.x, -7);
        EXPECT_EQ(out.y, -7);
    }
}

// ---- Row indicators on drawn columns -------------------------------------------

constexpr int32_t DRAW_MODULE = 2;
constexpr int32_t DRAW_ROW_HEIGHT = 6;
constexpr int32_t DRAW_QUIET = 10; // modules

// The indicator column of a symbol beside its start pattern (or, mirrored,
// before its stop pattern): per row the indicator codeword of a cluster,
// then a 1-module bar to close it. Row r's cluster table index is r mod 3.
struct DrawnColumn {
    DescribedImage image;
    Point sweepFrom, sweepTo, dirFrom, dirTo;

    DrawnColumn(const std::vector<int32_t> &values, bool stop, std::vector<int32_t> clusters = {})
        : image(DRAW_MODULE * (2 * DRAW_QUIET + 18 + 17 + 1),
                DRAW_MODULE * 2 * DRAW_QUIET + DRAW_ROW_HEIGHT * static_cast<int32_t>(values.size())) {
        const std::vector<int32_t> start{8, 1, 1, 1, 1, 1, 1, 3}, stopPattern{7, 1, 1, 3, 1, 1, 1, 2, 1};
        const int32_t top = DRAW_MODULE * DRAW_QUIET, left = DRAW_MODULE * DRAW_QUIET;
        for (size_t r = 0; r < values.size(); ++r) {
            const int32_t cluster = clusters.empty() ? static_cast<int32_t>(r % 3) : clusters[r];
            std::vector<int32_t> row;
            if (stop) {
                row = {1, 1}; // the end of a data codeword: bar, then space
                for (int32_t m : codewordModules(cluster, values[r])) row.push_back(m);
                row.insert(row.end(), stopPattern.begin(), stopPattern.end());
            } else {
                row = start;
                for (int32_t m : codewordModules(cluster, values[r])) row.push_back(m);
                row.push_back(1);
            }
            drawRow(row, left, top + DRAW_ROW_HEIGHT * static_cast<int32_t>(r));
        }
        const int32_t bottom = top + DRAW_ROW_HEIGHT * static_cast<int32_t>(values.size()) - 1;
        const int32_t patternWidth = DRAW_MODULE * (stop ? 18 : 17);
        // Sweep along the light column beside the pattern's outer bar, top to
        // bottom, scanning into the symbol.
        const int32_t outer = stop ? left + DRAW_MODULE * (2 + 17 + 18) : left - 1;
        sweepFrom = {outer, top};
        sweepTo = {outer, bottom};
        dirFrom = {outer, top};
        dirTo = {stop ? outer - patternWidth : outer + patternWidth, top};
    }

    void drawRow(const std::vector<int32_t> &modules, int32_t x, int32_t y) {
        for (size_t i = 0; i < modules.size(); ++i) {
            if (i % 2 == 0) image.fillRect(x, y, modules[i] * DRAW_MODULE, DRAW_ROW_HEIGHT, 0);
            x += modules[i] * DRAW_MODULE;
        }
    }

    StatusCode read(SymbolInfo &info, int32_t patternType) {
        info.patternType = patternType;
        return readRowIndicators(sweepFrom, sweepTo, dirFrom, dirTo, info, PDF_THRESHOLDS, image.d);
    }
};

// The indicator values of a symbol: left ones (R, E, K in rows 0, 1, 2 mod 3)
// or right ones (K, R, E).
std::vector<int32_t> indicatorValues(int32_t rows, int32_t cols, int32_t ecLevel, bool right) {
    const int32_t r = (rows - 1) / 3, e = ecLevel * 3 + (rows - 1) % 3, k = cols - 1;
    const std::vector<int32_t> order = right ? std::vector<int32_t>{k, r, e} : std::vector<int32_t>{r, e, k};
    std::vector<int32_t> values;
    for (int32_t row = 0; row < rows; ++row) values.push_back(30 * (row / 3) + order[static_cast<size_t>(row % 3)]);
    return values;
}

TEST(Pdf417RowIndicators, VotesRowsColumnsAndLevel) {
    struct Case {
        int32_t rows, cols, ecLevel;
        bool stop;
    };
    const Case cases[] = {
        {6, 5, 2, false}, {6, 5, 2, true}, {10, 30, 8, false}, {11, 1, 0, true}, {90, 7, 0, false}, {88, 12, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " level " << c.ecLevel
                                        << (c.stop ? " stop" : " start"));
        DrawnColumn column(indicatorValues(c.rows, c.cols, c.ecLevel, c.stop), c.stop);
        SymbolInfo info{};
        ASSERT_EQ(column.read(info, c.stop ? PDF417_STOP_PATTERN : PDF417_START_PATTERN), STATUS_OK);
        EXPECT_EQ(info.rows, c.rows);
        EXPECT_EQ(info.cols, c.cols);
        EXPECT_EQ(info.ecLevel, c.ecLevel);
    }
}

TEST(Pdf417RowIndicators, ALoneFirstRowDoesNotVote) {
    DrawnColumn column({indicatorValues(6, 5, 2, false)[0]}, false);
    SymbolInfo info{};
    EXPECT_EQ(column.read(info, PDF417_START_PATTERN), STATUS_FAILED); // 1 column, level 0, 1 row
}

TEST(Pdf417RowIndicators, TheHighestRowSeenDoesNotVote) {
    // Row 2 carries the columns. In the whole 4-row symbol row 3 is the
    // highest seen and row 2 votes; with row 3 missing row 2 is left out and
    // the columns fall back to 1.
    const std::vector<int32_t> values = indicatorValues(4, 9, 0, false);
    DrawnColumn whole(values, false);
    SymbolInfo info{};
    ASSERT_EQ(whole.read(info, PDF417_START_PATTERN), STATUS_OK);
    EXPECT_EQ(info.rows, 4);
    EXPECT_EQ(info.cols, 9);
    DrawnColumn cut({values.begin(), values.begin() + 3}, false);
    ASSERT_EQ(cut.read(info, PDF417_START_PATTERN), STATUS_OK);
    EXPECT_EQ(info.rows, 4);
    EXPECT_EQ(info.cols, 1);
}

TEST(Pdf417RowIndicators, ValuesFrom900NameRow90OnlyInCluster0) {
    // Rows 0 to 2 of a 4 x 9 symbol and a fourth line with value 905. In
    // cluster 0 it names row 90, which raises the highest row so that row 2
    // votes; in cluster 3 or 6 it would name row 91 or 92 and is ignored.
    std::vector<int32_t> values = indicatorValues(4, 9, 0, false);
    values[3] = 905;
    for (int32_t cluster : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "cluster index " << cluster);
        DrawnColumn column(values, false, {0, 1, 2, cluster});
        SymbolInfo info{};
        ASSERT_EQ(column.read(info, PDF417_START_PATTERN), STATUS_OK);
        EXPECT_EQ(info.cols, cluster == 0 ? 9 : 1);
    }
}

TEST(Pdf417RowIndicators, OutvotesAMisreadRow) {
    std::vector<int32_t> values = indicatorValues(12, 6, 3, false);
    values[4] = 30 * 1 + 14; // row 4 claims level 4
    DrawnColumn column(values, false);
    SymbolInfo info{};
    ASSERT_EQ(column.read(info, PDF417_START_PATTERN), STATUS_OK);
    EXPECT_EQ(info.ecLevel, 3);
    EXPECT_EQ(info.rows, 12);
}

TEST(Pdf417RowIndicators, RefusesVotesOutOfRange) {
    // Seven rows voting R, E and K directly (rows = 3R + E mod 3 + 1).
    struct Case {
        const char *name;
        int32_t r, e;
        StatusCode expected;
    };
    const Case cases[] = {
        {"level 9", 3, 27, STATUS_FAILED},
        {"one row", 0, 0, STATUS_FAILED},
        {"two rows", 0, 4, STATUS_FAILED},
        {"three rows at level 1", 0, 5, STATUS_OK},
        {"90 rows at level 8", 29, 26, STATUS_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> values;
        for (int32_t row = 0; row < 7; ++row) {
            const int32_t quantity = row % 3 == 0 ? c.r : row % 3 == 1 ? c.e : 4;
            values.push_back(30 * (row / 3) + quantity);
        }
        DrawnColumn column(values, false);
        SymbolInfo info{};
        EXPECT_EQ(column.read(info, PDF417_START_PATTERN), c.expected);
    }
}

TEST(Pdf417RowIndicators, SweepPointsOutsideTheImageAreCut) {
    DrawnColumn column(indicatorValues(6, 5, 2, false), false);
    SymbolInfo info{PDF417_START_PATTERN, 0, 0, 0, nullptr, nullptr, 0, 0, 0.0f, 0.0f, false};
    // A far-away end point is cut to the image: the sweep still covers the
    // column (clamped below the image) and the walk stays short.
    const Point far{column.sweepTo.x, 1 << 30};
    EXPECT_EQ(readRowIndicators(column.sweepFrom, far, column.dirFrom, column.dirTo, info, PDF_THRESHOLDS,
                                column.image.d),
              STATUS_OK);
    EXPECT_EQ(info.rows, 6);
    // Both ends at one point: nothing is scanned.
    EXPECT_EQ(readRowIndicators(column.sweepFrom, column.sweepFrom, column.dirFrom, column.dirTo, info,
                                PDF_THRESHOLDS, column.image.d),
              STATUS_FAILED);
}

// ---- Outline of rendered symbols ------------------------------------------------

#if VYKO_HAVE_ZINT

struct Found {
    PatternCandidate candidate;
    SymbolInfo info;
    SymbolOutline outline;
    StatusCode status;
};

// Every confirmed pattern of the row (or column) lines 10 pixels apart, with
// its outline; meanLevel is restored after each, as the candidate decoder does.
std::vector<Found> outlineAll(DescribedImage &image, bool columns) {
    std::vector<Found> found;
    const int32_t extent = columns ? image.d.width : image.d.height;
    std::vector<ScanToken> tokens(512);
    for (int32_t line = 0; line < extent - 1; line += 10) {
        int32_t count = 0;
        const LineScanParams start{0, 0, 0, 0, columns ? line : 0, columns ? 0 : line};
        if ((columns ? scanColumnRuns : scanRowRuns)(image.d, start, 512, tokens.data(), PDF_THRESHOLDS, &count) !=
            STATUS_OK)
            continue;
        for (int32_t i = tokens[0].light ? 1 : 0; i + 6 < count; i += 2) {
            Found f{};
            if (findPatternAt(f.candidate, tokens.data(), count, i, PDF_THRESHOLDS, image.d) != STATUS_OK) continue;
            const int32_t saved = image.d.meanLevel;
            f.status = outlineCandidate(f.candidate, f.info, f.outline, PDF_THRESHOLDS, image.d);
            image.d.meanLevel = saved;
            found.push_back(f);
        }
    }
    return found;
}

// Where a pixel of the upright symbol lands after `turns` quarter turns of
// rotate90 on an image of w x h.
Point turned(Point p, int32_t turns, int32_t w, int32_t h) {
    switch (turns) {
    case 1: return {p.y, w - 1 - p.x};
    case 2: return {w - 1 - p.x, h - 1 - p.y};
    case 3: return {h - 1 - p.y, p.x};
    default: return p;
    }
}

bool near(Point a, Point b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

// The two points, in either order, within a pixel.
void expectPair(Point a, Point b, Point u, Point v, const char *what) {
    EXPECT_TRUE((near(a, u) && near(b, v)) || (near(a, v) && near(b, u)))
        << what << ": (" << a.x << ", " << a.y << ") (" << b.x << ", " << b.y << "), expected (" << u.x << ", "
        << u.y << ") (" << v.x << ", " << v.y << ")";
}

struct SymbolCase {
    std::string data;
    int32_t ecLevel, cols;
    double moduleSize;
    bool degraded; // blurred and noisy
};

const SymbolCase SYMBOLS[] = {
    {"PDF417 outline", 2, 4, 2, false},
    {"1234567890", 0, 1, 3, false},
    {std::string(120, 'x') + "0123456789", 5, 10, 2, false},
    {std::string(300, 'A'), 4, 6, 2.5, true},
};

TEST(Pdf417OutlineRendered, FindsCornersRowsColumnsAndLevelInEveryOrientation) {
    for (const SymbolCase &s : SYMBOLS) {
        test::RenderOptions options;
        options.option1 = s.ecLevel;
        options.option2 = s.cols;
        options.moduleSize = s.moduleSize;
        test::RenderInfo rendered;
        const test::GreyImage upright = test::renderSymbol(BARCODE_PDF417, s.data, options, &rendered);
        ASSERT_FALSE(upright.empty()) << rendered.error;
        const int32_t left = static_cast<int32_t>(std::lround(rendered.left));
        const int32_t right = static_cast<int32_t>(std::lround(rendered.right));
        const int32_t top = static_cast<int32_t>(std::lround(rendered.top));
        const int32_t bottom = static_cast<int32_t>(std::lround(rendered.bottom)) - 1;
        // Light pixels beside the outer bars and beside the inner edges of
        // the patterns (17 start modules, 18 stop modules in).
        const int32_t startInner = left + static_cast<int32_t>(std::lround(17 * s.moduleSize)) - 1;
        const int32_t stopInner = right - static_cast<int32_t>(std::lround(18 * s.moduleSize)) - 1;
        for (int32_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(testing::Message() << s.cols << " columns, level " << s.ecLevel << ", " << turns
                                            << " quarter turns");
            test::GreyImage grey = test::rotate90(upright, turns);
            if (s.degraded) {
                grey = test::blur(grey, 0.7);
                test::addNoise(grey, 12, 99);
            }
            DescribedImage image(grey);
            const std::vector<Found> found = outlineAll(image, turns % 2 == 1);
            int32_t read[3] = {0, 0, 0};
            for (const Found &f : found) {
                if (f.status != STATUS_OK) continue;
                ++read[f.candidate.patternType];
                EXPECT_EQ(f.info.rows, rendered.rows);
                EXPECT_EQ(f.info.cols, s.cols);
                EXPECT_EQ(f.info.ecLevel, s.ecLevel);
                EXPECT_EQ(f.info.patternType, f.candidate.patternType);
                EXPECT_TRUE(f.outline.end1Light && f.outline.end2Light);
                const bool start = f.candidate.patternType == PDF417_START_PATTERN;
                const int32_t outerX = start ? left - 1 : right, innerX = start ? startInner : stopInner;
                const int32_t w = upright.width, h = upright.height;
                expectPair(f.outline.c1, f.outline.c2, turned({outerX, top}, turns, w, h),
                           turned({outerX, bottom}, turns, w, h), "outer corners");
                expectPair(f.outline.c3, f.outline.c4, turned({innerX, top}, turns, w, h),
                           turned({innerX, bottom}, turns, w, h), "inner corners");
            }
            // Each pattern is read on most of the lines that cross it.
            const int32_t lines = (bottom - top) / 10;
            EXPECT_GE(read[PDF417_START_PATTERN], lines - 2);
            EXPECT_GE(read[PDF417_STOP_PATTERN], lines - 2);
        }
    }
}

// Both patterns cut to the middle 40 % of their height: beside the start
// pattern the inner trace runs on along the row indicator's first bar to the
// symbol's ends. The inner corners are brought back to the pattern's span,
// so that the indicator lines cross the rows and vote the right symbol.
TEST(Pdf417OutlineRendered, APartialPatternsCornersStayAtItsEnds) {
    test::RenderOptions options;
    options.option1 = 2;
    options.option2 = 4;
    options.moduleSize = 3;
    test::RenderInfo rendered;
    test::GreyImage symbol =
        test::renderSymbol(BARCODE_PDF417, "Partial start pattern 0123456789 ABCDEF", options, &rendered);
    ASSERT_FALSE(symbol.empty()) << rendered.error;
    const int32_t left = static_cast<int32_t>(std::lround(rendered.left));
    const int32_t right = static_cast<int32_t>(std::lround(rendered.right));
    const int32_t top = static_cast<int32_t>(std::lround(rendered.top));
    const int32_t bottom = static_cast<int32_t>(std::lround(rendered.bottom));
    const int32_t keepFrom = top + (bottom - top) * 3 / 10, keepTo = bottom - (bottom - top) * 3 / 10;
    for (int32_t y = top; y < bottom; ++y) {
        if (y >= keepFrom && y < keepTo) continue;
        for (int32_t x = left; x < left + 17 * 3; ++x) symbol.set(x, y, 255);
        for (int32_t x = right - 18 * 3; x < right; ++x) symbol.set(x, y, 255);
    }
    DescribedImage image(symbol);
    int32_t read[3] = {0, 0, 0};
    for (const Found &f : outlineAll(image, false)) {
        if (f.status != STATUS_OK) continue;
        ++read[f.candidate.patternType];
        EXPECT_EQ(f.info.rows, rendered.rows);
        EXPECT_EQ(f.info.cols, 4);
        EXPECT_EQ(f.info.ecLevel, 2);
        for (const Point p : {f.outline.c1, f.outline.c2, f.outline.c3, f.outline.c4}) {
            EXPECT_GE(p.y, keepFrom - 2);
            EXPECT_LE(p.y, keepTo + 1);
        }
    }
    EXPECT_GE(read[PDF417_START_PATTERN], 1);
    EXPECT_GE(read[PDF417_STOP_PATTERN], 1);
}

TEST(Pdf417OutlineRendered, NeedsAClearEnd) {
    test::RenderOptions options;
    options.option1 = 2;
    options.option2 = 3;
    test::RenderInfo rendered;
    const test::GreyImage upright = test::renderSymbol(BARCODE_PDF417, "quiet zone", options, &rendered);
    ASSERT_FALSE(upright.empty()) << rendered.error;
    const int32_t left = static_cast<int32_t>(std::lround(rendered.left));
    const int32_t top = static_cast<int32_t>(std::lround(rendered.top));
    const int32_t bottom = static_cast<int32_t>(std::lround(rendered.bottom));
    for (int32_t blocked : {1, 2}) {
        SCOPED_TRACE(testing::Message() << blocked << " ends blocked");
        DescribedImage image(upright);
        // Dark bands across the start pattern's column where the end checks
        // look, 8 pixels beyond its ends.
        image.fillRect(left - 15, bottom + 5, 60, 5, 0);
        if (blocked == 2) image.fillRect(left - 15, top - 10, 60, 5, 0);
        int32_t starts = 0, read = 0;
        for (const Found &f : outlineAll(image, false)) {
            if (f.candidate.patternType != PDF417_START_PATTERN) continue;
            ++starts;
            read += f.status == STATUS_OK;
            EXPECT_FALSE(f.outline.end1Light && f.outline.end2Light);
        }
        EXPECT_GT(starts, 0);
        EXPECT_EQ(read, blocked == 1 ? starts : 0); // with one end blocked the other is read
    }
}

#endif

} // namespace
} // namespace vyko
