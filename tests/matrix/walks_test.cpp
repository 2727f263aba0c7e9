#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "matrix/grid_image.h"
#include "matrix/walks.h"

namespace vyko {
namespace {

using test::GRID_DARK;
using test::GRID_LIGHT;
using test::GridImage;

constexpr float PI_F = 3.14159265f;

// An entry no walk would write: shows whether a walk stayed within its limit.
constexpr RunSegment SENTINEL{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};

bool isSentinel(const RunSegment &r) {
    return r.x0 == 0xBEEF && r.y0 == 0xBEEF && r.x1 == 0xBEEF && r.y1 == 0xBEEF && r.colour == 0xBEEF &&
           r.length == 0xBEEF;
}

std::vector<RunSegment> sentinels(size_t n) { return std::vector<RunSegment>(n, SENTINEL); }

struct RunExpect {
    int x0, y0, x1, y1, colour, length;
};

void expectRun(const RunSegment &r, const RunExpect &e, int index) {
    EXPECT_EQ(r.x0, e.x0) << "run " << index;
    EXPECT_EQ(r.y0, e.y0) << "run " << index;
    EXPECT_EQ(r.x1, e.x1) << "run " << index;
    EXPECT_EQ(r.y1, e.y1) << "run " << index;
    EXPECT_EQ(r.colour, e.colour) << "run " << index;
    EXPECT_EQ(r.length, e.length) << "run " << index;
}

// Black 3, white 2, black 4, then white to the border.
GridImage barRow() { return GridImage::fromRows({"###..####..."}); }

TEST(RunsAlongSegment, StopsBeforeTheEndPixel) {
    GridImage g = barRow();
    auto runs = sentinels(8);
    ASSERT_EQ(runsAlongSegment({0, 0}, g.image(), {8, 0}, runs.data(), nullptr), 3);
    expectRun(runs[0], {0, 0, 2, 0, GRID_DARK, 3}, 0);
    expectRun(runs[1], {3, 0, 4, 0, GRID_LIGHT, 2}, 1);
    expectRun(runs[2], {5, 0, 7, 0, GRID_DARK, 3}, 2);
    EXPECT_TRUE(isSentinel(runs[3]));
}

TEST(RunsAlongSegment, WalksRightToLeft) {
    GridImage g = barRow();
    auto runs = sentinels(8);
    ASSERT_EQ(runsAlongSegment({8, 0}, g.image(), {0, 0}, runs.data(), nullptr), 3);
    expectRun(runs[0], {8, 0, 5, 0, GRID_DARK, 4}, 0);
    expectRun(runs[1], {4, 0, 3, 0, GRID_LIGHT, 2}, 1);
    expectRun(runs[2], {2, 0, 1, 0, GRID_DARK, 2}, 2);
}

TEST(RunsAlongSegment, LimitCapsTheClosedRuns) {
    GridImage g = barRow();
    struct Case {
        int32_t limit;
        int32_t expected;
    };
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{9, 3}, Case{0, 0}, Case{-5, 0}}) {
        auto runs = sentinels(8);
        EXPECT_EQ(runsAlongSegment({0, 0}, g.image(), {8, 0}, runs.data(), &c.limit), c.expected) << c.limit;
        for (int i = c.expected; i < 8; ++i) EXPECT_TRUE(isSentinel(runs[i])) << "limit " << c.limit << " entry " << i;
    }
}

// On the diagonal (0,0)-(2,2) the first step already moves x: the pixels
// visited are (1,0) and (2,1), and the run opened with S's value is closed
// empty when (1,0) differs.
TEST(RunsAlongSegment, FirstStepCanLeaveTheStartPixel) {
    GridImage g = GridImage::fromRows({".#.", "...", "..."});
    auto runs = sentinels(4);
    ASSERT_EQ(runsAlongSegment({0, 0}, g.image(), {2, 2}, runs.data(), nullptr), 3);
    expectRun(runs[0], {0, 0, 0, 0, GRID_LIGHT, 0}, 0);
    expectRun(runs[1], {1, 0, 1, 0, GRID_DARK, 1}, 1);
    expectRun(runs[2], {2, 1, 2, 1, GRID_LIGHT, 1}, 2);
    EXPECT_EQ(countRunsAlongSegment(g.image(), {0, 0}, {2, 2}), 3);
}

