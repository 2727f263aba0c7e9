// Decode driver: the sink every pass hands its symbols to. It owns the
// policy of publication: the frame a pass worked in is mapped to the
// caller's coordinates, the symbol is painted out of the images later passes
// search, a repeat is dropped, and each symbol is appended to the decode's
// result list and counted.
#pragma once

#include "core/context.h"
#include "core/results.h"
#include "core/symbol.h"
#include "image/image.h"

namespace vyko {

// The frame a symbol was found in, and the publication steps, in this order:
struct SymbolFrame {
    PixelPlane found;       // 1. painted out in the frame the symbol was found in
    int32_t heightMinusOne; // 2. turns the corners back by this height when rotated; < 0: they are final
    int32_t rotated;        //    the frame is the quarter-turned scan (the record says so)
    bool keepRoles;         //    each corner keeps its role through the turn (it follows the symbol)
    PixelPlane unrotated;   // 3. painted out again in the caller's frame
    bool addOrigin;         // 4. adds the region of interest's origin
    int32_t repeatGap;      // 5. >= 0: a repeat of a published symbol this near is not appended
    bool count;             // 6. after the append: one more in context.resultCount
};

// Publishes one symbol with the frame it was found in; the symbol is left
// empty. STATUS_OK when appended; STATUS_FAILED for a repeat; STATUS_NO_MEMORY
// when its record cannot be allocated (counted in the diagnostics block).
StatusCode publishSymbol(DecoderContext &context, DecodedSymbol &symbol, const SymbolFrame &frame);

// Whether publishSymbol would drop the symbol as a repeat (frame.repeatGap
// >= 0 and a record of the same symbology and data near its mapped box).
bool publishedBefore(const DecoderContext &context, const DecodedSymbol &symbol, const SymbolFrame &frame);

// The frame of a linear pass over `scanned`, the working image or (with
// context.scanRotated) its quarter turn: painted out there, turned back by
// its height when turned, the region's origin added, counted. The working
// image itself is painted too when `unrotated` names it (null: not).
SymbolFrame scanFrame(const DecoderContext &context, const ImageDescription &scanned, const ImageBuffer *unrotated);

// The sink the driver hands the linear passes that publish as they search
// (the locator, and the column sweep through it): scanFrame with the
// corner roles and repeat gap each find asks for. Full at maxSymbols, and
// from the start without a callback, since nothing could be delivered.
struct LinearSinkState {
    DecoderContext &context;
    const ImageDescription &scanned;
    const ImageBuffer *unrotated;
};
LinearSink linearSink(LinearSinkState &state);

// The frame of the matrix and stacked entries: the unturned working image,
// its symbols moved by the region of interest's origin and counted. The
// entries paint what they find out of the working image themselves.
SymbolFrame workingImageFrame(int32_t workingHeight);

// Publishes the symbols of a pass, in order, with the frame they were found
// in; each is taken out of the list. STATUS_OK when every one was appended,
// STATUS_NO_MEMORY when a record could not be allocated (what came before
// it stays published). *published counts the symbols appended.
StatusCode publishSymbols(DecoderContext &context, SymbolList &symbols, const SymbolFrame &frame,
                          int32_t *published);

// The corners of the symbols published so far, in the working image's
// pixels (the region of interest's origin taken off), at most capacity of
// them; returns how many were written.
int32_t publishedCorners(const DecoderContext &context, SymbolCorners *out, int32_t capacity);

} // namespace vyko
