// QR geometry, perspective sampling: projections from the finder centres,
// the bottom-right alignment pattern and the symbol's corner, and the
// sampling of a grid through a projection (ISO/IEC 18004, alignment
// patterns as references for the module grid).
#include "matrix/qr/qr_perspective.h"

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "image/image_rows.h"
#include "matrix/lines.h"

#include "matrix/qr/qr_format.h"

namespace vyko {

namespace {

// The alignment pattern is searched within this many modules of where the
// finder patterns predict it.
constexpr double QR_ALIGNMENT_SEARCH_MODULES = 7.0;
// Ring samples of a found alignment pattern that may disagree (blur).
constexpr int32_t QR_ALIGNMENT_RING_MISSES = 2;
// Centroid refinements of a pattern centre.
constexpr int32_t QR_CENTROID_PASSES = 3;
// Windows of the refinements, in modules: the 3 x 3 core of a finder
// pattern reaches 2.12 modules from its centre at the corners and its dark
// ring starts at 2.5; the alignment pattern's core reaches 0.71, its ring
// starts at 1.5.
constexpr double QR_FINDER_CORE_RADIUS = 2.2;
constexpr double QR_ALIGNMENT_CORE_RADIUS = 1.1;
// Below this the determinant of a projection counts as zero.
constexpr double QR_PROJECTION_EPSILON = 1e-12;

bool pixelDark(const ImageBuffer *crop, int32_t x, int32_t y) {
    return crop->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes) +
                        static_cast<std::size_t>(x) * static_cast<std::size_t>(crop->channels)] == 0;
}

bool inside(const ImageBuffer *crop, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < crop->width && y < crop->height;
}

