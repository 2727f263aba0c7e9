/*
 * Tests the Code 39 decoder by building symbols as lists of light and dark runs and comparing what
 * comes back with what was encoded. Text passes through elementModules and tokensFromModules, is
 * mirrored when the line is to be read from its other end, and reaches the decoder through the
 * fixture's decode, which copies the context's delivered record into a Decoded. One context serves
 * a whole test, so options and limits set on it last until changed. Other tests feed single
 * characters, damaged or random lines, failing allocations and, where libzint is available,
 * symbols drawn by it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/results.h"
#include "linear/code39.h"
#include "vyko.h"
#include "support/linear_decode.h"

#if VYKO_HAVE_ZINT
#include "support/render.h"
#endif

namespace vyko {
namespace {

// ---- Encoding a symbol (ISO/IEC 16388) --------------------------------------

const std::string CHARSET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// Bars and spaces of each character, 1 = wide, in the order of CHARSET, then `*`.
const char *const PATTERNS[44] = {
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101",
    "100100100", "001100100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000",
    "000001101", "100001100", "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
    "100010010", "001010010", "000000111", "100000110", "001000110", "000010110", "110000001", "011000001",
    "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010101000",
    "010100010", "010001010", "000101010", "010010100",
};

// An unknown character records a test failure but still yields the pattern of `0`, so callers can
// go on walking nine elements without a null check.
const char *patternOf(char c) {
    if (c == '*') return PATTERNS[43];
    size_t at = CHARSET.find(c);
    EXPECT_NE(at, std::string::npos) << "no Code 39 character: " << c;
    return PATTERNS[at == std::string::npos ? 0 : at];
}

// The modulo-43 check character of the data.
char checkCharacter(const std::string &data) {
    // A character's value is its index in CHARSET. For "ABC" the sum is 10 + 11 + 12 = 33, which
    // gives `X`; for "+A" it is 41 + 10 = 51, and 51 mod 43 = 8 gives `8`. The data must hold
    // CHARSET characters only, so no `*`.
    int sum = 0;
    for (char c : data) sum += static_cast<int>(CHARSET.find(c));
    return CHARSET[static_cast<size_t>(sum % 43)];
}

constexpr double NARROW = 1.0;
// With MODULE at 2000 a wide element is nominally 5000 and a narrow one 2000, the same widths the
// single-character test uses.
constexpr double WIDE = 2.5;
constexpr double QUIET = 10.0;

// Element widths in modules of a line: quiet zone, the characters of the
// text (its `*` included) with one-module gaps, quiet zone.
std::vector<double> elementModules(const std::string &text) {
    // A text of n characters gives 10n + 1 elements: nine for each character, n - 1 gaps and two
    // quiet zones. The count is odd, so the line starts and ends light, and bars fall on odd
    // indexes. "*AB*" has 41 elements: start 1 to 9, A 11 to 19, B 21 to 29, stop 31 to 39.
    std::vector<double> modules{QUIET};
    for (size_t k = 0; k < text.size(); ++k) {
        if (k > 0) modules.push_back(NARROW);
        for (const char *p = patternOf(text[k]); *p != '\0'; ++p) modules.push_back(*p == '1' ? WIDE : NARROW);
    }
    modules.push_back(QUIET);
    return modules;
}

// ---- Tokens -----------------------------------------------------------------

constexpr int32_t MODULE = 2000; // thousandths of a pixel
constexpr int32_t ROW = 40;

// Tokens of one line, light first; colours alternate and positions tile the
// line. Widths vary by up to +-noise of their value.
std::vector<ScanToken> tokensFromModules(const std::vector<double> &modules, double noise = 0.06,
                                         uint32_t seed = 1) {
    // The fixed seed gives the same jitter on each run, so a failing line can be reproduced.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<ScanToken> tokens;
    int64_t position = 0;
    for (size_t k = 0; k < modules.size(); ++k) {
        ScanToken t{};
        t.x0 = tokens.empty() ? 0 : tokens.back().x1 + 1;
        t.width = static_cast<int32_t>(modules[k] * MODULE * (1.0 + jitter(random)) + 0.5);
        position += t.width;
        // The pixel edge is rounded from the running sum, not from each width, so rounding errors
        // do not add up along the line. Without noise the quiet zone of 20000 ends at pixel 19 and
        // the narrow bar after it covers 20 to 21. The max keeps at least one pixel in a run too
        // thin to reach the next one.
        t.x1 = std::max(t.x0, static_cast<int32_t>((position + 500) / 1000) - 1);
        t.y0 = t.y1 = ROW;
        t.kind = TOKEN_KIND_RUN;
        t.light = k % 2 == 0 ? 1 : 0;
        tokens.push_back(t);
    }
    return tokens;
}

// A line as the dispatcher hands it over: the first data token follows the
// quiet zone and the start character.
constexpr int32_t DATA_INDEX = 1 + 9;

// The same line seen from the other end: element order reversed and pixel
// positions mirrored about the line's last pixel.
std::vector<ScanToken> mirrored(const std::vector<ScanToken> &tokens) {
    int32_t last = tokens.back().x1;
    std::vector<ScanToken> out(tokens.rbegin(), tokens.rend());
    for (ScanToken &t : out) {
        // Both ends are computed before either is stored, because each new end depends on the
        // opposite old one. With the last pixel at 99, a run from 0 to 19 becomes 80 to 99.
        int32_t x0 = last - t.x1, x1 = last - t.x0;
        t.x0 = x0;
        t.x1 = x1;
    }
    return out;
}

// ---- Decoding ---------------------------------------------------------------

void VYKO_CDECL ignoreResult(vyko_handle, uintptr_t) {}

// A copy of the delivered record, so a test can still compare it after another decode on the same
// context.
struct Decoded {
    StatusCode status = STATUS_FAILED;
    std::string data; // dataLength - 1 bytes
    int32_t dataLength = 0;
    uint32_t symbology = 0;
    uint32_t modifier = 0;
    int32_t tokensUsed = 0;
    Point corners[4] = {};
};

// Each test gets its own handle, so settings never pass from one test to another. The tests also
// reach through the handle to the context, to set limits and to read the delivered record
// directly.
class Code39Test : public ::testing::Test {
  protected:
    vyko_handle handle = 0;
    DecoderContext *context = nullptr;
    mutable int32_t tokensUsed = 0; // what the last decode consumed

    void SetUp() override {
        ASSERT_EQ(vyko_Create(&handle), VYKO_STATUS_OK);
        context = contextFromHandle(handle);
        ASSERT_NE(context, nullptr);
        context->resultCallback = &ignoreResult;
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODE39_ENABLE, 1), VYKO_STATUS_OK);
    }
    void TearDown() override { vyko_Destroy(handle); }

    // Options are only switched on here, never off, so calls within one test add up. A failed
    // ASSERT leaves this helper but not the test that called it.
    void options(const std::vector<uint32_t> &properties) {
        for (uint32_t id : properties) ASSERT_EQ(vyko_Set(handle, id, 1), VYKO_STATUS_OK);
    }

    // The tokens are taken by value, so the caller's line stays as it was and can be decoded again
    // or used to check corners.
    Decoded decode(std::vector<ScanToken> tokens, int32_t direction = DIRECTION_FORWARD,
                   int32_t dataIndex = DATA_INDEX) {
        DecodeRequest request{0, 0, direction, dataIndex};
        Decoded out;
        // The decoder gets a pointer into the middle of the line and a count of the tokens from
        // there on. The tokens before it must exist too, since the left corner comes from the
        // start character. Here tokensUsed counts from dataIndex, not from the start of the line.
        out.status = runLinearDecoder(decodeCode39, *context, tokens.data() + dataIndex,
                                      static_cast<int32_t>(tokens.size()) - dataIndex, request, &tokensUsed);
        out.tokensUsed = tokensUsed;
        // Read after failures as well: the tests expect a failed decode to leave symbology 0 in
        // this record.
        const DecodeResult &r = *context->deliveredResult;
        out.symbology = r.symbology;
        out.modifier = r.modifier;
        out.dataLength = r.dataLength;
        // The length includes one closing byte, which is left out of the copy. Copying by length
        // rather than up to a zero byte keeps a decoded NUL, as in the "%U" case. Failed decodes
        // have null data and leave the string empty.
        if (r.data != nullptr && r.dataLength > 0)
            out.data.assign(reinterpret_cast<const char *>(r.data), static_cast<size_t>(r.dataLength - 1));
        std::copy(r.corners, r.corners + 4, out.corners);
        return out;
    }
    // The text must bring its own `*` at both ends. For the backward direction the same line is
    // mirrored, so both directions see identical widths.
    Decoded decodeText(const std::string &text, int32_t direction = DIRECTION_FORWARD) {
        std::vector<ScanToken> tokens = tokensFromModules(elementModules(text));
        return decode(direction == DIRECTION_FORWARD ? tokens : mirrored(tokens), direction);
    }
};

// ---- Characters ---------------------------------------------------------------

std::vector<ScanToken> characterTokens(const std::vector<int32_t> &widths) {
    // Builds a lone character, first bar dark, with no quiet zone. Only width and colour are set;
    // positions, row and kind stay zero.
    std::vector<ScanToken> tokens;
    for (size_t k = 0; k < widths.size(); ++k) {
        ScanToken t{};
        t.width = widths[k];
        t.light = k % 2 == 1 ? 1 : 0;
        tokens.push_back(t);
    }
    return tokens;
}

// Runs over the 43 data characters and, as value 43, the `*`. Reversed widths read with the
// backward direction must give the same value as the forward read.
TEST(Code39Character, EveryCharacterReadsBackInBothDirections) {
    for (int v = 0; v < 44; ++v) {
        std::vector<int32_t> widths;
        for (const char *p = PATTERNS[v]; *p != '\0'; ++p) widths.push_back(*p == '1' ? 5000 : 2000);
        int32_t value = -1;
        std::vector<ScanToken> tokens = characterTokens(widths);
        ASSERT_EQ(readCode39Character(tokens.data(), 0, DIRECTION_FORWARD, &value), STATUS_OK);
        EXPECT_EQ(value, v);
        std::reverse(widths.begin(), widths.end());
        tokens = characterTokens(widths);
        ASSERT_EQ(readCode39Character(tokens.data(), 0, DIRECTION_BACKWARD, &value), STATUS_OK);
        EXPECT_EQ(value, v);
    }
}

// In this table an even number of wide elements (none, two, four) fails and leaves the value
// untouched, while one or five wide ones return STATUS_OK with CODE39_INVALID. For the threshold
// pair, 16312 / 9 and 16313 / 9 both give 1812 in integers, so the threshold is 2312 for both and
// only 2313 lies above it.
TEST(Code39Character, WideCountAndThreshold) {
    struct Case {
        const char *name;
        std::vector<int32_t> widths;
        StatusCode status;
        int32_t value;
    };
    // Narrow 1000, wide 3000: the threshold is the mean (integer) + 500. With
    // one element x of `*` varied, the sum is 14000 + x; x = 2312 equals the
    // threshold and stays narrow, x = 2313 exceeds it and makes four wide.
    const Case cases[] = {
        {"two wide", {1000, 3000, 1000, 1000, 3000, 1000, 1000, 1000, 1000}, STATUS_FAILED, -1},
        {"four wide", {3000, 3000, 1000, 1000, 3000, 1000, 3000, 1000, 1000}, STATUS_FAILED, -1},
        {"no wide", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, STATUS_FAILED, -1},
        {"one wide", {1000, 3000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, STATUS_OK, CODE39_INVALID},
        {"five wide", {3000, 3000, 3000, 3000, 3000, 1000, 1000, 1000, 1000}, STATUS_OK, CODE39_INVALID},
        {"at threshold", {2312, 3000, 1000, 1000, 3000, 1000, 3000, 1000, 1000}, STATUS_OK, CODE39_START_STOP},
        {"above threshold", {2313, 3000, 1000, 1000, 3000, 1000, 3000, 1000, 1000}, STATUS_FAILED, -1},
    };
    for (const Case &c : cases) {
        std::vector<ScanToken> tokens = characterTokens(c.widths);
        // Reset for each case, so a remaining -1 shows that the failed read wrote nothing.
        int32_t value = -1;
        EXPECT_EQ(readCode39Character(tokens.data(), 0, DIRECTION_FORWARD, &value), c.status) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

// ---- Symbols ------------------------------------------------------------------

struct DataCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::string text; // between the `*`s, check character included when present
    std::vector<uint32_t> options;
    StatusCode status;
    std::string data;
    uint32_t modifier;
};

// Gives "ABCX". It must stay below CHARSET and above DATA_CASES, because objects in one source
// file are initialised in order and each of these uses the one before.
const std::string ABC_CHECKED = std::string("ABC") + checkCharacter("ABC");

// In the expected modifier a verified check character adds 1, full ASCII 4 and Code 32 8, so a
// verified full ASCII symbol has 5; the two keep options add nothing. For Code 32, 3PRM8N has the
// base 32 digits 3, 21, 23, 19, 8, 20, which make 123456788. 3PRM8P is one more and so ends in 9,
// not the check digit 8, and is returned as plain text. ZZZZZZ is 1073741823, ten digits, and
// stays plain as well.
const DataCase DATA_CASES[] = {
    {"Plain", "CODE39", {}, STATUS_OK, "CODE39", 0},
    {"StartStopInData", "CODE39", {VYKO_PROP_CODE39_KEEP_START_STOP}, STATUS_OK, "*CODE39*", 0},
    {"AllCharacters", CHARSET, {}, STATUS_OK, CHARSET, 0},
    {"CheckUnverifiedStays", ABC_CHECKED, {}, STATUS_OK, ABC_CHECKED, 0},
    {"CheckVerifiedDropped", ABC_CHECKED, {VYKO_PROP_CODE39_VERIFY_CHECK}, STATUS_OK, "ABC", 1},
    {"CheckVerifiedKept", ABC_CHECKED, {VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_KEEP_CHECK}, STATUS_OK,
     ABC_CHECKED, 1},
    {"KeepWithoutVerifyChangesNothing", ABC_CHECKED, {VYKO_PROP_CODE39_KEEP_CHECK}, STATUS_OK, ABC_CHECKED, 0},
    {"CheckWithStartStop", ABC_CHECKED, {VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_KEEP_START_STOP},
     STATUS_OK, "*ABC*", 1},
    {"WrongCheck", "ABCD", {VYKO_PROP_CODE39_VERIFY_CHECK}, STATUS_CHECK_FAILED, "", 0},
    {"FullAsciiLower", "+A", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_OK, "a", 4},
    {"FullAsciiNul", "%U", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_OK, std::string(1, '\0'), 4},
    {"FullAsciiSlashM", "/M", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_FAILED, "", 0},
    {"FullAsciiPercentDigit", "%1", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_FAILED, "", 0},
    {"FullAsciiMixed", "H+E+L+L+O/L %V$A/Z%D%X",
     {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_OK, std::string("Hello, @\x01:\x1e\x7f"), 4},
    {"FullAsciiSlashes", "/A/B/C/D/E/F/G/H/I/J/K/L/O", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_OK,
     "!\"#$%&'()*+,/", 4},
    {"FullAsciiPercentGroups", "%A%E%F%J%K%O%P%T%W%Y%Z", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_OK,
     "\x1b\x1f;?[_{\x7f`\x7f\x7f", 4},
    {"FullAsciiLoneShiftAtEnd", "AB+", {VYKO_PROP_CODE39_FULL_ASCII}, STATUS_FAILED, "", 0},
    {"FullAsciiOff", "+A%U", {}, STATUS_OK, "+A%U", 0},
    {"FullAsciiWithStartStop", "+A", {VYKO_PROP_CODE39_FULL_ASCII, VYKO_PROP_CODE39_KEEP_START_STOP}, STATUS_OK,
     "*a*", 4},
    {"FullAsciiCheckDropped", std::string("+A") + checkCharacter("+A"),
     {VYKO_PROP_CODE39_FULL_ASCII, VYKO_PROP_CODE39_VERIFY_CHECK}, STATUS_OK, "a", 5},
    {"SingleCharacter", "Z", {}, STATUS_OK, "Z", 0},
    // Code 32: 3PRM8N is 123456788 in base 32, eight digits and their check
    // digit 8. Read as such only on request, and only when it is one.
    {"Code32", "3PRM8N", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "A123456788", 8},
    {"Code32Zero", "000000", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "A000000000", 8},
    {"Code32NotRequested", "3PRM8N", {}, STATUS_OK, "3PRM8N", 0},
    {"Code32WrongCheckDigit", "3PRM8P", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "3PRM8P", 0},
    {"Code32Vowel", "3PRMAN", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "3PRMAN", 0},
    {"Code32AboveNineDigits", "ZZZZZZ", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "ZZZZZZ", 0},
    {"Code32FiveCharacters", "PRM8N", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "PRM8N", 0},
    {"Code32SevenCharacters", "03PRM8N", {VYKO_PROP_CODE39_CODE32}, STATUS_OK, "03PRM8N", 0},
    {"Code32NotWithTheCheckOption", std::string("3PRM8N") + checkCharacter("3PRM8N"),
     {VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_CODE32}, STATUS_OK, "3PRM8N", 1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DataCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const DataCase &c, std::ostream *out) { *out << c.name; }

class Code39DataTest : public Code39Test, public ::testing::WithParamInterface<DataCase> {};

// Both directions run on one context, so the backward read also shows that the forward one left
// nothing behind that changes the result.
TEST_P(Code39DataTest, DecodesForwardAndFromTheStopEnd) {
    const DataCase &c = GetParam();
    options(c.options);
    for (int32_t direction : {DIRECTION_FORWARD, DIRECTION_BACKWARD}) {
        SCOPED_TRACE(direction == DIRECTION_FORWARD ? "forward" : "backward");
        Decoded d = decodeText("*" + c.text + "*", direction);
        ASSERT_EQ(d.status, c.status);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(d.symbology, 0u);
            continue;
        }
        EXPECT_EQ(d.symbology, SYMBOLOGY_CODE39);
        EXPECT_EQ(d.data, c.data);
        // One more than the text for the closing byte: "%U" decodes to a single NUL and has length
        // 2.
        EXPECT_EQ(d.dataLength, static_cast<int32_t>(c.data.size()) + 1);
        EXPECT_EQ(d.modifier, c.modifier);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Code39DataTest, ::testing::ValuesIn(DATA_CASES),
                         [](const ::testing::TestParamInfo<DataCase> &info) { return std::string(info.param.name); });

TEST_F(Code39Test, EndAndCornersForward) {
    std::vector<ScanToken> tokens = tokensFromModules(elementModules("*AB*"));
    Decoded d = decode(tokens);
    ASSERT_EQ(d.status, STATUS_OK);
    // Gap, A, gap, B, gap: the stop character starts at token 21 of the data.
    EXPECT_EQ(d.tokensUsed, 29);
    // The first bar of the start character, right after the quiet zone at index 0.
    const ScanToken &start = tokens[1];
    // tokensUsed is the index of the stop character's last bar, counted from the data: 10 + 29 =
    // 39, the last element before the quiet zone at 40.
    const ScanToken &stopBar = tokens[DATA_INDEX + 29];
    EXPECT_EQ(stopBar.light, 0);
    EXPECT_EQ(tokens[DATA_INDEX + 30].light, 1); // the trailing quiet zone
    Point left{start.x0, start.y0}, right{stopBar.x1, stopBar.y1};
    // A single line has no height, so P0 and P2 share its left end, P1 and P3 its right end, and
    // all four lie on ROW.
    EXPECT_EQ(d.corners[P0].x, left.x);
    EXPECT_EQ(d.corners[P2].x, left.x);
    EXPECT_EQ(d.corners[P1].x, right.x);
    EXPECT_EQ(d.corners[P3].x, right.x);
    for (const Point &p : d.corners) EXPECT_EQ(p.y, ROW);
}

// Mirroring keeps the element count, so the read ends at token 29 as it does forward. Token 1 is
// now the outer bar of the stop character, but still the leftmost bar in pixels.
TEST_F(Code39Test, EndAndCornersFromTheStopEnd) {
    std::vector<ScanToken> tokens = mirrored(tokensFromModules(elementModules("*AB*")));
    Decoded d = decode(tokens, DIRECTION_BACKWARD);
    ASSERT_EQ(d.status, STATUS_OK);
    EXPECT_EQ(d.data, "AB");
    EXPECT_EQ(d.tokensUsed, 29);
    // The corners stay on the line's left and right ends.
    EXPECT_EQ(d.corners[P0].x, tokens[1].x0);
    EXPECT_EQ(d.corners[P1].x, tokens[DATA_INDEX + 29].x1);
    EXPECT_LT(d.corners[P0].x, d.corners[P1].x);
}

TEST_F(Code39Test, FailuresLeaveTheRecordEmpty) {
    options({VYKO_PROP_CODE39_FULL_ASCII});
    // Fills the record first, so the checks below prove that the failing decode emptied it and not
    // that it was empty all along.
    ASSERT_EQ(decodeText("*+A*").status, STATUS_OK);
    Decoded d = decodeText("*/M*");
    EXPECT_EQ(d.status, STATUS_FAILED);
    EXPECT_EQ(d.symbology, 0u);
    EXPECT_EQ(context->deliveredResult->data, nullptr);
}

