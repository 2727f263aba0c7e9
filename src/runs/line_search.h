// Runs layer: a stacked-symbol search the scanline engine offers its lines
// to. The decode driver supplies it, so that the engine (linear) and the
// search (PDF417) need not know each other.
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "runs/tokens.h"

namespace vyko {

struct StackedLineSearch {
    // Working memory for one scan call; null when it cannot be allocated.
    void *(*begin)(DecoderContext &context);
    void (*end)(void *state);
    // Searches one line's tokens (whole-pixel widths) of `image`. STATUS_OK
    // when a symbol was decoded into `symbol` (corners in the image's
    // pixels), STATUS_NO_MEMORY, otherwise STATUS_FAILED.
    StatusCode (*offer)(const DecoderContext &context, const ImageDescription &image, void *state,
                        const ScanToken *tokens, int32_t count, DecodedSymbol &symbol);
};

} // namespace vyko
