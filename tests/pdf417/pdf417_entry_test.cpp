// PDF417 end to end: symbols rendered with libzint and decoded through
// vyko_Decode, by the PDF417 entry of the matrix dispatch (PDF417 alone) and
// by the scanline engine's lines (PDF417 with linear symbologies).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/alloc_sweep.h"
#include "core/results.h"
#include "image/image.h"
#include "pdf417/pdf417_entry.h"
#include "pdf417/pdf417_fixture.h"
#include "pdf417/pdf417_scan.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

#if VYKO_HAVE_ZINT

namespace {

const std::vector<uint32_t> PDF_ONLY = {VYKO_PROP_PDF417_ENABLE};
const std::vector<uint32_t> PDF_AND_LINEAR = {VYKO_PROP_PDF417_ENABLE, VYKO_PROP_CODE128_ENABLE,
                                              VYKO_PROP_CODE39_ENABLE};

struct PdfShape {
    int rows, cols, ecLevel;
    double module = 2.0;
};

// Text of a given length, different for each seed.
std::string sampleText(size_t length, unsigned seed) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -./:";
    std::mt19937 random(seed);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += ALPHABET[random() % (sizeof(ALPHABET) - 1)];
    return text;
}

// Text that fills about half the data capacity of the symbol (at least one
// character), so that zint keeps the requested size.
std::string textFor(const PdfShape &s, unsigned seed) {
    const int data = s.rows * s.cols - (2 << s.ecLevel) - 1;
    return sampleText(static_cast<size_t>(std::clamp(data, 1, 400)), seed);
}

GreyImage renderPdf(const std::string &data, const PdfShape &s, RenderInfo *info = nullptr) {
    RenderOptions options;
    options.option1 = s.ecLevel;
    options.option2 = s.cols;
    options.option3 = s.rows;
    options.moduleSize = s.module;
    RenderInfo local;
    GreyImage image = renderSymbol(BARCODE_PDF417, data, options, &local);
    EXPECT_FALSE(image.empty()) << local.error;
    if (info) *info = local;
    return image;
}

std::vector<FoundSymbol> decodePdf(const GreyImage &image, const PropertyList &extra = {},
                                   vyko_status *status = nullptr,
                                   const std::vector<uint32_t> &enables = PDF_ONLY) {
    return decodeAll(image, enables, extra, status);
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

// P0 top-left, P1 top-right, P2 bottom-left, P3 bottom-right, and the box
// of the four close to the symbol's extent (quiet zone excluded) on the page.
void expectCornersOnSymbol(const FoundSymbol &s, double left, double top, double right, double bottom,
                           double slack) {
    EXPECT_LT(s.corners[0], s.corners[2]) << "P0 left of P1";
    EXPECT_LT(s.corners[4], s.corners[6]) << "P2 left of P3";
    EXPECT_LT(s.corners[1], s.corners[5]) << "P0 above P2";
    EXPECT_LT(s.corners[3], s.corners[7]) << "P1 above P3";
    const Extent e = extentOf(s);
    EXPECT_NEAR(e.xMin, left, slack);
    EXPECT_NEAR(e.xMax, right, slack);
    EXPECT_NEAR(e.yMin, top, slack);
    EXPECT_NEAR(e.yMax, bottom, slack);
}

void PrintTo(const PdfShape &s, std::ostream *os) {
    *os << s.rows << "x" << s.cols << " level " << s.ecLevel << " module " << s.module;
}

// The size table: every row count 4 .. 90 and every column count 1 .. 30
// appear, every level 0 .. 8, within the 928 codewords of the standard.
// Three rows need at least two columns to hold data; those symbols are the
// disabled test below.
std::vector<PdfShape> sizeTable() {
    std::vector<PdfShape> table;
    auto add = [&](int rows, int cols, int level) {
        cols = std::clamp(cols, 1, 30);
        rows = std::clamp(rows, 3, 90);
        while (rows * cols > 928) --cols;
        // The check codewords must leave room for the length descriptor and data.
        while (level > 0 && (2 << level) + 2 > rows * cols) --level;
        table.push_back({rows, cols, level});
    };
    for (int rows = 4; rows <= 90; ++rows) add(rows, 1 + (rows * 7) % 30, rows % 9);
    for (int cols = 1; cols <= 30; ++cols) add(4 + (cols * 11) % 27, cols, (cols + 4) % 9);
    add(90, 10, 8);
    add(30, 30, 8);
    add(90, 1, 0);
    add(4, 30, 5);
    return table;
}

class Pdf417SizeTable : public ::testing::TestWithParam<PdfShape> {};

} // namespace

