#include "linear/ean_upc.h"

#include <algorithm>
#include <cstdint>

#include "core/results.h"

namespace vyko {

namespace {

// Variant bits of the candidate mask. The low nibble means "read forward"
// (left guard met first), the high nibble the same variants read backward.
constexpr uint8_t EAN_VARIANT_UPCA = 1;
constexpr uint8_t EAN_VARIANT_UPCE = 2;
constexpr uint8_t EAN_VARIANT_EAN8 = 4;
constexpr uint8_t EAN_VARIANT_EAN13 = 8;
constexpr int EAN_BACKWARD_SHIFT = 4;
constexpr uint8_t EAN_FORWARD_BITS = 0x0f;

constexpr uint8_t bothDirections(uint8_t variants) {
    return static_cast<uint8_t>(variants | (variants << EAN_BACKWARD_SHIFT));
}
constexpr uint8_t EAN_MASK_UPCE_FORWARD = EAN_VARIANT_UPCE;
constexpr uint8_t EAN_MASK_UPCE_BACKWARD = EAN_VARIANT_UPCE << EAN_BACKWARD_SHIFT;
constexpr uint8_t EAN_MASK_EAN8 = bothDirections(EAN_VARIANT_EAN8);
constexpr uint8_t EAN_MASK_TWELVE_DIGITS = bothDirections(EAN_VARIANT_UPCA | EAN_VARIANT_EAN13);
// Behind a bar-space-bar guard anything is possible except a UPC-E read
// backward, whose first guard has six elements.
constexpr uint8_t EAN_MASK_NORMAL_GUARD = 0xff & ~EAN_MASK_UPCE_BACKWARD;

// Guard kinds handed over by the dispatcher.
constexpr int32_t EAN_START_NORMAL_GUARD = 32;
constexpr int32_t EAN_START_UPCE_END_GUARD = 33;

constexpr int32_t EAN_MAX_CHARACTERS = 12;
constexpr int32_t EAN_CHARACTER_ELEMENTS = 4;
constexpr int64_t EAN_CHARACTER_MODULES = 7;
constexpr int32_t EAN_NORMAL_GUARD_ELEMENTS = 3;  // 101
constexpr int32_t EAN_CENTRE_GUARD_ELEMENTS = 5;  // 01010
constexpr int32_t EAN_UPCE_GUARD_ELEMENTS = 6;    // 010101
constexpr int32_t EAN8_CENTRE_POSITION = 4;
constexpr int32_t EAN13_CENTRE_POSITION = 6;      // also where a UPC-E ends
constexpr int32_t EAN_UPCE_CHARACTERS = 6;
constexpr int32_t EAN8_CHARACTERS = 8;
// Percent a character's width may differ from the mean of those read before.
constexpr int64_t EAN_MEAN_TOLERANCE = 50;

// ---- Character table ------------------------------------------------------

// Set A of the standard: element widths in modules (space, bar, space, bar)
// of the digits 0 to 9. Set B is set A mirrored, set C is set A with the
// colours swapped.
constexpr uint8_t EAN_SET_A[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};

// A character code holds the digit in its low nibble and the parity class in
// its high nibble. Classes, by the colour of the first element in token order
// and the parity (number of dark modules) of the character:
//   0 light, odd:  set A read forward
//   1 light, even: set B read forward, set C read backward
//   2 dark, odd:   set A read backward
//   3 dark, even:  set C read forward, set B read backward
// Bit 0 of the class is the standard's parity (1 = even) in either direction.
constexpr uint8_t EAN_NO_CHARACTER = 0xff;
constexpr int32_t EAN_TABLE_DARK_FIRST = 32;

constexpr int32_t characterIndex(int64_t e1, int64_t e2, int32_t bit) {
    return static_cast<int32_t>((e1 - 2) * 8 + (e2 - 2) * 2) + bit;
}

struct EanCharacterTable {
    uint8_t code[64];
    bool distinct; // no two characters share an index
};

// The table is read as if every character began with a bar: a character that
// begins with a space is taken from its far end. e1 and e2 are the bar+space
// and space+bar distances from that end; they name the character except for
// the pairs 1/7 and 2/8, which the bar sum tells apart (2 or 4 modules when
// e1 = e2, 3 or 5 otherwise).
constexpr EanCharacterTable buildCharacterTable() {
    EanCharacterTable table{};
    table.distinct = true;
    for (uint8_t &code : table.code) code = EAN_NO_CHARACTER;
    for (int digit = 0; digit < 10; ++digit) {
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
            int d[4] = {};
            for (int k = 0; k < 4; ++k) d[k] = EAN_SET_A[digit][mirrored ? 3 - k : k];
            int e1 = d[0] + d[1], e2 = d[1] + d[2], bars = d[0] + d[2];
            int32_t bit = bars > (e1 == e2 ? 3 : 4) ? 1 : 0;
            int32_t index = characterIndex(e1, e2, bit);
            int darkClass = mirrored ? 2 : 3;
            if (table.code[index] != EAN_NO_CHARACTER) table.distinct = false;
            table.code[EAN_TABLE_DARK_FIRST + index] = static_cast<uint8_t>(darkClass << 4 | digit);
            table.code[index] = static_cast<uint8_t>((darkClass - 2) << 4 | digit);
        }
    }
    // Where the edge distances allow one character only, the bar sum carries
    // no information and both of its slots name that character.
    for (int32_t i = 0; i < 64; i += 2) {
        if (table.code[i] == EAN_NO_CHARACTER) table.code[i] = table.code[i + 1];
        if (table.code[i + 1] == EAN_NO_CHARACTER) table.code[i + 1] = table.code[i];
    }
    return table;
}

constexpr EanCharacterTable EAN_CHARACTERS = buildCharacterTable();
static_assert(EAN_CHARACTERS.distinct, "two EAN/UPC characters share a table slot");
static_assert(EAN_CHARACTERS.code[characterIndex(4, 4, 0) + EAN_TABLE_DARK_FIRST] == 0x37, "set C 7");
static_assert(EAN_CHARACTERS.code[characterIndex(4, 4, 1) + EAN_TABLE_DARK_FIRST] == 0x31, "set C 1");
static_assert(EAN_CHARACTERS.code[characterIndex(3, 4, 1)] == 0x07, "set A 7");

// ---- Position masks ---------------------------------------------------------

// Parity classes each variant allows at its character positions, read
// forward: '0' set A, '1' set B, 'L' set A or B, '3' set C. EAN-13 always
// begins with set A and a UPC-E of number system 0 with set B.
struct EanLayout {
    uint8_t variant;
    const char *classes;
};
constexpr EanLayout EAN_LAYOUTS[] = {
    {.variant = EAN_VARIANT_UPCA, .classes = "000000333333"},
    {.variant = EAN_VARIANT_UPCE, .classes = "1LLLLL"},
    {.variant = EAN_VARIANT_EAN8, .classes = "00003333"},
    {.variant = EAN_VARIANT_EAN13, .classes = "0LLLLL333333"},
};

constexpr uint8_t classSet(char c) {
    switch (c) {
    case '0': return 1u << 0;
    case '1': return 1u << 1;
    case 'L': return (1u << 0) | (1u << 1);
    case '3': return 1u << 3;
    default: return 0;
    }
}

constexpr int32_t layoutLength(const char *classes) {
    int32_t n = 0;
    while (classes[n] != '\0') ++n;
    return n;
}

struct EanPositionMasks {
    uint8_t mask[EAN_MAX_CHARACTERS][4]; // [position][class] -> variants
};

// Read backward, position p meets the character n-1-p with its elements in
// reverse order: the colour of its first element flips, its parity stays
// (class ^ 2).
constexpr EanPositionMasks buildPositionMasks() {
    EanPositionMasks masks{};
    for (const EanLayout &layout : EAN_LAYOUTS) {
        int32_t n = layoutLength(layout.classes);
        for (int32_t p = 0; p < n; ++p) {
            uint8_t forward = classSet(layout.classes[p]);
            uint8_t backward = classSet(layout.classes[n - 1 - p]);
            for (int c = 0; c < 4; ++c) {
                if (forward & (1u << c)) masks.mask[p][c] |= layout.variant;
                if (backward & (1u << c)) masks.mask[p][c ^ 2] |= layout.variant << EAN_BACKWARD_SHIFT;
            }
        }
    }
    return masks;
}

constexpr EanPositionMasks EAN_POSITION_MASKS = buildPositionMasks();

constexpr int32_t characterCount(uint8_t variant) {
    for (const EanLayout &layout : EAN_LAYOUTS)
        if (layout.variant == variant) return layoutLength(layout.classes);
    return 0;
}

// ---- First-digit tables -----------------------------------------------------

// Parity patterns of six characters in symbol order, first character in the
// highest bit, 1 = even (set B). EAN-13: the leading digit from its left
// half; UPC-E number system 0: the check digit from its six characters.
constexpr uint8_t EAN13_LEADING_PATTERNS[10] = {0x00, 0x0b, 0x0d, 0x0e, 0x13, 0x19, 0x1c, 0x15, 0x16, 0x1a};
constexpr uint8_t UPCE_CHECK_PATTERNS[10] = {0x38, 0x34, 0x32, 0x31, 0x2c, 0x26, 0x23, 0x2a, 0x29, 0x25};

int32_t digitForPattern(const uint8_t (&patterns)[10], uint32_t pattern) {
    for (int32_t digit = 0; digit < 10; ++digit)
        if (patterns[digit] == pattern) return digit;
    return -1;
}

// The standard check: weights 3 and 1 alternate from the digit next to the
// check digit (weight 3) leftwards; the weighted sum including the check
// digit is a multiple of 10.
bool checkDigitValid(const uint8_t *digits, int32_t count) {
    int32_t sum = digits[count - 1];
    for (int32_t i = count - 2, weight = 3; i >= 0; --i, weight = 4 - weight) sum += digits[i] * weight;
    return sum % 10 == 0;
}

// UPC-E (number system 0) expanded to its UPC-A form, check digit last; the
// last of the six digits says where the zeros go.
void expandUpcE(const uint8_t six[6], uint8_t check, uint8_t upcA[12]) {
    const uint8_t x1 = six[0], x2 = six[1], x3 = six[2], x4 = six[3], x5 = six[4], x6 = six[5];
    // Number system, x1, x2, then eight digits by the rule of x6, then check.
    const uint8_t rules[4][8] = {
        {x6, 0, 0, 0, 0, x3, x4, x5}, // x6 0 to 2: manufacturer x1 x2 x6 0 0, item 0 0 x3 x4 x5
        {x3, 0, 0, 0, 0, 0, x4, x5},  // x6 3
        {x3, x4, 0, 0, 0, 0, 0, x5},  // x6 4
        {x3, x4, x5, 0, 0, 0, 0, x6}, // x6 5 to 9
    };
    const uint8_t *middle = rules[x6 <= 2 ? 0 : x6 == 3 ? 1 : x6 == 4 ? 2 : 3];
    upcA[0] = 0;
    upcA[1] = x1;
    upcA[2] = x2;
    for (int k = 0; k < 8; ++k) upcA[3 + k] = middle[k];
    upcA[11] = check;
}

// ---- Reading --------------------------------------------------------------

struct EanScan {
    const ScanToken *tokens;
    int32_t tokenCount;
    int32_t correction;  // ink spread, thousandths of a module
    uint8_t mask;        // variants still possible
    int32_t next = 0;    // first token not yet consumed
    int32_t reached = 0; // the furthest `next` of any reading tried
    int32_t read = 0;    // characters read
    int32_t expected = EAN_MAX_CHARACTERS;
    bool centreSeen = false;
    int64_t widthSum = 0;
    int32_t lastGuardToken = -1;
    bool openEnd = false; // the last token reaches the image border
    uint8_t codes[EAN_MAX_CHARACTERS] = {};
    int64_t widths[EAN_MAX_CHARACTERS] = {};
};

bool tokensLeft(const EanScan &scan, int32_t n) { return scan.tokenCount - scan.next >= n; }

int64_t meanCharacterWidth(const EanScan &scan) { return scan.read > 0 ? scan.widthSum / scan.read : 0; }

// Reads the four tokens at t as one character. Edge distances are immune to
// ink spread; only the bar sum that separates 1/7 and 2/8 is corrected.
bool readCharacter(const ScanToken *t, int64_t reference, int32_t correction, uint8_t &code, int64_t &total) {
    const int64_t w0 = t[0].width, w1 = t[1].width, w2 = t[2].width, w3 = t[3].width;
    total = w0 + w1 + w2 + w3;
    if (total <= 0) return false;
    const bool darkFirst = t[0].light == 0;
    const int64_t a = darkFirst ? w0 + w1 : w2 + w3;
    const int64_t b = w1 + w2;
    const int64_t bars = darkFirst ? w0 + w2 : w1 + w3;
    const int64_t e1 = (a * 7000 / total + 500) / 1000;
    const int64_t e2 = (b * 7000 / total + 500) / 1000;
    if (e1 < 2 || e1 > 5 || e2 < 2 || e2 > 5) return false;
    // Characters of one symbol are all seven modules wide: against the mean
    // of those read so far loosely, since perspective changes the width along
    // the symbol (neighbourWidthsAgree then holds each to its neighbours).
    if (reference > 0 && (total < reference - EAN_MEAN_TOLERANCE * reference / 100 ||
                          total > reference + EAN_MEAN_TOLERANCE * reference / 100))
        return false;
    const int64_t threshold = (e1 == e2 ? 3000 : 4000) + correction;
    const int32_t bit = bars * 7000 / total > threshold ? 1 : 0;
    code = EAN_CHARACTERS.code[characterIndex(e1, e2, bit) + (darkFirst ? EAN_TABLE_DARK_FIRST : 0)];
    return code != EAN_NO_CHARACTER;
}

// The width of the characters just before the next token: the last two
// read. Perspective changes the width along the symbol, so the mean of all
// read so far would depend on the direction of reading.
int64_t localCharacterWidth(const EanScan &scan) {
    if (scan.read < 2) return meanCharacterWidth(scan);
    return (scan.widths[scan.read - 1] + scan.widths[scan.read - 2]) / 2;
}

// Guard elements are one module each, so every adjacent pair spans two; the
// module comes from the characters beside the guard.
bool guardFits(const EanScan &scan, int32_t pairs) {
    const int64_t module = (localCharacterWidth(scan) + 3) / EAN_CHARACTER_MODULES;
    if (module < 1) return false;
    const int64_t low = 3 * module / 2, high = 5 * module / 2;
    const ScanToken *t = scan.tokens + scan.next;
    for (int32_t k = 0; k < pairs; ++k) {
        const int64_t pair = int64_t{t[k].width} + t[k + 1].width;
        if (pair < low || pair > high) return false;
    }
    return true;
}

// After six characters a UPC-E ends: read forward on its six-element end
// guard, read backward on the normal guard.
bool finishUpcE(EanScan &scan) {
    const bool forward = scan.mask == EAN_MASK_UPCE_FORWARD;
    const int32_t elements = forward ? EAN_UPCE_GUARD_ELEMENTS : EAN_NORMAL_GUARD_ELEMENTS;
    if (!tokensLeft(scan, elements) || !guardFits(scan, forward ? 4 : 2)) return false;
    scan.lastGuardToken = scan.next + elements - 1;
    scan.expected = EAN_UPCE_CHARACTERS;
    return neighbourWidthsAgree(scan.widths, scan.read);
}

// A read that fails where a centre guard may stand: at position 4 it makes
// the symbol an EAN-8, at position 6 a UPC-A or EAN-13. Only one per symbol.
bool skipCentreGuard(EanScan &scan) {
    const uint8_t allowed = scan.read == EAN8_CENTRE_POSITION     ? EAN_MASK_EAN8
                            : scan.read == EAN13_CENTRE_POSITION ? EAN_MASK_TWELVE_DIGITS
                                                                 : 0;
    if (scan.centreSeen || allowed == 0) return false;
    if (!tokensLeft(scan, EAN_CENTRE_GUARD_ELEMENTS) || !guardFits(scan, 2)) return false;
    scan.mask &= allowed;
    if (scan.mask == 0) return false;
    if (allowed == EAN_MASK_EAN8) scan.expected = EAN8_CHARACTERS;
    scan.next += EAN_CENTRE_GUARD_ELEMENTS;
    scan.reached = std::max(scan.reached, scan.next);
    scan.centreSeen = true;
    return true;
}

// Reads the next character, narrowing the mask by its parity class.
bool takeCharacter(EanScan &scan) {
    uint8_t code = 0;
    int64_t width = 0;
    if (!tokensLeft(scan, EAN_CHARACTER_ELEMENTS) ||
        !readCharacter(scan.tokens + scan.next, meanCharacterWidth(scan), scan.correction, code, width))
        return false;
    scan.mask &= EAN_POSITION_MASKS.mask[scan.read][code >> 4];
    if (scan.mask == 0) return false;
    scan.widths[scan.read] = width;
    scan.codes[scan.read++] = code;
    scan.widthSum += width;
    scan.next += EAN_CHARACTER_ELEMENTS;
    scan.reached = std::max(scan.reached, scan.next);
    return true;
}

// Reads characters and guards up to the end guard, narrowing the mask by
// the parity class of every character.
bool scanSymbol(EanScan &scan) {
    while (scan.read < scan.expected) {
        if (scan.read == EAN13_CENTRE_POSITION &&
            (scan.mask == EAN_MASK_UPCE_FORWARD || scan.mask == EAN_MASK_UPCE_BACKWARD))
            return finishUpcE(scan);
        // Where a centre guard may stand, its first four elements can pass
        // for a character (a thick print widens them): a read that fails
        // after taking them as one is tried again with the guard.
        if (!scan.centreSeen && (scan.read == EAN8_CENTRE_POSITION || scan.read == EAN13_CENTRE_POSITION)) {
            EanScan asCharacter = scan;
            if (takeCharacter(asCharacter) && scanSymbol(asCharacter)) {
                scan = asCharacter;
                return true;
            }
            scan.reached = std::max(scan.reached, asCharacter.reached);
            if (!skipCentreGuard(scan)) return false;
            continue;
        }
        if (!takeCharacter(scan)) return false;
    }
    // An end guard whose last bar runs into a dark ground at the border
    // shows only its first pair; the check digit still vouches for the read.
    const bool barToBorder = scan.openEnd && scan.next + EAN_NORMAL_GUARD_ELEMENTS == scan.tokenCount;
    if (!tokensLeft(scan, EAN_NORMAL_GUARD_ELEMENTS) || !guardFits(scan, barToBorder ? 1 : 2)) return false;
    scan.lastGuardToken = scan.next + EAN_NORMAL_GUARD_ELEMENTS - 1;
    return neighbourWidthsAgree(scan.widths, scan.read);
}

// ---- Result ---------------------------------------------------------------

struct EanSymbol {
    uint8_t variant = 0;
    bool forward = true;
    uint8_t digits[13] = {}; // symbol order, check digit last
    int32_t count = 0;
};

// One variant and one direction must remain; UPC-A wins over EAN-13 (an
// EAN-13 with leading digit 0 is a UPC-A).
bool resolveVariant(const EanScan &scan, EanSymbol &symbol) {
    const uint8_t forward = scan.mask & EAN_FORWARD_BITS;
    const uint8_t backward = scan.mask >> EAN_BACKWARD_SHIFT;
    if ((forward != 0) == (backward != 0)) return false;
    uint8_t variant = forward | backward;
    if (variant == (EAN_VARIANT_UPCA | EAN_VARIANT_EAN13)) variant = EAN_VARIANT_UPCA;
    if (variant != EAN_VARIANT_UPCA && variant != EAN_VARIANT_UPCE && variant != EAN_VARIANT_EAN8 &&
        variant != EAN_VARIANT_EAN13)
        return false;
    if (characterCount(variant) != scan.read) return false;
    symbol.variant = variant;
    symbol.forward = forward != 0;
    return true;
}

// Puts the digits in symbol order and completes them: EAN-13 gains its
// leading digit, UPC-E its number system and check digit. STATUS_CHECK_FAILED
// when the check digit disagrees.
StatusCode assembleDigits(const EanScan &scan, EanSymbol &symbol) {
    uint8_t digits[EAN_MAX_CHARACTERS] = {};
    uint32_t pattern = 0;
    // Bounded by the array as well as by scan.read: with scan.read alone
    // GCC 12 vectorises the loop into stores it reports as overflowing.
    for (int32_t i = 0; i < EAN_MAX_CHARACTERS; ++i) {
        if (i >= scan.read) break;
        const uint8_t code = symbol.forward ? scan.codes[i] : scan.codes[scan.read - 1 - i];
        digits[i] = code & 0x0f;
        if (i < 6) pattern |= ((code >> 4) & 1u) << (5 - i);
    }
    if (symbol.variant == EAN_VARIANT_UPCE) {
        const int32_t check = digitForPattern(UPCE_CHECK_PATTERNS, pattern);
        if (check < 0) return STATUS_FAILED;
        uint8_t upcA[12];
        expandUpcE(digits, static_cast<uint8_t>(check), upcA);
        symbol.digits[0] = 0;
        for (int32_t i = 0; i < 6; ++i) symbol.digits[1 + i] = digits[i];
        symbol.digits[7] = static_cast<uint8_t>(check);
        symbol.count = 8;
        return checkDigitValid(upcA, 12) ? STATUS_OK : STATUS_CHECK_FAILED;
    }
    int32_t n = 0;
    if (symbol.variant == EAN_VARIANT_EAN13) {
        const int32_t leading = digitForPattern(EAN13_LEADING_PATTERNS, pattern);
        if (leading < 0) return STATUS_FAILED;
        symbol.digits[n++] = static_cast<uint8_t>(leading);
    }
    for (int32_t i = 0; i < scan.read; ++i) symbol.digits[n++] = digits[i];
    symbol.count = n;
    return checkDigitValid(symbol.digits, n) ? STATUS_OK : STATUS_CHECK_FAILED;
}

StatusCode fillSymbol(const DecoderContext &context, const EanSymbol &symbol, const ScanToken &first,
                      const ScanToken &last, DecodedSymbol &out) {
    uint8_t text[13];
    int32_t length = symbol.count;
    if (!symbologyOption(context, SLOT_EAN_UPC, 4)) --length; // the check digit stays out
    for (int32_t i = 0; i < length; ++i) text[i] = static_cast<uint8_t>('0' + symbol.digits[i]);
    const Point corners[4] = {{first.x0, first.y0}, {last.x1, last.y1}, {first.x0, first.y0}, {last.x1, last.y1}};
    const uint32_t symbology = (uint32_t{symbol.variant} << 16) | SYMBOLOGY_EAN_UPC;
    return fillLinearSymbol(out, symbology, text, length, 0, corners);
}

} // namespace