// The decoder never sees the host's callback: without one it reads the same.
TEST_F(Code39Test, ReadsTheSameWithoutACallback) {
    const Decoded withCallback = decodeText("*AB*");
    context->resultCallback = nullptr;
    Decoded d = decodeText("*AB*");
    EXPECT_EQ(d.status, STATUS_OK);
    EXPECT_EQ(d.data, withCallback.data);
    EXPECT_EQ(d.data, "AB");
    EXPECT_EQ(d.tokensUsed, 29);
}

// Symbols that are not complete: where the read stops is what the engine's
// retry needs (tokensUsed).
TEST_F(Code39Test, BrokenSymbolsFail) {
    struct Case {
        const char *name;
        std::vector<double> modules;
        int32_t tokensUsed;
    };
    std::vector<double> noStop = elementModules("*AB*");
    // Leaves elements 0 to 30, ending with the gap after B. That is 21 tokens from the data on, so
    // the read stops at 21, where the stop character would have begun.
    noStop.resize(noStop.size() - 10); // the stop character and the quiet zone cut off
    // B (001001001) begins at element 21 of the line, token 11 of the data.
    constexpr size_t B = 21;
    std::vector<double> twoWide = elementModules("*ABC*");
    // B has its wide elements at offsets 2, 5 and 8. Narrowing the first leaves two wide, which
    // the character read rejects; narrowing the second below leaves one, which reads as
    // CODE39_INVALID. Either way the decode ends at token 11, the first bar of the bad character.
    twoWide[B + 2] = NARROW;
    std::vector<double> oneWide = twoWide;
    oneWide[B + 5] = NARROW;
    const Case cases[] = {
        {"no data", elementModules("**"), 1},
        {"no stop", noStop, 21},
        {"two wide elements", twoWide, 11},
        {"invalid pattern", oneWide, 11},
    };
    for (const Case &c : cases) {
        Decoded d = decode(tokensFromModules(c.modules));
        EXPECT_EQ(d.status, STATUS_FAILED) << c.name;
        EXPECT_EQ(d.tokensUsed, c.tokensUsed) << c.name;
        EXPECT_EQ(d.symbology, 0u) << c.name;
    }
}

