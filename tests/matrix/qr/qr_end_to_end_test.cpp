// QR Code end to end: Model 2 symbols rendered with libzint, decoded through
// vyko_Decode with only QR Code enabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "api/alloc_sweep.h"
#include "matrix/qr/qr_entry_steps.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

// Checks first, without any rendering, how a cell size follows from two resolutions; the remaining
// tests need zint and work as a round trip. A QrRender describes a symbol, renderQr turns it into
// a grey image, onPage or placeOnPage sets it on a light page, and the test may then rotate,
// slant, blur or damage it. decodeQr reads the result, and expectSingle or direct checks compare
// text, corners and status. Pages without a readable symbol must end in the failed status. The
// tests share no changing state, and random input comes from fixed seeds, so a failure repeats.
TEST(QrCellSize, FollowsTheLowerResolution) {
    struct Case {
        int x, y, cell;
    };
    // The smaller of the two values decides: 251 x 200 stays at 8 although 251 x 251 gives 16. The
    // results fit a limit of 250 that doubles along with the cell: 300 lies within 500 and gives
    // 16, 600 within 1000 gives 32, 1200 within 2000 gives 64. The largest int needs 24 doublings,
    // and 8 << 24 is 1 << 27. A negative resolution gives the smallest cell.
    const Case cases[] = {{0, 0, 8},       {200, 200, 8},  {250, 250, 8},   {251, 251, 16}, {251, 200, 8},
                          {300, 300, 16},  {400, 300, 16}, {600, 600, 32},  {600, 300, 16}, {1200, 1200, 64},
                          {-5, 600, 8},    {2147483647, 2147483647, 1 << 27}};
    for (const Case &c : cases)
        EXPECT_EQ(vyko::qrCellSize(c.x, c.y), c.cell) << c.x << " x " << c.y << " dpi";
}

#if VYKO_HAVE_ZINT

