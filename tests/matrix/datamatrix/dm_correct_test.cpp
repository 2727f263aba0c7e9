#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/memory.h"
#include "matrix/datamatrix/dm_correct.h"
#include "matrix/datamatrix/dm_sizes.h"

namespace vyko {
namespace {

using Stream = std::vector<int32_t>;

// GF(256) over x^8 + x^5 + x^3 + x^2 + 1 by shift and reduce (no tables), so
// that the test encoder shares nothing with the codec.
int gfMultiply(int a, int b) {
    int product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        b >>= 1;
        a <<= 1;
        if (a & 0x100) a ^= 0x12D;
    }
    return product;
}

// Error correction codewords of one block: the remainder of data(x) x^E
// divided by the generator (x - a^1)(x - a^2)...(x - a^E), first data
// codeword and first error correction codeword at the highest power.
std::vector<int> encodeBlock(const std::vector<int> &data, int ecCount) {
    std::vector<int> generator = {1}; // coefficient of x^i at i
    int root = 1;
    for (int k = 1; k <= ecCount; ++k) {
        root = gfMultiply(root, 2);
        std::vector<int> next(generator.size() + 1, 0);
        for (size_t i = 0; i < generator.size(); ++i) {
            next[i + 1] ^= generator[i];
            next[i] ^= gfMultiply(generator[i], root);
        }
        generator = next;
    }
    std::vector<int> remainder(ecCount, 0); // remainder[0] is the highest power
    for (int d : data) {
        const int feedback = d ^ remainder[0];
        for (int i = 0; i + 1 < ecCount; ++i) {
            remainder[i] = remainder[i + 1] ^ gfMultiply(feedback, generator[ecCount - 1 - i]);
        }
        remainder[ecCount - 1] = gfMultiply(feedback, generator[0]);
    }
    return remainder;
}

// Stream positions of block b: data b, b + B, ... then error correction
// D + b, D + b + B, ... (D all data codewords of the symbol).
std::vector<int32_t> dataPositions(const SymbolSizeEntry &size, int b) {
    std::vector<int32_t> positions;
    for (int32_t p = b; p < size.dataCodewords; p += size.blocks) positions.push_back(p);
    return positions;
}

std::vector<int32_t> ecPositions(const SymbolSizeEntry &size, int b) {
    std::vector<int32_t> positions;
    for (int32_t k = 0; k < size.ecPerBlock; ++k) positions.push_back(size.dataCodewords + b + k * size.blocks);
    return positions;
}

std::vector<int32_t> blockPositions(const SymbolSizeEntry &size, int b) {
    std::vector<int32_t> positions = dataPositions(size, b);
    const std::vector<int32_t> ec = ecPositions(size, b);
    positions.insert(positions.end(), ec.begin(), ec.end());
    return positions;
}

// A valid interleaved symbol stream with random data.
Stream buildSymbol(const SymbolSizeEntry &size, uint32_t seed) {
    std::mt19937 random(seed);
    Stream stream(symbolTotalCodewords(size), 0);
    for (int32_t p = 0; p < size.dataCodewords; ++p) stream[p] = static_cast<int32_t>(random() % 256);
    for (int b = 0; b < size.blocks; ++b) {
        std::vector<int> data;
        for (int32_t p : dataPositions(size, b)) data.push_back(stream[p]);
        const std::vector<int> ec = encodeBlock(data, size.ecPerBlock);
        const std::vector<int32_t> positions = ecPositions(size, b);
        for (size_t k = 0; k < ec.size(); ++k) stream[positions[k]] = ec[k];
    }
    return stream;
}

// Changes `count` distinct positions chosen from `positions` to other values.
void damage(Stream &stream, std::vector<int32_t> positions, int count, std::mt19937 &random) {
    std::shuffle(positions.begin(), positions.end(), random);
    for (int i = 0; i < count; ++i) stream[positions[i]] ^= 1 + static_cast<int32_t>(random() % 255);
}

StatusCode correct(Stream &stream, const SymbolSizeEntry &size) {
    return correctSymbolCodewords(stream.data(), size, static_cast<int32_t>(stream.size()));
}

const SymbolSizeEntry &sizeOf(int rows, int columns) {
    const SymbolSizeEntry *size = findSymbolSize(rows, columns);
    EXPECT_NE(size, nullptr);
    return size != nullptr ? *size : DM_SYMBOL_SIZES[0];
}

bool isCodeword(const Stream &stream, const SymbolSizeEntry &size) {
    for (int b = 0; b < size.blocks; ++b) {
        std::vector<int> data;
        for (int32_t p : dataPositions(size, b)) data.push_back(stream[p]);
        const std::vector<int> ec = encodeBlock(data, size.ecPerBlock);
        const std::vector<int32_t> positions = ecPositions(size, b);
        for (size_t k = 0; k < ec.size(); ++k) {
            if (stream[positions[k]] != ec[k]) return false;
        }
    }
    return true;
}

// "123456" in a 10 x 10 symbol as the standard prints it (and zint encodes
// it): the test encoder and the correction agree on the code's conventions.
TEST(DmCorrect, StandardExampleIsACodeword) {
    EXPECT_EQ(encodeBlock({142, 164, 186}, 5), (std::vector<int>{114, 25, 5, 88, 102}));
    Stream stream = {142, 164, 186, 114, 25, 5, 88, 102};
    const Stream original = stream;
    EXPECT_EQ(correct(stream, sizeOf(10, 10)), STATUS_OK);
    EXPECT_EQ(stream, original);

    stream[0] = 0;
    stream[6] = 7;
    EXPECT_EQ(correct(stream, sizeOf(10, 10)), STATUS_OK);
    EXPECT_EQ(stream, original);

    stream[0] = 0;
    stream[2] = 0;
    stream[6] = 7;
    EXPECT_EQ(correct(stream, sizeOf(10, 10)), STATUS_FAILED);
}

// "HELLO WORLD 123" as zint encodes it in a 52 x 52 symbol (two blocks):
// its interleaving of data and parity must be the one corrected here.
TEST(DmCorrect, ZintTwoBlockSymbol) {
    Stream stream = {230, 134, 42, 160, 164, 229, 128, 158, 236, 254, 142, 52, 129};
    while (stream.size() < 204) {
        const int32_t position = static_cast<int32_t>(stream.size()) + 1; // the randomised pads
        const int32_t pad = 129 + (149 * position) % 253 + 1;
        stream.push_back(pad > 254 ? pad - 254 : pad);
    }
    const Stream ec = {166, 243, 128, 132, 32,  145, 43,  147, 175, 148, 14,  130, 138, 205, 111, 218, 24,
                       195, 235, 114, 38,  208, 220, 86,  100, 37,  246, 137, 19,  211, 47,  224, 18,  151,
                       98,  197, 200, 166, 137, 48,  196, 84,  222, 3,   138, 88,  112, 182, 242, 120, 32,
                       132, 39,  63,  107, 214, 156, 113, 54,  31,  58,  129, 3,   80,  186, 53,  221, 173,
                       249, 55,  123, 109, 154, 77,  239, 216, 54,  38,  240, 175, 176, 244, 20,  248};
    stream.insert(stream.end(), ec.begin(), ec.end());
    const SymbolSizeEntry &size = sizeOf(52, 52);
    ASSERT_EQ(stream.size(), static_cast<size_t>(symbolTotalCodewords(size)));
    const Stream original = stream;
    EXPECT_TRUE(isCodeword(stream, size));
    EXPECT_EQ(correct(stream, size), STATUS_OK);
    EXPECT_EQ(stream, original);

    for (int32_t p : {0, 1, 2, 100, 203, 204, 205, 287}) stream[p] ^= 0xA5;
    EXPECT_EQ(correct(stream, size), STATUS_OK);
    EXPECT_EQ(stream, original);
}

class DmCorrectEverySize : public testing::TestWithParam<int> {
  protected:
    const SymbolSizeEntry &size() const { return DM_SYMBOL_SIZES[GetParam()]; }
};

TEST_P(DmCorrectEverySize, ErrorFreeStreamPassesUnchanged) {
    Stream stream = buildSymbol(size(), 11u + GetParam());
    const Stream original = stream;
    EXPECT_EQ(correct(stream, size()), STATUS_OK);
    EXPECT_EQ(stream, original);
}

// Half the parity count wrong in every block at once: this only succeeds
// when every position is gathered into its own block.
TEST_P(DmCorrectEverySize, CorrectsHalfTheParityInEveryBlock) {
    std::mt19937 random(101u + GetParam());
    for (int round = 0; round < 3; ++round) {
        Stream stream = buildSymbol(size(), 1000u * round + GetParam());
        const Stream original = stream;
        for (int b = 0; b < size().blocks; ++b) damage(stream, blockPositions(size(), b), size().ecPerBlock / 2, random);
        ASSERT_EQ(correct(stream, size()), STATUS_OK) << "round " << round;
        EXPECT_EQ(stream, original) << "round " << round;
    }
}

TEST_P(DmCorrectEverySize, OneMoreErrorInOneBlockFails) {
    std::mt19937 random(303u + GetParam());
    Stream stream = buildSymbol(size(), 7u + GetParam());
    const int lastBlock = size().blocks - 1;
    damage(stream, blockPositions(size(), lastBlock), size().ecPerBlock / 2 + 1, random);
    EXPECT_EQ(correct(stream, size()), STATUS_FAILED);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, DmCorrectEverySize, testing::Range(0, DM_SIZE_COUNT), [](const auto &info) {
    const SymbolSizeEntry &s = DM_SYMBOL_SIZES[info.param];
    return std::to_string(s.symbolRows) + "x" + std::to_string(s.symbolColumns);
});

// One codec cache through every size twice over: more parity counts than
// it has slots, so codecs are replaced while the sizes alternate, and each
// stream must still correct to its capacity and refuse one error more.
TEST(DmCorrect, CachedCodecsCorrectLikeFreshOnes) {
    DmCodecCache codecs;
    std::mt19937 random(41);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < DM_SIZE_COUNT; ++i) {
            const SymbolSizeEntry &size = DM_SYMBOL_SIZES[(i * 7 + pass) % DM_SIZE_COUNT];
            const Stream original = buildSymbol(size, 500u + i);
            Stream stream = original;
            for (int b = 0; b < size.blocks; ++b) damage(stream, blockPositions(size, b), size.ecPerBlock / 2, random);
            ASSERT_EQ(correctSymbolCodewords(stream.data(), size, static_cast<int32_t>(stream.size()), &codecs),
                      STATUS_OK)
                << size.symbolRows << "x" << size.symbolColumns;
            EXPECT_EQ(stream, original);
            stream = original;
            damage(stream, blockPositions(size, 0), size.ecPerBlock / 2 + 1, random);
            EXPECT_EQ(correctSymbolCodewords(stream.data(), size, static_cast<int32_t>(stream.size()), &codecs),
                      STATUS_FAILED)
                << size.symbolRows << "x" << size.symbolColumns;
        }
}

