// Line records of the matrix-symbol locators.
#include "matrix/lines.h"

#include <algorithm>
#include <cmath>

namespace vyko {

namespace {

// Crossings must round into an i32 pixel coordinate; beyond this the
// conversion would be undefined (and such a point is useless anyway).
constexpr float LINE_COORDINATE_LIMIT = 2.0e9f;

// Largest n * max|coordinate| for which the fit's integer moments stay inside
// 64 bits: every product then stays below 2^62.
constexpr int64_t FIT_MOMENT_LIMIT = INT64_C(1) << 31;

// trunc(v + 0.5), truncation toward zero: 2.5 gives 3, -2.5 gives -2.
bool roundToPixel(float v, int32_t *out) {
    float shifted = v + 0.5f;
    if (!std::isfinite(shifted) || std::fabs(shifted) >= LINE_COORDINATE_LIMIT) return false;
    *out = static_cast<int32_t>(shifted);
    return true;
}

bool validKind(int32_t kind) { return kind == LINE_VERTICAL || kind == LINE_HORIZONTAL || kind == LINE_GENERAL; }

// x and y of the crossing of a general line g with an axis-parallel line;
// false when g has slope 0 and the other is horizontal (no single crossing).
bool crossGeneral(const Line &g, const Line &axis, float *x, float *y) {
    if (axis.kind == LINE_VERTICAL) {
        *x = axis.intercept;
        *y = g.slope * *x + g.intercept;
        return true;
    }
    if (g.slope == 0.0f) return false;
    *y = axis.intercept;
    *x = (*y - g.intercept) / g.slope;
    return true;
}

bool crossing(const Line &a, const Line &b, float *x, float *y) {
    if (a.kind == LINE_GENERAL && b.kind == LINE_GENERAL) {
        float slopeDifference = b.slope - a.slope;
        if (slopeDifference == 0.0f) return false;
        *x = (a.intercept - b.intercept) / slopeDifference;
        *y = a.slope * *x + a.intercept;
        return true;
    }
    if (a.kind == LINE_GENERAL) return crossGeneral(a, b, x, y);
    if (b.kind == LINE_GENERAL) return crossGeneral(b, a, x, y);
    if (a.kind == b.kind) return false; // two parallel axis lines
    *x = a.kind == LINE_VERTICAL ? a.intercept : b.intercept;
    *y = a.kind == LINE_HORIZONTAL ? a.intercept : b.intercept;
    return true;
}

struct Moments {
    int64_t n, sx, sy, sxx, syy, sxy;
};

// Sums of the coordinates, their squares and products; false, before any
// sum is taken, when the point set is too large for them to be exact.
bool accumulateMoments(const Point *points, int32_t n, Moments *m) {
    int64_t largest = 0;
    for (int32_t i = 0; i < n; ++i) {
        int64_t x = points[i].x, y = points[i].y;
        largest = std::max({largest, x < 0 ? -x : x, y < 0 ? -y : y});
    }
    if (largest * n >= FIT_MOMENT_LIMIT) return false;
    *m = Moments{n, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) {
        int64_t x = points[i].x, y = points[i].y;
        m->sx += x;
        m->sy += y;
        m->sxx += x * x;
        m->syy += y * y;
        m->sxy += x * y;
    }
    return true;
}

// Slope of the principal axis, (delta + D) / (2 Sxy) with
// D = sqrt(4 Sxy^2 + delta^2). For delta < 0 the same value is computed as
// 2 Sxy / (D - delta), which avoids cancelling delta + D for nearly
// horizontal point sets.
double principalSlope(double sxy, double delta) {
    double d = std::sqrt(4.0 * sxy * sxy + delta * delta);
    if (delta >= 0.0) return (delta + d) / (2.0 * sxy);
    return 2.0 * sxy / (d - delta);
}

} // namespace

void lineThroughPoints(Point p, Point q, Line *line) {
    int64_t dx = static_cast<int64_t>(p.x) - q.x;
    int64_t dy = static_cast<int64_t>(p.y) - q.y;
    if (dx == 0) {
        *line = Line{0.0f, static_cast<float>(q.x), LINE_VERTICAL};
    } else if (dy == 0) {
        *line = Line{0.0f, static_cast<float>(q.y), LINE_HORIZONTAL};
    } else {
        float slope = static_cast<float>(dy) / static_cast<float>(dx);
        *line = Line{slope, static_cast<float>(q.y) - slope * static_cast<float>(q.x), LINE_GENERAL};
    }
}

Line *parallelThrough(Line *line, Point point, const Line *model) {
    line->kind = model->kind;
    line->slope = model->slope;
    if (model->kind == LINE_VERTICAL) {
        line->intercept = static_cast<float>(point.x);
    } else if (model->kind == LINE_HORIZONTAL) {
        line->intercept = static_cast<float>(point.y);
    } else {
        line->intercept = static_cast<float>(point.y) - model->slope * static_cast<float>(point.x);
    }
    return line;
}

int32_t intersectLines(const Line &a, const Line &b, Point *point) {
    if (point == nullptr || !validKind(a.kind) || !validKind(b.kind)) return -1;
    float x = 0.0f, y = 0.0f;
    if (!crossing(a, b, &x, &y)) return -1;
    Point rounded;
    if (!roundToPixel(x, &rounded.x) || !roundToPixel(y, &rounded.y)) return -1;
    *point = rounded;
    return 0;
}

int32_t fitLine(const Point *points, int32_t n, Line *line) {
    if (points == nullptr || line == nullptr || n < 1) return -1;
    Moments m;
    if (!accumulateMoments(points, n, &m)) return -1;
    int64_t sxx = m.n * m.sxx - m.sx * m.sx;
    int64_t syy = m.n * m.syy - m.sy * m.sy;
    int64_t sxy = m.n * m.sxy - m.sx * m.sy;
    if (sxx == 0) {
        *line = Line{0.0f, static_cast<float>(points[0].x), LINE_VERTICAL};
    } else if (syy == 0) {
        *line = Line{0.0f, static_cast<float>(points[0].y), LINE_HORIZONTAL};
    } else if (sxy == 0) {
        // No preferred direction between the axes: the wider spread wins.
        if (sxx >= syy) {
            *line = Line{0.0f, static_cast<float>(m.sy / m.n), LINE_HORIZONTAL};
        } else {
            *line = Line{0.0f, static_cast<float>(m.sx / m.n), LINE_VERTICAL};
        }
    } else {
        float slope = static_cast<float>(principalSlope(static_cast<double>(sxy), static_cast<double>(syy - sxx)));
        double intercept = (static_cast<double>(m.sy) - static_cast<double>(slope) * static_cast<double>(m.sx)) /
                           static_cast<double>(m.n);
        *line = Line{slope, static_cast<float>(intercept), LINE_GENERAL};
    }
    return 0;
}

} // namespace vyko
