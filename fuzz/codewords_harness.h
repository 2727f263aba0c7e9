// The codewords harness: every data decoder and error corrector behind the
// symbol readers, fed arbitrary codeword sequences. The first byte chooses
// the decoder (CODEWORD_TARGETS); the rest is read as that decoder's input.
// The decoders get what their callers guarantee (arrays as long as the count
// they are told, a matrix of the size they are told, tokens behind a start
// pattern) and nothing more; everything within that is arbitrary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/results.h"
#include "fuzz_input.h"
#include "linear/descriptors.h"
#include "matrix/datamatrix/dm_correct.h"
#include "matrix/datamatrix/dm_decode.h"
#include "matrix/datamatrix/dm_sizes.h"
#include "matrix/qr/qr_bitstream.h"
#include "matrix/qr/qr_codewords.h"
#include "matrix/qr/qr_format.h"
#include "matrix/qr/qr_symbol.h"
#include "matrix/qr/qr_tables.h"
#include "pdf417/pdf417_decode.h"
#include "pdf417/pdf417_ecc.h"
#include "vyko.h"

namespace vyko::fuzz {

// A handle whose context the decoders fill, as during a decode.
struct FuzzContext {
    vyko_handle handle = 0;
    DecoderContext *context = nullptr;

    FuzzContext() {
        if (vyko_Create(&handle) == VYKO_STATUS_OK) context = contextFromHandle(handle);
        // The linear decoders fill a record only for a host with a callback.
        if (context != nullptr) vyko_Set(handle, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&ignoreResult));
    }
    ~FuzzContext() {
        if (handle != 0) vyko_Destroy(handle);
    }
    FuzzContext(const FuzzContext &) = delete;
    FuzzContext &operator=(const FuzzContext &) = delete;
    static void VYKO_CDECL ignoreResult(vyko_handle, uintptr_t) {}
};

// A filled record holds NUL-terminated data of dataLength bytes.
inline void checkRecord(const DecodeResult &record) {
    if (record.symbology == 0) return;
    VYKO_FUZZ_CHECK(record.data != nullptr && record.dataLength >= 1, "filled record without data");
    if (record.data != nullptr && record.dataLength >= 1)
        VYKO_FUZZ_CHECK(record.data[record.dataLength - 1] == 0, "record data without its NUL");
}

// ---- QR Code ------------------------------------------------------------------

// u8 model/level (bit 0 Model 1, bits 1-2 level), u8 version, then one bit
// per input bit, most significant first.
inline void fuzzQrBitstream(FuzzInput &in) {
    uint8_t head = in.byte();
    int32_t model = (head & 1) ? QR_MODEL_1 : QR_MODEL_2;
    int32_t versions = model == QR_MODEL_1 ? QR_MODEL1_VERSIONS : QR_MODEL2_VERSIONS;
    int32_t version = 1 + in.byte() % versions;
    const QrLevelTable &level = qrVersionTable(model, version)->levels[(head >> 1) & 3];
    size_t count = 0;
    const uint8_t *rest = in.rest(count);
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < count && bits.size() < 8 * 4000; ++i)
        for (int b = 7; b >= 0; --b) bits.push_back(static_cast<uint8_t>((rest[i] >> b) & 1));
    HeapArray<uint8_t> buffer;
    if (!buffer.allocate(static_cast<size_t>(level.numericCapacity) + 1)) return;
    QrBitstreamResult result{};
    int32_t startBit = model == QR_MODEL_1 ? QR_MODEL1_START_BIT : 0;
    StatusCode status = decodeQrBitstream(level.numericCapacity, startBit, version, bits.data(),
                                          static_cast<int32_t>(bits.size()), buffer, result);
    VYKO_FUZZ_CHECK(status == STATUS_OK || status == STATUS_FAILED || status == STATUS_NO_MEMORY, "bitstream status");
    if (status != STATUS_OK) return;
    VYKO_FUZZ_CHECK(result.length > 0 && buffer.count > static_cast<size_t>(result.length), "bitstream length");
    if (buffer.count > static_cast<size_t>(result.length) && result.length >= 0)
        VYKO_FUZZ_CHECK(buffer[static_cast<size_t>(result.length)] == 0, "bitstream output without its zero byte");
}

