// Shared 2D helpers: two-level crops with a locally adapted threshold, for
// matrix symbols under uneven light.
#include "matrix/local_threshold.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "matrix/otsu.h"

namespace vyko {

namespace {

// Blocks are about a thirty-second of the crop's shorter side, 8 to 64
// pixels: a neighbourhood of 5 x 5 blocks then spans a finder pattern of
// any symbol that fills much of the crop.
constexpr int32_t LOCAL_MIN_BLOCK = 8;
constexpr int32_t LOCAL_MAX_BLOCK = 64;
constexpr int32_t LOCAL_BLOCKS_PER_SIDE = 32;
constexpr int32_t LOCAL_REACH = 2; // blocks on each side of the neighbourhood
// A neighbourhood whose grey levels span less than this holds one colour
// only: it keeps the global threshold.
constexpr int32_t LOCAL_MIN_CONTRAST = 32;

struct BlockStats {
    uint8_t low, high;
};

// The source under one crop row: crop columns begin..end (half open) lie
// inside the source, the first of them at `in`; the rest is light.
struct CropRow {
    const uint8_t *in; // source pixel of crop column `begin`, or null when the row lies outside
    int32_t begin, end;
};

// The source has one channel: crop column x + 1 lies one byte after x.
CropRow cropRow(const ImageBuffer *source, Point topLeft, int32_t width, int32_t y) {
    const int64_t sy = int64_t{topLeft.y} + y;
    if (sy < 0 || sy >= source->height) return {nullptr, 0, 0};
    const int64_t begin = std::clamp<int64_t>(-int64_t{topLeft.x}, 0, width);
    const int64_t end = std::clamp<int64_t>(int64_t{source->width} - topLeft.x, begin, width);
    const uint8_t *row = source->pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(source->rowBytes);
    return {row + (topLeft.x + begin), static_cast<int32_t>(begin), static_cast<int32_t>(end)};
}

// The grey range of each block of one row of blocks (rows y0..y1, half
// open), from the range of each crop column over those rows: the columns'
// ranges follow a row many pixels to an instruction, where a block at a
// time compared one. A pixel of the box outside the source is light: it
// makes its block's highest level 255 and leaves its lowest alone.
void blockRowStats(const ImageBuffer *source, Point topLeft, int32_t width, int32_t y0, int32_t y1, int32_t block,
                   uint8_t *low, uint8_t *high, BlockStats *blocks) {
    std::memset(low, 255, static_cast<std::size_t>(width));
    std::memset(high, 0, static_cast<std::size_t>(width));
    for (int32_t y = y0; y < y1; ++y) {
        const CropRow row = cropRow(source, topLeft, width, y);
        const int32_t begin = row.in != nullptr ? row.begin : width, end = row.in != nullptr ? row.end : width;
        std::memset(high, 255, static_cast<std::size_t>(begin));
        std::memset(high + end, 255, static_cast<std::size_t>(width - end));
        uint8_t *lo = low + begin, *hi = high + begin;
        for (int32_t i = 0; i < end - begin; ++i) {
            const uint8_t v = row.in[i];
            lo[i] = v < lo[i] ? v : lo[i];
            hi[i] = v > hi[i] ? v : hi[i];
        }
    }
    for (int32_t x0 = 0, bx = 0; x0 < width; x0 += block, ++bx) {
        const int32_t x1 = x0 + block < width ? x0 + block : width;
        uint8_t l = 255, h = 0;
        for (int32_t x = x0; x < x1; ++x) {
            l = low[x] < l ? low[x] : l;
            h = high[x] > h ? high[x] : h;
        }
        blocks[bx] = BlockStats{l, h};
    }
}

} // namespace

StatusCode cropAndBinarizeLocal(ImageBuffer *destination, const ImageBuffer *source, int32_t t, Point topLeft,
                                int32_t width, int32_t height, bool *changed) {
    if (changed != nullptr) *changed = false;
    // Every row below is read a byte per pixel.
    if (source != nullptr && source->channels != 1) return STATUS_BAD_VALUE;
    const StatusCode status = cropAndBinarize(destination, source, t, topLeft, {topLeft.x + width, topLeft.y},
                                               {topLeft.x, topLeft.y + height});
    if (status != STATUS_OK || width <= 0 || height <= 0) return status;
    int32_t block = (width < height ? width : height) / LOCAL_BLOCKS_PER_SIDE;
    block = block < LOCAL_MIN_BLOCK ? LOCAL_MIN_BLOCK : block > LOCAL_MAX_BLOCK ? LOCAL_MAX_BLOCK : block;
    const int32_t bw = (width + block - 1) / block, bh = (height + block - 1) / block;
    HeapArray<BlockStats> stats;
    HeapArray<uint8_t> columnRange; // the lowest and the highest level of each crop column in a row of blocks
    if (!stats.allocate(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh)) ||
        !columnRange.allocate(2 * static_cast<std::size_t>(width)))
        return STATUS_NO_MEMORY;
    // A photograph pass over a large page reads every pixel of its crops here.
    for (int32_t by = 0; by < bh; ++by)
        blockRowStats(source, topLeft, width, by * block, std::min((by + 1) * block, height), block, columnRange.data,
                      columnRange.data + width, &stats[static_cast<std::size_t>(by) * bw]);
    // Which blocks hold enough contrast in their neighbourhood to take a
    // local threshold.
    HeapArray<uint8_t> contrasted;
    if (!contrasted.allocate(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh))) return STATUS_NO_MEMORY;
    bool anyContrast = false;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            int32_t low = 255, high = 0;
            for (int32_t ny = by - LOCAL_REACH; ny <= by + LOCAL_REACH; ++ny)
                for (int32_t nx = bx - LOCAL_REACH; nx <= bx + LOCAL_REACH; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
                    const BlockStats &b = stats[static_cast<std::size_t>(ny) * bw + static_cast<std::size_t>(nx)];
                    low = b.low < low ? b.low : low;
                    high = b.high > high ? b.high : high;
                }
            const bool enough = high - low >= LOCAL_MIN_CONTRAST;
            contrasted[static_cast<std::size_t>(by) * bw + static_cast<std::size_t>(bx)] = enough ? 1 : 0;
            anyContrast = anyContrast || enough;
        }
    if (!anyContrast) return status;
    // The threshold of a pixel is the mean of the window centred on it, the
    // span of the block neighbourhood across: a threshold taken per block
    // jumps at the block edges, and those edges, fixed to the crop's corner,
    // cut a grey finder core in two at one turn of the image and not at
    // another. Column sums over the window's rows are kept as the window
    // moves down; a prefix of them gives each window's sum along the row.
    // A window holds at most (2 * half + 1)^2 = 321^2 pixels, so its sum and
    // a level times its area stay below 2^25: the prefix may wrap around in
    // 32 bits, the difference of two of its entries is still the exact sum.
    const int32_t half = LOCAL_REACH * block + block / 2;
    HeapArray<uint32_t> columns;
    HeapArray<uint32_t> prefix;
    HeapArray<uint8_t> levels; // the crop row being thresholded, light outside the source
    HeapArray<uint8_t> rowWanted; // per row of blocks: any block that takes the local threshold
    if (!columns.allocate(static_cast<std::size_t>(width)) || !prefix.allocate(static_cast<std::size_t>(width) + 1) ||
        !levels.allocate(static_cast<std::size_t>(width)) || !rowWanted.allocate(static_cast<std::size_t>(bh)))
        return STATUS_NO_MEMORY;
    for (int32_t by = 0; by < bh; ++by) {
        rowWanted[static_cast<std::size_t>(by)] = 0;
        for (int32_t bx = 0; bx < bw; ++bx)
            rowWanted[static_cast<std::size_t>(by)] |= contrasted[static_cast<std::size_t>(by) * bw + static_cast<std::size_t>(bx)];
    }
    // Adds one crop row to the column sums (or takes it away); columns
    // outside the source count as light. The source is one channel
    // (refused above otherwise).
    auto addRow = [&](int32_t y, bool add) {
        const CropRow row = cropRow(source, topLeft, width, y);
        const int32_t begin = row.in != nullptr ? row.begin : width, end = row.in != nullptr ? row.end : width;
        uint32_t *sums = columns.data;
        const uint32_t light = add ? 255u : 0u - 255u;
        for (int32_t x = 0; x < begin; ++x) sums[x] += light;
        uint32_t *inside = sums + begin;
        if (add)
            for (int32_t i = 0; i < end - begin; ++i) inside[i] += row.in[i];
        else
            for (int32_t i = 0; i < end - begin; ++i) inside[i] -= row.in[i];
        for (int32_t x = end; x < width; ++x) sums[x] += light;
    };
    for (int32_t x = 0; x < width; ++x) columns[x] = 0;
    for (int32_t y = 0; y < height && y < half; ++y) addRow(y, true);
    bool differs = false;
    for (int32_t y = 0; y < height; ++y) {
        if (y + half < height) addRow(y + half, true);
        if (y - half - 1 >= 0) addRow(y - half - 1, false);
        if (rowWanted[static_cast<std::size_t>(y / block)] == 0) continue;
        const int32_t rows = std::min(y + half, height - 1) - std::max(y - half, 0) + 1;
        prefix[0] = 0;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) prefix[x + 1] = prefix[x] + columns[x];
        const CropRow sourceRow = cropRow(source, topLeft, width, y);
        std::memset(levels.data, 255, static_cast<std::size_t>(width));
        if (sourceRow.in != nullptr && sourceRow.begin < sourceRow.end)
            std::memcpy(levels.data + sourceRow.begin, sourceRow.in,
                        static_cast<std::size_t>(sourceRow.end - sourceRow.begin));
        uint8_t *row = destination->pixels + static_cast<std::size_t>(y) * destination->rowBytes;
        const uint8_t *flags = &contrasted[static_cast<std::size_t>(y / block) * bw];
        // Below the window's mean is dark; at the mean exactly (a flat
        // window, as inside a large light or dark area) the global
        // threshold decides. Columns x0..x1 (inclusive) of the row: away
        // from the crop's sides every window has the same width, and the
        // loop over them runs many pixels to an instruction.
        auto threshold = [&](int32_t x0, int32_t x1) {
            uint8_t any = 0;
            int32_t x = x0;
            const int32_t innerBegin = std::max(x0, half), innerEnd = std::min(x1 + 1, width - half);
            auto one = [&](int32_t at, uint32_t sum, uint32_t area) {
                const uint8_t level = levels[at];
                const uint32_t scaled = uint32_t{level} * area;
                const uint8_t value = scaled < sum || (scaled == sum && level <= t) ? 0 : 255;
                any |= static_cast<uint8_t>(row[at] ^ value);
                row[at] = value;
            };
            auto edge = [&](int32_t at) {
                const int32_t w0 = std::max(at - half, 0), w1 = std::min(at + half, width - 1);
                one(at, prefix[static_cast<std::size_t>(w1) + 1] - prefix[static_cast<std::size_t>(w0)],
                    static_cast<uint32_t>(rows * (w1 - w0 + 1)));
            };
            for (; x < innerBegin && x <= x1; ++x) edge(x);
            if (x < innerEnd) {
                // The same test as one() without branches, over locals that
                // the stores to the row cannot change.
                const uint32_t area = static_cast<uint32_t>(rows * (2 * half + 1));
                const uint32_t *sums = prefix.data;
                const uint8_t *in = levels.data;
                uint8_t *out = row;
                const int32_t global = t, reach = half;
                uint8_t differ = 0;
                for (; x < innerEnd; ++x) {
                    const uint32_t sum = sums[x + reach + 1] - sums[x - reach];
                    const uint32_t level = in[x], scaled = level * area;
                    const bool darkPixel = (scaled < sum) | ((scaled == sum) & (static_cast<int32_t>(level) <= global));
                    const auto value = static_cast<uint8_t>(darkPixel ? 0 : 255);
                    differ |= static_cast<uint8_t>(out[x] ^ value);
                    out[x] = value;
                }
                any |= differ;
            }
            for (; x <= x1; ++x) edge(x);
            differs = differs || any != 0;
        };
        for (int32_t bx = 0; bx < bw;) {
            if (flags[bx] == 0) {
                ++bx;
                continue;
            }
            // A stretch of neighbouring blocks that take the local threshold.
            int32_t last = bx;
            while (last + 1 < bw && flags[last + 1] != 0) ++last;
            threshold(bx * block, std::min((last + 1) * block, width) - 1);
            bx = last + 1;
        }
    }
    if (changed != nullptr) *changed = differs;
    return status;
}

bool localCropSameAsGlobal(const OtsuSplit &split, bool boxInsideSource) {
    return split.levels == 2 && split.low <= split.threshold && split.threshold < split.high &&
           (split.high == 255 || boxInsideSource);
}

} // namespace vyko
