#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "matrix/datamatrix/dm_sample.h"
#include "matrix/datamatrix/dm_sizes.h"
#include "matrix/datamatrix/dm_test_symbols.h"

namespace vyko {
namespace {

using test::dmSizeName;
using test::GridImage;
using test::PointD;

// ---- Snapping and votes -------------------------------------------------------

TEST(DmSample, SnapsCountsToTheFirstSideLengthWithinOne) {
    const int32_t cases[][2] = {{-1, 0},  {6, 0},   {7, 8},     {8, 8},     {9, 8},     {11, 10},
                                {23, 22}, {27, 26}, {28, 0},    {30, 0},    {31, 32},   {53, 52},
                                {54, 0},  {63, 64}, {105, 104}, {119, 120}, {145, 144}, {146, 0}};
    for (const auto &c : cases) EXPECT_EQ(snapSideLength(c[0]), c[1]) << "count " << c[0];
}

TEST(DmSample, VoteTableCountsAndKeepsTheBest) {
    DmVoteTable table;
    voteTableClear(table);
    for (int32_t count : {20, 22, 20, 18, 22, 20, 24, 18}) voteTableAdd(table, count);
    voteTableKeepBest(table);
    // 20 has three votes; 22 and 18 two each, 22 met first; 24 one.
    const DmVoteEntry expected[] = {{20, 3}, {22, 2}, {18, 2}, {24, 1}, {-1, -1}};
    for (int i = 0; i < DM_VOTE_KEPT; ++i) {
        EXPECT_EQ(table.entries[i].count, expected[i].count) << i;
        EXPECT_EQ(table.entries[i].votes, expected[i].votes) << i;
    }
    for (int i = DM_VOTE_KEPT; i < DM_VOTE_ENTRIES; ++i) EXPECT_EQ(table.entries[i].votes, -1);
}

TEST(DmSample, FullVoteTableReplacesAWeakSmallerCount) {
    DmVoteTable table;
    voteTableClear(table);
    // Counts 10 .. 24; 10 and 11 get a second vote, so 12 is the first
    // entry with the fewest votes.
    for (int32_t count = 10; count < 10 + DM_VOTE_ENTRIES; ++count) voteTableAdd(table, count);
    voteTableAdd(table, 10);
    voteTableAdd(table, 11);
    voteTableAdd(table, 5); // smaller than every entry: lost
    for (const DmVoteEntry &e : table.entries) EXPECT_NE(e.count, 5);
    voteTableAdd(table, 30);
    EXPECT_EQ(table.entries[2].count, 30);
    EXPECT_EQ(table.entries[2].votes, 1);
    EXPECT_EQ(table.entries[0].votes, 2);
}

// Votes as an edge would give them: each count with its votes, and the
// counts the single lines measured.
DmEdgeVotes edgeVotes(std::initializer_list<DmVoteEntry> entries, std::initializer_list<int32_t> lines) {
    DmEdgeVotes edge;
    voteTableClear(edge.table);
    int i = 0;
    for (const DmVoteEntry &e : entries) edge.table.entries[i++] = e;
    edge.lineCount = 0;
    for (int32_t count : lines) edge.lineCounts[edge.lineCount++] = count;
    return edge;
}

// With small modules the row beside the timing pattern (here 21 runs) can
// lead the votes; its snapped size, which no line counts exactly, is passed
// over and the true size behind it still tried.
TEST(DmSample, SquareCandidatesPassOverSizesNoLineCounts) {
    DmSizeVotes votes;
    votes.top = edgeVotes({{21, 20}, {32, 18}, {33, 2}}, {32, 32, 33, 21, 21, 31});
    votes.right = edgeVotes({{15, 20}, {32, 16}, {29, 1}}, {15, 15, 32, 29});
    DmGridSize sizes[DM_MAX_SQUARE_CANDIDATES];
    ASSERT_EQ(squareSizeCandidates(votes, sizes), 1);
    EXPECT_EQ(sizes[0].rows, 32);
    EXPECT_EQ(sizes[0].columns, 32);
    // A count that some line near the other edge measures is tried, in vote
    // order, each size once.
    votes.right = edgeVotes({{22, 9}, {32, 8}, {15, 3}}, {20, 32, 14});
    ASSERT_EQ(squareSizeCandidates(votes, sizes), 3);
    EXPECT_EQ(sizes[0].rows, 20); // 21 snaps to 20, which a right-edge line counts
    EXPECT_EQ(sizes[1].rows, 32); // 33 snaps to 32 again; 22 no line counts
    EXPECT_EQ(sizes[2].rows, 14); // 15 snaps to 14
}

TEST(DmSample, RectangularCandidatesInBothOrientations) {
    DmSizeVotes votes;
    // 12 x 26 counted a module long on the top edge, and a pair that fits
    // 8 x 18 only the other way round (a mirror image).
    votes.top = edgeVotes({{27, 5}, {8, 3}}, {});
    votes.right = edgeVotes({{12, 6}, {18, 2}}, {});
    DmGridSize grids[DM_MAX_RECTANGULAR_CANDIDATES];
    ASSERT_EQ(rectangularGridCandidates(votes, grids), 2);
    EXPECT_EQ(grids[0].rows, 12);
    EXPECT_EQ(grids[0].columns, 26);
    EXPECT_EQ(grids[1].rows, 18);
    EXPECT_EQ(grids[1].columns, 8);
    votes.top = edgeVotes({{40, 5}}, {});
    EXPECT_EQ(rectangularGridCandidates(votes, grids), 0);
}

TEST(DmSample, TraceLineStartsAtTheFirstPointAndStopsBeforeTheTarget) {
    Point points[DM_VOTE_TRACE_POINTS];
    ASSERT_EQ(traceLine({0, 0}, {3, 0}, DM_VOTE_TRACE_POINTS, points), 3);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[2].x, 2);
    EXPECT_EQ(traceLine({5, 5}, {5, 5}, DM_VOTE_TRACE_POINTS, points), 0);
    ASSERT_EQ(traceLine({10, 0}, {10, 100}, DM_VOTE_TRACE_POINTS, points), DM_VOTE_TRACE_POINTS);
    EXPECT_EQ(points[14].y, 14);
    EXPECT_EQ(points[14].x, 10);
    ASSERT_EQ(traceLine({0, 0}, {-4, -4}, 2, points), 2);
    EXPECT_EQ(points[1].x, -1);
    EXPECT_EQ(points[1].y, -1);
}

// ---- Perspective transform ----------------------------------------------------

// A projective map given by its matrix, and its inverse by the adjugate:
// test geometry that does not come from the code under test.
struct Homography {
    double m[3][3];

