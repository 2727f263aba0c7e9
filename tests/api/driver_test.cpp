// The decode driver, watched through stand-in passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "api/driver.h"
#include "core/deadline.h"
#include "core/memory.h"
#include "core/results.h"
#include "api_fixture.h"

using namespace vyko;
using namespace vyko::test;

namespace {

// A stand-in symbol: what the fake scanline engine reports on its n-th call.
struct FakeSymbol {
    // Upper left, upper right, lower left, lower right, in the coordinates of the image being
    // scanned, which may be cut or turned.
    Point corners[4];
    // Null makes the scan call that reaches this entry fail, while the entries after it still
    // serve later calls.
    const char *text;
};

// What the stand-ins saw; one instance per test.
struct FakeState {
    // Indexed by linearCalls. Calls past the end fail with linearFailure, which is how a test lets
    // a scan run dry.
    std::vector<FakeSymbol> linearSymbols; // reported by successive scan calls
    size_t linearCalls = 0;
    StatusCode linearFailure = STATUS_FAILED;
    // Deep copies, because the driver paints found symbols out of the same image between two
    // scans.
    std::vector<std::vector<uint8_t>> scannedImages; // the described image at each scan call
    std::vector<std::pair<int, int>> scannedSizes;
    std::vector<int> scannedRotated;
    int omniCalls = 0;
    // Holds the value from the latest locator call only.
    int omniActiveSeen = 0;
    std::vector<int> matrixCalls; // dispatch slots, in call order
    // Indexed by dispatch slot: 0 QR Code, 1 Data Matrix, 2 PDF417. Anything but STATUS_OK is
    // returned without a symbol.
    StatusCode matrixStatus[3] = {STATUS_FAILED, STATUS_FAILED, STATUS_FAILED};
};

FakeState *gFake = nullptr;

// Copies row by row and drops the stride padding, so pixel (x, y) is at y * width + x in the
// result whatever the source stride was.
std::vector<uint8_t> copyDescribed(const ImageDescription &d) {
    std::vector<uint8_t> out;
    for (int y = 0; y < d.height; ++y) {
        out.insert(out.end(), d.pixels + y * d.stride, d.pixels + y * d.stride + d.width);
    }
    return out;
}

StatusCode fakeScan(DecoderContext &c, ImageDescription &image, uint8_t *profile, int32_t profileLength,
                    DecodedSymbol &symbol) {
    EXPECT_NE(profile, nullptr);
    // The profile holds one byte per image column, so its length must follow the image being
    // scanned: 70, not 120, once a 120 x 70 image is turned.
    EXPECT_EQ(profileLength, image.width);
    // The image is recorded before the outcome is chosen, so failing calls leave their entry too
    // and the vectors stay in step with linearCalls.
    gFake->scannedImages.push_back(copyDescribed(image));
    gFake->scannedSizes.emplace_back(image.width, image.height);
    gFake->scannedRotated.push_back(c.scanRotated);
    size_t call = gFake->linearCalls++;
    if (call >= gFake->linearSymbols.size() || gFake->linearSymbols[call].text == nullptr)
        return gFake->linearFailure;
    const FakeSymbol &s = gFake->linearSymbols[call];
    return symbolFill(symbol, SYMBOLOGY_CODE128, reinterpret_cast<const uint8_t *>(s.text),
                      static_cast<int32_t>(std::strlen(s.text)), 0, s.corners);
}

// Finds nothing by design: the linear symbols in these tests come from fakeScan alone, and the
// call count tells whether the driver went on to the locator.
StatusCode fakeOmni(DecoderContext &c, const ImageDescription &, const LinearSink &) {
    gFake->omniCalls++;
    gFake->omniActiveSeen = c.omniActive;
    return STATUS_FAILED;
}

// A matrix entry that returns one symbol when its status is STATUS_OK.
DecodedSymbol matrixSymbol(uint32_t symbology, const char *text) {
    // Fixed corners in the working image's frame. A region that starts at (10, 6) must turn the
    // first one into (11, 7) on delivery.
    Point corners[4] = {{1, 1}, {9, 1}, {1, 9}, {9, 9}};
    DecodedSymbol symbol;
    EXPECT_EQ(symbolFill(symbol, symbology, reinterpret_cast<const uint8_t *>(text),
                         static_cast<int32_t>(std::strlen(text)), 0, corners),
              STATUS_OK);
    return symbol;
}

// The slot is a template argument because the entry is called without being told its position in
// the table. One instance per slot lets matrixCalls record the dispatch order.
template <int SLOT> StatusCode fakeMatrix(DecoderContext &, const MatrixPass &pass, SymbolList &out) {
    EXPECT_NE(pass.working, nullptr);
    gFake->matrixCalls.push_back(SLOT);
    StatusCode status = gFake->matrixStatus[SLOT];
    if (status != STATUS_OK) return status;
    DecodedSymbol symbol =
        matrixSymbol(SLOT == 0 ? SYMBOLOGY_QR : SLOT == 1 ? SYMBOLOGY_DATAMATRIX : SYMBOLOGY_PDF417, "m");
    out.add(symbol);
    return STATUS_OK;
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = decodePasses();
        gFake = &fake;
        decodePasses() = {fakeScan, fakeOmni, {fakeMatrix<0>, fakeMatrix<1>, fakeMatrix<2>}};
        // Counted before the handle exists, so that the comparison in TearDown also covers what
        // the handle itself owns.
        live_ = allocationsLive();
        h = std::make_unique<ScopedHandle>();
    }
    void TearDown() override {
        decodePasses() = saved_;
        gFake = nullptr;
        // The handle has to go before the count is compared, or its own blocks would be reported
        // as a leak.
        h.reset();
        EXPECT_EQ(allocationsLive(), live_) << "a decode leaked";
    }

