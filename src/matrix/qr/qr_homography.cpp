// QR geometry, homography sampling: the module grid of a photographed symbol
// located from its finder, alignment and timing patterns (ISO/IEC 18004).
#include "matrix/qr/qr_homography.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/deadline.h"
#include "matrix/qr/qr_format.h"
#include "matrix/qr/qr_geometry.h"
#include "matrix/qr/qr_symbol.h"
#include "matrix/qr/qr_tables.h"
#include "matrix/walks.h"

namespace vyko {

namespace {

// Centroid windows, in modules: the 3 x 3 core of a finder pattern reaches
// 2.12 modules from its centre and its ring starts at 2.5; the alignment
// pattern's core reaches 0.71, its ring starts at 1.5.
constexpr double QR_FINDER_CORE_RADIUS = 2.2;
constexpr double QR_ALIGNMENT_CORE_RADIUS = 1.1;
// The bottom-right alignment pattern is searched this far (modules) from
// where the finder patterns put it; the others, predicted by a fitted
// homography, much closer.
constexpr double QR_FIRST_ALIGNMENT_REACH = 7.0;
constexpr double QR_OTHER_ALIGNMENT_REACH = 2.5;
// Of the 25 module samples of a found alignment pattern, at most two may
// disagree (blur, a neighbouring module run into the ring).
constexpr int32_t QR_ALIGNMENT_MIN_MATCHES = 23;
// Valid sizes tried around the estimate from the finder patterns.
constexpr int32_t QR_SIZE_TRIES = 3;
// Refits take the finder corners while the timing and alignment patterns
// give fewer points than this.
constexpr int32_t QR_CORNERS_UNTIL_POINTS = 24;
// The share of timing modules a cornered grid of the right size meets.
constexpr double QR_MIN_TIMING_AGREEMENT = 0.7;
// Rounds of timing-pattern refits of one grid.
constexpr int32_t QR_REFIT_ROUNDS = 3;
// Samples per module along a timing pattern.
constexpr int32_t QR_TIMING_SAMPLES = 8;

bool insideCrop(const ImageBuffer *crop, double x, double y) {
    return x >= 0.0 && y >= 0.0 && x < crop->width && y < crop->height;
}

bool darkAt(const ImageBuffer *crop, double x, double y) {
    const auto ix = static_cast<std::size_t>(x), iy = static_cast<std::size_t>(y);
    return crop->pixels[iy * static_cast<std::size_t>(crop->rowBytes) +
                        ix * static_cast<std::size_t>(crop->channels)] == 0;
}

double distance(QrPointF a, QrPointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Middles of the runs of the two timing patterns, module by module from the
// separator next to the corner pattern, and their numbers.
struct TimingWalks {
    QrPointF row[QR_MAX_SIZE], column[QR_MAX_SIZE];
    int32_t rowRuns, columnRuns;
};

// The three finder patterns in symbol orientation, with the module size
// measured on each toward its neighbours.
struct FinderFrame {
    QrPointF tl, tr, bl;
    double moduleTl, moduleTr, moduleBl;
    double estimatedSize;
    TimingWalks timing;
    // Outer corners of each pattern (tl, tr, bl), where all four were found.
    QrPointF corners[3][4];
    bool hasCorners[3];
};

QrPointF runMiddlePoint(const RunSegment &run) {
    return {(run.x0 + run.x1) / 2.0 + 0.5, (run.y0 + run.y1) / 2.0 + 0.5};
}

// The module size on a pattern toward another point: the walk from the
// centre crosses the dark core (1.5 modules), the light ring and the dark
// ring (one module each), and its edge lies 3.5 modules out. 0 when the
// walk does not show those three runs in plausible proportions.
double moduleToward(const ImageBuffer *crop, QrPointF centre, QrPointF toward) {
    if (!insideCrop(crop, centre.x, centre.y) || !insideCrop(crop, toward.x, toward.y)) return 0.0;
    const Point s{static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y)};
    const Point e{static_cast<int32_t>(toward.x), static_cast<int32_t>(toward.y)};
    if (!darkAt(crop, s.x, s.y)) return 0.0;
    RunSegment runs[3];
    const int32_t limit = 4;
    if (runsAlongSegment(s, crop, e, runs, &limit) != 3 || runs[0].colour != 0) return 0.0;
    // The middle of the dark ring, 3 modules out, whatever the threshold
    // did to the ring's width.
    const QrPointF ring = runMiddlePoint(runs[2]);
    const double total = runs[0].length + runs[1].length + runs[2].length;
    // Light ring and dark ring about one module each of the 3.5.
    for (int32_t i = 1; i < 3; ++i)
        if (runs[i].length == 0 || runs[i].length > 0.55 * total) return 0.0;
    return distance(centre, ring) / 3.0;
}

double meanOfMeasured(double a, double b) {
    if (a > 0.0 && b > 0.0) return (a + b) / 2.0;
    return a > 0.0 ? a : b;
}

QrPointF candidateCentre(const QrFinderCandidate &c) { return {c.centre.x + 0.5, c.centre.y + 0.5}; }

// A candidate's module size from its extents (between one and sqrt 2 times
// the true size, whatever the rotation), when the walks cannot tell.
double extentModule(const QrFinderCandidate &c) {
    const int32_t across = c.right.x - c.left.x, down = c.bottom.y - c.top.y + 1;
    return (across > down ? across : down) / 7.0;
}

// The timing pattern between two finder patterns, walked from the middle of
// one separator module to the other: light, then dark and light in turn,
// size - 14 runs in all. From the finder centres (3.5 modules in from the
// corner) the row of the pattern lies 3 modules further along `across`
// and the separators 4 modules toward each other along `along`.
struct TimingLine {
    Point start, end;
    int32_t runs; // runs met, 0 when the walk leaves the crop
};

QrPointF unitVector(QrPointF from, QrPointF to) {
    const double d = distance(from, to);
    return d > 0.0 ? QrPointF{(to.x - from.x) / d, (to.y - from.y) / d} : QrPointF{0.0, 0.0};
}

// The module size of the pattern at `centre` in direction `unit`, or
// `fallback` when the walk cannot tell.
double moduleAlong(const ImageBuffer *crop, QrPointF centre, QrPointF unit, double fallback) {
    const double reach = 8.0 * fallback;
    const double m = moduleToward(crop, centre, {centre.x + reach * unit.x, centre.y + reach * unit.y});
    return m > 0.0 ? m : fallback;
}

TimingLine timingLine(const ImageBuffer *crop, QrPointF a, double moduleA, QrPointF b, double moduleB,
                      QrPointF across, RunSegment *runs) {
    const QrPointF along = unitVector(a, b);
    // Across the line the module size of each pattern is measured on its own:
    // under a slant it differs from the size along the line.
    const double acrossA = moduleAlong(crop, a, across, moduleA), acrossB = moduleAlong(crop, b, across, moduleB);
    const QrPointF s{a.x + 4.0 * moduleA * along.x + 3.0 * acrossA * across.x,
                     a.y + 4.0 * moduleA * along.y + 3.0 * acrossA * across.y};
    const QrPointF e{b.x - 4.0 * moduleB * along.x + 3.0 * acrossB * across.x,
                     b.y - 4.0 * moduleB * along.y + 3.0 * acrossB * across.y};
    TimingLine line{{static_cast<int32_t>(s.x), static_cast<int32_t>(s.y)},
                    {static_cast<int32_t>(e.x), static_cast<int32_t>(e.y)},
                    0};
    if (!insideCrop(crop, s.x, s.y) || !insideCrop(crop, e.x, e.y)) return line;
    const int32_t limit = QR_MAX_SIZE - 14 + 2;
    const int32_t n = runsAlongSegment(line.start, crop, line.end, runs, &limit);
    line.runs = n > 0 ? n : 0;
    return line;
}

// ---- Finder pattern corners ------------------------------------------------------

// Where a walk from `start` in unit steps `dir` (pixels) leaves the dark
// outer ring of a finder pattern, at most `reach` pixels out. From the dark
// core the walk crosses the rest of the core, the light ring and the dark
// ring; from the light ring only the dark ring. The rings must be of about
// equal width (a module each). The point lies half way between the last
// dark and the first light sample.
bool ringEdge(const ImageBuffer *crop, QrPointF start, QrPointF dir, double reach, QrPointF *point) {
    constexpr double step = 0.5;
    if (!insideCrop(crop, start.x, start.y)) return false;
    const bool fromCore = darkAt(crop, start.x, start.y);
    // Positions where the colour changed, after the start.
    double changes[4];
    int32_t count = 0;
    bool colour = fromCore;
    const int32_t needed = fromCore ? 3 : 2;
    for (double t = step; t <= reach && count < needed; t += step) {
        const double x = start.x + t * dir.x, y = start.y + t * dir.y;
        if (!insideCrop(crop, x, y)) return false;
        const bool dark = darkAt(crop, x, y);
        if (dark != colour) changes[count++] = t - step / 2.0;
        colour = dark;
    }
    if (count < needed) return false;
    if (fromCore) {
        const double light = changes[1] - changes[0], ring = changes[2] - changes[1];
        if (light > 2.5 * ring || ring > 2.5 * light) return false;
    }
    const double at = changes[needed - 1];
    *point = {start.x + at * dir.x, start.y + at * dir.y};
    return true;
}

struct LineF {
    QrPointF point, dir; // a point on the line and its unit direction
};

QrPointF meanPoint(const QrPointF *p, int32_t count) {
    QrPointF m{0.0, 0.0};
    for (int32_t i = 0; i < count; ++i) {
        m.x += p[i].x;
        m.y += p[i].y;
    }
    return {m.x / count, m.y / count};
}

// Total least squares line through the points.
bool fitLineF(const QrPointF *p, int32_t count, LineF *line) {
    if (count < 2) return false;
    const QrPointF mean = meanPoint(p, count);
    const double mx = mean.x, my = mean.y;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double dx = p[i].x - mx, dy = p[i].y - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    *line = {{mx, my}, {std::cos(angle), std::sin(angle)}};
    return sxx + syy > 0.0;
}

bool intersect(const LineF &a, const LineF &b, QrPointF *at) {
    const double den = a.dir.x * b.dir.y - a.dir.y * b.dir.x;
    if (!(std::fabs(den) > 1e-6)) return false;
    const double t = ((b.point.x - a.point.x) * b.dir.y - (b.point.y - a.point.y) * b.dir.x) / den;
    *at = {a.point.x + t * a.dir.x, a.point.y + t * a.dir.y};
    return std::isfinite(at->x) && std::isfinite(at->y);
}

// The four outer corners of a finder pattern, in the order of its module
// coordinates (0, 0), (7, 0), (7, 7), (0, 7), from walks out of the pattern
// across each side, parallel to the grid steps ex and ey (pixels per
// module), at five offsets along the side.
bool finderCorners(const ImageBuffer *crop, QrPointF centre, QrPointF ex, QrPointF ey, QrPointF corners[4]) {
    const double lx = std::hypot(ex.x, ex.y), ly = std::hypot(ey.x, ey.y);
    if (!(lx > 0.0) || !(ly > 0.0)) return false;
    const QrPointF ux{ex.x / lx, ex.y / lx}, uy{ey.x / ly, ey.y / ly};
    // Sides: -x (left), -y (top), +x (right), +y (bottom).
    const QrPointF outward[4] = {{-ux.x, -ux.y}, {-uy.x, -uy.y}, {ux.x, ux.y}, {uy.x, uy.y}};
    const QrPointF along[4] = {ey, ex, ey, ex};
    const double length[4] = {lx, ly, lx, ly};
    LineF sides[4];
    for (int32_t side = 0; side < 4; ++side) {
        QrPointF points[5];
        int32_t count = 0;
        for (int32_t t = -2; t <= 2; ++t) {
            const QrPointF start{centre.x + t * along[side].x, centre.y + t * along[side].y};
            const double m = length[side];
            if (ringEdge(crop, start, outward[side], 6.0 * m, &points[count])) ++count;
        }
        if (count < 3 || !fitLineF(points, count, &sides[side])) return false;
    }
    if (!intersect(sides[0], sides[1], &corners[0]) || !intersect(sides[1], sides[2], &corners[1]) ||
        !intersect(sides[2], sides[3], &corners[2]) || !intersect(sides[3], sides[0], &corners[3]))
        return false;
    // A pattern too small for its walks (modules of two or three pixels,
    // blur) can give lines off its sides: the corners must make a square of
    // about seven modules around the centre.
    for (int32_t k = 0; k < 4; ++k) {
        const double side = distance(corners[k], corners[(k + 1) % 4]), expected = 7.0 * (k % 2 == 0 ? lx : ly);
        if (side < 0.6 * expected || side > 1.6 * expected) return false;
    }
    const QrPointF middle{(corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4.0,
                          (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4.0};
    return distance(middle, centre) <= (lx + ly) / 2.0;
}

bool frameFromCandidates(const ImageBuffer *crop, const QrFinderCandidate three[3], FinderFrame *f) {
    QrPointF c[3];
    for (int32_t i = 0; i < 3; ++i) c[i] = candidateCentre(three[i]);
    const double sides[3] = {distance(c[1], c[2]), distance(c[0], c[2]), distance(c[0], c[1])};
    int32_t k = 0;
    for (int32_t i = 1; i < 3; ++i)
        if (sides[i] > sides[k]) k = i;
    int32_t p = (k + 1) % 3, q = (k + 2) % 3;
    // With y pointing down, the x axis turns into the y axis clockwise; a
    // mirror image turns the other way and is left to the transposed read.
    if ((c[p].x - c[k].x) * (c[q].y - c[k].y) - (c[p].y - c[k].y) * (c[q].x - c[k].x) < 0.0) std::swap(p, q);
    const int32_t order[3] = {k, p, q};
    QrPointF refined[3];
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t at = order[i];
        double m = meanOfMeasured(moduleToward(crop, c[at], c[order[(i + 1) % 3]]),
                                  moduleToward(crop, c[at], c[order[(i + 2) % 3]]));
        // The walks cross a pattern of small modules on a pixel line that
        // depends on the turn of the image, and can run a ring into the
        // core: the extents, at least the true module, bound the window so
        // that it stops short of the dark ring.
        const double extent = extentModule(three[at]);
        if (!(m > 0.0) || m > extent) m = extent;
        refined[i] = darkCentroid(crop, c[at], QR_FINDER_CORE_RADIUS * m);
    }
    f->tl = refined[0];
    f->tr = refined[1];
    f->bl = refined[2];
    const double tlX = moduleToward(crop, f->tl, f->tr), trX = moduleToward(crop, f->tr, f->tl);
    const double tlY = moduleToward(crop, f->tl, f->bl), blY = moduleToward(crop, f->bl, f->tl);
    const double across = meanOfMeasured(tlX, trX), down = meanOfMeasured(tlY, blY);
    if (!(across > 0.0) && !(down > 0.0)) return false;
    const double mx = across > 0.0 ? across : down, my = down > 0.0 ? down : across;
    f->moduleTl = meanOfMeasured(tlX, tlY);
    if (!(f->moduleTl > 0.0)) f->moduleTl = (mx + my) / 2.0;
    f->moduleTr = trX > 0.0 ? trX : mx;
    f->moduleBl = blY > 0.0 ? blY : my;
    f->estimatedSize = (distance(f->tl, f->tr) / mx + distance(f->tl, f->bl) / my) / 2.0 + 7.0;
    if (!std::isfinite(f->estimatedSize)) return false;
    const QrPointF ux = unitVector(f->tl, f->tr), uy = unitVector(f->tl, f->bl);
    // Module steps along the symbol's axes at each pattern: under a slant
    // or a shear the two differ.
    const QrPointF centres[3] = {f->tl, f->tr, f->bl};
    const double stepX[3] = {tlX > 0.0 ? tlX : mx, f->moduleTr, moduleAlong(crop, f->bl, ux, f->moduleBl)};
    const double stepY[3] = {tlY > 0.0 ? tlY : my, moduleAlong(crop, f->tr, uy, f->moduleTr), f->moduleBl};
    for (int32_t i = 0; i < 3; ++i)
        f->hasCorners[i] = finderCorners(crop, centres[i], {ux.x * stepX[i], ux.y * stepX[i]},
                                         {uy.x * stepY[i], uy.y * stepY[i]}, f->corners[i]);
    RunSegment runs[QR_MAX_SIZE];
    const TimingLine row = timingLine(crop, f->tl, tlX > 0.0 ? tlX : f->moduleTl, f->tr, f->moduleTr,
                                      unitVector(f->tl, f->bl), runs);
    f->timing.rowRuns = row.runs;
    for (int32_t k = 0; k < row.runs; ++k) f->timing.row[k] = runMiddlePoint(runs[k]);
    const TimingLine column =
        timingLine(crop, f->tl, tlY > 0.0 ? tlY : f->moduleTl, f->bl, f->moduleBl, unitVector(f->tl, f->tr), runs);
    f->timing.columnRuns = column.runs;
    for (int32_t k = 0; k < column.runs; ++k) f->timing.column[k] = runMiddlePoint(runs[k]);
    return true;
}

// The size the timing pattern's runs give, 0 when they give none.
int32_t sizeFromRuns(int32_t runs) {
    const int32_t size = runs + 14;
    return size >= QR_MIN_SIZE && size <= QR_MAX_SIZE && (size - QR_MIN_SIZE) % 4 == 0 ? size : 0;
}

// The size both timing patterns agree on (or the one valid count), then
// the valid sizes nearest the estimate, nearest first.
int32_t sizesToTry(const FinderFrame &f, int32_t sizes[QR_SIZE_TRIES + 1]) {
    const double estimate = f.estimatedSize;
    const int32_t fromRow = sizeFromRuns(f.timing.rowRuns), fromColumn = sizeFromRuns(f.timing.columnRuns);
    const int32_t counted = fromRow == fromColumn || fromColumn == 0 ? fromRow : fromRow == 0 ? fromColumn : 0;
    const double steps = std::floor((estimate - QR_MIN_SIZE) / 4.0);
    int32_t n = 0;
    if (counted != 0) sizes[n++] = counted;
    const int32_t below = QR_MIN_SIZE + 4 * static_cast<int32_t>(steps), above = below + 4;
    const bool belowFirst = estimate - below <= above - estimate;
    const int32_t order[4] = {belowFirst ? below : above, belowFirst ? above : below,
                              belowFirst ? below - 4 : above + 4, belowFirst ? above + 4 : below - 4};
    for (int32_t size : order)
        if (n < QR_SIZE_TRIES + 1 && size >= QR_MIN_SIZE && size <= QR_MAX_SIZE && size != counted) sizes[n++] = size;
    return n;
}

// ---- Point pairs for the fits ---------------------------------------------------

struct FitPoints {
    QrPointF from[QR_MAX_FIT_POINTS];
    QrPointF to[QR_MAX_FIT_POINTS];
    int32_t count = 0;

    void add(QrPointF module, QrPointF pixel) {
        if (count >= QR_MAX_FIT_POINTS) return;
        from[count] = module;
        to[count] = pixel;
        ++count;
    }
};

// The finder centres, counted twice (they are the best measured points),
// and the outer corners of the patterns that have them.
void addFinderPoints(const FinderFrame &f, int32_t n, bool withCorners, FitPoints &points) {
    const QrPointF centres[3] = {f.tl, f.tr, f.bl};
    const QrPointF origins[3] = {{0.0, 0.0}, {n - 7.0, 0.0}, {0.0, n - 7.0}};
    static constexpr double CORNER_OFFSETS[4][2] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    for (int32_t i = 0; i < 3; ++i) {
        points.add({origins[i].x + 3.5, origins[i].y + 3.5}, centres[i]);
        points.add({origins[i].x + 3.5, origins[i].y + 3.5}, centres[i]);
        if (!withCorners || !f.hasCorners[i]) continue;
        for (int32_t k = 0; k < 4; ++k)
            points.add({origins[i].x + CORNER_OFFSETS[k][0], origins[i].y + CORNER_OFFSETS[k][1]}, f.corners[i][k]);
    }
}

// The middle of the run of `dark` modules around the module centre
// `module` along the grid direction (dx, dy) in module units, from samples
// through the projection over the module and half of each neighbour. False
// when the run is missing, reaches the window's ends (the neighbours ran
// into it) or leaves the crop.
bool runMiddle(const ImageBuffer *crop, const QrProjection &h, QrPointF module, double dx, double dy, bool dark,
               QrPointF *middle) {
    constexpr int32_t count = 2 * QR_TIMING_SAMPLES + 1;
    bool match[count];
    QrPointF at[count];
    for (int32_t i = 0; i < count; ++i) {
        const double t = (i - QR_TIMING_SAMPLES) / static_cast<double>(QR_TIMING_SAMPLES);
        if (!projectPoint(h, module.x + t * dx, module.y + t * dy, &at[i]) || !insideCrop(crop, at[i].x, at[i].y))
            return false;
        match[i] = darkAt(crop, at[i].x, at[i].y) == dark;
    }
    int32_t centre = -1;
    for (int32_t d = 0; d <= QR_TIMING_SAMPLES / 2 && centre < 0; ++d) {
        if (match[QR_TIMING_SAMPLES - d]) centre = QR_TIMING_SAMPLES - d;
        else if (match[QR_TIMING_SAMPLES + d]) centre = QR_TIMING_SAMPLES + d;
    }
    if (centre < 0) return false;
    int32_t first = centre, last = centre;
    while (first > 0 && match[first - 1]) --first;
    while (last < count - 1 && match[last + 1]) ++last;
    if (first == 0 || last == count - 1) return false;
    const QrPointF a = at[first], b = at[last];
    *middle = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    return true;
}

// Row 6 and column 6 between the separators alternate dark and light,
// dark on even modules: each module's measured middle along the pattern.
void addTimingPoints(const ImageBuffer *crop, const TimingWalks &walks, const QrProjection &h, int32_t n,
                     bool trackUncounted, FitPoints &points) {
    // A walk that met exactly the runs of this size gives every module.
    const bool rowCounted = walks.rowRuns == n - 14, columnCounted = walks.columnRuns == n - 14;
    for (int32_t i = 8; i <= n - 9; ++i) {
        if (rowCounted) points.add({i + 0.5, 6.5}, walks.row[i - 7]);
        if (columnCounted) points.add({6.5, i + 0.5}, walks.column[i - 7]);
    }
    // A pattern whose walk miscounted is read module by module through the
    // grid fitted so far, once there is one better than the affine guess.
    for (int32_t i = 8; i <= n - 9 && trackUncounted && !(rowCounted && columnCounted); ++i) {
        const bool dark = i % 2 == 0;
        QrPointF middle;
        const QrPointF alongRow{i + 0.5, 6.5}, alongColumn{6.5, i + 0.5};
        // Only the position along the pattern is measured; across it the
        // middle stays where the projection put the samples.
        if (!rowCounted && runMiddle(crop, h, alongRow, 1.0, 0.0, dark, &middle)) points.add(alongRow, middle);
        if (!columnCounted && runMiddle(crop, h, alongColumn, 0.0, 1.0, dark, &middle))
            points.add(alongColumn, middle);
    }
}

// One walk of a timing pattern between two module centres through the
// projection; false when it leaves the crop.
bool walkOne(const ImageBuffer *crop, const QrProjection &h, QrPointF from, QrPointF to, QrPointF *middles,
             int32_t *count) {
    QrPointF a, b;
    if (!projectPoint(h, from.x, from.y, &a) || !projectPoint(h, to.x, to.y, &b) || !insideCrop(crop, a.x, a.y) ||
        !insideCrop(crop, b.x, b.y))
        return false;
    RunSegment runs[QR_MAX_SIZE];
    const int32_t limit = QR_MAX_SIZE - 14 + 2;
    const int32_t n = runsAlongSegment({static_cast<int32_t>(a.x), static_cast<int32_t>(a.y)}, crop,
                                       {static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)}, runs, &limit);
    if (n <= 0) return false;
    for (int32_t k = 0; k < n; ++k) middles[k] = runMiddlePoint(runs[k]);
    *count = n;
    return true;
}

// Both timing patterns walked from separator to separator through the grid;
// a walk that leaves the crop keeps what `walks` held.
void walkTiming(const ImageBuffer *crop, const QrProjection &h, int32_t n, TimingWalks &walks) {
    TimingWalks through;
    if (walkOne(crop, h, {7.5, 6.5}, {n - 7.5, 6.5}, through.row, &through.rowRuns) &&
        (through.rowRuns == n - 14 || walks.rowRuns != n - 14)) {
        for (int32_t k = 0; k < through.rowRuns; ++k) walks.row[k] = through.row[k];
        walks.rowRuns = through.rowRuns;
    }
    if (walkOne(crop, h, {6.5, 7.5}, {6.5, n - 7.5}, through.column, &through.columnRuns) &&
        (through.columnRuns == n - 14 || walks.columnRuns != n - 14)) {
        for (int32_t k = 0; k < through.columnRuns; ++k) walks.column[k] = through.column[k];
        walks.columnRuns = through.columnRuns;
    }
}

// The 25 module centres of an alignment pattern (dark core, light ring,
// dark ring) around a position, with the grid's local module steps ex and
// ey: any turn and slant of the pattern. Each centre lies at
// position + i * ex + j * ey, added in that order; the offsets are kept
// per centre, and for a row of positions, which share their y, the crop row
// of each centre. The inner nine (core and light ring) come first: most
// positions fail there.
struct AlignmentSamples {
    static constexpr int32_t COUNT = 25;
    double alongI[COUNT], alongJ[COUNT]; // i * ex.x and j * ey.x
    double downI[COUNT], downJ[COUNT];   // i * ex.y and j * ey.y
    bool dark[COUNT];
    const uint8_t *rows[COUNT]; // for the current row of positions; null above or below the crop
};

void alignmentSamples(QrPointF ex, QrPointF ey, AlignmentSamples &s) {
    int32_t k = 0;
    auto put = [&](int32_t i, int32_t j) {
        s.alongI[k] = i * ex.x;
        s.alongJ[k] = j * ey.x;
        s.downI[k] = i * ex.y;
        s.downJ[k] = j * ey.y;
        s.dark[k] = (std::abs(i) > std::abs(j) ? std::abs(i) : std::abs(j)) != 1;
        ++k;
    };
    for (int32_t i = -1; i <= 1; ++i)
        for (int32_t j = -1; j <= 1; ++j) put(i, j);
    for (int32_t i = -2; i <= 2; ++i)
        for (int32_t j = -2; j <= 2; ++j)
            if (std::abs(i) == 2 || std::abs(j) == 2) put(i, j);
}

void alignmentSampleRows(const ImageBuffer *crop, double y, AlignmentSamples &s) {
    for (int32_t k = 0; k < AlignmentSamples::COUNT; ++k) {
        const double sy = y + s.downI[k] + s.downJ[k];
        s.rows[k] = sy >= 0.0 && sy < crop->height
                        ? crop->pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(crop->rowBytes)
                        : nullptr;
    }
}

// How many of the 25 centres around the position at x on the current row
// show their colour, exactly when a pattern can be there (at most
// 25 - QR_ALIGNMENT_MIN_MATCHES misses); any smaller count otherwise. The
// samples are taken in groups without a branch each, the inner nine first:
// whether a sample matches is as unforeseeable as the image.
// With allInside every sample is known to lie inside the crop, and none
// is tested.
template <bool allInside>
int32_t alignmentMatches(const ImageBuffer *crop, const AlignmentSamples &s, double x) {
    constexpr int32_t allowedMisses = 25 - QR_ALIGNMENT_MIN_MATCHES;
    static constexpr uint8_t OUTSIDE = 255;
    const double width = crop->width;
    const auto channels = static_cast<std::size_t>(crop->channels);
    auto misses = [&](int32_t from, int32_t to) {
        int32_t count = 0;
        for (int32_t k = from; k < to; ++k) {
            const double sx = x + s.alongI[k] + s.alongJ[k];
            if constexpr (allInside) {
                count += (s.rows[k][static_cast<std::size_t>(sx) * channels] == 0) == s.dark[k] ? 0 : 1;
            } else {
                const bool inside = s.rows[k] != nullptr && sx >= 0.0 && sx < width;
                // Outside the crop a light byte stands in, and the sample misses.
                const uint8_t *pixel =
                    inside ? s.rows[k] + static_cast<std::size_t>(inside ? sx : 0.0) * channels : &OUTSIDE;
                count += inside && (*pixel == 0) == s.dark[k] ? 0 : 1;
            }
        }
        return count;
    };
    const int32_t inner = misses(0, 9);
    if (inner > allowedMisses) return 0;
    return AlignmentSamples::COUNT - inner - misses(9, AlignmentSamples::COUNT);
}

// Whether every sample of every position from x = first to x = last lies
// inside the crop, the rows of the samples set. A sample's column,
// x + alongI + alongJ in that order, never decreases as x grows (rounding
// keeps the order of sums), so the two ends of the row decide for all the
// positions between them.
bool samplesInsideFor(const ImageBuffer *crop, const AlignmentSamples &s, double first, double last) {
    // A pixel of margin on each side: where floats are evaluated in a wider
    // precision (x87 on 32-bit x86) the sums here and in the unchecked reads
    // may round apart by an ulp, which must not step past the row.
    const double width = crop->width;
    bool inside = true;
    for (int32_t k = 0; k < AlignmentSamples::COUNT; ++k)
        inside = inside && s.rows[k] != nullptr && first + s.alongI[k] + s.alongJ[k] >= 1.0 &&
                 last + s.alongI[k] + s.alongJ[k] < width - 1.0;
    return inside;
}

// The alignment pattern centred near module centre `module`, searched
// within `reach` modules of where the projection puts it: the position whose
// 25 samples match best (all but QR_ALIGNMENT_MISSES at least), the nearest
// of equals, then the centroid of its core.
bool findAlignmentThrough(const ImageBuffer *crop, const QrProjection &h, QrPointF module, double reach,
                          QrPointF *centre) {
    QrPointF p, px, py;
    if (!projectPoint(h, module.x, module.y, &p) || !projectPoint(h, module.x + 1.0, module.y, &px) ||
        !projectPoint(h, module.x, module.y + 1.0, &py))
        return false;
    const QrPointF ex{px.x - p.x, px.y - p.y}, ey{py.x - p.x, py.y - p.y};
    const double m = (std::hypot(ex.x, ex.y) + std::hypot(ey.x, ey.y)) / 2.0;
    if (!(m >= 1.0) || m > crop->width + crop->height) return false;
    const double radius = reach * m;
    const double step = m / 3.0 > 1.0 ? m / 3.0 : 1.0;
    int32_t best = QR_ALIGNMENT_MIN_MATCHES - 1;
    double nearest = 0.0;
    bool found = false;
    const auto channels = static_cast<std::size_t>(crop->channels);
    AlignmentSamples samples;
    alignmentSamples(ex, ey, samples);
    // Every row of positions has its columns at the same offsets: the
    // first and the last are those of any row.
    double lastDx = -radius;
    for (double dx = -radius; dx <= radius; dx += step) lastDx = dx;
    const double firstX = p.x + -radius, lastX = p.x + lastDx;
    for (double dy = -radius; dy <= radius; dy += step) {
        // A row of positions above or below the crop has none to test.
        const double cy = p.y + dy;
        if (!(cy >= 0.0 && cy < crop->height)) continue;
        const uint8_t *row = crop->pixels + static_cast<std::size_t>(cy) * static_cast<std::size_t>(crop->rowBytes);
        bool rowsSet = false, allInside = false;
        for (double dx = -radius; dx <= radius; dx += step) {
            const QrPointF c{p.x + dx, cy};
            if (!(c.x >= 0.0 && c.x < crop->width) || row[static_cast<std::size_t>(c.x) * channels] != 0) continue;
            if (!rowsSet) {
                alignmentSampleRows(crop, cy, samples);
                allInside = samplesInsideFor(crop, samples, firstX, lastX);
                rowsSet = true;
            }
            const int32_t matches = allInside ? alignmentMatches<true>(crop, samples, c.x)
                                              : alignmentMatches<false>(crop, samples, c.x);
            const double d = dx * dx + dy * dy;
            if (matches > best || (matches == best && found && d < nearest)) {
                best = matches;
                nearest = d;
                *centre = c;
                found = true;
            }
        }
    }
    if (found) *centre = darkCentroid(crop, *centre, QR_ALIGNMENT_CORE_RADIUS * m);
    return found;
}

// Every alignment pattern of the version (those clear of the finder
// patterns), searched near where the projection puts it. With
// bottomRightMissed the bottom-right one is left out: its wide search
// through this very grid already found nothing.
void addAlignmentPoints(const ImageBuffer *crop, const QrProjection &h, int32_t n, bool firstSearch,
                        bool bottomRightMissed, FitPoints &points) {
    const QrVersionTable *table = qrVersionTable(QR_MODEL_2, (n - QR_MIN_SIZE) / 4 + 1);
    if (table == nullptr) return;
    const int32_t count = table->alignmentCount;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 0; j < count; ++j) {
            const int32_t r = table->alignmentCentres[i], c = table->alignmentCentres[j];
            if ((r < 9 && c < 9) || (r < 9 && c > n - 10) || (r > n - 10 && c < 9)) continue;
            const QrPointF module{c + 0.5, r + 0.5};
            // The bottom-right one, not found from the finder centres, is
            // searched as widely again through each refitted grid.
            const bool bottomRight = r == n - 7 && c == n - 7;
            if (bottomRight && bottomRightMissed) continue;
            const bool wide = firstSearch && bottomRight;
            QrPointF found;
            if (findAlignmentThrough(crop, h, module, wide ? QR_FIRST_ALIGNMENT_REACH : QR_OTHER_ALIGNMENT_REACH,
                                     &found))
                points.add(module, found);
        }
}

// ---- Decoding -------------------------------------------------------------------

// Whether the format information reads cleanly through the grid: in either
// orientation (as sampled, or transposed for a mirror image) a copy within
// one bit error of a format word, or both copies decoding to the same word.
// The format modules lie beside the finder patterns, where even a rough
// grid is right, so this is the cheap test of a triple and a grid before
// the costly searches, refits and codewords. (Any 15 bits lie within three
// errors of a format word more often than not.)
bool formatReadable(const ImageBuffer *crop, const QrProjection &h, int32_t n) {
    static constexpr int8_t FIRST[15][2] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                                            {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
    auto darkModule = [&](int32_t r, int32_t c) {
        QrPointF p;
        return projectPoint(h, c + 0.5, r + 0.5, &p) && insideCrop(crop, p.x, p.y) && darkAt(crop, p.x, p.y);
    };
    for (int32_t transposed = 0; transposed < 2; ++transposed) {
        uint32_t corrected[2] = {0, 0};
        bool decoded[2] = {false, false};
        for (int32_t copy = 0; copy < 2; ++copy) {
            uint32_t word = 0;
            for (int32_t i = 0; i < 15; ++i) {
                int32_t r = copy == 0 ? FIRST[i][0] : (i < 7 ? n - 1 - i : 8);
                int32_t c = copy == 0 ? FIRST[i][1] : (i < 7 ? 8 : n - 15 + i);
                if (transposed) std::swap(r, c);
                word = (word << 1) | (darkModule(r, c) ? 1u : 0u);
            }
            for (const uint32_t mask : {QR_FORMAT_MASK_MODEL2, QR_FORMAT_MASK_MODEL1}) {
                uint32_t fixed = 0;
                if (decoded[copy] || !qrCorrectFormatBits((word ^ mask) & 0x7fffu, fixed)) continue;
                if (std::popcount(((word ^ mask) & 0x7fffu) ^ fixed) <= 1) return true;
                decoded[copy] = true;
                corrected[copy] = fixed;
            }
        }
        if (decoded[0] && decoded[1] && corrected[0] == corrected[1]) return true;
    }
    return false;
}

// The better of the two timing patterns: the share of its modules, sampled
// through the grid, that alternate as they must. A grid of the wrong size
// meets about half of them.
double timingAgreement(const ImageBuffer *crop, const QrProjection &h, int32_t n) {
    int32_t row = 0, column = 0;
    for (int32_t i = 8; i <= n - 9; ++i) {
        const bool dark = i % 2 == 0;
        QrPointF p;
        if (projectPoint(h, i + 0.5, 6.5, &p) && insideCrop(crop, p.x, p.y) && darkAt(crop, p.x, p.y) == dark) ++row;
        if (projectPoint(h, 6.5, i + 0.5, &p) && insideCrop(crop, p.x, p.y) && darkAt(crop, p.x, p.y) == dark)
            ++column;
    }
    return (row > column ? row : column) / static_cast<double>(n - 16);
}

StatusCode decodeThrough(const QrProjection &h, int32_t n, const ImageBuffer *crop, bool keepIdentifier,
                         QrDecodedData &data, bool spread = false) {
    // A whole sampling and correction: one unit of the decode's budget.
    if (!budgetTake(BUDGET_QR_TRIPLES)) return STATUS_FAILED;
    QrGeometry g{};
    g.size = n;
    g.version = (n - QR_MIN_SIZE) / 4 + 1;
    return decodeQrProjection(g, h, crop, keepIdentifier, data, spread);
}

bool done(StatusCode status) { return status == STATUS_OK || status == STATUS_NO_MEMORY; }

// The point pairs and timing walks of the fits, allocated once for all the
// sizes of a triple: each size fills them anew.
struct FitScratch {
    FitPoints points;
    TimingWalks walks;
};

// The grids of one size, each decoded until one reads: the finder centres
// with the bottom-right alignment pattern; the least-squares refits to the
// timing patterns and the alignment patterns; the affine grid of the
// centres alone.
StatusCode decodeAtSize(const ImageBuffer *crop, const FinderFrame &f, int32_t n, bool keepIdentifier,
                        FitScratch &scratch, QrDecodedData &data, QrProjection *used) {
    const QrPointF from[4] = {{3.5, 3.5}, {n - 3.5, 3.5}, {n - 3.5, n - 3.5}, {3.5, n - 3.5}};
    const QrPointF to[4] = {f.tl, f.tr, {f.tr.x + f.bl.x - f.tl.x, f.tr.y + f.bl.y - f.tl.y}, f.bl};
    QrProjection affine;
    if (!projectionFromQuads(from, to, &affine)) return STATUS_FAILED;
    FitPoints *points = &scratch.points;
    // The first grid: the finder centres and the corners of the patterns,
    // which alone follow a strong slant; the affine grid without corners.
    QrProjection base = affine;
    points->count = 0;
    addFinderPoints(f, n, true, *points);
    const bool cornered = points->count > 6 && fitProjection(points->from, points->to, points->count, &base);
    if (!cornered) base = affine;
    if (!formatReadable(crop, base, n) && (!cornered || !formatReadable(crop, affine, n))) return STATUS_FAILED;
    // The cornered grid holds well enough along the timing patterns to tell
    // a wrong size.
    if (cornered && timingAgreement(crop, base, n) < QR_MIN_TIMING_AGREEMENT) return STATUS_FAILED;
    // Through the cornered grid the timing patterns' ends sit next to the
    // patterns whatever the size, so the walks between them count truly
    // under a slant that the walks from the centres drift off.
    TimingWalks *walks = &scratch.walks;
    *walks = f.timing;
    if (cornered) walkTiming(crop, base, n, *walks);
    QrProjection h = base;
    StatusCode status = STATUS_FAILED;
    QrPointF alignment{};
    bool aligned = false;
    // Module (n - 7, n - 7) holds the bottom-right alignment pattern.
    const QrPointF alignmentModule{n - 6.5, n - 6.5};
    const bool found =
        n > QR_MIN_SIZE && findAlignmentThrough(crop, base, alignmentModule, QR_FIRST_ALIGNMENT_REACH, &alignment);
    if (found) {
        points->add(alignmentModule, alignment);
        aligned = fitProjection(points->from, points->to, points->count, &h);
        if (aligned) {
            status = decodeThrough(h, n, crop, keepIdentifier, data);
            if (done(status)) {
                *used = h;
                return status;
            }
        } else {
            h = base;
        }
    }
    // Refits: each round measures the timing patterns and looks for the
    // alignment patterns through the last grid.
    for (int32_t round = 0; round < QR_REFIT_ROUNDS; ++round) {
        const bool trackUncounted = round > 0 || aligned || cornered;
        points->count = 0;
        addTimingPoints(crop, *walks, h, n, trackUncounted, *points);
        // The first round measures through the first grid when the wide
        // search through it missed: that search is not repeated.
        if (n > QR_MIN_SIZE) addAlignmentPoints(crop, h, n, !aligned, round == 0 && !found, *points);
        if (aligned) points->add(alignmentModule, alignment);
        // The corners are measured on the patterns' thin outer rings: they
        // steer the first grid, but many points spread over the symbol fix
        // it better without them.
        addFinderPoints(f, n, points->count < QR_CORNERS_UNTIL_POINTS, *points);
        QrProjection refit;
        if (!fitProjection(points->from, points->to, points->count, &refit)) break;
        // A refit that gives back the grid it measured through (the points,
        // pixel positions, came out the same) is where every later round
        // would land again.
        const bool settled = trackUncounted && std::memcmp(&refit, &h, sizeof h) == 0;
        h = refit;
        if (settled) break;
    }
    status = decodeThrough(h, n, crop, keepIdentifier, data);
    if (done(status)) {
        *used = h;
        return status;
    }
    if (aligned) return STATUS_FAILED;
    // The grids of the finder patterns alone, least sure of all, read each
    // module as the majority of five samples over its middle.
    for (const QrProjection *other : {&base, &affine}) {
        if (other == &affine && !cornered) break;
        status = decodeThrough(*other, n, crop, keepIdentifier, data, true);
        if (done(status)) {
            *used = *other;
            return status;
        }
    }
    return STATUS_FAILED;
}

Point roundedPoint(const QrProjection &h, double x, double y) {
    QrPointF p;
    if (!projectPoint(h, x, y, &p) || !(std::fabs(p.x) < 1e9) || !(std::fabs(p.y) < 1e9)) return {0, 0};
    return {static_cast<int32_t>(std::floor(p.x + 0.5)), static_cast<int32_t>(std::floor(p.y + 0.5))};
}

// Gaussian elimination with partial pivoting on an 8 x 9 augmented system.
bool solveEight(double a[8][9], double x[8]) {
    for (int32_t col = 0; col < 8; ++col) {
        int32_t pivot = col;
        for (int32_t r = col + 1; r < 8; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-12)) return false;
        for (int32_t k = 0; k < 9; ++k) std::swap(a[col][k], a[pivot][k]);
        for (int32_t r = col + 1; r < 8; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (int32_t k = col; k < 9; ++k) a[r][k] -= factor * a[col][k];
        }
    }
    for (int32_t r = 7; r >= 0; --r) {
        double sum = a[r][8];
        for (int32_t k = r + 1; k < 8; ++k) sum -= a[r][k] * x[k];
        x[r] = sum / a[r][r];
    }
    for (int32_t i = 0; i < 8; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// Moves the points' mean to 0 and their mean distance from it to sqrt 2.
struct Normalisation {
    double mx, my, scale;
};

bool normalisation(const QrPointF *p, int32_t count, Normalisation *n) {
    const QrPointF mean = meanPoint(p, count);
    const double mx = mean.x, my = mean.y;
    double spread = 0.0;
    for (int32_t i = 0; i < count; ++i) spread += std::hypot(p[i].x - mx, p[i].y - my);
    spread /= count;
    if (!(spread > 1e-9)) return false;
    *n = {mx, my, std::sqrt(2.0) / spread};
    return true;
}

} // namespace

bool fitProjection(const QrPointF *from, const QrPointF *to, int32_t count, QrProjection *projection) {
    if (from == nullptr || to == nullptr || projection == nullptr || count < 4 || count > QR_MAX_FIT_POINTS)
        return false;
    Normalisation nf, nt;
    if (!normalisation(from, count, &nf) || !normalisation(to, count, &nt)) return false;
    // Normal equations of u = (a x + b y + c) / (g x + h y + 1), likewise v.
    double a[8][9] = {};
    for (int32_t i = 0; i < count; ++i) {
        const double x = (from[i].x - nf.mx) * nf.scale, y = (from[i].y - nf.my) * nf.scale;
        const double u = (to[i].x - nt.mx) * nt.scale, v = (to[i].y - nt.my) * nt.scale;
        const double rowU[9] = {x, y, 1.0, 0.0, 0.0, 0.0, -x * u, -y * u, u};
        const double rowV[9] = {0.0, 0.0, 0.0, x, y, 1.0, -x * v, -y * v, v};
        for (const double *row : {rowU, rowV})
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t k = 0; k < 9; ++k) a[r][k] += row[r] * row[k];
    }
    double h[8];
    if (!solveEight(a, h)) return false;
    // Undo the normalisations: H = T_to^-1 * Hn * T_from.
    const double hn[3][3] = {{h[0], h[1], h[2]}, {h[3], h[4], h[5]}, {h[6], h[7], 1.0}};
    const double tFrom[3][3] = {{nf.scale, 0.0, -nf.scale * nf.mx}, {0.0, nf.scale, -nf.scale * nf.my}, {0, 0, 1}};
    const double tToInverse[3][3] = {{1.0 / nt.scale, 0.0, nt.mx}, {0.0, 1.0 / nt.scale, nt.my}, {0, 0, 1}};
    double left[3][3];
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            left[i][j] = 0.0;
            for (int32_t k = 0; k < 3; ++k) left[i][j] += tToInverse[i][k] * hn[k][j];
        }
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            projection->m[i][j] = 0.0;
            for (int32_t k = 0; k < 3; ++k) projection->m[i][j] += left[i][k] * tFrom[k][j];
        }
    return true;
}

