// The driver's sink as the linear passes see it: a find in the quarter-turned
// scan is painted out where it was found and in the working image, its
// corners come back to the caller's frame, a repeat is painted but not
// published, and the sink fills at maxSymbols.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "api/api_fixture.h"
#include "api/driver.h"
#include "api/symbol_sink.h"
#include "core/memory.h"
#include "core/results.h"
#include "image/image.h"

using namespace vyko;
using namespace vyko::test;

namespace {

// A working image of 30 x 40 pixels, its quarter turn (40 x 30) being
// scanned, the region of interest's origin at (5, 7).
struct TurnedScan {
    static constexpr int W = 30, H = 40;
    ScopedHandle handle;
    std::vector<uint8_t> workingPixels = std::vector<uint8_t>(W * H, 0);
    std::vector<uint8_t> turnedPixels = std::vector<uint8_t>(W * H, 0);
    ImageHolder working;
    ImageHolder turned;
    ImageDescription scanned{};
    LinearSinkState state{handle.context(), scanned, nullptr};

    TurnedScan() {
        setCallback(handle);
        EXPECT_EQ(working.create(), STATUS_OK);
        EXPECT_EQ(turned.create(), STATUS_OK);
        imageWrap(working.get(), W, H, PIXEL_GREY, SAMPLE_U8, W, workingPixels.data());
        imageWrap(turned.get(), H, W, PIXEL_GREY, SAMPLE_U8, H, turnedPixels.data());
        describeInto(scanned, turned.get());
        state.unrotated = working.get();
        DecoderContext &c = context();
        c.scanRotated = 1;
        c.roiActive = 1;
        *c.roi = {5, 7, W, H};
        c.resultCount = 0;
    }
    ~TurnedScan() {
        DecoderContext &c = context();
        c.scanRotated = 0;
        c.roiActive = 0;
        resultListClear(c);
    }
    DecoderContext &context() const { return handle.context(); }
    LinearSink sink() { return linearSink(state); }
    uint8_t turnedAt(int x, int y) const { return turnedPixels[static_cast<size_t>(y * H + x)]; }
    uint8_t workingAt(int x, int y) const { return workingPixels[static_cast<size_t>(y * W + x)]; }
};

// A find with its box (10..20) x (4..8) in the turned scan.
DecodedSymbol find(const char *text, int dx = 0) {
    DecodedSymbol symbol;
    const Point corners[4] = {{10 + dx, 4}, {20 + dx, 4}, {10 + dx, 8}, {20 + dx, 8}};
    EXPECT_EQ(symbolFill(symbol, SYMBOLOGY_CODE128, reinterpret_cast<const uint8_t *>(text),
                         static_cast<int32_t>(std::strlen(text)), 0, corners),
              STATUS_OK);
    return symbol;
}

} // namespace

// Turned back, (x, y) of the scan is (29 - y, x) of the working image; the
// region's origin follows. A find whose corners follow the symbol keeps
// their roles; one read along the turned rows gets the roles of the
// caller's frame.
TEST(LinearSink, BringsATurnedFindToTheCallersFrameAndPaintsItOutOfBothImages) {
    struct Case {
        bool followsSymbol;
        Point corners[4];
    };
    const Case cases[] = {
        {true, {{30, 17}, {30, 27}, {26, 17}, {26, 27}}},
        {false, {{26, 17}, {30, 17}, {26, 27}, {30, 27}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.followsSymbol ? "follows the symbol" : "read along the turned rows");
        TurnedScan t;
        DecodedSymbol symbol = find("abc");
        const LinearSink sink = t.sink();
        ASSERT_EQ(sink.publish(sink.state, symbol, {c.followsSymbol, -1}), STATUS_OK);
        EXPECT_EQ(symbol.symbology, 0u) << "the sink took the symbol";
        ASSERT_EQ(t.context().resultNodeCount, 1);
        const DecodeResult &record = *t.context().resultHead->record;
        EXPECT_EQ(record.rotated, 1);
        EXPECT_STREQ(reinterpret_cast<const char *>(record.data), "abc");
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(record.corners[i].x, c.corners[i].x) << i;
            EXPECT_EQ(record.corners[i].y, c.corners[i].y) << i;
        }
        EXPECT_EQ(t.context().resultCount, 1);
        // Painted in the scan over (10..19) x (4..7), in the working image
        // over (21..24) x (10..19): the boxes without their last row and
        // column.
        EXPECT_EQ(t.turnedAt(10, 4), 255);
        EXPECT_EQ(t.turnedAt(19, 7), 255);
        EXPECT_EQ(t.turnedAt(20, 8), 0);
        EXPECT_EQ(t.workingAt(21, 10), 255);
        EXPECT_EQ(t.workingAt(24, 19), 255);
        EXPECT_EQ(t.workingAt(25, 20), 0);
    }
}