    PointD apply(double u, double v) const {
        const double w = m[2][0] * u + m[2][1] * v + m[2][2];
        return {(m[0][0] * u + m[0][1] * v + m[0][2]) / w, (m[1][0] * u + m[1][1] * v + m[1][2]) / w};
    }
    Homography inverse() const {
        Homography r;
        r.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
        r.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
        r.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
        r.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        r.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
        r.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
        r.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        r.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
        r.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        return r;
    }
};

// A keystoned view: the far side narrower, a slight turn.
const Homography KEYSTONE = {{{0.9, 0.12, 30.0}, {-0.05, 0.8, 25.0}, {0.0011, 0.0007, 1.0}}};

void quadOf(const Homography &h, double width, double height, DmPointF quad[4]) {
    const PointD p[4] = {h.apply(0, 0), h.apply(width, 0), h.apply(width, height), h.apply(0, height)};
    for (int i = 0; i < 4; ++i) quad[i] = {p[i].x, p[i].y};
}

void expectMapsLike(const DmTransform &t, const Homography &h, double width, double height) {
    for (double u = 0; u <= width; u += width / 4) {
        for (double v = 0; v <= height; v += height / 4) {
            DmPointF p;
            ASSERT_TRUE(transformApply(t, u, v, p));
            const PointD q = h.apply(u, v);
            EXPECT_NEAR(p.x, q.x, 1e-6) << u << "," << v;
            EXPECT_NEAR(p.y, q.y, 1e-6) << u << "," << v;
        }
    }
}

TEST(DmSample, RectangleToQuadIsTheProjectionThroughTheCorners) {
    DmPointF quad[4];
    quadOf(KEYSTONE, 26, 12, quad);
    DmTransform t;
    ASSERT_TRUE(transformRectToQuad(26, 12, quad, t));
    expectMapsLike(t, KEYSTONE, 26, 12);
}

// The centre of the rectangle goes to where the quad's diagonals cross.
TEST(DmSample, CentreGoesToTheCrossingOfTheDiagonals) {
    const DmPointF quad[4] = {{10, 10}, {110, 20}, {90, 80}, {20, 100}};
    DmTransform t;
    ASSERT_TRUE(transformRectToQuad(10, 10, quad, t));
    DmPointF centre;
    ASSERT_TRUE(transformApply(t, 5, 5, centre));
    // Diagonal 0-2 and 1-3 in parametric form, solved by Cramer's rule.
    const double ax = quad[2].x - quad[0].x, ay = quad[2].y - quad[0].y;
    const double bx = quad[3].x - quad[1].x, by = quad[3].y - quad[1].y;
    const double cx = quad[1].x - quad[0].x, cy = quad[1].y - quad[0].y;
    const double s = (cx * by - cy * bx) / (ax * by - ay * bx);
    EXPECT_NEAR(centre.x, quad[0].x + s * ax, 1e-9);
    EXPECT_NEAR(centre.y, quad[0].y + s * ay, 1e-9);
}

TEST(DmSample, LeastSquaresRecoversTheProjection) {
    std::vector<DmPointF> from, to;
    for (int u = 0; u <= 20; u += 5) {
        for (int v = 0; v <= 20; v += 4) {
            from.push_back({static_cast<double>(u), static_cast<double>(v)});
            const PointD q = KEYSTONE.apply(u, v);
            to.push_back({q.x, q.y});
        }
    }
    DmTransform t;
    ASSERT_TRUE(transformLeastSquares(from.data(), to.data(), static_cast<int32_t>(from.size()), t));
    expectMapsLike(t, KEYSTONE, 20, 20);
    // Four corners are solved exactly, as by the closed form.
    const DmPointF corners[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    DmPointF quad[4];
    quadOf(KEYSTONE, 20, 20, quad);
    ASSERT_TRUE(transformLeastSquares(corners, quad, 4, t));
    expectMapsLike(t, KEYSTONE, 20, 20);
}

TEST(DmSample, DegenerateQuadsHaveNoTransform) {
    struct Case {
        const char *name;
        DmPointF quad[4];
    };
    const Case cases[] = {
        {"three on a line", {{0, 0}, {10, 0}, {20, 0}, {0, 10}}},
        {"all on a line", {{0, 0}, {10, 10}, {20, 20}, {30, 30}}},
        {"one point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
        {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
        {"not convex", {{0, 0}, {10, 0}, {3, 3}, {0, 10}}},
    };
    const DmPointF unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Case &c : cases) {
        DmTransform t;
        EXPECT_FALSE(transformRectToQuad(1, 1, c.quad, t)) << c.name;
        EXPECT_FALSE(transformLeastSquares(unit, c.quad, 4, t)) << c.name;
    }
    const DmPointF square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    DmTransform t;
    EXPECT_FALSE(transformRectToQuad(0, 10, square, t));
    EXPECT_FALSE(transformLeastSquares(unit, square, 3, t));
}

// ---- Module sampling ------------------------------------------------------------

TEST(DmSample, SamplesModuleCentresAndReadsOutsideAsLight) {
    // A checkerboard of 4-pixel modules, 6 x 6, dark where row + column is even.
    GridImage image(24, 24);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            if ((r + c) % 2 == 0) image.fillRect(4 * c, 4 * r, 4, 4, test::GRID_DARK);
    // Module coordinates to pixel centres: the outline of pixel centres is
    // [-0.5, 23.5]. The grid reaches two modules past the right edge.
    const DmPointF quad[4] = {{-0.5, -0.5}, {31.5, -0.5}, {31.5, 23.5}, {-0.5, 23.5}};
    DmTransform t;
    ASSERT_TRUE(transformRectToQuad(8, 6, quad, t));
    DmModuleGrid grid;
    ASSERT_TRUE(allocateModuleGrid(grid, 6, 8));
    for (double shift : {0.0, 0.25, -0.25}) {
        ASSERT_TRUE(sampleModuleGrid(image.image(), t, shift, shift, grid));
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(grid.modules[r * 8 + c], c < 6 && (r + c) % 2 == 0 ? 1 : 0) << r << "," << c << " " << shift;
    }
}

// Each module reads the pixel std::lround takes its mapped centre to, for
// perspective maps that reach past every side of the image and for a shift
// that puts centres exactly on half pixels (-0.5 must round away from the
// image, 0.5 into its second column).
TEST(DmSample, ModulesReadThePixelNearestTheirMappedCentres) {
    std::mt19937 random(5);
    GridImage image(41, 29);
    for (uint8_t &v : image.pixels) v = random() % 2 == 0 ? test::GRID_DARK : test::GRID_LIGHT;
    std::vector<DmTransform> transforms;
    transforms.push_back({{{1.0, 0.0, -1.0}, {0.0, 1.0, -1.0}, {0.0, 0.0, 1.0}}});
    transforms.push_back({{{2.0, 0.0, -3.5}, {0.0, 1.5, 0.25}, {0.0, 0.0, 1.0}}});
    std::uniform_real_distribution<double> jitter(-12.0, 12.0);
    for (int k = 0; k < 40; ++k) {
        const DmPointF quad[4] = {{jitter(random), jitter(random)},
                                  {40.0 + jitter(random), jitter(random)},
                                  {40.0 + jitter(random), 28.0 + jitter(random)},
                                  {jitter(random), 28.0 + jitter(random)}};
        DmTransform t;
        if (transformRectToQuad(26, 18, quad, t)) transforms.push_back(t);
    }
    ASSERT_GT(transforms.size(), 30u);
    DmModuleGrid grid;
    ASSERT_TRUE(allocateModuleGrid(grid, 18, 26));
    double columns[26], rows[18];
    for (int c = 0; c < 26; ++c) columns[c] = c + 0.5;
    for (int r = 0; r < 18; ++r) rows[r] = r + 0.5;
    int ties = 0;
    for (const DmTransform &t : transforms) {
        ASSERT_TRUE(sampleModuleGridAt(image.image(), t, columns, rows, grid));
        for (int r = 0; r < 18; ++r)
            for (int c = 0; c < 26; ++c) {
                DmPointF p;
                ASSERT_TRUE(transformApply(t, columns[c], rows[r], p));
                ties += p.x - std::floor(p.x) == 0.5 ? 1 : 0;
                const long x = std::lround(p.x), y = std::lround(p.y);
                const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
                const int dark = inside && image.at(static_cast<int32_t>(x), static_cast<int32_t>(y)) == 0 ? 1 : 0;
                ASSERT_EQ(grid.modules[r * 26 + c], dark) << "module " << r << "," << c << " at " << p.x << "," << p.y;
            }
    }
    EXPECT_GT(ties, 26 * 18);
}

// ---- Whole symbols --------------------------------------------------------------

// The corner pixels of a symbol whose outline (continuous coordinates, pixel
// (i, j) covering [i, i + 1) x [j, j + 1)) is quad k0..k3: the pixel just
// inside each corner.
void cornerPixels(const PointD quad[4], Point corners[4]) {
    double cx = 0, cy = 0;
    for (int i = 0; i < 4; ++i) {
        cx += quad[i].x / 4;
        cy += quad[i].y / 4;
    }
    for (int i = 0; i < 4; ++i) {
        const double dx = quad[i].x - cx, dy = quad[i].y - cy;
        const double larger = std::max(std::fabs(dx), std::fabs(dy));
        corners[i] = {static_cast<int32_t>(std::lround(quad[i].x - 0.5 - 0.5 * dx / larger)),
                      static_cast<int32_t>(std::lround(quad[i].y - 0.5 - 0.5 * dy / larger))};
    }
}

std::string bytesOf(const DmSymbolData &data) {
    return std::string(reinterpret_cast<const char *>(data.bytes.data), static_cast<size_t>(data.length));
}

TEST(DmSample, BadInputFailsWithoutReading) {
    DmSymbolData out;
    const Point corners[4] = {{2, 2}, {20, 2}, {20, 20}, {2, 20}};
    EXPECT_EQ(decodeSymbolAtCorners(nullptr, corners, out), STATUS_FAILED);
    GridImage white(24, 24);
    EXPECT_EQ(decodeSymbolAtCorners(white.image(), corners, out), STATUS_FAILED);
    EXPECT_EQ(decodeSymbolAtCorners(white.image(), nullptr, out), STATUS_FAILED);
    const Point far[4] = {{2, 2}, {DM_MAX_CORNER_COORDINATE + 1, 2}, {20, 20}, {2, 20}};
    EXPECT_EQ(decodeSymbolAtCorners(white.image(), far, out), STATUS_FAILED);
    const Point same[4] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    EXPECT_EQ(decodeSymbolAtCorners(white.image(), same, out), STATUS_FAILED);
    // Corners far outside a dark image: every walk and sample stays inside.
    GridImage dark(16, 16, test::GRID_DARK);
    const Point outside[4] = {{-900, -700}, {800, -650}, {900, 700}, {-800, 650}};
    EXPECT_EQ(decodeSymbolAtCorners(dark.image(), outside, out), STATUS_FAILED);
    ImageBuffer wide = *white.image();
    wide.sampleType = SAMPLE_U16;
    EXPECT_EQ(decodeSymbolAtCorners(&wide, corners, out), STATUS_FAILED);
    EXPECT_FALSE(out.bytes);
}

#if VYKO_HAVE_ZINT

// How a test symbol is shown to the sampler.
enum class View { Upright, Mirrored, Quarter, Half, ThreeQuarters, Turned, Keystone };

struct Shown {
    test::GreyImage image;
    PointD outline[4]; // k0..k3 as the locator would give them
};

PointD flipX(PointD p, int width) {
    return {width - p.x, p.y};
}

// Projects the rendering through KEYSTONE onto a page, bilinear.
test::GreyImage keystoned(const test::GreyImage &source) {
    const Homography back = KEYSTONE.inverse();
    test::GreyImage page = test::blankPage(source.width + 80, source.height + 80);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const PointD s = back.apply(x + 0.5, y + 0.5);
            const double fx = s.x - 0.5, fy = s.y - 0.5;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                const int xs = x0 + (k & 1), ys = y0 + (k >> 1);
                const double w = ((k & 1) ? fx - x0 : 1 - (fx - x0)) * ((k >> 1) ? fy - y0 : 1 - (fy - y0));
                const bool in = xs >= 0 && ys >= 0 && xs < source.width && ys < source.height;
                sum += w * (in ? source.at(xs, ys) : 255);
            }
            page.set(x, y, static_cast<uint8_t>(std::lround(sum)));
        }
    }
    return page;
}

