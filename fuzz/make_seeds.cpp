// Writes the seed corpora of the four fuzz targets into DIR/<target>/:
//   decode      libzint-rendered symbols in the decode harness's layout (a
//               linear symbol as one pixel row that the harness repeats down
//               the image; matrix and stacked symbols as whole images)
//   codewords   QR bitstreams and matrices from the test encoder, Data Matrix
//               and PDF417 codewords with their check codewords, tokens of
//               rendered linear symbols
//   properties  call sequences of a host that describes an image, enables
//               symbologies and decodes
//   pages       one small page of each pattern of the pages harness
// Each decode seed is run through the harness once and what it decodes is
// printed, so that a seed that stopped decoding shows.
//
//   vyko_fuzz_seeds DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codewords_harness.h"
#include "decode_harness.h"
#include "matrix/datamatrix/dm_sizes.h"
#include "matrix/qr/qr_test_encoder.h"
#include "pages_harness.h"
#include "properties_harness.h"
#include "render.h"

namespace {

using vyko::test::GreyImage;
using vyko::test::RenderOptions;
using Bytes = std::vector<uint8_t>;

// Set once by main before the first writer runs; writeSeed joins the target name to it, so no seed
// may be written before that.
std::filesystem::path gRoot;

// Low byte first, and bits above the sixteenth are dropped. 576 (0x240) becomes 0x40, 0x02.
void put16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

// The directory is made on demand, so a target needs no setup before its first seed. A file that
// already has this name is replaced.
void writeSeed(const std::string &target, const std::string &name, const Bytes &bytes) {
    std::filesystem::path dir = gRoot / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The encoding FuzzInput::range reads back as `value`.
void putRange(Bytes &b, int32_t lo, int32_t hi, int32_t value) {
    // The number of bytes depends on the span, not on the value, so writer and reader must agree
    // on lo and hi or everything after this field shifts. A range 0 .. 36 has span 37 and takes
    // one byte; 0 .. 496 has span 497 and takes two, with 270 stored as 0x0e, 0x01. The value must
    // lie within the range.
    uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
    if (span <= 256) b.push_back(static_cast<uint8_t>(value - lo));
    else put16(b, static_cast<uint32_t>(value - lo));
}

// ---- decode -------------------------------------------------------------------

struct DecodeSeed {
    // In pixels, for the packed format too. Neither may be below DECODE_MIN_SIDE, which the
    // encoder subtracts into an unsigned field.
    int width = 0, height = 0;
    int format = VYKO_PIXEL_GREY;
    bool packed = false;
    int rotation = 0;
    uint16_t enables = 0; // bit order of SYMBOLOGY_ENABLES; 0 all
    uint16_t options = 0;
    // While this is false the rectangle is left out of the encoding altogether, not written as
    // zeros.
    bool roi = false;
    // Left, top, width, height, in that order. Width and height are at least 64 and the rectangle
    // stays inside the image, as the ranges used to encode it demand.
    int32_t rect[4] = {};
    Bytes pixels; // repeated by the harness
};

// The layout has no tags or lengths: each field is known by its position, so the pushes must stay
// in the order in which the harness reads them, and the pixels come last because they take
// whatever is left.
Bytes encodeDecodeSeed(const DecodeSeed &s) {
    Bytes b;
    put16(b, static_cast<uint32_t>(s.width - vyko::fuzz::DECODE_MIN_SIDE));
    put16(b, static_cast<uint32_t>(s.height - vyko::fuzz::DECODE_MIN_SIDE));
    // The packed flag travels as bit 2 of the format byte.
    b.push_back(static_cast<uint8_t>(s.format | (s.packed ? 4 : 0)));
    b.push_back(0); // stride: the row bytes
    b.push_back(0); // 200 dpi
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(s.rotation));
    b.push_back(s.roi ? 1 : 0);
    // The ranges of width and height depend on the x and y just written, so those must come first.
    // For the region seed (560 x 100, rectangle 270, 0, 290, 100) x takes two bytes, y one, width
    // is 290 - 64 = 226 in one byte and height 100 - 64 = 36 in one byte.
    if (s.roi) {
        putRange(b, 0, s.width - 64, s.rect[0]);
        putRange(b, 0, s.height - 64, s.rect[1]);
        putRange(b, 64, s.width - s.rect[0], s.rect[2]);
        putRange(b, 64, s.height - s.rect[1], s.rect[3]);
    }
    put16(b, s.enables);
    put16(b, s.options);
    // One zero per entry of the harness's table. Taking the count from the table keeps the pixels
    // at the right offset when an option property is added there.
    for (size_t i = 0; i < sizeof vyko::fuzz::OPTION_PROPERTIES / sizeof vyko::fuzz::OPTION_PROPERTIES[0]; ++i)
        b.push_back(0);
    b.push_back(0); // extras
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// One bit per symbology, to be combined with |. No member is 0, since a zero mask stands for all
// symbologies.
enum EnableBit : uint16_t {
    EN_CODABAR = 1, EN_CODE128 = 2, EN_CODE39 = 4, EN_EAN = 8, EN_ITF = 16, EN_QR = 32, EN_PDF417 = 64, EN_DM = 128,
};

// The encoded bytes are decoded, not the image they came from, so the printed line checks the
// encoding as well as the symbol. The seed is written even when nothing was found; the printed
// note is the only sign of it.
void writeDecodeSeed(const std::string &name, const DecodeSeed &seed) {
    Bytes bytes = encodeDecodeSeed(seed);
    std::vector<vyko::fuzz::SeenSymbol> found = vyko::fuzz::decodeInput(bytes.data(), bytes.size());
    std::printf("decode/%-22s %6zu bytes  %dx%d  ", name.c_str(), bytes.size(), seed.width, seed.height);
    if (found.empty()) std::printf("(nothing decoded)");
    for (const auto &f : found) std::printf("[0x%x %s] ", f.symbology, f.data.c_str());
    std::printf("\n");
    writeSeed("decode", name, bytes);
}

// The defaults -1 and 0 equal libzint's own defaults for option_1 and option_2. PDF417 is the one
// caller here that sets both.
GreyImage render(int symbology, const std::string &data, double module, double barHeight = 0, int option1 = -1,
                 int option2 = 0) {
    RenderOptions o;
    o.moduleSize = module;
    o.quietZone = 10;
    o.barHeight = barHeight;
    o.option1 = option1;
    o.option2 = option2;
    return vyko::test::renderSymbol(symbology, data, o);
}

// A linear symbol as the middle row of its rendering: the harness repeats
// it down an image of `height` rows.
DecodeSeed linearRowSeed(const GreyImage &symbol, int height, uint16_t enables) {
    DecodeSeed s;
    s.width = symbol.width;
    s.height = height;
    s.enables = enables;
    // The pixel data is exactly one row of width bytes. Since the seed's stride is the row bytes,
    // each repeat starts at the left edge again and the bars line up down the image.
    const uint8_t *row = symbol.row(symbol.height / 2);
    s.pixels.assign(row, row + symbol.width);
    return s;
}

// For symbols whose rows differ. The encoded stride is the row bytes, so image.pixels must hold
// its rows one after another without padding.
DecodeSeed wholeImageSeed(const GreyImage &image, uint16_t enables) {
    DecodeSeed s;
    s.width = image.width;
    s.height = image.height;
    s.enables = enables;
    s.pixels = image.pixels;
    return s;
}

void writeDecodeSeeds() {
    struct Linear {
        const char *name;
        int zint;
        const char *data;
        uint16_t enable;
    };
    const Linear linear[] = {
        {"code128", BARCODE_CODE128, "FUZZ-128", EN_CODE128}, {"ean13", BARCODE_EANX, "590123412345", EN_EAN},
        {"ean8", BARCODE_EANX, "9638507", EN_EAN},            {"upca", BARCODE_UPCA, "03600029145", EN_EAN},
        {"upce", BARCODE_UPCE, "0123456", EN_EAN},            {"code39", BARCODE_CODE39, "CODE 39", EN_CODE39},
        {"itf", BARCODE_C25INTER, "12345670", EN_ITF},        {"codabar", BARCODE_CODABAR, "A40156B", EN_CODABAR},
    };
    // Every symbol is stored as one row but decoded as an image 96 rows high, with just its own
    // symbology enabled.
    for (const Linear &l : linear) {
        GreyImage symbol = render(l.zint, l.data, 2.0, 40);
        writeDecodeSeed(std::string(l.name) + "_row", linearRowSeed(symbol, 96, l.enable));
    }
    GreyImage code128 = render(BARCODE_CODE128, "ALL ON", 2.0, 40);
    // An enable mask of 0 turns on every symbology, so the other decoders get to look at a Code
    // 128 line too.
    writeDecodeSeed("code128_all_enabled", linearRowSeed(code128, 120, 0));
    {
        // RGB and BGR rows: three bytes a pixel.
        for (int format : {VYKO_PIXEL_RGB, VYKO_PIXEL_BGR}) {
            // The seed's width stays in pixels while its pixel data grows to three times as many
            // bytes.
            DecodeSeed s = linearRowSeed(code128, 80, EN_CODE128);
            s.format = format;
            Bytes rgb;
            // The three channels are equal, so the RGB and BGR seeds hold the same pixel bytes and
            // differ in the format field alone.
            for (uint8_t v : s.pixels) rgb.insert(rgb.end(), {v, v, v});
            s.pixels = rgb;
            writeDecodeSeed(format == VYKO_PIXEL_RGB ? "code128_rgb" : "code128_bgr", s);
        }
    }
    {
        // Packed bitonal: one bit a pixel, set = light, rows padded to 4 bytes.
        DecodeSeed s = linearRowSeed(code128, 80, EN_CODE128);
        s.format = VYKO_PIXEL_BITONAL;
        s.packed = true;
        // Starts as all dark; the loop sets the bits of light pixels, and the padding bits at the
        // end of the row stay 0.
        Bytes packed(static_cast<size_t>(vyko::test::bitonalStride(s.width)), 0);
        // The leftmost pixel is the highest bit of its byte. Pixel 10, if light, sets 0x80 >> 2 =
        // 0x20 in byte 1.
        for (int x = 0; x < s.width; ++x)
            if (s.pixels[static_cast<size_t>(x)] >= 128) packed[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
        s.pixels = packed;
        writeDecodeSeed("code128_packed", s);
        DecodeSeed bytewise = linearRowSeed(code128, 80, EN_CODE128);
        bytewise.format = VYKO_PIXEL_BITONAL;
        // Unpacked bitonal keeps one byte a pixel. The threshold of 128 is the same as for the
        // packed row, so both seeds describe the same bars.
        for (uint8_t &v : bytewise.pixels) v = v >= 128 ? 255 : 0;
        writeDecodeSeed("code128_bitonal", bytewise);
    }
    {
        // A vertical symbol: found by the rotated scan of mode 2.
        GreyImage upright = vyko::test::rotate90(render(BARCODE_CODE128, "TURN", 1.0, 60), 1);
        // The whole image is needed here: after the quarter turn a single row no longer crosses
        // all the bars, so repeating one row would not rebuild the symbol.
        DecodeSeed s = wholeImageSeed(upright, EN_CODE128);
        s.rotation = VYKO_ROTATION_FALLBACK;
        writeDecodeSeed("code128_vertical", s);
    }
    {
        // Two symbols side by side, only the second inside the region.
        GreyImage page = vyko::test::blankPage(560, 100);
        vyko::test::placeOnPage(page, render(BARCODE_CODE128, "LEFT", 2.0, 60), 0, 0);
        vyko::test::placeOnPage(page, render(BARCODE_EANX, "590123412345", 2.0, 60), 280, 0);
        // Both symbologies are enabled on purpose: if LEFT appears in the printed line, it was the
        // region that failed to keep it out, not the enables. The bars of LEFT are 79 modules, or
        // 158 pixels, wide and end well before the region starts at x = 270.
        DecodeSeed s = wholeImageSeed(page, EN_CODE128 | EN_EAN);
        s.roi = true;
        s.rect[0] = 270;
        s.rect[1] = 0;
        // 270 + 290 = 560, so the region reaches the right edge of the page exactly.
        s.rect[2] = 290;
        s.rect[3] = 100;
        writeDecodeSeed("region", s);
    }
    writeDecodeSeed("qr", wholeImageSeed(render(BARCODE_QRCODE, "VYKO FUZZ", 3.0), EN_QR));
    writeDecodeSeed("datamatrix", wholeImageSeed(render(BARCODE_DATAMATRIX, "VYKO FUZZ", 3.0), EN_DM));
    writeDecodeSeed("pdf417", wholeImageSeed(render(BARCODE_PDF417, "VYKO FUZZ", 2.0, 0, 2, 2), EN_PDF417));
    {
        // Noise, everything enabled.
        DecodeSeed s;
        s.width = 96;
        s.height = 80;
        // A fixed start value makes the noise the same on every run, so the seed file does not
        // change between runs.
        uint32_t x = 12345;
        // 997 bytes do not fill the 96 x 80 image and are repeated. 997 = 10 * 96 + 37, so each
        // repeat begins 37 pixels further along its row and the noise does not form vertical
        // stripes.
        for (int i = 0; i < 997; ++i) {
            x = x * 1103515245u + 12345u;
            // The top byte is taken because the low bits of a generator modulo 2^32 repeat after
            // very short periods.
            s.pixels.push_back(static_cast<uint8_t>(x >> 24));
        }
        writeDecodeSeed("noise", s);
    }
}

// ---- codewords ------------------------------------------------------------------

namespace qr = vyko::test::qr;

void writeQrSeeds() {
    struct Stream {
        const char *name;
        // The version must also be the one passed to the segment functions, since in QR the width
        // of a segment's character count depends on the version.
        int model, version, level;
        qr::BitString bits;
    };
    std::vector<Stream> streams;
    streams.push_back({"numeric", 2, 1, vyko::QR_LEVEL_L, qr::numericSegment(1, "0123456789")});
    streams.push_back({"alphanumeric", 2, 2, vyko::QR_LEVEL_M, qr::alphanumericSegment(2, "HELLO QR $%*+-./:")});
    streams.push_back({"byte", 2, 3, vyko::QR_LEVEL_Q, qr::byteSegment(3, "bytes \\ back\x01slash")});
    {
        qr::BitString eci;
        // Mode 7 in four bits, then the assignment number 26 in one byte, the form for numbers
        // below 128, then an ordinary byte segment under that character set.
        eci.add(0x7, 4).add(26, 8).add(qr::byteSegment(5, "ECI 26"));
        streams.push_back({"eci", 2, 5, vyko::QR_LEVEL_L, eci});
    }
    {
        qr::BitString fnc1;
        // FNC1 in first position is a bare four-bit mode indicator with nothing after it; the data
        // segment follows at once.
        fnc1.add(0x5, 4).add(qr::numericSegment(2, "0104912345123459"));
        streams.push_back({"fnc1_first", 2, 2, vyko::QR_LEVEL_L, fnc1});
        qr::BitString second;
        // FNC1 in second position carries an eight-bit application indicator, here 37, between its
        // mode and the data segment.
        second.add(0x9, 4).add(37, 8).add(qr::alphanumericSegment(2, "AB12"));
        streams.push_back({"fnc1_second", 2, 2, vyko::QR_LEVEL_L, second});
    }
    {
        qr::BitString kanji;
        // Mode 8, an eight-bit count of 2, then 13 bits for each character: 4 + 8 + 2 * 13 = 38
        // bits.
        kanji.add(0x8, 4).add(2, 8).add(0x0d9f, 13).add(0x1aaa, 13); // two Kanji characters
        streams.push_back({"kanji", 2, 1, vyko::QR_LEVEL_L, kanji});
        qr::BitString append;
        // Mode 3, then the sequence byte: high nibble 1 is the zero-based position and low nibble
        // 2 the number of symbols less one, so this is the second of three. 0x5a is the parity
        // byte shared by the set.
        append.add(0x3, 4).add(0x12, 8).add(0x5a, 8).add(qr::numericSegment(1, "42"));
        streams.push_back({"structured_append", 2, 1, vyko::QR_LEVEL_L, append});
    }
    streams.push_back({"model1", 1, 2, vyko::QR_LEVEL_M, qr::alphanumericSegment(2, "MODEL 1")});
    for (const Stream &s : streams) {
        const vyko::QrLevelTable &level = qr::levelTable(s.model, s.version, s.level);
        // Model 1 data starts four bits into the first codeword, so the padding has to be told the
        // offset; Model 2 data starts at bit 0.
        const int startBit = s.model == 1 ? 4 : 0;
        std::vector<uint8_t> data = qr::padToCodewords(s.bits, qr::dataCodewords(level), startBit);
        // Target 0: model/level byte, version byte, the bits packed.
        Bytes b = {0, static_cast<uint8_t>((s.model == 1 ? 1 : 0) | (s.level << 1)),
                   static_cast<uint8_t>(s.version - 1)};
        b.insert(b.end(), data.begin(), data.end());
        writeSeed("codewords", std::string("qr_bitstream_") + s.name, b);
        // Target 1: the whole symbol, module colours as sampled (1 = light).
        qr::Matrix m = qr::encodeStream(s.model, s.version, s.level, 3, s.bits);
        // The version is stored as it is here, while the bitstream seed above stores version - 1.
        Bytes mb = {1, static_cast<uint8_t>(s.version), 0};
        uint8_t current = 0;
        int bit = 0;
        // Bits run on from one row to the next with no padding at the row ends, the first module
        // in the highest bit. The matrix holds dark as true, so the test is inverted to make light
        // 1.
        for (int r = 0; r < m.size; ++r)
            for (int c = 0; c < m.size; ++c) {
                if (!m.at(r, c)) current |= 0x80 >> bit;
                if (++bit == 8) {
                    mb.push_back(current);
                    current = 0;
                    bit = 0;
                }
            }
        // The side of a QR symbol is odd, so the last byte is never full. Version 1 has 21 * 21 =
        // 441 modules: 55 full bytes and one bit, which would be lost without this push.
        if (bit != 0) mb.push_back(current);
        writeSeed("codewords", std::string("qr_matrix_") + s.name, mb);
    }
}

// GF(256) with x^8 + x^5 + x^3 + x^2 + 1, by shift and add.
int gf256Multiply(int a, int b) {
    // Both factors must be field elements, 0 .. 255. For 128 * 2 the first step shifts a to 0x100
    // and reduces it to 0x2d, and the second adds that to the product: 45.
    int product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) product ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x12d;
    }
    return product;
}

// Error correction codewords of one Data Matrix block: the remainder of
// data(x) x^E divided by (x - a^1) ... (x - a^E).
std::vector<int> dataMatrixEc(const std::vector<int> &data, int ecCount) {
    // Coefficients are kept lowest power first. Each round multiplies by (x + root), as minus and
    // plus are both XOR here. For ecCount 2 the roots are 2 and 4 and the result is {8, 6, 1},
    // that is x^2 + 6x + 8.
    std::vector<int> generator = {1};
    int root = 1;
    for (int k = 1; k <= ecCount; ++k) {
        root = gf256Multiply(root, 2);
        std::vector<int> next(generator.size() + 1, 0);
        for (size_t i = 0; i < generator.size(); ++i) {
            next[i + 1] ^= generator[i];
            next[i] ^= gf256Multiply(generator[i], root);
        }
        generator = next;
    }
    // Highest power first, the reverse of the generator, which is why the loop below reads
    // generator[ecCount - 1 - i]. This is also the order in which the codewords are placed.
    // ecCount must be at least 1.
    std::vector<int> remainder(static_cast<size_t>(ecCount), 0);
    for (int d : data) {
        const int feedback = d ^ remainder[0];
        // Long division one codeword at a time, as in a shift register. Going upwards, each step
        // reads a neighbour that has not yet been overwritten. Data {1} with ecCount 2 gives {6,
        // 8}, the remainder of x^2 divided by x^2 + 6x + 8.
        for (int i = 0; i + 1 < ecCount; ++i)
            remainder[static_cast<size_t>(i)] =
                remainder[static_cast<size_t>(i + 1)] ^ gf256Multiply(feedback, generator[static_cast<size_t>(ecCount - 1 - i)]);
        remainder[static_cast<size_t>(ecCount - 1)] = gf256Multiply(feedback, generator[0]);
    }
    return remainder;
}

// The data padded to the size (129, then the 253-state pads), each block's
// error correction codewords added, all interleaved as placed.
std::vector<int> dataMatrixSymbol(std::vector<int> data, const vyko::SymbolSizeEntry &size) {
    // The first pad is a plain 129 that ends the data; it is left out when the data already fills
    // the symbol. Data longer than dataCodewords must not be passed in, as the error correction
    // codewords would overwrite the surplus.
    if (static_cast<int>(data.size()) < size.dataCodewords) data.push_back(129);
    while (static_cast<int>(data.size()) < size.dataCodewords) {
        // Positions count from 1. With four codewords present the position is 5: 149 * 5 % 253 =
        // 239, pad = 129 + 239 + 1 = 369, and as this exceeds 254 the codeword is 369 - 254 = 115.
        int position = static_cast<int>(data.size()) + 1;
        int pad = 129 + (149 * position) % 253 + 1;
        data.push_back(pad <= 254 ? pad : pad - 254);
    }
    std::vector<int> all = data;
    all.resize(static_cast<size_t>(size.dataCodewords + size.blocks * size.ecPerBlock), 0);
    for (int b = 0; b < size.blocks; ++b) {
        std::vector<int> block;
        // Block b takes every blocks-th codeword from b on. With two blocks, block 0 gets
        // codewords 0, 2, 4 and so on and block 1 gets 1, 3, 5.
        for (int i = b; i < size.dataCodewords; i += size.blocks) block.push_back(data[static_cast<size_t>(i)]);
        std::vector<int> ec = dataMatrixEc(block, size.ecPerBlock);
        // Check codewords are interleaved the same way behind the data: with two blocks, the first
        // of each block come side by side, then the second of each.
        for (int k = 0; k < size.ecPerBlock; ++k)
            all[static_cast<size_t>(size.dataCodewords + b + k * size.blocks)] = ec[static_cast<size_t>(k)];
    }
    return all;
}

void writeDataMatrixSeeds() {
    struct Data {
        const char *name;
        int sizeIndex; // row of DM_SYMBOL_SIZES
        std::vector<int> codewords;
    };
    // ASCII: value + 1; digit pairs 130 + nn; latches 230 C40, 231 Base 256,
    // 238 X12, 239 Text, 240 EDIFACT, 241 ECI, 232 FNC1, 235 upper shift,
    // 236/237 the 05/06 macros; 254 unlatches.
    const std::vector<Data> data = {
        {"ascii_digits", 0, {142, 164, 186}},
        {"ascii_text", 3, {'V' + 1, 'Y' + 1, 'K' + 1, 'O' + 1, ' ' + 1, '\\' + 1, 235, 'a' + 1}},
        {"c40", 4, {230, 91, 11, 91, 11, 254, 'x' + 1}},
        {"text", 4, {239, 91, 11, 91, 11, 254}},
        {"x12", 4, {238, 89, 233, 89, 233, 254}},
        {"edifact", 4, {240, 16, 21, 1, 30, 40, 50}},
        {"base256", 5, {231, 44, 5, 'b' + 1, 'y' + 1, 't' + 1, 'e' + 1, 's' + 1}},
        {"fnc1_eci", 5, {232, 241, 27, 'A' + 1, 232, 'B' + 1}},
        {"macro05", 3, {236, 'M' + 1, 'A' + 1, 'C' + 1}},
        {"rect_8x18", 24, {'R' + 1, 'E' + 1, 'C' + 1, 'T' + 1}},
        {"two_blocks", 15, {'T' + 1, 'W' + 1, 'O' + 1, ' ' + 1, 'B' + 1, 'L' + 1, 'O' + 1, 'C' + 1, 'K' + 1, 'S' + 1}},
    };
    for (const Data &d : data) {
        const vyko::SymbolSizeEntry &size = vyko::DM_SYMBOL_SIZES[d.sizeIndex];
        std::vector<int> symbol = dataMatrixSymbol(d.codewords, size);
        const int total = static_cast<int>(symbol.size());
        const int ec = size.blocks * size.ecPerBlock;
        // Target 2: u16 total, ecCount as a byte below 0xf0, narrow codewords.
        Bytes b = {2};
        put16(b, static_cast<uint32_t>(total));
        // A count above 0xef does not fit the one-byte form, and 0 is stored in its place.
        b.push_back(static_cast<uint8_t>(ec <= 0xef && ec <= total ? ec : 0));
        b.push_back(0);
        for (int c : symbol) b.push_back(static_cast<uint8_t>(c));
        writeSeed("codewords", std::string("dm_decode_") + d.name, b);
        // Target 3: size index, 0 (the size's total), the codewords with
        // two of them damaged.
        Bytes cb = {3, static_cast<uint8_t>(d.sizeIndex), 0};
        // One damaged codeword is in the data (index 1) and one near the end, among the check
        // codewords. XOR with a non-zero value is sure to change it: 164 becomes 254.
        for (size_t i = 0; i < symbol.size(); ++i)
            cb.push_back(static_cast<uint8_t>(i == 1 || i + 2 == symbol.size() ? symbol[i] ^ 0x5a : symbol[i]));
        writeSeed("codewords", std::string("dm_correct_") + d.name, cb);
    }
}

std::vector<int32_t> pdf417Check(const std::vector<int32_t> &data, int k) {
    // Generator prod (x - 3^i), i = 1 .. k, over GF(929); check codewords the
    // negated remainder of D(x) x^k.
    auto mod = [](int64_t v) { return ((v % 929) + 929) % 929; };
    // Lowest power first, with -root reduced into 0 .. 928. For k = 2 the roots are 3 and 9 and g
    // becomes {27, 917, 1}, that is x^2 - 12x + 27 with -12 written as 917.
    std::vector<int64_t> g{1};
    int64_t root = 1;
    for (int i = 1; i <= k; ++i) {
        root = root * 3 % 929;
        std::vector<int64_t> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j] = mod(next[j] - root * g[j]);
            next[j + 1] = mod(next[j + 1] + g[j]);
        }
        g = next;
    }
    // Lowest power first, the opposite of the remainder in dataMatrixEc, so the feedback comes
    // from r.back(). k must be at least 1.
    std::vector<int64_t> r(static_cast<size_t>(k), 0);
    for (int32_t d : data) {
        const int64_t t = mod(d + r.back());
        // Runs downwards so that r[i - 1] still holds the value from before this codeword; r[0]
        // has no lower neighbour and is set last. Data {1} with k = 2 gives r = {902, 12}.
        for (size_t i = r.size() - 1; i > 0; --i) r[i] = mod(r[i - 1] - t * g[i]);
        r[0] = mod(-t * g[0]);
    }
    std::vector<int32_t> out;
    // Highest power first and negated, so that data followed by checks is divisible by the
    // generator. r = {902, 12} gives 917, 27, and x^2 + 917x + 27 is indeed the generator itself.
    for (auto it = r.rbegin(); it != r.rend(); ++it) out.push_back(static_cast<int32_t>(mod(-*it)));
    return out;
}

