// Data Matrix test symbols rendered with libzint, their module grids read
// straight from the rendering, and two-level images for the sampler.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/datamatrix/dm_sizes.h"
#include "matrix/grid_image.h"
#include "support/render.h"

namespace vyko::test {

// Digits that take all but two of the size's data codewords (digit pairs are
// one codeword each), so that the symbol also carries pads.
inline std::string dmFillData(const SymbolSizeEntry &size) {
    const int32_t pairs = size.dataCodewords > 3 ? size.dataCodewords - 2 : 1;
    std::string data;
    for (int32_t i = 0; i < 2 * pairs; ++i) data += static_cast<char>('0' + (i * 7 + i / 3) % 10);
    return data;
}

// zint's option_2 for a row of the size table: both list the squares by
// size, then the six rectangles in the same order.
inline int dmZintSizeOption(const SymbolSizeEntry &size) {
    return static_cast<int>(&size - DM_SYMBOL_SIZES) + 1;
}

inline std::string dmSizeName(const SymbolSizeEntry &size) {
    return std::to_string(size.symbolRows) + "x" + std::to_string(size.symbolColumns);
}

#if VYKO_HAVE_ZINT
struct DmRendered {
    GreyImage image;
    RenderInfo info;
    int moduleSize = 0;
};

inline DmRendered dmRender(const SymbolSizeEntry &size, const std::string &data, int moduleSize, int quietZone = 2) {
    DmRendered out;
    RenderOptions options;
    options.moduleSize = moduleSize;
    options.quietZone = quietZone;
    options.option2 = dmZintSizeOption(size);
    out.moduleSize = moduleSize;
    out.image = renderSymbol(BARCODE_DATAMATRIX, data, options, &out.info);
    EXPECT_FALSE(out.image.empty()) << dmSizeName(size) << ": " << out.info.error;
    EXPECT_EQ(out.info.rows, size.symbolRows);
    EXPECT_EQ(out.info.columns, size.symbolColumns);
    return out;
}

// The modules of a rendering at an integer module size, read at their
// centres: rows x columns, row-major, 1 dark.
inline std::vector<uint8_t> dmModulesAtCentres(const DmRendered &r) {
    std::vector<uint8_t> modules;
    const int left = static_cast<int>(std::lround(r.info.left));
    const int top = static_cast<int>(std::lround(r.info.top));
    for (int row = 0; row < r.info.rows; ++row) {
        for (int column = 0; column < r.info.columns; ++column) {
            const int x = left + column * r.moduleSize + r.moduleSize / 2;
            const int y = top + row * r.moduleSize + r.moduleSize / 2;
            modules.push_back(r.image.at(x, y) < 128 ? 1 : 0);
        }
    }
    return modules;
}
#endif

// A two-level copy of a grey image: 0 at or below threshold, 255 above.
inline GridImage dmBinarize(const GreyImage &image, int threshold = 127) {
    GridImage g(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) g.set(x, y, image.at(x, y) <= threshold ? GRID_DARK : GRID_LIGHT);
    return g;
}

} // namespace vyko::test