// u8 version (0 and 41 are no version), u8 flags (bit 0 keep the identifier,
// bit 1 a size that need not match the version), u8 size, then the module
// colours one bit each, row by row (1 = light, as sampled).
inline void fuzzQrMatrix(FuzzInput &in) {
    int32_t version = in.byte() % 42;
    uint8_t flags = in.byte();
    int32_t size = (flags & 2) ? QR_MIN_SIZE + in.byte() % (QR_MAX_SIZE - QR_MIN_SIZE + 1) : 17 + 4 * version;
    if (size < QR_MIN_SIZE || size > QR_MAX_SIZE) return;
    QrSymbol symbol{};
    QrModulesHolder holder(symbol);
    symbol.version = static_cast<uint32_t>(version);
    symbol.size = static_cast<uint32_t>(size);
    if (qrAllocateModules(symbol) != STATUS_OK) return;
    markFunctionModules(symbol);
    uint8_t current = 0;
    int bit = 0;
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c) {
            if (bit == 0) current = in.byte();
            qrSetModuleColour(symbol, r, c, ((current >> (7 - bit)) & 1) != 0);
            bit = (bit + 1) % 8;
        }
    QrDecodedData out;
    StatusCode status = decodeQrMatrix(symbol, (flags & 1) != 0, out);
    VYKO_FUZZ_CHECK(status == STATUS_OK || status == STATUS_FAILED || status == STATUS_NO_MEMORY, "matrix status");
    if (status == STATUS_OK) {
        VYKO_FUZZ_CHECK(out.length >= 0 && out.bytes.count > static_cast<size_t>(out.length), "matrix output length");
        if (out.length >= 0 && out.bytes.count > static_cast<size_t>(out.length))
            VYKO_FUZZ_CHECK(out.bytes[static_cast<size_t>(out.length)] == 0, "matrix output without its zero byte");
    }
}

// ---- Data Matrix ------------------------------------------------------------

// u16 total (up to the largest symbol, a few beyond), u8 kind of ecCount,
// u8 wide (codewords from two bytes, values outside 0 .. 255 included), then
// the codewords.
inline void fuzzDataMatrixDecode(FuzzInput &in) {
    int32_t total = in.u16() % (DM_MAX_TOTAL_CODEWORDS + 8);
    uint8_t ecKind = in.byte();
    int32_t ecCount = ecKind < 0xf0 ? (total > 0 ? ecKind % (total + 1) : 0) : fuzzValue(in);
    bool wide = in.flag();
    std::vector<int32_t> codewords(static_cast<size_t>(total));
    for (int32_t &c : codewords) c = wide ? static_cast<int16_t>(in.u16()) : in.byte();
    HeapArray<uint8_t> output;
    int32_t length = -1;
    StatusCode status = decodeDataCodewords(codewords.data(), total, ecCount, output, length);
    VYKO_FUZZ_CHECK(status == STATUS_OK || status == STATUS_FAILED || status == STATUS_NO_MEMORY, "dm decode status");
    if (status == STATUS_OK) {
        VYKO_FUZZ_CHECK(length >= 0 && length <= DM_OUTPUT_CAPACITY, "dm decode length");
        VYKO_FUZZ_CHECK(output.count == static_cast<size_t>(DM_OUTPUT_CAPACITY), "dm decode buffer size");
    } else {
        VYKO_FUZZ_CHECK(output.count == 0 && length == 0, "dm decode failure leaves output");
    }
}

// GF(256) with x^8 + x^5 + x^3 + x^2 + 1, by shift and add: independent of
// the codec under test.
inline int32_t gf256Multiply(int32_t a, int32_t b) {
    int32_t product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) product ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x12d;
    }
    return product;
}

