// QR codewords: module placement to codewords for Model 1 and Model 2, block
// de-interleaving and Reed-Solomon correction (ISO/IEC 18004, codeword
// placement, error correction).
#include "matrix/qr/qr_codewords.h"

#include <cstring>

#include "matrix/qr/qr_bitstream.h"
#include "matrix/qr/qr_format.h"
#include "matrix/reed_solomon.h"

namespace vyko {
namespace {

// x^8 + x^4 + x^3 + x^2 + 1, coefficients from x^0.
constexpr int32_t QR_FIELD_POLYNOMIAL[9] = {1, 0, 1, 1, 1, 0, 0, 0, 1};
constexpr int32_t QR_FIRST_ROOT = 0;

// Writes bits most significant first at a running bit position. Bits are
// ORed in, so that a whole byte may meet bits placed before it; a bit past
// the buffer is counted but not stored.
struct QrBitWriter {
    uint8_t *bytes;
    int32_t capacity;
    int32_t position;
    bool overflow;
};

void putBit(QrBitWriter &w, int32_t bit) {
    const int32_t index = w.position >> 3;
    if (index >= w.capacity) {
        w.overflow = true;
    } else if (bit != 0) {
        w.bytes[index] = static_cast<uint8_t>(w.bytes[index] | (0x80 >> (w.position & 7)));
    }
    ++w.position;
}

// The colour of a data module as a bit; a module outside the matrix reads 0.
int32_t moduleBit(const QrSymbol &symbol, int32_t row, int32_t column) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    if (row < 0 || row >= n || column < 0 || column >= n) return 0;
    return qrModuleColour(symbol, row, column);
}

bool isType(const QrSymbol &symbol, int32_t row, int32_t column, uint8_t type) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    return row >= 0 && row < n && column >= 0 && column < n && qrModuleType(symbol, row, column) == type;
}

// Model 1: a data module at (row, column) gives its own bit and that of its
// left neighbour, the neighbour without a type test.
void putModulePair(const QrSymbol &symbol, QrBitWriter &w, int32_t row, int32_t column) {
    if (!isType(symbol, row, column, QR_TYPE_DATA)) return;
    putBit(w, moduleBit(symbol, row, column));
    putBit(w, moduleBit(symbol, row, column - 1));
}

// Model 1: the 2 x 4 block of rows row - 1 and row, columns column - 3 to
// column, ORed as one byte into the byte at the writer's position, which
// then moves to the next byte.
void putModuleBlock(const QrSymbol &symbol, QrBitWriter &w, int32_t row, int32_t column) {
    uint32_t value = 0;
    for (int32_t r = row; r >= row - 1; --r)
        for (int32_t c = column; c >= column - 3; --c) value = (value << 1) | static_cast<uint32_t>(moduleBit(symbol, r, c));
    const int32_t index = w.position >> 3;
    if (index >= w.capacity) w.overflow = true;
    else w.bytes[index] = static_cast<uint8_t>(w.bytes[index] | value);
    w.position = (index + 1) * 8;
}

int32_t writerResult(const QrBitWriter &w) { return w.overflow ? -1 : w.position; }

// Model 1, columns n - 5, n - 9, ... while above 9: 2 x 4 blocks from the
// bottom up, stepping over the horizontal timing row and function modules.
void putModel1BlockColumns(const QrSymbol &symbol, QrBitWriter &w) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    for (int32_t c = n - 5; c > 9; c -= 4) {
        int32_t r = n - 1;
        while (r > 0) {
            if (isType(symbol, r, c, QR_TYPE_TIMING)) {
                --r;
            } else if (!isType(symbol, r, c, QR_TYPE_DATA)) {
                r -= 2;
                continue;
            }
            if (r < 1) break;
            putModuleBlock(symbol, w, r, c);
            r -= 2;
        }
    }
}

struct QrBlockLayout {
    int32_t blocks;
    int32_t shortBlocks;
    int32_t shortData;
    int32_t parity;     // per block
    int32_t dataTotal;  // data codewords of all blocks
    int32_t used;       // data and parity codewords of all blocks
};

