#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/results.h"
#include "core/memory.h"
#include "pdf417/pdf417_decode.h"
#include "pdf417/pdf417_fixture.h"
#include "pdf417/pdf417_ecc.h"
#include "pdf417/pdf417_rs_encoder.h"

#if VYKO_HAVE_ZINT
#include <zint.h>

#include <map>

#include "pdf417/pdf417_codewords.h"
#endif

namespace vyko {
namespace {

using Codewords = std::vector<int32_t>;

// ---- Encoding pieces of a data region (ISO/IEC 15438) -----------------------

// Text values, padded with a Punctuation shift to an even count, two per
// codeword.
Codewords text(std::vector<int32_t> values) {
    if (values.size() % 2 != 0) values.push_back(29);
    Codewords out;
    for (size_t i = 0; i < values.size(); i += 2) out.push_back(values[i] * 30 + values[i + 1]);
    return out;
}

// Six bytes as a 48-bit number in base 900: five codewords.
Codewords byteGroup(const std::string &six) {
    uint64_t value = 0;
    for (unsigned char c : six) value = value << 8 | c;
    Codewords out(5);
    for (int i = 4; i >= 0; --i, value /= 900) out[static_cast<size_t>(i)] = static_cast<int32_t>(value % 900);
    return out;
}

// 901 or 924 byte compaction of all of bytes: full groups of six while more
// than six bytes remain (901) or while six remain (924), then one codeword
// per byte. (An encoder takes 924 for a multiple of six bytes: after 901 a
// last run of six codewords would read as a group.)
Codewords bytes(const std::string &data, int32_t latch = PDF417_BYTE_LATCH) {
    Codewords out{latch};
    size_t i = 0;
    const size_t keep = latch == PDF417_BYTE_LATCH ? 1 : 0;
    for (; data.size() - i >= 6 + keep; i += 6)
        for (int32_t c : byteGroup(data.substr(i, 6))) out.push_back(c);
    for (; i < data.size(); ++i) out.push_back(static_cast<unsigned char>(data[i]));
    return out;
}

// Numeric compaction: groups of 44 digits, each with a leading 1 and
// converted to base 900 by long division of the decimal string.
Codewords numeric(const std::string &digits) {
    Codewords out{PDF417_NUMERIC_LATCH};
    for (size_t start = 0; start < digits.size(); start += 44) {
        std::string number = "1";
        number += digits.substr(start, 44);
        Codewords group;
        while (number != "0") {
            std::string quotient;
            int remainder = 0;
            for (char ch : number) {
                remainder = remainder * 10 + (ch - '0');
                if (!quotient.empty() || remainder / 900 != 0) quotient += static_cast<char>('0' + remainder / 900);
                remainder %= 900;
            }
            group.insert(group.begin(), remainder);
            number = quotient.empty() ? "0" : quotient;
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// A data region: the length descriptor in front of the pieces.
Codewords region(std::initializer_list<Codewords> pieces) {
    Codewords out{0};
    for (const Codewords &p : pieces) out.insert(out.end(), p.begin(), p.end());
    out[0] = static_cast<int32_t>(out.size());
    return out;
}

// ---- The fixture: the decoded symbol, seen as the host's record ----------------

class Pdf417DecodeTest : public ::testing::Test {
protected:
    DecodedSymbol symbol;
    DecodeResult record{};

    void TearDown() override { resultClear(&record); }

    // A failure leaves the symbol empty, so the record stays cleared.
    StatusCode decode(const Codewords &c) {
        symbol.symbology = 1; // a symbol left from an earlier decode
        const StatusCode status = decodePdf417Data(symbol, c.data(), static_cast<int32_t>(c.size()));
        resultTakeSymbol(record, symbol);
        return status;
    }
    std::string output() const {
        if (record.data == nullptr || record.dataLength < 1) return "<none>";
        EXPECT_EQ(record.data[record.dataLength - 1], 0) << "not terminated";
        return std::string(reinterpret_cast<const char *>(record.data), static_cast<size_t>(record.dataLength - 1));
    }
    std::string decoded(const Codewords &c) {
        const StatusCode status = decode(c);
        EXPECT_EQ(status, STATUS_OK);
        EXPECT_EQ(record.symbology, SYMBOLOGY_PDF417);
        return output();
    }
};

struct DecodeCase {
    const char *name;
    Codewords codewords;
    std::string expected;
};

// ---- Text Compaction --------------------------------------------------------

TEST_F(Pdf417DecodeTest, TextSubModesLatchesAndShifts) {
    const DecodeCase cases[] = {
        {"codewords 1 and 2 are A B A C", region({{1, 2}}), "ABAC"},
        // The worked example of ISO/IEC 15438, padded with a trailing shift.
        {"PDF417", {5, 453, 178, 121, 239}, "PDF417"},
        {"Alpha to Lower, Alpha shift, Mixed, Punctuation latch, back to Alpha",
         region({text({27, 0, 1, 27, 2, 3, 28, 1, 2, 25, 0, 29, 4})}), "abCd12;E"},
        {"Mixed controls and back", region({text({28, 10, 11, 12, 27, 0, 28, 28, 0})}), "&\r\taA"},
        {"Punctuation shift from every sub-mode", region({text({29, 15, 27, 29, 20, 28, 29, 3, 1})}), "\n\"@1"},
        {"Punctuation latch keeps", region({text({28, 25, 26, 27, 28, 29, 0})}), "{}'A"},
        {"space in each sub-mode", region({text({26, 27, 26, 28, 26})}), "   "},
        {"Alpha shift of the controls gives 1, 2, 4", region({text({27, 27, 27, 27, 28, 27, 29})}),
         std::string("\x01\x02\x04", 3)},
        {"Punctuation shift of 29 gives a zero byte", region({text({0, 29, 29, 1})}), std::string("A\0B", 3)},
        {"backslash doubled, latched and shifted", region({text({28, 25, 5, 29, 29, 5})}), "\\\\\\\\"},
        {"900 returns to Alpha", region({text({27, 0}), {900}, text({0, 1})}), "aAB"},
    };
    for (const DecodeCase &c : cases) EXPECT_EQ(decoded(c.codewords), c.expected) << c.name;
}

// Values are decoded in batches of 24; a shift that ends a batch acts on the
// first value of the next one.
TEST_F(Pdf417DecodeTest, ShiftAcrossTheBatchBoundary) {
    std::vector<int32_t> values(23, 0);
    values.insert(values.end(), {29, 5, 1});
    EXPECT_EQ(decoded(region({text(values)})), std::string(23, 'A') + "\\\\B");
    std::vector<int32_t> lower{27}; // latch Lower, 22 letters, then an Alpha shift as the 24th value
    lower.insert(lower.end(), 22, 0);
    lower.insert(lower.end(), {27, 3, 1});
    EXPECT_EQ(decoded(region({text(lower)})), std::string(22, 'a') + "Db");
}

// A trailing shift waits for a next value; a latch or shift codeword and
// the end of the data drop it, a reserved codeword does not.
TEST_F(Pdf417DecodeTest, PendingShiftAtModeCodewordsAndEnd) {
    EXPECT_EQ(decoded(region({text({0}), {901, 'B'}})), "AB");
    EXPECT_EQ(decoded(region({text({0}), {900}, text({5})})), "AF");
    EXPECT_EQ(decoded(region({text({27, 0, 0, 27})})), "aa");
    EXPECT_EQ(decoded(region({text({0}), {903}, text({5, 1})})), "A\\903\\\\B");
}

// 913 shifts one byte in; the interrupted mode resumes (Text in its sub-mode).
TEST_F(Pdf417DecodeTest, ByteShiftReturnsToTheInterruptedMode) {
    EXPECT_EQ(decoded(region({text({27, 0}), {913, 'A'}, text({1, 2})})), "aAbc");
    EXPECT_EQ(decoded(region({{901, 'a', 'b'}, {913, 'c'}, {'d', 'e'}})), "abcde");
    Codewords numericAround = numeric("0042");
    numericAround.insert(numericAround.end(), {913, '-'});
    const Codewords more = numeric("77");
    numericAround.insert(numericAround.end(), more.begin() + 1, more.end());
    EXPECT_EQ(decoded(region({numericAround})), "0042-77");
    EXPECT_EQ(decoded(region({{913, 92}})), "\\");
    EXPECT_EQ(decoded(region({{913, 300}})), ","); // the low 8 bits
}

// ---- Byte Compaction --------------------------------------------------------

TEST_F(Pdf417DecodeTest, ByteCompaction901) {
    const std::string six("\x00\xff\x5c\x80\x01" "A", 6);
    const DecodeCase cases[] = {
        {"five codewords and the end: five bytes", region({{901, 'a', 'b', 'c', 'd', 'e'}}), "abcde"},
        {"six codewords: a group of six bytes and one byte", region({{901}, byteGroup("Hello!"), {'?'}}),
         "Hello!?"},
        {"a group and one byte", region({bytes(six + "z")}), std::string("\x00\xff\\\\\x80\x01" "Az", 8)},
        {"backslash doubled in a group and alone", region({bytes("\\bcde\\f\\")}), "\\\\bcde\\\\f\\\\"},
        {"last codeword keeps its low 8 bits", region({{901, 300, 511}}), std::string("\x2c\xff", 2)},
        {"two groups then text", region({bytes("Hello, world!"), {900}, text({0})}), "Hello, world!A"},
    };
    for (const DecodeCase &c : cases) EXPECT_EQ(decoded(c.codewords), c.expected) << c.name;
}

TEST_F(Pdf417DecodeTest, ByteCompaction924) {
    Codewords five{924};
    for (int32_t c : byteGroup("ABCDEF")) five.push_back(c);
    EXPECT_EQ(decoded(region({five})), "ABCDEF");
    Codewords seven = five;
    seven.insert(seven.end(), {'x', 'y'}); // an incomplete group is dropped
    EXPECT_EQ(decoded(region({seven})), "ABCDEF");
    EXPECT_EQ(decoded(region({bytes("ABCDEF\\bcdef", 924), {900}, text({1})})), "ABCDEF\\\\bcdefB");
    EXPECT_EQ(decoded(region({{924, 1, 2, 3, 4}})), "");
}

// ---- Numeric Compaction -----------------------------------------------------

TEST_F(Pdf417DecodeTest, NumericCompaction) {
    const std::string d44 = "12345678901234567890123456789012345678901234";
    const std::string d50 = d44 + "000123";
    const DecodeCase cases[] = {
        {"zeros after the leading 1 are kept", region({numeric("000123")}), "000123"},
        {"one digit", region({numeric("7")}), "7"},
        {"a full group of 44 digits", region({numeric(d44)}), d44},
        {"two groups", region({numeric(d50)}), d50},
        {"numeric between text", region({text({0}), numeric("0042"), {900}, text({1})}), "A0042B"},
        {"no digit 1: nothing", region({{902, 2}}), ""},
        {"value 0: nothing", region({{902, 0, 0}}), ""},
    };
    for (const DecodeCase &c : cases) EXPECT_EQ(decoded(c.codewords), c.expected) << c.name;
}

// A run of more than 15 numeric codewords is split after 15, as an encoder
// writes one group of 44 digits after another.
TEST_F(Pdf417DecodeTest, NumericGroupsOfFifteenFollowEachOther) {
    const std::string a(44, '9'), b = "31415926535897932384626433832795028841971693";
    Codewords joined = numeric(a);
    const Codewords second = numeric(b);
    ASSERT_EQ(joined.size(), 16u);
    joined.insert(joined.end(), second.begin() + 1, second.end());
    EXPECT_EQ(decoded(region({joined})), a + b);
    // The largest group value, 900^15 - 1, has 45 digits.
    Codewords largest{902};
    largest.insert(largest.end(), 30, 899);
    EXPECT_EQ(decode(region({largest})), STATUS_OK);
    EXPECT_LE(record.dataLength, 2 * 44 + 1);
}

// ---- Escapes: reserved codewords, ECI, Macro --------------------------------

// ECIs are written as a backslash and the ECI's six digits, as the other
// symbologies write them; 927 names ECIs 0 .. 899, 926 900 .. 810899 and 925
// those from 810900.
TEST_F(Pdf417DecodeTest, EscapesForWhatIsNotData) {
    const DecodeCase cases[] = {
        {"reserved codewords keep the mode", region({text({0, 1}), {903}, text({2, 3}), {920, 914, 912}}),
         "AB\\903CD\\920\\914\\912"},
        {"927 character set then text", region({{927, 3, 900}, text({0, 1})}), "\\000003AB"},
        {"925 user defined", region({{925, 12}}), "\\810912"},
        {"926 general purpose with two codewords", region({{926, 1, 23, 900}, text({0})}), "\\001823A"},
        {"926 at both ends of its range", region({{926, 0, 0, 926, 899, 899}}), "\\000900\\810899"},
        {"text goes on after an ECI", region({{927, 3, 4}, {926, 1, 2, 3}}), "\\000003AE\\001802AD"},
        {"bytes go on after an ECI", region({{901, 65}, {927, 26, 66, 67}}), "A\\000026BC"},
        {"922 923 outside a control block consume data silently", region({{922, 7}, {923, 8}, {900}, text({0})}),
         "A"},
    };
    for (const DecodeCase &c : cases) EXPECT_EQ(decoded(c.codewords), c.expected) << c.name;
}

// Several ECIs inside one byte compaction: a group of five codewords that an
// ECI interrupts is still six bytes when byte data follows the ECI (the
// stretch before 927 8 below would otherwise read as five single bytes).
TEST_F(Pdf417DecodeTest, EcisInsideByteCompaction) {
    Codewords c{901, 927, 20};
    const Codewords first = byteGroup("\x93_\xe4\xaa\x83" "e"), second = byteGroup("\xf7\xfe\xb0\xf2\xf4\xf6");
    c.insert(c.end(), first.begin(), first.end());
    c.insert(c.end(), {927, 30, 927, 29});
    c.insert(c.end(), second.begin(), second.end());
    c.insert(c.end(), {927, 9, 225, 926, 899, 898, 927, 22, 144});
    EXPECT_EQ(decoded(region({text({0, 1}), c})),
              "AB\\000020\x93_\xe4\xaa\x83" "e\\000030\\000029\xf7\xfe\xb0\xf2\xf4\xf6\\000009\xe1\\810898\\000022\x90");
    // Five codewords at the true end of a 901 compaction stay five bytes.
    EXPECT_EQ(decoded(region({{901, 65, 66, 927, 26, 67, 68, 69, 70, 71}})), "AB\\000026CDEFG");
}

// Every mode codeword may end the data: reserved ones write their escape,
// the others nothing, and a pending Text batch is flushed before it. A 928
// there opens a control block without its segment index.
TEST_F(Pdf417DecodeTest, ModeCodewordAtTheEnd) {
    for (int32_t x = 900; x <= 927; ++x) {
        const bool reserved = (x >= 903 && x <= 912) || (x >= 914 && x <= 920);
        std::string expected = "AB";
        if (reserved) {
            expected += '\\';
            expected += std::to_string(x);
        }
        EXPECT_EQ(decoded(region({text({0, 1}), {x}})), expected) << x;
    }
    EXPECT_EQ(decode(region({text({0, 1}), {928}})), STATUS_FAILED);
}

// ---- Reader initialisation and the Macro PDF417 control block ---------------

TEST_F(Pdf417DecodeTest, ReaderInitialisationIsAFlag) {
    EXPECT_EQ(decoded(region({{921}, text({0, 1})})), "AB");
    EXPECT_EQ(record.modifier, VYKO_MODIFIER_READER_INIT);
    EXPECT_EQ(record.sequenceIndex, 0);
    // The data after it stays in the mode in force.
    EXPECT_EQ(decoded(region({{901, 65, 921, 66}})), "AB");
    EXPECT_EQ(record.modifier, VYKO_MODIFIER_READER_INIT);
    EXPECT_EQ(decoded(region({text({0, 1})})), "AB");
    EXPECT_EQ(record.modifier, 0u);
}

// Segment index 00000 is 111 100 (the numeric value 100000), the file id
// follows until the next mode codeword, 923 1 opens the segment count field.
// The record counts segments from 1.
TEST_F(Pdf417DecodeTest, MacroControlBlockFields) {
    const struct {
        const char *name;
        Codewords codewords;
        std::string data;
        int32_t index, count;
        std::string id;
        uint32_t modifier;
    } cases[] = {
        {"index, file id, count and terminator",
         region({text({0, 1}), {928, 111, 100, 17, 53, 923, 1, 111, 104, 922}}), "AB", 0, 4, "017053",
         VYKO_MODIFIER_SEQUENCE | VYKO_MODIFIER_SEQUENCE_LAST},
        {"a middle segment without optional fields", region({text({0}), {928, 111, 103, 5}}), "A", 3, 0, "005",
         VYKO_MODIFIER_SEQUENCE},
        {"the highest index, no file id", region({text({0}), {928, 222, 198}}), "A", 99998, 0, "",
         VYKO_MODIFIER_SEQUENCE},
        {"file name, time stamp and sender are passed over",
         region({bytes("xy"), {928, 111, 101, 1, 2, 923, 0, 1, 2, 923, 2, 111, 222, 923, 3, 4, 923, 1, 111, 102, 922}}),
         "xy", 1, 2, "001002", VYKO_MODIFIER_SEQUENCE | VYKO_MODIFIER_SEQUENCE_LAST},
        {"with reader initialisation", region({{921}, text({0}), {928, 111, 100, 7, 922}}), "A", 0, 0, "007",
         VYKO_MODIFIER_READER_INIT | VYKO_MODIFIER_SEQUENCE | VYKO_MODIFIER_SEQUENCE_LAST},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(decoded(c.codewords), c.data) << c.name;
        EXPECT_EQ(record.modifier, c.modifier) << c.name;
        EXPECT_EQ(record.sequenceIndex, c.index + 1) << c.name;
        EXPECT_EQ(record.sequenceCount, c.count) << c.name;
        EXPECT_EQ(record.fileIdLength, c.id.empty() ? 0 : static_cast<int32_t>(c.id.size()) + 1) << c.name;
        if (!c.id.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(record.fileId)), c.id) << c.name;
        }
    }
}

// A control block or ECI that cannot be read fails the whole symbol rather
// than report part of it.
TEST_F(Pdf417DecodeTest, MalformedControlBlocksAndEcisFail) {
    const struct {
        const char *name;
        Codewords codewords;
    } cases[] = {
        {"926 cut short by a mode codeword", region({{926, 5, 900}, text({0})})},
        {"926 cut short by the end", region({{926, 5}})},
        {"segment index of one codeword", region({text({0}), {928, 111}})},
        {"segment index without its leading 1", region({text({0}), {928, 0, 5}})},
        {"segment index 99999", region({text({0}), {928, 222, 199}})},
        {"segment index interrupted by a mode codeword", region({text({0}), {928, 111, 900}})},
        {"terminator alone", region({{928, 922}})},
        {"other mode codeword in the block", region({text({0}), {928, 111, 100, 900, 1}})},
        {"optional field without designator", region({text({0}), {928, 111, 100, 923}})},
        {"segment count without leading 1", region({text({0}), {928, 111, 100, 923, 1, 5}})},
        {"segment count of zero", region({text({0}), {928, 111, 100, 923, 1, 111, 100}})},
        {"file id longer than the record holds", region({text({0}), {928, 111, 100}, Codewords(60, 1)})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode(c.codewords), STATUS_FAILED) << c.name;
        EXPECT_EQ(record.data, nullptr) << c.name;
        EXPECT_EQ(record.fileId, nullptr) << c.name;
        EXPECT_EQ(record.sequenceIndex, 0) << c.name;
    }
}

// ---- Mixed modes and whole records ------------------------------------------

TEST_F(Pdf417DecodeTest, MixedModes) {
    const Codewords c = region({text({15, 3, 5, 26}), bytes("\x01\x02\\"), numeric("0123456789"), {900},
                                text({27, 7, 8, 28, 17, 28, 0}), {913, 0xe9}, text({1})});
    EXPECT_EQ(decoded(c), std::string("PDF \x01\x02\\\\") + "0123456789" + "hi.A\xe9" "B");
}

// One decoded byte: the data and its zero, nothing skipped between them.
TEST_F(Pdf417DecodeTest, ExactlyOneByte) {
    for (const Codewords &c : {region({text({0})}), region({{913, 'A'}}), region({{901, 'A'}})}) {
        ASSERT_EQ(decode(c), STATUS_OK);
        ASSERT_EQ(record.dataLength, 2);
        EXPECT_EQ(record.data[0], 'A');
        EXPECT_EQ(record.data[1], 0);
    }
}

TEST_F(Pdf417DecodeTest, EmptyDataAndCheckCodewordsAreIgnored) {
    EXPECT_EQ(decoded({1}), "");
    EXPECT_EQ(record.dataLength, 1);
    // Codewords from the length descriptor on are never read, whatever they hold.
    EXPECT_EQ(decoded({3, 1, 2, 901, 999, -5}), "ABAC");
}

// ---- Bad sequences ----------------------------------------------------------

TEST_F(Pdf417DecodeTest, BadSequencesFailAndLeaveTheRecordEmpty) {
    const struct {
        const char *name;
        Codewords codewords;
    } cases[] = {
        {"length descriptor 0", {0, 1, 2}},
        {"negative length descriptor", {-3, 1, 2}},
        {"length descriptor beyond the count", {4, 1, 2}},
        {"data value 929", {3, 1, 929}},
        {"negative data value", {3, -1, 2}},
        {"huge data value", {2, 0x7fffffff}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(decode({2, 1}), STATUS_OK);
        EXPECT_EQ(decode(c.codewords), STATUS_FAILED) << c.name;
        EXPECT_EQ(record.data, nullptr) << c.name;
        EXPECT_EQ(record.symbology, 0u) << c.name;
        EXPECT_EQ(record.dataLength, 0) << c.name;
    }
    const Codewords one{1};
    EXPECT_EQ(decodePdf417Data(symbol, one.data(), 0), STATUS_FAILED);
    EXPECT_EQ(decodePdf417Data(symbol, nullptr, 3), STATUS_NULL_POINTER);
    EXPECT_EQ(symbol.symbology, 0u);
}

TEST_F(Pdf417DecodeTest, AllocationFailure) {
    ASSERT_EQ(decode({2, 1}), STATUS_OK);
    const long live = allocationsLive();
    setAllocationFailure(1);
    EXPECT_EQ(decode(region({text({0, 1})})), STATUS_NO_MEMORY);
    setAllocationFailure(0);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.symbology, 0u);
    EXPECT_EQ(allocationsLive(), live - 1); // the earlier data was freed, nothing new kept
}

// The buffer holds the longest expansion: every data codeword an ECI or
// reserved escape, every text value a doubled backslash, every byte one.
TEST_F(Pdf417DecodeTest, LongestExpansionsFit) {
    Codewords eci;
    for (int i = 0; i < 400; ++i) eci.insert(eci.end(), {925, 899});
    EXPECT_EQ(decoded(region({eci})).size(), 400u * 7);
    EXPECT_EQ(decoded(region({Codewords(900, 903)})).size(), 900u * 4);
    std::vector<int32_t> backslashes{28, 25};
    backslashes.insert(backslashes.end(), 900, 5);
    EXPECT_EQ(decoded(region({text(backslashes)})), std::string(1800, '\\'));
    EXPECT_EQ(decoded(region({bytes(std::string(1000, '\\'))})), std::string(2000, '\\'));
    EXPECT_EQ(pdf417OutputCapacity(eci.data(), 0), 0);
    Codewords eci926; // the ECI of three codewords: \810899
    for (int i = 0; i < 300; ++i) eci926.insert(eci926.end(), {926, 899, 899});
    EXPECT_EQ(decoded(region({eci926})).size(), 300u * 7);
}

// Output that has no room is marked, so that the decode fails whole
// instead of reporting the bytes that fitted.
TEST_F(Pdf417DecodeTest, OutputWithoutRoomIsMarked) {
    uint8_t bytes[2] = {};
    Pdf417Output out{bytes, 2, 0};
    int32_t values[] = {0, 1, 2}; // "ABC"
    TextSubMode subMode = TEXT_ALPHA;
    decodeTextValues(out, values, 3, subMode);
    EXPECT_EQ(out.written, 2);
    EXPECT_TRUE(out.overflowed);
}

// Random sequences rich in mode codewords: always a status and, on success, a
// terminated record, never a fault (run under the sanitizers).
TEST_F(Pdf417DecodeTest, RandomSequencesNeverFault) {
    std::mt19937 rng(417);
    std::uniform_int_distribution<int32_t> mode(900, 928), data(0, 899), length(1, 120);
    for (int trial = 0; trial < 3000; ++trial) {
        Codewords c{0};
        const int32_t n = length(rng);
        for (int32_t i = 1; i < n; ++i) c.push_back(rng() % 4 == 0 ? mode(rng) : data(rng));
        c[0] = n;
        const StatusCode status = decode(c);
        if (status == STATUS_FAILED) {
            ASSERT_EQ(record.data, nullptr);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK);
        ASSERT_GE(record.dataLength, 1);
        ASSERT_LE(record.dataLength, pdf417OutputCapacity(c.data(), n));
        ASSERT_EQ(record.data[record.dataLength - 1], 0);
    }
}

#if VYKO_HAVE_ZINT

// ---- Cross-check with symbols encoded by libzint -----------------------------

// Reads the codewords of a zint PDF417 symbol back from its module rows with
// the engine's compiled symbol character table (itself checked against the
// standard's characters and, where it is at hand, the table file).
class ZintCodewords {
public:
    ZintCodewords() {
        for (int32_t k = 0; k < PDF417_CLUSTER_COUNT; ++k)
            for (const Pdf417CodewordEntry &e : PDF417_CODEWORD_TABLE[k]) table_[{3 * k, e.key}] = e.value;
    }
    bool loaded() const { return table_.size() == 3 * 929; }

    // The table key of a 17-module pattern, most significant bit first: the
    // sums of adjacent element widths; 0 when it is not 4 bars and 4 spaces.
    static uint32_t keyOfPattern(int pattern) {
        int32_t widths[PDF417_CODEWORD_ELEMENTS] = {};
        int32_t element = 0;
        for (int bit = PDF417_CODEWORD_MODULES - 1; bit >= 0; --bit) {
            const bool dark = (pattern >> bit) & 1;
            if (bit < PDF417_CODEWORD_MODULES - 1 && dark != (((pattern >> (bit + 1)) & 1) != 0)) ++element;
            if (element >= PDF417_CODEWORD_ELEMENTS || (element == 0 && !dark)) return 0;
            ++widths[element];
        }
        if (element != PDF417_CODEWORD_ELEMENTS - 1) return 0;
        uint32_t key = 0;
        for (int32_t i = 0; i < PDF417_CODEWORD_DISTANCES; ++i)
            key = key << 4 | static_cast<uint32_t>(widths[i] + widths[i + 1]);
        return key;
    }

    // Codewords row by row, the row indicators left out; ecLevel from zint.
    bool encode(const std::string &data, int ecLevel, int columns, Codewords &out) const {
        zint_symbol *symbol = ZBarcode_Create();
        symbol->symbology = BARCODE_PDF417;
        symbol->option_1 = ecLevel;
        symbol->option_2 = columns;
        symbol->input_mode = DATA_MODE; // the bytes as they are
        const int rc = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char *>(data.data()),
                                       static_cast<int>(data.size()));
        bool ok = rc < ZINT_ERROR;
        const int cols = (symbol->width - 69) / 17;
        out.clear();
        for (int row = 0; ok && row < symbol->rows; ++row) {
            for (int c = 1; c <= cols && ok; ++c) {
                int pattern = 0;
                for (int x = 17 + 17 * c; x < 34 + 17 * c; ++x)
                    pattern = pattern << 1 | ((symbol->encoded_data[row][x / 8] >> (x % 8)) & 1);
                auto it = table_.find({row % 3 * 3, keyOfPattern(pattern)});
                ok = it != table_.end();
                if (ok) out.push_back(it->second);
            }
        }
        ZBarcode_Delete(symbol);
        return ok;
    }

private:
    std::map<std::pair<int, uint32_t>, int32_t> table_;
};

using test::doubledBackslashes;

TEST_F(Pdf417DecodeTest, ZintSymbolsCorrectAndDecode) {
    const ZintCodewords zint;
    ASSERT_TRUE(zint.loaded());
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    const struct {
        std::string data;
        int level, columns;
    } cases[] = {
        {"PDF417", 1, 2},
        {"Hello, World! mixed Case text; with (punctuation) & \\ backslash\t~", 3, 5},
        {"ABCabc123 the quick brown fox jumps over the lazy dog 0123456789012345678901234567890", 4, 6},
        {"31415926535897932384626433832795028841971693993751058209749445923078164062862089986", 2, 4},
        {"AB12cd$%", 0, 1},
        {binary, 5, 12},
        {binary.substr(0, 60), 2, 8}, // a multiple of six: 924
        {binary.substr(128, 61), 6, 10},
        {"Mixed: 12345678901234567890 then bytes \x01\x02\x03\xfe and text again", 8, 20},
    };
    std::mt19937 rng(15438);
    for (const auto &c : cases) {
        Codewords symbol;
        ASSERT_TRUE(zint.encode(c.data, c.level, c.columns, symbol)) << c.data;
        const int32_t n = static_cast<int32_t>(symbol.size()), k = 2 << c.level;
        ASSERT_TRUE(test::isCodeword(symbol, k)) << c.data;
        // Damage to capacity with the erasures the reader allows, then correct.
        const int32_t erasureCount = std::min(pdf417ErasureLimit(c.level), n / 4);
        const int32_t errors = (k - erasureCount) / 2;
        Codewords received = symbol;
        std::vector<int32_t> positions(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) positions[static_cast<size_t>(i)] = i;
        std::shuffle(positions.begin(), positions.end(), rng);
        for (int32_t i = 0; i < errors + erasureCount; ++i)
            received[static_cast<size_t>(positions[static_cast<size_t>(i)])] =
                (received[static_cast<size_t>(positions[static_cast<size_t>(i)])] + 1 + i) % 929;
        ASSERT_EQ(pdf417CorrectSymbol(received.data(), n, c.level, positions.data() + errors, erasureCount),
                  STATUS_OK)
            << c.data;
        ASSERT_EQ(received, symbol);
        EXPECT_EQ(decoded(received), doubledBackslashes(c.data)) << c.data;
    }
}

#endif

} // namespace
} // namespace vyko
