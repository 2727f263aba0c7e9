// PDF417 data decoding (ISO/IEC 15438, clause 5.4 and Annex H). One pass over
// the data codewords; the mode codewords switch between the compaction modes,
// and each mode consumes the data codewords that follow it up to the next
// mode codeword. The Macro PDF417 control block ends the data.
#include "pdf417/pdf417_decode.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/memory.h"
#include "core/results.h"
#include "pdf417/pdf417_ecc.h"

namespace vyko {

namespace {

// Control entries of the text table; the latch codes equal the TextSubMode
// they latch to. Characters are stored as their byte values (all of them 9
// or above).
constexpr uint8_t TEXT_LATCH_ALPHA = 0;
constexpr uint8_t TEXT_LATCH_LOWER = 1;
constexpr uint8_t TEXT_LATCH_MIXED = 2;
constexpr uint8_t TEXT_LATCH_PUNCTUATION = 3;
constexpr uint8_t TEXT_SHIFT_PUNCTUATION = 4;
constexpr uint8_t TEXT_SHIFT_ALPHA = 5;
constexpr uint8_t TEXT_FIRST_CHARACTER = 6;
constexpr int32_t TEXT_VALUES = 30;
constexpr int32_t TEXT_FLUSH_COUNT = 24;

// The Text Compaction character table of ISO/IEC 15438, values 0 .. 29 of
// the Alpha, Lower, Mixed and Punctuation sub-modes.
constexpr uint8_t TEXT_TABLE[4][TEXT_VALUES] = {
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
     'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', ' ', TEXT_LATCH_LOWER, TEXT_LATCH_MIXED,
     TEXT_SHIFT_PUNCTUATION},
    {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
     'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', ' ', TEXT_SHIFT_ALPHA, TEXT_LATCH_MIXED,
     TEXT_SHIFT_PUNCTUATION},
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '&', '\r', '\t', ',', ':',
     '#', '-', '.', '$', '/', '+', '%', '*', '=', '^', TEXT_LATCH_PUNCTUATION, ' ', TEXT_LATCH_LOWER,
     TEXT_LATCH_ALPHA, TEXT_SHIFT_PUNCTUATION},
    {';', '<', '>', '@', '[', '\\', ']', '_', '`', '~', '!', '\r', '\t', ',', ':',
     '\n', '-', '.', '$', '/', '"', '|', '*', '(', ')', '?', '{', '}', '\'', TEXT_LATCH_ALPHA},
};

// Every codeword expands to at most eight bytes: an ECI escape is a
// backslash and six digits for two or three codewords; text gives at most
// four (two doubled backslashes), byte and numeric compaction at most three.
constexpr int32_t PDF417_MAX_BYTES_PER_CODEWORD = 8;

constexpr uint64_t CODEWORD_BASE = 900; // data codewords are digits of base 900
constexpr int32_t BYTE_GROUP_CODEWORDS = 5; // five codewords hold six bytes
constexpr int32_t BYTE_GROUP_BYTES = 6;
constexpr int32_t NUMERIC_GROUP_CODEWORDS = 15;
constexpr int32_t NUMERIC_DIGITS = 48; // 900^15 has 45 decimal digits

constexpr uint8_t BACKSLASH = '\\';

// ECI designators: 927 names ECIs 0 .. 899 with one codeword, 926 the ECIs
// 900 .. 810899 with two, 925 the ECIs from 810900 with one.
constexpr int32_t ECI_GENERAL_FIRST = 900;
constexpr int32_t ECI_USER_FIRST = 810900;
constexpr int32_t ECI_ESCAPE_DIGITS = 6;

// Macro PDF417 control block: the segment index is numeric compaction of a
// leading 1 and five digits in two codewords; optional fields follow 923 and
// a designator, the last segment carries the terminator 922.
constexpr int32_t MACRO_INDEX_CODEWORDS = 2;
constexpr int64_t MACRO_INDEX_BASE = 100000; // the leading 1 before five digits
constexpr int64_t MACRO_INDEX_LAST = 199998; // index 99998
constexpr int32_t MACRO_FIELD_SEGMENT_COUNT = 1;
constexpr int32_t MACRO_FILE_ID_CAPACITY = 128; // bytes of the file id text, its NUL included
constexpr int32_t MACRO_COUNT_MAX_DIGITS = 9;

