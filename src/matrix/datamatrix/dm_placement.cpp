// Data Matrix codeword placement stage (ISO/IEC 16022, Annex F): the
// placement grid of a mapping matrix, the mapping matrix joined from the
// data regions of a sampled grid, and the codewords read from it.
#include "matrix/datamatrix/dm_placement.h"

#include <algorithm>
#include <cstring>

#include "matrix/datamatrix/dm_correct.h"
#include "matrix/datamatrix/dm_decode.h"

namespace vyko {

namespace {

// One module of a placement shape: a row and column of the mapping matrix,
// where a negative value counts from the far end (-1 the last row/column).
struct ShapeModule {
    int8_t row;
    int8_t column;
};

// The "utah" shape, relative to its bottom-right module, in bit order 1 to 8.
constexpr ShapeModule DM_UTAH_SHAPE[8] = {{-2, -2}, {-2, -1}, {-1, -2}, {-1, -1}, {-1, 0}, {0, -2}, {0, -1}, {0, 0}};

// The four corner shapes, absolute in the mapping matrix, in bit order.
constexpr ShapeModule DM_CORNER_SHAPES[4][8] = {
    {{-1, 0}, {-1, 1}, {-1, 2}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}},
    {{-3, 0}, {-2, 0}, {-1, 0}, {0, -4}, {0, -3}, {0, -2}, {0, -1}, {1, -1}},
    {{-3, 0}, {-2, 0}, {-1, 0}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}},
    {{-1, 0}, {-1, -1}, {0, -3}, {0, -2}, {0, -1}, {1, -3}, {1, -2}, {1, -1}},
};

struct PlacementWriter {
    int32_t *cells;
    int32_t rows;
    int32_t columns;
};

// Sets one module to codeword (from 1) and bit. A module that falls off the
// top or the left edge wraps to the other side with the shift the standard
// gives for it.
void placeModule(const PlacementWriter &w, int32_t row, int32_t column, int32_t codeword, int32_t bit) {
    if (row < 0) {
        row += w.rows;
        column += 4 - ((w.rows + 4) % 8);
    }
    if (column < 0) {
        column += w.columns;
        row += 4 - ((w.columns + 4) % 8);
    }
    // Some extension sizes (ISO/IEC 21471, 24 x 36 and 24 x 44 mappings
    // among them) shift a wrapped module below the last row; it wraps on
    // to the top.
    if (row >= w.rows) row -= w.rows;
    // Cannot happen for the sizes of the table; kept so that no size can
    // write outside the grid.
    if (row < 0 || row >= w.rows || column < 0 || column >= w.columns) return;
    w.cells[row * w.columns + column] = 10 * codeword + bit;
}

void placeUtah(const PlacementWriter &w, int32_t row, int32_t column, int32_t codeword) {
    for (int32_t bit = 0; bit < 8; ++bit) {
        placeModule(w, row + DM_UTAH_SHAPE[bit].row, column + DM_UTAH_SHAPE[bit].column, codeword, bit + 1);
    }
}

void placeCorner(const PlacementWriter &w, int32_t shape, int32_t codeword) {
    for (int32_t bit = 0; bit < 8; ++bit) {
        const ShapeModule m = DM_CORNER_SHAPES[shape][bit];
        const int32_t row = m.row < 0 ? w.rows + m.row : m.row;
        const int32_t column = m.column < 0 ? w.columns + m.column : m.column;
        placeModule(w, row, column, codeword, bit + 1);
    }
}

bool unassigned(const PlacementWriter &w, int32_t row, int32_t column) {
    return w.cells[row * w.columns + column] == 0;
}

// Whether corner shape `shape` starts where the diagonal walk stands.
bool cornerStartsAt(const PlacementWriter &w, int32_t shape, int32_t row, int32_t column) {
    switch (shape) {
    case 0:
        return row == w.rows && column == 0;
    case 1:
        return row == w.rows - 2 && column == 0 && w.columns % 4 != 0;
    case 2:
        return row == w.rows - 2 && column == 0 && w.columns % 8 == 4;
    default:
        return row == w.rows + 4 && column == 2 && w.columns % 8 == 0;
    }
}

