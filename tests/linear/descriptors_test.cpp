#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "linear/candidate_step.h"
#include "linear/codabar.h"
#include "linear/code128.h"
#include "linear/code39.h"
#include "linear/descriptors.h"
#include "linear/ean_upc.h"
#include "linear/itf.h"

namespace vyko {
namespace {

// Tokens of one scanline, built from widths in thousandths of a pixel or in
// modules; colours alternate, pixel positions tile the line.
struct LineBuilder {
    std::vector<ScanToken> tokens;
    int64_t position = 0; // thousandths of a pixel

    LineBuilder &run(bool light, int32_t width) {
        ScanToken t{};
        t.x0 = tokens.empty() ? 0 : tokens.back().x1 + 1;
        position += width;
        t.x1 = static_cast<int32_t>((position + 500) / 1000) - 1;
        if (t.x1 < t.x0) t.x1 = t.x0;
        t.y0 = t.y1 = 40;
        t.kind = TOKEN_KIND_RUN;
        t.light = light ? 1 : 0;
        t.width = width;
        tokens.push_back(t);
        return *this;
    }
    bool nextIsLight() const { return !tokens.empty() && !tokens.back().light; }
    // A run of the colour that follows the last one (dark on an empty line).
    LineBuilder &next(int32_t width) { return run(nextIsLight(), width); }
    LineBuilder &modules(const std::vector<double> &widths, int32_t module) {
        for (double w : widths) next(static_cast<int32_t>(w * module + 0.5));
        return *this;
    }
    // Narrow elements, ending on a dark one, as stand-ins for characters.
    LineBuilder &filler(int count, int32_t module) {
        for (int k = 0; k < count; ++k) next(module);
        if (nextIsLight()) return *this;
        return next(module);
    }
};

using Elements = std::vector<double>;

// Start and stop patterns of the standards, in token order (first element a bar).
const Elements C128_START_A = {2, 1, 1, 4, 1, 2};
const Elements C128_START_B = {2, 1, 1, 2, 1, 4};
const Elements C128_START_C = {2, 1, 1, 2, 3, 2};
const Elements C128_STOP_REVERSED = {2, 1, 1, 1, 3, 3, 2};
const Elements C39_STAR = {1, 3, 1, 1, 3, 1, 3, 1, 1};
const Elements C39_STAR_REVERSED = {1, 1, 3, 1, 3, 1, 1, 3, 1};
// ITF start followed by the pair "00", and the stop met first followed by the
// pair "00" reversed (the pair reads the same both ways).
const Elements ITF_START_00 = {1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1};
const Elements ITF_STOP_REVERSED_00 = {1, 1, 3, 1, 1, 3, 3, 3, 3, 1, 1, 1, 1};
const Elements CODABAR_A = {1, 1, 3, 3, 1, 3, 1};
const Elements CODABAR_B = {1, 3, 1, 3, 1, 1, 3};
const Elements CODABAR_C = {1, 1, 1, 3, 1, 3, 3};
const Elements CODABAR_D = {1, 1, 1, 3, 3, 3, 1};
Elements reversed(Elements e) { return Elements(e.rbegin(), e.rend()); }
// EAN guard followed by the left-hand odd digit 1 (space first).
const Elements EAN_GUARD_1 = {1, 1, 1, 2, 2, 2, 1};
// UPC-E end guard met first, followed by the odd digit 0 (3 2 1 1) reversed.
const Elements UPCE_END_REVERSED_0 = {1, 1, 1, 1, 1, 1, 1, 1, 2, 3};

// A line: a wide light zone, the pattern, narrow filler and a wide light zone.
std::vector<ScanToken> patternLine(const Elements &pattern, int32_t module, int32_t leading = 0,
                                   int32_t trailing = 0) {
    LineBuilder line;
    line.run(true, leading > 0 ? leading : 30 * module);
    line.modules(pattern, module).filler(30, module);
    line.run(true, trailing > 0 ? trailing : 30 * module);
    return line.tokens;
}

// ---------------------------------------------------------------------------
// Start tests, called directly at the pattern's first token.

struct PatternCase {
    const char *name;
    Elements pattern;
    std::set<int> acceptingRows;
};

// The start tests only screen: a few patterns of one symbology pass the test
// of another (Codabar D's bars and spaces fit start C's pair sums, equal
// narrow runs fit both an ITF start and a UPC-E guard, ...), and the decoders
// tell them apart. Those look-alikes are listed after each pattern's own row.
const PatternCase PATTERN_CASES[] = {
    {"Code128StartA", C128_START_A, {0}},
    {"Code128StartB", C128_START_B, {1}},
    {"Code128StartC", C128_START_C, {2, 11}},
    {"Code128StopReversed", C128_STOP_REVERSED, {3, 16}},
    {"Code39Star", C39_STAR, {4}},
    {"Code39StarReversed", C39_STAR_REVERSED, {5, 6}},
    {"ItfStopReversed", ITF_STOP_REVERSED_00, {6}},
    {"ItfStart", ITF_START_00, {7, 17}},
    {"CodabarA", CODABAR_A, {8, 6}},
    {"CodabarB", CODABAR_B, {9}},
    {"CodabarC", CODABAR_C, {10}},
    {"CodabarD", CODABAR_D, {11}},
    {"CodabarAReversed", reversed(CODABAR_A), {12}},
    {"CodabarBReversed", reversed(CODABAR_B), {13, 1}},
    {"CodabarCReversed", reversed(CODABAR_C), {14}},
    {"CodabarDReversed", reversed(CODABAR_D), {15}},
    {"EanGuard", EAN_GUARD_1, {16, 2, 11}},
    {"UpcEEndGuardReversed", UPCE_END_REVERSED_0, {17, 7}},
};

class LinearStartTests : public ::testing::TestWithParam<int32_t> {};

TEST_P(LinearStartTests, EachPatternIsAcceptedByItsOwnRowsOnly) {
    const int32_t module = GetParam();
    for (const PatternCase &c : PATTERN_CASES) {
        std::vector<ScanToken> tokens = patternLine(c.pattern, module);
        for (int r = 0; r < LINEAR_DESCRIPTOR_COUNT; ++r) {
            ScanCandidate candidate{};
            const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[r];
            StatusCode status = row.startTest(tokens.data(), 1, row, candidate);
            bool expected = c.acceptingRows.count(r) != 0;
            EXPECT_EQ(status == STATUS_OK, expected) << c.name << " at row " << r << ", module " << module;
            if (status == STATUS_OK) {
                EXPECT_EQ(candidate.moduleWidth, module) << c.name << " at row " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ModuleSizes, LinearStartTests, ::testing::Values(1500, 2500, 4000));

// Patterns close to a start pattern that one row must still refuse.
struct RejectCase {
    const char *name;
    int row;
    Elements pattern;
    bool accepted;
    int32_t moduleWidth = 0; // checked when non-zero
};

// Module 2000 thousandths of a pixel.
const RejectCase REJECT_CASES[] = {
    // Start B with the third pair a module too long.
    {"Code128PairOff", 1, {2, 1, 1, 3, 1, 3}, false},
    // Pair sums exactly those of start B, but the bars cover 1.9 modules.
    {"Code128BarsTooNarrow", 1, {1.3, 1.7, 0.3, 2.7, 0.3, 4.7}, false},
    // Pair sums of start C with bars of 4.2 modules: enough for A and B, not C.
    {"Code128StartCBarsTooNarrow", 2, {1.4, 1.6, 0.4, 2.6, 2.4, 2.6}, false},
    {"Code128StartCBarsJustEnough", 2, {1.45, 1.55, 0.45, 2.55, 2.45, 2.55}, true},
    // The module is the narrowest of the first four elements.
    {"Code128ModuleFromFirstFour", 1, {2, 1, 1, 2, 0.8, 4.2}, true, 2000},
    // A wide element of eight narrow ones is still an element, nine are not.
    {"Code39WideOfEight", 4, {1, 8, 1, 1, 8, 1, 8, 1, 1}, true},
    {"Code39WideOfNine", 4, {1, 3, 1, 1, 9, 1, 3, 1, 1}, false},
    {"Code39FourWide", 4, {1, 3, 1, 1, 3, 1, 3, 1, 3}, false},
    // Ratio 2 with one narrow bar spread to 1.5 modules: above the mean
    // width, but within the half pixel allowed on top of it.
    {"Code39SpreadNarrowBar", 4, {1, 2, 1.5, 1, 2, 1, 2, 1, 1}, true, 2000},
    {"ItfStartWithAWideBar", 7, {1, 1, 3, 1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1}, false},
    // Codabar A whose wide bar exceeds 4/3 of the three narrow bars.
    {"CodabarWideBarOverFourThirds", 8, {1, 1, 4.1, 3, 1, 3, 1}, false},
    {"CodabarWideBarAtFourThirds", 8, {1, 1, 4, 3, 1, 3, 1}, true},
    // No element may exceed six narrow ones.
    {"CodabarSpaceOverSixNarrow", 8, {1, 1, 3, 6.5, 1, 5, 1}, false},
    {"CodabarSpaceAtSixNarrow", 8, {1, 1, 3, 6, 1, 5, 1}, true},
    {"CodabarTwoWideBars", 8, {3, 1, 3, 3, 1, 3, 1}, false},
    // A narrow space of 2/3 of the wide ones is above 5/8 of them, but within
    // the half pixel allowed on top.
    {"CodabarWideishNarrowSpace", 8, {1, 2, 3, 3, 1, 3, 1}, true, 2000},
    // Guard pairs must span 1.5 to 2.5 modules.
    {"EanGuardSpaceTooWide", 16, {1, 2, 1, 2, 2, 2, 1}, false},
    {"EanGuardPairAtTwoAndAHalf", 16, {1, 1.5, 1, 2, 2, 2, 1}, true},
    {"EanGuardPairAtOneAndAHalf", 16, {0.5, 1, 1, 2, 2, 2, 1}, true, 1000},
    {"EanGuardPairUnderOneAndAHalf", 16, {0.45, 1, 1, 2, 2, 2, 1}, false},
};

TEST(LinearStartTest, NearMissesAtTheLimits) {
    const int32_t module = 2000;
    for (const RejectCase &c : REJECT_CASES) {
        std::vector<ScanToken> tokens = patternLine(c.pattern, module);
        ScanCandidate candidate{};
        const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[c.row];
        EXPECT_EQ(row.startTest(tokens.data(), 1, row, candidate) == STATUS_OK, c.accepted) << c.name;
        if (c.moduleWidth != 0) {
            EXPECT_EQ(candidate.moduleWidth, c.moduleWidth) << c.name;
        }
    }
}

TEST(LinearStartTest, DegenerateWidthsAreRefusedWithoutFaults) {
    // All-zero and all-huge widths: no division by zero, no overflow.
    for (int32_t width : {0, INT32_MAX}) {
        std::vector<ScanToken> tokens(30);
        for (size_t k = 0; k < tokens.size(); ++k) {
            tokens[k].light = static_cast<int32_t>(k % 2);
            tokens[k].width = width;
        }
        for (int r = 0; r < LINEAR_DESCRIPTOR_COUNT; ++r) {
            ScanCandidate candidate{};
            const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[r];
            StatusCode status = row.startTest(tokens.data(), 0, row, candidate);
            // Equal widths are all narrow: only the all-narrow ITF start fits.
            bool expected = width != 0 && r == 7;
            EXPECT_EQ(status == STATUS_OK, expected) << "row " << r << " width " << width;
        }
    }
    std::vector<ScanToken> huge(20);
    for (ScanToken &t : huge) t.width = INT32_MAX;
    EXPECT_EQ(estimatePairWidth(huge.data(), 4), INT32_MAX);
    EXPECT_EQ(estimateMeanWidth(huge.data(), 9), INT32_MAX);
    EXPECT_EQ(estimateGuardModule(huge.data(), 6), static_cast<int32_t>((4LL * INT32_MAX + 3) / 7));
}

// ---------------------------------------------------------------------------
// The dispatcher.

struct Found {
    int row;
    int32_t position; // token of the start pattern
    ScanCandidate candidate;
};

class LinearDispatch : public ::testing::Test {
protected:
    DecoderContext context{};
    DecodeOptions options{};
    ImageDescription image{};

    void SetUp() override {
        options.quietZoneTolerance = 3;
        image.resolutionX = 200;
        context.options = &options;
        context.image = &image;
    }
    void enable(int slot) { context.symbologySettings[slot] = SETTING_ENABLED; }
    void enableAllLinear() {
        for (int slot : {SLOT_CODE128, SLOT_CODE39, SLOT_ITF, SLOT_CODABAR, SLOT_EAN_UPC}) enable(slot);
    }

    // Runs the dispatcher as the scanline engine does when every candidate
    // fails: step dataIndex back over the start pattern and ask again.
    std::vector<Found> dispatchAll(const std::vector<ScanToken> &tokens) {
        std::vector<Found> found;
        ScanCandidate candidate{};
        const int32_t count = static_cast<int32_t>(tokens.size());
        while (dispatchNextCandidate(context, count, tokens.data(), candidate) == 1) {
            int row = candidate.nextRow - 1;
            if (row < 0 || row >= LINEAR_DESCRIPTOR_COUNT || found.size() > 18 * tokens.size()) {
                ADD_FAILURE() << "dispatcher does not terminate properly";
                break;
            }
            int32_t position = candidate.dataIndex - LINEAR_DESCRIPTORS[row].startElements;
            found.push_back({row, position, candidate});
            candidate.dataIndex = position;
        }
        return found;
    }
    std::set<int> slotsFound(const std::vector<ScanToken> &tokens) {
        std::set<int> slots;
        for (const Found &f : dispatchAll(tokens)) slots.insert(f.candidate.settingsIndex);
        return slots;
    }
    bool foundRowAt(const std::vector<ScanToken> &tokens, int row, int32_t position) {
        for (const Found &f : dispatchAll(tokens))
            if (f.row == row && f.position == position) return true;
        return false;
    }
};

struct RowCase {
    int row;
    Elements pattern;
    int slot;
    int32_t startElements;
    int32_t startCode;
    int32_t direction;
    LinearDecodeFn decode;
};

const RowCase ROW_CASES[] = {
    {0, C128_START_A, SLOT_CODE128, 6, 103, DIRECTION_FORWARD, decodeCode128},
    {1, C128_START_B, SLOT_CODE128, 6, 104, DIRECTION_FORWARD, decodeCode128},
    {2, C128_START_C, SLOT_CODE128, 6, 105, DIRECTION_FORWARD, decodeCode128},
    {3, C128_STOP_REVERSED, SLOT_CODE128, 7, 106, DIRECTION_BACKWARD, decodeCode128},
    {4, C39_STAR, SLOT_CODE39, 9, 0, DIRECTION_FORWARD, decodeCode39},
    {5, C39_STAR_REVERSED, SLOT_CODE39, 9, 0, DIRECTION_BACKWARD, decodeCode39},
    {6, ITF_STOP_REVERSED_00, SLOT_ITF, 3, 0, DIRECTION_BACKWARD, decodeInterleaved2of5},
    {7, ITF_START_00, SLOT_ITF, 4, 0, DIRECTION_FORWARD, decodeInterleaved2of5},
    {8, CODABAR_A, SLOT_CODABAR, 7, 16, DIRECTION_FORWARD, decodeCodabar},
    {9, CODABAR_B, SLOT_CODABAR, 7, 17, DIRECTION_FORWARD, decodeCodabar},
    {10, CODABAR_C, SLOT_CODABAR, 7, 18, DIRECTION_FORWARD, decodeCodabar},
    {11, CODABAR_D, SLOT_CODABAR, 7, 19, DIRECTION_FORWARD, decodeCodabar},
    {12, reversed(CODABAR_A), SLOT_CODABAR, 7, 16, DIRECTION_BACKWARD, decodeCodabar},
    {13, reversed(CODABAR_B), SLOT_CODABAR, 7, 17, DIRECTION_BACKWARD, decodeCodabar},
    {14, reversed(CODABAR_C), SLOT_CODABAR, 7, 18, DIRECTION_BACKWARD, decodeCodabar},
    {15, reversed(CODABAR_D), SLOT_CODABAR, 7, 19, DIRECTION_BACKWARD, decodeCodabar},
    {16, EAN_GUARD_1, SLOT_EAN_UPC, 3, 32, DIRECTION_ANY, decodeEanUpc},
    {17, UPCE_END_REVERSED_0, SLOT_EAN_UPC, 6, 33, DIRECTION_BACKWARD, decodeEanUpc},
};

TEST_F(LinearDispatch, EveryRowYieldsItsCandidate) {
    const int32_t module = 2500;
    for (const RowCase &c : ROW_CASES) {
        context.symbologySettings[c.slot] = SETTING_ENABLED;
        std::vector<ScanToken> tokens = patternLine(c.pattern, module);
        ScanCandidate candidate{};
        ASSERT_EQ(dispatchNextCandidate(context, static_cast<int32_t>(tokens.size()), tokens.data(), candidate), 1)
            << "row " << c.row;
        EXPECT_EQ(candidate.nextRow, c.row + 1);
        EXPECT_EQ(candidate.settingsIndex, c.slot) << "row " << c.row;
        EXPECT_EQ(candidate.dataIndex, 1 + c.startElements) << "row " << c.row;
        EXPECT_EQ(candidate.startCode, c.startCode) << "row " << c.row;
        EXPECT_EQ(candidate.direction, c.direction) << "row " << c.row;
        EXPECT_EQ(candidate.decode, c.decode) << "row " << c.row;
        EXPECT_EQ(candidate.moduleWidth, module) << "row " << c.row;
        EXPECT_EQ(candidate.quietZone, c.slot == SLOT_EAN_UPC ? 7 : 10) << "row " << c.row;
        EXPECT_FLOAT_EQ(LINEAR_DESCRIPTORS[c.row].minHeightRatio, 0.15f);
        context.symbologySettings[c.slot] = 0;
    }
}

// Symbols of four symbologies on one line, each between wide light zones.
std::vector<ScanToken> mixedLine(int32_t module) {
    LineBuilder line;
    line.run(true, 30 * module);
    for (const Elements *pattern : {&C128_START_B, &C39_STAR, &CODABAR_A, &EAN_GUARD_1}) {
        line.modules(*pattern, module).filler(30, module);
        line.run(true, 30 * module);
    }
    return line.tokens;
}

TEST_F(LinearDispatch, DisabledSymbologiesAreNeverOffered) {
    std::vector<ScanToken> tokens = mixedLine(2500);
    enableAllLinear();
    // (Codabar A also passes for an ITF stop met first, so ITF shows up too.)
    std::set<int> all = slotsFound(tokens);
    for (int slot : {SLOT_CODE128, SLOT_CODE39, SLOT_CODABAR, SLOT_EAN_UPC}) EXPECT_EQ(all.count(slot), 1u) << slot;

    context = DecoderContext{};
    SetUp();
    enable(SLOT_CODABAR);
    std::vector<Found> found = dispatchAll(tokens);
    ASSERT_FALSE(found.empty());
    for (const Found &f : found) {
        EXPECT_EQ(f.candidate.settingsIndex, SLOT_CODABAR);
        EXPECT_TRUE(f.row >= 8 && f.row <= 15) << "row " << f.row;
    }

    context = DecoderContext{};
    SetUp();
    EXPECT_TRUE(dispatchAll(tokens).empty());
}

// The eight Codabar rows share one reading of a position's elements: each
// start on a line must still be offered by its own row with its own module,
// whichever start the dispatcher read before it.
TEST_F(LinearDispatch, CodabarStartsOnOneLineKeepTheirOwnRowAndModule) {
    enable(SLOT_CODABAR);
    LineBuilder line;
    line.run(true, 30 * 3000);
    line.modules(CODABAR_B, 2000).filler(30, 2000).run(true, 30 * 3000);
    line.modules(reversed(CODABAR_D), 3000).filler(30, 3000).run(true, 30 * 3000);
    line.modules(CODABAR_A, 2500).filler(30, 2500).run(true, 30 * 3000);
    std::vector<Found> found = dispatchAll(line.tokens);
    const struct {
        int row;
        int32_t module;
    } expected[] = {{9, 2000}, {15, 3000}, {8, 2500}};
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].row, expected[i].row) << i;
        EXPECT_EQ(found[i].candidate.moduleWidth, expected[i].module) << i;
    }
    EXPECT_LT(found[0].position, found[1].position);
    EXPECT_LT(found[1].position, found[2].position);
}

// The dispatcher reads a position once for the rows that read alike; rows
// with the same reader but another element count or module estimate (Code
// 39 and the two Interleaved 2 of 5 rows) read it for themselves. At each
// pattern, look-alikes of other symbologies included, it offers exactly the
// rows whose own start test accepts it, with the module that test finds.
TEST_F(LinearDispatch, EachPatternIsOfferedByExactlyTheRowsWhoseTestAcceptsIt) {
    enableAllLinear();
    const int32_t module = 2500;
    for (const PatternCase &c : PATTERN_CASES) {
        std::vector<ScanToken> tokens = patternLine(c.pattern, module);
        std::vector<int> accepting;
        for (int r = 0; r < LINEAR_DESCRIPTOR_COUNT; ++r) {
            ScanCandidate own{};
            const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[r];
            if (row.startTest(tokens.data(), 1, row, own) == STATUS_OK) accepting.push_back(r);
        }
        std::vector<int> offered;
        for (const Found &f : dispatchAll(tokens)) {
            if (f.position != 1) continue;
            offered.push_back(f.row);
            EXPECT_EQ(f.candidate.moduleWidth, module) << c.name << " row " << f.row;
        }
        EXPECT_EQ(offered, accepting) << c.name;
    }
}

TEST_F(LinearDispatch, StartAtTheFirstTokenHasNoLeadingQuietZone) {
    const int32_t module = 2500;
    enable(SLOT_CODE128);
    enable(SLOT_EAN_UPC);
    LineBuilder bare;
    bare.modules(C128_START_B, module).filler(30, module).run(true, 30 * module);
    EXPECT_TRUE(dispatchAll(bare.tokens).empty());

    // Not even when the tolerance leaves the guard no quiet zone to demand.
    options.quietZoneTolerance = 7;
    LineBuilder guard;
    guard.modules(EAN_GUARD_1, module).filler(30, module).run(true, 30 * module);
    EXPECT_FALSE(foundRowAt(guard.tokens, 16, 0));

    // The same start behind a light token is found at token 1.
    options.quietZoneTolerance = 3;
    EXPECT_TRUE(foundRowAt(patternLine(C128_START_B, module), 1, 1));
}

struct LeadingCase {
    int32_t tolerance;
    int32_t precedingWidth;
    bool accepted;
};

TEST_F(LinearDispatch, GuardLeadingZoneFollowsToleranceAndFourPixelRule) {
    // Guard row: quiet zone 7 modules, module 2500; (7 - tolerance) modules
    // are demanded, and a start is never looked for behind less than 4 pixels.
    const LeadingCase cases[] = {
        {7, 4000, true}, {7, 3999, false}, {6, 4000, true},  {5, 4999, false},
        {5, 5000, true}, {3, 9999, false}, {3, 10000, true}, {0, 17500, true},
    };
    enable(SLOT_EAN_UPC);
    for (const LeadingCase &c : cases) {
        options.quietZoneTolerance = c.tolerance;
        std::vector<ScanToken> tokens = patternLine(EAN_GUARD_1, 2500, c.precedingWidth);
        EXPECT_EQ(foundRowAt(tokens, 16, 1), c.accepted)
            << "tolerance " << c.tolerance << ", preceding " << c.precedingWidth;
    }
}

struct QuietZoneCase {
    int32_t tolerance;
    int32_t leading;
    int32_t trailing;
    bool accepted;
};

TEST_F(LinearDispatch, Code128QuietZonesAtTheirLimits) {
    // Module 2500, quiet zone 10: leading (10 - tolerance) modules, trailing
    // always 7 modules whatever the tolerance.
    const QuietZoneCase cases[] = {
        {3, 17500, 17500, true},  {3, 17499, 17500, false}, {3, 17500, 17499, false},
        {7, 7500, 17500, true},   {7, 7499, 17500, false},  {7, 7500, 17499, false},
        {0, 25000, 17500, true},  {0, 24999, 17500, false},
    };
    enable(SLOT_CODE128);
    for (const QuietZoneCase &c : cases) {
        options.quietZoneTolerance = c.tolerance;
        std::vector<ScanToken> tokens = patternLine(C128_START_B, 2500, c.leading, c.trailing);
        EXPECT_EQ(foundRowAt(tokens, 1, 1), c.accepted)
            << "tolerance " << c.tolerance << ", leading " << c.leading << ", trailing " << c.trailing;
    }
}

TEST_F(LinearDispatch, TrailingZoneIsSoughtBehindTheShortestSymbol) {
    const int32_t module = 2500;
    enable(SLOT_CODE128);
    // Start B at token 1; the shortest symbol (start, one character, stop)
    // ends before token 20.
    auto line = [&](int wideLightAt, bool narrowEnd) {
        LineBuilder b;
        b.run(true, 30 * module).modules(C128_START_B, module);
        while (static_cast<int>(b.tokens.size()) < 40) {
            bool wide = static_cast<int>(b.tokens.size()) == wideLightAt;
            b.next(wide ? 20 * module : module);
        }
        b.filler(0, module);
        b.run(true, narrowEnd ? module : 30 * module);
        return b.tokens;
    };
    // A wide light token inside the shortest symbol does not count.
    EXPECT_FALSE(foundRowAt(line(12, true), 1, 1));
    // The first light token at index 20 is narrow, a later one is wide.
    EXPECT_TRUE(foundRowAt(line(26, true), 1, 1));
    EXPECT_TRUE(foundRowAt(line(20, true), 1, 1));
    EXPECT_TRUE(foundRowAt(line(-1, false), 1, 1));
    EXPECT_FALSE(foundRowAt(line(-1, true), 1, 1));

    // No token at all behind the shortest symbol: the row is skipped.
    LineBuilder exact;
    exact.run(true, 30 * module).modules(C128_START_B, module);
    for (int k = 0; k < 13; ++k) exact.next(module);
    ASSERT_EQ(exact.tokens.size(), 20u);
    EXPECT_FALSE(foundRowAt(exact.tokens, 1, 1));
    exact.next(30 * module);
    EXPECT_TRUE(foundRowAt(exact.tokens, 1, 1));
}

struct ResolutionCase {
    int32_t resolutionX;
    int32_t narrow;
    bool accepted;
};

TEST_F(LinearDispatch, HighResolutionRefusesModulesUnderTwoPixels) {
    const ResolutionCase cases[] = {
        {600, 1500, false}, {599, 1500, true}, {600, 2000, true}, {600, 1999, false}, {1200, 1500, false},
    };
    enable(SLOT_CODE39);
    for (const ResolutionCase &c : cases) {
        image.resolutionX = c.resolutionX;
        std::vector<ScanToken> tokens = patternLine(C39_STAR, c.narrow);
        EXPECT_EQ(foundRowAt(tokens, 4, 1), c.accepted) << c.resolutionX << " dpi, narrow " << c.narrow;
    }
}

// ITF start, pair "12" and stop: its first three elements also pass the
// guard test, so one position offers two rows. An EAN guard follows, its
// first bar at token 19.
LineBuilder itfThenEanGuard() {
    const int32_t module = 2500;
    LineBuilder b;
    b.run(true, 30 * module).modules({1, 1, 1, 1, 3, 1, 1, 3, 1, 1, 1, 1, 3, 3, 3, 1, 1}, module);
    b.run(true, 30 * module).modules(EAN_GUARD_1, module).filler(20, module).run(true, 30 * module);
    return b;
}

TEST_F(LinearDispatch, ResumesWithTheNextRowThenTheNextPosition) {
    enable(SLOT_ITF);
    enable(SLOT_EAN_UPC);
    LineBuilder b = itfThenEanGuard();
    const int32_t count = static_cast<int32_t>(b.tokens.size());
    const int32_t guardAt = 19;
    ASSERT_FALSE(b.tokens[guardAt].light);

    ScanCandidate candidate{};
    ASSERT_EQ(dispatchNextCandidate(context, count, b.tokens.data(), candidate), 1);
    EXPECT_EQ(candidate.nextRow, 8);
    EXPECT_EQ(candidate.dataIndex, 1 + 4);

    candidate.dataIndex -= 4;
    ASSERT_EQ(dispatchNextCandidate(context, count, b.tokens.data(), candidate), 1);
    EXPECT_EQ(candidate.nextRow, 17);
    EXPECT_EQ(candidate.dataIndex, 1 + 3);

    candidate.dataIndex -= 3;
    ASSERT_EQ(dispatchNextCandidate(context, count, b.tokens.data(), candidate), 1);
    EXPECT_EQ(candidate.nextRow, 17);
    EXPECT_EQ(candidate.dataIndex, guardAt + 3);

    candidate.dataIndex -= 3;
    EXPECT_EQ(dispatchNextCandidate(context, count, b.tokens.data(), candidate), 0);
    // Exhausted stays exhausted.
    EXPECT_EQ(dispatchNextCandidate(context, count, b.tokens.data(), candidate), 0);
}

// The Codabar rows share one reading of a position's elements: the start A
// refused for its short quiet zone leaves nothing behind, so the start D
// further on is offered as D.
TEST_F(LinearDispatch, EachPositionIsReadAfresh) {
    enable(SLOT_CODABAR);
    const int32_t module = 2500;
    LineBuilder line;
    line.run(true, 2 * module).modules(CODABAR_A, module).filler(30, module);
    line.run(true, 30 * module);
    const int32_t dAt = static_cast<int32_t>(line.tokens.size());
    line.modules(CODABAR_D, module).filler(30, module);
    line.run(true, 30 * module);
    ScanCandidate candidate{};
    ASSERT_EQ(dispatchNextCandidate(context, static_cast<int32_t>(line.tokens.size()), line.tokens.data(), candidate),
              1);
    EXPECT_EQ(candidate.dataIndex, dAt + 7);
    EXPECT_EQ(candidate.startCode, 19);
    EXPECT_EQ(candidate.nextRow, 12);
}

// The candidate step over the same line: every matching row of a position
// in turn, then the next position; the visitor ends the search either way.
TEST_F(LinearDispatch, CandidateStepOffersEachRowOfAPositionInTurn) {
    enable(SLOT_ITF);
    enable(SLOT_EAN_UPC);
    LineBuilder b = itfThenEanGuard();
    const TokenArray tokens{b.tokens.data(), static_cast<int32_t>(b.tokens.size()),
                            static_cast<int32_t>(b.tokens.size())};
    struct Visit {
        int32_t row, dataIndex;
        bool operator==(const Visit &) const = default;
    };
    const std::vector<Visit> all = {{7, 1 + 4}, {16, 1 + 3}, {16, 19 + 3}};
    struct StepCase {
        const char *name;
        size_t decidingVisit; // index of the visit that gets `verdict`; the others get NEXT
        CandidateVerdict verdict;
        bool found;
        size_t visits;
    };
    const StepCase cases[] = {
        {"nothing taken", 99, CANDIDATE_NEXT, false, 3},
        {"second row of the first position taken", 1, CANDIDATE_TAKEN, true, 2},
        {"stopped at the first", 0, CANDIDATE_STOP, false, 1},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Visit> seen;
        // A candidate left from an earlier line is reset, its line ends kept.
        ScanCandidate candidate{};
        candidate.dataIndex = 12;
        candidate.nextRow = 3;
        candidate.openEnds = OPEN_END;
        bool found = searchCandidates(context, tokens, candidate, [&](const LinearSymbologyDescriptor &row) {
            EXPECT_EQ(&row, candidateRow(candidate));
            EXPECT_EQ(candidate.openEnds, OPEN_END);
            seen.push_back({candidate.nextRow - 1, candidate.dataIndex});
            return seen.size() - 1 == c.decidingVisit ? c.verdict : CANDIDATE_NEXT;
        });
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(seen, std::vector<Visit>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.visits)));
        if (found) {
            EXPECT_EQ(candidate.dataIndex, all[c.decidingVisit].dataIndex);
        }
    }
}

