// Edge-density region proposals for QR Code and Data Matrix.
#include "matrix/regions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/image_rows.h"

namespace vyko {

namespace {

// Data Matrix vertical steps pass when d < -32 or d > 31, whatever the
// horizontal threshold: the rule of the adaptive counter.
constexpr int32_t DM_VERTICAL_LOW = -32;
constexpr int32_t DM_VERTICAL_HIGH = 31;
constexpr int32_t DM_MAX_THRESHOLD = 32;

// How one step (the difference of two lattice samples two pixels apart) is
// judged by each finder.
struct FixedSteps {
    int32_t t; // matrixLevel
    bool horizontal(int32_t d) const { return d >= t || d < -t; }
    bool vertical(int32_t d) const { return d >= t || d < -t; }
};

// The horizontal threshold never drops below the noise of a flat image: on
// a blank page the contrast rule gives 1, and sensor noise of a few grey
// levels would make every cell busy and the whole page one region.
constexpr int32_t DM_MIN_HORIZONTAL_STEP = 8;

struct AdaptiveSteps {
    int32_t t; // from the contrast, DM_MIN_HORIZONTAL_STEP to 32
    bool horizontal(int32_t d) const { return d > t || d < -t; }
    bool vertical(int32_t d) const { return d < DM_VERTICAL_LOW || d > DM_VERTICAL_HIGH; }
};

AdaptiveSteps adaptiveSteps(const ImageBuffer *image, int32_t cellSize) {
    return AdaptiveSteps{std::max(adaptiveStepThreshold(image, cellSize), DM_MIN_HORIZONTAL_STEP)};
}

// Steps lie in -255..255, so any threshold beyond +-256 judges as +-256 does;
// clamping keeps -t defined for every stored matrixLevel.
FixedSteps fixedSteps(int32_t t) { return FixedSteps{std::clamp(t, -256, 256)}; }

// First even position at or after v: the lattice holds even coordinates only.
int32_t evenFrom(int32_t v) { return (v + 1) & ~1; }

void addSaturated(uint8_t *cell, int32_t hits) {
    int32_t total = *cell + hits;
    *cell = static_cast<uint8_t>(total > 255 ? 255 : total);
}

// Lattice columns counted together in one cell row: their counts are
// summed over the row's lattice rows first, then handed to the cells, so
// that a cell's bookkeeping is paid once per cell row and not per line.
constexpr int32_t EDGE_CHUNK_COLUMNS = 512;

// Counts the passing steps of the lattice positions (x, y), x and y even,
// 0 <= x <= mapW * s - 4, 0 <= y <= mapH * s - 4, into cell (x / s, y / s):
// each position is tested against (x + 2, y) and (x, y + 2). Counts only
// grow and saturate at 255, so the order of the additions does not matter.
template <typename Steps> void countEdges(const ImageBuffer *image, ImageBuffer *map, int32_t s, Steps steps) {
    const int32_t xLast = map->width * s - 4;
    const int32_t yLast = map->height * s - 4;
    if (xLast < 0) return;
    const int32_t columns = xLast / 2 + 1; // x = 0, 2, ..., the last even x <= xLast
    int32_t hits[EDGE_CHUNK_COLUMNS];
    for (int32_t cy = 0; cy < map->height; ++cy) {
        uint8_t *cells = imageRow(map, cy);
        const int32_t yFirst = evenFrom(cy * s);
        const int32_t yEnd = std::min(cy * s + s - 1, yLast);
        if (yFirst > yEnd) continue;
        for (int32_t first = 0; first < columns; first += EDGE_CHUNK_COLUMNS) {
            const int32_t n = std::min(EDGE_CHUNK_COLUMNS, columns - first);
            std::fill(hits, hits + n, 0);
            for (int32_t y = yFirst; y <= yEnd; y += 2) {
                const uint8_t *row = imageRow(image, y) + 2 * static_cast<std::ptrdiff_t>(first);
                const uint8_t *below = imageRow(image, y + 2) + 2 * static_cast<std::ptrdiff_t>(first);
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t p = row[2 * i];
                    hits[i] += static_cast<int32_t>(steps.horizontal(row[2 * i + 2] - p)) +
                               static_cast<int32_t>(steps.vertical(below[2 * i] - p));
                }
            }
            for (int32_t i = 0; i < n;) {
                const int32_t cx = 2 * (first + i) / s;
                // Lattice columns up to x = cx * s + s - 1 lie in cell cx.
                const int32_t end = std::min((cx * s + s - 1) / 2 - first + 1, n);
                int64_t total = 0;
                for (; i < end; ++i) total += hits[i];
                if (total > 0) addSaturated(&cells[cx], static_cast<int32_t>(std::min<int64_t>(total, 255)));
            }
        }
    }
}

bool usableGrey(const ImageBuffer *image) {
    return image != nullptr && image->pixels != nullptr && image->sampleType == SAMPLE_U8 && image->channels == 1 &&
           image->width > 0 && image->height > 0;
}

void widen(RegionRecord *into, const RegionRecord &other) {
    into->xMin = std::min(into->xMin, other.xMin);
    into->yMin = std::min(into->yMin, other.yMin);
    into->sumMin = std::min(into->sumMin, other.sumMin);
    into->diffMin = std::min(into->diffMin, other.diffMin);
    into->xMax = std::max(into->xMax, other.xMax);
    into->yMax = std::max(into->yMax, other.yMax);
    into->sumMax = std::max(into->sumMax, other.sumMax);
    into->diffMax = std::max(into->diffMax, other.diffMax);
    into->area += other.area;
}

// Adds the members of the group opened by `first` (already its only member):
// every ungrouped record that overlaps a member, transitively. Each new
// member is tested against the remaining records once; the set is the one
// a scan that restarts after every addition reaches, and union records do
// not depend on the order of members after the first.
int32_t collectGroup(const RegionRecord *records, int32_t n, int32_t first, uint8_t *grouped, int32_t *members,
                     int32_t *size) {
    for (int32_t next = 0; next < *size; ++next) {
        const RegionRecord &member = records[members[next]];
        for (int32_t j = first + 1; j < n; ++j) {
            if (grouped[j] || !regionsOverlap(member, records[j])) continue;
            if (*size == REGION_GROUP_MAX_MEMBERS) return -2;
            grouped[j] = 1;
            members[(*size)++] = j;
        }
    }
    return 0;
}

int64_t boxArea(const RegionRecord &r) {
    return static_cast<int64_t>(r.xMax - r.xMin + 1) * static_cast<int64_t>(r.yMax - r.yMin + 1);
}

// Ascending box area: two records are swapped when the second is smaller;
// more go through a selection sort that takes the first smallest.
void sortByBoxArea(RegionRecord *records, int32_t n) {
    for (int32_t i = 0; i + 1 < n; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < n; ++j) {
            if (boxArea(records[j]) < boxArea(records[smallest])) smallest = j;
        }
        if (smallest != i) std::swap(records[i], records[smallest]);
    }
}