// ISO/IEC 16022 Annex F: codewords go in diagonal sweeps, up-right then
// down-left, starting at row 4 of column 0; the corner shapes are inserted
// where a sweep starts at their position (at most one of them per start,
// chosen by the matrix size).
void placeCodewords(const PlacementWriter &w) {
    int32_t codeword = 1;
    int32_t row = 4;
    int32_t column = 0;
    do {
        for (int32_t shape = 0; shape < 4; ++shape) {
            if (cornerStartsAt(w, shape, row, column)) placeCorner(w, shape, codeword++);
        }
        do {
            if (row < w.rows && column >= 0 && unassigned(w, row, column)) placeUtah(w, row, column, codeword++);
            row -= 2;
            column += 2;
        } while (row >= 0 && column < w.columns);
        row += 1;
        column += 3;
        do {
            if (row >= 0 && column < w.columns && unassigned(w, row, column)) placeUtah(w, row, column, codeword++);
            row += 2;
            column -= 2;
        } while (row < w.rows && column >= 0);
        row += 3;
        column += 1;
    } while (row < w.rows || column < w.columns);
    // Sizes whose module count leaves four modules over fill the
    // bottom-right corner with a fixed pattern.
    const int32_t last = w.rows * w.columns - 1;
    if (w.cells[last] == 0) {
        w.cells[last] = DM_PLACEMENT_FIXED;
        w.cells[last - w.columns - 1] = DM_PLACEMENT_FIXED;
    }
}

bool placementSizeKnown(int32_t rows, int32_t columns) {
    return findSymbolSizeByMapping(rows, columns) != nullptr;
}

} // namespace

bool allocateModuleGrid(DmModuleGrid &grid, int32_t rows, int32_t columns) {
    if (rows < 1 || columns < 1 || rows > DM_MAX_SYMBOL_SIDE || columns > DM_MAX_SYMBOL_SIDE) return false;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (grid.modules.count < n && !grid.modules.allocate(n)) return false;
    std::memset(grid.modules.data, 0, grid.modules.count);
    grid.rows = rows;
    grid.columns = columns;
    return true;
}

namespace {

// The cell of every codeword bit. A grid where some bit has no cell or two
// (which the placement never gives) keeps codewords 0.
bool indexSources(DmPlacementGrid &grid, std::size_t n) {
    constexpr uint16_t NO_CELL = UINT16_MAX; // beyond the largest mapping matrix
    int32_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (grid.cells[i] >= 10) count = std::max(count, grid.cells[i] / 10);
    grid.codewords = 0;
    if (count == 0 || n >= NO_CELL) return true;
    const std::size_t entries = static_cast<std::size_t>(count) * 8;
    if (!grid.sources.allocate(entries)) return false;
    std::fill(grid.sources.data, grid.sources.data + entries, NO_CELL);
    bool sound = true;
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t entry = grid.cells[i];
        if (entry < 10 || entry % 10 < 1 || entry % 10 > 8) continue;
        uint16_t &source = grid.sources[static_cast<std::size_t>(entry / 10 - 1) * 8 + entry % 10 - 1];
        sound = sound && source == NO_CELL;
        source = static_cast<uint16_t>(i);
    }
    for (std::size_t k = 0; sound && k < entries; ++k) sound = grid.sources[k] != NO_CELL;
    if (sound) grid.codewords = count;
    return true;
}

} // namespace

bool buildPlacementGrid(DmPlacementGrid &grid, int32_t rows, int32_t columns) {
    if (!placementSizeKnown(rows, columns)) return false;
    if (grid.rows == rows && grid.columns == columns && grid.cells) return true;
    grid.rows = 0;
    grid.columns = 0;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (!grid.cells.allocate(n)) return false;
    placeCodewords(PlacementWriter{grid.cells.data, rows, columns});
    if (!indexSources(grid, n)) return false;
    grid.rows = rows;
    grid.columns = columns;
    return true;
}

bool extractMappingMatrix(const DmModuleGrid &grid, const SymbolSizeEntry &size, bool mirrored, uint8_t *mapping) {
    const int32_t rows = mirrored ? grid.columns : grid.rows;
    const int32_t columns = mirrored ? grid.rows : grid.columns;
    if (rows != size.symbolRows || columns != size.symbolColumns || !grid.modules) return false;
    // Each data region is its interior framed by one module of finder or
    // timing pattern on every side.
    // The symbol column of each mapping column is the same on every row.
    if (size.mappingColumns > DM_MAX_MAPPING_SIDE || size.regionRows < 1 || size.regionColumns < 1) return false;
    const int32_t regionHeight = size.regionRows + 2;
    const int32_t regionWidth = size.regionColumns + 2;
    int32_t symbolColumns[DM_MAX_MAPPING_SIDE];
    for (int32_t c = 0; c < size.mappingColumns; ++c)
        symbolColumns[c] = (c / size.regionColumns) * regionWidth + c % size.regionColumns + 1;
    for (int32_t r = 0; r < size.mappingRows; ++r) {
        const int32_t symbolRow = (r / size.regionRows) * regionHeight + r % size.regionRows + 1;
        uint8_t *out = mapping + static_cast<std::size_t>(r) * size.mappingColumns;
        if (!mirrored) {
            const uint8_t *in = grid.modules.data + static_cast<std::size_t>(symbolRow) * grid.columns;
            for (int32_t c = 0; c < size.mappingColumns; ++c) out[c] = in[symbolColumns[c]];
            continue;
        }
        const uint8_t *in = grid.modules.data + (rows - 1 - symbolRow);
        for (int32_t c = 0; c < size.mappingColumns; ++c)
            out[c] = in[static_cast<std::size_t>(columns - 1 - symbolColumns[c]) * grid.columns];
    }
    return true;
}

