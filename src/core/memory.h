// The engine's one allocation pair. Every heap block the engine takes goes
// through allocate/release, so that a test can make the N-th allocation fail
// and check that each failure path gives back what it took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vyko {

void *allocate(std::size_t bytes);       // nullptr on failure (or on an injected fault)
void *allocateZeroed(std::size_t bytes); // the same, zero-filled
void release(void *block);               // null is ignored

// Test hooks. failAt = N makes the N-th allocation from now fail (1 = the next
// one); 0 switches injection off. Counters are process-wide and atomic.
void setAllocationFailure(long failAt);
long allocationsMade();  // since the last setAllocationFailure call
long allocationsLive();  // blocks currently held by the engine

// Owns one heap array of T (trivial types only); frees it on scope exit.
template <typename T> struct HeapArray {
    T *data = nullptr;
    std::size_t count = 0;

    HeapArray() = default;
    HeapArray(const HeapArray &) = delete;
    HeapArray &operator=(const HeapArray &) = delete;
    HeapArray(HeapArray &&other) noexcept { swap(other); }
    HeapArray &operator=(HeapArray &&other) noexcept {
        HeapArray moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~HeapArray() { release(data); }

    // Replaces the content with n zero-filled elements; false on failure
    // (the array is then empty).
    bool allocate(std::size_t n) {
        reset();
        if (n == 0) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        data = static_cast<T *>(allocateZeroed(n * sizeof(T)));
        if (data == nullptr) return false;
        count = n;
        return true;
    }
    void reset() {
        vyko::release(data);
        data = nullptr;
        count = 0;
    }
    // Gives up ownership to the caller.
    T *detach() {
        T *out = data;
        data = nullptr;
        count = 0;
        return out;
    }
    void swap(HeapArray &other) noexcept {
        std::swap(data, other.data);
        std::swap(count, other.count);
    }
    T &operator[](std::size_t i) { return data[i]; }
    const T &operator[](std::size_t i) const { return data[i]; }
    explicit operator bool() const { return data != nullptr; }
};

// Owns one zero-filled heap object of a trivial type T.
template <typename T> struct HeapObject {
    T *ptr = nullptr;

    HeapObject() = default;
    explicit HeapObject(T *owned) : ptr(owned) {}
    HeapObject(const HeapObject &) = delete;
    HeapObject &operator=(const HeapObject &) = delete;
    ~HeapObject() { release(ptr); }

    bool allocate() {
        release(ptr);
        ptr = static_cast<T *>(allocateZeroed(sizeof(T)));
        return ptr != nullptr;
    }
    // The same without the zero fill, for an object whose parts are each
    // written before they are read: a large scratch object taken per attempt.
    bool allocateUnfilled() {
        release(ptr);
        ptr = static_cast<T *>(vyko::allocate(sizeof(T)));
        return ptr != nullptr;
    }
    T *detach() {
        T *out = ptr;
        ptr = nullptr;
        return out;
    }
    T *operator->() const { return ptr; }
    T &operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
};

} // namespace vyko