// Every block of a corrected symbol is a codeword: its polynomial (data then
// error correction codewords, the first the highest power) vanishes at
// alpha^1 .. alpha^ecPerBlock, alpha = 2.
inline bool dataMatrixBlocksAreCodewords(const std::vector<int32_t> &codewords, const SymbolSizeEntry &size) {
    for (int32_t b = 0; b < size.blocks; ++b) {
        std::vector<int32_t> block;
        for (int32_t i = b; i < size.dataCodewords; i += size.blocks) block.push_back(codewords[static_cast<size_t>(i)]);
        for (int32_t i = b; i < size.blocks * size.ecPerBlock; i += size.blocks)
            block.push_back(codewords[static_cast<size_t>(size.dataCodewords + i)]);
        int32_t root = 1;
        for (int32_t j = 1; j <= size.ecPerBlock; ++j) {
            root = gf256Multiply(root, 2);
            int32_t value = 0;
            for (int32_t c : block) value = gf256Multiply(value, root) ^ c;
            if (value != 0) return false;
        }
    }
    return true;
}

// u8 size index, u8 total kind (0: the size's own total, else a total read
// from two bytes), then the codewords one byte each.
inline void fuzzDataMatrixCorrect(FuzzInput &in) {
    const SymbolSizeEntry &size = DM_SYMBOL_SIZES[in.byte() % DM_SIZE_COUNT];
    int32_t total = in.byte() == 0 ? symbolTotalCodewords(size) : in.u16() % (DM_MAX_TOTAL_CODEWORDS + 8);
    std::vector<int32_t> codewords(static_cast<size_t>(total));
    for (int32_t &c : codewords) c = in.byte();
    std::vector<int32_t> before = codewords;
    StatusCode status = correctSymbolCodewords(codewords.data(), size, total);
    VYKO_FUZZ_CHECK(status == STATUS_OK || status == STATUS_FAILED || status == STATUS_NO_MEMORY, "dm correct status");
    for (int32_t c : codewords) VYKO_FUZZ_CHECK(c >= 0 && c <= 255, "dm correction wrote a value outside 0 .. 255");
    if (status == STATUS_OK) {
        // Correction changes at most ecPerBlock / 2 codewords of each block,
        // and what it leaves is a codeword.
        int32_t changed = 0;
        for (size_t i = 0; i < codewords.size(); ++i) changed += codewords[i] != before[i];
        VYKO_FUZZ_CHECK(changed <= size.blocks * (size.ecPerBlock / 2), "dm correction changed too many codewords");
        VYKO_FUZZ_CHECK(total == symbolTotalCodewords(size), "dm correction accepted a wrong total");
        if (total == symbolTotalCodewords(size))
            VYKO_FUZZ_CHECK(dataMatrixBlocksAreCodewords(codewords, size), "dm correction left a non-codeword");
    }
}

// ---- PDF417 -------------------------------------------------------------------

// Codewords from two bytes each, mostly 0 .. 928; a selector byte of 0xff
// gives any 16-bit value instead.
inline std::vector<int32_t> readPdf417Codewords(FuzzInput &in, size_t limit) {
    std::vector<int32_t> codewords;
    while (in.remaining() >= 2 && codewords.size() < limit) {
        uint16_t raw = in.u16();
        codewords.push_back(raw >= 0xff00 ? static_cast<int16_t>(in.u16()) : raw % PDF417_FIELD_SIZE);
    }
    return codewords;
}

