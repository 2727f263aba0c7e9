// Grey images, geometry, degradations, host layouts, files and libzint
// rendering for the tests (see render.h). Everything here stands alone from
// the engine so that the sample generator and the benchmarks can use it.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
// Static so that another binary or test file defining the implementation
// does not collide with this one.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNM
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vyko::test {

namespace {

constexpr double TEST_PI = 3.14159265358979323846;

// Rounds to the nearest byte, halves away from zero, so 127.5 gives 128. The range tests come
// first because a value such as 300 would wrap to 44 in the cast.
uint8_t clampByte(double value) {
    if (value <= 0) return 0;
    if (value >= 255) return 255;
    return static_cast<uint8_t>(std::lround(value));
}

// splitmix64: tiny, fast and identical everywhere, unlike the standard
// library's distributions.
uint64_t nextRandom(uint64_t &state) {
    // The caller's state moves on by a fixed step and only the returned copy is mixed, so
    // successive calls walk one sequence that the starting seed fully determines.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Sample with pixel centres at half-integer coordinates; outside the image
// the background shows, so edges blend into it.
double sampleBilinear(const GreyImage &image, double x, double y, uint8_t background) {
    // The half-pixel shift turns centres into whole numbers: x = 0.5 gives px = 0 and the exact
    // value of column 0. At x = 0.25, px is -0.25, x0 is -1 and fx is 0.75, so the result is a
    // quarter background and three quarters column 0. That needs floor, since a plain cast would
    // round -0.25 to 0.
    double px = x - 0.5, py = y - 0.5;
    int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    double fx = px - x0, fy = py - y0;
    auto value = [&](int xi, int yi) -> double {
        if (xi < 0 || yi < 0 || xi >= image.width || yi >= image.height) return background;
        return image.at(xi, yi);
    };
    double top = value(x0, y0) * (1 - fx) + value(x0 + 1, y0) * fx;
    double bottom = value(x0, y0 + 1) * (1 - fx) + value(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// The cosine and sine, the centres of the source and the rotated canvas, and the canvas size.
// rotateBilinear and rotatedPoint both build it through makeRotation, which keeps a mapped point
// on the same spot of the picture as the pixels around it.
struct Rotation {
    double c, s;
    double srcCx, srcCy, dstCx, dstCy;
    int dstWidth, dstHeight;
};

// Sizes the canvas as the bounding box of the turned rectangle, rounded up. A 100 x 50 image
// becomes 50 x 100 at 90 degrees and 107 x 107 at 45, where both sides come to about 106.07.
Rotation makeRotation(int width, int height, double degrees) {
    double radians = degrees * TEST_PI / 180.0;
    Rotation r{std::cos(radians), std::sin(radians), width / 2.0, height / 2.0, 0, 0, 0, 0};
    // Slack against cos(90°) ≈ 6e-17 adding a whole pixel to the canvas.
    r.dstWidth = static_cast<int>(std::ceil(width * std::fabs(r.c) + height * std::fabs(r.s) - 1e-6));
    r.dstHeight = static_cast<int>(std::ceil(width * std::fabs(r.s) + height * std::fabs(r.c) - 1e-6));
    // Taken from the rounded-up size, so that the extra fraction of a pixel is shared evenly
    // between opposite edges.
    r.dstCx = r.dstWidth / 2.0;
    r.dstCy = r.dstHeight / 2.0;
    return r;
}

// Weights out to three sigma on either side and at least one pixel: sigma 1 gives radius 3 and 7
// weights. Sigma must not be zero, as the exponent divides by its square; blur returns before
// calling this in that case.
std::vector<double> gaussianKernel(double sigma) {
    int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Scaled to a sum of 1, so that a flat area keeps its grey value after blurring.
    for (double &k : kernel) k /= sum;
    return kernel;
}

// One blur pass along x (dx = 1) or y (dx = 0), clamping at the edges.
GreyImage blurPass(const GreyImage &image, const std::vector<double> &kernel, bool alongX) {
    // The copy only supplies the size, as each pixel is overwritten. The sums read from image, not
    // out, or pixels already blurred would feed into their neighbours.
    GreyImage out = image;
    int radius = static_cast<int>(kernel.size() / 2);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            double sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                // Positions beyond the edge repeat the border pixel. Skipping them instead would
                // leave the weights short of 1 and darken the rim.
                int sx = alongX ? std::clamp(x + i, 0, image.width - 1) : x;
                int sy = alongX ? y : std::clamp(y + i, 0, image.height - 1);
                sum += kernel[i + radius] * image.at(sx, sy);
            }
            out.set(x, y, clampByte(sum));
        }
    }
    return out;
}

// Puts the grey value in the middle channel, which is green in both RGB and BGR, and one common
// value in the two outer ones. An otherChannels within 0 to 255 is that common value; a number
// outside that range copies the grey, giving a neutral picture.
RgbImage toInterleaved(const GreyImage &image, int otherChannels, int pixelFormat) {
    RgbImage out;
    out.width = image.width;
    out.height = image.height;
    // Rounds the row up to a multiple of four bytes: 5 pixels need 15 bytes and get 16, while 4
    // pixels need 12 and stay at 12. The padding keeps the zeros from assign.
    out.stride = (image.width * 3 + 3) & ~3;
    out.pixelFormat = pixelFormat;
    out.pixels.assign(static_cast<size_t>(out.stride) * image.height, 0);
    bool fill = otherChannels >= 0 && otherChannels <= 255;
    for (int y = 0; y < image.height; ++y) {
        uint8_t *dst = out.pixels.data() + static_cast<size_t>(y) * out.stride;
        for (int x = 0; x < image.width; ++x) {
            uint8_t v = image.at(x, y);
            uint8_t other = fill ? static_cast<uint8_t>(otherChannels) : v;
            dst[3 * x] = other;
            dst[3 * x + 1] = v;
            dst[3 * x + 2] = other;
        }
    }
    return out;
}

} // namespace

// Negative sizes count as zero and give an image without pixels. The product is formed in size_t
// so that a large page does not overflow int.
GreyImage blankPage(int width, int height, uint8_t value) {
    GreyImage image;
    image.width = std::max(0, width);
    image.height = std::max(0, height);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, value);
    return image;
}