void put(Pdf417Output &out, uint8_t byte) {
    if (out.written < out.capacity)
        out.data[out.written++] = byte;
    else
        out.overflowed = true;
}

// A data byte: a backslash of the data is doubled.
void putData(Pdf417Output &out, uint8_t byte) {
    put(out, byte);
    if (byte == BACKSLASH) put(out, byte);
}

// The value as three decimal digits ("%03d").
void putDigits(Pdf417Output &out, int32_t value) {
    put(out, static_cast<uint8_t>('0' + value / 100 % 10));
    put(out, static_cast<uint8_t>('0' + value / 10 % 10));
    put(out, static_cast<uint8_t>('0' + value % 10));
}

// A backslash and the value as three digits, as in \910.
void putEscape(Pdf417Output &out, int32_t value) {
    put(out, BACKSLASH);
    putDigits(out, value);
}

// An ECI as a backslash and six digits, as in \000026.
void putEciEscape(Pdf417Output &out, int32_t eci) {
    put(out, BACKSLASH);
    int32_t scale = 100000;
    for (int32_t i = 0; i < ECI_ESCAPE_DIGITS; ++i, scale /= 10)
        put(out, static_cast<uint8_t>('0' + eci / scale % 10));
}

struct DataDecoder {
    const int32_t *codewords;
    int32_t end; // the length descriptor: data codewords are 1 .. end - 1
    int32_t position;
    int32_t mode;
    int32_t savedMode;
    int32_t modeBeforeEci; // compaction resumes in it after an ECI designator
    TextSubMode subMode;
    int32_t pending[PDF417_TEXT_PENDING_CAPACITY];
    int32_t pendingCount;
    bool finished;
    bool failed; // malformed content that no read may report
    uint32_t modifier;
    bool inSequence;
    int32_t segmentIndex; // from 0, as the control block counts
    int32_t segmentCount; // 0 when the block does not tell
    uint8_t fileId[MACRO_FILE_ID_CAPACITY];
    int32_t fileIdLength; // counting the NUL; 0 without a file id
    Pdf417Output out;
};

bool isModeCodeword(int32_t x) { return x >= PDF417_FIRST_MODE_CODEWORD; }

bool isEci(int32_t x) { return x >= PDF417_ECI_USER && x <= PDF417_ECI_CHARACTER_SET; }

// Codewords the standard reserves for future use.
bool isReservedCodeword(int32_t x) {
    return (x >= 903 && x <= 912) || (x >= 914 && x <= 920);
}

// End of the run of data codewords starting at the current position.
int32_t segmentEnd(const DataDecoder &d) {
    int32_t i = d.position;
    while (i < d.end && !isModeCodeword(d.codewords[i])) ++i;
    return i;
}

void handleModeCodeword(DataDecoder &d, int32_t x) {
    if (isReservedCodeword(x)) {
        putEscape(d.out, x);
        return;
    }
    if (x == PDF417_READER_INIT) {
        // A flag for the reader; the data goes on in the mode in force.
        d.modifier |= VYKO_MODIFIER_READER_INIT;
        d.pendingCount = 0;
        return;
    }
    if (x == PDF417_TEXT_LATCH) d.subMode = TEXT_ALPHA;
    if (isEci(x) && !isEci(d.mode)) d.modeBeforeEci = d.mode;
    if (x <= PDF417_NUMERIC_LATCH || x == PDF417_BYTE_SHIFT) d.savedMode = d.mode;
    d.mode = x;
    d.pendingCount = 0;
}

void decodeText(DataDecoder &d) {
    const int32_t x = d.codewords[d.position++];
    d.pending[d.pendingCount++] = x / TEXT_VALUES;
    d.pending[d.pendingCount++] = x % TEXT_VALUES;
    const bool modeFollows = d.position < d.end && isModeCodeword(d.codewords[d.position]);
    if (d.pendingCount >= TEXT_FLUSH_COUNT || modeFollows)
        d.pendingCount = decodeTextValues(d.out, d.pending, d.pendingCount, d.subMode);
}

