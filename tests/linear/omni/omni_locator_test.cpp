// The omnidirectional locator: the row schedule, bars along a row, the
// column strips, the bar ring and the region records at their limits, the
// line tokenizer, and rotated symbols (upright bars for the row pass, lying
// bars for the column pass) found end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "api/driver.h"
#include "api/symbol_sink.h"
#include "core/memory.h"
#include "core/results.h"
#include "image/image.h"
#include "linear/omni/omni_internal.h"
#include "linear/omni/omni_locator.h"
#include "support/render.h"

using namespace vyko;
using namespace vyko::test;

namespace {

// ---- Rows and bars ------------------------------------------------------------------

std::vector<int32_t> visitedRows(int32_t rowStep, int32_t count) {
    std::vector<int32_t> rows;
    for (OmniRowSchedule s = omniRowScheduleStart(rowStep); static_cast<int32_t>(rows.size()) < count;
         omniRowScheduleAdvance(s))
        rows.push_back(s.row);
    return rows;
}

// A bar ring over a buffer of its own.
struct TestRing {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(OMNI_BAR_RING_BYTES);
    OmniBarRing ring{};
    TestRing() { omniRingReset(ring, buffer.data()); }
};

struct Bar {
    int x, width;
    bool operator==(const Bar &) const = default;
};

// The bar count of one row appended to the ring, which must have room.
int32_t extract(const uint8_t *row, const uint8_t *above, const uint8_t *below, int32_t width, OmniBarRing &ring) {
    int32_t bars = -1;
    EXPECT_EQ(omniExtractBars(row, above, below, width, OMNI_DEFAULT_PARAMETERS, ring, bars), STATUS_OK);
    return bars;
}

// The bars of a row whose neighbouring rows are `neighbours` everywhere.
std::vector<Bar> barsOf(const std::vector<uint8_t> &row, uint8_t neighbours = 0) {
    TestRing t;
    std::vector<uint8_t> around(row.size(), neighbours);
    int32_t n = extract(row.data(), around.data(), around.data(), static_cast<int32_t>(row.size()), t.ring);
    std::vector<Bar> bars;
    for (int32_t i = 0; i < n; ++i) bars.push_back({omniBar(t.ring, i)[0], omniBar(t.ring, i)[1]});
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(omniBar(t.ring, i)[2], OMNI_NONE);
    return bars;
}

// A light row with dark runs painted in.
std::vector<uint8_t> rowWith(int width, std::initializer_list<Bar> dark, uint8_t level = 0, uint8_t light = 255) {
    std::vector<uint8_t> row(static_cast<size_t>(width), light);
    for (const Bar &b : dark)
        for (int x = b.x; x < b.x + b.width; ++x) row[static_cast<size_t>(x)] = level;
    return row;
}

// ---- Tokens ---------------------------------------------------------------------------

// Samples of alternating runs (first light) of the given widths in samples,
// 0 and 255, optionally blurred with a Gaussian of sigma samples.
std::vector<float> profileOf(const std::vector<int> &runs, double sigma = 0) {
    std::vector<float> v;
    bool light = true;
    for (int run : runs) {
        v.insert(v.end(), static_cast<size_t>(run), light ? 255.0f : 0.0f);
        light = !light;
    }
    if (sigma <= 0) return v;
    std::vector<float> out(v.size());
    int reach = static_cast<int>(std::ceil(3 * sigma));
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
        double sum = 0, weight = 0;
        for (int d = -reach; d <= reach; ++d) {
            int j = std::clamp(i + d, 0, static_cast<int>(v.size()) - 1);
            double w = std::exp(-0.5 * d * d / (sigma * sigma));
            sum += w * v[static_cast<size_t>(j)];
            weight += w;
        }
        out[static_cast<size_t>(i)] = static_cast<float>(sum / weight);
    }
    return out;
}

std::vector<ScanToken> tokenize(const std::vector<float> &v, int32_t stepMilli) {
    std::vector<ScanToken> tokens(v.size() + 1);
    std::vector<int32_t> scratch(v.size());
    int32_t n = omniTokenizeProfile(v.data(), static_cast<int32_t>(v.size()), stepMilli, tokens.data(),
                                    static_cast<int32_t>(tokens.size()), scratch.data());
    tokens.resize(static_cast<size_t>(n));
    return tokens;
}

// ---- A test image described and a sink, as the driver hands them over ------------------

struct OmniFixture : ::testing::Test {
    ScopedHandle handle;
    ImageHolder wrapped;
    GreyImage image;
    ImageDescription scanned{};
    LinearSinkState sinkState{handle.context(), scanned, nullptr};

    void SetUp() override {
        setCallback(handle);
        ASSERT_EQ(handle.set(VYKO_PROP_CODE128_ENABLE, 1), VYKO_STATUS_OK);
    }
    void TearDown() override {
        DecoderContext &c = context();
        c.omniActive = 0;
        resultListClear(c);
    }
    DecoderContext &context() const { return handle.context(); }
    OmniWorkArea &work() const { return *context().omniWork; }

    void describe(GreyImage picture) {
        image = std::move(picture);
        ASSERT_GE(wrapped.create(), 0);
        ASSERT_GE(imageWrap(wrapped.get(), image.width, image.height, PIXEL_GREY, SAMPLE_U8, image.width,
                            image.pixels.data()),
                  0);
        resultListClear(context());
        scanned = *context().image;
        describeInto(scanned, wrapped.get());
        scanned.resolutionX = scanned.resolutionY = 200;
        context().resultCount = 0;
        context().omniActive = 1;
    }
    StatusCode run() { return runOmnidirectional(context(), scanned, linearSink(sinkState)); }
    StatusCode runWithoutMapping() { return runLocator(context(), scanned, linearSink(sinkState)); }
};

// Vertical stripes: `bars` one-pixel bars, `gap` light pixels between groups.
GreyImage stripeTexture(int width, int height, int barsPerGroup, int gap) {
    GreyImage page = blankPage(width, height);
    for (int x = 2, inGroup = 0; x < width - 2; x += 2) {
        for (int y = 0; y < height; ++y) page.set(x, y, 0);
        if (++inGroup == barsPerGroup) {
            inGroup = 0;
            x += gap - 1;
        }
    }
    return page;
}

// Lines of "words": short dark strokes of random width and height, as print.
GreyImage textPage(int width, int height, uint64_t seed) {
    GreyImage page = blankPage(width, height);
    uint64_t s = seed;
    auto next = [&s](int n) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((s >> 33) % static_cast<uint64_t>(n));
    };
    for (int top = 10; top + 16 < height; top += 18) {
        for (int x = 10; x < width - 20; x += 6 + next(6)) {
            for (int letters = 2 + next(8); letters > 0 && x < width - 10; --letters) {
                int w = 1 + next(3), h = 8 + next(6), y0 = top + next(4);
                for (int y = y0; y < y0 + h; ++y)
                    for (int xx = x; xx < x + w; ++xx) page.set(xx, y, 20);
                if (next(3) == 0)
                    for (int xx = x; xx < std::min(x + 6, width); ++xx) page.set(xx, y0 + h / 2, 20);
                x += w + 2 + next(3);
            }
        }
    }
    return page;
}

// The scanline passes stood in by one that finds nothing, so that whatever a
// decode reports comes from the locator.
struct LocatorOnly : ::testing::Test {
    DecodePasses saved = decodePasses();
    void SetUp() override {
        decodePasses().scanNextLinearSymbol = [](DecoderContext &, ImageDescription &, uint8_t *, int32_t,
                                                 DecodedSymbol &) { return STATUS_FAILED; };
    }
    void TearDown() override { decodePasses() = saved; }
};

