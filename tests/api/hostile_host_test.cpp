// A host that hands the engine awkward or hostile arguments: regions of
// interest at and past every border, images of the smallest size in every
// pixel format held in buffers of exactly the size the pixel contract names,
// limits at and past their ends, property identifiers next to the real ones,
// result buffers of exactly the result's length, and one handle reused while
// its settings change. Each gets its documented status or result, and the
// engine never touches memory outside what the host handed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#define VYKO_TEST_GUARD_PAGE 1
#endif

#include "core/memory.h"
#include "api_fixture.h"
#include "support/render.h"

#if VYKO_HAVE_ZINT

using namespace vyko;
using namespace vyko::test;

namespace {

// ---- Buffers of exact size ------------------------------------------------------

// n bytes that end where an inaccessible page begins, so that touching the
// byte after them faults in the plain build too, not only under
// AddressSanitizer (which catches the heap fallback).
struct GuardedBytes {
    uint8_t *data = nullptr;
    size_t size = 0;
#if VYKO_TEST_GUARD_PAGE
    void *map = MAP_FAILED;
    size_t mapSize = 0;
    explicit GuardedBytes(size_t n) : size(n) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapSize = (n + page - 1) / page * page + page;
        map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        mprotect(static_cast<uint8_t *>(map) + mapSize - page, page, PROT_NONE);
        data = static_cast<uint8_t *>(map) + (mapSize - page - n);
    }
    ~GuardedBytes() {
        if (map != MAP_FAILED) munmap(map, mapSize);
    }
#else
    std::unique_ptr<uint8_t[]> heap;
    explicit GuardedBytes(size_t n) : size(n), heap(new uint8_t[n == 0 ? 1 : n]) { data = heap.get(); }
#endif
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
};

// ---- Host pixel layouts -----------------------------------------------------------

struct HostFormat {
    const char *name;
    int pixelFormat;
    int inputFlags;
};

const HostFormat HOST_FORMATS[] = {
    {"rgb", VYKO_PIXEL_RGB, 0},
    {"grey", VYKO_PIXEL_GREY, 0},
    {"bgr", VYKO_PIXEL_BGR, 0},
    {"bitonal", VYKO_PIXEL_BITONAL, 0},
    {"packed bitonal", VYKO_PIXEL_BITONAL, VYKO_INPUT_PACKED_BITONAL},
};

bool isPacked(const HostFormat &f) { return (f.inputFlags & VYKO_INPUT_PACKED_BITONAL) != 0; }
bool isColour(const HostFormat &f) { return f.pixelFormat == VYKO_PIXEL_RGB || f.pixelFormat == VYKO_PIXEL_BGR; }

// The bytes of one row by the header's pixel contract.
int contractRowBytes(const HostFormat &f, int width) {
    if (isPacked(f)) return bitonalStride(width);
    return isColour(f) ? 3 * width : width;
}

// Red and blue of colour input: a constant, so that a decode that read the
// wrong channel would find nothing.
constexpr uint8_t HOST_OTHER_CHANNELS = 90;

void writeHostRow(const HostFormat &f, const GreyImage &g, int y, uint8_t *row) {
    for (int x = 0; x < g.width; ++x) {
        const uint8_t v = g.at(x, y);
        if (isPacked(f)) {
            if (v >= 128) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        } else if (isColour(f)) {
            row[3 * x] = HOST_OTHER_CHANNELS;
            row[3 * x + 1] = v;
            row[3 * x + 2] = HOST_OTHER_CHANNELS;
        } else {
            row[x] = f.pixelFormat == VYKO_PIXEL_BITONAL ? (v >= 128 ? 255 : 0) : v;
        }
    }
}

// The image in the host's layout, in a buffer of exactly the size the pixel
// contract names: `height` rows `stride` bytes apart, or for packed bitonal
// input `height` rows of the packed pitch, whatever the stride.
struct HostImage {
    HostFormat format;
    int width, height, stride;
    std::unique_ptr<GuardedBytes> bytes;
};

HostImage hostImage(const GreyImage &g, const HostFormat &f, int stride = 0) {
    HostImage out{f, g.width, g.height, stride > 0 ? stride : contractRowBytes(f, g.width), nullptr};
    const int pitch = isPacked(f) ? bitonalStride(g.width) : out.stride;
    out.bytes = std::make_unique<GuardedBytes>(static_cast<size_t>(pitch) * g.height);
    std::memset(out.bytes->data, 0, out.bytes->size);
    const int rowBytes = std::min(pitch, contractRowBytes(f, g.width));
    std::vector<uint8_t> row(static_cast<size_t>(contractRowBytes(f, g.width)));
    for (int y = 0; y < g.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        writeHostRow(f, g, y, row.data());
        std::memcpy(out.bytes->data + static_cast<size_t>(y) * pitch, row.data(), static_cast<size_t>(rowBytes));
    }
    return out;
}

// Describes the image; returns the first status that is not OK.
vyko_status describe(const ScopedHandle &h, const HostImage &image) {
    const std::pair<uint32_t, vyko_value> properties[] = {
        {VYKO_PROP_IMAGE_WIDTH, image.width},
        {VYKO_PROP_IMAGE_HEIGHT, image.height},
        {VYKO_PROP_IMAGE_STRIDE, image.stride},
        {VYKO_PROP_PIXEL_FORMAT, image.format.pixelFormat},
        {VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(image.bytes->data)},
        {VYKO_PROP_RESOLUTION_X, 200},
        {VYKO_PROP_RESOLUTION_Y, 200},
    };
    vyko_status first = VYKO_STATUS_OK;
    for (const auto &[id, value] : properties) {
        vyko_status s = h.set(id, value);
        if (first == VYKO_STATUS_OK) first = s;
    }
    if (image.format.inputFlags != 0) {
        vyko_status s = h.set(VYKO_PROP_INPUT_FLAGS, image.format.inputFlags);
        if (first == VYKO_STATUS_OK) first = s;
    }
    return first;
}

void enableAll(const ScopedHandle &h) {
    for (uint32_t id : allEnables()) ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
}

// ---- Pages ------------------------------------------------------------------------------

struct Placement {
    int zint;
    std::string text;
    double module;
    int x, y;
    bool turned = false; // a quarter turn counterclockwise: bars lie horizontal
    double quietZone = -1; // modules; -1: 4 for matrix symbols, 8 for the others
    int option1 = -1, option2 = 0; // zint's, for PDF417 the error correction level and the columns
};

