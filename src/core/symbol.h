// Engine core: the symbol a decoder returns, by value, to the pass that ran
// it, and the short list a pass returns to the decode driver, which alone
// publishes symbols to the host.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/memory.h"
#include "core/status.h"

namespace vyko {

// The most symbols one decode reports (VYKO_PROP_MAX_SYMBOLS at most).
constexpr int32_t MAX_SYMBOLS_PER_DECODE = 64;

// One decoded symbol. It owns its bytes; the corners are in the pixels of
// the image the decoder worked on, in result order (P0 top-left .. P3
// bottom-right of the symbol as read).
struct DecodedSymbol {
    uint32_t symbology = 0; // 0: no symbol
    uint32_t modifier = 0;
    Point corners[4] = {};
    HeapArray<uint8_t> data; // the bytes with a NUL appended: count is the length + 1
    // Structured append (VYKO_MODIFIER_SEQUENCE): the 1-based position, the
    // sequence's symbol count (0 when the symbol does not say) and the file
    // identification as text, a NUL appended.
    int32_t sequenceIndex = 0;
    int32_t sequenceCount = 0;
    HeapArray<uint8_t> fileId;
    // For a decoder reading tokens along a line: how many it took.
    int32_t tokensUsed = 0;
};

// Clears the symbol and fills it with a copy of the bytes (a NUL appended).
// STATUS_FAILED for a negative length, STATUS_NO_MEMORY when the copy cannot
// be made; the symbol is then left empty.
StatusCode symbolFill(DecodedSymbol &symbol, uint32_t symbology, const uint8_t *data, int32_t length,
                      uint32_t modifier, const Point corners[4]);

// Marks a filled symbol as one of a structured append sequence: the
// modifier bit, the position and count, a copy of the file identification
// (a NUL appended). STATUS_FAILED for a bad length, STATUS_NO_MEMORY when
// the copy cannot be made; the symbol is then left as it was.
StatusCode symbolSetSequence(DecodedSymbol &symbol, int32_t index, int32_t count, const uint8_t *fileId,
                             int32_t length);

// Empties the symbol and frees its bytes.
void symbolClear(DecodedSymbol &symbol);

// Moves every corner by (dx, dy).
void symbolMove(DecodedSymbol &symbol, int32_t dx, int32_t dy);

// The symbols one pass found, in the order it found them, and how many the
// decode still has room for (the pass stops adding once full).
struct SymbolList {
    DecodedSymbol items[MAX_SYMBOLS_PER_DECODE];
    int32_t count = 0;
    int32_t room = MAX_SYMBOLS_PER_DECODE;

    bool full() const { return count >= room || count >= MAX_SYMBOLS_PER_DECODE; }
    // Moves the symbol to the end of the list; false (the symbol kept) when
    // the list is full.
    bool add(DecodedSymbol &symbol);
};

// The corners of one symbol, for what needs only where it lies.
struct SymbolCorners {
    Point corners[4];
};

struct ImageBuffer;
struct ImageDescription;

// What the decode driver hands a matrix or stacked entry: the grey working
// image (unturned, the region of interest cut out), which the entry paints
// the symbols it finds out of; where the passes before it found theirs, in
// the working image's pixels; and the working image described for the line
// scanners, with the host's resolution (null: the entry has no use for it).
struct MatrixPass {
    ImageBuffer *working;
    const SymbolCorners *earlier;
    int32_t earlierCount;
    const ImageDescription *described;
};

// How a linear pass that searches at any angle wants a symbol published.
struct LinearFind {
    // The corners follow the symbol's own reading direction: each keeps its
    // role when the driver turns them back from a quarter-turned scan.
    bool followsSymbol;
    // At least 0: a symbol of the same symbology and data published before
    // whose box overlaps this one's, or comes within this many pixels of it,
    // makes this one a repeat, which is painted out but not published.
    int32_t repeatGap;
};

// The decode driver's sink as a linear pass sees it: where the pass hands
// each symbol as it accepts it, corners in the pixels of the image the pass
// scans. The driver paints the symbol out of that image (so that later
// lines and regions do not read it again), maps it to the caller's
// coordinates, drops a repeat, appends and counts it.
struct LinearSink {
    void *state;
    // STATUS_OK when published; STATUS_FAILED for a repeat; STATUS_NO_MEMORY.
    // The symbol is left empty.
    StatusCode (*publish)(void *state, DecodedSymbol &symbol, const LinearFind &find);
    // Whether publish would call this symbol a repeat.
    bool (*publishedBefore)(const void *state, const DecodedSymbol &symbol, const LinearFind &find);
    // The decode has all it may publish.
    bool (*full)(const void *state);
};

// An 8-bit grey plane a symbol is painted out of.
struct PixelPlane {
    uint8_t *pixels; // null: nothing to paint
    int32_t width, height, stride;
};

// Paints the bounding box of the corners white; its last row and column
// stay as they are.
void paintOutCorners(const Point corners[4], const PixelPlane &plane);

} // namespace vyko
