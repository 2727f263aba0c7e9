#include "pdf417/pdf417_runs.h"

#include <algorithm>

namespace vyko {

namespace {

// Class of one sample. Undecided samples (between the thresholds, with no
// clear change) join whatever run is in progress.
constexpr int32_t RUN_DARK = 0;
constexpr int32_t RUN_LIGHT = 1;
constexpr int32_t RUN_UNDECIDED = -1;

// The half-pixel grid puts its points a quarter pixel before the pixel they
// are named after: 1024 in 1/4096 pixel.
constexpr int64_t GRID_OFFSET = 1024;
constexpr int32_t GRID_FRACTION_BITS = 7; // the bilinear weights have 128 steps

constexpr int32_t FULL_GREY_SPAN = 255;
constexpr int32_t MIN_SCALED_TOLERANCE = 6;

int32_t classifyThreeLevel(int32_t v, int32_t previous, const ScanThresholds &t) {
    if (v > t.light) return RUN_LIGHT;
    if (v < t.dark) return RUN_DARK;
    const int32_t d = previous - v;
    if (d < -t.tolerance) return RUN_LIGHT;
    if (d > t.tolerance) return RUN_DARK;
    return RUN_UNDECIDED;
}

// The runs being cut from one path. `current` is the class of the run in
// progress (RUN_UNDECIDED while it holds only undecided samples), `width` the
// samples it holds.
struct RunBuilder {
    ScanToken *tokens;
    int32_t maxTokens;
    int32_t count; // completed tokens
    int32_t kind;
    int32_t current;
    int32_t width;
};

RunBuilder openRuns(ScanToken *tokens, int32_t maxTokens, int32_t kind, int32_t x, int32_t y, int32_t light) {
    tokens[0] = {x, y, x, y, kind, light, 0};
    return {tokens, maxTokens, 0, kind, RUN_UNDECIDED, 0};
}

// Adds one sample at `at`. A sample of the other class closes the run in
// progress, which then ends at `closedEnd`, and opens the next run at `at`.
// Returns false once maxTokens tokens are complete.
bool pushSample(RunBuilder &b, int32_t cls, int32_t atX, int32_t atY, int32_t endX, int32_t endY) {
    if (cls != RUN_UNDECIDED && b.current != RUN_UNDECIDED && cls != b.current) {
        ScanToken &closed = b.tokens[b.count];
        closed.x1 = endX;
        closed.y1 = endY;
        closed.light = b.current;
        closed.width = b.width;
        if (++b.count == b.maxTokens) return false;
        b.tokens[b.count] = {atX, atY, atX, atY, b.kind, cls, 0};
        b.width = 0;
    }
    if (cls != RUN_UNDECIDED) b.current = cls;
    ++b.width;
    return true;
}

// Ends the run in progress at (x, y); a run without decided samples keeps
// the colour it was opened with. Returns the token count.
int32_t finishRuns(RunBuilder &b, int32_t x, int32_t y) {
    ScanToken &last = b.tokens[b.count];
    last.x1 = x;
    last.y1 = y;
    last.width = b.width;
    if (b.current != RUN_UNDECIDED) last.light = b.current;
    return b.count + 1;
}

bool scanArgumentsUsable(const ImageDescription &image, int32_t maxTokens, const ScanToken *tokens,
                         const int32_t *countOut) {
    return pdf417ImageReadable(image) && maxTokens >= 1 && tokens != nullptr && countOut != nullptr;
}

// ---- Row and column scanners --------------------------------------------------

// Mean of column x over `rows` rows from y, rounded.
int32_t columnMean(const ImageDescription &image, int32_t x, int32_t y, int32_t rows) {
    int32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r) sum += pdf417PixelAt(image, x, y + r);
    return (sum + rows / 2) / rows;
}

// Axis scans: samples from the start to the image edge along x (alongX) or
// y; each token ends at its own last pixel, and every colour is set when its
// run ends (a run without dark samples is light).
struct AxisScan {
    bool alongX;
    int32_t bandRows; // rows averaged per sample (1: the plain pixel)
    int32_t kind;
};

StatusCode scanAxis(const ImageDescription &image, int32_t x, int32_t y, const AxisScan &axis, int32_t maxTokens,
                    ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    RunBuilder b = openRuns(tokens, maxTokens, axis.kind, x, y, 1);
    const int32_t end = axis.alongX ? image.width : image.height;
    int32_t previous = columnMean(image, x, y, axis.bandRows);
    for (int32_t i = axis.alongX ? x : y; i < end; ++i) {
        const int32_t px = axis.alongX ? i : x, py = axis.alongX ? y : i;
        const int32_t v = columnMean(image, px, py, axis.bandRows);
        const int32_t cls = classifyThreeLevel(v, previous, thresholds);
        previous = v;
        if (!pushSample(b, cls, px, py, axis.alongX ? px - 1 : px, axis.alongX ? py : py - 1)) {
            *countOut = b.count;
            return STATUS_OK;
        }
    }
    if (b.current == RUN_UNDECIDED) b.current = RUN_LIGHT;
    *countOut = finishRuns(b, axis.alongX ? image.width - 1 : x, axis.alongX ? y : image.height - 1);
    return STATUS_OK;
}

// An axis scan of single pixels from a start inside the image.
StatusCode scanPixelAxis(const ImageDescription &image, const LineScanParams &params, AxisScan axis,
                         int32_t maxTokens, ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    const int32_t x = params.startX, y = params.startY;
    if (!scanArgumentsUsable(image, maxTokens, tokens, countOut)) return STATUS_OUT_OF_RANGE;
    if (x < 0 || x >= image.width || y < 0 || y >= image.height) return STATUS_OUT_OF_RANGE;
    return scanAxis(image, x, y, axis, maxTokens, tokens, thresholds, countOut);
}

// ---- Line and grid scanners ---------------------------------------------------

int64_t clampGrid(int64_t position, int32_t pixels) {
    return std::clamp<int64_t>(position, 0, int64_t{std::max(0, pixels - 2)} * 4096);
}

inline int32_t bilinearGridSample(const ImageDescription &image, int32_t u, int32_t v) {
    const int64_t gx = clampGrid(int64_t{u} * image.gridScaleX - GRID_OFFSET, image.width);
    const int64_t gy = clampGrid(int64_t{v} * image.gridScaleY - GRID_OFFSET, image.height);
    const int32_t px = static_cast<int32_t>(gx >> 12), py = static_cast<int32_t>(gy >> 12);
    const int32_t fx = static_cast<int32_t>(gx >> 5) & 127, fy = static_cast<int32_t>(gy >> 5) & 127;
    // Images narrower or lower than two pixels have no second neighbour.
    const int32_t qx = std::min(px + 1, image.width - 1), qy = std::min(py + 1, image.height - 1);
    const int32_t a = pdf417PixelAt(image, px, py), b = pdf417PixelAt(image, qx, py);
    const int32_t c = pdf417PixelAt(image, px, qy), d = pdf417PixelAt(image, qx, qy);
    const int32_t top = a + (((b - a) * fx) >> GRID_FRACTION_BITS);
    const int32_t bottom = c + (((d - c) * fx) >> GRID_FRACTION_BITS);
    return (top + (((bottom - top) * fy) >> GRID_FRACTION_BITS)) & 255;
}

// What varies between the four line scanners: the coordinate system and the
// classification. A template argument, so that the sample loop of each
// scanner is compiled without the choices.
struct LineScanMode {
    bool grid;        // half-pixel grid with bilinear samples
    bool singleLevel; // against meanLevel instead of the three-level rule
};

struct LineWalk {
    const ImageDescription &image;
    int32_t limitX, limitY;
};

bool walkInside(const LineWalk &w, int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < w.limitX && y < w.limitY; }

template <LineScanMode MODE>
int32_t walkSample(const LineWalk &w, int32_t x, int32_t y) {
    if constexpr (MODE.grid) return bilinearGridSample(w.image, x, y);
    else return pdf417PixelAt(w.image, x, y);
}

template <LineScanMode MODE>
int32_t walkClassify(const LineWalk &w, int32_t v, int32_t previous, const ScanThresholds &thresholds) {
    if constexpr (MODE.singleLevel) return v >= w.image.meanLevel ? RUN_LIGHT : RUN_DARK;
    else return classifyThreeLevel(v, previous, thresholds);
}

// Bresenham along the major axis: before each sample the minor coordinate
// steps when the error is non-negative, after it the major coordinate steps;
// the walk ends at the first position outside. Returns false when the runs
// filled up.
template <LineScanMode MODE>
bool walkLine(const LineWalk &w, const LineScanParams &p, RunBuilder &b, const ScanThresholds &thresholds,
              int32_t &x, int32_t &y, int32_t previous) {
    const int64_t dx = int64_t{p.toX} - p.fromX, dy = int64_t{p.toY} - p.fromY;
    const int32_t sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    const int64_t adx = dx >= 0 ? dx : -dx, ady = dy >= 0 ? dy : -dy;
    const bool yMajor = adx <= ady;
    const int64_t minorGain = 2 * (yMajor ? adx : ady), majorCost = 2 * (yMajor ? ady : adx);
    int64_t error = minorGain - (yMajor ? ady : adx);
    int32_t &major = yMajor ? y : x, &minor = yMajor ? x : y;
    const int32_t majorStep = yMajor ? sy : sx, minorStep = yMajor ? sx : sy;
    for (;;) {
        if (error >= 0) {
            minor += minorStep;
            if (!walkInside(w, x, y)) return true;
            error -= majorCost;
        }
        const int32_t v = walkSample<MODE>(w, x, y);
        const int32_t cls = walkClassify<MODE>(w, v, previous, thresholds);
        previous = v;
        if (!pushSample(b, cls, x, y, x, y)) return false;
        major += majorStep;
        if (!walkInside(w, x, y)) return true;
        error += minorGain;
    }
}

template <LineScanMode MODE>
StatusCode scanAlong(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                     ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    if (!scanArgumentsUsable(image, maxTokens, tokens, countOut)) return STATUS_FAILED;
    const LineWalk walk{image, MODE.grid ? image.gridWidth : image.width, MODE.grid ? image.gridHeight : image.height};
    int32_t x = params.startX, y = params.startY;
    if (!walkInside(walk, x, y)) return STATUS_FAILED;
    const int32_t first = walkSample<MODE>(walk, x, y);
    const int32_t firstClass =
        MODE.singleLevel ? (first >= image.meanLevel ? RUN_LIGHT : RUN_DARK)
                         : (first >= PDF417_FIRST_LIGHT_LEVEL ? RUN_LIGHT : RUN_DARK);
    RunBuilder b = openRuns(tokens, maxTokens, PDF417_KIND_LINE, x, y, firstClass);
    // The single-level scanners count the start sample in the first run.
    if (MODE.singleLevel) {
        b.current = firstClass;
        b.width = 1;
    }
    if (!walkLine<MODE>(walk, params, b, thresholds, x, y, first)) {
        *countOut = b.count;
        return STATUS_OK;
    }
    *countOut = finishRuns(b, x, y);
    return STATUS_OK;
}

} // namespace