// A candidate the step cannot decode never reaches a decoder, and leaves no
// count of consumed tokens from an earlier decode behind (the scanline
// engine's retry reads it).
TEST_F(LinearDispatch, CandidateStepRefusesUndecodableCandidates) {
    static int calls = 0;
    const LinearDecodeFn counting = [](const DecoderContext &, const ScanToken *, int32_t, DecodeRequest &,
                                       DecodedSymbol &) {
        ++calls;
        return STATUS_FAILED;
    };
    std::vector<ScanToken> tokens = patternLine(C39_STAR, 2000);
    const int32_t count = static_cast<int32_t>(tokens.size());
    enable(SLOT_CODE39);
    struct RefusedCase {
        const char *name;
        int32_t slot, dataIndex;
        LinearDecodeFn decode;
    };
    const RefusedCase cases[] = {
        {"symbology disabled", SLOT_ITF, 10, counting},
        {"slot out of range", SYMBOLOGY_SLOT_COUNT, 10, counting},
        {"data beyond the tokens", SLOT_CODE39, count + 1, counting},
        {"data before the tokens", SLOT_CODE39, -1, counting},
        {"no decoder", SLOT_CODE39, 10, nullptr},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScanCandidate candidate{};
        candidate.settingsIndex = c.slot;
        candidate.dataIndex = c.dataIndex;
        candidate.decode = c.decode;
        calls = 0;
        candidate.tokensUsed = 25;
        DecodeRequest request{};
        DecodedSymbol symbol;
        EXPECT_EQ(decodeLinearCandidate(context, image, tokens.data(), count, candidate, request, symbol),
                  STATUS_FAILED);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(candidate.tokensUsed, 0);
    }
}