const std::vector<uint32_t> LINEAR_ENABLES = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_EAN_ENABLE, VYKO_PROP_CODE39_ENABLE,
                                              VYKO_PROP_ITF_ENABLE, VYKO_PROP_CODABAR_ENABLE};

#if VYKO_HAVE_ZINT

struct SymbolCase {
    const char *name;
    int zint;
    const char *data;
    uint32_t enable;
    uint32_t symbology; // low 16 bits of the result's
    const char *expected;
};

const SymbolCase CODE128 = {"Code128", BARCODE_CODE128, "Omni-128 x", VYKO_PROP_CODE128_ENABLE,
                            VYKO_SYMBOLOGY_CODE128, "Omni-128 x"};
const SymbolCase EAN13 = {"Ean13", BARCODE_EANX, "590123412345", VYKO_PROP_EAN_ENABLE, VYKO_SYMBOLOGY_EAN_UPC,
                          "590123412345"};
const SymbolCase CODE39 = {"Code39", BARCODE_CODE39, "OMNI-39", VYKO_PROP_CODE39_ENABLE, VYKO_SYMBOLOGY_CODE39,
                           "OMNI-39"};
const SymbolCase ITF = {"Itf", BARCODE_C25INTER, "12345678", VYKO_PROP_ITF_ENABLE, VYKO_SYMBOLOGY_ITF, "12345678"};
const SymbolCase CODABAR = {"Codabar", BARCODE_CODABAR, "A40156B", VYKO_PROP_CODABAR_ENABLE,
                            VYKO_SYMBOLOGY_CODABAR, "40156"};

struct Placement {
    double degrees = 0;
    double module = 2.0;
    int x = -1, y = -1; // top-left of the rotated symbol on the page; -1 centres it
    int noise = 0;
    double blur = 0;
};

// A symbol's corners (quiet zone excluded) on the page, in pixel-centre
// coordinates: top-left, top-right, bottom-left, bottom-right as it reads.
struct Quad {
    PointD p[4];
};

Quad placeSymbol(GreyImage &page, const SymbolCase &c, const Placement &at) {
    RenderOptions options;
    options.moduleSize = at.module;
    RenderInfo info;
    GreyImage symbol = renderSymbol(c.zint, c.data, options, &info);
    EXPECT_FALSE(symbol.empty()) << info.error;
    GreyImage rotated = rotateBilinear(blur(symbol, at.blur), at.degrees);
    int ox = at.x >= 0 ? at.x : (page.width - rotated.width) / 2;
    int oy = at.y >= 0 ? at.y : (page.height - rotated.height) / 2;
    placeOnPage(page, rotated, ox, oy, true);
    const PointD source[4] = {{info.left, info.top}, {info.right, info.top}, {info.left, info.bottom},
                              {info.right, info.bottom}};
    Quad quad;
    for (int k = 0; k < 4; ++k) {
        PointD p = rotatedPoint(symbol.width, symbol.height, at.degrees, source[k]);
        quad.p[k] = {p.x + ox - 0.5, p.y + oy - 0.5};
    }
    return quad;
}

GreyImage pageWith(const SymbolCase &c, const Placement &at, Quad &quad, int size = 900) {
    GreyImage page = blankPage(size, size);
    quad = placeSymbol(page, c, at);
    if (at.noise > 0) addNoise(page, at.noise, 7);
    return page;
}

Quad quadOf(const FoundSymbol &f) {
    Quad q;
    for (int k = 0; k < 4; ++k) q.p[k] = {double(f.corners[2 * k]), double(f.corners[2 * k + 1])};
    return q;
}

// Distance of p inside the convex quad (positive inside, negative outside by
// that much).
double insideBy(const Quad &q, PointD p) {
    const PointD ring[4] = {q.p[P0], q.p[P1], q.p[P3], q.p[P2]};
    double area = 0;
    for (int k = 0; k < 4; ++k) area += ring[k].x * ring[(k + 1) % 4].y - ring[(k + 1) % 4].x * ring[k].y;
    double sign = area > 0 ? 1 : -1, least = 1e300;
    for (int k = 0; k < 4; ++k) {
        PointD a = ring[k], b = ring[(k + 1) % 4];
        double length = std::hypot(b.x - a.x, b.y - a.y);
        double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        least = std::min(least, sign * cross / std::max(length, 1e-9));
    }
    return least;
}

PointD towards(PointD from, PointD to, double share) {
    return {from.x + share * (to.x - from.x), from.y + share * (to.y - from.y)};
}

// The corner k of a symbol moved in by `along` of its height along the bars
// and by 2 pixels across them.
PointD inset(const Quad &q, int k, double along) {
    static constexpr int VERTICAL[] = {P2, P3, P0, P1}, HORIZONTAL[] = {P1, P0, P3, P2};
    PointD p = towards(q.p[k], q.p[VERTICAL[k]], along);
    PointD h = q.p[HORIZONTAL[k]];
    double length = std::max(1e-9, std::hypot(h.x - q.p[k].x, h.y - q.p[k].y));
    return {p.x + 2 * (h.x - q.p[k].x) / length, p.y + 2 * (h.y - q.p[k].y) / length};
}

// The reported outline holds the symbol's bars and not much more, with its
// corners where the symbol's are as it reads. EAN/UPC guard bars reach lower
// than the other bars: the outline follows the others, so the symbol's
// corners are taken 12 % of its height in along the bars.
void expectOutline(const FoundSymbol &found, const Quad &symbol) {
    Quad reported = quadOf(found);
    const double height = std::hypot(symbol.p[P2].x - symbol.p[P0].x, symbol.p[P2].y - symbol.p[P0].y);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(insideBy(reported, inset(symbol, k, 0.12)), -1.0);
        EXPECT_GE(insideBy(symbol, reported.p[k]), -6.0);
        EXPECT_LE(std::hypot(reported.p[k].x - symbol.p[k].x, reported.p[k].y - symbol.p[k].y), 0.15 * height + 6);
    }
}

#endif

} // namespace

// ---- Row schedule -----------------------------------------------------------------------

TEST(OmniRows, FollowTheFortyRowPeriodFromRowOne) {
    EXPECT_EQ(visitedRows(12, 11), (std::vector<int32_t>{1, 13, 25, 26, 29, 41, 53, 65, 66, 69, 81}));
    std::vector<int32_t> rows = visitedRows(12, 500);
    for (size_t i = 0; i < rows.size(); ++i) {
        static constexpr int32_t OFFSETS[] = {0, 12, 24, 25, 28};
        EXPECT_EQ(rows[i], 1 + 40 * static_cast<int32_t>(i / 5) + OFFSETS[i % 5]) << i;
    }
}

TEST(OmniRows, AnyRowStepMovesOnEveryTime) {
    for (int32_t step : {-3, 0, 1, 2, 3, 5, 6, 9, 30}) {
        std::vector<int32_t> rows = visitedRows(step, 50);
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i], rows[i - 1]) << step;
    }
}

// ---- Bars along a row -----------------------------------------------------------------------

TEST(OmniBars, FindsDarkBarsAtTheirEdges) {
    // Sharp bars, a bar with grey (half-covered) edge pixels, a bar at 90.
    std::vector<uint8_t> row = rowWith(200, {{20, 3}, {30, 1}, {40, 8}, {120, 5}});
    row[60] = 128;
    for (int x = 61; x < 64; ++x) row[static_cast<size_t>(x)] = 0;
    row[64] = 200;
    for (int x = 150; x < 154; ++x) row[static_cast<size_t>(x)] = 90;
    EXPECT_EQ(barsOf(row), (std::vector<Bar>{{20, 3}, {30, 1}, {40, 8}, {61, 3}, {120, 5}, {150, 4}}));
}

