// The scanline engine. One call lays horizontal lines over the working image
// in four interleaved sweeps, tokenizes each line, asks the descriptor table
// for start patterns, screens each candidate for bar-code texture, decodes
// it, checks the light margin behind it, confirms the weakly structured
// symbologies on a second line and measures the symbol's height. The first
// symbol accepted ends the call and is returned; the driver publishes it
// (painting it out) and calls again, and the next call resumes at the
// description's scanRow.
#include "linear/scan_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "linear/candidate_step.h"
#include "linear/descriptors.h"
#include "linear/line_trace.h"
#include "linear/omni/omni_internal.h"
#include "runs/line_search.h"
#include "runs/tokenizer.h"
#include "core/deadline.h"

namespace vyko {
namespace {

constexpr int32_t HOST_PIXEL_BITONAL = VYKO_PIXEL_BITONAL;

// Resolution range of the line layout: 1 to 32 times 200 dpi.
constexpr int32_t SCAN_BASE_DPI = 200;
constexpr int32_t SCAN_MAX_DPI = 32 * SCAN_BASE_DPI;

// A line needs more tokens than the shortest start pattern, character and end
// pattern together before the dispatcher is asked; PDF417 needs a start
// pattern of eight elements.
constexpr int32_t SCAN_MIN_LINEAR_TOKENS = 13;
constexpr int32_t SCAN_MIN_PDF417_TOKENS = 8;

// A symbol ending this close to the right border may still hide the rest of a
// neighbour on the same rows: the next call starts one line further down.
constexpr int32_t SCAN_RIGHT_BORDER = 30;

// PDF417 detectors take whole-pixel widths; the edge tokenizer gives about
// 1/1024 pixel.
constexpr int32_t SCAN_WIDTH_TO_PIXELS_SHIFT = 10;

// Texture screening.
constexpr int32_t SCREEN_FIRST_ROW = 2;       // rows below the line
constexpr int32_t SCREEN_LAST_ROW = 8;
constexpr int32_t SCREEN_MAX_DEVIATION = 40;  // grey levels, per token
constexpr int32_t SCREEN_MEAN_DEVIATION = 30; // grey levels, per token of the window
constexpr int32_t ITF_MIN_TOKENS = 27;
constexpr int32_t ITF_ROWS = 20;
constexpr int32_t ITF_MAX_COLUMNS = 1000;
constexpr int32_t ITF_FLAT_STEP = 80;
constexpr int32_t ITF_TEXTURE_LOW = 7;
constexpr int32_t ITF_TEXTURE_HIGH = 13;
constexpr int32_t ITF_FIRST_PAIR = 10;

// Decoding.
constexpr int32_t RETRY_MIN_TOKENS = 20;

// Height measurement.
constexpr int32_t HEIGHT_ROW_STEP = 4;

// Minimum height: 0.2 inch, or the symbology's share of the width.
constexpr double MIN_HEIGHT_INCHES = 0.2;
constexpr double MIN_HEIGHT_WIDENING = 1.5;

// LINE_LOCAL: a linear line that is retried with local edges (the lines of
// sweep 0 only, which keeps the retry's cost on pages without symbols low).
enum LineKind { LINE_LINEAR = 1, LINE_PDF417 = 2, LINE_LOCAL = 4 };
enum LineResult { LINE_NOTHING, LINE_SYMBOL, LINE_STOP };

// The retry of a line with edges from the band profile's own extremes: the
// band means as floats and the extremes' positions, one per column.
struct LocalEdgeBuffers {
    float *samples;
    float *sharp;   // the samples sharpened
    int32_t *scratch;
    uint16_t *sums; // whole-pixel band sums
};

struct ScanState {
    DecoderContext &context;
    ImageDescription &image;
    DecodedSymbol &symbol;    // the read being made, returned when accepted
    uint8_t *profile; // null when the caller's buffer is too short
    ScanGeometry geometry;
    PresenceFn presence;
    TokenArray tokens;
    void *stacked; // the stacked-line search's state; null when PDF417 is not searched
    int32_t small;             // offset of the PDF417-only lines of sweep 0
    int32_t lineDistance;      // rows between the linear lines of sweep 0
    StatusCode failure;        // status of the last candidate that failed
    StatusCode stop;           // status of a call that ends early
    LocalEdgeBuffers local;    // null buffers: no retry with local edges
    int32_t screenRows;        // rows below a line that screening reads; 0 all
    int32_t candidates;        // start patterns dispatched on the last line searched
    int32_t localRow;          // the line whose band means local.samples and profile hold; -1 none
};

int32_t clampColumn(const ImageDescription &image, int32_t x) { return std::clamp(x, 0, image.width - 1); }

// ---- Texture screening ------------------------------------------------------

struct TokenWindow {
    int32_t first;
    int32_t count;
};

// The tokens screened: `wanted` tokens from the candidate's data, or the last
// ones of the line when fewer follow, starting on a dark token.
TokenWindow screenWindow(const ScanToken *tokens, int32_t tokenCount, int32_t dataIndex, int32_t wanted) {
    int32_t first = std::clamp(dataIndex, 0, tokenCount);
    if (tokenCount - first < wanted) first = std::max(0, tokenCount - wanted);
    if (first < tokenCount && tokens[first].light) first++;
    return {first, std::min(wanted, tokenCount - first)};
}

// Integer mean of the image row's samples between two columns.
int32_t rowMean(const ImageDescription &image, int32_t y, int32_t x0, int32_t x1) {
    const uint8_t *row = rowOf(image, y);
    int64_t sum = 0;
    for (int32_t x = x0; x <= x1; ++x) sum += row[x];
    return static_cast<int32_t>(sum / (x1 - x0 + 1));
}

// Bars run straight down: each token's mean level barely changes over the
// rows [ya, yb).
bool rowsConsistent(const ImageDescription &image, const ScanToken *window, int32_t n, int32_t ya, int32_t yb) {
    if (yb <= ya) return true;
    int64_t deviationSum = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t x0 = clampColumn(image, window[i].x0), x1 = clampColumn(image, window[i].x1);
        if (window[i].x0 > window[i].x1 || x0 > x1) return false;
        int64_t sum = 0, sumSquares = 0;
        for (int32_t y = yb - 1; y >= ya; --y) {
            int64_t mean = rowMean(image, y, x0, x1);
            sum += mean;
            sumSquares += mean * mean;
        }
        int64_t mean = sum / (yb - ya), meanSquares = sumSquares / (yb - ya);
        auto deviation = static_cast<int32_t>(std::sqrt(static_cast<double>(std::llabs(meanSquares - mean * mean))));
        if (deviation >= SCREEN_MAX_DEVIATION) return false;
        deviationSum += deviation;
    }
    return deviationSum <= int64_t{SCREEN_MEAN_DEVIATION} * n;
}

// The level steps between neighbouring tokens must be well above the sample
// to sample variation inside the tokens: printed bars, not paper or print
// texture.
bool standsOutOfTexture(const ImageDescription &image, const uint8_t *profile, const ScanToken *window, int32_t n) {
    int64_t contrast = 0, textureSum = 0, textured = 0;
    int32_t previousMean = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t x0 = clampColumn(image, window[i].x0), x1 = clampColumn(image, window[i].x1);
        if (window[i].x0 > window[i].x1 || x0 > x1) return false;
        int64_t sum = 0, steps = 0;
        for (int32_t x = x0; x <= x1; ++x) sum += profile[x];
        for (int32_t x = x0; x < x1; ++x) steps += std::abs(profile[x + 1] - profile[x]);
        auto mean = static_cast<int32_t>(sum / (x1 - x0 + 1));
        if (i > 0) contrast += std::abs(mean - previousMean);
        previousMean = mean;
        if (x1 > x0) {
            textureSum += steps / (x1 - x0);
            textured++;
        }
    }
    if (textured == 0) return false;
    // contrast / n >= 3/2 * (textureSum / textured), without the divisions.
    return 2 * contrast * textured >= 3 * textureSum * n;
}

