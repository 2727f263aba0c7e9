// Data Matrix error correction stage (ISO/IEC 16022, the ECC 200
// Reed-Solomon code over GF(256) with the field polynomial
// x^8 + x^5 + x^3 + x^2 + 1): the interleaved blocks of a symbol taken
// apart, corrected each and put back.
#include "matrix/datamatrix/dm_correct.h"

#include "matrix/reed_solomon.h"

namespace vyko {

const int32_t DM_FIELD_POLYNOMIAL[9] = {1, 0, 1, 1, 0, 1, 0, 0, 1};

namespace {

bool isValidBlockCount(int32_t blocks) {
    return blocks == 1 || (blocks >= 2 && blocks <= DM_MAX_BLOCKS && blocks % 2 == 0);
}

// Stream positions of block b, by block-array entry: entry 0 (x^0) is the
// block's last error correction codeword, the highest entry its first data
// codeword. Returns the block length. Counting data per block from the
// table's data total makes the uneven blocks of 144 x 144 (eight of 156 data
// codewords, two of 155) fall out of the same rule as the even ones.
int32_t blockPositions(const SymbolSizeEntry &size, int32_t block, int32_t *positions) {
    const int32_t dataCount = blockDataCodewords(size, block);
    const int32_t ecCount = size.ecPerBlock;
    int32_t entry = 0;
    for (int32_t k = ecCount - 1; k >= 0; --k) positions[entry++] = size.dataCodewords + block + k * size.blocks;
    for (int32_t k = dataCount - 1; k >= 0; --k) positions[entry++] = block + k * size.blocks;
    return entry;
}

// -1 when the block cannot be corrected, else the number of corrections.
int32_t correctBlock(RsCodec *codec, int32_t *codewords, const SymbolSizeEntry &size, int32_t block) {
    int32_t positions[RS_BLOCK_LENGTH];
    int32_t received[RS_BLOCK_LENGTH] = {};
    const int32_t length = blockPositions(size, block, positions);
    for (int32_t e = 0; e < length; ++e) received[e] = codewords[positions[e]];
    // A "correction" in the unused high entries of the shortened block means
    // the block lay nearer another codeword of the full-length code.
    const int32_t corrected = rsDecodeShortened(codec, received, length);
    if (corrected <= 0) return corrected;
    for (int32_t e = 0; e < length; ++e) codewords[positions[e]] = received[e];
    return corrected;
}

bool hasSoundShape(const SymbolSizeEntry &size, int32_t total) {
    if (!isValidBlockCount(size.blocks) || size.ecPerBlock < 1) return false;
    if (size.dataCodewords < size.blocks) return false;
    if (total != symbolTotalCodewords(size) || total != size.dataCodewords + size.blocks * size.ecPerBlock) {
        return false;
    }
    return blockDataCodewords(size, 0) + size.ecPerBlock <= RS_BLOCK_LENGTH;
}

} // namespace

StatusCode correctSymbolCodewords(int32_t *codewords, const SymbolSizeEntry &size, int32_t total,
                                  DmCodecCache *codecs) {
    if (codewords == nullptr || !hasSoundShape(size, total)) return STATUS_FAILED;
    RsCodecHolder own;
    RsCodec *codec = nullptr;
    if (codecs != nullptr) {
        codec = rsCachedCodec(*codecs, DM_FIELD_POLYNOMIAL, size.ecPerBlock, DM_FIRST_ROOT);
    } else {
        own.codec = rsCreate(DM_FIELD_POLYNOMIAL, size.ecPerBlock, DM_FIRST_ROOT);
        codec = own.get();
    }
    if (codec == nullptr) return STATUS_NO_MEMORY;
    for (int32_t block = 0; block < size.blocks; ++block) {
        if (correctBlock(codec, codewords, size, block) < 0) return STATUS_FAILED;
    }
    return STATUS_OK;
}

} // namespace vyko
