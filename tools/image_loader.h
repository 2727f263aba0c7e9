// Image files to pixel buffers the engine accepts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vyko {

// The engine refuses images narrower or lower than this.
constexpr int LOADER_MIN_SIDE = 64;
// Larger images are refused, so that an RGB buffer stays below 2 GiB for the
// engine's 32-bit offsets and absurd headers cause no absurd allocations.
constexpr int LOADER_MAX_SIDE = 32768;
constexpr int64_t LOADER_MAX_PIXELS = int64_t{1} << 28;
// What a file may be, checked before its pixels are decoded: its size on
// disk, and the pixels its header claims (--max-pixels changes the latter,
// up to LOADER_MAX_PIXELS).
constexpr int64_t LOADER_MAX_FILE_BYTES = int64_t{256} << 20;
constexpr int64_t LOADER_DEFAULT_MAX_PIXELS = 100000000;

struct LoaderLimits {
    int64_t maxFileBytes = LOADER_MAX_FILE_BYTES;
    int64_t maxPixels = LOADER_DEFAULT_MAX_PIXELS;
};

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
// false with a message that does not repeat the file name. Refused before
// any pixel is decoded: anything but a regular file, a file larger than
// the limit, a header claiming more pixels than the limit, and a BMP or
// binary PNM file shorter than its header's pixel data.
bool loadImageFile(const std::string &path, LoadedImage &image, std::string &error,
                   const LoaderLimits &limits = {});

// The same from a stream (standard input), read up to the file size limit.
bool loadImageStream(FILE *stream, LoadedImage &image, std::string &error, const LoaderLimits &limits = {});

// The same from bytes already in memory.
bool loadImageBytes(const std::vector<uint8_t> &bytes, LoadedImage &image, std::string &error,
                    const LoaderLimits &limits = {});

// The bytes of pixel data a BMP (uncompressed or bit-field) or binary PNM
// (P5, P6) header says its file holds after the header, counted from the
// file's start; -1 for other files and headers it cannot tell.
int64_t declaredDataEnd(const uint8_t *head, size_t length);

// Pads with white to at least LOADER_MIN_SIDE in each dimension; the original
// stays at the top-left, so coordinates keep their meaning.
LoadedImage padToMinimum(const LoadedImage &image);

// A copy turned clockwise by 90, 180 or 270 degrees (other angles: a copy).
LoadedImage rotateClockwise(const LoadedImage &image, int degrees);

} // namespace vyko
