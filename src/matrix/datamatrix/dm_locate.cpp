// Location of an ECC 200 symbol in a candidate crop.
//
// An ECC 200 symbol (ISO/IEC 16022) is framed by an L of two solid dark
// edges (left and bottom in reading orientation) and two dashed timing
// edges. The locator looks for the L, derives the four outer corners and
// hands them to the sampler, which finds the size and decodes.
//
// Finding the L. Eight probes walk in from the crop's sides to the first
// dark sample, two per side. Two probes of one side whose connecting line is
// all dark (possibly after shifting it a few pixels inward, for blurred or
// slanted edges) mark a solid edge. The axis-aligned phase probes at a
// quarter and three quarters of the sides; the diagonal phase probes at an
// eighth and seven eighths and tests the lines across the crop's corners,
// which follow the sides of a symbol turned by about 45 degrees. When both
// fail, an outline search looks at the convex outline of the largest dark
// component: a symbol's outline is a quadrilateral whose two solid sides are
// dark along their whole length, while its timing sides touch the outline
// only at every second module. Sides are runs of nearly collinear outline
// edges; two long sides that are at least 85 % dark and meet near their ends
// at a corner are taken for the L.
//
// Corner construction (dm_corners.cpp), from two solid edges:
// - Each edge's outer boundary is sampled from outside, one point per pixel
//   of the probed stretch (the first dark pixel met walking inward along the
//   edge normal), and an orthogonal least-squares line is fitted, refitted
//   without the points more than 1.5 pixels off. The dark run behind each
//   boundary point measures the edge's thickness; its 20th percentile is the
//   module size (data modules next to the edge are dark only at times).
// - The two lines cross at k3. The edge whose direction turns positively
//   into the other (e1 x e2 > 0 with y downward, the reading orientation of
//   an unmirrored symbol) runs to k0, the other to k2; a mirror image comes
//   out with k0 and k2 exchanged, which the sampler reads either way.
// - Where the edges end, two builders: the first follows each edge along the
//   line half a module inside it until a light stretch longer than 0.6
//   module (at least 2 pixels); the second takes the extent of all dark
//   pixels of the L's quadrant along either edge (oblique profiles cut at
//   the first gap of two modules, taken twice so that clutter beside the
//   symbol drops out), which survives a broken edge.
// - From the ends, two hypotheses: the parallelogram k1 = k0 + k2 - k3, and
//   the quadrilateral of the timing edges, fitted through the outermost dark
//   pixels found from outside along the parallelogram's top and right sides
//   (light timing modules leave dents, so only points near the outermost
//   tenth are kept), with all corners re-taken where the four lines cross.
//   It follows perspective that a parallelogram cannot.
// - Each hypothesis is decoded; when that fails and a corner lies outside
//   the crop, the crop is padded with light samples to hold it (at most to
//   twice its size) and decoded again.
//
// Binarizations tried for one candidate: the grey runs repainted with a
// hysteresis window (into a copy, so the caller's crop stays as it was for
// its later attempts); the same box at the Otsu threshold of its largest
// dark component alone, which a wide quiet zone cannot pull toward light
// (blurred symbols keep their light modules); two shrunken crops at the
// source's global threshold; and the crop turned by a located angle. The
// gap-closing filters grow until the crop's dark content is filled in solid.
#include "matrix/datamatrix/dm_locate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/results.h"
#include "matrix/components.h"
#include "matrix/datamatrix/dm_deskew.h"
#include "matrix/datamatrix/dm_sample.h"
#include "matrix/otsu.h"
#include "matrix/regions.h"

