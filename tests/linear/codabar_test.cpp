#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/results.h"
#include "linear/codabar.h"
#include "vyko.h"
#include "support/linear_decode.h"

#if VYKO_HAVE_ZINT
#include "support/render.h"
#endif

namespace vyko {
namespace {

// ---- Symbols from module widths ----------------------------------------------

const std::string CHARACTERS = "0123456789-$:/.+ABCD";
const std::string DATA_CHARACTERS = "0123456789-$:/.+";

// The standard Codabar character set, bar first, n narrow, w wide.
const char *const PATTERNS[20] = {
    "nnnnnww", "nnnnwwn", "nnnwnnw", "wwnnnnn", "nnwnnwn", "wnnnnwn", "nwnnnnw",
    "nwnnwnn", "nwwnnnn", "wnnwnnn", "nnnwwnn", "nnwwnnn", "wnnnwnw", "wnwnnnw",
    "wnwnwnn", "nnwnwnw", "nnwwnwn", "nwnwnnw", "nnnwnww", "nnnwwwn",
};

int32_t valueOf(char c) { return static_cast<int32_t>(CHARACTERS.find(c)); }

struct Encoding {
    int32_t module = 2000;  // thousandths of a pixel
    double wide = 2.5;      // modules
    int32_t noise = 50;     // largest deviation of one element, thousandths
    bool reversed = false;  // the line meets the symbol from its stop end
    int scaledIndex = -1;   // character (position in the text) drawn wider
    double scale = 1.0;
    std::string override;   // pattern drawn in place of the scaled character
};

// A scanline: quiet zone, the characters separated by narrow gaps, quiet
// zone. The decoder gets the tokens from dataIndex, the gap after the first
// character the line meets.
struct Line {
    std::vector<ScanToken> tokens;
    int32_t dataIndex = 8;
    int32_t startCode = 0;
    int32_t direction = DIRECTION_FORWARD;
};

std::vector<double> elementModules(const std::string &text, const Encoding &e) {
    std::vector<double> widths{10.0};
    for (size_t k = 0; k < text.size(); ++k) {
        bool scaled = static_cast<int>(k) == e.scaledIndex;
        std::string pattern = scaled && !e.override.empty() ? e.override : PATTERNS[valueOf(text[k])];
        double factor = scaled ? e.scale : 1.0;
        if (k > 0) widths.push_back(1.0);
        for (char p : pattern) widths.push_back((p == 'w' ? e.wide : 1.0) * factor);
    }
    widths.push_back(10.0);
    return widths;
}

std::vector<ScanToken> tokensFromWidths(const std::vector<int32_t> &widths) {
    std::vector<ScanToken> tokens;
    int64_t position = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
        ScanToken t{};
        t.x0 = tokens.empty() ? 0 : tokens.back().x1 + 1;
        position += widths[k];
        t.x1 = std::max(t.x0, static_cast<int32_t>((position + 500) / 1000) - 1);
        t.y0 = t.y1 = 40;
        t.kind = TOKEN_KIND_RUN;
        t.light = k % 2 == 0 ? 1 : 0;
        t.width = widths[k];
        tokens.push_back(t);
    }
    return tokens;
}

Line encode(const std::string &text, const Encoding &e = {}) {
    std::mt19937 random(static_cast<uint32_t>(text.size() * 7919 + e.module));
    std::uniform_int_distribution<int32_t> jitter(-e.noise, e.noise);
    std::vector<int32_t> widths;
    for (double m : elementModules(text, e))
        widths.push_back(static_cast<int32_t>(m * e.module + 0.5) + (e.noise > 0 ? jitter(random) : 0));
    if (e.reversed) std::reverse(widths.begin(), widths.end());
    Line line;
    line.tokens = tokensFromWidths(widths);
    line.startCode = valueOf(e.reversed ? text.back() : text.front());
    line.direction = e.reversed ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
    return line;
}

// ---- A context from a real handle ---------------------------------------------

void VYKO_CDECL ignoreResult(vyko_handle, uintptr_t) {}

class CodabarTest : public ::testing::Test {
protected:
    vyko_handle handle = 0;
    DecoderContext *context = nullptr;
    mutable int32_t tokensUsed = 0; // what the last decode consumed

