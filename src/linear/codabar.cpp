#include "linear/codabar.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/results.h"

namespace vyko {

namespace {

// A character is seven elements (bar, space, bar, space, bar, space, bar);
// characters are separated by one light gap.
constexpr int32_t CBAR_ELEMENTS = 7;
constexpr int32_t CBAR_STEP = CBAR_ELEMENTS + 1;
constexpr int32_t CBAR_PATTERN_COUNT = 1 << CBAR_ELEMENTS;

constexpr char CBAR_CHARACTERS[CODABAR_VALUE_COUNT + 1] = "0123456789-$:/.+ABCD";

// Element widths of the standard Codabar character set in value order,
// n narrow, w wide. Digits, '-' and '$' have one wide bar and one wide space;
// ':', '/', '.' and '+' three wide bars and no wide space; the start/stop
// characters A to D one wide bar and two wide spaces.
constexpr const char *CBAR_PATTERNS[CODABAR_VALUE_COUNT] = {
    "nnnnnww", "nnnnwwn", "nnnwnnw", "wwnnnnn", "nnwnnwn", "wnnnnwn", "nwnnnnw",
    "nwnnwnn", "nwwnnnn", "wnnwnnn", "nnnwwnn", "nnwwnnn", "wnnnwnw", "wnwnnnw",
    "wnwnwnn", "nnwnwnw", "nnwwnwn", "nwnwnnw", "nnnwnww", "nnnwwwn",
};

constexpr uint32_t patternFlags(const char *pattern) {
    uint32_t flags = 0;
    for (int32_t k = 0; k < CBAR_ELEMENTS; ++k) flags = (flags << 1) | (pattern[k] == 'w' ? 1u : 0u);
    return flags;
}

constexpr std::array<uint8_t, CBAR_PATTERN_COUNT> derivePatternTable() {
    std::array<uint8_t, CBAR_PATTERN_COUNT> table{};
    for (uint8_t &entry : table) entry = CODABAR_INVALID;
    for (int32_t v = 0; v < CODABAR_VALUE_COUNT; ++v) table[patternFlags(CBAR_PATTERNS[v])] = static_cast<uint8_t>(v);
    return table;
}

constexpr std::array<uint8_t, CBAR_PATTERN_COUNT> CBAR_TABLE = derivePatternTable();

// Every pattern is seven elements with one wide bar (and one or two wide
// spaces) or three wide bars (and no wide space), and no two are equal.
constexpr bool patternsAreWellFormed() {
    for (int32_t v = 0; v < CODABAR_VALUE_COUNT; ++v) {
        const char *p = CBAR_PATTERNS[v];
        int32_t wideBars = 0, wideSpaces = 0;
        for (int32_t k = 0; k < CBAR_ELEMENTS; ++k) {
            if (p[k] != 'n' && p[k] != 'w') return false;
            if (p[k] == 'w') ++(k % 2 == 0 ? wideBars : wideSpaces);
        }
        if (p[CBAR_ELEMENTS] != '\0') return false;
        bool oneWideBar = wideBars == 1 && (wideSpaces == 1 || wideSpaces == 2);
        if (!oneWideBar && !(wideBars == 3 && wideSpaces == 0)) return false;
        if (CBAR_TABLE[patternFlags(p)] != v) return false;
    }
    return true;
}

static_assert(patternsAreWellFormed());
// The start characters as the descriptor table expects them.
static_assert(CBAR_TABLE[0x1a] == 16 && CBAR_TABLE[0x29] == 17 && CBAR_TABLE[0x0b] == 18 && CBAR_TABLE[0x0e] == 19);
static_assert(CBAR_TABLE[0x03] == 0 && CBAR_TABLE[0x15] == 15);

// Settings bits of the Codabar slot.
constexpr int CBAR_OPTION_VERIFY_CHECK = 6;
constexpr int CBAR_OPTION_KEEP_CHECK = 5;
constexpr int CBAR_OPTION_KEEP_START_STOP = 4;

constexpr int32_t CBAR_CHECK_MODULUS = 16;
// No element of a character may be wider than this many narrowest ones of
// its colour: bars and spaces are classified apart, and ink spread or loss
// (printed bars a third of a module thin) shifts one colour against the
// other. Across colours the bound is looser.
constexpr int64_t CBAR_MAX_ELEMENT_RATIO = 6;
constexpr int64_t CBAR_MAX_MIXED_RATIO = 9;
// Bound on (widest - narrowest bar) against (widest - narrowest space) in a
// character with one wide bar, either way round.
constexpr int64_t CBAR_MAX_STEP_RATIO = 2;
// The floor of the spaces of a three-wide-bar character.
constexpr int64_t CBAR_SPACE_FLOOR_MARGIN = 500;
// The corners' left end: the first token of the start character.
constexpr int32_t CBAR_START_OFFSET = 7;

bool isStartStop(int32_t value) {
    return value >= CODABAR_FIRST_START_STOP && value < CODABAR_VALUE_COUNT;
}

bool isValidValue(uint8_t value) { return value < CODABAR_VALUE_COUNT; }

// eighths/10 eighths of the widest element (50 gives 5/8, 30 gives 3/8),
// rounded in the integer steps the thresholds are defined by.
int64_t widthFraction(int64_t widest, int64_t eighths) { return ((widest * eighths / 8) + 5) / 10; }

struct ElementStats {
    int64_t width[CBAR_ELEMENTS]; // in reading order
    bool light[CBAR_ELEMENTS];
    int64_t maxBar = 0, maxSpace = 0, narrowest = 0, total = 0;
    int64_t narrowestBar = 0, narrowestSpace = 0;
};

ElementStats gatherElements(const ScanToken *tokens, int32_t index, bool forward) {
    ElementStats s{};
    for (int32_t k = 0; k < CBAR_ELEMENTS; ++k) {
        const ScanToken &t = tokens[forward ? index + k : index + CBAR_ELEMENTS - 1 - k];
        s.width[k] = t.width;
        s.light[k] = t.light != 0;
        int64_t &widest = s.light[k] ? s.maxSpace : s.maxBar;
        widest = std::max(widest, s.width[k]);
        s.narrowest = k == 0 ? s.width[k] : std::min(s.narrowest, s.width[k]);
        int64_t &ownNarrowest = s.light[k] ? s.narrowestSpace : s.narrowestBar;
        ownNarrowest = k < 2 ? s.width[k] : std::min(ownNarrowest, s.width[k]);
        s.total += s.width[k];
    }
    return s;
}

// Spaces of a character with one wide bar: classified against their own
// widest, which must be of the same order as the bars' threshold.
StatusCode classifySpacesOneWideBar(const ElementStats &s, int64_t barThreshold, int32_t margin, uint32_t &flags) {
    int64_t spaceThreshold = widthFraction(s.maxSpace, 50) + margin;
    if (spaceThreshold > 2 * barThreshold || barThreshold > 2 * spaceThreshold) return STATUS_FAILED;
    // Ink spread widens the bars and narrows the spaces by the same amount,
    // so a wide element exceeds a narrow one of its colour by about the same
    // in bars and in spaces. A space widened by a crease or a speck (which
    // would turn the character into another) breaks that.
    const int64_t barStep = s.maxBar - s.narrowestBar, spaceStep = s.maxSpace - s.narrowestSpace;
    if (barStep <= 0 || spaceStep <= 0 || barStep > CBAR_MAX_STEP_RATIO * spaceStep ||
        spaceStep > CBAR_MAX_STEP_RATIO * barStep)
        return STATUS_FAILED;
    for (int32_t k = 0; k < CBAR_ELEMENTS; ++k)
        if (s.light[k] && s.width[k] > spaceThreshold) flags |= 1u << (CBAR_ELEMENTS - 1 - k);
    return STATUS_OK;
}

// Spaces of a character with three wide bars are all narrow; none may fall
// far below the widest.
StatusCode checkSpacesThreeWideBars(const ElementStats &s) {
    int64_t floor = widthFraction(s.maxSpace, 30) + CBAR_SPACE_FLOOR_MARGIN;
    for (int32_t k = 0; k < CBAR_ELEMENTS; ++k)
        if (s.light[k] && s.width[k] < floor) return STATUS_FAILED;
    return STATUS_OK;
}

// Against the mean of the characters read before it a character's width is
// bounded loosely: perspective changes the width along the symbol, and the
// mean lags behind in the direction of reading. neighbourWidthsAgree then
// holds each character to its neighbours.
bool withinReference(int64_t width, int64_t reference) {
    if (reference == 0) return true;
    return width >= reference - reference / 2 && width <= reference + reference / 2;
}

} // namespace

int32_t codabarMargin(const DecoderContext &context) {
    return context.omniActive ? CODABAR_MARGIN_OMNI : CODABAR_MARGIN_SCAN;
}

uint8_t codabarPatternValue(uint32_t flags) {
    return flags < CBAR_PATTERN_COUNT ? CBAR_TABLE[flags] : CODABAR_INVALID;
}

StatusCode readCodabarCharacter(const ScanToken *tokens, int32_t index, int32_t direction, int32_t margin,
                                int64_t referenceWidth, CodabarRead &read) {
    read = CodabarRead{CODABAR_INVALID, 0};
    ElementStats s = gatherElements(tokens, index, direction == DIRECTION_FORWARD);
    for (int32_t k = 0; k < CBAR_ELEMENTS; ++k) {
        const int64_t own = s.light[k] ? s.narrowestSpace : s.narrowestBar;
        if (s.width[k] > CBAR_MAX_ELEMENT_RATIO * own || s.width[k] > CBAR_MAX_MIXED_RATIO * s.narrowest)
            return STATUS_FAILED;
    }

    int64_t barThreshold = widthFraction(s.maxBar, 50) + margin;
    uint32_t flags = 0;
    int32_t wideBars = 0;
    for (int32_t k = 0; k < CBAR_ELEMENTS; ++k) {
        if (s.light[k] || s.width[k] <= barThreshold) continue;
        flags |= 1u << (CBAR_ELEMENTS - 1 - k);
        ++wideBars;
    }
    if (wideBars == 1) {
        if (classifySpacesOneWideBar(s, barThreshold, margin, flags) != STATUS_OK) return STATUS_FAILED;
        if (!withinReference(s.total, referenceWidth)) return STATUS_FAILED;
        read.width = s.total;
    } else if (wideBars == 3) {
        if (checkSpacesThreeWideBars(s) != STATUS_OK) return STATUS_FAILED;
    } else {
        return STATUS_FAILED;
    }
    read.value = CBAR_TABLE[flags];
    return STATUS_OK;
}

namespace {

struct CodabarValues {
    HeapArray<uint8_t> values;
    HeapArray<int64_t> widths; // of the characters with one wide bar, in reading order, as if 10 modules
    int32_t measured = 0;
    int32_t count = 0;
    int32_t end = 0; // the token after the stop character
};

// A start/stop character is 11.5 modules at the usual ratio of 2.5, the
// others 10: widths are compared as if all were 10.
int64_t asTenModules(uint8_t value, int64_t width) { return isStartStop(value) ? width * 20 / 23 : width; }

// The buffer holds the configured limit of values (at least the start and
// one more, which the limit test needs), but never more than the tokens can
// carry: the start value and one per eight tokens plus one.
std::size_t valueCapacity(int32_t limit, int32_t tokenCount) {
    int64_t fit = int64_t{tokenCount} / CBAR_STEP + 2;
    return static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(limit, 2), fit));
}

