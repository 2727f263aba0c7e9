// QR geometry, similarity sampling: finder orientation, size from the timing
// patterns, edges and the module grid of a crop, and the per-crop flow over
// finder triples (ISO/IEC 18004, finder and timing patterns).
#include "matrix/qr/qr_geometry.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/memory.h"
#include "matrix/qr/qr_format.h"
#include "matrix/qr/qr_finder_scan.h"
#include "matrix/qr/qr_homography.h"
#include "matrix/qr/qr_perspective.h"
#include "matrix/walks.h"
#include "core/deadline.h"

namespace vyko {

namespace {

constexpr float QR_PI = 3.1415927f;
constexpr float QR_HALF_PI = 1.5707964f;
constexpr float QR_THREE_HALF_PI = 4.712389f;
constexpr float QR_TWO_PI = 6.2831855f;

// Grid units per module of the sampling frame: the scale is 30 * size over
// the two measured sides, about 15 units per module.
constexpr float QR_SAMPLING_UNITS = 30.0f;

// Further triples tried when the chosen one does not decode, and the
// largest shape error (relative to the shortest side) one may have.
constexpr int32_t QR_MAX_TRIPLE_ATTEMPTS = 12;
constexpr float QR_MAX_TRIPLE_SHAPE_ERROR = 0.8f;
// The largest ratio of module sizes within a triple: the row search's
// patterns, and the scan's, which include those seen at a steep slant (the
// near pattern two or three times the far one).
constexpr float QR_TRIPLE_SIZE_RATIO = 2.0f;
constexpr float QR_SCAN_TRIPLE_SIZE_RATIO = 3.0f;
// Triples tried for a symbol inside one just read: its patterns are among
// the strongest left once the outer ones are painted out, and a large
// symbol's data area offers many look-alikes.
constexpr int32_t QR_NESTED_TRIPLES = 2;
// A scanned pattern counts as strong from this many lines on.
constexpr int32_t QR_SCAN_MIN_STRONG_LINES = 3;
// Patterns of the tolerant scan that triples are made of, strongest first.
constexpr int32_t QR_SCAN_TRIPLE_CANDIDATES = 12;

struct QrTriple {
    int32_t index[3];
    float shape;
};

// ---- Size ---------------------------------------------------------------------

Point farAlong(Point from, int32_t length, float angle) {
    const float l = static_cast<float>(length);
    return {from.x + static_cast<int32_t>(l * std::cos(angle)), from.y + static_cast<int32_t>(l * std::sin(angle))};
}

// The middle of the dark ring met walking from a pattern's centre toward
// another point: the third run of the walk, which must be closed.
bool ringPoint(const ImageBuffer *crop, Point from, Point toward, Point *ring) {
    RunSegment runs[3];
    const int32_t limit = 4;
    if (runsAlongSegment(from, crop, toward, runs, &limit) != 3) return false;
    *ring = {(runs[2].x0 + runs[2].x1) >> 1, (runs[2].y0 + runs[2].y1) >> 1};
    return true;
}

bool measureQrSize(QrGeometry *g, const ImageBuffer *crop) {
    const int32_t reach = crop->width > crop->height ? crop->width : crop->height;
    Point blFar = farAlong(g->blCentre, reach, g->axisX);
    Point trFar = farAlong(g->trCentre, reach, g->axisY);
    clipIntoImage(&blFar, g->blCentre, crop);
    clipIntoImage(&trFar, g->trCentre, crop);
    if (!ringPoint(crop, g->tlCentre, g->trCentre, &g->ringTlToTr) ||
        !ringPoint(crop, g->trCentre, g->tlCentre, &g->ringTrToTl) ||
        !ringPoint(crop, g->tlCentre, g->blCentre, &g->ringTlToBl) ||
        !ringPoint(crop, g->blCentre, g->tlCentre, &g->ringBlToTl) ||
        !ringPoint(crop, g->blCentre, blFar, &g->ringBlOut) || !ringPoint(crop, g->trCentre, trFar, &g->ringTrOut))
        return false;
    // Row 6 of the symbol runs from the corner pattern's lower ring to the
    // x-axis pattern's lower ring; column 6 likewise on the other side.
    const int32_t horizontal = countRunsAlongSegment(crop, g->ringTlToBl, g->ringTrOut);
    const int32_t vertical = countRunsAlongSegment(crop, g->ringTlToTr, g->ringBlOut);
    g->timingRunsH = horizontal;
    g->timingRunsV = vertical;
    g->size = qrSizeFromTimingRuns(horizontal, vertical);
    if (g->size == 0) return false;
    g->version = (g->size - QR_MIN_SIZE) / 4 + 1;
    return true;
}

// ---- Edges --------------------------------------------------------------------

enum GridId : uint8_t { GRID_TL, GRID_TR, GRID_BL };
enum EdgeDirection : uint8_t { TOWARD_MINUS_X, TOWARD_MINUS_Y, TOWARD_PLUS_X, TOWARD_PLUS_Y };

// One ray of an edge fit: its start (a grid point), the runs it must meet
// and the run whose first pixel lies on the edge.
struct EdgeProbe {
    GridId grid;
    uint8_t row, column;
    uint8_t maxRuns;
    uint8_t run;
};

constexpr int32_t QR_MAX_EDGE_PROBES = 10;

struct EdgePlan {
    EdgeDirection direction;
    int32_t count;
    EdgeProbe probes[QR_MAX_EDGE_PROBES];
};

// Plans in fitting order: left, top, right, bottom.
// From the rings: a ray from a light ring module meets light, dark ring and
// the outside; from the centre one more run.
constexpr EdgePlan EDGES_FROM_RINGS[4] = {
    {TOWARD_MINUS_X,
     6,
     {{GRID_TL, 1, 3, 3, 2}, {GRID_TL, 3, 3, 4, 3}, {GRID_TL, 5, 3, 3, 2}, {GRID_BL, 1, 3, 3, 2},
      {GRID_BL, 3, 3, 4, 3}, {GRID_BL, 5, 3, 3, 2}}},
    {TOWARD_MINUS_Y,
     6,
     {{GRID_TL, 3, 1, 3, 2}, {GRID_TL, 0, 3, 2, 1}, {GRID_TL, 3, 5, 3, 2}, {GRID_TR, 3, 1, 3, 2},
      {GRID_TR, 3, 3, 4, 3}, {GRID_TR, 3, 5, 3, 2}}},
    {TOWARD_PLUS_X, 3, {{GRID_TR, 1, 3, 3, 2}, {GRID_TR, 3, 3, 4, 3}, {GRID_TR, 5, 3, 3, 2}}},
    {TOWARD_PLUS_Y, 3, {{GRID_BL, 3, 1, 3, 2}, {GRID_BL, 3, 3, 4, 3}, {GRID_BL, 3, 5, 3, 2}}},
};

// From the outer modules: a ray from a dark outer module meets the dark run
// and the outside.
constexpr EdgePlan EDGES_FROM_OUTER_MODULES[4] = {
    {TOWARD_MINUS_X,
     10,
     {{GRID_TL, 1, 0, 2, 1}, {GRID_TL, 3, 0, 2, 1}, {GRID_TL, 5, 0, 2, 1}, {GRID_BL, 1, 0, 2, 1},
      {GRID_BL, 3, 0, 2, 1}, {GRID_BL, 5, 0, 2, 1}, {GRID_TL, 2, 0, 2, 1}, {GRID_TL, 4, 0, 2, 1},
      {GRID_BL, 2, 0, 2, 1}, {GRID_BL, 4, 0, 2, 1}}},
    {TOWARD_MINUS_Y,
     10,
     {{GRID_TL, 0, 3, 2, 1}, {GRID_TR, 0, 1, 2, 1}, {GRID_TR, 0, 3, 2, 1}, {GRID_TR, 0, 5, 2, 1},
      {GRID_TL, 0, 0, 2, 1}, {GRID_TL, 0, 6, 2, 1}, {GRID_TR, 0, 2, 2, 1}, {GRID_TR, 0, 4, 2, 1},
      {GRID_TR, 0, 6, 2, 1}, {GRID_TR, 0, 0, 2, 1}}},
    {TOWARD_PLUS_X,
     5,
     {{GRID_TR, 1, 3, 3, 2}, {GRID_TR, 3, 6, 2, 1}, {GRID_TR, 5, 3, 3, 2}, {GRID_TR, 0, 6, 2, 1},
      {GRID_TR, 6, 6, 2, 1}}},
    {TOWARD_PLUS_Y,
     5,
     {{GRID_BL, 3, 1, 3, 2}, {GRID_BL, 6, 3, 2, 1}, {GRID_BL, 3, 5, 3, 2}, {GRID_BL, 6, 0, 2, 1},
      {GRID_BL, 6, 6, 2, 1}}},
};

float directionAngle(const QrGeometry &g, EdgeDirection direction) {
    switch (direction) {
    case TOWARD_MINUS_X: return g.axisX + QR_PI;
    case TOWARD_MINUS_Y: return g.axisY + QR_PI;
    case TOWARD_PLUS_X: return g.axisX;
    default: return g.axisY;
    }
}

const FinderGrid &gridOf(const QrGeometry &g, GridId id) {
    return id == GRID_TL ? g.tlGrid : id == GRID_TR ? g.trGrid : g.blGrid;
}

bool fitEdge(const QrGeometry &g, const ImageBuffer *crop, const EdgePlan &plan, Line *edge) {
    const float angle = directionAngle(g, plan.direction);
    Point points[QR_MAX_EDGE_PROBES];
    for (int32_t i = 0; i < plan.count; ++i) {
        const EdgeProbe &probe = plan.probes[i];
        RunSegment runs[4];
        const Point start = gridOf(g, probe.grid).at[probe.row][probe.column];
        if (runsAlongRay(crop, start, angle, runs, probe.maxRuns) != probe.maxRuns) return false;
        points[i] = {runs[probe.run].x0, runs[probe.run].y0};
    }
    return fitLine(points, plan.count, edge) == 0;
}

// ---- Sampling -----------------------------------------------------------------

float wrapAngle(float a) {
    if (a < 0.0f) a += QR_TWO_PI;
    return a;
}

// The symbol's rotation: the mean of the top edge's direction and the left
// edge's direction turned back by 90 degrees, with the two brought to the
// same side of 0 when they straddle it.
float samplingRotation(const QrGeometry &g) {
    float top = wrapAngle(std::atan2(static_cast<float>(g.trCorner.y - g.tlCorner.y),
                                     static_cast<float>(g.trCorner.x - g.tlCorner.x)));
    float left = wrapAngle(std::atan2(static_cast<float>(-(g.blCorner.x - g.tlCorner.x)),
                                      static_cast<float>(g.blCorner.y - g.tlCorner.y)));
    if (top > QR_THREE_HALF_PI && left >= 0.0f && left < QR_HALF_PI) top -= QR_TWO_PI;
    if (left > QR_THREE_HALF_PI && top >= 0.0f && top < QR_HALF_PI) left -= QR_TWO_PI;
    return (top + left) / 2.0f;
}

// The similarity between crop and sampling frame: p' = k R(-theta) (p - o)
// and back.
struct Similarity {
    float originX, originY;
    float cosine, sine;
    float scale;

