// The decode driver: working images, the linear passes, the matrix dispatch.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "image/image.h"

namespace vyko {

StatusCode decodeImage(DecoderContext &context, uintptr_t callbackArg);

// The linear passes and the matrix dispatch over the grey working image;
// `described` is the caller's description with the working image's geometry
// (each pass works on a copy of it).
StatusCode runLinearPasses(DecoderContext &context, ImageBuffer *workingImage, const ImageDescription &described);
StatusCode runMatrixDispatch(DecoderContext &context, ImageBuffer *workingImage, const ImageDescription &described);

// Points an image description at an image: size, stride, pixels, the
// half-pixel grid words; scanRow back to 0.
void describeInto(ImageDescription &description, const ImageBuffer *image);

// Signature of the matrix and stacked entries: the symbols found go to
// `out`, corners in the working image's pixels, and the driver publishes
// them; STATUS_OK when at least one was found.
using MatrixEntry = StatusCode (*)(DecoderContext &context, const MatrixPass &pass, SymbolList &out);

// The passes the driver runs: the scanline engine, the omnidirectional
// locator and the matrix entries by dispatch slot (0 QR Code, 1 Data Matrix,
// 2 PDF417). Tests put stand-ins here to watch the driver; nothing else
// changes it.
struct DecodePasses {
    StatusCode (*scanNextLinearSymbol)(DecoderContext &context, ImageDescription &image, uint8_t *profile,
                                       int32_t profileLength, DecodedSymbol &symbol);
    StatusCode (*runOmnidirectional)(DecoderContext &context, const ImageDescription &image, const LinearSink &sink);
    MatrixEntry matrixEntries[3];
};
DecodePasses &decodePasses();

} // namespace vyko