    void SetUp() override {
        ASSERT_EQ(vyko_Create(&handle), VYKO_STATUS_OK);
        context = contextFromHandle(handle);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&ignoreResult)),
                  VYKO_STATUS_OK);
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODABAR_ENABLE, 1), VYKO_STATUS_OK);
    }
    void TearDown() override {
        setAllocationFailure(0);
        vyko_Destroy(handle);
    }

    void setOptions(bool verify, bool keepCheck, bool keepStartStop) {
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODABAR_VERIFY_CHECK, verify), VYKO_STATUS_OK);
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODABAR_KEEP_CHECK, keepCheck), VYKO_STATUS_OK);
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_CODABAR_KEEP_START_STOP, keepStartStop), VYKO_STATUS_OK);
    }

    // The decoder sees exactly the tokens from dataIndex to the line's end,
    // in a buffer of that size, so a read past tokenCount shows under ASan.
    StatusCode decode(const Line &line, int32_t tokenCount = -1) {
        int32_t available = static_cast<int32_t>(line.tokens.size()) - line.dataIndex;
        if (tokenCount < 0 || tokenCount > available) tokenCount = available;
        exact.assign(line.tokens.begin(), line.tokens.begin() + line.dataIndex + tokenCount);
        DecodeRequest request{0, line.startCode, line.direction, line.dataIndex};
        return runLinearDecoder(decodeCodabar, *context, exact.data() + line.dataIndex, tokenCount, request,
                                &tokensUsed);
    }
    std::string data() const {
        const DecodeResult &r = *context->deliveredResult;
        if (r.data == nullptr) return "<none>";
        return std::string(reinterpret_cast<const char *>(r.data), static_cast<size_t>(r.dataLength - 1));
    }

    std::vector<ScanToken> exact;
};

// ---- Reading -------------------------------------------------------------------

TEST_F(CodabarTest, DecodesStartDataStopIntoTheDataCharacters) {
    Line line = encode("A1234B");
    ASSERT_EQ(decode(line), STATUS_OK);
    const DecodeResult &r = *context->deliveredResult;
    EXPECT_EQ(data(), "1234");
    EXPECT_EQ(r.dataLength, 5);
    EXPECT_EQ(r.symbology, SYMBOLOGY_CODABAR);
    EXPECT_EQ(r.modifier, 0u);
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_EQ(r.extra, nullptr);
    // Six values: the token after the stop character, the trailing quiet zone.
    EXPECT_EQ(tokensUsed, 8 * 6 - 8);
    const ScanToken &end = line.tokens[line.dataIndex + tokensUsed];
    EXPECT_EQ(end.light, 1);
    EXPECT_EQ(&end, &line.tokens.back());
    // P0/P2 on the start character's first bar, P1/P3 on the stop's last bar.
    const ScanToken &first = line.tokens[1];
    const ScanToken &last = line.tokens[line.tokens.size() - 2];
    EXPECT_EQ(r.corners[P0].x, first.x0);
    EXPECT_EQ(r.corners[P2].x, first.x0);
    EXPECT_EQ(r.corners[P0].y, 40);
    EXPECT_EQ(r.corners[P1].x, last.x1);
    EXPECT_EQ(r.corners[P3].x, last.x1);
    EXPECT_EQ(r.corners[P3].y, 40);
}

// A 16 + 1 + 2 + 3 + 4 + B 17 = 43; the check character 5 completes 48.
struct OptionCase {
    const char *text;
    bool verify, keepCheck, keepStartStop;
    StatusCode status;
    const char *data;
};

