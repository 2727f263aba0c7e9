// Data Matrix end to end: ECC 200 symbols rendered with libzint, decoded
// through vyko_Decode with only Data Matrix enabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "api/alloc_sweep.h"
#include "core/results.h"
#include "matrix/datamatrix/dm_entry.h"
#include "matrix/datamatrix/dm_placement.h"
#include "matrix/datamatrix/dm_test_symbols.h"
#include "matrix/grid_image.h"
#include "support/hostile_pages.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

#if VYKO_HAVE_ZINT

namespace {

const std::vector<uint32_t> DM_ONLY = {VYKO_PROP_DATAMATRIX_ENABLE};

// zint's size numbers (option_2): 1 to 24 the squares 10 x 10 to 144 x 144,
// 25 to 30 the rectangles 8 x 18, 8 x 32, 12 x 26, 12 x 36, 16 x 36, 16 x 48,
// 31 to 48 the rectangular extension sizes (DMRE).
struct DmSize {
    int zintSize;
    int rows, columns;
};

const DmSize DM_SIZES[] = {
    {1, 10, 10},    {2, 12, 12},    {3, 14, 14},    {4, 16, 16},    {5, 18, 18},    {6, 20, 20},
    {7, 22, 22},    {8, 24, 24},    {9, 26, 26},    {10, 32, 32},   {11, 36, 36},   {12, 40, 40},
    {13, 44, 44},   {14, 48, 48},   {15, 52, 52},   {16, 64, 64},   {17, 72, 72},   {18, 80, 80},
    {19, 88, 88},   {20, 96, 96},   {21, 104, 104}, {22, 120, 120}, {23, 132, 132}, {24, 144, 144},
    {25, 8, 18},    {26, 8, 32},    {27, 12, 26},   {28, 12, 36},   {29, 16, 36},   {30, 16, 48},
    {31, 8, 48},    {32, 8, 64},    {33, 8, 80},    {34, 8, 96},    {35, 8, 120},   {36, 8, 144},
    {37, 12, 64},   {38, 12, 88},   {39, 16, 64},   {40, 20, 36},   {41, 20, 44},   {42, 20, 64},
    {43, 22, 48},   {44, 24, 48},   {45, 24, 64},   {46, 26, 40},   {47, 26, 48},   {48, 26, 64},
};

constexpr size_t DM_FIRST_EXTENSION_SIZE = 30;

GreyImage renderDm(const std::string &data, int zintSize = 0, double module = 4.0, RenderInfo *info = nullptr,
                   double quietZone = 4) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = quietZone;
    options.option2 = zintSize;
    RenderInfo local;
    GreyImage image = renderSymbol(BARCODE_DATAMATRIX, data, options, &local);
    EXPECT_FALSE(image.empty()) << local.error;
    if (info) *info = local;
    return image;
}

std::vector<FoundSymbol> decodeDm(const GreyImage &image, const PropertyList &extra = {},
                                  vyko_status *status = nullptr) {
    return decodeAll(image, DM_ONLY, extra, status);
}

GreyImage mirrored(const GreyImage &image) {
    GreyImage out = image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out.set(x, y, image.at(image.width - 1 - x, y));
    return out;
}

// Text of a given length, different for each seed.
std::string sampleText(size_t length, unsigned seed) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -./:";
    std::mt19937 random(seed);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += ALPHABET[random() % (sizeof(ALPHABET) - 1)];
    return text;
}

struct Extent {
    int xMin, xMax, yMin, yMax;
};

Extent extentOf(const FoundSymbol &s) {
    Extent e{s.corners[0], s.corners[0], s.corners[1], s.corners[1]};
    for (int i = 0; i < 4; ++i) {
        e.xMin = std::min(e.xMin, s.corners[2 * i]);
        e.xMax = std::max(e.xMax, s.corners[2 * i]);
        e.yMin = std::min(e.yMin, s.corners[2 * i + 1]);
        e.yMax = std::max(e.yMax, s.corners[2 * i + 1]);
    }
    return e;
}

// The corners lie on the symbol's outline: within `slack` pixels of the
// rendered extent (which excludes the quiet zone), shifted by the page
// margin.
void expectCornersOnSymbol(const FoundSymbol &s, const RenderInfo &info, int dx, int dy, int slack) {
    Extent e = extentOf(s);
    EXPECT_NEAR(e.xMin, info.left + dx, slack);
    EXPECT_NEAR(e.xMax, info.right + dx - 1, slack);
    EXPECT_NEAR(e.yMin, info.top + dy, slack);
    EXPECT_NEAR(e.yMax, info.bottom + dy - 1, slack);
}

// A dotted print: every dark module becomes a square dot of `dot` pixels,
// or a disc of that diameter, in its centre, so that no line along an edge
// is solid.
GreyImage dottedDm(const std::string &text, int module, int dot, bool round = false) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = 3;
    GreyImage solid = renderSymbol(BARCODE_DATAMATRIX, text, options);
    GreyImage out = blankPage(solid.width, solid.height, 255);
    const int offset = (module - dot) / 2;
    const double r = dot / 2.0;
    for (int my = 0; (my + 1) * module <= solid.height; ++my)
        for (int mx = 0; (mx + 1) * module <= solid.width; ++mx) {
            if (solid.at(mx * module + module / 2, my * module + module / 2) >= 128) continue;
            for (int y = 0; y < dot; ++y)
                for (int x = 0; x < dot; ++x)
                    if (!round || (x + 0.5 - r) * (x + 0.5 - r) + (y + 0.5 - r) * (y + 0.5 - r) <= r * r)
                        out.set(mx * module + offset + x, my * module + offset + y, 0);
        }
    return out;
}