// u8 flags (bit 0: the length descriptor counts all codewords), then the
// codewords.
inline void fuzzPdf417Decode(FuzzInput &in) {
    FuzzContext fc;
    if (fc.context == nullptr) return;
    bool fixLength = in.flag();
    std::vector<int32_t> codewords = readPdf417Codewords(in, 1000);
    if (fixLength && !codewords.empty()) codewords[0] = static_cast<int32_t>(codewords.size());
    DecodedSymbol symbol;
    StatusCode status = decodePdf417Data(symbol, codewords.empty() ? nullptr : codewords.data(),
                                         static_cast<int32_t>(codewords.size()));
    VYKO_FUZZ_CHECK(knownStatus(status), "pdf417 decode status");
    DecodeResult record{};
    resultTakeSymbol(record, symbol);
    checkRecord(record);
    if (status == STATUS_OK) VYKO_FUZZ_CHECK(record.symbology == VYKO_SYMBOLOGY_PDF417, "pdf417 record not filled");
    resultClear(&record);
}

// C(3^i) = 0 for i = 1 .. k, C(x) = sum of codewords[j] x^(n-1-j), in plain
// modular arithmetic.
inline bool pdf417IsCodeword(const std::vector<int32_t> &codewords, int32_t k) {
    int64_t root = 1;
    for (int32_t i = 1; i <= k; ++i) {
        root = root * 3 % PDF417_FIELD_SIZE;
        int64_t value = 0;
        for (int32_t c : codewords) value = (value * root + c) % PDF417_FIELD_SIZE;
        if (value != 0) return false;
    }
    return true;
}

// u8 level (-1 .. 9), u8 erasure count, the erasure indexes (u16 each, some
// outside the sequence), then the codewords.
inline void fuzzPdf417Correct(FuzzInput &in) {
    int32_t level = static_cast<int32_t>(in.byte() % 11) - 1;
    int32_t erasureCount = in.byte() % 64;
    std::vector<int32_t> erasures(static_cast<size_t>(erasureCount));
    for (int32_t &e : erasures) e = static_cast<int32_t>(in.u16() % 1000) - 4;
    std::vector<int32_t> codewords = readPdf417Codewords(in, PDF417_MAX_CODEWORDS + 8);
    std::vector<int32_t> before = codewords;
    StatusCode status = pdf417CorrectSymbol(codewords.empty() ? nullptr : codewords.data(),
                                            static_cast<int32_t>(codewords.size()), level,
                                            erasures.empty() ? nullptr : erasures.data(), erasureCount);
    VYKO_FUZZ_CHECK(status == STATUS_OK || status == STATUS_FAILED || status == STATUS_NO_MEMORY, "pdf417 ecc status");
    const int32_t k = pdf417CheckCodewordCount(level);
    if (status == STATUS_OK) {
        for (int32_t c : codewords) VYKO_FUZZ_CHECK(c >= 0 && c < PDF417_FIELD_SIZE, "pdf417 correction left a bad value");
        VYKO_FUZZ_CHECK(pdf417IsCodeword(codewords, k), "pdf417 correction left a non-codeword");
        // Each erasure and each error pair takes check codewords.
        int32_t changed = 0;
        for (size_t i = 0; i < codewords.size(); ++i) changed += codewords[i] != before[i];
        VYKO_FUZZ_CHECK(changed <= erasureCount + (k - erasureCount) / 2, "pdf417 correction changed too many");
    } else if (status == STATUS_FAILED && codewords != before) {
        // Only a corrected sequence whose length descriptor is wrong is
        // refused after changing it.
        VYKO_FUZZ_CHECK(pdf417IsCodeword(codewords, k) && !pdf417LengthDescriptorValid(codewords.data(),
                        static_cast<int32_t>(codewords.size()), k), "pdf417 correction changed a sequence it refused");
    }
}

// ---- Linear decoders ------------------------------------------------------------

constexpr uint32_t LINEAR_ENABLES[] = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE, VYKO_PROP_ITF_ENABLE,
                                       VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_EAN_ENABLE};