Shown show(const test::DmRendered &r, View view) {
    const test::RenderInfo &i = r.info;
    const PointD natural[4] = {{i.left, i.top}, {i.right, i.top}, {i.right, i.bottom}, {i.left, i.bottom}};
    const int w = r.image.width, h = r.image.height;
    Shown s;
    switch (view) {
    case View::Upright:
        s.image = r.image;
        std::copy(natural, natural + 4, s.outline);
        break;
    case View::Mirrored:
        // Mirror image with the corners still going round clockwise: k0 and
        // k2 change places.
        s.image = r.image;
        for (int y = 0; y < h; ++y) std::reverse(s.image.row(y), s.image.row(y) + w);
        s.outline[0] = flipX(natural[2], w);
        s.outline[1] = flipX(natural[1], w);
        s.outline[2] = flipX(natural[0], w);
        s.outline[3] = flipX(natural[3], w);
        break;
    case View::Quarter:
    case View::Half:
    case View::ThreeQuarters: {
        const int turns = view == View::Quarter ? 1 : view == View::Half ? 2 : 3;
        s.image = test::rotate90(r.image, turns);
        for (int k = 0; k < 4; ++k) s.outline[k] = test::rotatedPoint(w, h, 90.0 * turns, natural[k]);
        break;
    }
    case View::Turned:
        s.image = test::rotateBilinear(r.image, 23.0);
        for (int k = 0; k < 4; ++k) s.outline[k] = test::rotatedPoint(w, h, 23.0, natural[k]);
        break;
    case View::Keystone:
        s.image = keystoned(r.image);
        for (int k = 0; k < 4; ++k) s.outline[k] = KEYSTONE.apply(natural[k].x, natural[k].y);
        break;
    }
    return s;
}