StatusCode tooLongOrFailed(int32_t count, StatusCode status) { return count <= 2 ? STATUS_FAILED : status; }

// Reads characters after the start until a start/stop character ends the
// symbol; the mean width of the characters that give one loosely bounds the
// next, and at the end each is held to its neighbours.
StatusCode readValues(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                      const DecodeRequest &request, int32_t limit, CodabarValues &run) {
    if (!run.values.allocate(valueCapacity(limit, tokenCount)) || !run.widths.allocate(run.values.count))
        return STATUS_NO_MEMORY;
    run.values[0] = static_cast<uint8_t>(request.startCode);
    run.count = 1;
    int32_t margin = codabarMargin(context);
    int64_t widthSum = 0, widthCount = 0;
    // The start character, just before the tokens, is held to its neighbour
    // as the stop character is: a symbol reads alike from either end.
    CodabarRead start{};
    if (request.dataIndex >= CBAR_START_OFFSET &&
        readCodabarCharacter(tokens, -CBAR_START_OFFSET, request.direction, margin, 0, start) == STATUS_OK &&
        start.width > 0)
        run.widths[static_cast<std::size_t>(run.measured++)] = asTenModules(start.value, start.width);
    for (int32_t i = tokens[0].light ? 1 : 0; int64_t{i} + CBAR_ELEMENTS <= tokenCount; i += CBAR_STEP) {
        if (static_cast<std::size_t>(run.count) >= run.values.count) return STATUS_FAILED;
        CodabarRead read{};
        int64_t reference = widthCount > 0 ? widthSum / widthCount : 0;
        StatusCode status = readCodabarCharacter(tokens, i, request.direction, margin, reference, read);
        run.values[run.count++] = read.value;
        if (run.count >= limit) return tooLongOrFailed(run.count, STATUS_TOO_LONG);
        if (status != STATUS_OK) return tooLongOrFailed(run.count, status);
        if (read.width > 0) {
            widthSum += read.width;
            ++widthCount;
            run.widths[static_cast<std::size_t>(run.measured++)] = asTenModules(read.value, read.width);
        }
        if (isStartStop(read.value)) {
            run.end = i + CBAR_ELEMENTS;
            const bool agree = neighbourWidthsAgree(run.widths.data, run.measured);
            return run.count < 3 || !agree ? STATUS_FAILED : STATUS_OK;
        }
    }
    return STATUS_FAILED;
}

