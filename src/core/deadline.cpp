// Decode driver support: the per-decode time limit.
#include "core/deadline.h"

#include <chrono>

namespace vyko {
namespace {

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

thread_local DecodeDeadline *tCurrentDeadline = nullptr;

} // namespace

DecodeDeadline deadlineAfter(int32_t milliseconds) {
    DecodeDeadline deadline;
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
    if (++deadline.calls % DEADLINE_CLOCK_STRIDE != 0) return false;
    return deadlinePassedNow(deadline);
}

DecodeDeadline *currentDeadline() { return tCurrentDeadline; }

DeadlineScope::DeadlineScope(DecodeDeadline *deadline) : previous(tCurrentDeadline) { tCurrentDeadline = deadline; }

DeadlineScope::~DeadlineScope() { tCurrentDeadline = previous; }

} // namespace vyko
