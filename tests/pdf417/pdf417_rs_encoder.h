// A plain PDF417 Reed-Solomon encoder for tests (ISO/IEC 15438): generator
// polynomial with roots 3^1 .. 3^k over GF(929), check codewords the negated
// remainder of D(x) x^k. Written with schoolbook modular arithmetic only, so
// it shares nothing with the decoder under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyko::test {

constexpr int64_t GF929 = 929;

inline int64_t mod929(int64_t v) { return ((v % GF929) + GF929) % GF929; }

inline int64_t pow929(int64_t base, int64_t e) {
    int64_t r = 1;
    base = mod929(base);
    for (; e > 0; --e) r = r * base % GF929;
    return r;
}

// Coefficients of prod (x - 3^i), index = degree.
inline std::vector<int64_t> generatorPolynomial(int k) {
    std::vector<int64_t> g{1};
    for (int i = 1; i <= k; ++i) {
        const int64_t root = pow929(3, i);
        std::vector<int64_t> next(g.size() + 1, 0);
        for (std::size_t j = 0; j < g.size(); ++j) {
            next[j] = mod929(next[j] - root * g[j]);
            next[j + 1] = mod929(next[j + 1] + g[j]);
        }
        g = next;
    }
    return g;
}

// The k check codewords of data (data[0] the highest power), highest first.
inline std::vector<int32_t> checkCodewords(const std::vector<int32_t> &data, int k) {
    const std::vector<int64_t> g = generatorPolynomial(k);
    std::vector<int64_t> r(static_cast<std::size_t>(k), 0); // the remainder, index = degree
    for (int32_t d : data) {
        const int64_t t = mod929(d + r.back());
        for (std::size_t i = r.size() - 1; i > 0; --i) r[i] = mod929(r[i - 1] - t * g[i]);
        r[0] = mod929(-t * g[0]);
    }
    std::vector<int32_t> out;
    for (auto it = r.rbegin(); it != r.rend(); ++it) out.push_back(static_cast<int32_t>(mod929(-*it)));
    return out;
}

// data followed by its check codewords.
inline std::vector<int32_t> encodeSymbol(const std::vector<int32_t> &data, int k) {
    std::vector<int32_t> symbol = data;
    for (int32_t c : checkCodewords(data, k)) symbol.push_back(c);
    return symbol;
}

// True when C(3^i) = 0 for i = 1 .. k, C(x) = sum of symbol[j] x^(n-1-j).
inline bool isCodeword(const std::vector<int32_t> &symbol, int k) {
    for (int i = 1; i <= k; ++i) {
        const int64_t x = pow929(3, i);
        int64_t acc = 0;
        for (int32_t c : symbol) acc = mod929(acc * x + c);
        if (acc != 0) return false;
    }
    return true;
}

} // namespace vyko::test
