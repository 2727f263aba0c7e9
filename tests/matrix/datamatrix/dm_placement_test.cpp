#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "matrix/datamatrix/dm_correct.h"
#include "matrix/datamatrix/dm_decode.h"
#include "matrix/datamatrix/dm_placement.h"
#include "matrix/datamatrix/dm_sizes.h"
#include "matrix/datamatrix/dm_test_symbols.h"

namespace vyko {
namespace {

using test::dmSizeName;

DmModuleGrid gridFrom(const std::vector<uint8_t> &modules, int32_t rows, int32_t columns) {
    DmModuleGrid grid;
    EXPECT_TRUE(allocateModuleGrid(grid, rows, columns));
    std::memcpy(grid.modules.data, modules.data(), modules.size());
    return grid;
}

// The grid that a mirror image of the symbol gives when its corners are
// taken in the natural order: the reflection about the anti-diagonal,
// columns x rows.
DmModuleGrid mirroredGrid(const std::vector<uint8_t> &modules, int32_t rows, int32_t columns) {
    std::vector<uint8_t> out(modules.size());
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) out[(columns - 1 - c) * rows + (rows - 1 - r)] = modules[r * columns + c];
    return gridFrom(out, columns, rows);
}

std::string bytesOf(const DmSymbolData &data) {
    return std::string(reinterpret_cast<const char *>(data.bytes.data), static_cast<size_t>(data.length));
}

// Every bit of every codeword has exactly one module, and the modules left
// over are the fixed corner pattern of the sizes that have one; the list of
// each codeword's cells holds every codeword of the size.
TEST(DmPlacement, EveryCodewordBitHasOneModule) {
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        SCOPED_TRACE(dmSizeName(size));
        DmPlacementGrid grid;
        ASSERT_TRUE(buildPlacementGrid(grid, size.mappingRows, size.mappingColumns));
        const int32_t total = symbolTotalCodewords(size);
        EXPECT_EQ(grid.codewords, total);
        std::vector<int> seen(static_cast<size_t>(total) * 8, 0);
        int32_t fixed = 0, unused = 0;
        for (int32_t i = 0; i < grid.rows * grid.columns; ++i) {
            const int32_t entry = grid.cells[i];
            if (entry == 0) {
                ++unused;
            } else if (entry == DM_PLACEMENT_FIXED) {
                ++fixed;
            } else {
                const int32_t codeword = entry / 10 - 1, bit = entry % 10;
                ASSERT_GE(codeword, 0);
                ASSERT_LT(codeword, total);
                ASSERT_GE(bit, 1);
                ASSERT_LE(bit, 8);
                ++seen[codeword * 8 + bit - 1];
            }
        }
        for (int count : seen) EXPECT_EQ(count, 1);
        const int32_t leftOver = size.mappingRows * size.mappingColumns - 8 * total;
        EXPECT_EQ(fixed + unused, leftOver);
        EXPECT_EQ(fixed, leftOver == 4 ? 2 : 0);
        if (leftOver == 4) {
            const int32_t last = grid.rows * grid.columns - 1;
            EXPECT_EQ(grid.cells[last], DM_PLACEMENT_FIXED);
            EXPECT_EQ(grid.cells[last - grid.columns - 1], DM_PLACEMENT_FIXED);
        }
    }
}

TEST(DmPlacement, RefusesSizesWithoutATableRow) {
    DmPlacementGrid grid;
    EXPECT_FALSE(buildPlacementGrid(grid, 9, 9));
    EXPECT_FALSE(buildPlacementGrid(grid, 0, 8));
    EXPECT_FALSE(buildPlacementGrid(grid, 134, 134));
    EXPECT_FALSE(buildPlacementGrid(grid, 16, 6)); // a rectangle stands the other way
    DmModuleGrid modules;
    EXPECT_FALSE(allocateModuleGrid(modules, 0, 10));
    EXPECT_FALSE(allocateModuleGrid(modules, 10, DM_MAX_SYMBOL_SIDE + 1));
}