namespace {

const std::vector<uint32_t> QR_ONLY = {VYKO_PROP_QR_ENABLE};

// zint's QR Code levels (option_1): 1 L, 2 M, 3 Q, 4 H.
struct QrRender {
    // Handed to zint as it stands; inputMode decides whether the bytes are raw data, UTF-8 text or
    // bracketed GS1 elements.
    std::string data;
    int version = 0; // 0: the smallest that holds the data
    int level = 2;
    int mask = -1;   // -1: zint chooses
    // Pixels per module; fractions are allowed, so module edges may fall between pixels.
    double module = 3.0;
    int inputMode = DATA_MODE;
    int eci = 0;
};

// Both checks here are non-fatal because gtest's ASSERT macros need a function returning void.
// After a failed render the caller goes on with whatever image came back, and its own checks then
// fail too.
GreyImage renderQr(const QrRender &qr, RenderInfo *info = nullptr) {
    RenderOptions options;
    options.moduleSize = qr.module;
    options.quietZone = 4;
    options.inputMode = qr.inputMode;
    options.eci = qr.eci;
    options.option1 = qr.level;
    options.option2 = qr.version;
    // zint takes the mask in the bits from 8 up, raised by one so that 0 can mean its own choice:
    // mask 0 becomes 256, mask 7 becomes 2048.
    options.option3 = qr.mask >= 0 ? (qr.mask + 1) << 8 : 0;
    // Filled even when the caller passes no info, since the checks below need the error text and
    // the column count.
    RenderInfo local;
    GreyImage image = renderSymbol(BARCODE_QRCODE, qr.data, options, &local);
    EXPECT_FALSE(image.empty()) << local.error;
    if (qr.version > 0) {
        // A side has 17 + 4 * version modules: 21 for version 1, 29 for version 3, 177 for version
        // 40. Without this check a symbol of another size could pass while the intended version
        // goes untested.
        EXPECT_EQ(local.columns, 17 + 4 * qr.version) << "zint chose another version";
    }
    if (info) *info = local;
    return image;
}

std::vector<FoundSymbol> decodeQr(const GreyImage &image, const PropertyList &extra = {},
                                  vyko_status *status = nullptr) {
    return decodeAll(image, QR_ONLY, extra, status);
}

// Text of a given length from a fixed alphabet, different for each seed.
std::string sampleText(size_t length, unsigned seed) {
    // Lower case letters exist only in byte mode, so mixed text like this is measured against byte
    // capacities.
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -./:";
    std::mt19937 random(seed);
    std::string s;
    // The subtracted 1 keeps the string's closing zero out of the draw. The C++ standard fixes the
    // output of mt19937 but not that of its distributions, so the plain remainder gives the same
    // text with any standard library.
    for (size_t i = 0; i < length; ++i) s += ALPHABET[random() % (sizeof(ALPHABET) - 1)];
    return s;
}

// The count is asserted first because the later lines read found[0]. A failed ASSERT leaves only
// this function, so a caller's loop still runs its remaining cases; the label tells which one
// failed.
void expectSingle(const std::vector<FoundSymbol> &found, const std::string &expected, const std::string &label) {
    ASSERT_EQ(found.size(), 1u) << label;
    EXPECT_EQ(found[0].symbology, VYKO_SYMBOLOGY_QR) << label;
    EXPECT_EQ(found[0].data, expected) << label;
    EXPECT_EQ(found[0].modifier, 0u) << label;
    // Holds for turned pages as well: the rotation tests pass through here and expect 0 at each
    // angle.
    EXPECT_EQ(found[0].rotated, 0) << label;
}

// ---- Versions, levels, masks ------------------------------------------------

struct VersionCase {
    int version;
    double module;
};

class QrVersionTable : public ::testing::TestWithParam<VersionCase> {};

// Every level of each version, each with another mask; the data fills about
// half of the smallest capacity of the version (level H).
TEST_P(QrVersionTable, DecodesEveryLevel) {
    const VersionCase c = GetParam();
    // Indexed by version, with entry 0 as filler. Level H holds the least, so half its capacity
    // also fits levels L, M and Q: version 1 gets 7 / 2 = 3 characters, version 40 gets 1273 / 2 =
    // 636.
    static const int BYTE_CAPACITY_H[] = {0,   7,   14,  24,  34,  44,  58,  64,  84,  98,  119, 137, 155, 177,
                                          194, 220, 250, 280, 310, 338, 382, 403, 439, 461, 511, 535, 593,
                                          625, 658, 698, 742, 790, 842, 898, 958, 983, 1051, 1093, 1139, 1219, 1273};
    for (int level = 1; level <= 4; ++level) {
        QrRender qr;
        qr.version = c.version;
        qr.level = level;
        // Version 1 runs through masks 2 to 5 and version 7 through 0 to 3, so the mask shifts
        // with the version as well as with the level.
        qr.mask = (c.version + level) % 8;
        qr.module = c.module;
        // The seed joins version and level, 73 for version 7 at level Q, so no two symbols of the
        // table share a text seed.
        qr.data = sampleText(static_cast<size_t>(std::max(1, BYTE_CAPACITY_H[c.version] / 2)),
                               static_cast<unsigned>(c.version * 10 + level));
        std::string label = "version " + std::to_string(c.version) + " level " + std::to_string(level);
        expectSingle(decodeQr(onPage(renderQr(qr))), qr.data, label);
    }
}

// Version 2 is the first with an alignment pattern, 7 the first with version information, 10 and
// 27 the first with longer character counts, and 40 the largest. The generated names, such as v7,
// must stay unique and free of punctuation, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Versions, QrVersionTable,
                         ::testing::Values(VersionCase{1, 3}, VersionCase{2, 3}, VersionCase{5, 3},
                                           VersionCase{7, 3}, VersionCase{10, 3}, VersionCase{14, 2},
                                           VersionCase{20, 2}, VersionCase{27, 2}, VersionCase{40, 2}),
                         [](const auto &info) { return "v" + std::to_string(info.param.version); });