// The unit square (0,0), (1,0), (1,1), (0,1) onto the quadrilateral q
// (Heckbert's closed form).
bool squareToQuad(const QrPointF q[4], double m[3][3]) {
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x, sy = q[0].y - q[1].y + q[2].y - q[3].y;
    double g = 0.0, h = 0.0;
    if (sx != 0.0 || sy != 0.0) {
        const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
        const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
        const double den = dx1 * dy2 - dx2 * dy1;
        if (std::fabs(den) < QR_PROJECTION_EPSILON) return false;
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    m[0][0] = q[1].x - q[0].x + g * q[1].x;
    m[0][1] = q[3].x - q[0].x + h * q[3].x;
    m[0][2] = q[0].x;
    m[1][0] = q[1].y - q[0].y + g * q[1].y;
    m[1][1] = q[3].y - q[0].y + h * q[3].y;
    m[1][2] = q[0].y;
    m[2][0] = g;
    m[2][1] = h;
    m[2][2] = 1.0;
    return true;
}

bool invert3(const double a[3][3], double out[3][3]) {
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (!(std::fabs(det) > QR_PROJECTION_EPSILON)) return false;
    out[0][0] = c00 / det;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    out[1][0] = c01 / det;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    out[2][0] = c02 / det;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// Length of the run of one colour from (x, y) in steps of (dx, dy), at most
// limit pixels; *ended tells whether a pixel of the other colour ended it.
int32_t runFrom(const ImageBuffer *crop, int32_t x, int32_t y, int32_t dx, int32_t dy, bool dark, int32_t limit,
                bool *ended) {
    int32_t n = 0;
    *ended = false;
    while (n <= limit) {
        if (!inside(crop, x, y)) return n;
        if (pixelDark(crop, x, y) != dark) {
            *ended = true;
            return n;
        }
        ++n;
        x += dx;
        y += dy;
    }
    return n;
}

// The dark run through (x, y) along one axis and the light runs on either
// side of it, each about one module; *first and *last get the dark run's
// ends, *module the mean of the three runs.
bool alignmentAxis(const ImageBuffer *crop, int32_t x, int32_t y, int32_t dx, int32_t dy, double lo, double hi,
                   int32_t *first, int32_t *last, double *module) {
    const int32_t limit = static_cast<int32_t>(hi) + 1;
    bool ended = false;
    const int32_t back = runFrom(crop, x, y, -dx, -dy, true, limit, &ended);
    if (!ended) return false;
    const int32_t ahead = runFrom(crop, x, y, dx, dy, true, limit, &ended);
    if (!ended) return false;
    const int32_t centre = back + ahead - 1;
    if (centre < lo || centre > hi) return false;
    const int32_t before = runFrom(crop, x - back * dx, y - back * dy, -dx, -dy, false, limit, &ended);
    if (!ended || before < lo || before > hi) return false;
    const int32_t after = runFrom(crop, x + ahead * dx, y + ahead * dy, dx, dy, false, limit, &ended);
    if (!ended || after < lo || after > hi) return false;
    *first = (dx != 0 ? x : y) - (back - 1);
    *last = (dx != 0 ? x : y) + (ahead - 1);
    *module = (before + centre + after) / 3.0;
    return true;
}

// The light ring one module out and the dark ring two modules out around a
// candidate centre, for modules of mx by my pixels.
bool alignmentRingsOk(const ImageBuffer *crop, QrPointF c, double mx, double my) {
    int32_t misses = 0;
    for (int32_t i = -2; i <= 2; ++i)
        for (int32_t j = -2; j <= 2; ++j) {
            const int32_t ring = std::abs(i) > std::abs(j) ? std::abs(i) : std::abs(j);
            if (ring == 0) continue;
            const int32_t x = static_cast<int32_t>(std::floor(c.x + i * mx));
            const int32_t y = static_cast<int32_t>(std::floor(c.y + j * my));
            if (!inside(crop, x, y) || pixelDark(crop, x, y) != (ring == 2)) ++misses;
        }
    return misses <= QR_ALIGNMENT_RING_MISSES;
}

// The last column of the dark run along row y through column x (dark).
int32_t lastOfDarkRun(const ImageBuffer *crop, int32_t x, int32_t y) {
    if (crop->channels != 1) {
        while (x + 1 < crop->width && pixelDark(crop, x + 1, y)) ++x;
        return x;
    }
    // The runs of large dark areas are long.
    const uint8_t *row = crop->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes);
    return darkRunEnd(row, x + 1, crop->width) - 1;
}

// The horizontal test of alignmentAxis for one dark pixel, which depends on
// the dark run through it only: a run too long, too short or touching the
// border fails at each of its pixels, and any other gives the same ends and
// light runs at each.
struct AlignmentRow {
    int32_t y = -1;
    int32_t last = -1; // last column of the dark run tested
    bool ok = false;
    int32_t left = 0, right = 0;
    double mx = 0.0;
};

// The vertical test, likewise the same along the dark run down a column
// through the pixel: kept per column of a search window while the scan is
// within the run.
struct AlignmentColumn {
    bool valid = false;
    int32_t last = 0; // last row of the dark run tested
    bool ok = false;
    int32_t top = 0, bottom = 0;
    double my = 0.0;
};

bool alignmentAt(const ImageBuffer *crop, int32_t x, int32_t y, double module, AlignmentRow &row,
                 AlignmentColumn &column, QrPointF *centre) {
    if (!pixelDark(crop, x, y)) return false;
    const double lo = module * 0.5 < 1.0 ? 1.0 : module * 0.5, hi = module * 1.6 + 1.0;
    if (row.y != y || x > row.last) {
        row.y = y;
        row.ok = alignmentAxis(crop, x, y, 1, 0, lo, hi, &row.left, &row.right, &row.mx);
        row.last = x;
        if (row.ok) row.last = row.right;
        else row.last = lastOfDarkRun(crop, row.last, y);
    }
    if (!row.ok) return false;
    if (!column.valid || y > column.last) {
        column.valid = true;
        column.ok = alignmentAxis(crop, x, y, 0, 1, lo, hi, &column.top, &column.bottom, &column.my);
        column.last = y;
        if (column.ok) column.last = column.bottom;
        else
            while (column.last + 1 < crop->height && pixelDark(crop, x, column.last + 1)) ++column.last;
    }
    if (!column.ok) return false;
    const QrPointF c{(row.left + row.right + 1) / 2.0, (column.top + column.bottom + 1) / 2.0};
    // The rings are looked for at the local module size, the mean of three
    // runs per axis: under perspective the finder patterns' module size can
    // be off here by a pixel, and one run alone measures whole pixels only.
    if (!alignmentRingsOk(crop, c, row.mx, column.my)) return false;
    *centre = c;
    return true;
}

QrPointF pixelCentre(Point p) { return {p.x + 0.5, p.y + 0.5}; }

double distanceF(QrPointF a, QrPointF b) { return std::hypot(a.x - b.x, a.y - b.y); }


StatusCode decodeWith(const QrGeometry &g, const QrPointF from[4], const QrPointF to[4], const ImageBuffer *crop,
                      bool keepIdentifier, QrDecodedData &data) {
    QrProjection projection;
    if (!projectionFromQuads(from, to, &projection)) return STATUS_FAILED;
    return decodeQrProjection(g, projection, crop, keepIdentifier, data);
}

} // namespace

