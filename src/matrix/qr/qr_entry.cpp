// QR Code entry: the search schedule of one decode (ISO/IEC 18004, symbol
// location in the image): the proposed regions cut out and read by the
// per-crop flow, then by the photograph reader with global and local
// thresholds, the whole image when no region reads, both reflectances, and
// the symbol printed inside one just read.
#include "matrix/qr/qr_entry.h"
#include "matrix/qr/qr_entry_steps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/results.h"
#include "matrix/local_threshold.h"
#include "matrix/otsu.h"
#include "matrix/qr/qr_finder.h"
#include "matrix/qr/qr_finder_scan.h"
#include "matrix/qr/qr_geometry.h"
#include "matrix/qr/qr_symbol.h"
#include "matrix/regions.h"
#include "core/deadline.h"

namespace vyko {

namespace {

// Light margin added around every region before it is cut out.
constexpr int32_t QR_REGION_MARGIN = 8;
// The photograph reader's margin: this fraction of the region's larger side.
constexpr int32_t QR_PHOTO_MARGIN_DIVISOR = 8;
// Run records hold 16-bit coordinates: a crop must stay within them.
constexpr int32_t QR_MAX_CROP_SIDE = 65535;
// Bit of the settings byte: keep the "]Q" symbology identifier in the data.
constexpr int QR_OPTION_KEEP_IDENTIFIER = 6;

// What a read tells besides the symbol: its modules per side and the
// codewords its error correction changed.
struct QrRead {
    int32_t size = 0;
    int32_t corrections = 0;
};

// Corners of a symbol found in this call, in working-image pixels, and
// what its read told.
struct FoundQr {
    Point corners[4];
    QrRead read;
};

struct PixelBox {
    int32_t left, top, right, bottom;
};

// The region with its margin, and the same clipped to the image.
PixelBox marginBox(const RegionRecord &region) {
    return {region.xMin - QR_REGION_MARGIN, region.yMin - QR_REGION_MARGIN, region.xMax + QR_REGION_MARGIN,
            region.yMax + QR_REGION_MARGIN};
}

PixelBox clippedBox(PixelBox box, const ImageBuffer *image) {
    if (box.left < 0) box.left = 0;
    if (box.top < 0) box.top = 0;
    if (box.right > image->width - 1) box.right = image->width - 1;
    if (box.bottom > image->height - 1) box.bottom = image->height - 1;
    return box;
}

bool sameBox(const PixelBox &a, const PixelBox &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Paints the corner bounding box of a found symbol white, so that a later
// region sees its own symbol only. The box is taken inclusively: the
// corners are the first light pixels around the symbol.
// The bounding box of a found symbol's corners, inclusive.
PixelBox cornerBox(const FoundQr &found) {
    PixelBox box{found.corners[0].x, found.corners[0].y, found.corners[0].x, found.corners[0].y};
    for (const Point &p : found.corners) {
        box.left = p.x < box.left ? p.x : box.left;
        box.right = p.x > box.right ? p.x : box.right;
        box.top = p.y < box.top ? p.y : box.top;
        box.bottom = p.y > box.bottom ? p.y : box.bottom;
    }
    return box;
}

void whitenFound(const FoundQr &found, ImageBuffer *image) {
    const PixelBox box = cornerBox(found);
    int32_t xMin = box.left, xMax = box.right, yMin = box.top, yMax = box.bottom;
    if (xMin < 0) xMin = 0;
    if (yMin < 0) yMin = 0;
    if (xMax > image->width - 1) xMax = image->width - 1;
    if (yMax > image->height - 1) yMax = image->height - 1;
    if (xMax < xMin || yMax < yMin) return;
    for (int32_t y = yMin; y <= yMax; ++y)
        std::memset(image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->rowBytes) + xMin,
                    255, static_cast<std::size_t>(xMax - xMin + 1));
}

// A symbol already found whose centre lies inside the box is painted
// out before the box's threshold is taken.
void whitenFoundInside(const FoundQr *found, int32_t count, const PixelBox &box, ImageBuffer *image) {
    for (int32_t i = 0; i < count; ++i) {
        const Point *p = found[i].corners;
        const int32_t cx = ((p[P0].x < p[P2].x ? p[P0].x : p[P2].x) + (p[P1].x > p[P3].x ? p[P1].x : p[P3].x)) / 2;
        const int32_t cy = ((p[P0].y < p[P1].y ? p[P0].y : p[P1].y) + (p[P2].y > p[P3].y ? p[P2].y : p[P3].y)) / 2;
        if (box.left < cx && cx < box.right && box.top < cy && cy < box.bottom) whitenFound(found[i], image);
    }
}

// How one crop is read: the per-crop flow first, the photograph reader in
// the second pass.
using QrLocator = StatusCode (*)(const ImageBuffer *crop, bool keepIdentifier, QrDecodedData &data,
                                 Point corners[4]);

// Decodes the symbol of one crop, corners moved to the working image by the
// crop's origin. `locate` is a QrLocator or a callable of the same shape.
template <typename Locate>
StatusCode decodeQrCandidate(DecoderContext &context, Point origin, const ImageBuffer *crop, Locate locate,
                             DecodedSymbol &symbol, QrRead *read) {
    symbolClear(symbol);
    const bool keepIdentifier = symbologyOption(context, SLOT_QR, QR_OPTION_KEEP_IDENTIFIER);
    QrDecodedData data;
    Point corners[4];
    StatusCode status = locate(crop, keepIdentifier, data, corners);
    if (status != STATUS_OK) return status;
    *read = {data.size, data.corrections};
    for (Point &p : corners) {
        p.x += origin.x;
        p.y += origin.y;
    }
    return symbolFill(symbol, SYMBOLOGY_QR, data.bytes.data, data.length, 0, corners);
}

// Light modules on a dark ground become dark on light.
void invertCrop(ImageBuffer *crop) {
    // The sizes in locals: stores through a byte pointer could change them,
    // and the loop would reload them for every pixel.
    const int32_t width = crop->width, height = crop->height;
    const std::size_t rowBytes = static_cast<std::size_t>(crop->rowBytes);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = crop->pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
}

// Cuts the box out of the working image into crop at the Otsu threshold of
// the part of it inside the image; the crop is light wherever it leaves the
// image. With localChanged the threshold follows the neighbourhood, and
// *localChanged tells whether that changed any pixel; *split (when given)
// gets the Otsu split. `known` is the split of the same box of the same
// image counted before, when there is one: it is not counted again.
StatusCode binarizeBox(const ImageBuffer *image, const PixelBox &box, const PixelBox &inside, ImageHolder &crop,
                       bool *localChanged = nullptr, OtsuSplit *split = nullptr, const OtsuSplit *known = nullptr) {
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0 || w > QR_MAX_CROP_SIDE || h > QR_MAX_CROP_SIDE) return STATUS_FAILED;
    if (inside.right <= inside.left || inside.bottom <= inside.top) return STATUS_FAILED;
    const OtsuSplit counted =
        known != nullptr ? *known
                         : otsuSplitInRect(image, PixelRect{inside.left, inside.top, inside.right - inside.left,
                                                            inside.bottom - inside.top});
    if (split != nullptr) *split = counted;
    const int32_t threshold = counted.threshold;
    if (crop.create() != STATUS_OK) return STATUS_NO_MEMORY;
    const StatusCode made =
        localChanged != nullptr
            ? cropAndBinarizeLocal(crop.get(), image, threshold, {box.left, box.top}, w, h, localChanged)
            : cropAndBinarize(crop.get(), image, threshold, {box.left, box.top}, {box.right, box.top},
                              {box.left, box.bottom});
    return made != STATUS_OK ? STATUS_NO_MEMORY : STATUS_OK;
}

StatusCode decodeQrBox(DecoderContext &context, ImageBuffer *image, const PixelBox &box, const PixelBox &inside,
                       QrLocator locate, DecodedSymbol &symbol, QrRead *read) {
    ImageHolder crop;
    const StatusCode status = binarizeBox(image, box, inside, crop);
    return status == STATUS_OK ? decodeQrCandidate(context, {box.left, box.top}, crop.get(), locate, symbol, read)
                               : status;
}

// One region, its box with the margin kept as light pixels where it reaches
// past the image, so that a symbol printed up to the image border still
// shows the light surround its finder patterns are measured against. The
// box clipped to the image holds nothing more: read first, it repeated every
// triple of a symbol it could not read.
StatusCode decodeQrRegion(DecoderContext &context, ImageBuffer *image, const RegionRecord &region,
                          DecodedSymbol &symbol, QrRead *read) {
    const PixelBox full = marginBox(region);
    const PixelBox clipped = clippedBox(full, image);
    return decodeQrBox(context, image, full, clipped, locateAndDecodeQr, symbol, read);
}

// The box of a region for the photograph reader: an eighth of the region's
// larger side added all round (at least the usual margin), kept light
// beyond the image. A symbol's smooth parts (the inside of large finder
// patterns, a slanted symbol's near side) count few grey steps, so the
// proposal can end inside the symbol. The margin is at most the region's
// shorter side: a region many times longer than wide (a bar of a page of
// bars, as tall as the page) cannot be a part of a symbol that much wider,
// whose edges the proposal would have seen, and a margin of its longer side
// would make the boxes of a page's strips cost its width times its height
// squared. Regions up to eight times longer than wide keep the full margin.
PixelBox photoBox(const RegionRecord &region) {
    const int32_t w = region.xMax - region.xMin + 1, h = region.yMax - region.yMin + 1;
    int32_t margin = (w > h ? w : h) / QR_PHOTO_MARGIN_DIVISOR;
    if (margin > (w < h ? w : h)) margin = w < h ? w : h;
    if (margin < QR_REGION_MARGIN) margin = QR_REGION_MARGIN;
    return {region.xMin - margin, region.yMin - margin, region.xMax + margin, region.yMax + margin};
}

StatusCode decodeQrRegionPhoto(DecoderContext &context, ImageBuffer *image, const RegionRecord &region,
                               DecodedSymbol &symbol, QrRead *read) {
    const PixelBox box = photoBox(region), inside = clippedBox(box, image);
    OtsuSplit split{};
    StatusCode status = STATUS_FAILED;
    {
        ImageHolder crop;
        status = binarizeBox(image, box, inside, crop, nullptr, &split);
        if (status == STATUS_OK)
            status = decodeQrCandidate(context, {box.left, box.top}, crop.get(), locateAndDecodeQrPhoto, symbol, read);
    }
    if (status != STATUS_FAILED) return status;
    // Under a shadow or a gradient no one threshold serves the whole symbol.
    // A crop the local threshold leaves as it was (a page of two grey
    // levels, told by the split before the crop is cut) was just read.
    if (localCropSameAsGlobal(split, sameBox(box, inside))) return STATUS_FAILED;
    ImageHolder crop;
    bool changed = false;
    const StatusCode made = binarizeBox(image, box, inside, crop, &changed, nullptr, &split);
    if (made != STATUS_OK || !changed) return made == STATUS_OK ? STATUS_FAILED : made;
    return decodeQrCandidate(context, {box.left, box.top}, crop.get(), locateAndDecodeQrPhoto, symbol, read);
}

bool usableWorkingImage(const ImageBuffer *image) {
    return image != nullptr && image->pixels != nullptr && image->sampleType == SAMPLE_U8 && image->channels == 1 &&
           image->width > 0 && image->height > 0;
}

// Gate of the whole-image tries. Each try searches every second row of the
// whole image for finder patterns, about 15 ms on a 2000 x 1500 page of
// noise, and the decoder searches twice when its store of candidates fills
// and then decodes every plausible triple of them: tens of milliseconds on
// an image without a symbol. So an image of more than
// QR_WHOLE_IMAGE_UNGATED_PIXELS first gets one pass (tallyFinderPatterns)
// that looks for finder patterns of both polarities among windows of at
// least QR_WHOLE_IMAGE_MIN_WIDTH pixels, and a polarity is decoded only when
// the pass shows QR_WHOLE_IMAGE_MIN_PATTERNS patterns, QR_WHOLE_IMAGE_MIN_CLEAR
// of them seen on at least QR_WHOLE_IMAGE_MIN_ROWS rows.
//
// The symbols that only the whole-image tries find are soft photographs
// (steps below matrixLevel), symbols split into several regions and
// symbols filling the image: symbols of modules of two pixels or more,
// whose finder patterns are at least 14 pixels wide and have a core six
// rows tall, seen on three of the scanned rows. Finder-like shapes in noise
// and photographs are a few pixels wide, by the hundred thousand on a page
// of noise, and seen on one or two rows. One of the three patterns may be
// damaged or cut by the image border.
//
// Images up to 512 x 512 pixels cost a few milliseconds whatever they
// hold and keep the plain tries, so that the symbol of a small image may
// have modules of one pixel, and a symbol that the cell grid of the
// proposals cuts at one turn of the image (a steep slant, the proposal
// ending inside a finder pattern) is still read whole.
constexpr int64_t QR_WHOLE_IMAGE_UNGATED_PIXELS = int64_t{512} * 512;
constexpr int32_t QR_WHOLE_IMAGE_MIN_WIDTH = 14;
constexpr int32_t QR_WHOLE_IMAGE_MIN_ROWS = 3;
constexpr int32_t QR_WHOLE_IMAGE_MIN_PATTERNS = 3;
constexpr int32_t QR_WHOLE_IMAGE_MIN_CLEAR = 2;
constexpr int64_t QR_PHOTO_SCAN_GATED_PIXELS = int64_t{1000} * 1000;

bool tallyShowsSymbol(const QrFinderTally &tally) {
    return tally.patterns >= QR_WHOLE_IMAGE_MIN_PATTERNS && tally.seenOnMinRows >= QR_WHOLE_IMAGE_MIN_CLEAR;
}

// The same judgement from the tolerant scan, which also sees the slanted
// and blurred patterns the ratio limits of the row search reject: at least
// QR_WHOLE_IMAGE_MIN_PATTERNS patterns of modules of minModule pixels or
// more, each confirmed on QR_WHOLE_IMAGE_MIN_ROWS rows and on two rows per
// pixel of its module size.
bool scannedShowSymbol(const QrScannedFinder *found, int32_t count, double minModule) {
    int32_t strong = 0;
    // A true pattern's core, three modules tall, is confirmed on about as
    // many rows; finder-like shapes in a data area on fewer.
    for (int32_t i = 0; i < count; ++i)
        strong += found[i].sightings >= QR_WHOLE_IMAGE_MIN_ROWS && found[i].sightings >= 2.0 * found[i].module &&
                          found[i].module >= minModule
                      ? 1
                      : 0;
    return strong >= QR_WHOLE_IMAGE_MIN_PATTERNS;
}


// The whole image cut out and thresholded once per decode: both passes
// read the same crop (the first pass changes the working image only where
// it found a symbol, and then the second does not run), and its tally of
// wide finder patterns.
struct WholeImageCrop {
    ImageHolder crop;
    bool made = false;
    bool inverted = false; // the crop holds dark and light exchanged
    bool tallied = false;
    QrFinderTally tally[2] = {};
    // The photograph pass's gate scans a polarity for patterns of modules
    // of two pixels, and at once for those the reader takes (scanning the
    // crop for light patterns is scanning its inversion for dark ones):
    // the reader does not scan the crop again.
    bool scanned[2] = {false, false};
    QrScannedPair scans[2];
};

// Whether polarity p (1: light on dark) of the crop shows the patterns of a
// symbol of modules of two pixels or more; the scan the reader takes is
// kept beside it.
bool scanShowsSymbol(const ImageBuffer *crop, int32_t p, WholeImageCrop &whole) {
    QrScannedPair &scan = whole.scans[p];
    scan.wideWidth = 14;
    scan.narrowWidth = 7;
    scan.narrowWanted = [](const QrScannedFinder *wide, int32_t count) { return scannedShowSymbol(wide, count, 2.0); };
    scanFinderPatternsTwice(crop, p == 1, &scan);
    whole.scanned[p] = scan.narrowMade;
    return scannedShowSymbol(scan.wide, scan.wideCount, 2.0);
}

// Which polarities of the whole-image crop are worth decoding: in the first
// pass by the row search's tally, in the photograph pass by the scan.
void gateWholeImage(const ImageBuffer *image, WholeImageCrop &whole, bool photo, bool *printed, bool *inverted) {
    if (int64_t{image->width} * image->height <= QR_WHOLE_IMAGE_UNGATED_PIXELS) return;
    const ImageBuffer *crop = whole.crop.get();
    if (!whole.tallied) {
        tallyFinderPatterns(crop, QR_WHOLE_IMAGE_MIN_WIDTH, QR_WHOLE_IMAGE_MIN_ROWS, whole.tally);
        whole.tallied = true;
    }
    const QrFinderTally *tally = whole.tally;
    if (photo) {
        // The scan, costly on a large page, only where the row search saw
        // three wide patterns of that polarity, and on a page of more than
        // QR_PHOTO_SCAN_GATED_PIXELS one of them clear as well: noise and
        // photographs give wide look-alikes by the dozen, seen on one row.
        const bool large = int64_t{image->width} * image->height > QR_PHOTO_SCAN_GATED_PIXELS;
        for (int32_t p = 0; p < 2; ++p) {
            bool &wanted = p == 0 ? *printed : *inverted;
            wanted = wanted && tally[p].patterns >= QR_WHOLE_IMAGE_MIN_PATTERNS &&
                     (!large || tally[p].seenOnMinRows > 0) && scanShowsSymbol(crop, p, whole);
        }
        return;
    }
    *printed = *printed && tallyShowsSymbol(tally[0]);
    *inverted = *inverted && tallyShowsSymbol(tally[1]);
}

// The whole image as one region, for images whose symbol the edge-density
// proposals miss (soft photographs whose steps stay below matrixLevel, a
// symbol split into several regions, images of few cells), cut out once
// with the light margin all round: a symbol printed up to the image border
// keeps a light surround, and the margin adds rows and columns but hides
// none. It is decoded as printed unless a proposal already covered the
// whole image, then with dark and light exchanged: a symbol printed light
// on dark (ISO/IEC 18004 allows the reversed reflectance) leaves no finder
// pattern otherwise.
StatusCode decodeWholeImage(DecoderContext &context, ImageBuffer *image, const RegionList &regions, bool photo,
                            WholeImageCrop &whole, DecodedSymbol &symbol, QrRead *read) {
    RegionRecord record{};
    record.xMax = image->width - 1;
    record.yMax = image->height - 1;
    const PixelBox box = marginBox(record), inside = clippedBox(box, image);
    bool printed = true, inverted = true;
    for (int32_t i = 0; i < regions.count; ++i) {
        const PixelBox covered = photo ? photoBox(regions.records[i]) : marginBox(regions.records[i]);
        printed = printed && !sameBox(clippedBox(covered, image), inside);
    }
    if (!whole.made) {
        const StatusCode status = binarizeBox(image, box, inside, whole.crop);
        if (status != STATUS_OK) return status;
        whole.made = true;
    } else if (whole.inverted) {
        invertCrop(whole.crop.get());
        whole.inverted = false;
    }
    gateWholeImage(image, whole, photo, &printed, &inverted);
    const QrLocator locate = photo ? locateAndDecodeQrPhoto : locateAndDecodeQr;
    // Polarity p of the crop (1 once inverted), from the gate's scan when
    // it made one.
    auto decode = [&](int32_t p) {
        if (photo && whole.scanned[p]) {
            const QrScannedPair &scan = whole.scans[p];
            auto scanned = [&](const ImageBuffer *c, bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
                return locateScannedQrPhoto(c, scan.narrow, scan.narrowCount, keepIdentifier, data, corners);
            };
            return decodeQrCandidate(context, {box.left, box.top}, whole.crop.get(), scanned, symbol, read);
        }
        return decodeQrCandidate(context, {box.left, box.top}, whole.crop.get(), locate, symbol, read);
    };
    StatusCode status = printed ? decode(0) : STATUS_FAILED;
    if (status != STATUS_FAILED || !inverted) return status;
    invertCrop(whole.crop.get());
    whole.inverted = true;
    return decode(1);
}

// Paints the three finder patterns of a found symbol (with their
// separators, 8 x 8 modules at three corners) white in the working image,
// so that a symbol printed inside it is seen on its own.
void whitenFinders(const FoundQr &found, ImageBuffer *image) {
    const Point *p = found.corners;
    const double n = found.read.size;
    if (!(n >= QR_MIN_SIZE)) return;
    auto at = [&](double u, double v) {
        return Point{static_cast<int32_t>(p[P0].x + (p[P1].x - p[P0].x) * u / n + (p[P2].x - p[P0].x) * v / n),
                     static_cast<int32_t>(p[P0].y + (p[P1].y - p[P0].y) * u / n + (p[P2].y - p[P0].y) * v / n)};
    };
    const double origins[3][2] = {{0, 0}, {n - 8, 0}, {0, n - 8}};
    for (const auto &o : origins) {
        FoundQr area{{at(o[0], o[1]), at(o[0] + 8, o[1]), at(o[0], o[1] + 8), at(o[0] + 8, o[1] + 8)}, {}};
        whitenFound(area, image);
    }
}

// A symbol just read from a region may hold another one printed in its
// middle (ISO/IEC 18004 does not forbid it, and a reader of the outer one
// must not lose the inner): with the outer's finder patterns painted out,
// the same region is read once more, and a different symbol whose centre
// lies inside the outer one counts too.
bool insideFound(const FoundQr &outer, const Point *corners) {
    const PixelBox box = cornerBox(outer);
    const int32_t cx = (corners[P0].x + corners[P3].x) / 2, cy = (corners[P0].y + corners[P3].y) / 2;
    if (!(box.left < cx && cx < box.right && box.top < cy && cy < box.bottom)) return false;
    // Smaller than the outer one: not the outer symbol read again.
    const double dx = corners[P3].x - corners[P0].x, dy = corners[P3].y - corners[P0].y;
    const double ox = outer.corners[P3].x - outer.corners[P0].x, oy = outer.corners[P3].y - outer.corners[P0].y;
    return dx * dx + dy * dy < 0.5 * (ox * ox + oy * oy);
}

// A symbol printed inside another covers the outer one's modules under it,
// at least a square of QR_MIN_SIZE pixels (version 1 at one pixel per
// module): with outer modules up to QR_NESTED_MAX_MODULE pixels (a fifth of
// that side) at least five module centres a side, 25 modules, fall in it,
// and a read that corrected no codeword had none of them changed. Such a
// symbol is not searched for a nested one. (The corners lie on the first
// light pixels outside the symbol, so a symbol of four-pixel modules
// measures a little over four.)
constexpr double QR_NESTED_MAX_MODULE = QR_MIN_SIZE / 5.0;

bool mayHoldSymbol(const FoundQr &outer) {
    if (outer.read.corrections > 0 || outer.read.size < QR_MIN_SIZE) return true;
    const Point *p = outer.corners;
    const double across = std::hypot(p[P1].x - p[P0].x, p[P1].y - p[P0].y);
    const double down = std::hypot(p[P2].x - p[P0].x, p[P2].y - p[P0].y);
    const double module = (across > down ? across : down) / outer.read.size;
    return module > QR_NESTED_MAX_MODULE;
}

// The region read again for a symbol inside the one just found (its finder
// patterns painted out), only when the scan still shows three clear
// patterns: a symbol's data area alone rarely does, and reading it would
// cost as much as a failed region. One scan serves the test and the read,
// and only triples that insideFound could accept are read: centred inside
// the outer symbol and smaller than it.
StatusCode decodeNested(DecoderContext &context, ImageBuffer *image, const RegionRecord &regionRecord,
                        const FoundQr &outer, DecodedSymbol &symbol, QrRead *read) {
    // Only the outer symbol's box (with the usual light margin) can hold
    // the inner one.
    const PixelBox around = cornerBox(outer);
    const PixelBox region = photoBox(regionRecord);
    const PixelBox box{std::max(around.left - QR_REGION_MARGIN, region.left),
                       std::max(around.top - QR_REGION_MARGIN, region.top),
                       std::min(around.right + QR_REGION_MARGIN, region.right),
                       std::min(around.bottom + QR_REGION_MARGIN, region.bottom)};
    ImageHolder crop;
    const StatusCode status = binarizeBox(image, box, clippedBox(box, image), crop);
    if (status != STATUS_OK) return status;
    QrScannedFinder scanned[QR_MAX_SCANNED_FINDERS];
    const int32_t count = scanFinderPatterns(crop.get(), scanned, QR_MAX_SCANNED_FINDERS);
    if (!scannedShowSymbol(scanned, count, 1.0)) return STATUS_FAILED;
    const double ox = outer.corners[P3].x - outer.corners[P0].x, oy = outer.corners[P3].y - outer.corners[P0].y;
    // The far patterns' distance is shorter than the symbol's diagonal; the
    // bound leaves room for a slanted symbol's corners.
    const QrNestedBounds bounds{static_cast<double>(around.left - box.left), static_cast<double>(around.top - box.top),
                                static_cast<double>(around.right - box.left),
                                static_cast<double>(around.bottom - box.top), std::sqrt(ox * ox + oy * oy)};
    auto locate = [&](const ImageBuffer *c, bool keepIdentifier, QrDecodedData &data, Point corners[4]) {
        return locateNestedQr(c, scanned, count, bounds, keepIdentifier, data, corners);
    };
    return decodeQrCandidate(context, {box.left, box.top}, crop.get(), locate, symbol, read);
}

// Records the symbol among those found and moves it to the list.
void keepFound(DecodedSymbol &symbol, FoundQr *found, int32_t *foundCount, const QrRead &read, SymbolList &out) {
    FoundQr &slot = found[*foundCount];
    std::memcpy(slot.corners, symbol.corners, sizeof(FoundQr::corners));
    slot.read = read;
    ++*foundCount;
    out.add(symbol);
}

// One pass over the regions, then, when none gave a symbol, the whole
// image. `found` holds room for two symbols per region.
StatusCode decodePass(DecoderContext &context, ImageBuffer *image, const RegionList &regions, FoundQr *found,
                      bool photo, WholeImageCrop &whole, SymbolList &out) {
    const int32_t before = out.count;
    int32_t foundCount = 0;
    DecodedSymbol symbol;
    for (int32_t i = 0; i < regions.count && !out.full() && !decodeTimeUpNow(); ++i) {
        const RegionRecord &region = regions.records[i];
        const PixelBox box = clippedBox(photo ? photoBox(region) : marginBox(region), image);
        whitenFoundInside(found, foundCount, box, image);
        QrRead read;
        StatusCode r = photo ? decodeQrRegionPhoto(context, image, region, symbol, &read)
                             : decodeQrRegion(context, image, region, symbol, &read);
        if (r == STATUS_NO_MEMORY) return r;
        if (r != STATUS_OK) continue;
        keepFound(symbol, found, &foundCount, read, out);
        if (out.full()) break;
        const FoundQr outer = found[foundCount - 1];
        whitenFinders(outer, image);
        if (!mayHoldSymbol(outer)) continue;
        r = decodeNested(context, image, region, outer, symbol, &read);
        if (r == STATUS_NO_MEMORY) return r;
        if (r != STATUS_OK || !insideFound(outer, symbol.corners)) continue;
        keepFound(symbol, found, &foundCount, read, out);
    }
    if (out.count > before) return STATUS_OK;
    if (decodeTimeUpNow()) return STATUS_FAILED;
    QrRead read;
    const StatusCode status = decodeWholeImage(context, image, regions, photo, whole, symbol, &read);
    if (status != STATUS_OK) return status;
    keepFound(symbol, found, &foundCount, read, out);
    return STATUS_OK;
}

} // namespace

