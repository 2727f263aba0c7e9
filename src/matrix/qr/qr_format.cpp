// QR format information and function patterns: the (15, 5) BCH format code,
// the function module map, Model 1 extensions and the data masks (ISO/IEC
// 18004, format information and data masking).
#include "matrix/qr/qr_format.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "matrix/qr/qr_tables.h"

namespace vyko {
namespace {

// ---- The (15, 5) BCH format code ------------------------------------------------

constexpr int32_t FORMAT_BITS = 15;
constexpr int32_t FORMAT_DATA_BITS = 5;
constexpr int32_t FORMAT_CORRECTABLE = 3; // the code's distance is 7
// x^10 + x^8 + x^5 + x^4 + x^2 + x + 1, bit i the coefficient of x^i.
constexpr uint32_t FORMAT_GENERATOR = 0x537;

// The 32 codewords, the five data bits above the remainder of their
// division by the generator.
struct FormatCodewords {
    uint32_t word[1 << FORMAT_DATA_BITS];
};

constexpr FormatCodewords makeFormatCodewords() {
    FormatCodewords t{};
    for (uint32_t data = 0; data < (1u << FORMAT_DATA_BITS); ++data) {
        uint32_t remainder = data << (FORMAT_BITS - FORMAT_DATA_BITS);
        for (int32_t bit = FORMAT_BITS - 1; bit >= FORMAT_BITS - FORMAT_DATA_BITS; --bit)
            if ((remainder >> bit) & 1u) remainder ^= FORMAT_GENERATOR << (bit - (FORMAT_BITS - FORMAT_DATA_BITS));
        t.word[data] = (data << (FORMAT_BITS - FORMAT_DATA_BITS)) | remainder;
    }
    return t;
}

constexpr FormatCodewords FORMAT_CODEWORDS = makeFormatCodewords();

// ---- Format bit positions ------------------------------------------------------

// First copy, most significant bit first: row 8 from the left, then column 8
// upward, stepping over the timing modules.
constexpr int8_t FORMAT_COPY1[FORMAT_BITS][2] = {
    {8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
    {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8},
};

// A format bit is 1 where the sampled module is dark (colour bit 0); a
// transposed read exchanges row and column.
uint32_t formatBitAt(const QrSymbol &symbol, int32_t row, int32_t column, bool transposed) {
    return qrModuleColour(symbol, transposed ? column : row, transposed ? row : column) == 0 ? 1u : 0u;
}

uint32_t readFormatCopy1(const QrSymbol &symbol, bool transposed = false) {
    uint32_t word = 0;
    for (const auto &position : FORMAT_COPY1)
        word = (word << 1) | formatBitAt(symbol, position[0], position[1], transposed);
    return word;
}

// Second copy: column 8 upward from the bottom (seven bits), then row 8 from
// column n - 8 to the right edge (eight bits).
uint32_t readFormatCopy2(const QrSymbol &symbol, bool transposed = false) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    uint32_t word = 0;
    for (int32_t k = 0; k < 7; ++k) word = (word << 1) | formatBitAt(symbol, n - 1 - k, 8, transposed);
    for (int32_t k = 0; k < 8; ++k) word = (word << 1) | formatBitAt(symbol, 8, n - 8 + k, transposed);
    return word;
}

void markBlock(QrSymbol &symbol, int32_t row0, int32_t column0, int32_t rows, int32_t columns, uint8_t type) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    for (int32_t r = row0; r < row0 + rows; ++r)
        for (int32_t c = column0; c < column0 + columns; ++c)
            if (r >= 0 && r < n && c >= 0 && c < n) qrMarkModule(symbol, r, c, type);
}

// The eight data mask patterns, indexed by their three format bits.
using QrMaskFunction = bool (*)(int32_t i, int32_t j);

constexpr QrMaskFunction QR_MASKS[8] = {
    [](int32_t i, int32_t j) { return (i + j) % 2 == 0; },
    [](int32_t i, int32_t) { return i % 2 == 0; },
    [](int32_t, int32_t j) { return j % 3 == 0; },
    [](int32_t i, int32_t j) { return (i + j) % 3 == 0; },
    [](int32_t i, int32_t j) { return (i / 2 + j / 3) % 2 == 0; },
    [](int32_t i, int32_t j) { return (i * j) % 2 + (i * j) % 3 == 0; },
    [](int32_t i, int32_t j) { return ((i * j) % 2 + (i * j) % 3) % 2 == 0; },
    [](int32_t i, int32_t j) { return ((i * j) % 3 + (i + j) % 2) % 2 == 0; },
};

} // namespace

