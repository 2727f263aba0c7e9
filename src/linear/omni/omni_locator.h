// The omnidirectional locator: linear symbols at any angle.
#pragma once

#include "core/context.h"
#include "image/image.h"

namespace vyko {

// STATUS_OK when at least one symbol was published in this run.
StatusCode runOmnidirectional(DecoderContext &context, ImageBuffer *workingImage);

} // namespace vyko
