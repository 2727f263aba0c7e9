// Fails each allocation of a decode in turn and checks that every run ends
// with a status, leaks nothing, and leaves the handle working.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/memory.h"
#include "api_fixture.h"

namespace vyko::test {

// The outcome of one decode: its status and what the callback saw.
struct DecodeOutcome {
    vyko_status status;
    std::vector<std::string> data;
};

inline DecodeOutcome decodeOnce(const ScopedHandle &h) {
    CallbackLog log;
    DecodeOutcome outcome{vyko_Decode(h.handle, reinterpret_cast<uintptr_t>(&log)), {}};
    for (const Delivered &d : log.symbols)
        outcome.data.emplace_back(reinterpret_cast<const char *>(d.data.data()));
    return outcome;
}

// prepare describes the image and sets the properties on a fresh handle (the
// callback is already registered). Returns the undisturbed decode's outcome.
inline DecodeOutcome sweepDecodeAllocations(const std::function<void(const ScopedHandle &)> &prepare) {
    ScopedHandle h;
    setCallback(h);
    prepare(h);
    DecodeOutcome baseline = decodeOnce(h);
    for (long n = 1;; ++n) {
        long live = allocationsLive();
        setAllocationFailure(n);
        DecodeOutcome failed = decodeOnce(h);
        long made = allocationsMade();
        setAllocationFailure(0);
        EXPECT_EQ(allocationsLive(), live) << "leak when allocation " << n << " failed";
        if (failed.status == VYKO_STATUS_OK) {
            EXPECT_FALSE(failed.data.empty()) << "success without a callback, allocation " << n;
        }
        DecodeOutcome after = decodeOnce(h);
        EXPECT_EQ(after.status, baseline.status) << "handle broken after allocation " << n << " failed";
        EXPECT_EQ(after.data, baseline.data) << "allocation " << n;
        if (made < n) break; // the decode took fewer blocks: every one has failed once
        if (::testing::Test::HasFailure()) break;
    }
    return baseline;
}

} // namespace vyko::test
