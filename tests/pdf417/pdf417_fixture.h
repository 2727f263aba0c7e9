// Test support for the PDF417 detector: grey images described the way the
// decode driver describes the working image, bar patterns drawn from module
// widths, and tokens built from module widths. Pixels live in a vector of
// exactly width x height bytes, so a read outside the image shows under the
// address sanitizer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "runs/tokens.h"
#include "pdf417/pdf417_runs.h"
#include "support/render.h"

namespace vyko::test {

// The decoder's text for data holding backslashes: each written twice, so
// that a backslash cannot be taken for the start of an ECI escape.
inline std::string doubledBackslashes(const std::string &s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\\') out += c;
    }
    return out;
}

constexpr ScanThresholds PDF_THRESHOLDS{DEFAULT_DARK_THRESHOLD, DEFAULT_LIGHT_THRESHOLD, DEFAULT_STACKED_THRESHOLD};

// A grey image with its ImageDescription (half-pixel grid words set).
struct DescribedImage {
    GreyImage grey;
    ImageDescription d{};

    explicit DescribedImage(GreyImage image) : grey(std::move(image)) { describe(); }
    DescribedImage(int32_t width, int32_t height, uint8_t fill = 255) : grey(blankPage(width, height, fill)) {
        describe();
    }
    DescribedImage(const DescribedImage &) = delete;
    DescribedImage &operator=(const DescribedImage &) = delete;

    void describe() {
        d.width = grey.width;
        d.height = grey.height;
        d.stride = grey.width;
        d.pixels = grey.pixels.data();
        d.pixelFormat = VYKO_PIXEL_GREY;
        d.resolutionX = d.resolutionY = 200;
        d.gridWidth = 2 * grey.width;
        d.gridHeight = 2 * grey.height;
        d.gridScaleX = grey.width * 4096 / d.gridWidth;
        d.gridScaleY = grey.height * 4096 / d.gridHeight;
        d.meanLevel = 128;
    }
    void set(int32_t x, int32_t y, uint8_t v) { grey.set(x, y, v); }
    void fillRect(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t v) {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) grey.set(x, y, v);
    }
};

// Element widths in pixels from module widths; the first element is light.
inline std::vector<int32_t> pixelWidths(const std::vector<int32_t> &modules, int32_t moduleSize) {
    std::vector<int32_t> widths;
    for (int32_t m : modules) widths.push_back(m * moduleSize);
    return widths;
}

// Full-height bars: element i covers its columns (rows when vertical); even
// elements are light.
inline void drawBars(DescribedImage &image, const std::vector<int32_t> &widths, bool vertical) {
    int32_t at = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 1) {
            if (vertical) image.fillRect(0, at, image.grey.width, widths[i], 0);
            else image.fillRect(at, 0, widths[i], image.grey.height, 0);
        }
        at += widths[i];
    }
}

// The tokens a row scan at row `line` (or a column scan at column `line`)
// gives for those elements: whole-pixel widths, the first token light.
inline std::vector<ScanToken> tokensOf(const std::vector<int32_t> &widths, int32_t line, bool vertical,
                                       int32_t kind) {
    std::vector<ScanToken> tokens;
    int32_t at = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        const int32_t last = at + widths[i] - 1;
        ScanToken t{};
        t.x0 = vertical ? line : at;
        t.y0 = vertical ? at : line;
        t.x1 = vertical ? line : last;
        t.y1 = vertical ? last : line;
        t.kind = kind;
        t.light = i % 2 == 0 ? 1 : 0;
        t.width = widths[i];
        tokens.push_back(t);
        at += widths[i];
    }
    return tokens;
}

inline int32_t sum(const std::vector<int32_t> &v) {
    int32_t s = 0;
    for (int32_t x : v) s += x;
    return s;
}

} // namespace vyko::test