// With every pixel a value of its own each visited pixel is a run of its
// own, so the runs list the pixels that the stepping rule visits: the minor
// coordinate moves first whenever the error is not negative (also when it
// is exactly 0), E is never visited.
TEST(RunsAlongSegment, VisitsThePixelsOfTheSteppingRule) {
    GridImage g(6, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) g.set(x, y, static_cast<uint8_t>(10 + 6 * y + x));
    struct Case {
        Point s, e;
        std::vector<Point> visited;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {{1, 0}, {2, 1}}},
        {{0, 0}, {1, 2}, {{1, 0}, {1, 1}}}, // error starts at exactly 0
        {{0, 0}, {4, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}}},
        {{3, 3}, {0, 1}, {{3, 2}, {2, 2}, {1, 1}}},
        {{2, 5}, {2, 1}, {{2, 5}, {2, 4}, {2, 3}, {2, 2}}},
    };
    for (const Case &c : cases) {
        auto runs = sentinels(8);
        int32_t n = runsAlongSegment(c.s, g.image(), c.e, runs.data(), nullptr);
        std::vector<Point> visited;
        for (int32_t i = 0; i < n; ++i)
            if (runs[i].length > 0) visited.push_back({runs[i].x0, runs[i].y0});
        if (!visited.empty() && visited[0].x == c.s.x && visited[0].y == c.s.y) {
            EXPECT_EQ(runs[0].length, 1); // S visited first extends the opening run
        } else {
            EXPECT_EQ(runs[0].length, 0); // else that run closes empty
        }
        ASSERT_EQ(visited.size(), c.visited.size()) << c.e.x << "," << c.e.y;
        for (size_t i = 0; i < visited.size(); ++i) {
            EXPECT_EQ(visited[i].x, c.visited[i].x) << "to " << c.e.x << "," << c.e.y << " pixel " << i;
            EXPECT_EQ(visited[i].y, c.visited[i].y) << "to " << c.e.x << "," << c.e.y << " pixel " << i;
        }
    }
}

TEST(RunsAlongSegment, EqualEndsGiveOneEmptyRun) {
    GridImage g = barRow();
    auto runs = sentinels(2);
    ASSERT_EQ(runsAlongSegment({4, 0}, g.image(), {4, 0}, runs.data(), nullptr), 1);
    expectRun(runs[0], {4, 0, 4, 0, GRID_LIGHT, 0}, 0);
    EXPECT_TRUE(isSentinel(runs[1]));
    EXPECT_EQ(countRunsAlongSegment(g.image(), {4, 0}, {4, 0}), 1);
}

TEST(Walks, EndsOutsideTheImageAreRefused) {
    GridImage g(10, 6);
    const Point inside{2, 2};
    for (Point outside : {Point{-1, 2}, Point{10, 2}, Point{2, -1}, Point{2, 6}, Point{-100000, 400000}}) {
        auto runs = sentinels(4);
        EXPECT_EQ(runsAlongSegment(outside, g.image(), inside, runs.data(), nullptr), -1);
        EXPECT_EQ(runsAlongSegment(inside, g.image(), outside, runs.data(), nullptr), -1);
        EXPECT_EQ(runsThroughSegment(outside, g.image(), inside, runs.data()), -1);
        EXPECT_EQ(runsThroughSegment(inside, g.image(), outside, runs.data()), -1);
        EXPECT_EQ(countRunsAlongSegment(g.image(), outside, inside), -1);
        EXPECT_EQ(countRunsAlongSegment(g.image(), inside, outside), -1);
        EXPECT_EQ(runsAlongRay(g.image(), outside, 0.0f, runs.data(), 4), -1);
        EXPECT_TRUE(isSentinel(runs[0]));
    }
    auto runs = sentinels(4);
    EXPECT_EQ(runsAlongSegment(inside, nullptr, inside, runs.data(), nullptr), -1);
    EXPECT_EQ(runsAlongRay(g.image(), inside, std::nanf(""), runs.data(), 4), -1);
    EXPECT_EQ(runsAlongRay(g.image(), inside, INFINITY, runs.data(), 4), -1);
}

