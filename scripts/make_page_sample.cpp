// Writes the photo-like sample: three symbols on white labels, each slightly
// rotated, on a grey page with uneven lighting, a little blur and sensor
// noise. Built and run by scripts/make-samples; deterministic.
//
//   make_page_sample OUTPUT.pgm
//
// The page is written as binary PGM; make-samples compresses it to PNG
// harder than the test helpers' writer would.
#include <cmath>
#include <cstdio>
#include <string>

#include "render.h"

using namespace vyko::test;

namespace {

constexpr int PAGE_WIDTH = 420;
constexpr int PAGE_HEIGHT = 280;
constexpr uint64_t PAGE_NOISE_SEED = 20240611;

struct Placement {
    int symbology;
    const char *data;
    double moduleSize;
    double degrees;
    int x, y; // top-left of the rotated label on the page
};

const Placement PAGE_SYMBOLS[] = {
    {BARCODE_CODE128, "VYKO-1", 1.8, 4.0, 10, 10},
    {BARCODE_QRCODE, "VYKO page", 3.0, 9.0, 290, 16},
    {BARCODE_EANX, "400638133393", 1.8, -3.0, 170, 148},
};

// Light falls off from the top-left corner towards the bottom right.
GreyImage litPage() {
    GreyImage page = blankPage(PAGE_WIDTH, PAGE_HEIGHT);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            page.set(x, y, static_cast<uint8_t>(205 - 40.0 * (x + y) / (PAGE_WIDTH + PAGE_HEIGHT)));
    return page;
}

// Pastes a rotated label: where the label covers the page its own pixels
// (slightly shaded like the paper around it) replace the page's.
void pasteLabel(GreyImage &page, const GreyImage &symbol, double degrees, int left, int top) {
    GreyImage rotated = rotateBilinear(symbol, degrees, 255);
    GreyImage mask = rotateBilinear(blankPage(symbol.width, symbol.height, 0), degrees, 255);
    for (int y = 0; y < rotated.height; ++y) {
        for (int x = 0; x < rotated.width; ++x) {
            int px = left + x, py = top + y;
            if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
            double outside = mask.at(x, y) / 255.0;
            double label = rotated.at(x, y) * 0.96;
            page.set(px, py, static_cast<uint8_t>(std::lround(page.at(px, py) * outside + label * (1 - outside))));
        }
    }
}

// Sensor noise in GRAIN x GRAIN blocks: after the blur it looks like a
// photo's grain and, unlike noise per pixel, keeps the PNG small.
constexpr int GRAIN = 3;

void addGrain(GreyImage &page, int amplitude, uint64_t seed) {
    GreyImage grain = blankPage((page.width + GRAIN - 1) / GRAIN, (page.height + GRAIN - 1) / GRAIN, 128);
    addNoise(grain, amplitude, seed);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            int v = page.at(x, y) + grain.at(x / GRAIN, y / GRAIN) - 128;
            page.set(x, y, static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
        }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pgm\n", argv[0]);
        return 2;
    }
    GreyImage page = litPage();
    for (const Placement &p : PAGE_SYMBOLS) {
        RenderOptions options;
        options.moduleSize = p.moduleSize;
        options.quietZone = p.symbology == BARCODE_QRCODE ? 4 : 10;
        options.barHeight = 60;
        RenderInfo info;
        GreyImage symbol = renderSymbol(p.symbology, p.data, options, &info);
        if (symbol.empty()) {
            std::fprintf(stderr, "zint refused '%s': %s\n", p.data, info.error.c_str());
            return 1;
        }
        pasteLabel(page, symbol, p.degrees, p.x, p.y);
    }
    page = blur(page, 0.7);
    addGrain(page, 1, PAGE_NOISE_SEED);
    if (!writePgm(page, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
