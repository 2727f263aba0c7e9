// Two-pass component labelling with a union-find parent table of fixed size,
// then counting, compact renumbering and one RegionRecord per component.
#include "matrix/components.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

int64_t boxArea(const DarkComponent &c) {
    return (static_cast<int64_t>(c.xMax) - c.xMin + 1) * (static_cast<int64_t>(c.yMax) - c.yMin + 1);
}

// The largest and the second largest box; ties go to the component met
// first in raster order. Either output may be null.
void darkComponentBoxes(const ImageBuffer *image, ComponentBox *first, ComponentBox *second, int32_t *count) {
    if (image == nullptr || count == nullptr) return;
    if (image->width <= 0 || image->height <= 0) return;
    DarkComponents components;
    if (!findDarkComponents(image, COMPONENT_BOX_MIN_AREA, components) || components.count == 0) return;
    const DarkComponent *kept = components.kept.data;
    const int32_t n = components.count;
    if (n >= 2) {
        auto largest = [&](int32_t skip) {
            int32_t best = -1;
            for (int32_t k = 0; k < n; ++k)
                if (k != skip && (best < 0 || boxArea(kept[k]) > boxArea(kept[best]))) best = k;
            return best;
        };
        auto boxOf = [&](int32_t k) { return ComponentBox{kept[k].xMin, kept[k].xMax, kept[k].yMin, kept[k].yMax}; };
        const int32_t pick = largest(-1);
        if (first != nullptr) *first = boxOf(pick);
        if (second != nullptr) *second = boxOf(largest(pick));
    }
    *count = n;
}

// ---- Components from runs ---------------------------------------------------

// n elements left as the allocation gives them: the run tables write every
// entry before they read it, and a crop's labelling would otherwise clear
// tables sized for thousands of labels each time.
template <typename T> bool allocateUncleared(HeapArray<T> &array, std::size_t n) {
    array.reset();
    if (n == 0) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    array.data = static_cast<T *>(allocate(n * sizeof(T)));
    if (array.data == nullptr) return false;
    array.count = n;
    return true;
}

// The dark runs of one row: first and last column, provisional label.
struct RunRow {
    int32_t *x0, *x1, *label;
    int32_t count;
};

// The most provisional labels an image can need: one per run, within the
// table's capacity. A small crop's tables stay small.
std::size_t labelBound(const ImageBuffer *image) {
    const int64_t runs = int64_t{image->height} * (image->width / 2 + 1);
    return static_cast<std::size_t>(std::min<int64_t>(runs, COMPONENT_PARENT_CAPACITY));
}

struct RunTables {
    HeapArray<int32_t> parent; // labelBound entries
    HeapArray<int32_t> rows;   // two RunRows of width / 2 + 1 runs
    RunRow a{}, b{};

    bool allocate(const ImageBuffer *image) {
        const std::size_t runs = static_cast<std::size_t>(image->width) / 2 + 1;
        if (!allocateUncleared(parent, labelBound(image)) || !allocateUncleared(rows, 6 * runs)) return false;
        a = {rows.data, rows.data + runs, rows.data + 2 * runs, 0};
        b = {rows.data + 3 * runs, rows.data + 4 * runs, rows.data + 5 * runs, 0};
        return true;
    }
};

// The first dark column at or after x (width when none): the next eight
// samples tested as one word, since most light stretches between runs are
// short, then the library's search.
int32_t nextDark(const uint8_t *row, int32_t x, int32_t width) {
    if constexpr (std::endian::native == std::endian::little) {
        if (x + 8 <= width) {
            uint64_t word = 0;
            std::memcpy(&word, row + x, sizeof word);
            // The lowest set bit marks the lowest zero byte; the marks above
            // it may be false, the lowest never is.
            const uint64_t zero = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
            if (zero != 0) return x + std::countr_zero(zero) / 8;
            x += 8;
        }
    }
    const void *dark = std::memchr(row + x, 0, static_cast<std::size_t>(width - x));
    return dark == nullptr ? width : static_cast<int32_t>(static_cast<const uint8_t *>(dark) - row);
}

