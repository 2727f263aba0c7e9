// Finder patterns: ratio tests, the row search and its scores, the choice of
// three, orientation, the module centres measured on a pattern, and the
// tolerant scan.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "matrix/qr/qr_finder.h"
#include "matrix/qr/qr_finder_scan.h"
#include "qr_test_images.h"
#include "support/hostile_pages.h"

using namespace vyko;
using namespace vyko::test;
using namespace vyko::test::qr;

namespace {

// A hostile page of one family and module size, with finder patterns
// (top-left corner, module, core rows as drawFinder takes them) drawn among
// its own shapes.
struct HostileCase {
    HostileFamily family;
    int32_t module;
};
struct FinderAt {
    int x, y, module, coreRows;
};
GridImage pageWithFinders(const HostileCase &c, int32_t width, int32_t height, uint64_t seed,
                          std::initializer_list<FinderAt> finders) {
    GridImage g(width, height);
    ImageBuffer *page = g.image();
    paintHostilePage({c.family, page->width, page->height, page->rowBytes, c.module, seed}, page->pixels);
    for (const FinderAt &f : finders) drawFinder(g, f.x, f.y, f.module, f.coreRows);
    return g;
}

// Two scans that found the same n patterns alike.
void expectSameScan(const QrScannedFinder *a, const QrScannedFinder *b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(a[i].x, b[i].x) << "pattern " << i;
        EXPECT_EQ(a[i].y, b[i].y) << "pattern " << i;
        EXPECT_EQ(a[i].module, b[i].module) << "pattern " << i;
        EXPECT_EQ(a[i].rows, b[i].rows) << "pattern " << i;
        EXPECT_EQ(a[i].columns, b[i].columns) << "pattern " << i;
    }
}

struct RunsCase {
    int runs[5];
    bool horizontal; // passes finderRunsHorizontalOk
};

TEST(QrFinderRatios, HorizontalRunTest) {
    const RunsCase cases[] = {
        {{4, 4, 12, 4, 4}, true},  // f2 0.4286, outer 0.1429
        {{3, 3, 9, 3, 3}, true},   // any scale
        {{2, 1, 6, 1, 2}, false},  // f1 = f3 = 0.083: two outer runs below 0.09
        {{8, 4, 12, 4, 4}, true},  // one outer run off (0.25) is tolerated
        {{8, 4, 12, 4, 8}, false}, // two are not
        {{4, 4, 6, 4, 4}, false},  // centre 0.27: too thin
        {{2, 2, 14, 2, 2}, false}, // centre 0.64: too thick
        {{13, 4, 12, 4, 4}, false}, // an outer run longer than the centre
        {{0, 0, 0, 0, 0}, false},
    };
    for (const RunsCase &c : cases)
        EXPECT_EQ(finderRunsHorizontalOk(c.runs), c.horizontal)
            << c.runs[0] << " " << c.runs[1] << " " << c.runs[2] << " " << c.runs[3] << " " << c.runs[4];
}