GreyImage symbolOf(const Placement &p) {
    RenderOptions o;
    o.moduleSize = p.module;
    const bool matrix = p.zint == BARCODE_QRCODE || p.zint == BARCODE_DATAMATRIX;
    o.quietZone = p.quietZone >= 0 ? p.quietZone : matrix ? 4 : 8;
    o.option1 = p.option1;
    o.option2 = p.option2;
    o.barHeight = matrix || p.zint == BARCODE_PDF417 ? 0 : 30;
    GreyImage symbol = renderSymbol(p.zint, p.text, o);
    EXPECT_FALSE(symbol.empty()) << p.text;
    return p.turned ? rotate90(symbol, 1) : symbol;
}

GreyImage composePage(int width, int height, const std::vector<Placement> &placements) {
    GreyImage page = blankPage(width, height);
    for (const Placement &p : placements) placeOnPage(page, symbolOf(p), p.x, p.y, true);
    return page;
}

// ---- Outcomes -----------------------------------------------------------------------------

struct Found {
    uint32_t symbology;
    std::string data;
    std::array<int32_t, 8> corners;
    int32_t rotated;
    bool operator==(const Found &) const = default;
};

void PrintTo(const Found &f, std::ostream *os) {
    *os << std::hex << f.symbology << std::dec << " \"" << f.data << "\" rotated " << f.rotated << " corners";
    for (int32_t c : f.corners) *os << ' ' << c;
}

struct Outcome {
    vyko_status status;
    std::vector<Found> symbols;
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *os) {
    *os << "status 0x" << std::hex << o.status << std::dec << ", " << o.symbols.size() << " symbols";
    for (const Found &f : o.symbols) {
        *os << "\n  ";
        PrintTo(f, os);
    }
}

Outcome decode(const ScopedHandle &h) {
    CallbackLog log;
    Outcome out{vyko_Decode(h.handle, reinterpret_cast<uintptr_t>(&log)), {}};
    for (const Delivered &d : log.symbols) {
        Found f{d.symbology, {}, {}, d.rotated};
        if (d.dataLength > 0) f.data.assign(reinterpret_cast<const char *>(d.data.data()), d.data.size() - 1);
        std::copy(std::begin(d.corners), std::end(d.corners), f.corners.begin());
        out.symbols.push_back(f);
    }
    return out;
}

std::vector<std::string> sortedData(const Outcome &o) {
    std::vector<std::string> data;
    for (const Found &f : o.symbols) data.push_back(f.data);
    std::sort(data.begin(), data.end());
    return data;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// ---- Regions of interest at every border ----------------------------------------------

// 320 x 200 with one Code 128 symbol in each quadrant, each as close to its
// two image borders as its quiet zones allow.
constexpr int ROI_PAGE_W = 320, ROI_PAGE_H = 200;

const GreyImage &quadrantPage() {
    static const GreyImage page = [] {
        GreyImage p = blankPage(ROI_PAGE_W, ROI_PAGE_H);
        const char *names[] = {"NW", "NE", "SW", "SE"};
        for (int q = 0; q < 4; ++q) {
            GreyImage s = symbolOf({BARCODE_CODE128, names[q], 1.5, 0, 0});
            placeOnPage(p, s, q % 2 ? ROI_PAGE_W - s.width : 0, q / 2 ? ROI_PAGE_H - s.height : 0, true);
        }
        return p;
    }();
    return page;
}

struct RoiCase {
    const char *name;
    int32_t rect[4];                 // x, y, width, height
    bool accepted;                   // else STATUS_BAD_VALUE and nothing stored
    std::vector<std::string> inside; // what a decode within it reads
};

const RoiCase ROI_CASES[] = {
    {"WholeImage", {0, 0, 320, 200}, true, {"NE", "NW", "SE", "SW"}},
    {"QuadrantNW", {0, 0, 160, 100}, true, {"NW"}},
    {"QuadrantNE", {160, 0, 160, 100}, true, {"NE"}},
    {"QuadrantSW", {0, 100, 160, 100}, true, {"SW"}},
    {"QuadrantSE", {160, 100, 160, 100}, true, {"SE"}},
    {"BottomBand", {0, 100, 320, 100}, true, {"SE", "SW"}},
    {"RightBand", {160, 0, 160, 200}, true, {"NE", "SE"}},
    {"SmallestAtTopLeft", {0, 0, 64, 64}, true, {}},
    {"SmallestAtTopRight", {256, 0, 64, 64}, true, {}},
    {"SmallestAtBottomLeft", {0, 136, 64, 64}, true, {}},
    {"SmallestAtBottomRight", {256, 136, 64, 64}, true, {}},
    {"SmallestTouchingLeft", {0, 68, 64, 64}, true, {}},
    {"SmallestTouchingRight", {256, 68, 64, 64}, true, {}},
    {"SmallestTouchingTop", {128, 0, 64, 64}, true, {}},
    {"SmallestTouchingBottom", {128, 136, 64, 64}, true, {}},
    {"OnePixelPastLeft", {-1, 0, 160, 100}, false, {}},
    {"OnePixelPastTop", {0, -1, 160, 100}, false, {}},
    {"OnePixelPastRight", {161, 0, 160, 100}, false, {}},
    {"OnePixelPastBottom", {0, 101, 160, 100}, false, {}},
    {"OnePixelPastBottomRightCorner", {257, 137, 64, 64}, false, {}},
    {"ZeroWidth", {0, 0, 0, 100}, false, {}},
    {"ZeroHeight", {0, 0, 160, 0}, false, {}},
    {"NegativeWidth", {100, 0, -64, 100}, false, {}},
    {"NegativeHeight", {0, 100, 160, -64}, false, {}},
    {"BelowTheMinimumWidth", {0, 0, 63, 64}, false, {}},
    {"BelowTheMinimumHeight", {0, 0, 64, 63}, false, {}},
    {"OneColumnWiderThanTheImage", {0, 0, 321, 200}, false, {}},
    {"OneRowTallerThanTheImage", {0, 0, 320, 201}, false, {}},
    {"HugeSize", {0, 0, INT32_MAX, INT32_MAX}, false, {}},
    {"OriginNearIntMax", {INT32_MAX - 10, 0, 64, 64}, false, {}},
    {"OriginAtIntMin", {0, INT32_MIN, 64, 64}, false, {}},
};

void PrintTo(const RoiCase &c, std::ostream *os) { *os << c.name; }

class RegionAtTheBorder : public ::testing::TestWithParam<RoiCase> {};

// The ROI the handle already had before the case's one is tried: a refused
// rectangle must leave it in force.
constexpr int32_t ROI_BEFORE[4] = {160, 100, 160, 100};

TEST_P(RegionAtTheBorder, GetsItsStatusAndReadsOnlyWhatLiesInside) {
    const RoiCase &c = GetParam();
    for (const HostFormat &format : HOST_FORMATS) {
        SCOPED_TRACE(format.name);
        HostImage image = hostImage(quadrantPage(), format);
        ScopedHandle whole;
        setCallback(whole);
        ASSERT_EQ(describe(whole, image), VYKO_STATUS_OK);
        enableAll(whole);
        const Outcome all = decode(whole);
        ASSERT_EQ(sortedData(all), sorted({"NE", "NW", "SE", "SW"}));

        ScopedHandle h;
        setCallback(h);
        ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
        enableAll(h);
        ASSERT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(ROI_BEFORE)), VYKO_STATUS_OK);
        EXPECT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(c.rect)),
                  c.accepted ? VYKO_STATUS_OK : VYKO_STATUS_BAD_VALUE);
        const int32_t *roi = c.accepted ? c.rect : ROI_BEFORE;
        const std::vector<std::string> expected = c.accepted ? sorted(c.inside) : std::vector<std::string>{"SE"};
        const Outcome inRegion = decode(h);
        EXPECT_EQ(inRegion.status, expected.empty() ? VYKO_STATUS_FAILED : VYKO_STATUS_OK);
        ASSERT_EQ(sortedData(inRegion), expected);
        // Corners in the caller's coordinates: inside the region, and where
        // the decode of the whole image put them.
        for (const Found &f : inRegion.symbols) {
            const auto same = std::find_if(all.symbols.begin(), all.symbols.end(),
                                           [&](const Found &a) { return a.data == f.data; });
            ASSERT_NE(same, all.symbols.end());
            for (int i = 0; i < 8; i += 2) {
                EXPECT_GE(f.corners[i], roi[0]) << f.data;
                EXPECT_LE(f.corners[i], roi[0] + roi[2]) << f.data;
                EXPECT_GE(f.corners[i + 1], roi[1]) << f.data;
                EXPECT_LE(f.corners[i + 1], roi[1] + roi[3]) << f.data;
                EXPECT_NEAR(f.corners[i], same->corners[i], 2) << f.data;
                EXPECT_NEAR(f.corners[i + 1], same->corners[i + 1], 2) << f.data;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionAtTheBorder, ::testing::ValuesIn(ROI_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// The region is checked against the image size when it is set; a later,
// smaller description leaves a region that no longer fits, and the decode
// must refuse it instead of reading past the new image.
struct StaleRoiCase {
    const char *name;
    int width, height;
    vyko_status expected;
};

TEST(RegionAtTheBorder, RegionThatNoLongerFitsTheRedescribedImage) {
    const StaleRoiCase cases[] = {
        {"one column narrower", ROI_PAGE_W - 1, ROI_PAGE_H, VYKO_STATUS_FAILED},
        {"one row shorter", ROI_PAGE_W, ROI_PAGE_H - 1, VYKO_STATUS_FAILED},
        {"smallest image", 64, 64, VYKO_STATUS_FAILED},
        {"larger image", ROI_PAGE_W + 80, ROI_PAGE_H + 50, VYKO_STATUS_OK},
    };
    for (const StaleRoiCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const HostFormat &format : HOST_FORMATS) {
            SCOPED_TRACE(format.name);
            HostImage first = hostImage(quadrantPage(), format);
            ScopedHandle h;
            setCallback(h);
            ASSERT_EQ(describe(h, first), VYKO_STATUS_OK);
            enableAll(h);
            ASSERT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(ROI_BEFORE)), VYKO_STATUS_OK);
            GreyImage resized = blankPage(c.width, c.height);
            placeOnPage(resized, quadrantPage(), 0, 0);
            HostImage second = hostImage(resized, format);
            ASSERT_EQ(describe(h, second), VYKO_STATUS_OK);
            const Outcome o = decode(h);
            EXPECT_EQ(o.status, c.expected);
            EXPECT_EQ(sortedData(o), c.expected == VYKO_STATUS_OK ? std::vector<std::string>{"SE"}
                                                                 : std::vector<std::string>{});
        }
    }
}

