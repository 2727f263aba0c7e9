#include "pdf417/pdf417_outline.h"

#include <algorithm>
#include <cmath>

namespace vyko {

namespace {

constexpr float OUTLINE_PI = 3.14159265358979f;
constexpr int32_t OUTLINE_END_EXTENSION = 8;   // pixels beyond each end of the pattern
constexpr int32_t OUTLINE_QUIET_EXTENSION = 4; // further into the quiet zone for the outer corners
constexpr int32_t TRACE_BORDER = 2;            // traces keep this far from the image edge
constexpr int32_t INDICATOR_QUANTITIES = 30;   // an indicator value is 30 * (row / 3) + quantity
// One edge of a pattern column longer than this times the other ran on or
// stopped short.
constexpr double OUTLINE_EDGE_RATIO = 1.3;
constexpr int32_t OUTLINE_EDGE_MARGIN = TRACE_BORDER + 2; // a trace ending closer to the image edge met it

// The eight neighbour directions, y growing downwards.
constexpr Point DIRECTIONS[8] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

Point direction(int32_t k) { return DIRECTIONS[((k % 8) + 8) % 8]; }

Point plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

// The direction of an angle: (cos a, sin a) rounded, halves away from zero;
// -1 when the angle names none (not a number).
int32_t directionIndex(float angle) {
    const long cx = std::lround(std::cos(angle)), cy = std::lround(std::sin(angle));
    for (int32_t k = 0; k < 8; ++k)
        if (DIRECTIONS[k].x == cx && DIRECTIONS[k].y == cy) return k;
    return -1;
}

float angleOf(Point from, Point to) {
    return std::atan2(static_cast<float>(to.y - from.y), static_cast<float>(to.x - from.x));
}

// The steps of a corner trace for a bar followed along d, with a2's side s.
struct TraceSteps {
    Point initial, primary, secondary, tertiary, fallback;
};

bool traceInside(const ImageDescription &image, Point p, int32_t border = TRACE_BORDER) {
    return p.x >= border && p.y >= border && p.x < image.width - border && p.y < image.height - border;
}

bool isDark(const ImageDescription &image, Point p) { return pdf417PixelAt(image, p.x, p.y) < image.meanLevel; }

// Walks across the bars from start until a dark pixel. False when the walk
// leaves the image on the left.
bool approachBar(const ImageDescription &image, Point &p, Point step) {
    if (p.x < TRACE_BORDER) return false;
    while (p.y >= TRACE_BORDER && p.x < image.width - TRACE_BORDER && p.y < image.height - TRACE_BORDER) {
        if (isDark(image, p)) return true;
        p = plus(p, step);
        if (p.x < TRACE_BORDER) return false;
    }
    return true;
}

// Follows the edge of the bar: as long as the pixel on the far side is dark
// it steps onto it, otherwise it records that light pixel and goes on along
// the bar. Every step advances along the bar or, with the primary step, away
// from a2, so no pixel is visited twice; the step budget only backs that up.
bool followEdge(const ImageDescription &image, Point p, const TraceSteps &steps, Point &out) {
    bool recorded = false;
    const int64_t budget = 4 * (int64_t{image.width} + image.height);
    for (int64_t n = 0; n < budget && traceInside(image, p); ++n) {
        if (!isDark(image, p)) {
            const Point next = plus(p, steps.fallback);
            if (!isDark(image, next)) break;
            p = next;
            continue;
        }
        const Point across = plus(p, steps.primary);
        if (isDark(image, across)) {
            p = across;
            continue;
        }
        out = across;
        recorded = true;
        if (isDark(image, plus(p, steps.secondary))) p = plus(p, steps.secondary);
        else if (isDark(image, plus(p, steps.tertiary))) p = plus(p, steps.tertiary);
        else p = plus(p, steps.fallback);
    }
    return recorded;
}

// Sign and magnitude of a difference, for the Bresenham walks.
struct Axis {
    int64_t magnitude;
    int32_t step;
};

Axis axisOf(int64_t d) { return {d >= 0 ? d : -d, d >= 0 ? 1 : -1}; }

struct IndicatorEntry {
    bool present;
    int32_t value;
};

struct IndicatorTable {
    IndicatorEntry rows[PDF417_INDICATOR_TABLE];
    int32_t maxRow;
    int32_t minRow;
    int64_t minRowStep, maxRowStep; // sweep steps where they were last seen
};

// Reads the row indicator on one grid line from point (u, v).
void readIndicatorLine(int32_t u, int32_t v, int64_t step, Point dirFrom, Point dirTo, const SymbolInfo &info,
                       const ScanThresholds &thresholds, const ImageDescription &image, IndicatorTable &table) {
    const int32_t base = info.patternType == PDF417_START_PATTERN ? PDF417_START_TOKENS : PDF417_STOP_TOKENS;
    ScanToken line[PDF417_INDICATOR_TOKENS];
    int32_t count = 0;
    const LineScanParams params{dirFrom.x, dirFrom.y, dirTo.x, dirTo.y, u, v};
    if (scanGridRuns(image, params, PDF417_INDICATOR_TOKENS, line, thresholds, &count) != STATUS_OK) return;
    if (count <= base + PDF417_CODEWORD_ELEMENTS) return;
    // A line that begins in the quiet zone has one light token before the pattern.
    const ScanToken *indicator = line + base + (line[0].light ? 1 : 0);
    for (int32_t k = 0; k < PDF417_CLUSTER_COUNT; ++k) {
        const int32_t value = readCodewordTokens(indicator, k, info.patternType);
        if (value < 0) continue;
        const int32_t row = 3 * (value / INDICATOR_QUANTITIES) + k;
        if (row < PDF417_INDICATOR_ROWS) {
            table.rows[row] = {true, value};
            if (row >= table.maxRow) table.maxRowStep = step;
            if (row <= table.minRow) table.minRowStep = step;
            table.maxRow = std::max(table.maxRow, row);
            table.minRow = std::min(table.minRow, row);
        }
        return;
    }
}

// The voted quantity of the rows of one class (row mod 3), the row with the
// highest number seen excluded unless withHighest: it may be a partly read
// last row.
int32_t voteClass(const IndicatorTable &table, int32_t cls, bool withHighest = false) {
    int32_t values[PDF417_INDICATOR_TABLE / 3 + 1];
    int32_t n = 0;
    const int32_t end = withHighest ? table.maxRow + 1 : table.maxRow;
    for (int32_t r = cls; r < end; r += 3)
        if (table.rows[r].present) values[n++] = table.rows[r].value % INDICATOR_QUANTITIES;
    return voteIndicatorValues(values, n);
}

// Rows, level and columns from the voted quantities R = (rows - 1) / 3,
// E = level * 3 + (rows - 1) mod 3 and K = cols - 1.
StatusCode assignSymbolInfo(const IndicatorTable &table, SymbolInfo &info) {
    const int32_t q0 = voteClass(table, 0), q1 = voteClass(table, 1);
    // The left indicators carry R, E, K in rows 0, 1, 2 (mod 3), the right ones K, R, E.
    const bool left = info.patternType == PDF417_START_PATTERN;
    // R = 0 says the symbol has three rows: then row 2 is its last row, not a
    // partly read one, and it carries the only copy of its quantity.
    const bool threeRows = table.maxRow == 2 && (left ? q0 : q1) == 0;
    const int32_t q2 = voteClass(table, 2, threeRows);
    const int32_t r = left ? q0 : q1, e = left ? q1 : q2, k = left ? q2 : q0;
    const int32_t cols = k + 1, ecLevel = e / 3;
    if (cols < PDF417_MIN_COLS || cols > PDF417_MAX_COLS || ecLevel < 0 || ecLevel > PDF417_MAX_EC_LEVEL)
        return STATUS_FAILED;
    const int32_t rows = 3 * (r - ecLevel) + e + 1;
    if (rows < PDF417_MIN_ROWS || rows > PDF417_MAX_ROWS) return STATUS_FAILED;
    info.cols = cols;
    info.ecLevel = ecLevel;
    info.rows = rows;
    return STATUS_OK;
}

// The point of the line through a and b nearest to p.
Point projectOnto(Point p, Point a, Point b) {
    const double dx = double{1} * b.x - a.x, dy = double{1} * b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0)) return a;
    const double t = ((double{1} * p.x - a.x) * dx + (double{1} * p.y - a.y) * dy) / length2;
    return {static_cast<int32_t>(std::clamp<long long>(std::llround(a.x + t * dx), INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(std::clamp<long long>(std::llround(a.y + t * dy), INT32_MIN, INT32_MAX))};
}

double distance(Point a, Point b) { return std::hypot(double{1} * a.x - b.x, double{1} * a.y - b.y); }

// The two edges of a pattern column are about as long. Beside a partial
// pattern the inner trace runs on along the row indicator's bar, and at a
// break a trace stops early; c1 -> c3 and c2 -> c4 then no longer cross the
// pattern at its ends, and every indicator line would run across the rows.
// The longer edge is cut to the span of the shorter one, unless that one
// stopped at the image edge: the symbol is cut there and the framed copy
// will trace it whole.
void evenOutEdges(SymbolOutline &o, const ImageDescription &image) {
    for (const Point p : {o.c1, o.c2, o.c3, o.c4})
        if (p.x == 0 && p.y == 0) return;
    const double outer = distance(o.c1, o.c2), inner = distance(o.c3, o.c4);
    const Point shortEnds[2] = {outer < inner ? o.c1 : o.c3, outer < inner ? o.c2 : o.c4};
    for (const Point p : shortEnds)
        if (!traceInside(image, p, OUTLINE_EDGE_MARGIN)) return;
    if (inner > OUTLINE_EDGE_RATIO * outer) {
        const Point c3 = projectOnto(o.c1, o.c4, o.c3), c4 = projectOnto(o.c2, o.c4, o.c3);
        o.c3 = c3;
        o.c4 = c4;
    } else if (outer > OUTLINE_EDGE_RATIO * inner) {
        const Point c1 = projectOnto(o.c3, o.c2, o.c1), c2 = projectOnto(o.c4, o.c2, o.c1);
        o.c1 = c1;
        o.c2 = c2;
    }
}

Point clampToImage(Point p, const ImageDescription &image) {
    return {std::clamp(p.x, 0, image.width - 1), std::clamp(p.y, 0, image.height - 1)};
}

} // namespace

int32_t lookupCodeword(const int32_t pairs7[7], int32_t clusterIndex, int32_t patternType) {
    if (pairs7 == nullptr || clusterIndex < 0 || clusterIndex >= PDF417_CLUSTER_COUNT) return -1;
    // Read from the right, p7 .. p2 are t1 .. t6 of the character.
    uint32_t key = 0;
    for (int32_t i = 0; i < PDF417_CODEWORD_DISTANCES; ++i) {
        const int32_t t = patternType == PDF417_START_PATTERN ? pairs7[i] : pairs7[6 - i];
        if (t < 0 || t > 15) return -1;
        key = (key << 4) | static_cast<uint32_t>(t);
    }
    const Pdf417CodewordEntry *first = PDF417_CODEWORD_TABLE[clusterIndex];
    const Pdf417CodewordEntry *last = first + PDF417_CODEWORD_VALUES;
    const Pdf417CodewordEntry *hit =
        std::lower_bound(first, last, key, [](const Pdf417CodewordEntry &e, uint32_t k) { return e.key < k; });
    return hit != last && hit->key == key ? hit->value : -1;
}

int32_t readCodewordTokens(const ScanToken *tokens, int32_t clusterIndex, int32_t patternType) {
    int32_t total = 0;
    for (int32_t i = 0; i < PDF417_CODEWORD_ELEMENTS; ++i) total += tokens[i].width;
    int32_t pairs[PDF417_CODEWORD_ELEMENTS - 1];
    for (int32_t i = 0; i + 1 < PDF417_CODEWORD_ELEMENTS; ++i)
        pairs[i] = pairUnits(tokens[i].width, tokens[i + 1].width, total, PDF417_CODEWORD_MODULES);
    return lookupCodeword(pairs, clusterIndex, patternType);
}

int32_t regionMean(const Point points[4], const ImageDescription &image) {
    int32_t minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int32_t i = 1; i < 4; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    if (minX == maxX || minY == maxY || !pdf417ImageReadable(image)) return -1;
    const int32_t x0 = std::max(minX, 0), x1 = std::min(maxX, image.width);
    const int32_t y0 = std::max(minY, 0), y1 = std::min(maxY, image.height);
    if (x0 >= x1 || y0 >= y1) return -1;
    int64_t sum = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) sum += pdf417PixelAt(image, x, y);
    return static_cast<int32_t>(sum / (int64_t{x1 - x0} * (y1 - y0)));
}

