// Data Matrix data decoding stage (ISO/IEC 16022, the ECC 200 encodation
// schemes); see dm_decode.h.
#include "matrix/datamatrix/dm_decode.h"

#include <array>

namespace vyko {

namespace {

// ASCII codewords with a meaning of their own.
constexpr int32_t DM_CW_PAD = 129;
constexpr int32_t DM_CW_DIGITS_FIRST = 130; // 130 to 229: "00" to "99"
constexpr int32_t DM_CW_DIGITS_LAST = 229;
constexpr int32_t DM_CW_LATCH_C40 = 230;
constexpr int32_t DM_CW_LATCH_BASE256 = 231;
constexpr int32_t DM_CW_FNC1 = 232;
constexpr int32_t DM_CW_STRUCTURED_APPEND = 233;
constexpr int32_t DM_CW_READER_PROGRAMMING = 234;
constexpr int32_t DM_CW_UPPER_SHIFT = 235;
constexpr int32_t DM_CW_MACRO_05 = 236;
constexpr int32_t DM_CW_MACRO_06 = 237;
constexpr int32_t DM_CW_LATCH_X12 = 238;
constexpr int32_t DM_CW_LATCH_TEXT = 239;
constexpr int32_t DM_CW_LATCH_EDIFACT = 240;
constexpr int32_t DM_CW_ECI = 241;
constexpr int32_t DM_CW_UNLATCH = 254; // ends a C40, Text or X12 segment

constexpr int32_t DM_EDIFACT_UNLATCH = 31;
constexpr uint8_t DM_GROUP_SEPARATOR = 29;
constexpr uint8_t DM_BACKSLASH = 92;

// Entries of the C40 and Text character sets besides plain bytes (which are
// all below 128 there).
constexpr uint8_t DM_SET_SHIFT_1 = 130;
constexpr uint8_t DM_SET_SHIFT_2 = 131;
constexpr uint8_t DM_SET_SHIFT_3 = 132;
constexpr uint8_t DM_SET_FNC1 = 133;
constexpr uint8_t DM_SET_UPPER_SHIFT = 134;
constexpr uint8_t DM_SET_INVALID = 255;

constexpr int32_t DM_SET_VALUES = 40;
constexpr int32_t DM_SET_COLUMNS = 4; // basic set, shift 1, shift 2, shift 3
using DmCharacterSet = std::array<std::array<uint8_t, DM_SET_COLUMNS>, DM_SET_VALUES>;

// Basic set: the three shifts, space, digits and the letters starting at
// `letterA`; shift 1: the control bytes 0 to 31; shift 2: punctuation, FNC1
// and upper shift; shift 3: byte 96, the letters starting at `shift3LetterA`
// (Text only) and bytes 123 to 127.
constexpr DmCharacterSet makeCharacterSet(uint8_t letterA, bool textShift3) {
    DmCharacterSet set{};
    for (auto &row : set) row.fill(DM_SET_INVALID);
    set[0][0] = DM_SET_SHIFT_1;
    set[1][0] = DM_SET_SHIFT_2;
    set[2][0] = DM_SET_SHIFT_3;
    set[3][0] = ' ';
    for (int v = 4; v <= 13; ++v) set[v][0] = static_cast<uint8_t>('0' + v - 4);
    for (int v = 14; v <= 39; ++v) set[v][0] = static_cast<uint8_t>(letterA + v - 14);
    for (int v = 0; v <= 31; ++v) set[v][1] = static_cast<uint8_t>(v);
    for (int v = 0; v <= 14; ++v) set[v][2] = static_cast<uint8_t>(33 + v);
    for (int v = 15; v <= 21; ++v) set[v][2] = static_cast<uint8_t>(58 + v - 15);
    for (int v = 22; v <= 26; ++v) set[v][2] = static_cast<uint8_t>(91 + v - 22);
    set[27][2] = DM_SET_FNC1;
    set[30][2] = DM_SET_UPPER_SHIFT;
    for (int v = 0; v <= 31; ++v) set[v][3] = static_cast<uint8_t>(96 + v);
    if (textShift3) {
        for (int v = 1; v <= 26; ++v) set[v][3] = static_cast<uint8_t>('A' + v - 1);
    }
    return set;
}

constexpr DmCharacterSet DM_C40_SET = makeCharacterSet('A', false);
constexpr DmCharacterSet DM_TEXT_SET = makeCharacterSet('a', true);

// ANSI X12: carriage return, "*", ">", space, digits, upper-case letters.
constexpr std::array<uint8_t, DM_SET_VALUES> makeX12Set() {
    std::array<uint8_t, DM_SET_VALUES> set{};
    set[0] = '\r';
    set[1] = '*';
    set[2] = '>';
    set[3] = ' ';
    for (int v = 4; v <= 13; ++v) set[v] = static_cast<uint8_t>('0' + v - 4);
    for (int v = 14; v <= 39; ++v) set[v] = static_cast<uint8_t>('A' + v - 14);
    return set;
}

constexpr std::array<uint8_t, DM_SET_VALUES> DM_X12_SET = makeX12Set();

struct DmDecoder {
    const int32_t *codewords;
    int32_t count;    // data codewords
    int32_t position; // next codeword to read
    uint8_t *out;
    int32_t length;
    bool leadingFnc1;  // an FNC1 stood at a leading position
    bool macroTrailer; // a macro header was written; its trailer ends the text
    int32_t dataStart; // first codeword after a structured append header
    DmSymbolHeader header;
};

enum DmStep { DM_STEP_NEXT, DM_STEP_END, DM_STEP_FAIL };

DmStep stepOf(bool ok) { return ok ? DM_STEP_NEXT : DM_STEP_FAIL; }

// False when no codeword is left.
bool takeCodeword(DmDecoder &d, int32_t &value) {
    if (d.position >= d.count) return false;
    value = d.codewords[d.position++];
    return true;
}

// False when the buffer is full.
bool appendRaw(DmDecoder &d, uint8_t byte) {
    if (d.length >= DM_OUTPUT_CAPACITY) return false;
    d.out[d.length++] = byte;
    return true;
}

bool appendText(DmDecoder &d, const char *text) {
    for (; *text != '\0'; ++text) {
        if (!appendRaw(d, static_cast<uint8_t>(*text))) return false;
    }
    return true;
}

// A byte of the symbol's data: a backslash is doubled, so that the
// backslash sequences this decoder writes (ECI) stay unambiguous.
bool emitData(DmDecoder &d, uint8_t byte) {
    if (!appendRaw(d, byte)) return false;
    return byte != DM_BACKSLASH || appendRaw(d, DM_BACKSLASH);
}

// FNC1 at output count 0, 1, 4 or 5 marks the symbol (GS1 or AIM
// application) and is not transmitted; once marked, every later FNC1 is the
// field separator GS.
bool decodeFnc1(DmDecoder &d) {
    const int32_t k = d.length;
    const bool leadingPosition = k == 0 || k == 1 || k == 4 || k == 5;
    if (leadingPosition && !d.leadingFnc1) {
        d.leadingFnc1 = true;
        return true;
    }
    return !d.leadingFnc1 || appendRaw(d, DM_GROUP_SEPARATOR);
}

// After the first pad every codeword must be a pad under the 253-state
// randomising of its 1-based position P: 129 + ((149 P) mod 253) + 1,
// reduced by 254 above 254.
bool remainingArePads(const DmDecoder &d) {
    for (int32_t j = d.position; j < d.count; ++j) {
        int32_t v = d.codewords[j] - (149 * (j + 1)) % 253 - 1;
        if (v < 1) v += 254;
        if (v != DM_CW_PAD) return false;
    }
    return true;
}

bool appendDigits(DmDecoder &d, int32_t pair) {
    return appendRaw(d, static_cast<uint8_t>('0' + pair / 10)) && appendRaw(d, static_cast<uint8_t>('0' + pair % 10));
}

// --- C40, Text and X12: three values of 0 to 39 in every codeword pair ---

struct DmTripletState {
    int32_t column;  // character set column of the next value
    bool upperShift; // the next character gets 128 added
};

using DmValueEmitter = bool (*)(DmDecoder &, DmTripletState &, int32_t value);

bool emitSetEntry(DmDecoder &d, DmTripletState &s, uint8_t entry) {
    if (entry >= DM_SET_SHIFT_1 && entry <= DM_SET_SHIFT_3) {
        s.column = entry - DM_SET_SHIFT_1 + 1;
        return true;
    }
    // FNC1 or a second upper shift cannot take the place of the shifted character.
    if (entry == DM_SET_INVALID || (s.upperShift && entry >= DM_SET_FNC1)) return false;
    if (entry == DM_SET_UPPER_SHIFT) {
        s.upperShift = true;
        return true;
    }
    if (entry == DM_SET_FNC1) return decodeFnc1(d);
    if (!s.upperShift) return emitData(d, entry);
    s.upperShift = false;
    return appendRaw(d, static_cast<uint8_t>(entry + 128));
}

bool emitFromSet(DmDecoder &d, DmTripletState &s, const DmCharacterSet &set, int32_t value) {
    const uint8_t entry = set[value][s.column];
    s.column = 0; // a shift selects the set of one value only
    return emitSetEntry(d, s, entry);
}

bool emitC40Value(DmDecoder &d, DmTripletState &s, int32_t value) { return emitFromSet(d, s, DM_C40_SET, value); }
bool emitTextValue(DmDecoder &d, DmTripletState &s, int32_t value) { return emitFromSet(d, s, DM_TEXT_SET, value); }
bool emitX12Value(DmDecoder &d, DmTripletState &, int32_t value) { return emitData(d, DM_X12_SET[value]); }

// Pairs (c1, c2) give v = 256 c1 + c2 - 1 = 1600 a + 40 b + c. The segment
// ends with an unlatch codeword (consumed), at the end of the data, or
// before a lone last codeword, which is then read as ASCII. A shift or upper
// shift still pending at the end is dropped.
bool decodeTripletSegment(DmDecoder &d, DmValueEmitter emit) {
    DmTripletState state{0, false};
    while (d.position < d.count) {
        if (d.codewords[d.position] == DM_CW_UNLATCH) {
            ++d.position;
            return true;
        }
        if (d.count - d.position < 2) return true;
        const int32_t v = 256 * d.codewords[d.position] + d.codewords[d.position + 1] - 1;
        d.position += 2;
        if (v < 0) return false;
        const int32_t values[3] = {v / 1600, v / 40 % 40, v % 40};
        for (int32_t value : values) {
            if (value >= DM_SET_VALUES || !emit(d, state, value)) return false;
        }
    }
    return true;
}

// --- EDIFACT: four 6-bit values in every three codewords ---

uint8_t edifactByte(int32_t value) { return static_cast<uint8_t>(value < 32 ? 64 + value : value); }

// ASCII resumes at the codeword after the one that holds the unlatch value;
// codewords of the group left at 0 are the padding of encoders that fill
// the group (0 is never a valid ASCII codeword).
void finishEdifactGroup(DmDecoder &d, int32_t valueIndex) {
    const int32_t groupEnd = d.position + 3;
    d.position += (6 * (valueIndex + 1) + 7) / 8;
    while (d.position < groupEnd && d.codewords[d.position] == 0) ++d.position;
}

// Groups are read while three codewords remain; one or two codewords left
// at the end of the data are ASCII.
bool decodeEdifactSegment(DmDecoder &d) {
    while (d.count - d.position >= 3) {
        const int32_t *group = d.codewords + d.position;
        const int32_t bits = (group[0] << 16) | (group[1] << 8) | group[2];
        for (int32_t q = 0; q < 4; ++q) {
            const int32_t value = (bits >> (18 - 6 * q)) & 63;
            if (value == DM_EDIFACT_UNLATCH) {
                finishEdifactGroup(d, q);
                return true;
            }
            if (!emitData(d, edifactByte(value))) return false;
        }
        d.position += 3;
    }
    return true;
}

// --- Base 256 ---

// Undoes the 255-state randomising of the codeword at 0-based index j:
// stored = value + ((149 (j + 1)) mod 255) + 1, reduced by 256 above 255.
int32_t unrandomize255(int32_t codeword, int32_t index) {
    const int32_t value = codeword - (149 * (index + 1)) % 255 - 1;
    return value < 0 ? value + 256 : value;
}

bool takeUnrandomized(DmDecoder &d, int32_t &value) {
    const int32_t index = d.position;
    if (!takeCodeword(d, value)) return false;
    value = unrandomize255(value, index);
    return true;
}

// Length 0: the field runs to the end of the data; 1 to 249: the length;
// 250 to 255: (d1 - 249) * 250 + d2. A field longer than the data left is
// invalid.
bool decodeBase256Segment(DmDecoder &d) {
    int32_t first = 0;
    if (!takeUnrandomized(d, first)) return false;
    int32_t length = first;
    if (first == 0) {
        length = d.count - d.position;
    } else if (first >= 250) {
        int32_t second = 0;
        if (!takeUnrandomized(d, second)) return false;
        length = (first - 249) * 250 + second;
    }
    if (length > d.count - d.position) return false;
    for (int32_t k = 0; k < length; ++k) {
        int32_t value = 0;
        if (!takeUnrandomized(d, value) || !emitData(d, static_cast<uint8_t>(value & 0xFF))) return false;
    }
    return true;
}

// --- Single codewords with operands ---

// The next ASCII character (codeword 1 to 128) with 128 added.
bool decodeUpperShift(DmDecoder &d) {
    int32_t c = 0;
    if (!takeCodeword(d, c) || c < 1 || c > 128) return false;
    return appendRaw(d, static_cast<uint8_t>(c - 1 + 128));
}

// Designator 0 to 126 in one codeword, 127 to 16382 in two, up to 999999 in
// three; written as a backslash and six digits.
bool decodeEci(DmDecoder &d) {
    int32_t c1 = 0, c2 = 0, c3 = 0;
    if (!takeCodeword(d, c1)) return false;
    int32_t designator = 0;
    if (c1 >= 1 && c1 <= 127) {
        designator = c1 - 1;
    } else if (c1 >= 128 && c1 <= 191) {
        if (!takeCodeword(d, c2)) return false;
        designator = 254 * c1 + c2 - 32386;
    } else {
        if (!takeCodeword(d, c2) || !takeCodeword(d, c3)) return false;
        designator = (254 * c1 + c2) * 254 + c3 - 12370944;
    }
    if (designator < 0 || designator > 999999) return false;
    if (!appendRaw(d, DM_BACKSLASH)) return false;
    for (int32_t scale = 100000; scale > 0; scale /= 10) {
        if (!appendRaw(d, static_cast<uint8_t>('0' + designator / scale % 10))) return false;
    }
    return true;
}

// A macro stands in the first data position: its header opens the text
// and its trailer closes it.
bool decodeMacro(DmDecoder &d, const char *header) {
    if (d.position != d.dataStart + 1 || d.length != 0) return false;
    d.macroTrailer = true;
    return appendText(d, header);
}

// Structured append, first codeword only: the sequence indicator holds the
// position less one in its upper four bits and 17 less the count in its
// lower four; two file identification codewords of 1 to 254 follow.
bool decodeStructuredAppend(DmDecoder &d) {
    int32_t indicator = 0, id1 = 0, id2 = 0;
    if (d.position != 1 || !takeCodeword(d, indicator) || !takeCodeword(d, id1) || !takeCodeword(d, id2)) return false;
    const int32_t index = (indicator >> 4) + 1, count = 17 - (indicator & 15);
    if (count < 2 || count > 16 || index > count || id1 < 1 || id1 > 254 || id2 < 1 || id2 > 254) return false;
    d.header.sequenceIndex = index;
    d.header.sequenceCount = count;
    d.header.fileId[0] = id1;
    d.header.fileId[1] = id2;
    d.dataStart = d.position;
    return true;
}

// Reader programming, first codeword only: the data is for the reader.
bool decodeReaderProgramming(DmDecoder &d) {
    if (d.position != 1) return false;
    d.header.readerProgramming = true;
    return true;
}

DmStep decodeAsciiCodeword(DmDecoder &d) {
    const int32_t c = d.codewords[d.position++];
    if (c >= 1 && c <= 128) return stepOf(emitData(d, static_cast<uint8_t>(c - 1)));
    if (c >= DM_CW_DIGITS_FIRST && c <= DM_CW_DIGITS_LAST) return stepOf(appendDigits(d, c - DM_CW_DIGITS_FIRST));
    switch (c) {
    case DM_CW_PAD: return remainingArePads(d) ? DM_STEP_END : DM_STEP_FAIL;
    case DM_CW_LATCH_C40: return stepOf(decodeTripletSegment(d, emitC40Value));
    case DM_CW_LATCH_TEXT: return stepOf(decodeTripletSegment(d, emitTextValue));
    case DM_CW_LATCH_X12: return stepOf(decodeTripletSegment(d, emitX12Value));
    case DM_CW_LATCH_EDIFACT: return stepOf(decodeEdifactSegment(d));
    case DM_CW_LATCH_BASE256: return stepOf(decodeBase256Segment(d));
    case DM_CW_FNC1: return stepOf(decodeFnc1(d));
    case DM_CW_STRUCTURED_APPEND: return stepOf(decodeStructuredAppend(d));
    case DM_CW_READER_PROGRAMMING: return stepOf(decodeReaderProgramming(d));
    case DM_CW_UPPER_SHIFT: return stepOf(decodeUpperShift(d));
    case DM_CW_MACRO_05: return stepOf(decodeMacro(d, "[)>\x1e" "05\x1d"));
    case DM_CW_MACRO_06: return stepOf(decodeMacro(d, "[)>\x1e" "06\x1d"));
    case DM_CW_ECI: return stepOf(decodeEci(d));
    default:
        // 0, an unlatch outside C40, Text and X12 (254) and the unused 242
        // to 255.
        return DM_STEP_FAIL;
    }
}

bool decodeAll(DmDecoder &d) {
    while (d.position < d.count) {
        const DmStep step = decodeAsciiCodeword(d);
        if (step == DM_STEP_FAIL) return false;
        if (step == DM_STEP_END) break;
    }
    return !d.macroTrailer || appendText(d, "\x1e\x04");
}

bool codewordsInRange(const int32_t *codewords, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (codewords[i] < 0 || codewords[i] > 255) return false;
    }
    return true;
}

} // namespace

StatusCode decodeDataCodewords(const int32_t *codewords, int32_t total, int32_t ecCount,
                               HeapArray<uint8_t> &output, int32_t &length, DmSymbolHeader *header) {
    output.reset();
    length = 0;
    if (header != nullptr) *header = DmSymbolHeader{};
    if (codewords == nullptr || ecCount < 0 || total <= ecCount) return STATUS_FAILED;
    const int32_t dataCount = total - ecCount;
    if (!codewordsInRange(codewords, dataCount)) return STATUS_FAILED;
    if (!output.allocate(DM_OUTPUT_CAPACITY)) return STATUS_NO_MEMORY;
    DmDecoder d{codewords, dataCount, 0, output.data, 0, false, false, 0, {}};
    if (!decodeAll(d)) {
        output.reset();
        return STATUS_FAILED;
    }
    length = d.length;
    if (header != nullptr) *header = d.header;
    return STATUS_OK;
}

} // namespace vyko