class CodabarOptionTest : public CodabarTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CodabarOptionTest, AppliesCheckAndStartStopOptions) {
    const OptionCase &c = GetParam();
    setOptions(c.verify, c.keepCheck, c.keepStartStop);
    EXPECT_EQ(decode(encode(c.text)), c.status);
    if (c.status == STATUS_OK) {
        EXPECT_EQ(data(), c.data);
    } else {
        EXPECT_EQ(context->deliveredResult->symbology, 0u);
    }
    // The same symbol met from its stop end gives the same answer.
    Encoding backward;
    backward.reversed = true;
    resultClear(context->deliveredResult);
    EXPECT_EQ(decode(encode(c.text, backward)), c.status);
    if (c.status == STATUS_OK) {
        EXPECT_EQ(data(), c.data);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, CodabarOptionTest,
                         ::testing::Values(OptionCase{"A1234B", false, false, false, STATUS_OK, "1234"},
                                           OptionCase{"A1234B", false, false, true, STATUS_OK, "A1234B"},
                                           OptionCase{"A12345B", true, false, false, STATUS_OK, "1234"},
                                           OptionCase{"A12345B", true, true, false, STATUS_OK, "12345"},
                                           OptionCase{"A12345B", true, false, true, STATUS_OK, "A1234B"},
                                           OptionCase{"A12345B", true, true, true, STATUS_OK, "A12345B"},
                                           // Keeping the check means nothing without verifying it.
                                           OptionCase{"A12345B", false, true, false, STATUS_OK, "12345"},
                                           OptionCase{"A12346B", true, false, false, STATUS_CHECK_FAILED, ""},
                                           OptionCase{"A1234B", true, true, true, STATUS_CHECK_FAILED, ""},
                                           // The only data character is the check: 16 + 0 + 16 = 32.
                                           OptionCase{"A0A", true, false, false, STATUS_OK, ""},
                                           OptionCase{"A0A", true, true, true, STATUS_OK, "A0A"}));

TEST_F(CodabarTest, EveryCharacterRoundTripsInBothDirections) {
    setOptions(false, false, true);
    std::vector<std::string> texts;
    for (char c : DATA_CHARACTERS) texts.push_back(std::string("A") + c + "B");
    for (char start : std::string("ABCD"))
        for (char stop : std::string("ABCD")) texts.push_back(start + DATA_CHARACTERS + stop);
    for (const std::string &text : texts) {
        for (bool reversed : {false, true}) {
            Encoding e;
            e.reversed = reversed;
            SCOPED_TRACE(text + (reversed ? " backward" : " forward"));
            ASSERT_EQ(decode(encode(text, e)), STATUS_OK);
            EXPECT_EQ(data(), text);
            EXPECT_EQ(tokensUsed, 8 * static_cast<int32_t>(text.size()) - 8);
        }
    }
}

TEST_F(CodabarTest, ReadsTheStandardsWideToNarrowRange) {
    // ISO practice allows wide elements of 2 to 3 narrow ones.
    for (double wide : {2.0, 2.25, 2.5, 3.0}) {
        for (int32_t module : {2000, 3000, 6000}) {
            Encoding e;
            e.wide = wide;
            e.module = module;
            SCOPED_TRACE(testing::Message() << "wide " << wide << " module " << module);
            ASSERT_EQ(decode(encode("C0123456789-$:/.+D", e)), STATUS_OK);
            EXPECT_EQ(data(), "0123456789-$:/.+");
        }
    }
}

// Bars printed thin (ink loss of about 0.6 module, the spaces as much
// wider): a wide space is over six narrow bars, yet within each colour the
// ratios are those of the standard.
TEST_F(CodabarTest, ThinBarsAgainstWideSpacesStillRead) {
    Encoding thin;
    thin.module = 3000;
    thin.wide = 3.0;
    thin.noise = 0;
    Line line = encode("A3419500A", thin);
    for (size_t k = 1; k + 1 < line.tokens.size(); ++k) {
        ScanToken &t = line.tokens[k];
        t.width += t.light ? 1800 : -1800;
    }
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(data(), "3419500");
}

TEST_F(CodabarTest, BackwardReadingKeepsTheImageGeometryOfTheCorners) {
    Encoding e;
    e.reversed = true;
    Line line = encode("A40156B", e);
    EXPECT_EQ(line.startCode, valueOf('B'));
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(data(), "40156");
    const DecodeResult &r = *context->deliveredResult;
    EXPECT_EQ(r.corners[P0].x, line.tokens[1].x0);
    EXPECT_EQ(r.corners[P1].x, line.tokens[line.tokens.size() - 2].x1);
}

// ---- The reference width ---------------------------------------------------------

struct WidthCase {
    const char *text;
    int index;
    double scale;
    StatusCode status;
};

class CodabarWidthTest : public CodabarTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(CodabarWidthTest, BoundsCharactersWithOneWideBarByTheirNeighbours) {
    const WidthCase &c = GetParam();
    // Alike whichever end the line meets first.
    for (bool reversed : {false, true}) {
        Encoding e;
        e.reversed = reversed;
        e.scaledIndex = c.index;
        e.scale = c.scale;
        EXPECT_EQ(decode(encode(c.text, e)), c.status) << (reversed ? "read backward" : "read forward");
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, CodabarWidthTest,
                         ::testing::Values(WidthCase{"A1234B", 3, 1.3, STATUS_FAILED},
                                           WidthCase{"A1234B", 3, 0.7, STATUS_FAILED},
                                           WidthCase{"A1234B", 3, 1.2, STATUS_OK},
                                           WidthCase{"A1234B", 3, 0.8, STATUS_OK},
                                           // The first data character is held to the one after
                                           // it, as it would be read from the other end.
                                           WidthCase{"A1234B", 1, 1.3, STATUS_FAILED},
                                           WidthCase{"A1234B", 1, 1.2, STATUS_OK},
                                           // Three-wide-bar characters are neither bounded nor averaged.
                                           WidthCase{"A12:4B", 3, 1.3, STATUS_OK},
                                           WidthCase{"A:::4B", 2, 1.3, STATUS_OK},
                                           // The start and stop characters are bounded like the rest.
                                           WidthCase{"A1234B", 5, 1.3, STATUS_FAILED},
                                           WidthCase{"A1234B", 0, 1.3, STATUS_FAILED},
                                           WidthCase{"A:::4B", 4, 1.3, STATUS_FAILED}));

// ---- The character reader ---------------------------------------------------------

// Seven tokens from element widths in thousandths, bar first.
std::vector<ScanToken> character(const std::vector<int32_t> &widths) {
    std::vector<int32_t> all{20000};
    all.insert(all.end(), widths.begin(), widths.end());
    std::vector<ScanToken> tokens = tokensFromWidths(all);
    tokens.erase(tokens.begin());
    return tokens;
}

struct ReadCase {
    const char *name;
    std::vector<int32_t> widths;
    int32_t margin;
    int64_t reference;
    StatusCode status;
    uint8_t value;
};

TEST(CodabarReaderTest, ClassifiesWidthsByTheStatedRules) {
    const ReadCase cases[] = {
        {"digit 0", {2000, 2000, 2000, 2000, 2000, 5000, 5000}, 700, 0, STATUS_OK, 0},
        {"plus, three wide bars", {2000, 2000, 5000, 2000, 5000, 2000, 5000}, 700, 0, STATUS_OK, 15},
        {"start A", {2000, 2000, 5000, 5000, 2000, 5000, 2000}, 700, 0, STATUS_OK, 16},
        // 5/8 of 5001 rounds to 3126: a bar of 3126 + 700 is still narrow,
        // and so is a space of 3826 against the widest space of 5001.
        {"bar at the threshold", {2000, 2000, 3826, 2000, 2000, 5000, 5001}, 700, 0, STATUS_OK, 0},
        {"space at the threshold", {2000, 2000, 2000, 3826, 2000, 5001, 5000}, 700, 0, STATUS_OK, 0},
        {"widest six narrowest", {1000, 2000, 2000, 2000, 2000, 5000, 6000}, 700, 0, STATUS_OK, 0},
        {"widest above six narrowest", {1000, 2000, 2000, 2000, 2000, 5000, 6001}, 700, 0, STATUS_FAILED, 255},
        {"two wide bars", {5000, 2000, 5000, 2000, 2000, 5000, 2000}, 700, 0, STATUS_FAILED, 255},
        // Equal bars are all wider than 5/8 of the widest plus the margin.
        {"equal bars", {2000, 2000, 2000, 5000, 2000, 2000, 2000}, 700, 0, STATUS_FAILED, 255},
        {"four wide bars", {5000, 2000, 5000, 2000, 5000, 2000, 5000}, 700, 0, STATUS_FAILED, 255},
        // tb = 3825; a space of 11500 gives ts = 7887 > 2 tb.
        {"spaces out of scale with bars", {2000, 2000, 2000, 2000, 5000, 11500, 2000}, 700, 0, STATUS_FAILED, 255},
        // A narrow space widened past the wide one (a crease) would read '2'
        // for '6': the spaces step by 8000, the bars by 3000.
        {"a space widened past the wide one", {3000, 6000, 3000, 11000, 3000, 3000, 6000}, 700, 0, STATUS_FAILED, 255},
        {"spaces and bars stepping alike", {3000, 6000, 3000, 3000, 3000, 3000, 6000}, 700, 0, STATUS_OK, 6},
        // tb = 4450 against ts = 1950 of narrow spaces: tb > 2 ts.
        {"bars out of scale with spaces", {2000, 2000, 2000, 2000, 6000, 2000, 2000}, 700, 0, STATUS_FAILED, 255},
        // ts' = (5000 * 30 / 8 + 5) / 10 + 500 = 2375: a space of 2000 is too narrow.
        {"three wide bars, uneven spaces", {2000, 2000, 5000, 5000, 5000, 2000, 5000}, 700, 0, STATUS_FAILED, 255},
        {"three wide bars, even wider spaces", {2000, 3000, 5000, 3000, 5000, 3000, 5000}, 700, 0, STATUS_OK, 15},
        // The floor is 3/8 of the widest space plus 500, reached exactly by
        // 2000 against 4000, missed against 4100.
        {"three wide bars, spaces at the floor", {2000, 2000, 5000, 4000, 5000, 2000, 5000}, 700, 0, STATUS_OK, 15},
        {"three wide bars, spaces below the floor", {2000, 2000, 5000, 4100, 5000, 2000, 5000}, 700, 0, STATUS_FAILED,
         255},
        // A wide bar and wide spaces outside the set read as an unknown value.
        {"reversed C", {5000, 5000, 2000, 5000, 2000, 2000, 2000}, 700, 0, STATUS_OK, 255},
        // A total of 20000 lies within W - W/2 .. W + W/2 for W from 13334 to 40000.
        {"at the upper bound", {2000, 2000, 2000, 2000, 2000, 5000, 5000}, 700, 13334, STATUS_OK, 0},
        {"above the upper bound", {2000, 2000, 2000, 2000, 2000, 5000, 5000}, 700, 13333, STATUS_FAILED, 255},
        {"at the lower bound", {2000, 2000, 2000, 2000, 2000, 5000, 5000}, 700, 40000, STATUS_OK, 0},
        {"below the lower bound", {2000, 2000, 2000, 2000, 2000, 5000, 5000}, 700, 40001, STATUS_FAILED, 255},
        // A wide bar of 1600 is wide against 1000 + 500, not against 1000 + 700.
        {"omni margin", {640, 640, 640, 640, 640, 1600, 1600}, 500, 0, STATUS_OK, 0},
        {"scan margin", {640, 640, 640, 640, 640, 1600, 1600}, 700, 0, STATUS_FAILED, 255},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScanToken> tokens = character(c.widths);
        CodabarRead read{};
        EXPECT_EQ(readCodabarCharacter(tokens.data(), 0, DIRECTION_FORWARD, c.margin, c.reference, read), c.status);
        EXPECT_EQ(read.value, c.value);
        if (c.status == STATUS_OK) {
            int64_t total = 0;
            for (int32_t w : c.widths) total += w;
            bool threeWideBars = c.value >= 12 && c.value <= 15;
            EXPECT_EQ(read.width, threeWideBars ? 0 : total);
        }
    }
}

TEST(CodabarReaderTest, BackwardReadingReversesTheElements) {
    // Start A met from its far end; forward these widths read 0101100, outside the set.
    std::vector<ScanToken> tokens = character({2000, 5000, 2000, 5000, 5000, 2000, 2000});
    CodabarRead read{};
    ASSERT_EQ(readCodabarCharacter(tokens.data(), 0, DIRECTION_BACKWARD, 700, 0, read), STATUS_OK);
    EXPECT_EQ(read.value, 16);
    ASSERT_EQ(readCodabarCharacter(tokens.data(), 0, DIRECTION_FORWARD, 700, 0, read), STATUS_OK);
    EXPECT_EQ(read.value, CODABAR_INVALID);
}

TEST(CodabarReaderTest, PatternTableHoldsExactlyTheTwentyCharacters) {
    int valid = 0;
    for (uint32_t flags = 0; flags < 128; ++flags) {
        uint8_t value = codabarPatternValue(flags);
        if (value == CODABAR_INVALID) continue;
        ++valid;
        ASSERT_LT(value, 20);
        uint32_t expected = 0;
        for (char p : std::string(PATTERNS[value])) expected = expected << 1 | (p == 'w');
        EXPECT_EQ(flags, expected) << CHARACTERS[value];
    }
    EXPECT_EQ(valid, 20);
    EXPECT_EQ(codabarPatternValue(128), CODABAR_INVALID);
    EXPECT_EQ(codabarPatternValue(UINT32_MAX), CODABAR_INVALID);
}

// ---- Margins and the pass --------------------------------------------------------

TEST_F(CodabarTest, OmnidirectionalPassUsesTheSmallerMargin) {
    // Module 640, wide 1600: 5/8 of the wide bar is 1000, so the wide bar
    // exceeds 1000 + 500 but not 1000 + 700.
    Encoding e;
    e.module = 640;
    e.noise = 0;
    Line line = encode("A1234B", e);
    context->omniActive = 1;
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(data(), "1234");
    context->omniActive = 0;
    EXPECT_EQ(decode(line), STATUS_FAILED);
}

// ---- Structure and limits ------------------------------------------------------------

TEST_F(CodabarTest, InvalidPatternInTheDataFailsAndLeavesTheRecordEmpty) {
    Encoding e;
    e.scaledIndex = 2;
    e.override = "wwnwnnn"; // C reversed: one wide bar, two wide spaces, outside the set
    Line line = encode("A1234B", e);
    DecodedSymbol symbol;
    ASSERT_EQ(symbolFill(symbol, SYMBOLOGY_CODE39, reinterpret_cast<const uint8_t *>("old"), 3, 0, nullptr),
              STATUS_OK);
    DecodeRequest request{0, line.startCode, line.direction, line.dataIndex};
    EXPECT_EQ(decodeCodabar(*context, line.tokens.data() + line.dataIndex,
                            static_cast<int32_t>(line.tokens.size()) - line.dataIndex, request, symbol),
              STATUS_FAILED);
    EXPECT_EQ(symbol.symbology, 0u);
    EXPECT_FALSE(symbol.data);
}

TEST_F(CodabarTest, NeedsDataAndAStopCharacter) {
    EXPECT_EQ(decode(encode("AB")), STATUS_FAILED);
    // A line cut anywhere before the stop character's last bar runs out of
    // tokens; one that ends with that bar (a symbol at the image border)
    // decodes, and the caller's quiet-zone check decides.
    Line line = encode("A1234B");
    int32_t full = static_cast<int32_t>(line.tokens.size()) - line.dataIndex;
    for (int32_t count = 0; count < full - 1; ++count) EXPECT_EQ(decode(line, count), STATUS_FAILED) << count;
    EXPECT_EQ(decode(line, full - 1), STATUS_OK);
    EXPECT_EQ(decode(line, full), STATUS_OK);
}

// The decoder never sees the host's callback: without one it reads the same.
TEST_F(CodabarTest, ReadsTheSameWithoutACallback) {
    ASSERT_EQ(decode(encode("A1234B")), STATUS_OK);
    const std::string withCallback = data();
    context->resultCallback = nullptr;
    ASSERT_EQ(decode(encode("A1234B")), STATUS_OK);
    EXPECT_EQ(tokensUsed, 40);
    EXPECT_EQ(data(), withCallback);
    setOptions(true, false, false);
    EXPECT_EQ(decode(encode("A1234B")), STATUS_CHECK_FAILED);
}

TEST_F(CodabarTest, SymbolStartingOnABarEndsOnItsOwnTrailingZone) {
    // Tokens handed over from the first bar of the first data character.
    Line line = encode("A1234B");
    line.dataIndex = 9;
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(data(), "1234");
    const ScanToken &end = line.tokens[line.dataIndex + tokensUsed];
    EXPECT_EQ(&end, &line.tokens.back());
    EXPECT_EQ(context->deliveredResult->corners[P1].x, line.tokens[line.tokens.size() - 2].x1);
}

TEST_F(CodabarTest, CornersFallBackToTheFirstTokenWithoutAStartBefore) {
    Line line = encode("A1234B");
    // Only the gap and the data are at hand: dataIndex below seven.
    line.tokens.erase(line.tokens.begin(), line.tokens.begin() + 8);
    line.dataIndex = 0;
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(context->deliveredResult->corners[P0].x, line.tokens[0].x0);
}

TEST_F(CodabarTest, CornersStartOnTheStartCharacterAtTheLineStart) {
    Line line = encode("A1234B");
    line.tokens.erase(line.tokens.begin()); // the start character is tokens 0 to 6
    line.dataIndex = 7;
    ASSERT_EQ(decode(line), STATUS_OK);
    EXPECT_EQ(context->deliveredResult->corners[P0].x, line.tokens[0].x0);
    EXPECT_NE(line.tokens[0].x0, line.tokens[7].x0);
}

struct LimitCase {
    int32_t maxCharacters;
    StatusCode status;
};

class CodabarLimitTest : public CodabarTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CodabarLimitTest, RefusesSymbolsThatReachMaxCharacters) {
    // The property stores any value before its range check; set it directly.
    context->options->maxCharacters = GetParam().maxCharacters;
    EXPECT_EQ(decode(encode("A1234B")), GetParam().status); // six values
}

INSTANTIATE_TEST_SUITE_P(Limits, CodabarLimitTest,
                         ::testing::Values(LimitCase{INT32_MAX, STATUS_OK}, LimitCase{264, STATUS_OK},
                                           LimitCase{7, STATUS_OK}, LimitCase{6, STATUS_TOO_LONG},
                                           LimitCase{3, STATUS_TOO_LONG}, LimitCase{2, STATUS_FAILED},
                                           LimitCase{1, STATUS_FAILED}, LimitCase{0, STATUS_FAILED},
                                           LimitCase{-5, STATUS_FAILED}, LimitCase{INT32_MIN, STATUS_FAILED}));

TEST_F(CodabarTest, RefusesStartCodesOutsideTheStartCharacters) {
    Line line = encode("A1234B");
    for (int32_t code : {0, 15, 20, 255, -1, INT32_MAX}) {
        line.startCode = code;
        EXPECT_EQ(decode(line), STATUS_FAILED) << code;
    }
}

TEST_F(CodabarTest, AllocationFailuresReportNoMemoryAndFreeEverything) {
    Line line = encode("A1234B");
    for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        long live = allocationsLive();
        setAllocationFailure(failAt);
        StatusCode status = decode(line);
        setAllocationFailure(0);
        if (status == STATUS_OK) {
            EXPECT_EQ(data(), "1234");
            break;
        }
        EXPECT_EQ(status, STATUS_NO_MEMORY);
        EXPECT_EQ(context->deliveredResult->symbology, 0u);
        EXPECT_EQ(allocationsLive(), live);
        ASSERT_LT(failAt, 10);
    }
}