// Every pair of points of a random image: the walk visits exactly
// max(|dx|, |dy|) pixels, the run counters agree, and the last pixel
// visited is one major step short of E, at most one off in the minor axis.
TEST(Walks, RandomSegmentsStayOnTheirLine) {
    GridImage g(23, 17);
    std::mt19937 random(7);
    for (auto &p : g.pixels) p = (random() & 1) ? GRID_DARK : GRID_LIGHT;
    std::vector<RunSegment> runs(64);
    for (int trial = 0; trial < 3000; ++trial) {
        Point s{static_cast<int32_t>(random() % 23), static_cast<int32_t>(random() % 17)};
        Point e{static_cast<int32_t>(random() % 23), static_cast<int32_t>(random() % 17)};
        if (s.x == e.x && s.y == e.y) continue;
        int32_t n = runsAlongSegment(s, g.image(), e, runs.data(), nullptr);
        ASSERT_GE(n, 1);
        int dx = std::abs(e.x - s.x), dy = std::abs(e.y - s.y);
        int visited = 0;
        for (int i = 0; i < n; ++i) visited += runs[i].length;
        ASSERT_EQ(visited, std::max(dx, dy));
        ASSERT_EQ(countRunsAlongSegment(g.image(), s, e), n);
        const RunSegment &last = runs[n - 1];
        bool yMajor = dx <= dy;
        int lastMajor = yMajor ? last.y1 : last.x1, lastMinor = yMajor ? last.x1 : last.y1;
        int endMajor = yMajor ? e.y : e.x, endMinor = yMajor ? e.x : e.y;
        ASSERT_EQ(std::abs(endMajor - lastMajor), 1);
        ASSERT_LE(std::abs(endMinor - lastMinor), 1);
        ASSERT_GE(runsThroughSegment(s, g.image(), e, runs.data()), 0);
    }
}

TEST(RunsThroughSegment, FinishesTheRunHoldingTheEnd) {
    GridImage g = barRow();
    auto runs = sentinels(RUNS_THROUGH_CAPACITY);
    ASSERT_EQ(runsThroughSegment({0, 0}, g.image(), {8, 0}, runs.data()), 3);
    expectRun(runs[0], {0, 0, 2, 0, GRID_DARK, 3}, 0);
    expectRun(runs[1], {3, 0, 4, 0, GRID_LIGHT, 2}, 1);
    expectRun(runs[2], {5, 0, 8, 0, GRID_DARK, 4}, 2);
    EXPECT_TRUE(isSentinel(runs[3]));
}

// E on the first pixel of a run: that change is not the end; the walk
// finishes the run E starts.
TEST(RunsThroughSegment, ChangeAtTheEndPixelContinues) {
    GridImage g = GridImage::fromRows({"##..##.."});
    auto runs = sentinels(RUNS_THROUGH_CAPACITY);
    ASSERT_EQ(runsThroughSegment({0, 0}, g.image(), {2, 0}, runs.data()), 2);
    expectRun(runs[1], {2, 0, 3, 0, GRID_LIGHT, 2}, 1);
}

// A run that reaches the border is never closed: only the closed runs count.
TEST(RunsThroughSegment, LeavingTheImageDropsTheOpenRun) {
    GridImage g = GridImage::fromRows({"#..####"});
    auto runs = sentinels(RUNS_THROUGH_CAPACITY);
    ASSERT_EQ(runsThroughSegment({0, 0}, g.image(), {4, 0}, runs.data()), 2);
    expectRun(runs[1], {1, 0, 2, 0, GRID_LIGHT, 2}, 1);
    EXPECT_TRUE(isSentinel(runs[2]));
}

TEST(RunsThroughSegment, StopsAtTheLastRunItMayClose) {
    GridImage g(450, 1);
    for (int x = 0; x < 450; x += 2) g.set(x, 0, GRID_DARK);
    auto runs = sentinels(RUNS_THROUGH_CAPACITY + 1);
    ASSERT_EQ(runsThroughSegment({0, 0}, g.image(), {420, 0}, runs.data()), RUNS_THROUGH_MAX);
    expectRun(runs[RUNS_THROUGH_MAX - 1], {198, 0, 198, 0, GRID_DARK, 1}, RUNS_THROUGH_MAX - 1);
    EXPECT_TRUE(isSentinel(runs[RUNS_THROUGH_MAX]));
}

