// PDF417 codeword rows: scan lines swept across the symbol parallel to its
// rows each name their row through the row indicator beside the pattern and
// vote their codewords into a matrix of rows x cols cells; the matrix is then
// read out as the symbol's codeword sequence, empty cells as erasures,
// corrected over GF(929) and decoded.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/symbol.h"
#include "runs/tokens.h"
#include "pdf417/pdf417_outline.h"
#include "pdf417/pdf417_runs.h"

namespace vyko {

// One voted cell. The primary matrix holds the leading value of each cell,
// the secondary its challenger.
struct CodewordCell {
    int32_t value;   // 0 .. 928
    int32_t count;   // votes; 0 = empty
    int32_t cluster; // cluster table index of the row that voted
};

// Tokens of one codeword row line: the pattern, the row indicator, up to 30
// codewords, the far indicator and pattern, and a margin.
constexpr int32_t PDF417_ROW_EXTRA_TOKENS = 26;
// A line shorter than the pattern and the row indicator tells nothing.
constexpr int32_t PDF417_ROW_MIN_TOKENS = 16;

inline int32_t pdf417RowTokenCapacity(int32_t cols) {
    return cols * PDF417_CODEWORD_ELEMENTS + PDF417_ROW_EXTRA_TOKENS;
}

// True when info names a symbol the matrices can hold: rows 3 .. 90,
// cols 1 .. 30, level 0 .. 8 and both matrices present.
bool symbolInfoUsable(const SymbolInfo &info);

// One vote of value w from a row of cluster k into a cell and its
// challenger: the value that keeps winning stays in the primary cell.
void voteCodewordCell(CodewordCell &primary, CodewordCell &secondary, int32_t value, int32_t cluster);

// Reads one scan line that begins in the quiet zone or on the pattern's
// outer bar: its row indicator names the row, and every codeword followed by
// a further token votes into the row's cells. A line whose indicator is not
// read, or names a row outside the symbol, votes nothing.
void readCodewordRow(SymbolInfo &info, const ScanToken *tokens, int32_t count);

// Sweeps lines from sweepFrom towards sweepTo (sweepTo itself excluded),
// each scanned in the direction dirFrom -> dirTo with `scanner`, reads them
// into the matrices and then assembles and corrects the symbol. With
// gridFlag and a grid scanner the sweep points are pixel coordinates to be
// doubled onto the half-pixel grid. Returns assembleAndCorrect's status, or
// STATUS_NO_MEMORY when the line's tokens cannot be allocated.
StatusCode sweepCodewordRows(Point sweepTo, const ImageDescription &image, const ScanThresholds &thresholds,
                             RunScanner scanner, Point sweepFrom, Point dirFrom, Point dirTo, SymbolInfo &info,
                             bool gridFlag, DecodedSymbol &symbol);

// Reads the primary matrix out row by row (column 0 first after a start
// pattern, the last column first after a stop pattern), empty cells as
// erasures, corrects it and decodes the data into `symbol`. STATUS_OK
// when a symbol was decoded; STATUS_FAILED when there are too many erasures,
// the correction fails or the length descriptor disagrees;
// STATUS_NO_MEMORY.
StatusCode assembleAndCorrect(const SymbolInfo &info, DecodedSymbol &symbol);

} // namespace vyko
