// The decode driver: working images, the linear passes, the matrix dispatch.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "image/image.h"

namespace vyko {

StatusCode decodeImage(DecoderContext &context, uintptr_t callbackArg);

StatusCode runLinearPasses(DecoderContext &context, ImageBuffer *workingImage);
StatusCode runMatrixDispatch(DecoderContext &context, ImageBuffer *workingImage);

// Points an image description at an image: size, stride, pixels, the
// half-pixel grid words; scanRow back to 0.
void describeInto(ImageDescription &description, const ImageBuffer *image);
// describeInto for the context's description; STATUS_NULL_POINTER without an
// image, STATUS_BAD_VALUE for an empty one.
StatusCode describeImage(DecoderContext &context, const ImageBuffer *image);

// Signature of the matrix and stacked entries: the symbols found go to
// `out`, corners in the working image's pixels, and the driver publishes
// them; STATUS_OK when at least one was found.
using MatrixEntry = StatusCode (*)(DecoderContext &context, const MatrixPass &pass, SymbolList &out);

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