TEST(QrFinderRatios, VerticalRunTestInModules) {
    struct Case {
        int runs[5];
        float module;
        bool ok;
    };
    const Case cases[] = {
        {{4, 4, 12, 4, 4}, 4.0f, true},
        {{4, 4, 24, 4, 4}, 4.0f, true},   // centre 6 modules: the upper limit
        {{4, 4, 25, 4, 4}, 4.0f, false},
        {{4, 4, 6, 4, 4}, 4.0f, true},    // centre 1.5 modules: the lower limit
        {{4, 4, 5, 4, 4}, 4.0f, false},
        {{1, 4, 12, 4, 4}, 4.0f, true},   // one outer run off
        {{1, 1, 12, 4, 4}, 4.0f, false},  // two
        {{4, 4, 12, 4, 13}, 4.0f, false}, // longer than the centre
        {{4, 4, 12, 4, 4}, 0.0f, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(finderRunsVerticalOk(c.runs, c.module), c.ok) << c.runs[2] << " / " << c.module;
}

// ---- Search -----------------------------------------------------------------

TEST(QrFinderSearch, PerfectPatternOfFourPixelModules) {
    GridImage g(60, 60);
    drawFinder(g, 10, 10, 4);
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    ASSERT_EQ(findFinderCandidates(g.image(), candidates, scores), 1);
    const QrFinderCandidate &c = candidates[0];
    // The centre run covers columns and rows 18 to 29.
    EXPECT_EQ(c.centre.x, 23);
    EXPECT_EQ(c.centre.y, 23);
    EXPECT_EQ(c.top.x, 23);
    EXPECT_EQ(c.top.y, 10);
    EXPECT_EQ(c.bottom.y, 37);
    EXPECT_EQ(c.left.x, 10);
    EXPECT_EQ(c.left.y, 23);
    EXPECT_EQ(c.right.x, 38); // the first column after the pattern
    // Rows 18, 20, ..., 28 cross the centre run.
    EXPECT_EQ(scores[0], 6);
}

TEST(QrFinderSearch, ScoreCountsTheRowsThatSawThePattern) {
    GridImage g(60, 64);
    drawFinder(g, 10, 10, 4, 14); // core rows 18 to 31: seven even rows
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    ASSERT_EQ(findFinderCandidates(g.image(), candidates, scores), 1);
    EXPECT_EQ(scores[0], 7);
}

// The vertical runs may reach six modules and no more: the walks stop at a
// run past that, and a core of exactly six modules must still be found,
// its length counted over both walks from the row that saw it.
TEST(QrFinderSearch, CoreOfSixModulesIsTheTallestFound) {
    for (const auto &[coreRows, found] : {std::pair{24, 1}, std::pair{25, 0}}) {
        SCOPED_TRACE(testing::Message() << "core of " << coreRows << " rows");
        GridImage g(60, 80);
        drawFinder(g, 10, 10, 4, coreRows);
        QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
        int32_t scores[QR_MAX_FINDER_CANDIDATES];
        EXPECT_EQ(findFinderCandidates(g.image(), candidates, scores), found);
    }
}

// Run positions are 16-bit: a crop wider than UINT16_MAX is refused
// rather than searched with wrapped columns; one of UINT16_MAX is searched.
TEST(QrFinderSearch, CropSidesUpTo16Bits) {
    for (const auto &[width, found] : {std::pair{65535, 1}, std::pair{65600, 0}}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        GridImage g(width, 40);
        drawFinder(g, width - 40, 6, 4);
        QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
        int32_t scores[QR_MAX_FINDER_CANDIDATES];
        ASSERT_EQ(findFinderCandidates(g.image(), candidates, scores), found);
        if (found == 1) {
            EXPECT_EQ(candidates[0].centre.x, width - 40 + 13);
        }
    }
}

TEST(QrFinderSearch, CropsTooLowOrWithoutPatternsGiveNothing) {
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    GridImage low = GridImage::fromRows({"..................................",
                                         ".#.###.#.....#.#.###.#............",
                                         ".#.###.#.....#.#.###.#............",
                                         ".#.###.#.....#.#.###.#............",
                                         ".#.###.#.....#.#.###.#............",
                                         ".#.###.#.....#.#.###.#............",
                                         ".#.###.#.....#.#.###.#............",
                                         ".................................."});
    EXPECT_EQ(findFinderCandidates(low.image(), candidates, scores), 0);
    // Rows with the ratio but columns without it: a pattern of vertical bars.
    GridImage bars(60, 60);
    for (int y = 5; y < 55; ++y)
        for (int x : {10, 11, 12, 13, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 34, 35, 36, 37})
            bars.set(x, y, GRID_DARK);
    EXPECT_EQ(findFinderCandidates(bars.image(), candidates, scores), 0);
    GridImage white(40, 40);
    EXPECT_EQ(findFinderCandidates(white.image(), candidates, scores), 0);
    EXPECT_EQ(findFinderCandidates(nullptr, candidates, scores), 0);
}

// Eleven patterns: the ten-slot store keeps ten, the wide store all.
TEST(QrFinderSearch, FullStoreReplacesTheWeakest) {
    GridImage g(200, 120);
    for (int i = 0; i < 11; ++i) drawFinder(g, 4 + (i % 6) * 32, 6 + (i / 6) * 50, 3, i == 10 ? 15 : 9);
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES_WIDE];
    int32_t scores[QR_MAX_FINDER_CANDIDATES_WIDE];
    ASSERT_EQ(findFinderCandidates(g.image(), candidates, scores), QR_MAX_FINDER_CANDIDATES);
    // The eleventh pattern fights the first of its row for the weakest slot,
    // each evicting the other, until its taller core is seen alone on the
    // last rows and scores.
    bool eleventh = false;
    for (int i = 0; i < QR_MAX_FINDER_CANDIDATES; ++i)
        if (candidates[i].centre.y > 60) eleventh = eleventh || scores[i] > 1;
    EXPECT_TRUE(eleventh);
    EXPECT_EQ(findFinderCandidatesUpTo(g.image(), candidates, scores, QR_MAX_FINDER_CANDIDATES_WIDE), 11);
    EXPECT_EQ(findFinderCandidatesUpTo(g.image(), candidates, scores, 0), 0);
    EXPECT_EQ(findFinderCandidatesUpTo(g.image(), candidates, scores, QR_MAX_FINDER_CANDIDATES_WIDE + 1), 0);
}

// One pass fills both stores as two searches with those capacities would:
// pages of fake symbols and of noise fill the narrow store and make it evict.
TEST(QrFinderSearch, BothStoresFromOnePassMatchTwoSearches) {
    for (HostileFamily family : {HostileFamily::FakeQrGrid, HostileFamily::Noise, HostileFamily::Checkerboard}) {
        SCOPED_TRACE(hostileFamilyName(family));
        GridImage g(400, 300);
        ImageBuffer *page = g.image();
        for (int32_t module : {1, 2, 3}) {
            paintHostilePage({family, page->width, page->height, page->rowBytes, module, 7}, page->pixels);
            QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES_WIDE];
            int32_t scores[QR_MAX_FINDER_CANDIDATES_WIDE];
            QrFinderStores stores;
            findFinderCandidatesBoth(page, &stores);
            for (bool wide : {false, true}) {
                const int32_t capacity = wide ? QR_MAX_FINDER_CANDIDATES_WIDE : QR_MAX_FINDER_CANDIDATES;
                const int32_t n = findFinderCandidatesUpTo(page, candidates, scores, capacity);
                ASSERT_EQ(wide ? stores.wideCount : stores.narrowCount, n) << "module " << module;
                const QrFinderCandidate *both = wide ? stores.wide : stores.narrow;
                for (int32_t i = 0; i < n; ++i) {
                    EXPECT_EQ((wide ? stores.wideScores : stores.narrowScores)[i], scores[i]);
                    EXPECT_EQ(both[i].centre.x, candidates[i].centre.x);
                    EXPECT_EQ(both[i].centre.y, candidates[i].centre.y);
                    EXPECT_EQ(both[i].top.y, candidates[i].top.y);
                    EXPECT_EQ(both[i].left.x, candidates[i].left.x);
                }
            }
            if (family == HostileFamily::FakeQrGrid) {
                EXPECT_EQ(stores.narrowCount, QR_MAX_FINDER_CANDIDATES);
            }
        }
    }
    QrFinderStores stores;
    stores.narrowCount = stores.wideCount = 5;
    findFinderCandidatesBoth(nullptr, &stores);
    EXPECT_EQ(stores.narrowCount + stores.wideCount, 0);
}

