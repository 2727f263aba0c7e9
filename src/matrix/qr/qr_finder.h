// Finder patterns of QR Code symbols in a two-level crop (0 dark, 255
// light): the search along every second row with its vertical confirmation,
// the choice of three patterns, the orientation of the three by tangent
// tests, and the module centres measured on each pattern.
//
// A finder pattern (ISO/IEC 18004) is a dark 7 x 7 square ring around a light
// 5 x 5 ring around a dark 3 x 3 centre, so every line through its centre
// crosses dark, light, dark, light, dark runs in the ratio 1:1:3:1:1.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "image/image.h"
#include "matrix/walks.h"

namespace vyko {

// The most candidates one crop keeps.
constexpr int32_t QR_MAX_FINDER_CANDIDATES = 10;
// The store of the second search, made when a crop with a full store does
// not decode: finder-like shapes in a large data area can fill ten slots
// before the true patterns are reached, and then push them out again.
constexpr int32_t QR_MAX_FINDER_CANDIDATES_WIDE = 40;
// A new sighting closer than this (in x and in y) to a stored candidate adds
// to that candidate's score instead of being stored.
constexpr int32_t QR_FINDER_MERGE_DISTANCE = 9;
// Tries of one tangent test, each one pixel further out.
constexpr int32_t QR_TANGENT_TRIES = 20;

// One finder pattern found in the crop.
struct QrFinderCandidate {
    Point centre; // middle column of the horizontal centre run, middle row of the vertical one
    Point top;    // (centre.x, first row of the upper dark run)
    Point bottom; // (centre.x, last row of the lower dark run)
    Point left;   // (first column of the first dark run, centre.y)
    Point right;  // (first column after the last dark run, centre.y)
};

// Module centres of one finder pattern, (row, column) in symbol orientation:
// rows follow axisY, columns axisX, (3, 3) is the centre. Only the points
// the measurements fill are meaningful; the rest stay (0, 0).
struct FinderGrid {
    Point at[7][7];
};

// The three patterns in symbol orientation.
struct QrOrientation {
    Point tlCentre; // the corner pattern
    Point trCentre; // along the symbol's x axis
    Point blCentre; // along its y axis
    float axisX;    // radians, from tlCentre toward trCentre
    float axisY;    // from tlCentre toward blCentre
};

// Ratio test of five horizontal runs (dark, light, dark, light, dark), as
// fractions f of their sum: 0.32 <= f2 <= 0.52, at most one of the outer
// four outside [0.09, 0.19], none of them longer than the centre.
bool finderRunsHorizontalOk(const int32_t runs[5]);

// Ratio test of five vertical runs measured in modules of moduleSize
// pixels: 1.5 <= g2 <= 6, at most one of the outer four outside [0.5, 2],
// none of them longer than the centre.
bool finderRunsVerticalOk(const int32_t runs[5], float moduleSize);

// Searches the rows 4, 6, 8, ... of the crop for finder patterns and
// confirms each horizontal sighting on the columns of its centre run.
// Fills up to QR_MAX_FINDER_CANDIDATES candidates, each with a score (the
// rows it was seen on), and returns their number.
int32_t findFinderCandidates(const ImageBuffer *crop, QrFinderCandidate *candidates, int32_t *scores);

// The same search with a store of `capacity` candidates (1 to
// QR_MAX_FINDER_CANDIDATES_WIDE).
int32_t findFinderCandidatesUpTo(const ImageBuffer *crop, QrFinderCandidate *candidates, int32_t *scores,
                                 int32_t capacity);

// The search's results with both stores, from one pass: each store holds
// what findFinderCandidatesUpTo gives with its capacity. The vertical
// confirmations, most of a search's cost, are shared; a crop whose narrow
// store fills and does not decode needs the wide one.
struct QrFinderStores {
    QrFinderCandidate narrow[QR_MAX_FINDER_CANDIDATES];
    int32_t narrowScores[QR_MAX_FINDER_CANDIDATES];
    int32_t narrowCount;
    QrFinderCandidate wide[QR_MAX_FINDER_CANDIDATES_WIDE];
    int32_t wideScores[QR_MAX_FINDER_CANDIDATES_WIDE];
    int32_t wideCount;
};
void findFinderCandidatesBoth(const ImageBuffer *crop, QrFinderStores *stores);

// Finder patterns of both polarities found by one pass of the same search,
// for a cheap look at a crop before its full search.
struct QrFinderTally {
    int32_t patterns;      // candidates kept (at most QR_MAX_FINDER_CANDIDATES_WIDE)
    int32_t seenOnMinRows; // of them seen on at least minRows of the scanned rows
};

// Searches the rows 4, 6, 8, ... of the crop as findFinderCandidatesUpTo
// with the wide store, but only among windows at least minWidth pixels
// wide, and for both polarities at once: tally[0] counts the patterns
// printed dark on light, tally[1] those printed light on dark (the patterns
// the search would find in the crop with dark and light exchanged).
void tallyFinderPatterns(const ImageBuffer *crop, int32_t minWidth, int32_t minRows, QrFinderTally tally[2]);

// Picks three candidates: the two best scores, then the third best unless
// the fourth scores within 5 of it and makes a triangle closer to right
// isosceles with the first two. Writes their indexes in the order (best,
// second, third); false when three positive scores do not exist. Any
// count up to QR_MAX_FINDER_CANDIDATES_WIDE is accepted.
bool chooseFinderTriple(const QrFinderCandidate *candidates, const int32_t *scores, int32_t count,
                        int32_t chosen[3]);

// How far the triangle of three centres is from right isosceles (0 for a
// perfect one): with L >= M >= S its sides, |L - sqrt2 S| + |M - S|.
float finderTriangleError(Point a, Point b, Point x);

// Tells the corner pattern from the other two: the corner is the pattern
// that shares the most clear tangents (straight light paths just outside a
// side of two patterns). The pattern reached from the corner by turning
// the other's direction by +90 degrees (x toward y) lies along y. False
// when no tangent is clear or no pattern has the most.
bool orientFinders(const ImageBuffer *crop, const QrFinderCandidate three[3], QrOrientation *orientation);

// Orientation from the shape alone, for crops where no tangent is clear or
// the tangents tie (a narrow light margin, a large symbol at 45 degrees):
// the corner pattern is the one opposite the longest side. False unless the
// triangle is close to right isosceles.
bool orientFindersByShape(const QrFinderCandidate three[3], QrOrientation *orientation);

// The ring of one pattern: module centres along the four half axes from
// its centre, (3, 0), (3, 1), (3, 5), (3, 6), (0, 3), (1, 3), (5, 3), (6, 3)
// and (3, 3). False when a ray meets fewer than three runs.
bool measureFinderRing(const ImageBuffer *crop, Point centre, float axisX, float axisY, FinderGrid *grid);

// Columns 0 and 6 of the corner and y-axis patterns, from walks between
// the two along those columns: the far pattern's dark column, 7 modules
// long, gives the module size. Needs the rings. False when a walk does not
// reach the far pattern.
bool measureFinderColumns(const ImageBuffer *crop, float axisY, FinderGrid *tlGrid, FinderGrid *blGrid);

// Rows 0 and 6 of the x-axis pattern, likewise from walks along those rows
// from the corner pattern.
bool measureFinderRows(const ImageBuffer *crop, float axisX, const FinderGrid &tlGrid, FinderGrid *trGrid);

} // namespace vyko
