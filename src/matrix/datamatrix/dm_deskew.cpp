// Data Matrix deskew stage: the skew of a binarized crop, found as the turn
// whose rows hold the densest one (the solid bar of the L finder pattern of
// ISO/IEC 16022 lies along one row when the symbol is level); the turned
// canvas, its trim to the dark content, and the test for an L in a corner.
#include "matrix/datamatrix/dm_deskew.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/memory.h"

namespace vyko {

namespace {

constexpr double DM_DESKEW_PI = 3.1415926;
// Rows with more dark samples than this belong to the peak of a profile.
constexpr int32_t DM_PEAK_FLOOR = 10;
constexpr int32_t DM_COARSE_STEP = 5;
constexpr int32_t DM_COARSE_LIMIT = 90;
constexpr int32_t DM_FINE_SPAN = 4;
// Profiles count dark samples in 1/DM_PROFILE_UNIT: a turned sample is
// shared between two canvas rows.
constexpr int64_t DM_PROFILE_UNIT = 256;
// Where a turned sample centre falls between two rows, in steps.
constexpr int32_t DM_ROW_SHIFT = 8;
constexpr int32_t DM_ROW_STEPS = 256;
// Profiles the samples of a row are dealt among, in turn.
constexpr int32_t DM_PROFILE_LANES = 4;
constexpr int32_t DM_TRIM_MARGIN_LIMIT = 5;
constexpr int32_t DM_CORNER_DARK_BELOW = 128;

uint8_t *rowAt(const ImageBuffer *image, int32_t y) {
    return image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->rowBytes);
}

uint8_t sampleAt(const ImageBuffer *image, int32_t x, int32_t y) {
    return rowAt(image, y)[static_cast<std::size_t>(x) * static_cast<std::size_t>(image->channels)];
}

StatusCode checkImage(const ImageBuffer *image) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    if (image->sampleType != SAMPLE_U8) return STATUS_BAD_VALUE;
    if (image->width > 0 && image->height > 0 && image->pixels == nullptr) return STATUS_NULL_POINTER;
    return STATUS_OK;
}

// The source handed back as it is: the caller's holder takes a reference.
void shareImage(ImageBuffer *source, ImageHolder &out) {
    out.reset();
    ++source->refCount;
    out.image = source;
}

// The forward map of an angle, in single precision.
struct RotationMap {
    float c, s;
    int32_t cx, cy;
    float tx, ty;
};

RotationMap rotationMap(int32_t angle, int32_t width, int32_t height) {
    const float r = static_cast<float>(angle * DM_DESKEW_PI / 180.0);
    RotationMap map;
    map.c = std::cos(r);
    map.s = std::sin(r);
    map.cx = width / 2;
    map.cy = height / 2;
    map.tx = map.cx * (1.0f - map.c) - map.s * map.cy;
    map.ty = map.cy * (1.0f - map.c) + map.s * map.cx;
    return map;
}

int32_t roundForward(float v) {
    return static_cast<int32_t>(std::trunc(v + 0.5f));
}

// The canvas holds the turned corners: each side grows by the even number
// of pixels nearest below the excess of their extent.
void canvasSize(const RotationMap &map, int32_t width, int32_t height, int32_t *canvasWidth, int32_t *canvasHeight) {
    const int32_t xs[4] = {0, width - 1, 0, width - 1};
    const int32_t ys[4] = {0, 0, height - 1, height - 1};
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t x = roundForward(map.c * xs[i] + map.s * ys[i] + map.tx);
        const int32_t y = roundForward(-map.s * xs[i] + map.c * ys[i] + map.ty);
        if (i == 0 || x < minX) minX = x;
        if (i == 0 || x > maxX) maxX = x;
        if (i == 0 || y < minY) minY = y;
        if (i == 0 || y > maxY) maxY = y;
    }
    *canvasWidth = width + 2 * ((maxX - minX - width) / 2);
    *canvasHeight = height + 2 * ((maxY - minY - height) / 2);
    if (*canvasWidth < 1) *canvasWidth = 1;
    if (*canvasHeight < 1) *canvasHeight = 1;
}

