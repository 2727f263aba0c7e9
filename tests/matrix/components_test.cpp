/*
 * Checks connected-component labelling of 8-bit grey images and the steps built on it: region
 * records, a finder that works from runs, and bounding-box searches. Small images are drawn from
 * text or a predicate, labelled into a buffer the test owns, and compared with a picture of the
 * expected partition, because label numbers carry no meaning until buildRegionRecords renumbers
 * them. That call rewrites the labels in place and needs the count labelling returned, so
 * labelling comes first. The run finder is compared with this pixel route instead of with fixed
 * answers. Outputs are pre-filled with marker values to show whether a refused or failed call
 * wrote to them, and setAllocationFailure is shared state that is put back to 0 after use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "image/image.h"
#include "image/image_fixture.h"
#include "matrix/components.h"

namespace vyko {
namespace {

using test::setSample;
using Art = std::vector<std::string>;

// Images come from the fixture's make(), and no test here releases them.
class Components : public test::ImageFixture {
public:
    // '#' is dark (0), '.' light (255); a digit d is the value d and 'X' is
    // 255 (for edge-count maps).
    ImageBuffer *art(const Art &rows) {
        // The first row sets the width, so there must be at least one row and no later row may be
        // shorter than it.
        int32_t width = static_cast<int32_t>(rows[0].size());
        int32_t height = static_cast<int32_t>(rows.size());
        ImageBuffer *image = make(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) setSample<uint8_t>(image, x, y, 0, valueOf(rows[y][x]));
        return image;
    }
    static uint8_t valueOf(char c) {
        // '#' and '0' give the same sample 0. Digits from 1 up are light to the dark-pixel test
        // although they are far from 255.
        if (c == '#') return 0;
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        return 255;
    }
    // A light image with dark pixels where dark(x, y) holds.
    template <typename Dark> ImageBuffer *pattern(int32_t width, int32_t height, Dark dark) {
        ImageBuffer *image = make(width, height);
        // The predicate is called once per pixel, row by row from the left. This order matters for
        // predicates that draw random numbers, as it decides which pixel gets which draw.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) setSample<uint8_t>(image, x, y, 0, dark(x, y) ? 0 : 255);
        return image;
    }
};

std::vector<int32_t> labelsFor(const ImageBuffer *image) {
    // The cast makes the product a size_t calculation. The filling of 7 lets a test see that a
    // refused call left the buffer alone.
    return std::vector<int32_t>(static_cast<std::size_t>(image->width) * image->height, 7);
}

// labels must split the pixels exactly as the letters of expected do ('.' is
// background): one label per letter, one letter per label, all below count.
void expectPartition(const std::vector<int32_t> &labels, const Art &expected, int32_t count) {
    // One map in each direction: labelOf finds a letter spread over two labels, letterOf finds a
    // label shared by two letters. With only the first map, "a.b" labelled 0, background, 0 would
    // pass.
    std::map<char, int32_t> labelOf;
    std::map<int32_t, char> letterOf;
    int32_t width = static_cast<int32_t>(expected[0].size());
    for (std::size_t y = 0; y < expected.size(); ++y)
        for (int32_t x = 0; x < width; ++x) {
            char letter = expected[y][x];
            int32_t label = labels[y * width + x];
            if (letter == '.') {
                EXPECT_EQ(label, COMPONENT_BACKGROUND) << "at " << x << "," << y;
                continue;
            }
            // An ASSERT here leaves only this helper, not the test that called it. The caller goes
            // on with its next case.
            ASSERT_GE(label, 0) << "at " << x << "," << y;
            ASSERT_LT(label, count);
            // emplace keeps an entry that already exists, so l->second is the label first seen for
            // the letter and c->second the letter first seen for the label. Later pixels are
            // compared with those.
            auto [l, newLetter] = labelOf.emplace(letter, label);
            auto [c, newLabel] = letterOf.emplace(label, letter);
            EXPECT_EQ(l->second, label) << "letter " << letter << " split at " << x << "," << y;
            EXPECT_EQ(c->second, letter) << "label " << label << " joins " << c->second << " and " << letter;
        }
}

TEST_F(Components, DarkPixelsJoinLeftAndUpperNeighboursOnly) {
    const struct {
        const char *name;
        Art image, partition;
    } cases[] = {
        {"diagonal neighbours stay apart", {"#.", ".#"}, {"a.", ".b"}},
        {"U joined in a lower row", {"#..#", "#..#", "####"}, {"a..a", "a..a", "aaaa"}},
        {"comb with three arms", {"#.#.#", "#.#.#", "#####"}, {"a.a.a", "a.a.a", "aaaaa"}},
        {"arms joined through earlier joins",
         {"#.#.#.#", "#.#.###", "#.#.#..", "#######"},
         {"a.a.a.a", "a.a.aaa", "a.a.a..", "aaaaaaa"}},
        {"spiral", {"#####", "#...#", "#.#.#", "#.###"}, {"aaaaa", "a...a", "a.a.a", "a.aaa"}},
        {"separate blobs", {"##..#", "....#", "#.#..", "#.###"}, {"aa..b", "....b", "c.d..", "c.ddd"}},
        {"nothing dark", {"...", "..."}, {"...", "..."}},
        {"all dark", {"###", "###"}, {"aaa", "aaa"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuffer *image = art(c.image);
        std::vector<int32_t> labels = labelsFor(image);
        // The count is of provisional labels, so it may exceed the number of components. It serves
        // here only as the upper bound of the final labels: the U gives one component, yet its two
        // arms start with separate labels.
        int32_t count = labelDarkPixels(image, labels.data(), labels.size());
        ASSERT_GE(count, 0);
        expectPartition(labels, c.partition, count);
    }
}

// A dark pixel with no dark neighbour to the left or above starts a provisional label, and joining
// labels later does not lower the count. In "#.#" over "###" the two upper pixels start labels,
// the lower row joins them, and the result stays 2.
TEST_F(Components, ReturnsTheNumberOfProvisionalLabels) {
    const struct {
        Art image;
        int32_t count;
    } cases[] = {
        {{"#.#", "###"}, 2},
        {{"#.#.#", "#####"}, 3},
        {{"....", "...."}, 0},
        {{".#.#", "#.#."}, 4},
        {{"#.#.", "#.#.", "...."}, 2},
        {{"..#", "###"}, 2}, // column 0 of row 1 starts a label, joined later
    };
    for (const auto &c : cases) {
        ImageBuffer *image = art(c.image);
        std::vector<int32_t> labels = labelsFor(image);
        EXPECT_EQ(labelDarkPixels(image, labels.data(), labels.size()), c.count) << c.image[0];
    }
}

TEST_F(Components, DenseCellsAreValuesOfFourOrMore) {
    // The 9 at the end of row 1 has a 0 above and to its left, so it stands alone. The last row's
    // 5, X, 4 touch the 4 at column 1 of row 2 only by a corner, so they form a component of their
    // own.
    ImageBuffer *image = art({"34450", "0X009", "34003", "005X4"});
    std::vector<int32_t> labels = labelsFor(image);
    int32_t count = labelDenseCells(image, labels.data(), labels.size());
    ASSERT_GE(count, 0);
    expectPartition(labels, {".aaa.", ".a..b", ".a...", "..ccc"}, count);
    // The same map through the dark-pixel test sees only the zeros.
    count = labelDarkPixels(image, labels.data(), labels.size());
    // The buffer still holds the dense labels at this call, so this also shows that every pixel is
    // written again, background included.
    ASSERT_GE(count, 0);
    expectPartition(labels, {"....a", "b.cc.", "..cc.", "dd..."}, count);
}

// Rows of isolated pixels (32 per dark row, light rows between): after each
// row from row 1 on, the labelling stops once 4096 - width labels are used,
// even when a later row would join them all.
TEST_F(Components, StopsBeforeTheParentTableCanOverflow) {
    // With this width the limit is 4096 - 64 = 4032, and the test sits on both sides of it: 125 x
    // 32 = 4000 passes and 126 x 32 = 4032 already fails, so reaching the limit counts as too
    // many.
    const int32_t width = 64;
    auto isolated = [](int x, int y) { return y % 2 == 0 && x % 2 == 0; };
    ImageBuffer *fits = pattern(width, 249, isolated); // 125 dark rows: 4000 labels
    std::vector<int32_t> labels = labelsFor(fits);
    EXPECT_EQ(labelDarkPixels(fits, labels.data(), labels.size()), 4000);
    ImageBuffer *full = pattern(width, 251, isolated); // 126 dark rows: 4032 = 4096 - 64
    labels = labelsFor(full);
    EXPECT_EQ(labelDarkPixels(full, labels.data(), labels.size()), -1);
    ImageBuffer *joined = pattern(width, 253, [&](int x, int y) { return y == 252 || isolated(x, y); });
    labels = labelsFor(joined);
    EXPECT_EQ(labelDarkPixels(joined, labels.data(), labels.size()), -1);
}

// A single row is never checked after the row: the table itself must hold.
TEST_F(Components, SingleWideRowUsesAtMostTheWholeTable) {
    auto alternate = [](int x, int) { return x % 2 == 0; };
    // Every second pixel starts a label: 8192 pixels need 4096, which exactly fills the table, and
    // 8193 pixels need 4097. The row of 20001 would need 10001, far past the end, so the bound has
    // to hold during the row.
    ImageBuffer *exact = pattern(8192, 1, alternate);
    std::vector<int32_t> labels = labelsFor(exact);
    EXPECT_EQ(labelDarkPixels(exact, labels.data(), labels.size()), 4096);
    ImageBuffer *over = pattern(8193, 1, alternate);
    labels = labelsFor(over);
    EXPECT_EQ(labelDarkPixels(over, labels.data(), labels.size()), -1);
    ImageBuffer *far = pattern(20001, 1, alternate);
    labels = labelsFor(far);
    EXPECT_EQ(labelDarkPixels(far, labels.data(), labels.size()), -1);
}

TEST_F(Components, LabellingRefusesUnusableArguments) {
    ImageBuffer *image = art({"#.#", "..#"});
    // Six entries are exactly enough for the 3 x 2 image, so the size of 5 passed below is one too
    // few.
    std::vector<int32_t> labels(6, 7);
    EXPECT_EQ(labelDarkPixels(nullptr, labels.data(), labels.size()), -1);
    EXPECT_EQ(labelDarkPixels(image, nullptr, 6), -1);
    EXPECT_EQ(labelDarkPixels(image, labels.data(), 5), -1);
    EXPECT_EQ(labelDenseCells(image, labels.data(), 5), -1);
    // This has to come before the successful call further down, which overwrites the buffer.
    EXPECT_EQ(labels, std::vector<int32_t>(6, 7)) << "written although refused";
    ImageBuffer *rgb = make(3, 2, PIXEL_RGB);
    ImageBuffer *grey16 = make(3, 2, PIXEL_GREY, SAMPLE_U16);
    EXPECT_EQ(labelDarkPixels(rgb, labels.data(), labels.size()), -1);
    EXPECT_EQ(labelDarkPixels(grey16, labels.data(), labels.size()), -1);
    // Makes the first allocation fail, which labelling must report as -1. Setting 0 afterwards
    // turns this off, and the same call then finds its two labels.
    setAllocationFailure(1);
    EXPECT_EQ(labelDarkPixels(image, labels.data(), labels.size()), -1);
    setAllocationFailure(0);
    EXPECT_EQ(labelDarkPixels(image, labels.data(), labels.size()), 2);
    // An image straight from fresh() with no labels to fill is a result of 0, not a refusal.
    EXPECT_EQ(labelDarkPixels(fresh(), labels.data(), 0), 0);
}

// A single pixel at (0, 0), a diamond of 13 and an L of 3.
const Art RECORD_FIXTURE = {
    "#..#....",
    "..###...",
    ".#####..",
    "..###..#",
    "...#..##",
};

// Sum is x + y and diff is x - y over the pixels of a component. The diamond is centred on (3, 2)
// and reaches 2 steps, so its sums run from 5 - 2 = 3 to 7 and its diffs from 1 - 2 = -1 to 3. The
// L has pixels (7, 3), (6, 4) and (7, 4), which give sums 10 to 11 and diffs 2 to 4.
TEST_F(Components, RecordsNumberComponentsInRasterOrder) {
    const RegionRecord dot{0, 0, 0, 0, 0, 0, 0, 0, 1};
    const RegionRecord diamond{1, 5, 0, 4, 3, -1, 3, 7, 13};
    const RegionRecord ell{6, 7, 3, 4, 10, 2, 4, 11, 3};
    const struct {
        int32_t minArea;
        std::vector<RegionRecord> records;
        Art numbering; // compact numbers after renumbering
    } cases[] = {
        {1, {dot, diamond, ell}, {"0..1....", "..111...", ".11111..", "..111..2", "...1..22"}},
        {2, {diamond, ell}, {"...0....", "..000...", ".00000..", "..000..1", "...0..11"}},
        {4, {diamond}, {"...0....", "..000...", ".00000..", "..000...", "...0...."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.minArea);
        ImageBuffer *image = art(RECORD_FIXTURE);
        // Labelled anew for each case, because buildRegionRecords changes the labels: components
        // below minArea become background and the others close up. With minArea 2 the single pixel
        // vanishes and the diamond moves from 1 to 0.
        std::vector<int32_t> labels = labelsFor(image);
        int32_t labelCount = labelDarkPixels(image, labels.data(), labels.size());
        ASSERT_GT(labelCount, 0);
        RegionRecord *records = nullptr;
        int32_t count = -5;
        ASSERT_EQ(buildRegionRecords(labels.data(), 8, 5, labelCount, c.minArea, &records, &count), 0);
        ASSERT_EQ(count, static_cast<int32_t>(c.records.size()));
        for (int32_t k = 0; k < count; ++k) {
            const RegionRecord &got = records[k], &want = c.records[k];
            EXPECT_EQ(std::vector<int32_t>({got.xMin, got.xMax, got.yMin, got.yMax, got.sumMin,
                                            got.diffMin, got.diffMax, got.sumMax, got.area}),
                      std::vector<int32_t>({want.xMin, want.xMax, want.yMin, want.yMax, want.sumMin,
                                            want.diffMin, want.diffMax, want.sumMax, want.area}))
                << "record " << k;
        }
        // The array was allocated by buildRegionRecords and belongs to the caller.
        release(records);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                char n = c.numbering[y][x];
                EXPECT_EQ(labels[y * 8 + x], n == '.' ? COMPONENT_BACKGROUND : n - '0') << x << "," << y;
            }
    }
}

TEST_F(Components, RecordsFailWhenNothingUsableRemains) {
    ImageBuffer *image = art(RECORD_FIXTURE);
    std::vector<int32_t> labels = labelsFor(image);
    int32_t labelCount = labelDarkPixels(image, labels.data(), labels.size());
    ASSERT_GT(labelCount, 0);
    // The output pointer starts at a local record and the count at -5, so the checks at the end of
    // the test show that none of the failed calls wrote either of them.
    RegionRecord sentinel{};
    RegionRecord *records = &sentinel;
    int32_t count = -5;
    std::vector<int32_t> copy = labels;
    // The largest component has 13 pixels, so a minimum of 14 leaves none, which is a failure and
    // not an empty result.
    EXPECT_EQ(buildRegionRecords(copy.data(), 8, 5, labelCount, 14, &records, &count), -1);
    copy = labels;
    // Valid labels end at labelCount - 1, so this is the first value out of range. Index 9 is
    // column 1 of row 1 in an image 8 wide.
    copy[9] = labelCount; // a label the labelling cannot have made
    EXPECT_EQ(buildRegionRecords(copy.data(), 8, 5, labelCount, 1, &records, &count), -1);
    copy = labels;
    copy[9] = -2;
    EXPECT_EQ(buildRegionRecords(copy.data(), 8, 5, labelCount, 1, &records, &count), -1);
    std::vector<int32_t> background(40, COMPONENT_BACKGROUND);
    EXPECT_EQ(buildRegionRecords(background.data(), 8, 5, 1, 1, &records, &count), -1);
    EXPECT_EQ(buildRegionRecords(nullptr, 8, 5, labelCount, 1, &records, &count), -1);
    EXPECT_EQ(buildRegionRecords(labels.data(), 8, 5, 0, 1, &records, &count), -1);
    // Fails the first allocation, then the second, to cover both points at which building can run
    // out of memory. Each round starts from a fresh copy, since an earlier one may have been
    // renumbered.
    for (long n = 1; n <= 2; ++n) {
        copy = labels;
        setAllocationFailure(n);
        EXPECT_EQ(buildRegionRecords(copy.data(), 8, 5, labelCount, 1, &records, &count), -1) << n;
        setAllocationFailure(0);
    }
    EXPECT_EQ(records, &sentinel);
    EXPECT_EQ(count, -5);
}

// No pixel has negative coordinates, so a box still at -7 was not written.
const ComponentBox UNTOUCHED{-7, -7, -7, -7};

struct BoxOutcome {
    ComponentBox largest, second;
    int32_t largestCount, secondCount;
};

BoxOutcome searchBoxes(const ImageBuffer *image) {
    // The counts start at -9 so that "not written" differs from a count of 0. Each search writes
    // to its own pair of outputs.
    BoxOutcome out{UNTOUCHED, UNTOUCHED, -9, -9};
    largestDarkComponentBox(image, &out.largest, &out.largestCount);
    secondLargestDarkComponentBox(image, &out.second, &out.secondCount);
    return out;
}

void expectBox(const ComponentBox &got, const ComponentBox &want) {
    EXPECT_EQ(got.xMin, want.xMin);
    EXPECT_EQ(got.xMax, want.xMax);
    EXPECT_EQ(got.yMin, want.yMin);
    EXPECT_EQ(got.yMax, want.yMax);
}

// Components: a hollow 8 x 8 frame (28 pixels, box area 64), a solid 6 x 6
// block (36 pixels, box 36), a 12-pixel bar (box 12) and a 9-pixel bar.
// The components found from runs are those of the pixel labelling: the same
// kept components in the same order with the same boxes and areas, the same
// row extremes, and a failure wherever the pixel labelling fails.
TEST_F(Components, RunComponentsAreThoseOfThePixelLabelling) {
    // The fixed seed repeats the same random images on every run, so a failure can be reproduced
    // from the index in the trace.
    std::mt19937 random(17);
    std::vector<ImageBuffer *> images;
    for (int density : {5, 30, 50, 70, 95})
        for (int size : {1, 7, 40})
            images.push_back(
                pattern(size + 3, size, [&](int, int) { return static_cast<int>(random() % 100) < density; }));
    images.push_back(art({"#.#.#.#", "#.#.###", "#.#.#..", "#######"}));
    images.push_back(art({"#####", "#...#", "#.#.#", "#.###"}));
    // Light samples of value 1 beside 255: only 0 is dark, eight samples a
    // word or one by one.
    images.push_back(art({"1..1##1#1#.#1#1#11#1#.1#1#1", "11#11##1111..11111#.#.#11.#", "..11#1.#...#.1##1#.#.##1#.#", "1###111#1#.1.1.##1..###1.11"}));
    // Stripes: 10,000 runs, more than are kept for 20,000 pixels.
    images.push_back(pattern(200, 100, [](int x, int) { return x % 2 == 0; }));
    images.push_back(pattern(64, 251, [](int x, int y) { return y % 2 == 0 && x % 2 == 0; })); // fails
    images.push_back(pattern(8193, 1, [](int x, int) { return x % 2 == 0; }));                 // fails
    int runsKept = 0, runsDropped = 0; // both ways of taking the row extremes are tested
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const ImageBuffer *image = images[i];
        std::vector<int32_t> labels = labelsFor(image);
        const int32_t labelCount = labelDarkPixels(image, labels.data(), labels.size());
        DarkComponents components, withRuns;
        const bool found = findDarkComponents(image, 3, components);
        // Asking for the runs must not change whether components are found. If the runs were
        // dropped their count is 0, which the counters below use to tell the two cases apart.
        ASSERT_EQ(findDarkComponents(image, 3, withRuns, true), found);
        (withRuns.rowRuns.count != 0 ? runsKept : runsDropped) += found ? 1 : 0;
        // Covers both a failed labelling (-1) and an image with nothing dark (0). The finder
        // reports false for either.
        if (labelCount <= 0) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        RegionRecord *records = nullptr;
        int32_t kept = 0;
        if (buildRegionRecords(labels.data(), image->width, image->height, labelCount, 3, &records, &kept) != 0) {
            // Dark pixels exist here but no component reaches 3 pixels. The finder still returns
            // true, with a count of 0, whereas buildRegionRecords returns an error.
            EXPECT_EQ(components.count, 0);
            continue;
        }
        // The ASSERT lines below can leave the test early, so the records go into a HeapArray
        // instead of being released by a call at the end of the loop body.
        HeapArray<RegionRecord> owned;
        owned.data = records;
        owned.count = static_cast<std::size_t>(kept);
        ASSERT_EQ(components.count, kept);
        for (int32_t k = 0; k < kept; ++k) {
            const DarkComponent &c = components.kept[static_cast<std::size_t>(k)];
            const RegionRecord &r = records[k];
            EXPECT_EQ(std::vector<int32_t>({c.xMin, c.xMax, c.yMin, c.yMax, c.area}),
                      std::vector<int32_t>({r.xMin, r.xMax, r.yMin, r.yMax, r.area}))
                << "component " << k;
            std::vector<Point> expected;
            for (int32_t y = 0; y < image->height; ++y) {
                // Finds the extremes by plain scanning. The labels were renumbered in place above,
                // so k is both the record index and the label to look for. A row gives its
                // leftmost and rightmost pixel, one point if they coincide, and none if the
                // component misses the row. Gaps between the two are ignored: "#...#" gives
                // columns 0 and 4.
                int32_t left = -1, right = -1;
                for (int32_t x = 0; x < image->width; ++x)
                    if (labels[static_cast<std::size_t>(y) * image->width + x] == k) {
                        if (left < 0) left = x;
                        right = x;
                    }
                if (left < 0) continue;
                expected.push_back({left, y});
                if (right != left) expected.push_back({right, y});
            }
            // Labelled again, and from the kept runs (or, past their limit,
            // labelled again as well).
            for (const DarkComponents *found : {&components, &withRuns}) {
                // Two points a row is the most that can be returned, so this size is enough for
                // any component.
                std::vector<Point> points(2 * static_cast<std::size_t>(image->height));
                const int32_t n = componentRowExtremes(image, *found, k, points.data());
                ASSERT_EQ(n, static_cast<int32_t>(expected.size())) << "component " << k;
                for (int32_t j = 0; j < n; ++j)
                    EXPECT_TRUE(points[j].x == expected[j].x && points[j].y == expected[j].y) << "component " << k;
            }
        }
    }
    // Guards the test itself: without these two checks the images could drift until only one way
    // of taking the extremes was exercised. The stripes are the one image that is found but loses
    // its runs.
    EXPECT_GT(runsKept, 10);
    EXPECT_EQ(runsDropped, 1);
}

TEST_F(Components, BoxSearchesRankByBoundingBoxArea) {
    ImageBuffer *image = pattern(30, 12, [](int x, int y) {
        bool frame = x < 8 && y < 8 && (x == 0 || x == 7 || y == 0 || y == 7);
        bool block = x >= 10 && x < 16 && y >= 2 && y < 8;
        bool bar = y == 10 && x >= 2 && x < 14;
        bool shortBar = y == 0 && x >= 20 && x < 29;
        return frame || block || bar || shortBar;
    });
    // The frame wins with a box of 64 although the block has more pixels, so ranking by pixel
    // count would swap the two results. The 9-pixel bar is too small to be counted, which leaves
    // 3.
    BoxOutcome out = searchBoxes(image);
    EXPECT_EQ(out.largestCount, 3);
    EXPECT_EQ(out.secondCount, 3);
    expectBox(out.largest, {0, 7, 0, 7});
    expectBox(out.second, {10, 15, 2, 7});
}

TEST_F(Components, BoxSearchesKeepTenPixelsAndDropNine) {
    // The limit applies to pixels, not to box area, and ten is the smallest size kept. The longer
    // bar covers columns 2 to 11, the box expected below.
    for (int size : {9, 10}) {
        SCOPED_TRACE(size);
        // A 4 x 4 block (16) and a bar of `size` pixels.
        ImageBuffer *image = pattern(16, 8, [&](int x, int y) {
            return (x < 4 && y < 4) || (y == 6 && x >= 2 && x < 2 + size);
        });
        BoxOutcome out = searchBoxes(image);
        if (size == 10) {
            EXPECT_EQ(out.largestCount, 2);
            expectBox(out.largest, {0, 3, 0, 3});
            expectBox(out.second, {2, 11, 6, 6});
        } else {
            // A single kept component: the count is written, the box is not.
            EXPECT_EQ(out.largestCount, 1);
            EXPECT_EQ(out.secondCount, 1);
            expectBox(out.largest, UNTOUCHED);
            expectBox(out.second, UNTOUCHED);
        }
    }
}

// Equal box areas: the first component met in raster order is the largest,
// though the other lies further left.
TEST_F(Components, BoxSearchTiesGoToTheFirstComponentInRasterOrder) {
    // Both boxes cover 16 pixels. The right block starts in row 0 and the left one in row 2, so
    // the right one is met first and the left one comes second.
    ImageBuffer *image = pattern(16, 8, [](int x, int y) {
        return (x >= 10 && x < 14 && y < 4) || (x < 4 && y >= 2 && y < 6);
    });
    BoxOutcome out = searchBoxes(image);
    EXPECT_EQ(out.largestCount, 2);
    expectBox(out.largest, {10, 13, 0, 3});
    expectBox(out.second, {0, 3, 2, 5});
}

TEST_F(Components, BoxSearchesWriteNothingWhenLabellingFindsNothing) {
    ImageBuffer *light = pattern(12, 12, [](int, int) { return false; });
    // A checkerboard: pixels touch only at corners, so all 72 are components of one pixel. None
    // reaches ten, and then not even a count is written.
    ImageBuffer *specks = pattern(12, 12, [](int x, int y) { return (x + y) % 2 == 0; });
    // Too many provisional labels: the labelling itself fails.
    ImageBuffer *noise = pattern(200, 100, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; });
    std::vector<int32_t> labels = labelsFor(noise);
    ASSERT_EQ(labelDarkPixels(noise, labels.data(), labels.size()), -1);
    for (const ImageBuffer *image : std::vector<const ImageBuffer *>{light, specks, noise, fresh()}) {
        BoxOutcome out = searchBoxes(image);
        EXPECT_EQ(out.largestCount, -9);
        EXPECT_EQ(out.secondCount, -9);
        expectBox(out.largest, UNTOUCHED);
        expectBox(out.second, UNTOUCHED);
    }
    BoxOutcome out = searchBoxes(nullptr);
    EXPECT_EQ(out.largestCount, -9);
}

TEST_F(Components, BoxSearchFailsCleanlyAtEveryAllocation) {
    // The blocks have 16 and 7 x 4 = 28 pixels, so the second largest is the one at the origin.
    ImageBuffer *image = pattern(16, 8, [](int x, int y) { return (x < 4 && y < 4) || (x > 8 && y > 3); });
    // Lets allocation 1 fail, then 2, and so on. The loop has no fixed end: it stops when the
    // search makes fewer than n allocations, which means the failure never struck and the result
    // must be right.
    for (long n = 1;; ++n) {
        ComponentBox box = UNTOUCHED;
        int32_t count = -9;
        setAllocationFailure(n);
        secondLargestDarkComponentBox(image, &box, &count);
        // Read before the failure setting is changed back, so that it belongs to the search just
        // made.
        long made = allocationsMade();
        setAllocationFailure(0);
        if (made < n) {
            EXPECT_EQ(count, 2);
            expectBox(box, {0, 3, 0, 3});
            break;
        }
        EXPECT_EQ(count, -9) << "allocation " << n;
        expectBox(box, UNTOUCHED);
    }
}

} // namespace
} // namespace vyko