// The row search keeps the vertical runs it measured on each column, and a
// later row inside the same centre run takes them from there. Without the
// memory for them (the search's one allocation refused) every profile is
// walked: both ways must find the same candidates with the same scores and
// tally the same patterns, on pages where the runs of neighbouring columns
// and rows differ in every way.
TEST(QrFinderSearch, KeptColumnProfilesChangeNothing) {
    const HostileCase pages[] = {{HostileFamily::FakeQrGrid, 2}, {HostileFamily::FakeQrGrid, 3},
                                 {HostileFamily::Noise, 1},      {HostileFamily::Noise, 2},
                                 {HostileFamily::Noise, 3},      {HostileFamily::LShapeGrid, 2},
                                 {HostileFamily::Checkerboard, 3}};
    for (const HostileCase &p : pages) {
        SCOPED_TRACE(std::string(hostileFamilyName(p.family)) + " module " + std::to_string(p.module));
        // Patterns of several sizes, one on the bottom border, one with
        // a short core, and a light slanted line, among the page's own shapes.
        GridImage g = pageWithFinders(p, 300, 240, 11, {{20, 20, 5, 0}, {200, 30, 3, 14}, {100, 219, 3, 0}});
        ImageBuffer *page = g.image();
        for (int y = 120; y < 150; ++y) g.set(60 + (y - 120) / 3, y, GRID_LIGHT);
        QrFinderStores kept, walked;
        QrFinderTally keptTally[2], walkedTally[2];
        findFinderCandidatesBoth(page, &kept);
        tallyFinderPatterns(page, 7, 3, keptTally);
        setAllocationFailure(1);
        findFinderCandidatesBoth(page, &walked);
        setAllocationFailure(1);
        tallyFinderPatterns(page, 7, 3, walkedTally);
        setAllocationFailure(0);
        ASSERT_EQ(kept.narrowCount, walked.narrowCount);
        ASSERT_EQ(kept.wideCount, walked.wideCount);
        for (int32_t i = 0; i < kept.wideCount; ++i) {
            EXPECT_EQ(kept.wideScores[i], walked.wideScores[i]);
            EXPECT_EQ(kept.wide[i].centre.x, walked.wide[i].centre.x);
            EXPECT_EQ(kept.wide[i].centre.y, walked.wide[i].centre.y);
            EXPECT_EQ(kept.wide[i].top.y, walked.wide[i].top.y);
            EXPECT_EQ(kept.wide[i].bottom.y, walked.wide[i].bottom.y);
        }
        for (int32_t i = 0; i < kept.narrowCount; ++i) EXPECT_EQ(kept.narrowScores[i], walked.narrowScores[i]);
        for (int32_t t = 0; t < 2; ++t) {
            EXPECT_EQ(keptTally[t].patterns, walkedTally[t].patterns);
            EXPECT_EQ(keptTally[t].seenOnMinRows, walkedTally[t].seenOnMinRows);
        }
    }
}

