// A "\r"-updated progress line on standard error, shown only when standard
// error is a terminal and the run is long enough to need one.
#pragma once

#include <cstddef>
#include <string_view>

namespace vyko {

struct ProgressLine {
    bool enabled = false;
    size_t total = 0;
    size_t lastWidth = 0; // characters of the line now shown
};

// Enabled when stderr is a terminal and there are at least `minimum` items.
ProgressLine progressStart(size_t total, size_t minimum);

// Shows "  done/total label".
void progressShow(ProgressLine &progress, size_t done, std::string_view label);

// Removes the line so that ordinary output starts at column 0.
void progressClear(ProgressLine &progress);

} // namespace vyko
