// Linear recognition stage: the column sweep, for symbols standing a
// quarter turn from upright when the image is searched as given (ISO/IEC
// 15417, 16388, 15420 and the Codabar and ITF symbology rules, read along
// columns instead of rows).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/memory.h"
#include "core/symbol.h"

namespace vyko {

// Searches columns of `image`, every `step` columns, for a linear symbol
// whose bars lie across them. Each column is read over a band of three
// columns with edges halfway between the profile's own extremes; every
// symbol must read alike on a second column a few pixels away, and one the
// sink says was published before is passed over. STATUS_OK with `symbol`
// filled (an image-axis box in the image's pixels, corners as the symbol
// reads), STATUS_NO_MEMORY, or STATUS_FAILED with `symbol` empty.
StatusCode scanColumnsForLinearSymbol(const DecoderContext &context, const ImageDescription &image, int32_t step,
                                      const LinearSink &sink, DecodedSymbol &symbol);

} // namespace vyko
