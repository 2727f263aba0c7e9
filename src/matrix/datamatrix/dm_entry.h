// Entry of the Data Matrix decoder in the matrix dispatch.
#pragma once

#include "core/context.h"
#include "image/image.h"

namespace vyko {

// Publishes every Data Matrix symbol found in the working image; STATUS_OK when at
// least one was published.
StatusCode dataMatrixEntry(DecoderContext &context, ImageBuffer *workingImage);

} // namespace vyko
