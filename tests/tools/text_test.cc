/*
 * Checks how the raw bytes of a decoded symbol become UTF-8 text, and how a leading QR identifier
 * is split from the data. Both tests walk a table and compare the outcome with a literal. The
 * first passes symbology, bytes and QR identifier to symbolText, since the same bytes can give
 * different text when any of the three changes. The second covers splitQrIdentifier, whose
 * identifier and remaining data have the form symbolText takes.
 */
#include <gtest/gtest.h>

#include <string>

#include "text.h"
#include "vyko.h"

namespace vyko {
namespace {

// One row of the table: what labels a failure, the next fields are the input, and text is the
// expected UTF-8.
struct TextCase {
    const char *what;
    uint32_t symbology;
    // A std::string, because the data may contain zero bytes.
    std::string data;
    int qrIdentifier;
    std::string text;
};

TEST(SymbolText, AppliesEscapesCharacterSetsAndDefaults) {
    // The UTF-16BE row gives its length, 7 escape characters plus 4 bytes = 11, because a plain
    // literal would end at the zero byte. In the Shift JIS row the literal is split before C,
    // which would otherwise be read as another hex digit of \x83.
    const TextCase cases[] = {
        // ECI designators switch the character set of the bytes after them.
        {"QR ECI 20 is Shift JIS", VYKO_SYMBOLOGY_QR, "\\000020\x93\xfa\x96\x7b", 2, "日本"},
        {"QR Kanji mode first, no designator", VYKO_SYMBOLOGY_QR, "\x93\xfa\x96\x7b", 2, "日本"},
        {"Shift JIS keeps backslash and tilde", VYKO_SYMBOLOGY_QR, "\\000020a\\~", 2, "a\\~"},
        {"Data Matrix default, then ECI 7", VYKO_SYMBOLOGY_DATAMATRIX, "\xb6\\000007\xb6", 0, "¶Ж"},
        {"Data Matrix doubled backslash", VYKO_SYMBOLOGY_DATAMATRIX, "a\\\\000026b", 0, "a\\000026b"},
        {"UTF-16BE", VYKO_SYMBOLOGY_DATAMATRIX, std::string("\\000025\x00\x41\x65\xe5", 11), 0, "A日"},
        {"bytes invalid in their ECI", VYKO_SYMBOLOGY_DATAMATRIX, "\\000026a\xff", 0, "a\xef\xbf\xbd"},
        {"unknown ECI: the default rules", VYKO_SYMBOLOGY_DATAMATRIX, "\\000019caf\xe9", 0, "café"},
        {"PDF417 ECI 7", VYKO_SYMBOLOGY_PDF417, "\\927\\007\xb6", 0, "Ж"},
        {"PDF417 doubled backslash", VYKO_SYMBOLOGY_PDF417, "x\\\\y", 0, "x\\y"},
        {"PDF417 general-purpose ECI carries no text", VYKO_SYMBOLOGY_PDF417, "\\926\\001002A", 0, "A"},
        {"PDF417 Macro control block is no text", VYKO_SYMBOLOGY_PDF417, "AB\\928\\001\\000\\922", 0, "AB"},
        {"PDF417 reserved codeword escape stays", VYKO_SYMBOLOGY_PDF417, "\\913A", 0, "\\913A"},
        // QR backslashes are not doubled: without an ECI they are data.
        {"QR without ECI keeps backslash digits", VYKO_SYMBOLOGY_QR, "\\000026\xe9", 1, "\\000026é"},
        {"QR identifier unknown: designators count", VYKO_SYMBOLOGY_QR, "\\000026\xc3\xa9", 0, "é"},
        {"QR system escapes dropped", VYKO_SYMBOLOGY_QR, "\\799997\\000003\xe9", 2, "é"},
        // Outside an ECI: valid UTF-8 as it is, else the default set.
        {"valid UTF-8", VYKO_SYMBOLOGY_QR, "\xe6\x97\xa5\xe6\x9c\xac", 1, "日本"},
        {"QR default ISO-8859-1", VYKO_SYMBOLOGY_QR, "caf\xe9", 1, "café"},
        {"QR C1 bytes mean Shift JIS", VYKO_SYMBOLOGY_QR, "Google \x83\x82\x83o\x83""C\x83\x8b", 1,
         "Google モバイル"},
        {"C1 bytes that are no Shift JIS", VYKO_SYMBOLOGY_QR, "\x81", 1, "\xc2\x81"},
        {"Code 128 extended ISO-8859-1", VYKO_SYMBOLOGY_CODE128, "\xe9\\", 0, "é\\"},
        {"EAN digits", VYKO_SYMBOLOGY_EAN_13, "4006381333931", 0, "4006381333931"},
        {"empty", VYKO_SYMBOLOGY_QR, "", 1, ""},
        {"escape cut at the end", VYKO_SYMBOLOGY_DATAMATRIX, "a\\00002", 0, "a\\00002"},
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(symbolText({c.symbology, c.data, c.qrIdentifier}), c.text) << c.what;
    }
}

TEST(SymbolText, SplitsOnlyRealQrIdentifiers) {
    struct SplitCase {
        std::string data;
        int identifier;
        std::string rest;
    };
    // An identifier is taken off only in the rows with digit 2 or 5; the others keep their data
    // whole and report 1. Just one digit is consumed: "]Q537ABC" gives 5 and leaves "37ABC".
    const SplitCase cases[] = {
        {"]Q2\\000026x", 2, "\\000026x"}, {"]Q537ABC", 5, "37ABC"}, {"]Q1abc", 1, "]Q1abc"},
        {"]Q7abc", 1, "]Q7abc"},         {"]Q", 1, "]Q"},          {"", 1, ""},
    };
    for (const SplitCase &c : cases) {
        const QrIdentifierSplit split = splitQrIdentifier(c.data);
        EXPECT_EQ(split.identifier, c.identifier) << c.data;
        EXPECT_EQ(split.data, c.rest) << c.data;
    }
}

} // namespace
} // namespace vyko