int64_t tokenWidthSum(const ScanToken *tokens, int32_t tokenCount, int32_t from, int32_t to) {
    int64_t sum = 0;
    for (int32_t i = std::max(0, from); i < std::min(to, tokenCount); ++i) sum += tokens[i].width;
    return sum;
}

// Number of the rows [ya, ya + ITF_ROWS) on which column x is flat both
// downwards and to the right.
int32_t flatRows(const ImageDescription &image, int32_t x, int32_t ya) {
    int32_t flat = 0;
    for (int32_t y = ya; y < ya + ITF_ROWS; ++y) {
        const uint8_t *row = rowOf(image, y), *below = rowOf(image, y + 1);
        if (std::abs(below[x] - row[x]) < ITF_FLAT_STEP && std::abs(row[x + 1] - row[x]) < ITF_FLAT_STEP) flat++;
    }
    return flat;
}

// A start pattern of narrow elements (Interleaved 2 of 5) on a two-level
// image is easily matched by dithering or halftone dots, whose columns are
// flat on some rows and broken on others.
StatusCode screenDithering(const ImageDescription &image, const ScanToken *tokens, int32_t tokenCount,
                            const ScanCandidate &candidate, TokenWindow window, int32_t ya) {
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    int32_t startElements = row != nullptr ? row->startElements : 0;
    if (tokenCount - window.first < ITF_MIN_TOKENS || window.count < 1) return STATUS_FAILED;
    int32_t data = candidate.dataIndex;
    if (data < 0 || data + ITF_FIRST_PAIR > tokenCount) return STATUS_FAILED;
    int64_t start = tokenWidthSum(tokens, tokenCount, data - startElements, data);
    int64_t firstPair = tokenWidthSum(tokens, tokenCount, data, data + ITF_FIRST_PAIR);
    if (2 * start > firstPair) return STATUS_FAILED;
    if (ya < 1 || int64_t{ya} + ITF_ROWS >= int64_t{image.height} - 2) return STATUS_OUT_OF_RANGE;
    int32_t xFirst = tokens[window.first].x0;
    int32_t xLast = tokens[window.first + window.count - 1].x1;
    xLast = static_cast<int32_t>(std::min<int64_t>(xLast, int64_t{xFirst} + ITF_MAX_COLUMNS - 1));
    for (int32_t x = xFirst; x <= xLast; ++x) {
        if (x < 1 || x > image.width - 3) return STATUS_FAILED;
        int32_t flat = flatRows(image, x, ya);
        if (flat >= ITF_TEXTURE_LOW && flat <= ITF_TEXTURE_HIGH) return STATUS_FAILED;
    }
    return STATUS_OK;
}