TEST_F(CodabarTest, GarbageTokensNeverCrash) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int32_t> width(-3000, 14000);
    std::uniform_int_distribution<int32_t> count(0, 120);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int round = 0; round < 3000; ++round) {
        std::vector<ScanToken> tokens(static_cast<size_t>(7 + count(random)));
        for (size_t k = 0; k < tokens.size(); ++k) {
            tokens[k].light = round % 5 == 0 ? static_cast<int32_t>(random() & 1) : static_cast<int32_t>(k % 2 == 0);
            tokens[k].width = round % 7 == 0 ? any(random) : width(random);
            tokens[k].x0 = static_cast<int32_t>(k);
            tokens[k].x1 = static_cast<int32_t>(k);
        }
        context->omniActive = round % 2;
        context->options->maxCharacters = round % 3 == 0 ? any(random) : 264;
        context->symbologySettings[SLOT_CODABAR] = static_cast<uint8_t>(SETTING_ENABLED | (random() & 0x78));
        int32_t directions[] = {DIRECTION_FORWARD, DIRECTION_BACKWARD, DIRECTION_ANY, any(random)};
        DecodeRequest request{0, 16 + static_cast<int32_t>(random() % 4), directions[random() % 4], 7};
        int32_t available = static_cast<int32_t>(tokens.size()) - 7;
        StatusCode status =
            runLinearDecoder(decodeCodabar, *context, tokens.data() + 7, available, request, &tokensUsed);
        ASSERT_TRUE(status == STATUS_OK || status == STATUS_FAILED || status == STATUS_CHECK_FAILED ||
                    status == STATUS_TOO_LONG);
        if (status == STATUS_OK) {
            const DecodeResult &r = *context->deliveredResult;
            ASSERT_EQ(r.symbology, SYMBOLOGY_CODABAR);
            ASSERT_LT(tokensUsed, available);
            for (int32_t k = 0; k + 1 < r.dataLength; ++k)
                ASSERT_NE(CHARACTERS.find(static_cast<char>(r.data[k])), std::string::npos);
        }
    }
    DecodeRequest request{0, 16, DIRECTION_FORWARD, 0};
    EXPECT_EQ(runLinearDecoder(decodeCodabar, *context, nullptr, 10, request, &tokensUsed), STATUS_FAILED);
    ScanToken one{};
    EXPECT_EQ(runLinearDecoder(decodeCodabar, *context, &one, 0, request, &tokensUsed), STATUS_FAILED);
    EXPECT_EQ(runLinearDecoder(decodeCodabar, *context, &one, -4, request, &tokensUsed), STATUS_FAILED);
}