    // A grey host image with a recognisable pattern: value = (x + 3y) mod 251.
    void describeGrey(int width, int height) {
        // The pattern stops at 250, so it never contains the 255 that painting out writes. A 255
        // in a copied working image is therefore paint.
        pixels.assign(static_cast<size_t>(width * height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>((x + 3 * y) % 251);
        describeHostImage(*h, width, height, width, VYKO_PIXEL_GREY, pixels.data());
    }
    // The log is always passed, but it fills only if the test has registered the callback with
    // setCallback.
    vyko_status decode() { return vyko_Decode(h->handle, reinterpret_cast<uintptr_t>(&log)); }

    FakeState fake;
    CallbackLog log;
    std::unique_ptr<ScopedHandle> h;
    std::vector<uint8_t> pixels;

private:
    DecodePasses saved_{};
    long live_ = 0;
};

// Builds the corners in the order the engine uses. When the driver paints the box out, x1 and y1
// are exclusive.
FakeSymbol box(int x0, int y0, int x1, int y1, const char *text) {
    return {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}, text};
}

} // namespace

TEST_F(Driver, UnusableDescriptionsFailWithoutAllocating) {
    ScopedHandle &handle = *h;
    ASSERT_EQ(handle.set(VYKO_PROP_CODE128_ENABLE, 1), VYKO_STATUS_OK);
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED) << "nothing described";
    describeGrey(100, 80);
    // Counted after the image is described, so the comparison below isolates the two refused
    // decodes.
    long live = allocationsLive();
    handle.set(VYKO_PROP_IMAGE_STRIDE, 0);
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    handle.set(VYKO_PROP_IMAGE_STRIDE, 100);
    handle.set(VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_RGB); // a 100-byte stride cannot hold RGB rows
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    EXPECT_EQ(allocationsLive(), live);
    // The descriptions are refused before a pass starts; a scan call here would mean that an
    // unusable image had reached the engine.
    EXPECT_EQ(fake.linearCalls, 0u);
}

TEST_F(Driver, NothingEnabledFindsNothing) {
    describeGrey(100, 80);
    // With a callback registered, the failure below can only come from having nothing to search
    // for, not from having nowhere to deliver.
    setCallback(*h);
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    EXPECT_EQ(fake.linearCalls, 0u);
    EXPECT_TRUE(fake.matrixCalls.empty());
    EXPECT_TRUE(log.symbols.empty());
}