// ---- Height -------------------------------------------------------------------

// The light tokens show something lighter than the dark threshold on row y,
// the dark tokens something darker than the light threshold.
bool tokensPlausible(const ImageDescription &image, const ScanToken *tokens, int32_t from, int32_t to,
                     const ScanLine &line, int32_t y) {
    const uint8_t *row = rowOf(image, y);
    for (int32_t i = from; i < to; ++i) {
        int32_t x0 = clampColumn(image, tokens[i].x0), x1 = clampColumn(image, tokens[i].x1);
        bool plausible = false;
        for (int32_t x = x0; x <= x1 && !plausible; ++x)
            plausible = tokens[i].light ? row[x] > line.dark : row[x] < line.light;
        if (!plausible) return false;
    }
    return true;
}

struct PatternRanges {
    int32_t startFrom, startTo; // the start pattern's tokens
    int32_t endFrom, endTo;     // the end pattern's tokens
};

PatternRanges patternRanges(const ScanToken *tokens, int32_t tokenCount, const ScanCandidate &candidate) {
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    int32_t startElements = row != nullptr ? row->startElements : 0;
    int32_t endElements = row != nullptr ? row->endElements : 0;
    auto clampIndex = [&](int64_t i) { return static_cast<int32_t>(std::clamp<int64_t>(i, 0, tokenCount)); };
    int64_t end = trailingTokenIndex(tokens, tokenCount, candidate);
    return {clampIndex(int64_t{candidate.dataIndex} - startElements), clampIndex(candidate.dataIndex),
            clampIndex(end - endElements), clampIndex(end)};
}

// The row from which the height is traced: the middle of the band of the
// first row near the line on which the start and end patterns can be seen.
int32_t referenceRow(const ImageDescription &image, int32_t lineRow, const ScanToken *tokens, int32_t tokenCount,
                     const ScanCandidate &candidate, const ScanLine &line, int32_t bandHeight) {
    const int32_t offsets[] = {0, bandHeight / 2, bandHeight, -bandHeight / 2, -bandHeight};
    PatternRanges ranges = patternRanges(tokens, tokenCount, candidate);
    int32_t chosen = lineRow;
    for (int32_t offset : offsets) {
        int64_t y = int64_t{lineRow} + offset;
        if (y < 0 || y >= image.height) break;
        auto row = static_cast<int32_t>(y);
        if (tokensPlausible(image, tokens, ranges.startFrom, ranges.startTo, line, row) &&
            tokensPlausible(image, tokens, ranges.endFrom, ranges.endTo, line, row)) {
            chosen = row;
            break;
        }
    }
    return saturatedInt32(std::clamp<int64_t>(int64_t{chosen} + bandHeight / 2, 0, image.height - 1));
}

struct HeightTrace {
    const ImageDescription &image;
    int32_t x0, n;
    CentredLine reference; // the reference row, shared by both directions
    CentredLine spare[2];
};

// Steps from the reference row by `step` rows while every row keeps its
// contrast and still looks like the row before it; returns the first row
// that does not, or the image edge.
int32_t traceEdge(HeightTrace &trace, int32_t yref, int32_t step) {
    const ImageDescription &image = trace.image;
    const CentredLine *previous = &trace.reference;
    int which = 0;
    for (int64_t y = int64_t{yref} + step; step < 0 ? y >= 1 : y < image.height - 1; y += step) {
        CentredLine &current = trace.spare[which];
        loadCentred(rowOf(image, static_cast<int32_t>(y)) + trace.x0, 1, trace.n, current);
        if (!lineContinues(*previous, current, trace.n)) return static_cast<int32_t>(y);
        previous = &current;
        which ^= 1;
    }
    return step < 0 ? 0 : image.height - 1;
}

// ---- The sweeps -----------------------------------------------------------------

bool lineUsable(const ScanState &s, int64_t y) {
    return y >= 0 && y + s.geometry.band.bandHeight < s.image.height;
}