// The decoder learns from its request whether the line's image is
// two-level (the scans may find that out in the middle of a decode); a read
// without its light margin is not kept.
TEST_F(LinearDispatch, CandidateStepHandsTheImageToTheDecoderAndKeepsOnlyWholeReads) {
    static int32_t seenBitonal = -1;
    const LinearDecodeFn reading = [](const DecoderContext &, const ScanToken *, int32_t, DecodeRequest &request,
                                      DecodedSymbol &symbol) {
        seenBitonal = request.bitonal;
        const Point corners[4] = {};
        symbol.tokensUsed = 3;
        return fillLinearSymbol(symbol, VYKO_SYMBOLOGY_CODE39, reinterpret_cast<const uint8_t *>("A"), 1, 0, corners);
    };
    std::vector<ScanToken> tokens = patternLine(C39_STAR, 2000);
    enable(SLOT_CODE39);
    ScanCandidate candidate{};
    candidate.settingsIndex = SLOT_CODE39;
    candidate.dataIndex = 10;
    candidate.decode = reading;
    candidate.moduleWidth = 2000;
    candidate.quietZone = 10;
    for (int32_t bitonal : {0, 1}) {
        image.bitonal = bitonal;
        DecodeRequest request{};
        DecodedSymbol symbol;
        // Three tokens after data index 10 end in the middle of the line's
        // bars: no light margin behind them.
        EXPECT_EQ(decodeLinearCandidate(context, image, tokens.data(), static_cast<int32_t>(tokens.size()),
                                        candidate, request, symbol),
                  STATUS_NO_QUIET_ZONE);
        EXPECT_EQ(seenBitonal, bitonal);
        EXPECT_EQ(request.bitonal, bitonal);
        EXPECT_EQ(candidate.tokensUsed, 3);
        EXPECT_EQ(symbol.symbology, 0u) << "a read without its margin is not kept";
        EXPECT_FALSE(symbol.data);
    }
}

