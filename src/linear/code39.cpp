#include "linear/code39.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/results.h"

namespace vyko {

namespace {

// A Code 39 character is nine elements (five bars, four spaces), three of
// them wide; an intercharacter gap separates it from the next one.
constexpr int32_t C39_ELEMENTS = 9;
constexpr int32_t C39_CHARACTER_STEP = C39_ELEMENTS + 1;
constexpr int32_t C39_VALUE_COUNT = 44;
constexpr int32_t C39_PATTERN_COUNT = 1 << C39_ELEMENTS;
constexpr int32_t C39_WIDE_ELEMENTS = 3;
constexpr int32_t C39_CHECK_MODULUS = 43;
// An element is wide when it exceeds the character's mean width by more than
// half a pixel (thousandths of a pixel).
constexpr int64_t C39_WIDE_MARGIN = 500;

// Settings bits of the Code 39 slot.
constexpr int C39_OPTION_VERIFY_CHECK = 6;
constexpr int C39_OPTION_FULL_ASCII = 5;
constexpr int C39_OPTION_KEEP_CHECK = 4;
constexpr int C39_OPTION_START_STOP = 3;
constexpr int C39_OPTION_CODE32 = 2;

constexpr uint32_t C39_MODIFIER_CHECKED = 1u << 0;
constexpr uint32_t C39_MODIFIER_FULL_ASCII = 1u << 2;
constexpr uint32_t C39_MODIFIER_CODE32 = 1u << 3;

// The characters of values 0 to 43.
constexpr char C39_CHARACTERS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
static_assert(sizeof(C39_CHARACTERS) == C39_VALUE_COUNT + 1);

// ISO/IEC 16388 character patterns, elements in order bar, space, bar, ...,
// 'w' wide and 'n' narrow.
constexpr const char *C39_PATTERNS[C39_VALUE_COUNT] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", // 0 1 2 3 4
    "wnnwwnnnn", "nnwwwnnnn", "nnnwnnwnw", "wnnwnnwnn", "nnwwnnwnn", // 5 6 7 8 9
    "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw", "wnnnwwnnn", // A B C D E
    "nnwnwwnnn", "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn", // F G H I J
    "wnnnnnnww", "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww", "wnnnwnnwn", // K L M N O
    "nnwnwnnwn", "nnnnnnwww", "wnnnnnwwn", "nnwnnnwwn", "nnnnwnwwn", // P Q R S T
    "wwnnnnnnw", "nwwnnnnnw", "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn", // U V W X Y
    "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn", // Z - . space $
    "nwnwnnnwn", "nwnnnwnwn", "nnnwnwnwn", "nwnnwnwnn",              // / + % *
};

constexpr uint32_t patternFlags(const char *pattern) {
    uint32_t flags = 0;
    for (int32_t k = 0; k < C39_ELEMENTS; ++k) flags = (flags << 1) | (pattern[k] == 'w' ? 1u : 0u);
    return flags;
}

// The nine wide flags, first element in the highest bit, to the value.
constexpr std::array<uint8_t, C39_PATTERN_COUNT> buildPatternTable() {
    std::array<uint8_t, C39_PATTERN_COUNT> table{};
    for (uint8_t &entry : table) entry = static_cast<uint8_t>(CODE39_INVALID);
    for (int32_t v = 0; v < C39_VALUE_COUNT; ++v) table[patternFlags(C39_PATTERNS[v])] = static_cast<uint8_t>(v);
    return table;
}

constexpr std::array<uint8_t, C39_PATTERN_COUNT> C39_PATTERN_TABLE = buildPatternTable();

// Nine elements, three of them wide, and no two characters alike.
constexpr bool patternsAreWellFormed() {
    for (int32_t v = 0; v < C39_VALUE_COUNT; ++v) {
        const char *p = C39_PATTERNS[v];
        int32_t wide = 0;
        for (int32_t k = 0; k < C39_ELEMENTS; ++k) {
            if (p[k] != 'w' && p[k] != 'n') return false;
            wide += p[k] == 'w' ? 1 : 0;
        }
        if (p[C39_ELEMENTS] != '\0' || wide != C39_WIDE_ELEMENTS) return false;
        if (C39_PATTERN_TABLE[patternFlags(p)] != v) return false;
    }
    return true;
}

static_assert(patternsAreWellFormed());
// The start/stop character as the dispatcher's start tests expect it.
static_assert(C39_PATTERN_TABLE[0b010010100] == CODE39_START_STOP);

// ---- Reading values ---------------------------------------------------------

struct ValueRun {
    int32_t count = 0;                     // data characters, the check character included
    int32_t next = 0;                      // token index at which reading ended
    int32_t terminator = CODE39_INVALID;   // the value that ended the loop
};

// The buffer holds the configured limit of values, but never more than the
// tokens can carry (one per ten tokens); the limit itself is what the
// too-long rule compares against.
std::size_t valueCapacity(int32_t limit, int32_t tokenCount) {
    int64_t fit = int64_t{tokenCount} / C39_CHARACTER_STEP + 2;
    int64_t wanted = limit < 1 ? 1 : limit;
    return static_cast<std::size_t>(wanted < fit ? wanted : fit);
}

// Reads characters from run.next until the stop character or an invalid
// pattern ends the symbol or the tokens run out.
StatusCode readValues(const ScanToken *tokens, int32_t tokenCount, int32_t direction, int32_t limit,
                      HeapArray<int32_t> &values, ValueRun &run) {
    while (int64_t{run.next} + C39_ELEMENTS <= tokenCount) {
        int32_t value = CODE39_INVALID;
        if (readCode39Character(tokens, run.next, direction, &value) != STATUS_OK) return STATUS_FAILED;
        if (value == CODE39_INVALID || value == CODE39_START_STOP) {
            run.terminator = value;
            return STATUS_OK;
        }
        values[static_cast<std::size_t>(run.count++)] = value;
        if (run.count >= limit) return STATUS_TOO_LONG;
        run.next += C39_CHARACTER_STEP;
    }
    return STATUS_OK;
}

// ISO/IEC 16388: the check character is the sum of the data values modulo 43.
bool checkCharacterValid(const int32_t *values, int32_t count) {
    int64_t sum = 0;
    for (int32_t k = 0; k < count - 1; ++k) sum += values[k];
    return sum % C39_CHECK_MODULUS == values[count - 1];
}

// ---- Full ASCII -------------------------------------------------------------

// "%A" to "%Z": the control and punctuation characters outside the "$" and
// "+" groups; -1 for a character that is no letter.
int32_t percentPair(uint8_t c) {
    if (c >= 'A' && c <= 'E') return c - 'A' + 27;
    if (c >= 'F' && c <= 'J') return c - 'F' + 59;
    if (c >= 'K' && c <= 'O') return c - 'K' + 91;
    if (c >= 'P' && c <= 'T') return c - 'P' + 123;
    if (c == 'U') return 0;
    if (c == 'V') return 64;
    if (c == 'W') return 96;
    if (c >= 'X' && c <= 'Z') return 127;
    return -1;
}

// "/A" to "/L" and "/O", "/Z": punctuation; every other pair is undefined.
int32_t slashPair(uint8_t c) {
    if (c >= 'A' && c <= 'L') return c - 'A' + 33;
    if (c == 'O') return 47;
    if (c == 'Z') return 58;
    return -1;
}

bool isShift(uint8_t c) { return c == '$' || c == '%' || c == '+' || c == '/'; }

// The byte that a shift character and its partner stand for, -1 if none.
int32_t fullAsciiPair(uint8_t shift, uint8_t c) {
    switch (shift) {
    case '$': return (c - 64) & 0xff;
    case '+': return (c + 32) & 0xff;
    case '%': return percentPair(c);
    default: return slashPair(c);
    }
}

// Translates the text in place, left to right; a shift character must have
// a partner that forms a defined pair. Returns the new length, -1 on failure.
int32_t translateFullAscii(uint8_t *text, int32_t length) {
    int32_t out = 0;
    for (int32_t in = 0; in < length; ++in) {
        uint8_t c = text[in];
        if (!isShift(c)) {
            text[out++] = c;
            continue;
        }
        if (in + 1 >= length) return -1;
        int32_t byte = fullAsciiPair(c, text[++in]);
        if (byte < 0) return -1;
        text[out++] = static_cast<uint8_t>(byte);
    }
    text[out] = 0;
    return out;
}

// ---- Code 32 -------------------------------------------------------------------

// Code 32, the Italian pharmaceutical code, is Code 39 with six characters
// of a base-32 alphabet (digits and consonants) that carry a nine-digit
// number: eight digits and a check digit. It is reported as 'A' and the
// nine digits, as printed beneath the bars. Ordinary Code 39 data can look
// the same, so it is read so only on request.
constexpr char C32_ALPHABET[] = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";
constexpr int32_t C32_CHARACTERS = 6;
constexpr int32_t C32_DIGITS = 9;
constexpr int64_t C32_LIMIT = 1000000000;

// The base-32 digit of each Code 39 value, -1 outside the alphabet.
constexpr std::array<int8_t, C39_VALUE_COUNT> buildCode32Digits() {
    std::array<int8_t, C39_VALUE_COUNT> digits{};
    for (int32_t v = 0; v < C39_VALUE_COUNT; ++v) {
        digits[v] = -1;
        for (int32_t d = 0; d < 32; ++d)
            if (C32_ALPHABET[d] == C39_CHARACTERS[v]) digits[v] = static_cast<int8_t>(d);
    }
    return digits;
}

constexpr std::array<int8_t, C39_VALUE_COUNT> C32_DIGIT_OF = buildCode32Digits();

// The check digit: the digits in odd positions as they are, those in even
// positions doubled with the digits of the product added, the sum modulo 10.
bool code32CheckValid(const uint8_t *digits) {
    int32_t sum = 0;
    for (int32_t k = 0; k < C32_DIGITS - 1; ++k) {
        int32_t d = digits[k];
        if (k % 2 == 1) d = 2 * d / 10 + 2 * d % 10;
        sum += d;
    }
    return sum % 10 == digits[C32_DIGITS - 1];
}

// The nine digits the six values carry; false when they are no Code 32.
bool code32Digits(const int32_t *values, int32_t count, uint8_t *digits) {
    if (count != C32_CHARACTERS) return false;
    int64_t number = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (values[k] < 0 || values[k] >= C39_VALUE_COUNT || C32_DIGIT_OF[values[k]] < 0) return false;
        number = number * 32 + C32_DIGIT_OF[values[k]];
    }
    if (number >= C32_LIMIT) return false;
    for (int32_t k = C32_DIGITS - 1; k >= 0; --k, number /= 10) digits[k] = static_cast<uint8_t>(number % 10);
    return code32CheckValid(digits);
}

