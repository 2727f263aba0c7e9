// Data Matrix corner construction stage: the corners of an ECC 200 symbol
// (ISO/IEC 16022: the L of two solid finder edges, the alternating timing
// pattern along the other two sides) built from two solid edges, and the
// outline search that finds such edges when the probes did not. The design
// is described at the top of dm_locate.cpp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "image/image_rows.h"
#include "matrix/components.h"
#include "matrix/datamatrix/dm_locate.h"
#include "matrix/lines.h"

namespace vyko {

namespace {

constexpr float DM_PI = 3.1415927f;
// The solid edges of an L meet at about a right angle; perspective and
// shear widen that, but edges closer than 30 degrees to parallel are no L.
constexpr float DM_MIN_EDGE_SINE = 0.5f;
// The smallest symbol side (8 modules of a rectangle) in modules, with a
// module of slack for the measurement.
constexpr float DM_MIN_SIDE_MODULES = 6.0f;
// Longest to shortest side: 8 x 144 is 18:1.
constexpr float DM_MAX_SIDE_RATIO = 19.5f;
// The look before decoding: the share of dark samples on a grid over the
// L's parallelogram, and the colour runs along the timing edges (the
// shortest edge has 8 modules, 8 runs).
constexpr int32_t DM_DENSITY_GRID = 12;
constexpr float DM_MIN_DARK_SHARE = 0.05f; // dotted prints leave little dark
constexpr float DM_MAX_DARK_SHARE = 0.85f;
constexpr int32_t DM_MIN_TIMING_RUNS = 4;
// Boundary points farther than this from the first fit are dropped.
constexpr float DM_FIT_OUTLIER = 1.5f;

struct Vec {
    float x, y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
float cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
float length(Vec a) { return std::sqrt(dot(a, a)); }
Vec toVec(Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// std::floor for |v| < 2^31 without its long inline sequence: the
// truncation, one lower for a negative value with a fraction. (pixelOf,
// its caller, refuses positions of 1e8 and beyond first.)
int32_t floorToInt(float v) {
    const int32_t whole = static_cast<int32_t>(v);
    return v < static_cast<float>(whole) ? whole - 1 : whole;
}

// Nearest pixel of a position; positions beyond any image give a pixel
// that is outside every image.
Point pixelOf(Vec v) {
    const float limit = 1.0e8f;
    if (!(std::fabs(v.x) < limit) || !(std::fabs(v.y) < limit)) return {-1, -1};
    return {floorToInt(v.x + 0.5f), floorToInt(v.y + 0.5f)};
}

bool usable(const ImageBuffer *image) {
    return image != nullptr && image->pixels != nullptr && image->sampleType == SAMPLE_U8 && image->channels == 1 &&
           image->width > 0 && image->height > 0;
}

bool inside(const ImageBuffer *image, Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < image->width && p.y < image->height;
}

uint8_t sampleAt(const ImageBuffer *image, Point p) {
    return image->pixels[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(image->rowBytes) +
                         static_cast<std::size_t>(p.x)];
}

// -1 outside the image, else 1 for a dark sample and 0 for a light one.
int32_t darkness(const ImageBuffer *image, Vec v) {
    Point p = pixelOf(v);
    if (!inside(image, p)) return -1;
    return sampleAt(image, p) == 0 ? 1 : 0;
}

// A fitted edge: a point on it, its unit direction and the unit normal that
// points out of the symbol.
struct EdgeLine {
    Vec point;
    Vec direction;
    Vec outward;
};

bool intersect(const EdgeLine &a, const EdgeLine &b, Vec *at) {
    float c = cross(a.direction, b.direction);
    if (std::fabs(c) < DM_MIN_EDGE_SINE) return false;
    float t = cross(b.point - a.point, b.direction) / c;
    *at = a.point + a.direction * t;
    return std::isfinite(at->x) && std::isfinite(at->y);
}

// The shared line record as a point and a direction; the point is the
// fitted points' centroid projected onto the line.
EdgeLine edgeFromLine(const Line &line, Vec centroid) {
    EdgeLine e{};
    if (line.kind == LINE_VERTICAL) {
        e.point = {line.intercept, centroid.y};
        e.direction = {0.0f, 1.0f};
    } else if (line.kind == LINE_HORIZONTAL) {
        e.point = {centroid.x, line.intercept};
        e.direction = {1.0f, 0.0f};
    } else {
        float norm = std::sqrt(1.0f + line.slope * line.slope);
        e.direction = {1.0f / norm, line.slope / norm};
        e.point = {centroid.x, line.slope * centroid.x + line.intercept};
        // Move the point onto the line nearest to the centroid.
        e.point = e.point + e.direction * dot(centroid - e.point, e.direction);
    }
    return e;
}

// Fits the orthogonal line through points[0..n), drops the points farther
// than DM_FIT_OUTLIER from it and fits again. The direction is turned to
// agree with hint. False with fewer than three usable points.
bool robustFit(Point *points, int32_t n, Vec hint, EdgeLine *edge) {
    for (int pass = 0; pass < 2; ++pass) {
        if (n < 3) return false;
        Line line{};
        if (fitLine(points, n, &line) != 0) return false;
        Vec centroid{0.0f, 0.0f};
        for (int32_t i = 0; i < n; ++i) centroid = centroid + toVec(points[i]);
        centroid = centroid * (1.0f / static_cast<float>(n));
        *edge = edgeFromLine(line, centroid);
        if (dot(edge->direction, hint) < 0.0f) edge->direction = edge->direction * -1.0f;
        if (pass == 1) break;
        Vec normal{-edge->direction.y, edge->direction.x};
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i)
            if (std::fabs(dot(toVec(points[i]) - edge->point, normal)) <= DM_FIT_OUTLIER) points[kept++] = points[i];
        n = kept;
    }
    return true;
}

// The value at the given fraction of a sorted copy of samples.
float percentile(int32_t *samples, int32_t n, float fraction) {
    std::sort(samples, samples + n);
    int32_t at = static_cast<int32_t>(fraction * static_cast<float>(n - 1));
    return static_cast<float>(samples[std::clamp(at, 0, n - 1)]);
}

struct SolidEdge {
    EdgeLine line;
    float module; // thickness of the dark edge, a module
};

// Narrows [*lo, *hi] to the steps of a walk on the side of one border where
// holds(pixel) is true, given that it is true at one end (atFirst: at
// `from`) and false at the other: the crossing, found by bisection.
template <typename Holds, typename At>
void clipAtBorder(Holds holds, At at, int32_t from, int32_t to, bool atFirst, int32_t *lo, int32_t *hi) {
    int32_t good = atFirst ? from : to, bad = atFirst ? to : from;
    while (std::abs(bad - good) > 1) {
        const int32_t mid = good + (bad - good) / 2;
        (holds(pixelOf(at(mid))) ? good : bad) = mid;
    }
    if (atFirst)
        *hi = std::min(*hi, good);
    else
        *lo = std::max(*lo, good);
}

// The steps from `from` to `to` of a walk whose pixels lie inside the
// image: [*lo, *hi], empty when *lo > *hi. While no position is far enough
// for pixelOf to refuse it, each coordinate of start + step k and its
// rounding move monotonically with k, so the walk crosses each border of
// the image at most once, and bisection finds where. False when an end is
// that far (the caller then walks step by step).
bool insideSpan(const ImageBuffer *crop, Vec start, Vec step, int32_t from, int32_t to, int32_t *lo, int32_t *hi) {
    constexpr float FAR = 1.0e8f; // pixelOf's limit
    auto at = [&](int32_t k) { return start + step * static_cast<float>(k); };
    const Vec first = at(from), last = at(to);
    const Point p = pixelOf(first), q = pixelOf(last);
    *lo = from;
    *hi = to;
    if (inside(crop, p) && inside(crop, q)) return true;
    if (!(std::fabs(first.x) < FAR && std::fabs(first.y) < FAR && std::fabs(last.x) < FAR && std::fabs(last.y) < FAR))
        return false;
    const int32_t w = crop->width, h = crop->height;
    auto clip = [&](auto holds) {
        const bool atFirst = holds(p), atLast = holds(q);
        if (atFirst == atLast) {
            if (!atFirst) *lo = to + 1; // all on the outer side
            return;
        }
        clipAtBorder(holds, at, from, to, atFirst, lo, hi);
    };
    clip([](Point r) { return r.x >= 0; });
    clip([w](Point r) { return r.x < w; });
    clip([](Point r) { return r.y >= 0; });
    clip([h](Point r) { return r.y < h; });
    return true;
}

// Whether the pixel of a position known to lie inside the image is dark:
// its coordinates plus a half are not negative, so truncation rounds them
// as pixelOf does. The clamp to the last column and row never moves a pixel
// where single precision is exact; it keeps the read inside where a
// compiler evaluates floats in a wider precision and may round this sum
// and the one that found the walk inside apart.
bool darkInside(const ImageBuffer *crop, Vec v) {
    const int32_t x = std::min(static_cast<int32_t>(v.x + 0.5f), crop->width - 1);
    const int32_t y = std::min(static_cast<int32_t>(v.y + 0.5f), crop->height - 1);
    return sampleAt(crop, {x, y}) == 0;
}

// Walks from start along step for at most steps pixels and returns the first
// dark pixel (as a count of steps in *at); pixels outside the image are
// passed over.
bool firstDarkAlong(const ImageBuffer *crop, Vec start, Vec step, int32_t steps, int32_t *at) {
    int32_t lo = 0, hi = 0;
    if (insideSpan(crop, start, step, 0, steps, &lo, &hi)) {
        for (int32_t k = lo; k <= hi; ++k)
            if (darkInside(crop, start + step * static_cast<float>(k))) {
                *at = k;
                return true;
            }
        return false;
    }
    for (int32_t k = 0; k <= steps; ++k)
        if (darkness(crop, start + step * static_cast<float>(k)) == 1) {
            *at = k;
            return true;
        }
    return false;
}

// The dark run from step `from` on (the steps before it dark), at most
// `limit` steps in all.
int32_t darkRunAlong(const ImageBuffer *crop, Vec start, Vec step, int32_t from, int32_t limit) {
    int32_t k = from, lo = 0, hi = 0;
    if (from < limit && insideSpan(crop, start, step, from, limit - 1, &lo, &hi)) {
        // A step outside ends the run as a light one does.
        if (lo > from) return from;
        while (k <= hi && darkInside(crop, start + step * static_cast<float>(k))) ++k;
        return k;
    }
    while (k < limit && darkness(crop, start + step * static_cast<float>(k)) == 1) ++k;
    return k;
}

// The first walks of an edge's thickness stop here; only the 20th
// percentile is wanted, and the walks into a dark area behind the edge
// would otherwise run to the limit at every sample.
constexpr int32_t DM_THICKNESS_FIRST_CAP = 8;
constexpr float DM_THICKNESS_PERCENTILE = 0.2f;

// The 20th percentile of the dark runs behind the boundary points, each at
// most `limit`. The walks go to a cap that doubles while the percentile of
// the capped runs is the cap itself: below the cap a run is exact, so a
// percentile under it is that of the full runs.
float edgeThickness(const ImageBuffer *crop, const Vec *boundaries, int32_t count, Vec inward, int32_t limit,
                    int32_t *runs, int32_t *sorted) {
    int32_t cap = std::min(DM_THICKNESS_FIRST_CAP, limit);
    for (int32_t i = 0; i < count; ++i) runs[i] = darkRunAlong(crop, boundaries[i], inward, 0, cap);
    for (;;) {
        std::copy(runs, runs + count, sorted);
        const float value = percentile(sorted, count, DM_THICKNESS_PERCENTILE);
        if (value < static_cast<float>(cap) || cap >= limit) return value;
        const int32_t next = cap > limit / 2 ? limit : 2 * cap;
        for (int32_t i = 0; i < count; ++i)
            if (runs[i] == cap) runs[i] = darkRunAlong(crop, boundaries[i], inward, cap, next);
        cap = next;
    }
}

// The outer boundary of one solid edge: from outside each point of the
// seed segment the first dark pixel inward, a line fitted through them, and
// the edge's thickness from the dark runs behind them.
bool fitSolidEdge(const ImageBuffer *crop, const EdgeSeed &seed, SolidEdge *edge) {
    Vec a = toVec(seed.a), b = toVec(seed.b);
    float len = length(b - a);
    if (len < 2.0f) return false;
    Vec d = (b - a) * (1.0f / len);
    Vec n{-d.y, d.x};
    if (dot(n, Vec{static_cast<float>(seed.outX), static_cast<float>(seed.outY)}) < 0.0f) n = n * -1.0f;
    const int32_t reach = std::max(seed.reach, 2);
    const int32_t samples = static_cast<int32_t>(len) + 1;
    // A module is at most an eighth of a side and the probed stretch at
    // least a quarter of one: deeper dark runs are no edge thickness.
    const int32_t thicknessLimit = std::max(4, samples / 2);
    const std::size_t capacity = static_cast<std::size_t>(samples);
    HeapArray<Point> points;
    HeapArray<Vec> boundaries;
    HeapArray<int32_t> runs, sorted;
    if (!points.allocate(capacity) || !boundaries.allocate(capacity) || !runs.allocate(capacity) ||
        !sorted.allocate(capacity))
        return false;
    int32_t count = 0;
    for (int32_t t = 0; t < samples; ++t) {
        Vec start = a + d * static_cast<float>(t) + n * static_cast<float>(reach);
        int32_t k = 0;
        if (!firstDarkAlong(crop, start, n * -1.0f, 2 * reach + 2, &k)) continue;
        boundaries[count] = start - n * static_cast<float>(k);
        points[count] = pixelOf(boundaries[count]);
        ++count;
    }
    if (count < std::max<int32_t>(3, samples / 4)) return false;
    const float thickness = edgeThickness(crop, boundaries.data, count, n * -1.0f, thicknessLimit, runs.data, sorted.data);
    edge->module = std::max(1.0f, thickness);
    if (!robustFit(points.data, count, d, &edge->line)) return false;
    Vec normal{-edge->line.direction.y, edge->line.direction.x};
    edge->line.outward = dot(normal, n) < 0.0f ? normal * -1.0f : normal;
    return true;
}

// The L in its own frame: the corner k3, the unit directions from it along
// the two solid edges (e1 toward k0, e2 toward k2, so that e1 x e2 > 0 in
// image coordinates: the reading orientation), the two edges and a module.
struct LFrame {
    Vec k3;
    Vec e1, e2;
    SolidEdge edge1, edge2;
    float module;
};

bool buildFrame(const SolidEdge &a, const SolidEdge &b, const EdgeSeed &seedA, const EdgeSeed &seedB,
                LFrame *frame) {
    Vec k3{};
    if (!intersect(a.line, b.line, &k3)) return false;
    // Each edge runs away from the corner toward the middle of its seed.
    Vec midA = (toVec(seedA.a) + toVec(seedA.b)) * 0.5f;
    Vec midB = (toVec(seedB.a) + toVec(seedB.b)) * 0.5f;
    float alongA = dot(midA - k3, a.line.direction), alongB = dot(midB - k3, b.line.direction);
    if (std::fabs(alongA) < 1.0f || std::fabs(alongB) < 1.0f) return false;
    Vec eA = a.line.direction * (alongA < 0.0f ? -1.0f : 1.0f);
    Vec eB = b.line.direction * (alongB < 0.0f ? -1.0f : 1.0f);
    // The seed must lie on the symbol's side of the other edge, or the two
    // edges cross rather than meet in a corner.
    if (dot(midA - k3, b.line.outward) > 1.0f || dot(midB - k3, a.line.outward) > 1.0f) return false;
    const bool natural = cross(eA, eB) > 0.0f;
    frame->k3 = k3;
    frame->e1 = natural ? eA : eB;
    frame->e2 = natural ? eB : eA;
    frame->edge1 = natural ? a : b;
    frame->edge2 = natural ? b : a;
    frame->module = std::min(a.module, b.module);
    return true;
}

// How far the solid edge runs from the corner: the line half a module
// inside the edge is followed until a light stretch longer than a gap
// tolerance, and the last dark position is the end.
float followEdge(const ImageBuffer *crop, const LFrame &f, Vec along, Vec outward) {
    const float inset = std::max(0.0f, f.module * 0.5f - 0.5f);
    const float gapLimit = std::max(2.0f, 0.6f * f.module);
    const float limit = static_cast<float>(crop->width + crop->height) * 2.0f;
    float lastDark = 0.0f, gap = 0.0f;
    for (float t = 0.0f; t < limit; t += 0.5f) {
        int32_t v = darkness(crop, f.k3 + along * t - outward * inset);
        if (v < 0) break;
        if (v == 1) {
            lastDark = t;
            gap = 0.0f;
        } else if ((gap += 0.5f) > gapLimit) {
            break;
        }
    }
    return lastDark;
}

// The first gap of more than gapLimit empty bins ends the profile.
float profileExtent(const int32_t *bins, int32_t n, float gapLimit) {
    int32_t last = 0, empty = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (bins[i] > 0) {
            last = i;
            empty = 0;
        } else if (static_cast<float>(++empty) > gapLimit) {
            break;
        }
    }
    return static_cast<float>(last);
}

// Where one dark pixel falls in the oblique frame of the L, and whether it
// lies in the quadrant (or the second round's parallelogram).
struct ObliqueTest {
    const LFrame *frame;
    float det, limit1, limit2;