// Interior modules of the data regions land in the mapping matrix with the
// finder and alignment patterns taken out; the mirrored reading takes the
// anti-diagonal reflection.
TEST(DmPlacement, MappingMatrixJoinsRegionInteriors) {
    struct Case {
        int32_t rows, columns, symbolRow, symbolColumn, mappingRow, mappingColumn;
    };
    const Case cases[] = {
        {10, 10, 1, 1, 0, 0},     {10, 10, 8, 8, 7, 7},     {32, 32, 1, 17, 0, 14},     {32, 32, 17, 1, 14, 0},
        {32, 32, 30, 30, 27, 27}, {64, 64, 33, 49, 28, 42}, {8, 32, 1, 17, 0, 14},      {8, 32, 6, 30, 5, 27},
        {16, 48, 14, 25, 13, 22}, {12, 26, 10, 24, 9, 23},  {144, 144, 142, 1, 131, 0},
    };
    for (const Case &c : cases) {
        const SymbolSizeEntry *size = findSymbolSize(c.rows, c.columns);
        ASSERT_NE(size, nullptr);
        SCOPED_TRACE(dmSizeName(*size) + " module " + std::to_string(c.symbolRow) + "," +
                     std::to_string(c.symbolColumn));
        std::vector<uint8_t> modules(static_cast<size_t>(c.rows) * c.columns, 0);
        modules[c.symbolRow * c.columns + c.symbolColumn] = 1;
        std::vector<uint8_t> mapping(static_cast<size_t>(size->mappingRows) * size->mappingColumns, 7);
        std::vector<uint8_t> expected(mapping.size(), 0);
        expected[c.mappingRow * size->mappingColumns + c.mappingColumn] = 1;

        DmModuleGrid natural = gridFrom(modules, c.rows, c.columns);
        ASSERT_TRUE(extractMappingMatrix(natural, *size, false, mapping.data()));
        EXPECT_EQ(mapping, expected);

        DmModuleGrid mirrored = mirroredGrid(modules, c.rows, c.columns);
        std::fill(mapping.begin(), mapping.end(), 7);
        ASSERT_TRUE(extractMappingMatrix(mirrored, *size, true, mapping.data()));
        EXPECT_EQ(mapping, expected);
        if (c.rows != c.columns) {
            EXPECT_FALSE(extractMappingMatrix(mirrored, *size, false, mapping.data()));
        }
    }
}

TEST(DmPlacement, GridsThatReadNothingFail) {
    DmDecodeState state;
    DmSymbolData out;
    DmModuleGrid grid;
    ASSERT_TRUE(allocateModuleGrid(grid, 11, 11)); // no such size
    EXPECT_EQ(decodeModuleGrid(grid, state, out), STATUS_FAILED);
    // All light: every codeword 0, a valid Reed-Solomon word whose data is not.
    ASSERT_TRUE(allocateModuleGrid(grid, 10, 10));
    EXPECT_EQ(decodeModuleGrid(grid, state, out), STATUS_FAILED);
    EXPECT_FALSE(out.bytes);
    // Random modules of every size: a status each time, never a crash.
    std::mt19937 random(7);
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        ASSERT_TRUE(allocateModuleGrid(grid, size.symbolRows, size.symbolColumns));
        for (size_t i = 0; i < grid.modules.count; ++i) grid.modules[i] = random() & 1;
        EXPECT_EQ(decodeModuleGrid(grid, state, out), STATUS_FAILED) << dmSizeName(size);
        EXPECT_EQ(out.length, 0);
    }
}

#if VYKO_HAVE_ZINT

