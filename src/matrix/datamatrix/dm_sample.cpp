// Data Matrix sampling stage: the symbol size voted from the runs along the
// timing edges, snapped to the side lengths of ISO/IEC 16022 (Table 7), and
// the module grid sampled through the symbol's perspective map, checked
// against the finder and timing pattern before it is read.
#include "matrix/datamatrix/dm_sample.h"

#include <cmath>
#include <cstdlib>

#include "matrix/walks.h"

namespace vyko {

namespace {

// Side lengths of ECC 200 symbols; 8 is the height of the smallest
// rectangles.
constexpr int32_t DM_VALID_SIDES[] = {8,  10, 12, 14, 16, 18, 20, 22, 24,  26,  32,  36, 40,
                                      44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};

// Grid shifts of the sampling attempts, in modules: the centres first, then
// a quarter of a module toward each corner. A square size gets the first
// DM_SQUARE_ATTEMPTS, a rectangular one the first DM_RECTANGLE_ATTEMPTS.
constexpr DmPointF DM_SAMPLE_SHIFTS[] = {{0.0, 0.0}, {0.25, 0.25}, {-0.25, -0.25}, {0.25, -0.25}, {-0.25, 0.25}};
constexpr int32_t DM_SQUARE_ATTEMPTS = 4;
constexpr int32_t DM_RECTANGLE_ATTEMPTS = 5;

constexpr double DM_PIVOT_EPSILON = 1e-12;
// At least two thirds of the border modules must show the finder and timing
// pattern before a sampled grid is read; a grid sampled at the wrong size or
// place agrees on about half.
constexpr int32_t DM_FINDER_AGREEMENT_NUMERATOR = 2;
constexpr int32_t DM_FINDER_AGREEMENT_DENOMINATOR = 3;
// Mapped positions beyond this are treated as lying nowhere.
constexpr double DM_FAR_COORDINATE = 1e9;

} // namespace

// ---- Votes ------------------------------------------------------------------

void voteTableClear(DmVoteTable &table) {
    for (DmVoteEntry &entry : table.entries) entry = {-1, -1};
}

void voteTableAdd(DmVoteTable &table, int32_t count) {
    for (DmVoteEntry &entry : table.entries) {
        if (entry.votes >= 0 && entry.count == count) {
            ++entry.votes;
            return;
        }
    }
    for (DmVoteEntry &entry : table.entries) {
        if (entry.votes < 0) {
            entry = {count, 1};
            return;
        }
    }
    DmVoteEntry *weakest = nullptr;
    for (DmVoteEntry &entry : table.entries) {
        if (entry.count < count && (weakest == nullptr || entry.votes < weakest->votes)) weakest = &entry;
    }
    if (weakest != nullptr) *weakest = {count, 1};
}

void voteTableKeepBest(DmVoteTable &table) {
    DmVoteTable best;
    voteTableClear(best);
    bool taken[DM_VOTE_ENTRIES] = {};
    for (int32_t k = 0; k < DM_VOTE_KEPT; ++k) {
        int32_t pick = -1;
        for (int32_t i = 0; i < DM_VOTE_ENTRIES; ++i) {
            if (taken[i] || table.entries[i].votes < 0) continue;
            if (pick < 0 || table.entries[i].votes > table.entries[pick].votes) pick = i;
        }
        if (pick < 0) break;
        taken[pick] = true;
        best.entries[k] = table.entries[pick];
    }
    table = best;
}

int32_t traceLine(Point from, Point toward, int32_t maxPoints, Point *points) {
    const int64_t dx = std::llabs(static_cast<int64_t>(toward.x) - from.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(toward.y) - from.y);
    const int32_t sx = toward.x >= from.x ? 1 : -1;
    const int32_t sy = toward.y >= from.y ? 1 : -1;
    int64_t error = dx - dy;
    Point p = from;
    int32_t n = 0;
    while (n < maxPoints && (p.x != toward.x || p.y != toward.y)) {
        points[n++] = p;
        const int64_t twice = 2 * error;
        if (twice > -dy) {
            error -= dy;
            p.x += sx;
        }
        if (twice < dx) {
            error += dx;
            p.y += sy;
        }
    }
    return n;
}

int32_t snapSideLength(int32_t count) {
    for (int32_t side : DM_VALID_SIDES) {
        if (std::abs(side - count) <= 1) return side;
    }
    return 0;
}

namespace {

void recordLine(const ImageBuffer *image, Point s, Point e, DmEdgeVotes &edge) {
    const int32_t count = image != nullptr ? countRunsAlongSegment(image, s, e) : -1;
    edge.lineCounts[edge.lineCount++] = count;
    // Counts that no side length is near can only crowd the table.
    if (count > 0 && snapSideLength(count) != 0) voteTableAdd(edge.table, count);
}

// Lines across the band just inside one timing edge: traces run from both
// ends of the edge along the two edges that meet it, and each of the first
// traced points is joined to the points of the other trace at the same depth
// and one and two pixels deeper, both ways round, so that a slightly tilted
// corner estimate still gives lines that stay in the timing row.
void voteEdge(const ImageBuffer *image, Point a, Point aToward, Point b, Point bToward, DmEdgeVotes &edge) {
    voteTableClear(edge.table);
    edge.lineCount = 0;
    Point first[DM_VOTE_TRACE_POINTS];
    Point second[DM_VOTE_TRACE_POINTS];
    const int32_t n1 = traceLine(a, aToward, DM_VOTE_TRACE_POINTS, first);
    const int32_t n2 = traceLine(b, bToward, DM_VOTE_TRACE_POINTS, second);
    int32_t starts = n1 < n2 ? n1 : n2;
    if (starts > DM_VOTE_TRACE_START) starts = DM_VOTE_TRACE_START;
    for (int32_t i = 0; i < starts; ++i) {
        for (int32_t d = 0; d < DM_VOTE_LINE_SPREAD; ++d) {
            if (i + d < n2) recordLine(image, first[i], second[i + d], edge);
            if (i + d < n1) recordLine(image, second[i], first[i + d], edge);
        }
    }
    voteTableKeepBest(edge.table);
}

} // namespace

void voteSymbolSize(const ImageBuffer *image, const Point corners[DM_CORNER_COUNT], DmSizeVotes &votes) {
    const Point k0 = corners[DM_CORNER_TOP_LEFT], k1 = corners[DM_CORNER_TOP_RIGHT];
    const Point k2 = corners[DM_CORNER_BOTTOM_RIGHT], k3 = corners[DM_CORNER_BOTTOM_LEFT];
    voteEdge(image, k0, k3, k1, k2, votes.top);
    voteEdge(image, k1, k0, k2, k3, votes.right);
}

// ---- Perspective transform --------------------------------------------------

namespace {

// Every corner of the domain must map with a positive w; since w is linear,
// it is then positive all over, and the map has no point at infinity there.
bool positiveOnCorners(const DmTransform &t, const DmPointF *points, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const double w = t.m[2][0] * points[i].x + t.m[2][1] * points[i].y + t.m[2][2];
        if (!(w > DM_PIVOT_EPSILON)) return false;
    }
    return true;
}

// The unit square (0,0), (1,0), (1,1), (0,1) onto q.
bool unitSquareToQuad(const DmPointF q[4], DmTransform &t) {
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
    const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double scale = std::fabs(dx1) + std::fabs(dx2) + std::fabs(dy1) + std::fabs(dy2);
    if (!(std::fabs(den) > DM_PIVOT_EPSILON * scale * scale)) return false;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    t.m[0][0] = q[1].x - q[0].x + g * q[1].x;
    t.m[0][1] = q[3].x - q[0].x + h * q[3].x;
    t.m[0][2] = q[0].x;
    t.m[1][0] = q[1].y - q[0].y + g * q[1].y;
    t.m[1][1] = q[3].y - q[0].y + h * q[3].y;
    t.m[1][2] = q[0].y;
    t.m[2][0] = g;
    t.m[2][1] = h;
    t.m[2][2] = 1.0;
    return true;
}

void multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
}