TEST_P(Pdf417SizeTable, DecodesAndReportsTheCorners) {
    const PdfShape &shape = GetParam();
    const std::string text = textFor(shape, static_cast<unsigned>(shape.rows * 31 + shape.cols));
    RenderInfo info;
    const GreyImage symbol = renderPdf(text, shape, &info);
    ASSERT_FALSE(symbol.empty());
    ASSERT_EQ(info.rows, shape.rows) << "zint chose another size";
    const int margin = 30;
    vyko_status status = 0;
    const std::vector<FoundSymbol> found = decodePdf(onPage(symbol, margin), {}, &status);
    ASSERT_EQ(status, VYKO_STATUS_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].symbology, VYKO_SYMBOLOGY_PDF417);
    EXPECT_EQ(found[0].data, text);
    EXPECT_EQ(found[0].rotated, 0);
    expectCornersOnSymbol(found[0], info.left + margin, info.top + margin, info.right + margin - 1,
                          info.bottom + margin - 1, 3 * shape.module + 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pdf417SizeTable, ::testing::ValuesIn(sizeTable()));

// A symbol of three rows carries its column count only in the row indicator
// of row 2 (left) or its level only there (right), and the indicator vote
// leaves out the highest row it saw: such a symbol with more than one column
// is not read until the vote lets that row count when its class has no other.
TEST(Pdf417EndToEnd, ReadsThreeRowSymbolsOfSeveralColumns) {
    for (int cols : {2, 5, 30}) {
        const PdfShape shape{3, cols, 2};
        const std::string text = textFor(shape, static_cast<unsigned>(cols));
        const std::vector<FoundSymbol> found = decodePdf(onPage(renderPdf(text, shape)));
        ASSERT_EQ(found.size(), 1u) << cols << " columns";
        EXPECT_EQ(found[0].data, text);
    }
}

namespace {

// A rendered symbol with where its cells lie: data column c of row r covers
// columns left + (34 + 17 c) modules on, rows top + r * rowHeight on.
struct RenderedPdf {
    PdfShape shape;
    std::string text;
    GreyImage image;
    RenderInfo info;

    int cellX(int col) const { return static_cast<int>(info.left + (34 + 17 * col) * shape.module); }
    int cellY(int row) const { return static_cast<int>(info.top + row * rowHeight()); }
    double rowHeight() const { return (info.bottom - info.top) / shape.rows; }
    int cellWidth() const { return static_cast<int>(17 * shape.module); }
};

RenderedPdf rendered(const PdfShape &shape, const std::string &text) {
    RenderedPdf r{shape, text, {}, {}};
    r.image = renderPdf(text, shape, &r.info);
    EXPECT_EQ(r.info.rows, shape.rows);
    return r;
}

// Copies the cell (fromRow, col) of `from` over the cell (row, col) of `to`.
void copyCell(RenderedPdf &to, const RenderedPdf &from, int row, int fromRow, int col) {
    const int x0 = to.cellX(col), h = static_cast<int>(to.rowHeight());
    for (int dy = 0; dy < h; ++dy)
        for (int dx = 0; dx < to.cellWidth(); ++dx)
            to.image.set(x0 + dx, to.cellY(row) + dy, from.image.at(x0 + dx, from.cellY(fromRow) + dy));
}

// Distinct data cells spread over the symbol, the same for every run.
std::vector<std::pair<int, int>> damagedCells(const PdfShape &shape, int count, unsigned seed) {
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < shape.rows; ++r)
        for (int c = 0; c < shape.cols; ++c) cells.emplace_back(r, c);
    std::mt19937 random(seed);
    std::shuffle(cells.begin(), cells.end(), random);
    cells.resize(static_cast<size_t>(count));
    return cells;
}

