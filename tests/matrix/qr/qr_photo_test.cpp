// QR Code under the geometry of photographs: symbols seen through a
// homography, turned and mirrored, filling the whole image, nested and side
// by side; decoded through vyko_Decode with only QR Code enabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

#if VYKO_HAVE_ZINT

namespace {

const std::vector<uint32_t> QR_ONLY = {VYKO_PROP_QR_ENABLE};

GreyImage renderQr(const std::string &data, int version, double module, double quietZone = 4) {
    RenderOptions options;
    options.moduleSize = module;
    options.quietZone = quietZone;
    options.option1 = 2;
    options.option2 = version;
    RenderInfo info;
    GreyImage image = renderSymbol(BARCODE_QRCODE, data, options, &info);
    EXPECT_FALSE(image.empty()) << info.error;
    EXPECT_EQ(info.columns, 17 + 4 * version) << "zint chose another version";
    return image;
}

GreyImage mirrored(const GreyImage &image) {
    GreyImage out = blankPage(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out.set(image.width - 1 - x, y, image.at(x, y));
    return out;
}

std::vector<std::string> decodedData(const GreyImage &image) {
    std::vector<std::string> out;
    for (const FoundSymbol &s : decodeAll(image, QR_ONLY)) out.push_back(s.data);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// ---- Perspective ------------------------------------------------------------

TEST(QrPhotographed, HomographiesUpToFortyDegrees) {
    struct Case {
        int version;
        double module, tiltX, tiltY, degrees;
    };
    const Case cases[] = {
        {3, 12, 20, 0, 0},   {3, 12, 0, 20, 0},    {3, 12, -25, 0, 0},  {3, 12, 0, -25, 30},
        {1, 4, 30, 0, 0},    {1, 6, 0, 35, 15},    {2, 3, 40, 0, 0},    {2, 5, 0, 40, 90},
        {4, 2, 25, 0, 0},    {4, 3, 20, 20, 45},   {5, 4, 40, 10, 180}, {7, 3, 30, -30, 0},
        {7, 8, -40, 0, 270}, {10, 3, 0, 30, 10},   {10, 6, 35, 15, 200}, {15, 3, 25, 25, 0},
        {20, 4, 30, 0, 60},  {25, 3, 20, -20, 0},  {3, 10, 40, 40, 0},  {6, 12, -30, 20, 135},
    };
    for (const Case &c : cases) {
        std::string data = "t";
        data += std::to_string(static_cast<int>(c.tiltX));
        data += '/';
        data += std::to_string(static_cast<int>(c.tiltY));
        const GreyImage image = photographed(renderQr(data, c.version, c.module), c.tiltX, c.tiltY, c.degrees);
        EXPECT_EQ(decodedData(image), std::vector<std::string>{data})
            << "version " << c.version << " module " << c.module << " tilt " << c.tiltX << "/" << c.tiltY
            << " turned " << c.degrees;
    }
}

// A shadow across the symbol: the light modules on its far side are darker
// than the dark ones' threshold on its near side, so no single grey level
// splits the two.
TEST(QrPhotographed, ShadowAcrossTheSymbol) {
    for (const auto &[version, module] : {std::pair{3, 6}, {7, 4}}) {
        const std::string data = "shadow " + std::to_string(version);
        GreyImage image = photographed(renderQr(data, version, module), 10, 0, 5);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const double light = 1.0 - 0.8 * x / image.width;
                image.set(x, y, static_cast<uint8_t>(20 + (image.at(x, y) * light) * 0.9));
            }
        EXPECT_EQ(decodedData(image), std::vector<std::string>{data}) << "version " << version;
    }
}

// ---- Turns and mirror images --------------------------------------------------

// Nothing in a symbol prefers one orientation: the four turns of a symbol
// and of its mirror image all give the same data.
TEST(QrOrientations, TurnsAndMirrorsReadAlike) {
    struct Case {
        int version;
        double module, degrees;
    };
    const Case cases[] = {{1, 3, 0}, {4, 2, 0}, {7, 3, 0}, {12, 2.5, 0}, {3, 4, 15}, {10, 3, 33}};
    for (const Case &c : cases) {
        const std::string data = "turns " + std::to_string(c.version);
        GreyImage page = onPage(renderQr(data, c.version, c.module));
        if (c.degrees != 0) page = rotateBilinear(page, c.degrees);
        for (int mirror = 0; mirror < 2; ++mirror)
            for (int turns = 0; turns < 4; ++turns) {
                const GreyImage image = rotate90(mirror ? mirrored(page) : page, turns);
                EXPECT_EQ(decodedData(image), std::vector<std::string>{data})
                    << "version " << c.version << " at " << c.degrees << (mirror ? " mirrored" : "") << " turned "
                    << 90 * turns;
            }
    }
}

// Photographs whose reading depended on the turn of the image: a finder core
// that one block grid of the local threshold cut in two, finder patterns
// with a speck on their centre line, a symbol of modules of two pixels
// printed inside another, a steep slant whose region proposal ends inside a
// finder pattern, a bent page with glare over its modules. Each reads at all
// four turns.
TEST(QrOrientations, CorpusPhotographsReadAtEveryTurn) {
    VYKO_REQUIRE_CORPUS();
    const std::string names[] = {"#253", "#1314", "12", "16", "qr-inv-1", "fix-traceline"};
    int checked = 0;
    for (const CorpusItem &item : corpusSet("qrcode-2")) {
        const std::string name = item.imagePath.substr(item.imagePath.find_last_of('/') + 1);
        if (std::find(std::begin(names), std::end(names), name.substr(0, name.size() - 4)) == std::end(names))
            continue;
        ++checked;
        const GreyImage image = loadGrey(item.imagePath);
        for (int turns = 0; turns < 4; ++turns) {
            const std::vector<std::string> found = decodedData(rotate90(image, turns));
            // 16 holds two symbols, its text written in Shift JIS: both must
            // be reported.
            if (name == "16.png")
                EXPECT_EQ(found.size(), 2u) << name << " turned " << 90 * turns;
            else
                EXPECT_NE(std::find(found.begin(), found.end(), item.expected), found.end())
                    << name << " turned " << 90 * turns;
        }
    }
    EXPECT_EQ(checked, 6) << "images missing from qrcode-2";
}

// ---- Pure symbols -------------------------------------------------------------

// An image that is nothing but the symbol, without a quiet zone.
TEST(QrPureSymbols, FillingTheImage) {
    for (int version : {1, 10, 25, 40})
        for (int module : {1, 2, 3}) {
            const std::string data = "pure " + std::to_string(version) + "/" + std::to_string(module);
            const GreyImage symbol = renderQr(data, version, module, 0);
            // The engine takes images from 64 x 64 pixels: smaller symbols
            // are the top-left corner of a light image of that size.
            GreyImage image = symbol;
            if (symbol.width < 64) {
                image = blankPage(64, 64);
                placeOnPage(image, symbol, 0, 0);
            }
            EXPECT_EQ(decodedData(image), std::vector<std::string>{data})
                << "version " << version << " at " << module << " px per module";
        }
}

// ---- Damaged function patterns --------------------------------------------------

// A grid is sampled whole only when one of its timing patterns alternates
// and its format information reads: a symbol that lost one timing pattern
// or its second format copy is still read, upright and mirrored. (A first
// copy inverted reads as another valid format word, which the reader takes.)
TEST(QrDamagedFunctionPatterns, OneTimingPatternOrFormatCopyLost) {
    constexpr int version = 3, size = 17 + 4 * version, module = 4, quiet = 4;
    const std::string data = "one timing pattern is enough";
    auto paint = [&](GreyImage &image, int row, int column, uint8_t value) {
        for (int y = 0; y < module; ++y)
            for (int x = 0; x < module; ++x)
                image.set((quiet + column) * module + x, (quiet + row) * module + y, value);
    };
    struct Case {
        const char *what;
        void (*damage)(const std::function<void(int, int, uint8_t)> &paintModule);
    };
    const Case cases[] = {
        {"timing row all light", [](const auto &p) { for (int i = 8; i <= size - 9; ++i) p(6, i, 255); }},
        {"timing column all dark", [](const auto &p) { for (int i = 8; i <= size - 9; ++i) p(i, 6, 0); }},
        {"timing row shifted by a module",
         [](const auto &p) { for (int i = 8; i <= size - 9; ++i) p(6, i, i % 2 == 0 ? 255 : 0); }},
        {"second format copy inverted", [](const auto &p) {
             for (int i = 0; i < 7; ++i) p(size - 1 - i, 8, 128);
             for (int i = 0; i < 8; ++i) p(8, size - 8 + i, 128);
         }},
    };
    for (const Case &c : cases) {
        GreyImage symbol = renderQr(data, version, module, quiet);
        c.damage([&](int row, int column, uint8_t value) {
            // 128 stands for "the other colour than printed".
            const int x = (quiet + column) * module + module / 2, y = (quiet + row) * module + module / 2;
            paint(symbol, row, column, value == 128 ? static_cast<uint8_t>(symbol.at(x, y) < 128 ? 255 : 0) : value);
        });
        EXPECT_EQ(decodedData(onPage(symbol)), std::vector<std::string>{data}) << c.what;
        EXPECT_EQ(decodedData(onPage(mirrored(symbol))), std::vector<std::string>{data}) << c.what << ", mirrored";
    }
}

// ---- Several symbols ----------------------------------------------------------

TEST(QrSeveralSymbols, NestedAndSideBySide) {
    const GreyImage outer = renderQr("outer symbol with room for another in its middle", 10, 6);
    const GreyImage inner = renderQr("inner", 1, 3, 2);
    GreyImage nested = onPage(outer);
    placeOnPage(nested, inner, (nested.width - inner.width) / 2, (nested.height - inner.height) / 2);
    EXPECT_EQ(decodedData(nested),
              (std::vector<std::string>{"inner", "outer symbol with room for another in its middle"}));

    const GreyImage left = renderQr("left", 2, 4), right = renderQr("right", 3, 4);
    GreyImage pair = blankPage(left.width + right.width + 60, std::max(left.height, right.height) + 40);
    placeOnPage(pair, left, 20, 20);
    placeOnPage(pair, right, 40 + left.width, 20);
    EXPECT_EQ(decodedData(pair), (std::vector<std::string>{"left", "right"}));
}

#endif