// What distinguishes the two finders.
struct FinderSettings {
    bool adaptive;        // Data Matrix step rule; QR uses threshold
    int32_t threshold;
    bool dilate;
    int32_t labelMinArea; // components below it are dropped before merging
    bool merge;
    bool keepThin;        // keep regions one cell wide or tall
    int32_t keepMinArea;  // regions below it (in cells) are dropped after merging
};

bool keepRegion(const FinderSettings &settings, const RegionRecord &r) {
    if (settings.keepThin) return true;
    return r.xMin != r.xMax && r.yMin != r.yMax && r.area >= settings.keepMinArea;
}

// Cell coordinates to pixels: a box covers whole cells; area stays in cells.
void scaleToPixels(RegionRecord *r, int32_t s) {
    auto low = [s](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * s); };
    auto high = [s](int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 1) * s - 1); };
    r->xMin = low(r->xMin);
    r->yMin = low(r->yMin);
    r->sumMin = low(r->sumMin);
    r->diffMin = low(r->diffMin);
    r->xMax = high(r->xMax);
    r->yMax = high(r->yMax);
    r->diffMax = high(r->diffMax);
    r->sumMax = high(r->sumMax);
}

int32_t filterAndScale(const FinderSettings &settings, RegionRecord *records, int32_t n, int32_t s) {
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!keepRegion(settings, records[i])) continue;
        RegionRecord r = records[i];
        scaleToPixels(&r, s);
        records[kept++] = r;
    }
    return kept;
}