// The page is at least 64 pixels each way, and the symbol sits at (margin, margin) even when that
// minimum applies. A symbol 20 wide with margin 10 would need 40 columns but gets 64, leaving 10
// on its left and 34 on its right.
GreyImage onPage(const GreyImage &symbol, int margin, uint8_t background) {
    GreyImage page = blankPage(std::max(symbol.width + 2 * margin, 64), std::max(symbol.height + 2 * margin, 64),
                               background);
    placeOnPage(page, symbol, margin, margin);
    return page;
}

// Clips the symbol to the page, so x and y may be negative or past the edge. A symbol 30 wide at x
// = -10 on a page 100 wide fills columns 0 to 19 from its own columns 10 to 29; with no overlap
// the loops do not run. With darkenOnly the darker of the two pixels stays, so a light symbol
// background does not erase what lies beneath.
void placeOnPage(GreyImage &page, const GreyImage &symbol, int x, int y, bool darkenOnly) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(page.width, x + symbol.width), y1 = std::min(page.height, y + symbol.height);
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            uint8_t v = symbol.at(px - x, py - y);
            page.set(px, py, darkenOnly ? std::min(v, page.at(px, py)) : v);
        }
    }
}

void addNoise(GreyImage &image, int amplitude, uint64_t seed) {
    if (amplitude <= 0) return;
    uint64_t state = seed;
    // The number of whole steps from -amplitude to +amplitude: amplitude 3 gives span 7,
    // remainders 0 to 6 and deltas -3 to 3.
    uint64_t span = 2 * static_cast<uint64_t>(amplitude) + 1;
    for (uint8_t &p : image.pixels) {
        int delta = static_cast<int>(nextRandom(state) % span) - amplitude;
        // p + delta is computed as int, so it can leave the byte range and be clamped instead of
        // wrapping.
        p = static_cast<uint8_t>(std::clamp(p + delta, 0, 255));
    }
}

// A two-dimensional Gaussian is the product of two one-dimensional ones, so a pass along x and
// then one along y gives the full blur for 2 x (2 x radius + 1) reads per pixel instead of the
// square of the kernel length. Each pass rounds to bytes.
GreyImage blur(const GreyImage &image, double sigma) {
    if (sigma <= 0 || image.empty()) return image;
    std::vector<double> kernel = gaussianKernel(sigma);
    return blurPass(blurPass(image, kernel, true), kernel, false);
}

void invert(GreyImage &image) {
    for (uint8_t &p : image.pixels) p = static_cast<uint8_t>(255 - p);
}

