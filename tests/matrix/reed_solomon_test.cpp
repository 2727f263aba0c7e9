/*
 * Tests a Reed-Solomon codec over GF(256) by damaging known codewords and checking what the
 * decoder makes of them. A block is 255 symbols with the coefficient of x^j at index j, parity in
 * the low entries and data above; a shortened code leaves its high entries zero. TestCode builds
 * codewords with the arithmetic of TestField, corrupt changes a chosen number of distinct symbols,
 * and the decoder must then return that number and restore the block. Fixed seeds make the damage
 * repeatable from run to run. The RsCodecTest fixture compares the live allocations before and
 * after a test, so codecs must be released inside the test body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/memory.h"
#include "matrix/reed_solomon.h"

namespace vyko {
namespace {

// Coefficients run upwards, entry i belonging to x^i. Neither polynomial reads the same backwards,
// so a reversed array would define a different field.
constexpr int32_t QR_POLYNOMIAL[9] = {1, 0, 1, 1, 1, 0, 0, 0, 1}; // x^8 + x^4 + x^3 + x^2 + 1
constexpr int32_t DM_POLYNOMIAL[9] = {1, 0, 1, 1, 0, 1, 0, 0, 1}; // x^8 + x^5 + x^3 + x^2 + 1

using Block = std::vector<int32_t>;

// GF(256) arithmetic of its own, by shift and reduce (no tables), so that the
// test encoder does not share a fault with the codec.
struct TestField {
    int reduction; // the field polynomial as a bit mask, x^8 included

    // Adds up a * 2^i for each set bit i of b, reducing a as soon as it reaches x^8 so that it
    // stays below 256. For the first polynomial (mask 285), 128 * 2 shifts a to 256, which becomes
    // 256 ^ 285 = 29, and that is the product. Operands must lie in 0 .. 255; a negative b might
    // never shift down to zero.
    int multiply(int a, int b) const {
        int product = 0;
        while (b != 0) {
            if (b & 1) product ^= a;
            b >>= 1;
            a <<= 1;
            if (a & 0x100) a ^= reduction;
        }
        return product;
    }
    int alphaPower(int e) const {
        // The non-zero elements form a cycle of length 255, so exponents are reduced modulo 255.
        // The second modulo brings negative ones into range: -1 becomes 254, while 255 becomes 0
        // and gives 1.
        e = ((e % 255) + 255) % 255;
        int v = 1;
        for (int i = 0; i < e; ++i) v = multiply(v, 2);
        return v;
    }
};

// Packs the nine coefficients into the bit mask that TestField reduces with. {1, 0, 1, 1, 1, 0, 0,
// 0, 1} gives 1 + 4 + 8 + 16 + 256 = 285; bit 8 has to be included, because the reduction relies
// on it to clear the overflow bit.
int maskOf(const int32_t *coefficients) {
    int mask = 0;
    for (int i = 0; i <= 8; ++i) mask |= coefficients[i] << i;
    return mask;
}

// The systematic code with generator (x - a^b)(x - a^(b+1))...(x - a^(b+p-1)):
// data in entries p .. length-1, parity in 0 .. p-1, entries from length on 0.
struct TestCode {
    TestField field;
    int parity;
    // Exponent b of the first generator root; the roots are the parity consecutive powers of alpha
    // starting there.
    int firstRoot;
    std::vector<int> generator; // coefficient of x^i at i; monic, degree parity

    TestCode(const int32_t *polynomial, int p, int b) : field{maskOf(polynomial)}, parity(p), firstRoot(b) {
        generator = {1};
        // Each pass multiplies the generator by (x - root), where minus is XOR: the shifted copy
        // is the product with x, the other the product with the root. With b = 0 and p = 2 the
        // roots are 1 and 2, and {1} grows to {1, 1} and then to {2, 3, 1}, that is x^2 + 3x + 2.
        for (int k = 0; k < p; ++k) {
            int root = field.alphaPower(b + k);
            std::vector<int> next(generator.size() + 1, 0);
            for (std::size_t i = 0; i < generator.size(); ++i) {
                next[i + 1] ^= generator[i];
                next[i] ^= field.multiply(generator[i], root);
            }
            generator = next;
        }
    }

    // Places the data above the parity entries and fills those with the remainder of dividing by
    // the generator. Subtraction is XOR, so adding the remainder makes the whole block divisible.
    // At most 255 - parity data symbols fit, more would write past the block; fewer give a
    // shortened codeword whose upper entries stay zero.
    Block encode(const std::vector<int> &data) const {
        Block block(255, 0);
        for (std::size_t i = 0; i < data.size(); ++i) block[parity + i] = data[i];
        Block remainder = block;
        for (int degree = 254; degree >= parity; --degree) {
            int coefficient = remainder[degree];
            if (coefficient == 0) continue;
            // The generator is monic, so the step k = parity cancels remainder[degree] itself, and
            // the lower steps carry the change down. After degree parity has been handled, just
            // the low parity entries can be non-zero.
            for (int k = 0; k <= parity; ++k)
                remainder[degree - parity + k] ^= field.multiply(coefficient, generator[k]);
        }
        for (int i = 0; i < parity; ++i) block[i] = remainder[i];
        return block;
    }

    // Evaluates the block as a polynomial at each generator root; a codeword gives zero at every
    // one. This checks encode by a different route, evaluation instead of division.
    bool isCodeword(const Block &block) const {
        for (int k = 0; k < parity; ++k) {
            int x = field.alphaPower(firstRoot + k), value = 0, power = 1;
            for (int j = 0; j < 255; ++j) {
                value ^= field.multiply(block[j], power);
                power = field.multiply(power, x);
            }
            if (value != 0) return false;
        }
        return true;
    }
};

// Zero is a possible symbol, so data may contain zeros anywhere, including at the top of the
// block.
std::vector<int> randomData(std::mt19937 &rng, int count) {
    std::uniform_int_distribution<int> symbol(0, 255);
    std::vector<int> data(count);
    for (int &d : data) d = symbol(rng);
    return data;
}

// Adds a non-zero error at each of `errors` distinct positions below length.
void corrupt(std::mt19937 &rng, Block &block, int errors, int length) {
    // Shuffling the list of positions and taking its front makes them distinct. Drawing positions
    // independently could hit one twice, and the block would then hold fewer errors than the tests
    // expect the decoder to report. errors must not exceed length.
    std::vector<int> positions(length);
    std::iota(positions.begin(), positions.end(), 0);
    std::shuffle(positions.begin(), positions.end(), rng);
    // Zero is left out, since XOR with it would leave the symbol correct and the error count too
    // high.
    std::uniform_int_distribution<int> value(1, 255);
    for (int i = 0; i < errors; ++i) block[positions[i]] ^= value(rng);
}

// One code to test; the polynomial pointer is borrowed and must outlive the entry, as the
// file-level constants do.
struct CodeParameters {
    const int32_t *polynomial;
    int parity;
    int firstRoot;
};

class RsCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears any simulated allocation failure before the baseline is taken, so that one test
        // cannot affect the next.
        setAllocationFailure(0);
        liveAtStart = allocationsLive();
    }
    void TearDown() override {
        setAllocationFailure(0);
        // Runs after the test body has ended, when its local holders have already been destroyed,
        // so a codec still counted here was never released.
        EXPECT_EQ(allocationsLive(), liveAtStart) << "codec blocks leaked";
    }
    long liveAtStart = 0;
};

TEST_F(RsCodecTest, FieldTablesOfBothPolynomials) {
    struct Case {
        const int32_t *polynomial;
        // alpha^8 equals the polynomial without its x^8 term: 285 - 256 = 29 and 301 - 256 = 45.
        // The value tells at once which polynomial the tables were built from.
        int32_t exp8;
    } cases[] = {{QR_POLYNOMIAL, 29}, {DM_POLYNOMIAL, 45}};
    for (const Case &c : cases) {
        RsCodecHolder codec(rsCreate(c.polynomial, 10, 0));
        ASSERT_TRUE(codec);
        const RsCodec &rs = *codec.get();
        EXPECT_EQ(rs.n, 255);
        EXPECT_EQ(rs.m, 8);
        // The data symbols left in a full block: 255 - 10 parity symbols.
        EXPECT_EQ(rs.k, 245);
        EXPECT_EQ(rs.expTable[8], c.exp8);
        // Zero is no power of alpha and so has no logarithm. The tables pair it with index 255,
        // one past the real exponents 0 .. 254, and both directions of that convention are
        // checked.
        EXPECT_EQ(rs.expTable[255], 0);
        EXPECT_EQ(rs.logTable[0], 255);
        TestField field{maskOf(c.polynomial)};
        for (int i = 0; i < 255; ++i) {
            EXPECT_EQ(rs.expTable[i], field.alphaPower(i)) << "alpha^" << i;
            EXPECT_EQ(rs.logTable[rs.expTable[i]], i);
        }
    }
}

TEST_F(RsCodecTest, CreateRefusesUnusableParameters) {
    EXPECT_EQ(rsCreate(QR_POLYNOMIAL, 0, 0), nullptr);
    EXPECT_EQ(rsCreate(QR_POLYNOMIAL, -1, 0), nullptr);
    // 255 parity symbols would leave no room for data; 254, accepted below, leaves one.
    EXPECT_EQ(rsCreate(QR_POLYNOMIAL, 255, 0), nullptr);
    EXPECT_EQ(rsCreate(nullptr, 10, 0), nullptr);
    const int32_t notBinary[9] = {1, 0, 2, 1, 1, 0, 0, 0, 1};
    const int32_t noDegreeEight[9] = {1, 0, 1, 1, 1, 0, 0, 0, 0};
    // x^8 + x^4 + x^3 + x + 1 is irreducible, but x has order 51 in its field.
    const int32_t notPrimitive[9] = {1, 1, 0, 1, 1, 0, 0, 0, 1};
    EXPECT_EQ(rsCreate(notBinary, 10, 0), nullptr);
    EXPECT_EQ(rsCreate(noDegreeEight, 10, 0), nullptr);
    // With order 51 the powers of x return to 1 after 51 of the 255 non-zero elements, so the
    // remaining elements would get no logarithm.
    EXPECT_EQ(rsCreate(notPrimitive, 10, 0), nullptr);
    // Both limits of the parity count are usable.
    RsCodecHolder smallest(rsCreate(QR_POLYNOMIAL, 1, 0));
    RsCodecHolder largest(rsCreate(QR_POLYNOMIAL, 254, 0));
    EXPECT_TRUE(smallest);
    EXPECT_TRUE(largest);
}

TEST_F(RsCodecTest, CodecIsOneBlockAndAllocationFailureGivesNull) {
    setAllocationFailure(0);
    RsCodec *codec = rsCreate(DM_POLYNOMIAL, 68, 1);
    // The count starts again at the setAllocationFailure(0) above, so this covers the one rsCreate
    // call. Because the codec is a single block, failing the first allocation below exercises its
    // whole failure path.
    EXPECT_EQ(allocationsMade(), 1);
    ASSERT_NE(codec, nullptr);
    rsDestroy(codec);
    setAllocationFailure(1);
    EXPECT_EQ(rsCreate(DM_POLYNOMIAL, 68, 1), nullptr);
    setAllocationFailure(0);
    // Destroying null must be harmless, since a failed rsCreate returns it.
    rsDestroy(nullptr);
}

TEST_F(RsCodecTest, CodewordsDecodeToZero) {
    RsCodecHolder codec(rsCreate(QR_POLYNOMIAL, 17, 0));
    ASSERT_TRUE(codec);
    // The all-zero block is a codeword of any linear code, so it needs no encoder. The return
    // value is the number of corrected symbols, hence 0, and the block must stay as it was.
    Block zero(255, 0);
    EXPECT_EQ(rsDecode(codec.get(), zero.data()), 0);
    EXPECT_EQ(zero, Block(255, 0));

    std::mt19937 rng(7);
    TestCode code(QR_POLYNOMIAL, 17, 0);
    Block block = code.encode(randomData(rng, 255 - 17));
    // Confirms the test encoder first, so that a failure after this line points at the decoder.
    ASSERT_TRUE(code.isCodeword(block));
    Block copy = block;
    EXPECT_EQ(rsDecode(codec.get(), copy.data()), 0);
    EXPECT_EQ(copy, block);
}

TEST_F(RsCodecTest, OneWrongSymbolAtEveryPositionIsCorrected) {
    const CodeParameters cases[] = {{QR_POLYNOMIAL, 2, 0}, {QR_POLYNOMIAL, 10, 0},
                                    {DM_POLYNOMIAL, 2, 1}, {DM_POLYNOMIAL, 12, 1}};
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(1, 255);
    for (const CodeParameters &c : cases) {
        TestCode code(c.polynomial, c.parity, c.firstRoot);
        RsCodecHolder codec(rsCreate(c.polynomial, c.parity, c.firstRoot));
        ASSERT_TRUE(codec);
        Block clean = code.encode(randomData(rng, 255 - c.parity));
        // Covers parity and data positions alike, including both ends, 0 and 254, where an error
        // in mapping roots to positions would show.
        for (int position = 0; position < 255; ++position) {
            Block block = clean;
            block[position] ^= value(rng);
            EXPECT_EQ(rsDecode(codec.get(), block.data()), 1)
                << "p " << c.parity << " position " << position;
            EXPECT_EQ(block, clean) << "p " << c.parity << " position " << position;
        }
    }
}

// QR Code and Data Matrix parity counts, and a first root outside both;
// the syndromes of the two codes in use go through product tables of up to
// 68 roots, the others (and 69 and more) through the log tables.
const CodeParameters MANY_CODES[] = {
    {DM_POLYNOMIAL, 66, 1},  {DM_POLYNOMIAL, 69, 1},  {QR_POLYNOMIAL, 69, 0},
    {QR_POLYNOMIAL, 7, 0},   {QR_POLYNOMIAL, 10, 0},  {QR_POLYNOMIAL, 13, 0},
    {QR_POLYNOMIAL, 17, 0},  {QR_POLYNOMIAL, 22, 0},  {QR_POLYNOMIAL, 26, 0},
    {QR_POLYNOMIAL, 30, 0},  {DM_POLYNOMIAL, 5, 1},   {DM_POLYNOMIAL, 7, 1},
    {DM_POLYNOMIAL, 11, 1},  {DM_POLYNOMIAL, 18, 1},  {DM_POLYNOMIAL, 28, 1},
    {DM_POLYNOMIAL, 42, 1},  {DM_POLYNOMIAL, 62, 1},  {DM_POLYNOMIAL, 68, 1},
    {QR_POLYNOMIAL, 3, 0},   {DM_POLYNOMIAL, 254, 1}, {QR_POLYNOMIAL, 16, 120},
};

TEST_F(RsCodecTest, UpToHalfTheParityCountErrorsAreCorrected) {
    std::mt19937 rng(23);
    for (const CodeParameters &c : MANY_CODES) {
        TestCode code(c.polynomial, c.parity, c.firstRoot);
        RsCodecHolder codec(rsCreate(c.polynomial, c.parity, c.firstRoot));
        ASSERT_TRUE(codec);
        for (int trial = 0; trial < 20; ++trial) {
            // Trial 0 always uses the full capacity; the others cycle through 1 .. parity / 2.
            // Without it, 254 parity symbols would be tried with at most 20 errors instead of 127.
            // The modulo needs a parity of at least 2.
            int errors = trial == 0 ? c.parity / 2 : 1 + trial % (c.parity / 2);
            Block clean = code.encode(randomData(rng, 255 - c.parity));
            Block block = clean;
            corrupt(rng, block, errors, 255);
            EXPECT_EQ(rsDecode(codec.get(), block.data()), errors)
                << "p " << c.parity << " b " << c.firstRoot << " trial " << trial;
            EXPECT_EQ(block, clean) << "p " << c.parity << " b " << c.firstRoot << " trial " << trial;
        }
    }
}

TEST_F(RsCodecTest, ShortenedBlocksAreCorrected) {
    // Block lengths of small QR Code and Data Matrix symbols and their parity.
    const struct {
        CodeParameters code;
        int length;
    } cases[] = {{{QR_POLYNOMIAL, 7, 0}, 26},  {{QR_POLYNOMIAL, 17, 0}, 26},
                 {{QR_POLYNOMIAL, 18, 0}, 44}, {{DM_POLYNOMIAL, 5, 1}, 8},
                 {{DM_POLYNOMIAL, 7, 1}, 12},  {{DM_POLYNOMIAL, 28, 1}, 72}};
    std::mt19937 rng(31);
    for (const auto &c : cases) {
        TestCode code(c.code.polynomial, c.code.parity, c.code.firstRoot);
        RsCodecHolder codec(rsCreate(c.code.polynomial, c.code.parity, c.code.firstRoot));
        ASSERT_TRUE(codec);
        for (int errors = 0; errors <= c.code.parity / 2; ++errors) {
            Block clean = code.encode(randomData(rng, c.length - c.code.parity));
            Block block = clean;
            // Errors stay within the used length, so the entries above it remain zero. The
            // full-length decoder is called here and must still find them: 26 symbols with 7
            // parity hold 19 data symbols and allow up to 3 errors.
            corrupt(rng, block, errors, c.length);
            EXPECT_EQ(rsDecode(codec.get(), block.data()), errors)
                << "length " << c.length << " p " << c.code.parity;
            EXPECT_EQ(block, clean) << "length " << c.length << " p " << c.code.parity;
        }
    }
}

TEST_F(RsCodecTest, OneErrorTooManyIsRefusedOrMiscorrected) {
    std::mt19937 rng(41);
    for (const CodeParameters &c : MANY_CODES) {
        TestCode code(c.polynomial, c.parity, c.firstRoot);
        RsCodecHolder codec(rsCreate(c.polynomial, c.parity, c.firstRoot));
        ASSERT_TRUE(codec);
        int refused = 0;
        for (int trial = 0; trial < 20; ++trial) {
            Block clean = code.encode(randomData(rng, 255 - c.parity));
            Block block = clean;
            // One error beyond capacity. The decoder may refuse with -1 or land on a different
            // codeword, so the result is bounded rather than compared with the clean block.
            corrupt(rng, block, c.parity / 2 + 1, 255);
            int32_t result = rsDecode(codec.get(), block.data());
            // Fewer errors than the code distance always leave a non-codeword.
            EXPECT_NE(result, 0);
            EXPECT_GE(result, -1);
            EXPECT_LE(result, c.parity);
            // Holds after a refusal too: whatever the decoder leaves in the block must still be
            // field elements.
            for (int32_t v : block) ASSERT_TRUE(v >= 0 && v <= 255);
            if (result == -1) ++refused;
        }
        // Full-length blocks far outnumber the words near another codeword.
        if (c.parity >= 4) {
            EXPECT_GT(refused, 10) << "p " << c.parity;
        }
    }
}

TEST_F(RsCodecTest, ArbitraryBlocksNeverFault) {
    std::mt19937 rng(53);
    std::uniform_int_distribution<int> symbol(0, 255);
    for (const CodeParameters &c : MANY_CODES) {
        RsCodecHolder codec(rsCreate(c.polynomial, c.parity, c.firstRoot));
        ASSERT_TRUE(codec);
        for (int trial = 0; trial < 30; ++trial) {
            Block block(255);
            // Every third trial is made of zeros and ones, a different kind of input from uniform
            // noise. No codeword is near by design, so just the range of the result can be
            // checked.
            for (int32_t &v : block) v = trial % 3 == 0 ? symbol(rng) & 1 : symbol(rng);
            int32_t result = rsDecode(codec.get(), block.data());
            EXPECT_GE(result, -1);
            EXPECT_LE(result, c.parity);
        }
    }
}

// The shortened decoder searches only the used positions for roots: on
// codewords of every length with up to one error too many, and on blocks
// of noise, it gives what the full search followed by the test of the
// unused entries gives, result and block alike.
TEST_F(RsCodecTest, ShortenedSearchAgreesWithTheFullOne) {
    std::mt19937 rng(67);
    std::uniform_int_distribution<int> symbol(0, 255);
    for (const CodeParameters &c : MANY_CODES) {
        TestCode code(c.polynomial, c.parity, c.firstRoot);
        RsCodecHolder codec(rsCreate(c.polynomial, c.parity, c.firstRoot));
        ASSERT_TRUE(codec);
        for (int trial = 0; trial < 60; ++trial) {
            // Grows from one data symbol in steps of 4 and stops at 254, so at least one entry is
            // always unused. With 254 parity symbols the cap leaves no data, and the codeword is
            // all zeros.
            const int length = std::min(254, c.parity + 1 + trial * 4);
            Block block = code.encode(randomData(rng, length - c.parity));
            // A quarter of the trials replace the used part with noise; the others get 0 .. parity
            // / 2 + 1 errors. Both leave the entries from length on at zero, which the comparison
            // below depends on.
            if (trial % 4 == 3)
                for (int j = 0; j < length; ++j) block[j] = symbol(rng);
            else
                corrupt(rng, block, trial % (c.parity / 2 + 2), length);
            Block full = block, shortened = block;
            int32_t expected = rsDecode(codec.get(), full.data());
            // The unused entries were zero before decoding, so a non-zero one shows that the full
            // search placed a correction there. The shortened decoder must refuse such a block.
            if (expected > 0 && std::any_of(full.begin() + length, full.end(), [](int32_t v) { return v != 0; }))
                expected = -1;
            EXPECT_EQ(rsDecodeShortened(codec.get(), shortened.data(), length), expected)
                << "p " << c.parity << " length " << length << " trial " << trial;
            // After a refusal the two decoders may leave different contents, so blocks are
            // compared for accepted results.
            if (expected >= 0) {
                EXPECT_EQ(shortened, full);
            }
        }
    }
}

TEST_F(RsCodecTest, OutOfRangeSymbolsAreRefusedUntouched) {
    RsCodecHolder codec(rsCreate(QR_POLYNOMIAL, 10, 0));
    ASSERT_TRUE(codec);
    for (int32_t bad : {256, -1, 1 << 20, INT32_MIN}) {
        Block block(255, 0);
        // On its own this is a single correctable error. A decoder that noticed the bad symbol too
        // late could already have altered the block, which the comparison with before would
        // reveal.
        block[3] = 17;
        block[200] = bad;
        Block before = block;
        EXPECT_EQ(rsDecode(codec.get(), block.data()), -1) << bad;
        EXPECT_EQ(block, before);
    }
    Block block(255, 0);
    EXPECT_EQ(rsDecode(nullptr, block.data()), -1);
    EXPECT_EQ(rsDecode(codec.get(), nullptr), -1);
}

TEST_F(RsCodecTest, FirstRootIsTakenModuloTheFieldOrder) {
    std::mt19937 rng(61);
    TestCode code(DM_POLYNOMIAL, 10, 1);
    // 256 modulo 255 is 1, so this codec must decode what the encoder with first root 1 produced,
    // up to the full 5 errors of 10 parity symbols.
    RsCodecHolder shifted(rsCreate(DM_POLYNOMIAL, 10, 256));
    ASSERT_TRUE(shifted);
    Block clean = code.encode(randomData(rng, 245));
    Block block = clean;
    corrupt(rng, block, 5, 255);
    EXPECT_EQ(rsDecode(shifted.get(), block.data()), 5);
    EXPECT_EQ(block, clean);
}

} // namespace
} // namespace vyko

// A correction outside a shortened block is a miscorrection.
TEST(ReedSolomonShortened, RefusesCorrectionsBeyondTheBlock) {
    const int32_t poly[9] = {1, 0, 1, 1, 1, 0, 0, 0, 1};
    vyko::RsCodecHolder holder;
    holder.codec = vyko::rsCreate(poly, 4, 0);
    ASSERT_NE(holder.codec, nullptr);
    // Three wrong symbols inside a 20-symbol block exceed what 4 parity
    // symbols correct; the full-length decoder may still "correct" them into
    // a codeword with a symbol beyond the block, which must be refused.
    int refused = 0, outside = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        int32_t block[255] = {};
        // The block starts as the zero codeword. The three positions differ in every trial: two of
        // the gaps are odd, and the third, 4 * trial + 6, is never a multiple of 20. The values
        // are never zero, so each trial has exactly three errors, one more than 4 parity symbols
        // can correct. Trial 0 hits positions 0, 3 and 9.
        block[trial % 20] = 1 + trial % 255;
        block[(trial * 7 + 3) % 20] ^= 1 + (trial * 13) % 255;
        block[(trial * 11 + 9) % 20] ^= 1 + (trial * 29) % 255;
        int32_t copy[255];
        std::copy(block, block + 255, copy);
        // Decodes a copy, because the shortened decoder must later see the same damaged block.
        int32_t full = vyko::rsDecode(holder.codec, copy);
        bool lands = false;
        for (int j = 20; j < 255; ++j) lands |= copy[j] != 0;
        if (full > 0 && lands) {
            ++outside;
            EXPECT_EQ(vyko::rsDecodeShortened(holder.codec, block, 20), -1);
            ++refused;
        }
    }
    // If no trial landed outside, the expectation inside the loop would never run and the test
    // would prove nothing.
    EXPECT_GT(outside, 0) << "no miscorrection beyond the block was provoked";
    EXPECT_EQ(refused, outside);
    int32_t clean[255] = {};
    clean[3] = 7; // one error inside the block is still corrected
    EXPECT_EQ(vyko::rsDecodeShortened(holder.codec, clean, 20), 1);
    EXPECT_EQ(clean[3], 0);
}