// A line of n letter-like glyphs of print (rings, bars and corners of
// 2-pixel strokes, 10 x 14 pixels each) from (x, y).
void printLine(GreyImage &page, int x, int y, int n) {
    auto stroke = [&](int x0, int y0, int w, int h) {
        for (int yy = y0; yy < y0 + h; ++yy)
            for (int xx = x0; xx < x0 + w; ++xx) page.set(xx, yy, 0);
    };
    for (int i = 0; i < n; ++i, x += 13) {
        switch (i % 4) {
        case 0: stroke(x, y, 10, 2), stroke(x, y + 12, 10, 2), stroke(x, y, 2, 14), stroke(x + 8, y, 2, 14); break;
        case 1: stroke(x, y, 2, 14), stroke(x, y + 12, 10, 2); break;
        case 2: stroke(x, y, 10, 2), stroke(x + 4, y, 2, 14); break;
        default: stroke(x, y, 2, 14), stroke(x, y + 6, 8, 2), stroke(x, y, 10, 2); break;
        }
    }
}

// The grey levels of an image squeezed into low .. high.
GreyImage lowContrast(GreyImage image, int low, int high) {
    for (uint8_t &v : image.pixels) v = static_cast<uint8_t>(low + (high - low) * v / 255);
    return image;
}

class DmSizeTable : public ::testing::TestWithParam<DmSize> {};

void PrintTo(const DmSize &s, std::ostream *os) { *os << s.rows << "x" << s.columns; }

} // namespace

// Every size of the standard reads, and the corners enclose the symbol: P0
// top-left, P1 top-right, P2 bottom-left, P3 bottom-right.
TEST_P(DmSizeTable, ReadsTheSymbolAndReportsItsCorners) {
    const DmSize &size = GetParam();
    const double module = size.rows >= 104 ? 3.0 : 4.0;
    // The three smallest sizes hold 3 to 5 codewords: digit pairs.
    const std::string text = size.rows * size.columns < 150
                                 ? std::string("123456")
                                 : "Size " + std::to_string(size.rows) + "x" + std::to_string(size.columns);
    RenderInfo info;
    GreyImage symbol = renderDm(text, size.zintSize, module, &info);
    ASSERT_EQ(info.rows, size.rows);
    ASSERT_EQ(info.columns, size.columns);
    const int margin = 30;
    std::vector<FoundSymbol> found = decodeDm(onPage(symbol, margin));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].symbology, VYKO_SYMBOLOGY_DATAMATRIX);
    EXPECT_EQ(found[0].data, text);
    EXPECT_EQ(found[0].modifier, 0u);
    expectCornersOnSymbol(found[0], info, margin, margin, 2);
    const int *c = found[0].corners;
    EXPECT_LT(c[0], c[2]); // P0 left of P1
    EXPECT_LT(c[1], c[5]); // P0 above P2
    EXPECT_LT(c[4], c[6]); // P2 left of P3
}

INSTANTIATE_TEST_SUITE_P(AllSizes, DmSizeTable, ::testing::ValuesIn(DM_SIZES), [](const auto &info) {
    return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns);
});

class DmExtensionSizes : public ::testing::TestWithParam<DmSize> {};

// Every extension size at 2 to 8 pixels per module, each module size in
// another quarter turn, every second one mirrored, in both polarities (the
// light-on-dark ones with invert mode 2). At 2 pixels 8 x 48 falls below
// the region finder's smallest area; only invert mode 0, which enlarges
// small images, makes up for that.
TEST_P(DmExtensionSizes, ReadAtEveryModuleSizeTurnedMirroredAndInverted) {
    const DmSize &size = GetParam();
    const std::string text = "DMRE " + std::to_string(size.rows) + "x" + std::to_string(size.columns);
    for (int module = 2; module <= 8; ++module) {
        RenderInfo info;
        GreyImage symbol = renderDm(text, size.zintSize, module, &info, 2);
        ASSERT_EQ(info.rows, size.rows);
        ASSERT_EQ(info.columns, size.columns);
        if (module % 2 == 1) symbol = mirrored(symbol);
        symbol = rotate90(symbol, module % 4);
        for (bool inverted : {false, true}) {
            if (inverted && module == 2 && size.columns == 48 && size.rows == 8) continue;
            SCOPED_TRACE(testing::Message() << module << " px, " << (module % 4) << " turns"
                                            << (inverted ? ", inverted" : ""));
            GreyImage page = onPage(symbol, 4 * module);
            PropertyList extra;
            if (inverted) {
                invert(page);
                extra.push_back({VYKO_PROP_MATRIX_INVERT_MODE, 2});
            }
            std::vector<FoundSymbol> found = decodeDm(page, extra);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].data, text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dmre, DmExtensionSizes,
                         ::testing::ValuesIn(std::begin(DM_SIZES) + DM_FIRST_EXTENSION_SIZE, std::end(DM_SIZES)),
                         [](const auto &info) {
                             return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns);
                         });