TEST_F(Driver, DeliversEverySymbolInOrderWithHandleAndArgument) {
    describeGrey(200, 100);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    // Three entries mean four scan calls: the fourth runs past the end and fails, which ends the
    // scan and leads to the single locator call checked below.
    fake.linearSymbols = {box(10, 10, 50, 30, "one"), box(60, 10, 90, 30, "two"), box(100, 50, 150, 90, "three")};
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    ASSERT_EQ(log.symbols.size(), 3u);
    const char *expected[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(reinterpret_cast<const char *>(log.symbols[i].data.data()), expected[i]);
        EXPECT_EQ(log.symbols[i].handle, h->handle);
        EXPECT_EQ(log.symbols[i].rotated, 0);
    }
    EXPECT_EQ(log.symbols[2].corners[0], 100);
    EXPECT_EQ(fake.omniCalls, 1) << "fewer than maxSymbols were found";
    EXPECT_EQ(fake.omniActiveSeen, 1);
    EXPECT_EQ(h->get(VYKO_PROP_RESULT_SYMBOLOGY), 0) << "after the decode the spare record is read";
    EXPECT_EQ(h->context().resultNodeCount, 0);
}

TEST_F(Driver, FoundSymbolsArePaintedOutBeforeTheNextScan) {
    describeGrey(200, 100);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    fake.linearSymbols = {box(10, 20, 50, 40, "one")};
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    // One call for the find and one more that fails. The second copy shows the image after
    // painting.
    ASSERT_EQ(fake.scannedImages.size(), 2u);
    // The box (10, 20) to (50, 40) covers columns 10 to 49 and rows 20 to 39. The checks take its
    // first and last painted pixel, then one just below and one just left of it.
    const std::vector<uint8_t> &second = fake.scannedImages[1];
    EXPECT_EQ(second[20 * 200 + 10], 255);
    EXPECT_EQ(second[39 * 200 + 49], 255);
    EXPECT_EQ(second[40 * 200 + 49], pixels[40 * 200 + 49]) << "the box's last row stays";
    EXPECT_EQ(second[20 * 200 + 9], pixels[20 * 200 + 9]);
    // The pattern gives 10 + 3 * 20 = 70 at this pixel. A 255 would mean that the paint went into
    // the host's buffer instead of the working copy.
    EXPECT_EQ(pixels[20 * 200 + 10], (10 + 60) % 251) << "the caller's pixels are never written";
}

TEST_F(Driver, WithoutCallbackNothingIsDelivered) {
    describeGrey(200, 100);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    fake.linearSymbols = {box(10, 10, 50, 30, "one")};
    // The scan does find the symbol, yet a decode that delivers nothing reports failure.
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    EXPECT_TRUE(log.symbols.empty());
}

TEST_F(Driver, MaxSymbolsOneEndsThePassesUnpainted) {
    describeGrey(200, 100);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_QR_ENABLE, 1);
    h->set(VYKO_PROP_MAX_SYMBOLS, 1);
    // The second symbol is there to be found, so the single scan call below shows that the limit
    // stopped the driver and not an empty list.
    fake.linearSymbols = {box(10, 10, 50, 30, "one"), box(60, 10, 90, 30, "two")};
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    EXPECT_EQ(log.symbols.size(), 1u);
    EXPECT_EQ(fake.linearCalls, 1u);
    EXPECT_EQ(fake.omniCalls, 0);
    EXPECT_TRUE(fake.matrixCalls.empty());
}