// The tolerant scan walks single-channel rows from one change of value to
// the next and other rows pixel by pixel; both must see the same runs. The
// same content as the first channel of a three-channel image takes the
// pixel walk. Pages include patterns at the left border (a row starting
// dark), cut by the right border, light pixels of two values, and both
// polarities; the wide ones are scanned on every second line, their columns
// copied two pixels apart.
TEST(QrFinderScan, RowWalkByChangesMatchesThePixelWalk) {
    struct Page {
        const char *name;
        HostileFamily family;
        int32_t module;
        int32_t width, height;
    };
    const Page pages[] = {{"fake symbols", HostileFamily::FakeQrGrid, 2, 333, 250},
                          {"fake symbols", HostileFamily::FakeQrGrid, 3, 333, 250},
                          {"noise", HostileFamily::Noise, 1, 333, 250},
                          {"checkerboard", HostileFamily::Checkerboard, 2, 333, 250},
                          {"wide fake symbols", HostileFamily::FakeQrGrid, 3, 701, 205},
                          {"wide noise", HostileFamily::Noise, 2, 701, 205}};
    for (const Page &p : pages) {
        SCOPED_TRACE(std::string(p.name) + " module " + std::to_string(p.module));
        GridImage g(p.width, p.height);
        ImageBuffer *grey = g.image();
        paintHostilePage({p.family, grey->width, grey->height, grey->rowBytes, p.module, 3}, grey->pixels);
        drawFinder(g, 0, 100, 4);   // from column 0
        drawFinder(g, p.width - 13, 150, 4); // cut by the right border
        for (int y = 0; y < g.height; y += 7)
            for (int x = y % 5; x < g.width; x += 11)
                if (g.pixels[static_cast<size_t>(y) * g.width + x] == GRID_LIGHT) g.set(x, y, 200);
        ImageHolder rgb;
        ASSERT_EQ(rgb.create(), STATUS_OK);
        ASSERT_EQ(imageAllocate(rgb.get(), g.width, g.height, PIXEL_RGB, SAMPLE_U8), STATUS_OK);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.get()->pixels[static_cast<size_t>(y) * rgb.get()->rowBytes + 3 * x + c] =
                        g.pixels[static_cast<size_t>(y) * g.width + x];
        for (bool lightOnDark : {false, true}) {
            QrScannedFinder fast[QR_MAX_SCANNED_FINDERS], slow[QR_MAX_SCANNED_FINDERS];
            const int32_t n = scanFinderPatterns(grey, fast, QR_MAX_SCANNED_FINDERS, lightOnDark);
            ASSERT_EQ(scanFinderPatterns(rgb.get(), slow, QR_MAX_SCANNED_FINDERS, lightOnDark), n);
            if (!lightOnDark && p.family == HostileFamily::FakeQrGrid) {
                EXPECT_GE(n, 3);
            }
            expectSameScan(fast, slow, n);
        }
    }
}

// The tolerant scan keeps the runs each check across the lines measured on
// its column, and a later line through the same centre run takes them.
// With the memory for them refused (the row pass's allocation is the
// scan's first, the column pass's the second) every check walks: all three
// must find the same patterns, on pages where neighbouring lines differ.
TEST(QrFinderScan, KeptLineProfilesChangeNothing) {
    const HostileCase pages[] = {{HostileFamily::FakeQrGrid, 2}, {HostileFamily::FakeQrGrid, 3},
                                 {HostileFamily::Noise, 1},      {HostileFamily::Noise, 2},
                                 {HostileFamily::Noise, 3},      {HostileFamily::LShapeGrid, 3}};
    for (const HostileCase &p : pages) {
        SCOPED_TRACE(std::string(hostileFamilyName(p.family)) + " module " + std::to_string(p.module));
        GridImage g = pageWithFinders(p, 260, 230, 5, {{10, 10, 6, 0}, {200, 12, 5, 12}, {12, 190, 4, 0}});
        ImageBuffer *page = g.image();
        for (bool lightOnDark : {false, true}) {
            QrScannedFinder kept[QR_MAX_SCANNED_FINDERS];
            const int32_t n = scanFinderPatterns(page, kept, QR_MAX_SCANNED_FINDERS, lightOnDark);
            for (long refused : {1L, 2L}) {
                QrScannedFinder walked[QR_MAX_SCANNED_FINDERS];
                setAllocationFailure(refused);
                const int32_t m = scanFinderPatterns(page, walked, QR_MAX_SCANNED_FINDERS, lightOnDark);
                setAllocationFailure(0);
                ASSERT_EQ(m, n) << "allocation " << refused << " refused";
                expectSameScan(walked, kept, n);
            }
            if (!lightOnDark) {
                EXPECT_GE(n, 3);
            }
        }
    }
}

