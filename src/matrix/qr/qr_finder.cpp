// QR Code finder patterns (ISO/IEC 18004, the finder pattern and its
// 1:1:3:1:1 ratio along any line through its centre): the row search with
// its vertical confirmation, the choice of three, their orientation and the
// module centres measured on a pattern.
#include "matrix/qr/qr_finder.h"
#include "matrix/row_edges.h"
#include "core/deadline.h"
#include "core/memory.h"

#include <cmath>
#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <initializer_list>

namespace vyko {

namespace {

constexpr float QR_PI = 3.1415927f;
// Largest shape error, relative to the shortest side, of a triangle that
// the shape alone may orient.
constexpr float QR_SHAPE_ORIENTATION_ERROR = 0.25f;

// The walks give positions in 16 bits (RunSegment): a crop side above
// UINT16_MAX would wrap them. The entry cuts no crop that large.
bool usableCrop(const ImageBuffer *crop) {
    return crop != nullptr && crop->pixels != nullptr && crop->sampleType == SAMPLE_U8 && crop->width > 0 &&
           crop->height > 0 && crop->width <= UINT16_MAX && crop->height <= UINT16_MAX;
}

bool insideCrop(const ImageBuffer *crop, Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < crop->width && p.y < crop->height;
}

// Counts how many of the four outer fractions leave [low, high] and whether
// any of them exceeds the centre one.
bool outerRunsOk(const float f[5], float low, float high) {
    int32_t outside = 0;
    for (int32_t i : {0, 1, 3, 4}) {
        if (f[i] < low || f[i] > high) ++outside;
        if (f[i] > f[2]) return false;
    }
    return outside < 2;
}

// ---- Search -------------------------------------------------------------------

struct CandidateStore {
    QrFinderCandidate *candidates;
    int32_t *scores;
    int32_t count;
    int32_t capacity;
};

// A sighting near a stored candidate scores for it; otherwise it is stored,
// in place of the weakest candidate once the store is full.
void storeSighting(CandidateStore &store, const QrFinderCandidate &sighting) {
    for (int32_t i = 0; i < store.count; ++i) {
        const Point &c = store.candidates[i].centre;
        if (std::abs(c.x - sighting.centre.x) < QR_FINDER_MERGE_DISTANCE &&
            std::abs(c.y - sighting.centre.y) < QR_FINDER_MERGE_DISTANCE) {
            store.scores[i]++;
            return;
        }
    }
    int32_t slot = store.count;
    if (store.count < store.capacity) {
        store.count++;
    } else {
        slot = 0;
        for (int32_t i = 1; i < store.count; ++i)
            if (store.scores[i] < store.scores[slot]) slot = i;
    }
    store.candidates[slot] = sighting;
    store.scores[slot] = 1;
}

int32_t runLength(const RunSegment &run) { return run.length; }

// Rows the vertical walk reads on either side of a sighting of `total`
// pixels: the profile test takes runs of at most 6 modules, and a walk
// covers at most three of them (half the centre and two outer runs).
int32_t profileReach(int32_t total) { return static_cast<int32_t>((int64_t{18} * total) / 7 + 2); }

// The five vertical runs last measured on one column of the crop, both
// walks complete. Every second row is searched, from the top, and a
// pattern is sighted on each of them through its core: a later point
// inside the same centre run sees the same five runs, and what the walks
// from it would find follows from their ends and its reach, with no pixel
// read.
struct ColumnProfile {
    int32_t top[3];    // first rows of the centre run, the light run above it and the dark run above that
    int32_t bottom[3]; // last rows of the centre run, the light run below it and the dark run below that
    uint16_t colour[VERTICAL_PROFILE_RUNS];
    bool known;
};

// The crop searched, with one profile per column (null when the memory
// for them could not be had: every profile is then walked).
struct SearchImage {
    const ImageBuffer *crop;
    ColumnProfile *profiles;
};

uint16_t profileLength(int32_t rows) { return static_cast<uint16_t>(rows < UINT16_MAX ? rows : UINT16_MAX); }

// The runs the two walks from (x, y) would give, y inside the profile's
// centre run, as verticalRunsAbove and verticalRunsBelow write them.
void profileRuns(const ColumnProfile &c, int32_t x, RunSegment runs[VERTICAL_PROFILE_RUNS]) {
    const auto ux = static_cast<uint16_t>(x);
    auto run = [&](int32_t first, int32_t last, int32_t i) {
        runs[i] = RunSegment{ux, static_cast<uint16_t>(first), ux, static_cast<uint16_t>(last), c.colour[i],
                             profileLength(last - first + 1)};
    };
    run(c.top[2], c.top[1] - 1, 0);
    run(c.top[1], c.top[0] - 1, 1);
    run(c.top[0], c.bottom[0], 2);
    run(c.bottom[0] + 1, c.bottom[1], 3);
    run(c.bottom[1] + 1, c.bottom[2], 4);
}

void keepProfile(ColumnProfile &c, const RunSegment runs[VERTICAL_PROFILE_RUNS]) {
    c.top[0] = runs[2].y0;
    c.top[1] = runs[1].y0;
    c.top[2] = runs[0].y0;
    c.bottom[0] = runs[2].y1;
    c.bottom[1] = runs[3].y1;
    c.bottom[2] = runs[4].y1;
    for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) c.colour[i] = runs[i].colour;
    c.known = true;
}

// The test of the runs above, before the walk down: the two runs above
// decide some failures of finderRunsVerticalOk (on noise most sightings end
// here): both outer runs outside half to two modules, or one above six
// modules, which the centre may not reach and an outer run may not pass.
// Same values as there.
bool aboveRunsOk(const RunSegment profile[VERTICAL_PROFILE_RUNS], float moduleSize) {
    auto outside = [&](int32_t i) {
        const float g = static_cast<float>(runLength(profile[i])) / moduleSize;
        return g < 0.5f || g > 2.0f;
    };
    auto beyondCentre = [&](int32_t i) { return static_cast<float>(runLength(profile[i])) / moduleSize > 6.0f; };
    return !((outside(0) && outside(1)) || beyondCentre(0) || beyondCentre(1));
}

// The longest vertical run finderRunsVerticalOk can accept: one above six
// modules fails as the centre, and as an outer run it would pass the
// centre. The same float division as there decides; UINT16_MAX and above
// (where stored lengths are capped) set no limit.
int32_t longestProfileRun(float moduleSize) {
    if (!(moduleSize > 0.0f)) return 0;
    auto accepted = [&](int64_t n) { return !(static_cast<float>(n) / moduleSize > 6.0f); };
    int64_t n = static_cast<int64_t>(6.0f * moduleSize);
    while (n > 0 && !accepted(n)) --n;
    while (n < UINT16_MAX && accepted(n + 1)) ++n;
    return n >= UINT16_MAX - 1 ? INT32_MAX : static_cast<int32_t>(n);
}

// `longest` is longestProfileRun of the sighting's module size.
bool profileOk(const SearchImage &search, Point p, int32_t total, int32_t longest,
               RunSegment profile[VERTICAL_PROFILE_RUNS]) {
    const ImageBuffer *crop = search.crop;
    const float moduleSize = static_cast<float>(total) / 7.0f;
    if (!(moduleSize > 0.0f)) return false;
    const int32_t reach = profileReach(total);
    ColumnProfile *known = search.profiles != nullptr && p.x >= 0 && p.x < crop->width ? &search.profiles[p.x] : nullptr;
    if (known != nullptr && known->known && known->top[0] <= p.y && p.y <= known->bottom[0]) {
        // The walk up reads rows p.y - 1 to its top and needs the change
        // above the far dark run; the walk down likewise below.
        const int32_t top = p.y - 1 < reach ? 1 : p.y - reach;
        if (known->top[2] - 1 < top) return false;
        profileRuns(*known, p.x, profile);
        if (!aboveRunsOk(profile, moduleSize)) return false;
        const int32_t bottom = crop->height - 2 - p.y < reach ? crop->height - 2 : p.y + reach;
        if (known->bottom[2] + 1 > bottom) return false;
    } else {
        // A walk stopped at a run too long keeps no profile; a later row
        // through the same centre run walks again and fails the same way.
        if (verticalRunsAbove(p, crop, profile, reach, longest) != 1) return false;
        if (!aboveRunsOk(profile, moduleSize)) return false;
        if (verticalRunsBelow(p, crop, profile, reach, longest) != 1) return false;
        if (known != nullptr) keepProfile(*known, profile);
    }
    int32_t lengths[5];
    for (int32_t i = 0; i < 5; ++i) lengths[i] = runLength(profile[i]);
    return finderRunsVerticalOk(lengths, moduleSize);
}

// Confirms a horizontal sighting whose centre run covers columns xa to xb of
// row y: enough columns of the centre run must show the pattern vertically
// too. On success builds the candidate from the profile at the middle column.
bool confirmSighting(const SearchImage &search, int32_t y, int32_t xa, int32_t xb, int32_t total, int32_t end,
                     QrFinderCandidate *out) {
    const ImageBuffer *crop = search.crop;
    int32_t need = static_cast<int32_t>(static_cast<float>(xb - xa) * 0.6f);
    if (need < 1) need = 1;
    RunSegment profile[VERTICAL_PROFILE_RUNS];
    RunSegment lastHit[VERTICAL_PROFILE_RUNS];
    RunSegment middle[VERTICAL_PROFILE_RUNS];
    int32_t hits = 0;
    const int32_t longest = longestProfileRun(static_cast<float>(total) / 7.0f);
    const int32_t xm = (xa + xb) / 2;
    // A middle column that confirmed has the runs its full profile would
    // give (the run limit only ends walks that fail): it is not walked again.
    bool middleKnown = false;
    // The columns left can no longer make up the hits needed once
    // hits + (xb - x) < need: on a page of noise nearly every sighting
    // fails, and each column's walk reads a cache line per row.
    for (int32_t x = xa; x < xb && hits < need && hits + (xb - x) >= need; ++x) {
        if (!profileOk(search, {x, y}, total, longest, profile)) continue;
        ++hits;
        for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) lastHit[i] = profile[i];
        if (x == xm) {
            for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) middle[i] = profile[i];
            middleKnown = true;
        }
    }
    if (hits < need) return false;
    // The middle column normally agrees with the columns that confirmed; when
    // its profile cannot be measured the last confirming column stands in.
    if (middleKnown) {
        for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) profile[i] = middle[i];
    } else if (verticalRunProfile({xm, y}, crop, profile, profileReach(total)) != 1) {
        for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) profile[i] = lastHit[i];
    }
    const int32_t cx = profile[2].x0;
    const int32_t cy = (profile[2].y0 + profile[2].y1) / 2;
    out->centre = {cx, cy};
    out->top = {cx, profile[0].y0};
    out->bottom = {cx, profile[4].y1};
    out->left = {end - total, cy};
    out->right = {end, cy};
    return true;
}

