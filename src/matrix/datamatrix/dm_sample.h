// Size determination and module sampling of one ECC 200 symbol whose four
// corners a locator has found in a two-level crop (0 dark, 255 light): the
// module count is voted from the two timing edges, snapped to a side length
// of the standard, and every plausible size is sampled through a
// perspective transform of the corner quad and read (dm_placement.h).
//
// Order of work: the square sizes of the top-edge votes, then of the
// right-edge votes, then the rectangles that a pair of counts fits. Each
// size is sampled at the module centres, then with the grid moved a quarter
// module toward the corners (three more tries for a square, four for a
// rectangle), and last at centres measured on the timing patterns. A
// sampled grid whose border does not mostly show the finder and timing
// pattern is not read.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/status.h"
#include "image/image.h"
#include "matrix/datamatrix/dm_placement.h"

namespace vyko {

// ---- The entry for the locator -------------------------------------------
//
// Corners, in the symbol's reading orientation, in pixels of `image`:
//   DM_CORNER_TOP_LEFT     k0, one end of the solid L
//   DM_CORNER_TOP_RIGHT    k1, where the two dashed timing edges meet
//   DM_CORNER_BOTTOM_RIGHT k2, the other end of the solid L
//   DM_CORNER_BOTTOM_LEFT  k3, the corner of the solid L
// so k0-k1 and k1-k2 are the timing edges, k2-k3 and k3-k0 the solid ones.
// Each corner is the outermost pixel of the symbol at that corner (the
// boundary is taken half a pixel beyond it); errors of a fraction of a module
// are tolerated. k0 and k2 may be exchanged: that is how a mirror-image symbol
// comes out, and both readings are tried. Corners may lie outside the image;
// samples there read light.
constexpr int32_t DM_CORNER_TOP_LEFT = 0;
constexpr int32_t DM_CORNER_TOP_RIGHT = 1;
constexpr int32_t DM_CORNER_BOTTOM_RIGHT = 2;
constexpr int32_t DM_CORNER_BOTTOM_LEFT = 3;
constexpr int32_t DM_CORNER_COUNT = 4;

// How many more sampled grids that show the finder pattern may be read:
// each read costs an error correction, and a grid of random data inside a
// perfect finder pattern passes every test before it. Searches that share
// one budget give up reading once it is spent.
struct DmReadBudget {
    int64_t reads = 0;
};

// Finds the size, samples, places, corrects and decodes. image: 8-bit
// (SAMPLE_U8, first channel read), dark exactly 0. Returns STATUS_OK with
// out.bytes holding DM_OUTPUT_CAPACITY bytes whose first out.length are the
// decoded data (backslashes doubled, ECI as a backslash and six digits; see
// dm_decode.h), out.rows and out.columns the symbol size; STATUS_FAILED when
// no size reads (also for a null or non-8-bit image, or corners beyond
// DM_MAX_CORNER_COORDINATE, or a spent budget); STATUS_NO_MEMORY. out is left
// empty on failure. Publishes nothing. budget, when not null, is charged one
// read per grid read.
StatusCode decodeSymbolAtCorners(const ImageBuffer *image, const Point corners[DM_CORNER_COUNT], DmSymbolData &out,
                                 DmReadBudget *budget = nullptr);

// The fourth corner of the parallelogram on three: k1 = k0 + k2 - k3.
Point dmOppositeCorner(Point k0, Point k3, Point k2);

constexpr int32_t DM_MAX_CORNER_COORDINATE = 1 << 20;

// ---- Timing-edge votes ----------------------------------------------------

// Pixels traced inward from each corner, of which the first
// DM_VOTE_TRACE_START start sampling lines.
constexpr int32_t DM_VOTE_TRACE_POINTS = 15;
constexpr int32_t DM_VOTE_TRACE_START = 8;
constexpr int32_t DM_VOTE_LINE_SPREAD = 3; // from point i to points i, i + 1, i + 2
constexpr int32_t DM_VOTE_LINES = DM_VOTE_TRACE_START * DM_VOTE_LINE_SPREAD * 2;
constexpr int32_t DM_VOTE_ENTRIES = 15;
constexpr int32_t DM_VOTE_KEPT = 5;

struct DmVoteEntry {
    int32_t count; // -1 in an empty entry
    int32_t votes; // -1 in an empty entry
};

struct DmVoteTable {
    DmVoteEntry entries[DM_VOTE_ENTRIES];
};

// The module counts measured near one timing edge: the votes, and the count
// of every sampling line (lineCount of them; -1 for a line with an end
// outside the image).
struct DmEdgeVotes {
    DmVoteTable table;
    int32_t lineCounts[DM_VOTE_LINES];
    int32_t lineCount;
};

struct DmSizeVotes {
    DmEdgeVotes top;   // columns: lines just inside k0-k1
    DmEdgeVotes right; // rows: lines just inside k1-k2
};

void voteTableClear(DmVoteTable &table);

// One vote: a count already in the table gains a vote, a new one takes an
// empty entry. In a full table it replaces, among the entries with a smaller
// count, the first with the fewest votes; when no entry has a smaller count
// the vote is lost.
void voteTableAdd(DmVoteTable &table, int32_t count);

// Keeps the DM_VOTE_KEPT most-voted entries at the front in order of votes
// (the earlier entry first among equals); the rest become empty.
void voteTableKeepBest(DmVoteTable &table);

// The first maxPoints pixels of the digital straight line from `from`
// toward `toward`, starting at `from` and stopping before `toward`; returns
// how many were written.
int32_t traceLine(Point from, Point toward, int32_t maxPoints, Point *points);

// Counts modules on the sampling lines near both timing edges and votes.
void voteSymbolSize(const ImageBuffer *image, const Point corners[DM_CORNER_COUNT], DmSizeVotes &votes);

// The first side length of the standard, walking upward (8, 10 to 26 by 2,
// 32 to 52 by 4, 64 to 104 by 8, 120, 132, 144), that equals count or is one
// away from it; 0 when there is none.
int32_t snapSideLength(int32_t count);

// A grid to sample: rows along k0-k3, columns along k0-k1.
struct DmGridSize {
    int32_t rows;
    int32_t columns;
};

constexpr int32_t DM_MAX_SQUARE_CANDIDATES = 2 * DM_VOTE_KEPT;
constexpr int32_t DM_MAX_RECTANGULAR_CANDIDATES = 24;

// The square sizes to sample, in the order tried: the candidates of the top
// edge in order of votes, then those of the right edge, each snapped to a
// side length, each size once. A size that no sampling line near either
// timing edge counts exactly is passed over; it does not end the search,
// since with modules of three pixels or less most sampling lines run through
// the row or column beside the timing pattern, whose count may then lead the
// votes. Returns how many were written.
int32_t squareSizeCandidates(const DmSizeVotes &votes, DmGridSize sizes[DM_MAX_SQUARE_CANDIDATES]);

// The rectangular grids to sample: for every pair of a top-edge and a
// right-edge candidate (in order of votes) within one of a rectangle's
// columns and rows. A pair that fits a rectangle the other way round is a
// mirror image and gives the grid as counted (rows along k0-k3 = the
// symbol's columns). Each grid once, at most DM_MAX_RECTANGULAR_CANDIDATES;
// returns how many were written.
int32_t rectangularGridCandidates(const DmSizeVotes &votes, DmGridSize grids[DM_MAX_RECTANGULAR_CANDIDATES]);

// ---- Perspective transform ------------------------------------------------

struct DmPointF {
    double x, y;
};

// A projective map (u, v) -> ((m00 u + m01 v + m02) / w, (m10 u + m11 v + m12) / w)
// with w = m20 u + m21 v + m22.
struct DmTransform {
    double m[3][3];
};

// The map of the rectangle [0, width] x [0, height] onto quad, whose points
// are the images of (0, 0), (width, 0), (width, height) and (0, height), in
// closed form. False when the quad is degenerate or not convex (the map
// would pass through infinity inside the rectangle), or a size is not
// positive.
bool transformRectToQuad(double width, double height, const DmPointF quad[4], DmTransform &transform);

// The least-squares projective map of n >= 4 point pairs (from[i] to to[i]),
// with both point sets normalized and the 8 by 8 normal equations solved by
// elimination with partial pivoting; a pivot below 1e-12 counts as singular
// and gives false.
bool transformLeastSquares(const DmPointF *from, const DmPointF *to, int32_t n, DmTransform &transform);

// False when the point maps to infinity or to a non-finite value.
bool transformApply(const DmTransform &transform, double u, double v, DmPointF &out);

// ---- Module sampling ------------------------------------------------------

// Samples grid.rows x grid.columns modules through a transform from module
// coordinates (module (r, c) covers [c, c + 1) x [r, r + 1)) to pixel
// centres: each module reads the pixel nearest to its centre moved by
// (shiftX, shiftY) modules; dark when the pixel is 0, light outside the
// image. False when a centre maps to no finite point.
bool sampleModuleGrid(const ImageBuffer *image, const DmTransform &transform, double shiftX, double shiftY,
                      DmModuleGrid &grid);

// The same at given module coordinates: module (r, c) reads the pixel
// nearest to the image of (columnCentres[c], rowCentres[r]).
bool sampleModuleGridAt(const ImageBuffer *image, const DmTransform &transform, const double *columnCentres,
                        const double *rowCentres, DmModuleGrid &grid);

// Border modules of a grid (its outer ring), and how many of them show the
// finder and timing pattern: the left column and bottom row dark, the top
// row dark on even columns, the right column dark on odd rows. A grid taken
// as the mirror image of its symbol has the same border.
int32_t dmBorderModules(int32_t rows, int32_t columns);
int32_t finderAgreement(const DmModuleGrid &grid);

// False when the transform has no inverse.
bool transformInvert(const DmTransform &transform, DmTransform &inverse);

// Module centres measured on the timing patterns, for symbols whose module
// pitch is not even (stretched prints, stepping printers, a curved
// surface): the runs along the middle of the top timing row give the column
// boundaries, those along the right timing column the row boundaries, each
// taken back into module coordinates through the inverse transform. An edge
// whose run count is not the module count keeps even centres (c + 0.5).
// columnCentres and rowCentres get `columns` and `rows` values. False when
// neither edge could be measured.
bool timingModuleCentres(const ImageBuffer *image, const DmTransform &transform, int32_t rows, int32_t columns,
                         double *columnCentres, double *rowCentres);

} // namespace vyko
