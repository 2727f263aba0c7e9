// The omnidirectional locator's line side: the schedule of visited rows (or
// columns), the copies of columns the column pass reads, the reduction of a
// line to dark bars and the ring that holds the bars.
#include <algorithm>

#include "linear/omni/omni_internal.h"

namespace vyko {

int32_t omniHistogramBins(const OmniParameters &parameters) {
    return std::clamp(8 * int32_t{parameters.histogramUnit}, 8, OMNI_HISTOGRAM_MAX_BINS);
}

// ---- Row schedule -----------------------------------------------------------------

// In every period of four steps plus one the rows come in a close group
// (step, 1, step / 3 - 1): bars at steep angles move far between the coarse
// rows, and the close rows still see them move little.
OmniRowSchedule omniRowScheduleStart(int32_t rowStep) {
    int32_t s = std::max(1, rowStep);
    return {{s, s, 1, std::max(1, s / 3 - 1), s}, 4, 1};
}

void omniRowScheduleAdvance(OmniRowSchedule &schedule) {
    schedule.counter++;
    schedule.row += schedule.steps[schedule.counter % 5];
}

// ---- Column strips -----------------------------------------------------------------

int32_t omniStripLines(int32_t length) {
    const int64_t lines = OMNI_STRIP_BYTES / std::max<int64_t>(1, length);
    return static_cast<int32_t>(std::clamp<int64_t>(lines, 1, OMNI_STRIP_MAX_LINES));
}

void omniLoadColumns(OmniColumnStrip &strip, const ImageDescription &image, OmniRowSchedule schedule, int32_t end) {
    int32_t count = 0;
    const int32_t lines = std::clamp(strip.lines, 0, OMNI_STRIP_MAX_LINES);
    for (; schedule.row < end && schedule.row < image.width && count < lines; omniRowScheduleAdvance(schedule))
        strip.columns[count++] = schedule.row;
    strip.count = count;
    const std::ptrdiff_t length = strip.length, stride = image.stride;
    const int32_t rows = std::min(strip.length, image.height);
    const int32_t *columns = strip.columns;
    // A block of rows at a time, each column's stretch of it in one go: the
    // block's rows stay in the cache while every column takes its bytes, and
    // each column is written a cache line at a time. Row by row, a large
    // image's rows each missed the cache again for every strip.
    for (int32_t y0 = 0; y0 < rows; y0 += OMNI_STRIP_BLOCK_ROWS) {
        const int32_t n = std::min(OMNI_STRIP_BLOCK_ROWS, rows - y0);
        const uint8_t *block = image.pixels + y0 * stride;
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t *in = block + columns[k];
            uint8_t *out = strip.pixels + k * length + y0;
            for (int32_t j = 0; j < n; ++j) out[j] = in[j * stride];
        }
    }
}

const uint8_t *omniStripColumn(const OmniColumnStrip &strip, int32_t x) {
    const int32_t *end = strip.columns + strip.count;
    const int32_t *at = std::lower_bound(strip.columns, end, x);
    if (at == end || *at != x) return nullptr;
    return strip.pixels + (at - strip.columns) * static_cast<std::ptrdiff_t>(strip.length);
}

// ---- Bar ring -----------------------------------------------------------------------

void omniRingReset(OmniBarRing &ring, uint8_t *buffer) {
    ring.records = reinterpret_cast<uint16_t *>(buffer);
    for (int32_t i = 0; i < OMNI_RING_RECORDS; ++i) {
        uint16_t *bar = omniBar(ring, i);
        bar[0] = 0;
        bar[1] = 0;
        bar[2] = OMNI_NONE;
    }
    ring.head = 0;
    ring.write = 0;
    ring.free = OMNI_RING_RECORDS;
}

StatusCode omniRingReleaseRow(OmniBarRing &ring, OmniRowSlot &slot) {
    if (slot.row >= 0 && slot.count > 0) {
        int32_t used = OMNI_RING_RECORDS - ring.free;
        if ((slot.first & (OMNI_RING_RECORDS - 1)) != ring.head || slot.count > used) return OMNI_RING_INCONSISTENT;
        ring.head = (ring.head + slot.count) & (OMNI_RING_RECORDS - 1);
        ring.free += slot.count;
    }
    slot = {-1, ring.write, 0};
    return STATUS_OK;
}