TEST(OmniBars, RefusesWeakWideAndSpeckBars) {
    struct Case {
        const char *what;
        std::vector<uint8_t> row;
        uint8_t neighbours;
        std::vector<Bar> bars;
    };
    const Case cases[] = {
        {"a dip of 50 is too weak", rowWith(100, {{40, 4}}, 205), 0, {}},
        {"a dip of 51 counts", rowWith(100, {{40, 4}}, 204), 0, {{40, 4}}},
        {"49 pixels are a bar", rowWith(200, {{40, 49}}), 0, {{40, 49}}},
        {"50 pixels are none", rowWith(200, {{40, 50}}), 0, {}},
        {"a one-pixel speck between light rows", rowWith(100, {{40, 1}}), 255, {}},
        {"a one-pixel bar through dark rows", rowWith(100, {{40, 1}}), 0, {{40, 1}}},
        {"a flat row", std::vector<uint8_t>(100, 128), 0, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(barsOf(c.row, c.neighbours), c.bars) << c.what;
}

TEST(OmniBars, SmallBumpsStayInsideTheFall) {
    // Down from 255 to 100, a bump of 10 (below minRise), on down to 20: one
    // bar, whose left edge is where the row first falls below halfway (137);
    // a bump of 30 (a quarter of the fall 155 is 38) does not end the fall
    // either.
    std::vector<uint8_t> row(60, 255);
    const uint8_t dip[] = {180, 100, 110, 60, 20, 20, 255};
    std::copy(std::begin(dip), std::end(dip), row.begin() + 20);
    EXPECT_EQ(barsOf(row), (std::vector<Bar>{{21, 5}}));
    const uint8_t bump[] = {100, 130, 100, 20, 255};
    std::copy(std::begin(bump), std::end(bump), row.begin() + 40);
    EXPECT_EQ(barsOf(row).size(), 2u);
}

TEST(OmniBars, ReadsNoPixelOutsideTheRow) {
    // Every row length up to a few pixels, dark and light at the ends: the
    // sanitizers watch the reads.
    for (int width = 0; width < 8; ++width) {
        for (uint8_t edge : {uint8_t{0}, uint8_t{255}}) {
            std::vector<uint8_t> row(static_cast<size_t>(width), 255);
            if (width > 0) row.front() = row.back() = edge;
            std::vector<uint8_t> exact(row.begin(), row.end());
            TestRing t;
            EXPECT_LE(extract(exact.data(), exact.data(), exact.data(), width, t.ring), width);
        }
    }
}

// ---- Column strips ----------------------------------------------------------------------------

// An image whose every pixel tells its place.
struct NumberedImage {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    ImageDescription image{};
    NumberedImage(int32_t w, int32_t h, int32_t stride) : width(w), height(h), pixels(size_t(stride) * h, 0xEE) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) pixels[size_t(y) * stride + x] = uint8_t(x * 7 + y * 13);
        image.width = w;
        image.height = h;
        image.stride = stride;
        image.pixels = pixels.data();
    }
};

// Loads strips as the column pass does, at the first visit a strip lacks,
// and checks every visited column against the image. Returns the number of
// loads.
int32_t walkColumns(const NumberedImage &n, int32_t rowStep, int32_t length, int32_t lines) {
    std::vector<uint8_t> buffer(size_t(lines) * length, 0);
    OmniColumnStrip strip{buffer.data(), length, lines, {}, 0};
    int32_t loads = 0;
    for (OmniRowSchedule s = omniRowScheduleStart(rowStep); s.row < n.width - 1; omniRowScheduleAdvance(s)) {
        if (omniStripColumn(strip, s.row) == nullptr) {
            omniLoadColumns(strip, n.image, s, n.width - 1);
            ++loads;
        }
        EXPECT_LE(strip.count, lines);
        const uint8_t *column = omniStripColumn(strip, s.row);
        if (column == nullptr) {
            ADD_FAILURE() << "column " << s.row << " missing";
            return loads;
        }
        for (int32_t y = 0; y < std::min(length, n.height); ++y)
            if (column[y] != n.pixels[size_t(y) * n.image.stride + s.row]) {
                ADD_FAILURE() << "column " << s.row << " row " << y;
                return loads;
            }
    }
    return loads;
}

TEST(OmniColumns, StripsHoldTheVisitedColumns) {
    const NumberedImage n(300, 50, 320);
    // Twelve-pixel steps visit 37 of the 300 columns (the last one is not
    // visited): strips of 15 take three loads, strips of one a load each.
    EXPECT_EQ(walkColumns(n, 12, 50, 15), 3);
    EXPECT_EQ(walkColumns(n, 12, 50, 1), 37);
    // Steps of 1 visit columns 1 to 298.
    EXPECT_EQ(walkColumns(n, 1, 50, 40), 8);
    // Columns longer than the records address keep only their start.
    EXPECT_EQ(walkColumns(n, 12, 20, 8), 5);
    // Rows are copied in blocks: columns over two blocks and a part, or cut
    // inside the second block.
    const NumberedImage tall(40, 2 * OMNI_STRIP_BLOCK_ROWS + 22, 44);
    EXPECT_EQ(walkColumns(tall, 12, tall.height, 2), 3);
    EXPECT_EQ(walkColumns(tall, 12, OMNI_STRIP_BLOCK_ROWS + 5, 4), 2);
}

TEST(OmniColumns, StripSizeFollowsTheColumnLength) {
    EXPECT_EQ(omniStripLines(1500), std::min<int32_t>(OMNI_STRIP_MAX_LINES, int32_t(OMNI_STRIP_BYTES / 1500)));
    EXPECT_EQ(omniStripLines(0xFFFE), int32_t(OMNI_STRIP_BYTES / 0xFFFE));
    EXPECT_EQ(omniStripLines(1), OMNI_STRIP_MAX_LINES);
    EXPECT_EQ(omniStripLines(INT32_MAX), 1);
}

TEST(OmniColumns, BarsAlongAColumnAsAlongARow) {
    // A column with the row's bars, its neighbours dark or light: a
    // one-pixel bar between light columns is a speck.
    std::vector<uint8_t> line = rowWith(100, {{20, 3}, {40, 1}, {60, 8}});
    for (uint8_t neighbours : {uint8_t{0}, uint8_t{255}}) {
        std::vector<uint8_t> pixels(100 * 5, neighbours);
        for (int y = 0; y < 100; ++y) pixels[size_t(y) * 5 + 2] = line[size_t(y)];
        ImageDescription image{};
        image.width = 5;
        image.height = 100;
        image.stride = 5;
        image.pixels = pixels.data();
        TestRing t;
        int32_t n = -1;
        ASSERT_EQ(omniExtractColumnBars(line.data(), image, 2, 100, OMNI_DEFAULT_PARAMETERS, t.ring, n), STATUS_OK);
        std::vector<Bar> bars;
        for (int32_t i = 0; i < n; ++i) bars.push_back({omniBar(t.ring, i)[0], omniBar(t.ring, i)[1]});
        EXPECT_EQ(bars, barsOf(line, neighbours)) << int(neighbours);
        EXPECT_EQ(bars.size(), neighbours == 0 ? 3u : 2u);
    }
}

// ---- Bar ring ---------------------------------------------------------------------------------