// A symbol drawn from its module grid with the modules of `damaged`
// codewords inverted, 4 pixels a module with a quiet zone of 4.
GreyImage withDamagedCodewords(const vyko::SymbolSizeEntry &size, const std::vector<uint8_t> &modules,
                               const std::vector<int32_t> &damaged) {
    vyko::DmPlacementGrid placement;
    EXPECT_TRUE(vyko::buildPlacementGrid(placement, size.mappingRows, size.mappingColumns));
    std::vector<uint8_t> grid = modules;
    for (int32_t r = 0; r < size.mappingRows; ++r)
        for (int32_t c = 0; c < size.mappingColumns; ++c) {
            const int32_t entry = placement.cells[static_cast<size_t>(r) * size.mappingColumns + c];
            if (entry < 10 || std::find(damaged.begin(), damaged.end(), entry / 10 - 1) == damaged.end()) continue;
            const int32_t row = r / size.regionRows * (size.regionRows + 2) + r % size.regionRows + 1;
            const int32_t column = c / size.regionColumns * (size.regionColumns + 2) + c % size.regionColumns + 1;
            grid[static_cast<size_t>(row) * size.symbolColumns + column] ^= 1;
        }
    const int module = 4, quiet = 4;
    GreyImage image = blankPage((size.symbolColumns + 2 * quiet) * module, (size.symbolRows + 2 * quiet) * module);
    for (int32_t row = 0; row < size.symbolRows; ++row)
        for (int32_t column = 0; column < size.symbolColumns; ++column) {
            if (!grid[static_cast<size_t>(row) * size.symbolColumns + column]) continue;
            for (int y = 0; y < module; ++y)
                for (int x = 0; x < module; ++x) image.set((column + quiet) * module + x, (row + quiet) * module + y, 0);
        }
    return image;
}

// Wrong codewords up to what the error correction can mend read; one more
// does not. Every other codeword from the first is damaged, data and error
// correction alike.
TEST(DmEndToEnd, ExtensionSizesCorrectUpToTheirCapacity) {
    for (const auto &[rows, columns] : {std::pair{8, 48}, {8, 144}, {12, 88}, {26, 40}, {26, 64}}) {
        const vyko::SymbolSizeEntry &size = *vyko::findSymbolSize(rows, columns);
        SCOPED_TRACE(vyko::test::dmSizeName(size));
        const std::string data = vyko::test::dmFillData(size);
        const vyko::test::DmRendered rendered = vyko::test::dmRender(size, data, 2, 1);
        const std::vector<uint8_t> modules = vyko::test::dmModulesAtCentres(rendered);
        const int32_t capacity = size.ecPerBlock / 2;
        for (int32_t errors : {capacity, capacity + 1}) {
            std::vector<int32_t> damaged;
            for (int32_t k = 0; k < errors; ++k) damaged.push_back(2 * k);
            std::vector<FoundSymbol> found = decodeDm(onPage(withDamagedCodewords(size, modules, damaged), 0));
            if (errors == capacity) {
                ASSERT_EQ(found.size(), 1u) << errors << " errors";
                EXPECT_EQ(found[0].data, data);
            } else {
                EXPECT_TRUE(found.empty()) << errors << " errors";
            }
        }
    }
}

// A full symbol: the longest text of a size reads back byte for byte.
TEST(DmEndToEnd, LongTextFillsALargeSymbol) {
    const std::string text = sampleText(600, 3);
    GreyImage symbol = renderDm(text, 0, 3.0);
    std::vector<FoundSymbol> found = decodeDm(onPage(symbol));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, text);
}

// A zero byte in the data is kept; dataLength counts it and the NUL.
TEST(DmEndToEnd, ZeroBytesAreKept) {
    const std::string text("A\0B", 3);
    GreyImage symbol = renderDm(text, 0, 4.0);
    std::vector<FoundSymbol> found = decodeDm(onPage(symbol));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, text);
}

// Quarter turns and a mirror image read the same, and P0 stays the
// symbol's top-left corner in reading orientation.
TEST(DmEndToEnd, QuarterTurnsAndMirrorImages) {
    for (int zintSize : {4, 27}) { // 16 x 16 and 12 x 26
        RenderInfo info;
        GreyImage symbol = renderDm("TURNED", zintSize, 4.0, &info);
        for (int turns = 0; turns < 4; ++turns)
            for (bool mirror : {false, true}) {
                GreyImage image = rotate90(mirror ? mirrored(symbol) : symbol, turns);
                std::vector<FoundSymbol> found = decodeDm(onPage(image));
                ASSERT_EQ(found.size(), 1u) << "size " << zintSize << " turns " << turns << " mirror " << mirror;
                EXPECT_EQ(found[0].data, "TURNED");
            }
        // Turned by a half, the reading top-left corner is the page's bottom-right.
        std::vector<FoundSymbol> found = decodeDm(onPage(rotate90(symbol, 2)));
        ASSERT_EQ(found.size(), 1u);
        Extent e = extentOf(found[0]);
        EXPECT_NEAR(found[0].corners[0], e.xMax, 2);
        EXPECT_NEAR(found[0].corners[1], e.yMax, 2);
    }
}

// Any angle: the diagonal probes, the outline search, the deskew attempts.
TEST(DmEndToEnd, TurnedByAnyAngle) {
    GreyImage symbol = renderDm("ANY ANGLE 0123", 6, 5.0); // 20 x 20
    for (double degrees : {5.0, 12.0, 20.0, 30.0, 37.0, 45.0, 52.0, 60.0, 75.0, 100.0, 135.0, 200.0, 315.0}) {
        GreyImage turned = rotateBilinear(symbol, degrees, 255);
        std::vector<FoundSymbol> found = decodeDm(onPage(turned));
        ASSERT_EQ(found.size(), 1u) << degrees << " degrees";
        EXPECT_EQ(found[0].data, "ANY ANGLE 0123") << degrees << " degrees";
    }
}

