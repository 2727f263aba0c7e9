// Two-level test crops for the QR Code locator: hand-drawn finder patterns
// and libzint-rendered symbols with their true module grid.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "matrix/grid_image.h"
#include "support/render.h"

namespace vyko::test::qr {

// A finder pattern whose top-left pixel is (x0, y0): columns of `module`
// pixels; rows of `module` pixels except the three core rows, which together
// are `coreRows` pixels tall (3 * module when 0).
inline void drawFinder(GridImage &g, int x0, int y0, int module, int coreRows = 0) {
    if (coreRows == 0) coreRows = 3 * module;
    const int rowTop[8] = {0,
                           module,
                           2 * module,
                           2 * module + coreRows / 3,
                           2 * module + 2 * coreRows / 3,
                           2 * module + coreRows,
                           3 * module + coreRows,
                           4 * module + coreRows};
    auto span = [&](int r) { return std::pair<int, int>{rowTop[r], rowTop[r + 1]}; };
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
            const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
            const auto [top, bottom] = span(r);
            for (int y = top; y < bottom; ++y)
                for (int x = c * module; x < (c + 1) * module; ++x)
                    g.set(x0 + x, y0 + y, (ring || core) ? GRID_DARK : GRID_LIGHT);
        }
}

#if VYKO_HAVE_ZINT

// A rendered Model 2 symbol, thresholded at mid grey, with the geometry of
// its module grid.
struct RenderedQr {
    GridImage crop;
    int size = 0;       // modules per side
    double module = 0;  // pixels per module
    double left = 0, top = 0; // the symbol's outer corner, pixels
    std::vector<uint8_t> dark; // size * size, row-major, 1 = dark module

    explicit RenderedQr(GridImage image) : crop(std::move(image)) {}

    // True centre of module (r, c) in continuous pixel coordinates.
    double centreX(int c) const { return left + (c + 0.5) * module; }
    double centreY(int r) const { return top + (r + 0.5) * module; }
    bool isDark(int r, int c) const { return dark[static_cast<size_t>(r) * size + c] != 0; }
};

inline GridImage thresholded(const GreyImage &image) {
    GridImage g(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) g.set(x, y, image.at(x, y) < 128 ? GRID_DARK : GRID_LIGHT);
    return g;
}

// Renders `data` at a whole-pixel module size with a quiet zone of four
// modules; the true modules are read at the centres of the grey rendering.
inline RenderedQr renderQrCrop(const std::string &data, int version, int module, int level = 2) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = 4;
    options.option1 = level;
    options.option2 = version;
    RenderInfo info;
    const GreyImage grey = renderSymbol(BARCODE_QRCODE, data, options, &info);
    RenderedQr out(thresholded(grey));
    out.size = info.columns;
    out.module = module;
    out.left = info.left;
    out.top = info.top;
    out.dark.resize(static_cast<size_t>(out.size) * out.size);
    for (int r = 0; r < out.size; ++r)
        for (int c = 0; c < out.size; ++c)
            out.dark[static_cast<size_t>(r) * out.size + c] =
                grey.at(static_cast<int>(out.centreX(c)), static_cast<int>(out.centreY(r))) < 128 ? 1 : 0;
    return out;
}

// The image turned by quarter turns (rotate90's direction) as a crop.
inline GridImage turned(const GridImage &g, int quarterTurns) {
    GreyImage grey;
    grey.width = g.width;
    grey.height = g.height;
    grey.pixels = g.pixels;
    return thresholded(rotate90(grey, quarterTurns));
}

#endif

} // namespace vyko::test::qr
