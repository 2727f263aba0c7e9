// Test-image support: grey images, symbols rendered with libzint, page
// geometry and degradations, host pixel layouts, an end-to-end decode helper
// and access to the photo corpus. Used by the unit tests, the benchmarks and
// the sample generator; none of it is part of the engine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vyko.h"

#if VYKO_HAVE_ZINT
#include <zint.h>
#endif

namespace vyko::test {

// 8-bit grey image, rows packed one after another (stride = width).
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void set(int x, int y, uint8_t value) { pixels[static_cast<size_t>(y) * width + x] = value; }
    uint8_t *row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const uint8_t *row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

// Interleaved three-channel host image. Rows are padded to a multiple of four
// bytes, as in a Windows device-independent bitmap, so stride != width * 3
// whenever width * 3 is not a multiple of four.
struct RgbImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    int pixelFormat = VYKO_PIXEL_RGB; // VYKO_PIXEL_RGB or VYKO_PIXEL_BGR
    std::vector<uint8_t> pixels;
};

// One bit per pixel, most significant bit first, set = light; rows are
// bitonalStride(width) bytes apart (the packed layout the engine unpacks).
struct BitonalImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
};

struct PointD {
    double x = 0;
    double y = 0;
};

// ---- Images -----------------------------------------------------------------

GreyImage blankPage(int width, int height, uint8_t value = 255);

// Copies `symbol` into `page` with its top-left corner at (x, y), clipped to
// the page. With darkenOnly each page pixel keeps the darker of the two, so
// a symbol's white margin does not show on a grey page.
void placeOnPage(GreyImage &page, const GreyImage &symbol, int x, int y, bool darkenOnly = false);

// The symbol on a page of `background` with `margin` pixels on every side,
// the page at least 64 pixels a side, the smallest image the engine takes.
GreyImage onPage(const GreyImage &symbol, int margin = 30, uint8_t background = 255);

// Adds uniform noise in [-amplitude, amplitude] to every pixel, clamped to
// 0..255. The same seed gives the same image on every platform.
void addNoise(GreyImage &image, int amplitude, uint64_t seed);

// Separable Gaussian blur; sigma <= 0 returns a copy. Edges are clamped.
GreyImage blur(const GreyImage &image, double sigma);

void invert(GreyImage &image);

// Rotation by whole quarter turns, counterclockwise as seen on screen for
// positive k; exact (no resampling). Pixel (x, y) of a k = 1 result is pixel
// (width - 1 - y, x) of the source.
GreyImage rotate90(const GreyImage &image, int quarterTurns);

// Rotation by any angle, counterclockwise as seen on screen for positive
// degrees, about the image centre, onto the smallest canvas that holds the
// whole rotated image; uncovered pixels take `background`. Bilinear sampling.
// Multiples of 90 degrees give the same canvas size and pixels as rotate90.
GreyImage rotateBilinear(const GreyImage &image, double degrees, uint8_t background = 255);

// Where a point of the source (continuous coordinates: pixel (i, j) covers
// [i, i + 1) x [j, j + 1)) lands in rotateBilinear's canvas.
PointD rotatedPoint(int width, int height, double degrees, PointD point);

// Bilinear sample at (sx, sy), pixel centres on whole numbers; false, and
// `value` untouched, where the 2 x 2 neighbourhood leaves the image. Warps
// leave such pixels as the page they draw on.
bool sampleInside(const GreyImage &image, double sx, double sy, uint8_t &value);

// The symbol image seen by a camera: a plane turned by `tiltX` degrees about
// the vertical axis and `tiltY` about the horizontal one, viewed from a
// distance of twice its size, then turned by `degrees` in the image.
// Bilinear resampling on a white page with a margin.
GreyImage photographed(const GreyImage &source, double tiltX, double tiltY, double degrees, int margin = 30);

// ---- Host layouts -----------------------------------------------------------

// Grey copied into every channel; with otherChannels in 0..255 the red and
// blue channels take that constant instead, so only green carries the image.
RgbImage toRgb(const GreyImage &image, int otherChannels = -1);
RgbImage toBgr(const GreyImage &image, int otherChannels = -1);

inline int bitonalStride(int width) { return ((width + 7) / 8 + 3) & ~3; }

// Pixels at or above `threshold` become set (light) bits.
BitonalImage packBitonal(const GreyImage &image, uint8_t threshold = 128);

// ---- Files ------------------------------------------------------------------

// Any format stb_image reads, converted to grey. Empty image on failure.
GreyImage loadGrey(const std::string &path);
bool writePng(const GreyImage &image, const std::string &path);
// Binary PGM (P5): what the vyko command reads without a PNG encoder's cost.
bool writePgm(const GreyImage &image, const std::string &path);

// ---- Symbols ----------------------------------------------------------------