// Tokenizes row y into the token array: the edge tokenizer on linear lines,
// the run extractor on PDF417-only lines. A line that cannot be tokenized is
// reported and ends the call.
bool tokenizeLine(ScanState &s, ScanLine &line, int32_t y, int kinds) {
    const DecoderContext &context = s.context;
    // Thresholds start from the context on every line: automatic ones are
    // computed per line and written back into the request only.
    line = {0, y, s.image.width - 1, y, context.thresholdAutoMask, context.darkThreshold, context.lightThreshold};
    int32_t count = 0;
    StatusCode status = STATUS_OUT_OF_RANGE;
    if (s.profile == nullptr) {
        status = STATUS_NULL_POINTER;
    } else if (y >= 0 && y < s.image.height - 1) {
        if (kinds & LINE_LINEAR)
            status = tokenizeScanline(line, s.image, s.geometry.band, s.tokens.data, s.tokens.capacity, &count,
                                      s.profile, s.presence);
        else
            status = extractRuns(scanThresholdsOf(context), line, s.image, s.tokens.capacity, s.tokens.data, &count);
    }
    s.screenRows = 0;
    s.localRow = -1;
    if (status == STATUS_OK) {
        s.tokens.count = std::clamp(count, 0, s.tokens.capacity);
        return true;
    }
    s.tokens.count = 0;
    if (!(kinds & LINE_PDF417)) diagnosticsIncrement(DIAG_UNTOKENIZED_LINES);
    s.stop = STATUS_FAILED;
    return false;
}

// Dispatches, screens and decodes the candidates of the tokenized line until
// one decodes; true with that candidate.
bool findLinearSymbol(ScanState &s, ScanCandidate &candidate) {
    // The lines run from border to border.
    candidate.openEnds = OPEN_START | OPEN_END;
    s.candidates = 0;
    if (s.tokens.count < SCAN_MIN_LINEAR_TOKENS) {
        candidate = {};
        return false;
    }
    return searchCandidates(s.context, s.tokens, candidate, [&](const LinearSymbologyDescriptor &) {
        s.candidates++;
        StatusCode status =
            screenCandidate(s.image, s.tokens.data, s.tokens.count, candidate, s.profile, s.screenRows);
        if (status == STATUS_OK) {
            status = decodeCandidate(s.context, s.image, s.tokens, candidate, s.profile, s.symbol);
            if (status == STATUS_OK) return CANDIDATE_TAKEN;
            s.failure = status > STATUS_FAILED ? status : STATUS_FAILED;
        } else {
            // Screening only rules out this candidate; a window that runs off
            // the image is no failure of the scan.
            s.failure = STATUS_FAILED;
        }
        return CANDIDATE_NEXT;
    });
}

// The linear search of one line. A symbology with too little structure to
// trust one line (the row's secondLine) must read a symbol on the line just
// below too, and that symbol is the one taken. `line` becomes the line that
// read it.
LineResult searchLinearLine(ScanState &s, ScanLine &line, ScanCandidate &candidate, bool &tokensReplaced) {
    if (!findLinearSymbol(s, candidate)) return LINE_NOTHING;
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    if (row == nullptr || !row->secondLine) return LINE_SYMBOL;
    symbolClear(s.symbol);
    tokensReplaced = true;
    ScanLine below{};
    if (!tokenizeLine(s, below, line.y + 1, LINE_LINEAR)) return LINE_STOP;
    if (!findLinearSymbol(s, candidate)) return LINE_NOTHING;
    line = below;
    return LINE_SYMBOL;
}

// Where the next call starts: on this line again, since the symbol is
// painted out, or a line further when the symbol reaches the right border.
int32_t continuationRow(const ScanState &s, int32_t row, int32_t rightEdge, int32_t lineDistance) {
    int64_t next = row;
    if (rightEdge > s.image.width - SCAN_RIGHT_BORDER) next += lineDistance;
    return saturatedInt32(next);
}

LineResult acceptLinearSymbol(ScanState &s, const ScanLine &line, const ScanCandidate &candidate) {
    Point *corners = s.symbol.corners;
    StatusCode status =
        measureSymbolHeight(s.image, s.tokens.data, s.tokens.count, candidate, line, s.geometry.band, corners);
    if (status == STATUS_NO_MEMORY) {
        s.stop = STATUS_NO_MEMORY;
        return LINE_STOP;
    }
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    applyMinimumHeight(corners, row != nullptr ? row->minHeightRatio : 0.0f, s.image.resolutionY, s.image.height);
    s.image.scanRow = continuationRow(s, line.y, corners[P1].x, s.lineDistance);
    return LINE_SYMBOL;
}

