/*
 * Feeds codeword streams to decodeDataCodewords and checks the status, the text and the symbol
 * header it gives back. Tables of cases go through runCases or runTriplets into decode(), which
 * appends error correction codewords, calls the decoder and checks the output buffer and length on
 * success and on failure. The encoding helpers build streams from the other direction. Pads and
 * Base 256 codewords depend on their 1-based position in the whole stream, so a stream has to be
 * built in order from its first codeword. The last tests cover the output capacity, bad arguments,
 * a failed allocation and random streams.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "matrix/datamatrix/dm_decode.h"

namespace vyko {
namespace {

using Codewords = std::vector<int32_t>;

// Result of one decode() call. `bytes` is empty after a failure, so only `status` tells a failed
// decode from an empty text.
struct Decoded {
    StatusCode status;
    std::string bytes;
};

// Decodes `data` followed by `ecCount` error correction codewords whose
// values would fail the decode if they were read as data.
Decoded decode(const Codewords &data, int32_t ecCount = 5) {
    Codewords all = data;
    all.insert(all.end(), ecCount, 254);
    HeapArray<uint8_t> output;
    // Starts at -1, a value no outcome may leave behind, so the checks below show that the call
    // sets the length on failure as well as on success.
    int32_t length = -1;
    const StatusCode status =
        decodeDataCodewords(all.data(), static_cast<int32_t>(all.size()), ecCount, output, length);
    // A failure must leave no buffer and length 0. The check sits here so that each failing case
    // that goes through decode() makes it too.
    if (status != STATUS_OK) {
        EXPECT_EQ(output.data, nullptr);
        EXPECT_EQ(length, 0);
        return {status, ""};
    }
    // The buffer has the full capacity however short the text is; `length` alone says how much of
    // it is text.
    EXPECT_EQ(output.count, static_cast<size_t>(DM_OUTPUT_CAPACITY));
    EXPECT_GE(length, 0);
    EXPECT_LE(length, DM_OUTPUT_CAPACITY);
    // The terminating zero is there only when the text leaves room for it. At length ==
    // DM_OUTPUT_CAPACITY the index would lie one past the buffer.
    if (length < DM_OUTPUT_CAPACITY) {
        EXPECT_EQ(output[length], 0);
    }
    // Built from pointer and length, because decoded text may hold zero bytes, at which a C string
    // would end.
    return {status, std::string(reinterpret_cast<const char *>(output.data), length)};
}

// Makes an expected string of exactly n bytes. A plain literal converted to std::string would stop
// at its first \0.
std::string text(const char *s, size_t n) { return std::string(s, n); }

// --- Encoding helpers written from the standard's encoder side ---

// Pad at 1-based position p: 129 + ((149 p) mod 253) + 1, less 254 above 254.
int32_t pad(int32_t position) {
    // Position 22: 149 * 22 = 3278, which leaves 242 modulo 253; 129 + 242 + 1 = 372 is above 254
    // and becomes 118. The results stay within 1 to 254, and 254 itself is kept.
    int32_t v = 129 + (149 * position) % 253 + 1;
    return v > 254 ? v - 254 : v;
}

// Appends pads up to `count` data codewords: the first is 129 itself.
Codewords padded(Codewords data, size_t count) {
    // Data that already has `count` codewords or more comes back unchanged. Each later pad takes
    // its position from the size before it is appended, plus one, so `data` must be the whole
    // stream and not a part of it.
    if (data.size() < count) data.push_back(129);
    while (data.size() < count) data.push_back(pad(static_cast<int32_t>(data.size()) + 1));
    return data;
}

// Base 256 codeword for `value` at 1-based position p.
int32_t randomize255(int32_t value, int32_t position) {
    // Value 0 at position 2: 298 modulo 255 is 43, plus 1 gives 44. Value 255 there gives 299,
    // which wraps to 43. A sum of 255 is kept and 256 becomes 0, so the result always fits a byte.
    const int32_t r = value + (149 * position) % 255 + 1;
    return r <= 255 ? r : r - 256;
}

// Appends a Base 256 field (latch, length, bytes) to `out`.
void appendBase256(Codewords &out, const std::vector<int> &bytes, bool lengthToEnd = false) {
    // The latch itself is not randomised; the length codewords and the bytes after it are.
    out.push_back(231);
    std::vector<int> field;
    const int n = static_cast<int>(bytes.size());
    // Length 0 means that the field takes the rest of the data, so nothing may be appended after
    // such a field.
    if (lengthToEnd) {
        field.push_back(0);
    } else if (n < 250) {
        field.push_back(n);
    } else {
        // Lengths from 250 take two codewords: 300 gives 300 / 250 + 249 = 250 and 300 % 250 = 50,
        // read back as (250 - 249) * 250 + 50. A first codeword of 249 or less is the length
        // itself.
        field.push_back(n / 250 + 249);
        field.push_back(n % 250);
    }
    field.insert(field.end(), bytes.begin(), bytes.end());
    // The size before the append, plus one, is the position of the codeword being written. It
    // counts everything already in `out`, so a field copied to another place in a stream would no
    // longer decode.
    for (int v : field) out.push_back(randomize255(v, static_cast<int32_t>(out.size()) + 1));
}

// One C40/Text/X12 codeword pair for three values.
void appendTriplet(Codewords &out, int a, int b, int c) {
    // 14, 15, 16 (ABC in C40) give 22400 + 600 + 16 + 1 = 23017, which is 89 * 256 + 233, so the
    // pair is 89 233. The added 1 keeps a valid pair from being 0 0. A first value of 40 gives at
    // least 64001, the pair 250 1, which the failing cases use.
    const int v = 1600 * a + 40 * b + c + 1;
    out.push_back(v / 256);
    out.push_back(v % 256);
}

// Three EDIFACT codewords for four 6-bit values.
void appendEdifact(Codewords &out, int a, int b, int c, int d) {
    // Each value must fit six bits or it would spill into its neighbour. 3, 46, 4, 46 (C.D.) pack
    // into 14 225 46, the first group of the zint symbol in the EDIFACT test.
    const int bits = (a << 18) | (b << 12) | (c << 6) | d;
    out.push_back(bits >> 16);
    out.push_back((bits >> 8) & 0xFF);
    out.push_back(bits & 0xFF);
}

// --- ASCII ---

struct Case {
    const char *name;
    Codewords data;
    std::string expected; // empty with fails = true
    bool fails = false;
};

// Runs each case with the default five error correction codewords. The checks are EXPECT, so one
// wrong case does not hide those after it, and the trace names the case that failed.
void runCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded got = decode(c.data);
        if (c.fails) {
            EXPECT_EQ(got.status, STATUS_FAILED);
        } else {
            EXPECT_EQ(got.status, STATUS_OK);
            EXPECT_EQ(got.bytes, c.expected);
        }
    }
}

// A character is its byte value plus 1, so 73 is H, and a digit pair is its number plus 130, so
// 142 is 12. A data backslash comes out doubled, which keeps it apart from the single one that
// starts an ECI designator.
TEST(DmDecodeAscii, CharactersDigitPairsAndBackslashes) {
    runCases({
        {"standard example 123456", {142, 164, 186}, "123456"},
        {"pair 142", {142}, "12"},
        {"pairs 00 and 99", {130, 229}, "0099"},
        {"characters", {73, 70, 77, 77, 80}, "HELLO"},
        {"byte 0 and byte 127", {1, 128}, text("\0\x7f", 2)},
        {"backslash doubled", {93}, "\\\\"},
        {"zint back\\slash\\\\",
         {99, 98, 100, 108, 93, 116, 109, 98, 116, 105, 93, 93},
         "back\\\\slash\\\\\\\\"},
    });
}

TEST(DmDecodeAscii, PadsMustFollowTheRandomisingToTheEnd) {
    EXPECT_EQ(pad(2), 175); // 129 + 298 mod 253 + 1
    EXPECT_EQ(decode(padded({67}, 8)).bytes, "B");
    EXPECT_EQ(decode(padded({67}, 2)).bytes, "B"); // only the unrandomised first pad
    EXPECT_EQ(decode(padded({}, 5)).status, STATUS_OK); // a symbol of pads alone is empty

    // Index 4 is position 5, where the randomised pad would be 115, so the plain 129 is wrong
    // there. In the stream after it, position 3 calls for 70 and holds 67.
    Codewords wrongPad = padded({67}, 6);
    wrongPad[4] = 129; // an unrandomised pad in a later position
    EXPECT_EQ(decode(wrongPad).status, STATUS_FAILED);
    EXPECT_EQ(decode({67, 129, 67}).status, STATUS_FAILED); // data after a pad

    // The zint 20 x 20 symbol below ends with its two pads 129 118.
    EXPECT_EQ(pad(22), 118);
}

// Upper shift adds 128 to the one character after it: 42 stands for byte 41, which becomes 169 or
// \xa9. What follows must be a single character, so a digit pair, a latch or the end of the data
// fails.
TEST(DmDecodeAscii, UpperShift) {
    runCases({
        {"upper shift", {235, 42}, "\xa9"},
        {"zint e-acute in UTF-8", {235, 68, 235, 42}, "\xc3\xa9"},
        {"upper shift of byte 127", {235, 128}, "\xff"},
        {"upper shift of a backslash is not doubled", {235, 93}, "\xdc"},
        {"upper shift at the very end", {66, 235}, "", true},
        {"upper shift of a digit pair", {235, 130}, "", true},
        {"upper shift of a latch", {235, 230}, "", true},
    });
}

// What FNC1 does depends on the characters written before it. At 0, 1 or 4 it is a leading one: it
// writes nothing and turns later ones into GS. At 2 or 3, with no leading one before, it is
// dropped. The literals are split after \x1d because a following A to F would be read as part of
// the hex escape.
TEST(DmDecodeAscii, Fnc1) {
    runCases({
        {"leading FNC1 not transmitted, later ones are GS", {232, 131, 232, 66}, "01\x1d" "A"},
        {"FNC1 after one letter is a leading one", {66, 232, 67, 232, 68}, "AB\x1d" "C"},
        {"FNC1 at output count 2 is not leading", {131, 232, 66, 232, 67}, "01AB"},
        {"FNC1 at output count 4 is leading", {66, 67, 68, 69, 232, 70, 232, 71}, "ABCDE\x1d" "F"},
        {"FNC1 at output count 3 without a leading one", {66, 67, 68, 232, 69}, "ABCD"},
        // zint: [01]09501101530003[17]140704[10]AB-123 in GS1 mode, whose
        // EDIFACT segment ends with an unlatch in the first value of a group.
        {"zint GS1",
         padded({232, 131, 139, 180, 141, 131, 183, 130, 133, 147, 144, 137, 134, 140, 240, 4, 43, 113, 124, 153}, 22),
         "0109501101530003171407041" "0AB-123"},
    });
}

// A macro codeword writes its header at once and puts RS and EOT after all the other text, even
// when there is none or when pads follow. It has to come before any data, so a second macro fails
// too.
TEST(DmDecodeAscii, Macros) {
    runCases({
        {"macro 05", {236, 66, 67}, "[)>\x1e" "05\x1d" "AB\x1e\x04"},
        {"macro 06", {237, 142}, "[)>\x1e" "06\x1d" "12\x1e\x04"},
        {"zint macro 05 with C40 and a pad",
         {236, 230, 89, 233, 109, 36, 254, 129},
         "[)>\x1e" "05\x1d" "ABCDEF\x1e\x04"},
        {"zint macro 06", {237, 142, 164, 186, 208}, "[)>\x1e" "06\x1d" "12345678\x1e\x04"},
        {"macro alone", {236}, "[)>\x1e" "05\x1d\x1e\x04"},
        {"macro after data", {66, 236}, "", true},
        {"macro after three characters", {66, 67, 68, 237, 69}, "", true},
        {"macro twice", {236, 236}, "", true},
    });
}

// A designator is written as one backslash and six digits. One codeword c gives c - 1. 131 11
// gives (131 - 128) * 254 + 10 + 127 = 899. 207 63 129 gives 15 * 64516 + 62 * 254 + 128 + 16383 =
// 999999, the largest allowed, so 130 in the last place fails.
TEST(DmDecodeAscii, Eci) {
    runCases({
        {"one codeword", {241, 4}, "\\000003"},
        {"zint ECI 26 then UTF-8", {241, 27, 66, 235, 68, 235, 42, 129}, "\\000026A\xc3\xa9"},
        {"zint ECI 899", {241, 131, 11, 2, 3, 235, 128, 129}, "\\000899\x01\x02\xff"},
        {"last one-codeword designator", {241, 127}, "\\000126"},
        {"first two-codeword designator", {241, 128, 1}, "\\000127"},
        {"last two-codeword designator", {241, 191, 254}, "\\016382"},
        {"first three-codeword designator", {241, 192, 1, 1}, "\\016383"},
        {"largest designator", {241, 207, 63, 129}, "\\999999"},
        {"ECI backslash not doubled, data backslash doubled", {241, 1, 93}, "\\000000\\\\"},
        {"designator above 999999", {241, 207, 63, 130}, "", true},
        {"designator codeword 0", {241, 0, 1, 1}, "", true},
        {"ECI at the very end", {66, 241}, "", true},
        {"two-codeword ECI cut short", {241, 130}, "", true},
        {"three-codeword ECI cut short", {241, 200, 5}, "", true},
    });
}

// Structured append and reader programming stand only in the first
// position; anywhere else (233 and 234 among these) they fail.
TEST(DmDecodeAscii, UnsupportedAndInvalidCodewordsFail) {
    // Each value stands between two valid characters, so it fails for what it is and not for being
    // cut short. 256, -1 and 1000 do not fit a byte.
    for (int32_t c : {0, 233, 234, 242, 243, 250, 253, 254, 255, 256, -1, 1000}) {
        EXPECT_EQ(decode({66, c, 67}).status, STATUS_FAILED) << c;
    }
    // A value out of range among the data fails even where it would be read
    // as Base 256 data; the error correction codewords are not looked at.
    Codewords base256;
    appendBase256(base256, {1, 2, 3});
    // Index 3 is the second byte of the field: the latch, the length and the first byte come
    // before it.
    base256[3] = 300;
    EXPECT_EQ(decode(base256).status, STATUS_FAILED);
}

// --- Structured append and reader programming ---

// Sequence indicator of position p of n: (p - 1) in the upper four bits,
// 17 - n in the lower four.
int32_t sequenceIndicator(int32_t position, int32_t count) { return (position - 1) << 4 | (17 - count); }

// Position 2 of 3 has the indicator 1 << 4 | 14 = 30. Lower bits of 0 would mean a count of 17,
// and 4 of 3 gives 62, whose position lies past its count; both fail. A valid header must also
// have both file id codewords within 1 to 254.
TEST(DmDecodeHeader, StructuredAppendAndReaderProgramming) {
    struct HeaderCase {
        const char *name;
        Codewords data;
        std::string expected;
        DmSymbolHeader header;
        // For a failing case `header` is not used; the loop below expects a default one instead.
        bool fails = false;
    };
    const HeaderCase cases[] = {
        {"zint --structapp=2,3,012034", {233, sequenceIndicator(2, 3), 12, 34, 73, 102, 109, 109, 112},
         "Hello", {false, 2, 3, {12, 34}}},
        {"last of sixteen", {233, sequenceIndicator(16, 16), 1, 254, 66}, "A", {false, 16, 16, {1, 254}}},
        {"first of two, no data", {233, sequenceIndicator(1, 2), 254, 1}, "", {false, 1, 2, {254, 1}}},
        {"macro after the header", {233, sequenceIndicator(1, 2), 5, 6, 236, 66},
         "[)>\x1e" "05\x1d" "A\x1e\x04", {false, 1, 2, {5, 6}}},
        {"FNC1 after the header", {233, sequenceIndicator(1, 2), 5, 6, 232, 66}, "A", {false, 1, 2, {5, 6}}},
        {"zint --init", {234, 37, 74}, "$I", {true, 0, 0, {0, 0}}},
        {"reader programming then digits", {234, 142, 129}, "12", {true, 0, 0, {0, 0}}},
        {"count 17", {233, 0, 1, 1, 66}, "", {}, true},
        {"position above the count", {233, sequenceIndicator(4, 3), 1, 1, 66}, "", {}, true},
        {"file id 0", {233, sequenceIndicator(1, 2), 0, 1, 66}, "", {}, true},
        {"file id 255", {233, sequenceIndicator(1, 2), 1, 255, 66}, "", {}, true},
        {"header cut short", {233, sequenceIndicator(1, 2), 1}, "", {}, true},
        {"structured append twice", {233, sequenceIndicator(1, 2), 1, 1, 233, sequenceIndicator(1, 2), 1, 1}, "", {},
         true},
        {"reader programming after structured append", {233, sequenceIndicator(1, 2), 1, 1, 234}, "", {}, true},
        {"structured append after reader programming", {234, 233, sequenceIndicator(1, 2), 1, 1}, "", {}, true},
        {"macro after reader programming", {234, 236, 66}, "", {}, true},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        Codewords all = c.data;
        all.insert(all.end(), 5, 254);
        HeapArray<uint8_t> output;
        int32_t length = 0;
        // Filled with values no case expects, so a field the call forgets to write shows up.
        DmSymbolHeader header{true, 9, 9, {9, 9}};
        const StatusCode status =
            decodeDataCodewords(all.data(), static_cast<int32_t>(all.size()), 5, output, length, &header);
        // A failed decode must give back a default header, even where a valid structured append
        // was read before the codeword that failed.
        const DmSymbolHeader expected = c.fails ? DmSymbolHeader{} : c.header;
        ASSERT_EQ(status, c.fails ? STATUS_FAILED : STATUS_OK);
        // After a failure there is no buffer, so the length is taken as 0 and nothing is read
        // through the null pointer.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(output.data), output.data ? length : 0), c.expected);
        EXPECT_EQ(header.readerProgramming, expected.readerProgramming);
        EXPECT_EQ(header.sequenceIndex, expected.sequenceIndex);
        EXPECT_EQ(header.sequenceCount, expected.sequenceCount);
        EXPECT_EQ(header.fileId[0], expected.fileId[0]);
        EXPECT_EQ(header.fileId[1], expected.fileId[1]);
    }
}

// --- C40 and Text ---

TEST(DmDecodeC40Text, ZintSymbols) {
    runCases({
        {"standard example AIMAIMAIM", {230, 91, 11, 91, 11, 91, 11, 254}, "AIMAIMAIM"},
        {"zint alphabet",
         {66, 67, 230, 102, 187, 121, 246, 141, 49, 160, 108, 179, 167, 198, 226, 218, 29, 237, 88, 254, 129, 118},
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        // Shift 2, upper shift, then "I": the 128 is added to the next character.
        {"zint C40 with E-acute",
         {66, 67, 230, 102, 187, 121, 246, 141, 49, 156, 135, 141, 172, 179, 167, 198, 226, 218, 29, 237, 88, 254},
         "ABCDEFGHIJKL\xc9MNOPQRSTUVWXYZ"},
        {"zint Text with E-acute",
         {239, 89, 233, 109, 36, 128, 95, 147, 154, 10, 243, 60, 108, 179, 167, 198, 226, 218, 29, 237, 88, 254},
         "abcdefghijkl\xc9mnopqrstuvwxyz"},
        {"zint Text then ASCII",
         {239, 89, 233, 109, 36, 128, 95, 147, 154, 166, 213, 254, 113, 114, 93, 93},
         "abcdefghijklmnopq\\\\\\\\"},
    });
}

struct TripletCase {
    const char *name;
    int latch;
    std::vector<int> values; // multiple of three
    std::string expected;
    bool fails = false;
};

// Puts the latch, the packed values, an unlatch and an ASCII A into one stream. `expected` in the
// cases leaves out that final A.
void runTriplets(const std::vector<TripletCase> &cases) {
    for (const TripletCase &c : cases) {
        SCOPED_TRACE(c.name);
        Codewords data = {c.latch};
        // One or two values left over at the end would be dropped without notice, so each case
        // fills its last triplet, often with 3, the space.
        for (size_t i = 0; i + 2 < c.values.size(); i += 3) appendTriplet(data, c.values[i], c.values[i + 1], c.values[i + 2]);
        data.push_back(254);
        data.push_back(66); // ASCII after the unlatch
        const Decoded got = decode(data);
        if (c.fails) {
            EXPECT_EQ(got.status, STATUS_FAILED);
        } else {
            EXPECT_EQ(got.status, STATUS_OK);
            // The final A shows that the decoder is back in ASCII and that no shift is carried
            // over: an upper shift still pending would make it \xc1.
            EXPECT_EQ(got.bytes, c.expected + "A");
        }
    }
}

// In C40 and Text the values 0, 1 and 2 select a shift set for the next value only. In set 2, 27
// is FNC1 and 30 is the upper shift, which waits through a further shift: 1, 30, 0, 1 gives byte 1
// + 128 = \x81.
TEST(DmDecodeC40Text, ShiftsSelectOneValue) {
    constexpr int C40 = 230, TEXT = 239;
    runTriplets({
        {"C40 basic set", C40, {3, 4, 13, 14, 39, 3}, " 09AZ "},
        {"Text basic set", TEXT, {3, 4, 13, 14, 39, 3}, " 09az "},
        {"shift 1 control bytes", C40, {0, 0, 0, 31, 0, 13}, text("\0\x1f\r", 3)},
        {"shift 2 punctuation", C40, {1, 0, 1, 14, 1, 15, 1, 21, 1, 22, 1, 23, 1, 26, 3}, "!/:@[\\\\_ "},
        {"C40 shift 3 lower case", C40, {2, 0, 2, 1, 2, 26, 2, 27, 2, 31, 3, 3}, "`az{\x7f  "},
        {"Text shift 3 upper case", TEXT, {2, 0, 2, 1, 2, 26, 2, 27, 2, 31, 3, 3}, "`AZ{\x7f  "},
        {"shift applies to one value only", C40, {2, 1, 14}, "aA"},
        {"upper shift on a shifted character", C40, {1, 30, 0, 1, 14, 3}, "\x81" "A "},
        {"upper shift on a basic character", TEXT, {1, 30, 14}, "\xe1"},
        {"upper shift on a backslash is not doubled", C40, {1, 30, 1, 23, 3, 3}, "\xdc  "},
        {"pending shift at the segment end is dropped", C40, {3, 3, 1}, "  "},
        {"pending upper shift at the segment end is dropped", C40, {3, 1, 30}, " "},
        {"leading FNC1 in C40, later ones GS", C40, {1, 27, 14, 1, 27, 15}, "A\x1d" "B"},
        {"shift 1 value 32", C40, {0, 32, 3}, "", true},
        {"shift 2 value 28", C40, {1, 28, 3}, "", true},
        {"shift 2 value 29", TEXT, {1, 29, 3}, "", true},
        {"shift 2 value 31", C40, {1, 31, 3}, "", true},
        {"shift 3 value 32", TEXT, {2, 32, 3}, "", true},
        {"upper shift twice", C40, {1, 30, 1, 30, 14, 3}, "", true},
        {"upper shift on FNC1", C40, {1, 30, 1, 27, 14, 3}, "", true},
    });
}

TEST(DmDecodeC40Text, SegmentEnds) {
    // The stream 230 89 233, which is ABC without an unlatch. The lambdas below append to copies,
    // so the cases do not affect each other.
    Codewords c40 = {230};
    appendTriplet(c40, 14, 15, 16);
    // Pairs are read while two codewords are left; a single last one is ASCII, so 68 is C, and 254
    // there is the unlatch. The pair 0 1 is three zero values: shift 1, its character 0, and a
    // shift with nothing after it, which leaves one zero byte.
    runCases({
        {"lone last codeword after C40 is ASCII", [&] { Codewords d = c40; d.push_back(68); return d; }(), "ABCC"},
        {"C40 to the end of the data", c40, "ABC"},
        {"C40 latch as the last codeword", {66, 230}, "A"},
        {"Text latch then lone codeword", {239, 66}, "A"},
        {"X12 latch then lone codeword", {238, 66}, "A"},
        {"unlatch right after the latch", {230, 254, 66}, "A"},
        {"unlatch as the very last codeword", [&] { Codewords d = c40; d.push_back(254); return d; }(), "ABC"},
        {"pad right after the unlatch", padded([&] { Codewords d = c40; d.push_back(254); return d; }(), 8), "ABC"},
        {"pair value 64000 and above", {230, 250, 1, 66}, "", true},
        {"pair of two zero codewords", {230, 0, 0}, "", true},
        {"pair 0 then 1 is three zero values", {230, 0, 1}, text("\0", 1)},
    });
}

// --- ANSI X12 ---

TEST(DmDecodeX12, ValuesAndZintSymbol) {
    // X12 has no shifts: 0, 1 and 2 are the characters CR, * and > themselves.
    constexpr int X12 = 238;
    runTriplets({
        {"X12 set", X12, {0, 1, 2, 3, 4, 13, 14, 39, 3}, "\r*> 09AZ "},
        {"first value of 40", X12, {40, 0, 0}, "", true},
    });
    // Built by hand because runTriplets adds an unlatch, and here ASCII has to resume without one.
    Codewords data = {238};
    appendTriplet(data, 14, 15, 16);
    data.push_back(66); // lone codeword read as ASCII
    EXPECT_EQ(decode(data).bytes, "ABCA");
}

// --- EDIFACT ---

TEST(DmDecodeEdifact, GroupsAndUnlatch) {
    // Values below 31 stand for the byte 64 higher, so 28 is the backslash, and 32 to 63 stand for
    // themselves. The unlatch 31 fills the fourth place of the second group, so ASCII starts right
    // after that group.
    Codewords allValues = {240};
    appendEdifact(allValues, 0, 28, 30, 32); // @ \ ^ space
    appendEdifact(allValues, 33, 49, 63, 31);
    allValues.push_back(66);

    Codewords firstValueUnlatch = {240};
    // The group packs to 124 0 0. Both zero codewords have to be passed over, since 0 fails as
    // ASCII, yet in the case 124 66 67 below the text goes on right after the 124.
    appendEdifact(firstValueUnlatch, 31, 0, 0, 0); // the group's other bits are padding
    firstValueUnlatch.push_back(66);

    runCases({
        {"zint .A.C.D.E.F.G.H.I.J.K.L.M.Nabcdef",
         {47, 66, 47, 240, 14, 225, 46, 22, 225, 174, 30, 226, 46, 38, 226, 174, 46, 227, 46, 54, 227, 159,
          98, 99, 100, 101, 102, 103, 129, 45},
         ".A.C.D.E.F.G.H.I.J.K.L.M.Nabcdef"},
        {"zint 13 at signs and ab",
         {65, 65, 240, 0, 0, 0, 0, 0, 0, 0, 0, 31, 98, 99, 129, 237},
         "@@@@@@@@@@@@@ab"},
        // Two codewords left after the last group are ASCII without an unlatch.
        {"zint ABC>*0123456789XYZ*>",
         {66, 67, 68, 63, 43, 131, 153, 175, 197, 219, 240, 97, 150, 170, 63, 129},
         "ABC>*0123456789XYZ*>"},
        {"every range of the table", allValues, "@\\\\^ !1?A"},
        {"unlatch as first value of a zero-padded group", firstValueUnlatch, "A"},
        // The unlatch in the first value sits in the group's first codeword;
        // ASCII resumes with the next one.
        {"unlatch in the first codeword, ASCII follows", {240, 31 << 2, 66, 67}, "AB"},
        // A then the unlatch fill twelve bits: two codewords.
        {"unlatch in the second codeword, ASCII follows", {240, 0x05, 0xF0, 67, 68}, "ABC"},
        {"fewer than three codewords are ASCII", {240, 66, 67}, "AB"},
        {"EDIFACT latch as the last codeword", {66, 240}, "A"},
    });
}

// --- Base 256 ---

TEST(DmDecodeBase256, LengthForms) {
    EXPECT_EQ(randomize255(0, 2), 44); // zint "ééé" below: length 0 at position 2

    std::vector<int> bytes300;
    std::string expected300;
    // 7 is odd, so the first 256 steps reach each byte value once. The backslash, 92, comes at k =
    // 196 and not again, which makes the expected text 301 bytes long.
    for (int k = 0; k < 300; ++k) {
        const int b = (k * 7) & 0xFF;
        bytes300.push_back(b);
        expected300 += static_cast<char>(b);
        if (b == '\\') expected300 += '\\';
    }
    ASSERT_NE(expected300.size(), 300u); // the field holds a backslash
    // The leading 66 moves the field to position 2, so its randomising does not start at the first
    // codeword. The 90 after it comes out as Y only if the two-codeword length was read as exactly
    // 300.
    Codewords longForm = {66};
    appendBase256(longForm, bytes300);
    longForm.push_back(90);

    Codewords shortForm;
    appendBase256(shortForm, {0, 92, 200, 255, 1});
    shortForm.push_back(66);

    // The rest ends with the data codewords. If the decoder ran on into the five error correction
    // codewords, five more bytes would follow the three.
    Codewords toEnd = {66};
    appendBase256(toEnd, {10, 20, 30}, true);

    Codewords empty;
    appendBase256(empty, {}, true);

    // 249 is the longest length that fits one codeword. Base 256 holds plain byte values, so 65 is
    // A here, where ASCII would need 66.
    Codewords max249;
    appendBase256(max249, std::vector<int>(249, 65));

    runCases({
        {"zint e-acute three times, length 0", {231, 44, 132, 0, 175, 43, 219, 86}, "\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"zint mixed", {98, 231, 209, 26, 149, 69, 193, 15, 166, 60, 49, 173, 255, 242, 109, 29, 152, 72, 196},
         "a\xc3\xa9\xc3\xa9" "bcd\xc3\xa9" "f\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"short form, ASCII after the field", shortForm, text("\0\\\\\xc8\xff\x01" "A", 7)},
        {"long form", longForm, "A" + expected300 + "Y"},
        {"length 0 takes the rest", toEnd, "A\x0a\x14\x1e"},
        {"length 0 with nothing left", empty, ""},
        {"length 249", max249, std::string(249, 'A')},
    });
}

TEST(DmDecodeBase256, TruncatedFieldsFail) {
    Codewords pastEnd;
    // The length says four and three bytes are left. Error correction codewords follow in the
    // array, and the field must not be completed from them.
    appendBase256(pastEnd, {1, 2, 3, 4});
    pastEnd.pop_back();

    Codewords longCut;
    appendBase256(longCut, std::vector<int>(300, 1));
    // The codeword left undoes to 250, which calls for a second length codeword.
    longCut.resize(2); // latch and first length codeword only

    // 255 and 249 are the largest first and second length values: (255 - 249) * 250 + 249 = 1749.
    Codewords hugeLength = {231, randomize255(255, 2), randomize255(249, 3), 1, 2};

    runCases({
        {"field runs past the data", pastEnd, "", true},
        {"latch as the last codeword", {66, 231}, "", true},
        {"second length codeword missing", longCut, "", true},
        {"length 1749 in a short stream", hugeLength, "", true},
    });
}

// --- Buffer limits, arguments and hostile streams ---

// The largest symbol's data decodes whole in its longest expansions; more
// codewords than any symbol holds, whose text would not fit, fail whole.
TEST(DmDecodeLimits, TheLargestSymbolsLongestTextsFitAndMoreFails) {
    Codewords ecis;
    for (int k = 0; k < DM_MAX_DATA_CODEWORDS / 2; ++k) ecis.insert(ecis.end(), {241, 1});
    // The macro takes the first codeword and each 229 after it gives 99, so the text is 7 header
    // bytes, two digits for each other codeword and 2 trailer bytes.
    Codewords macroDigits(static_cast<size_t>(DM_MAX_DATA_CODEWORDS), 229);
    macroDigits[0] = 236;
    Codewords edifactBackslashes = {240};
    while (edifactBackslashes.size() + 3 <= static_cast<size_t>(DM_MAX_DATA_CODEWORDS))
        edifactBackslashes.insert(edifactBackslashes.end(), {0x71, 0xc7, 0x1c}); // four values 28: backslashes
    // The lengths are written out for 1558 data codewords, so they have to change along with
    // DM_MAX_DATA_CODEWORDS. The ECI case is the longest: 779 designators of 7 characters, 5453
    // bytes.
    const struct {
        const char *name;
        Codewords data;
        size_t length;
    } fitting[] = {
        {"ECI designators", ecis, 7u * 779},
        {"backslashes", Codewords(static_cast<size_t>(DM_MAX_DATA_CODEWORDS), 93), 2u * 1558},
        {"digits behind a macro", macroDigits, 7u + 2 * 1557 + 2},
        {"EDIFACT backslashes", edifactBackslashes, 8u * 519},
    };
    for (const auto &c : fitting) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.data.size(), static_cast<size_t>(DM_MAX_DATA_CODEWORDS));
        const Decoded d = decode(c.data);
        EXPECT_EQ(d.status, STATUS_OK);
        EXPECT_EQ(d.bytes.size(), c.length);
    }
    // Two codewords give seven characters, so a stream with as many codewords as the buffer has
    // bytes calls for about three and a half times its capacity.
    Codewords tooMany;
    while (tooMany.size() < static_cast<size_t>(DM_OUTPUT_CAPACITY)) tooMany.insert(tooMany.end(), {241, 1});
    EXPECT_EQ(decode(tooMany).status, STATUS_FAILED);
}

TEST(DmDecodeLimits, BadArgumentsAndAllocationFailure) {
    HeapArray<uint8_t> output;
    // Any value but 0 would do: the length check after the four refused calls needs to see it
    // cleared.
    int32_t length = 7;
    const Codewords data = {66, 67, 1, 2, 3};
    // In turn: no codewords, nothing but error correction codewords, a negative number of them,
    // and an empty stream.
    EXPECT_EQ(decodeDataCodewords(nullptr, 5, 3, output, length), STATUS_FAILED);
    EXPECT_EQ(decodeDataCodewords(data.data(), 5, 5, output, length), STATUS_FAILED);
    EXPECT_EQ(decodeDataCodewords(data.data(), 5, -1, output, length), STATUS_FAILED);
    EXPECT_EQ(decodeDataCodewords(data.data(), 0, 0, output, length), STATUS_FAILED);
    EXPECT_EQ(length, 0);

    // `output` is filled on purpose, so that the failing call below starts with a buffer it has to
    // give up.
    ASSERT_EQ(decodeDataCodewords(data.data(), 5, 3, output, length), STATUS_OK);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(output.data), 2), "AB");

    // The buffer of the earlier result is released by the next call.
    const long live = allocationsLive() - 1;
    setAllocationFailure(1);
    EXPECT_EQ(decodeDataCodewords(data.data(), 5, 3, output, length), STATUS_NO_MEMORY);
    // Switched off straight after the call under test, so the setting does not reach allocations
    // made later.
    setAllocationFailure(0);
    EXPECT_EQ(output.data, nullptr);
    EXPECT_EQ(length, 0);
    // One fewer than after the successful call: the old buffer is gone and the failed call has
    // left nothing in its place.
    EXPECT_EQ(allocationsLive(), live);
}

// Random streams, weighted towards latches and codewords with operands, must
// each give a status; decode() checks the length and the terminating zero.
TEST(DmDecodeLimits, RandomStreamsGiveAStatus) {
    // A fixed seed gives the same streams on each run, so a failing round can be repeated.
    std::mt19937 random(2024);
    const int32_t special[] = {129, 230, 231, 232, 235, 236, 238, 239, 240, 241, 254, 0, 255};
    int ok = 0;
    for (int round = 0; round < 20000; ++round) {
        Codewords data(1 + random() % 40);
        for (int32_t &c : data) {
            c = (random() % 3 == 0) ? special[random() % (sizeof special / sizeof special[0])]
                                    : static_cast<int32_t>(random() % 256);
        }
        // With 0 to 3 error correction codewords the data may reach the very end of the array,
        // where a read past the data would also be a read past the vector.
        const Decoded got = decode(data, static_cast<int32_t>(random() % 4));
        ASSERT_TRUE(got.status == STATUS_OK || got.status == STATUS_FAILED);
        ok += got.status == STATUS_OK;
    }
    // Guards the test itself: if every stream failed, the checks on a successful decode would
    // never run.
    EXPECT_GT(ok, 0);
}

} // namespace
} // namespace vyko
