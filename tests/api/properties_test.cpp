/*
 * Checks what setting and reading properties does to a handle: the status returned and the state
 * left in its decoder context, even after a refusal. A table covers Set calls, each row pairing a
 * value with its status and a reader for the affected field. Other tests cover sequences, such as
 * an enable before its options or an image size before a region of interest. The allocation
 * failure setting and the diagnostics block belong to no handle, so tests using them put them
 * back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/memory.h"
#include "api_fixture.h"

using namespace vyko;
using namespace vyko::test;

namespace {

// A refusal does not tell what was stored, so a row states both apart: a bad width becomes 0, a
// bad symbol limit is kept and a bad dark threshold leaves the old value.
struct SetCase {
    const char *name;
    uint32_t id;
    int32_t value;
    vyko_status expected;
    std::function<int32_t(const DecoderContext &)> stored;
    int32_t expectedStored;
};

// Reads the options structure as a run of int32_t, so the index is the field's position: word 0 is
// the symbol limit, word 10 the invert mode. Moving or inserting a field there shifts what the
// rows below read.
int32_t optionWord(const DecoderContext &c, int word) { return reinterpret_cast<const int32_t *>(c.options)[word]; }

// Expected 80 and 150 are a fresh handle's thresholds, left alone by the refused Set. The
// automatic mask starts at 7, so a manual dark threshold leaves 6 and a manual stacked one 3.
// Module sizes are stored converted: a stacked 265 becomes 43, a matrix 1000 becomes 625, and a
// stacked INT32_MAX must not overflow on the way.
const SetCase SET_CASES[] = {
    // Image description: some bad values reset the field, some stay stored.
    {"width 63 resets", VYKO_PROP_IMAGE_WIDTH, 63, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.image->width; }, 0},
    {"width 64", VYKO_PROP_IMAGE_WIDTH, 64, VYKO_STATUS_OK, [](auto &c) { return c.image->width; }, 64},
    {"height 10 resets", VYKO_PROP_IMAGE_HEIGHT, 10, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.image->height; }, 0},
    {"height 480", VYKO_PROP_IMAGE_HEIGHT, 480, VYKO_STATUS_OK, [](auto &c) { return c.image->height; }, 480},
    {"scan row 0 stores 0", VYKO_PROP_SCAN_ROW, 0, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.image->scanRow; }, 0},
    {"stride -4 stores 0", VYKO_PROP_IMAGE_STRIDE, -4, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.image->stride; }, 0},
    {"format 4 stores grey", VYKO_PROP_PIXEL_FORMAT, 4, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.image->pixelFormat; }, 1},
    {"format bgr", VYKO_PROP_PIXEL_FORMAT, 2, VYKO_STATUS_OK, [](auto &c) { return c.image->pixelFormat; }, 2},
    {"resolution 0 kept", VYKO_PROP_RESOLUTION_X, 0, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.image->resolutionX; }, 0},
    {"resolution 300", VYKO_PROP_RESOLUTION_Y, 300, VYKO_STATUS_OK, [](auto &c) { return c.image->resolutionY; }, 300},
    {"rotation -5 accepted", VYKO_PROP_ROTATION_MODE, -5, VYKO_STATUS_OK, [](auto &c) { return c.rotationMode; }, -5},
    {"rotation 3 stores 0", VYKO_PROP_ROTATION_MODE, 3, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.rotationMode; }, 0},
    {"input flags 16 still or-ed", VYKO_PROP_INPUT_FLAGS, 16, VYKO_STATUS_BAD_VALUE, [](auto &c) { return static_cast<int32_t>(c.image->inputFlags); }, 16},
    // Thresholds: outside -1..255 nothing is stored.
    {"dark 300 changes nothing", VYKO_PROP_DARK_THRESHOLD, 300, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.darkThreshold; }, 80},
    {"dark 60 clears auto", VYKO_PROP_DARK_THRESHOLD, 60, VYKO_STATUS_OK, [](auto &c) { return static_cast<int32_t>(c.thresholdAutoMask); }, 6},
    {"light -2 changes nothing", VYKO_PROP_LIGHT_THRESHOLD, -2, VYKO_STATUS_BAD_VALUE, [](auto &c) { return c.lightThreshold; }, 150},
    {"stacked 0 clears auto", VYKO_PROP_STACKED_THRESHOLD, 0, VYKO_STATUS_OK, [](auto &c) { return static_cast<int32_t>(c.thresholdAutoMask); }, 3},
    // Options: out-of-range values stay stored.
    {"max symbols 0 kept", VYKO_PROP_MAX_SYMBOLS, 0, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 0); }, 0},
    {"max symbols 65 kept", VYKO_PROP_MAX_SYMBOLS, 65, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 0); }, 65},
    {"max symbols 64", VYKO_PROP_MAX_SYMBOLS, 64, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 0); }, 64},
    {"stacked size 265", VYKO_PROP_STACKED_MODULE_SIZE, 265, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 1); }, 43},
    {"stacked size 199 derived", VYKO_PROP_STACKED_MODULE_SIZE, 199, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 1); }, 24},
    {"stacked size huge saturates", VYKO_PROP_STACKED_MODULE_SIZE, INT32_MAX, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 1); }, INT32_MAX},
    {"matrix size 1000", VYKO_PROP_MATRIX_MODULE_SIZE, 1000, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 2); }, 625},
    {"matrix level 29 kept", VYKO_PROP_MATRIX_LEVEL, 29, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 3); }, 29},
    {"matrix option a any", VYKO_PROP_MATRIX_OPTION_A, -7, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 4); }, -7},
    {"max characters 2 kept", VYKO_PROP_MAX_CHARACTERS, 2, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 5); }, 2},
    {"quiet zone 8 kept", VYKO_PROP_QUIET_ZONE_TOLERANCE, 8, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 6); }, 8},
    {"line spacing 0 kept", VYKO_PROP_SCAN_LINE_SPACING, 0, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 7); }, 0},
    {"matrix option b any", VYKO_PROP_MATRIX_OPTION_B, 9, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 8); }, 9},
    {"matrix retry any", VYKO_PROP_MATRIX_RETRY, 0, VYKO_STATUS_OK, [](auto &c) { return optionWord(c, 9); }, 0},
    {"invert mode 3 kept", VYKO_PROP_MATRIX_INVERT_MODE, 3, VYKO_STATUS_BAD_VALUE, [](auto &c) { return optionWord(c, 10); }, 3},
    // Host values: zero is stored and refused.
    {"host value a 0", VYKO_PROP_HOST_VALUE_A, 0, VYKO_STATUS_BAD_VALUE, [](auto &c) { return static_cast<int32_t>(c.hostValueA); }, 0},
    {"host value b 5", VYKO_PROP_HOST_VALUE_B, 5, VYKO_STATUS_OK, [](auto &c) { return static_cast<int32_t>(c.hostValueB); }, 5},
};

class SetProperty : public ::testing::TestWithParam<SetCase> {};

} // namespace

TEST_P(SetProperty, StatusAndStoredValue) {
    const SetCase &c = GetParam();
    ScopedHandle h;
    EXPECT_EQ(h.set(c.id, c.value), c.expected);
    EXPECT_EQ(c.stored(h.context()), c.expectedStored);
}

INSTANTIATE_TEST_SUITE_P(Table, SetProperty, ::testing::ValuesIn(SET_CASES), [](const auto &info) {
    std::string name = info.param.name;
    // Test name suffixes may hold only letters, digits and underscores, so "stride -4 stores 0"
    // runs as stride__4_stores_0. Row names must still differ after this replacement.
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Properties, AutomaticThresholdReportsItsDefault) {
    ScopedHandle h;
    ASSERT_EQ(h.set(VYKO_PROP_DARK_THRESHOLD, 40), VYKO_STATUS_OK);
    EXPECT_EQ(h.get(VYKO_PROP_GET_DARK_THRESHOLD), 40);
    // -1 hands the dark threshold back to automatic: the 40 no longer shows and the getter gives
    // the default.
    ASSERT_EQ(h.set(VYKO_PROP_DARK_THRESHOLD, -1), VYKO_STATUS_OK);
    EXPECT_EQ(h.get(VYKO_PROP_GET_DARK_THRESHOLD), 80);
    EXPECT_EQ(h.context().thresholdAutoMask & AUTO_DARK, AUTO_DARK);
}

TEST(Properties, UnknownIdentifiersAndNullOutput) {
    ScopedHandle h;
    int32_t value = 0;
    for (uint32_t id : {0u, 2u, 0x40002005u, 0x40002006u, 0x40002007u, 0x40010105u, 0x40011002u, 0x7fffffffu})
        EXPECT_EQ(vyko_Get(h.handle, id, &value), VYKO_STATUS_UNKNOWN_PROPERTY) << std::hex << id;
    for (uint32_t id : {0u, 0x40003006u, 0x40004005u, 0x40010105u, 0x40002001u})
        EXPECT_EQ(h.set(id, 1), VYKO_STATUS_UNKNOWN_PROPERTY) << std::hex << id;
    EXPECT_EQ(vyko_Get(h.handle, VYKO_PROP_VERSION, nullptr), VYKO_STATUS_NULL_POINTER);
}

// The slot holds the enable in 0x80 and the check option in 0x40. The option is refused while the
// enable is missing; with it, 0x80 | 0x40 gives 0xC0, and switching the option off clears only its
// own bit.
TEST(Properties, OptionNeedsItsSymbologyEnabled) {
    ScopedHandle h;
    EXPECT_EQ(h.set(VYKO_PROP_CODE39_VERIFY_CHECK, 1), VYKO_STATUS_FAILED);
    ASSERT_EQ(h.set(VYKO_PROP_CODE39_ENABLE, 1), VYKO_STATUS_OK);
    EXPECT_EQ(h.set(VYKO_PROP_CODE39_VERIFY_CHECK, 1), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().symbologySettings[SLOT_CODE39], 0xC0);
    EXPECT_EQ(h.set(VYKO_PROP_CODE39_VERIFY_CHECK, 0), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().symbologySettings[SLOT_CODE39], 0x80);
}

TEST(Properties, EnablingAgainClearsTheOptions) {
    ScopedHandle h;
    ASSERT_EQ(h.set(VYKO_PROP_CODE39_ENABLE, 1), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_CODE39_VERIFY_CHECK, 1), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_CODE39_KEEP_START_STOP, 1), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().symbologySettings[SLOT_CODE39], 0xC8);
    // An enable writes the slot afresh instead of adding its bit, so 0x80 | 0x40 | 0x08 = 0xC8
    // falls back to 0x80. Options therefore have to be set after the enable.
    ASSERT_EQ(h.set(VYKO_PROP_CODE39_ENABLE, 1), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().symbologySettings[SLOT_CODE39], 0x80);
    EXPECT_EQ(h.context().linearEnableCount, 1) << "enabling an enabled symbology is no new enable";
}

// Disabling clears the slot but neither lowers the count nor resets the enabled flag. Enabling
// after a disable counts anew, so on, off, on gives 2.
TEST(Properties, EnableCountsAndFlagsOnlyGrow) {
    ScopedHandle h;
    const DecoderContext &c = h.context();
    ASSERT_EQ(h.set(VYKO_PROP_EAN_ENABLE, 1), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_EAN_ENABLE, 0), VYKO_STATUS_OK);
    EXPECT_EQ(c.symbologySettings[SLOT_EAN_UPC], 0);
    EXPECT_EQ(c.linearEnabled, 1);
    ASSERT_EQ(h.set(VYKO_PROP_EAN_ENABLE, 3), VYKO_STATUS_OK); // bit 0 is what counts
    EXPECT_EQ(c.linearEnableCount, 2);
    EXPECT_EQ(c.matrixEnabled, 0);
    ASSERT_EQ(h.set(VYKO_PROP_QR_ENABLE, 2), VYKO_STATUS_OK); // bit 0 clear: stays disabled
    EXPECT_EQ(c.matrixEnableCount, 0);
    ASSERT_EQ(h.set(VYKO_PROP_DATAMATRIX_ENABLE, 1), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_PDF417_ENABLE, 1), VYKO_STATUS_OK);
    EXPECT_EQ(c.matrixEnableCount, 2);
    EXPECT_EQ(c.matrixEnabled, 1);
}

TEST(Properties, EveryEnableLandsInItsSlot) {
    const std::pair<uint32_t, int> enables[] = {
        {VYKO_PROP_CODE128_ENABLE, SLOT_CODE128}, {VYKO_PROP_CODE39_ENABLE, SLOT_CODE39},
        {VYKO_PROP_ITF_ENABLE, SLOT_ITF},         {VYKO_PROP_CODABAR_ENABLE, SLOT_CODABAR},
        {VYKO_PROP_EAN_ENABLE, SLOT_EAN_UPC},     {VYKO_PROP_QR_ENABLE, SLOT_QR},
        {VYKO_PROP_DATAMATRIX_ENABLE, SLOT_DATAMATRIX}, {VYKO_PROP_PDF417_ENABLE, SLOT_PDF417}};
    for (auto [id, slot] : enables) {
        ScopedHandle h;
        ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
        // The other slots are checked as well, so an enable that also wrote to a neighbour would
        // show.
        for (int s = 0; s < SYMBOLOGY_SLOT_COUNT; ++s)
            EXPECT_EQ(h.context().symbologySettings[s], s == slot ? 0x80 : 0) << std::hex << id << " slot " << s;
    }
}

// A rectangle is x, y, width, height. Sides must be at least 64, the origin not negative, and the
// far edges within the image, whose size is therefore needed first.
TEST(Properties, RegionOfInterestMustFitTheImage) {
    ScopedHandle h;
    int32_t roi[4] = {0, 0, 64, 64};
    EXPECT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(roi)), VYKO_STATUS_BAD_VALUE)
        << "no image size yet";
    ASSERT_EQ(h.set(VYKO_PROP_IMAGE_WIDTH, 200), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_IMAGE_HEIGHT, 100), VYKO_STATUS_OK);
    // Against 200 x 100 pixels, 137 + 64 = 201 and 37 + 64 = 101 are one too many. The INT32_MAX
    // entries would overflow a 32-bit sum, which could then seem to fit.
    const int32_t bad[][4] = {{-1, 0, 64, 64}, {0, -1, 64, 64}, {0, 0, 63, 64}, {0, 0, 64, 63},
                              {137, 0, 64, 64}, {0, 37, 64, 64}, {INT32_MAX, 0, 64, 64}, {0, 1, 64, INT32_MAX}};
    for (const auto &rect : bad) {
        EXPECT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(rect)), VYKO_STATUS_BAD_VALUE);
        EXPECT_EQ(h.context().roiActive, 0);
    }
    EXPECT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, 0), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().roiActive, 0);
    // The largest origin that fits: 136 + 64 = 200 and 36 + 64 = 100 touch the edges exactly.
    int32_t fits[4] = {136, 36, 64, 64};
    EXPECT_EQ(h.set(VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(fits)), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().roiActive, 1);
    EXPECT_EQ(h.context().roi->x, 136);
    EXPECT_EQ(h.context().roi->height, 64);
}

// A height is only stored: however large, it takes no memory, so it cannot
// fail for want of it.
TEST(Properties, HeightTakesNoMemory) {
    ScopedHandle h;
    long live = allocationsLive();
    // Makes the next allocation fail, so a Set that tried to allocate would run into it. The 0
    // below disarms this again.
    setAllocationFailure(1);
    EXPECT_EQ(h.set(VYKO_PROP_IMAGE_HEIGHT, INT32_MAX), VYKO_STATUS_OK);
    setAllocationFailure(0);
    EXPECT_EQ(h.context().image->height, INT32_MAX);
    EXPECT_EQ(allocationsLive(), live);
}

TEST(Properties, CallbackAndPixelsRefuseNull) {
    ScopedHandle h;
    EXPECT_EQ(h.set(VYKO_PROP_RESULT_CALLBACK, 0), VYKO_STATUS_BAD_VALUE);
    EXPECT_EQ(h.set(VYKO_PROP_IMAGE_PIXELS, 0), VYKO_STATUS_BAD_VALUE);
    uint8_t pixel = 0;
    // The context keeps the caller's address, so the pixels have to stay alive while the handle
    // may read them. One byte is enough here because no decode runs.
    EXPECT_EQ(h.set(VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(&pixel)), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().image->pixels, &pixel);
}

TEST(Properties, DiagnosticsBlockIsProcessWide) {
    uint32_t block[64] = {};
    ScopedHandle a;
    EXPECT_EQ(a.set(VYKO_PROP_DIAGNOSTICS_BLOCK, reinterpret_cast<vyko_value>(block)), VYKO_STATUS_OK);
    EXPECT_EQ(diagnosticsBlock(), block);
    // Null is valid here and removes the block. This has to happen before the local array goes out
    // of scope, or the process would keep a pointer to it.
    EXPECT_EQ(a.set(VYKO_PROP_DIAGNOSTICS_BLOCK, 0), VYKO_STATUS_OK);
    EXPECT_EQ(diagnosticsBlock(), nullptr);
}