// The runs of a row walk: where the last five began (s0 first) and how
// many have.
struct RunWindow {
    int32_t s0, s1, s2, s3, s4;
    int32_t started;

    explicit RunWindow(int32_t first) : s0(first), s1(first), s2(first), s3(first), s4(first), started(1) {}
    bool complete() const { return started >= 5; }
    // The run begun last ends at `edge`, where the next one begins.
    void advance(int32_t edge) {
        s0 = s1;
        s1 = s2;
        s2 = s3;
        s3 = s4;
        s4 = edge;
        ++started;
    }
};

// A centre run below 0.31 or above 0.53 of the window, which ends at
// `end`, fails the ratio test; told apart without a division, in the row
// walk itself, before the call that most windows of a row need not make.
bool centreMayFit(const RunWindow &w, int32_t end) {
    const int64_t total = end - w.s0, centre = w.s3 - w.s2;
    return 100 * centre >= 31 * total && 100 * centre <= 53 * total;
}

// Tests the five runs of the window, which ends at `end` and passed
// centreMayFit, and stores a sighting that the vertical runs confirm (in
// `also` too when given).
void testWindow(const SearchImage &search, int32_t y, const RunWindow &w, int32_t end, CandidateStore &store,
                CandidateStore *also = nullptr) {
    const int32_t total = end - w.s0;
    const int32_t runs[5] = {w.s1 - w.s0, w.s2 - w.s1, w.s3 - w.s2, w.s4 - w.s3, end - w.s4};
    if (!finderRunsHorizontalOk(runs)) return;
    QrFinderCandidate sighting{};
    if (!confirmSighting(search, y, w.s2, w.s3 - 1, total, end, &sighting)) return;
    storeSighting(store, sighting);
    if (also != nullptr) storeSighting(*also, sighting);
}

