// The Data Matrix locator: line tests, the gap-closing filter, the L finder
// with its corner construction and outline search, and the two entry points
// that fill the current result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "core/results.h"
#include "matrix/datamatrix/dm_deskew.h"
#include "matrix/datamatrix/dm_locate.h"
#include "matrix/grid_image.h"
#include "matrix/otsu.h"
#include "support/render.h"

using namespace vyko;
using namespace vyko::test;

namespace {

bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

} // namespace

// ---- Line tests ---------------------------------------------------------------

TEST(DmSolidLine, EveryVisitedSampleMustMatchAndStayInside) {
    GridImage g = GridImage::fromRows({
        "#####.",
        "......",
        "#.....",
    });
    struct Case {
        Point from, to;
        bool solid;
    };
    const Case cases[] = {
        {{0, 0}, {4, 0}, true},    // end point (4, 0) not tested, all before it dark
        {{0, 0}, {5, 0}, true},    // (5, 0) light but it is the end point
        {{0, 0}, {6, 0}, false},   // (5, 0) is visited and light
        {{0, 0}, {0, 2}, false},   // (0, 1) light
        {{3, 1}, {3, 1}, true},    // one point: true at once, even on light
        {{9, 9}, {9, 9}, true},    // coinciding points outside too
        {{4, 0}, {7, 0}, false},   // leaves the image at (6, 0)
        {{-1, 0}, {3, 0}, false},  // starts outside
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSolidLine(g.image(), c.from, c.to, 0), c.solid)
            << "(" << c.from.x << "," << c.from.y << ") to (" << c.to.x << "," << c.to.y << ")";
    EXPECT_TRUE(isSolidLine(g.image(), {0, 1}, {5, 1}, 255));
}

TEST(DmFirstDark, FindsTheFirstDarkSampleFromEitherEnd) {
    GridImage g = GridImage::fromRows({
        "...#..#.",
        "........",
        "#.......",
    });
    Point p{};
    ASSERT_TRUE(firstDarkOnLine(g.image(), {0, 0}, {7, 0}, &p));
    EXPECT_TRUE(samePoint(p, {3, 0}));
    ASSERT_TRUE(firstDarkOnLine(g.image(), {7, 0}, {0, 0}, &p));
    EXPECT_TRUE(samePoint(p, {6, 0}));
    // Points outside are clamped into the image first.
    ASSERT_TRUE(firstDarkOnLine(g.image(), {-20, 0}, {40, 0}, &p));
    EXPECT_TRUE(samePoint(p, {3, 0}));
    // A dark start gives the far point.
    ASSERT_TRUE(firstDarkOnLine(g.image(), {0, 2}, {7, 2}, &p));
    EXPECT_TRUE(samePoint(p, {7, 2}));
    // No dark sample up to the end: fails.
    EXPECT_FALSE(firstDarkOnLine(g.image(), {0, 1}, {7, 1}, &p));
    // The end point itself is looked at.
    ASSERT_TRUE(firstDarkOnLine(g.image(), {4, 0}, {6, 0}, &p));
    EXPECT_TRUE(samePoint(p, {6, 0}));
}

// The corner construction's walks against their definition, step by step:
// each position rounded to its pixel as the walks round it (positions of
// 1e8 and beyond lie nowhere), pixels outside the crop passed over by the
// search for dark and ending a dark run. Random crops and walks that start
// inside, beside and far from the crop, run into it, out of it and across
// it, at steps shorter and longer than a pixel.
int darkAtStep(const GridImage &g, float startX, float startY, float stepX, float stepY, int k) {
    const float x = startX + stepX * static_cast<float>(k), y = startY + stepY * static_cast<float>(k);
    if (!(std::fabs(x) < 1.0e8f) || !(std::fabs(y) < 1.0e8f)) return -1;
    const int px = static_cast<int>(std::floor(x + 0.5f)), py = static_cast<int>(std::floor(y + 0.5f));
    if (px < 0 || py < 0 || px >= g.width || py >= g.height) return -1;
    return g.at(px, py) == GRID_DARK ? 1 : 0;
}