// Quarter turns run counterclockwise on screen, as in rotateBilinear, but copy pixels without
// interpolation.
GreyImage rotate90(const GreyImage &image, int quarterTurns) {
    // The remainder of a negative number is negative in C++, so 4 is added before the second one:
    // -1 becomes 3, and so does -5.
    int k = ((quarterTurns % 4) + 4) % 4;
    if (k == 0) return image;
    bool swap = k % 2 == 1;
    GreyImage out = blankPage(swap ? image.height : image.width, swap ? image.width : image.height);
    int w = image.width, h = image.height;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Finds the source pixel for each output pixel. For one turn, output (0, 0) reads
            // source (w - 1, 0), so the top right corner moves to the top left; for three turns it
            // reads (0, h - 1), the bottom left corner.
            int sx = k == 1 ? w - 1 - y : k == 2 ? w - 1 - x : y;
            int sy = k == 1 ? x : k == 2 ? h - 1 - y : h - 1 - x;
            out.set(x, y, image.at(sx, sy));
        }
    }
    return out;
}

// Walks over the output and looks up where each pixel came from, so that no output pixel is left
// as a hole. Corners that the turned image does not reach take the background through
// sampleBilinear.
GreyImage rotateBilinear(const GreyImage &image, double degrees, uint8_t background) {
    Rotation r = makeRotation(image.width, image.height, degrees);
    GreyImage out = blankPage(r.dstWidth, r.dstHeight, background);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Inverse of rotatedPoint: rotate the destination offset back.
            double dx = x + 0.5 - r.dstCx, dy = y + 0.5 - r.dstCy;
            double sx = r.srcCx + r.c * dx - r.s * dy;
            double sy = r.srcCy + r.s * dx + r.c * dy;
            out.set(x, y, clampByte(sampleBilinear(image, sx, sy, background)));
        }
    }
    return out;
}

// Interpolates with pixel centres at whole coordinates, half a pixel off from the convention of
// sampleBilinear, so callers subtract 0.5 first. All four neighbours must exist, which limits sx
// to 0 <= sx < width - 1 and sy likewise; otherwise it returns false and leaves value untouched.
bool sampleInside(const GreyImage &image, double sx, double sy, uint8_t &value) {
    const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
    if (ix < 0 || iy < 0 || ix + 1 >= image.width || iy + 1 >= image.height) return false;
    const double fx = sx - ix, fy = sy - iy;
    const double v = (1 - fy) * ((1 - fx) * image.at(ix, iy) + fx * image.at(ix + 1, iy)) +
                     fy * ((1 - fx) * image.at(ix, iy + 1) + fx * image.at(ix + 1, iy + 1));
    // v is a weighted mean of bytes, so adding a half and truncating rounds it without passing
    // 255.
    value = static_cast<uint8_t>(v + 0.5);
    return true;
}

namespace {

// The 3 x 3 matrix taking the unit square's corners (0,0), (1,0), (1,1),
// (0,1) to q[0..3].
struct Homography {
    // Stored row by row. The last row makes the divisor w in apply, which varies over the plane
    // and so gives the perspective; with m[6] = m[7] = 0 and m[8] = 1 the mapping is affine.
    double m[9];
    PointD apply(double x, double y) const {
        const double w = m[6] * x + m[7] * y + m[8];
        return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
    }
};

// Fixes m[8] at 1 and solves g and h from the corner opposite q[0]. For a parallelogram sx and sy
// are 0, so g and h vanish and the mapping is affine. The corners must follow each other round the
// outline, and q[1], q[2] and q[3] must not lie on one line, or den is 0.
Homography squareTo(const PointD q[4]) {
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x, sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    // Checking with (1, 0): the x numerator is q[1].x - q[0].x + g * q[1].x + q[0].x and w is g +
    // 1, which leaves q[1].x.
    return {{q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x, q[1].y - q[0].y + g * q[1].y,
             q[3].y - q[0].y + h * q[3].y, q[0].y, g, h, 1.0}};
}

// The matrix of cofactors, transposed and divided by the determinant, which must not be 0. c0 to
// c2 are the cofactors of the first row and serve both the determinant and the first column of the
// result.
Homography inverted(const Homography &a) {
    const double *m = a.m;
    const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    return {{c0 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det, c1 / det,
             (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det, c2 / det,
             (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det}};
}

} // namespace

// Shows the source as a flat sheet seen by a camera: the four corners are tilted, projected and
// turned, then each output pixel is traced back to the source through the inverse homography. The
// viewing distance d is twice the longer side. Depth stays within half of d either way, so d + z2
// remains positive for a source that is not empty.
GreyImage photographed(const GreyImage &source, double tiltX, double tiltY, double degrees, int margin) {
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
        // Farther points shrink. For a 100 x 100 source with tiltX 30, d is 200 and the right edge
        // lies 25 deeper, so s is 200 / 225 = 0.89, while the left edge gets 200 / 175 = 1.14.
        const double s = d / (d + z2);
        const double x = x1 * s, y = y2 * s;
        // With y growing downwards, positive degrees turn the sheet clockwise on screen.
        corners[i] = {x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t)};
        minX = std::min(minX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxX = std::max(maxX, corners[i].x);
        maxY = std::max(maxY, corners[i].y);
    }
    // Moves the bounding box so that its top left corner lies at (margin, margin); the homography
    // must be built from these shifted corners to match the output canvas.
    for (PointD &c : corners) c = {c.x - minX + margin, c.y - minY + margin};
    GreyImage out = blankPage(static_cast<int>(maxX - minX) + 2 * margin, static_cast<int>(maxY - minY) + 2 * margin);
    const Homography back = inverted(squareTo(corners));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const PointD u = back.apply(x + 0.5, y + 0.5);
            // back yields a position in the unit square; scaling by w and h makes it a source
            // position, and the 0.5 moves pixel centres to the whole coordinates that sampleInside
            // expects.
            const double sx = u.x * w - 0.5, sy = u.y * h - 0.5;
            uint8_t v = 0;
            // Pixels that fall outside the source keep the fill of the blank page.
            if (sampleInside(source, sx, sy, v)) out.set(x, y, v);
        }
    return out;
}