// The edge-count map, cleared, of (width / s) by (height / s) cells; false
// when the image holds no whole cell or memory runs out.
bool makeCountMap(const ImageBuffer *image, int32_t s, ImageHolder *map) {
    int32_t mapW = image->width / s;
    int32_t mapH = image->height / s;
    if (mapW < 1 || mapH < 1) return false;
    if (map->create() != STATUS_OK) return false;
    if (imageAllocate(map->get(), mapW, mapH, PIXEL_GREY, SAMPLE_U8) != STATUS_OK) return false;
    imageClear(map->get());
    return true;
}

// Busy cells of the map as region records in cell coordinates.
bool mapRegions(const ImageBuffer *map, int32_t minArea, RegionList *list) {
    HeapArray<int32_t> labels;
    auto cells = static_cast<std::size_t>(map->width) * static_cast<std::size_t>(map->height);
    if (!labels.allocate(cells)) return false;
    int32_t labelCount = labelDenseCells(map, labels.data, labels.count);
    if (labelCount <= 0) return false;
    RegionRecord *records = nullptr;
    int32_t n = 0;
    if (buildRegionRecords(labels.data, map->width, map->height, labelCount, minArea, &records, &n) < 0) return false;
    list->records = records;
    list->count = n;
    return true;
}

int32_t findRegions(const FinderSettings &settings, const ImageBuffer *image, RegionRecord **regions, int32_t *count,
                    int32_t s) {
    if (regions == nullptr || count == nullptr || !usableGrey(image) || s < REGION_MIN_CELL_SIZE) return -1;
    ImageHolder map;
    if (!makeCountMap(image, s, &map)) return -1;
    if (settings.adaptive) {
        countEdges(image, map.get(), s, adaptiveSteps(image, s));
    } else {
        countEdges(image, map.get(), s, fixedSteps(settings.threshold));
    }
    if (settings.dilate && dilateCounts(map.get()) < 0) return -1;
    RegionList list;
    if (!mapRegions(map.get(), settings.labelMinArea, &list)) return -1;
    if (settings.merge) mergeRegionGroups(&list.records, &list.count);
    list.count = filterAndScale(settings, list.records, list.count, s);
    sortByBoxArea(list.records, list.count);
    *count = list.count;
    *regions = list.count > 0 ? list.detach() : nullptr;
    return 0;
}

} // namespace

void countEdgesFixed(const ImageBuffer *image, ImageBuffer *map, int32_t cellSize, int32_t threshold) {
    if (!usableGrey(image) || !usableGrey(map) || cellSize < REGION_MIN_CELL_SIZE) return;
    if (map->width > image->width / cellSize || map->height > image->height / cellSize) return;
    countEdges(image, map, cellSize, fixedSteps(threshold));
}

void countEdgesAdaptive(const ImageBuffer *image, ImageBuffer *map, int32_t cellSize) {
    if (!usableGrey(image) || !usableGrey(map) || cellSize < REGION_MIN_CELL_SIZE) return;
    if (map->width > image->width / cellSize || map->height > image->height / cellSize) return;
    countEdges(image, map, cellSize, adaptiveSteps(image, cellSize));
}

int32_t adaptiveStepThreshold(const ImageBuffer *image, int32_t cellSize) {
    if (!usableGrey(image) || cellSize < 1) return 1;
    int32_t mapH = image->height / cellSize;
    int32_t highest = 0, lowest = 255;
    for (int32_t j = 0; j < mapH; ++j) {
        const uint8_t *row = imageRow(image, j * cellSize);
        for (int64_t x = 0; x < image->width; x += cellSize) {
            highest = std::max<int32_t>(highest, row[x]);
            lowest = std::min<int32_t>(lowest, row[x]);
        }
    }
    if (highest < lowest) return 1; // no row sampled
    double contrast = (highest - lowest) * 32.0 / 255.0;
    if (contrast > DM_MAX_THRESHOLD) return DM_MAX_THRESHOLD;
    if (contrast <= 1.0) return 1;
    return static_cast<int32_t>(contrast);
}

int32_t dilateCounts(ImageBuffer *map) {
    if (!usableGrey(map)) return -1;
    const int32_t w = map->width, h = map->height;
    HeapArray<uint8_t> before;
    if (!before.allocate(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))) return -1;
    for (int32_t y = 0; y < h; ++y) std::memcpy(&before[static_cast<std::size_t>(y) * w], imageRow(map, y), w);
    auto at = [&](int32_t x, int32_t y) { return before[static_cast<std::size_t>(y) * w + x]; };
    for (int32_t y = 1; y + 1 < h; ++y) {
        uint8_t *cells = imageRow(map, y);
        for (int32_t x = 1; x + 1 < w; ++x) {
            if (at(x, y) == 0) continue;
            uint8_t highest = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) highest = std::max(highest, at(x + dx, y + dy));
            cells[x] = highest;
        }
    }
    return 0;
}