void writePdf417Seeds() {
    struct Data {
        const char *name;
        std::vector<int32_t> codewords; // after the length descriptor
    };
    // Text pairs 30 * h + l; 900 text, 901/924 byte, 902 numeric, 913 byte
    // shift, 927/926/925 ECI, 928 macro control block, 922 terminator.
    const std::vector<Data> data = {
        {"text", {453, 178, 121, 239, 810, 329}},
        {"text_mixed_punct", {900, 28 * 30 + 25, 15 * 30 + 29, 29 * 30 + 1, 810}},
        {"byte", {901, 163, 238, 432, 766, 244, 'x'}},
        {"byte6", {924, 163, 238, 432, 766, 244}},
        {"numeric", {902, 491, 81, 137, 450, 302, 67, 15, 174, 492, 862, 667, 475, 869, 12, 434, 685}},
        {"byte_shift", {453, 913, 200, 178}},
        {"eci", {927, 26, 453, 178, 926, 5, 4, 925, 3}},
        {"macro", {453, 928, 111, 100, 17, 923, 1, 5, 1, 922}},
    };
    for (const Data &d : data) {
        // The length descriptor counts itself: the six codewords of byte6 get a descriptor of 7.
        // Check codewords are added later and are not counted.
        std::vector<int32_t> symbol = {static_cast<int32_t>(d.codewords.size() + 1)};
        symbol.insert(symbol.end(), d.codewords.begin(), d.codewords.end());
        // Target 4: flags 0, the codewords (the descriptor already counts them).
        Bytes b = {4, 0};
        for (int32_t c : symbol) put16(b, static_cast<uint32_t>(c));
        writeSeed("codewords", std::string("pdf417_decode_") + d.name, b);
        // Target 5: level (stored + 1), erasure count 1, erasure index
        // (stored + 4), the codewords with check codewords, one erased and
        // one wrong.
        const int level = 2;
        std::vector<int32_t> checked = symbol;
        // Level 2 means 2 << 2 = 8 check codewords. They are computed from the undamaged symbol,
        // so this must come before the two changes below.
        for (int32_t c : pdf417Check(symbol, 2 << level)) checked.push_back(c);
        // Adding 5 modulo 929 changes the codeword yet keeps it a valid one: 924 becomes 0. Its
        // place is not announced, so the corrector has to find it.
        checked[1] = (checked[1] + 5) % 929;
        checked[2] = 0;
        Bytes cb = {5, static_cast<uint8_t>(level + 1), 1};
        // Names index 2, the codeword set to 0 above; both must change together.
        put16(cb, 2 + 4);
        for (int32_t c : checked) put16(cb, static_cast<uint32_t>(c));
        writeSeed("codewords", std::string("pdf417_correct_") + d.name, cb);
    }
}

