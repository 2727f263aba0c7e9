#include <gtest/gtest.h>

#include <string>

#include "eval_compare.h"
#include "vyko.h"

namespace vyko {
namespace {

struct UpcECase {
    const char *upcE;
    const char *upcA; // "" when the input is refused
};

TEST(EvalCompare, ExpandsUpcEByTheSixthDigit) {
    const UpcECase cases[] = {
        {"04252614", "042100005264"}, // 0-2: manufacturer X1 X2 X6 00, product 00 X3 X4 X5
        {"01234507", "012000003457"},
        {"01234531", "012300000451"}, // 3: X1 X2 X3 00000 X4 X5
        {"01234544", "012340000054"}, // 4: X1 X2 X3 X4 00000 X5
        {"01234565", "012345000065"}, // 5-9: X1..X5 0000 X6
        {"11234599", "112345000099"},
        {"21234565", ""}, // number system 2 has no UPC-E
        {"0123456", ""},
        {"012345651", ""},
        {"0123456a", ""},
    };
    for (const UpcECase &c : cases) EXPECT_EQ(expandUpcE(c.upcE), c.upcA) << c.upcE;
}

TEST(EvalCompare, NormalisesEanUpcToGtin13) {
    EXPECT_EQ(gtin13("4006381333931", false), "4006381333931");
    EXPECT_EQ(gtin13("036602301467", false), "0036602301467");
    EXPECT_EQ(gtin13("48512343", false), "0000048512343");
    EXPECT_EQ(gtin13("01234565", true), "0012345000065");
    EXPECT_EQ(gtin13("21234565", true), std::nullopt);
    EXPECT_EQ(gtin13("1234567", false), std::nullopt);
    EXPECT_EQ(gtin13("03660230146X", false), std::nullopt);
    EXPECT_EQ(gtin13("", false), std::nullopt);
}

struct MatchCase {
    uint32_t symbology;
    std::string data;
    std::string expected;
    bool matches;
};

void expectMatches(const MatchCase &c) {
    EXPECT_EQ(symbolMatches(c.symbology, c.data, c.expected), c.matches)
        << "symbology " << c.symbology << " data [" << c.data << "] expected [" << c.expected << "]";
}

TEST(EvalCompare, ComparesEanUpcAsGtin13) {
    const MatchCase cases[] = {
        {VYKO_SYMBOLOGY_UPC_A, "036602301467", "0036602301467", true},
        {VYKO_SYMBOLOGY_UPC_A, "036602301467", "036602301467", true},
        {VYKO_SYMBOLOGY_UPC_E, "01234565", "0012345000065", true},
        {VYKO_SYMBOLOGY_UPC_E, "01234565", "012345000065", true},
        {VYKO_SYMBOLOGY_UPC_E, "01234565", "01234565", true},
        {VYKO_SYMBOLOGY_EAN_8, "48512343", "48512343", true},
        {VYKO_SYMBOLOGY_EAN_13, "4006381333931", "4006381333931\n", true},
        {VYKO_SYMBOLOGY_EAN_13, "4006381333931", "4006381333932", false},
        // An EAN-8 is not read as a UPC-E: these are different symbols.
        {VYKO_SYMBOLOGY_EAN_8, "01234565", "0012345000065", false},
        {VYKO_SYMBOLOGY_UPC_E, "01234565", "0000001234565", false},
    };
    for (const MatchCase &c : cases) expectMatches(c);
}

TEST(EvalCompare, CodabarStartStopIsOptionalInTheExpectation) {
    const MatchCase cases[] = {
        {VYKO_SYMBOLOGY_CODABAR, "A1234567890A", "A1234567890A", true},
        {VYKO_SYMBOLOGY_CODABAR, "A1234567890B", "1234567890", true},
        {VYKO_SYMBOLOGY_CODABAR, "a40156b", "A40156B", true},
        {VYKO_SYMBOLOGY_CODABAR, "D40156C", "d40156c", true},
        {VYKO_SYMBOLOGY_CODABAR, "40156", "40156", true},
        {VYKO_SYMBOLOGY_CODABAR, "A40156A", "B40156A", false},
        {VYKO_SYMBOLOGY_CODABAR, "A40157A", "40156", false},
        // Only the start/stop letters compare case-insensitively.
        {VYKO_SYMBOLOGY_CODABAR, "A4a56A", "A4A56A", false},
        // The expectation asks for a pair the data lacks.
        {VYKO_SYMBOLOGY_CODABAR, "40156", "A40156A", false},
        // Other symbologies keep their letters.
        {VYKO_SYMBOLOGY_CODE39, "A40156A", "40156", false},
    };
    for (const MatchCase &c : cases) expectMatches(c);
}

TEST(EvalCompare, UndoesDataEscapes) {
    EXPECT_EQ(undoDataEscapes("a\\\\b"), "a\\b");
    EXPECT_EQ(undoDataEscapes("\\000026abc"), "abc");
    EXPECT_EQ(undoDataEscapes("ab\\000003cd\\000026"), "abcd");
    // A doubled backslash is taken first, so the digits after it stay data.
    EXPECT_EQ(undoDataEscapes("\\\\000026"), "\\000026");
    EXPECT_EQ(undoDataEscapes("\\00002"), "\\00002");
    EXPECT_EQ(undoDataEscapes("http\\://x"), "http\\://x");
    EXPECT_EQ(undoDataEscapes("end\\"), "end\\");
    EXPECT_EQ(undoDataEscapes(""), "");
}

TEST(EvalCompare, EscapesAreUndoneOnlyForMatrixAndStackedSymbologies) {
    const MatchCase cases[] = {
        {VYKO_SYMBOLOGY_QR, "a\\\\b", "a\\b", true},
        {VYKO_SYMBOLOGY_DATAMATRIX, "\\000026\xd0\x96", "\xd0\x96", true},
        {VYKO_SYMBOLOGY_PDF417, "x\\000900y", "xy", true},
        {VYKO_SYMBOLOGY_QR, "./\\\\", "./\\", true},
        // The data as sent also counts, for an expectation that keeps them.
        {VYKO_SYMBOLOGY_QR, "\\000026abc", "\\000026abc", true},
        {VYKO_SYMBOLOGY_CODE128, "a\\\\b", "a\\b", false},
    };
    for (const MatchCase &c : cases) expectMatches(c);
}

TEST(EvalCompare, IgnoresGroupSeparatorsOnBothSides) {
    const MatchCase cases[] = {
        {VYKO_SYMBOLOGY_DATAMATRIX, "0109504000059101\x1d" "21", "010950400005910121", true},
        {VYKO_SYMBOLOGY_CODE128, "0117", "01\x1d" "17", true},
        {VYKO_SYMBOLOGY_QR, "\x1d" "ab\x1d", "ab", true},
        {VYKO_SYMBOLOGY_QR, "a\x1d" "c", "abc", false},
    };
    for (const MatchCase &c : cases) expectMatches(c);
}

TEST(EvalCompare, AllowsOneTrailingNewlineInTheExpectation) {
    const MatchCase cases[] = {
        {VYKO_SYMBOLOGY_QR, "abc", "abc\n", true},
        {VYKO_SYMBOLOGY_QR, "abc", "abc\r\n", true},
        {VYKO_SYMBOLOGY_QR, "abc\n", "abc\n", true},
        {VYKO_SYMBOLOGY_QR, "abc\r\n", "abc\r\n", true},
        {VYKO_SYMBOLOGY_QR, "abc", "abc\n\n", false},
        {VYKO_SYMBOLOGY_QR, "abc\n", "abc", false},
    };
    for (const MatchCase &c : cases) expectMatches(c);
}

TEST(EvalCompare, TriesIsoLatin1AndShiftJis) {
    const MatchCase cases[] = {
        // Code 128 extended characters arrive as ISO-8859-1 bytes.
        {VYKO_SYMBOLOGY_CODE128, "\xf3\xf3" "12", "\xc3\xb3\xc3\xb3" "12", true},
        // Kanji in Shift JIS.
        {VYKO_SYMBOLOGY_QR, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac", true},
        // Shift JIS with an ASCII backslash (escaped as the QR data doubles it).
        {VYKO_SYMBOLOGY_QR, "\x93\xfa\\\\", "\xe6\x97\xa5\\", true},
        // Valid UTF-8 stays valid UTF-8.
        {VYKO_SYMBOLOGY_QR, "\xe6\x97\xa5", "\xe6\x97\xa5", true},
        {VYKO_SYMBOLOGY_QR, "\x93\xfa", "\xe6\x9c\xac", false},
    };
    for (const MatchCase &c : cases) expectMatches(c);
}

TEST(EvalCompare, ConvertsWithIconvOrReportsInvalidInput) {
    EXPECT_EQ(convertToUtf8("\xe9t\xe9", "ISO-8859-1"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(convertToUtf8("", "ISO-8859-1"), "");
    // A lone lead byte is no Shift JIS character.
    EXPECT_EQ(convertToUtf8("\x93", "SHIFT_JIS"), std::nullopt);
    EXPECT_EQ(convertToUtf8("abc", "NO-SUCH-CHARSET"), std::nullopt);
}

} // namespace
} // namespace vyko