TEST(QrMasks, EveryMaskPatternDecodes) {
    for (int mask = 0; mask < 8; ++mask) {
        QrRender qr;
        qr.data = "MASK " + std::to_string(mask) + " OF EIGHT";
        qr.version = 3;
        qr.mask = mask;
        expectSingle(decodeQr(onPage(renderQr(qr))), qr.data, "mask " + std::to_string(mask));
    }
}

TEST(QrModuleSizes, TwoToSixPixels) {
    for (double module : {2.0, 2.5, 3.0, 4.0, 5.0, 6.0}) {
        QrRender qr;
        // std::to_string writes six decimals, so 2.5 gives "module 2.500000"; the text serves as
        // both payload and failure label.
        qr.data = "module " + std::to_string(module);
        qr.version = 4;
        qr.module = module;
        expectSingle(decodeQr(onPage(renderQr(qr))), qr.data, qr.data);
    }
}

// ---- Geometry: rotation and corners -----------------------------------------

TEST(QrRotation, QuarterTurns) {
    QrRender qr;
    qr.data = "quarter turns";
    qr.version = 3;
    const GreyImage page = onPage(renderQr(qr));
    // Starts at 1 because the upright page is what most other tests read; turns 1 to 3 are
    // labelled 90, 180 and 270.
    for (int turns = 1; turns < 4; ++turns)
        expectSingle(decodeQr(rotate90(page, turns)), qr.data, std::to_string(90 * turns) + " degrees");
}

TEST(QrRotation, ArbitraryAngles) {
    struct Case {
        int version;
        double module, degrees;
    };
    const Case cases[] = {{2, 4, 7},   {2, 4, 20},   {2, 4, 45},   {2, 4, -15}, {2, 4, 120}, {2, 4, 200},
                          {2, 4, 300}, {2, 2.5, 30}, {7, 2, 10},   {7, 3, 33},  {15, 2, 30}, {25, 2.5, 30},
                          {40, 3, 15}};
    for (const Case &c : cases) {
        QrRender qr;
        qr.version = c.version;
        qr.module = c.module;
        // The length grows with the version, 12 characters for version 2 and 50 for version 40,
        // which stays well inside level M.
        qr.data = sampleText(10 + c.version, static_cast<unsigned>(c.version));
        const std::string label = "version " + std::to_string(c.version) + " module " + std::to_string(c.module) +
                                  " at " + std::to_string(c.degrees);
        expectSingle(decodeQr(rotateBilinear(onPage(renderQr(qr)), c.degrees)), qr.data, label);
    }
}

// A symbol seen at a slant: rows shrink and crowd toward the top, a
// projective view that no rotated square grid follows.
GreyImage keystone(const GreyImage &source, double strength) {
    GreyImage out = blankPage(source.width, source.height, 255);
    const double cx = source.width / 2.0, h = source.height;
    for (int y = 0; y < out.height; ++y) {
        // The scale runs from about 1 - strength in the top row to about 1 in the bottom row. With
        // strength 0.2 a 4-pixel module shrinks to about 3.2 pixels at the top.
        const double w = 1.0 - strength + strength * (y + 0.5) / h;
        // Dividing by the row's own scale makes the view projective instead of merely tapered. At
        // strength 0.2 one output row covers about 1.25 source rows near the top and about 0.8
        // near the bottom. The halves convert between pixel indices and pixel centres.
        const double sy = (y + 0.5) / w - 0.5;
        for (int x = 0; x < out.width; ++x) {
            // Columns shrink toward the vertical centre line: where w is 0.8, a point 100 pixels
            // right of the centre is taken from 125 pixels right of it.
            const double sx = cx + (x + 0.5 - cx) / w - 0.5;
            uint8_t v = 0;
            // Where the source has no sample, the pixel keeps the white of the blank page.
            if (sampleInside(source, sx, sy, v)) out.set(x, y, v);
        }
    }
    return out;
}

TEST(QrPerspective, SlantedSymbols) {
    // Version 1 has no alignment pattern to follow a strong slant with.
    for (const auto &[version, strength] : {std::pair{1, 0.1}, {3, 0.2}, {7, 0.2}, {12, 0.2}}) {
        QrRender qr;
        qr.version = version;
        qr.module = 4;
        qr.data = "slanted " + std::to_string(version);
        expectSingle(decodeQr(keystone(onPage(renderQr(qr)), strength)), qr.data, qr.data);
    }
}

