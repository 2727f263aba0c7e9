// Linear recognition stage: the column sweep, for symbols standing a
// quarter turn from upright when the image is searched as given (ISO/IEC
// 15417, 16388, 15420 and the Codabar and ITF symbology rules, read along
// columns instead of rows).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/memory.h"

namespace vyko {

// A record in the result list with the same symbology and data whose box
// overlaps this one's, moved by (dx, dy), or comes within `gap` pixels of
// it: the same symbol, read again.
bool publishedNear(const DecoderContext &context, const DecodeResult &record, int32_t dx, int32_t dy, int32_t gap);

// Searches columns of the described working image, every `step` columns, for
// a linear symbol whose bars lie across them. Each column is read over a
// band of three columns with edges halfway between the profile's own
// extremes; every symbol must read alike on a second column a few pixels
// away. STATUS_OK with currentResult filled (an image-axis box in
// working-image coordinates), STATUS_NO_MEMORY, or STATUS_FAILED.
StatusCode scanColumnsForLinearSymbol(DecoderContext &context, int32_t step);

} // namespace vyko