// Two minimum widths in one walk give what two scans give: on pages where
// the wide list sees fewer clear patterns than the narrow one (the small
// patterns are narrower than its minimum), so that only one of them walks
// the columns, and on pages where both do; both polarities.
TEST(QrFinderScan, TwoWidthsInOneWalkMatchTwoScans) {
    const HostileCase pages[] = {{HostileFamily::FakeQrGrid, 2}, {HostileFamily::Noise, 1},
                                 {HostileFamily::Noise, 3}, {HostileFamily::Checkerboard, 2}};
    for (const HostileCase &p : pages)
        for (int32_t small : {1, 3}) {
            SCOPED_TRACE(std::string(hostileFamilyName(p.family)) + " module " + std::to_string(p.module) +
                         ", small patterns of module " + std::to_string(small));
            GridImage g = pageWithFinders(p, 300, 260, 9,
                                          {{10, 10, small, 0}, {200, 12, small, 0}, {12, 190, small, 0},
                                           {120, 120, 4, 0}});
            for (bool lightOnDark : {false, true}) {
                QrScannedPair pair;
                pair.wideWidth = 14;
                pair.narrowWidth = 7;
                scanFinderPatternsTwice(g.image(), lightOnDark, &pair);
                QrScannedFinder wide[QR_MAX_SCANNED_FINDERS], narrow[QR_MAX_SCANNED_FINDERS];
                ASSERT_EQ(pair.wideCount, scanFinderPatterns(g.image(), wide, QR_MAX_SCANNED_FINDERS, lightOnDark, 14));
                ASSERT_EQ(pair.narrowCount,
                          scanFinderPatterns(g.image(), narrow, QR_MAX_SCANNED_FINDERS, lightOnDark, 7));
                expectSameScan(pair.wide, wide, pair.wideCount);
                expectSameScan(pair.narrow, narrow, pair.narrowCount);
                if (!lightOnDark) {
                    EXPECT_GE(pair.narrowCount, 3);
                }
            }
        }
    QrScannedPair pair;
    pair.wideCount = pair.narrowCount = 5;
    scanFinderPatternsTwice(nullptr, false, &pair);
    EXPECT_EQ(pair.wideCount + pair.narrowCount, 0);
}

