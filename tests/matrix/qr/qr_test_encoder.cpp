/*
 * Builds QR module matrices from hand-made bit streams, so that a test can choose model, version,
 * level and mask itself. Segments are gathered in a BitString; encodeStream pads them to
 * codewords, adds Reed-Solomon parity, puts the blocks in the model's order and hands them to the
 * matching matrix encoder. That encoder draws the fixed patterns, places the bits, masks them and
 * writes the format word. Placement and masking ask the same two position predicates which modules
 * hold data, so a change to either predicate moves both together. loadSymbol copies a finished
 * matrix into the reader's own symbol structure.
 */
#include "qr_test_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "matrix/qr/qr_format.h"

namespace vyko::test::qr {
namespace {

// GF(256) with x^8 + x^4 + x^3 + x^2 + 1.
struct Gf256 {
    // Powers are stored twice over, so mul can add two logarithms, at most 254 + 254 = 508, and
    // index without reducing modulo 255.
    int exp[512];
    int log[256];
    Gf256() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = x;
            log[x] = i;
            x <<= 1;
            // Reduces as soon as x leaves eight bits: 128 doubles to 256, and 256 ^ 0x11d = 29, so
            // exp[8] is 29.
            if (x & 0x100) x ^= 0x11d;
        }
        exp[510] = exp[0];
        // Zero has no logarithm; mul tests both factors for zero before it looks anything up.
        log[0] = -1;
    }
    int mul(int a, int b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

const Gf256 &gf() {
    static const Gf256 field;
    return field;
}

// Masks written as in the standard's table, with i the row and j the column.
bool maskCondition(int mask, int i, int j) {
    switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return ((i / 2) + (j / 3)) % 2 == 0;
    case 5: return ((i * j) % 2) + ((i * j) % 3) == 0;
    case 6: return (((i * j) % 2) + ((i * j) % 3)) % 2 == 0;
    default: return (((i + j) % 2) + ((i * j) % 3)) % 2 == 0;
    }
}

// The loops run one module beyond the 7 x 7 pattern on each side to draw the light separator too.
// Where the separator would fall off the symbol, the bounds test drops it.
void drawFinder(Matrix &m, int top, int left) {
    for (int r = -1; r <= 7; ++r)
        for (int c = -1; c <= 7; ++c) {
            const int y = top + r, x = left + c;
            if (y < 0 || x < 0 || y >= m.size || x >= m.size) continue;
            const bool inside = r >= 0 && r <= 6 && c >= 0 && c <= 6;
            const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
            const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
            m.set(y, x, inside && (ring || core));
        }
}

void drawFunctionPatterns(Matrix &m, int version, bool withAlignment) {
    const int n = m.size;
    // The timing lines are drawn across the full width and height first; the finders and their
    // separators then overwrite the ends.
    for (int i = 0; i < n; ++i) {
        m.set(6, i, i % 2 == 0);
        m.set(i, 6, i % 2 == 0);
    }
    drawFinder(m, 0, 0);
    drawFinder(m, 0, n - 7);
    drawFinder(m, n - 7, 0);
    if (withAlignment) {
        const QrVersionTable &t = QR_MODEL2_TABLE[version - 1];
        for (int a = 0; a < t.alignmentCount; ++a)
            for (int b = 0; b < t.alignmentCount; ++b) {
                const int last = t.alignmentCount - 1;
                // These three combinations lie under the finders. With two centres, only (1, 1) is
                // drawn.
                if ((a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0)) continue;
                for (int dr = -2; dr <= 2; ++dr)
                    for (int dc = -2; dc <= 2; ++dc)
                        m.set(t.alignmentCentres[a] + dr, t.alignmentCentres[b] + dc,
                              std::max(std::abs(dr), std::abs(dc)) != 1);
            }
    }
}

void drawFormat(Matrix &m, uint32_t word) {
    const int n = m.size;
    // Positions for the word's bits from bit 14 down to bit 0. The path turns at (8, 8) and steps
    // over row 6 and column 6, which belong to the timing patterns.
    static const int COPY1[15][2] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                                     {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
    for (int k = 0; k < 15; ++k) {
        const bool bit = (word >> (14 - k)) & 1u;
        m.set(COPY1[k][0], COPY1[k][1], bit);
        // The second copy is split: bits 14 to 8 climb column 8 from the bottom edge, bits 7 to 0
        // run along row 8 from column n - 8 to the right edge.
        if (k < 7) m.set(n - 1 - k, 8, bit);
        else m.set(8, n - 15 + k, bit);
    }
    m.set(n - 8, 8, true); // the dark module
}

// Model 2 passes withAlignment true; Model 1 false, and its extension
// patterns are left unmasked too.
void applyMask(Matrix &m, int version, int mask, bool withAlignment) {
    for (int r = 0; r < m.size; ++r)
        for (int c = 0; c < m.size; ++c) {
            const bool function = isFunctionModule(version, r, c, withAlignment) ||
                                  (!withAlignment && isModel1Extension(version, r, c));
            // Flipping works on whatever was placed, so data must be in the matrix before this
            // runs. Modules left over after the last codeword are masked as well.
            if (!function && maskCondition(mask, r, c)) m.flip(r, c);
        }
}

// Model 1 extension patterns as printed: the outer line dark, the inner one
// light; of the unused corner only the outermost module is dark.
void drawModel1Extensions(Matrix &m, int version) {
    const int n = m.size;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (isModel1Extension(version, r, c)) m.set(r, c, false);
    m.set(n - 1, n - 1, true);
    // Groups are numbered from the corner in fours, and only odd ones are printed. Version 2 has n
    // = 25 and just group 1, modules 13 to 16; version 1 has no group, only the corner.
    for (int group = 1; group < 2 * (version / 2); group += 2)
        for (int i = n - 8 - 4 * group; i < n - 4 - 4 * group; ++i) {
            m.set(n - 1, i, true);
            m.set(i, n - 1, true);
        }
}

// The highest bit of a codeword comes first: position 9 is bit 6 of codeword 1. Positions past the
// end read as light.
bool codewordBit(const std::vector<uint8_t> &codewords, int position) {
    const size_t index = static_cast<size_t>(position / 8);
    return index < codewords.size() && ((codewords[index] >> (7 - position % 8)) & 1) != 0;
}

// ---- Model 1 placement: bits and 2 x 4 blocks, in the reader's order ------

struct Model1Placer {
    Matrix &m;
    int version;
    const std::vector<uint8_t> &codewords;
    // Matches the four leading zero bits that encodeStream asks for in Model 1; those bits are
    // never placed.
    int position = 4; // the first codeword holds four bits

    bool isData(int r, int c) const {
        return r >= 0 && c >= 0 && r < m.size && c < m.size && !isFunctionModule(version, r, c, false) &&
               !isModel1Extension(version, r, c);
    }
    void pair(int r, int c) {
        // Only the right module is tested, which suffices because both modules of each pair
        // visited are of the same kind. A skipped pair uses up no bits.
        if (!isData(r, c)) return;
        m.set(r, c, codewordBit(codewords, position++));
        m.set(r, c - 1, codewordBit(codewords, position++));
    }
    // Writes one whole codeword from the bottom right leftwards, then the row above. It starts at
    // a codeword's top bit, so position must be a multiple of 8 on entry. The two pair columns
    // before it ensure that: in version 1 they take 20 + 24 bits, which with the initial 4 makes
    // 48.
    void block(int r, int c) {
        const int byte = position / 8;
        int bit = 0;
        for (int y = r; y >= r - 1; --y)
            for (int x = c; x >= c - 3; --x) m.set(y, x, codewordBit(codewords, byte * 8 + bit++));
        position = (byte + 1) * 8;
    }
    void place() {
        const int n = m.size;
        for (int c : {n - 1, n - 3})
            for (int r = n - 1; r >= 8; --r) pair(r, c);
        for (int c = n - 5; c > 9; c -= 4) {
            int r = n - 1;
            while (r > 0) {
                // Stepping from row 6 to row 5 keeps the block clear of the timing row, and the
                // remaining blocks then end exactly at row 0. In the rightmost block column row 6
                // lies in the finder area and is skipped by the next test instead.
                if (r == 6 && c >= 8 && c <= n - 9) --r; // the timing row
                else if (!isData(r, c)) { r -= 2; continue; }
                // The test of the bottom right module stands for all eight: extension groups are
                // four wide and line up with the block columns.
                block(r, c);
                r -= 2;
            }
        }
        position = position / 8 * 8;
        // Columns 8 and 7 form a pair of their own, left of the blocks; the pairs after it start
        // at 5 to pass over timing column 6.
        for (int r = n - 8; r >= 8; --r) pair(r, 8);
        position = position / 8 * 8;
        for (int c : {5, 3, 1})
            for (int r = n - 8; r >= 8; --r) pair(r, c);
    }
};

} // namespace

// Appends the lowest count bits of value, highest first; higher bits are dropped silently.
BitString &BitString::add(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>((value >> i) & 1u));
    return *this;
}

