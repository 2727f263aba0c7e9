// Test support: hostile pages, the content that drives the engine's searches
// hardest without holding a symbol (bars, tiled QR and Data Matrix
// look-alikes, checkerboards, noise). Header only and written straight into
// the caller's buffer, so that the unit tests, the benchmarks and the fuzz
// harness make the very same pages at any size without a second copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyko::test {

enum class HostileFamily : uint8_t {
    Bars,         // vertical bars of random widths over the whole height
    FakeQrGrid,   // tiled 21 x 21 module squares: three finder patterns, random modules
    LShapeGrid,   // tiled Data Matrix look-alikes: solid L, dotted opposite edges
    Checkerboard, // squares of one module
    Noise,        // every pixel black or white at random
};
constexpr int HOSTILE_FAMILY_COUNT = 5;

inline const char *hostileFamilyName(HostileFamily family) {
    constexpr const char *NAMES[HOSTILE_FAMILY_COUNT] = {"bars", "fake_qr_grid", "l_shape_grid", "checkerboard",
                                                         "noise"};
    return NAMES[static_cast<int>(family) % HOSTILE_FAMILY_COUNT];
}

struct HostilePage {
    HostileFamily family = HostileFamily::Bars;
    int32_t width = 0, height = 0, stride = 0;
    int32_t module = 3; // pixels per module (bar unit, square side)
    uint64_t seed = 1;
};

namespace hostile {

constexpr uint8_t DARK = 0;
constexpr uint8_t LIGHT = 255;

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// A module-level pattern, painted as module x module pixel squares.
using ModuleFunction = bool (*)(int32_t mx, int32_t my, const HostilePage &page);

inline uint32_t hashModule(int32_t mx, int32_t my, uint64_t seed) {
    uint64_t h = seed ^ (static_cast<uint64_t>(static_cast<uint32_t>(mx)) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(my)) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// One finder pattern of 7 x 7 modules: a dark ring, a light ring, a dark 3 x 3 core.
inline bool finderModule(int32_t x, int32_t y) {
    int32_t ring = x < y ? x : y;
    int32_t far = 6 - (x > y ? x : y);
    ring = ring < far ? ring : far;
    return ring != 1;
}

constexpr int32_t QR_SIDE = 21;
constexpr int32_t QR_TILE = QR_SIDE + 4; // two modules of quiet zone on every side

inline bool fakeQrModule(int32_t mx, int32_t my, const HostilePage &page) {
    int32_t x = mx % QR_TILE - 2, y = my % QR_TILE - 2;
    if (x < 0 || y < 0 || x >= QR_SIDE || y >= QR_SIDE) return false;
    if (x < 7 && y < 7) return finderModule(x, y);
    if (x >= QR_SIDE - 7 && y < 7) return finderModule(x - (QR_SIDE - 7), y);
    if (x < 7 && y >= QR_SIDE - 7) return finderModule(x, y - (QR_SIDE - 7));
    if ((x < 8 && y < 8) || (x >= QR_SIDE - 8 && y < 8) || (x < 8 && y >= QR_SIDE - 8)) return false;
    if (x == 6 || y == 6) return (x + y) % 2 == 0; // timing patterns
    return hashModule(mx, my, page.seed) & 1;
}

constexpr int32_t DM_SIDE = 16;
constexpr int32_t DM_TILE = DM_SIDE + 2;

inline bool lShapeModule(int32_t mx, int32_t my, const HostilePage &page) {
    int32_t x = mx % DM_TILE - 1, y = my % DM_TILE - 1;
    if (x < 0 || y < 0 || x >= DM_SIDE || y >= DM_SIDE) return false;
    if (x == 0 || y == DM_SIDE - 1) return true;                // the solid L
    if (y == 0) return x % 2 == 0;                              // dotted top
    if (x == DM_SIDE - 1) return y % 2 == 1;                    // dotted right
    return hashModule(mx, my, page.seed) & 1;
}

inline bool checkerModule(int32_t mx, int32_t my, const HostilePage &) { return ((mx ^ my) & 1) != 0; }

inline bool noiseModule(int32_t mx, int32_t my, const HostilePage &page) {
    return hashModule(mx, my, page.seed) & 1;
}

inline void paintModules(const HostilePage &page, uint8_t *pixels, ModuleFunction dark) {
    const int32_t m = page.module > 0 ? page.module : 1;
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t *row = pixels + static_cast<std::ptrdiff_t>(y) * page.stride;
        for (int32_t x = 0; x < page.width; x += m) {
            uint8_t value = dark(x / m, y / m, page) ? DARK : LIGHT;
            int32_t end = x + m < page.width ? x + m : page.width;
            for (int32_t i = x; i < end; ++i) row[i] = value;
        }
    }
}

// Bars one to four units wide, dark and light in turn, the same on every row.
inline void paintBars(const HostilePage &page, uint8_t *pixels) {
    const int32_t m = page.module > 0 ? page.module : 1;
    Random random{page.seed};
    bool dark = true;
    int32_t x = 0;
    while (x < page.width) {
        int32_t end = x + m * static_cast<int32_t>(1 + random.next() % 4);
        if (end > page.width) end = page.width;
        for (int32_t i = x; i < end; ++i) pixels[i] = dark ? DARK : LIGHT;
        dark = !dark;
        x = end;
    }
    for (int32_t y = 1; y < page.height; ++y) {
        uint8_t *row = pixels + static_cast<std::ptrdiff_t>(y) * page.stride;
        for (int32_t i = 0; i < page.width; ++i) row[i] = pixels[i];
    }
}

} // namespace hostile

// Paints the page into pixels (height rows of stride bytes, stride >= width).
inline void paintHostilePage(const HostilePage &page, uint8_t *pixels) {
    using namespace hostile;
    switch (page.family) {
    case HostileFamily::Bars: paintBars(page, pixels); return;
    case HostileFamily::FakeQrGrid: paintModules(page, pixels, fakeQrModule); return;
    case HostileFamily::LShapeGrid: paintModules(page, pixels, lShapeModule); return;
    case HostileFamily::Checkerboard: paintModules(page, pixels, checkerModule); return;
    case HostileFamily::Noise: paintModules(page, pixels, noiseModule); return;
    }
}

} // namespace vyko::test