TEST(OmniRing, ReportsWhenNoRecordIsFree) {
    TestRing t;
    t.ring.free = 2;
    std::vector<uint8_t> row = rowWith(100, {{10, 2}, {20, 2}, {30, 2}});
    int32_t bars = -1;
    EXPECT_EQ(omniExtractBars(row.data(), row.data(), row.data(), 100, OMNI_DEFAULT_PARAMETERS, t.ring, bars),
              OMNI_RING_FULL);
    EXPECT_EQ(t.ring.free, 0);
}

TEST(OmniRing, ReusesARowSlotOnlyForTheOldestBars) {
    TestRing t;
    std::vector<uint8_t> row = rowWith(100, {{10, 2}, {20, 2}, {30, 2}});
    OmniRowSlot first{-1, 0, 0}, second{-1, 0, 0};
    EXPECT_EQ(omniRingReleaseRow(t.ring, first), STATUS_OK);
    first = {1, t.ring.write, extract(row.data(), row.data(), row.data(), 100, t.ring)};
    EXPECT_EQ(omniRingReleaseRow(t.ring, second), STATUS_OK);
    second = {13, t.ring.write, extract(row.data(), row.data(), row.data(), 100, t.ring)};
    EXPECT_EQ(t.ring.free, OMNI_RING_RECORDS - 6);
    // The second row's bars are not the oldest.
    OmniRowSlot wrongOrder = second;
    EXPECT_EQ(omniRingReleaseRow(t.ring, wrongOrder), OMNI_RING_INCONSISTENT);
    EXPECT_EQ(t.ring.free, OMNI_RING_RECORDS - 6);
    EXPECT_EQ(omniRingReleaseRow(t.ring, first), STATUS_OK);
    EXPECT_EQ(t.ring.head, 3);
    EXPECT_EQ(t.ring.free, OMNI_RING_RECORDS - 3);
    EXPECT_EQ(first.row, -1);
    EXPECT_EQ(omniRingReleaseRow(t.ring, second), STATUS_OK);
    EXPECT_EQ(t.ring.free, OMNI_RING_RECORDS);
}

TEST(OmniRing, WrapsAroundItsEnd) {
    TestRing t;
    t.ring.head = t.ring.write = OMNI_RING_RECORDS - 2;
    std::vector<uint8_t> row = rowWith(100, {{10, 2}, {20, 3}, {30, 4}, {40, 5}});
    OmniRowSlot slot{1, t.ring.write, extract(row.data(), row.data(), row.data(), 100, t.ring)};
    EXPECT_EQ(t.ring.write, 2);
    EXPECT_EQ(omniBar(t.ring, slot.first + 3)[1], 5);
    EXPECT_EQ(omniRingReleaseRow(t.ring, slot), STATUS_OK);
    EXPECT_EQ(t.ring.head, 2);
    EXPECT_EQ(t.ring.free, OMNI_RING_RECORDS);
}

// ---- Region store consistency ---------------------------------------------------------------------

struct StoreFixture : ::testing::Test {
    std::vector<uint8_t> segments = std::vector<uint8_t>(OMNI_SEGMENT_BYTES);
    std::vector<uint8_t> area = std::vector<uint8_t>(sizeof(OmniWorkArea));
    OmniWorkArea &work = *reinterpret_cast<OmniWorkArea *>(area.data());
    OmniRegionStore store{};
    TestRing bars;
    void SetUp() override {
        work.segments = segments.data();
        omniStoreReset(store, work);
    }
    // One visited row with bars at the given places.
    void addRow(int32_t row, std::initializer_list<Bar> dark) {
        std::vector<uint8_t> pixels = rowWith(600, dark);
        OmniRowSlot slot{row, bars.ring.write, 0};
        slot.count = extract(pixels.data(), pixels.data(), pixels.data(), 600, bars.ring);
        EXPECT_EQ(omniSegmentRow(store, bars.ring, slot, 24), STATUS_OK);
    }
    // The next region to close, -1 for none; the list must be sound.
    int32_t takeClosed(int32_t row, bool all) {
        int32_t slot = -2;
        EXPECT_EQ(omniTakeClosedRegion(store, row, 24, all, slot), STATUS_OK);
        return slot;
    }
    int32_t activeRegions() const {
        int32_t n = 0;
        for (int32_t r = store.active; r != OMNI_NONE; r = store.slots[r][REG_NEXT]) ++n;
        return n;
    }
};

TEST_F(StoreFixture, StartsWithEveryRecordFree) {
    for (int32_t s = 0; s < OMNI_SEGMENT_RECORDS; ++s) {
        const uint16_t *segment = omniSegment(store, s);
        ASSERT_EQ(segment[0], 0xFFFF);
        ASSERT_EQ(segment[1], s + 1 < OMNI_SEGMENT_RECORDS ? s + 1 : 0xFFFF);
        ASSERT_EQ(segment[120], 0xFFFF);
        ASSERT_EQ(segment[2], 0);
    }
    for (int32_t r = 0; r < OMNI_REGION_SLOTS; ++r)
        ASSERT_EQ(work.regionSlots[r][0], r + 1 < OMNI_REGION_SLOTS ? r + 1 : 0xFFFF);
    EXPECT_EQ(store.active, OMNI_NONE);
}

