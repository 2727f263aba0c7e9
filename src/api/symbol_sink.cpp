// Decode driver: publication of what the passes found, in the caller's
// coordinates, through the one result list.
#include "api/symbol_sink.h"

#include <algorithm>
#include <cstring>

namespace vyko {
namespace {

// Steps 2 to 4 of a frame: the corners in the caller's coordinates.
void mapToCaller(const DecoderContext &context, DecodeResult &record, const SymbolFrame &frame) {
    // A negative height means that the corners need no mapping; the record's rotated field is then
    // left as it was.
    if (frame.heightMinusOne >= 0) {
        record.rotated = frame.rotated;
        if (frame.keepRoles)
            resultMapPointsToCaller(record, frame.heightMinusOne, 0, 0);
        else
            resultMapToCaller(record, frame.heightMinusOne, 0, 0);
    }
    // Runs after the mapping but before the region's origin is added, because the unrotated image
    // has the region's own coordinates.
    paintOutCorners(record.corners, frame.unrotated);
    // With a region at (100, 50) a corner at (10, 20) becomes (110, 70). The sum is taken in 64
    // bits and saturated, so an extreme corner cannot wrap.
    if (frame.addOrigin && context.roiActive && context.roi != nullptr) {
        for (Point &p : record.corners)
            p = {saturatedInt32(int64_t{p.x} + context.roi->x), saturatedInt32(int64_t{p.y} + context.roi->y)};
    }
}

struct Box {
    int32_t x0, y0, x1, y1;
};

Box boxOf(const Point corners[4]) {
    // Starts inside out, so the first corner replaces all four limits; the order of the corners
    // does not matter.
    Box box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < 4; ++i)
        box = {std::min(box.x0, corners[i].x), std::min(box.y0, corners[i].y), std::max(box.x1, corners[i].x),
               std::max(box.y1, corners[i].y)};
    return box;
}

// A record in the result list with the same symbology and data whose box
// overlaps this one's or comes within `gap` pixels of it: the same symbol,
// read again.
bool publishedNear(const DecoderContext &context, uint32_t symbology, const uint8_t *data, int32_t dataLength,
                   const Point corners[4], int32_t gap) {
    const Box box = boxOf(corners);
    int32_t steps = 0;
    // The step limit ends the walk after at most resultNodeCount + 1 nodes, even if the links
    // formed a loop.
    for (const ResultNode *node = context.resultHead; node != nullptr && steps <= context.resultNodeCount;
         node = node->next, ++steps) {
        const DecodeResult *other = node->record;
        // The lengths are compared before the bytes, so memcmp stays within both buffers. Records
        // without data never match, not even each other.
        if (other == nullptr || other->symbology != symbology || other->dataLength != dataLength ||
            other->data == nullptr || data == nullptr ||
            std::memcmp(other->data, data, static_cast<std::size_t>(std::max(0, dataLength))) != 0)
            continue;
        // In 64 bits: a wild corner near the end of the range must not overflow.
        const Box seen = boxOf(other->corners);
        const int64_t g = gap;
        // With a gap of 5, a box ending at x 100 is near one starting at 105 but not at 106. Both
        // axes have to pass.
        if (seen.x0 - g <= box.x1 && box.x0 <= seen.x1 + g && seen.y0 - g <= box.y1 && box.y0 <= seen.y1 + g)
            return true;
    }
    return false;
}

bool isRepeat(const DecoderContext &context, const DecodeResult &record, const SymbolFrame &frame) {
    return frame.repeatGap >= 0 && publishedNear(context, record.symbology, record.data, record.dataLength,
                                                 record.corners, frame.repeatGap);
}

} // namespace

// Once resultTakeSymbol has filled the record, each refusal has to clear it; after a successful
// append it belongs to the list. STATUS_FAILED means a repeat, which callers may pass over, and
// STATUS_NO_MEMORY a failed append.
StatusCode publishSymbol(DecoderContext &context, DecodedSymbol &symbol, const SymbolFrame &frame) {
    DecodeResult record{};
    resultTakeSymbol(record, symbol);
    // Has to precede the mapping, while the corners still refer to the scanned image. A symbol
    // that turns out to be a repeat is painted out too.
    paintOutCorners(record.corners, frame.found);
    mapToCaller(context, record, frame);
    // Compared only after the mapping, since the listed records hold the caller's coordinates.
    if (isRepeat(context, record, frame)) {
        resultClear(&record);
        return STATUS_FAILED;
    }
    if (resultListAppend(context, record) != STATUS_OK) {
        resultClear(&record);
        diagnosticsIncrement(DIAG_RESULT_RECORD_FAILURES);
        return STATUS_NO_MEMORY;
    }
    if (frame.count) context.resultCount++;
    return STATUS_OK;
}

