// Engine core: the result list of one decode, delivered to the host's
// callback in the order the symbols were published.
#include "core/results.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"

namespace vyko {

void resultClear(DecodeResult *record) {
    if (record == nullptr) return;
    release(record->data);
    release(record->extra);
    release(record->fileId);
    std::memset(record, 0, sizeof(*record));
}

void resultFree(DecodeResult *record) {
    resultClear(record);
    release(record);
}

StatusCode resultListAppend(DecoderContext &context, DecodeResult &record) {
    HeapObject<ResultNode> node;
    HeapObject<DecodeResult> copy;
    if (!node.allocate() || !copy.allocate()) return STATUS_NO_MEMORY;
    *copy.ptr = record;
    std::memset(&record, 0, sizeof(record));
    node->record = copy.detach();
    if (context.resultTail == nullptr)
        context.resultHead = node.ptr;
    else
        context.resultTail->next = node.ptr;
    context.resultTail = node.ptr;
    context.resultNodeCount++;
    node.detach();
    return STATUS_OK;
}

namespace {
// Walks the list from the head, hands each record with a symbol to the
// callback when deliver is set, and frees every node.
bool drainResultList(DecoderContext &context, bool deliver) {
    bool delivered = false;
    while (ResultNode *node = context.resultHead) {
        context.resultHead = node->next;
        DecodeResult *record = node->record;
        if (deliver && record != nullptr && record->symbology != 0 && context.resultCallback != nullptr) {
            context.deliveredResult = record;
            context.resultCallback(context.handle, context.callbackArg);
            delivered = true;
        }
        // The host must not read a freed record through deliveredResult.
        if (context.deliveredResult == record) context.deliveredResult = context.spareResult;
        resultFree(record);
        release(node);
        context.resultNodeCount--;
    }
    context.resultHead = nullptr;
    context.resultTail = nullptr;
    return delivered;
}
} // namespace

StatusCode resultListDeliver(DecoderContext &context) {
    return drainResultList(context, true) ? STATUS_OK : STATUS_FAILED;
}

void resultListClear(DecoderContext &context) { drainResultList(context, false); }

void resultTakeSymbol(DecodeResult &record, DecodedSymbol &symbol) {
    resultClear(&record);
    record.symbology = symbol.symbology;
    record.modifier = symbol.modifier;
    std::copy(symbol.corners, symbol.corners + 4, record.corners);
    record.dataLength = static_cast<int32_t>(symbol.data.count);
    record.data = symbol.data.detach();
    if (symbol.fileId) {
        record.fileIdLength = static_cast<int32_t>(symbol.fileId.count);
        record.fileId = symbol.fileId.detach();
    }
    record.sequenceIndex = symbol.sequenceIndex;
    record.sequenceCount = symbol.sequenceCount;
    symbolClear(symbol);
}

void resultMapPointsToCaller(DecodeResult &record, int32_t rotatedHeightMinusOne, int32_t originX,
                             int32_t originY) {
    for (Point &p : record.corners) {
        const int64_t x = record.rotated == 1 ? int64_t{rotatedHeightMinusOne} - p.y : p.x;
        const int64_t y = record.rotated == 1 ? p.x : p.y;
        p = {saturatedInt32(x + originX), saturatedInt32(y + originY)};
    }
}

void resultMapToCaller(DecodeResult &record, int32_t rotatedHeightMinusOne, int32_t originX,
                       int32_t originY) {
    resultMapPointsToCaller(record, rotatedHeightMinusOne, originX, originY);
    if (record.rotated != 1) return;
    // The rotation turns the left edge into the top edge: reorder so that
    // the points are top-left, top-right, bottom-left, bottom-right again.
    const Point mapped[4] = {record.corners[P0], record.corners[P1], record.corners[P2], record.corners[P3]};
    record.corners[P0] = mapped[P2];
    record.corners[P1] = mapped[P0];
    record.corners[P2] = mapped[P3];
    record.corners[P3] = mapped[P1];
}

} // namespace vyko