// A product with 1 / d this close to a whole number is checked by division.
constexpr double DM_NEAR_WHOLE = 1.0e-6;

// trunc(numerator / d) for |numerator / d| well below 2^62. The division
// is replaced by a product with 1 / d, which can differ from it in the last
// bits only: where the product lies that close to a whole number, the
// division itself decides, so the result is always the quotient's.
int64_t truncatedQuotient(double numerator, double d, double inverse) {
    const double q = numerator * inverse;
    const int64_t whole = static_cast<int64_t>(q);
    const double fraction = std::fabs(q - static_cast<double>(whole));
    if (fraction > DM_NEAR_WHOLE && fraction < 1.0 - DM_NEAR_WHOLE) return whole;
    return static_cast<int64_t>(numerator / d);
}

// The quotients of one canvas row, for canvases whose coordinates stay far
// below 2^31: side by side, so that the products and truncations go two to
// an instruction. With each pair of truncations go the smaller and the
// larger of their fractions: when either lies near a whole number,
// truncatedQuotient takes both again. (The coordinates are finite, so no
// fraction is a NaN that the minimum or maximum could drop.)
struct RowQuotients {
    HeapArray<int32_t> sx, sy;
    HeapArray<double> low, high;

    bool allocate(int32_t width) {
        const std::size_t n = static_cast<std::size_t>(width);
        return sx.allocate(n) && sy.allocate(n) && low.allocate(n) && high.allocate(n);
    }

    bool clear(int32_t x) const {
        return low[x] > DM_NEAR_WHOLE && high[x] < 1.0 - DM_NEAR_WHOLE;
    }
};

void rowQuotients(const double *columnC, const double *columnS, int32_t width, double rowS, double rowC,
                  double inverse, RowQuotients &q) {
    int32_t *sx = q.sx.data, *sy = q.sy.data;
    double *low = q.low.data, *high = q.high.data;
    for (int32_t x = 0; x < width; ++x) {
        const double qx = (columnC[x] - rowS) * inverse, qy = (columnS[x] + rowC) * inverse;
        const int32_t wx = static_cast<int32_t>(qx), wy = static_cast<int32_t>(qy);
        const double fx = std::fabs(qx - wx), fy = std::fabs(qy - wy);
        sx[x] = wx;
        sy[x] = wy;
        low[x] = std::min(fx, fy);
        high[x] = std::max(fx, fy);
    }
}

// Canvases and sources up to this extent (summed over both) give
// quotients well inside 32 bits.
constexpr int64_t DM_ROW_QUOTIENT_EXTENT = int64_t{1} << 26;

// Each canvas pixel, moved so that the canvas centre falls on the source
// centre, goes back through the inverse map to the source pixel it shows.
// The products of a column's position are the same on every row and are
// taken once (columnC = c qx, columnS = s qx); false when memory is short.
bool fillRotated(const ImageBuffer *source, const RotationMap &map, ImageBuffer *canvas) {
    const double c = map.c, s = map.s;
    const double d = s * s + c * c;
    const double inverse = 1.0 / d;
    const double shiftX = canvas->width * 0.5 - map.cx;
    const double shiftY = canvas->height * 0.5 - map.cy;
    HeapArray<double> columnC, columnS;
    if (!columnC.allocate(static_cast<std::size_t>(canvas->width)) ||
        !columnS.allocate(static_cast<std::size_t>(canvas->width)))
        return false;
    for (int32_t x = 0; x < canvas->width; ++x) {
        const double qx = x - shiftX - map.tx;
        columnC[x] = c * qx;
        columnS[x] = s * qx;
    }
    const bool byRow = int64_t{source->width} + source->height + canvas->width + canvas->height <
                       DM_ROW_QUOTIENT_EXTENT;
    RowQuotients q;
    if (byRow && !q.allocate(canvas->width)) return false;
    for (int32_t y = 0; y < canvas->height; ++y) {
        uint8_t *out = rowAt(canvas, y);
        const double qy = y - shiftY - map.ty;
        const double rowS = s * qy, rowC = c * qy;
        if (byRow) rowQuotients(columnC.data, columnS.data, canvas->width, rowS, rowC, inverse, q);
        for (int32_t x = 0; x < canvas->width; ++x) {
            int64_t sx = 0, sy = 0;
            if (byRow && q.clear(x)) {
                sx = q.sx[x];
                sy = q.sy[x];
            } else {
                sx = truncatedQuotient(columnC[x] - rowS, d, inverse);
                sy = truncatedQuotient(columnS[x] + rowC, d, inverse);
            }
            const bool inside = sx >= 0 && sy >= 0 && sx < source->width && sy < source->height;
            out[x] = inside ? sampleAt(source, static_cast<int32_t>(sx), static_cast<int32_t>(sy)) : 255;
        }
    }
    return true;
}