QrPointF darkCentroid(const ImageBuffer *crop, QrPointF estimate, double radius) {
    // A window beyond any crop (a fit gone wild) has no pixel to count.
    constexpr double FAR = 1e9;
    if (!(std::fabs(estimate.x) + radius < FAR) || !(std::fabs(estimate.y) + radius < FAR) || !(radius >= 0.0))
        return estimate;
    for (int32_t pass = 0; pass < QR_CENTROID_PASSES; ++pass) {
        const int32_t x0 = static_cast<int32_t>(std::floor(estimate.x - radius));
        const int32_t x1 = static_cast<int32_t>(std::ceil(estimate.x + radius));
        const int32_t y0 = static_cast<int32_t>(std::floor(estimate.y - radius));
        const int32_t y1 = static_cast<int32_t>(std::ceil(estimate.y + radius));
        const int32_t first = x0 < 0 ? 0 : x0, last = x1 < crop->width - 1 ? x1 : crop->width - 1;
        // The sums in integers, twice each coordinate (x + 0.5 is half of
        // 2x + 1): exactly the sums of the pixel centres, which in doubles
        // would be exact too, but each add would wait for the one before.
        int64_t twiceX = 0, twiceY = 0;
        int64_t count = 0;
        for (int32_t y = y0 < 0 ? 0 : y0; y <= y1 && y < crop->height && first <= last; ++y) {
            const double dy = y + 0.5 - estimate.y;
            // The pixels of the row inside the circle, exactly as the test
            // decides it: a run about the one nearest the centre, its ends
            // found from the square root and corrected by the test itself.
            auto within = [&](int32_t x) {
                const double dx = x + 0.5 - estimate.x;
                return !(dx * dx + dy * dy > radius * radius);
            };
            const double nearestX = std::floor(estimate.x);
            const int32_t middle = nearestX < first ? first : nearestX > last ? last : static_cast<int32_t>(nearestX);
            if (!within(middle)) continue;
            const double half = std::sqrt(std::fmax(0.0, radius * radius - dy * dy));
            const double leftGuess = std::ceil(estimate.x - 0.5 - half);
            const double rightGuess = std::floor(estimate.x - 0.5 + half);
            int32_t left = leftGuess < first ? first : leftGuess > middle ? middle : static_cast<int32_t>(leftGuess);
            int32_t right = rightGuess > last ? last : rightGuess < middle ? middle : static_cast<int32_t>(rightGuess);
            while (!within(left)) ++left;
            while (left > first && within(left - 1)) --left;
            while (!within(right)) --right;
            while (right < last && within(right + 1)) ++right;
            const uint8_t *row = crop->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes);
            const auto step = static_cast<std::size_t>(crop->channels);
            int64_t rowCount = 0, rowTwiceX = 0;
            if (step == 1 && right - left < 65536) {
                // The dark pixels' offsets from the run's left end summed in
                // 32 bits, which hold them for a run of up to 2^16 pixels,
                // so that the loop runs many pixels to an instruction.
                const uint8_t *run = row + left;
                const int32_t length = right - left + 1;
                int32_t dark = 0, offsets = 0;
                for (int32_t i = 0; i < length; ++i) {
                    const int32_t isDark = run[i] == 0 ? 1 : 0;
                    dark += isDark;
                    offsets += isDark * i;
                }
                rowCount = dark;
                rowTwiceX = 2 * (int64_t{offsets} + int64_t{left} * dark) + dark;
            } else {
                for (int32_t x = left; x <= right; ++x) {
                    const int64_t isDark = row[static_cast<std::size_t>(x) * step] == 0 ? 1 : 0;
                    rowCount += isDark;
                    rowTwiceX += isDark * (2 * int64_t{x} + 1);
                }
            }
            count += rowCount;
            twiceX += rowTwiceX;
            twiceY += rowCount * (2 * int64_t{y} + 1);
        }
        if (count == 0) break;
        const QrPointF next{static_cast<double>(twiceX) / 2.0 / static_cast<double>(count),
                            static_cast<double>(twiceY) / 2.0 / static_cast<double>(count)};
        // A pass that lands where it started would repeat itself.
        const bool settled = next.x == estimate.x && next.y == estimate.y;
        estimate = next;
        if (settled) break;
    }
    return estimate;
}

