// Entry of the PDF417 decoder in the matrix dispatch.
#pragma once

#include "core/context.h"
#include "image/image.h"

namespace vyko {

// Publishes every PDF417 symbol found in the working image; STATUS_OK when at
// least one was published.
StatusCode pdf417Entry(DecoderContext &context, ImageBuffer *workingImage);

} // namespace vyko
