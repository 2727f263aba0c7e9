// Shared pieces of the fuzz harnesses: a reader over the fuzzer's bytes that
// never runs dry (missing bytes read as zero), the value tables that put
// range edges in front of the mutator, and the check that reports a broken
// invariant. The harnesses are headers so that the replay test under tests/
// runs the very same code on the saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyko::fuzz {

struct FuzzInput {
    const uint8_t *data;
    size_t size;
    size_t position = 0;

    FuzzInput(const uint8_t *bytes, size_t count) : data(bytes), size(count) {}

    size_t remaining() const { return position < size ? size - position : 0; }
    uint8_t byte() { return position < size ? data[position++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    bool flag() { return (byte() & 1) != 0; }
    // A number in lo .. hi (inclusive); one byte when the range fits in it.
    int32_t range(int32_t lo, int32_t hi) {
        uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
        uint32_t raw = span <= 256 ? byte() : u16();
        return lo + static_cast<int32_t>(raw % span);
    }
    // The bytes left, consumed.
    const uint8_t *rest(size_t &count) {
        count = remaining();
        const uint8_t *out = data + position;
        position = size;
        return out;
    }
};

// 32-bit values at and around the edges the properties and decoders test.
constexpr int32_t FUZZ_EDGE_VALUES[] = {
    INT32_MIN, INT32_MIN + 1, -1000000, -65536, -257, -256, -255, -2, -1, 0,       1,       2,
    3,         4,             7,        8,      9,    10,   29,   30,   31,  63,      64,      65,
    199,       200,           201,      254,    255,  256,  264,  1000, 4096, 65535, 65536, 1 << 24,
    INT32_MAX - 1, INT32_MAX,
};
constexpr int FUZZ_EDGE_COUNT = static_cast<int>(sizeof FUZZ_EDGE_VALUES / sizeof FUZZ_EDGE_VALUES[0]);

// A value for a 32-bit setting: an edge, a small number, or any number.
inline int32_t fuzzValue(FuzzInput &in) {
    uint8_t kind = in.byte();
    switch (kind % 4) {
    case 0: return FUZZ_EDGE_VALUES[in.byte() % FUZZ_EDGE_COUNT];
    case 1: return static_cast<int32_t>(in.byte()) - 16;
    case 2: return static_cast<int32_t>(in.u16());
    default: return in.i32();
    }
}

// A broken invariant: the engine answered in a way a host must never see.
// The replay test installs a handler of its own; the fuzzer aborts, which
// libFuzzer records as a crash with the input.
using ViolationHandler = void (*)(const char *what);
inline void abortOnViolation(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
inline ViolationHandler violationHandler = abortOnViolation;

#define VYKO_FUZZ_CHECK(condition, what)                                                                    \
    do {                                                                                                    \
        if (!(condition)) ::vyko::fuzz::violationHandler(what);                                            \
    } while (0)

// Statuses an exported function may return.
inline bool knownStatus(uint32_t status) {
    return status == 0 || status == 0x80000001u || (status >= 0x80000002u && status <= 0x8000000eu &&
                                                    status != 0x80000005u && status != 0x80000006u);
}

} // namespace vyko::fuzz
