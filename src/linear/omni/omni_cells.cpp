// The omnidirectional locator's cell map: a region's box cut into square
// cells, each with the structure tensor of its gradients, and the cells of
// one orientation grouped into blobs. Bars make cells whose gradients all
// point one way; text, noise and the corners of other symbols do not, or
// point elsewhere, so a symbol inside a large region of print keeps a blob
// of its own.
#include <algorithm>
#include <cmath>

#include "linear/omni/omni_internal.h"

namespace vyko {

namespace {

constexpr double OMNI_PI = 3.14159265358979323846;

// A cell needs this share of its samples on edges (Sobel response of at
// least OMNI_MIN_CELL_GRADIENT), and this many, to have an orientation.
constexpr int32_t OMNI_MIN_CELL_GRADIENT = 80;
constexpr double OMNI_MIN_EDGE_SHARE = 0.08;
constexpr int32_t OMNI_MIN_EDGE_SAMPLES = 16;
// Coherence of the tensor, (l1 - l2) / (l1 + l2): near 1 for bars.
constexpr double OMNI_MIN_CELL_COHERENCE = 0.55;
// Neighbouring cells join one blob within this many degrees.
constexpr double OMNI_BLOB_ANGLE = 12.0 * OMNI_PI / 180.0;

const uint8_t *rowPointer(const ImageDescription &image, int32_t y) {
    return image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride;
}

double foldedDifference(double a, double b) {
    double d = std::fmod(std::fabs(a - b), OMNI_PI);
    return std::min(d, OMNI_PI - d);
}

void accumulate(OmniCellMap &map, const ImageDescription &image, int32_t x, int32_t y) {
    const uint8_t *a = rowPointer(image, y - 1), *m = rowPointer(image, y), *c = rowPointer(image, y + 1);
    double gx = (a[x + 1] + 2 * m[x + 1] + c[x + 1]) - (a[x - 1] + 2 * m[x - 1] + c[x - 1]);
    double gy = (c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
    OmniCell &cell = map.cells[omniCellIndex(map, x, y)];
    cell.samples++;
    if (gx * gx + gy * gy < double(OMNI_MIN_CELL_GRADIENT) * OMNI_MIN_CELL_GRADIENT) return;
    cell.edges++;
    cell.jxx += static_cast<float>(gx * gx);
    cell.jyy += static_cast<float>(gy * gy);
    cell.jxy += static_cast<float>(gx * gy);
}

void finishCell(OmniCell &cell) {
    cell.label = -1;
    cell.oriented = 0;
    const double trace = double(cell.jxx) + cell.jyy;
    if (cell.edges < OMNI_MIN_EDGE_SAMPLES || cell.edges < OMNI_MIN_EDGE_SHARE * cell.samples || trace <= 0) return;
    const double dxx = double(cell.jxx) - cell.jyy, dxy = 2.0 * cell.jxy;
    cell.coherence = static_cast<float>(std::sqrt(dxx * dxx + dxy * dxy) / trace);
    cell.angle = static_cast<float>(0.5 * std::atan2(dxy, dxx));
    cell.oriented = cell.coherence >= OMNI_MIN_CELL_COHERENCE ? 1 : 0;
}

} // namespace

int32_t omniCellIndex(const OmniCellMap &map, int32_t x, int32_t y) {
    int32_t column = std::clamp((x - map.box.x0) / map.cell, 0, map.columns - 1);
    int32_t row = std::clamp((y - map.box.y0) / map.cell, 0, map.rows - 1);
    return row * map.columns + column;
}

bool omniBuildCellMap(const ImageDescription &image, const OmniBox &requested, OmniCellMap &map) {
    if (image.width < 3 || image.height < 3 || map.cells == nullptr) return false;
    OmniBox box{std::max(1, requested.x0), std::max(1, requested.y0), std::min(image.width - 2, requested.x1),
                std::min(image.height - 2, requested.y1)};
    if (box.x1 < box.x0 || box.y1 < box.y0) return false;
    const int64_t w = int64_t{box.x1} - box.x0 + 1, h = int64_t{box.y1} - box.y0 + 1;
    int64_t cell = std::max<int64_t>({OMNI_CELL_SIZE, (w + OMNI_CELL_GRID - 1) / OMNI_CELL_GRID,
                                      (h + OMNI_CELL_GRID - 1) / OMNI_CELL_GRID});
    map.box = box;
    map.cell = static_cast<int32_t>(cell);
    map.columns = static_cast<int32_t>((w + cell - 1) / cell);
    map.rows = static_cast<int32_t>((h + cell - 1) / cell);
    std::fill(map.cells, map.cells + map.columns * map.rows, OmniCell{});
    int32_t step = 1;
    while (w * h / (int64_t{step} * step) > OMNI_CELL_SAMPLES) ++step;
    // The grid's phase moves by a pixel per row and column of the grid, so
    // that a step equal to the module cannot hide the bars' edges.
    for (int32_t k = 0; int64_t{box.y0} + int64_t{k} * step <= box.y1; ++k) {
        const int32_t y = std::min(box.y1, box.y0 + k * step + k % step);
        for (int32_t j = 0; int64_t{box.x0} + int64_t{j} * step <= box.x1; ++j)
            accumulate(map, image, std::min(box.x1, box.x0 + j * step + (j + k) % step), y);
    }
    for (int32_t i = 0; i < map.columns * map.rows; ++i) finishCell(map.cells[i]);
    return true;
}

int32_t omniFindBlobs(OmniCellMap &map, int32_t *stack, OmniBlob *blobs, int32_t maxBlobs) {
    const int32_t total = map.columns * map.rows;
    int32_t found = 0;
    for (int32_t seed = 0; seed < total; ++seed) {
        if (!map.cells[seed].oriented || map.cells[seed].label >= 0) continue;
        const int32_t label = seed;
        OmniBlob blob{label, 0, 0, map.columns, map.rows, -1, -1};
        int32_t depth = 0;
        stack[depth++] = seed;
        map.cells[seed].label = label;
        while (depth > 0) {
            const int32_t i = stack[--depth];
            const OmniCell &cell = map.cells[i];
            const int32_t column = i % map.columns, row = i / map.columns;
            blob.cells++;
            blob.energy += double(cell.jxx) + cell.jyy;
            blob.column0 = std::min(blob.column0, column);
            blob.row0 = std::min(blob.row0, row);
            blob.column1 = std::max(blob.column1, column);
            blob.row1 = std::max(blob.row1, row);
            // Eight neighbours: the cells along a thin diagonal symbol touch
            // only at their corners.
            static constexpr int32_t DX[] = {1, -1, 0, 0, 1, 1, -1, -1}, DY[] = {0, 0, 1, -1, 1, -1, 1, -1};
            for (int32_t d = 0; d < 8; ++d) {
                const int32_t c = column + DX[d], r = row + DY[d];
                if (c < 0 || r < 0 || c >= map.columns || r >= map.rows) continue;
                OmniCell &next = map.cells[r * map.columns + c];
                if (!next.oriented || next.label >= 0 || foldedDifference(next.angle, cell.angle) > OMNI_BLOB_ANGLE)
                    continue;
                next.label = label;
                stack[depth++] = r * map.columns + c; // each cell is pushed once: depth < cells
            }
        }
        // Keep the strongest blobs, strongest first.
        int32_t at;
        if (found < maxBlobs) {
            at = found++;
        } else if (blob.energy > blobs[maxBlobs - 1].energy) {
            at = maxBlobs - 1;
        } else {
            continue;
        }
        blobs[at] = blob;
        for (int32_t k = at; k > 0 && blobs[k].energy > blobs[k - 1].energy; --k) std::swap(blobs[k], blobs[k - 1]);
    }
    return found;
}

void omniBuildBlobMask(const OmniCellMap &map, const OmniBlob &blob, OmniBlobMask &mask) {
    mask.origin = {map.box.x0, map.box.y0};
    mask.cell = map.cell;
    mask.column0 = blob.column0 - 1;
    mask.row0 = blob.row0 - 1;
    mask.columns = std::min(blob.column1 - blob.column0 + 3, OMNI_BLOB_MASK_SIDE);
    mask.rows = std::min(blob.row1 - blob.row0 + 3, OMNI_BLOB_MASK_SIDE);
    // The blob's cells and their neighbours: the symbol's border cells may
    // hold too few edges to count.
    for (int32_t i = 0; i < mask.rows; ++i) {
        const int32_t row = mask.row0 + i;
        for (int32_t j = 0; j < mask.columns; ++j) {
            const int32_t column = mask.column0 + j;
            bool inside = false;
            for (int32_t r = std::max(0, row - 1); r <= std::min(map.rows - 1, row + 1) && !inside; ++r)
                for (int32_t c = std::max(0, column - 1); c <= std::min(map.columns - 1, column + 1); ++c)
                    if (map.cells[r * map.columns + c].label == blob.label) inside = true;
            mask.inside[i * OMNI_BLOB_MASK_SIDE + j] = inside ? 1 : 0;
        }
    }
}

OmniBox omniBlobBox(const OmniCellMap &map, const OmniBlob &blob) {
    return {map.box.x0 + (blob.column0 - 1) * map.cell, map.box.y0 + (blob.row0 - 1) * map.cell,
            map.box.x0 + (blob.column1 + 2) * map.cell - 1, map.box.y0 + (blob.row1 + 2) * map.cell - 1};
}

} // namespace vyko
