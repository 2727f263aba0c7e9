// Entry of the QR Code decoder in the matrix dispatch.
#pragma once

#include "core/context.h"
#include "image/image.h"

namespace vyko {

// Publishes every QR Code symbol found in the working image; STATUS_OK when at
// least one was published.
StatusCode qrEntry(DecoderContext &context, ImageBuffer *workingImage);

} // namespace vyko