// ---- The smallest images in every pixel format -----------------------------------------

struct SmallImageCase {
    const char *name;
    int width, height;
    std::vector<Placement> symbols;
    // What each rotation mode (0, 1, 2) must read; nullopt: any known
    // status, and only the placed data if anything.
    std::optional<std::vector<std::string>> expected[3];
};

const std::vector<std::string> NONE = {};
const std::vector<std::string> STRIP = {"STRIP"};

const SmallImageCase SMALL_IMAGE_CASES[] = {
    {"Square64", 64, 64, {}, {NONE, NONE, NONE}},
    {"Row64Wide65", 65, 64, {}, {NONE, NONE, NONE}},
    {"Column64Tall71", 64, 71, {}, {NONE, NONE, NONE}},
    {"Wide71x64", 71, 64, {}, {NONE, NONE, NONE}},
    {"QrIn64x64", 64, 64, {{BARCODE_QRCODE, "64", 2.0, 3, 3}}, {std::nullopt, std::nullopt, std::nullopt}},
    {"StripOf64Rows", 200, 64, {{BARCODE_CODE128, "STRIP", 1.5, 10, 5}}, {STRIP, std::nullopt, STRIP}},
    {"StripOf64Columns", 64, 200, {{BARCODE_CODE128, "STRIP", 1.5, 5, 10, true}}, {std::nullopt, STRIP, STRIP}},
};

void PrintTo(const SmallImageCase &c, std::ostream *os) { *os << c.name; }

class SmallestImage : public ::testing::TestWithParam<SmallImageCase> {};

