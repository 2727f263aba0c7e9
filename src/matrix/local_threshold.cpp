// Shared 2D helpers: two-level crops with a locally adapted threshold, for
// matrix symbols under uneven light.
#include "matrix/local_threshold.h"

#include <algorithm>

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
    int32_t sum, count;
    uint8_t low, high;
};

// The source under one crop row: crop columns begin..end (half open) lie
// inside the source, the first of them at `in`; the rest is light.
struct CropRow {
    const uint8_t *in; // source pixel of crop column `begin`, or null when the row lies outside
    int32_t begin, end;
};

CropRow cropRow(const ImageBuffer *source, Point topLeft, int32_t width, int32_t y) {
    const int64_t sy = int64_t{topLeft.y} + y;
    if (sy < 0 || sy >= source->height) return {nullptr, 0, 0};
    const int64_t begin = std::clamp<int64_t>(-int64_t{topLeft.x}, 0, width);
    const int64_t end = std::clamp<int64_t>(int64_t{source->width} - topLeft.x, begin, width);
    const uint8_t *row = source->pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(source->rowBytes);
    return {row + (topLeft.x + begin) * source->channels, static_cast<int32_t>(begin), static_cast<int32_t>(end)};
}

uint8_t cropPixel(const CropRow &row, const ImageBuffer *source, int32_t x) {
    if (row.in == nullptr || x < row.begin || x >= row.end) return 255;
    return row.in[static_cast<std::size_t>(x - row.begin) * static_cast<std::size_t>(source->channels)];
}

// Adds crop columns x0..x1 (half open) of one row to a block.
void addToBlock(BlockStats &b, const CropRow &row, const ImageBuffer *source, int32_t x0, int32_t x1) {
    const int32_t a = std::clamp(row.in ? row.begin : x1, x0, x1), e = std::clamp(row.in ? row.end : x1, a, x1);
    uint8_t low = b.low, high = b.high;
    int32_t sum = 0;
    for (int32_t x = a; x < e; ++x) {
        const uint8_t v = row.in[static_cast<std::size_t>(x - row.begin) * static_cast<std::size_t>(source->channels)];
        low = v < low ? v : low;
        high = v > high ? v : high;
        sum += v;
    }
    const int32_t light = (x1 - x0) - (e - a); // columns outside the source
    if (light > 0) {
        high = 255;
        low = low < 255 ? low : 255;
        sum += 255 * light;
    }
    b.low = low;
    b.high = high;
    b.sum += sum;
    b.count += x1 - x0;
}

} // namespace

ImageStatus cropAndBinarizeLocal(ImageBuffer *destination, const ImageBuffer *source, int32_t t, Point topLeft,
                                 int32_t width, int32_t height, bool *changed) {
    if (changed != nullptr) *changed = false;
    const ImageStatus status = cropAndBinarize(destination, source, t, topLeft, {topLeft.x + width, topLeft.y},
                                               {topLeft.x, topLeft.y + height});
    if (status < 0 || width <= 0 || height <= 0) return status;
    int32_t block = (width < height ? width : height) / LOCAL_BLOCKS_PER_SIDE;
    block = block < LOCAL_MIN_BLOCK ? LOCAL_MIN_BLOCK : block > LOCAL_MAX_BLOCK ? LOCAL_MAX_BLOCK : block;
    const int32_t bw = (width + block - 1) / block, bh = (height + block - 1) / block;
    HeapArray<BlockStats> stats;
    if (!stats.allocate(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh))) return IMAGE_NO_MEMORY;
    for (std::size_t i = 0; i < stats.count; ++i) stats[i] = BlockStats{0, 0, 255, 0};
    // Row by row and block by block, the part inside the source read
    // through one pointer: a photograph pass over a large page reads every
    // pixel of its crops here.
    for (int32_t y = 0; y < height; ++y) {
        const CropRow row = cropRow(source, topLeft, width, y);
        BlockStats *blocks = &stats[static_cast<std::size_t>(y / block) * bw];
        for (int32_t bx = 0; bx < bw; ++bx)
            addToBlock(blocks[bx], row, source, bx * block, (bx + 1) * block < width ? (bx + 1) * block : width);
    }
    bool differs = false;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            int64_t sum = 0, count = 0;
            int32_t low = 255, high = 0;
            for (int32_t ny = by - LOCAL_REACH; ny <= by + LOCAL_REACH; ++ny)
                for (int32_t nx = bx - LOCAL_REACH; nx <= bx + LOCAL_REACH; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
                    const BlockStats &b = stats[static_cast<std::size_t>(ny) * bw + static_cast<std::size_t>(nx)];
                    sum += b.sum;
                    count += b.count;
                    low = b.low < low ? b.low : low;
                    high = b.high > high ? b.high : high;
                }
            if (count == 0 || high - low < LOCAL_MIN_CONTRAST) continue;
            const int32_t threshold = static_cast<int32_t>(sum / count);
            const int32_t x1 = (bx + 1) * block < width ? (bx + 1) * block : width;
            const int32_t y1 = (by + 1) * block < height ? (by + 1) * block : height;
            for (int32_t y = by * block; y < y1; ++y) {
                const CropRow sourceRow = cropRow(source, topLeft, width, y);
                uint8_t *row = destination->pixels + static_cast<std::size_t>(y) * destination->rowBytes;
                for (int32_t x = bx * block; x < x1; ++x) {
                    const uint8_t value = cropPixel(sourceRow, source, x) <= threshold ? 0 : 255;
                    differs = differs || row[x] != value;
                    row[x] = value;
                }
            }
        }
    if (changed != nullptr) *changed = differs;
    return status;
}

} // namespace vyko