namespace {

bool storeBar(OmniBarRing &ring, int32_t x, int32_t width) {
    if (ring.free <= 0) return false;
    uint16_t *bar = omniBar(ring, ring.write);
    bar[0] = static_cast<uint16_t>(x);
    bar[1] = static_cast<uint16_t>(width);
    bar[2] = OMNI_NONE;
    ring.write = (ring.write + 1) & (OMNI_RING_RECORDS - 1);
    ring.free--;
    return true;
}

// One falling-then-rising walk from a start value: the local minimum and the
// level the row climbs back to.
struct Dip {
    int32_t minimum;  // b
    int32_t position; // m
    int32_t end;      // where the rising walk stopped
    int32_t fall;     // a - b
    int32_t rise;     // c - b
};

Dip walkDip(const uint8_t *p, int32_t width, int32_t from, int32_t start) {
    int32_t i = from;
    while (i + 1 < width && p[i + 1] <= p[i]) ++i;
    Dip dip{p[i], i, i, 0, 0};
    while (i + 1 < width && p[i + 1] >= p[i]) ++i;
    dip.end = i;
    dip.fall = start - dip.minimum;
    dip.rise = p[i] - dip.minimum;
    return dip;
}

// The bars of one line; speck(left, level) tells a one-pixel bar at `left`
// whose neighbouring lines there are lighter than `level`.
template <typename Speck>
StatusCode extractBars(const uint8_t *p, int32_t width, const OmniParameters &parameters, OmniBarRing &ring,
                       int32_t &bars, Speck speck) {
    const int32_t minContrast = parameters.minBarContrast, minRise = parameters.minRise;
    const int32_t maxWidth = parameters.maxBarWidth;
    bars = 0;
    // A bar falls and rises by more than minContrast: a line whose whole
    // range is no more than that (blank paper) has none, and one min/max
    // pass is much cheaper than the walk.
    uint8_t low = 255, high = 0;
    for (int32_t i = 0; i < width; ++i) {
        low = std::min(low, p[i]);
        high = std::max(high, p[i]);
    }
    if (high - low <= minContrast) return STATUS_OK;
    int32_t x = 0;
    while (x < width - 2) {
        const int32_t start = p[x];
        Dip dip = walkDip(p, width, x, start);
        // A small bump (or one that climbs back only a quarter of the fall)
        // is part of the falling stretch: go on down from where it ended.
        while ((dip.rise < minRise || dip.rise < (dip.fall >> 2)) && dip.end < width - 2)
            dip = walkDip(p, width, dip.end, start);
        x = dip.end;
        if (dip.fall < minRise || dip.fall <= minContrast || dip.rise <= minContrast) continue;
        // The bar's edges lie where the row crosses halfway back to the
        // level on either side.
        const int32_t m = dip.position, b = dip.minimum;
        const int32_t leftLevel = (dip.fall >> 1) + b, rightLevel = (dip.rise >> 1) + b;
        int32_t leftSteps = 0;
        for (int32_t q = m - 1; q > 1 && leftSteps < maxWidth && p[q] < leftLevel; --q) ++leftSteps;
        int32_t rightSteps = 0;
        for (int32_t q = m + 1; q < width - 1 && rightSteps < maxWidth && p[q] < rightLevel; ++q) ++rightSteps;
        const int32_t left = m - leftSteps;
        const int32_t barWidth = m + rightSteps - left + 1;
        if (barWidth >= maxWidth) continue;
        // A one-pixel bar with light above and below is a speck, not a bar.
        const int32_t middle = (leftLevel + rightLevel) / 2;
        if (barWidth == 1 && speck(left, middle)) continue;
        if (!storeBar(ring, left, barWidth)) return OMNI_RING_FULL;
        ++bars;
    }
    return STATUS_OK;
}

} // namespace

StatusCode omniExtractBars(const uint8_t *p, const uint8_t *above, const uint8_t *below, int32_t width,
                           const OmniParameters &parameters, OmniBarRing &ring, int32_t &bars) {
    return extractBars(p, width, parameters, ring, bars,
                       [&](int32_t left, int32_t level) { return above[left] > level && below[left] > level; });
}

StatusCode omniExtractColumnBars(const uint8_t *p, const ImageDescription &image, int32_t x, int32_t length,
                                 const OmniParameters &parameters, OmniBarRing &ring, int32_t &bars) {
    return extractBars(p, length, parameters, ring, bars, [&](int32_t left, int32_t level) {
        const uint8_t *row = image.pixels + static_cast<std::ptrdiff_t>(left) * image.stride;
        return row[x - 1] > level && row[x + 1] > level;
    });
}

} // namespace vyko
