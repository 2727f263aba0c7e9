// QR finder location, tolerant scans: rows of the crop checked for the
// 1:1:3:1:1 finder pattern with cross checks (ISO/IEC 18004).
#include "matrix/qr/qr_finder_scan.h"
#include "matrix/row_edges.h"
#include "core/deadline.h"
#include "core/memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <utility>

namespace vyko {

namespace {

// Each run may be off by this share of its expected length (1 module for
// the outer runs, 3 for the centre); the standard's reference reader takes
// half a module.
constexpr double QR_SCAN_TOLERANCE = 0.5;
// Two sightings closer than this many module sizes are one pattern.
constexpr double QR_SCAN_MERGE_MODULES = 2.0;
// Patterns seen on this many rows count as clear.
constexpr int32_t QR_SCAN_CLEAR_ROWS = 3;
// Images taller or wider than this are scanned on every second line.
constexpr int32_t QR_SCAN_EVERY_ROW_HEIGHT = 600;

struct LineProfile;

// The crop and the value its dark pixels have (0, or 255 for a symbol
// printed light on dark).
// The crop as scanned: with `transposed` its columns are walked as rows
// (x and y exchanged), so that the column pass is the row pass once more.
struct ScanImage {
    const ImageBuffer *crop;
    uint8_t darkValue;
    int32_t width, height;
    bool transposed;
    LineProfile *profiles = nullptr; // one per scan column, for the checks across the lines (null: none kept)
};

bool dark(const ScanImage &image, int32_t x, int32_t y) {
    const ImageBuffer *crop = image.crop;
    if (image.transposed) std::swap(x, y);
    return crop->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes) +
                        static_cast<std::size_t>(x) * static_cast<std::size_t>(crop->channels)] == image.darkValue;
}

// Ratio test of five runs: the outer four about a seventh of the total,
// the centre about three sevenths. Each run may be off by half its
// expected length (QR_SCAN_TOLERANCE), an outer one by half a pixel more.
// Compared in integers, fourteen times both sides: |r - T/7| > T/14 + 1/2
// is |14r - 2T| > T + 7, and |c - 3T/7| <= 3T/14 is |14c - 6T| <= 3T.
// Every window of every line scanned runs through this test, on noise one
// every few pixels.
static_assert(QR_SCAN_TOLERANCE == 0.5, "the integer ratio test assumes half a module");

// Each bound |d| <= b is tested as one unsigned comparison of d + b with
// 2b; the centre's first, which on noise fails most often.
inline bool ratiosOk(const int32_t runs[5], int32_t minWidth = 7) {
    const int64_t total = int64_t{runs[0]} + runs[1] + runs[2] + runs[3] + runs[4];
    if (total < minWidth || total < 7) return false;
    auto within = [](int64_t d, int64_t bound) {
        return static_cast<uint64_t>(d + bound) <= static_cast<uint64_t>(2 * bound);
    };
    auto outer = [&](int32_t r) { return within(14 * int64_t{r} - 2 * total, total + 7); };
    return within(14 * int64_t{runs[2]} - 6 * total, 3 * total) && outer(runs[0]) && outer(runs[1]) &&
           outer(runs[3]) && outer(runs[4]);
}

// The pixels of one scan line through a point: position `at` of `length`
// along the line, read through a pointer that steps by `step` bytes.
struct LinePixels {
    const uint8_t *origin; // the pixel at position `at`
    std::ptrdiff_t step;
    int32_t at, length;
    uint8_t darkValue;
};

