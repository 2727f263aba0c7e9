// Work on many items over several threads with the results handed out in
// item order: what `vyko -j N` needs to print as a single-threaded run would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vyko {

// Calls work(i) for every i below `count` on `threads` threads (at least
// one) and emit(i, result) on the calling thread for i = 0, 1, 2, ... as the
// results arrive. A result is freed once emitted, so only those that wait
// for an earlier one are held. An exception from work is rethrown on the
// calling thread in its place; the remaining items are then skipped.
template <typename Result, typename Work, typename Emit>
void runInOrder(size_t count, unsigned threads, Work work, Emit emit) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) emit(i, work(i));
        return;
    }
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        for (size_t i = next++; i < count && !stop; i = next++) {
            Slot done;
            try {
                done.result.emplace(work(i));
            } catch (...) {
                done.failure = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                slots[i] = std::move(done);
            }
            ready.notify_all();
        }
    };
    std::vector<std::jthread> pool;
    const size_t started = threads < count ? threads : count;
    // Joined before `slots` and the rest go, on every path out.
    struct Stopper {
        std::atomic<bool> &stop;
        std::vector<std::jthread> &pool;
        ~Stopper() {
            stop = true;
            pool.clear();
        }
    } stopper{stop, pool};
    for (size_t t = 0; t < started; ++t) pool.emplace_back(worker);
    for (size_t i = 0; i < count; ++i) {
        Slot taken;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return slots[i].result.has_value() || slots[i].failure != nullptr; });
            taken = std::move(slots[i]);
            slots[i] = Slot{};
        }
        if (taken.failure) std::rethrow_exception(taken.failure);
        emit(i, std::move(*taken.result));
    }
}

} // namespace vyko
