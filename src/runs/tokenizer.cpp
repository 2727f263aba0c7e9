#include "runs/tokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace vyko {

namespace {

// Presence test: a sample is on the light side above this level; a
// transition must move more than TOK_STRONG_STEP away from the extreme of
// the run it leaves, and transitions further apart than TOK_STRETCH_GAP
// belong to different stretches.
constexpr int32_t TOK_SIDE_LEVEL = 125;
constexpr int32_t TOK_STRONG_STEP = 60;
constexpr int32_t TOK_STRETCH_GAP = 200;
constexpr int32_t TOK_PRESENCE_TRANSITIONS = 14;
constexpr double TOK_MIN_CORRELATION = 0.75;
constexpr int32_t TOK_DARK_LIMIT = 124;     // a computed dark threshold never reaches the side level
constexpr int32_t TOK_BITONAL_DARK = 20;    // a computed dark threshold below this means two-level input
constexpr int32_t TOK_PIXEL = 1000;         // widths are in thousandths of a pixel
constexpr int32_t TOK_PIXEL_FORMAT_BITONAL = VYKO_PIXEL_BITONAL;

// Tail re-tokenization: starting levels and limits.
constexpr int32_t TOK_TAIL_WHITE = 220;
constexpr int32_t TOK_TAIL_BLACK = 30;
constexpr int32_t TOK_TAIL_MIN_CONTRAST = 60;
constexpr int32_t TOK_TAIL_MAX_STEP = 60;

constexpr int32_t TOK_MEAN_GRID = 100; // the mean grey level samples about 100 x 100 points

const uint8_t *rowAt(const ImageDescription &image, int32_t y) {
    return image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride;
}

bool columnsInside(const ScanLine &line, const ImageDescription &image) {
    return line.x0 >= 0 && line.x0 < image.width && line.x1 >= line.x0 && line.x1 < image.width &&
           image.stride >= image.width;
}

// ---- Presence tests ---------------------------------------------------------

// Pearson correlation of two equally long stretches; 0 when either is flat.
double correlation(const uint8_t *a, const uint8_t *b, int32_t n) {
    int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int32_t i = 0; i < n; ++i) {
        sa += a[i];
        sb += b[i];
        saa += int64_t{a[i]} * a[i];
        sbb += int64_t{b[i]} * b[i];
        sab += int64_t{a[i]} * b[i];
    }
    double va = static_cast<double>(n) * static_cast<double>(saa) - static_cast<double>(sa) * static_cast<double>(sa);
    double vb = static_cast<double>(n) * static_cast<double>(sbb) - static_cast<double>(sb) * static_cast<double>(sb);
    if (va <= 0 || vb <= 0) return 0;
    double cov = static_cast<double>(n) * static_cast<double>(sab) - static_cast<double>(sa) * static_cast<double>(sb);
    return cov / std::sqrt(va * vb);
}

// Strong transitions along one row, gathered into stretches.
struct TransitionScan {
    bool lightSide;
    int32_t extreme; // darkest or brightest sample of the run in progress
    int32_t count;
    int32_t first; // first sample of the stretch
    int32_t last;  // position of the latest transition
    int64_t darkSum, lightSum;
    int32_t darkCount, lightCount;
};

void restartStretch(TransitionScan &scan) {
    scan.count = 0;
    scan.darkSum = scan.lightSum = 0;
    scan.darkCount = scan.lightCount = 0;
}

// True when v crosses to the other side of the side level far enough from
// the extreme of the run it leaves; otherwise v only extends that run (a
// weak crossing is ignored).
bool wholeRowOnOneSide(const uint8_t *row, int32_t count) {
    uint8_t low = 255, high = 0;
    for (int32_t i = 0; i < count; ++i) {
        low = std::min(low, row[i]);
        high = std::max(high, row[i]);
    }
    return low > TOK_SIDE_LEVEL || high <= TOK_SIDE_LEVEL;
}

bool strongTransition(TransitionScan &scan, int32_t v) {
    bool light = v > TOK_SIDE_LEVEL;
    if (light == scan.lightSide) {
        scan.extreme = light ? std::max(scan.extreme, v) : std::min(scan.extreme, v);
        return false;
    }
    return std::abs(v - scan.extreme) > TOK_STRONG_STEP;
}

