// QR geometry: size from the timing patterns, edges and corners, the
// similarity sampling, the perspective fallback, and the per-crop flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "matrix/qr/qr_geometry.h"
#include "matrix/qr/qr_perspective.h"
#include "matrix/qr/qr_symbol.h"
#include "qr_test_images.h"

using namespace vyko;
using namespace vyko::test;
using namespace vyko::test::qr;

namespace {

TEST(QrTimingSize, RunCountsToModules) {
    struct Case {
        int horizontal, vertical, size;
    };
    const Case cases[] = {
        {9, 9, 21},     // ring, separator, five timing modules, separator, ring
        {13, 13, 25},
        {11, 13, 25},   // a run lost on the horizontal path: the vertical count decides
        {13, 11, 25},
        {11, 11, 0},    // neither fits
        {165, 0, 177},  // version 40
        {169, 169, 0},  // 181 modules: too large
        {5, 9, 0},      // 17 modules: a multiple of four, too small; the vertical count is not tried
        {-1, 9, 21},    // a walk that failed (-1) is no multiple
        {-1, -1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qrSizeFromTimingRuns(c.horizontal, c.vertical), c.size) << c.horizontal << ", " << c.vertical;
}

#if VYKO_HAVE_ZINT

// Finder search, choice and geometry of a whole crop.
bool geometryOf(const GridImage &g, QrGeometry *geometry) {
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    const int32_t n = findFinderCandidates(g.image(), candidates, scores);
    int32_t chosen[3];
    if (n < 3 || !chooseFinderTriple(candidates, scores, n, chosen)) return false;
    const QrFinderCandidate three[3] = {candidates[chosen[0]], candidates[chosen[1]], candidates[chosen[2]]};
    return buildQrGeometry(g.image(), three, geometry) == STATUS_OK;
}

// The corners are the first light pixels outside the symbol.
void expectCorners(const QrGeometry &g, const RenderedQr &s, const std::string &label) {
    const int left = static_cast<int>(s.left), top = static_cast<int>(s.top);
    const int right = static_cast<int>(s.left + s.size * s.module);
    const int bottom = static_cast<int>(s.top + s.size * s.module);
    EXPECT_NEAR(g.tlCorner.x, left - 1, 1) << label;
    EXPECT_NEAR(g.tlCorner.y, top - 1, 1) << label;
    EXPECT_NEAR(g.trCorner.x, right, 1) << label;
    EXPECT_NEAR(g.trCorner.y, top - 1, 1) << label;
    EXPECT_NEAR(g.blCorner.x, left - 1, 1) << label;
    EXPECT_NEAR(g.blCorner.y, bottom, 1) << label;
}

struct GeometryCase {
    int version;
    int module;
};

class QrGeometryBuild : public ::testing::TestWithParam<GeometryCase> {};

// The similarity path alone (edges from the rings, then from the outer
// modules) must read clean upright symbols of every size.
TEST_P(QrGeometryBuild, SizeCornersAndSimilaritySampling) {
    const GeometryCase c = GetParam();
    const std::string data = "version " + std::to_string(c.version);
    const RenderedQr s = renderQrCrop(data, c.version, c.module);
    ASSERT_EQ(s.size, 17 + 4 * c.version);
    QrGeometry g;
    ASSERT_TRUE(geometryOf(s.crop, &g));
    EXPECT_EQ(g.size, s.size);
    EXPECT_EQ(g.version, c.version);
    EXPECT_NEAR(g.axisX, 0.0f, 0.02f);
    EXPECT_NEAR(g.axisY, 1.5708f, 0.02f);
    expectCorners(g, s, "rings");

    QrDecodedData decoded;
    ASSERT_EQ(decodeQrSymbol(g, s.crop.image(), false, decoded), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), data);

    QrGeometry outer = g;
    ASSERT_EQ(fitQrEdges(&outer, s.crop.image(), QR_EDGES_FROM_OUTER_MODULES), 0);
    expectCorners(outer, s, "outer modules");
    QrDecodedData again;
    EXPECT_EQ(decodeQrSymbol(outer, s.crop.image(), false, again), STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Versions, QrGeometryBuild,
                         ::testing::Values(GeometryCase{1, 3}, GeometryCase{1, 6}, GeometryCase{2, 4},
                                           GeometryCase{7, 3}, GeometryCase{14, 3}, GeometryCase{25, 2},
                                           GeometryCase{40, 2}, GeometryCase{40, 3}),
                         [](const auto &info) {
                             std::string name = "v";
                             name += std::to_string(info.param.version);
                             name += "_m";
                             name += std::to_string(info.param.module);
                             return name;
                         });

TEST(QrGeometry, QuarterTurnsSampleTheSameModules) {
    const RenderedQr s = renderQrCrop("quarter turns", 3, 4);
    for (int turns = 0; turns < 4; ++turns) {
        const GridImage g = turned(s.crop, turns);
        QrGeometry geometry;
        ASSERT_TRUE(geometryOf(g, &geometry)) << turns;
        EXPECT_EQ(geometry.size, s.size);
        if (turns == 2) {
            // Upside down: the x axis points left.
            EXPECT_NEAR(std::fabs(geometry.axisX), 3.14159f, 0.02f);
        }
        QrSymbol symbol{};
        symbol.size = static_cast<uint32_t>(geometry.size);
        symbol.version = static_cast<uint32_t>(geometry.version);
        ASSERT_EQ(qrAllocateModules(symbol), STATUS_OK);
        QrModulesHolder holder(symbol);
        sampleQrModules(geometry, symbol, g.image());
        int wrong = 0;
        for (int r = 0; r < s.size; ++r)
            for (int c = 0; c < s.size; ++c) wrong += (qrModuleColour(symbol, r, c) == 0) != s.isDark(r, c);
        EXPECT_EQ(wrong, 0) << turns << " quarter turns";
    }
}

// The two edge directions straddle 0: 359 and 1 degrees average to 0, not
// to 180, and the symbol samples as if upright.
TEST(QrGeometry, RotationWrapsAroundZero) {
    const RenderedQr s = renderQrCrop("wrap", 2, 4);
    QrGeometry g;
    ASSERT_TRUE(geometryOf(s.crop, &g));
    const float length = 25.0f * 4.0f;
    const float a = 1.0f * 3.14159265f / 180.0f;
    g.trCorner = {g.tlCorner.x + static_cast<int32_t>(length * std::cos(a)),
                  g.tlCorner.y - static_cast<int32_t>(std::lround(length * std::sin(a)))}; // 359 degrees
    g.blCorner = {g.tlCorner.x - static_cast<int32_t>(std::lround(length * std::sin(a))),
                  g.tlCorner.y + static_cast<int32_t>(length * std::cos(a))}; // left edge at 1 degree
    QrSymbol symbol{};
    symbol.size = 25;
    symbol.version = 2;
    ASSERT_EQ(qrAllocateModules(symbol), STATUS_OK);
    QrModulesHolder holder(symbol);
    sampleQrModules(g, symbol, s.crop.image());
    int wrong = 0;
    for (int r = 0; r < s.size; ++r)
        for (int c = 0; c < s.size; ++c) wrong += (qrModuleColour(symbol, r, c) == 0) != s.isDark(r, c);
    EXPECT_EQ(wrong, 0);
}

#endif // VYKO_HAVE_ZINT

// A grid whose right and lower half fall outside the crop: those modules
// read dark, the others take the (light) pixel under them.
TEST(QrGeometry, ModulesOutsideTheCropReadDark) {
    GridImage light(20, 20);
    QrGeometry g{};
    g.size = 21;
    g.version = 1;
    g.tlCorner = {0, 0};
    g.trCorner = {20, 0};
    g.blCorner = {0, 20};
    // Origin at (0, 0), 2 pixels per module.
    g.tlGrid.at[3][0] = {0, 5};
    g.tlGrid.at[0][3] = {5, 0};
    g.trGrid.at[3][6] = {40, 5};
    g.trGrid.at[0][3] = {35, 0};
    g.blGrid.at[6][3] = {5, 40};
    g.blGrid.at[3][0] = {0, 35};
    QrSymbol symbol{};
    symbol.size = 21;
    symbol.version = 1;
    ASSERT_EQ(qrAllocateModules(symbol), STATUS_OK);
    QrModulesHolder holder(symbol);
    sampleQrModules(g, symbol, light.image());
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            EXPECT_EQ(qrModuleColour(symbol, r, c), (r < 10 && c < 10) ? 1 : 0) << r << "," << c;
}

// ---- Perspective ----------------------------------------------------------------

TEST(QrProjection, MapsTheFourPointsAndKeepsLines) {
    const QrPointF square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const QrPointF quad[4] = {{100, 50}, {220, 60}, {200, 190}, {90, 170}};
    QrProjection p;
    ASSERT_TRUE(projectionFromQuads(square, quad, &p));
    for (int i = 0; i < 4; ++i) {
        QrPointF out;
        ASSERT_TRUE(projectPoint(p, square[i].x, square[i].y, &out));
        EXPECT_NEAR(out.x, quad[i].x, 1e-9);
        EXPECT_NEAR(out.y, quad[i].y, 1e-9);
    }
    // The centre of the square goes to where the quadrilateral's diagonals meet.
    QrPointF centre;
    ASSERT_TRUE(projectPoint(p, 5, 5, &centre));
    // Diagonal 0-2 meets diagonal 1-3 at quad[0] + t (quad[2] - quad[0]).
    const double ex = quad[3].x - quad[1].x, ey = quad[3].y - quad[1].y;
    const double t = ((quad[3].x - quad[0].x) * ey - (quad[3].y - quad[0].y) * ex) /
                     ((quad[2].x - quad[0].x) * ey - (quad[2].y - quad[0].y) * ex);
    EXPECT_NEAR(centre.x, quad[0].x + t * (quad[2].x - quad[0].x), 1e-9);
    EXPECT_NEAR(centre.y, quad[0].y + t * (quad[2].y - quad[0].y), 1e-9);
    const QrPointF line[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_FALSE(projectionFromQuads(line, quad, &p));
    EXPECT_FALSE(projectionFromQuads(square, line, &p));
}

// Modules of 10 pixels, all dark but for one light module and a speck of
// glare on three module centres: the centre pixel alone reads the specks
// light, the majority of five samples over each module's middle dark; the
// light module reads light either way.
TEST(QrProjection, SpreadSamplingOutvotesASpeck) {
    constexpr int M = 10, N = 21;
    GridImage g(N * M, N * M, GRID_DARK);
    const int specks[3][2] = {{2, 3}, {10, 10}, {17, 5}};
    for (const auto &k : specks) g.set(k[1] * M + M / 2, k[0] * M + M / 2, GRID_LIGHT);
    g.fillRect(14 * M, 8 * M, M, M, GRID_LIGHT); // module (8, 14)
    const QrPointF square[4] = {{0, 0}, {N, 0}, {N, N}, {0, N}};
    const QrPointF quad[4] = {{0, 0}, {N * M, 0}, {N * M, N * M}, {0, N * M}};
    QrProjection p;
    ASSERT_TRUE(projectionFromQuads(square, quad, &p));
    for (const bool spread : {false, true}) {
        QrSymbol symbol{};
        symbol.size = N;
        symbol.version = 1;
        ASSERT_EQ(qrAllocateModules(symbol), STATUS_OK);
        QrModulesHolder holder(symbol);
        sampleQrModulesProjected(p, symbol, g.image(), spread);
        for (const auto &k : specks) EXPECT_EQ(qrModuleColour(symbol, k[0], k[1]), spread ? 0 : 1) << spread;
        EXPECT_EQ(qrModuleColour(symbol, 8, 14), 1) << spread;
        EXPECT_EQ(qrModuleColour(symbol, 4, 4), 0) << spread;
    }
}

// The probe lines and then the rest sample every module as one whole pass
// does, through a projection (one sample or five) over noise, partly
// outside the crop; the similarity sampling likewise below.
TEST(QrProjection, ProbeThenRestSampleAsTheWhole) {
    GridImage g(160, 120);
    uint32_t state = 7;
    for (uint8_t &p : g.pixels) {
        state = state * 1664525u + 1013904223u;
        p = (state >> 20) & 1 ? GRID_DARK : GRID_LIGHT;
    }
    constexpr int N = 33;
    const QrPointF square[4] = {{0, 0}, {N, 0}, {N, N}, {0, N}};
    const QrPointF quad[4] = {{-10, 5}, {150, -8}, {170, 130}, {12, 110}};
    QrProjection p;
    ASSERT_TRUE(projectionFromQuads(square, quad, &p));
    auto colours = [](const QrSymbol &symbol) {
        std::vector<int> out;
        for (int r = 0; r < static_cast<int>(symbol.size); ++r)
            for (int c = 0; c < static_cast<int>(symbol.size); ++c) out.push_back(qrModuleColour(symbol, r, c));
        return out;
    };
    for (const bool spread : {false, true}) {
        QrSymbol whole{}, parts{};
        for (QrSymbol *symbol : {&whole, &parts}) {
            symbol->size = N;
            symbol->version = 4;
            ASSERT_EQ(qrAllocateModules(*symbol), STATUS_OK);
        }
        QrModulesHolder wholeHolder(whole), partsHolder(parts);
        sampleQrModulesProjected(p, whole, g.image(), spread, QR_SAMPLE_ALL);
        sampleQrModulesProjected(p, parts, g.image(), spread, QR_SAMPLE_PROBE_LINES);
        sampleQrModulesProjected(p, parts, g.image(), spread, QR_SAMPLE_REST);
        EXPECT_EQ(colours(parts), colours(whole)) << "spread " << spread;
    }
#if VYKO_HAVE_ZINT
    const RenderedQr s = renderQrCrop("probe and rest", 3, 4);
    QrGeometry geometry;
    ASSERT_TRUE(geometryOf(s.crop, &geometry));
    GridImage speckled(s.crop.width, s.crop.height);
    std::copy(s.crop.pixels.begin(), s.crop.pixels.end(), speckled.pixels.begin());
    for (int i = 0; i < 400; ++i) {
        state = state * 1664525u + 1013904223u;
        speckled.set(static_cast<int>((state >> 8) % speckled.width), static_cast<int>((state >> 20) % speckled.height),
                     GRID_DARK);
    }
    QrSymbol whole{}, parts{};
    for (QrSymbol *symbol : {&whole, &parts}) {
        symbol->size = static_cast<uint32_t>(geometry.size);
        symbol->version = static_cast<uint32_t>(geometry.version);
        ASSERT_EQ(qrAllocateModules(*symbol), STATUS_OK);
    }
    QrModulesHolder wholeHolder(whole), partsHolder(parts);
    sampleQrModules(geometry, whole, speckled.image(), QR_SAMPLE_ALL);
    sampleQrModules(geometry, parts, speckled.image(), QR_SAMPLE_PROBE_LINES);
    sampleQrModules(geometry, parts, speckled.image(), QR_SAMPLE_REST);
    EXPECT_EQ(colours(parts), colours(whole)) << "similarity";
#endif
}

TEST(QrAlignment, FoundNearThePredictionAtItsCentre) {
    GridImage g(80, 80);
    // 5 x 5 modules of 4 pixels from (30, 34): centre module 38..41 x 42..45.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool dark = r == 0 || r == 4 || c == 0 || c == 4 || (r == 2 && c == 2);
            g.fillRect(30 + 4 * c, 34 + 4 * r, 4, 4, dark ? GRID_DARK : GRID_LIGHT);
        }
    QrPointF centre;
    ASSERT_TRUE(findAlignmentPattern(g.image(), {32.0, 50.0}, 4.0, &centre)); // two modules off
    EXPECT_NEAR(centre.x, 40.0, 0.01);
    EXPECT_NEAR(centre.y, 44.0, 0.01);
    EXPECT_FALSE(findAlignmentPattern(g.image(), {5.0, 70.0}, 4.0, &centre)); // too far away
    GridImage blank(40, 40);
    EXPECT_FALSE(findAlignmentPattern(blank.image(), {20.0, 20.0}, 4.0, &centre));
    EXPECT_FALSE(findAlignmentPattern(g.image(), {40.0, 44.0}, 0.0, &centre));
}

// The centroid against a direct count: every pixel centre of the crop within
// the radius (inclusive) of the estimate, the mean of the dark ones, three
// rounds or until a round lands where it started. Random blobs at random
// estimates and radii, wide enough for rows of many pixels, in a one-channel
// crop and in the same pixels as the first of three channels.
TEST(QrCentroid, SameAsADirectCount) {
    uint32_t state = 12345;
    auto next = [&](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    auto direct = [](const GridImage &g, QrPointF e, double radius) {
        for (int pass = 0; pass < 3; ++pass) {
            double sx = 0.0, sy = 0.0;
            long count = 0;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const double dx = x + 0.5 - e.x, dy = y + 0.5 - e.y;
                    if (dx * dx + dy * dy > radius * radius || g.at(x, y) != GRID_DARK) continue;
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++count;
                }
            if (count == 0) break;
            const QrPointF n{sx / count, sy / count};
            const bool settled = n.x == e.x && n.y == e.y;
            e = n;
            if (settled) break;
        }
        return e;
    };
    for (int trial = 0; trial < 60; ++trial) {
        GridImage g(70, 50);
        for (int blob = 0; blob < 4; ++blob) {
            const int x = static_cast<int>(next(60)), y = static_cast<int>(next(40));
            g.fillRect(x, y, static_cast<int>(next(70 - x)) + 1, static_cast<int>(next(50 - y)) + 1, GRID_DARK);
        }
        for (int speck = 0; speck < 200; ++speck) g.set(static_cast<int>(next(70)), static_cast<int>(next(50)), GRID_LIGHT);
        const QrPointF estimate{next(7000) / 100.0 - 5.0, next(5000) / 100.0 - 5.0};
        const double radius = next(4000) / 100.0;
        const QrPointF expected = direct(g, estimate, radius);
        const QrPointF found = darkCentroid(g.image(), estimate, radius);
        EXPECT_EQ(found.x, expected.x) << "trial " << trial;
        EXPECT_EQ(found.y, expected.y) << "trial " << trial;
        std::vector<uint8_t> wide(static_cast<size_t>(g.width) * g.height * 3, GRID_LIGHT);
        for (size_t i = 0; i < g.pixels.size(); ++i) wide[3 * i] = g.pixels[i];
        ImageHolder three;
        ASSERT_EQ(three.create(), STATUS_OK);
        ASSERT_EQ(imageWrap(three.get(), g.width, g.height, PIXEL_RGB, SAMPLE_U8, 3 * g.width, wide.data()), STATUS_OK);
        const QrPointF threeFound = darkCentroid(three.get(), estimate, radius);
        EXPECT_EQ(threeFound.x, expected.x) << "trial " << trial;
        EXPECT_EQ(threeFound.y, expected.y) << "trial " << trial;
    }
}

#if VYKO_HAVE_ZINT

// Keystone, a true perspective: the image as seen from below, rows shrink
// and crowd toward the top. Destination (x, y) shows source
// (cx + (x - cx) / w, y / w) with w = 1 - k + k y / h, a projective map.
GridImage keystone(const GridImage &source, double strength) {
    GridImage out(source.width, source.height);
    const double cx = source.width / 2.0, h = source.height;
    for (int y = 0; y < out.height; ++y) {
        const double w = 1.0 - strength + strength * (y + 0.5) / h;
        const int sy = static_cast<int>(std::floor((y + 0.5) / w));
        for (int x = 0; x < out.width; ++x) {
            const int sx = static_cast<int>(std::floor(cx + (x + 0.5 - cx) / w));
            const bool inside = sx >= 0 && sx < source.width && sy >= 0 && sy < source.height;
            out.set(x, y, inside ? source.at(sx, sy) : GRID_LIGHT);
        }
    }
    return out;
}

// The geometry of the three best-scored candidates (the true patterns of a
// clean crop, whatever their shape).
bool geometryOfBestThree(const GridImage &g, QrGeometry *geometry) {
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    const int32_t n = findFinderCandidates(g.image(), candidates, scores);
    if (n < 3) return false;
    QrFinderCandidate three[3];
    for (int k = 0; k < 3; ++k) {
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (scores[i] > scores[best]) best = i;
        three[k] = candidates[best];
        scores[best] = -1;
    }
    return buildQrGeometry(g.image(), three, geometry) == STATUS_OK;
}

TEST(QrPerspective, SlantedSymbolNeedsTheProjection) {
    const std::string data = "photographed at a slant, version 7";
    const RenderedQr s = renderQrCrop(data, 7, 4);
    const GridImage slanted = keystone(s.crop, 0.25);
    QrGeometry g;
    ASSERT_TRUE(geometryOfBestThree(slanted, &g));
    EXPECT_EQ(g.size, s.size);
    QrDecodedData decoded;
    EXPECT_NE(decodeQrSymbol(g, slanted.image(), false, decoded), STATUS_OK) << "the similarity grid suffices";
    ASSERT_EQ(decodeQrProjected(g, slanted.image(), false, decoded), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), data);
    // The whole flow gets there too, although the slant makes a data-area
    // shape look more like the third pattern than the true one.
    QrDecodedData flow;
    Point corners[4];
    ASSERT_EQ(locateAndDecodeQr(slanted.image(), false, flow, corners), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(flow.bytes.data), flow.length), data);
    // Version 1 has no alignment pattern: the affine or edge-corner grid.
    const RenderedQr small = renderQrCrop("v1 slant", 1, 5);
    const GridImage smallSlanted = keystone(small.crop, 0.12);
    QrDecodedData smallDecoded;
    ASSERT_EQ(locateAndDecodeQr(smallSlanted.image(), false, smallDecoded, corners), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(smallDecoded.bytes.data), smallDecoded.length), "v1 slant");
}

