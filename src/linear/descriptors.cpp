#include "linear/descriptors.h"

#include <cstdint>
#include <limits>

#include "linear/codabar.h"
#include "linear/code128.h"
#include "linear/code39.h"
#include "linear/ean_upc.h"
#include "linear/itf.h"

namespace vyko {

namespace {

// Widths are thousandths of a pixel; sums and products of them are taken in
// 64 bits, since a few wide tokens times 11000 leave the 32-bit range.
int64_t sumWidths(const ScanToken *tokens, int32_t count) {
    int64_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum += tokens[k].width;
    return sum;
}

int32_t narrowestWidth(const ScanToken *tokens, int32_t count) {
    int32_t narrowest = std::numeric_limits<int32_t>::max();
    for (int32_t k = 0; k < count; ++k) narrowest = tokens[k].width < narrowest ? tokens[k].width : narrowest;
    return narrowest;
}

int64_t absolute(int64_t value) { return value < 0 ? -value : value; }

// A Code 128 character is six elements spanning 11 modules; its pair sums
// (edge-to-similar-edge distances) are 2 to 7 modules.
constexpr int32_t CODE128_ELEMENTS = 6;
constexpr int64_t CODE128_MODULES_MILLI = 11000;
constexpr int64_t CODE128_PAIR_TOLERANCE = 800;

// Codabar characters are seven elements, four bars and three spaces.
constexpr int32_t CODABAR_ELEMENTS = 7;
constexpr int64_t CODABAR_BAR_MARGIN = 650;
constexpr int64_t CODABAR_SPACE_MARGIN = 500;

// Interleaved 2 of 5 reads its threshold from one digit pair of ten elements.
constexpr int32_t ITF_PAIR_ELEMENTS = 10;

// An EAN/UPC symbol character is four elements spanning seven modules.
constexpr int32_t EAN_CHARACTER_ELEMENTS = 4;
constexpr int64_t EAN_CHARACTER_MODULES = 7;

} // namespace

int32_t estimateMeanWidth(const ScanToken *tokensFromIndex, int32_t startElements) {
    if (startElements < 1) return 0;
    return saturatedInt32(sumWidths(tokensFromIndex, startElements) / startElements + 500);
}

int32_t estimatePairWidth(const ScanToken *tokensFromIndex, int32_t startElements) {
    // A pair is 6 narrow and 4 wide elements: 7/64 of it lies between one
    // narrow and one wide element for wide-to-narrow ratios of 2 to 3.
    return saturatedInt32((sumWidths(tokensFromIndex + startElements, ITF_PAIR_ELEMENTS) * 7) >> 6);
}

int32_t estimateGuardModule(const ScanToken *tokensFromIndex, int32_t startElements) {
    return saturatedInt32((sumWidths(tokensFromIndex + startElements, EAN_CHARACTER_ELEMENTS) + 3) /
                          EAN_CHARACTER_MODULES);
}

StatusCode startTestCode128(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                            ScanCandidate &candidate) {
    const ScanToken *t = tokens + index;
    int64_t total = sumWidths(t, CODE128_ELEMENTS);
    if (total < 1) return STATUS_FAILED;
    // startPattern holds the four pair sums in modules, three bits each, the
    // first pair in the highest group.
    for (int32_t pair = 0; pair < 4; ++pair) {
        int64_t expected = (row.startPattern >> (3 * (3 - pair))) & 7u;
        int64_t measured = (int64_t{t[pair].width} + t[pair + 1].width) * CODE128_MODULES_MILLI / total;
        if (absolute(measured - 1000 * expected) >= CODE128_PAIR_TOLERANCE) return STATUS_FAILED;
    }
    // The bars of start A and B cover 4 modules, those of start C and of the
    // stop pattern 6; this tells patterns with equal pair sums apart.
    int64_t bars = (int64_t{t[0].width} + t[2].width + t[4].width) * CODE128_MODULES_MILLI / total;
    bool sixBarModules = row.startCode >= 105;
    int64_t low = sixBarModules ? 4250 : 2250;
    int64_t high = sixBarModules ? 7750 : 5750;
    if (bars < low || bars > high) return STATUS_FAILED;
    candidate.moduleWidth = narrowestWidth(t, 4);
    return STATUS_OK;
}

StartReading readWideNarrowStart(const ScanToken *t, const LinearSymbologyDescriptor &row) {
    if (row.moduleEstimate == nullptr) return {};
    int32_t threshold = row.moduleEstimate(t, row.startElements);
    if (threshold < 1) return {};
    int32_t narrowest = narrowestWidth(t, row.startElements);
    // Three bits per element, 1 for a wide one; an element wider than eight
    // narrow ones is no bar-code element at all.
    uint32_t bits = 0;
    for (int32_t k = 0; k < row.startElements; ++k) {
        bool wide = t[k].width > threshold;
        if (wide && t[k].width > 8 * int64_t{narrowest}) return {};
        bits = (bits << 3) | (wide ? 1u : 0u);
    }
    return {true, bits, narrowest};
}

// Codabar: the wide/narrow bits of the seven elements, the first element in
// the highest bit; not possible when they cannot be a start/stop character
// whatever its pattern.
StartReading readCodabarStart(const ScanToken *t, const LinearSymbologyDescriptor &) {
    int64_t maxBar = 0, maxSpace = 0;
    int32_t narrowest = narrowestWidth(t, CODABAR_ELEMENTS);
    for (int32_t k = 0; k < CODABAR_ELEMENTS; ++k) {
        int64_t &widest = t[k].light ? maxSpace : maxBar;
        widest = t[k].width > widest ? t[k].width : widest;
    }
    // Thresholds at 5/8 of the widest bar and the widest space, rounded.
    int64_t barThreshold = ((maxBar * 50 / 8) + 5) / 10;
    int64_t spaceThreshold = ((maxSpace * 50 / 8) + 5) / 10;
    if (barThreshold < 1 || maxSpace < 1) return {};

    // Every start/stop character has exactly one wide bar; it may not be
    // wider than 4/3 of the three narrow bars together.
    uint32_t bits = 0;
    int32_t wideBars = 0;
    int64_t wideBarWidth = 0, narrowBarSum = 0;
    for (int32_t k = 0; k < CODABAR_ELEMENTS; ++k) {
        int64_t width = t[k].width;
        if (width > 6 * int64_t{narrowest}) return {};
        bool wide = t[k].light ? width > spaceThreshold + CODABAR_SPACE_MARGIN
                               : width > barThreshold + CODABAR_BAR_MARGIN;
        if (!t[k].light && wide) {
            ++wideBars;
            wideBarWidth = width;
        } else if (!t[k].light) {
            narrowBarSum += width;
        }
        bits = (bits << 1) | (wide ? 1u : 0u);
    }
    if (wideBars != 1 || 3 * wideBarWidth > 4 * narrowBarSum) return {};
    return {true, bits, narrowest};
}

StatusCode startTestReading(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                            ScanCandidate &candidate) {
    if (row.startRead == nullptr) return STATUS_FAILED;
    const StartReading reading = row.startRead(tokens + index, row);
    if (!reading.possible || reading.bits != row.startPattern) return STATUS_FAILED;
    candidate.moduleWidth = reading.moduleWidth;
    return STATUS_OK;
}

StatusCode startTestGuard(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                          ScanCandidate &candidate) {
    if (row.moduleEstimate == nullptr) return STATUS_FAILED;
    const ScanToken *t = tokens + index;
    int64_t module = row.moduleEstimate(t, row.startElements);
    if (module < 1) return STATUS_FAILED;
    // Guard elements are one module each: every adjacent pair spans two.
    int64_t low = 3 * module / 2, high = 5 * module / 2;
    for (int32_t k = 0; k + 1 < row.startElements; ++k) {
        int64_t pair = int64_t{t[k].width} + t[k + 1].width;
        if (pair < low || pair > high) return STATUS_FAILED;
    }
    candidate.moduleWidth = narrowestWidth(t, row.startElements);
    return STATUS_OK;
}

constexpr float LINEAR_MIN_HEIGHT_RATIO = 0.15f;

namespace {

// The rows of each symbology differ only in their pattern, start code and
// direction (and Code 128's stop pattern and Interleaved 2 of 5's in their
// element counts).
constexpr LinearSymbologyDescriptor code128Row(uint32_t pairSums, int32_t startElements, int32_t endElements,
                                               int32_t startCode, int32_t direction) {
    return {.startPattern = pairSums, .startElements = startElements, .endElements = endElements, .charElements = 6,
            .settingsIndex = SLOT_CODE128, .quietZone = 10, .startCode = startCode, .direction = direction,
            .decode = decodeCode128, .startTest = startTestCode128, .moduleEstimate = nullptr,
            .minHeightRatio = LINEAR_MIN_HEIGHT_RATIO};
}

constexpr LinearSymbologyDescriptor code39Row(uint32_t wideBits, int32_t direction) {
    return {.startPattern = wideBits, .startElements = 9, .endElements = 9, .charElements = 9,
            .settingsIndex = SLOT_CODE39, .quietZone = 10, .startCode = 0, .direction = direction,
            .decode = decodeCode39, .startTest = startTestReading, .moduleEstimate = estimateMeanWidth,
            .minHeightRatio = LINEAR_MIN_HEIGHT_RATIO, .startRead = readWideNarrowStart, .checkCharacter = false};
}

// The screening window of Interleaved 2 of 5 is the start pattern and the
// four tokens behind it.
constexpr LinearSymbologyDescriptor itfRow(uint32_t wideBits, int32_t startElements, int32_t endElements,
                                           int32_t direction) {
    return {.startPattern = wideBits, .startElements = startElements, .endElements = endElements,
            .charElements = 10, .settingsIndex = SLOT_ITF, .quietZone = 10, .startCode = 0, .direction = direction,
            .decode = decodeInterleaved2of5, .startTest = startTestReading, .moduleEstimate = estimatePairWidth,
            .minHeightRatio = LINEAR_MIN_HEIGHT_RATIO, .startRead = readWideNarrowStart, .secondLine = true,
            .checkCharacter = false, .screenTokens = startElements + 4, .ditherScreen = true, .borderNeedsLight = true};
}

constexpr LinearSymbologyDescriptor codabarRow(uint32_t wideBits, int32_t startCode, int32_t direction) {
    return {.startPattern = wideBits, .startElements = 7, .endElements = 7, .charElements = 7,
            .settingsIndex = SLOT_CODABAR, .quietZone = 10, .startCode = startCode, .direction = direction,
            .decode = decodeCodabar, .startTest = startTestReading, .moduleEstimate = nullptr,
            .minHeightRatio = LINEAR_MIN_HEIGHT_RATIO, .startRead = readCodabarStart, .secondLine = true,
            .checkCharacter = false};
}

constexpr LinearSymbologyDescriptor eanUpcRow(int32_t guardElements, int32_t startCode, int32_t direction) {
    return {.startPattern = 0, .startElements = guardElements, .endElements = guardElements, .charElements = 4,
            .settingsIndex = SLOT_EAN_UPC, .quietZone = 7, .startCode = startCode, .direction = direction,
            .decode = decodeEanUpc, .startTest = startTestGuard, .moduleEstimate = estimateGuardModule,
            .minHeightRatio = LINEAR_MIN_HEIGHT_RATIO};
}

} // namespace

constexpr LinearSymbologyDescriptor LINEAR_DESCRIPTORS[LINEAR_DESCRIPTOR_COUNT] = {
    // Code 128: pair sums 3 2 5 5 (start A), 3 2 3 3 (B), 3 2 3 5 (C) and
    // 3 2 2 4 (the stop pattern 2 3 3 1 1 1 2 from its far end).
    code128Row(0x6ad, 6, 7, 103, DIRECTION_FORWARD),
    code128Row(0x69b, 6, 7, 104, DIRECTION_FORWARD),
    code128Row(0x69d, 6, 7, 105, DIRECTION_FORWARD),
    code128Row(0x694, 7, 6, 106, DIRECTION_BACKWARD),
    // Code 39 '*': n w n n w n w n n, and reversed.
    code39Row(0x201040, DIRECTION_FORWARD),
    code39Row(0x41008, DIRECTION_BACKWARD),
    // Interleaved 2 of 5: the stop (wide bar, narrow space, narrow bar) met
    // first, and the start of four narrow elements.
    itfRow(1, 3, 4, DIRECTION_BACKWARD),
    itfRow(0, 4, 3, DIRECTION_FORWARD),
    // Codabar A, B, C, D (0011010, 0101001, 0001011, 0001110), then reversed.
    codabarRow(0x1a, 16, DIRECTION_FORWARD),
    codabarRow(0x29, 17, DIRECTION_FORWARD),
    codabarRow(0x0b, 18, DIRECTION_FORWARD),
    codabarRow(0x0e, 19, DIRECTION_FORWARD),
    codabarRow(0x2c, 16, DIRECTION_BACKWARD),
    codabarRow(0x4a, 17, DIRECTION_BACKWARD),
    codabarRow(0x68, 18, DIRECTION_BACKWARD),
    codabarRow(0x38, 19, DIRECTION_BACKWARD),
    // EAN/UPC: the normal guard 101, and the UPC-E end guard 010101 met first.
    eanUpcRow(3, 32, DIRECTION_ANY),
    eanUpcRow(6, 33, DIRECTION_BACKWARD),
};

namespace {

// Tokens a row's start test reads from the candidate position.
constexpr int32_t startTestReach(const LinearSymbologyDescriptor &row) {
    if (row.startTest == startTestCode128) return CODE128_ELEMENTS;
    if (row.startRead == readCodabarStart) return CODABAR_ELEMENTS;
    if (row.moduleEstimate == estimatePairWidth) return row.startElements + ITF_PAIR_ELEMENTS;
    if (row.moduleEstimate == estimateGuardModule) return row.startElements + EAN_CHARACTER_ELEMENTS;
    return row.startElements;
}

constexpr bool startTestsStayInRoom() {
    for (const LinearSymbologyDescriptor &row : LINEAR_DESCRIPTORS) {
        if (startTestReach(row) > row.startElements + row.endElements + row.charElements) return false;
    }
    return true;
}

// The dispatcher only tries a row when the shortest possible symbol
// (start + end + one character) fits in the remaining tokens; that is what
// keeps every start test inside the token array.
static_assert(startTestsStayInRoom(), "a start test reads beyond the room the dispatcher checks");

// A start pattern needs at least this many tokens behind it.
constexpr int32_t DISPATCH_TAIL_TOKENS = 4;
// A start pattern follows a quiet zone, so it is only looked for behind a
// token of at least 4 pixels; this passes over most positions inside symbols.
constexpr int64_t PRECEDING_TOKEN_MIN_WIDTH = 4000;
// At 600 dpi and more a module under 2 pixels (0.085 mm) is finer than bar
// codes are printed: such a start pattern is texture.
constexpr int32_t HIGH_RESOLUTION_DPI = 600;
constexpr int32_t HIGH_RESOLUTION_MIN_MODULE = 2000;
// The trailing test only shows that some wide light token exists behind the
// shortest possible symbol; the exact quiet zone is checked after decoding.
constexpr int32_t TRAILING_QUIET_ZONE_ALLOWANCE = 3;
constexpr int32_t DEFAULT_QUIET_ZONE_TOLERANCE = 3;

int32_t quietZoneTolerance(const DecoderContext &context) {
    return context.options != nullptr ? context.options->quietZoneTolerance : DEFAULT_QUIET_ZONE_TOLERANCE;
}

int32_t horizontalResolution(const DecoderContext &context) {
    return context.image != nullptr ? context.image->resolutionX : 0;
}

// A dark ground at the border (the edge of a label, a photo's frame) that
// cuts a quiet zone short: the light between symbol and border is at least
// a module, and the dark run that reaches the border is wider than any bar
// of a symbol could be taken for.
constexpr int64_t FRAME_MIN_LIGHT_MODULES = 1;
constexpr int64_t FRAME_MIN_DARK_MODULES = 3;

bool framedByBorder(const ScanToken *tokens, int32_t light, int32_t frame, int64_t module) {
    return tokens[light].light && !tokens[frame].light && tokens[light].width >= FRAME_MIN_LIGHT_MODULES * module &&
           tokens[frame].width >= FRAME_MIN_DARK_MODULES * module;
}

bool hasLeadingQuietZone(const ScanToken *tokens, int32_t tokenCount, int32_t index, int64_t minWidth,
                         int64_t module, bool openStart, bool needsLight) {
    int32_t lead = tokens[index].light ? index : index - 1;
    if (openStart && lead <= 0) return lead == 0 || !needsLight;
    if (openStart && !needsLight && lead == 1 && framedByBorder(tokens, 1, 0, module)) return true;
    return lead >= 0 && lead < tokenCount && tokens[lead].width >= minWidth;
}

bool hasTrailingLightToken(const ScanToken *tokens, int32_t tokenCount, int32_t from, int64_t minWidth,
                           bool openEnd) {
    if (openEnd) return true;
    for (int32_t k = from; k < tokenCount; ++k) {
        if (tokens[k].light && tokens[k].width >= minWidth) return true;
    }
    return false;
}

// The reading of the last position read, shared by the rows that read alike
// (the eight Codabar rows, the two Code 39 rows): those stand together in
// the table, so one entry serves them.
struct ReadingCache {
    int32_t index = -1; // the position read, -1 before the first
    StartReadFn read = nullptr;
    int32_t startElements = 0;
    ModuleEstimateFn moduleEstimate = nullptr;
    StartReading reading{};
};

bool passesStartTest(const ScanToken *tokens, int32_t index, const LinearSymbologyDescriptor &row,
                     ScanCandidate &candidate, ReadingCache &cache) {
    if (row.startRead == nullptr) return row.startTest(tokens, index, row, candidate) == STATUS_OK;
    if (cache.index != index || cache.read != row.startRead || cache.startElements != row.startElements ||
        cache.moduleEstimate != row.moduleEstimate) {
        cache = {index, row.startRead, row.startElements, row.moduleEstimate, row.startRead(tokens + index, row)};
    }
    if (!cache.reading.possible || cache.reading.bits != row.startPattern) return false;
    candidate.moduleWidth = cache.reading.moduleWidth;
    return true;
}

// Whether row matches at token index; the start test sets moduleWidth, and
// quietZone is set once the start pattern was accepted.
bool rowMatches(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount, int32_t index,
                const LinearSymbologyDescriptor &row, ScanCandidate &candidate, ReadingCache &cache) {
    if (!symbologyEnabled(context, row.settingsIndex)) return false;
    int32_t shortestSymbol = row.startElements + row.endElements + row.charElements;
    if (int64_t{tokenCount} - index - shortestSymbol < 0) return false;
    if (!passesStartTest(tokens, index, row, candidate, cache)) return false;
    if (horizontalResolution(context) >= HIGH_RESOLUTION_DPI && candidate.moduleWidth < HIGH_RESOLUTION_MIN_MODULE)
        return false;
    candidate.quietZone = row.quietZone;
    // The tolerance property keeps even out-of-range values: work in 64 bits.
    int64_t leading = (int64_t{row.quietZone} - quietZoneTolerance(context)) * candidate.moduleWidth;
    if (!hasLeadingQuietZone(tokens, tokenCount, index, leading, candidate.moduleWidth,
                             (candidate.openEnds & OPEN_START) != 0, row.borderNeedsLight))
        return false;
    // Nothing lies behind a symbol that would end at the line end.
    int32_t trailingFrom = index + shortestSymbol;
    int64_t trailing = int64_t{row.quietZone - TRAILING_QUIET_ZONE_ALLOWANCE} * candidate.moduleWidth;
    return hasTrailingLightToken(tokens, tokenCount, trailingFrom, trailing, (candidate.openEnds & OPEN_END) != 0);
}

void acceptRow(int32_t index, int32_t rowIndex, ScanCandidate &candidate) {
    const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[rowIndex];
    candidate.dataIndex = index + row.startElements;
    candidate.direction = row.direction;
    candidate.settingsIndex = row.settingsIndex;
    candidate.decode = row.decode;
    candidate.startCode = row.startCode;
    candidate.nextRow = rowIndex + 1;
}

} // namespace

const LinearSymbologyDescriptor *candidateRow(const ScanCandidate &candidate) {
    if (candidate.nextRow < 1 || candidate.nextRow > LINEAR_DESCRIPTOR_COUNT) return nullptr;
    return &LINEAR_DESCRIPTORS[candidate.nextRow - 1];
}

int64_t trailingTokenIndex(const ScanToken *tokens, int32_t tokenCount, const ScanCandidate &candidate) {
    int64_t e = int64_t{candidate.dataIndex} + candidate.tokensUsed;
    if (e >= 0 && e < tokenCount && !tokens[e].light) ++e;
    return e;
}

bool hasTrailingQuietZone(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                          const ScanCandidate &candidate) {
    int64_t e = trailingTokenIndex(tokens, tokenCount, candidate);
    bool openEnd = (candidate.openEnds & OPEN_END) != 0;
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    bool needsLight = row != nullptr && row->borderNeedsLight;
    if (openEnd && e == tokenCount && !needsLight) return true;
    if (e < 0 || e >= tokenCount) return false;
    if (openEnd && e == tokenCount - 1) return true;
    if (openEnd && !needsLight && e == tokenCount - 2 && framedByBorder(tokens, static_cast<int32_t>(e), tokenCount - 1, candidate.moduleWidth))
        return true;
    int64_t required = (int64_t{candidate.quietZone} - quietZoneTolerance(context)) * candidate.moduleWidth;
    return tokens[e].width >= required;
}

int32_t dispatchNextCandidate(const DecoderContext &context, int32_t tokenCount, const ScanToken *tokens,
                              ScanCandidate &candidate) {
    if (tokens == nullptr || tokenCount <= DISPATCH_TAIL_TOKENS) return 0;
    int32_t index = candidate.dataIndex > 0 ? candidate.dataIndex : 0;
    if (index >= tokenCount - DISPATCH_TAIL_TOKENS) return 0;
    // Candidates begin on a dark token.
    if (tokens[index].light) ++index;
    int32_t firstRow = candidate.nextRow > 0 ? candidate.nextRow : 0;
    ReadingCache cache;
    for (; index < tokenCount - DISPATCH_TAIL_TOKENS; index += 2, firstRow = 0) {
        // At an open start the light before the first bar may be cut short.
        bool atOpenStart = (candidate.openEnds & OPEN_START) != 0 && index <= 1;
        if (index > 0 && !atOpenStart && tokens[index - 1].width < PRECEDING_TOKEN_MIN_WIDTH) continue;
        for (int32_t r = firstRow; r < LINEAR_DESCRIPTOR_COUNT; ++r) {
            if (!rowMatches(context, tokens, tokenCount, index, LINEAR_DESCRIPTORS[r], candidate, cache)) continue;
            acceptRow(index, r, candidate);
            return 1;
        }
    }
    // Exhausted: a further call stays exhausted instead of starting over.
    candidate.nextRow = 0;
    candidate.dataIndex = index;
    return 0;
}

} // namespace vyko
