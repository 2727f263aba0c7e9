// Decode driver support: the host's time limit for one decode
// (VYKO_PROP_DEADLINE_MS). The driver starts it, the passes and their long
// loops ask it whether time is up; a pass that sees it stops and the decode
// returns what was already found.
#pragma once

#include <cstdint>

namespace vyko {

struct DecodeDeadline {
    int64_t endNanoseconds = 0; // steady clock; 0: no limit
    uint32_t calls = 0;         // passed() reads the clock every DEADLINE_CLOCK_STRIDE calls
    bool expired = false;       // sticky once seen
};

// Reading the clock costs tens of nanoseconds; loops ask far more often.
constexpr uint32_t DEADLINE_CLOCK_STRIDE = 64;

// A deadline of milliseconds from now; 0 or less is none.
DecodeDeadline deadlineAfter(int32_t milliseconds);

// True once the limit has passed (always false without one). Cheap enough
// for inner loops: the clock is read on one call in DEADLINE_CLOCK_STRIDE.
bool deadlinePassed(DecodeDeadline &deadline);

// The same, reading the clock now: for the checks between passes.
bool deadlinePassedNow(DecodeDeadline &deadline);

// The deadline of the decode running on this thread, or null outside a
// decode. The driver sets it for the decode's duration (one decode per
// thread at a time, as the handle's in-use flag guarantees), so that loops
// deep inside a pass reach it without a parameter at every level.
DecodeDeadline *currentDeadline();

struct DeadlineScope {
    explicit DeadlineScope(DecodeDeadline *deadline);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope &) = delete;
    DeadlineScope &operator=(const DeadlineScope &) = delete;
    DecodeDeadline *previous;
};

// For a loop anywhere in a pass: true when the running decode's time is up.
inline bool decodeTimeUp() {
    DecodeDeadline *deadline = currentDeadline();
    return deadline != nullptr && deadlinePassed(*deadline);
}

// The same with the clock read at once: between passes and in loops whose
// every turn is costly (a candidate's whole attempt).
inline bool decodeTimeUpNow() {
    DecodeDeadline *deadline = currentDeadline();
    return deadline != nullptr && deadlinePassedNow(*deadline);
}

} // namespace vyko