namespace vyko {

namespace {

constexpr int32_t DM_PROBE_SHIFTS = 8;       // inward shifts tried for a solid line
constexpr int32_t DM_SHRINK_STEP = 4;        // pixels per side of each shrunken crop
constexpr int32_t DM_ANGLE_RETRY_SIDE = 20;  // the angle retry needs a crop larger than this
constexpr int32_t DM_ANGLE_RETRY_MIN_BOX = 21;
constexpr int32_t DM_ANGLE_RETRY_MARGIN = 4;
constexpr int32_t DM_REGION_CELL = 8;
constexpr int32_t DM_HYSTERESIS_HALF = 5;    // half width of the run window
constexpr int32_t DM_HYSTERESIS_LOW_MAX = 80;
constexpr int32_t DM_HYSTERESIS_HIGH_MAX = 150;
constexpr int32_t DM_FILTER_MAX_SIZE = 26;
// At most this share of a crop's outermost rows and columns may be dark in
// a crop framed by light.
constexpr int64_t DM_FRAME_DARK_NUMERATOR = 1;
constexpr int64_t DM_FRAME_DARK_DENOMINATOR = 4;
// A content threshold this close to the crop's own binarizes the same.
constexpr int32_t DM_CONTENT_THRESHOLD_STEP = 4;
// A filtered crop whose rows are dark over more than 17/20 of the stretch
// from their first to their last dark sample ends the filters.
constexpr int64_t DM_FILTER_SOLID_NUMERATOR = 17;
constexpr int64_t DM_FILTER_SOLID_DENOMINATOR = 20;
constexpr int32_t DM_OUTLINE_PAIRS = 2;
constexpr int32_t DM_TRIED_LIMIT = 2 * 2 * DM_MAX_CORNER_HYPOTHESES;
constexpr double DM_PI_DOUBLE = 3.141592653589793;

bool usableCrop(const ImageBuffer *image) {
    return image != nullptr && image->pixels != nullptr && image->sampleType == SAMPLE_U8 && image->channels >= 1 &&
           image->width > 0 && image->height > 0;
}

uint8_t *rowOf(const ImageBuffer *image, int32_t y) {
    return image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->rowBytes);
}

uint8_t sampleOf(const ImageBuffer *image, Point p) {
    return rowOf(image, p.y)[static_cast<std::size_t>(p.x) * static_cast<std::size_t>(image->channels)];
}

bool insideImage(const ImageBuffer *image, Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < image->width && p.y < image->height;
}

// Integer Bresenham walk: visits `from`, then each next pixel toward `to`.
struct Walk {
    Point p, end;
    int32_t dx, dy, sx, sy, err;
};

Walk walkStart(Point from, Point to) {
    Walk w{from, to, std::abs(to.x - from.x), -std::abs(to.y - from.y), from.x < to.x ? 1 : -1,
           from.y < to.y ? 1 : -1, 0};
    w.err = w.dx + w.dy;
    return w;
}

bool walkDone(const Walk &w) { return w.p.x == w.end.x && w.p.y == w.end.y; }

void walkStep(Walk &w) {
    int32_t e2 = 2 * w.err;
    if (e2 >= w.dy) {
        w.err += w.dy;
        w.p.x += w.sx;
    }
    if (e2 <= w.dx) {
        w.err += w.dx;
        w.p.y += w.sy;
    }
}

Point clampInto(const ImageBuffer *image, Point p) {
    return {std::clamp(p.x, 0, image->width - 1), std::clamp(p.y, 0, image->height - 1)};
}

Point offset(Point p, Point d, int32_t k) { return {p.x + d.x * k, p.y + d.y * k}; }

// ---- Probes and solid segments -------------------------------------------

// Probe k walks from start[k] to end[k]; `inward` is the direction of the
// walk (the side's normal into the crop).
struct ProbeSet {
    Point at[8];
    bool found[8];
};

const Point PROBE_INWARD[8] = {{1, 0}, {1, 0}, {-1, 0}, {-1, 0}, {0, 1}, {0, 1}, {0, -1}, {0, -1}};

// The eight probes at 1/fraction and (fraction - 1)/fraction of the height
// (left and right sides) and of the width (top and bottom).
ProbeSet probeSides(const ImageBuffer *crop, int32_t fraction) {
    const int32_t w = crop->width, h = crop->height;
    const int32_t ya = h / fraction, yb = h - h / fraction, xa = w / fraction, xb = w - w / fraction;
    const Point from[8] = {{0, ya}, {0, yb}, {w - 1, ya}, {w - 1, yb}, {xa, 0}, {xb, 0}, {xa, h - 1}, {xb, h - 1}};
    const Point to[8] = {{w - 1, ya}, {w - 1, yb}, {0, ya}, {0, yb}, {xa, h - 1}, {xb, h - 1}, {xa, 0}, {xb, 0}};
    ProbeSet set{};
    for (int k = 0; k < 8; ++k) set.found[k] = firstDarkOnLine(crop, from[k], to[k], &set.at[k]);
    return set;
}

// The first of DM_PROBE_SHIFTS inward shifts of the line between two probes
// that is solid dark; the seed then points out of the symbol against the
// shift and may have its boundary up to the shift outside.
bool solidSegment(const ImageBuffer *crop, const ProbeSet &set, int32_t first, int32_t second, Point inward,
                  EdgeSeed *seed) {
    if (!set.found[first] || !set.found[second]) return false;
    for (int32_t s = 0; s < DM_PROBE_SHIFTS; ++s) {
        Point a = offset(set.at[first], inward, s), b = offset(set.at[second], inward, s);
        if (!isSolidLine(crop, a, b, 0)) continue;
        *seed = {a, b, -inward.x, -inward.y, s * (std::abs(inward.x) + std::abs(inward.y)) + 2};
        return true;
    }
    return false;
}

// ---- Decoding at corners --------------------------------------------------

// The crop padded with light samples so that every corner lies inside it,
// or false when no padding is needed or it would more than double a side.
bool padToCorners(const ImageBuffer *crop, const Point corners[4], ImageHolder &padded, Point *shift) {
    int32_t minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    const int32_t margin = 2;
    const int64_t left = minX < 0 ? margin - int64_t{minX} : 0, top = minY < 0 ? margin - int64_t{minY} : 0;
    const int64_t right = maxX > crop->width - 1 ? int64_t{maxX} - (crop->width - 1) + margin : 0;
    const int64_t bottom = maxY > crop->height - 1 ? int64_t{maxY} - (crop->height - 1) + margin : 0;
    if (left + right + top + bottom == 0) return false;
    const int64_t w = crop->width + left + right, h = crop->height + top + bottom;
    if (w > 2 * int64_t{crop->width} || h > 2 * int64_t{crop->height}) return false;
    if (padded.create() != STATUS_OK ||
        imageAllocate(padded.get(), static_cast<int32_t>(w), static_cast<int32_t>(h), PIXEL_GREY, SAMPLE_U8) != STATUS_OK)
        return false;
    const uint8_t light = 255;
    imageFill(padded.get(), &light);
    for (int32_t y = 0; y < crop->height; ++y)
        for (int32_t x = 0; x < crop->width; ++x)
            rowOf(padded.get(), y + static_cast<int32_t>(top))[x + left] = sampleOf(crop, {x, y});
    *shift = {static_cast<int32_t>(left), static_cast<int32_t>(top)};
    return true;
}

// Corner sets already decoded without success in this search.
struct TriedCorners {
    Point sets[DM_TRIED_LIMIT][4];
    int32_t count = 0;