    void forward(Point p, float *x, float *y) const {
        const float dx = static_cast<float>(p.x) - originX, dy = static_cast<float>(p.y) - originY;
        *x = scale * (dx * cosine + dy * sine);
        *y = scale * (dy * cosine - dx * sine);
    }
    void inverse(float x, float y, float *px, float *py) const {
        *px = originX + (x * cosine - y * sine) / scale;
        *py = originY + (x * sine + y * cosine) / scale;
    }
};

// trunc(v + 0.5); a value beyond the range of a coordinate (a geometry
// gone wild) becomes 0 rather than an undefined conversion.
int32_t roundedCoordinate(float v) {
    const float r = v + 0.5f;
    return r > -2.0e9f && r < 2.0e9f ? static_cast<int32_t>(r) : 0;
}

int32_t roundedX(const Similarity &t, Point p) {
    float x, y;
    t.forward(p, &x, &y);
    return roundedCoordinate(x);
}

int32_t roundedY(const Similarity &t, Point p) {
    float x, y;
    t.forward(p, &x, &y);
    return roundedCoordinate(y);
}

float pointDistance(Point a, Point b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

float stepLength(int32_t dx, int32_t dy, int32_t size) {
    const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
    return std::sqrt(fx * fx + fy * fy) / static_cast<float>(size - 1);
}

void clearColours(QrSymbol &symbol) {
    for (int32_t r = 0; r < static_cast<int32_t>(symbol.size); ++r)
        for (int32_t c = 0; c < static_cast<int32_t>(symbol.size); ++c) qrSetModuleColour(symbol, r, c, false);
}

StatusCode decodeAttempt(const QrGeometry &g, const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data) {
    QrDecodedData attempt;
    const StatusCode status = decodeQrSymbol(g, crop, keepIdentifier, attempt);
    if (status == STATUS_OK) data = std::move(attempt);
    return status;
}

// All samplings of one geometry: the similarity grid with the edges from
// the rings, then with the edges from the outer modules, and last the
// perspective grids. *used gets the geometry whose corners belong to the
// result.
StatusCode decodeGeometry(const QrGeometry &g, const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data,
                          QrGeometry *used, bool perspective) {
    *used = g;
    StatusCode status = decodeAttempt(g, crop, keepIdentifier, data);
    if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    QrGeometry outer = g;
    if (fitQrEdges(&outer, crop, QR_EDGES_FROM_OUTER_MODULES) == 0) {
        status = decodeAttempt(outer, crop, keepIdentifier, data);
        if (status == STATUS_OK) *used = outer;
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    }
    return perspective ? decodeQrProjected(g, crop, keepIdentifier, data) : STATUS_FAILED;
}

QrGeometry withSize(const QrGeometry &g, int32_t size) {
    QrGeometry other = g;
    other.size = size;
    other.version = (size - QR_MIN_SIZE) / 4 + 1;
    return other;
}

// Modules per side from the distances between the finder centres and the
// module size of the corner pattern's ring, rounded to a valid size; 0 when
// the ring cannot tell.
int32_t sizeFromDistances(const QrGeometry &g) {
    const float mx = pointDistance(g.tlGrid.at[3][0], g.tlGrid.at[3][6]) / 6.0f;
    const float my = pointDistance(g.tlGrid.at[0][3], g.tlGrid.at[6][3]) / 6.0f;
    if (!(mx > 0.0f) || !(my > 0.0f)) return 0;
    const float across = pointDistance(g.tlCentre, g.trCentre) / mx;
    const float down = pointDistance(g.tlCentre, g.blCentre) / my;
    const float estimate = (across + down) / 2.0f + 7.0f;
    const int32_t size = QR_MIN_SIZE + 4 * static_cast<int32_t>(std::floor((estimate - QR_MIN_SIZE) / 4.0f + 0.5f));
    return size >= QR_MIN_SIZE && size <= QR_MAX_SIZE ? size : 0;
}

// Geometry, sampling and decoding of one triple. When no sampling decodes,
// the other sizes the measurements allow are tried: a timing path that
// gained or lost a run along a slanted, jagged edge gives a wrong size,
// while the other path or the distances between the patterns may not.
StatusCode decodeTriple(const ImageBuffer *crop, const QrFinderCandidate *candidates, const int32_t chosen[3],
                        bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
    if (!budgetTake(BUDGET_QR_TRIPLES)) return STATUS_FAILED;
    const QrFinderCandidate three[3] = {candidates[chosen[0]], candidates[chosen[1]], candidates[chosen[2]]};
    QrGeometry g;
    StatusCode status = buildQrGeometry(crop, three, &g);
    QrGeometry used;
    if (status == STATUS_OK) {
        const int32_t others[2] = {qrSizeFromTimingRuns(g.timingRunsV, g.timingRunsV), sizeFromDistances(g)};
        // The perspective grids, the costly part, only for a triple whose
        // measurements agree on its size: two of the timing row, the timing
        // column and the distances between the patterns. Finder-like shapes
        // of a data area or a picture seldom make such a triple.
        const int32_t row = qrSizeFromTimingRuns(g.timingRunsH, g.timingRunsH);
        const bool agreed = (row != 0 && (row == others[0] || row == others[1])) ||
                            (others[0] != 0 && others[0] == others[1]);
        status = decodeGeometry(g, crop, keepIdentifier, data, &used, agreed);
        for (int32_t i = 0; i < 2 && status != STATUS_OK && status != STATUS_NO_MEMORY; ++i) {
            if (others[i] == 0 || others[i] == g.size || (i == 1 && others[1] == others[0])) continue;
            status = decodeGeometry(withSize(g, others[i]), crop, keepIdentifier, data, &used, agreed);
        }
    }
    if (status != STATUS_OK) return status == STATUS_NO_MEMORY ? status : STATUS_FAILED;
    corners[P0] = used.tlCorner;
    corners[P1] = used.trCorner;
    corners[P2] = used.blCorner;
    corners[P3] = {used.trCorner.x + used.blCorner.x - used.tlCorner.x,
                   used.trCorner.y + used.blCorner.y - used.tlCorner.y};
    return STATUS_OK;
}

// ---- Alternative triples ------------------------------------------------------

// A candidate's size: its longer extent through the centre over 7 modules
// (between one and sqrt 2 module sizes, whatever the rotation).
float candidateModule(const QrFinderCandidate &c) {
    const int32_t across = c.right.x - c.left.x, down = c.bottom.y - c.top.y;
    return static_cast<float>(across > down ? across : down) / 7.0f;
}

// The candidates' module sizes and the distances between their centres,
// each taken once for all the triples they make.
struct TripleMeasures {
    float module[QR_MAX_FINDER_CANDIDATES_WIDE];
    float distance[QR_MAX_FINDER_CANDIDATES_WIDE][QR_MAX_FINDER_CANDIDATES_WIDE];
};

// How far from right isosceles the triangle is, relative to its shortest
// side; negative when the three cannot be the patterns of one symbol: sizes
// more than maxSizeRatio apart, or centres closer than 7 module sizes (a
// version 1 symbol has 14).
float tripleShape(const QrFinderCandidate *c, const TripleMeasures &m, int32_t i, int32_t j, int32_t k,
                  float maxSizeRatio) {
    float small = m.module[i], large = small;
    for (int32_t o : {j, k}) {
        const float v = m.module[o];
        small = v < small ? v : small;
        large = v > large ? v : large;
    }
    if (!(small > 0.0f) || large > maxSizeRatio * small) return -1.0f;
    const float sides[3] = {m.distance[i][j], m.distance[i][k], m.distance[j][k]};
    float shortest = sides[0];
    for (float v : sides) shortest = v < shortest ? v : shortest;
    if (shortest < 7.0f * large) return -1.0f;
    const float relative = finderTriangleError(c[i].centre, c[j].centre, c[k].centre) / shortest;
    return relative <= QR_MAX_TRIPLE_SHAPE_ERROR ? relative : -1.0f;
}

// The plausible triples of positive-score candidates other than the one
// already tried, best shape first, at most QR_MAX_TRIPLE_ATTEMPTS.
int32_t plausibleTriples(const QrFinderCandidate *c, const int32_t *scores, int32_t count, const int32_t tried[3],
                         float maxSizeRatio, QrTriple *out) {
    // No store holds more than the wide one.
    if (count > QR_MAX_FINDER_CANDIDATES_WIDE) count = QR_MAX_FINDER_CANDIDATES_WIDE;
    TripleMeasures measures;
    for (int32_t i = 0; i < count; ++i) {
        measures.module[i] = candidateModule(c[i]);
        for (int32_t j = i + 1; j < count; ++j) measures.distance[i][j] = pointDistance(c[i].centre, c[j].centre);
    }
    int32_t n = 0;
    auto wasTried = [&](int32_t i, int32_t j, int32_t k) {
        int32_t hits = 0;
        for (int32_t m : {i, j, k})
            for (int32_t t = 0; t < 3; ++t) hits += tried[t] == m ? 1 : 0;
        return hits == 3;
    };
    // A pair that fails the size or the spacing test fails it in every
    // triple: the triple's sizes are at least as far apart, its shortest
    // side no longer than the pair's and its larger size no smaller.
    auto pairFails = [&](int32_t i, int32_t j) {
        const float mi = measures.module[i], mj = measures.module[j];
        const float small = mi < mj ? mi : mj, large = mi > mj ? mi : mj;
        return !(small > 0.0f) || large > maxSizeRatio * small || measures.distance[i][j] < 7.0f * large;
    };
    for (int32_t i = 0; i < count; ++i) {
        if (scores[i] <= 0) continue;
        for (int32_t j = i + 1; j < count; ++j) {
            if (scores[j] <= 0 || pairFails(i, j)) continue;
            for (int32_t k = j + 1; k < count; ++k) {
                if (scores[k] <= 0 || wasTried(i, j, k)) continue;
                const float shape = tripleShape(c, measures, i, j, k, maxSizeRatio);
                if (shape < 0.0f) continue;
                QrTriple t{{i, j, k}, shape};
                // Insertion into the list ordered by shape; the worst falls off.
                int32_t at = n < QR_MAX_TRIPLE_ATTEMPTS ? n++ : QR_MAX_TRIPLE_ATTEMPTS;
                while (at > 0 && out[at - 1].shape > shape) {
                    if (at < QR_MAX_TRIPLE_ATTEMPTS) out[at] = out[at - 1];
                    --at;
                }
                if (at < QR_MAX_TRIPLE_ATTEMPTS) out[at] = t;
            }
        }
    }
    return n;
}

} // namespace

int32_t qrSizeFromTimingRuns(int32_t horizontalRuns, int32_t verticalRuns) {
    int32_t size = 0;
    if ((horizontalRuns - 9) % 4 == 0)
        size = horizontalRuns + 12;
    else if ((verticalRuns - 9) % 4 == 0)
        size = verticalRuns + 12;
    return size >= QR_MIN_SIZE && size <= QR_MAX_SIZE ? size : 0;
}

StatusCode buildQrGeometry(const ImageBuffer *crop, const QrFinderCandidate three[3], QrGeometry *geometry) {
    if (crop == nullptr || crop->pixels == nullptr || three == nullptr || geometry == nullptr) return STATUS_FAILED;
    *geometry = QrGeometry{};
    QrGeometry &g = *geometry;
    QrOrientation o{};
    if (!orientFinders(crop, three, &o) && !orientFindersByShape(three, &o)) return STATUS_FAILED;
    g.tlCentre = o.tlCentre;
    g.trCentre = o.trCentre;
    g.blCentre = o.blCentre;
    g.axisX = o.axisX;
    g.axisY = o.axisY;
    if (!measureFinderRing(crop, g.tlCentre, g.axisX, g.axisY, &g.tlGrid) ||
        !measureFinderRing(crop, g.trCentre, g.axisX, g.axisY, &g.trGrid) ||
        !measureFinderRing(crop, g.blCentre, g.axisX, g.axisY, &g.blGrid))
        return STATUS_FAILED;
    if (!measureFinderColumns(crop, g.axisY, &g.tlGrid, &g.blGrid)) return STATUS_FAILED;
    if (!measureFinderRows(crop, g.axisX, g.tlGrid, &g.trGrid)) return STATUS_FAILED;
    if (!measureQrSize(&g, crop)) return STATUS_FAILED;
    return fitQrEdges(&g, crop, QR_EDGES_FROM_RINGS) == 0 ? STATUS_OK : STATUS_FAILED;
}

int32_t fitQrEdges(QrGeometry *geometry, const ImageBuffer *crop, int32_t mode) {
    if (geometry == nullptr || crop == nullptr || crop->pixels == nullptr) return -1;
    QrGeometry &g = *geometry;
    const EdgePlan *plans = mode == QR_EDGES_FROM_RINGS ? EDGES_FROM_RINGS : EDGES_FROM_OUTER_MODULES;
    if (!fitEdge(g, crop, plans[0], &g.leftEdge) || !fitEdge(g, crop, plans[1], &g.topEdge) ||
        !fitEdge(g, crop, plans[2], &g.rightEdge) || !fitEdge(g, crop, plans[3], &g.bottomEdge))
        return -1;
    // Every corner must exist: a corner left from an earlier fit (or never
    // set) would sample the wrong place.
    if (intersectLines(g.topEdge, g.rightEdge, &g.trCorner) != 0) return -1;
    if (intersectLines(g.leftEdge, g.bottomEdge, &g.blCorner) != 0) return -1;
    if (intersectLines(g.topEdge, g.leftEdge, &g.tlCorner) != 0) return -1;
    return 0;
}

void sampleQrModules(const QrGeometry &g, QrSymbol &symbol, const ImageBuffer *crop, QrSampledModules which) {
    if (symbol.modules == nullptr) return;
    const int32_t size = static_cast<int32_t>(symbol.size);
    const float sides = pointDistance(g.tlCorner, g.trCorner) + pointDistance(g.tlCorner, g.blCorner);
    if (crop == nullptr || crop->pixels == nullptr || size < 2 || !(sides > 0.0f)) {
        clearColours(symbol);
        return;
    }
    const float theta = samplingRotation(g);
    const Similarity t{static_cast<float>(g.tlCorner.x), static_cast<float>(g.tlCorner.y), std::cos(theta),
                       std::sin(theta), QR_SAMPLING_UNITS * static_cast<float>(size) / sides};

    const int32_t ox = roundedX(t, g.tlGrid.at[3][0]);
    const int32_t oy = roundedY(t, g.tlGrid.at[0][3]);
    const float stepX = stepLength(ox - roundedX(t, g.trGrid.at[3][6]), oy - roundedY(t, g.trGrid.at[0][3]), size);
    const float stepY = stepLength(oy - roundedY(t, g.blGrid.at[6][3]), ox - roundedX(t, g.blGrid.at[3][0]), size);

    // Grid coordinates of every column and row, each the running sum of its
    // steps, so that a module is sampled at the same place whichever of the
    // others are sampled with it.
    float gridX[QR_MAX_SIZE], gridY[QR_MAX_SIZE];
    float gx = static_cast<float>(ox), gy = static_cast<float>(oy);
    for (int32_t i = 0; i < size; ++i, gx += stepX, gy += stepY) {
        gridX[i] = gx;
        gridY[i] = gy;
    }
    const float maxX = static_cast<float>(crop->width) - 0.5f, maxY = static_cast<float>(crop->height) - 0.5f;
    // The crop's layout in locals: the module stores go through a byte
    // pointer, after which the fields would be read again.
    const uint8_t *pixels = crop->pixels;
    const auto rowBytes = static_cast<std::size_t>(crop->rowBytes), step = static_cast<std::size_t>(crop->channels);
    // A row sampled whole has the positions of all its modules computed
    // first, in a loop of its own that divides several at a time; the same
    // operations give the same values.
    float rowPx[QR_MAX_SIZE], rowPy[QR_MAX_SIZE];
    int32_t row = -1;
    bool wholeRow = false;
    qrForEachSampledModule(size, which, [&](int32_t r, int32_t c) {
        if (r != row) {
            row = r;
            wholeRow = qrSamplesWholeRow(which, r);
            if (wholeRow)
                for (int32_t k = 0; k < size; ++k) t.inverse(gridX[k], gridY[r], &rowPx[k], &rowPy[k]);
        }
        float px, py;
        if (wholeRow) {
            px = rowPx[c];
            py = rowPy[c];
        } else {
            t.inverse(gridX[c], gridY[r], &px, &py);
        }
        // The negated tests also send a NaN position to the dark default.
        if (!(px >= 0.0f && px < maxX && py >= 0.0f && py < maxY)) {
            qrSetModuleColour(symbol, r, c, false);
            return;
        }
        const int32_t x = static_cast<int32_t>(px + 0.5f), y = static_cast<int32_t>(py + 0.5f);
        const uint8_t pixel = pixels[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * step];
        qrSetModuleColour(symbol, r, c, (pixel & 1) != 0);
    });
}

namespace {

// Whether the probe lines leave a grid a chance: one timing pattern agreeing
// on at least QR_MIN_PROBE_TIMING_SHARE of its modules (a grid off by a
// module or of the wrong size meets about half), and the format information
// decoding in one orientation. A grid that reads the data reads the timing
// patterns beside the finder patterns with no more errors than the data
// modules, which the correction holds to a few percent.
constexpr double QR_MIN_PROBE_TIMING_SHARE = 0.7;

bool probeLeavesChance(const QrSymbol &symbol) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    int32_t row = 0, column = 0;
    for (int32_t i = 8; i <= n - 9; ++i) {
        // Dark on even modules; the colour bit is 1 for light.
        const int32_t light = i % 2;
        row += qrModuleColour(symbol, 6, i) == light ? 1 : 0;
        column += qrModuleColour(symbol, i, 6) == light ? 1 : 0;
    }
    if ((row > column ? row : column) < QR_MIN_PROBE_TIMING_SHARE * (n - 16)) return false;
    return qrFormatErrors(symbol) != QR_FORMAT_UNREADABLE || qrFormatErrors(symbol, true) != QR_FORMAT_UNREADABLE;
}

// The codewords of a sampled grid (its colours also in `colours`, row by
// row), as sampled and then mirrored.
StatusCode readSampledGrid(QrSymbol &symbol, const uint8_t *colours, bool keepIdentifier, QrDecodedData &data) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    data.size = n;
    const int32_t errors = qrFormatErrors(symbol);
    const StatusCode status = decodeQrMatrix(symbol, keepIdentifier, data);
    if (status != STATUS_FAILED) return status;
    // A mirror image (printed on the back of a transparency, or written
    // transposed) samples as the transposed matrix: ISO/IEC 18004 lets a
    // reader accept it, and nothing in the geometry can tell the two apart.
    // Its codewords are tried only when its format information reads at
    // least as cleanly as the unmirrored one did: a damaged plain symbol
    // rarely does, and a random 15 bits fall within three errors of a
    // format word more often than not.
    markFunctionModules(symbol);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) qrSetModuleColour(symbol, r, c, colours[static_cast<std::size_t>(c * n + r)]);
    const int32_t mirroredErrors = qrFormatErrors(symbol);
    if (mirroredErrors == QR_FORMAT_UNREADABLE || mirroredErrors > errors) return STATUS_FAILED;
    return decodeQrMatrix(symbol, keepIdentifier, data);
}

} // namespace