// The line through (x, y) of the scanned crop, along its rows when
// alongX and its columns otherwise, in the crop's own pixels: a transposed
// scan's rows are the crop's columns.
LinePixels lineThrough(const ScanImage &image, int32_t x, int32_t y, bool alongX) {
    const ImageBuffer *crop = image.crop;
    const std::ptrdiff_t across = crop->channels, down = crop->rowBytes;
    const int32_t cx = image.transposed ? y : x, cy = image.transposed ? x : y;
    const uint8_t *origin = crop->pixels + static_cast<std::ptrdiff_t>(cy) * down + static_cast<std::ptrdiff_t>(cx) * across;
    const bool alongRow = alongX != image.transposed;
    return {origin, alongRow ? across : down, alongX ? x : y, alongX ? image.width : image.height, image.darkValue};
}

// The pixels of one colour from p on, stepping by `step`: at most room
// (the pixels left before the border) and at most most + 1, so that a
// count above `most` tells a run too long.
int32_t runFrom(const uint8_t *p, std::ptrdiff_t step, int32_t room, int32_t most, bool dark, uint8_t darkValue) {
    const int32_t cap = room < most + 1 ? room : most + 1;
    int32_t n = 0;
    while (n < cap && (p[n * step] == darkValue) == dark) ++n;
    return n;
}

// What a check across the lines found on one scan column: the five runs
// through a centre run, or that no check from any point of that centre run
// can pass, whatever its limit. Every line through a pattern's core checks
// the same column, and the runs across do not depend on which point of the
// centre run the check starts from: a later line takes them from here.
enum class LineVerdict : uint8_t { UNKNOWN, MEASURED, FAILS };

struct LineProfile {
    int32_t first, last; // the centre run's positions along the column
    int32_t runs[5];
    LineVerdict verdict;
};

// Measures the five runs through (x, y) along the scan's x axis (alongX) or
// its y axis, the point inside the dark centre run; each run at most
// `limit` pixels, the light runs and the centre's ends short of the
// border. *first gets the centre run's first position along the walk.
// False when a run breaks those rules; `record` (when given) then or on
// success keeps what holds for every point of the centre run.
//
// The centre run is measured first: a ratio that passes has every outer
// run r at most the centre c (|14c - 6T| <= 3T bounds the total T by 14c/3,
// and |14r - 2T| <= T + 7 then gives 14r <= 14c + 7), so an outer walk
// stops once it passes c. On noise most walks end there.
bool measureRuns(const ScanImage &crop, int32_t x, int32_t y, bool alongX, int32_t limit, int32_t runs[5],
                 int32_t *first, LineProfile *record) {
    const LinePixels line = lineThrough(crop, x, y, alongX);
    const uint8_t dark = line.darkValue;
    const std::ptrdiff_t step = line.step;
    if (*line.origin != dark) return false;
    const int32_t before = line.at + 1, after = line.length - line.at - 1; // pixels back (the point included), on
    const int32_t back = runFrom(line.origin, -step, before, limit, true, dark);
    if (back > limit || back == before) return false;
    const int32_t ahead = runFrom(line.origin + step, step, after, limit - back, true, dark);
    const int32_t core = back + ahead;
    if (core > limit) return false;
    // From here the centre run is known whole, and a failure that no limit
    // changes holds for all of it.
    *first = line.at - (back - 1);
    auto fails = [&]() {
        if (record != nullptr) *record = LineProfile{*first, *first + core - 1, {}, LineVerdict::FAILS};
        return false;
    };
    if (ahead == after) return fails(); // a centre reaching the border leaves no light run
    const int32_t most = core < limit ? core : limit;
    // A run above `most` fails whatever the limit when `most` is the centre;
    // a light run must not reach the border, a dark one may.
    auto runOk = [&](int32_t n, int32_t room, bool light) {
        if (n > most) return most == core ? fails() : false;
        if (n == 0 || (light && n == room)) return fails();
        return true;
    };
    runs[2] = core;
    // Backward: light, then dark.
    const uint8_t *p = line.origin - back * step;
    int32_t room = before - back;
    runs[1] = runFrom(p, -step, room, most, false, dark);
    if (!runOk(runs[1], room, true)) return false;
    p -= runs[1] * step;
    room -= runs[1];
    runs[0] = runFrom(p, -step, room, most, true, dark);
    if (!runOk(runs[0], room, false)) return false;
    // Forward likewise.
    p = line.origin + (ahead + 1) * step;
    room = after - ahead;
    runs[3] = runFrom(p, step, room, most, false, dark);
    if (!runOk(runs[3], room, true)) return false;
    p += runs[3] * step;
    room -= runs[3];
    runs[4] = runFrom(p, step, room, most, true, dark);
    if (!runOk(runs[4], room, false)) return false;
    if (record != nullptr) {
        *record = LineProfile{*first, *first + core - 1, {}, LineVerdict::MEASURED};
        for (int32_t i = 0; i < 5; ++i) record->runs[i] = runs[i];
    }
    return true;
}