TEST_F(LinearDispatch, OutOfRangeCandidateStateIsHarmless) {
    enableAllLinear();
    std::vector<ScanToken> tokens = patternLine(C128_START_B, 2500);
    const int32_t count = static_cast<int32_t>(tokens.size());
    struct StateCase {
        int32_t dataIndex, nextRow;
        int expected;
    };
    // A negative index or row starts from the beginning; one past the table
    // moves on to the next position; an index past the tokens finds nothing.
    const StateCase cases[] = {{-5, 0, 1}, {0, -3, 1}, {1, 99, 0}, {count, 0, 0}, {INT32_MAX, 0, 0}};
    for (const StateCase &c : cases) {
        ScanCandidate candidate{};
        candidate.dataIndex = c.dataIndex;
        candidate.nextRow = c.nextRow;
        EXPECT_EQ(dispatchNextCandidate(context, count, tokens.data(), candidate), c.expected)
            << "dataIndex " << c.dataIndex << ", nextRow " << c.nextRow;
    }
    for (int32_t small = 0; small <= 5; ++small) {
        ScanCandidate candidate{};
        EXPECT_EQ(dispatchNextCandidate(context, small, tokens.data(), candidate), 0);
    }
    ScanCandidate candidate{};
    EXPECT_EQ(dispatchNextCandidate(context, 0, nullptr, candidate), 0);

    // The tolerance property keeps out-of-range values; they must not
    // overflow the quiet-zone arithmetic.
    options.quietZoneTolerance = INT32_MIN;
    EXPECT_TRUE(dispatchAll(tokens).empty());
    options.quietZoneTolerance = INT32_MAX;
    EXPECT_TRUE(foundRowAt(tokens, 1, 1));
}

