// Small parsers for command-line values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyko {

// A whole decimal or 0x-prefixed hexadecimal integer with an optional sign.
bool parseInteger(std::string_view text, int64_t &value);

// The pieces of `text` between `separator`s (empty pieces included).
std::vector<std::string_view> splitList(std::string_view text, char separator);

// Steps through the arguments after the command name.
struct ArgumentCursor {
    std::vector<std::string> arguments;
    size_t next = 0;
};

// One argument; "--name=value" is split into its name and inline value.
struct TakenArgument {
    std::string text;
    bool hasInlineValue = false;
    std::string inlineValue;
};

bool cursorDone(const ArgumentCursor &cursor);
TakenArgument cursorTake(ArgumentCursor &cursor);

// The value of the option just taken: its inline value, else the next
// argument. False with a message when there is none.
bool cursorValue(ArgumentCursor &cursor, const TakenArgument &option, std::string &value, std::string &error);

} // namespace vyko