StatusCode decodeSampledQrSymbol(const QrGeometry &geometry, QrSampler sample, const void *state,
                                 bool keepIdentifier, QrDecodedData &data) {
    QrSymbol symbol{};
    symbol.size = static_cast<uint32_t>(geometry.size);
    symbol.version = static_cast<uint32_t>(geometry.version);
    // Inside a QR entry call the matrix and the colour copy are its
    // scratch's, kept from grid to grid.
    QrScratch *scratch = currentQrScratch();
    const StatusCode allocated = scratch != nullptr ? qrBorrowModules(symbol, *scratch) : qrAllocateModules(symbol);
    if (allocated != STATUS_OK) return allocated;
    QrModulesHolder holder(symbol, scratch != nullptr);
    markFunctionModules(symbol);
    sample(state, symbol, QR_SAMPLE_PROBE_LINES);
    if (!probeLeavesChance(symbol)) return STATUS_FAILED;
    sample(state, symbol, QR_SAMPLE_REST);
    const int32_t n = geometry.size;
    const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    HeapArray<uint8_t> ownColours;
    HeapArray<uint8_t> &colours = scratch != nullptr ? scratch->colours : ownColours;
    if (colours.count < cells && !colours.allocate(cells)) return STATUS_NO_MEMORY;
    for (int32_t r = 0; r < n; ++r) {
        const uint8_t *row = symbol.modules[r];
        uint8_t *to = colours.data + static_cast<std::size_t>(r) * static_cast<std::size_t>(n);
        for (int32_t c = 0; c < n; ++c) to[c] = (row[c] & QR_MODULE_COLOUR) != 0 ? 1 : 0;
    }
    // The rest depends on the colours alone: a grid that failed before
    // fails again.
    const uint64_t hash = scratch != nullptr ? qrGridHash(colours.data, n) : 0;
    if (scratch != nullptr && qrGridFailedBefore(*scratch, colours.data, n, geometry.version, keepIdentifier, hash))
        return STATUS_FAILED;
    const StatusCode status = readSampledGrid(symbol, colours.data, keepIdentifier, data);
    if (status == STATUS_FAILED && scratch != nullptr)
        qrRememberFailedGrid(*scratch, colours.data, n, geometry.version, keepIdentifier, hash);
    return status;
}