const uint8_t *cropRow(const ImageBuffer *crop, int32_t y) {
    return crop->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(crop->rowBytes);
}

// Walks one row from its first dark pixel and tests the windows of five
// runs that start on the first run, the third, the fifth and so on: the
// windows starting dark.
void scanFinderRow(const SearchImage &search, int32_t y, CandidateStore &store, CandidateStore *also = nullptr) {
    const ImageBuffer *crop = search.crop;
    const int32_t width = crop->width;
    const uint8_t *row = cropRow(crop, y);
    // The first dark pixel, among the first width - 5.
    const void *dark = width > 5 ? std::memchr(row, 0, static_cast<std::size_t>(width - 5)) : nullptr;
    if (dark == nullptr) return;
    const auto first = static_cast<int32_t>(static_cast<const uint8_t *>(dark) - row);
    RunWindow window(first);
    forEachRowEdge(row + first, width - first, [&](int32_t edge) {
        edge += first;
        if (window.complete() && (window.started - 5) % 2 == 0 && centreMayFit(window, edge))
            testWindow(search, y, window, edge, store, also);
        window.advance(edge);
    });
}

// Walks one row from column 0 and tests every window of five runs at least
// minWidth pixels wide, whatever colour it starts with: a window starting
// dark goes to stores[0], as in scanFinderRow, one starting light to
// stores[1]. The vertical confirmation reads run lengths only, so a light
// window is confirmed as the same window of the inverted crop would be.
void tallyFinderRow(const SearchImage &search, int32_t y, int32_t minWidth, CandidateStore stores[2]) {
    const ImageBuffer *crop = search.crop;
    const uint8_t *row = cropRow(crop, y);
    RunWindow window(0);
    forEachRowEdge(row, crop->width, [&](int32_t edge) {
        if (window.complete() && edge - window.s0 >= minWidth && centreMayFit(window, edge))
            testWindow(search, y, window, edge, stores[row[window.s0] == 0 ? 0 : 1]);
        window.advance(edge);
    });
}