void readPlacedCodewords(const DmPlacementGrid &grid, const uint8_t *mapping, int32_t *codewords, int32_t total) {
    const int32_t placed = std::clamp(grid.codewords, 0, std::max(total, 0));
    // Eight cells a codeword, most significant bit first.
    for (int32_t k = 0; k < placed; ++k) {
        const uint16_t *from = grid.sources.data + static_cast<std::size_t>(k) * 8;
        int32_t value = 0;
        for (int32_t bit = 0; bit < 8; ++bit) value = value << 1 | (mapping[from[bit]] != 0 ? 1 : 0);
        codewords[k] = value;
    }
    for (int32_t k = placed; k < total; ++k) codewords[k] = 0;
}

namespace {

bool prepareDecodeState(DmDecodeState &state) {
    if (!state.mapping && !state.mapping.allocate(static_cast<std::size_t>(DM_MAX_MAPPING_SIDE) * DM_MAX_MAPPING_SIDE))
        return false;
    if (!state.codewords && !state.codewords.allocate(DM_MAX_TOTAL_CODEWORDS)) return false;
    return true;
}

constexpr int32_t DM_LEGACY_BLOCK_TURN = 2;

// Many encoders write the error correction codewords of the 144 x 144
// symbol with the ten blocks turned by two: where the standard puts block b
// in every tenth position from dataCodewords + b, they put block
// (b + 8) mod 10. Rearranges such a stream into the standard order.
void legacyEcOrderToStandard(int32_t *codewords, const SymbolSizeEntry &size) {
    const int32_t blocks = size.blocks;
    int32_t row[DM_MAX_BLOCKS];
    for (int32_t k = 0; k < size.ecPerBlock; ++k) {
        int32_t *base = codewords + size.dataCodewords + k * blocks;
        for (int32_t b = 0; b < blocks; ++b) row[b] = base[(b + DM_LEGACY_BLOCK_TURN) % blocks];
        for (int32_t b = 0; b < blocks; ++b) base[b] = row[b];
    }
}

// Error correction of the placed codewords; for 144 x 144 also in the
// legacy order when the standard one does not correct.
StatusCode correctPlaced(DmDecodeState &state, const SymbolSizeEntry &size, int32_t total) {
    readPlacedCodewords(state.placement, state.mapping.data, state.codewords.data, total);
    const StatusCode status = correctSymbolCodewords(state.codewords.data, size, total, &state.codecs);
    if (status != STATUS_FAILED || size.symbolRows != DM_MAX_SYMBOL_SIDE) return status;
    readPlacedCodewords(state.placement, state.mapping.data, state.codewords.data, total);
    legacyEcOrderToStandard(state.codewords.data, size);
    return correctSymbolCodewords(state.codewords.data, size, total, &state.codecs);
}

// One reading of the grid as a symbol of `size`.
StatusCode decodeReading(const DmModuleGrid &grid, const SymbolSizeEntry &size, bool mirrored, DmDecodeState &state,
                         DmSymbolData &out) {
    if (!buildPlacementGrid(state.placement, size.mappingRows, size.mappingColumns)) return STATUS_NO_MEMORY;
    if (!extractMappingMatrix(grid, size, mirrored, state.mapping.data)) return STATUS_FAILED;
    const int32_t total = symbolTotalCodewords(size);
    StatusCode status = correctPlaced(state, size, total);
    if (status != STATUS_OK) return status;
    status = decodeDataCodewords(state.codewords.data, total, size.blocks * size.ecPerBlock, out.bytes, out.length,
                                 &out.header);
    if (status != STATUS_OK) return status;
    out.rows = size.symbolRows;
    out.columns = size.symbolColumns;
    out.mirrored = mirrored;
    return STATUS_OK;
}

} // namespace

StatusCode decodeModuleGrid(const DmModuleGrid &grid, DmDecodeState &state, DmSymbolData &out) {
    out.bytes.reset();
    out.length = 0;
    out.header = {};
    if (!prepareDecodeState(state)) return STATUS_NO_MEMORY;
    const SymbolSizeEntry *readings[2] = {findSymbolSize(grid.rows, grid.columns),
                                          findSymbolSize(grid.columns, grid.rows)};
    for (int32_t k = 0; k < 2; ++k) {
        if (readings[k] == nullptr) continue;
        const StatusCode status = decodeReading(grid, *readings[k], k == 1, state, out);
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    }
    out.bytes.reset();
    out.length = 0;
    return STATUS_FAILED;
}

} // namespace vyko
