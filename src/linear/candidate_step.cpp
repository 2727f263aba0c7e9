// Linear recognition stage: the candidate step every linear search shares;
// the light margin behind a symbol is the quiet zone of ISO/IEC 15417,
// 16388, 16390 and 15420 and of the Codabar symbology rules.
#include "linear/candidate_step.h"

#include <cstddef>
#include <cstring>

#include "core/results.h"

namespace vyko {

StatusCode decodeLinearCandidate(DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                                 ScanCandidate &candidate, DecodeRequest &request) {
    candidate.tokensUsed = 0;
    if (context.currentResult == nullptr) return STATUS_FAILED;
    resultClear(context.currentResult);
    if (candidate.decode == nullptr || candidate.settingsIndex < 0 || candidate.settingsIndex >= SYMBOLOGY_SLOT_COUNT ||
        !symbologyEnabled(context, candidate.settingsIndex) || candidate.dataIndex < 0 ||
        candidate.dataIndex > tokenCount)
        return STATUS_FAILED;
    request = {0, candidate.startCode, candidate.direction, candidate.dataIndex, candidate.openEnds};
    DecodedSymbol symbol;
    StatusCode status =
        candidate.decode(context, tokens + candidate.dataIndex, tokenCount - candidate.dataIndex, request, symbol);
    candidate.tokensUsed = symbol.tokensUsed;
    if (status != STATUS_OK) return status;
    if (!hasTrailingQuietZone(context, tokens, tokenCount, candidate)) return STATUS_NO_QUIET_ZONE;
    resultTakeSymbol(*context.currentResult, symbol);
    return STATUS_OK;
}

bool saveRead(const DecodeResult &record, SavedRead &saved) {
    std::size_t length = record.data != nullptr && record.dataLength > 0 ? static_cast<std::size_t>(record.dataLength) : 0;
    if (!saved.data.allocate(length)) return false;
    if (length > 0) std::memcpy(saved.data.data, record.data, length);
    saved.symbology = record.symbology;
    return true;
}

bool sameRead(const DecodeResult &record, const SavedRead &saved) {
    std::size_t length = record.data != nullptr && record.dataLength > 0 ? static_cast<std::size_t>(record.dataLength) : 0;
    return record.symbology == saved.symbology && length == saved.data.count &&
           (length == 0 || std::memcmp(record.data, saved.data.data, length) == 0);
}

} // namespace vyko