// The corners of a turned symbol land on its turned outline.
TEST(DmEndToEnd, CornersFollowATurnedSymbol) {
    RenderInfo info;
    GreyImage symbol = renderDm("CORNERS", 5, 5.0, &info); // 18 x 18
    const double degrees = 30.0;
    GreyImage turned = rotateBilinear(symbol, degrees, 255);
    const int margin = 30;
    std::vector<FoundSymbol> found = decodeDm(onPage(turned, margin));
    ASSERT_EQ(found.size(), 1u);
    // Reading top-left, top-right, bottom-left, bottom-right of the upright symbol.
    const PointD expected[4] = {{info.left, info.top}, {info.right, info.top}, {info.left, info.bottom},
                                {info.right, info.bottom}};
    for (int i = 0; i < 4; ++i) {
        PointD p = rotatedPoint(symbol.width, symbol.height, degrees, expected[i]);
        EXPECT_NEAR(found[0].corners[2 * i], p.x + margin, 4) << "corner " << i;
        EXPECT_NEAR(found[0].corners[2 * i + 1], p.y + margin, 4) << "corner " << i;
    }
}

// Light modules on a dark ground: invert mode 1 reads only the inverted
// image, mode 2 both polarities; mode 0 does not see them.
TEST(DmEndToEnd, InvertedSymbolsNeedAnInvertMode) {
    GreyImage page = onPage(renderDm("NEGATIVE", 0, 4.0), 30);
    invert(page);
    EXPECT_TRUE(decodeDm(page).empty());
    for (int mode : {1, 2}) {
        std::vector<FoundSymbol> found = decodeDm(page, {{VYKO_PROP_MATRIX_INVERT_MODE, mode}});
        ASSERT_EQ(found.size(), 1u) << "mode " << mode;
        EXPECT_EQ(found[0].data, "NEGATIVE");
    }
    GreyImage positive = onPage(renderDm("POSITIVE", 0, 4.0), 30);
    EXPECT_TRUE(decodeDm(positive, {{VYKO_PROP_MATRIX_INVERT_MODE, 1}}).empty());
}

// A dark symbol on the white page, and beside it a light one on a dark
// patch with a dark quiet zone.
GreyImage bothPolaritiesPage(const std::string &darkText, const std::string &lightText) {
    GreyImage dark = renderDm(darkText, 0, 4.0);
    GreyImage light = renderDm(lightText, 0, 4.0);
    invert(light);
    GreyImage page = blankPage(dark.width + light.width + 120, std::max(dark.height, light.height) + 80, 255);
    placeOnPage(page, dark, 30, 40);
    GreyImage patch = blankPage(light.width + 40, light.height + 40, 0);
    placeOnPage(patch, light, 20, 20);
    placeOnPage(page, patch, dark.width + 60, 20);
    return page;
}

// Mode 2 finds a dark and a light symbol on one page, each once.
TEST(DmEndToEnd, BothPolaritiesOnOnePage) {
    GreyImage page = bothPolaritiesPage("DARK ONE", "LIGHT ONE");
    std::vector<FoundSymbol> found = decodeDm(page, {{VYKO_PROP_MATRIX_INVERT_MODE, 2}});
    std::vector<std::string> data;
    for (const FoundSymbol &s : found) data.push_back(s.data);
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"DARK ONE", "LIGHT ONE"}));
}

// Two symbols on a page are both reported once; maxSymbols 1 stops after
// the first.
TEST(DmEndToEnd, TwoSymbolsOnAPage) {
    GreyImage first = renderDm("FIRST SYMBOL", 0, 4.0);
    GreyImage second = renderDm("SECOND", 0, 4.0);
    GreyImage page = blankPage(first.width + second.width + 200, 400, 255);
    placeOnPage(page, first, 40, 60);
    placeOnPage(page, second, first.width + 140, 200);
    std::vector<FoundSymbol> found = decodeDm(page);
    std::vector<std::string> data;
    for (const FoundSymbol &s : found) data.push_back(s.data);
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"FIRST SYMBOL", "SECOND"}));
    EXPECT_EQ(decodeDm(page, {{VYKO_PROP_MAX_SYMBOLS, 1}}).size(), 1u);
}

// A printed symbol, which the first binarizations read, and a dotted one,
// which only the gap-closing search reads, on a page small enough for the
// enlarged passes: finding the first does not end the search before the
// later attempts have gone over the second's region.
TEST(DmEndToEnd, APrintedAndADottedSymbolOnOneSmallPage) {
    GreyImage printed = renderDm("PRINTED", 0, 4.0);
    GreyImage dotted = dottedDm("DOTTED", 7, 4);
    GreyImage page = blankPage(printed.width + dotted.width + 120, 2 * std::max(printed.height, dotted.height), 255);
    ASSERT_LE(page.width * page.height, 256 * 1024);
    for (bool dottedFirst : {false, true}) {
        GreyImage both = page;
        placeOnPage(both, dottedFirst ? dotted : printed, 30, 20);
        placeOnPage(both, dottedFirst ? printed : dotted, (dottedFirst ? dotted : printed).width + 90, 60);
        std::vector<std::string> data;
        for (const FoundSymbol &s : decodeDm(both)) data.push_back(s.data);
        std::sort(data.begin(), data.end());
        EXPECT_EQ(data, (std::vector<std::string>{"DOTTED", "PRINTED"})) << (dottedFirst ? "dotted first" : "printed first");
    }
}

