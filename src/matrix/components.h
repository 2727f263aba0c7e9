// Connected components of a two-level 8-bit image (the dark pixels of a
// binarized crop, or the busy cells of an edge-count map), their compact
// numbering, the RegionRecord of each component, and two searches for the
// box of a large dark component.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/geometry.h"
#include "core/memory.h"
#include "image/image.h"

namespace vyko {

// Label value of a pixel that belongs to no component.
constexpr int32_t COMPONENT_BACKGROUND = -1;
// Entries of the labelling's parent table: the most provisional labels one
// labelling may create.
constexpr int32_t COMPONENT_PARENT_CAPACITY = 4096;
// Smallest component, in pixels, that the dark-component box searches keep.
constexpr int32_t COMPONENT_BOX_MIN_AREA = 10;

// One component. The two diagonal extents (x + y and x - y) are the bounding
// box turned by 45 degrees.
struct RegionRecord {
    int32_t xMin, xMax;
    int32_t yMin, yMax;
    int32_t sumMin;  // smallest x + y
    int32_t diffMin; // smallest x - y
    int32_t diffMax; // largest x - y
    int32_t sumMax;  // largest x + y
    int32_t area;    // pixels (or cells)
};

// Output of the dark-component box searches.
struct ComponentBox {
    int32_t xMin, xMax, yMin, yMax;
};

// Labels the 8-bit single-channel image into labels (width * height entries,
// row-major, no gap between rows; labelCapacity is the number of entries
// the caller provides). Pixels are joined with their left and upper
// neighbours only (4-connectivity); every label written is the root of its
// component and background is COMPONENT_BACKGROUND. Returns the number of
// provisional labels created (every label is below it), or -1 when the
// arguments are unusable, the parent table cannot be allocated, or the
// image needs more provisional labels than the table holds.
// labelDarkPixels: foreground is the value 0.
// labelDenseCells: foreground is a value of 4 or more.
int32_t labelDarkPixels(const ImageBuffer *image, int32_t *labels, std::size_t labelCapacity);
int32_t labelDenseCells(const ImageBuffer *image, int32_t *labels, std::size_t labelCapacity);

// Renumbers labels in place: components smaller than minArea become
// background, the others 0, 1, 2, ... in the order in which raster order
// first meets them. labelCount is what the labelling returned. On success
// returns 0 and hands out one RegionRecord per kept component in *records
// (owned by the caller, freed with vyko::release) and their number in
// *count. Returns -1, handing out nothing, when no component remains, a
// label is not below labelCount, or an allocation fails.
int32_t buildRegionRecords(int32_t *labels, int32_t width, int32_t height, int32_t labelCount,
                           int32_t minArea, RegionRecord **records, int32_t *count);

// One component of the dark samples: its pixels, bounding box and the
// raster index (y * width + x) of its first sample.
struct DarkComponent {
    int32_t area;
    int32_t xMin, xMax, yMin, yMax;
    int64_t first;
};

// The dark components of an image, found from the dark runs of each row:
// the components of labelDarkPixels (4-connectivity), with its limit of
// COMPONENT_PARENT_CAPACITY provisional labels, but without a label per
// pixel, so that a crop costs a few rows of memory instead of four bytes
// per pixel. kept holds those of at least the minimum area in raster order
// of their first sample; componentOf maps the labelling's provisional
// labels to them (-1: dropped).
// Runs kept at most: one per this many pixels of the image, and at least
// COMPONENT_KEPT_RUNS_MIN (a crop of busy texture has a run for every other
// sample, and at twelve bytes a run their table would outweigh the crop).
constexpr int32_t COMPONENT_PIXELS_PER_KEPT_RUN = 16;
constexpr int32_t COMPONENT_KEPT_RUNS_MIN = 4096;

// With keepRuns, the runs are kept as well (runs: first column, last
// column and provisional label of each, row by row; rowRuns: where each
// row's runs begin, height + 1 entries; runsOf: the image), so that
// componentRowExtremes need not label the image again; past the limit
// above none are kept (rowRuns left empty).
struct DarkComponents {
    HeapArray<DarkComponent> kept;
    int32_t count = 0;
    HeapArray<int32_t> componentOf;
    HeapArray<int32_t> runs;
    HeapArray<int32_t> rowRuns;
    const ImageBuffer *runsOf = nullptr;
};

// Fills out; false when the image is unusable (as for labelDarkPixels), has
// no dark sample, needs more provisional labels than the table holds, or an
// allocation fails. count may then be 0 on success as well, when no
// component reaches minArea.
bool findDarkComponents(const ImageBuffer *image, int32_t minArea, DarkComponents &out, bool keepRuns = false);

// The leftmost and the rightmost sample of kept component `which` in each
// row it has samples in, top row first (one point when they coincide);
// points needs room for two per row. Taken from the kept runs when the
// components were found with them in this image, else by labelling the
// image again down to the component's last row. Returns how many were
// written, -1 when the image is not the one the components were found in or
// an allocation fails.
int32_t componentRowExtremes(const ImageBuffer *image, const DarkComponents &components, int32_t which,
                             Point *points);

// Label the dark pixels of image and keep components of at least
// COMPONENT_BOX_MIN_AREA pixels. *count gets the number kept; when at least
// two were kept, *box gets the bounding box of the component with the
// largest (resp. second largest) bounding-box area, ties going to the
// component met first in raster order. When labelling fails or nothing is
// kept, neither output is written.
void largestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count);
void secondLargestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count);
// Both from one labelling.
void largestTwoDarkComponentBoxes(const ImageBuffer *image, ComponentBox *largest, ComponentBox *second,
                                  int32_t *count);

} // namespace vyko