TEST(DmWalks, MatchTheirDefinitionStepByStep) {
    std::mt19937 random(29);
    auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    int crossing = 0;
    for (int round = 0; round < 40; ++round) {
        GridImage g(20 + static_cast<int>(random() % 30), 10 + static_cast<int>(random() % 30));
        for (int i = 0; i < 4; ++i)
            g.fillRect(static_cast<int>(random() % g.width) / 2, static_cast<int>(random() % g.height) / 2,
                       1 + static_cast<int>(random() % g.width) / 2, 1 + static_cast<int>(random() % g.height) / 2,
                       GRID_DARK);
        for (int walk = 0; walk < 200; ++walk) {
            const float angle = uniform(0.0f, 6.2831853f), length = walk % 3 == 0 ? 0.5f : uniform(0.3f, 2.2f);
            const float stepX = std::cos(angle) * length, stepY = std::sin(angle) * length;
            float startX = uniform(-25.0f, g.width + 25.0f), startY = uniform(-25.0f, g.height + 25.0f);
            if (walk % 50 == 7) startX = 1.0e8f - 3.0f; // ends on both sides of the far limit
            const int steps = static_cast<int>(random() % 70), from = static_cast<int>(random() % 10);
            SCOPED_TRACE(testing::Message() << "crop " << g.width << "x" << g.height << " from (" << startX << ", "
                                            << startY << ") by (" << stepX << ", " << stepY << ")");
            int expectedAt = -1;
            bool in = false, out = false;
            for (int k = 0; k <= steps; ++k) {
                const int v = darkAtStep(g, startX, startY, stepX, stepY, k);
                (v < 0 ? out : in) = true;
                if (v == 1 && expectedAt < 0) expectedAt = k;
            }
            crossing += in && out ? 1 : 0;
            int at = -1;
            ASSERT_EQ(walkFirstDark(g.image(), startX, startY, stepX, stepY, steps, &at), expectedAt >= 0)
                << steps << " steps";
            if (expectedAt >= 0) {
                ASSERT_EQ(at, expectedAt) << steps << " steps";
            }
            int runEnd = from;
            while (runEnd < steps && darkAtStep(g, startX, startY, stepX, stepY, runEnd) == 1) ++runEnd;
            ASSERT_EQ(walkDarkRunEnd(g.image(), startX, startY, stepX, stepY, from, steps), runEnd)
                << "from " << from << " below " << steps;
        }
    }
    EXPECT_GT(crossing, 1000); // the walks across a border are the point
}

// ---- Gap-closing filter --------------------------------------------------------

TEST(DmCloseGaps, JoinsDotsWhoseGapTheFilterSpans) {
    // Dots two pixels wide, three pixels apart, in a row and in a column.
    GridImage g(30, 30);
    for (int x = 4; x < 26; x += 5) g.fillRect(x, 5, 2, 2, GRID_DARK);
    for (int y = 10; y < 28; y += 5) g.fillRect(20, y, 2, 2, GRID_DARK);
    GridImage work(30, 30);
    // Half-size 1 spans a gap of one pixel only: the dots stay apart.
    ASSERT_GT(closeGaps(g.image(), work.image(), 1), 0);
    EXPECT_EQ(work.at(7, 5), GRID_LIGHT);
    EXPECT_EQ(work.at(20, 13), GRID_LIGHT);
    EXPECT_EQ(work.at(4, 5), GRID_DARK); // dark samples stay dark
    // Half-size 2 reaches from one dot to the next across three pixels.
    work.fillRect(0, 0, 30, 30, GRID_LIGHT);
    ASSERT_GT(closeGaps(g.image(), work.image(), 2), 0);
    for (int x = 4; x < 26; ++x) EXPECT_EQ(work.at(x, 5), GRID_DARK) << "x " << x;
    for (int y = 10; y < 27; ++y) EXPECT_EQ(work.at(20, y), GRID_DARK) << "y " << y;
    EXPECT_EQ(work.at(4, 8), GRID_LIGHT); // nothing grows sideways
}

TEST(DmCloseGaps, OnlyInteriorSamplesAreVisited) {
    GridImage g = GridImage::fromRows({
        "#.#..",
        ".....",
        "#.#..",
    });
    GridImage work(5, 3);
    ASSERT_GE(closeGaps(g.image(), work.image(), 1), 0);
    // Row 0 and column 0 are border: not copied, not closed.
    EXPECT_EQ(work.at(0, 0), GRID_LIGHT);
    EXPECT_EQ(work.at(1, 0), GRID_LIGHT);
    GridImage small(4, 4);
    GridImage smallWork(4, 4);
    EXPECT_EQ(closeGaps(small.image(), smallWork.image(), 2), -1); // needs 5 x 5
    EXPECT_EQ(closeGaps(small.image(), smallWork.image(), 0), -1);
    GridImage other(5, 4);
    EXPECT_EQ(closeGaps(g.image(), other.image(), 1), -1);
}

