/*
 * Finds PDF417 start and stop patterns in the run tokens of a scan line, in either reading
 * direction, and confirms a hit on a second line nearby. Matching compares the summed widths of
 * neighbouring tokens, scaled to modules, so it does not depend on the size of the symbol.
 * findPatternAt tests one token index and fills the candidate's span, reading and scan kind, which
 * confirmPattern needs to place and match its own line. A confirmed candidate then holds two outer
 * and two inner points, from which outlineCandidate takes its trace angles.
 */
#include "pdf417/pdf417_patterns.h"

#include <algorithm>

namespace vyko {

namespace {

// The detecting test of a start pattern looks at seven tokens (14 modules)
// and then at the eighth.
constexpr int32_t START_TEST_TOKENS = 7;
constexpr int32_t START_TEST_MODULES = 14;
constexpr int32_t START_TEST_PAIRS = 6;
constexpr int32_t START_EDGE_PAIR = 4; // the 1-module bar with the 3-module space

// Sums of neighbours in the widths 8, 1, 1, 1, 1, 1, 1: 8 + 1 = 9, then 1 + 1 = 2 five times.
constexpr int32_t START_FORWARD_PAIRS[START_TEST_PAIRS] = {9, 2, 2, 2, 2, 2};
constexpr int32_t START_REVERSED_PAIRS[START_TEST_PAIRS] = {2, 2, 2, 2, 2, 9};

// One way of seeing a whole pattern: its tokens, the modules they span and
// the rounded widths of each pair of neighbours.
struct PatternShape {
    int32_t tokens;
    int32_t modules;
    // Sized for the nine stop tokens; start shapes fill seven entries, and shapeMatches reads only
    // tokens - 1 of them.
    int32_t pairs[PDF417_STOP_TOKENS - 1];
    bool beginsLight; // the reversed start pattern begins with its space
    bool outerFirst;  // the first token lies on the quiet-zone side
    int32_t patternType;
};

// Indexed by PatternReading.
constexpr PatternShape PATTERN_SHAPES[4] = {
    {8, 17, {9, 2, 2, 2, 2, 2, 4}, false, true, PDF417_START_PATTERN},
    {8, 17, {4, 2, 2, 2, 2, 2, 9}, true, false, PDF417_START_PATTERN},
    {9, 18, {3, 3, 2, 2, 4, 4, 2, 8}, false, true, PDF417_STOP_PATTERN},
    {9, 18, {8, 2, 4, 4, 2, 2, 3, 3}, false, false, PDF417_STOP_PATTERN},
};

// Reads pairCount + 1 tokens, so the caller must have checked that many. A total of zero never
// matches, because pairUnits then gives -1.
bool pairsMatch(const ScanToken *tokens, const int32_t *pairs, int32_t pairCount, int32_t total, int32_t modules) {
    for (int32_t i = 0; i < pairCount; ++i)
        if (pairUnits(tokens[i].width, tokens[i + 1].width, total, modules) != pairs[i]) return false;
    return true;
}

int32_t widthSum(const ScanToken *tokens, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += tokens[i].width;
    return sum;
}

bool shapeMatches(const ScanToken *tokens, const PatternShape &shape) {
    return pairsMatch(tokens, shape.pairs, shape.tokens - 1, widthSum(tokens, shape.tokens), shape.modules);
}

void setSpan(PatternCandidate &candidate, const ScanToken &first, const ScanToken &last, int32_t width,
             PatternReading reading) {
    candidate.begin = {first.x0, first.y0};
    candidate.end = {last.x1, last.y1};
    candidate.widthPixels = width;
    candidate.reading = reading;
    candidate.patternType = PATTERN_SHAPES[reading].patternType;
}

// Start tests over tokens index .. index + 6 and the token beside them that
// holds the 3-module space. When the six pairs of one direction hold but that
// edge pair does not, the line is rejected at this index: no stop test
// follows.
enum StartOutcome { START_NONE, START_FOUND, START_REJECTED };

StartOutcome testStart(PatternCandidate &candidate, const ScanToken *tokens, int32_t count, int32_t index) {
    const ScanToken *r = tokens + index;
    const int32_t t7 = widthSum(r, START_TEST_TOKENS);
    if (pairsMatch(r, START_FORWARD_PAIRS, START_TEST_PAIRS, t7, START_TEST_MODULES)) {
        const int32_t last = index + START_TEST_TOKENS;
        // The scale stays that of the seven tokens. With 2-pixel modules t7 is 28, and the last
        // bar and its space give (2 + 6) * 14 / 28 = 4.
        if (last >= count || pairUnits(r[6].width, r[7].width, t7, START_TEST_MODULES) != START_EDGE_PAIR)
            return START_REJECTED;
        setSpan(candidate, r[0], r[7], t7 + r[7].width, PATTERN_START_FORWARD);
        return START_FOUND;
    }
    // The 3-module space comes before index in this direction, so index 0 has no token to test and
    // r[-1] would lie outside the array.
    if (index > 0 && pairsMatch(r, START_REVERSED_PAIRS, START_TEST_PAIRS, t7, START_TEST_MODULES)) {
        if (pairUnits(r[-1].width, r[0].width, t7, START_TEST_MODULES) != START_EDGE_PAIR) return START_REJECTED;
        setSpan(candidate, r[-1], r[6], r[-1].width + t7, PATTERN_START_REVERSED);
        return START_FOUND;
    }
    return START_NONE;
}

bool testStop(PatternCandidate &candidate, const ScanToken *tokens, int32_t count, int32_t index) {
    if (index + PDF417_STOP_TOKENS > count) return false;
    const ScanToken *r = tokens + index;
    for (PatternReading reading : {PATTERN_STOP_REVERSED, PATTERN_STOP_FORWARD}) {
        if (!shapeMatches(r, PATTERN_SHAPES[reading])) continue;
        setSpan(candidate, r[0], r[8], widthSum(r, PDF417_STOP_TOKENS), reading);
        return true;
    }
    return false;
}

Point clampToImage(int32_t x, int32_t y, const ImageDescription &image) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires, even
    // when a dimension is 0.
    return {std::clamp(x, 0, std::max(0, image.width - 1)), std::clamp(y, 0, std::max(0, image.height - 1))};
}

} // namespace