int32_t blockData(const QrBlockLayout &layout, int32_t block) {
    return layout.shortData + (block >= layout.shortBlocks ? 1 : 0);
}

bool makeLayout(const QrLevelTable &level, QrBlockLayout &layout) {
    layout.shortBlocks = level.shortBlocks;
    layout.blocks = level.shortBlocks + level.longBlocks;
    layout.shortData = level.shortBlockData;
    if (layout.blocks == 0 || level.ecCodewords % layout.blocks != 0) return false;
    layout.parity = level.ecCodewords / layout.blocks;
    layout.dataTotal = layout.blocks * layout.shortData + level.longBlocks;
    layout.used = layout.dataTotal + level.ecCodewords;
    const int32_t longest = layout.shortData + (level.longBlocks > 0 ? 1 : 0);
    return layout.parity > 0 && layout.shortData > 0 && longest + layout.parity <= RS_BLOCK_LENGTH;
}

// Offset of a block in block order; long blocks follow the short ones.
int32_t blockStart(const QrBlockLayout &layout, int32_t block) {
    const int32_t longBefore = block > layout.shortBlocks ? block - layout.shortBlocks : 0;
    return block * (layout.shortData + layout.parity) + longBefore;
}

// Rearranges the interleaved codewords into block order: block k's data
// codewords, then its parity codewords, block after block.
void orderModel2(const QrBlockLayout &layout, const uint8_t *codewords, uint8_t *ordered) {
    int32_t next = 0;
    for (int32_t i = 0; i < layout.shortData; ++i)
        for (int32_t k = 0; k < layout.blocks; ++k) ordered[blockStart(layout, k) + i] = codewords[next++];
    // The long blocks' last data codeword follows the common ones.
    for (int32_t k = layout.shortBlocks; k < layout.blocks; ++k)
        ordered[blockStart(layout, k) + layout.shortData] = codewords[next++];
    for (int32_t i = 0; i < layout.parity; ++i)
        for (int32_t k = 0; k < layout.blocks; ++k)
            ordered[blockStart(layout, k) + blockData(layout, k) + i] = codewords[next++];
}

// Model 1 has no interleaving: all data codewords block after block, then
// all parity codewords block after block.
void orderModel1(const QrBlockLayout &layout, const uint8_t *codewords, uint8_t *ordered) {
    const int32_t d = layout.shortData;
    for (int32_t k = 0; k < layout.blocks; ++k) {
        uint8_t *block = ordered + k * (d + layout.parity);
        std::memcpy(block, codewords + k * d, static_cast<size_t>(d));
        std::memcpy(block + d, codewords + layout.dataTotal + k * layout.parity, static_cast<size_t>(layout.parity));
    }
}

// Corrects one block (data then parity codewords) and appends its data bits;
// the number of codewords corrected, -1 when the block cannot be.
int32_t correctBlock(RsCodec *codec, const uint8_t *block, int32_t data, int32_t parity, uint8_t *bits) {
    int32_t polynomial[RS_BLOCK_LENGTH] = {};
    // The first codeword is the highest coefficient; the last parity
    // codeword is x^0.
    for (int32_t t = 0; t < data + parity; ++t) polynomial[data + parity - 1 - t] = block[t];
    const int32_t corrected = rsDecodeShortened(codec, polynomial, data + parity);
    if (corrected < 0) return -1;
    for (int32_t t = 0; t < data; ++t) {
        const int32_t value = polynomial[data + parity - 1 - t];
        for (int32_t b = 0; b < 8; ++b) bits[t * 8 + b] = static_cast<uint8_t>((value >> (7 - b)) & 1);
    }
    return corrected;
}

struct QrExtraction {
    HeapArray<uint8_t> codewords;
    int32_t count;
};

// total + 1 bytes hold the codewords and the remainder bits of Model 2; a
// matrix with more data modules than that is no symbol of its version.
StatusCode extractCodewords(const QrSymbol &symbol, const QrVersionTable &table, QrExtraction &extraction) {
    const int32_t capacity = table.totalCodewords + 1;
    if (!extraction.codewords.allocate(static_cast<size_t>(capacity))) return STATUS_NO_MEMORY;
    const bool model2 = symbol.model == QR_MODEL_2;
    const int32_t bits = model2 ? extractQrModel2Codewords(symbol, extraction.codewords.data, capacity)
                                : extractQrModel1Codewords(symbol, extraction.codewords.data, capacity);
    if (bits < 0) return STATUS_FAILED;
    // Model 2 counts whole codewords only: the remainder bits are no codeword.
    extraction.count = model2 ? bits / 8 : (bits + 7) / 8;
    return STATUS_OK;
}

} // namespace