TEST_P(SmallestImage, EveryFormatAndRotationInAnExactBuffer) {
    const SmallImageCase &c = GetParam();
    const GreyImage page = composePage(c.width, c.height, c.symbols);
    std::set<std::string> placed;
    for (const Placement &p : c.symbols) placed.insert(p.text);
    for (const HostFormat &format : HOST_FORMATS) {
        HostImage image = hostImage(page, format);
        for (int rotation = 0; rotation < 3; ++rotation) {
            SCOPED_TRACE(std::string(format.name) + ", rotation " + std::to_string(rotation));
            ScopedHandle h;
            setCallback(h);
            ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
            enableAll(h);
            ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, rotation), VYKO_STATUS_OK);
            const Outcome o = decode(h);
            if (c.expected[rotation]) {
                const std::vector<std::string> &want = *c.expected[rotation];
                EXPECT_EQ(o.status, want.empty() ? VYKO_STATUS_FAILED : VYKO_STATUS_OK);
                EXPECT_EQ(sortedData(o), sorted(want));
            } else {
                EXPECT_TRUE(o.status == VYKO_STATUS_OK || o.status == VYKO_STATUS_FAILED) << std::hex << o.status;
                for (const Found &f : o.symbols) EXPECT_TRUE(placed.count(f.data)) << f.data;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallestImage, ::testing::ValuesIn(SMALL_IMAGE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Below the smallest size, and a stride shorter than one row: the
// description is refused (the size when it is set, the stride at the
// decode), and the decode fails without reading a pixel.
TEST(SmallestImage, BelowTheMinimumAndShortStridesFail) {
    struct Case {
        const char *name;
        int width, height, strideShortBy;
        vyko_status describeStatus;
    };
    const Case cases[] = {
        {"63 columns", 63, 64, 0, VYKO_STATUS_BAD_VALUE},
        {"63 rows", 64, 63, 0, VYKO_STATUS_BAD_VALUE},
        {"stride one byte short", 64, 64, 1, VYKO_STATUS_OK},
    };
    for (const Case &c : cases) {
        for (const HostFormat &format : HOST_FORMATS) {
            SCOPED_TRACE(std::string(c.name) + ", " + format.name);
            // Packed rows have their own pitch: the stride is not read.
            const bool strideIgnored = isPacked(format) && c.strideShortBy > 0;
            const GreyImage page = composePage(c.width, c.height, {});
            HostImage image = hostImage(page, format, contractRowBytes(format, c.width) - c.strideShortBy);
            ScopedHandle h;
            setCallback(h);
            EXPECT_EQ(describe(h, image), c.describeStatus);
            enableAll(h);
            long live = allocationsLive();
            setAllocationFailure(0); // restarts the count of allocations made
            const Outcome o = decode(h);
            EXPECT_EQ(o.status, VYKO_STATUS_FAILED);
            EXPECT_TRUE(o.symbols.empty());
            if (!strideIgnored) {
                EXPECT_EQ(allocationsMade(), 0) << "nothing is allocated for a refused image";
            }
            EXPECT_EQ(allocationsLive(), live);
        }
    }
}

// ---- Limits at and past their ends ----------------------------------------------------------

// Seven symbols: a Code 128 of 70 digits, five short linear symbols and a QR
// symbol.
const std::string LONG_DIGITS = "1234567890123456789012345678901234567890123456789012345678901234567890";

const GreyImage &limitsPage() {
    static const GreyImage page = composePage(640, 300,
                                              {
                                                  {BARCODE_CODE128, LONG_DIGITS, 1.25, 0, 0},
                                                  {BARCODE_CODE128, "AB12", 1.5, 0, 60},
                                                  {BARCODE_CODE39, "C39", 1.5, 160, 60},
                                                  {BARCODE_C25INTER, "123456", 1.5, 320, 60},
                                                  {BARCODE_CODABAR, "A1234B", 1.5, 0, 130},
                                                  {BARCODE_EANX, "590123412345", 1.5, 160, 130},
                                                  {BARCODE_QRCODE, "QR LIMITS", 2.0, 400, 140},
                                              });
    return page;
}

const std::vector<std::string> LIMITS_ALL = {LONG_DIGITS, "AB12", "C39", "123456", "1234", "590123412345", "QR LIMITS"};
const std::vector<std::string> LIMITS_SHORT = {"AB12", "C39", "123456", "1234", "590123412345", "QR LIMITS"};
// EAN/UPC and the matrix symbologies have no character limit.
const std::vector<std::string> LIMITS_UNLIMITED = {"590123412345", "QR LIMITS"};

struct LimitCase {
    const char *name;
    uint32_t property;
    int32_t value;
    vyko_status setStatus; // an out-of-range value is stored all the same
    std::optional<size_t> count;             // how many symbols are read, when that is all that is fixed
    std::optional<std::vector<std::string>> data; // which symbols are read
};

const LimitCase LIMIT_CASES[] = {
    {"MaxSymbols0", VYKO_PROP_MAX_SYMBOLS, 0, VYKO_STATUS_BAD_VALUE, 0, NONE},
    {"MaxSymbols1", VYKO_PROP_MAX_SYMBOLS, 1, VYKO_STATUS_OK, 1, std::nullopt},
    {"MaxSymbols2", VYKO_PROP_MAX_SYMBOLS, 2, VYKO_STATUS_OK, 2, std::nullopt},
    {"MaxSymbols64", VYKO_PROP_MAX_SYMBOLS, 64, VYKO_STATUS_OK, std::nullopt, LIMITS_ALL},
    {"MaxSymbols65", VYKO_PROP_MAX_SYMBOLS, 65, VYKO_STATUS_BAD_VALUE, std::nullopt, LIMITS_ALL},
    {"MaxSymbolsNegative", VYKO_PROP_MAX_SYMBOLS, -1, VYKO_STATUS_BAD_VALUE, 0, NONE},
    {"MaxSymbolsIntMin", VYKO_PROP_MAX_SYMBOLS, INT32_MIN, VYKO_STATUS_BAD_VALUE, 0, NONE},
    {"MaxSymbolsIntMax", VYKO_PROP_MAX_SYMBOLS, INT32_MAX, VYKO_STATUS_BAD_VALUE, std::nullopt, LIMITS_ALL},
    {"MaxCharacters0", VYKO_PROP_MAX_CHARACTERS, 0, VYKO_STATUS_BAD_VALUE, std::nullopt, LIMITS_UNLIMITED},
    {"MaxCharacters1", VYKO_PROP_MAX_CHARACTERS, 1, VYKO_STATUS_BAD_VALUE, std::nullopt, LIMITS_UNLIMITED},
    {"MaxCharacters64", VYKO_PROP_MAX_CHARACTERS, 64, VYKO_STATUS_OK, std::nullopt, LIMITS_SHORT},
    {"MaxCharacters65", VYKO_PROP_MAX_CHARACTERS, 65, VYKO_STATUS_OK, std::nullopt, LIMITS_SHORT},
    {"MaxCharactersNegative", VYKO_PROP_MAX_CHARACTERS, -1, VYKO_STATUS_BAD_VALUE, std::nullopt, LIMITS_UNLIMITED},
    {"MaxCharactersIntMin", VYKO_PROP_MAX_CHARACTERS, INT32_MIN, VYKO_STATUS_BAD_VALUE, std::nullopt, LIMITS_UNLIMITED},
    {"MaxCharactersIntMax", VYKO_PROP_MAX_CHARACTERS, INT32_MAX, VYKO_STATUS_OK, std::nullopt, LIMITS_ALL},
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class LimitAtItsEnd : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitAtItsEnd, ReadsWhatTheLimitAllows) {
    const LimitCase &c = GetParam();
    HostImage image = hostImage(limitsPage(), HOST_FORMATS[1]);
    for (int rotation : {VYKO_ROTATION_NONE, VYKO_ROTATION_FALLBACK}) {
        SCOPED_TRACE(rotation);
        ScopedHandle h;
        setCallback(h);
        ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
        enableAll(h);
        ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, rotation), VYKO_STATUS_OK);
        EXPECT_EQ(h.set(c.property, c.value), c.setStatus);
        const Outcome o = decode(h);
        const size_t count = c.count ? *c.count : c.data->size();
        EXPECT_EQ(o.status, count == 0 ? VYKO_STATUS_FAILED : VYKO_STATUS_OK);
        EXPECT_EQ(o.symbols.size(), count);
        if (c.data) {
            EXPECT_EQ(sortedData(o), sorted(*c.data));
        }
        for (const Found &f : o.symbols)
            EXPECT_TRUE(std::count(LIMITS_ALL.begin(), LIMITS_ALL.end(), f.data)) << f.data;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LimitAtItsEnd, ::testing::ValuesIn(LIMIT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Switching the rotation mode changes which pass reads an upright symbol
// (the scanlines, or the locator on the turned image), never where its ends
// lie or which corner is which: P0 and P1 on its top row, P0 and P2 on its
// left end.
TEST(RotationModes, KeepTheCornersOfUprightSymbols) {
    HostImage image = hostImage(limitsPage(), HOST_FORMATS[1]);
    std::vector<Outcome> byMode;
    for (int rotation : {VYKO_ROTATION_NONE, VYKO_ROTATION_ONLY, VYKO_ROTATION_FALLBACK}) {
        ScopedHandle h;
        setCallback(h);
        ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
        enableAll(h);
        ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, rotation), VYKO_STATUS_OK);
        byMode.push_back(decode(h));
    }
    ASSERT_EQ(sortedData(byMode[0]), sorted(LIMITS_ALL));
    for (size_t mode = 0; mode < byMode.size(); ++mode) {
        EXPECT_GE(byMode[mode].symbols.size(), 4u) << "rotation " << mode;
        for (const Found &f : byMode[mode].symbols) {
            SCOPED_TRACE("rotation " + std::to_string(mode) + ", " + f.data);
            const auto &c = f.corners;
            EXPECT_LT(c[0], c[2]); // P0 left of P1
            EXPECT_LT(c[4], c[6]); // P2 left of P3
            EXPECT_LT(c[1], c[5]); // P0 above P2
            EXPECT_LT(c[3], c[7]); // P1 above P3
            const auto upright = std::find_if(byMode[0].symbols.begin(), byMode[0].symbols.end(),
                                              [&](const Found &a) { return a.data == f.data; });
            ASSERT_NE(upright, byMode[0].symbols.end());
            // Its ends stay where they were; its height may not, since the
            // scanlines stretch a symbol shorter than the minimum height.
            for (int i = 0; i < 8; i += 2) EXPECT_NEAR(c[i], upright->corners[i], 6) << "x of corner " << i / 2;
            EXPECT_LT(std::max(c[1], upright->corners[1]), std::min(c[5], upright->corners[5])) << "rows overlap";
        }
    }
}

// A page on which the locator, reading the turned image in rotation mode 1,
// once outlined the EAN-8 symbol along the lower ends of its bars only: the
// thin box painted out left the rest of the bars, which a later region read
// again.
const GreyImage &crowdedPage() {
    static const GreyImage page = composePage(400, 300,
                                              {
                                                  {BARCODE_CODE128, "C128", 1.5, 0, 0},
                                                  {BARCODE_CODE39, "C39", 1.5, 150, 0},
                                                  {BARCODE_C25INTER, "123456", 1.5, 0, 50},
                                                  {BARCODE_CODABAR, "A1234B", 1.5, 150, 50},
                                                  {BARCODE_EANX, "590123412345", 1.5, 0, 100},
                                                  {BARCODE_EANX, "9638507", 1.5, 180, 100},
                                                  {BARCODE_PDF417, "PDF417", 1.5, 0, 170, false, -1, 1, 1},
                                                  {BARCODE_QRCODE, "QR", 2.0, 150, 180},
                                                  {BARCODE_DATAMATRIX, "DM", 4.0, 240, 190, false, 2},
                                                  {BARCODE_CODE128, "TURN", 1.5, 330, 0, true},
                                              });
    return page;
}

TEST(RotationModes, EverySymbolIsReportedOnce) {
    const GreyImage *pages[] = {&crowdedPage(), &limitsPage(), &quadrantPage()};
    for (const GreyImage *page : pages) {
        HostImage image = hostImage(*page, HOST_FORMATS[1]);
        for (int rotation : {VYKO_ROTATION_NONE, VYKO_ROTATION_ONLY, VYKO_ROTATION_FALLBACK}) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + ", page " + std::to_string(page->width));
            ScopedHandle h;
            setCallback(h);
            ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
            enableAll(h);
            ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, rotation), VYKO_STATUS_OK);
            const std::vector<std::string> data = sortedData(decode(h));
            EXPECT_FALSE(data.empty());
            const auto twice = std::adjacent_find(data.begin(), data.end());
            EXPECT_TRUE(twice == data.end()) << "\"" << *twice << "\" reported twice";
        }
    }
}