// The filter against its definition, pixel by pixel, on random two-level
// images of several densities (sparse dots to nearly solid) and every
// half-size the filter attempts use: the darkened set, the untouched
// samples of work and the count.
TEST(DmCloseGaps, MatchesTheDefinitionOnRandomImages) {
    std::mt19937 random(17);
    for (const int darkPercent : {5, 30, 50, 70, 95}) {
        for (const int r : {1, 2, 3, 5, 8, 13}) {
            const int w = 2 * r + 1 + static_cast<int>(random() % 40), h = 2 * r + 1 + static_cast<int>(random() % 40);
            GridImage g(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (static_cast<int>(random() % 100) < darkPercent) g.set(x, y, GRID_DARK);
            auto dark = [&](int x, int y) { return g.at(x, y) == GRID_DARK; };
            auto closesVertically = [&](int x, int a) {
                return a >= r && a < h - r && x >= r && x < w - r && !dark(x, a) && dark(x, a - r) && dark(x, a + r);
            };
            auto closesHorizontally = [&](int c, int y) {
                return y >= r && y < h - r && c >= r && c < w - r && !dark(c, y) && dark(c - r, y) && dark(c + r, y);
            };
            GridImage work(w, h, 7); // a value the filter never writes
            const int64_t count = closeGaps(g.image(), work.image(), r);
            int64_t expected = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool darkened = y >= r && y < h - r && x >= r && x < w - r && dark(x, y);
                    for (int d = -r; d <= r && !darkened; ++d) {
                        if (y + d >= 0 && y + d < h && closesVertically(x, y + d)) darkened = true;
                        if (x + d >= 0 && x + d < w && closesHorizontally(x + d, y)) darkened = true;
                    }
                    expected += darkened ? 1 : 0;
                    ASSERT_EQ(work.at(x, y), darkened ? GRID_DARK : 7)
                        << "dark " << darkPercent << "% r " << r << " at " << x << "," << y;
                }
            EXPECT_EQ(count, expected) << "dark " << darkPercent << "% r " << r;
        }
    }
}

// ---- Rotated canvases ------------------------------------------------------------

// A pixel turned with rotateImage comes back where it was.
TEST(DmRotatedCanvas, MapsRotatedPixelsBack) {
    for (int angle : {-57, -30, 17, 45, 90}) {
        GridImage g(61, 41);
        const Point marks[] = {{5, 7}, {50, 33}, {30, 20}, {12, 35}};
        for (Point m : marks) g.fillRect(m.x - 1, m.y - 1, 3, 3, GRID_DARK);
        ImageHolder turned;
        int32_t w = 0, h = 0;
        ASSERT_EQ(rotateImage(g.image(), angle, turned, &w, &h), STATUS_OK);
        for (Point m : marks) {
            // Some dark pixel of the canvas maps back onto the mark, and every
            // dark pixel maps back near some mark (the way back truncates the
            // turned point and the turned canvas centre: up to three pixels).
            bool found = false;
            for (int32_t y = 0; y < turned->height && !found; ++y)
                for (int32_t x = 0; x < turned->width && !found; ++x) {
                    if (turned->pixels[y * turned->rowBytes + x] != 0) continue;
                    Point back = mapFromRotatedCanvas({x, y}, angle, w, h, g.width / 2, g.height / 2);
                    found = std::abs(back.x - m.x) <= 1 && std::abs(back.y - m.y) <= 1;
                }
            EXPECT_TRUE(found) << "angle " << angle << " mark " << m.x << "," << m.y;
        }
        for (int32_t y = 0; y < turned->height; ++y)
            for (int32_t x = 0; x < turned->width; ++x) {
                if (turned->pixels[y * turned->rowBytes + x] != 0) continue;
                Point back = mapFromRotatedCanvas({x, y}, angle, w, h, g.width / 2, g.height / 2);
                bool onMark = false;
                for (Point m : marks) onMark = onMark || (std::abs(back.x - m.x) <= 3 && std::abs(back.y - m.y) <= 3);
                EXPECT_TRUE(onMark) << "angle " << angle << " canvas " << x << "," << y;
            }
    }
}

TEST(DmRotatedCanvas, AngleZeroOnlyMovesTheCentre) {
    Point p = mapFromRotatedCanvas({10, 20}, 0.0, 100, 80, 50, 40);
    EXPECT_TRUE(samePoint(p, {10, 20}));
    p = mapFromRotatedCanvas({10, 20}, 0.0, 100, 80, 70, 45);
    EXPECT_TRUE(samePoint(p, {30, 25}));
}

