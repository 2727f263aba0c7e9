// Region proposals for the matrix symbologies: where in the grey working
// image a matrix symbol could be. A matrix symbol is an area dense in sharp
// grey-level steps, so the image is divided into square cells, strong
// horizontal and vertical steps are counted per cell on the lattice of even
// positions, connected groups of busy cells (4 steps or more) are kept, and
// their bounding boxes come back in pixels, smallest box first.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/memory.h"
#include "image/image.h"
#include "matrix/components.h"

namespace vyko {

// Smallest cell size in pixels.
constexpr int32_t REGION_MIN_CELL_SIZE = 8;
// Limits of the overlap grouping that merging relies on.
constexpr int32_t REGION_GROUP_MAX_MEMBERS = 49;
constexpr int32_t REGION_MAX_GROUPS = 99;
// No region list ever holds more records: one per provisional label of the
// labelling plus one union per group.
constexpr int32_t REGION_RECORD_CAP = COMPONENT_PARENT_CAPACITY + REGION_MAX_GROUPS;

// Owns a region array handed out by a finder; frees it on scope exit.
struct RegionList {
    RegionRecord *records = nullptr;
    int32_t count = 0;

    RegionList() = default;
    RegionList(const RegionList &) = delete;
    RegionList &operator=(const RegionList &) = delete;
    ~RegionList() { reset(); }
    void reset() {
        release(records);
        records = nullptr;
        count = 0;
    }
    RegionRecord *detach() {
        RegionRecord *out = records;
        records = nullptr;
        count = 0;
        return out;
    }
};

// QR Code proposals. The step threshold is the context's matrixLevel (a step
// d passes when d >= T or d < -T); components of fewer than minCells cells
// are dropped; overlapping regions are merged when matrixOptionB is set;
// regions one cell thin are kept only when matrixOptionA is set. On success
// returns 0 and hands out the regions (owned by the caller, freed with
// vyko::release or through a RegionList; null when none) and their number,
// which may be 0. Returns -1, writing neither output, when the image is not
// 8-bit single-channel, cellSize is below 8 or the image holds no cell, the
// labelling fails, no component is kept, or an allocation fails.
// Box coordinates are pixels covering whole cells; area stays in cells.
int32_t findQrRegions(const DecoderContext &context, const ImageBuffer *image, RegionRecord **regions,
                      int32_t *count, int32_t minCells, int32_t cellSize);

// Data Matrix proposals: the horizontal threshold adapts to the image
// contrast, busy cells are dilated into their neighbours, overlapping
// regions are always merged, and a region is kept when it is at least two
// cells wide and tall and holds at least minCells cells. Outputs and
// failures as findQrRegions.
int32_t findMatrixRegions(const ImageBuffer *image, RegionRecord **regions, int32_t *count, int32_t minCells,
                          int32_t cellSize);

// The steps of the finders, exposed for their tests. map is an 8-bit grey
// image of (width / cellSize) by (height / cellSize) cells, cleared by the
// caller; counts saturate at 255.
void countEdgesFixed(const ImageBuffer *image, ImageBuffer *map, int32_t cellSize, int32_t threshold);
void countEdgesAdaptive(const ImageBuffer *image, ImageBuffer *map, int32_t cellSize);
// Horizontal threshold of countEdgesAdaptive: (max - min) * 32 / 255 over the
// cell corner pixels, clamped to 1..32.
int32_t adaptiveStepThreshold(const ImageBuffer *image, int32_t cellSize);
// Raises every non-zero interior cell to the maximum of its 3 x 3
// neighbourhood (read before any change). -1 when the copy cannot be made.
int32_t dilateCounts(ImageBuffer *map);

// True when the two boxes share at least one cell.
bool regionsOverlap(const RegionRecord &a, const RegionRecord &b);

struct RegionGroups {
    int32_t count;
    int32_t size[REGION_MAX_GROUPS];
    int32_t members[REGION_MAX_GROUPS][REGION_GROUP_MAX_MEMBERS]; // the first member opened the group
};

// Groups the records into the connected sets of the overlap relation, each
// opened by its lowest record. Returns the number of groups, -2 when a group
// would need a 50th member, -3 when a 100th group would be opened, -1 when
// an allocation fails.
int32_t groupOverlappingRegions(const RegionRecord *records, int32_t n, RegionGroups *groups);

// Appends one union record per group of two or more members, each widened
// again by every original record that overlaps it. On any failure the list
// stays as it was. *records must have come from vyko::allocate.
void mergeRegionGroups(RegionRecord **records, int32_t *n);

} // namespace vyko