TEST_F(LinearDispatch, RandomTokensNeverLeadOutOfBounds) {
    // Every line lives in a vector of exactly its size, so a read past the
    // last token is caught by the address sanitizer.
    enableAllLinear();
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t count = static_cast<int32_t>(random() % 60);
        const int32_t module = 1000 + static_cast<int32_t>(random() % 4000);
        std::vector<ScanToken> tokens(static_cast<size_t>(count));
        bool light = random() % 2;
        for (ScanToken &t : tokens) {
            if (random() % 8 != 0) light = !light; // mostly alternating
            t.light = light;
            uint32_t pick = random() % 50;
            t.width = pick == 0 ? INT32_MAX : pick == 1 ? 0 : static_cast<int32_t>((1 + random() % 4) * module);
            if (random() % 10 == 0) t.width = static_cast<int32_t>(random() % 60000);
        }
        options.quietZoneTolerance = static_cast<int32_t>(random() % 8);
        image.resolutionX = random() % 2 ? 600 : 200;
        for (const Found &f : dispatchAll(tokens)) {
            const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[f.row];
            ASSERT_GE(f.position, 0);
            ASSERT_LT(f.position, count);
            ASSERT_LE(f.position + row.startElements + row.endElements + row.charElements, count);
        }
    }
}

} // namespace
} // namespace vyko