    bool at(int32_t x, int32_t y, float *a, float *b) const {
        Vec r = Vec{static_cast<float>(x), static_cast<float>(y)} - frame->k3;
        *a = cross(r, frame->e2) / det;
        *b = cross(frame->e1, r) / det;
        return !(*a < -2.0f || *b < -2.0f || *a > limit1 || *b > limit2);
    }
};

std::size_t profileBin(float v) { return static_cast<std::size_t>(std::max(0.0f, v + 0.5f)); }

// The bins from one end's to the other's, as a difference array.
void coverBins(int32_t *steps, std::size_t from, std::size_t to) {
    if (from > to) std::swap(from, to);
    ++steps[from];
    --steps[to + 1];
}

// One run of dark pixels of a row: a and b change monotonically along it,
// so the pixels that pass the test are one stretch, found from its ends, and
// the bins they fall in lie between the ends' bins. Neither coordinate moves
// more than 1 / DM_MIN_EDGE_SINE = 2 bins a pixel (the L's edges are
// at least 30 degrees apart), so covering the whole stretch of bins fills
// only gaps of at most two bins, which never end a profile (that takes more
// than three): the extents are those of the pixels' own bins.
void addRun(const ObliqueTest &test, int32_t y, int32_t first, int32_t last, int32_t *steps1, int32_t *steps2) {
    float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f;
    while (first <= last && !test.at(first, y, &a0, &b0)) ++first;
    if (first > last) return;
    while (last > first && !test.at(last, y, &a1, &b1)) --last;
    if (last == first) {
        a1 = a0;
        b1 = b0;
    }
    coverBins(steps1, profileBin(a0), profileBin(a1));
    coverBins(steps2, profileBin(b0), profileBin(b1));
}

// Difference array to bin counts (positive where some run covers the bin).
void accumulate(int32_t *bins, int32_t n) {
    for (int32_t i = 1; i < n; ++i) bins[i] += bins[i - 1];
}

// Narrows the columns [*from, *to] of a row to those where a linear
// coordinate f0 + slope * x can lie in [low, high]. The window is widened by
// a margin far beyond float rounding, so that every pixel the exact test
// would keep stays inside it.
void narrowColumns(double f0, double slope, double low, double high, int32_t *from, int32_t *to) {
    constexpr double MARGIN = 0.5; // in units of the coordinate
    low -= MARGIN;
    high += MARGIN;
    if (std::fabs(slope) < 1.0e-9) {
        if (f0 < low || f0 > high) *to = *from - 1;
        return;
    }
    double x0 = (low - f0) / slope, x1 = (high - f0) / slope;
    if (x0 > x1) std::swap(x0, x1);
    if (x0 > static_cast<double>(*from)) *from = static_cast<int32_t>(std::min(std::floor(x0) - 1.0, 1.0e9));
    if (x1 < static_cast<double>(*to)) *to = static_cast<int32_t>(std::max(std::ceil(x1) + 1.0, -1.0e9));
}

// The shortest extent along an edge that a symbol can have.
float shortestSide(const LFrame &f) { return std::max(6.0f, DM_MIN_SIDE_MODULES * f.module) * 0.999f; }

// How far the dark content reaches along the two edges, in the oblique
// frame of the L: the profiles of all dark pixels in the L's quadrant, cut
// at the first wide gap; a second round keeps only the pixels within the
// first round's extents, so clutter beside the symbol drops out. Each row
// visits only the columns that can lie in the quadrant (or the second
// round's parallelogram), a run of dark pixels at a time. The second round
// only ever empties bins, so its extents are at most the first's: when the
// first already leaves a side shorter than any symbol's, the second is not
// run (the extents are refused either way).
bool contentExtents(const ImageBuffer *crop, const LFrame &f, float *along1, float *along2) {
    const float det = cross(f.e1, f.e2);
    if (std::fabs(det) < DM_MIN_EDGE_SINE) return false;
    const int32_t bins = 2 * (crop->width + crop->height) + 4;
    HeapArray<int32_t> profile1, profile2;
    // One more entry each for the difference arrays' ends.
    if (!profile1.allocate(static_cast<std::size_t>(bins) + 1) || !profile2.allocate(static_cast<std::size_t>(bins) + 1))
        return false;
    const float gapLimit = std::max(3.0f, 2.0f * f.module);
    ObliqueTest test{&f, det, static_cast<float>(bins - 1), static_cast<float>(bins - 1)};
    const double slopeA = f.e2.y / static_cast<double>(det), slopeB = -f.e1.y / static_cast<double>(det);
    for (int round = 0; round < 2; ++round) {
        std::fill(profile1.data, profile1.data + bins + 1, 0);
        std::fill(profile2.data, profile2.data + bins + 1, 0);
        for (int32_t y = 0; y < crop->height; ++y) {
            // a = (x - k3.x) e2.y / det - (y - k3.y) e2.x / det, and b likewise.
            const double ry = static_cast<double>(y) - f.k3.y;
            const double a0 = (-f.k3.x * static_cast<double>(f.e2.y) - ry * f.e2.x) / det;
            const double b0 = (f.e1.x * ry + f.k3.x * static_cast<double>(f.e1.y)) / det;
            int32_t from = 0, to = crop->width - 1;
            narrowColumns(a0, slopeA, -2.0, test.limit1, &from, &to);
            narrowColumns(b0, slopeB, -2.0, test.limit2, &from, &to);
            from = std::max(from, 0);
            to = std::min(to, crop->width - 1);
            const uint8_t *row = crop->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes);
            for (int32_t x = from; x <= to;) {
                const void *dark = std::memchr(row + x, 0, static_cast<std::size_t>(to - x + 1));
                if (dark == nullptr) break;
                const int32_t first = static_cast<int32_t>(static_cast<const uint8_t *>(dark) - row);
                x = darkRunEnd(row, first, to + 1);
                addRun(test, y, first, x - 1, profile1.data, profile2.data);
            }
        }
        accumulate(profile1.data, bins);
        accumulate(profile2.data, bins);
        *along1 = profileExtent(profile1.data, bins, gapLimit);
        *along2 = profileExtent(profile2.data, bins, gapLimit);
        if (std::min(*along1, *along2) < shortestSide(f)) break;
        test.limit1 = std::min(test.limit1, *along1 + gapLimit + 1.0f);
        test.limit2 = std::min(test.limit2, *along2 + gapLimit + 1.0f);
    }
    return true;
}

// One timing edge: from outside the hypothesised edge (from `from` along
// `along` for `span` pixels) the first dark pixel inward. Dark timing
// modules reach the edge and light ones leave a dent of a module or more,
// so only the points near the outermost ones are fitted.
bool fitTimingEdge(const ImageBuffer *crop, Vec from, Vec along, float span, Vec outwardHint, float module,
                   EdgeLine *edge) {
    Vec n{-along.y, along.x};
    if (dot(n, outwardHint) < 0.0f) n = n * -1.0f;
    const float reach = std::max(3.0f, 1.5f * module);
    const int32_t steps = static_cast<int32_t>(2.0f * reach + 2.0f * module);
    const int32_t first = static_cast<int32_t>(1.5f * module), last = static_cast<int32_t>(span - 1.5f * module);
    if (last - first < 6) return false;
    const std::size_t capacity = static_cast<std::size_t>(last - first + 1);
    HeapArray<Point> points;
    HeapArray<int32_t> depths, sorted;
    if (!points.allocate(capacity) || !depths.allocate(capacity) || !sorted.allocate(capacity)) return false;
    int32_t count = 0;
    for (int32_t t = first; t <= last; ++t) {
        Vec start = from + along * static_cast<float>(t) + n * reach;
        int32_t k = 0;
        if (!firstDarkAlong(crop, start, n * -1.0f, steps, &k)) continue;
        points[count] = pixelOf(start - n * static_cast<float>(k));
        depths[count] = k;
        sorted[count] = k;
        ++count;
    }
    if (count < 6) return false;
    const float outermost = percentile(sorted.data, count, 0.1f);
    const float keepDepth = outermost + std::max(1.0f, 0.5f * module);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (static_cast<float>(depths[i]) <= keepDepth) points[kept++] = points[i];
    if (kept < 4 || !robustFit(points.data, kept, along, edge)) return false;
    edge->outward = n;
    return true;
}

// Writes k0..k3 rounded to pixels; false when it repeats an earlier entry.
bool appendCorners(Point out[][4], int32_t *n, Vec k0, Vec k1, Vec k2, Vec k3) {
    if (*n >= DM_MAX_CORNER_HYPOTHESES) return false;
    Point q[4] = {pixelOf(k0), pixelOf(k1), pixelOf(k2), pixelOf(k3)};
    for (int32_t i = 0; i < *n; ++i) {
        bool same = true;
        for (int c = 0; c < 4; ++c)
            same = same && std::abs(out[i][c].x - q[c].x) <= 1 && std::abs(out[i][c].y - q[c].y) <= 1;
        if (same) return false;
    }
    std::copy(q, q + 4, out[*n]);
    ++*n;
    return true;
}

// The quadrilateral from the timing edges: the top edge searched from k0
// and the right edge from k2, both guided by the parallelogram, and the
// corners re-taken where the four edges cross. False when an edge is not
// found or a corner moves implausibly far.
bool timingCorners(const ImageBuffer *crop, const LFrame &f, Vec k0, Vec k2, Vec *c0, Vec *c1, Vec *c2) {
    const float len1 = length(k0 - f.k3), len2 = length(k2 - f.k3);
    EdgeLine top{}, right{};
    if (!fitTimingEdge(crop, k0, f.e2, len2, f.e1, f.module, &top)) return false;
    if (!fitTimingEdge(crop, k2, f.e1, len1, f.e2, f.module, &right)) return false;
    Vec k1 = k0 + (k2 - f.k3);
    if (!intersect(top, right, c1) || !intersect(f.edge1.line, top, c0) || !intersect(f.edge2.line, right, c2))
        return false;
    const float tolerance = 2.0f * f.module + 3.0f;
    return length(*c0 - k0) <= tolerance && length(*c2 - k2) <= tolerance && length(*c1 - k1) <= 2.0f * tolerance;
}

// Share of dark samples on a grid over the parallelogram of the L.
float darkShare(const ImageBuffer *crop, const LFrame &f, float along1, float along2) {
    int32_t dark = 0, total = 0;
    for (int32_t i = 0; i < DM_DENSITY_GRID; ++i)
        for (int32_t j = 0; j < DM_DENSITY_GRID; ++j) {
            const float a = (static_cast<float>(i) + 0.5f) / DM_DENSITY_GRID * along1;
            const float b = (static_cast<float>(j) + 0.5f) / DM_DENSITY_GRID * along2;
            const int32_t v = darkness(crop, f.k3 + f.e1 * a + f.e2 * b);
            if (v < 0) continue;
            ++total;
            dark += v;
        }
    return total > 0 ? static_cast<float>(dark) / static_cast<float>(total) : 0.0f;
}

// Runs of dark and light along a line (samples outside the crop skipped).
int32_t runsAlong(const ImageBuffer *crop, Vec from, Vec along, float span) {
    int32_t runs = 0, previous = -1;
    for (float t = 0.0f; t <= span; t += 0.5f) {
        const int32_t v = darkness(crop, from + along * t);
        if (v < 0 || v == previous) continue;
        ++runs;
        previous = v;
    }
    return runs;
}

// A cheap look before any decoding: the parallelogram of the L must be
// neither solid nor empty, and the lines half a module inside its two other
// sides, where the timing patterns alternate, must change colour a few
// times (a bare corner or a blob does not).
bool looksLikeSymbol(const ImageBuffer *crop, const LFrame &f, float along1, float along2) {
    const float share = darkShare(crop, f, along1, along2);
    if (share < DM_MIN_DARK_SHARE || share > DM_MAX_DARK_SHARE) return false;
    const float inset = std::max(0.0f, f.module * 0.5f - 0.5f);
    const Vec k0 = f.k3 + f.e1 * along1, k2 = f.k3 + f.e2 * along2;
    return runsAlong(crop, k0 - f.e1 * inset, f.e2, along2) >= DM_MIN_TIMING_RUNS &&
           runsAlong(crop, k2 - f.e2 * inset, f.e1, along1) >= DM_MIN_TIMING_RUNS;
}

// The hypotheses of one pair of extents: the parallelogram, then the
// timing-edge quadrilateral. (A mirror-image print needs no hypotheses of
// its own: the sampler reads k0 and k2 either way round.)
int32_t hypothesesFromExtents(const ImageBuffer *crop, const LFrame &f, float along1, float along2, Point out[][4]) {
    const float shortest = std::min(along1, along2), longest = std::max(along1, along2);
    if (shortest < shortestSide(f)) return 0;
    if (longest > DM_MAX_SIDE_RATIO * shortest) return 0;
    if (!looksLikeSymbol(crop, f, along1, along2)) return DM_NOT_A_SYMBOL;
    const Vec k3 = f.k3, k0 = k3 + f.e1 * along1, k2 = k3 + f.e2 * along2, k1 = k0 + (k2 - k3);
    int32_t n = 0;
    appendCorners(out, &n, k0, k1, k2, k3);
    Vec c0{}, c1{}, c2{};
    if (timingCorners(crop, f, k0, k2, &c0, &c1, &c2)) appendCorners(out, &n, c0, c1, c2, k3);
    return n;
}

float angleOf(Vec direction) {
    if (std::fabs(direction.x) < 1.0e-6f) return 90.0f;
    return std::atan(direction.y / direction.x) * 180.0f / DM_PI;
}

} // namespace