// Damages a symbol: `errors` cells replaced by the same cells of another
// symbol of the same size (a valid codeword of the row's cluster, of another
// value), `erasures` cells by the cell of the next (for the last row: the
// previous) row, a codeword of another cluster, which the row cannot read.
GreyImage damaged(const PdfShape &shape, const std::string &text, int errors, int erasures, unsigned seed) {
    RenderedPdf symbol = rendered(shape, text);
    const RenderedPdf other = rendered(shape, sampleText(text.size(), seed + 1000));
    const RenderedPdf original = symbol;
    const auto cells = damagedCells(shape, errors + erasures, seed);
    for (int i = 0; i < errors + erasures; ++i) {
        const auto [row, col] = cells[static_cast<size_t>(i)];
        if (i < errors) copyCell(symbol, other, row, row, col);
        else copyCell(symbol, original, row, row + 1 < shape.rows ? row + 1 : row - 1, col);
    }
    return onPage(symbol.image);
}

struct DamageCase {
    PdfShape shape;
    int errors, erasures;
    bool decodes;
};

} // namespace

// Errors and erasures within the level's capacity are corrected: 2 errors +
// erasures <= 2^(level + 1), erasures at most 2^(level + 1) - 4. Beyond it
// the symbol is refused; it is never reported with other data.
TEST(Pdf417EndToEnd, CorrectsDamagedCodewordsUpToTheLevelsCapacity) {
    const DamageCase cases[] = {
        {{10, 6, 3}, 8, 0, true},   {{10, 6, 3}, 0, 12, true},  {{10, 6, 3}, 2, 12, true},
        {{10, 6, 3}, 4, 8, true},   {{20, 10, 5}, 32, 0, true}, {{20, 10, 5}, 10, 44, true},
        {{12, 4, 1}, 2, 0, true},   {{12, 4, 0}, 1, 0, true},   {{10, 6, 3}, 0, 13, false},
        {{12, 4, 0}, 0, 1, false},  {{12, 4, 1}, 0, 1, false},  {{10, 6, 3}, 12, 0, false},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape.rows << "x" << c.shape.cols << " level " << c.shape.ecLevel << ", "
                                        << c.errors << " errors, " << c.erasures << " erasures");
        const std::string text = textFor(c.shape, 7);
        vyko_status status = 0;
        const std::vector<FoundSymbol> found =
            decodePdf(damaged(c.shape, text, c.errors, c.erasures, 11), {}, &status);
        if (c.decodes) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].data, text);
        } else {
            EXPECT_EQ(status, VYKO_STATUS_FAILED);
            EXPECT_TRUE(found.empty());
        }
    }
}

// A symbol turned by quarter turns: upside down it is read from its stop
// pattern on the row lines, on its side by the column pass. The corners
// are always the image's top-left, top-right, bottom-left, bottom-right.
TEST(Pdf417EndToEnd, ReadsTheSymbolInEveryOrientation) {
    const PdfShape shape{12, 5, 2};
    const std::string text = textFor(shape, 3);
    RenderInfo info;
    const GreyImage page = onPage(renderPdf(text, shape, &info), 40);
    const double left = info.left + 40, top = info.top + 40, right = info.right + 40 - 1,
                 bottom = info.bottom + 40 - 1;
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(testing::Message() << turns << " quarter turns");
        const GreyImage turned = rotate90(page, turns);
        // Where the symbol's extent lies after the turn (counterclockwise on screen).
        double l = left, t = top, r = right, b = bottom;
        const double w = page.width - 1, h = page.height - 1;
        if (turns == 1) l = top, r = bottom, t = w - right, b = w - left;
        if (turns == 2) l = w - right, r = w - left, t = h - bottom, b = h - top;
        if (turns == 3) l = h - bottom, r = h - top, t = left, b = right;
        const std::vector<FoundSymbol> found = decodePdf(turned);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, text);
        expectCornersOnSymbol(found[0], l, t, r, b, 3 * shape.module + 1);
    }
}