int32_t qrCellSize(int32_t resolutionX, int32_t resolutionY) {
    const int32_t m = resolutionX < resolutionY ? resolutionX : resolutionY;
    if (m <= 250) return 8;
    // 2^ceil(log2(m / 25)) in single precision: 300 dpi gives 16, 600 dpi 32.
    const float ratio = static_cast<float>(m) / 25.0f;
    const float exponent = std::ceil(std::log(ratio) / std::log(2.0f));
    // Resolutions far beyond any scanner would give cells larger than any
    // image; the exponent is capped so the size stays an int.
    if (exponent >= 30.0f) return 1 << 30;
    return static_cast<int32_t>(std::pow(2.0f, exponent));
}

StatusCode qrEntry(DecoderContext &context, const MatrixPass &pass, SymbolList &out) {
    ImageBuffer *workingImage = pass.working;
    if (workingImage == nullptr || context.options == nullptr || context.image == nullptr)
        return STATUS_NULL_POINTER;
    if (!usableWorkingImage(workingImage)) return STATUS_FAILED;
    const DecodeOptions &options = *context.options;
    const int32_t cellSize = qrCellSize(context.image->resolutionX, context.image->resolutionY);
    RegionList regions;
    if (findQrRegions(context, workingImage, &regions.records, &regions.count, options.stackedModuleArea,
                      cellSize) != 0)
        regions.reset();
    // Room for two symbols per region (one inside the other) and the whole
    // image's.
    HeapArray<FoundQr> found;
    if (!found.allocate(2 * static_cast<std::size_t>(regions.count) + 1)) return STATUS_NO_MEMORY;
    const int32_t before = out.count;
    WholeImageCrop whole;
    QrScratch scratch;
    const QrScratchScope scratchScope(&scratch);
    // The first pass reads what the per-crop flow reads, at its cost; only
    // an image it leaves without a symbol gets the photograph reader.
    StatusCode status = decodePass(context, workingImage, regions, found.data, false, whole, out);
    if (out.count == before && status == STATUS_FAILED)
        status = decodePass(context, workingImage, regions, found.data, true, whole, out);
    // Symbols found before a memory failure are still delivered.
    return out.count > before ? STATUS_OK : status;
}

} // namespace vyko
