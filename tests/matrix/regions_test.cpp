#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "matrix/grid_image.h"
#include "matrix/regions.h"

namespace vyko {
namespace {

using test::GRID_DARK;
using test::GRID_LIGHT;
using test::GridImage;

constexpr int32_t CELL = 8;

// Fills whole cells with a 2-pixel checkerboard in one global phase. Every
// lattice step inside it is a full black-white step, while a cell beside it
// collects only 2 of the 4 steps a busy cell needs.
void checkerCells(GridImage &g, int32_t cx, int32_t cy, int32_t cw, int32_t ch) {
    for (int32_t y = cy * CELL; y < (cy + ch) * CELL; ++y)
        for (int32_t x = cx * CELL; x < (cx + cw) * CELL; ++x)
            g.set(x, y, ((x / 2 + y / 2) % 2) ? GRID_LIGHT : GRID_DARK);
}

RegionRecord cellBox(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax, int32_t area) {
    return RegionRecord{xMin, xMax, yMin, yMax, xMin + yMin, xMin - yMax, xMax - yMin, xMax + yMax, area};
}

struct Box {
    int32_t xMin, xMax, yMin, yMax, area;
};

void expectBox(const RegionRecord &r, const Box &b) {
    EXPECT_EQ(r.xMin, b.xMin);
    EXPECT_EQ(r.xMax, b.xMax);
    EXPECT_EQ(r.yMin, b.yMin);
    EXPECT_EQ(r.yMax, b.yMax);
    EXPECT_EQ(r.area, b.area);
}

// A box in pixels covering the cells cx0..cx1, cy0..cy1.
Box pixelBox(int32_t cx0, int32_t cx1, int32_t cy0, int32_t cy1, int32_t area) {
    return Box{cx0 * CELL, (cx1 + 1) * CELL - 1, cy0 * CELL, (cy1 + 1) * CELL - 1, area};
}

class RegionFinder : public ::testing::Test {
protected:
    void SetUp() override {
        setAllocationFailure(0);
        liveAtStart = allocationsLive();
        context.options = &options;
    }
    void TearDown() override {
        list.reset();
        setAllocationFailure(0);
        EXPECT_EQ(allocationsLive(), liveAtStart) << "engine blocks leaked";
    }
    int32_t qr(const GridImage &g, int32_t minCells, int32_t cellSize = CELL) {
        list.reset();
        return findQrRegions(context, g.image(), &list.records, &list.count, minCells, cellSize);
    }
    int32_t dm(const GridImage &g, int32_t minCells, int32_t cellSize = CELL) {
        list.reset();
        return findMatrixRegions(g.image(), &list.records, &list.count, minCells, cellSize);
    }