// ---- The per-crop flow ------------------------------------------------------------

// A finder-like pattern beside the symbol, seen on more rows than the true
// patterns, wins the choice of three; the other triples are tried next.
TEST(QrLocate, DecoyPatternOutscoringATrueOne) {
    const std::string data = "decoy beside me";
    const RenderedQr s = renderQrCrop(data, 2, 4);
    GridImage g(s.crop.width + 60, s.crop.height);
    for (int y = 0; y < s.crop.height; ++y)
        for (int x = 0; x < s.crop.width; ++x) g.set(x, y, s.crop.at(x, y));
    drawFinder(g, s.crop.width + 10, 10, 4, 22); // core 5.5 modules tall
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    const int32_t n = findFinderCandidates(g.image(), candidates, scores);
    int32_t chosen[3];
    ASSERT_TRUE(chooseFinderTriple(candidates, scores, n, chosen));
    EXPECT_GT(candidates[chosen[0]].centre.x, s.crop.width) << "the decoy is not chosen first";
    QrDecodedData decoded;
    Point corners[4];
    ASSERT_EQ(locateAndDecodeQr(g.image(), false, decoded, corners), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), data);
    // P3 completes the parallelogram of the other three.
    EXPECT_EQ(corners[P3].x, corners[P1].x + corners[P2].x - corners[P0].x);
    EXPECT_EQ(corners[P3].y, corners[P1].y + corners[P2].y - corners[P0].y);
}