// With linear symbologies enabled the scanline engine's lines find PDF417.
// A symbol on its side is missed by them unless the engine scans the turned
// image (rotation mode 1 or 2), and then comes back rotated, in the caller's
// coordinates; without a rotation the PDF417 entry still reads it.
TEST(Pdf417EndToEnd, TheScanlineEngineFindsItWithLinearSymbologies) {
    const PdfShape shape{9, 4, 2};
    const std::string text = textFor(shape, 5);
    RenderInfo info;
    const GreyImage page = onPage(renderPdf(text, shape, &info), 40);
    {
        const std::vector<FoundSymbol> found = decodePdf(page, {}, nullptr, PDF_AND_LINEAR);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, text);
        EXPECT_EQ(found[0].rotated, 0);
        expectCornersOnSymbol(found[0], info.left + 40, info.top + 40, info.right + 39, info.bottom + 39,
                              3 * shape.module + 1);
    }
    const GreyImage sideways = rotate90(page, 3);
    {
        const std::vector<FoundSymbol> found = decodePdf(sideways, {}, nullptr, PDF_AND_LINEAR);
        ASSERT_EQ(found.size(), 1u) << "enabling linear symbologies must not lose the symbol";
        EXPECT_EQ(found[0].data, text);
        EXPECT_EQ(found[0].rotated, 0);
    }
    for (int mode : {VYKO_ROTATION_ONLY, VYKO_ROTATION_FALLBACK}) {
        SCOPED_TRACE(testing::Message() << "rotation mode " << mode);
        const std::vector<FoundSymbol> found =
            decodePdf(sideways, {{VYKO_PROP_ROTATION_MODE, mode}}, nullptr, PDF_AND_LINEAR);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, text);
        EXPECT_EQ(found[0].rotated, 1);
        const double h = page.height - 1;
        expectCornersOnSymbol(found[0], h - (info.bottom + 39), info.left + 40, h - (info.top + 40),
                              info.right + 39, 3 * shape.module + 1);
    }
}