// The runs of a rendered row as token widths (thousandths of a pixel).
std::vector<int32_t> rowRuns(const GreyImage &image, bool skipQuietZones) {
    const uint8_t *row = image.row(image.height / 2);
    std::vector<int32_t> runs;
    int start = 0;
    // x goes one past the last pixel so that the final run is closed as well; the bounds test
    // comes first, so row[x] is not read there. 20 light pixels followed by 4 dark ones give
    // 20000, 4000.
    for (int x = 1; x <= image.width; ++x) {
        if (x < image.width && (row[x] < 128) == (row[start] < 128)) continue;
        runs.push_back((x - start) * 1000);
        start = x;
    }
    if (skipQuietZones && runs.size() > 2) runs = std::vector<int32_t>(runs.begin() + 1, runs.end() - 1);
    return runs;
}

// The candidate the dispatcher finds on the whole line with only this
// symbology enabled and whose decode succeeds; false when there is none.
bool decodingCandidate(const std::vector<int32_t> &widths, uint8_t enable, vyko::ScanCandidate &found) {
    vyko::fuzz::FuzzContext fc;
    if (fc.context == nullptr) return false;
    // The context is new for each call, so what is switched on here is all that the dispatcher can
    // offer.
    for (int i = 0; i < 5; ++i)
        if (enable & (1u << i)) vyko_Set(fc.handle, vyko::fuzz::LINEAR_ENABLES[i], 1);
    vyko_Set(fc.handle, VYKO_PROP_RESOLUTION_X, 200);
    std::vector<vyko::ScanToken> tokens;
    // The position is summed in thousandths and rounded down per token, so rounding errors do not
    // add up along the line. Widths 20000 and 4000 give tokens over pixels 0 .. 19 and 20 .. 23,
    // the end being inclusive.
    int64_t x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        int32_t x0 = static_cast<int32_t>(x / 1000);
        x += widths[i];
        // Even tokens are marked light, which holds only if widths starts with the light quiet
        // zone. A list that starts at a bar would invert every colour.
        tokens.push_back({x0, 20, static_cast<int32_t>(x / 1000) - 1, 20, vyko::TOKEN_KIND_RUN, i % 2 == 0 ? 1 : 0,
                          widths[i]});
    }
    const int32_t count = static_cast<int32_t>(tokens.size());
    vyko::ScanCandidate candidate{};
    // The same candidate is handed back on each call, so the search goes on from the previous one.
    // A start pattern that does not decode just leads to the next candidate.
    while (vyko::dispatchNextCandidate(*fc.context, count, tokens.data(), candidate)) {
        vyko::DecodeRequest request{0, candidate.startCode, candidate.direction, candidate.dataIndex};
        vyko::DecodedSymbol symbol;
        vyko::StatusCode status = candidate.decode(*fc.context, tokens.data() + candidate.dataIndex,
                                                   count - candidate.dataIndex, request, symbol);
        if (status == vyko::STATUS_OK) {
            // found is written on success alone; a caller must not read it after false.
            found = candidate;
            return true;
        }
    }
    return false;
}

