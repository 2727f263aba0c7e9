// Small 8-bit grey test images for the matrix helpers. The pixels live in a
// vector of exactly width x height bytes (no row padding), so a read outside
// the image shows under the address sanitizer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace vyko::test {

constexpr uint8_t GRID_DARK = 0;
constexpr uint8_t GRID_LIGHT = 255;

struct GridImage {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    ImageHolder holder;

    GridImage(int32_t w, int32_t h, uint8_t fill = GRID_LIGHT)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {
        EXPECT_EQ(holder.create(), STATUS_OK);
        EXPECT_EQ(imageWrap(holder.get(), w, h, PIXEL_GREY, SAMPLE_U8, w, pixels.data()), STATUS_OK);
    }

    // Rows of text: '#' dark (0), '.' light (255); all rows of one length.
    static GridImage fromRows(const std::vector<std::string> &rows) {
        GridImage g(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) g.set(x, y, rows[y][x] == '#' ? GRID_DARK : GRID_LIGHT);
        return g;
    }

    GridImage(GridImage &&other) noexcept : width(other.width), height(other.height) {
        // The wrapped record points into the vector; moving the vector keeps
        // its buffer, so the record can move along with it.
        pixels.swap(other.pixels);
        holder.image = other.holder.image;
        other.holder.image = nullptr;
    }

    void set(int32_t x, int32_t y, uint8_t v) { pixels[static_cast<size_t>(y) * width + x] = v; }
    uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void fillRect(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t v) {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) set(x, y, v);
    }
    const ImageBuffer *image() const { return holder.get(); }
    ImageBuffer *image() { return holder.get(); }
};

} // namespace vyko::test