StatusCode newGreyImage(ImageHolder &out, int32_t width, int32_t height) {
    out.reset();
    StatusCode status = out.create();
    if (status != STATUS_OK) return status;
    status = imageAllocate(out.get(), width, height, PIXEL_GREY, SAMPLE_U8);
    if (status != STATUS_OK) out.reset();
    return status;
}

struct Box {
    int32_t minX, minY, maxX, maxY;
};

// The first and the last sample of a row that is exactly 0; false when
// there is none. One channel: the row's bytes are its samples.
bool rowDarkEnds(const ImageBuffer *image, int32_t y, int32_t *first, int32_t *last) {
    const uint8_t *row = rowAt(image, y);
    if (image->channels == 1) {
        const void *dark = std::memchr(row, 0, static_cast<std::size_t>(image->width));
        if (dark == nullptr) return false;
        *first = static_cast<int32_t>(static_cast<const uint8_t *>(dark) - row);
        int32_t x = image->width - 1;
        while (row[x] != 0) --x;
        *last = x;
        return true;
    }
    bool found = false;
    for (int32_t x = 0; x < image->width; ++x) {
        if (sampleAt(image, x, y) != 0) continue;
        if (!found) *first = x;
        *last = x;
        found = true;
    }
    return found;
}

// Bounding box of the samples that are exactly 0; false when there are none.
bool darkBox(const ImageBuffer *image, Box &box) {
    bool found = false;
    for (int32_t y = 0; y < image->height; ++y) {
        int32_t first = 0, last = 0;
        if (!rowDarkEnds(image, y, &first, &last)) continue;
        if (!found) box = {first, y, last, y};
        if (first < box.minX) box.minX = first;
        if (last > box.maxX) box.maxX = last;
        box.maxY = y;
        found = true;
    }
    return found;
}

int32_t trimMargin(int32_t extent) {
    const int32_t margin = static_cast<int32_t>(0.1 * extent);
    return margin < DM_TRIM_MARGIN_LIMIT ? margin : DM_TRIM_MARGIN_LIMIT;
}

// Copies the dark content of image, with the trimming margins, into out.
StatusCode cropDarkContent(const ImageBuffer *image, ImageHolder &out, int32_t *originX, int32_t *originY) {
    Box box;
    if (!darkBox(image, box)) return STATUS_BAD_VALUE;
    const int32_t mx = trimMargin(box.maxX - box.minX + 1);
    const int32_t my = trimMargin(box.maxY - box.minY + 1);
    const int32_t x0 = box.minX - mx > 0 ? box.minX - mx : 0;
    const int32_t y0 = box.minY - my > 0 ? box.minY - my : 0;
    const int32_t x1 = box.maxX + mx < image->width - 1 ? box.maxX + mx : image->width - 1;
    const int32_t y1 = box.maxY + my < image->height - 1 ? box.maxY + my : image->height - 1;
    const StatusCode status = newGreyImage(out, x1 - x0 + 1, y1 - y0 + 1);
    if (status != STATUS_OK) return status;
    for (int32_t y = y0; y <= y1; ++y) {
        uint8_t *dst = rowAt(out.get(), y - y0);
        if (image->channels == 1)
            std::memcpy(dst, rowAt(image, y) + x0, static_cast<std::size_t>(x1 - x0 + 1));
        else
            for (int32_t x = x0; x <= x1; ++x) dst[x - x0] = sampleAt(image, x, y);
    }
    *originX = x0;
    *originY = y0;
    return STATUS_OK;
}

} // namespace