constexpr uint32_t LINEAR_OPTIONS[] = {
    VYKO_PROP_CODE128_APPEND_CHECK,   VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_FULL_ASCII,
    VYKO_PROP_CODE39_KEEP_CHECK,      VYKO_PROP_CODE39_KEEP_START_STOP, VYKO_PROP_ITF_VERIFY_CHECK,
    VYKO_PROP_ITF_KEEP_CHECK,         VYKO_PROP_CODABAR_VERIFY_CHECK, VYKO_PROP_CODABAR_KEEP_CHECK,
    VYKO_PROP_CODABAR_KEEP_START_STOP, VYKO_PROP_EAN_KEEP_CHECK,       VYKO_PROP_CODE39_CODE32,
};
constexpr int LINEAR_OPTION_COUNT = static_cast<int>(sizeof LINEAR_OPTIONS / sizeof LINEAR_OPTIONS[0]);
static_assert(LINEAR_OPTION_COUNT <= 16, "one bit of the u16 options field per linear option");
constexpr int32_t LINEAR_MAX_TOKENS = 4096;
constexpr int32_t LINEAR_CHARACTER_SLACK = 9; // the longest character, Code 39's nine elements

// The settings a decoder reads from its context.
inline void configureLinear(FuzzInput &in, FuzzContext &fc) {
    uint8_t enables = in.byte();
    if ((enables & 0x1f) == 0) enables = 0x1f;
    for (int i = 0; i < 5; ++i)
        if (enables & (1u << i)) vyko_Set(fc.handle, LINEAR_ENABLES[i], 1);
    uint16_t options = in.u16();
    for (int i = 0; i < LINEAR_OPTION_COUNT; ++i)
        if (options & (1u << i)) vyko_Set(fc.handle, LINEAR_OPTIONS[i], 1);
    uint8_t settings = in.byte();
    if (settings & 1) vyko_Set(fc.handle, VYKO_PROP_MAX_CHARACTERS, fuzzValue(in));
    if (settings & 2) vyko_Set(fc.handle, VYKO_PROP_QUIET_ZONE_TOLERANCE, fuzzValue(in));
    if (settings & 4) vyko_Set(fc.handle, VYKO_PROP_RESOLUTION_X, fuzzValue(in));
    else vyko_Set(fc.handle, VYKO_PROP_RESOLUTION_X, 200);
    // What the driver sets during a decode: bitonal input, the omni pass.
    fc.context->image->bitonal = (settings >> 3) & 1;
    fc.context->omniActive = (settings >> 4) & 1;
}

// Tokens as the tokenizer makes them: alternately dark and light, widths in
// thousandths of a pixel (two bytes each), end points along one row.
inline std::vector<ScanToken> readTokens(FuzzInput &in) {
    bool light = in.flag();
    int32_t y = in.u16() % 600;
    int64_t x = 0;
    std::vector<ScanToken> tokens;
    while (in.remaining() >= 2 && tokens.size() < static_cast<size_t>(LINEAR_MAX_TOKENS)) {
        int32_t width = in.u16();
        int32_t x0 = static_cast<int32_t>(x / 1000);
        x += width;
        int32_t x1 = std::max(x0, static_cast<int32_t>(x / 1000) - 1);
        tokens.push_back(ScanToken{x0, y, x1, y, TOKEN_KIND_RUN, light ? 1 : 0, width});
        light = !light;
    }
    return tokens;
}

// After a decode: the status is one a decoder returns, the consumed count
// lies within the tokens, a returned symbol is well formed and a failed
// decode returns none.
inline void checkLinearDecode(const DecodedSymbol &symbol, StatusCode status, int32_t tokenCount) {
    VYKO_FUZZ_CHECK(knownStatus(status), "linear decode status");
    if (status == STATUS_OK) {
        // A symbol whose tokens ran out before its stop pattern may count
        // the missing stop: its callers clamp the index, within one
        // character of the end.
        VYKO_FUZZ_CHECK(symbol.tokensUsed >= 0 && symbol.tokensUsed <= tokenCount + LINEAR_CHARACTER_SLACK,
                        "tokensUsed beyond the tokens");
        VYKO_FUZZ_CHECK(symbol.symbology != 0, "linear decode OK without a symbol");
        VYKO_FUZZ_CHECK(symbol.data.count >= 1 && symbol.data[symbol.data.count - 1] == 0,
                        "symbol data without its NUL");
    } else {
        VYKO_FUZZ_CHECK(symbol.symbology == 0 && symbol.data.data == nullptr, "failed linear decode left a symbol");
    }
}

