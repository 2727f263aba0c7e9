// A small QR Code encoder for the tests: bit strings, Reed-Solomon parity,
// format words, block interleaving and module placement for Model 2 and
// Model 1, and loading a module matrix into a QrSymbol the way sampling
// leaves it. Written from ISO/IEC 18004, independently of the reader where
// the standard allows (function-module map, zig-zag placement, masks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matrix/qr/qr_symbol.h"
#include "matrix/qr/qr_tables.h"

namespace vyko::test::qr {

struct BitString {
    std::vector<uint8_t> bits; // one 0/1 value per bit

    BitString &add(uint32_t value, int count);
    BitString &add(const BitString &other);
    BitString &addText(const std::string &binaryDigits); // e.g. "0001 0000001000"; spaces ignored
    int size() const { return static_cast<int>(bits.size()); }
};

// Character count bits of the four modes (numeric, alphanumeric, byte, Kanji).
int countBits(int version, int modeIndex);

BitString numericSegment(int version, const std::string &digits);
BitString alphanumericSegment(int version, const std::string &text);
BitString byteSegment(int version, const std::string &bytes);

// startBit zero bits, the stream, a terminator as far as room allows, zero
// bits to the byte boundary and the pad codewords 0xEC, 0x11 up to
// dataCodewords. The stream must fit.
std::vector<uint8_t> padToCodewords(const BitString &stream, int dataCodewords, int startBit);

// Parity codewords of one block (generator roots alpha^0 .. alpha^(parity-1)).
std::vector<uint8_t> rsParity(const std::vector<uint8_t> &data, int parity);

// The 15 masked format bits of (model, ecLevel, mask).
uint32_t formatWord(int model, int ecLevel, int mask);
// The 15 unmasked BCH codeword bits of the 5 data bits.
uint32_t formatCodeword(uint32_t data5);

struct Matrix {
    int size = 0;
    std::vector<uint8_t> dark; // row-major, 1 = dark

    bool at(int r, int c) const { return dark[static_cast<size_t>(r) * size + c] != 0; }
    void set(int r, int c, bool value) { dark[static_cast<size_t>(r) * size + c] = value ? 1 : 0; }
    void flip(int r, int c) { set(r, c, !at(r, c)); }
};

const QrLevelTable &levelTable(int model, int version, int ecLevel);
int dataCodewords(const QrLevelTable &level);

// Model 2: the data codewords of all blocks in order, split into the
// blocks, parity added, interleaved as placed in the symbol.
std::vector<uint8_t> interleaveModel2(const QrLevelTable &level, const std::vector<uint8_t> &data);
// Model 1: all data codewords, then each block's parity in block order,
// padded with zeros to the version's total.
std::vector<uint8_t> arrangeModel1(int version, const QrLevelTable &level, const std::vector<uint8_t> &data);

// True for modules that are not data in a Model 2 symbol of `version`
// (Model 1: pass withAlignment false).
bool isFunctionModule(int version, int r, int c, bool withAlignment);
// True for the modules of a Model 1 symbol that carry no data besides those:
// the 2 x 2 corner at the bottom right and the extension patterns.
bool isModel1Extension(int version, int r, int c);

// Complete symbols: function patterns, the codewords, the format copies,
// the mask.
Matrix encodeModel2(int version, int ecLevel, int mask, const std::vector<uint8_t> &codewords);
Matrix encodeModel1(int version, int ecLevel, int mask, const std::vector<uint8_t> &codewords);

// Symbol from a stream: pads, adds parity, places.
Matrix encodeStream(int model, int version, int ecLevel, int mask, const BitString &stream);

// A QrSymbol as sampling leaves it: function types marked, colour 1 = light.
// The caller releases it (QrModulesHolder).
bool loadSymbol(const Matrix &matrix, int version, QrSymbol &symbol);

} // namespace vyko::test::qr