StatusCode decodeQrProjection(const QrGeometry &g, const QrProjection &projection, const ImageBuffer *crop,
                            bool keepIdentifier, QrDecodedData &data, bool spread) {
    struct Projected {
        const QrProjection &projection;
        const ImageBuffer *crop;
        bool spread;
    } projected{projection, crop, spread};
    auto sample = [](const void *state, QrSymbol &symbol, QrSampledModules which) {
        const auto &p = *static_cast<const Projected *>(state);
        sampleQrModulesProjected(p.projection, symbol, p.crop, p.spread, which);
    };
    QrDecodedData attempt;
    const StatusCode decoded = decodeSampledQrSymbol(g, sample, &projected, keepIdentifier, attempt);
    if (decoded == STATUS_OK) data = static_cast<QrDecodedData &&>(attempt);
    return decoded;
}

bool projectionFromQuads(const QrPointF from[4], const QrPointF to[4], QrProjection *projection) {
    if (from == nullptr || to == nullptr || projection == nullptr) return false;
    double forward[3][3], back[3][3], source[3][3];
    if (!squareToQuad(to, forward) || !squareToQuad(from, source) || !invert3(source, back)) return false;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int32_t k = 0; k < 3; ++k) sum += forward[i][k] * back[k][j];
            projection->m[i][j] = sum;
        }
    return true;
}

bool projectPoint(const QrProjection &p, double x, double y, QrPointF *out) {
    const double w = p.m[2][0] * x + p.m[2][1] * y + p.m[2][2];
    if (!(std::fabs(w) > QR_PROJECTION_EPSILON)) return false;
    out->x = (p.m[0][0] * x + p.m[0][1] * y + p.m[0][2]) / w;
    out->y = (p.m[1][0] * x + p.m[1][1] * y + p.m[1][2]) / w;
    return std::isfinite(out->x) && std::isfinite(out->y);
}

bool findAlignmentPattern(const ImageBuffer *crop, QrPointF predicted, double moduleSize, QrPointF *centre) {
    return findAlignmentPatternWithin(crop, predicted, moduleSize, QR_ALIGNMENT_SEARCH_MODULES, centre);
}

namespace {

// The pixels an alignment search looks at: those within `reach` modules of
// the prediction, inside the crop.
struct SearchWindow {
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1; // inclusive; empty when x1 < x0
};

SearchWindow alignmentWindow(const ImageBuffer *crop, QrPointF predicted, double moduleSize, double reachModules) {
    SearchWindow w;
    if (!(moduleSize >= 1.0) || !std::isfinite(predicted.x) || !std::isfinite(predicted.y) || !(reachModules > 0.0))
        return w;
    const double reach = reachModules * moduleSize;
    const double x0 = std::fmax(0.0, predicted.x - reach), x1 = std::fmin(crop->width - 1.0, predicted.x + reach);
    const double y0 = std::fmax(0.0, predicted.y - reach), y1 = std::fmin(crop->height - 1.0, predicted.y + reach);
    if (!(x0 <= x1) || !(y0 <= y1)) return w;
    return {static_cast<int32_t>(x0), static_cast<int32_t>(x1), static_cast<int32_t>(y0), static_cast<int32_t>(y1)};
}

bool insideWindow(const SearchWindow &w, int32_t x, int32_t y) {
    return x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
}

// Calls hit(x, y, centre) for every pixel of the window, row by row, that
// lies in the core of a pattern of that module size. Whether a pixel does
// depends on the pixel alone, not on the window. False when the column
// records cannot be had.
template <typename Hit>
bool scanAlignmentWindow(const ImageBuffer *crop, const SearchWindow &w, double moduleSize, Hit hit) {
    HeapArray<AlignmentColumn> columns;
    if (!columns.allocate(static_cast<std::size_t>(w.x1 - w.x0 + 1))) return false;
    AlignmentRow row;
    const auto step = static_cast<std::size_t>(crop->channels);
    for (int32_t y = w.y0; y <= w.y1; ++y) {
        const uint8_t *pixels = crop->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes);
        for (int32_t x = w.x0; x <= w.x1; ++x) {
            // Light pixels, and the rest of a dark run that failed across,
            // fail at once inside alignmentAt too: a one-channel row is
            // searched for its next dark pixel, and such a run stepped over.
            if (step == 1 && pixels[x] != 0) {
                const void *dark = std::memchr(pixels + x, 0, static_cast<std::size_t>(w.x1 - x + 1));
                if (dark == nullptr) break;
                x = static_cast<int32_t>(static_cast<const uint8_t *>(dark) - pixels);
            }
            if (row.y == y && x <= row.last && !row.ok) {
                x = row.last;
                continue;
            }
            if (pixels[static_cast<std::size_t>(x) * step] != 0) continue;
            QrPointF c;
            if (alignmentAt(crop, x, y, moduleSize, row, columns[static_cast<std::size_t>(x - w.x0)], &c))
                hit(x, y, c);
        }
    }
    return true;
}