// A symbol too small for the region finder is read enlarged (by 2, 4 or 8,
// as far as it takes) and reported in the coordinates of the image as given.
TEST(DmEndToEnd, SmallSymbolIsFoundEnlargedAndReportedUnenlarged) {
    struct Small {
        double module;
        int margin;
    };
    for (const Small &small : {Small{3.0, 40}, Small{2.0, 10}, Small{1.0, 2}}) {
        SCOPED_TRACE(small.module);
        RenderInfo info;
        GreyImage symbol = renderDm("1234", 1, small.module, &info, 1); // 10 x 10 modules
        std::vector<FoundSymbol> found = decodeDm(onPage(symbol, small.margin));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, "1234");
        expectCornersOnSymbol(found[0], info, small.margin, small.margin, 2);
    }
}

// Structured append and reader programming symbols from zint: the data as
// usual, the sequence and the reader programming flag reported beside it.
TEST(DmEndToEnd, StructuredAppendAndReaderInitialisation) {
    struct Header {
        const char *data;
        int index, count;
        const char *id; // zint's id: both file identification values, three digits each
        bool init;
        std::string fileId;
    };
    const Header headers[] = {
        {"PART ONE", 1, 2, "001001", false, "001001"},
        {"part 7 of 16", 7, 16, "254012", false, "254012"},
        {"no id given", 3, 4, "", false, "001001"},
        {"$I", 0, 0, "", true, ""},
    };
    for (const Header &h : headers) {
        SCOPED_TRACE(h.data);
        RenderOptions options;
        options.moduleSize = 4;
        options.quietZone = 2;
        options.sequenceIndex = h.index;
        options.sequenceCount = h.count;
        options.sequenceId = h.id;
        options.outputOptions = h.init ? READER_INIT : 0;
        RenderInfo info;
        GreyImage symbol = renderSymbol(BARCODE_DATAMATRIX, h.data, options, &info);
        ASSERT_FALSE(symbol.empty()) << info.error;
        for (int turn = 0; turn < 4; ++turn) {
            std::vector<FoundSymbol> found = decodeDm(rotate90(onPage(mirrored(symbol)), turn));
            ASSERT_EQ(found.size(), 1u) << turn;
            EXPECT_EQ(found[0].data, h.data);
            const uint32_t modifier = (h.init ? VYKO_MODIFIER_READER_INIT : 0) | (h.count ? VYKO_MODIFIER_SEQUENCE : 0);
            EXPECT_EQ(found[0].modifier, modifier);
            EXPECT_EQ(found[0].sequenceIndex, h.index);
            EXPECT_EQ(found[0].sequenceCount, h.count);
            EXPECT_EQ(found[0].fileId, h.fileId);
        }
    }
}

// A region of interest: the corners come back in the caller's coordinates.
TEST(DmEndToEnd, RegionOfInterestOriginIsAdded) {
    RenderInfo info;
    GreyImage symbol = renderDm("REGION", 0, 4.0, &info);
    GreyImage page = blankPage(symbol.width + 300, symbol.height + 200, 255);
    placeOnPage(page, symbol, 200, 120);
    int32_t roi[4] = {150, 80, symbol.width + 100, symbol.height + 80};
    std::vector<FoundSymbol> found =
        decodeDm(page, {{VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<intptr_t>(roi)}});
    ASSERT_EQ(found.size(), 1u);
    expectCornersOnSymbol(found[0], info, 200, 120, 2);
}

// Print and camera defects within what a reader should take.
TEST(DmEndToEnd, BlurNoiseAndLowContrast) {
    GreyImage symbol = renderDm("DEFECTS 12345", 0, 4.0);
    GreyImage blurred = blur(onPage(symbol), 1.0);
    GreyImage noisy = onPage(symbol);
    addNoise(noisy, 40, 11);
    GreyImage faint = onPage(symbol);
    for (uint8_t &p : faint.pixels) p = static_cast<uint8_t>(110 + p * 60 / 255);
    for (const GreyImage *image : {&blurred, &noisy, &faint}) {
        std::vector<FoundSymbol> found = decodeDm(*image);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, "DEFECTS 12345");
    }
}

// Heavy blur with a wide quiet zone: the region's threshold leans toward
// light and merges the light modules; the threshold of the symbol's own
// area keeps them.
TEST(DmEndToEnd, HeavyBlurOnAWideQuietZone) {
    for (int degrees : {0, 7, 63, 70, 119}) {
        const std::string text = "Blur " + std::to_string(degrees);
        GreyImage symbol = renderDm(text, 0, 3.0, nullptr, 3);
        GreyImage page = blur(onPage(rotateBilinear(symbol, degrees, 255)), 1.2);
        std::vector<FoundSymbol> found = decodeDm(page);
        ASSERT_EQ(found.size(), 1u) << degrees << " degrees";
        EXPECT_EQ(found[0].data, text);
    }
}

// A symbol cut by the image border, and one touching it with no quiet
// zone, fail or read without reading outside the image.
TEST(DmEndToEnd, SymbolsAtTheImageBorder) {
    GreyImage symbol = renderDm("BORDER", 0, 4.0, nullptr, 0);
    GreyImage page = blankPage(symbol.width + 60, symbol.height + 60, 255);
    placeOnPage(page, symbol, 0, 0);
    std::vector<FoundSymbol> touching = decodeDm(page);
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_EQ(touching[0].data, "BORDER");
    GreyImage cut = blankPage(symbol.width + 60, symbol.height + 60, 255);
    placeOnPage(cut, symbol, -symbol.width / 3, -symbol.height / 3);
    vyko_status status = 0;
    decodeDm(cut, {}, &status);
    EXPECT_TRUE(status == VYKO_STATUS_OK || status == VYKO_STATUS_FAILED);
}

