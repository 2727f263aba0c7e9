// Engine core: the result list of one decode, and the record steps the
// decode driver's sink applies to a symbol it publishes.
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

// Moves the record to the end of the decode's result list, in a node and a
// record of its own; the given record is left zeroed. STATUS_NO_MEMORY when
// they cannot be allocated: the record is then left as it was.
StatusCode resultListAppend(DecoderContext &context, DecodeResult &record);
// Hands each record with a symbol to the host's callback, in order (the
// result properties read it through deliveredResult meanwhile), and frees
// the list. STATUS_FAILED when there was none to hand over.
StatusCode resultListDeliver(DecoderContext &context);
void resultListClear(DecoderContext &context);

// Frees a record's data and extra buffers and zero-fills it.
void resultClear(DecodeResult *record);
// resultClear, then frees the record itself; null is ignored.
void resultFree(DecodeResult *record);

// Moves a decoded symbol's bytes, modifier, corners and sequence fields into
// the record (cleared first); the symbol is left empty.
void resultTakeSymbol(DecodeResult &record, DecodedSymbol &symbol);

// Brings the corners from working-image to caller coordinates: undoes the
// -90 degree rotation when the record is rotated, then adds the origin.
void resultMapToCaller(DecodeResult &record, int32_t rotatedHeightMinusOne, int32_t originX,
                       int32_t originY);
// The same mapping with each point keeping its role, for corners that follow
// the symbol's own reading direction rather than the scanline's.
void resultMapPointsToCaller(DecodeResult &record, int32_t rotatedHeightMinusOne, int32_t originX,
                             int32_t originY);

} // namespace vyko