BitString &BitString::add(const BitString &other) {
    bits.insert(bits.end(), other.bits.begin(), other.bits.end());
    return *this;
}

BitString &BitString::addText(const std::string &binaryDigits) {
    // Other characters are skipped, so a test may space its digits into groups.
    for (char ch : binaryDigits)
        if (ch == '0' || ch == '1') bits.push_back(static_cast<uint8_t>(ch - '0'));
    return *this;
}

// Rows are the version ranges 1 to 9, 10 to 26 and 27 upwards. The segment builders use index 0
// for numeric, 1 for alphanumeric and 2 for bytes.
int countBits(int version, int modeIndex) {
    static const int LENGTHS[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
    return LENGTHS[version <= 9 ? 0 : version <= 26 ? 1 : 2][modeIndex];
}

// Three digits take 10 bits, a remainder of two 7 and of one 4: "12345" becomes 123 in 10 bits and
// 45 in 7. The input must be digits only.
BitString numericSegment(int version, const std::string &digits) {
    BitString s;
    s.add(1, 4).add(static_cast<uint32_t>(digits.size()), countBits(version, 0));
    size_t i = 0;
    for (; i + 3 <= digits.size(); i += 3) s.add(static_cast<uint32_t>(std::stoi(digits.substr(i, 3))), 10);
    if (digits.size() - i == 2) s.add(static_cast<uint32_t>(std::stoi(digits.substr(i, 2))), 7);
    if (digits.size() - i == 1) s.add(static_cast<uint32_t>(digits[i] - '0'), 4);
    return s;
}

// A pair is packed as first * 45 + second: "AC" gives 10 * 45 + 12 = 462 in 11 bits. Each
// character must occur in SET, since the result of find is used unchecked.
BitString alphanumericSegment(int version, const std::string &text) {
    static const std::string SET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    BitString s;
    s.add(2, 4).add(static_cast<uint32_t>(text.size()), countBits(version, 1));
    size_t i = 0;
    for (; i + 2 <= text.size(); i += 2)
        s.add(static_cast<uint32_t>(SET.find(text[i]) * 45 + SET.find(text[i + 1])), 11);
    if (i < text.size()) s.add(static_cast<uint32_t>(SET.find(text[i])), 6);
    return s;
}

BitString byteSegment(int version, const std::string &bytes) {
    BitString s;
    // The count is of bytes, not characters, so a character of two bytes in UTF-8 counts twice.
    s.add(4, 4).add(static_cast<uint32_t>(bytes.size()), countBits(version, 2));
    for (char ch : bytes) s.add(static_cast<uint8_t>(ch), 8);
    return s;
}

// In version 1, a byte segment of one letter has 4 + 8 + 8 = 20 bits. The terminator makes it 24,
// three codewords, and with 16 data codewords 13 pad codewords follow. With startBit 4 the same
// stream fills four codewords.
std::vector<uint8_t> padToCodewords(const BitString &stream, int dataCodewords, int startBit) {
    BitString all;
    all.add(0, startBit).add(stream);
    const int room = dataCodewords * 8;
    // The expectation records a failure but does not stop; a stream that is too long is cut to
    // dataCodewords below.
    EXPECT_LE(all.size(), room) << "test stream too long";
    // The terminator shrinks when fewer than four bits are left, down to nothing in a full symbol.
    all.add(0, std::min(4, std::max(0, room - all.size())));
    while (all.size() % 8 != 0) all.add(0, 1);
    std::vector<uint8_t> codewords;
    for (int i = 0; i + 8 <= all.size() && static_cast<int>(codewords.size()) < dataCodewords; i += 8) {
        uint8_t value = 0;
        for (int b = 0; b < 8; ++b) value = static_cast<uint8_t>((value << 1) | all.bits[static_cast<size_t>(i + b)]);
        codewords.push_back(value);
    }
    for (int k = 0; static_cast<int>(codewords.size()) < dataCodewords; ++k) codewords.push_back(k % 2 ? 0x11 : 0xec);
    return codewords;
}

std::vector<uint8_t> rsParity(const std::vector<uint8_t> &data, int parity) {
    // Generator (x - alpha^0)(x - alpha^1)...(x - alpha^(parity-1)), highest first.
    std::vector<int> generator{1};
    for (int i = 0; i < parity; ++i) {
        std::vector<int> next(generator.size() + 1, 0);
        // Multiplies the generator by one more factor; subtraction is XOR in this field. For two
        // parity codewords the result is {1, 3, 2}.
        for (size_t k = 0; k < generator.size(); ++k) {
            next[k] ^= generator[k];
            next[k + 1] ^= gf().mul(generator[k], gf().exp[i]);
        }
        generator = next;
    }
    std::vector<int> remainder(static_cast<size_t>(parity), 0);
    // Long division, one data codeword at a time, with remainder as a shift register. The
    // generator's leading 1 merely cancels the term shifted out, hence the index k + 1. With two
    // parity codewords the data {1} leaves {3, 2}. parity must be at least 1.
    for (uint8_t d : data) {
        const int factor = d ^ remainder[0];
        remainder.erase(remainder.begin());
        remainder.push_back(0);
        for (int k = 0; k < parity; ++k) remainder[static_cast<size_t>(k)] ^= gf().mul(generator[static_cast<size_t>(k + 1)], factor);
    }
    return std::vector<uint8_t>(remainder.begin(), remainder.end());
}

// Appends the ten-bit remainder of division by 0x537 to the five data bits. For data5 = 1 the
// value 0x400 is reduced to 0x137, giving 0x537.
uint32_t formatCodeword(uint32_t data5) {
    uint32_t value = data5 << 10;
    for (int i = 14; i >= 10; --i)
        if ((value >> i) & 1u) value ^= 0x537u << (i - 10);
    return (data5 << 10) | value;
}

// ecLevel goes into the word as it stands and also indexes the level tables, so it is the two-bit
// code of the format information. Level 0 with mask 0 has codeword 0 and is printed as 0x5412 in
// Model 2.
uint32_t formatWord(int model, int ecLevel, int mask) {
    const uint32_t codeword = formatCodeword(static_cast<uint32_t>((ecLevel << 3) | mask));
    return codeword ^ (model == 2 ? 0x5412u : 0x2825u);
}

const QrLevelTable &levelTable(int model, int version, int ecLevel) {
    return (model == 2 ? QR_MODEL2_TABLE : QR_MODEL1_TABLE)[version - 1].levels[ecLevel];
}

// A long block holds one data codeword more than a short one: two short blocks of 15 and two long
// ones give 4 * 15 + 2 = 62.
int dataCodewords(const QrLevelTable &level) {
    return (level.shortBlocks + level.longBlocks) * level.shortBlockData + level.longBlocks;
}

// data must hold exactly dataCodewords(level) bytes, as the blocks are cut from it without a
// bounds check. Short blocks come first, and all blocks have equal parity.
std::vector<uint8_t> interleaveModel2(const QrLevelTable &level, const std::vector<uint8_t> &data) {
    const int blocks = level.shortBlocks + level.longBlocks;
    const int parity = level.ecCodewords / blocks;
    std::vector<std::vector<uint8_t>> blockData, blockParity;
    size_t at = 0;
    for (int k = 0; k < blocks; ++k) {
        const size_t length = static_cast<size_t>(level.shortBlockData + (k >= level.shortBlocks ? 1 : 0));
        blockData.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
        blockParity.push_back(rsParity(blockData.back(), parity));
        at += length;
    }
    std::vector<uint8_t> out;
    // The bound is inclusive for the extra codeword of the long blocks; in that last round the
    // size test passes over the short ones.
    for (size_t i = 0; i <= static_cast<size_t>(level.shortBlockData); ++i)
        for (const auto &block : blockData)
            if (i < block.size()) out.push_back(block[i]);
    for (int i = 0; i < parity; ++i)
        for (const auto &block : blockParity) out.push_back(block[static_cast<size_t>(i)]);
    return out;
}

// Nothing is interleaved here: all data comes first, then each block's parity in turn. Only
// shortBlocks is counted, so the level must have no long blocks.
std::vector<uint8_t> arrangeModel1(int version, const QrLevelTable &level, const std::vector<uint8_t> &data) {
    const int blocks = level.shortBlocks;
    const int parity = level.ecCodewords / blocks;
    const int d = level.shortBlockData;
    std::vector<uint8_t> out(data.begin(), data.end());
    for (int k = 0; k < blocks; ++k) {
        std::vector<uint8_t> block(data.begin() + k * d, data.begin() + (k + 1) * d);
        for (uint8_t p : rsParity(block, parity)) out.push_back(p);
    }
    // Codewords of the symbol that belong to no block are filled with zeros.
    out.resize(QR_MODEL1_TABLE[version - 1].totalCodewords, 0);
    return out;
}

bool isModel1Extension(int version, int r, int c) {
    const int n = 17 + 4 * version;
    if (r >= n - 2 && c >= n - 2) return true; // the corner
    // Every second four-module group along the right and bottom edges,
    // counted from the corner side, starting with the second.
    auto inPattern = [&](int along) {
        const int group = (n - 5 - along) / 4;
        return along <= n - 5 && group % 2 == 1 && group < 2 * (version / 2);
    };
    return (r >= n - 2 && inPattern(c)) || (c >= n - 2 && inPattern(r));
}

bool isFunctionModule(int version, int r, int c, bool withAlignment) {
    const int n = 17 + 4 * version;
    // Each corner area takes in finder, separator and format modules; the bottom left one also
    // covers the dark module at (n - 8, 8).
    if ((r <= 8 && c <= 8) || (r <= 8 && c >= n - 8) || (r >= n - 8 && c <= 8)) return true;
    if (r == 6 || c == 6) return true;
    if (!withAlignment) return false;
    const QrVersionTable &t = QR_MODEL2_TABLE[version - 1];
    const int last = t.alignmentCount - 1;
    for (int a = 0; a < t.alignmentCount; ++a)
        for (int b = 0; b < t.alignmentCount; ++b) {
            if ((a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0)) continue;
            if (std::abs(r - t.alignmentCentres[a]) <= 2 && std::abs(c - t.alignmentCentres[b]) <= 2) return true;
        }
    // From version 7 on, two areas of 6 x 3 modules beside the finders are kept free of data for
    // the version information.
    if (version >= 7 && ((r <= 5 && c >= n - 11 && c <= n - 9) || (c <= 5 && r >= n - 11 && r <= n - 9))) return true;
    return false;
}

Matrix encodeModel2(int version, int ecLevel, int mask, const std::vector<uint8_t> &codewords) {
    Matrix m;
    m.size = 17 + 4 * version;
    m.dark.assign(static_cast<size_t>(m.size * m.size), 0);
    drawFunctionPatterns(m, version, true);
    // Zig-zag through column pairs from the right, skipping column 6.
    int position = 0;
    const int total = static_cast<int>(codewords.size()) * 8;
    for (int right = m.size - 1; right >= 1; right -= 2) {
        // Moving to column 5 makes the last pairs 5-4, 3-2 and 1-0, so no pair straddles the
        // timing column.
        if (right == 6) right = 5;
        // The rightmost pair runs upwards and the direction then alternates; the shift past column
        // 6 does not disturb this, as 8 gives upward and 5 downward.
        const bool upward = ((right + 1) & 2) == 0;
        for (int vert = 0; vert < m.size; ++vert)
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                const int y = upward ? m.size - 1 - vert : vert;
                if (isFunctionModule(version, y, x, true)) continue;
                m.set(y, x, position < total && codewordBit(codewords, position));
                ++position;
            }
    }
    applyMask(m, version, mask, true);
    drawFormat(m, formatWord(2, ecLevel, mask));
    return m;
}

