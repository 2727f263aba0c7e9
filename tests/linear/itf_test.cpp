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
#include "linear/itf.h"
#include "vyko.h"

#if VYKO_HAVE_ZINT
#include "support/render.h"
#include "support/token_lines.h"
#include "support/linear_decode.h"
#endif

namespace vyko {
namespace {

// ---- Encoding a symbol --------------------------------------------------------

// Wide (W) and narrow (N) elements of the digits 0 to 9.
const char *const DIGIT_PATTERNS[10] = {"NNWWN", "WNNNW", "NWNNW", "WWNNN", "NNWNW",
                                        "WNWNN", "NWWNN", "NNNWW", "WNNWN", "NWNWN"};

// How a symbol is printed: the width of a wide element in modules, and print
// growth (modules added to every bar and taken from every space).
struct Print {
    double wide = 2.5;
    double growth = 0;
    bool growthOnPairsOnly = false; // start and stop patterns printed true
};

// One element: width in modules and whether it is a bar.
struct Element {
    double modules;
    bool bar;
};

void addElement(std::vector<Element> &out, double modules, bool bar, double growth) {
    out.push_back({modules + (bar ? growth : -growth), bar});
}

// Start (four narrow), the digits in interleaved pairs, stop (wide bar,
// narrow space, narrow bar).
std::vector<Element> symbolElements(const std::string &digits, const Print &p = {}) {
    std::vector<Element> out;
    double patternGrowth = p.growthOnPairsOnly ? 0 : p.growth;
    for (int k = 0; k < 4; ++k) addElement(out, 1, k % 2 == 0, patternGrowth);
    for (size_t d = 0; d + 1 < digits.size(); d += 2) {
        const char *bars = DIGIT_PATTERNS[digits[d] - '0'];
        const char *spaces = DIGIT_PATTERNS[digits[d + 1] - '0'];
        for (int k = 0; k < 5; ++k) {
            addElement(out, bars[k] == 'W' ? p.wide : 1, true, p.growth);
            addElement(out, spaces[k] == 'W' ? p.wide : 1, false, p.growth);
        }
    }
    addElement(out, p.wide, true, patternGrowth);
    addElement(out, 1, false, patternGrowth);
    addElement(out, 1, true, patternGrowth);
    return out;
}

// USS Interleaved 2 of 5 check digit: from the right the data digits are
// weighted 3, 1, 3, ...
std::string withCheckDigit(const std::string &data) {
    int sum = 0, weight = 3;
    for (auto it = data.rbegin(); it != data.rend(); ++it, weight = 4 - weight) sum += weight * (*it - '0');
    return data + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// ---- Tokens -------------------------------------------------------------------

struct Rendering {
    int32_t module = 2000;      // thousandths of a pixel
    int32_t noise = 100;        // each element off by up to this much
    double quietModules = 12;   // light zone on both sides
    uint32_t seed = 1;
};

// Quiet zone, the elements (first a bar), quiet zone; for a symbol met at its
// stop end the whole line is mirrored. The dispatcher hands over the tokens
// behind the start pattern (4) or behind the stop met first (3).
SymbolLine symbolLine(const std::vector<Element> &symbol, bool backward, const Rendering &r = {}) {
    std::vector<Element> elements = symbol;
    if (backward) std::reverse(elements.begin(), elements.end());
    std::mt19937 random(r.seed);
    std::uniform_int_distribution<int32_t> jitter(-r.noise, r.noise);
    TokenLine line;
    line.run(true, static_cast<int32_t>(r.quietModules * r.module));
    for (const Element &e : elements)
        line.run(!e.bar, static_cast<int32_t>(e.modules * r.module + 0.5) + jitter(random));
    line.run(true, static_cast<int32_t>(r.quietModules * r.module));
    SymbolLine out;
    out.tokens = line.tokens;
    out.request = backward ? DecodeRequest{0, 0, DIRECTION_BACKWARD, 4} : DecodeRequest{0, 0, DIRECTION_FORWARD, 5};
    return out;
}

SymbolLine digitsLine(const std::string &digits, bool backward, const Print &p = {}, const Rendering &r = {}) {
    return symbolLine(symbolElements(digits, p), backward, r);
}

// The ten tokens of one pair (and whatever follows), bars first.
std::vector<ScanToken> pairTokens(const std::vector<double> &modules, int32_t module) {
    TokenLine line;
    for (size_t k = 0; k < modules.size(); ++k) line.run(k % 2 == 1, static_cast<int32_t>(modules[k] * module + 0.5));
    return line.tokens;
}

// A pair's elements followed by three narrow ones, so the reader has all 13.
std::vector<double> pairModules(int first, int second, double wide = 2.5, double growth = 0) {
    std::vector<double> out;
    for (int k = 0; k < 5; ++k) {
        out.push_back((DIGIT_PATTERNS[first][k] == 'W' ? wide : 1) + growth);
        out.push_back((DIGIT_PATTERNS[second][k] == 'W' ? wide : 1) - growth);
    }
    out.insert(out.end(), {1, 1, 1});
    return out;
}

// ---- The pair reader ------------------------------------------------------------

// Every pair reads back, forward and with the tokens mirrored backward, for
// the standard's ratios, under print growth, noise and at several scales.
TEST(ItfPair, EveryPairReadsBackInBothDirections) {
    std::mt19937 random(3);
    struct Case {
        double wide, growth;
        int32_t module;
    };
    const Case cases[] = {{2.0, 0, 2000}, {2.5, 0, 1000}, {3.0, 0, 5300}, {2.5, 0.3, 2000}, {2.5, -0.3, 2000},
                          {2.2, 0.2, 3100}};
    for (const Case &c : cases) {
        std::uniform_int_distribution<int32_t> jitter(-c.module / 20, c.module / 20);
        for (int value = 0; value < 100; ++value) {
            SCOPED_TRACE(testing::Message() << "pair " << value << " wide " << c.wide << " growth " << c.growth);
            std::vector<ScanToken> forward =
                pairTokens(pairModules(value / 10, value % 10, c.wide, c.growth), c.module);
            for (ScanToken &t : forward) t.width += jitter(random);
            // Mirrored: the pair from its last element, then three narrow
            // elements (what the mirrored start pattern would give).
            std::vector<ScanToken> backward(forward.rend() - 10, forward.rend());
            for (int k = 0; k < 3; ++k) backward.push_back(forward[static_cast<size_t>(10 + k)]);
            for (int k = 0; k < 3; ++k) backward[static_cast<size_t>(10 + k)].light = k % 2 == 0 ? 1 : 0;
            int32_t pair = -1;
            bool stop = true;
            ASSERT_EQ(readDigitPair(forward.data(), 0, DIRECTION_FORWARD, &pair, &stop), STATUS_OK);
            EXPECT_EQ(pair, (value / 10) << 4 | value % 10);
            EXPECT_FALSE(stop); // three narrow elements are no stop pattern
            pair = -1;
            ASSERT_EQ(readDigitPair(backward.data(), 0, DIRECTION_BACKWARD, &pair, &stop), STATUS_OK);
            EXPECT_EQ(pair, (value / 10) << 4 | value % 10);
            EXPECT_TRUE(stop);
        }
    }
}

// The wide-to-narrow ratio is accepted from 1.8 to 3.4, measured on the
// mean wide and mean narrow element.
TEST(ItfPair, RatioBand) {
    struct Case {
        double wide;
        StatusCode expected;
    };
    const Case cases[] = {{1.7, STATUS_FAILED}, {1.75, STATUS_FAILED}, {1.8, STATUS_OK}, {2.0, STATUS_OK},
                          {3.0, STATUS_OK},     {3.4, STATUS_OK},      {3.45, STATUS_FAILED}, {3.6, STATUS_FAILED}};
    for (const Case &c : cases) {
        for (int value : {0, 38, 91}) {
            std::vector<ScanToken> t = pairTokens(pairModules(value / 10, value % 10, c.wide), 2000);
            int32_t pair = -1;
            bool stop = false;
            EXPECT_EQ(readDigitPair(t.data(), 0, DIRECTION_FORWARD, &pair, &stop), c.expected)
                << "wide " << c.wide << " pair " << value;
        }
    }
}

TEST(ItfPair, RefusesWhatIsNoPair) {
    struct Case {
        const char *name;
        std::vector<double> modules; // ten pair elements and three followers
    };
    const Case cases[] = {
        {"all narrow", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"three wide bars", {2.5, 1, 2.5, 1, 2.5, 2.5, 1, 2.5, 1, 1, 1, 1, 1}},
        {"one wide bar", {2.5, 1, 1, 1, 1, 2.5, 1, 2.5, 1, 1, 1, 1, 1}},
        {"wide bars far apart in width", {5, 2.5, 2, 2.5, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"narrow bars far apart", {2.5, 1, 2.5, 2.5, 1.6, 2.5, 1, 1, 0.6, 1, 1, 1, 1}},
        // Wide and narrow bars only 0.4 modules apart while the spaces are
        // 2.6 apart: the bars' classes are not told apart reliably.
        {"bars barely apart", {1.6, 3, 1.6, 0.4, 2, 0.4, 2, 0.4, 1.6, 3, 1, 1, 1}},
        {"merged elements", {9, 1, 2.5, 2.5, 1, 2.5, 1, 1, 1, 1, 1, 1, 1}},
        {"zero width", {2.5, 0, 2.5, 2.5, 1, 2.5, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        std::vector<ScanToken> t = pairTokens(c.modules, 2000);
        int32_t pair = -1;
        bool stop = false;
        EXPECT_EQ(readDigitPair(t.data(), 0, DIRECTION_FORWARD, &pair, &stop), STATUS_FAILED) << c.name;
        EXPECT_EQ(pair, -1) << c.name;
    }
    // Colours: forward a pair starts on a bar.
    std::vector<ScanToken> t = pairTokens(pairModules(1, 2), 2000);
    for (ScanToken &token : t) token.light ^= 1;
    int32_t pair = -1;
    bool stop = false;
    EXPECT_EQ(readDigitPair(t.data(), 0, DIRECTION_FORWARD, &pair, &stop), STATUS_FAILED);
    EXPECT_EQ(readDigitPair(t.data(), -1, DIRECTION_FORWARD, &pair, &stop), STATUS_FAILED);
    EXPECT_EQ(readDigitPair(t.data(), 0, DIRECTION_ANY, &pair, &stop), STATUS_FAILED);
    EXPECT_EQ(readDigitPair(nullptr, 0, DIRECTION_FORWARD, &pair, &stop), STATUS_FAILED);
}

// The three tokens behind a pair tell the end of the symbol: forward the stop
// pattern, backward the head of the mirrored start pattern.
TEST(ItfPair, ReportsTheEndPattern) {
    struct Case {
        const char *name;
        std::vector<double> followers;
        int32_t direction;
        bool stop;
    };
    const Case cases[] = {
        {"stop", {2.5, 1, 1}, DIRECTION_FORWARD, true},
        {"stop at ratio 3.4", {3.4, 1, 1}, DIRECTION_FORWARD, true},
        {"narrow bar first", {1, 1, 1}, DIRECTION_FORWARD, false},
        {"wide space", {2.5, 2.5, 1}, DIRECTION_FORWARD, false},
        {"stop bar wider than eight narrow", {8.5, 1, 1}, DIRECTION_FORWARD, false},
        {"mirrored start", {1, 1, 1}, DIRECTION_BACKWARD, true},
        {"wide element", {1, 2.5, 1}, DIRECTION_BACKWARD, false},
    };
    for (const Case &c : cases) {
        std::vector<double> modules = pairModules(4, 7);
        modules.resize(10);
        std::vector<ScanToken> t;
        if (c.direction == DIRECTION_FORWARD) {
            modules.insert(modules.end(), c.followers.begin(), c.followers.end());
            t = pairTokens(modules, 2000);
        } else {
            // Token order: the pair mirrored (from its last space), then the followers.
            std::vector<double> line(modules.rbegin(), modules.rend());
            line.insert(line.end(), c.followers.begin(), c.followers.end());
            TokenLine tl;
            for (size_t k = 0; k < line.size(); ++k) tl.run(k % 2 == 0, static_cast<int32_t>(line[k] * 2000));
            t = tl.tokens;
        }
        int32_t pair = -1;
        bool stop = !c.stop;
        ASSERT_EQ(readDigitPair(t.data(), 0, c.direction, &pair, &stop), STATUS_OK) << c.name;
        EXPECT_EQ(pair, 0x47) << c.name;
        EXPECT_EQ(stop, c.stop) << c.name;
    }
}

// Where one kind of element has (nearly) vanished, an element of the other
// kind is more than five times the narrowest of it and the pair is refused;
// on bitonal decodes the thin width is first raised, by 3000 k below 1500 k
// and by 2000 k below 2999 k, k = resolutionX / 200.
TEST(ItfPair, BitonalRaiseOfThinElements) {
    struct Case {
        int32_t bitonal, resolution;
        int32_t module, growth; // thousandths of a pixel
        StatusCode expected;
    };
    const Case cases[] = {
        // Narrow bar 1850, narrow space 150: 150 is below 1500 k at 200 dpi.
        {0, 200, 1000, 850, STATUS_FAILED},
        {1, 200, 1000, 850, STATUS_OK},
        {1, 0, 1000, 850, STATUS_FAILED}, // no resolution, no raise
        // Narrow bar 10500, narrow space 2000: between 1500 k and 2999 k.
        {0, 200, 6250, 4250, STATUS_FAILED},
        {1, 200, 6250, 4250, STATUS_OK},
        {1, 100, 6250, 4250, STATUS_FAILED}, // k = 0.5: 2000 is no thin width there
        {1, 400, 6250, 4250, STATUS_OK},     // k = 2: below 1500 k, raised by 6000
        // A pair with ordinary widths is read on either kind of decode.
        {0, 200, 2000, 0, STATUS_OK},
        {1, 200, 2000, 0, STATUS_OK},
    };
    for (const Case &c : cases) {
        double growth = static_cast<double>(c.growth) / c.module;
        std::vector<ScanToken> t = pairTokens(pairModules(5, 0, 2.5, growth), c.module);
        int32_t pair = -1;
        bool stop = false;
        ItfReadParams params{c.bitonal, c.resolution};
        EXPECT_EQ(readDigitPair(t.data(), 0, DIRECTION_FORWARD, params, &pair, &stop), c.expected)
            << "bitonal " << c.bitonal << " dpi " << c.resolution << " module " << c.module;
        if (c.expected == STATUS_OK) {
            EXPECT_EQ(pair, 0x50);
        }
    }
}

// ---- The decoder: a real handle with a result callback ------------------------------

void VYKO_CDECL ignoreResult(vyko_handle, uintptr_t) {}

class ItfTest : public ::testing::Test {
protected:
    vyko_handle handle = 0;
    DecoderContext *context = nullptr;
    mutable int32_t tokensUsed = 0; // what the last decode consumed

    void SetUp() override {
        ASSERT_EQ(vyko_Create(&handle), VYKO_STATUS_OK);
        context = contextFromHandle(handle);
        ASSERT_NE(context, nullptr);
        context->resultCallback = &ignoreResult;
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_ITF_ENABLE, 1), VYKO_STATUS_OK);
    }
    void TearDown() override {
        if (handle != 0) vyko_Destroy(handle);
    }

    void setOption(uint32_t property) const { ASSERT_EQ(vyko_Set(handle, property, 1), VYKO_STATUS_OK); }
    DecodeResult &record() const { return *context->deliveredResult; }
    std::string text() const {
        const DecodeResult &r = record();
        if (r.data == nullptr || r.dataLength < 1) return {};
        return std::string(reinterpret_cast<const char *>(r.data), static_cast<size_t>(r.dataLength - 1));
    }
    // Decodes a copy of the tokens cut exactly at their end, so that a read
    // past tokenCount is caught by the sanitizers.
    StatusCode decode(const SymbolLine &line) const {
        std::vector<ScanToken> exact(line.tokens);
        exact.shrink_to_fit();
        DecodeRequest request = line.request;
        return runLinearDecoder(decodeInterleaved2of5, *context, exact.data() + request.dataIndex,
                                static_cast<int32_t>(exact.size()) - request.dataIndex, request, &tokensUsed);
    }
};

// The digits of a symbol read the same from both ends; the digit strings
// include pairs that begin like the stop pattern (wide bar, narrow space,
// narrow bar: 10, 56, 84) and pairs whose first four tokens in mirrored
// order are all narrow (33, 35, 56), which must not end the symbol early.
TEST_F(ItfTest, DecodesForwardAndFromTheStopEnd) {
    const std::string cases[] = {"12", "0000", "12345670", "1056843335", "9876543210",
                                 "31415926535897932384626433832795"};
    for (const std::string &digits : cases) {
        for (bool backward : {false, true}) {
            SCOPED_TRACE(digits + (backward ? " backward" : " forward"));
            SymbolLine line = digitsLine(digits, backward);
            resultClear(context->deliveredResult);
            ASSERT_EQ(decode(line), STATUS_OK);
            EXPECT_EQ(text(), digits);
            EXPECT_EQ(record().symbology, SYMBOLOGY_ITF);
            EXPECT_EQ(record().dataLength, static_cast<int32_t>(digits.size()) + 1);
            EXPECT_EQ(record().modifier, 0u);
            // The symbol's last token: the stop's last bar, or the last bar
            // of the mirrored start; its left end is the first token behind
            // the leading quiet zone.
            int32_t last = static_cast<int32_t>(line.tokens.size()) - 2;
            EXPECT_EQ(tokensUsed, last - line.request.dataIndex);
            const ScanToken &first = line.tokens[1], &end = line.tokens[static_cast<size_t>(last)];
            EXPECT_EQ(record().corners[P0].x, first.x0);
            EXPECT_EQ(record().corners[P2].x, first.x0);
            EXPECT_EQ(record().corners[P1].x, end.x1);
            EXPECT_EQ(record().corners[P3].x, end.x1);
            EXPECT_EQ(record().corners[P0].y, first.y0);
            EXPECT_EQ(record().corners[P3].y, end.y1);
        }
    }
}

// Data "123" with its check digit: verified and dropped, or kept.
TEST_F(ItfTest, CheckDigitOptions) {
    const std::string symbol = withCheckDigit("123");
    ASSERT_EQ(symbol, "1236");
    struct Case {
        bool verify, keep;
        std::string expected;
        uint32_t modifier;
    };
    const Case cases[] = {
        {false, false, "1236", 0},
        {true, false, "123", VYKO_MODIFIER_ITF_CHECKED},
        {true, true, "1236", VYKO_MODIFIER_ITF_CHECKED},
        {false, true, "1236", 0}, // keeping needs nothing verified
    };
    for (const Case &c : cases) {
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_ITF_ENABLE, 1), VYKO_STATUS_OK); // clears the options
        if (c.verify) setOption(VYKO_PROP_ITF_VERIFY_CHECK);
        if (c.keep) setOption(VYKO_PROP_ITF_KEEP_CHECK);
        for (bool backward : {false, true}) {
            SCOPED_TRACE(c.expected + (backward ? " backward" : " forward"));
            ASSERT_EQ(decode(digitsLine(symbol, backward)), STATUS_OK);
            EXPECT_EQ(text(), c.expected);
            EXPECT_EQ(record().dataLength, static_cast<int32_t>(c.expected.size()) + 1);
            EXPECT_EQ(record().modifier, c.modifier);
        }
    }
}

TEST_F(ItfTest, WrongCheckDigitFails) {
    setOption(VYKO_PROP_ITF_VERIFY_CHECK);
    for (const std::string &symbol : {std::string("1234"), std::string("1230"), std::string("00123450")}) {
        for (bool backward : {false, true}) {
            resultClear(context->deliveredResult);
            EXPECT_EQ(decode(digitsLine(symbol, backward)), STATUS_CHECK_FAILED) << symbol;
            EXPECT_EQ(record().symbology, 0u);
            EXPECT_EQ(record().data, nullptr);
        }
    }
    // Longer symbols with a good check digit verify from both ends.
    for (bool backward : {false, true})
        EXPECT_EQ(decode(digitsLine(withCheckDigit("0012345"), backward)), STATUS_OK);
    EXPECT_EQ(text(), "0012345");
}

// A symbol read from its stop end ends where its last pair is followed by the
// four narrow elements of the start pattern and the quiet zone; any other end
// fails. The same holds for the stop pattern forward.
TEST_F(ItfTest, SymbolWithoutItsEndPatternFails) {
    struct Case {
        const char *name;
        bool backward;
        int element; // index among the symbol's elements, from the end when negative
        double modules;
    };
    // Backward the start pattern (elements 0 to 3) ends the reading, forward
    // the stop pattern (the last three).
    const Case cases[] = {
        {"start space wide", true, 3, 2.5}, // read by the pair reader
        {"start bar wide", true, 0, 2.5},   // the last element, behind what the reader sees
        {"stop bar narrow", false, -3, 1},
        {"stop space wide", false, -2, 2.5},
    };
    for (const Case &c : cases) {
        std::vector<Element> elements = symbolElements("123456");
        int32_t size = static_cast<int32_t>(elements.size());
        elements[static_cast<size_t>(c.element < 0 ? size + c.element : c.element)].modules = c.modules;
        EXPECT_EQ(decode(symbolLine(elements, c.backward)), STATUS_FAILED) << c.name;
        EXPECT_EQ(record().symbology, 0u) << c.name;
    }
    // A symbol cut off after a pair (the stop and quiet zone missing).
    for (bool backward : {false, true}) {
        SymbolLine line = digitsLine("123456", backward);
        line.tokens.resize(line.tokens.size() - 4);
        EXPECT_EQ(decode(line), STATUS_FAILED);
    }
}

// The end of a symbol needs its quiet zone: without it the stop pattern is
// taken for the beginning of another pair, which then fails.
TEST_F(ItfTest, StopWithoutQuietZoneDoesNotEndTheSymbol) {
    Rendering narrowQuiet;
    narrowQuiet.quietModules = 2;
    for (bool backward : {false, true}) {
        EXPECT_EQ(decode(digitsLine("123456", backward, {}, narrowQuiet)), STATUS_FAILED);
        Rendering enough;
        enough.quietModules = 6;
        EXPECT_EQ(decode(digitsLine("123456", backward, {}, enough)), STATUS_OK);
    }
}

// Whole symbols at the edges of the ratio band and under print growth.
TEST_F(ItfTest, RatioBandAndPrintGrowth) {
    struct Case {
        Print print;
        StatusCode expected;
    };
    const Case cases[] = {
        {{1.8, 0}, STATUS_OK},        {{3.4, 0}, STATUS_OK},     {{1.7, 0}, STATUS_FAILED},
        {{3.5, 0}, STATUS_FAILED},    {{2.5, 0.35}, STATUS_OK},  {{2.5, -0.35}, STATUS_OK},
        {{3.0, 0.5}, STATUS_OK},
    };
    Rendering exact;
    exact.noise = 0;
    for (const Case &c : cases) {
        for (bool backward : {false, true}) {
            EXPECT_EQ(decode(digitsLine("90817263", backward, c.print, exact)), c.expected)
                << "wide " << c.print.wide << " growth " << c.print.growth << (backward ? " backward" : "");
            if (c.expected == STATUS_OK) {
                EXPECT_EQ(text(), "90817263");
            }
        }
    }
}

// The request's bitonal flag and the caller's resolution reach the pair
// reader.
TEST_F(ItfTest, BitonalDecodeToleratesThinSpaces) {
    Print thin{2.5, 0.8, true}; // spaces of the pairs 0.2 modules
    Rendering r;
    r.module = 1000;
    r.noise = 0;
    context->image->resolutionX = 200;
    SymbolLine line = digitsLine("4711", false, thin, r);
    line.request.bitonal = 0;
    EXPECT_EQ(decode(line), STATUS_FAILED);
    line.request.bitonal = 1;
    EXPECT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(text(), "4711");
}

// maxCharacters may hold any value: a symbol with that many digits or more is
// refused, and the buffer never grows past what the tokens can hold.
TEST_F(ItfTest, MaxCharactersLimit) {
    struct Case {
        int32_t limit;
        StatusCode expected;
    };
    const Case cases[] = {{INT32_MIN, STATUS_TOO_LONG}, {-1, STATUS_TOO_LONG}, {0, STATUS_TOO_LONG},
                          {3, STATUS_TOO_LONG},         {6, STATUS_TOO_LONG},  {7, STATUS_OK},
                          {8, STATUS_OK},               {264, STATUS_OK},      {INT32_MAX, STATUS_OK}};
    for (const Case &c : cases) {
        context->options->maxCharacters = c.limit;
        for (bool backward : {false, true}) {
            resultClear(context->deliveredResult);
            EXPECT_EQ(decode(digitsLine("123456", backward)), c.expected) << "limit " << c.limit;
            if (c.expected == STATUS_OK) {
                EXPECT_EQ(text(), "123456");
            } else {
                EXPECT_EQ(record().symbology, 0u);
            }
        }
    }
    // At the default limit of 264, 262 digits are read and 264 refused.
    context->options->maxCharacters = 264;
    std::string digits;
    for (int k = 0; k < 264; ++k) digits += static_cast<char>('0' + (k * 7) % 10);
    EXPECT_EQ(decode(digitsLine(digits.substr(0, 262), false)), STATUS_OK);
    EXPECT_EQ(text(), digits.substr(0, 262));
    EXPECT_EQ(decode(digitsLine(digits, false)), STATUS_TOO_LONG);
}

// The decoder never sees the host's callback: without one it reads the same
// and still tells where the symbol ended, for the quiet-zone test.
TEST_F(ItfTest, ReadsTheSameWithoutACallback) {
    context->resultCallback = nullptr;
    SymbolLine line = digitsLine("5678", false);
    EXPECT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(text(), "5678");
    EXPECT_EQ(tokensUsed, static_cast<int32_t>(line.tokens.size()) - 2 - line.request.dataIndex);
}

TEST_F(ItfTest, AllocationFailuresLeaveNothingBehind) {
    SymbolLine line = digitsLine("24681357", true);
    long live = allocationsLive();
    for (long failAt : {1L, 2L}) {
        setAllocationFailure(failAt);
        StatusCode status = decode(line);
        setAllocationFailure(0);
        EXPECT_EQ(status, STATUS_NO_MEMORY) << "allocation " << failAt;
        EXPECT_EQ(record().symbology, 0u);
        EXPECT_EQ(allocationsLive(), live);
    }
    EXPECT_EQ(decode(line), STATUS_OK);
    resultClear(context->deliveredResult);
    EXPECT_EQ(allocationsLive(), live);
}

// Whatever the tokens hold, the decoder returns a status and reads nothing
// beyond them (the sanitizer build checks the latter).
TEST_F(ItfTest, GarbageNeverCrashes) {
    setOption(VYKO_PROP_ITF_VERIFY_CHECK);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> width(-2000, 12000);
    std::uniform_int_distribution<int32_t> huge(INT32_MAX - 1000, INT32_MAX);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int round = 0; round < 3000; ++round) {
        const int32_t count = 1 + round % 70;
        // Four leading tokens stand in for the start pattern before the data.
        std::vector<ScanToken> tokens(static_cast<size_t>(count) + 4);
        int32_t x = 0;
        for (size_t k = 0; k < tokens.size(); ++k) {
            ScanToken &t = tokens[k];
            int p = pick(random);
            t.width = p < 3 ? huge(random) : width(random);
            t.light = p < 8 ? pick(random) % 2 : static_cast<int32_t>(k % 2);
            t.x0 = x;
            t.x1 = x + 2;
            x += 3;
        }
        for (int32_t direction : {DIRECTION_FORWARD, DIRECTION_BACKWARD, DIRECTION_ANY, 7}) {
            DecodeRequest request{0, 0, direction, 4};
            StatusCode status =
                runLinearDecoder(decodeInterleaved2of5, *context, tokens.data() + 4, count, request, &tokensUsed);
            if (status == STATUS_OK) {
                EXPECT_LT(tokensUsed, count);
                EXPECT_EQ(record().symbology, SYMBOLOGY_ITF);
            }
            resultClear(context->deliveredResult);
        }
    }
    DecodeRequest request{0, 0, DIRECTION_FORWARD, 0};
    EXPECT_EQ(runLinearDecoder(decodeInterleaved2of5, *context, nullptr, 20, request, &tokensUsed), STATUS_FAILED);
    ScanToken one{};
    EXPECT_EQ(runLinearDecoder(decodeInterleaved2of5, *context, &one, 0, request, &tokensUsed), STATUS_FAILED);
}

// Random symbols with noise, both directions, with and without check digit.
TEST_F(ItfTest, RandomSymbolsUnderNoise) {
    setOption(VYKO_PROP_ITF_VERIFY_CHECK);
    setOption(VYKO_PROP_ITF_KEEP_CHECK);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 20);
    std::uniform_real_distribution<double> wide(2.0, 3.0), growth(-0.25, 0.25);
    for (int round = 0; round < 300; ++round) {
        std::string data;
        for (int n = 2 * length(random) - 1; n > 0; --n) data += static_cast<char>('0' + digit(random));
        std::string symbol = withCheckDigit(data);
        Print p{wide(random), growth(random)};
        Rendering r;
        r.seed = static_cast<uint32_t>(round);
        r.noise = 150;
        bool backward = round % 2 == 1;
        ASSERT_EQ(decode(digitsLine(symbol, backward, p, r)), STATUS_OK)
            << symbol << " wide " << p.wide << " growth " << p.growth << (backward ? " backward" : "");
        EXPECT_EQ(text(), symbol);
    }
}

