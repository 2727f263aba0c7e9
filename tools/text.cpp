#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "vyko.h"

namespace vyko {

namespace {

// ECI designators of character sets (the AIM ECI register), by iconv name.
// 20 is Shift JIS; CP932 keeps 0x5c a backslash and 0x7e a tilde, as QR
// encoders mean them, where JIS X 0201 would make them yen and overline.
struct EciCharsetEntry {
    uint32_t eci;
    const char *charset;
};

constexpr EciCharsetEntry ECI_CHARSETS[] = {
    {0, "CP437"},        {1, "ISO-8859-1"},   {2, "CP437"},        {3, "ISO-8859-1"},   {4, "ISO-8859-2"},
    {5, "ISO-8859-3"},   {6, "ISO-8859-4"},   {7, "ISO-8859-5"},   {8, "ISO-8859-6"},   {9, "ISO-8859-7"},
    {10, "ISO-8859-8"},  {11, "ISO-8859-9"},  {12, "ISO-8859-10"}, {13, "ISO-8859-11"}, {15, "ISO-8859-13"},
    {16, "ISO-8859-14"}, {17, "ISO-8859-15"}, {18, "ISO-8859-16"}, {20, "CP932"},       {21, "CP1250"},
    {22, "CP1251"},      {23, "CP1252"},      {24, "CP1256"},      {25, "UTF-16BE"},    {26, "UTF-8"},
    {27, "ASCII"},       {28, "BIG5"},        {29, "GB18030"},     {30, "EUC-KR"},      {31, "GBK"},
    {32, "GB18030"},     {33, "UTF-16LE"},    {34, "UTF-32BE"},    {35, "UTF-32LE"},    {170, "ASCII"},
    {899, "ISO-8859-1"}, // binary: each byte shown as the code point of its value
};

constexpr char TEXT_REPLACEMENT[] = "\xef\xbf\xbd"; // U+FFFD
constexpr const char *TEXT_LATIN1 = "ISO-8859-1";
constexpr const char *TEXT_UTF8 = "UTF-8";
constexpr const char *TEXT_SHIFT_JIS = "CP932";
constexpr size_t TEXT_ECI_DIGITS = 6;

// What an escape in the data stands for.
enum EscapeKind {
    ESCAPE_NONE,    // a plain byte
    ESCAPE_ECI,     // a character-set switch to `value`
    ESCAPE_LITERAL, // one data byte `value` written as `length` bytes
    ESCAPE_DROP,    // control information, no text
    ESCAPE_END,     // the rest is no text (the Macro PDF417 control block)
};

struct Escape {
    EscapeKind kind = ESCAPE_NONE;
    size_t length = 1;
    uint32_t value = 0;
};

// `count` decimal digits at data[at]; false when they are not all there.
bool readDigits(std::string_view data, size_t at, size_t count, uint32_t &value) {
    if (at + count > data.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (data[i] < '0' || data[i] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(data[i] - '0');
    }
    return true;
}

// QR Code: "\" and six digits is an ECI designator (backslashes of the data
// are not doubled, so only a symbol that carried an ECI has them);
// \799997 and \799998 are the system escapes of mode indicators 1110, 1111.
Escape qrEscape(const TextSource &source, size_t at) {
    uint32_t value = 0;
    const bool mayHaveEci = source.qrIdentifier == 0 || qrIdentifierHasEci(source.qrIdentifier);
    if (!mayHaveEci || !readDigits(source.data, at + 1, TEXT_ECI_DIGITS, value)) return {};
    if (value == 799997 || value == 799998) return {ESCAPE_DROP, 1 + TEXT_ECI_DIGITS, 0};
    return {ESCAPE_ECI, 1 + TEXT_ECI_DIGITS, value};
}

// Data Matrix: data backslashes are doubled, an ECI is "\" and six digits.
Escape dataMatrixEscape(const TextSource &source, size_t at) {
    uint32_t value = 0;
    if (at + 1 < source.data.size() && source.data[at + 1] == '\\') return {ESCAPE_LITERAL, 2, '\\'};
    if (readDigits(source.data, at + 1, TEXT_ECI_DIGITS, value)) return {ESCAPE_ECI, 1 + TEXT_ECI_DIGITS, value};
    return {};
}

// PDF417: data backslashes are doubled; \927\NNN is a character-set ECI,
// \926\NNNNNN a general-purpose and \925\NNN a user-defined ECI (no
// character set), \928 opens the Macro PDF417 control block, which runs to
// the end. Other escapes (reserved codewords) stay in the text as written.
Escape pdf417Escape(const TextSource &source, size_t at) {
    const std::string_view data = source.data;
    uint32_t mode = 0, value = 0, extra = 0;
    if (at + 1 < data.size() && data[at + 1] == '\\') return {ESCAPE_LITERAL, 2, '\\'};
    if (!readDigits(data, at + 1, 3, mode)) return {};
    if (mode == 928) return {ESCAPE_END, data.size() - at, 0};
    const bool argument = at + 4 < data.size() && data[at + 4] == '\\' && readDigits(data, at + 5, 3, value);
    if (mode == 927 && argument) return {ESCAPE_ECI, 8, value};
    if (mode == 925 && argument) return {ESCAPE_DROP, 8, 0};
    if (mode == 926 && argument) return {ESCAPE_DROP, readDigits(data, at + 8, 3, extra) ? 11u : 8u, 0};
    return {};
}

using EscapeReader = Escape (*)(const TextSource &, size_t);

EscapeReader escapeReaderFor(uint32_t symbology) {
    switch (symbology) {
    case VYKO_SYMBOLOGY_QR: return qrEscape;
    case VYKO_SYMBOLOGY_DATAMATRIX: return dataMatrixEscape;
    case VYKO_SYMBOLOGY_PDF417: return pdf417Escape;
    default: return nullptr; // the linear symbologies write no escapes
    }
}

void appendLatin1(std::string &out, std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xc0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
}

void appendUtf8Checked(std::string &out, std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<uint8_t>(bytes[at]) < 0x80) {
            out += bytes[at++];
            continue;
        }
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) {
            out += TEXT_REPLACEMENT;
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
}

struct IconvHolder {
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
    ~IconvHolder() {
        if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    }
};

// Converts with iconv. `strict`: false at the first invalid sequence (and
// `out` is left as it was); otherwise each invalid byte becomes U+FFFD.
// False when iconv does not know the character set.
bool convertWithIconv(std::string &out, std::string_view bytes, const char *charset, bool strict) {
    IconvHolder holder;
    holder.converter = iconv_open(TEXT_UTF8, charset);
    if (holder.converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string converted;
    char buffer[1024];
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char *outPointer = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(holder.converter, &in, &inLeft, &outPointer, &outLeft);
        const int failure = done == static_cast<size_t>(-1) ? errno : 0;
        converted.append(buffer, static_cast<size_t>(outPointer - buffer));
        if (failure == 0 || failure == E2BIG) continue;
        if (strict) return false;
        converted += TEXT_REPLACEMENT; // EILSEQ, or EINVAL for a sequence cut at the end
        ++in;
        --inLeft;
    }
    out += converted;
    return true;
}

bool isValidUtf8(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<uint8_t>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Collects the bytes of one character set at a time and converts them when
// the character set changes.
struct TextBuilder {
    std::string out;
    std::string pending;
    const char *charset = nullptr; // nullptr: the default rules
    bool shiftJisFirst = false;    // QR Kanji mode before any ECI
    bool shiftJisGuess = false;    // QR Code: C1 bytes mean Shift JIS (below)
};

// Bytes 0x80 to 0x9f are C1 controls in ISO-8859-1 and never stand in text;
// in QR Code data without an ECI they are the lead bytes of Shift JIS, which
// the Japanese encoders write in byte mode (JIS X 0510 grew from it).
bool hasC1Bytes(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80 && byte <= 0x9f) return true;
    }
    return false;
}

void appendInDefault(TextBuilder &builder) {
    const bool maybeShiftJis = builder.shiftJisFirst || (builder.shiftJisGuess && hasC1Bytes(builder.pending));
    if (isValidUtf8(builder.pending)) {
        builder.out += builder.pending;
    } else if (!(maybeShiftJis && convertWithIconv(builder.out, builder.pending, TEXT_SHIFT_JIS, true))) {
        appendLatin1(builder.out, builder.pending);
    }
}

void flush(TextBuilder &builder) {
    if (builder.pending.empty()) return;
    if (builder.charset == nullptr) {
        appendInDefault(builder);
    } else if (std::strcmp(builder.charset, TEXT_UTF8) == 0) {
        appendUtf8Checked(builder.out, builder.pending);
    } else if (std::strcmp(builder.charset, TEXT_LATIN1) == 0) {
        appendLatin1(builder.out, builder.pending);
    } else if (!convertWithIconv(builder.out, builder.pending, builder.charset, false)) {
        appendLatin1(builder.out, builder.pending);
    }
    builder.pending.clear();
    builder.shiftJisFirst = false;
}

void switchCharset(TextBuilder &builder, uint32_t eci) {
    flush(builder);
    builder.charset = eciCharset(eci);
    builder.shiftJisFirst = false;
}

} // namespace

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

