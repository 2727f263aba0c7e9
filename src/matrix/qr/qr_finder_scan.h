// QR Code finder patterns in a two-level crop by tolerant scans (ISO/IEC
// 18004, the 1:1:3:1:1 ratio of the finder pattern's runs, each within
// half a module): every row and every column is scanned, each sighting is
// checked across its centre and then again along the line, and sightings of
// one pattern are merged. Unlike the row search of qr_finder.h it accepts the
// unequal runs of slanted, blurred and small patterns, and gives centres
// to a fraction of a pixel. The homography reader uses it when the row
// search leaves a crop unread.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "matrix/qr/qr_finder.h"

namespace vyko {

// The most patterns one scan keeps: finder-like shapes in a large data
// area, met first at some turn of the image, must not crowd out a true
// pattern met after them.
constexpr int32_t QR_MAX_SCANNED_FINDERS = 64;

struct QrScannedFinder {
    double x, y;       // centre, pixels (pixel centres at +0.5)
    double module;     // mean module size of the sightings
    int32_t sightings; // lines that confirmed it, in the direction of more (a scanned line counts for the lines it stands for)
    int32_t rows, columns; // the scans that confirmed it along rows and along columns
};

// Scans the crop (0 dark, 255 light; with lightOnDark the patterns printed
// light on dark) and returns the number of patterns found, strongest first,
// at most `capacity` (up to QR_MAX_SCANNED_FINDERS).
// Only windows of at least minWidth pixels are looked at.
int32_t scanFinderPatterns(const ImageBuffer *crop, QrScannedFinder *found, int32_t capacity,
                           bool lightOnDark = false, int32_t minWidth = 7);

// Two scans of one crop in one walk of its lines: `wide` gets what
// scanFinderPatterns finds with minWidth wideWidth, `narrow` what it finds
// with narrowWidth (at most wideWidth), each with QR_MAX_SCANNED_FINDERS
// room. A window wide enough for both is confirmed once, so the pair costs
// about what the narrow scan alone does. With narrowWanted, a narrow list
// the wide one shows to be of no use (narrowWanted false on it, once the
// rows have decided it) is not finished: narrowMade is then false and
// narrowCount 0.
struct QrScannedPair {
    int32_t wideWidth = 14, narrowWidth = 7;
    bool (*narrowWanted)(const QrScannedFinder *wide, int32_t wideCount) = nullptr;
    QrScannedFinder wide[QR_MAX_SCANNED_FINDERS];
    QrScannedFinder narrow[QR_MAX_SCANNED_FINDERS];
    int32_t wideCount = 0, narrowCount = 0;
    bool narrowMade = false;
};
void scanFinderPatternsTwice(const ImageBuffer *crop, bool lightOnDark, QrScannedPair *pair);

// The candidate record the readers take, from a scanned pattern.
QrFinderCandidate candidateFromScan(const QrScannedFinder &finder);

} // namespace vyko