void noteTransition(TransitionScan &scan, int32_t position, int32_t v) {
    if (scan.count > 0 && position - scan.last > TOK_STRETCH_GAP) restartStretch(scan);
    if (scan.count == 0) scan.first = position - 1;
    if (scan.lightSide) {
        scan.lightSum += scan.extreme;
        ++scan.lightCount;
    } else {
        scan.darkSum += scan.extreme;
        ++scan.darkCount;
    }
    ++scan.count;
    scan.last = position;
    scan.lightSide = !scan.lightSide;
    scan.extreme = v;
}

// Otsu's level for the range [lo, hi]: the light class's first level, the
// split maximising the between-class variance. Every split inside an empty
// stretch of the histogram gives the same classes; the level is then taken
// in the middle of that stretch, half way between the brightest level of the
// dark class and the darkest of the light class, so that a symbol with few
// grey levels (a clean print, a nearly two-level scan, a render with a fixed
// set of edge shares) is not cut right above its dark class, and no level of
// the dark class is classified light. Of two separate equal maxima the first
// one stays; without any split the level is lo, and it never exceeds hi.
int32_t otsuLevel(const uint32_t *histogram, int32_t lo, int32_t hi) {
    double total = 0, totalSum = 0;
    for (int32_t v = 0; v < 256; ++v) {
        total += histogram[v];
        totalSum += static_cast<double>(histogram[v]) * v;
    }
    double w0 = 0, s0 = 0, best = -1;
    int32_t first = lo, last = lo;
    bool inRun = false;
    for (int32_t v = 0; v <= hi && v < 255; ++v) {
        w0 += histogram[v];
        s0 += static_cast<double>(histogram[v]) * v;
        double w1 = total - w0;
        if (v < lo || w0 <= 0 || w1 <= 0) {
            inRun = false;
            continue;
        }
        double gap = s0 / w0 - (totalSum - s0) / w1;
        double variance = w0 * w1 * gap * gap;
        if (variance > best) {
            best = variance;
            first = last = v;
            inRun = true;
        } else if (inRun && variance == best) {
            last = v;
        } else {
            inRun = false;
        }
    }
    if (best < 0) return lo;
    return std::min(hi, first + 1 + (last - first) / 2);
}

// The thresholds from a confirmed stretch [first, last] of the band.
void presenceThresholds(const TransitionScan &scan, const uint8_t *row, int32_t rows, int32_t stride, int32_t last,
                        int32_t *dark, int32_t *light) {
    int32_t darkMean = static_cast<int32_t>(scan.darkSum / scan.darkCount);
    int32_t lightMean = static_cast<int32_t>(scan.lightSum / scan.lightCount);
    uint32_t histogram[256] = {};
    for (int32_t r = rows / 3; r <= 2 * rows / 3; ++r) {
        const uint8_t *samples = row + static_cast<std::ptrdiff_t>(r) * stride;
        for (int32_t i = scan.first; i <= last; ++i) ++histogram[samples[i]];
    }
    int32_t level = otsuLevel(histogram, darkMean, lightMean);
    if (level <= darkMean) return;
    if (light != nullptr) *light = level;
    if (dark != nullptr) *dark = std::min(TOK_DARK_LIMIT, darkMean + (level - darkMean) / 2);
}

// Band rows at one third, two thirds and the full band height.
struct PresenceRows {
    const uint8_t *third, *twoThirds, *full;
};

PresenceRows presenceRows(const uint8_t *row, int32_t rows, int32_t stride) {
    return {row + static_cast<std::ptrdiff_t>(rows / 3) * stride,
            row + static_cast<std::ptrdiff_t>(2 * rows / 3) * stride, row + static_cast<std::ptrdiff_t>(rows) * stride};
}

// ---- Edge tokenizer ---------------------------------------------------------

// The steepest central difference of one sign since the last edge of that
// sign was emitted; slope 0 means none.
struct EdgeCandidate {
    int32_t slope;
    int32_t position;
    int32_t value;
};

void considerEdge(EdgeCandidate &edge, int32_t slope, int32_t position, int32_t value) {
    if (slope <= 0) return;
    if (slope > edge.slope || (slope == edge.slope && value > edge.value)) edge = {slope, position, value};
}

enum RunColour : int32_t { RUN_NONE = -1, RUN_DARK = 0, RUN_LIGHT = 1 };