// The corners lie on the first light pixels around the symbol, in the
// order top-left, top-right, bottom-left, bottom-right of the symbol.
TEST(QrCorners, UprightSymbolInCallerCoordinates) {
    QrRender qr;
    qr.data = "corners";
    qr.version = 2;
    qr.module = 4;
    RenderInfo info;
    const GreyImage symbol = renderQr(qr, &info);
    const int margin = 37;
    const auto found = decodeQr(onPage(symbol, margin));
    ASSERT_EQ(found.size(), 1u);
    // RenderInfo measures within the symbol image, so the page margin is added to reach the
    // coordinates the reader reports.
    const int left = margin + static_cast<int>(info.left), top = margin + static_cast<int>(info.top);
    const int right = margin + static_cast<int>(info.right), bottom = margin + static_cast<int>(info.bottom);
    // Right and bottom are already one past the last dark pixel, so only left and top need the -
    // 1. Version 2 at 4 pixels is 100 wide: starting at column 53 it ends at 152, and the expected
    // columns are 52 and 153.
    const int expected[8] = {left - 1, top - 1, right, top - 1, left - 1, bottom, right, bottom};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(found[0].corners[i], expected[i], 1) << "coordinate " << i;
}

TEST(QrCorners, HalfTurnKeepsSymbolOrder) {
    QrRender qr;
    qr.data = "upside down";
    qr.version = 2;
    qr.module = 4;
    RenderInfo info;
    const int margin = 30;
    const GreyImage page = rotate90(onPage(renderQr(qr, &info), margin), 2);
    const auto found = decodeQr(page);
    ASSERT_EQ(found.size(), 1u);
    // The symbol's top-left corner is now the image's bottom-right one.
    const int *p = found[0].corners;
    // Corners sorted by their place in the image, not by the symbol's own order, would fail these
    // two comparisons.
    EXPECT_GT(p[0], p[2]); // P0 right of P1
    EXPECT_GT(p[1], p[5]); // P0 below P2
    // A half turn moves column x to width - 1 - x. The light column beside the symbol is left - 1,
    // which lands on width - 1 - left + 1: with width 200 and left 46, column 45 moves to 154.
    EXPECT_NEAR(p[0], page.width - 1 - (margin + static_cast<int>(info.left)) + 1, 2);
    EXPECT_NEAR(p[1], page.height - 1 - (margin + static_cast<int>(info.top)) + 1, 2);
}