// ---- Cross-check with an independent encoder --------------------------------------------

#if VYKO_HAVE_ZINT

// Renders with libzint and turns one bitmap row into tokens (pixels x 1000),
// framed by light quiet zones.
Line zintLine(const std::string &text, bool withCheck, bool reversed) {
    Line line;
    test::BitmapRowOptions options;
    options.option2 = withCheck ? 1 : 0;
    options.text = true;
    options.rowDivisor = 3;
    options.margin = 20;
    auto runs = test::bitmapRowRuns(BARCODE_CODABAR, text, options);
    if (runs.empty()) return line;
    if (reversed) std::reverse(runs.begin(), runs.end());
    std::vector<int32_t> widths;
    for (const auto &run : runs) widths.push_back(run.second * 1000);
    line.tokens = tokensFromWidths(widths);
    line.startCode = valueOf(reversed ? text.back() : text.front());
    line.direction = reversed ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
    return line;
}

TEST_F(CodabarTest, ReadsWhatLibzintRenders) {
    setOptions(false, false, true);
    for (const char *text : {"A40156B", "A0123456789B", "C-$:/.+D", "D::::A", "B1C"}) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(text) + (reversed ? " backward" : " forward"));
            Line line = zintLine(text, false, reversed);
            ASSERT_FALSE(line.tokens.empty());
            ASSERT_EQ(decode(line), STATUS_OK);
            EXPECT_EQ(data(), text);
        }
    }
}

TEST_F(CodabarTest, VerifiesTheCheckCharacterLibzintAdds) {
    setOptions(true, false, false);
    for (const char *text : {"A40156B", "A0123456789B", "C-$:/.D", "D1A"}) {
        SCOPED_TRACE(text);
        std::string inner = std::string(text).substr(1, std::strlen(text) - 2);
        ASSERT_EQ(decode(zintLine(text, true, false)), STATUS_OK);
        EXPECT_EQ(data(), inner);
        // Without its check character the last data character is taken for one.
        StatusCode plain = decode(zintLine(text, false, false));
        EXPECT_EQ(plain, STATUS_CHECK_FAILED);
    }
}

#endif

} // namespace
} // namespace vyko