// A narrow list the caller does not want, told once the rows have decided
// the wide one (it walks no columns), is not made; one it wants, or one
// whose wide list walks the columns, is what the plain scan gives.
TEST(QrFinderScan, NarrowListOnlyWhenTheWideOneWantsIt) {
    struct Case {
        const char *name;
        int32_t wideModule; // the big pattern's module: 4 passes the wide width, 1 does not
        int32_t bigPatterns; // how many of them: three take the columns
        bool wanted;
        bool made;
    };
    const Case cases[] = {{"one wide pattern, refused", 4, 1, false, false},
                          {"one wide pattern, wanted", 4, 1, true, true},
                          {"three wide patterns walk the columns", 4, 3, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GridImage g(320, 280);
        drawFinder(g, 10, 10, 1);
        drawFinder(g, 40, 10, 1);
        drawFinder(g, 10, 40, 1);
        const int xs[3] = {120, 220, 120}, ys[3] = {120, 120, 210};
        for (int i = 0; i < c.bigPatterns; ++i) drawFinder(g, xs[i], ys[i], c.wideModule);
        QrScannedPair pair;
        pair.narrowWanted = c.wanted ? [](const QrScannedFinder *, int32_t) { return true; }
                                     : [](const QrScannedFinder *, int32_t) { return false; };
        scanFinderPatternsTwice(g.image(), false, &pair);
        QrScannedFinder wide[QR_MAX_SCANNED_FINDERS], narrow[QR_MAX_SCANNED_FINDERS];
        ASSERT_EQ(pair.wideCount, scanFinderPatterns(g.image(), wide, QR_MAX_SCANNED_FINDERS, false, 14));
        expectSameScan(pair.wide, wide, pair.wideCount);
        EXPECT_EQ(pair.wideCount, c.bigPatterns);
        EXPECT_EQ(pair.narrowMade, c.made);
        if (c.made) {
            ASSERT_EQ(pair.narrowCount, scanFinderPatterns(g.image(), narrow, QR_MAX_SCANNED_FINDERS, false, 7));
            expectSameScan(pair.narrow, narrow, pair.narrowCount);
            EXPECT_EQ(pair.narrowCount, 3 + c.bigPatterns);
        } else {
            EXPECT_EQ(pair.narrowCount, 0);
        }
    }
}

// The whole-image reader takes the scan for light patterns made on the crop
// for the crop inverted: on a crop of two levels it finds the dark patterns
// of the inversion.
TEST(QrFinderScan, LightPatternsAreTheDarkOnesOfTheInversion) {
    GridImage g = pageWithFinders({HostileFamily::FakeQrGrid, 3}, 280, 240, 4, {{20, 20, 4, 0}, {200, 30, 3, 0}});
    GridImage inverted(g.width, g.height);
    for (size_t i = 0; i < g.pixels.size(); ++i) inverted.pixels[i] = static_cast<uint8_t>(255 - g.pixels[i]);
    QrScannedFinder light[QR_MAX_SCANNED_FINDERS], dark[QR_MAX_SCANNED_FINDERS];
    const int32_t n = scanFinderPatterns(g.image(), light, QR_MAX_SCANNED_FINDERS, true);
    ASSERT_EQ(scanFinderPatterns(inverted.image(), dark, QR_MAX_SCANNED_FINDERS, false), n);
    EXPECT_GT(n, 0);
    expectSameScan(light, dark, n);
}

// ---- Choice of three ----------------------------------------------------------

QrFinderCandidate at(int x, int y) {
    QrFinderCandidate c{};
    c.centre = {x, y};
    return c;
}

TEST(QrFinderChoice, ThirdByScoreOrByShape) {
    // A and B on the top edge; the right-angle partner at (0, 100).
    const QrFinderCandidate candidates[4] = {at(0, 0), at(100, 0), at(60, 40), at(0, 100)};
    struct Case {
        int scores[4];
        int third;
    };
    const Case cases[] = {
        {{9, 8, 3, 1}, 3}, // 3 - 1 < 5: the better right isosceles triangle wins
        {{9, 8, 7, 1}, 2}, // 7 - 1 >= 5: the score decides
        {{9, 8, 1, 3}, 3}, // the ranking follows the scores, not the order
        {{9, 8, 3, 0}, 2}, // no fourth candidate
    };
    for (const Case &c : cases) {
        int32_t chosen[3];
        ASSERT_TRUE(chooseFinderTriple(candidates, c.scores, 4, chosen));
        EXPECT_EQ(chosen[0], 0);
        EXPECT_EQ(chosen[1], 1);
        EXPECT_EQ(chosen[2], c.third) << c.scores[2] << " " << c.scores[3];
    }
}

TEST(QrFinderChoice, TiesGoToTheFirstAndThreePositiveScoresAreNeeded) {
    const QrFinderCandidate candidates[4] = {at(0, 0), at(100, 0), at(0, 100), at(100, 100)};
    const int32_t tied[4] = {5, 5, 5, 5};
    int32_t chosen[3];
    ASSERT_TRUE(chooseFinderTriple(candidates, tied, 4, chosen));
    EXPECT_EQ(chosen[0], 0);
    EXPECT_EQ(chosen[1], 1);
    const int32_t two[4] = {5, 0, 5, 0};
    EXPECT_FALSE(chooseFinderTriple(candidates, two, 4, chosen));
    EXPECT_FALSE(chooseFinderTriple(candidates, tied, 2, chosen));
}

TEST(QrFinderChoice, TriangleErrorIsZeroForRightIsosceles) {
    EXPECT_NEAR(finderTriangleError({0, 0}, {100, 0}, {0, 100}), 0.42f, 0.01f); // L = 141 after truncation
    EXPECT_GT(finderTriangleError({0, 0}, {100, 0}, {50, 87}), 40.0f);          // equilateral
    EXPECT_GT(finderTriangleError({0, 0}, {100, 0}, {200, 0}), 50.0f);          // in a row
}

// ---- Orientation --------------------------------------------------------------

#if VYKO_HAVE_ZINT

struct FoundThree {
    QrFinderCandidate three[3];
    bool ok = false;
};

FoundThree findThree(const GridImage &g) {
    FoundThree out;
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    const int32_t n = findFinderCandidates(g.image(), candidates, scores);
    int32_t chosen[3];
    if (n < 3 || !chooseFinderTriple(candidates, scores, n, chosen)) return out;
    for (int i = 0; i < 3; ++i) out.three[i] = candidates[chosen[i]];
    out.ok = true;
    return out;
}

// In an upright symbol the clear tangents are the corner with the x-axis
// pattern on top and the corner with the y-axis pattern on the left.
TEST(QrOrientation, CornerPatternAndAxesOfEachQuarterTurn) {
    const RenderedQr symbol = renderQrCrop("orientation", 2, 4);
    const double span = (symbol.size - 7) * symbol.module; // between finder centres
    const double tlX = symbol.centreX(3), tlY = symbol.centreY(3);
    for (int turns = 0; turns < 4; ++turns) {
        const GridImage g = turned(symbol.crop, turns);
        const FoundThree found = findThree(g);
        ASSERT_TRUE(found.ok) << turns;
        QrOrientation o{};
        ASSERT_TRUE(orientFinders(g.image(), found.three, &o)) << turns;
        // Where the symbol's own corner pattern went (rotate90 maps (x, y)
        // of a quarter turn to (y, width - 1 - x)).
        double x = tlX, y = tlY, w = symbol.crop.width;
        for (int t = 0; t < turns; ++t) {
            const double nx = y, ny = w - x;
            x = nx;
            y = ny;
        }
        EXPECT_NEAR(o.tlCentre.x, x, 2.0) << turns;
        EXPECT_NEAR(o.tlCentre.y, y, 2.0) << turns;
        // Quarter turns counterclockwise on screen turn the axes by -90 degrees.
        const double expectedX = -turns * M_PI / 2;
        EXPECT_NEAR(std::remainder(o.axisX - expectedX, 2 * M_PI), 0.0, 0.05) << turns;
        EXPECT_NEAR(std::remainder(o.axisY - (expectedX + M_PI / 2), 2 * M_PI), 0.0, 0.05) << turns;
        EXPECT_NEAR(std::hypot(o.trCentre.x - o.tlCentre.x, o.trCentre.y - o.tlCentre.y), span, 2.0);
    }
}

#endif

// Three patterns in a row with nothing around them: every tangent is clear,
// so no pattern has the most and the orientation fails; their shape is no
// right angle either.
TEST(QrOrientation, TiedTangentsFail) {
    GridImage g(160, 60);
    drawFinder(g, 10, 15, 4);
    drawFinder(g, 60, 15, 4);
    drawFinder(g, 110, 15, 4);
    QrFinderCandidate candidates[QR_MAX_FINDER_CANDIDATES];
    int32_t scores[QR_MAX_FINDER_CANDIDATES];
    ASSERT_EQ(findFinderCandidates(g.image(), candidates, scores), 3);
    QrOrientation o{};
    EXPECT_FALSE(orientFinders(g.image(), candidates, &o));
    EXPECT_FALSE(orientFindersByShape(candidates, &o));
}

TEST(QrOrientation, ShapeAloneFindsTheRightAngle) {
    QrFinderCandidate three[3] = {at(100, 0), at(0, 100), at(0, 0)};
    QrOrientation o{};
    ASSERT_TRUE(orientFindersByShape(three, &o));
    EXPECT_EQ(o.tlCentre.x, 0);
    EXPECT_EQ(o.tlCentre.y, 0);
    EXPECT_EQ(o.trCentre.x, 100); // turning (100, 0) by +90 degrees reaches (0, 100)
    EXPECT_EQ(o.blCentre.y, 100);
    EXPECT_NEAR(o.axisX, 0.0f, 1e-6f);
    EXPECT_NEAR(o.axisY, static_cast<float>(M_PI / 2), 1e-6f);
    // Mirrored order: the same corner, the two others exchanged.
    QrFinderCandidate mirrored[3] = {at(0, 100), at(0, 0), at(100, 0)};
    ASSERT_TRUE(orientFindersByShape(mirrored, &o));
    EXPECT_EQ(o.trCentre.x, 100);
    EXPECT_EQ(o.blCentre.y, 100);
}

// ---- Rings and grids ------------------------------------------------------------

TEST(QrFinderRing, ModuleCentresAlongTheFourHalfAxes) {
    GridImage g(60, 60);
    drawFinder(g, 10, 10, 4); // modules 10-13, 14-17, ..., 34-37
    FinderGrid grid{};
    ASSERT_TRUE(measureFinderRing(g.image(), {23, 23}, 0.0f, static_cast<float>(M_PI / 2), &grid));
    struct Expect {
        int r, c, x, y;
    };
    const Expect expected[] = {{3, 0, 12, 23}, {3, 1, 16, 23}, {3, 5, 32, 23}, {3, 6, 36, 23}, {0, 3, 23, 12},
                               {1, 3, 23, 16}, {5, 3, 23, 32}, {6, 3, 23, 36}, {3, 3, 23, 23}};
    for (const Expect &e : expected) {
        EXPECT_EQ(grid.at[e.r][e.c].x, e.x) << e.r << "," << e.c;
        EXPECT_EQ(grid.at[e.r][e.c].y, e.y) << e.r << "," << e.c;
    }
    // From inside a dark field no ray meets three runs.
    GridImage dark(30, 30, GRID_DARK);
    EXPECT_FALSE(measureFinderRing(dark.image(), {15, 15}, 0.0f, 1.5707964f, &grid));
}

#if VYKO_HAVE_ZINT

TEST(QrFinderGrid, OuterColumnsAndRowsLieOnModuleCentres) {
    const RenderedQr symbol = renderQrCrop("grid", 3, 5);
    const FoundThree found = findThree(symbol.crop);
    ASSERT_TRUE(found.ok);
    QrOrientation o{};
    ASSERT_TRUE(orientFinders(symbol.crop.image(), found.three, &o));
    FinderGrid tl{}, tr{}, bl{};
    ASSERT_TRUE(measureFinderRing(symbol.crop.image(), o.tlCentre, o.axisX, o.axisY, &tl));
    ASSERT_TRUE(measureFinderRing(symbol.crop.image(), o.trCentre, o.axisX, o.axisY, &tr));
    ASSERT_TRUE(measureFinderRing(symbol.crop.image(), o.blCentre, o.axisX, o.axisY, &bl));
    ASSERT_TRUE(measureFinderColumns(symbol.crop.image(), o.axisY, &tl, &bl));
    ASSERT_TRUE(measureFinderRows(symbol.crop.image(), o.axisX, tl, &tr));
    const int n = symbol.size;
    auto expectAt = [&](const FinderGrid &grid, int r, int c, int row0, int col0) {
        EXPECT_NEAR(grid.at[r][c].x, symbol.centreX(col0 + c), 1.5) << "module " << row0 + r << "," << col0 + c;
        EXPECT_NEAR(grid.at[r][c].y, symbol.centreY(row0 + r), 1.5) << "module " << row0 + r << "," << col0 + c;
    };
    for (int j = 0; j < 7; ++j) {
        expectAt(tl, j, 0, 0, 0);
        expectAt(tl, j, 6, 0, 0);
        expectAt(bl, j, 0, n - 7, 0);
        expectAt(bl, j, 6, n - 7, 0);
        expectAt(tr, 0, j, 0, n - 7);
        expectAt(tr, 6, j, 0, n - 7);
    }
}

#endif

} // namespace