#if VYKO_HAVE_ZINT
// One image row as tokens: pixels below 128 are dark; a pixel's share of the
// other colour (from its grey level) goes to the neighbouring run it touches.
std::vector<ScanToken> rowTokens(const test::GreyImage &image, int y) {
    std::vector<ScanToken> tokens;
    std::vector<double> widths;
    for (int x = 0; x < image.width; ++x) {
        bool light = image.at(x, y) >= 128;
        if (tokens.empty() || (tokens.back().light != 0) != light) {
            ScanToken t{};
            t.x0 = x;
            t.y0 = t.y1 = y;
            t.kind = TOKEN_KIND_RUN;
            t.light = light ? 1 : 0;
            tokens.push_back(t);
            widths.push_back(0);
        }
        tokens.back().x1 = x;
    }
    for (size_t r = 0; r < tokens.size(); ++r) {
        for (int x = tokens[r].x0; x <= tokens[r].x1; ++x) {
            double lightShare = image.at(x, y) / 255.0;
            double own = tokens[r].light ? lightShare : 1 - lightShare;
            widths[r] += own;
            size_t other = r;
            if (x == tokens[r].x0 && r > 0) other = r - 1;
            else if (x == tokens[r].x1 && r + 1 < tokens.size()) other = r + 1;
            widths[other] += 1 - own;
        }
    }
    for (size_t r = 0; r < tokens.size(); ++r) tokens[r].width = static_cast<int32_t>(widths[r] * 1000 + 0.5);
    return tokens;
}