void markFunctionModules(QrSymbol &symbol) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    if (symbol.modules == nullptr || n < QR_MIN_SIZE) return;
    const int32_t p = n - 7;
    for (int32_t r = 0; r < n; ++r) std::memset(symbol.modules[r], QR_TYPE_DATA, static_cast<std::size_t>(n));
    markBlock(symbol, 0, 0, 7, 7, QR_TYPE_FINDER);
    markBlock(symbol, 0, p, 7, 7, QR_TYPE_FINDER);
    markBlock(symbol, p, 0, 7, 7, QR_TYPE_FINDER);
    for (int32_t i = 0; i < 8; ++i) {
        qrMarkModule(symbol, i, 7, QR_TYPE_SEPARATOR);
        qrMarkModule(symbol, 7, i, QR_TYPE_SEPARATOR);
        qrMarkModule(symbol, i, p - 1, QR_TYPE_SEPARATOR);
        qrMarkModule(symbol, 7, p - 1 + i, QR_TYPE_SEPARATOR);
        qrMarkModule(symbol, p - 1 + i, 7, QR_TYPE_SEPARATOR);
        qrMarkModule(symbol, p - 1, i, QR_TYPE_SEPARATOR);
    }
    // Both format copies; (n - 8, 8) is the always-dark module beside the
    // second copy and is no data either.
    for (int32_t i = 0; i < 8; ++i) {
        qrMarkModule(symbol, i, 8, QR_TYPE_FORMAT);
        qrMarkModule(symbol, 8, i, QR_TYPE_FORMAT);
        qrMarkModule(symbol, 8, p - 1 + i, QR_TYPE_FORMAT);
        qrMarkModule(symbol, p - 1 + i, 8, QR_TYPE_FORMAT);
    }
    qrMarkModule(symbol, 8, 8, QR_TYPE_FORMAT);
    for (int32_t i = 8; i <= n - 9; ++i) {
        qrMarkModule(symbol, i, 6, QR_TYPE_TIMING);
        qrMarkModule(symbol, 6, i, QR_TYPE_TIMING);
    }
}

bool qrCorrectFormatBits(uint32_t word, uint32_t &corrected) {
    word &= 0x7fffu;
    // With 32 codewords seven bits apart, at most one lies within three
    // bits of any word: comparing with each is the whole decoder. A word
    // within reach differs in no bit once three differing bits are cleared.
    for (const uint32_t codeword : FORMAT_CODEWORDS.word) {
        uint32_t differ = word ^ codeword;
        for (int32_t k = 0; differ != 0 && k < FORMAT_CORRECTABLE; ++k) differ &= differ - 1;
        if (differ == 0) {
            corrected = codeword;
            return true;
        }
    }
    return false;
}

bool qrDecodeFormatWord(uint32_t bitsAsRead, QrFormatInfo &info) {
    static constexpr struct {
        uint32_t mask;
        int32_t model;
    } MODELS[2] = {{QR_FORMAT_MASK_MODEL2, QR_MODEL_2}, {QR_FORMAT_MASK_MODEL1, QR_MODEL_1}};
    for (const auto &model : MODELS) {
        uint32_t word = 0;
        if (!qrCorrectFormatBits((bitsAsRead ^ model.mask) & 0x7fffu, word)) continue;
        info.model = model.model;
        info.ecLevel = static_cast<int32_t>((word >> 13) & 3u);
        info.mask = static_cast<int32_t>((word >> 10) & 7u);
        return true;
    }
    return false;
}

