// Two-pass component labelling with a union-find parent table of fixed size,
// then counting, compact renumbering and one RegionRecord per component.
#include "matrix/components.h"

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "image/image_rows.h"

namespace vyko {

namespace {

// Foreground of one labelling variant: the values low..high.
struct ForegroundRange {
    uint8_t low, high;
};
constexpr ForegroundRange FOREGROUND_DARK{0, 0};
constexpr ForegroundRange FOREGROUND_DENSE{4, 255};

bool isForeground(ForegroundRange range, uint8_t value) {
    return value >= range.low && value <= range.high;
}

struct LabelState {
    int32_t *parent; // COMPONENT_PARENT_CAPACITY entries
    int32_t next;    // provisional labels created so far
    bool full;       // a new label was needed with no entry left
};

int32_t newLabel(LabelState &state) {
    if (state.next >= COMPONENT_PARENT_CAPACITY) {
        state.full = true;
        return COMPONENT_BACKGROUND;
    }
    int32_t label = state.next++;
    state.parent[label] = label;
    return label;
}

// Halves the path on the way up: every node visited hangs from its
// grandparent after, which keeps the trees flat and never changes a root.
int32_t findRoot(int32_t *parent, int32_t label) {
    while (parent[label] != label) {
        parent[label] = parent[parent[label]];
        label = parent[label];
    }
    return label;
}

// The pixel touches both l (left) and u (above): both labels and the root of
// l's tree hang from u's root, which the pixel takes.
int32_t joinLabels(int32_t *parent, int32_t l, int32_t u) {
    int32_t rl = findRoot(parent, l);
    int32_t ru = findRoot(parent, u);
    parent[l] = ru;
    parent[u] = ru;
    if (rl != ru) parent[rl] = ru;
    return ru;
}

// Labels one row from its left neighbours and the row above (null for row 0).
// False when the parent table ran out.
bool labelRow(const uint8_t *row, int32_t width, const int32_t *above, int32_t *out,
              ForegroundRange foreground, LabelState &state) {
    for (int32_t x = 0; x < width; ++x) {
        if (!isForeground(foreground, row[x])) {
            out[x] = COMPONENT_BACKGROUND;
            continue;
        }
        int32_t u = above != nullptr ? above[x] : COMPONENT_BACKGROUND;
        int32_t l = x > 0 ? out[x - 1] : COMPONENT_BACKGROUND;
        if (u < 0)
            out[x] = l < 0 ? newLabel(state) : l;
        else if (l < 0 || l == u)
            out[x] = u;
        else
            out[x] = joinLabels(state.parent, l, u);
        if (state.full) return false;
    }
    return true;
}

bool labelArgumentsUsable(const ImageBuffer *image, const int32_t *labels, std::size_t capacity) {
    if (image == nullptr || labels == nullptr) return false;
    if (image->width < 0 || image->height < 0) return false;
    uint64_t needed = static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);
    if (needed > capacity) return false;
    if (needed == 0) return true; // nothing to label, whatever the format
    if (image->sampleType != SAMPLE_U8 || image->channels != 1) return false;
    return image->pixels != nullptr && image->rowBytes >= image->width;
}

int32_t labelComponents(const ImageBuffer *image, int32_t *labels, std::size_t capacity,
                        ForegroundRange foreground) {
    if (!labelArgumentsUsable(image, labels, capacity)) return -1;
    HeapArray<int32_t> parent;
    if (!parent.allocate(COMPONENT_PARENT_CAPACITY)) return -1;
    LabelState state{parent.data, 0, false};
    const int32_t width = image->width;
    const std::size_t stride = static_cast<std::size_t>(width);
    for (int32_t y = 0; y < image->height; ++y) {
        int32_t *out = labels + static_cast<std::size_t>(y) * stride;
        const int32_t *above = y > 0 ? out - stride : nullptr;
        if (!labelRow(imageRow(image, y), width, above, out, foreground, state)) return -1;
        // The next row could need up to width new labels.
        if (y > 0 && state.next >= COMPONENT_PARENT_CAPACITY - width) return -1;
    }
    std::size_t total = stride * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < total; ++i) {
        if (labels[i] < 0) continue;
        int32_t root = findRoot(state.parent, labels[i]);
        state.parent[labels[i]] = root;
        labels[i] = root;
    }
    return state.next;
}

// Per provisional label: its pixel count and its compact number (-1 while it
// has none); per compact number: its area.
struct Renumbering {
    int32_t *counts;
    int32_t *numbers;
    int32_t *areas;
};

// Counts the pixels of every label; false when a label is out of range.
bool countLabels(const int32_t *labels, std::size_t total, int32_t labelCount, int32_t *counts) {
    for (std::size_t i = 0; i < total; ++i) {
        int32_t label = labels[i];
        if (label == COMPONENT_BACKGROUND) continue;
        if (label < 0 || label >= labelCount) return false;
        ++counts[label];
    }
    return true;
}

// Gives kept components numbers 0, 1, ... in raster order of first meeting;
// returns how many were kept.
int32_t renumberLabels(int32_t *labels, std::size_t total, int32_t minArea, Renumbering &map) {
    int32_t kept = 0;
    for (std::size_t i = 0; i < total; ++i) {
        int32_t label = labels[i];
        if (label < 0) continue;
        if (map.counts[label] < minArea) {
            labels[i] = COMPONENT_BACKGROUND;
            continue;
        }
        if (map.numbers[label] < 0) {
            map.numbers[label] = kept;
            map.areas[kept] = map.counts[label];
            ++kept;
        }
        labels[i] = map.numbers[label];
    }
    return kept;
}

