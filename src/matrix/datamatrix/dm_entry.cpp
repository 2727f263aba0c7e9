// Data Matrix entry: the retry modes over the working image, the region
// loop and the per-region cascade of locate-and-decode attempts, ordered
// from cheap to expensive (the cheap first stage over every region and
// scale before the rest over any), the budget that bounds the work of a
// search on images without a symbol, and the publication of every symbol
// found.
#include "matrix/datamatrix/dm_entry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/results.h"
#include "matrix/components.h"
#include "matrix/datamatrix/dm_deskew.h"
#include "matrix/datamatrix/dm_locate.h"
#include "matrix/otsu.h"
#include "matrix/regions.h"
#include "core/deadline.h"

namespace vyko {

namespace {

constexpr int32_t DM_REGION_MARGIN = 8;        // light margin around a region box
constexpr int32_t DM_REGION_CELL = 8;          // cell size of the region finder
constexpr int32_t DM_TIGHT_MARGIN = 4;         // margin around a dark-content box
constexpr int32_t DM_TIGHT_MIN_SIDE = 20;      // tightened boxes must be larger than this
constexpr int32_t DM_FILTER_SKEW_THRESHOLD = 128;
constexpr int32_t DM_CORNER_L_MIN_ANGLE = 15;  // degrees
constexpr int32_t DM_CORNER_L_MARGIN = 8;
constexpr int32_t DM_CORNER_L_CELLS = 16;
constexpr int32_t DM_CORNER_L_CELL = 16;
constexpr int32_t DM_CORNER_L_BOX_MARGIN = 16;
constexpr int32_t DM_CORNER_L_THRESHOLD = 16;
constexpr uint32_t DM_PROGRESS_BASE = 100;

constexpr int32_t DM_MODE_ENLARGE = 0;
constexpr int32_t DM_MODE_INVERTED = 1;
constexpr int32_t DM_MODE_BOTH = 2;

// An axis-aligned box; as a quad it covers x0..x1 - 1 by y0..y1 - 1.
struct Box {
    int32_t x0, y0, x1, y1;
};

// Corners of a symbol published by this pass, in DecodeResult order.
struct FoundSymbolBox {
    Point corners[4];
};

Box clipBox(Box b, int32_t width, int32_t height) {
    return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, width - 1), std::min(b.y1, height - 1)};
}

Box grow(Box b, int32_t by) { return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

CandidateQuad quadOf(Box b) { return quadFromBox(b.x0, b.y0, b.x1, b.y1); }

int64_t boxArea(Box b) { return int64_t{b.x1 - b.x0} * (b.y1 - b.y0); }

bool largerThanTight(Box b) { return b.x1 - b.x0 > DM_TIGHT_MIN_SIDE && b.y1 - b.y0 > DM_TIGHT_MIN_SIDE; }

// Paints the inclusive bounding box of four corners white, clipped.
void whitenCorners(ImageBuffer *image, const Point corners[4]) {
    int32_t xMin = corners[0].x, xMax = xMin, yMin = corners[0].y, yMax = yMin;
    for (int i = 1; i < 4; ++i) {
        xMin = std::min(xMin, corners[i].x);
        xMax = std::max(xMax, corners[i].x);
        yMin = std::min(yMin, corners[i].y);
        yMax = std::max(yMax, corners[i].y);
    }
    const Box b = clipBox({xMin, yMin, xMax, yMax}, image->width, image->height);
    if (b.x1 < b.x0 || b.y1 < b.y0) return;
    for (int32_t y = b.y0; y <= b.y1; ++y)
        std::memset(image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->rowBytes) + b.x0,
                    255, static_cast<std::size_t>(b.x1 - b.x0 + 1));
}

// Brings the symbol's corners from a rotated crop back into the image. Rule
// A: the corners are in the crop's own coordinates; rule B: the decoder has
// added `added` (the quad's origin) to them. `rotatedBox` is the box of the
// image whose crop was turned.
void mapResultBack(DecodedSymbol &symbol, const RotatedCrop &turned, Point added, Box rotatedBox) {
    const int32_t cx = (rotatedBox.x0 + rotatedBox.x1) / 2, cy = (rotatedBox.y0 + rotatedBox.y1) / 2;
    for (Point &p : symbol.corners) {
        Point canvas{p.x - added.x + turned.originX, p.y - added.y + turned.originY};
        p = mapFromRotatedCanvas(canvas, turned.angle, turned.canvasWidth, turned.canvasHeight, cx, cy);
    }
}

// ---- One region -------------------------------------------------------------

// What one search may still spend. On an image without a symbol every
// region fails every attempt, so the work grows with the pixels of all the
// region crops, and their boxes overlap without limit on striped or
// textured input (the box of each stripe spans the image); an image full of
// look-alikes of symbols makes every region read hundreds of grids. The
// budget bounds both, in proportion to the image. The pass over the
// enlarged image gets the budget of the image as given, no more.
struct SearchBudget {
    int64_t regionPixels;  // of region crops, each charged at least DM_REGION_MIN_CHARGE
    int64_t reshapePixels; // of the crops that get the deskewing and filtering attempts
    LocateBudget locate;   // grid reads and filter pixels
};