// A page with a Code 128 symbol and a PDF417 symbol: both are found in the
// linear pass.
TEST(Pdf417EndToEnd, ReadsPdf417BesideALinearSymbol) {
    GreyImage page = blankPage(700, 400);
    const PdfShape shape{8, 3, 2};
    const std::string text = textFor(shape, 9);
    placeOnPage(page, renderPdf(text, shape), 20, 20);
    RenderOptions options;
    options.barHeight = 60;
    placeOnPage(page, renderSymbol(BARCODE_CODE128, "LINEAR 128", options), 30, 250);
    std::vector<FoundSymbol> found = decodePdf(page, {}, nullptr, PDF_AND_LINEAR);
    ASSERT_EQ(found.size(), 2u);
    std::sort(found.begin(), found.end(), [](const FoundSymbol &a, const FoundSymbol &b) { return a.data < b.data; });
    std::vector<std::string> data{found[0].data, found[1].data};
    std::vector<std::string> expected{text, "LINEAR 128"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(data, expected);
}

// Two symbols side by side (one upside down) and one below: each is found
// once, painted out after it is published; maxSymbols stops the entry early.
TEST(Pdf417EndToEnd, ReadsSeveralSymbolsOfOneImage) {
    const PdfShape shape{10, 3, 2};
    const std::string texts[3] = {textFor(shape, 21), textFor(shape, 22), textFor(shape, 23)};
    GreyImage page = blankPage(900, 500);
    const GreyImage a = renderPdf(texts[0], shape), b = rotate90(renderPdf(texts[1], shape), 2);
    placeOnPage(page, a, 10, 10);
    placeOnPage(page, b, 20 + a.width, 30);
    placeOnPage(page, renderPdf(texts[2], shape), 60, 60 + a.height);
    for (const std::vector<uint32_t> &enables : {PDF_ONLY, PDF_AND_LINEAR}) {
        SCOPED_TRACE(enables.size() == 1 ? "PDF417 entry" : "scanline engine");
        std::vector<FoundSymbol> found = decodePdf(page, {}, nullptr, enables);
        std::vector<std::string> data;
        for (const FoundSymbol &f : found) data.push_back(f.data);
        std::sort(data.begin(), data.end());
        std::vector<std::string> expected(texts, texts + 3);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(data, expected);
        EXPECT_EQ(decodePdf(page, {{VYKO_PROP_MAX_SYMBOLS, 1}}, nullptr, enables).size(), 1u);
    }
}

// A region of interest: the corners come back in the caller's image.
TEST(Pdf417EndToEnd, MapsTheCornersOutOfTheRegionOfInterest) {
    const PdfShape shape{6, 2, 1};
    const std::string text = textFor(shape, 4);
    RenderInfo info;
    const GreyImage symbol = renderPdf(text, shape, &info);
    GreyImage page = blankPage(500, 300);
    placeOnPage(page, symbol, 150, 80);
    static int32_t roi[4] = {100, 50, 350, 230};
    const std::vector<FoundSymbol> found =
        decodePdf(page, {{VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<intptr_t>(roi)}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, text);
    expectCornersOnSymbol(found[0], info.left + 150, info.top + 80, info.right + 149, info.bottom + 79,
                          3 * shape.module + 1);
}

// Soft, noisy and larger prints read as well.
TEST(Pdf417EndToEnd, ReadsBlurredNoisyAndScaledPrints) {
    struct Print {
        PdfShape shape;
        double sigma;
        int noise;
    };
    const Print prints[] = {
        {{15, 6, 3, 2.0}, 0.8, 10}, {{15, 6, 3, 3.0}, 1.2, 20}, {{20, 8, 4, 2.5}, 0.6, 25}, {{9, 3, 2, 4.0}, 1.5, 15},
    };
    for (const Print &p : prints) {
        SCOPED_TRACE(testing::Message() << "module " << p.shape.module << ", blur " << p.sigma << ", noise "
                                        << p.noise);
        const std::string text = textFor(p.shape, 13);
        GreyImage page = blur(onPage(renderPdf(text, p.shape)), p.sigma);
        addNoise(page, p.noise, 5);
        const std::vector<FoundSymbol> found = decodePdf(page);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, text);
    }
}

// Decodes on a handle of its own, so that properties refused with
// VYKO_STATUS_BAD_VALUE (but stored) still take part.
std::vector<std::string> decodeWithStoredValues(const GreyImage &image, const PropertyList &properties,
                                                const std::vector<uint32_t> &enables = PDF_ONLY) {
    ScopedHandle h;
    setCallback(h);
    describeHostImage(h, image.width, image.height, image.width, VYKO_PIXEL_GREY, image.pixels.data());
    for (uint32_t id : enables) EXPECT_EQ(h.set(id, 1), VYKO_STATUS_OK);
    for (const auto &[id, value] : properties) h.set(id, static_cast<vyko_value>(value));
    return decodeOnce(h).data;
}

// The line spacing option may hold 0 or a negative value (stored although
// refused): the lines are then one row apart. Extreme resolutions give one
// line per pass, or the spacing unscaled.
TEST(Pdf417EndToEnd, UnusableLineSpacingsAndResolutionsStillDecodeOrFailCleanly) {
    const PdfShape shape{6, 3, 2};
    const std::string text = textFor(shape, 8);
    const GreyImage page = onPage(renderPdf(text, shape));
    for (const std::vector<uint32_t> &enables : {PDF_ONLY, PDF_AND_LINEAR}) {
        for (int spacing : {0, -5, INT32_MIN}) {
            SCOPED_TRACE(testing::Message() << "spacing " << spacing << ", " << enables.size() << " enables");
            EXPECT_EQ(decodeWithStoredValues(page, {{VYKO_PROP_SCAN_LINE_SPACING, spacing}}, enables),
                      std::vector<std::string>{text});
        }
        EXPECT_EQ(decodeWithStoredValues(page, {{VYKO_PROP_RESOLUTION_X, 1}, {VYKO_PROP_RESOLUTION_Y, 1}}, enables),
                  std::vector<std::string>{text});
        // 100000 dpi: the lines are 5000 rows apart, only the first of each pass is scanned.
        decodeWithStoredValues(page, {{VYKO_PROP_RESOLUTION_X, 100000}, {VYKO_PROP_RESOLUTION_Y, 100000}}, enables);
    }
}

namespace {

GreyImage patternedPage(int w, int h, int kind, uint32_t seed) {
    GreyImage g = blankPage(w, h, 255);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = 255;
            switch (kind) {
            case 0: v = 0; break;
            case 1: v = static_cast<uint8_t>(random() & 0xFF); break;
            case 2: v = (x % 7 < 2) ? 0 : 255; break;
            case 3: v = (y % 5 < 2) ? 0 : 255; break;
            default: v = ((x / 4 + y / 4) & 1) ? 0 : 255; break;
            }
            g.set(x, y, v);
        }
    return g;
}

} // namespace