// Similarity that moves the points' centroid to 0 and their mean distance
// from it to sqrt(2), so that the normal equations are well conditioned.
bool normalizer(const DmPointF *p, int32_t n, double forward[3][3], double inverse[3][3]) {
    double mx = 0.0, my = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        mx += p[i].x;
        my += p[i].y;
    }
    mx /= n;
    my /= n;
    double distance = 0.0;
    for (int32_t i = 0; i < n; ++i) distance += std::hypot(p[i].x - mx, p[i].y - my);
    distance /= n;
    if (!(distance > DM_PIVOT_EPSILON) || !std::isfinite(distance)) return false;
    const double k = std::sqrt(2.0) / distance;
    const double f[3][3] = {{k, 0.0, -k * mx}, {0.0, k, -k * my}, {0.0, 0.0, 1.0}};
    const double b[3][3] = {{1.0 / k, 0.0, mx}, {0.0, 1.0 / k, my}, {0.0, 0.0, 1.0}};
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            forward[r][c] = f[r][c];
            inverse[r][c] = b[r][c];
        }
    }
    return true;
}

DmPointF applyAffine(const double m[3][3], DmPointF p) {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
}

// Solves the 8 x 8 system a x = b (b in column 8) in place.
bool solve8(double a[8][9], double x[8]) {
    for (int32_t col = 0; col < 8; ++col) {
        int32_t pivot = col;
        for (int32_t r = col + 1; r < 8; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        }
        if (!(std::fabs(a[pivot][col]) >= DM_PIVOT_EPSILON)) return false;
        if (pivot != col) {
            for (int32_t c = 0; c < 9; ++c) {
                const double swap = a[col][c];
                a[col][c] = a[pivot][c];
                a[pivot][c] = swap;
            }
        }
        for (int32_t r = col + 1; r < 8; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (int32_t c = col; c < 9; ++c) a[r][c] -= factor * a[col][c];
        }
    }
    for (int32_t r = 7; r >= 0; --r) {
        double sum = a[r][8];
        for (int32_t c = r + 1; c < 8; ++c) sum -= a[r][c] * x[c];
        x[r] = sum / a[r][r];
    }
    return true;
}