void writeLinearSeeds() {
    struct Linear {
        const char *name;
        int zint;
        const char *data;
        uint8_t enable; // bit of LINEAR_ENABLES
    };
    const Linear linear[] = {
        {"code128", BARCODE_CODE128, "FUZZ-128", 1}, {"code128c", BARCODE_CODE128, "12345678", 1},
        {"code39", BARCODE_CODE39, "CODE 39", 2},    {"itf", BARCODE_C25INTER, "12345670", 4},
        {"codabar", BARCODE_CODABAR, "A40156B", 8},  {"ean13", BARCODE_EANX, "590123412345", 16},
        {"ean8", BARCODE_EANX, "9638507", 16},        {"upce", BARCODE_UPCE, "0123456", 16},
    };
    for (const Linear &l : linear) {
        GreyImage symbol = render(l.zint, l.data, 2.0, 40);
        const std::vector<int32_t> widths = rowRuns(symbol, false); // a light quiet zone first
        // Target 7: the whole line, first token light, only this symbology
        // enabled (enables, options u16, settings, light flag, y).
        Bytes d = {7, l.enable, 0, 0, 0, 1};
        put16(d, 20);
        // A width has 16 bits, so a run may be at most 65 whole pixels long; longer ones would
        // lose their high bits.
        for (int32_t w : widths) put16(d, static_cast<uint32_t>(w));
        writeSeed("codewords", std::string("dispatch_") + l.name, d);
        // Target 6: the decoder of the candidate the dispatcher accepts, on
        // the tokens from its start pattern on (row, extra lead, enables,
        // options u16, settings, light flag of the first token, y).
        vyko::ScanCandidate candidate{};
        // The dispatch seed is already written by now, so a symbol without a decoding candidate
        // loses its linear seed only.
        if (!decodingCandidate(widths, l.enable, candidate)) {
            std::printf("codewords/linear_%s: no decoding candidate\n", l.name);
            continue;
        }
        // nextRow is where the search would go on, one past the row of LINEAR_DESCRIPTORS that was
        // accepted.
        const int32_t row = candidate.nextRow - 1;
        // dataIndex is the first token after the start pattern, so stepping back by the pattern's
        // length finds its first bar. Were the data at 7 after a pattern of six elements, first
        // would be 1: an odd token, hence dark, with a light flag of 0.
        const int32_t first = candidate.dataIndex - vyko::LINEAR_DESCRIPTORS[row].startElements;
        Bytes b = {6, static_cast<uint8_t>(row), 0, l.enable, 0, 0, 0, static_cast<uint8_t>(first % 2 == 0 ? 1 : 0)};
        put16(b, 20);
        for (size_t i = static_cast<size_t>(first); i < widths.size(); ++i) put16(b, static_cast<uint32_t>(widths[i]));
        writeSeed("codewords", std::string("linear_") + l.name, b);
    }
}