bool walkFirstDark(const ImageBuffer *crop, float startX, float startY, float stepX, float stepY, int32_t steps,
                   int32_t *at) {
    return usable(crop) && at != nullptr && firstDarkAlong(crop, {startX, startY}, {stepX, stepY}, steps, at);
}

int32_t walkDarkRunEnd(const ImageBuffer *crop, float startX, float startY, float stepX, float stepY, int32_t from,
                       int32_t limit) {
    if (!usable(crop)) return from;
    return darkRunAlong(crop, {startX, startY}, {stepX, stepY}, from, limit);
}

bool fitEdgeAngle(const ImageBuffer *crop, const EdgeSeed &seed, float *angle) {
    if (!usable(crop) || angle == nullptr) return false;
    SolidEdge edge{};
    if (!fitSolidEdge(crop, seed, &edge)) return false;
    *angle = angleOf(edge.line.direction);
    return true;
}

namespace {

// The L of two fitted edges and how far it runs along each: what both
// builders start from. False when the edges do not form an L.
struct FittedL {
    LFrame f;
    float along1, along2;
};

bool fitL(const ImageBuffer *crop, const EdgeSeed &first, const EdgeSeed &second, FittedL &l, float *edgeAngle) {
    SolidEdge a{}, b{};
    if (!fitSolidEdge(crop, first, &a) || !fitSolidEdge(crop, second, &b)) return false;
    if (edgeAngle != nullptr) *edgeAngle = angleOf(a.line.direction);
    if (!buildFrame(a, b, first, second, &l.f)) return false;
    l.along1 = followEdge(crop, l.f, l.f.e1, l.f.edge1.line.outward);
    l.along2 = followEdge(crop, l.f, l.f.e2, l.f.edge2.line.outward);
    return true;
}

int32_t hypothesesOfL(const ImageBuffer *crop, const FittedL &l, int32_t builder, Point out[][4]) {
    const LFrame &f = l.f;
    float along1 = l.along1, along2 = l.along2;
    if (builder == 1) {
        // The content extents serve an edge broken short; the other edge
        // must still run the length of a symbol side.
        if (std::max(along1, along2) < DM_MIN_SIDE_MODULES * f.module) return 0;
        if (!contentExtents(crop, f, &along1, &along2)) return 0;
    }
    return hypothesesFromExtents(crop, f, along1, along2, out);
}

} // namespace

