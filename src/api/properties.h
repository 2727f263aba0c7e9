#pragma once

#include "core/context.h"

namespace vyko {

StatusCode propertySet(DecoderContext &context, uint32_t propertyId, vyko_value value);
StatusCode propertyGet(const DecoderContext &context, uint32_t propertyId, void *valueOut);

// The stored module area for a module size given in thousandths.
int32_t moduleAreaFromSize(int32_t thousandths);

} // namespace vyko
