/*
 * Checks command-line parsing at three levels: single integers, separated lists, and a cursor that
 * walks the arguments. The integer and list cases are independent of each other. The cursor case
 * depends on order: cursorTake consumes an argument, then cursorValue yields its inline value or
 * consumes the next argument.
 */
#include <gtest/gtest.h>

#include "arguments.h"

namespace vyko {
namespace {

TEST(Arguments, ParsesDecimalAndHexIntegers) {
    struct Case {
        const char *text;
        bool valid;
        int64_t value;
    };
    // The last text exceeds int64_t and must be refused, not clamped.
    const Case cases[] = {
        {"0", true, 0},           {"64", true, 64},         {"-1", true, -1},
        {"+5", true, 5},          {"0x40010302", true, 0x40010302}, {"0XfF", true, 255},
        {"-0x10", true, -16},     {"", false, 0},           {"x", false, 0},
        {"12a", false, 0},        {"0x", false, 0},         {"--1", false, 0},
        {"1 ", false, 0},         {"99999999999999999999", false, 0},
    };
    for (const Case &c : cases) {
        int64_t value = 0;
        EXPECT_EQ(parseInteger(c.text, value), c.valid) << c.text;
        // After a refusal the content of value is left open.
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Arguments, SplitsListsKeepingEmptyPieces) {
    EXPECT_EQ(splitList("a,b", ','), (std::vector<std::string_view>{"a", "b"}));
    // Three separators give four pieces, the last one empty.
    EXPECT_EQ(splitList("1,,2,", ','), (std::vector<std::string_view>{"1", "", "2", ""}));
    EXPECT_EQ(splitList("", ','), (std::vector<std::string_view>{""}));
}

TEST(Arguments, TakesInlineAndSeparateValues) {
    ArgumentCursor cursor{{"--max=3", "--set", "0x1=2", "--set=0x1=2", "--json"}, 0};
    std::string value, error;
    TakenArgument taken = cursorTake(cursor);
    EXPECT_EQ(taken.text, "--max");
    ASSERT_TRUE(cursorValue(cursor, taken, value, error));
    EXPECT_EQ(value, "3");
    taken = cursorTake(cursor);
    ASSERT_TRUE(cursorValue(cursor, taken, value, error));
    EXPECT_EQ(value, "0x1=2");
    taken = cursorTake(cursor);
    // Only the first equals sign splits, so the value keeps its own.
    EXPECT_EQ(taken.text, "--set");
    ASSERT_TRUE(cursorValue(cursor, taken, value, error));
    EXPECT_EQ(value, "0x1=2");
    taken = cursorTake(cursor);
    EXPECT_FALSE(cursorValue(cursor, taken, value, error));
    EXPECT_NE(error.find("--json"), std::string::npos);
}

} // namespace
} // namespace vyko