// Tells where a point of the unrotated image lies in the output of rotateBilinear, so width and
// height are those of the source. For 100 x 50 at 90 degrees, the corner (100, 0) has offset (50,
// -25) and lands at (0, 0) of the 50 x 100 canvas.
PointD rotatedPoint(int width, int height, double degrees, PointD point) {
    Rotation r = makeRotation(width, height, degrees);
    double dx = point.x - r.srcCx, dy = point.y - r.srcCy;
    // Counterclockwise on screen, where y grows downwards.
    return {r.dstCx + r.c * dx + r.s * dy, r.dstCy - r.s * dx + r.c * dy};
}

RgbImage toRgb(const GreyImage &image, int otherChannels) {
    return toInterleaved(image, otherChannels, VYKO_PIXEL_RGB);
}

// Gives the same bytes as toRgb for the same arguments, because the two outer channels are equal;
// only the format tag differs.
RgbImage toBgr(const GreyImage &image, int otherChannels) {
    return toInterleaved(image, otherChannels, VYKO_PIXEL_BGR);
}

// One bit per pixel, highest bit first, set for light pixels at or above the threshold. Pixel 10
// is in byte 1 under the mask 0x80 >> 2 = 0x20. Unused bits at the end of a row stay 0.
BitonalImage packBitonal(const GreyImage &image, uint8_t threshold) {
    BitonalImage out;
    out.width = image.width;
    out.height = image.height;
    out.stride = bitonalStride(image.width);
    out.pixels.assign(static_cast<size_t>(out.stride) * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        uint8_t *dst = out.pixels.data() + static_cast<size_t>(y) * out.stride;
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) >= threshold) dst[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
    return out;
}

GreyImage loadGrey(const std::string &path) {
    int w = 0, h = 0, channels = 0;
    // The final 1 asks stb for a single channel, so colour files are converted to grey while
    // loading. A file that cannot be read gives an empty image.
    unsigned char *data = stbi_load(path.c_str(), &w, &h, &channels, 1);
    if (!data) return {};
    GreyImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(data, data + static_cast<size_t>(w) * h);
    // The buffer belongs to stb and is released here, after the pixels have been copied.
    stbi_image_free(data);
    return image;
}

bool writePng(const GreyImage &image, const std::string &path) {
    if (image.empty()) return false;
    stbi_write_png_compression_level = 9;
    // The last argument is the row length in bytes; it equals the width because grey rows have no
    // padding.
    return stbi_write_png(path.c_str(), image.width, image.height, 1, image.pixels.data(), image.width) != 0;
}

bool writePgm(const GreyImage &image, const std::string &path) {
    // Binary mode keeps platforms that translate line ends from altering pixel bytes of value 10.
    // If the file cannot be opened, the writes do nothing and the stream converts to false at the
    // end.
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return static_cast<bool>(out);
}

