// Linear recognition stage: a symbol that reads keeps reading when its
// surroundings change (margins, light, scale, quarter turns, the image
// border), and a cut or damaged symbol gives nothing or the right data
// (ISO/IEC 15417, 16388, 15420 and the Codabar and ITF symbology rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

#if VYKO_HAVE_ZINT

namespace {

struct LinearSymbol {
    const char *name;
    int zint;
    const char *data;
    uint32_t enable;
    const char *expected;
};

// Codabar without its start/stop characters and EAN-13 without its check
// digit, as the engine reports them by default.
const LinearSymbol SYMBOLS[] = {
    {"code128", BARCODE_CODE128, "Invariant 42", VYKO_PROP_CODE128_ENABLE, "Invariant 42"},
    {"code39", BARCODE_CODE39, "CODE39 TEST", VYKO_PROP_CODE39_ENABLE, "CODE39 TEST"},
    {"itf", BARCODE_C25INTER, "12345678", VYKO_PROP_ITF_ENABLE, "12345678"},
    {"codabar", BARCODE_CODABAR, "A40156B", VYKO_PROP_CODABAR_ENABLE, "40156"},
    {"ean13", BARCODE_EANX, "590123412345", VYKO_PROP_EAN_ENABLE, "590123412345"},
};

constexpr int SYMBOL_HEIGHT = 60;
constexpr int PAGE_MARGIN = 40;

GreyImage render(const LinearSymbol &symbol, double module, double quietZone, uint8_t light = 255) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = quietZone;
    options.barHeight = SYMBOL_HEIGHT;
    options.light = light;
    return renderSymbol(symbol.zint, symbol.data, options);
}

GreyImage framed(const GreyImage &symbol, uint8_t background, int margin = PAGE_MARGIN) {
    GreyImage page = blankPage(symbol.width + 2 * margin, symbol.height + 2 * margin, background);
    placeOnPage(page, symbol, margin, margin);
    return page;
}

// The symbol flush against one border of a white page: `side` 0 left,
// 1 right, 2 top, 3 bottom (for the last two the symbol stands turned).
GreyImage againstBorder(const GreyImage &symbol, int side) {
    GreyImage s = side >= 2 ? rotate90(symbol, 1) : symbol;
    bool horizontal = side < 2;
    GreyImage page = blankPage(s.width + (horizontal ? PAGE_MARGIN : 0), s.height + (horizontal ? 0 : PAGE_MARGIN), 255);
    int x = side == 1 ? page.width - s.width : 0;
    int y = side == 3 ? page.height - s.height : 0;
    if (horizontal) {
        // Light above and below, so only the side borders touch the bars.
        GreyImage tall = blankPage(page.width, s.height + 2 * PAGE_MARGIN, 255);
        placeOnPage(tall, s, x, PAGE_MARGIN);
        return tall;
    }
    GreyImage wide = blankPage(s.width + 2 * PAGE_MARGIN, page.height, 255);
    placeOnPage(wide, s, PAGE_MARGIN, y);
    return wide;
}

// Light falling off from the left half to half as bright on the right.
GreyImage lightGradient(GreyImage image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double gain = 1.0 - 0.5 * x / std::max(1, image.width - 1);
            image.set(x, y, static_cast<uint8_t>(image.at(x, y) * gain + 0.5));
        }
    return image;
}

// Each row resampled so that the module shrinks steadily from `leftScale`
// times its size at the left border to `rightScale` times at the right, as a
// label photographed at a slant shows it.
GreyImage perspectiveStretch(const GreyImage &image, double leftScale, double rightScale) {
    const double w = image.width;
    // x' = leftScale x + (rightScale - leftScale) x^2 / (2 w): its slope runs
    // from leftScale to rightScale.
    auto forward = [&](double x) { return leftScale * x + (rightScale - leftScale) * x * x / (2 * w); };
    const int width = static_cast<int>(forward(w) + 0.5);
    GreyImage out = blankPage(width, image.height, 255);
    for (int x = 0; x < width; ++x) {
        // Invert by bisection; the mapping rises monotonically.
        double lo = 0, hi = w;
        for (int k = 0; k < 40; ++k) (forward(0.5 * (lo + hi)) < x + 0.5 ? lo : hi) = 0.5 * (lo + hi);
        const double sx = std::clamp(0.5 * (lo + hi) - 0.5, 0.0, w - 1.0);
        const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, image.width - 1);
        const double f = sx - x0;
        for (int y = 0; y < image.height; ++y)
            out.set(x, y, static_cast<uint8_t>(image.at(x0, y) * (1 - f) + image.at(x1, y) * f + 0.5));
    }
    return out;
}

