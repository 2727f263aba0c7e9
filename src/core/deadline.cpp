// Decode driver support: the per-decode time limit and work budget.
#include "core/deadline.h"

#include <chrono>

namespace vyko {
namespace {

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Neither pointer owns its object: whoever opens a DeadlineScope keeps both alive until it closes.
// Being per thread, they need no locking.
thread_local DecodeDeadline *tCurrentDeadline = nullptr;
thread_local DecodeBudget *tCurrentBudget = nullptr;

} // namespace

DecodeDeadline deadlineAfter(int32_t milliseconds) {
    DecodeDeadline deadline;
    // Widened before multiplying, because 5000 ms is already 5,000,000,000 ns, more than 32 bits
    // hold.
    if (milliseconds > 0) deadline.endNanoseconds = nowNanoseconds() + int64_t{milliseconds} * 1000000;
    return deadline;
}

bool deadlinePassedNow(DecodeDeadline &deadline) {
    if (deadline.expired) return true;
    if (deadline.endNanoseconds == 0) return false;
    deadline.expired = nowNanoseconds() >= deadline.endNanoseconds;
    return deadline.expired;
}

bool deadlinePassed(DecodeDeadline &deadline) {
    if (deadline.expired) return true;
    if (deadline.endNanoseconds == 0) return false;
    // Counting comes first, so calls 1 to 63 answer false without a clock read and call 64 reads
    // it.
    if (++deadline.calls % DEADLINE_CLOCK_STRIDE != 0) return false;
    return deadlinePassedNow(deadline);
}

DecodeDeadline *currentDeadline() { return tCurrentDeadline; }

DecodeBudget budgetForPixels(int64_t pixels) {
    DecodeBudget budget;
    // With the QR rates, 780 x 780 = 608,400 pixels give 128 + 37 = 165 units, the division
    // rounding down.
    for (int kind = 0; kind < BUDGET_KIND_COUNT; ++kind)
        budget.left[kind] = BUDGET_RATES[kind].minimum + pixels / BUDGET_RATES[kind].pixelsPerUnit;
    return budget;
}

bool budgetTake(BudgetKind kind) {
    DecodeBudget *budget = tCurrentBudget;
    if (budget == nullptr) return true;
    // Tested before the decrement, so a spent budget stays at zero.
    if (budget->left[kind] <= 0) return false;
    --budget->left[kind];
    return true;
}

// The initialisers save the outer pair before the body replaces it, so nested scopes must close in
// reverse order on the same thread.
DeadlineScope::DeadlineScope(DecodeDeadline *deadline, DecodeBudget *budget)
    : previous(tCurrentDeadline), previousBudget(tCurrentBudget) {
    tCurrentDeadline = deadline;
    tCurrentBudget = budget;
}

DeadlineScope::~DeadlineScope() {
    tCurrentDeadline = previous;
    tCurrentBudget = previousBudget;
}

} // namespace vyko
