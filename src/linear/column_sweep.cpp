// Linear recognition stage: the column sweep. When the image is searched as
// given, a symbol turned by a quarter has its bars across the columns; the
// rows see nothing of it and only the omnidirectional locator would. The
// sweep reads every step-th column as the scanline engine's retry reads a
// row: a band of three columns, edges halfway between the profile's own
// extremes, the descriptor dispatcher and the decoders, the light margin
// behind the symbol (the border standing in for it at the column's ends).
// It has no texture screening of its own: a second column a few pixels away
// must read the same data instead.
#include "linear/column_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "linear/candidate_step.h"
#include "linear/descriptors.h"
#include "linear/line_trace.h"
#include "linear/omni/omni_internal.h"
#include "linear/scan_engine.h"

namespace vyko {

namespace {

constexpr int32_t COLUMN_BAND = 3;
// The locator's tokenizer refuses lines of less contrast than this; columns
// whose whole range is below it are skipped before any float work.
constexpr int32_t COLUMN_MIN_RANGE = 40;
constexpr int32_t COLUMN_MIN_TOKENS = 13;
// Where the second column is looked for, nearest first.
constexpr int32_t COLUMN_CONFIRM_OFFSETS[] = {3, -3, 4, -4, 8, -8};
// The symbol's extent across the columns: columns 2 pixels apart, each with
// some contrast and like the one before.
constexpr int32_t COLUMN_TRACE_STEP = 2;
constexpr double COLUMN_MIN_HEIGHT_INCHES = 0.2;
constexpr double COLUMN_MIN_HEIGHT_RATIO = 0.15;

struct ColumnSweep {
    const DecoderContext &context;
    const ImageDescription &image;
    const LinearSink &sink;
    DecodedSymbol &symbol;     // the read being made
    HeapArray<uint16_t> sums;  // one column's band sums
    HeapArray<float> samples;  // the same as means
    HeapArray<float> sharp;    // the means sharpened
    HeapArray<int32_t> scratch;
    HeapArray<ScanToken> tokens;
    int32_t count = 0;
    int32_t direction = DIRECTION_FORWARD;          // of the last decode: down the column, or up
    const LinearSymbologyDescriptor *row = nullptr; // the descriptor row of the last decode
    int32_t candidates = 0;                // start patterns dispatched on the last column
};

// Tokens of the band of columns x to x + 2 from its sums (one per row),
// positions along the column as rows; the tokens stand at the band's
// middle column.
bool tokenizeSums(ColumnSweep &sweep, const uint16_t *sums, int32_t x, bool sharpened) {
    const int32_t height = sweep.image.height;
    sweep.count = 0;
    sweep.candidates = 0;
    uint16_t low = UINT16_MAX, high = 0;
    for (int32_t y = 0; y < height; ++y) {
        low = std::min(low, sums[y]);
        high = std::max(high, sums[y]);
    }
    if (high - low < COLUMN_MIN_RANGE * COLUMN_BAND) return false;
    for (int32_t y = 0; y < height; ++y) sweep.samples[static_cast<std::size_t>(y)] = static_cast<float>(sums[y]) / COLUMN_BAND;
    if (sharpened) sharpenProfile(sweep.samples.data, sweep.sharp.data, height);
    int32_t count = omniTokenizeProfile(sharpened ? sweep.sharp.data : sweep.samples.data, height, 1000,
                                        sweep.tokens.data, height, sweep.scratch.data);
    for (int32_t i = 0; i < count; ++i) {
        ScanToken &t = sweep.tokens[static_cast<std::size_t>(i)];
        t.y0 = t.x0;
        t.y1 = t.x1;
        t.x0 = t.x1 = x + 1;
    }
    sweep.count = std::clamp(count, 0, height);
    return sweep.count >= COLUMN_MIN_TOKENS;
}

// The same for any column, gathered on its own (the second columns).
bool tokenizeColumn(ColumnSweep &sweep, int32_t x, bool sharpened) {
    const ImageDescription &image = sweep.image;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t *p = rowOf(image, y) + x;
        sweep.sums[static_cast<std::size_t>(y)] = static_cast<uint16_t>(p[0] + p[1] + p[2]);
    }
    return tokenizeSums(sweep, sweep.sums.data, x, sharpened);
}

// The first candidate of the column that decodes, with its light margin.
bool decodeColumn(ColumnSweep &sweep) {
    const DecoderContext &context = sweep.context;
    const TokenArray tokens{sweep.tokens.data, sweep.image.height, sweep.count};
    ScanCandidate candidate{};
    candidate.openEnds = OPEN_START | OPEN_END;
    sweep.candidates = 0;
    return searchCandidates(context, tokens, candidate, [&](const LinearSymbologyDescriptor &row) {
        sweep.candidates++;
        DecodeRequest request{};
        StatusCode status =
            decodeLinearCandidate(context, sweep.image, tokens.data, tokens.count, candidate, request, sweep.symbol);
        if (status == STATUS_NO_MEMORY) return CANDIDATE_STOP;
        if (status != STATUS_OK) return CANDIDATE_NEXT;
        sweep.direction = request.direction;
        sweep.row = &row;
        return CANDIDATE_TAKEN;
    });
}

// The last column from x in direction `step` that still carries the bars.
int32_t traceAcross(const ImageDescription &image, int32_t x, int32_t step, int32_t y0, int32_t n, double *a,
                    double *b) {
    CentredLine previous{a, 0}, current{b, 0};
    loadCentred(rowOf(image, y0) + x, image.stride, n, previous);
    int32_t last = x;
    for (int32_t c = x + step; c >= 0 && c < image.width; c += step) {
        loadCentred(rowOf(image, y0) + c, image.stride, n, current);
        if (!lineContinues(previous, current, n)) break;
        last = c;
        std::swap(previous, current);
    }
    return last;
}

// The image-axis box of the symbol read on column x between rows y0 and y1.
bool outlineSymbol(ColumnSweep &sweep, int32_t x, int32_t y0, int32_t y1) {
    const ImageDescription &image = sweep.image;
    y0 = std::clamp(y0, 0, image.height - 1);
    y1 = std::clamp(y1, y0, image.height - 1);
    const int32_t n = y1 - y0 + 1;
    HeapArray<double> a, b;
    if (n < 2 || !a.allocate(static_cast<std::size_t>(n)) || !b.allocate(static_cast<std::size_t>(n))) return false;
    int32_t left = traceAcross(image, x, -COLUMN_TRACE_STEP, y0, n, a.data, b.data);
    int32_t right = traceAcross(image, x, COLUMN_TRACE_STEP, y0, n, a.data, b.data);
    // Measured narrower than its proportions allow (slanted or broken bars,
    // a strip): the scanline engine's minimum height, across the columns, so
    // that painting the symbol out removes it.
    const int64_t minimum = std::min<int64_t>(std::llround(COLUMN_MIN_HEIGHT_INCHES * image.resolutionY),
                                              std::llround(COLUMN_MIN_HEIGHT_RATIO * n));
    if (right - left < minimum) {
        const auto half = static_cast<int32_t>(std::llround(0.75 * static_cast<double>(minimum)));
        left = std::min(left, x - half);
        right = std::max(right, x + half);
    }
    left = std::clamp(left - 1, 0, image.width - 1);
    right = std::clamp(std::max(right + 1, x + COLUMN_BAND), 0, image.width - 1);
    // Corners as the symbol reads: read down the column it stands turned
    // clockwise (its top to the right), read up turned the other way.
    Point *c = sweep.symbol.corners;
    if (sweep.direction != DIRECTION_BACKWARD) {
        c[P0] = {right, y0};
        c[P1] = {right, y1};
        c[P2] = {left, y0};
        c[P3] = {left, y1};
    } else {
        c[P0] = {left, y1};
        c[P1] = {left, y0};
        c[P2] = {right, y1};
        c[P3] = {right, y0};
    }
    return true;
}

// Bars beyond the traced extent (a fading end, a slant) survive the
// painting out and read again on a later column: a published symbol with
// the same data whose box overlaps or nearly touches this one is that
// symbol. The corners follow the symbol's reading direction.
constexpr LinearFind COLUMN_FIND = {.followsSymbol = true, .repeatGap = 16};

// The symbol outlined, unless it is one already published.
bool outlined(ColumnSweep &sweep, int32_t x, int32_t y0, int32_t y1, StatusCode &failure) {
    if (!outlineSymbol(sweep, x + 1, y0, y1)) {
        symbolClear(sweep.symbol);
        failure = STATUS_NO_MEMORY;
        return false;
    }
    if (!sweep.sink.publishedBefore(sweep.sink.state, sweep.symbol, COLUMN_FIND)) return true;
    symbolClear(sweep.symbol);
    return false;
}

// Reads column x and confirms it on a neighbour; true with the record
// filled and outlined.
bool readColumn(ColumnSweep &sweep, const uint16_t *sums, int32_t x, bool sharpened, StatusCode &failure) {
    if (!tokenizeSums(sweep, sums, x, sharpened) || !decodeColumn(sweep)) return false;
    const Point *corners = sweep.symbol.corners;
    const int32_t y0 = std::min(corners[P0].y, corners[P1].y);
    const int32_t y1 = std::max(corners[P0].y, corners[P1].y);
    if (sweep.row == nullptr || sweep.row->checkCharacter) return outlined(sweep, x, y0, y1, failure);
    SavedRead first;
    if (!saveRead(sweep.symbol, first)) {
        failure = STATUS_NO_MEMORY;
        return false;
    }
    symbolClear(sweep.symbol);
    const int32_t limit = sweep.image.width - COLUMN_BAND;
    bool agreed = false;
    for (int32_t offset : COLUMN_CONFIRM_OFFSETS) {
        int32_t other = x + offset;
        if (other < 0 || other > limit || !tokenizeColumn(sweep, other, sharpened) || !decodeColumn(sweep)) continue;
        agreed = sameRead(sweep.symbol, first);
        if (agreed) break;
        symbolClear(sweep.symbol);
    }
    return agreed && outlined(sweep, x, y0, y1, failure);
}

} // namespace

