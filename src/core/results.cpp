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

StatusCode resultListAppend(DecoderContext &context) {
    HeapObject<ResultNode> node;
    HeapObject<DecodeResult> record;
    if (!node.allocate() || !record.allocate()) return STATUS_NO_MEMORY;
    node->record = record.detach();
    if (context.resultTail == nullptr)
        context.resultHead = node.ptr;
    else
        context.resultTail->next = node.ptr;
    context.resultTail = node.ptr;
    context.resultNodeCount++;
    context.currentResult = node->record;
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
            context.currentResult = record;
            context.resultCallback(context.handle, context.callbackArg);
            delivered = true;
        }
        // The host must not read a freed record through currentResult.
        if (context.currentResult == record) context.currentResult = context.spareResult;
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

StatusCode resultFill(DecoderContext &context, uint32_t symbology, const uint8_t *data, int32_t length,
                      uint32_t modifier, const Point corners[4]) {
    DecodeResult *record = context.currentResult;
    resultClear(record);
    if (length < 0) return STATUS_FAILED;
    auto *copy = static_cast<uint8_t *>(allocate(static_cast<std::size_t>(length) + 1));
    if (copy == nullptr) return STATUS_NO_MEMORY;
    if (length > 0) std::memcpy(copy, data, static_cast<std::size_t>(length));
    copy[length] = 0;
    record->symbology = symbology;
    record->dataLength = length + 1;
    record->modifier = modifier;
    record->data = copy;
    if (corners != nullptr) std::copy(corners, corners + 4, record->corners);
    return STATUS_OK;
}

StatusCode resultSetSequence(DecodeResult &record, int32_t index, int32_t count, const uint8_t *fileId,
                             int32_t length) {
    if (length < 0 || (length > 0 && fileId == nullptr)) return STATUS_FAILED;
    auto *copy = static_cast<uint8_t *>(allocate(static_cast<std::size_t>(length) + 1));
    if (copy == nullptr) return STATUS_NO_MEMORY;
    if (length > 0) std::memcpy(copy, fileId, static_cast<std::size_t>(length));
    copy[length] = 0;
    release(record.fileId);
    record.fileId = copy;
    record.fileIdLength = length + 1;
    record.sequenceIndex = index;
    record.sequenceCount = count;
    record.modifier |= VYKO_MODIFIER_SEQUENCE;
    return STATUS_OK;
}

void resultEraseRegion(const DecodeResult &record, uint8_t *pixels, int32_t width, int32_t height,
                       int32_t stride) {
    paintOutCorners(record.corners, {pixels, width, height, stride});
}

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
        if (record.rotated == 1) p = {rotatedHeightMinusOne - p.y, p.x};
        p.x += originX;
        p.y += originY;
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

StatusCode publishSymbol(DecoderContext &context, const SymbolFrame &frame) {
    DecodeResult &record = *context.currentResult;
    paintOutCorners(record.corners, frame.found);
    if (frame.heightMinusOne >= 0) {
        record.rotated = context.scanRotated;
        if (frame.keepRoles)
            resultMapPointsToCaller(record, frame.heightMinusOne, 0, 0);
        else
            resultMapToCaller(record, frame.heightMinusOne, 0, 0);
    }
    paintOutCorners(record.corners, frame.unrotated);
    if (frame.addOrigin && context.roiActive && context.roi != nullptr) {
        for (Point &p : record.corners) {
            p.x += context.roi->x;
            p.y += context.roi->y;
        }
    }
    if (frame.repeat != nullptr && frame.repeat(context, record)) {
        resultClear(&record);
        return STATUS_FAILED;
    }
    if (resultListAppend(context) != STATUS_OK) {
        diagnosticsIncrement(DIAG_RESULT_RECORD_FAILURES);
        return STATUS_NO_MEMORY;
    }
    if (frame.count) context.resultCount++;
    return STATUS_OK;
}

SymbolFrame describedFrame(const ImageDescription &image) {
    return {{image.pixels, image.width, image.height, image.stride}, image.height - 1, false, {}, true, nullptr, true};
}

} // namespace vyko