// libzint's symbols, through one rendered row, at whole and fractional module
// sizes, read forward and (mirrored) from the stop end.
TEST_F(ItfTest, ReadsSymbolsRenderedByLibzint) {
    struct Case {
        std::string data;
        int option2; // 1: libzint adds a check digit
        double module;
    };
    const Case cases[] = {{"1234567890", 0, 2.0}, {"0042", 0, 3.0},    {"123", 1, 2.0},
                          {"98765", 1, 2.7},      {"13579246801357924680", 0, 1.6}, {"31415", 1, 3.3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data + " module " + std::to_string(c.module));
        test::RenderOptions options;
        options.moduleSize = c.module;
        options.option2 = c.option2;
        test::RenderInfo info;
        test::GreyImage image = test::renderSymbol(BARCODE_C25INTER, c.data, options, &info);
        ASSERT_FALSE(image.empty()) << info.error;
        std::string expected = info.text; // with libzint's leading zero and check digit
        ASSERT_EQ(expected.size() % 2, 0u);
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_ITF_ENABLE, 1), VYKO_STATUS_OK);
        if (c.option2 == 1) setOption(VYKO_PROP_ITF_VERIFY_CHECK);
        std::vector<ScanToken> row = rowTokens(image, image.height / 2);
        for (bool backward : {false, true}) {
            SymbolLine line;
            line.tokens = row;
            if (backward) {
                std::reverse(line.tokens.begin(), line.tokens.end());
                int32_t last = line.tokens.front().x1;
                for (ScanToken &t : line.tokens) {
                    int32_t x0 = last - t.x1, x1 = last - t.x0;
                    t.x0 = x0;
                    t.x1 = x1;
                }
            }
            // The first bar begins the start (or the stop met first).
            ASSERT_GE(line.tokens.size(), 2u);
            int32_t firstBar = line.tokens[0].light ? 1 : 0;
            line.request = {0, 0, backward ? DIRECTION_BACKWARD : DIRECTION_FORWARD, firstBar + (backward ? 3 : 4)};
            ASSERT_EQ(decode(line), STATUS_OK) << (backward ? "backward" : "forward");
            EXPECT_EQ(text(), c.option2 == 1 ? expected.substr(0, expected.size() - 1) : expected);
            EXPECT_EQ(record().modifier, c.option2 == 1 ? VYKO_MODIFIER_ITF_CHECKED : 0u);
            EXPECT_EQ(record().corners[P0].x, line.tokens[static_cast<size_t>(firstBar)].x0);
        }
    }
}

