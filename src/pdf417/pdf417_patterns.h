// PDF417 start and stop pattern detection (ISO/IEC 15438). The start pattern
// is 8 1 1 1 1 1 1 3 modules, bar first, its 8-module bar on the symbol's
// outer edge; the stop pattern is 7 1 1 3 1 1 1 2 1, its 7-module bar facing
// the data. Read against its natural direction a pattern shows reversed. A
// pattern found on one line is confirmed on a parallel line 10 pixels away.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "runs/tokens.h"
#include "pdf417/pdf417_runs.h"

namespace vyko {

constexpr int32_t PDF417_START_PATTERN = 1;
constexpr int32_t PDF417_STOP_PATTERN = 2;

constexpr int32_t PDF417_START_TOKENS = 8;
constexpr int32_t PDF417_STOP_TOKENS = 9;
constexpr int32_t PDF417_CONFIRM_DISTANCE = 10; // pixels between detecting and confirming line
constexpr int32_t PDF417_CONFIRM_TOKENS = 16;   // tokens scanned on the confirming line

// How a pattern was seen on its line, in token order.
enum PatternReading : int32_t {
    PATTERN_START_FORWARD = 0,  // 8 1 1 1 1 1 1 3
    PATTERN_START_REVERSED = 1, // 3 1 1 1 1 1 1 8, beginning with the space
    PATTERN_STOP_REVERSED = 2,  // 1 2 1 1 1 3 1 1 7
    PATTERN_STOP_FORWARD = 3,   // 7 1 1 3 1 1 1 2 1
};

struct PatternCandidate {
    Point begin;  // first pixel of the pattern's first token on the detecting line
    Point end;    // last pixel of its last token
    Point outer1; // the end facing the quiet zone, detecting line
    Point inner1; // the end facing the row indicators, detecting line
    Point outer2; // the same ends on the confirming line
    Point inner2;
    int32_t scanKind;    // kind of the detecting line's tokens
    int32_t widthPixels; // the pattern's width on the detecting line
    int32_t patternType; // PDF417_START_PATTERN or PDF417_STOP_PATTERN
    int32_t reading;     // PatternReading on the detecting line
};

// The width of two adjacent tokens in modules, when `total` pixels make
// `modules` modules: modules * (a + b) / total rounded half up. -1 when
// total is not positive.
int32_t pairUnits(int32_t a, int32_t b, int32_t total, int32_t modules);

// Tests whether a start or stop pattern, in either direction, begins at the
// dark token `index` of a line of whole-pixel widths, and confirms it on the
// parallel line. STATUS_OK fills the candidate; otherwise STATUS_FAILED or
// the failure of the confirming scan (the candidate is then partly written).
StatusCode findPatternAt(PatternCandidate &candidate, const ScanToken *tokens, int32_t count, int32_t index,
                         const ScanThresholds &thresholds, const ImageDescription &image);

// Scans the line parallel to the detecting one (10 pixels below a row,
// 10 pixels right of a column) and finds the same pattern on it; fills
// outer1 to inner2. Needs begin, end, scanKind and reading.
StatusCode confirmPattern(PatternCandidate &candidate, const ScanThresholds &thresholds,
                          const ImageDescription &image);

} // namespace vyko
