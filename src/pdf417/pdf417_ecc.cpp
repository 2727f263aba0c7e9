// Errors-and-erasures Reed-Solomon decoding over GF(929): syndromes by
// Horner's rule, Berlekamp-Massey started from the erasure locator, Chien
// search over the symbol's positions and Forney's formula for the values. The
// corrected sequence is checked once more against the syndromes before it is
// kept, so a decode beyond capacity cannot hand on a sequence that is no
// codeword.
#include "pdf417/pdf417_ecc.h"

#include <array>
#include <cstddef>

#include "core/memory.h"

namespace vyko {

namespace {

constexpr int32_t GF_ORDER = PDF417_FIELD_SIZE - 1; // multiplicative order of 3
constexpr int32_t GF_GENERATOR = 3;

struct Gf929Tables {
    std::array<int32_t, GF_ORDER> exp; // 3^i
    std::array<int32_t, PDF417_FIELD_SIZE> log; // log[0] unused
};

constexpr Gf929Tables buildGf929Tables() {
    Gf929Tables t{};
    int32_t value = 1;
    for (int32_t i = 0; i < GF_ORDER; ++i) {
        t.exp[i] = value;
        t.log[value] = i;
        value = value * GF_GENERATOR % PDF417_FIELD_SIZE;
    }
    return t;
}

constexpr Gf929Tables GF929 = buildGf929Tables();

int32_t gfAdd(int32_t a, int32_t b) { return (a + b) % PDF417_FIELD_SIZE; }
int32_t gfSub(int32_t a, int32_t b) { return (a - b + PDF417_FIELD_SIZE) % PDF417_FIELD_SIZE; }

int32_t gfMul(int32_t a, int32_t b) {
    if (a == 0 || b == 0) return 0;
    return GF929.exp[(GF929.log[a] + GF929.log[b]) % GF_ORDER];
}

// a must not be 0.
int32_t gfInverse(int32_t a) { return GF929.exp[(GF_ORDER - GF929.log[a]) % GF_ORDER]; }

// 3^e for any integer e.
int32_t gfPow3(int64_t e) {
    int64_t r = e % GF_ORDER;
    return GF929.exp[static_cast<std::size_t>(r < 0 ? r + GF_ORDER : r)];
}

int32_t polyEval(const int32_t *p, int32_t degree, int32_t x) {
    int32_t acc = 0;
    for (int32_t i = degree; i >= 0; --i) acc = gfAdd(gfMul(acc, x), p[i]);
    return acc;
}

int32_t polyDegree(const int32_t *p, int32_t maxDegree) {
    int32_t d = maxDegree;
    while (d > 0 && p[d] == 0) --d;
    return d;
}

// Work arrays of one correction, each k + 2 entries, in one block.
struct RsWork {
    HeapArray<int32_t> block;
    int32_t *syndromes; // S_1 .. S_k at 1 .. k
    int32_t *lambda;    // error-and-erasure locator
    int32_t *previous;  // Berlekamp-Massey's B
    int32_t *scratch;   // Berlekamp-Massey's T
    int32_t *omega;     // error evaluator
    int32_t *positions; // sequence index of each root
    int32_t *values;    // error value at each root
};

bool allocateWork(RsWork &w, int32_t k) {
    constexpr int32_t ARRAYS = 7;
    const std::size_t size = static_cast<std::size_t>(k) + 2;
    if (!w.block.allocate(size * ARRAYS)) return false;
    int32_t **arrays[ARRAYS] = {&w.syndromes, &w.omega, &w.lambda, &w.previous,
                                &w.scratch,   &w.positions, &w.values};
    for (int32_t i = 0; i < ARRAYS; ++i) *arrays[i] = w.block.data + size * static_cast<std::size_t>(i);
    return true;
}

bool argumentsValid(const int32_t *codewords, int32_t n, int32_t k, const int32_t *erasures,
                    int32_t erasureCount) {
    if (codewords == nullptr || k < 1 || k > PDF417_MAX_CHECK_CODEWORDS) return false;
    if (n <= k || n > PDF417_MAX_CODEWORDS) return false;
    if (erasureCount < 0 || erasureCount > k || (erasureCount > 0 && erasures == nullptr)) return false;
    for (int32_t j = 0; j < n; ++j)
        if (codewords[j] < 0 || codewords[j] >= PDF417_FIELD_SIZE) return false;
    for (int32_t e = 0; e < erasureCount; ++e)
        if (erasures[e] < 0 || erasures[e] >= n) return false;
    return true;
}

// S_i = sum of c_j * 3^(i (n - j)) for i = 1 .. k; true when all are zero.
bool computeSyndromes(const int32_t *codewords, int32_t n, int32_t k, int32_t *syndromes) {
    bool allZero = true;
    for (int32_t i = 1; i <= k; ++i) {
        const int32_t root = gfPow3(i);
        int32_t acc = 0;
        for (int32_t j = 0; j < n; ++j) acc = gfMul(gfAdd(acc, codewords[j]), root);
        syndromes[i] = acc;
        if (acc != 0) allZero = false;
    }
    return allZero;
}

// Lambda := product of (1 - X_e x) over the erasures, X_e = 3^(n - j_e).
void initErasureLocator(int32_t *lambda, int32_t n, const int32_t *erasures, int32_t erasureCount) {
    lambda[0] = 1;
    for (int32_t e = 0; e < erasureCount; ++e) {
        const int32_t x = gfPow3(n - erasures[e]);
        lambda[e + 1] = 0;
        for (int32_t i = e + 1; i >= 1; --i) lambda[i] = gfSub(lambda[i], gfMul(x, lambda[i - 1]));
    }
}

// Berlekamp-Massey with e erasures already in lambda; returns L, or -1 when
// the locator's degree disagrees with it (more errors than the code can
// locate).
int32_t berlekampMassey(RsWork &w, int32_t k, int32_t e) {
    int32_t *lambda = w.lambda, *b = w.previous, *t = w.scratch;
    const int32_t *s = w.syndromes;
    for (int32_t i = 0; i <= k; ++i) b[i] = lambda[i];
    int32_t length = e;
    for (int32_t r = e + 1; r <= k; ++r) {
        int32_t delta = 0;
        for (int32_t i = 0; i <= length && i < r; ++i) delta = gfAdd(delta, gfMul(lambda[i], s[r - i]));
        for (int32_t i = k; i >= 1; --i) b[i] = b[i - 1];
        b[0] = 0;
        if (delta == 0) continue;
        for (int32_t i = 0; i <= k; ++i) t[i] = gfSub(lambda[i], gfMul(delta, b[i]));
        if (2 * length <= r + e - 1) {
            const int32_t inverse = gfInverse(delta);
            for (int32_t i = 0; i <= k; ++i) b[i] = gfMul(lambda[i], inverse);
            length = r + e - length;
        }
        for (int32_t i = 0; i <= k; ++i) lambda[i] = t[i];
    }
    return polyDegree(lambda, k) == length ? length : -1;
}

// Chien search: Lambda(3^-t) = 0 marks an error at index n - t. False unless
// exactly `length` roots lie on the symbol's positions.
bool findErrorPositions(RsWork &w, int32_t n, int32_t length) {
    int32_t found = 0;
    for (int32_t t = 1; t <= n; ++t) {
        if (polyEval(w.lambda, length, gfPow3(-t)) != 0) continue;
        if (found == length) return false;
        w.positions[found++] = n - t;
    }
    return found == length;
}

// Forney: e = -Omega(X^-1) / Lambda'(X^-1) with Omega = S(x) Lambda(x) mod
// x^k, S(x) = S_1 + S_2 x + ...; false on a repeated root.
bool computeErrorValues(RsWork &w, int32_t n, int32_t k, int32_t length) {
    for (int32_t i = 0; i < k; ++i) {
        int32_t acc = 0;
        for (int32_t j = 0; j <= i && j <= length; ++j)
            acc = gfAdd(acc, gfMul(w.syndromes[i - j + 1], w.lambda[j]));
        w.omega[i] = acc;
    }
    for (int32_t r = 0; r < length; ++r) {
        const int32_t xInverse = gfPow3(-(n - w.positions[r]));
        int32_t derivative = 0;
        for (int32_t i = length; i >= 1; --i)
            derivative = gfAdd(gfMul(derivative, xInverse), gfMul(i % PDF417_FIELD_SIZE, w.lambda[i]));
        if (derivative == 0) return false;
        const int32_t numerator = polyEval(w.omega, k - 1, xInverse);
        w.values[r] = gfSub(0, gfMul(numerator, gfInverse(derivative)));
    }
    return true;
}

// Applies the corrections, keeps them when the syndromes vanish, otherwise
// restores the sequence.
bool applyCorrections(RsWork &w, int32_t *codewords, int32_t n, int32_t k, int32_t length) {
    for (int32_t r = 0; r < length; ++r) {
        int32_t &c = codewords[w.positions[r]];
        const int32_t corrected = gfSub(c, w.values[r]);
        w.values[r] = c; // the original, for restoring
        c = corrected;
    }
    if (computeSyndromes(codewords, n, k, w.syndromes)) return true;
    for (int32_t r = 0; r < length; ++r) codewords[w.positions[r]] = w.values[r];
    return false;
}

} // namespace

int32_t pdf417CheckCodewordCount(int32_t ecLevel) {
    if (ecLevel < 0 || ecLevel > PDF417_MAX_EC_LEVEL) return -1;
    return 2 << ecLevel;
}

int32_t pdf417ErasureLimit(int32_t ecLevel) {
    const int32_t k = pdf417CheckCodewordCount(ecLevel);
    return k > 4 ? k - 4 : 0;
}

int32_t correctCodewords929(int32_t *codewords, int32_t n, int32_t k, const int32_t *erasures,
                            int32_t erasureCount) {
    if (!argumentsValid(codewords, n, k, erasures, erasureCount)) return PDF417_RS_UNCORRECTABLE;
    RsWork w{};
    if (!allocateWork(w, k)) return PDF417_RS_NO_MEMORY;
    if (computeSyndromes(codewords, n, k, w.syndromes)) return 0;
    initErasureLocator(w.lambda, n, erasures, erasureCount);
    const int32_t length = berlekampMassey(w, k, erasureCount);
    if (length < 0 || !findErrorPositions(w, n, length)) return PDF417_RS_UNCORRECTABLE;
    if (!computeErrorValues(w, n, k, length)) return PDF417_RS_UNCORRECTABLE;
    if (!applyCorrections(w, codewords, n, k, length)) return PDF417_RS_UNCORRECTABLE;
    return length;
}

bool pdf417LengthDescriptorValid(const int32_t *codewords, int32_t n, int32_t k) {
    return codewords != nullptr && n > k && codewords[0] == n - k;
}

StatusCode pdf417CorrectSymbol(int32_t *codewords, int32_t n, int32_t ecLevel, const int32_t *erasures,
                               int32_t erasureCount) {
    const int32_t k = pdf417CheckCodewordCount(ecLevel);
    if (k < 0 || k >= n) return STATUS_FAILED;
    if (erasureCount > pdf417ErasureLimit(ecLevel)) return STATUS_FAILED;
    const int32_t corrected = correctCodewords929(codewords, n, k, erasures, erasureCount);
    if (corrected == PDF417_RS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (corrected < 0) return STATUS_FAILED;
    return pdf417LengthDescriptorValid(codewords, n, k) ? STATUS_OK : STATUS_FAILED;
}

} // namespace vyko
