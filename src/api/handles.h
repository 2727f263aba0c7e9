// Facade: the handle table that maps the host's handle values to contexts.
#pragma once

#include <atomic>

#include "core/context.h"

namespace vyko {

// A handle is a non-zero 32-bit value; a handle that was never created, or is
// already destroyed, looks up to null.
DecoderContext *contextFromHandle(vyko_handle handle);

// A call's hold on a handle for its duration: the handle's in-use flag
// (one atomic word per handle) names the calling thread. A call on a
// handle that another thread holds gets STATUS_BUSY and touches nothing.
// Property calls from the holding thread itself (the result callback
// reading its symbol) pass; an exclusive call (decode) from it does not.
enum class HandleUseKind { PROPERTY, EXCLUSIVE };
struct HandleUse {
    HandleUse(vyko_handle handle, HandleUseKind kind);
    ~HandleUse();
    HandleUse(const HandleUse &) = delete;
    HandleUse &operator=(const HandleUse &) = delete;

    DecoderContext *context = nullptr; // null unless status is STATUS_OK
    StatusCode status = STATUS_BAD_HANDLE;
    std::atomic<const void *> *claimed = nullptr; // the flag this use set, given back at the end
};

StatusCode contextCreate(vyko_handle *handleOut);
StatusCode contextDestroy(vyko_handle handle);

} // namespace vyko
