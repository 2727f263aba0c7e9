// Image files to pixel buffers the engine accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyko {

// The engine refuses images narrower or lower than this.
constexpr int LOADER_MIN_SIDE = 64;
// Larger images are refused, so that an RGB buffer stays below 2 GiB for the
// engine's 32-bit offsets and absurd headers cause no absurd allocations.
constexpr int LOADER_MAX_SIDE = 32768;
constexpr int64_t LOADER_MAX_PIXELS = int64_t{1} << 28;

// Pixels in the layout handed to the engine: `channels` is 1 (8-bit grey) or
// 3 (24-bit RGB), rows `width * channels` bytes apart.
struct LoadedImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// Reads a PNG, JPEG, BMP, GIF (first frame) or PNM file. Grey files stay grey,
// colour files become RGB, alpha is composited on white. On failure returns
// false with a message that does not repeat the file name.
bool loadImageFile(const std::string &path, LoadedImage &image, std::string &error);

// The same from bytes already in memory.
bool loadImageBytes(const std::vector<uint8_t> &bytes, LoadedImage &image, std::string &error);

// Pads with white to at least LOADER_MIN_SIDE in each dimension; the original
// stays at the top-left, so coordinates keep their meaning.
LoadedImage padToMinimum(const LoadedImage &image);

// A copy turned clockwise by 90, 180 or 270 degrees (other angles: a copy).
LoadedImage rotateClockwise(const LoadedImage &image, int degrees);

} // namespace vyko