// The budget of a search, in multiples of the pixels of the image as given
// (at least DM_REGION_MIN_CHARGE): region crops, and pixels covered by the
// gap-closing filters.
constexpr int64_t DM_REGION_BUDGET = 3;
constexpr int64_t DM_FILTER_BUDGET = 4;
// However small, a region costs what a crop of this many pixels costs: its
// attempts take a fixed number of threshold searches and work images.
constexpr int64_t DM_REGION_MIN_CHARGE = 128 * 128;
// The crops given the deskewing and filtering attempts are admitted while
// their pixels stay within a quarter of the image (at least
// DM_RESHAPE_MIN_PIXELS); the last one admitted may pass it, so that a
// close-up symbol whose crop is larger than the share still gets them.
// Those attempts cost some 100 ns per crop pixel (a skew search over 37
// angles, up to thirteen filters); a symbol that needs them stands apart in
// a light frame, so a quarter of the image holds the crops of several
// symbols with their quiet zones, while on pages of look-alikes the whole
// image used to be reshaped at several times the cost of all other stages.
constexpr int64_t DM_RESHAPE_SHARE = 4;
constexpr int64_t DM_RESHAPE_MIN_PIXELS = 256 * 256;
// A search reads at most one grid per this many pixels of the image, and at
// least DM_MIN_READS grids: a symbol that decodes takes a few reads, one
// that does not (or a look-alike) up to a thousand. A read costs tens of
// microseconds, so one per 1024 pixels keeps the reads of a page of
// look-alikes near the cost per pixel of the other stages.
constexpr int64_t DM_PIXELS_PER_READ = 1024;
constexpr int64_t DM_MIN_READS = 2048;

SearchBudget searchBudget(const ImageBuffer *image) {
    const int64_t pixels = std::max(int64_t{image->width} * image->height, DM_REGION_MIN_CHARGE);
    return {DM_REGION_BUDGET * pixels, std::max(pixels / DM_RESHAPE_SHARE, DM_RESHAPE_MIN_PIXELS),
            {{std::max(DM_MIN_READS, pixels / DM_PIXELS_PER_READ)}, DM_FILTER_BUDGET * pixels}};
}

// What the regions of one pass share: the budget, and the Otsu threshold of
// the whole image (negative until needed), which the shrunken crops of
// attempts 1 and 3 use; it is taken again after whitening changed the
// image.
struct ScanPass {
    SearchBudget &budget;
    int32_t imageThreshold;
};

struct RegionScan {
    RegionScan(DecoderContext &c, ImageBuffer *img, int32_t i, Box box, ScanPass &p)
        : context(c), image(img), index(i), q(box), saved(box), t(0), pass(p) {}

    DecoderContext &context;
    ImageBuffer *image;
    int32_t index;
    Box q;     // the region box with its margin
    Box saved; // q as first built
    int32_t t;
    ScanPass &pass;
    ImageHolder c; // q binarized at t
    // The skew estimate of c. On a two-level crop every threshold from 1 to
    // 255 separates the same samples, so the estimates of the deskew
    // attempts at t and of the filtered ones at 128 are one and the same.
    RotatedCrop deskewed;
    bool deskewTried = false;
    StatusCode deskewStatus = STATUS_OK;
    // Boxes of c already searched by attempts 2 and 7; an unturned crop
    // would search them again in attempts 4 and 8.
    bool tightSearched = false, filteredTightSearched = false;
    Box tightBox{}, filteredTightBox{};
    // The dark-content box of c, which attempts 2 and 7 both take, and the
    // second largest component's box, which attempt 3 takes: one labelling.
    bool darkBoxKnown = false;
    Box cropDarkBox{};
    ComponentBox secondDarkBox{};
    int32_t cropDarkCount = 0;
    bool skipSecondBox = false;
    // Whether the crop's dark content is mostly dots, taken when the first
    // gap-closing attempt is due (-1 until then).
    int8_t mostlyDots = -1;
    bool foundOverride = false;
    FoundSymbolBox found{};
    DecodedSymbol symbol; // what the attempt that succeeded decoded
    // Attempt 1's stages in this phase, and what its first stage saw.
    CandidateStages stages = CANDIDATE_ALL_STAGES;
    CandidateEvidence *evidence = nullptr;
};

using AttemptFn = StatusCode (*)(RegionScan &);

// A crop of `source` over the box, binarized at t; false when it cannot be
// made.
bool cropBox(const ImageBuffer *source, Box b, int32_t t, ImageHolder &crop) {
    if (crop.create() != STATUS_OK) return false;
    return cropAndBinarize(crop.get(), source, t, {b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}) == STATUS_OK;
}

StatusCode noCrop() { return STATUS_NO_MEMORY; }