// Pages without a symbol fail cleanly, with every retry pass enabled.
TEST(DmEndToEnd, PagesWithoutSymbolsFail) {
    std::vector<GreyImage> pages;
    pages.push_back(blankPage(128, 96, 255));
    pages.push_back(blankPage(128, 96, 0));
    GreyImage noise = blankPage(160, 120, 128);
    addNoise(noise, 127, 5);
    pages.push_back(noise);
    // Text-like lines: short dark dashes in rows.
    GreyImage text = blankPage(200, 120, 255);
    std::mt19937 random(9);
    for (int row = 12; row + 10 < 120; row += 18)
        for (int x = 10; x + 12 < 190;) {
            int w = 3 + static_cast<int>(random() % 9);
            for (int y = row; y < row + 10; ++y)
                for (int i = 0; i < w; ++i)
                    if (random() % 4 != 0) text.set(x + i, y, 0);
            x += w + 2 + static_cast<int>(random() % 6);
        }
    pages.push_back(text);
    // A checkerboard: edges everywhere, no L.
    GreyImage checker = blankPage(128, 128, 255);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (((x / 6) + (y / 6)) % 2 == 0) checker.set(x, y, 0);
    pages.push_back(checker);
    // A solid black square, and an L around a pattern with no timing edges.
    GreyImage square = blankPage(128, 128, 255);
    for (int y = 30; y < 98; ++y)
        for (int x = 30; x < 98; ++x) square.set(x, y, 0);
    pages.push_back(square);
    GreyImage bareL = blankPage(128, 128, 255);
    for (int y = 20; y < 108; ++y)
        for (int x = 20; x < 108; ++x)
            if (x < 26 || y >= 102 || (x / 6 + y / 6) % 3 == 0) bareL.set(x, y, 0);
    pages.push_back(bareL);
    for (size_t i = 0; i < pages.size(); ++i)
        for (int mode : {0, 2}) {
            vyko_status status = 0;
            std::vector<FoundSymbol> found =
                decodeDm(pages[i], {{VYKO_PROP_MATRIX_INVERT_MODE, mode}, {VYKO_PROP_MATRIX_RETRY, 1}}, &status);
            EXPECT_TRUE(found.empty()) << "page " << i << " mode " << mode;
            EXPECT_EQ(status, VYKO_STATUS_FAILED) << "page " << i << " mode " << mode;
        }
}

// Full-height bars make region boxes far longer than any symbol's, which
// get only the searches of their dark components; a symbol cut into the
// bars with its quiet zone is a region of its own and still reads, upright
// and turned a quarter. The bars alone give nothing.
TEST(DmEndToEnd, SymbolAmongFullHeightBars) {
    const int width = 480, height = 1920;
    GreyImage bars = blankPage(width, height);
    paintHostilePage({HostileFamily::Bars, width, height, width, 3, 7}, bars.pixels.data());
    GreyImage page = bars;
    const GreyImage symbol = renderDm("AMONG THE BARS", 0, 4.0, nullptr, 5);
    placeOnPage(page, symbol, 200, height / 2);
    for (int turns : {0, 1}) {
        SCOPED_TRACE(testing::Message() << turns << " quarter turns");
        std::vector<FoundSymbol> found = decodeDm(rotate90(page, turns));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, "AMONG THE BARS");
        vyko_status status = 0;
        EXPECT_TRUE(decodeDm(rotate90(bars, turns), {}, &status).empty());
        EXPECT_EQ(status, VYKO_STATUS_FAILED);
    }
}

// The last-resort passes: a dotted symbol needs the gap-closing search,
// which matrixRetry 0 switches off. The first dark-content box of the
// region is taken in the second attempt, which leaves the region's number
// plus 100 in the progress word of the diagnostics block.
TEST(DmEndToEnd, DottedSymbolNeedsTheLastResortPasses) {
    GreyImage page = onPage(dottedDm("DOTTED", 7, 4), 30);
    EXPECT_TRUE(decodeDm(page, {{VYKO_PROP_MATRIX_RETRY, 0}}).empty());
    uint32_t block[64] = {};
    {
        ScopedHandle h;
        ASSERT_EQ(h.set(VYKO_PROP_DIAGNOSTICS_BLOCK, reinterpret_cast<vyko_value>(block)), VYKO_STATUS_OK);
    }
    std::vector<FoundSymbol> found = decodeDm(page, {{VYKO_PROP_MATRIX_RETRY, 1}});
    {
        ScopedHandle h;
        ASSERT_EQ(h.set(VYKO_PROP_DIAGNOSTICS_BLOCK, 0), VYKO_STATUS_OK);
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, "DOTTED");
    EXPECT_EQ(block[132 / 4], 100u);
}

// A busy photo-like scene: blobs of every size in a dark texture.
GreyImage busyScene(int width, int height, unsigned seed) {
    GreyImage page = blankPage(width, height, 150);
    std::mt19937 random(seed);
    for (int i = 0; i < width * height / 60; ++i) {
        const int x = static_cast<int>(random() % width), y = static_cast<int>(random() % height);
        const int r = 1 + static_cast<int>(random() % 6);
        const uint8_t v = random() % 2 ? 40 : 230;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < width && y + dy < height) page.set(x + dx, y + dy, v);
    }
    return page;
}

