// The omnidirectional locator's regions: bars of one row clustered into
// segments, segments of successive rows linked into regions, and the free
// lists of the fixed records that hold them.
#include <algorithm>
#include <cstring>

#include "linear/omni/omni_internal.h"

namespace vyko {

namespace {

// A segment is at least this many bars, each closer to the next than a
// barcode's widest space can be: four times the wider of the two bars
// (spaces of four modules), plus two pixels for blur and sampling.
constexpr int32_t OMNI_MIN_SEGMENT_BARS = 2;
constexpr int32_t OMNI_GAP_PER_WIDTH = 4;
constexpr int32_t OMNI_GAP_SLACK = 2;
// Segments of rows dy apart belong together when their extents, widened by
// dy plus this much, overlap: the crossing of a row with a rotated symbol
// moves by at most one pixel per row away from the symbol's corners.
constexpr int32_t OMNI_LINK_SLACK = 8;
// A region holding more than this many segments is closed early, so that
// one large texture cannot take all the records.
constexpr int32_t OMNI_MAX_REGION_SEGMENTS = OMNI_SEGMENT_RECORDS / 4;

uint16_t *slotOf(const OmniRegionStore &store, int32_t slot) { return store.slots[slot]; }

// Pops the head of the free list. SEG_NEXT links free records as well as a region's chain, so a
// record can be in only one of the two. An empty list gives OMNI_NO_SEGMENT, an index outside the
// records OMNI_CHAIN_TOO_LONG.
StatusCode takeSegment(OmniRegionStore &store, int32_t &s) {
    s = store.freeSegment;
    if (s == OMNI_NONE) return OMNI_NO_SEGMENT;
    if (s >= OMNI_SEGMENT_RECORDS) return OMNI_CHAIN_TOO_LONG;
    uint16_t *segment = omniSegment(store, s);
    // The link has to be read before the memset wipes it. The three links are then set to
    // OMNI_NONE because zero is the index of a real record.
    store.freeSegment = segment[SEG_NEXT];
    std::memset(segment, 0, OMNI_SEGMENT_FIELDS * sizeof(uint16_t));
    segment[SEG_REGION] = OMNI_NONE;
    segment[SEG_NEXT] = OMNI_NONE;
    segment[SEG_PREVIOUS] = OMNI_NONE;
    return STATUS_OK;
}

// Pushes the record at the head of the free list, so it is the next one taken. SEG_NEXT is
// overwritten here: a caller walking a chain must have read it beforehand.
void giveSegment(OmniRegionStore &store, int32_t s) {
    uint16_t *segment = omniSegment(store, s);
    segment[SEG_REGION] = OMNI_NONE;
    segment[SEG_PREVIOUS] = OMNI_NONE;
    segment[SEG_NEXT] = static_cast<uint16_t>(store.freeSegment);
    store.freeSegment = s;
}

// A front entry is three values: row, first column, last column. Only the row tells whether the
// entry is in use, and since row 0 is a real row, the zeros of a memset would not mark it empty.
void resetFront(uint16_t *region) {
    for (int32_t k = 0; k < OMNI_FRONT_ROWS; ++k) region[REG_FRONT + 3 * k] = OMNI_NONE;
}

// A fresh active region at the head of the active list.
StatusCode takeRegion(OmniRegionStore &store, int32_t &r) {
    r = store.freeSlot;
    if (r == OMNI_NONE) return OMNI_NO_REGION;
    if (r >= OMNI_REGION_SLOTS) return OMNI_REGION_LIST_BROKEN;
    uint16_t *region = slotOf(store, r);
    // REG_NEXT links the free slots and, further down, the active list, so the free link is saved
    // before the record is cleared.
    store.freeSlot = region[REG_NEXT];
    std::memset(region, 0, OMNI_REGION_FIELDS * sizeof(uint16_t));
    region[REG_ACTIVE] = 1;
    region[REG_HEAD] = region[REG_TAIL] = OMNI_NONE;
    // OMNI_NONE acts as a very large starting value here and in REG_X_MIN, so that the first
    // std::min in addSegment takes the segment's own value.
    region[REG_NARROWEST] = OMNI_NONE;
    region[REG_X_MIN] = OMNI_NONE;
    resetFront(region);
    region[REG_NEXT] = static_cast<uint16_t>(store.active);
    store.active = r;
    return STATUS_OK;
}

// Unlinks a region from the active list.
StatusCode detachRegion(OmniRegionStore &store, int32_t r) {
    uint16_t *region = slotOf(store, r);
    // The head has no predecessor to relink, so the list's start moves instead. For other slots
    // the list, linked one way only, is walked to find the predecessor. The detached region keeps
    // its segments until omniFreeRegion.
    if (store.active == r) {
        store.active = region[REG_NEXT];
        region[REG_NEXT] = OMNI_NONE;
        return STATUS_OK;
    }
    int32_t steps = 0;
    for (int32_t p = store.active; p != OMNI_NONE;) {
        // The step limit ends the walk when damaged links form a circle; a sound list cannot hold
        // more regions than there are slots.
        if (p >= OMNI_REGION_SLOTS || ++steps > OMNI_REGION_SLOTS) return OMNI_REGION_LIST_BROKEN;
        uint16_t *previous = slotOf(store, p);
        if (previous[REG_NEXT] == r) {
            previous[REG_NEXT] = region[REG_NEXT];
            region[REG_NEXT] = OMNI_NONE;
            return STATUS_OK;
        }
        p = previous[REG_NEXT];
    }
    return OMNI_REGION_LIST_BROKEN;
}

// Remembers the extent of a segment among the latest rows of a region.
void noteFront(uint16_t *region, int32_t row, int32_t x0, int32_t x1) {
    int32_t oldest = 0;
    for (int32_t k = 0; k < OMNI_FRONT_ROWS; ++k) {
        uint16_t *f = region + REG_FRONT + 3 * k;
        // A row has one entry per region, widened to cover its segments and the space between
        // them: 10..40 and 60..90 become 10..90.
        if (f[0] == row) {
            f[1] = static_cast<uint16_t>(std::min<int32_t>(f[1], x0));
            f[2] = static_cast<uint16_t>(std::max<int32_t>(f[2], x1));
            return;
        }
        uint16_t *o = region + REG_FRONT + 3 * oldest;
        // An empty entry is preferred; with none left, the one with the smallest row is replaced.
        // The loop still runs on after finding an empty entry, as a later one may hold this same
        // row.
        if (f[0] == OMNI_NONE || (o[0] != OMNI_NONE && f[0] < o[0])) oldest = k;
    }
    uint16_t *f = region + REG_FRONT + 3 * oldest;
    if (f[0] != OMNI_NONE && f[0] > row) return; // older than everything kept
    f[0] = static_cast<uint16_t>(row);
    f[1] = static_cast<uint16_t>(x0);
    f[2] = static_cast<uint16_t>(x1);
}

// Tests a segment against each remembered row rather than the region's whole extent, so a slanted
// symbol is followed where it was last seen.
bool frontOverlaps(const uint16_t *region, int32_t row, int32_t x0, int32_t x1, int32_t linkRows) {
    for (int32_t k = 0; k < OMNI_FRONT_ROWS; ++k) {
        const uint16_t *f = region + REG_FRONT + 3 * k;
        // Entries of the same row are skipped, so segments that a wide gap has just separated do
        // not link to each other directly.
        if (f[0] == OMNI_NONE || f[0] >= row || row - f[0] > linkRows) continue;
        // With the segment on row 100 and an entry 50..80 on row 96, the slack is 4 + 8 = 12: a
        // segment starting at column 92 still links, one starting at 93 does not.
        int32_t slack = row - f[0] + OMNI_LINK_SLACK;
        if (x0 <= f[2] + slack && x1 + slack >= f[1]) return true;
    }
    return false;
}

// Appends the segment to the tail of the region's chain and folds its row, extent, bar count and
// narrowest bar into the region's totals, then into its front, which later rows are matched
// against.
void addSegment(OmniRegionStore &store, int32_t r, int32_t s) {
    uint16_t *region = slotOf(store, r);
    uint16_t *segment = omniSegment(store, s);
    segment[SEG_REGION] = static_cast<uint16_t>(r);
    segment[SEG_PREVIOUS] = region[REG_TAIL];
    segment[SEG_NEXT] = OMNI_NONE;
    if (region[REG_TAIL] == OMNI_NONE)
        region[REG_HEAD] = static_cast<uint16_t>(s);
    else
        omniSegment(store, region[REG_TAIL])[SEG_NEXT] = static_cast<uint16_t>(s);
    region[REG_TAIL] = static_cast<uint16_t>(s);
    region[REG_SEGMENTS]++;
    int32_t row = segment[SEG_ROW];
    // takeRegion leaves the first row at 0, which a minimum would never raise, so the first
    // segment sets it. Later segments do not lower it, which relies on rows being added in
    // ascending order.
    if (region[REG_SEGMENTS] == 1) region[REG_FIRST_ROW] = static_cast<uint16_t>(row);
    region[REG_LAST_ROW] = static_cast<uint16_t>(std::max<int32_t>(region[REG_LAST_ROW], row));
    region[REG_X_MIN] = std::min(region[REG_X_MIN], segment[SEG_X0]);
    region[REG_X_MAX] = std::max(region[REG_X_MAX], segment[SEG_X1]);
    // The sum is capped at 0xFFFE so that a region with very many bars does not wrap round to a
    // small count in its 16-bit field.
    region[REG_BARS] = static_cast<uint16_t>(std::min<int32_t>(0xFFFE, region[REG_BARS] + segment[SEG_BARS]));
    region[REG_NARROWEST] = std::min(region[REG_NARROWEST], segment[SEG_NARROWEST]);
    noteFront(region, row, segment[SEG_X0], segment[SEG_X1]);
}

// Moves everything of region `from` into region `into` and frees `from`.
StatusCode mergeRegions(OmniRegionStore &store, int32_t into, int32_t from) {
    uint16_t *target = slotOf(store, into);
    uint16_t *source = slotOf(store, from);
    // The segments are relabelled while the source chain still stands alone; after the splice it
    // would be part of the target's chain. A failed walk returns before any link has changed.
    StatusCode status = omniForEachSegment(
        store, from, [&](uint16_t *segment) { segment[SEG_REGION] = static_cast<uint16_t>(into); });
    if (status != STATUS_OK) return status;
    if (source[REG_HEAD] != OMNI_NONE) {
        if (target[REG_TAIL] == OMNI_NONE) {
            target[REG_HEAD] = source[REG_HEAD];
        } else {
            omniSegment(store, target[REG_TAIL])[SEG_NEXT] = source[REG_HEAD];
            omniSegment(store, source[REG_HEAD])[SEG_PREVIOUS] = target[REG_TAIL];
        }
        target[REG_TAIL] = source[REG_TAIL];
    }
    target[REG_SEGMENTS] = static_cast<uint16_t>(target[REG_SEGMENTS] + source[REG_SEGMENTS]);
    target[REG_FIRST_ROW] = std::min(target[REG_FIRST_ROW], source[REG_FIRST_ROW]);
    target[REG_LAST_ROW] = std::max(target[REG_LAST_ROW], source[REG_LAST_ROW]);
    target[REG_X_MIN] = std::min(target[REG_X_MIN], source[REG_X_MIN]);
    target[REG_X_MAX] = std::max(target[REG_X_MAX], source[REG_X_MAX]);
    target[REG_BARS] = static_cast<uint16_t>(std::min<int32_t>(0xFFFE, target[REG_BARS] + source[REG_BARS]));
    target[REG_NARROWEST] = std::min(target[REG_NARROWEST], source[REG_NARROWEST]);
    for (int32_t k = 0; k < OMNI_FRONT_ROWS; ++k) {
        const uint16_t *f = source + REG_FRONT + 3 * k;
        if (f[0] != OMNI_NONE) noteFront(target, f[0], f[1], f[2]);
    }
    // The source must be emptied before it is freed: omniFreeRegion gives back all segments
    // reachable from REG_HEAD, and these now belong to the target.
    source[REG_HEAD] = source[REG_TAIL] = OMNI_NONE;
    source[REG_SEGMENTS] = 0;
    // Detaching comes first because omniFreeRegion reuses REG_NEXT for the free list, which would
    // lead a walk of the active list into free slots.
    status = detachRegion(store, from);
    return status == STATUS_OK ? omniFreeRegion(store, from) : status;
}

// Links a new segment of row `row` into the regions it continues; owner
// becomes the region it joined.
StatusCode linkSegment(OmniRegionStore &store, int32_t s, int32_t linkRows, int32_t &owner) {
    const uint16_t *segment = omniSegment(store, s);
    const int32_t row = segment[SEG_ROW], x0 = segment[SEG_X0], x1 = segment[SEG_X1];
    owner = OMNI_NONE;
    int32_t steps = 0;
    for (int32_t r = store.active; r != OMNI_NONE;) {
        if (r >= OMNI_REGION_SLOTS || ++steps > OMNI_REGION_SLOTS) return OMNI_REGION_LIST_BROKEN;
        const uint16_t *region = slotOf(store, r);
        // Read ahead of the merge, which frees slot r and overwrites its REG_NEXT.
        int32_t next = region[REG_NEXT];
        if (r != owner && frontOverlaps(region, row, x0, x1, linkRows)) {
            // The first region that overlaps becomes the owner, and any further one is merged into
            // it: a segment that touches two regions shows them to be one.
            if (owner == OMNI_NONE) {
                owner = r;
            } else if (StatusCode status = mergeRegions(store, owner, r); status != STATUS_OK) {
                return status;
            }
        }
        r = next;
    }
    if (owner == OMNI_NONE) {
        if (StatusCode status = takeRegion(store, owner); status != STATUS_OK) return status;
    }
    addSegment(store, owner, s);
    return STATUS_OK;
}

// A run of neighbouring bars of one row, consecutive in the ring. Columns x0 to x1 are inclusive,
// from the first bar's left edge to the last bar's right edge.
struct Cluster {
    int32_t firstBar; // ring index
    int32_t bars;
    int32_t x0, x1;
    int32_t narrowest;
};

// Turns a finished cluster into a segment record and links it. A cluster of a single bar is
// dropped with STATUS_OK and takes no record.
StatusCode closeCluster(OmniRegionStore &store, OmniBarRing &ring, const Cluster &cluster, int32_t row,
                        int32_t linkRows) {
    if (cluster.bars < OMNI_MIN_SEGMENT_BARS) return STATUS_OK;
    int32_t s = 0;
    if (StatusCode status = takeSegment(store, s); status != STATUS_OK) return status;
    uint16_t *segment = omniSegment(store, s);
    segment[SEG_ROW] = static_cast<uint16_t>(row);
    segment[SEG_X0] = static_cast<uint16_t>(cluster.x0);
    segment[SEG_X1] = static_cast<uint16_t>(cluster.x1);
    segment[SEG_BARS] = static_cast<uint16_t>(std::min(cluster.bars, 0xFFFE));
    segment[SEG_NARROWEST] = static_cast<uint16_t>(cluster.narrowest);
    // The bars remember the region they first joined.
    int32_t owner = OMNI_NONE;
    if (StatusCode status = linkSegment(store, s, linkRows, owner); status != STATUS_OK) return status;
    // A later mergeRegions changes the segments' region but not this entry of the bars.
    for (int32_t k = 0; k < cluster.bars; ++k) omniBar(ring, cluster.firstBar + k)[2] = static_cast<uint16_t>(owner);
    return STATUS_OK;
}

} // namespace

// Chains all segments and all slots into their free lists in index order and empties the active
// list. It must run before the other functions use the store, and it discards whatever regions
// were there.
void omniStoreReset(OmniRegionStore &store, OmniWorkArea &work) {
    store.segments = reinterpret_cast<uint16_t *>(work.segments);
    store.slots = work.regionSlots;
    std::memset(work.segments, 0, OMNI_SEGMENT_BYTES);
    for (int32_t s = 0; s < OMNI_SEGMENT_RECORDS; ++s) {
        uint16_t *segment = omniSegment(store, s);
        segment[SEG_REGION] = OMNI_NONE;
        segment[SEG_NEXT] = s + 1 < OMNI_SEGMENT_RECORDS ? static_cast<uint16_t>(s + 1) : OMNI_NONE;
        segment[SEG_PREVIOUS] = OMNI_NONE;
    }
    std::memset(work.regionSlots, 0, sizeof(work.regionSlots));
    for (int32_t r = 0; r < OMNI_REGION_SLOTS; ++r)
        work.regionSlots[r][REG_NEXT] = r + 1 < OMNI_REGION_SLOTS ? static_cast<uint16_t>(r + 1) : OMNI_NONE;
    store.freeSegment = 0;
    store.freeSlot = 0;
    store.active = OMNI_NONE;
}

// Splits the row's bars into clusters in one pass, closing a cluster at each gap that is too wide.
// The bars must come in ascending x, since the gap is measured from the previous bar's end.
StatusCode omniSegmentRow(OmniRegionStore &store, OmniBarRing &ring, const OmniRowSlot &slot, int32_t linkRows) {
    Cluster cluster{0, 0, 0, 0, 0};
    for (int32_t k = 0; k < slot.count; ++k) {
        const int32_t index = slot.first + k;
        const uint16_t *bar = omniBar(ring, index);
        const int32_t x = bar[0], w = bar[1];
        if (cluster.bars > 0) {
            const int32_t gap = x - cluster.x1 - 1;
            const int32_t previousWidth = omniBar(ring, index - 1)[1];
            // For bars 3 and 5 pixels wide the limit is 4 * 5 + 2 = 22: a gap of 22 keeps them
            // together, 23 starts a new cluster.
            if (gap > OMNI_GAP_PER_WIDTH * std::max(w, previousWidth) + OMNI_GAP_SLACK) {
                StatusCode status = closeCluster(store, ring, cluster, slot.row, linkRows);
                if (status != STATUS_OK) return status;
                cluster.bars = 0;
            }
        }
        // Opened with a count of zero, since the lines below count this bar as they do the ones
        // that continue a cluster.
        if (cluster.bars == 0) cluster = {index, 0, x, x, w};
        cluster.bars++;
        cluster.x1 = x + w - 1;
        cluster.narrowest = std::min(cluster.narrowest, w);
    }
    // No gap follows the last bar, so the last cluster is closed here. A row without bars gives
    // STATUS_OK.
    return cluster.bars > 0 ? closeCluster(store, ring, cluster, slot.row, linkRows) : STATUS_OK;
}

// Hands out at most one region per call, detached but with its segments, so the caller repeats it
// until slot stays -1 with STATUS_OK. Each slot received has to go back through omniFreeRegion.
StatusCode omniTakeClosedRegion(OmniRegionStore &store, int32_t row, int32_t linkRows, bool closeAll, int32_t &slot) {
    slot = -1;
    int32_t steps = 0;
    for (int32_t r = store.active; r != OMNI_NONE;) {
        if (r >= OMNI_REGION_SLOTS || ++steps > OMNI_REGION_SLOTS) return OMNI_REGION_LIST_BROKEN;
        const uint16_t *region = slotOf(store, r);
        int32_t next = region[REG_NEXT];
        // The row test matches frontOverlaps: with linkRows 10 and a last row of 110, the region
        // stays open at row 120 and closes at 121, when no entry of its front can link any more.
        if (closeAll || row - region[REG_LAST_ROW] > linkRows || region[REG_SEGMENTS] > OMNI_MAX_REGION_SEGMENTS) {
            StatusCode status = detachRegion(store, r);
            if (status == STATUS_OK) slot = r;
            return status;
        }
        r = next;
    }
    return STATUS_OK;
}

// Returns the region's segments and then its slot to the free lists. The region must already be
// off the active list. The range check also rejects the -1 that omniTakeClosedRegion leaves when
// nothing closed.
StatusCode omniFreeRegion(OmniRegionStore &store, int32_t slot) {
    if (slot < 0 || slot >= OMNI_REGION_SLOTS) return OMNI_REGION_LIST_BROKEN;
    uint16_t *region = slotOf(store, slot);
    int32_t steps = 0;
    for (int32_t s = region[REG_HEAD]; s != OMNI_NONE;) {
        if (s >= OMNI_SEGMENT_RECORDS || ++steps > OMNI_SEGMENT_RECORDS) return OMNI_CHAIN_TOO_LONG;
        // Saved first, because giveSegment turns SEG_NEXT into a free-list link.
        int32_t next = omniSegment(store, s)[SEG_NEXT];
        giveSegment(store, s);
        s = next;
    }
    region[REG_HEAD] = region[REG_TAIL] = OMNI_NONE;
    region[REG_SEGMENTS] = 0;
    region[REG_ACTIVE] = 0;
    region[REG_NEXT] = static_cast<uint16_t>(store.freeSlot);
    store.freeSlot = slot;
    return STATUS_OK;
}

} // namespace vyko