TEST(QrCorners, RegionOfInterestOriginIsAdded) {
    QrRender qr;
    qr.data = "inside the region";
    qr.version = 2;
    qr.module = 3;
    RenderInfo info;
    GreyImage page = blankPage(400, 300);
    const GreyImage symbol = renderQr(qr, &info);
    placeOnPage(page, symbol, 200, 120);
    // Left, top, width and height: columns 150 to 389 and rows 80 to 279. The symbol image, 33
    // modules of 3 pixels with its quiet zone, covers 99 pixels from (200, 120) and lies wholly
    // inside.
    int32_t roi[4] = {150, 80, 240, 200};
    // Only the array's address is passed, so roi must stay alive through the decode.
    const auto found = decodeQr(page, {{VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<intptr_t>(roi)}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, qr.data);
    // Corners counted from the region's origin would come out 150 columns and 80 rows too small.
    EXPECT_NEAR(found[0].corners[0], 200 + static_cast<int>(info.left) - 1, 1);
    EXPECT_NEAR(found[0].corners[1], 120 + static_cast<int>(info.top) - 1, 1);
}

// A symbol printed up to the image border, without its light margin.
TEST(QrCrops, SymbolTouchingTheImageBorder) {
    QrRender qr;
    qr.data = "no quiet zone";
    qr.version = 3;
    qr.module = 4;
    // renderQr fixes the quiet zone at 4 modules, so this test fills the options itself, and it
    // decodes the result without onPage.
    RenderOptions options;
    options.moduleSize = 4;
    options.quietZone = 0;
    options.option1 = 2;
    options.option2 = 3;
    const GreyImage symbol = renderSymbol(BARCODE_QRCODE, qr.data, options);
    ASSERT_FALSE(symbol.empty());
    expectSingle(decodeQr(symbol), qr.data, "bare symbol");
}

// ---- Degradations -------------------------------------------------------------

TEST(QrDegraded, BlurNoiseAndContrast) {
    QrRender qr;
    qr.data = "degraded but readable";
    qr.version = 3;
    qr.module = 4;
    const GreyImage page = onPage(renderQr(qr));
    expectSingle(decodeQr(blur(page, 1.0)), qr.data, "blur 1.0");
    // addNoise changes its image in place, so each variant works on a copy and the page stays
    // clean for the next one.
    GreyImage noisy = page;
    addNoise(noisy, 40, 11);
    expectSingle(decodeQr(noisy), qr.data, "noise 40");
    GreyImage both = blur(page, 0.7);
    addNoise(both, 25, 5);
    expectSingle(decodeQr(both), qr.data, "blur and noise");
    GreyImage faint = page;
    // Maps 0 to 90 and 255 to 190, leaving 100 grey steps. The product is computed as int, so 255
    // * 100 does not wrap before the division.
    for (uint8_t &p : faint.pixels) p = static_cast<uint8_t>(90 + p * 100 / 255);
    expectSingle(decodeQr(faint), qr.data, "contrast 100");
}

TEST(QrDegraded, DamageWithinTheErrorCorrection) {
    QrRender qr;
    qr.data = "damaged symbol, level H";
    qr.version = 3;
    // Version 3 holds 24 bytes at this level, and the text has 23; a text two bytes longer no
    // longer fits.
    qr.level = 4;
    qr.module = 4;
    RenderInfo info;
    GreyImage page = onPage(renderQr(qr, &info));
    // A light blot of 5 x 5 modules in the middle of the data.
    const int cx = 30 + static_cast<int>((info.left + info.right) / 2);
    const int cy = 30 + static_cast<int>((info.top + info.bottom) / 2);
    // Ten pixels to either side make 20, or 5 modules of 4 pixels: 25 of the symbol's 29 x 29 =
    // 841 modules. Level H can restore roughly 30 percent of the codewords.
    for (int y = cy - 10; y < cy + 10; ++y)
        for (int x = cx - 10; x < cx + 10; ++x) page.set(x, y, 255);
    expectSingle(decodeQr(page), qr.data, "blot");
}

TEST(QrDegraded, LightOnDark) {
    QrRender qr;
    qr.data = "reversed reflectance";
    qr.version = 2;
    GreyImage page = onPage(renderQr(qr));
    // The margin is reversed together with the symbol, giving light modules on a dark page.
    invert(page);
    expectSingle(decodeQr(page), qr.data, "inverted");
}

// ---- Several symbols ------------------------------------------------------------

GreyImage twoSymbolPage(const std::string &a, const std::string &b, int gap = 60) {
    QrRender qa, qb;
    qa.data = a;
    qa.version = 2;
    qb.data = b;
    qb.version = 4;
    const GreyImage ga = renderQr(qa), gb = renderQr(qb);
    // The 60 added to each dimension is a border of 30 on both sides. At 3 pixels per module the
    // images are 99 and 123 wide, so the default page is 342 x 183 and the second symbol starts at
    // column 189.
    GreyImage page = blankPage(ga.width + gb.width + gap + 60, std::max(ga.height, gb.height) + 60);
    placeOnPage(page, ga, 30, 30);
    placeOnPage(page, gb, 30 + ga.width + gap, 30);
    return page;
}

// Sorting makes the comparison independent of the order in which symbols are found. Duplicates are
// kept, so a symbol reported twice fails the test.
std::vector<std::string> sortedData(const std::vector<FoundSymbol> &found) {
    std::vector<std::string> data;
    for (const FoundSymbol &f : found) data.push_back(f.data);
    std::sort(data.begin(), data.end());
    return data;
}

TEST(QrSeveral, TwoSymbolsInOneImageEachOnce) {
    const GreyImage page = twoSymbolPage("first symbol", "second symbol");
    EXPECT_EQ(sortedData(decodeQr(page)), (std::vector<std::string>{"first symbol", "second symbol"}));
    // Merged proposals add a region holding both symbols; neither comes twice.
    EXPECT_EQ(sortedData(decodeQr(page, {{VYKO_PROP_MATRIX_OPTION_B, 1}})),
              (std::vector<std::string>{"first symbol", "second symbol"}));
}

TEST(QrSeveral, MaxSymbolsStopsTheEntry) {
    const GreyImage page = twoSymbolPage("one", "two");
    const auto found = decodeQr(page, {{VYKO_PROP_MAX_SYMBOLS, 1}});
    ASSERT_EQ(found.size(), 1u);
    // Either symbol will do: the limit sets how many come back, not which one is found first.
    EXPECT_TRUE(found[0].data == "one" || found[0].data == "two");
}

// ---- Data ---------------------------------------------------------------------

TEST(QrData, BytesWithZeroBytes) {
    QrRender qr;
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte and hold just "A". The bytes ff and 80 are not valid UTF-8, which the
    // default DATA_MODE accepts.
    qr.data = std::string("A\0B\0\0C\xff\x80", 8);
    qr.version = 2;
    expectSingle(decodeQr(onPage(renderQr(qr))), qr.data, "zero bytes");
}

TEST(QrData, NumericAlphanumericAndMixed) {
    // Digits for numeric mode, then text with the nine special characters of alphanumeric mode,
    // then a mix with lower case. The last one holds a single backslash, which must come back
    // single even though the reader also writes ECI designators with one.
    for (const std::string &data :
         {std::string("01234567890123456789"), std::string("HELLO WORLD $%*+-./:"), std::string("ABC123abc\\x")}) {
        QrRender qr;
        qr.data = data;
        expectSingle(decodeQr(onPage(renderQr(qr))), data, data);
    }
}

// Kanji mode carries Shift JIS; the reader writes the two bytes of each
// character. The mode implies ECI 20, so the identifier (removed here)
// would report ECI.
TEST(QrData, KanjiModeGivesShiftJis) {
    QrRender qr;
    qr.data = "\xe6\xbc\xa2\xe5\xad\x97"; // two kanji in UTF-8
    qr.inputMode = UNICODE_MODE;
    qr.version = 2;
    // Six UTF-8 bytes go in and four Shift JIS bytes come out: 8abf and 8e9a.
    expectSingle(decodeQr(onPage(renderQr(qr))), "\x8a\xbf\x8e\x9a", "kanji");
    const auto kept = decodeQr(onPage(renderQr(qr)), {{VYKO_PROP_QR_KEEP_IDENTIFIER, 1}});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].data, "]Q2\x8a\xbf\x8e\x9a");
}