int32_t buildCornerHypotheses(const ImageBuffer *crop, const EdgeSeed &first, const EdgeSeed &second,
                              int32_t builder, Point out[][4], float *edgeAngle) {
    if (!usable(crop) || out == nullptr) return 0;
    FittedL l{};
    if (!fitL(crop, first, second, l, edgeAngle)) return 0;
    return hypothesesOfL(crop, l, builder, out);
}

StatusCode tryCornerHypotheses(const ImageBuffer *crop, const EdgeSeed &first, const EdgeSeed &second,
                               const CornerTrial &trial, bool *located, float *edgeAngle) {
    if (!usable(crop) || trial.run == nullptr) return STATUS_FAILED;
    FittedL l{};
    if (!fitL(crop, first, second, l, edgeAngle)) return STATUS_FAILED;
    for (int32_t builder = 0; builder < 2; ++builder) {
        Point hypotheses[DM_MAX_CORNER_HYPOTHESES][4];
        const int32_t n = hypothesesOfL(crop, l, builder, hypotheses);
        if (n == DM_NOT_A_SYMBOL && builder == 0) break;
        if (n > 0 && located != nullptr) *located = true;
        for (int32_t i = 0; i < n; ++i) {
            const StatusCode status = trial.run(trial.context, hypotheses[i]);
            if (status != STATUS_FAILED) return status;
        }
    }
    return STATUS_FAILED;
}