// Five codewords as a base-900 number give six bytes, most significant first.
void putByteGroup(DataDecoder &d) {
    uint64_t value = 0;
    for (int32_t i = 0; i < BYTE_GROUP_CODEWORDS; ++i)
        value = value * CODEWORD_BASE + static_cast<uint64_t>(d.codewords[d.position++]);
    for (int32_t i = BYTE_GROUP_BYTES - 1; i >= 0; --i)
        putData(d.out, static_cast<uint8_t>(value >> (8 * i)));
}

// Codewords an ECI designator takes, itself included.
int32_t eciLength(int32_t x) { return x == PDF417_ECI_GENERAL ? 3 : 2; }

// True when byte data follows the mode codeword at `at` within the same
// byte compaction: ECI designators do not end it.
bool byteDataResumes(const DataDecoder &d, int32_t at) {
    while (at < d.end && isEci(d.codewords[at])) at += eciLength(d.codewords[at]);
    return at < d.end && !isModeCodeword(d.codewords[at]);
}

// 901: full groups while another codeword of the byte compaction follows
// them, also after an ECI designator; the codewords of the last group are
// one byte each.
void decodeByte(DataDecoder &d) {
    const int32_t last = segmentEnd(d);
    const bool resumes = byteDataResumes(d, last);
    while (last - d.position > BYTE_GROUP_CODEWORDS || (resumes && last - d.position == BYTE_GROUP_CODEWORDS))
        putByteGroup(d);
    while (d.position < last) putData(d.out, static_cast<uint8_t>(d.codewords[d.position++]));
}

// 924: the byte count is a multiple of six, so only full groups count; an
// incomplete last group is dropped.
void decodeByteMultipleOfSix(DataDecoder &d) {
    const int32_t last = segmentEnd(d);
    while (last - d.position >= BYTE_GROUP_CODEWORDS) putByteGroup(d);
    d.position = last;
}

// Up to 15 codewords in base 900 as decimal digits, least significant
// first; returns their number.
int32_t numericDigits(const int32_t *codewords, int32_t count, uint8_t (&digits)[NUMERIC_DIGITS]) {
    int32_t length = 0;
    for (int32_t c = 0; c < count; ++c) {
        int32_t carry = codewords[c];
        for (int32_t i = 0; i < length; ++i) {
            const int32_t v = digits[i] * static_cast<int32_t>(CODEWORD_BASE) + carry;
            digits[i] = static_cast<uint8_t>(v % 10);
            carry = v / 10;
        }
        for (; carry > 0 && length < NUMERIC_DIGITS; carry /= 10)
            digits[length++] = static_cast<uint8_t>(carry % 10);
    }
    return length;
}

// 902: up to 15 codewords in base 900 are one decimal number with a leading 1
// put in front by the encoder; the digits after that 1 are the data.
void decodeNumeric(DataDecoder &d) {
    int32_t last = segmentEnd(d);
    if (last - d.position > NUMERIC_GROUP_CODEWORDS) last = d.position + NUMERIC_GROUP_CODEWORDS;
    uint8_t digits[NUMERIC_DIGITS] = {};
    int32_t i = numericDigits(d.codewords + d.position, last - d.position, digits) - 1;
    d.position = last;
    while (i >= 0 && digits[i] != 1) --i;
    for (--i; i >= 0; --i) put(d.out, static_cast<uint8_t>('0' + digits[i]));
}

void decodeByteShift(DataDecoder &d) {
    put(d.out, static_cast<uint8_t>(d.codewords[d.position++]));
    d.mode = d.savedMode;
}

// 925 and 927 carry one codeword, 926 two; the ECI they name is written as a
// backslash and six digits, as every symbology of the engine writes it. A 926
// cut short by a mode codeword or the end of the data names no ECI and fails
// the decode. An ECI designator may stand anywhere in the data: the
// codewords after it continue in the compaction mode in force before it.
void decodeEci(DataDecoder &d) {
    const int32_t first = d.codewords[d.position++];
    int32_t eci = first;
    if (d.mode == PDF417_ECI_USER) eci = ECI_USER_FIRST + first;
    if (d.mode == PDF417_ECI_GENERAL) {
        if (d.position >= d.end || isModeCodeword(d.codewords[d.position])) {
            d.failed = true;
            return;
        }
        eci = (first + 1) * ECI_GENERAL_FIRST + d.codewords[d.position++];
    }
    putEciEscape(d.out, eci);
    d.mode = d.modeBeforeEci;
}

