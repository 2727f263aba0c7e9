// Fails each allocation of a decode in turn and checks that every run ends
// with a status, leaks nothing, and leaves the handle working.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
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

// The statuses vyko.h defines; a decode must end with one of them.
inline bool isKnownStatus(vyko_status status) {
    static const vyko_status KNOWN[] = {
        VYKO_STATUS_OK,          VYKO_STATUS_FAILED,       VYKO_STATUS_BAD_HANDLE,       VYKO_STATUS_NO_MEMORY,
        VYKO_STATUS_OUT_OF_RANGE, VYKO_STATUS_NULL_POINTER, VYKO_STATUS_UNKNOWN_PROPERTY, VYKO_STATUS_BAD_VALUE,
        VYKO_STATUS_CHECK_FAILED, VYKO_STATUS_NO_QUIET_ZONE, VYKO_STATUS_TOO_LONG, VYKO_STATUS_TIMED_OUT,
        VYKO_STATUS_BUSY};
    for (vyko_status known : KNOWN)
        if (status == known) return true;
    return false;
}

// Which allocations a sweep fails: first, first + step, first + 2 * step, ...
// A long sweep is split into step shards (first = 1 .. step) that together
// fail every allocation.
struct SweepIndices {
    long first = 1;
    long step = 1;
};

// True in AddressSanitizer builds, where each decode costs several times more.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SWEEP_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SWEEP_SANITIZED = true;
#else
constexpr bool SWEEP_SANITIZED = false;
#endif
#else
constexpr bool SWEEP_SANITIZED = false;
#endif

// prepare describes the image and sets the properties on a fresh handle (the
// callback is already registered). Returns the undisturbed decode's outcome.
inline DecodeOutcome sweepDecodeAllocations(const std::function<void(const ScopedHandle &)> &prepare,
                                            SweepIndices indices = {}) {
    ScopedHandle h;
    setCallback(h);
    prepare(h);
    DecodeOutcome baseline = decodeOnce(h);
    for (long n = indices.first;; n += indices.step) {
        long live = allocationsLive();
        setAllocationFailure(n);
        ::testing::internal::CaptureStdout();
        DecodeOutcome failed = decodeOnce(h);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        long made = allocationsMade();
        setAllocationFailure(0);
        // The library prints nothing: a host's own standard output (JSON
        // lines, say) must not get engine messages mixed into it.
        EXPECT_EQ(printed, "") << "allocation " << n;
        EXPECT_EQ(allocationsLive(), live) << "leak when allocation " << n << " failed";
        EXPECT_TRUE(isKnownStatus(failed.status))
            << "status 0x" << std::hex << failed.status << std::dec << " when allocation " << n << " failed";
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
