// Shared 2D helpers: two-level crops with a locally adapted threshold, for
// matrix symbols under uneven light.
#include "matrix/local_threshold.h"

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

uint8_t sourceAt(const ImageBuffer *source, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= source->width || y >= source->height) return 255;
    return source->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(source->rowBytes) +
                          static_cast<std::size_t>(x) * static_cast<std::size_t>(source->channels)];
}

} // namespace

ImageStatus cropAndBinarizeLocal(ImageBuffer *destination, const ImageBuffer *source, int32_t t, Point topLeft,
                                 int32_t width, int32_t height) {
    const ImageStatus status = cropAndBinarize(destination, source, t, topLeft, {topLeft.x + width, topLeft.y},
                                               {topLeft.x, topLeft.y + height});
    if (status < 0 || width <= 0 || height <= 0) return status;
    int32_t block = (width < height ? width : height) / LOCAL_BLOCKS_PER_SIDE;
    block = block < LOCAL_MIN_BLOCK ? LOCAL_MIN_BLOCK : block > LOCAL_MAX_BLOCK ? LOCAL_MAX_BLOCK : block;
    const int32_t bw = (width + block - 1) / block, bh = (height + block - 1) / block;
    HeapArray<BlockStats> stats;
    if (!stats.allocate(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh))) return IMAGE_NO_MEMORY;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            BlockStats &b = stats[static_cast<std::size_t>(y / block) * bw + static_cast<std::size_t>(x / block)];
            const uint8_t v = sourceAt(source, int64_t{topLeft.x} + x, int64_t{topLeft.y} + y);
            if (b.count == 0) b.low = b.high = v;
            b.low = v < b.low ? v : b.low;
            b.high = v > b.high ? v : b.high;
            b.sum += v;
            b.count++;
        }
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
                uint8_t *row = destination->pixels + static_cast<std::size_t>(y) * destination->rowBytes;
                for (int32_t x = bx * block; x < x1; ++x)
                    row[x] = sourceAt(source, int64_t{topLeft.x} + x, int64_t{topLeft.y} + y) <= threshold ? 0 : 255;
            }
        }
    return status;
}

} // namespace vyko