// Joins each dark run to the runs above it that share a column and calls
// onRun(y, x0, x1, label) with a provisional label of its component. The
// provisional labels are fewer than labelDarkPixels makes (one per run that
// touches no run above), which counts one per run whose first sample has
// no dark sample above; that count decides failure as it does there. Rows
// from rowEnd on are not labelled: a row's labels depend on the rows above
// only.
template <typename OnRun>
bool labelDarkRuns(const ImageBuffer *image, RunTables &t, int32_t *labels, OnRun onRun, int32_t rowEnd) {
    const int32_t width = image->width;
    int32_t *parent = t.parent.data;
    int32_t next = 0, pixelLabels = 0;
    RunRow *above = &t.a, *row = &t.b;
    above->count = 0;
    for (int32_t y = 0; y < rowEnd; ++y) {
        const uint8_t *in = imageRow(image, y);
        const uint8_t *up = y > 0 ? imageRow(image, y - 1) : nullptr;
        row->count = 0;
        int32_t p = 0;
        for (int32_t x = 0; x < width;) {
            // The light stretch up to the next dark sample, skipped at once.
            x = nextDark(in, x, width);
            if (x >= width) break;
            const int32_t x0 = x;
            x = darkRunEnd(in, x, width);
            const int32_t x1 = x - 1;
            if ((up == nullptr || up[x0] != 0) && ++pixelLabels > COMPONENT_PARENT_CAPACITY) return false;
            while (p < above->count && above->x1[p] < x0) ++p;
            int32_t label = -1;
            for (int32_t q = p; q < above->count && above->x0[q] <= x1; ++q) {
                const int32_t root = findRoot(parent, above->label[q]);
                if (label < 0)
                    label = root;
                else if (root != label)
                    parent[root] = label;
            }
            if (label < 0) {
                label = next++;
                parent[label] = label;
            }
            row->x0[row->count] = x0;
            row->x1[row->count] = x1;
            row->label[row->count++] = label;
            onRun(y, x0, x1, label);
        }
        if (y > 0 && pixelLabels >= COMPONENT_PARENT_CAPACITY - width) return false;
        std::swap(above, row);
    }
    if (labels != nullptr) *labels = next;
    return true;
}