// State of one line walk. The element being built (the open token) trails
// the run in progress by one run: its closing edge is known only once the
// run after it has ended.
struct EdgeWalk {
    ScanToken *tokens;
    int32_t capacity;
    int32_t count;
    int32_t y;
    int32_t openX0; // first pixel of the open token
    int32_t start;  // start position: the pixel after the previous edge pixel
    int32_t carry;  // thousandths of the previous edge pixel that belong to the open token
    int32_t colour; // colour of the run in progress
    int32_t runs;   // runs started so far (2 or more: an edge is pending)
    int32_t maxLight, minDark;
    int32_t prevLightMax, prevDarkMin;
    EdgeCandidate falling, rising;
    bool full;
};

void emitToken(EdgeWalk &walk, bool light, int32_t x1, int32_t width) {
    walk.tokens[walk.count++] = {walk.openX0, walk.y, x1, walk.y, TOKEN_KIND_RUN, light ? 1 : 0, width};
    walk.full = walk.count >= walk.capacity;
}

// Closes the open token at edge pixel xs, of which the fraction f (fraction
// thousandths, over: f > 0.5) belongs to it.
void closeAt(EdgeWalk &walk, bool light, int32_t xs, int32_t fraction, bool over) {
    int32_t x1 = over ? xs : xs - 1;
    emitToken(walk, light, x1, walk.carry + TOK_PIXEL * (xs - walk.start) + fraction);
    walk.openX0 = x1 + 1;
    walk.start = xs + 1;
    walk.carry = TOK_PIXEL - fraction;
}

// Closes the open token at its steepest edge. top and bottom are the extremes
// of the light and the dark run on either side of the edge; the edge pixel's
// value places the edge inside it. Without a usable edge inside the element
// the element's start pixel is taken as wholly its own.
void closeOpenToken(EdgeWalk &walk, bool light, int32_t top, int32_t bottom) {
    EdgeCandidate &edge = light ? walk.falling : walk.rising;
    if (edge.slope > 0 && edge.position >= walk.start) {
        int32_t range = top - bottom;
        int32_t part = light ? edge.value - bottom : top - edge.value;
        int32_t fraction = TOK_PIXEL / 2;
        bool over = false;
        if (range > 0) {
            part = std::clamp(part, 0, range);
            fraction = TOK_PIXEL * part / range;
            over = 2 * part > range;
        }
        closeAt(walk, light, edge.position, fraction, over);
    } else {
        closeAt(walk, light, walk.start, TOK_PIXEL, true);
    }
    edge = {};
}

void enterLight(EdgeWalk &walk, int32_t v) {
    if (walk.colour == RUN_LIGHT) {
        walk.maxLight = std::max(walk.maxLight, v);
        return;
    }
    if (walk.colour == RUN_DARK) {
        // The light run before the dark run that just ended is now complete.
        if (walk.runs >= 2) closeOpenToken(walk, true, walk.prevLightMax, walk.minDark);
        walk.prevDarkMin = walk.minDark;
        walk.minDark = 255;
    }
    walk.colour = RUN_LIGHT;
    walk.maxLight = v;
    ++walk.runs;
}

void enterDark(EdgeWalk &walk, int32_t v) {
    if (walk.colour == RUN_DARK) {
        walk.minDark = std::min(walk.minDark, v);
        return;
    }
    if (walk.colour == RUN_LIGHT) {
        if (walk.runs >= 2) closeOpenToken(walk, false, walk.maxLight, walk.prevDarkMin);
        walk.prevLightMax = walk.maxLight;
        walk.maxLight = 0;
    }
    walk.colour = RUN_DARK;
    walk.minDark = v;
    ++walk.runs;
}

// End of line: the pending edge is placed, then the run in progress runs to
// the last column. Without any edge for the pending element that element
// itself is taken to the line end.
void finishLine(EdgeWalk &walk, int32_t lastColumn) {
    if (walk.full) return;
    bool lastLight = walk.colour != RUN_DARK;
    if (walk.runs >= 2) {
        bool closingLight = walk.colour == RUN_DARK;
        const EdgeCandidate &edge = closingLight ? walk.falling : walk.rising;
        if (edge.slope > 0 && (edge.position >= walk.start || walk.start <= lastColumn)) {
            if (closingLight)
                closeOpenToken(walk, true, walk.prevLightMax, walk.minDark);
            else
                closeOpenToken(walk, false, walk.maxLight, walk.prevDarkMin);
            if (walk.full) return;
        } else {
            lastLight = closingLight;
        }
    }
    emitToken(walk, lastLight, lastColumn, TOK_PIXEL * (lastColumn - walk.start + 1) + walk.carry);
}

