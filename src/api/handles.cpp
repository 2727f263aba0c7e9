// Facade: the handle table, context creation and destruction.
#include "api/handles.h"

#include <atomic>

#include "core/memory.h"
#include "core/results.h"
#include "pdf417/pdf417_scan.h"

namespace vyko {
namespace {

// Handles index a fixed table of contexts. The low bits name the slot (plus
// one, so that no handle is zero), the high bits a generation that changes at
// every reuse of the slot, so that a destroyed handle is not mistaken for a
// later one.
constexpr uint32_t HANDLE_SLOT_BITS = 12;
constexpr uint32_t HANDLE_SLOTS = (1u << HANDLE_SLOT_BITS) - 1;
constexpr uint32_t HANDLE_SLOT_MASK = (1u << HANDLE_SLOT_BITS) - 1;

struct HandleSlot {
    DecoderContext *context;
    uint32_t generation;
    // The thread inside a call on this handle (its token), null when none.
    // Claimed under the table lock, so that a destroy cannot slip between
    // the look-up and the claim; given back without it.
    std::atomic<const void *> user;
};

HandleSlot gHandles[HANDLE_SLOTS];

// A spin lock rather than a mutex: the table is held for a few instructions,
// and it keeps the library free of any threading runtime.
std::atomic_flag gHandleLock = ATOMIC_FLAG_INIT;

struct HandleLock {
    HandleLock() {
        while (gHandleLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~HandleLock() { gHandleLock.clear(std::memory_order_release); }
};

// One address per thread names it as a handle's user.
thread_local const char tThreadToken = 0;

vyko_handle makeHandle(uint32_t slot, uint32_t generation) {
    return (generation << HANDLE_SLOT_BITS) | (slot + 1);
}

// Reserves a free slot for the context; 0 when the table is full.
vyko_handle registerContext(DecoderContext *context) {
    HandleLock lock;
    for (uint32_t slot = 0; slot < HANDLE_SLOTS; ++slot) {
        HandleSlot &entry = gHandles[slot];
        if (entry.context != nullptr) continue;
        entry.generation = (entry.generation + 1) & (UINT32_MAX >> HANDLE_SLOT_BITS);
        entry.context = context;
        return makeHandle(slot, entry.generation);
    }
    return 0;
}

// The live entry of a handle, or null. Called under the table lock.
HandleSlot *liveEntry(vyko_handle handle) {
    uint32_t slotPlusOne = handle & HANDLE_SLOT_MASK;
    if (slotPlusOne == 0 || slotPlusOne > HANDLE_SLOTS) return nullptr;
    HandleSlot &entry = gHandles[slotPlusOne - 1];
    if (entry.context == nullptr || makeHandle(slotPlusOne - 1, entry.generation) != handle) return nullptr;
    return &entry;
}

// Removes the handle from the table and returns its context; null with
// STATUS_NULL_POINTER when the handle is not live, with STATUS_BUSY when a
// call on it is running (on another thread, or the decode whose callback
// this destroy comes from).
DecoderContext *unregisterHandle(vyko_handle handle, StatusCode &status) {
    HandleLock lock;
    HandleSlot *entry = liveEntry(handle);
    if (entry == nullptr) {
        status = STATUS_NULL_POINTER;
        return nullptr;
    }
    if (entry->user.load(std::memory_order_acquire) != nullptr) {
        status = STATUS_BUSY;
        return nullptr;
    }
    DecoderContext *context = entry->context;
    entry->context = nullptr;
    status = STATUS_OK;
    return context;
}

void initialiseOptions(DecodeOptions &options) {
    options.maxSymbols = 16;
    options.stackedModuleArea = 44;
    options.matrixModuleArea = 44;
    options.matrixLevel = 64;
    options.matrixOptionA = 0;
    options.maxCharacters = 264;
    options.quietZoneTolerance = 3;
    options.scanLineSpacing = 10;
    options.matrixOptionB = 0;
    options.matrixRetry = 1;
    options.matrixInvertMode = 0;
    options.deadlineMs = 0;
}

void freeOmniWork(OmniWorkArea *work) {
    if (work == nullptr) return;
    release(work->barRing);
    release(work->segments);
    release(work);
}

void freeContextRecords(DecoderContext *context) {
    release(context->image);
    release(context->roi);
    resultFree(context->spareResult);
    release(context->options);
    freeOmniWork(context->omniWork);
    release(context);
}

// Allocates the context and its records in their fixed order; null on any
// failure, with everything taken so far given back.
DecoderContext *allocateContext() {
    HeapObject<DecoderContext> context;
    if (!context.allocate()) return nullptr;
    DecoderContext *c = context.ptr;
    bool ok = (c->roi = static_cast<RegionOfInterest *>(allocateZeroed(sizeof(RegionOfInterest)))) &&
              (c->image = static_cast<ImageDescription *>(allocateZeroed(sizeof(ImageDescription)))) &&
              (c->spareResult = static_cast<DecodeResult *>(allocateZeroed(sizeof(DecodeResult)))) &&
              (c->options = static_cast<DecodeOptions *>(allocateZeroed(sizeof(DecodeOptions)))) &&
              (c->omniWork = static_cast<OmniWorkArea *>(allocateZeroed(sizeof(OmniWorkArea)))) &&
              (c->omniWork->barRing = static_cast<uint8_t *>(allocateZeroed(OMNI_BAR_RING_BYTES))) &&
              (c->omniWork->segments = static_cast<uint8_t *>(allocateZeroed(OMNI_SEGMENT_BYTES)));
    if (!ok) {
        freeContextRecords(context.detach());
        return nullptr;
    }
    return context.detach();
}

} // namespace

DecoderContext *contextFromHandle(vyko_handle handle) {
    HandleLock lock;
    HandleSlot *entry = liveEntry(handle);
    return entry != nullptr ? entry->context : nullptr;
}

HandleUse::HandleUse(vyko_handle handle, HandleUseKind kind) {
    HandleLock lock;
    HandleSlot *entry = liveEntry(handle);
    if (entry == nullptr) {
        status = STATUS_BAD_HANDLE;
        return;
    }
    const void *me = &tThreadToken;
    const void *expected = nullptr;
    if (entry->user.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
        claimed = &entry->user;
    } else if (expected != me || kind == HandleUseKind::EXCLUSIVE) {
        // Another thread is inside, or this thread's decode is delivering
        // and the callback asks for a decode of its own.
        status = STATUS_BUSY;
        return;
    }
    context = entry->context;
    status = STATUS_OK;
}

HandleUse::~HandleUse() {
    if (claimed != nullptr) claimed->store(nullptr, std::memory_order_release);
}

StatusCode contextCreate(vyko_handle *handleOut) {
    if (handleOut == nullptr) return STATUS_NULL_POINTER;
    if (*handleOut != 0) return STATUS_FAILED;
    DecoderContext *context = allocateContext();
    if (context == nullptr) return STATUS_NO_MEMORY;
    initialiseOptions(*context->options);
    context->thresholdAutoMask = AUTO_DARK | AUTO_LIGHT | AUTO_STACKED;
    context->darkThreshold = DEFAULT_DARK_THRESHOLD;
    context->lightThreshold = DEFAULT_LIGHT_THRESHOLD;
    context->stackedThreshold = DEFAULT_STACKED_THRESHOLD;
    context->deliveredResult = context->spareResult;
    context->stackedLineSearch = &PDF417_LINE_SEARCH;
    context->handle = registerContext(context);
    if (context->handle == 0) {
        freeContextRecords(context);
        return STATUS_NO_MEMORY;
    }
    *handleOut = context->handle;
    return STATUS_OK;
}

StatusCode contextDestroy(vyko_handle handle) {
    StatusCode status = STATUS_OK;
    DecoderContext *context = unregisterHandle(handle, status);
    if (context == nullptr) return status;
    freeContextRecords(context);
    return STATUS_OK;
}

} // namespace vyko
