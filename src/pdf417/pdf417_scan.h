// The PDF417 candidate loop over one tokenized line, shared by the scanline
// engine and the PDF417 entry.
#pragma once

#include "api/context.h"
#include "linear/scan_types.h"
#include "linear/tokenizer.h"

namespace vyko {

// The context's dark, light and stacked-symbol thresholds, as the PDF417 row
// detector reads them.
using ScanThresholds = RunThresholds;

inline ScanThresholds scanThresholdsOf(const DecoderContext &context) {
    return {context.darkThreshold, context.lightThreshold, context.stackedThreshold};
}

// Outlines of the PDF417 pattern columns already handled during one scan, so
// that later lines do not start on them again.
constexpr int32_t PDF417_EXCLUSION_CAPACITY = 32;

struct ExclusionQuad {
    Point corners[4];
};

struct ExclusionList {
    int32_t count; // 0 to PDF417_EXCLUSION_CAPACITY
    ExclusionQuad quads[PDF417_EXCLUSION_CAPACITY];
};

// Tests the dark tokens of a line (whole-pixel widths) for PDF417 start and
// stop patterns and decodes the first confirmed one into currentResult,
// adding its outline to the exclusion list. STATUS_OK when a symbol was
// decoded, STATUS_NO_MEMORY when working memory ran out, otherwise
// STATUS_FAILED.
StatusCode scanTokensForPdf417(DecoderContext &context, const ScanToken *tokens, int32_t count,
                               const ScanThresholds &thresholds, ExclusionList &exclusions);

} // namespace vyko
