// QR data: the bit stream of the corrected data codewords read mode by mode
// into bytes (ISO/IEC 18004, data encodation and ECI).
#include "matrix/qr/qr_bitstream.h"

#include <charconv>
#include <cstring>

namespace vyko {
namespace {

constexpr int32_t MODE_BITS = 4;
constexpr int32_t ECI_FLAG_NONE = -1;
constexpr int32_t ECI_SHIFT_JIS = 20;
// A designator is written as a backslash and six digits.
constexpr int32_t ECI_ESCAPE_LENGTH = 7;
constexpr int32_t ECI_MAX_VALUE = 999999;

enum QrCountKind : int32_t { COUNT_NUMERIC, COUNT_ALPHANUMERIC, COUNT_BYTE, COUNT_KANJI };

// Character count bits by version group (1-9, 10-26, 27-40); Model 1 uses
// the same lengths by version.
constexpr int32_t COUNT_LENGTHS[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};

constexpr char ALPHANUMERIC_SET[46] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

struct QrOutput {
    uint8_t *data;
    int32_t capacity; // bytes that may hold data; data[capacity] is kept for the zero byte
    int32_t written;
    // Some data was not read: it had no room, or its mode is one this reader
    // does not know (reserved indicators, other standards' modes). The decode
    // fails rather than return a part.
    bool incomplete;
};

struct QrDecoderState {
    QrBitReader reader;
    QrOutput out;
    int32_t version;
    int32_t eciFlag;              // ECI_FLAG_NONE or the last designator's value
    int32_t fnc1Mode;             // 0, 1 first position, 2 second position
    uint32_t applicationIndicator;
};

int32_t countLength(int32_t version, QrCountKind kind) {
    const int32_t group = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
    return COUNT_LENGTHS[group][kind];
}

int32_t bitsLeft(const QrDecoderState &s) { return s.reader.count - s.reader.position; }

void putByte(QrOutput &out, uint8_t value) {
    // Every segment checks its room first; this bound only keeps a fault in
    // such a check from writing past the buffer.
    if (out.written >= out.capacity) {
        out.incomplete = true;
        return;
    }
    out.data[out.written++] = value;
}

void putText(QrOutput &out, const char *text) {
    for (; *text != '\0'; ++text) putByte(out, static_cast<uint8_t>(*text));
}

// Writes `digits` decimal digits of value, leading zeros included; false
// (nothing written) when the value has more digits than that.
bool putDigits(QrOutput &out, uint32_t value, int32_t digits) {
    static constexpr uint32_t LIMITS[4] = {1, 10, 100, 1000};
    if (value >= LIMITS[digits]) return false;
    char text[4] = {};
    for (int32_t i = digits - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    putText(out, text);
    return true;
}

// Reads the character count of a segment; false when the count field does
// not fit in the stream (the stop of the segment).
bool readCount(QrDecoderState &s, QrCountKind kind, int32_t &count) {
    const int32_t length = countLength(s.version, kind);
    if (s.reader.position + length >= s.reader.count) return false;
    count = static_cast<int32_t>(readBits(s.reader, length));
    return true;
}

bool dataFits(const QrDecoderState &s, int64_t dataBits) { return dataBits <= bitsLeft(s); }

// False, and the decode failed, when `bytes` more do not fit.
bool reserveOutput(QrDecoderState &s, int64_t bytes) {
    if (s.out.written + bytes <= s.out.capacity) return true;
    s.out.incomplete = true;
    return false;
}

// ---- Segments: each returns true to go on with the next mode indicator -----

bool segmentStop(QrDecoderState &) { return false; }

// A reserved mode indicator: the data after it cannot be read, so what came
// before it is only a part.
bool segmentReserved(QrDecoderState &s) {
    s.out.incomplete = true;
    return false;
}

bool segmentNumeric(QrDecoderState &s) {
    static constexpr int32_t REMAINDER_BITS[3] = {0, 4, 7};
    int32_t count = 0;
    if (!readCount(s, COUNT_NUMERIC, count)) return false;
    if (!dataFits(s, 10LL * (count / 3) + REMAINDER_BITS[count % 3]) || !reserveOutput(s, count)) return false;
    // A group above its range (a 10-bit group over 999, a 7-bit remainder
    // over 99, a 4-bit one over 9) is no valid numeric data: the segment is
    // taken back whole and the data ends before it.
    const int32_t segmentStart = s.out.written;
    bool valid = true;
    for (int32_t i = 0; i < count / 3 && valid; ++i) valid = putDigits(s.out, readBits(s.reader, 10), 3);
    if (valid && count % 3 == 2) valid = putDigits(s.out, readBits(s.reader, 7), 2);
    if (valid && count % 3 == 1) valid = putDigits(s.out, readBits(s.reader, 4), 1);
    if (valid) return true;
    std::memset(s.out.data + segmentStart, 0, static_cast<size_t>(s.out.written - segmentStart));
    s.out.written = segmentStart;
    return false;
}

bool segmentAlphanumeric(QrDecoderState &s) {
    int32_t count = 0;
    if (!readCount(s, COUNT_ALPHANUMERIC, count)) return false;
    if (!dataFits(s, 11LL * (count / 2) + 6 * (count % 2)) || !reserveOutput(s, count)) return false;
    for (int32_t i = 0; i < count / 2; ++i) {
        const uint32_t v = readBits(s.reader, 11);
        putByte(s.out, static_cast<uint8_t>(ALPHANUMERIC_SET[(v / 45) % 45]));
        putByte(s.out, static_cast<uint8_t>(ALPHANUMERIC_SET[v % 45]));
    }
    if (count % 2 == 1) putByte(s.out, static_cast<uint8_t>(ALPHANUMERIC_SET[readBits(s.reader, 6) % 45]));
    return true;
}

bool segmentStructuredAppend(QrDecoderState &s) {
    // Symbol position, number of symbols and parity: not part of the data.
    s.reader.position += bitsLeft(s) < 16 ? bitsLeft(s) : 16;
    return true;
}

bool segmentByte(QrDecoderState &s) {
    int32_t count = 0;
    if (!readCount(s, COUNT_BYTE, count)) return false;
    if (!dataFits(s, 8LL * count) || !reserveOutput(s, count)) return false;
    for (int32_t i = 0; i < count; ++i) putByte(s.out, static_cast<uint8_t>(readBits(s.reader, 8)));
    return true;
}

bool segmentFnc1First(QrDecoderState &s) {
    s.fnc1Mode = 1;
    return true;
}

bool segmentFnc1Second(QrDecoderState &s) {
    s.fnc1Mode = 2;
    if (s.reader.position + 8 >= s.reader.count) return false;
    s.applicationIndicator = readBits(s.reader, 8);
    return true;
}

// An ECI designator of one, two or three bytes, written as a backslash and
// six digits.
bool eciDesignator(QrDecoderState &s) {
    if (s.reader.position + 8 >= s.reader.count) return false;
    const uint32_t first = readBits(s.reader, 8);
    uint32_t value = 0;
    if ((first & 0x80u) == 0) {
        value = first;
    } else if ((first & 0xc0u) == 0x80u) {
        if (s.reader.position + 8 >= s.reader.count) return false;
        value = (first & 0x3fu) * 256u + readBits(s.reader, 8);
    } else if ((first & 0xe0u) == 0xc0u) {
        if (s.reader.position + 16 >= s.reader.count) return false;
        value = (first & 0x1fu) * 65536u + readBits(s.reader, 16);
    } else {
        return false;
    }
    // Designators are six decimal digits; a three-byte form above 999999 is
    // no valid designator and ends the data.
    if (value > static_cast<uint32_t>(ECI_MAX_VALUE)) return false;
    if (!reserveOutput(s, ECI_ESCAPE_LENGTH)) return false;
    char text[ECI_ESCAPE_LENGTH + 1] = "\\000000";
    for (uint32_t rest = value, i = ECI_ESCAPE_LENGTH - 1; i >= 1; --i, rest /= 10)
        text[i] = static_cast<char>('0' + rest % 10);
    putText(s.out, text);
    s.eciFlag = static_cast<int32_t>(value);
    return true;
}

bool segmentEci(QrDecoderState &s) { return eciDesignator(s); }

bool segmentKanji(QrDecoderState &s) {
    s.eciFlag = ECI_SHIFT_JIS;
    int32_t count = 0;
    if (!readCount(s, COUNT_KANJI, count)) return false;
    // Room for the pairs it writes: Kanji mode writes no designator for its
    // ECI 20, and seven bytes more would cut a full symbol short.
    if (!dataFits(s, 13LL * count) || !reserveOutput(s, 2LL * count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        // 13 bits compact a Shift JIS pair from 0x8140-0x9FFC or 0xE040-0xEBBF.
        const uint32_t v = readBits(s.reader, 13);
        uint32_t pair = (v / 192) * 256 + v % 192;
        pair += pair < 0x1f00 ? 0x8140 : 0xc140;
        putByte(s.out, static_cast<uint8_t>(pair >> 8));
        putByte(s.out, static_cast<uint8_t>(pair & 0xff));
    }
    return true;
}

bool putEscape(QrDecoderState &s, const char *escape) {
    if (!reserveOutput(s, ECI_ESCAPE_LENGTH)) return false;
    putText(s.out, escape);
    return true;
}

bool segmentEscape799997(QrDecoderState &s) { return putEscape(s, "\\799997") && eciDesignator(s); }

bool segmentEscape799998(QrDecoderState &s) { return putEscape(s, "\\799998"); }

using QrSegmentFunction = bool (*)(QrDecoderState &);

// Indexed by the 4-bit mode indicator.
constexpr QrSegmentFunction QR_SEGMENTS[16] = {
    segmentStop,             // 0000 terminator
    segmentNumeric,          // 0001
    segmentAlphanumeric,     // 0010
    segmentStructuredAppend, // 0011
    segmentByte,             // 0100
    segmentFnc1First,        // 0101
    segmentReserved,         // 0110
    segmentEci,              // 0111
    segmentKanji,            // 1000
    segmentFnc1Second,       // 1001
    segmentReserved,         // 1010
    segmentReserved,         // 1011
    segmentReserved,         // 1100
    segmentReserved,         // 1101
    segmentEscape799997,     // 1110
    segmentEscape799998,     // 1111
};

// "]Q", the digit and, for FNC1 in second position, the application
// indicator ahead of the data, in a new array that replaces `buffer`.
StatusCode prependIdentifier(const QrDecoderState &s, int32_t modifier, HeapArray<uint8_t> &buffer,
                             QrBitstreamResult &result) {
    char prefix[32] = "]Q";
    char *end = std::to_chars(prefix + 2, prefix + sizeof prefix, static_cast<int>(modifier)).ptr;
    if (s.fnc1Mode == 2)
        end = std::to_chars(end, prefix + sizeof prefix, static_cast<unsigned>(s.applicationIndicator)).ptr;
    const int prefixLength = static_cast<int>(end - prefix);
    HeapArray<uint8_t> prefixed;
    if (!prefixed.allocate(static_cast<size_t>(prefixLength + s.out.written + 1))) return STATUS_NO_MEMORY;
    std::memcpy(prefixed.data, prefix, static_cast<size_t>(prefixLength));
    std::memcpy(prefixed.data + prefixLength, s.out.data, static_cast<size_t>(s.out.written));
    buffer.swap(prefixed);
    result.length = prefixLength + s.out.written;
    result.modifier = modifier;
    return STATUS_OK;
}

} // namespace

int32_t qrOutputCapacity(int32_t bitCount) {
    if (bitCount <= 0) return 0;
    // Every segment is read after a mode indicator; none gives more bytes
    // per bit than the indicator that stands for a whole escape.
    const int64_t bytes = (int64_t{bitCount} + MODE_BITS - 1) / MODE_BITS * ECI_ESCAPE_LENGTH;
    return static_cast<int32_t>(bytes < INT32_MAX ? bytes : INT32_MAX - 1);
}

uint32_t readBits(QrBitReader &reader, int32_t n) {
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i, ++reader.position) {
        const bool inside = reader.position >= 0 && reader.position < reader.count;
        value = (value << 1) | (inside && reader.bits[reader.position] != 0 ? 1u : 0u);
    }
    return value;
}

StatusCode decodeQrBitstream(int32_t capacity, int32_t startBit, int32_t version, const uint8_t *bits,
                             int32_t bitCount, HeapArray<uint8_t> &buffer, QrBitstreamResult &result) {
    result = {0, QR_IDENTIFIER_NONE};
    if (buffer.count == 0 || bits == nullptr || capacity <= 0 || startBit < 0) return STATUS_FAILED;
    // The zero byte after the data needs one byte beyond the capacity.
    if (static_cast<size_t>(capacity) >= buffer.count) capacity = static_cast<int32_t>(buffer.count) - 1;
    QrDecoderState s{{bits, bitCount, startBit}, {buffer.data, capacity, 0, false}, version, ECI_FLAG_NONE, 0, 0};
    if (startBit + MODE_BITS >= bitCount) return STATUS_FAILED;
    while (s.reader.position + MODE_BITS < s.reader.count) {
        if (!QR_SEGMENTS[readBits(s.reader, MODE_BITS)](s)) break;
    }
    // What was read before data that did not fit is only a part of it.
    if (s.out.written == 0 || s.out.incomplete) return STATUS_FAILED;
    s.out.data[s.out.written] = 0;
    const int32_t modifier = (s.eciFlag != ECI_FLAG_NONE ? 2 : 1) + 2 * s.fnc1Mode;
    if (modifier == QR_IDENTIFIER_NONE) {
        result.length = s.out.written;
        return STATUS_OK;
    }
    const StatusCode status = prependIdentifier(s, modifier, buffer, result);
    if (status != STATUS_OK) result.length = s.out.written;
    return status;
}

} // namespace vyko
