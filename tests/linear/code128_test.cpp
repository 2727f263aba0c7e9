#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/results.h"
#include "linear/code128.h"
#include "vyko.h"
#include "support/linear_decode.h"
#include "support/token_lines.h"

#if VYKO_HAVE_ZINT
#include "support/render.h"
#endif

namespace vyko {
namespace {

// ---- Encoding a symbol (ISO/IEC 15417) --------------------------------------

// Bar/space widths in modules of the values 0 to 105; the stop pattern has
// seven elements.
const char *const WIDTHS[106] = {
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
    "114131", "311141", "411131", "211412", "211214", "211232",
};
const char *const STOP_WIDTHS = "2331112";

constexpr int START_A = 103, START_B = 104, START_C = 105, STOP = 106;
constexpr int FNC1 = 102;
// Controls by code set (FNC3, FNC2 and SHIFT the same in A and B).
constexpr int FNC3 = 96, FNC2 = 97, SHIFT = 98, A_CODE_C = 99, A_CODE_B = 100, A_FNC4 = 101;
constexpr int B_CODE_C = 99, B_FNC4 = 100, B_CODE_A = 101;
constexpr int C_CODE_B = 100, C_CODE_A = 101;

// Code set B value of a printable ASCII character.
int b(char c) { return c - 32; }

// The start value, the data values and the check character.
std::vector<int> withCheck(int start, const std::vector<int> &data) {
    std::vector<int> values{start};
    long sum = start;
    for (size_t k = 0; k < data.size(); ++k) {
        values.push_back(data[k]);
        sum += static_cast<long>(data[k]) * static_cast<long>(k + 1);
    }
    values.push_back(static_cast<int>(sum % 103));
    return values;
}

// Element widths in modules of the values, with the stop pattern unless
// withStop is false.
std::vector<int> elementModules(const std::vector<int> &values, bool withStop = true) {
    std::vector<int> modules;
    for (int v : values)
        for (const char *w = WIDTHS[v]; *w != '\0'; ++w) modules.push_back(*w - '0');
    if (withStop)
        for (const char *w = STOP_WIDTHS; *w != '\0'; ++w) modules.push_back(*w - '0');
    return modules;
}

// ---- Tokens -----------------------------------------------------------------

struct Rendering {
    int32_t module = 2500; // thousandths of a pixel
    int32_t noise = 200;   // each element off by up to this much
    uint32_t seed = 1;
};

// Quiet zone, the elements (first a bar), quiet zone; read from the stop end
// when backward, that is with the whole line mirrored.
SymbolLine symbolFromModules(const std::vector<int> &modules, bool backward, const Rendering &r = {}) {
    std::vector<int> elements = modules;
    if (backward) std::reverse(elements.begin(), elements.end());
    std::mt19937 random(r.seed);
    std::uniform_int_distribution<int32_t> jitter(-r.noise, r.noise);
    TokenLine line;
    line.run(true, 12 * r.module);
    for (int m : elements) line.run(line.tokens.size() % 2 == 0, m * r.module + jitter(random));
    line.run(true, 12 * r.module);
    SymbolLine symbol;
    symbol.tokens = line.tokens;
    // The start character is six tokens, the stop met first seven.
    symbol.request = backward ? DecodeRequest{0, STOP, DIRECTION_BACKWARD, 8}
                              : DecodeRequest{0, 0, DIRECTION_FORWARD, 7};
    return symbol;
}

// The symbol of the values (start, data, check) with its stop pattern.
SymbolLine symbolLine(const std::vector<int> &values, bool backward, const Rendering &r = {}) {
    SymbolLine line = symbolFromModules(elementModules(values), backward, r);
    if (!backward) line.request.startCode = values[0];
    return line;
}

// ---- The fixture: a real handle with a result callback ------------------------

void VYKO_CDECL ignoreResult(vyko_handle, uintptr_t) {}

class Code128Test : public ::testing::Test {
protected:
    vyko_handle handle = 0;
    DecoderContext *context = nullptr;
    mutable int32_t tokensUsed = 0; // what the last decode consumed