struct SymbolCase {
    int rows, columns, moduleSize;
    View view;
    double blurSigma;
    int noise;
};

void expectDecodes(const SymbolCase &c) {
    const SymbolSizeEntry *size = findSymbolSize(c.rows, c.columns);
    ASSERT_NE(size, nullptr);
    const std::string data = test::dmFillData(*size);
    const test::DmRendered rendered = test::dmRender(*size, data, c.moduleSize);
    ASSERT_FALSE(rendered.image.empty());
    Shown shown = show(rendered, c.view);
    if (c.blurSigma > 0) shown.image = test::blur(shown.image, c.blurSigma);
    if (c.noise > 0) test::addNoise(shown.image, c.noise, 99);
    GridImage crop = test::dmBinarize(shown.image);
    Point corners[4];
    cornerPixels(shown.outline, corners);
    DmSymbolData out;
    ASSERT_EQ(decodeSymbolAtCorners(crop.image(), corners, out), STATUS_OK);
    EXPECT_EQ(bytesOf(out), data);
    EXPECT_EQ(out.rows, c.rows);
    EXPECT_EQ(out.columns, c.columns);
    EXPECT_EQ(out.mirrored, c.view == View::Mirrored);
}

// Every size, upright and as a mirror image, at three pixels per module:
// the votes find the size, the rectangles through the rectangular step.
TEST(DmSample, DecodesEverySizeUprightAndMirrored) {
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        for (View view : {View::Upright, View::Mirrored}) {
            SCOPED_TRACE(dmSizeName(size) + (view == View::Mirrored ? " mirrored" : ""));
            expectDecodes({size.symbolRows, size.symbolColumns, 3, view, 0.0, 0});
        }
    }
}