int32_t qrFormatErrors(const QrSymbol &symbol, bool transposed) {
    if (symbol.modules == nullptr || static_cast<int32_t>(symbol.size) < QR_MIN_SIZE) return QR_FORMAT_UNREADABLE;
    int32_t best = QR_FORMAT_UNREADABLE;
    for (const uint32_t bits : {readFormatCopy1(symbol, transposed), readFormatCopy2(symbol, transposed)})
        for (const uint32_t mask : {QR_FORMAT_MASK_MODEL2, QR_FORMAT_MASK_MODEL1}) {
            uint32_t word = 0;
            if (!qrCorrectFormatBits((bits ^ mask) & 0x7fffu, word)) continue;
            const int32_t errors = std::popcount(((bits ^ mask) & 0x7fffu) ^ word);
            best = errors < best ? errors : best;
        }
    return best;
}

StatusCode readFormatInformation(QrSymbol &symbol) {
    if (symbol.modules == nullptr || static_cast<int32_t>(symbol.size) < QR_MIN_SIZE) return STATUS_FAILED;
    QrFormatInfo info{};
    if (!qrDecodeFormatWord(readFormatCopy1(symbol), info) && !qrDecodeFormatWord(readFormatCopy2(symbol), info))
        return STATUS_FAILED;
    symbol.model = static_cast<uint32_t>(info.model);
    symbol.ecLevel = static_cast<uint32_t>(info.ecLevel);
    symbol.mask = static_cast<uint32_t>(info.mask);
    return STATUS_OK;
}

void markAlignmentAndVersion(QrSymbol &symbol) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    const QrVersionTable *table = qrVersionTable(QR_MODEL_2, static_cast<int32_t>(symbol.version));
    if (symbol.modules == nullptr || table == nullptr) return;
    for (int32_t a = 0; a < table->alignmentCount; ++a) {
        for (int32_t b = 0; b < table->alignmentCount; ++b) {
            const int32_t row = table->alignmentCentres[a];
            const int32_t column = table->alignmentCentres[b];
            if (row >= n || column >= n || qrModuleType(symbol, row, column) == QR_TYPE_FINDER) continue;
            markBlock(symbol, row - 2, column - 2, 5, 5, QR_TYPE_ALIGNMENT);
        }
    }
    if (symbol.version >= 7) {
        markBlock(symbol, 0, n - 11, 6, 3, QR_TYPE_VERSION);
        markBlock(symbol, n - 11, 0, 3, 6, QR_TYPE_VERSION);
    }
}

void markModel1Extensions(QrSymbol &symbol) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    const int32_t version = static_cast<int32_t>(symbol.version);
    if (symbol.modules == nullptr || n != 17 + 4 * version || version > QR_MODEL1_VERSIONS) return;
    markBlock(symbol, n - 2, n - 2, 2, 2, QR_TYPE_EXTENSION);
    // The edges between the corner and the finder patterns fall into
    // four-module groups counted from the corner side (the groups the data
    // blocks follow); the extension patterns take every second group,
    // starting with the second.
    for (int32_t group = 1; group < 2 * (version / 2); group += 2) {
        const int32_t start = n - 8 - 4 * group;
        markBlock(symbol, n - 2, start, 2, 4, QR_TYPE_EXTENSION);
        markBlock(symbol, start, n - 2, 4, 2, QR_TYPE_EXTENSION);
    }
}

bool qrMaskCondition(int32_t mask, int32_t i, int32_t j) { return QR_MASKS[mask & 7](i, j); }

namespace {

// The whole matrix through one mask, its condition inlined into the loop.
template <int32_t Mask> void unmaskWith(QrSymbol &symbol) {
    constexpr QrMaskFunction condition = QR_MASKS[Mask];
    const int32_t n = static_cast<int32_t>(symbol.size);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t *row = symbol.modules[i];
        for (int32_t j = 0; j < n; ++j) row[j] ^= condition(i, j) ? 0 : QR_MODULE_COLOUR;
    }
}

constexpr void (*UNMASK[8])(QrSymbol &) = {unmaskWith<0>, unmaskWith<1>, unmaskWith<2>, unmaskWith<3>,
                                           unmaskWith<4>, unmaskWith<5>, unmaskWith<6>, unmaskWith<7>};

} // namespace

void unmaskQrModules(QrSymbol &symbol) {
    if (symbol.modules == nullptr) return;
    UNMASK[symbol.mask & 7u](symbol);
}

} // namespace vyko
