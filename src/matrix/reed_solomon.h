// Reed-Solomon error correction over GF(256), shared by the matrix
// symbologies: a codec for one field polynomial, parity count and first
// generator root, and a decoder that corrects one block of up to 255 symbols
// in place (errors only, no erasures).
#pragma once

#include <cstdint>

namespace vyko {

constexpr int32_t RS_BLOCK_LENGTH = 255; // symbols of a full block
constexpr int32_t RS_SYMBOL_BITS = 8;
constexpr int32_t RS_FIELD_SIZE = 256;
constexpr int32_t RS_LOG_ZERO = 255; // log-table marker of the element 0

// One heap block: this record followed by its work arrays, so that decoding
// allocates nothing.
struct RsCodec {
    int32_t n;           // 255
    int32_t m;           // 8
    int32_t k;           // 255 - parityCount
    int32_t firstRoot;   // roots alpha^firstRoot .. alpha^(firstRoot + parityCount - 1)
    int32_t parityCount; // n - k
    int32_t expTable[RS_FIELD_SIZE]; // alpha^i in polynomial form; expTable[255] = 0
    int32_t logTable[RS_FIELD_SIZE]; // inverse of expTable; logTable[0] = RS_LOG_ZERO
    // alpha^(i mod 255) for i up to 509: the exponent of a product or a
    // quotient, a sum or difference (plus 255) of two logs, needs no
    // reduction.
    int32_t expTwice[2 * RS_FIELD_SIZE - 2];
    // Work arrays inside the same block.
    int32_t *syndromes; // parityCount + 1: S_1 .. S_p at 1 .. p
    int32_t *lambda;    // parityCount + 1: error locator
    int32_t *previous;  // parityCount + 1: Berlekamp-Massey's B
    int32_t *scratch;   // parityCount + 1: Berlekamp-Massey's T
    int32_t *omega;     // parityCount + 1: error evaluator
    int32_t *roots;     // parityCount + 1: exponents i of the roots alpha^i
    int32_t *positions; // parityCount + 1: block index of each root
    int32_t *registers; // parityCount + 1: Chien search terms
    // Products by each syndrome's root, x * alpha^(firstRoot + i) at
    // [i * 256 + x], for the fields and first roots of QR Code and Data
    // Matrix (a table built with the program); null for any other.
    const uint8_t *rootProducts;
};

// fieldPolynomial: the nine coefficients (0 or 1) of x^0 .. x^8. QR Code
// uses x^8 + x^4 + x^3 + x^2 + 1 with firstRoot 0, Data Matrix x^8 + x^5 +
// x^3 + x^2 + 1 with firstRoot 1. Returns null when the allocation fails,
// parityCount is not 1 to 254, or the polynomial is not a primitive one of
// degree 8 (its powers of x would not run through the whole field).
// Release with rsDestroy (or vyko::release).
RsCodec *rsCreate(const int32_t *fieldPolynomial, int32_t parityCount, int32_t firstRoot);
void rsDestroy(RsCodec *codec);

// block: 255 entries, entry j the coefficient of x^j (0 to 255); a shortened
// block leaves its unused high entries 0. Returns 0 for a codeword, the
// number of corrected symbols after correcting in place, or -1 when the
// block is uncorrectable (some symbols may then already have been changed)
// or holds a value outside 0 to 255 (then nothing is changed).
int32_t rsDecode(RsCodec *codec, int32_t *block);

// rsDecode for a shortened block whose coefficients from `length` on are
// zero: a "correction" that lands there is a miscorrection into another
// codeword of the full-length code, and the block is reported uncorrectable.
int32_t rsDecodeShortened(RsCodec *codec, int32_t *block, int32_t length);

// Owns one codec; destroys it on scope exit.
struct RsCodecHolder {
    RsCodec *codec = nullptr;
    RsCodecHolder() = default;
    explicit RsCodecHolder(RsCodec *owned) : codec(owned) {}
    RsCodecHolder(const RsCodecHolder &) = delete;
    RsCodecHolder &operator=(const RsCodecHolder &) = delete;
    ~RsCodecHolder() { rsDestroy(codec); }
    RsCodec *get() const { return codec; }
    explicit operator bool() const { return codec != nullptr; }
};

// The codecs of one field kept by parity count across the blocks and grids
// of a decode, a few at a time (a symbol's blocks share one or two counts).
struct RsCodecCache {
    static constexpr int32_t SLOTS = 4;
    RsCodecHolder codecs[SLOTS];
    int32_t next = 0; // the slot a new codec takes
};

// The cache's codec for a parity count, or a new one of the field in the
// next slot (replacing the oldest); null when it cannot be made. A cache
// serves one field and first root only.
RsCodec *rsCachedCodec(RsCodecCache &cache, const int32_t *fieldPolynomial, int32_t parityCount, int32_t firstRoot);

} // namespace vyko