TEST_F(Driver, WorkingImageIsTheGreenChannelOfColourInput) {
    // Green is the middle byte in both orders, so the same expected image serves for the two
    // formats.
    for (int format : {VYKO_PIXEL_RGB, VYKO_PIXEL_BGR}) {
        // The two padding bytes per row expose code that derives the row length from the width.
        // The sum x + y reaches 69 + 65 = 134 and so fits in a byte.
        const int W = 70, H = 66, STRIDE = 3 * W + 2;
        std::vector<uint8_t> colour(static_cast<size_t>(STRIDE * H), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t *p = &colour[static_cast<size_t>(y * STRIDE + 3 * x)];
                p[0] = 1;
                p[1] = static_cast<uint8_t>(x + y);
                p[2] = 2;
            }
        describeHostImage(*h, W, H, STRIDE, format, colour.data());
        h->set(VYKO_PROP_CODE128_ENABLE, 1);
        // Both formats share one fixture, so the copies from the first round must go before the
        // count is checked.
        fake.scannedImages.clear();
        decode();
        ASSERT_EQ(fake.scannedImages.size(), 1u);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(fake.scannedImages[0][static_cast<size_t>(y * W + x)], x + y) << format;
    }
}

TEST_F(Driver, PackedBitonalInputIsUnpacked) {
    // 70 pixels need 9 bytes, and rows are padded to a multiple of four, hence 12.
    const int W = 70, H = 64, PACKED = ((W + 7) / 8 + 3) & ~3; // 12 bytes a row
    std::vector<uint8_t> packed(static_cast<size_t>(PACKED * H), 0);
    // The leftmost pixel is the top bit: x = 9 goes to byte 1 with mask 0x80 >> 1 = 0x40. Set bits
    // must come out as 255 and clear ones as 0.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((x * 7 + y) % 3 == 0) packed[static_cast<size_t>(y * PACKED + x / 8)] |= 0x80 >> (x % 8);
    describeHostImage(*h, W, H, 1, VYKO_PIXEL_BITONAL, packed.data()); // the stride is not used
    h->set(VYKO_PROP_INPUT_FLAGS, VYKO_INPUT_PACKED_BITONAL);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    // Reports what it saw through its status: an image not marked bitonal would end the decode
    // with a bad value instead of a plain failure.
    decodePasses().runOmnidirectional = [](DecoderContext &, const ImageDescription &image, const LinearSink &) {
        return image.bitonal == 1 ? STATUS_FAILED : STATUS_BAD_VALUE;
    };
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED) << "the description is marked bitonal";
    ASSERT_EQ(fake.scannedImages.size(), 1u);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(fake.scannedImages[0][static_cast<size_t>(y * W + x)], (x * 7 + y) % 3 == 0 ? 255 : 0)
                << x << "," << y;
    EXPECT_EQ(h->context().image->stride, 1) << "the caller's description stays as it was";
    EXPECT_EQ(h->context().image->bitonal, 0) << "what a decode finds out stays with the decode";
}

TEST_F(Driver, RegionOfInterestCutsAndOffsetsTheCorners) {
    describeGrey(300, 200);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    // Left, top, width, height. The last pixel of the cut is (40 + 99, 30 + 79) = (139, 109),
    // which the second pixel check below uses.
    int32_t roi[4] = {40, 30, 100, 80};
    ASSERT_EQ(h->set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(roi)), VYKO_STATUS_OK);
    fake.linearSymbols = {box(5, 6, 50, 20, "in")};
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    ASSERT_EQ(fake.scannedSizes[0], std::make_pair(100, 80));
    EXPECT_EQ(fake.scannedImages[0][0], pixels[30 * 300 + 40]);
    EXPECT_EQ(fake.scannedImages[0][79 * 100 + 99], pixels[109 * 300 + 139]);
    ASSERT_EQ(log.symbols.size(), 1u);
    // The origin (40, 30) is added to the box: (5, 6) becomes (45, 36) and (50, 20) becomes (90,
    // 50).
    EXPECT_EQ(log.symbols[0].corners[0], 45);
    EXPECT_EQ(log.symbols[0].corners[1], 36);
    EXPECT_EQ(log.symbols[0].corners[6], 90);
    EXPECT_EQ(log.symbols[0].corners[7], 50);
    EXPECT_EQ(h->context().image->width, 300) << "the caller's description is put back";
    EXPECT_EQ(h->context().image->pixels, pixels.data());
}