TEST(DmSample, DecodesTurnedBlurredNoisyAndKeystonedSymbols) {
    const SymbolCase cases[] = {
        {10, 10, 6, View::Quarter, 0.0, 0},       {24, 24, 4, View::Half, 0.0, 0},
        {12, 36, 4, View::ThreeQuarters, 0.0, 0}, {16, 16, 6, View::Turned, 0.0, 0},
        {32, 32, 5, View::Turned, 0.8, 20},       {8, 18, 6, View::Turned, 0.0, 0},
        {20, 20, 5, View::Keystone, 0.0, 0},      {12, 26, 5, View::Keystone, 0.6, 10},
        {44, 44, 3, View::Upright, 1.0, 40},      {16, 48, 4, View::Upright, 1.2, 30},
        {14, 14, 2, View::Upright, 0.0, 0},       {72, 72, 2, View::Upright, 0.5, 0},
    };
    for (const SymbolCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + " view " +
                     std::to_string(static_cast<int>(c.view)) + " blur " + std::to_string(c.blurSigma));
        expectDecodes(c);
    }
}

// Every grid read is charged to a shared budget. A clean symbol reads in a
// few grids and needs each of them; one whose data is wiped out inside an
// intact finder and timing pattern reads grid after grid until the budget is
// spent; with nothing left, nothing is read.
TEST(DmSample, ReadsAreChargedToTheirBudget) {
    const SymbolSizeEntry &size = *findSymbolSize(16, 16);
    const std::string data = test::dmFillData(size);
    const test::DmRendered rendered = test::dmRender(size, data, 4);
    ASSERT_FALSE(rendered.image.empty());
    const Shown shown = show(rendered, View::Upright);
    GridImage crop = test::dmBinarize(shown.image);
    Point corners[4];
    cornerPixels(shown.outline, corners);
    DmSymbolData out;
    DmReadBudget plenty{100};
    ASSERT_EQ(decodeSymbolAtCorners(crop.image(), corners, out, &plenty), STATUS_OK);
    const int64_t used = 100 - plenty.reads;
    ASSERT_GE(used, 1);
    DmReadBudget exact{used}, oneShort{used - 1};
    ASSERT_EQ(decodeSymbolAtCorners(crop.image(), corners, out, &exact), STATUS_OK);
    EXPECT_EQ(bytesOf(out), data);
    EXPECT_EQ(exact.reads, 0);
    EXPECT_EQ(decodeSymbolAtCorners(crop.image(), corners, out, &oneShort), STATUS_FAILED);
    EXPECT_FALSE(out.bytes);
    // Checkers over the data: far beyond what the correction repairs.
    const int left = static_cast<int>(rendered.info.left), top = static_cast<int>(rendered.info.top);
    for (int y = top + 8; y < top + 14 * 4; ++y)
        for (int x = left + 4; x < left + 14 * 4; ++x)
            crop.set(x, y, ((x - left) / 4 + (y - top) / 4) % 2 ? test::GRID_DARK : test::GRID_LIGHT);
    DmReadBudget many{1000};
    EXPECT_EQ(decodeSymbolAtCorners(crop.image(), corners, out, &many), STATUS_FAILED);
    EXPECT_LT(many.reads, 1000 - used);
    DmReadBudget two{2};
    EXPECT_EQ(decodeSymbolAtCorners(crop.image(), corners, out, &two), STATUS_FAILED);
    EXPECT_EQ(two.reads, 0);
}