// The rows sampled for the profile: y, y + step, ... up to y + height, with
// the height cut so that the band ends above the image's last row.
struct BandSamples {
    const uint8_t *top;
    std::ptrdiff_t step;
    int32_t count;
};

BandSamples bandSamples(const ImageDescription &image, int32_t y, const ScanBand &band) {
    int32_t height = band.bandHeight;
    if (y + height >= image.height) height = image.height - y - 1;
    int32_t step = std::max(1, band.bandStep);
    return {rowAt(image, y), static_cast<std::ptrdiff_t>(step) * image.stride, height / step + 1};
}

uint8_t bandMean(const BandSamples &band, int32_t x) {
    int32_t sum = 0;
    const uint8_t *sample = band.top + x;
    for (int32_t k = 0; k < band.count; ++k, sample += band.step) sum += *sample;
    return static_cast<uint8_t>((sum + band.count / 2) / band.count);
}

// Runs the presence test when both thresholds are automatic. False when the
// test searched the line and found nothing that looks like a symbol.
bool linePresent(ScanLine &line, ImageDescription &image, const ScanBand &band, PresenceFn presenceFn) {
    constexpr uint32_t both = AUTO_DARK | AUTO_LIGHT;
    if ((line.autoMask & both) != both || band.presenceTest == 0 || presenceFn == nullptr) return true;
    int32_t rows = std::min(band.bandHeight < 3 ? 2 : band.bandHeight, image.height - line.y - 1);
    const uint8_t *row = rowAt(image, line.y) + line.x0;
    int32_t count = line.x1 - line.x0 + 1;
    int32_t found = 0;
    int32_t searched;
    if (image.pixelFormat == TOK_PIXEL_FORMAT_BITONAL) {
        searched = presenceFn(row, count, rows, image.stride, &found, nullptr, nullptr);
    } else {
        int32_t dark = line.dark, light = line.light;
        searched = presenceFn(row, count, rows, image.stride, &found, &dark, &light);
        if (found != 0) {
            line.dark = dark;
            line.light = light;
        }
    }
    // Such a low dark level only comes from two-level input.
    if (line.dark < TOK_BITONAL_DARK) image.bitonal = 1;
    return searched == 0 || found != 0;
}

// One pass over the columns: the band mean of column x + 1 is taken one step
// ahead so that the central difference at x is known when x is classified.
void walkColumns(EdgeWalk &walk, const ScanLine &line, const BandSamples &band, uint8_t *profile) {
    profile[line.x0] = bandMean(band, line.x0);
    for (int32_t x = line.x0; x <= line.x1; ++x) {
        if (x < line.x1) profile[x + 1] = bandMean(band, x + 1);
        int32_t v = profile[x];
        int32_t slope = profile[x < line.x1 ? x + 1 : x] - profile[x > line.x0 ? x - 1 : x];
        if (v >= line.light)
            enterLight(walk, v);
        else if (v <= line.dark)
            enterDark(walk, v);
        if (walk.full) return;
        considerEdge(walk.falling, -slope, x, v);
        considerEdge(walk.rising, slope, x, v);
    }
    finishLine(walk, line.x1);
}

// ---- Tail re-tokenization ---------------------------------------------------

struct TailLevels {
    int32_t black, white, contrast, upper, lower, step;
};

TailLevels tailLevels(const ScanToken *tokens, int32_t from, int32_t to, const uint8_t *profile, int32_t width) {
    int32_t white = TOK_TAIL_WHITE, black = TOK_TAIL_BLACK;
    for (int32_t k = from; k < to; ++k) {
        int32_t lo = std::max(tokens[k].x0, 0), hi = std::min(tokens[k].x1, width - 1);
        if (lo > hi) continue;
        if (tokens[k].light) {
            white = std::min<int32_t>(white, *std::max_element(profile + lo, profile + hi + 1));
        } else {
            black = std::max<int32_t>(black, *std::min_element(profile + lo, profile + hi + 1));
        }
    }
    TailLevels levels{};
    levels.white = white - 1;
    levels.black = black + 1;
    levels.contrast = levels.white - levels.black;
    levels.upper = levels.white - levels.contrast / 4;
    levels.lower = levels.black + levels.contrast / 4;
    levels.step = std::min(TOK_TAIL_MAX_STEP, 2 * levels.contrast / 3);
    return levels;
}