// Beyond its capacity a block may land near another codeword, but a block
// reported as corrected must be one: a shortened block cannot be "corrected"
// in the positions it does not have.
TEST(DmCorrect, TooManyErrorsNeverPassAsCorrectedNonCodewords) {
    std::mt19937 random(77);
    for (int rows : {10, 12, 14}) {
        const SymbolSizeEntry &size = sizeOf(rows, rows);
        std::vector<int32_t> all(symbolTotalCodewords(size));
        std::iota(all.begin(), all.end(), 0);
        for (int trial = 0; trial < 1000; ++trial) {
            Stream stream = buildSymbol(size, trial);
            damage(stream, all, size.ecPerBlock / 2 + 1 + trial % 2, random);
            if (correct(stream, size) == STATUS_OK) {
                ASSERT_TRUE(isCodeword(stream, size)) << rows << " " << trial;
            }
        }
    }
}

TEST(DmCorrect, OneBlockOf32x32TakesEighteenErrorsNotNineteen) {
    const SymbolSizeEntry &size = sizeOf(32, 32);
    std::vector<int32_t> all(symbolTotalCodewords(size));
    std::iota(all.begin(), all.end(), 0);
    std::mt19937 random(5);
    for (int errors : {18, 19}) {
        Stream stream = buildSymbol(size, 3);
        const Stream original = stream;
        damage(stream, all, errors, random);
        if (errors == 18) {
            EXPECT_EQ(correct(stream, size), STATUS_OK);
            EXPECT_EQ(stream, original);
        } else {
            EXPECT_EQ(correct(stream, size), STATUS_FAILED);
        }
    }
}