Matrix encodeModel1(int version, int ecLevel, int mask, const std::vector<uint8_t> &codewords) {
    Matrix m;
    m.size = 17 + 4 * version;
    m.dark.assign(static_cast<size_t>(m.size * m.size), 0);
    drawFunctionPatterns(m, version, false);
    Model1Placer placer{m, version, codewords};
    placer.place();
    applyMask(m, version, mask, false);
    drawModel1Extensions(m, version);
    drawFormat(m, formatWord(1, ecLevel, mask));
    return m;
}

Matrix encodeStream(int model, int version, int ecLevel, int mask, const BitString &stream) {
    const QrLevelTable &level = levelTable(model, version, ecLevel);
    // The first codeword of Model 1 has only four usable bits, so its stream starts after four
    // zeros.
    const int startBit = model == 2 ? 0 : 4;
    const std::vector<uint8_t> data = padToCodewords(stream, dataCodewords(level), startBit);
    if (model == 2) return encodeModel2(version, ecLevel, mask, interleaveModel2(level, data));
    return encodeModel1(version, ecLevel, mask, arrangeModel1(version, level, data));
}

bool loadSymbol(const Matrix &matrix, int version, QrSymbol &symbol) {
    // Must come before the reset, which would otherwise lose the old modules. The symbol passed in
    // therefore has to be initialised, and may be reused from an earlier call.
    qrReleaseModules(symbol);
    symbol = QrSymbol{};
    symbol.size = static_cast<uint32_t>(matrix.size);
    symbol.version = static_cast<uint32_t>(version);
    if (qrAllocateModules(symbol) != STATUS_OK) return false;
    markFunctionModules(symbol);
    for (int r = 0; r < matrix.size; ++r)
        for (int c = 0; c < matrix.size; ++c) qrSetModuleColour(symbol, r, c, !matrix.at(r, c));
    return true;
}

} // namespace vyko::test::qr