const char *eciCharset(uint32_t eci) {
    for (const EciCharsetEntry &entry : ECI_CHARSETS) {
        if (entry.eci == eci) return entry.charset;
    }
    return nullptr;
}

QrIdentifierSplit splitQrIdentifier(std::string_view data) {
    if (data.size() >= 3 && data[0] == ']' && data[1] == 'Q' && data[2] >= '2' && data[2] <= '6') {
        return {data[2] - '0', data.substr(3)};
    }
    return {1, data};
}

std::string symbolText(const TextSource &source) {
    TextBuilder builder;
    // Kanji mode sets ECI 20 without writing a designator: a QR symbol that
    // reports an ECI but starts with no designator began in Kanji mode.
    builder.shiftJisFirst = source.symbology == VYKO_SYMBOLOGY_QR && qrIdentifierHasEci(source.qrIdentifier);
    builder.shiftJisGuess = source.symbology == VYKO_SYMBOLOGY_QR;
    const EscapeReader readEscape = escapeReaderFor(source.symbology);
    const std::string_view data = source.data;
    size_t at = 0;
    while (at < data.size()) {
        const Escape escape = data[at] == '\\' && readEscape != nullptr ? readEscape(source, at) : Escape{};
        switch (escape.kind) {
        case ESCAPE_NONE: builder.pending += data[at]; break;
        case ESCAPE_LITERAL: builder.pending += static_cast<char>(escape.value); break;
        case ESCAPE_ECI: switchCharset(builder, escape.value); break;
        case ESCAPE_DROP: break;
        case ESCAPE_END: break;
        }
        at += escape.length;
    }
    flush(builder);
    return builder.out;
}

} // namespace vyko
