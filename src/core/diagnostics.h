// Engine core: the process-wide diagnostics counter block (property 1), which
// every stage may count events into.
#pragma once

#include <cstdint>

namespace vyko {

uint32_t *diagnosticsBlock();
void setDiagnosticsBlock(uint32_t *block);
void installOwnDiagnosticsBlockIfNone();
void diagnosticsIncrement(int word);
void diagnosticsStore(int word, uint32_t value);
// The words the engine writes. The library prints nothing: what went wrong
// during a decode without failing it is counted here.
constexpr int DIAG_UNTOKENIZED_LINES = 1;          // scanlines that could not be tokenized
constexpr int DIAG_SCANLINE_BUFFER_FAILURES = 2;   // scanline profile buffers that could not be allocated
constexpr int DIAG_RESULT_RECORD_FAILURES = 3;     // fresh result records that could not be allocated after a symbol
constexpr int DIAG_PROGRESS = 132 / 4;

} // namespace vyko