// Rebuilding walk. Intermediate samples at a change of colour form the
// boundary group, which is shared between the two runs by its mean level.
struct TailWalk {
    ScanToken *tokens;
    int32_t capacity;
    int32_t count;
    int32_t y;
    TailLevels levels;
    int64_t position; // where the next emitted token begins, thousandths from column 0
    int32_t nextX0;
    bool light;           // colour of the run in progress
    int32_t width;        // its committed width
    int32_t tailCount;    // its trailing intermediate samples, not yet committed
    int32_t tailSum;
    bool boundaryOpen;    // a change of colour waits for its boundary group to end
    int32_t closedWidth;  // the run before the change
    int32_t groupCount;
    int32_t groupSum;
    int32_t previous;     // the previous sample
    bool full;
};

void emitTail(TailWalk &walk, bool light, int32_t width, int32_t lastColumn) {
    int64_t end = walk.position + width;
    // The pixel holding the end belongs to this run when more than half of it does.
    int32_t x1 = lastColumn >= 0 ? lastColumn : static_cast<int32_t>((end + 499) / TOK_PIXEL - 1);
    x1 = std::max(x1, walk.nextX0 - 1);
    walk.tokens[walk.count++] = {walk.nextX0, walk.y, x1, walk.y, TOKEN_KIND_RUN, light ? 1 : 0, width};
    walk.position = end;
    walk.nextX0 = x1 + 1;
    walk.full = walk.count >= walk.capacity;
}

// Shares the boundary group: the run after the change receives the part that
// its colour takes of the group's mean level, the run before the rest.
void closeBoundary(TailWalk &walk) {
    const TailLevels &l = walk.levels;
    int32_t share = 0, n = walk.groupCount;
    if (n > 0) {
        int64_t part = walk.light ? int64_t{walk.groupSum} - int64_t{n} * l.black
                                  : int64_t{n} * l.white - walk.groupSum;
        share = static_cast<int32_t>(std::clamp<int64_t>(part * TOK_PIXEL / l.contrast, 0, int64_t{n} * TOK_PIXEL));
    }
    walk.boundaryOpen = false;
    walk.groupCount = walk.groupSum = 0;
    emitTail(walk, !walk.light, walk.closedWidth + n * TOK_PIXEL - share, -1);
    walk.width += share;
}

bool intermediate(const TailLevels &l, int32_t v) { return v > l.lower && v < l.upper; }

bool changesColour(const TailWalk &walk, int32_t v) {
    const TailLevels &l = walk.levels;
    if (walk.light) return v <= l.lower || (v < l.upper && walk.previous - v > l.step);
    return v >= l.upper || (v > l.lower && v - walk.previous > l.step);
}

void changeColour(TailWalk &walk, int32_t v) {
    if (walk.boundaryOpen) closeBoundary(walk);
    if (walk.full) return;
    walk.closedWidth = walk.width;
    walk.groupCount = walk.tailCount;
    walk.groupSum = walk.tailSum;
    walk.tailCount = walk.tailSum = 0;
    walk.light = !walk.light;
    walk.width = 0;
    walk.boundaryOpen = true;
    if (intermediate(walk.levels, v)) {
        ++walk.groupCount;
        walk.groupSum += v;
        return;
    }
    closeBoundary(walk);
    walk.width += TOK_PIXEL;
}

void commitTail(TailWalk &walk) {
    walk.width += walk.tailCount * TOK_PIXEL;
    walk.tailCount = walk.tailSum = 0;
}

void tailSample(TailWalk &walk, int32_t raw) {
    int32_t v = std::clamp(raw, walk.levels.black, walk.levels.white);
    if (changesColour(walk, v)) {
        changeColour(walk, v);
    } else if (intermediate(walk.levels, v)) {
        (walk.boundaryOpen ? walk.groupCount : walk.tailCount) += 1;
        (walk.boundaryOpen ? walk.groupSum : walk.tailSum) += v;
    } else {
        if (walk.boundaryOpen)
            closeBoundary(walk);
        else
            commitTail(walk);
        walk.width += TOK_PIXEL;
    }
    walk.previous = v;
}