int32_t extractQrModel2Codewords(const QrSymbol &symbol, uint8_t *codewords, int32_t capacity) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    QrBitWriter w{codewords, capacity, 0, false};
    if (symbol.modules == nullptr) return -1;
    // The bits gather in a byte, ORed in as putBit would place them one by
    // one: whole bytes from the start, then what is left of the last.
    uint32_t pending = 0;
    int32_t pendingBits = 0;
    auto flush = [&]() {
        const int32_t index = w.position >> 3;
        if (index >= w.capacity) w.overflow = true;
        else w.bytes[index] = static_cast<uint8_t>(w.bytes[index] | (pending << (8 - pendingBits)));
        w.position += pendingBits;
        pending = 0;
        pendingBits = 0;
    };
    // Rows and columns below n always; only a column left of the first can
    // be asked for.
    auto put = [&](int32_t r, int32_t c) {
        if (c < 0) return;
        const uint8_t module = symbol.modules[r][c];
        if ((module & QR_MODULE_TYPE) != QR_TYPE_DATA) return;
        pending = (pending << 1) | ((module & QR_MODULE_COLOUR) != 0 ? 1u : 0u);
        if (++pendingBits == 8) flush();
    };
    // Column pairs from the right edge, upward and downward in turn; the
    // vertical timing column is stepped over.
    for (int32_t c = n - 1; c >= 0; c -= 4) {
        for (int32_t r = n - 1; r >= 0; --r) {
            put(r, c);
            put(r, c - 1);
        }
        if (c < 3) break;
        if (c == 6 || c == 8) --c;
        for (int32_t r = 0; r < n; ++r) {
            put(r, c - 2);
            put(r, c - 3);
        }
    }
    if (pendingBits > 0) flush();
    return writerResult(w);
}

int32_t extractQrModel1Codewords(const QrSymbol &symbol, uint8_t *codewords, int32_t capacity) {
    const int32_t n = static_cast<int32_t>(symbol.size);
    QrBitWriter w{codewords, capacity, QR_MODEL1_START_BIT, false};
    if (symbol.modules == nullptr) return -1;
    // The two rightmost column pairs, bottom up, two bits a row.
    for (int32_t c : {n - 1, n - 3})
        for (int32_t r = n - 1; r >= 8; --r) putModulePair(symbol, w, r, c);
    putModel1BlockColumns(symbol, w);
    // Column 8 and then the column pairs left of the vertical timing
    // pattern, between the finder patterns, each starting a fresh byte.
    w.position = (w.position >> 3) * 8;
    for (int32_t r = n - 8; r >= 8; --r) putModulePair(symbol, w, r, 8);
    w.position = (w.position >> 3) * 8;
    for (int32_t c : {5, 3, 1})
        for (int32_t r = n - 8; r >= 8; --r) putModulePair(symbol, w, r, c);
    return writerResult(w);
}