    void SetUp() override {
        ASSERT_EQ(vyko_Create(&handle), VYKO_STATUS_OK);
        context = contextFromHandle(handle);
        ASSERT_NE(context, nullptr);
        context->resultCallback = &ignoreResult;
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODE128_ENABLE, 1), VYKO_STATUS_OK);
    }
    void TearDown() override {
        if (handle != 0) vyko_Destroy(handle);
    }

    DecodeResult &record() const { return *context->deliveredResult; }
    std::string text() const {
        const DecodeResult &r = record();
        if (r.data == nullptr || r.dataLength < 1) return {};
        return std::string(reinterpret_cast<const char *>(r.data), static_cast<size_t>(r.dataLength - 1));
    }
    StatusCode decode(SymbolLine &line) const {
        return runLinearDecoder(decodeCode128, *context, line.data(), line.count(), line.request, &tokensUsed);
    }
    void setMaxCharacters(int32_t value) const {
        vyko_Set(handle, VYKO_PROP_MAX_CHARACTERS, value); // out-of-range values are stored too
        ASSERT_EQ(context->options->maxCharacters, value);
    }
};

// ---- Characters -------------------------------------------------------------

// Every value reads back from its own widths, forward and, with the tokens
// in mirrored order, backward; also under width noise and at other scales.
TEST(Code128Character, EveryValueReadsBackInBothDirections) {
    std::mt19937 random(7);
    for (int32_t module : {1000, 2600, 7300}) {
        std::uniform_int_distribution<int32_t> jitter(-module / 8, module / 8);
        for (int value = 0; value <= STOP; ++value) {
            const char *w = value == STOP ? STOP_WIDTHS : WIDTHS[value];
            TokenLine forward, backward;
            for (int k = 0; k < 6; ++k) forward.run(k % 2 == 1, (w[k] - '0') * module + jitter(random));
            for (int k = 5; k >= 0; --k) backward.run(k % 2 == 1, forward.tokens[k].width);
            int32_t read = -1;
            ASSERT_EQ(readCode128Character(forward.tokens.data(), 0, DIRECTION_FORWARD, &read), STATUS_OK);
            EXPECT_EQ(read, value) << "module " << module;
            read = -1;
            ASSERT_EQ(readCode128Character(backward.tokens.data(), 0, DIRECTION_BACKWARD, &read), STATUS_OK);
            EXPECT_EQ(read, value) << "module " << module;
        }
    }
}

// The stop pattern met from its far end is value 107.
TEST(Code128Character, StopFromItsFarEndIs107) {
    TokenLine line;
    for (int m : {2, 1, 1, 1, 3, 3}) line.run(line.tokens.size() % 2 == 1, m * 2000);
    int32_t read = -1;
    ASSERT_EQ(readCode128Character(line.tokens.data(), 0, DIRECTION_FORWARD, &read), STATUS_OK);
    EXPECT_EQ(read, 107);
}

TEST(Code128Character, RefusesWhatIsNoCharacter) {
    struct Case {
        const char *name;
        std::vector<int32_t> widths;
    };
    const Case cases[] = {
        {"no pattern near", {1000, 1000, 1000, 1000, 1000, 6000}},
        {"no pattern near either", {6000, 1000, 1000, 1000, 1000, 1000}},
        {"zero widths", {0, 0, 0, 0, 0, 0}},
        {"negative sum", {-5000, 1000, 1000, 1000, 1000, 1000}},
        {"one huge element", {INT32_MAX, 1000, 1000, 1000, 1000, 1000}},
    };
    for (const Case &c : cases) {
        TokenLine line;
        for (int32_t w : c.widths) line.run(false, w);
        int32_t read = -1;
        EXPECT_EQ(readCode128Character(line.tokens.data(), 0, DIRECTION_FORWARD, &read), STATUS_FAILED) << c.name;
        EXPECT_EQ(read, -1) << c.name;
    }
}

// ---- Data ---------------------------------------------------------------------

struct DataCase {
    const char *name;
    int start;
    std::vector<int> data;
    std::string expected;
    uint32_t modifier;
};

