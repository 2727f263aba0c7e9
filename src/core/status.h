// Status codes shared by the exported functions and every decoder.
#pragma once

#include <cstdint>

#include "vyko.h"

namespace vyko {

using StatusCode = uint32_t;

constexpr StatusCode STATUS_OK = VYKO_STATUS_OK;
constexpr StatusCode STATUS_FAILED = VYKO_STATUS_FAILED;
constexpr StatusCode STATUS_BAD_HANDLE = VYKO_STATUS_BAD_HANDLE;
constexpr StatusCode STATUS_NO_MEMORY = VYKO_STATUS_NO_MEMORY;
constexpr StatusCode STATUS_OUT_OF_RANGE = VYKO_STATUS_OUT_OF_RANGE;
constexpr StatusCode STATUS_NULL_POINTER = VYKO_STATUS_NULL_POINTER;
constexpr StatusCode STATUS_UNKNOWN_PROPERTY = VYKO_STATUS_UNKNOWN_PROPERTY;
constexpr StatusCode STATUS_BAD_VALUE = VYKO_STATUS_BAD_VALUE;
constexpr StatusCode STATUS_CHECK_FAILED = VYKO_STATUS_CHECK_FAILED;
constexpr StatusCode STATUS_NO_QUIET_ZONE = VYKO_STATUS_NO_QUIET_ZONE;
constexpr StatusCode STATUS_TOO_LONG = VYKO_STATUS_TOO_LONG;
constexpr StatusCode STATUS_TIMED_OUT = VYKO_STATUS_TIMED_OUT;
constexpr StatusCode STATUS_BUSY = VYKO_STATUS_BUSY;

// Where two failures meet, the one with the larger value as a signed 32-bit
// integer wins.
inline StatusCode strongerStatus(StatusCode a, StatusCode b) {
    return static_cast<int32_t>(a) >= static_cast<int32_t>(b) ? a : b;
}

} // namespace vyko