StatusCode decodeQrSymbol(const QrGeometry &geometry, const ImageBuffer *crop, bool keepIdentifier,
                          QrDecodedData &data) {
    struct Similarity {
        const QrGeometry &geometry;
        const ImageBuffer *crop;
    } similarity{geometry, crop};
    auto sample = [](const void *state, QrSymbol &symbol, QrSampledModules which) {
        const auto &s = *static_cast<const Similarity *>(state);
        sampleQrModules(s.geometry, symbol, s.crop, which);
    };
    return decodeSampledQrSymbol(geometry, sample, &similarity, keepIdentifier, data);
}

namespace {

// The triples of one store of the search's candidates: the chosen one,
// then the other plausible ones.
StatusCode decodeFromSearch(const ImageBuffer *crop, const QrFinderCandidate *candidates, const int32_t *scores,
                            int32_t found, bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
    int32_t chosen[3];
    if (found < 3 || !chooseFinderTriple(candidates, scores, found, chosen)) return STATUS_FAILED;
    StatusCode status = decodeTriple(crop, candidates, chosen, keepIdentifier, data, corners);
    if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    // Finder-like shapes in the data or in the surroundings can outscore a
    // true pattern; the other plausible triples are tried, best shape first.
    QrTriple alternatives[QR_MAX_TRIPLE_ATTEMPTS];
    const int32_t n = plausibleTriples(candidates, scores, found, chosen, QR_TRIPLE_SIZE_RATIO, alternatives);
    for (int32_t i = 0; i < n; ++i) {
        status = decodeTriple(crop, candidates, alternatives[i].index, keepIdentifier, data, corners);
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    }
    return STATUS_FAILED;
}

// Whether a triple can be the patterns of a symbol inside the bounds.
bool tripleWithin(const QrFinderCandidate three[3], const QrNestedBounds &bounds) {
    // The two patterns farthest apart sit on the diagonal through the
    // symbol's centre.
    int32_t a = 0, b = 1;
    double far = 0.0;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = i + 1; j < 3; ++j) {
            const double dx = three[i].centre.x - three[j].centre.x, dy = three[i].centre.y - three[j].centre.y;
            if (dx * dx + dy * dy > far) {
                far = dx * dx + dy * dy;
                a = i;
                b = j;
            }
        }
    const double cx = (three[a].centre.x + three[b].centre.x) / 2.0, cy = (three[a].centre.y + three[b].centre.y) / 2.0;
    return far < bounds.maxSpan * bounds.maxSpan && bounds.left < cx && cx < bounds.right && bounds.top < cy &&
           cy < bounds.bottom;
}