const DataCase DATA_CASES[] = {
    {"StartBOneCharacter", START_B, {b('A')}, "A", 0},
    {"StartAUpperAndControls", START_A, {b('A'), 64, 95, b('Z')}, std::string("A\0\x1fZ", 4), 0},
    {"StartCDigitPairs", START_C, {0, 7, 42, 99}, "00074299", 0},
    {"Fnc1FirstThenSeparator", START_C, {FNC1, 1, 23, FNC1, 45}, "0123\x1d" "45", 1},
    {"Fnc1Second", START_A, {b('A'), FNC1, b('0')}, "A0", 2},
    {"Fnc1SecondAfterSwitch", START_B, {B_CODE_C, FNC1, 12}, "12", 2},
    {"SwitchesAToCToBToA", START_A, {b('A'), A_CODE_C, 12, C_CODE_B, b('a'), B_CODE_A, 65, A_CODE_B, b('z')},
     "A12a\x01z", 0},
    {"SwitchCToA", START_C, {34, C_CODE_A, 64}, std::string("34\0", 3), 0},
    {"ShiftBToA", START_B, {b('a'), SHIFT, 65, b('b')}, "a\x01" "b", 0},
    {"ShiftAToB", START_A, {b('A'), SHIFT, 65, 65}, "Aa\x01", 0},
    {"Fnc2Fnc3GiveNothing", START_B, {FNC3, b('A'), FNC2, b('B')}, "AB", 0},
    {"Fnc4ExtendsOneB", START_B, {B_FNC4, b('A'), b('B')}, "\xc1" "B", 0},
    {"Fnc4ExtendsOneA", START_A, {A_FNC4, 65, 65}, "\x81\x01", 0},
    {"Fnc4LatchAndRelease", START_B,
     {B_FNC4, B_FNC4, b('A'), b('B'), B_FNC4, b('C'), b('D'), B_FNC4, B_FNC4, b('E')}, "\xc1\xc2" "C\xc4" "E", 0},
    {"Fnc4AcrossShift", START_B, {B_FNC4, SHIFT, 65, b('a')}, "\x81" "a", 0},
    {"Fnc4ThenFnc3", START_A, {A_FNC4, FNC3, b('A')}, "A", 0},
};

class Code128DataTest : public Code128Test, public ::testing::WithParamInterface<DataCase> {};

TEST_P(Code128DataTest, DecodesForwardAndFromTheStopEnd) {
    const DataCase &c = GetParam();
    std::vector<int> values = withCheck(c.start, c.data);
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        SymbolLine line = symbolLine(values, backward, Rendering{2300, 250, 11});
        ASSERT_EQ(decode(line), STATUS_OK);
        EXPECT_EQ(record().symbology, SYMBOLOGY_CODE128);
        EXPECT_EQ(text(), c.expected);
        EXPECT_EQ(record().dataLength, static_cast<int32_t>(c.expected.size()) + 1);
        EXPECT_EQ(record().modifier, c.modifier);
        EXPECT_EQ(record().reserved, 0u);
        EXPECT_EQ(record().extra, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Code128DataTest, ::testing::ValuesIn(DATA_CASES),
                         [](const ::testing::TestParamInfo<DataCase> &info) { return info.param.name; });

// Values that are no data: nothing between start and check, controls only,
// a start character among the data, a start code that names no set. More
// bars follow on the line, so that the token count is no reason to fail.
TEST_F(Code128Test, RefusesSymbolsWithoutData) {
    struct Case {
        const char *name;
        std::vector<int> values; // start, data, check
        int32_t startCode;
    };
    const Case cases[] = {
        {"no data", withCheck(START_B, {}), START_B},
        {"controls only", withCheck(START_B, {B_CODE_C, C_CODE_B}), START_B},
        {"fnc1 only", withCheck(START_C, {FNC1}), START_C},
        {"start inside", withCheck(START_B, {b('A'), START_A, b('B')}), START_B},
        // 207 - 103 names no code set, yet 207 + 33 = 240 keeps the check
        // character 34 of start B "A" valid.
        {"start code of no set", withCheck(START_B, {b('A')}), 207},
    };
    for (const Case &c : cases) {
        SymbolLine line = symbolLine(c.values, false);
        line.request.startCode = c.startCode;
        TokenLine rest;
        rest.tokens = line.tokens;
        for (int k = 0; k < 10; ++k) rest.run(k % 2 == 1, 2500);
        line.tokens = rest.tokens;
        EXPECT_EQ(decode(line), STATUS_FAILED) << c.name;
        EXPECT_EQ(record().symbology, 0u) << c.name;
        EXPECT_EQ(record().data, nullptr) << c.name;
    }
}

// ---- Check character ----------------------------------------------------------

TEST_F(Code128Test, CheckCharacterOptionAppendsIt) {
    ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODE128_APPEND_CHECK, 1), VYKO_STATUS_OK);
    // Start B 104, "A" 33: check (104 + 33) mod 103 = 34, shown as 34 + 32.
    for (bool backward : {false, true}) {
        SymbolLine line = symbolLine(withCheck(START_B, {b('A')}), backward);
        ASSERT_EQ(decode(line), STATUS_OK);
        EXPECT_EQ(text(), "AB");
        EXPECT_EQ(record().dataLength, 3);
    }
}