// ---- Property identifiers next to the real ones ---------------------------------------

const uint32_t SET_IDS[] = {
    VYKO_PROP_DIAGNOSTICS_BLOCK, VYKO_PROP_RESULT_CALLBACK, VYKO_PROP_HOST_VALUE_B, VYKO_PROP_HOST_VALUE_A,
    VYKO_PROP_IMAGE_HEIGHT, VYKO_PROP_IMAGE_WIDTH, VYKO_PROP_SCAN_ROW, VYKO_PROP_IMAGE_PIXELS,
    VYKO_PROP_IMAGE_STRIDE, VYKO_PROP_DARK_THRESHOLD, VYKO_PROP_LIGHT_THRESHOLD, VYKO_PROP_STACKED_THRESHOLD,
    VYKO_PROP_ROTATION_MODE, VYKO_PROP_PIXEL_FORMAT, VYKO_PROP_RESOLUTION_X, VYKO_PROP_RESOLUTION_Y,
    VYKO_PROP_INPUT_FLAGS, VYKO_PROP_MAX_SYMBOLS, VYKO_PROP_REGION_OF_INTEREST, VYKO_PROP_MAX_CHARACTERS,
    VYKO_PROP_QUIET_ZONE_TOLERANCE, VYKO_PROP_STACKED_MODULE_SIZE, VYKO_PROP_MATRIX_LEVEL,
    VYKO_PROP_MATRIX_OPTION_A, VYKO_PROP_MATRIX_OPTION_B, VYKO_PROP_SCAN_LINE_SPACING, VYKO_PROP_MATRIX_RETRY,
    VYKO_PROP_MATRIX_INVERT_MODE, VYKO_PROP_MATRIX_MODULE_SIZE, VYKO_PROP_CODABAR_ENABLE,
    VYKO_PROP_CODABAR_VERIFY_CHECK, VYKO_PROP_CODABAR_KEEP_CHECK, VYKO_PROP_CODABAR_KEEP_START_STOP,
    VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE128_APPEND_CHECK, VYKO_PROP_CODE39_ENABLE,
    VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_FULL_ASCII, VYKO_PROP_CODE39_KEEP_CHECK,
    VYKO_PROP_CODE39_KEEP_START_STOP, VYKO_PROP_CODE39_CODE32, VYKO_PROP_EAN_ENABLE, VYKO_PROP_EAN_OPTION_6,
    VYKO_PROP_EAN_OPTION_5,
    VYKO_PROP_EAN_KEEP_CHECK, VYKO_PROP_ITF_ENABLE, VYKO_PROP_ITF_VERIFY_CHECK, VYKO_PROP_ITF_OPTION_5,
    VYKO_PROP_ITF_KEEP_CHECK, VYKO_PROP_QR_ENABLE, VYKO_PROP_QR_KEEP_IDENTIFIER, VYKO_PROP_PDF417_ENABLE,
    VYKO_PROP_DATAMATRIX_ENABLE, VYKO_PROP_DEADLINE_MS,
};

