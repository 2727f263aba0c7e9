// Matrix finders, shared row walk: the positions where a row of an 8-bit
// image changes value, eight pixels compared at a time. Crops of noise or
// texture change value every other pixel, and a branch per pixel would
// mispredict at each change.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vyko {

// Byte k of the result has its top bit set when byte k of v is not zero.
inline uint64_t nonZeroBytes(uint64_t v) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    return (((v & LOW7) + LOW7) | v) & ~LOW7;
}

// Calls edge(x + 1) for every x < width - 1 where row[x + 1] differs from
// row[x], in increasing order.
template <typename EdgeFn> void forEachRowEdge(const uint8_t *row, int32_t width, EdgeFn edge) {
    int32_t x = 0;
    // Byte k of a word loaded from row + x is pixel x + k on little-endian
    // machines only; others take the plain loop.
    for (; std::endian::native == std::endian::little && x + 9 <= width; x += 8) {
        uint64_t here, next;
        std::memcpy(&here, row + x, sizeof here);
        std::memcpy(&next, row + x + 1, sizeof next);
        for (uint64_t changes = nonZeroBytes(here ^ next); changes != 0; changes &= changes - 1)
            edge(x + (std::countr_zero(changes) >> 3) + 1);
    }
    for (; x < width - 1; ++x)
        if (row[x + 1] != row[x]) edge(x + 1);
}

} // namespace vyko