bool amongCandidates(const DmEdgeVotes &edge, int side) {
    for (int i = 0; i < DM_VOTE_KEPT; ++i)
        if (edge.table.entries[i].votes > 0 && snapSideLength(edge.table.entries[i].count) == side) return true;
    return false;
}

// The timing edges vote for the module counts even through blur and noise
// that break single lines, and the symbol then reads. With small modules the
// row next to the timing pattern collects votes as well, so the true count
// is one of the kept candidates rather than always the first; from five
// pixels per module on it leads.
TEST(DmSample, TimingEdgesVoteForTheModuleCounts) {
    struct Case {
        int rows, columns, moduleSize;
        double blurSigma;
        int noise;
    };
    const Case cases[] = {{10, 10, 4, 0.8, 30}, {26, 26, 3, 0.7, 20}, {32, 32, 4, 1.2, 40}, {12, 26, 5, 1.0, 30},
                          {16, 48, 3, 0.6, 25}, {64, 64, 3, 0.8, 30}, {20, 20, 6, 1.5, 30}, {8, 32, 5, 0.9, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        const SymbolSizeEntry *size = findSymbolSize(c.rows, c.columns);
        ASSERT_NE(size, nullptr);
        const std::string data = test::dmFillData(*size);
        const test::DmRendered rendered = test::dmRender(*size, data, c.moduleSize);
        ASSERT_FALSE(rendered.image.empty());
        test::GreyImage degraded = test::blur(rendered.image, c.blurSigma);
        test::addNoise(degraded, c.noise, 5);
        GridImage crop = test::dmBinarize(degraded);
        Shown shown = show(rendered, View::Upright);
        Point corners[4];
        cornerPixels(shown.outline, corners);
        DmSizeVotes votes;
        voteSymbolSize(crop.image(), corners, votes);
        EXPECT_EQ(votes.top.lineCount, DM_VOTE_LINES);
        EXPECT_TRUE(amongCandidates(votes.top, c.columns));
        EXPECT_TRUE(amongCandidates(votes.right, c.rows));
        if (c.moduleSize >= 5) {
            EXPECT_EQ(snapSideLength(votes.top.table.entries[0].count), c.columns);
            EXPECT_EQ(snapSideLength(votes.right.table.entries[0].count), c.rows);
        }
        DmSymbolData out;
        ASSERT_EQ(decodeSymbolAtCorners(crop.image(), corners, out), STATUS_OK);
        EXPECT_EQ(bytesOf(out), data);
    }
}

// Corners a pixel or two off still read: the outline only has to be right
// to a fraction of a module.
TEST(DmSample, ToleratesCornersAPixelOff) {
    const SymbolSizeEntry &size = *findSymbolSize(22, 22);
    const std::string data = test::dmFillData(size);
    const test::DmRendered rendered = test::dmRender(size, data, 5);
    ASSERT_FALSE(rendered.image.empty());
    GridImage crop = test::dmBinarize(rendered.image);
    Shown shown = show(rendered, View::Upright);
    Point exact[4];
    cornerPixels(shown.outline, exact);
    const int offsets[][2] = {{1, 0}, {0, 1}, {-1, -1}, {2, -1}, {-2, 2}};
    for (int k = 0; k < 4; ++k) {
        for (const auto &o : offsets) {
            Point corners[4];
            std::copy(exact, exact + 4, corners);
            corners[k].x += o[0];
            corners[k].y += o[1];
            DmSymbolData out;
            EXPECT_EQ(decodeSymbolAtCorners(crop.image(), corners, out), STATUS_OK)
                << "corner " << k << " moved by " << o[0] << "," << o[1];
        }
    }
}

// The border of a clean symbol is all finder and timing pattern, also when
// read as its mirror image; a grid of the wrong size shows the solid L but
// not the timing.
TEST(DmSample, FinderAgreementCountsTheBorderPattern) {
    for (int rows : {10, 16}) {
        const int columns = rows == 10 ? 10 : 48;
        const SymbolSizeEntry &size = *findSymbolSize(rows, columns);
        const test::DmRendered rendered = test::dmRender(size, test::dmFillData(size), 2, 1);
        ASSERT_FALSE(rendered.image.empty());
        const std::vector<uint8_t> modules = test::dmModulesAtCentres(rendered);
        DmModuleGrid grid, mirrored;
        ASSERT_TRUE(allocateModuleGrid(grid, rows, columns));
        ASSERT_TRUE(allocateModuleGrid(mirrored, columns, rows));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                grid.modules[r * columns + c] = modules[r * columns + c];
                mirrored.modules[(columns - 1 - c) * rows + (rows - 1 - r)] = modules[r * columns + c];
            }
        }
        EXPECT_EQ(finderAgreement(grid), dmBorderModules(rows, columns));
        EXPECT_EQ(finderAgreement(mirrored), dmBorderModules(columns, rows));
    }
    DmModuleGrid solid;
    ASSERT_TRUE(allocateModuleGrid(solid, 12, 12));
    for (int r = 0; r < 12; ++r) solid.modules[r * 12] = 1;
    for (int c = 0; c < 12; ++c) solid.modules[11 * 12 + c] = 1;
    EXPECT_EQ(dmBorderModules(12, 12), 44);
    EXPECT_EQ(finderAgreement(solid), 23 + 11); // the L, and the light half of the timing
}