// ---- Orientation --------------------------------------------------------------

enum TangentSide { SIDE_LEFT, SIDE_RIGHT, SIDE_TOP, SIDE_BOTTOM };

Point sidePoint(const QrFinderCandidate &c, TangentSide side) {
    switch (side) {
    case SIDE_LEFT: return c.left;
    case SIDE_RIGHT: return c.right;
    case SIDE_TOP: return c.top;
    default: return c.bottom;
    }
}

// Outward step of each side.
constexpr Point TANGENT_STEP[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

// A straight light path just outside the same side of two patterns, moved
// outward one pixel per try.
bool tangentClear(const ImageBuffer *crop, Point p, Point q, TangentSide side) {
    const Point step = TANGENT_STEP[side];
    for (int32_t attempt = 0; attempt < QR_TANGENT_TRIES; ++attempt) {
        if (isClearPath(crop, p, q) == 1) return true;
        p = {p.x + step.x, p.y + step.y};
        q = {q.x + step.x, q.y + step.y};
        if (!insideCrop(crop, p) || !insideCrop(crop, q)) return false;
    }
    return false;
}

int64_t squaredDistance(Point a, Point b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

float distance(Point a, Point b) { return std::sqrt(static_cast<float>(squaredDistance(a, b))); }

// With the corner pattern known: the pattern reached from the corner by
// turning the other's direction by +90 degrees (x toward y) lies along y.
bool orientFromCorner(const QrFinderCandidate three[3], int32_t corner, QrOrientation *orientation) {
    const Point k = three[corner].centre;
    Point p = three[corner == 0 ? 1 : 0].centre;
    Point q = three[corner == 2 ? 1 : 2].centre;
    const Point turned{k.x - (p.y - k.y), k.y + (p.x - k.x)};
    if (squaredDistance(q, turned) > squaredDistance(q, p)) {
        const Point t = p;
        p = q;
        q = t;
    }
    orientation->tlCentre = k;
    orientation->trCentre = p;
    orientation->blCentre = q;
    orientation->axisX = std::atan2(static_cast<float>(p.y - k.y), static_cast<float>(p.x - k.x));
    orientation->axisY = std::atan2(static_cast<float>(q.y - k.y), static_cast<float>(q.x - k.x));
    return true;
}

// Runs along a ray from the centre; three runs are needed: the centre, the
// light ring and the dark ring.
bool ringRay(const ImageBuffer *crop, Point centre, float angle, Point *lightMid, Point *darkMid) {
    RunSegment runs[3];
    if (runsAlongRay(crop, centre, angle, runs, 3) != 3) return false;
    auto mid = [](const RunSegment &r) {
        return Point{(r.x0 + r.x1 + 1) >> 1, (r.y0 + r.y1 + 1) >> 1};
    };
    *lightMid = mid(runs[1]);
    *darkMid = mid(runs[2]);
    return true;
}

Point alongAxis(Point from, float offset, float c, float s, float sign) {
    return {static_cast<int32_t>(static_cast<float>(from.x) + sign * offset * c),
            static_cast<int32_t>(static_cast<float>(from.y) + sign * offset * s)};
}

// Walks from a module of one pattern to the matching module of another and
// on past it; the last run is the far pattern's dark outer row or column.
// Fewer than three runs (dark, light separator, dark) mean the walk never
// reached the far pattern: it cannot be measured.
int32_t walkBetweenPatterns(const ImageBuffer *crop, Point from, Point to, RunSegment *runs, float *moduleSize) {
    const int32_t n = runsThroughSegment(from, crop, to, runs);
    if (n < 3) return -1;
    const RunSegment &last = runs[n - 1];
    const float dx = static_cast<float>(last.x1 - last.x0), dy = static_cast<float>(last.y1 - last.y0);
    *moduleSize = std::sqrt(dx * dx + dy * dy) / 7.0f;
    return n;
}

} // namespace

bool finderRunsHorizontalOk(const int32_t runs[5]) {
    const int32_t total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    if (total <= 0) return false;
    float f[5];
    for (int32_t i = 0; i < 5; ++i) f[i] = static_cast<float>(runs[i]) / static_cast<float>(total);
    if (f[2] < 0.32f || f[2] > 0.52f) return false;
    return outerRunsOk(f, 0.09f, 0.19f);
}

bool finderRunsVerticalOk(const int32_t runs[5], float moduleSize) {
    if (!(moduleSize > 0.0f)) return false;
    float g[5];
    for (int32_t i = 0; i < 5; ++i) g[i] = static_cast<float>(runs[i]) / moduleSize;
    if (g[2] < 1.5f || g[2] > 6.0f) return false;
    return outerRunsOk(g, 0.5f, 2.0f);
}

int32_t findFinderCandidates(const ImageBuffer *crop, QrFinderCandidate *candidates, int32_t *scores) {
    return findFinderCandidatesUpTo(crop, candidates, scores, QR_MAX_FINDER_CANDIDATES);
}

int32_t findFinderCandidatesUpTo(const ImageBuffer *crop, QrFinderCandidate *candidates, int32_t *scores,
                                 int32_t capacity) {
    if (!usableCrop(crop) || candidates == nullptr || scores == nullptr) return 0;
    if (capacity < 1 || capacity > QR_MAX_FINDER_CANDIDATES_WIDE) return 0;
    CandidateStore store{candidates, scores, 0, capacity};
    if (crop->height < 9) return 0;
    HeapArray<ColumnProfile> profiles;
    const SearchImage search{crop, profiles.allocate(static_cast<std::size_t>(crop->width)) ? profiles.data : nullptr};
    for (int32_t y = 4; y < crop->height - 4 && !decodeTimeUp(); y += 2) scanFinderRow(search, y, store);
    return store.count;
}

void findFinderCandidatesBoth(const ImageBuffer *crop, QrFinderStores *stores) {
    if (stores == nullptr) return;
    stores->narrowCount = stores->wideCount = 0;
    if (!usableCrop(crop) || crop->height < 9) return;
    CandidateStore narrow{stores->narrow, stores->narrowScores, 0, QR_MAX_FINDER_CANDIDATES};
    CandidateStore wide{stores->wide, stores->wideScores, 0, QR_MAX_FINDER_CANDIDATES_WIDE};
    HeapArray<ColumnProfile> profiles;
    const SearchImage search{crop, profiles.allocate(static_cast<std::size_t>(crop->width)) ? profiles.data : nullptr};
    for (int32_t y = 4; y < crop->height - 4 && !decodeTimeUp(); y += 2) scanFinderRow(search, y, narrow, &wide);
    stores->narrowCount = narrow.count;
    stores->wideCount = wide.count;
}

void tallyFinderPatterns(const ImageBuffer *crop, int32_t minWidth, int32_t minRows, QrFinderTally tally[2]) {
    if (tally == nullptr) return;
    tally[0] = tally[1] = QrFinderTally{};
    if (!usableCrop(crop) || crop->height < 9) return;
    QrFinderCandidate candidates[2][QR_MAX_FINDER_CANDIDATES_WIDE];
    int32_t scores[2][QR_MAX_FINDER_CANDIDATES_WIDE];
    CandidateStore stores[2] = {{candidates[0], scores[0], 0, QR_MAX_FINDER_CANDIDATES_WIDE},
                                {candidates[1], scores[1], 0, QR_MAX_FINDER_CANDIDATES_WIDE}};
    HeapArray<ColumnProfile> profiles;
    const SearchImage search{crop, profiles.allocate(static_cast<std::size_t>(crop->width)) ? profiles.data : nullptr};
    for (int32_t y = 4; y < crop->height - 4; y += 2) tallyFinderRow(search, y, minWidth, stores);
    for (int32_t p = 0; p < 2; ++p) {
        tally[p].patterns = stores[p].count;
        for (int32_t i = 0; i < stores[p].count; ++i) tally[p].seenOnMinRows += scores[p][i] >= minRows ? 1 : 0;
    }
}

float finderTriangleError(Point a, Point b, Point x) {
    const float sides[3] = {distance(x, a), distance(x, b), distance(a, b)};
    // Ranked by their whole-pixel values, largest first; ties keep the order
    // in which the sides are listed.
    int32_t ranked[3] = {static_cast<int32_t>(sides[0]), static_cast<int32_t>(sides[1]),
                         static_cast<int32_t>(sides[2])};
    for (int32_t i = 1; i < 3; ++i)
        for (int32_t j = i; j > 0 && ranked[j] > ranked[j - 1]; --j) {
            const int32_t t = ranked[j];
            ranked[j] = ranked[j - 1];
            ranked[j - 1] = t;
        }
    const float l = static_cast<float>(ranked[0]), m = static_cast<float>(ranked[1]),
                s = static_cast<float>(ranked[2]);
    return std::fabs(l - std::sqrt(2.0f) * s) + std::fabs(m - s);
}

bool chooseFinderTriple(const QrFinderCandidate *candidates, const int32_t *scores, int32_t count,
                        int32_t chosen[3]) {
    if (candidates == nullptr || scores == nullptr || count < 3) return false;
    if (count > QR_MAX_FINDER_CANDIDATES_WIDE) count = QR_MAX_FINDER_CANDIDATES_WIDE;
    int32_t left[QR_MAX_FINDER_CANDIDATES_WIDE];
    for (int32_t i = 0; i < count; ++i) left[i] = scores[i];
    // The best positive score still left (the first on ties), taken out.
    auto takeBest = [&]() {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i)
            if (left[i] > 0 && (best < 0 || left[i] > left[best])) best = i;
        if (best >= 0) left[best] = 0;
        return best;
    };
    const int32_t a = takeBest(), b = takeBest(), c = takeBest();
    if (a < 0 || b < 0 || c < 0) return false;
    const int32_t d = takeBest();
    chosen[0] = a;
    chosen[1] = b;
    chosen[2] = c;
    if (d < 0 || scores[c] - scores[d] >= 5) return true;
    const Point pa = candidates[a].centre, pb = candidates[b].centre;
    if (finderTriangleError(pa, pb, candidates[d].centre) < finderTriangleError(pa, pb, candidates[c].centre))
        chosen[2] = d;
    return true;
}

