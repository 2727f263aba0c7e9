// Decode driver: publication of what the passes found, in the caller's
// coordinates, through the one result list.
#include "api/symbol_sink.h"

namespace vyko {

SymbolFrame workingImageFrame(int32_t workingHeight) {
    return {{}, workingHeight - 1, false, {}, true, nullptr, true};
}

StatusCode publishSymbols(DecoderContext &context, SymbolList &symbols, const SymbolFrame &frame,
                          int32_t *published) {
    *published = 0;
    for (int32_t i = 0; i < symbols.count; ++i) {
        resultTakeSymbol(*context.currentResult, symbols.items[i]);
        const StatusCode status = publishSymbol(context, frame);
        if (status == STATUS_NO_MEMORY) return status;
        if (status == STATUS_OK) ++*published;
    }
    return STATUS_OK;
}

int32_t publishedCorners(const DecoderContext &context, SymbolCorners *out, int32_t capacity) {
    const bool cut = context.roiActive && context.roi != nullptr;
    const Point origin = cut ? Point{context.roi->x, context.roi->y} : Point{0, 0};
    int32_t count = 0;
    for (const ResultNode *node = context.resultHead; node != nullptr && count < capacity; node = node->next) {
        const DecodeResult *record = node->record;
        if (record == nullptr || record->symbology == 0) continue;
        for (int i = 0; i < 4; ++i)
            out[count].corners[i] = {record->corners[i].x - origin.x, record->corners[i].y - origin.y};
        ++count;
    }
    return count;
}

} // namespace vyko
