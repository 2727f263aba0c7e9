// Helpers for tests that drive the engine through its exported functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "vyko.h"

namespace vyko::test {

// A live handle for the length of a test.
struct ScopedHandle {
    // Zero stands for no handle. The destructor tests for it, so when creation fails without
    // storing a handle, vyko_Destroy is not called.
    vyko_handle handle = 0;
    ScopedHandle() { EXPECT_EQ(vyko_Create(&handle), VYKO_STATUS_OK); }
    ~ScopedHandle() {
        if (handle != 0) vyko_Destroy(handle);
    }
    DecoderContext &context() const { return *contextFromHandle(handle); }
    vyko_status set(uint32_t id, vyko_value value) const { return vyko_Set(handle, id, value); }
    int32_t get(uint32_t id) const {
        // An unlikely starting value, so a read that stores nothing does not pass for a plausible
        // zero.
        int32_t value = -12345;
        EXPECT_EQ(vyko_Get(handle, id, &value), VYKO_STATUS_OK);
        return value;
    }
};

// Describes a host image with the usual properties.
inline void describeHostImage(const ScopedHandle &h, int width, int height, int stride, int format,
                              const void *pixels) {
    // A failed ASSERT returns from this helper only: the test is marked as failed, but its body
    // goes on with a partly described image.
    ASSERT_EQ(h.set(VYKO_PROP_IMAGE_WIDTH, width), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_IMAGE_HEIGHT, height), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_IMAGE_STRIDE, stride), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_PIXEL_FORMAT, format), VYKO_STATUS_OK);
    // The pixels go in as an address, so the buffer has to stay alive and in place until the last
    // decode that uses this description.
    ASSERT_EQ(h.set(VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(pixels)), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_RESOLUTION_X, 200), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_RESOLUTION_Y, 200), VYKO_STATUS_OK);
}

// What a result callback saw of one delivered symbol.
struct Delivered {
    vyko_handle handle;
    uint32_t symbology;
    int32_t dataLength;
    std::vector<uint8_t> data;
    // Four x, y pairs in the order upper left, upper right, lower left, lower right. Entries 6 and
    // 7 are therefore the lower right corner.
    int32_t corners[8];
    int32_t rotated;
};

// Its address travels through vyko_Decode as the callback argument, so the log must outlive that
// call. Decodes that share a log append to it.
struct CallbackLog {
    uintptr_t expectedArg = 0;
    std::vector<Delivered> symbols;
    bool argMismatch = false;
};

// Result callback; its argument is a CallbackLog*.
inline void VYKO_CDECL recordResult(vyko_handle handle, uintptr_t arg) {
    auto *log = reinterpret_cast<CallbackLog *>(arg);
    // The reads below are unchecked; value initialisation leaves zeros where one of them fails
    // without writing.
    Delivered d{};
    d.handle = handle;
    // The result has to be copied inside the callback: once the decode is over, these properties
    // read a spare record instead.
    vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &d.symbology);
    vyko_Get(handle, VYKO_PROP_RESULT_DATA_LENGTH, &d.dataLength);
    // The length is read first to size the buffer. Zero or a negative length gives an empty one,
    // and the data read is then skipped.
    d.data.resize(d.dataLength > 0 ? static_cast<size_t>(d.dataLength) : 0);
    if (!d.data.empty()) vyko_Get(handle, VYKO_PROP_RESULT_DATA, d.data.data());
    vyko_Get(handle, VYKO_PROP_RESULT_CORNERS, d.corners);
    vyko_Get(handle, VYKO_PROP_RESULT_ROTATED, &d.rotated);
    log->symbols.push_back(d);
}

// Registers the function only. The log is chosen per decode, by the argument given to vyko_Decode.
inline void setCallback(const ScopedHandle &h) {
    ASSERT_EQ(h.set(VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&recordResult)), VYKO_STATUS_OK);
}

} // namespace vyko::test