    bool seen(const Point c[4]) const {
        for (int32_t i = 0; i < count; ++i)
            if (std::equal(c, c + 4, sets[i], [](Point a, Point b) { return a.x == b.x && a.y == b.y; }))
                return true;
        return false;
    }
    void add(const Point c[4]) {
        if (count < DM_TRIED_LIMIT) std::copy(c, c + 4, sets[count++]);
    }
};

StatusCode decodeAt(const ImageBuffer *crop, const Point corners[4], LFinderResult &result) {
    StatusCode status = decodeSymbolAtCorners(crop, corners, result.symbol, result.reads);
    if (status == STATUS_OK) std::copy(corners, corners + 4, result.corners);
    return status;
}

// Decodes at the corners, then once more in a padded crop when a corner
// lies outside.
StatusCode tryCorners(const ImageBuffer *crop, const Point corners[4], TriedCorners &tried, LFinderResult &result) {
    if (tried.seen(corners)) return STATUS_FAILED;
    tried.add(corners);
    StatusCode status = decodeAt(crop, corners, result);
    if (status != STATUS_FAILED) return status;
    ImageHolder padded;
    Point shift{};
    if (!padToCorners(crop, corners, padded, &shift)) return STATUS_FAILED;
    Point moved[4];
    for (int i = 0; i < 4; ++i) moved[i] = {corners[i].x + shift.x, corners[i].y + shift.y};
    status = decodeSymbolAtCorners(padded.get(), moved, result.symbol, result.reads);
    if (status == STATUS_OK) std::copy(corners, corners + 4, result.corners);
    return status;
}

// Both corner builders with every hypothesis of each. *located is set when
// the edges formed an L around something like a symbol. When the edges
// followed to their ends enclose no symbol, the content extents are not
// taken either: they serve an edge broken short, whose part still looks
// like a symbol.
StatusCode decodeFromEdges(const ImageBuffer *crop, const EdgeSeed &a, const EdgeSeed &b, TriedCorners &tried,
                           LFinderResult &result, bool *located, float *angle) {
    result.edgesFound = true;
    struct Trial {
        const ImageBuffer *crop;
        TriedCorners &tried;
        LFinderResult &result;
    } trial{crop, tried, result};
    const CornerTrial run{[](void *context, const Point corners[4]) {
                              Trial &t = *static_cast<Trial *>(context);
                              return tryCorners(t.crop, corners, t.tried, t.result);
                          },
                          &trial};
    return tryCornerHypotheses(crop, a, b, run, located, angle);
}

// ---- The phases of findLFinder ----------------------------------------------

// Axis-aligned L: solid left or right side, then solid top or bottom.
StatusCode axisAlignedPhase(const ImageBuffer *crop, TriedCorners &tried, LFinderResult &result) {
    const ProbeSet set = probeSides(crop, 4);
    EdgeSeed seeds[4];
    int32_t n = 0;
    if (set.found[0] && set.found[1] && set.found[2] && set.found[3]) {
        if (solidSegment(crop, set, 0, 1, PROBE_INWARD[0], &seeds[n])) ++n;
        if (solidSegment(crop, set, 2, 3, PROBE_INWARD[2], &seeds[n])) ++n;
    }
    if (n > 0 && set.found[4] && set.found[5] && set.found[6] && set.found[7]) {
        if (solidSegment(crop, set, 4, 5, PROBE_INWARD[4], &seeds[n])) ++n;
        if (solidSegment(crop, set, 6, 7, PROBE_INWARD[6], &seeds[n])) ++n;
    }
    if (n != 2) return STATUS_FAILED;
    return decodeFromEdges(crop, seeds[0], seeds[1], tried, result, nullptr, nullptr);
}

// Diagonal L of a symbol turned by about 45 degrees: the lines across the
// crop's corners between a side probe and a top or bottom probe.
StatusCode diagonalPhase(const ImageBuffer *crop, TriedCorners &tried, LFinderResult &result) {
    const ProbeSet set = probeSides(crop, 8);
    for (bool f : set.found)
        if (!f) return STATUS_FAILED;
    struct Diagonal {
        int32_t first, second;
        Point inward;
    };
    const Diagonal diagonals[4] = {{0, 4, {1, 1}}, {3, 7, {-1, -1}}, {2, 5, {-1, 1}}, {1, 6, {1, -1}}};
    EdgeSeed seeds[4];
    int32_t n = 0;
    for (const Diagonal &d : diagonals)
        if (solidSegment(crop, set, d.first, d.second, d.inward, &seeds[n])) ++n;
    if (n == 0 || n > 2) return STATUS_FAILED;
    result.angleFound = fitEdgeAngle(crop, seeds[0], &result.angle);
    result.angleOfL = n == 2;
    if (n != 2) return STATUS_FAILED;
    return decodeFromEdges(crop, seeds[0], seeds[1], tried, result, nullptr, nullptr);
}

StatusCode outlinePhase(const ImageBuffer *crop, TriedCorners &tried, LFinderResult &result) {
    EdgeSeed pairs[DM_OUTLINE_PAIRS][2];
    const int32_t n = findOutlineEdges(crop, pairs, DM_OUTLINE_PAIRS, &result.content);
    bool located = false;
    float angle = 0.0f, firstAngle = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        bool pairLocated = false;
        StatusCode status = decodeFromEdges(crop, pairs[i][0], pairs[i][1], tried, result, &pairLocated, &angle);
        if (status != STATUS_FAILED) return status;
        if (pairLocated && !located) firstAngle = angle;
        located = located || pairLocated;
    }
    if (located) {
        result.angleFound = true;
        result.angleOfL = true;
        result.angle = firstAngle;
    }
    return STATUS_FAILED;
}

// ---- Crops ------------------------------------------------------------------

