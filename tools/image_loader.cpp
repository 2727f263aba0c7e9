#include "image_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <stb_image.h>

namespace vyko {

namespace {

struct StbFree {
    void operator()(stbi_uc *pixels) const { stbi_image_free(pixels); }
};

bool readWholeFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get())) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Blends a sample over white: c * a + 255 * (1 - a), rounded.
uint8_t overWhite(uint8_t sample, uint8_t alpha) {
    return static_cast<uint8_t>((sample * alpha + 255 * (255 - alpha) + 127) / 255);
}

// stb delivers 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) samples per
// pixel; the engine takes grey or RGB.
void copyComposited(const stbi_uc *source, int sourceChannels, LoadedImage &image) {
    const bool hasAlpha = sourceChannels == 2 || sourceChannels == 4;
    image.channels = hasAlpha ? sourceChannels - 1 : sourceChannels;
    const size_t pixelCount = static_cast<size_t>(image.width) * image.height;
    image.pixels.resize(pixelCount * image.channels);
    for (size_t p = 0; p < pixelCount; ++p) {
        const stbi_uc *in = source + p * sourceChannels;
        uint8_t *out = image.pixels.data() + p * image.channels;
        for (int c = 0; c < image.channels; ++c) out[c] = hasAlpha ? overWhite(in[c], in[image.channels]) : in[c];
    }
}

// stb's reason for the last failure, in parentheses, when it gave one.
std::string stbReason() {
    const char *reason = stbi_failure_reason();
    return reason != nullptr && reason[0] != '\0' ? std::string(" (") + reason + ")" : std::string();
}

} // namespace

bool loadImageBytes(const std::vector<uint8_t> &bytes, LoadedImage &image, std::string &error) {
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        error = "file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    const int size = static_cast<int>(bytes.size());
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        error = "not a readable image" + stbReason();
        return false;
    }
    if (width > LOADER_MAX_SIDE || height > LOADER_MAX_SIDE ||
        static_cast<int64_t>(width) * height > LOADER_MAX_PIXELS) {
        error = "image too large (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 0));
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4) {
        error = "cannot decode the image" + stbReason();
        return false;
    }
    image.width = width;
    image.height = height;
    copyComposited(pixels.get(), channels, image);
    return true;
}

bool loadImageFile(const std::string &path, LoadedImage &image, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, error)) return false;
    return loadImageBytes(bytes, image, error);
}

LoadedImage padToMinimum(const LoadedImage &image) {
    if (image.width >= LOADER_MIN_SIDE && image.height >= LOADER_MIN_SIDE) return image;
    LoadedImage padded;
    padded.width = std::max(image.width, LOADER_MIN_SIDE);
    padded.height = std::max(image.height, LOADER_MIN_SIDE);
    padded.channels = image.channels;
    const size_t paddedRow = static_cast<size_t>(padded.width) * padded.channels;
    const size_t sourceRow = static_cast<size_t>(image.width) * image.channels;
    padded.pixels.assign(paddedRow * padded.height, 255);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(padded.pixels.data() + y * paddedRow, image.pixels.data() + y * sourceRow, sourceRow);
    }
    return padded;
}

LoadedImage rotateClockwise(const LoadedImage &image, int degrees) {
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (degrees % 90 != 0 || turns == 0) return image;
    LoadedImage rotated;
    rotated.channels = image.channels;
    rotated.width = turns == 2 ? image.width : image.height;
    rotated.height = turns == 2 ? image.height : image.width;
    rotated.pixels.resize(image.pixels.size());
    const int n = image.channels;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Where source pixel (x, y) lands after the turn.
            int tx = 0, ty = 0;
            if (turns == 1) {
                tx = image.height - 1 - y;
                ty = x;
            } else if (turns == 2) {
                tx = image.width - 1 - x;
                ty = image.height - 1 - y;
            } else {
                tx = y;
                ty = image.width - 1 - x;
            }
            const uint8_t *from = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * n;
            uint8_t *to = rotated.pixels.data() + (static_cast<size_t>(ty) * rotated.width + tx) * n;
            std::memcpy(to, from, n);
        }
    }
    return rotated;
}

} // namespace vyko