StatusCode correctQrBlocks(int32_t model, const QrLevelTable &level, const uint8_t *codewords, int32_t available,
                           HeapArray<uint8_t> &dataBits, int32_t &bitCount, int32_t *corrected) {
    bitCount = 0;
    if (corrected != nullptr) *corrected = 0;
    QrBlockLayout layout{};
    if (!makeLayout(level, layout) || codewords == nullptr || available < layout.used) return STATUS_FAILED;
    HeapArray<uint8_t> ordered;
    if (!ordered.allocate(static_cast<size_t>(layout.used))) return STATUS_NO_MEMORY;
    if (model == QR_MODEL_2) orderModel2(layout, codewords, ordered.data);
    else orderModel1(layout, codewords, ordered.data);
    // Inside a QR entry call the codec is its scratch's, kept for the grids
    // after.
    QrScratch *scratch = currentQrScratch();
    RsCodecHolder own;
    RsCodec *codec = nullptr;
    if (scratch != nullptr) {
        codec = rsCachedCodec(scratch->codecs, QR_FIELD_POLYNOMIAL, layout.parity, QR_FIRST_ROOT);
    } else {
        own.codec = rsCreate(QR_FIELD_POLYNOMIAL, layout.parity, QR_FIRST_ROOT);
        codec = own.get();
    }
    if (codec == nullptr) return STATUS_NO_MEMORY;
    if (!dataBits.allocate(static_cast<size_t>(layout.dataTotal) * 8)) return STATUS_NO_MEMORY;
    const uint8_t *block = ordered.data;
    uint8_t *bits = dataBits.data;
    for (int32_t k = 0; k < layout.blocks; ++k) {
        const int32_t data = blockData(layout, k);
        const int32_t changed = correctBlock(codec, block, data, layout.parity, bits);
        if (changed < 0) {
            dataBits.reset();
            return STATUS_FAILED;
        }
        if (corrected != nullptr) *corrected += changed;
        block += data + layout.parity;
        bits += data * 8;
    }
    bitCount = layout.dataTotal * 8;
    return STATUS_OK;
}

StatusCode decodeQrCodewords(QrSymbol &symbol, QrDecodedData &out) {
    out.bytes.reset();
    out.length = 0;
    out.modifier = QR_IDENTIFIER_NONE;
    const int32_t model = static_cast<int32_t>(symbol.model);
    const int32_t version = static_cast<int32_t>(symbol.version);
    const QrVersionTable *table = qrVersionTable(model, version);
    // The tables and the placement both follow from the version: a size
    // that disagrees with it is no symbol of that version.
    if (symbol.modules == nullptr || table == nullptr || static_cast<int32_t>(symbol.size) != 17 + 4 * version)
        return STATUS_FAILED;
    unmaskQrModules(symbol);
    const QrLevelTable &level = table->levels[symbol.ecLevel & 3u];
    QrExtraction extraction{};
    StatusCode status = extractCodewords(symbol, *table, extraction);
    if (status != STATUS_OK) return status;
    HeapArray<uint8_t> bits;
    int32_t bitCount = 0;
    int32_t corrected = 0;
    status = correctQrBlocks(model, level, extraction.codewords.data, extraction.count, bits, bitCount, &corrected);
    if (status != STATUS_OK) return status;
    extraction.codewords.reset();
    // Sized for the worst case of escapes, not the version's character
    // capacity: data that does not fit fails the decode.
    const int32_t startBit = model == QR_MODEL_2 ? 0 : QR_MODEL1_START_BIT;
    const int32_t capacity = qrOutputCapacity(bitCount - startBit);
    if (capacity <= 0) return STATUS_FAILED;
    HeapArray<uint8_t> output;
    if (!output.allocate(static_cast<size_t>(capacity) + 1)) return STATUS_NO_MEMORY;
    QrBitstreamResult result{};
    status = decodeQrBitstream(capacity, startBit, version, bits.data, bitCount, output, result);
    if (status != STATUS_OK) return status;
    out.bytes.swap(output);
    out.length = result.length;
    out.modifier = result.modifier;
    out.corrections = corrected;
    return STATUS_OK;
}

StatusCode decodeQrMatrix(QrSymbol &symbol, bool keepIdentifier, QrDecodedData &out) {
    StatusCode status = readFormatInformation(symbol);
    if (status != STATUS_OK) return status;
    if (symbol.model == QR_MODEL_2) markAlignmentAndVersion(symbol);
    else markModel1Extensions(symbol);
    status = decodeQrCodewords(symbol, out);
    if (status != STATUS_OK) return status;
    if (out.modifier != QR_IDENTIFIER_NONE && !keepIdentifier) {
        // "]Q" and the digit go; an application indicator after them stays.
        out.length -= QR_IDENTIFIER_LENGTH;
        std::memmove(out.bytes.data, out.bytes.data + QR_IDENTIFIER_LENGTH, static_cast<size_t>(out.length) + 1);
    }
    return STATUS_OK;
}

} // namespace vyko