TEST(RunsThroughSegment, EqualEndsGiveOneEmptyRun) {
    GridImage g = barRow();
    auto runs = sentinels(RUNS_THROUGH_CAPACITY);
    ASSERT_EQ(runsThroughSegment({1, 0}, g.image(), {1, 0}, runs.data()), 1);
    expectRun(runs[0], {1, 0, 1, 0, GRID_DARK, 0}, 0);
}

// A 3 x 3 black square centred at (5, 5) on white.
GridImage squareImage() {
    GridImage g(11, 11);
    g.fillRect(4, 4, 3, 3, GRID_DARK);
    return g;
}

TEST(RunsAlongRay, FromTheCentreOfASquare) {
    GridImage g = squareImage();
    struct Case {
        float angle;
        RunExpect dark, light;
    };
    const Case cases[] = {
        {0.0f, {5, 5, 6, 5, GRID_DARK, 2}, {7, 5, 10, 5, GRID_LIGHT, 4}},
        {PI_F / 2, {5, 5, 5, 6, GRID_DARK, 2}, {5, 7, 5, 10, GRID_LIGHT, 4}},
        // Upward, row 0 is met twice: 5 - 6 + 0.5 = -0.5 truncates toward
        // zero, so k = 5 and k = 6 both give row 0.
        {-PI_F / 2, {5, 5, 5, 4, GRID_DARK, 2}, {5, 3, 5, 0, GRID_LIGHT, 5}},
    };
    for (const Case &c : cases) {
        auto runs = sentinels(4);
        // The white run is closed by the border: two runs although three may come.
        ASSERT_EQ(runsAlongRay(g.image(), {5, 5}, c.angle, runs.data(), 3), 2) << c.angle;
        expectRun(runs[0], c.dark, 0);
        expectRun(runs[1], c.light, 1);
        EXPECT_TRUE(isSentinel(runs[2]));
    }
}

TEST(RunsAlongRay, MaxRunsIsRespected) {
    GridImage g(40, 3);
    for (int x = 0; x < 40; x += 2) g.set(x, 1, GRID_DARK);
    for (int32_t maxRuns : {1, 2, 5}) {
        auto runs = sentinels(8);
        ASSERT_EQ(runsAlongRay(g.image(), {0, 1}, 0.0f, runs.data(), maxRuns), maxRuns);
        expectRun(runs[maxRuns - 1], {maxRuns - 1, 1, maxRuns - 1, 1, (maxRuns - 1) % 2 ? GRID_LIGHT : GRID_DARK, 1},
                  maxRuns - 1);
        for (int i = maxRuns; i < 8; ++i) EXPECT_TRUE(isSentinel(runs[i]));
    }
    auto runs = sentinels(2);
    EXPECT_EQ(runsAlongRay(g.image(), {0, 1}, 0.0f, runs.data(), 0), 0);
    EXPECT_TRUE(isSentinel(runs[0]));
}

// k stops below width + height even while the ray is still inside: walking
// left from x = 2, k = 2 gives 0.5 and k = 3 gives -0.5, both truncating to
// column 0, and k = 4 is not below 3 + 1.
TEST(RunsAlongRay, EndsAtTheLengthLimit) {
    GridImage g(3, 1);
    auto runs = sentinels(4);
    ASSERT_EQ(runsAlongRay(g.image(), {2, 0}, PI_F, runs.data(), 4), 1);
    expectRun(runs[0], {2, 0, 0, 0, GRID_LIGHT, 4}, 0);
}

// Column from the top: pad, 1-pixel runs alternating, a 3-pixel run at rows
// 5 to 7, 1-pixel runs again.
GridImage profileColumn(int32_t height) {
    GridImage g(1, height);
    const char *column = ".#.#.###.#.#....";
    for (int32_t y = 0; y < height && column[y] != 0; ++y) g.set(0, y, column[y] == '#' ? GRID_DARK : GRID_LIGHT);
    return g;
}