// A repeat is a find of the same data within the gap of one published: it
// is painted out (its bars must not read again) but not published, and the
// question asked before publishing agrees without painting anything.
TEST(LinearSink, PaintsARepeatOutWithoutPublishingIt) {
    TurnedScan t;
    t.state.unrotated = nullptr;
    const LinearSink sink = t.sink();
    DecodedSymbol first = find("abc");
    ASSERT_EQ(sink.publish(sink.state, first, {true, 2}), STATUS_OK);
    struct Case {
        const char *text;
        int dx; // along the scan's rows; the box is 10 wide
        bool repeat;
    };
    const Case cases[] = {
        {"abc", 3, true},    // overlapping
        {"abc", 12, true},   // two pixels beyond the box
        {"abc", 13, false},  // three
        {"abd", 0, false},   // other data in the same place
        {"abcd", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " moved by " << c.dx);
        DecodedSymbol asked = find(c.text, c.dx);
        EXPECT_EQ(sink.publishedBefore(sink.state, asked, {true, 2}), c.repeat);
        EXPECT_EQ(t.turnedAt(10 + c.dx + 1, 5), c.dx < 10 ? 255 : 0) << "asking paints nothing";
        EXPECT_FALSE(sink.publishedBefore(sink.state, asked, {true, -1})) << "no gap, no repeat";
    }
    const int32_t nodes = t.context().resultNodeCount;
    DecodedSymbol again = find("abc", 12);
    EXPECT_EQ(sink.publish(sink.state, again, {true, 2}), STATUS_FAILED);
    EXPECT_EQ(t.context().resultNodeCount, nodes);
    EXPECT_EQ(t.context().resultCount, 1);
    EXPECT_EQ(t.turnedAt(23, 5), 255) << "the repeat is painted out";
}

TEST(LinearSink, IsFullAtMaxSymbolsAndWithoutACallback) {
    TurnedScan t;
    const LinearSink sink = t.sink();
    DecoderContext &c = t.context();
    c.options->maxSymbols = 2;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(sink.full(sink.state)) << i;
        DecodedSymbol symbol = find(i == 0 ? "one" : "two", 12 * i);
        ASSERT_EQ(sink.publish(sink.state, symbol, {true, 2}), STATUS_OK);
    }
    EXPECT_TRUE(sink.full(sink.state));
    c.resultCount = 0;
    const vyko_result_callback callback = c.resultCallback;
    c.resultCallback = nullptr;
    EXPECT_TRUE(sink.full(sink.state)) << "nothing could be delivered";
    c.resultCallback = callback;
}

TEST(LinearSink, ARecordThatCannotBeAllocatedIsCountedAndNotPublished) {
    TurnedScan t;
    const LinearSink sink = t.sink();
    uint32_t block[64] = {};
    uint32_t *previous = diagnosticsBlock();
    setDiagnosticsBlock(block);
    const long live = allocationsLive();
    for (long n : {1L, 2L}) {
        DecodedSymbol symbol = find("abc");
        setAllocationFailure(n);
        EXPECT_EQ(sink.publish(sink.state, symbol, {true, 2}), STATUS_NO_MEMORY) << n;
        setAllocationFailure(0);
        EXPECT_FALSE(symbol.data) << n;
    }
    EXPECT_EQ(allocationsLive(), live) << "the symbol's bytes are freed";
    EXPECT_EQ(t.context().resultNodeCount, 0);
    EXPECT_EQ(t.context().resultCount, 0);
    EXPECT_EQ(block[DIAG_RESULT_RECORD_FAILURES], 2u);
    setDiagnosticsBlock(previous);
}

// The repeat test compares boxes widened by the gap: a symbol whose corners
// lie at the ends of the range (a wild fit) must neither overflow there nor
// hide a repeat.
TEST(PublishSymbol, RepeatsOfASymbolWithCornersAtTheEndsOfTheRangeAreFound) {
    ScopedHandle handle;
    setCallback(handle);
    DecoderContext &c = handle.context();
    const SymbolFrame frame{{}, -1, 0, false, {}, false, 16, true};
    auto symbolAt = [](const char *text, Point p0, Point p3) {
        DecodedSymbol symbol;
        const Point corners[4] = {p0, {p3.x, p0.y}, {p0.x, p3.y}, p3};
        EXPECT_EQ(symbolFill(symbol, SYMBOLOGY_CODE128, reinterpret_cast<const uint8_t *>(text),
                             static_cast<int32_t>(std::strlen(text)), 0, corners),
                  STATUS_OK);
        return symbol;
    };
    DecodedSymbol wild = symbolAt("abc", {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX});
    ASSERT_EQ(publishSymbol(c, wild, frame), STATUS_OK);
    EXPECT_TRUE(publishedBefore(c, symbolAt("abc", {0, 0}, {10, 10}), frame));
    EXPECT_FALSE(publishedBefore(c, symbolAt("abd", {0, 0}, {10, 10}), frame));
    DecodedSymbol edge = symbolAt("xyz", {INT32_MAX - 4, INT32_MAX - 4}, {INT32_MAX, INT32_MAX});
    ASSERT_EQ(publishSymbol(c, edge, frame), STATUS_OK);
    EXPECT_TRUE(publishedBefore(c, symbolAt("xyz", {INT32_MAX - 20, INT32_MAX - 20}, {INT32_MAX - 19, INT32_MAX - 19}),
                                frame));
    EXPECT_FALSE(publishedBefore(c, symbolAt("xyz", {0, 0}, {10, 10}), frame));
    // The region's origin moves such a corner no further.
    c.roiActive = 1;
    *c.roi = {5, 7, 64, 64};
    SymbolFrame moved = frame;
    moved.addOrigin = true;
    DecodedSymbol far = symbolAt("far", {INT32_MAX - 1, 0}, {INT32_MAX, INT32_MAX});
    ASSERT_EQ(publishSymbol(c, far, moved), STATUS_OK);
    const Point *corners = c.resultTail->record->corners;
    EXPECT_EQ(corners[P0].x, INT32_MAX);
    EXPECT_EQ(corners[P0].y, 7);
    EXPECT_EQ(corners[P3].y, INT32_MAX);
    c.roiActive = 0;
    resultListClear(c);
    c.resultCount = 0;
}
