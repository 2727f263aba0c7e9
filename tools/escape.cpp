#include "escape.h"

#include <cstdint>

#include "text.h"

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

namespace {

// A quoted JSON string; a byte outside valid UTF-8 goes to invalidByte.
std::string jsonQuoted(std::string_view bytes, void (*invalidByte)(std::string &, uint8_t)) {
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
            invalidByte(out, byte);
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    out += '"';
    return out;
}

// U+DC80 to U+DCFF: the lone low surrogate that stands for byte 0x80 to
// 0xff. Valid UTF-8 never encodes a surrogate, so the escape cannot be
// confused with a character of the name.
void appendSurrogateEscape(std::string &out, uint8_t byte) {
    out += "\\udc";
    appendHexByte(out, byte);
}

} // namespace

std::string jsonString(std::string_view bytes) { return jsonQuoted(bytes, appendUnicodeEscape); }

std::string jsonFileName(std::string_view bytes) { return jsonQuoted(bytes, appendSurrogateEscape); }

std::string hexString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) appendHexByte(out, static_cast<uint8_t>(c));
    return out;
}

} // namespace vyko