TEST_F(StoreFixture, LinksOverlappingClustersOfSuccessiveRows) {
    // Two clusters of three bars; the next rows move them a few pixels.
    addRow(1, {{100, 2}, {105, 3}, {111, 2}, {300, 2}, {304, 2}, {308, 2}});
    addRow(13, {{108, 2}, {113, 3}, {119, 2}, {296, 2}, {300, 2}, {304, 2}});
    addRow(25, {{116, 2}, {121, 3}, {127, 2}});
    ASSERT_EQ(activeRegions(), 2);
    // A single bar is no segment; a cluster far from both is a region of its own.
    addRow(26, {{500, 2}, {505, 2}, {200, 3}});
    EXPECT_EQ(activeRegions(), 3);
    // 24 rows after row 26 the regions that ended at rows 13 and 25 are
    // complete, the one of row 26 is not.
    int32_t closed = -1, count = 0;
    for (int32_t r; (r = takeClosed(26 + 24, false)) >= 0; ++count) {
        if (store.slots[r][REG_X_MIN] == 100) closed = r;
        else EXPECT_EQ(omniFreeRegion(store, r), STATUS_OK);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(activeRegions(), 1);
    ASSERT_GE(closed, 0);
    const uint16_t *region = store.slots[closed];
    EXPECT_EQ(region[REG_FIRST_ROW], 1);
    EXPECT_EQ(region[REG_LAST_ROW], 25);
    EXPECT_EQ(region[REG_SEGMENTS], 3);
    EXPECT_EQ(region[REG_BARS], 9);
    EXPECT_EQ(region[REG_X_MIN], 100);
    EXPECT_EQ(region[REG_X_MAX], 128);
    EXPECT_EQ(omniFreeRegion(store, closed), STATUS_OK);
}

TEST_F(StoreFixture, MergesRegionsThatOneClusterJoins) {
    addRow(1, {{100, 2}, {104, 2}, {200, 2}, {204, 2}});
    ASSERT_EQ(activeRegions(), 2);
    // A cluster from 100 to 206 touches both.
    addRow(13, {{100, 2}, {110, 2}, {120, 2}, {130, 2}, {140, 2}, {150, 2}, {160, 2}, {170, 2}, {180, 2}, {190, 2},
                {200, 2}, {204, 2}});
    ASSERT_EQ(activeRegions(), 1);
    int32_t segments = 0;
    EXPECT_EQ(omniForEachSegment(store, store.active,
                                 [&](uint16_t *segment) {
                                     EXPECT_EQ(segment[SEG_REGION], store.active);
                                     ++segments;
                                 }),
              STATUS_OK);
    EXPECT_EQ(segments, 3);
    int32_t r = takeClosed(0, true);
    EXPECT_EQ(omniFreeRegion(store, r), STATUS_OK);
    EXPECT_EQ(takeClosed(0, true), -1);
    // Every record is back: a fresh region takes the segment freed last.
    addRow(1, {{10, 2}, {14, 2}});
    EXPECT_EQ(activeRegions(), 1);
}

TEST_F(StoreFixture, ReportsALoopedChainOrList) {
    addRow(1, {{100, 2}, {104, 2}});
    const int32_t r = store.active;
    const int32_t s = store.slots[r][REG_HEAD];
    omniSegment(store, s)[SEG_NEXT] = static_cast<uint16_t>(s);
    int32_t visits = 0;
    EXPECT_EQ(omniForEachSegment(store, r, [&](uint16_t *) { ++visits; }), OMNI_CHAIN_TOO_LONG);
    EXPECT_EQ(visits, OMNI_SEGMENT_RECORDS);
    EXPECT_EQ(omniFreeRegion(store, r), OMNI_CHAIN_TOO_LONG);
    omniSegment(store, s)[SEG_NEXT] = OMNI_NONE;
    store.slots[r][REG_NEXT] = static_cast<uint16_t>(r);
    int32_t slot = 0;
    EXPECT_EQ(omniTakeClosedRegion(store, 1, 24, false, slot), OMNI_REGION_LIST_BROKEN);
    EXPECT_EQ(slot, -1);
}

// ---- Line tokenizer ---------------------------------------------------------------------------------

TEST(OmniTokens, MeasureRunsBetweenTheirEdges) {
    const std::vector<int> runs = {40, 4, 4, 8, 4, 12, 8, 4, 40};
    std::vector<ScanToken> tokens = tokenize(profileOf(runs), 500);
    ASSERT_EQ(tokens.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(tokens[i].light, i % 2 == 0 ? 1 : 0) << i;
        EXPECT_NEAR(tokens[i].width, runs[i] * 500, 260) << i;
        EXPECT_EQ(tokens[i].kind, TOKEN_KIND_RUN);
        if (i > 0) {
            EXPECT_EQ(tokens[i].x0, tokens[i - 1].x1 + 1) << i;
        }
    }
    EXPECT_EQ(tokens.front().x0, 0);
    EXPECT_EQ(tokens.back().x1, 123);
}

TEST(OmniTokens, KeepNarrowElementsThatBlurHoldsShortOfTheirLevel) {
    // One-module elements of 4 samples between wide ones, blurred until the
    // narrow ones swing only part of the way: each stays about 4 samples.
    const std::vector<int> runs = {40, 16, 4, 4, 4, 16, 4, 12, 4, 4, 16, 40};
    std::vector<ScanToken> tokens = tokenize(profileOf(runs, 2.0), 1000);
    ASSERT_EQ(tokens.size(), runs.size());
    for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_NEAR(tokens[i].width, runs[i] * 1000, 800) << i;
}

// Grey paper, a white halo around the bars, the bars: the grey at either
// end is the light margin, whichever end the line starts from.
TEST(OmniTokens, GreyPaperBeyondAHaloEndsTheLineLightAtBothEnds) {
    std::vector<float> v = profileOf({6, 4, 4, 8, 4, 4, 6});
    std::vector<float> line(30, 165.0f);
    line.insert(line.end(), v.begin(), v.end());
    line.insert(line.end(), 30, 165.0f);
    for (bool reversed : {false, true}) {
        if (reversed) std::reverse(line.begin(), line.end());
        std::vector<ScanToken> tokens = tokenize(line, 1000);
        ASSERT_EQ(tokens.size(), 7u) << reversed;
        EXPECT_EQ(tokens.front().light, 1) << reversed;
        EXPECT_EQ(tokens.back().light, 1) << reversed;
        EXPECT_NEAR(tokens.back().width, 36000, 1000) << reversed;
    }
}

// A one-sample spike in the margin, far lighter (or darker) than the bars,
// sets the level of the edges near it only: once the edges are out of its
// reach their level is the bars' own midpoint again, and with sharp steps
// every edge lies half way between two samples, every run exactly 4 wide.
TEST(OmniTokens, AnExtremeOutOfReachNoLongerSetsTheEdgeLevel) {
    for (float spike : {255.0f, 0.0f}) {
        std::vector<float> line(40, 200.0f);
        line[10] = spike;
        for (int run = 0; run < 60; ++run) line.insert(line.end(), 4, run % 2 == 0 ? 50.0f : 200.0f);
        line.insert(line.end(), 40, 200.0f);
        std::vector<ScanToken> tokens = tokenize(line, 1000);
        ASSERT_GE(tokens.size(), 60u) << spike;
        const size_t bars = tokens.size() - 60; // the margin's tokens come before the bars
        for (size_t i = bars + 10; i + 1 < tokens.size(); ++i) EXPECT_EQ(tokens[i].width, 4000) << spike << " " << i;
    }
}

TEST(OmniTokens, FlatOrFaintLinesHaveNone) {
    EXPECT_TRUE(tokenize(std::vector<float>(200, 128.0f), 500).empty());
    std::vector<float> faint = profileOf({40, 4, 4, 4, 40});
    for (float &v : faint) v = 100 + v / 255.0f * 30;
    EXPECT_TRUE(tokenize(faint, 500).empty());
    EXPECT_TRUE(tokenize(std::vector<float>(1, 0.0f), 500).empty());
}

TEST(OmniTokens, StopAtTheirCapacity) {
    std::vector<float> v = profileOf({10, 3, 3, 3, 3, 3, 3, 3, 3, 10});
    std::vector<ScanToken> tokens(4);
    std::vector<int32_t> scratch(v.size());
    EXPECT_EQ(omniTokenizeProfile(v.data(), static_cast<int32_t>(v.size()), 1000, tokens.data(), 4, scratch.data()), 4);
}

// ---- Lines through the image ----------------------------------------------------------------------------

TEST(OmniLines, ClipToTheImageWithTheirBand) {
    ImageDescription image{};
    std::vector<uint8_t> pixels(100 * 50, 200);
    image.width = 100;
    image.height = 50;
    image.stride = 100;
    image.pixels = pixels.data();
    OmniLine line{};
    for (double angle : {0.0, 0.3, 1.2, 2.0, -0.7}) {
        // Through (50, 25): the offset is that point's coordinate along b = (-uy, ux).
        double ux = std::cos(angle), uy = std::sin(angle);
        double offset = -uy * 50 + ux * 25;
        ASSERT_TRUE(omniClipLine(image, ux, uy, offset, -1000, 1000, 0.5, 10000, line)) << angle;
        for (int32_t i : {0, line.count - 1}) {
            double t = line.from + i * line.step;
            for (double k : {-2.0, 2.0}) {
                double x = t * ux - (offset + k) * uy, y = t * uy + (offset + k) * ux;
                EXPECT_GE(x, 0);
                EXPECT_GE(y, 0);
                EXPECT_LE(x, 99);
                EXPECT_LE(y, 49);
            }
        }
        std::vector<float> samples(static_cast<size_t>(line.count));
        omniSampleLine(image, line, 2, samples.data());
        EXPECT_FLOAT_EQ(samples.front(), 200.0f);
    }
    // A line that misses the image, or is too short.
    EXPECT_FALSE(omniClipLine(image, 1, 0, 80, -1000, 1000, 0.5, 10000, line));
    EXPECT_FALSE(omniClipLine(image, 1, 0, 25, 10, 10.5, 0.5, 10000, line));
}

TEST(OmniLines, SamplingClampsCoordinatesOutsideTheImage) {
    ImageDescription image{};
    std::vector<uint8_t> pixels = {0, 100, 200, 250};
    image.width = 2;
    image.height = 2;
    image.stride = 2;
    image.pixels = pixels.data();
    EXPECT_DOUBLE_EQ(omniBilinear(image, -5, -5), 0);
    EXPECT_DOUBLE_EQ(omniBilinear(image, 9, 9), 250);
    EXPECT_DOUBLE_EQ(omniBilinear(image, 0.5, 0.5), (0 + 100 + 200 + 250) / 4.0);
}

// ---- Runs: the work area, limits and failures ---------------------------------------------------------------

TEST_F(OmniFixture, InitialisesTheWorkAreaOnEveryRun) {
    describe(blankPage(200, 100));
    std::memset(work().barRing, 0x5A, OMNI_BAR_RING_BYTES);
    std::memset(work().segments, 0x5A, OMNI_SEGMENT_BYTES);
    std::memset(work().regionSlots, 0x5A, sizeof(work().regionSlots));
    work().runStatus[0] = STATUS_OK;
    EXPECT_EQ(run(), STATUS_FAILED);
    const OmniParameters &p = work().parameters;
    EXPECT_EQ(p.minBarContrast, 50);
    EXPECT_EQ(p.minRise, 12);
    EXPECT_EQ(p.maxBarWidth, 50);
    EXPECT_EQ(p.histogramUnit, 7);
    EXPECT_EQ(p.rowStep, 12);
    EXPECT_EQ(p.regionBudget, 250);
    EXPECT_EQ(work().runStatus[0], STATUS_FAILED);
    EXPECT_EQ(work().runStatus[1], STATUS_FAILED);
    const auto *bars = reinterpret_cast<const uint16_t *>(work().barRing);
    for (int32_t i = 0; i < OMNI_RING_RECORDS; ++i) {
        ASSERT_EQ(bars[3 * i], 0);
        ASSERT_EQ(bars[3 * i + 1], 0);
        ASSERT_EQ(bars[3 * i + 2], 0xFFFF);
    }
    const auto *segments = reinterpret_cast<const uint16_t *>(work().segments);
    for (int32_t s = 0; s < OMNI_SEGMENT_RECORDS; ++s) {
        const uint16_t *segment = segments + 140 * s;
        ASSERT_EQ(segment[0], 0xFFFF);
        ASSERT_EQ(segment[1], s + 1 < OMNI_SEGMENT_RECORDS ? s + 1 : 0xFFFF);
        ASSERT_EQ(segment[120], 0xFFFF);
        ASSERT_EQ(segment[60], 0);
    }
    for (int32_t r = 0; r < OMNI_REGION_SLOTS; ++r) ASSERT_EQ(work().regionSlots[r][0], r + 1 < 512 ? r + 1 : 0xFFFF);
}

// The work area's own statuses stay inside the locator: the run reports a
// missing work area as nothing found.
TEST_F(OmniFixture, AMissingWorkAreaOrBufferEndsTheRun) {
    describe(blankPage(200, 100));
    OmniWorkArea *area = context().omniWork;
    context().omniWork = nullptr;
    EXPECT_EQ(run(), STATUS_FAILED);
    context().omniWork = area;
    uint8_t *ring = area->barRing;
    area->barRing = nullptr;
    EXPECT_EQ(run(), STATUS_FAILED);
    area->barRing = ring;
    uint8_t *segments = area->segments;
    area->segments = nullptr;
    EXPECT_EQ(run(), STATUS_FAILED);
    area->segments = segments;
}

TEST_F(OmniFixture, AFailedBufferAllocationEndsTheRunWithoutLeaks) {
    describe(blankPage(300, 200));
    for (long n = 1; n <= 8; ++n) {
        long live = allocationsLive();
        setAllocationFailure(n);
        StatusCode status = run();
        setAllocationFailure(0);
        EXPECT_EQ(allocationsLive(), live) << n;
        EXPECT_EQ(status, STATUS_FAILED) << n;
    }
}

// The textures below, upright for the row pass and turned a quarter for the
// column pass, which meets the same limits.
struct TextureCase {
    const char *what;
    GreyImage (*make)();
    StatusCode status;
};

const TextureCase TEXTURES[] = {
    // 4,499 bars a row: the eighth visited row finds no free record.
    {"dense stripes fill the bar ring", [] { return stripeTexture(9000, 80, 1 << 30, 0); }, OMNI_RING_FULL},
    // 545 groups of two bars a row, each too far from the next to join it.
    {"small bar groups take every region slot", [] { return stripeTexture(6000, 80, 2, 8); }, OMNI_NO_REGION},
    // 270 groups, continued row after row and too far apart to merge (34
    // pixels, beyond the link slack of 24 + 8): 4,096 segments by the
    // sixteenth visited row.
    {"tall bar groups take every segment record", [] { return stripeTexture(10000, 200, 2, 34); }, OMNI_NO_SEGMENT},
};

TEST_F(OmniFixture, TexturesReachTheWorkAreaLimitsAlongRowsAndColumns) {
    for (const TextureCase &c : TEXTURES) {
        for (int turns : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (turns ? ", turned" : ""));
            describe(rotate90(c.make(), turns));
            EXPECT_EQ(runWithoutMapping(), c.status);
            EXPECT_EQ(run(), STATUS_FAILED) << "the limit stays inside the locator";
            EXPECT_EQ(context().resultCount, 0);
            EXPECT_EQ(work().runStatus[0], STATUS_FAILED);
        }
    }
}