TEST(VerticalRunProfile, FiveRunsAroundAThreePixelRun) {
    GridImage g = profileColumn(13);
    auto runs = sentinels(5);
    ASSERT_EQ(verticalRunProfile({0, 6}, g.image(), runs.data(), 100), 1);
    expectRun(runs[0], {0, 3, 0, 3, GRID_DARK, 1}, 0);
    expectRun(runs[1], {0, 4, 0, 4, GRID_LIGHT, 1}, 1);
    expectRun(runs[2], {0, 5, 0, 7, GRID_DARK, 3}, 2);
    expectRun(runs[3], {0, 8, 0, 8, GRID_LIGHT, 1}, 3);
    expectRun(runs[4], {0, 9, 0, 9, GRID_DARK, 1}, 4);
    // The same from any row of the middle run.
    auto again = sentinels(5);
    ASSERT_EQ(verticalRunProfile({0, 5}, g.image(), again.data(), 100), 1);
    expectRun(again[2], {0, 5, 0, 7, GRID_DARK, 3}, 2);
}

TEST(VerticalRunProfile, NeedsThreeChangesWithinTheInnerRows) {
    auto runs = sentinels(5);
    GridImage g = profileColumn(13);
    EXPECT_EQ(verticalRunProfile({0, 0}, g.image(), runs.data(), 100), 0);
    // The third change above row 4 lies between rows 1 and 0; row 0 is never read.
    EXPECT_EQ(verticalRunProfile({0, 3}, g.image(), runs.data(), 100), 0);
    // Below: the change into row 10 needs row 10 <= height - 2.
    GridImage shorter = profileColumn(11);
    EXPECT_EQ(verticalRunProfile({0, 6}, shorter.image(), runs.data(), 100), 0);
    GridImage justTall = profileColumn(12);
    EXPECT_EQ(verticalRunProfile({0, 6}, justTall.image(), runs.data(), 100), 1);
    EXPECT_EQ(verticalRunProfile({1, 6}, g.image(), runs.data(), 100), 0);
    EXPECT_EQ(verticalRunProfile({0, 13}, g.image(), runs.data(), 100), 0);
}

// The third change must lie within the reach: from row 6 it is 4 rows up
// (into row 2) and 4 down (into row 10).
TEST(VerticalRunProfile, ReachBoundsTheWalk) {
    GridImage g = profileColumn(13);
    auto runs = sentinels(5);
    EXPECT_EQ(verticalRunProfile({0, 6}, g.image(), runs.data(), 4), 1);
    EXPECT_EQ(verticalRunProfile({0, 6}, g.image(), runs.data(), 3), 0);
    EXPECT_EQ(verticalRunProfile({0, 6}, g.image(), runs.data(), 0), 0);
}

// A run past longestRun ends either walk with 0: the dark run of four
// above, and the centre run of three counted from the point over both
// walks (two rows up, one more down).
TEST(VerticalRunProfile, LongestRunStopsEitherWalk) {
    GridImage g(1, 14);
    const char *column = "..####.###.#..";
    for (int32_t y = 0; y < 14; ++y) g.set(0, y, column[y] == '#' ? GRID_DARK : GRID_LIGHT);
    struct Case {
        int32_t longest, above, below;
    };
    for (const Case &c : {Case{INT32_MAX, 1, 1}, Case{4, 1, 1}, Case{3, 0, 1}, Case{2, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "longest run " << c.longest);
        auto runs = sentinels(5);
        EXPECT_EQ(verticalRunsAbove({0, 8}, g.image(), runs.data(), 100, c.longest), c.above);
        // The walk down continues the centre run counted above (two rows).
        runs[2].length = 2;
        EXPECT_EQ(verticalRunsBelow({0, 8}, g.image(), runs.data(), 100, c.longest), c.below);
        if (c.below == 1) {
            EXPECT_EQ(runs[2].length, 3);
        }
    }
}

// The two walks of a column, one pixel and one test of each limit at a
// time, as their contract states them.
int32_t referenceAbove(const GridImage &g, Point p, RunSegment *runs, int32_t reach, int32_t longest) {
    const ImageBuffer *image = g.image();
    const int32_t top = p.y - 1 < reach ? 1 : p.y - reach;
    const auto ux = static_cast<uint16_t>(p.x);
    for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) runs[i] = RunSegment{};
    uint8_t value = g.at(p.x, p.y);
    runs[2] = RunSegment{0, 0, ux, static_cast<uint16_t>(p.y), value, 1};
    int32_t index = 2, changes = 0, length = 1;
    for (int32_t r = p.y - 1; r >= top; --r) {
        const uint8_t v = image->pixels[static_cast<std::size_t>(r) * image->rowBytes + p.x];
        if (v != value) {
            runs[index].length = static_cast<uint16_t>(length);
            runs[index].x0 = ux;
            runs[index].y0 = static_cast<uint16_t>(r + 1);
            runs[index].colour = value;
            if (++changes == 3) return 1;
            runs[--index] = RunSegment{0, 0, ux, static_cast<uint16_t>(r), v, 0};
            value = v;
            length = 0;
        }
        if (++length > longest) return 0;
    }
    runs[index].length = static_cast<uint16_t>(length);
    return 0;
}