// The found pattern nearest the prediction, the first of equals in row
// order, among the pixels of the window that `each` offers.
struct NearestAlignment {
    QrPointF predicted;
    bool found = false;
    double best = 0.0;
    QrPointF centre{};

    void offer(QrPointF c) {
        const double d = distanceF(c, predicted);
        if (!found || d < best) {
            found = true;
            best = d;
            centre = c;
        }
    }
};

// The pattern pixels of one window kept for several predictions within it
// (the same search from the centroids and from the run midpoints of the
// finder patterns): each gets what its own search would have found.
constexpr int32_t QR_ALIGNMENT_HITS = 256;

struct AlignmentHits {
    struct Hit {
        int32_t x, y;
        QrPointF centre;
    } hit[QR_ALIGNMENT_HITS];
    int32_t count = 0;
    bool complete = false; // every pattern pixel of the window is kept
    double moduleSize = 0.0;
};

void collectAlignmentHits(const ImageBuffer *crop, const SearchWindow &w, double moduleSize, AlignmentHits &hits) {
    hits.count = 0;
    hits.complete = true;
    hits.moduleSize = moduleSize;
    const bool scanned = scanAlignmentWindow(crop, w, moduleSize, [&](int32_t x, int32_t y, QrPointF c) {
        if (hits.count < QR_ALIGNMENT_HITS) hits.hit[hits.count++] = {x, y, c};
        else hits.complete = false;
    });
    hits.complete = hits.complete && scanned;
}

SearchWindow unionWindow(const SearchWindow &a, const SearchWindow &b) {
    if (a.x1 < a.x0) return b;
    if (b.x1 < b.x0) return a;
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.x1 > b.x1 ? a.x1 : b.x1, a.y0 < b.y0 ? a.y0 : b.y0,
            a.y1 > b.y1 ? a.y1 : b.y1};
}

} // namespace

bool findAlignmentPatternWithin(const ImageBuffer *crop, QrPointF predicted, double moduleSize, double reachModules,
                                QrPointF *centre) {
    if (crop == nullptr || crop->pixels == nullptr || centre == nullptr) return false;
    const SearchWindow w = alignmentWindow(crop, predicted, moduleSize, reachModules);
    if (w.x1 < w.x0) return false;
    NearestAlignment nearest{predicted};
    if (!scanAlignmentWindow(crop, w, moduleSize, [&](int32_t, int32_t, QrPointF c) { nearest.offer(c); }))
        return false;
    if (nearest.found) *centre = nearest.centre;
    return nearest.found;
}