LineResult searchPdf417Line(ScanState &s, int32_t y, bool edgeTokens) {
    if (s.tokens.count < SCAN_MIN_PDF417_TOKENS) return LINE_NOTHING;
    if (edgeTokens) {
        for (int32_t i = 0; i < s.tokens.count; ++i) s.tokens.data[i].width >>= SCAN_WIDTH_TO_PIXELS_SHIFT;
    }
    StatusCode status =
        s.context.stackedLineSearch->offer(s.context, s.image, s.stacked, s.tokens.data, s.tokens.count, s.symbol);
    if (status == STATUS_NO_MEMORY) {
        s.stop = STATUS_NO_MEMORY;
        return LINE_STOP;
    }
    if (status != STATUS_OK) return LINE_NOTHING;
    s.image.scanRow = continuationRow(s, y, s.symbol.corners[P1].x, s.small);
    return LINE_SYMBOL;
}

// ---- Retry with local edges ------------------------------------------------------

// Blur keeps narrow bars from the dark threshold, and light falling off
// across a symbol puts one line's thresholds wrong at one of its ends. The
// retry places every edge halfway between the extremes around it, as the
// omnidirectional locator does, over the same band of rows.
constexpr int32_t LOCAL_MIN_TOKENS = SCAN_MIN_LINEAR_TOKENS;
// A short band: symbols only a few rows high (a strip cut from a label) keep
// their contrast in it.
constexpr int32_t LOCAL_BAND_STEPS = 2;
// Code 39, Interleaved 2 of 5 and Codabar carry no mandatory check: on
// retried lines a second line this far away must read the same data.
constexpr int32_t LOCAL_CONFIRM_MIN_OFFSET = 3;

// The band's contrast, from the 2nd to the 98th percentile of its means as
// the locator's tokenizer measures it; lines below its minimum are skipped
// before any float work.
constexpr int32_t LOCAL_MIN_CONTRAST = 40;

constexpr int32_t LOCAL_MAX_ROWS = LOCAL_BAND_STEPS + 1;

bool bandHasContrast(const uint16_t *sums, int32_t width, int32_t rows) {
    uint32_t histogram[255 * LOCAL_MAX_ROWS + 1] = {};
    for (int32_t x = 0; x < width; ++x) histogram[sums[x]]++;
    const uint32_t lowCount = static_cast<uint32_t>(width / 50), highCount = static_cast<uint32_t>(width - width / 50);
    int32_t low = -1, high = 255 * rows;
    uint32_t seen = 0;
    for (int32_t k = 0; k <= 255 * rows; ++k) {
        seen += histogram[k];
        if (low < 0 && seen > lowCount) low = k;
        if (seen >= highCount) {
            high = k;
            break;
        }
    }
    return high - low >= LOCAL_MIN_CONTRAST * rows;
}

// Unsharp masking (sharpenProfile): a 5-sample neighbourhood, the
// difference to its mean added one and a half times.
constexpr int32_t SHARPEN_RADIUS = 2;
constexpr float SHARPEN_GAIN = 1.5f;

bool tokenizeLocalEdges(ScanState &s, int32_t y, bool sharpened) {
    const ImageDescription &image = s.image;
    const ScanBand &band = s.geometry.band;
    const int32_t step = std::max(1, band.bandStep);
    const int32_t last = std::min(y + std::min(band.bandHeight, LOCAL_BAND_STEPS * step), image.height - 1);
    const int32_t rows = (last - y) / step + 1;
    const int32_t width = image.width;
    s.tokens.count = 0;
    s.candidates = 0;
    // The sharpened retry of a line follows its plain one, whose means
    // (and profile) are still there unless a confirmation line took them.
    if (s.localRow != y) {
        s.localRow = -1;
        // Whole-pixel sums first (they vectorise); the float means only for a
        // line with contrast.
        uint16_t *sums = s.local.sums;
        const uint8_t *top = rowOf(image, y);
        for (int32_t x = 0; x < width; ++x) sums[x] = top[x];
        for (int32_t r = 1; r < rows; ++r) {
            const uint8_t *row = rowOf(image, y + r * step);
            for (int32_t x = 0; x < width; ++x) sums[x] = static_cast<uint16_t>(sums[x] + row[x]);
        }
        if (!bandHasContrast(sums, width, rows)) return false;
        const float scale = 1.0f / static_cast<float>(rows);
        for (int32_t x = 0; x < width; ++x) {
            s.local.samples[x] = static_cast<float>(sums[x]) * scale;
            s.profile[x] = static_cast<uint8_t>(s.local.samples[x] + 0.5f);
        }
        s.localRow = y;
    }
    s.screenRows = rows;
    if (sharpened) sharpenProfile(s.local.samples, s.local.sharp, width);
    int32_t count = omniTokenizeProfile(sharpened ? s.local.sharp : s.local.samples, width, 1000, s.tokens.data,
                                        s.tokens.capacity, s.local.scratch);
    for (int32_t i = 0; i < count; ++i) s.tokens.data[i].y0 = s.tokens.data[i].y1 = y;
    s.tokens.count = std::clamp(count, 0, s.tokens.capacity);
    return s.tokens.count >= LOCAL_MIN_TOKENS;
}

