// Runs layer: the dark and light runs along one scanline that the tokenizer
// and the run extractors produce for the linear decoders and PDF417.
#pragma once

#include <cstdint>

namespace vyko {

// One dark or light run along a line. Widths are thousandths of a pixel from
// the edge tokenizer, whole pixels from the run extractors.
struct ScanToken {
    int32_t x0, y0; // first pixel of the run
    int32_t x1, y1; // last pixel
    int32_t kind;   // always TOKEN_KIND_RUN here
    int32_t light;  // 1 light run, 0 dark run
    int32_t width;
};
constexpr int32_t TOKEN_KIND_RUN = 3;

// A tokenization request for one line.
struct ScanLine {
    int32_t x0, y, x1, y2; // y2 repeats y
    uint32_t autoMask;     // the context's thresholdAutoMask
    int32_t dark, light;   // thresholds; written back when computed
};

// Band geometry of a line.
struct ScanBand {
    int32_t lineStep;     // rows between scanlines of one sweep
    int32_t bandHeight;   // rows covered by one scanline
    int32_t presenceTest; // 1: run the automatic-threshold presence test
    int32_t bandStep;     // rows between the samples of the band
};

} // namespace vyko