int32_t referenceBelow(const GridImage &g, Point p, RunSegment *runs, int32_t reach, int32_t longest) {
    const ImageBuffer *image = g.image();
    const int32_t bottom = image->height - 2 - p.y < reach ? image->height - 2 : p.y + reach;
    const auto ux = static_cast<uint16_t>(p.x);
    uint8_t value = g.at(p.x, p.y);
    int32_t index = 2, changes = 0, length = runs[2].length;
    for (int32_t r = p.y + 1; r <= bottom; ++r) {
        const uint8_t v = image->pixels[static_cast<std::size_t>(r) * image->rowBytes + p.x];
        if (v != value) {
            runs[index].length = static_cast<uint16_t>(length);
            runs[index].x1 = ux;
            runs[index].y1 = static_cast<uint16_t>(r - 1);
            runs[index].colour = value;
            if (++changes == 3) return 1;
            runs[++index] = RunSegment{ux, static_cast<uint16_t>(r), 0, 0, v, 0};
            value = v;
            length = 0;
        }
        if (++length > longest) return 0;
    }
    runs[index].length = static_cast<uint16_t>(length);
    return 0;
}

void expectSameRuns(const std::vector<RunSegment> &runs, const std::vector<RunSegment> &expected) {
    for (int32_t i = 0; i < 5; ++i) {
        const RunSegment &e = expected[static_cast<size_t>(i)];
        expectRun(runs[static_cast<size_t>(i)], {e.x0, e.y0, e.x1, e.y1, e.colour, e.length}, i);
    }
}

// Columns of random runs (one to nine pixels), walked from every row with
// reaches and run limits around the runs' lengths: the walks' results and
// every run they write, finished or not, match the definition.
TEST(VerticalRunProfile, WalksMatchThePixelByPixelDefinition) {
    std::mt19937 rng(1607);
    for (int32_t trial = 0; trial < 40; ++trial) {
        GridImage g(2, 40);
        for (int32_t x = 0; x < 2; ++x) {
            bool dark = (rng() & 1) != 0;
            for (int32_t y = 0; y < 40;) {
                const int32_t n = 1 + static_cast<int32_t>(rng() % 9);
                for (int32_t k = 0; k < n && y < 40; ++k, ++y) g.set(x, y, dark ? GRID_DARK : GRID_LIGHT);
                dark = !dark;
            }
        }
        for (int32_t y = 1; y < 40; ++y)
            for (int32_t reach : {1, 4, 11, 100})
                for (int32_t longest : {0, 1, 3, 6, INT32_MAX}) {
                    SCOPED_TRACE(testing::Message() << "trial " << trial << " row " << y << " reach " << reach
                                                    << " longest " << longest);
                    const Point p{static_cast<int32_t>(trial % 2), y};
                    auto runs = sentinels(5), expected = sentinels(5);
                    const int32_t above = verticalRunsAbove(p, g.image(), runs.data(), reach, longest);
                    ASSERT_EQ(above, referenceAbove(g, p, expected.data(), reach, longest));
                    expectSameRuns(runs, expected);
                    if (above != 1) continue;
                    const int32_t below = verticalRunsBelow(p, g.image(), runs.data(), reach, longest);
                    ASSERT_EQ(below, referenceBelow(g, p, expected.data(), reach, longest));
                    expectSameRuns(runs, expected);
                }
    }
}