// Through the whole engine: upright symbols come in through the start
// pattern, upside-down ones through the stop pattern met first.
TEST(ItfEndToEnd, DecodesRenderedImagesBothWaysUp) {
    for (double module : {2.0, 2.7}) {
        for (int quarterTurns : {0, 2}) {
            for (int check : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << "module " << module << " turns " << quarterTurns << " check " << check);
                test::RenderOptions options;
                options.moduleSize = module;
                options.option2 = check;
                options.barHeight = 80;
                test::RenderInfo info;
                test::GreyImage image = test::renderSymbol(BARCODE_C25INTER, "12345678901", options, &info);
                ASSERT_FALSE(image.empty()) << info.error;
                image = test::rotate90(image, quarterTurns);
                test::PropertyList extra;
                if (check) extra.push_back({VYKO_PROP_ITF_VERIFY_CHECK, 1});
                vyko_status status = VYKO_STATUS_FAILED;
                std::vector<test::FoundSymbol> found = test::decodeAll(image, {VYKO_PROP_ITF_ENABLE}, extra, &status);
                EXPECT_EQ(status, VYKO_STATUS_OK);
                ASSERT_EQ(found.size(), 1u);
                EXPECT_EQ(found[0].symbology, VYKO_SYMBOLOGY_ITF);
                // libzint pads to an even count with a leading zero, or adds
                // the check digit, which a verified decode drops.
                EXPECT_EQ(found[0].data, check ? "12345678901" : "012345678901");
                EXPECT_EQ(found[0].modifier, check ? VYKO_MODIFIER_ITF_CHECKED : 0u);
            }
        }
    }
}
#endif

} // namespace
} // namespace vyko