// The five runs through (x, y) as measureRuns takes them, fitted to the
// ratio. *centre gets the middle of the centre run along the walk. Checks
// across the lines take the runs kept for their column when the point lies
// in the centre run kept: measured runs all lie within the centre's
// length, so against another limit they fail exactly where one of them
// passes it.
bool crossCheck(const ScanImage &crop, int32_t x, int32_t y, bool alongX, int32_t limit, double *centre,
                double *module) {
    if (x < 0 || y < 0 || x >= crop.width || y >= crop.height || limit < 1) return false;
    LineProfile *kept = !alongX && crop.profiles != nullptr ? &crop.profiles[x] : nullptr;
    int32_t runs[5] = {0, 0, 0, 0, 0};
    int32_t first = 0;
    if (kept != nullptr && kept->verdict != LineVerdict::UNKNOWN && kept->first <= y && y <= kept->last) {
        if (kept->verdict == LineVerdict::FAILS) return false;
        for (int32_t i = 0; i < 5; ++i) {
            runs[i] = kept->runs[i];
            if (runs[i] > limit) return false;
        }
        first = kept->first;
    } else if (!measureRuns(crop, x, y, alongX, limit, runs, &first, kept)) {
        return false;
    }
    if (!ratiosOk(runs)) return false;
    *centre = first + runs[2] / 2.0;
    *module = (runs[0] + runs[1] + runs[2] + runs[3] + runs[4]) / 7.0;
    return true;
}

// crossCheck on the line through (x, y), or failing that on a line
// `spread` pixels to either side of it (the centre of the first that
// passes): every row through a pattern is checked on the same column, so a
// speck of noise on that column would lose the pattern on all of them.
bool crossCheckNear(const ScanImage &crop, int32_t x, int32_t y, bool alongX, int32_t spread,
                    int32_t limit, double *centre, double *module) {
    if (crossCheck(crop, x, y, alongX, limit, centre, module)) return true;
    if (spread <= 0) return false;
    const int32_t sx = alongX ? 0 : spread, sy = alongX ? spread : 0;
    return crossCheck(crop, x - sx, y - sy, alongX, limit, centre, module) ||
           crossCheck(crop, x + sx, y + sy, alongX, limit, centre, module);
}

// Adds a confirmed sighting to the list, merged with a pattern near it.
void addSighting(QrScannedFinder *found, int32_t *count, int32_t capacity, double x, double y, double module,
                 bool column) {
    for (int32_t i = 0; i < *count; ++i) {
        QrScannedFinder &f = found[i];
        const double reach = QR_SCAN_MERGE_MODULES * (f.module > module ? f.module : module);
        if (std::fabs(f.x - x) > reach || std::fabs(f.y - y) > reach) continue;
        if (module > 2.0 * f.module || f.module > 2.0 * module) continue;
        const double w = f.rows + f.columns;
        f.x = (f.x * w + x) / (w + 1.0);
        f.y = (f.y * w + y) / (w + 1.0);
        f.module = (f.module * w + module) / (w + 1.0);
        (column ? f.columns : f.rows)++;
        return;
    }
    const QrScannedFinder fresh{x, y, module, 0, column ? 0 : 1, column ? 1 : 0};
    if (*count < capacity) {
        found[(*count)++] = fresh;
        return;
    }
    // Full: a new sighting replaces the weakest single one.
    for (int32_t i = 0; i < *count; ++i)
        if (found[i].rows + found[i].columns == 1) {
            found[i] = fresh;
            return;
        }
}