// Random shapes of every size, under the sanitizers: every read stays in
// the crop and every call ends with a status.
TEST(DmFindL, RandomCropsEndCleanly) {
    std::mt19937 random(17);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(random() % 90), h = 1 + static_cast<int>(random() % 90);
        GridImage g(w, h);
        const int shapes = static_cast<int>(random() % 12);
        for (int i = 0; i < shapes; ++i) {
            int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
            int rw = 1 + static_cast<int>(random() % (w - x)), rh = 1 + static_cast<int>(random() % (h - y));
            if (random() % 2) rw = std::min(rw, 3); // thin bars as well as blocks
            g.fillRect(x, y, rw, rh, GRID_DARK);
        }
        LFinderResult result;
        const StatusCode status = findLFinder(g.image(), result);
        EXPECT_TRUE(status == STATUS_OK || status == STATUS_FAILED) << "round " << round;
        DecodedSymbol symbol;
        const StatusCode filtered = locateAndDecodeFiltered(quadFromBox(0, 0, w, h), g.image(), symbol);
        EXPECT_TRUE(filtered == STATUS_OK || filtered == STATUS_FAILED) << "round " << round;
    }
}

#if VYKO_HAVE_ZINT

namespace {

// A rendered symbol binarized at mid grey into an exact-size test image,
// with where its outermost corner pixels lie.
struct RenderedCrop {
    GridImage image;
    Point k0, k1, k2, k3;
};

GridImage binarized(const GreyImage &grey) {
    GridImage g(grey.width, grey.height);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) g.set(x, y, grey.at(x, y) < 128 ? GRID_DARK : GRID_LIGHT);
    return g;
}

RenderedCrop renderCrop(const std::string &text, int zintSize, int module, int quietZone = 3) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = quietZone;
    options.option2 = zintSize;
    RenderInfo info;
    GreyImage grey = renderSymbol(BARCODE_DATAMATRIX, text, options, &info);
    EXPECT_FALSE(grey.empty()) << info.error;
    const int l = static_cast<int>(info.left), t = static_cast<int>(info.top);
    const int r = static_cast<int>(info.right) - 1, b = static_cast<int>(info.bottom) - 1;
    return RenderedCrop{binarized(grey), {l, t}, {r, t}, {r, b}, {l, b}};
}

void expectNear(Point got, Point want, int slack, const char *what) {
    EXPECT_LE(std::abs(got.x - want.x), slack) << what << ": x " << got.x << " want " << want.x;
    EXPECT_LE(std::abs(got.y - want.y), slack) << what << ": y " << got.y << " want " << want.y;
}

} // namespace

// An upright symbol in a tight crop is found by the axis-aligned probes;
// the corners are its outermost pixels with k3 at the solid L, in every
// quarter turn.
TEST(DmFindL, UprightSymbolInEveryQuarterTurn) {
    RenderOptions options;
    options.moduleSize = 5;
    options.quietZone = 3;
    options.option2 = 4; // 16 x 16
    RenderInfo info;
    const GreyImage upright = renderSymbol(BARCODE_DATAMATRIX, "QUARTER", options, &info);
    ASSERT_FALSE(upright.empty());
    const int l = static_cast<int>(info.left), t = static_cast<int>(info.top);
    const int r = static_cast<int>(info.right) - 1, b = static_cast<int>(info.bottom) - 1;
    for (int turns = 0; turns < 4; ++turns) {
        // rotate90: pixel (x, y) of a quarter turn is (width - 1 - y, x) before it.
        Point k[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
        int width = upright.width;
        for (int i = 0; i < turns; ++i) {
            for (Point &p : k) p = {p.y, width - 1 - p.x};
            width = i % 2 == 0 ? upright.height : upright.width;
        }
        GridImage g = binarized(rotate90(upright, turns));
        LFinderResult result;
        ASSERT_EQ(findLFinder(g.image(), result), STATUS_OK) << "turns " << turns;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(result.symbol.bytes.data),
                              static_cast<size_t>(result.symbol.length)),
                  "QUARTER");
        expectNear(result.corners[K0], k[0], 1, "k0");
        expectNear(result.corners[K1], k[1], 1, "k1");
        expectNear(result.corners[K2], k[2], 1, "k2");
        expectNear(result.corners[K3], k[3], 1, "k3");
    }
}

// A mirror image comes out with k0 and k2 exchanged, and still reads.
TEST(DmFindL, MirrorImageExchangesTheEndsOfTheL) {
    RenderedCrop c = renderCrop("MIRROR", 5, 5); // 18 x 18
    GridImage flipped(c.image.width, c.image.height);
    for (int y = 0; y < c.image.height; ++y)
        for (int x = 0; x < c.image.width; ++x) flipped.set(x, y, c.image.at(c.image.width - 1 - x, y));
    auto flip = [&](Point p) { return Point{c.image.width - 1 - p.x, p.y}; };
    LFinderResult result;
    ASSERT_EQ(findLFinder(flipped.image(), result), STATUS_OK);
    expectNear(result.corners[K3], flip(c.k3), 1, "k3");
    expectNear(result.corners[K0], flip(c.k2), 1, "k0");
    expectNear(result.corners[K2], flip(c.k0), 1, "k2");
}

