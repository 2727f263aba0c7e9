// Text of a decoded symbol: its data bytes turned into UTF-8 for people and
// for the Python module. ECI designators (ISO/IEC 18004 7.4.2, ISO/IEC 16022
// 5.4.1, ISO/IEC 15438 5.5.3) switch the character set of the bytes after
// them; QR Kanji mode writes Shift JIS; bytes outside any ECI are read in the
// symbology's default character set, except that valid UTF-8 is taken as
// UTF-8, as encoders write it. The C interface keeps its bytes as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyko {

// QR Code data as the handle delivers it with VYKO_PROP_QR_KEEP_IDENTIFIER:
// "]Q" and a digit from 2 to 6 in front when the symbol carried an ECI
// (Kanji mode counts as ECI 20) or FNC1.
struct QrIdentifierSplit {
    int identifier = 1; // 1: no identifier was in front
    std::string_view data;
};
QrIdentifierSplit splitQrIdentifier(std::string_view data);

// True for identifiers 2, 4 and 6: the symbol carried an ECI or Kanji mode.
inline bool qrIdentifierHasEci(int identifier) {
    return identifier == 2 || identifier == 4 || identifier == 6;
}

// How the data of a symbology carries escapes, and its default character set.
struct TextSource {
    uint32_t symbology = 0;
    std::string_view data; // without a QR identifier
    // QR Code only: the identifier split off the data, 0 when not known
    // (then every "\" with six digits counts as an ECI designator).
    int qrIdentifier = 0;
};

// The text of a symbol as UTF-8. Never fails: bytes that are not valid in
// their character set come out as U+FFFD.
std::string symbolText(const TextSource &source);

// Length of the well-formed UTF-8 sequence starting at bytes[at], or 0 when
// the bytes there are not one (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF).
size_t utf8SequenceLength(std::string_view bytes, size_t at);

// The iconv name of the character set of an ECI designator, or nullptr for
// a designator that names no character set this module knows.
const char *eciCharset(uint32_t eci);

} // namespace vyko