// ---- Tolerant scan ------------------------------------------------------------

// Two of three patterns carry a speck of light in their lower ring on the
// column through their centre, where every row through the pattern is
// checked: the rows must still find them (and so show the two clear
// patterns that let the columns be scanned), as at any turn or mirror
// image that keeps the speck on that column.
TEST(QrFinderScan, SpeckOnTheCentreColumnLosesNoPattern) {
    constexpr int M = 6, SIDE = 7 * M;
    const int origins[3][2] = {{20, 20}, {150, 20}, {20, 150}};
    GridImage g(220, 220);
    for (const auto &o : origins) drawFinder(g, o[0], o[1], M);
    // In the ring's second row, so that the ring's run along the column is
    // cut to one pixel; two pixels wide, so that the checked column meets
    // it at either turn.
    for (int i = 0; i < 2; ++i)
        for (int dx : {-1, 0}) g.set(origins[i][0] + SIDE / 2 + dx, origins[i][1] + SIDE - M + 1, GRID_LIGHT);
    GridImage half(g.width, g.height);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) half.set(g.width - 1 - x, g.height - 1 - y, g.at(x, y));
    for (int turns : {0, 2}) {
        const GridImage &image = turns == 0 ? g : half;
        QrScannedFinder found[QR_MAX_SCANNED_FINDERS];
        const int32_t count = scanFinderPatterns(image.image(), found, QR_MAX_SCANNED_FINDERS);
        int clear = 0;
        for (const auto &o : origins) {
            double cx = o[0] + SIDE / 2.0, cy = o[1] + SIDE / 2.0;
            if (turns == 2) {
                cx = g.width - cx;
                cy = g.height - cy;
            }
            for (int32_t k = 0; k < count; ++k)
                if (std::fabs(found[k].x - cx) < 2 && std::fabs(found[k].y - cy) < 2 && found[k].rows >= 3) {
                    ++clear;
                    break;
                }
        }
        EXPECT_EQ(clear, 3) << "turned " << 90 * turns;
    }
}