TEST(QrData, EciDesignatorAndIdentifierOption) {
    QrRender qr;
    // A hex escape takes in as many hex digits as follow it. It ends here because t is not one; a
    // letter from a to f in its place would become part of the escape.
    qr.data = "\xc3\xa9t\xc3\xa9"; // "été" in UTF-8
    qr.inputMode = UNICODE_MODE;
    qr.eci = 26;
    qr.version = 2;
    const GreyImage page = onPage(renderQr(qr));
    // The designator appears in the text as a backslash and six digits, here 26 for UTF-8, ahead
    // of the bytes it applies to. Removing the identifier does not remove it.
    expectSingle(decodeQr(page), "\\000026\xc3\xa9t\xc3\xa9", "ECI, identifier removed");
    const auto kept = decodeQr(page, {{VYKO_PROP_QR_KEEP_IDENTIFIER, 1}});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].data, "]Q2\\000026\xc3\xa9t\xc3\xa9");
    // The data length counts the identifier only when it is kept.
}

TEST(QrData, Fnc1FirstPositionAndIdentifierOption) {
    QrRender qr;
    // In GS1 mode zint reads the square brackets as marks around application identifiers and does
    // not encode them. Element 01 has a fixed length, so no separator precedes 17: 2 + 14 + 2 + 6
    // gives the 24 digits expected below.
    qr.data = "[01]09501101530003[17]140704";
    qr.inputMode = GS1_MODE;
    qr.version = 2;
    const GreyImage page = onPage(renderQr(qr));
    expectSingle(decodeQr(page), "010950110153000317140704", "GS1, identifier removed");
    const auto kept = decodeQr(page, {{VYKO_PROP_QR_KEEP_IDENTIFIER, 1}});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].data, "]Q3010950110153000317140704");
}

