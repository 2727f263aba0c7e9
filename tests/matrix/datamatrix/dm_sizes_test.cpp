/*
 * Checks the Data Matrix size table and the functions that search it and share out its codewords.
 * A hand-written list is compared with DM_SYMBOL_SIZES row by row, so both must keep the same
 * order and length. The split into regions down and across has no column in that list; it is
 * checked against the table's own symbol and mapping sizes instead. The remaining tests go through
 * blockDataCodewords and the two lookups, including arguments that match nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "matrix/datamatrix/dm_sizes.h"

namespace vyko {
namespace {

// ISO/IEC 16022 Table 7, written out independently of the table's builder.
struct ExpectedSize {
    // Symbol sides count the region borders and mapping sides leave them out: 32 x 32 has two
    // regions each way, so its mapping side is 32 - 2 * 2 = 28.
    int32_t rows, columns;
    int32_t mappingRows, mappingColumns;
    int32_t dataCodewords, ecCodewords; // symbol totals
    // Where blocks are uneven, dataPerBlock is the larger size, so blocks * dataPerBlock can
    // exceed dataCodewords: 144 x 144 has 10 * 156 = 1560 against 1558.
    int32_t dataPerBlock, ecPerBlock, regions, blocks;
};

constexpr ExpectedSize EXPECTED_SIZES[] = {
    {10, 10, 8, 8, 3, 5, 3, 5, 1, 1},
    {12, 12, 10, 10, 5, 7, 5, 7, 1, 1},
    {14, 14, 12, 12, 8, 10, 8, 10, 1, 1},
    {16, 16, 14, 14, 12, 12, 12, 12, 1, 1},
    {18, 18, 16, 16, 18, 14, 18, 14, 1, 1},
    {20, 20, 18, 18, 22, 18, 22, 18, 1, 1},
    {22, 22, 20, 20, 30, 20, 30, 20, 1, 1},
    {24, 24, 22, 22, 36, 24, 36, 24, 1, 1},
    {26, 26, 24, 24, 44, 28, 44, 28, 1, 1},
    {32, 32, 28, 28, 62, 36, 62, 36, 4, 1},
    {36, 36, 32, 32, 86, 42, 86, 42, 4, 1},
    {40, 40, 36, 36, 114, 48, 114, 48, 4, 1},
    {44, 44, 40, 40, 144, 56, 144, 56, 4, 1},
    {48, 48, 44, 44, 174, 68, 174, 68, 4, 1},
    {52, 52, 48, 48, 204, 84, 102, 42, 4, 2},
    {64, 64, 56, 56, 280, 112, 140, 56, 16, 2},
    {72, 72, 64, 64, 368, 144, 92, 36, 16, 4},
    {80, 80, 72, 72, 456, 192, 114, 48, 16, 4},
    {88, 88, 80, 80, 576, 224, 144, 56, 16, 4},
    {96, 96, 88, 88, 696, 272, 174, 68, 16, 4},
    {104, 104, 96, 96, 816, 336, 136, 56, 16, 6},
    {120, 120, 108, 108, 1050, 408, 175, 68, 36, 6},
    {132, 132, 120, 120, 1304, 496, 163, 62, 36, 8},
    {144, 144, 132, 132, 1558, 620, 156, 62, 36, 10},
    {8, 18, 6, 16, 5, 7, 5, 7, 1, 1},
    {8, 32, 6, 28, 10, 11, 10, 11, 2, 1},
    {12, 26, 10, 24, 16, 14, 16, 14, 1, 1},
    {12, 36, 10, 32, 22, 18, 22, 18, 2, 1},
    {16, 36, 14, 32, 32, 24, 32, 24, 2, 1},
    {16, 48, 14, 44, 49, 28, 49, 28, 2, 1},
    // ISO/IEC 21471: the rectangular extension.
    {8, 48, 6, 44, 18, 15, 18, 15, 2, 1},
    {8, 64, 6, 56, 24, 18, 24, 18, 4, 1},
    {8, 80, 6, 72, 32, 22, 32, 22, 4, 1},
    {8, 96, 6, 88, 38, 28, 38, 28, 4, 1},
    {8, 120, 6, 108, 49, 32, 49, 32, 6, 1},
    {8, 144, 6, 132, 63, 36, 63, 36, 6, 1},
    {12, 64, 10, 56, 43, 27, 43, 27, 4, 1},
    {12, 88, 10, 80, 64, 36, 64, 36, 4, 1},
    {16, 64, 14, 56, 62, 36, 62, 36, 4, 1},
    {20, 36, 18, 32, 44, 28, 44, 28, 2, 1},
    {20, 44, 18, 40, 56, 34, 56, 34, 2, 1},
    {20, 64, 18, 56, 84, 42, 84, 42, 4, 1},
    {22, 48, 20, 44, 72, 38, 72, 38, 2, 1},
    {24, 48, 22, 44, 80, 41, 80, 41, 2, 1},
    {24, 64, 22, 56, 108, 46, 108, 46, 4, 1},
    {26, 40, 24, 36, 70, 38, 70, 38, 2, 1},
    {26, 48, 24, 44, 90, 42, 90, 42, 2, 1},
    {26, 64, 24, 56, 118, 50, 118, 50, 4, 1},
};
// The loop below indexes both arrays with one counter; equal lengths keep it in bounds, and a size
// added to the table stops the build until its expected row is added here.
static_assert(sizeof EXPECTED_SIZES / sizeof EXPECTED_SIZES[0] == DM_SIZE_COUNT);

TEST(DmSizes, EveryRowMatchesTheStandard) {
    for (int32_t i = 0; i < DM_SIZE_COUNT; ++i) {
        // Rows pair up by position, not by a search. Position matters outside this test too:
        // dmZintSizeOption turns a row's index into zint's option_2, so reordering the table would
        // select other symbols there.
        const ExpectedSize &want = EXPECTED_SIZES[i];
        const SymbolSizeEntry &got = DM_SYMBOL_SIZES[i];
        SCOPED_TRACE(testing::Message() << want.rows << "x" << want.columns);
        EXPECT_EQ(got.symbolRows, want.rows);
        EXPECT_EQ(got.symbolColumns, want.columns);
        EXPECT_EQ(got.mappingRows, want.mappingRows);
        EXPECT_EQ(got.mappingColumns, want.mappingColumns);
        EXPECT_EQ(got.dataCodewords, want.dataCodewords);
        EXPECT_EQ(got.dataPerBlock, want.dataPerBlock);
        EXPECT_EQ(got.ecPerBlock, want.ecPerBlock);
        EXPECT_EQ(got.regions, want.regions);
        EXPECT_EQ(got.blocks, want.blocks);
        // The table is not asked for an error correction total; it follows from equal shares per
        // block, even where the data shares differ: 10 * 62 = 620 for 144 x 144.
        EXPECT_EQ(got.blocks * got.ecPerBlock, want.ecCodewords);
        EXPECT_EQ(symbolTotalCodewords(got), want.dataCodewords + want.ecCodewords);
    }
}

// The region layout must rebuild the symbol: every region adds its
// two-module finder/timing border to the mapping matrix.
TEST(DmSizes, RegionLayoutRebuildsTheSymbol) {
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        SCOPED_TRACE(testing::Message() << size.symbolRows << "x" << size.symbolColumns);
        EXPECT_EQ(size.regionsDown * size.regionsAcross, size.regions);
        // For 120 x 120, 6 regions down of 18 rows give the 108 mapping rows, and the 2 border
        // modules of each bring that back to 108 + 2 * 6 = 120.
        EXPECT_EQ(size.regionsDown * size.regionRows, size.mappingRows);
        EXPECT_EQ(size.regionsAcross * size.regionColumns, size.mappingColumns);
        EXPECT_EQ(size.mappingRows + 2 * size.regionsDown, size.symbolRows);
        EXPECT_EQ(size.mappingColumns + 2 * size.regionsAcross, size.symbolColumns);
        // Rectangles put their regions side by side.
        if (size.symbolRows != size.symbolColumns) {
            // With one region down, the region count is the count across: 8 x 120 has 6 regions of
            // 18 columns, and 108 + 2 * 6 = 120.
            EXPECT_EQ(size.regionsDown, 1);
        }
    }
}

TEST(DmSizes, BlocksShareTheDataAndOnlyTheLargestSymbolIsUneven) {
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        SCOPED_TRACE(testing::Message() << size.symbolRows << "x" << size.symbolColumns);
        int32_t sum = 0;
        for (int32_t b = 0; b < size.blocks; ++b) {
            sum += blockDataCodewords(size, b);
            // In 144 x 144 the first eight blocks hold 156 data codewords and the last two 155: 8
            // * 156 + 2 * 155 = 1558. Testing the rows leaves out 8 x 144, which has a single
            // block.
            const int32_t expected = (size.symbolRows == 144 && b >= 8) ? 155 : size.dataPerBlock;
            EXPECT_EQ(blockDataCodewords(size, b), expected) << "block " << b;
        }
        EXPECT_EQ(sum, size.dataCodewords);
        // Indices just before the first block and just past the last must give 0 rather than a
        // block's size.
        EXPECT_EQ(blockDataCodewords(size, -1), 0);
        EXPECT_EQ(blockDataCodewords(size, size.blocks), 0);
    }
}

TEST(DmSizes, LookupBySymbolAndByMapping) {
    const SymbolSizeEntry *small = findSymbolSize(10, 10);
    // Stops the test here on a failed lookup, since the next lines dereference the pointer.
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->dataCodewords, 3);
    EXPECT_EQ(small->ecPerBlock, 5);
    EXPECT_EQ(symbolTotalCodewords(*small), 8);

    const SymbolSizeEntry *largest = findSymbolSize(144, 144);
    ASSERT_NE(largest, nullptr);
    // The DM_MAX constants are tied to the 144 x 144 row: 1558 data codewords, 10 blocks, 1558 +
    // 620 = 2178 codewords in total and a mapping side of 132.
    EXPECT_EQ(largest->dataCodewords, DM_MAX_DATA_CODEWORDS);
    EXPECT_EQ(largest->blocks, DM_MAX_BLOCKS);
    EXPECT_EQ(symbolTotalCodewords(*largest), DM_MAX_TOTAL_CODEWORDS);
    EXPECT_EQ(largest->mappingRows, DM_MAX_MAPPING_SIDE);

    // Both lookups must return the address of the same table entry, so pointers are compared
    // rather than fields.
    EXPECT_EQ(findSymbolSizeByMapping(10, 24), findSymbolSize(12, 26));
    EXPECT_EQ(findSymbolSizeByMapping(6, 28), findSymbolSize(8, 32));
    EXPECT_EQ(findSymbolSizeByMapping(132, 132), largest);
    // The extension sizes: 26 x 64 and 24 x 64 differ in their mapping rows only.
    EXPECT_EQ(findSymbolSizeByMapping(24, 56), findSymbolSize(26, 64));
    EXPECT_EQ(findSymbolSizeByMapping(22, 56), findSymbolSize(24, 64));
    // 132 mapping columns also belong to 144 x 144, so the rows have to take part in the match.
    EXPECT_EQ(findSymbolSizeByMapping(6, 132), findSymbolSize(8, 144));
    EXPECT_EQ(findSymbolSize(48, 8), nullptr);
    EXPECT_EQ(findSymbolSize(18, 8), nullptr); // rectangles exist in landscape only
    // 28 x 28 is the mapping size of 32 x 32 but no symbol size, and 26 x 26 below is a symbol
    // size but no mapping size; neither lookup may accept the other's key.
    EXPECT_EQ(findSymbolSize(28, 28), nullptr);
    EXPECT_EQ(findSymbolSizeByMapping(26, 26), nullptr);
    EXPECT_EQ(findSymbolSizeByMapping(0, 0), nullptr);
}

} // namespace
} // namespace vyko