#if VYKO_HAVE_ZINT
struct RenderOptions {
    double moduleSize = 2.0; // pixels per module (X dimension), fractional allowed
    double quietZone = 10;   // light margin on every side, in modules
    double barHeight = 0;    // pixels, the whole symbol for stacked ones; 0 keeps zint's default
    int inputMode = DATA_MODE;
    int eci = 0;
    int option1 = -1; // zint's option_1..option_3: ECC level, size/version, columns, ...
    int option2 = 0;
    int option3 = 0;
    uint8_t dark = 0;    // grey level of a dark module
    uint8_t light = 255; // grey level of the background
    int outputOptions = 0; // zint output_options bits added, e.g. READER_INIT
    // Structured append: position and count (count 0: none), and the id.
    int sequenceIndex = 0;
    int sequenceCount = 0;
    std::string sequenceId;
};

// What renderSymbol made, or why it failed.
struct RenderInfo {
    int zintStatus = 0;     // ZBarcode_ return value (warnings < ZINT_ERROR)
    std::string error;      // zint's message when zintStatus != 0
    int columns = 0;        // symbol width in modules
    int rows = 0;           // zint rows (1 for linear symbols)
    std::string text;       // zint's human-readable text (e.g. EAN digits with check digit)
    double left = 0, top = 0, right = 0, bottom = 0; // symbol extent in pixels, quiet zone excluded
};

// Renders a symbol from libzint's vector output with exact area coverage,
// so module edges that fall inside a pixel come out as intermediate grey.
// No human-readable text is drawn. The symbol starts at (left, top) =
// quietZone * moduleSize; EAN/UPC guard bars descend below the other bars
// as zint draws them.
// Returns an empty image when zint refuses the data (see info->error).
GreyImage renderSymbol(int zintSymbology, const std::string &data, const RenderOptions &options = {},
                       RenderInfo *info = nullptr);

// One row of libzint's own two-level bitmap of a linear symbol, for the
// tests of the decoders that read tokens.
struct BitmapRowOptions {
    float scale = 1.0f; // zint's pixels per module, halved
    int option2 = 0;    // zint's option_2: check characters and the like
    int inputMode = DATA_MODE;
    int whitespace = 0;  // zint's own light margin, in modules
    bool text = false;   // zint's human-readable text below the bars
    int rowDivisor = 2;  // the row bitmap_height / rowDivisor
    int margin = 0;      // light pixels added on both sides, merged with the row's own
};
// The row's runs from the left as (light, pixels); with a margin the first
// and last are light. Empty, with zint's message in *error, when zint
// refuses the data.
std::vector<std::pair<bool, int>> bitmapRowRuns(int zintSymbology, const std::string &data,
                                                const BitmapRowOptions &options = {}, std::string *error = nullptr);
#endif

// ---- End-to-end decode ------------------------------------------------------

struct FoundSymbol {
    uint32_t symbology = 0;
    std::string data; // dataLength - 1 bytes (the terminating NUL dropped)
    uint32_t modifier = 0;
    int corners[8] = {}; // P0..P3 (x, y): top-left, top-right, bottom-left, bottom-right
    int rotated = 0;
    int sequenceIndex = 0;
    int sequenceCount = 0;
    std::string fileId; // fileIdLength - 1 bytes
};

using PropertyList = std::vector<std::pair<uint32_t, intptr_t>>;

// Creates a handle, describes the image, sets each enable property to 1 and
// then the extra properties in order, registers a callback that reads every
// result property, decodes and destroys the handle. When a vyko_Set fails the
// decode is not run and *statusOut receives that status; otherwise it
// receives vyko_Decode's status.
std::vector<FoundSymbol> decodeAll(const GreyImage &image, const std::vector<uint32_t> &enableProps,
                                   const PropertyList &extraProps = {}, vyko_status *statusOut = nullptr);
std::vector<FoundSymbol> decodeAll(const RgbImage &image, const std::vector<uint32_t> &enableProps,
                                   const PropertyList &extraProps = {}, vyko_status *statusOut = nullptr);
std::vector<FoundSymbol> decodeAll(const BitonalImage &image, const std::vector<uint32_t> &enableProps,
                                   const PropertyList &extraProps = {}, vyko_status *statusOut = nullptr);

// Every symbology enable property.
const std::vector<uint32_t> &allEnables();

// ---- Corpus -----------------------------------------------------------------

// The corpus root: $VYKO_CORPUS when set, else the build's VYKO_CORPUS_DIR.
std::string corpusDir();
bool corpusAvailable();

struct CorpusItem {
    std::string imagePath;
    std::string expected; // NAME.txt or NAME.bin; empty when there is neither
    bool hasExpected = false;
};

// The images of one set (e.g. "code128-1"), sorted by name.
std::vector<CorpusItem> corpusSet(const std::string &setName);

} // namespace vyko::test

// Skips the calling test when the corpus is not on this machine.
#define VYKO_REQUIRE_CORPUS()                                                                       \
    do {                                                                                            \
        if (!::vyko::test::corpusAvailable())                                                       \
            GTEST_SKIP() << "corpus not found at '" << ::vyko::test::corpusDir() << "'";           \
    } while (0)