#if VYKO_HAVE_ZINT

namespace {

constexpr int ZINT_COLOUR_WHITE = 8;

// Fraction of pixel i (covering [i, i + 1)) that lies inside [a0, a1).
double coverage(double a0, double a1, int i) {
    // For a span from 0.5 to 2.25, pixel 0 gives 0.5, pixel 1 gives 1 and pixel 2 gives 0.25. A
    // pixel clear of the span would come out negative and is held at 0.
    return std::max(0.0, std::min(a1, i + 1.0) - std::max(a0, static_cast<double>(i)));
}

// Adds the area of one rectangle (pixel units) to the per-pixel dark cover.
void coverRect(std::vector<double> &cover, int width, int height, double x0, double y0, double x1, double y1) {
    // Floor and ceil take in partly covered pixels, and the limits are clipped to the image. The
    // covered area is the product of the height and width fractions, so a corner pixel half
    // covered each way gains 0.25. Shares are added up, which lets rectangles that meet inside a
    // pixel fill it together.
    int ix0 = std::max(0, static_cast<int>(std::floor(x0))), ix1 = std::min(width, static_cast<int>(std::ceil(x1)));
    int iy0 = std::max(0, static_cast<int>(std::floor(y0))), iy1 = std::min(height, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        double cy = coverage(y0, y1, y);
        for (int x = ix0; x < ix1; ++x) cover[static_cast<size_t>(y) * width + x] += cy * coverage(x0, x1, x);
    }
}

void configureSymbol(zint_symbol *symbol, int symbology, const RenderOptions &options) {
    symbol->symbology = symbology;
    symbol->input_mode = options.inputMode;
    symbol->eci = options.eci;
    symbol->option_1 = options.option1;
    symbol->option_2 = options.option2;
    symbol->option_3 = options.option3;
    // Text, whitespace and border are all switched off because rasterize adds the quiet zone
    // itself and takes the vector size as the size of the bare symbol.
    symbol->show_hrt = 0;
    symbol->whitespace_width = 0;
    symbol->whitespace_height = 0;
    symbol->border_width = 0;
    symbol->output_options |= BARCODE_NO_QUIET_ZONES | options.outputOptions;
    if (options.sequenceCount > 0) {
        symbol->structapp.index = options.sequenceIndex;
        symbol->structapp.count = options.sequenceCount;
        // copy writes no terminating zero, so the last byte of the field is kept out of its reach.
        options.sequenceId.copy(symbol->structapp.id, sizeof symbol->structapp.id - 1);
    }
    // zint takes the height in modules, so 50 pixels at 2.5 pixels per module becomes 20. Without
    // a bar height the library's own choice stands.
    if (options.barHeight > 0 && options.moduleSize > 0)
        symbol->height = static_cast<float>(options.barHeight / options.moduleSize);
}

GreyImage rasterize(const zint_symbol *symbol, const RenderOptions &options, RenderInfo &info) {
    // zint's vector units per module (2 at scale 1).
    double unit = symbol->vector->width / symbol->width;
    double m = options.moduleSize, margin = options.quietZone * m;
    // Goes from vector units to modules to pixels, and the module size may be fractional. A width
    // of 58 units over 29 modules gives unit 2, and at 2.5 pixels per module 72.5 pixels; a quiet
    // zone of 4 modules adds 10 on each side, for a canvas of 93.
    double symbolWidth = symbol->vector->width / unit * m, symbolHeight = symbol->vector->height / unit * m;
    // zint's coordinates are single precision: ignore their last digits.
    int width = static_cast<int>(std::ceil(symbolWidth + 2 * margin - 1e-3));
    int height = static_cast<int>(std::ceil(symbolHeight + 2 * margin - 1e-3));
    // The box keeps the exact fractional edges of the symbol, not those of the rounded canvas.
    info.left = margin;
    info.top = margin;
    info.right = margin + symbolWidth;
    info.bottom = margin + symbolHeight;

    std::vector<double> cover(static_cast<size_t>(width) * height, 0.0);
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next) {
        // Cover counts as dark, so a white rectangle must not be added to it.
        if (r->colour == ZINT_COLOUR_WHITE) continue;
        double x0 = margin + r->x / unit * m, y0 = margin + r->y / unit * m;
        coverRect(cover, width, height, x0, y0, x0 + r->width / unit * m, y0 + r->height / unit * m);
    }
    GreyImage image = blankPage(width, height, options.light);
    // Blends from light to dark by cover: with light 255 and dark 0, a cover of 0.25 gives 191.
    // The cap at 1 stops overlapping rectangles from going past the dark value.
    for (size_t i = 0; i < cover.size(); ++i)
        image.pixels[i] = clampByte(options.light + (options.dark - options.light) * std::min(1.0, cover[i]));
    return image;
}

} // namespace