// A symbol drawn from its modules with uneven column widths and row heights
// (a stretched print): no projective grid fits it.
struct UnevenSymbol {
    GridImage image;
    std::vector<int> columnStart, rowStart; // pixel where each module starts, plus the end
};

UnevenSymbol drawUneven(const std::vector<uint8_t> &modules, int rows, int columns, const std::vector<int> &widths,
                        const std::vector<int> &heights, int margin) {
    std::vector<int> xs = {margin}, ys = {margin};
    for (int c = 0; c < columns; ++c) xs.push_back(xs.back() + widths[c % widths.size()]);
    for (int r = 0; r < rows; ++r) ys.push_back(ys.back() + heights[r % heights.size()]);
    UnevenSymbol u{GridImage(xs.back() + margin, ys.back() + margin), xs, ys};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (modules[r * columns + c])
                u.image.fillRect(xs[c], ys[r], xs[c + 1] - xs[c], ys[r + 1] - ys[r], test::GRID_DARK);
    return u;
}

TEST(DmSample, TimingPatternsGiveTheCentresOfUnevenModules) {
    const SymbolSizeEntry &size = *findSymbolSize(16, 16);
    const std::string data = test::dmFillData(size);
    const test::DmRendered rendered = test::dmRender(size, data, 2, 1);
    ASSERT_FALSE(rendered.image.empty());
    const std::vector<uint8_t> modules = test::dmModulesAtCentres(rendered);
    // Columns from four pixels wide down to two, as a print stretched toward
    // its left side; rows of three and four pixels.
    // Also with no quiet zone, where the timing lines start outside the crop.
    for (int margin : {6, 0}) {
        SCOPED_TRACE("margin " + std::to_string(margin));
        const UnevenSymbol u =
            drawUneven(modules, 16, 16, {5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2}, {3, 4}, margin);
        const double m = margin;
        const PointD outline[4] = {{m, m},
                                   {double(u.columnStart[16]), m},
                                   {double(u.columnStart[16]), double(u.rowStart[16])},
                                   {m, double(u.rowStart[16])}};
        Point corners[4];
        cornerPixels(outline, corners);

        // The even grid misses the narrow columns; the measured one hits them.
        const DmPointF quad[4] = {{outline[0].x - 0.5, outline[0].y - 0.5},
                                  {outline[1].x - 0.5, outline[1].y - 0.5},
                                  {outline[2].x - 0.5, outline[2].y - 0.5},
                                  {outline[3].x - 0.5, outline[3].y - 0.5}};
        DmTransform t;
        ASSERT_TRUE(transformRectToQuad(16, 16, quad, t));
        double columns[16], rows[16];
        ASSERT_TRUE(timingModuleCentres(u.image.image(), t, 16, 16, columns, rows));
        for (int c = 0; c < 16; ++c) {
            DmPointF p;
            ASSERT_TRUE(transformApply(t, columns[c], 0.5, p));
            EXPECT_GE(p.x, u.columnStart[c] - 0.5) << "column " << c;
            EXPECT_LE(p.x, u.columnStart[c + 1] - 0.5) << "column " << c;
        }
        for (int r = 0; r < 16; ++r) {
            DmPointF p;
            ASSERT_TRUE(transformApply(t, 15.5, rows[r], p));
            EXPECT_GE(p.y, u.rowStart[r] - 0.5) << "row " << r;
            EXPECT_LE(p.y, u.rowStart[r + 1] - 0.5) << "row " << r;
        }
        DmModuleGrid grid;
        ASSERT_TRUE(allocateModuleGrid(grid, 16, 16));
        ASSERT_TRUE(sampleModuleGrid(u.image.image(), t, 0.0, 0.0, grid));
        EXPECT_NE(std::vector<uint8_t>(grid.modules.data, grid.modules.data + 256), modules);
        ASSERT_TRUE(sampleModuleGridAt(u.image.image(), t, columns, rows, grid));
        EXPECT_EQ(std::vector<uint8_t>(grid.modules.data, grid.modules.data + 256), modules);

        DmSymbolData out;
        ASSERT_EQ(decodeSymbolAtCorners(u.image.image(), corners, out), STATUS_OK);
        EXPECT_EQ(bytesOf(out), data);
    }
}

