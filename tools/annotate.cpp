/*
 * Draws the outlines and numbers of decoded symbols onto a copy of an image, and writes images as
 * PNG. annotatedImage gets a three-channel copy from toRgb, joins the corners that symbolPosition
 * returns with drawLine, and puts a number near the first corner with drawNumber. Lines, plates
 * and digits all end in putPixel, which drops points outside the image, so a shape may cross the
 * border.
 */
#include "annotate.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <stb_image_write.h>

#include "position.h"

namespace vyko {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Strong colours that stay visible on grey pages, one after another.
constexpr Rgb ANNOTATE_COLOURS[] = {{230, 25, 75}, {0, 130, 200}, {60, 180, 75}, {245, 130, 48}, {145, 30, 180}};

// Digits 0 to 9 in a 3 x 5 cell, one row per entry, bit 2 the left column.
constexpr uint8_t ANNOTATE_DIGITS[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void putPixel(LoadedImage &image, int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    // Three bytes per pixel are assumed, which toRgb provides. The cast makes the product a
    // size_t, where int could overflow on a large image. At width 100, pixel (2, 1) starts at byte
    // 306.
    uint8_t *pixel = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
}

void fillSquare(LoadedImage &image, int x, int y, int size, Rgb colour) {
    for (int dy = 0; dy < size; ++dy)
        for (int dx = 0; dx < size; ++dx) putPixel(image, x + dx, y + dy, colour);
}

// Bresenham's line, `thickness` pixels wide.
void drawLine(LoadedImage &image, PositionPoint from, PositionPoint to, int thickness, Rgb colour) {
    int x = from.x, y = from.y;
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int stepX = from.x < to.x ? 1 : -1, stepY = from.y < to.y ? 1 : -1;
    // From (0, 0) to (4, 2) the error starts at 4 - 2 = 2, and the points are (0, 0), (1, 1), (2,
    // 1), (3, 2), (4, 2).
    int error = dx + dy;
    while (true) {
        fillSquare(image, x - thickness / 2, y - thickness / 2, thickness, colour);
        if (x == to.x && y == to.y) return;
        // Both tests below must use this one value: error changes in between, and a diagonal step
        // needs both to pass.
        const int doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            x += stepX;
        }
        if (doubled <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

// The number on a white plate whose top-left corner is (x, y).
void drawNumber(LoadedImage &image, int x, int y, int number, int scale, Rgb colour) {
    const std::string digits = std::to_string(number);
    // Each digit takes 3 columns and a gap, plus one leading gap: "12" at scale 2 gives a plate of
    // 18 by 14 pixels.
    const int plateWidth = (static_cast<int>(digits.size()) * 4 + 1) * scale;
    const int plateHeight = 7 * scale;
    for (int py = 0; py < plateHeight; ++py)
        for (int px = 0; px < plateWidth; ++px) putPixel(image, x + px, y + py, {255, 255, 255});
    for (size_t d = 0; d < digits.size(); ++d) {
        const uint8_t *rows = ANNOTATE_DIGITS[digits[d] - '0'];
        const int left = x + (static_cast<int>(d) * 4 + 1) * scale;
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (rows[row] & (4 >> column)) fillSquare(image, left + column * scale, y + (row + 1) * scale, scale, colour);
    }
}

// An image that does not have three channels is read as one grey byte per pixel, repeated for red,
// green and blue.
LoadedImage toRgb(const LoadedImage &image) {
    if (image.channels == 3) return image;
    LoadedImage rgb;
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.channels = 3;
    rgb.pixels.resize(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) std::memset(&rgb.pixels[i * 3], image.pixels[i], 3);
    return rgb;
}

} // namespace

LoadedImage annotatedImage(const LoadedImage &image, const std::vector<DeliveredSymbol> &symbols) {
    LoadedImage out = toRgb(image);
    // A shorter side of 1000 gives 4; anything below 750 gives the minimum of 2.
    const int scale = std::max(2, std::min(out.width, out.height) / 250);
    for (size_t i = 0; i < symbols.size(); ++i) {
        const Rgb colour = ANNOTATE_COLOURS[i % std::size(ANNOTATE_COLOURS)];
        const auto corners = symbolPosition(symbols[i].corners, symbols[i].rotated);
        for (size_t c = 0; c < corners.size(); ++c) drawLine(out, corners[c], corners[(c + 1) % 4], scale, colour);
        // Beside the symbol's own top-left corner, kept inside the image.
        const int x = std::clamp(corners[0].x + scale, 0, std::max(0, out.width - 9 * scale));
        // The plate is 7 * scale high, and 9 * scale wide for two digits. std::max keeps the upper
        // bound from going below 0, which std::clamp does not allow.
        const int y = std::clamp(corners[0].y + scale, 0, std::max(0, out.height - 7 * scale));
        drawNumber(out, x, y, static_cast<int>(i + 1), scale, colour);
    }
    return out;
}

bool writePng(const std::string &path, const LoadedImage &image, std::string &error) {
    // Cleared so that the message cannot quote an error left by an earlier call.
    errno = 0;
    if (stbi_write_png(path.c_str(), image.width, image.height, image.channels, image.pixels.data(),
                       image.width * image.channels) == 0) {
        error = "cannot write " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

} // namespace vyko