// Run extractor: a sample between the thresholds keeps the run going while
// it stays within the tolerance of the previous sample.
bool runChanges(const RunThresholds &thresholds, bool light, int32_t reference, int32_t v) {
    if (v < thresholds.dark) return light;
    if (v > thresholds.light) return !light;
    return std::abs(v - reference) > thresholds.tolerance;
}

} // namespace

// ---- Public entry points ----------------------------------------------------

int32_t greyPresence(const uint8_t *row, int32_t count, int32_t rows, int32_t stride, int32_t *found, int32_t *dark,
                     int32_t *light) {
    if (found != nullptr) *found = 0;
    if (row == nullptr || found == nullptr || count < 1 || rows < 3) return 0;
    PresenceRows band = presenceRows(row, rows, stride);
    // A transition crosses the side level: a row wholly on one side (blank
    // paper) has none. One min/max pass is much cheaper than the walk.
    if (wholeRowOnOneSide(band.third, count)) return 1;
    TransitionScan scan{band.third[0] > TOK_SIDE_LEVEL, band.third[0], 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 1; i < count; ++i) {
        int32_t v = band.third[i];
        if (!strongTransition(scan, v)) continue;
        noteTransition(scan, i, v);
        if (scan.count < TOK_PRESENCE_TRANSITIONS || scan.darkCount == 0 || scan.lightCount == 0) continue;
        int32_t n = i - scan.first + 1;
        const uint8_t *a = band.third + scan.first;
        if (correlation(a, band.full + scan.first, n) > TOK_MIN_CORRELATION &&
            correlation(a, band.twoThirds + scan.first, n) > TOK_MIN_CORRELATION) {
            *found = 1;
            presenceThresholds(scan, row, rows, stride, i, dark, light);
            return 1;
        }
        restartStretch(scan);
    }
    return 1;
}

int32_t bitonalPresence(const uint8_t *row, int32_t count, int32_t rows, int32_t stride, int32_t *found, int32_t *,
                        int32_t *) {
    if (found != nullptr) *found = 0;
    if (row == nullptr || found == nullptr || count < 1 || rows < 4) return 0;
    PresenceRows band = presenceRows(row, rows, stride);
    int32_t changes = 0, first = 0, last = 0;
    for (int32_t i = 1; i < count; ++i) {
        if (band.third[i] == band.third[i - 1]) continue;
        if (changes > 0 && i - last > TOK_STRETCH_GAP) changes = 0;
        if (changes == 0) first = i - 1;
        ++changes;
        last = i;
        if (changes < TOK_PRESENCE_TRANSITIONS) continue;
        int32_t n = i - first + 1, sameMid = 0, sameFull = 0;
        for (int32_t k = first; k <= i; ++k) {
            sameMid += band.third[k] == band.twoThirds[k];
            sameFull += band.third[k] == band.full[k];
        }
        int32_t needed = static_cast<int32_t>(TOK_MIN_CORRELATION * n);
        if (sameMid > needed && sameFull > needed) {
            *found = 1;
            return 1;
        }
        changes = 0;
    }
    return 1;
}

StatusCode tokenizeScanline(ScanLine &line, ImageDescription &image, const ScanBand &band, ScanToken *tokens,
                            int32_t capacity, int32_t *tokenCountOut, uint8_t *profile, PresenceFn presenceFn) {
    if (tokenCountOut != nullptr) *tokenCountOut = 0;
    if (profile == nullptr) return STATUS_NULL_POINTER;
    if (line.y < 0 || line.y >= image.height - 1 || !columnsInside(line, image) || band.bandHeight < 1)
        return STATUS_OUT_OF_RANGE;
    if (image.pixels == nullptr || tokenCountOut == nullptr || (tokens == nullptr && capacity > 0))
        return STATUS_NULL_POINTER;
    if (!linePresent(line, image, band, presenceFn) || capacity <= 0) return STATUS_OK;

    EdgeWalk walk{};
    walk.tokens = tokens;
    walk.capacity = capacity;
    walk.y = line.y;
    walk.openX0 = walk.start = line.x0;
    walk.colour = RUN_NONE;
    walk.minDark = 255;
    walkColumns(walk, line, bandSamples(image, line.y, band), profile);
    *tokenCountOut = walk.count;
    return STATUS_OK;
}

