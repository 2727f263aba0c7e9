// The decode driver: working images, the linear passes, the matrix dispatch.
#pragma once

#include "core/context.h"
#include "image/image.h"

namespace vyko {

StatusCode decodeImage(DecoderContext &context, uintptr_t callbackArg);

StatusCode runLinearPasses(DecoderContext &context, ImageBuffer *workingImage);
StatusCode runMatrixDispatch(DecoderContext &context, ImageBuffer *workingImage);

// Points the context's image description at an image: size, stride, pixels,
// one row address per row, the half-pixel grid words; scanRow back to 0.
StatusCode describeImage(DecoderContext &context, const ImageBuffer *image);

// Rotates an 8-bit grey image by -90 degrees: source pixel (x, y) goes to
// column y of row width - 1 - x. Only the angle -90 is accepted.
ImageStatus rotateMinus90(ImageBuffer *destination, const ImageBuffer *source, int angle);

// Signature of the matrix and stacked entries: STATUS_OK when at least one
// symbol was published.
using MatrixEntry = StatusCode (*)(DecoderContext &context, ImageBuffer *workingImage);

// The passes the driver runs: the scanline engine, the omnidirectional
// locator and the matrix entries by dispatch slot (0 QR Code, 1 Data Matrix,
// 2 PDF417). Tests put stand-ins here to watch the driver; nothing else
// changes it.
struct DecodePasses {
    StatusCode (*scanNextLinearSymbol)(DecoderContext &context, uint8_t *profile, int32_t profileLength);
    StatusCode (*runOmnidirectional)(DecoderContext &context, ImageBuffer *workingImage);
    MatrixEntry matrixEntries[3];
};
DecodePasses &decodePasses();

} // namespace vyko