// Dark bumps at the probe rows and columns put the probes up to seven pixels
// outside the solid edges; the inward shifts still find solid lines and the
// boundary fit ignores the bumps.
TEST(DmFindL, ProbesOutsideTheEdgeAreShiftedInward) {
    RenderedCrop c = renderCrop("BUMPS", 4, 5, 4);
    GridImage &g = c.image;
    const int h = g.height, w = g.width;
    for (int depth : {1, 4, 7}) {
        GridImage bumped(w, h);
        bumped.pixels = g.pixels;
        for (int y : {h / 4, h - h / 4}) bumped.fillRect(c.k3.x - depth, y - 1, depth, 3, GRID_DARK);
        for (int x : {w / 4, w - w / 4}) bumped.fillRect(x - 1, c.k3.y + 1, 3, depth, GRID_DARK);
        LFinderResult result;
        ASSERT_EQ(findLFinder(bumped.image(), result), STATUS_OK) << "depth " << depth;
        expectNear(result.corners[K3], c.k3, 1, "k3");
        expectNear(result.corners[K1], c.k1, 1, "k1");
    }
}

// A symbol turned by 45 degrees fails the axis-aligned phase and is read
// through two diagonal solid lines.
TEST(DmFindL, FortyFiveDegreesThroughTheDiagonals) {
    RenderOptions options;
    options.moduleSize = 5;
    options.quietZone = 1;
    options.option2 = 5;
    RenderInfo info;
    GreyImage grey = renderSymbol(BARCODE_DATAMATRIX, "DIAGONAL", options, &info);
    ASSERT_FALSE(grey.empty());
    GreyImage turned = rotateBilinear(grey, 45.0, 255);
    GridImage g = binarized(turned);
    LFinderResult result;
    ASSERT_EQ(findLFinder(g.image(), result), STATUS_OK);
    EXPECT_TRUE(result.angleFound);
    EXPECT_NEAR(std::fabs(result.angle), 45.0f, 3.0f);
    PointD bl = rotatedPoint(grey.width, grey.height, 45.0, {info.left, info.bottom});
    expectNear(result.corners[K3], {static_cast<int32_t>(bl.x), static_cast<int32_t>(bl.y)}, 3, "k3");
}

// Turned by 20 degrees: no probe pair is solid, the outline search finds
// the two solid sides and the corners.
TEST(DmFindL, OutlineSearchFindsATurnedL) {
    RenderOptions options;
    options.moduleSize = 4;
    options.quietZone = 2;
    options.option2 = 6;
    RenderInfo info;
    GreyImage grey = renderSymbol(BARCODE_DATAMATRIX, "OUTLINE 20", options, &info);
    ASSERT_FALSE(grey.empty());
    const double degrees = 20.0;
    GridImage g = binarized(rotateBilinear(grey, degrees, 255));
    EdgeSeed pairs[2][2];
    ASSERT_GE(findOutlineEdges(g.image(), pairs, 2), 1);
    Point hypotheses[DM_MAX_CORNER_HYPOTHESES][4];
    float angle = 0.0f;
    ASSERT_GE(buildCornerHypotheses(g.image(), pairs[0][0], pairs[0][1], 0, hypotheses, &angle), 1);
    // The solid edges run at -20 (bottom) and 70 (left) degrees on screen.
    const float a = std::fabs(angle);
    EXPECT_TRUE(std::fabs(a - 20.0f) < 2.0f || std::fabs(a - 70.0f) < 2.0f) << angle;
    const PointD want[4] = {{info.left, info.top}, {info.right, info.top}, {info.right, info.bottom},
                            {info.left, info.bottom}};
    for (int i = 0; i < 4; ++i) {
        PointD p = rotatedPoint(grey.width, grey.height, degrees, want[i]);
        expectNear(hypotheses[0][i], {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}, 3, "corner");
    }
    LFinderResult result;
    ASSERT_EQ(findLFinder(g.image(), result), STATUS_OK);
}