StatusCode rotateImage(ImageBuffer *source, int32_t angle, ImageHolder &out, int32_t *canvasWidth,
                       int32_t *canvasHeight) {
    out.reset();
    const StatusCode check = checkImage(source);
    if (check != STATUS_OK) return check;
    if (angle == 0) {
        shareImage(source, out);
        return STATUS_OK;
    }
    if (source->width < 1 || source->height < 1) return STATUS_BAD_VALUE;
    const RotationMap map = rotationMap(angle, source->width, source->height);
    int32_t width = 0, height = 0;
    canvasSize(map, source->width, source->height, &width, &height);
    const StatusCode status = newGreyImage(out, width, height);
    if (status != STATUS_OK) return status;
    if (!fillRotated(source, map, out.get())) {
        out.reset();
        return STATUS_NO_MEMORY;
    }
    if (canvasWidth != nullptr) *canvasWidth = width;
    if (canvasHeight != nullptr) *canvasHeight = height;
    return STATUS_OK;
}

StatusCode rotateAndTrim(ImageBuffer *source, int32_t angle, RotatedCrop &out) {
    out.image.reset();
    const StatusCode check = checkImage(source);
    if (check != STATUS_OK) return check;
    int32_t width = source->width, height = source->height;
    ImageHolder canvas;
    StatusCode status = rotateImage(source, angle, canvas, &width, &height);
    if (status != STATUS_OK) return status;
    int32_t x0 = 0, y0 = 0;
    status = cropDarkContent(canvas.get(), out.image, &x0, &y0);
    if (status != STATUS_OK) return status;
    out.angle = angle;
    out.canvasWidth = width;
    out.canvasHeight = height;
    out.originX = x0;
    out.originY = y0;
    return STATUS_OK;
}

namespace {

struct PeakStats {
    int64_t count; // dark samples in the densest row, in 1/DM_PROFILE_UNIT
    int32_t width; // twice the distance from that row to where the peak ends
};

// The densest row of a profile of dark samples (the first among equals)
// and how wide its peak is, measured toward the nearer image border: from
// the row itself upward, or from the row below it downward. A walk that
// leaves the image measures to the border, or gives 0 with zeroAtBorder.
void profilePeak(const int64_t *profile, int32_t rows, bool zeroAtBorder, PeakStats &stats) {
    int32_t peak = 0;
    for (int32_t y = 1; y < rows; ++y)
        if (profile[y] > profile[peak]) peak = y;
    stats.count = rows > 0 ? profile[peak] : 0;
    if (rows - peak >= peak) {
        int32_t s = peak;
        while (s >= 0 && profile[s] > DM_PEAK_FLOOR * DM_PROFILE_UNIT) --s;
        stats.width = s >= 0 ? 2 * (peak - s) : (zeroAtBorder ? 0 : 2 * peak);
    } else {
        int32_t s = peak + 1;
        while (s < rows && profile[s] > DM_PEAK_FLOOR * DM_PROFILE_UNIT) ++s;
        stats.width = s < rows ? 2 * (s - peak) : (zeroAtBorder ? 0 : 2 * (rows - peak));
    }
}

// The dark samples (below threshold) of an image, row by row: the columns
// of row y are columns[rowStart[y]] to columns[rowStart[y + 1] - 1].
struct DarkSamples {
    HeapArray<int32_t> rowStart;
    HeapArray<int32_t> columns;
    int32_t width = 0, height = 0;
};

bool collectDark(const ImageBuffer *image, int32_t threshold, DarkSamples &dark) {
    dark.width = image->width;
    dark.height = image->height;
    if (!dark.rowStart.allocate(static_cast<std::size_t>(image->height) + 1)) return false;
    // One channel: a row's bytes are its samples, counted side by side.
    const std::size_t step = static_cast<std::size_t>(image->channels);
    std::size_t count = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *row = rowAt(image, y);
        int32_t inRow = 0;
        if (step == 1)
            for (int32_t x = 0; x < image->width; ++x) inRow += row[x] < threshold ? 1 : 0;
        else
            for (int32_t x = 0; x < image->width; ++x) inRow += row[x * step] < threshold ? 1 : 0;
        count += static_cast<std::size_t>(inRow);
        if (count > INT32_MAX) return false;
        dark.rowStart[static_cast<std::size_t>(y) + 1] = static_cast<int32_t>(count);
    }
    if (!dark.columns.allocate(count)) return false;
    std::size_t k = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t *row = rowAt(image, y);
        for (int32_t x = 0; x < image->width; ++x)
            if (row[x * step] < threshold) dark.columns[k++] = x;
    }
    return true;
}

