// Writes the generated pages scripts/compare-json decodes with two builds:
// every symbology, several symbols per page, the pages turned by quarter
// turns and by odd angles, one blurred and noisy, one inverted.
// Deterministic; built and run by scripts/compare-json.
//
//   make_compare_pages OUTPUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "render.h"

using namespace vyko::test;

namespace {

struct Placement {
    int symbology;
    const char *data;
    double moduleSize;
    int x, y;
    // Last and defaulted, so rows that need no value leave it off; only the PDF417 rows set it.
    int option2 = 0;
};

// Three upright layouts; each is drawn on a 900 x 700 page.
const std::vector<Placement> LINEAR_PAGE = {
    {BARCODE_CODE128, "VYKO-128 compare", 2.0, 20, 20},
    {BARCODE_CODE39, "VYKO39 CMP", 2.0, 480, 20},
    {BARCODE_C25INTER, "0123456789", 2.5, 20, 200},
    {BARCODE_CODABAR, "A40156B", 2.0, 480, 200},
    {BARCODE_EANX, "590123412345", 2.0, 20, 380},
    {BARCODE_UPCA, "03600029145", 2.0, 480, 380},
    {BARCODE_EANX, "9638507", 2.5, 20, 540},
    {BARCODE_UPCE, "0123456", 2.5, 480, 540},
};
const std::vector<Placement> MATRIX_PAGE = {
    {BARCODE_QRCODE, "VYKO QR compare page 0123456789", 4.0, 30, 30},
    {BARCODE_DATAMATRIX, "VYKO Data Matrix compare", 5.0, 480, 30},
    {BARCODE_PDF417, "VYKO PDF417 compare page text", 2.0, 30, 380, 4},
    {BARCODE_MICROQR, "12345", 4.0, 650, 450},
};
const std::vector<Placement> MIXED_PAGE = {
    {BARCODE_QRCODE, "mixed 1", 3.0, 40, 40},
    {BARCODE_CODE128, "MIXED-128", 2.0, 420, 40},
    {BARCODE_DATAMATRIX, "mixed 2", 4.0, 60, 380},
    {BARCODE_PDF417, "mixed 3 PDF417", 1.5, 420, 300, 3},
    {BARCODE_EANX, "400638133393", 2.0, 420, 520},
};

// A symbol that fails to render is reported on stderr and skipped, so its spot stays blank while
// the rest of the page is drawn and the exit status is unaffected.
GreyImage layoutPage(const std::vector<Placement> &layout) {
    GreyImage page = blankPage(900, 700);
    for (const Placement &p : layout) {
        RenderOptions options;
        options.moduleSize = p.moduleSize;
        options.quietZone = 4;
        // PDF417 passes 0 instead of a fixed height; the other symbologies, matrix ones included,
        // pass 90.
        options.barHeight = p.symbology == BARCODE_PDF417 ? 0 : 90;
        options.option2 = p.option2;
        RenderInfo info;
        GreyImage symbol = renderSymbol(p.symbology, p.data, options, &info);
        if (symbol.empty()) {
            std::fprintf(stderr, "zint refused '%s': %s\n", p.data, info.error.c_str());
            continue;
        }
        placeOnPage(page, symbol, p.x, p.y, true);
    }
    return page;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char *name;
        const std::vector<Placement> *layout;
    } layouts[] = {{"linear", &LINEAR_PAGE}, {"matrix", &MATRIX_PAGE}, {"mixed", &MIXED_PAGE}};
    // Whole degrees only: the file name takes the angle cast to int, so 7 and 7.5 would both write
    // linear-7.pgm. The sign is kept, which makes -23 come out as linear--23.pgm.
    const double angles[] = {0, 90, 180, 270, 7, -23, 45};
    int written = 0;
    for (const auto &layout : layouts) {
        // Drawn once per layout; each variant below starts from this page, not from the previous
        // variant, so resampling losses do not add up.
        GreyImage upright = layoutPage(*layout.layout);
        for (double angle : angles) {
            GreyImage page = rotateBilinear(upright, angle, 255);
            std::string name = dir + "/" + layout.name + "-" + std::to_string(static_cast<int>(angle)) + ".pgm";
            // The first failed write ends the run with status 1; pages already written stay in the
            // directory.
            if (!writePgm(page, name)) return 1;
            ++written;
        }
        // The noise goes on after the blur, which would otherwise smooth it away. Its constant
        // seed keeps the page identical from run to run, as a comparison of two builds needs.
        GreyImage rough = blur(rotateBilinear(upright, 3, 255), 1.0);
        addNoise(rough, 12, 20261225);
        if (!writePgm(rough, dir + "/" + layout.name + "-rough.pgm")) return 1;
        // invert works in place, hence the copy.
        GreyImage dark = upright;
        invert(dark);
        if (!writePgm(dark, dir + "/" + layout.name + "-inverted.pgm")) return 1;
        // Seven angles plus these two make 9 pages a layout, 27 for the three layouts.
        written += 2;
    }
    std::printf("%d pages in %s\n", written, dir.c_str());
    return 0;
}