// ---- Publishing ---------------------------------------------------------------

struct Code39Options {
    bool verifyCheck;
    bool fullAscii;
    bool keepCheck;
    bool startStop;
    bool code32;
};

Code39Options readOptions(const DecoderContext &context) {
    return {symbologyOption(context, SLOT_CODE39, C39_OPTION_VERIFY_CHECK),
            symbologyOption(context, SLOT_CODE39, C39_OPTION_FULL_ASCII),
            symbologyOption(context, SLOT_CODE39, C39_OPTION_KEEP_CHECK),
            symbologyOption(context, SLOT_CODE39, C39_OPTION_START_STOP),
            symbologyOption(context, SLOT_CODE39, C39_OPTION_CODE32)};
}

// The characters of the values, with the check character unless it was
// verified and is not to be kept, framed by `*` on request; at most
// count + 3 bytes with the NUL.
int32_t composeText(const int32_t *values, int32_t count, const Code39Options &options, uint8_t *text) {
    int32_t length = 0;
    if (options.startStop) text[length++] = '*';
    for (int32_t k = 0; k < count - 1; ++k) text[length++] = static_cast<uint8_t>(C39_CHARACTERS[values[k]]);
    if (!options.verifyCheck || options.keepCheck)
        text[length++] = static_cast<uint8_t>(C39_CHARACTERS[values[count - 1]]);
    if (options.startStop) text[length++] = '*';
    text[length] = 0;
    return length;
}

