// Location of one ECC 200 symbol inside a candidate crop: the L-shaped
// finder (two solid edges meeting at the symbol's bottom-left corner in
// reading orientation), the four corners derived from it, and the decode at
// those corners. Crops are two-level 8-bit images, 0 dark and 255 light.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/symbol.h"
#include "image/image.h"
#include "matrix/components.h"
#include "matrix/datamatrix/dm_placement.h"
#include "matrix/datamatrix/dm_sample.h"

namespace vyko {

// The axis-aligned window one attempt works on, in the coordinates of the
// image it refers to: (x0, y0), (x1, y0), (x1, y1), (x0, y1). Its crop covers
// columns x0 to x1 - 1 and rows y0 to y1 - 1.
struct CandidateQuad {
    int32_t tag; // always 0
    Point points[4];
};

CandidateQuad quadFromBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
inline int32_t quadX0(const CandidateQuad &q) { return q.points[0].x; }
inline int32_t quadY0(const CandidateQuad &q) { return q.points[0].y; }
inline int32_t quadX1(const CandidateQuad &q) { return q.points[2].x; }
inline int32_t quadY1(const CandidateQuad &q) { return q.points[2].y; }

// Corner order of the locator (reading orientation of the symbol): k0 top
// left, k1 top right where the two timing edges meet, k2 bottom right, k3
// bottom left, the corner of the solid L. The solid edges are k3-k0 and
// k3-k2.
enum LCornerIndex { K0 = 0, K1 = 1, K2 = 2, K3 = 3 };

// What the outline search learned of a crop's dark components, as
// largestDarkComponentBox reports them: how many of at least
// COMPONENT_BOX_MIN_AREA pixels, and with two or more the box of the one
// with the largest box (else the whole crop). known is false when the
// search stopped before labelling the crop.
struct DarkContent {
    bool known = false;
    int32_t count = 0;
    ComponentBox largest{};
};

// What findLFinder reports. angleFound is also an input: when it is set on
// entry the diagonal probes are skipped (the caller has already turned the
// crop by the located angle).
struct LFinderResult {
    Point corners[4]; // k0..k3 in crop coordinates (may lie outside the crop)
    DmSymbolData symbol;
    bool angleFound = false;
    bool angleOfL = false; // the angle is of an L whose two edges were both found
    float angle = 0.0f; // degrees, the direction of a located solid edge
    DmReadBudget *reads = nullptr; // input: what the decodes are charged to, if anything
    bool edgesFound = false; // two solid edges met in an L, whether or not they read
    DarkContent content;     // from the outline search, when it labelled the crop
};

// Finds the L finder in the crop, derives the corners and decodes the symbol
// there. STATUS_OK with corners and bytes; STATUS_FAILED when nothing
// decoded (angleFound/angle may then report a located but unread L);
// STATUS_NO_MEMORY when a work image cannot be made.
StatusCode findLFinder(const ImageBuffer *crop, LFinderResult &result);

// What the searches of one decode may still spend: grid reads, and the
// pixels the gap-closing filters may still cover (a filter over a crop
// covers its pixels).
struct LocateBudget {
    DmReadBudget reads;
    int64_t filterPixels = 0;
};

// The binarizations of a candidate come in two stages: the first (the
// runs repainted with hysteresis, and the box at its content's threshold)
// reads nearly every symbol that reads at all; the later ones (shrunken,
// tighter and turned crops) cost more and seldom read. A caller may run the
// first stage of all its candidates before the later stage of any, keeping
// what the first stage saw of each candidate in its CandidateEvidence.
enum CandidateStages { CANDIDATE_ALL_STAGES, CANDIDATE_FIRST_STAGE, CANDIDATE_LATER_STAGE };

// What the first stage of a candidate saw: whether it ran, whether two
// solid edges met in an L or an edge was located (which lets the tighter
// crop look again), and the located angle of the runs (whether of a whole
// L or of one edge), which the later stage turns them by.
struct CandidateEvidence {
    bool known = false;
    bool sawL = false;
    bool angleFound = false;
    bool angleOfL = false;
    float angle = 0.0f;
};

// What a caller that tries many candidates shares between them: where the
// Otsu threshold of the whole source image, which the shrunken crops use,
// is kept once computed (negative until then; null: computed for each
// candidate), and the budget that every search is charged to (null: none).
// The stages asked for, and where the first stage's evidence is kept.
struct CandidatePass {
    int32_t *imageThreshold = nullptr;
    LocateBudget *budget = nullptr;
    CandidateStages stages = CANDIDATE_ALL_STAGES;
    // Written by the first stage, read by the later one (null: the later
    // stage runs the first stage's search again for it).
    CandidateEvidence *evidence = nullptr;
};

// Decodes the symbol in crop, the binarized crop of quad taken from image
// (crop and quad must have the same size), trying a hysteresis
// re-binarization of the box, its binarization at the threshold of its dark
// content, two shrunken crops and turning by a located angle. The crop
// itself is left as it is. On success `symbol` holds it (Data Matrix,
// corners P0 = k0, P1 = k1, P2 = k3, P3 = k2 plus the quad's origin);
// STATUS_NO_MEMORY when a work image or the symbol's bytes cannot be made.
StatusCode locateAndDecodeCandidate(const DecoderContext &context, const ImageBuffer *image, const CandidateQuad &quad,
                                    const ImageBuffer *crop, DecodedSymbol &symbol, const CandidatePass &pass = {});

// The same contract for dotted or ink-spread symbols: the gaps between dots
// are closed with growing filters before the L is searched. The quad gives
// only the corner offset. Each filter covers the crop once and is charged to
// the pass's budget, if any; the search stops when the budget cannot pay
// for the next one.
StatusCode locateAndDecodeFiltered(const CandidateQuad &quad, const ImageBuffer *image, DecodedSymbol &symbol,
                                   const CandidatePass &pass = {});

// True when every sample visited on the Bresenham line from `from` toward
// `to` (the end point excluded) lies inside the image and equals value; true
// at once when the points coincide.
bool isSolidLine(const ImageBuffer *image, Point from, Point to, uint8_t value);

// Walks the Bresenham line from `from` to `to`, both clamped into the image,
// and stores the first sample equal to 0 in *found. When `from` is already
// dark, *found is `to`. False when the walk reaches `to` without a dark
// sample (or the image is empty).
bool firstDarkOnLine(const ImageBuffer *image, Point from, Point to, Point *found);

// True when at most a quarter of the outermost rows and columns of a
// two-level crop are dark: cut with a margin around a symbol, they fall in
// the quiet zone of at least one module that it has on all four sides. A
// crop with a largely dark frame is a piece cut out of a busy area
// (texture, print), in which the searches that turn or filter the whole
// crop cannot single out a symbol.
bool framedByLight(const ImageBuffer *crop);

// Gap-closing filter of half-size r: dark samples of source stay dark in
// work; a light interior sample with dark samples r above and r below darkens
// the vertical run of 2r + 1 samples through it in work, likewise
// horizontally. work must have source's size and is not cleared here.
// Returns the number of samples it made dark, or -1 when the image is
// smaller than 2r + 1, r < 1 or the images do not match.
int64_t closeGaps(const ImageBuffer *source, ImageBuffer *work, int32_t r);

// Brings a point of a rotated canvas back into the image that was rotated:
// the canvas (canvasWidth x canvasHeight) came from turning that image by
// angle degrees about its centre, and (centreX, centreY) is that centre in
// the coordinates wanted. Each coordinate is truncated toward zero.
Point mapFromRotatedCanvas(Point p, double angle, int32_t canvasWidth, int32_t canvasHeight, int32_t centreX,
                           int32_t centreY);

// ---- Corner construction, exposed for its tests ------------------------------

// One solid edge as the probes found it: two points on or just inside the
// dark edge, a vector pointing out of the symbol across it, and how far
// outside the two points the edge's outer boundary may lie.
struct EdgeSeed {
    Point a, b;
    int32_t outX, outY;
    int32_t reach;
};

constexpr int32_t DM_MAX_CORNER_HYPOTHESES = 6;
// buildCornerHypotheses: the edges form an L, but what lies between them
// is no symbol (a dark blob, a bare corner, no timing pattern).
constexpr int32_t DM_NOT_A_SYMBOL = -1;

// Corner quadrilaterals (k0..k3) derived from two solid edges by one of the
// two builders (0: ends found by following the edges, 1: ends found from
// the dark content's extent along the edges). Returns how many were written
// to out (at most DM_MAX_CORNER_HYPOTHESES), 0 when the edges do not form an
// L, DM_NOT_A_SYMBOL when they do but enclose no symbol. *edgeAngle, when
// not null, gets the direction of the first edge in degrees (-90 to 90)
// whenever the edges could be fitted.
int32_t buildCornerHypotheses(const ImageBuffer *crop, const EdgeSeed &first, const EdgeSeed &second,
                              int32_t builder, Point out[][4], float *edgeAngle);

// What tryCornerHypotheses hands each hypothesis to; STATUS_FAILED goes on
// to the next.
struct CornerTrial {
    StatusCode (*run)(void *context, const Point corners[4]);
    void *context;
};

// The hypotheses of builder 0 and then of builder 1 (unless builder 0
// found no symbol between the edges) handed to the trial in turn, on one
// fit of the two edges: the first status other than STATUS_FAILED is
// returned. *located becomes true when a builder made any hypothesis;
// *edgeAngle as for buildCornerHypotheses.
StatusCode tryCornerHypotheses(const ImageBuffer *crop, const EdgeSeed &first, const EdgeSeed &second,
                               const CornerTrial &trial, bool *located, float *edgeAngle);

// The walks of the corner construction over a binarized crop, at the
// positions start + step k (in single precision, each rounded to its
// nearest pixel): walkFirstDark gives in *at the first k from 0 to steps
// at a dark pixel (pixels outside the crop are passed over; false when
// there is none); walkDarkRunEnd the first k from `from` on, below limit,
// that is not at a dark pixel inside the crop, or limit.
bool walkFirstDark(const ImageBuffer *crop, float startX, float startY, float stepX, float stepY, int32_t steps,
                   int32_t *at);
int32_t walkDarkRunEnd(const ImageBuffer *crop, float startX, float startY, float stepX, float stepY, int32_t from,
                       int32_t limit);

// The direction of the solid edge a seed lies on, in degrees (-90 to 90);
// false when no boundary line could be fitted.
bool fitEdgeAngle(const ImageBuffer *crop, const EdgeSeed &seed, float *angle);

// The outline search: two long solid sides of the largest dark component's
// convex outline that meet at a corner. Writes up to two seed pairs (the
// better pair first) and returns their number.
// content, when not null, gets what the labelling found.
int32_t findOutlineEdges(const ImageBuffer *crop, EdgeSeed seeds[][2], int32_t maxPairs,
                         DarkContent *content = nullptr);

} // namespace vyko
