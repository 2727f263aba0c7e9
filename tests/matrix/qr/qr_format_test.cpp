/*
 * Tests QR format decoding first on bare 15-bit words, then on whole module matrices, along with
 * the marking of function modules and unmasking. The word tests run through every pattern of up to
 * three flips, or every 15-bit word, and take their expected answers from a brute-force distance
 * search over the 32 codewords. The matrix tests share a fixture with one symbol, which is sized,
 * allocated and marked, or loaded from a matrix built by the test encoder. A test that uses that
 * symbol for several versions or matrices releases its modules before each reuse.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "matrix/qr/qr_format.h"
#include "matrix/qr/qr_symbol.h"
#include "matrix/qr/qr_tables.h"
#include "qr_test_encoder.h"

namespace vyko {
namespace {

using namespace test::qr;

// Counts the bits in which two words differ: the XOR leaves a 1 at each difference, so 0b101 and
// 0b110 are 2 apart. The mask drops everything above bit 14, so the result lies between 0 and 15.
int distance(uint32_t a, uint32_t b) { return std::popcount((a ^ b) & 0x7fffu); }

std::vector<uint32_t> allCodewords() {
    std::vector<uint32_t> codewords;
    for (uint32_t d = 0; d < 32; ++d) codewords.push_back(formatCodeword(d));
    return codewords;
}

// Every word with at most three of its 15 bits flipped.
template <typename F> void forEachFlip(uint32_t word, F &&visit) {
    visit(word, 0);
    // Keeping a < b < c visits each set of flipped positions once, so no word comes up twice for
    // the same start word.
    for (int a = 0; a < 15; ++a) {
        visit(word ^ (1u << a), 1);
        for (int b = a + 1; b < 15; ++b) {
            visit(word ^ (1u << a) ^ (1u << b), 2);
            for (int c = b + 1; c < 15; ++c) visit(word ^ (1u << a) ^ (1u << b) ^ (1u << c), 3);
        }
    }
}

TEST(QrFormatBch, EveryCodewordWithUpToThreeFlippedBitsIsCorrected) {
    for (uint32_t codeword : allCodewords()) {
        forEachFlip(codeword, [&](uint32_t word, int flips) {
            uint32_t corrected = 0;
            // A fatal failure here returns from the lambda only; the remaining flips of the
            // codeword are still visited.
            ASSERT_TRUE(qrCorrectFormatBits(word, corrected)) << std::hex << word << " flips " << flips;
            EXPECT_EQ(corrected, codeword) << std::hex << word;
        });
    }
}

// Bounded-distance decoding over the whole space: a word decodes exactly
// when a codeword lies within three bits, and then to that codeword (four
// flips therefore fail or land on a neighbouring codeword).
TEST(QrFormatBch, DecodesExactlyTheWordsWithinThreeBitsOfACodeword) {
    const std::vector<uint32_t> codewords = allCodewords();
    int decodable = 0;
    for (uint32_t word = 0; word < 0x8000u; ++word) {
        uint32_t nearest = 0;
        // One more than the largest possible distance, so the first codeword always replaces it
        // and nearest is set before use. Ties can't matter for a decodable word, because no word
        // is within three bits of two codewords.
        int best = 16;
        for (uint32_t c : codewords)
            if (distance(word, c) < best) best = distance(word, c), nearest = c;
        uint32_t corrected = 0;
        const bool ok = qrCorrectFormatBits(word, corrected);
        ASSERT_EQ(ok, best <= 3) << std::hex << word;
        if (ok) {
            EXPECT_EQ(corrected, nearest) << std::hex << word;
        }
        decodable += ok ? 1 : 0;
    }
    // The sets of 576 words don't overlap, so the total is a plain product: 18432 of the 32768
    // words decode and the rest must be refused.
    EXPECT_EQ(decodable, 32 * 576); // 1 + 15 + 105 + 455 words around each codeword
}

TEST(QrFormatWord, Model2WordsGiveLevelAndMaskUnderUpToThreeFlips) {
    for (int level = 0; level < 4; ++level)
        for (int mask = 0; mask < 8; ++mask)
            forEachFlip(formatWord(2, level, mask), [&](uint32_t word, int) {
                // Zeroed afresh for each word, so a result left from the previous word can't
                // satisfy the checks.
                QrFormatInfo info{};
                ASSERT_TRUE(qrDecodeFormatWord(word, info));
                EXPECT_EQ(info.model, QR_MODEL_2);
                EXPECT_EQ(info.ecLevel, level);
                EXPECT_EQ(info.mask, mask);
            });
}

// Model 1 words are tried under the Model 2 mask first. The two masks differ
// by a word five bits from the code, so with two or three flips some Model 1
// words come within reach of a Model 2 word, which then wins.
TEST(QrFormatWord, Model1WordsDecodeAsModel1UnlessAModel2WordIsWithinThreeBits) {
    const std::vector<uint32_t> codewords = allCodewords();
    int asModel1 = 0;
    for (int level = 0; level < 4; ++level)
        for (int mask = 0; mask < 8; ++mask)
            forEachFlip(formatWord(1, level, mask), [&](uint32_t word, int flips) {
                bool model2Near = false;
                // Taking off the Model 2 mask first asks the same question as the decoder's first
                // attempt: is this word within reach of any codeword when read as Model 2?
                for (uint32_t c : codewords) model2Near = model2Near || distance(word ^ QR_FORMAT_MASK_MODEL2, c) <= 3;
                // One flip can bring a word at most one bit nearer, from five bits to four, which
                // is still outside the three-bit reach. Up to one flip, Model 1 must therefore
                // always be recognised.
                if (flips <= 1) {
                    ASSERT_FALSE(model2Near);
                }
                QrFormatInfo info{};
                ASSERT_TRUE(qrDecodeFormatWord(word, info));
                EXPECT_EQ(info.model, model2Near ? QR_MODEL_2 : QR_MODEL_1);
                // Level and mask then belong to the neighbouring Model 2 word, not to the one
                // encoded, so they are not compared.
                if (model2Near) return;
                ++asModel1;
                EXPECT_EQ(info.ecLevel, level);
                EXPECT_EQ(info.mask, mask);
            });
    // The unflipped and one-flip words alone give 32 * 16 = 512 Model 1 results. Exceeding that
    // shows that some words with two or three flips also still read as Model 1.
    EXPECT_GT(asModel1, 32 * (1 + 15));
}

TEST(QrFormatWord, WordsFarFromBothCodesFail) {
    // A Model 2 word with four flipped bits that no codeword of either model
    // reaches within three bits.
    const std::vector<uint32_t> codewords = allCodewords();
    int tried = 0;
    // Scans upward from 0 and stops once 200 words out of reach of both models have been checked.
    for (uint32_t word = 0; word < 0x8000u && tried < 200; ++word) {
        bool near = false;
        for (uint32_t c : codewords)
            near = near || distance(word ^ QR_FORMAT_MASK_MODEL2, c) <= 3 || distance(word ^ QR_FORMAT_MASK_MODEL1, c) <= 3;
        if (near) continue;
        ++tried;
        QrFormatInfo info{};
        EXPECT_FALSE(qrDecodeFormatWord(word, info)) << std::hex << word;
    }
    // Without this count the test would pass even if the scan had found no such word.
    EXPECT_EQ(tried, 200);
}

// ---- Matrices ------------------------------------------------------------------

struct SymbolFixture : ::testing::Test {
    QrSymbol symbol{};
    // Declared after symbol, so it is constructed from a live symbol and destroyed before it.
    QrModulesHolder holder{symbol};

    // The assertion ends only this helper when loading fails; the calling test carries on. The
    // same holds for allocate below.
    void load(const Matrix &m, int version) { ASSERT_TRUE(loadSymbol(m, version, symbol)); }
    int countType(uint8_t type) const {
        int count = 0;
        for (int r = 0; r < static_cast<int>(symbol.size); ++r)
            for (int c = 0; c < static_cast<int>(symbol.size); ++c) count += qrModuleType(symbol, r, c) == type;
        return count;
    }
    // Size and version are set first because the later calls receive nothing but the symbol. The
    // side grows by four modules per version: 21 for version 1, 177 for version 40. Alignment
    // patterns and version areas are left unmarked; tests that need them call
    // markAlignmentAndVersion afterwards.
    void allocate(int version) {
        symbol.size = static_cast<uint32_t>(17 + 4 * version);
        symbol.version = static_cast<uint32_t>(version);
        ASSERT_EQ(qrAllocateModules(symbol), STATUS_OK);
        markFunctionModules(symbol);
    }
};

using QrFunctionModules = SymbolFixture;

// Remainder bits after the last codeword, by version (ISO/IEC 18004).
int remainderBits(int version) {
    if (version == 1) return 0;
    if (version <= 6) return 7;
    if (version <= 13) return 0;
    if (version <= 20) return 3;
    if (version <= 27) return 4;
    if (version <= 34) return 3;
    return 0;
}

TEST_F(QrFunctionModules, DataModulesOfEveryVersionHoldItsCodewordsAndRemainderBits) {
    for (int version = 1; version <= 40; ++version) {
        SCOPED_TRACE(version);
        allocate(version);
        markAlignmentAndVersion(symbol);
        const int n = static_cast<int>(symbol.size);
        // Worked for version 1: 441 modules less 147 finder, 45 separator, 31 format and 10 timing
        // leave 208, which is 26 codewords of 8 bits and no remainder.
        EXPECT_EQ(countType(QR_TYPE_DATA), QR_MODEL2_TABLE[version - 1].totalCodewords * 8 + remainderBits(version));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(qrModuleType(symbol, r, c) != QR_TYPE_DATA, isFunctionModule(version, r, c, true))
                    << r << "," << c;
        // The next round allocates into the same symbol, so this round's modules have to go first.
        qrReleaseModules(symbol);
    }
}

TEST_F(QrFunctionModules, MarksEveryKindAndResetsColours) {
    allocate(1);
    qrSetModuleColour(symbol, 10, 10, true);
    // allocate already marked the symbol once. The second call is what must clear the colour set
    // just above, at a module in the data area.
    markFunctionModules(symbol);
    EXPECT_EQ(qrModuleColour(symbol, 10, 10), 0);
    EXPECT_EQ(countType(QR_TYPE_FINDER), 3 * 49);
    // Each separator is an L of 8 + 7 modules along the two inner sides of its finder.
    EXPECT_EQ(countType(QR_TYPE_SEPARATOR), 3 * 15);
    EXPECT_EQ(countType(QR_TYPE_FORMAT), 15 + 15 + 1); // both copies and the dark module
    // Between the separators, 21 - 16 = 5 modules remain on row 6 and as many on column 6.
    EXPECT_EQ(countType(QR_TYPE_TIMING), 2 * 5);
    EXPECT_EQ(qrModuleType(symbol, 13, 8), QR_TYPE_FORMAT); // dark module (n - 8, 8)
    EXPECT_EQ(qrModuleType(symbol, 6, 8), QR_TYPE_TIMING);
    EXPECT_EQ(qrModuleType(symbol, 8, 6), QR_TYPE_TIMING);
}

TEST_F(QrFunctionModules, AlignmentPatternsSkipTheFinderCornersAndVersionAreasStartAtVersion7) {
    allocate(2);
    markAlignmentAndVersion(symbol);
    // Version 2 keeps a single 5 x 5 pattern centred on (18, 18), so (16, 16) below is its
    // outermost corner.
    EXPECT_EQ(countType(QR_TYPE_ALIGNMENT), 25);
    EXPECT_EQ(qrModuleType(symbol, 18, 18), QR_TYPE_ALIGNMENT);
    EXPECT_EQ(qrModuleType(symbol, 16, 16), QR_TYPE_ALIGNMENT);
    EXPECT_EQ(countType(QR_TYPE_VERSION), 0);
    qrReleaseModules(symbol);

    allocate(7); // centres 6, 22, 38: six of nine patterns
    markAlignmentAndVersion(symbol);
    for (int r : {6, 22, 38})
        for (int c : {6, 22, 38}) {
            // Only the three centres inside finders are skipped. Those at (6, 22) and (22, 6) sit
            // on the timing lines, and there the alignment type must replace the timing type.
            const bool overlapsFinder = (r == 6 && c == 6) || (r == 6 && c == 38) || (r == 38 && c == 6);
            EXPECT_EQ(qrModuleType(symbol, r, c) == QR_TYPE_ALIGNMENT, !overlapsFinder) << r << "," << c;
        }
    EXPECT_EQ(qrModuleType(symbol, 6, 6), QR_TYPE_FINDER);
    // Two areas of 6 x 3 modules; the two positions checked next are the first module of the upper
    // right one and the last of the lower left one.
    EXPECT_EQ(countType(QR_TYPE_VERSION), 36);
    EXPECT_EQ(qrModuleType(symbol, 0, 34), QR_TYPE_VERSION);  // n - 11
    EXPECT_EQ(qrModuleType(symbol, 36, 5), QR_TYPE_VERSION);  // n - 9
    qrReleaseModules(symbol);

    allocate(6);
    markAlignmentAndVersion(symbol);
    EXPECT_EQ(countType(QR_TYPE_VERSION), 0);
}

// ---- Reading the format information -------------------------------------------

using QrReadFormat = SymbolFixture;

TEST_F(QrReadFormat, ReadsModelLevelAndMaskOfBothModels) {
    for (int model : {1, 2})
        for (int level = 0; level < 4; ++level)
            for (int mask = 0; mask < 8; ++mask) {
                const int version = model == 2 ? 3 : 1;
                Matrix m = encodeStream(model, version, level, mask, numericSegment(version, "1234"));
                load(m, version);
                ASSERT_EQ(readFormatInformation(symbol), STATUS_OK);
                EXPECT_EQ(static_cast<int>(symbol.model), model);
                EXPECT_EQ(static_cast<int>(symbol.ecLevel), level);
                EXPECT_EQ(static_cast<int>(symbol.mask), mask);
                qrReleaseModules(symbol);
            }
}

// Row and column of each bit of the first copy, highest bit (14) first. The path around the upper
// left finder jumps over (8, 6) and (6, 8), which are timing modules.
const int COPY1[15][2] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                          {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};

// The first 15-bit word that lies more than three bits from every format
// codeword of either model.
uint32_t undecodableWord() {
    // The loop has no upper limit and relies on such a word existing; WordsFarFromBothCodesFail
    // finds 200 of them below 0x8000.
    for (uint32_t word = 0;; ++word) {
        bool near = false;
        for (uint32_t d = 0; d < 32; ++d) {
            const uint32_t c = formatCodeword(d);
            near = near || distance(word ^ QR_FORMAT_MASK_MODEL2, c) <= 3 || distance(word ^ QR_FORMAT_MASK_MODEL1, c) <= 3;
        }
        if (!near) return word;
    }
}

void writeCopy1(Matrix &m, uint32_t word) {
    for (int k = 0; k < 15; ++k) m.set(COPY1[k][0], COPY1[k][1], (word >> (14 - k)) & 1u);
}

void writeCopy2(Matrix &m, uint32_t word) {
    // Bits 14 to 8 climb column 8 from the bottom row and stop at row n - 7, just short of the
    // dark module at n - 8.
    for (int k = 0; k < 7; ++k) m.set(m.size - 1 - k, 8, (word >> (14 - k)) & 1u);
    // Bits 7 to 0 run along row 8 through the last eight columns; with n = 21, k = 7 lands on
    // column 13 and k = 14 on column 20.
    for (int k = 7; k < 15; ++k) m.set(8, m.size - 15 + k, (word >> (14 - k)) & 1u);
}

TEST_F(QrReadFormat, FallsBackToTheSecondCopy) {
    Matrix m = encodeStream(2, 4, QR_LEVEL_H, 5, numericSegment(4, "99"));
    // With the first copy out of reach of both models, the values checked below can come only from
    // the second.
    writeCopy1(m, undecodableWord());
    load(m, 4);
    ASSERT_EQ(readFormatInformation(symbol), STATUS_OK);
    EXPECT_EQ(symbol.model, 2u);
    EXPECT_EQ(symbol.ecLevel, static_cast<uint32_t>(QR_LEVEL_H));
    EXPECT_EQ(symbol.mask, 5u);
}

TEST_F(QrReadFormat, CorrectsThreeBitsInTheFirstCopy) {
    Matrix m = encodeStream(2, 1, QR_LEVEL_Q, 6, numericSegment(1, "7"));
    // Spoiling the second copy makes sure that the result comes from correcting the first, not
    // from the fallback.
    writeCopy2(m, undecodableWord());
    // These three modules hold bits 14, 8 and 0 of the first copy, so the damage is exactly the
    // three bits that can be corrected.
    m.flip(8, 0);
    m.flip(8, 7);
    m.flip(0, 8);
    load(m, 1);
    ASSERT_EQ(readFormatInformation(symbol), STATUS_OK);
    EXPECT_EQ(symbol.ecLevel, static_cast<uint32_t>(QR_LEVEL_Q));
    EXPECT_EQ(symbol.mask, 6u);
}

TEST_F(QrReadFormat, FailsWhenNeitherCopyDecodes) {
    Matrix m = encodeStream(2, 2, QR_LEVEL_M, 0, numericSegment(2, "1"));
    const uint32_t garbage = undecodableWord();
    writeCopy1(m, garbage);
    writeCopy2(m, garbage);
    load(m, 2);
    EXPECT_EQ(readFormatInformation(symbol), STATUS_FAILED);
    EXPECT_EQ(symbol.model, 0u);
}

TEST(QrReadFormatNoMatrix, FailsWithoutModules) {
    QrSymbol symbol{};
    // A size alone is not enough: no modules were allocated, and reading must report failure.
    symbol.size = 21;
    EXPECT_EQ(readFormatInformation(symbol), STATUS_FAILED);
}

// ---- Unmasking -------------------------------------------------------------------

using QrUnmask = SymbolFixture;

// A matrix sampled from the standard's mask images alone (every module light
// where the mask is 0, dark where it is 1): unmasking gives all zeros for
// the right mask, and for each other mask exactly the modules where the two
// patterns differ.
TEST_F(QrUnmask, UndoesEachOfTheEightMasksOnEveryModule) {
    allocate(2);
    const int n = static_cast<int>(symbol.size);
    for (int applied = 0; applied < 8; ++applied) {
        Matrix pattern;
        pattern.size = n;
        pattern.dark.assign(static_cast<size_t>(n * n), 0);
        // Data 0 everywhere, masked: dark exactly where the mask condition holds.
        Matrix masked = encodeModel2(2, 0, applied, {});
        // Function modules stay 0 in the pattern and are skipped in the comparison too, so only
        // masked modules count.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                if (!isFunctionModule(2, r, c, true)) pattern.set(r, c, masked.at(r, c));
        for (int tried = 0; tried < 8; ++tried) {
            // Refilled for every tried mask because unmasking overwrites the colours in place. A
            // stored colour is 1 for light and 0 for dark, hence the negation.
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) qrSetModuleColour(symbol, r, c, !pattern.at(r, c));
            symbol.mask = static_cast<uint32_t>(tried);
            unmaskQrModules(symbol);
            int differences = 0, ones = 0;
            Matrix other = encodeModel2(2, 0, tried, {});
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    if (isFunctionModule(2, r, c, true)) continue;
                    ones += qrModuleColour(symbol, r, c);
                    differences += pattern.at(r, c) != other.at(r, c);
                    // After unmasking, a module holds its data bit instead of a colour. A dark
                    // module (stored 0) becomes 0 where the tried mask holds and 1 where it
                    // doesn't; a light one (stored 1) becomes 1 and 0 respectively.
                    ASSERT_EQ(qrModuleColour(symbol, r, c), pattern.at(r, c) != other.at(r, c) ? 1 : 0);
                }
            EXPECT_EQ(ones, differences);
            if (tried == applied) {
                EXPECT_EQ(ones, 0);
            } else {
                EXPECT_GT(ones, 0);
            }
        }
    }
}

} // namespace
} // namespace vyko