TEST(QrData, PlainSymbolStartingWithABracketKeepsIt) {
    QrRender qr;
    qr.data = "]Q1 is data here";
    // Identifier removal must act on what the reader adds, not on data that happens to look the
    // same.
    expectSingle(decodeQr(onPage(renderQr(qr))), qr.data, "bracket");
    const auto kept = decodeQr(onPage(renderQr(qr)), {{VYKO_PROP_QR_KEEP_IDENTIFIER, 1}});
    ASSERT_EQ(kept.size(), 1u);
    // A plain symbol gets no identifier even with the option on; otherwise the text would begin
    // with ]Q1 twice.
    EXPECT_EQ(kept[0].data, qr.data);
}

// ---- Bad input ----------------------------------------------------------------

// Three finder patterns (7 x 7 modules of 4 pixels) placed like a symbol's,
// with nothing but light between them.
GreyImage finderPatternsOnly(int module, int gapModules) {
    // Two patterns of 7 modules plus the gap. A gap of 10 at 4 pixels gives a side of 96 and a
    // page of 176, leaving 40 light pixels all round.
    const int side = (14 + gapModules) * module;
    GreyImage page = blankPage(side + 80, side + 80);
    auto finder = [&](int x0, int y0) {
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c) {
                // Ring and core leave a light band one module wide between them, so the middle row
                // reads dark 1, light 1, dark 3, light 1, dark 1, the ratio a finder search looks
                // for.
                const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
                const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
                if (!ring && !core) continue;
                for (int y = 0; y < module; ++y)
                    for (int x = 0; x < module; ++x) page.set(x0 + c * module + x, y0 + r * module + y, 0);
            }
    };
    finder(40, 40);
    finder(40 + (7 + gapModules) * module, 40);
    finder(40, 40 + (7 + gapModules) * module);
    return page;
}

TEST(QrBadInput, NothingToFindFailsCleanly) {
    std::vector<std::pair<std::string, GreyImage>> images;
    images.emplace_back("white", blankPage(300, 200, 255));
    images.emplace_back("black", blankPage(300, 200, 0));
    GreyImage noise = blankPage(320, 240, 128);
    addNoise(noise, 127, 3);
    images.emplace_back("noise", noise);
    GreyImage checker = blankPage(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) checker.set(x, y, ((x / 4 + y / 4) & 1) ? 0 : 255);
    images.emplace_back("checkerboard", checker);
    // Text-like page: rows of small dark blocks of varied widths.
    GreyImage text = blankPage(400, 300);
    std::mt19937 random(9);
    for (int line = 0; line < 12; ++line)
        for (int x = 20; x < 380;) {
            // Blocks are 2 to 10 pixels wide, and the step at the end of the loop adds a gap of 2
            // to 6. The loop header has no increment, so that step is what ends the line.
            const int w = 2 + static_cast<int>(random() % 9);
            for (int y = 20 + line * 22; y < 34 + line * 22; ++y)
                for (int i = 0; i < w && x + i < 380; ++i)
                    if (random() % 4) text.set(x + i, y, 0);
            x += w + 2 + static_cast<int>(random() % 5);
        }
    images.emplace_back("text", text);
    images.emplace_back("finders only", finderPatternsOnly(4, 10));
    images.emplace_back("finders close", finderPatternsOnly(3, 0));
    for (const auto &[name, image] : images) {
        vyko_status status = 0;
        const auto found = decodeQr(image, {}, &status);
        EXPECT_TRUE(found.empty()) << name;
        // An empty result alone is not enough: finding nothing must also be reported as the failed
        // status.
        EXPECT_EQ(status, VYKO_STATUS_FAILED) << name;
    }
}