TEST_F(Driver, RotationOnlyScansTheImageTurnedByMinus90) {
    describeGrey(120, 70);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_ONLY);
    // Found on the rotated image (70 wide, 120 high) as a horizontal symbol.
    fake.linearSymbols = {box(10, 20, 60, 40, "turned")};
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    // Width and height change places, so a quarter turn is visible from the size alone.
    ASSERT_EQ(fake.scannedSizes[0], std::make_pair(70, 120));
    EXPECT_EQ(fake.scannedRotated[0], 1);
    // Source pixel (x, y) lies at column y of row width - 1 - x.
    for (int y = 0; y < 70; y += 7)
        for (int x = 0; x < 120; x += 11)
            ASSERT_EQ(fake.scannedImages[0][static_cast<size_t>((119 - x) * 70 + y)], pixels[static_cast<size_t>(y * 120 + x)]);
    ASSERT_EQ(log.symbols.size(), 1u);
    const Delivered &d = log.symbols[0];
    EXPECT_EQ(d.rotated, 1);
    // (x, y) on the rotated image is (119 - y, x) on the caller's: the left
    // end of the rotated symbol is the caller's bottom edge.
    int32_t expected[8] = {79, 10, 99, 10, 79, 60, 99, 60};
    // Traced: (10, 20) goes to (99, 10), (60, 20) to (99, 60), (10, 40) to (79, 10) and (60, 40)
    // to (79, 60). The corners are then put back in order, so the first one delivered is again the
    // upper left as the caller sees it.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.corners[i], expected[i]) << i;
}

TEST_F(Driver, FallbackRotationScansTurnedAfterANoFind) {
    describeGrey(120, 70);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_FALLBACK);
    // The null entry makes the upright scan fail, and only that failure leads to the turned scan,
    // which takes the second entry.
    fake.linearSymbols = {FakeSymbol{{}, nullptr}, box(10, 20, 60, 40, "vertical")};
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    // At least two, because a find is followed by a further scan of the same image.
    ASSERT_GE(fake.scannedSizes.size(), 2u);
    EXPECT_EQ(fake.scannedSizes[0], std::make_pair(120, 70));
    EXPECT_EQ(fake.scannedSizes[1], std::make_pair(70, 120));
    ASSERT_EQ(log.symbols.size(), 1u);
    EXPECT_EQ(log.symbols[0].rotated, 1);
    EXPECT_EQ(log.symbols[0].corners[0], 79);
    EXPECT_EQ(fake.omniCalls, 2) << "the locator runs on the turned image, then on the upright one";
}

TEST_F(Driver, FallbackRotationRunsTheLocatorOnBothOrientations) {
    describeGrey(120, 70);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_FALLBACK);
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    // Neither orientation finds anything, so there is no repeat scan: one call upright and one
    // turned.
    EXPECT_EQ(fake.scannedSizes.size(), 2u);
    EXPECT_EQ(fake.omniCalls, 2);
}

TEST_F(Driver, RotatedFindIsPaintedOutOfTheImageTheMatrixDecodersSee) {
    describeGrey(120, 70);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_DATAMATRIX_ENABLE, 1);
    h->set(VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_ONLY);
    // The region starts at row 2, so a painter that mixes up the caller's frame and the region's
    // frame misses by two rows. The turned image is 66 wide, which still holds the box up to x =
    // 60.
    int32_t roi[4] = {0, 2, 120, 66};
    ASSERT_EQ(h->set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(roi)), VYKO_STATUS_OK);
    fake.linearSymbols = {box(10, 20, 60, 40, "turned")};
    static std::vector<uint8_t> matrixView;
    static int viewWidth;
    // Replaces the Data Matrix slot with a probe that copies its image and finds nothing. The
    // decode still succeeds through the linear find.
    decodePasses().matrixEntries[1] = [](DecoderContext &, const MatrixPass &pass, SymbolList &) {
        matrixView = copyDescribed(*pass.described);
        viewWidth = pass.described->width;
        return STATUS_FAILED;
    };
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    ASSERT_EQ(viewWidth, 120) << "the matrix decoders see the unrotated image";
    // Caller box (79..99) x (12..62) is (79..99) x (10..60) in the region.
    EXPECT_EQ(matrixView[10 * 120 + 79], 255);
    // Row 59 and column 98 are the last ones painted, since the box ends before 60 and 99.
    EXPECT_EQ(matrixView[59 * 120 + 98], 255);
    EXPECT_NE(matrixView[9 * 120 + 79], 255);
}