// The plausible triples of the strongest scanned patterns, each read
// through the homography alone; with bounds, a triple outside them is
// counted but not read.
StatusCode decodeScannedTriples(const ImageBuffer *crop, const QrScannedFinder *scanned, int32_t count,
                                const QrNestedBounds *bounds, bool keepIdentifier, QrDecodedData &data,
                                Point corners[4], int32_t maxTriples) {
    int32_t tried = 0;
    if (count > QR_SCAN_TRIPLE_CANDIDATES) count = QR_SCAN_TRIPLE_CANDIDATES;
    if (count < 3) return STATUS_FAILED;
    QrFinderCandidate candidates[QR_SCAN_TRIPLE_CANDIDATES];
    int32_t scores[QR_SCAN_TRIPLE_CANDIDATES];
    for (int32_t i = 0; i < count; ++i) {
        candidates[i] = candidateFromScan(scanned[i]);
        scores[i] = scanned[i].sightings;
    }
    // The strong patterns (seen on at least half the lines of the best one)
    // make triples first: finder-like shapes in a large data area are many,
    // and a slanted symbol's true triple can have a worse shape than theirs.
    int32_t strong = 0;
    while (strong < count && scores[strong] >= QR_SCAN_MIN_STRONG_LINES && 2 * scores[strong] >= scores[0]) ++strong;
    const int32_t none[3] = {-1, -1, -1};
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t among = pass == 0 ? strong : count;
        if (among < 3 || (pass == 1 && strong == count)) continue;
        QrTriple triples[QR_MAX_TRIPLE_ATTEMPTS];
        const int32_t n = plausibleTriples(candidates, scores, among, none, QR_SCAN_TRIPLE_SIZE_RATIO, triples);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t *k = triples[i].index;
            if (pass == 1 && k[0] < strong && k[1] < strong && k[2] < strong) continue;
            const QrFinderCandidate three[3] = {candidates[k[0]], candidates[k[1]], candidates[k[2]]};
            // The homography charges the budget for each grid it samples and
            // corrects; a triple its cheap tests reject costs none.
            if (decodeTimeUp() || tried++ >= maxTriples) return STATUS_FAILED;
            if (bounds != nullptr && !tripleWithin(three, *bounds)) continue;
            const StatusCode status = decodeQrByHomography(crop, three, keepIdentifier, data, corners);
            if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
        }
    }
    return STATUS_FAILED;
}

} // namespace