// Placement round trip against libzint: the module grid read at the centres
// of a clean rendering gives a codeword stream that needs no correction, and
// decodes to the data, also when read as a mirror image.
TEST(DmPlacement, ZintSymbolsOfEverySizeReadBack) {
    DmDecodeState state;
    for (const SymbolSizeEntry &size : DM_SYMBOL_SIZES) {
        SCOPED_TRACE(dmSizeName(size));
        const std::string data = test::dmFillData(size);
        const test::DmRendered rendered = test::dmRender(size, data, 2, 1);
        ASSERT_FALSE(rendered.image.empty());
        const std::vector<uint8_t> modules = test::dmModulesAtCentres(rendered);
        DmModuleGrid grid = gridFrom(modules, size.symbolRows, size.symbolColumns);

        DmPlacementGrid placement;
        ASSERT_TRUE(buildPlacementGrid(placement, size.mappingRows, size.mappingColumns));
        std::vector<uint8_t> mapping(static_cast<size_t>(size.mappingRows) * size.mappingColumns);
        ASSERT_TRUE(extractMappingMatrix(grid, size, false, mapping.data()));
        const int32_t total = symbolTotalCodewords(size);
        std::vector<int32_t> codewords(total);
        readPlacedCodewords(placement, mapping.data(), codewords.data(), total);
        // The data codewords as placed, before any correction.
        HeapArray<uint8_t> raw;
        int32_t rawLength = 0;
        ASSERT_EQ(decodeDataCodewords(codewords.data(), total, total - size.dataCodewords, raw, rawLength), STATUS_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.data), rawLength), data);
        // zint 2.11 interleaves the error correction codewords of 144 x 144 in
        // the legacy order, which the decode also reads; the data codewords
        // above are placed the same in both orders.
        if (size.symbolRows != 144) {
            std::vector<int32_t> corrected = codewords;
            ASSERT_EQ(correctSymbolCodewords(corrected.data(), size, total), STATUS_OK);
            EXPECT_EQ(corrected, codewords) << "placement put some bits in the wrong modules";
        }

        DmSymbolData out;
        ASSERT_EQ(decodeModuleGrid(grid, state, out), STATUS_OK);
        EXPECT_EQ(bytesOf(out), data);
        EXPECT_EQ(out.rows, size.symbolRows);
        EXPECT_EQ(out.columns, size.symbolColumns);
        EXPECT_FALSE(out.mirrored);

        DmModuleGrid mirrored = mirroredGrid(modules, size.symbolRows, size.symbolColumns);
        ASSERT_EQ(decodeModuleGrid(mirrored, state, out), STATUS_OK);
        EXPECT_EQ(bytesOf(out), data);
        EXPECT_TRUE(out.mirrored);
        EXPECT_EQ(out.rows, size.symbolRows);
    }
}

// Wrong modules up to what the blocks can correct still read.
TEST(DmPlacement, CorrectsFlippedModules) {
    const SymbolSizeEntry &size = *findSymbolSize(20, 20); // 18 error correction codewords
    const std::string data = test::dmFillData(size);
    const test::DmRendered rendered = test::dmRender(size, data, 2, 1);
    ASSERT_FALSE(rendered.image.empty());
    std::vector<uint8_t> modules = test::dmModulesAtCentres(rendered);
    // One flipped module in each of eight interior rows: at most eight
    // codewords touched.
    for (int r = 2; r < 18; r += 2) modules[r * 20 + 5 + r % 7] ^= 1;
    DmModuleGrid grid = gridFrom(modules, 20, 20);
    DmDecodeState state;
    DmSymbolData out;
    ASSERT_EQ(decodeModuleGrid(grid, state, out), STATUS_OK);
    EXPECT_EQ(bytesOf(out), data);
}

// Every allocation of a decode may fail: the status says so and nothing
// stays allocated.
TEST(DmPlacement, AllocationFailuresReturnNoMemory) {
    const SymbolSizeEntry &size = *findSymbolSize(52, 52);
    const test::DmRendered rendered = test::dmRender(size, test::dmFillData(size), 2, 1);
    ASSERT_FALSE(rendered.image.empty());
    const std::vector<uint8_t> modules = test::dmModulesAtCentres(rendered);
    for (long failAt = 1; failAt < 40; ++failAt) {
        DmModuleGrid grid = gridFrom(modules, 52, 52);
        const long before = allocationsLive();
        StatusCode status;
        {
            DmDecodeState state;
            DmSymbolData out;
            setAllocationFailure(failAt);
            status = decodeModuleGrid(grid, state, out);
            setAllocationFailure(0);
            if (status == STATUS_OK) {
                EXPECT_TRUE(out.bytes);
            }
        }
        EXPECT_EQ(allocationsLive(), before) << "failAt " << failAt;
        if (status == STATUS_OK) break;
        EXPECT_EQ(status, STATUS_NO_MEMORY) << "failAt " << failAt;
    }
}

#endif

} // namespace
} // namespace vyko