// ---- properties -------------------------------------------------------------------

// Encoders of the harness's operations (see properties_harness.h).
struct PropertyScript {
    // Each call appends the bytes of one or more operations and returns the script for chaining.
    // Nothing runs until the bytes reach the harness.
    Bytes b;
    // An id that is not in the table yields 0, the same as the table's first entry, so a script
    // should name only ids listed there.
    static uint8_t indexOf(uint32_t id) {
        for (int i = 0; i < vyko::fuzz::KNOWN_PROPERTY_COUNT; ++i)
            if (vyko::fuzz::KNOWN_PROPERTIES[i] == id) return static_cast<uint8_t>(i);
        return 0;
    }
    // opSet, the slot's live handle, the exact id, not null, a 16-bit value.
    PropertyScript &set(int slot, uint32_t id, uint16_t value) {
        b.insert(b.end(), {0, static_cast<uint8_t>(slot), 4, indexOf(id), 1, 2});
        put16(b, value);
        return *this;
    }
    PropertyScript &setSmall(int slot, uint32_t id, int value) { // -16 .. 239
        // The last byte but one is 1 for this short form, where set uses 2, and the value is
        // biased by 16: -1 is stored as 15, 0 as 16 and 1 as 17.
        b.insert(b.end(), {0, static_cast<uint8_t>(slot), 4, indexOf(id), 1, 1, static_cast<uint8_t>(value + 16)});
        return *this;
    }
    PropertyScript &setAddress(int slot, uint32_t id) {
        // Ends without a value form or value, unlike the two setters above; setRegion relies on
        // this to append its numbers directly.
        b.insert(b.end(), {0, static_cast<uint8_t>(slot), 4, indexOf(id), 1});
        return *this;
    }
    PropertyScript &setRegion(int slot, const int32_t rect[4]) {
        setAddress(slot, VYKO_PROP_REGION_OF_INTEREST);
        // Each number is a zero byte followed by 16 bits, so 10 becomes 0, 10, 0 and the whole
        // rectangle takes twelve bytes.
        for (int i = 0; i < 4; ++i) {
            b.push_back(0);
            put16(b, static_cast<uint32_t>(rect[i]));
        }
        return *this;
    }
    PropertyScript &get(int slot, uint32_t id) {
        b.insert(b.end(), {3, static_cast<uint8_t>(slot), 4, indexOf(id), 1});
        return *this;
    }
    PropertyScript &decode(int slot) {
        b.insert(b.end(), {5, static_cast<uint8_t>(slot)});
        return *this;
    }
    PropertyScript &recreate(int slot) {
        b.insert(b.end(), {6, static_cast<uint8_t>(slot)});
        return *this;
    }
    PropertyScript &fill(uint8_t value) {
        // Shares its operation code with recreate; the 6 where recreate puts the slot tells them
        // apart.
        b.insert(b.end(), {6, 6, value});
        return *this;
    }
    // The operation encoded next runs with the failAt-th allocation failing.
    PropertyScript &withFailure(uint8_t failAt) {
        // failAt counts from 1 and is stored less one, so 0 must not be passed.
        b.insert(b.end(), {7, static_cast<uint8_t>(failAt - 1)});
        return *this;
    }
    // Describes the image and sets both addresses, but enables no symbology and does not decode.
    // The stride follows from the format: 320 for a grey image 320 wide, 600 for an RGB one 200
    // wide.
    PropertyScript &describe(int slot, int width, int height, int format) {
        set(slot, VYKO_PROP_IMAGE_WIDTH, static_cast<uint16_t>(width));
        set(slot, VYKO_PROP_IMAGE_HEIGHT, static_cast<uint16_t>(height));
        set(slot, VYKO_PROP_IMAGE_STRIDE, static_cast<uint16_t>(format == 0 || format == 2 ? 3 * width : width));
        setSmall(slot, VYKO_PROP_PIXEL_FORMAT, format);
        set(slot, VYKO_PROP_RESOLUTION_X, 200);
        set(slot, VYKO_PROP_RESOLUTION_Y, 200);
        setAddress(slot, VYKO_PROP_IMAGE_PIXELS);
        return setAddress(slot, VYKO_PROP_RESULT_CALLBACK);
    }
};