// A crease across the symbol: the rows right of it shifted along by a pixel
// for every two rows from the middle, so that each row has one element
// widened or cut short where the crease crosses it.
GreyImage creased(const GreyImage &image) {
    GreyImage out = image;
    const int from = image.width * 2 / 3;
    for (int y = 0; y < image.height; ++y) {
        const int shift = (y - image.height / 2) / 2;
        for (int x = from; x < image.width; ++x)
            out.set(x, y, image.at(std::clamp(x - shift, from, image.width - 1), y));
    }
    return out;
}

std::vector<FoundSymbol> decode(const GreyImage &page, const LinearSymbol &symbol, int rotationMode = 0) {
    return decodeAll(page, {symbol.enable}, {{VYKO_PROP_ROTATION_MODE, rotationMode}});
}

void expectRead(const std::vector<FoundSymbol> &found, const LinearSymbol &symbol, const std::string &what) {
    ASSERT_EQ(found.size(), 1u) << symbol.name << ", " << what;
    EXPECT_EQ(found[0].data, symbol.expected) << symbol.name << ", " << what;
}

// Nothing, or exactly the symbol's data.
void expectNothingOrRight(const std::vector<FoundSymbol> &found, const LinearSymbol &symbol, const std::string &what) {
    for (const FoundSymbol &f : found) EXPECT_EQ(f.data, symbol.expected) << symbol.name << ", " << what;
}

class LinearInvariance : public ::testing::TestWithParam<LinearSymbol> {};

void PrintTo(const LinearSymbol &s, std::ostream *os) { *os << s.name; }

} // namespace

TEST_P(LinearInvariance, MarginsLightAndScale) {
    const LinearSymbol &symbol = GetParam();
    GreyImage plain = render(symbol, 2.0, 10);
    ASSERT_FALSE(plain.empty());
    expectRead(decode(framed(plain, 255), symbol), symbol, "white margin");
    // Paper of one grey throughout, and a white label on a dark ground.
    expectRead(decode(framed(render(symbol, 2.0, 10, 170), 170), symbol), symbol, "grey paper");
    expectRead(decode(framed(plain, 40), symbol), symbol, "dark background");
    expectRead(decode(lightGradient(framed(plain, 255)), symbol), symbol, "light gradient");
    expectRead(decode(framed(render(symbol, 4.0, 10), 255), symbol), symbol, "twice the scale");
    expectRead(decode(framed(render(symbol, 1.5, 10), 255), symbol), symbol, "0.75 of the scale");
}

TEST_P(LinearInvariance, QuarterTurnsInEachRotationMode) {
    const LinearSymbol &symbol = GetParam();
    GreyImage page = framed(render(symbol, 2.0, 10), 255);
    for (int turns = 1; turns <= 3; ++turns)
        for (int mode : {VYKO_ROTATION_NONE, VYKO_ROTATION_FALLBACK})
            expectRead(decode(rotate90(page, turns), symbol, mode), symbol,
                       std::to_string(90 * turns) + " degrees, mode " + std::to_string(mode));
}

// A label photographed at a slant: the module shrinks to half along the
// symbol. What changes along it must not matter for the direction it is read
// in: read forward at 0 degrees, backward at 180.
TEST_P(LinearInvariance, ModuleShrinkingAlongTheSymbolReadsBothWays) {
    const LinearSymbol &symbol = GetParam();
    GreyImage page = perspectiveStretch(framed(render(symbol, 3.0, 10), 255), 1.0, 0.5);
    for (int turns : {0, 2})
        expectRead(decode(rotate90(page, turns), symbol), symbol, "turned " + std::to_string(90 * turns));
}

// A white label one module wider than the symbol on grey paper: each bar at
// the ends has a light halo and then the paper's grey. Turned, the columns
// read it, and the grey after the last halo is its quiet zone as much as
// the grey before the first.
TEST_P(LinearInvariance, HaloThenGreyPaperAtBothEnds) {
    const LinearSymbol &symbol = GetParam();
    GreyImage page = framed(render(symbol, 2.0, 1), 165);
    for (int turns = 0; turns <= 3; ++turns)
        expectRead(decode(rotate90(page, turns), symbol), symbol, "turned " + std::to_string(90 * turns));
}

// No quiet zone but the image border: the border stands in for it.
TEST_P(LinearInvariance, TouchingEachBorder) {
    const LinearSymbol &symbol = GetParam();
    GreyImage bare = render(symbol, 2.0, 0);
    // Interleaved 2 of 5 keeps a narrow element of light before the border.
    if (symbol.zint == BARCODE_C25INTER) bare = render(symbol, 2.0, 1.0);
    for (int side = 0; side < 4; ++side)
        for (int mode : {VYKO_ROTATION_NONE, VYKO_ROTATION_FALLBACK})
            expectRead(decode(againstBorder(bare, side), symbol, mode), symbol,
                       "border " + std::to_string(side) + ", mode " + std::to_string(mode));
}

