// PDF417 stage: the candidate loop over one tokenized line, offered to the
// scanline engine as its stacked-line search.
#include "pdf417/pdf417_scan.h"

#include "core/memory.h"

namespace vyko {

StatusCode scanTokensForPdf417(const ImageDescription &image, const ScanToken *tokens, int32_t count,
                               const CandidateThresholds &thresholds, ExclusionList &exclusions,
                               DecodedSymbol &symbol) {
    if (tokens == nullptr || count < 1) return STATUS_FAILED;
    PatternCandidate candidate{};
    // Every pattern begins with a bar: only dark tokens are tested.
    for (int32_t i = tokens[0].light ? 1 : 0; i < count; i += 2) {
        if (exclusions.count > 0 && insideExclusionQuad(tokens, i, exclusions) != STATUS_OK) continue;
        if (i + 6 >= count || findPatternAt(candidate, tokens, count, i, thresholds.line, image) != STATUS_OK) continue;
        const StatusCode status = decodePdf417Candidate(image, candidate, thresholds, exclusions, symbol);
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    }
    return STATUS_FAILED;
}

namespace {
// The state of one scan call: the decode's thresholds, taken once, and the
// outlines handled so far.
struct LineSearchState {
    ScanThresholds thresholds;
    ExclusionList exclusions;
};
void *beginLines(DecoderContext &context) {
    auto *state = static_cast<LineSearchState *>(allocateZeroed(sizeof(LineSearchState)));
    if (state != nullptr) state->thresholds = scanThresholdsOf(context);
    return state;
}
void endLines(void *state) { release(state); }
StatusCode offerLine(const DecoderContext &, const ImageDescription &image, void *state, const ScanToken *tokens,
                     int32_t count, DecodedSymbol &symbol) {
    auto &s = *static_cast<LineSearchState *>(state);
    return scanTokensForPdf417(image, tokens, count, {s.thresholds, s.thresholds}, s.exclusions, symbol);
}
} // namespace

const StackedLineSearch PDF417_LINE_SEARCH = {beginLines, endLines, offerLine};

} // namespace vyko