TEST(QrLocate, KeepsOrDropsTheIdentifier) {
    RenderOptions options;
    options.moduleSize = 4;
    options.quietZone = 4;
    options.inputMode = GS1_MODE;
    const GridImage crop = thresholded(renderSymbol(BARCODE_QRCODE, "[01]09501101530003", options));
    QrDecodedData decoded;
    Point corners[4];
    ASSERT_EQ(locateAndDecodeQr(crop.image(), false, decoded, corners), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), "0109501101530003");
    ASSERT_EQ(locateAndDecodeQr(crop.image(), true, decoded, corners), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), "]Q30109501101530003");
}

// ---- The working memory of one entry call ---------------------------------------

// Inside a scratch scope the grids share one matrix and one codec set, and a
// grid that failed is not read again; a different grid still is.
TEST(QrScratch, SharedMemoryAndFailedGridsRemembered) {
    const std::string data = "one scratch";
    const RenderedQr s = renderQrCrop(data, 2, 4);
    QrGeometry g;
    ASSERT_TRUE(geometryOf(s.crop, &g));
    // The lower right quarter of the modules painted light: far more than
    // the correction holds, the timing and format modules intact.
    GridImage damaged(s.crop.width, s.crop.height);
    std::copy(s.crop.pixels.begin(), s.crop.pixels.end(), damaged.pixels.begin());
    const int half = s.size / 2 * s.module;
    damaged.fillRect(static_cast<int>(s.left) + half, static_cast<int>(s.top) + half, half, half, GRID_LIGHT);

    QrDecodedData decoded;
    setAllocationFailure(0);
    ASSERT_EQ(decodeQrSymbol(g, s.crop.image(), false, decoded), STATUS_OK);
    const long alone = allocationsMade();
    const long live = allocationsLive(); // the decoded bytes among them
    {
        QrScratch scratch;
        const QrScratchScope scope(&scratch);
        EXPECT_EQ(decodeQrSymbol(g, damaged.image(), false, decoded), STATUS_FAILED);
        setAllocationFailure(0);
        EXPECT_EQ(decodeQrSymbol(g, damaged.image(), false, decoded), STATUS_FAILED);
        EXPECT_EQ(allocationsMade(), 0) << "the failed grid read again";
        ASSERT_EQ(decodeQrSymbol(g, s.crop.image(), false, decoded), STATUS_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), data);
        setAllocationFailure(0);
        ASSERT_EQ(decodeQrSymbol(g, s.crop.image(), false, decoded), STATUS_OK);
        EXPECT_LE(allocationsMade() + g.size, alone) << "the matrix rows taken afresh";
        // With the other identifier option the grid is another reading.
        EXPECT_EQ(decodeQrSymbol(g, s.crop.image(), true, decoded), STATUS_OK);
    }
    EXPECT_EQ(allocationsLive(), live);
}


