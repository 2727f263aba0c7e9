// Internals of the omnidirectional locator, shared by its sources and its
// tests: the run state, the bar ring, the region store, the geometry of one
// region and the line tokenizer.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/memory.h"
#include "image/image.h"
#include "linear/scan_types.h"

namespace vyko {

// Statuses of the work area's steps besides STATUS_OK and the decoders' own.
// Each ends the pass that meets it; runOmnidirectional returns them as
// STATUS_FAILED, so that they never leave the locator.
constexpr StatusCode OMNI_NO_WORK_AREA = 0x80000100;      // work area or a run buffer missing
constexpr StatusCode OMNI_RING_FULL = 0x80000110;         // no free bar record
constexpr StatusCode OMNI_RING_INCONSISTENT = 0x80000111; // a reused row slot did not hold the oldest bars
constexpr StatusCode OMNI_NO_SEGMENT = 0x80000130;        // no free segment record
constexpr StatusCode OMNI_CHAIN_TOO_LONG = 0x80000131;    // a segment chain longer than the records
constexpr StatusCode OMNI_NO_REGION = 0x80000140;         // no free region slot
constexpr StatusCode OMNI_REGION_LIST_BROKEN = 0x80000141;

constexpr uint16_t OMNI_NONE = 0xFFFF;

// ---- Parameters and the row schedule ------------------------------------------

constexpr OmniParameters OMNI_DEFAULT_PARAMETERS = {.minBarContrast = 50,
                                                     .minRise = 12,
                                                     .maxBarWidth = 50,
                                                     .histogramUnit = 7,
                                                     .rowStep = 12,
                                                     .regionBudget = 250};
constexpr int32_t OMNI_HISTOGRAM_MAX_BINS = 128;

int32_t omniHistogramBins(const OmniParameters &parameters);

// Visited rows: from row 1, steps (s, s, 1, s/3 - 1, s) for the row step s,
// taken in turn; rows 1, 13, 25, 26, 29, 41, ... for s = 12.
struct OmniRowSchedule {
    int32_t steps[5];
    int32_t counter;
    int32_t row;
};
OmniRowSchedule omniRowScheduleStart(int32_t rowStep);
void omniRowScheduleAdvance(OmniRowSchedule &schedule);

// ---- Bars and the bar ring -------------------------------------------------------

constexpr int32_t OMNI_RING_RECORDS = 32768;
constexpr int32_t OMNI_RING_FIELDS = 3; // x, width, region link
constexpr int32_t OMNI_ROW_SLOTS = 8;

struct OmniBarRing {
    uint16_t *records; // OMNI_RING_RECORDS x (x, width, region)
    int32_t head;      // oldest bar
    int32_t write;     // next record written
    int32_t free;
};

// The last eight visited rows.
struct OmniRowSlot {
    int32_t row;   // -1 when unused
    int32_t first; // index of its first bar in the ring
    int32_t count;
};

void omniRingReset(OmniBarRing &ring, uint8_t *buffer);
// Gives back the bars of a row slot about to be reused; they must be the
// ring's oldest (OMNI_RING_INCONSISTENT otherwise).
StatusCode omniRingReleaseRow(OmniBarRing &ring, OmniRowSlot &slot);
inline uint16_t *omniBar(const OmniBarRing &ring, int32_t index) {
    return ring.records + static_cast<std::ptrdiff_t>(index & (OMNI_RING_RECORDS - 1)) * OMNI_RING_FIELDS;
}

// Reduces one image row to its dark bars, appended to the ring; bars
// becomes their number. OMNI_RING_FULL when the ring has no free record
// (the bars stored until then stay). above and below are the neighbouring
// rows, read only at the left edge of one-pixel bars.
StatusCode omniExtractBars(const uint8_t *row, const uint8_t *above, const uint8_t *below, int32_t width,
                           const OmniParameters &parameters, OmniBarRing &ring, int32_t &bars);

// ---- Columns ---------------------------------------------------------------------

// The column pass reads the image along its columns. Reading a column
// straight from the rows touches one cache line per pixel, so the visited
// columns are copied, a strip of them at a time, into a buffer that holds
// each column contiguously: one sweep down the rows fills the whole strip,
// reading a long stretch of each row. A strip takes about OMNI_STRIP_BYTES,
// and at least one column.
constexpr int64_t OMNI_STRIP_BYTES = int64_t{1} << 19;
constexpr int32_t OMNI_STRIP_MAX_LINES = 384;
constexpr int32_t OMNI_STRIP_BLOCK_ROWS = 64; // rows copied together (see omniLoadColumns)
int32_t omniStripLines(int32_t length);

struct OmniColumnStrip {
    uint8_t *pixels; // `lines` columns of `length` pixels, one after the other
    int32_t length;  // pixels of a column copied (the rows the records address)
    int32_t lines;   // columns the buffer holds, omniStripLines(length) at most
    int32_t columns[OMNI_STRIP_MAX_LINES]; // image column of each line held, ascending
    int32_t count;
};

// Fills the strip with the columns visited from `schedule` on, as many as it
// holds, up to (not including) column `end`.
void omniLoadColumns(OmniColumnStrip &strip, const ImageDescription &image, OmniRowSchedule schedule, int32_t end);
// The strip's copy of image column x; nullptr when the strip does not hold it.
const uint8_t *omniStripColumn(const OmniColumnStrip &strip, int32_t x);

// The bars of image column x (1 to width - 2), whose first `length` pixels
// are p; as omniExtractBars, with the neighbouring columns read from the
// image.
StatusCode omniExtractColumnBars(const uint8_t *p, const ImageDescription &image, int32_t x, int32_t length,
                                 const OmniParameters &parameters, OmniBarRing &ring, int32_t &bars);

// ---- Region store ----------------------------------------------------------------

constexpr int32_t OMNI_SEGMENT_RECORDS = 4096;
constexpr int32_t OMNI_SEGMENT_FIELDS = 140; // 280 bytes

// Fields of a segment record: one cluster of bars on one visited row.
enum OmniSegmentField : int32_t {
    SEG_REGION = 0,    // owning region slot; OMNI_NONE while free
    SEG_NEXT = 1,      // free list successor, or the next segment of the region
    SEG_ROW = 2,
    SEG_X0 = 3,        // first pixel of the first bar
    SEG_X1 = 4,        // last pixel of the last bar
    SEG_BARS = 5,
    SEG_NARROWEST = 6, // narrowest bar, pixels along the row
    SEG_PREVIOUS = 120 // the previous segment of the region (the chain is doubly linked)
};

// Fields of a region slot.
enum OmniRegionField : int32_t {
    REG_NEXT = 0, // free list or active list link
    REG_ACTIVE = 1,
    REG_HEAD = 2, // segment chain
    REG_TAIL = 3,
    REG_SEGMENTS = 4,
    REG_FIRST_ROW = 5,
    REG_LAST_ROW = 6,
    REG_X_MIN = 7,
    REG_X_MAX = 8,
    REG_BARS = 9, // saturating
    REG_NARROWEST = 10,
    REG_FRONT = 11 // OMNI_FRONT_ROWS x (row, x0, x1): the row extents seen last
};
constexpr int32_t OMNI_FRONT_ROWS = 4;

struct OmniRegionStore {
    uint16_t *segments; // OMNI_SEGMENT_RECORDS x OMNI_SEGMENT_FIELDS
    uint16_t (*slots)[OMNI_REGION_FIELDS];
    int32_t freeSegment; // free list heads
    int32_t freeSlot;
    int32_t active; // first active region
};

inline uint16_t *omniSegment(const OmniRegionStore &store, int32_t index) {
    return store.segments + static_cast<std::ptrdiff_t>(index) * OMNI_SEGMENT_FIELDS;
}

// Writes the initial content of the segment records and region slots (free
// lists through all of them) and points the store at them.
void omniStoreReset(OmniRegionStore &store, OmniWorkArea &work);

// Clusters the bars of one visited row into segments and links each into
// the region whose latest rows it overlaps (merging regions it joins).
// OMNI_NO_SEGMENT or OMNI_NO_REGION when the records run out, and
// OMNI_CHAIN_TOO_LONG or OMNI_REGION_LIST_BROKEN for broken lists.
StatusCode omniSegmentRow(OmniRegionStore &store, OmniBarRing &ring, const OmniRowSlot &slot, int32_t linkRows);

// Takes the next region that needs closing out of the active list: one not
// continued within linkRows rows before row, one grown past its share of the
// records, or any region when closeAll is set. slot becomes -1 when there is
// none; OMNI_REGION_LIST_BROKEN for a broken list.
StatusCode omniTakeClosedRegion(OmniRegionStore &store, int32_t row, int32_t linkRows, bool closeAll,
                                int32_t &slot);
// Returns a taken region's segments and slot to the free lists.
StatusCode omniFreeRegion(OmniRegionStore &store, int32_t slot);

// Calls visit(segment record) for every segment of a region, guarding the
// chain against loops (OMNI_CHAIN_TOO_LONG, after visiting what came before).
template <typename Visit> StatusCode omniForEachSegment(const OmniRegionStore &store, int32_t slot, Visit visit) {
    int32_t steps = 0;
    for (int32_t s = store.slots[slot][REG_HEAD]; s != OMNI_NONE; s = omniSegment(store, s)[SEG_NEXT]) {
        if (s >= OMNI_SEGMENT_RECORDS || ++steps > OMNI_SEGMENT_RECORDS) return OMNI_CHAIN_TOO_LONG;
        visit(omniSegment(store, s));
    }
    return STATUS_OK;
}

// ---- Geometry of a region ----------------------------------------------------------

// Where a region's bars are: the direction across the bars, and the extents
// of its strongly oriented pixels along (u) and across (b) that direction.
struct OmniFrame {
    double ux, uy; // unit vector across the bars
    double uMin, uMax;
    double bMin, bMax;
    double coherence; // share of the gradient weight near the main orientation
    double module;    // estimated narrowest element across the bars, pixels
};

struct OmniBox {
    int32_t x0, y0, x1, y1; // inclusive
};

// ---- Cell map ------------------------------------------------------------------------

constexpr int32_t OMNI_CELL_SIZE = 32;     // pixels, at least
constexpr int32_t OMNI_CELL_GRID = 64;     // cells along either side at most
constexpr int32_t OMNI_MAX_CELLS = OMNI_CELL_GRID * OMNI_CELL_GRID;
constexpr int64_t OMNI_CELL_SAMPLES = 32768; // gradient samples of one map at most

// The structure tensor of one cell's edge samples.
struct OmniCell {
    float jxx, jyy, jxy;
    float angle;     // of the gradient, -90 to 90 degrees, radians
    float coherence; // (l1 - l2) / (l1 + l2)
    int32_t samples, edges;
    int32_t label;    // blob, -1 for none
    int32_t oriented; // 1: enough edges, all one way
};

struct OmniCellMap {
    OmniBox box;
    int32_t cell; // pixels per side
    int32_t columns, rows;
    OmniCell *cells; // OMNI_MAX_CELLS
};

// Oriented cells joined with their neighbours of a like angle.
struct OmniBlob {
    int32_t label;
    int32_t cells;
    double energy; // summed tensor trace
    int32_t column0, row0, column1, row1;
};

bool omniBuildCellMap(const ImageDescription &image, const OmniBox &box, OmniCellMap &map);
int32_t omniCellIndex(const OmniCellMap &map, int32_t x, int32_t y);
// Labels the blobs of the map; the strongest maxBlobs of them, strongest
// first, go into blobs. stack holds OMNI_MAX_CELLS entries.
int32_t omniFindBlobs(OmniCellMap &map, int32_t *stack, OmniBlob *blobs, int32_t maxBlobs);
// The pixels of a blob's cells and of the cells next to them, as a mask over
// the cells of the blob's box (which reaches a cell beyond the map).
constexpr int32_t OMNI_BLOB_MASK_SIDE = OMNI_CELL_GRID + 2;
struct OmniBlobMask {
    Point origin;            // of the map's first cell, pixels
    int32_t cell;            // pixels per side
    int32_t column0, row0;   // the mask's first cell, in map cells
    int32_t columns, rows;
    uint8_t inside[OMNI_BLOB_MASK_SIDE * OMNI_BLOB_MASK_SIDE];
};
void omniBuildBlobMask(const OmniCellMap &map, const OmniBlob &blob, OmniBlobMask &mask);

inline bool omniInBlob(const OmniBlobMask &mask, int32_t x, int32_t y) {
    // Floor division: the mask starts a cell before the map.
    auto cellOf = [&](int32_t offset) { return offset >= 0 ? offset / mask.cell : -1 - (-1 - offset) / mask.cell; };
    const int32_t j = cellOf(x - mask.origin.x) - mask.column0, i = cellOf(y - mask.origin.y) - mask.row0;
    return j >= 0 && i >= 0 && j < mask.columns && i < mask.rows && mask.inside[i * OMNI_BLOB_MASK_SIDE + j] != 0;
}
// The blob's cells and a cell around them, in pixels.
OmniBox omniBlobBox(const OmniCellMap &map, const OmniBlob &blob);

// The orientation histogram of a box of the image (Sobel gradients folded to
// 0..180 degrees, bins from omniHistogramBins) and the frame it gives; with a
// map and a blob only the blob's pixels count. False when the box holds too
// little edge weight.
// edges, when given, holds OMNI_EDGE_CAPACITY entries: the edge pixels of
// the first pass are kept there for the second instead of measured again.
struct OmniEdgeSample {
    int32_t x, y, gx, gy;
};
constexpr int32_t OMNI_EDGE_CAPACITY = 16384;
bool omniOrientation(const ImageDescription &image, const OmniBox &box, int32_t bins, OmniFrame &frame,
                     const OmniCellMap *map = nullptr, const OmniBlob *blob = nullptr, OmniEdgeSample *edges = nullptr);

// Corrects the frame's angle by the lean of the bars between two lines
// either side of its middle; first and second hold capacity samples. False
// (frame unchanged) when the lines do not agree on a lean.
bool omniRefineAngle(const ImageDescription &image, OmniFrame &frame, float *first, float *second, int32_t capacity);

// A line of samples across the bars: at b offset `offset`, from u = from in
// steps of `step` pixels, each sample the mean of a short band along b.
struct OmniLine {
    double ux, uy;
    double offset;
    double from;
    double step;
    int32_t count;
    uint32_t openEnds = 0; // OPEN_START, OPEN_END: the image border cut the line there
};

// Clips the stretch [from, to] of the line at offset to the image so that
// every band tap is readable; false when nothing is left.
bool omniClipLine(const ImageDescription &image, double ux, double uy, double offset, double from, double to,
                  double step, int32_t capacity, OmniLine &line);
void omniSampleLine(const ImageDescription &image, const OmniLine &line, int32_t bandHalf, float *samples);
double omniBilinear(const ImageDescription &image, double x, double y);

// Tokenizes a sampled line into alternating runs. Edges lie where the
// samples cross halfway between the extremes on either side; widths are
// thousandths of a pixel (stepMilli per sample); x0 and x1 are sample
// indexes. Returns the token count (0 for a line without contrast).
int32_t omniTokenizeProfile(const float *samples, int32_t count, int32_t stepMilli, ScanToken *tokens,
                            int32_t capacity, int32_t *scratch);

} // namespace vyko