TEST_F(OmniFixture, DoesNothingOnceMaxSymbolsWereFound) {
#if VYKO_HAVE_ZINT
    Quad quad;
    describe(pageWith(CODE128, {30}, quad, 600));
    context().resultCount = context().options->maxSymbols;
    EXPECT_EQ(run(), STATUS_FAILED);
    context().resultCount = 0;
    EXPECT_EQ(run(), STATUS_OK);
    EXPECT_EQ(context().resultCount, 1);
    // The symbol is painted out of the described image.
    EXPECT_EQ(run(), STATUS_FAILED);
#else
    GTEST_SKIP() << "needs libzint";
#endif
}

TEST(OmniDecode, PagesOfTextureEndCleanly) {
    // Whatever limit a page reaches, along rows or columns, the decode
    // returns a status and nothing.
    std::vector<GreyImage> pages;
    for (const TextureCase &c : TEXTURES) pages.push_back(c.make());
    pages.push_back(textPage(1500, 1000, 3));
    for (int turns : {0, 1}) {
        for (const GreyImage &upright : pages) {
            vyko_status status = VYKO_STATUS_OK;
            auto found = decodeAll(rotate90(upright, turns), LINEAR_ENABLES, {}, &status);
            EXPECT_TRUE(found.empty()) << turns;
            EXPECT_NE(status, VYKO_STATUS_OK) << turns;
        }
    }
}

TEST(OmniDecode, NoisePagesFindNothing) {
    for (int amplitude : {10, 40, 80, 127}) {
        GreyImage page = blankPage(1200, 900, 128);
        addNoise(page, amplitude, 11 + amplitude);
        vyko_status status = VYKO_STATUS_OK;
        auto found = decodeAll(page, LINEAR_ENABLES, {}, &status);
        EXPECT_TRUE(found.empty()) << amplitude;
        EXPECT_EQ(status, VYKO_STATUS_FAILED) << amplitude;
    }
}