void sampleQrModulesProjected(const QrProjection &projection, QrSymbol &symbol, const ImageBuffer *crop,
                              bool spread, QrSampledModules which) {
    if (symbol.modules == nullptr || crop == nullptr || crop->pixels == nullptr) return;
    const int32_t size = static_cast<int32_t>(symbol.size);
    // The centre alone, or with four points a fifth of a module off it
    // diagonally, the majority deciding.
    static constexpr double OFFSETS[5][2] = {{0, 0}, {-0.2, -0.2}, {0.2, -0.2}, {-0.2, 0.2}, {0.2, 0.2}};
    if (!spread) {
        // projectPoint of each module centre, with each product of a matrix
        // entry and a column's or a row's coordinate computed once and the
        // terms summed in the same order.
        const auto &m = projection.m;
        double columnX[QR_MAX_SIZE], columnY[QR_MAX_SIZE], columnW[QR_MAX_SIZE];
        for (int32_t c = 0; c < size; ++c) {
            const double x = c + 0.5;
            columnX[c] = m[0][0] * x;
            columnY[c] = m[1][0] * x;
            columnW[c] = m[2][0] * x;
        }
        // The crop's layout in locals: the module stores go through a byte
        // pointer, after which the fields would be read again.
        const uint8_t *pixels = crop->pixels;
        const auto rowBytes = static_cast<std::size_t>(crop->rowBytes), step = static_cast<std::size_t>(crop->channels);
        const double width = crop->width, height = crop->height;
        int32_t row = -1;
        double rowX = 0.0, rowY = 0.0, rowW = 0.0;
        // A row sampled whole has the positions of all its modules computed
        // first, in a loop of its own that divides several at a time; the
        // same operations in the same order give the same values. (A
        // division by a vanishing w is computed but not used.)
        double rowPx[QR_MAX_SIZE], rowPy[QR_MAX_SIZE], rowWs[QR_MAX_SIZE];
        bool wholeRow = false;
        qrForEachSampledModule(size, which, [&](int32_t r, int32_t c) {
            if (r != row) {
                row = r;
                const double y = r + 0.5;
                rowX = m[0][1] * y;
                rowY = m[1][1] * y;
                rowW = m[2][1] * y;
                wholeRow = qrSamplesWholeRow(which, r);
                if (wholeRow)
                    for (int32_t k = 0; k < size; ++k) {
                        rowWs[k] = columnW[k] + rowW + m[2][2];
                        rowPx[k] = (columnX[k] + rowX + m[0][2]) / rowWs[k];
                        rowPy[k] = (columnY[k] + rowY + m[1][2]) / rowWs[k];
                    }
            }
            const double w = wholeRow ? rowWs[c] : columnW[c] + rowW + m[2][2];
            bool light = false;
            if (std::fabs(w) > QR_PROJECTION_EPSILON) {
                const double px = wholeRow ? rowPx[c] : (columnX[c] + rowX + m[0][2]) / w;
                const double py = wholeRow ? rowPy[c] : (columnY[c] + rowY + m[1][2]) / w;
                if (std::isfinite(px) && std::isfinite(py) && px >= 0.0 && py >= 0.0 && px < width && py < height)
                    light = pixels[static_cast<std::size_t>(py) * rowBytes + static_cast<std::size_t>(px) * step] != 0;
            }
            qrSetModuleColour(symbol, r, c, light);
        });
        return;
    }
    const int32_t samples = 5;
    qrForEachSampledModule(size, which, [&](int32_t r, int32_t c) {
        int32_t lights = 0;
        for (int32_t k = 0; k < samples; ++k) {
            QrPointF p;
            if (projectPoint(projection, c + 0.5 + OFFSETS[k][0], r + 0.5 + OFFSETS[k][1], &p) && p.x >= 0.0 &&
                p.y >= 0.0 && p.x < crop->width && p.y < crop->height)
                lights += pixelDark(crop, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)) ? 0 : 1;
        }
        qrSetModuleColour(symbol, r, c, 2 * lights > samples);
    });
}