TEST_F(Code128Test, WrongCheckCharacterFails) {
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        std::vector<int> values = withCheck(START_B, {b('H'), b('i'), b('!')});
        values.back() = (values.back() + 1) % 103;
        SymbolLine line = symbolLine(values, backward);
        EXPECT_EQ(decode(line), STATUS_CHECK_FAILED);
        EXPECT_EQ(record().symbology, 0u);
        // Two data characters swapped keep the sum of values but not the
        // weighted sum.
        values = withCheck(START_B, {b('H'), b('i'), b('!')});
        std::swap(values[1], values[2]);
        line = symbolLine(values, backward);
        EXPECT_EQ(decode(line), STATUS_CHECK_FAILED);
    }
}

// ---- Where the symbol ends, corners, callback ---------------------------------

TEST_F(Code128Test, EndAndCornersForward) {
    SymbolLine line = symbolLine(withCheck(START_B, {b('A'), b('B')}), false);
    ASSERT_EQ(decode(line), STATUS_OK);
    // Data 12 tokens, check 6, stop 7: the stop's last bar is token 24.
    ASSERT_EQ(tokensUsed, 24);
    const ScanToken &startBar = line.tokens[1];
    const ScanToken &stopBar = line.data()[24];
    EXPECT_EQ(stopBar.light, 0);
    EXPECT_EQ(line.data()[25].light, 1);
    const Point *p = record().corners;
    EXPECT_EQ(p[P0].x, startBar.x0);
    EXPECT_EQ(p[P0].y, startBar.y0);
    EXPECT_EQ(p[P2].x, startBar.x0);
    EXPECT_EQ(p[P1].x, stopBar.x1);
    EXPECT_EQ(p[P1].y, stopBar.y1);
    EXPECT_EQ(p[P3].x, stopBar.x1);
}

TEST_F(Code128Test, EndAndCornersFromTheStopEnd) {
    SymbolLine line = symbolLine(withCheck(START_B, {b('A'), b('B')}), true);
    ASSERT_EQ(decode(line), STATUS_OK);
    // Check and data 18 tokens, then the mirrored start character: its first
    // bar (the symbol's last token in this order) is token 23.
    ASSERT_EQ(tokensUsed, 23);
    EXPECT_EQ(line.data()[23].light, 0);
    EXPECT_EQ(line.data()[24].light, 1);
    const Point *p = record().corners;
    EXPECT_EQ(p[P0].x, line.data()[-6].x0);
    EXPECT_EQ(p[P1].x, line.data()[23].x1);
}

