// The decode driver over pages that carry several symbologies: whatever is
// enabled, a decode reports exactly the page's symbols of the enabled
// families, so that enabling more never loses a symbol that fewer read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

#if VYKO_HAVE_ZINT

namespace {

// One symbol of a page: the enable that reads it and what it delivers.
struct PageSymbol {
    // Property id handed to the decoder; expectedReads() filters on it, while reads are compared
    // by `symbology`.
    uint32_t enable;
    uint32_t symbology;
    // Serves twice: as the text given to the renderer and as the text the read must match. EAN13
    // below holds twelve digits, so its expected read lacks the thirteenth, the check digit 1.
    std::string data;
};

using Reads = std::vector<std::pair<uint32_t, std::string>>;

// Puts reads in one order, so that lists compare equal whatever order the symbols were found in.
// Duplicates stay, so a symbol reported twice still fails the comparison.
Reads sorted(Reads reads) {
    std::sort(reads.begin(), reads.end());
    return reads;
}

Reads readsOf(const std::vector<FoundSymbol> &found) {
    Reads reads;
    for (const FoundSymbol &f : found) reads.emplace_back(f.symbology, f.data);
    return sorted(reads);
}

// The page's symbols whose enable is among `enables`.
Reads expectedReads(const std::vector<PageSymbol> &symbols, const std::vector<uint32_t> &enables) {
    Reads reads;
    for (const PageSymbol &s : symbols)
        if (std::find(enables.begin(), enables.end(), s.enable) != enables.end())
            reads.emplace_back(s.symbology, s.data);
    return sorted(reads);
}

// Joins the names with commas in the order of `enables`: Code 128 and QR give "code128,qr". An id
// that NAMES does not list adds nothing, not even a comma.
std::string enableNames(const std::vector<uint32_t> &enables) {
    static const std::pair<uint32_t, const char *> NAMES[] = {
        {VYKO_PROP_CODE128_ENABLE, "code128"}, {VYKO_PROP_EAN_ENABLE, "ean"},
        {VYKO_PROP_PDF417_ENABLE, "pdf417"},   {VYKO_PROP_DATAMATRIX_ENABLE, "datamatrix"},
        {VYKO_PROP_QR_ENABLE, "qr"},
    };
    std::string names;
    for (uint32_t id : enables)
        for (const auto &[known, name] : NAMES)
            if (id == known) {
                if (!names.empty()) names += ',';
                names += name;
            }
    return names;
}

const PageSymbol CODE128{VYKO_PROP_CODE128_ENABLE, VYKO_SYMBOLOGY_CODE128, "MIX 128"};
const PageSymbol EAN13{VYKO_PROP_EAN_ENABLE, VYKO_SYMBOLOGY_EAN_13, "400638133393"};
const PageSymbol PDF417{VYKO_PROP_PDF417_ENABLE, VYKO_SYMBOLOGY_PDF417, "STACKED ROWS 417"};
const PageSymbol DATAMATRIX{VYKO_PROP_DATAMATRIX_ENABLE, VYKO_SYMBOLOGY_DATAMATRIX, "DM ON A MIXED PAGE"};
const PageSymbol QR{VYKO_PROP_QR_ENABLE, VYKO_SYMBOLOGY_QR, "QR ON A MIXED PAGE"};

RenderOptions linearOptions() {
    RenderOptions o;
    o.moduleSize = 2.0;
    o.quietZone = 10;
    o.barHeight = 50;
    return o;
}

GreyImage renderPdf417(const std::string &data) {
    RenderOptions o;
    o.moduleSize = 2.0;
    o.quietZone = 4;
    o.option1 = 2; // error correction level
    o.option2 = 3; // data columns
    return renderSymbol(BARCODE_PDF417, data, o);
}

GreyImage renderMatrix(int symbology, const std::string &data, double moduleSize) {
    RenderOptions o;
    o.moduleSize = moduleSize;
    o.quietZone = 4;
    return renderSymbol(symbology, data, o);
}

// A failed assertion returns from this function only: the caller goes on with a page that lacks
// the symbol, and the running test is marked as failed.
void place(GreyImage &page, const GreyImage &symbol, int x, int y) {
    ASSERT_FALSE(symbol.empty());
    ASSERT_LE(x + symbol.width, page.width);
    ASSERT_LE(y + symbol.height, page.height);
    placeOnPage(page, symbol, x, y);
}

// A page holding one symbol of each of the five families, well apart.
const GreyImage &fiveFamilyPage() {
    // Built once, on first use, and shared by the 31 combinations and the limit test. A failed
    // placement is reported only in the test that happened to build the page.
    static const GreyImage page = [] {
        GreyImage p = blankPage(760, 480);
        place(p, renderSymbol(BARCODE_CODE128, CODE128.data, linearOptions()), 20, 20);
        place(p, renderSymbol(BARCODE_EANX, EAN13.data, linearOptions()), 400, 20);
        place(p, renderPdf417(PDF417.data), 20, 200);
        place(p, renderMatrix(BARCODE_DATAMATRIX, DATAMATRIX.data, 5.0), 380, 220);
        place(p, renderMatrix(BARCODE_QRCODE, QR.data, 5.0), 570, 220);
        return p;
    }();
    return page;
}

const uint32_t FAMILIES[] = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_EAN_ENABLE, VYKO_PROP_PDF417_ENABLE,
                             VYKO_PROP_DATAMATRIX_ENABLE, VYKO_PROP_QR_ENABLE};
// Bounds the loop in subset() and the range of masks, so it must equal the number of entries in
// FAMILIES; a larger value would read past the array.
constexpr int FAMILY_COUNT = 5;