// The peak of the rows of the unturned image.
bool uprightPeak(const DarkSamples &dark, PeakStats &stats) {
    HeapArray<int64_t> profile;
    if (!profile.allocate(static_cast<std::size_t>(dark.height))) return false;
    for (int32_t y = 0; y < dark.height; ++y)
        profile[y] = (dark.rowStart[y + 1] - dark.rowStart[y]) * DM_PROFILE_UNIT;
    profilePeak(profile.data, dark.height, true, stats);
    return true;
}

// What one source sample adds to a canvas row at distance d from where its
// centre turns to: the length of that row's chord through the turned
// sample square, which is what the canvas row's pixels sample of it on
// average. That is a trapezoid of area 1, the two sides of the square
// projected across the rows; it reaches at most two rows.
double chordLength(const RotationMap &map, double d) {
    const double a = std::fabs(map.c), b = std::fabs(map.s);
    const double plateau = 0.5 * std::fabs(a - b), reach = 0.5 * (a + b), height = 1.0 / std::fmax(a, b);
    if (d >= reach) return 0.0;
    if (d <= plateau) return height;
    return height * (reach - d) / (reach - plateau);
}

// The chords of a sample whose centre lies a fraction f (in 1/DM_ROW_STEPS,
// taken at the middle of its step) past a row: what that row and the next
// one get, in 1/DM_PROFILE_UNIT, side by side for the one lookup.
struct Chords {
    int64_t here, next;
};

// The same pairs packed into one word, next in the high half, so that one
// addition adds both to a row's pair of sums (see rotatedPeak); largest is
// the largest chord.
struct ChordTable {
    Chords at[DM_ROW_STEPS];
    uint64_t packed[DM_ROW_STEPS];
    int64_t largest;
};

void chordTable(const RotationMap &map, ChordTable &table) {
    table.largest = 0;
    for (int32_t i = 0; i < DM_ROW_STEPS; ++i) {
        const double f = (i + 0.5) / DM_ROW_STEPS;
        Chords &c = table.at[i];
        c.here = static_cast<int64_t>(chordLength(map, f) * DM_PROFILE_UNIT + 0.5);
        c.next = static_cast<int64_t>(chordLength(map, 1.0 - f) * DM_PROFILE_UNIT + 0.5);
        table.packed[i] = static_cast<uint64_t>(c.next) << 32 | static_cast<uint64_t>(c.here);
        table.largest = std::max({table.largest, c.here, c.next});
    }
}

// Whether a sample centred at row position v adds to the profile's rows.
inline bool rowInside(double v, int32_t rows) {
    return v > -1.0 && v < rows;
}

// The step count of a sample centred at row position v, for a v inside,
// -1 < v < rows. Then 0 < v + 1 <= rows + 1 (the sum may round up to
// rows + 1; the spare rows take what falls there): the count is not negative
// and splits by shift and mask into a row and where in it the centre falls.
inline int64_t stepsOf(double v) {
    return static_cast<int64_t>((v + 1.0) * DM_ROW_STEPS);
}

inline void addStepChords(int64_t *profile, const ChordTable &table, int64_t steps) {
    static_assert(DM_ROW_STEPS == 1 << DM_ROW_SHIFT, "a power of two");
    const int64_t row = (steps >> DM_ROW_SHIFT) - 1;
    const Chords &c = table.at[steps & (DM_ROW_STEPS - 1)];
    profile[row] += c.here;
    profile[row + 1] += c.next;
}

