/*
 * Redraws one status line on stderr in place, keeping in the caller's ProgressLine the width last
 * drawn so that the next draw or the final clear can blank it out.
 */
#include "progress.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace vyko {

ProgressLine progressStart(size_t total, size_t minimum) {
    ProgressLine progress;
    progress.total = total;
    progress.enabled = total >= minimum && isatty(STDERR_FILENO) == 1;
    return progress;
}

void progressShow(ProgressLine &progress, size_t done, std::string_view label) {
    if (!progress.enabled) return;
    std::string line = "  " + std::to_string(done) + "/" + std::to_string(progress.total) + " ";
    line.append(label.substr(0, 60));
    // Measured before padding, so lastWidth counts text only: after 20 characters, a 15-character
    // line gets 5 spaces but is remembered as 15.
    const size_t width = line.size();
    // Blank out the rest of a longer previous line.
    if (width < progress.lastWidth) line.append(progress.lastWidth - width, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    progress.lastWidth = width;
}

void progressClear(ProgressLine &progress) {
    // A width of 0 means no line is showing, so a repeated clear writes nothing.
    if (!progress.enabled || progress.lastWidth == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(progress.lastWidth, ' ').c_str());
    std::fflush(stderr);
    progress.lastWidth = 0;
}

} // namespace vyko