int32_t eanInkSpreadCorrection(const ScanToken *guard) {
    const int64_t b = (int64_t{guard[0].width} + guard[2].width) / 2;
    const int64_t s = guard[1].width;
    if (b <= 0 || s <= 0) return 0;
    if (4 * b > 5 * s) return static_cast<int32_t>((b - s < s ? b - s : s) * 500 / b);
    if (4 * s > 5 * b) return static_cast<int32_t>(-(s - b < b ? s - b : b) * 500 / b);
    return 0;
}

StatusCode decodeEanUpc(const DecoderContext &context, const ScanToken *tokens, int32_t tokenCount,
                        DecodeRequest &request, DecodedSymbol &out) {
    symbolClear(out);
    if (tokens == nullptr || tokenCount < 1) return STATUS_FAILED;
    // The start guard lies just before the tokens; its first three elements
    // are bar, space, bar in either row.
    int32_t guardElements = 0;
    uint8_t mask = 0;
    if (request.startCode == EAN_START_NORMAL_GUARD) {
        guardElements = EAN_NORMAL_GUARD_ELEMENTS;
        mask = EAN_MASK_NORMAL_GUARD;
    } else if (request.startCode == EAN_START_UPCE_END_GUARD) {
        guardElements = EAN_UPCE_GUARD_ELEMENTS;
        mask = EAN_MASK_UPCE_BACKWARD;
    } else {
        return STATUS_FAILED;
    }
    const ScanToken *guard = tokens - guardElements;

    EanScan scan{};
    scan.tokens = tokens;
    scan.tokenCount = tokenCount;
    scan.openEnd = (request.openEnds & OPEN_END) != 0;
    scan.correction = eanInkSpreadCorrection(guard);
    scan.mask = mask;
    const bool scanned = scanSymbol(scan);
    // A failed read tells how far it got: the retry on local levels needs it.
    out.tokensUsed = scanned ? scan.lastGuardToken : scan.reached;
    if (!scanned) return STATUS_FAILED;

    EanSymbol symbol;
    if (!resolveVariant(scan, symbol)) return STATUS_FAILED;
    request.direction = symbol.forward ? DIRECTION_FORWARD : DIRECTION_BACKWARD;
    const StatusCode status = assembleDigits(scan, symbol);
    if (status != STATUS_OK) return status;

    return fillSymbol(context, symbol, guard[0], tokens[scan.lastGuardToken], out);
}

} // namespace vyko
