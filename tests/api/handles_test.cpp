/*
 * Follows a decoder handle through the C interface from creation to destruction, and checks what
 * becomes of calls made with a handle that names nothing. Leaks are found by comparing
 * allocationsLive() with a count taken before the handle was made, so that order must be kept.
 * Tests of creation and destruction call vyko_Create and vyko_Destroy themselves; the others let
 * ScopedHandle supply a live handle.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include "api_fixture.h"

using namespace vyko;
using namespace vyko::test;

TEST(HandleLifecycle, CreateRefusesNullAndOccupiedSlots) {
    EXPECT_EQ(vyko_Create(nullptr), VYKO_STATUS_NULL_POINTER);
    long live = allocationsLive();
    // The slot is read as well as written: any nonzero value counts as occupied, so callers must
    // zero it first. A refusal leaves the 77 in place.
    vyko_handle occupied = 77;
    EXPECT_EQ(vyko_Create(&occupied), VYKO_STATUS_FAILED);
    EXPECT_EQ(occupied, 77u);
    EXPECT_EQ(allocationsLive(), live);
}

TEST(HandleLifecycle, FreshHandleHasTheDefaults) {
    ScopedHandle h;
    ASSERT_NE(h.handle, 0u);
    EXPECT_EQ(h.get(VYKO_PROP_GET_MAX_SYMBOLS), 16);
    EXPECT_EQ(h.get(VYKO_PROP_GET_DARK_THRESHOLD), 80);
    EXPECT_EQ(h.get(VYKO_PROP_GET_LIGHT_THRESHOLD), 150);
    EXPECT_EQ(h.get(VYKO_PROP_GET_STACKED_THRESHOLD), 15);
    EXPECT_EQ(h.get(VYKO_PROP_VERSION), 3306);
    EXPECT_EQ(h.get(VYKO_PROP_RESULT_SYMBOLOGY), 0);
    const DecoderContext &c = h.context();
    EXPECT_EQ(c.thresholdAutoMask, 7u);
    const DecodeOptions &o = *c.options;
    int32_t words[] = {o.maxSymbols,     o.stackedModuleArea,  o.matrixModuleArea, o.matrixLevel,
                       o.matrixOptionA,  o.maxCharacters,      o.quietZoneTolerance, o.scanLineSpacing,
                       o.matrixOptionB,  o.matrixRetry,        o.matrixInvertMode};
    // Paired with words by position, so both arrays and the bound of 11 must change together. A
    // failure at option word 3, for example, means matrixLevel was not 64.
    int32_t expected[] = {16, 44, 44, 64, 0, 264, 3, 10, 0, 1, 0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(words[i], expected[i]) << "option word " << i;
    for (uint8_t settings : c.symbologySettings) EXPECT_EQ(settings, 0);
}

TEST(HandleLifecycle, DestroyFreesEverything) {
    long live = allocationsLive();
    vyko_handle handle = 0;
    ASSERT_EQ(vyko_Create(&handle), VYKO_STATUS_OK);
    // Without this, the final comparison would also pass if the counter never saw the handle's
    // blocks.
    EXPECT_GT(allocationsLive(), live);
    ASSERT_EQ(vyko_Set(handle, VYKO_PROP_IMAGE_HEIGHT, 100), VYKO_STATUS_OK); // a row table
    EXPECT_EQ(vyko_Destroy(handle), VYKO_STATUS_OK);
    EXPECT_EQ(allocationsLive(), live);
}

// A handle that is null, never made or already destroyed gets the status a
// null handle gets, from every function.
TEST(HandleLifecycle, UnknownHandlesAreRefusedLikeNull) {
    vyko_handle destroyed = 0;
    ASSERT_EQ(vyko_Create(&destroyed), VYKO_STATUS_OK);
    ASSERT_EQ(vyko_Destroy(destroyed), VYKO_STATUS_OK);
    // Zero, a stale handle and two made-up values. The expected status depends on the function
    // called, not on which kind of bad handle it gets.
    for (vyko_handle bad : {vyko_handle{0}, destroyed, vyko_handle{0xdeadbeef}, vyko_handle{0xfff}}) {
        int32_t value = 0;
        EXPECT_EQ(vyko_Destroy(bad), VYKO_STATUS_NULL_POINTER) << bad;
        EXPECT_EQ(vyko_Set(bad, VYKO_PROP_MAX_SYMBOLS, 3), VYKO_STATUS_BAD_HANDLE) << bad;
        EXPECT_EQ(vyko_Get(bad, VYKO_PROP_VERSION, &value), VYKO_STATUS_BAD_HANDLE) << bad;
        EXPECT_EQ(vyko_Decode(bad, 0), VYKO_STATUS_FAILED) << bad;
    }
}

TEST(HandleLifecycle, ReusedSlotGetsANewHandle) {
    vyko_handle first = 0, second = 0;
    ASSERT_EQ(vyko_Create(&first), VYKO_STATUS_OK);
    ASSERT_EQ(vyko_Destroy(first), VYKO_STATUS_OK);
    ASSERT_EQ(vyko_Create(&second), VYKO_STATUS_OK);
    // If the values matched, the stale handle would silently change the settings of the new one.
    EXPECT_NE(first, second);
    EXPECT_EQ(vyko_Set(first, VYKO_PROP_MAX_SYMBOLS, 3), VYKO_STATUS_BAD_HANDLE);
    EXPECT_EQ(vyko_Destroy(second), VYKO_STATUS_OK);
}

TEST(HandleLifecycle, HandlesAreIndependent) {
    ScopedHandle a, b;
    ASSERT_EQ(a.set(VYKO_PROP_MAX_SYMBOLS, 5), VYKO_STATUS_OK);
    EXPECT_EQ(a.get(VYKO_PROP_GET_MAX_SYMBOLS), 5);
    EXPECT_EQ(b.get(VYKO_PROP_GET_MAX_SYMBOLS), 16);
}

TEST(HandleLifecycle, CreateSurvivesEveryAllocationFailure) {
    long live = allocationsLive();
    // Each round makes a later allocation fail, until creation succeeds. Success is accepted only
    // from n = 8, so failures 1 to 7 must each be reported and cleaned up.
    for (long n = 1;; ++n) {
        vyko_handle handle = 0;
        setAllocationFailure(n);
        vyko_status status = vyko_Create(&handle);
        // Disarmed at once, so that the failure cannot strike anything after vyko_Create.
        setAllocationFailure(0);
        if (status == VYKO_STATUS_OK) {
            EXPECT_GT(n, 7) << "the context takes eight blocks";
            EXPECT_EQ(vyko_Destroy(handle), VYKO_STATUS_OK);
            break;
        }
        EXPECT_EQ(status, VYKO_STATUS_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(allocationsLive(), live) << "allocation " << n;
    }
    EXPECT_EQ(allocationsLive(), live);
}