    DecodeOptions options{16, 44, 44, 64, 0, 264, 3, 10, 0, 1, 0, 0};
    DecoderContext context{};
    RegionList list;
    long liveAtStart = 0;
};

TEST_F(RegionFinder, OneDenseBlockGivesOneRegion) {
    GridImage g(128, 128);
    checkerCells(g, 4, 4, 8, 8);
    ASSERT_EQ(qr(g, 44), 0);
    ASSERT_EQ(list.count, 1);
    expectBox(list.records[0], pixelBox(4, 11, 4, 11, 64));
    EXPECT_EQ(list.records[0].sumMin, 64);
    EXPECT_EQ(list.records[0].sumMax, 23 * CELL - 1);
}

TEST_F(RegionFinder, TwoBlocksComeSmallestFirst) {
    GridImage g(256, 256);
    checkerCells(g, 2, 2, 12, 12); // met first in raster order
    checkerCells(g, 20, 20, 8, 8);
    ASSERT_EQ(qr(g, 44), 0);
    ASSERT_EQ(list.count, 2);
    expectBox(list.records[0], pixelBox(20, 27, 20, 27, 64));
    expectBox(list.records[1], pixelBox(2, 13, 2, 13, 144));
}

TEST_F(RegionFinder, BoxAreaOrderOfThree) {
    GridImage g(256, 256);
    checkerCells(g, 1, 1, 10, 10); // box area 100 cells
    checkerCells(g, 14, 1, 5, 4);  // 20 cells
    checkerCells(g, 1, 14, 6, 6);  // 36 cells
    ASSERT_EQ(qr(g, 4), 0);
    ASSERT_EQ(list.count, 3);
    expectBox(list.records[0], pixelBox(14, 18, 1, 4, 20));
    expectBox(list.records[1], pixelBox(1, 6, 14, 19, 36));
    expectBox(list.records[2], pixelBox(1, 10, 1, 10, 100));
}

TEST_F(RegionFinder, NothingToFind) {
    GridImage blank(128, 128);
    list.count = 77;
    EXPECT_EQ(findQrRegions(context, blank.image(), &list.records, &list.count, 44, CELL), -1);
    EXPECT_EQ(list.count, 77); // outputs untouched on failure
    EXPECT_EQ(list.records, nullptr);
    list.count = 0;
    EXPECT_EQ(dm(blank, 44), -1);
    // A block smaller than minCells leaves no component.
    GridImage small(128, 128);
    checkerCells(small, 2, 2, 4, 4);
    EXPECT_EQ(qr(small, 44), -1);
}

TEST_F(RegionFinder, UnusableArguments) {
    GridImage g(128, 128);
    checkerCells(g, 4, 4, 8, 8);
    EXPECT_EQ(qr(g, 4, 4), -1);           // cells below 8 pixels
    EXPECT_EQ(qr(g, 4, 256), -1);         // no whole cell in the image
    GridImage tiny(7, 100);
    EXPECT_EQ(qr(tiny, 4), -1);
    EXPECT_EQ(findQrRegions(context, nullptr, &list.records, &list.count, 4, CELL), -1);
    EXPECT_EQ(findQrRegions(context, g.image(), nullptr, &list.count, 4, CELL), -1);
    EXPECT_EQ(findMatrixRegions(g.image(), &list.records, nullptr, 4, CELL), -1);
    DecoderContext noOptions{};
    EXPECT_EQ(findQrRegions(noOptions, g.image(), &list.records, &list.count, 4, CELL), -1);
    // Three-channel pixels are not a working image.
    std::vector<uint8_t> rgb(128 * 128 * 3, 255);
    ImageHolder colour;
    ASSERT_EQ(colour.create(), STATUS_OK);
    ASSERT_EQ(imageWrap(colour.get(), 128, 128, PIXEL_RGB, SAMPLE_U8, 128 * 3, rgb.data()), STATUS_OK);
    EXPECT_EQ(findMatrixRegions(colour.get(), &list.records, &list.count, 4, CELL), -1);
}

// The cell size need not divide the image: columns and rows past the last
// whole cell are never looked at (a sanitizer build would see stray reads).
TEST_F(RegionFinder, PartialCellsAreIgnored) {
    GridImage g(133, 70);
    checkerCells(g, 1, 1, 6, 6);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 128; x < 133; ++x) g.set(x, y, (x + y) % 2 ? GRID_DARK : GRID_LIGHT);
    ASSERT_EQ(qr(g, 4, 16), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.records[0].xMin, 0);
    EXPECT_EQ(list.records[0].xMax, 63);
}

TEST_F(RegionFinder, OptionAKeepsThinRegions) {
    GridImage g(128, 64);
    checkerCells(g, 2, 3, 8, 1); // one cell tall
    ASSERT_EQ(qr(g, 4), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.records, nullptr);
    options.matrixOptionA = 1;
    ASSERT_EQ(qr(g, 4), 0);
    ASSERT_EQ(list.count, 1);
    expectBox(list.records[0], pixelBox(2, 9, 3, 3, 8));
}

// An L-shaped component and a blob inside its bounding box: with option B
// the union is added (the L's box; the members' areas counted twice).
TEST_F(RegionFinder, OptionBAddsTheUnionOfOverlappingRegions) {
    GridImage g(128, 128);
    checkerCells(g, 2, 2, 2, 12);  // the L's upright
    checkerCells(g, 2, 12, 12, 2); // its foot
    checkerCells(g, 7, 4, 4, 5);   // the blob
    ASSERT_EQ(qr(g, 4), 0);
    ASSERT_EQ(list.count, 2);
    options.matrixOptionB = 1;
    ASSERT_EQ(qr(g, 4), 0);
    ASSERT_EQ(list.count, 3);
    expectBox(list.records[0], pixelBox(7, 10, 4, 8, 20));
    expectBox(list.records[1], pixelBox(2, 13, 2, 13, 44));
    expectBox(list.records[2], pixelBox(2, 13, 2, 13, 2 * (44 + 20)));
}

TEST_F(RegionFinder, FixedThresholdCountsStepsOfExactlyT) {
    struct Case {
        uint8_t left, right;
        int expectedHits; // per cell of the left column, first row of cells
    };
    const int32_t t = options.matrixLevel;
    const Case cases[] = {
        {100, static_cast<uint8_t>(100 + t), 4},
        {static_cast<uint8_t>(100 + t), 100, 0},
        {static_cast<uint8_t>(101 + t), 100, 4},
        {100, static_cast<uint8_t>(99 + t), 0},
    };
    for (const Case &c : cases) {
        GridImage g(16, 16, c.left);
        g.fillRect(8, 0, 8, 16, c.right);
        ImageHolder map;
        ASSERT_EQ(map.create(), STATUS_OK);
        ASSERT_EQ(imageAllocate(map.get(), 2, 2, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
        imageClear(map.get());
        countEdgesFixed(g.image(), map.get(), CELL, t);
        // Lattice x = 6 against x = 8, rows 0..6 in the first cell row, 8..12 in the second.
        EXPECT_EQ(map->pixels[0], c.expectedHits) << int(c.left) << "->" << int(c.right);
        EXPECT_EQ(map->pixels[map->rowBytes], c.expectedHits * 3 / 4);
        EXPECT_EQ(map->pixels[1], 0);
    }
}

// Lattice positions stay even when cell borders are odd: with 9-pixel cells
// cell 0 holds x = 0..8 (5 positions), cell 1 x = 10..16 (4), and the last
// cell ends at the lattice limit 36 - 4 = 32 (28..32, 3).
TEST_F(RegionFinder, CellsOfAnySizeKeepTheEvenLattice) {
    GridImage g(36, 36);
    for (int32_t y = 0; y < 36; ++y)
        for (int32_t x = 0; x < 36; ++x) g.set(x, y, ((x / 2 + y / 2) % 2) ? GRID_LIGHT : GRID_DARK);
    ImageHolder map;
    ASSERT_EQ(map.create(), STATUS_OK);
    ASSERT_EQ(imageAllocate(map.get(), 4, 4, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
    imageClear(map.get());
    countEdgesFixed(g.image(), map.get(), 9, 64);
    const int perAxis[4] = {5, 4, 5, 3};
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx)
            EXPECT_EQ(map->pixels[cy * map->rowBytes + cx], 2 * perAxis[cx] * perAxis[cy]) << cx << "," << cy;
}

// matrixLevel is stored even when out of range; every value stays defined.
TEST_F(RegionFinder, ExtremeLevels) {
    GridImage g(64, 64, 100);
    g.fillRect(0, 0, 64, 32, 150);
    options.matrixLevel = INT32_MIN; // every step passes: one region over all cells
    ASSERT_EQ(qr(g, 4), 0);
    ASSERT_EQ(list.count, 1);
    expectBox(list.records[0], pixelBox(0, 7, 0, 7, 64));
    options.matrixLevel = INT32_MAX; // none does
    EXPECT_EQ(qr(g, 4), -1);
}

TEST_F(RegionFinder, CountsSaturateAt255) {
    GridImage g(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) g.set(x, y, ((x / 2 + y / 2) % 2) ? GRID_LIGHT : GRID_DARK);
    ImageHolder map;
    ASSERT_EQ(map.create(), STATUS_OK);
    ASSERT_EQ(imageAllocate(map.get(), 1, 1, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
    imageClear(map.get());
    countEdgesFixed(g.image(), map.get(), 64, 64); // 31 x 31 positions, two steps each
    EXPECT_EQ(map->pixels[0], 255);
}

// A page wider than a thousand lattice columns, counted against a direct
// count of every lattice position: cells of odd sizes straddle the places
// where the counting hands its column sums over in pieces.
TEST_F(RegionFinder, WideRowsCountAsEveryPositionDirectly) {
    constexpr int32_t W = 2600, H = 40, T = 60;
    GridImage g(W, H);
    uint32_t state = 12345;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            state = state * 1103515245u + 12345u;
            g.set(x, y, static_cast<uint8_t>(state >> 24));
        }
    for (int32_t s : {8, 9, 13, 31}) {
        const int32_t mapW = W / s, mapH = H / s;
        ImageHolder map;
        ASSERT_EQ(map.create(), STATUS_OK);
        ASSERT_EQ(imageAllocate(map.get(), mapW, mapH, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
        imageClear(map.get());
        countEdgesFixed(g.image(), map.get(), s, T);
        std::vector<int32_t> expected(static_cast<size_t>(mapW) * mapH, 0);
        const ImageBuffer *image = g.image();
        auto at = [&](int32_t x, int32_t y) {
            return int32_t{image->pixels[static_cast<size_t>(y) * image->rowBytes + x]};
        };
        auto passes = [&](int32_t d) { return d >= T || d < -T; };
        for (int32_t y = 0; y <= mapH * s - 4; y += 2)
            for (int32_t x = 0; x <= mapW * s - 4; x += 2)
                expected[static_cast<size_t>(y / s) * mapW + x / s] +=
                    (passes(at(x + 2, y) - at(x, y)) ? 1 : 0) + (passes(at(x, y + 2) - at(x, y)) ? 1 : 0);
        int32_t wrong = 0;
        for (int32_t cy = 0; cy < mapH; ++cy)
            for (int32_t cx = 0; cx < mapW; ++cx) {
                const int32_t want = std::min(expected[static_cast<size_t>(cy) * mapW + cx], 255);
                const int32_t got = map->pixels[static_cast<size_t>(cy) * map->rowBytes + cx];
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << "s " << s << " cell " << cx << "," << cy << ": " << got << " not " << want;
            }
        EXPECT_EQ(wrong, 0) << "s " << s;
    }
}

TEST_F(RegionFinder, AdaptiveThresholdFollowsContrast) {
    struct Case {
        uint8_t low, high;
        int32_t expected;
    };
    for (Case c : {Case{100, 100, 1}, Case{100, 107, 1}, Case{100, 108, 1}, Case{100, 116, 2}, Case{0, 128, 16},
                   Case{0, 255, 32}}) {
        GridImage g(32, 32, c.low);
        g.set(24, 8, c.high); // a cell corner pixel
        g.set(23, 8, 255);    // not a corner: ignored
        EXPECT_EQ(adaptiveStepThreshold(g.image(), CELL), c.expected) << int(c.low) << ".." << int(c.high);
    }
}

// At the lowest contrast the horizontal threshold is 1, but a horizontal
// step must still exceed the noise floor of 8 grey levels, and vertical
// steps still need d > 31 or d < -32.
TEST_F(RegionFinder, AdaptiveStepRules) {
    struct Case {
        bool vertical;
        uint8_t first, second; // values before and after the step at 8
        int expectedHits;
    };
    const Case cases[] = {
        {false, 100, 109, 4}, {false, 100, 108, 0}, {false, 109, 100, 4}, {false, 108, 100, 0},
        {true, 100, 132, 4},  {true, 100, 131, 0},  {true, 132, 100, 0}, {true, 133, 100, 4},
    };
    for (const Case &c : cases) {
        GridImage g(16, 16, c.first);
        if (c.vertical) {
            g.fillRect(0, 8, 16, 8, c.second);
        } else {
            g.fillRect(8, 0, 8, 16, c.second);
        }
        ImageHolder map;
        ASSERT_EQ(map.create(), STATUS_OK);
        ASSERT_EQ(imageAllocate(map.get(), 2, 2, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
        imageClear(map.get());
        countEdgesAdaptive(g.image(), map.get(), CELL);
        EXPECT_EQ(map->pixels[0], c.expectedHits)
            << (c.vertical ? "vertical " : "horizontal ") << int(c.first) << "->" << int(c.second);
    }
}

TEST_F(RegionFinder, DilationReadsTheMapBeforeChanges) {
    GridImage map(6, 5, 0);
    map.set(1, 2, 3);
    map.set(2, 2, 2);
    map.set(3, 2, 1);
    map.set(0, 1, 9); // a border cell: never changed, but read
    map.set(4, 4, 7); // bottom border
    ASSERT_EQ(dilateCounts(map.image()), 0);
    const uint8_t expected[5][6] = {
        {0, 0, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 0}, {0, 9, 3, 2, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 7, 0},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(map.at(x, y), expected[y][x]) << x << "," << y;
}

// The Data Matrix finder dilates: the cells left of and above the block hold
// two steps each and are raised into the region; the diagonal corner holds
// none and stays out.
TEST_F(RegionFinder, MatrixFinderDilatesAndFiltersByArea) {
    GridImage g(128, 128);
    checkerCells(g, 4, 4, 8, 8);
    ASSERT_EQ(dm(g, 44), 0);
    ASSERT_EQ(list.count, 1);
    expectBox(list.records[0], pixelBox(3, 11, 3, 11, 80));
    ASSERT_EQ(dm(g, 81), 0);
    EXPECT_EQ(list.count, 0);
}

// A flat page with noise of +-4 grey levels: the contrast rule alone would
// take steps of 2 for edges and make the whole page one region. A faint
// block of 20 grey levels on the same page is still found.
TEST_F(RegionFinder, MatrixFinderIgnoresTheNoiseOfAFlatPage) {
    GridImage g(256, 256, 200);
    uint32_t state = 12345;
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            state = state * 1103515245u + 12345u;
            g.set(x, y, static_cast<uint8_t>(196 + (state >> 16) % 9));
        }
    EXPECT_EQ(dm(g, 44), -1); // no component kept
    for (int32_t y = 64; y < 160; ++y)
        for (int32_t x = 64; x < 160; ++x)
            if ((x / 2 + y / 2) % 2) g.set(x, y, 180);
    ASSERT_EQ(dm(g, 44), 0);
    EXPECT_EQ(list.count, 1);
}

TEST_F(RegionFinder, MatrixFinderMergesAlways) {
    GridImage g(128, 128);
    checkerCells(g, 2, 2, 2, 12);
    checkerCells(g, 2, 12, 12, 2);
    checkerCells(g, 7, 4, 4, 5);
    ASSERT_EQ(dm(g, 4), 0);
    EXPECT_EQ(list.count, 3);
}

TEST(RegionsOverlap, SharingACell) {
    const RegionRecord a = cellBox(2, 5, 2, 5, 16);
    EXPECT_TRUE(regionsOverlap(a, cellBox(5, 8, 5, 8, 1)));  // corner cell shared
    EXPECT_TRUE(regionsOverlap(a, cellBox(3, 3, 3, 3, 1)));  // inside
    EXPECT_FALSE(regionsOverlap(a, cellBox(6, 8, 2, 5, 1))); // side by side
    EXPECT_FALSE(regionsOverlap(a, cellBox(3, 4, 6, 9, 1))); // below
    EXPECT_FALSE(regionsOverlap(a, cellBox(6, 9, 6, 9, 1))); // diagonal neighbour
}

TEST(GroupOverlappingRegions, JoinsThroughLaterMembers) {
    // 1 overlaps only 2, which overlaps 0: a single forward scan from 0 would
    // pass 1 before it knows 2 belongs.
    const RegionRecord records[] = {cellBox(0, 2, 0, 2, 9), cellBox(6, 8, 0, 2, 9), cellBox(2, 6, 1, 1, 5),
                                    cellBox(20, 22, 20, 22, 9)};
    RegionGroups groups{};
    ASSERT_EQ(groupOverlappingRegions(records, 4, &groups), 2);
    ASSERT_EQ(groups.size[0], 3);
    EXPECT_EQ(groups.members[0][0], 0);
    ASSERT_EQ(groups.size[1], 1);
    EXPECT_EQ(groups.members[1][0], 3);
}

TEST(GroupOverlappingRegions, Limits) {
    std::vector<RegionRecord> same(REGION_GROUP_MAX_MEMBERS + 1, cellBox(0, 3, 0, 3, 16));
    RegionGroups groups{};
    EXPECT_EQ(groupOverlappingRegions(same.data(), REGION_GROUP_MAX_MEMBERS, &groups), 1);
    EXPECT_EQ(groupOverlappingRegions(same.data(), REGION_GROUP_MAX_MEMBERS + 1, &groups), -2);
    std::vector<RegionRecord> apart;
    for (int i = 0; i <= REGION_MAX_GROUPS; ++i) apart.push_back(cellBox(2 * i, 2 * i, 0, 0, 1));
    EXPECT_EQ(groupOverlappingRegions(apart.data(), REGION_MAX_GROUPS, &groups), REGION_MAX_GROUPS);
    EXPECT_EQ(groupOverlappingRegions(apart.data(), REGION_MAX_GROUPS + 1, &groups), -3);
}

// Records in an engine block, as the finders hold them.
struct RecordBlock {
    RegionRecord *records = nullptr;
    int32_t n = 0;
    explicit RecordBlock(const std::vector<RegionRecord> &from) : n(static_cast<int32_t>(from.size())) {
        records = static_cast<RegionRecord *>(allocate(sizeof(RegionRecord) * from.size()));
        std::memcpy(records, from.data(), sizeof(RegionRecord) * from.size());
    }
    ~RecordBlock() { release(records); }
};

TEST(MergeRegionGroups, AppendsWidenedUnions) {
    // Group {0, 1}: the union of their boxes also overlaps record 2 (which
    // overlaps neither member) and takes it in during the second widening.
    const std::vector<RegionRecord> input = {cellBox(0, 4, 0, 1, 10), cellBox(4, 5, 1, 6, 12),
                                             cellBox(1, 2, 4, 5, 4), cellBox(30, 31, 30, 31, 4)};
    RecordBlock block(input);
    mergeRegionGroups(&block.records, &block.n);
    ASSERT_EQ(block.n, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&block.records[i], &input[i], sizeof(RegionRecord)), 0);
    const RegionRecord &u = block.records[4];
    EXPECT_EQ(u.xMin, 0);
    EXPECT_EQ(u.xMax, 5);
    EXPECT_EQ(u.yMin, 0);
    EXPECT_EQ(u.yMax, 6);
    EXPECT_EQ(u.sumMin, 0);
    EXPECT_EQ(u.sumMax, 11);
    EXPECT_EQ(u.diffMin, 1 - 5);
    EXPECT_EQ(u.diffMax, 5 - 1);
    EXPECT_EQ(u.area, 2 * (10 + 12) + 4);
}

TEST(MergeRegionGroups, UnchangedWhenNothingToMergeOrOnFailure) {
    setAllocationFailure(0);
    const long live = allocationsLive();
    {
        const std::vector<RegionRecord> apart = {cellBox(0, 1, 0, 1, 4), cellBox(5, 6, 5, 6, 4)};
        RecordBlock block(apart);
        RegionRecord *before = block.records;
        mergeRegionGroups(&block.records, &block.n);
        EXPECT_EQ(block.n, 2);
        EXPECT_EQ(block.records, before);

        std::vector<RegionRecord> tooMany;
        for (int i = 0; i <= REGION_MAX_GROUPS; ++i) tooMany.push_back(cellBox(2 * i, 2 * i, 0, 0, 1));
        tooMany.push_back(cellBox(0, 0, 0, 0, 1)); // would merge, but the grouping fails first
        RecordBlock many(tooMany);
        mergeRegionGroups(&many.records, &many.n);
        EXPECT_EQ(many.n, static_cast<int32_t>(tooMany.size()));

        const std::vector<RegionRecord> pair = {cellBox(0, 3, 0, 3, 16), cellBox(2, 5, 2, 5, 16)};
        for (long failAt = 1; failAt <= 3; ++failAt) {
            RecordBlock merging(pair);
            setAllocationFailure(failAt);
            mergeRegionGroups(&merging.records, &merging.n);
            setAllocationFailure(0);
            EXPECT_EQ(merging.n, 2) << "allocation " << failAt;
            EXPECT_EQ(std::memcmp(merging.records, pair.data(), sizeof(RegionRecord) * 2), 0);
        }
    }
    EXPECT_EQ(allocationsLive(), live);
}

// Every allocation of a finder may fail: the finder then reports -1 (or,
// when only the merge failed, the unmerged list) and frees all it took.
TEST_F(RegionFinder, SurvivesEveryAllocationFailure) {
    GridImage g(128, 128);
    checkerCells(g, 2, 2, 2, 12);
    checkerCells(g, 2, 12, 12, 2);
    checkerCells(g, 7, 4, 4, 5);
    options.matrixOptionB = 1;
    const long live = allocationsLive(); // the image record is one
    for (int variant = 0; variant < 2; ++variant) {
        for (long n = 1;; ++n) {
            setAllocationFailure(n);
            int32_t status = variant == 0 ? qr(g, 4) : dm(g, 4);
            long made = allocationsMade();
            setAllocationFailure(0);
            if (status == 0) {
                EXPECT_TRUE(list.count == 2 || list.count == 3) << "allocation " << n;
            } else {
                EXPECT_EQ(status, -1);
                EXPECT_EQ(list.records, nullptr);
            }
            list.reset();
            EXPECT_EQ(allocationsLive(), live) << "variant " << variant << " allocation " << n;
            if (made < n) {
                EXPECT_EQ(status, 0);
                break;
            }
        }
    }
}

} // namespace
} // namespace vyko
