#include "linear/code128.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/results.h"

namespace vyko {

namespace {

// A Code 128 symbol character is six elements (bar, space, bar, space, bar,
// space) spanning 11 modules.
constexpr int32_t C128_ELEMENTS = 6;
constexpr int32_t C128_CHARACTER_MODULES = 11;
constexpr int32_t C128_VALUE_COUNT = 108;

constexpr int32_t C128_FNC1 = 102;
constexpr int32_t C128_START_A = 103;
constexpr int32_t C128_START_C = 105;
constexpr int32_t C128_STOP = 106;
constexpr int32_t C128_CHECK_MODULUS = 103;

// A start, one data character, the check character and the stop pattern.
constexpr int32_t C128_MIN_TOKENS = 19;
// From the first token of the stop character (forward) or of the reversed
// start character (backward) to the symbol's last token.
constexpr int32_t C128_TRAIL_FORWARD = 6;
constexpr int32_t C128_TRAIL_BACKWARD = 5;
// The corners' left end: the first token of the start pattern.
constexpr int32_t C128_START_OFFSET = 6;

constexpr int C128_OPTION_APPEND_CHECK = 6; // settings bit of the Code 128 slot
constexpr uint8_t C128_BYTE_GS = 29; // FNC1 outside the leading positions
constexpr uint8_t C128_EXTENDED = 128;

// Matching tolerances, in modules.
constexpr double C128_PAIR_TOLERANCE = 0.8;
constexpr double C128_BAR_TOLERANCE = 1.75;
constexpr double C128_NO_MATCH = 65536.0;

// Element widths in modules of the values 0 to 105 of ISO/IEC 15417; 106 is
// the first six elements of the stop pattern 2331112 and 107 the stop
// pattern's six elements taken from its far end.
constexpr const char *C128_WIDTHS[C128_VALUE_COUNT] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "233111", "211133",
};

// What the decoder matches: the four edge-to-similar-edge distances e1..e4
// (e_k = width_k + width_k+1) and the bar modules (widths 1, 3 and 5).
struct Code128Pattern {
    int32_t e[4];
    int32_t bars;
};

constexpr std::array<Code128Pattern, C128_VALUE_COUNT> derivePatterns() {
    std::array<Code128Pattern, C128_VALUE_COUNT> patterns{};
    for (int32_t v = 0; v < C128_VALUE_COUNT; ++v) {
        const char *w = C128_WIDTHS[v];
        for (int k = 0; k < 4; ++k) patterns[v].e[k] = (w[k] - '0') + (w[k + 1] - '0');
        patterns[v].bars = (w[0] - '0') + (w[2] - '0') + (w[4] - '0');
    }
    return patterns;
}

constexpr std::array<Code128Pattern, C128_VALUE_COUNT> C128_PATTERNS = derivePatterns();

// Every character spans 11 modules with an even number of bar modules.
constexpr bool widthsAreWellFormed() {
    for (const char *w : C128_WIDTHS) {
        int32_t sum = 0;
        for (int k = 0; k < C128_ELEMENTS; ++k) sum += w[k] - '0';
        if (sum != C128_CHARACTER_MODULES || w[C128_ELEMENTS] != '\0') return false;
    }
    for (const Code128Pattern &p : C128_PATTERNS)
        if (p.bars % 2 != 0) return false;
    return true;
}

constexpr bool patternIs(int32_t value, int32_t e1, int32_t e2, int32_t e3, int32_t e4, int32_t bars) {
    const Code128Pattern &p = C128_PATTERNS[value];
    return p.e[0] == e1 && p.e[1] == e2 && p.e[2] == e3 && p.e[3] == e4 && p.bars == bars;
}

static_assert(widthsAreWellFormed());
static_assert(patternIs(0, 3, 3, 4, 4, 6));
static_assert(patternIs(C128_START_A, 3, 2, 5, 5, 4));
static_assert(patternIs(C128_STOP, 5, 6, 4, 2, 6));
static_assert(patternIs(107, 3, 2, 2, 4, 6));

// Values 96 to 101 in each code set: what they do and, for a code set
// change, how far the set counter moves (taken modulo 4, so B + 3 is A).
enum Code128Action : uint8_t { C128_DATA, C128_FNC2, C128_FNC3, C128_FNC4, C128_SHIFT, C128_CODE_SET };

struct Code128Control {
    Code128Action action;
    int32_t setIncrement;
};

constexpr int32_t C128_SET_A = 0;
constexpr int32_t C128_SET_B = 1;
constexpr int32_t C128_SET_C = 2;
constexpr int32_t C128_FIRST_CONTROL = 96;

constexpr Code128Control C128_CONTROLS[3][6] = {
    {{C128_FNC3, 0}, {C128_FNC2, 0}, {C128_SHIFT, 0}, {C128_CODE_SET, 2}, {C128_CODE_SET, 1}, {C128_FNC4, 0}},
    {{C128_FNC3, 0}, {C128_FNC2, 0}, {C128_SHIFT, 0}, {C128_CODE_SET, 1}, {C128_FNC4, 0}, {C128_CODE_SET, 3}},
    {{C128_DATA, 0}, {C128_DATA, 0}, {C128_DATA, 0}, {C128_DATA, 0}, {C128_CODE_SET, 3}, {C128_CODE_SET, 2}},
};

// ---- Reading values ---------------------------------------------------------

// The buffer holds the configured limit of values, but never more than the
// tokens can carry (the start value, one per six tokens and the stop); the
// limit itself is still what the too-long rule compares against.
std::size_t valueCapacity(int32_t limit, int32_t tokenCount) {
    int64_t fit = int64_t{tokenCount} / C128_ELEMENTS + 2;
    return static_cast<std::size_t>(limit < fit ? limit : fit);
}

bool isStopValue(int32_t value, bool forward) {
    if (forward) return value == C128_STOP;
    return value >= C128_START_A && value <= C128_START_C;
}

struct ValueRun {
    int32_t count = 1; // values[0] is the start code
    int32_t next = 0;  // token index at which reading ended
};

// Reads characters until the stop (forward) or a start character (backward)
// is met, which is counted; running out of tokens first fails.
StatusCode readValues(const ScanToken *tokens, int32_t tokenCount, int32_t direction, int32_t limit,
                      HeapArray<int32_t> &values, ValueRun &run) {
    bool forward = direction == DIRECTION_FORWARD;
    // A character starts on a bar; read backward its last element comes first.
    bool firstIsBar = tokens[0].light == 0;
    run.next = firstIsBar == forward ? 0 : 1;
    // The last character may end with the line (a symbol at the border).
    while (run.next + C128_ELEMENTS <= tokenCount) {
        if (static_cast<std::size_t>(run.count) >= values.count) return STATUS_TOO_LONG;
        int32_t &value = values[static_cast<std::size_t>(run.count)];
        if (readCode128Character(tokens, run.next, direction, &value) != STATUS_OK) return STATUS_FAILED;
        if (isStopValue(value, forward)) {
            run.count++;
            return STATUS_OK;
        }
        if (++run.count >= limit) return STATUS_TOO_LONG;
        run.next += C128_ELEMENTS;
    }
    // Tokens that end before the stop (or the start, read backward) are a
    // cut symbol: its check character would be a guess.
    return STATUS_FAILED;
}

// ISO/IEC 15417: the check character is the start value plus each data
// value times its position, modulo 103. values[count - 2] is the check
// character, values[count - 1] the stop.
bool checkCharacterValid(const int32_t *values, int32_t count) {
    if (count < 2) return false;
    int64_t sum = values[0];
    for (int32_t k = 1; k <= count - 3; ++k) sum += int64_t{values[k]} * k;
    return sum % C128_CHECK_MODULUS == values[count - 2];
}

// ---- Values to bytes ----------------------------------------------------------

struct Code128Text {
    uint8_t *bytes;
    int32_t length;
    int32_t maxLength;
    uint32_t modifier;
};

bool emitByte(Code128Text &text, int32_t byte) {
    if (text.length >= text.maxLength) return false;
    text.bytes[text.length++] = static_cast<uint8_t>(byte);
    return true;
}

// The FNC4 state before each value: one FNC4 extends the next character, two
// in a row latch extended mode until the next pair (states 1 and 2 extend).
// A shift passes a pending FNC4 on to the character after it.
int32_t nextFnc4State(int32_t state, Code128Action previous) {
    if (previous == C128_FNC4) return (state + 1) & 3;
    if (previous == C128_SHIFT) return state & 3;
    return state & 2;
}

bool emitCharacter(Code128Text &text, int32_t set, int32_t value, bool extended) {
    if (set == C128_SET_C) return emitByte(text, '0' + value / 10) && emitByte(text, '0' + value % 10);
    int32_t byte = value + 32;
    if (set == C128_SET_A && value >= 64) byte = value - 64;
    return emitByte(text, extended ? byte + C128_EXTENDED : byte);
}

int32_t shiftedSet(int32_t set) {
    if (set == C128_SET_A) return C128_SET_B;
    return set == C128_SET_B ? C128_SET_A : set;
}

struct Code128Reader {
    int32_t set;
    int32_t fnc4;
    Code128Action previous;
};

// Handles one value at the given position (1 = the first after the start).
StatusCode convertValue(Code128Reader &reader, Code128Text &text, int32_t value, int32_t position) {
    reader.fnc4 = nextFnc4State(reader.fnc4, reader.previous);
    // ISO/IEC 15417: a shift makes the one following character of code set A
    // or B read in the other of the two sets.
    int32_t set = reader.previous == C128_SHIFT ? shiftedSet(reader.set) : reader.set;
    reader.previous = C128_DATA;
    if (value == C128_FNC1) {
        if (position <= 2) {
            text.modifier = static_cast<uint32_t>(position);
            return STATUS_OK;
        }
        return emitByte(text, C128_BYTE_GS) ? STATUS_OK : STATUS_FAILED;
    }
    // Start and stop characters have no place among the data.
    if (value < 0 || value > C128_FNC1) return STATUS_FAILED;
    Code128Control control = value < C128_FIRST_CONTROL ? Code128Control{C128_DATA, 0}
                                                        : C128_CONTROLS[set][value - C128_FIRST_CONTROL];
    if (control.action == C128_DATA) {
        bool extended = reader.fnc4 == 1 || reader.fnc4 == 2;
        return emitCharacter(text, set, value, extended) ? STATUS_OK : STATUS_FAILED;
    }
    if (control.action == C128_CODE_SET) reader.set = (set + control.setIncrement) & 3;
    reader.previous = control.action;
    return STATUS_OK;
}

// Converts values[1] up to the value before the check character.
StatusCode convertValues(const int32_t *values, int32_t count, Code128Text &text) {
    // The start value names the first code set: 103 A, 104 B, 105 C.
    if (values[0] < C128_START_A || values[0] > C128_START_C) return STATUS_FAILED;
    int32_t startSet = values[0] - C128_START_A;
    // At least one data value between the start and the check character.
    if (count < 4) return STATUS_FAILED;
    Code128Reader reader{startSet, 0, C128_DATA};
    for (int32_t k = 1; k <= count - 3; ++k) {
        StatusCode status = convertValue(reader, text, values[k], k);
        if (status != STATUS_OK) return status;
    }
    return text.length > 0 ? STATUS_OK : STATUS_FAILED;
}

// ---- Publishing ---------------------------------------------------------------

struct Code128Symbol {
    const int32_t *values;
    int32_t count;
    int32_t endToken; // the symbol's last token
};

StatusCode fillSymbol(const DecoderContext &context, const ScanToken *tokens, const Code128Symbol &symbol,
                      int32_t limit, DecodedSymbol &out) {
    HeapArray<uint8_t> bytes;
    if (!bytes.allocate(2 * static_cast<std::size_t>(symbol.count) + 4)) return STATUS_NO_MEMORY;
    Code128Text text{bytes.data, 0, 2 * symbol.count - 6, 0};
    StatusCode status = convertValues(symbol.values, symbol.count, text);
    if (status != STATUS_OK) return status;
    // The option shows the check character as one more byte, value + 32.
    if (symbologyOption(context, SLOT_CODE128, C128_OPTION_APPEND_CHECK))
        text.bytes[text.length++] = static_cast<uint8_t>(symbol.values[symbol.count - 2] + 32);
    // dataLength counts the NUL.
    if (text.length + 1 >= limit) return STATUS_TOO_LONG;
    const ScanToken &first = tokens[-C128_START_OFFSET];
    const ScanToken &last = tokens[symbol.endToken];
    Point corners[4] = {{first.x0, first.y0}, {last.x1, last.y1}, {first.x0, first.y0}, {last.x1, last.y1}};
    return fillLinearSymbol(out, SYMBOLOGY_CODE128, text.bytes, text.length, text.modifier, corners);
}

// The symbol's end counts the stop pattern's last bar once it is filled.
StatusCode returnSymbol(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                        const Code128Symbol &symbol, int32_t limit, int32_t trail, DecodedSymbol &out) {
    // A symbol whose tokens ran out before the stop ends at the last token.
    Code128Symbol placed = symbol;
    int32_t end = out.tokensUsed + trail;
    placed.endToken = end < tokenCount ? end : tokenCount - 1;
    StatusCode status = fillSymbol(context, tokens, placed, limit, out);
    if (status == STATUS_OK) out.tokensUsed = end;
    return status;
}

// The sum of the four pair deviations from a pattern, or C128_NO_MATCH when
// a pair is 0.8 modules or more off or the bars are 1.75 modules or more off.
double patternDistance(const double e[4], double bars, const Code128Pattern &pattern) {
    if (std::fabs(bars - pattern.bars) >= C128_BAR_TOLERANCE) return C128_NO_MATCH;
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        double d = std::fabs(e[k] - pattern.e[k]);
        if (d >= C128_PAIR_TOLERANCE) return C128_NO_MATCH;
        sum += d;
    }
    return sum;
}

} // namespace

