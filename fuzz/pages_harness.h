// The pages harness: one vyko_Decode of a large image that a few bytes
// describe, so that the fuzzer reaches the sizes where unbounded searches
// show as slow inputs (libFuzzer's timeout turns them into findings).
//
// Layout of an input (bytes read as zero once they run out):
//   u8  pattern        % 6: a hostile page family (hostile_pages.h), or 5: a
//                      tile of modules taken from the input's last bytes
//   u16 width, height  64 + value % 3937, so 64 .. 4000
//   u8  module         pixels per module, 1 + value % 12
//   u8  seed
//   u8  enables        one bit per symbology (0: all of them)
//   u8  rotation       % 3
//   u8  tile           tile pattern only: width and height in modules,
//                      1 + low nibble, 1 + high nibble
//   u8  stamps         % 9 rectangles painted over the pattern, each
//                      u16 x, y, w, h (% the image size) and u8 grey level
//   the rest           the tile's modules, one bit each, row by row
#pragma once

#include <cstdint>
#include <memory>

#include "decode_harness.h"
#include "fuzz_input.h"
#include "../tests/support/hostile_pages.h"
#include "vyko.h"

namespace vyko::fuzz {

constexpr int32_t PAGES_SIDE_SPAN = 3937; // sides up to 4000
constexpr int PAGES_TILE_PATTERN = test::HOSTILE_FAMILY_COUNT;
constexpr int PAGES_MAX_STAMPS = 8;

struct PageSetup {
    test::HostilePage page;
    int pattern = 0;
    int32_t tileWidth = 1, tileHeight = 1;
};

inline void paintTile(const PageSetup &s, const uint8_t *bits, size_t count, uint8_t *pixels) {
    const test::HostilePage &page = s.page;
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t *row = pixels + static_cast<std::ptrdiff_t>(y) * page.stride;
        int32_t ty = (y / page.module) % s.tileHeight;
        for (int32_t x = 0; x < page.width; ++x) {
            size_t bit = static_cast<size_t>(ty * s.tileWidth + (x / page.module) % s.tileWidth);
            bool dark = count > 0 && ((bits[(bit / 8) % count] >> (bit % 8)) & 1);
            row[x] = dark ? 0 : 255;
        }
    }
}

inline void paintStamp(FuzzInput &in, const test::HostilePage &page, uint8_t *pixels) {
    int32_t x0 = in.u16() % page.width, y0 = in.u16() % page.height;
    int32_t w = in.u16() % page.width, h = in.u16() % page.height;
    uint8_t level = in.byte();
    for (int32_t y = y0; y < y0 + h && y < page.height; ++y)
        for (int32_t x = x0; x < x0 + w && x < page.width; ++x)
            pixels[static_cast<std::ptrdiff_t>(y) * page.stride + x] = level;
}

// A page as an input describes it: the pixels, and what to decode them with.
struct ExpandedPage {
    PageSetup setup;
    std::unique_ptr<uint8_t[]> pixels;
    uint8_t enables = 0xff; // one bit per SYMBOLOGY_ENABLES entry
    int32_t rotation = 0;
};

inline ExpandedPage expandPagesInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    ExpandedPage out;
    PageSetup &s = out.setup;
    s.pattern = in.byte() % (PAGES_TILE_PATTERN + 1);
    test::HostilePage &page = s.page;
    page.width = DECODE_MIN_SIDE + static_cast<int32_t>(in.u16() % PAGES_SIDE_SPAN);
    page.height = DECODE_MIN_SIDE + static_cast<int32_t>(in.u16() % PAGES_SIDE_SPAN);
    page.stride = page.width;
    page.module = 1 + in.byte() % 12;
    page.seed = in.byte();
    page.family = static_cast<test::HostileFamily>(s.pattern % test::HOSTILE_FAMILY_COUNT);
    uint8_t enables = in.byte();
    out.enables = enables == 0 ? 0xff : enables;
    out.rotation = in.byte() % 3;
    uint8_t tile = in.byte();
    s.tileWidth = 1 + (tile & 15);
    s.tileHeight = 1 + (tile >> 4);
    int stamps = in.byte() % (PAGES_MAX_STAMPS + 1);

    out.pixels.reset(new uint8_t[static_cast<size_t>(page.stride) * page.height]);
    // The stamps come before the tile bits in the input, so read them first.
    FuzzInput stampInput = in;
    for (int i = 0; i < stamps; ++i) {
        in.u32();
        in.u32();
        in.byte();
    }
    size_t bitCount = 0;
    const uint8_t *bits = in.rest(bitCount);
    if (s.pattern == PAGES_TILE_PATTERN)
        paintTile(s, bits, bitCount, out.pixels.get());
    else
        test::paintHostilePage(page, out.pixels.get());
    for (int i = 0; i < stamps; ++i) paintStamp(stampInput, page, out.pixels.get());
    return out;
}

// The page's image and settings on a handle, with the symbologies of
// `enables` (SYMBOLOGY_ENABLES bits) switched on.
inline void configurePage(vyko_handle h, const ExpandedPage &p, uint8_t enables) {
    const test::HostilePage &page = p.setup.page;
    vyko_Set(h, VYKO_PROP_IMAGE_WIDTH, page.width);
    vyko_Set(h, VYKO_PROP_IMAGE_HEIGHT, page.height);
    vyko_Set(h, VYKO_PROP_IMAGE_STRIDE, page.stride);
    vyko_Set(h, VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_GREY);
    vyko_Set(h, VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(p.pixels.get()));
    vyko_Set(h, VYKO_PROP_RESOLUTION_X, 200);
    vyko_Set(h, VYKO_PROP_RESOLUTION_Y, 200);
    vyko_Set(h, VYKO_PROP_ROTATION_MODE, p.rotation);
    for (int i = 0; i < 8; ++i)
        if (enables & (1u << i)) vyko_Set(h, SYMBOLOGY_ENABLES[i], 1);
}

inline int runPagesInput(const uint8_t *data, size_t size) {
    const ExpandedPage p = expandPagesInput(data, size);
    const long liveBefore = allocationsLive();
    vyko_handle h = 0;
    if (vyko_Create(&h) != VYKO_STATUS_OK) return 0;
    configurePage(h, p, p.enables);
    vyko_Set(h, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&recordSymbol));
    DecodeSetup setup;
    decodeOnce(h, setup);
    vyko_Destroy(h);
    VYKO_FUZZ_CHECK(allocationsLive() == liveBefore, "engine blocks still live after Destroy");
    return 0;
}

} // namespace vyko::fuzz