// 52 x 52: the odd positions form one block. Its full parity count of errors
// there fails, half of it is corrected and the even block stays untouched.
TEST(DmCorrect, TwoBlockSymbolKeepsItsBlocksApart) {
    const SymbolSizeEntry &size = sizeOf(52, 52);
    const int32_t total = symbolTotalCodewords(size);
    std::vector<int32_t> odd;
    for (int32_t p = 1; p < total; p += 2) odd.push_back(p);
    std::mt19937 random(9);

    Stream stream = buildSymbol(size, 4);
    const Stream original = stream;
    damage(stream, odd, size.ecPerBlock / 2, random);
    EXPECT_EQ(correct(stream, size), STATUS_OK);
    EXPECT_EQ(stream, original);

    damage(stream, odd, size.ecPerBlock / 2 + 1, random);
    EXPECT_EQ(correct(stream, size), STATUS_FAILED);
}

// 144 x 144: blocks 8 and 9 have 155 data codewords, the others 156, so the
// last eight data positions belong to blocks 0 to 7 and the error correction
// codewords start right after them.
TEST(DmCorrect, LargestSymbolWithUnevenBlocks) {
    const SymbolSizeEntry &size = sizeOf(144, 144);
    EXPECT_EQ(dataPositions(size, 9).size(), 155u);
    EXPECT_EQ(dataPositions(size, 7).back(), 1557);
    std::mt19937 random(12);

    Stream stream = buildSymbol(size, 21);
    const Stream original = stream;
    for (int b = 0; b < size.blocks; ++b) damage(stream, blockPositions(size, b), size.ecPerBlock / 2, random);
    ASSERT_EQ(correct(stream, size), STATUS_OK);
    EXPECT_EQ(stream, original);

    // The boundary between data and error correction: 1550 to 1557 are the
    // last data codewords of blocks 0 to 7, 1558 and 1559 the first error
    // correction codewords of blocks 0 and 1.
    for (int32_t p = 1550; p < 1570; ++p) stream[p] ^= 0x5A;
    EXPECT_EQ(correct(stream, size), STATUS_OK);
    EXPECT_EQ(stream, original);

    damage(stream, blockPositions(size, 8), size.ecPerBlock / 2 + 1, random);
    EXPECT_EQ(correct(stream, size), STATUS_FAILED);
}

