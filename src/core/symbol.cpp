// Engine core: filling, moving and listing the symbols decoders return.
#include "core/symbol.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vyko.h"

namespace vyko {

namespace {
// A copy of length bytes with a NUL appended; false when it cannot be made.
bool copyWithNul(HeapArray<uint8_t> &out, const uint8_t *bytes, int32_t length) {
    // The extra byte is already zero from HeapArray's zero-filled allocation, which makes it the
    // NUL. It is included in count: 3 bytes of data give a count of 4, the length resultTakeSymbol
    // later reports.
    if (!out.allocate(static_cast<std::size_t>(length) + 1)) return false;
    if (length > 0) std::memcpy(out.data, bytes, static_cast<std::size_t>(length));
    return true;
}
} // namespace

void symbolClear(DecodedSymbol &symbol) { symbol = DecodedSymbol{}; }

StatusCode symbolFill(DecodedSymbol &symbol, uint32_t symbology, const uint8_t *data, int32_t length,
                      uint32_t modifier, const Point corners[4]) {
    // Clearing first leaves the symbol empty on every failure. It also drops sequence fields, so
    // symbolSetSequence has to come after this call, and data must not point into the symbol's own
    // buffer.
    symbolClear(symbol);
    if (length < 0 || (length > 0 && data == nullptr)) return STATUS_FAILED;
    if (!copyWithNul(symbol.data, data, length)) return STATUS_NO_MEMORY;
    symbol.symbology = symbology;
    symbol.modifier = modifier;
    if (corners != nullptr) std::copy(corners, corners + 4, symbol.corners);
    return STATUS_OK;
}

StatusCode symbolSetSequence(DecodedSymbol &symbol, int32_t index, int32_t count, const uint8_t *fileId,
                             int32_t length) {
    if (length < 0 || (length > 0 && fileId == nullptr)) return STATUS_FAILED;
    // Built aside, so that a failed allocation leaves the symbol as it was.
    HeapArray<uint8_t> copy;
    if (!copyWithNul(copy, fileId, length)) return STATUS_NO_MEMORY;
    symbol.fileId = std::move(copy);
    symbol.sequenceIndex = index;
    symbol.sequenceCount = count;
    symbol.modifier |= VYKO_MODIFIER_SEQUENCE;
    return STATUS_OK;
}

void symbolMove(DecodedSymbol &symbol, int32_t dx, int32_t dy) {
    for (Point &p : symbol.corners) p = {p.x + dx, p.y + dy};
}

bool SymbolList::add(DecodedSymbol &symbol) {
    if (full()) return false;
    items[count++] = std::move(symbol);
    // Moving only copies plain fields such as the symbology, so the source is reset as well. A
    // symbol refused by a full list stays untouched with the caller.
    symbol = DecodedSymbol{};
    return true;
}

// Fills the upright box around the four corners, so a tilted symbol loses its surroundings too.
// The far row and column are excluded: corners from x = 10 to 20 paint columns 10 to 19.
void paintOutCorners(const Point corners[4], const PixelPlane &plane) {
    if (plane.pixels == nullptr) return;
    int32_t xMin = corners[0].x, xMax = xMin;
    int32_t yMin = corners[0].y, yMax = yMin;
    for (int i = 1; i < 4; ++i) {
        xMin = std::min(xMin, corners[i].x);
        xMax = std::max(xMax, corners[i].x);
        yMin = std::min(yMin, corners[i].y);
        yMax = std::max(yMax, corners[i].y);
    }
    // Clamped before the sizes are taken, so a box from x = -5 to 10 paints 10 columns from 0, not
    // 15.
    xMin = std::max(xMin, 0);
    yMin = std::max(yMin, 0);
    // 64-bit differences: the corners of a wild symbol must not overflow.
    const int64_t rows = std::min<int64_t>(int64_t{yMax} - yMin, int64_t{plane.height} - 1 - yMin);
    const int64_t columns = std::min<int64_t>(int64_t{xMax} - xMin, int64_t{plane.width} - 1 - xMin);
    // A box wholly outside the plane gives a negative size here, which the cast to size_t below
    // would turn into a huge one.
    if (rows <= 0 || columns <= 0) return;
    for (int64_t row = 0; row < rows; ++row)
        std::memset(plane.pixels + (yMin + row) * int64_t{plane.stride} + xMin, 255,
                    static_cast<std::size_t>(columns));
}

} // namespace vyko
