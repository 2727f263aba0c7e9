/*
 * Checks how decoded symbols become records, pass through a context's result list and reach the
 * host's callback, and the two corner steps beside it: painting a found symbol out of the image
 * and mapping its corners back to the caller's coordinates. Ownership of the data buffer is the
 * common thread: it moves from symbol to record to list, and whoever holds it last frees it. Most
 * list and symbol tests therefore compare allocationsLive() before and after, some with allocation
 * failures forced on the way.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/results.h"
#include "core/symbol.h"
#include "api/api_fixture.h"

using namespace vyko;
using namespace vyko::test;

namespace {

// A record holding a symbol, as the sink appends it.
DecodeResult recordOf(uint32_t symbology, const char *text) {
    DecodedSymbol symbol;
    const Point corners[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_EQ(symbolFill(symbol, symbology, reinterpret_cast<const uint8_t *>(text),
                         static_cast<int32_t>(std::strlen(text)), 0, corners),
              STATUS_OK);
    DecodeResult record{};
    resultTakeSymbol(record, symbol);
    return record;
}

// Takes the record by value, and the callers pass temporaries, so no second copy is left holding
// the pointer that the list now owns.
void append(DecoderContext &c, DecodeResult record) {
    ASSERT_EQ(resultListAppend(c, record), STATUS_OK);
    EXPECT_EQ(record.data, nullptr) << "the record moved into the list";
}

} // namespace

TEST(ResultList, DeliversInOrderAndSkipsEmptyRecords) {
    ScopedHandle h;
    setCallback(h);
    DecoderContext &c = h.context();
    CallbackLog log;
    c.callbackArg = reinterpret_cast<uintptr_t>(&log);
    // Taken once the handle exists, so that the handle's own allocations belong to the baseline.
    long live = allocationsLive();
    append(c, recordOf(SYMBOLOGY_CODE128, "123"));
    append(c, DecodeResult{}); // no symbol: not delivered
    append(c, recordOf(SYMBOLOGY_QR, "second"));
    EXPECT_EQ(c.resultNodeCount, 3);
    EXPECT_EQ(resultListDeliver(c), STATUS_OK);
    ASSERT_EQ(log.symbols.size(), 2u);
    EXPECT_EQ(log.symbols[0].symbology, SYMBOLOGY_CODE128);
    EXPECT_EQ(log.symbols[0].dataLength, 4) << "the length counts the NUL";
    EXPECT_STREQ(reinterpret_cast<const char *>(log.symbols[0].data.data()), "123");
    EXPECT_EQ(log.symbols[0].handle, h.handle);
    EXPECT_EQ(log.symbols[1].symbology, SYMBOLOGY_QR);
    // The callback sees corners as x, y pairs in a row: index 6 is the x of the fourth corner, {7,
    // 8}.
    EXPECT_EQ(log.symbols[1].corners[6], 7);
    EXPECT_EQ(c.resultNodeCount, 0);
    EXPECT_EQ(c.resultHead, nullptr);
    EXPECT_EQ(c.resultTail, nullptr);
    EXPECT_EQ(c.deliveredResult, c.spareResult) << "no freed record stays readable";
    EXPECT_EQ(allocationsLive(), live);
}

TEST(ResultList, DeliverWithoutSymbolsFailsAndClearFreesAll) {
    ScopedHandle h;
    setCallback(h);
    DecoderContext &c = h.context();
    CallbackLog log;
    c.callbackArg = reinterpret_cast<uintptr_t>(&log);
    long live = allocationsLive();
    // A list holding nothing but an empty record has nothing to deliver, which counts as failure.
    // The record appended afterwards is dropped by the clear without reaching the callback.
    append(c, DecodeResult{});
    EXPECT_EQ(resultListDeliver(c), STATUS_FAILED);
    append(c, recordOf(SYMBOLOGY_CODE39, "X"));
    resultListClear(c);
    EXPECT_TRUE(log.symbols.empty());
    EXPECT_EQ(c.resultNodeCount, 0);
    EXPECT_EQ(allocationsLive(), live);
}

TEST(ResultList, AppendFailureLeavesTheListAndTheRecordAsTheyWere) {
    ScopedHandle h;
    DecoderContext &c = h.context();
    append(c, recordOf(SYMBOLOGY_CODE39, "X"));
    DecodeResult record = recordOf(SYMBOLOGY_CODE128, "kept");
    long live = allocationsLive();
    // Fails the first allocation, then the second. With the second failing, the first has already
    // succeeded and must be given back, which the live count shows.
    for (long n : {1L, 2L}) {
        setAllocationFailure(n);
        EXPECT_EQ(resultListAppend(c, record), STATUS_NO_MEMORY);
        setAllocationFailure(0);
        EXPECT_EQ(c.resultNodeCount, 1);
        EXPECT_STREQ(reinterpret_cast<const char *>(record.data), "kept");
        EXPECT_EQ(allocationsLive(), live);
    }
    // The append never took this record, so its data is still the test's to free.
    resultClear(&record);
    resultListClear(c);
}

namespace {

struct EraseCase {
    Point corners[4];
    int firstRow, rows, firstColumn, columns; // the painted box
};

std::vector<uint8_t> erased(const EraseCase &e, int width, int height) {
    std::vector<uint8_t> image(static_cast<size_t>(width * height), 0);
    paintOutCorners(e.corners, {image.data(), width, height, width});
    return image;
}

} // namespace

TEST(PaintOutCorners, PaintsTheBoundingBoxButNeverTheLastRowOrColumn) {
    const int W = 20, H = 10;
    // The third case, traced on the 20 x 10 image: columns 10 to 40 are cut to 10 to 18, which is
    // 9 columns, and rows 5 to 30 to 5 to 8, which is 4 rows.
    const EraseCase cases[] = {
        {{{2, 3}, {8, 1}, {3, 6}, {9, 5}}, 1, 5, 2, 7},       // box (2..9) x (1..6), max edge excluded
        {{{-5, -2}, {4, -2}, {-5, 3}, {4, 3}}, 0, 3, 0, 4},   // negative corners start at 0
        {{{10, 5}, {40, 5}, {10, 30}, {40, 30}}, 5, 4, 10, 9}, // clipped before the last row and column
        {{{4, 4}, {4, 4}, {4, 4}, {4, 4}}, 0, 0, 0, 0},        // a point paints nothing
        {{{30, 2}, {35, 2}, {30, 4}, {35, 4}}, 0, 0, 0, 0},    // outside to the right
        // Corners at the ends of the range: the whole image but its last row
        // and column, with no overflow on the way.
        {{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX}}, 0, 9, 0, 19},
    };
    for (const EraseCase &e : cases) {
        std::vector<uint8_t> image = erased(e, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // With zero rows or columns this is false for every pixel, so the cases that paint
                // nothing need no check of their own.
                bool inside = y >= e.firstRow && y < e.firstRow + e.rows && x >= e.firstColumn &&
                              x < e.firstColumn + e.columns;
                EXPECT_EQ(image[static_cast<size_t>(y * W + x)], inside ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(ResultMapToCaller, UndoesTheRotationAndKeepsTheCornerRoles) {
    DecodeResult record{};
    record.corners[P0] = {10, 20};
    record.corners[P1] = {90, 20};
    record.corners[P2] = {10, 60};
    record.corners[P3] = {90, 60};
    record.rotated = 1;
    // Turning back maps (x, y) to (499 - y, x), and the corners then change places so that P0 is
    // top left again. The old P2, (10, 60), becomes (439, 10) and is the new P0; the old P0, (10,
    // 20), becomes (479, 10) and is the new P1.
    resultMapToCaller(record, 499, 0, 0);
    EXPECT_EQ(record.corners[P0].x, 439);
    EXPECT_EQ(record.corners[P0].y, 10);
    EXPECT_EQ(record.corners[P1].x, 479);
    EXPECT_EQ(record.corners[P1].y, 10);
    EXPECT_EQ(record.corners[P2].x, 439);
    EXPECT_EQ(record.corners[P2].y, 90);
    EXPECT_EQ(record.corners[P3].x, 479);
    EXPECT_EQ(record.corners[P3].y, 90);
    record.rotated = 0;
    // Without rotation only the offset is added: 439 + 5 = 444 and 90 + 7 = 97.
    resultMapToCaller(record, 499, 5, 7);
    EXPECT_EQ(record.corners[P0].x, 444);
    EXPECT_EQ(record.corners[P3].y, 97);
    // Corners at the ends of the range (a wild fit) stay there, turned or
    // moved, instead of wrapping round.
    for (const int32_t rotated : {1, 0}) {
        SCOPED_TRACE(rotated ? "rotated" : "moved");
        DecodeResult wild{};
        wild.rotated = rotated;
        for (Point &p : wild.corners) p = {INT32_MAX, INT32_MIN};
        // Turned, 499 - INT32_MIN exceeds the range and stops at INT32_MAX. Moved, INT32_MAX + 5
        // and INT32_MIN - 7 stop at their own ends.
        resultMapPointsToCaller(wild, 499, rotated ? 0 : 5, rotated ? 0 : -7);
        for (const Point &p : wild.corners) {
            EXPECT_EQ(p.x, INT32_MAX);
            EXPECT_EQ(p.y, rotated ? INT32_MAX : INT32_MIN);
        }
    }
}

// A decoder's symbol becomes the host's record whole, sequence fields
// included, and is left empty; a failed fill leaves the symbol empty.
TEST(DecodedSymbol, TakenIntoARecordWholeAndFailuresLeaveItEmpty) {
    const long live = allocationsLive();
    {
        // Lives in an inner scope so that its destructor has run before the live count is
        // compared.
        DecodedSymbol symbol;
        const Point corners[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        ASSERT_EQ(symbolFill(symbol, SYMBOLOGY_DATAMATRIX, reinterpret_cast<const uint8_t *>("ab"), 2, 0x10000,
                             corners),
                  STATUS_OK);
        ASSERT_EQ(symbolSetSequence(symbol, 2, 5, reinterpret_cast<const uint8_t *>("012034"), 6), STATUS_OK);
        DecodeResult record{};
        record.symbology = SYMBOLOGY_QR; // what was there goes
        resultTakeSymbol(record, symbol);
        EXPECT_EQ(record.symbology, SYMBOLOGY_DATAMATRIX);
        EXPECT_EQ(record.modifier, 0x10000u | VYKO_MODIFIER_SEQUENCE);
        ASSERT_EQ(record.dataLength, 3) << "the length counts the NUL";
        EXPECT_STREQ(reinterpret_cast<const char *>(record.data), "ab");
        EXPECT_EQ(record.corners[P3].y, 8);
        EXPECT_EQ(record.sequenceIndex, 2);
        EXPECT_EQ(record.sequenceCount, 5);
        ASSERT_EQ(record.fileIdLength, 7);
        EXPECT_STREQ(reinterpret_cast<const char *>(record.fileId), "012034");
        // The buffer now belongs to the record, so the symbol must let go of it or it would be
        // freed twice.
        EXPECT_EQ(symbol.symbology, 0u);
        EXPECT_FALSE(symbol.data);
        resultClear(&record);

        EXPECT_EQ(symbolFill(symbol, SYMBOLOGY_QR, nullptr, -1, 0, corners), STATUS_FAILED);
        EXPECT_EQ(symbol.symbology, 0u);
        // Here the arguments are valid and only the allocation fails, so the symbology must not be
        // left set without data behind it.
        setAllocationFailure(1);
        EXPECT_EQ(symbolFill(symbol, SYMBOLOGY_QR, reinterpret_cast<const uint8_t *>("x"), 1, 0, corners),
                  STATUS_NO_MEMORY);
        setAllocationFailure(0);
        EXPECT_EQ(symbol.symbology, 0u);
        EXPECT_FALSE(symbol.data);
    }
    EXPECT_EQ(allocationsLive(), live);
}
