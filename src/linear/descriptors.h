// The table of linear symbology descriptors and the start-pattern dispatcher.
#pragma once

#include "core/context.h"
#include "linear/scan_types.h"

namespace vyko {

// Rows, in the order they are tried at each token: 0-2 Code 128 start A, B,
// C and 3 its stop pattern met first; 4-5 Code 39 '*' forward and backward;
// 6 Interleaved 2 of 5 stop met first, 7 its start; 8-11 Codabar A-D
// forward, 12-15 the same backward; 16 the EAN/UPC normal guard, 17 the
// UPC-E end guard met first.
constexpr int LINEAR_DESCRIPTOR_COUNT = 18;
extern const LinearSymbologyDescriptor LINEAR_DESCRIPTORS[LINEAR_DESCRIPTOR_COUNT];

// Finds the next start pattern of an enabled symbology, resuming where the
// candidate left off (zero-fill it before the first call on a line). Returns
// 1 with the candidate filled, 0 when the tokens are exhausted. The matched
// row is candidate.nextRow - 1.
int32_t dispatchNextCandidate(const DecoderContext &context, int32_t tokenCount, const ScanToken *tokens,
                              ScanCandidate &candidate);

// The row a dispatched candidate matched; null for a candidate the
// dispatcher did not fill.
const LinearSymbologyDescriptor *candidateRow(const ScanCandidate &candidate);

// Index of the light token behind a decoded symbol (one on when the decoder
// stopped at the symbol's last bar); tokensUsed counts from dataIndex.
int64_t trailingTokenIndex(const ScanToken *tokens, int32_t tokenCount, const ScanCandidate &candidate);

// The symbology's light margin behind a decoded symbol, less the tolerance;
// at an open line end the border stands in for it (Interleaved 2 of 5 still
// needs some light before the border).
bool hasTrailingQuietZone(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                          const ScanCandidate &candidate);

// Start-pattern tests of the table (StartTestFn). Each looks at the tokens
// from index on and, on STATUS_OK, sets candidate.moduleWidth. They read at
// most startElements + endElements + charElements tokens from index, which
// the dispatcher makes sure exist.
StatusCode startTestCode128(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                            ScanCandidate &candidate);
StatusCode startTestGuard(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                          ScanCandidate &candidate);
// The rows' startRead, then its bits compared with the row's startPattern.
StatusCode startTestReading(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                            ScanCandidate &candidate);

// Readers of the table (StartReadFn). Code 39 and Interleaved 2 of 5: three
// bits per element, 1 for one wider than the row's module estimate. Codabar:
// one bit per element of the seven, against 5/8 of the widest bar and of
// the widest space.
StartReading readWideNarrowStart(const ScanToken *tokensFromIndex, const LinearSymbologyDescriptor &row);
StartReading readCodabarStart(const ScanToken *tokensFromIndex, const LinearSymbologyDescriptor &row);

// Module estimates of the table (ModuleEstimateFn), in thousandths of a pixel.
// Code 39: narrow/wide threshold from the start character's own mean width.
int32_t estimateMeanWidth(const ScanToken *tokensFromIndex, int32_t startElements);
// Interleaved 2 of 5: narrow/wide threshold from the first digit pair (the
// ten tokens behind the start pattern).
int32_t estimatePairWidth(const ScanToken *tokensFromIndex, int32_t startElements);
// EAN/UPC: one module, from the first seven-module character behind the guard.
int32_t estimateGuardModule(const ScanToken *tokensFromIndex, int32_t startElements);

} // namespace vyko