TEST(IsClearPath, DarkPixelsAndTheBorderBlock) {
    GridImage g = GridImage::fromRows({"......", "...#..", "......"});
    EXPECT_EQ(isClearPath(g.image(), {0, 0}, {5, 0}), 1);
    EXPECT_EQ(isClearPath(g.image(), {0, 1}, {5, 1}), 0);
    EXPECT_EQ(isClearPath(g.image(), {0, 1}, {3, 1}), 1); // E itself is not visited
    EXPECT_EQ(isClearPath(g.image(), {0, 0}, {6, 0}), 1); // nor read, even just outside
    EXPECT_EQ(isClearPath(g.image(), {0, 0}, {9, 0}), 0); // the walk would leave the image
    EXPECT_EQ(isClearPath(g.image(), {-2, 2}, {4, 2}), 0);
    // S = E is clear without reading a pixel, wherever it lies.
    EXPECT_EQ(isClearPath(g.image(), {3, 1}, {3, 1}), 1);
    EXPECT_EQ(isClearPath(g.image(), {-50, 70}, {-50, 70}), 1);
}

// With both ends inside, a path is clear exactly when none of the pixels
// runsAlongSegment visits (the runs of some length) is dark: segments of
// every slope on a page with a dark pixel in about twelve.
TEST(IsClearPath, InsideWalksMatchTheRuns) {
    GridImage g(41, 29);
    std::mt19937 random(5);
    for (auto &p : g.pixels) p = random() % 12 == 0 ? GRID_DARK : GRID_LIGHT;
    std::vector<RunSegment> runs(64);
    int clear = 0, blocked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Point s{static_cast<int32_t>(random() % 41), static_cast<int32_t>(random() % 29)};
        Point e{static_cast<int32_t>(random() % 41), static_cast<int32_t>(random() % 29)};
        if (s.x == e.x && s.y == e.y) continue;
        const int32_t n = runsAlongSegment(s, g.image(), e, runs.data(), nullptr);
        ASSERT_GE(n, 1);
        bool dark = false;
        for (int32_t i = 0; i < n; ++i) dark = dark || (runs[i].length > 0 && runs[i].colour == GRID_DARK);
        ASSERT_EQ(isClearPath(g.image(), s, e), dark ? 0 : 1) << s.x << "," << s.y << " to " << e.x << "," << e.y;
        (dark ? blocked : clear)++;
    }
    EXPECT_GT(clear, 300);
    EXPECT_GT(blocked, 300);
}

TEST(ClipIntoImage, StepsTowardTheAnchor) {
    GridImage g(10, 10);
    struct Case {
        Point p, anchor, expected;
    };
    const Case cases[] = {
        {{-10, 5}, {5, 5}, {0, 5}},
        {{20, 20}, {5, 5}, {9, 9}},
        {{5, -30}, {5, 5}, {5, 0}},
        {{3, 3}, {8, 3}, {4, 3}},        // inside already: still one step
        {{4, 4}, {4, 4}, {4, 4}},        // no direction: left alone
        {{-10, -10}, {-5, -5}, {-5, -5}}, // anchor outside: stops at its major coordinate
    };
    for (const Case &c : cases) {
        Point p = c.p;
        clipIntoImage(&p, c.anchor, g.image());
        EXPECT_EQ(p.x, c.expected.x) << c.p.x << "," << c.p.y;
        EXPECT_EQ(p.y, c.expected.y) << c.p.x << "," << c.p.y;
    }
    // A steep far point lands in row 0 between the two x coordinates.
    Point p{2, -30};
    clipIntoImage(&p, {4, 5}, g.image());
    EXPECT_EQ(p.y, 0);
    EXPECT_GE(p.x, 2);
    EXPECT_LE(p.x, 4);
}

} // namespace
} // namespace vyko