// A character that cannot be read ends the decode at it: tokensUsed is its
// first token, which is what lets the scanline engine retry a symbol that
// failed far in on tokens rebuilt from the profile.
TEST_F(Code128Test, AnUnreadableCharacterIsWhereTheSymbolEnds) {
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        std::vector<int> values = withCheck(START_B, {b('V'), b('Y'), b('K'), b('O'), b('-'), b('1')});
        SymbolLine line = symbolLine(values, backward, {2500, 0, 1});
        // The third character read, tokens 12 to 17 (read from the stop end
        // a character ends on its space, which comes first): one element 40
        // modules wide, like nothing in the table.
        const int32_t first = 12;
        line.tokens[static_cast<size_t>(line.request.dataIndex + first + 1)].width = 40 * 2500;
        EXPECT_EQ(decode(line), STATUS_FAILED);
        EXPECT_EQ(tokensUsed, first);
        EXPECT_EQ(record().symbology, 0u);
    }
}

// The decoder never sees the host's callback: without one it reads the same
// symbol, ends at the same token and keeps the data-length limit.
TEST_F(Code128Test, ReadsTheSameWithoutACallback) {
    SymbolLine line = symbolLine(withCheck(START_B, {b('A')}), false);
    ASSERT_EQ(decode(line), STATUS_OK);
    const std::string withCallback = text();
    const int32_t end = tokensUsed;
    context->resultCallback = nullptr;
    EXPECT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(text(), withCallback);
    EXPECT_EQ(tokensUsed, end);
    setMaxCharacters(5);
    SymbolLine longer = symbolLine(withCheck(START_C, {12, 34}), false);
    EXPECT_EQ(decode(longer), STATUS_TOO_LONG);
}

TEST_F(Code128Test, TooFewTokensFail) {
    SymbolLine line = symbolLine(withCheck(START_B, {b('A')}), false);
    ASSERT_EQ(line.count(), 20); // data, check, stop and the quiet zone
    for (int32_t count : {18, 6, 0, -1}) {
        EXPECT_EQ(runLinearDecoder(decodeCode128, *context, line.data(), count, line.request, &tokensUsed),
                  STATUS_FAILED)
            << count;
        EXPECT_EQ(tokensUsed, 0);
    }
    // 19 tokens are enough: the stop pattern needs no token behind it.
    EXPECT_EQ(runLinearDecoder(decodeCode128, *context, line.data(), 19, line.request, &tokensUsed), STATUS_OK);
}

// Tokens that end before any stop pattern: the values read so far are kept,
// but the end the decoder reports lies past the tokens, so the caller's
// trailing quiet-zone test refuses the symbol; nothing is read past them.
TEST_F(Code128Test, SymbolCutBeforeItsStopIsRefused) {
    // 104 + 33 = 137, and 137 mod 103 = 34: the value after "A" looks like a
    // check character, and the value after that stands where the stop
    // would. Without its stop this is a cut symbol, not "A".
    SymbolLine line = symbolFromModules(elementModules({START_B, b('A'), 34, 50}, false), false);
    line.request.startCode = START_B;
    ASSERT_EQ(line.count(), 19); // three characters and the quiet zone
    EXPECT_EQ(decode(line), STATUS_FAILED);
    EXPECT_EQ(record().symbology, 0u);
}

// ---- maxCharacters --------------------------------------------------------------

TEST_F(Code128Test, CharacterLimit) {
    struct Case {
        const char *name;
        int32_t limit;
        int start;
        std::vector<int> data;
        StatusCode expected;
    };
    const Case cases[] = {
        // Start, three data values and the check: five values reach 5.
        {"values reach the limit", 5, START_B, {b('A'), b('B'), b('C')}, STATUS_TOO_LONG},
        {"one value fewer", 5, START_B, {b('A'), b('B')}, STATUS_OK},
        // Four values, but "1234" has dataLength 5.
        {"data length reaches the limit", 5, START_C, {12, 34}, STATUS_TOO_LONG},
        {"data length below the limit", 6, START_C, {12, 34}, STATUS_OK},
        {"limit 2", 2, START_B, {b('A')}, STATUS_TOO_LONG},
        {"limit 1", 1, START_B, {b('A')}, STATUS_TOO_LONG},
        {"limit 0", 0, START_B, {b('A')}, STATUS_TOO_LONG},
        {"negative limit", -7, START_B, {b('A')}, STATUS_TOO_LONG},
        {"most negative limit", INT32_MIN, START_B, {b('A')}, STATUS_TOO_LONG},
        // The value buffer follows the tokens, not a limit of 2^31 values.
        {"huge limit", INT32_MAX, START_B, {b('A'), b('B')}, STATUS_OK},
    };
    for (const Case &c : cases) {
        setMaxCharacters(c.limit);
        long live = allocationsLive();
        SymbolLine line = symbolLine(withCheck(c.start, c.data), false);
        EXPECT_EQ(decode(line), c.expected) << c.name;
        if (c.expected != STATUS_OK) {
            EXPECT_EQ(record().symbology, 0u) << c.name;
            EXPECT_EQ(record().data, nullptr) << c.name;
        }
        resultClear(context->deliveredResult);
        EXPECT_EQ(allocationsLive(), live) << c.name;
    }
}