// The standard's modulo-16 check: all values, start, stop and check
// included, sum to a multiple of 16.
bool checkCharacterVerifies(const uint8_t *values, int32_t count) {
    int32_t sum = 0;
    for (int32_t k = 0; k < count; ++k)
        if (k != count - 2) sum += values[k];
    return (CBAR_CHECK_MODULUS - sum % CBAR_CHECK_MODULUS) % CBAR_CHECK_MODULUS == values[count - 2];
}

void cornersOf(const ScanToken *tokens, const DecodeRequest &request, int32_t end, Point corners[4]) {
    const ScanToken &first = tokens[request.dataIndex >= CBAR_START_OFFSET ? -CBAR_START_OFFSET : 0];
    const ScanToken &last = tokens[end - 1];
    corners[P0] = corners[P2] = Point{first.x0, first.y0};
    corners[P1] = corners[P3] = Point{last.x1, last.y1};
}

// The data: optionally the start character, the data characters, the
// verified check character when it is to be kept, optionally the stop.
StatusCode fillSymbol(const DecoderContext &context, const uint8_t *values, int32_t count, const Point corners[4],
                      DecodedSymbol &symbol) {
    if (!isValidValue(values[0]) || !isValidValue(values[count - 1]) || !isValidValue(values[count - 2]))
        return STATUS_FAILED;
    bool verified = symbologyOption(context, SLOT_CODABAR, CBAR_OPTION_VERIFY_CHECK);
    bool keepCheck = verified && symbologyOption(context, SLOT_CODABAR, CBAR_OPTION_KEEP_CHECK);
    bool keepEnds = symbologyOption(context, SLOT_CODABAR, CBAR_OPTION_KEEP_START_STOP);
    HeapArray<uint8_t> text;
    if (!text.allocate(static_cast<std::size_t>(count) + 2)) return STATUS_NO_MEMORY;
    int32_t length = 0;
    if (keepEnds) text[length++] = CBAR_CHARACTERS[values[0]];
    int32_t lastData = verified ? count - 3 : count - 2;
    for (int32_t k = 1; k <= lastData; ++k) {
        if (!isValidValue(values[k])) return STATUS_FAILED;
        text[length++] = CBAR_CHARACTERS[values[k]];
    }
    if (keepCheck) text[length++] = CBAR_CHARACTERS[values[count - 2]];
    if (keepEnds) text[length++] = CBAR_CHARACTERS[values[count - 1]];
    return fillLinearSymbol(symbol, SYMBOLOGY_CODABAR, text.data, length, 0, corners);
}

} // namespace

StatusCode decodeCodabar(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                         DecodeRequest &request, DecodedSymbol &symbol) {
    symbolClear(symbol);
    if (tokens == nullptr || tokenCount <= 0 || context.options == nullptr || !isStartStop(request.startCode))
        return STATUS_FAILED;
    CodabarValues run;
    StatusCode status = readValues(context, tokens, tokenCount, request, context.options->maxCharacters, run);
    if (status != STATUS_OK) return status;
    symbol.tokensUsed = run.end;
    uint8_t *values = run.values.data;
    int32_t count = run.count;
    if (request.direction != DIRECTION_FORWARD) std::reverse(values, values + count);
    if (symbologyOption(context, SLOT_CODABAR, CBAR_OPTION_VERIFY_CHECK) && !checkCharacterVerifies(values, count))
        return STATUS_CHECK_FAILED;
    Point corners[4];
    cornersOf(tokens, request, run.end, corners);
    return fillSymbol(context, values, count, corners, symbol);
}

} // namespace vyko
