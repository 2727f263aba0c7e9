// The omnidirectional locator's geometry: the orientation of a region from
// its gradients, lines of samples across the bars, and the tokenizer that
// turns such a line into alternating runs.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "linear/omni/omni_internal.h"

namespace vyko {

namespace {

constexpr double OMNI_PI = 3.14159265358979323846;

// Gradient samples taken from one box at most; a larger box is read on a
// coarser grid.
constexpr int64_t OMNI_GRADIENT_SAMPLES = 8192;
// Sobel responses below this (a step of about 20 grey levels) are flat.
constexpr int32_t OMNI_MIN_GRADIENT = 80;
// A box needs this much summed gradient before its orientation means
// anything: some dozens of clear edges.
constexpr double OMNI_MIN_EDGE_WEIGHT = 40.0 * 400.0 * 400.0;
// Bins of the projection histograms that locate the oriented pixels.
constexpr int32_t OMNI_PROJECTION_BINS = 512;
// The angle from the bars: two lines this share of the extent along the
// bars either side of the middle (within the limits, pixels), sampled every
// half pixel, may show the bars leaning by up to tan 5 degrees.
constexpr double OMNI_REFINE_SHARE = 0.3;
constexpr double OMNI_REFINE_MIN_OFFSET = 3.0;
constexpr double OMNI_REFINE_MAX_OFFSET = 80.0;
constexpr double OMNI_REFINE_STEP = 0.5;
constexpr double OMNI_REFINE_MAX_LEAN = 0.0875;
constexpr double OMNI_REFINE_MIN_CORRELATION = 0.5;

const uint8_t *rowPointer(const ImageDescription &image, int32_t y) {
    return image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride;
}

struct Gradient {
    int32_t gx, gy;
};

// 3x3 Sobel at an interior pixel.
Gradient sobel(const ImageDescription &image, int32_t x, int32_t y) {
    const uint8_t *a = rowPointer(image, y - 1), *m = rowPointer(image, y), *c = rowPointer(image, y + 1);
    int32_t gx = (a[x + 1] + 2 * m[x + 1] + c[x + 1]) - (a[x - 1] + 2 * m[x - 1] + c[x - 1]);
    int32_t gy = (c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
    return {gx, gy};
}

// atan2 within 1e-5 radians, at a fraction of the library's cost: the
// octant is reduced to [0, 1] and a minimax polynomial does the rest.
double fastAtan2(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double big = std::max(ax, ay);
    if (big == 0) return 0;
    const double z = std::min(ax, ay) / big, z2 = z * z;
    double a = z * (0.99997726 + z2 * (-0.33262347 + z2 * (0.19354346 + z2 * (-0.11643287 + z2 * (0.05265332 +
                                                                                               z2 * -0.01172120)))));
    if (ay > ax) a = OMNI_PI / 2 - a;
    if (x < 0) a = OMNI_PI - a;
    return y < 0 ? -a : a;
}

// Gradient direction folded to [0, pi): a bar's two edges point opposite
// ways and count as one orientation.
int32_t orientationBin(const Gradient &g, int32_t bins) {
    double angle = fastAtan2(static_cast<double>(g.gy), static_cast<double>(g.gx));
    if (angle < 0) angle += OMNI_PI;
    int32_t bin = static_cast<int32_t>(angle / OMNI_PI * bins);
    return bin >= bins ? bins - 1 : bin < 0 ? 0 : bin;
}

struct Grid {
    OmniBox box;
    int32_t step;
    const OmniBlobMask *mask; // only these pixels, when set
};

Grid gradientGrid(const ImageDescription &image, const OmniBox &requested) {
    OmniBox box{std::max(1, requested.x0), std::max(1, requested.y0), std::min(image.width - 2, requested.x1),
                std::min(image.height - 2, requested.y1)};
    int64_t area = (int64_t{box.x1} - box.x0 + 1) * (int64_t{box.y1} - box.y0 + 1);
    int32_t step = 1;
    while (area / (int64_t{step} * step) > OMNI_GRADIENT_SAMPLES) ++step;
    return {box, step, nullptr};
}

// The grid's points move by one pixel from row to row and column to column
// of the grid: a regular grid whose step matches the module would see every
// bar at the same phase, all inside a module and no edge at all.
template <typename Visit> void forEachEdgePixel(const ImageDescription &image, const Grid &grid, Visit visit) {
    const int64_t minimum = int64_t{OMNI_MIN_GRADIENT} * OMNI_MIN_GRADIENT;
    for (int32_t k = 0; int64_t{grid.box.y0} + int64_t{k} * grid.step <= grid.box.y1; ++k) {
        const int32_t y = std::min(grid.box.y1, grid.box.y0 + k * grid.step + k % grid.step);
        for (int32_t j = 0; int64_t{grid.box.x0} + int64_t{j} * grid.step <= grid.box.x1; ++j) {
            const int32_t x = std::min(grid.box.x1, grid.box.x0 + j * grid.step + (j + k) % grid.step);
            if (grid.mask != nullptr && !omniInBlob(*grid.mask, x, y)) continue;
            Gradient g = sobel(image, x, y);
            int64_t m2 = int64_t{g.gx} * g.gx + int64_t{g.gy} * g.gy;
            if (m2 >= minimum) visit(x, y, g, std::sqrt(static_cast<double>(m2)));
        }
    }
}

struct Histogram {
    double weight[OMNI_HISTOGRAM_MAX_BINS];
    double cos2[OMNI_HISTOGRAM_MAX_BINS]; // weight times the cosine of the doubled angle
    double sin2[OMNI_HISTOGRAM_MAX_BINS];
    double total;
};

int32_t peakBin(const Histogram &h, int32_t bins) {
    int32_t peak = 0;
    double best = -1;
    for (int32_t k = 0; k < bins; ++k) {
        double w = h.weight[(k + bins - 1) % bins] + h.weight[k] + h.weight[(k + 1) % bins];
        if (w > best) {
            best = w;
            peak = k;
        }
    }
    return peak;
}

// The fraction of a histogram of projections below which lies `share` of it,
// as a coordinate.
double percentile(const double *bins, double total, double share, double origin, double binWidth) {
    double wanted = share * total;
    double seen = 0;
    for (int32_t k = 0; k < OMNI_PROJECTION_BINS; ++k) {
        seen += bins[k];
        if (seen >= wanted) return origin + (k + 0.5) * binWidth;
    }
    return origin + OMNI_PROJECTION_BINS * binWidth;
}

struct Projection {
    double origin, binWidth;
    double bins[OMNI_PROJECTION_BINS];
    double total;
};

// Projections of the four box corners on a direction bound every pixel's.
void startProjection(Projection &p, const OmniBox &box, double dx, double dy) {
    double lo = 1e300, hi = -1e300;
    for (int32_t corner = 0; corner < 4; ++corner) {
        double x = (corner & 1) ? box.x1 : box.x0, y = (corner & 2) ? box.y1 : box.y0;
        lo = std::min(lo, x * dx + y * dy);
        hi = std::max(hi, x * dx + y * dy);
    }
    p.origin = lo;
    p.binWidth = std::max(1e-6, (hi - lo) / (OMNI_PROJECTION_BINS - 1));
    std::fill(p.bins, p.bins + OMNI_PROJECTION_BINS, 0.0);
    p.total = 0;
}

void addProjection(Projection &p, double value, double weight) {
    int32_t k = static_cast<int32_t>((value - p.origin) / p.binWidth);
    p.bins[std::clamp(k, 0, OMNI_PROJECTION_BINS - 1)] += weight;
    p.total += weight;
}

} // namespace

bool omniOrientation(const ImageDescription &image, const OmniBox &requested, int32_t bins, OmniFrame &frame,
                     const OmniCellMap *map, const OmniBlob *blob, OmniEdgeSample *edges) {
    if (image.width < 3 || image.height < 3 || bins < 3 || bins > OMNI_HISTOGRAM_MAX_BINS) return false;
    Grid grid = gradientGrid(image, requested);
    if (grid.box.x1 < grid.box.x0 || grid.box.y1 < grid.box.y0) return false;
    OmniBlobMask mask;
    if (map != nullptr && blob != nullptr) {
        omniBuildBlobMask(*map, *blob, mask);
        grid.mask = &mask;
    }
    Histogram h{};
    // Weights are squared magnitudes, as in a structure tensor: the sharp
    // edges of bars outweigh the many weak ones of noise and texture.
    int32_t kept = 0;
    bool allKept = edges != nullptr;
    forEachEdgePixel(image, grid, [&](int32_t x, int32_t y, const Gradient &g, double magnitude) {
        if (allKept && kept < OMNI_EDGE_CAPACITY)
            edges[kept++] = {x, y, g.gx, g.gy};
        else
            allKept = false;
        int32_t k = orientationBin(g, bins);
        h.weight[k] += magnitude * magnitude;
        // magnitude^2 * (cos 2t, sin 2t) = (gx^2 - gy^2, 2 gx gy)
        h.cos2[k] += double(g.gx) * g.gx - double(g.gy) * g.gy;
        h.sin2[k] += 2.0 * g.gx * g.gy;
        h.total += magnitude * magnitude;
    });
    if (h.total < OMNI_MIN_EDGE_WEIGHT) return false;
    const int32_t peak = peakBin(h, bins);
    double near = 0, c2 = 0, s2 = 0;
    for (int32_t d = -2; d <= 2; ++d) {
        int32_t k = (peak + d + bins) % bins;
        near += h.weight[k];
        if (d >= -1 && d <= 1) {
            c2 += h.cos2[k];
            s2 += h.sin2[k];
        }
    }
    frame.coherence = near / h.total;
    // The mean doubled angle of the peak's pixels: doubling makes opposite
    // gradient directions agree.
    double theta = 0.5 * std::atan2(s2, c2);
    frame.ux = std::cos(theta);
    frame.uy = std::sin(theta);
    const double bx = -frame.uy, by = frame.ux;
    Projection pu, pb;
    startProjection(pu, grid.box, frame.ux, frame.uy);
    startProjection(pb, grid.box, bx, by);
    // A pixel's direction lies within the window of theta when the doubled
    // angles are close: cos 2(phi - theta) >= cos 2 window.
    const double c2t = std::cos(2 * theta), s2t = std::sin(2 * theta);
    const double least = std::cos(2 * 1.5 * OMNI_PI / bins);
    auto project = [&](int32_t x, int32_t y, const Gradient &g, double magnitude) {
        const double m2 = magnitude * magnitude;
        const double c2 = (double(g.gx) * g.gx - double(g.gy) * g.gy) / m2, s2 = 2.0 * g.gx * g.gy / m2;
        if (c2 * c2t + s2 * s2t < least) return;
        addProjection(pu, x * frame.ux + y * frame.uy, magnitude * magnitude);
        addProjection(pb, x * bx + y * by, magnitude * magnitude);
    };
    if (allKept) {
        // The same pixels in the same order, their magnitude as the walk takes it.
        for (int32_t k = 0; k < kept; ++k) {
            const Gradient g{edges[k].gx, edges[k].gy};
            const int64_t m2 = int64_t{g.gx} * g.gx + int64_t{g.gy} * g.gy;
            project(edges[k].x, edges[k].y, g, std::sqrt(static_cast<double>(m2)));
        }
    } else {
        forEachEdgePixel(image, grid, project);
    }
    if (pu.total <= 0) return false;
    frame.uMin = percentile(pu.bins, pu.total, 0.01, pu.origin, pu.binWidth);
    frame.uMax = percentile(pu.bins, pu.total, 0.99, pu.origin, pu.binWidth);
    frame.bMin = percentile(pb.bins, pb.total, 0.02, pb.origin, pb.binWidth);
    frame.bMax = percentile(pb.bins, pb.total, 0.98, pb.origin, pb.binWidth);
    frame.module = 1.0;
    return true;
}

// ---- Lines -----------------------------------------------------------------------

namespace {

// Narrows [t0, t1] to where c0 + t d lies within [lo, hi].
bool clipAxis(double c0, double d, double lo, double hi, double &t0, double &t1) {
    if (std::fabs(d) < 1e-12) return c0 >= lo && c0 <= hi;
    double a = (lo - c0) / d, b = (hi - c0) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
}

} // namespace

bool omniClipLine(const ImageDescription &image, double ux, double uy, double offset, double from, double to,
                  double step, int32_t capacity, OmniLine &line) {
    if (image.width < 2 || image.height < 2 || capacity < 2 || !(step > 0) || !(to > from)) return false;
    const double bx = -uy, by = ux;
    const double xHi = image.width - 1.001, yHi = image.height - 1.001;
    double t0 = from, t1 = to;
    // The band's outermost taps; every tap between them lies inside too.
    for (double k : {offset - 2.0, offset + 2.0}) {
        if (!clipAxis(k * bx, ux, 0.0, xHi, t0, t1) || !clipAxis(k * by, uy, 0.0, yHi, t0, t1)) return false;
    }
    double length = t1 - t0;
    if (length < 2 * step) return false;
    step = std::max(step, length / (capacity - 1));
    line = {ux, uy, offset, t0, step, static_cast<int32_t>(length / step) + 1};
    line.count = std::min(line.count, capacity);
    line.openEnds = (t0 > from ? OPEN_START : 0u) | (t1 < to ? OPEN_END : 0u);
    return true;
}

namespace {

// The image as bilinear sampling reads it, its limits worked out once.
struct BilinearImage {
    const uint8_t *pixels;
    std::ptrdiff_t stride;
    double xHigh, yHigh;   // the last column and row
    int32_t xLast, yLast;  // the last column and row a sample's cell may start on
};

BilinearImage bilinearImage(const ImageDescription &image) {
    return {image.pixels, image.stride, image.width - 1.0, image.height - 1.0, image.width - 2, image.height - 2};
}

double bilinear(const BilinearImage &image, double x, double y) {
    x = std::clamp(x, 0.0, image.xHigh);
    y = std::clamp(y, 0.0, image.yHigh);
    int32_t x0 = std::min(static_cast<int32_t>(x), image.xLast);
    int32_t y0 = std::min(static_cast<int32_t>(y), image.yLast);
    double fx = x - x0, fy = y - y0;
    const uint8_t *r0 = image.pixels + y0 * image.stride + x0, *r1 = r0 + image.stride;
    double top = r0[0] + fx * (r0[1] - r0[0]);
    double bottom = r1[0] + fx * (r1[1] - r1[0]);
    return top + fy * (bottom - top);
}

} // namespace

double omniBilinear(const ImageDescription &image, double x, double y) { return bilinear(bilinearImage(image), x, y); }

void omniSampleLine(const ImageDescription &image, const OmniLine &line, int32_t bandHalf, float *samples) {
    const double bx = -line.uy, by = line.ux;
    bandHalf = std::clamp(bandHalf, 0, 2); // the clip keeps two pixels either side free
    const double taps = 2.0 * bandHalf + 1;
    const BilinearImage source = bilinearImage(image);
    // What stays the same along the line: the offset across it, the taps'
    // steps across the band.
    const double offsetX = line.offset * bx, offsetY = line.offset * by;
    double tapX[5], tapY[5];
    const int32_t tapCount = 2 * bandHalf + 1;
    for (int32_t j = 0; j < tapCount; ++j) {
        tapX[j] = (j - bandHalf) * bx;
        tapY[j] = (j - bandHalf) * by;
    }
    for (int32_t i = 0; i < line.count; ++i) {
        double t = line.from + i * line.step;
        double x = t * line.ux + offsetX, y = t * line.uy + offsetY;
        double sum = 0;
        for (int32_t j = 0; j < tapCount; ++j) sum += bilinear(source, x + tapX[j], y + tapY[j]);
        samples[i] = static_cast<float>(sum / taps);
    }
}

// ---- Angle from the bars ----------------------------------------------------------

namespace {

double meanOf(const float *v, int32_t n) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += v[i];
    return sum / n;
}

// Normalised correlation of a[i] with b[i + lag] over their overlap.
double laggedCorrelation(const float *a, const float *b, int32_t n, int32_t lag) {
    int32_t from = std::max(0, -lag), to = std::min(n, n - lag);
    if (to - from < 8) return -1;
    double ma = meanOf(a + from, to - from), mb = meanOf(b + from + lag, to - from);
    double sab = 0, saa = 0, sbb = 0;
    for (int32_t i = from; i < to; ++i) {
        double da = a[i] - ma, db = b[i + lag] - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : -1;
}

} // namespace

bool omniRefineAngle(const ImageDescription &image, OmniFrame &frame, float *first, float *second, int32_t capacity) {
    const double extent = frame.bMax - frame.bMin;
    const double half = std::clamp(OMNI_REFINE_SHARE * extent, 0.0, OMNI_REFINE_MAX_OFFSET);
    if (half < OMNI_REFINE_MIN_OFFSET) return false;
    const double middle = 0.5 * (frame.bMin + frame.bMax);
    OmniLine a{}, b{};
    if (!omniClipLine(image, frame.ux, frame.uy, middle - half, frame.uMin, frame.uMax, OMNI_REFINE_STEP, capacity, a) ||
        !omniClipLine(image, frame.ux, frame.uy, middle + half, frame.uMin, frame.uMax, OMNI_REFINE_STEP, capacity, b))
        return false;
    // Both lines over the stretch they share.
    const double from = std::max(a.from, b.from);
    const int32_t n = std::min(a.count - static_cast<int32_t>((from - a.from) / a.step),
                               b.count - static_cast<int32_t>((from - b.from) / b.step));
    if (n < 16 || a.step != b.step) return false;
    a.from = b.from = from;
    a.count = b.count = n;
    omniSampleLine(image, a, 1, first);
    omniSampleLine(image, b, 1, second);
    // The bars may lean by a few degrees against the gradient's estimate.
    const int32_t reach = static_cast<int32_t>(std::ceil(2 * half * OMNI_REFINE_MAX_LEAN / a.step)) + 2;
    int32_t best = 0;
    double bestValue = -2;
    double values[3] = {-1, -1, -1};
    for (int32_t lag = -reach; lag <= reach; ++lag) {
        double c = laggedCorrelation(first, second, n, lag);
        if (c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    if (bestValue < OMNI_REFINE_MIN_CORRELATION || best == -reach || best == reach) return false;
    for (int32_t d = -1; d <= 1; ++d) values[d + 1] = laggedCorrelation(first, second, n, best + d);
    // The peak between samples, from a parabola through its neighbours.
    double curvature = values[0] - 2 * values[1] + values[2];
    double peak = best + (curvature < 0 ? 0.5 * (values[0] - values[2]) / curvature : 0.0);
    // An edge at u on the first line lies at u + shift on the second: the
    // bars run along (shift, 2 half) in (u, b), the new u is across that.
    const double shift = peak * a.step;
    const double norm = std::hypot(2 * half, shift);
    const double bx = -frame.uy, by = frame.ux;
    const double ux = (2 * half * frame.ux - shift * bx) / norm, uy = (2 * half * frame.uy - shift * by) / norm;
    // Keep the region's centre and half extents in the new axes.
    const double cu = 0.5 * (frame.uMin + frame.uMax), cb = middle;
    const double cx = cu * frame.ux + cb * bx, cy = cu * frame.uy + cb * by;
    const double halfU = 0.5 * (frame.uMax - frame.uMin), halfB = 0.5 * extent;
    frame.ux = ux;
    frame.uy = uy;
    const double nu = cx * ux + cy * uy, nb = -cx * uy + cy * ux;
    frame.uMin = nu - halfU;
    frame.uMax = nu + halfU;
    frame.bMin = nb - halfB;
    frame.bMax = nb + halfB;
    return true;
}

// ---- Tokenizer -----------------------------------------------------------------------

namespace {

// A run must swing at least this share of the line's contrast (and this
// many grey levels) away from the extreme of the run before it.
constexpr double OMNI_SWING_SHARE = 0.12;
constexpr double OMNI_MIN_SWING = 10.0;
constexpr double OMNI_MIN_CONTRAST = 40.0;
// The extremes that set an edge's level lie within this many median
// extreme spacings: some ten modules either side.
constexpr int32_t OMNI_LEVEL_REACH = 8;

struct Levels {
    double low, high;
};

// Robust dark and light levels of a line: the 2nd and 98th percentiles.
Levels lineLevels(const float *v, int32_t n) {
    uint32_t histogram[256] = {};
    for (int32_t i = 0; i < n; ++i) histogram[std::clamp(static_cast<int32_t>(v[i] + 0.5f), 0, 255)]++;
    Levels levels{0, 255};
    uint32_t seen = 0;
    const uint32_t lowCount = static_cast<uint32_t>(n / 50), highCount = static_cast<uint32_t>(n - n / 50);
    bool lowFound = false;
    for (int32_t k = 0; k < 256; ++k) {
        seen += histogram[k];
        if (!lowFound && seen > lowCount) {
            levels.low = k;
            lowFound = true;
        }
        if (seen >= highCount) {
            levels.high = k;
            break;
        }
    }
    return levels;
}

// Alternating extremes of the line (maxima of light runs, minima of dark
// runs); returns their count and whether the first is a maximum.
int32_t findExtremes(const float *v, int32_t n, double swing, double middle, int32_t *positions, bool &firstLight) {
    bool light = v[0] >= middle;
    firstLight = light;
    int32_t count = 0;
    int32_t at = 0;
    for (int32_t i = 1; i < n; ++i) {
        // On a flat top the extreme is its last sample, nearest the edge
        // that follows: the level of that edge looks for it nearby.
        if (light ? v[i] >= v[at] : v[i] <= v[at]) {
            at = i;
        } else if (light ? v[i] < v[at] - swing : v[i] > v[at] + swing) {
            positions[count++] = at;
            light = !light;
            at = i;
        }
    }
    positions[count++] = at;
    // The first run takes its colour from the side of the middle it starts
    // on, whatever swings it holds; the last run likewise. Without this a
    // bar's light halo falling back to grey paper would end the line in a
    // "dark" run where a light margin is, while the same margin before the
    // first bar reads as light.
    while (count > 1 && (light ? v[at] < middle : v[at] > middle)) {
        at = positions[--count - 1];
        light = !light;
    }
    return count;
}

// The median distance between successive extremes, in samples: about one
// and a half modules inside a symbol.
int32_t medianSpacing(const int32_t *extremes, int32_t count) {
    constexpr int32_t CAP = 1024;
    uint32_t histogram[CAP + 1] = {};
    for (int32_t k = 1; k < count; ++k) histogram[std::min(CAP, extremes[k] - extremes[k - 1])]++;
    uint32_t half = static_cast<uint32_t>(count - 1) / 2, seen = 0;
    for (int32_t d = 0; d <= CAP; ++d) {
        seen += histogram[d];
        if (seen > half) return std::max(1, d);
    }
    return CAP;
}

// The level of the edge between extremes k and k + 1: halfway between the
// lightest and the darkest extreme within `reach` samples of the pair's
// centre (the pair itself always counts). Blur takes a narrow element's peak
// short of the full level; measured at the full levels of the wide elements
// around it, it keeps its width, where its own reduced swing would widen it.
// When the pair does not straddle that level it falls back to the pair's own
// midpoint.
//
// The centres only move on, so the window of extremes slides: it keeps the
// positions of its lightest and darkest extreme and searches the window
// again only when one of them drops out of it, instead of walking the whole
// window for every edge (on a busy line some twenty extremes each).
struct LevelWindow {
    const float *v;
    const int32_t *extremes;
    int32_t count, reach;
    int32_t reachLow = 0, reachHigh = 0; // first and last extreme within reach of the centre
    int32_t high = -1, low = -1;         // the window's lightest and darkest extreme, -1 before the first
    int32_t end = -1;                    // the window's last extreme
};

double valueOf(const LevelWindow &w, int32_t j) { return w.v[w.extremes[j]]; }

int32_t lightest(const LevelWindow &w, int32_t from, int32_t to) {
    int32_t best = from;
    for (int32_t j = from + 1; j <= to; ++j)
        if (valueOf(w, j) >= valueOf(w, best)) best = j;
    return best;
}

int32_t darkest(const LevelWindow &w, int32_t from, int32_t to) {
    int32_t best = from;
    for (int32_t j = from + 1; j <= to; ++j)
        if (valueOf(w, j) <= valueOf(w, best)) best = j;
    return best;
}

// Called for k = 0, 1, ... in turn.
double edgeLevel(LevelWindow &w, int32_t k) {
    const int32_t *e = w.extremes;
    const int32_t centre = (e[k] + e[k + 1]) / 2;
    while (e[w.reachLow] < centre - w.reach) ++w.reachLow;
    while (w.reachHigh + 1 < w.count && e[w.reachHigh + 1] - centre <= w.reach) ++w.reachHigh;
    const int32_t first = std::min(w.reachLow, k), last = std::max(w.reachHigh, k + 1);
    if (w.high < 0) {
        w.high = lightest(w, first, last);
        w.low = darkest(w, first, last);
    } else {
        // Ties keep the later extreme, which stays in the window longer.
        for (int32_t j = w.end + 1; j <= last; ++j) {
            if (valueOf(w, j) >= valueOf(w, w.high)) w.high = j;
            if (valueOf(w, j) <= valueOf(w, w.low)) w.low = j;
        }
        if (w.high < first) w.high = lightest(w, first, last);
        if (w.low < first) w.low = darkest(w, first, last);
    }
    w.end = last;
    double level = 0.5 * (valueOf(w, w.high) + valueOf(w, w.low));
    double a = valueOf(w, k), b = valueOf(w, k + 1);
    if (level >= std::max(a, b) || level <= std::min(a, b)) level = 0.5 * (a + b);
    return level;
}

// std::lround for a value of at least 0 and below 2^31, all the tokenizer's
// callers produce: the fraction is exact, so a value just below one half is
// not carried up as x + 0.5 would. Anything else goes to std::lround.
int32_t roundNonNegative(double x) {
    if (!(x >= 0.0 && x < 2147483647.0)) return static_cast<int32_t>(std::lround(x));
    const int32_t whole = static_cast<int32_t>(x);
    return whole + (x - whole >= 0.5 ? 1 : 0);
}

// Where the samples between two extremes cross the level, in samples.
double edgeBetween(const float *v, int32_t from, int32_t to, double level) {
    const bool falling = v[from] > v[to];
    for (int32_t j = from; j < to; ++j) {
        double a = v[j], b = v[j + 1];
        bool crosses = falling ? (a >= level && b < level) : (a <= level && b > level);
        if (crosses) return j + (a - level) / (a - b);
    }
    return to;
}

} // namespace

int32_t omniTokenizeProfile(const float *samples, int32_t count, int32_t stepMilli, ScanToken *tokens,
                            int32_t capacity, int32_t *scratch) {
    if (samples == nullptr || tokens == nullptr || scratch == nullptr || count < 2 || capacity < 1) return 0;
    Levels levels = lineLevels(samples, count);
    double contrast = levels.high - levels.low;
    if (contrast < OMNI_MIN_CONTRAST) return 0;
    bool light = false;
    const double swing = std::max(OMNI_MIN_SWING, OMNI_SWING_SHARE * contrast);
    int32_t extremes = findExtremes(samples, count, swing, 0.5 * (levels.low + levels.high), scratch, light);
    // Token k runs from edge k - 1 to edge k; the line's ends are half a
    // sample beyond its first and last samples.
    LevelWindow window{samples, scratch, extremes, OMNI_LEVEL_REACH * medianSpacing(scratch, extremes)};
    double start = -0.5;
    int32_t first = 0;
    int32_t produced = 0;
    for (int32_t k = 0; k < extremes && produced < capacity; ++k) {
        bool last = k + 1 == extremes;
        double end = last ? count - 0.5
                          : edgeBetween(samples, scratch[k], scratch[k + 1], edgeLevel(window, k));
        // Edges lie between their extremes and follow each other, so end is
        // at least 0 and at least start: truncation is the floor, and the
        // width rounds as lround does without its library call.
        int32_t lastSample = last ? count - 1 : static_cast<int32_t>(end);
        int32_t width = roundNonNegative((end - start) * stepMilli);
        tokens[produced++] = {first, 0, std::max(first, lastSample), 0, TOKEN_KIND_RUN, light ? 1 : 0, width};
        start = end;
        first = lastSample + 1;
        light = !light;
    }
    return produced;
}

} // namespace vyko
