// Straight lines in image coordinates (x to the right, y downwards), as the
// matrix-symbol locators use them for symbol edges: the line through two
// points, a parallel through a point, an orthogonal least-squares fit and the
// intersection of two lines as a pixel position. Arithmetic is single
// precision; the fit sums in 64-bit integers.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace vyko {

// Line.kind
constexpr int32_t LINE_VERTICAL = 0;   // x = intercept
constexpr int32_t LINE_HORIZONTAL = 1; // y = intercept
constexpr int32_t LINE_GENERAL = 2;    // y = slope * x + intercept

struct Line {
    float slope;     // dy/dx for LINE_GENERAL, 0 otherwise
    float intercept; // the x (vertical), the y (horizontal) or the y at x = 0
    int32_t kind;
};

// The line through p and q. Equal points give the vertical line through them.
void lineThroughPoints(Point p, Point q, Line *line);

// The line of model's kind and slope through point; returns line.
Line *parallelThrough(Line *line, Point point, const Line *model);

// Where a and b cross, rounded to a pixel as trunc(v + 0.5). Returns 0, or -1
// with point unchanged when the lines are parallel, a kind is unknown, a
// general line has slope 0 where it would be divided by, or the crossing
// lies beyond the range of a pixel coordinate.
int32_t intersectLines(const Line &a, const Line &b, Point *point);

// Orthogonal least-squares line of n points: the principal axis through
// their centroid. Returns 0; -1 with line unchanged for n < 1, a null
// argument, or a point set so large that the integer moments could overflow
// (n times the largest coordinate magnitude must stay below 2^31).
int32_t fitLine(const Point *points, int32_t n, Line *line);

} // namespace vyko
