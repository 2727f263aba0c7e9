/*
 * Holds the constant table of symbol sizes and the linear searches and small calculations over it.
 * Each row is built from its listed values, with the mapping dimensions, region count and longest
 * block derived from them. Both lookups return a pointer into the table, or null, and that row is
 * what the two codeword functions take.
 */
#include "matrix/datamatrix/dm_sizes.h"

namespace vyko {

namespace {

// One row from the values the standard lists; the derived columns follow.
constexpr SymbolSizeEntry sizeRow(int32_t rows, int32_t columns, int32_t regionRows, int32_t regionColumns,
                                  int32_t regionsDown, int32_t regionsAcross, int32_t dataCodewords,
                                  int32_t ecPerBlock, int32_t blocks) {
    // Braces fill the fields by position, so this order must follow the struct's declaration; all
    // are int32_t, and a swap would still compile. The block length is rounded up: for 144 x 144,
    // (1558 + 9) / 10 gives 156.
    return SymbolSizeEntry{rows,
                           columns,
                           regionRows,
                           regionColumns,
                           regionsDown,
                           regionsAcross,
                           regionsDown * regionRows,
                           regionsAcross * regionColumns,
                           dataCodewords,
                           (dataCodewords + blocks - 1) / blocks,
                           ecPerBlock,
                           regionsDown * regionsAcross,
                           blocks};
}

} // namespace

// The array bound does not catch a missing row: the rest would be zero-filled, and a search for 0
// x 0 would then match. Every row must satisfy data + blocks * EC = mapping area / 8, as 52 x 52
// does: 204 + 2 * 42 = 288 = 48 * 48 / 8.
const SymbolSizeEntry DM_SYMBOL_SIZES[DM_SIZE_COUNT] = {
    // rows, columns, region rows, region columns, regions down, across, data, EC per block, blocks
    sizeRow(10, 10, 8, 8, 1, 1, 3, 5, 1),
    sizeRow(12, 12, 10, 10, 1, 1, 5, 7, 1),
    sizeRow(14, 14, 12, 12, 1, 1, 8, 10, 1),
    sizeRow(16, 16, 14, 14, 1, 1, 12, 12, 1),
    sizeRow(18, 18, 16, 16, 1, 1, 18, 14, 1),
    sizeRow(20, 20, 18, 18, 1, 1, 22, 18, 1),
    sizeRow(22, 22, 20, 20, 1, 1, 30, 20, 1),
    sizeRow(24, 24, 22, 22, 1, 1, 36, 24, 1),
    sizeRow(26, 26, 24, 24, 1, 1, 44, 28, 1),
    sizeRow(32, 32, 14, 14, 2, 2, 62, 36, 1),
    sizeRow(36, 36, 16, 16, 2, 2, 86, 42, 1),
    sizeRow(40, 40, 18, 18, 2, 2, 114, 48, 1),
    sizeRow(44, 44, 20, 20, 2, 2, 144, 56, 1),
    sizeRow(48, 48, 22, 22, 2, 2, 174, 68, 1),
    sizeRow(52, 52, 24, 24, 2, 2, 204, 42, 2),
    sizeRow(64, 64, 14, 14, 4, 4, 280, 56, 2),
    sizeRow(72, 72, 16, 16, 4, 4, 368, 36, 4),
    sizeRow(80, 80, 18, 18, 4, 4, 456, 48, 4),
    sizeRow(88, 88, 20, 20, 4, 4, 576, 56, 4),
    sizeRow(96, 96, 22, 22, 4, 4, 696, 68, 4),
    sizeRow(104, 104, 24, 24, 4, 4, 816, 56, 6),
    sizeRow(120, 120, 18, 18, 6, 6, 1050, 68, 6),
    sizeRow(132, 132, 20, 20, 6, 6, 1304, 62, 8),
    sizeRow(144, 144, 22, 22, 6, 6, 1558, 62, 10),
    sizeRow(8, 18, 6, 16, 1, 1, 5, 7, 1),
    sizeRow(8, 32, 6, 14, 1, 2, 10, 11, 1),
    sizeRow(12, 26, 10, 24, 1, 1, 16, 14, 1),
    sizeRow(12, 36, 10, 16, 1, 2, 22, 18, 1),
    sizeRow(16, 36, 14, 16, 1, 2, 32, 24, 1),
    sizeRow(16, 48, 14, 22, 1, 2, 49, 28, 1),
    // The rectangular extension (DMRE).
    sizeRow(8, 48, 6, 22, 1, 2, 18, 15, 1),
    sizeRow(8, 64, 6, 14, 1, 4, 24, 18, 1),
    sizeRow(8, 80, 6, 18, 1, 4, 32, 22, 1),
    sizeRow(8, 96, 6, 22, 1, 4, 38, 28, 1),
    sizeRow(8, 120, 6, 18, 1, 6, 49, 32, 1),
    sizeRow(8, 144, 6, 22, 1, 6, 63, 36, 1),
    sizeRow(12, 64, 10, 14, 1, 4, 43, 27, 1),
    sizeRow(12, 88, 10, 20, 1, 4, 64, 36, 1),
    sizeRow(16, 64, 14, 14, 1, 4, 62, 36, 1),
    sizeRow(20, 36, 18, 16, 1, 2, 44, 28, 1),
    sizeRow(20, 44, 18, 20, 1, 2, 56, 34, 1),
    sizeRow(20, 64, 18, 14, 1, 4, 84, 42, 1),
    sizeRow(22, 48, 20, 22, 1, 2, 72, 38, 1),
    sizeRow(24, 48, 22, 22, 1, 2, 80, 41, 1),
    sizeRow(24, 64, 22, 14, 1, 4, 108, 46, 1),
    sizeRow(26, 40, 24, 18, 1, 2, 70, 38, 1),
    sizeRow(26, 48, 24, 22, 1, 2, 90, 42, 1),
    sizeRow(26, 64, 24, 14, 1, 4, 118, 50, 1),
};

const SymbolSizeEntry *findSymbolSize(int32_t symbolRows, int32_t symbolColumns) {
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        // Orientation counts: 8 x 18 is found, 18 x 8 is not.
        if (size.symbolRows == symbolRows && size.symbolColumns == symbolColumns) return &size;
    }
    return nullptr;
}

const SymbolSizeEntry *findSymbolSizeByMapping(int32_t mappingRows, int32_t mappingColumns) {
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        // No two rows share a mapping size, so the first match is the only one.
        if (size.mappingRows == mappingRows && size.mappingColumns == mappingColumns) return &size;
    }
    return nullptr;
}

int32_t symbolTotalCodewords(const SymbolSizeEntry &size) {
    // Integer division drops the left-over modules: 12 x 12 maps 10 * 10 modules, and 100 / 8
    // gives 12 = 5 data + 7 EC.
    return size.mappingRows * size.mappingColumns / 8;
}

int32_t blockDataCodewords(const SymbolSizeEntry &size, int32_t block) {
    // An entry with zero blocks also ends here, before the division below.
    if (block < 0 || block >= size.blocks || block >= size.dataCodewords) return 0;
    // Rounds up, so the first blocks take the remainder: for 144 x 144, block 7 gets 1560 / 10 =
    // 156 and block 8 gets 1559 / 10 = 155.
    return (size.dataCodewords - block + size.blocks - 1) / size.blocks;
}

} // namespace vyko