StatusCode traceCorner(const ImageDescription &image, float a1, float a2, Point start, Point &out) {
    if (!pdf417ImageReadable(image)) return STATUS_FAILED;
    const int32_t d = directionIndex(a1), m = directionIndex(a2);
    if (d < 0 || m < 0) return STATUS_FAILED;
    const int32_t turn = ((m - d) % 8 + 8) % 8;
    if (turn == 0 || turn == 4) return STATUS_FAILED;
    const int32_t s = turn < 4 ? 1 : -1;
    const TraceSteps steps{direction(d + 2 * s), direction(d - 2 * s), direction(d - s), direction(d),
                           direction(d + s)};
    Point p = start;
    if (!approachBar(image, p, steps.initial)) return STATUS_FAILED;
    Point recorded{};
    if (!followEdge(image, p, steps, recorded)) return STATUS_FAILED;
    out = recorded;
    return STATUS_OK;
}

void extendPoint(int32_t n, Point &p, Point q) {
    const Axis ax = axisOf(int64_t{p.x} - q.x), ay = axisOf(int64_t{p.y} - q.y);
    const bool yMajor = ax.magnitude <= ay.magnitude;
    const Axis major = yMajor ? ay : ax, minor = yMajor ? ax : ay;
    int32_t &majorCoord = yMajor ? p.y : p.x, &minorCoord = yMajor ? p.x : p.y;
    int64_t error = 2 * minor.magnitude - major.magnitude;
    for (int32_t i = 0; i < n; ++i) {
        if (error >= 0) {
            minorCoord += minor.step;
            error -= 2 * major.magnitude;
        }
        majorCoord += major.step;
        error += 2 * minor.magnitude;
    }
}

