// The five exported functions. An unknown handle (never created, or already
// destroyed) is refused with the status that a null handle gets, instead of
// being dereferenced.
#include "api/context.h"
#include "api/driver.h"
#include "api/properties.h"
#include "vyko.h"

using namespace vyko;

extern "C" {

VYKO_EXPORT vyko_status VYKO_CALL vyko_Create(vyko_handle *handleOut) { return contextCreate(handleOut); }

VYKO_EXPORT vyko_status VYKO_CALL vyko_Destroy(vyko_handle handle) { return contextDestroy(handle); }

VYKO_EXPORT vyko_status VYKO_CALL vyko_Set(vyko_handle handle, uint32_t propertyId, vyko_value value) {
    DecoderContext *context = contextFromHandle(handle);
    if (context == nullptr) return STATUS_BAD_HANDLE;
    return propertySet(*context, propertyId, value);
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Get(vyko_handle handle, uint32_t propertyId, void *valueOut) {
    const DecoderContext *context = contextFromHandle(handle);
    if (context == nullptr) return STATUS_BAD_HANDLE;
    return propertyGet(*context, propertyId, valueOut);
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Decode(vyko_handle handle, uintptr_t callbackArg) {
    DecoderContext *context = contextFromHandle(handle);
    if (context == nullptr) return STATUS_FAILED;
    return decodeImage(*context, callbackArg);
}

} // extern "C"