TEST_F(Code39Test, FirstTokenDarkSetsThePhase) {
    // Without the gap after the start character, reading begins at token 0
    // and the left corner is taken eight tokens back.
    std::vector<ScanToken> tokens = tokensFromModules(elementModules("*AB*"));
    // Token 0 of the data is now the first bar of A. Everything after it moves down by one, so the
    // last stop bar is token 28 instead of 29. The pixel positions are not closed up.
    tokens.erase(tokens.begin() + DATA_INDEX);
    Decoded d = decode(tokens);
    ASSERT_EQ(d.status, STATUS_OK);
    EXPECT_EQ(d.data, "AB");
    EXPECT_EQ(d.tokensUsed, 28);
    // Index 2 is DATA_INDEX - 8, the second element of the start character; with the gap present
    // the corner comes from index 1.
    EXPECT_EQ(d.corners[P0].x, tokens[2].x0);
}

TEST_F(Code39Test, CharacterLimit) {
    struct Case {
        int32_t limit;
        StatusCode status;
    };
    // Five data characters: the limit must exceed the count.
    const Case cases[] = {
        {5, STATUS_TOO_LONG}, {6, STATUS_OK}, {3, STATUS_TOO_LONG}, {1, STATUS_TOO_LONG},
        {0, STATUS_TOO_LONG}, {-1, STATUS_TOO_LONG}, {INT_MIN, STATUS_TOO_LONG}, {INT_MAX, STATUS_OK},
    };
    std::vector<ScanToken> tokens = tokensFromModules(elementModules("*ABCDE*"));
    for (const Case &c : cases) {
        // Written straight into the context's options, so values such as -1 and INT_MIN reach the
        // decoder unchanged.
        context->options->maxCharacters = c.limit;
        Decoded d = decode(tokens);
        EXPECT_EQ(d.status, c.status) << "limit " << c.limit;
        if (c.status == STATUS_OK) {
            EXPECT_EQ(d.data, "ABCDE");
        }
    }
}