bool sameBox(Box a, Box b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

// The skew estimate of the region crop, made once. A threshold of 0 would
// make no sample dark; the estimate then fails like any crop without dark
// samples.
StatusCode deskewRegion(RegionScan &s, int32_t threshold) {
    if (threshold < 1) return STATUS_BAD_VALUE;
    if (!s.deskewTried) {
        s.deskewStatus = estimateSkew(s.c.get(), threshold, s.deskewed);
        s.deskewTried = true;
    }
    if (s.deskewStatus == STATUS_OK && s.deskewed.image.get() == nullptr) return STATUS_BAD_VALUE;
    return s.deskewStatus;
}

// The largest dark-content box of an image widened by the tight margin and
// clipped to it; `whole` when the image has fewer than two components.
Box darkBox(const ImageBuffer *image, int32_t *count) {
    ComponentBox b{0, image->width - 1, 0, image->height - 1};
    int32_t n = 0;
    largestDarkComponentBox(image, &b, &n);
    if (count != nullptr) *count = n;
    return clipBox(grow({b.xMin, b.yMin, b.xMax, b.yMax}, DM_TIGHT_MARGIN), image->width, image->height);
}

// Once the grid reads are spent nothing can decode any more: the search
// ends.
bool spent(const ScanPass &pass) { return pass.budget.locate.reads.reads <= 0; }

// What a candidate cut out of the image shares with the pass, and one cut
// out of a crop (whose own threshold the candidate takes).
CandidatePass ofImage(RegionScan &s) { return {&s.pass.imageThreshold, &s.pass.budget.locate}; }

CandidatePass ofRegion(RegionScan &s) {
    return {&s.pass.imageThreshold, &s.pass.budget.locate, s.stages, s.evidence};
}

CandidatePass ofCrop(RegionScan &s) { return {nullptr, &s.pass.budget.locate}; }

// darkBox of the region crop, taken once with the second largest box.
Box regionDarkBox(RegionScan &s, int32_t *count) {
    if (!s.darkBoxKnown) {
        const ImageBuffer *c = s.c.get();
        ComponentBox b{0, c->width - 1, 0, c->height - 1};
        largestTwoDarkComponentBoxes(c, &b, &s.secondDarkBox, &s.cropDarkCount);
        s.cropDarkBox = clipBox(grow({b.xMin, b.yMin, b.xMax, b.yMax}, DM_TIGHT_MARGIN), c->width, c->height);
    }
    s.darkBoxKnown = true;
    *count = s.cropDarkCount;
    return s.cropDarkBox;
}

// Dark content reaching all four sides of the region crop gives the box of
// the whole crop, which the attempts on the crop itself search at the same
// threshold.
bool wholeCrop(const RegionScan &s, Box b) { return sameBox(b, {0, 0, s.c->width - 1, s.c->height - 1}); }

// 1: the region crop as it is.
StatusCode attemptRegion(RegionScan &s) {
    return locateAndDecodeCandidate(s.context, s.image, quadOf(s.q), s.c.get(), s.symbol, ofRegion(s));
}

// 2: the largest dark component of the region crop, cut out of the crop.
StatusCode attemptTightInCrop(RegionScan &s) {
    int32_t n = 0;
    const Box b = regionDarkBox(s, &n);
    diagnosticsStore(DIAG_PROGRESS, DM_PROGRESS_BASE + static_cast<uint32_t>(s.index));
    if (n <= 1 || !largerThanTight(b)) {
        s.skipSecondBox = true;
        return STATUS_FAILED;
    }
    if (wholeCrop(s, b)) return STATUS_FAILED; // attempt 1 has just searched it
    ImageHolder crop;
    if (!cropBox(s.c.get(), b, s.t, crop)) return noCrop();
    s.tightSearched = true;
    s.tightBox = b;
    StatusCode status = locateAndDecodeCandidate(s.context, s.c.get(), quadOf(b), crop.get(), s.symbol, ofCrop(s));
    if (status == STATUS_OK) symbolMove(s.symbol, s.q.x0, s.q.y0);
    return status;
}

// 3: the second largest dark component, cut out of the image.
StatusCode attemptTightInImage(RegionScan &s) {
    if (s.skipSecondBox) return STATUS_FAILED;
    int32_t n = 0;
    regionDarkBox(s, &n);
    const ComponentBox &b = s.secondDarkBox;
    diagnosticsStore(DIAG_PROGRESS, DM_PROGRESS_BASE + static_cast<uint32_t>(s.index));
    if (n <= 1) return STATUS_FAILED;
    const Box box = clipBox(grow({b.xMin + s.q.x0, b.yMin + s.q.y0, b.xMax + s.q.x0, b.yMax + s.q.y0}, DM_TIGHT_MARGIN),
                            s.image->width, s.image->height);
    if (!largerThanTight(box)) return STATUS_FAILED;
    ImageHolder crop;
    if (!cropBox(s.image, box, s.t, crop)) return noCrop();
    return locateAndDecodeCandidate(s.context, s.image, quadOf(box), crop.get(), s.symbol, ofImage(s));
}

// 4: the region crop turned by its skew, cut to its dark content.
StatusCode attemptDeskew(RegionScan &s) {
    const StatusCode rs = deskewRegion(s, s.t);
    if (rs == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (rs != STATUS_OK) return STATUS_FAILED;
    ImageBuffer *r = s.deskewed.image.get();
    const Box b = darkBox(r, nullptr);
    if (!largerThanTight(b)) return STATUS_FAILED;
    if (r == s.c.get() && s.tightSearched && sameBox(b, s.tightBox)) return STATUS_FAILED; // attempt 2 again
    ImageHolder crop;
    if (!cropBox(r, b, s.t, crop)) return noCrop();
    StatusCode status = locateAndDecodeCandidate(s.context, r, quadOf(b), crop.get(), s.symbol, ofCrop(s));
    if (status == STATUS_OK) mapResultBack(s.symbol, s.deskewed, {0, 0}, s.q);
    return status;
}

// 5: the gap-closing search over the region crop, then over its turn.
StatusCode attemptFiltered(RegionScan &s) {
    s.q = s.saved;
    s.t = otsuThresholdInRect(s.image, PixelRect{s.q.x0, s.q.y0, s.q.x1 - s.q.x0, s.q.y1 - s.q.y0});
    StatusCode status = locateAndDecodeFiltered(quadOf(s.q), s.c.get(), s.symbol, ofCrop(s));
    if (status != STATUS_FAILED) return status;
    const StatusCode rs = deskewRegion(s, DM_FILTER_SKEW_THRESHOLD);
    if (rs == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (rs != STATUS_OK || s.deskewed.image.get() == s.c.get()) return STATUS_FAILED; // unturned: searched just now
    status = locateAndDecodeFiltered(quadOf(s.q), s.deskewed.image.get(), s.symbol, ofCrop(s));
    if (status == STATUS_OK) mapResultBack(s.symbol, s.deskewed, {s.q.x0, s.q.y0}, s.q);
    return status;
}

// 6: a symbol turned by 15 degrees or more whose L shows as a dense row and
// column meeting in a corner: the region is searched again at a coarser
// cell size in a larger crop, which is turned by the skew.
StatusCode attemptCornerL(RegionScan &s) {
    const RotatedCrop &r2 = s.deskewed;
    if (!s.deskewTried || s.deskewStatus != STATUS_OK || r2.image.get() == nullptr ||
        std::abs(r2.angle) < DM_CORNER_L_MIN_ANGLE)
        return STATUS_FAILED;
    // The trim whitens outliers in the image it is given; the turned crop
    // is kept for attempt 8, so a copy is trimmed.
    ImageHolder trimmed, u;
    if (trimmed.create() != STATUS_OK || imageCopy(r2.image.get(), trimmed.get()) != STATUS_OK) return STATUS_NO_MEMORY;
    const StatusCode ts = trimToContent(trimmed.get(), u);
    if (ts == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (ts != STATUS_OK || u.get() == nullptr || !hasCornerL(u.get())) return STATUS_FAILED;
    const Box wide = clipBox(grow(s.q, DM_CORNER_L_MARGIN), s.image->width, s.image->height);
    ImageHolder d;
    if (!cropBox(s.image, wide, s.t, d)) return noCrop();
    RegionList regions;
    if (findMatrixRegions(d.get(), &regions.records, &regions.count, DM_CORNER_L_CELLS, DM_CORNER_L_CELL) != 0 ||
        regions.count == 0)
        return STATUS_FAILED;
    const RegionRecord &last = regions.records[regions.count - 1];
    const Box q2 = clipBox(grow({last.xMin, last.yMin, last.xMax, last.yMax}, DM_CORNER_L_BOX_MARGIN), d->width,
                           d->height);
    s.t = DM_CORNER_L_THRESHOLD;
    RotatedCrop turned;
    turned.angle = r2.angle;
    turned.canvasWidth = d->width;
    turned.canvasHeight = d->height;
    ImageHolder rotated;
    StatusCode rs = rotateImage(d.get(), turned.angle, rotated, &turned.canvasWidth, &turned.canvasHeight);
    if (rs == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (rs != STATUS_OK || rotated.get() == nullptr) return STATUS_FAILED;
    rs = trimToContentWithOrigin(rotated.get(), turned.image, &turned.originX, &turned.originY);
    if (rs == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (rs != STATUS_OK || turned.image.get() == nullptr) return STATUS_FAILED;
    StatusCode status = locateAndDecodeFiltered(quadOf(q2), turned.image.get(), s.symbol, ofCrop(s));
    if (status != STATUS_OK) return status;
    s.foundOverride = true;
    s.found.corners[P0] = {q2.x0 + wide.x0, q2.y0 + wide.y0};
    s.found.corners[P1] = {q2.x1 + wide.x0, q2.y0 + wide.y0};
    s.found.corners[P2] = {q2.x0 + wide.x0, q2.y1 + wide.y0};
    s.found.corners[P3] = {q2.x1 + wide.x0, q2.y1 + wide.y0};
    mapResultBack(s.symbol, turned, {q2.x0, q2.y0}, wide);
    return STATUS_OK;
}

// 7: the largest dark component of the region crop with the gap-closing
// search.
StatusCode attemptFilteredTight(RegionScan &s) {
    s.q = s.saved;
    int32_t n = 0;
    const Box b = regionDarkBox(s, &n);
    diagnosticsStore(DIAG_PROGRESS, DM_PROGRESS_BASE + static_cast<uint32_t>(s.index));
    if (n <= 1 || !largerThanTight(b) || wholeCrop(s, b)) return STATUS_FAILED; // attempt 5 searched it
    ImageHolder crop;
    if (!cropBox(s.c.get(), b, s.t, crop)) return noCrop();
    s.filteredTightSearched = true;
    s.filteredTightBox = b;
    StatusCode status = locateAndDecodeFiltered(quadOf(b), crop.get(), s.symbol, ofCrop(s));
    if (status == STATUS_OK) symbolMove(s.symbol, s.q.x0, s.q.y0);
    return status;
}

// 8: the turned region crop with the gap-closing search.
StatusCode attemptFilteredDeskew(RegionScan &s) {
    const StatusCode rs = deskewRegion(s, s.t);
    if (rs == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (rs != STATUS_OK) return STATUS_FAILED;
    ImageBuffer *r3 = s.deskewed.image.get();
    const Box b = darkBox(r3, nullptr);
    if (!largerThanTight(b)) return STATUS_FAILED;
    if (r3 == s.c.get() && s.filteredTightSearched && sameBox(b, s.filteredTightBox)) return STATUS_FAILED;
    ImageHolder crop;
    if (!cropBox(r3, b, s.t, crop)) return noCrop();
    StatusCode status = locateAndDecodeFiltered(quadOf(b), crop.get(), s.symbol, ofCrop(s));
    if (status == STATUS_OK) mapResultBack(s.symbol, s.deskewed, {0, 0}, s.q);
    return status;
}

constexpr int64_t DM_RESHAPE_MAX_AREA = 1024 * 1024;
// The second pass enlarges images of at most 256 K pixels, by at most 8.
constexpr int64_t DM_ENLARGED_MAX_PIXELS = 1024 * 1024;
constexpr int32_t DM_ENLARGE_MAX_FACTOR = 8;
struct Attempt {
    AttemptFn run;
    bool lastResort = false; // runs only when matrixRetry is set
    bool reshapes = false;   // deskews or filters the whole crop
    bool component = false;  // searches the box of one dark component, not the whole crop
    bool turnsOrShrinks = false; // searches the whole crop again, turned or cut smaller
    bool closesGaps = false;     // the gap-closing search, for symbols of separate dots
};

const Attempt DM_ATTEMPTS[] = {
    {.run = attemptRegion, .turnsOrShrinks = true},
    {.run = attemptTightInCrop, .component = true},
    {.run = attemptTightInImage, .component = true},
    {.run = attemptDeskew, .reshapes = true, .turnsOrShrinks = true},
    {.run = attemptFiltered, .lastResort = true, .reshapes = true, .closesGaps = true},
    {.run = attemptCornerL, .lastResort = true, .turnsOrShrinks = true},
    {.run = attemptFilteredTight, .lastResort = true, .reshapes = true, .component = true, .closesGaps = true},
    {.run = attemptFilteredDeskew, .lastResort = true, .reshapes = true, .closesGaps = true},
};

// The most elongated symbol, 8 x 144 modules, is 18:1; its quiet zone and
// the region margin only make its box squarer, and a turn makes the box of
// a rectangle squarer too. Twice that leaves room for a view foreshortened
// to half across the symbol. A region box longer than this against its
// width is no symbol as a whole (striped or textured content, whose boxes
// span the image); a symbol inside it stands apart as a dark component of
// its own, which the component attempts still search. The whole-crop
// attempts on such a strip lock onto its long side and cost the most.
constexpr int64_t DM_MAX_REGION_ASPECT = 36;

bool tooElongated(Box b) {
    const int64_t w = b.x1 - b.x0, h = b.y1 - b.y0;
    return std::max(w, h) > DM_MAX_REGION_ASPECT * std::min(w, h);
}

// Whitens the found symbols that overlap the box, so that a region sees only
// its own symbol; true when it whitened any.
bool whitenOverlapping(ImageBuffer *image, const FoundSymbolBox *found, int32_t count, Box q) {
    bool whitened = false;
    for (int32_t i = 0; i < count; ++i) {
        const Point *p = found[i].corners;
        if (p[P3].x < q.x0 || p[P0].x > q.x1 || p[P3].y < q.y0 || p[P0].y > q.y1) continue;
        whitenCorners(image, p);
        whitened = true;
    }
    return whitened;
}

// The gap-closing filters join the separate dots of a dotted symbol into
// solid edges. Such a symbol shows its dark content as dots: compact
// components, no more than twice as long as wide (a dot seen at a slant of
// 60 degrees) and filling at least five ninths of their box (a disc or an
// ellipse fills 79 % of it, a square dot all of it upright, the smallest
// dot, a 3 x 3 plus, five ninths), as printed modules that stand alone do
// too. Where blur, low contrast or a turn of 30 to 45 degrees runs
// neighbouring dots together, pairs and clusters of dots take the place of
// many of them, and such a symbol, which needs the filters most, may keep
// little more than half of its components compact. Text shows letters:
// strokes, rings, bowls and whole words run together, fewer than half of
// them compact (a quarter to two fifths on photos of print), and there the
// filters, run at every size on the crop and on its turn, took most of the
// time of such photos. The filters run where at least half of the crop's
// dark components (of DM_DOT_MIN_AREA pixels or more) are compact and at
// least DM_DOT_MIN_COUNT are (a symbol has dozens of dots, and a dozen or
// more stay apart where many run together; a crop of a few specks is no
// dotted symbol); where the components cannot be counted they run as
// before.
constexpr int32_t DM_DOT_MIN_AREA = 4;
constexpr int32_t DM_DOT_MIN_COUNT = 8;

bool compactComponent(const DarkComponent &k) {
    const int64_t w = k.xMax - k.xMin + 1, h = k.yMax - k.yMin + 1;
    return std::max(w, h) <= 2 * std::min(w, h) && 9 * int64_t{k.area} >= 5 * w * h;
}

// A crop may hold a dotted symbol beside a block of text (their boxes
// joined into one region), where the letters outnumber the dots and the
// share of the whole crop is that of text. The dots of a symbol lie close
// together, all compact, so the crop is also judged window by window: a
// window of DM_DOT_CELL x DM_DOT_CELL cells, two by two, in which at
// least DM_DOT_WINDOW_COUNT components are compact and they are at least
// two thirds of its components. Letters run well below that share over so
// many components (fewer than half of them compact); a symbol of 10 x 10
// modules or more shows that many dots in a window of its size. A crop no
// larger than a region's least charge (a small symbol alone, whose fine
// dots blur into pairs and clusters) needs DM_DOT_MIN_COUNT compact ones
// only: its filters cost little, and the reshaping budget bounds them.
constexpr int32_t DM_DOT_CELL = 64;
constexpr int32_t DM_DOT_WINDOW_COUNT = 24;

struct DotCell {
    int32_t compact, all;
};

bool denseDotWindow(const ImageBuffer *crop, const DarkComponents &components) {
    const int32_t cols = (crop->width + DM_DOT_CELL - 1) / DM_DOT_CELL;
    const int32_t rows = (crop->height + DM_DOT_CELL - 1) / DM_DOT_CELL;
    HeapArray<DotCell> cells;
    if (!cells.allocate(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows))) return true;
    for (int32_t i = 0; i < components.count; ++i) {
        const DarkComponent &k = components.kept[static_cast<std::size_t>(i)];
        const int32_t cx = (k.xMin + k.xMax) / 2 / DM_DOT_CELL, cy = (k.yMin + k.yMax) / 2 / DM_DOT_CELL;
        DotCell &cell = cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(cx)];
        cell.compact += compactComponent(k) ? 1 : 0;
        ++cell.all;
    }
    for (int32_t y = 0; y < std::max(rows - 1, 1); ++y)
        for (int32_t x = 0; x < std::max(cols - 1, 1); ++x) {
            DotCell window{0, 0};
            for (int32_t dy = 0; dy < 2 && y + dy < rows; ++dy)
                for (int32_t dx = 0; dx < 2 && x + dx < cols; ++dx) {
                    const DotCell &cell = cells[static_cast<std::size_t>(y + dy) * static_cast<std::size_t>(cols) +
                                                static_cast<std::size_t>(x + dx)];
                    window.compact += cell.compact;
                    window.all += cell.all;
                }
            if (window.compact >= DM_DOT_WINDOW_COUNT && 3 * window.compact >= 2 * window.all) return true;
        }
    return false;
}

bool mostlyDots(RegionScan &s) {
    if (s.mostlyDots < 0) {
        DarkComponents components;
        bool dots = true;
        if (findDarkComponents(s.c.get(), DM_DOT_MIN_AREA, components)) {
            int32_t compact = 0;
            for (int32_t i = 0; i < components.count; ++i)
                compact += compactComponent(components.kept[static_cast<std::size_t>(i)]) ? 1 : 0;
            const bool small = boxArea(s.saved) <= DM_REGION_MIN_CHARGE;
            dots = (compact >= DM_DOT_MIN_COUNT && (2 * compact >= components.count || small)) ||
                   (compact >= DM_DOT_WINDOW_COUNT && denseDotWindow(s.c.get(), components));
        }
        s.mostlyDots = dots ? 1 : 0;
    }
    return s.mostlyDots != 0;
}

// Whether the deskewing and filtering attempts, which work on the whole
// crop, may run for this region; chargeReshape pays for them when the first
// of them runs.
// On a region as large as a page of texture they cost seconds and find
// nothing, so such a region gets the direct attempts only. They cannot
// single out a symbol that does not stand apart from its surroundings
// either: a crop with a largely dark frame is a piece cut out of a busy area
// (texture, print), and such crops took most of the time of photos without
// a symbol.
bool mayReshape(const RegionScan &s) {
    const int64_t area = boxArea(s.saved);
    return area <= DM_RESHAPE_MAX_AREA && s.pass.budget.reshapePixels > 0 && framedByLight(s.c.get());
}

void chargeReshape(RegionScan &s) { s.pass.budget.reshapePixels -= boxArea(s.saved); }

// The phases of a scan over one image. The quick phase gives every region
// the first stage of attempt 1, which reads nearly every symbol that reads
// at all; the rest phase gives the regions the remaining stages and
// attempts. SCAN_QUICK_FIRST runs the rest only when the quick phase found
// a symbol (the pass then completes at this scale); SCAN_REST runs it alone,
// after a SCAN_QUICK_FIRST call over the same image found nothing.
enum ScanPhases { SCAN_ALL, SCAN_QUICK_FIRST, SCAN_REST };

// What the quick phase left for the rest phase, per region.
struct RegionNote {
    CandidateEvidence evidence;
    bool admitted; // charged to the budget
    bool read;     // its symbol was found
};

// The regions of one image and their notes, kept from the quick phase for
// a SCAN_REST call over the same image.
struct RegionMemo {
    RegionList regions;
    HeapArray<RegionNote> notes;
    bool noted = false; // a quick phase went over the regions
};

// Runs the attempts of one region until one decodes into s.symbol; the
// quick phase runs attempt 1's first stage only.
StatusCode scanRegion(RegionScan &s, const FoundSymbolBox *found, int32_t foundCount, bool quick) {
    if (whitenOverlapping(s.image, found, foundCount, s.q)) s.pass.imageThreshold = -1;
    if (s.q.x1 - s.q.x0 < 1 || s.q.y1 - s.q.y0 < 1) return STATUS_FAILED;
    s.t = otsuThresholdInRect(s.image, PixelRect{s.q.x0, s.q.y0, s.q.x1 - s.q.x0, s.q.y1 - s.q.y0});
    if (!cropBox(s.image, s.q, s.t, s.c)) return STATUS_NO_MEMORY;
    const bool retry = s.context.options->matrixRetry != 0;
    // Decided when the first deskewing or filtering attempt is due, and
    // charged when the first one runs, so that a region that a direct
    // attempt reads, or whose gap-closing attempts are left out, is not
    // charged for them.
    bool decided = false, reshape = false, charged = false;
    const bool componentsOnly = tooElongated(s.saved);
    // Where neither binarization of the first stage showed two solid edges
    // meeting or a located edge, the whole crop holds no L whose edges
    // reach its outline: turning it or cutting a few pixels off shows none
    // either. A component's own box (its probes start beside it) and the
    // gap-closing filters (which make solid edges of dots) still may.
    const bool noEdges = !quick && s.evidence != nullptr && s.evidence->known && !s.evidence->sawL &&
                         !s.evidence->angleFound;
    for (const Attempt &attempt : DM_ATTEMPTS) {
        if ((attempt.lastResort && !retry) || spent(s.pass) || decodeTimeUpNow()) break;
        if ((componentsOnly && !attempt.component) || (noEdges && attempt.turnsOrShrinks)) continue;
        if (attempt.reshapes && !decided) {
            reshape = mayReshape(s);
            decided = true;
        }
        if (attempt.reshapes && !reshape) continue;
        if (attempt.closesGaps && !mostlyDots(s)) continue;
        if (attempt.reshapes && !charged) {
            chargeReshape(s);
            charged = true;
        }
        StatusCode status = attempt.run(s);
        if (status != STATUS_FAILED || quick) return status;
    }
    return STATUS_FAILED;
}

bool sameRegionBox(const RegionRecord &a, const RegionRecord &b) {
    return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}

bool seenBefore(const RegionRecord *regions, int32_t i) {
    for (int32_t j = 0; j < i; ++j)
        if (sameRegionBox(regions[j], regions[i])) return true;
    return false;
}

FoundSymbolBox foundFromSymbol(const DecodedSymbol &symbol, const ImageBuffer *image) {
    FoundSymbolBox box{};
    for (int i = 0; i < 4; ++i)
        box.corners[i] = {std::clamp(symbol.corners[i].x, 0, image->width - 1),
                          std::clamp(symbol.corners[i].y, 0, image->height - 1)};
    return box;
}

// Charges a region to the budget; false when it does not fit or repeats the
// box of an earlier region.
bool admitRegion(SearchBudget &budget, const RegionList &regions, int32_t i, Box q) {
    const int64_t charge = std::max(boxArea(q), DM_REGION_MIN_CHARGE);
    if (charge > budget.regionPixels || seenBefore(regions.records, i)) return false;
    budget.regionPixels -= charge;
    return true;
}

// False once the budget has no room for another region or its grid reads
// are spent.
bool goesOn(const ScanPass &pass) { return pass.budget.regionPixels >= DM_REGION_MIN_CHARGE && !spent(pass); }

// Runs one phase over the regions of an image: every region the budget
// allows, every symbol painted out of the image and added to `out` while it
// has room. True when it found at least one symbol. Regions come smallest
// first, so where the budget runs out are page-sized boxes.
struct PhaseScan {
    DecoderContext &context;
    ImageBuffer *image;
    const RegionList &regions;
    ScanPass &pass;
    RegionMemo &memo;
    HeapArray<FoundSymbolBox> &found;
    int32_t &foundCount;
};

StatusCode scanPhase(PhaseScan &p, bool quick, SymbolList &out, bool *published) {
    ImageBuffer *image = p.image;
    for (int32_t i = 0; i < p.regions.count && !out.full() && goesOn(p.pass) && !decodeTimeUpNow(); ++i) {
        RegionNote &note = p.memo.notes[static_cast<std::size_t>(i)];
        const RegionRecord &r = p.regions.records[i];
        const Box q = clipBox(grow({r.xMin, r.yMin, r.xMax, r.yMax}, DM_REGION_MARGIN), image->width, image->height);
        if (quick) {
            note.admitted = admitRegion(p.pass.budget, p.regions, i, q);
        } else if (!p.memo.noted) {
            note = {};
            note.admitted = admitRegion(p.pass.budget, p.regions, i, q);
        }
        if (!note.admitted || note.read) continue;
        RegionScan s(p.context, image, i, q, p.pass);
        s.stages = quick ? CANDIDATE_FIRST_STAGE : CANDIDATE_LATER_STAGE;
        s.evidence = &note.evidence;
        const StatusCode status = scanRegion(s, p.found.data, p.foundCount, quick);
        if (status == STATUS_NO_MEMORY) return status;
        if (status != STATUS_OK) continue;
        note.read = true;
        p.found[static_cast<std::size_t>(p.foundCount++)] =
            s.foundOverride ? s.found : foundFromSymbol(s.symbol, image);
        p.pass.imageThreshold = -1;
        *published = true;
        paintOutCorners(s.symbol.corners, {image->pixels, image->width, image->height, image->rowBytes});
        out.add(s.symbol);
    }
    return STATUS_OK;
}

// One pass over one image, in the phases asked for. STATUS_OK when this
// pass found at least one symbol. The memo carries the regions and the
// quick phase's notes to a later SCAN_REST call over the same, unchanged
// image.
StatusCode scanDataMatrix(DecoderContext &context, ImageBuffer *image, SearchBudget &budget, SymbolList &out,
                          ScanPhases phases, RegionMemo &memo) {
    const DecodeOptions &options = *context.options;
    RegionList &regions = memo.regions;
    if (phases != SCAN_REST || !memo.noted) {
        regions.reset();
        memo.noted = false;
        if (findMatrixRegions(image, &regions.records, &regions.count, options.matrixModuleArea, DM_REGION_CELL) != 0 ||
            !memo.notes.allocate(static_cast<std::size_t>(regions.count)))
            return STATUS_FAILED;
    }
    if (regions.count == 0) return STATUS_FAILED;
    HeapArray<FoundSymbolBox> found;
    if (!found.allocate(static_cast<std::size_t>(regions.count))) return STATUS_FAILED;
    int32_t foundCount = 0;
    bool published = false;
    ScanPass pass{budget, -1};
    PhaseScan scan{context, image, regions, pass, memo, found, foundCount};
    if (phases != SCAN_REST) {
        if (scanPhase(scan, true, out, &published) == STATUS_NO_MEMORY) return published ? STATUS_OK : STATUS_FAILED;
        memo.noted = true;
        if (phases == SCAN_QUICK_FIRST && !published) return STATUS_FAILED;
    }
    scanPhase(scan, false, out, &published);
    return published ? STATUS_OK : STATUS_FAILED;
}

StatusCode scanDataMatrix(DecoderContext &context, ImageBuffer *image, SearchBudget &budget, SymbolList &out) {
    RegionMemo memo;
    return scanDataMatrix(context, image, budget, out, SCAN_ALL, memo);
}

// ---- Symbols of this entry ------------------------------------------------------

// Whitens the corner boxes of every symbol found so far: those the passes
// before this entry found and those of this entry, all in working-image
// coordinates.
void eraseFoundBoxes(ImageBuffer *image, const MatrixPass &pass, const SymbolList &out) {
    for (int32_t i = 0; i < pass.earlierCount; ++i) whitenCorners(image, pass.earlier[i].corners);
    for (int32_t i = 0; i < out.count; ++i) whitenCorners(image, out.items[i].corners);
}

// A copy of the image with every sample inverted; null when it cannot be
// made.
bool invertedCopy(ImageBuffer *image, ImageHolder &out) {
    if (out.create() != STATUS_OK || imageCopyShape(image, out.get()) != STATUS_OK) return false;
    return imageInvert(image, out.get()) == STATUS_OK;
}

// Enlarging helps symbols of few pixels per module in small images: the
// region finder needs a symbol of some 50 pixels a side, and the locator a
// few pixels per module. The image as given and its enlargements by 2, 4
// and 8 (while they stay within DM_ENLARGED_MAX_PIXELS) are searched while
// nothing is found, each with the budget of the image as given, no more; a
// large image enlarged would cost four times the first pass. The quick
// phase goes over every scale before the rest phase goes over any: a symbol
// of two pixels per module is read at once enlarged, where at its own scale
// it fails every attempt. An enlargement that cannot be made (memory) ends
// that phase at its scale: the larger ones are not tried in it. The enlarged
// images are kept through both phases, each within DM_ENLARGED_MAX_PIXELS,
// so some 1.3 M pixels for all three (4 + 16 + 64 times the image).
constexpr int32_t DM_MAX_SCALES = 4;

struct Scale {
    int32_t factor = 1;
    ImageBuffer *image = nullptr;
    ImageHolder enlarged;
    SearchBudget budget{};
    RegionMemo memo;
};

// The corners of what a pass over an enlarged image found, brought back to
// the image as given; only this pass found anything, the earlier failed.
void shrinkCorners(SymbolList &out, int32_t factor) {
    for (int32_t i = 0; i < out.count; ++i)
        for (Point &p : out.items[i].corners) p = {p.x / factor, p.y / factor};
}

// The image of a scale, enlarged from the copy of the image as given when
// first needed; null when it cannot be made.
ImageBuffer *scaleImage(Scale &scale, ImageBuffer *copy) {
    if (scale.image == nullptr && scale.enlarged.create() == STATUS_OK &&
        imageResize(copy, scale.factor * copy->width, scale.factor * copy->height, scale.enlarged.get()) == STATUS_OK)
        scale.image = scale.enlarged.get();
    return scale.image;
}

StatusCode scanEnlargedOnFailure(DecoderContext &context, ImageBuffer *image, SymbolList &out) {
    SearchBudget budget = searchBudget(image);
    const int64_t pixels = int64_t{image->width} * image->height;
    if (pixels * 4 > DM_ENLARGED_MAX_PIXELS) return scanDataMatrix(context, image, budget, out);
    ImageHolder copy;
    const bool copied = copy.create() == STATUS_OK && imageCopy(image, copy.get()) == STATUS_OK;
    Scale scales[DM_MAX_SCALES];
    int32_t count = 1;
    scales[0].image = image;
    for (int32_t factor = 2; copied && factor <= DM_ENLARGE_MAX_FACTOR && pixels * factor * factor <= DM_ENLARGED_MAX_PIXELS;
         factor *= 2)
        scales[count++].factor = factor;
    for (int32_t k = 0; k < count; ++k) scales[k].budget = searchBudget(image);
    for (ScanPhases phases : {SCAN_QUICK_FIRST, SCAN_REST})
        for (int32_t k = 0; k < count; ++k) {
            Scale &scale = scales[k];
            ImageBuffer *scaled = scaleImage(scale, copy.get());
            if (scaled == nullptr) break;
            if (scanDataMatrix(context, scaled, scale.budget, out, phases, scale.memo) != STATUS_OK) continue;
            if (scale.factor > 1) shrinkCorners(out, scale.factor);
            return STATUS_OK;
        }
    return STATUS_FAILED;
}

StatusCode scanInverted(DecoderContext &context, ImageBuffer *image, SymbolList &out) {
    ImageHolder inverted;
    if (!invertedCopy(image, inverted)) return STATUS_FAILED;
    SearchBudget budget = searchBudget(image);
    return scanDataMatrix(context, inverted.get(), budget, out);
}

StatusCode scanBothPolarities(DecoderContext &context, const MatrixPass &pass, SymbolList &out) {
    ImageBuffer *image = pass.working;
    SearchBudget budget = searchBudget(image);
    const StatusCode first = scanDataMatrix(context, image, budget, out);
    if (out.full()) return first;
    eraseFoundBoxes(image, pass, out);
    const StatusCode second = scanInverted(context, image, out);
    return first == STATUS_OK || second == STATUS_OK ? STATUS_OK : first;
}

bool usableWorkingImage(const ImageBuffer *image) {
    return image->pixels != nullptr && image->sampleType == SAMPLE_U8 && image->channels == 1 && image->width > 0 &&
           image->height > 0;
}

} // namespace

StatusCode dataMatrixEntry(DecoderContext &context, const MatrixPass &pass, SymbolList &out) {
    ImageBuffer *workingImage = pass.working;
    if (workingImage == nullptr || context.options == nullptr) return STATUS_NULL_POINTER;
    if (!usableWorkingImage(workingImage)) return STATUS_FAILED;
    // Corners stay in working-image pixels (the enlarged pass divides them);
    // the driver brings them to the caller's frame.
    switch (context.options->matrixInvertMode) {
    case DM_MODE_ENLARGE: return scanEnlargedOnFailure(context, workingImage, out);
    case DM_MODE_INVERTED: return scanInverted(context, workingImage, out);
    case DM_MODE_BOTH: return scanBothPolarities(context, pass, out);
    default: return STATUS_FAILED;
    }
}

} // namespace vyko