StatusCode readCode128Character(const ScanToken *tokens, int32_t index, int32_t direction, int32_t *valueOut) {
    if (tokens == nullptr || valueOut == nullptr || index < 0) return STATUS_FAILED;
    int64_t widths[C128_ELEMENTS];
    int64_t total = 0;
    for (int32_t k = 0; k < C128_ELEMENTS; ++k) {
        widths[k] = tokens[index + (direction == DIRECTION_FORWARD ? k : C128_ELEMENTS - 1 - k)].width;
        total += widths[k];
    }
    if (total < 1) return STATUS_FAILED;
    double scale = static_cast<double>(C128_CHARACTER_MODULES) / static_cast<double>(total);
    double e[4];
    for (int k = 0; k < 4; ++k) e[k] = static_cast<double>(widths[k] + widths[k + 1]) * scale;
    double bars = static_cast<double>(widths[0] + widths[2] + widths[4]) * scale;
    int32_t best = -1;
    double bestSum = C128_NO_MATCH;
    for (int32_t v = 0; v < C128_VALUE_COUNT; ++v) {
        double sum = patternDistance(e, bars, C128_PATTERNS[v]);
        // Strictly smaller: on equal sums the lower value stays.
        if (sum < bestSum) {
            best = v;
            bestSum = sum;
        }
    }
    if (best < 0) return STATUS_FAILED;
    *valueOut = best;
    return STATUS_OK;
}