// A light gap across the solid left edge stops the edge-following builder
// short; the content-extent builder still finds the symbol's top.
TEST(DmCorners, ContentExtentSurvivesABrokenEdge) {
    RenderedCrop c = renderCrop("BROKEN EDGE", 6, 5); // 20 x 20
    GridImage &g = c.image;
    const int module = 5;
    // Cut the left edge three modules below the top.
    g.fillRect(c.k0.x - 2, c.k0.y + 3 * module, module + 2, module, GRID_LIGHT);
    const EdgeSeed left{{c.k3.x + 1, g.height / 2}, {c.k3.x + 1, c.k3.y - 10}, -1, 0, 3};
    const EdgeSeed bottom{{c.k3.x + 10, c.k3.y - 1}, {g.width / 2, c.k3.y - 1}, 0, 1, 3};
    Point following[DM_MAX_CORNER_HYPOTHESES][4], extent[DM_MAX_CORNER_HYPOTHESES][4];
    ASSERT_GE(buildCornerHypotheses(g.image(), left, bottom, 0, following, nullptr), 0);
    ASSERT_GE(buildCornerHypotheses(g.image(), left, bottom, 1, extent, nullptr), 1);
    expectNear(extent[0][K0], c.k0, 1, "k0 from the content extent");
    expectNear(extent[0][K2], c.k2, 1, "k2 from the content extent");
    expectNear(extent[0][K3], c.k3, 1, "k3");
    LFinderResult result;
    EXPECT_EQ(findLFinder(g.image(), result), STATUS_OK);
}

// Edges that do not form an L give no corners.
TEST(DmCorners, ParallelOrCrossingEdgesGiveNothing) {
    RenderedCrop c = renderCrop("PARALLEL", 4, 5);
    const EdgeSeed left{{c.k3.x + 1, c.k0.y + 10}, {c.k3.x + 1, c.k3.y - 10}, -1, 0, 3};
    const EdgeSeed alsoLeft{{c.k3.x + 1, c.k0.y + 5}, {c.k3.x + 1, c.k3.y - 5}, -1, 0, 3};
    Point out[DM_MAX_CORNER_HYPOTHESES][4];
    EXPECT_EQ(buildCornerHypotheses(c.image.image(), left, alsoLeft, 0, out, nullptr), 0);
    const EdgeSeed nowhere{{1, 1}, {1, 1}, -1, 0, 3};
    EXPECT_EQ(buildCornerHypotheses(c.image.image(), left, nowhere, 1, out, nullptr), 0);
}

// Keystone distortion: the timing-edge hypothesis follows the shorter top.
TEST(DmCorners, TimingEdgesFollowPerspective) {
    RenderedCrop c = renderCrop("PERSPECTIVE", 6, 6, 4); // 20 x 20, 120 pixels
    // Squeeze the top: row y keeps its centre and scales by 0.85 at the top
    // to 1.0 at the bottom.
    const GridImage &src = c.image;
    GridImage warped(src.width, src.height);
    const double top = c.k0.y, bottom = c.k3.y, cx = (c.k0.x + c.k1.x) / 2.0;
    auto scaleAt = [&](double y) { return 0.85 + 0.15 * std::clamp((y - top) / (bottom - top), 0.0, 1.0); };
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            int sx = static_cast<int>(std::lround(cx + (x - cx) / scaleAt(y)));
            if (sx >= 0 && sx < src.width) warped.set(x, y, src.at(sx, y));
        }
    const Point k1{static_cast<int32_t>(std::lround(cx + (c.k1.x - cx) * 0.85)), c.k1.y};
    LFinderResult result;
    ASSERT_EQ(findLFinder(warped.image(), result), STATUS_OK);
    expectNear(result.corners[K1], k1, 2, "k1");
    expectNear(result.corners[K3], c.k3, 1, "k3");
}

// Nothing to find: blank, all dark, tiny and empty crops fail cleanly.
TEST(DmFindL, CropsWithoutSymbolFail) {
    GridImage blank(80, 60);
    GridImage dark(80, 60, GRID_DARK);
    GridImage tiny(1, 1, GRID_DARK);
    GridImage bar(80, 60);
    bar.fillRect(10, 10, 8, 40, GRID_DARK);
    GridImage corner(80, 60);
    corner.fillRect(10, 10, 6, 40, GRID_DARK);
    corner.fillRect(10, 44, 60, 6, GRID_DARK);
    for (GridImage *g : {&blank, &dark, &tiny, &bar, &corner}) {
        LFinderResult result;
        EXPECT_EQ(findLFinder(g->image(), result), STATUS_FAILED);
    }
    LFinderResult result;
    EXPECT_EQ(findLFinder(nullptr, result), STATUS_FAILED);
}

// ---- The entry points ------------------------------------------------------------

