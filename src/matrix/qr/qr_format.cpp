#include "matrix/qr/qr_format.h"

#include <bit>
#include <initializer_list>

#include "matrix/qr/qr_tables.h"

namespace vyko {
namespace {

// ---- GF(16) with x^4 + x + 1, the field of the format code -------------------

struct Gf16Tables {
    uint8_t exp[30]; // alpha^i for i = 0 to 29, so that sums of two logs need no reduction
    uint8_t log[16]; // log[0] is unused
};

constexpr Gf16Tables makeGf16() {
    Gf16Tables t{};
    uint8_t value = 1;
    for (int i = 0; i < 15; ++i) {
        t.exp[i] = value;
        t.exp[i + 15] = value;
        t.log[value] = static_cast<uint8_t>(i);
        value = static_cast<uint8_t>(value << 1);
        if (value & 0x10) value ^= 0x13;
    }
    return t;
}

constexpr Gf16Tables GF16 = makeGf16();

uint8_t gfMul(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return GF16.exp[GF16.log[a] + GF16.log[b]];
}

uint8_t gfDiv(uint8_t a, uint8_t b) { // b is never 0 here
    if (a == 0) return 0;
    return GF16.exp[GF16.log[a] + 15 - GF16.log[b]];
}

constexpr int32_t FORMAT_BITS = 15;
constexpr int32_t FORMAT_SYNDROMES = 6; // 2t for t = 3

// S_1 .. S_6 at 1 .. 6: S_j is the sum of alpha^(i*j) over the set bits i.
// Returns true when all of them are zero.
bool formatSyndromes(uint32_t word, uint8_t syndromes[FORMAT_SYNDROMES + 1]) {
    bool allZero = true;
    syndromes[0] = 0;
    for (int32_t j = 1; j <= FORMAT_SYNDROMES; ++j) {
        uint8_t sum = 0;
        for (int32_t i = 0; i < FORMAT_BITS; ++i)
            if ((word >> i) & 1u) sum ^= GF16.exp[(i * j) % 15];
        syndromes[j] = sum;
        allZero = allZero && sum == 0;
    }
    return allZero;
}

// Berlekamp-Massey: the error locator Lambda(x) (Lambda_0 = 1) of the
// syndromes; returns its length L.
int32_t formatErrorLocator(const uint8_t syndromes[FORMAT_SYNDROMES + 1], uint8_t lambda[FORMAT_SYNDROMES + 1]) {
    uint8_t previous[FORMAT_SYNDROMES + 1] = {1};
    for (int32_t i = 0; i <= FORMAT_SYNDROMES; ++i) lambda[i] = i == 0 ? 1 : 0;
    int32_t length = 0;
    int32_t shift = 1;
    uint8_t lastDiscrepancy = 1;
    for (int32_t r = 0; r < FORMAT_SYNDROMES; ++r) {
        uint8_t discrepancy = syndromes[r + 1];
        for (int32_t i = 1; i <= length; ++i) discrepancy ^= gfMul(lambda[i], syndromes[r + 1 - i]);
        if (discrepancy == 0) {
            ++shift;
            continue;
        }
        const uint8_t factor = gfDiv(discrepancy, lastDiscrepancy);
        uint8_t saved[FORMAT_SYNDROMES + 1];
        for (int32_t i = 0; i <= FORMAT_SYNDROMES; ++i) saved[i] = lambda[i];
        for (int32_t i = 0; i + shift <= FORMAT_SYNDROMES; ++i) lambda[i + shift] ^= gfMul(factor, previous[i]);
        if (2 * length <= r) {
            length = r + 1 - length;
            for (int32_t i = 0; i <= FORMAT_SYNDROMES; ++i) previous[i] = saved[i];
            lastDiscrepancy = discrepancy;
            shift = 1;
        } else {
            ++shift;
        }
    }
    return length;
}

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
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) symbol.modules[r][c] = QR_TYPE_DATA;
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
    uint8_t syndromes[FORMAT_SYNDROMES + 1];
    if (formatSyndromes(word, syndromes)) {
        corrected = word;
        return true;
    }
    uint8_t lambda[FORMAT_SYNDROMES + 1];
    const int32_t errors = formatErrorLocator(syndromes, lambda);
    if (errors > 3) return false;
    // Chien search: an error at bit i makes alpha^-i a root of Lambda.
    uint32_t flips = 0;
    int32_t roots = 0;
    for (int32_t i = 0; i < FORMAT_BITS; ++i) {
        uint8_t value = 0;
        for (int32_t k = 0; k <= errors; ++k)
            if (lambda[k] != 0) value ^= gfMul(lambda[k], GF16.exp[(k * (15 - i)) % 15]);
        if (value == 0) {
            flips |= 1u << i;
            ++roots;
        }
    }
    if (roots != errors) return false;
    const uint32_t candidate = word ^ flips;
    if (!formatSyndromes(candidate, syndromes)) return false;
    corrected = candidate;
    return true;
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

void unmaskQrModules(QrSymbol &symbol) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    if (symbol.modules == nullptr) return;
    const QrMaskFunction condition = QR_MASKS[symbol.mask & 7u];
    for (int32_t i = 0; i < n; ++i) {
        uint8_t *row = symbol.modules[i];
        for (int32_t j = 0; j < n; ++j) {
            uint8_t flip = condition(i, j) ? 0 : QR_MODULE_COLOUR;
            row[j] ^= flip;
        }
    }
}

} // namespace vyko
