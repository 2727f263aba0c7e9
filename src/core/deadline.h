// Decode driver support: the host's time limit for one decode
// (VYKO_PROP_DEADLINE_MS) and the work budget that grows with the pixels.
// The driver starts both, the passes and their long loops ask whether time
// is up or a unit of work is left; a pass that sees the time up stops and
// the decode returns what was already found.
#pragma once

#include <cstdint>

namespace vyko {

struct DecodeDeadline {
    int64_t endNanoseconds = 0; // steady clock; 0: no limit
    uint32_t calls = 0;         // deadlinePassed() reads the clock once in DEADLINE_CLOCK_STRIDE calls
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

// Work a decode may spend on attempts that cost the same whatever the image
// holds (a whole sampling and correction of one candidate), in proportion
// to its pixels: on a page tiled with look-alikes every candidate fails, and
// the attempts would otherwise grow with the look-alikes, not the pixels.
enum BudgetKind { BUDGET_QR_TRIPLES, BUDGET_KIND_COUNT };

struct BudgetRate {
    int64_t minimum;        // attempts however small the image
    int64_t pixelsPerUnit;  // one more attempt per this many pixels
};
// In the order of BudgetKind.
constexpr BudgetRate BUDGET_RATES[BUDGET_KIND_COUNT] = {
    // The photographs that need most take 79 triples (a 780 x 780 image) and
    // 66 (a 65 x 65 one, turned); a page of 2000 x 2000 pixels tiled with
    // fake QR symbols of 3-pixel modules takes 5,700 when nothing stops it
    // and 372 with this budget, a whole sampling and correction each.
    {.minimum = 128, .pixelsPerUnit = 16384}, // BUDGET_QR_TRIPLES
};

struct DecodeBudget {
    int64_t left[BUDGET_KIND_COUNT] = {};
};

// The budget of a decode of an image of that many pixels.
DecodeBudget budgetForPixels(int64_t pixels);

// Takes one unit of kind from the running decode's budget; false (and
// nothing taken) when it is spent. Outside a decode there is no limit.
bool budgetTake(BudgetKind kind);

// The deadline of the decode running on this thread, or null outside a
// decode. The driver sets it and the budget for the decode's duration (one
// decode per thread at a time, as the handle's in-use flag guarantees), so
// that loops deep inside a pass reach them without a parameter at every
// level.
DecodeDeadline *currentDeadline();

struct DeadlineScope {
    DeadlineScope(DecodeDeadline *deadline, DecodeBudget *budget);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope &) = delete;
    DeadlineScope &operator=(const DeadlineScope &) = delete;
    DecodeDeadline *previous;
    DecodeBudget *previousBudget;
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
