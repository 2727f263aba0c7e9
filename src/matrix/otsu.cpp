// Otsu's method picks the split of the grey histogram that maximises the
// between-class variance w0 * w1 * (mean0 - mean1)^2.
#include "matrix/otsu.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "image/image_rows.h"

namespace vyko {

namespace {

constexpr int32_t OTSU_LEVELS = 256;
constexpr uint8_t OTSU_DARK = 0;
constexpr uint8_t OTSU_LIGHT = 255;

// An 8-bit single-channel image whose rows can be read over their width.
bool isReadableGrey(const ImageBuffer *image) {
    if (image == nullptr || image->sampleType != SAMPLE_U8 || image->channels != 1) return false;
    if (image->width <= 0 || image->height <= 0) return true;
    return image->pixels != nullptr && image->rowBytes >= image->width;
}

// Half-open pixel box, already clipped to the image.
struct PixelSpan {
    int32_t x0, y0, x1, y1;
};

PixelSpan clipToImage(const ImageBuffer *image, PixelRect rect) {
    auto clip = [](int64_t v, int32_t limit) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max(limit, 0)));
    };
    PixelSpan span{clip(rect.x, image->width), clip(rect.y, image->height),
                   clip(static_cast<int64_t>(rect.x) + rect.w, image->width),
                   clip(static_cast<int64_t>(rect.y) + rect.h, image->height)};
    return span;
}

// Best split of a histogram: class 0 is levels 0..t-1, class 1 levels t..255.
// The classes' counts and moments are exact running sums, so every split
// costs a few operations, and the score n0 * n1 * (mean0 - mean1)^2 (the
// between-class variance times total squared) is formed in double
// precision from them by the same steps on every platform. The first
// maximum wins; 0 when no score is above 0.
int32_t bestSplit(const uint64_t *histogram, uint64_t total) {
    if (total == 0) return 0;
    uint64_t moment = 0;
    for (int32_t i = 0; i < OTSU_LEVELS; ++i) moment += static_cast<uint64_t>(i) * histogram[i];
    double best = 0.0;
    int32_t bestIndex = 0;
    uint64_t lowCount = 0, lowMoment = 0;
    for (int32_t t = 1; t < OTSU_LEVELS; ++t) {
        // An empty level t - 1 leaves both classes as they were at t - 1,
        // so the score repeats and cannot win.
        if (histogram[t - 1] == 0) continue;
        lowCount += histogram[t - 1];
        lowMoment += static_cast<uint64_t>(t - 1) * histogram[t - 1];
        if (lowCount == total) break; // nothing left above: no later split scores
        const double n0 = static_cast<double>(lowCount), n1 = static_cast<double>(total - lowCount);
        const double gap = static_cast<double>(lowMoment) / n0 - static_cast<double>(moment - lowMoment) / n1;
        const double score = n0 * n1 * (gap * gap);
        if (score > best) {
            best = score;
            bestIndex = t;
        }
    }
    return bestIndex;
}

// Four partial histograms, summed at the end: on a page of two grey levels
// every pixel would otherwise add to the counter the previous one just
// wrote, and each addition would wait for the last.
constexpr int32_t OTSU_PARTIALS = 4;

OtsuSplit splitOfSpan(const ImageBuffer *image, PixelSpan span) {
    uint32_t partial[OTSU_PARTIALS][OTSU_LEVELS] = {};
    uint64_t histogram[OTSU_LEVELS] = {};
    uint64_t total = 0;
    // The 32-bit partials are emptied into the histogram before the pixels
    // counted since the last emptying could overflow one of them.
    auto flush = [&]() {
        for (int32_t p = 0; p < OTSU_PARTIALS; ++p)
            for (int32_t i = 0; i < OTSU_LEVELS; ++i) {
                histogram[i] += partial[p][i];
                partial[p][i] = 0;
            }
    };
    uint64_t pending = 0;
    const uint64_t width = static_cast<uint64_t>(span.x1 - span.x0);
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t *row = imageRow(image, y);
        // Eight pixels a step, two to each partial: the loop's own count
        // and test were a third of the work of four.
        int32_t x = span.x0;
        for (; x + 2 * OTSU_PARTIALS <= span.x1; x += 2 * OTSU_PARTIALS)
            for (int32_t p = 0; p < 2 * OTSU_PARTIALS; ++p) ++partial[p % OTSU_PARTIALS][row[x + p]];
        for (; x < span.x1; ++x) ++partial[0][row[x]];
        total += width;
        pending += width;
        if (pending > UINT32_MAX - width) {
            flush();
            pending = 0;
        }
    }
    flush();
    OtsuSplit split{bestSplit(histogram, total), 0, 0, 0};
    for (int32_t i = OTSU_LEVELS - 1; i >= 0; --i)
        if (histogram[i] != 0) {
            split.low = static_cast<uint8_t>(i);
            split.high = split.levels == 0 ? static_cast<uint8_t>(i) : split.high;
            ++split.levels;
        }
    return split;
}

