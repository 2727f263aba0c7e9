// The rules by which `vyko eval` decides that a decoded symbol carries the
// expected content of a corpus image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyko {

// How the data of a symbology is brought to the form of an expectation.
enum CompareMode {
    COMPARE_PLAIN,   // bytes as they are
    COMPARE_GTIN,    // EAN/UPC: both sides as GTIN-13 digits
    COMPARE_CODABAR, // start/stop characters optional in the expectation
    COMPARE_ESCAPED, // QR Code, Data Matrix, PDF417: the data escapes undone
};

CompareMode compareModeFor(uint32_t symbology);

// UPC-E (number system, six digits, check digit) expanded to the 12 digits of
// UPC-A by the zero-suppression rules keyed by the sixth digit: 0-2 the
// manufacturer code ends in that digit and 00, 3 in 000 after three digits,
// 4 in 0000 after four digits, 5-9 the product code is 0000 and that digit.
// Empty when the input is not eight digits with number system 0 or 1.
std::string expandUpcE(std::string_view digits);

// GTIN-13 of an EAN/UPC data string: 13 digits as they are, 12 (UPC-A) with a
// leading 0, 8 digits as UPC-E expanded to UPC-A when `upcE`, otherwise as
// EAN-8 padded with leading zeros. Empty for anything else.
std::optional<std::string> gtin13(std::string_view digits, bool upcE);

// Undoes the escapes of the matrix and stacked symbologies' data: a doubled
// backslash is one backslash, a backslash with six digits (an ECI
// designator) is dropped; any other backslash stays.
std::string undoDataEscapes(std::string_view data);

// Undoes the escapes and converts each stretch of bytes from the charset of
// the ECI in force to UTF-8 (ISO-8859-1 before the first ECI). Empty when
// the data has no ECI escape, or a stretch is not valid in its charset or
// follows an ECI without a known charset.
std::optional<std::string> convertEciStretches(std::string_view data);

// The data without GS (0x1d) bytes.
std::string removeGroupSeparators(std::string_view data);

// The bytes converted from `charset` to UTF-8 with iconv; empty when the
// conversion is unavailable or the bytes are not valid in that charset.
std::optional<std::string> convertToUtf8(std::string_view bytes, const char *charset);

// Codabar: when the expectation has no A-D start/stop pair, a pair around
// the decoded data is ignored; start/stop letters compare case-insensitively.
bool codabarMatches(std::string_view decoded, std::string_view expected);

// The forms of an expectation that count: as read, and with one trailing
// "\n" or "\r\n" removed; GS bytes dropped from each.
std::vector<std::string> expectedForms(std::string_view expected);

// The forms of decoded data that count: the data itself (for COMPARE_ESCAPED
// with and without the escapes undone, and converted by its ECIs), each also
// read as ISO-8859-1 and as Shift JIS and converted to UTF-8; GS bytes
// dropped from each.
std::vector<std::string> decodedForms(std::string_view data, CompareMode mode);

// True when a symbol of `symbology` with `data` counts as `expected`.
bool symbolMatches(uint32_t symbology, std::string_view data, std::string_view expected);

} // namespace vyko