// ---- Rotated symbols end to end -------------------------------------------------------------------------------

#if VYKO_HAVE_ZINT

const double ANGLES[] = {7, 15, 30, 45, 60, 80, 100, 135, 200, 250, 330};
// Lying bars, within some 20 degrees of horizontal: rows see them too wide,
// or not at all at 90 degrees, and the column pass finds them.
const double LYING_ANGLES[] = {70, 90, 110, 260, 270, 280};

struct RotatedCase {
    const SymbolCase *symbol;
    double degrees;
};

class RotatedSymbols : public LocatorOnly, public ::testing::WithParamInterface<RotatedCase> {};

TEST_P(RotatedSymbols, AreFoundOnceWithTheirOutline) {
    const RotatedCase &c = GetParam();
    Quad quad;
    GreyImage page = pageWith(*c.symbol, {c.degrees}, quad);
    vyko_status status = 0;
    auto found = decodeAll(page, {c.symbol->enable}, {{VYKO_PROP_ROTATION_MODE, 0}}, &status);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(status, VYKO_STATUS_OK);
    EXPECT_EQ(found[0].symbology & 0xFFFF, c.symbol->symbology);
    EXPECT_EQ(found[0].data, c.symbol->expected);
    EXPECT_EQ(found[0].rotated, 0);
    expectOutline(found[0], quad);
}

std::vector<RotatedCase> rotatedCases() {
    std::vector<RotatedCase> cases;
    for (const SymbolCase *s : {&CODE128, &EAN13}) {
        for (double a : ANGLES) cases.push_back({s, a});
        for (double a : LYING_ANGLES) cases.push_back({s, a});
    }
    for (const SymbolCase *s : {&CODE39, &ITF, &CODABAR})
        for (double a : {15.0, 45.0, 90.0, 100.0, 250.0, 280.0, 330.0}) cases.push_back({s, a});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Omni, RotatedSymbols, ::testing::ValuesIn(rotatedCases()),
                         [](const ::testing::TestParamInfo<RotatedCase> &info) {
                             return std::string(info.param.symbol->name) + "_" +
                                    std::to_string(static_cast<int>(info.param.degrees));
                         });

TEST_F(LocatorOnly, ReadsSmallNoisyAndBlurredSymbols) {
    struct Case {
        const SymbolCase *symbol;
        Placement at;
    };
    const Case cases[] = {
        {&CODE128, {30, 1.5}}, {&EAN13, {135, 1.5}}, {&CODE128, {60, 1.0}},  {&EAN13, {250, 1.0}},
        {&CODE128, {45, 3.0}}, {&ITF, {200, 3.0}},   {&CODE128, {100, 2, -1, -1, 40}},
        {&EAN13, {15, 2, -1, -1, 60}},              {&CODE39, {80, 2, -1, -1, 30}},
        {&CODE128, {330, 2, -1, -1, 0, 1.0}},       {&EAN13, {60, 2, -1, -1, 0, 1.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.symbol->name) + " at " + std::to_string(c.at.degrees) + " module " +
                     std::to_string(c.at.module));
        Quad quad;
        GreyImage page = pageWith(*c.symbol, c.at, quad);
        auto found = decodeAll(page, {c.symbol->enable});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, c.symbol->expected);
    }
}

TEST_F(LocatorOnly, ReadsSymbolsOfWideModulesWithTheirOutline) {
    // Lines across wide modules take fewer samples per pixel: each module
    // still gets several, blurred or noisy. Tall bars reach beyond the blob
    // that led to the symbol: the outline follows them to their ends.
    struct Case {
        const SymbolCase *symbol;
        Placement at;
        int page;
    };
    const Case cases[] = {
        {&CODE128, {30, 6}, 1400}, {&ITF, {75, 8, -1, -1, 0, 2.0}, 1400}, {&EAN13, {200, 9}, 1600},
        {&CODE39, {300, 7, -1, -1, 30}, 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.symbol->name) + " at " + std::to_string(c.at.degrees) + " module " +
                     std::to_string(c.at.module));
        Quad quad;
        GreyImage page = pageWith(*c.symbol, c.at, quad, c.page);
        auto found = decodeAll(page, {c.symbol->enable}, {{VYKO_PROP_ROTATION_MODE, 0}});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, c.symbol->expected);
        expectOutline(found[0], quad);
    }
}

TEST_F(LocatorOnly, FindsARotatedSymbolAmongText) {
    for (double degrees : {15.0, 45.0, 80.0, 170.0}) {
        GreyImage page = textPage(1600, 1200, 5);
        GreyImage patch = blankPage(500, 500);
        placeSymbol(patch, CODE128, {degrees});
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x) page.set(550 + x, 350 + y, patch.at(x, y));
        auto found = decodeAll(page, LINEAR_ENABLES);
        ASSERT_EQ(found.size(), 1u) << degrees;
        EXPECT_EQ(found[0].data, CODE128.expected);
    }
}

// One symbol upright, for the scanlines and the row pass, and one lying,
// for the column pass.
struct UprightAndLying {
    GreyImage page = blankPage(1400, 900);
    Quad upright, lying;
    UprightAndLying() {
        upright = placeSymbol(page, CODE128, {0, 2, 40, 60});
        lying = placeSymbol(page, EAN13, {90, 2, 900, 60});
    }
    void expectEachOnce(const std::vector<FoundSymbol> &found) const {
        ASSERT_EQ(found.size(), 2u);
        for (const FoundSymbol &f : found) {
            if (f.data == CODE128.expected) {
                expectOutline(f, upright);
            } else {
                EXPECT_EQ(f.data, EAN13.expected);
                expectOutline(f, lying);
            }
        }
        EXPECT_NE(found[0].data, found[1].data);
    }
};

TEST_F(LocatorOnly, ReportsAnUprightAndALyingSymbolOnceEach) {
    UprightAndLying two;
    two.expectEachOnce(decodeAll(two.page, LINEAR_ENABLES, {{VYKO_PROP_ROTATION_MODE, 0}}));
}

TEST(OmniDecode, AfterTheScanlinesALyingSymbolIsFoundOnce) {
    UprightAndLying two;
    two.expectEachOnce(decodeAll(two.page, LINEAR_ENABLES, {{VYKO_PROP_ROTATION_MODE, 0}}));
}