// A confirmed sighting: its centre and module size, and whether a column
// of the crop saw it.
struct Sighting {
    double x, y, module;
    bool column;
};

// The five runs ending at column `end` (exclusive) of row y confirmed
// across: vertically through the centre run's middle, then horizontally
// again through the vertical middle.
bool confirm(const ScanImage &crop, int32_t y, int32_t end, const int32_t runs[5], Sighting *sighting) {
    const int32_t total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const int32_t cx = end - runs[4] - runs[3] - runs[2] / 2 - 1;
    double cy = 0.0, mv = 0.0, cxr = 0.0, mh = 0.0;
    const int32_t limit = 2 * total;
    // A quarter of the centre run to either side stays inside the core.
    if (!crossCheckNear(crop, cx, y, false, runs[2] / 4, limit, &cy, &mv)) return false;
    const int32_t row = static_cast<int32_t>(cy);
    if (!crossCheck(crop, cx, row, true, limit, &cxr, &mh)) return false;
    // Patterns are square: across and along within a factor of two (a slant
    // of 60 degrees).
    if (mv > 2.0 * mh || mh > 2.0 * mv) return false;
    if (crop.transposed) std::swap(cxr, cy);
    *sighting = {cxr, cy, (mh + mv) / 2.0, crop.transposed};
    return true;
}

// One list of patterns a walk of the lines fills: the sightings of windows
// of at least minWidth pixels, while it is active.
struct ScanList {
    QrScannedFinder *found;
    int32_t count;
    int32_t capacity;
    int32_t minWidth;
    bool active;
};

// A window (ratios passed, at least as wide as the narrowest active list
// takes) confirmed and added to each active list it is wide enough for.
void confirmInto(const ScanImage &crop, int32_t y, int32_t end, const int32_t window[5], ScanList *lists,
                 int32_t n) {
    Sighting s{};
    if (!confirm(crop, y, end, window, &s)) return;
    const int32_t total = window[0] + window[1] + window[2] + window[3] + window[4];
    for (int32_t k = 0; k < n; ++k) {
        ScanList &l = lists[k];
        if (l.active && total >= l.minWidth) addSighting(l.found, &l.count, l.capacity, s.x, s.y, s.module, s.column);
    }
}

// The runs of one line from its first dark pixel, dark and light in turn:
// every dark run from the fifth on ends a window of five runs that starts
// and ends dark, the window tested. The last four are kept in locals, not
// an array shifted in memory at every change of colour.
struct LineRuns {
    int32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0; // the last four runs ended, oldest first
    int32_t ended = 0;                      // runs ended on the line

    // A run of n pixels of that colour ended; true when it ends a window,
    // which is then written to `window`.
    bool add(bool colour, int32_t n, int32_t window[5]) {
        const bool complete = colour && ended >= 4;
        if (complete) {
            window[0] = r0;
            window[1] = r1;
            window[2] = r2;
            window[3] = r3;
            window[4] = n;
        }
        r0 = r1;
        r1 = r2;
        r2 = r3;
        r3 = n;
        ++ended;
        return complete;
    }
};

// Columns of a transposed scan copied together into rows of a band: each
// image row then gives one cache line to all of them, where walking a
// column reads a line per pixel.
constexpr int32_t QR_SCAN_BAND_LINES = 64;
// Crop rows copied into the band together (their cache lines stay in the
// first level while every band line takes its byte from each).
constexpr int32_t QR_SCAN_BAND_BLOCK = 64;