TEST_F(Driver, MatrixDispatchRunsEveryEnabledEntryInOrder) {
    describeGrey(100, 80);
    setCallback(*h);
    h->set(VYKO_PROP_QR_ENABLE, 1);
    h->set(VYKO_PROP_PDF417_ENABLE, 1);
    h->set(VYKO_PROP_DATAMATRIX_ENABLE, 1);
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    // The properties were set in another order, so this sequence comes from the dispatch itself.
    EXPECT_EQ(fake.matrixCalls, (std::vector<int>{2, 1, 0})) << "PDF417, Data Matrix, QR Code";
    EXPECT_EQ(fake.linearCalls, 0u) << "no linear symbology: no scanline engine";

    // A find does not end the dispatch: a page may carry several families.
    fake.matrixCalls.clear();
    log.symbols.clear();
    // The entries at both ends of the dispatch succeed while the middle one fails, so neither a
    // find nor a failure may stop it.
    fake.matrixStatus[2] = STATUS_OK;
    fake.matrixStatus[0] = STATUS_OK;
    EXPECT_EQ(decode(), VYKO_STATUS_OK);
    EXPECT_EQ(fake.matrixCalls, (std::vector<int>{2, 1, 0}));
    ASSERT_EQ(log.symbols.size(), 2u);
    EXPECT_EQ(log.symbols[0].symbology, SYMBOLOGY_PDF417);
    EXPECT_EQ(log.symbols[1].symbology, SYMBOLOGY_QR);

    // The scanlines search PDF417 too, yet the PDF417 entry still runs: it
    // finds symbols that lie between the lines.
    fake.matrixCalls.clear();
    fake.matrixStatus[2] = fake.matrixStatus[0] = STATUS_FAILED;
    // EAN is a linear symbology, so from here on the scanline engine runs before the matrix
    // entries.
    h->set(VYKO_PROP_EAN_ENABLE, 1);
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    EXPECT_EQ(fake.matrixCalls, (std::vector<int>{2, 1, 0}));

    // Once maxSymbols were found the remaining entries are skipped.
    fake.matrixCalls.clear();
    log.symbols.clear();
    // Data Matrix would succeed if it ran, so its absence from the calls shows that it was skipped
    // rather than that it failed.
    fake.matrixStatus[2] = fake.matrixStatus[1] = STATUS_OK;
    h->set(VYKO_PROP_MAX_SYMBOLS, 2);
    // The EAN decode above has already advanced the counter. Without the reset the first scan call
    // would index past the one-entry list and find nothing.
    fake.linearCalls = 0;
    fake.linearSymbols = {box(10, 10, 50, 30, "linear")};
    EXPECT_EQ(decode(), VYKO_STATUS_OK);
    EXPECT_EQ(fake.matrixCalls, (std::vector<int>{2})) << "the linear find and PDF417 fill the two places";
    EXPECT_EQ(log.symbols.size(), 2u);
}

