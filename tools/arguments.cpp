/*
 * Turns command-line text into numbers, lists and options. A caller loops until cursorDone, takes
 * one argument with cursorTake and, if that option needs a value, calls cursorValue before the
 * next take, because both advance the same cursor.
 */
#include "arguments.h"

#include <charconv>

namespace vyko {

bool parseInteger(std::string_view text, int64_t &value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" stays decimal and then fails, since parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    // This limit makes the negation below free of overflow; it also refuses INT64_MIN.
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The pieces point into `text`, which must outlive them. "a,,b" gives three pieces, and an empty
// text gives one empty piece.
std::vector<std::string_view> splitList(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool cursorDone(const ArgumentCursor &cursor) {
    return cursor.next >= cursor.arguments.size();
}

// Call only while cursorDone is false, as the index is not checked. "--max=5" is split, "-j=5" is
// not.
TakenArgument cursorTake(ArgumentCursor &cursor) {
    TakenArgument taken;
    taken.text = cursor.arguments[cursor.next++];
    const size_t equals = taken.text.find('=');
    if (taken.text.starts_with("--") && equals != std::string::npos) {
        taken.hasInlineValue = true;
        taken.inlineValue = taken.text.substr(equals + 1);
        taken.text.resize(equals);
    }
    return taken;
}

bool cursorValue(ArgumentCursor &cursor, const TakenArgument &option, std::string &value, std::string &error) {
    if (option.hasInlineValue) {
        value = option.inlineValue;
        return true;
    }
    if (cursorDone(cursor)) {
        error = "option " + option.text + " needs a value";
        return false;
    }
    // Taken as it stands, even when it begins with a dash.
    value = cursor.arguments[cursor.next++];
    return true;
}

} // namespace vyko
