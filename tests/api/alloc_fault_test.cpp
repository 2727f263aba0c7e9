#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_sweep.h"
#include "api/driver.h"
#include "core/results.h"
#include "support/render.h"

using namespace vyko;
using namespace vyko::test;

namespace {

struct RgbPage {
    static constexpr int W = 160, H = 120, STRIDE = 3 * W;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(STRIDE * H), 200);
};

void describeRgbWithRoiFallbackRotation(const ScopedHandle &h, const RgbPage &page) {
    describeHostImage(h, RgbPage::W, RgbPage::H, RgbPage::STRIDE, VYKO_PIXEL_RGB, page.pixels.data());
    int32_t roi[4] = {10, 20, 120, 90};
    ASSERT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(roi)), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_FALLBACK), VYKO_STATUS_OK);
    for (uint32_t id : {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE, VYKO_PROP_ITF_ENABLE,
                        VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_EAN_ENABLE, VYKO_PROP_QR_ENABLE,
                        VYKO_PROP_DATAMATRIX_ENABLE, VYKO_PROP_PDF417_ENABLE})
        ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
}

// Stand-in scanline engine: one symbol on the turned image, until it is
// painted out.
StatusCode scanFindsOneTurnedSymbol(DecoderContext &c, ImageDescription &image, uint8_t *, int32_t,
                                    DecodedSymbol &symbol) {
    if (!c.scanRotated || image.pixels[5 * image.stride + 5] == 255) return STATUS_FAILED;
    Point corners[4] = {{5, 5}, {40, 5}, {5, 20}, {40, 20}};
    return symbolFill(symbol, SYMBOLOGY_CODE128, reinterpret_cast<const uint8_t *>("turned"), 6, 0, corners);
}

} // namespace

TEST(AllocationFaults, DecodeOfRgbRegionWithFallbackRotation) {
    RgbPage page;
    sweepDecodeAllocations([&](const ScopedHandle &h) { describeRgbWithRoiFallbackRotation(h, page); });
}

TEST(AllocationFaults, DecodeThatPublishesASymbol) {
    DecodePasses saved = decodePasses();
    decodePasses().scanNextLinearSymbol = scanFindsOneTurnedSymbol;
    RgbPage page;
    sweepDecodeAllocations([&](const ScopedHandle &h) { describeRgbWithRoiFallbackRotation(h, page); });
    decodePasses() = saved;
}

// A scanline profile buffer that cannot be allocated is counted in the
// host's block, not printed (the sweep checks that nothing is printed).
TEST(AllocationFaults, CountedInTheDiagnosticsBlock) {
    DecodePasses saved = decodePasses();
    decodePasses().scanNextLinearSymbol = scanFindsOneTurnedSymbol;
    uint32_t block[64] = {};
    uint32_t *previous = diagnosticsBlock();
    setDiagnosticsBlock(block);
    RgbPage page;
    sweepDecodeAllocations([&](const ScopedHandle &h) { describeRgbWithRoiFallbackRotation(h, page); });
    setDiagnosticsBlock(previous);
    decodePasses() = saved;
    EXPECT_GT(block[DIAG_SCANLINE_BUFFER_FAILURES], 0u);
    EXPECT_EQ(block[DIAG_UNTOKENIZED_LINES], 0u);
}

#if VYKO_HAVE_ZINT