// Symbols cut or covered where the reader cannot recover them fail as well.
TEST(QrBadInput, DestroyedSymbolsFailCleanly) {
    QrRender qr;
    qr.data = "will be destroyed";
    qr.version = 3;
    qr.module = 4;
    RenderInfo info;
    const GreyImage page = onPage(renderQr(qr, &info));
    // The cut runs through the middle of the symbol and takes the top-right finder pattern with
    // half of the data.
    GreyImage half = page;
    for (int y = 0; y < half.height; ++y)
        for (int x = half.width / 2; x < half.width; ++x) half.set(x, y, 255);
    GreyImage scrambled = page;
    std::mt19937 random(4);
    // The offset of 40 pixels skips 10 modules and the 4 at the end spare the last one, so modules
    // 10 to 27 of 0 to 28 turn random in both directions. The three finder patterns and the format
    // information stay intact; the symbol can still be located, and the failure has to come from
    // its data.
    for (int y = 30 + static_cast<int>(info.top) + 40; y < 30 + static_cast<int>(info.bottom) - 4; ++y)
        for (int x = 30 + static_cast<int>(info.left) + 40; x < 30 + static_cast<int>(info.right) - 4; ++x)
            scrambled.set(x, y, (random() & 1) ? 0 : 255);
    for (const GreyImage *image : {&half, &scrambled}) {
        vyko_status status = 0;
        EXPECT_TRUE(decodeQr(*image, {}, &status).empty());
        EXPECT_EQ(status, VYKO_STATUS_FAILED);
    }
}

TEST(QrBadInput, RandomPagesNeverCrash) {
    // One generator feeds all twelve pages, so a page depends on those before it; to repeat page
    // 7, run the loop from the start.
    std::mt19937 random(21);
    for (int i = 0; i < 12; ++i) {
        const int w = 64 + static_cast<int>(random() % 300), h = 64 + static_cast<int>(random() % 300);
        GreyImage page = blankPage(w, h, 255);
        const int blocks = static_cast<int>(random() % 400);
        for (int b = 0; b < blocks; ++b) {
            const int bw = 1 + static_cast<int>(random() % 12), bh = 1 + static_cast<int>(random() % 12);
            const int x0 = static_cast<int>(random() % w), y0 = static_cast<int>(random() % h);
            // Blocks may start near the right or bottom edge, so both loops are clipped to the
            // page.
            for (int y = y0; y < std::min(h, y0 + bh); ++y)
                for (int x = x0; x < std::min(w, x0 + bw); ++x) page.set(x, y, 0);
        }
        vyko_status status = 0;
        decodeQr(page, {}, &status);
        // Random blocks could in principle form something readable, so both outcomes count; the
        // test is about ending with one of them.
        EXPECT_TRUE(status == VYKO_STATUS_OK || status == VYKO_STATUS_FAILED) << "page " << i;
    }
}

// ---- Memory ---------------------------------------------------------------------

TEST(QrAllocationFaults, EveryFailedAllocationEndsCleanly) {
    QrRender qr;
    qr.data = "sweep";
    qr.version = 2;
    const GreyImage page = onPage(renderQr(qr));
    const DecodeOutcome baseline = sweepDecodeAllocations([&](const ScopedHandle &h) {
        describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
        ASSERT_EQ(h.set(VYKO_PROP_QR_ENABLE, 1), VYKO_STATUS_OK);
    });
    // Proves that the undisturbed decode reads the symbol; a sweep over a decode that found
    // nothing would say little about the later steps.
    EXPECT_EQ(baseline.data, (std::vector<std::string>{"sweep"}));
}

} // namespace

#endif // VYKO_HAVE_ZINT

