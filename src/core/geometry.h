// Engine core: the image points and corner order every stage reports symbols in.
#pragma once

#include <cstdint>

namespace vyko {

struct Point {
    int32_t x, y;
};

// Corner order of every result: top-left, top-right, bottom-left, bottom-right.
enum CornerIndex { P0 = 0, P1 = 1, P2 = 2, P3 = 3 };

// A coordinate worked out in 64 bits, back in 32: a wild fit's corner stays
// at the end of the range instead of wrapping round.
constexpr int32_t saturatedInt32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

} // namespace vyko
