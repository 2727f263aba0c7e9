// ECC 200 codeword placement (ISO/IEC 16022, Annex F): the mapping matrix
// of a sampled symbol (its data regions without their finder, timing and
// alignment patterns, joined), the placement of the codeword bits in it, and
// the reading of a sampled module grid into corrected, decoded data.
//
// All state lives in the caller's DmDecodeState, so different handles may
// decode at the same time.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/status.h"
#include "matrix/datamatrix/dm_correct.h"
#include "matrix/datamatrix/dm_decode.h"
#include "matrix/datamatrix/dm_sizes.h"

namespace vyko {

// What a decoded symbol gives back.
struct DmSymbolData {
    HeapArray<uint8_t> bytes; // DM_OUTPUT_CAPACITY bytes, zero after the decoded ones
    int32_t length = 0;       // decoded bytes (a zero byte may be among them)
    int32_t rows = 0;         // size of the symbol read, in modules
    int32_t columns = 0;
    bool mirrored = false; // read through the anti-diagonal reflection of the grid
    DmSymbolHeader header; // reader programming and structured append
};

// Sampled modules of a symbol, row-major, 1 dark and 0 light. Row 0 is the
// top timing row, column 0 the solid column, row rows - 1 the solid row.
struct DmModuleGrid {
    int32_t rows = 0;
    int32_t columns = 0;
    HeapArray<uint8_t> modules;
};

// Gives grid rows x columns modules, all light; keeps its memory when it
// already has that many. False when the size is not 1 to DM_MAX_SYMBOL_SIDE
// on both sides or memory is short.
bool allocateModuleGrid(DmModuleGrid &grid, int32_t rows, int32_t columns);

// Placement grid entries: 0 for a module no codeword uses, DM_PLACEMENT_FIXED
// for the fixed bottom-right modules of some sizes, otherwise
// 10 * codeword + bit with codewords counted from 1 and bit 1 the most
// significant.
constexpr int32_t DM_PLACEMENT_FIXED = 1;

struct DmPlacementGrid {
    int32_t rows = 0;
    int32_t columns = 0;
    HeapArray<int32_t> cells; // rows * columns, row-major
    // The cell of each bit, by codeword (from 0) and bit (most significant
    // first): codewords * 8 entries; codewords: how many the grid places,
    // 0 when some bit of them has no cell (no size of the table has such a
    // bit: its grids then read nothing).
    HeapArray<uint16_t> sources;
    int32_t codewords = 0;
};

// Fills grid for a mapping matrix of rows x columns by the placement
// algorithm (the "utah" shape of eight modules moving diagonally, the four
// corner shapes, and the fixed corner modules). A grid that already holds
// that size is kept. False when memory is short or the size is not that of
// a mapping matrix in the size table.
bool buildPlacementGrid(DmPlacementGrid &grid, int32_t rows, int32_t columns);

// Joins the data-region interiors of a symbol of `size` into the mapping
// matrix (size.mappingRows x size.mappingColumns bytes, 1 dark). Natural
// reading: the grid has the symbol's rows and columns. Mirrored reading: the
// grid holds a mirror image of the symbol sampled with its corners in the
// natural order, so it has columns x rows modules and symbol module (r, c)
// is grid module (columns - 1 - c, rows - 1 - r), the reflection about the
// anti-diagonal that keeps the L finder in place. False when the grid does
// not have the size that the reading needs.
bool extractMappingMatrix(const DmModuleGrid &grid, const SymbolSizeEntry &size, bool mirrored, uint8_t *mapping);

// Reads the `total` codewords that the placement grid assigns, from a
// mapping matrix of the grid's size: every dark module sets its bit. Those
// the grid does not place are 0.
void readPlacedCodewords(const DmPlacementGrid &grid, const uint8_t *mapping, int32_t *codewords, int32_t total);

// Scratch of one decode, reused across the attempts of one symbol.
struct DmDecodeState {
    DmPlacementGrid placement;
    HeapArray<uint8_t> mapping;   // DM_MAX_MAPPING_SIDE squared
    HeapArray<int32_t> codewords; // DM_MAX_TOTAL_CODEWORDS
    DmCodecCache codecs;
};

// Reads a sampled grid: natural when rows x columns is a size of the table,
// then mirrored when columns x rows is (a square tries both); each reading is
// corrected and its data decoded. STATUS_OK with out filled, STATUS_FAILED
// when no reading corrects and decodes (or the grid has no table size),
// STATUS_NO_MEMORY.
StatusCode decodeModuleGrid(const DmModuleGrid &grid, DmDecodeState &state, DmSymbolData &out);

} // namespace vyko