// ---- Outline search -----------------------------------------------------------

namespace {

constexpr int32_t DM_OUTLINE_MIN_SIDE = 10;     // pixels
// A solid side of the outline is at least this share of the longest side.
constexpr float DM_OUTLINE_SIDE_RATIO = 7.5f;
constexpr int32_t DM_OUTLINE_MIN_CROP = 12;     // pixels on either side
// The outline labels every pixel of the crop; larger crops than this (far
// beyond any symbol) are not searched.
constexpr int64_t DM_OUTLINE_MAX_PIXELS = int64_t{1} << 24;
constexpr float DM_OUTLINE_SOLIDITY = 0.85f;    // share of a solid side that is dark
constexpr float DM_OUTLINE_MERGE_COSINE = 0.978f; // hull edges within 12 degrees form one side

// Row extremes of every dark pixel: the convex outline of a set is
// the outline of its leftmost and rightmost pixel in every row.
int32_t rowExtremes(const ImageBuffer *crop, Point *points) {
    auto chosen = [&](int32_t x, int32_t y) { return sampleAt(crop, {x, y}) == 0; };
    int32_t n = 0;
    for (int32_t y = 0; y < crop->height; ++y) {
        int32_t left = 0, right = crop->width - 1;
        while (left < crop->width && !chosen(left, y)) ++left;
        if (left == crop->width) continue;
        while (!chosen(right, y)) --right;
        points[n++] = {left, y};
        if (right != left) points[n++] = {right, y};
    }
    return n;
}

int64_t turn(Point o, Point a, Point b) {
    return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain over points sorted by row then column (the order
// rowExtremes produces is sorted by row; columns are sorted here per row).
int32_t convexHull(Point *points, int32_t n, Point *hull) {
    std::sort(points, points + n, [](Point p, Point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
    if (n < 3) return 0;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (int32_t i = n - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    return k - 1;
}

struct OutlineSide {
    Vec from, to;
    float length;
    float solidity;
};

// Share of a side, between 10 and 90 percent of its length, that has a
// dark pixel on it or one pixel inside it.
float sideSolidity(const ImageBuffer *crop, Vec from, Vec to, Vec inward) {
    float len = length(to - from);
    Vec d = (to - from) * (1.0f / len);
    int32_t total = 0, dark = 0;
    for (float t = 0.1f * len; t <= 0.9f * len; t += 1.0f) {
        Vec p = from + d * t;
        ++total;
        if (darkness(crop, p) == 1 || darkness(crop, p + inward) == 1) ++dark;
    }
    return total > 0 ? static_cast<float>(dark) / static_cast<float>(total) : 0.0f;
}

// Joins runs of nearly collinear hull edges into sides, starting at the
// sharpest turn so that no side is split at the start.
int32_t hullSides(const ImageBuffer *crop, const Point *hull, int32_t n, OutlineSide *sides) {
    int32_t start = 0;
    float sharpest = 2.0f;
    for (int32_t i = 0; i < n; ++i) {
        Vec in = toVec(hull[i]) - toVec(hull[(i + n - 1) % n]), out = toVec(hull[(i + 1) % n]) - toVec(hull[i]);
        float c = dot(in, out) / (length(in) * length(out));
        if (c < sharpest) {
            sharpest = c;
            start = i;
        }
    }
    Vec centroid{0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) centroid = centroid + toVec(hull[i]);
    centroid = centroid * (1.0f / static_cast<float>(n));
    int32_t count = 0;
    int32_t i = 0;
    while (i < n) {
        Vec from = toVec(hull[(start + i) % n]);
        int32_t j = i + 1;
        Vec to = toVec(hull[(start + j) % n]);
        while (j < n) {
            Vec next = toVec(hull[(start + j + 1) % n]);
            Vec side = to - from, edge = next - to;
            if (dot(side, edge) < DM_OUTLINE_MERGE_COSINE * length(side) * length(edge)) break;
            to = next;
            ++j;
        }
        float len = length(to - from);
        if (len >= static_cast<float>(DM_OUTLINE_MIN_SIDE)) {
            Vec d = (to - from) * (1.0f / len);
            Vec inward{-d.y, d.x};
            if (dot(inward, centroid - from) < 0.0f) inward = inward * -1.0f;
            sides[count++] = {from, to, len, sideSolidity(crop, from, to, inward)};
        }
        i = j;
    }
    return count;
}

EdgeSeed seedFromSide(const OutlineSide &s, Vec centroid) {
    Vec d = (s.to - s.from) * (1.0f / s.length);
    Vec out{-d.y, d.x};
    if (dot(out, centroid - s.from) > 0.0f) out = out * -1.0f;
    Vec a = s.from + d * (0.1f * s.length) - out, b = s.to - d * (0.1f * s.length) - out;
    return {pixelOf(a), pixelOf(b), static_cast<int32_t>(std::lround(out.x * 16.0f)),
            static_cast<int32_t>(std::lround(out.y * 16.0f)), 3};
}

// A pair of solid sides that meet near their ends at a corner.
bool sidesMeet(const OutlineSide &p, const OutlineSide &q) {
    Vec dp = (p.to - p.from) * (1.0f / p.length), dq = (q.to - q.from) * (1.0f / q.length);
    float c = cross(dp, dq);
    if (std::fabs(c) < 0.7f) return false;
    float t = cross(q.from - p.from, dq) / c;
    Vec at = p.from + dp * t;
    float nearP = std::min(length(at - p.from), length(at - p.to));
    float nearQ = std::min(length(at - q.from), length(at - q.to));
    return nearP <= 0.25f * p.length + 4.0f && nearQ <= 0.25f * q.length + 4.0f;
}

// The dark pixels the outline is taken of: the component with the largest
// box (of those of at least COMPONENT_BOX_MIN_AREA pixels; ties go to the
// one met first in raster order) when the crop can be labelled, else every
// dark pixel.
bool outlinePoints(const ImageBuffer *crop, HeapArray<Point> &points, int32_t *n, DarkContent &content) {
    if (!points.allocate(2 * static_cast<std::size_t>(crop->height))) return false;
    DarkComponents components;
    int32_t best = -1;
    int64_t bestArea = -1;
    content = {true, 0, {0, crop->width - 1, 0, crop->height - 1}};
    if (findDarkComponents(crop, COMPONENT_BOX_MIN_AREA, components, /*keepRuns=*/true))
        for (int32_t i = 0; i < components.count; ++i) {
            const DarkComponent &c = components.kept[static_cast<std::size_t>(i)];
            const int64_t area = int64_t{c.xMax - c.xMin + 1} * (c.yMax - c.yMin + 1);
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }
    content.count = components.count;
    if (components.count >= 2) {
        const DarkComponent &c = components.kept[static_cast<std::size_t>(best)];
        content.largest = {c.xMin, c.xMax, c.yMin, c.yMax};
    }
    *n = best >= 0 ? componentRowExtremes(crop, components, best, points.data) : -1;
    if (*n < 0) *n = rowExtremes(crop, points.data);
    return true;
}

struct SidePair {
    int32_t p = -1, q = -1;
    float score = 0.0f;
};

// The two best pairs of solid sides that meet (longest together first).
// A symbol's outline has two solid sides, or three when a notch splits
// one; a dark blob has solid sides all round and gives none.
int32_t bestSolidPairs(const OutlineSide *sides, int32_t n, SidePair best[2]) {
    float longest = 0.0f;
    for (int32_t i = 0; i < n; ++i) longest = std::max(longest, sides[i].length);
    auto solid = [&](const OutlineSide &s) {
        return s.solidity >= DM_OUTLINE_SOLIDITY && s.length * DM_OUTLINE_SIDE_RATIO >= longest;
    };
    int32_t solidSides = 0;
    for (int32_t i = 0; i < n; ++i) solidSides += solid(sides[i]) ? 1 : 0;
    if (solidSides < 2 || solidSides > 3) return 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            if (!solid(sides[i]) || !solid(sides[j]) || !sidesMeet(sides[i], sides[j])) continue;
            const SidePair pair{i, j, sides[i].length + sides[j].length};
            if (pair.score > best[0].score) {
                best[1] = best[0];
                best[0] = pair;
            } else if (pair.score > best[1].score) {
                best[1] = pair;
            }
        }
    return (best[0].p >= 0 ? 1 : 0) + (best[1].p >= 0 ? 1 : 0);
}

} // namespace

int32_t findOutlineEdges(const ImageBuffer *crop, EdgeSeed seeds[][2], int32_t maxPairs, DarkContent *content) {
    if (!usable(crop) || crop->width < DM_OUTLINE_MIN_CROP || crop->height < DM_OUTLINE_MIN_CROP || maxPairs < 1 ||
        int64_t{crop->width} * crop->height > DM_OUTLINE_MAX_PIXELS)
        return 0;
    HeapArray<Point> points, hull;
    int32_t n = 0;
    DarkContent found;
    const bool outlined = outlinePoints(crop, points, &n, found);
    if (content != nullptr) *content = found;
    if (!outlined || n < 3) return 0;
    if (!hull.allocate(static_cast<std::size_t>(2 * n + 1))) return 0;
    const int32_t corners = convexHull(points.data, n, hull.data);
    if (corners < 3) return 0;
    HeapArray<OutlineSide> sides;
    if (!sides.allocate(static_cast<std::size_t>(corners))) return 0;
    const int32_t sideCount = hullSides(crop, hull.data, corners, sides.data);
    Vec centroid{0.0f, 0.0f};
    for (int32_t i = 0; i < corners; ++i) centroid = centroid + toVec(hull[i]);
    centroid = centroid * (1.0f / static_cast<float>(corners));
    SidePair best[2];
    const int32_t pairs = std::min(bestSolidPairs(sides.data, sideCount, best), maxPairs);
    for (int32_t i = 0; i < pairs; ++i) {
        seeds[i][0] = seedFromSide(sides[best[i].p], centroid);
        seeds[i][1] = seedFromSide(sides[best[i].q], centroid);
    }
    return pairs;
}

} // namespace vyko