namespace {

// A handle's settings, as the entry sees them, and the symbol a search
// fills.
struct LocateFixture : ::testing::Test {
    ScopedHandle handle;
    DecodedSymbol decoded;
    DecoderContext &context() { return handle.context(); }
};

GridImage greyPage(const GreyImage &symbol, int width, int height, int x, int y) {
    GreyImage page = blankPage(width, height, 255);
    placeOnPage(page, symbol, x, y);
    GridImage g(width, height);
    g.pixels = page.pixels;
    return g;
}

// A dotted print: every dark module replaced by a dot of `dot` pixels in
// its centre, except the solid L which stays dotted too.
GreyImage dotted(const std::string &text, int zintSize, int module, int dot, RenderInfo *info) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = 3;
    options.option2 = zintSize;
    GreyImage solid = renderSymbol(BARCODE_DATAMATRIX, text, options, info);
    GreyImage out = blankPage(solid.width, solid.height, 255);
    const int offset = (module - dot) / 2;
    for (int my = 0; my * module < solid.height; ++my)
        for (int mx = 0; mx * module < solid.width; ++mx) {
            int cx = mx * module + module / 2, cy = my * module + module / 2;
            if (cx >= solid.width || cy >= solid.height || solid.at(cx, cy) >= 128) continue;
            for (int y = 0; y < dot; ++y)
                for (int x = 0; x < dot; ++x) out.set(mx * module + offset + x, my * module + offset + y, 0);
        }
    return out;
}

} // namespace

// The corners land in the symbol moved by the quad's origin, in result
// order P0 = k0, P1 = k1, P2 = k3, P3 = k2.
TEST_F(LocateFixture, CandidateFillsTheResultInImageCoordinates) {
    RenderOptions options;
    options.moduleSize = 4;
    options.quietZone = 0;
    RenderInfo info;
    GreyImage symbol = renderSymbol(BARCODE_DATAMATRIX, std::string("NUL\0INSIDE", 10), options, &info);
    GridImage page = greyPage(symbol, 200, 160, 70, 50);
    const CandidateQuad quad = quadFromBox(60, 40, 70 + symbol.width + 12, 50 + symbol.height + 12);
    ImageHolder crop;
    ASSERT_EQ(crop.create(), STATUS_OK);
    const int32_t t = otsuThresholdInRect(page.image(), {60, 40, quad.points[2].x - 60, quad.points[2].y - 40});
    ASSERT_GE(cropAndBinarize(crop.get(), page.image(), t, quad.points[0], quad.points[1], quad.points[3]), 0);
    ASSERT_EQ(locateAndDecodeCandidate(context(), page.image(), quad, crop.get(), decoded), STATUS_OK);
    const DecodedSymbol &r = decoded;
    EXPECT_EQ(r.symbology, 4096u);
    ASSERT_EQ(r.data.count, 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data.data), 10), std::string("NUL\0INSIDE", 10));
    EXPECT_EQ(r.data[10], 0);
    EXPECT_EQ(r.modifier, 0u);
    const int l = 70, t0 = 50, rr = 70 + symbol.width - 1, b = 50 + symbol.height - 1;
    expectNear(r.corners[P0], {l, t0}, 1, "P0");
    expectNear(r.corners[P1], {rr, t0}, 1, "P1");
    expectNear(r.corners[P2], {l, b}, 1, "P2");
    expectNear(r.corners[P3], {rr, b}, 1, "P3");
}

// A crop whose size differs from the quad's, or an empty source, fails.
TEST_F(LocateFixture, CandidateRefusesMismatchedInput) {
    GridImage page(100, 100);
    GridImage crop(40, 40);
    EXPECT_EQ(locateAndDecodeCandidate(context(), page.image(), quadFromBox(0, 0, 41, 40), crop.image(), decoded),
              STATUS_FAILED);
    EXPECT_EQ(locateAndDecodeCandidate(context(), nullptr, quadFromBox(0, 0, 40, 40), crop.image(), decoded),
              STATUS_FAILED);
    EXPECT_EQ(decoded.symbology, 0u);
}

// Dots with gaps between them: no solid line until the filter joins them.
TEST_F(LocateFixture, FilteredSearchJoinsDottedModules) {
    RenderInfo info;
    GreyImage symbol = dotted("DOTS", 3, 7, 4, &info); // 14 x 14, gaps of 3 pixels
    GridImage g = binarized(symbol);
    LFinderResult plain;
    EXPECT_EQ(findLFinder(g.image(), plain), STATUS_FAILED);
    const CandidateQuad quad = quadFromBox(100, 200, 100 + g.width, 200 + g.height);
    ASSERT_EQ(locateAndDecodeFiltered(quad, g.image(), decoded), STATUS_OK);
    const DecodedSymbol &r = decoded;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data.data)), "DOTS");
    expectNear(r.corners[P2], {100 + static_cast<int32_t>(info.left), 200 + static_cast<int32_t>(info.bottom) - 1}, 4,
               "P2");
}

