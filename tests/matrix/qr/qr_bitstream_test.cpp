#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "matrix/qr/qr_bitstream.h"
#include "qr_test_encoder.h"

namespace vyko {
namespace {

using namespace test::qr;

struct Decoded {
    StatusCode status;
    std::string data;
    int32_t modifier;
};

// Decodes a stream into a buffer of capacity + 1 bytes; the data must be
// followed by a zero byte.
Decoded decode(const BitString &stream, int32_t capacity = 100, int32_t version = 1, int32_t startBit = 0) {
    HeapArray<uint8_t> buffer;
    EXPECT_TRUE(buffer.allocate(static_cast<size_t>(capacity) + 1));
    QrBitstreamResult result{};
    const StatusCode status =
        decodeQrBitstream(capacity, startBit, version, stream.bits.data(), stream.size(), buffer, result);
    Decoded out{status, {}, result.modifier};
    if (status == STATUS_OK) {
        out.data.assign(reinterpret_cast<const char *>(buffer.data), static_cast<size_t>(result.length));
        EXPECT_EQ(buffer.data[result.length], 0);
        EXPECT_LT(static_cast<size_t>(result.length), buffer.count);
    }
    return out;
}

Decoded decodeText(const std::string &binaryDigits, int32_t capacity = 100, int32_t version = 1) {
    BitString s;
    s.addText(binaryDigits);
    return decode(s, capacity, version);
}

BitString terminated(BitString s) {
    s.add(0, 4);
    return s;
}

// ---- Segments -----------------------------------------------------------------

TEST(QrBitstreamSegments, TheStandardsNumericAndAlphanumericExamples) {
    // 01234567: groups 012 and 345 in 10 bits, then 67 in 7 bits.
    Decoded numeric = decodeText("0001 0000001000 0000001100 0101011001 1000011 0000");
    EXPECT_EQ(numeric.status, STATUS_OK);
    EXPECT_EQ(numeric.data, "01234567");
    EXPECT_EQ(numeric.modifier, 1);
    // AC-42: pairs AC and -4 in 11 bits, then 2 in 6 bits.
    Decoded alphanumeric = decodeText("0010 000000101 00111001110 11100111001 000010 0000");
    EXPECT_EQ(alphanumeric.data, "AC-42");
}

TEST(QrBitstreamSegments, NumericGroupsOfThreeTwoAndOneDigitsKeepLeadingZeros) {
    const struct {
        const char *digits;
    } CASES[] = {{"007"}, {"05"}, {"0"}, {"9"}, {"999"}, {"99"}, {"1000000"}, {"0000"}, {"12345678901234567890"}};
    for (const auto &c : CASES) EXPECT_EQ(decode(terminated(numericSegment(1, c.digits))).data, c.digits);
}

TEST(QrBitstreamSegments, NumericGroupsAboveTheirRangeEndTheDataBeforeTheSegment) {
    for (const char *group : {"1111101000", "1111111111"}) { // 10-bit groups 1000 and 1023
        BitString s = numericSegment(1, "42");
        s.add(1, 4).add(3, 10).addText(group);
        EXPECT_EQ(decode(terminated(s)).data, "42") << group;
    }
    BitString two = numericSegment(1, "42");
    two.add(1, 4).add(5, 10).add(123, 10).add(100, 7); // 7-bit remainder 100
    EXPECT_EQ(decode(terminated(two)).data, "42");
    BitString one = numericSegment(1, "42");
    one.add(1, 4).add(1, 10).add(10, 4); // 4-bit remainder 10
    EXPECT_EQ(decode(terminated(one)).data, "42");
    BitString alone;
    alone.add(1, 4).add(3, 10).add(1000, 10);
    EXPECT_EQ(decode(terminated(alone)).status, STATUS_FAILED);
}

TEST(QrBitstreamSegments, AlphanumericCoversTheWholeSet) {
    const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    EXPECT_EQ(decode(terminated(alphanumericSegment(1, set))).data, set);
    EXPECT_EQ(decode(terminated(alphanumericSegment(1, "Z"))).data, "Z");
}

TEST(QrBitstreamSegments, ByteDataKeepsZeroBytesAndBackslashes) {
    const std::string bytes("a\0b\\\xff", 5);
    Decoded d = decode(terminated(byteSegment(1, bytes)));
    EXPECT_EQ(d.data, bytes);
    EXPECT_EQ(d.modifier, 1);
}

TEST(QrBitstreamSegments, KanjiBecomesShiftJisAndReportsEci) {
    // 13-bit values 0 and the standard's examples 0x935F and 0xE4AA.
    BitString s;
    s.add(8, 4).add(3, 8).add(0, 13).add(0x12 * 0xc0 + 0x1f, 13).add(0x23 * 0xc0 + 0x6a, 13);
    Decoded d = decode(terminated(s));
    EXPECT_EQ(d.status, STATUS_OK);
    EXPECT_EQ(d.data, std::string("]Q2\x81\x40\x93\x5f\xe4\xaa", 9));
    EXPECT_EQ(d.modifier, 2);
}

TEST(QrBitstreamSegments, EciDesignatorsOfOneTwoAndThreeBytes) {
    const struct {
        const char *bits;
        const char *escape;
    } CASES[] = {
        {"00011010", "\\000026"},
        {"10000011 11101000", "\\001000"},                // 1000
        {"11000001 10000110 10100000", "\\100000"},       // 100000
        {"11001111 01000010 00111111", "\\999999"},       // 999999
    };
    for (const auto &c : CASES) {
        BitString s;
        s.add(7, 4).addText(c.bits).add(byteSegment(1, "x"));
        Decoded d = decode(terminated(s));
        EXPECT_EQ(d.data, std::string("]Q2") + c.escape + "x") << c.bits;
        EXPECT_EQ(d.modifier, 2);
    }
}

TEST(QrBitstreamSegments, InvalidEciDesignatorsEndTheData) {
    for (const char *bits : {"11100000 00000000 00000000", "11001111 01000010 01000000"}) { // 111xxxxx, 1000000
        BitString s = byteSegment(1, "ok");
        s.add(7, 4).addText(bits).add(byteSegment(1, "lost"));
        Decoded d = decode(terminated(s));
        EXPECT_EQ(d.data, "ok") << bits;
        EXPECT_EQ(d.modifier, 1);
    }
}

TEST(QrBitstreamSegments, Fnc1AndEciGiveTheIdentifierDigits) {
    const struct {
        const char *prefix;
        const char *expected;
        int modifier;
    } CASES[] = {
        {"0101", "]Q301", 3},                         // FNC1 first
        {"0101 0111 00000011", "]Q4\\00000301", 4},   // FNC1 first, ECI 3
        {"1001 00100101", "]Q53701", 5},              // FNC1 second, indicator 37
        {"1001 11111111", "]Q525501", 5},             // indicator 255
        {"0111 00000011 1001 00000000", "]Q60\\00000301", 6},
    };
    for (const auto &c : CASES) {
        BitString s;
        s.addText(c.prefix).add(numericSegment(1, "01"));
        Decoded d = decode(terminated(s));
        EXPECT_EQ(d.data, c.expected) << c.prefix;
        EXPECT_EQ(d.modifier, c.modifier);
    }
}

TEST(QrBitstreamSegments, StructuredAppendHeaderIsSkipped) {
    BitString s;
    s.add(3, 4).add(0x0123, 16).add(alphanumericSegment(1, "PART"));
    EXPECT_EQ(decode(terminated(s)).data, "PART");
}

TEST(QrBitstreamSegments, SystemEscapes) {
    BitString only;
    only.add(0xf, 4);
    only.add(0, 8); // room after the indicator
    Decoded d = decode(only);
    EXPECT_EQ(d.data, "\\799998");
    EXPECT_EQ(d.modifier, 1);
    BitString withEci;
    withEci.add(0xe, 4).add(3, 8).add(byteSegment(1, "z"));
    Decoded e = decode(terminated(withEci));
    EXPECT_EQ(e.data, "]Q2\\799997\\000003z");
}

TEST(QrBitstreamSegments, CountLengthsFollowTheVersion) {
    const std::string digits = "314159";
    for (int version : {1, 9, 10, 26, 27, 40}) {
        EXPECT_EQ(decode(terminated(numericSegment(version, digits)), 100, version).data, digits) << version;
        EXPECT_EQ(decode(terminated(alphanumericSegment(version, "PI")), 100, version).data, "PI") << version;
        EXPECT_EQ(decode(terminated(byteSegment(version, "pi")), 100, version).data, "pi") << version;
    }
    // A version 10 byte count has 16 bits: read with version 9's 8 bits it
    // is a count of 0 and the data goes astray.
    EXPECT_NE(decode(terminated(byteSegment(10, "pi")), 100, 9).data, "pi");
}

TEST(QrBitstreamSegments, Model1StreamsStartAtBit4) {
    BitString s;
    s.add(0xa, 4).add(alphanumericSegment(1, "M1")); // four unused bits first
    EXPECT_EQ(decode(terminated(s), 100, 1, 4).data, "M1");
}

// ---- Ends and limits -------------------------------------------------------------

TEST(QrBitstreamEnds, TerminatorAndPaddingEndTheData) {
    BitString s = alphanumericSegment(1, "END");
    std::vector<uint8_t> codewords = padToCodewords(s, 19, 0);
    BitString padded;
    for (uint8_t c : codewords) padded.add(c, 8);
    EXPECT_EQ(decode(padded).data, "END");
    BitString noTerminator = alphanumericSegment(1, "END"); // stream ends exactly
    EXPECT_EQ(decode(noTerminator).data, "END");
}

TEST(QrBitstreamEnds, StreamsThatWriteNothingFail) {
    for (const char *bits : {"0000 0000", "0101 0000 0000", "0011 0000000000000000 0000", "0110 11111111",
                             "1010 0000", "1001"}) {
        EXPECT_EQ(decodeText(bits).status, STATUS_FAILED) << bits;
    }
    EXPECT_EQ(decodeText("").status, STATUS_FAILED);
    EXPECT_EQ(decodeText("0001").status, STATUS_FAILED); // start + 4 reaches the bit count
}

TEST(QrBitstreamEnds, TruncatedSegmentsKeepWhatCameBefore) {
    BitString before = alphanumericSegment(1, "OK");
    const struct {
        BitString segment;
    } CASES[] = {{numericSegment(1, "123456")}, {alphanumericSegment(1, "ABCD")}, {byteSegment(1, "bytes")}};
    for (const auto &c : CASES) {
        for (int cut = 1; cut < c.segment.size(); ++cut) {
            BitString s = before;
            s.bits.insert(s.bits.end(), c.segment.bits.begin(), c.segment.bits.begin() + cut);
            Decoded d = decode(s);
            EXPECT_EQ(d.status, STATUS_OK);
            EXPECT_EQ(d.data, "OK") << "cut " << cut;
        }
    }
    BitString kanji;
    kanji.add(8, 4).add(2, 8).add(0, 13).add(1, 5); // second character cut
    EXPECT_EQ(decode(kanji).status, STATUS_FAILED);
    BitString eci = byteSegment(1, "e");
    eci.add(7, 4).add(0x83, 8); // two-byte designator, second byte missing
    EXPECT_EQ(decode(eci).data, "e");
}

// A reserved mode indicator is data this reader cannot read (a miscorrected
// stream, or another standard's mode such as Hanzi): what came before it is a
// part, so the decode fails.
TEST(QrBitstreamEnds, ReservedModesFailTheDecode) {
    for (int mode : {0b0110, 0b1010, 0b1011, 0b1100, 0b1101}) {
        BitString s = alphanumericSegment(1, "OK");
        s.add(static_cast<uint32_t>(mode), 4).add(0x41, 8).add(0, 4);
        EXPECT_EQ(decode(s).status, STATUS_FAILED) << mode;
    }
}

// Data that does not fit the capacity fails the decode: what was read
// before it is only a part of the data, never a success. Each stream is
// tried with exactly the room it needs and with one byte less.
TEST(QrBitstreamEnds, DataThatDoesNotFitFailsWhole) {
    BitString digits = numericSegment(1, "12");
    digits.add(numericSegment(1, "34567"));
    BitString kanji;
    kanji.add(8, 4).add(1, 8).add(5, 13);
    BitString eci;
    eci.add(7, 4).add(9, 8);
    BitString eciThenBytes = eci;
    eciThenBytes.add(byteSegment(1, "abc"));
    BitString eciThenKanji = eci;
    eciThenKanji.add(kanji);
    BitString escape;
    escape.add(0xf, 4);
    BitString escapeWithDesignator;
    escapeWithDesignator.add(0xe, 4).add(26, 8);
    const struct {
        const char *name;
        BitString stream;
        int32_t room;
        std::string whole;
    } cases[] = {
        {"two numeric segments", digits, 7, "1234567"},
        {"bytes", byteSegment(1, "abcdef"), 6, "abcdef"},
        {"Kanji", kanji, 2, std::string("]Q2\x81\x45")},
        {"ECI designator", eci, 7, "]Q2\\000009"},
        {"ECI and bytes", eciThenBytes, 10, "]Q2\\000009abc"},
        {"ECI and Kanji", eciThenKanji, 9, std::string("]Q2\\000009\x81\x45")},
        {"escape", escape, 7, "\\799998"},
        {"escape and designator", escapeWithDesignator, 14, "]Q2\\799997\\000026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BitString stream = terminated(c.stream);
        EXPECT_EQ(decode(stream, c.room).data, c.whole);
        EXPECT_EQ(decode(stream, c.room - 1).status, STATUS_FAILED);
    }
}

// qrOutputCapacity holds the worst case: a whole symbol of escapes, each
// seven bytes for four bits, and of ECI designators, seven for twelve.
TEST(QrBitstreamEnds, TheWorstCaseCapacityHoldsEveryStream) {
    const int32_t bits = 3706 * 8; // the data codewords of version 40-L
    auto filled = [&](const BitString &unit) {
        BitString s;
        int32_t units = 0;
        for (; s.size() + unit.size() + 4 <= bits; ++units) s.add(unit);
        while (s.size() < bits) s.add(0, 1); // terminator and padding
        return std::make_pair(s, units);
    };
    BitString escape, designator;
    escape.add(0xf, 4);
    designator.add(7, 4).add(3, 8);
    const auto [escapes, escapeCount] = filled(escape);
    const Decoded all = decode(escapes, qrOutputCapacity(bits));
    ASSERT_EQ(all.status, STATUS_OK);
    EXPECT_EQ(all.data.size(), 7u * static_cast<size_t>(escapeCount));
    const auto [designators, designatorCount] = filled(designator);
    const Decoded eci = decode(designators, qrOutputCapacity(bits));
    ASSERT_EQ(eci.status, STATUS_OK);
    EXPECT_EQ(eci.data.size(), 3u + 7u * static_cast<size_t>(designatorCount));
    EXPECT_EQ(qrOutputCapacity(0), 0);
    EXPECT_GT(qrOutputCapacity(INT32_MAX), 0);
}

// A data run that fills the capacity exactly still gets its identifier: the
// identifier lives in a buffer of its own size.
TEST(QrBitstreamEnds, IdentifierFitsEvenWhenTheDataFillsTheCapacity) {
    BitString s;
    s.add(9, 4).add(255, 8).add(byteSegment(1, "0123456789"));
    Decoded d = decode(terminated(s), 10);
    EXPECT_EQ(d.data, "]Q52550123456789");
}

TEST(QrBitstreamEnds, IdentifierAllocationFailureIsReported) {
    BitString s;
    s.add(5, 4).add(numericSegment(1, "1"));
    HeapArray<uint8_t> buffer;
    ASSERT_TRUE(buffer.allocate(11));
    QrBitstreamResult result{};
    setAllocationFailure(1);
    const StatusCode status = decodeQrBitstream(10, 0, 1, s.bits.data(), s.size(), buffer, result);
    setAllocationFailure(0);
    EXPECT_EQ(status, STATUS_NO_MEMORY);
    EXPECT_EQ(buffer.data[0], '1');
}

TEST(QrBitstreamEnds, BadArgumentsFail) {
    BitString s = numericSegment(1, "1");
    HeapArray<uint8_t> empty;
    QrBitstreamResult result{};
    EXPECT_EQ(decodeQrBitstream(10, 0, 1, s.bits.data(), s.size(), empty, result), STATUS_FAILED);
    HeapArray<uint8_t> small;
    ASSERT_TRUE(small.allocate(3));
    // A buffer smaller than capacity + 1 limits the capacity to its size - 1.
    BitString digits = numericSegment(1, "12345");
    EXPECT_EQ(decodeQrBitstream(10, 0, 1, digits.bits.data(), digits.size(), small, result), STATUS_FAILED);
    EXPECT_EQ(decodeQrBitstream(10, 0, 1, nullptr, 20, small, result), STATUS_FAILED);
}

// Random streams into small buffers: always a status, never a write past the
// buffer (the sanitizers watch the heap block), always a terminating zero.
TEST(QrBitstreamEnds, RandomStreamsStayInsideTheBuffer) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 5000; ++round) {
        BitString s;
        const int length = static_cast<int>(rng() % 400);
        // Bias the first indicators toward the valid modes.
        for (int i = 0; i < length; ++i) s.add(rng() % 2, 1);
        if (length >= 4 && round % 2 == 0) {
            const uint32_t modes[] = {1, 2, 3, 4, 5, 7, 8, 9, 14, 15};
            const uint32_t mode = modes[rng() % 10];
            for (int b = 0; b < 4; ++b) s.bits[static_cast<size_t>(b)] = static_cast<uint8_t>((mode >> (3 - b)) & 1);
        }
        const int32_t capacity = 1 + static_cast<int32_t>(rng() % 40);
        const int32_t version = 1 + static_cast<int32_t>(rng() % 40);
        Decoded d = decode(s, capacity, version, round % 7 == 0 ? 4 : 0);
        ASSERT_TRUE(d.status == STATUS_OK || d.status == STATUS_FAILED);
        if (d.status == STATUS_OK) {
            const int32_t prefix = d.modifier == 1 ? 0 : 6;
            EXPECT_LE(static_cast<int32_t>(d.data.size()), capacity + prefix);
        }
    }
}

TEST(QrBitReader, ReadsMostSignificantFirstAndZerosPastTheEnd) {
    const uint8_t bits[] = {1, 0, 1, 1};
    QrBitReader reader{bits, 4, 0};
    EXPECT_EQ(readBits(reader, 3), 5u);
    EXPECT_EQ(readBits(reader, 3), 4u); // 1 then two bits past the end
    EXPECT_EQ(reader.position, 6);
}

} // namespace
} // namespace vyko
