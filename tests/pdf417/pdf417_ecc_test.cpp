/*
 * Checks Reed-Solomon error and erasure correction over the integers modulo 929. Most cases encode
 * a random symbol, damage it at known positions, run the decoder in place and compare the outcome
 * with the intact symbol. The early tests pin the check counts, the erasure limits and the encoder
 * itself, and the later ones build on these. The last group goes through pdf417CorrectSymbol,
 * which takes a level instead of a check count, answers with a status and adds rules of its own.
 * Random generators have fixed seeds, so a failing case can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "pdf417/pdf417_ecc.h"
#include "pdf417/pdf417_rs_encoder.h"

namespace vyko {
namespace {

using test::encodeSymbol;
using test::isCodeword;

// A symbol of n codewords at check count k: length descriptor n - k, random
// data codewords below 900.
std::vector<int32_t> randomSymbol(int32_t n, int32_t k, std::mt19937 &rng) {
    std::uniform_int_distribution<int32_t> value(0, 899);
    // The descriptor counts itself: n = 20 and k = 8 give a first codeword of 12, followed by 11
    // random ones. The encoder then appends the 8 check codewords.
    std::vector<int32_t> data{n - k};
    while (static_cast<int32_t>(data.size()) < n - k) data.push_back(value(rng));
    return encodeSymbol(data, k);
}

// Distinct random indexes below n.
std::vector<int32_t> randomPositions(int32_t n, int32_t count, std::mt19937 &rng) {
    // Shuffling all indexes and keeping the front rules out duplicates. count must not exceed n,
    // since resize would then pad with zeros and repeat index 0.
    std::vector<int32_t> all(static_cast<size_t>(n));
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<size_t>(count));
    return all;
}

// Adds a non-zero error at each position.
void damage(std::vector<int32_t> &symbol, const std::vector<int32_t> &positions, std::mt19937 &rng) {
    // No offset is a multiple of 929, so a damaged codeword really changes: 900 + 100 wraps to 71.
    // Positions must be distinct, because two offsets on one codeword could cancel out.
    std::uniform_int_distribution<int32_t> offset(1, 928);
    for (int32_t p : positions) symbol[static_cast<size_t>(p)] = (symbol[static_cast<size_t>(p)] + offset(rng)) % 929;
}

// Errors at the first `errors` positions, erasures (any value, possibly the
// right one) at the rest.
struct Damage {
    // Overwritten by the decoder, so a test that needs the damaged state later has to copy it
    // first.
    std::vector<int32_t> received;
    // Only the erased positions are recorded; the decoder has to locate the errors by itself.
    std::vector<int32_t> erasures;
};

// One draw of distinct positions is split in two, so errors and erasures never overlap and a
// successful decode must report exactly errors + erasureCount.
Damage damageSymbol(const std::vector<int32_t> &symbol, int32_t errors, int32_t erasureCount, std::mt19937 &rng) {
    Damage d{symbol, {}};
    std::vector<int32_t> positions = randomPositions(static_cast<int32_t>(symbol.size()), errors + erasureCount, rng);
    std::vector<int32_t> errorPositions = positions;
    errorPositions.resize(static_cast<size_t>(errors));
    damage(d.received, errorPositions, rng);
    std::uniform_int_distribution<int32_t> value(0, 928);
    for (int32_t i = errors; i < errors + erasureCount; ++i) {
        const int32_t p = positions[static_cast<size_t>(i)];
        d.received[static_cast<size_t>(p)] = value(rng);
        d.erasures.push_back(p);
    }
    return d;
}

// Returns the number of corrected positions, erasures included, or a negative code. With no
// erasures the pointer may be null, which the decoder accepts when the count is 0.
int32_t correct(Damage &d, int32_t k) {
    return correctCodewords929(d.received.data(), static_cast<int32_t>(d.received.size()), k,
                               d.erasures.data(), static_cast<int32_t>(d.erasures.size()));
}

// ---- The field and the code -------------------------------------------------

TEST(Pdf417Ecc, CheckCodewordCountsOfTheLevels) {
    for (int32_t level = 0; level <= 8; ++level) EXPECT_EQ(pdf417CheckCodewordCount(level), 2 << level);
    EXPECT_EQ(pdf417CheckCodewordCount(-1), -1);
    EXPECT_EQ(pdf417CheckCodewordCount(9), -1);
    // From level 2 on, the limits checked here are the check count minus 4: 8 - 4 = 4, 16 - 4 = 12
    // and 512 - 4 = 508. Levels 0 and 1 allow none.
    EXPECT_EQ(pdf417ErasureLimit(0), 0);
    EXPECT_EQ(pdf417ErasureLimit(1), 0);
    EXPECT_EQ(pdf417ErasureLimit(2), 4);
    EXPECT_EQ(pdf417ErasureLimit(3), 12);
    EXPECT_EQ(pdf417ErasureLimit(8), 508);
}

// The worked example of ISO/IEC 15438: "PDF417" at level 1 is the data
// 5 453 178 121 239 with the check codewords 452 327 657 619. It confirms the
// test encoder, which all other cases rely on.
TEST(Pdf417Ecc, StandardExampleIsACodewordAndPassesUnchanged) {
    const std::vector<int32_t> symbol = encodeSymbol({5, 453, 178, 121, 239}, 4);
    ASSERT_EQ(symbol, (std::vector<int32_t>{5, 453, 178, 121, 239, 452, 327, 657, 619}));
    std::vector<int32_t> copy = symbol;
    EXPECT_EQ(correctCodewords929(copy.data(), 9, 4, nullptr, 0), 0);
    EXPECT_EQ(copy, symbol);
}

TEST(Pdf417Ecc, CorrectsOneErrorAtEveryPositionOfTheExample) {
    const std::vector<int32_t> symbol = encodeSymbol({5, 453, 178, 121, 239}, 4);
    for (size_t p = 0; p < symbol.size(); ++p) {
        // Modulo 929, the offsets 1 and 928 are +1 and -1, and 464 lies in the middle of the
        // range.
        for (int32_t offset : {1, 464, 928}) {
            std::vector<int32_t> received = symbol;
            received[p] = (received[p] + offset) % 929;
            EXPECT_EQ(correctCodewords929(received.data(), 9, 4, nullptr, 0), 1) << p;
            EXPECT_EQ(received, symbol) << "position " << p << " offset " << offset;
        }
    }
}

// ---- Errors and erasures up to capacity at every level ----------------------

struct LevelCase {
    int32_t level;
    // Total codewords, check codewords included, so it must exceed the check count of the level.
    int32_t n;
};

class Pdf417EccLevels : public ::testing::TestWithParam<LevelCase> {};

// For each level, a spread of error/erasure mixes with 2 errors + erasures
// = k: errors only, erasures only, and mixes in between.
TEST_P(Pdf417EccLevels, CorrectsEveryMixUpToCapacity) {
    const LevelCase c = GetParam();
    const int32_t k = pdf417CheckCodewordCount(c.level);
    std::mt19937 rng(static_cast<uint32_t>(1000 + c.level));
    // With k = 8 the erasure counts 0, 1, 2, 4, 7, 8 pair with 4, 3, 3, 2, 0, 0 errors. An odd
    // remainder rounds down and leaves one check codeword unused.
    for (int32_t erasureCount : {0, 1, k / 4, k / 2, k - 1, k}) {
        const int32_t errors = (k - erasureCount) / 2;
        for (int trial = 0; trial < 2; ++trial) {
            const std::vector<int32_t> symbol = randomSymbol(c.n, k, rng);
            Damage d = damageSymbol(symbol, errors, erasureCount, rng);
            ASSERT_EQ(correct(d, k), errors + erasureCount) << "errors " << errors << " erasures " << erasureCount;
            ASSERT_EQ(d.received, symbol) << "errors " << errors << " erasures " << erasureCount;
        }
    }
}

// One more error than capacity allows: the decoder either reports failure
// and leaves the sequence as received, or (rarely, and unavoidably) lands on
// another codeword; it never hands back a sequence that is no codeword.
TEST_P(Pdf417EccLevels, BeyondCapacityFailsOrGivesACodeword) {
    const LevelCase c = GetParam();
    const int32_t k = pdf417CheckCodewordCount(c.level);
    std::mt19937 rng(static_cast<uint32_t>(2000 + c.level));
    int failures = 0, trials = 0;
    for (int32_t erasureCount : {0, k / 2, k - 2}) {
        // With k = 8 and 4 erasures this gives 3 errors, which need 2 * 3 + 4 = 10 check
        // codewords.
        const int32_t errors = (k - erasureCount) / 2 + 1;
        for (int trial = 0; trial < 3; ++trial, ++trials) {
            const std::vector<int32_t> symbol = randomSymbol(c.n, k, rng);
            Damage d = damageSymbol(symbol, errors, erasureCount, rng);
            const std::vector<int32_t> received = d.received;
            const int32_t result = correct(d, k);
            if (result < 0) {
                ++failures;
                EXPECT_EQ(result, PDF417_RS_UNCORRECTABLE);
                EXPECT_EQ(d.received, received);
            } else {
                EXPECT_TRUE(isCodeword(d.received, k));
                // The original is one error further away than the decoder can reach, so a success
                // has to be a different codeword.
                EXPECT_NE(d.received, symbol);
            }
        }
    }
    // Nine trials run per level, and at most one of them may land on another codeword.
    EXPECT_GE(failures, trials - 1);
}

// The level goes into the test name, so it must stay unique in this list. The sizes end at 928,
// the largest length the decoder takes.
INSTANTIATE_TEST_SUITE_P(AllLevels, Pdf417EccLevels,
                         ::testing::Values(LevelCase{0, 7}, LevelCase{1, 12}, LevelCase{2, 30}, LevelCase{3, 50},
                                           LevelCase{4, 90}, LevelCase{5, 200}, LevelCase{6, 300},
                                           LevelCase{7, 700}, LevelCase{8, 928}),
                         [](const ::testing::TestParamInfo<LevelCase> &info) {
                             return "Level" + std::to_string(info.param.level);
                         });

// The extreme positions: the length descriptor (locator 3^n, which is 1 in a
// symbol of 928 codewords) and the last check codeword (locator 3).
TEST(Pdf417Ecc, CorrectsTheFirstAndLastPositionsOfAFullSymbol) {
    std::mt19937 rng(7);
    const int32_t k = 512, n = 928;
    const std::vector<int32_t> symbol = randomSymbol(n, k, rng);
    Damage d{symbol, {0, n - 1}};
    d.received[0] = (d.received[0] + 1) % 929;
    d.received[n - 1] = (d.received[n - 1] + 500) % 929;
    // Copied before the first decode repairs d.received, so the same damage is solved twice: once
    // with both positions given, once with them unknown.
    std::vector<int32_t> errorsOnly = d.received;
    EXPECT_EQ(correct(d, k), 2);
    EXPECT_EQ(d.received, symbol);
    EXPECT_EQ(correctCodewords929(errorsOnly.data(), n, k, nullptr, 0), 2);
    EXPECT_EQ(errorsOnly, symbol);
}

// An erased codeword that happens to hold its right value still counts as a
// position, and the errors around it are found.
TEST(Pdf417Ecc, ErasureHoldingTheRightValue) {
    std::mt19937 rng(8);
    const int32_t k = 16;
    const std::vector<int32_t> symbol = randomSymbol(40, k, rng);
    // Positions 3 and 39 keep their right values and only 20 is changed below. Three erasures and
    // three errors use 3 + 2 * 3 = 9 of the 16 check codewords, and the result counts all 6
    // positions.
    Damage d{symbol, {3, 20, 39}};
    damage(d.received, {5, 11, 30}, rng);
    d.received[20] = (d.received[20] + 1) % 929;
    EXPECT_EQ(correct(d, k), 6);
    EXPECT_EQ(d.received, symbol);
}

// ---- Bad arguments ----------------------------------------------------------

TEST(Pdf417Ecc, BadArgumentsAreUncorrectableAndChangeNothing) {
    std::mt19937 rng(9);
    const std::vector<int32_t> good = randomSymbol(20, 8, rng);
    struct Case {
        const char *name;
        int32_t n, k;
        std::vector<int32_t> erasures;
        int32_t badIndex, badValue; // -1: no value changed
    };
    const Case cases[] = {
        {"value 929", 20, 8, {}, 4, 929},
        {"negative value", 20, 8, {}, 4, -1},
        {"huge value", 20, 8, {}, 19, 0x7fffffff},
        {"k = n", 8, 8, {}, -1, 0},
        {"k = 0", 20, 0, {}, -1, 0},
        {"k = 513", 20, 513, {}, -1, 0},
        {"n = 929", 929, 8, {}, -1, 0},
        {"erasure index n", 20, 8, {20}, -1, 0},
        {"negative erasure index", 20, 8, {-1}, -1, 0},
        {"more erasures than k", 20, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}, -1, 0},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> symbol = good;
        // The buffer really holds n codewords even for n = 929, so the call never describes more
        // memory than exists.
        symbol.resize(static_cast<size_t>(std::max<int32_t>(c.n, 20)), 0);
        if (c.badIndex >= 0) symbol[static_cast<size_t>(c.badIndex)] = c.badValue;
        // Index 2 is not used as a badIndex. A decoder that corrected first and checked its
        // arguments later would alter it and fail the comparison below.
        symbol[2] = (symbol[2] + 1) % 929; // something to correct
        const std::vector<int32_t> before = symbol;
        EXPECT_EQ(correctCodewords929(symbol.data(), c.n, c.k, c.erasures.data(),
                                      static_cast<int32_t>(c.erasures.size())),
                  PDF417_RS_UNCORRECTABLE)
            << c.name;
        EXPECT_EQ(symbol, before) << c.name;
    }
    std::vector<int32_t> symbol = good;
    EXPECT_EQ(correctCodewords929(nullptr, 20, 8, nullptr, 0), PDF417_RS_UNCORRECTABLE);
    EXPECT_EQ(correctCodewords929(symbol.data(), 20, 8, nullptr, 1), PDF417_RS_UNCORRECTABLE);
    EXPECT_EQ(correctCodewords929(symbol.data(), 20, 8, nullptr, -1), PDF417_RS_UNCORRECTABLE);
}

// The same index erased twice gives a double root; the decoder must neither
// crash nor accept a wrong sequence.
TEST(Pdf417Ecc, RepeatedErasureIndex) {
    std::mt19937 rng(10);
    const std::vector<int32_t> symbol = randomSymbol(30, 16, rng);
    Damage d{symbol, {4, 4, 9}};
    d.received[4] = (d.received[4] + 3) % 929;
    d.received[9] = (d.received[9] + 3) % 929;
    const int32_t result = correct(d, 16);
    // Failure and success are both accepted, but a success must restore the original.
    if (result >= 0) {
        EXPECT_EQ(d.received, symbol);
    }
}

TEST(Pdf417Ecc, WorkBufferAllocationFailure) {
    std::mt19937 rng(11);
    std::vector<int32_t> symbol = randomSymbol(30, 16, rng);
    symbol[3] = (symbol[3] + 1) % 929;
    // Compared after the failing calls, so a buffer still held on the failure path would show up.
    const long live = allocationsLive();
    setAllocationFailure(1);
    EXPECT_EQ(correctCodewords929(symbol.data(), 30, 16, nullptr, 0), PDF417_RS_NO_MEMORY);
    setAllocationFailure(1);
    EXPECT_EQ(pdf417CorrectSymbol(symbol.data(), 30, 3, nullptr, 0), STATUS_NO_MEMORY);
    // Cleared before the last call, which has to succeed with the same arguments.
    setAllocationFailure(0);
    EXPECT_EQ(allocationsLive(), live);
    EXPECT_EQ(pdf417CorrectSymbol(symbol.data(), 30, 3, nullptr, 0), STATUS_OK);
}

// ---- The symbol check: capacity rules and the length descriptor -------------

TEST(Pdf417CorrectSymbol, AcceptsACorrectableSymbol) {
    std::mt19937 rng(12);
    const std::vector<int32_t> symbol = randomSymbol(60, 16, rng);
    // Exactly at both limits: 2 * 2 + 12 = 16 check codewords, and 12 is the erasure limit of
    // level 3.
    Damage d = damageSymbol(symbol, 2, 12, rng);
    EXPECT_EQ(pdf417CorrectSymbol(d.received.data(), 60, 3, d.erasures.data(), 12), STATUS_OK);
    EXPECT_EQ(d.received, symbol);
}

TEST(Pdf417CorrectSymbol, RejectsWhatTheReaderMustNotTrust) {
    std::mt19937 rng(13);
    struct Case {
        const char *name;
        int32_t n, level, erasureCount;
        bool wrongDescriptor;
    };
    const Case cases[] = {
        {"level 0 with one erasure", 10, 0, 1, false},
        {"level 3 with 13 erasures", 60, 3, 13, false},
        {"3 x 1 symbol at level 1 (k >= n)", 3, 1, 0, false},
        {"level 9", 60, 9, 0, false},
        {"level -1", 60, -1, 0, false},
        {"descriptor disagrees with n - k", 60, 3, 0, true},
    };
    for (const Case &c : cases) {
        // Levels without a check count yield -1, and level 1 yields 4 for a symbol of 3. Clamping
        // turns these into 2, so the encoder still gets a usable count.
        const int32_t k = std::clamp(pdf417CheckCodewordCount(c.level), 2, c.n - 1);
        // The wrong descriptor, 45 instead of 44, is set before encoding. The symbol is therefore
        // a valid codeword, and only the comparison with n - k can reject it.
        std::vector<int32_t> data{c.n - k + (c.wrongDescriptor ? 1 : 0)};
        while (static_cast<int32_t>(data.size()) < c.n - k) data.push_back(static_cast<int32_t>(rng() % 900));
        std::vector<int32_t> symbol = encodeSymbol(data, k);
        std::vector<int32_t> erasures(static_cast<size_t>(c.erasureCount));
        // The erased codewords hold their right values and number fewer than k, so the erasure
        // limit alone causes the rejection. Starting at 1 spares the descriptor.
        std::iota(erasures.begin(), erasures.end(), 1);
        EXPECT_EQ(pdf417CorrectSymbol(symbol.data(), c.n, c.level, erasures.data(), c.erasureCount), STATUS_FAILED)
            << c.name;
    }
}

TEST(Pdf417CorrectSymbol, UncorrectableIsAFailure) {
    std::mt19937 rng(14);
    const std::vector<int32_t> symbol = randomSymbol(40, 8, rng);
    // Eight errors are twice what 8 check codewords can correct.
    Damage d = damageSymbol(symbol, 8, 0, rng);
    EXPECT_EQ(pdf417CorrectSymbol(d.received.data(), 40, 2, nullptr, 0), STATUS_FAILED);
}

} // namespace
} // namespace vyko