// Dotted symbols on white labels in a busy scene, one upright and one
// turned: the gap-closing search runs for a label, which has its quiet zone
// around it, however busy the scene beyond.
TEST(DmEndToEnd, DottedSymbolsOnLabelsInABusyScene) {
    for (double degrees : {0.0, 30.0}) {
        GreyImage label = rotateBilinear(dottedDm("LABEL 42", 7, 4), degrees, 255);
        GreyImage page = busyScene(640, 480, 17);
        placeOnPage(page, label, 220, 120);
        std::vector<FoundSymbol> found = decodeDm(page);
        ASSERT_EQ(found.size(), 1u) << degrees << " degrees";
        EXPECT_EQ(found[0].data, "LABEL 42");
    }
}

// Dotted symbols read only with the gap-closing search: round dots turned,
// seen at a slant (which draws the dots out), blurred at low contrast, with
// two lines of print under them, and a close-up whose crop is most of the
// image, with print beside it.
TEST(DmEndToEnd, DottedSymbolsReadTurnedSlantedFaintAndClose) {
    const GreyImage dots = dottedDm("DOT PEEN 7", 8, 6, true);
    GreyImage captioned = onPage(dots, 30);
    GreyImage label = blankPage(captioned.width, captioned.height + 40, 255);
    placeOnPage(label, captioned, 0, 0);
    for (int line = 0; line < 2; ++line) printLine(label, 30, captioned.height - 20 + 20 * line, 12);
    GreyImage closeUp = blankPage(620, 470, 255);
    placeOnPage(closeUp, dottedDm("CLOSE UP 24", 13, 10, true), 10, 10);
    for (int line = 0; line < 12; ++line) printLine(closeUp, 450, 30 + 34 * line, 12);
    struct Case {
        const char *name;
        GreyImage page;
        const char *data;
    };
    const Case cases[] = {
        {"round dots", onPage(dots, 30), "DOT PEEN 7"},
        {"turned 45 degrees", onPage(rotateBilinear(dots, 45.0, 255), 30), "DOT PEEN 7"},
        {"slanted 20 degrees", photographed(dots, 20.0, 0.0, 10.0), "DOT PEEN 7"},
        {"blurred, low contrast", lowContrast(blur(onPage(dots, 30), 1.0), 90, 170), "DOT PEEN 7"},
        {"print under it", label, "DOT PEEN 7"},
        {"close-up with print beside it", closeUp, "CLOSE UP 24"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(decodeDm(c.page, {{VYKO_PROP_MATRIX_RETRY, 0}}).empty()) << c.name << ": reads without the filters";
        std::vector<FoundSymbol> found = decodeDm(c.page);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].data, c.data) << c.name;
    }
}

// Dotted symbols whose dots run partly together, so that blobs of two or
// three dots stand among the single ones: round dots one pixel apart,
// turned and blurred. They read only with the gap-closing filters, which
// must not be left out for them.
TEST(DmEndToEnd, DottedSymbolsWhoseDotsRunTogetherRead) {
    for (const std::string text : {"DOTTED 30", "ABC123"})
        for (double degrees : {20.0, 30.0, 45.0})
            for (double sigma : {0.7, 1.0}) {
                GreyImage page = blur(onPage(rotateBilinear(dottedDm(text, 5, 4, true), degrees, 255), 30), sigma);
                std::vector<FoundSymbol> found = decodeDm(page);
                EXPECT_EQ(found.size(), 1u) << text << " turned " << degrees << ", blur " << sigma;
                if (found.size() == 1) {
                    EXPECT_EQ(found[0].data, text) << text << " turned " << degrees;
                }
            }
}

// Printed symbols on labels in a busy scene, turned, seen at a slant and
// at low contrast: the turns by a located edge run only where the crop is
// framed by light, and on a label it is.
TEST(DmEndToEnd, TurnedSymbolsOnLabelsInABusySceneRead) {
    const GreyImage symbol = renderDm("BUSY 2024", 0, 4.0, nullptr, 3);
    struct Case {
        const char *name;
        GreyImage label;
    };
    const Case cases[] = {
        {"turned 15 degrees", rotateBilinear(onPage(symbol, 12), 15.0, 255)},
        {"turned 40 degrees", rotateBilinear(onPage(symbol, 12), 40.0, 255)},
        {"turned 75 degrees", rotateBilinear(onPage(symbol, 12), 75.0, 255)},
        {"slanted and turned", photographed(onPage(symbol, 12), 25.0, 15.0, 30.0, 4)},
        {"low contrast, turned", lowContrast(rotateBilinear(onPage(symbol, 12), 25.0, 255), 110, 190)},
    };
    for (const Case &c : cases) {
        GreyImage page = busyScene(640, 480, 5);
        placeOnPage(page, c.label, 200, 110);
        std::vector<FoundSymbol> found = decodeDm(page);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].data, "BUSY 2024") << c.name;
    }
}

