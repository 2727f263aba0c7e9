// QR Code under the geometry of photographs: symbols seen through a
// homography, turned and mirrored, filling the whole image, nested and side
// by side; decoded through vyko_Decode with only QR Code enabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The 3 x 3 matrix taking the unit square's corners (0,0), (1,0), (1,1),
// (0,1) to q[0..3].
struct Homography {
    double m[9];
    PointD apply(double x, double y) const {
        const double w = m[6] * x + m[7] * y + m[8];
        return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
    }
};

Homography squareTo(const PointD q[4]) {
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x, sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    return {{q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x, q[1].y - q[0].y + g * q[1].y,
             q[3].y - q[0].y + h * q[3].y, q[0].y, g, h, 1.0}};
}

Homography inverted(const Homography &a) {
    const double *m = a.m;
    const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    return {{c0 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det, c1 / det,
             (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det, c2 / det,
             (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det}};
}

// The symbol image seen by a camera: a plane turned by `tiltX` degrees about
// the vertical axis and `tiltY` about the horizontal one, viewed from a
// distance of twice its size, then turned by `degrees` in the image.
// Bilinear resampling on a white page with a margin.
GreyImage photographed(const GreyImage &source, double tiltX, double tiltY, double degrees, int margin = 30) {
    const double w = source.width, h = source.height, d = 2.0 * std::max(w, h);
    const double ax = tiltX * M_PI / 180.0, ay = tiltY * M_PI / 180.0, t = degrees * M_PI / 180.0;
    PointD corners[4];
    const double unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
        // Plane point centred on the optical axis, tilted, then projected.
        const double px = (unit[i][0] - 0.5) * w, py = (unit[i][1] - 0.5) * h;
        const double x1 = px * std::cos(ax), z1 = px * std::sin(ax);
        const double y2 = py * std::cos(ay), z2 = z1 + py * std::sin(ay);
        const double s = d / (d + z2);
        const double x = x1 * s, y = y2 * s;
        corners[i] = {x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t)};
        minX = std::min(minX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxX = std::max(maxX, corners[i].x);
        maxY = std::max(maxY, corners[i].y);
    }
    for (PointD &c : corners) c = {c.x - minX + margin, c.y - minY + margin};
    GreyImage out = blankPage(static_cast<int>(maxX - minX) + 2 * margin, static_cast<int>(maxY - minY) + 2 * margin);
    const Homography back = inverted(squareTo(corners));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const PointD u = back.apply(x + 0.5, y + 0.5);
            const double sx = u.x * w - 0.5, sy = u.y * h - 0.5;
            uint8_t v = 0;
            if (sampleInside(source, sx, sy, v)) out.set(x, y, v);
        }
    return out;
}

GreyImage mirrored(const GreyImage &image) {
    GreyImage out = blankPage(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out.set(image.width - 1 - x, y, image.at(x, y));
    return out;
}

GreyImage onPage(const GreyImage &symbol, int margin = 30) {
    GreyImage page = blankPage(symbol.width + 2 * margin, symbol.height + 2 * margin);
    placeOnPage(page, symbol, margin, margin);
    return page;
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