// With the bytes each one writes.
const std::pair<uint32_t, size_t> GET_IDS[] = {
    {VYKO_PROP_RESULT_SYMBOLOGY, 4},       {VYKO_PROP_RESULT_DATA_LENGTH, 4},  {VYKO_PROP_RESULT_MODIFIER, 4},
    {VYKO_PROP_RESULT_RESERVED, 4},        {VYKO_PROP_RESULT_DATA, 0},         {VYKO_PROP_RESULT_CORNERS, 32},
    {VYKO_PROP_GET_DARK_THRESHOLD, 4},     {VYKO_PROP_GET_LIGHT_THRESHOLD, 4}, {VYKO_PROP_GET_STACKED_THRESHOLD, 4},
    {VYKO_PROP_VERSION, 4},                {VYKO_PROP_RESULT_ROTATED, 4},      {VYKO_PROP_GET_MAX_SYMBOLS, 4},
    {VYKO_PROP_RESULT_SEQUENCE_INDEX, 4},  {VYKO_PROP_RESULT_SEQUENCE_COUNT, 4},
    {VYKO_PROP_RESULT_FILE_ID_LENGTH, 4},  {VYKO_PROP_RESULT_FILE_ID, 0},
};

bool isSetId(uint32_t id) { return std::count(std::begin(SET_IDS), std::end(SET_IDS), id) != 0; }
bool isGetId(uint32_t id) {
    return std::any_of(std::begin(GET_IDS), std::end(GET_IDS), [&](const auto &g) { return g.first == id; });
}

// Every byte of the handle's state, to show that a call changed none.
std::vector<uint8_t> stateBytes(const DecoderContext &c) {
    std::vector<uint8_t> bytes;
    auto add = [&](const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    add(&c, sizeof c);
    add(c.options, sizeof *c.options);
    add(c.image, sizeof *c.image);
    add(c.roi, sizeof *c.roi);
    add(c.spareResult, sizeof *c.spareResult);
    return bytes;
}

// The identifiers one above and one below every real one, and the ends of
// the range, that are not real themselves.
std::vector<uint32_t> neighbourIds(bool (*known)(uint32_t)) {
    std::set<uint32_t> ids = {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
    auto addAround = [&](uint32_t id) {
        ids.insert(id - 1);
        ids.insert(id + 1);
    };
    for (uint32_t id : SET_IDS) addAround(id);
    for (const auto &g : GET_IDS) addAround(g.first);
    std::vector<uint32_t> out;
    for (uint32_t id : ids)
        if (!known(id)) out.push_back(id);
    return out;
}

TEST(PropertyNeighbours, SetRefusesEveryIdNextToARealOneAndChangesNothing) {
    ScopedHandle h;
    int32_t rect[4] = {0, 0, 64, 64};
    for (uint32_t id : neighbourIds(isSetId)) {
        for (vyko_value value : {vyko_value{0}, vyko_value{1}, vyko_value{-1}, reinterpret_cast<vyko_value>(rect)}) {
            const std::vector<uint8_t> before = stateBytes(h.context());
            EXPECT_EQ(h.set(id, value), VYKO_STATUS_UNKNOWN_PROPERTY) << std::hex << id;
            EXPECT_TRUE(stateBytes(h.context()) == before) << "state changed by id " << std::hex << id;
        }
    }
}

TEST(PropertyNeighbours, GetRefusesEveryIdNextToARealOneAndWritesNothing) {
    ScopedHandle h;
    for (uint32_t id : neighbourIds(isGetId)) {
        uint8_t out[64];
        std::memset(out, 0xA5, sizeof out);
        EXPECT_EQ(vyko_Get(h.handle, id, out), VYKO_STATUS_UNKNOWN_PROPERTY) << std::hex << id;
        EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == 0xA5; }))
            << "id " << std::hex << id << " wrote into the buffer";
    }
}

// A real Get identifier writes exactly its own size: its output buffer can
// be exactly that large.
TEST(PropertyNeighbours, GetWritesExactlyItsOwnSize) {
    ScopedHandle h;
    for (const auto &[id, bytes] : GET_IDS) {
        if (bytes == 0) continue; // the data copies dataLength bytes: below
        GuardedBytes out(bytes);
        EXPECT_EQ(vyko_Get(h.handle, id, out.data), VYKO_STATUS_OK) << std::hex << id;
    }
}

// ---- Inside the callback ------------------------------------------------------------------------------

// Everything one callback read of one symbol.
struct CallbackReading {
    std::vector<vyko_status> statuses; // of every vyko_Get the callback made
    uint32_t symbology = 0, modifier = 0, reserved = 0;
    int32_t dataLength = 0, rotated = -1, dark = 0, light = 0, stacked = 0, version = 0, maxSymbols = 0;
    std::string exact;   // the data copied into a buffer of exactly dataLength bytes
    std::vector<uint8_t> padded; // the data copied into a larger buffer, with the bytes after it
    std::array<int32_t, 8> corners{};
    vyko_status unknownStatus = 0, nullStatus = 0;
};

