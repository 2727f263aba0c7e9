#include <gtest/gtest.h>

#include <string>

#include "escape.h"

namespace vyko {
namespace {

TEST(Escape, EscapesBytesOutsidePrintableAscii) {
    EXPECT_EQ(escapeBytes(std::string("a ~\x1f\x7f\x80\xff\0z", 9)), "a ~\\x1f\\x7f\\x80\\xff\\x00z");
    EXPECT_EQ(escapeBytes("back\\slash"), "back\\slash");
    EXPECT_EQ(escapeBytes(""), "");
}

struct JsonCase {
    std::string bytes;
    std::string json;
};

TEST(Escape, WritesValidJsonStrings) {
    const JsonCase cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t\x01\x7f", "\"\\n\\r\\t\\u0001\\u007f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},
        // Bytes outside valid UTF-8: lone, overlong, surrogate, cut short,
        // above U+10FFFF.
        {"\xff", "\"\\u00ff\""},
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"a\xe6\x97", "\"a\\u00e6\\u0097\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    };
    for (const JsonCase &c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << escapeBytes(c.bytes);
}

// File names keep their bytes: an invalid byte becomes the lone surrogate
// U+DC00 + byte, which no valid UTF-8 name can produce, and the
// surrogate-escape reading of the JSON text gives the same bytes back.
TEST(Escape, FileNamesRoundTrip) {
    const JsonCase cases[] = {
        {"plain.png", "\"plain.png\""},
        {"d\xc3\xa9j\xc3\xa0 \"vu\".png", "\"d\xc3\xa9j\xc3\xa0 \\\"vu\\\".png\""},
        {"latin1-\xe9t\xe9.png", "\"latin1-\\udce9t\\udce9.png\""},
        {"\xed\xa0\x80\x01", "\"\\udced\\udca0\\udc80\\u0001\""},
        {"cut\xe6\x97", "\"cut\\udce6\\udc97\""},
    };
    for (const JsonCase &c : cases) EXPECT_EQ(jsonFileName(c.bytes), c.json) << escapeBytes(c.bytes);
}

TEST(Escape, WritesHex) {
    EXPECT_EQ(hexString(std::string("\x00\x1d\xabZ", 4)), "001dab5a");
    EXPECT_EQ(hexString(""), "");
}

} // namespace
} // namespace vyko
