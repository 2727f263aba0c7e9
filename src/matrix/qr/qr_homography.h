// QR Code geometry for photographed symbols (ISO/IEC 18004, the finder,
// timing and alignment patterns as references for the module grid): a
// homography from module coordinates to crop pixels, fitted first to the
// three finder centres and the alignment pattern nearest the fourth corner,
// then refitted by least squares to the sampled timing patterns and every
// alignment pattern found. It needs nothing of the similarity geometry
// (no clear tangents, no timing counts), so it also serves symbols whose
// quiet zone is narrow, cut off or cluttered, and any turn of the symbol.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "matrix/qr/qr_codewords.h"
#include "matrix/qr/qr_finder.h"
#include "matrix/qr/qr_perspective.h"

namespace vyko {

// The most point pairs one least-squares fit takes.
constexpr int32_t QR_MAX_FIT_POINTS = 512;

// The projection that maps from[i] to to[i] best in the least-squares
// sense (algebraic error, coordinates normalised first). False for fewer
// than four pairs, more than QR_MAX_FIT_POINTS, or a degenerate set.
bool fitProjection(const QrPointF *from, const QrPointF *to, int32_t count, QrProjection *projection);

// Decodes the symbol whose finder patterns are the three candidates, in any
// order: the corner pattern is the one opposite the longest side, the size
// comes from the distances and the module size measured on the patterns
// (the nearest valid sizes in turn), and each grid is sampled through a
// homography. On success `corners` gets the symbol's corners P0 top-left,
// P1 top-right, P2 bottom-left, P3 bottom-right in crop pixels.
// STATUS_OK, STATUS_FAILED or STATUS_NO_MEMORY.
StatusCode decodeQrByHomography(const ImageBuffer *crop, const QrFinderCandidate three[3], bool keepIdentifier,
                                QrDecodedData &data, Point corners[4]);

} // namespace vyko