// Answers the repeat question without taking the symbol: the scratch record gets only symbology
// and corners, and the data is passed straight from the symbol, so nothing has to be cleared
// afterwards.
bool publishedBefore(const DecoderContext &context, const DecodedSymbol &symbol, const SymbolFrame &frame) {
    if (frame.repeatGap < 0) return false;
    DecodeResult record{};
    record.symbology = symbol.symbology;
    std::copy(symbol.corners, symbol.corners + 4, record.corners);
    SymbolFrame mapping = frame;
    mapping.unrotated = {}; // a question paints nothing
    mapToCaller(context, record, mapping);
    return publishedNear(context, symbol.symbology, symbol.data.data, static_cast<int32_t>(symbol.data.count),
                         record.corners, frame.repeatGap);
}

// The initialiser is positional and has to follow the field order of SymbolFrame. The repeat gap
// starts at -1, which turns the repeat check off until a caller such as findFrame sets one.
SymbolFrame scanFrame(const DecoderContext &context, const ImageDescription &scanned, const ImageBuffer *unrotated) {
    SymbolFrame frame{{scanned.pixels, scanned.width, scanned.height, scanned.stride},
                      scanned.height - 1,
                      context.scanRotated,
                      false,
                      {},
                      true,
                      -1,
                      true};
    if (context.scanRotated && unrotated != nullptr)
        frame.unrotated = {unrotated->pixels, unrotated->width, unrotated->height, unrotated->rowBytes};
    return frame;
}

namespace {

SymbolFrame findFrame(const LinearSinkState &sink, const LinearFind &find, bool painting) {
    SymbolFrame frame = scanFrame(sink.context, sink.scanned, painting ? sink.unrotated : nullptr);
    frame.keepRoles = find.followsSymbol;
    frame.repeatGap = find.repeatGap;
    return frame;
}

StatusCode publishFind(void *state, DecodedSymbol &symbol, const LinearFind &find) {
    auto &sink = *static_cast<LinearSinkState *>(state);
    return publishSymbol(sink.context, symbol, findFrame(sink, find, true));
}

bool findPublishedBefore(const void *state, const DecodedSymbol &symbol, const LinearFind &find) {
    const auto &sink = *static_cast<const LinearSinkState *>(state);
    return publishedBefore(sink.context, symbol, findFrame(sink, find, false));
}

// Without a callback the sink counts as full from the start. Symbols published with a frame that
// does not count leave resultCount alone and so do not use up the maximum.
bool sinkFull(const void *state) {
    const DecoderContext &context = static_cast<const LinearSinkState *>(state)->context;
    return context.resultCount >= context.options->maxSymbols || context.resultCallback == nullptr;
}

} // namespace

// The sink keeps a pointer to the state, which therefore has to outlive it.
LinearSink linearSink(LinearSinkState &state) { return {&state, publishFind, findPublishedBefore, sinkFull}; }

// Carries no images and no rotation, only the height for the mapping.
SymbolFrame workingImageFrame(int32_t workingHeight) {
    return {{}, workingHeight - 1, 0, false, {}, true, -1, true};
}

StatusCode publishSymbols(DecoderContext &context, SymbolList &symbols, const SymbolFrame &frame,
                          int32_t *published) {
    *published = 0;
    for (int32_t i = 0; i < symbols.count; ++i) {
        const StatusCode status = publishSymbol(context, symbols.items[i], frame);
        // Only lack of memory ends the loop, with the count so far left in published; a repeat is
        // skipped without being counted.
        if (status == STATUS_NO_MEMORY) return status;
        if (status == STATUS_OK) ++*published;
    }
    return STATUS_OK;
}

// Takes the region's origin off again, the reverse of mapToCaller: (110, 70) with a region at
// (100, 50) gives (10, 20). Skipped records use up no place in the output.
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
