// The omnidirectional locator: linear symbols at any angle.
#pragma once

#include "core/context.h"
#include "core/symbol.h"

namespace vyko {

// Searches `image` (the working image, or its quarter turn) and hands each
// symbol to the sink as it is read. STATUS_OK when at least one symbol was
// published in this run; otherwise
// STATUS_NO_MEMORY, the most telling failure of its decodes, or
// STATUS_FAILED (also when its work area was missing or ran full).
StatusCode runOmnidirectional(DecoderContext &context, const ImageDescription &image, const LinearSink &sink);

// The run itself, its work area's own statuses (OMNI_RING_FULL and the
// others of omni_internal.h) returned as they are: the reason a pass broke
// off, which runOmnidirectional reports as STATUS_FAILED. Needs the work
// area.
StatusCode runLocator(DecoderContext &context, const ImageDescription &image, const LinearSink &sink);

} // namespace vyko
