// Sampling geometry of one QR Code symbol in a two-level crop: orientation
// and module centres of the three finder patterns, the size from the timing
// patterns, the four outer edges and the corners they meet in, and the
// sampling of every module on a rotated square grid (a similarity of the
// crop; no perspective correction, no alignment patterns). Also the whole
// per-crop flow from finder search to decoded data, which falls back on
// other finder triples, other sizes and perspective grids (qr_perspective.h)
// when the first geometry does not decode.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "image/image.h"
#include "matrix/lines.h"
#include "matrix/qr/qr_codewords.h"
#include "matrix/qr/qr_finder.h"
#include "matrix/qr/qr_finder_scan.h"
#include "matrix/qr/qr_symbol.h"

namespace vyko {

// fitQrEdges modes: rays from the finder rings and centres (the first
// attempt), or from the outer modules of the patterns (the retry).
constexpr int32_t QR_EDGES_FROM_RINGS = 1;
constexpr int32_t QR_EDGES_FROM_OUTER_MODULES = 0;

struct QrGeometry {
    Point tlCentre, trCentre, blCentre;
    float axisX, axisY; // radians, from tlCentre toward trCentre and blCentre
    // Middles of the dark rings met on the way between and beyond the
    // patterns: the ends of the two timing-pattern paths.
    Point ringTlToTr, ringTrToTl, ringTlToBl, ringBlToTl, ringBlOut, ringTrOut;
    FinderGrid tlGrid, trGrid, blGrid;
    int32_t size;    // modules per side, 21 to 177
    int32_t version; // (size - 21) / 4 + 1
    int32_t timingRunsH, timingRunsV; // the two counts the size came from
    Line topEdge, leftEdge, rightEdge, bottomEdge;
    // First light pixels outside the symbol's corners.
    Point tlCorner, trCorner, blCorner;
};

// The modules per side from the number of runs along the two timing paths:
// a path from the corner pattern's ring to the neighbour's ring meets the
// ring, a separator, size - 16 timing modules, a separator and the ring.
// The horizontal count is tried first; 0 when neither gives a valid size.
int32_t qrSizeFromTimingRuns(int32_t horizontalRuns, int32_t verticalRuns);

// Orients the three candidates (in the order chosen), measures their module
// centres, counts the timing patterns and fits the edges (rings mode).
// STATUS_FAILED when any step fails.
StatusCode buildQrGeometry(const ImageBuffer *crop, const QrFinderCandidate three[3], QrGeometry *geometry);

// Fits the four edge lines through the first light pixels outside the
// patterns, met by rays from the grid points of the mode, and intersects
// them into the three corners. 0, or -1 when a ray meets the wrong number
// of runs or two edges do not meet.
int32_t fitQrEdges(QrGeometry *geometry, const ImageBuffer *crop, int32_t mode);

// Which modules a sampling reads: all of them; those of the probe lines
// only (rows and columns 6 and 8, which hold both timing patterns and both
// copies of the format information, in the matrix as sampled and in its
// transpose, the modules that tell a grid that cannot read from one that
// may); or all but those, after the probe lines were read at the same
// places.
enum QrSampledModules : uint8_t { QR_SAMPLE_ALL, QR_SAMPLE_PROBE_LINES, QR_SAMPLE_REST };

// Whether the set holds every module of row r, the probe columns 6 and 8 of
// the rest set aside: a sampler computes such a row's positions at once.
inline bool qrSamplesWholeRow(QrSampledModules which, int32_t r) {
    const bool probeRow = r == 6 || r == 8;
    return which == QR_SAMPLE_ALL || (which == QR_SAMPLE_PROBE_LINES) == probeRow;
}

// Calls visit(row, column) for each module of that set in a matrix of
// `size`, row by row.
template <typename Visit>
void qrForEachSampledModule(int32_t size, QrSampledModules which, Visit visit) {
    for (int32_t r = 0; r < size; ++r) {
        const bool probeRow = r == 6 || r == 8;
        if (which == QR_SAMPLE_ALL || (which == QR_SAMPLE_PROBE_LINES && probeRow)) {
            for (int32_t c = 0; c < size; ++c) visit(r, c);
        } else if (which == QR_SAMPLE_PROBE_LINES) {
            visit(r, 6);
            visit(r, 8);
        } else if (!probeRow) {
            for (int32_t c = 0; c < 6; ++c) visit(r, c);
            visit(r, 7);
            for (int32_t c = 9; c < size; ++c) visit(r, c);
        }
    }
}

// Writes the colour bit (1 light) of every module of the symbol's matrix
// from the crop pixel under its centre; centres outside the crop read dark.
// `which` names the modules read (the others keep their colour), each at
// the same place whatever the set.
void sampleQrModules(const QrGeometry &geometry, QrSymbol &symbol, const ImageBuffer *crop,
                     QrSampledModules which = QR_SAMPLE_ALL);

// Allocates the matrix for the geometry's size, marks the function
// patterns, lets sample(symbol, QR_SAMPLE_PROBE_LINES) read the probe lines
// and, when their timing patterns and format information leave the grid a
// chance, sample(symbol, QR_SAMPLE_REST) the other modules, and runs the
// back end (format, codewords, correction, data). The matrix is freed
// before return.
using QrSampler = void (*)(const void *state, QrSymbol &symbol, QrSampledModules which);
StatusCode decodeSampledQrSymbol(const QrGeometry &geometry, QrSampler sample, const void *state,
                                 bool keepIdentifier, QrDecodedData &data);

// decodeSampledQrSymbol with the similarity sampling of sampleQrModules.
StatusCode decodeQrSymbol(const QrGeometry &geometry, const ImageBuffer *crop, bool keepIdentifier,
                          QrDecodedData &data);

// The per-crop flow: finder candidates, the choice of three, geometry,
// sampling and decoding, and the retry with the edges refitted from the
// patterns' outer modules. When that fails: the perspective grids, the
// other sizes the measurements allow, the other plausible triples (best
// shape first), and, when the ten-candidate store was full, all of it again
// from a search with the wide store. On success `data` holds the bytes and
// `corners` P0 top-left, P1 top-right, P2 bottom-left, P3 bottom-right in
// crop coordinates (P3 completes the parallelogram).
StatusCode locateAndDecodeQr(const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data, Point corners[4]);

// The reader for what the per-crop flow leaves unread (photographs: slant,
// blur, a cluttered or missing quiet zone): finder patterns from the
// tolerant scan (qr_finder_scan.h), the plausible triples of the strongest,
// each read through the homography of qr_homography.h. The same results as
// locateAndDecodeQr; P3 is the projected fourth corner.
StatusCode locateAndDecodeQrPhoto(const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data,
                                  Point corners[4]);

// The same from the `count` patterns the tolerant scan already found in
// this crop.
StatusCode locateScannedQrPhoto(const ImageBuffer *crop, const QrScannedFinder *scanned, int32_t count,
                                bool keepIdentifier, QrDecodedData &data, Point corners[4]);

// Where a symbol printed inside one just read may lie, in crop
// coordinates: its centre inside the box, the distance between its two
// far finder patterns below maxSpan.
struct QrNestedBounds {
    double left, top, right, bottom;
    double maxSpan;
};

// The photograph reader for such a symbol (the outer one's finder patterns
// painted out of the crop), from the `count` patterns the tolerant scan
// found in this crop: only the two best triples are tried, and a triple
// outside the bounds counts among them without being read.
StatusCode locateNestedQr(const ImageBuffer *crop, const QrScannedFinder *scanned, int32_t count,
                          const QrNestedBounds &bounds, bool keepIdentifier, QrDecodedData &data, Point corners[4]);

} // namespace vyko
