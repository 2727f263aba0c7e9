// Engine core: the image points and corner order every stage reports symbols in.
#pragma once

#include <cstdint>

namespace vyko {

struct Point {
    int32_t x, y;
};

// Corner order of every result: top-left, top-right, bottom-left, bottom-right.
enum CornerIndex { P0 = 0, P1 = 1, P2 = 2, P3 = 3 };

} // namespace vyko