// addStepChords into packed pairs (see rotatedPeak): pairs[-1] to
// pairs[rows] exist.
inline void addPackedChords(uint64_t *pairs, const ChordTable &table, int32_t steps) {
    pairs[(steps >> DM_ROW_SHIFT) - 1] += table.packed[steps & (DM_ROW_STEPS - 1)];
}

// The step counts of a row's samples, all inside, v = base - s x: the
// samples side by side, so that the conversions go two or more to an
// instruction (the counts fit 32 bits where this is called).
void rowSteps(const int32_t *columns, int32_t n, double base, double s, int32_t *steps) {
    for (int32_t k = 0; k < n; ++k)
        steps[k] = static_cast<int32_t>((base - s * columns[k] + 1.0) * DM_ROW_STEPS);
}

// Adds the chords of a sample centred at row position v to the two rows
// next to it. The profile has spare rows profile[-1], profile[rows] and
// profile[rows + 1], which take the chords that fall off its ends (the last
// for a v just under rows whose v + 1 rounds up to rows + 1).
inline void addChords(int64_t *profile, int32_t rows, const ChordTable &table, double v) {
    if (rowInside(v, rows)) addStepChords(profile, table, stepsOf(v));
}

// Turned by a quarter, the rows of the canvas may pass exactly along sample
// edges; the canvas then reads the sample whose truncated position they
// hit, the one on its low side in source coordinates. Moving every centre a
// hair toward the row that reads it gives that row the whole sample.
double tieBias(const RotationMap &map) {
    constexpr double DM_TIE_BIAS = 1e-3;
    // Down the canvas the source column moves by -s and the row by c.
    const double along = std::fabs(map.s) > std::fabs(map.c) ? -map.s : map.c;
    return along > 0.0 ? -DM_TIE_BIAS : DM_TIE_BIAS;
}

// The rows of the canvas that rotateImage would fill at this angle, each
// dark sample adding its chords to the (at most two) rows that cross its
// turned square. A turn keeps areas, so the rows hold what the turned canvas
// holds, but one step per dark sample replaces one per canvas sample, which
// makes the skew search cheap on large crops. (Counting each sample whole
// in its nearest row would not do: near 45 degrees the sample centres fall
// on lines 0.7 rows apart, one or two to a row.)
StatusCode rotatedPeak(const DarkSamples &dark, int32_t angle, int32_t threshold, PeakStats &stats) {
    const RotationMap map = rotationMap(angle, dark.width, dark.height);
    int32_t width = 0, height = 0;
    canvasSize(map, dark.width, dark.height, &width, &height);
    HeapArray<int64_t> padded;
    if (!padded.allocate(static_cast<std::size_t>(height) + 3)) return STATUS_NO_MEMORY;
    int64_t *profile = padded.data + 1;
    if (threshold > 255) {
        // Every sample, the white ones off the source included, is dark.
        for (int32_t y = 0; y < height; ++y) profile[y] = width * DM_PROFILE_UNIT;
    } else {
        ChordTable table;
        chordTable(map, table);
        const double c = map.c, s = map.s;
        // The centre (x + 0.5, y + 0.5) of a sample turns to canvas row
        // -s (x + 0.5) + c (y + 0.5) + ty + H / 2 - cy.
        const double shift = 0.5 * (c - s) + map.ty + (height * 0.5 - map.cy) + tieBias(map);
        // Each sample adds its two chords to a row and the next: the pair
        // of sums of row r, what r gets as the row and what r + 1 gets as
        // the next one, are packed into pairs[r], the first in the low
        // half, and a sample adds its packed chords in one addition. No
        // half overflows while all the dark samples' chords together stay
        // below 2^32. Neighbouring samples of a row add to the same rows:
        // one set of pairs per lane of samples keeps each addition from
        // waiting on the one before it. The sums are whole numbers, added
        // up exactly in any order.
        const int64_t samples = dark.rowStart[dark.height];
        const std::size_t laneRows = static_cast<std::size_t>(height) + 3;
        HeapArray<uint64_t> pairs;
        HeapArray<int32_t> steps;
        if (!pairs.allocate(laneRows * DM_PROFILE_LANES) || !steps.allocate(static_cast<std::size_t>(dark.width)))
            return STATUS_NO_MEMORY;
        uint64_t *lane[DM_PROFILE_LANES];
        for (int32_t l = 0; l < DM_PROFILE_LANES; ++l) lane[l] = pairs.data + laneRows * l + 1;
        // Step counts up to (rows + 1) DM_ROW_STEPS fit 32 bits.
        const bool packable = height < (INT32_MAX >> DM_ROW_SHIFT) - 1 && samples * table.largest < INT64_C(1) << 32;
        for (int32_t y = 0; y < dark.height; ++y) {
            const double base = c * y + shift;
            const int32_t *columns = dark.columns.data + dark.rowStart[y];
            const int32_t n = dark.rowStart[y + 1] - dark.rowStart[y];
            if (n == 0) continue;
            // s x rounds monotonically in x, and so does base - s x: when
            // the row's first and last sample lie inside the profile, all
            // of them do.
            if (!packable || !rowInside(base - s * columns[0], height) ||
                !rowInside(base - s * columns[n - 1], height)) {
                for (int32_t k = 0; k < n; ++k) addChords(profile, height, table, base - s * columns[k]);
                continue;
            }
            rowSteps(columns, n, base, s, steps.data);
            int32_t k = 0;
            for (; k + DM_PROFILE_LANES <= n; k += DM_PROFILE_LANES)
                for (int32_t l = 0; l < DM_PROFILE_LANES; ++l) addPackedChords(lane[l], table, steps[k + l]);
            for (; k < n; ++k) addPackedChords(lane[0], table, steps[k]);
        }
        // The rows the peak is taken of; the spare rows are not read.
        constexpr uint64_t LOW_HALF = 0xffffffffu;
        for (int32_t l = 0; l < DM_PROFILE_LANES; ++l)
            for (int32_t y = 0; y < height; ++y)
                profile[y] += static_cast<int64_t>(lane[l][y] & LOW_HALF) + static_cast<int64_t>(lane[l][y - 1] >> 32);
    }
    profilePeak(profile, height, false, stats);
    return STATUS_OK;
}