// Blur over 0.6 of a module, on grey paper under uneven light: the narrow
// elements stay well short of the wide ones' levels.
TEST_P(LinearInvariance, BlurOnGreyPaperUnderUnevenLight) {
    const LinearSymbol &symbol = GetParam();
    GreyImage page = lightGradient(blur(framed(render(symbol, 2.0, 10, 210), 210), 1.2));
    expectRead(decode(page, symbol), symbol, "blurred");
}

// A strip only a few rows high, as cut from a label, on a white page: the
// band of a scanline reaches far into the white and flattens the bars.
TEST_P(LinearInvariance, StripAFewRowsHigh) {
    const LinearSymbol &symbol = GetParam();
    GreyImage strip = render(symbol, 2.0, 10);
    GreyImage page = blankPage(strip.width, 64, 255);
    for (int y = 0; y < 6; ++y) std::copy(strip.row(strip.height / 2), strip.row(strip.height / 2) + strip.width, page.row(y));
    expectRead(decode(page, symbol), symbol, "six rows");
    // Turned, the strip is six columns wide and read along the columns.
    expectRead(decode(rotate90(page, 1), symbol), symbol, "six columns");
    expectRead(decode(rotate90(page, 3), symbol), symbol, "six columns, turned the other way");
}

// A dark frame at the border (a label's edge in a photo) cuts the quiet
// zones to two modules. Interleaved 2 of 5, whose start pattern occurs
// inside its digit pairs, keeps needing its quiet zones.
TEST_P(LinearInvariance, DarkFrameAtTheBorderCutsTheQuietZones) {
    const LinearSymbol &symbol = GetParam();
    GreyImage label = render(symbol, 2.0, 2);
    GreyImage page = blankPage(label.width + 2 * 8, label.height + 2 * PAGE_MARGIN, 40);
    placeOnPage(page, label, 8, PAGE_MARGIN);
    for (int turns : {0, 2}) {
        std::vector<FoundSymbol> found = decode(rotate90(page, turns), symbol);
        if (symbol.zint == BARCODE_C25INTER)
            expectNothingOrRight(found, symbol, "framed");
        else
            expectRead(found, symbol, "framed, turned " + std::to_string(90 * turns));
    }
}

// A symbol cut short by the border, at a quarter, half and three quarters
// of its length from either end, or with one character smeared, must never
// read as a shorter or different symbol.
TEST_P(LinearInvariance, CutOrDamagedSymbolsNeverMisread) {
    const LinearSymbol &symbol = GetParam();
    const double module = 2.0;
    GreyImage full = framed(render(symbol, module, 10), 255);
    const int left = PAGE_MARGIN + static_cast<int>(10 * module);
    const int right = full.width - PAGE_MARGIN - static_cast<int>(10 * module);
    for (double share : {0.25, 0.5, 0.75}) {
        int cut = left + static_cast<int>(share * (right - left));
        GreyImage head = blankPage(cut, full.height), tail = blankPage(full.width - cut, full.height);
        for (int y = 0; y < full.height; ++y) {
            std::copy(full.row(y), full.row(y) + cut, head.row(y));
            std::copy(full.row(y) + cut, full.row(y) + full.width, tail.row(y));
        }
        std::string what = "cut at " + std::to_string(share);
        for (const GreyImage &part : {head, tail}) {
            GreyImage page = part.width < 64 ? framed(part, 255) : part;
            EXPECT_TRUE(decode(page, symbol).empty()) << symbol.name << ", " << what;
        }
    }
    // One character's worth of bars smeared into a grey blot across the
    // whole height, in the first, middle and last third.
    for (double share : {0.2, 0.5, 0.8}) {
        GreyImage damaged = full;
        int x0 = left + static_cast<int>(share * (right - left)) - 6;
        for (int y = 0; y < damaged.height; ++y)
            for (int x = x0; x < x0 + 12; ++x) damaged.set(x, y, 110);
        expectNothingOrRight(decode(damaged, symbol), symbol, "smeared at " + std::to_string(share));
    }
    const GreyImage crease = creased(framed(render(symbol, 3.0, 10), 255));
    for (int turns : {0, 2})
        expectNothingOrRight(decode(rotate90(crease, turns), symbol), symbol,
                             "creased, turned " + std::to_string(90 * turns));
}

INSTANTIATE_TEST_SUITE_P(Symbologies, LinearInvariance, ::testing::ValuesIn(SYMBOLS),
                         [](const auto &info) { return std::string(info.param.name); });

#endif
