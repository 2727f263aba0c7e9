// Linear recognition stage: a symbol's extent across its bars (its height
// for the scanline engine, its width for the column sweep). Lines are
// stepped away from the one that read while each keeps its contrast and
// still looks like the line before it (ISO/IEC 15417 and 16388 set the
// bars' height; the trace measures it so that painting the symbol out
// removes it whole).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/context.h"

namespace vyko {

constexpr double TRACE_MIN_DEVIATION = 10.0;
constexpr double TRACE_MIN_CORRELATION = 0.7;

inline const uint8_t *rowOf(const ImageDescription &image, int32_t y) {
    return image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride;
}

// n samples of one line, less their mean.
struct CentredLine {
    double *samples;
    double sumSquares;
};

// Loads n samples from `first`, `step` bytes apart (1 along a row, the
// stride down a column).
inline void loadCentred(const uint8_t *first, std::ptrdiff_t step, int32_t n, CentredLine &out) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += first[i * step];
    const double mean = sum / n;
    out.sumSquares = 0;
    for (int32_t i = 0; i < n; ++i) {
        out.samples[i] = first[i * step] - mean;
        out.sumSquares += out.samples[i] * out.samples[i];
    }
}

inline double centredCorrelation(const CentredLine &a, const CentredLine &b, int32_t n) {
    const double denominator = std::sqrt(a.sumSquares * b.sumSquares);
    if (denominator <= 0) return 0;
    double products = 0;
    for (int32_t i = 0; i < n; ++i) products += a.samples[i] * b.samples[i];
    return products / denominator;
}

// Whether `current` still carries the bars seen on `previous`.
inline bool lineContinues(const CentredLine &previous, const CentredLine &current, int32_t n) {
    const double deviation = std::sqrt(current.sumSquares / std::max(1, n - 1));
    return deviation >= TRACE_MIN_DEVIATION && centredCorrelation(current, previous, n) >= TRACE_MIN_CORRELATION;
}

} // namespace vyko