// The retry of one line; a weakly structured symbol must be read alike on a
// line a little below (or above, at the image's foot). `line` becomes the
// line that read it.
LineResult searchLocalEdgeLine(ScanState &s, ScanLine &line, ScanCandidate &candidate, bool sharpened) {
    if (s.local.samples == nullptr || !tokenizeLocalEdges(s, line.y, sharpened) || !findLinearSymbol(s, candidate))
        return LINE_NOTHING;
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    if (row == nullptr || row->checkCharacter) return LINE_SYMBOL;
    SavedRead first;
    if (!saveRead(s.symbol, first)) {
        s.stop = STATUS_NO_MEMORY;
        return LINE_STOP;
    }
    symbolClear(s.symbol);
    // The next band of rows, clear of the first: a symbol only a few rows
    // high still has a second line.
    int32_t offset = std::max(LOCAL_CONFIRM_MIN_OFFSET, (LOCAL_BAND_STEPS + 1) * std::max(1, s.geometry.band.bandStep));
    int32_t other = lineUsable(s, int64_t{line.y} + offset) ? line.y + offset : line.y - offset;
    if (other < 0 || !tokenizeLocalEdges(s, other, sharpened)) return LINE_NOTHING;
    ScanCandidate second{};
    if (findLinearSymbol(s, second) && sameRead(s.symbol, first)) {
        candidate = second;
        line.y = line.y2 = other;
        return LINE_SYMBOL;
    }
    symbolClear(s.symbol);
    return LINE_NOTHING;
}

LineResult scanLine(ScanState &s, int32_t y, int kinds) {
    ScanLine line{};
    if (!tokenizeLine(s, line, y, kinds)) return LINE_STOP;
    if (kinds & LINE_LINEAR) {
        ScanCandidate candidate{};
        bool tokensReplaced = false;
        LineResult result = searchLinearLine(s, line, candidate, tokensReplaced);
        if (result == LINE_NOTHING && (kinds & LINE_LOCAL)) {
            tokensReplaced = true;
            result = searchLocalEdgeLine(s, line, candidate, false);
            // Sharpened only a line that showed a start pattern but read
            // nothing: blur spoils characters more than start patterns.
            if (result == LINE_NOTHING && s.candidates > 0) result = searchLocalEdgeLine(s, line, candidate, true);
        }
        if (result == LINE_SYMBOL) return acceptLinearSymbol(s, line, candidate);
        if (result == LINE_STOP) return result;
        // A confirmation line took the token array; PDF417 searches this one.
        if ((kinds & LINE_PDF417) && tokensReplaced && !tokenizeLine(s, line, y, kinds)) return LINE_STOP;
    }
    if (kinds & LINE_PDF417) return searchPdf417Line(s, y, (kinds & LINE_LINEAR) != 0);
    return LINE_NOTHING;
}

// Sweep 0, from scanRow. With PDF417 searched, a PDF417-only line lies
// `small` rows below each linear line.
LineResult runFirstSweep(ScanState &s) {
    bool pdf417 = s.stacked != nullptr;
    int kinds = LINE_LINEAR | LINE_LOCAL | (pdf417 ? LINE_PDF417 : 0);
    for (int64_t y = std::max(0, s.image.scanRow); lineUsable(s, y) && !decodeTimeUp(); y += s.lineDistance) {
        LineResult result = scanLine(s, static_cast<int32_t>(y), kinds);
        if (result != LINE_NOTHING) return result;
        if (!pdf417 || s.small >= s.lineDistance || !lineUsable(s, y + s.small)) continue;
        result = scanLine(s, static_cast<int32_t>(y + s.small), LINE_PDF417);
        if (result != LINE_NOTHING) return result;
    }
    return LINE_NOTHING;
}

// Sweeps 1 to 3 fill in between the lines of sweep 0, linear symbols only.
// The last one is entered even when its first line is not usable, and then
// the tokenizer refuses that line.
LineResult runLaterSweep(ScanState &s, int32_t start, bool enterAlways) {
    const int32_t step = s.geometry.band.lineStep;
    if (!enterAlways && !lineUsable(s, start)) return LINE_NOTHING;
    for (int64_t y = start;; y += step) {
        LineResult result = scanLine(s, static_cast<int32_t>(y), LINE_LINEAR);
        if (result != LINE_NOTHING || !lineUsable(s, y + step) || decodeTimeUp()) return result;
    }
}

LineResult runSweeps(ScanState &s) {
    LineResult result = runFirstSweep(s);
    for (int sweep = 0; sweep < 3 && result == LINE_NOTHING; ++sweep)
        result = runLaterSweep(s, s.geometry.sweepStart[sweep], sweep == 2);
    return result;
}