// "ABCX" counts as four characters although only "ABC" is returned, so a limit of 4 is too small
// and 5 is enough.
TEST_F(Code39Test, CheckCharacterCountsTowardsTheLimit) {
    options({VYKO_PROP_CODE39_VERIFY_CHECK});
    context->options->maxCharacters = 4;
    EXPECT_EQ(decodeText("*" + ABC_CHECKED + "*").status, STATUS_TOO_LONG);
    context->options->maxCharacters = 5;
    EXPECT_EQ(decodeText("*" + ABC_CHECKED + "*").status, STATUS_OK);
}

TEST_F(Code39Test, LongSymbolWithinTheDefaultLimit) {
    std::string data;
    // Since 7 and 43 share no factor, the steps of 7 visit all 43 characters before repeating.
    // With the limit having to exceed the count, 263 characters passing and 264 failing puts the
    // default at 264.
    for (int k = 0; k < 263; ++k) data += CHARSET[static_cast<size_t>(k * 7 % 43)];
    Decoded d = decodeText("*" + data + "*");
    ASSERT_EQ(d.status, STATUS_OK);
    EXPECT_EQ(d.data, data);
    EXPECT_EQ(decodeText("*" + data + "A*").status, STATUS_TOO_LONG);
}

TEST_F(Code39Test, AllocationFailures) {
    options({VYKO_PROP_CODE39_FULL_ASCII});
    std::vector<ScanToken> tokens = tokensFromModules(elementModules("*+AB*"));
    // The baseline includes what the handle already holds, so the test compares against this count
    // and not against zero.
    long before = allocationsLive();
    // The value buffer, the text buffer, the record's copy.
    for (long n = 1; n <= 3; ++n) {
        setAllocationFailure(n);
        Decoded d = decode(tokens);
        // Switched off before anything else runs, so the injected failure cannot reach the next
        // step.
        setAllocationFailure(0);
        EXPECT_EQ(d.status, STATUS_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(d.symbology, 0u);
        EXPECT_EQ(allocationsLive(), before);
    }
    // The same context must still decode normally after three failed attempts.
    EXPECT_EQ(decode(tokens).data, "aB");
}

TEST_F(Code39Test, RandomSymbolsReadTheSameFromBothEnds) {
    options({VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_KEEP_CHECK});
    std::mt19937 random(39);
    for (int round = 0; round < 200; ++round) {
        std::string data;
        int length = 1 + static_cast<int>(random() % 30);
        for (int k = 0; k < length; ++k) data += CHARSET[random() % CHARSET.size()];
        data += checkCharacter(data);
        // With 10 % noise narrow elements stay at or below 2200 and wide ones at or above 4500.
        // The threshold of mean plus 500 is nominally 27000 / 9 + 500 = 3500 and moves only
        // between about 3200 and 3800, so no element can be misjudged and each round must decode.
        std::vector<ScanToken> tokens = tokensFromModules(elementModules("*" + data + "*"), 0.1, random());
        Decoded forward = decode(tokens);
        ASSERT_EQ(forward.status, STATUS_OK) << data;
        EXPECT_EQ(forward.data, data);
        Decoded backward = decode(mirrored(tokens), DIRECTION_BACKWARD);
        ASSERT_EQ(backward.status, STATUS_OK) << data;
        EXPECT_EQ(backward.data, data);
        EXPECT_EQ(backward.modifier, 1u);
    }
}

TEST_F(Code39Test, GarbageTokensNeverCrash) {
    std::mt19937 random(7);
    // STATUS_NO_MEMORY is not in the list: no allocation failure is injected here, so it would be
    // an error.
    const StatusCode allowed[] = {STATUS_OK, STATUS_FAILED, STATUS_CHECK_FAILED, STATUS_TOO_LONG};
    for (int round = 0; round < 3000; ++round) {
        // Bits 3 to 6 of the setting vary at random while the enabled bit stays set, so the rounds
        // run through different option combinations.
        context->symbologySettings[SLOT_CODE39] = static_cast<uint8_t>(SETTING_ENABLED | (random() & 0x78));
        // Gives limits from -2 to 5. Even rounds replace it with 264 below, so that longer reads
        // are not cut short by the limit.
        context->options->maxCharacters = static_cast<int32_t>(random() % 8) - 2;
        if (round % 2 == 0) context->options->maxCharacters = 264;
        int count = static_cast<int>(random() % 120);
        // The nine extra tokens stand before the data, so looking back over a start character
        // stays inside the vector even when count is 0.
        std::vector<ScanToken> tokens(static_cast<size_t>(count) + 9);
        for (ScanToken &t : tokens) {
            // Colours are drawn independently, so neighbours may share one and the light and dark
            // alternation of real lines does not hold.
            t.light = static_cast<int32_t>(random() % 2);
            switch (random() % 4) {
            case 0: t.width = static_cast<int32_t>(random()); break;          // anything
            case 1: t.width = -static_cast<int32_t>(random() % 100000); break; // negative
            default: t.width = static_cast<int32_t>(1000 + random() % 6000);   // plausible
            }
            t.x0 = static_cast<int32_t>(random());
            t.x1 = static_cast<int32_t>(random());
        }
        // Garbage that is a Code 39 symbol now and then.
        if (round % 5 == 0) {
            // At 30 % noise a narrow element can reach 2600 and a wide one drop to 3500, close
            // enough to the threshold that some of these symbols no longer read.
            std::vector<ScanToken> symbol = tokensFromModules(elementModules("*%A+B$/Z*"), 0.3, random());
            std::copy(symbol.begin(), symbol.end(), std::back_inserter(tokens));
        }
        DecodeRequest request{0, 0, static_cast<int32_t>(random() % 3), 9};
        StatusCode status = runLinearDecoder(decodeCode39, *context, tokens.data() + 9,
                                             static_cast<int32_t>(tokens.size()) - 9, request, &tokensUsed);
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), status), std::end(allowed)) << std::hex << status;
        const DecodeResult &r = *context->deliveredResult;
        if (status == STATUS_OK) {
            ASSERT_NE(r.data, nullptr);
            // On success the last counted byte must be the closing zero. tokensUsed must name a
            // token inside the data; 8 is the last element of a nine-element character that starts
            // at token 0.
            EXPECT_EQ(r.data[r.dataLength - 1], 0);
            EXPECT_GE(tokensUsed, 8);
            EXPECT_LT(tokensUsed, static_cast<int32_t>(tokens.size()) - 9);
        }
        // Empties the record, so a later round cannot pass its checks on data left from this one.
        resultClear(context->deliveredResult);
    }
}