// More parity counts in one scope than it keeps codecs: each symbol still
// reads, the first again after its codec gave way.
TEST(QrScratch, CodecsOfManyParityCounts) {
    struct Case {
        int version, level; // zint's levels: 1 L, 2 M, 3 Q, 4 H
    };
    const Case cases[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 4}, {3, 1}, {1, 1}};
    QrScratch scratch;
    const QrScratchScope scope(&scratch);
    for (const Case &c : cases) {
        const std::string data = std::to_string(c.version) + "-" + std::to_string(c.level);
        const RenderedQr s = renderQrCrop(data, c.version, 4, c.level);
        QrDecodedData decoded;
        Point corners[4];
        ASSERT_EQ(locateAndDecodeQr(s.crop.image(), false, decoded, corners), STATUS_OK) << data;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded.bytes.data), decoded.length), data);
    }
}

#endif // VYKO_HAVE_ZINT

TEST(QrLocate, UnusableCropsFail) {
    QrDecodedData decoded;
    Point corners[4];
    EXPECT_EQ(locateAndDecodeQr(nullptr, false, decoded, corners), STATUS_FAILED);
    GridImage blank(50, 50);
    EXPECT_EQ(locateAndDecodeQr(blank.image(), false, decoded, corners), STATUS_FAILED);
    GridImage tiny(8, 8, GRID_DARK);
    EXPECT_EQ(locateAndDecodeQr(tiny.image(), false, decoded, corners), STATUS_FAILED);
    QrGeometry g{};
    EXPECT_EQ(fitQrEdges(&g, nullptr, QR_EDGES_FROM_RINGS), -1);
    EXPECT_EQ(buildQrGeometry(blank.image(), nullptr, &g), STATUS_FAILED);
}

} // namespace