// Grey copy of the quad's box of source (255 outside the source) into
// crop's size.
bool copyBox(const ImageBuffer *source, int32_t x0, int32_t y0, int32_t w, int32_t h, ImageHolder &copy) {
    if (w <= 0 || h <= 0 || copy.create() != STATUS_OK || imageAllocate(copy.get(), w, h, PIXEL_GREY, SAMPLE_U8) != STATUS_OK)
        return false;
    // Columns from..to - 1 of the box lie on the source.
    const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{x0}, 0, w));
    const int32_t to = static_cast<int32_t>(std::clamp<int64_t>(int64_t{source->width} - x0, from, w));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *out = rowOf(copy.get(), y);
        std::memset(out, 255, static_cast<std::size_t>(w));
        const int64_t sy = int64_t{y0} + y;
        if (sy < 0 || sy >= source->height) continue;
        const uint8_t *in = rowOf(source, static_cast<int32_t>(sy));
        if (source->channels == 1) {
            if (to > from) std::memcpy(out + from, in + x0 + from, static_cast<std::size_t>(to - from));
            continue;
        }
        for (int32_t x = from; x < to; ++x)
            out[x] = in[static_cast<std::size_t>(x0 + x) * static_cast<std::size_t>(source->channels)];
    }
    return true;
}

// The grey samples under a candidate's box, with their threshold.
struct GreyBox {
    ImageHolder grey;
    int32_t threshold = 0;
};

bool greyBoxOf(const ImageBuffer *source, const CandidateQuad &quad, const ImageBuffer *crop, GreyBox &box) {
    if (!copyBox(source, quadX0(quad), quadY0(quad), crop->width, crop->height, box.grey)) return false;
    box.threshold = otsuThreshold(box.grey.get());
    return true;
}

// Repaints the crop from the grey samples of its box, row by row, with a
// hysteresis window around their threshold, so that a sample switches a run
// only when it leaves the window.
void rebinarizeByRuns(const GreyBox &box, ImageBuffer *crop) {
    const ImageBuffer *grey = box.grey.get();
    const int32_t t = box.threshold;
    const int32_t low = std::clamp(t - DM_HYSTERESIS_HALF, 1, DM_HYSTERESIS_LOW_MAX);
    const int32_t high = std::min(t + DM_HYSTERESIS_HALF, DM_HYSTERESIS_HIGH_MAX);
    // Per level: whether it sets the run light, and whether it keeps the
    // run as it is (inside the window); grey texture would make the two
    // tests a branch mispredicted at every other sample.
    uint8_t setsLight[256], keeps[256];
    for (int32_t v = 0; v < 256; ++v) {
        setsLight[v] = v > high ? 1 : 0;
        keeps[v] = v <= high && v >= low ? 1 : 0;
    }
    const std::size_t step = static_cast<std::size_t>(crop->channels);
    for (int32_t y = 0; y < crop->height; ++y) {
        const uint8_t *in = rowOf(grey, y);
        uint8_t *out = rowOf(crop, y);
        uint8_t light = in[0] > t ? 1 : 0;
        for (int32_t x = 0; x < crop->width; ++x) {
            light = static_cast<uint8_t>((light & keeps[in[x]]) | setsLight[in[x]]);
            out[static_cast<std::size_t>(x) * step] = static_cast<uint8_t>(-light);
        }
    }
}

// A symbol with a wide quiet zone draws the crop's threshold toward the
// light side, and blur then merges its light modules. The threshold of the
// grey samples under the largest dark component alone is balanced between
// dark and light modules; the crop is binarized again with it when it
// differs from the crop's own.
// `known` is what the outline search of the runs found, if it labelled them.
StatusCode tryContentThreshold(const GreyBox &grey, const ImageBuffer *runs, const DarkContent &known,
                               LFinderResult &found) {
    ComponentBox box{0, runs->width - 1, 0, runs->height - 1};
    int32_t count = 0;
    if (known.known) {
        count = known.count;
        box = known.largest;
    } else {
        largestDarkComponentBox(runs, &box, &count);
    }
    if (count < 1) return STATUS_FAILED;
    const int32_t content = otsuThresholdInRect(grey.grey.get(), {box.xMin, box.yMin, box.xMax - box.xMin + 1,
                                                                  box.yMax - box.yMin + 1});
    if (std::abs(content - grey.threshold) < DM_CONTENT_THRESHOLD_STEP) return STATUS_FAILED;
    ImageHolder crop;
    if (crop.create() != STATUS_OK ||
        cropAndBinarize(crop.get(), grey.grey.get(), content, {0, 0}, {runs->width, 0}, {0, runs->height}) != STATUS_OK)
        return STATUS_NO_MEMORY;
    return findLFinder(crop.get(), found);
}

// The quad shrunk by `inset` on every side, binarized from the source at t.
bool shrunkenCrop(const ImageBuffer *source, const CandidateQuad &quad, int32_t inset, int32_t t, ImageHolder &crop) {
    const int32_t x0 = quadX0(quad) + inset, y0 = quadY0(quad) + inset;
    const int32_t x1 = quadX1(quad) - inset, y1 = quadY1(quad) - inset;
    if (x1 - x0 < 1 || y1 - y0 < 1 || crop.create() != STATUS_OK) return false;
    return cropAndBinarize(crop.get(), source, t, {x0, y0}, {x1, y0}, {x0, y1}) == STATUS_OK;
}

// True when the dark samples fill the stretches between each row's first
// and last dark sample almost completely.
bool solidFill(const ImageBuffer *image) {
    int64_t dark = 0, span = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *row = rowOf(image, y);
        const auto *firstDark = static_cast<const uint8_t *>(std::memchr(row, 0, static_cast<std::size_t>(image->width)));
        if (firstDark == nullptr) continue;
        const int32_t first = static_cast<int32_t>(firstDark - row);
        int32_t last = image->width - 1;
        while (row[last] != 0) --last;
        int32_t count = 0;
        for (int32_t x = first; x <= last; ++x) count += int32_t{row[x] == 0};
        dark += count;
        span += last - first + 1;
    }
    return span > 0 && dark * DM_FILTER_SOLID_DENOMINATOR > span * DM_FILTER_SOLID_NUMERATOR;
}