void accumulateRow(double normal[8][9], const double row[8], double value) {
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c) normal[r][c] += row[r] * row[c];
        normal[r][8] += row[r] * value;
    }
}

} // namespace

bool transformRectToQuad(double width, double height, const DmPointF quad[4], DmTransform &transform) {
    if (!(width > 0.0) || !(height > 0.0)) return false;
    DmTransform unit;
    if (!unitSquareToQuad(quad, unit)) return false;
    for (int32_t r = 0; r < 3; ++r) {
        unit.m[r][0] /= width;
        unit.m[r][1] /= height;
    }
    const DmPointF domain[4] = {{0.0, 0.0}, {width, 0.0}, {width, height}, {0.0, height}};
    if (!positiveOnCorners(unit, domain, 4)) return false;
    transform = unit;
    return true;
}

bool transformLeastSquares(const DmPointF *from, const DmPointF *to, int32_t n, DmTransform &transform) {
    if (from == nullptr || to == nullptr || n < 4) return false;
    double fromForward[3][3], fromInverse[3][3], toForward[3][3], toInverse[3][3];
    if (!normalizer(from, n, fromForward, fromInverse) || !normalizer(to, n, toForward, toInverse)) return false;
    double normal[8][9] = {};
    for (int32_t i = 0; i < n; ++i) {
        const DmPointF p = applyAffine(fromForward, from[i]);
        const DmPointF q = applyAffine(toForward, to[i]);
        const double rowX[8] = {p.x, p.y, 1.0, 0.0, 0.0, 0.0, -p.x * q.x, -p.y * q.x};
        const double rowY[8] = {0.0, 0.0, 0.0, p.x, p.y, 1.0, -p.x * q.y, -p.y * q.y};
        accumulateRow(normal, rowX, q.x);
        accumulateRow(normal, rowY, q.y);
    }
    double h[8];
    if (!solve8(normal, h)) return false;
    const double fitted[3][3] = {{h[0], h[1], h[2]}, {h[3], h[4], h[5]}, {h[6], h[7], 1.0}};
    double partial[3][3];
    DmTransform result;
    multiply(fitted, fromForward, partial);
    multiply(toInverse, partial, result.m);
    if (!positiveOnCorners(result, from, n)) return false;
    transform = result;
    return true;
}

bool transformApply(const DmTransform &t, double u, double v, DmPointF &out) {
    const double w = t.m[2][0] * u + t.m[2][1] * v + t.m[2][2];
    if (!(std::fabs(w) > DM_PIVOT_EPSILON)) return false;
    const double x = (t.m[0][0] * u + t.m[0][1] * v + t.m[0][2]) / w;
    const double y = (t.m[1][0] * u + t.m[1][1] * v + t.m[1][2]) / w;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    out = {x, y};
    return true;
}