// The end of the run of data codewords from `at`.
int32_t fieldEnd(const DataDecoder &d, int32_t at) {
    while (at < d.end && !isModeCodeword(d.codewords[at])) ++at;
    return at;
}

// A numeric field of the control block (a leading 1, then the digits); -1
// when it has no leading 1 or more digits than a count can have.
int32_t macroNumericField(const int32_t *codewords, int32_t count) {
    if (count < 1 || count > NUMERIC_GROUP_CODEWORDS) return -1;
    uint8_t digits[NUMERIC_DIGITS] = {};
    const int32_t length = numericDigits(codewords, count, digits);
    if (length < 2 || length - 1 > MACRO_COUNT_MAX_DIGITS || digits[length - 1] != 1) return -1;
    int32_t value = 0;
    for (int32_t i = length - 2; i >= 0; --i) value = value * 10 + digits[i];
    return value;
}

// The segment index and the file id, which follow 928 directly. The file
// id's codewords are written as three digits each.
bool readMacroHeader(DataDecoder &d) {
    if (d.end - d.position < MACRO_INDEX_CODEWORDS) return false;
    const int32_t high = d.codewords[d.position], low = d.codewords[d.position + 1];
    if (isModeCodeword(high) || isModeCodeword(low)) return false;
    const int64_t index = int64_t{high} * PDF417_FIRST_MODE_CODEWORD + low;
    if (index < MACRO_INDEX_BASE || index > MACRO_INDEX_LAST) return false;
    d.segmentIndex = static_cast<int32_t>(index - MACRO_INDEX_BASE);
    d.position += MACRO_INDEX_CODEWORDS;
    const int32_t idEnd = fieldEnd(d, d.position);
    int32_t length = 0;
    for (; d.position < idEnd; ++d.position) {
        if (length + 3 >= MACRO_FILE_ID_CAPACITY) return false;
        const int32_t v = d.codewords[d.position];
        d.fileId[length++] = static_cast<uint8_t>('0' + v / 100);
        d.fileId[length++] = static_cast<uint8_t>('0' + v / 10 % 10);
        d.fileId[length++] = static_cast<uint8_t>('0' + v % 10);
    }
    d.fileIdLength = length > 0 ? length + 1 : 0;
    return true;
}

// The optional fields (923 and a designator, then the field's codewords)
// and the terminator. Only the segment count is reported; file name, time
// stamp, sender, addressee, file size and checksum are passed over. What
// follows the terminator is not read.
bool readMacroFields(DataDecoder &d) {
    while (d.position < d.end) {
        const int32_t x = d.codewords[d.position++];
        if (x == PDF417_MACRO_TERMINATOR) {
            d.modifier |= VYKO_MODIFIER_SEQUENCE_LAST;
            return true;
        }
        if (x != PDF417_MACRO_OPTIONAL_FIELD || d.position >= d.end) return false;
        const int32_t designator = d.codewords[d.position++];
        const int32_t end = fieldEnd(d, d.position);
        if (designator == MACRO_FIELD_SEGMENT_COUNT) {
            d.segmentCount = macroNumericField(d.codewords + d.position, end - d.position);
            if (d.segmentCount < 1) return false;
        }
        d.position = end;
    }
    return true;
}

// 928: the Macro PDF417 control block ends the data; a block that does not
// parse fails the decode.
void decodeMacro(DataDecoder &d) {
    d.finished = true;
    d.inSequence = true;
    d.modifier |= VYKO_MODIFIER_SEQUENCE;
    if (!readMacroHeader(d) || !readMacroFields(d)) d.failed = true;
}

void decodeDataCodewords(DataDecoder &d) {
    switch (d.mode) {
    case PDF417_TEXT_LATCH: decodeText(d); break;
    case PDF417_BYTE_LATCH: decodeByte(d); break;
    case PDF417_BYTE_LATCH_6: decodeByteMultipleOfSix(d); break;
    case PDF417_NUMERIC_LATCH: decodeNumeric(d); break;
    case PDF417_BYTE_SHIFT: decodeByteShift(d); break;
    case PDF417_ECI_USER:
    case PDF417_ECI_GENERAL:
    case PDF417_ECI_CHARACTER_SET: decodeEci(d); break;
    default: ++d.position; break; // 922, 923 outside a control block: consumed without output
    }
}