// Bit i of `mask` selects FAMILIES[i]: mask 19 is 1 + 2 + 16 and gives Code 128, EAN and QR.
std::vector<uint32_t> subset(int mask) {
    std::vector<uint32_t> enables;
    for (int i = 0; i < FAMILY_COUNT; ++i)
        if (mask & (1 << i)) enables.push_back(FAMILIES[i]);
    return enables;
}

struct FiveFamilyPage : ::testing::TestWithParam<int> {};

} // namespace

// Every combination of the five families, one decode each.
TEST_P(FiveFamilyPage, ReportsExactlyTheEnabledSymbols) {
    const std::vector<uint32_t> enables = subset(GetParam());
    SCOPED_TRACE(enableNames(enables));
    vyko_status status = 0;
    const std::vector<FoundSymbol> found = decodeAll(fiveFamilyPage(), enables, {}, &status);
    EXPECT_EQ(readsOf(found), expectedReads({CODE128, EAN13, PDF417, DATAMATRIX, QR}, enables));
    EXPECT_EQ(status, VYKO_STATUS_OK);
}

// Range leaves out its end, so masks run from 1 to 31; mask 0, which enables no family, is not
// run.
INSTANTIATE_TEST_SUITE_P(Combinations, FiveFamilyPage, ::testing::Range(1, 1 << FAMILY_COUNT),
                         [](const auto &info) {
                             std::string name = enableNames(subset(info.param));
                             // gtest takes only letters, digits and underscores in these names, so
                             // mask 5 turns "code128,pdf417" into "code128_pdf417".
                             std::replace(name.begin(), name.end(), ',', '_');
                             return name;
                         });

// maxSymbols counts across the families: the first ones found fill it, and
// nothing is reported twice.
TEST(FiveFamilyPageLimit, MaxSymbolsCountsAcrossFamilies) {
    const std::vector<uint32_t> enables = subset((1 << FAMILY_COUNT) - 1);
    for (int max = 1; max <= FAMILY_COUNT; ++max) {
        SCOPED_TRACE(testing::Message() << "maxSymbols " << max);
        const Reads reads = readsOf(decodeAll(fiveFamilyPage(), enables, {{VYKO_PROP_MAX_SYMBOLS, max}}));
        EXPECT_EQ(reads.size(), static_cast<size_t>(max));
        // The reads are sorted, so a repeat would stand next to its twin. The page's five symbols
        // all differ, so equal neighbours can only mean one symbol reported twice.
        EXPECT_EQ(std::adjacent_find(reads.begin(), reads.end()), reads.end());
    }
}

namespace {

// A PDF417 symbol beside a linear one; `turned` stands the PDF417 symbol on
// its side, across which horizontal scanlines never run along a row.
struct Pdf417Layout {
    const char *name;
    int pdfX, pdfY;
    bool turned;
    PageSymbol linear;
    int linearX, linearY;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Pdf417Layout.
void PrintTo(const Pdf417Layout &layout, std::ostream *os) { *os << layout.name; }

const Pdf417Layout PDF417_LAYOUTS[] = {
    {"AboveCode128", 40, 20, false, CODE128, 40, 260},
    {"BelowEan13", 60, 220, false, EAN13, 60, 20},
    {"RightOfCode128", 380, 60, false, CODE128, 10, 80},
    {"LeftOfEan13SameRows", 10, 60, false, EAN13, 420, 60},
    {"TurnedBesideCode128", 40, 20, true, CODE128, 280, 120},
    {"TurnedBesideEan13", 500, 30, true, EAN13, 40, 150},
};

GreyImage layoutPage(const Pdf417Layout &layout) {
    GreyImage page = blankPage(720, 420);
    GreyImage pdf = renderPdf417(PDF417.data);
    // Turned before it is placed, so pdfX and pdfY give the top left corner of the turned image;
    // the linear symbol stays upright.
    if (layout.turned) pdf = rotate90(pdf, 1);
    place(page, pdf, layout.pdfX, layout.pdfY);
    // Whatever is not EAN is drawn as Code 128, so a layout with another linear family needs a
    // branch here.
    const int zintSymbology = layout.linear.enable == VYKO_PROP_EAN_ENABLE ? BARCODE_EANX : BARCODE_CODE128;
    place(page, renderSymbol(zintSymbology, layout.linear.data, linearOptions()), layout.linearX, layout.linearY);
    return page;
}

struct Pdf417BesideLinear : ::testing::TestWithParam<Pdf417Layout> {};

} // namespace

TEST_P(Pdf417BesideLinear, ReportsExactlyTheEnabledSymbols) {
    const Pdf417Layout &layout = GetParam();
    const GreyImage page = layoutPage(layout);
    // Each symbol is read alone, then both together. The last two lists also enable a linear
    // family that the page does not carry, which must neither add a read nor cost one.
    const std::vector<std::vector<uint32_t>> combinations = {
        {VYKO_PROP_PDF417_ENABLE},
        {layout.linear.enable},
        {VYKO_PROP_PDF417_ENABLE, layout.linear.enable},
        {VYKO_PROP_PDF417_ENABLE, VYKO_PROP_CODE128_ENABLE, VYKO_PROP_EAN_ENABLE},
        allEnables(),
    };
    for (const std::vector<uint32_t> &enables : combinations) {
        SCOPED_TRACE(enables.size() == allEnables().size() ? std::string("everything") : enableNames(enables));
        EXPECT_EQ(readsOf(decodeAll(page, enables)), expectedReads({PDF417, layout.linear}, enables));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Pdf417BesideLinear, ::testing::ValuesIn(PDF417_LAYOUTS),
                         [](const auto &info) { return std::string(info.param.name); });

#else

TEST(SymbologyMix, NeedsLibzint) { GTEST_SKIP() << "needs libzint to render the pages"; }

#endif // VYKO_HAVE_ZINT