// Each filter over the crop is charged to the budget of the search: with
// less than one crop left the dots stay apart; with enough the symbol reads,
// paid for one crop per filter size tried, and with its grid reads spent
// nothing reads.
TEST_F(LocateFixture, FilteredSearchIsChargedToItsBudget) {
    RenderInfo info;
    GridImage g = binarized(dotted("DOTS", 3, 7, 4, &info));
    const CandidateQuad quad = quadFromBox(0, 0, g.width, g.height);
    const int64_t pixels = int64_t{g.width} * g.height;
    LocateBudget tooLittle{{100}, pixels - 1};
    EXPECT_EQ(locateAndDecodeFiltered(quad, g.image(), decoded, {nullptr, &tooLittle}), STATUS_FAILED);
    EXPECT_EQ(tooLittle.filterPixels, pixels - 1);
    LocateBudget enough{{100}, 100 * pixels};
    ASSERT_EQ(locateAndDecodeFiltered(quad, g.image(), decoded, {nullptr, &enough}), STATUS_OK);
    const int64_t filtered = 100 * pixels - enough.filterPixels;
    EXPECT_GE(filtered, pixels);
    EXPECT_EQ(filtered % pixels, 0);
    EXPECT_LT(enough.reads.reads, 100);
    LocateBudget noReads{{0}, 100 * pixels};
    EXPECT_EQ(locateAndDecodeFiltered(quad, g.image(), decoded, {nullptr, &noReads}), STATUS_FAILED);
}

// A dark frame along the candidate's edge, in its margin, meets every
// probe and makes the largest component a box without an L: no binarization
// of the whole crop shows the symbol, the shrunken crop cuts the frame away.
TEST_F(LocateFixture, AnLHiddenByTheMarginIsFoundInTheShrunkenCrop) {
    RenderOptions options;
    options.moduleSize = 4;
    options.quietZone = 0;
    RenderInfo info;
    GreyImage symbol = renderSymbol(BARCODE_DATAMATRIX, "FRAMED", options, &info);
    GridImage page = greyPage(symbol, 200, 160, 70, 50);
    const int x0 = 60, y0 = 40, x1 = 70 + symbol.width + 10, y1 = 50 + symbol.height + 10;
    page.fillRect(x0, y0, x1 - x0, 3, GRID_DARK);
    page.fillRect(x0, y1 - 3, x1 - x0, 3, GRID_DARK);
    page.fillRect(x0, y0, 3, y1 - y0, GRID_DARK);
    page.fillRect(x1 - 3, y0, 3, y1 - y0, GRID_DARK);
    const CandidateQuad quad = quadFromBox(x0, y0, x1, y1);
    ImageHolder crop;
    ASSERT_EQ(crop.create(), STATUS_OK);
    const int32_t t = otsuThresholdInRect(page.image(), {x0, y0, x1 - x0, y1 - y0});
    ASSERT_GE(cropAndBinarize(crop.get(), page.image(), t, quad.points[0], quad.points[1], quad.points[3]), 0);
    LFinderResult whole;
    ASSERT_EQ(findLFinder(crop.get(), whole), STATUS_FAILED) << "the frame no longer hides the L";
    ASSERT_EQ(locateAndDecodeCandidate(context(), page.image(), quad, crop.get(), decoded), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.data.data), 6), "FRAMED");
}

// Candidates of one image share its threshold: the first whose shrunken
// crops need it leaves it for the next.
TEST_F(LocateFixture, CandidatesShareTheImageThreshold) {
    GridImage page(120, 100);
    page.fillRect(30, 30, 40, 30, GRID_DARK); // a blob: every binarization fails
    const CandidateQuad quad = quadFromBox(20, 20, 90, 80);
    ImageHolder crop;
    ASSERT_EQ(crop.create(), STATUS_OK);
    ASSERT_GE(cropAndBinarize(crop.get(), page.image(), 128, quad.points[0], quad.points[1], quad.points[3]), 0);
    int32_t threshold = -1;
    EXPECT_EQ(locateAndDecodeCandidate(context(), page.image(), quad, crop.get(), decoded, {&threshold, nullptr}),
              STATUS_FAILED);
    EXPECT_EQ(threshold, otsuThreshold(page.image()));
}

TEST_F(LocateFixture, FilteredSearchNeedsRoomForTheSmallestFilter) {
    GridImage small(36, 36); // 36 * 1.1 / 20 = 1: no filter fits
    EXPECT_EQ(locateAndDecodeFiltered(quadFromBox(0, 0, 36, 36), small.image(), decoded), STATUS_FAILED);
    EXPECT_EQ(locateAndDecodeFiltered(quadFromBox(0, 0, 1, 1), nullptr, decoded), STATUS_FAILED);
}

#endif // VYKO_HAVE_ZINT