// One decoder of the descriptor table, called as the scanline engine calls
// it: the tokens start behind the row's start pattern (and a few tokens
// more), the request carries the row's start code and direction.
// u8 row, u8 extra lead tokens, the settings, the tokens.
inline void fuzzLinearDecoder(FuzzInput &in) {
    FuzzContext fc;
    if (fc.context == nullptr) return;
    const LinearSymbologyDescriptor &row = LINEAR_DESCRIPTORS[in.byte() % LINEAR_DESCRIPTOR_COUNT];
    int32_t dataIndex = row.startElements + in.byte() % 8;
    configureLinear(in, fc);
    std::vector<ScanToken> tokens = readTokens(in);
    int32_t count = static_cast<int32_t>(tokens.size()) - dataIndex;
    if (count <= 0) return;
    DecodeRequest request{0, row.startCode, row.direction, dataIndex};
    DecodedSymbol symbol;
    StatusCode status = row.decode(*fc.context, tokens.data() + dataIndex, count, request, symbol);
    checkLinearDecode(symbol, status, count);
}

// The dispatcher over a whole line, every candidate decoded, as on a scanline.
inline void fuzzLinearDispatch(FuzzInput &in) {
    FuzzContext fc;
    if (fc.context == nullptr) return;
    configureLinear(in, fc);
    std::vector<ScanToken> tokens = readTokens(in);
    const int32_t count = static_cast<int32_t>(tokens.size());
    ScanCandidate candidate{};
    for (int budget = 0; budget < 2 * LINEAR_MAX_TOKENS; ++budget) {
        if (!dispatchNextCandidate(*fc.context, count, tokens.data(), candidate)) break;
        VYKO_FUZZ_CHECK(candidate.decode != nullptr && candidate.dataIndex > 0 && candidate.dataIndex <= count,
                        "dispatched candidate outside the tokens");
        VYKO_FUZZ_CHECK(candidate.nextRow >= 1 && candidate.nextRow <= LINEAR_DESCRIPTOR_COUNT, "candidate row");
        if (candidate.decode == nullptr || candidate.dataIndex <= 0 || candidate.dataIndex > count) break;
        DecodeRequest request{0, candidate.startCode, candidate.direction, candidate.dataIndex};
        DecodedSymbol symbol;
        StatusCode status = candidate.decode(*fc.context, tokens.data() + candidate.dataIndex,
                                             count - candidate.dataIndex, request, symbol);
        checkLinearDecode(symbol, status, count - candidate.dataIndex);
    }
}

// ---- Selection ------------------------------------------------------------------

using CodewordTarget = void (*)(FuzzInput &in);
constexpr CodewordTarget CODEWORD_TARGETS[] = {
    fuzzQrBitstream, fuzzQrMatrix,     fuzzDataMatrixDecode, fuzzDataMatrixCorrect,
    fuzzPdf417Decode, fuzzPdf417Correct, fuzzLinearDecoder,   fuzzLinearDispatch,
};
constexpr int CODEWORD_TARGET_COUNT = static_cast<int>(sizeof CODEWORD_TARGETS / sizeof CODEWORD_TARGETS[0]);

inline int runCodewordsInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const long liveBefore = allocationsLive();
    CODEWORD_TARGETS[in.byte() % CODEWORD_TARGET_COUNT](in);
    VYKO_FUZZ_CHECK(allocationsLive() == liveBefore, "engine blocks still live after the decoder returned");
    return 0;
}

} // namespace vyko::fuzz
