#include "linear/itf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/memory.h"
#include "core/results.h"

namespace vyko {

namespace {

// A digit pair is ten elements: the first digit in the five bars, the second
// in the five interleaved spaces, two of each five wide.
constexpr int32_t ITF_PAIR_ELEMENTS = 10;
constexpr int32_t ITF_DIGIT_ELEMENTS = 5;
constexpr int32_t ITF_WIDE_PER_DIGIT = 2;
// A pair is read together with the three tokens behind it and one more (the
// quiet zone forward, the last element of the mirrored start backward).
constexpr int32_t ITF_PAIR_REACH = 13;
// From the last pair's first token to the symbol's last token: the stop
// pattern (3 elements) forward, the mirrored start pattern (4) backward.
constexpr int32_t ITF_LAST_TOKEN_FORWARD = 12;
constexpr int32_t ITF_LAST_TOKEN_BACKWARD = 13;
// The corners' left end: the first token of the start pattern forward, of
// the stop pattern met first backward.
constexpr int32_t ITF_START_OFFSET_FORWARD = 4;
constexpr int32_t ITF_START_OFFSET_BACKWARD = 3;

constexpr int ITF_OPTION_VERIFY_CHECK = 6; // settings bits of the ITF slot
constexpr int ITF_OPTION_KEEP_CHECK = 4;
constexpr uint32_t ITF_MODIFIER_CHECKED = 1;

// Wide flags of the first four elements of a digit (first element in bit 3)
// to the digit: NNWWN 0, WNNNW 1, NWNNW 2, WWNNN 3, NNWNW 4, WNWNN 5,
// NWWNN 6, NNNWW 7, WNNWN 8, NWNWN 9; -1 for every other value.
constexpr int8_t ITF_DIGITS[16] = {-1, 7, 4, 0, 2, 9, 6, -1, 1, 8, 5, -1, 3, -1, -1, -1};

// The standard allows wide elements of 2.0 to 3.0 narrow ones (2.2 below a
// narrow element of 0.5 mm); measured widths are accepted from 1.8 to 3.4.
constexpr int64_t ITF_RATIO_MIN_MILLI = 1800;
constexpr int64_t ITF_RATIO_MAX_MILLI = 3400;
// An element this many times as wide as the narrowest of the other kind
// means that elements of that kind have vanished or merged.
constexpr int64_t ITF_COLLAPSE_FACTOR = 5;
// The stop pattern's wide bar must not be wider than this many of its
// narrow elements (the rule of the start test).
constexpr int64_t ITF_STOP_WIDE_LIMIT = 8;
// A quiet zone is wider than this many narrow/wide thresholds, that is
// wider than any element inside a symbol.
constexpr int64_t ITF_QUIET_THRESHOLDS = 2;
constexpr int64_t ITF_BORDER_LIGHT_THIRDS = 3;

// ---- The pair reader ----------------------------------------------------------

// The widths of one kind (bars or spaces) of a pair, split into the two
// widest (wide) and the other three (narrow).
struct DigitWidths {
    int64_t width[ITF_DIGIT_ELEMENTS];
    uint32_t wideFlags; // first element in bit 4
    int64_t minWide, maxWide, minNarrow, maxNarrow;
    int64_t wideSum, narrowSum;
};

// The two widest elements are the wide ones; of equal widths the earlier one
// ranks first.
void classifyDigit(DigitWidths &d) {
    int32_t order[ITF_DIGIT_ELEMENTS] = {0, 1, 2, 3, 4};
    for (int32_t a = 1; a < ITF_DIGIT_ELEMENTS; ++a)
        for (int32_t b = a; b > 0 && d.width[order[b]] > d.width[order[b - 1]]; --b) {
            int32_t keep = order[b];
            order[b] = order[b - 1];
            order[b - 1] = keep;
        }
    d.wideFlags = 0;
    for (int32_t k = 0; k < ITF_WIDE_PER_DIGIT; ++k) d.wideFlags |= 1u << (ITF_DIGIT_ELEMENTS - 1 - order[k]);
    d.maxWide = d.width[order[0]];
    d.minWide = d.width[order[ITF_WIDE_PER_DIGIT - 1]];
    d.maxNarrow = d.width[order[ITF_WIDE_PER_DIGIT]];
    d.minNarrow = d.width[order[ITF_DIGIT_ELEMENTS - 1]];
    d.wideSum = d.maxWide + d.minWide;
    d.narrowSum = 0;
    for (int32_t k = ITF_WIDE_PER_DIGIT; k < ITF_DIGIT_ELEMENTS; ++k) d.narrowSum += d.width[order[k]];
}

int32_t digitOf(const DigitWidths &d) { return ITF_DIGITS[d.wideFlags >> 1]; }

// Loads the ten elements in reading order: bars at even, spaces at odd
// positions. Refuses tokens whose colours or widths cannot be a pair.
bool loadPair(const ScanToken *tokens, int32_t index, int32_t direction, DigitWidths &bars, DigitWidths &spaces) {
    bool forward = direction == DIRECTION_FORWARD;
    for (int32_t k = 0; k < ITF_PAIR_ELEMENTS; ++k) {
        const ScanToken &t = tokens[index + (forward ? k : ITF_PAIR_ELEMENTS - 1 - k)];
        bool space = (k & 1) != 0;
        if (t.width < 1 || (t.light != 0) != space) return false;
        (space ? spaces : bars).width[k / 2] = t.width;
    }
    classifyDigit(bars);
    classifyDigit(spaces);
    return true;
}

// On bitonal images thin elements lose whole pixels; before the collapse
// test the smaller width is raised, with k = resolutionX / 200, by 3000 k
// when below 1500 k and by 2000 k when below 2999 k.
int64_t raisedForBitonal(int64_t width, const ItfReadParams &params) {
    if (params.bitonal == 0) return width;
    int64_t resolution = params.resolutionX;
    if (width * 200 < 1500 * resolution) return width + 3000 * resolution / 200;
    if (width * 200 < 2999 * resolution) return width + 2000 * resolution / 200;
    return width;
}

// Print growth widens bars and narrows spaces by the same amount, so the
// tests combine both kinds (the mean wide and the mean narrow width are then
// free of it) or compare widths of one kind only.
bool pairPlausible(const DigitWidths &bars, const DigitWidths &spaces, const ItfReadParams &params) {
    // Mean wide over mean narrow: (wide / 4) / (narrow / 6).
    int64_t wide = bars.wideSum + spaces.wideSum;
    int64_t narrow = bars.narrowSum + spaces.narrowSum;
    if (1000 * 6 * wide < ITF_RATIO_MIN_MILLI * 4 * narrow) return false;
    if (1000 * 6 * wide > ITF_RATIO_MAX_MILLI * 4 * narrow) return false;
    // Within each kind the two classes stay apart, and each stays together,
    // by half the nominal difference between a wide and a narrow element
    // (wide / 4 - narrow / 6, here scaled by 48).
    int64_t halfGap = 6 * wide - 4 * narrow;
    for (const DigitWidths *d : {&bars, &spaces}) {
        if (48 * (d->minWide - d->maxNarrow) < halfGap) return false;
        if (48 * (d->maxWide - d->minWide) > halfGap) return false;
        if (48 * (d->maxNarrow - d->minNarrow) > halfGap) return false;
    }
    if (bars.minNarrow > ITF_COLLAPSE_FACTOR * raisedForBitonal(spaces.minNarrow, params)) return false;
    if (spaces.minNarrow > ITF_COLLAPSE_FACTOR * raisedForBitonal(bars.minNarrow, params)) return false;
    return true;
}

// The narrow/wide threshold of the elements around a pair: 7/64 of the
// pair's width lies between a narrow and a wide element for ratios of 2 to 3
// (the threshold the start test uses).
int64_t pairThreshold(const ScanToken *tokens, int32_t index) {
    int64_t sum = 0;
    for (int32_t k = 0; k < ITF_PAIR_ELEMENTS; ++k) sum += tokens[index + k].width;
    return (sum * 7) >> 6;
}

// A run of elements in token order: its first colour and which are wide
// (bit k for element k).
struct ItfPattern {
    int32_t count;
    bool firstLight;
    uint32_t wideMask;
};

// Wide bar, narrow space, narrow bar.
constexpr ItfPattern ITF_STOP = {.count = 3, .firstLight = false, .wideMask = 1u};
// Four narrow elements, space first, and what the pair reader sees of it.
constexpr ItfPattern ITF_START_MIRRORED = {.count = 4, .firstLight = true, .wideMask = 0u};
constexpr ItfPattern ITF_START_MIRRORED_HEAD = {.count = 3, .firstLight = true, .wideMask = 0u};

bool matchesPattern(const ScanToken *t, const ItfPattern &pattern, int64_t threshold) {
    int64_t narrowest = INT64_MAX;
    for (int32_t k = 0; k < pattern.count; ++k) narrowest = t[k].width < narrowest ? t[k].width : narrowest;
    if (narrowest < 1) return false;
    for (int32_t k = 0; k < pattern.count; ++k) {
        bool light = pattern.firstLight != ((k & 1) != 0);
        bool wide = t[k].width > threshold;
        if ((t[k].light != 0) != light) return false;
        if (wide != (((pattern.wideMask >> k) & 1u) != 0)) return false;
        if (wide && t[k].width > ITF_STOP_WIDE_LIMIT * narrowest) return false;
    }
    return true;
}

ItfReadParams paramsOf(const DecoderContext &context, const DecodeRequest &request) {
    return {request.bitonal, context.image != nullptr ? context.image->resolutionX : 0};
}

// ---- The symbol -----------------------------------------------------------------

// The digits read so far; backward the digits of each pair are stored in
// reverse, so that reversing the whole string at the end restores them.
struct DigitString {
    HeapArray<uint8_t> bytes;
    int32_t count = 0;
    int32_t limit = 0; // the configured maxCharacters
};

// Room for every digit the tokens can hold, and never more than the
// configured limit, whatever value is stored there (the fill adds the NUL).
std::size_t digitCapacity(int32_t limit, int32_t tokenCount) {
    int64_t fit = 2 * (int64_t{tokenCount} / ITF_PAIR_ELEMENTS) + 3;
    int64_t capacity = limit < fit ? limit : fit;
    return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

// A symbol with maxCharacters digits or more is refused.
StatusCode appendPair(DigitString &digits, int32_t pair, bool backward) {
    if (int64_t{digits.count} + 2 >= digits.limit) return STATUS_TOO_LONG;
    if (static_cast<std::size_t>(digits.count) + 2 >= digits.bytes.count) return STATUS_FAILED;
    uint8_t high = static_cast<uint8_t>('0' + ((pair >> 4) & 0xf));
    uint8_t low = static_cast<uint8_t>('0' + (pair & 0xf));
    digits.bytes[static_cast<std::size_t>(digits.count++)] = backward ? low : high;
    digits.bytes[static_cast<std::size_t>(digits.count++)] = backward ? high : low;
    return STATUS_OK;
}

// Inside a symbol a pair may begin with a wide bar and two narrow elements,
// or (backward) with narrow elements, just like the end of the symbol; what
// only the end has behind it is the quiet zone.
// At an open line end the border stands in for the quiet zone, with some
// two thirds of a narrow element of light before it (a third of the
// narrow/wide threshold): a line cut through a bar has none.
bool endConfirmed(const ScanToken *tokens, int32_t tokenCount, int32_t pairIndex, bool forward, bool openEnd) {
    int64_t threshold = pairThreshold(tokens, pairIndex);
    int32_t quiet = pairIndex + ITF_PAIR_ELEMENTS + (forward ? ITF_STOP.count : ITF_START_MIRRORED.count);
    if (!forward && !matchesPattern(tokens + pairIndex + ITF_PAIR_ELEMENTS, ITF_START_MIRRORED, threshold))
        return false;
    if (quiet >= tokenCount || tokens[quiet].light == 0) return false;
    if (openEnd && quiet == tokenCount - 1) return ITF_BORDER_LIGHT_THIRDS * tokens[quiet].width > threshold;
    return tokens[quiet].width > ITF_QUIET_THRESHOLDS * threshold;
}

struct PairRun {
    int32_t next = 0;     // where reading stopped
    int32_t lastPair = 0; // first token of the last pair, the one before the end
};

// Reads pairs until one is followed by the end of the symbol; that pair is
// written too. Running out of tokens or meeting a bad pair fails.
StatusCode readPairs(const ItfReadParams &params, const ScanToken *tokens, int32_t tokenCount, bool forward,
                     bool openEnd, DigitString &digits, PairRun &run) {
    int32_t direction = forward ? DIRECTION_FORWARD : DIRECTION_BACKWARD;
    // A pair starts on a bar; read backward its last element comes first.
    run.next = (tokens[0].light == 0) == forward ? 0 : 1;
    while (run.next + ITF_PAIR_REACH < tokenCount) {
        int32_t pair = 0;
        bool stop = false;
        if (readDigitPair(tokens, run.next, direction, params, &pair, &stop) != STATUS_OK) return STATUS_FAILED;
        StatusCode status = appendPair(digits, pair, !forward);
        if (status != STATUS_OK) return status;
        if (stop && endConfirmed(tokens, tokenCount, run.next, forward, openEnd)) {
            run.lastPair = run.next;
            return STATUS_OK;
        }
        run.next += ITF_PAIR_ELEMENTS;
    }
    return STATUS_FAILED;
}

// USS / ISO/IEC 16390 modulo 10: from the right, the data digits are
// weighted 3, 1, 3, ...; the check digit brings the sum to a multiple of 10.
bool checkDigitValid(const DigitString &digits) {
    if (digits.count < 2) return false;
    int32_t sum = 0;
    for (int32_t k = digits.count - 2, weight = 3; k >= 0; --k, weight = 4 - weight)
        sum = (sum + weight * (digits.bytes[static_cast<std::size_t>(k)] - '0')) % 10;
    return (10 - sum) % 10 == digits.bytes[static_cast<std::size_t>(digits.count - 1)] - '0';
}

StatusCode fillSymbol(const DecoderContext &context, const ScanToken *tokens, const DigitString &digits,
                      bool forward, bool verified, DecodedSymbol &symbol) {
    // A verified check digit is dropped unless it is to be kept.
    bool dropCheck = verified && !symbologyOption(context, SLOT_ITF, ITF_OPTION_KEEP_CHECK);
    int32_t length = dropCheck ? digits.count - 1 : digits.count;
    const ScanToken &first = tokens[-(forward ? ITF_START_OFFSET_FORWARD : ITF_START_OFFSET_BACKWARD)];
    const ScanToken &last = tokens[symbol.tokensUsed];
    Point corners[4] = {{first.x0, first.y0}, {last.x1, last.y1}, {first.x0, first.y0}, {last.x1, last.y1}};
    return fillLinearSymbol(symbol, SYMBOLOGY_ITF, digits.bytes.data, length, verified ? ITF_MODIFIER_CHECKED : 0,
                            corners);
}

} // namespace

StatusCode readDigitPair(const ScanToken *tokens, int32_t index, int32_t direction, const ItfReadParams &params,
                         int32_t *pairOut, bool *stopFound) {
    if (tokens == nullptr || pairOut == nullptr || stopFound == nullptr || index < 0) return STATUS_FAILED;
    if (direction != DIRECTION_FORWARD && direction != DIRECTION_BACKWARD) return STATUS_FAILED;
    DigitWidths bars{}, spaces{};
    if (!loadPair(tokens, index, direction, bars, spaces)) return STATUS_FAILED;
    int32_t first = digitOf(bars), second = digitOf(spaces);
    if (first < 0 || second < 0 || !pairPlausible(bars, spaces, params)) return STATUS_FAILED;
    const ItfPattern &end = direction == DIRECTION_FORWARD ? ITF_STOP : ITF_START_MIRRORED_HEAD;
    *stopFound = matchesPattern(tokens + index + ITF_PAIR_ELEMENTS, end, pairThreshold(tokens, index));
    *pairOut = (first << 4) | second;
    return STATUS_OK;
}

StatusCode readDigitPair(const ScanToken *tokens, int32_t index, int32_t direction, int32_t *pairOut,
                         bool *stopFound) {
    return readDigitPair(tokens, index, direction, ItfReadParams{0, 0}, pairOut, stopFound);
}

StatusCode decodeInterleaved2of5(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                                 DecodeRequest &request, DecodedSymbol &symbol) {
    symbolClear(symbol);
    if (tokens == nullptr || tokenCount < 1 || context.options == nullptr) return STATUS_FAILED;
    if (request.direction != DIRECTION_FORWARD && request.direction != DIRECTION_BACKWARD) return STATUS_FAILED;
    bool forward = request.direction == DIRECTION_FORWARD;
    DigitString digits;
    digits.limit = context.options->maxCharacters;
    if (!digits.bytes.allocate(digitCapacity(digits.limit, tokenCount))) return STATUS_NO_MEMORY;
    PairRun run;
    StatusCode status = readPairs(paramsOf(context, request), tokens, tokenCount, forward,
                                  (request.openEnds & OPEN_END) != 0, digits, run);
    if (status != STATUS_OK) {
        symbol.tokensUsed = run.next;
        return status;
    }
    symbol.tokensUsed = run.lastPair + (forward ? ITF_LAST_TOKEN_FORWARD : ITF_LAST_TOKEN_BACKWARD);
    if (!forward) std::reverse(digits.bytes.data, digits.bytes.data + digits.count);
    bool verify = symbologyOption(context, SLOT_ITF, ITF_OPTION_VERIFY_CHECK);
    if (verify && !checkDigitValid(digits)) return STATUS_CHECK_FAILED;
    return fillSymbol(context, tokens, digits, forward, verify, symbol);
}

} // namespace vyko
