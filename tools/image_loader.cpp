// Command-line tool: image files to engine pixel buffers, with the checks
// that keep a hostile file (a header promising gigapixels, a device, a
// sparse giant) from costing more than its limits.
#include "image_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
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

using FileHolder = std::unique_ptr<FILE, int (*)(FILE *)>;

// Opens a regular file of at most maxBytes; its size in *size.
FileHolder openBoundedFile(const std::string &path, int64_t maxBytes, int64_t *size, std::string &error) {
    FileHolder file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return file;
    }
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        file.reset();
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        file.reset();
    } else if (info.st_size > maxBytes) {
        error = "file too large (" + std::to_string(info.st_size) + " bytes, at most " + std::to_string(maxBytes) + ")";
        file.reset();
    }
    *size = file ? static_cast<int64_t>(info.st_size) : 0;
    return file;
}

// Reads exactly size bytes: the file cannot grow the buffer past what was checked.
bool readBoundedFile(FILE *file, int64_t size, std::vector<uint8_t> &bytes, std::string &error) {
    bytes.resize(static_cast<size_t>(size));
    size_t got = size > 0 ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    if (std::ferror(file)) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    bytes.resize(got);
    return true;
}

uint32_t littleEndian(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

int64_t bmpDataEnd(const uint8_t *head, size_t length) {
    if (length < 30) return -1;
    const uint32_t offset = littleEndian(head + 10, 4);
    const uint32_t infoSize = littleEndian(head + 14, 4);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
    if (infoSize == 12) { // the OS/2 core header: 16-bit sides
        width = littleEndian(head + 18, 2);
        height = littleEndian(head + 20, 2);
        bits = littleEndian(head + 24, 2);
    } else if (infoSize >= 40 && length >= 34) {
        width = static_cast<int32_t>(littleEndian(head + 18, 4));
        height = static_cast<int32_t>(littleEndian(head + 22, 4));
        bits = littleEndian(head + 28, 2);
        compression = littleEndian(head + 30, 4);
    } else {
        return -1;
    }
    // Run-length and embedded formats have no size to check against.
    if (compression != 0 && compression != 3 && compression != 6) return -1;
    if (height < 0) height = -height; // rows stored top-down
    if (width <= 0 || bits == 0 || bits > 32) return -1;
    const int64_t rowBytes = (width * bits + 31) / 32 * 4;
    return int64_t{offset} + rowBytes * height;
}

// A PNM header field: a decimal number after white space and comments.
bool pnmNumber(const uint8_t *head, size_t length, size_t &at, int64_t &value) {
    while (at < length) {
        if (head[at] == '#') {
            while (at < length && head[at] != '\n') ++at;
        } else if (std::isspace(head[at])) {
            ++at;
        } else {
            break;
        }
    }
    if (at >= length || !std::isdigit(head[at])) return false;
    value = 0;
    while (at < length && std::isdigit(head[at]) && value < (int64_t{1} << 40)) value = value * 10 + (head[at++] - '0');
    return true;
}

int64_t pnmDataEnd(const uint8_t *head, size_t length) {
    const int channels = head[1] == '5' ? 1 : 3;
    size_t at = 2;
    int64_t width = 0, height = 0, maxValue = 0;
    if (!pnmNumber(head, length, at, width) || !pnmNumber(head, length, at, height) ||
        !pnmNumber(head, length, at, maxValue) || at >= length)
        return -1;
    // One white space character ends the header.
    const int64_t sampleBytes = maxValue > 255 ? 2 : 1;
    return static_cast<int64_t>(at + 1) + width * height * channels * sampleBytes;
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

// Everything that can be told from the header and the file's size.
bool checkHeader(const std::vector<uint8_t> &bytes, const LoaderLimits &limits, std::string &error) {
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    if (bytes.size() > static_cast<size_t>(std::min<int64_t>(limits.maxFileBytes, INT32_MAX))) {
        error = "file too large (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) {
        error = "not a readable image" + stbReason();
        return false;
    }
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (width > LOADER_MAX_SIDE || height > LOADER_MAX_SIDE || pixels > std::min(limits.maxPixels, LOADER_MAX_PIXELS)) {
        error = "image too large (" + std::to_string(width) + "x" + std::to_string(height) + ", at most " +
                std::to_string(std::min(limits.maxPixels, LOADER_MAX_PIXELS)) + " pixels)";
        return false;
    }
    // The decoder would fill missing pixel data with zeros: a short header
    // alone would pass for a huge black image.
    const int64_t dataEnd = declaredDataEnd(bytes.data(), bytes.size());
    if (dataEnd > static_cast<int64_t>(bytes.size())) {
        error = "truncated: the header promises " + std::to_string(dataEnd) + " bytes, the file has " +
                std::to_string(bytes.size());
        return false;
    }
    return true;
}

} // namespace

int64_t declaredDataEnd(const uint8_t *head, size_t length) {
    if (length >= 2 && head[0] == 'B' && head[1] == 'M') return bmpDataEnd(head, length);
    if (length >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) return pnmDataEnd(head, length);
    return -1;
}

namespace {

// Decodes checked bytes; with releaseBytes (the bytes' own vector) they are freed as soon as
// the decoder is done with them, so that at most the decoded pixels and the
// engine's copy of them are held at once.
bool decodeChecked(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *releaseBytes, LoadedImage &image,
                   std::string &error, const LoaderLimits &limits) {
    if (!checkHeader(bytes, limits, error)) return false;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0));
    if (releaseBytes != nullptr) std::vector<uint8_t>().swap(*releaseBytes);
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4) {
        error = "cannot decode the image" + stbReason();
        return false;
    }
    image.width = width;
    image.height = height;
    copyComposited(pixels.get(), channels, image);
    return true;
}

} // namespace

bool loadImageBytes(const std::vector<uint8_t> &bytes, LoadedImage &image, std::string &error,
                    const LoaderLimits &limits) {
    return decodeChecked(bytes, nullptr, image, error, limits);
}

bool loadImageStream(FILE *stream, LoadedImage &image, std::string &error, const LoaderLimits &limits) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        if (static_cast<int64_t>(bytes.size() + got) > limits.maxFileBytes) {
            error = "input too large (more than " + std::to_string(limits.maxFileBytes) + " bytes)";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(stream)) {
        error = "cannot read the input";
        return false;
    }
    return decodeChecked(bytes, &bytes, image, error, limits);
}

bool loadImageFile(const std::string &path, LoadedImage &image, std::string &error, const LoaderLimits &limits) {
    int64_t size = 0;
    FileHolder file = openBoundedFile(path, limits.maxFileBytes, &size, error);
    if (!file) return false;
    std::vector<uint8_t> bytes;
    if (!readBoundedFile(file.get(), size, bytes, error)) return false;
    file.reset();
    return decodeChecked(bytes, &bytes, image, error, limits);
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
