/*
 * Accepts a decoded symbol when at least one reading of its data agrees with one reading of the
 * expected text. symbolMatches picks a mode from the symbology, builds candidate strings for both
 * sides and compares them pairwise; EAN/UPC data first gets a numeric comparison as GTIN-13. A
 * reading that cannot be produced, such as a failed charset conversion, adds no candidate and does
 * not end the comparison. GS bytes are dropped from both sides before they are compared. No state
 * is kept between calls.
 */
#include "eval_compare.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

#include "text.h"
#include "vyko.h"

namespace vyko {

namespace {

// True for empty text as well, so callers check the length separately.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isCodabarStartStop(char c) {
    return (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd');
}

bool hasCodabarStartStop(std::string_view text) {
    // The length test keeps front() and back() off an empty view and stops a single letter from
    // serving as both ends.
    return text.size() >= 2 && isCodabarStartStop(text.front()) && isCodabarStartStop(text.back());
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void addUnique(std::vector<std::string> &forms, std::string form) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
}

// Charsets an unknown byte string is also read in. glibc's SHIFT_JIS maps
// 0x5c and 0x7e to YEN SIGN and OVERLINE, CP932 keeps them ASCII; both are
// tried because encoders differ.
constexpr const char *COMPARE_CHARSETS[] = {"ISO-8859-1", "SHIFT_JIS", "CP932"};

} // namespace

CompareMode compareModeFor(uint32_t symbology) {
    switch (symbology & VYKO_SYMBOLOGY_FAMILY_MASK) {
    case VYKO_SYMBOLOGY_EAN_UPC: return COMPARE_GTIN;
    case VYKO_SYMBOLOGY_CODABAR: return COMPARE_CODABAR;
    case VYKO_SYMBOLOGY_QR:
    case VYKO_SYMBOLOGY_DATAMATRIX:
    case VYKO_SYMBOLOGY_PDF417: return COMPARE_ESCAPED;
    default: return COMPARE_PLAIN;
    }
}

std::string expandUpcE(std::string_view digits) {
    if (digits.size() != 8 || !allDigits(digits) || (digits[0] != '0' && digits[0] != '1')) return {};
    const std::string_view x = digits.substr(1, 6); // x[0..5] = X1..X6
    const char check = digits[7];
    std::string body;
    // Each branch builds ten digits. 04252614 has x = 425261, so the last digit 1 gives 42 + 1 +
    // 0000 + 526, and the result is 042100005264. The check digit is carried over, not recomputed.
    switch (x[5]) {
    case '0':
    case '1':
    case '2':
        body = std::string(x.substr(0, 2)) + x[5] + "0000" + std::string(x.substr(2, 3));
        break;
    case '3': body = std::string(x.substr(0, 3)) + "00000" + std::string(x.substr(3, 2)); break;
    case '4': body = std::string(x.substr(0, 4)) + "00000" + x[4]; break;
    default: body = std::string(x.substr(0, 5)) + "0000" + x[5]; break;
    }
    return digits[0] + body + check;
}

// Zeros in front of the digits. Appended rather than written as a literal
// plus a string, which GCC 12 misreads as overlapping copies (-Wrestrict).
std::string zeroPadded(size_t zeros, std::string_view digits) {
    std::string out(zeros, '0');
    out += digits;
    return out;
}

std::optional<std::string> gtin13(std::string_view digits, bool upcE) {
    if (!allDigits(digits)) return std::nullopt;
    switch (digits.size()) {
    case 13: return std::string(digits);
    case 12: return zeroPadded(1, digits);
    case 8: {
        if (!upcE) return zeroPadded(5, digits);
        const std::string upcA = expandUpcE(digits);
        // An empty expansion must not reach the padding, which would turn it into the one-digit
        // string "0".
        if (upcA.empty()) return std::nullopt;
        return zeroPadded(1, upcA);
    }
    default: return std::nullopt;
    }
}

std::string undoDataEscapes(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    size_t at = 0;
    while (at < data.size()) {
        if (data[at] != '\\') {
            out += data[at++];
        } else if (at + 1 < data.size() && data[at + 1] == '\\') {
            // Both backslashes are consumed together, so the second cannot start an ECI escape:
            // two backslashes followed by 000026 become one backslash and the plain digits 000026.
            out += '\\';
            at += 2;
        } else if (at + 7 <= data.size() && allDigits(data.substr(at + 1, 6))) {
            at += 7;
        } else {
            out += data[at++];
        }
    }
    return out;
}

// Bytes collect in `stretch` until an ECI escape or the end of the data, then `flush` converts
// them with the charset in force.
std::optional<std::string> convertEciStretches(std::string_view data) {
    std::string out, stretch;
    const char *charset = "ISO-8859-1";
    bool sawEci = false;
    auto flush = [&]() {
        // Tested before the charset, so an ECI with no known charset does no harm when no bytes
        // follow it.
        if (stretch.empty()) return true;
        if (charset == nullptr) return false;
        const auto converted = convertToUtf8(stretch, charset);
        if (!converted) return false;
        out += *converted;
        stretch.clear();
        return true;
    };
    size_t at = 0;
    while (at < data.size()) {
        if (data[at] == '\\' && at + 1 < data.size() && data[at + 1] == '\\') {
            stretch += '\\';
            at += 2;
        } else if (data[at] == '\\' && at + 7 <= data.size() && allDigits(data.substr(at + 1, 6))) {
            // The pending bytes belong to the previous ECI, so they are converted before `charset`
            // changes.
            if (!flush()) return std::nullopt;
            // Six checked digits give at most 999999, so stoul cannot throw and the cast loses
            // nothing.
            charset = eciCharset(static_cast<uint32_t>(std::stoul(std::string(data.substr(at + 1, 6)))));
            sawEci = true;
            at += 7;
        } else {
            stretch += data[at++];
        }
    }
    // The last stretch has no ECI after it to trigger its conversion, so it is flushed here.
    if (!sawEci || !flush()) return std::nullopt;
    return out;
}

std::string removeGroupSeparators(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        if (c != '\x1d') out += c;
    }
    return out;
}