// Images without a readable symbol: uniform, noise, bars, a lone start
// pattern with its row indicator, a symbol cut in half, random damage.
// Each decode fails cleanly or, for damage, returns the symbol's own data.
TEST(Pdf417EndToEnd, BadInputFailsCleanly) {
    for (int kind = 0; kind < 5; ++kind) {
        for (const auto &[w, h] : {std::pair{64, 64}, std::pair{300, 90}, std::pair{90, 300}}) {
            SCOPED_TRACE(testing::Message() << "pattern " << kind << ", " << w << "x" << h);
            vyko_status status = 0;
            EXPECT_TRUE(decodePdf(patternedPage(w, h, kind, 3), {}, &status).empty());
            EXPECT_EQ(status, VYKO_STATUS_FAILED);
        }
    }
    const PdfShape shape{12, 6, 3};
    const std::string text = textFor(shape, 17);
    RenderedPdf symbol = rendered(shape, text);
    {
        // The start pattern and the left row indicators only.
        GreyImage cut = symbol.image;
        for (int y = 0; y < cut.height; ++y)
            for (int x = symbol.cellX(0); x < cut.width; ++x) cut.set(x, y, 255);
        EXPECT_TRUE(decodePdf(onPage(cut)).empty());
        // The top half of every column.
        GreyImage half = symbol.image;
        for (int y = symbol.cellY(shape.rows / 2); y < half.height; ++y)
            for (int x = 0; x < half.width; ++x) half.set(x, y, 255);
        EXPECT_TRUE(decodePdf(onPage(half)).empty());
    }
    std::mt19937 random(29);
    for (int round = 0; round < 24; ++round) {
        GreyImage page = onPage(symbol.image);
        for (int n = 0; n < 6; ++n) {
            const int x0 = static_cast<int>(random() % static_cast<unsigned>(page.width));
            const int y0 = static_cast<int>(random() % static_cast<unsigned>(page.height));
            const int w = 5 + static_cast<int>(random() % 60), h = 2 + static_cast<int>(random() % 20);
            const uint8_t v = (random() & 1) ? 0 : 255;
            for (int y = y0; y < std::min(page.height, y0 + h); ++y)
                for (int x = x0; x < std::min(page.width, x0 + w); ++x) page.set(x, y, v);
        }
        for (const FoundSymbol &f : decodePdf(page)) EXPECT_EQ(f.data, text) << "round " << round;
    }
}

