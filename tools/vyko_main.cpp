// The vyko command: decodes barcodes in image files through the engine's
// public interface, and measures recognition over a corpus (`vyko eval`).
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "commands.h"

int main(int argc, char **argv) {
    try {
        vyko::ArgumentCursor cursor;
        for (int i = 1; i < argc; ++i) cursor.arguments.emplace_back(argv[i]);
        if (!cursor.arguments.empty() && cursor.arguments[0] == "eval") {
            cursor.next = 1;
            return vyko::runEvalCommand(cursor);
        }
        return vyko::runDecodeCommand(cursor);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "vyko: out of memory\n");
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "vyko: %s\n", failure.what());
    }
    return vyko::CLI_EXIT_ERROR;
}