int32_t pairUnits(int32_t a, int32_t b, int32_t total, int32_t modules) {
    if (total <= 0) return -1;
    // Ten fractional bits are kept for rounding, and halves go up: 17 of 28 pixels over 14 modules
    // is 8.5, scaled 8704, and becomes 9. The 64-bit product keeps large widths from overflowing.
    const int64_t scaled = (int64_t{a} + b) * modules * 1024 / total;
    return static_cast<int32_t>((scaled + 512) >> 10);
}

StatusCode findPatternAt(PatternCandidate &candidate, const ScanToken *tokens, int32_t count, int32_t index,
                         const ScanThresholds &thresholds, const ImageDescription &image) {
    if (tokens == nullptr || index < 0 || index + START_TEST_TOKENS > count) return STATUS_FAILED;
    const StartOutcome start = testStart(candidate, tokens, count, index);
    if (start == START_REJECTED) return STATUS_FAILED;
    // testStop checks for its own nine tokens, since the guard above only ensures seven.
    if (start == START_NONE && !testStop(candidate, tokens, count, index)) return STATUS_FAILED;
    candidate.scanKind = tokens[index].kind;
    return confirmPattern(candidate, thresholds, image);
}

StatusCode confirmPattern(PatternCandidate &candidate, const ScanThresholds &thresholds,
                          const ImageDescription &image) {
    if (candidate.reading < PATTERN_START_FORWARD || candidate.reading > PATTERN_STOP_FORWARD) return STATUS_FAILED;
    // The outer and inner points are written only on a match; after a failure they keep their
    // earlier values.
    const Point b = candidate.begin, e = candidate.end;
    const int32_t d = PDF417_CONFIRM_DISTANCE;
    Point from, to;
    if (candidate.scanKind == 2 || candidate.scanKind == PDF417_KIND_ROW) {
        // Both ends take their y from begin, so the confirming line is level, d pixels lower and
        // up to d pixels longer at each end.
        from = clampToImage(b.x - d, b.y + d, image);
        to = clampToImage(e.x + d, b.y + d, image);
    } else if (candidate.scanKind == 6 || candidate.scanKind == PDF417_KIND_COLUMN) {
        from = clampToImage(b.x + d, b.y - d, image);
        to = clampToImage(b.x + d, e.y + d, image);
    } else {
        return STATUS_FAILED;
    }
    ScanToken line[PDF417_CONFIRM_TOKENS];
    int32_t count = 0;
    const LineScanParams params{from.x, from.y, to.x, to.y, from.x, from.y};
    const StatusCode scanned = scanLineRuns(image, params, PDF417_CONFIRM_TOKENS, line, thresholds, &count);
    if (scanned != STATUS_OK) return scanned;

    const PatternShape &shape = PATTERN_SHAPES[candidate.reading];
    const bool firstLight = line[0].light != 0;
    // Tokens alternate between light and dark, so starting on the right shade and stepping by two
    // tests only positions of the shape's polarity. A dark-first shape on a line that opens with a
    // light margin is tried at 1, 3, 5.
    for (int32_t i = (firstLight != shape.beginsLight) ? 1 : 0; i + shape.tokens <= count; i += 2) {
        if (!shapeMatches(line + i, shape)) continue;
        const ScanToken &first = line[i], &last = line[i + shape.tokens - 1];
        const Point lineBegin{first.x0, first.y0}, lineEnd{last.x1, last.y1};
        // Point 1 of each pair comes from the line that found the pattern and point 2 from the
        // confirming line, so outer1 to outer2 runs along the pattern and outer1 to inner1 across
        // it.
        candidate.outer1 = shape.outerFirst ? b : e;
        candidate.inner1 = shape.outerFirst ? e : b;
        candidate.outer2 = shape.outerFirst ? lineBegin : lineEnd;
        candidate.inner2 = shape.outerFirst ? lineEnd : lineBegin;
        return STATUS_OK;
    }
    return STATUS_FAILED;
}

} // namespace vyko