void writePropertySeed(const std::string &name, const Bytes &bytes) {
    // Run before it is written, so the printed count shows whether the script still delivers
    // symbols; the seed is written whatever the count.
    int delivered = vyko::fuzz::propertiesInput(bytes.data(), bytes.size());
    std::printf("properties/%-18s %6zu bytes  %d symbols delivered\n", name.c_str(), bytes.size(), delivered);
    writeSeed("properties", name, bytes);
}

void writePropertySeeds() {
    {
        PropertyScript s;
        s.describe(0, 320, 200, VYKO_PIXEL_GREY).setSmall(0, VYKO_PROP_CODE128_ENABLE, 1)
            .setSmall(0, VYKO_PROP_CODE128_APPEND_CHECK, 1).setSmall(0, VYKO_PROP_QR_ENABLE, 1).fill(2).decode(0)
            .get(0, VYKO_PROP_RESULT_SYMBOLOGY).get(0, VYKO_PROP_GET_MAX_SYMBOLS).get(0, VYKO_PROP_VERSION);
        writePropertySeed("host_grey", s.b);
    }
    {
        PropertyScript s;
        const int32_t rect[4] = {10, 20, 100, 80};
        // The region ends at x = 110 and y = 100, inside 200 x 150. Setting the width to 64
        // afterwards leaves it sticking out of the image, and a height of 63 then cuts it at the
        // bottom too. The stride stays at 600 throughout.
        s.describe(0, 200, 150, VYKO_PIXEL_RGB).setRegion(0, rect).setSmall(0, VYKO_PROP_CODE128_ENABLE, 1).fill(33)
            .setSmall(0, VYKO_PROP_ROTATION_MODE, 2).decode(0).set(0, VYKO_PROP_IMAGE_WIDTH, 64).decode(0)
            .setSmall(0, VYKO_PROP_IMAGE_HEIGHT, 63).decode(0);
        writePropertySeed("region_then_shrink", s.b);
    }
    {
        PropertyScript s;
        // Decodes on the two slots are mixed, so state leaking from one handle to the other has a
        // chance to show. After recreate(0) the slot decodes again without being described anew.
        s.describe(0, 128, 96, VYKO_PIXEL_BITONAL).setSmall(0, VYKO_PROP_INPUT_FLAGS, 1)
            .setSmall(0, VYKO_PROP_DATAMATRIX_ENABLE, 1).setSmall(0, VYKO_PROP_PDF417_ENABLE, 1)
            .setAddress(0, VYKO_PROP_DIAGNOSTICS_BLOCK).fill(61).decode(0).describe(1, 96, 96, VYKO_PIXEL_BGR)
            .setSmall(1, VYKO_PROP_ITF_ENABLE, 1).setSmall(1, VYKO_PROP_ITF_VERIFY_CHECK, 1).decode(1).recreate(0)
            .decode(0).get(1, VYKO_PROP_RESULT_CORNERS);
        writePropertySeed("two_handles", s.b);
    }
    {
        PropertyScript s;
        // Values at or past the ends of their ranges. 300 goes through set because setSmall stops
        // at 239. The order at the end matters: withFailure(3) applies to the decode right after
        // it and withFailure(1) to the recreate, and the last decode meets whatever that left
        // behind.
        s.describe(0, 160, 120, VYKO_PIXEL_GREY).setSmall(0, VYKO_PROP_CODE39_VERIFY_CHECK, 1)
            .setSmall(0, VYKO_PROP_CODE39_ENABLE, 1).setSmall(0, VYKO_PROP_MAX_SYMBOLS, 0)
            .setSmall(0, VYKO_PROP_MAX_CHARACTERS, 2).setSmall(0, VYKO_PROP_DARK_THRESHOLD, -1)
            .set(0, VYKO_PROP_LIGHT_THRESHOLD, 300).setSmall(0, VYKO_PROP_SCAN_LINE_SPACING, 0)
            .withFailure(3).decode(0).withFailure(1).recreate(0).decode(0);
        writePropertySeed("edges_and_failures", s.b);
    }
}

