/*
 * Turns one decoded symbol into a line of output, as plain text or as a JSON object. Both forms
 * get readable text from the same function, which settles the QR identifier before the data bytes
 * are decoded to UTF-8; the plain form can bypass it and show the escaped bytes. Lines are
 * returned without a trailing newline.
 */
#include "symbol_output.h"

#include <cstdint>

#include "escape.h"
#include "position.h"
#include "symbology_table.h"
#include "text.h"

namespace vyko {

namespace {

// Text as it is, but control characters as \xHH so that a symbol stays on
// its line.
std::string withVisibleControls(const std::string &text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for controls;
        // unsigned, they are copied unchanged, while a newline becomes \x0a.
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::string jsonPoint(int32_t x, int32_t y) {
    std::string point = "[";
    point += std::to_string(x);
    point += ',';
    point += std::to_string(y);
    point += ']';
    return point;
}

} // namespace

std::string symbolTextOf(const DeliveredSymbol &symbol) {
    TextSource source{symbol.symbology, symbol.data, symbol.qrIdentifier};
    if (symbol.symbology == VYKO_SYMBOLOGY_QR && symbol.qrIdentifier == 0) {
        const QrIdentifierSplit split = splitQrIdentifier(symbol.data);
        source.data = split.data;
        // The split reports 1 when it finds no identifier, but the text decoder takes 0 as not
        // known. Passing 1 on would stop it from reading a backslash and six digits as an ECI
        // designator. Data "]Q2abc" gives identifier 2 and data "abc".
        source.qrIdentifier = split.identifier == 1 ? 0 : split.identifier;
    }
    return symbolText(source);
}

std::string symbolTextLine(const std::string &file, const DeliveredSymbol &symbol, bool bytes) {
    const std::string shown = bytes ? escapeBytes(symbol.data) : withVisibleControls(symbolTextOf(symbol));
    return file + ": " + symbologyName(symbol.symbology) + ": " + shown;
}

std::string symbolJsonLine(const std::string &file, const DeliveredSymbol &symbol) {
    std::string line = "{\"file\":" + jsonFileName(file);
    line += ",\"symbology\":" + jsonString(symbologyName(symbol.symbology));
    line += ",\"id\":" + std::to_string(symbol.symbology);
    line += ",\"variant\":" + std::to_string(symbologyVariant(symbol.symbology));
    line += ",\"modifier\":" + std::to_string(symbol.modifier);
    line += ",\"text\":" + jsonString(symbolTextOf(symbol));
    line += ",\"data\":" + jsonString(symbol.data);
    line += ",\"hex\":\"" + hexString(symbol.data) + "\"";
    line += ",\"corners\":[";
    for (int p = 0; p < 4; ++p) {
        if (p > 0) line += ",";
        // Corners are flat x, y pairs, so P2 is read from elements 4 and 5.
        line += jsonPoint(symbol.corners[2 * p], symbol.corners[2 * p + 1]);
    }
    line += "],\"position\":[";
    // The same four corners again, reordered to run clockwise from the symbol's own top-left, so
    // they can be drawn as an outline.
    const auto position = symbolPosition(symbol.corners, symbol.rotated);
    for (size_t p = 0; p < position.size(); ++p) {
        if (p > 0) line += ",";
        line += jsonPoint(position[p].x, position[p].y);
    }
    line += "],\"orientation\":" + std::to_string(symbolOrientation(symbol.corners, symbol.rotated));
    line += std::string(",\"rotated\":") + (symbol.rotated ? "true" : "false");
    // The sequence fields are written only when the modifier bit is set, so readers of the JSON
    // must accept their absence.
    if ((symbol.modifier & VYKO_MODIFIER_SEQUENCE) != 0) {
        line += ",\"sequence\":{\"index\":" + std::to_string(symbol.sequenceIndex);
        line += ",\"count\":" + std::to_string(symbol.sequenceCount);
        line += ",\"file_id\":" + jsonString(symbol.fileId) + "}";
    }
    if ((symbol.modifier & VYKO_MODIFIER_READER_INIT) != 0) line += ",\"reader_init\":true";
    line += "}";
    return line;
}

} // namespace vyko