// One decode that runs every decoder: a page with one symbol of each
// symbology, all of them enabled, failing each allocation in turn.
namespace {

struct PageSymbol {
    uint32_t symbology;
    std::string data; // as delivered
};

const PageSymbol CODE128{VYKO_SYMBOLOGY_CODE128, "C128"};
const PageSymbol CODE39{VYKO_SYMBOLOGY_CODE39, "C39"};
const PageSymbol ITF{VYKO_SYMBOLOGY_ITF, "123456"};
const PageSymbol CODABAR{VYKO_SYMBOLOGY_CODABAR, "1234"}; // start and stop characters dropped
const PageSymbol EAN13{VYKO_SYMBOLOGY_EAN_13, "590123412345"};
const PageSymbol EAN8{VYKO_SYMBOLOGY_EAN_8, "9638507"};
const PageSymbol TURNED{VYKO_SYMBOLOGY_CODE128, "TURN"}; // stands vertical on the page
const PageSymbol PDF417{VYKO_SYMBOLOGY_PDF417, "PDF417"};
const PageSymbol QR{VYKO_SYMBOLOGY_QR, "QR"};
const PageSymbol DATAMATRIX{VYKO_SYMBOLOGY_DATAMATRIX, "DMDM"};

// 400 x 300 pixels: every symbol near its smallest readable size, so that
// each decode stays short (a sweep decodes twice per allocation).
GreyImage allSymbologiesPage() {
    GreyImage page = blankPage(400, 300);
    RenderOptions linear;
    linear.moduleSize = 1.5;
    linear.quietZone = 8;
    linear.barHeight = 30;
    auto place = [&](const GreyImage &symbol, int x, int y) {
        EXPECT_FALSE(symbol.empty());
        placeOnPage(page, symbol, x, y, true); // margins may overlap
    };
    place(renderSymbol(BARCODE_CODE128, CODE128.data, linear), 0, 0);
    place(renderSymbol(BARCODE_CODE39, CODE39.data, linear), 150, 0);
    place(renderSymbol(BARCODE_C25INTER, ITF.data, linear), 0, 50);
    place(renderSymbol(BARCODE_CODABAR, "A" + CODABAR.data + "B", linear), 150, 50);
    place(renderSymbol(BARCODE_EANX, EAN13.data, linear), 0, 100);
    place(renderSymbol(BARCODE_EANX, EAN8.data, linear), 180, 100);
    place(rotate90(renderSymbol(BARCODE_CODE128, TURNED.data, linear), 1), 330, 0);
    RenderOptions stacked = linear;
    stacked.barHeight = 0;
    stacked.option1 = 1; // error correction level
    stacked.option2 = 1; // data columns
    place(renderSymbol(BARCODE_PDF417, PDF417.data, stacked), 0, 170);
    RenderOptions qr;
    qr.moduleSize = 2.0;
    qr.quietZone = 4;
    place(renderSymbol(BARCODE_QRCODE, QR.data, qr), 150, 180);
    RenderOptions dm;
    dm.moduleSize = 4.0;
    dm.quietZone = 4;
    place(renderSymbol(BARCODE_DATAMATRIX, DATAMATRIX.data, dm), 240, 190);
    return page;
}

// Every matrix entry runs, so one decode reads both the Data Matrix and the
// QR Code symbol; in the inverted-only mode the dark-on-light Data Matrix
// symbol is not looked for. The scanlines search PDF417 on their lines, so a page scanned only turned
// is given turned a quarter clockwise (as a host with a sideways camera
// would), which the -90 degree turn sets upright again.
struct AllSymbologyCase {
    const char *name;
    int rotationMode;
    int invertMode; // Data Matrix: 0 enlarged retry, 1 inverted only, 2 both polarities
    bool sideways;
    std::vector<PageSymbol> expected;
};

void PrintTo(const AllSymbologyCase &c, std::ostream *os) { *os << c.name; }

const AllSymbologyCase ALL_SYMBOLOGY_CASES[] = {
    {"UprightEnlargedRetry", VYKO_ROTATION_NONE, 0, false,
     {CODE128, CODE39, ITF, CODABAR, EAN13, EAN8, TURNED, PDF417, DATAMATRIX, QR}},
    {"SidewaysTurnedScanBothPolarities", VYKO_ROTATION_ONLY, 2, true,
     {CODE128, CODE39, ITF, CODABAR, EAN13, EAN8, TURNED, PDF417, DATAMATRIX, QR}},
    {"FallbackRotationInvertedOnly", VYKO_ROTATION_FALLBACK, 1, false,
     {CODE128, CODE39, ITF, CODABAR, EAN13, EAN8, TURNED, PDF417, QR}},
};

// The plain build fails every allocation, in SWEEP_SHARDS tests that run in
// parallel (each fails every SWEEP_SHARDS-th one); a decode costs several
// times as much under AddressSanitizer, where each shard fails only every
// third of its allocations, so that build checks a third of the indices.
constexpr long SWEEP_SHARDS = 4;
constexpr long SANITIZED_SPREAD = 3;

struct AllSymbologySweep : ::testing::TestWithParam<std::tuple<AllSymbologyCase, long>> {
    static const GreyImage &page(bool sideways) {
        static const GreyImage upright = allSymbologiesPage();
        static const GreyImage turned = rotate90(upright, -1);
        return sideways ? turned : upright;
    }
    void prepare(const ScopedHandle &h, const AllSymbologyCase &c) const {
        const GreyImage &image = page(c.sideways);
        describeHostImage(h, image.width, image.height, image.width, VYKO_PIXEL_GREY, image.pixels.data());
        for (uint32_t id : allEnables()) ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
        ASSERT_EQ(h.set(VYKO_PROP_ROTATION_MODE, c.rotationMode), VYKO_STATUS_OK);
        ASSERT_EQ(h.set(VYKO_PROP_MATRIX_INVERT_MODE, c.invertMode), VYKO_STATUS_OK);
    }
};

std::vector<std::pair<uint32_t, std::string>> sortedSymbols(const std::vector<PageSymbol> &symbols) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const PageSymbol &s : symbols) out.emplace_back(s.symbology, s.data);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_P(AllSymbologySweep, EveryAllocationOfOneDecodeFails) {
    // References, not a structured binding: clang before 16 refuses a
    // lambda that captures one.
    const AllSymbologyCase &c = std::get<0>(GetParam());
    const long shard = std::get<1>(GetParam());
    // The undisturbed decode must read every symbol the case can read, or
    // the sweep would miss the allocations of the decoders that read them.
    {
        ScopedHandle h;
        setCallback(h);
        prepare(h, c);
        CallbackLog log;
        ASSERT_EQ(vyko_Decode(h.handle, reinterpret_cast<uintptr_t>(&log)), VYKO_STATUS_OK);
        std::vector<PageSymbol> read;
        for (const Delivered &d : log.symbols)
            read.push_back({d.symbology, reinterpret_cast<const char *>(d.data.data())});
        ASSERT_EQ(sortedSymbols(read), sortedSymbols(c.expected));
    }
    const long step = SWEEP_SHARDS * (SWEEP_SANITIZED ? SANITIZED_SPREAD : 1);
    DecodeOutcome baseline =
        sweepDecodeAllocations([&](const ScopedHandle &h) { prepare(h, c); }, {shard + 1, step});
    EXPECT_EQ(baseline.data.size(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, AllSymbologySweep,
                         ::testing::Combine(::testing::ValuesIn(ALL_SYMBOLOGY_CASES),
                                            ::testing::Range(0L, SWEEP_SHARDS)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_shard" +
                                    std::to_string(std::get<1>(info.param));
                         });

#endif // VYKO_HAVE_ZINT
