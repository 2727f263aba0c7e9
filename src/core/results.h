// The result list of one decode and the helpers every decoder's caller
// applies to a freshly decoded record.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/symbol.h"

namespace vyko {

// Symbology identifiers.
constexpr uint32_t SYMBOLOGY_CODABAR = VYKO_SYMBOLOGY_CODABAR;
constexpr uint32_t SYMBOLOGY_CODE128 = VYKO_SYMBOLOGY_CODE128;
constexpr uint32_t SYMBOLOGY_CODE39 = VYKO_SYMBOLOGY_CODE39;
constexpr uint32_t SYMBOLOGY_EAN_UPC = VYKO_SYMBOLOGY_EAN_UPC;
constexpr uint32_t SYMBOLOGY_ITF = VYKO_SYMBOLOGY_ITF;
constexpr uint32_t SYMBOLOGY_QR = VYKO_SYMBOLOGY_QR;
constexpr uint32_t SYMBOLOGY_PDF417 = VYKO_SYMBOLOGY_PDF417;
constexpr uint32_t SYMBOLOGY_DATAMATRIX = VYKO_SYMBOLOGY_DATAMATRIX;

StatusCode resultListAppend(DecoderContext &context);
StatusCode resultListDeliver(DecoderContext &context);
void resultListClear(DecoderContext &context);

// Frees a record's data and extra buffers and zero-fills it.
void resultClear(DecodeResult *record);
// resultClear, then frees the record itself; null is ignored.
void resultFree(DecodeResult *record);

// Clears currentResult and fills it with a copy of the decoded bytes (a NUL is
// appended, dataLength counts it). STATUS_NO_MEMORY when the copy cannot be
// allocated; the record then stays empty.
StatusCode resultFill(DecoderContext &context, uint32_t symbology, const uint8_t *data, int32_t length,
                      uint32_t modifier, const Point corners[4]);

// Marks a filled record as one symbol of a structured append sequence: sets
// VYKO_MODIFIER_SEQUENCE, the position and count, and a copy of the file
// identification text (length bytes, a NUL appended). STATUS_NO_MEMORY when
// the copy cannot be allocated; the record is then left as it was.
StatusCode resultSetSequence(DecodeResult &record, int32_t index, int32_t count, const uint8_t *fileId,
                             int32_t length);

// Moves a decoded symbol's bytes, modifier, corners and sequence fields into
// the record (cleared first); the symbol is left empty.
void resultTakeSymbol(DecodeResult &record, DecodedSymbol &symbol);

// Paints the bounding box of the record's corners white in an 8-bit grey
// image; the last row and column are never painted.
void resultEraseRegion(const DecodeResult &record, uint8_t *pixels, int32_t width, int32_t height,
                       int32_t stride);

// Brings the corners from working-image to caller coordinates: undoes the
// -90 degree rotation when the record is rotated, then adds the origin.
void resultMapToCaller(DecodeResult &record, int32_t rotatedHeightMinusOne, int32_t originX,
                       int32_t originY);
// The same mapping with each point keeping its role, for corners that follow
// the symbol's own reading direction rather than the scanline's.
void resultMapPointsToCaller(DecodeResult &record, int32_t rotatedHeightMinusOne, int32_t originX,
                             int32_t originY);

// The one publication path. A pass that decoded a symbol into currentResult
// hands it over with the frame it worked in; publishSymbol paints it out,
// maps its corners to the caller's coordinates, drops a repeat, appends a
// fresh record and counts. The steps, in this order:
using RepeatTest = bool (*)(const DecoderContext &context, const DecodeResult &record);
struct SymbolFrame {
    PixelPlane found;           // 1. painted out in the frame the symbol was found in
    int32_t heightMinusOne;     // 2. sets rotated and turns the corners back by this height; < 0: they are final
    bool keepRoles;             //    each corner keeps its role through the turn (it follows the symbol)
    PixelPlane unrotated;       // 3. painted out again in the caller's frame
    bool addOrigin;             // 4. adds the region of interest's origin
    RepeatTest repeat;          // 5. a symbol this says was published already is cleared, not appended
    bool count;                 // 6. after the append: one more in context.resultCount
};
// STATUS_OK when appended; STATUS_FAILED for a repeat; STATUS_NO_MEMORY when
// the fresh record cannot be allocated (counted in the diagnostics block).
StatusCode publishSymbol(DecoderContext &context, const SymbolFrame &frame);

// The frame of a pass over a described grey image that publishes as the
// scanlines do: painted there, turned back by its height, origin added.
SymbolFrame describedFrame(const ImageDescription &image);

} // namespace vyko
