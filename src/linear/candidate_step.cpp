// Linear recognition stage: the candidate step every linear search shares;
// the light margin behind a symbol is the quiet zone of ISO/IEC 15417,
// 16388, 16390 and 15420 and of the Codabar symbology rules.
#include "linear/candidate_step.h"

#include <cstddef>
#include <cstring>


namespace vyko {

StatusCode decodeLinearCandidate(const DecoderContext &context, const ImageDescription &image, const ScanToken *tokens,
                                 int32_t tokenCount, ScanCandidate &candidate, DecodeRequest &request,
                                 DecodedSymbol &symbol) {
    // Reset before the checks, so a rejected candidate reports 0 tokens and not the count of an
    // earlier decode.
    candidate.tokensUsed = 0;
    symbolClear(symbol);
    // The index range is tested before symbologyEnabled uses it. dataIndex equal to tokenCount
    // passes and hands the decoder zero tokens.
    if (candidate.decode == nullptr || candidate.settingsIndex < 0 || candidate.settingsIndex >= SYMBOLOGY_SLOT_COUNT ||
        !symbologyEnabled(context, candidate.settingsIndex) || candidate.dataIndex < 0 ||
        candidate.dataIndex > tokenCount)
        return STATUS_FAILED;
    // The decoder gets a pointer past the start pattern; dataIndex tells it how many tokens lie
    // before that, as Codabar needs before reading tokens[-7].
    request = {0, candidate.startCode, candidate.direction, candidate.dataIndex, candidate.openEnds, image.bitonal};
    StatusCode status =
        candidate.decode(context, tokens + candidate.dataIndex, tokenCount - candidate.dataIndex, request, symbol);
    // Copied before a failure clears the symbol: Code 128 sets the count even when a character
    // cannot be read.
    candidate.tokensUsed = symbol.tokensUsed;
    if (status == STATUS_OK && !hasTrailingQuietZone(context, tokens, tokenCount, candidate))
        status = STATUS_NO_QUIET_ZONE;
    if (status != STATUS_OK) symbolClear(symbol);
    return status;
}

bool saveRead(const DecodedSymbol &symbol, SavedRead &saved) {
    const std::size_t length = symbol.data.count;
    if (!saved.data.allocate(length)) return false;
    // With no data either pointer may be null, which memcpy does not allow even for zero bytes.
    if (length > 0) std::memcpy(saved.data.data, symbol.data.data, length);
    saved.symbology = symbol.symbology;
    return true;
}

bool sameRead(const DecodedSymbol &symbol, const SavedRead &saved) {
    const std::size_t length = symbol.data.count;
    // Equal lengths are established first, so memcmp stays inside both buffers; two empty reads of
    // one symbology match.
    return symbol.symbology == saved.symbology && length == saved.data.count &&
           (length == 0 || std::memcmp(symbol.data.data, saved.data.data, length) == 0);
}

} // namespace vyko