// A long symbol within the default limit of 264.
TEST_F(Code128Test, LongSymbolWithinTheDefaultLimit) {
    std::vector<int> data;
    std::string expected;
    for (int k = 0; k < 120; ++k) {
        data.push_back(k % 100);
        expected += std::to_string(k % 100 / 10) + std::to_string(k % 10);
    }
    SymbolLine line = symbolLine(withCheck(START_C, data), true);
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(text(), expected);
}

// ---- Memory ---------------------------------------------------------------------

// Each allocation of a decode fails in turn: the status says so, the record
// stays empty, nothing leaks, and the next decode works.
TEST_F(Code128Test, AllocationFailures) {
    SymbolLine line = symbolLine(withCheck(START_B, {b('o'), b('k')}), false);
    for (long n = 1;; ++n) {
        resultClear(context->deliveredResult);
        long live = allocationsLive();
        setAllocationFailure(n);
        StatusCode status = decode(line);
        long made = allocationsMade();
        setAllocationFailure(0);
        if (made < n) {
            EXPECT_EQ(status, STATUS_OK);
            break;
        }
        EXPECT_EQ(status, STATUS_NO_MEMORY) << n;
        EXPECT_EQ(record().symbology, 0u) << n;
        EXPECT_EQ(record().data, nullptr) << n;
        EXPECT_EQ(allocationsLive(), live) << n;
        ASSERT_EQ(decode(line), STATUS_OK) << n;
        EXPECT_EQ(text(), "ok");
    }
}

// ---- Robustness -------------------------------------------------------------------

// Random symbols read the same from both ends, under noise.
TEST_F(Code128Test, RandomSymbolsReadTheSameFromBothEnds) {
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        int start = START_A + static_cast<int>(random() % 3);
        std::vector<int> data(1 + random() % 30);
        for (int &v : data) v = static_cast<int>(random() % 103);
        std::vector<int> values = withCheck(start, data);
        Rendering r{static_cast<int32_t>(1500 + random() % 4000), 150, static_cast<uint32_t>(round)};
        SymbolLine forward = symbolLine(values, false, r);
        StatusCode forwardStatus = decode(forward);
        std::string forwardText = text();
        uint32_t forwardModifier = record().modifier;
        SymbolLine backward = symbolLine(values, true, r);
        ASSERT_EQ(decode(backward), forwardStatus) << round;
        EXPECT_EQ(text(), forwardText) << round;
        EXPECT_EQ(record().modifier, forwardModifier) << round;
    }
}