bool componentImageUsable(const ImageBuffer *image) {
    return image != nullptr && image->width > 0 && image->height > 0 && image->sampleType == SAMPLE_U8 &&
           image->channels == 1 && image->pixels != nullptr && image->rowBytes >= image->width;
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

// The runs of a labelling, row by row, while they stay within the limit;
// once past it, none are kept.
struct RunStore {
    HeapArray<int32_t> &runs;    // three entries per run
    HeapArray<int32_t> &rowRuns; // height + 1 entries
    int64_t limit;
    int32_t count = 0, row = -1;
    bool kept = true;

    bool begin(int32_t height) { return allocateUncleared(rowRuns, static_cast<std::size_t>(height) + 1); }
    // Rows up to y (exclusive of its runs) start at the current count.
    void startRowsTo(int32_t y) {
        while (row < y) rowRuns[static_cast<std::size_t>(++row)] = count;
    }
    void add(int32_t y, int32_t x0, int32_t x1, int32_t label) {
        if (!kept) return;
        startRowsTo(y);
        if (3 * static_cast<std::size_t>(count) + 3 > runs.count && !grow()) return;
        int32_t *r = runs.data + 3 * static_cast<std::size_t>(count++);
        r[0] = x0;
        r[1] = x1;
        r[2] = label;
    }
    bool grow() {
        const int64_t have = static_cast<int64_t>(runs.count / 3);
        const int64_t want = std::min(std::max<int64_t>(2 * have, 1024), limit);
        HeapArray<int32_t> bigger;
        if (want <= have || !allocateUncleared(bigger, 3 * static_cast<std::size_t>(want))) {
            kept = false;
            return false;
        }
        if (count > 0) std::memcpy(bigger.data, runs.data, 3 * static_cast<std::size_t>(count) * sizeof(int32_t));
        runs.swap(bigger);
        return true;
    }
};

bool findDarkComponents(const ImageBuffer *image, int32_t minArea, DarkComponents &out, bool keepRuns) {
    out.kept.reset();
    out.componentOf.reset();
    out.runs.reset();
    out.rowRuns.reset();
    out.runsOf = nullptr;
    out.count = 0;
    if (!componentImageUsable(image)) return false;
    RunTables tables;
    HeapArray<DarkComponent> stats;
    if (!tables.allocate(image) || !allocateUncleared(stats, labelBound(image))) return false;
    const int64_t width = image->width;
    const int64_t pixels = width * image->height;
    RunStore store{out.runs, out.rowRuns,
                   std::max<int64_t>(COMPONENT_KEPT_RUNS_MIN, pixels / COMPONENT_PIXELS_PER_KEPT_RUN)};
    store.kept = keepRuns && store.begin(image->height);
    int32_t labels = 0;
    // Labels are handed out in order, each first to the run it starts at.
    int32_t started = 0;
    const bool labelled = labelDarkRuns(
        image, tables, &labels,
        [&](int32_t y, int32_t x0, int32_t x1, int32_t label) {
            store.add(y, x0, x1, label);
            DarkComponent &c = stats[static_cast<std::size_t>(label)];
            if (label == started) {
                ++started;
                c = {0, x0, x1, y, y, y * width + x0};
            } else {
                c.xMin = std::min(c.xMin, x0);
                c.xMax = std::max(c.xMax, x1);
                c.yMax = y;
            }
            c.area += x1 - x0 + 1;
        },
        image->height);
    if (!labelled || labels == 0 || !out.componentOf.allocate(static_cast<std::size_t>(labels))) return false;
    if (store.kept) {
        store.startRowsTo(image->height);
        out.runsOf = image;
    } else {
        out.runs.reset();
        out.rowRuns.reset();
    }
    // Every label's samples into its root's record.
    int32_t *parent = tables.parent.data;
    for (int32_t i = 0; i < labels; ++i) {
        const int32_t root = findRoot(parent, i);
        out.componentOf[static_cast<std::size_t>(i)] = root;
        if (root == i) continue;
        DarkComponent &r = stats[static_cast<std::size_t>(root)];
        const DarkComponent &c = stats[static_cast<std::size_t>(i)];
        if (c.area == 0) continue;
        if (r.area == 0) {
            r = c;
            continue;
        }
        r.area += c.area;
        r.xMin = std::min(r.xMin, c.xMin);
        r.xMax = std::max(r.xMax, c.xMax);
        r.yMin = std::min(r.yMin, c.yMin);
        r.yMax = std::max(r.yMax, c.yMax);
        r.first = std::min(r.first, c.first);
    }
    // Kept roots in raster order of their first sample.
    HeapArray<int32_t> order;
    if (!order.allocate(static_cast<std::size_t>(labels))) return false;
    int32_t n = 0;
    for (int32_t i = 0; i < labels; ++i)
        if (out.componentOf[static_cast<std::size_t>(i)] == i && stats[static_cast<std::size_t>(i)].area >= minArea)
            order[static_cast<std::size_t>(n++)] = i;
    std::sort(order.data, order.data + n, [&](int32_t a, int32_t b) {
        return stats[static_cast<std::size_t>(a)].first < stats[static_cast<std::size_t>(b)].first;
    });
    if (n > 0 && !out.kept.allocate(static_cast<std::size_t>(n))) return false;
    HeapArray<int32_t> numberOf; // per root: its place in kept, or -1
    if (!numberOf.allocate(static_cast<std::size_t>(labels))) return false;
    std::fill(numberOf.data, numberOf.data + labels, -1);
    for (int32_t k = 0; k < n; ++k) {
        out.kept[static_cast<std::size_t>(k)] = stats[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        numberOf[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
    }
    for (int32_t i = 0; i < labels; ++i)
        out.componentOf[static_cast<std::size_t>(i)] = numberOf[static_cast<std::size_t>(out.componentOf[i])];
    out.count = n;
    return true;
}

namespace {

// componentRowExtremes from the kept runs: the rows of the component's box,
// each run of it widening its row's stretch.
int32_t keptRowExtremes(const DarkComponents &components, int32_t which, Point *points) {
    const DarkComponent &c = components.kept[static_cast<std::size_t>(which)];
    const int32_t *rowRuns = components.rowRuns.data;
    const int32_t *componentOf = components.componentOf.data;
    const std::size_t known = components.componentOf.count;
    int32_t n = 0;
    for (int32_t y = c.yMin; y <= c.yMax; ++y) {
        int32_t left = -1, right = -1;
        for (int32_t r = rowRuns[y]; r < rowRuns[y + 1]; ++r) {
            const int32_t *run = components.runs.data + 3 * static_cast<std::size_t>(r);
            if (static_cast<std::size_t>(run[2]) >= known) return -1;
            if (componentOf[run[2]] != which) continue;
            if (left < 0) left = run[0];
            right = run[1];
        }
        if (left < 0) continue;
        points[n++] = {left, y};
        if (right != left) points[n++] = {right, y};
    }
    return n;
}

} // namespace

int32_t componentRowExtremes(const ImageBuffer *image, const DarkComponents &components, int32_t which,
                             Point *points) {
    if (!componentImageUsable(image) || points == nullptr || which < 0 || which >= components.count) return -1;
    if (components.runsOf == image && components.rowRuns.count == static_cast<std::size_t>(image->height) + 1)
        return keptRowExtremes(components, which, points);
    RunTables tables;
    if (!tables.allocate(image)) return -1;
    // The labelling runs again as it ran when the components were found,
    // so it hands out the same provisional labels, down to the component's
    // last row.
    const std::size_t known = components.componentOf.count;
    int32_t n = 0, rowY = -1, left = 0, right = 0;
    auto flush = [&] {
        if (rowY < 0) return;
        points[n++] = {left, rowY};
        if (right != left) points[n++] = {right, rowY};
    };
    bool mismatch = false;
    const int32_t rowEnd = std::clamp(components.kept[static_cast<std::size_t>(which)].yMax + 1, 0, image->height);
    const bool labelled = labelDarkRuns(
        image, tables, nullptr,
        [&](int32_t y, int32_t x0, int32_t x1, int32_t label) {
            if (static_cast<std::size_t>(label) >= known) {
                mismatch = true;
                return;
            }
            if (components.componentOf[static_cast<std::size_t>(label)] != which) return;
            if (y != rowY) {
                flush();
                rowY = y;
                left = x0;
            }
            right = x1;
        },
        rowEnd);
    flush();
    return labelled && !mismatch ? n : -1;
}

void largestTwoDarkComponentBoxes(const ImageBuffer *image, ComponentBox *largest, ComponentBox *second,
                                  int32_t *count) {
    if (largest != nullptr && second != nullptr) darkComponentBoxes(image, largest, second, count);
}

void largestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count) {
    if (box != nullptr) darkComponentBoxes(image, box, nullptr, count);
}

void secondLargestDarkComponentBox(const ImageBuffer *image, ComponentBox *box, int32_t *count) {
    if (box != nullptr) darkComponentBoxes(image, nullptr, box, count);
}

} // namespace vyko