StatusCode isLightSegment(Point from, Point to, const ImageDescription &image) {
    if (!pdf417ImageReadable(image)) return STATUS_OK;
    const Axis ax = axisOf(int64_t{to.x} - from.x), ay = axisOf(int64_t{to.y} - from.y);
    const bool yMajor = ax.magnitude <= ay.magnitude;
    const Axis major = yMajor ? ay : ax, minor = yMajor ? ax : ay;
    Point p = from;
    int32_t &majorCoord = yMajor ? p.y : p.x, &minorCoord = yMajor ? p.x : p.y;
    const int32_t majorEnd = yMajor ? to.y : to.x;
    int64_t error = 2 * minor.magnitude - major.magnitude;
    // Every pass either ends or tests a pixel inside the image and advances
    // the major coordinate, so the walk is bounded by the image size.
    while (majorCoord != majorEnd) {
        if (error >= 0) {
            minorCoord += minor.step;
            error -= 2 * major.magnitude;
        }
        if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) return STATUS_OK;
        if (isDark(image, p)) return STATUS_FAILED;
        majorCoord += major.step;
        error += 2 * minor.magnitude;
    }
    return STATUS_OK;
}

int32_t voteIndicatorValues(const int32_t *values, int32_t count) {
    int32_t primary = 0, primaryCount = 0, secondary = 0, secondaryCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = values[i];
        if (primaryCount == 0) {
            primary = x;
            primaryCount = 1;
        } else if (x == primary) {
            ++primaryCount;
        } else if (secondaryCount == 0) {
            if (primaryCount >= 2) --primaryCount;
            secondary = x;
            secondaryCount = 1;
        } else if (x == secondary) {
            if (primaryCount < 2) {
                secondary = primary;
                primary = x;
                primaryCount = 2;
            } else {
                --primaryCount;
            }
        } else {
            secondary = x;
        }
    }
    return primary;
}

