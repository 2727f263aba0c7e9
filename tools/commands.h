// The two commands of the vyko tool and what they share.
#pragma once

#include "arguments.h"

namespace vyko {

// Exit statuses: every image gave what was wanted, some did not, an error.
constexpr int CLI_EXIT_ALL_FOUND = 0;
constexpr int CLI_EXIT_SOME_MISSING = 1;
constexpr int CLI_EXIT_ERROR = 2;

// The dots per inch given to the engine when nothing else is asked.
constexpr int CLI_DEFAULT_DPI = 200;

// Symbols reported per image when nothing else is asked: the engine's most,
// so that a full page is not cut short.
constexpr int CLI_DEFAULT_MAX_SYMBOLS = 64;

// `vyko [options] IMAGE...`; the cursor stands after the program name.
int runDecodeCommand(ArgumentCursor &cursor);

// `vyko eval [--verbose] [--rotate LIST] DIR...`; the cursor stands after "eval".
int runEvalCommand(ArgumentCursor &cursor);

// The full usage text.
const char *usageText();

} // namespace vyko
