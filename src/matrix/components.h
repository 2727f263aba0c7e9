// Connected components of a two-level 8-bit image (the dark pixels of a
// binarized crop, or the busy cells of an edge-count map), their compact
// numbering, the RegionRecord of each component, and two searches for the
// box of a large dark component.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Label the dark pixels of image and keep components of at least
// COMPONENT_BOX_MIN_AREA pixels. *count gets the number kept; when at least
// two were kept, *box gets the bounding box of the component with the
// largest (resp. second largest) bounding-box area, ties going to the
// component met first in raster order. When labelling fails or nothing is
// kept, neither output is written.
void largestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count);
void secondLargestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count);

} // namespace vyko