// The driver publishes what a matrix entry returns: moved by the region's
// origin, within the room left, after what the passes before it found,
// whose corners the entry sees in the working image's frame, as it sees the
// working image's description.
TEST_F(Driver, MatrixSymbolsArePublishedInTheCallersFrame) {
    describeGrey(120, 80);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_DATAMATRIX_ENABLE, 1);
    h->set(VYKO_PROP_MAX_SYMBOLS, 3);
    int32_t roi[4] = {10, 6, 100, 70};
    ASSERT_EQ(h->set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(roi)), VYKO_STATUS_OK);
    fake.linearSymbols = {box(20, 10, 40, 30, "linear")};
    // Static for the same reason as above: the probe cannot capture, and the checks run after the
    // decode has returned.
    static int32_t earlierCount, room, describedWidth;
    static SymbolCorners earlier;
    decodePasses().matrixEntries[1] = [](DecoderContext &, const MatrixPass &pass, SymbolList &out) {
        earlierCount = pass.earlierCount;
        if (pass.earlierCount > 0) earlier = pass.earlier[0];
        describedWidth = pass.described != nullptr ? pass.described->width : -1;
        // Three symbols are allowed and the linear pass has taken one, which leaves room for two.
        room = out.room;
        for (const char *text : {"first", "second", "no room"}) {
            DecodedSymbol symbol = matrixSymbol(SYMBOLOGY_DATAMATRIX, text);
            // add refuses a symbol when no room is left and says so in its result; the third text
            // must be turned away.
            EXPECT_EQ(out.add(symbol), std::strcmp(text, "no room") != 0) << text;
        }
        return STATUS_OK;
    };
    ASSERT_EQ(decode(), VYKO_STATUS_OK);
    EXPECT_EQ(earlierCount, 1);
    EXPECT_EQ(describedWidth, 100) << "the description is the working image's, cut to the region";
    // The entry sees 20, while the delivered corner is 30: the region's origin is added only on
    // the way to the caller.
    EXPECT_EQ(earlier.corners[P0].x, 20);
    EXPECT_EQ(earlier.corners[P0].y, 10);
    EXPECT_EQ(room, 2);
    ASSERT_EQ(log.symbols.size(), 3u);
    EXPECT_EQ(log.symbols[0].corners[0], 30) << "the linear find, moved by the origin";
    EXPECT_STREQ(reinterpret_cast<const char *>(log.symbols[2].data.data()), "second");
    EXPECT_EQ(log.symbols[1].corners[0], 11);
    EXPECT_EQ(log.symbols[1].corners[1], 7);
    EXPECT_EQ(log.symbols[1].rotated, 0);
}

TEST_F(Driver, StatusCombination) {
    describeGrey(100, 80);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_QR_ENABLE, 1);
    // Slot 0 is QR Code, the only matrix symbology enabled here. Its status outranks the plain
    // failure of the linear passes.
    fake.matrixStatus[0] = STATUS_BAD_VALUE;
    EXPECT_EQ(decode(), VYKO_STATUS_BAD_VALUE) << "linear failed, matrix bad value";

    // A hard failure in the linear passes skips the matrix dispatch.
    fake.matrixCalls.clear();
    decodePasses().runOmnidirectional = [](DecoderContext &, const ImageDescription &, const LinearSink &) {
        return STATUS_NO_MEMORY;
    };
    EXPECT_EQ(decode(), VYKO_STATUS_NO_MEMORY);
    EXPECT_TRUE(fake.matrixCalls.empty());

    // A plain failure of the locator leaves the matrix dispatch to run.
    fake.matrixCalls.clear();
    fake.matrixStatus[0] = STATUS_FAILED;
    decodePasses().runOmnidirectional = [](DecoderContext &, const ImageDescription &, const LinearSink &) {
        return STATUS_FAILED;
    };
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED);
    EXPECT_EQ(fake.matrixCalls, (std::vector<int>{0}));

    // A linear failure above STATUS_FAILED is kept.
    decodePasses().runOmnidirectional = fakeOmni;
    decodePasses().matrixEntries[0] = fakeMatrix<0>;
    fake.matrixStatus[0] = STATUS_FAILED;
    // The locator runs after the failed scan and returns STATUS_FAILED, so the check failure set
    // here does not reach the caller.
    fake.linearFailure = STATUS_CHECK_FAILED;
    EXPECT_EQ(decode(), VYKO_STATUS_FAILED) << "the locator's status replaces the scan's";
}

TEST_F(Driver, MatrixDispatchNeedsAnEverEnabledMatrixSymbology) {
    describeGrey(100, 80);
    ImageHolder working;
    ASSERT_GE(working.create(), 0);
    const ImageDescription &described = *h->context().image;
    // No matrix symbology has been enabled in either dispatch call, so getting the null pointer
    // status here shows that the pointer is checked before the symbologies.
    EXPECT_EQ(runMatrixDispatch(h->context(), nullptr, described), STATUS_NULL_POINTER);
    EXPECT_EQ(runMatrixDispatch(h->context(), working.get(), described), STATUS_BAD_VALUE);
    EXPECT_EQ(runLinearPasses(h->context(), nullptr, described), STATUS_NULL_POINTER);
}