// A sheet of many symbols is read in full: what the search may spend grows
// with the page, and each region of a symbol that reads costs little.
TEST(DmEndToEnd, ManySymbolsOnAPageAreAllRead) {
    GreyImage page = blankPage(640, 440, 255);
    std::vector<std::string> texts;
    for (int i = 0; i < 24; ++i) {
        texts.push_back("SHEET " + std::to_string(i));
        placeOnPage(page, renderDm(texts.back(), 0, 4.0, nullptr, 2), 20 + (i % 6) * 104, 20 + (i / 6) * 104);
    }
    std::vector<FoundSymbol> found = decodeDm(page, {{VYKO_PROP_MAX_SYMBOLS, 64}});
    std::vector<std::string> data;
    for (const FoundSymbol &f : found) data.push_back(f.data);
    std::sort(data.begin(), data.end());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(data, texts);
}

// Look-alikes: a finder and timing pattern around random modules. Each
// fails only after hundreds of grid reads, so a page of them is searched
// only until the reads of the search are spent; the regions after that are
// never taken (the progress word names the last one that was).
TEST(DmEndToEnd, LookAlikesAreSearchedUntilTheReadsAreSpent) {
    const int modules = 16, module = 4, pitch = 80;
    GreyImage page = blankPage(8 * pitch, 8 * pitch, 255);
    std::mt19937 random(5);
    for (int i = 0; i < 64; ++i)
        for (int r = 0; r < modules; ++r)
            for (int c = 0; c < modules; ++c) {
                const bool dark = c == 0 || r == modules - 1 ? true
                                  : r == 0                 ? c % 2 == 0
                                  : c == modules - 1       ? r % 2 == 1
                                                           : random() % 2 == 0;
                if (!dark) continue;
                for (int y = 0; y < module; ++y)
                    for (int x = 0; x < module; ++x)
                        page.set((i % 8) * pitch + 8 + c * module + x, (i / 8) * pitch + 8 + r * module + y, 0);
            }
    uint32_t block[64] = {};
    {
        ScopedHandle h;
        ASSERT_EQ(h.set(VYKO_PROP_DIAGNOSTICS_BLOCK, reinterpret_cast<vyko_value>(block)), VYKO_STATUS_OK);
    }
    vyko_status status = 0;
    EXPECT_TRUE(decodeDm(page, {}, &status).empty());
    {
        ScopedHandle h;
        ASSERT_EQ(h.set(VYKO_PROP_DIAGNOSTICS_BLOCK, 0), VYKO_STATUS_OK);
    }
    EXPECT_EQ(status, VYKO_STATUS_FAILED);
    ASSERT_GE(block[132 / 4], 100u);
    EXPECT_LT(block[132 / 4] - 100u, 32u);
}

// Mode 2 stops once the cap is reached: with maxSymbols 1 the dark symbol
// of a page with both polarities is the only one.
TEST(DmEndToEnd, BothPolaritiesStopAtTheCap) {
    GreyImage page = bothPolaritiesPage("DARK CAP", "LIGHT CAP");
    std::vector<FoundSymbol> found =
        decodeDm(page, {{VYKO_PROP_MATRIX_INVERT_MODE, 2}, {VYKO_PROP_MAX_SYMBOLS, 1}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, "DARK CAP");
}

// The entry called directly, as the matrix dispatch calls it.
struct DmEntryFixture : ::testing::Test {
    ScopedHandle handle;
    vyko::SymbolList found;
    vyko::DecoderContext &context() { return handle.context(); }
    vyko::StatusCode entry(vyko::ImageBuffer *image) {
        return vyko::dataMatrixEntry(context(), vyko::MatrixPass{image, nullptr, 0, nullptr}, found);
    }
};

TEST_F(DmEntryFixture, UnknownInvertModeScansNothing) {
    RenderInfo info;
    GreyImage page = onPage(renderDm("MODE", 0, 4.0, &info));
    GridImage g(page.width, page.height);
    g.pixels = page.pixels;
    context().options->matrixInvertMode = 3;
    EXPECT_EQ(entry(g.image()), VYKO_STATUS_FAILED);
    EXPECT_EQ(found.count, 0);
    context().options->matrixInvertMode = 0;
    EXPECT_EQ(entry(g.image()), VYKO_STATUS_OK);
    EXPECT_EQ(found.count, 1);
    // The symbol is painted out of the working image it was found in, all
    // but the last row and column of its corners' box.
    int dark = 0;
    for (uint8_t v : g.pixels) dark += v < 128;
    EXPECT_LT(dark, static_cast<int>(info.right - info.left + info.bottom - info.top));
}

TEST_F(DmEntryFixture, BadWorkingImagesFail) {
    EXPECT_EQ(entry(nullptr), VYKO_STATUS_NULL_POINTER);
    GridImage blank(64, 64);
    EXPECT_EQ(entry(blank.image()), VYKO_STATUS_FAILED);
    vyko::ImageHolder empty;
    ASSERT_EQ(empty.create(), vyko::STATUS_OK);
    EXPECT_EQ(entry(empty.get()), VYKO_STATUS_FAILED);
    EXPECT_EQ(found.count, 0);
}

// Every allocation of a decode failing in turn ends with a status, leaks
// nothing and leaves the handle working.
TEST(DmEndToEnd, EveryAllocationFailureIsHandled) {
    GreyImage page = onPage(renderDm("123456", 1, 3.0), 20);
    DecodeOutcome baseline = sweepDecodeAllocations([&](const ScopedHandle &h) {
        describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
        ASSERT_EQ(h.set(VYKO_PROP_DATAMATRIX_ENABLE, 1), VYKO_STATUS_OK);
    });
    ASSERT_EQ(baseline.data, (std::vector<std::string>{"123456"}));
}

#endif // VYKO_HAVE_ZINT
