#include <gtest/gtest.h>

#include <cstring>

#include "alloc_sweep.h"
#include "api/driver.h"
#include "api/results.h"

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
StatusCode scanFindsOneTurnedSymbol(DecoderContext &c, uint8_t *, int32_t) {
    if (!c.scanRotated || c.image->rowTable[5][5] == 255) return STATUS_FAILED;
    Point corners[4] = {{5, 5}, {40, 5}, {5, 20}, {40, 20}};
    return resultFill(c, SYMBOLOGY_CODE128, reinterpret_cast<const uint8_t *>("turned"), 6, 0, corners);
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