StatusCode decodeQrByHomography(const ImageBuffer *crop, const QrFinderCandidate three[3], bool keepIdentifier,
                                QrDecodedData &data, Point corners[4]) {
    if (crop == nullptr || crop->pixels == nullptr || three == nullptr || corners == nullptr) return STATUS_FAILED;
    FinderFrame frame;
    if (!frameFromCandidates(crop, three, &frame)) return STATUS_FAILED;
    int32_t sizes[QR_SIZE_TRIES + 1];
    const int32_t count = sizesToTry(frame, sizes);
    // Not zero-filled: the point and run counts are cleared here, and only
    // entries below them are read.
    HeapObject<FitScratch> scratch;
    if (!scratch.allocateUnfilled()) return STATUS_NO_MEMORY;
    scratch->points.count = 0;
    scratch->walks.rowRuns = 0;
    scratch->walks.columnRuns = 0;
    for (int32_t i = 0; i < count; ++i) {
        QrProjection used;
        const StatusCode status = decodeAtSize(crop, frame, sizes[i], keepIdentifier, *scratch, data, &used);
        if (status == STATUS_NO_MEMORY) return status;
        if (status != STATUS_OK) continue;
        const double n = sizes[i];
        corners[P0] = roundedPoint(used, 0.0, 0.0);
        corners[P1] = roundedPoint(used, n, 0.0);
        corners[P2] = roundedPoint(used, 0.0, n);
        corners[P3] = roundedPoint(used, n, n);
        return STATUS_OK;
    }
    return STATUS_FAILED;
}

} // namespace vyko