StatusCode scanColumnsForLinearSymbol(const DecoderContext &context, const ImageDescription &image, int32_t step,
                                      const LinearSink &sink, DecodedSymbol &symbol) {
    symbolClear(symbol);
    if (context.options == nullptr) return STATUS_FAILED;
    if (image.pixels == nullptr || image.width < COLUMN_BAND + 1 || image.height < 2 || step < 1) return STATUS_FAILED;
    ColumnSweep sweep{context, image, sink, symbol, {}, {}, {}, {}, {}};
    const auto height = static_cast<std::size_t>(image.height);
    if (!sweep.sums.allocate(height) || !sweep.samples.allocate(height) || !sweep.sharp.allocate(height) ||
        !sweep.scratch.allocate(height) || !sweep.tokens.allocate(height))
        return STATUS_NO_MEMORY;
    StatusCode failure = STATUS_FAILED;
    // From the first column, then halfway between. The band sums of all the
    // columns of a pass are gathered row by row: reading the image down one
    // column at a time would touch a cache line per pixel.
    const int32_t columns = (image.width - COLUMN_BAND) / step + 1;
    HeapArray<uint16_t> all;
    if (!all.allocate(static_cast<std::size_t>(columns) * height)) return STATUS_NO_MEMORY;
    for (int32_t start : {0, step / 2}) {
        const int32_t n = start + COLUMN_BAND <= image.width ? (image.width - COLUMN_BAND - start) / step + 1 : 0;
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t *row = rowOf(image, y) + start;
            uint16_t *out = all.data + y;
            for (int32_t c = 0; c < n; ++c, row += step, out += height)
                *out = static_cast<uint16_t>(row[0] + row[1] + row[2]);
        }
        for (int32_t c = 0; c < n; ++c) {
            const uint16_t *sums = all.data + static_cast<std::size_t>(c) * height;
            const int32_t x = start + c * step;
            // Sharpened only a column that showed a start pattern but read
            // nothing plain.
            if (readColumn(sweep, sums, x, false, failure) ||
                (failure == STATUS_FAILED && sweep.candidates > 0 && readColumn(sweep, sums, x, true, failure)))
                return STATUS_OK;
            if (failure == STATUS_NO_MEMORY) return failure;
        }
        if (step / 2 == 0) break;
    }
    return STATUS_FAILED;
}

} // namespace vyko
