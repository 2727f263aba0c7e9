// Decode driver: the sink every matrix and stacked pass hands its symbols
// to. It owns the policy of publication: the frame a pass worked in is
// mapped to the caller's coordinates, and each symbol is appended to the
// decode's result list and counted.
#pragma once

#include "core/context.h"
#include "core/results.h"
#include "core/symbol.h"

namespace vyko {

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