struct SkewSearch {
    int32_t angle;
    PeakStats best;
};

StatusCode coarseSearch(const DarkSamples &dark, int32_t threshold, SkewSearch &search) {
    for (int32_t a = -DM_COARSE_LIMIT; a <= DM_COARSE_LIMIT; a += DM_COARSE_STEP) {
        if (a == 0) continue;
        PeakStats stats;
        const StatusCode status = rotatedPeak(dark, a, threshold, stats);
        if (status != STATUS_OK) return status;
        if (stats.count > search.best.count) search = {a, stats};
    }
    return STATUS_OK;
}

// Around the coarse angle, a narrower peak of at least the same density
// wins: the edge is then closer to one row.
StatusCode fineSearch(const DarkSamples &dark, int32_t threshold, SkewSearch &search) {
    const int32_t centre = search.angle;
    for (int32_t a = centre - DM_FINE_SPAN; a <= centre + DM_FINE_SPAN; ++a) {
        if (a == 0 || a == search.angle) continue;
        PeakStats stats;
        const StatusCode status = rotatedPeak(dark, a, threshold, stats);
        if (status != STATUS_OK) return status;
        if (stats.count >= search.best.count && stats.width < search.best.width) search = {a, stats};
    }
    return STATUS_OK;
}

} // namespace

StatusCode estimateSkew(ImageBuffer *source, int32_t threshold, RotatedCrop &out) {
    out.image.reset();
    const StatusCode check = checkImage(source);
    if (check != STATUS_OK) return check;
    if (source->width < 1 || source->height < 1) return STATUS_BAD_VALUE;
    SkewSearch search{0, {0, 0}};
    DarkSamples dark;
    if (!collectDark(source, threshold, dark) || !uprightPeak(dark, search.best)) return STATUS_NO_MEMORY;
    StatusCode status = coarseSearch(dark, threshold, search);
    if (status == STATUS_OK) status = fineSearch(dark, threshold, search);
    if (status != STATUS_OK) return status;
    if (search.angle != 0) return rotateAndTrim(source, search.angle, out);
    shareImage(source, out.image);
    out.angle = 0;
    out.canvasWidth = source->width;
    out.canvasHeight = source->height;
    out.originX = 0;
    out.originY = 0;
    return STATUS_OK;
}