// ---- Symbols rendered by libzint --------------------------------------------

#if VYKO_HAVE_ZINT
// Renders the data and turns the middle row of zint's bitmap into tokens of
// whole pixels, with quiet zones added on both sides.
std::vector<ScanToken> zintTokens(int symbology, const std::string &data, int checkOption, float scale) {
    test::BitmapRowOptions options;
    options.scale = scale;
    options.option2 = checkOption;
    options.margin = 40;
    std::string error;
    std::vector<ScanToken> tokens;
    const auto runs = test::bitmapRowRuns(symbology, data, options, &error);
    // An ASSERT cannot be used in a function that returns a value. After a failed render the empty
    // token list goes back, and the size check in the test stops there.
    EXPECT_FALSE(runs.empty()) << error;
    int32_t x = 0;
    for (const auto &[light, pixels] : runs) {
        ScanToken t{};
        t.x0 = x;
        // x is always the first pixel after the run. A 40 pixel margin covers 0 to 39 and the
        // first bar starts at 40.
        x += pixels;
        t.x1 = x - 1;
        t.y0 = t.y1 = 5;
        t.kind = TOKEN_KIND_RUN;
        t.light = light ? 1 : 0;
        t.width = pixels * 1000;
        tokens.push_back(t);
    }
    return tokens;
}