ScanThresholds scaledThresholds(const ScanThresholds &base, GreyRange range) {
    const int32_t span = std::clamp(range.high - range.low, 0, FULL_GREY_SPAN);
    const int32_t low = std::clamp(range.low, 0, FULL_GREY_SPAN);
    return {low + (base.dark * span + FULL_GREY_SPAN / 2) / FULL_GREY_SPAN,
            low + (base.light * span + FULL_GREY_SPAN / 2) / FULL_GREY_SPAN,
            std::max(MIN_SCALED_TOLERANCE, (base.tolerance * span + FULL_GREY_SPAN / 2) / FULL_GREY_SPAN)};
}

GreyRange lineGreyRange(const ImageDescription &image, bool alongRows, int32_t at) {
    GreyRange range{255, 0};
    const int32_t length = alongRows ? image.width : image.height;
    if (!pdf417ImageReadable(image) || at < 0 || at >= (alongRows ? image.height : image.width)) return {0, 0};
    for (int32_t i = 0; i < length; i += 2) {
        const int32_t v = alongRows ? pdf417PixelAt(image, i, at) : pdf417PixelAt(image, at, i);
        range.low = std::min(range.low, v);
        range.high = std::max(range.high, v);
    }
    return range;
}

int32_t gridSample(const ImageDescription &image, int32_t u, int32_t v) { return bilinearGridSample(image, u, v); }