StatusCode readRowIndicators(Point sweepFrom, Point sweepTo, Point dirFrom, Point dirTo, SymbolInfo &info,
                             const ScanThresholds &thresholds, const ImageDescription &image) {
    if (!pdf417ImageReadable(image)) return STATUS_FAILED;
    IndicatorTable table{};
    table.minRow = PDF417_INDICATOR_ROWS;
    const Point a = clampToImage(sweepFrom, image), b = clampToImage(sweepTo, image);
    int32_t u = 2 * a.x, v = 2 * a.y;
    const Axis ax = axisOf(2 * (int64_t{b.x} - a.x)), ay = axisOf(2 * (int64_t{b.y} - a.y));
    const bool yMajor = ax.magnitude <= ay.magnitude;
    const Axis major = yMajor ? ay : ax, minor = yMajor ? ax : ay;
    int32_t &majorCoord = yMajor ? v : u, &minorCoord = yMajor ? u : v;
    const int32_t majorEnd = yMajor ? 2 * b.y : 2 * b.x;
    int64_t error = 2 * minor.magnitude - major.magnitude;
    for (int64_t step = 0; majorCoord != majorEnd; ++step) {
        if (error >= 0) {
            minorCoord += minor.step;
            error -= 2 * major.magnitude;
        }
        // One line per pixel of the sweep: a row is at least two modules
        // high and still gets two lines, and lines half a pixel apart only
        // repeated the same read.
        if (step % 2 == 0) readIndicatorLine(u, v, step, dirFrom, dirTo, info, thresholds, image, table);
        majorCoord += major.step;
        error += 2 * minor.magnitude;
    }
    if (table.minRow <= table.maxRow && major.magnitude > 0) {
        info.firstRowSeen = table.minRow;
        info.lastRowSeen = table.maxRow;
        info.firstRowAt = static_cast<float>(table.minRowStep) / static_cast<float>(major.magnitude);
        info.lastRowAt = static_cast<float>(table.maxRowStep) / static_cast<float>(major.magnitude);
    }
    return assignSymbolInfo(table, info);
}

