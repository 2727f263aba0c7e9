// The ECC 200 symbol sizes of Data Matrix (ISO/IEC 16022, Table 7): 24
// square and 6 rectangular symbols, and the 18 rectangular extension sizes
// (DMRE, ISO/IEC 21471), with their data regions, mapping matrix,
// codeword totals and Reed-Solomon block structure.
#pragma once

#include <cstdint>

namespace vyko {

constexpr int32_t DM_SQUARE_SIZE_COUNT = 24;
constexpr int32_t DM_RECTANGULAR_SIZE_COUNT = 6;
constexpr int32_t DM_EXTENDED_SIZE_COUNT = 18;
constexpr int32_t DM_SIZE_COUNT = DM_SQUARE_SIZE_COUNT + DM_RECTANGULAR_SIZE_COUNT + DM_EXTENDED_SIZE_COUNT;
constexpr int32_t DM_MAX_SYMBOL_SIDE = 144;
constexpr int32_t DM_MAX_MAPPING_SIDE = 132;
constexpr int32_t DM_MAX_DATA_CODEWORDS = 1558;  // 144 x 144
constexpr int32_t DM_MAX_TOTAL_CODEWORDS = 2178; // 144 x 144: 1558 data + 620 error correction
constexpr int32_t DM_MAX_BLOCKS = 10;

// One row of the size table. The mapping matrix is the symbol without its
// finder, timing and alignment patterns: the data regions joined, regionsDown
// by regionsAcross of them. Data codewords are interleaved over the blocks
// (codeword i belongs to block i mod blocks), and so are the error correction
// codewords; every block carries ecPerBlock of them.
struct SymbolSizeEntry {
    int32_t symbolRows;
    int32_t symbolColumns;
    int32_t regionRows;     // one data region, without its two-module border
    int32_t regionColumns;
    int32_t regionsDown;    // data regions stacked vertically
    int32_t regionsAcross;  // data regions side by side
    int32_t mappingRows;    // regionsDown * regionRows
    int32_t mappingColumns; // regionsAcross * regionColumns
    int32_t dataCodewords;  // all data codewords of the symbol
    int32_t dataPerBlock;   // of the longest block: 144 x 144 has eight blocks of 156 and two of 155
    int32_t ecPerBlock;
    int32_t regions;        // regionsDown * regionsAcross
    int32_t blocks;
};

// Squares by increasing size, then the rectangles 8x18, 8x32, 12x26, 12x36,
// 16x36, 16x48, then the extension sizes 8x48 to 26x64 by rows, then
// columns.
extern const SymbolSizeEntry DM_SYMBOL_SIZES[DM_SIZE_COUNT];

// The row of a symbol of rows x columns modules, or null.
const SymbolSizeEntry *findSymbolSize(int32_t symbolRows, int32_t symbolColumns);

// The row whose mapping matrix is rows x columns, or null.
const SymbolSizeEntry *findSymbolSizeByMapping(int32_t mappingRows, int32_t mappingColumns);

// Codewords placed in the symbol: (mapping rows * mapping columns) / 8, which
// equals data + blocks * ecPerBlock (the few left-over modules of some sizes
// are the fixed corner pattern).
int32_t symbolTotalCodewords(const SymbolSizeEntry &size);

// Data codewords of block b (0 to blocks - 1): the count of data positions
// b, b + blocks, b + 2 * blocks, ... below dataCodewords. 0 for a block out of
// range.
int32_t blockDataCodewords(const SymbolSizeEntry &size, int32_t block);

} // namespace vyko