// Every allocation of a decode that reads one PDF417, by the entry and by
// the scanline engine, fails once: each run ends with a status and leaks
// nothing.
TEST(AllocationFaults, DecodeThatFindsAPdf417) {
    const PdfShape shape{6, 2, 2};
    const std::string text = textFor(shape, 31);
    const GreyImage page = onPage(renderPdf(text, shape));
    for (const std::vector<uint32_t> &enables : {PDF_ONLY, PDF_AND_LINEAR}) {
        SCOPED_TRACE(enables.size() == 1 ? "PDF417 entry" : "scanline engine");
        const DecodeOutcome baseline = sweepDecodeAllocations([&](const ScopedHandle &h) {
            describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
            for (uint32_t id : enables) ASSERT_EQ(h.set(id, 1), VYKO_STATUS_OK);
        });
        EXPECT_EQ(baseline.data, std::vector<std::string>{text});
    }
    // The entry's append of a fresh record after the symbol fails at one of
    // the allocations: it is counted, nothing is printed, and the decode ends
    // without a result.
    uint32_t block[64] = {};
    uint32_t *previous = vyko::diagnosticsBlock();
    vyko::setDiagnosticsBlock(block);
    ScopedHandle h;
    setCallback(h);
    describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
    ASSERT_EQ(h.set(VYKO_PROP_PDF417_ENABLE, 1), VYKO_STATUS_OK);
    int reported = 0;
    for (long n = 1; n < 200; ++n) {
        const uint32_t before = block[vyko::DIAG_RESULT_RECORD_FAILURES];
        testing::internal::CaptureStdout();
        vyko::setAllocationFailure(n);
        const DecodeOutcome failed = decodeOnce(h);
        const long made = vyko::allocationsMade();
        vyko::setAllocationFailure(0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "allocation " << n;
        if (block[vyko::DIAG_RESULT_RECORD_FAILURES] != before) {
            ++reported;
            EXPECT_EQ(failed.status, VYKO_STATUS_NO_MEMORY);
            EXPECT_TRUE(failed.data.empty());
        }
        if (made < n) break;
    }
    vyko::setDiagnosticsBlock(previous);
    EXPECT_EQ(reported, 2) << "the node and the record of the append";
}

#endif

// ---- Pieces of the entry ------------------------------------------------------

namespace vyko {
namespace {

ScanToken tokenAt(int32_t x, int32_t y) { return {x, y, x, y, TOKEN_KIND_RUN, 0, 1}; }

bool skipped(const ExclusionList &list, int32_t x, int32_t y) {
    const ScanToken t = tokenAt(x, y);
    return insideExclusionQuad(&t, 0, list) == STATUS_FAILED;
}

TEST(Pdf417Exclusions, AStoredPatternColumnIsSkippedWithItsMarginAndEdges) {
    ExclusionList list{};
    EXPECT_FALSE(skipped(list, 0, 0));
    // A pattern column from y 100 to 200, x 50 to 70, stored as outer and
    // inner corner at the top, then at the bottom.
    ASSERT_EQ(addExclusionQuad({50, 100}, {70, 100}, {50, 200}, {70, 200}, list), STATUS_OK);
    EXPECT_EQ(list.count, 1);
    EXPECT_TRUE(skipped(list, 60, 150));
    EXPECT_TRUE(skipped(list, 60, 95));  // within the 8 pixels added beyond each end
    EXPECT_TRUE(skipped(list, 60, 206));
    EXPECT_FALSE(skipped(list, 60, 90));
    EXPECT_FALSE(skipped(list, 60, 215));
    EXPECT_FALSE(skipped(list, 40, 150));
    EXPECT_FALSE(skipped(list, 80, 150));
    // A point on an edge of the stored quad counts as inside.
    const Point *q = list.quads[0].corners;
    EXPECT_TRUE(skipped(list, q[0].x, q[0].y));
    EXPECT_TRUE(skipped(list, (q[0].x + q[1].x) / 2, (q[0].y + q[1].y) / 2));
    // Either orientation of the outline.
    ExclusionList mirrored{};
    addExclusionQuad({70, 100}, {50, 100}, {70, 200}, {50, 200}, mirrored);
    EXPECT_TRUE(skipped(mirrored, 60, 150));
    EXPECT_FALSE(skipped(mirrored, 90, 150));
}

TEST(Pdf417Exclusions, TheListHoldsThirtyTwoQuads) {
    ExclusionList list{};
    for (int32_t i = 0; i < PDF417_EXCLUSION_CAPACITY; ++i)
        EXPECT_EQ(addExclusionQuad({0, 40 * i}, {10, 40 * i}, {0, 40 * i + 20}, {10, 40 * i + 20}, list), STATUS_OK);
    EXPECT_EQ(addExclusionQuad({500, 0}, {510, 0}, {500, 20}, {510, 20}, list), STATUS_FAILED);
    EXPECT_EQ(list.count, PDF417_EXCLUSION_CAPACITY);
    EXPECT_TRUE(skipped(list, 5, 40 * 31 + 10));
    EXPECT_FALSE(skipped(list, 505, 10));
    list.count = 1000; // a corrupted count reads no further than the table
    EXPECT_TRUE(skipped(list, 5, 10));
}

TEST(Pdf417CandidateLoop, LinesWithoutAPatternReportNothingAndKeepTheMeanLevel) {
    test::DescribedImage image(200, 100);
    image.d.meanLevel = 77;
    DecoderContext context{};
    DecodedSymbol symbol;
    context.image = &image.d;
    ExclusionList list{};
    const ScanThresholds thresholds = scanThresholdsOf(context);
    const ScanToken few[2] = {tokenAt(0, 0), tokenAt(5, 0)};
    EXPECT_EQ(scanTokensForPdf417(image.d, few, 2, {thresholds, thresholds}, list, symbol), STATUS_FAILED);
    EXPECT_EQ(scanTokensForPdf417(image.d, nullptr, 10, {thresholds, thresholds}, list, symbol), STATUS_FAILED);
    EXPECT_EQ(scanTokensForPdf417(image.d, few, 0, {thresholds, thresholds}, list, symbol), STATUS_FAILED);
    // A candidate on a blank image: the outline finds no bar and fails; the
    // mean level it takes of the neighbourhood goes to a copy of the
    // description.
    PatternCandidate candidate{};
    candidate.outer1 = {20, 20};
    candidate.inner1 = {60, 20};
    candidate.outer2 = {20, 30};
    candidate.inner2 = {60, 30};
    candidate.scanKind = 3;
    candidate.widthPixels = 40;
    candidate.patternType = PDF417_START_PATTERN;
    EXPECT_NE(decodePdf417Candidate(image.d, candidate, {thresholds, thresholds}, list, symbol), STATUS_OK);
    EXPECT_EQ(image.d.meanLevel, 77);
    EXPECT_EQ(symbol.symbology, 0u);
}

// A start pattern with a wide bar beside it where the row indicators
// belong: its outline is traced but no indicator votes. Its column is stored all the same, so that the
// lines below it do not trace and sweep the same column again (on a page
// whose pattern touches the edge that cost every line a full sweep).
TEST(Pdf417CandidateLoop, APatternColumnWhoseIndicatorsFailIsNotTracedAgain) {
    test::DescribedImage image(200, 120);
    int32_t x = 20;
    for (const auto &[modules, dark] : {std::pair{8, true}, {1, false}, {1, true}, {1, false}, {1, true},
                                        {1, false}, {1, true}, {3, false}, {5, true}})
        x += (dark ? (image.fillRect(x, 10, 3 * modules, 100, 0), 3 * modules) : 3 * modules);
    DecoderContext context{};
    DecodedSymbol symbol;
    context.image = &image.d;
    const ScanThresholds thresholds = scanThresholdsOf(context);
    ExclusionList list{};
    std::vector<ScanToken> tokens(64);
    for (const int32_t row : {40, 60, 80}) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        int32_t count = 0;
        ASSERT_EQ(scanRowRuns(image.d, {0, 0, 0, 0, 0, row}, 64, tokens.data(), thresholds, &count), STATUS_OK);
        EXPECT_EQ(scanTokensForPdf417(image.d, tokens.data(), count, {thresholds, thresholds}, list, symbol),
                  STATUS_FAILED);
        EXPECT_EQ(list.count, 1);
        EXPECT_TRUE(skipped(list, 20, row));
    }
    EXPECT_EQ(symbol.symbology, 0u);
}

TEST(Pdf417Entry, RefusesAMissingOrMismatchedWorkingImage) {
    test::DescribedImage image(120, 80);
    DecodeOptions options{};
    options.maxSymbols = 16;
    options.scanLineSpacing = 10;
    // The entry reads the working image's description from its pass, never
    // the context's.
    DecoderContext context{};
    context.options = &options;
    SymbolList found;
    const ImageDescription *described = &image.d;
    const auto entry = [&](ImageBuffer *working) {
        return pdf417Entry(context, {working, nullptr, 0, described}, found);
    };
    EXPECT_EQ(entry(nullptr), STATUS_NULL_POINTER);
    ImageHolder working;
    ASSERT_GE(working.create(), 0);
    ASSERT_GE(imageWrap(working.get(), 100, 80, PIXEL_GREY, SAMPLE_U8, 120, image.grey.pixels.data()), 0);
    EXPECT_EQ(entry(working.get()), STATUS_FAILED);
    ASSERT_GE(imageWrap(working.get(), 120, 80, PIXEL_GREY, SAMPLE_U8, 120, image.grey.pixels.data()), 0);
    EXPECT_EQ(entry(working.get()), STATUS_FAILED); // blank: nothing found
    described = nullptr;
    EXPECT_EQ(entry(working.get()), STATUS_FAILED);
    described = &image.d;
    context.options = nullptr;
    EXPECT_EQ(entry(working.get()), STATUS_FAILED);
}

} // namespace
} // namespace vyko