TEST(DmCorrect, MalformedCallsFail) {
    const SymbolSizeEntry &size = sizeOf(10, 10);
    Stream stream = {142, 164, 186, 114, 25, 5, 88, 102};
    EXPECT_EQ(correctSymbolCodewords(nullptr, size, 8), STATUS_FAILED);
    EXPECT_EQ(correctSymbolCodewords(stream.data(), size, 7), STATUS_FAILED);
    EXPECT_EQ(correctSymbolCodewords(stream.data(), size, 9), STATUS_FAILED);

    // Block counts other than 1 or even up to 10, and blocks beyond the code's
    // length, are refused before anything is read.
    for (int32_t blocks : {0, 3, 5, 12, -2}) {
        SymbolSizeEntry odd = size;
        odd.blocks = blocks;
        EXPECT_EQ(correctSymbolCodewords(stream.data(), odd, 8), STATUS_FAILED) << blocks;
    }
    SymbolSizeEntry tooLong = sizeOf(144, 144);
    tooLong.blocks = 2;
    tooLong.ecPerBlock = (symbolTotalCodewords(tooLong) - tooLong.dataCodewords) / 2;
    Stream big(symbolTotalCodewords(tooLong), 0);
    EXPECT_EQ(correctSymbolCodewords(big.data(), tooLong, static_cast<int32_t>(big.size())), STATUS_FAILED);

    // Values outside a codeword's range cannot be corrected.
    Stream bad = {142, 164, 186, 114, 25, 5, 88, 102};
    bad[3] = 256;
    EXPECT_EQ(correct(bad, size), STATUS_FAILED);
    bad[3] = -1;
    EXPECT_EQ(correct(bad, size), STATUS_FAILED);
}

TEST(DmCorrect, CodecAllocationFailureIsReported) {
    Stream stream = {142, 164, 186, 114, 25, 5, 88, 102};
    const long live = allocationsLive();
    setAllocationFailure(1);
    EXPECT_EQ(correct(stream, sizeOf(10, 10)), STATUS_NO_MEMORY);
    setAllocationFailure(0);
    EXPECT_EQ(allocationsLive(), live);
}

} // namespace
} // namespace vyko
