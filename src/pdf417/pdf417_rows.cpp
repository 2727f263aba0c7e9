#include "pdf417/pdf417_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "pdf417/pdf417_decode.h"
#include "pdf417/pdf417_ecc.h"

namespace vyko {

namespace {

constexpr int32_t INDICATOR_QUANTITIES = 30; // an indicator value is 30 * (row / 3) + quantity

// The token index of the row indicator: the pattern's own tokens come
// first, after a light token when the line begins in the quiet zone.
int32_t indicatorIndex(const SymbolInfo &info, const ScanToken *tokens) {
    if (info.linesFromInnerEdge) return tokens[0].light ? 1 : 0;
    const int32_t pattern = info.patternType == PDF417_START_PATTERN ? PDF417_START_TOKENS : PDF417_STOP_TOKENS;
    return pattern + (tokens[0].light ? 1 : 0);
}

// The row a row indicator names and the cluster it was read in; false when
// no cluster knows the indicator.
bool readIndicator(const ScanToken *indicator, int32_t patternType, int32_t &row, int32_t &cluster) {
    for (int32_t k = 0; k < PDF417_CLUSTER_COUNT; ++k) {
        const int32_t value = readCodewordTokens(indicator, k, patternType);
        if (value < 0) continue;
        row = 3 * (value / INDICATOR_QUANTITIES) + k;
        cluster = k;
        return true;
    }
    return false;
}

// Sign and magnitude of a difference, for the sweep walk.
struct Axis {
    int64_t magnitude;
    int32_t step;
};

Axis axisOf(int64_t d) { return {d >= 0 ? d : -d, d >= 0 ? 1 : -1}; }

bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

} // namespace

bool symbolInfoUsable(const SymbolInfo &info) {
    return info.rows >= PDF417_MIN_ROWS && info.rows <= PDF417_MAX_ROWS && info.cols >= PDF417_MIN_COLS &&
           info.cols <= PDF417_MAX_COLS && info.ecLevel >= 0 && info.ecLevel <= PDF417_MAX_EC_LEVEL &&
           info.primary != nullptr && info.secondary != nullptr;
}

void voteCodewordCell(CodewordCell &primary, CodewordCell &secondary, int32_t value, int32_t cluster) {
    if (primary.count == 0) {
        primary = {value, 1, cluster};
        return;
    }
    if (value == primary.value) {
        ++primary.count;
        return;
    }
    if (secondary.count != 0 && value == secondary.value) {
        // The challenger comes back: a weak leader gives way to it, a strong
        // one loses a vote.
        if (primary.count < 2) {
            secondary.value = primary.value;
            secondary.cluster = primary.cluster;
            primary = {value, 2, cluster};
        } else {
            --primary.count;
        }
        return;
    }
    if (secondary.count == 0 && primary.count >= 2) --primary.count;
    secondary = {value, 1, cluster};
}

namespace {

// The row and cluster the row indicator of a line names; false when it is
// not read or names a row outside the symbol.
bool lineRow(const SymbolInfo &info, const ScanToken *tokens, int32_t count, int32_t &row, int32_t &cluster) {
    if (tokens == nullptr || count < 1) return false;
    const int32_t base = indicatorIndex(info, tokens);
    if (count < base + PDF417_CODEWORD_ELEMENTS) return false;
    if (!readIndicator(tokens + base, info.patternType, row, cluster)) return false;
    return row < PDF417_INDICATOR_ROWS && row < info.rows;
}

} // namespace

void readCodewordRow(SymbolInfo &info, const ScanToken *tokens, int32_t count) {
    if (tokens == nullptr || count < 1 || !symbolInfoUsable(info)) return;
    int32_t row = 0, cluster = 0;
    if (!lineRow(info, tokens, count, row, cluster)) return;
    const int32_t base = indicatorIndex(info, tokens);
    // Every codeword needs the token after it: its last space must have ended.
    if (count <= base + 2 * PDF417_CODEWORD_ELEMENTS) return;
    for (int32_t c = 0; c < info.cols; ++c) {
        const int32_t first = base + PDF417_CODEWORD_ELEMENTS * (c + 1);
        const int32_t value = readCodewordTokens(tokens + first, cluster, info.patternType);
        if (value >= 0) {
            const std::size_t cell = static_cast<std::size_t>(row) * info.cols + c;
            voteCodewordCell(info.primary[cell], info.secondary[cell], value, cluster);
        }
        if (count <= first + 2 * PDF417_CODEWORD_ELEMENTS) break;
    }
}

StatusCode sweepCodewordRows(Point sweepTo, const ImageDescription &image, const ScanThresholds &thresholds,
                             RunScanner scanner, Point sweepFrom, Point dirFrom, Point dirTo, SymbolInfo &info,
                             bool gridFlag, DecodedSymbol &symbol) {
    if (scanner == nullptr || !symbolInfoUsable(info)) return STATUS_FAILED;
    if (!pdf417ImageReadable(image)) return STATUS_FAILED;
    const int32_t capacity = pdf417RowTokenCapacity(info.cols);
    HeapArray<ScanToken> tokens;
    if (!tokens.allocate(static_cast<std::size_t>(capacity))) return STATUS_NO_MEMORY;

    const int64_t scale = gridFlag && isGridScanner(scanner) ? 2 : 1;
    int64_t x = scale * sweepFrom.x, y = scale * sweepFrom.y;
    const Axis ax = axisOf(scale * sweepTo.x - x), ay = axisOf(scale * sweepTo.y - y);
    const bool yMajor = ax.magnitude <= ay.magnitude;
    const Axis major = yMajor ? ay : ax, minor = yMajor ? ax : ay;
    int64_t &majorCoord = yMajor ? y : x, &minorCoord = yMajor ? x : y;
    int64_t error = 2 * minor.magnitude - major.magnitude;
    // The sweep points are traced corners near the image; a walk longer than
    // the image could ever need is cut short.
    const int64_t limit = 2 * scale * (int64_t{image.width} + image.height) + 64;
    const int64_t steps = std::min(major.magnitude, limit);
    for (int64_t i = 0; i < steps; ++i) {
        if (error >= 0) {
            minorCoord += minor.step;
            error -= 2 * major.magnitude;
        }
        if (fitsInt32(x) && fitsInt32(y)) {
            const LineScanParams params{dirFrom.x, dirFrom.y, dirTo.x, dirTo.y, static_cast<int32_t>(x),
                                        static_cast<int32_t>(y)};
            // The tokens up to the row indicator come out the same from a
            // shorter scan: a line whose indicator names no row of the
            // symbol votes nothing and is not scanned further.
            int32_t count = 0, row = 0, cluster = 0;
            if (scanner(image, params, PDF417_INDICATOR_TOKENS, tokens.data, thresholds, &count) == STATUS_OK &&
                lineRow(info, tokens.data, std::min(count, PDF417_INDICATOR_TOKENS), row, cluster) &&
                scanner(image, params, capacity, tokens.data, thresholds, &count) == STATUS_OK &&
                count >= PDF417_ROW_MIN_TOKENS)
                readCodewordRow(info, tokens.data, std::min(count, capacity));
        }
        majorCoord += major.step;
        error += 2 * minor.magnitude;
    }
    tokens.reset();
    return assembleAndCorrect(info, symbol);
}

StatusCode assembleAndCorrect(const SymbolInfo &info, DecodedSymbol &symbol) {
    if (!symbolInfoUsable(info)) return STATUS_FAILED;
    const int32_t n = info.rows * info.cols;
    const int32_t k = pdf417CheckCodewordCount(info.ecLevel);
    // GF(929) numbers no more than 928 positions; the standard allows no
    // larger symbol.
    if (k < 0 || k >= n || n > PDF417_MAX_CODEWORDS) return STATUS_FAILED;
    HeapArray<int32_t> codewords, erasures;
    if (!codewords.allocate(static_cast<std::size_t>(n)) || !erasures.allocate(static_cast<std::size_t>(n)))
        return STATUS_NO_MEMORY;
    int32_t erased = 0;
    for (int32_t r = 0; r < info.rows; ++r) {
        for (int32_t j = 0; j < info.cols; ++j) {
            // A symbol read from its stop pattern was read from the right.
            const int32_t c = info.patternType == PDF417_START_PATTERN ? j : info.cols - 1 - j;
            const CodewordCell &cell = info.primary[static_cast<std::size_t>(r) * info.cols + c];
            const int32_t index = r * info.cols + j;
            codewords[static_cast<std::size_t>(index)] = cell.count > 0 ? cell.value : 0;
            if (cell.count == 0) erasures[static_cast<std::size_t>(erased++)] = index;
        }
    }
    const StatusCode corrected = pdf417CorrectSymbol(codewords.data, n, info.ecLevel, erasures.data, erased);
    if (corrected != STATUS_OK) return corrected;
    return decodePdf417Data(symbol, codewords.data, n);
}

} // namespace vyko
