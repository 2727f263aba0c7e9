#include "escape.h"

#include <cstdint>

namespace vyko {

namespace {

constexpr char ESCAPE_HEX_DIGITS[] = "0123456789abcdef";

void appendHexByte(std::string &out, uint8_t byte) {
    out += ESCAPE_HEX_DIGITS[byte >> 4];
    out += ESCAPE_HEX_DIGITS[byte & 0x0f];
}

void appendUnicodeEscape(std::string &out, uint8_t byte) {
    out += "\\u00";
    appendHexByte(out, byte);
}

// Length of the well-formed UTF-8 sequence starting at bytes[at], or 0 when
// the bytes there are not one (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF).
size_t utf8SequenceLength(std::string_view bytes, size_t at) {
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byteAt(at);
    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf; // range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    if (byteAt(at + 1) < low || byteAt(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byteAt(at + i) & 0xc0) != 0x80) return 0;
    }
    return length;
}

void appendJsonAscii(std::string &out, char c) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7f) {
            appendUnicodeEscape(out, static_cast<uint8_t>(c));
        } else {
            out += c;
        }
    }
}

} // namespace

std::string escapeBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            out += c;
        } else {
            out += "\\x";
            appendHexByte(out, byte);
        }
    }
    return out;
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[at]);
        if (byte < 0x80) {
            appendJsonAscii(out, bytes[at]);
            ++at;
            continue;
        }
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) {
            appendUnicodeEscape(out, byte);
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    out += '"';
    return out;
}

std::string hexString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) appendHexByte(out, static_cast<uint8_t>(c));
    return out;
}

} // namespace vyko
