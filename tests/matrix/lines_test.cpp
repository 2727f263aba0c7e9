/*
 * Checks how lines are built from two points, moved parallel to themselves, intersected and fitted
 * to a set of points. A line's kind decides how its numbers are read: the intercept is x for a
 * vertical line, y for a horizontal one and y at x = 0 for a general one, and slope is 0 for the
 * first two. Points are whole numbers, so an intersection has to be rounded. Intersecting and
 * fitting return 0 on success, or -1 with the output left as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "matrix/lines.h"

namespace vyko {
namespace {

// Arguments run kind, slope, intercept, while a Line is initialised as slope, intercept, kind. The
// slope is compared for axis-parallel lines too, so they must store 0 there.
void expectLine(const Line &line, int32_t kind, float slope, float intercept) {
    EXPECT_EQ(line.kind, kind);
    EXPECT_FLOAT_EQ(line.slope, slope);
    EXPECT_FLOAT_EQ(line.intercept, intercept);
}

TEST(LineThroughPoints, KindsFromTheDifferences) {
    struct Case {
        Point p, q;
        int32_t kind;
        float slope, intercept;
    };
    // Equal x decides first, which is why two coincident points give a vertical line. The points
    // may come in either order: (3,2) and (1,1) give slope -1 / -2 = 0.5 and intercept 2 - 0.5 * 3
    // = 0.5.
    const Case cases[] = {
        {{3, 5}, {3, 9}, LINE_VERTICAL, 0.0f, 3.0f},
        {{1, 2}, {5, 2}, LINE_HORIZONTAL, 0.0f, 2.0f},
        {{0, 0}, {2, 4}, LINE_GENERAL, 2.0f, 0.0f},
        {{3, 2}, {1, 1}, LINE_GENERAL, 0.5f, 0.5f},
        {{0, 10}, {10, 0}, LINE_GENERAL, -1.0f, 10.0f},
        {{7, 7}, {7, 7}, LINE_VERTICAL, 0.0f, 7.0f},
    };
    for (const Case &c : cases) {
        Line line{};
        lineThroughPoints(c.p, c.q, &line);
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << "," << c.p.y << ") (" << c.q.x << "," << c.q.y << ")");
        expectLine(line, c.kind, c.slope, c.intercept);
    }
}

TEST(ParallelThrough, KeepsKindAndSlope) {
    const Line vertical{0.0f, 3.0f, LINE_VERTICAL};
    const Line horizontal{0.0f, 2.0f, LINE_HORIZONTAL};
    const Line general{2.0f, 1.0f, LINE_GENERAL};
    Line line{};
    // The result is the output pointer itself. The same line is reused for the next calls, so each
    // must overwrite the kind as well as the numbers.
    EXPECT_EQ(parallelThrough(&line, {7, 1}, &vertical), &line);
    expectLine(line, LINE_VERTICAL, 0.0f, 7.0f);
    parallelThrough(&line, {7, 1}, &horizontal);
    expectLine(line, LINE_HORIZONTAL, 0.0f, 1.0f);
    // A general line keeps its slope and gets a new intercept from the point: 5 - 2 * 1 = 3.
    parallelThrough(&line, {1, 5}, &general);
    expectLine(line, LINE_GENERAL, 2.0f, 3.0f);
}

TEST(IntersectLines, EveryPairOfKinds) {
    const Line diagonal{1.0f, 0.0f, LINE_GENERAL};     // y = x
    const Line antidiagonal{-1.0f, 10.0f, LINE_GENERAL}; // y = -x + 10
    const Line vertical{0.0f, 3.0f, LINE_VERTICAL};
    const Line horizontal{0.0f, 4.0f, LINE_HORIZONTAL};
    struct Case {
        Line a, b;
        Point expected;
    };
    // Each pair of differing kinds appears in both orders, as the result must not depend on which
    // line comes first. For the two general lines x = (10 - 0) / (1 - -1) = 5.
    const Case cases[] = {
        {diagonal, antidiagonal, {5, 5}}, {antidiagonal, diagonal, {5, 5}}, {diagonal, vertical, {3, 3}},
        {vertical, diagonal, {3, 3}},     {antidiagonal, horizontal, {6, 4}}, {horizontal, antidiagonal, {6, 4}},
        {vertical, horizontal, {3, 4}},   {horizontal, vertical, {3, 4}},
    };
    for (const Case &c : cases) {
        // No expected point has these coordinates, so a call that reports success without writing
        // is caught.
        Point p{-99, -99};
        ASSERT_EQ(intersectLines(c.a, c.b, &p), 0);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
}

TEST(IntersectLines, RoundsHalvesThenTruncatesTowardZero) {
    Point p{};
    // Half is added and the fraction dropped: 2.5 becomes 3.0 and gives 3, -2.5 becomes -2.0 and
    // gives -2. Below, -2.7 becomes -2.2 and gives -2, where floor or std::lround would give -3.
    ASSERT_EQ(intersectLines({0.0f, 2.5f, LINE_VERTICAL}, {0.0f, -2.5f, LINE_HORIZONTAL}, &p), 0);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -2);
    ASSERT_EQ(intersectLines({0.0f, -2.7f, LINE_VERTICAL}, {0.0f, 2.49f, LINE_HORIZONTAL}, &p), 0);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 2);
}

TEST(IntersectLines, NoSingleCrossingLeavesThePoint) {
    // Coinciding lines are refused like parallel ones. In the nearly parallel pair the slopes
    // differ by one float step, about 1.2e-7, which puts the crossing near x = -8.4e9, past the
    // 32-bit range.
    const Line cases[][2] = {
        {{1.0f, 0.0f, LINE_GENERAL}, {1.0f, 5.0f, LINE_GENERAL}},        // parallel general lines
        {{0.0f, 1.0f, LINE_VERTICAL}, {0.0f, 4.0f, LINE_VERTICAL}},
        {{0.0f, 1.0f, LINE_HORIZONTAL}, {0.0f, 1.0f, LINE_HORIZONTAL}},
        {{0.0f, 1.0f, LINE_GENERAL}, {0.0f, 4.0f, LINE_HORIZONTAL}},     // a flat general line
        {{1.0f, 0.0f, LINE_GENERAL}, {1.0000001f, 1000.0f, LINE_GENERAL}}, // crossing far beyond i32
        {{0.0f, 1.0f, 7}, {0.0f, 4.0f, LINE_HORIZONTAL}},                // unknown kind
    };
    for (const auto &c : cases) {
        Point p{11, 12};
        EXPECT_EQ(intersectLines(c[0], c[1], &p), -1);
        EXPECT_EQ(p.x, 11);
        EXPECT_EQ(p.y, 12);
    }
}

TEST(FitLine, CasesOfTheMoments) {
    struct Case {
        const char *name;
        std::vector<Point> points;
        int32_t kind;
        float slope, intercept;
    };
    // Sxx, Syy and Sxy are the spreads about the mean. No spread in x means vertical, even for a
    // single point where Syy is 0 too, whereas equal nonzero spreads fall to horizontal. For y =
    // -x/2 they are 20, 5 and -10, and the principal axis has slope (5 - 20 + 25) / (2 * -10) =
    // -0.5, 25 being the root of 15 * 15 + 4 * 10 * 10.
    const Case cases[] = {
        {"single point", {{4, 9}}, LINE_VERTICAL, 0.0f, 4.0f},
        {"one column", {{2, 0}, {2, 5}, {2, 9}}, LINE_VERTICAL, 0.0f, 2.0f},
        {"one row", {{0, 3}, {4, 3}, {9, 3}}, LINE_HORIZONTAL, 0.0f, 3.0f},
        {"diagonal", {{0, 0}, {1, 1}, {2, 2}}, LINE_GENERAL, 1.0f, 0.0f},
        {"y = 2x + 1", {{0, 1}, {1, 3}, {2, 5}, {3, 7}, {4, 9}}, LINE_GENERAL, 2.0f, 1.0f},
        {"y = -x/2 (Syy < Sxx)", {{0, 0}, {2, -1}, {4, -2}, {6, -3}}, LINE_GENERAL, -0.5f, 0.0f},
        // Sxy = 0 with Sxx = Syy: horizontal through the mean y.
        {"cross", {{0, 0}, {2, 0}, {1, 1}, {1, -1}}, LINE_HORIZONTAL, 0.0f, 0.0f},
        // Sxy = 0, Sxx > Syy: the mean y -1/4 truncates toward zero.
        {"wide cross", {{0, 0}, {4, 0}, {2, 1}, {2, -2}}, LINE_HORIZONTAL, 0.0f, 0.0f},
        // Sxy = 0, Sxx < Syy: vertical through the mean x.
        {"tall cross", {{3, 0}, {5, 0}, {4, 4}, {4, -4}}, LINE_VERTICAL, 0.0f, 4.0f},
        // 32-bit sums would overflow here.
        {"far diagonal", {{1000000, 1000000}, {1000001, 1000001}, {1000002, 1000002}}, LINE_GENERAL, 1.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Line line{};
        ASSERT_EQ(fitLine(c.points.data(), static_cast<int32_t>(c.points.size()), &line), 0);
        expectLine(line, c.kind, c.slope, c.intercept);
    }
}

// The orthogonal fit is the principal axis: symmetric scatter about y = x
// gives slope 1, where a vertical-offset least-squares fit would flatten it.
TEST(FitLine, MinimisesPerpendicularDistances) {
    // Each point is paired with its mirror image in y = x, so Sxx equals Syy. Here they are about
    // 82.8 and Sxy about 79.8; fitting vertical offsets would give slope 79.8 / 82.8, about 0.96.
    const Point points[] = {{0, 1}, {1, 0}, {4, 5}, {5, 4}, {9, 10}, {10, 9}};
    Line line{};
    ASSERT_EQ(fitLine(points, 6, &line), 0);
    expectLine(line, LINE_GENERAL, 1.0f, 0.0f);
}

TEST(FitLine, RefusesWhatItCannotFit) {
    const Point huge[] = {{1000000000, 0}, {0, 1000000000}, {5, 5}};
    // Squares of these would overflow 64-bit sums long before the end.
    std::vector<Point> extreme(64, Point{INT32_MIN, INT32_MAX});
    // One differing point keeps the set from being a single repeated position, which has no spread
    // to fit.
    extreme[5] = Point{0, 0};
    const Point one[] = {{1, 1}};
    // Starts with values of its own so that a write by any refused call shows in the final check.
    Line line{3.0f, 4.0f, LINE_GENERAL};
    EXPECT_EQ(fitLine(huge, 3, &line), -1);
    EXPECT_EQ(fitLine(extreme.data(), 64, &line), -1);
    // The count decides, not the array: zero points are refused although the pointer is valid.
    EXPECT_EQ(fitLine(one, 0, &line), -1);
    EXPECT_EQ(fitLine(nullptr, 1, &line), -1);
    expectLine(line, LINE_GENERAL, 3.0f, 4.0f);
}

} // namespace
} // namespace vyko