std::optional<std::string> convertToUtf8(std::string_view bytes, const char *charset) {
    iconv_t converter = iconv_open("UTF-8", charset);
    // iconv_open reports failure as -1 cast to the handle type, not as a null pointer.
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string input(bytes);
    std::string output(input.size() * 4 + 16, '\0');
    char *in = input.data();
    size_t inLeft = input.size();
    char *out = output.data();
    size_t outLeft = output.size();
    // Every charset here takes at most four UTF-8 bytes per input byte, so
    // the output never runs short; any failure is an invalid sequence.
    const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    // Closed before the result is examined, so that both returns below release the converter.
    iconv_close(converter);
    if (done == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    // `outLeft` is the unused tail; cutting it leaves just the bytes written.
    output.resize(output.size() - outLeft);
    return output;
}

bool codabarMatches(std::string_view decoded, std::string_view expected) {
    if (!hasCodabarStartStop(expected)) {
        // An expected 12345 thus matches both 12345 and A12345B.
        if (hasCodabarStartStop(decoded)) decoded = decoded.substr(1, decoded.size() - 2);
        return decoded == expected;
    }
    // The expectation has a pair here, so it is at least two characters long; equal sizes then
    // keep `last - 1` from wrapping below zero.
    if (decoded.size() != expected.size()) return false;
    const size_t last = decoded.size() - 1;
    return upperAscii(decoded[0]) == upperAscii(expected[0]) &&
           upperAscii(decoded[last]) == upperAscii(expected[last]) &&
           decoded.substr(1, last - 1) == expected.substr(1, last - 1);
}

std::vector<std::string> expectedForms(std::string_view expected) {
    std::vector<std::string> forms;
    addUnique(forms, removeGroupSeparators(expected));
    std::string_view trimmed = expected;
    // The longer ending is tested first, since "\n" also matches "\r\n" and would leave the "\r"
    // behind.
    if (trimmed.ends_with("\r\n")) {
        trimmed.remove_suffix(2);
    } else if (trimmed.ends_with("\n")) {
        trimmed.remove_suffix(1);
    }
    addUnique(forms, removeGroupSeparators(trimmed));
    return forms;
}

std::vector<std::string> decodedForms(std::string_view data, CompareMode mode) {
    std::vector<std::string> bases{std::string(data)};
    if (mode == COMPARE_ESCAPED) addUnique(bases, undoDataEscapes(data));
    std::vector<std::string> forms;
    if (mode == COMPARE_ESCAPED) {
        // This result is already UTF-8, so it goes straight to `forms`; as a base it would be
        // converted a second time.
        if (auto converted = convertEciStretches(data)) addUnique(forms, removeGroupSeparators(*converted));
    }
    for (const std::string &base : bases) {
        addUnique(forms, removeGroupSeparators(base));
        for (const char *charset : COMPARE_CHARSETS) {
            // Pure ASCII data usually converts to itself, and addUnique then drops the repeat.
            if (auto converted = convertToUtf8(base, charset)) addUnique(forms, removeGroupSeparators(*converted));
        }
    }
    return forms;
}

namespace {

bool gtinMatches(uint32_t symbology, std::string_view data, const std::vector<std::string> &expected) {
    // Takes the full symbology value, not the masked family, because eight digits alone do not
    // tell UPC-E from EAN-8.
    const auto decoded = gtin13(data, symbology == VYKO_SYMBOLOGY_UPC_E);
    // Needed before the comparison: two empty optionals are equal, so undecodable data would
    // otherwise match an expectation that is not a GTIN either.
    if (!decoded) return false;
    // An 8-digit expectation may be EAN-8 or UPC-E; either reading may match.
    return std::any_of(expected.begin(), expected.end(), [&](const std::string &form) {
        // An expected 04252614 reads as 0000004252614 for EAN-8 and as 0042100005264 for UPC-E.
        return gtin13(form, false) == decoded || gtin13(form, true) == decoded;
    });
}

} // namespace

bool symbolMatches(uint32_t symbology, std::string_view data, std::string_view expected) {
    const CompareMode mode = compareModeFor(symbology);
    const std::vector<std::string> wanted = expectedForms(expected);
    // A failed GTIN comparison is not final: data of another length or with other characters can
    // still match literally below.
    if (mode == COMPARE_GTIN && gtinMatches(symbology, removeGroupSeparators(data), wanted)) return true;
    for (const std::string &form : decodedForms(data, mode)) {
        for (const std::string &want : wanted) {
            const bool same = mode == COMPARE_CODABAR ? codabarMatches(form, want) : form == want;
            if (same) return true;
        }
    }
    return false;
}

} // namespace vyko