// ---- pages ----------------------------------------------------------------------

// One small page per pattern; the fuzzer grows them. The tile seed is a
// finder-like 7 x 7 square.
void writePagesSeeds() {
    // Indexed by pattern number, so the names must keep the order of the harness's patterns, with
    // the tile last, and a new pattern needs a name here.
    const char *const names[] = {"bars", "fake_qr_grid", "l_shape_grid", "checkerboard", "noise", "tile"};
    for (int pattern = 0; pattern <= vyko::fuzz::PAGES_TILE_PATTERN; ++pattern) {
        Bytes b = {static_cast<uint8_t>(pattern)};
        // Sides are stored less 64, and 576 and 416 are below PAGES_SIDE_SPAN, so the harness's
        // remainder leaves them as they are.
        put16(b, 640 - 64);
        put16(b, 480 - 64);
        b.push_back(2); // 3 pixels per module
        // Gives each pattern its own seed: 1, 8, 15 and so on up to 36.
        b.push_back(static_cast<uint8_t>(7 * pattern + 1));
        b.push_back(0); // every symbology
        // Cycles through the three rotation modes, so the six pages cover each of them twice.
        b.push_back(static_cast<uint8_t>(pattern % 3));
        b.push_back(0x66); // a 7 x 7 tile
        // One stamp, on a single pattern. The count must match the stamps written below, since the
        // harness skips nine bytes per stamp to reach the tile bits.
        b.push_back(pattern == 2 ? 1 : 0);
        if (pattern == 2) {
            // x, y, width and height: a grey rectangle over x 100 .. 219 and y 100 .. 189, whose
            // level 128 follows as the ninth byte.
            for (uint32_t v : {100u, 100u, 120u, 90u}) put16(b, v);
            b.push_back(128);
        }
        // The tile has 49 modules, so seven bytes are enough; the harness reads each byte from its
        // lowest bit. They are appended for all patterns, though only the tile pattern paints with
        // them.
        for (uint8_t bits : {0x7f, 0xc1, 0x5e, 0xd0, 0x0b, 0xfa, 0x1f}) b.push_back(bits);
        // Returns 0 in every case, so there is no result to print; the run is there for the checks
        // inside the harness.
        vyko::fuzz::runPagesInput(b.data(), b.size());
        std::printf("pages/%-22s %6zu bytes\n", names[pattern], b.size());
        writeSeed("pages", names[pattern], b);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // Must come before the writers, which all take their directory from it.
    gRoot = argv[1];
    writeDecodeSeeds();
    writeQrSeeds();
    writeDataMatrixSeeds();
    writePdf417Seeds();
    writeLinearSeeds();
    writePropertySeeds();
    writePagesSeeds();
    return 0;
}