namespace {

// The alignment pattern findAlignmentPattern finds for the prediction:
// taken from the hits when they hold every pattern pixel of a window around
// its own at this module size, else searched afresh.
bool alignmentNear(const ImageBuffer *crop, const AlignmentHits &hits, QrPointF predicted, double module,
                   QrPointF *centre) {
    if (!hits.complete || hits.moduleSize != module) return findAlignmentPattern(crop, predicted, module, centre);
    const SearchWindow w = alignmentWindow(crop, predicted, module, QR_ALIGNMENT_SEARCH_MODULES);
    NearestAlignment nearest{predicted};
    for (int32_t i = 0; i < hits.count; ++i)
        if (insideWindow(w, hits.hit[i].x, hits.hit[i].y)) nearest.offer(hits.hit[i].centre);
    if (nearest.found) *centre = nearest.centre;
    return nearest.found;
}

// The bottom-right alignment pattern is centred on module (n - 7, n - 7);
// the finder centres predict it by the parallelogram rule.
QrPointF predictedAlignment(QrPointF tl, QrPointF tr, QrPointF bl, double n) {
    const double t = (n - 10.0) / (n - 7.0);
    return {tl.x + (tr.x - tl.x + bl.x - tl.x) * t, tl.y + (tr.y - tl.y + bl.y - tl.y) * t};
}

// The three projections from one set of finder centres; the alignment
// pattern is looked up among `hits` when they hold the whole search.
StatusCode decodeFromCentres(const QrGeometry &g, const ImageBuffer *crop, QrPointF tl, QrPointF tr, QrPointF bl,
                             double module, bool refine, const AlignmentHits &hits, bool keepIdentifier,
                             QrDecodedData &data) {
    const double n = g.size;
    // Finder centres sit 3.5 modules in from their corners.
    QrPointF from[4] = {{3.5, 3.5}, {n - 3.5, 3.5}, {0.0, 0.0}, {3.5, n - 3.5}};
    QrPointF to[4] = {tl, tr, {0.0, 0.0}, bl};
    StatusCode status = STATUS_FAILED;
    if (g.version >= 2) {
        const QrPointF predicted = predictedAlignment(tl, tr, bl, n);
        QrPointF alignment;
        if (alignmentNear(crop, hits, predicted, module, &alignment)) {
            from[2] = {n - 6.5, n - 6.5};
            to[2] = refine ? darkCentroid(crop, alignment, QR_ALIGNMENT_CORE_RADIUS * module) : alignment;
            status = decodeWith(g, from, to, crop, keepIdentifier, data);
            if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
        }
    }
    // Without an alignment pattern the fourth point completes the
    // parallelogram of the finder centres: an affine grid, which still
    // follows a shear or unequal scales that the similarity cannot.
    from[2] = {n - 3.5, n - 3.5};
    to[2] = {tr.x + bl.x - tl.x, tr.y + bl.y - tl.y};
    status = decodeWith(g, from, to, crop, keepIdentifier, data);
    if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    // Last, the corner where the right and bottom edges meet. Those edges are
    // fitted along one finder pattern only, so the corner is rough, but it is
    // the one measurement of the fourth corner that small symbols without an
    // alignment pattern offer.
    Point corner;
    if (intersectLines(g.rightEdge, g.bottomEdge, &corner) != 0) return STATUS_FAILED;
    // The edge lines run through the first light pixels outside the symbol.
    from[2] = {n, n};
    to[2] = {static_cast<double>(corner.x), static_cast<double>(corner.y)};
    return decodeWith(g, from, to, crop, keepIdentifier, data);
}

} // namespace

StatusCode decodeQrProjected(const QrGeometry &g, const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data) {
    if (crop == nullptr || crop->pixels == nullptr || g.size < QR_MIN_SIZE || g.size > QR_MAX_SIZE)
        return STATUS_FAILED;
    const QrPointF tl = pixelCentre(g.tlCentre), tr = pixelCentre(g.trCentre), bl = pixelCentre(g.blCentre);
    const double module = (distanceF(tl, tr) + distanceF(tl, bl)) / (2.0 * (g.size - 7.0));
    // Centroids first; a pattern whose core has run into its ring (ink
    // spread, a soft photograph) can pull a centroid aside, so the run
    // midpoints get their turn too. One scan of both searches' windows
    // serves both.
    const QrPointF tlc = darkCentroid(crop, tl, QR_FINDER_CORE_RADIUS * module);
    const QrPointF trc = darkCentroid(crop, tr, QR_FINDER_CORE_RADIUS * module);
    const QrPointF blc = darkCentroid(crop, bl, QR_FINDER_CORE_RADIUS * module);
    // Not zero-filled: only the hits below the count are read.
    HeapObject<AlignmentHits> hits;
    if (!hits.allocateUnfilled()) return STATUS_NO_MEMORY;
    hits->count = 0;
    hits->complete = false;
    hits->moduleSize = 0.0;
    if (g.version >= 2)
        collectAlignmentHits(
            crop,
            unionWindow(alignmentWindow(crop, predictedAlignment(tlc, trc, blc, g.size), module,
                                        QR_ALIGNMENT_SEARCH_MODULES),
                        alignmentWindow(crop, predictedAlignment(tl, tr, bl, g.size), module,
                                        QR_ALIGNMENT_SEARCH_MODULES)),
            module, *hits);
    StatusCode status = decodeFromCentres(g, crop, tlc, trc, blc, module, true, *hits, keepIdentifier, data);
    if (status != STATUS_OK && status != STATUS_NO_MEMORY)
        status = decodeFromCentres(g, crop, tl, tr, bl, module, false, *hits, keepIdentifier, data);
    return status == STATUS_NO_MEMORY ? status : (status == STATUS_OK ? STATUS_OK : STATUS_FAILED);
}

} // namespace vyko