TEST_F(Driver, TheSameDescriptionDecodesAgain) {
    describeGrey(200, 100);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    for (int round = 0; round < 3; ++round) {
        // The list is indexed by the call counter, so the counter has to restart for the symbol to
        // be found again.
        fake.linearCalls = 0;
        fake.linearSymbols = {box(10, 10, 50, 30, "again")};
        ASSERT_EQ(decode(), VYKO_STATUS_OK) << round;
    }
    // The log is not cleared between rounds: one symbol from each of three decodes.
    EXPECT_EQ(log.symbols.size(), 3u);
}

// A Data Matrix stand-in that has found one symbol and then works until the
// deadline stops it.
StatusCode workUntilTheDeadline(DecoderContext &, const MatrixPass &, SymbolList &out) {
    // This function takes the place of fakeMatrix<1>, so it records slot 1 itself.
    gFake->matrixCalls.push_back(1);
    DecodedSymbol found = matrixSymbol(SYMBOLOGY_DATAMATRIX, "found");
    // Added before the wait, so the symbol is already in the list when time runs out, even though
    // the function then returns a failure.
    out.add(found);
    auto start = std::chrono::steady_clock::now();
    // The ten-second limit keeps a deadline that never fires from hanging the test. It returns a
    // different status, so that case cannot pass for a timeout.
    while (!decodeTimeUp())
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return STATUS_NO_MEMORY;
    return STATUS_FAILED;
}

TEST_F(Driver, DeadlineDeliversWhatWasPublishedAndSaysSo) {
    describeGrey(200, 100);
    setCallback(*h);
    h->set(VYKO_PROP_CODE128_ENABLE, 1);
    h->set(VYKO_PROP_QR_ENABLE, 1);
    h->set(VYKO_PROP_DATAMATRIX_ENABLE, 1);
    // Long enough for the stand-in scans on a loaded machine: the Data
    // Matrix stand-in is what runs into it.
    ASSERT_EQ(h->set(VYKO_PROP_DEADLINE_MS, 500), VYKO_STATUS_OK);
    decodePasses().matrixEntries[1] = workUntilTheDeadline;
    // QR Code would succeed if it were started, so a missing slot 0 call and a missing fourth
    // symbol both show that the dispatch stopped.
    fake.matrixStatus[0] = STATUS_OK;
    fake.linearSymbols = {box(10, 10, 50, 30, "one"), box(60, 10, 90, 30, "two")};
    // The timeout is reported even though symbols were delivered, so a host can tell a cut-off
    // search from a complete one.
    EXPECT_EQ(decode(), VYKO_STATUS_TIMED_OUT);
    ASSERT_EQ(log.symbols.size(), 3u) << "what the entry found before the deadline goes out";
    EXPECT_STREQ(reinterpret_cast<const char *>(log.symbols[1].data.data()), "two");
    EXPECT_STREQ(reinterpret_cast<const char *>(log.symbols[2].data.data()), "found");
    EXPECT_EQ(fake.matrixCalls, std::vector<int>{1}) << "no pass starts after the deadline";
    EXPECT_EQ(h->context().resultNodeCount, 0);
    // Without the deadline the same decode runs every pass.
    h->set(VYKO_PROP_DEADLINE_MS, 0);
    decodePasses().matrixEntries[1] = fakeMatrix<1>;
    // Restarts the symbol list so that both linear symbols are found again.
    fake.linearCalls = 0;
    fake.matrixCalls.clear();
    log.symbols.clear();
    EXPECT_EQ(decode(), VYKO_STATUS_OK);
    EXPECT_EQ(log.symbols.size(), 3u);
    EXPECT_EQ(fake.matrixCalls, (std::vector<int>{1, 0}));
}

