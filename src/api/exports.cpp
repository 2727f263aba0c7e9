// The five exported functions. An unknown handle (never created, or already
// destroyed) is refused with the status that a null handle gets, instead of
// being dereferenced; a handle another thread is inside is refused with
// STATUS_BUSY.
#include "api/handles.h"
#include "core/context.h"
#include "api/driver.h"
#include "api/properties.h"
#include "vyko.h"

using namespace vyko;

extern "C" {

VYKO_EXPORT vyko_status VYKO_CALL vyko_Create(vyko_handle *handleOut) { return contextCreate(handleOut); }

VYKO_EXPORT vyko_status VYKO_CALL vyko_Destroy(vyko_handle handle) { return contextDestroy(handle); }

VYKO_EXPORT vyko_status VYKO_CALL vyko_Set(vyko_handle handle, uint32_t propertyId, vyko_value value) {
    HandleUse use(handle, HandleUseKind::PROPERTY);
    if (use.context == nullptr) return use.status;
    return propertySet(*use.context, propertyId, value);
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Get(vyko_handle handle, uint32_t propertyId, void *valueOut) {
    HandleUse use(handle, HandleUseKind::PROPERTY);
    if (use.context == nullptr) return use.status;
    return propertyGet(*use.context, propertyId, valueOut);
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Decode(vyko_handle handle, uintptr_t callbackArg) {
    HandleUse use(handle, HandleUseKind::EXCLUSIVE);
    if (use.status == STATUS_BUSY) return STATUS_BUSY;
    if (use.context == nullptr) return STATUS_FAILED;
    return decodeImage(*use.context, callbackArg);
}

} // extern "C"