void widenRecord(RegionRecord &r, int32_t x, int32_t y, int32_t area) {
    int32_t sum = x + y;
    int32_t diff = x - y;
    if (r.area < 0) {
        r = RegionRecord{x, x, y, y, sum, diff, diff, sum, area};
        return;
    }
    r.yMax = y; // raster order: rows only grow
    if (x < r.xMin) r.xMin = x;
    if (x > r.xMax) r.xMax = x;
    if (sum < r.sumMin) r.sumMin = sum;
    if (sum > r.sumMax) r.sumMax = sum;
    if (diff < r.diffMin) r.diffMin = diff;
    if (diff > r.diffMax) r.diffMax = diff;
}

void fillRecords(const int32_t *labels, int32_t width, int32_t height, const int32_t *areas,
                 RegionRecord *records, int32_t count) {
    for (int32_t k = 0; k < count; ++k) records[k] = RegionRecord{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int32_t y = 0; y < height; ++y) {
        const int32_t *row = labels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int32_t x = 0; x < width; ++x)
            if (row[x] >= 0) widenRecord(records[row[x]], x, y, areas[row[x]]);
    }
}

int64_t boxArea(const RegionRecord &r) {
    return (static_cast<int64_t>(r.xMax) - r.xMin + 1) * (static_cast<int64_t>(r.yMax) - r.yMin + 1);
}

// The component with the largest bounding-box area other than skip (-1: none
// skipped); the lower number wins ties.
int32_t largestBoxIndex(const RegionRecord *records, int32_t count, int32_t skip) {
    int32_t best = -1;
    for (int32_t k = 0; k < count; ++k) {
        if (k == skip) continue;
        if (best < 0 || boxArea(records[k]) > boxArea(records[best])) best = k;
    }
    return best;
}

// rank 0: the largest box, rank 1: the second largest.
void darkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count, int32_t rank) {
    if (image == nullptr || box == nullptr || count == nullptr) return;
    if (image->width <= 0 || image->height <= 0) return;
    uint64_t total = static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);
    if (total > SIZE_MAX) return;
    HeapArray<int32_t> labels;
    if (!labels.allocate(static_cast<std::size_t>(total))) return;
    int32_t labelCount = labelDarkPixels(image, labels.data, labels.count);
    if (labelCount <= 0) return;
    RegionRecord *records = nullptr;
    int32_t kept = 0;
    if (buildRegionRecords(labels.data, image->width, image->height, labelCount,
                           COMPONENT_BOX_MIN_AREA, &records, &kept) != 0)
        return;
    HeapArray<RegionRecord> owned;
    owned.data = records;
    owned.count = static_cast<std::size_t>(kept);
    if (kept >= 2) {
        int32_t pick = largestBoxIndex(records, kept, -1);
        if (rank == 1) pick = largestBoxIndex(records, kept, pick);
        const RegionRecord &r = records[pick];
        *box = ComponentBox{r.xMin, r.xMax, r.yMin, r.yMax};
    }
    *count = kept;
}

} // namespace

int32_t labelDarkPixels(const ImageBuffer *image, int32_t *labels, std::size_t labelCapacity) {
    return labelComponents(image, labels, labelCapacity, FOREGROUND_DARK);
}

int32_t labelDenseCells(const ImageBuffer *image, int32_t *labels, std::size_t labelCapacity) {
    return labelComponents(image, labels, labelCapacity, FOREGROUND_DENSE);
}

int32_t buildRegionRecords(int32_t *labels, int32_t width, int32_t height, int32_t labelCount,
                           int32_t minArea, RegionRecord **records, int32_t *count) {
    if (labels == nullptr || records == nullptr || count == nullptr) return -1;
    if (width < 0 || height < 0 || labelCount <= 0) return -1;
    uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    uint64_t tableSize = 3 * static_cast<uint64_t>(labelCount);
    if (total > SIZE_MAX || tableSize > SIZE_MAX) return -1;
    HeapArray<int32_t> table;
    if (!table.allocate(static_cast<std::size_t>(tableSize))) return -1;
    Renumbering map{table.data, table.data + labelCount, table.data + 2 * static_cast<std::size_t>(labelCount)};
    for (int32_t i = 0; i < labelCount; ++i) map.numbers[i] = -1;
    std::size_t pixels = static_cast<std::size_t>(total);
    if (!countLabels(labels, pixels, labelCount, map.counts)) return -1;
    int32_t kept = renumberLabels(labels, pixels, minArea, map);
    if (kept == 0) return -1;
    HeapArray<RegionRecord> out;
    if (!out.allocate(static_cast<std::size_t>(kept))) return -1;
    fillRecords(labels, width, height, map.areas, out.data, kept);
    *records = out.detach();
    *count = kept;
    return 0;
}

void largestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count) {
    darkComponentBox(image, box, count, 0);
}

void secondLargestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count) {
    darkComponentBox(image, box, count, 1);
}

} // namespace vyko