// ---- Sampling -----------------------------------------------------------------

namespace {

// std::lround for |v| below 2^52, without the library call: the
// truncation, moved one away from zero when the dropped fraction (exact at
// these magnitudes) is a half or more.
int64_t roundHalfAway(double v) {
    int64_t whole = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    if (fraction >= 0.5) {
        ++whole;
    } else if (fraction <= -0.5) {
        --whole;
    }
    return whole;
}

// Rounding half away from zero lands in 0 .. width - 1 exactly when
// -0.5 < x < width - 0.5 (and likewise for y), which also turns away
// non-finite positions.
bool pixelDark(const ImageBuffer *image, double x, double y) {
    if (!(x > -0.5 && x < image->width - 0.5 && y > -0.5 && y < image->height - 0.5)) return false;
    const int64_t px = roundHalfAway(x);
    const int64_t py = roundHalfAway(y);
    const std::size_t offset = static_cast<std::size_t>(py) * static_cast<std::size_t>(image->rowBytes) +
                               static_cast<std::size_t>(px) * static_cast<std::size_t>(image->channels);
    return image->pixels[offset] == 0;
}

// The products of transformApply that depend on the column alone or on the
// row alone, taken once per grid; each module then adds them in the same
// order transformApply does, so it samples exactly the pixel that would.
struct GridSampler {
    const ImageBuffer *image;
    const DmTransform *transform;
    DmModuleGrid *grid;
    double columnX[DM_MAX_SYMBOL_SIDE], columnY[DM_MAX_SYMBOL_SIDE], columnW[DM_MAX_SYMBOL_SIDE];
    double rowX[DM_MAX_SYMBOL_SIDE], rowY[DM_MAX_SYMBOL_SIDE], rowW[DM_MAX_SYMBOL_SIDE];
};

bool prepareSampler(const ImageBuffer *image, const DmTransform &t, const double *columnCentres,
                    const double *rowCentres, DmModuleGrid &grid, GridSampler &g) {
    if (grid.rows > DM_MAX_SYMBOL_SIDE || grid.columns > DM_MAX_SYMBOL_SIDE) return false;
    g.image = image;
    g.transform = &t;
    g.grid = &grid;
    for (int32_t c = 0; c < grid.columns; ++c) {
        const double u = columnCentres[c];
        g.columnX[c] = t.m[0][0] * u;
        g.columnY[c] = t.m[1][0] * u;
        g.columnW[c] = t.m[2][0] * u;
    }
    for (int32_t r = 0; r < grid.rows; ++r) {
        const double v = rowCentres[r];
        g.rowX[r] = t.m[0][1] * v;
        g.rowY[r] = t.m[1][1] * v;
        g.rowW[r] = t.m[2][1] * v;
    }
    return true;
}

// transformApply and pixelDark for one module; false where the centre maps
// to no finite point.
bool sampleModule(const GridSampler &g, int32_t r, int32_t c) {
    const DmTransform &t = *g.transform;
    const double w = g.columnW[c] + g.rowW[r] + t.m[2][2];
    if (!(std::fabs(w) > DM_PIVOT_EPSILON)) return false;
    const double x = (g.columnX[c] + g.rowX[r] + t.m[0][2]) / w;
    const double y = (g.columnY[c] + g.rowY[r] + t.m[1][2]) / w;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    g.grid->modules[static_cast<std::size_t>(r) * g.grid->columns + c] = pixelDark(g.image, x, y) ? 1 : 0;
    return true;
}

// The outer ring of modules, or the modules inside it.
bool sampleBorder(const GridSampler &g) {
    const int32_t rows = g.grid->rows, columns = g.grid->columns;
    for (int32_t c = 0; c < columns; ++c)
        if (!sampleModule(g, 0, c) || !sampleModule(g, rows - 1, c)) return false;
    for (int32_t r = 1; r < rows - 1; ++r)
        if (!sampleModule(g, r, 0) || !sampleModule(g, r, columns - 1)) return false;
    return true;
}

bool sampleInterior(const GridSampler &g) {
    for (int32_t r = 1; r < g.grid->rows - 1; ++r)
        for (int32_t c = 1; c < g.grid->columns - 1; ++c)
            if (!sampleModule(g, r, c)) return false;
    return true;
}

// Module centres moved by `shift` modules: c + 0.5 + shift.
void shiftedCentres(int32_t count, double shift, double *centres) {
    for (int32_t c = 0; c < count; ++c) centres[c] = c + 0.5 + shift;
}

} // namespace

