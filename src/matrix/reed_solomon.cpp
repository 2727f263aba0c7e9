// Errors-only Reed-Solomon decoding: syndromes, Berlekamp-Massey for the
// error locator, Chien search for its roots and Forney's formula for the
// error values. Every field operation goes through the exp and log tables.
#include "matrix/reed_solomon.h"

#include <algorithm>
#include <cstddef>

#include "core/memory.h"

namespace vyko {

namespace {

constexpr int32_t RS_ORDER = 255; // multiplicative order of alpha
constexpr int32_t RS_WORK_ARRAYS = 8; // arrays of parityCount + 1 entries

int32_t modOrder(int64_t e) {
    int64_t r = e % RS_ORDER;
    return static_cast<int32_t>(r < 0 ? r + RS_ORDER : r);
}

// e mod 255 for 0 <= e < 510: a sum of two exponents.
int32_t reduced(int32_t e) { return e >= RS_ORDER ? e - RS_ORDER : e; }

int32_t alphaPower(const RsCodec &c, int64_t e) { return c.expTable[modOrder(e)]; }

int32_t gfMultiply(const RsCodec &c, int32_t a, int32_t b) {
    if (a == 0 || b == 0) return 0;
    return c.expTwice[c.logTable[a] + c.logTable[b]];
}

// b must not be 0.
int32_t gfDivide(const RsCodec &c, int32_t a, int32_t b) {
    if (a == 0) return 0;
    return c.expTwice[c.logTable[a] - c.logTable[b] + RS_ORDER];
}

bool isFieldPolynomial(const int32_t *coefficients) {
    for (int32_t i = 0; i <= RS_SYMBOL_BITS; ++i)
        if (coefficients[i] != 0 && coefficients[i] != 1) return false;
    return coefficients[RS_SYMBOL_BITS] == 1;
}

// Bit i the coefficient of x^i.
int32_t polynomialBitsOf(const int32_t *coefficients) {
    int32_t bits = 0;
    for (int32_t i = 0; i <= RS_SYMBOL_BITS; ++i) bits |= coefficients[i] != 0 ? 1 << i : 0;
    return bits;
}

// The powers of alpha = x and their logs, for the codecs and the root
// product tables alike.
struct FieldTables {
    int32_t exp[RS_FIELD_SIZE]; // exp[255] = 0
    int32_t log[RS_FIELD_SIZE]; // log[0] = RS_LOG_ZERO
    bool primitive;             // the powers run through all 255 non-zero elements
};

// Shift-register construction: each power is the one before times x,
// reduced by the polynomial (of degree 8, bit 8 set).
constexpr FieldTables makeFieldTables(int32_t polynomialBits) {
    FieldTables t{};
    bool seen[RS_FIELD_SIZE] = {};
    t.primitive = true;
    for (int32_t i = 0, x = 1; i < RS_ORDER; ++i) {
        t.exp[i] = x;
        t.log[x] = i;
        if (x == 0 || seen[x]) t.primitive = false;
        seen[x] = true;
        x <<= 1;
        if ((x & RS_FIELD_SIZE) != 0) x ^= polynomialBits;
    }
    t.exp[RS_ORDER] = 0;
    t.log[0] = RS_LOG_ZERO;
    return t;
}

// False when the polynomial is not primitive.
bool buildFieldTables(RsCodec &c, int32_t polynomialBits) {
    const FieldTables t = makeFieldTables(polynomialBits);
    if (!t.primitive) return false;
    for (int32_t i = 0; i < RS_FIELD_SIZE; ++i) {
        c.expTable[i] = t.exp[i];
        c.logTable[i] = t.log[i];
    }
    for (int32_t i = 0; i < 2 * RS_FIELD_SIZE - 2; ++i) c.expTwice[i] = c.expTable[i % RS_ORDER];
    return true;
}

void assignWorkArrays(RsCodec &c, int32_t *work) {
    const std::size_t size = static_cast<std::size_t>(c.parityCount) + 1;
    int32_t **arrays[RS_WORK_ARRAYS] = {&c.syndromes, &c.lambda,    &c.previous, &c.scratch,
                                        &c.omega,     &c.roots,     &c.positions, &c.registers};
    for (int32_t **array : arrays) {
        *array = work;
        work += size;
    }
}

constexpr int32_t RS_SYNDROME_LANES = 4; // syndromes taken through a block together
// Root product tables for the two codes in use: x^8 + x^4 + x^3 + x^2 + 1
// from alpha^0 (QR Code) and x^8 + x^5 + x^3 + x^2 + 1 from alpha^1 (Data
// Matrix), for up to RS_PRODUCT_ROOTS syndromes (the most parity a block of
// either has is 68).
constexpr int32_t RS_PRODUCT_ROOTS = 68;

struct RootProductTable {
    int32_t polynomialBits; // the field polynomial, bit i the coefficient of x^i
    int32_t firstRoot;
    uint8_t products[RS_PRODUCT_ROOTS * RS_FIELD_SIZE];
};

constexpr RootProductTable makeRootProducts(int32_t polynomialBits, int32_t firstRoot) {
    RootProductTable table{polynomialBits, firstRoot, {}};
    const FieldTables field = makeFieldTables(polynomialBits);
    for (int32_t r = 0; r < RS_PRODUCT_ROOTS; ++r)
        for (int32_t v = 1; v < RS_FIELD_SIZE; ++v)
            table.products[r * RS_FIELD_SIZE + v] =
                static_cast<uint8_t>(field.exp[(field.log[v] + firstRoot + r) % RS_ORDER]);
    return table;
}

constexpr RootProductTable RS_ROOT_PRODUCTS[] = {makeRootProducts(0x11D, 0), makeRootProducts(0x12D, 1)};

constexpr int32_t productRows(int32_t parityCount) {
    return (parityCount + RS_SYNDROME_LANES - 1) / RS_SYNDROME_LANES * RS_SYNDROME_LANES;
}

const uint8_t *rootProductsFor(int32_t polynomialBits, int32_t firstRoot, int32_t parityCount) {
    if (productRows(parityCount) > RS_PRODUCT_ROOTS) return nullptr;
    for (const RootProductTable &table : RS_ROOT_PRODUCTS)
        if (table.polynomialBits == polynomialBits && table.firstRoot == firstRoot) return table.products;
    return nullptr;
}

// One Horner step of a lane: s * alpha^root + b, by the tables or by the
// root products (row: the lane's row of them).
struct LogStep {
    const RsCodec &c;
    int32_t operator()(int32_t s, int32_t root, const uint8_t *) const {
        return s != 0 ? c.expTwice[c.logTable[s] + root] : 0;
    }
};
struct ProductStep {
    int32_t operator()(int32_t s, int32_t, const uint8_t *row) const { return row[s]; }
};

// S_i = r(alpha^(b + i - 1)) for i = 1..p by Horner's rule from the highest
// non-zero coefficient down (a shortened block's zero top costs nothing);
// true when any is non-zero. Four syndromes go through the block together:
// each step of one waits on its previous step, four independent ones
// overlap.
template <typename Step>
bool computeSyndromesBy(RsCodec &c, const int32_t *block, int32_t top, Step step) {
    bool any = false;
    for (int32_t i = 1; i <= c.parityCount; i += RS_SYNDROME_LANES) {
        int32_t root[RS_SYNDROME_LANES], s[RS_SYNDROME_LANES] = {};
        const uint8_t *rows[RS_SYNDROME_LANES];
        for (int32_t k = 0; k < RS_SYNDROME_LANES; ++k) {
            root[k] = (c.firstRoot + i - 1 + k) % RS_ORDER;
            rows[k] = c.rootProducts != nullptr ? c.rootProducts + static_cast<std::size_t>(i - 1 + k) * RS_FIELD_SIZE
                                                : nullptr;
        }
        for (int32_t j = top; j >= 0; --j)
            for (int32_t k = 0; k < RS_SYNDROME_LANES; ++k) s[k] = step(s[k], root[k], rows[k]) ^ block[j];
        for (int32_t k = 0; k < RS_SYNDROME_LANES && i + k <= c.parityCount; ++k) {
            c.syndromes[i + k] = s[k];
            any = any || s[k] != 0;
        }
    }
    return any;
}

// Block entries must be 0 to 255.
bool computeSyndromes(RsCodec &c, const int32_t *block) {
    int32_t top = RS_BLOCK_LENGTH - 1;
    while (top >= 0 && block[top] == 0) --top;
    if (top < 0) return false;
    if (c.rootProducts == nullptr) return computeSyndromesBy(c, block, top, LogStep{c});
    return computeSyndromesBy(c, block, top, ProductStep{});
}

// B := x * B. Its top coefficient drops out: at step r, x * B has degree at
// most r, and the B left after the last step is not used.
void shiftUp(int32_t *poly, int32_t p) {
    for (int32_t i = p; i > 0; --i) poly[i] = poly[i - 1];
    poly[0] = 0;
}

int32_t degreeOf(const int32_t *poly, int32_t p) {
    int32_t degree = p;
    while (degree > 0 && poly[degree] == 0) --degree;
    return degree;
}

// Berlekamp-Massey: the shortest error locator Lambda consistent with the
// syndromes, of degree at most p. Before step r Lambda and B have degree at
// most r - 1, and after it at most r: each step works on the coefficients
// up to r only, the higher ones being zero throughout.
void findErrorLocator(RsCodec &c) {
    const int32_t p = c.parityCount;
    int32_t *lambda = c.lambda;
    int32_t *b = c.previous;
    int32_t *t = c.scratch;
    for (int32_t i = 0; i <= p; ++i) lambda[i] = b[i] = 0;
    lambda[0] = b[0] = 1;
    int32_t length = 0;
    for (int32_t r = 1; r <= p; ++r) {
        const int32_t top = r < p ? r : p;
        int32_t delta = 0;
        for (int32_t i = 0; i < r; ++i) delta ^= gfMultiply(c, lambda[i], c.syndromes[r - i]);
        if (delta == 0) {
            shiftUp(b, top);
            continue;
        }
        t[0] = lambda[0];
        for (int32_t i = 1; i <= top; ++i) t[i] = lambda[i] ^ gfMultiply(c, delta, b[i - 1]);
        if (2 * length <= r - 1) {
            length = r - length;
            for (int32_t i = 0; i <= top; ++i) b[i] = gfDivide(c, lambda[i], delta);
        } else {
            shiftUp(b, top);
        }
        for (int32_t i = 0; i <= top; ++i) lambda[i] = t[i];
    }
}

// Chien search over alpha^from .. alpha^255; root alpha^i marks position
// 255 - i, so from = 256 - length searches positions 0 to length - 1 only.
// Returns the number of roots (never more than the degree, which bounds the
// root arrays).
int32_t findRoots(RsCodec &c, int32_t degree, int32_t from) {
    for (int32_t j = 0; j <= degree; ++j) {
        const int32_t log = c.logTable[c.lambda[j]];
        c.registers[j] = log == RS_LOG_ZERO ? RS_LOG_ZERO : modOrder(log + int64_t{j} * (from - 1));
    }
    int32_t count = 0;
    for (int32_t i = from; i <= RS_ORDER; ++i) {
        int32_t value = 0;
        for (int32_t j = 0; j <= degree; ++j) {
            if (c.registers[j] == RS_LOG_ZERO) continue;
            c.registers[j] = reduced(c.registers[j] + j);
            value ^= c.expTable[c.registers[j]];
        }
        if (value != 0) continue;
        if (count == degree) return degree + 1; // more roots than degree: not a locator
        c.roots[count] = i;
        c.positions[count] = RS_ORDER - i;
        ++count;
    }
    return count;
}

// Omega(x) = S(x) * Lambda(x) mod x^p with S(x) = S_1 + S_2 x + ...
void computeEvaluator(RsCodec &c) {
    for (int32_t k = 0; k < c.parityCount; ++k) {
        int32_t sum = 0;
        for (int32_t j = 0; j <= k; ++j) sum ^= gfMultiply(c, c.lambda[j], c.syndromes[k - j + 1]);
        c.omega[k] = sum;
    }
}

int32_t evaluateAt(const RsCodec &c, const int32_t *poly, int32_t count, int32_t i) {
    int32_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum ^= gfMultiply(c, poly[k], alphaPower(c, static_cast<int64_t>(i) * k));
    return sum;
}

// Lambda'(alpha^i): in characteristic 2 only the odd terms survive,
// Lambda_(j+1) x^j for even j up to min(degree, p - 1).
int32_t locatorDerivativeAt(const RsCodec &c, int32_t degree, int32_t i) {
    int32_t top = degree < c.parityCount - 1 ? degree : c.parityCount - 1;
    top &= ~1;
    int32_t sum = 0;
    for (int32_t j = 0; j <= top; j += 2)
        sum ^= gfMultiply(c, c.lambda[j + 1], alphaPower(c, static_cast<int64_t>(i) * j));
    return sum;
}

// Forney: error value Omega(X^-1) X^(1 - b) / Lambda'(X^-1) at each root
// X^-1 = alpha^i, from the last root found to the first.
bool correctErrors(RsCodec &c, int32_t *block, int32_t count, int32_t degree) {
    for (int32_t idx = count - 1; idx >= 0; --idx) {
        int32_t i = c.roots[idx];
        int32_t numerator = gfMultiply(c, evaluateAt(c, c.omega, c.parityCount, i),
                                       alphaPower(c, static_cast<int64_t>(i) * (c.firstRoot - 1)));
        int32_t denominator = locatorDerivativeAt(c, degree, i);
        if (denominator == 0) return false;
        if (numerator != 0) block[c.positions[idx]] ^= gfDivide(c, numerator, denominator);
    }
    return true;
}

} // namespace

RsCodec *rsCreate(const int32_t *fieldPolynomial, int32_t parityCount, int32_t firstRoot) {
    if (fieldPolynomial == nullptr || !isFieldPolynomial(fieldPolynomial)) return nullptr;
    if (parityCount < 1 || parityCount > RS_BLOCK_LENGTH - 1) return nullptr;
    const std::size_t workEntries = RS_WORK_ARRAYS * (static_cast<std::size_t>(parityCount) + 1);
    auto *c = static_cast<RsCodec *>(allocateZeroed(sizeof(RsCodec) + workEntries * sizeof(int32_t)));
    if (c == nullptr) return nullptr;
    c->n = RS_BLOCK_LENGTH;
    c->m = RS_SYMBOL_BITS;
    c->k = RS_BLOCK_LENGTH - parityCount;
    c->parityCount = parityCount;
    c->firstRoot = modOrder(firstRoot); // alpha^b only depends on b mod 255
    const int32_t polynomialBits = polynomialBitsOf(fieldPolynomial);
    if (!buildFieldTables(*c, polynomialBits)) {
        release(c);
        return nullptr;
    }
    assignWorkArrays(*c, reinterpret_cast<int32_t *>(c + 1));
    c->rootProducts = rootProductsFor(polynomialBits, c->firstRoot, parityCount);
    return c;
}

void rsDestroy(RsCodec *codec) { release(codec); }

namespace {

// rsDecode with the Chien search from alpha^from on.
int32_t decodeBlock(RsCodec &c, int32_t *block, int32_t from) {
    for (int32_t j = 0; j < RS_BLOCK_LENGTH; ++j)
        if (block[j] < 0 || block[j] >= RS_FIELD_SIZE) return -1;
    if (!computeSyndromes(c, block)) return 0;
    findErrorLocator(c);
    int32_t degree = degreeOf(c.lambda, c.parityCount);
    // Non-zero syndromes with no error located cannot be corrected either.
    if (degree == 0) return -1;
    // p syndromes locate at most floor(p / 2) errors: a longer locator (which
    // may still have as many roots, in a short block) names no codeword
    // within the code's reach, and correcting by it would miscorrect.
    if (2 * degree > c.parityCount) return -1;
    int32_t count = findRoots(c, degree, from);
    if (count != degree) return -1;
    computeEvaluator(c);
    if (!correctErrors(c, block, count, degree)) return -1;
    return count;
}

} // namespace

int32_t rsDecode(RsCodec *codec, int32_t *block) {
    if (codec == nullptr || block == nullptr) return -1;
    return decodeBlock(*codec, block, 1);
}

int32_t rsDecodeShortened(RsCodec *codec, int32_t *block, int32_t length) {
    if (codec == nullptr || block == nullptr) return -1;
    // With the unused entries zero, a locator whose roots do not all name
    // used positions is refused either way: the search need not look past
    // them. (At a root the error value is never zero, or a shorter locator
    // would explain the syndromes, so every root would change its entry.)
    bool unusedZero = length >= 1 && length < RS_BLOCK_LENGTH;
    for (int32_t j = std::max(length, 0); unusedZero && j < RS_BLOCK_LENGTH; ++j) unusedZero = block[j] == 0;
    int32_t corrected = decodeBlock(*codec, block, unusedZero ? RS_ORDER + 1 - length : 1);
    if (corrected <= 0) return corrected;
    for (int32_t j = length < 0 ? 0 : length; j < 255; ++j)
        if (block[j] != 0) return -1;
    return corrected;
}

RsCodec *rsCachedCodec(RsCodecCache &cache, const int32_t *fieldPolynomial, int32_t parityCount, int32_t firstRoot) {
    for (RsCodecHolder &holder : cache.codecs)
        if (holder && holder.get()->parityCount == parityCount) return holder.get();
    RsCodec *codec = rsCreate(fieldPolynomial, parityCount, firstRoot);
    if (codec == nullptr) return nullptr;
    RsCodecHolder &slot = cache.codecs[cache.next];
    cache.next = (cache.next + 1) % RsCodecCache::SLOTS;
    rsDestroy(slot.codec);
    slot.codec = codec;
    return codec;
}

} // namespace vyko