StatusCode locateAndDecodeQr(const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
    if (crop == nullptr || corners == nullptr) return STATUS_FAILED;
    QrFinderStores stores;
    findFinderCandidatesBoth(crop, &stores);
    StatusCode status = decodeFromSearch(crop, stores.narrow, stores.narrowScores, stores.narrowCount,
                                         keepIdentifier, data, corners);
    if (status == STATUS_FAILED && stores.narrowCount >= QR_MAX_FINDER_CANDIDATES)
        status = decodeFromSearch(crop, stores.wide, stores.wideScores, stores.wideCount, keepIdentifier, data,
                                  corners);
    return status;
}

StatusCode locateAndDecodeQrPhoto(const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data,
                                  Point corners[4]) {
    if (crop == nullptr || crop->pixels == nullptr || corners == nullptr) return STATUS_FAILED;
    QrScannedFinder scanned[QR_MAX_SCANNED_FINDERS];
    const int32_t count = scanFinderPatterns(crop, scanned, QR_MAX_SCANNED_FINDERS);
    return locateScannedQrPhoto(crop, scanned, count, keepIdentifier, data, corners);
}

StatusCode locateScannedQrPhoto(const ImageBuffer *crop, const QrScannedFinder *scanned, int32_t count,
                                bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
    if (crop == nullptr || crop->pixels == nullptr || scanned == nullptr || corners == nullptr) return STATUS_FAILED;
    return decodeScannedTriples(crop, scanned, count, nullptr, keepIdentifier, data, corners,
                                2 * QR_MAX_TRIPLE_ATTEMPTS);
}

StatusCode locateNestedQr(const ImageBuffer *crop, const QrScannedFinder *scanned, int32_t count,
                          const QrNestedBounds &bounds, bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
    if (crop == nullptr || crop->pixels == nullptr || scanned == nullptr || corners == nullptr) return STATUS_FAILED;
    return decodeScannedTriples(crop, scanned, count, &bounds, keepIdentifier, data, corners, QR_NESTED_TRIPLES);
}

} // namespace vyko