StatusCode decodeCode128(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                         DecodeRequest &request, DecodedSymbol &symbol) {
    symbolClear(symbol);
    if (tokens == nullptr || tokenCount < C128_MIN_TOKENS || context.options == nullptr) return STATUS_FAILED;
    // Even the start value alone reaches a limit below 2.
    int32_t limit = context.options->maxCharacters;
    if (limit < 2) return STATUS_TOO_LONG;
    HeapArray<int32_t> values;
    if (!values.allocate(valueCapacity(limit, tokenCount))) return STATUS_NO_MEMORY;
    values[0] = request.startCode;
    ValueRun run;
    StatusCode status = readValues(tokens, tokenCount, request.direction, limit, values, run);
    // A character that cannot be read leaves tokensUsed at it, so that a
    // symbol read far before failing can be read again on tokens rebuilt
    // from the profile (as Code 39 does).
    symbol.tokensUsed = run.next;
    if (status != STATUS_OK) return status;
    bool forward = request.direction == DIRECTION_FORWARD;
    if (!forward) std::reverse(values.data, values.data + run.count);
    if (!checkCharacterValid(values.data, run.count)) return STATUS_CHECK_FAILED;
    Code128Symbol read{values.data, run.count, 0};
    return returnSymbol(context, tokens, tokenCount, read, limit, forward ? C128_TRAIL_FORWARD : C128_TRAIL_BACKWARD,
                        symbol);
}

} // namespace vyko