TEST_F(Code39Test, ReadsSymbolsRenderedByLibzint) {
    struct Case {
        int symbology;
        std::string input;
        int checkOption;
        std::vector<uint32_t> options;
        std::string data;
        uint32_t modifier;
    };
    const Case cases[] = {
        {BARCODE_CODE39, "CODE39", 0, {}, "CODE39", 0},
        {BARCODE_CODE39, CHARSET, 0, {}, CHARSET, 0},
        {BARCODE_CODE39, "1234-ABC", 1, {VYKO_PROP_CODE39_VERIFY_CHECK}, "1234-ABC", 1},
        {BARCODE_CODE39, "1234-ABC", 1, {}, "1234-ABC" + std::string(1, checkCharacter("1234-ABC")), 0},
        {BARCODE_EXCODE39, "Hello, World!", 0, {VYKO_PROP_CODE39_FULL_ASCII}, "Hello, World!", 4},
        {BARCODE_EXCODE39, "a\tb~{}\x7f", 1, {VYKO_PROP_CODE39_FULL_ASCII, VYKO_PROP_CODE39_VERIFY_CHECK},
         "a\tb~{}\x7f", 5},
    };
    for (const Case &c : cases) {
        for (float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(c.input);
            // Options from the previous case are still set at this point. The fourth case expects
            // an unverified check character right after the third asked for verification, so the
            // test relies on this call to put the settings back.
            ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODE39_ENABLE, 1), VYKO_STATUS_OK);
            options(c.options);
            std::vector<ScanToken> tokens = zintTokens(c.symbology, c.input, c.checkOption, scale);
            // Even a symbol with no data, just start and stop, has 21 elements. The check also
            // makes sure that DATA_INDEX lies inside the line before decode uses it.
            ASSERT_GT(tokens.size(), 20u);
            Decoded d = decode(tokens);
            ASSERT_EQ(d.status, STATUS_OK);
            EXPECT_EQ(d.data, c.data);
            EXPECT_EQ(d.modifier, c.modifier);
            // The left corner is the first pixel after the 40 pixel margin. The right one is the
            // pixel just before the last token, which is the right margin.
            EXPECT_EQ(d.corners[P0].x, 40);
            EXPECT_EQ(d.corners[P1].x, tokens.back().x0 - 1);
            Decoded back = decode(mirrored(tokens), DIRECTION_BACKWARD);
            ASSERT_EQ(back.status, STATUS_OK);
            EXPECT_EQ(back.data, c.data);
        }
    }
}
#endif

} // namespace
} // namespace vyko