bool orientFinders(const ImageBuffer *crop, const QrFinderCandidate three[3], QrOrientation *orientation) {
    if (!usableCrop(crop) || three == nullptr || orientation == nullptr) return false;
    static constexpr int32_t PAIRS[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    int32_t tangents[3] = {0, 0, 0};
    int32_t recorded = 0;
    for (TangentSide side : {SIDE_LEFT, SIDE_RIGHT, SIDE_TOP, SIDE_BOTTOM})
        for (const auto &pair : PAIRS) {
            if (!tangentClear(crop, sidePoint(three[pair[0]], side), sidePoint(three[pair[1]], side), side))
                continue;
            tangents[pair[0]]++;
            tangents[pair[1]]++;
            recorded++;
        }
    if (recorded == 0) return false;
    int32_t corner = -1;
    for (int32_t i = 0; i < 3; ++i)
        if (tangents[i] > tangents[(i + 1) % 3] && tangents[i] > tangents[(i + 2) % 3]) corner = i;
    if (corner < 0) return false;

    return orientFromCorner(three, corner, orientation);
}

bool orientFindersByShape(const QrFinderCandidate three[3], QrOrientation *orientation) {
    if (three == nullptr || orientation == nullptr) return false;
    const float error = finderTriangleError(three[0].centre, three[1].centre, three[2].centre);
    // Opposite the longest side; sides listed as in the pairs (0,1), (0,2), (1,2).
    const int64_t sides[3] = {squaredDistance(three[0].centre, three[1].centre),
                              squaredDistance(three[0].centre, three[2].centre),
                              squaredDistance(three[1].centre, three[2].centre)};
    static constexpr int32_t OPPOSITE[3] = {2, 1, 0};
    int32_t longest = 0;
    for (int32_t i = 1; i < 3; ++i)
        if (sides[i] > sides[longest]) longest = i;
    const float shortest = std::sqrt(static_cast<float>(std::min(sides[0], std::min(sides[1], sides[2]))));
    if (!(shortest > 0.0f) || error > QR_SHAPE_ORIENTATION_ERROR * shortest) return false;
    return orientFromCorner(three, OPPOSITE[longest], orientation);
}

bool measureFinderRing(const ImageBuffer *crop, Point centre, float axisX, float axisY, FinderGrid *grid) {
    if (!usableCrop(crop) || grid == nullptr) return false;
    Point(&g)[7][7] = grid->at;
    if (!ringRay(crop, centre, axisX + QR_PI, &g[3][1], &g[3][0])) return false;
    if (!ringRay(crop, centre, axisX, &g[3][5], &g[3][6])) return false;
    if (!ringRay(crop, centre, axisY + QR_PI, &g[1][3], &g[0][3])) return false;
    if (!ringRay(crop, centre, axisY, &g[5][3], &g[6][3])) return false;
    g[3][3] = centre;
    return true;
}

bool measureFinderColumns(const ImageBuffer *crop, float axisY, FinderGrid *tlGrid, FinderGrid *blGrid) {
    if (!usableCrop(crop) || tlGrid == nullptr || blGrid == nullptr) return false;
    const float c = std::cos(axisY), s = std::sin(axisY);
    RunSegment runs[RUNS_THROUGH_CAPACITY];
    for (int32_t column : {0, 6}) {
        float m = 0.0f;
        const int32_t n = walkBetweenPatterns(crop, tlGrid->at[3][column], blGrid->at[3][column], runs, &m);
        if (n < 0) return false;
        const Point farStart{runs[n - 1].x0, runs[n - 1].y0};
        const Point nearEnd{runs[0].x1, runs[0].y1};
        for (int32_t j = 0; j < 7; ++j) {
            const float offset = m / 2.0f + static_cast<float>(j) * m;
            blGrid->at[j][column] = alongAxis(farStart, offset, c, s, 1.0f);
            tlGrid->at[6 - j][column] = alongAxis(nearEnd, offset, c, s, -1.0f);
        }
    }
    return true;
}

bool measureFinderRows(const ImageBuffer *crop, float axisX, const FinderGrid &tlGrid, FinderGrid *trGrid) {
    if (!usableCrop(crop) || trGrid == nullptr) return false;
    const float c = std::cos(axisX), s = std::sin(axisX);
    RunSegment runs[RUNS_THROUGH_CAPACITY];
    for (int32_t row : {0, 6}) {
        float m = 0.0f;
        const int32_t n = walkBetweenPatterns(crop, tlGrid.at[row][3], trGrid->at[row][3], runs, &m);
        if (n < 0) return false;
        const Point farStart{runs[n - 1].x0, runs[n - 1].y0};
        for (int32_t j = 0; j < 7; ++j)
            trGrid->at[row][j] = alongAxis(farStart, m / 2.0f + static_cast<float>(j) * m, c, s, 1.0f);
    }
    return true;
}

} // namespace vyko