// Sweep-0 spacing with PDF417: PDF417 lines are `small` apart (the line
// spacing option, scaled for high resolutions), linear lines the largest
// multiple of it within the line step.
void setPdf417Spacing(ScanState &s) {
    const ImageDescription &image = s.image;
    int64_t small = std::max(1, s.context.options->scanLineSpacing);
    int32_t m = std::min(image.resolutionX, image.resolutionY);
    if (m >= 250) small *= static_cast<int64_t>(m / 200.0 + 0.5);
    s.small = static_cast<int32_t>(std::clamp<int64_t>(small, 1, INT32_MAX));
    int32_t big = (s.geometry.band.lineStep / s.small) * s.small;
    // A spacing wider than the line step leaves the linear lines at the step.
    s.lineDistance = big > 0 ? big : s.geometry.band.lineStep;
}

} // namespace

void sharpenProfile(const float *v, float *out, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
        float sum = 0;
        int32_t taps = 0;
        for (int32_t k = std::max(0, x - SHARPEN_RADIUS); k <= std::min(n - 1, x + SHARPEN_RADIUS); ++k, ++taps)
            sum += v[k];
        out[x] = v[x] + SHARPEN_GAIN * (v[x] - sum / static_cast<float>(taps));
    }
}

ScanGeometry scanGeometry(int32_t resolutionY) {
    // r = resolutionY / 200 within 1 to 32; the line step is 20 r, the band
    // 10 r rows sampled every r rows (integer parts).
    int32_t dpi = std::clamp(resolutionY, SCAN_BASE_DPI, SCAN_MAX_DPI);
    ScanGeometry geometry{};
    geometry.band.lineStep = dpi / 10;
    geometry.band.bandHeight = dpi / 20;
    geometry.band.presenceTest = 1;
    geometry.band.bandStep = dpi / SCAN_BASE_DPI;
    int32_t unit = (geometry.band.lineStep + 10) / 20; // lineStep / 20, halves up
    geometry.sweepStart[0] = 10 * unit;
    geometry.sweepStart[1] = 8 * unit;
    geometry.sweepStart[2] = 17 * unit;
    return geometry;
}

StatusCode screenCandidate(const ImageDescription &image, const ScanToken *tokens, int32_t tokenCount,
                           const ScanCandidate &candidate, const uint8_t *profile, int32_t rowsBelow) {
    if (tokens == nullptr || profile == nullptr || tokenCount < 1 || image.width < 1 || image.height < 1)
        return STATUS_FAILED;
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    if (row == nullptr) return STATUS_FAILED;
    TokenWindow window = screenWindow(tokens, tokenCount, candidate.dataIndex, row->screenTokens);
    if (window.count < 1) return STATUS_FAILED;
    int32_t y = std::clamp(tokens[window.first].y0, 0, image.height - 1);
    int32_t ya = std::min(y + SCREEN_FIRST_ROW, image.height - 1);
    int32_t yb = std::min(y + (rowsBelow > 0 ? std::min(rowsBelow, SCREEN_LAST_ROW) : SCREEN_LAST_ROW), image.height - 1);
    if (row->ditherScreen && image.bitonal) return screenDithering(image, tokens, tokenCount, candidate, window, ya);
    const ScanToken *first = tokens + window.first;
    if (!rowsConsistent(image, first, window.count, ya, yb)) return STATUS_FAILED;
    return standsOutOfTexture(image, profile, first, window.count) ? STATUS_OK : STATUS_FAILED;
}

StatusCode decodeCandidate(const DecoderContext &context, const ImageDescription &image, TokenArray &tokens,
                           ScanCandidate &candidate, const uint8_t *profile, DecodedSymbol &symbol) {
    DecodeRequest request{};
    StatusCode status = decodeLinearCandidate(context, image, tokens.data, tokens.count, candidate, request, symbol);
    // A decode that got far into the symbol before failing may have met a
    // blurred or unevenly lit stretch: rebuild the tokens from the start
    // pattern on with levels taken from the symbol itself, and try once more.
    if (status == STATUS_OK || status == STATUS_NO_MEMORY || image.bitonal ||
        candidate.tokensUsed < RETRY_MIN_TOKENS)
        return status;
    int64_t failIndex = std::clamp<int64_t>(int64_t{candidate.dataIndex} + candidate.tokensUsed, 0, tokens.count - 1);
    int32_t count = tokens.count;
    if (retokenizeTail(static_cast<int32_t>(failIndex), image, tokens.data, tokens.capacity, &count,
                       candidate.dataIndex, profile) != STATUS_OK)
        return status;
    tokens.count = std::clamp(count, candidate.dataIndex, tokens.capacity);
    return decodeLinearCandidate(context, image, tokens.data, tokens.count, candidate, request, symbol);
}