bool dataCodewordsValid(const int32_t *codewords, int32_t count) {
    if (count < 1 || codewords[0] < 1 || codewords[0] > count) return false;
    for (int32_t i = 1; i < codewords[0]; ++i)
        if (codewords[i] < 0 || codewords[i] >= PDF417_FIELD_SIZE) return false;
    return true;
}

} // namespace

int32_t decodeTextValues(Pdf417Output &out, int32_t *values, int32_t count, TextSubMode &subMode) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        if (v < 0 || v >= TEXT_VALUES) continue;
        const uint8_t entry = TEXT_TABLE[subMode][v];
        if (entry >= TEXT_FIRST_CHARACTER) {
            putData(out, entry);
        } else if (entry <= TEXT_LATCH_PUNCTUATION) {
            subMode = static_cast<TextSubMode>(entry);
        } else if (i + 1 == count) {
            values[0] = v; // the shift waits for the next codeword
            return 1;
        } else {
            const int32_t w = values[++i];
            if (w < 0 || w >= TEXT_VALUES) continue;
            if (entry == TEXT_SHIFT_PUNCTUATION)
                putData(out, TEXT_TABLE[TEXT_PUNCTUATION][w]);
            else
                put(out, TEXT_TABLE[TEXT_ALPHA][w]);
        }
    }
    return 0;
}

int32_t pdf417OutputCapacity(const int32_t *codewords, int32_t count) {
    if (codewords == nullptr || count < 1 || codewords[0] < 1 || codewords[0] > count) return 0;
    if (codewords[0] > INT32_MAX / PDF417_MAX_BYTES_PER_CODEWORD) return 0;
    return (codewords[0] - 1) * PDF417_MAX_BYTES_PER_CODEWORD + 1;
}

StatusCode decodePdf417Data(DecodedSymbol &symbol, const int32_t *codewords, int32_t count) {
    symbolClear(symbol);
    if (codewords == nullptr) return STATUS_NULL_POINTER;
    const int32_t capacity = pdf417OutputCapacity(codewords, count);
    if (capacity == 0 || !dataCodewordsValid(codewords, count)) return STATUS_FAILED;
    HeapArray<uint8_t> buffer;
    if (!buffer.allocate(static_cast<std::size_t>(capacity))) return STATUS_NO_MEMORY;

    DataDecoder d{};
    d.codewords = codewords;
    d.end = codewords[0];
    d.position = 1;
    d.mode = d.savedMode = d.modeBeforeEci = PDF417_TEXT_LATCH;
    d.subMode = TEXT_ALPHA;
    d.out = {buffer.data, capacity - 1, 0}; // room for the terminating zero
    while (d.position < d.end && !d.finished && !d.failed) {
        const int32_t x = d.codewords[d.position];
        if (isModeCodeword(x)) {
            handleModeCodeword(d, x);
            ++d.position;
            // The control block begins right after its 928.
            if (x == PDF417_MACRO_CONTROL) decodeMacro(d);
        } else {
            decodeDataCodewords(d);
        }
    }
    if (d.failed) return STATUS_FAILED;
    if (d.pendingCount >= 2) decodeTextValues(d.out, d.pending, d.pendingCount, d.subMode);
    // The output is sized for the longest expansion; should data still not
    // fit, what was written is only a part of it.
    if (d.out.overflowed) return STATUS_FAILED;

    HeapArray<uint8_t> fileId;
    if (d.fileIdLength > 0) {
        if (!fileId.allocate(static_cast<std::size_t>(d.fileIdLength))) return STATUS_NO_MEMORY;
        std::memcpy(fileId.data, d.fileId, fileId.count);
    }
    buffer[static_cast<std::size_t>(d.out.written)] = 0;
    // The buffer was sized for the longest expansion; its count becomes what
    // was written, the NUL included.
    buffer.count = static_cast<std::size_t>(d.out.written) + 1;
    symbol.symbology = SYMBOLOGY_PDF417;
    symbol.modifier = d.modifier;
    symbol.data = std::move(buffer);
    if (d.inSequence) {
        // The host counts the symbols of a sequence from 1.
        symbol.sequenceIndex = d.segmentIndex + 1;
        symbol.sequenceCount = d.segmentCount;
        symbol.fileId = std::move(fileId);
    }
    return STATUS_OK;
}

} // namespace vyko