// A timing edge that does not show the module count keeps even centres; with
// neither edge readable there is nothing to measure.
TEST(DmSample, TimingCentresNeedTheRightRunCount) {
    GridImage blank(40, 40);
    const DmPointF quad[4] = {{4, 4}, {35, 4}, {35, 35}, {4, 35}};
    DmTransform t;
    ASSERT_TRUE(transformRectToQuad(10, 10, quad, t));
    double columns[10], rows[10];
    EXPECT_FALSE(timingModuleCentres(blank.image(), t, 10, 10, columns, rows));
    // Only the right column alternates, 10 rows of about 3.2 pixels.
    for (int r = 1; r < 10; r += 2) blank.fillRect(33, 4 + r * 32 / 10, 3, 3, test::GRID_DARK);
    ASSERT_TRUE(timingModuleCentres(blank.image(), t, 10, 10, columns, rows));
    for (int c = 0; c < 10; ++c) EXPECT_DOUBLE_EQ(columns[c], c + 0.5);
    for (int r = 1; r < 10; ++r) EXPECT_GT(rows[r], rows[r - 1]);
}

TEST(DmSample, AllocationFailuresReturnNoMemory) {
    const SymbolSizeEntry &size = *findSymbolSize(12, 26);
    const test::DmRendered rendered = test::dmRender(size, test::dmFillData(size), 3);
    ASSERT_FALSE(rendered.image.empty());
    GridImage crop = test::dmBinarize(rendered.image);
    Shown shown = show(rendered, View::Upright);
    Point corners[4];
    cornerPixels(shown.outline, corners);
    for (long failAt = 1; failAt < 60; ++failAt) {
        const long before = allocationsLive();
        StatusCode status;
        {
            DmSymbolData out;
            setAllocationFailure(failAt);
            status = decodeSymbolAtCorners(crop.image(), corners, out);
            setAllocationFailure(0);
        }
        EXPECT_EQ(allocationsLive(), before) << "failAt " << failAt;
        if (status == STATUS_OK) break;
        EXPECT_EQ(status, STATUS_NO_MEMORY) << "failAt " << failAt;
    }
}

#endif

} // namespace
} // namespace vyko
