// Perspective sampling of a QR Code symbol, the last resort when the
// similarity grid of the finder patterns does not decode: photographed
// symbols are seen at a slant, so their module grid is a projective image of
// the square. Four points fix the projection: the three finder centres and
// either the bottom-right alignment pattern (from version 2 on, searched
// near where the finder patterns predict it) or, failing that, the point
// that completes their parallelogram (an affine grid), or the corner where
// the right and bottom edges meet.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "matrix/qr/qr_codewords.h"
#include "matrix/qr/qr_geometry.h"

namespace vyko {

// A projective map from module coordinates (column, row; module (r, c)
// covers [c, c + 1) x [r, r + 1)) to crop pixels.
struct QrProjection {
    double m[3][3];
};

struct QrPointF {
    double x, y;
};

// The projection that takes the four points `from` to the four points `to`.
// False when either quadrilateral is degenerate (three points on a line).
bool projectionFromQuads(const QrPointF from[4], const QrPointF to[4], QrProjection *projection);

// Where module coordinates land in the crop; false when the point maps to
// infinity.
bool projectPoint(const QrProjection &projection, double x, double y, QrPointF *out);

// Searches the crop for the alignment pattern (a dark module inside a light
// ring inside a dark ring, 1:1:1:1:1 across) within a few modules of
// `predicted`, for modules of about `moduleSize` pixels; the centre found
// nearest the prediction goes to `centre`. False when none is found.
bool findAlignmentPattern(const ImageBuffer *crop, QrPointF predicted, double moduleSize, QrPointF *centre);

// The same within `reachModules` modules of the prediction.
bool findAlignmentPatternWithin(const ImageBuffer *crop, QrPointF predicted, double moduleSize, double reachModules,
                                QrPointF *centre);

// Centroid of the dark pixels within `radius` of `estimate`, repeated from
// each result: the centre of a dark core to a fraction of a pixel, where the
// run midpoints of a thin, slanted pattern are off by a pixel or more. The
// radius must hold the core and stop short of the next dark ring. The
// estimate stays when the window holds no dark pixel.
QrPointF darkCentroid(const ImageBuffer *crop, QrPointF estimate, double radius);

// Samples the colour bit (1 light) of every module centre through the
// projection; centres outside the crop read dark. With `spread` each module
// is the majority of five samples: its centre and four points a fifth of a
// module off it diagonally. `which` names the modules read
// (qrForEachSampledModule).
void sampleQrModulesProjected(const QrProjection &projection, QrSymbol &symbol, const ImageBuffer *crop,
                              bool spread = false, QrSampledModules which = QR_SAMPLE_ALL);

// Samples the geometry's size through the projection and decodes;
// `data` is set only on success.
StatusCode decodeQrProjection(const QrGeometry &g, const QrProjection &projection, const ImageBuffer *crop,
                              bool keepIdentifier, QrDecodedData &data, bool spread = false);

// The perspective attempts for a geometry whose similarity sampling failed:
// with the alignment pattern when one is found, then the affine grid, then
// the edge corner, each from the refined and then from the raw finder
// centres.
// STATUS_OK with the data, STATUS_FAILED, or STATUS_NO_MEMORY.
StatusCode decodeQrProjected(const QrGeometry &geometry, const ImageBuffer *crop, bool keepIdentifier,
                             QrDecodedData &data);

} // namespace vyko