StatusCode measureSymbolHeight(const ImageDescription &image, const ScanToken *tokens, int32_t tokenCount,
                               const ScanCandidate &candidate, const ScanLine &line, const ScanBand &band,
                               Point corners[4]) {
    if (image.width < 2 || image.height < 1) return STATUS_OUT_OF_RANGE;
    int32_t x0 = std::max(0, corners[P0].x);
    int32_t x1 = std::min(image.width - 1, corners[P1].x);
    // The row statistics need at least two samples.
    if (x1 <= x0) return STATUS_OUT_OF_RANGE;
    const int32_t n = x1 - x0 + 1;
    HeapArray<double> buffers[3];
    for (HeapArray<double> &buffer : buffers)
        if (!buffer.allocate(static_cast<std::size_t>(n))) return STATUS_NO_MEMORY;
    HeightTrace trace{image, x0, n, {buffers[0].data, 0}, {{buffers[1].data, 0}, {buffers[2].data, 0}}};
    int32_t yref = referenceRow(image, corners[P0].y, tokens, tokenCount, candidate, line, band.bandHeight);
    loadCentred(rowOf(image, yref) + x0, 1, n, trace.reference);
    int32_t top = traceEdge(trace, yref, -HEIGHT_ROW_STEP);
    int32_t bottom = traceEdge(trace, yref, HEIGHT_ROW_STEP);
    corners[P0].y = corners[P1].y = top;
    corners[P2].y = corners[P3].y = bottom;
    return STATUS_OK;
}

void applyMinimumHeight(Point c[4], float minHeightRatio, int32_t resolutionY, int32_t imageHeight) {
    int64_t width = int64_t{c[P1].x} - c[P0].x;
    int64_t height = int64_t{c[P2].y} - c[P0].y;
    int64_t minHeight = std::min<int64_t>(std::llround(MIN_HEIGHT_INCHES * resolutionY),
                                          std::llround(static_cast<double>(minHeightRatio) * width));
    if (height >= minHeight) return;
    int64_t top = std::max<int64_t>(0, c[P0].y - (minHeight - height) / 2);
    int64_t bottom = std::min<int64_t>(top + std::llround(MIN_HEIGHT_WIDENING * minHeight), imageHeight - 1);
    c[P0].y = c[P1].y = saturatedInt32(top);
    c[P2].y = c[P3].y = saturatedInt32(bottom);
}

namespace {
// The stacked-line search's state for one scan call, given back on every way
// out.
struct StackedState {
    const StackedLineSearch *search = nullptr;
    void *state = nullptr;
    StackedState() = default;
    StackedState(const StackedState &) = delete;
    StackedState &operator=(const StackedState &) = delete;
    ~StackedState() {
        if (state != nullptr) search->end(state);
    }
    // False when the search's memory cannot be had; without a search the
    // lines are not offered.
    bool begin(DecoderContext &context) {
        search = context.stackedLineSearch;
        if (search == nullptr) return true;
        state = search->begin(context);
        return state != nullptr;
    }
};
} // namespace

StatusCode scanNextLinearSymbol(DecoderContext &context, ImageDescription &image, uint8_t *profile,
                                int32_t profileLength, DecodedSymbol &symbol) {
    symbolClear(symbol);
    if (context.options == nullptr) return STATUS_FAILED;
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr) return STATUS_FAILED;
    HeapArray<ScanToken> tokens;
    if (!tokens.allocate(static_cast<std::size_t>(image.width))) return STATUS_NO_MEMORY;
    StackedState stacked;
    if (symbologyEnabled(context, SLOT_PDF417) && !stacked.begin(context)) return STATUS_NO_MEMORY;
    ScanState s{context,
                image,
                symbol,
                profileLength >= image.width ? profile : nullptr,
                scanGeometry(image.resolutionY),
                image.pixelFormat == HOST_PIXEL_BITONAL ? bitonalPresence : greyPresence,
                {tokens.data, image.width, 0},
                stacked.state,
                0,
                0,
                STATUS_FAILED,
                STATUS_FAILED,
                {nullptr, nullptr, nullptr, nullptr},
                0,
                0,
                -1};
    HeapArray<float> localSamples, localSharp;
    HeapArray<int32_t> localScratch;
    HeapArray<uint16_t> localSums;
    const auto width = static_cast<std::size_t>(image.width);
    // Without the buffers the lines are searched with the one tokenizer.
    if (s.profile != nullptr && localSamples.allocate(width) && localSharp.allocate(width) &&
        localScratch.allocate(width) && localSums.allocate(width))
        s.local = {localSamples.data, localSharp.data, localScratch.data, localSums.data};
    s.lineDistance = s.geometry.band.lineStep;
    if (s.stacked != nullptr) {
        setPdf417Spacing(s);
        meanGreyLevel(image);
    }
    const LineResult result = runSweeps(s);
    if (result == LINE_SYMBOL) return STATUS_OK;
    // A read broken off (a confirmation, the deadline) is not returned.
    symbolClear(symbol);
    return result == LINE_STOP ? s.stop : s.failure;
}

} // namespace vyko