// Eight columns of eight rows turned into eight rows of eight: `from` is
// the top-left byte of the block, rows `pitch` apart; line j of `to`
// (lines `length` apart) gets column j top to bottom. Three rounds swap
// bytes, byte pairs and byte quads between words, so that the 64 bytes
// move in about 90 word operations, where a byte at a time took three
// instructions a byte. Little-endian only: byte k of a word must be the
// k-th in memory.
void transposeBlock(const uint8_t *from, std::size_t pitch, uint8_t *to, std::size_t length) {
    uint64_t w[8];
    for (int32_t i = 0; i < 8; ++i) std::memcpy(&w[i], from + static_cast<std::size_t>(i) * pitch, sizeof w[i]);
    // Each round: the bytes it moves, and the four pairs of words whose
    // parts it exchanges (the second word is 1, 2 or 4 after the first).
    struct Round {
        uint64_t mask;
        int32_t shift;
        int32_t pairs[4][2];
    };
    static constexpr Round ROUNDS[3] = {
        {0x00FF00FF00FF00FFull, 8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
        {0x0000FFFF0000FFFFull, 16, {{0, 2}, {1, 3}, {4, 6}, {5, 7}}},
        {0x00000000FFFFFFFFull, 32, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
    };
    for (const Round &round : ROUNDS)
        for (const auto &pair : round.pairs) {
            uint64_t &a = w[pair[0]], &b = w[pair[1]];
            const uint64_t t = ((a >> round.shift) ^ b) & round.mask;
            b ^= t;
            a ^= t << round.shift;
        }
    for (int32_t j = 0; j < 8; ++j) std::memcpy(to + static_cast<std::size_t>(j) * length, &w[j], sizeof w[j]);
}

// Band line k (of `lines`, `length` apart) gets column first + k * step of
// the image, rows r0 to r1 (half open), as it would pixel by pixel.
void copyBandColumns(const ImageBuffer *image, int32_t first, int32_t step, int32_t lines, int32_t r0, int32_t r1,
                     uint8_t *band, std::size_t length) {
    const auto pitch = static_cast<std::size_t>(image->rowBytes);
    int32_t k = 0;
    if (std::endian::native == std::endian::little && step == 1)
        for (; k + 8 <= lines; k += 8) {
            const uint8_t *source = image->pixels + first + k;
            uint8_t *out = band + static_cast<std::size_t>(k) * length;
            int32_t r = r0;
            for (; r + 8 <= r1; r += 8)
                transposeBlock(source + static_cast<std::size_t>(r) * pitch, pitch, out + r, length);
            for (; r < r1; ++r)
                for (int32_t j = 0; j < 8; ++j)
                    out[static_cast<std::size_t>(j) * length + r] = source[static_cast<std::size_t>(r) * pitch + j];
        }
    for (; k < lines; ++k) {
        uint8_t *out = band + static_cast<std::size_t>(k) * length;
        const uint8_t *source = image->pixels + first + static_cast<std::size_t>(k) * step;
        for (int32_t r = r0; r < r1; ++r) out[r] = source[static_cast<std::size_t>(r) * pitch];
    }
}

// Scans every `step`-th row of the (possibly transposed) crop. A dark run
// cut by the border ends the line untested.
template <typename Sink> void scanLines(const ScanImage &scan, int32_t step, int32_t minWidth, Sink &sink) {
    // The checks across the lines keep their runs per column; without the
    // memory for them every check walks.
    HeapArray<LineProfile> profiles;
    ScanImage crop = scan;
    crop.profiles = profiles.allocate(static_cast<std::size_t>(scan.width)) ? profiles.data : nullptr;
    const ImageBuffer *image = crop.crop;
    // Line y from its pixels in a row of bytes, one per pixel: from one
    // change of value to the next, eight pixels compared at a time.
    auto scanRow = [&](const uint8_t *row, int32_t y) {
        LineRuns line;
        // The current run's first column, -1 before the first dark pixel.
        int32_t start = crop.width > 0 && row[0] == crop.darkValue ? 0 : -1;
        bool colour = true;
        forEachRowEdge(row, crop.width, [&](int32_t x) {
            const bool now = row[x] == crop.darkValue;
            if (start < 0) {
                if (now) start = x;
                return;
            }
            if (now == colour) return; // a change between two light values
            int32_t window[5];
            if (line.add(colour, x - start, window) && ratiosOk(window, minWidth))
                sink(crop, y, x, window);
            start = x;
            colour = now;
        });
        // The last run reaches the border: a dark one is cut, a light one
        // ends no window.
    };
    if (image->channels == 1 && !crop.transposed) {
        for (int32_t y = 0; y < crop.height && !decodeTimeUp(); y += step)
            scanRow(image->pixels + static_cast<std::size_t>(y) * image->rowBytes, y);
        return;
    }
    // The transposed lines of a one-channel crop, a band at a time; the
    // lines, their order and the deadline checks are those of the walk
    // below, which stays for other crops and when the band is refused.
    HeapArray<uint8_t> band;
    const auto length = static_cast<std::size_t>(crop.width);
    if (image->channels == 1 && crop.width > 0 && band.allocate(length * QR_SCAN_BAND_LINES)) {
        for (int32_t first = 0; first < crop.height; first += step * QR_SCAN_BAND_LINES) {
            int32_t lines = 0;
            while (lines < QR_SCAN_BAND_LINES && first + lines * step < crop.height) ++lines;
            // A block of crop rows at a time, each band line in turn: the
            // block's cache lines are read once for all the band's lines,
            // and each band line is written in a run of bytes, where a
            // byte to every band line per crop row left the copy waiting
            // on memory (a third of the column pass on an 8000 pixel page).
            for (int32_t r0 = 0; r0 < crop.width; r0 += QR_SCAN_BAND_BLOCK)
                copyBandColumns(image, first, step, lines, r0, std::min(crop.width, r0 + QR_SCAN_BAND_BLOCK), band.data,
                                length);
            for (int32_t k = 0; k < lines; ++k) {
                if (decodeTimeUp()) return;
                scanRow(band.data + static_cast<std::size_t>(k) * length, first + k * step);
            }
        }
        return;
    }
    for (int32_t y = 0; y < crop.height && !decodeTimeUp(); y += step) {
        LineRuns line;
        int32_t x = 0;
        while (x < crop.width && !dark(crop, x, y)) ++x;
        while (x < crop.width) {
            const bool colour = dark(crop, x, y);
            int32_t n = 0;
            while (x < crop.width && dark(crop, x, y) == colour) {
                ++n;
                ++x;
            }
            if (x >= crop.width && colour) break; // a dark run cut by the border
            int32_t window[5];
            if (line.add(colour, n, window) && ratiosOk(window, minWidth)) sink(crop, y, x, window);
        }
    }
}

// Lines, not scans: on every second line each sighting stands for two; a
// pattern counts the lines of the direction that saw it more often.
// Strongest first.
void finishList(ScanList &list, int32_t step) {
    QrScannedFinder *found = list.found;
    for (int32_t i = 0; i < list.count; ++i)
        found[i].sightings = step * (found[i].rows > found[i].columns ? found[i].rows : found[i].columns);
    for (int32_t i = 1; i < list.count; ++i)
        for (int32_t j = i; j > 0 && found[j].sightings > found[j - 1].sightings; --j)
            std::swap(found[j], found[j - 1]);
}

using ListWanted = bool (*)(const QrScannedFinder *found, int32_t count);

// Fills each of the `n` lists (one or two) as scanFinderPatterns with its
// minimum width would alone, in one walk of the lines: a window wide
// enough for both lists is confirmed once. With `wanted`, the second list
// is only made when the first, finished, passes it: when the first takes
// no columns its rows decide, and the second list's columns are not walked
// for nothing (*secondMade false).
void scanInto(const ImageBuffer *image, bool lightOnDark, ScanList *lists, int32_t n, ListWanted wanted = nullptr,
              bool *secondMade = nullptr) {
    const uint8_t darkValue = static_cast<uint8_t>(lightOnDark ? 255 : 0);
    const int32_t step = image->height > QR_SCAN_EVERY_ROW_HEIGHT || image->width > QR_SCAN_EVERY_ROW_HEIGHT ? 2 : 1;
    auto walk = [&](const ScanImage &scan) {
        int32_t narrowest = INT32_MAX;
        for (int32_t k = 0; k < n; ++k)
            if (lists[k].active) narrowest = std::min(narrowest, lists[k].minWidth);
        auto each = [&](const ScanImage &crop, int32_t y, int32_t end, const int32_t window[5]) {
            confirmInto(crop, y, end, window, lists, n);
        };
        scanLines(scan, step, narrowest, each);
    };
    // Rows, then columns, so that no turn of a pattern is scanned
    // differently. A symbol shows two clear patterns along the rows at any
    // turn; the columns, costly to walk in a large image, are scanned for
    // the third one only then, not on a page of noise.
    walk({image, darkValue, image->width, image->height, false});
    for (int32_t k = 0; k < n; ++k) {
        int32_t clear = 0;
        for (int32_t i = 0; i < lists[k].count; ++i) clear += lists[k].found[i].rows >= QR_SCAN_CLEAR_ROWS ? 1 : 0;
        lists[k].active = clear >= 2;
    }
    bool made = true;
    if (n == 2 && wanted != nullptr && !lists[0].active) {
        finishList(lists[0], step);
        made = wanted(lists[0].found, lists[0].count);
        if (!made) {
            lists[1].active = false;
            n = 1;
        }
    }
    if (secondMade != nullptr) *secondMade = made;
    bool columns = false;
    for (int32_t k = 0; k < n; ++k) columns = columns || lists[k].active;
    if (columns) walk({image, darkValue, image->height, image->width, true});
    for (int32_t k = 0; k < n; ++k) finishList(lists[k], step);
}

} // namespace

int32_t scanFinderPatterns(const ImageBuffer *image, QrScannedFinder *found, int32_t capacity, bool lightOnDark,
                           int32_t minWidth) {
    if (image == nullptr || image->pixels == nullptr || found == nullptr || capacity <= 0) return 0;
    if (capacity > QR_MAX_SCANNED_FINDERS) capacity = QR_MAX_SCANNED_FINDERS;
    ScanList list{found, 0, capacity, minWidth, true};
    scanInto(image, lightOnDark, &list, 1);
    return list.count;
}

void scanFinderPatternsTwice(const ImageBuffer *image, bool lightOnDark, QrScannedPair *pair) {
    if (pair == nullptr) return;
    pair->wideCount = pair->narrowCount = 0;
    pair->narrowMade = false;
    if (image == nullptr || image->pixels == nullptr) return;
    ScanList lists[2] = {{pair->wide, 0, QR_MAX_SCANNED_FINDERS, pair->wideWidth, true},
                         {pair->narrow, 0, QR_MAX_SCANNED_FINDERS, std::min(pair->narrowWidth, pair->wideWidth), true}};
    scanInto(image, lightOnDark, lists, 2, pair->narrowWanted, &pair->narrowMade);
    pair->wideCount = lists[0].count;
    pair->narrowCount = pair->narrowMade ? lists[1].count : 0;
}

QrFinderCandidate candidateFromScan(const QrScannedFinder &f) {
    const int32_t x = static_cast<int32_t>(f.x), y = static_cast<int32_t>(f.y);
    const int32_t half = static_cast<int32_t>(3.5 * f.module + 0.5);
    return {{x, y}, {x, y - half}, {x, y + half - 1}, {x - half, y}, {x + half, y}};
}

} // namespace vyko