TEST(OmniDecode, TheRotationFallbackReportsALyingSymbolOnce) {
    // The scanlines read it in the turned image; the locator then runs on
    // the unrotated one, where the symbol is not painted out.
    Quad quad;
    GreyImage page = pageWith(CODE128, {90}, quad, 700);
    auto found = decodeAll(page, {VYKO_PROP_CODE128_ENABLE}, {{VYKO_PROP_ROTATION_MODE, 2}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rotated, 1);
}

TEST_F(LocatorOnly, ReportsTwoLyingCopiesOfOneSymbolEach) {
    // Same data at two places: two symbols, not one found twice.
    GreyImage page = blankPage(1300, 700);
    const Quad first = placeSymbol(page, CODE128, {90, 2, 60, 60});
    const Quad second = placeSymbol(page, CODE128, {270, 2, 800, 60});
    auto found = decodeAll(page, {VYKO_PROP_CODE128_ENABLE}, {{VYKO_PROP_ROTATION_MODE, 0}});
    ASSERT_EQ(found.size(), 2u);
    const bool firstFirst = found[0].corners[0] < found[1].corners[0];
    expectOutline(found[firstFirst ? 0 : 1], first);
    expectOutline(found[firstFirst ? 1 : 0], second);
}

TEST_F(LocatorOnly, ReadsBothSymbolsOfOneRegionAlongTheSameLines) {
    // Side by side at one height, a quiet zone apart: every row joins both
    // into one segment, so both lie in one region and its blob's lines cross
    // both. Once the first is read and painted out, the same lines must be
    // searched again for the second (the first read ended them before).
    const SymbolCase other = {"Code128", BARCODE_CODE128, "Second 128", VYKO_PROP_CODE128_ENABLE,
                              VYKO_SYMBOLOGY_CODE128, "Second 128"};
    GreyImage page = blankPage(1000, 500);
    const Quad first = placeSymbol(page, CODE128, {0, 2, 60, 100});
    const Quad second = placeSymbol(page, other, {0, 2, static_cast<int>(first.p[P1].x) + 24, 100});
    auto found = decodeAll(page, {VYKO_PROP_CODE128_ENABLE}, {{VYKO_PROP_ROTATION_MODE, 0}});
    ASSERT_EQ(found.size(), 2u);
    const bool inOrder = found[0].data == CODE128.expected;
    EXPECT_EQ(found[inOrder ? 1 : 0].data, other.expected);
    expectOutline(found[inOrder ? 0 : 1], first);
    expectOutline(found[inOrder ? 1 : 0], second);
}

TEST_F(OmniFixture, TheColumnPassRunsAfterTheRowsBrokeOff) {
    // Dense stripes fill the ring on the rows; a lying symbol below them is
    // still found on the columns, which see the stripes' columns as too
    // long to be bars.
    GreyImage page = stripeTexture(9000, 80, 1 << 30, 0);
    GreyImage lying = blankPage(9000, 560);
    placeSymbol(lying, CODE128, {90, 2, 300, 20});
    page.height += lying.height;
    page.pixels.insert(page.pixels.end(), lying.pixels.begin(), lying.pixels.end());
    describe(std::move(page));
    EXPECT_EQ(run(), STATUS_OK);
    EXPECT_EQ(context().resultCount, 1);
}

TEST_F(OmniFixture, ASymbolTheRowsPublishedIsNotFoundAgainOnTheColumns) {
    // At 55 degrees both passes read it: the row pass publishes it and
    // paints it out, and maxSymbols leaves room for another.
    Quad quad;
    describe(pageWith(CODE128, {55}, quad, 600));
    ASSERT_GT(context().options->maxSymbols, 1);
    EXPECT_EQ(run(), STATUS_OK);
    EXPECT_EQ(context().resultCount, 1);
}

// Three symbols at three angles, far enough apart that the painted box of
// one misses the others.
struct ThreeSymbols {
    GreyImage page = blankPage(1500, 1100);
    Quad quads[3];
    ThreeSymbols() {
        quads[0] = placeSymbol(page, CODE128, {30, 2, 40, 40});
        quads[1] = placeSymbol(page, EAN13, {100, 2, 900, 60});
        quads[2] = placeSymbol(page, CODE39, {225, 2, 200, 600});
    }
    void expectEachOnce(const std::vector<FoundSymbol> &found) const {
        ASSERT_EQ(found.size(), 3u);
        const SymbolCase *symbols[] = {&CODE128, &EAN13, &CODE39};
        for (int k = 0; k < 3; ++k) {
            auto hits = std::count_if(found.begin(), found.end(),
                                      [&](const FoundSymbol &f) { return f.data == symbols[k]->expected; });
            EXPECT_EQ(hits, 1) << symbols[k]->name;
            for (const FoundSymbol &f : found)
                if (f.data == symbols[k]->expected) expectOutline(f, quads[k]);
        }
    }
};

TEST_F(LocatorOnly, ReportsEachOfThreeRotatedSymbolsOnce) {
    ThreeSymbols three;
    three.expectEachOnce(decodeAll(three.page, LINEAR_ENABLES));
}

TEST(OmniDecode, AfterTheScanlinesEachSymbolIsReportedOnce) {
    // With the scanline passes running too: what they find is painted out
    // before the locator looks.
    ThreeSymbols three;
    three.expectEachOnce(decodeAll(three.page, LINEAR_ENABLES));
    for (double degrees : {0.0, 7.0, 45.0}) {
        Quad quad;
        GreyImage page = pageWith(CODE128, {degrees}, quad);
        EXPECT_EQ(decodeAll(page, LINEAR_ENABLES).size(), 1u) << degrees;
    }
}

TEST_F(LocatorOnly, StopsAtMaxSymbols) {
    ThreeSymbols three;
    vyko_status status = 0;
    auto found = decodeAll(three.page, LINEAR_ENABLES, {{VYKO_PROP_MAX_SYMBOLS, 2}}, &status);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(status, VYKO_STATUS_OK);
}

TEST_F(LocatorOnly, MapsCornersFromTheRegionOfInterest) {
    Quad quad;
    GreyImage page = blankPage(1000, 800);
    GreyImage patch = pageWith(CODE128, {60}, quad, 500);
    placeOnPage(page, patch, 300, 200);
    static int32_t roi[4] = {250, 150, 600, 600};
    auto found = decodeAll(page, {VYKO_PROP_CODE128_ENABLE}, {{VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<intptr_t>(roi)}});
    ASSERT_EQ(found.size(), 1u);
    for (PointD &p : quad.p) p = {p.x + 300, p.y + 200};
    expectOutline(found[0], quad);
}

TEST_F(LocatorOnly, MapsCornersBackFromTheRotatedScan) {
    // Rotation mode 1 describes the image turned by -90 degrees; the corners
    // come back in the caller's image with rotated set.
    for (double degrees : {30.0, 160.0}) {
        Quad quad;
        GreyImage page = pageWith(EAN13, {degrees}, quad, 700);
        auto found = decodeAll(page, {VYKO_PROP_EAN_ENABLE, VYKO_PROP_QR_ENABLE}, {{VYKO_PROP_ROTATION_MODE, 1}});
        ASSERT_EQ(found.size(), 1u) << degrees;
        EXPECT_EQ(found[0].rotated, 1);
        // Read in the rotated image, the symbol's start may be at another
        // corner; the outline must still cover the same bars.
        Quad reported = quadOf(found[0]);
        for (int k = 0; k < 4; ++k) EXPECT_GE(insideBy(reported, inset(quad, k, 0.12)), -1.0);
    }
}

TEST_F(LocatorOnly, FindsSymbolsWithShortBarsOnTheDiagonal) {
    // Bars 12 pixels long at 45 degrees: rows cross only two or three of
    // them, and the cells of the map touch only at their corners.
    for (const SymbolCase *c : {&CODE128, &ITF, &CODABAR}) {
        RenderOptions options;
        options.barHeight = 12;
        GreyImage symbol = renderSymbol(c->zint, c->data, options);
        ASSERT_FALSE(symbol.empty());
        GreyImage page = blankPage(700, 500);
        placeOnPage(page, rotateBilinear(symbol, 45), 100, 100);
        auto found = decodeAll(page, {c->enable});
        ASSERT_EQ(found.size(), 1u) << c->name;
        EXPECT_EQ(found[0].data, c->expected);
    }
}

TEST_F(LocatorOnly, WithoutACallbackNothingIsDelivered) {
    Quad quad;
    GreyImage page = pageWith(CODE128, {45}, quad);
    ScopedHandle h;
    describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
    ASSERT_EQ(h.set(VYKO_PROP_CODE128_ENABLE, 1), VYKO_STATUS_OK);
    EXPECT_EQ(vyko_Decode(h.handle, 0), VYKO_STATUS_FAILED);
}

#endif