struct Code39Symbol {
    const int32_t *values;
    int32_t count;
    uint32_t modifier;
    Point left;  // first pixel of the start character
    Point right; // last pixel of the stop character
};

// A failure leaves the symbol empty but for the tokens it used.
StatusCode fillSymbol(const Code39Symbol &symbol, const Code39Options &options, DecodedSymbol &out) {
    Point corners[4] = {symbol.left, symbol.right, symbol.left, symbol.right};
    // A Code 32 carries no Code 39 check character: with the check option
    // the symbol is read as Code 39.
    uint8_t code32[C32_DIGITS + 1] = {'A'};
    if (options.code32 && !options.verifyCheck && code32Digits(symbol.values, symbol.count, code32 + 1)) {
        for (int32_t k = 1; k <= C32_DIGITS; ++k) code32[k] = static_cast<uint8_t>('0' + code32[k]);
        return fillLinearSymbol(out, SYMBOLOGY_CODE39, code32, C32_DIGITS + 1, symbol.modifier | C39_MODIFIER_CODE32,
                                corners);
    }
    HeapArray<uint8_t> text;
    if (!text.allocate(static_cast<std::size_t>(symbol.count) + 4)) return STATUS_NO_MEMORY;
    int32_t length = composeText(symbol.values, symbol.count, options, text.data);
    uint32_t modifier = symbol.modifier;
    if (options.fullAscii) {
        length = translateFullAscii(text.data, length);
        if (length < 0) return STATUS_FAILED;
        modifier |= C39_MODIFIER_FULL_ASCII;
    }
    return fillLinearSymbol(out, SYMBOLOGY_CODE39, text.data, length, modifier, corners);
}

} // namespace

