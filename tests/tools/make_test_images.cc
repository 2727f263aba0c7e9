// Writes the small images the command-line test feeds to vyko into the
// folder named by its argument.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace {

// True only if all bytes were written and the close worked. fclose comes first in the expression
// so the file is closed even after a short write, and an error while flushing buffered data still
// counts.
bool writeBytes(const std::string &path, const void *bytes, size_t size) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// A linear congruential generator with a fixed seed, so each run gives the same bytes and a
// shorter result is the beginning of a longer one. The state wraps modulo 2^32. Bits 16 to 23 are
// taken because the low bits of such a generator repeat quickly.
std::vector<uint8_t> noise(size_t count) {
    std::vector<uint8_t> samples(count);
    uint32_t state = 12345;
    for (uint8_t &sample : samples) {
        state = state * 1103515245u + 12345u;
        sample = static_cast<uint8_t>(state >> 16);
    }
    return samples;
}

// The smallest GIF: one transparent pixel.
constexpr uint8_t TEST_GIF_1X1[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                    0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                    0x44, 0x01, 0x00, 0x3b};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_images DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> white(100 * 80, 255);
    std::vector<uint8_t> rgba(10 * 12 * 4, 0); // fully transparent: white after compositing
    const std::vector<uint8_t> colour = noise(80 * 70 * 3);
    const std::vector<uint8_t> grey = noise(90 * 90);
    const std::vector<uint8_t> noisy = noise(200 * 200 * 3);
    // The header is followed by 70 * 66 = 4620 raw samples, one byte each because the maximum is
    // 255.
    std::string pgm = "P5\n70 66\n255\n" + std::string(70 * 66, '\xff');
    // The chain stops at the first file that fails. The last PNG argument is the row stride in
    // bytes (10 * 4 = 40, 200 * 3 = 600) and must follow the width and channels, while the 90 that
    // ends the JPEG call is its quality.
    bool ok = stbi_write_png((dir + "/white.png").c_str(), 100, 80, 1, white.data(), 100) != 0 &&
              stbi_write_png((dir + "/small_rgba.png").c_str(), 10, 12, 4, rgba.data(), 40) != 0 &&
              stbi_write_bmp((dir + "/colour.bmp").c_str(), 80, 70, 3, colour.data()) != 0 &&
              stbi_write_jpg((dir + "/grey.jpg").c_str(), 90, 90, 1, grey.data(), 90) != 0 &&
              stbi_write_png((dir + "/noise.png").c_str(), 200, 200, 3, noisy.data(), 600) != 0 &&
              writeBytes(dir + "/white.pgm", pgm.data(), pgm.size()) &&
              writeBytes(dir + "/pixel.gif", TEST_GIF_1X1, sizeof TEST_GIF_1X1);
    if (!ok) {
        std::fprintf(stderr, "make_test_images: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