StatusCode outlineCandidate(const PatternCandidate &candidate, SymbolInfo &info, SymbolOutline &outline,
                            const ScanThresholds &thresholds, ImageDescription &image) {
    const Point neighbourhood[4] = {candidate.outer1, candidate.inner1, candidate.outer2, candidate.inner2};
    const int32_t mean = regionMean(neighbourhood, image);
    if (mean < 0) return STATUS_FAILED;
    image.meanLevel = mean;
    info.patternType = candidate.patternType;

    // A runs along the pattern, B along the rows into the symbol; the inner
    // edge of a stop pattern is its 7-module bar, so its side is outwards.
    const float a = angleOf(candidate.outer1, candidate.outer2);
    const float b = angleOf(candidate.outer1, candidate.inner1);
    const float c = angleOf(candidate.inner1, candidate.inner2);
    const float innerSide =
        candidate.patternType == PDF417_START_PATTERN ? b : angleOf(candidate.inner1, candidate.outer1);
    outline = {};
    traceCorner(image, a, b, candidate.outer1, outline.c1);
    traceCorner(image, a + OUTLINE_PI, b, candidate.outer1, outline.c2);
    traceCorner(image, c, innerSide, candidate.inner1, outline.c3);
    traceCorner(image, c + OUTLINE_PI, innerSide, candidate.inner1, outline.c4);

    evenOutEdges(outline, image);

    outline.e1 = outline.c1;
    outline.e2 = outline.c2;
    outline.e3 = outline.c3;
    outline.e4 = outline.c4;
    extendPoint(OUTLINE_END_EXTENSION, outline.e1, outline.e2);
    extendPoint(OUTLINE_END_EXTENSION, outline.e2, outline.e1);
    extendPoint(OUTLINE_END_EXTENSION, outline.e3, outline.e4);
    extendPoint(OUTLINE_END_EXTENSION, outline.e4, outline.e3);
    outline.end2Light = isLightSegment(outline.e2, outline.e4, image) == STATUS_OK;
    outline.end1Light = isLightSegment(outline.e1, outline.e3, image) == STATUS_OK;
    extendPoint(OUTLINE_QUIET_EXTENSION, outline.e2, outline.e4);
    extendPoint(OUTLINE_QUIET_EXTENSION, outline.e1, outline.e3);

    return readOutlineIndicators(outline, info, thresholds, image);
}

StatusCode readOutlineIndicators(const SymbolOutline &outline, SymbolInfo &info, const ScanThresholds &thresholds,
                                 const ImageDescription &image) {
    if (outline.end2Light) {
        if (readRowIndicators(outline.c2, outline.c1, outline.c1, outline.c3, info, thresholds, image) == STATUS_OK)
            return STATUS_OK;
    }
    if (!outline.end1Light) return STATUS_FAILED;
    return readRowIndicators(outline.c2, outline.c1, outline.c2, outline.c4, info, thresholds, image);
}

} // namespace vyko