// With centre c = (min + max) / 2 and extent e = max - min + 1 per axis the
// boxes overlap when |c_a - c_b| <= (e_a + e_b) / 2 - 1 on both axes; for
// integer boxes that is exactly: each one starts no later than the other ends.
bool regionsOverlap(const RegionRecord &a, const RegionRecord &b) {
    return a.xMin <= b.xMax && b.xMin <= a.xMax && a.yMin <= b.yMax && b.yMin <= a.yMax;
}

int32_t groupOverlappingRegions(const RegionRecord *records, int32_t n, RegionGroups *groups) {
    if (records == nullptr || groups == nullptr || n < 0) return -1;
    groups->count = 0;
    HeapArray<uint8_t> grouped;
    if (!grouped.allocate(static_cast<std::size_t>(n))) return -1;
    for (int32_t i = 0; i < n; ++i) {
        if (grouped[i]) continue;
        if (groups->count == REGION_MAX_GROUPS) return -3;
        int32_t g = groups->count++;
        grouped[i] = 1;
        groups->members[g][0] = i;
        groups->size[g] = 1;
        if (collectGroup(records, n, i, grouped.data, groups->members[g], &groups->size[g]) < 0) return -2;
    }
    return groups->count;
}

void mergeRegionGroups(RegionRecord **records, int32_t *n) {
    if (records == nullptr || *records == nullptr || n == nullptr || *n < 2) return;
    HeapObject<RegionGroups> groups;
    if (!groups.allocate()) return;
    int32_t groupCount = groupOverlappingRegions(*records, *n, groups.ptr);
    if (groupCount <= 0) return;
    int32_t unions = 0;
    for (int32_t g = 0; g < groupCount; ++g) unions += groups->size[g] >= 2 ? 1 : 0;
    const int32_t original = *n;
    if (unions == 0 || original + unions > REGION_RECORD_CAP) return;

    HeapArray<RegionRecord> merged;
    if (!merged.allocate(static_cast<std::size_t>(original + unions))) return;
    std::memcpy(merged.data, *records, sizeof(RegionRecord) * static_cast<std::size_t>(original));
    int32_t next = original;
    for (int32_t g = 0; g < groupCount; ++g) {
        if (groups->size[g] < 2) continue;
        RegionRecord u = merged[groups->members[g][0]];
        for (int32_t k = 1; k < groups->size[g]; ++k) widen(&u, merged[groups->members[g][k]]);
        merged[next++] = u;
    }
    // Each union takes in every original record that overlaps it, its own
    // members included, testing against the union as it grows.
    for (int32_t u = original; u < next; ++u) {
        for (int32_t k = 0; k < original; ++k) {
            if (regionsOverlap(merged[u], merged[k])) widen(&merged[u], merged[k]);
        }
    }
    release(*records);
    *records = merged.detach();
    *n = next;
}

int32_t findQrRegions(const DecoderContext &context, const ImageBuffer *image, RegionRecord **regions,
                      int32_t *count, int32_t minCells, int32_t cellSize) {
    if (context.options == nullptr) return -1;
    const DecodeOptions &options = *context.options;
    FinderSettings settings{};
    settings.adaptive = false;
    settings.threshold = options.matrixLevel;
    settings.dilate = false;
    settings.labelMinArea = minCells;
    settings.merge = options.matrixOptionB != 0;
    settings.keepThin = options.matrixOptionA != 0;
    settings.keepMinArea = 0;
    return findRegions(settings, image, regions, count, cellSize);
}

int32_t findMatrixRegions(const ImageBuffer *image, RegionRecord **regions, int32_t *count, int32_t minCells,
                          int32_t cellSize) {
    FinderSettings settings{};
    settings.adaptive = true; // threshold measured from the image
    settings.dilate = true;
    settings.labelMinArea = 1;
    settings.merge = true;
    settings.keepThin = false;
    settings.keepMinArea = minCells;
    return findRegions(settings, image, regions, count, cellSize);
}

} // namespace vyko