bool sampleModuleGridAt(const ImageBuffer *image, const DmTransform &transform, const double *columnCentres,
                        const double *rowCentres, DmModuleGrid &grid) {
    GridSampler g;
    if (!prepareSampler(image, transform, columnCentres, rowCentres, grid, g)) return false;
    for (int32_t r = 0; r < grid.rows; ++r)
        for (int32_t c = 0; c < grid.columns; ++c)
            if (!sampleModule(g, r, c)) return false;
    return true;
}

bool sampleModuleGrid(const ImageBuffer *image, const DmTransform &transform, double shiftX, double shiftY,
                      DmModuleGrid &grid) {
    double columns[DM_MAX_SYMBOL_SIDE], rows[DM_MAX_SYMBOL_SIDE];
    if (grid.rows > DM_MAX_SYMBOL_SIDE || grid.columns > DM_MAX_SYMBOL_SIDE) return false;
    shiftedCentres(grid.columns, shiftX, columns);
    shiftedCentres(grid.rows, shiftY, rows);
    return sampleModuleGridAt(image, transform, columns, rows, grid);
}

int32_t dmBorderModules(int32_t rows, int32_t columns) {
    return rows > 1 && columns > 1 ? 2 * (rows + columns) - 4 : rows * columns;
}

int32_t finderAgreement(const DmModuleGrid &grid) {
    const int32_t rows = grid.rows, columns = grid.columns;
    if (rows < 2 || columns < 2 || !grid.modules) return 0;
    auto at = [&](int32_t r, int32_t c) { return grid.modules[static_cast<std::size_t>(r) * columns + c]; };
    int32_t agree = 0;
    // Solid column and row, without the corner they share.
    for (int32_t r = 0; r < rows; ++r) agree += at(r, 0);
    for (int32_t c = 1; c < columns; ++c) agree += at(rows - 1, c);
    // Top row dark on even columns, right column dark on odd rows (the
    // bottom-right module belongs to the solid row); the shared corners are
    // counted above or once here.
    for (int32_t c = 1; c < columns; ++c) agree += at(0, c) == (c % 2 == 0 ? 1 : 0) ? 1 : 0;
    for (int32_t r = 1; r < rows - 1; ++r) agree += at(r, columns - 1) == (r % 2 == 1 ? 1 : 0) ? 1 : 0;
    return agree;
}