StatusCode scanRowRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                       ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    const int32_t x = params.startX, y = params.startY;
    if (!scanArgumentsUsable(image, maxTokens, tokens, countOut)) return STATUS_OUT_OF_RANGE;
    if (x < 0 || x >= image.width || y < 0 || y >= image.height - 1) return STATUS_OUT_OF_RANGE;
    const int32_t band = std::min(PDF417_ROW_BAND, image.height - 1 - y);
    return scanAxis(image, x, y, {true, band + 1, PDF417_KIND_ROW}, maxTokens, tokens, thresholds, countOut);
}

StatusCode scanPixelRowRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                            ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    return scanPixelAxis(image, params, {true, 1, PDF417_KIND_ROW}, maxTokens, tokens, thresholds, countOut);
}

StatusCode scanColumnRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                          ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    return scanPixelAxis(image, params, {false, 1, PDF417_KIND_COLUMN}, maxTokens, tokens, thresholds, countOut);
}

StatusCode scanLineRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                        ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    return scanAlong<LineScanMode{false, false}>(image, params, maxTokens, tokens, thresholds, countOut);
}

StatusCode scanLineRunsMean(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                            ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    return scanAlong<LineScanMode{false, true}>(image, params, maxTokens, tokens, thresholds, countOut);
}

StatusCode scanGridRuns(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                        ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    return scanAlong<LineScanMode{true, false}>(image, params, maxTokens, tokens, thresholds, countOut);
}

StatusCode scanGridRunsMean(const ImageDescription &image, const LineScanParams &params, int32_t maxTokens,
                            ScanToken *tokens, const ScanThresholds &thresholds, int32_t *countOut) {
    return scanAlong<LineScanMode{true, true}>(image, params, maxTokens, tokens, thresholds, countOut);
}

} // namespace vyko