StatusCode extractRuns(const RunThresholds &thresholds, const ScanLine &line, const ImageDescription &image,
                       int32_t capacity, ScanToken *tokens, int32_t *tokenCountOut) {
    if (tokenCountOut != nullptr) *tokenCountOut = 0;
    if (line.y < 0 || line.y >= image.height || !columnsInside(line, image)) return STATUS_OUT_OF_RANGE;
    if (image.pixels == nullptr || tokenCountOut == nullptr || (tokens == nullptr && capacity > 0))
        return STATUS_NULL_POINTER;
    if (capacity <= 0) return STATUS_OK;
    const uint8_t *row = rowAt(image, line.y);
    int32_t reference = row[line.x0];
    bool light = reference > thresholds.light ||
                 (reference >= thresholds.dark && 2 * reference >= thresholds.dark + thresholds.light);
    int32_t runStart = line.x0, count = 0;
    for (int32_t x = line.x0 + 1; x <= line.x1; ++x) {
        bool change = runChanges(thresholds, light, reference, row[x]);
        reference = row[x]; // the reference follows the run
        if (!change) continue;
        tokens[count++] = {runStart, line.y, x - 1, line.y, TOKEN_KIND_RUN, light ? 1 : 0, x - runStart};
        if (count >= capacity) {
            *tokenCountOut = count;
            return STATUS_OK;
        }
        runStart = x;
        light = !light;
    }
    tokens[count++] = {runStart, line.y, line.x1, line.y, TOKEN_KIND_RUN, light ? 1 : 0, line.x1 - runStart + 1};
    *tokenCountOut = count;
    return STATUS_OK;
}

StatusCode retokenizeTail(int32_t failIndex, const ImageDescription &image, ScanToken *tokens, int32_t capacity,
                          int32_t *tokenCountInOut, int32_t startIndex, const uint8_t *profile) {
    if (tokens == nullptr || tokenCountInOut == nullptr || profile == nullptr || image.width <= 0)
        return STATUS_FAILED;
    int32_t count = *tokenCountInOut;
    if (startIndex < 0 || startIndex >= count || count > capacity) return STATUS_FAILED;
    int32_t begin = tokens[startIndex].x0;
    int32_t end = std::min(tokens[count - 1].x1, image.width - 1);
    if (begin < 0 || begin > end) return STATUS_FAILED;
    TailLevels levels = tailLevels(tokens, startIndex, std::min(failIndex, count), profile, image.width);
    if (levels.contrast < TOK_TAIL_MIN_CONTRAST) return STATUS_FAILED;

    TailWalk walk{};
    walk.tokens = tokens;
    walk.capacity = capacity;
    walk.count = startIndex;
    walk.y = tokens[startIndex].y0;
    walk.levels = levels;
    walk.position = int64_t{begin} * TOK_PIXEL;
    walk.nextX0 = begin;
    walk.light = tokens[startIndex].light != 0;
    walk.previous = std::clamp<int32_t>(profile[begin], levels.black, levels.white);
    for (int32_t x = begin; x <= end && !walk.full; ++x) tailSample(walk, profile[x]);
    if (!walk.full && walk.boundaryOpen) closeBoundary(walk);
    if (!walk.full) {
        commitTail(walk);
        emitTail(walk, walk.light, walk.width, end);
    }
    *tokenCountInOut = walk.count;
    return STATUS_OK;
}

void meanGreyLevel(ImageDescription &image) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        image.meanLevel = 0;
        return;
    }
    int32_t stepX = std::max(1, image.width / TOK_MEAN_GRID), stepY = std::max(1, image.height / TOK_MEAN_GRID);
    int64_t sum = 0, samples = 0;
    for (int32_t y = 0; y < image.height; y += stepY) {
        const uint8_t *row = rowAt(image, y);
        for (int32_t x = 0; x < image.width; x += stepX, ++samples) sum += row[x];
    }
    image.meanLevel = static_cast<int32_t>(sum / samples);
}

} // namespace vyko