bool transformInvert(const DmTransform &t, DmTransform &inverse) {
    const double(*m)[3] = t.m;
    double r[3][3];
    r[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    r[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    r[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    r[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    r[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    r[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    r[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    r[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    r[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double det = m[0][0] * r[0][0] + m[0][1] * r[1][0] + m[0][2] * r[2][0];
    if (!(std::fabs(det) > DM_PIVOT_EPSILON) || !std::isfinite(det)) return false;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) inverse.m[i][j] = r[i][j] / det;
    }
    return true;
}

namespace {

// A module of a timing pattern is between a quarter and four nominal
// modules long; anything else is not the pattern.
constexpr double DM_TIMING_SHORTEST = 0.25;
constexpr double DM_TIMING_LONGEST = 4.0;

bool insideImage(const ImageBuffer *image, Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < image->width && p.y < image->height;
}

Point nearestPixel(DmPointF p) {
    return Point{static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
}

// Where one timing pattern puts its module boundaries. The line runs through
// the middle of the pattern, from module coordinates `from` to `to`; its
// modules alternate, the first dark when firstDark. Light runs of the quiet
// zone at either end are dropped. Writes count + 1 edges (0 and count at the
// outline, the measured boundaries between) in the coordinate along the line.
bool timingEdges(const ImageBuffer *image, const DmTransform &t, const DmTransform &inverse, DmPointF from, DmPointF to,
                 int32_t count, bool firstDark, bool alongColumns, double *edges) {
    DmPointF a, b;
    if (!transformApply(t, from.x, from.y, a) || !transformApply(t, to.x, to.y, b)) return false;
    if (!(std::fabs(a.x) < DM_FAR_COORDINATE && std::fabs(a.y) < DM_FAR_COORDINATE &&
          std::fabs(b.x) < DM_FAR_COORDINATE && std::fabs(b.y) < DM_FAR_COORDINATE))
        return false;
    // The ends lie on the outline, which may be half a pixel outside a
    // tight crop: bring them in along the line.
    Point start = nearestPixel(a), end = nearestPixel(b);
    if (!insideImage(image, start)) clipIntoImage(&start, end, image);
    if (!insideImage(image, end)) clipIntoImage(&end, start, image);
    RunSegment runs[DM_MAX_SYMBOL_SIDE + 4];
    const int32_t limit = count + 4;
    const int32_t n = runsAlongSegment(start, image, end, runs, &limit);
    int32_t first = 0, last = n - 1;
    while (first <= last && (runs[first].length == 0 || (runs[first].colour == 0) != firstDark)) ++first;
    const bool lastDark = (count % 2 == 1) == firstDark;
    if (last >= first && (runs[last].colour == 0) != lastDark) --last;
    if (last - first + 1 != count) return false;
    edges[0] = 0.0;
    edges[count] = count;
    for (int32_t i = 1; i < count; ++i) {
        const RunSegment &before = runs[first + i - 1], &after = runs[first + i];
        DmPointF boundary;
        if (!transformApply(inverse, 0.5 * (before.x1 + after.x0), 0.5 * (before.y1 + after.y0), boundary))
            return false;
        edges[i] = alongColumns ? boundary.x : boundary.y;
    }
    for (int32_t i = 0; i < count; ++i) {
        const double width = edges[i + 1] - edges[i];
        if (!(width >= DM_TIMING_SHORTEST && width <= DM_TIMING_LONGEST)) return false;
    }
    return true;
}

void centresFromEdges(const double *edges, int32_t count, double *centres) {
    for (int32_t i = 0; i < count; ++i) centres[i] = 0.5 * (edges[i] + edges[i + 1]);
}

} // namespace

bool timingModuleCentres(const ImageBuffer *image, const DmTransform &transform, int32_t rows, int32_t columns,
                         double *columnCentres, double *rowCentres) {
    if (rows < 1 || columns < 1 || rows > DM_MAX_SYMBOL_SIDE || columns > DM_MAX_SYMBOL_SIDE) return false;
    DmTransform inverse;
    if (!transformInvert(transform, inverse)) return false;
    double edges[DM_MAX_SYMBOL_SIDE + 1];
    // The top row alternates from a dark corner module; the right column
    // from a light one at the top down to the dark solid row.
    const bool top = timingEdges(image, transform, inverse, {0.0, 0.5}, {static_cast<double>(columns), 0.5}, columns,
                                 true, true, edges);
    for (int32_t c = 0; c < columns; ++c) columnCentres[c] = c + 0.5;
    if (top) centresFromEdges(edges, columns, columnCentres);
    const bool right = timingEdges(image, transform, inverse, {columns - 0.5, 0.0},
                                   {columns - 0.5, static_cast<double>(rows)}, rows, false, false, edges);
    for (int32_t r = 0; r < rows; ++r) rowCentres[r] = r + 0.5;
    if (right) centresFromEdges(edges, rows, rowCentres);
    return top || right;
}

// ---- Size attempts --------------------------------------------------------------

namespace {

struct SizeSearch {
    const ImageBuffer *image;
    DmPointF quad[DM_CORNER_COUNT];
    DmDecodeState state;
    DmModuleGrid grid;
    DmSymbolData *out;
    DmReadBudget *budget;
};

bool finalStatus(StatusCode status) {
    return status == STATUS_OK || status == STATUS_NO_MEMORY;
}

// The corners are the outermost pixels of the symbol, whose centres lie half
// a pixel inside its outline: each moves half a pixel outward, along the
// direction from the quad's centre, scaled to its larger axis.
void outlineQuad(const Point corners[DM_CORNER_COUNT], DmPointF quad[DM_CORNER_COUNT]) {
    double cx = 0.0, cy = 0.0;
    for (int32_t i = 0; i < DM_CORNER_COUNT; ++i) {
        cx += corners[i].x;
        cy += corners[i].y;
    }
    cx /= DM_CORNER_COUNT;
    cy /= DM_CORNER_COUNT;
    for (int32_t i = 0; i < DM_CORNER_COUNT; ++i) {
        const double dx = corners[i].x - cx, dy = corners[i].y - cy;
        const double larger = std::fmax(std::fabs(dx), std::fabs(dy));
        quad[i] = {static_cast<double>(corners[i].x), static_cast<double>(corners[i].y)};
        if (larger > 0.0) {
            quad[i].x += 0.5 * dx / larger;
            quad[i].y += 0.5 * dy / larger;
        }
    }
}

// The module grid of rows x columns onto the quad: the closed form, and the
// least-squares fit where the closed form is degenerate.
bool gridTransform(const SizeSearch &s, int32_t rows, int32_t columns, DmTransform &transform) {
    if (transformRectToQuad(columns, rows, s.quad, transform)) return true;
    const DmPointF domain[4] = {{0.0, 0.0},
                                {static_cast<double>(columns), 0.0},
                                {static_cast<double>(columns), static_cast<double>(rows)},
                                {0.0, static_cast<double>(rows)}};
    return transformLeastSquares(domain, s.quad, 4, transform);
}

// Samples the grid at the given centres and reads it. A grid whose border
// is not mostly the finder and timing pattern is not worth the error
// correction (which is most of the cost of a failed read), nor the sampling
// of its interior: the border is sampled first.
StatusCode sampleAndRead(SizeSearch &s, const DmTransform &transform, const double *columnCentres,
                         const double *rowCentres) {
    GridSampler g;
    if (!prepareSampler(s.image, transform, columnCentres, rowCentres, s.grid, g) || !sampleBorder(g))
        return STATUS_FAILED;
    if (finderAgreement(s.grid) * DM_FINDER_AGREEMENT_DENOMINATOR <
        DM_FINDER_AGREEMENT_NUMERATOR * dmBorderModules(s.grid.rows, s.grid.columns))
        return STATUS_FAILED;
    if (!sampleInterior(g)) return STATUS_FAILED;
    if (s.budget != nullptr) {
        if (s.budget->reads <= 0) return STATUS_FAILED;
        --s.budget->reads;
    }
    return decodeModuleGrid(s.grid, s.state, *s.out);
}

// Samples a grid of the given size (rows along k0-k3, columns along k0-k1)
// with up to `attempts` grid shifts and reads each; last, with the module
// centres measured on the timing patterns.
StatusCode trySize(SizeSearch &s, DmGridSize size, int32_t attempts) {
    DmTransform transform;
    if (!gridTransform(s, size.rows, size.columns, transform)) return STATUS_FAILED;
    if (!allocateModuleGrid(s.grid, size.rows, size.columns)) return STATUS_NO_MEMORY;
    double columns[DM_MAX_SYMBOL_SIDE], rows[DM_MAX_SYMBOL_SIDE];
    for (int32_t k = 0; k < attempts; ++k) {
        shiftedCentres(size.columns, DM_SAMPLE_SHIFTS[k].x, columns);
        shiftedCentres(size.rows, DM_SAMPLE_SHIFTS[k].y, rows);
        const StatusCode status = sampleAndRead(s, transform, columns, rows);
        if (finalStatus(status)) return status;
    }
    if (!timingModuleCentres(s.image, transform, size.rows, size.columns, columns, rows)) return STATUS_FAILED;
    return sampleAndRead(s, transform, columns, rows);
}

bool usableImage(const ImageBuffer *image) {
    return image != nullptr && image->sampleType == SAMPLE_U8 && image->pixels != nullptr && image->width > 0 &&
           image->height > 0 && image->channels > 0 && image->rowBytes >= image->width * image->channels;
}

bool usableCorners(const Point corners[DM_CORNER_COUNT]) {
    if (corners == nullptr) return false;
    for (int32_t i = 0; i < DM_CORNER_COUNT; ++i) {
        if (std::abs(corners[i].x) > DM_MAX_CORNER_COORDINATE || std::abs(corners[i].y) > DM_MAX_CORNER_COORDINATE)
            return false;
    }
    return true;
}

} // namespace

namespace {

bool someLineCounts(const DmEdgeVotes &edge, int32_t count) {
    for (int32_t i = 0; i < edge.lineCount; ++i) {
        if (edge.lineCounts[i] == count) return true;
    }
    return false;
}

bool listed(const DmGridSize *sizes, int32_t n, DmGridSize size) {
    for (int32_t i = 0; i < n; ++i) {
        if (sizes[i].rows == size.rows && sizes[i].columns == size.columns) return true;
    }
    return false;
}

void appendSquares(const DmEdgeVotes &edge, const DmSizeVotes &votes, DmGridSize *sizes, int32_t &n) {
    for (const DmVoteEntry &entry : edge.table.entries) {
        if (entry.votes < 0) break;
        const int32_t side = snapSideLength(entry.count);
        if (side == 0 || findSymbolSize(side, side) == nullptr) continue;
        if (!someLineCounts(votes.top, side) && !someLineCounts(votes.right, side)) continue;
        if (!listed(sizes, n, {side, side})) sizes[n++] = {side, side};
    }
}

bool near(int32_t count, int32_t side) {
    return std::abs(count - side) <= 1;
}

} // namespace

int32_t squareSizeCandidates(const DmSizeVotes &votes, DmGridSize sizes[DM_MAX_SQUARE_CANDIDATES]) {
    int32_t n = 0;
    appendSquares(votes.top, votes, sizes, n);
    appendSquares(votes.right, votes, sizes, n);
    return n;
}

int32_t rectangularGridCandidates(const DmSizeVotes &votes, DmGridSize grids[DM_MAX_RECTANGULAR_CANDIDATES]) {
    int32_t n = 0;
    for (const DmVoteEntry &top : votes.top.table.entries) {
        if (top.votes < 0) break;
        for (const DmVoteEntry &right : votes.right.table.entries) {
            if (right.votes < 0) break;
            for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
                const int32_t rows = size.symbolRows, columns = size.symbolColumns;
                if (rows == columns) continue;
                DmGridSize grid = {0, 0};
                if (near(right.count, rows) && near(top.count, columns)) {
                    grid = {rows, columns};
                } else if (near(top.count, rows) && near(right.count, columns)) {
                    grid = {columns, rows};
                }
                if (grid.rows != 0 && !listed(grids, n, grid)) grids[n++] = grid;
                if (n == DM_MAX_RECTANGULAR_CANDIDATES) return n;
            }
        }
    }
    return n;
}

Point dmOppositeCorner(Point k0, Point k3, Point k2) {
    return Point{k0.x + k2.x - k3.x, k0.y + k2.y - k3.y};
}

StatusCode decodeSymbolAtCorners(const ImageBuffer *image, const Point corners[DM_CORNER_COUNT], DmSymbolData &out,
                                 DmReadBudget *budget) {
    out.bytes.reset();
    out.length = 0;
    out.rows = out.columns = 0;
    out.mirrored = false;
    out.header = {};
    if (!usableImage(image) || !usableCorners(corners)) return STATUS_FAILED;
    if (budget != nullptr && budget->reads <= 0) return STATUS_FAILED;
    DmSizeVotes votes;
    voteSymbolSize(image, corners, votes);
    SizeSearch search;
    search.image = image;
    outlineQuad(corners, search.quad);
    search.out = &out;
    search.budget = budget;
    DmGridSize squares[DM_MAX_SQUARE_CANDIDATES];
    DmGridSize rectangles[DM_MAX_RECTANGULAR_CANDIDATES];
    const int32_t squareCount = squareSizeCandidates(votes, squares);
    const int32_t rectangleCount = rectangularGridCandidates(votes, rectangles);
    StatusCode status = STATUS_FAILED;
    for (int32_t i = 0; i < squareCount && !finalStatus(status); ++i) {
        status = trySize(search, squares[i], DM_SQUARE_ATTEMPTS);
    }
    for (int32_t i = 0; i < rectangleCount && !finalStatus(status); ++i) {
        status = trySize(search, rectangles[i], DM_RECTANGLE_ATTEMPTS);
    }
    if (status != STATUS_OK) {
        out.bytes.reset();
        out.length = 0;
        return status == STATUS_NO_MEMORY ? STATUS_NO_MEMORY : STATUS_FAILED;
    }
    return STATUS_OK;
}

} // namespace vyko
