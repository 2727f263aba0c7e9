// Linear layer: the records the descriptor dispatcher, the scanline engine and
// the linear decoders hand to each other.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/symbol.h"
#include "runs/tokens.h"

namespace vyko {

// What a linear decoder receives besides its tokens.
struct DecodeRequest {
    int32_t zero;
    int32_t startCode;
    int32_t direction; // DIRECTION_FORWARD, DIRECTION_BACKWARD or DIRECTION_ANY
    int32_t dataIndex;
    uint32_t openEnds = 0; // the line's OPEN_* ends (the candidate's)
    // The line comes from a two-level image: the caller's pixel format, or a
    // line of the decode whose dark threshold showed it.
    int32_t bitonal = 0;
};
constexpr int32_t DIRECTION_ANY = 0;
constexpr int32_t DIRECTION_BACKWARD = 1;
constexpr int32_t DIRECTION_FORWARD = 2;

// Characters of one symbol are alike wide, but perspective changes the
// width along it: each of the `count` widths (in reading order) must be
// within a quarter of one of its neighbours. Unlike a check against the mean
// of the characters read before, this does not depend on the direction of
// reading.
inline bool neighbourWidthsAgree(const int64_t *widths, int32_t count) {
    auto near = [](int64_t a, int64_t b) { return a >= b - b / 4 && a <= b + b / 4; };
    for (int32_t k = 0; k < count && count > 1; ++k) {
        const bool before = k > 0 && near(widths[k], widths[k - 1]);
        const bool after = k + 1 < count && near(widths[k], widths[k + 1]);
        if (!before && !after) return false;
    }
    return true;
}

// A linear decoder: tokens start after the start pattern. It returns what
// it read in symbol (corners at the line's tokens) and, in
// symbol.tokensUsed, how many tokens it consumed: also on a failure, where
// it broke off, for the scanline engine's retry. It reads the context's
// settings only.
using LinearDecodeFn = StatusCode (*)(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                                      DecodeRequest &request, DecodedSymbol &symbol);

// symbolFill for a linear decoder: the tokens used, counted before the
// fill, survive it (a failed fill too).
inline StatusCode fillLinearSymbol(DecodedSymbol &symbol, uint32_t symbology, const uint8_t *data, int32_t length,
                                   uint32_t modifier, const Point corners[4]) {
    const int32_t used = symbol.tokensUsed;
    const StatusCode status = symbolFill(symbol, symbology, data, length, modifier, corners);
    symbol.tokensUsed = used;
    return status;
}

// A start pattern found by the dispatcher.
struct ScanCandidate {
    int32_t settingsIndex;
    int32_t direction;
    int32_t dataIndex;   // first token after the start pattern
    int32_t startCode;
    int32_t moduleWidth; // thousandths of a pixel
    int32_t quietZone;   // modules
    LinearDecodeFn decode;
    int32_t nextRow;     // descriptor row at which the next dispatch resumes
    uint32_t openEnds;   // OPEN_* flags of the line, set by the caller
    int32_t tokensUsed;  // the last decode's tokens consumed from dataIndex
};

// The tokens of the line being searched. Every producer stops at the
// capacity (on scanlines the image width).
struct TokenArray {
    ScanToken *data;
    int32_t capacity;
    int32_t count;
};

// Ends of a line that the image border cuts: what lies beyond is unseen, so
// a symbol touching the border there may count the border as its quiet zone
// (set by the caller before the first dispatch; the dispatcher keeps them).
constexpr uint32_t OPEN_START = 1; // the first token reaches the border
constexpr uint32_t OPEN_END = 2;   // the last token reaches the border

struct LinearSymbologyDescriptor;

using StartTestFn = StatusCode (*)(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                                   ScanCandidate &candidate);
// What a start test that compares bit patterns reads from the tokens at one
// position: whether they can be a start pattern at all, their wide/narrow
// bits and the module width. Rows with the same reader, element count and
// module estimate read alike, so the dispatcher reads a position once for
// all of them.
struct StartReading {
    bool possible;
    uint32_t bits;
    int32_t moduleWidth;
};
using StartReadFn = StartReading (*)(const ScanToken *tokensFromIndex, const LinearSymbologyDescriptor &row);
using ModuleEstimateFn = int32_t (*)(const ScanToken *tokensFromIndex, int32_t startElements);

// One row of the descriptor table: a start pattern and what the searches
// need to know of its symbology.
struct LinearSymbologyDescriptor {
    uint32_t startPattern;
    int32_t startElements;
    int32_t endElements;
    int32_t charElements;
    int32_t settingsIndex;
    int32_t quietZone; // modules
    int32_t startCode;
    int32_t direction;
    LinearDecodeFn decode;
    StartTestFn startTest;
    ModuleEstimateFn moduleEstimate;
    float minHeightRatio;
    // Set for rows whose start test is startTestReading: what it reads.
    StartReadFn startRead = nullptr;
    // Too little structure to trust one line: every search reads the symbol
    // again on a second line before it is taken.
    bool secondLine = false;
    // A mandatory check character: without one, a read from a retried line
    // or column must agree with a second one.
    bool checkCharacter = true;
    // Tokens from the data on that texture screening compares across rows.
    int32_t screenTokens = 8;
    // Start pattern easily matched by dithering: on a two-level image the
    // columns under it are tested for halftone dots instead.
    bool ditherScreen = false;
    // Nothing but the quiet zones tells a symbol from a stretch inside one:
    // at an open line end some light must still lie before the border.
    bool borderNeedsLight = false;
};

} // namespace vyko
