// PDF417 symbol outline and row indicators. From a confirmed start or stop
// pattern the corners at both ends of the pattern are traced along its bars,
// the ends are checked against the quiet zone, and the row indicator column
// beside the pattern is read on many lines and voted into the symbol's rows,
// columns and error correction level (ISO/IEC 15438 row indicator rule).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "runs/tokens.h"
#include "pdf417/pdf417_codewords.h"
#include "pdf417/pdf417_ecc.h"
#include "pdf417/pdf417_patterns.h"
#include "pdf417/pdf417_runs.h"

namespace vyko {

struct CodewordCell; // a voted cell of the codeword matrices, kept by the row reader

constexpr int32_t PDF417_MIN_ROWS = 3;
constexpr int32_t PDF417_MAX_ROWS = 90;
constexpr int32_t PDF417_MIN_COLS = 1;
constexpr int32_t PDF417_MAX_COLS = 30;

// Rows a row indicator can name (3 * (value / 30) + cluster index) that are
// kept: 0 .. 90.
constexpr int32_t PDF417_INDICATOR_ROWS = 91;
constexpr int32_t PDF417_INDICATOR_TABLE = 92;
// Tokens of one row indicator scan: the pattern, one codeword and a margin.
constexpr int32_t PDF417_INDICATOR_TOKENS = 18;

// The symbol's parameters, and the codeword matrices of rows x cols cells the
// candidate decoder allocates for the row reader.
struct SymbolInfo {
    int32_t patternType; // PDF417_START_PATTERN: read from the left, PDF417_STOP_PATTERN: from the right
    int32_t ecLevel;     // 0 .. 8
    int32_t rows;        // 3 .. 90
    int32_t cols;        // 1 .. 30
    CodewordCell *primary;
    CodewordCell *secondary;
    // The lowest and the highest row the indicator sweep saw, and where, as
    // fractions of the way from c2 to c1: rows beyond the ends of a partial
    // pattern lie on the line they make.
    int32_t firstRowSeen, lastRowSeen;
    float firstRowAt, lastRowAt;
    bool linesFromInnerEdge; // row lines begin beside the pattern, not on it
};

// The traced corners of the pattern and the end checks. c1 and c3 are the
// outer and inner corners at one end of the pattern, c2 and c4 at the other;
// e1 .. e4 are the same corners pushed 8 pixels beyond the ends, the outer
// ones (e1, e2) 4 more pixels into the quiet zone. A corner that could not
// be traced stays at (0, 0).
struct SymbolOutline {
    Point c1, c2, c3, c4;
    Point e1, e2, e3, e4;
    bool end1Light; // nothing dark beyond the end of c1 and c3
    bool end2Light; // nothing dark beyond the end of c2 and c4
};

// The codeword of seven rounded pair widths (pairUnits over 17 modules of
// the eight tokens of one symbol character) in a cluster (table index 0, 1,
// 2 for clusters 0, 3, 6): 0 .. 928, or -1. patternType PDF417_START_PATTERN
// reads the tokens left to right, any other value right to left.
int32_t lookupCodeword(const int32_t pairs7[7], int32_t clusterIndex, int32_t patternType);

// The same from the eight tokens of a symbol character, in line order.
int32_t readCodewordTokens(const ScanToken *tokens, int32_t clusterIndex, int32_t patternType);

// Integer mean grey level over the bounding box of four points (columns min x
// to max x - 1, rows min y to max y - 1, cut to the image); -1 when the box
// is empty.
int32_t regionMean(const Point points[4], const ImageDescription &image);

// Follows the edge of the bar met when walking from start across the
// direction of a1 towards the side of a2, along a1, and writes into out the
// last light pixel beside that edge, on the side away from a2, where the
// edge ends. Dark means below image.meanLevel. STATUS_FAILED, with out
// untouched, when the angles give no side (equal or opposite directions) or
// no point was recorded.
StatusCode traceCorner(const ImageDescription &image, float a1, float a2, Point start, Point &out);

// Moves p n pixels further away from q along the major axis of p - q, the
// minor coordinate following Bresenham's rule. Nothing happens for n < 1.
void extendPoint(int32_t n, Point &p, Point q);

// STATUS_OK when no pixel of the walk from `from` towards `to` (to itself
// excluded) is below image.meanLevel; the walk also ends where it leaves the
// image. STATUS_FAILED at the first darker pixel.
StatusCode isLightSegment(Point from, Point to, const ImageDescription &image);

// Sweeps the half-pixel grid from sweepFrom to sweepTo (pixel coordinates,
// cut to the image); at every second grid point (one per pixel) it scans in
// the direction dirFrom -> dirTo, reads the row indicator that follows the
// pattern, and it votes the indicators of all rows into info (info.patternType tells the pattern).
// STATUS_FAILED when the voted columns, level or rows are out of range.
StatusCode readRowIndicators(Point sweepFrom, Point sweepTo, Point dirFrom, Point dirTo, SymbolInfo &info,
                             const ScanThresholds &thresholds, const ImageDescription &image);

// Majority vote with one challenger over values in row order; 0 for none.
int32_t voteIndicatorValues(const int32_t *values, int32_t count);

// The outline of a confirmed candidate: image.meanLevel becomes the mean of
// the pattern's neighbourhood (the caller passes a copy of its own), the four
// corners are traced (an edge much longer than the other is cut to the
// other's span unless that one met the image edge), extended and the ends
// checked, and the row indicators
// are read from the end that is clear. info.patternType is taken from the
// candidate. STATUS_OK fills outline and info; STATUS_FAILED when neither end
// is light or no indicator vote is in range.
StatusCode outlineCandidate(const PatternCandidate &candidate, SymbolInfo &info, SymbolOutline &outline,
                            const ScanThresholds &thresholds, ImageDescription &image);

// The row indicators of a traced outline, read from the end that is clear
// (end 2 first); info.patternType must be set. STATUS_FAILED when neither
// end is light or no vote is in range.
StatusCode readOutlineIndicators(const SymbolOutline &outline, SymbolInfo &info, const ScanThresholds &thresholds,
                                 const ImageDescription &image);

} // namespace vyko