void moveCorners(Point corners[4], int32_t dx, int32_t dy) {
    for (int i = 0; i < 4; ++i) corners[i] = {corners[i].x + dx, corners[i].y + dy};
}

// The region with the largest box in the turned crop, widened by a margin.
bool largestRegionBox(const DecoderContext &context, const ImageBuffer *image, int32_t box[4]) {
    RegionList regions;
    if (findMatrixRegions(image, &regions.records, &regions.count, context.options->matrixModuleArea,
                          DM_REGION_CELL) != 0 ||
        regions.count == 0)
        return false;
    int32_t best = 0;
    int64_t bestArea = -1;
    for (int32_t i = 0; i < regions.count; ++i) {
        const RegionRecord &r = regions.records[i];
        int64_t area = int64_t{r.xMax - r.xMin + 1} * (r.yMax - r.yMin + 1);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    const RegionRecord &r = regions.records[best];
    box[0] = std::max(r.xMin - DM_ANGLE_RETRY_MARGIN, 0);
    box[1] = std::max(r.yMin - DM_ANGLE_RETRY_MARGIN, 0);
    box[2] = std::min(r.xMax + DM_ANGLE_RETRY_MARGIN, image->width - 1);
    box[3] = std::min(r.yMax + DM_ANGLE_RETRY_MARGIN, image->height - 1);
    return box[2] - box[0] + 1 >= DM_ANGLE_RETRY_MIN_BOX && box[3] - box[1] + 1 >= DM_ANGLE_RETRY_MIN_BOX;
}

// Turns the crop so that the located edge becomes vertical, looks for the
// symbol's region there and searches the L in it; the corners come back in
// the crop's coordinates.
StatusCode angleRetry(const DecoderContext &context, ImageBuffer *crop, float angle, LFinderResult &result) {
    if (std::min(crop->width, crop->height) <= DM_ANGLE_RETRY_SIDE || !std::isfinite(angle)) return STATUS_FAILED;
    const int32_t turn = static_cast<int32_t>(angle - 90.0f);
    ImageHolder rotated;
    int32_t canvasWidth = crop->width, canvasHeight = crop->height;
    const StatusCode rs = rotateImage(crop, turn, rotated, &canvasWidth, &canvasHeight);
    if (rs == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (rs != STATUS_OK || rotated.get() == nullptr) return STATUS_FAILED;
    int32_t box[4];
    if (!largestRegionBox(context, rotated.get(), box)) return STATUS_FAILED;
    // The region's part of the canvas is searched in place.
    ImageHolder part;
    if (part.create() != STATUS_OK) return STATUS_NO_MEMORY;
    if (imageSubImage(part.get(), box[0], box[1], box[2] - box[0] + 1, box[3] - box[1] + 1, rotated.get()) != STATUS_OK)
        return STATUS_FAILED;
    LFinderResult inner;
    inner.angleFound = true;
    inner.reads = result.reads;
    StatusCode status = findLFinder(part.get(), inner);
    if (status != STATUS_OK) return status;
    // The rotation actually applied is the whole-degree turn, so the way back
    // uses it rather than the measured angle.
    for (int i = 0; i < 4; ++i)
        result.corners[i] = mapFromRotatedCanvas({inner.corners[i].x + box[0], inner.corners[i].y + box[1]}, turn,
                                                 canvasWidth, canvasHeight, crop->width / 2, crop->height / 2);
    result.symbol = std::move(inner.symbol);
    return STATUS_OK;
}

// The decoded symbol: P0 = k0, P1 = k1, P3 = k2, P2 = k3, moved by the
// quad's origin.
StatusCode takeCandidate(const CandidateQuad &quad, const LFinderResult &found, DecodedSymbol &symbol) {
    const int32_t ox = quadX0(quad), oy = quadY0(quad);
    Point corners[4];
    corners[P0] = {found.corners[K0].x + ox, found.corners[K0].y + oy};
    corners[P1] = {found.corners[K1].x + ox, found.corners[K1].y + oy};
    corners[P3] = {found.corners[K2].x + ox, found.corners[K2].y + oy};
    corners[P2] = {found.corners[K3].x + ox, found.corners[K3].y + oy};
    const DmSymbolHeader &header = found.symbol.header;
    const uint32_t modifier = header.readerProgramming ? VYKO_MODIFIER_READER_INIT : 0;
    StatusCode status =
        symbolFill(symbol, SYMBOLOGY_DATAMATRIX, found.symbol.bytes.data, found.symbol.length, modifier, corners);
    if (status != STATUS_OK || header.sequenceCount == 0) return status;
    // The two identification codewords as three decimal digits each.
    uint8_t fileId[6];
    for (int32_t k = 0; k < 6; ++k) {
        static constexpr int32_t SCALE[3] = {100, 10, 1};
        fileId[k] = static_cast<uint8_t>('0' + header.fileId[k / 3] / SCALE[k % 3] % 10);
    }
    status = symbolSetSequence(symbol, header.sequenceIndex, header.sequenceCount, fileId, 6);
    if (status != STATUS_OK) symbolClear(symbol);
    return status;
}

// The shrunken crops: `inset` pixels in from every side at the source's
// global threshold, the corners moved back into the candidate's frame.
// *shrunk keeps the crop and its result for the angle retry.
StatusCode searchShrunken(const ImageBuffer *image, const CandidateQuad &quad, int32_t inset, int32_t t,
                          ImageHolder &crop, LFinderResult &result) {
    if (!shrunkenCrop(image, quad, inset, t, crop)) return STATUS_FAILED;
    const StatusCode status = findLFinder(crop.get(), result);
    if (status == STATUS_OK) moveCorners(result.corners, inset, inset);
    return status;
}

// The tighter crop: DM_SHRINK_STEP more off every side of the shrunken one,
// the same binarization of the same source, so it is searched in place;
// the corners come back in the candidate's frame.
StatusCode searchTighter(const ImageBuffer *shrunk, ImageHolder &view, LFinderResult &result) {
    const int32_t w = shrunk->width - 2 * DM_SHRINK_STEP, h = shrunk->height - 2 * DM_SHRINK_STEP;
    if (w < 1 || h < 1 || view.create() != STATUS_OK ||
        imageSubImage(view.get(), DM_SHRINK_STEP, DM_SHRINK_STEP, w, h, shrunk) != STATUS_OK)
        return STATUS_FAILED;
    const StatusCode status = findLFinder(view.get(), result);
    if (status == STATUS_OK) moveCorners(result.corners, 2 * DM_SHRINK_STEP, 2 * DM_SHRINK_STEP);
    return status;
}

// Whether turning the crop by the located angle can show an L that the
// crop did not: the angle of a single solid edge, whose partner the axis
// probes may find once it is upright. Where both edges of an L were found,
// its corners have been decoded already, and turned the probes find the
// same two edges.
bool worthTurning(bool angleFound, bool angleOfL) { return angleFound && !angleOfL; }

// An angle retry on a crop that lies `inset` pixels inside the candidate.
StatusCode searchTurned(const DecoderContext &context, ImageBuffer *crop, const LFinderResult &located,
                        int32_t inset, LFinderResult &result) {
    if (crop == nullptr || !worthTurning(located.angleFound, located.angleOfL)) return STATUS_FAILED;
    const StatusCode status = angleRetry(context, crop, located.angle, result);
    if (status == STATUS_OK) moveCorners(result.corners, inset, inset);
    return status;
}

int32_t imageThresholdOf(const ImageBuffer *image, const CandidatePass &pass) {
    if (pass.imageThreshold == nullptr) return otsuThreshold(image);
    if (*pass.imageThreshold < 0) *pass.imageThreshold = otsuThreshold(image);
    return *pass.imageThreshold;
}

DmReadBudget *readsOf(const CandidatePass &pass) {
    return pass.budget != nullptr ? &pass.budget->reads : nullptr;
}

// Charges one filter over the image to the budget; false when it is spent.
bool chargeFilter(const CandidatePass &pass, const ImageBuffer *image) {
    if (pass.budget == nullptr) return true;
    const int64_t pixels = int64_t{image->width} * image->height;
    if (pass.budget->filterPixels < pixels) return false;
    pass.budget->filterPixels -= pixels;
    return true;
}

bool sawSomething(const LFinderResult &result) { return result.edgesFound || result.angleFound; }

// The grey runs of the candidate's box repainted with a hysteresis window,
// into an image of their own (every sample is written): the caller's crop
// is its own binarization, which later attempts on the same region still
// need.
StatusCode paintRuns(const ImageBuffer *image, const CandidateQuad &quad, const ImageBuffer *crop, GreyBox &grey,
                     ImageHolder &runs) {
    if (!greyBoxOf(image, quad, crop, grey) || runs.create() != STATUS_OK || imageCopyShape(crop, runs.get()) != STATUS_OK)
        return STATUS_NO_MEMORY;
    rebinarizeByRuns(grey, runs.get());
    return STATUS_OK;
}

// The first stage: the runs, then the box at its content's threshold. The
// runs stay in `runs` for the later stage's turn.
StatusCode searchFirstStage(const ImageBuffer *image, const CandidateQuad &quad, const ImageBuffer *crop,
                            const CandidatePass &pass, ImageHolder &runs, CandidateEvidence &evidence,
                            LFinderResult &found) {
    GreyBox grey;
    StatusCode status = paintRuns(image, quad, crop, grey, runs);
    if (status != STATUS_OK) return status;
    LFinderResult first;
    first.reads = readsOf(pass);
    status = findLFinder(runs.get(), first);
    if (status == STATUS_OK) {
        found = std::move(first);
        return status;
    }
    if (status == STATUS_FAILED) status = tryContentThreshold(grey, runs.get(), first.content, found);
    evidence = {true, sawSomething(first) || sawSomething(found), first.angleFound, first.angleOfL, first.angle};
    return status;
}

// The later stage: two shrunken crops at the source's global threshold and
// the turns by a located angle; the first that decodes leaves its corners
// (in the candidate crop's frame) in found.
StatusCode searchLaterStage(const DecoderContext &context, const ImageBuffer *image, const CandidateQuad &quad,
                            const ImageBuffer *crop, const CandidatePass &pass, const CandidateEvidence &evidence,
                            ImageHolder &runs, LFinderResult &found) {
    StatusCode status = STATUS_FAILED;
    // The turns by a located edge run, as the skew turn of a region does,
    // only on a crop framed by light: in a piece of a busy area the edge is
    // a border of texture or shadow, and the largest region of the turned
    // crop is more of it.
    const bool mayTurn = framedByLight(crop);
    if (!mayTurn || !worthTurning(evidence.angleFound, evidence.angleOfL)) {
        runs.reset(); // no turn of the runs follows
    } else if (runs.get() == nullptr) {
        GreyBox grey; // the first stage ran in an earlier call
        if ((status = paintRuns(image, quad, crop, grey, runs)) != STATUS_OK) return status;
    }
    const int32_t t = imageThresholdOf(image, pass);
    ImageHolder shrunkCrop, tighterCrop;
    LFinderResult shrunk, tighter;
    shrunk.reads = tighter.reads = readsOf(pass);
    if ((status = searchShrunken(image, quad, DM_SHRINK_STEP, t, shrunkCrop, shrunk)) != STATUS_FAILED) {
        if (status == STATUS_OK) found = std::move(shrunk);
        return status;
    }
    // The shrunken crop cuts away what the candidate's margin holds, which
    // may have hidden an L; the tighter crop inside it looks again only
    // where one of the binarizations so far showed an L or a located edge.
    if (!evidence.sawL && !sawSomething(shrunk)) return STATUS_FAILED;
    if (shrunkCrop.get() != nullptr &&
        (status = searchTighter(shrunkCrop.get(), tighterCrop, tighter)) != STATUS_FAILED) {
        if (status == STATUS_OK) found = std::move(tighter);
        return status;
    }
    // The runs are let go once no later step reads them, so that a
    // page-sized candidate holds few page-sized planes at a time.
    LFinderResult located;
    located.angleFound = evidence.angleFound;
    located.angleOfL = evidence.angleOfL;
    located.angle = evidence.angle;
    if (!mayTurn) return STATUS_FAILED;
    if ((status = searchTurned(context, runs.get(), located, 0, found)) != STATUS_FAILED) return status;
    runs.reset();
    return searchTurned(context, shrunkCrop.get(), shrunk, DM_SHRINK_STEP, found);
}

// The stages of one candidate that the pass asks for, cheap ones first.
StatusCode searchCandidate(const DecoderContext &context, const ImageBuffer *image, const CandidateQuad &quad,
                           const ImageBuffer *crop, const CandidatePass &pass, LFinderResult &found) {
    ImageHolder runs;
    CandidateEvidence own;
    CandidateEvidence &evidence = pass.evidence != nullptr ? *pass.evidence : own;
    if (pass.stages != CANDIDATE_LATER_STAGE || !evidence.known) {
        evidence = {};
        const StatusCode status = searchFirstStage(image, quad, crop, pass, runs, evidence, found);
        if (status != STATUS_FAILED || pass.stages == CANDIDATE_FIRST_STAGE) return status;
    }
    return searchLaterStage(context, image, quad, crop, pass, evidence, runs, found);
}

} // namespace

CandidateQuad quadFromBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return CandidateQuad{0, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

Point mapFromRotatedCanvas(Point p, double angle, int32_t canvasWidth, int32_t canvasHeight, int32_t centreX,
                           int32_t centreY) {
    if (!std::isfinite(angle)) return p;
    const double theta = angle * DM_PI_DOUBLE / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double u = canvasWidth / 2, v = canvasHeight / 2;
    const double x = std::trunc(p.x * c - p.y * s) + (centreX - std::trunc(u * c - v * s));
    const double y = std::trunc(p.x * s + p.y * c) + (centreY - std::trunc(u * s + v * c));
    const double limit = 2.0e9;
    return {static_cast<int32_t>(std::clamp(x, -limit, limit)), static_cast<int32_t>(std::clamp(y, -limit, limit))};
}

bool framedByLight(const ImageBuffer *crop) {
    const int32_t w = crop->width, h = crop->height;
    const uint8_t *top = crop->pixels, *bottom = crop->pixels + static_cast<std::size_t>(h - 1) * crop->rowBytes;
    int64_t dark = 0;
    for (int32_t x = 0; x < w; ++x) dark += (top[x] == 0) + (bottom[x] == 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = crop->pixels + static_cast<std::size_t>(y) * crop->rowBytes;
        dark += (row[0] == 0) + (row[w - 1] == 0);
    }
    return dark * DM_FRAME_DARK_DENOMINATOR <= DM_FRAME_DARK_NUMERATOR * 2 * (int64_t{w} + h);
}

bool isSolidLine(const ImageBuffer *image, Point from, Point to, uint8_t value) {
    if (from.x == to.x && from.y == to.y) return true;
    if (!usableCrop(image)) return false;
    for (Walk w = walkStart(from, to); !walkDone(w); walkStep(w))
        if (!insideImage(image, w.p) || sampleOf(image, w.p) != value) return false;
    return true;
}

bool firstDarkOnLine(const ImageBuffer *image, Point from, Point to, Point *found) {
    if (!usableCrop(image) || found == nullptr) return false;
    from = clampInto(image, from);
    to = clampInto(image, to);
    if (sampleOf(image, from) == 0) {
        *found = to;
        return true;
    }
    for (Walk w = walkStart(from, to);; walkStep(w)) {
        if (sampleOf(image, w.p) == 0) {
            *found = w.p;
            return true;
        }
        if (walkDone(w)) return false;
    }
}

// A light interior sample closes a vertical gap when the samples r above
// and r below are dark, and then darkens the 2r + 1 samples between them;
// likewise across. Output row j is covered vertically at x when a closing
// sample lies in rows j - r to j + r, so each column keeps the last closing
// row seen (looking r rows ahead) and each row the last closing column,
// which makes the filter linear in the image size whatever r is.
namespace {

// One row's horizontal closings, widened to the 2r + 1 samples each darkens:
// marks holds the closing centres at [r, r + w) with r zeros on each side,
// span (same size) the result at [0, w). The widening doubles a window of
// ORed marks until it covers half the span, then joins two overlapping
// windows: a few passes of plain byte loops instead of a branch per sample.
void widenClosings(uint8_t *marks, uint8_t *span, int32_t w, int32_t r) {
    const int32_t length = 2 * r + 1, size = w + 2 * r;
    int32_t window = 1;
    for (; 2 * window <= length; window *= 2)
        for (int32_t i = 0; i + window < size; ++i) marks[i] |= marks[i + window];
    const int32_t rest = length - window;
    for (int32_t x = 0; x < w; ++x) span[x] = marks[x] | marks[x + rest];
}

} // namespace

int64_t closeGaps(const ImageBuffer *source, ImageBuffer *work, int32_t r) {
    if (!usableCrop(source) || !usableCrop(work) || r < 1) return -1;
    const int32_t w = source->width, h = source->height;
    if (work->width != w || work->height != h || work->channels != 1 || source->channels != 1 || w < 2 * r + 1 ||
        h < 2 * r + 1)
        return -1;
    // Per column, the last row whose vertical closing has been seen; a
    // sample is darkened by one within r rows of it.
    HeapArray<int32_t> lastClosingRow;
    HeapArray<uint8_t> marks, span, darken;
    const std::size_t padded = static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r);
    if (!lastClosingRow.allocate(static_cast<std::size_t>(w)) || !marks.allocate(padded) ||
        !span.allocate(static_cast<std::size_t>(w)) || !darken.allocate(static_cast<std::size_t>(w)))
        return -1;
    std::fill(lastClosingRow.data, lastClosingRow.data + w, -2 * r - 2);
    int64_t dark = 0;
    for (int32_t j = 0; j < h; ++j) {
        const int32_t ahead = j + r;
        if (ahead < h - r) {
            const uint8_t *mid = rowOf(source, ahead), *up = rowOf(source, ahead - r), *down = rowOf(source, ahead + r);
            int32_t *last = lastClosingRow.data;
            // Bitwise tests, not branches: the loops run over every sample.
            for (int32_t x = r; x < w - r; ++x) {
                const int32_t closing = int32_t{mid[x] != 0} & int32_t{up[x] == 0} & int32_t{down[x] == 0};
                last[x] = closing != 0 ? ahead : last[x];
            }
        }
        const int32_t *last = lastClosingRow.data;
        const int32_t since = j - r;
        uint8_t *d = darken.data;
        for (int32_t x = 0; x < w; ++x) d[x] = last[x] >= since ? 1 : 0;
        if (j >= r && j < h - r) {
            const uint8_t *in = rowOf(source, j);
            uint8_t *m = marks.data;
            uint8_t any = 0;
            std::fill(m, m + padded, uint8_t{0});
            for (int32_t c = r; c < w - r; ++c) {
                const uint8_t closing = uint8_t(uint8_t{in[c] != 0} & uint8_t{in[c - r] == 0} & uint8_t{in[c + r] == 0});
                m[c + r] = closing;
                d[c] |= uint8_t{in[c] == 0}; // interior dark samples stay dark
                any |= closing;
            }
            if (any != 0) {
                widenClosings(m, span.data, w, r);
                for (int32_t x = 0; x < w; ++x) d[x] |= span[static_cast<std::size_t>(x)];
            }
        }
        uint8_t *out = rowOf(work, j);
        int32_t count = 0;
        for (int32_t x = 0; x < w; ++x) {
            out[x] = d[x] != 0 ? uint8_t{0} : out[x];
            count += d[x];
        }
        dark += count;
    }
    return dark;
}

StatusCode findLFinder(const ImageBuffer *crop, LFinderResult &result) {
    if (!usableCrop(crop) || crop->channels != 1) return STATUS_FAILED;
    TriedCorners tried;
    StatusCode status = axisAlignedPhase(crop, tried, result);
    if (status != STATUS_FAILED) return status;
    if (!result.angleFound) {
        status = diagonalPhase(crop, tried, result);
        if (status != STATUS_FAILED) return status;
    }
    return outlinePhase(crop, tried, result);
}

StatusCode locateAndDecodeCandidate(const DecoderContext &context, const ImageBuffer *image, const CandidateQuad &quad,
                                    const ImageBuffer *crop, DecodedSymbol &symbol, const CandidatePass &pass) {
    if (!usableCrop(image) || !usableCrop(crop) || crop->channels != 1 || context.options == nullptr)
        return STATUS_FAILED;
    if (crop->width != quadX1(quad) - quadX0(quad) || crop->height != quadY1(quad) - quadY0(quad))
        return STATUS_FAILED;
    LFinderResult found;
    found.reads = readsOf(pass);
    const StatusCode status = searchCandidate(context, image, quad, crop, pass, found);
    return status == STATUS_OK ? takeCandidate(quad, found, symbol) : status;
}

StatusCode locateAndDecodeFiltered(const CandidateQuad &quad, const ImageBuffer *image, DecodedSymbol &symbol,
                                   const CandidatePass &pass) {
    if (!usableCrop(image) || image->channels != 1) return STATUS_FAILED;
    const double side = std::min(image->width, image->height);
    int32_t n = static_cast<int32_t>(side * 1.1 / 20.0);
    if (n < 2) return STATUS_FAILED;
    n = std::min(n, DM_FILTER_MAX_SIZE);
    ImageHolder work;
    if (work.create() != STATUS_OK || imageAllocate(work.get(), image->width, image->height, PIXEL_GREY, SAMPLE_U8) != STATUS_OK)
        return STATUS_NO_MEMORY;
    const uint8_t light = 255;
    for (int32_t k = 2; k <= n; k += 2) {
        if (!chargeFilter(pass, image)) break;
        imageFill(work.get(), &light);
        if (closeGaps(image, work.get(), std::max(k / 2, 1)) < 0) break;
        // Wider filters only darken more; once the dark content is filled
        // in solid, no module structure is left to find.
        if (solidFill(work.get())) break;
        LFinderResult found;
        found.reads = readsOf(pass);
        StatusCode status = findLFinder(work.get(), found);
        if (status == STATUS_OK) return takeCandidate(quad, found, symbol);
        if (status == STATUS_NO_MEMORY) return status;
    }
    return STATUS_FAILED;
}

} // namespace vyko