namespace {

// Whitens the dark samples far from the dark centroid, in the precision T.
template <typename T> StatusCode whitenOutliers(ImageBuffer *image) {
    T sumX = 0, sumY = 0;
    int64_t count = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            if (sampleAt(image, x, y) != 0) continue;
            sumX += static_cast<T>(x);
            sumY += static_cast<T>(y);
            ++count;
        }
    }
    if (count == 0) return STATUS_BAD_VALUE;
    const T n = static_cast<T>(count);
    const int32_t cx = static_cast<int32_t>(std::trunc(sumX / n + static_cast<T>(0.5)));
    const int32_t cy = static_cast<int32_t>(std::trunc(sumY / n + static_cast<T>(0.5)));
    T deviationX = 0, deviationY = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            if (sampleAt(image, x, y) != 0) continue;
            deviationX += static_cast<T>(x > cx ? x - cx : cx - x);
            deviationY += static_cast<T>(y > cy ? y - cy : cy - y);
        }
    }
    const T limitX = 3 * (deviationX / n), limitY = 3 * (deviationY / n);
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t *row = rowAt(image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            uint8_t &sample = row[static_cast<std::size_t>(x) * static_cast<std::size_t>(image->channels)];
            if (sample != 0) continue;
            const T dx = static_cast<T>(x > cx ? x - cx : cx - x);
            const T dy = static_cast<T>(y > cy ? y - cy : cy - y);
            if (dx > limitX || dy > limitY) sample = 255;
        }
    }
    return STATUS_OK;
}

template <typename T>
StatusCode trimInPrecision(ImageBuffer *image, ImageHolder &out, int32_t *originX, int32_t *originY) {
    out.reset();
    const StatusCode check = checkImage(image);
    if (check != STATUS_OK) return check;
    const StatusCode status = whitenOutliers<T>(image);
    if (status != STATUS_OK) return status;
    int32_t x0 = 0, y0 = 0;
    const StatusCode cropped = cropDarkContent(image, out, &x0, &y0);
    if (cropped != STATUS_OK) return cropped;
    if (originX != nullptr) *originX = x0;
    if (originY != nullptr) *originY = y0;
    return STATUS_OK;
}

} // namespace

StatusCode trimToContent(ImageBuffer *image, ImageHolder &out) {
    return trimInPrecision<double>(image, out, nullptr, nullptr);
}

StatusCode trimToContentWithOrigin(ImageBuffer *image, ImageHolder &out, int32_t *originX, int32_t *originY) {
    return trimInPrecision<float>(image, out, originX, originY);
}

bool hasCornerL(const ImageBuffer *image) {
    if (checkImage(image) != STATUS_OK || image->width < 1 || image->height < 1) return false;
    HeapArray<int32_t> rowCounts, columnCounts;
    if (!rowCounts.allocate(static_cast<std::size_t>(image->height)) ||
        !columnCounts.allocate(static_cast<std::size_t>(image->width)))
        return false;
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            if (sampleAt(image, x, y) >= DM_CORNER_DARK_BELOW) continue;
            ++rowCounts[y];
            ++columnCounts[x];
        }
    }
    int32_t r = 0, k = 0;
    for (int32_t y = 1; y < image->height; ++y) r = rowCounts[y] > rowCounts[r] ? y : r;
    for (int32_t x = 1; x < image->width; ++x) k = columnCounts[x] > columnCounts[k] ? x : k;
    const int32_t w8 = image->width / 8, h8 = image->height / 8;
    const bool nearSide = k < w8 || k > image->width - w8;
    const bool nearEnd = r < h8 || r > image->height - h8;
    return sampleAt(image, k, r) < DM_CORNER_DARK_BELOW && nearSide && nearEnd;
}

} // namespace vyko