StatusCode readCode39Character(const ScanToken *tokens, int32_t index, int32_t direction, int32_t *valueOut) {
    if (tokens == nullptr || valueOut == nullptr || index < 0) return STATUS_FAILED;
    int64_t sum = 0;
    for (int32_t k = 0; k < C39_ELEMENTS; ++k) sum += tokens[index + k].width;
    int64_t threshold = sum / C39_ELEMENTS + C39_WIDE_MARGIN;
    uint32_t flags = 0;
    int32_t wide = 0;
    for (int32_t k = 0; k < C39_ELEMENTS; ++k) {
        int32_t at = direction == DIRECTION_FORWARD ? index + k : index + C39_ELEMENTS - 1 - k;
        bool isWide = tokens[at].width > threshold;
        flags = (flags << 1) | (isWide ? 1u : 0u);
        wide += isWide ? 1 : 0;
    }
    // Every character has three wide elements; an even count cannot be one.
    if (wide % 2 == 0) return STATUS_FAILED;
    *valueOut = C39_PATTERN_TABLE[flags];
    return STATUS_OK;
}

StatusCode decodeCode39(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                        DecodeRequest &request, DecodedSymbol &symbol) {
    symbolClear(symbol);
    if (tokens == nullptr || tokenCount < 1 || context.options == nullptr) return STATUS_FAILED;
    int32_t limit = context.options->maxCharacters;
    HeapArray<int32_t> values;
    if (!values.allocate(valueCapacity(limit, tokenCount))) return STATUS_NO_MEMORY;
    for (std::size_t k = 0; k < values.count; ++k) values[k] = CODE39_INVALID;
    // Tokens normally begin with the gap behind the start character.
    int32_t first = tokens[0].light != 0 ? 1 : 0;
    ValueRun run;
    run.next = first;
    StatusCode status = readValues(tokens, tokenCount, request.direction, limit, values, run);
    if (status == STATUS_TOO_LONG) return status;
    if (status != STATUS_OK || run.terminator != CODE39_START_STOP || run.count < 1) {
        symbol.tokensUsed = run.next;
        return STATUS_FAILED;
    }
    if (request.direction == DIRECTION_BACKWARD) std::reverse(values.data, values.data + run.count);
    Code39Options options = readOptions(context);
    uint32_t modifier = 0;
    if (options.verifyCheck) {
        if (!checkCharacterValid(values.data, run.count)) return STATUS_CHECK_FAILED;
        modifier |= C39_MODIFIER_CHECKED;
    }
    // The symbol ends with the last bar of the stop character.
    int32_t end = run.next + C39_ELEMENTS - 1;
    symbol.tokensUsed = end;
    const ScanToken &left = tokens[-(first + C39_ELEMENTS - 1)];
    const ScanToken &right = tokens[end];
    Code39Symbol read{values.data, run.count, modifier, {left.x0, left.y0}, {right.x1, right.y1}};
    return fillSymbol(read, options, symbol);
}

} // namespace vyko
