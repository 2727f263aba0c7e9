// PDF417 stage: the candidate loop over one tokenized line, offered to the
// scanline engine as its stacked-line search.
#include "pdf417/pdf417_scan.h"

#include "core/memory.h"

namespace vyko {

StatusCode scanTokensForPdf417(const DecoderContext &context, const ImageDescription &image, const ScanToken *tokens,
                               int32_t count, const ScanThresholds &thresholds, ExclusionList &exclusions,
                               DecodedSymbol &symbol) {
    if (tokens == nullptr || count < 1) return STATUS_FAILED;
    PatternCandidate candidate{};
    // Every pattern begins with a bar: only dark tokens are tested.
    for (int32_t i = tokens[0].light ? 1 : 0; i < count; i += 2) {
        if (exclusions.count > 0 && insideExclusionQuad(tokens, i, exclusions) != STATUS_OK) continue;
        if (i + 6 >= count || findPatternAt(candidate, tokens, count, i, thresholds, image) != STATUS_OK) continue;
        const StatusCode status = decodePdf417Candidate(context, image, candidate, thresholds, exclusions, symbol);
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    }
    return STATUS_FAILED;
}

namespace {
void *beginLines(DecoderContext &) { return allocateZeroed(sizeof(ExclusionList)); }
void endLines(void *state) { release(state); }
StatusCode offerLine(const DecoderContext &context, const ImageDescription &image, void *state,
                     const ScanToken *tokens, int32_t count, DecodedSymbol &symbol) {
    return scanTokensForPdf417(context, image, tokens, count, scanThresholdsOf(context),
                               *static_cast<ExclusionList *>(state), symbol);
}
} // namespace

const StackedLineSearch PDF417_LINE_SEARCH = {beginLines, endLines, offerLine};

} // namespace vyko