// A pattern against the top or left border: its outer dark ring may end
// there, whole or cut, on the rows and on the checks across them; one whose
// light ring meets the border shows no pattern.
TEST(QrFinderScan, OuterRingMayEndAtTheTopOrLeftBorder) {
    constexpr int M = 4, SIDE = 7 * M, PAD = 2 * M, VIEW = 80;
    const struct {
        const char *name;
        int x0, y0; // the pattern's top-left corner in the view
        bool found;
    } cases[] = {
        {"left border", 0, 30, true},         {"top border", 30, 0, true},
        {"corner", 0, 0, true},               {"ring cut on the left", -2, 30, true},
        {"ring cut on top", 30, -2, true},    {"ring cut on both", -1, -2, true},
        {"ring gone on the left", -M, 30, false}, {"ring gone on top", 30, -M, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GridImage page(VIEW + PAD, VIEW + PAD);
        drawFinder(page, PAD + c.x0, PAD + c.y0, M);
        GridImage view(VIEW, VIEW);
        for (int y = 0; y < VIEW; ++y)
            for (int x = 0; x < VIEW; ++x) view.set(x, y, page.at(PAD + x, PAD + y));
        QrScannedFinder found[QR_MAX_SCANNED_FINDERS];
        const int32_t count = scanFinderPatterns(view.image(), found, QR_MAX_SCANNED_FINDERS);
        const double cx = c.x0 + SIDE / 2.0, cy = c.y0 + SIDE / 2.0;
        bool seen = false;
        for (int32_t k = 0; k < count; ++k)
            seen = seen || (std::fabs(found[k].x - cx) < 1.5 && std::fabs(found[k].y - cy) < 1.5 && found[k].rows >= 3);
        EXPECT_EQ(seen, c.found);
    }
}