// Garbage of every kind gets a status; a success leaves a consistent record.
TEST_F(Code128Test, GarbageTokensNeverCrash) {
    std::mt19937 random(99);
    int succeeded = 0;
    for (int round = 0; round < 3000; ++round) {
        int count = static_cast<int>(random() % 160);
        // Six tokens in front stand for the start pattern.
        std::vector<ScanToken> tokens(6 + static_cast<size_t>(count));
        bool plausible = round % 2 == 0;
        for (size_t k = 0; k < tokens.size(); ++k) {
            ScanToken &t = tokens[k];
            t.x0 = static_cast<int32_t>(random());
            t.x1 = static_cast<int32_t>(random());
            t.light = round % 3 == 0 ? static_cast<int32_t>(random() % 2) : static_cast<int32_t>(k % 2);
            t.width = plausible ? static_cast<int32_t>(1 + random() % 4) * 2000 : static_cast<int32_t>(random());
        }
        DecodeRequest request{0, static_cast<int32_t>(random() % 120) - 5, static_cast<int32_t>(random() % 4), 6};
        context->options->maxCharacters = static_cast<int32_t>(random() % 300) - 20;
        StatusCode status = runLinearDecoder(decodeCode128, *context, tokens.data() + 6, count, request, &tokensUsed);
        if (status == STATUS_OK) {
            ++succeeded;
            ASSERT_EQ(record().symbology, SYMBOLOGY_CODE128);
            ASSERT_GE(record().dataLength, 2);
            ASSERT_EQ(record().data[record().dataLength - 1], 0);
        }
        resultClear(context->deliveredResult);
    }
    // Only garbage: the check character lets almost nothing through.
    EXPECT_LT(succeeded, 30);
}

// ---- Against an independent encoder ---------------------------------------------------

#if VYKO_HAVE_ZINT
// One row through the middle of a libzint rendering, as tokens of whole
// pixels (widths in thousandths).
std::vector<ScanToken> zintRow(int symbology, const std::string &input) {
    test::BitmapRowOptions options;
    options.inputMode = symbology == BARCODE_GS1_128 ? GS1_MODE : DATA_MODE;
    options.whitespace = 12;
    std::string error;
    const auto runs = test::bitmapRowRuns(symbology, input, options, &error);
    EXPECT_FALSE(runs.empty()) << error;
    TokenLine line;
    for (const auto &[light, pixels] : runs) line.run(light, pixels * 1000);
    return line.tokens;
}

struct ZintCase {
    const char *name;
    int symbology;
    std::string input;
    std::string expected;
    uint32_t modifier;
};

TEST_F(Code128Test, ReadsSymbolsRenderedByLibzint) {
    // libzint takes at most 60 characters per symbol.
    std::string printableLow, printableHigh;
    for (char c = ' '; c < 'P'; ++c) printableLow += c;
    for (char c = 'P'; c <= '~'; ++c) printableHigh += c;
    const ZintCase cases[] = {
        {"hello", BARCODE_CODE128, "Hello 128", "Hello 128", 0},
        {"digits", BARCODE_CODE128, "12345678901234", "12345678901234", 0},
        {"mixed sets", BARCODE_CODE128, "AB1234567890cd", "AB1234567890cd", 0},
        {"printable ascii, first half", BARCODE_CODE128, printableLow, printableLow, 0},
        {"printable ascii, second half", BARCODE_CODE128, printableHigh, printableHigh, 0},
        {"control characters", BARCODE_CODE128, "a\tb\x01" "cD\x1f", "a\tb\x01" "cD\x1f", 0},
        {"latin-1", BARCODE_CODE128, "\xe9t\xe9 \xc0\xc1\xc2\xc3\xc4 x", "\xe9t\xe9 \xc0\xc1\xc2\xc3\xc4 x", 0},
        {"gs1", BARCODE_GS1_128, "[10]ABC[01]12345678901231", "10ABC\x1d" "0112345678901231", 1},
    };
    for (const ZintCase &c : cases) {
        std::vector<ScanToken> tokens = zintRow(c.symbology, c.input);
        ASSERT_GT(tokens.size(), 20u) << c.name;
        int32_t start = -1;
        ASSERT_EQ(readCode128Character(tokens.data(), 1, DIRECTION_FORWARD, &start), STATUS_OK) << c.name;
        for (bool backward : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (backward ? " backward" : " forward"));
            SymbolLine line;
            line.tokens = tokens;
            line.request = DecodeRequest{0, start, DIRECTION_FORWARD, 7};
            if (backward) {
                std::reverse(line.tokens.begin(), line.tokens.end());
                line.request = DecodeRequest{0, STOP, DIRECTION_BACKWARD, 8};
            }
            ASSERT_EQ(decode(line), STATUS_OK);
            EXPECT_EQ(text(), c.expected);
            EXPECT_EQ(record().modifier, c.modifier);
        }
    }
}
#endif

} // namespace
} // namespace vyko
