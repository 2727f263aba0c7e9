/*
 * Exercises the path from a sampled QR module matrix to decoded bytes, by encoding known data with
 * the test encoder and reading it back. Some tests run the steps one by one, in the order the
 * decoder needs: format information, pattern marks, unmasking, codeword extraction, block
 * correction. Others hand the loaded symbol to decodeQrMatrix and compare text, modifier,
 * correction count and status. The expected values come from the version tables, which are
 * themselves checked first against a table file. Model 1 and Model 2 share most helpers but differ
 * in block arrangement and in the first codeword, and zint, where available, serves as an
 * independent encoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "matrix/qr/qr_codewords.h"
#include "matrix/qr/qr_format.h"
#include "matrix/qr/qr_symbol.h"
#include "matrix/qr/qr_tables.h"
#include "qr_test_encoder.h"
#include "support/render.h"
#include "vyko.h"

#include <fstream>
#include <sstream>

#if VYKO_HAVE_ZINT
#include <zint.h>
#endif

namespace vyko {
namespace {

using namespace test::qr;

// Levels are numbered in the order M, L, H, Q throughout these tests. The pointer goes into the
// literal and runs to its end, so the first letter is the level's: level 1 prints as "LHQ". The
// mask keeps the index within the four letters.
const char *levelName(int level) { return &"MLHQ"[level & 3]; }

// Takes the length from the decoded data rather than from a terminator, so a zero byte inside the
// data stays in the compared string.
std::string text(const QrDecodedData &d) {
    return std::string(reinterpret_cast<const char *>(d.bytes.data), static_cast<size_t>(d.length));
}

// The same seed gives the same bytes on every run, so a failing case can be repeated. The low byte
// of each generator output is kept.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Data bits as the decoder hands them on: one byte per bit.
std::vector<uint8_t> toBits(const std::vector<uint8_t> &codewords) {
    // Bits go out highest first, one per element: 0x05 becomes 0,0,0,0,0,1,0,1. That is the form
    // correctQrBlocks returns, so the two vectors can be compared directly.
    std::vector<uint8_t> bits;
    for (uint8_t c : codewords)
        for (int b = 7; b >= 0; --b) bits.push_back(static_cast<uint8_t>((c >> b) & 1));
    return bits;
}

// Member order matters: holder is constructed from symbol, so symbol must be declared first. It is
// then also destroyed last, after the holder has gone.
struct SymbolHolder {
    QrSymbol symbol{};
    QrModulesHolder holder{symbol};
};

// ---- Tables -------------------------------------------------------------------

// The Model 2 table must equal the table file: every column of every row.
TEST(QrTables, Model2MatchesTheTableFile) {
    const std::string path = std::string(VYKO_TABLES_DIR) + "/qr-model2.tsv";
    std::ifstream file(path);
    // Without the table file there is nothing to compare with, so the test is skipped instead of
    // failing.
    if (!file) GTEST_SKIP() << "no table file at " << path;
    std::string line;
    int rows = 0;
    // The position of a letter in this string is its index into row.levels: M 0, L 1, H 2, Q 3.
    const std::string LEVELS = "MLHQ";
    while (std::getline(file, line)) {
        // Blank lines, # comments and the heading row hold no values and must not count towards
        // the 160 rows.
        if (line.empty() || line[0] == '#' || line.rfind("version", 0) == 0) continue;
        std::istringstream in(line);
        int version, ecPerBlock, b1, d1, b2, d2, total, capacity;
        std::string level, centres;
        in >> version >> level >> ecPerBlock >> b1 >> d1 >> b2 >> d2 >> total >> capacity;
        in >> centres;
        SCOPED_TRACE(line);
        ASSERT_GE(version, 1);
        ASSERT_LE(version, 40);
        const QrVersionTable &row = QR_MODEL2_TABLE[version - 1];
        const QrLevelTable &t = row.levels[LEVELS.find(level[0])];
        EXPECT_EQ(row.totalCodewords, total);
        // The file gives parity per block, the table the total over all blocks. For 5-Q, 18
        // codewords times 2 + 2 blocks makes 72.
        EXPECT_EQ(t.ecCodewords, ecPerBlock * (b1 + b2));
        EXPECT_EQ(t.shortBlocks, b1);
        EXPECT_EQ(t.longBlocks, b2);
        EXPECT_EQ(t.shortBlockData, d1);
        // Long blocks hold one data codeword more than short ones, so the table stores the short
        // length alone. The file's second length means something only where there are long blocks.
        if (b2 > 0) {
            EXPECT_EQ(d2, d1 + 1);
        }
        EXPECT_EQ(t.numericCapacity, capacity);
        std::vector<int> expected;
        // A row without centres leaves the string empty, which makes an empty expected list and
        // requires an alignmentCount of 0.
        std::stringstream list(centres);
        for (std::string v; std::getline(list, v, ',');) expected.push_back(std::stoi(v));
        ASSERT_EQ(row.alignmentCount, expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(row.alignmentCentres[i], expected[i]);
        ++rows;
    }
    // 40 versions with four levels each; a file cut short would otherwise pass with the rows it
    // has.
    EXPECT_EQ(rows, 160);
}

// Checks the last version of both models and the values just outside: version 0, Model 2 version
// 41, Model 1 version 15 and an unknown model must give null, not a neighbouring row.
TEST(QrTables, LooksUpByModelAndVersion) {
    EXPECT_EQ(qrVersionTable(QR_MODEL_2, 40)->totalCodewords, 3706);
    EXPECT_EQ(qrVersionTable(QR_MODEL_1, 14)->totalCodewords, 610);
    EXPECT_EQ(qrVersionTable(QR_MODEL_2, 1)->levels[QR_LEVEL_L].numericCapacity, 41);
    EXPECT_EQ(qrVersionTable(QR_MODEL_2, 40)->levels[QR_LEVEL_H].numericCapacity, 3057);
    EXPECT_EQ(qrVersionTable(QR_MODEL_2, 0), nullptr);
    EXPECT_EQ(qrVersionTable(QR_MODEL_2, 41), nullptr);
    EXPECT_EQ(qrVersionTable(QR_MODEL_1, 15), nullptr);
    EXPECT_EQ(qrVersionTable(0, 1), nullptr);
}

// ---- Model 2 extraction ----------------------------------------------------------

TEST(QrModel2Extraction, ReadsTheCodewordsInPlacementOrder) {
    for (int version : {1, 2, 5, 7, 14, 21, 28, 40}) {
        SCOPED_TRACE(version);
        // The buffer below gets one byte more than this, because the symbol may have a few modules
        // left after the last whole codeword. Version 2 has 44 codewords, 352 bits, and 7 such
        // remainder modules, so 359 bits are read.
        const int total = QR_MODEL2_TABLE[version - 1].totalCodewords;
        const std::vector<uint8_t> codewords = randomBytes(static_cast<size_t>(total), static_cast<uint32_t>(version));
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(encodeModel2(version, QR_LEVEL_M, 3, codewords), version, h.symbol));
        // Must come before unmasking: loadSymbol is not told the mask, which is known only once
        // the format information has been read. The marks then have to be in place before
        // extraction, which would otherwise take alignment and version modules for data.
        ASSERT_EQ(readFormatInformation(h.symbol), STATUS_OK);
        markAlignmentAndVersion(h.symbol);
        unmaskQrModules(h.symbol);
        std::vector<uint8_t> read(static_cast<size_t>(total + 1), 0);
        const int bits = extractQrModel2Codewords(h.symbol, read.data(), total + 1);
        ASSERT_GE(bits, total * 8);
        EXPECT_LT(bits, total * 8 + 8);
        EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + total), codewords);
        EXPECT_EQ(read[static_cast<size_t>(total)], 0); // remainder bits are light: 0
        // A buffer one codeword too short is refused with -1 rather than filled as far as it goes.
        EXPECT_EQ(extractQrModel2Codewords(h.symbol, read.data(), total - 1), -1);
    }
}

// ---- Blocks and correction -------------------------------------------------------

struct BlockCase {
    int model;
    int version;
    int level;
};

// Splits `data` into the level's blocks, adds parity, arranges them as the
// model places them, and corrects them back.
void expectBlocksRoundTrip(int model, int version, int level, int errorsPerBlock) {
    // An ASSERT that fails in here leaves only this function, so a caller's sweep goes on with its
    // next level. The callers' SCOPED_TRACE tells which one failed.
    const QrLevelTable &t = levelTable(model, version, level);
    const int dataCount = dataCodewords(t);
    // The seed differs between levels and versions, so neighbouring cases work on different data.
    const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(dataCount), static_cast<uint32_t>(version * 7 + level));
    std::vector<uint8_t> codewords = model == 2 ? interleaveModel2(t, data) : arrangeModel1(version, t, data);
    const int blocks = t.shortBlocks + t.longBlocks;
    // In both arrangements codeword i belongs to one block; damage the first
    // codewords found of each block.
    std::vector<int> owner(codewords.size(), -1);
    // Model 2 takes one codeword from each block in turn. The last data round, i equal to
    // shortBlockData, passes over the short blocks, which have run out. In 5-Q rounds 0 to 14 fill
    // positions 0 to 59, and round 15 gives 60 and 61 to blocks 2 and 3. Parity follows in full
    // rounds, since all blocks have equally many.
    if (model == 2) {
        int at = 0;
        for (int i = 0; i <= t.shortBlockData; ++i)
            for (int k = 0; k < blocks; ++k)
                if (i < t.shortBlockData || k >= t.shortBlocks) owner[static_cast<size_t>(at++)] = k;
        for (int i = 0; i < t.ecCodewords / blocks; ++i)
            for (int k = 0; k < blocks; ++k) owner[static_cast<size_t>(at++)] = k;
    } else {
        // Model 1 lays whole blocks one after another, first all data and then all parity, so a
        // plain division finds the block. Codewords past the last parity codeword keep owner -1
        // and are left undamaged.
        for (int i = 0; i < dataCount; ++i) owner[static_cast<size_t>(i)] = i / t.shortBlockData;
        for (int i = 0; i < t.ecCodewords; ++i) owner[static_cast<size_t>(dataCount + i)] = i / (t.ecCodewords / blocks);
    }
    // Counts the damage really done to each block. errorsPerBlock is a ceiling, and the sum of
    // these counts is what the corrector must report.
    std::vector<int> damaged(static_cast<size_t>(blocks), 0);
    for (size_t i = 0; i < codewords.size(); i += 3)
        if (owner[i] >= 0 && damaged[static_cast<size_t>(owner[i])] < errorsPerBlock) {
            // Any nonzero mask changes the codeword, and no index is visited twice, so each hit is
            // exactly one error.
            codewords[i] ^= 0x5a;
            ++damaged[static_cast<size_t>(owner[i])];
        }
    HeapArray<uint8_t> bits;
    // Starting at -1 shows that the corrector writes the count, even when it is 0.
    int32_t bitCount = 0, corrected = -1;
    const StatusCode status = correctQrBlocks(model, t, codewords.data(), static_cast<int32_t>(codewords.size()),
                                              bits, bitCount, &corrected);
    // Correcting one error at an unknown position costs two parity codewords. An odd count leaves
    // one over: 7 parity codewords correct 3 errors, not 4.
    const int capacity = t.ecCodewords / blocks / 2;
    if (errorsPerBlock <= capacity) {
        ASSERT_EQ(status, STATUS_OK);
        ASSERT_EQ(bitCount, dataCount * 8);
        EXPECT_EQ(std::vector<uint8_t>(bits.data, bits.data + bitCount), toBits(data));
        int changed = 0;
        for (int n : damaged) changed += n;
        EXPECT_EQ(corrected, changed);
    } else {
        // Beyond the capacity a block fails, or miscorrects into other data.
        if (status == STATUS_OK) {
            // Reed-Solomon decoding may land on a different valid codeword when there are too many
            // errors, so success is allowed here, but not with the original data.
            EXPECT_NE(std::vector<uint8_t>(bits.data, bits.data + bitCount), toBits(data));
        }
    }
}

// Passes each level's own capacity as the error limit, which takes every block structure in the
// Model 2 table through splitting and correction.
TEST(QrBlocks, EveryModel2VersionAndLevelSplitsAndCorrectsAtFullCapacity) {
    for (int version = 1; version <= 40; ++version)
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::to_string(version) + "-" + levelName(level));
            const QrLevelTable &t = levelTable(2, version, level);
            expectBlocksRoundTrip(2, version, level, t.ecCodewords / (t.shortBlocks + t.longBlocks) / 2);
        }
}

TEST(QrBlocks, EveryModel1VersionAndLevelSplitsAndCorrectsAtFullCapacity) {
    for (int version = 1; version <= 14; ++version)
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::to_string(version) + "-" + levelName(level));
            const QrLevelTable &t = levelTable(1, version, level);
            // Model 1 rows are divided by shortBlocks alone, matching the owner calculation, which
            // knows a single block length for this model.
            expectBlocksRoundTrip(1, version, level, t.ecCodewords / t.shortBlocks / 2);
        }
}

// The cases cover a single block, blocks of two lengths, and Model 1's consecutive layout. In 1-L,
// 7 parity codewords correct 3 errors, so up to 4 are made.
TEST(QrBlocks, OneErrorBeyondTheCapacityIsNotCorrected) {
    for (const BlockCase &c : {BlockCase{2, 1, QR_LEVEL_L}, BlockCase{2, 5, QR_LEVEL_Q}, BlockCase{2, 5, QR_LEVEL_H},
                               BlockCase{2, 29, QR_LEVEL_L}, BlockCase{1, 1, QR_LEVEL_M}, BlockCase{1, 6, QR_LEVEL_H}}) {
        SCOPED_TRACE(std::to_string(c.model) + ":" + std::to_string(c.version) + "-" + levelName(c.level));
        const QrLevelTable &t = levelTable(c.model, c.version, c.level);
        expectBlocksRoundTrip(c.model, c.version, c.level, t.ecCodewords / (t.shortBlocks + t.longBlocks) / 2 + 1);
    }
}

// Version 5-Q: blocks of 15, 15, 16, 16 data codewords. The first 60
// codewords go round the four blocks, the 61st and 62nd to the two long ones.
TEST(QrBlocks, Version5QDeinterleavesLongBlocksLast) {
    const QrLevelTable &t = levelTable(2, 5, QR_LEVEL_Q);
    ASSERT_EQ(t.shortBlocks, 2);
    ASSERT_EQ(t.longBlocks, 2);
    ASSERT_EQ(t.shortBlockData, 15);
    ASSERT_EQ(t.ecCodewords / 4, 18);
    std::vector<uint8_t> data(62);
    // Each codeword's value is its index in data order, so the placed values show directly where
    // they came from.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> placed = interleaveModel2(t, data);
    // Block starts in data order: 0, 15, 30, 46.
    EXPECT_EQ(std::vector<uint8_t>(placed.begin(), placed.begin() + 8), (std::vector<uint8_t>{0, 15, 30, 46, 1, 16, 31, 47}));
    // Round 15 reaches the two long blocks alone: block 2 starts at 30 and gives 30 + 15 = 45,
    // block 3 starts at 46 and gives 46 + 15 = 61.
    EXPECT_EQ(placed[60], 45);
    EXPECT_EQ(placed[61], 61);
    HeapArray<uint8_t> bits;
    int32_t bitCount = 0;
    ASSERT_EQ(correctQrBlocks(2, t, placed.data(), static_cast<int32_t>(placed.size()), bits, bitCount), STATUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(bits.data, bits.data + bitCount), toBits(data));
}

// Pins two structures with many long blocks. 29-L holds 7 x 116 + 7 x 117 = 1631 data codewords,
// and 39-H holds 10 x 15 + 67 x 16 = 1222.
TEST(QrBlocks, LongBlockStructuresOfTheLargeVersions) {
    const QrLevelTable &v29 = levelTable(2, 29, QR_LEVEL_L);
    EXPECT_EQ(v29.shortBlocks, 7);
    EXPECT_EQ(v29.longBlocks, 7);
    EXPECT_EQ(v29.shortBlockData, 116);
    const QrLevelTable &v39 = levelTable(2, 39, QR_LEVEL_H);
    EXPECT_EQ(v39.shortBlocks, 10);
    EXPECT_EQ(v39.longBlocks, 67);
    EXPECT_EQ(v39.shortBlockData, 15);
}

TEST(QrBlocks, TooFewCodewordsOrAnUnusableStructureFail) {
    const QrLevelTable &t = levelTable(2, 3, QR_LEVEL_M);
    std::vector<uint8_t> codewords(70, 0);
    HeapArray<uint8_t> bits;
    // A value other than 0, so that the check after the failed call proves the count was reset.
    int32_t bitCount = 5;
    EXPECT_EQ(correctQrBlocks(2, t, codewords.data(), 69, bits, bitCount), STATUS_FAILED);
    EXPECT_EQ(bitCount, 0);
    // All zeros is a valid Reed-Solomon codeword, so the same buffer succeeds as soon as the
    // length reaches the 70 codewords of version 3.
    EXPECT_EQ(correctQrBlocks(2, t, codewords.data(), 70, bits, bitCount), STATUS_OK);
    // With no blocks there is nothing to share the parity among; the call must fail before
    // dividing by the block count.
    const QrLevelTable noBlocks{10, 0, 0, 16, 30};
    EXPECT_EQ(correctQrBlocks(2, noBlocks, codewords.data(), 70, bits, bitCount), STATUS_FAILED);
    // 11 parity codewords cannot be split evenly over 2 blocks, so the structure is refused.
    const QrLevelTable uneven{11, 2, 0, 10, 30};
    EXPECT_EQ(correctQrBlocks(2, uneven, codewords.data(), 70, bits, bitCount), STATUS_FAILED);
    // A Reed-Solomon block over 8-bit symbols has at most 255 of them, and 254 data plus 2 parity
    // exceeds that by one. The buffer is long enough, so the block length must be what fails.
    const QrLevelTable tooLong{2, 1, 0, 254, 30}; // 256 symbols in a block
    std::vector<uint8_t> many(300, 0);
    EXPECT_EQ(correctQrBlocks(2, tooLong, many.data(), 300, bits, bitCount), STATUS_FAILED);
}

// ---- The whole back end on encoded matrices -----------------------------------------

struct MatrixCase {
    int version;
    int level;
    int mask;
};

class QrDecodeMatrix : public ::testing::TestWithParam<MatrixCase> {};

// Fills the symbol with a text of mixed segments and damages as many
// codewords as the weakest block can take.
TEST_P(QrDecodeMatrix, DecodesMixedSegmentsWithCorrectableDamage) {
    const MatrixCase c = GetParam();
    const QrLevelTable &t = levelTable(2, c.version, c.level);
    // Four bits are kept back for the terminator. 1-H has 9 data codewords, so 72 - 4 = 68 bits
    // remain for segments.
    const int room = dataCodewords(t) * 8 - 4;
    // The short texts are for symbols such as 1-H, where the long digits and letters would not
    // leave space for the byte segment's header.
    const bool small = room < 120;
    const std::string digits = small ? "0123" : "0123456789";
    const std::string letters = small ? "QR" : "HELLO QR";
    BitString stream;
    stream.add(numericSegment(c.version, digits));
    stream.add(alphanumericSegment(c.version, letters));
    std::string bytes;
    const int byteHeader = 4 + countBits(c.version, 2);
    // Whole bytes that still fit after the byte segment's mode and count bits. In 1-H "0123" takes
    // 28 bits and "QR" 24, so (68 - 52 - 12) / 8 gives 0 and the byte segment is empty. In 1-L
    // (148 - 105 - 12) / 8 gives 3, "abc".
    const int left = (room - stream.size() - byteHeader) / 8;
    for (int i = 0; i < left && i < 2000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    stream.add(byteSegment(c.version, bytes));
    // Damage: flip every module of whole codewords, spread over the symbol,
    // within the capacity of every block (a codeword of 8 modules per error).
    const int blocks = t.shortBlocks + t.longBlocks;
    const int perBlock = t.ecCodewords / blocks / 2;
    // The damage below runs over the first perBlock rounds of the interleaved data. Those touch
    // every block once per round only while the short blocks still have data; 39-H is just within
    // this, with 15 errors and 15 data codewords.
    ASSERT_LE(perBlock, t.shortBlockData);
    std::vector<uint8_t> placed = interleaveModel2(t, padToCodewords(stream, dataCodewords(t), 0));
    // Undamaged, the read reports no correction (the nested-symbol test
    // relies on it).
    SymbolHolder clean;
    ASSERT_TRUE(loadSymbol(encodeModel2(c.version, c.level, c.mask, placed), c.version, clean.symbol));
    QrDecodedData plain;
    ASSERT_EQ(decodeQrMatrix(clean.symbol, false, plain), STATUS_OK);
    EXPECT_EQ(plain.corrections, 0);
    for (int i = 0; i < perBlock * blocks; ++i) placed[static_cast<size_t>(i)] ^= 0xff; // one codeword per block each round
    // Encoded again from the damaged codewords, so format information and patterns stay intact and
    // the errors are confined to the codewords.
    Matrix damaged = encodeModel2(c.version, c.level, c.mask, placed);
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(damaged, c.version, h.symbol));
    QrDecodedData out;
    ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
    EXPECT_EQ(text(out), digits + letters + bytes);
    // Every damaged codeword is counted once, over all blocks together.
    EXPECT_EQ(out.corrections, perBlock * blocks);
    // A zero byte follows the data and is not part of length, so the output can also be read as a
    // C string.
    EXPECT_EQ(out.bytes.data[out.length], 0);
    // Modifier 1 is a Model 2 symbol with neither ECI nor FNC1.
    EXPECT_EQ(out.modifier, 1);
}

// The cases use all eight masks, symbols with one block and with two block lengths, and both the
// short and the long text.
INSTANTIATE_TEST_SUITE_P(Versions, QrDecodeMatrix,
                         ::testing::Values(MatrixCase{1, QR_LEVEL_L, 0}, MatrixCase{1, QR_LEVEL_H, 7},
                                           MatrixCase{2, QR_LEVEL_M, 1}, MatrixCase{5, QR_LEVEL_Q, 2},
                                           MatrixCase{5, QR_LEVEL_H, 3}, MatrixCase{7, QR_LEVEL_Q, 4},
                                           MatrixCase{10, QR_LEVEL_M, 5}, MatrixCase{21, QR_LEVEL_L, 6},
                                           MatrixCase{29, QR_LEVEL_L, 0}, MatrixCase{39, QR_LEVEL_H, 1},
                                           MatrixCase{40, QR_LEVEL_Q, 2}));

TEST(QrDecodeMatrixErrors, TooManyDamagedCodewordsFail) {
    const int version = 5;
    const QrLevelTable &t = levelTable(2, version, QR_LEVEL_H);
    BitString stream = numericSegment(version, "31415926535");
    std::vector<uint8_t> placed = interleaveModel2(t, padToCodewords(stream, dataCodewords(t), 0));
    const int blocks = t.shortBlocks + t.longBlocks;
    // The first `blocks` codewords are data codeword 0 of every block: damage
    // capacity + 1 codewords of each block.
    const int perBlock = t.ecCodewords / blocks / 2 + 1;
    // In 5-H the capacity is 11, so 12 x 4 = 48 codewords are hit. The first 44 are 11 rounds over
    // all four blocks, 44 and 45 are the last data codewords of the two long blocks, and 46 and 47
    // the first parity codewords of the two short ones: exactly 12 errors in every block.
    for (int i = 0; i < perBlock * blocks; ++i) placed[static_cast<size_t>(i)] ^= 0xa5;
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(encodeModel2(version, QR_LEVEL_H, 2, placed), version, h.symbol));
    QrDecodedData out;
    const StatusCode status = decodeQrMatrix(h.symbol, false, out);
    // As with single blocks, a miscorrection is possible in principle, so success is accepted if
    // the text differs.
    if (status == STATUS_OK) {
        EXPECT_NE(text(out), "31415926535");
    } else {
        EXPECT_EQ(status, STATUS_FAILED);
    }
}

TEST(QrDecodeMatrixErrors, VersionAndSizeMustAgree) {
    Matrix m = encodeStream(2, 3, QR_LEVEL_L, 0, numericSegment(3, "1"));
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(m, 3, h.symbol));
    // The matrix stays 29 modules wide, as version 3 requires, while version 4 would need 33. The
    // decoder must compare the two instead of reading by the claimed version.
    h.symbol.version = 4;
    QrDecodedData out;
    EXPECT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_FAILED);
}

// A symbol that is intact but carries no segment is a failure, not an empty success, so callers
// can rely on a successful decode having data.
TEST(QrDecodeMatrixErrors, AnEmptyStreamFails) {
    Matrix m = encodeStream(2, 1, QR_LEVEL_L, 0, BitString{});
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(m, 1, h.symbol));
    QrDecodedData out;
    EXPECT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_FAILED);
}

TEST(QrDecodeMatrixErrors, IdentifierIsDroppedUnlessKept) {
    // The stream is built once and encoded for both settings, so the results differ through keep
    // alone.
    BitString stream;
    stream.add(0x9, 4).add(37, 8).add(alphanumericSegment(1, "ABC")); // FNC1 second, indicator 37
    for (bool keep : {false, true}) {
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(encodeStream(2, 1, QR_LEVEL_M, 4, stream), 1, h.symbol));
        QrDecodedData out;
        ASSERT_EQ(decodeQrMatrix(h.symbol, keep, out), STATUS_OK);
        EXPECT_EQ(text(out), keep ? "]Q537ABC" : "37ABC");
        // The modifier is reported even when the three identifier bytes are dropped. The indicator
        // 37 is data and stays in both cases.
        EXPECT_EQ(out.modifier, 5);
        EXPECT_EQ(out.bytes.data[out.length], 0);
    }
}

// Plain data that happens to look like an identifier is data: nothing is dropped.
TEST(QrDecodeMatrixErrors, PlainDataStartingWithABracketIsKept) {
    SymbolHolder h;
    // Byte data that begins just like an identifier: dropping must depend on what the decoder
    // itself put in front, not on what the text looks like.
    ASSERT_TRUE(loadSymbol(encodeStream(2, 2, QR_LEVEL_L, 3, byteSegment(2, "]Q2 not an identifier")), 2, h.symbol));
    QrDecodedData out;
    ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
    EXPECT_EQ(text(out), "]Q2 not an identifier");
    EXPECT_EQ(out.modifier, 1);
}

// Streams whose ECI escapes make the data longer than the version's
// character capacity, up to a full symbol: the whole data, never the part
// before the escape that did not fit.
TEST(QrDecodeMatrixErrors, EscapesUpToAFullSymbolDecodeWhole) {
    // One designator takes 4 mode bits and 8 value bits, and the one-byte form reaches up to 127.
    // These 12 bits become 7 output bytes, a backslash and six digits, which is how the output
    // outgrows a buffer sized by digits.
    auto eci = [](int designator) {
        BitString s;
        s.add(7, 4).add(static_cast<uint32_t>(designator), 8);
        return s;
    };
    // The count field is 8 bits wide in versions 1 to 9. For 0x8f6a the 13-bit value is 0x8f6a -
    // 0x8140 = 0x0e2a, then 0x0e x 0xc0 + 0x2a = 0x0aaa.
    auto kanji = [](int count) {
        BitString s;
        s.add(8, 4).add(static_cast<uint32_t>(count), 8);
        for (int i = 0; i < count; ++i) s.add(0x0aaa, 13); // Shift JIS 0x8f6a
        return s;
    };
    auto repeated = [](const BitString &unit, int times) {
        BitString s;
        for (int i = 0; i < times; ++i) s.add(unit);
        return s;
    };
    // The bytes expected for count repeats of that character: Shift JIS as encoded, with no
    // conversion to UTF-8.
    auto pairs = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "\x8f\x6a";
        return out;
    };
    auto escapes = [](const std::string &one, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += one;
        return out;
    };
    // Bit budgets: three Kanji in 1-H take 12 + 12 + 39 = 63 of 72 bits. The 1-L case takes 12 +
    // 12 + 128 = 152, all 19 codewords, so the stream ends without a terminator. Ten designators
    // in 1-M take 120 of 128 bits, and the seven units of 37 bits in 2-L take 259 of 272.
    const struct {
        int version, level;
        BitString stream;
        std::string expected;
    } cases[] = {
        // Version 1-H: 72 data bits; ECI 20 and up to three Kanji.
        {1, QR_LEVEL_H, eci(20).add(kanji(1)), "\\000020" + pairs(1)},
        {1, QR_LEVEL_H, eci(20).add(kanji(2)), "\\000020" + pairs(2)},
        {1, QR_LEVEL_H, eci(20).add(kanji(3)), "\\000020" + pairs(3)},
        // Version 1-L: ECI 26 and bytes to the last codeword.
        {1, QR_LEVEL_L, eci(26).add(byteSegment(1, "0123456789abcdef")), "\\000026" "0123456789abcdef"},
        // Version 1-M: ten designators, 70 bytes where 34 digits would fit.
        {1, QR_LEVEL_M, repeated(eci(3), 10), escapes("\\000003", 10)},
        // Version 2-L: designators between Kanji, seven times.
        {2, QR_LEVEL_L, repeated(eci(20).add(kanji(1)), 7), escapes("\\000020" + pairs(1), 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " level " << c.level << ": " << c.expected);
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(encodeStream(2, c.version, c.level, 2, c.stream), c.version, h.symbol));
        QrDecodedData out;
        ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
        EXPECT_EQ(text(out), c.expected);
    }
}

// Random module content with a valid format word: every outcome is a
// status, nothing reads or writes out of bounds (checked under the sanitizers).
TEST(QrDecodeMatrixErrors, RandomMatricesGiveAStatus) {
    // One generator feeds all rounds, so a failing round comes up again only after the rounds
    // before it have drawn their numbers.
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        const int version = 1 + static_cast<int>(rng() % 40);
        const int level = static_cast<int>(rng() % 4);
        const int mask = static_cast<int>(rng() % 8);
        // Model 1 ends at version 14, so larger versions are encoded as Model 2. The 4000 and 700
        // bytes below exceed the largest symbols, 3706 and 610 codewords.
        const int model = version <= 14 && rng() % 3 == 0 ? 1 : 2;
        Matrix m = model == 2 ? encodeModel2(version, level, mask, randomBytes(4000, rng()))
                              : encodeModel1(version, level, mask, randomBytes(700, rng()));
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(m, version, h.symbol));
        QrDecodedData out;
        const StatusCode status = decodeQrMatrix(h.symbol, rng() % 2 == 0, out);
        EXPECT_TRUE(status == STATUS_OK || status == STATUS_FAILED) << status;
        if (status == STATUS_OK) {
            // Even on random content a success must bring at least one byte and the closing zero.
            EXPECT_GT(out.length, 0);
            EXPECT_EQ(out.bytes.data[out.length], 0);
        }
    }
}

TEST(QrDecodeMatrixErrors, EveryAllocationFailureIsReportedAndFreed) {
    BitString stream;
    stream.add(0x7, 4).add(26, 8).add(byteSegment(7, "allocation sweep")); // ECI: the identifier path allocates too
    Matrix m = encodeStream(2, 7, QR_LEVEL_Q, 1, stream);
    // Makes the first allocation fail, then the second, and so on, until a decode gets through
    // without reaching the one set to fail. The loop thus finds the number of allocations by
    // itself and keeps covering all of them when the decoder changes.
    for (long n = 1;; ++n) {
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(m, 7, h.symbol));
        // Taken after the symbol is loaded, so the symbol's own memory is part of the baseline and
        // only what the decode leaves behind shows up.
        const long live = allocationsLive();
        QrDecodedData out;
        setAllocationFailure(n);
        const StatusCode status = decodeQrMatrix(h.symbol, true, out);
        const long made = allocationsMade();
        // Turned off before any check, since the setting outlives this decode and would affect
        // later allocations.
        setAllocationFailure(0);
        // Fewer than n allocations means the failure was never triggered, so the decode must have
        // succeeded in full.
        if (made < n) {
            ASSERT_EQ(status, STATUS_OK);
            EXPECT_EQ(text(out), "]Q2\\000026allocation sweep");
            break;
        }
        EXPECT_EQ(status, STATUS_NO_MEMORY) << "allocation " << n;
        // The output may still own a buffer after a failure. Once it is released the live count
        // must be back at the baseline; anything above it was lost inside the decoder.
        out.bytes.reset();
        EXPECT_EQ(allocationsLive(), live) << "allocation " << n;
    }
}

// ---- Cross-check with a real encoder ---------------------------------------------

#if VYKO_HAVE_ZINT

struct ZintSymbol {
    zint_symbol *symbol = ZBarcode_Create();
    ~ZintSymbol() { ZBarcode_Delete(symbol); }
};

// Level by its format bits (M, L, H, Q) to zint's option_1 (1 L, 2 M, 3 Q, 4 H).
int zintLevel(int level) {
    static const int LEVELS[4] = {2, 1, 4, 3};
    return LEVELS[level];
}

// Settings for one zint symbol. Braced lists may stop early: {version, level} leaves the mask to
// zint, takes the data as raw bytes and sets no ECI.
struct ZintRequest {
    int version;
    int level;
    int mask = -1; // -1: zint's choice
    int inputMode = DATA_MODE;
    int eci = 0;
};

// Encodes with zint and loads the module matrix as sampling would leave it.
bool zintMatrix(const ZintRequest &request, const std::string &data, Matrix &matrix) {
    ZintSymbol z;
    z.symbol->symbology = BARCODE_QRCODE;
    z.symbol->option_1 = zintLevel(request.level);
    z.symbol->option_2 = request.version;
    // Zint expects the mask plus one from bit 8 up, so that zero can mean its own choice: mask 0
    // is 0x100 and mask 7 is 0x800.
    if (request.mask >= 0) z.symbol->option_3 = (request.mask + 1) << 8;
    z.symbol->input_mode = request.inputMode;
    z.symbol->eci = request.eci;
    const int error = ZBarcode_Encode(z.symbol, reinterpret_cast<const unsigned char *>(data.data()),
                                      static_cast<int>(data.size()));
    // Warnings lie below ZINT_ERROR and are accepted. The function returns a value, so it cannot
    // use ASSERT; it records the failure with EXPECT and then returns false.
    EXPECT_LT(error, ZINT_ERROR) << z.symbol->errtxt;
    if (error >= ZINT_ERROR) return false;
    // Confirms that zint kept to the requested version: 21 modules for version 1, 177 for version
    // 40. Any other size would not match the version passed to loadSymbol later.
    EXPECT_EQ(z.symbol->width, 17 + 4 * request.version);
    EXPECT_EQ(z.symbol->rows, z.symbol->width);
    if (z.symbol->width != 17 + 4 * request.version) return false;
    matrix.size = z.symbol->width;
    matrix.dark.assign(static_cast<size_t>(matrix.size * matrix.size), 0);
    // Zint packs eight modules to a byte, lowest bit first: column 13 is bit 5 of byte 1.
    for (int r = 0; r < matrix.size; ++r)
        for (int c = 0; c < matrix.size; ++c) matrix.set(r, c, (z.symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1);
    // The finder pattern's dark ring and light inner ring.
    EXPECT_TRUE(matrix.at(0, 0) && matrix.at(6, 6) && !matrix.at(1, 1) && matrix.at(3, 3));
    return true;
}

// Mixed text that zint splits into numeric, alphanumeric and byte segments,
// sized to about two thirds of the symbol's byte capacity.
std::string zintText(int version, int level) {
    const QrLevelTable &t = levelTable(2, version, level);
    // The remaining third leaves space for the mode and count bits of the segments zint switches
    // between. 1-H has 9 data codewords, which gives 6 characters.
    const size_t length = static_cast<size_t>(dataCodewords(t) * 2 / 3);
    const std::string pattern = "Vyko reads QR 0123456789012345 HELLO WORLD $%*+-./: back\\slash ";
    std::string text;
    while (text.size() < length) text += pattern;
    // Cuts the repeated pattern to the exact length, wherever that falls. Texts that reach the
    // backslash also show that it comes out single when no ECI is in effect.
    text.resize(length);
    return text;
}

TEST(QrZint, DecodesRealSymbolsOfManyVersionsAtEveryLevel) {
    for (int version : {1, 2, 5, 7, 10, 14, 20, 27, 40})
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::to_string(version) + "-" + levelName(level));
            const std::string data = zintText(version, level);
            Matrix m;
            ASSERT_TRUE(zintMatrix({version, level}, data, m));
            SymbolHolder h;
            ASSERT_TRUE(loadSymbol(m, version, h.symbol));
            QrDecodedData out;
            ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
            // Model and level are set from the format information: loadSymbol was given neither,
            // so these checks show that the reader agrees with zint's numbering.
            EXPECT_EQ(h.symbol.model, 2u);
            EXPECT_EQ(static_cast<int>(h.symbol.ecLevel), level);
            EXPECT_EQ(text(out), data);
        }
}

TEST(QrZint, DecodesEachOfTheEightMasks) {
    for (int version : {1, 7, 20})
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE(std::to_string(version) + " mask " + std::to_string(mask));
            const std::string data = zintText(version, QR_LEVEL_Q);
            Matrix m;
            ASSERT_TRUE(zintMatrix({version, QR_LEVEL_Q, mask}, data, m));
            SymbolHolder h;
            ASSERT_TRUE(loadSymbol(m, version, h.symbol));
            QrDecodedData out;
            ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
            // Checks the mask as well as the text, which confirms that zint used the requested
            // pattern and did not fall back on its own choice.
            EXPECT_EQ(static_cast<int>(h.symbol.mask), mask);
            EXPECT_EQ(text(out), data);
        }
}

// The blot covers parts of four two-module columns. Six rows of one hold twelve consecutive bits,
// which touch at most three codewords, so at most 12 are damaged. A 10-H block has 28 parity
// codewords and corrects 14, enough even if all fell into one block.
TEST(QrZint, DamagedModulesWithinTheCapacityAreCorrected) {
    const std::string data = zintText(10, QR_LEVEL_H);
    Matrix m;
    ASSERT_TRUE(zintMatrix({10, QR_LEVEL_H}, data, m));
    // A 6 x 6 blot over data modules: at most a few codewords of each block.
    for (int r = 30; r < 36; ++r)
        for (int c = 40; c < 46; ++c) m.flip(r, c);
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(m, 10, h.symbol));
    QrDecodedData out;
    ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
    EXPECT_EQ(text(out), data);
}

// Inputs are UTF-8. Kanji come back as Shift JIS pairs, three bytes in and two out, while bytes
// under ECI 26 stay UTF-8 after the escape. In the GS1 case the square brackets only mark the
// application identifier for zint and are not encoded; FNC1 in first position shows as ]Q3.
TEST(QrZint, KanjiEciAndFnc1Symbols) {
    const struct {
        ZintRequest request;
        std::string input;
        bool keep;
        std::string expected;
    } CASES[] = {
        // Kanji mode: Shift JIS pairs, the identifier reporting ECI.
        {{1, QR_LEVEL_M, -1, UNICODE_MODE}, "\xe7\x82\xb9\xe8\x8c\x97", true, "]Q2\x93\x5f\xe4\xaa"},
        {{1, QR_LEVEL_M, -1, UNICODE_MODE}, "\xe7\x82\xb9\xe8\x8c\x97", false, "\x93\x5f\xe4\xaa"},
        {{2, QR_LEVEL_L, -1, UNICODE_MODE, 26}, "caf\xc3\xa9", true, "]Q2\\000026caf\xc3\xa9"},
        // ECI 20 and Kanji in version 1-H, whose 17-byte numeric capacity
        // holds the 11 bytes of output with no room to spare beyond them.
        {{1, QR_LEVEL_H, -1, UNICODE_MODE, 20}, "\xe6\x97\xa5\xe6\x9c\xac", false, "\\000020\x93\xfa\x96\x7b"},
        {{2, QR_LEVEL_L, -1, UNICODE_MODE, 26}, "caf\xc3\xa9", false, "\\000026caf\xc3\xa9"},
        {{2, QR_LEVEL_Q, -1, GS1_MODE}, "[01]09501101530003", true, "]Q30109501101530003"},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.expected);
        Matrix m;
        ASSERT_TRUE(zintMatrix(c.request, c.input, m));
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(m, c.request.version, h.symbol));
        QrDecodedData out;
        ASSERT_EQ(decodeQrMatrix(h.symbol, c.keep, out), STATUS_OK);
        EXPECT_EQ(text(out), c.expected);
    }
}

#endif // VYKO_HAVE_ZINT

// ---- Model 1 --------------------------------------------------------------------

TEST(QrModel1, Version1DecodesAtEveryLevelAndMask) {
    for (int level = 0; level < 4; ++level)
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE(std::string(levelName(level)) + " mask " + std::to_string(mask));
            BitString stream = alphanumericSegment(1, "MODEL1");
            SymbolHolder h;
            ASSERT_TRUE(loadSymbol(encodeStream(1, 1, level, mask, stream), 1, h.symbol));
            QrDecodedData out;
            ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
            // The loader is not told the model, so the decoder must have found it from the symbol
            // itself.
            EXPECT_EQ(h.symbol.model, 1u);
            EXPECT_EQ(text(out), "MODEL1");
        }
}

TEST(QrModel1, Version1FillsItsCapacityAndCorrectsDamage) {
    const QrLevelTable &t = levelTable(1, 1, QR_LEVEL_M);
    std::string digits;
    // Steps of 7 modulo 10 run through all ten digits before repeating: 0, 7, 4, 1, 8, 5, 2, 9, 6,
    // 3.
    for (int i = 0; i < t.numericCapacity; ++i) digits.push_back(static_cast<char>('0' + (i * 7) % 10));
    BitString stream = numericSegment(1, digits);
    // The last argument is the four leading bits that Model 1 puts before the first segment; Model
    // 2 streams are padded with 0 there.
    std::vector<uint8_t> codewords = arrangeModel1(1, t, padToCodewords(stream, dataCodewords(t), 4));
    // Codewords 0 to 15 are data and 16 to 25 parity, so two errors hit the data and three the
    // parity, with patterns from one flipped bit to all eight.
    codewords[3] ^= 0x81;
    codewords[10] ^= 0x10;
    codewords[20] ^= 0xff;
    codewords[24] ^= 0x01;
    codewords[25] ^= 0x42; // five errors: the capacity of 10 parity codewords
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(encodeModel1(1, QR_LEVEL_M, 6, codewords), 1, h.symbol));
    QrDecodedData out;
    ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
    EXPECT_EQ(text(out), digits);
}

// Each Model 1 row's numeric capacity is the most digits its data
// codewords hold after the four leading bits: a row whose blocks disagree
// with it is a fault in the table.
TEST(QrModel1, NumericCapacityIsWhatTheBlocksHold) {
    // Length of a numeric segment: mode, count field, 10 bits for three digits, and 4 or 7 bits
    // for one or two left over. For 1-M, 33 digits take 4 + 10 + 110 = 124 bits, exactly the 16 x
    // 8 - 4 available, and a 34th would need 128.
    auto numericBits = [](int version, int digits) {
        return 4 + countBits(version, 0) + 10 * (digits / 3) + (digits % 3 == 0 ? 0 : digits % 3 == 1 ? 4 : 7);
    };
    for (int version = 1; version <= 14; ++version)
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::to_string(version) + "-" + levelName(level));
            const QrLevelTable &t = levelTable(1, version, level);
            const int room = dataCodewords(t) * 8 - 4;
            EXPECT_LE(numericBits(version, t.numericCapacity), room);
            EXPECT_GT(numericBits(version, t.numericCapacity + 1), room);
            // The blocks may use fewer codewords than the version has, but not more.
            EXPECT_LE(dataCodewords(t) + t.ecCodewords, QR_MODEL1_TABLE[version - 1].totalCodewords);
        }
}

// The reader's Model 1 marks equal the encoder's map, and a version 2
// symbol sets apart the modules a printed one shows: the corner, four rows
// of the right edge and four columns of the bottom edge.
TEST(QrModel1, MarksTheCornerAndTheExtensionPatterns) {
    for (int version = 1; version <= 14; ++version) {
        SCOPED_TRACE(version);
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(encodeStream(1, version, QR_LEVEL_M, 2, numericSegment(version, "1")), version, h.symbol));
        // The marks depend on version and size, so this runs without reading the format
        // information or unmasking first.
        markModel1Extensions(h.symbol);
        const int n = 17 + 4 * version;
        int marked = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const bool extension = qrModuleType(h.symbol, r, c) == QR_TYPE_EXTENSION;
                EXPECT_EQ(extension, isModel1Extension(version, r, c)) << r << "," << c;
                marked += extension;
            }
        // The corner is 2 x 2 modules, and every second version adds one 2 x 4 pattern on each of
        // the two edges. Version 1 has 4 modules, version 2 has 4 + 16 = 20, and version 14 has 4
        // + 7 x 16 = 116.
        EXPECT_EQ(marked, 4 + 16 * (version / 2));
    }
    SymbolHolder h;
    ASSERT_TRUE(loadSymbol(encodeStream(1, 2, QR_LEVEL_M, 2, numericSegment(2, "1")), 2, h.symbol));
    markModel1Extensions(h.symbol);
    // Version 2 is 25 modules wide, so 23 and 24 are its last two rows and columns. Written out as
    // coordinates, this does not depend on the encoder's map, which the loop above is compared
    // with.
    for (int i = 13; i <= 16; ++i)
        for (int edge : {23, 24}) {
            EXPECT_EQ(qrModuleType(h.symbol, edge, i), QR_TYPE_EXTENSION) << edge << "," << i;
            EXPECT_EQ(qrModuleType(h.symbol, i, edge), QR_TYPE_EXTENSION) << i << "," << edge;
        }
    EXPECT_EQ(qrModuleType(h.symbol, 23, 23), QR_TYPE_EXTENSION);
    // Direct neighbours of the marked areas must stay data; one module marked too many would shift
    // all codewords placed after it.
    EXPECT_EQ(qrModuleType(h.symbol, 22, 24), QR_TYPE_DATA);
    EXPECT_EQ(qrModuleType(h.symbol, 24, 12), QR_TYPE_DATA);
}

// With those modules set apart the placement fills exactly the version's
// codewords, the first of them holding four bits.
TEST(QrModel1, PlacementFillsEveryVersionExactly) {
    for (int version = 1; version <= 14; ++version) {
        SCOPED_TRACE(version);
        const int total = QR_MODEL1_TABLE[version - 1].totalCodewords;
        std::vector<uint8_t> codewords = randomBytes(static_cast<size_t>(total), static_cast<uint32_t>(version));
        // The high four bits of the first codeword have no modules, so they must be zero for the
        // comparison with what was read to hold.
        codewords[0] &= 0x0f;
        SymbolHolder h;
        ASSERT_TRUE(loadSymbol(encodeModel1(version, QR_LEVEL_L, version % 8, codewords), version, h.symbol));
        ASSERT_EQ(readFormatInformation(h.symbol), STATUS_OK);
        ASSERT_EQ(h.symbol.model, 1u);
        markModel1Extensions(h.symbol);
        unmaskQrModules(h.symbol);
        std::vector<uint8_t> read(static_cast<size_t>(total + 1), 0);
        // Exact, where Model 2 allows up to seven extra bits. The count includes the four absent
        // high bits: version 1 has 204 data modules, and 204 + 4 = 26 x 8.
        EXPECT_EQ(extractQrModel1Codewords(h.symbol, read.data(), total + 1), total * 8);
        EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + total), codewords);
        EXPECT_EQ(extractQrModel1Codewords(h.symbol, read.data(), total - 1), -1);
    }
}

TEST(QrModel1, EveryVersionAndLevelDecodes) {
    for (int version = 1; version <= 14; ++version)
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::to_string(version) + "-" + levelName(level));
            const QrLevelTable &t = levelTable(1, version, level);
            // Fills each symbol to its numeric capacity, so the data reaches the last block and a
            // wrong block order would show in the digits. The mask varies with version and level.
            std::string digits;
            for (int i = 0; i < t.numericCapacity; ++i) digits.push_back(static_cast<char>('0' + (i * 7 + version) % 10));
            SymbolHolder h;
            ASSERT_TRUE(loadSymbol(encodeStream(1, version, level, (version + level) % 8, numericSegment(version, digits)),
                                   version, h.symbol));
            QrDecodedData out;
            ASSERT_EQ(decodeQrMatrix(h.symbol, false, out), STATUS_OK);
            EXPECT_EQ(text(out), digits);
        }
}

// A Model 1 symbol drawn into a page and read through the library, upright
// and turned.
TEST(QrModel1, RenderedSymbolsDecodeThroughTheLibrary) {
    for (int version : {2, 5, 9, 14}) {
        SCOPED_TRACE(version);
        const std::string message = "MODEL 1 VERSION " + std::to_string(version);
        const Matrix m = encodeStream(1, version, QR_LEVEL_Q, version % 8, alphanumericSegment(version, message));
        const int module = 4, quiet = 6;
        // The symbol is drawn with 4 pixels per module inside a light margin of 6 modules. Version
        // 2 gives (25 + 12) x 4 = 148 pixels a side. The greys 235 and 25 stand in for paper and
        // ink.
        test::GreyImage image;
        image.width = image.height = (m.size + 2 * quiet) * module;
        image.pixels.assign(static_cast<size_t>(image.width) * image.height, 235);
        for (int r = 0; r < m.size; ++r)
            for (int c = 0; c < m.size; ++c)
                if (m.at(r, c))
                    for (int y = 0; y < module; ++y)
                        for (int x = 0; x < module; ++x)
                            image.pixels[static_cast<size_t>((quiet + r) * module + y) * image.width + (quiet + c) * module + x] = 25;
        // Quarter turns of the page. Exactly one result is required, so a symbol reported twice,
        // or read as something else as well, fails too.
        for (int turn : {0, 1, 3}) {
            const auto found = test::decodeAll(test::rotate90(image, turn), {VYKO_PROP_QR_ENABLE});
            ASSERT_EQ(found.size(), 1u) << "turn " << turn;
            EXPECT_EQ(found[0].data, message);
        }
    }
}

TEST(QrModel1, CorpusSymbolDecodes) {
    VYKO_REQUIRE_CORPUS();
    for (const test::CorpusItem &item : test::corpusSet("qrcode-2")) {
        // The set is filtered by path, so that only its Model 1 images are read here.
        if (item.imagePath.find("model-1") == std::string::npos) continue;
        const auto found = test::decodeAll(test::loadGrey(item.imagePath), {VYKO_PROP_QR_ENABLE});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, item.expected);
    }
}

} // namespace
} // namespace vyko