constexpr size_t CALLBACK_PAD = 16;
constexpr uint8_t CALLBACK_FILL = 0xA5;

template <typename T> void readInto(vyko_handle handle, uint32_t id, T &value, CallbackReading &r) {
    GuardedBytes out(sizeof(T)); // a buffer of exactly the property's size
    r.statuses.push_back(vyko_Get(handle, id, out.data));
    std::memcpy(&value, out.data, sizeof(T));
}

void VYKO_CDECL readEverything(vyko_handle handle, uintptr_t arg) {
    auto *readings = reinterpret_cast<std::vector<CallbackReading> *>(arg);
    CallbackReading r;
    readInto(handle, VYKO_PROP_RESULT_SYMBOLOGY, r.symbology, r);
    readInto(handle, VYKO_PROP_RESULT_DATA_LENGTH, r.dataLength, r);
    readInto(handle, VYKO_PROP_RESULT_MODIFIER, r.modifier, r);
    readInto(handle, VYKO_PROP_RESULT_RESERVED, r.reserved, r);
    readInto(handle, VYKO_PROP_RESULT_CORNERS, r.corners, r);
    readInto(handle, VYKO_PROP_RESULT_ROTATED, r.rotated, r);
    readInto(handle, VYKO_PROP_GET_DARK_THRESHOLD, r.dark, r);
    readInto(handle, VYKO_PROP_GET_LIGHT_THRESHOLD, r.light, r);
    readInto(handle, VYKO_PROP_GET_STACKED_THRESHOLD, r.stacked, r);
    readInto(handle, VYKO_PROP_VERSION, r.version, r);
    readInto(handle, VYKO_PROP_GET_MAX_SYMBOLS, r.maxSymbols, r);
    if (r.dataLength > 0) {
        const size_t n = static_cast<size_t>(r.dataLength);
        GuardedBytes exact(n);
        r.statuses.push_back(vyko_Get(handle, VYKO_PROP_RESULT_DATA, exact.data));
        r.exact.assign(reinterpret_cast<const char *>(exact.data), n);
        // A buffer one byte short of dataLength: the copy takes exactly
        // dataLength bytes, so the NUL lands on the byte after it and
        // nothing further is touched.
        r.padded.assign(n - 1 + CALLBACK_PAD, CALLBACK_FILL);
        r.statuses.push_back(vyko_Get(handle, VYKO_PROP_RESULT_DATA, r.padded.data()));
    }
    int32_t ignored = 0;
    r.unknownStatus = vyko_Get(handle, VYKO_PROP_RESULT_RESERVED + 1, &ignored); // 0x40002005 is not defined
    r.nullStatus = vyko_Get(handle, VYKO_PROP_RESULT_DATA, nullptr);
    readings->push_back(r);
}

TEST(InsideTheCallback, EveryResultPropertyReadsBackConsistently) {
    HostImage image = hostImage(limitsPage(), HOST_FORMATS[0]);
    ScopedHandle h;
    ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
    enableAll(h);
    ASSERT_EQ(h.set(VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&readEverything)), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_DARK_THRESHOLD, 70), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_MAX_SYMBOLS, 40), VYKO_STATUS_OK);
    std::vector<CallbackReading> readings;
    ASSERT_EQ(vyko_Decode(h.handle, reinterpret_cast<uintptr_t>(&readings)), VYKO_STATUS_OK);
    std::vector<std::string> data;
    for (const CallbackReading &r : readings) {
        for (vyko_status s : r.statuses) EXPECT_EQ(s, VYKO_STATUS_OK);
        EXPECT_EQ(r.unknownStatus, VYKO_STATUS_UNKNOWN_PROPERTY);
        EXPECT_EQ(r.nullStatus, VYKO_STATUS_NULL_POINTER);
        EXPECT_NE(r.symbology & VYKO_SYMBOLOGY_FAMILY_MASK, 0u);
        EXPECT_EQ(r.reserved, 0u);
        EXPECT_TRUE(r.rotated == 0 || r.rotated == 1);
        EXPECT_EQ(r.dark, 70);
        EXPECT_EQ(r.light, 150);
        EXPECT_EQ(r.stacked, 15);
        EXPECT_EQ(r.version, VYKO_VERSION_NUMBER);
        EXPECT_EQ(r.maxSymbols, 40);
        ASSERT_GE(r.dataLength, 1);
        const size_t n = static_cast<size_t>(r.dataLength);
        EXPECT_EQ(r.exact.back(), '\0');
        EXPECT_EQ(std::string(r.padded.begin(), r.padded.begin() + static_cast<std::ptrdiff_t>(n)), r.exact);
        EXPECT_TRUE(std::all_of(r.padded.begin() + static_cast<std::ptrdiff_t>(n), r.padded.end(),
                                [](uint8_t b) { return b == CALLBACK_FILL; }))
            << "more than dataLength bytes copied";
        for (int i = 0; i < 8; i += 2) {
            EXPECT_GE(r.corners[i], -2);
            EXPECT_LE(r.corners[i], image.width + 1);
            EXPECT_GE(r.corners[i + 1], -2);
            EXPECT_LE(r.corners[i + 1], image.height + 1);
        }
        data.push_back(r.exact.substr(0, n - 1));
    }
    EXPECT_EQ(sorted(data), sorted(LIMITS_ALL));
    // After the decode the result properties read the handle's spare
    // record: nothing, and the data property copies nothing.
    EXPECT_EQ(h.get(VYKO_PROP_RESULT_SYMBOLOGY), 0);
    EXPECT_EQ(h.get(VYKO_PROP_RESULT_DATA_LENGTH), 0);
    uint8_t after[8];
    std::memset(after, CALLBACK_FILL, sizeof after);
    EXPECT_EQ(vyko_Get(h.handle, VYKO_PROP_RESULT_DATA, after), VYKO_STATUS_OK);
    EXPECT_TRUE(std::all_of(std::begin(after), std::end(after), [](uint8_t b) { return b == CALLBACK_FILL; }));
}

// ---- One handle, settings changed between decodes -------------------------------------------

// The settings that decide a decode, as a fresh handle would be given them.
struct Settings {
    const HostImage *image = nullptr;
    std::set<uint32_t> enabled;
    std::optional<std::array<int32_t, 4>> roi;
    int rotation = VYKO_ROTATION_NONE;
};

void applyAll(const ScopedHandle &h, const Settings &s) {
    ASSERT_EQ(describe(h, *s.image), VYKO_STATUS_OK);
    for (uint32_t id : s.enabled) ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
    if (s.roi) {
        ASSERT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(s.roi->data())), VYKO_STATUS_OK);
    }
    ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, s.rotation), VYKO_STATUS_OK);
}