int32_t thresholdOfSpan(const ImageBuffer *image, PixelSpan span) { return splitOfSpan(image, span).threshold; }

// Writes one destination row from source row y (or all light when y is
// outside the source); x0 is the source column of destination column 0.
void binarizeRow(uint8_t *out, int32_t width, const ImageBuffer *source, int64_t y, int64_t x0,
                 int32_t t) {
    if (y < 0 || y >= source->height) {
        std::memset(out, OTSU_LIGHT, static_cast<std::size_t>(width));
        return;
    }
    int32_t begin = static_cast<int32_t>(std::clamp<int64_t>(-x0, 0, width));
    int32_t end = static_cast<int32_t>(std::clamp<int64_t>(source->width - x0, begin, width));
    std::memset(out, OTSU_LIGHT, static_cast<std::size_t>(begin));
    if (begin < end) {
        const uint8_t *in = imageRow(source, static_cast<int32_t>(y)) + (x0 + begin);
        uint8_t *to = out + begin;
        const int32_t n = end - begin;
        if (t < 0 || t >= 255) {
            std::memset(to, t < 0 ? OTSU_LIGHT : OTSU_DARK, static_cast<std::size_t>(n));
        } else {
            // Compared as bytes, sixteen or more to an instruction.
            const auto cut = static_cast<uint8_t>(t);
            for (int32_t i = 0; i < n; ++i) to[i] = in[i] > cut ? OTSU_LIGHT : OTSU_DARK;
        }
    }
    std::memset(out + end, OTSU_LIGHT, static_cast<std::size_t>(width - end));
}

} // namespace

int32_t otsuThreshold(const ImageBuffer *image) {
    if (!isReadableGrey(image)) return 0;
    return thresholdOfSpan(image, PixelSpan{0, 0, std::max(image->width, 0),
                                            std::max(image->height, 0)});
}

int32_t otsuThresholdInRect(const ImageBuffer *image, PixelRect rect) {
    if (!isReadableGrey(image)) return 0;
    return thresholdOfSpan(image, clipToImage(image, rect));
}

OtsuSplit otsuSplitInRect(const ImageBuffer *image, PixelRect rect) {
    if (!isReadableGrey(image)) return OtsuSplit{0, 0, 0, 0};
    return splitOfSpan(image, clipToImage(image, rect));
}

StatusCode cropAndBinarize(ImageBuffer *destination, const ImageBuffer *source, int32_t t,
                           Point topLeft, Point topRight, Point bottomLeft) {
    if (destination == nullptr || source == nullptr) return STATUS_NULL_POINTER;
    if (destination == source) return STATUS_BAD_VALUE;
    if (source->sampleType != SAMPLE_U8) return STATUS_BAD_VALUE;
    if (!isReadableGrey(source)) return STATUS_BAD_VALUE;
    int64_t width = static_cast<int64_t>(topRight.x) - topLeft.x;
    int64_t height = static_cast<int64_t>(bottomLeft.y) - topLeft.y;
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        return STATUS_BAD_VALUE;
    StatusCode status = imageAllocate(destination, static_cast<int32_t>(width),
                                       static_cast<int32_t>(height), PIXEL_GREY, SAMPLE_U8);
    if (status != STATUS_OK) return status;
    // A reused destination must still have memory to write to.
    if (width > 0 && height > 0 && destination->pixels == nullptr) return STATUS_NULL_POINTER;
    for (int32_t j = 0; j < height && width > 0; ++j)
        binarizeRow(imageRow(destination, j), static_cast<int32_t>(width), source,
                    static_cast<int64_t>(topLeft.y) + j, topLeft.x, t);
    return status;
}

} // namespace vyko