// Failures come back as an empty image, with the status and message in infoOut when it is given.
// Option values are checked before anything is drawn, since the module size is used as a divisor
// and a scale.
GreyImage renderSymbol(int zintSymbology, const std::string &data, const RenderOptions &options, RenderInfo *infoOut) {
    RenderInfo info;
    GreyImage image;
    zint_symbol *symbol = ZBarcode_Create();
    if (!symbol) {
        info.zintStatus = ZINT_ERROR_MEMORY;
        info.error = "ZBarcode_Create failed";
    } else if (options.moduleSize <= 0 || options.quietZone < 0) {
        info.zintStatus = ZINT_ERROR_INVALID_OPTION;
        info.error = "module size must be positive and the quiet zone not negative";
    } else {
        configureSymbol(symbol, zintSymbology, options);
        info.zintStatus = ZBarcode_Encode_and_Buffer_Vector(
            symbol, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()), 0);
        info.error = symbol->errtxt;
        // Codes below ZINT_ERROR include warnings, which still leave a usable symbol, so those are
        // drawn and their text stays in info.error.
        if (info.zintStatus < ZINT_ERROR && symbol->vector && symbol->width > 0) {
            info.columns = symbol->width;
            info.rows = symbol->rows;
            info.text = reinterpret_cast<const char *>(symbol->text);
            image = rasterize(symbol, options, info);
        } else if (info.zintStatus < ZINT_ERROR) {
            // Replaces a success or warning code, so that a caller checking the status does not
            // take the empty image for a rendered one.
            info.zintStatus = ZINT_ERROR;
            info.error = "zint produced no vector output";
        }
    }
    if (symbol) ZBarcode_Delete(symbol);
    if (infoOut) *infoOut = info;
    return image;
}

// Reads one row of zint's own bitmap as runs of (light, pixels), true meaning light. On failure
// the list is empty and the reason goes to error when that is given.
std::vector<std::pair<bool, int>> bitmapRowRuns(int zintSymbology, const std::string &data,
                                                const BitmapRowOptions &options, std::string *error) {
    std::vector<std::pair<bool, int>> runs;
    zint_symbol *symbol = ZBarcode_Create();
    if (symbol == nullptr) {
        if (error != nullptr) *error = "ZBarcode_Create failed";
        return runs;
    }
    symbol->symbology = zintSymbology;
    symbol->input_mode = options.inputMode;
    symbol->show_hrt = options.text ? 1 : 0;
    symbol->scale = options.scale;
    symbol->option_2 = options.option2;
    symbol->whitespace_width = options.whitespace;
    const int status = ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char *>(data.data()),
                                                  static_cast<int>(data.size()), 0);
    if (status >= ZINT_ERROR || symbol->bitmap == nullptr || options.rowDivisor < 1) {
        // errtxt lives inside the symbol, so it has to be read before ZBarcode_Delete.
        if (error != nullptr) *error = status >= ZINT_ERROR ? symbol->errtxt : "no bitmap";
        ZBarcode_Delete(symbol);
        return runs;
    }
    // Joins pixels of the same shade to the last run, so the runs alternate between light and
    // dark. A margin of 10 followed by 4 light bitmap pixels becomes one run of 14.
    auto add = [&runs](bool light, int pixels) {
        if (!runs.empty() && runs.back().first == light)
            runs.back().second += pixels;
        else
            runs.push_back({light, pixels});
    };
    if (options.margin > 0) add(true, options.margin);
    const int width = symbol->bitmap_width;
    // The row is chosen as a fraction of the height: with 100 rows and a divisor of 2 it is row
    // 50. Rows are packed at three bytes per pixel.
    const unsigned char *row =
        symbol->bitmap + static_cast<size_t>(symbol->bitmap_height / options.rowDivisor) * width * 3;
    // Only the first of the three channels is compared, with 128 and above counting as light.
    for (int x = 0; x < width; ++x) add(row[3 * x] >= 128, 1);
    if (options.margin > 0) add(true, options.margin);
    ZBarcode_Delete(symbol);
    return runs;
}

#endif // VYKO_HAVE_ZINT

} // namespace vyko::test