Outcome decodeFresh(const Settings &s) {
    ScopedHandle h;
    setCallback(h);
    applyAll(h, s);
    return decode(h);
}

// One change of settings: what it does to the reused handle, and to the
// settings a fresh handle is given.
struct SettingsStep {
    const char *name;
    void (*apply)(const ScopedHandle &, Settings &);
};

struct ReuseImages {
    HostImage grey, rgb, packed, sideways;
};

const ReuseImages &reuseImages() {
    static const ReuseImages images = [] {
        const GreyImage upright = composePage(420, 260, {
                                                            {BARCODE_CODE128, "REUSE", 1.5, 0, 0},
                                                            {BARCODE_EANX, "590123412345", 1.5, 200, 0},
                                                            {BARCODE_CODE39, "C39", 1.5, 0, 70},
                                                            {BARCODE_CODE128, "TURNED", 1.5, 340, 60, true},
                                                            {BARCODE_QRCODE, "QR REUSE", 2.0, 0, 150},
                                                            {BARCODE_DATAMATRIX, "DMDM", 4.0, 150, 150},
                                                        });
        GreyImage smaller = composePage(300, 200, {
                                                      {BARCODE_CODABAR, "A40156B", 1.5, 0, 0},
                                                      {BARCODE_C25INTER, "12345670", 1.5, 0, 70},
                                                      {BARCODE_PDF417, "PDF417 REUSE", 1.5, 0, 120},
                                                  });
        return ReuseImages{hostImage(upright, HOST_FORMATS[1]), hostImage(smaller, HOST_FORMATS[0]),
                           hostImage(upright, HOST_FORMATS[4]), hostImage(rotate90(smaller, -1), HOST_FORMATS[2])};
    }();
    return images;
}

void toggle(const ScopedHandle &h, Settings &s, uint32_t id, bool on) {
    ASSERT_EQ(h.set(id, on ? 1 : 0), VYKO_STATUS_OK);
    if (on)
        s.enabled.insert(id);
    else
        s.enabled.erase(id);
}

void describeAs(const ScopedHandle &h, Settings &s, const HostImage &image) {
    ASSERT_EQ(describe(h, image), VYKO_STATUS_OK);
    s.image = &image;
}

void setRoi(const ScopedHandle &h, Settings &s, std::array<int32_t, 4> rect) {
    ASSERT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(rect.data())), VYKO_STATUS_OK);
    s.roi = rect;
}

void setRotation(const ScopedHandle &h, Settings &s, int mode) {
    ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, mode), VYKO_STATUS_OK);
    s.rotation = mode;
}

// A region can be narrowed and widened but never switched off: the whole
// image is the way back, and an image of another size needs a region of its
// own, set after the new size (the old one would no longer fit it).
const SettingsStep REUSE_STEPS[] = {
    {"code 128 and QR off",
     [](auto &h, auto &s) {
         toggle(h, s, VYKO_PROP_CODE128_ENABLE, false);
         toggle(h, s, VYKO_PROP_QR_ENABLE, false);
     }},
    {"code 128 on again", [](auto &h, auto &s) { toggle(h, s, VYKO_PROP_CODE128_ENABLE, true); }},
    {"data matrix off: QR is reached",
     [](auto &h, auto &s) {
         toggle(h, s, VYKO_PROP_QR_ENABLE, true);
         toggle(h, s, VYKO_PROP_DATAMATRIX_ENABLE, false);
     }},
    {"region of interest",
     [](auto &h, auto &s) {
         setRoi(h, s, {0, 0, 200, 140});
     }},
    {"null region changes nothing",
     [](auto &h, auto &) { ASSERT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, 0), VYKO_STATUS_OK); }},
    {"region back to the whole image",
     [](auto &h, auto &s) {
         setRoi(h, s, {0, 0, 420, 260});
     }},
    {"rotation only", [](auto &h, auto &s) { setRotation(h, s, VYKO_ROTATION_ONLY); }},
    {"rotation fallback", [](auto &h, auto &s) { setRotation(h, s, VYKO_ROTATION_FALLBACK); }},
    {"rotation off", [](auto &h, auto &s) { setRotation(h, s, VYKO_ROTATION_NONE); }},
    {"data matrix on again", [](auto &h, auto &s) { toggle(h, s, VYKO_PROP_DATAMATRIX_ENABLE, true); }},
    {"smaller rgb image",
     [](auto &h, auto &s) {
         describeAs(h, s, reuseImages().rgb);
         setRoi(h, s, {0, 0, 300, 200});
     }},
    {"linear symbologies off",
     [](auto &h, auto &s) {
         for (uint32_t id : {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE, VYKO_PROP_EAN_ENABLE,
                             VYKO_PROP_ITF_ENABLE, VYKO_PROP_CODABAR_ENABLE})
             toggle(h, s, id, false);
     }},
    {"linear symbologies on again",
     [](auto &h, auto &s) {
         for (uint32_t id : allEnables())
             toggle(h, s, id, true);
     }},
    {"sideways bgr image turned back",
     [](auto &h, auto &s) {
         describeAs(h, s, reuseImages().sideways);
         setRoi(h, s, {0, 0, 200, 300});
         setRotation(h, s, VYKO_ROTATION_ONLY);
     }},
    {"packed bitonal image",
     [](auto &h, auto &s) {
         setRotation(h, s, VYKO_ROTATION_NONE);
         describeAs(h, s, reuseImages().packed);
         setRoi(h, s, {0, 0, 420, 260});
     }},
    {"grey image again", [](auto &h, auto &s) { describeAs(h, s, reuseImages().grey); }},
};

TEST(ReusedHandle, EachDecodeMatchesAFreshHandle) {
    Settings settings;
    settings.image = &reuseImages().grey;
    settings.enabled = std::set<uint32_t>(allEnables().begin(), allEnables().end());
    ScopedHandle h;
    setCallback(h);
    applyAll(h, settings);
    const Outcome first = decode(h);
    EXPECT_EQ(first, decodeFresh(settings)) << "first decode";
    EXPECT_EQ(first.status, VYKO_STATUS_OK);
    for (const SettingsStep &step : REUSE_STEPS) {
        SCOPED_TRACE(step.name);
        step.apply(h, settings);
        const Outcome reused = decode(h);
        EXPECT_FALSE(reused.symbols.empty()) << "every step leaves something to read";
        EXPECT_EQ(reused, decodeFresh(settings));
        EXPECT_EQ(decode(h), reused) << "the same settings decode the same again";
    }
}

} // namespace

#endif // VYKO_HAVE_ZINT
